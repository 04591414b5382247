// The stamp of a loaded message's fields and header collection (fields_stamp.h).
#include "mime/fields_stamp.h"

#include <utility>

#include "core/mail_fields.h"

namespace tarvex_ref {
namespace mime {
namespace {

bool object_field(const mail_fields::Field& f) {
    return f.header && (f.kind == mail_fields::Kind::Address || f.kind == mail_fields::Kind::Addresses);
}

}  // namespace

void FieldsStamp::take(Object& mail, Object& headers) {
    // the counts first: a write made while the graphs are stamped moves them past the stamp
    uint32_t mail_now = mail.changes.load(std::memory_order_acquire);
    uint8_t fills_now = mail.fills.load(std::memory_order_acquire);
    uint32_t headers_now = headers.changes.load(std::memory_order_acquire);
    std::vector<Held> held;
    for (const mail_fields::Field& f : mail_fields::kFields) {
        if (!object_field(f)) continue;
        held.push_back(Held{model::object_of(mail, f.mail), model::GraphStamp()});
        if (held.back().object) model::stamp_graph(held.back().object, &held.back().graph);
    }
    std::lock_guard<std::mutex> lock(mu);
    taken = true;
    collection = &headers;
    mail_changes = mail_now;
    mail_fills = fills_now;
    headers_changes = headers_now;
    fields.swap(held);
}

bool FieldsStamp::holds(Object& mail, Object& headers) {
    std::lock_guard<std::mutex> lock(mu);
    if (!taken || collection != &headers || headers.changes.load(std::memory_order_acquire) != headers_changes ||
        mail.changes.load(std::memory_order_acquire) != mail_changes)
        return false;
    uint8_t fills = mail.fills.load(std::memory_order_acquire);
    std::size_t i = 0;
    for (const mail_fields::Field& f : mail_fields::kFields) {
        if (!object_field(f)) continue;
        const Held& h = fields[i++];
        if (fills != mail_fills || fills == Object::kFillsMany) {
            // objects a read made since stand for none while they hold nothing
            ObjectPtr now = model::object_of(mail, f.mail);
            if (now != h.object && (h.object || model::holds_anything(*now))) return false;
        }
        if (h.object && !model::as_read(h.graph)) return false;
    }
    return true;
}

void FieldsStamp::drop() {
    std::lock_guard<std::mutex> lock(mu);
    taken = false;
    fields.clear();
}

}  // namespace mime
}  // namespace tarvex_ref
