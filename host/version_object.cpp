// The version object of the module and its siblings: its type (str, repr, comparisons, hash,
// fields) and the maker of a version.
#include <string.h>

#include "startup.h"

namespace tarvex {

static void version_dealloc(PyObject* self) {
    Py_CLEAR(reinterpret_cast<VersionObject*>(self)->text);
    Py_TYPE(self)->tp_free(self);
}

static PyObject* version_str(PyObject* self) {
    PyObject* text = reinterpret_cast<VersionObject*>(self)->text;
    Py_INCREF(text);
    return text;
}

static PyObject* version_repr(PyObject* self) {
    return PyUnicode_FromFormat("<%s: %U>", Py_TYPE(self)->tp_name,
                                reinterpret_cast<VersionObject*>(self)->text);
}

static PyObject* version_richcompare(PyObject* a, PyObject* b, int op) {
    if (Py_TYPE(a) != &ModuleVersionType || Py_TYPE(b) != &ModuleVersionType)
        Py_RETURN_NOTIMPLEMENTED;
    int order = compare_versions(reinterpret_cast<VersionObject*>(a)->fields,
                                 reinterpret_cast<VersionObject*>(b)->fields);
    bool result;
    switch (op) {
        case Py_LT: result = order < 0; break;
        case Py_LE: result = order <= 0; break;
        case Py_EQ: result = order == 0; break;
        case Py_NE: result = order != 0; break;
        case Py_GT: result = order > 0; break;
        case Py_GE: result = order >= 0; break;
        default: Py_RETURN_NOTIMPLEMENTED;
    }
    return PyBool_FromLong(result);
}

static Py_hash_t version_hash(PyObject* self) {
    // 32-bit FNV-1a over the four fields, each little-endian.
    uint32_t h = 0x811C9DC5u;
    const int32_t* fields = reinterpret_cast<VersionObject*>(self)->fields;
    for (int i = 0; i < 4; ++i) {
        uint32_t v = static_cast<uint32_t>(fields[i]);
        for (int b = 0; b < 4; ++b) {
            h ^= (v >> (8 * b)) & 0xFFu;
            h *= 16777619u;
        }
    }
    Py_hash_t result = static_cast<int32_t>(h);
    return result == -1 ? -2 : result;
}

template <int I>
static PyObject* get_field(PyObject* self, void*) {
    return PyLong_FromLong(reinterpret_cast<VersionObject*>(self)->fields[I]);
}

static PyObject* get_view(PyObject* self, void*) { return version_str(self); }

static PyGetSetDef version_getset[] = {
    {const_cast<char*>("major"), get_field<0>, nullptr, nullptr, nullptr},
    {const_cast<char*>("minor"), get_field<1>, nullptr, nullptr, nullptr},
    {const_cast<char*>("patch"), get_field<2>, nullptr, nullptr, nullptr},
    {const_cast<char*>("sub"), get_field<3>, nullptr, nullptr, nullptr},
    {const_cast<char*>("view"), get_view, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

static_assert(sizeof(VersionObject) == 40, "the version layout is a contract with the siblings");

PyTypeObject ModuleVersionType = [] {
    PyTypeObject t;
    memset(&t, 0, sizeof t);
    PyObject ob = {};
    ob.ob_refcnt = 1;
    memcpy(&t, &ob, sizeof ob);
    t.tp_name = "tarvex.email._ModuleVersionType";
    t.tp_basicsize = sizeof(VersionObject);
    t.tp_dealloc = version_dealloc;
    t.tp_repr = version_repr;
    t.tp_hash = version_hash;
    t.tp_str = version_str;
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_richcompare = version_richcompare;
    t.tp_getset = version_getset;
    return t;
}();

PyObject* make_version(int32_t major, int32_t minor, int32_t patch, int32_t sub, const char* text) {
    PyObject* obj = PyType_GenericNew(&ModuleVersionType, nullptr, nullptr);
    if (!obj) return nullptr;
    auto* v = reinterpret_cast<VersionObject*>(obj);
    v->fields[0] = major;
    v->fields[1] = minor;
    v->fields[2] = patch;
    v->fields[3] = sub;
    v->text = PyUnicode_FromString(text);
    if (!v->text) {
        Py_DECREF(obj);
        return nullptr;
    }
    return obj;
}

}  // namespace tarvex
