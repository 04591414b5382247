// Test-only module `_tarvex_runtime_probe`: the wrapper runtime (wrapper.cpp,
// registry.cpp, descriptors.cpp) compiled against a scripted stand-in of the
// host tables and the managed entries. Every stand-in entry writes a line to a
// call log and answers from a small configuration, so tests can see exactly
// which entry ran with which arguments. The reflection entries are stand-ins
// too (tuples); the cast result comes from the real tarvex.pyrask capsule.
#include <Python.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "class_templates.h"
#include "members.h"
#include "startup.h"
#include "wrapper.h"

#include "runtime_probe_standins.h"

// ---- what the runtime takes from the host ------------------------------------------------------

namespace tarvex {

CastResultFn cast_result = nullptr;
ReflectionApi reflection = {};

ExchangeHostApi& exchange_host_api() {
    static ExchangeHostApi table{};
    return table;
}

ObjectHostApi& object_host_api() {
    static ObjectHostApi table{};
    return table;
}

void free_instance(ManagedHandle handle) {
    if (!handle) return;
    log_entry("FreeInstance", num(handle));
    raises("FreeInstance");
}

void free_value_instance(ManagedHandle handle) {
    if (!handle) return;
    log_entry("FreeValueInstance", num(handle));
    raises("FreeValueInstance");
}

}  // namespace tarvex

using namespace tarvex;

// ---- probe wrapper types ------------------------------------------------------------------------

PyTypeObject ThingType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject DerivedType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject IFaceType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject StaticThingType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject ValueThingType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject NoCtorType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject BrokenType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject BrokenRefType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject UnmarkedType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// Slots of class_api(): ReInterpret 0, IsAssignable 1, CastAs 2, CastTo 3, TypeOf 4.
#define CLASS_BTP {4, 3, -1, 0, -1, 2, 1, -1, -1}
#define IFACE_BTP {0, 1, -1, -1, -1, 2, 3, -1, -1}
#define STATIC_BTP {0, -1, -1, -1, -1, -1, -1, -1, -1}

extern const ClassInfo kThing = {&ThingType, "Thing", class_api, ok_status, CLASS_BTP, kCastClass};
extern const ClassInfo kDerived = {&DerivedType, "Derived", class_api, ok_status, CLASS_BTP,
                                   kCastClass};
extern const ClassInfo kIFace = {&IFaceType, "IFace", interface_api, ok_status, IFACE_BTP,
                                 kCastInterface};
extern const ClassInfo kStatic = {&StaticThingType, "StaticThing", static_api, ok_status,
                                  STATIC_BTP, kCastStatic};
extern const ClassInfo kValue = {&ValueThingType, "ValueThing", class_api, ok_status, CLASS_BTP,
                                 kCastClass};
extern const ClassInfo kNoCtor = {&NoCtorType, "NoCtor", class_api, ok_status, CLASS_BTP,
                                  kCastClass};
extern const ClassInfo kBroken = {&BrokenType, "Broken", class_api, failed_status, CLASS_BTP,
                                  kCastClass};
extern const ClassInfo kBrokenRef = {&BrokenRefType, "BrokenRef", class_api, referenced_status,
                                     CLASS_BTP, kCastClass};
extern const ClassInfo kUnmarked = {&UnmarkedType, "Unmarked", class_api, ok_status, CLASS_BTP,
                                    kCastClass};

PyObject* g_color = nullptr;  // the enumeration class handed to install_enum
extern const EnumInfo kColor = {&g_color, "Color", enum_api, ok_status};
extern const EnumInfo kBrokenColor = {&g_color, "Color", enum_api, failed_status};
PyObject* g_wide_color = nullptr;  // the 64-bit enumeration class handed to install_enum
extern const EnumInfo kWideColor = {&g_wide_color, "WideColor", wide_enum_api, ok_status, true};

// Thing(handle): stores the handle through replace_handle, as a constructor does.
int thing_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    long long handle = 0;
    static const char* kwlist[] = {"handle", nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "L", const_cast<char**>(kwlist), &handle))
        return -1;
    replace_handle(self, ptr(handle));
    return 0;
}

#define CAST_FAMILY(INFO)                                                                     \
    {"__enter__", wrapper_enter, METH_NOARGS, nullptr},                                       \
        {"__exit__", wrapper_exit, METH_VARARGS, nullptr},                                    \
        {"get_type", wrapper_get_type, METH_NOARGS, nullptr},                                 \
        {"_type_of", type_of<&INFO>, METH_NOARGS | METH_STATIC, nullptr},                     \
        {"_cast_to", cast_to<&INFO>, METH_O | METH_STATIC, nullptr},                          \
        {"_cast_from", shared_cast_from, METH_O, nullptr},                                    \
        {"_reinterpret_obj", reinterpret_obj<&INFO>, METH_O | METH_STATIC, nullptr},          \
        {"_cast_as", cast_as<&INFO>, METH_O | METH_STATIC, nullptr},                          \
        {"_is_assignable", is_assignable<&INFO>, METH_O | METH_STATIC, nullptr},              \
    {                                                                                         \
        nullptr, nullptr, 0, nullptr                                                          \
    }

