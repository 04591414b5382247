// Stand-in for the sibling module tarvex.pyrask: CastResult, the version
// attributes and the capsule _C_APIF (see siblings_abi.h).
// Single-phase init, public C API only, Python 3.6 .. 3.13.
#define TARVEX_SIBLINGS_IMPLEMENTATION
#include "siblings_abi.h"

#include <string.h>

namespace {

struct CastResultObject {
    PyObject_HEAD
    int32_t status;
    PyObject* value;  // strong reference, None when created from NULL
};

PyTypeObject VersionType = {PyVarObject_HEAD_INIT(NULL, 0)};
PyTypeObject CastResultType = {PyVarObject_HEAD_INIT(NULL, 0)};
PyNumberMethods cast_result_as_number;

CastResultObject* as_result(PyObject* o) { return reinterpret_cast<CastResultObject*>(o); }

void cast_result_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    Py_CLEAR(as_result(self)->value);
    PyObject_GC_Del(self);
}

int cast_result_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_result(self)->value);
    return 0;
}

int cast_result_clear(PyObject* self) {
    Py_CLEAR(as_result(self)->value);
    return 0;
}

PyObject* cast_result_repr(PyObject* self) {
    PyObject* value = as_result(self)->value;
    return PyUnicode_FromFormat("<CastResult status=%d value=%R>",
                                static_cast<int>(as_result(self)->status),
                                value ? value : Py_None);
}

int cast_result_bool(PyObject* self) { return as_result(self)->status != 0; }

PyObject* cast_result_richcompare(PyObject* a, PyObject* b, int op) {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(a, &CastResultType) ||
        !PyObject_TypeCheck(b, &CastResultType))
        Py_RETURN_NOTIMPLEMENTED;
    int equal = 0;
    if (as_result(a)->status == as_result(b)->status) {
        PyObject* va = as_result(a)->value ? as_result(a)->value : Py_None;
        PyObject* vb = as_result(b)->value ? as_result(b)->value : Py_None;
        equal = PyObject_RichCompareBool(va, vb, Py_EQ);
        if (equal < 0) return nullptr;
    }
    if ((op == Py_EQ) == (equal != 0)) Py_RETURN_TRUE;
    Py_RETURN_FALSE;
}

PyObject* cast_result_get_status(PyObject* self, void*) {
    return PyLong_FromLong(static_cast<long>(as_result(self)->status));
}

PyObject* cast_result_get_value(PyObject* self, void*) {
    PyObject* value = as_result(self)->value ? as_result(self)->value : Py_None;
    Py_INCREF(value);
    return value;
}

PyGetSetDef cast_result_getset[] = {
    {TARVEX_CSTR_("status"), cast_result_get_status, nullptr, TARVEX_CSTR_("status code (int)"),
     nullptr},
    {TARVEX_CSTR_("value"), cast_result_get_value, nullptr,
     TARVEX_CSTR_("converted object, or None"), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

int cast_result_type_ready() {
    PyTypeObject* t = &CastResultType;
    cast_result_as_number.nb_bool = cast_result_bool;
    t->tp_name = "tarvex.pyrask.CastResult";
    t->tp_basicsize = sizeof(CastResultObject);
    t->tp_itemsize = 0;
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    t->tp_doc = "Result of a cast: status (int) and value (object or None); true when status != 0.";
    t->tp_dealloc = cast_result_dealloc;
    t->tp_repr = cast_result_repr;
    t->tp_as_number = &cast_result_as_number;
    t->tp_traverse = cast_result_traverse;
    t->tp_clear = cast_result_clear;
    t->tp_richcompare = cast_result_richcompare;  // tp_hash stays NULL: unhashable
    t->tp_getset = cast_result_getset;
    return PyType_Ready(t);
}

// ---- capsule entry ------------------------------------------------------------------
extern "C" PyObject* cast_result(int32_t status, PyObject* obj_or_null) {
    CastResultObject* r = PyObject_GC_New(CastResultObject, &CastResultType);
    if (r == nullptr) return nullptr;
    PyObject* value = obj_or_null ? obj_or_null : Py_None;
    Py_INCREF(value);
    r->status = status;
    r->value = value;
    PyObject_GC_Track(reinterpret_cast<PyObject*>(r));
    return reinterpret_cast<PyObject*>(r);
}

const TarvexCastResultFn check_cast_result = cast_result;
void* cast_api[TARVEX_PYRASK_API_COUNT] = {reinterpret_cast<void*>(check_cast_result)};

// TARVEX_TEST_PYRASK_NO_CAPSULE: "1" omits _C_APIF, "0" keeps it.
int parse_no_capsule(bool* no_capsule) {
    *no_capsule = false;
    const char* knob = getenv(TARVEX_TEST_PYRASK_NO_CAPSULE);
    if (knob == nullptr || strcmp(knob, "0") == 0) return 0;
    if (strcmp(knob, "1") == 0) {
        *no_capsule = true;
        return 0;
    }
    PyErr_Format(PyExc_ValueError, "%s: malformed value '%s' (expected '1' or '0')",
                 TARVEX_TEST_PYRASK_NO_CAPSULE, knob);
    return -1;
}

int add_type(PyObject* m, const char* name, PyTypeObject* t) {
    Py_INCREF(reinterpret_cast<PyObject*>(t));
    return tarvex_add_object_(m, name, reinterpret_cast<PyObject*>(t));
}

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    TARVEX_PYRASK_MODULE,
    "Stand-in for tarvex.pyrask: CastResult and its C API capsule.",
    -1,
    nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_pyrask(void) {
    static bool types_ready = false;
    if (!types_ready) {
        if (tarvex_version_type_ready_(&VersionType, "tarvex.pyrask._ModuleVersionType") < 0 ||
            cast_result_type_ready() < 0)
            return nullptr;
        types_ready = true;
    }
    bool no_capsule;
    if (parse_no_capsule(&no_capsule) < 0) return nullptr;

    PyObject* m = PyModule_Create(&module_def);
    if (m == nullptr) return nullptr;
    static const int32_t version[4] = {TARVEX_SIBLING_DEFAULT_VERSION};
    static const int32_t threshold[4] = {TARVEX_SIBLING_DEFAULT_THRESHOLD};
    if (add_type(m, "_ModuleVersionType", &VersionType) < 0 ||
        add_type(m, "CastResult", &CastResultType) < 0 ||
        tarvex_add_version_attr_(m, &VersionType, TARVEX_VERSION_ATTR, TARVEX_TEST_PYRASK_VERSION,
                                 version, TARVEX_SIBLING_DEFAULT_VERSION_S) < 0 ||
        tarvex_add_version_attr_(m, &VersionType, TARVEX_THRESHOLD_ATTR,
                                 TARVEX_TEST_PYRASK_THRESHOLD, threshold,
                                 TARVEX_SIBLING_DEFAULT_THRESHOLD_S) < 0 ||
        (!no_capsule &&
         tarvex_add_object_(m, TARVEX_PYRASK_CAST_ATTR,
                            PyCapsule_New(cast_api, TARVEX_PYRASK_CAST_CAPSULE, nullptr)) < 0)) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
