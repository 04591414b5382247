// Start-up services: the fault injection switch, the interned names, chained errors and
// the coded import-time reporters.
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "startup.h"

namespace tarvex {

#ifdef TARVEX_FAULT_INJECTION
bool startup_fault(const char* step, const char* name) {
    const char* wanted = getenv("TARVEX_TEST_FAIL_STEP");
    if (!wanted || !name) return false;
    size_t n = strlen(step);
    if (strncmp(wanted, step, n) != 0 || wanted[n] != ':' || strcmp(wanted + n + 1, name) != 0)
        return false;
    PyErr_Format(PyExc_MemoryError, "injected failure (%s:%s)", step, name);
    return true;
}
#endif

InternedNames names;

void intern_names() {
    if (names.empty) return;  // a retried import keeps the first set
    auto I = [](const char* s) { return PyUnicode_InternFromString(s); };
    names.empty = I("");
    names.write = I("write");
    names.readinto = I("readinto");
    names.seek = I("seek");
    names.flush = I("flush");
    names.close = I("close");
    names.closed = I("closed");
    names.readable = I("readable");
    names.writable = I("writable");
    names.seekable = I("seekable");
    names.tell = I("tell");
    names.truncate = I("truncate");
    names.release = I("release");
    names.clr_host = I("_tarvex_clr_host");
    names.clr_castable_obj = I("_tarvex_clr_castable_obj");
    names.additional_interfaces = I("_additional_interfaces");
    names.implicit_interfaces = I("_implicit_interfaces");
    names.EnumType = I("EnumType");
    names.IntEnum = I("IntEnum");
    names.IntFlag = I("IntFlag");
    names.UUID = I("UUID");
    names.Decimal = I("Decimal");
    names.DecimalTuple = I("DecimalTuple");
    names.datetime = I("datetime");
    names.timezone = I("timezone");
    names.bytes_le = I("bytes_le");
    names.exponent = I("exponent");
    names.sign = I("sign");
    names.digits = I("digits");
    names.as_tuple = I("as_tuple");
    names.tzinfo = I("tzinfo");
    names.utcoffset = I("utcoffset");
    names.utc = I("utc");
    names.RawIOBase = I("RawIOBase");
    names.BufferedIOBase = I("BufferedIOBase");
    names.BytesAsStream = I("BytesAsStream");
    names.extend = I("extend");
    names.pop = I("pop");
    names.clear = I("clear");
    names.remove = I("remove");
    names.index = I("index");
    names.format_exception = I("format_exception");
    names.format_exception_only = I("format_exception_only");
    names.FormatCallbackException = I("FormatCallbackException");
    names.unknown = I("<unknown>");
    names.qualname = I("__qualname__");
    names.VERSION = I("VERSION");
    names.BACKWARD_COMPATIBILITY_THRESHOLD = I("_BACKWARD_COMPATIBILITY_THRESHOLD");
    names.dirname = I("dirname");
    names.join = I("join");
}

static void raise_chained_v(PyObject* type, const char* format, va_list args) {
    PyObject *old_type, *old_value, *old_tb;
    PyErr_Fetch(&old_type, &old_value, &old_tb);
    PyErr_NormalizeException(&old_type, &old_value, &old_tb);
    if (old_tb && old_value) PyException_SetTraceback(old_value, old_tb);
    Py_XDECREF(old_type);
    Py_XDECREF(old_tb);

    PyErr_FormatV(type, format, args);

    PyObject *new_type, *new_value, *new_tb;
    PyErr_Fetch(&new_type, &new_value, &new_tb);
    PyErr_NormalizeException(&new_type, &new_value, &new_tb);
    if (new_value && old_value) {
        Py_INCREF(old_value);
        PyException_SetCause(new_value, old_value);    // steals one reference
        PyException_SetContext(new_value, old_value);  // steals the other
    } else {
        Py_XDECREF(old_value);
    }
    PyErr_Restore(new_type, new_value, new_tb);
}

void raise_chained(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    raise_chained_v(type, format, args);
    va_end(args);
}

void raise_maybe_chained(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (PyErr_Occurred())
        raise_chained_v(type, format, args);
    else
        PyErr_FormatV(type, format, args);
    va_end(args);
}

void raise_capsule_import_error(const char* capsule) {
    raise_maybe_chained(PyExc_ImportError, "can't import capsule '%s'", capsule);
}

void raise_module_load_error(const char* module, int code) {
    raise_maybe_chained(PyExc_ImportError,
                        "One or more errors occurred while loading the module '%s' (%i)", module,
                        code);
}

void raise_module_init_error(int code, const char* module) {
    raise_maybe_chained(PyExc_ImportError, "Module initialization internal error (%i) <%s>", code,
                        module);
}

void raise_submodule_init_error(int code, const char* parent, const char* child) {
    raise_maybe_chained(PyExc_ImportError, "Module initialization internal error (%i) <%s,%s>",
                        code, parent, child);
}

void raise_type_init_error(int code, const char* type_name) {
    raise_maybe_chained(PyExc_ImportError, "Type initialization internal error (%i) <%s>", code,
                        type_name);
}

void raise_type_member_init_error(int code, const char* owner, const char* member) {
    raise_maybe_chained(PyExc_ImportError, "Type initialization internal error (%i) <%s,%s>",
                        code, owner, member);
}

const int32_t kRequiredSiblingVersion[4] = {24, 5, 3, 0};

int compare_versions(const int32_t a[4], const int32_t b[4]) {
    for (int i = 0; i < 4; ++i) {
        if (a[i] < b[i]) return -1;
        if (a[i] > b[i]) return 1;
    }
    return 0;
}

// A sibling's version attribute is read through the version layout only when
// its type has exactly that layout; anything else counts as no version object.
static VersionObject* as_version_layout(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    if (type->tp_basicsize != static_cast<Py_ssize_t>(sizeof(VersionObject)) ||
        type->tp_itemsize != 0)
        return nullptr;
    if (PyType_IsSubtype(type, &PyUnicode_Type) || PyType_IsSubtype(type, &PyLong_Type) ||
        PyType_IsSubtype(type, &PyTuple_Type))
        return nullptr;
    auto* v = reinterpret_cast<VersionObject*>(obj);
    if (!v->text || !PyUnicode_Check(v->text)) return nullptr;
    return v;
}

PyObject* import_dependency(const char* caller, const char* module, const int32_t required[4]) {
    PyObject* mod = PyImport_ImportModule(module);
    if (!mod) {
        raise_maybe_chained(PyExc_ImportError,
                            "Unable to import module dependencies. Cannot import the %s module. "
                            "The module not found or errors occurred while initializing it.",
                            module);
        return nullptr;
    }
    PyObject* version = PyObject_GetAttr(mod, names.VERSION);
    VersionObject* v = version ? as_version_layout(version) : nullptr;
    if (!v) {
        PyErr_Clear();
        Py_XDECREF(version);
        Py_DECREF(mod);
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %s module. The %s "
                     "module found does not have 'VERSION' attribute to check version "
                     "compatibility.",
                     module, module);
        return nullptr;
    }
    if (compare_versions(required, v->fields) > 0) {
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %s module. The %s "
                     "module found has a version ('%U') that is lower than the referenced version "
                     "of that module ('%i.%i.%i.%i').",
                     module, module, v->text, required[0], required[1], required[2], required[3]);
        Py_DECREF(version);
        Py_DECREF(mod);
        return nullptr;
    }
    PyObject* threshold = PyObject_GetAttr(mod, names.BACKWARD_COMPATIBILITY_THRESHOLD);
    VersionObject* t = threshold ? as_version_layout(threshold) : nullptr;
    if (!t) {
        PyErr_Clear();
        Py_XDECREF(threshold);
        Py_DECREF(version);
        Py_DECREF(mod);
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %s module. The %s "
                     "module found does not have 'BACKWARD_COMPATIBILITY_THRESHOLD' attribute to "
                     "check version compatibility.",
                     module, module);
        return nullptr;
    }
    if (compare_versions(required, t->fields) < 0) {
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %s module. The "
                     "installed version of the module ('%U') is not compatible with the referenced "
                     "vesion of the module ('%i.%i.%i.%i'). The installed version of the module is "
                     "not compatible with the module versions < '%U'. Update dendend module '%s' "
                     "to a latest version.",
                     module, v->text, required[0], required[1], required[2], required[3], t->text,
                     caller);
        Py_DECREF(threshold);
        Py_DECREF(version);
        Py_DECREF(mod);
        return nullptr;
    }
    Py_DECREF(threshold);
    Py_DECREF(version);
    return mod;
}

PyObject* import_type(const char* module, PyObject* name) {
    PyObject* mod = PyImport_ImportModule(module);
    if (!mod) {
        raise_maybe_chained(PyExc_ImportError,
                            "Unable to import the specified module %s. The module not found or "
                            "errors occurred while initializing it.",
                            module);
        return nullptr;
    }
    PyObject* attr = PyObject_GetAttr(mod, name);
    Py_DECREF(mod);
    if (!attr) {
        raise_maybe_chained(PyExc_ImportError,
                            "Unable to import the specified type %U from the module %s. The type "
                            "not found or errors occurred while initializing it.",
                            name, module);
        return nullptr;
    }
    return attr;
}

}  // namespace tarvex
