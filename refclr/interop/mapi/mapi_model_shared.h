// Helpers the MAPI model's files share (mapi_items.cpp defines them).
#ifndef TARVEX_REFCLR_MAPI_MODEL_SHARED_H
#define TARVEX_REFCLR_MAPI_MODEL_SHARED_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "objects/model.h"
#include "objects/property_store.h"

namespace tarvex_ref {
namespace mapi {
namespace shared {

// Shared list storage access: a snapshot of the objects (read outside the lock).
std::vector<ObjectPtr> objects_in(Object& list);
bool append_object(Object& list, const ObjectPtr& obj);

// Values gathered for an object and stored in one pass (model::put_values): the store is
// sized once, not grown by each write. Each setter stores what put_text, put_bytes,
// set_int, set_bool and put_object would (null: None); a name given again keeps the later
// value, as writes one after another do.
class NewValues {
public:
    void text(const char* name, const std::u16string* t);
    void bytes(const char* name, const std::vector<uint8_t>* b);
    void integer(const char* name, int64_t v);
    void boolean(const char* name, bool v);
    void object(const char* name, const ObjectPtr& o);
    void value(const char* name, model::Value v) { put(name, std::move(v)); }
    void store(Object& o);  // the values given so far; none are left
private:
    void put(const char* name, model::Value v);
    std::vector<std::pair<const std::string*, model::Value>> batch_;
};

// Copies a text property to another object's property as model::text_of and put_text would,
// the stored text shared (texts are immutable), not copied twice; false (nothing written)
// when the property holds no text.
inline bool share_text(Object& from, const char* from_prop, Object& to, const char* to_prop) {
    model::Value v;
    model::Found found = model::read(from, from_prop, model::Kind::String, &v);
    if (found == model::Found::Ok && !v.null) {
        model::write(to, to_prop, model::kept_once(std::move(v)));
        return true;
    }
    std::u16string t;  // a value of another kind: as text_of reads it
    if (found != model::Found::WrongKind || !model::text_of(from, from_prop, &t)) return false;
    model::put_text(to, to_prop, &t);
    return true;
}

// Gives an object that has no properties yet a store with room for `room` of them, so that a
// conversion's writes do not grow it again and again.
void reserve_properties(Object& o, std::size_t room);

// A new attachment under that name (none: a nameless one, whose read-only names and
// extension then read None: the model knows it has none); with `values`, its names go there
// for the caller to store with its own.
ObjectPtr new_attachment(const std::u16string* name, NewValues* values = nullptr);

}  // namespace shared
}  // namespace mapi
}  // namespace tarvex_ref

#endif
