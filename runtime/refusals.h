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

// TypeError: `obj` is of a type the converter of `what` (a string literal: String,
// bool, DateTime, Stream, ...) does not take. The name is pasted into the format at
// compile time: formatted through a `%s`, it cost a refusal about 500 instructions.
#define raise_cannot_build_from(what, obj) \
    ::tarvex::raise_type_named(PyExc_TypeError, "can't build " what " from '%s'", (obj))

// `exc` with `format`, whose one `%s` is the type name of `obj`.
inline void raise_type_named(PyObject* exc, const char* format, PyObject* obj) {
    PyErr_Format(exc, format, Py_TYPE(obj)->tp_name);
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

// ValueError: a collection argument that is not iterable (its text also given to
// PySequence_Fast).
constexpr const char kNotIterableText[] = "argument must be iterable";
inline void raise_not_iterable() { PyErr_SetString(PyExc_ValueError, kNotIterableText); }

// ValueError: a collection whose length or iterator changed while an operation read it.
inline void raise_collection_modified() {
    PyErr_SetString(PyExc_ValueError, "the collection was modified during the operation");
}

// IndexError: a pop at an index the collection does not have.
inline void raise_pop_index_out_of_range() {
    PyErr_SetString(PyExc_IndexError, "pop index out of range");
}

// OverflowError: a str of more UTF-16 code units than an int32 length counts.
inline void raise_string_over_int32() {
    PyErr_SetString(PyExc_OverflowError, "string is longer than INT32 code units");
}

// BufferError: a stream callback's file kept its view, or a view or an export
// of it, past the call.
inline void raise_stream_view_kept() {
    PyErr_SetString(PyExc_BufferError, "a view of the managed stream buffer was kept past the callback");
}

// TypeError: a handle whose managed type has no wrapper type here.
inline void raise_unknown_wrapper_type() { PyErr_SetString(PyExc_TypeError, "unknown wrapper type"); }

// SystemError: a reflection wrapper needed before tarvex.pymirel registered its makers.
inline void raise_pymirel_not_imported() {
    PyErr_SetString(PyExc_SystemError, "tarvex.pymirel is not imported");
}

// A null object or container from the managed side: its own pending error stays,
// else SystemError.
inline void raise_missing_object() {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "null object reference");
}

}  // namespace tarvex

#endif
