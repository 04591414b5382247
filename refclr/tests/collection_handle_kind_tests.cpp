// The per-kind tests of the generic tables (collection_kinds.h) for the kinds
// whose elements are handles and strs.
#include "collection_kinds.h"

namespace coltest {

using HandlesKinds = ::testing::Types<HandleKind, StringKind>;
INSTANTIATE_TYPED_TEST_SUITE_P(Handles, KindTest, HandlesKinds);

}  // namespace coltest
