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

// Appends an object element to the object's list storage.
inline void append(Object& list, const ObjectPtr& item) {
    lists::Element e = lists::object_element(item);
    lists::with_items(list, [&](lists::Items& items) { items.push_back(e); });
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

// Reads every element of an enumerable argument now, while the call runs, as the managed side
// materialises an enumerable it is handed: a managed collection (kinds 0 and 1) from its list
// storage, a Python iterable (kind 2) through each_python_item (an enumerable parameter takes
// no other kind). A null collection raises ArgumentNullException for `parameter`. False after
// a raise or a failed Python step.
inline bool read_enumerable(const GenericArg* g, const char* parameter, std::vector<lists::Element>* out) {
    out->clear();
    if (!g || !g->value) {
        lists::raise_null_argument(parameter);
        return false;
    }
    if (g->kind == 0 || g->kind == 1) {
        ObjectPtr list = require(g->value);
        if (!list) return false;
        return lists::with_items(*list, [&](lists::Items& items) { *out = items; });
    }
    if (g->kind == 2) {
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

// The same for an options object the model does not read: one with an option set refuses
// (a new one, every option at its default, is what the model does); true after a raise. The
// refusal names the constructor of `cls`, or with `member` that member of it.
inline bool refuses_options(ManagedHandle options, const char* cls, const char* member = nullptr) {
    if (!options) return false;
    ObjectPtr o = require(options);
    if (!o) return true;
    bool set = false;
    {
        std::lock_guard<std::mutex> lock(o->mu);
        set = model::store_of(*o) && model::store_of(*o)->size() > 0;
    }
    if (!member || !set) return refuses_data(set, cls);
    refuse::unmodelled(cls, member, true);
    return true;
}

// An options object given to a model that reads none of its options but those named in `used`
// (null-terminated; may be null): the first option set to other than its default (a true flag,
// a non-zero number, a text, bytes or an object; the properties sorted by name) refuses by name,
// "<OptionsClass>.<Option>", since the model's answer would not follow it. True after a raise.
inline bool refuses_unused_option(ManagedHandle options, const char* const* used = nullptr) {
    if (!options) return false;
    ObjectPtr o = require(options);
    if (!o) return true;
    std::string option;
    {
        std::lock_guard<std::mutex> lock(o->mu);
        const model::PropertyStore* store = model::store_of(*o);
        for (const model::Entry* e = store ? store->begin() : nullptr; store && e != store->end(); ++e) {
            bool kept = false;
            for (const char* const* u = used; u && *u && !kept; ++u) kept = *e->name == *u;
            const model::Value& v = e->value;
            bool set = v.kind == model::Kind::Bool || v.kind == model::Kind::Int ? v.i != 0
                       : v.kind == model::Kind::Double                          ? v.d != 0.0
                                                                                : !v.null;
            if (set && !kept) {
                option = *e->name;
                break;
            }
        }
    }
    if (option.empty()) return false;
    std::string type = o->type();
    std::string cls = type.substr(type.rfind('.') + 1);
    refuse::unmodelled(cls.c_str(), option.c_str());
    return true;
}

}  // namespace behaviour
}  // namespace tarvex_ref

#endif
