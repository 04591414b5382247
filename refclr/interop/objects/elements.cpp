// List storage, element conversions and enumerators of the reference interop
// assembly (elements.h), and the control API that fills and shows list storage.
#include "objects/elements.h"

#include <atomic>
#include <cstring>
#include <typeinfo>

#include "../../common/text.h"
#include "core/refusal_texts.h"

#define TARVEX_INTEROP_EXPORT extern "C" __attribute__((visibility("default")))

namespace tarvex_ref {
namespace lists {

namespace {

std::atomic<uint64_t> g_py_serial{1};

const char* type_word(ElementType t) {
    switch (t) {
        case ElementType::Null: return "null";
        case ElementType::Int: return "integer";
        case ElementType::DateTime: return "DateTime";
        case ElementType::Text: return "string";
        case ElementType::Bytes: return "byte array";
        case ElementType::Object: return "object";
        default: return "Python object";
    }
}

void raise_wrong_element(const Element& e, const char* wanted) {
    raise_managed("InvalidCastException", std::string("The collection holds a ") + type_word(e.type()) +
                                              " element where a " + wanted + " element is read.");
}

const void* static_table(int index) {
    const auto* tables = static_cast<const void* const*>(callback("SetPyStaticCallbacks"));
    return tables ? tables[index] : nullptr;
}

void raise_no_static() { raise_managed("InvalidOperationException", "No static callbacks are registered."); }

// The extension as a T (a final class), else null: a type comparison, where a cast would also
// search the class hierarchy.
template <typename T>
T* exact(ObjectExtension* ext) {
    static_assert(std::is_final<T>::value, "only a final class is known by its exact type");
    return ext && typeid(*ext) == typeid(T) ? static_cast<T*>(ext) : nullptr;
}

}  // namespace

const std::u16string kNoText;
const std::vector<uint8_t> kNoBytes;
const ObjectPtr kNoObject;
const std::shared_ptr<const PyHold> kNoPy;

Element text_element(std::u16string text) {
    if (text.empty()) return Element::make<ElementType::Text>(nullptr);
    return Element::make<ElementType::Text>(std::make_shared<const std::u16string>(std::move(text)));
}

Element bytes_element(std::vector<uint8_t> bytes) {
    if (bytes.empty()) return Element::make<ElementType::Bytes>(nullptr);
    return Element::make<ElementType::Bytes>(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

PyHold::~PyHold() {
    const ObjectApiCallbacks* api = object_api();
    if (ref && api && api->release_object) api->release_object(ref);
}

bool same_element(const Element& a, const Element& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case ElementType::Null: return true;
        case ElementType::Int:
        case ElementType::DateTime: return a.value() == b.value();
        case ElementType::Text: return a.text() == b.text();
        case ElementType::Bytes: return a.bytes() == b.bytes();
        case ElementType::Object: return a.object() == b.object();
        default: return a.py()->ref == b.py()->ref;
    }
}

bool element_less(const Element& a, const Element& b) {
    if (a.type() != b.type()) return a.type() < b.type();
    switch (a.type()) {
        case ElementType::Null: return false;
        case ElementType::Int:
        case ElementType::DateTime: return a.value() < b.value();
        case ElementType::Text: return a.text() < b.text();
        case ElementType::Bytes: return a.bytes() < b.bytes();
        case ElementType::Object: return a.object()->id < b.object()->id;
        default: return a.py()->serial < b.py()->serial;
    }
}

ListStorage::~ListStorage() {
    // The elements are let go in order, each object with what it holds.
    for (Element& e : items) e = Element();
}

ListStorage* list_keeping_index(Object& o, bool create, bool* foreign) {
    if (!o.ext && create) o.ext = std::make_unique<ListStorage>();
    auto* s = exact<ListStorage>(o.ext.get());
    if (foreign) *foreign = o.ext && !s;
    return s;
}

ListStorage* list_locked(Object& o, bool create, bool* foreign) {
    ListStorage* s = list_keeping_index(o, create, foreign);
    if (s) {
        ++s->changes;
        if (s->index && !s->index->outlives_changes()) s->index.reset();
    }
    note_change(o);
    return s;
}

void raise_no_list(Object& o) {
    raise_managed("InvalidOperationException", "An object of type '" + o.type() + "' holds no list storage.");
}

void raise_null_argument(const char* parameter) {
    raise_managed("ArgumentNullException", std::string("Value cannot be null. (Parameter '") + parameter + "')");
}

void raise_index_out_of_range(const char* parameter) {
    raise_managed("ArgumentOutOfRangeException",
                  std::string("Index was out of range. Must be non-negative and less than the size of the "
                              "collection. (Parameter '") +
                      parameter + "')");
}

void raise_too_large() { raise_managed("OutOfMemoryException", "Array dimensions exceeded supported range."); }

const StaticReaderTable* readers() {
    const auto* t = static_cast<const StaticReaderTable*>(static_table(0));
    if (!t || !t->read_string_view || !t->read_integer_value) {
        raise_no_static();
        return nullptr;
    }
    return t;
}

const StaticBuilderTable* builders() {
    const auto* t = static_cast<const StaticBuilderTable*>(static_table(1));
    if (!t || !t->wrap_by_dynamic_type || !t->build_int64 || !t->build_datetime) {
        raise_no_static();
        return nullptr;
    }
    return t;
}

// ---- arguments to elements --------------------------------------------------------------------

bool element_from_handle(ManagedHandle h, Element* e) {
    *e = Element();
    if (!h) return true;
    ObjectPtr o = require(h);
    if (!o) return false;
    *e = object_element(std::move(o));
    return true;
}

bool element_from_view(const UnicodeView* v, Element* e) {
    *e = Element();
    if (!v) {
        raise_null_argument("value");
        return false;
    }
    std::u16string text;
    switch (decode_view(v, &text)) {
        case ViewDecode::None: return true;
        case ViewDecode::Ok: *e = text_element(std::move(text)); return true;
        default:
            raise_managed("ArgumentException", "The string argument is not a valid string view.");
            return false;
    }
}

bool element_from_py(PyObjectRef ref, Element* e) {
    *e = Element();
    if (!ref) {
        raise_null_argument("value");
        return false;
    }
    const ObjectApiCallbacks* api = object_api();
    if (!api || !api->retain_object || !api->release_object) {
        refuse::no_object_api();
        return false;
    }
    auto hold = std::make_shared<PyHold>();
    api->retain_object(ref);
    hold->ref = ref;
    hold->serial = g_py_serial.fetch_add(1);
    *e = py_element(std::move(hold));
    return true;
}

bool element_from_bytes(const ByteArrayPayload* b, Element* e) {
    *e = Element();
    if (!b) {
        raise_null_argument("value");
        return false;
    }
    if (b->length == -1) return true;
    if (b->length < 0 || (b->length > 0 && !b->data)) {
        raise_managed("ArgumentException", "The byte[] argument is not a valid buffer.");
        return false;
    }
    *e = bytes_element(static_cast<const uint8_t*>(b->data), static_cast<std::size_t>(b->length));
    return true;
}

bool element_from_record(const ObjectArg* a, Element* e) {
    *e = Element();
    if (!a) {
        raise_null_argument("value");
        return false;
    }
    return element_from_handle(a->handle, e);
}

bool element_from_variant(const VariantRecord* v, Element* e) {
    *e = Element();
    if (!v) {
        raise_null_argument("value");
        return false;
    }
    switch (v->code) {
        case 0:  // None
            return true;
        case 1:  // object and value handles
        case 2:
            if (!v->value) {
                raise_null_argument("value");
                return false;
            }
            return element_from_handle(v->value, e);
        case 3: {  // str: its text
            if (!v->value) {
                raise_null_argument("value");
                return false;
            }
            const StaticReaderTable* t = readers();
            if (!t) return false;
            UnicodeView view{};
            if (!t->read_string_view(v->value, &view)) return false;
            std::u16string text;
            if (decode_view(&view, &text) != ViewDecode::Ok) {
                raise_managed("ArgumentException", "The str argument gave no valid string view.");
                return false;
            }
            *e = text_element(std::move(text));
            return true;
        }
        case 6: {  // int: its value when it fits 64 bits, else the object itself
            if (!v->value) {
                raise_null_argument("value");
                return false;
            }
            const StaticReaderTable* t = readers();
            if (!t) return false;
            int64_t value = 0;
            int32_t rc = t->read_integer_value(v->value, &value);
            if (rc == 0) return false;
            if (rc == 3) return element_from_py(v->value, e);
            *e = int_element(value);
            return true;
        }
        default:
            return element_from_py(v->value, e);
    }
}

// ---- elements to results ------------------------------------------------------------------------

bool element_to_handle(const Element& e, ManagedHandle* out) {
    *out = nullptr;
    if (e.type() == ElementType::Null) return true;
    if (e.type() != ElementType::Object) {
        raise_wrong_element(e, "object");
        return false;
    }
    *out = new_handle(e.object());
    return true;
}

namespace {
PyObjectRef new_str(const std::u16string& text) {
    if (!py_str_builder()) {
        refuse::no_str_builder();
        return nullptr;
    }
    return make_py_str_u16(text);
}

// A new bytearray holding a copy of the bytes (bytes builder).
PyObjectRef new_bytearray(const std::vector<uint8_t>& bytes) {
    PyBytesBuilderCallback build = py_bytes_builder();
    if (!build) {
        raise_managed("InvalidOperationException", "No bytes builder is registered.");
        return nullptr;
    }
    return build(bytes.data(), static_cast<int32_t>(bytes.size()));
}
}  // namespace

bool element_to_str(const Element& e, PyObjectRef* out) {
    *out = nullptr;
    switch (e.type()) {
        case ElementType::Null: *out = new_none(); break;
        case ElementType::Text: *out = new_str(e.text()); break;
        default: raise_wrong_element(e, "string"); return false;
    }
    return *out != nullptr;
}

bool element_to_py(const Element& e, PyObjectRef* out) {
    *out = nullptr;
    switch (e.type()) {
        case ElementType::Null: *out = new_none(); break;
        case ElementType::Text: *out = new_str(e.text()); break;
        case ElementType::Bytes: *out = new_bytearray(e.bytes()); break;
        case ElementType::Py: {
            const ObjectApiCallbacks* api = object_api();
            if (!api || !api->retain_object) {
                refuse::no_object_api();
                return false;
            }
            api->retain_object(e.py()->ref);
            *out = e.py()->ref;
            break;
        }
        case ElementType::Int: {
            const StaticBuilderTable* t = builders();
            if (t) *out = t->build_int64(e.value());
            break;
        }
        case ElementType::DateTime: {
            const StaticBuilderTable* t = builders();
            DateTimeRecord record{e.value(), 0};
            if (t) *out = t->build_datetime(&record);
            break;
        }
        case ElementType::Object: {
            const StaticBuilderTable* t = builders();
            if (!t) return false;
            void* key = model::type_key(e.object()->type());
            // The wrapper takes the handle over (and frees it when it fails).
            *out = t->wrap_by_dynamic_type(new_handle(e.object()), key);
            break;
        }
    }
    return *out != nullptr;
}

bool element_to_bytes(const Element& e, PyObjectRef* out) {
    *out = nullptr;
    switch (e.type()) {
        case ElementType::Null: *out = new_none(); break;
        case ElementType::Bytes: *out = new_bytearray(e.bytes()); break;
        default: raise_wrong_element(e, "byte array"); return false;
    }
    return *out != nullptr;
}

bool element_to_typed(const Element& e, TypedHandle* out) {
    *out = TypedHandle{nullptr, nullptr};
    if (e.type() == ElementType::Null) return true;
    if (e.type() != ElementType::Object) {
        raise_wrong_element(e, "interface");
        return false;
    }
    void* key = model::type_key(e.object()->type());
    *out = TypedHandle{new_handle(e.object()), key};
    return true;
}

bool element_to_int(const Element& e, int64_t lo, int64_t hi, const char* kind, int64_t* out) {
    *out = 0;
    if (e.type() != ElementType::Int || e.value() < lo || e.value() > hi) {
        raise_wrong_element(e, kind);
        return false;
    }
    *out = e.value();
    return true;
}

bool element_to_datetime(const Element& e, DateTimeRecord* out) {
    *out = DateTimeRecord{0, 0};
    if (e.type() != ElementType::DateTime) {
        raise_wrong_element(e, "DateTime");
        return false;
    }
    *out = DateTimeRecord{e.value(), 0};
    return true;
}

// ---- enumerators ---------------------------------------------------------------------------------

Step enumerator_step(Object& enumerator, Element* e) {
    std::lock_guard<std::mutex> lock(state_mutex());
    auto* state = exact<EnumeratorState>(enumerator.ext.get());
    if (!state) return Step::NotEnumerator;
    ListStorage* list = state->source ? list_keeping_index(*state->source, false) : nullptr;
    if (!list || state->position >= list->items.size()) return Step::End;
    *e = list->items[state->position++];
    return Step::Item;
}

int32_t get_enumerator(const char* default_type, ManagedHandle h, TypedHandle* out) {
    if (out) *out = TypedHandle{nullptr, nullptr};
    Call c("GetEnumerator");
    c.handle(h);
    if (c.begin()) return -1;
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!out) {
            raise_null_argument("enumerator");
            return -1;
        }
        ObjectPtr o = require(h);
        if (!o) return -1;
        ResultScript script;
        if (take_result_script(c.entry(), "int", &script)) {
            if (script.value < 0) raise_managed("InvalidOperationException", "Collection was modified.");
            return static_cast<int32_t>(script.value);
        }
        std::string type = default_type;
        if (take_result_script(c.entry(), "object", &script) && script.what == "type") type = script.text;
        ObjectPtr e = new_object(type);
        auto state = std::make_unique<EnumeratorState>();
        state->source = o;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            e->ext = std::move(state);
        }
        out->handle = new_handle(e);
        out->type_key = model::type_key(type);
        return 0;
    });
}