PyMethodDef thing_methods[] = {CAST_FAMILY(kThing)};
PyMethodDef derived_methods[] = {CAST_FAMILY(kDerived)};
PyMethodDef iface_methods[] = {CAST_FAMILY(kIFace)};
PyMethodDef static_methods[] = {CAST_FAMILY(kStatic)};
PyMethodDef value_methods[] = {CAST_FAMILY(kValue)};
PyMethodDef noctor_methods[] = {CAST_FAMILY(kNoCtor)};
PyMethodDef broken_methods[] = {CAST_FAMILY(kBroken)};
PyMethodDef brokenref_methods[] = {CAST_FAMILY(kBrokenRef)};
PyMethodDef unmarked_methods[] = {CAST_FAMILY(kUnmarked)};

void setup_type(PyTypeObject* t, const char* name, PyTypeObject* base, newfunc tp_new, initproc init,
                PyMethodDef* methods, destructor dealloc = wrapper_dealloc) {
    t->tp_name = name;
    t->tp_basicsize = sizeof(WrapperObject);
    t->tp_dealloc = dealloc;
    t->tp_repr = wrapper_repr;
    t->tp_hash = wrapper_hash;
    t->tp_richcompare = wrapper_richcompare;
    t->tp_flags = Py_TPFLAGS_DEFAULT;
    t->tp_methods = methods;
    t->tp_base = base;
    t->tp_init = init;
    t->tp_new = tp_new;
}

// ---- descriptor fixtures: plain C functions echoing what they receive ----------------------

PyObject* or_none(PyObject* o) { return o ? o : Py_None; }

PyObject* echo_noargs(PyObject* self, PyObject* arg) {
    return Py_BuildValue("(sOO)", "noargs", or_none(self), or_none(arg));
}
PyObject* echo_o(PyObject* self, PyObject* arg) {
    return Py_BuildValue("(sOO)", "o", or_none(self), or_none(arg));
}
PyObject* echo_varargs(PyObject* self, PyObject* args, PyObject* kwargs) {
    return Py_BuildValue("(sOOO)", "varargs", or_none(self), or_none(args), or_none(kwargs));
}
PyObject* echo_varargs_nokw(PyObject* self, PyObject* args) {
    return Py_BuildValue("(sOO)", "varargs_nokw", or_none(self), or_none(args));
}

