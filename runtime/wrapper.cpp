// Wrapper objects: the shared type slots, the readiness test, the type-dictionary
// markers and their readers, the record extractors, the argument-count test, and
// the cast and reflection family behind the templates of class_templates.h.
#include "wrapper.h"

#include <stdint.h>

#include "class_templates.h"
#include "refusals.h"
#include "runtime.h"
#include "startup.h"

namespace tarvex {

// ---- small helpers ------------------------------------------------------------------

namespace {

// A plain pointer cast with no type test, so callers must already know that the object has the
// WrapperObject layout.
WrapperObject* as_wrapper(PyObject* obj) { return reinterpret_cast<WrapperObject*>(obj); }

// Runs a hand-back of a handle with any pending error set aside, so that a
// deallocation never loses or replaces the caller's error; an error raised by
// the hand-back itself is reported as unraisable. With no error pending there
// is nothing to set aside.
void give_back(ManagedHandle handle, bool value_type, PyObject* context) {
    // A wrapper that never received a handle ends here, with the error indicator untouched.
    if (!handle) return;
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    bool held = PyErr_Occurred() != nullptr;
    // PyErr_Fetch also clears the indicator, so the managed call starts clean and the test after
    // it sees only an error the hand-back raised itself.
    if (held) PyErr_Fetch(&type, &value, &tb);
    if (value_type)
        free_value_instance(handle);
    else
        free_instance(handle);
    // This has to come before the restore. Once the caller's error is back, it could not be told
    // apart from one raised by the hand-back.
    if (PyErr_Occurred()) PyErr_WriteUnraisable(context);
    if (held) PyErr_Restore(type, value, tb);
}

// The class whose tp_new made objects of a type, kept when that tp_new runs, so
// that wrapping a handle later does the same status test and allocation without
// the call and its argument tuple. One type per slot; a type that lost its slot
// to another goes through tp_new again, which puts it back. The wrapper types are
// static objects, so no later type can take the address of one kept here. Read and
// written with the GIL held.
struct KnownType {
    // Null in a slot never filled, so such a slot matches no real type. The full pointer is
    // compared on lookup because different types can share a slot.
    PyTypeObject* type;
    // Kept for its status(), which new_empty_wrapper tests again on every use instead of trusting
    // the earlier pass.
    const ClassInfo* info;
};
// 8 bits give 256 slots, indexed 0 to 255.
const int kKnownTypeBits = 8;
KnownType known_types[1 << kKnownTypeBits];

KnownType& known_type_slot(PyTypeObject* type) {
    // Type objects are aligned, so the low bits of their addresses hardly differ. The
    // multiplication spreads the differences into the high bits, and the shift by 64 - 8 = 56
    // keeps the top 8 of them as the index.
    uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(type)) * 0x9E3779B97F4A7C15ull;
    return known_types[key >> (64 - kKnownTypeBits)];
}

// The object tp_new makes once the status test passed: a generic new object with a
// null handle.
PyObject* alloc_wrapper(PyTypeObject* type) {
    PyObject* self = type->tp_alloc(type, 0);
    // The null handle makes the object valid for deallocation at once: give_back returns early if
    // it dies before a handle is stored.
    if (self) as_wrapper(self)->handle = nullptr;
    return self;
}

// The ObjectHost table, or null with TypeError carrying its binding failure.
ObjectHostApi* object_host(const void* entry) {
    // `entry` is the function the caller is about to call, passed only to be tested for null. A
    // non-null result therefore vouches for that one entry and not for the rest of the table.
    ObjectHostApi& api = object_host_api();
    if (entry) return &api;
    PyErr_SetString(PyExc_TypeError,
                    api.state.text.empty() ? "the object host is not bound" : api.state.text.c_str());
    return nullptr;
}

// The slot of a btp entry of a class, or null with SystemError.
void* btp_slot(const ClassInfo* info, BtpEntry which) {
    // A negative index means the class has no such entry. It leads to the same SystemError as an
    // unbound table or an empty slot, and api() is then not called.
    int16_t index = info->btp[which];
    void* const* slots = index >= 0 ? info->api() : nullptr;
    void* entry = slots ? slots[index] : nullptr;
    if (!entry) PyErr_Format(PyExc_SystemError, "%s: cast entry %d is not bound", info->name, which);
    return entry;
}

// Enumerations need no index map: the enumerator itself is the position in the table, unlike
// btp_slot, which goes through info->btp.
void* enum_slot(const EnumInfo* info, EnumBtpEntry which) {
    void* const* slots = info->api();
    void* entry = slots ? slots[which] : nullptr;
    if (!entry) PyErr_Format(PyExc_SystemError, "%s: cast entry %d is not bound", info->name, which);
    return entry;
}

// An entry that reports failure (result 0) fails the member: with its pending
// error, or with SystemError when it left none.
bool entry_failed(int32_t rc, const char* entry) {
    // A nonzero result counts as success here even if an error is pending, so callers must test
    // PyErr_Occurred themselves or pass the result to a function that does.
    if (rc != 0) return false;
    if (!PyErr_Occurred())
        PyErr_Format(PyExc_SystemError, "%s reported a failure without an error", entry);
    return true;
}

// A reflection Type from a type handle the caller owns (given back on failure).
PyObject* reflection_type(ManagedHandle type) {
    // Catches an entry that returned nonzero but left an error. The handle it produced is given
    // back because no wrapper will own it.
    if (PyErr_Occurred()) {
        free_instance(type);
        return nullptr;
    }
    // The hook is empty until the reflection module has supplied it, so the handle has to be
    // released here before the import error is raised.
    if (!reflection.make_type) {
        free_instance(type);
        raise_pymirel_not_imported();
        return nullptr;
    }
    // From here the handle belongs to make_type; it is not freed here even if the call returns
    // null.
    return reflection.make_type(type);
}

// The same three steps as reflection_type, for a managed enumeration value: pending error, missing
// hook, then hand-over of the handle.
PyObject* reflection_enum(ManagedHandle handle) {
    if (PyErr_Occurred()) {
        free_instance(handle);
        return nullptr;
    }
    if (!reflection.make_enum) {
        free_instance(handle);
        raise_pymirel_not_imported();
        return nullptr;
    }
    return reflection.make_enum(handle);
}

bool reflection_object_handle(PyObject* obj, ManagedHandle* out) {
    // A missing hook looks the same as an object of the wrong type, so callers raise
    // raise_expects_object in both cases.
    return reflection.get_object_handle && reflection.get_object_handle(obj, out);
}

void raise_cannot_convert(PyObject* obj, PyTypeObject* target) {
    PyErr_Format(PyExc_TypeError, "cannot convert from  '%.100s' to '%.100s'", Py_TYPE(obj)->tp_name,
                 target->tp_name);
}

void raise_expects_object(PyObject* obj) {
    PyErr_Format(PyExc_TypeError, "_reinterpret_obj() expects a .Net Object argument, got a %.100s object",
                 Py_TYPE(obj)->tp_name);
}

void raise_cannot_build(const char* name, PyObject* obj) {
    // In deferred mode a bare TypeError without text is set, which skips building the message for
    // a refusal.
    if (refusal_deferred()) {
        PyErr_SetNone(PyExc_TypeError);
        return;
    }
    raise_cannot_build_value(name, obj);
}

// The result of a cast that produced a handle: the status unchanged with the
// wrapper of `type` (None for a null handle); a pending error fails and gives
// the handle back.
PyObject* finish_handle_cast(PyTypeObject* type, int32_t status, ManagedHandle out) {
    // A pending error outranks whatever status the entry returned.
    if (PyErr_Occurred()) {
        free_instance(out);
        return nullptr;
    }
    // Status 0 means "not castable", which is an ordinary answer and not an error. The handle slot
    // is still released in case the entry filled it.
    if (status == 0) {
        free_instance(out);
        return make_cast_result(0, nullptr);
    }
    PyObject* wrapped = wrap_handle(out, type);
    if (!wrapped) return nullptr;
    PyObject* result = make_cast_result(status, wrapped);
    // Drops the local reference whether or not the result was built, so the result has to hold a
    // reference of its own.
    Py_DECREF(wrapped);
    return result;
}

PyObject* finish_enum_cast(const EnumInfo* info, int32_t status, int64_t value) {
    // Unlike finish_handle_cast there is nothing to release, because an enumeration value crosses
    // as a plain number.
    if (PyErr_Occurred()) return nullptr;
    if (status == 0) return make_cast_result(0, nullptr);
    // Only a successful cast reaches this point; with status 0 the value is meaningless and must
    // not be looked up in the class.
    PyObject* member = enum_wrap(info, value);
    if (!member) return nullptr;
    PyObject* result = make_cast_result(status, member);
    Py_DECREF(member);
    return result;
}

// The int32 value of an enumeration member (C long is 64 bits here).
bool int32_of(PyObject* obj, int32_t* out) {
    // -1 is both a valid value and the error signal, so only a pending error tells them apart.
    long value = PyLong_AsLong(obj);
    if (value == -1 && PyErr_Occurred()) return false;
    // The long is wider than the target, so the range is checked before narrowing: 2147483647
    // passes, while 2147483648 raises OverflowError instead of wrapping to a negative number.
    if (value < INT32_MIN || value > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C long");
        return false;
    }
    *out = static_cast<int32_t>(value);
    return true;
}

PyObject* type_dict_item(PyTypeObject* type, PyObject* key) {
    // Reads the type's own dictionary and not those of its bases, so a marker on a base type is
    // not seen on a derived one. A type that is not ready has no dictionary and yields null.
    if (!type->tp_dict || !key) return nullptr;
    return PyDict_GetItem(type->tp_dict, key);  // borrowed; str keys never raise
}

bool set_type_dict_item(PyTypeObject* type, PyObject* key, PyObject* value) {
    if (!type->tp_dict || !key) {
        // A null key can come with an error already pending from its creation; that error is kept
        // as the more precise one.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "type is not ready");
        return false;
    }
    if (PyDict_SetItem(type->tp_dict, key, value) < 0) return false;
    // Writing to tp_dict directly bypasses the type's attribute setter, so the interpreter's
    // attribute caches have to be invalidated by hand or they could keep serving the old lookup.
    PyType_Modified(type);
    return true;
}

// The set is stored only once it is complete, so a failure midway leaves the type's dictionary as
// it was.
bool set_type_set(PyTypeObject* type, PyObject* key, PyTypeObject* const* types, size_t count) {
    PyObject* set = PySet_New(nullptr);
    if (!set) return false;
    for (size_t i = 0; i < count; ++i) {
        // A null entry raises no Python error by itself and gets the SystemError below; a failing
        // PySet_Add has already set its own.
        if (!types[i] || PySet_Add(set, reinterpret_cast<PyObject*>(types[i])) < 0) {
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "null type in an interface set");
            Py_DECREF(set);
            return false;
        }
    }
    bool ok = set_type_dict_item(type, key, set);
    // The dictionary holds its own reference after a successful store, so the local one is dropped
    // on both outcomes.
    Py_DECREF(set);
    return ok;
}

}  // namespace