std::string element_token(const Element& e) {
    switch (e.type()) {
        case ElementType::Null: return "null";
        case ElementType::Int: return std::to_string(e.value());
        case ElementType::DateTime: return "dt:" + std::to_string(e.value());
        case ElementType::Text: {
            const std::u16string& text = e.text();
            UnicodeView v{static_cast<int32_t>(text.size()), 2, text.data()};
            return view_token(&v);
        }
        case ElementType::Bytes: {
            static const char kHex[] = "0123456789abcdef";
            std::string t = "bytes:";
            for (uint8_t b : e.bytes()) {
                t += kHex[b >> 4];
                t += kHex[b & 15];
            }
            return t;
        }
        case ElementType::Object: return "#" + std::to_string(e.object()->id);
        default: return "py";
    }
}

}  // namespace lists
}  // namespace tarvex_ref

using tarvex_ref::lists::Element;
using tarvex_ref::lists::ElementType;
using tarvex_ref::lists::ListStorage;

namespace {
tarvex_ref::ObjectPtr live_object(void* handle) {
    tarvex_ref::ObjectPtr o;
    if (tarvex_ref::handle_state(static_cast<ManagedHandle>(handle), &o) != tarvex_ref::HandleState::Live)
        return nullptr;
    return o;
}
}  // namespace

