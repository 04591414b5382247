// Stand-in for the sibling module tarvex.pymirel: reflection classes Type,
// Object and Enum wrapping a managed handle, the version attributes, and the
// capsules _C_APIT_Enum / _C_APIT_Object / _C_APIT_Type (see siblings_abi.h).
// Single-phase init, public C API only, Python 3.6 .. 3.13.
#define TARVEX_SIBLINGS_IMPLEMENTATION
#include "siblings_abi.h"

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

struct ReflectionObject {
    PyObject_HEAD
    void* handle;
    int owned;  // 1: made through a capsule entry, releases the handle on dealloc
};

PyTypeObject VersionType = {PyVarObject_HEAD_INIT(NULL, 0)};
PyTypeObject TypeType = {PyVarObject_HEAD_INIT(NULL, 0)};
PyTypeObject ObjectType = {PyVarObject_HEAD_INIT(NULL, 0)};
PyTypeObject EnumType = {PyVarObject_HEAD_INIT(NULL, 0)};

// ---- handle release through the reference managed side ----------------------
// The library is only used when somebody else loaded it (RTLD_NOLOAD); the
// symbol is looked up once per loaded instance and cached. The NOLOAD open
// pins the library for the duration of the call and is closed again.
void* g_release_lib = nullptr;
TarvexRefReleaseHandleFn g_release_fn = nullptr;

void release_handle(void* handle) {
    void* lib = dlopen(TARVEX_REF_LIBRARY, RTLD_NOLOAD | RTLD_LAZY);
    if (lib == nullptr) {
        dlerror();
        return;
    }
    if (lib != g_release_lib) {
        dlerror();
        g_release_fn = reinterpret_cast<TarvexRefReleaseHandleFn>(
            dlsym(lib, TARVEX_REF_RELEASE_SYMBOL));
        g_release_lib = lib;
    }
    if (g_release_fn != nullptr) g_release_fn(handle);
    dlclose(lib);
}

// ---- reflection classes ------------------------------------------------------
void reflection_dealloc(PyObject* self) {
    ReflectionObject* r = reinterpret_cast<ReflectionObject*>(self);
    void* handle = r->handle;
    r->handle = nullptr;
    if (handle != nullptr && r->owned) {
        // Deallocation may run while an error is pending, and the managed side
        // reports a bad handle through a Python error: keep the two apart.
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        release_handle(handle);
        if (PyErr_Occurred()) PyErr_WriteUnraisable(self);
        PyErr_Restore(type, value, tb);
    }
    Py_TYPE(self)->tp_free(self);
}

// Type(handle_int): a borrowed wrapper (never releases), for tests.
PyObject* reflection_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static char kw_handle[] = "handle";
    static char* kwlist[] = {kw_handle, nullptr};
    PyObject* arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", kwlist, &arg)) return nullptr;
    PyObject* index = PyNumber_Index(arg);
    if (index == nullptr) return nullptr;
    unsigned long long value = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
    if (value > static_cast<unsigned long long>(UINTPTR_MAX)) {
        PyErr_SetString(PyExc_OverflowError, "handle does not fit in a pointer");
        return nullptr;
    }
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    ReflectionObject* r = reinterpret_cast<ReflectionObject*>(self);
    r->handle = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
    r->owned = 0;
    return self;
}

PyObject* reflection_repr(PyObject* self) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%llx",
             static_cast<unsigned long long>(
                 reinterpret_cast<uintptr_t>(reinterpret_cast<ReflectionObject*>(self)->handle)));
    return PyUnicode_FromFormat("<%s handle=%s>", Py_TYPE(self)->tp_name, buf);
}

PyObject* reflection_get_handle(PyObject* self, void*) {
    return PyLong_FromVoidPtr(reinterpret_cast<ReflectionObject*>(self)->handle);
}