// Follows the convention of an argument-parser converter: nonzero for success, 0 with an error set
// for failure.
int convert_reflection_enum(PyObject* obj, void* out) {
    if (!reflection.convert_enum) {
        raise_pymirel_not_imported();
        return 0;
    }
    return reflection.convert_enum(obj, out);
}

// ---- handle, readiness --------------------------------------------------------------

void replace_handle(PyObject* self, ManagedHandle handle) {
    WrapperObject* w = as_wrapper(self);
    ManagedHandle old = w->handle;
    // Storing the same handle again must do nothing, since handing it back would leave the wrapper
    // holding a released handle.
    if (old == handle) return;
    int32_t kind = 0;
    // Decides which release function fits the old handle. If the object is not recognised, kind
    // keeps its initial 0 and the handle is released as a reference instance.
    get_wrapper_kind(self, &kind);
    // Cleared before the hand-back so that code running during that call cannot reach a handle
    // that is being released.
    w->handle = nullptr;
    give_back(old, kind == 1, self);
    w->handle = handle;
}

bool raise_if_not_ready(const BindingStatus& status) {
    // The return value means "an error was raised": callers leave at once on true and continue on
    // false.
    if (!status.failed) return false;
    PyErr_SetString(PyExc_TypeError, status.text.c_str());
    // The second TypeError is raised while the first is still pending, so this has to follow the
    // PyErr_SetString above.
    if (status.referenced_failed)
        raise_chained(PyExc_TypeError, "one or more refereced type is not initialized");
    return true;
}

