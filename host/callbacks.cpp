// The callbacks handed to the managed side at start-up, and the start-up step
// that connects the two sides.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "binding.h"
#include "runtime_host.h"
#include "runtime_hooks.h"
#include "startup.h"

namespace tarvex {

namespace {

// Consumes both references. They are released only after PyErr_Format has built its message from
// them. A null argument is shown as names.unknown, which is borrowed here and so not released.
// Non-null arguments must be str objects, as %U requires.
void raise_proxy_error(PyObjectRef first_ref, PyObjectRef second_ref) {
    PyObject* first = static_cast<PyObject*>(first_ref);
    PyObject* second = static_cast<PyObject*>(second_ref);
    PyErr_Format(PyExc_RuntimeError, "Proxy error(%U): %U", first ? first : names.unknown,
                 second ? second : names.unknown);
    Py_XDECREF(first);
    Py_XDECREF(second);
}

// "<name>: <value>[\n<traceback>]" built without the traceback module.
PyObject* format_error_fallback(PyObject* type, PyObject* value, PyObject* tb) {
    PyObject* name = nullptr;
    if (type && PyObject_HasAttr(type, names.qualname)) {
        name = PyObject_GetAttr(type, names.qualname);
        if (!name) PyErr_Clear();
        // A qualified name that is not a str cannot go through %U, so it is dropped and str(type)
        // takes its place.
        if (name && !PyUnicode_Check(name)) Py_CLEAR(name);
    }
    if (!name) {
        name = type ? PyObject_Str(type) : PyUnicode_FromString("");
        if (!name) return nullptr;
    }
    PyObject* value_text = nullptr;
    if (value) {
        value_text = PyObject_Str(value);
        // A value that cannot be turned into text fails the whole call and leaves that error
        // pending, whereas a traceback that cannot is merely left out.
        if (!value_text) {
            Py_DECREF(name);
            return nullptr;
        }
    }
    PyObject* tb_text = nullptr;
    if (tb) {
        tb_text = PyObject_Str(tb);
        if (!tb_text) PyErr_Clear();
    }
    PyObject* text;
    // The result is "ValueError: bad" with a value and no traceback text, and "ValueError:"
    // without a value.
    if (value_text && tb_text && PyUnicode_GET_LENGTH(tb_text) > 0)
        text = PyUnicode_FromFormat("%U: %U\n%U", name, value_text, tb_text);
    else if (value_text)
        text = PyUnicode_FromFormat("%U: %U", name, value_text);
    else
        text = PyUnicode_FromFormat("%U:", name);
    Py_DECREF(name);
    Py_XDECREF(value_text);
    Py_XDECREF(tb_text);
    return text;
}

PyObject* format_with_traceback_module(PyObject* type, PyObject* value, PyObject* tb) {
    PyObject* module = PyImport_ImportModule("traceback");
    if (!module) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ImportError,
                            "Unable to import the specified module traceback. The module not "
                            "found or errors occurred while initializing it.");
        return nullptr;
    }
    // With a traceback the formatter gets type, value and traceback; without one, the
    // exception-only formatter gets just type and value. Both return a list of strings, joined
    // below.
    PyObject* fn = PyObject_GetAttr(module, tb ? names.format_exception : names.format_exception_only);
    Py_DECREF(module);
    if (!fn) return nullptr;
    if (!PyCallable_Check(fn)) {
        PyErr_SetString(PyExc_TypeError, "traceback formatter is not callable");
        Py_DECREF(fn);
        return nullptr;
    }
    PyObject* lines = tb ? PyObject_CallFunctionObjArgs(fn, type, value, tb, nullptr)
                         : PyObject_CallFunctionObjArgs(fn, type, value, nullptr);
    Py_DECREF(fn);
    if (!lines) return nullptr;
    PyObject* text = PyUnicode_Join(names.empty, lines);
    Py_DECREF(lines);
    return text;
}

// Takes the pending Python error and hands it over as text. On 0 the caller owns the reference in
// *out_text; on -1 nothing was pending or no text could be delivered, and *out_text is not
// written.
int32_t format_pending_error(PyObjectRef* out_text, UnicodeView* view) {
    if (!PyErr_Occurred()) return -1;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // A fetched error may still hold a bare argument or no value at all; normalising makes value
    // an instance of type, as the formatters expect.
    PyErr_NormalizeException(&type, &value, &tb);

    PyObject *aside_type = nullptr, *aside_value = nullptr, *aside_tb = nullptr;
    PyObject* text = nullptr;
    if (value) {
        text = format_with_traceback_module(type, value, tb);
        // The formatter's own error is set aside because the fallback calls into Python, which
        // must not happen with an error pending.
        if (!text) PyErr_Fetch(&aside_type, &aside_value, &aside_tb);
    }
    if (!text) text = format_error_fallback(type, value, tb);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);

    bool delivered = false;
    if (text) {
        if (make_unicode_view(text, view)) {
            *out_text = text;
            delivered = true;
        } else {
            Py_DECREF(text);
        }
    }
    // An error raised since then replaces the one set aside. Otherwise the older one is restored,
    // and PyErr_Restore takes over the three references, so they are not released here.
    if (aside_type) {
        if (PyErr_Occurred()) {
            Py_XDECREF(aside_type);
            Py_XDECREF(aside_value);
            Py_XDECREF(aside_tb);
        } else {
            PyErr_Restore(aside_type, aside_value, aside_tb);
        }
    }
    // Whatever is left is reported and cleared, so no Python error stays pending on return, even
    // when the text was delivered.
    if (PyErr_Occurred()) PyErr_WriteUnraisable(names.FormatCallbackException);
    return delivered ? 0 : -1;
}