PyMethodDef fixture_methods[] = {
    {"noargs", echo_noargs, METH_NOARGS, "noargs doc"},
    {"o", echo_o, METH_O, ""},
    {"varargs", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(echo_varargs)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"varargs_nokw", echo_varargs_nokw, METH_VARARGS, nullptr},
    {"static_noargs", echo_noargs, METH_NOARGS | METH_STATIC, "static doc"},
    {"static_o", echo_o, METH_O | METH_STATIC, nullptr},
    {"static_varargs",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(echo_varargs)),
     METH_VARARGS | METH_KEYWORDS | METH_STATIC, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

long long g_reads = 0;
PyObject* counter_get(PyObject* self, void*) {
    ++g_reads;
    return Py_BuildValue("(OL)", or_none(self), g_reads);
}
PyObject* closure_get(PyObject*, void* closure) {
    return PyUnicode_FromString(static_cast<const char*>(closure));
}
char kClosureText[] = "closure text";

PyGetSetDef fixture_attributes[] = {
    {const_cast<char*>("COUNTER"), counter_get, nullptr, const_cast<char*>("counter doc"), nullptr},
    {const_cast<char*>("CLOSURE"), closure_get, nullptr, const_cast<char*>(""), kClosureText},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef* fixture_method(const char* name) {
    for (PyMethodDef* m = fixture_methods; m->ml_name; ++m)
        if (strcmp(m->ml_name, name) == 0) return m;
    PyErr_Format(PyExc_KeyError, "no fixture method %s", name);
    return nullptr;
}

PyGetSetDef* fixture_attribute(const char* name) {
    for (PyGetSetDef* a = fixture_attributes; a->name; ++a)
        if (strcmp(a->name, name) == 0) return a;
    PyErr_Format(PyExc_KeyError, "no fixture attribute %s", name);
    return nullptr;
}

PyMethodDef color_methods[] = {
    {"_type_of", enum_type_of<&kColor>, METH_NOARGS | METH_STATIC, nullptr},
    {"_cast_to", enum_cast_to<&kColor>, METH_O | METH_STATIC, nullptr},
    {"_cast_from", shared_cast_from, METH_O, nullptr},
    {"_reinterpret_obj", enum_reinterpret_obj<&kColor>, METH_O | METH_STATIC, nullptr},
    {"_as_uni_enum", enum_as_uni_enum<&kColor>, METH_NOARGS, nullptr},
    {"_cast_as", enum_cast_as<&kColor>, METH_O | METH_STATIC, nullptr},
    {"_is_assignable", enum_is_assignable<&kColor>, METH_O | METH_STATIC, nullptr},
    {"get_type", enum_get_type<&kColor>, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef wide_color_methods[] = {
    {"_type_of", enum_type_of<&kWideColor>, METH_NOARGS | METH_STATIC, nullptr},
    {"_cast_to", enum_cast_to<&kWideColor>, METH_O | METH_STATIC, nullptr},
    {"_cast_from", shared_cast_from, METH_O, nullptr},
    {"_reinterpret_obj", enum_reinterpret_obj<&kWideColor>, METH_O | METH_STATIC, nullptr},
    {"_as_uni_enum", enum_as_uni_enum<&kWideColor>, METH_NOARGS, nullptr},
    {"_cast_as", enum_cast_as<&kWideColor>, METH_O | METH_STATIC, nullptr},
    {"_is_assignable", enum_is_assignable<&kWideColor>, METH_O | METH_STATIC, nullptr},
    {"get_type", enum_get_type<&kWideColor>, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ---- helpers of the probe functions -------------------------------------------------------------

bool as_handle(PyObject* obj, ManagedHandle* out) {
    long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) return false;
    *out = ptr(v);
    return true;
}

bool as_type(PyObject* obj, PyTypeObject** out) {
    if (!PyType_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "a type is required");
        return false;
    }
    *out = reinterpret_cast<PyTypeObject*>(obj);
    return true;
}

bool type_list(PyObject* seq, std::vector<PyTypeObject*>* out) {
    PyObject* fast = PySequence_Fast(seq, "a sequence of types is required");
    if (!fast) return false;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast); ++i) {
        PyTypeObject* t;
        if (!as_type(PySequence_Fast_GET_ITEM(fast, i), &t)) {
            Py_DECREF(fast);
            return false;
        }
        out->push_back(t);
    }
    Py_DECREF(fast);
    return true;
}

bool u16_of(PyObject* str, std::u16string* out) {
    PyObject* bytes = PyUnicode_AsEncodedString(str, "utf-16-le", "surrogatepass");
    if (!bytes) return false;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(bytes));
    Py_ssize_t n = PyBytes_GET_SIZE(bytes);
    out->clear();
    for (Py_ssize_t i = 0; i + 1 < n; i += 2) out->push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    Py_DECREF(bytes);
    return true;
}

PyObject* type_or_none(PyTypeObject* t) {
    PyObject* r = t ? reinterpret_cast<PyObject*>(t) : Py_None;
    Py_INCREF(r);
    return r;
}

PyObject* record_or_none(bool ok, const ObjectArg& record) {
    if (!ok) Py_RETURN_NONE;
    return Py_BuildValue("(iL)", record.kind, num(record.handle));
}

// ---- probe functions ------------------------------------------------------------------------------

PyObject* p_log(PyObject*, PyObject*) {
    PyObject* list = PyList_New(0);
    for (const std::string& line : g_log) {
        PyObject* s = PyUnicode_FromString(line.c_str());
        if (!s || PyList_Append(list, s) < 0) {
            Py_XDECREF(s);
            Py_DECREF(list);
            return nullptr;
        }
        Py_DECREF(s);
    }
    g_log.clear();
    return list;
}

PyObject* p_reset(PyObject*, PyObject*) {
    g_log.clear();
    g_cfg.clear();
    g_type_names.clear();
    Py_RETURN_NONE;
}

// configure(name=value, ...): integers for the stand-in entries.
PyObject* p_configure(PyObject*, PyObject* args, PyObject* kwargs) {
    if (!kwargs) Py_RETURN_NONE;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
        long long v = PyLong_AsLongLong(value);
        if (v == -1 && PyErr_Occurred()) return nullptr;
        g_cfg[PyUnicode_AsUTF8(key)] = v;
    }
    Py_RETURN_NONE;
}

PyObject* p_set_type_name(PyObject*, PyObject* args) {
    long long handle;
    PyObject* name;
    if (!PyArg_ParseTuple(args, "LU", &handle, &name)) return nullptr;
    std::u16string u;
    if (!u16_of(name, &u)) return nullptr;
    g_type_names[handle] = u;
    Py_RETURN_NONE;
}

PyObject* p_handle_of(PyObject*, PyObject* obj) {
    if (!is_module_wrapper(obj)) {
        PyErr_SetString(PyExc_TypeError, "not a wrapper");
        return nullptr;
    }
    return PyLong_FromLongLong(num(handle_of(obj)));
}

PyObject* p_check_args(PyObject*, PyObject* args) {
    Py_ssize_t given;
    const char* name;
    int min, max;
    if (!PyArg_ParseTuple(args, "nzii", &given, &name, &min, &max)) return nullptr;
    if (check_argument_count(given, name, min, max)) return nullptr;
    Py_RETURN_FALSE;
}