// ---- shared slots -------------------------------------------------------------------

// A hand-back error during deallocation is reported under the object's type: the
// object itself is at reference count 0, and the unraisable hook's own reference
// to it would run this deallocation a second time.
void wrapper_dealloc(PyObject* self) {
    // The address of this function also serves as identity: get_wrapper_kind takes a type with
    // this tp_dealloc for kind 0. Installing another deallocator would make its objects
    // unrecognisable as wrappers.
    WrapperObject* w = as_wrapper(self);
    ManagedHandle handle = w->handle;
    w->handle = nullptr;
    give_back(handle, false, reinterpret_cast<PyObject*>(Py_TYPE(self)));
    // Last step, because the object's memory is gone afterwards.
    Py_TYPE(self)->tp_free(self);
}

// Differs from wrapper_dealloc in releasing the handle as a value instance. As the tp_dealloc of a
// type it also marks that type as kind 1 for get_wrapper_kind.
void value_wrapper_dealloc(PyObject* self) {
    WrapperObject* w = as_wrapper(self);
    ManagedHandle handle = w->handle;
    w->handle = nullptr;
    give_back(handle, true, reinterpret_cast<PyObject*>(Py_TYPE(self)));
    Py_TYPE(self)->tp_free(self);
}

PyObject* wrapper_richcompare(PyObject* self, PyObject* other, int op) {
    // Ordering operators are left to the other operand, and Python raises TypeError if that one
    // declines too.
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    // An object equals itself without a managed call, so this answer does not depend on the object
    // host being bound.
    if (self == other) return PyBool_FromLong(op == Py_EQ);
    ObjectArg record = {0, nullptr};
    // None is accepted as the record {0, null}, so comparing with None is also decided by the
    // managed side. Objects that are not marked wrappers are declined and not reported as unequal.
    if (!extract_object_record(other, &record)) Py_RETURN_NOTIMPLEMENTED;
    ObjectHostApi* api = object_host(reinterpret_cast<void*>(object_host_api().is_equals_of_obj));
    if (!api) return nullptr;
    // Only the low byte is the answer: 1 is equal, 0 is not, anything else neither.
    uint8_t answer = api->is_equals_of_obj(handle_of(self), &record);
    if (PyErr_Occurred()) return nullptr;
    // With answer 1, == gives True and != gives False; with 0 it is the reverse. With an answer of
    // 2 both comparisons give False, because it matches neither expected value.
    return PyBool_FromLong(answer == (op == Py_EQ ? 1 : 0));
}

Py_hash_t wrapper_hash(PyObject* self) {
    ObjectHostApi* api = object_host(reinterpret_cast<void*>(object_host_api().get_hash_of_obj));
    if (!api) return -1;
    // A signed 32-bit result, sign-extended to the interpreter's hash width.
    Py_hash_t hash = static_cast<Py_hash_t>(api->get_hash_of_obj(handle_of(self)));
    if (PyErr_Occurred()) return -1;
    // -1 is reserved by the interpreter as the error result of a hash slot, so a real hash of -1
    // is reported as -2.
    return hash == -1 ? -2 : hash;
}

PyObject* wrapper_repr(PyObject* self) {
    PyObject *held_type = nullptr, *held_value = nullptr, *held_tb = nullptr;
    // A repr may be requested while an error is being handled. That error is set aside so that the
    // tests below see only what this function caused.
    bool held = PyErr_Occurred() != nullptr;
    if (held) PyErr_Fetch(&held_type, &held_value, &held_tb);

    PyObject* result = nullptr;
    ObjectHostApi* api = object_host(reinterpret_cast<void*>(object_host_api().to_string_of_obj));
    if (api) {
        PyObjectRef text = nullptr;
        int32_t rc = api->to_string_of_obj(handle_of(self), &text);
        if (PyErr_Occurred()) {
            // The managed error wins over a text that came back with it.
            Py_XDECREF(static_cast<PyObject*>(text));
        } else if (rc == 1 && text) {
            // The text comes back as an owned reference and passes straight to the caller, with no
            // further reference taken.
            result = static_cast<PyObject*>(text);
        } else if (!PyErr_Occurred()) {
            // Used when the managed side reports no error but also gives no usable text: the type
            // name and address stand in.
            result = PyUnicode_FromFormat("<%s object at %p>", Py_TYPE(self)->tp_name, self);
        }
    }
    if (held) {
        // The caller's error is about to be put back, so an error from this function can only be
        // reported as unraisable. It must be written out before the restore replaces it.
        if (PyErr_Occurred()) PyErr_WriteUnraisable(names.FormatCallbackException);
        PyErr_Restore(held_type, held_value, held_tb);
    }
    return result;
}

