// Templates that generated classes instantiate with their `const ClassInfo*` or
// `const EnumInfo*`: tp_new with the status test, the cast and reflection
// family, the "O&" converters and the enumeration result builder. Each
// instantiation is one call into a non-template function that takes the info
// pointer, so the logic is compiled once.
#ifndef TARVEX_CLASS_TEMPLATES_H
#define TARVEX_CLASS_TEMPLATES_H

#include <Python.h>

#include "wrapper.h"

namespace tarvex {

// ---- the logic behind the class templates (wrapper.cpp) -----------------------------
PyObject* class_new_impl(const ClassInfo* info, PyTypeObject* type, PyObject* args,
                         PyObject* kwargs);
PyObject* class_type_of(const ClassInfo* info);
PyObject* class_cast_to(const ClassInfo* info, PyObject* obj);
PyObject* class_cast_as(const ClassInfo* info, PyObject* obj);
// `_cast_as` of the record form that takes None like `_cast_to` (the runtime's
// `_IDisposableWrapper` and `_StreamWrapper`).
PyObject* class_cast_as_object(const ClassInfo* info, PyObject* obj);
PyObject* class_is_assignable(const ClassInfo* info, PyObject* obj);
PyObject* class_reinterpret_obj(const ClassInfo* info, PyObject* obj);
// "O&" bodies: 1, or 0 with an error.
int class_convert(const ClassInfo* info, PyObject* obj, ManagedHandle* out);
int interface_convert(const ClassInfo* info, PyObject* obj, ObjectArg* out);

// ---- enumerations ---------------------------------------------------------------------
// Slot order of an enumeration's seven-entry ApiTable.
enum EnumBtpEntry {
    kEnumBtpTypeOf, kEnumBtpCastTo, kEnumBtpReInterpretObj, kEnumBtpAsUniEnum, kEnumBtpCastAs,
    kEnumBtpIsAssignable, kEnumBtpGetType, kEnumBtpCount
};
PyObject* enum_type_of_impl(const EnumInfo* info);
PyObject* enum_cast_to_impl(const EnumInfo* info, PyObject* obj);
PyObject* enum_cast_as_impl(const EnumInfo* info, PyObject* obj);
PyObject* enum_is_assignable_impl(const EnumInfo* info, PyObject* obj);
PyObject* enum_reinterpret_obj_impl(const EnumInfo* info, PyObject* obj);
PyObject* enum_as_uni_enum_impl(const EnumInfo* info, PyObject* self);
PyObject* enum_get_type_impl(const EnumInfo* info, PyObject* self);
int enum_convert(const EnumInfo* info, PyObject* obj, int32_t* out);
// The same for an enumeration whose values cross as int64.
int enum_convert64(const EnumInfo* info, PyObject* obj, int64_t* out);
int enum_convert8(const EnumInfo* info, PyObject* obj, uint8_t* out);
PyObject* enum_wrap(const EnumInfo* info, int64_t value);

// ---- class templates ------------------------------------------------------------------
// tp_new: the status test, then a generic new object with a null handle.
template <const ClassInfo* C>
PyObject* class_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return class_new_impl(C, type, args, kwargs);
}
// `_type_of`: METH_NOARGS | METH_STATIC.
template <const ClassInfo* C>
PyObject* type_of(PyObject*, PyObject*) {
    return class_type_of(C);
}
// `_cast_to`, `_cast_as`, `_is_assignable`, `_reinterpret_obj`: METH_O | METH_STATIC.
template <const ClassInfo* C>
PyObject* cast_to(PyObject*, PyObject* obj) {
    return class_cast_to(C, obj);
}
template <const ClassInfo* C>
PyObject* cast_as(PyObject*, PyObject* obj) {
    return class_cast_as(C, obj);
}
template <const ClassInfo* C>
PyObject* cast_as_object(PyObject*, PyObject* obj) {
    return class_cast_as_object(C, obj);
}
template <const ClassInfo* C>
PyObject* is_assignable(PyObject*, PyObject* obj) {
    return class_is_assignable(C, obj);
}
template <const ClassInfo* C>
PyObject* reinterpret_obj(PyObject*, PyObject* obj) {
    return class_reinterpret_obj(C, obj);
}
// "O&" converter of a class: `out` is a ManagedHandle*.
template <const ClassInfo* C>
int convert_class(PyObject* obj, void* out) {
    return class_convert(C, obj, static_cast<ManagedHandle*>(out));
}
// "O&" converter of an interface: `out` is an ObjectArg*.
template <const ClassInfo* C>
int convert_interface(PyObject* obj, void* out) {
    return interface_convert(C, obj, static_cast<ObjectArg*>(out));
}

// ---- enumeration templates ---------------------------------------------------------------
// Static members (`_type_of` METH_NOARGS, the others METH_O; all METH_STATIC).
template <const EnumInfo* E>
PyObject* enum_type_of(PyObject*, PyObject*) {
    return enum_type_of_impl(E);
}
template <const EnumInfo* E>
PyObject* enum_cast_to(PyObject*, PyObject* obj) {
    return enum_cast_to_impl(E, obj);
}
template <const EnumInfo* E>
PyObject* enum_cast_as(PyObject*, PyObject* obj) {
    return enum_cast_as_impl(E, obj);
}
template <const EnumInfo* E>
PyObject* enum_is_assignable(PyObject*, PyObject* obj) {
    return enum_is_assignable_impl(E, obj);
}
template <const EnumInfo* E>
PyObject* enum_reinterpret_obj(PyObject*, PyObject* obj) {
    return enum_reinterpret_obj_impl(E, obj);
}
// Instance members of enumeration members (METH_NOARGS).
template <const EnumInfo* E>
PyObject* enum_as_uni_enum(PyObject* self, PyObject*) {
    return enum_as_uni_enum_impl(E, self);
}
template <const EnumInfo* E>
PyObject* enum_get_type(PyObject* self, PyObject*) {
    return enum_get_type_impl(E, self);
}
// "O&" converter: `out` is an int32_t*; only members of the class or a subclass.
template <const EnumInfo* E>
int convert_enum(PyObject* obj, void* out) {
    return enum_convert(E, obj, static_cast<int32_t*>(out));
}
// "O&" converter of a 64-bit enumeration: `out` is an int64_t*.
template <const EnumInfo* E>
int convert_enum64(PyObject* obj, void* out) {
    return enum_convert64(E, obj, static_cast<int64_t*>(out));
}
// "O&" converter of a byte-based enumeration: `out` is a uint8_t*.
template <const EnumInfo* E>
int convert_enum8(PyObject* obj, void* out) {
    return enum_convert8(E, obj, static_cast<uint8_t*>(out));
}
// A member from its value: the class called with a new int.
template <const EnumInfo* E>
PyObject* wrap_enum(int64_t value) {
    return enum_wrap(E, value);
}

}  // namespace tarvex

#endif
