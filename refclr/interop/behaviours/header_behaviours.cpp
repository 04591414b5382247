// The header collection: its list storage holds the header names in the order first added
// (so iteration, `in` and the length see the names), each name's value a String property
// "Header.<name in lower case>" (names compare without case, as mail headers do, in the
// collection entries too: list_ops.cpp). Adding a name again appends the value after a comma,
// as the managed collection does; each value added is also kept on its own, in order, in a
// string list "Values.<name in lower case>", which GetValues gives. A name removed or cleared
// from the list has no value: Get and GetValues answer only for a name held, and adding a name
// not held starts its value afresh.
// ContentType(text) and ContentDisposition(text) are read by the MIME reader's parameter
// parser (mime.h); their Parameters dictionary keeps its keys in lower case, as the
// managed string dictionary does.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "objects/model.h"
#include "core/mail_types.h"
#include "mime/mime.h"
#include "core/registry.h"
#include "core/mail_fields.h"
#include "core/interner.h"

namespace tarvex_ref {
namespace {

// `prefix` and the name in lower case, as UTF-8: an ASCII name (nearly every one) written
// straight in, another through the converter.
std::string name_property(const char* prefix, const std::u16string& name) {
    std::string out(prefix);
    out.reserve(out.size() + name.size());
    for (char16_t u : name) {
        if (u >= 0x80) return prefix + tarvex_ref_text::utf8_of(tarvex_ref_text::ascii_lower(name));
        out += static_cast<char>(u >= u'A' && u <= u'Z' ? u - u'A' + u'a' : u);
    }
    return out;
}
std::string value_property(const std::u16string& name) { return name_property("Header.", name); }
std::string values_property(const std::u16string& name) { return name_property("Values.", name); }

// value_property of a name as a C string: a short ASCII name's written into `buf` (no text on
// the heap), another's into *spill.
const char* value_property_in(const std::u16string& name, char (&buf)[64], std::string* spill) {
    constexpr char kPrefix[] = "Header.";
    constexpr std::size_t kLength = sizeof kPrefix - 1;
    if (name.size() < sizeof buf - kLength) {
        std::memcpy(buf, kPrefix, kLength);
        char* q = buf + kLength;
        for (char16_t u : name) {
            if (u >= 0x80) break;
            *q++ = static_cast<char>(u >= u'A' && u <= u'Z' ? u - u'A' + u'a' : u);
        }
        if (q == buf + kLength + name.size()) {
            *q = '\0';
            return buf;
        }
    }
    *spill = value_property(name);
    return spill->c_str();
}

// The hash of a name in the name index: a string hash over its units (the standard one is
// taken as slow, and a set of a few names is then searched name by name).
struct NameHash {
    std::size_t operator()(const std::u16string& t) const noexcept {
        std::size_t h = 14695981039346656037ull;
        for (char16_t u : t) h = (h ^ u) * 1099511628211ull;
        return h;
    }
};

// The names a header collection holds, in lower case, kept beside its list storage while the
// elements are the ones it was made from (the storage's count of changes), so that a name is
// found without folding every name held.
struct NameIndex final : lists::ListIndex {
    std::unordered_set<std::u16string, NameHash> names;
    uint64_t changes = 0;
    bool outlives_changes() const override { return true; }
};

// The collection's name index in step with its elements (made again when they changed since),
// with state_mutex() held; null for a list holding another index.
NameIndex* names_locked(lists::ListStorage& s) {
    // NameIndex is final: its type told by typeid, without a walk of the class tree
    if (s.index && typeid(*s.index) != typeid(NameIndex)) return nullptr;
    auto* index = static_cast<NameIndex*>(s.index.get());
    if (index && index->changes == s.changes) return index;
    auto made = std::make_unique<NameIndex>();
    made->names.reserve(s.items.size());
    for (const lists::Element& e : s.items)
        if (e.type() == lists::ElementType::Text) made->names.insert(tarvex_ref_text::ascii_lower(e.text()));
    made->changes = s.changes;
    index = made.get();
    s.index = std::move(made);
    return index;
}

// Whether the list holds the name given in lower case (`key`), whatever its case there.
bool holds_key(Object& self, const std::u16string& key) {
    bool held = false, foreign = false;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        lists::ListStorage* s = lists::list_keeping_index(self, true, &foreign);
        if (NameIndex* index = s ? names_locked(*s) : nullptr) {
            held = index->names.count(key) != 0;
        } else if (s) {
            for (const lists::Element& e : s->items)
                held = held || (e.type() == lists::ElementType::Text && tarvex_ref_text::ascii_lower(e.text()) == key);
        }
    }
    if (foreign) lists::raise_no_list(self);
    return held;
}

// Whether the list holds the name, whatever its case.
bool holds_name(Object& self, const std::u16string& name) { return holds_key(self, tarvex_ref_text::ascii_lower(name)); }

// Adds the name to the list unless it holds it already, whatever its case: whether it held it;
// false after raising (*ok false) for an object holding another extension.
bool add_name(Object& self, const std::u16string& name, bool* ok) {
    std::u16string key = tarvex_ref_text::ascii_lower(name);
    bool known = false;
    *ok = lists::edit_storage(self, [&](lists::ListStorage& s) {
        NameIndex* index = names_locked(s);
        if (index) {
            known = index->names.count(key) != 0;
        } else {
            for (const lists::Element& e : s.items)
                known = known || (e.type() == lists::ElementType::Text && tarvex_ref_text::ascii_lower(e.text()) == key);
        }
        if (known) return false;
        s.items.push_back(lists::text_element(name));
        if (index) {
            index->names.insert(std::move(key));
            index->changes = s.changes + 1;  // in step with the change counted after
        }
        return true;
    });
    return known;
}

void keep_value(Object& self, const std::u16string& name, const std::u16string& value) {
    ObjectPtr values = model::child_of(self, values_property(name).c_str(), mail_types::kStringList);
    if (!values) return;
    lists::edit_items(*values, [&](lists::Items& items) { items.push_back(lists::text_element(value)); });
}

}  // namespace