// An initialiser for types that cannot be constructed from Python. Objects made through
// new_empty_wrapper avoid it, since that path never calls tp_init.
int no_constructor_init(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "type has no available constructor");
    return -1;
}

PyObject* wrapper_enter(PyObject* self, PyObject*) {
    // The `with` statement receives the same object, so it needs a new reference.
    Py_INCREF(self);
    return self;
}

PyObject* wrapper_exit(PyObject* self, PyObject*) {
    ObjectHostApi* api = object_host(reinterpret_cast<void*>(object_host_api().dispose));
    if (!api) return nullptr;
    // Disposing does not release the handle: the wrapper keeps it until deallocation and can still
    // be used for calls afterwards.
    api->dispose(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    // None is false, so an exception raised inside the `with` block continues to propagate.
    Py_RETURN_NONE;
}

PyObject* wrapper_get_type(PyObject* self, PyObject*) {
    ObjectHostApi* api = object_host(reinterpret_cast<void*>(object_host_api().get_obj_type));
    if (!api) return nullptr;
    ManagedHandle type = nullptr;
    if (entry_failed(api->get_obj_type(handle_of(self), &type), "GetObjType")) {
        // The out slot may have been filled even though the entry reported failure, so it is
        // released before leaving.
        free_instance(type);
        return nullptr;
    }
    return reflection_type(type);
}

// The answer for types that offer no cast of this kind: status 0 for every argument, without
// looking at it.
PyObject* shared_cast_from(PyObject*, PyObject*) { return make_cast_result(0, nullptr); }

// Returns true when the count is wrong and the error is set, so callers stop on true. Both bounds
// are inclusive.
bool check_argument_count(Py_ssize_t given, const char* name, int min, int max) {
    if (given >= min && given <= max) return false;
    const char* quantity;
    int bound;
    // Tested first so that a fixed count reads "exactly" for too few as well as too many. With min
    // = max = 1 and none given, the text is "f() takes exactly 1 argument (0 given)"; with min 2,
    // max 3 and one given it is "at least 2 arguments (1 given)".
    if (min == max) {
        quantity = "exactly";
        bound = min;
    } else if (given < min) {
        quantity = "at least";
        bound = min;
    } else {
        quantity = "at most";
        bound = max;
    }
    PyErr_Format(PyExc_TypeError, "%.150s%s takes %s %d argument%s (%zd given)",
                 name ? name : "function", name ? "()" : "", quantity, bound, bound == 1 ? "" : "s",
                 given);
    return true;
}

PyObject* make_cast_result(int32_t status, PyObject* object) {
    // The hook is null until the module that provides the result type is imported, and every cast
    // answer, even a plain "no", needs it.
    if (!cast_result) {
        PyErr_SetString(PyExc_SystemError, "tarvex.pyrask is not imported");
        return nullptr;
    }
    return cast_result(status, object);
}

// ---- markers ------------------------------------------------------------------------

int mark_wrapper_type(PyTypeObject* type, PyTypeObject* const* interfaces, size_t count) {
    // Without interfaces no sets are stored at all; type_set_contains treats a missing set as "not
    // contained".
    if (count) {
        // If startup_fault returns true, the step itself is skipped and the same failure path is
        // taken. Each step below follows this pattern with its own error code, so the code tells
        // which one failed.
        if (startup_fault("additional", type->tp_name) ||
            !set_additional_interfaces(type, interfaces, count)) {
            raise_type_init_error(kCodeAdditionalInterfaces, type->tp_name);
            return -1;
        }
        if (startup_fault("implicit", type->tp_name) ||
            !set_implicit_interfaces(type, interfaces, count)) {
            raise_type_init_error(kCodeImplicitInterfaces, type->tp_name);
            return -1;
        }
    }
    // Without this marker extract_wrapper_record refuses the type's objects, so casts and
    // comparisons would treat them as foreign.
    if (startup_fault("host_marker", type->tp_name) || !set_clr_host_marker(type)) {
        raise_type_init_error(kCodeClrHostMarker, type->tp_name);
        return -1;
    }
    if (startup_fault("castable_marker", type->tp_name) || !set_castable_marker(type, Py_None)) {
        raise_type_init_error(kCodeCastableMarker, type->tp_name);
        return -1;
    }
    return 0;
}

bool set_clr_host_marker(PyTypeObject* type) {
    // None stands for kind 0; get_clr_host_kind reads Ellipsis under the same key as kind 1.
    return set_type_dict_item(type, names.clr_host, Py_None);
}

bool set_castable_marker(PyTypeObject* type, PyObject* value) {
    return set_type_dict_item(type, names.clr_castable_obj, value);
}

bool set_additional_interfaces(PyTypeObject* type, PyTypeObject* const* types, size_t count) {
    return set_type_set(type, names.additional_interfaces, types, count);
}

bool set_implicit_interfaces(PyTypeObject* type, PyTypeObject* const* types, size_t count) {
    return set_type_set(type, names.implicit_interfaces, types, count);
}

bool is_module_wrapper(PyObject* obj) {
    int32_t kind;
    return get_wrapper_kind(obj, &kind);
}

bool get_wrapper_kind(PyObject* obj, int32_t* kind) {
    if (!obj) return false;
    // Wrappers are recognised by the exact tp_dealloc pointer, which needs no dictionary lookup
    // and cannot fail. A class derived in Python gets the interpreter's own deallocator and is
    // therefore not recognised. On false, *kind is left unwritten.
    destructor dealloc = Py_TYPE(obj)->tp_dealloc;
    if (dealloc == wrapper_dealloc) {
        *kind = 0;
        return true;
    }
    if (dealloc == value_wrapper_dealloc) {
        *kind = 1;
        return true;
    }
    return false;
}

bool get_clr_host_kind(PyObject* obj, ObjectArg* out) {
    // The deallocator test comes first because it proves the object's layout; the marker alone
    // would not make reading its handle valid.
    if (!is_module_wrapper(obj)) return false;
    PyObject* marker = type_dict_item(Py_TYPE(obj), names.clr_host);
    if (marker == Py_None) {
        out->kind = 0;
        return true;
    }
    // The kind reported here comes from the marker, whereas get_wrapper_kind derives it from the
    // deallocator.
    if (marker == Py_Ellipsis) {
        out->kind = 1;
        return true;
    }
    return false;
}

bool has_clr_host_marker(PyObject* obj) {
    // Narrower than get_clr_host_kind: a type marked with Ellipsis is refused, because callers of
    // this test pass on a bare handle with no room for a kind.
    return is_module_wrapper(obj) && type_dict_item(Py_TYPE(obj), names.clr_host) == Py_None;
}

bool type_set_contains(PyTypeObject* type, PyObject* key, PyObject* item) {
    PyObject* set = type_dict_item(type, key);
    if (!set || !PySet_Check(set)) return false;
    int found = PySet_Contains(set, item);
    // A failed lookup counts as "not contained". The error is cleared because callers treat the
    // result as a plain yes or no.
    if (found < 0) {
        PyErr_Clear();
        return false;
    }
    return found == 1;
}

bool has_additional_interface(PyObject* obj, PyTypeObject* interface_type) {
    return is_module_wrapper(obj) &&
           type_set_contains(Py_TYPE(obj), names.additional_interfaces,
                             reinterpret_cast<PyObject*>(interface_type));
}

bool has_implicit_interface(PyTypeObject* type, PyTypeObject* declared) {
    // Takes a type and not an object, so the deallocator test of has_additional_interface does not
    // apply here.
    return type_set_contains(type, names.implicit_interfaces, reinterpret_cast<PyObject*>(declared));
}

bool extract_object_record(PyObject* obj, ObjectArg* out) {
    if (obj == Py_None) {
        out->kind = 0;
        out->handle = nullptr;
        return true;
    }
    return extract_wrapper_record(obj, out);
}

bool extract_wrapper_record(PyObject* obj, ObjectArg* out) {
    // Filling a local record first keeps *out unchanged when the object is refused.
    ObjectArg record = {0, nullptr};
    if (!get_clr_host_kind(obj, &record)) return false;
    out->kind = record.kind;
    // The handle stays owned by the wrapper, so it may be used only while the object is alive and
    // must not be released by the receiver.
    out->handle = handle_of(obj);
    return true;
}

bool extract_wrapper_handle(PyObject* obj, ManagedHandle* out) {
    if (!has_clr_host_marker(obj)) return false;
    *out = handle_of(obj);
    return true;
}

int judge_assignable(int32_t answer) {
    // A "no" that comes with an error is still a "no": the error is cleared so that the caller can
    // raise its own refusal. Only a "yes" with a pending error becomes -1, a real failure.
    if (!answer) {
        PyErr_Clear();
        return 0;
    }
    return PyErr_Occurred() ? -1 : 1;
}

// ---- the class cast family ------------------------------------------------------------

PyObject* class_new_impl(const ClassInfo* info, PyTypeObject* type, PyObject*, PyObject*) {
    // Tested before the slot is written, so only types that passed at least once are kept for the
    // short path.
    if (raise_if_not_ready(info->status())) return nullptr;
    KnownType& known = known_type_slot(type);
    known.type = type;
    known.info = info;
    return alloc_wrapper(type);  // PyType_GenericNew's own work
}

PyObject* new_empty_wrapper(PyTypeObject* type) {
    const KnownType& known = known_type_slot(type);
    // A hit saves the tp_new call but not the status test, so both paths refuse a class that is
    // not ready.
    if (known.type == type) {
        if (raise_if_not_ready(known.info->status())) return nullptr;
        return alloc_wrapper(type);
    }
    // Not yet made by its tp_new (or its slot was taken): that slot, with no arguments.
    static PyObject* no_args = PyTuple_New(0);
    // The first call creates the empty tuple, and later calls reuse it.
    if (!no_args || !type->tp_new) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_TypeError, "cannot create '%.100s' instances", type->tp_name);
        return nullptr;
    }
    return type->tp_new(type, no_args, nullptr);
}

