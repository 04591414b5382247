// Start-up services shared by every part of the extension: interned names,
// chained errors, the coded import-time reporters, dependency and type imports,
// the version object, and the sibling modules' entry points.
#ifndef TARVEX_STARTUP_H
#define TARVEX_STARTUP_H

#include <Python.h>
#include <stdint.h>

namespace tarvex {

// Interned names, created once by intern_names and kept for the process.
struct InternedNames {
    PyObject* empty;
    // file objects
    PyObject *write, *readinto, *seek, *flush, *close, *closed, *readable, *writable, *seekable,
        *tell, *truncate, *release;
    // type-dict markers
    PyObject *clr_host, *clr_castable_obj, *additional_interfaces, *implicit_interfaces;
    // enum
    PyObject *EnumType, *IntEnum, *IntFlag;
    // values
    PyObject *UUID, *Decimal, *DecimalTuple, *datetime, *timezone, *bytes_le, *exponent, *sign,
        *digits, *as_tuple, *tzinfo, *utcoffset, *utc;
    // streams
    PyObject *RawIOBase, *BufferedIOBase, *BytesAsStream;
    // lists
    PyObject *extend, *pop, *clear, *remove, *index;
    // errors
    PyObject *format_exception, *format_exception_only, *FormatCallbackException, *unknown,
        *qualname;
    // versions and hook dirs
    PyObject *VERSION, *BACKWARD_COMPATIBILITY_THRESHOLD, *dirname, *join;
};
extern InternedNames names;
void intern_names();

// Raises `type` with the formatted message, chained (cause and context) to the
// pending error. Called only while an error is pending.
void raise_chained(PyObject* type, const char* format, ...);
// Chained when an error is pending, plain otherwise.
void raise_maybe_chained(PyObject* type, const char* format, ...);

void raise_capsule_import_error(const char* capsule);
void raise_module_load_error(const char* module, int code);
void raise_module_init_error(int code, const char* module);
void raise_submodule_init_error(int code, const char* parent, const char* child);
void raise_type_init_error(int code, const char* type_name);
void raise_type_member_init_error(int code, const char* owner, const char* member);

// Import-time error codes.
enum StartupCode : int {
    kCodeVersion = -1001,
    kCodeAddSubmodule = -1002,
    kCodeCreateModule = -1003,
    kCodeVersionType = -1004,
    kCodeGlimmex = -1005,
    kCodeModuleTree = -1006,
    kCodeHost = -1007,
    kCodePyrask = -1008,
    kCodePymirel = -1009,
    kCodeEnum = -1013,
    kCodeAddMember = -1014,
    kCodeTypeReady = -1015,
    kCodeClrHostMarker = -1016,
    kCodeAdditionalInterfaces = -1017,
    kCodeImplicitInterfaces = -1018,
    kCodeThreshold = -1019,
    kCodeStaticMember = -1020,
    kCodeCastableMarker = -1021,
    kCodePackagePath = -1022,
};

extern const int32_t kRequiredSiblingVersion[4];

// Fault injection into the start-up steps, compiled only into test builds
// (TARVEX_FAULT_INJECTION): the environment variable TARVEX_TEST_FAIL_STEP
// names one step as "<step>:<name>", and that step fails as if CPython had
// refused it, with MemoryError "injected failure (<step>:<name>)" pending.
// Steps: module (creating a module; its name), submodule (entering a child
// module; the child's name), ready (PyType_Ready; tp_name), additional,
// implicit, host_marker, castable_marker (the type-dict entries; tp_name),
// register (entering a type into the TypeRegistry; tp_name),
// add (adding a type, enumeration or version object to its module or outer
// class; its full name), statics (a statics populator; tp_name), enum
// (building an enumeration class; its full name), enum_build (inside the
// enumeration builder: the castable marker, "<full name>", or the store of one
// reflection method, "<full name>.<method>"), package (__package__ and
// __path__ of a module; its name). Elsewhere this is the constant false.
#ifdef TARVEX_FAULT_INJECTION
bool startup_fault(const char* step, const char* name);
#else
inline bool startup_fault(const char*, const char*) { return false; }
#endif
// PyType_Ready through the injection point.
inline int ready_type(PyTypeObject* type) {
    return startup_fault("ready", type->tp_name) ? -1 : PyType_Ready(type);
}

// Imports `module` and tests its version attributes against `required`.
PyObject* import_dependency(const char* caller, const char* module, const int32_t required[4]);
// Imports `module` and returns its attribute `name` (an interned str).
PyObject* import_type(const char* module, PyObject* name);

// ---- the version object ---------------------------------------------------------
struct VersionObject {
    PyObject_HEAD
    int32_t fields[4];  // major, minor, patch, sub
    PyObject* text;
};
extern PyTypeObject ModuleVersionType;
PyObject* make_version(int32_t major, int32_t minor, int32_t patch, int32_t sub, const char* text);
// Order of two field arrays: -1, 0 or +1.
int compare_versions(const int32_t a[4], const int32_t b[4]);

// ---- the sibling modules' entry points ---------------------------------------------
typedef PyObject* (*CastResultFn)(int32_t status, PyObject* object);
extern CastResultFn cast_result;

struct ReflectionApi {
    int (*convert_enum)(PyObject*, void*);
    PyObject* (*make_enum)(void* handle);
    PyObject* (*make_object)(void* handle);
    int (*get_object_handle)(PyObject*, void** out);
    PyObject* (*make_type)(void* handle);
    int (*get_type_handle)(PyObject*, void** out);
};
extern ReflectionApi reflection;
int import_reflection();

// ---- start-up steps -------------------------------------------------------------------
int initialize_interop(const char* assembly, const char* family);
PyObject* build_module_tree();
PyObject* build_glimmex_module(PyObject* root);
// Readies `type` and adds it to `module` under `name`: 0, or -1 with a coded error.
int add_type(PyObject* module, PyTypeObject* type, const char* name);
// Adds `child` to `parent` under `attribute` and under its full name in
// sys.modules, so `import a.b.c` finds it. Steals `child`. 0, or -1 (code -1002).
int add_submodule(PyObject* parent, PyObject* child, const char* attribute);
// Ends an import: after a failure (true) the names add_submodule entered in
// sys.modules are taken out again, so nothing half-built can be imported.
void forget_entered_modules(bool failed);

extern PyModuleDef root_module_def;

}  // namespace tarvex

#endif
