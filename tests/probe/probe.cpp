// Test-only module: calls the callbacks that the extension registered with the
// managed side, exactly as managed code would (raw function pointers, with a
// Python error pending where the contract expects one).
#include <Python.h>
#include <stdlib.h>

#include <vector>

#include "host/interop_abi.h"

static void* address_of(PyObject* obj) { return PyLong_AsVoidPtr(obj); }

static bool units_of(PyObject* seq, std::vector<char16_t>* out) {
    PyObject* fast = PySequence_Fast(seq, "units must be a sequence of ints");
    if (!fast) return false;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    for (Py_ssize_t i = 0; i < n; ++i) {
        long v = PyLong_AsLong(PySequence_Fast_GET_ITEM(fast, i));
        if (v == -1 && PyErr_Occurred()) {
            Py_DECREF(fast);
            return false;
        }
        out->push_back(static_cast<char16_t>(v));
    }
    Py_DECREF(fast);
    return true;
}

// format_error(address, exc_or_None) -> (rc, text, view_matches, pending_after, out_untouched)
static PyObject* format_error(PyObject*, PyObject* args) {
    PyObject *addr, *exc;
    if (!PyArg_ParseTuple(args, "OO", &addr, &exc)) return nullptr;
    auto fn = reinterpret_cast<CatchAndClearErrorCallback>(address_of(addr));
    if (!fn) return nullptr;
    if (exc != Py_None) {
        PyObject* tb = PyException_GetTraceback(exc);
        Py_INCREF(exc);
        PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exc));
        Py_INCREF(type);
        PyErr_Restore(type, exc, tb);
    }
    PyObject* sentinel = reinterpret_cast<PyObject*>(0x1);
    PyObjectRef out = sentinel;
    UnicodeView view = {-7, -7, nullptr};
    int32_t rc = fn(&out, &view);
    bool pending = PyErr_Occurred() != nullptr;
    PyErr_Clear();
    bool untouched = out == sentinel && view.length == -7 && view.kind == -7;
    PyObject* text = Py_None;
    bool view_ok = false;
    if (rc == 0 && out != sentinel) {
        text = static_cast<PyObject*>(out);
        view_ok = PyUnicode_Check(text) && view.length == PyUnicode_GET_LENGTH(text) &&
                  view.kind == static_cast<int32_t>(PyUnicode_KIND(text)) &&
                  view.data == PyUnicode_DATA(text);
    } else {
        Py_INCREF(Py_None);
    }
    return Py_BuildValue("(iNOOO)", rc, text, view_ok ? Py_True : Py_False,
                         pending ? Py_True : Py_False, untouched ? Py_True : Py_False);
}

