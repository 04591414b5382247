/* Binary contract between the extension tarvex.email and its sibling modules
 * tarvex.pymirel and tarvex.pyrask (capsule tables and the version object).
 * Plain C, usable from C and C++; includes Python.h.
 *
 * The extension must not depend on anything here except the layouts, names
 * and entry signatures: it reads version objects without knowing their type
 * and calls the capsule entries with the GIL held.
 */
#ifndef TARVEX_SIBLINGS_ABI_H
#define TARVEX_SIBLINGS_ABI_H

#ifndef PY_SSIZE_T_CLEAN
#define PY_SSIZE_T_CLEAN
#endif
#include <Python.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- module names ---------------------------------------------------------- */
#define TARVEX_PYMIREL_MODULE "tarvex.pymirel"
#define TARVEX_PYRASK_MODULE  "tarvex.pyrask"
#define TARVEX_PYQUELL_MODULE "tarvex.pyquell"
#define TARVEX_PYQUELL_STREAM "BytesAsStream"

/* ---- version objects --------------------------------------------------------
 * Both C siblings expose two attributes holding objects of their own static
 * type ("tarvex.pymirel._ModuleVersionType" / "tarvex.pyrask._ModuleVersionType")
 * with exactly this layout (tp_basicsize == sizeof, tp_itemsize == 0).
 * text is a str (never NULL in a valid object); str(v) and v.view are text;
 * read-only attributes major, minor, patch, sub (int) and view.
 */
#define TARVEX_VERSION_ATTR   "VERSION"
#define TARVEX_THRESHOLD_ATTR "_BACKWARD_COMPATIBILITY_THRESHOLD"

typedef struct TarvexVersionObject {
    PyObject_HEAD
    int32_t major;
    int32_t minor;
    int32_t patch;
    int32_t sub;
    PyObject* text;
} TarvexVersionObject;

#if defined(__x86_64__) && !defined(Py_TRACE_REFS) && !defined(Py_GIL_DISABLED)
#  ifdef __cplusplus
static_assert(sizeof(TarvexVersionObject) == 40, "TarvexVersionObject must be 40 bytes");
#  else
_Static_assert(sizeof(TarvexVersionObject) == 40, "TarvexVersionObject must be 40 bytes");
#  endif
#endif

/* Default values built into the stand-ins. */
#define TARVEX_SIBLING_DEFAULT_VERSION   24, 5, 3, 0
#define TARVEX_SIBLING_DEFAULT_VERSION_S "24.5.3.0"
#define TARVEX_SIBLING_DEFAULT_THRESHOLD   20, 1, 0, 0
#define TARVEX_SIBLING_DEFAULT_THRESHOLD_S "20.1.0.0"

/* ---- tarvex.pymirel capsules -------------------------------------------------
 * Each capsule pointer is a static array of void* (function pointers cast to
 * void*); cast entries back to the typedefs below. */
#define TARVEX_PYMIREL_ENUM_ATTR      "_C_APIT_Enum"
#define TARVEX_PYMIREL_ENUM_CAPSULE   "tarvex.pymirel._C_APIT_Enum"
#define TARVEX_PYMIREL_OBJECT_ATTR    "_C_APIT_Object"
#define TARVEX_PYMIREL_OBJECT_CAPSULE "tarvex.pymirel._C_APIT_Object"
#define TARVEX_PYMIREL_TYPE_ATTR      "_C_APIT_Type"
#define TARVEX_PYMIREL_TYPE_CAPSULE   "tarvex.pymirel._C_APIT_Type"

/* Filled by the "O&" converter of _C_APIT_Enum[0]. */
typedef struct TarvexEnumArg {
    void* value;       /* the Enum's managed handle */
    PyObject* object;  /* new reference to the Enum object (caller releases) */
} TarvexEnumArg;

/* _C_APIT_Enum */
#define TARVEX_ENUM_CONVERT_INDEX 0
#define TARVEX_ENUM_MAKE_INDEX    1
#define TARVEX_ENUM_API_COUNT     2
/* "O&" converter: target is a TarvexEnumArg*. Accepts tarvex.pymirel.Enum (or
 * a subclass): fills target, returns 1. Otherwise raises TypeError
 * "can't build Enum from '<tp_name>'" and returns 0. */
typedef int (*TarvexConvertReflectionEnumFn)(PyObject* obj, void* target);
/* New Enum object owning handle; NULL handle gives None (new ref); NULL with
 * an error on failure. */
typedef PyObject* (*TarvexMakeReflectionEnumFn)(void* handle);

/* _C_APIT_Object and _C_APIT_Type: [0] reserved (NULL) */
#define TARVEX_REFLECTION_RESERVED_INDEX 0
#define TARVEX_REFLECTION_MAKE_INDEX     1
#define TARVEX_REFLECTION_GET_INDEX      2
#define TARVEX_REFLECTION_API_COUNT      3
/* New Object/Type owning handle; NULL handle gives None; NULL with an error on
 * failure. */