PyObject* p_repr_with_pending(PyObject*, PyObject* obj) {
    PyErr_SetString(PyExc_ValueError, "held");
    PyObject* result = Py_TYPE(obj)->tp_repr(obj);
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    PyObject* out = Py_BuildValue("(OO)", result ? result : Py_None, value ? value : Py_None);
    Py_XDECREF(result);
    Py_XDECREF(value);
    return out;
}

// clear_with_pending(list): empties the list, dropping the last references to its
// items, while ValueError "held" is pending; returns the error pending afterwards.
PyObject* p_clear_with_pending(PyObject*, PyObject* list) {
    if (!PyList_Check(list)) {
        PyErr_SetString(PyExc_TypeError, "a list");
        return nullptr;
    }
    PyErr_SetString(PyExc_ValueError, "held");
    int rc = PyList_SetSlice(list, 0, PyList_GET_SIZE(list), nullptr);
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (rc < 0) {
        PyErr_Restore(type, value, tb);
        return nullptr;
    }
    PyErr_NormalizeException(&type, &value, &tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return value ? value : (Py_INCREF(Py_None), Py_None);
}

PyObject* p_set_clr_host_marker(PyObject*, PyObject* obj) {
    PyTypeObject* t;
    if (!as_type(obj, &t)) return nullptr;
    if (!set_clr_host_marker(t)) return nullptr;
    Py_RETURN_NONE;
}

PyObject* p_set_castable_marker(PyObject*, PyObject* args) {
    PyObject *obj, *value;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "OO", &obj, &value) || !as_type(obj, &t)) return nullptr;
    if (!set_castable_marker(t, value)) return nullptr;
    Py_RETURN_NONE;
}

PyObject* set_interfaces(PyObject* args, bool additional) {
    PyObject *obj, *seq;
    PyTypeObject* t;
    std::vector<PyTypeObject*> types;
    if (!PyArg_ParseTuple(args, "OO", &obj, &seq) || !as_type(obj, &t) || !type_list(seq, &types))
        return nullptr;
    bool ok = additional ? set_additional_interfaces(t, types.data(), types.size())
                         : set_implicit_interfaces(t, types.data(), types.size());
    if (!ok) return nullptr;
    Py_RETURN_NONE;
}
PyObject* p_set_additional_interfaces(PyObject*, PyObject* args) { return set_interfaces(args, true); }
PyObject* p_set_implicit_interfaces(PyObject*, PyObject* args) { return set_interfaces(args, false); }

PyObject* p_get_clr_host_kind(PyObject*, PyObject* obj) {
    ObjectArg record = {-1, nullptr};
    if (!get_clr_host_kind(obj, &record)) Py_RETURN_NONE;
    return PyLong_FromLong(record.kind);
}

PyObject* p_has_clr_host_marker(PyObject*, PyObject* obj) { return PyBool_FromLong(has_clr_host_marker(obj)); }
PyObject* p_is_module_wrapper(PyObject*, PyObject* obj) { return PyBool_FromLong(is_module_wrapper(obj)); }

PyObject* p_get_wrapper_kind(PyObject*, PyObject* obj) {
    int32_t kind = -1;
    if (!get_wrapper_kind(obj, &kind)) Py_RETURN_NONE;
    return PyLong_FromLong(kind);
}

PyObject* p_has_additional_interface(PyObject*, PyObject* args) {
    PyObject *obj, *type;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "OO", &obj, &type) || !as_type(type, &t)) return nullptr;
    return PyBool_FromLong(has_additional_interface(obj, t));
}

PyObject* p_type_set_contains(PyObject*, PyObject* args) {
    PyObject *type, *key, *item;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "OUO", &type, &key, &item) || !as_type(type, &t)) return nullptr;
    return PyBool_FromLong(type_set_contains(t, key, item));
}

PyObject* p_has_implicit_interface(PyObject*, PyObject* args) {
    PyObject *type, *declared;
    PyTypeObject *t, *d;
    if (!PyArg_ParseTuple(args, "OO", &type, &declared) || !as_type(type, &t) || !as_type(declared, &d))
        return nullptr;
    return PyBool_FromLong(has_implicit_interface(t, d));
}

PyObject* p_extract_object_record(PyObject*, PyObject* obj) {
    ObjectArg record = {-1, ptr(-1)};
    bool ok = extract_object_record(obj, &record);
    if (PyErr_Occurred()) return nullptr;
    return record_or_none(ok, record);
}

PyObject* p_extract_wrapper_record(PyObject*, PyObject* obj) {
    ObjectArg record = {-1, ptr(-1)};
    bool ok = extract_wrapper_record(obj, &record);
    if (PyErr_Occurred()) return nullptr;
    return record_or_none(ok, record);
}

