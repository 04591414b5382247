// Small helpers shared by the hand-written reference behaviours (the *_behaviours.cpp files
// that `behave` lines of the description put behind chosen entries): text properties from
// ASCII, the object elements of a list's storage, appending an object element, and reading
// the elements of an enumerable argument while the call runs.
#ifndef TARVEX_REFCLR_BEHAVIOUR_SUPPORT_H
#define TARVEX_REFCLR_BEHAVIOUR_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "elements.h"
#include "model.h"
#include "registry.h"

namespace tarvex_ref {
namespace behaviour {

inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// UTF-8 of UTF-16 text (a pair of surrogates is one character; a lone one becomes U+FFFD).
inline std::string utf8(const std::u16string& t) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        uint32_t c = t[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (t[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// UTF-16 of UTF-8 text (a malformed sequence becomes U+FFFD, one per byte).
inline std::u16string from_utf8(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + extra < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (n & 0x3F);
        }
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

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
    raise_managed("ArgumentException", "The string argument is not a valid str view.");
    return false;
}

// A text argument that must not be None; false after raising.
inline bool required_text(const UnicodeView* v, const char* parameter, std::u16string* out) {
    switch (decode_view(v, out)) {
        case ViewDecode::Ok: return true;
        case ViewDecode::None: lists::raise_null_argument(parameter); return false;
        case ViewDecode::Bad: break;
    }
    raise_managed("ArgumentException", "The string argument is not a valid str view.");
    return false;
}

// Stores UTF-8 text as a string property.
inline void put(Object& o, const char* prop, const std::string& text) {
    std::u16string t = from_utf8(text);
    model::put_text(o, prop, &t);
}

// The objects among the elements of the object's list storage, in order.
inline std::vector<ObjectPtr> objects_in(Object& list) {
    std::vector<ObjectPtr> out;
    lists::with_items(list, [&](lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Object && e.object()) out.push_back(e.object());
    });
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

}  // namespace behaviour
}  // namespace tarvex_ref

#endif
