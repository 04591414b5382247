// The list and collection protocol over a ListOps record (see lists.h).
//
// Every managed call is followed by a pending-error test; a pending error
// fails the operation whatever the entry returned. A failing code or a null
// element with no error pending is reported as SystemError, never as a
// silent NULL. Python objects borrowed from a list or tuple are held while a
// converter (which may run Python code) works on them.
#include "lists.h"

#include <limits.h>
#include <string.h>

#include "binding.h"
#include "class_templates.h"
#include "refusals.h"
#include "wrapper.h"

namespace tarvex {

namespace {

// Written as a difference because 2147483648, the literal without its sign, does not fit a 32-bit
// int.
constexpr Py_ssize_t kInt32Min = -2147483647 - 1;
constexpr Py_ssize_t kInt32Max = 2147483647;

// One storage area for an element coming from the managed side. ListOps::element tells which
// member is in use. Callers zero the area before the call, so that release_out finds null, not
// garbage, when the entry wrote nothing.
union OutValue {
    ManagedHandle handle;
    PyObjectRef object;
    int32_t i32;
    int64_t i64;
    DateTimeRecord dt;
    TypedHandle typed;
};

// Finds an entry through its {table, slot} pair and remembers it in `found`, so later calls skip
// the table. Returns null without setting an error, which lets list_extend treat an entry as
// optional; entry_fn adds the error.
void* entry_of(const ListOps& o, ListEntry e) {
    if (void* p = o.found[e]) return p;
    EntryRef r = o.entries[e];
    // A negative slot marks an entry this collection does not have. The tests come before the
    // table function is called, as that call may bind the table.
    if (r.slot < 0 || r.table > 2 || !o.tables[r.table]) return nullptr;
    void* const* slots = o.tables[r.table]();
    void* p = slots ? slots[r.slot] : nullptr;
    o.found[e] = p;  // an entry that is not there is looked up again
    return p;
}

// The entry's function, or null with SystemError (an entry the record does not name).
template <typename F>
F entry_fn(const ListOps& o, ListEntry e) {
    void* p = entry_of(o, e);
    if (!p) PyErr_Format(PyExc_SystemError, "%s: collection entry %d is not available", o.name, static_cast<int>(e));
    return reinterpret_cast<F>(p);
}

// A failing result: the managed side's pending error, or SystemError when it raised none.
void ensure_error(const ListOps& o, long code) {
    // An error that is already pending is kept, since it tells more than the bare code.
    if (!PyErr_Occurred())
        PyErr_Format(PyExc_SystemError, "%s: the managed collection failed (%ld) without an error", o.name, code);
}

bool index_in_int32(Py_ssize_t i) { return i >= kInt32Min && i <= kInt32Max; }

// Positions cross to the managed side as int32. Without this test the casts in the callers would
// cut a larger index down to a different, possibly valid position.
bool check_index(Py_ssize_t i) {
    if (index_in_int32(i)) return true;
    raise_index_overflow(i);
    return false;
}

// A slice step that crosses as int32: a step outside the range selects at most
// one element, so its size does not matter and it passes as 1 or -1.
int32_t step_as_int32(Py_ssize_t step) {
    if (index_in_int32(step)) return static_cast<int32_t>(step);
    return step < 0 ? -1 : 1;
}

// ---- elements -----------------------------------------------------------------------------

// An element argument: converted on request, its buffer view (byte arrays)
// released when it goes out of scope.
struct Converted {
    // Held by reference: the ListOps must outlive the converted element, whose destructor reads
    // the kind again.
    const ListOps& o;
    ElementValue v;
    explicit Converted(const ListOps& ops) : o(ops) {
        // The value is put in a state that can be released before any conversion runs, so the
        // destructor is correct even when convert fails or is never reached.
        memset(&v, 0, sizeof v);
        // A length of -1 keeps a view that no converter has filled apart from an empty string,
        // whose length is 0.
        if (o.element == ElementKind::String) v.view.length = -1;
        if (o.element == ElementKind::Bytes) init_byte_array_arg(&v.bytes);
    }
    ~Converted() {
        // Runs on every way out of the caller, after the managed call has returned. The buffer
        // therefore stays valid for as long as the entry may read it.
        if (o.element == ElementKind::Bytes) release_byte_array_arg(&v.bytes);
    }
    // A copy would release the same buffer view a second time.
    Converted(const Converted&) = delete;
    Converted& operator=(const Converted&) = delete;
    bool convert(PyObject* obj) { return o.convert(obj, &v) != 0; }
};

template <typename F>
auto with_element(ElementKind k, ElementValue& v, F&& f) -> decltype(f(ManagedHandle())) {
    // Picks the member that holds the element and passes it on with its exact C type. Callers
    // build the entry's function pointer type from that argument, so a wrong case here would call
    // the managed function with a wrong signature. A kind without a case crosses as a 64-bit
    // integer.
    switch (k) {
        case ElementKind::Handle: return f(v.handle);
        case ElementKind::String: return f(static_cast<const UnicodeView*>(&v.view));
        case ElementKind::Object: return f(static_cast<const VariantRecord*>(&v.variant));
        case ElementKind::Int32:
        case ElementKind::Enum: return f(v.i32);
        case ElementKind::Bytes: return f(get_byte_array_payload(&v.bytes));
        case ElementKind::Interface: return f(static_cast<const ObjectArg*>(&v.record));
        default: return f(v.i64);
    }
}

template <typename F>
auto with_out(ElementKind k, OutValue& out, F&& f) -> decltype(f(static_cast<ManagedHandle*>(nullptr))) {
    // The counterpart for results: passes the address of the member the entry has to fill.
    // Strings, objects and byte arrays arrive as finished Python objects and share one slot; the
    // type of the pointer again decides the signature.
    switch (k) {
        case ElementKind::Handle: return f(&out.handle);
        case ElementKind::String:
        case ElementKind::Object:
        case ElementKind::Bytes: return f(&out.object);
        case ElementKind::Int32:
        case ElementKind::Enum: return f(&out.i32);
        case ElementKind::Int64: return f(&out.i64);
        case ElementKind::Interface: return f(&out.typed);
        default: return f(&out.dt);
    }
}

// The kinds whose result is a Python reference that we own, to be passed on or dropped.
bool object_kind(ElementKind k) {
    return k == ElementKind::String || k == ElementKind::Object || k == ElementKind::Bytes;
}

// Gives back an element that will not reach Python. The slot is cleared afterwards, so a second
// call does nothing. Numbers and date-times own nothing and need no step here.
void release_out(const ListOps& o, OutValue& out) {
    if (o.element == ElementKind::Handle) {
        if (out.handle) free_instance(out.handle);
        out.handle = nullptr;
    } else if (o.element == ElementKind::Interface) {
        if (out.typed.handle) free_instance(out.typed.handle);
        out.typed.handle = nullptr;
    } else if (object_kind(o.element)) {
        Py_XDECREF(static_cast<PyObject*>(out.object));
        out.object = nullptr;
    }
}

// The Python value of an element delivered by the managed side (taken over).
PyObject* build_out(const ListOps& o, OutValue& out) {
    // Each branch takes over what the slot holds, so release_out must not be called on the same
    // value afterwards.
    switch (o.element) {
        case ElementKind::Handle: return wrap_handle(out.handle, o.element_type);
        case ElementKind::Interface: return wrap_result(out.typed, o.element_type);
        case ElementKind::String:
        case ElementKind::Object:
        case ElementKind::Bytes:
            // Returning this null as it stands would be a failure without an exception. A None
            // element is a real object and does not end up here.
            if (!out.object) {
                PyErr_Format(PyExc_SystemError, "%s: the managed collection delivered no element", o.name);
                return nullptr;
            }
            return static_cast<PyObject*>(out.object);
        case ElementKind::Int32: return PyLong_FromLong(out.i32);
        case ElementKind::Enum: return enum_wrap(o.enum_info, out.i32);
        case ElementKind::Int64: return PyLong_FromLongLong(out.i64);
        default: return build_datetime(&out.dt);
    }
}

// After an entry that delivered an element: a pending error gives it back.
PyObject* finish_out(const ListOps& o, OutValue& out) {
    // Checked before the value is built: an entry can fill the slot and still raise, and building
    // with an error pending would hide the error or leak the element.
    if (PyErr_Occurred()) {
        release_out(o, out);
        return nullptr;
    }
    return build_out(o, out);
}

// ---- entry calls ------------------------------------------------------------------------------

Py_ssize_t call_length(const ListOps& o, PyObject* self) {
    // A count below zero with no error is returned as it is, and each caller decides:
    // usable_length makes it 0, list_len raises ValueError, and list_length_get hands it on.
    auto f = entry_fn<HandleEntry>(o, kLeLength);
    if (!f) return -1;
    int32_t n = f(handle_of(self));
    // A managed error wins over any count that came back with it.
    if (PyErr_Occurred()) return -1;
    return n;
}

// The length for operations that read elements: a negative count without an
// error counts as 0, so no list is sized from it.
Py_ssize_t usable_length(const ListOps& o, PyObject* self) {
    // A result of -1 means an error is pending; callers need to test just for a negative value.
    Py_ssize_t n = call_length(o, self);
    if (n < 0) return PyErr_Occurred() ? -1 : 0;
    return n;
}

// "SqGetItem": the element, IndexError for code 2, else the failure.
PyObject* get_item(const ListOps& o, PyObject* self, int32_t i) {
    // Fetched as void* because the real signature depends on the element kind. The lambda below
    // casts it once the slot type is known.
    void* f = entry_fn<void*>(o, kLeGetItem);
    if (!f) return nullptr;
    OutValue out;
    memset(&out, 0, sizeof out);
    int32_t code = with_out(o.element, out, [&](auto* slot) {
        using S = decltype(slot);
        return reinterpret_cast<int32_t (*)(ManagedHandle, int32_t, S)>(f)(handle_of(self), i, slot);
    });
    // The pending error is looked at before the code. Even a code of 0 counts as a failure then,
    // and the delivered element is given back.
    if (PyErr_Occurred()) {
        release_out(o, out);
        return nullptr;
    }
    if (code == 0) return build_out(o, out);
    // The entry may have filled the slot although it reported failure; without this the handle or
    // reference would leak.
    release_out(o, out);
    if (code == 2) {
        raise_list_index_out_of_range();
        return nullptr;
    }
    ensure_error(o, code);
    return nullptr;
}

// "SqGetItemNoCheck": the element at a position known to be in the list.
PyObject* get_nocheck(const ListOps& o, PyObject* self, Py_ssize_t index) {
    // This entry has no result code, so a pending error is the one sign of failure, and finish_out
    // tests it. The caller must have derived the index from the list's length, since neither a
    // range nor a bounds test is made here.
    void* f = entry_fn<void*>(o, kLeGetNoCheck);
    if (!f) return nullptr;
    ManagedHandle h = handle_of(self);
    int32_t i = static_cast<int32_t>(index);
    OutValue out;
    memset(&out, 0, sizeof out);
    // Interface and date-time elements are written through a pointer while the others are returned
    // by value, so with_out cannot be used for this entry.
    switch (o.element) {
        case ElementKind::Handle: out.handle = reinterpret_cast<HandleNoCheckEntry>(f)(h, i); break;
        case ElementKind::String:
        case ElementKind::Object:
        case ElementKind::Bytes: out.object = reinterpret_cast<ObjectNoCheckEntry>(f)(h, i); break;
        case ElementKind::Int32:
        case ElementKind::Enum: out.i32 = reinterpret_cast<Int32NoCheckEntry>(f)(h, i); break;
        case ElementKind::Interface: reinterpret_cast<InterfaceNoCheckEntry>(f)(h, i, &out.typed); break;
        case ElementKind::Int64: out.i64 = reinterpret_cast<Int64NoCheckEntry>(f)(h, i); break;
        default: reinterpret_cast<DateTimeNoCheckEntry>(f)(h, i, &out.dt); break;
    }
    return finish_out(o, out);
}

// An entry (handle, int32, element) -> int32.
int32_t call_index_element(const ListOps& o, ListEntry e, PyObject* self, int32_t i, ElementValue& v, bool* ok) {
    // `ok` tells a missing entry, with its error set, from an entry that answered -1. The number
    // alone would not do: list_sq_contains takes a -1 from the entry as "found".
    void* f = entry_fn<void*>(o, e);
    *ok = f != nullptr;
    if (!f) return -1;
    return with_element(o.element, v, [&](auto value) {
        using E = decltype(value);
        // `value` has exactly the type with_element chose, so the cast yields the entry's real
        // parameter list for this element kind.
        return reinterpret_cast<int32_t (*)(ManagedHandle, int32_t, E)>(f)(handle_of(self), i, value);
    });
}

// An entry (handle, element) -> int32.
int32_t call_element(const ListOps& o, ListEntry e, PyObject* self, ElementValue& v, bool* ok) {
    // Uses the same `ok` rule as call_index_element, for entries that take no position.
    void* f = entry_fn<void*>(o, e);
    *ok = f != nullptr;
    if (!f) return -1;
    return with_element(o.element, v, [&](auto value) {
        using E = decltype(value);
        return reinterpret_cast<int32_t (*)(ManagedHandle, E)>(f)(handle_of(self), value);
    });
}

// Maps the code of "SqSetItem" / "RemoveAt": 0, or -1 with IndexError for 2 or the failure.
int coded_result(const ListOps& o, int32_t code) {
    // The error test comes first, so a code of 0 does not turn a raised managed exception into
    // success.
    if (PyErr_Occurred()) return -1;
    if (code == 0) return 0;
    if (code == 2) {
        raise_list_index_out_of_range();
        return -1;
    }
    ensure_error(o, code);
    return -1;
}

// The value is converted before the entry is called, so an unsuitable value leaves the list as it
// was.
int set_item(const ListOps& o, PyObject* self, int32_t i, PyObject* value) {
    Converted c(o);
    if (!c.convert(value)) return -1;
    ElementValue& v = c.v;
    bool ok;
    int32_t code = call_index_element(o, kLeSetItem, self, i, v, &ok);
    if (!ok) return -1;
    return coded_result(o, code);
}

// There is no element to convert, so the position goes straight to the entry; code 2 becomes
// IndexError in coded_result.
int remove_at(const ListOps& o, PyObject* self, int32_t i) {
    auto f = entry_fn<HandleIntEntry>(o, kLeRemoveAt);
    if (!f) return -1;
    int32_t code = f(handle_of(self), i);
    return coded_result(o, code);
}

// One element of an element-by-element slice assignment: 0 or -1.
int store_slice_item(const ListOps& o, PyObject* self, Py_ssize_t index, PyObject* item) {
    Converted c(o);
    if (!c.convert(item)) return -1;
    ElementValue& v = c.v;
    bool ok;
    // The returned number is ignored: for this entry success means that no error is pending. The
    // position comes from a slice already fitted to the length.
    call_index_element(o, kLeSetNoCheck, self, static_cast<int32_t>(index), v, &ok);
    if (!ok) return -1;
    return PyErr_Occurred() ? -1 : 0;
}

// "Add" of one element (converted here): 0 or -1.
int add_element(const ListOps& o, PyObject* self, PyObject* value) {
    // The entry's return value is ignored here too; just a pending error makes the addition fail.
    Converted c(o);
    if (!c.convert(value)) return -1;
    ElementValue& v = c.v;
    bool ok;
    call_element(o, kLeAdd, self, v, &ok);
    if (!ok) return -1;
    return PyErr_Occurred() ? -1 : 0;
}

// The {kind; handle} record of a wrapped managed object, or false.
bool source_record(PyObject* obj, ObjectArg* record) {
    // Cleared first, so the record is defined whichever test succeeds. False tells the callers
    // that the object is to be read through Python's own protocols.
    record->kind = 0;
    record->handle = nullptr;
    int32_t kind = 0;
    if (get_wrapper_kind(obj, &kind)) {
        record->kind = kind;
    } else if (!get_clr_host_kind(obj, record)) {
        return false;
    }
    // Set after both tests, so the handle comes from the same place whichever of them recognised
    // the object.
    record->handle = handle_of(obj);
    return true;
}

// PySequence_Check accepts a class that merely defines __getitem__. Such an object has no length
// to size a list from, so the extra test sends it to the iterator route instead.
bool has_sequence_length(PyObject* obj) {
    PySequenceMethods* sq = Py_TYPE(obj)->tp_as_sequence;
    return PySequence_Check(obj) && sq && sq->sq_length;
}

// ---- slices -------------------------------------------------------------------------------------

#if PY_VERSION_HEX < 0x03070000
// The slice rules computed here, as the oldest interpreters lack PySlice_Unpack.
bool read_slice_index(PyObject* v, Py_ssize_t* out) {
    if (!PyIndex_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "slice indices must be integers or None or have an __index__ method");
        return false;
    }
    Py_ssize_t x = PyNumber_AsSsize_t(v, nullptr);  // clamps to the Py_ssize_t range
    // -1 is also a valid index, so the error indicator has to decide.
    if (x == -1 && PyErr_Occurred()) return false;
    *out = x;
    return true;
}
#endif

// Start, step and the number of selected elements of a slice over `length`.
bool unpack_slice(PyObject* slice, Py_ssize_t length, Py_ssize_t* start, Py_ssize_t* step, Py_ssize_t* count) {
#if PY_VERSION_HEX >= 0x03070000
    // Needed just to work out the count; callers walk the selection by start, step and count and
    // have no use for it.
    Py_ssize_t stop;
    if (PySlice_Unpack(slice, start, &stop, step) < 0) return false;
    *count = PySlice_AdjustIndices(length, start, &stop, *step);
    return true;
#else
    PySliceObject* s = reinterpret_cast<PySliceObject*>(slice);
    // An absent step counts as 1. The step is read first because its sign decides the defaults of
    // the two ends and how they are clamped.
    Py_ssize_t st = 1, a, b;
    if (s->step != Py_None) {
        if (!read_slice_index(s->step, &st)) return false;
        if (st == 0) {
            PyErr_SetString(PyExc_ValueError, "slice step cannot be zero");
            return false;
        }
        // The negation of the smallest value does not fit the type, and the count below negates
        // the step.
        if (st == PY_SSIZE_T_MIN) st = -PY_SSIZE_T_MAX;
    }
    if (s->start == Py_None) {
        // A missing start takes the far end in walking order. The largest value stands for "past
        // the end" and is brought back to the last position by adjust.
        a = st < 0 ? PY_SSIZE_T_MAX : 0;
    } else if (!read_slice_index(s->start, &a)) {
        return false;
    }
    if (s->stop == Py_None) {
        b = st < 0 ? PY_SSIZE_T_MIN : PY_SSIZE_T_MAX;
    } else if (!read_slice_index(s->stop, &b)) {
        return false;
    }
    // A negative bound counts from the end, and what still lies outside is clamped. Walking
    // backwards, the limits are -1 and length - 1 instead of 0 and length, so that position 0 can
    // be included.
    auto adjust = [&](Py_ssize_t* x) {
        if (*x < 0) {
            *x += length;
            if (*x < 0) *x = st < 0 ? -1 : 0;
        } else if (*x >= length) {
            *x = st < 0 ? length - 1 : length;
        }
    };
    adjust(&a);
    adjust(&b);
    // With length 5, [-2:] gives a = 3 and b = 5, so (5 - 3 - 1) / 1 + 1 = 2 elements. [::-1]
    // gives a = 4 and b = -1, so (4 + 1 - 1) / 1 + 1 = 5. Ends that do not leave room for a step
    // give 0.
    if (st < 0)
        *count = b < a ? (a - b - 1) / (-st) + 1 : 0;
    else
        *count = a < b ? (b - a - 1) / st + 1 : 0;
    *start = a;
    *step = st;
    return true;
#endif
}

// Reads m elements one at a time by position. Start, step and m must come from unpack_slice over
// the current length, because get_nocheck does no bounds test of its own.
PyObject* slice_read(const ListOps& o, PyObject* self, Py_ssize_t start, Py_ssize_t step, Py_ssize_t m) {
    if (m <= 0) return PyList_New(0);
    PyObject* result = PyList_New(m);
    if (!result) return nullptr;
    for (Py_ssize_t k = 0; k < m; ++k) {
        PyObject* item = get_nocheck(o, self, start + k * step);
        if (!item) {
            // The places not yet filled are null, which a list accepts when it is destroyed; the
            // elements read so far go with it.
            Py_DECREF(result);
            return nullptr;
        }
        PyList_SET_ITEM(result, k, item);
    }
    return result;
}

int slice_delete(const ListOps& o, PyObject* self, Py_ssize_t start, Py_ssize_t step, Py_ssize_t m) {
    // A forward slice is turned round so that it starts at its highest position. For positions 1,
    // 3, 5 (start 1, step 2, m 3) start becomes 1 + 2 * 2 = 5 and step becomes -2.
    if (step > 0) {
        start = start + (m - 1) * step;
        step = -step;
    }
    // Collections with this flag expect a contiguous range by its lowest position, with the step
    // still -1. Deleting 2, 3, 4 has become start 4, step -1 by now; 4 + 1 - 3 gives 2.
    if ((o.flags & kListLowestFirstRange) && step == -1) start = start + 1 - m;
    // An empty slice gets here with m = 0: start 0 and step 1 turn into 0 + (0 - 1) * 1 = -1,
    // which is brought back to 0. The entry is still called, with a count of 0.
    if (start < 0) start = 0;
    auto f = entry_fn<MpRemoveItemsEntry>(o, kLeMpRemoveItems);
    if (!f) return -1;
    f(handle_of(self), static_cast<int32_t>(start), static_cast<int32_t>(m), step_as_int32(step));
    return PyErr_Occurred() ? -1 : 0;
}

// Returns -1 so that callers can pass its result straight on.
int size_mismatch(Py_ssize_t size, Py_ssize_t m) {
    PyErr_Format(PyExc_ValueError, "attempt to assign sequence of size %zd to extended slice of size %zd", size, m);
    return -1;
}

int slice_assign(const ListOps& o, PyObject* self, PyObject* value, Py_ssize_t start, Py_ssize_t step,
                 Py_ssize_t m) {
    // Assignment never changes the length: a value with a different number of items is refused,
    // even for a plain slice with step 1. Exact lists and tuples are read directly; their
    // subclasses may override item access and take the sequence route below.
    if (PyList_CheckExact(value) || PyTuple_CheckExact(value)) {
        // For an exact list this is the same object with one more reference, not a copy, so its
        // size can change while the items are stored.
        PyObject* seq = PySequence_Fast(value, "must assign iterable to extended slice");
        if (!seq) return -1;
        int rc = 0;
        if (PySequence_Fast_GET_SIZE(seq) != m) {
            rc = size_mismatch(PySequence_Fast_GET_SIZE(seq), m);
        } else {
            for (Py_ssize_t k = 0; k < m; ++k) {
                // A converter may run Python code that shrinks the list: never read past its end.
                if (k >= PySequence_Fast_GET_SIZE(seq)) {
                    rc = size_mismatch(PySequence_Fast_GET_SIZE(seq), m);
                    break;
                }
                PyObject* item = PySequence_Fast_GET_ITEM(seq, k);
                // The list might drop this item while the converter runs; our own reference keeps
                // it alive until it is stored.
                Py_INCREF(item);
                rc = store_slice_item(o, self, start + k * step, item);
                Py_DECREF(item);
                // Items stored before a failure stay in the collection; there is no rollback.
                if (rc < 0) break;
            }
        }
        Py_DECREF(seq);
        return rc;
    }
    if (has_sequence_length(value)) {
        Py_ssize_t s = PySequence_Size(value);
        if (s < 0 && PyErr_Occurred()) return -1;
        // Tested before anything is stored, so a mismatch leaves the collection unchanged.
        if (s != m) return size_mismatch(s, m);
        ObjectArg record;
        // A wrapped managed source is offered to the managed side as a whole first, which spares
        // converting each element to Python and back.
        if (source_record(value, &record)) {
            auto f = entry_fn<MpSetItemsEntry>(o, kLeMpSetItems);
            if (!f) return -1;
            int32_t code = f(handle_of(self), &record, static_cast<int32_t>(start), static_cast<int32_t>(m),
                             step_as_int32(step));
            if (PyErr_Occurred()) return -1;
            // 1 means the entry did the whole assignment. Any other code without an error falls
            // through to the item-by-item loop.
            if (code == 1) return 0;
        }
        for (Py_ssize_t k = 0; k < m; ++k) {
            PyObject* item = PySequence_GetItem(value, k);
            if (!item) return -1;
            int rc = store_slice_item(o, self, start + k * step, item);
            Py_DECREF(item);
            if (rc < 0) return -1;
        }
        return 0;
    }
    // An iterable without a length is refused, as its size could not be compared with m before
    // storing. list_extend has no such need and accepts one.
    PyErr_SetString(PyExc_TypeError, "must assign iterable to extended slice");
    return -1;
}

// The -1 suits the int-returning callers; list_subscript ignores it and returns null.
int bad_key(PyObject* key) {
    PyErr_Format(PyExc_TypeError, "list indices must be integers or slices, not %.200s", Py_TYPE(key)->tp_name);
    return -1;
}

// The index of an integer key against the length n, adjusted and range-tested.
bool key_index(PyObject* key, Py_ssize_t n, int32_t* out) {
    // An integer too large for Py_ssize_t raises IndexError here instead of being clamped.
    Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) return false;
    // With n = 5, key -2 becomes 3 and key -7 becomes -2. The test below covers the int32 range
    // alone; a position such as -2 goes on to the managed entry, whose code 2 becomes IndexError.
    if (i < 0) i += n;
    if (!check_index(i)) return false;
    *out = static_cast<int32_t>(i);
    return true;
}