PyObject* p_extract_wrapper_handle(PyObject*, PyObject* obj) {
    ManagedHandle handle = ptr(-1);
    bool ok = extract_wrapper_handle(obj, &handle);
    if (PyErr_Occurred()) return nullptr;
    if (!ok) Py_RETURN_NONE;
    return PyLong_FromLongLong(num(handle));
}

// ---- registry and result wrapping ----------------------------------------------------------------

PyObject* p_register(PyObject*, PyObject* args) {
    PyObject *name, *type;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "UO", &name, &type) || !as_type(type, &t)) return nullptr;
    std::u16string u;
    if (!u16_of(name, &u)) return nullptr;
    if (register_type(u, t) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject* p_register_ascii(PyObject*, PyObject* args) {
    const char* name;
    PyObject* type;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "sO", &name, &type) || !as_type(type, &t)) return nullptr;
    if (register_type(name, t) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject* p_find(PyObject*, PyObject* name) {
    std::u16string u;
    if (!PyUnicode_Check(name) || !u16_of(name, &u)) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "str required");
        return nullptr;
    }
    return type_or_none(find_registered_type(u));
}

PyObject* p_name_hash(PyObject*, PyObject* name) {
    std::u16string u;
    if (!PyUnicode_Check(name) || !u16_of(name, &u)) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "str required");
        return nullptr;
    }
    return PyLong_FromUnsignedLongLong(hash_type_name(u));
}

PyObject* p_lookup_by_key(PyObject*, PyObject* args) {
    long long handle, key;
    if (!PyArg_ParseTuple(args, "LL", &handle, &key)) return nullptr;
    PyTypeObject* t = lookup_type_by_key(ptr(handle), ptr(key));
    if (PyErr_Occurred()) return nullptr;
    return type_or_none(t);
}

PyObject* p_lookup_of_result(PyObject*, PyObject* args) {
    long long handle, key;
    if (!PyArg_ParseTuple(args, "LL", &handle, &key)) return nullptr;
    PyTypeObject* t = lookup_type_of_result(TypedHandle{ptr(handle), ptr(key)});
    if (PyErr_Occurred()) return nullptr;
    return type_or_none(t);
}

PyObject* p_wrap_handle(PyObject*, PyObject* args) {
    long long handle;
    PyObject* type;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "LO", &handle, &type) || !as_type(type, &t)) return nullptr;
    return wrap_handle(ptr(handle), t);
}

PyObject* p_wrap_result(PyObject*, PyObject* args) {
    long long handle, key;
    PyObject* type;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "LLO", &handle, &key, &type) || !as_type(type, &t)) return nullptr;
    return wrap_result(TypedHandle{ptr(handle), ptr(key)}, t);
}

// (kind, value, key, declared): value is an int handle, or for kind 2 the Python object.
bool result_record(PyObject* args, ResultRecord* record, PyTypeObject** declared) {
    int kind;
    PyObject *value, *type;
    long long key;
    if (!PyArg_ParseTuple(args, "iOLO", &kind, &value, &key, &type) || !as_type(type, declared))
        return false;
    record->kind = kind;
    record->type_key = ptr(key);
    if (kind == 2) {
        record->value = value == Py_None ? nullptr : value;
        return true;
    }
    ManagedHandle h;
    if (!as_handle(value, &h)) return false;
    record->value = h;
    return true;
}

PyObject* p_wrap_class_result(PyObject*, PyObject* args) {
    ResultRecord record;
    PyTypeObject* declared;
    if (!result_record(args, &record, &declared)) return nullptr;
    return wrap_class_result(record, declared);
}

PyObject* p_wrap_interface_result(PyObject*, PyObject* args) {
    ResultRecord record;
    PyTypeObject* declared;
    if (!result_record(args, &record, &declared)) return nullptr;
    return wrap_interface_result(record, declared);
}

PyObject* p_wrap_stream_result(PyObject*, PyObject* args) {
    ResultRecord record;
    PyTypeObject* declared;
    if (!result_record(args, &record, &declared)) return nullptr;
    return wrap_stream_result(record, declared);
}

PyObject* p_wrap_by_dynamic_type(PyObject*, PyObject* args) {
    long long handle, key;
    if (!PyArg_ParseTuple(args, "LL", &handle, &key)) return nullptr;
    return wrap_by_dynamic_type(ptr(handle), ptr(key));
}

// -> (result code, object or None, error pending after the call)
PyObject* p_wrap_by_dynamic_type_status(PyObject*, PyObject* args) {
    long long handle, key;
    if (!PyArg_ParseTuple(args, "LL", &handle, &key)) return nullptr;
    PyObject* out = nullptr;
    int rc = wrap_by_dynamic_type_status(ptr(handle), ptr(key), &out);
    bool pending = PyErr_Occurred() != nullptr;
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    if (pending) {
        PyErr_Fetch(&type, &value, &tb);
        PyErr_NormalizeException(&type, &value, &tb);
    }
    PyObject* result = Py_BuildValue("(iOO)", rc, out ? out : Py_None, value ? value : Py_None);
    Py_XDECREF(out);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return result;
}