// "btp_TypeOf" of a class or an enumeration: the managed type as a reflection Type.
static PyObject* type_of_through(void* slot) {
    auto entry = reinterpret_cast<BtpTypeOfEntry>(slot);
    // The slot readers have already set SystemError for a null slot, so none is raised here.
    if (!entry) return nullptr;
    ManagedHandle type = nullptr;
    if (entry_failed(entry(&type), "btp_TypeOf")) {
        free_instance(type);
        return nullptr;
    }
    return reflection_type(type);
}

PyObject* class_type_of(const ClassInfo* info) {
    if (raise_if_not_ready(info->status())) return nullptr;
    return type_of_through(btp_slot(info, kBtpTypeOf));
}

PyObject* class_cast_to(const ClassInfo* info, PyObject* obj) {
    // Static classes have no instances to cast to. They are answered before the readiness test, so
    // the result is "not castable" even if the binding failed.
    if (info->cast_kind == kCastStatic) return make_cast_result(0, nullptr);
    if (raise_if_not_ready(info->status())) return nullptr;
    ObjectArg record = {0, nullptr};
    // An unsuitable argument is reported as status 0 and not as TypeError, since these casts ask a
    // question.
    if (!extract_object_record(obj, &record)) return make_cast_result(0, nullptr);
    auto entry = reinterpret_cast<BtpCastRecordEntry>(btp_slot(info, kBtpCastTo));
    if (!entry) return nullptr;
    ManagedHandle out = nullptr;
    // The status does not go through entry_failed, because 0 is a valid answer here and not a
    // failure.
    int32_t status = entry(&record, &out);
    return finish_handle_cast(info->type, status, out);
}