PyGetSetDef reflection_getset[] = {
    {TARVEX_CSTR_("handle"), reflection_get_handle, nullptr,
     TARVEX_CSTR_("the managed handle (int)"), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

int reflection_type_ready(PyTypeObject* t, const char* name, const char* doc) {
    t->tp_name = name;
    t->tp_basicsize = sizeof(ReflectionObject);
    t->tp_itemsize = 0;
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    t->tp_doc = doc;
    t->tp_dealloc = reflection_dealloc;
    t->tp_repr = reflection_repr;
    t->tp_getset = reflection_getset;
    t->tp_new = reflection_new;
    return PyType_Ready(t);
}

PyObject* make_reflection(PyTypeObject* t, void* handle) {
    if (handle == nullptr) Py_RETURN_NONE;
    PyObject* self = t->tp_alloc(t, 0);
    if (self == nullptr) return nullptr;
    ReflectionObject* r = reinterpret_cast<ReflectionObject*>(self);
    r->handle = handle;
    r->owned = 1;
    return self;
}

int get_reflection_handle(PyTypeObject* t, PyObject* obj, void** out) {
    if (obj == nullptr || !PyObject_TypeCheck(obj, t)) return 0;
    if (out != nullptr) *out = reinterpret_cast<ReflectionObject*>(obj)->handle;
    return 1;
}

// ---- capsule entries ------------------------------------------------------------
extern "C" int convert_reflection_enum(PyObject* obj, void* target) {
    if (obj == nullptr || !PyObject_TypeCheck(obj, &EnumType)) {
        PyErr_Format(PyExc_TypeError, "can't build Enum from '%s'",
                     obj ? Py_TYPE(obj)->tp_name : "NULL");
        return 0;
    }
    TarvexEnumArg* arg = static_cast<TarvexEnumArg*>(target);
    arg->value = reinterpret_cast<ReflectionObject*>(obj)->handle;
    Py_INCREF(obj);
    arg->object = obj;
    return 1;
}

extern "C" PyObject* make_reflection_enum(void* handle) { return make_reflection(&EnumType, handle); }
extern "C" PyObject* make_reflection_object(void* handle) { return make_reflection(&ObjectType, handle); }
extern "C" PyObject* make_reflection_type(void* handle) { return make_reflection(&TypeType, handle); }
extern "C" int get_reflection_object_handle(PyObject* obj, void** out) {
    return get_reflection_handle(&ObjectType, obj, out);
}
extern "C" int get_reflection_type_handle(PyObject* obj, void** out) {
    return get_reflection_handle(&TypeType, obj, out);
}

// Check the entries against the contract typedefs at compile time.
const TarvexConvertReflectionEnumFn check_convert = convert_reflection_enum;
const TarvexMakeReflectionEnumFn check_make_enum = make_reflection_enum;
const TarvexMakeReflectionObjectFn check_make_object = make_reflection_object;
const TarvexGetReflectionObjectHandleFn check_get_object = get_reflection_object_handle;
const TarvexMakeReflectionTypeFn check_make_type = make_reflection_type;
const TarvexGetReflectionTypeHandleFn check_get_type = get_reflection_type_handle;

void* enum_api[TARVEX_ENUM_API_COUNT] = {
    reinterpret_cast<void*>(check_convert),
    reinterpret_cast<void*>(check_make_enum),
};
void* object_api[TARVEX_REFLECTION_API_COUNT] = {
    nullptr,
    reinterpret_cast<void*>(check_make_object),
    reinterpret_cast<void*>(check_get_object),
};
void* type_api[TARVEX_REFLECTION_API_COUNT] = {
    nullptr,
    reinterpret_cast<void*>(check_make_type),
    reinterpret_cast<void*>(check_get_type),
};

// TARVEX_TEST_PYMIREL_NO_CAPSULE: comma-separated subset of Enum,Object,Type.
int parse_no_capsule(bool* no_enum, bool* no_object, bool* no_type) {
    *no_enum = *no_object = *no_type = false;
    const char* knob = getenv(TARVEX_TEST_PYMIREL_NO_CAPSULE);
    if (knob == nullptr) return 0;
    const char* p = knob;
    for (;;) {
        const char* end = strchr(p, ',');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        if (n == 4 && strncmp(p, "Enum", 4) == 0) *no_enum = true;
        else if (n == 6 && strncmp(p, "Object", 6) == 0) *no_object = true;
        else if (n == 4 && strncmp(p, "Type", 4) == 0) *no_type = true;
        else {
            PyErr_Format(PyExc_ValueError,
                         "%s: malformed value '%s' (expected 'Enum', 'Object' or 'Type')",
                         TARVEX_TEST_PYMIREL_NO_CAPSULE, knob);
            return -1;
        }
        if (end == nullptr) return 0;
        p = end + 1;
    }
}

int add_type(PyObject* m, const char* name, PyTypeObject* t) {
    Py_INCREF(reinterpret_cast<PyObject*>(t));
    return tarvex_add_object_(m, name, reinterpret_cast<PyObject*>(t));
}

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    TARVEX_PYMIREL_MODULE,
    "Stand-in for tarvex.pymirel: reflection wrappers and their C API capsules.",
    -1,
    nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_pymirel(void) {
    static bool types_ready = false;
    if (!types_ready) {
        if (tarvex_version_type_ready_(&VersionType, "tarvex.pymirel._ModuleVersionType") < 0 ||
            reflection_type_ready(&TypeType, "tarvex.pymirel.Type", "Reflection type wrapper.") < 0 ||
            reflection_type_ready(&ObjectType, "tarvex.pymirel.Object", "Reflection object wrapper.") < 0 ||
            reflection_type_ready(&EnumType, "tarvex.pymirel.Enum", "Reflection enum wrapper.") < 0)
            return nullptr;
        types_ready = true;
    }
    bool no_enum, no_object, no_type;
    if (parse_no_capsule(&no_enum, &no_object, &no_type) < 0) return nullptr;

    PyObject* m = PyModule_Create(&module_def);
    if (m == nullptr) return nullptr;
    static const int32_t version[4] = {TARVEX_SIBLING_DEFAULT_VERSION};
    static const int32_t threshold[4] = {TARVEX_SIBLING_DEFAULT_THRESHOLD};
    if (add_type(m, "_ModuleVersionType", &VersionType) < 0 ||
        add_type(m, "Type", &TypeType) < 0 || add_type(m, "Object", &ObjectType) < 0 ||
        add_type(m, "Enum", &EnumType) < 0 ||
        tarvex_add_version_attr_(m, &VersionType, TARVEX_VERSION_ATTR, TARVEX_TEST_PYMIREL_VERSION,
                                 version, TARVEX_SIBLING_DEFAULT_VERSION_S) < 0 ||
        tarvex_add_version_attr_(m, &VersionType, TARVEX_THRESHOLD_ATTR,
                                 TARVEX_TEST_PYMIREL_THRESHOLD, threshold,
                                 TARVEX_SIBLING_DEFAULT_THRESHOLD_S) < 0 ||
        (!no_enum && tarvex_add_object_(m, TARVEX_PYMIREL_ENUM_ATTR,
                                        PyCapsule_New(enum_api, TARVEX_PYMIREL_ENUM_CAPSULE,
                                                      nullptr)) < 0) ||
        (!no_object && tarvex_add_object_(m, TARVEX_PYMIREL_OBJECT_ATTR,
                                          PyCapsule_New(object_api, TARVEX_PYMIREL_OBJECT_CAPSULE,
                                                        nullptr)) < 0) ||
        (!no_type && tarvex_add_object_(m, TARVEX_PYMIREL_TYPE_ATTR,
                                        PyCapsule_New(type_api, TARVEX_PYMIREL_TYPE_CAPSULE,
                                                      nullptr)) < 0)) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