namespace behave {

void header_add(Object& self, ManagedHandle, const UnicodeView* name, const UnicodeView* value) {
    std::u16string n, v;
    bool none = false;
    if (!behaviour::text_or_none(name, &n, &none) || none) return;  // a None name adds nothing
    if (!behaviour::text_or_none(value, &v, &none)) return;
    bool ok = true;
    bool known = add_name(self, n, &ok);
    if (!ok) return;
    std::string prop = value_property(n);
    std::u16string old;
    if (!known) {
        // a name not held: what a removed or cleared header left is not its value
        if (ObjectPtr values = model::object_of(self, values_property(n).c_str())) {
            lists::Trash trash;
            lists::edit_items(*values, [&](lists::Items& items) { trash.swap(items); });
        }
        model::put_text(self, prop.c_str(), none ? nullptr : &v);
    } else if (model::text_of(self, prop.c_str(), &old)) {
        if (none) return;
        // a value kept without its own list (one a reader kept) goes first in the list
        if (!model::object_of(self, values_property(n).c_str())) keep_value(self, n, old);
        old += u",";
        old += v;
        model::put_text(self, prop.c_str(), &old);
    } else {
        model::put_text(self, prop.c_str(), none ? nullptr : &v);
    }
    if (!none) keep_value(self, n, v);
}

// The values added under the name, each on its own; a value the header got another way
// than add (the values kept no longer join to it) is the one value. None of either: none.
ManagedHandle header_get_values(Object& self, ManagedHandle, const UnicodeView* name) {
    std::u16string n, joined;
    bool none = false;
    if (!behaviour::text_or_none(name, &n, &none)) return nullptr;
    ObjectPtr out = new_object(mail_types::kStringList);
    if (none || !holds_name(self, n) || !model::text_of(self, value_property(n).c_str(), &joined))
        return new_handle(out);
    std::vector<std::u16string> kept =
        behaviour::header_values(self, tarvex_ref_text::utf8_of(tarvex_ref_text::ascii_lower(n)), joined);
    lists::edit_items(*out, [&](lists::Items& items) {
        for (const std::u16string& t : kept) items.push_back(lists::text_element(t));
    });
    return new_handle(out);
}

PyObjectRef header_get(Object& self, ManagedHandle, const UnicodeView* name) {
    std::u16string n;
    bool none = false;
    if (!behaviour::text_or_none(name, &n, &none)) return nullptr;
    // a None name has no value: None, through a property name no header uses
    if (none) return model::get_string(self, "Header");
    std::u16string key = tarvex_ref_text::ascii_lower(std::move(n));
    if (!holds_key(self, key)) return model::get_string(self, "Header");
    char buf[64];
    std::string spill;
    return model::get_string(self, value_property_in(key, buf, &spill));
}

// The names a message's field is kept under in its header collection, made once.
struct FieldNames {
    const mail_fields::Field* field;
    std::u16string name;     // the header's
    std::string key;         // in lower case
    std::string value_prop;  // "Header.<key>"
    std::string values_prop; // "Values.<key>"
    std::string read_prop;   // "Read.<key>": how many of its values a load read as the field's lines
};

const std::vector<FieldNames>& field_names() {
    static const std::vector<FieldNames> names = [] {
        std::vector<FieldNames> out;
        for (const mail_fields::Field& f : mail_fields::kFields) {
            if (!f.header || f.kind == mail_fields::Kind::Own) continue;
            std::u16string name = tarvex_ref_text::utf8_to_utf16(f.header);
            std::string key = tarvex_ref_text::utf8_of(tarvex_ref_text::ascii_lower(name));
            out.push_back(FieldNames{&f, name, key, "Header." + key, "Values." + key, "Read." + key});
        }
        return out;
    }();
    return names;
}

// The names of field_names' "Read.<name>" values, interned.
const std::vector<const std::string*>& read_names() {
    static const std::vector<const std::string*> names = [] {
        std::vector<const std::string*> out;
        for (const FieldNames& f : field_names()) out.push_back(intern_name(f.read_prop));
        return out;
    }();
    return names;
}

// A message's header collection, its values under the names of the message's fields following
// the fields: the values a load read as a field's lines (the first "Read.<name>" of them; one
// for a field of one line) read, once the user changed the field, as the field now writes it
// (none for a field cleared); while the field is as loaded, or reads as loaded, the loaded
// text stays.
// Values added beside them stay as they are. (The writer writes those fields' lines itself.)
// They are brought in step again only after a change of the message, of its collection or of
// an object its fields hold since they last were (the stamp kept with the message's tree:
// writes to other objects leave them as they stand); a collection holding no value a load read
// as a field's (a copy of a loaded message's, in a message that keeps no tree) is in step as it
// stands.
ManagedHandle message_headers(Object& self, ManagedHandle) {
    ObjectPtr headers = model::child_of(self, "Headers", "Tarvex.Email.Mime.HeaderCollection");
    if (!headers) return nullptr;
    bool kept = false;
    if (mime::headers_as_stamped(self, *headers, &kept) || (!kept && !model::has_prefixed(*headers, "Read.", read_names())))
        return new_handle(headers);
    // what the message and its collection were before: the scratch messages below move the
    // epoch, these counts only a change of the two
    uint32_t mail_was = self.changes.load(std::memory_order_acquire);
    uint32_t headers_was = headers->changes.load(std::memory_order_acquire);
    // a field whose lines the save writes as read keeps its values as read, however leniently
    // they were read: only a field changed since the load is written (and followed) anew
    std::vector<const mail_fields::Field*> rewritten;
    mime::fields_rewritten(self, &rewritten);  // kept: the message keeps a tree, whose rows these are
    for (const FieldNames& names : field_names()) {
        const mail_fields::Field& f = *names.field;
        if (kept && std::none_of(rewritten.begin(), rewritten.end(),
                                 [&](const mail_fields::Field* r) { return std::strcmp(r->mail, f.mail) == 0; }))
            continue;
        const std::u16string& name = names.name;
        const char* prop = names.value_prop.c_str();
        std::u16string joined;
        int64_t read = 0;
        if (!model::int_of(*headers, names.read_prop.c_str(), &read) || read <= 0 || !holds_name(*headers, name) ||
            !model::text_of(*headers, prop, &joined))
            continue;
        // the values, as get_values gives them
        ObjectPtr list = model::object_of(*headers, names.values_prop.c_str());
        std::vector<std::u16string> values = behaviour::header_values(*headers, names.key, joined);
        std::size_t lines = f.kind == mail_fields::Kind::Addresses ? static_cast<std::size_t>(read) : 1;
        lines = std::min(lines, values.size());
        std::u16string loaded;
        for (std::size_t i = 0; i < lines; ++i) loaded += (i ? u"," : u"") + values[i];
        std::string now, then;
        bool line = false, then_line = false;
        if (!mime::field_header_text(self, f, &now, &line)) return nullptr;
        if (line && mime::header_value(loaded) == now) continue;
        ObjectPtr scratch = new_object(mail_types::kMessage);
        // the zone the message's Date is written in, which the field's own text does not carry
        int64_t offset = 0;
        if (model::int_of(self, "TimeZoneOffset", &offset)) model::set_int(*scratch, "TimeZoneOffset", offset);
        // the values of several lines joined may no longer read as one field (an encoded word
        // that begins on one line and ends on the next): then they do not read as the field now
        // writes, and the read of the collection does not raise for it
        std::string refused_type, refused_message;
        bool reads = false;
        {
            RaiseCapture refused;
            reads = mime::read_field(*scratch, f, tarvex_ref_text::utf8_of(loaded)) &&
                   mime::field_header_text(*scratch, f, &then, &then_line);
            if (!reads && refused.raised) refused_type = refused.type, refused_message = refused.message;
            else if (!reads) return nullptr;
        }
        if (!reads && refused_type != "NotSupportedException") {  // out of memory, say: raised as it was
            raise_managed(refused_type.c_str(), refused_message.c_str());
            return nullptr;
        }
        if (reads && then == now && then_line == line) continue;  // the field reads as loaded
        std::vector<std::u16string> kept;
        if (line) kept.push_back(tarvex_ref_text::utf8_to_utf16(now));
        kept.insert(kept.end(), values.begin() + static_cast<std::ptrdiff_t>(lines), values.end());
        std::u16string value;
        for (std::size_t i = 0; i < kept.size(); ++i) value += (i ? u"," : u"") + kept[i];
        model::put_text(*headers, prop, kept.empty() ? nullptr : &value);
        model::set_int(*headers, names.read_prop.c_str(), line ? 1 : 0);
        if (!list && kept.size() > 1) list = model::child_of(*headers, names.values_prop.c_str(), mail_types::kStringList);
        if (list) {
            lists::Trash trash;
            lists::edit_items(*list, [&](lists::Items& items) {
                trash.swap(items);
                for (const std::u16string& t : kept) items.push_back(lists::text_element(t));
            });
        }
    }
    // in step now, unless the message or its collection changed meanwhile (this call's own
    // writes among them: the next read finds them in step)
    if (kept)
        mime::stamp_headers(self, *headers, self.changes.load(std::memory_order_acquire) == mail_was &&
                                                headers->changes.load(std::memory_order_acquire) == headers_was);
    return new_handle(headers);
}

// AllKeys and Keys: a new list of the names the collection holds now, each read. Kept in no
// property: a read of the names is no change of the collection (a loaded message's part that
// held a list it did not hold when read would be written anew).
namespace {

ObjectPtr names_of(Object& self) {
    ObjectPtr names = new_object(mail_types::kStringList);
    lists::Items held;
    lists::read_items(self, [&](const lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text) held.push_back(lists::text_element(e.text()));
    });
    lists::edit_items(*names, [&](lists::Items& items) { items.swap(held); });
    return names;
}

}  // namespace

