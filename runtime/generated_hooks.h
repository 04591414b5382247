// The functions the generated layer defines for the runtime's start-up (the build
// tree's generated/ext/), so that no runtime file includes a generated header.
#ifndef TARVEX_GENERATED_HOOKS_H
#define TARVEX_GENERATED_HOOKS_H

#include <Python.h>

namespace tarvex {

// Adds the generated runtime wrapper types to `_interop` and `_generic`.
int add_runtime_types(PyObject* interop, PyObject* generic);

// Readies the generic wrapper types and adds them to `_generic`.
int build_generic_types(PyObject* generic);

}  // namespace tarvex

#endif
