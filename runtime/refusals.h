// Refusals raised at several places of the runtime: each text is written once.
#ifndef TARVEX_REFUSALS_H
#define TARVEX_REFUSALS_H

#include <Python.h>

namespace tarvex {

// OverflowError: an index that does not fit the int32 a managed entry takes.
inline void raise_index_overflow(Py_ssize_t index) {
    PyErr_Format(PyExc_OverflowError, "the index (%zi) is out of the INT32 range", index);
}

// OverflowError: a size or count (named `what`) that does not fit an int32.
inline void raise_int32_value_overflow(const char* what, Py_ssize_t value) {
    PyErr_Format(PyExc_OverflowError, "the value of '%s' (%zi) is out of the INT32 range", what,
                 value);
}

// ValueError: deleting an element of a collection that removes none.
inline void raise_removal_refused() {
    PyErr_SetString(PyExc_ValueError, "elements removing not supported");
}

// TypeError: `obj` is no value the converter of `what` builds from.
inline void raise_cannot_build_value(const char* what, PyObject* obj) {
    PyErr_Format(PyExc_TypeError, "can't build %s value from '%s'", what, Py_TYPE(obj)->tp_name);
}

// TypeError: `obj` is of a type the converter of `what` (String, bool, DateTime,
// Stream, ...) does not take.
inline void raise_cannot_build_from(const char* what, PyObject* obj) {
    PyErr_Format(PyExc_TypeError, "can't build %s from '%s'", what, Py_TYPE(obj)->tp_name);
}

// TypeError: a legacy str whose canonical storage could not be made (its own
// error replaced).
inline void raise_unicode_not_ready() {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "unicode object is not ready");
}

// IndexError: the managed side answered an item access with code 2.
inline void raise_list_index_out_of_range() {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
}

// ValueError: a collection argument that is not iterable, or whose elements
// did not match the count it gave.
inline void raise_not_iterable_or_sequence() {
    PyErr_SetString(PyExc_ValueError, "argument must be iterable or sequence");
}

}  // namespace tarvex

#endif
