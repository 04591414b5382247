// The per-kind tests of the generic tables (collection_kinds.h) for the kinds
// whose elements are Python objects and byte arrays.
#include "collection_kinds.h"

namespace coltest {

using ObjectsKinds = ::testing::Types<ObjectKind, BytesKind>;
INSTANTIATE_TYPED_TEST_SUITE_P(Objects, KindTest, ObjectsKinds);

}  // namespace coltest