// `_cast_as` of every form; `none_allowed` (a record form only) lets None cross
// as {0, null}, as `_cast_to` does.
static PyObject* cast_as_through(const ClassInfo* info, PyObject* obj, bool none_allowed) {
    if (info->cast_kind == kCastStatic) return make_cast_result(0, nullptr);
    if (raise_if_not_ready(info->status())) return nullptr;
    ManagedHandle out = nullptr;
    int32_t status;
    // Interface casts send a record so that the managed side learns the kind along with the
    // handle. Other casts send only the handle and therefore accept only objects marked with None;
    // `none_allowed` has no effect on them.
    if (info->cast_kind == kCastInterface) {
        ObjectArg record = {0, nullptr};
        bool taken = none_allowed ? extract_object_record(obj, &record) : extract_wrapper_record(obj, &record);
        if (!taken) return make_cast_result(0, nullptr);
        auto entry = reinterpret_cast<BtpCastRecordEntry>(btp_slot(info, kBtpCastAs));
        if (!entry) return nullptr;
        status = entry(&record, &out);
    } else {
        ManagedHandle source = nullptr;
        if (!extract_wrapper_handle(obj, &source)) return make_cast_result(0, nullptr);
        auto entry = reinterpret_cast<BtpCastHandleEntry>(btp_slot(info, kBtpCastAs));
        if (!entry) return nullptr;
        status = entry(source, &out);
    }
    return finish_handle_cast(info->type, status, out);
}

// None yields status 0 here, while class_cast_as_object lets it reach the managed side for
// interface casts.
PyObject* class_cast_as(const ClassInfo* info, PyObject* obj) { return cast_as_through(info, obj, false); }

PyObject* class_cast_as_object(const ClassInfo* info, PyObject* obj) { return cast_as_through(info, obj, true); }

PyObject* class_is_assignable(const ClassInfo* info, PyObject* obj) {
    // Answered before the readiness test, as in the casts: nothing is assignable to a static
    // class.
    if (info->cast_kind == kCastStatic) Py_RETURN_FALSE;
    if (raise_if_not_ready(info->status())) return nullptr;
    int32_t assignable;
    if (info->cast_kind == kCastInterface) {
        ObjectArg record = {0, nullptr};
        if (!extract_wrapper_record(obj, &record)) Py_RETURN_FALSE;
        auto entry = reinterpret_cast<BtpIsAssignableRecordEntry>(btp_slot(info, kBtpIsAssignable));
        if (!entry) return nullptr;
        assignable = entry(&record);
    } else {
        ManagedHandle source = nullptr;
        if (!extract_wrapper_handle(obj, &source)) Py_RETURN_FALSE;
        auto entry = reinterpret_cast<BtpIsAssignableHandleEntry>(btp_slot(info, kBtpIsAssignable));
        if (!entry) return nullptr;
        assignable = entry(source);
    }
    // A pending error fails the call even when the entry answered "no", unlike judge_assignable,
    // which clears it in that case.
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(assignable != 0);
}

PyObject* class_reinterpret_obj(const ClassInfo* info, PyObject* obj) {
    // Only the class form can be reinterpreted; interfaces and static classes are refused with
    // TypeError before the argument is examined.
    if (info->cast_kind != kCastClass) {
        raise_cannot_convert(obj, info->type);
        return nullptr;
    }
    if (raise_if_not_ready(info->status())) return nullptr;
    ManagedHandle source = nullptr;
    // The argument must be an object of the reflection module, not one of the wrappers defined
    // here, which is why the handle comes through its hook.
    if (!reflection_object_handle(obj, &source)) {
        raise_expects_object(obj);
        return nullptr;
    }
    auto entry = reinterpret_cast<BtpReInterpretEntry>(btp_slot(info, kBtpReInterpretObj));
    if (!entry) return nullptr;
    ManagedHandle out = nullptr;
    // Both tests are needed: the first catches a result of 0, the second a nonzero result with an
    // error left behind.
    if (entry_failed(entry(source, &out), "btp_ReInterpretObj") || PyErr_Occurred()) {
        free_instance(out);
        return nullptr;
    }
    return wrap_handle(out, info->type);
}

