// The header collection: its list storage holds the header names in the order first added
// (so iteration, `in` and the length see the names), each name's value a String property
// "Header.<name in lower case>" (names compare without case, as mail headers do). Adding a
// name again appends the value after a comma, as the managed collection does; each value
// added is also kept on its own, in order, in a string list "Values.<name in lower case>",
// which GetValues gives.
// ContentType(text) and ContentDisposition(text) are read by the MIME reader's parameter
// parser (mime.h); their Parameters dictionary keeps its keys in lower case, as the
// managed string dictionary does.
#include <string>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "objects/model.h"
#include "core/mail_types.h"
#include "mime/mime.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace {

std::string value_property(const std::u16string& name) { return "Header." + tarvex_ref_text::utf8_of(tarvex_ref_text::ascii_lower(name)); }
std::string values_property(const std::u16string& name) { return "Values." + tarvex_ref_text::utf8_of(tarvex_ref_text::ascii_lower(name)); }

void keep_value(Object& self, const std::u16string& name, const std::u16string& value) {
    ObjectPtr values = model::child_of(self, values_property(name).c_str(), mail_types::kStringList);
    if (!values) return;
    lists::with_items(*values, [&](lists::Items& items) { items.push_back(lists::text_element(value)); });
}

}  // namespace

namespace behave {

void header_add(Object& self, ManagedHandle, const UnicodeView* name, const UnicodeView* value) {
    std::u16string n, v;
    bool none = false;
    if (!behaviour::text_or_none(name, &n, &none) || none) return;  // a None name adds nothing
    if (!behaviour::text_or_none(value, &v, &none)) return;
    bool known = false;
    std::u16string key = tarvex_ref_text::ascii_lower(n);
    bool ok = lists::with_items(self, [&](lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text && tarvex_ref_text::ascii_lower(e.text()) == key) known = true;
        if (!known) {
            lists::Element e = lists::text_element(n);
            items.push_back(std::move(e));
        }
    });
    if (!ok) return;
    std::string prop = value_property(n);
    std::u16string old;
    if (model::text_of(self, prop.c_str(), &old)) {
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
    if (none || !model::text_of(self, value_property(n).c_str(), &joined)) return new_handle(out);
    std::vector<std::u16string> kept;
    if (ObjectPtr values = model::object_of(self, values_property(n).c_str()))
        lists::with_items(*values, [&](lists::Items& items) {
            for (const lists::Element& e : items)
                if (e.type() == lists::ElementType::Text) kept.push_back(e.text());
        });
    std::u16string again;
    for (std::size_t i = 0; i < kept.size(); ++i) again += (i ? u"," : u"") + kept[i];
    if (kept.empty() || again != joined) kept.assign(1, joined);
    lists::with_items(*out, [&](lists::Items& items) {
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
    return model::get_string(self, value_property(n).c_str());
}

// AllKeys and Keys: the list kept in the property, holding the names the collection holds now.
namespace {

void put_names(Object& self, const char* prop) {
    ObjectPtr names = model::child_of(self, prop, mail_types::kStringList);
    if (!names) return;
    std::vector<std::u16string> held;
    lists::with_items(self, [&](lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text) held.push_back(e.text());
    });
    lists::with_items(*names, [&](lists::Items& items) {
        items.clear();
        for (const std::u16string& t : held) items.push_back(lists::text_element(t));
    });
}

}  // namespace

ManagedHandle header_all_keys(Object& self, ManagedHandle) {
    put_names(self, "AllKeys");
    return model::get_object(self, "AllKeys", mail_types::kStringList);
}

void header_keys(Object& self, ManagedHandle, ResultRecord* out) {
    put_names(self, "Keys");
    model::get_result_record(self, "Keys", mail_types::kStringList, out);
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
