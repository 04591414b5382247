// PyInit_email: puts the whole system in place in a fixed order.
#include <string>

#include "runtime_hooks.h"
#include "startup.h"

namespace tarvex {

CastResultFn cast_result = nullptr;
ReflectionApi reflection = {};

static const char kRootName[] = "tarvex.email";

int import_reflection() {
    PyObject* module = import_dependency(kRootName, "tarvex.pymirel", kRequiredSiblingVersion);
    if (!module) return -1;
    static const char* const capsules[3] = {"tarvex.pymirel._C_APIT_Enum",
                                            "tarvex.pymirel._C_APIT_Object",
                                            "tarvex.pymirel._C_APIT_Type"};
    void** tables[3];
    for (int i = 0; i < 3; ++i) {
        tables[i] = static_cast<void**>(PyCapsule_Import(capsules[i], 0));
        if (!tables[i]) {
            raise_capsule_import_error(capsules[i]);
            Py_DECREF(module);
            return -1;
        }
    }
    reflection.convert_enum = reinterpret_cast<int (*)(PyObject*, void*)>(tables[0][0]);
    reflection.make_enum = reinterpret_cast<PyObject* (*)(void*)>(tables[0][1]);
    reflection.make_object = reinterpret_cast<PyObject* (*)(void*)>(tables[1][1]);
    reflection.get_object_handle = reinterpret_cast<int (*)(PyObject*, void**)>(tables[1][2]);
    reflection.make_type = reinterpret_cast<PyObject* (*)(void*)>(tables[2][1]);
    reflection.get_type_handle = reinterpret_cast<int (*)(PyObject*, void**)>(tables[2][2]);
    Py_DECREF(module);
    return 0;
}

static int import_cast_result() {
    PyObject* module = import_dependency(kRootName, "tarvex.pyrask", kRequiredSiblingVersion);
    if (!module) return -1;
    static const char capsule[] = "tarvex.pyrask._C_APIF";
    void** table = static_cast<void**>(PyCapsule_Import(capsule, 0));
    if (!table) {
        Py_DECREF(module);
        raise_capsule_import_error(capsule);
        return -1;
    }
    cast_result = reinterpret_cast<CastResultFn>(table[0]);
    Py_DECREF(module);
    return 0;
}

static int add_version(PyObject* root, const char* name, int32_t a, int32_t b, int32_t c,
                       int32_t d, const char* text) {
    PyObject* version = make_version(a, b, c, d, text);
    if (!version) return -1;
    if (startup_fault("add", (std::string(kRootName) + "." + name).c_str()) ||
        PyModule_AddObject(root, name, version) < 0) {
        Py_DECREF(version);
        return -1;
    }
    return 0;
}

static PyObject* fail(int code, PyObject* root) {
    raise_module_load_error(kRootName, code);
    Py_XDECREF(root);
    forget_entered_modules(true);
    return nullptr;
}

static PyObject* get_pyinstaller_hook_dirs(PyObject*, PyObject*) {
    PyObject* root = PyState_FindModule(&root_module_def);
    if (!root) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "module tarvex.email not found");
        return nullptr;
    }
    PyObject* file = PyModule_GetFilenameObject(root);
    if (!file) return nullptr;
    PyObject* os_path = PyImport_ImportModule("os.path");
    if (!os_path) {
        raise_maybe_chained(PyExc_ImportError,
                            "Unable to import the specified module %s. The module not found or "
                            "errors occurred while initializing it.",
                            "os.path");
        Py_DECREF(file);
        return nullptr;
    }
    PyObject* folder = PyObject_CallMethodObjArgs(os_path, names.dirname, file, nullptr);
    Py_DECREF(file);
    if (!folder) {
        Py_DECREF(os_path);
        return nullptr;
    }
    PyObject* result = PyList_New(5);
    static const char* const subs[5] = {nullptr, "email", "pymirel", "pyrask", "pyquell"};
    for (int i = 0; result && i < 5; ++i) {
        PyObject* item;
        if (!subs[i]) {
            item = PyObject_CallMethod(os_path, "join", "Os", folder, "__pyinstaller");
        } else {
            item = PyObject_CallMethod(os_path, "join", "Oss", folder, subs[i], "__pyinstaller");
        }
        if (!item) {
            Py_CLEAR(result);
            break;
        }
        PyList_SET_ITEM(result, i, item);
    }
    Py_DECREF(folder);
    Py_DECREF(os_path);
    return result;
}