// Control API: replaces the state of an object with a list storage of `count`
// texts (a null item pointer is a null element). 1, or 0 for a bad handle or count.
TARVEX_INTEROP_EXPORT int tarvex_ref_set_list_items(void* handle, const char* const* items, int count) {
    using namespace tarvex_ref;
    if (count < 0 || (count > 0 && !items)) return 0;
    ObjectPtr o = live_object(handle);
    if (!o) return 0;
    try {
        auto list = std::make_unique<ListStorage>();
        for (int i = 0; i < count; ++i) {
            list->items.push_back(items[i] ? lists::text_element(tarvex_ref_text::utf8_to_utf16(items[i])) : Element());
        }
        std::unique_ptr<ObjectExtension> old;  // dies after the lock
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            old = std::move(o->ext);
            o->ext = std::move(list);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

// Control API: appends one element to the object's list storage (made on
// first use). kind: "null", "int" (value; also an enumeration member),
// "datetime" (value), "text" (UTF-8 text), "bytes" (the `value` bytes at
// `ref`, which may be NULL for 0 bytes), "object" (the object of the live
// handle `ref`; also an interface element), "py" (the Python object `ref`,
// retained through the object API). 1, or 0 for a bad handle, kind or
// argument, an object holding other state, or a missing callback.
TARVEX_INTEROP_EXPORT int tarvex_ref_list_append(void* handle, const char* kind, long long value, const char* text,
                                                void* ref) {
    using namespace tarvex_ref;
    using namespace tarvex_ref::lists;
    ObjectPtr o = live_object(handle);
    if (!o || !kind) return 0;
    try {
        Element e;
        const std::string k = kind;
        if (k == "int") {
            e = int_element(value);
        } else if (k == "datetime") {
            e = datetime_element(value);
        } else if (k == "text") {
            if (!text) return 0;
            e = text_element(tarvex_ref_text::utf8_to_utf16(text));
        } else if (k == "bytes") {
            if (value < 0 || value > INT32_MAX || (value > 0 && !ref)) return 0;
            e = bytes_element(static_cast<const uint8_t*>(ref), static_cast<std::size_t>(value));
        } else if (k == "object") {
            ObjectPtr obj = live_object(ref);
            if (!obj) return 0;
            e = object_element(std::move(obj));
        } else if (k == "py") {
            const ObjectApiCallbacks* api = object_api();
            if (!ref || !api || !api->retain_object || !api->release_object) return 0;
            if (!element_from_py(ref, &e)) return 0;
        } else if (k != "null") {
            return 0;
        }
        bool added = false;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            ListStorage* s = list_locked(*o, true);
            if (s && s->items.size() < kMaxItems) {
                s->items.push_back(std::move(e));
                added = true;
            }
        }
        return added ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Control API: the object's list storage as element tokens separated by
// blanks ("null", "5", "dt:5", "\"text\"", "bytes:<hex>", "#<object id>", "py"), copied like
// the call log; -1 for a handle that is not live or an object without list storage.
TARVEX_INTEROP_EXPORT int tarvex_ref_list_text(void* handle, char* buf, int cap) {
    using namespace tarvex_ref;
    using namespace tarvex_ref::lists;
    ObjectPtr o = live_object(handle);
    if (!o) return -1;
    try {
        Items snapshot;
        bool has_list = false;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            ListStorage* s = list_keeping_index(*o, false);
            if (s) {
                snapshot = s->items;
                has_list = true;
            }
        }
        if (!has_list) return -1;
        std::string text;
        for (const Element& e : snapshot) text += (text.empty() ? "" : " ") + element_token(e);
        return tarvex_ref_text::copy_out(text, buf, cap);
    } catch (...) {
        return -1;
    }
}

namespace tarvex_ref {
namespace lists {

namespace {
// The element at `index` of the object's storage: 1 found, 0 outside, -1 after a raise.
int take_item(ManagedHandle self, int32_t index, Element* e) {
    ObjectPtr o = require(self);
    if (!o) return -1;
    bool found = false;
    if (!read_items(*o, [&](const Items& items) {
            if (index >= 0 && index < size_of(items)) {
                *e = items[static_cast<std::size_t>(index)];
                found = true;
            }
        }))
        return -1;
    return found ? 1 : 0;
}
}  // namespace

int32_t string_item(ManagedHandle self, int32_t index, PyObjectRef* out) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!out) {
            raise_null_argument("item");
            return -1;
        }
        *out = nullptr;
        Element e;
        int found = take_item(self, index, &e);
        if (found <= 0) return found < 0 ? -1 : 2;
        return element_to_str(e, out) ? 0 : -1;
    });
}

PyObjectRef string_item_nocheck(ManagedHandle self, int32_t index) {
    return guarded<PyObjectRef>(nullptr, [&]() -> PyObjectRef {
        Element e;
        int found = take_item(self, index, &e);
        if (found == 0) raise_index_out_of_range();
        if (found <= 0) return nullptr;
        PyObjectRef out = nullptr;
        return element_to_str(e, &out) ? out : nullptr;
    });
}

}  // namespace lists
}  // namespace tarvex_ref