// ---- converters ---------------------------------------------------------------------------------------

PyObject* p_convert_thing(PyObject*, PyObject* args) {
    ManagedHandle handle = ptr(-1);
    if (!PyArg_ParseTuple(args, "O&", convert_class<&kThing>, &handle)) return nullptr;
    return PyLong_FromLongLong(num(handle));
}

PyObject* p_convert_broken(PyObject*, PyObject* args) {
    ManagedHandle handle = ptr(-1);
    if (!PyArg_ParseTuple(args, "O&", convert_class<&kBroken>, &handle)) return nullptr;
    return PyLong_FromLongLong(num(handle));
}

PyObject* p_convert_iface(PyObject*, PyObject* args) {
    ObjectArg record = {-1, ptr(-1)};
    if (!PyArg_ParseTuple(args, "O&", convert_interface<&kIFace>, &record)) return nullptr;
    return Py_BuildValue("(iL)", record.kind, num(record.handle));
}

PyObject* p_convert_color(PyObject*, PyObject* args) {
    int32_t value = -12345;
    if (!PyArg_ParseTuple(args, "O&", convert_enum<&kColor>, &value)) return nullptr;
    return PyLong_FromLong(value);
}

PyObject* p_wrap_color(PyObject*, PyObject* args) {
    int value;
    if (!PyArg_ParseTuple(args, "i", &value)) return nullptr;
    return wrap_enum<&kColor>(value);
}

PyObject* p_convert_wide_color(PyObject*, PyObject* args) {
    int64_t value = -12345;
    if (!PyArg_ParseTuple(args, "O&", convert_enum64<&kWideColor>, &value)) return nullptr;
    return PyLong_FromLongLong(value);
}

PyObject* p_wrap_wide_color(PyObject*, PyObject* args) {
    long long value;
    if (!PyArg_ParseTuple(args, "L", &value)) return nullptr;
    return wrap_enum<&kWideColor>(value);
}

PyObject* p_broken_color_type_of(PyObject*, PyObject*) { return enum_type_of<&kBrokenColor>(nullptr, nullptr); }

// install_enum(cls, wide=False): keeps the class (as Color, or as the 64-bit
// WideColor) and stores the eight members in its dictionary.
PyObject* p_install_enum(PyObject*, PyObject* args) {
    PyObject* cls;
    int wide = 0;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "O|p", &cls, &wide) || !as_type(cls, &t)) return nullptr;
    Py_INCREF(cls);
    Py_XSETREF(wide ? g_wide_color : g_color, cls);
    for (PyMethodDef* m = wide ? wide_color_methods : color_methods; m->ml_name; ++m) {
        PyObject* d = (m->ml_flags & METH_STATIC) ? new_static_method_descr(t, m)
                                                   : new_instance_method_descr(t, m);
        if (!d) return nullptr;
        int rc = PyDict_SetItemString(t->tp_dict, m->ml_name, d);
        Py_DECREF(d);
        if (rc < 0) return nullptr;
    }
    PyType_Modified(t);
    Py_RETURN_NONE;
}

// build_enum(name, base, [(member, value), ...], module): the module's enumeration
// builder over those members, as an import runs it (one lookup scope), with
// the Color reflection methods.
PyObject* g_built_enum = nullptr;
PyObject* p_build_enum(PyObject*, PyObject* args) {
    const char *name, *base, *module;
    PyObject* pairs;
    if (!PyArg_ParseTuple(args, "ssO!s", &name, &base, &PyList_Type, &pairs, &module)) return nullptr;
    std::vector<std::string> names;
    std::vector<EnumMember> members;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pairs); ++i) {
        const char* member;
        long long value;
        if (!PyArg_ParseTuple(PyList_GET_ITEM(pairs, i), "sL", &member, &value)) return nullptr;
        names.emplace_back(member);
        members.push_back({nullptr, value});
    }
    for (size_t i = 0; i < members.size(); ++i) members[i].name = names[i].c_str();
    static std::map<std::string, std::string> kept_names;  // EnumInfo keeps its name
    const char* kept = kept_names.emplace(name, name).first->second.c_str();
    EnumInfo info = {&g_built_enum, kept, enum_api, ok_status};
    std::vector<PyMethodDef> statics, instance;
    for (PyMethodDef* m = color_methods; m->ml_name; ++m)
        ((m->ml_flags & METH_STATIC) ? statics : instance).push_back(*m);
    statics.push_back({nullptr, nullptr, 0, nullptr});
    instance.push_back({nullptr, nullptr, 0, nullptr});
    EnumLookupScope scope;
    return build_enum_class(&info, module, base, members.data(), members.size(), statics.data(), instance.data());
}

// ---- descriptors ----------------------------------------------------------------------------------------

const char* str_arg(PyObject* obj) { return PyUnicode_Check(obj) ? PyUnicode_AsUTF8(obj) : nullptr; }