static PyMethodDef root_methods[] = {
    {"get_pyinstaller_hook_dirs", get_pyinstaller_hook_dirs, METH_NOARGS,
     "Function required by PyInstaller. Returns paths to module\nPyInstaller hooks. Not intended "
     "to be called explicitly.\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef root_module_def = {
    PyModuleDef_HEAD_INIT, kRootName, nullptr, -1, root_methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace tarvex

using namespace tarvex;

namespace {

// Building the module tree allocates tens of thousands of long-lived objects
// (types, descriptors, enumeration classes); the cyclic collector would scan
// them again and again while they are made (about 5M instructions, 6 % of the
// import on 3.11). It is paused for the whole of PyInit_email and resumed
// afterwards, also after a failed import, only when it was running, so a
// gc.disable() made before the import stays. While it is paused, Python code
// that runs meanwhile sees gc.isenabled() False and no collection: another
// thread, whenever the import gives up the GIL (the finders' file system
// calls), and the sys.meta_path finders and "import" audit hooks called for
// the modules imported from here (tarvex.pymirel and tarvex.pyrask among them).
class CollectorPause {
public:
    CollectorPause() {
#if PY_VERSION_HEX >= 0x030A0000
        was_enabled_ = PyGC_Disable() == 1;
#else
        PyObject* gc = PyImport_ImportModule("gc");
        PyObject* on = gc ? PyObject_CallMethod(gc, "isenabled", nullptr) : nullptr;
        was_enabled_ = on == Py_True;
        Py_XDECREF(on);
        if (was_enabled_) {
            PyObject* r = PyObject_CallMethod(gc, "disable", nullptr);
            if (!r) was_enabled_ = false;
            Py_XDECREF(r);
        }
        Py_XDECREF(gc);
        PyErr_Clear();  // without the gc module the build simply runs with the collector on
#endif
    }
    ~CollectorPause() {
        if (!was_enabled_) return;
#if PY_VERSION_HEX >= 0x030A0000
        PyGC_Enable();
#else
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);  // a failed import keeps its error
        PyObject* gc = PyImport_ImportModule("gc");
        PyObject* r = gc ? PyObject_CallMethod(gc, "enable", nullptr) : nullptr;
        Py_XDECREF(r);
        Py_XDECREF(gc);
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
#endif
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    bool was_enabled_ = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_email(void) {
    CollectorPause pause;
    EnumLookupScope enum_lookups;
    intern_names();
    if (import_reflection() < 0) return fail(kCodePymirel, nullptr);
    if (import_cast_result() < 0) return fail(kCodePyrask, nullptr);
    if (initialize_interop("VekInterop.Tarvex.Email", "tarvex") < 0) return fail(kCodeHost, nullptr);
    PyObject* root = build_module_tree();
    if (!root) return fail(kCodeModuleTree, nullptr);
    if (!build_glimmex_module(root)) return fail(kCodeGlimmex, root);
    if (add_type(root, &ModuleVersionType, "_ModuleVersionType") < 0)
        return fail(kCodeVersionType, root);
    if (add_version(root, "VERSION", 25, 7, 0, 0, "25.7.0.0") < 0) return fail(kCodeVersion, root);
    if (add_version(root, "_BACKWARD_COMPATIBILITY_THRESHOLD", 22, 6, 0, 0, "22.6.0.0") < 0)
        return fail(kCodeThreshold, root);
    forget_entered_modules(false);
    return root;
}