// raise_proxy(address, first_or_None, second_or_None): the callback's error propagates.
static PyObject* raise_proxy(PyObject*, PyObject* args) {
    PyObject *addr, *first, *second;
    if (!PyArg_ParseTuple(args, "OOO", &addr, &first, &second)) return nullptr;
    auto fn = reinterpret_cast<ExceptionCallback>(address_of(addr));
    if (!fn) return nullptr;
    PyObject* a = first == Py_None ? nullptr : first;
    PyObject* b = second == Py_None ? nullptr : second;
    Py_XINCREF(a);  // the references pass to the callback
    Py_XINCREF(b);
    fn(a, b);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// build_str(address, units) -> str (the builder's error propagates)
static PyObject* build_str(PyObject*, PyObject* args) {
    PyObject *addr, *seq;
    if (!PyArg_ParseTuple(args, "OO", &addr, &seq)) return nullptr;
    auto fn = reinterpret_cast<PyStrBuilderCallback>(address_of(addr));
    std::vector<char16_t> units;
    if (!fn || !units_of(seq, &units)) return nullptr;
    PyObject* r = static_cast<PyObject*>(fn(units.data(), static_cast<int32_t>(units.size())));
    if (!r && !PyErr_Occurred()) Py_RETURN_NONE;
    return r;
}

// build_str_report(address, units) -> (str or None, error_pending_after)
static PyObject* build_str_report(PyObject*, PyObject* args) {
    PyObject *addr, *seq;
    if (!PyArg_ParseTuple(args, "OO", &addr, &seq)) return nullptr;
    auto fn = reinterpret_cast<PyStrBuilderCallback>(address_of(addr));
    std::vector<char16_t> units;
    if (!fn || !units_of(seq, &units)) return nullptr;
    PyObject* r = static_cast<PyObject*>(fn(units.data(), static_cast<int32_t>(units.size())));
    bool pending = PyErr_Occurred() != nullptr;
    PyErr_Clear();
    if (!r) {
        Py_INCREF(Py_None);
        r = Py_None;
    }
    return Py_BuildValue("(NO)", r, pending ? Py_True : Py_False);
}

// build_bytes(address, data) -> bytearray
static PyObject* build_bytes(PyObject*, PyObject* args) {
    PyObject* addr;
    Py_buffer buf;
    if (!PyArg_ParseTuple(args, "Oy*", &addr, &buf)) return nullptr;
    auto fn = reinterpret_cast<PyBytesBuilderCallback>(address_of(addr));
    PyObject* r = fn ? static_cast<PyObject*>(fn(static_cast<const uint8_t*>(buf.buf),
                                                 static_cast<int32_t>(buf.len)))
                     : nullptr;
    PyBuffer_Release(&buf);
    return r;
}

// build_u16(address, units) -> list of the units read back, terminator included
static PyObject* build_u16(PyObject*, PyObject* args) {
    PyObject *addr, *seq;
    if (!PyArg_ParseTuple(args, "OO", &addr, &seq)) return nullptr;
    auto fn = reinterpret_cast<U16StrBuilderCallback>(address_of(addr));
    std::vector<char16_t> units;
    if (!fn || !units_of(seq, &units)) return nullptr;
    char16_t* r = fn(units.data(), static_cast<int32_t>(units.size()));
    if (!r) Py_RETURN_NONE;
    PyObject* list = PyList_New(0);
    for (size_t i = 0; list && i <= units.size(); ++i) {
        PyObject* v = PyLong_FromLong(r[i]);
        if (!v || PyList_Append(list, v) < 0) Py_CLEAR(list);
        Py_XDECREF(v);
    }
    free(r);
    return list;
}

// object_api(address, op, obj): op 0 get_none, 1 retain, 2 release; obj None means NULL
static PyObject* object_api(PyObject*, PyObject* args) {
    PyObject *addr, *obj;
    int op;
    if (!PyArg_ParseTuple(args, "OiO", &addr, &op, &obj)) return nullptr;
    auto* table = static_cast<const ObjectApiCallbacks*>(address_of(addr));
    if (!table) return nullptr;
    PyObject* target = obj == Py_None ? nullptr : obj;
    switch (op) {
        case 0: return static_cast<PyObject*>(table->get_none());
        case 1: table->retain_object(target); break;
        case 2: table->release_object(target); break;
        default: PyErr_SetString(PyExc_ValueError, "op"); return nullptr;
    }
    Py_RETURN_NONE;
}

static PyMethodDef methods[] = {
    {"format_error", format_error, METH_VARARGS, nullptr},
    {"raise_proxy", raise_proxy, METH_VARARGS, nullptr},
    {"build_str", build_str, METH_VARARGS, nullptr},
    {"build_str_report", build_str_report, METH_VARARGS, nullptr},
    {"build_bytes", build_bytes, METH_VARARGS, nullptr},
    {"build_u16", build_u16, METH_VARARGS, nullptr},
    {"object_api", object_api, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

static PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_tarvex_probe", nullptr, -1, methods,
                                 nullptr, nullptr, nullptr, nullptr};

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__tarvex_probe(void) { return PyModule_Create(&module_def); }