PyObject* p_method_object(PyObject*, PyObject* args) {
    PyObject *owner, *name, *self = nullptr;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "OU|O", &owner, &name, &self) || !as_type(owner, &t)) return nullptr;
    PyMethodDef* m = fixture_method(str_arg(name));
    return m ? new_method_object(t, m, self) : nullptr;
}

PyObject* p_instance_descr(PyObject*, PyObject* args) {
    PyObject *owner, *name;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "OU", &owner, &name) || !as_type(owner, &t)) return nullptr;
    PyMethodDef* m = fixture_method(str_arg(name));
    return m ? new_instance_method_descr(t, m) : nullptr;
}

PyObject* p_static_descr(PyObject*, PyObject* args) {
    PyObject *owner, *name;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "OU", &owner, &name) || !as_type(owner, &t)) return nullptr;
    PyMethodDef* m = fixture_method(str_arg(name));
    return m ? new_static_method_descr(t, m) : nullptr;
}

PyObject* p_mix_descr(PyObject*, PyObject* args) {
    PyObject *owner, *static_name, *instance_name;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "OUU", &owner, &static_name, &instance_name) || !as_type(owner, &t))
        return nullptr;
    PyMethodDef* s = fixture_method(str_arg(static_name));
    if (!s) return nullptr;
    PyMethodDef* i = fixture_method(str_arg(instance_name));
    return i ? new_mix_method_descr(t, s, i) : nullptr;
}

PyObject* p_field_descr(PyObject*, PyObject* args) {
    PyObject *owner, *name;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "OU", &owner, &name) || !as_type(owner, &t)) return nullptr;
    PyGetSetDef* a = fixture_attribute(str_arg(name));
    return a ? new_field_descr(t, a) : nullptr;
}

// install(type, name, value): stores into the type's dictionary, as the builders do.
PyObject* p_install(PyObject*, PyObject* args) {
    PyObject *type, *name, *value;
    PyTypeObject* t;
    if (!PyArg_ParseTuple(args, "OUO", &type, &name, &value) || !as_type(type, &t)) return nullptr;
    if (PyDict_SetItem(t->tp_dict, name, value) < 0) return nullptr;
    PyType_Modified(t);
    Py_RETURN_NONE;
}

PyObject* p_ready_descriptor_types(PyObject*, PyObject*) {
    if (ready_descriptor_types() < 0) return nullptr;
    return Py_BuildValue("(OOOOO)", &FieldDescrType, &InstanceMethodDescrType, &StaticMethodDescrType,
                         &MixMethodDescrType, &MethodObjectType);
}

#define FN(name, flags) {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(p_##name)), flags, nullptr}

