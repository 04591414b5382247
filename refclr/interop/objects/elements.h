// List storage of the reference interop assembly and the element conversions
// of the collection entries (generic_tables.cpp, adapters.cpp, list_ops.h).
//
// Any object may hold list storage: a vector of elements hung on Object::ext,
// made on first use by the collection entries (or by the control API). One
// element representation serves every element kind, so one storage can be
// read through any table: a null, an integer (also the value of an
// enumeration member), a DateTime value, a text (UTF-16), a byte array (a copy
// of the bytes), a managed object (also an interface element), or a retained
// Python object.
//
// Locking: the storage is guarded by state_mutex(). Code holding it never
// raises, never calls a Python callback and never drops what may be the last
// reference to an object or a Python object: displaced elements are moved to
// a Trash declared before the lock is taken, so they die after it is released.
#ifndef TARVEX_REFCLR_ELEMENTS_H
#define TARVEX_REFCLR_ELEMENTS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "objects/model.h"
#include "core/registry.h"
#include "callback_tables.h"

namespace tarvex_ref {
namespace lists {

// Element types, in the order Sort puts them.
enum class ElementType : uint8_t { Null, Int, DateTime, Text, Bytes, Object, Py };

// One retained reference to a Python object, given back (object API
// release_object) when the last element sharing it goes away.
struct PyHold {
    PyObjectRef ref = nullptr;
    uint64_t serial = 0;  // creation order: the sort key of Python elements
    ~PyHold();
};

// One element, 24 bytes: its type (the alternative's index) and an integer
// (Int, DateTime) or one owning pointer: the text or the bytes (an immutable
// payload, none when empty), the object, the retained Python object. Moves
// never throw, so a growing vector moves its elements. A copy shares what the
// original holds: the object (by identity), the Python object (by pointer),
// the text and bytes payloads (never changed, so as good as a copy).
class Element {
public:
    Element() = default;  // Null

    ElementType type() const { return static_cast<ElementType>(v_.index()); }
    // The value of an Int or DateTime element; 0 for the others.
    int64_t value() const;
    // The text of a Text element, the bytes of a Bytes element, the object of
    // an Object element, the hold of a Py element; empty (null) for the others.
    const std::u16string& text() const;
    const std::vector<uint8_t>& bytes() const;
    const ObjectPtr& object() const;
    const std::shared_ptr<const PyHold>& py() const;

    friend Element int_element(int64_t v);
    friend Element datetime_element(int64_t v);
    friend Element text_element(std::u16string text);
    friend Element bytes_element(std::vector<uint8_t> bytes);
    friend Element object_element(ObjectPtr o);
    friend Element py_element(std::shared_ptr<const PyHold> hold);

private:
    // Alternatives in ElementType order.
    using Value = std::variant<std::monostate, int64_t, int64_t, std::shared_ptr<const std::u16string>,
                               std::shared_ptr<const std::vector<uint8_t>>, ObjectPtr, std::shared_ptr<const PyHold>>;
    template <ElementType T>
    using Alt = std::integral_constant<std::size_t, static_cast<std::size_t>(T)>;
    template <ElementType T>
    const std::variant_alternative_t<Alt<T>::value, Value>* get() const {
        return std::get_if<Alt<T>::value>(&v_);
    }
    template <ElementType T, typename A>
    static Element make(A&& a) {
        Element e;
        e.v_.template emplace<Alt<T>::value>(std::forward<A>(a));
        return e;
    }

