// Wrapper objects, the slots every wrapper type shares, the readiness test,
// the type-dictionary markers, result wrapping with the type registry, and the
// per-class cast family used by generated classes.
#ifndef TARVEX_WRAPPER_H
#define TARVEX_WRAPPER_H

#include <Python.h>

#include <string>

#include "binding.h"
#include "interop_abi.h"

namespace tarvex {

// ---- the wrapper object -----------------------------------------------------------
struct WrapperObject {
    PyObject_HEAD
    ManagedHandle handle;  // owned; null until a constructor or a result wrapper stored one
};
struct StreamWrapperObject {
    WrapperObject base;
    int32_t closed;
};
inline ManagedHandle handle_of(PyObject* self) {
    return reinterpret_cast<WrapperObject*>(self)->handle;
}
// Stores a new handle, giving back the one it replaces (a second __init__).
void replace_handle(PyObject* self, ManagedHandle handle);
// An object of `type` with a null handle, made as the type's tp_new makes it: for a
// type whose class-family tp_new ran before, its status test then tp_alloc, without
// an argument tuple; else tp_new itself. NULL with the error when it cannot be made.
PyObject* new_empty_wrapper(PyTypeObject* type);

// ---- readiness ---------------------------------------------------------------------
// Raises the status's TypeError (chained to "one or more refereced type is not
// initialized" for a referenced failure) and returns true when not ready.
bool raise_if_not_ready(const BindingStatus& status);

// ---- shared slots --------------------------------------------------------------------
void wrapper_dealloc(PyObject* self);
void value_wrapper_dealloc(PyObject* self);
PyObject* wrapper_richcompare(PyObject* self, PyObject* other, int op);
Py_hash_t wrapper_hash(PyObject* self);
PyObject* wrapper_repr(PyObject* self);
int no_constructor_init(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* wrapper_enter(PyObject* self, PyObject* unused);
PyObject* wrapper_exit(PyObject* self, PyObject* args);
PyObject* wrapper_get_type(PyObject* self, PyObject* unused);
PyObject* shared_cast_from(PyObject* self, PyObject* obj);
// "%.150s%s takes %s %d argument%s (%zd given)": true (and raised) when out of range.
bool check_argument_count(Py_ssize_t given, const char* name, int min, int max);

// ---- markers ---------------------------------------------------------------------------
bool set_clr_host_marker(PyTypeObject* type);
bool set_castable_marker(PyTypeObject* type, PyObject* value);
bool set_additional_interfaces(PyTypeObject* type, PyTypeObject* const* types, size_t count);
bool set_implicit_interfaces(PyTypeObject* type, PyTypeObject* const* types, size_t count);
// The module builders' marking of a readied wrapper type: both interface sets
// (when there are interfaces), the host marker and the castable marker (None),
// each failure reported with its import-time code. 0, or -1.
int mark_wrapper_type(PyTypeObject* type, PyTypeObject* const* interfaces, size_t count);
bool get_clr_host_kind(PyObject* obj, ObjectArg* out);
bool has_clr_host_marker(PyObject* obj);
bool has_additional_interface(PyObject* obj, PyTypeObject* interface_type);
bool type_set_contains(PyTypeObject* type, PyObject* key, PyObject* item);
bool has_implicit_interface(PyTypeObject* type, PyTypeObject* declared);
// Wrappers are recognised by being instances of this module's own wrapper types
// (by their deallocation function), never by their type dictionary alone.
bool is_module_wrapper(PyObject* obj);
bool get_wrapper_kind(PyObject* obj, int32_t* kind);
bool extract_object_record(PyObject* obj, ObjectArg* out);   // None allowed
bool extract_wrapper_record(PyObject* obj, ObjectArg* out);
bool extract_wrapper_handle(PyObject* obj, ManagedHandle* out);
// A converter's reading of the "btp_IsAssignable" answer it got for a wrapped
// object: 1 accepted; -1 a yes beside a pending managed error, which the
// converter fails with; 0 a no, with any managed error the question raised
// cleared, so that the converter raises its own TypeError.
int judge_assignable(int32_t answer);

// "O&" converter of a managed enumeration value (a tarvex.pymirel.Enum) into an
// EnumArg record (values.h) through the reflection module's converter: the value's
// handle and a held reference to the object, which release_enum_arg drops.
int convert_reflection_enum(PyObject* obj, void* out /* EnumArg* */);

// ---- the type registry and result wrapping ------------------------------------------------
// 0, or -1 with MemoryError pending when the registry could not store the entry.
int register_type(const std::u16string& managed_name, PyTypeObject* type);
int register_type(const char* managed_name, PyTypeObject* type);  // ASCII names
PyTypeObject* find_registered_type(const std::u16string& managed_name);
// The name map's hash: 64-bit FNV-1a over the UTF-16 code units' little-endian bytes.
uint64_t hash_type_name(const std::u16string& managed_name);
PyTypeObject* lookup_type_by_key(ManagedHandle handle, void* type_key);
PyTypeObject* lookup_type_of_result(const TypedHandle& result);
PyObject* wrap_handle(ManagedHandle handle, PyTypeObject* type);
PyObject* wrap_result(const TypedHandle& result, PyTypeObject* declared);
PyObject* wrap_class_result(const ResultRecord& record, PyTypeObject* declared);
PyObject* wrap_interface_result(const ResultRecord& record, PyTypeObject* declared);
PyObject* wrap_stream_result(const ResultRecord& record, PyTypeObject* declared);
PyObject* wrap_by_dynamic_type(ManagedHandle handle, void* type_key);
int wrap_by_dynamic_type_status(ManagedHandle handle, void* type_key, PyObject** out);

// ---- descriptor and method-object types -----------------------------------------------------
extern PyTypeObject FieldDescrType;
extern PyTypeObject InstanceMethodDescrType;
extern PyTypeObject StaticMethodDescrType;
extern PyTypeObject MixMethodDescrType;
extern PyTypeObject MethodObjectType;
PyObject* new_method_object(PyTypeObject* owner, PyMethodDef* method, PyObject* self);
PyObject* new_instance_method_descr(PyTypeObject* owner, PyMethodDef* method);
PyObject* new_static_method_descr(PyTypeObject* owner, PyMethodDef* method);
PyObject* new_mix_method_descr(PyTypeObject* owner, PyMethodDef* static_method,
                               PyMethodDef* instance_method);
PyObject* new_field_descr(PyTypeObject* owner, PyGetSetDef* attribute);
// Puts a static member's descriptor into its type's dictionary under its name: 0, or -1 with
// CPython's error. The name is not interned: the first look-up of the attribute compares it by
// value and the type's attribute cache keeps the answer, while interning the names of
// thousands of constants (MapiPropertyTag's) was a measurable part of the import.
int set_static_member(PyObject* dict, const char* name, PyObject* descr);
// Readies the five descriptor and method-object types: 0, or -1 with CPython's error.
int ready_descriptor_types();

// ---- per-class information for generated code --------------------------------------------------
enum BtpEntry {
    kBtpTypeOf, kBtpCastTo, kBtpCastFrom, kBtpReInterpretObj, kBtpAsUniEnum, kBtpCastAs,
    kBtpIsAssignable, kBtpGetType, kBtpSqGetItem, kBtpSqGetItemNoCheck, kBtpSqSetItem, kBtpCount
};
enum CastKind : uint8_t { kCastClass, kCastInterface, kCastStatic };

struct ClassInfo {
    PyTypeObject* type;
    const char* name;                     // Python name, for messages
    void* const* (*api)();                // bound slots (binds on first call)
    const BindingStatus& (*status)();
    int16_t btp[kBtpCount];               // slot index of each btp entry, -1 when absent
    CastKind cast_kind;
};

struct EnumInfo {
    PyObject** cls;                       // the enumeration class, built at import
    const char* name;
    void* const* (*api)();
    const BindingStatus& (*status)();
    bool wide;                            // values cross as int64 (else int32)
    bool byte;                            // values cross as uint8 (byte-based managed enumerations)
};

// The cast-result builder of the sibling module (status, object or NULL).
PyObject* make_cast_result(int32_t status, PyObject* object);

}  // namespace tarvex

#endif
