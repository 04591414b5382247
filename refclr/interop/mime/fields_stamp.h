// What a loaded message's header collection was last found in step with its fields by: the
// change counts of the message and of its collection, and the stamps of the objects its address
// fields hold. A read of the collection that finds them as stamped leaves it as it stands, so
// writes to other objects cost it nothing; kept with the message's tree (mime_tree.cpp).
#ifndef TARVEX_REFCLR_FIELDS_STAMP_H
#define TARVEX_REFCLR_FIELDS_STAMP_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/registry.h"
#include "objects/model.h"

namespace tarvex_ref {
namespace mime {

class FieldsStamp {
public:
    // Stamps the message and its collection as they are now.
    void take(Object& mail, Object& headers);
    // Whether neither the message's fields nor the collection changed since the stamp.
    bool holds(Object& mail, Object& headers);
    // Forgets the stamp: the next read brings the collection in step.
    void drop();

private:
    struct Held {
        ObjectPtr object;  // the field's object when stamped (null for none)
        model::GraphStamp graph;
    };
    std::mutex mu;
    bool taken = false;
    const Object* collection = nullptr;
    uint32_t mail_changes = 0, headers_changes = 0;
    uint8_t mail_fills = 0;
    std::vector<Held> fields;  // the address fields', in the field table's order
};

}  // namespace mime
}  // namespace tarvex_ref

#endif