    Value v_;
};

inline Element int_element(int64_t v) { return Element::make<ElementType::Int>(v); }
inline Element datetime_element(int64_t v) { return Element::make<ElementType::DateTime>(v); }
Element text_element(std::u16string text);
Element bytes_element(std::vector<uint8_t> bytes);
inline Element bytes_element(const uint8_t* data, std::size_t n) {
    return bytes_element(n ? std::vector<uint8_t>(data, data + n) : std::vector<uint8_t>());
}
// A null o gives an Object element without an object (a saved state's object not yet made).
inline Element object_element(ObjectPtr o) { return Element::make<ElementType::Object>(std::move(o)); }
inline Element py_element(std::shared_ptr<const PyHold> hold) { return Element::make<ElementType::Py>(std::move(hold)); }

inline int64_t Element::value() const {
    if (const int64_t* v = get<ElementType::Int>()) return *v;
    if (const int64_t* v = get<ElementType::DateTime>()) return *v;
    return 0;
}

// What the accessors give for an element of another type.
extern const std::u16string kNoText;
extern const std::vector<uint8_t> kNoBytes;
extern const ObjectPtr kNoObject;
extern const std::shared_ptr<const PyHold> kNoPy;

inline const std::u16string& Element::text() const {
    const auto* p = get<ElementType::Text>();
    return p && *p ? **p : kNoText;
}
inline const std::vector<uint8_t>& Element::bytes() const {
    const auto* p = get<ElementType::Bytes>();
    return p && *p ? **p : kNoBytes;
}
inline const ObjectPtr& Element::object() const {
    const ObjectPtr* p = get<ElementType::Object>();
    return p ? *p : kNoObject;
}
inline const std::shared_ptr<const PyHold>& Element::py() const {
    const auto* p = get<ElementType::Py>();
    return p ? *p : kNoPy;
}

static_assert(sizeof(Element) <= 24, "an element is a tag and one owning pointer");
static_assert(std::is_nothrow_move_constructible<Element>::value && std::is_nothrow_move_assignable<Element>::value,
              "a growing vector moves its elements");

using Items = std::vector<Element>;
// Elements displaced under the lock; declared before the lock is taken.
using Trash = std::vector<Element>;

// Same type and value; objects by identity, Python objects by pointer.
bool same_element(const Element& a, const Element& b);
// By type (ElementType order), then value: texts by UTF-16 units, byte arrays
// by their bytes (unsigned, a prefix first), objects by their id (creation
// order), Python objects by the order they were retained.
bool element_less(const Element& a, const Element& b);

// A lookup structure a model keeps beside the elements (the MAPI tag index). It holds no
// object references, so it may be dropped under state_mutex().
struct ListIndex {
    virtual ~ListIndex() = default;
    // Whether list_locked keeps it through a change of the elements: such an index reads the
    // storage's `changes` to know whether it is still in step with them (a search's table,
    // whose rows a later search takes again for the messages the list still holds).
    virtual bool outlives_changes() const { return false; }
};

struct ListStorage final : ObjectExtension {
    ~ListStorage() override;
    Items items;
    // Dropped by list_locked (its caller may change the elements), so it never disagrees
    // with them, unless it outlives changes; kept by list_keeping_index.
    std::unique_ptr<ListIndex> index;
    uint64_t changes = 0;  // moved by list_locked
};

// Position of an enumerator over the list storage of `source`.
struct EnumeratorState final : ObjectExtension {
    ObjectPtr source;
    std::size_t position = 0;
};

// Largest element count a list may reach (SqLength answers an int32).
constexpr std::size_t kMaxItems = INT32_MAX;

// With state_mutex() held: the object's list storage, made on first use when
// `create`; null for an object without one (or, *foreign set, holding another
// extension).
ListStorage* list_locked(Object& o, bool create, bool* foreign = nullptr);
// The same without dropping the storage's index: for callers that only read the elements,
// or that keep the index right themselves.
ListStorage* list_keeping_index(Object& o, bool create, bool* foreign = nullptr);

void raise_no_list(Object& o);  // InvalidOperationException
void raise_null_argument(const char* parameter);  // ArgumentNullException
void raise_index_out_of_range(const char* parameter = "index");  // ArgumentOutOfRangeException
void raise_too_large();  // OutOfMemoryException

// Runs fn under state_mutex() on the object's list storage (made on first use). False after
// raising for an object holding another extension. Every caller says which it does: a read
// (fn takes const Items&) is no change of the object's (no note_change, and the list's index
// is kept); an edit counts as a change whether or not fn changes an element, so a read must
// never be written as one (a message's save would take the list for changed and write it anew).
template <typename F>
bool read_items(Object& o, F&& fn) {
    static_assert(std::is_invocable_v<F&, const Items&>,
                  "read_items takes a function of const Items&");
    bool foreign = false;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        ListStorage* s = list_keeping_index(o, true, &foreign);
        if (s) fn(static_cast<const Items&>(s->items));
    }
    if (foreign) raise_no_list(o);
    return !foreign;
}

template <typename F>
bool edit_items(Object& o, F&& fn) {
    static_assert(std::is_invocable_v<F&, Items&> && !std::is_invocable_v<F&, const Items&>,
                  "edit_items takes a function of Items&: a read is read_items");
    bool foreign = false;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        ListStorage* s = list_locked(o, true, &foreign);
        if (s) fn(s->items);
    }
    if (foreign) raise_no_list(o);
    return !foreign;
}