typedef PyObject* (*TarvexMakeReflectionObjectFn)(void* handle);
typedef PyObject* (*TarvexMakeReflectionTypeFn)(void* handle);
/* 1 and *out = handle when obj is a reflection Object / Type (or subclass);
 * otherwise 0, *out untouched, no error set. */
typedef int (*TarvexGetReflectionObjectHandleFn)(PyObject* obj, void** out);
typedef int (*TarvexGetReflectionTypeHandleFn)(PyObject* obj, void** out);

/* Reflection objects own their handle: on deallocation they release it via
 * this export of the reference managed side, if that library is loaded. */
#define TARVEX_REF_LIBRARY        "VekInterop.Tarvex.Email.so"
#define TARVEX_REF_RELEASE_SYMBOL "tarvex_ref_release_handle"
typedef void (*TarvexRefReleaseHandleFn)(void* handle);

/* ---- tarvex.pyrask capsule ---------------------------------------------------- */
#define TARVEX_PYRASK_CAST_ATTR    "_C_APIF"
#define TARVEX_PYRASK_CAST_CAPSULE "tarvex.pyrask._C_APIF"
#define TARVEX_CAST_RESULT_INDEX   0
#define TARVEX_PYRASK_API_COUNT    1
/* New tarvex.pyrask.CastResult(status, obj or None). obj is borrowed: the
 * result takes its own reference. NULL with an error on failure. */
typedef PyObject* (*TarvexCastResultFn)(int32_t status, PyObject* obj_or_null);

/* ---- test knobs (environment, read once at module init) ------------------------
 * *_VERSION / *_THRESHOLD: "A.B.C.D" (four signed int32 decimal fields; text
 *   is the string as given), "absent" (attribute not defined), "str" (plain str
 *   "24.5.3.0"), "int" (int 7). Anything else: import fails with ValueError.
 * TARVEX_TEST_PYMIREL_NO_CAPSULE: "Enum", "Object", "Type" (or a comma list):
 *   those capsule attributes are not created.
 * TARVEX_TEST_PYRASK_NO_CAPSULE: "1" omits _C_APIF ("0" keeps it). */
#define TARVEX_TEST_PYMIREL_VERSION    "TARVEX_TEST_PYMIREL_VERSION"
#define TARVEX_TEST_PYMIREL_THRESHOLD  "TARVEX_TEST_PYMIREL_THRESHOLD"
#define TARVEX_TEST_PYRASK_VERSION     "TARVEX_TEST_PYRASK_VERSION"
#define TARVEX_TEST_PYRASK_THRESHOLD   "TARVEX_TEST_PYRASK_THRESHOLD"
#define TARVEX_TEST_PYMIREL_NO_CAPSULE "TARVEX_TEST_PYMIREL_NO_CAPSULE"
#define TARVEX_TEST_PYRASK_NO_CAPSULE  "TARVEX_TEST_PYRASK_NO_CAPSULE"

#ifdef __cplusplus
}
#endif

/* ============================================================================
 * Stand-in implementation helpers, shared by pymirel.cpp and pyrask.cpp only.
 * Compiled only where TARVEX_SIBLINGS_IMPLEMENTATION is defined; the extension
 * never defines it and sees only the contract above.
 * ========================================================================== */
#ifdef TARVEX_SIBLINGS_IMPLEMENTATION
#include <stdlib.h>
#include <string.h>

/* 3.6 declares member/getset names as char*. */
#define TARVEX_CSTR_(s) ((char*)(s))

static void tarvex_version_dealloc_(PyObject* self) {
    Py_CLEAR(((TarvexVersionObject*)self)->text);
    PyObject_Del(self);
}

static PyObject* tarvex_version_str_(PyObject* self) {
    PyObject* text = ((TarvexVersionObject*)self)->text;
    if (text == NULL) return PyUnicode_FromString("");
    Py_INCREF(text);
    return text;
}

static PyObject* tarvex_version_repr_(PyObject* self) {
    PyObject* text = ((TarvexVersionObject*)self)->text;
    if (text == NULL) return PyUnicode_FromFormat("<%s: >", Py_TYPE(self)->tp_name);
    return PyUnicode_FromFormat("<%s: %U>", Py_TYPE(self)->tp_name, text);
}

#define TARVEX_VERSION_GETTER_(field) \
    static PyObject* tarvex_version_get_##field##_(PyObject* self, void* closure) { \
        (void)closure; \
        return PyLong_FromLong((long)((TarvexVersionObject*)self)->field); \
    }
TARVEX_VERSION_GETTER_(major)
TARVEX_VERSION_GETTER_(minor)
TARVEX_VERSION_GETTER_(patch)
TARVEX_VERSION_GETTER_(sub)
#undef TARVEX_VERSION_GETTER_

