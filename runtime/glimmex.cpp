// The runtime sub-module `_glimmex` with `_interop` (adapter types) and
// `_generic` (generic wrapper types).
#include "startup.h"
#include "adapters.h"
#include "generated_hooks.h"
#include "stream.h"

namespace tarvex {

// A size of -1 tells Python that the module keeps its state in C globals and does not support
// being set up again for a sub-interpreter.
static PyModuleDef glimmex_def = {PyModuleDef_HEAD_INIT, "tarvex.email._glimmex", nullptr, -1,
                                  nullptr, nullptr, nullptr, nullptr, nullptr};
static PyModuleDef interop_def = {PyModuleDef_HEAD_INIT, "tarvex.email._glimmex._interop", nullptr,
                                  -1, nullptr, nullptr, nullptr, nullptr, nullptr};
static PyModuleDef generic_def = {PyModuleDef_HEAD_INIT, "tarvex.email._glimmex._generic", nullptr,
                                  -1, nullptr, nullptr, nullptr, nullptr, nullptr};

static PyObject* create_module(PyModuleDef* def) {
    // A reported startup fault and a failed creation both leave null, so they end in the same
    // coded error and callers need one test.
    PyObject* module = startup_fault("module", def->m_name) ? nullptr : PyModule_Create2(def, 1013);
    if (!module) raise_module_init_error(kCodeCreateModule, def->m_name);
    return module;
}

// Returns the `_glimmex` module (borrowed from the root), or null with a coded error.
PyObject* build_glimmex_module(PyObject* root) {
    PyObject* glimmex = create_module(&glimmex_def);
    if (!glimmex) return nullptr;
    PyObject* interop = create_module(&interop_def);
    if (!interop || add_submodule(glimmex, interop, "_interop") < 0) {
        Py_DECREF(glimmex);
        return nullptr;
    }
    PyObject* generic = create_module(&generic_def);
    if (!generic || add_submodule(glimmex, generic, "_generic") < 0) {
        Py_DECREF(glimmex);
        return nullptr;
    }
    // Types are added once both sub-modules exist, since add_runtime_types fills the two together.
    // The chain stops at the first failing step.
    if (add_adapter_types(interop) < 0 || add_stream_types(interop) < 0 ||
        add_runtime_types(interop, generic) < 0 || build_generic_types(generic) < 0) {
        Py_DECREF(glimmex);
        return nullptr;
    }
    // The root is touched last: a failure in an earlier step leaves it without a `_glimmex`
    // attribute.
    if (add_submodule(root, glimmex, "_glimmex") < 0) return nullptr;
    return glimmex;
}

}  // namespace tarvex