// An edit that may find nothing to change, and that keeps an index of the list (one that
// outlives changes) in step itself: fn(storage) answers whether it changed an element, and only
// then is the change counted (storage.changes moves by one after fn, which such an index records
// as the count it is in step with).
template <typename F>
bool edit_storage(Object& o, F&& fn) {
    static_assert(std::is_invocable_r_v<bool, F&, ListStorage&>,
                  "edit_storage takes a function of ListStorage& answering whether it changed an element");
    bool foreign = false, changed = false;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        ListStorage* s = list_keeping_index(o, true, &foreign);
        if (s && fn(*s)) {
            changed = true;
            ++s->changes;
            if (s->index && !s->index->outlives_changes()) s->index.reset();
        }
    }
    if (changed) note_change(o);
    if (foreign) raise_no_list(o);
    return !foreign;
}

inline int32_t size_of(const Items& items) { return static_cast<int32_t>(items.size()); }

// The static callback tables [0] (readers) and [1] (builders) registered with
// "SetPyStaticCallbacks"; null after raising InvalidOperationException.
const StaticReaderTable* readers();
const StaticBuilderTable* builders();

// ---- arguments to elements: false after a raise (or a failed callback, whose
// Python error stays pending) ---------------------------------------------------------------
bool element_from_handle(ManagedHandle h, Element* e);         // null: Null
bool element_from_view(const UnicodeView* v, Element* e);      // length -1: Null
bool element_from_variant(const VariantRecord* v, Element* e);  // codes below
bool element_from_py(PyObjectRef ref, Element* e);             // retains: Py
bool element_from_bytes(const ByteArrayPayload* b, Element* e);  // copies: Bytes; length -1: Null
bool element_from_record(const ObjectArg* a, Element* e);      // its object (any kind); null handle: Null

// ---- elements to results: false after a raise or a failed callback --------------------------
bool element_to_handle(const Element& e, ManagedHandle* out);  // a NEW handle; Null: null
bool element_to_str(const Element& e, PyObjectRef* out);       // Text: str; Null: None
bool element_to_py(const Element& e, PyObjectRef* out);        // any element: a new reference
bool element_to_bytes(const Element& e, PyObjectRef* out);     // Bytes: bytearray (bytes builder); Null: None
bool element_to_typed(const Element& e, TypedHandle* out);     // {a NEW handle, key of the dynamic type}; Null: {null, null}
bool element_to_int(const Element& e, int64_t lo, int64_t hi, const char* kind, int64_t* out);
bool element_to_datetime(const Element& e, DateTimeRecord* out);

// ---- item access of classes over their own storage ("btp_SqGetItem" and
// "btp_SqGetItemNoCheck" of string collection classes) -----------------------------------
// Element `index` as a str in *out: 0, 2 outside the storage (no raise), -1 after a raise.
int32_t string_item(ManagedHandle self, int32_t index, PyObjectRef* out);
// Element `index` as a str; null after raising (ArgumentOutOfRangeException outside the storage).
PyObjectRef string_item_nocheck(ManagedHandle self, int32_t index);

// ---- enumerators -----------------------------------------------------------------------------
enum class Step { Item, End, NotEnumerator };
// Takes the element at the enumerator's position and moves it on; End when the
// source holds no list storage or the position is past its end.
Step enumerator_step(Object& enumerator, Element* e);

// "GetEnumerator"(h, out): 0 with {a new enumerator of `default_type` over the
// object's list storage, its type key}. Scripts (after the out and handle
// checks): "int" (negative: InvalidOperationException "Collection was
// modified." and that value; other values: a null enumerator and that
// value), "type" (the enumerator's dynamic type).
int32_t get_enumerator(const char* default_type, ManagedHandle h, TypedHandle* out);

// Call-log token of an element ("null", "5", "dt:5", "\"text\"", "bytes:00ff", "#3", "py").
std::string element_token(const Element& e);

}  // namespace lists
}  // namespace tarvex_ref

#endif
