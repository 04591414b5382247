// Bodies of the per-element callback operations (see generic_callbacks.h). They
// run on the thread of the managed call, with the GIL held, and may run any
// Python code (an iterator's step, item access, __eq__, a list subclass's own
// index or remove); they keep no state.
#include "generic_callbacks.h"

#include "refusals.h"
#include "startup.h"

namespace tarvex {

namespace {

PyObject* as_object(PyObjectRef ref) { return static_cast<PyObject*>(ref); }

bool index_error_pending() { return PyErr_ExceptionMatches(PyExc_IndexError) != 0; }


// A found position as an index result: positions outside 0..INT32_MAX (a negative
// one can only come from an overriding index method) would read as result codes.
int32_t position_result(Py_ssize_t position) {
    if (position < 0 || position > INT32_MAX) {
        raise_index_overflow(position);
        return -2;
    }
    return static_cast<int32_t>(position);
}

// The byte[] readers pass the caller's two out parameters through one converter call.
struct BytesOut {
    void* view;
    ByteArrayPayload* record;
};
int convert_bytes_out(PyObject* obj, void* out) {
    auto* b = static_cast<BytesOut*>(out);
    return convert_bytes_element(obj, static_cast<Py_buffer*>(b->view), b->record);
}

// Calls the list's own method `name` with `element`; consumes `element`.
PyObject* call_list_method(PyObject* list, PyObject* name, PyObject* element) {
    PyObject* result = PyObject_CallMethodObjArgs(list, name, element, nullptr);
    Py_DECREF(element);
    return result;
}

// remove/contains: 1 when the call succeeded, 0 for a ValueError (cleared), -1 otherwise.
int32_t found_code(PyObject* result) {
    if (result) {
        Py_DECREF(result);
        return 1;
    }
    if (PyErr_ExceptionMatches(PyExc_ValueError)) {
        PyErr_Clear();
        return 0;
    }
    return -1;
}

// The list's own "index": the position, -1 for a ValueError (cleared), -2 with an error.
int32_t list_index_of(PyObject* list, PyObject* element) {
    PyObject* result = call_list_method(list, names.index, element);
    if (!result) {
        if (PyErr_ExceptionMatches(PyExc_ValueError)) {
            PyErr_Clear();
            return -1;
        }
        return -2;
    }
    Py_ssize_t position = 0;
    int ok = convert_ssize(result, &position);
    Py_DECREF(result);
    if (!ok) return -2;
    return position_result(position);
}

}  // namespace

// Shared with the static sequence table, whose searches read the length before every position.
Py_ssize_t sequence_scan(PyObject* sequence, PyObject* element, bool reread) {
    Py_ssize_t found = -1;
    Py_ssize_t size = PySequence_Size(sequence);
    for (Py_ssize_t i = 0; size >= 0; ++i) {
        if (reread && i > 0) size = PySequence_Size(sequence);
        if (size < 0 || i >= size) break;
        PyObject* item = PySequence_GetItem(sequence, i);
        if (!item) {
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_IndexError, "item is null");
            found = -2;
            break;
        }
        int equal = PyObject_RichCompareBool(item, element, Py_EQ);
        Py_DECREF(item);
        if (equal < 0) {
            found = -2;
            break;
        }
        if (equal) {
            found = i;
            break;
        }
    }
    if (size < 0) found = -2;
    Py_DECREF(element);
    return found;
}

// ---- readers ---------------------------------------------------------------------------------------------

int32_t callback_iter_next(PyObjectRef iterator, PyObjectRef* item_out, void* out, Converter convert) {
    if (!iterator) return raise_missing_object(), 2;
    // PyIter_Next calls tp_iternext unchecked: a non-iterator must not get there.
    if (!PyIter_Check(as_object(iterator))) {
        PyErr_Format(PyExc_TypeError, "'%.200s' object is not an iterator", Py_TYPE(as_object(iterator))->tp_name);
        return 2;
    }
    PyObject* item = PyIter_Next(as_object(iterator));
    if (PyErr_Occurred()) {
        // An item that came back together with an error is not handed out.
        Py_XDECREF(item);
        return 2;
    }
    if (!item) return 1;
    if (!convert(item, out)) {
        Py_DECREF(item);
        return 2;
    }
    *item_out = item;
    return 0;
}

// The record may point into the item, which only the list keeps alive: the item
// is held while it is converted (the conversion can run Python code), and a
// conversion that took it out of its slot fails, since the record would outlive it.
int32_t callback_list_get(PyObjectRef list_ref, int32_t index, void* out, Converter convert) {
    PyObject* list = as_object(list_ref);
    if (!list) return raise_missing_object(), -1;
    PyObject* item = PyList_GetItem(list, index);
    if (!item) return index_error_pending() ? -2 : -1;
    Py_INCREF(item);
    int ok = convert(item, out);
    if (ok && !(index < PyList_GET_SIZE(list) && PyList_GET_ITEM(list, index) == item)) {
        PyErr_SetString(PyExc_RuntimeError, "list changed during item conversion");
        ok = 0;
    }
    Py_DECREF(item);
    return ok ? 0 : -1;
}

