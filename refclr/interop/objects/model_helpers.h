// Small helpers of the object model shared by the hand-written reference code (the behaviours,
// the MIME reader and writer, the store, the queries, the keeps): text properties from
// UTF-8 (the one UTF-8 rule of refclr/common/text.h), the object elements of a list's storage, appending an object element, and reading
// the elements of an enumerable argument while the call runs.
#ifndef TARVEX_REFCLR_MODEL_HELPERS_H
#define TARVEX_REFCLR_MODEL_HELPERS_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "../../common/text.h"
#include "objects/elements.h"
#include "objects/model.h"
#include "objects/options_rule.h"
#include "objects/property_store.h"
#include "core/registry.h"
#include "core/refusal_texts.h"

namespace tarvex_ref {
namespace behaviour {

inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A string property's text; empty when it was never set or is None.
inline std::u16string text16(Object& o, const char* prop) {
    std::u16string t;
    return model::text_of(o, prop, &t) ? t : std::u16string();
}

// A text argument that may be None (*none); false after raising for a bad view.
inline bool text_or_none(const UnicodeView* v, std::u16string* out, bool* none) {
    switch (decode_view(v, out)) {
        case ViewDecode::Ok: *none = false; return true;
        case ViewDecode::None: *none = true; return true;
        case ViewDecode::Bad: break;
    }
    refuse::bad_str_view();
    return false;
}

// A text argument that must not be None; false after raising.
inline bool required_text(const UnicodeView* v, const char* parameter, std::u16string* out) {
    switch (decode_view(v, out)) {
        case ViewDecode::Ok: return true;
        case ViewDecode::None: lists::raise_null_argument(parameter); return false;
        case ViewDecode::Bad: break;
    }
    refuse::bad_str_view();
    return false;
}

// Stores UTF-8 text as a string property (a malformed sequence reads as U+FFFD).
inline void put(Object& o, const char* prop, const std::string& text) {
    std::u16string t = tarvex_ref_text::utf8_to_utf16(text);
    model::put_text(o, prop, &t);
}

// The objects among the elements of the object's list storage, in order. A read: what is
// kept beside the elements (their index) stays.
inline std::vector<ObjectPtr> objects_in(Object& list) {
    std::vector<ObjectPtr> out;
    bool foreign = false;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        if (const lists::ListStorage* s = lists::list_keeping_index(list, true, &foreign)) {
            out.reserve(s->items.size());
            for (const lists::Element& e : s->items)
                if (e.type() == lists::ElementType::Object && e.object()) out.push_back(e.object());
        }
    }
    if (foreign) lists::raise_no_list(list);
    return out;
}

// The values of a header collection under a name (`key`, its name in lower case) whose value is
// `value`: the values added one by one ("Values.<key>") while they still make up the value, as
// GetValues gives them, else the value alone.
inline std::vector<std::u16string> header_values(Object& headers, const std::string& key, const std::u16string& value) {
    std::vector<std::u16string> kept;
    if (ObjectPtr values = model::object_of(headers, ("Values." + key).c_str()))
        lists::read_items(*values, [&](const lists::Items& items) {
            for (const lists::Element& e : items)
                if (e.type() == lists::ElementType::Text) kept.push_back(e.text());
        });
    std::u16string again;
    for (std::size_t i = 0; i < kept.size(); ++i) again += (i ? u"," : u"") + kept[i];
    if (kept.empty() || again != value) kept.assign(1, value);
    return kept;
}

// Appends an object element to the object's list storage.
inline void append(Object& list, const ObjectPtr& item) {
    lists::Element e = lists::object_element(item);
    lists::edit_items(list, [&](lists::Items& items) { items.push_back(e); });
}


// Steps through a borrowed Python iterable with the static callback tables, handing each
// item's record to `visit` (which returns false to stop after a raise); the iterator and each
// item are new references given back here. False after a raise, or with the Python error of a
// failed step pending (a generator that raises stops the call with its own error).
template <typename Visit>
bool each_python_item(PyObjectRef iterable, Visit visit) {
    const auto* tables = static_cast<const void* const*>(callback("SetPyStaticCallbacks"));
    const ObjectApiCallbacks* api = object_api();
    const auto* sizes = tables ? static_cast<const StaticSizeTable*>(tables[5]) : nullptr;
    const auto* steps = tables ? static_cast<const StaticIteratorTable*>(tables[4]) : nullptr;
    if (!sizes || !steps || !api || !api->release_object) {
        raise_managed("InvalidOperationException", "No static callbacks are registered.");
        return false;
    }
    PyObjectRef iterator = sizes->get_iterator(iterable);
    if (!iterator) return false;
    bool ok = true;
    for (;;) {
        PyObjectRef item = nullptr;
        VariantRecord record{};
        int32_t rc = steps->iterator_step(iterator, &item, &record);
        if (rc == 1) break;
        if (rc != 0) {
            ok = false;
            break;
        }
        ok = visit(record);  // the record borrows the item, given back below
        api->release_object(item);
        if (!ok) break;
    }
    api->release_object(iterator);
    return ok;
}

// The items of a Python iterable read with the step of the per-element callback record for
// `element` (an element hash: kElementSteps of common/generic_tables.h), so each is converted
// as its element type converts it: *stepped false (nothing read) for an element without a
// step. False after a raise or with the conversion's Python error pending (keeps.cpp).
bool read_stepped(PyObjectRef iterable, const char* element, std::vector<lists::Element>* out, bool* stepped);

// Reads every element of an enumerable argument now, while the call runs, as the managed side
// materialises an enumerable it is handed: a managed collection (kinds 0 and 1) from its list
// storage, a Python iterable (kind 2) with the step of its element type (`element`, a hash
// such as "CBE911FC" for String: read_stepped), else through each_python_item (an enumerable
// parameter takes no other kind). A null collection raises ArgumentNullException for
// `parameter`. False after a raise or a failed Python step.
inline bool read_enumerable(const GenericArg* g, const char* parameter, std::vector<lists::Element>* out,
                            const char* element = nullptr) {
    out->clear();
    if (!g || !g->value) {
        lists::raise_null_argument(parameter);
        return false;
    }
    if (g->kind == 0 || g->kind == 1) {
        ObjectPtr list = require(g->value);
        if (!list) return false;
        return lists::read_items(*list, [&](const lists::Items& items) { *out = items; });
    }
    if (g->kind == 2) {
        bool stepped = false;
        if (element && !read_stepped(static_cast<PyObjectRef>(g->value), element, out, &stepped)) return false;
        if (stepped) return true;
        return each_python_item(static_cast<PyObjectRef>(g->value), [&](const VariantRecord& record) {
            lists::Element e;
            if (!lists::element_from_variant(&record, &e)) return false;
            out->push_back(std::move(e));
            return true;
        });
    }
    raise_managed("ArgumentException", "The collection argument is of an unknown kind.");
    return false;
}

// Raises InvalidCastException unless every element is of `type` (nulls allowed with `nulls`).
inline bool elements_of_type(const std::vector<lists::Element>& elements, lists::ElementType type,
                             const char* wanted, bool nulls) {
    for (const lists::Element& e : elements) {
        if (e.type() == type || (nulls && e.type() == lists::ElementType::Null)) continue;
        raise_managed("InvalidCastException", std::string("The collection holds an element where a ") + wanted +
                                                  " element is read.");
        return false;
    }
    return true;
}

// A hand-written constructor given an argument it does not use: false, and when `given` the
// generated constructors' refusal of the data (the managed class's short name, `cls`).
inline bool refuses_data(bool given, const char* cls) {
    if (!given) return false;
    refuse::unmodelled(cls, nullptr, true);
    return true;
}

}  // namespace behaviour
}  // namespace tarvex_ref

#endif
