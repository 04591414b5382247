// The module tree: the root module and the recipe every namespace follows.
#include <string>
#include <vector>

#include "startup.h"

namespace tarvex {
int populate_root_namespace(PyObject* root);

// Full names entered in sys.modules by the import under way.
static std::vector<std::string> entered_modules;
}

namespace tarvex {

int add_type(PyObject* module, PyTypeObject* type, const char* name) {
    if (ready_type(type) < 0) {
        raise_type_init_error(kCodeTypeReady, type->tp_name);
        return -1;
    }
    Py_INCREF(type);
    if (startup_fault("add", type->tp_name) ||
        PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(type)) < 0) {
        Py_DECREF(type);
        raise_type_member_init_error(kCodeAddMember, PyModule_GetName(module), type->tp_name);
        return -1;
    }
    return 0;
}

int add_submodule(PyObject* parent, PyObject* child, const char* attribute) {
    const char* parent_name = PyModule_GetName(parent);
    const char* child_name = PyModule_GetName(child);
    if (!parent_name || !child_name) {
        Py_DECREF(child);
        return -1;
    }
    // Entered in sys.modules under the full name, so that `import a.b.c` and
    // `from a.b import c` find the namespace.
    // A failed import takes them out again (forget_entered_modules).
    PyObject* modules = PyImport_GetModuleDict();
    if (startup_fault("submodule", child_name) ||
        PyDict_SetItemString(modules, child_name, child) < 0) {
        raise_submodule_init_error(kCodeAddSubmodule, parent_name, child_name);
        Py_DECREF(child);
        return -1;
    }
    entered_modules.push_back(std::string(child_name));
    if (PyModule_AddObject(parent, attribute, child) < 0) {
        raise_submodule_init_error(kCodeAddSubmodule, parent_name, child_name);
        Py_DECREF(child);
        return -1;
    }
    return 0;
}

void forget_entered_modules(bool failed) {
    if (failed) {
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        PyObject* modules = PyImport_GetModuleDict();
        for (const std::string& name : entered_modules)
            if (PyDict_DelItemString(modules, name.c_str()) < 0) PyErr_Clear();
        PyErr_Restore(type, value, tb);
    }
    entered_modules.clear();
}

// A namespace module with `__package__` and an empty `__path__`, so that its
// sub-modules can be imported by name.
static int set_package_attributes(PyObject* module, const char* name) {
    PyObject* package = startup_fault("package", name) ? nullptr : PyUnicode_FromString(name);
    if (!package || PyModule_AddObject(module, "__package__", package) < 0) {
        Py_XDECREF(package);
        raise_module_init_error(kCodePackagePath, name);
        return -1;
    }
    PyObject* path = PyList_New(0);
    if (!path || PyModule_AddObject(module, "__path__", path) < 0) {
        Py_XDECREF(path);
        raise_module_init_error(kCodePackagePath, name);
        return -1;
    }
    return 0;
}

PyObject* build_module_tree() {
    PyObject* root = startup_fault("module", root_module_def.m_name) ? nullptr
                                                                     : PyModule_Create2(&root_module_def, 1013);
    if (!root) {
        raise_module_init_error(kCodeCreateModule, root_module_def.m_name);
        return nullptr;
    }
    // The descriptor types, the namespace modules, the root enumerations and classes.
    if (populate_root_namespace(root) < 0) {
        Py_DECREF(root);
        return nullptr;
    }
    if (set_package_attributes(root, root_module_def.m_name) < 0) {
        Py_DECREF(root);
        return nullptr;
    }
    return root;
}

}  // namespace tarvex
