// The header collection: its list storage holds the header names in the order first added
// (so iteration, `in` and the length see the names), each name's value a String property
// "Header.<name in lower case>" (names compare without case, as mail headers do). Adding a
// name again appends the value after a comma, as the managed collection does; each value
// added is also kept on its own, in order, in a string list "Values.<name in lower case>",
// which GetValues gives.
#include <string>
#include <vector>

#include "behaviour_support.h"
#include "elements.h"
#include "model.h"
#include "mail_types.h"
#include "registry.h"

namespace tarvex_ref {
namespace {

std::u16string lower(std::u16string t) {
    for (char16_t& u : t)
        if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u - u'A' + u'a');
    return t;
}

std::string value_property(const std::u16string& name) { return "Header." + tarvex_ref_text::utf8_of(lower(name)); }
std::string values_property(const std::u16string& name) { return "Values." + tarvex_ref_text::utf8_of(lower(name)); }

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
    std::u16string key = lower(n);
    bool ok = lists::with_items(self, [&](lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text && lower(e.text()) == key) known = true;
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

}  // namespace behave
}  // namespace tarvex_ref