int32_t callback_seq_get(PyObjectRef sequence, int32_t index, PyObjectRef* item_out, void* out,
                         Converter convert) {
    if (!sequence) return raise_missing_object(), -1;
    PyObject* item = PySequence_GetItem(as_object(sequence), index);
    if (!item) return index_error_pending() ? -2 : -1;
    if (!convert(item, out)) {
        Py_DECREF(item);
        return -1;
    }
    *item_out = item;
    return 0;
}

int32_t callback_list_get_bytes(PyObjectRef list, int32_t index, void* view, ByteArrayPayload* record) {
    BytesOut out = {view, record};
    return callback_list_get(list, index, &out, convert_bytes_out);
}

int32_t callback_seq_get_bytes(PyObjectRef sequence, int32_t index, PyObjectRef* item_out, void* view,
                               ByteArrayPayload* record) {
    BytesOut out = {view, record};
    return callback_seq_get(sequence, index, item_out, &out, convert_bytes_out);
}

// ---- changing and searching operations -----------------------------------------------------------------
// The element is built from the handle (which the builder gives back when it
// fails); then each operation is the Object operation over that element.

int32_t callback_list_set(PyObjectRef list, int32_t index, ManagedHandle handle, ElementBuilder build) {
    PyObject* element = build(handle);
    return element ? list_set_object(list, index, element) : -1;
}

int32_t callback_list_append(PyObjectRef list, ManagedHandle handle, ElementBuilder build) {
    PyObject* element = build(handle);
    return element ? generic_list_append_object(list, element) : -1;
}

// PyList_Insert's index rules, as for the Object insert: a negative index
// counts from the end, one beyond either end inserts there.
int32_t callback_list_insert(PyObjectRef list, int32_t index, ManagedHandle handle, ElementBuilder build) {
    PyObject* element = build(handle);
    if (!element) return -1;
    int rc = list ? PyList_Insert(as_object(list), index, element) : (raise_missing_object(), -1);
    Py_DECREF(element);
    if (rc < 0) return index_error_pending() ? -2 : -1;
    return 0;
}

int32_t callback_list_remove(PyObjectRef list, ManagedHandle handle, ElementBuilder build) {
    PyObject* element = build(handle);
    return element ? generic_list_remove_object(list, element) : -1;
}

int32_t callback_list_contains(PyObjectRef list, ManagedHandle handle, ElementBuilder build) {
    PyObject* element = build(handle);
    return element ? list_contains_object(list, element) : -1;
}

int32_t callback_list_index(PyObjectRef list, ManagedHandle handle, ElementBuilder build) {
    PyObject* element = build(handle);
    return element ? generic_list_index_object(list, element) : -2;
}

int32_t callback_seq_contains(PyObjectRef sequence, ManagedHandle handle, ElementBuilder build) {
    PyObject* element = build(handle);
    return element ? sequence_contains_object(sequence, element) : -1;
}

int32_t callback_seq_index(PyObjectRef sequence, ManagedHandle handle, ElementBuilder build) {
    PyObject* element = build(handle);
    return element ? generic_seq_index_object(sequence, element) : -2;
}

// ---- Object operations: the value is a reference the operation consumes ----------------------------------
// The list's own methods are called by name, so a subclass's remove and index are used.

int32_t generic_list_append_object(PyObjectRef list, PyObjectRef value) {
    if (!list || !value) {
        Py_XDECREF(as_object(value));
        return raise_missing_object(), -1;
    }
    int rc = PyList_Append(as_object(list), as_object(value));
    Py_DECREF(as_object(value));
    return rc < 0 ? -1 : 0;
}

int32_t generic_list_remove_object(PyObjectRef list, PyObjectRef value) {
    if (!list || !value) {
        Py_XDECREF(as_object(value));
        return raise_missing_object(), -1;
    }
    return found_code(call_list_method(as_object(list), names.remove, as_object(value)));
}

int32_t list_contains_object(PyObjectRef list, PyObjectRef value) {
    if (!list || !value) {
        Py_XDECREF(as_object(value));
        return raise_missing_object(), -1;
    }
    return found_code(call_list_method(as_object(list), names.index, as_object(value)));
}

int32_t generic_list_index_object(PyObjectRef list, PyObjectRef value) {
    if (!list || !value) {
        Py_XDECREF(as_object(value));
        return raise_missing_object(), -2;
    }
    return list_index_of(as_object(list), as_object(value));
}

// A null value with an error pending gives -2 at once, without a scan.
int32_t generic_seq_index_object(PyObjectRef sequence, PyObjectRef value) {
    if (!sequence || !value) {
        Py_XDECREF(as_object(value));
        return raise_missing_object(), -2;
    }
    Py_ssize_t found = sequence_scan(as_object(sequence), as_object(value), false);
    return found < 0 ? static_cast<int32_t>(found) : position_result(found);
}

}  // namespace tarvex