ManagedHandle header_all_keys(Object& self, ManagedHandle) { return new_handle(names_of(self)); }

void header_keys(Object& self, ManagedHandle, ResultRecord* out) {
    if (!out) return;
    ObjectPtr names = names_of(self);
    *out = ResultRecord{1, new_handle(names), model::type_key(names->type())};
}

// ContentType(text) / ContentDisposition(text): the header value parsed; None gives a new
// empty object, as the constructor without arguments does.
ManagedHandle content_type_parse(const UnicodeView* text) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(text, &t, &none)) return nullptr;
    ObjectPtr o;
    if (none) return new_handle(new_object(mail_types::kContentType));
    return mime::parse_content_type(t, &o) ? new_handle(o) : nullptr;
}

ManagedHandle content_disposition_parse(const UnicodeView* text) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(text, &t, &none)) return nullptr;
    ObjectPtr o;
    if (none) return new_handle(new_object("Tarvex.Email.Mime.ContentDisposition"));
    return mime::parse_content_disposition(t, &o) ? new_handle(o) : nullptr;
}

uint8_t parameters_contains_key(Object& self, ManagedHandle, const UnicodeView* key) {
    std::u16string k;
    bool none = false;  // no None key is held
    return behaviour::text_or_none(key, &k, &none) && !none && mime::parameters_has(self, k) ? 1 : 0;
}

// A None key cannot be kept (ArgumentNullException); a key held already is refused.
void parameters_add(Object& self, ManagedHandle, const UnicodeView* key, const UnicodeView* value) {
    std::u16string k, v;
    bool none = false;
    if (!behaviour::text_or_none(key, &k, &none)) return;
    if (none) {
        lists::raise_null_argument("key");
        return;
    }
    if (!behaviour::text_or_none(value, &v, &none)) return;
    if (mime::parameters_has(self, k)) {
        raise_managed("ArgumentException", "An item with the same key has already been added. Key: " +
                                               tarvex_ref_text::utf8_of(tarvex_ref_text::ascii_lower(k)));
        return;
    }
    mime::parameters_put(self, k, none ? nullptr : &v);
}

void parameters_clear_all(Object& self, ManagedHandle) { mime::parameters_clear(self); }

// Removing a key not held (None too) changes nothing.
void parameters_remove_key(Object& self, ManagedHandle, const UnicodeView* key) {
    std::u16string k;
    bool none = false;
    if (behaviour::text_or_none(key, &k, &none) && !none) mime::parameters_remove(self, k);
}

}  // namespace behave
}  // namespace tarvex_ref