// Tries the cheapest test first: None, then the Python type, then a managed assignability call.
// The handle it returns is borrowed from `obj`, and 0 means an error is set.
int class_convert(const ClassInfo* info, PyObject* obj, ManagedHandle* out) {
    if (obj == Py_None) {
        *out = nullptr;
        return 1;
    }
    // Instances of derived types pass without a managed call. The wrapper test is still needed
    // because the handle may be read only from an object with the wrapper layout.
    if (PyObject_TypeCheck(obj, info->type) && is_module_wrapper(obj)) {
        *out = handle_of(obj);
        return 1;
    }
    ManagedHandle source = nullptr;
    if (extract_wrapper_handle(obj, &source)) {
        if (raise_if_not_ready(info->status())) return 0;
        auto entry = reinterpret_cast<BtpIsAssignableHandleEntry>(btp_slot(info, kBtpIsAssignable));
        if (!entry) return 0;
        int verdict = judge_assignable(entry(source));
        if (verdict < 0) return 0;
        // A negative answer falls through to the common refusal, so an unassignable wrapper and a
        // foreign object give the same error.
        if (verdict) {
            *out = source;
            return 1;
        }
    }
    raise_cannot_build(info->name, obj);
    return 0;
}

int interface_convert(const ClassInfo* info, PyObject* obj, ObjectArg* out) {
    if (obj == Py_None) {
        out->kind = 0;
        out->handle = nullptr;
        return 1;
    }
    int32_t kind = 0;
    // Only the exact interface type qualifies here, and its objects cross as kind 0 whatever their
    // deallocator says.
    if (Py_TYPE(obj) == info->type && get_wrapper_kind(obj, &kind)) {
        out->kind = 0;
        out->handle = handle_of(obj);
        return 1;
    }
    // Types that list the interface in their set are accepted without a managed call. Here the
    // kind comes from the deallocator, so a value wrapper crosses as kind 1.
    if (get_wrapper_kind(obj, &kind) && has_additional_interface(obj, info->type)) {
        out->kind = kind;
        out->handle = handle_of(obj);
        return 1;
    }
    // Last resort for wrappers that do not declare the interface in Python: the managed side
    // decides, and the record's kind comes from the type marker.
    ObjectArg record = {0, nullptr};
    if (extract_wrapper_record(obj, &record)) {
        if (raise_if_not_ready(info->status())) return 0;
        auto entry = reinterpret_cast<BtpIsAssignableRecordEntry>(btp_slot(info, kBtpIsAssignable));
        if (!entry) return 0;
        int verdict = judge_assignable(entry(&record));
        if (verdict < 0) return 0;
        if (verdict) {
            *out = record;
            return 1;
        }
    }
    raise_cannot_build(info->name, obj);
    return 0;
}

// ---- the enumeration cast family --------------------------------------------------------

PyObject* enum_type_of_impl(const EnumInfo* info) {
    if (raise_if_not_ready(info->status())) return nullptr;
    return type_of_through(enum_slot(info, kEnumBtpTypeOf));
}

// Calls an enumeration entry that fills a value out slot (int32 or int64 by
// the enumeration's width); *value gets it widened.
template <typename A>
int32_t call_enum_out(const EnumInfo* info, void* slot, A arg, int64_t* value) {
    // The slot is cast to a function type whose out parameter has the entry's real width. Choosing
    // the wrong width would make the entry write past the variable or leave part of it unset.
    if (info->wide) return reinterpret_cast<int32_t (*)(A, int64_t*)>(slot)(arg, value);
    // Byte values widen without a sign, so 200 stays 200; the 32-bit path below keeps the sign, so
    // -1 stays -1.
    if (info->byte) {
        uint8_t small = 0;
        int32_t status = reinterpret_cast<int32_t (*)(A, uint8_t*)>(slot)(arg, &small);
        *value = small;
        return status;
    }
    int32_t narrow = 0;
    int32_t status = reinterpret_cast<int32_t (*)(A, int32_t*)>(slot)(arg, &narrow);
    *value = narrow;
    return status;
}

PyObject* enum_cast_to_impl(const EnumInfo* info, PyObject* obj) {
    if (raise_if_not_ready(info->status())) return nullptr;
    ObjectArg record = {0, nullptr};
    // None passes as {0, null} and is judged by the managed side. In enum_cast_as_impl it is
    // turned down at once with status 0.
    if (!extract_object_record(obj, &record)) return make_cast_result(0, nullptr);
    void* slot = enum_slot(info, kEnumBtpCastTo);
    if (!slot) return nullptr;
    int64_t value = 0;
    // The cast makes the template deduce a pointer to const, which then becomes the parameter type
    // of the function being called.
    int32_t status = call_enum_out(info, slot, static_cast<const ObjectArg*>(&record), &value);
    return finish_enum_cast(info, status, value);
}

PyObject* enum_cast_as_impl(const EnumInfo* info, PyObject* obj) {
    if (raise_if_not_ready(info->status())) return nullptr;
    ManagedHandle source = nullptr;
    // Expects a wrapper around a managed object, not a member of the Python enumeration.
    if (!extract_wrapper_handle(obj, &source)) return make_cast_result(0, nullptr);
    void* slot = enum_slot(info, kEnumBtpCastAs);
    if (!slot) return nullptr;
    int64_t value = 0;
    int32_t status = call_enum_out(info, slot, source, &value);
    return finish_enum_cast(info, status, value);
}

PyObject* enum_is_assignable_impl(const EnumInfo* info, PyObject* obj) {
    if (raise_if_not_ready(info->status())) return nullptr;
    ManagedHandle source = nullptr;
    // None and foreign objects answer False without a managed call.
    if (!extract_wrapper_handle(obj, &source)) Py_RETURN_FALSE;
    auto entry = reinterpret_cast<BtpIsAssignableHandleEntry>(enum_slot(info, kEnumBtpIsAssignable));
    if (!entry) return nullptr;
    int32_t assignable = entry(source);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(assignable != 0);
}

