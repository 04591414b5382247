// Members with a nullable result or an out parameter, and the item assignment slot of
// classes that have one.
#include "out_values.h"

#include <stdint.h>

#include "class_templates.h"
#include "refusals.h"
#include "runtime.h"

namespace tarvex {

PyObject* finish_int16(int16_t value) {
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(value);
}

// ---- nullable results ----------------------------------------------------------------

PyObject* finish_nullable_int32(int32_t value, int32_t has) {
    if (PyErr_Occurred()) return nullptr;
    if (!has) Py_RETURN_NONE;
    return PyLong_FromLong(value);
}

PyObject* finish_nullable_int64(int64_t value, int32_t has) {
    if (PyErr_Occurred()) return nullptr;
    if (!has) Py_RETURN_NONE;
    return PyLong_FromLongLong(value);
}

PyObject* finish_nullable_int16(int16_t value, int32_t has) {
    if (PyErr_Occurred()) return nullptr;
    if (!has) Py_RETURN_NONE;
    return PyLong_FromLong(value);
}

PyObject* finish_nullable_bool(uint8_t value, int32_t has) {
    if (PyErr_Occurred()) return nullptr;
    if (!has) Py_RETURN_NONE;
    return PyBool_FromLong(value != 0);
}

PyObject* finish_nullable_datetime(const DateTimeRecord& record, int32_t has) {
    if (PyErr_Occurred()) return nullptr;
    if (!has) Py_RETURN_NONE;
    return build_datetime(&record);
}

// ---- out parameters ---------------------------------------------------------------------

namespace {

// The answer, with `value` (a new reference, or NULL after a failed build)
// stored in the list; NULL when building or storing failed.
PyObject* answer_with(uint8_t answer, PyObject* value, PyObject* list) {
    PyObject* result = PyBool_FromLong(answer != 0);
    if (!value) {
        Py_DECREF(result);
        return nullptr;
    }
    if (store_out_value(list, value) < 0) {  // the value's reference is consumed either way
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

}  // namespace

PyObject* finish_out_marker(PyObject* result, PyObject** slots, PyObject* list) {
    slots[1] = result;
    if (PyErr_Occurred() || !slots[1]) {
        Py_CLEAR(slots[0]);
        Py_CLEAR(slots[1]);
        return nullptr;
    }
    PyObject* marker = slots[0] ? slots[0] : Py_None;
    if (!slots[0]) Py_INCREF(Py_None);
    slots[0] = nullptr;
    if (store_out_value(list, marker) < 0) {  // the marker's reference is consumed either way
        Py_CLEAR(slots[1]);
        return nullptr;
    }
    PyObject* r = slots[1];
    slots[1] = nullptr;
    return r;
}

PyObject* finish_out_marker_handle(ManagedHandle result, PyObject** slots, PyObject* list, PyTypeObject* type) {
    if (PyErr_Occurred()) {
        if (result) free_instance(result);
        Py_CLEAR(slots[0]);
        return nullptr;
    }
    PyObject* wrapped = wrap_handle(result, type);  // gives the handle back when it fails
    if (!wrapped) {
        Py_CLEAR(slots[0]);
        return nullptr;
    }
    return finish_out_marker(wrapped, slots, list);
}

PyObject* finish_out_string(uint8_t answer, StringResult& out, PyObject* list) {
    PyObject* value = static_cast<PyObject*>(out.value);
    out.value = nullptr;
    if (PyErr_Occurred()) {
        Py_XDECREF(value);
        return nullptr;
    }
    if (!value) {
        // A string the entry did not fill is the managed null.
        Py_INCREF(Py_None);
        value = Py_None;
    }
    return answer_with(answer, value, list);
}

PyObject* finish_out_int64(uint8_t answer, int64_t out, PyObject* list) {
    if (PyErr_Occurred()) return nullptr;
    return answer_with(answer, PyLong_FromLongLong(out), list);
}

PyObject* finish_out_int32(uint8_t answer, int32_t out, PyObject* list) {
    if (PyErr_Occurred()) return nullptr;
    return answer_with(answer, PyLong_FromLong(out), list);
}

PyObject* finish_out_datetime(uint8_t answer, const DateTimeRecord& out, PyObject* list) {
    if (PyErr_Occurred()) return nullptr;
    return answer_with(answer, build_datetime(&out), list);
}

PyObject* finish_out_handle(uint8_t answer, ManagedHandle found, ManagedHandle* out_handles, PyObject* list,
                            PyTypeObject* type) {
    // A second handle in the out array is never taken over.
    if (out_handles[0] && out_handles[0] != found) free_instance(out_handles[0]);
    out_handles[0] = nullptr;
    if (PyErr_Occurred()) {
        free_instance(found);
        return nullptr;
    }
    // wrap_handle gives the handle back itself when it cannot wrap it.
    return answer_with(answer, wrap_handle(found, type), list);
}

PyObject* finish_out_handle_only(ManagedHandle found, ManagedHandle* out_handles, PyObject* list,
                                 PyTypeObject* type) {
    PyObject* answer = finish_out_handle(0, found, out_handles, list, type);
    if (!answer) return nullptr;
    Py_DECREF(answer);
    Py_RETURN_NONE;
}

// ---- item assignment ------------------------------------------------------------------------

int class_sq_set_item(const ClassInfo* info, const ClassInfo* item, PyObject* self, Py_ssize_t index,
                      PyObject* value, ItemIndex width) {
    if (!value) {
        raise_removal_refused();
        return -1;
    }
    ManagedHandle handle = nullptr;
    if (!class_convert(item, value, &handle)) return -1;
    void* slot = info->api()[info->btp[kBtpSqSetItem]];
    int32_t code;
    if (width == ItemIndex::Ssize) {
        code = reinterpret_cast<int32_t (*)(ManagedHandle, Py_ssize_t, ManagedHandle)>(slot)(handle_of(self), index,
                                                                                              handle);
    } else {
        if (index < INT32_MIN || index > INT32_MAX) {
            raise_index_overflow(index);
            return -1;
        }
        code = reinterpret_cast<int32_t (*)(ManagedHandle, int32_t, ManagedHandle)>(slot)(
            handle_of(self), static_cast<int32_t>(index), handle);
    }
    if (PyErr_Occurred()) return -1;
    if (code == 0) return 0;
    if (code == 2) {
        raise_list_index_out_of_range();
        return -1;
    }
    PyErr_Format(PyExc_SystemError, "btp_SqSetItem reported %d without an error", static_cast<int>(code));
    return -1;
}

}  // namespace tarvex
