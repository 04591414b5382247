// The message's own collections: add_attachment adds to the message's attachment
// collection as appending to it does.
#include "behaviour_support.h"
#include "model.h"
#include "registry.h"

namespace tarvex_ref {
namespace behave {

void message_add_attachment(Object& self, ManagedHandle, ManagedHandle attachment) {
    if (!attachment) {
        lists::raise_null_argument("attachment");
        return;
    }
    ObjectPtr a = require(attachment);
    if (!a) return;
    ObjectPtr list = model::child_of(self, "Attachments", "Tarvex.Email.AttachmentCollection");
    if (list) behaviour::append(*list, a);
}

}  // namespace behave
}  // namespace tarvex_ref
