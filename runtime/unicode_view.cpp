// Views of a str's own storage (one, two or four bytes a character) handed to the managed
// side, with nothing copied.
#include "refusals.h"
#include "runtime.h"

namespace tarvex {

// The view points into the str's own storage; nothing is copied. The type test
// guards callers that hand over arbitrary objects.
int make_unicode_view(PyObject* str, UnicodeView* view) {
    if (!PyUnicode_Check(str)) {
        if (refusal_deferred()) {
            PyErr_SetNone(PyExc_TypeError);
            return 0;
        }
        raise_cannot_build_from("String", str);
        return 0;
    }
#if PY_VERSION_HEX < 0x030C0000
    // Legacy (wchar_t) strings get their canonical storage first.
    if (PyUnicode_READY(str) < 0) {
        raise_unicode_not_ready();
        return 0;
    }
#endif
    int kind = static_cast<int>(PyUnicode_KIND(str));
    if (kind != PyUnicode_1BYTE_KIND && kind != PyUnicode_2BYTE_KIND &&
        kind != PyUnicode_4BYTE_KIND) {
        PyErr_Format(PyExc_TypeError, "unknown unicode encoding '%i'", kind);
        return 0;
    }
    Py_ssize_t length = PyUnicode_GET_LENGTH(str);
    // A longer str would cross with a truncated length.
    if (length > 0x7fffffff) {
        raise_string_over_int32();
        return 0;
    }
    view->length = static_cast<int32_t>(length);
    view->kind = static_cast<int32_t>(kind);
    view->data = PyUnicode_DATA(str);
    return 1;
}

}  // namespace tarvex