// Returns a malloc'ed, zero-terminated copy that the receiver owns: 3 units take 8 bytes. Null
// means a negative count or no memory, and no Python error is set. A zero count never reads data.
char16_t* build_u16_string(const char16_t* data, int32_t count) {
    if (count < 0) return nullptr;
    auto* out = static_cast<char16_t*>(malloc((static_cast<size_t>(count) + 1) * sizeof(char16_t)));
    if (!out) return nullptr;
    if (count) memcpy(out, data, static_cast<size_t>(count) * sizeof(char16_t));
    out[count] = 0;
    return out;
}

PyObject* decode_utf16le(const char16_t* data, int32_t count) {
    if (count < 0) {
        PyErr_SetString(PyExc_ValueError, "negative string length");
        return nullptr;
    }
    // Text without surrogates (nearly all of it) is copied straight into a str
    // of the narrowest kind; the decoder handles pairs and refuses lone ones.
    char16_t max = 0;
    // The largest unit selects the storage: 0xE9 fits one byte per character, 0x20AC needs two.
    // PyUnicode_New needs this bound before any character is written.
    for (int32_t i = 0; i < count; ++i) max = data[i] > max ? data[i] : max;
    bool surrogates = false;
    // A maximum of 0xD800 or more does not prove a surrogate: 0xFF21 lies above that range. Only
    // then is the second scan needed.
    if (max >= 0xD800) {
        for (int32_t i = 0; i < count && !surrogates; ++i) surrogates = data[i] >= 0xD800 && data[i] <= 0xDFFF;
    }
    if (!surrogates) {
        PyObject* s = PyUnicode_New(count, max);
        if (!s) return nullptr;
        if (max < 0x100) {
            Py_UCS1* out = PyUnicode_1BYTE_DATA(s);
            for (int32_t i = 0; i < count; ++i) out[i] = static_cast<Py_UCS1>(data[i]);
        } else if (count) {
            memcpy(PyUnicode_2BYTE_DATA(s), data, static_cast<size_t>(count) * sizeof(char16_t));
        }
        return s;
    }
    int byteorder = -1;  // little-endian; a leading U+FEFF stays a character
    // The count is widened before doubling, so a large int32_t cannot overflow. Null error
    // handling means strict, so a lone surrogate gives null with a Python error set.
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(data),
                                 static_cast<Py_ssize_t>(count) * 2, nullptr, &byteorder);
}

PyObjectRef build_str(const char16_t* data, int32_t count) { return decode_utf16le(data, count); }

// Unlike build_str, which leaves a decoding error pending, this reports it as unraisable and
// returns null with no error set.
PyObjectRef build_str_or_report(const char16_t* data, int32_t count) {
    PyObject* s = decode_utf16le(data, count);
    if (!s) PyErr_WriteUnraisable(names.FormatCallbackException);
    return s;
}

PyObjectRef build_bytearray(const uint8_t* data, int32_t count) {
    if (count < 0) {
        PyErr_SetString(PyExc_ValueError, "negative byte count");
        return nullptr;
    }
    return PyByteArray_FromStringAndSize(reinterpret_cast<const char*>(data), count);
}

// Returns a new reference, which the receiver must give back like any other object's.
PyObjectRef get_none() {
    Py_INCREF(Py_None);
    return Py_None;
}

void retain_object(PyObjectRef obj) { Py_XINCREF(static_cast<PyObject*>(obj)); }

void release_object(PyObjectRef obj) { Py_XDECREF(static_cast<PyObject*>(obj)); }

// The managed side receives this table's address, so it has static storage and outlives start-up.
// Entries are positional.
const ObjectApiCallbacks object_api_callbacks = {get_none, retain_object, release_object};

}  // namespace

// Returns 0, or -1 with a TypeError set. The steps depend on each other: the host must be there
// before entries can be bound, and the exchange table must be bound before its setters can be
// called.
int initialize_interop(const char* assembly, const char* family) {
    std::string error;
    if (!get_managed_runtime_host(false, family, nullptr, nullptr, &error)) {
        PyErr_SetString(PyExc_TypeError, error.c_str());
        return -1;
    }
    ExchangeHostApi& api = exchange_host_api();
    if (!bind_exchange_host(api, assembly)) {
        PyErr_SetString(PyExc_TypeError, api.text.c_str());
        return -1;
    }
    // The slots need no null checks, since bind_exchange_host returns true only when all 15
    // entries were bound.
    api.set_exception_callback(reinterpret_cast<const void*>(&raise_proxy_error));
    api.set_catch_and_clear_error_callback(reinterpret_cast<const void*>(&format_pending_error));
    api.set_u16_str_builder_callback(reinterpret_cast<const void*>(&build_u16_string));
    api.set_py_str_builder_callback(reinterpret_cast<const void*>(&build_str));
    api.set_py_unraisable_str_builder_callback(reinterpret_cast<const void*>(&build_str_or_report));
    api.set_py_obj_api_callbacks(&object_api_callbacks);
    api.set_py_static_callbacks(get_static_callback_tables());
    api.set_py_generic_callbacks(get_generic_callback_tables());
    api.set_py_bytes_builder_callback(reinterpret_cast<const void*>(&build_bytearray));
    // Comes after all the setters, so the callbacks are already registered when the managed
    // services start.
    api.init_services();
    // Binding happens inside the first call, so failure shows in the table's state rather than in
    // a return value.
    ObjectHostApi& objects = object_host_api();
    if (objects.state.failed) {
        PyErr_SetString(PyExc_TypeError, objects.state.text.c_str());
        return -1;
    }
    return 0;
}

}  // namespace tarvex
