// The stamp of a loaded message's fields and header collection (fields_stamp.h).
#include "mime/fields_stamp.h"

#include <utility>

#include "core/mail_fields.h"

namespace tarvex_ref {
namespace mime {
namespace {

// The rows of the field table whose value is an object (an address, a list of them).
const std::vector<const mail_fields::Field*>& object_fields() {
    static const std::vector<const mail_fields::Field*> rows = [] {
        std::vector<const mail_fields::Field*> out;
        for (const mail_fields::Field& f : mail_fields::kFields)
            if (f.header && (f.kind == mail_fields::Kind::Address || f.kind == mail_fields::Kind::Addresses)) out.push_back(&f);
        return out;
    }();
    return rows;
}

// Whether nothing of the stamped graph changed: its counts compared here, the rarer cases (a
// stream, an object a read filled since) by as_read.
bool as_stamped(const model::GraphStamp& g) {
    if (g.unknown) return false;
    for (const model::GraphStamp::Seen& s : g.seen) {
        uint8_t fills = s.object->fills.load(std::memory_order_acquire);
        if (s.stream >= 0 || fills != s.fills || fills == Object::kFillsMany) return model::as_read(g);
        if (s.object->changes.load(std::memory_order_acquire) != s.changes) return false;
    }
    return true;
}

}  // namespace

void FieldsStamp::take(Object& mail, Object& headers) {
    // the counts first: a write made while the graphs are stamped moves them past the stamp
    uint32_t mail_now = mail.changes.load(std::memory_order_acquire);
    uint8_t fills_now = mail.fills.load(std::memory_order_acquire);
    uint32_t headers_now = headers.changes.load(std::memory_order_acquire);
    std::vector<Held> held;
    for (const mail_fields::Field* f : object_fields()) {
        held.push_back(Held{model::object_of(mail, f->mail), model::GraphStamp()});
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
    if (fills != mail_fills || fills == Object::kFillsMany) {
        // objects a read made since stand for none while they hold nothing; they are stamped
        // from here on, so that a later change of theirs is seen
        for (std::size_t i = 0; i < fields.size(); ++i) {
            ObjectPtr now = model::object_of(mail, object_fields()[i]->mail);
            if (now == fields[i].object) continue;
            if (fields[i].object || model::holds_anything(*now)) return false;
            fields[i].object = now;
            model::stamp_graph(now, &fields[i].graph);
        }
        mail_fills = fills;
    }
    for (const Held& h : fields)
        if (h.object && !as_stamped(h.graph)) return false;
    return true;
}

void FieldsStamp::drop() {
    std::lock_guard<std::mutex> lock(mu);
    taken = false;
    fields.clear();
}

}  // namespace mime
}  // namespace tarvex_ref