/* view: the version text (same object as str(v)), as tarvex.email's own
 * version type does. */
static PyObject* tarvex_version_get_view_(PyObject* self, void* closure) {
    (void)closure;
    return tarvex_version_str_(self);
}

static PyGetSetDef tarvex_version_getset_[] = {
    {TARVEX_CSTR_("major"), tarvex_version_get_major_, NULL, NULL, NULL},
    {TARVEX_CSTR_("minor"), tarvex_version_get_minor_, NULL, NULL, NULL},
    {TARVEX_CSTR_("patch"), tarvex_version_get_patch_, NULL, NULL, NULL},
    {TARVEX_CSTR_("sub"), tarvex_version_get_sub_, NULL, NULL, NULL},
    {TARVEX_CSTR_("view"), tarvex_version_get_view_, NULL, TARVEX_CSTR_("the text"), NULL},
    {NULL, NULL, NULL, NULL, NULL}};

/* Fill and ready a zero-initialised static type object. */
static int tarvex_version_type_ready_(PyTypeObject* t, const char* tp_name) {
    t->tp_name = tp_name;
    t->tp_basicsize = sizeof(TarvexVersionObject);
    t->tp_itemsize = 0;
    t->tp_flags = Py_TPFLAGS_DEFAULT;
    t->tp_doc = "Module version (layout: TarvexVersionObject in siblings_abi.h).";
    t->tp_dealloc = tarvex_version_dealloc_;
    t->tp_repr = tarvex_version_repr_;
    t->tp_str = tarvex_version_str_;
    t->tp_getset = tarvex_version_getset_;
    return PyType_Ready(t);
}

static PyObject* tarvex_version_new_(PyTypeObject* t, const int32_t f[4], const char* text) {
    TarvexVersionObject* v;
    PyObject* s = PyUnicode_FromString(text);
    if (s == NULL) return NULL;
    v = PyObject_New(TarvexVersionObject, t);
    if (v == NULL) {
        Py_DECREF(s);
        return NULL;
    }
    v->major = f[0];
    v->minor = f[1];
    v->patch = f[2];
    v->sub = f[3];
    v->text = s;
    return (PyObject*)v;
}

/* "A.B.C.D": four decimal int32 fields, optional sign, nothing else. */
static int tarvex_parse_version_(const char* s, int32_t out[4]) {
    int i;
    for (i = 0; i < 4; ++i) {
        int neg = 0;
        long long v = 0;
        if (*s == '-' || *s == '+') {
            neg = (*s == '-');
            ++s;
        }
        if (*s < '0' || *s > '9') return -1;
        while (*s >= '0' && *s <= '9') {
            v = v * 10 + (*s - '0');
            if (v > 2147483648LL) return -1;
            ++s;
        }
        if (neg) v = -v;
        if (v > 2147483647LL || v < -2147483647LL - 1) return -1;
        out[i] = (int32_t)v;
        if (i < 3) {
            if (*s != '.') return -1;
            ++s;
        }
    }
    return *s == '\0' ? 0 : -1;
}

/* Add module attribute attr: a version object, or what the knob env says. */
static int tarvex_add_version_attr_(PyObject* m, PyTypeObject* t, const char* attr,
                                    const char* env, const int32_t dflt[4],
                                    const char* dflt_text) {
    const char* knob = getenv(env);
    PyObject* value;
    if (knob == NULL) {
        value = tarvex_version_new_(t, dflt, dflt_text);
    } else if (strcmp(knob, "absent") == 0) {
        return 0;
    } else if (strcmp(knob, "str") == 0) {
        value = PyUnicode_FromString(TARVEX_SIBLING_DEFAULT_VERSION_S);
    } else if (strcmp(knob, "int") == 0) {
        value = PyLong_FromLong(7);
    } else {
        int32_t f[4];
        if (tarvex_parse_version_(knob, f) != 0) {
            PyErr_Format(PyExc_ValueError,
                         "%s: malformed value '%s' (expected 'A.B.C.D' with int32 fields, "
                         "'absent', 'str' or 'int')",
                         env, knob);
            return -1;
        }
        value = tarvex_version_new_(t, f, knob);
    }
    if (value == NULL) return -1;
    if (PyModule_AddObject(m, attr, value) < 0) {
        Py_DECREF(value);
        return -1;
    }
    return 0;
}

/* PyModule_AddObject that always consumes value. */
static int tarvex_add_object_(PyObject* m, const char* name, PyObject* value) {
    if (value == NULL) return -1;
    if (PyModule_AddObject(m, name, value) < 0) {
        Py_DECREF(value);
        return -1;
    }
    return 0;
}

#endif /* TARVEX_SIBLINGS_IMPLEMENTATION */

#endif /* TARVEX_SIBLINGS_ABI_H */
