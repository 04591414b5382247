// The per-kind tests of the generic tables (collection_kinds.h) for the kinds
// whose elements are Int32 and Int64 values.
#include "collection_kinds.h"

namespace coltest {

using IntsKinds = ::testing::Types<Int32Kind, Int64Kind>;
INSTANTIATE_TYPED_TEST_SUITE_P(Ints, KindTest, IntsKinds);

}  // namespace coltest
