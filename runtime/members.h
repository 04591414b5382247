// Support for generated members: overload dispatch, result finishing after a
// managed call, and the static type objects of wrapped classes.
#ifndef TARVEX_MEMBERS_H
#define TARVEX_MEMBERS_H

#include <Python.h>

#include "interop_abi.h"
#include "out_values.h"  // nullable results, out parameters, item assignment
#include "runtime_hooks.h"  // EnumLookupScope
#include "stream.h"  // convert_stream, StreamWrapper_Type
#include "values.h"
#include "wrapper.h"

namespace tarvex {

// A byte[] argument record released on every way out of the member.
struct ByteArrayGuard {
    ByteArrayArg arg;
    ByteArrayGuard() { init_byte_array_arg(&arg); }
    ~ByteArrayGuard() { release_byte_array_arg(&arg); }
    ByteArrayGuard(const ByteArrayGuard&) = delete;
    ByteArrayGuard& operator=(const ByteArrayGuard&) = delete;
};

// A reflection Enum argument record released on every way out of the member.
struct EnumArgGuard {
    EnumArg arg;
    EnumArgGuard() { init_enum_arg(&arg); }
    ~EnumArgGuard() { release_enum_arg(&arg); }
    EnumArgGuard(const EnumArgGuard&) = delete;
    EnumArgGuard& operator=(const EnumArgGuard&) = delete;
};

// One overload: parses with its own format; *parsed tells a parse failure
// (try the next overload) from a call that was made (its outcome is final).
typedef PyObject* (*OverloadFn)(PyObject* self, PyObject* args, PyObject* kwargs, bool* parsed);

// An overload and its arity: `pure` has bit i set when converter i, given an
// argument of an exact built-in type (str, int, bool, float, None, bytes),
// runs no Python code and makes no managed call.
// `names` (optional, null-terminated) are its keywords in parameter order.
// `refused` (optional, one per parameter) holds the kinds of value its converter
// refuses whatever the value (kBuiltin* and kOtherObject bits, values.h).
struct Overload {
    OverloadFn fn;
    int params;
    int required;
    unsigned long long pure;
    const char* const* names;
    const unsigned char* refused;
};

// Tries the overloads in order; none parsing gives TypeError with the list of
// their messages (a single overload lets its own error through). An overload
// whose parse must fail with no effect is not tried: more arguments than
// parameters, fewer than required, or (with its names known) a keyword it has no
// parameter of, one naming a parameter given by position, or a required parameter
// given neither way, each with every argument its converters would see of an exact
// built-in type they take purely; nor one whose converter is given a value it refuses
// by its type alone (an exact built-in value of a refused type, or any object but a
// str or int instance for the str, bool and int converters), every converter the
// parser runs before it taking its own argument purely. When nothing matches, those
// parses run in their place in the list, so each message is the parser's own.
PyObject* dispatch_overloads(PyObject* self, PyObject* args, PyObject* kwargs,
                             const Overload* overloads, int count);
// tp_init form: 0 or -1.
int dispatch_constructors(PyObject* self, PyObject* args, PyObject* kwargs,
                          const Overload* overloads, int count);

// Results after a managed call: a pending error wins (and the result is given
// back); a missing object result is an explicit error, never a silent NULL.
PyObject* finish_none();
PyObject* finish_object(PyObjectRef result);
PyObject* finish_bool(uint8_t value);
PyObject* finish_int32(int32_t value);
PyObject* finish_int64(int64_t value);
PyObject* finish_uint32(uint32_t value);
PyObject* finish_uint16(uint16_t value);
PyObject* finish_double(double value);
PyObject* finish_datetime(const DateTimeRecord& record);
PyObject* finish_datetime_offset(const DateTimeRecord& record);  // an aware datetime
PyObject* finish_timespan(int64_t ticks);
PyObject* finish_guid(const GuidValue& value);
PyObject* finish_decimal(const DecimalValue& value);
PyObject* finish_handle(ManagedHandle handle, PyTypeObject* type);
PyObject* finish_typed(const TypedHandle& result, PyTypeObject* declared);
PyObject* finish_class_record(const ResultRecord& record, PyTypeObject* declared);
PyObject* finish_interface_record(const ResultRecord& record, PyTypeObject* declared);
PyObject* finish_stream_record(const ResultRecord& record, PyTypeObject* declared);
PyObject* finish_enum(int64_t value, const EnumInfo* info);  // int32 and int64 results
// A result whose wrapper type is not built in this module: the handle is given
// back and TypeError "unknown wrapper type" raised.
PyObject* finish_unavailable(const ResultRecord& record);
PyObject* finish_unavailable_handle(ManagedHandle handle);
// Setters: 0, or -1 with the pending error.
int finish_setter();
// Property deletion is refused before any managed call.
int refuse_delete(const char* name);

// The static type object of a wrapped class.
struct TypeSpec {
    const char* name;
    PyTypeObject* base;
    PyMethodDef* methods;
    PyGetSetDef* getset;
    initproc init;
    newfunc tp_new;
    getiterfunc iter;
    Py_ssize_t basicsize;
    PySequenceMethods* sequence;
    PyMappingMethods* mapping = nullptr;
    iternextfunc iternext = nullptr;
    // Namespace classes show the managed object's text; the `_glimmex` runtime and
    // generic types keep CPython's default repr (no managed call).
    bool managed_repr = true;
};
PyTypeObject make_wrapper_type(const TypeSpec& shape);

// Builds an enumeration class: the class `base` ("IntEnum" or "IntFlag";
// IntEnum for both before 3.6) of module enum makes when called with the name
// and (member, value) pairs (made in C on 3.11 to 3.13,
// runtime/enum_classes.cpp); places it in `module` (the
// module that holds it, so its members pickle), marks it castable, installs
// the eight reflection members and keeps a strong reference in *info->cls.
struct EnumMember {
    const char* name;
    long long value;
};
PyObject* build_enum_class(const EnumInfo* info, const char* module, const char* base,
                           const EnumMember* members, size_t count, PyMethodDef* statics,
                           PyMethodDef* instance_methods);

// Item access through "btp_SqGetItem"(handle, index, out handle) -> code, the
// index crossing as `width` says (ItemIndex, out_values.h):
// the index is passed unchanged (no length, negative indexes not adjusted);
// code 0 wraps the item as `item_type`, 2 is IndexError, others a raised error.
PyObject* class_sq_get_item(const ClassInfo* info, PyTypeObject* item_type, PyObject* self,
                            Py_ssize_t index, ItemIndex width);
// The own `_cast_from` of classes that have "btp_CastFrom"(handle, type handle,
// out handle): from a reflection Type to a reflection Object.
PyObject* class_cast_from(const ClassInfo* info, PyObject* self, PyObject* obj);

template <const ClassInfo* C, PyTypeObject* Item, ItemIndex W = ItemIndex::Int32>
PyObject* sq_get_item(PyObject* self, Py_ssize_t index) {
    return class_sq_get_item(C, Item, self, index, W);
}
template <const ClassInfo* C>
PyObject* cast_from(PyObject* self, PyObject* obj) {
    return class_cast_from(C, self, obj);
}

// Status query of a runtime table that this build does not bind yet: sound.
bool runtime_table_ready(std::string* text);

}  // namespace tarvex

#endif
