// The per-kind tests of the generic tables (collection_kinds.h) for the kinds
// whose elements are DateTime values and enumeration members.
#include "collection_kinds.h"

namespace coltest {

using ValuesKinds = ::testing::Types<DateTimeKind, EnumKind>;
INSTANTIATE_TYPED_TEST_SUITE_P(Values, KindTest, ValuesKinds);

}  // namespace coltest