PyObject* enum_reinterpret_obj_impl(const EnumInfo* info, PyObject* obj) {
    if (raise_if_not_ready(info->status())) return nullptr;
    ManagedHandle source = nullptr;
    if (!reflection_object_handle(obj, &source)) {
        raise_expects_object(obj);
        return nullptr;
    }
    void* slot = enum_slot(info, kEnumBtpReInterpretObj);
    if (!slot) return nullptr;
    int64_t value = 0;
    int32_t status = call_enum_out(info, slot, source, &value);
    // Here status 0 is an error, unlike in the two casts above, where it means "not castable".
    if (entry_failed(status, "btp_ReInterpretObj") || PyErr_Occurred()) return nullptr;
    return enum_wrap(info, value);
}

// The low 8 bits of a member of a byte-based enumeration, read as an unsigned
// value without a range check.
static bool byte_of(PyObject* obj, uint8_t* out) {
    // Negative numbers fail in this call with OverflowError; larger ones are masked, so 300
    // (0x12C) becomes 44 (0x2C).
    unsigned long value = PyLong_AsUnsignedLong(obj);
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) return false;
    *out = static_cast<uint8_t>(value & 0xFF);
    return true;
}

// "btp_AsUniEnum" and "btp_GetType": the member's value (int32 or int64 by the
// enumeration's width) to a new managed handle.
static bool call_enum_value_entry(const EnumInfo* info, EnumBtpEntry slot_index, PyObject* self,
                                  ManagedHandle* out, const char* what) {
    void* slot = nullptr;
    int32_t status;
    // The member is read before the slot is looked up in each branch, so a conversion error is
    // reported in preference to an unbound entry. The value has to be passed in the width that the
    // entry declares.
    if (info->wide) {
        int64_t value = PyLong_AsLongLong(self);
        if (value == -1 && PyErr_Occurred()) return false;
        slot = enum_slot(info, slot_index);
        if (!slot) return false;
        status = reinterpret_cast<BtpEnum64ValueEntry>(slot)(value, out);
    } else if (info->byte) {
        uint8_t value;
        if (!byte_of(self, &value)) return false;
        slot = enum_slot(info, slot_index);
        if (!slot) return false;
        status = reinterpret_cast<int32_t (*)(uint8_t, ManagedHandle*)>(slot)(value, out);
    } else {
        int32_t value;
        if (!int32_of(self, &value)) return false;
        slot = enum_slot(info, slot_index);
        if (!slot) return false;
        status = reinterpret_cast<BtpEnumValueEntry>(slot)(value, out);
    }
    if (entry_failed(status, what)) {
        // Callers must set *out to null beforehand, because it is released here even if the entry
        // never wrote to it.
        free_instance(*out);
        return false;
    }
    return true;
}

PyObject* enum_as_uni_enum_impl(const EnumInfo* info, PyObject* self) {
    if (raise_if_not_ready(info->status())) return nullptr;
    ManagedHandle handle = nullptr;
    if (!call_enum_value_entry(info, kEnumBtpAsUniEnum, self, &handle, "btp_AsUniEnum")) return nullptr;
    // Takes over the handle, and also catches an error left pending by an entry that returned
    // nonzero.
    return reflection_enum(handle);
}

PyObject* enum_get_type_impl(const EnumInfo* info, PyObject* self) {
    if (raise_if_not_ready(info->status())) return nullptr;
    ManagedHandle type = nullptr;
    if (!call_enum_value_entry(info, kEnumBtpGetType, self, &type, "btp_GetType")) return nullptr;
    return reflection_type(type);
}

static PyObject* enum_class(const EnumInfo* info) {
    // The info holds the address of the class variable, so the class is read afresh on each use
    // and may be built after the info. The reference returned is borrowed.
    PyObject* cls = info->cls ? *info->cls : nullptr;
    if (!cls || !PyType_Check(cls)) {
        PyErr_Format(PyExc_SystemError, "the enumeration %s is not built", info->name);
        return nullptr;
    }
    return cls;
}

int enum_convert(const EnumInfo* info, PyObject* obj, int32_t* out) {
    PyObject* cls = enum_class(info);
    if (!cls) return 0;
    // Only members of this enumeration are accepted. A plain int is refused even if its value
    // matches a member.
    if (!PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(cls))) {
        raise_cannot_build(info->name, obj);
        return 0;
    }
    // The membership test does not limit the size of the number, so int32_of still checks the
    // range.
    return int32_of(obj, out) ? 1 : 0;
}

int enum_convert64(const EnumInfo* info, PyObject* obj, int64_t* out) {
    PyObject* cls = enum_class(info);
    if (!cls) return 0;
    if (!PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(cls))) {
        raise_cannot_build(info->name, obj);
        return 0;
    }
    long long value = PyLong_AsLongLong(obj);
    // -1 can be a real member value, so the error test is needed as well.
    if (value == -1 && PyErr_Occurred()) return 0;
    *out = value;
    return 1;
}

int enum_convert8(const EnumInfo* info, PyObject* obj, uint8_t* out) {
    PyObject* cls = enum_class(info);
    if (!cls) return 0;
    if (!PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(cls))) {
        raise_cannot_build(info->name, obj);
        return 0;
    }
    // Keeps only the low 8 bits, so no range error is raised for a large member value, unlike in
    // enum_convert.
    return byte_of(obj, out) ? 1 : 0;
}

PyObject* enum_wrap(const EnumInfo* info, int64_t value) {
    PyObject* cls = enum_class(info);
    if (!cls) return nullptr;
    PyObject* number = PyLong_FromLongLong(value);
    if (!number) return nullptr;
    // Calling the class with a number looks up the member with that value. If the class rejects
    // the number, its exception is passed on as a null result.
    PyObject* member = PyObject_CallFunctionObjArgs(cls, number, nullptr);
    Py_DECREF(number);
    return member;
}

}  // namespace tarvex
