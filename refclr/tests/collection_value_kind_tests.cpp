// The per-kind tests of the generic tables for the kinds whose elements are
// values (collection_kinds.h).
#include "collection_kinds.h"

namespace coltest {

using ValueKinds = ::testing::Types<Int32Kind, Int64Kind, DateTimeKind, EnumKind>;
INSTANTIATE_TYPED_TEST_SUITE_P(Values, KindTest, ValueKinds);

}  // namespace coltest
