// The per-kind tests of the generic tables for the kinds whose elements are
// handles and Python objects (collection_kinds.h).
#include "collection_kinds.h"

namespace coltest {

using ObjectKinds = ::testing::Types<HandleKind, StringKind, ObjectKind, BytesKind>;
INSTANTIATE_TYPED_TEST_SUITE_P(Objects, KindTest, ObjectKinds);

}  // namespace coltest
