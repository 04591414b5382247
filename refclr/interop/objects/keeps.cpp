// Constructor arguments kept in the properties that read them.
#include "objects/keeps.h"

#include <string>
#include <utility>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "objects/model.h"
#include "generic_tables.h"

namespace tarvex_ref {
namespace keep {
namespace {

bool white(char16_t u) { return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == u'\v' || u == u'\f'; }

std::u16string trimmed(const std::u16string& t) {
    std::size_t b = 0, e = t.size();
    while (b < e && white(t[b])) ++b;
    while (e > b && white(t[e - 1])) --e;
    return t.substr(b, e - b);
}

// The callback record's reading entries of the element hash that `list_type`
// ("System.Collections.Generic.List`1[<hash>]") names; null for an element without them.
std::string element_hash(const char* list_type) {
    std::string type(list_type);
    std::size_t open = type.find('[');
    if (open == std::string::npos || type.size() < open + 2) return std::string();
    return type.substr(open + 1, type.size() - open - 2);
}

const tarvex::ElementReadDef* element_reads(const char* list_type) {
    std::string hash = element_hash(list_type);
    for (const tarvex::ElementReadDef& d : tarvex::kElementReads)
        if (hash == d.hash) return &d;
    return nullptr;
}

// One item of a Python list (`sequence` false) or sequence as its element type converts it:
// an enumeration member's value, a text (None: null), a wrapped object (None: null).
bool typed_item(const void* const* record, const tarvex::ElementReadDef& d, tarvex::ElementKind kind,
                PyObjectRef value, bool sequence, int32_t index, lists::Element* e) {
    using ListGet = int32_t (*)(PyObjectRef, int32_t, void*);
    using SeqGet = int32_t (*)(PyObjectRef, int32_t, PyObjectRef*, void*);
    const auto* slots = static_cast<void* const*>(record[sequence ? d.seq_get : d.list_get]);
    int32_t number = 0;
    UnicodeView view{};
    ManagedHandle handle = nullptr;
    void* out = kind == tarvex::ElementKind::String ? static_cast<void*>(&view)
                : kind == tarvex::ElementKind::Handle ? static_cast<void*>(&handle) : static_cast<void*>(&number);
    PyObjectRef item = nullptr;
    int32_t rc = sequence ? reinterpret_cast<SeqGet>(slots[0])(value, index, &item, out)
                          : reinterpret_cast<ListGet>(slots[0])(value, index, out);
    bool ok = rc == 0;
    if (ok && kind == tarvex::ElementKind::String) ok = lists::element_from_view(&view, e);
    else if (ok && kind == tarvex::ElementKind::Handle) ok = lists::element_from_handle(handle, e);
    else if (ok) *e = lists::int_element(number);
    if (item) object_api()->release_object(item);  // the view borrows it: read above
    return ok;
}

// The size table and the per-element callback record a typed read of a Python list takes;
// false after raising where the binding registered none.
bool item_tables(const void* const** record, const StaticSizeTable** sizes) {
    const auto* tables = static_cast<const void* const*>(callback("SetPyStaticCallbacks"));
    *record = static_cast<const void* const*>(callback("SetPyGenericCallbacks"));
    *sizes = tables ? static_cast<const StaticSizeTable*>(tables[5]) : nullptr;
    const ObjectApiCallbacks* api = object_api();
    if (!*sizes || !*record || !api || !api->release_object) {
        raise_managed("InvalidOperationException", "No static callbacks are registered.");
        return false;
    }
    return true;
}

// A list or sequence argument read item by item with its element type's entries: false after
// a raise or with the conversion's Python error pending (nothing is kept then).
bool read_typed(const GenericArg* v, const tarvex::ElementReadDef& d, std::vector<lists::Element>* out) {
    const void* const* record = nullptr;
    const StaticSizeTable* sizes = nullptr;
    if (!item_tables(&record, &sizes)) return false;
    PyObjectRef value = static_cast<PyObjectRef>(v->value);
    bool sequence = v->kind == 3;
    int32_t n = sequence ? sizes->sequence_size_int32(value) : sizes->list_size_int32(value);
    if (n < 0) return false;
    tarvex::ElementKind kind = tarvex::element_kind_of(d.hash);
    for (int32_t i = 0; i < n; ++i) {
        lists::Element e;
        if (!typed_item(record, d, kind, value, sequence, i, &e)) return false;
        out->push_back(std::move(e));
    }
    return true;
}

}  // namespace

}  // namespace keep

namespace behaviour {

bool read_stepped(PyObjectRef iterable, const char* element, std::vector<lists::Element>* out, bool* stepped) {
    *stepped = false;
    const tarvex::ElementStepDef* def = nullptr;
    for (const tarvex::ElementStepDef& d : tarvex::kElementSteps)
        if (std::string(d.hash) == element) def = &d;
    tarvex::ElementKind kind = tarvex::element_kind_of(element);
    if (!def || (kind != tarvex::ElementKind::String && kind != tarvex::ElementKind::Handle &&
                 kind != tarvex::ElementKind::Int32))
        return true;
    const void* const* record = nullptr;
    const StaticSizeTable* sizes = nullptr;
    if (!keep::item_tables(&record, &sizes)) return false;
    const ObjectApiCallbacks* api = object_api();
    *stepped = true;
    using Step = int32_t (*)(PyObjectRef, PyObjectRef*, void*);
    auto step = reinterpret_cast<Step>(static_cast<void* const*>(record[def->step])[0]);
    PyObjectRef iterator = sizes->get_iterator(iterable);
    if (!iterator) return false;
    bool ok = true;
    for (;;) {
        int32_t number = 0;
        UnicodeView view{};
        ManagedHandle handle = nullptr;
        void* slot = kind == tarvex::ElementKind::String   ? static_cast<void*>(&view)
                     : kind == tarvex::ElementKind::Handle ? static_cast<void*>(&handle)
                                                           : static_cast<void*>(&number);
        PyObjectRef item = nullptr;
        int32_t rc = step(iterator, &item, slot);
        if (rc == 1) break;
        if (rc != 0) {  // the conversion's or the iterator's error is pending
            ok = false;
            break;
        }
        lists::Element e;
        ok = kind == tarvex::ElementKind::String   ? lists::element_from_view(&view, &e)
             : kind == tarvex::ElementKind::Handle ? lists::element_from_handle(handle, &e)
                                                   : (e = lists::int_element(number), true);
        api->release_object(item);  // the record borrows it: read above
        if (!ok) break;
        out->push_back(std::move(e));
    }
    api->release_object(iterator);
    return ok;
}

}  // namespace behaviour

namespace keep {

bool text(Object& o, const char* prop, const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    model::put_text(o, prop, none ? nullptr : &t);
    return true;
}

bool object(Object& o, const char* prop, ManagedHandle h) {
    if (!h) return true;
    ObjectPtr p = require(h);
    if (!p) return false;
    model::put_object(o, prop, p);
    return true;
}

bool record(Object& o, const char* prop, const ObjectArg* r) {
    return object(o, prop, r ? r->handle : nullptr);
}

bool text_object(Object& o, const char* prop, const char* type, const char* text_prop, const char* name_prop,
                 const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    if (none) return true;
    if (!name_prop) {
        std::u16string text = trimmed(t);
        ObjectPtr p = new_object(type);
        model::put_text(*p, text_prop, &text);
        model::put_object(o, prop, p);
        return true;
    }
    Address one;
    bool found = false;
    if (!one_address(std::move(t), true, &one, &found)) return false;
    if (found) model::put_object(o, prop, address_object(type, text_prop, name_prop, one));
    return true;
}

bool text_list(Object& o, const char* prop, const char* list_type, const char* type, const char* text_prop,
               const char* name_prop, const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    if (none) return true;
    ObjectPtr list = model::child_of(o, prop, list_type);
    if (!list) return false;
    std::vector<Address> all;
    if (!given_addresses(std::move(t), &all)) return false;
    for (const Address& a : all) behaviour::append(*list, address_object(type, text_prop, name_prop, a));
    return true;
}

bool object_list(Object& o, const char* prop, const char* list_type, ManagedHandle h) {
    if (!h) return true;
    ObjectPtr item = require(h);
    if (!item) return false;
    ObjectPtr list = model::child_of(o, prop, list_type);
    if (!list) return false;
    behaviour::append(*list, item);
    return true;
}

bool utf8_name(const UnicodeView* v) {
    std::u16string name;
    if (decode_view(v, &name) != ViewDecode::Ok) return false;
    for (char16_t& ch : name)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    return name == u"utf-8" || name == u"utf8";
}

bool stream(Object& o, const char* prop, const StreamArg* s) {
    if (!s || !s->value) return true;
    if (s->kind == 0) return object(o, prop, s->value);
    ObjectPtr m = new_object("System.IO.MemoryStream");
    if (!model::keep_stream_source(*m, s)) return false;
    model::put_object(o, prop, m);
    return true;
}

bool set_stream(Object& o, const char* prop, const StreamArg* s) {
    if (!s || !s->value) {
        model::put_object(o, prop, nullptr);
        return true;
    }
    return stream(o, prop, s);
}

bool elements(Object& o, const char* prop, const char* list_type, const GenericArg* v) {
    if (!v || !v->value) {
        model::put_object(o, prop, nullptr);
        return true;
    }
    std::vector<lists::Element> items;
    const tarvex::ElementReadDef* reads = element_reads(list_type);
    GenericArg iterable = *v;
    if (reads && (v->kind == 2 || v->kind == 3)) {
        if (!read_typed(v, *reads, &items)) return false;
    } else {
        if (iterable.kind == 3) iterable.kind = 2;  // a sized Python sequence is read as any iterable
        std::string hash = element_hash(list_type);
        if (!behaviour::read_enumerable(&iterable, "value", &items, hash.empty() ? nullptr : hash.c_str()))
            return false;
    }
    ObjectPtr list = new_object(list_type);
    if (!lists::edit_items(*list, [&](lists::Items& held) { held = std::move(items); })) return false;
    model::put_object(o, prop, list);
    return true;
}

Object* child(Object& o, const char* prop, const char* type) {
    ObjectPtr c = model::child_of(o, prop, type);
    return c.get();  // the property keeps it alive
}

}  // namespace keep
}  // namespace tarvex_ref