PyMethodDef probe_methods[] = {
    FN(log, METH_NOARGS),
    FN(reset, METH_NOARGS),
    FN(configure, METH_VARARGS | METH_KEYWORDS),
    FN(set_type_name, METH_VARARGS),
    FN(handle_of, METH_O),
    FN(check_args, METH_VARARGS),
    FN(repr_with_pending, METH_O),
    FN(clear_with_pending, METH_O),
    FN(set_clr_host_marker, METH_O),
    FN(set_castable_marker, METH_VARARGS),
    FN(set_additional_interfaces, METH_VARARGS),
    FN(set_implicit_interfaces, METH_VARARGS),
    FN(get_clr_host_kind, METH_O),
    FN(has_clr_host_marker, METH_O),
    FN(is_module_wrapper, METH_O),
    FN(get_wrapper_kind, METH_O),
    FN(has_additional_interface, METH_VARARGS),
    FN(type_set_contains, METH_VARARGS),
    FN(has_implicit_interface, METH_VARARGS),
    FN(extract_object_record, METH_O),
    FN(extract_wrapper_record, METH_O),
    FN(extract_wrapper_handle, METH_O),
    FN(register, METH_VARARGS),
    FN(register_ascii, METH_VARARGS),
    FN(find, METH_O),
    FN(name_hash, METH_O),
    FN(lookup_by_key, METH_VARARGS),
    FN(lookup_of_result, METH_VARARGS),
    FN(wrap_handle, METH_VARARGS),
    FN(wrap_result, METH_VARARGS),
    FN(wrap_class_result, METH_VARARGS),
    FN(wrap_interface_result, METH_VARARGS),
    FN(wrap_stream_result, METH_VARARGS),
    FN(wrap_by_dynamic_type, METH_VARARGS),
    FN(wrap_by_dynamic_type_status, METH_VARARGS),
    FN(convert_thing, METH_VARARGS),
    FN(convert_broken, METH_VARARGS),
    FN(convert_iface, METH_VARARGS),
    FN(convert_color, METH_VARARGS),
    FN(wrap_color, METH_VARARGS),
    FN(broken_color_type_of, METH_NOARGS),
    FN(install_enum, METH_VARARGS),
    FN(build_enum, METH_VARARGS),
    FN(convert_wide_color, METH_VARARGS),
    FN(wrap_wide_color, METH_VARARGS),
    FN(method_object, METH_VARARGS),
    FN(instance_descr, METH_VARARGS),
    FN(static_descr, METH_VARARGS),
    FN(mix_descr, METH_VARARGS),
    FN(field_descr, METH_VARARGS),
    FN(install, METH_VARARGS),
    FN(ready_descriptor_types, METH_NOARGS),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef probe_module = {PyModuleDef_HEAD_INIT, "_tarvex_runtime_probe", nullptr, -1, probe_methods,
                            nullptr, nullptr, nullptr, nullptr};

int setup_host() {
    ObjectHostApi& object = object_host_api();
    object.to_string_of_obj = to_string_of_obj;
    object.get_hash_of_obj = get_hash_of_obj;
    object.is_equals_of_obj = is_equals_of_obj;
    object.get_obj_type = get_obj_type;
    object.dispose = dispose;
    ExchangeHostApi& exchange = exchange_host_api();
    exchange.get_type_name = get_type_name;
    exchange.box_stc_target = box_stc_target;
    reflection.make_type = make_type;
    reflection.make_enum = make_enum;
    reflection.make_object = make_object;
    reflection.get_object_handle = get_object_handle;
    reflection.get_type_handle = get_type_handle;
    PyObject* pyrask = PyImport_ImportModule("tarvex.pyrask");
    if (!pyrask) return -1;
    Py_DECREF(pyrask);
    void** table = static_cast<void**>(PyCapsule_Import("tarvex.pyrask._C_APIF", 0));
    if (!table) return -1;
    cast_result = reinterpret_cast<CastResultFn>(table[0]);
    return 0;
}

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__tarvex_runtime_probe(void) {
    intern_names();
    if (setup_host() < 0) return nullptr;
    setup_type(&ThingType, "_tarvex_runtime_probe.Thing", nullptr, class_new<&kThing>, thing_init,
               thing_methods);
    setup_type(&DerivedType, "_tarvex_runtime_probe.Derived", &ThingType, class_new<&kDerived>,
               thing_init, derived_methods);
    setup_type(&IFaceType, "_tarvex_runtime_probe.IFace", nullptr, class_new<&kIFace>,
               no_constructor_init, iface_methods);
    setup_type(&StaticThingType, "_tarvex_runtime_probe.StaticThing", nullptr, class_new<&kStatic>,
               no_constructor_init, static_methods);
    setup_type(&ValueThingType, "_tarvex_runtime_probe.ValueThing", nullptr, class_new<&kValue>,
               thing_init, value_methods, value_wrapper_dealloc);
    setup_type(&NoCtorType, "_tarvex_runtime_probe.NoCtor", nullptr, class_new<&kNoCtor>,
               no_constructor_init, noctor_methods);
    setup_type(&BrokenType, "_tarvex_runtime_probe.Broken", nullptr, class_new<&kBroken>, thing_init,
               broken_methods);
    setup_type(&BrokenRefType, "_tarvex_runtime_probe.BrokenRef", nullptr, class_new<&kBrokenRef>,
               thing_init, brokenref_methods);
    setup_type(&UnmarkedType, "_tarvex_runtime_probe.Unmarked", nullptr, class_new<&kUnmarked>,
               thing_init, unmarked_methods);
    PyObject* module = PyModule_Create(&probe_module);
    if (!module) return nullptr;
    struct {
        PyTypeObject* type;
        const char* name;
        bool marked;
    } types[] = {{&ThingType, "Thing", true},         {&DerivedType, "Derived", true},
                 {&IFaceType, "IFace", true},         {&StaticThingType, "StaticThing", true},
                 {&ValueThingType, "ValueThing", true}, {&NoCtorType, "NoCtor", true},
                 {&BrokenType, "Broken", true},       {&BrokenRefType, "BrokenRef", true},
                 {&UnmarkedType, "Unmarked", false}};
    for (auto& entry : types) {
        if (PyType_Ready(entry.type) < 0 || (entry.marked && !set_clr_host_marker(entry.type))) {
            Py_DECREF(module);
            return nullptr;
        }
        Py_INCREF(entry.type);
        if (PyModule_AddObject(module, entry.name, reinterpret_cast<PyObject*>(entry.type)) < 0) {
            Py_DECREF(entry.type);
            Py_DECREF(module);
            return nullptr;
        }
    }
    // A value-type class carries Ellipsis; Derived stands in for Thing and implements IFace.
    PyTypeObject* thing = &ThingType;
    PyTypeObject* iface = &IFaceType;
    if (PyDict_SetItem(ValueThingType.tp_dict, names.clr_host, Py_Ellipsis) < 0 ||
        !set_implicit_interfaces(&DerivedType, &thing, 1) ||
        !set_additional_interfaces(&DerivedType, &iface, 1)) {
        Py_DECREF(module);
        return nullptr;
    }
    PyType_Modified(&ValueThingType);
    return module;
}