// ---- building new lists -----------------------------------------------------------------------

// A new list of n + extra places whose first n hold the elements of self
// (read by position); the rest are empty (null) for the caller to fill.
PyObject* elements_by_position(const ListOps& o, PyObject* self, Py_ssize_t n, Py_ssize_t extra) {
    // Compared by subtraction because the sum itself could overflow.
    if (extra > PY_SSIZE_T_MAX - n) return PyErr_NoMemory();
    PyObject* result = PyList_New(n + extra);
    if (!result) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = get_nocheck(o, self, i);
        if (!item) {
            Py_DECREF(result);
            return nullptr;
        }
        // Takes over the reference to the item, so nothing is released on the way.
        PyList_SET_ITEM(result, i, item);
    }
    return result;
}

// A new list of n + extra places whose first n hold self's enumeration,
// which must yield exactly n elements.
PyObject* elements_by_enumeration(PyObject* self, Py_ssize_t n, Py_ssize_t extra) {
    // Used where elements come from the iterator, not from positions. The collection can change
    // between the count and the walk, so the two numbers are compared.
    if (extra > PY_SSIZE_T_MAX - n) return PyErr_NoMemory();
    PyObject* it = PyObject_GetIter(self);
    if (!it) {
        // enumerable_iter can fail without setting an error; the failure is given one here.
        if (!PyErr_Occurred()) raise_collection_modified();
        return nullptr;
    }
    PyObject* result = PyList_New(n + extra);
    if (!result) {
        Py_DECREF(it);
        return nullptr;
    }
    Py_ssize_t k = 0;
    for (;;) {
        PyObject* item = PyIter_Next(it);
        if (!item) break;
        if (k >= n) {  // more elements than counted
            Py_DECREF(item);
            // Leaving k at n would look like a complete walk; n + 1 makes the test after the loop
            // fail.
            k = n + 1;
            break;
        }
        PyList_SET_ITEM(result, k++, item);
    }
    Py_DECREF(it);
    // PyIter_Next returns null both at the end and on an error, so the error indicator has to tell
    // them apart. An error raised by the iterator is kept; a wrong number of elements gets its
    // own.
    if (PyErr_Occurred() || k != n) {
        if (!PyErr_Occurred()) raise_not_iterable_or_sequence();
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

// Lets concat_with serve both protocols: elements_by_position fits as it is, and by_enumeration
// adapts the enumerating version by dropping the unused record.
typedef PyObject* (*ElementsFn)(const ListOps& o, PyObject* self, Py_ssize_t n, Py_ssize_t extra);

PyObject* by_enumeration(const ListOps&, PyObject* self, Py_ssize_t n, Py_ssize_t extra) {
    return elements_by_enumeration(self, n, extra);
}

// x + y: self's elements (from `elements`) followed by y's items, unconverted.
PyObject* concat_with(const ListOps& o, PyObject* self, PyObject* other, ElementsFn elements) {
    // Handles an exact list or tuple first, then an object with a length, then any other iterable.
    // Each route has `elements` make the result with room for the right-hand items when their
    // number is known.
    Py_ssize_t n = usable_length(o, self);
    if (n < 0) return nullptr;
    // Exact types alone: a subclass may override its length or item access, and the general routes
    // below respect that.
    if (PyList_CheckExact(other) || PyTuple_CheckExact(other)) {
        // A private copy of a list: reading self's elements may run Python code that changes it.
        PyObject* seq = PyList_CheckExact(other) ? PyList_AsTuple(other) : (Py_INCREF(other), other);
        if (!seq) return nullptr;
        Py_ssize_t s = PyTuple_GET_SIZE(seq);
        PyObject* result = elements(o, self, n, s);
        // On failure `result` is null; the fill is skipped, and the private copy is still released
        // before the null is returned.
        if (result) {
            for (Py_ssize_t j = 0; j < s; ++j) {
                PyObject* item = PyTuple_GET_ITEM(seq, j);
                Py_INCREF(item);
                PyList_SET_ITEM(result, n + j, item);
            }
        }
        Py_DECREF(seq);
        return result;
    }
    if (has_sequence_length(other)) {
        Py_ssize_t s = PySequence_Size(other);
        if (s < 0) {
            if (PyErr_Occurred()) return nullptr;
            // A negative length without an error counts as an empty right-hand side, so the result
            // is a copy of self's elements.
            s = 0;
        }
        PyObject* result = elements(o, self, n, s);
        if (!result) return nullptr;
        for (Py_ssize_t j = 0; j < s; ++j) {
            PyObject* item = PySequence_GetItem(other, j);
            // A sequence that became shorter since its length was read fails here; the partly
            // filled result is dropped.
            if (!item) {
                Py_DECREF(result);
                return nullptr;
            }
            PyList_SET_ITEM(result, n + j, item);
        }
        return result;
    }
    if (!is_iterable(other)) {
        raise_not_iterable_or_sequence();
        return nullptr;
    }
    // Nothing is reserved because the number of items is unknown. PyList_Append needs a list
    // without empty places, which an extra of 0 gives.
    PyObject* result = elements(o, self, n, 0);
    if (!result) return nullptr;
    PyObject* it = PyObject_GetIter(other);
    if (!it) {
        if (!PyErr_Occurred()) raise_not_iterable();
        Py_DECREF(result);
        return nullptr;
    }
    PyObject* item;
    while ((item = PyIter_Next(it))) {
        int rc = PyList_Append(result, item);
        Py_DECREF(item);
        if (rc < 0) break;
    }
    Py_DECREF(it);
    // Covers both ways the loop can end early: a failing iterator and a failed append.
    if (PyErr_Occurred()) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

// Stores element k of an m-element list at k, k + m, ... of the repetition
// `result` (count copies), stealing `item`.
void place_repeated(PyObject* result, Py_ssize_t k, Py_ssize_t m, Py_ssize_t count, PyObject* item) {
    // With m = 3 and count = 2, element 1 goes to place 4 here and to place 1 below. The loop adds
    // a reference for each further copy; the caller's own reference pays for the first place, or
    // is dropped when count is 0.
    for (Py_ssize_t r = 1; r < count; ++r) {
        Py_INCREF(item);
        PyList_SET_ITEM(result, k + r * m, item);
    }
    if (count > 0)
        PyList_SET_ITEM(result, k, item);
    else
        Py_DECREF(item);
}

// x * n over positions: the result list of count x n places is made first, then
// each element is read once and placed count times (with a count of 0 it is
// read and dropped, so a failing read still fails).
PyObject* repeat_by_position(const ListOps& o, PyObject* self, Py_ssize_t count) {
    // Python's rule for sequences: a negative count repeats as 0.
    if (count < 0) count = 0;
    Py_ssize_t m = usable_length(o, self);
    if (m < 0) return nullptr;
    // Dividing avoids computing a product that might overflow; the test on count comes first to
    // keep the division away from zero.
    if (count > 0 && m > PY_SSIZE_T_MAX / count) return PyErr_NoMemory();
    PyObject* result = PyList_New(m * count);
    if (!result) return nullptr;
    for (Py_ssize_t i = 0; i < m; ++i) {
        PyObject* item = get_nocheck(o, self, i);
        if (!item) {
            Py_DECREF(result);
            return nullptr;
        }
        place_repeated(result, i, m, count, item);
    }
    return result;
}

// x * n over the object's own iterator, which is obtained before the result list
// is made and must yield exactly as many elements as the length entry counted.
PyObject* repeat_by_enumeration(const ListOps& o, PyObject* self, Py_ssize_t count) {
    // The same result as repeat_by_position, for collections read through their iterator. Each
    // element is fetched once and shared by its copies.
    if (count < 0) count = 0;
    Py_ssize_t m = usable_length(o, self);
    if (m < 0) return nullptr;
    PyObject* it = PyObject_GetIter(self);
    if (!it) {
        // The iterator slot may fail without an error, as enumerable_iter can; a null without an
        // exception must not leave this function.
        if (!PyErr_Occurred()) raise_collection_modified();
        return nullptr;
    }
    PyObject* result =
        count > 0 && m > PY_SSIZE_T_MAX / count ? PyErr_NoMemory() : PyList_New(m * count);
    if (!result) {
        Py_DECREF(it);
        return nullptr;
    }
    Py_ssize_t k = 0;
    PyObject* item;
    while ((item = PyIter_Next(it))) {
        // Stops before place_repeated would write into another copy's places or past the end of
        // the list.
        if (k >= m) {  // more elements than counted
            raise_not_iterable_or_sequence();
            Py_DECREF(item);
            break;
        }
        place_repeated(result, k, m, count, item);
        ++k;
    }
    Py_DECREF(it);
    // Too few elements would leave null places in a list handed to Python, so a short walk is an
    // error as well.
    if (!PyErr_Occurred() && k < m) raise_not_iterable_or_sequence();
    if (PyErr_Occurred()) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

}  // namespace

// ---- length, membership --------------------------------------------------------------------

Py_ssize_t list_len(const ListOps& o, PyObject* self) {
    // Goes through call_length, not usable_length, because a negative count must be reported here
    // and not turned into 0.
    Py_ssize_t n = call_length(o, self);
    // A negative count without an error would reach len() as a failure with no
    // exception (or as a negative length): refused as CPython refuses a negative __len__.
    if (n < 0 && !PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "__len__() should return >= 0");
    return n < 0 ? -1 : n;
}

PyObject* list_length_get(const ListOps& o, PyObject* self) {
    Py_ssize_t n = call_length(o, self);
    // Both tests are needed: the managed side may answer -1 without an error, and that number is
    // then delivered as it is.
    if (n == -1 && PyErr_Occurred()) return nullptr;
    return PyLong_FromSsize_t(n);
}

int list_sq_contains(const ListOps& o, PyObject* self, PyObject* value) {
    Converted c(o);
    // A value the converter refuses makes the membership test raise instead of answering False.
    if (!c.convert(value)) return -1;
    ElementValue& v = c.v;
    bool ok;
    int32_t r = call_element(o, kLeContains, self, v, &ok);
    if (!ok || PyErr_Occurred()) return -1;
    return r != 0;  // any nonzero answer is "found"; a negative one is not an error
}

PyObject* list_contains(const ListOps& o, PyObject* self, PyObject* value) {
    // Shares the test with the `in` operator, so both give the same answer and the same errors.
    int r = list_sq_contains(o, self, value);
    if (r < 0) return nullptr;
    return PyBool_FromLong(r);
}

// The value is converted as for membership, so one of an unsuitable type raises and is not counted
// as 0.
PyObject* list_count(const ListOps& o, PyObject* self, PyObject* value) {
    Converted c(o);
    if (!c.convert(value)) return nullptr;
    ElementValue& v = c.v;
    bool ok;
    int32_t r = call_element(o, kLeCountOf, self, v, &ok);
    if (!ok || PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(r);
}

// ---- item access ---------------------------------------------------------------------------------

PyObject* list_sq_item(const ListOps& o, PyObject* self, Py_ssize_t i) {
    // No length is added to a negative index, unlike in list_subscript: PySequence_GetItem has
    // done that already for a type with a length slot.
    if (!check_index(i)) return nullptr;
    return get_item(o, self, static_cast<int32_t>(i));
}

int list_sq_ass_item(const ListOps& o, PyObject* self, Py_ssize_t i, PyObject* value) {
    if (!check_index(i)) return -1;
    // CPython signals deletion through the assignment slot by passing a null value.
    if (!value) return remove_at(o, self, static_cast<int32_t>(i));
    return set_item(o, self, static_cast<int32_t>(i), value);
}

PyObject* list_subscript(const ListOps& o, PyObject* self, PyObject* key) {
    // The length is read before the key is examined, so a failing collection reports its own error
    // even for an unsuitable key. Both key forms need it: negative indexes and slice bounds count
    // from the end.
    Py_ssize_t n = usable_length(o, self);
    if (n < 0) return nullptr;
    if (PyIndex_Check(key)) {
        int32_t i;
        if (!key_index(key, n, &i)) return nullptr;
        return get_item(o, self, i);
    }
    // An object with __index__ was handled above; a slice has none, so the order of the two tests
    // does not matter for it.
    if (PySlice_Check(key)) {
        Py_ssize_t start, step, m;
        if (!unpack_slice(key, n, &start, &step, &m)) return nullptr;
        return slice_read(o, self, start, step, m);
    }
    bad_key(key);
    return nullptr;
}

int list_ass_subscript(const ListOps& o, PyObject* self, PyObject* key, PyObject* value) {
    // Works as list_subscript does for the key, then splits by value: null deletes, anything else
    // assigns. Index and slice each have their own pair of helpers.
    Py_ssize_t n = usable_length(o, self);
    if (n < 0) return -1;
    if (PyIndex_Check(key)) {
        int32_t i;
        if (!key_index(key, n, &i)) return -1;
        if (!value) return remove_at(o, self, i);
        return set_item(o, self, i, value);
    }
    if (PySlice_Check(key)) {
        Py_ssize_t start, step, m;
        if (!unpack_slice(key, n, &start, &step, &m)) return -1;
        // An empty selection is passed on as well; slice_delete copes with m = 0.
        if (!value) return slice_delete(o, self, start, step, m);
        return slice_assign(o, self, value, start, step, m);
    }
    return bad_key(key);
}

int array_sq_ass_item(const ListOps& o, PyObject* self, Py_ssize_t i, PyObject* value) {
    // An array has a fixed length, so deleting is refused while assigning goes the same way as for
    // a list.
    if (!value) {
        raise_removal_refused();
        return -1;
    }
    return list_sq_ass_item(o, self, i, value);
}

int array_ass_subscript(const ListOps& o, PyObject* self, PyObject* key, PyObject* value) {
    // What follows handles deletion alone. The key is still examined, so a wrong key gets the
    // error a list would give: `del arr["a"]` raises TypeError and `del arr[::0]` ValueError,
    // before the general refusal.
    if (value) return list_ass_subscript(o, self, key, value);
    Py_ssize_t n = usable_length(o, self);
    if (n < 0) return -1;
    if (PyIndex_Check(key)) {
        // Only the conversion to Py_ssize_t comes before the refusal: no
        // length adjustment and no int32 range test, so `del arr[2**31]` is refused too.
        Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
        if (i == -1 && PyErr_Occurred()) return -1;
    } else if (PySlice_Check(key)) {
        Py_ssize_t start, step, m;
        // The results are not used; the call is made for the errors it raises on a bad slice.
        if (!unpack_slice(key, n, &start, &step, &m)) return -1;
    } else {
        return bad_key(key);
    }
    raise_removal_refused();
    return -1;
}

// ---- new lists ----------------------------------------------------------------------------------

PyObject* list_concat(const ListOps& o, PyObject* self, PyObject* other) {
    // The list_ functions here read self by position; the col_ functions below go through its
    // iterator and check the number of elements it yields.
    return concat_with(o, self, other, elements_by_position);
}

PyObject* list_repeat(const ListOps& o, PyObject* self, Py_ssize_t n) { return repeat_by_position(o, self, n); }

PyObject* list_copy(const ListOps& o, PyObject* self) {
    Py_ssize_t n = usable_length(o, self);
    if (n < 0) return nullptr;
    // No extra places are asked for, so the list comes back complete.
    return elements_by_position(o, self, n, 0);
}

PyObject* col_concat(const ListOps& o, PyObject* self, PyObject* other) {
    return concat_with(o, self, other, by_enumeration);
}

PyObject* col_repeat(const ListOps& o, PyObject* self, Py_ssize_t n) { return repeat_by_enumeration(o, self, n); }

// One repetition places each element once, which is a copy, with the check on the number of
// elements included.
PyObject* col_copy(const ListOps& o, PyObject* self) { return col_repeat(o, self, 1); }

// ---- changing the list -------------------------------------------------------------------------

PyObject* list_append(const ListOps& o, PyObject* self, PyObject* value) {
    // The managed side's answer is dropped and None returned, as list.append does.
    if (add_element(o, self, value) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject* list_extend(const ListOps& o, PyObject* self, PyObject* other) {
    ObjectArg record;
    // The routes run from cheapest to most general: the managed side takes a wrapped source whole,
    // then come exact lists and tuples, sequences with a length, and iterators. Whatever was added
    // before a failure stays in the collection.
    if (source_record(other, &record)) {
        auto f = entry_fn<ConcatEntry>(o, kLeConcat);
        if (!f) return nullptr;
        int32_t code = f(handle_of(self), &record);
        if (PyErr_Occurred()) return nullptr;
        // 1 means the entry has added everything. Another code without an error leaves the work to
        // the Python routes below.
        if (code == 1) Py_RETURN_NONE;
    }
    // Asked for through entry_of, which sets no error: reserving room merely saves time, and a
    // collection without this entry is extended all the same.
    void* ensure = entry_of(o, kLeEnsureCapacity);
    if (PyList_CheckExact(other) || PyTuple_CheckExact(other)) {
        PyObject* seq = PySequence_Fast(other, kNotIterableText);
        if (!seq) return nullptr;
        if (ensure) {
            reinterpret_cast<HandleIntEntry>(ensure)(
                handle_of(self), static_cast<int32_t>(PySequence_Fast_GET_SIZE(seq) > kInt32Max
                                                          ? kInt32Max
                                                          : PySequence_Fast_GET_SIZE(seq)));
            // Must be tested before the loop, or the first add_element would take this error for
            // its own.
            if (PyErr_Occurred()) {
                Py_DECREF(seq);
                return nullptr;
            }
        }
        // The length is re-read and each item held: a converter may run Python code that changes the list.
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq); ++i) {
            PyObject* item = PySequence_Fast_GET_ITEM(seq, i);
            Py_INCREF(item);
            int rc = add_element(o, self, item);
            Py_DECREF(item);
            if (rc < 0) {
                Py_DECREF(seq);
                return nullptr;
            }
        }
        Py_DECREF(seq);
        Py_RETURN_NONE;
    }
    if (has_sequence_length(other)) {
        Py_ssize_t n = PySequence_Size(other);
        if (n < 0) {
            if (PyErr_Occurred()) return nullptr;
            // A negative length without an error counts as nothing to add.
            Py_RETURN_NONE;
        }
        if (ensure) {
            reinterpret_cast<HandleIntEntry>(ensure)(handle_of(self),
                                                     static_cast<int32_t>(n > kInt32Max ? kInt32Max : n));
            if (PyErr_Occurred()) return nullptr;
        }
        // The length was fixed before the loop. A collection extended with itself on this route
        // therefore takes its first n elements and stops, although it grows meanwhile.
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item = PySequence_GetItem(other, i);
            if (!item) return nullptr;
            int rc = add_element(o, self, item);
            Py_DECREF(item);
            if (rc < 0) return nullptr;
        }
        Py_RETURN_NONE;
    }
    if (!is_iterable(other)) {
        raise_not_iterable_or_sequence();
        return nullptr;
    }
    if (other == self) {
        // Enumerating the collection while appending to it would never end: its
        // elements are taken first.
        PyObject* items = PySequence_List(self);
        if (!items) return nullptr;
        // `items` is an exact list, so the inner call takes the list route and does not come back
        // here.
        PyObject* r = list_extend(o, self, items);
        Py_DECREF(items);
        return r;
    }
    PyObject* it = PyObject_GetIter(other);
    if (!it) {
        if (!PyErr_Occurred()) raise_not_iterable();
        return nullptr;
    }
    PyObject* item;
    while ((item = PyIter_Next(it))) {
        int rc = add_element(o, self, item);
        Py_DECREF(item);
        if (rc < 0) {
            Py_DECREF(it);
            return nullptr;
        }
    }
    Py_DECREF(it);
    // The loop also ends when the iterator fails; without this test such a failure would pass as a
    // complete extension.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// An in-place operator must return a new reference to its result, here self. The None from
// list_extend is dropped.
PyObject* list_inplace_concat(const ListOps& o, PyObject* self, PyObject* other) {
    PyObject* r = list_extend(o, self, other);
    if (!r) return nullptr;
    Py_DECREF(r);
    Py_INCREF(self);
    return self;
}

PyObject* list_inplace_repeat(const ListOps& o, PyObject* self, Py_ssize_t n) {
    // The count crosses as int32 and is refused, not clamped, when it does not fit. A negative
    // count within the range is handed to the entry unchanged.
    if (!index_in_int32(n)) {
        raise_int32_value_overflow("count", n);
        return nullptr;
    }
    auto f = entry_fn<HandleIntEntry>(o, kLeRepeat);
    if (!f) return nullptr;
    f(handle_of(self), static_cast<int32_t>(n));
    if (PyErr_Occurred()) return nullptr;
    Py_INCREF(self);
    return self;
}

PyObject* list_insert(const ListOps& o, PyObject* self, PyObject* args) {
    Py_ssize_t index;
    // Made before the arguments are parsed: the parser writes the converted element into it, and
    // its destructor releases a buffer even when a later step fails.
    Converted c(o);
    ElementValue& v = c.v;
    if (!PyArg_ParseTuple(args, "nO&", &index, o.convert, &v)) return nullptr;
    // A negative index is passed on as given; no length is added here, so the entry receives -1
    // for insert(-1, x).
    if (!check_index(index)) return nullptr;
    bool ok;
    call_index_element(o, kLeInsert, self, static_cast<int32_t>(index), v, &ok);
    if (!ok || PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* list_remove(const ListOps& o, PyObject* self, PyObject* value) {
    Converted c(o);
    if (!c.convert(value)) return nullptr;
    ElementValue& v = c.v;
    bool ok;
    int32_t r = call_element(o, kLeRemove, self, v, &ok);
    if (!ok || PyErr_Occurred()) return nullptr;
    // 0 is the entry's answer for "not present" and arrives without an error, so the exception is
    // raised here.
    if (r == 0) {
        PyErr_SetString(PyExc_ValueError, "list.remove(x): x not in list");
        return nullptr;
    }
    Py_RETURN_NONE;
}

// The entry gets a flag beside the index because 0 alone would be ambiguous: pop() passes (0, 0),
// pop(0) passes (1, 0) and pop(-1) passes (1, -1).
PyObject* list_pop(const ListOps& o, PyObject* self, PyObject* args) {
    Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (check_argument_count(given, "pop", 0, 1)) return nullptr;
    Py_ssize_t index = 0;
    int32_t has_index = 0;
    // An argument is given even when it is None; None passes index 0.
    if (given == 1) {
        if (!parse_optional_ssize_arg(args, &index)) return nullptr;
        if (!check_index(index)) return nullptr;
        has_index = 1;
    }
    void* f = entry_fn<void*>(o, kLePop);
    if (!f) return nullptr;
    OutValue out;
    memset(&out, 0, sizeof out);
    int32_t code = with_out(o.element, out, [&](auto* slot) {
        using S = decltype(slot);
        return reinterpret_cast<int32_t (*)(ManagedHandle, int32_t, int32_t, S)>(f)(
            handle_of(self), has_index, static_cast<int32_t>(index), slot);
    });
    // A raised error outranks the code, and an element that was already removed from the list and
    // delivered is released here.
    if (PyErr_Occurred()) {
        release_out(o, out);
        return nullptr;
    }
    if (code == 0) return build_out(o, out);
    release_out(o, out);
    // This entry has two codes for a bad position: 1 for an empty list and 2 for an index outside
    // it. Both raise IndexError, with the texts Python users know from list.pop.
    if (code == 1) {
        PyErr_SetString(PyExc_IndexError, "pop from empty list");
    } else if (code == 2) {
        raise_pop_index_out_of_range();
    } else {
        ensure_error(o, code);
    }
    return nullptr;
}

PyObject* list_clear(const ListOps& o, PyObject* self) {
    auto f = entry_fn<HandleEntry>(o, kLeClear);
    if (!f) return nullptr;
    f(handle_of(self));
    // The entry's number is not read; a pending error alone tells that clearing failed.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* list_index(const ListOps& o, PyObject* self, PyObject* args) {
    // Declared before parsing so that the buffer of a converted byte array is released if `start`
    // or `stop` turns out to be invalid.
    Converted c(o);
    ElementValue& v = c.v;
    Py_ssize_t start = 0, stop = 0;
    if (!PyArg_ParseTuple(args, "O&|nn", o.convert, &v, &start, &stop)) return nullptr;
    if (!check_index(start) || !check_index(stop)) return nullptr;
    // The count of arguments tells a bound that was given from its default of 0. index(x, 2) sends
    // the start as (1, 2) and the stop as (0, 0), so the entry does not read the missing stop as
    // an empty range.
    Py_ssize_t given = PyTuple_GET_SIZE(args);
    void* f = entry_fn<void*>(o, kLeIndexBy);
    if (!f) return nullptr;
    int32_t r = with_element(o.element, v, [&](auto value) {
        using E = decltype(value);
        return reinterpret_cast<int32_t (*)(ManagedHandle, int32_t, int32_t, int32_t, int32_t, E)>(f)(
            handle_of(self), given > 1, static_cast<int32_t>(start), given > 2, static_cast<int32_t>(stop), value);
    });
    if (PyErr_Occurred()) return nullptr;
    // Any negative position without an error means the value was not found.
    if (r < 0) {
        PyErr_SetString(PyExc_ValueError, "value is not in list");
        return nullptr;
    }
    return PyLong_FromLong(r);
}

PyObject* list_sort(const ListOps& o, PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"key", "reverse", nullptr};
    PyObject* key = Py_None;
    int reverse = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|Op", const_cast<char**>(keywords), &key, &reverse))
        return nullptr;
    // An explicit key=None is accepted as Python does. A real key function is refused before the
    // list is touched.
    if (key != Py_None) {
        PyErr_SetString(PyExc_ValueError, "custom sorting key is not supported");
        return nullptr;
    }
    // Sorting happens in place on the managed side, with the order given by its own comparison;
    // `reverse` was already reduced to a truth value by the parser.
    auto f = entry_fn<HandleIntEntry>(o, kLeSort);
    if (!f) return nullptr;
    f(handle_of(self), reverse ? 1 : 0);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* list_reverse(const ListOps& o, PyObject* self) {
    auto f = entry_fn<HandleEntry>(o, kLeReverse);
    if (!f) return nullptr;
    // Reverses in place and, like clear, reports failure through the pending error alone.
    f(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// ---- argument converters -----------------------------------------------------------------------------

int convert_collection_arg(PyObject* obj, GenericArg* out, const CollectionArgRule& rule) {
    // Returns 1 for success and 0 with an error set, the form PyArg_ParseTuple expects of a
    // converter. The record borrows: neither a handle nor a Python object gets a reference here,
    // so `obj` must stay alive while `out` is used. None leaves kind 0 with a null value.
    out->kind = 0;
    out->value = nullptr;
    if (obj == Py_None) return 1;
    // The element's own wrapper type, and (where the kind allows it) the wrappers
    // whose additional interfaces name it, pass without a managed call.
    if (rule.own_type && is_module_wrapper(obj) &&
        (rule.own_exact ? Py_TYPE(obj) == rule.own_type : PyObject_TypeCheck(obj, rule.own_type))) {
        // The kind stays 0 on this route, so the managed side receives a plain handle.
        out->value = handle_of(obj);
        return 1;
    }
    int32_t kind = 0;
    if (rule.own_type && rule.additional && get_wrapper_kind(obj, &kind) &&
        has_additional_interface(obj, rule.own_type)) {
        out->kind = kind;
        out->value = handle_of(obj);
        return 1;
    }
    // The interface lookup above may have failed with an error; going on would let the tests below
    // run with it pending.
    if (PyErr_Occurred()) return 0;
    ObjectArg record = {0, nullptr};
    if (extract_wrapper_record(obj, &record)) {
        // A wrapped object is judged by the managed side alone, even when it is a sequence.
        if (raise_if_not_ready(rule.status())) return 0;
        void* const* table = rule.slots();
        void* entry = table ? table[rule.slot] : nullptr;
        if (!entry) {
            PyErr_Format(PyExc_SystemError, "the %s entry 'btp_IsAssignable' is not bound", rule.what);
            return 0;
        }
        // The entry takes either the whole {kind; handle} record or the bare handle, as the rule
        // says. Negative means an error is pending; 0 falls through to the refusal at the end.
        int verdict = judge_assignable(rule.record
                                           ? reinterpret_cast<BtpIsAssignableRecordEntry>(entry)(&record)
                                           : reinterpret_cast<BtpIsAssignableHandleEntry>(entry)(record.handle));
        if (verdict < 0) return 0;
        if (verdict) {
            // The kind is passed on just when the managed side judged the full record; after a
            // judgement by handle alone it stays 0.
            out->kind = rule.record ? record.kind : 0;
            out->value = record.handle;
            return 1;
        }
    } else if (rule.any_iterable ? is_iterable(obj) : PyList_Check(obj) != 0) {
        // Kind 2 hands over the Python object itself. Under a rule without any_iterable this needs
        // a list or a subclass of it; a tuple has a length and takes kind 3 below.
        out->kind = 2;
        out->value = obj;
        return 1;
    } else if (!rule.any_iterable && has_sequence_length(obj)) {
        out->kind = 3;
        out->value = obj;
        return 1;
    }
    // Reached by a wrapper judged not assignable as well as by an object of an unsuitable Python
    // type.
    raise_cannot_build_value(rule.what, obj);
    return 0;
}

// ---- iteration -----------------------------------------------------------------------------------

PyObject* enumerable_iter(void* const* slots, PyObject* self, PyTypeObject* declared) {
    // GetEnumerator is expected in slot 0 of the table. The slot is tested because a table can be
    // returned without its entries being bound.
    auto get_enumerator = slots ? reinterpret_cast<GetEnumeratorEntry>(slots[0]) : nullptr;
    if (!get_enumerator) {
        PyErr_SetString(PyExc_SystemError, "the enumerable entry 'GetEnumerator' is not bound");
        return nullptr;
    }
    // Starts out null so that the failure branch can tell whether the entry delivered a handle to
    // give back.
    TypedHandle out = {nullptr, nullptr};
    int32_t rc = get_enumerator(handle_of(self), &out);
    if (rc < 0 || PyErr_Occurred()) {
        // A failure without an error stays one: iter() reports it as CPython's
        // SystemError, and the list-building operations as a collection that
        // could not be enumerated.
        if (out.handle) free_instance(out.handle);
        return nullptr;
    }
    // A null enumerator gives None: iter() then reports a non-iterator.
    return wrap_result(out, declared);
}

PyObject* enumerator_next(void* const* slots, ElementKind kind, PyTypeObject* element_type,
                          const EnumInfo* enum_info, PyObject* self) {
    auto move_next = slots ? reinterpret_cast<MoveNextEntry>(slots[0]) : nullptr;
    if (!move_next) {
        PyErr_SetString(PyExc_SystemError, "the enumerator entry 'MoveNext' is not bound");
        return nullptr;
    }
    OutValue out;
    memset(&out, 0, sizeof out);
    // Unlike the list entries, this one gets the address of the whole area for every kind, so
    // with_out is not used.
    int32_t rc = move_next(handle_of(self), &out);
    // The end of the enumeration counts as such just without a pending error; a managed exception
    // is not turned into StopIteration.
    if (rc == 1 && !PyErr_Occurred()) {
        PyErr_SetNone(PyExc_StopIteration);
        return nullptr;
    }
    // A temporary record with the fields finish_out and its helpers read: name, element kind,
    // element type and enum description. Its entries and tables are empty and must not be called
    // through.
    ListOps o = {"MoveNext", kind, nullptr, element_type, {nullptr, nullptr, nullptr}, {}, 0, enum_info};
    if (rc == 0) {
        // These kinds arrive here in a 64-bit slot, and the low half holds the value: 4294967295,
        // with its low 32 bits all set, becomes -1. Using the named half keeps the result
        // independent of byte order.
        if (kind == ElementKind::Int32 || kind == ElementKind::Enum)
            out.i32 = static_cast<int32_t>(out.i64 & 0xffffffff);
        return finish_out(o, out);
    }
    // The area is read only for an element: nothing to give back here.
    ensure_error(o, rc);
    return nullptr;
}

}  // namespace tarvex
