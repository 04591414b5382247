"""The C helper the benchmarks build to switch callgrind's collection on and off around a
counted loop (`_tarvex_cg`: toggle, zero, dump)."""

HELPER = r"""
#include <Python.h>
#include <valgrind/callgrind.h>
static PyObject* toggle(PyObject* m, PyObject* a) { CALLGRIND_TOGGLE_COLLECT; Py_RETURN_NONE; }
static PyObject* zero(PyObject* m, PyObject* a) { CALLGRIND_ZERO_STATS; Py_RETURN_NONE; }
static PyObject* dump(PyObject* m, PyObject* a) { CALLGRIND_DUMP_STATS; Py_RETURN_NONE; }
static PyMethodDef methods[] = {{"toggle", toggle, METH_NOARGS, 0}, {"zero", zero, METH_NOARGS, 0},
                                {"dump", dump, METH_NOARGS, 0}, {0, 0, 0, 0}};
static struct PyModuleDef def = {PyModuleDef_HEAD_INIT, "_tarvex_cg", 0, -1, methods};
PyMODINIT_FUNC PyInit__tarvex_cg(void) { return PyModule_Create(&def); }
"""
