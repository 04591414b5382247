#include "runtime.h"

namespace tarvex {

int make_unicode_view(PyObject* str, UnicodeView* view) {
    if (!PyUnicode_Check(str)) {
        PyErr_Format(PyExc_TypeError, "can't build String from '%s'", Py_TYPE(str)->tp_name);
        return 0;
    }
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(str) < 0) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "unicode object is not ready");
        return 0;
    }
#endif
    Py_ssize_t length = PyUnicode_GET_LENGTH(str);
    if (length > 0x7fffffff) {
        PyErr_SetString(PyExc_OverflowError, "string is longer than INT32 code units");
        return 0;
    }
    view->length = static_cast<int32_t>(length);
    view->kind = static_cast<int32_t>(PyUnicode_KIND(str));
    view->data = PyUnicode_DATA(str);
    return 1;
}

}  // namespace tarvex
