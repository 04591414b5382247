// Helpers the MAPI model's files share (mapi_items.cpp defines them).
#ifndef TARVEX_REFCLR_MAPI_MODEL_SHARED_H
#define TARVEX_REFCLR_MAPI_MODEL_SHARED_H

#include <string>
#include <vector>

#include "objects/model.h"

namespace tarvex_ref {
namespace mapi {
namespace shared {

// Shared list storage access: a snapshot of the objects (read outside the lock).
std::vector<ObjectPtr> objects_in(Object& list);
bool append_object(Object& list, const ObjectPtr& obj);
// A new attachment under that name (none: a nameless one, whose read-only names and
// extension then read None: the model knows it has none).
ObjectPtr new_attachment(const std::u16string* name);

}  // namespace shared
}  // namespace mapi
}  // namespace tarvex_ref

#endif
