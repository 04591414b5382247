// Test-only module _tarvex_values_probe: drives the value converters, readers,
// builders and the date/time arithmetic directly and decodes the records they
// fill into Python values.
//
// The wrapper slots that convert_variant recognises are supplied here as test
// doubles (the module links only the value sources), together with three probe
// types: RefWrapper and ValueWrapper (deallocated by the two doubles) and
// ForeignWrapper, a subclassable wrapper-shaped type for the marker path.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stddef.h>
#include <string.h>

#include "runtime.h"
#include "startup.h"
#include "values.h"
#include "wrapper.h"

// ---- test doubles of the wrapper slots -----------------------------------------------------
namespace {
int ref_deallocs = 0, value_deallocs = 0;
}

namespace tarvex {
void wrapper_dealloc(PyObject* self) {
    ++ref_deallocs;
    Py_TYPE(self)->tp_free(self);
}
void value_wrapper_dealloc(PyObject* self) {
    ++value_deallocs;
    Py_TYPE(self)->tp_free(self);
}
bool get_clr_host_kind(PyObject* obj, ObjectArg* out) {
    PyObject* dict = Py_TYPE(obj)->tp_dict;
    PyObject* marker = dict ? PyDict_GetItem(dict, names.clr_host) : nullptr;
    if (marker == Py_None) {
        out->kind = 0;
    } else if (marker == Py_Ellipsis) {
        out->kind = 1;
    } else {
        return false;
    }
    out->handle = handle_of(obj);
    return true;
}
}  // namespace tarvex

using namespace tarvex;

namespace {

void foreign_dealloc(PyObject* self) { Py_TYPE(self)->tp_free(self); }

PyObject* foreign_new(PyTypeObject* type, PyObject* args, PyObject*) {
    unsigned long long handle = 0;
    if (!PyArg_ParseTuple(args, "|K", &handle)) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self) reinterpret_cast<WrapperObject*>(self)->handle = reinterpret_cast<void*>(handle);
    return self;
}

PyTypeObject RefWrapperType = {PyVarObject_HEAD_INIT(nullptr, 0) "_tarvex_values_probe.RefWrapper"};
PyTypeObject ValueWrapperType = {PyVarObject_HEAD_INIT(nullptr, 0) "_tarvex_values_probe.ValueWrapper"};
PyTypeObject ForeignWrapperType = {PyVarObject_HEAD_INIT(nullptr, 0) "_tarvex_values_probe.ForeignWrapper"};

bool ready_type(PyTypeObject* type, destructor dealloc, bool base) {
    type->tp_basicsize = sizeof(WrapperObject);
    type->tp_dealloc = dealloc;
    type->tp_flags = Py_TPFLAGS_DEFAULT | (base ? Py_TPFLAGS_BASETYPE : 0);
    type->tp_new = foreign_new;
    return PyType_Ready(type) == 0;
}

// ---- records and their decoding ------------------------------------------------------------------
struct Slot {
    UnicodeView view;
    uint8_t boolean;
    int32_t i32;
    int64_t i64;
    uint32_t u32;
    uint16_t u16;
    double d;
    float f;
    GuidValue guid;
    ByteArrayArg bytes;
    VariantRecord variant;
    DecimalValue decimal;
    Py_ssize_t ssize;
};

int last_acquired = -1;

PyObject* new_none() {
    Py_INCREF(Py_None);
    return Py_None;
}

int bytes_element_adapter(PyObject* obj, void* target) {
    auto* arg = static_cast<ByteArrayArg*>(target);
    return convert_bytes_element(obj, &arg->view, &arg->payload);
}

PyObject* decode_view(const Slot& s, PyObject* obj) {
    PyObject* text = Py_None;
    bool same = false;
    if (s.view.length >= 0) {
        text = PyUnicode_FromKindAndData(s.view.kind, s.view.data, s.view.length);
        if (!text) return nullptr;
        same = s.view.data == PyUnicode_DATA(obj);
    } else {
        Py_INCREF(Py_None);
    }
    return Py_BuildValue("(iiNO)", s.view.length, s.view.kind, text, same ? Py_True : Py_False);
}
PyObject* decode_bool(const Slot& s, PyObject*) { return PyLong_FromLong(s.boolean); }
PyObject* decode_i32(const Slot& s, PyObject*) { return PyLong_FromLong(s.i32); }
PyObject* decode_i64(const Slot& s, PyObject*) { return PyLong_FromLongLong(s.i64); }
PyObject* decode_u32(const Slot& s, PyObject*) { return PyLong_FromUnsignedLong(s.u32); }
PyObject* decode_u16(const Slot& s, PyObject*) { return PyLong_FromLong(s.u16); }
PyObject* decode_double(const Slot& s, PyObject*) { return PyFloat_FromDouble(s.d); }
PyObject* decode_single(const Slot& s, PyObject*) { return PyFloat_FromDouble(s.f); }
PyObject* decode_guid(const Slot& s, PyObject*) {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(s.guid.bytes), 16);
}
PyObject* decode_bytes(const Slot& s, PyObject*) {
    const ByteArrayPayload& p = s.bytes.payload;
    PyObject* copy = Py_None;
    if (p.length >= 0) {
        copy = PyBytes_FromStringAndSize(static_cast<const char*>(p.data), p.length);
        if (!copy) return nullptr;
    } else {
        Py_INCREF(Py_None);
    }
    return Py_BuildValue("(iiN)", p.acquired, p.length, copy);
}
PyObject* decode_variant(const Slot& s, PyObject*) {
    if (s.variant.code == 1 || s.variant.code == 2)
        return Py_BuildValue("(iN)", s.variant.code, PyLong_FromVoidPtr(s.variant.value));
    return Py_BuildValue("(iO)", s.variant.code, static_cast<PyObject*>(s.variant.value));
}
PyObject* decode_decimal(const Slot& s, PyObject*) {
    return Py_BuildValue("(kkkk)", static_cast<unsigned long>(static_cast<uint32_t>(s.decimal.lo)),
                         static_cast<unsigned long>(static_cast<uint32_t>(s.decimal.mid)),
                         static_cast<unsigned long>(static_cast<uint32_t>(s.decimal.hi)),
                         static_cast<unsigned long>(static_cast<uint32_t>(s.decimal.flags)));
}
PyObject* decode_ssize(const Slot& s, PyObject*) { return PyLong_FromSsize_t(s.ssize); }

struct Kind {
    const char* name;
    Converter convert;
    size_t offset;
    PyObject* (*decode)(const Slot&, PyObject*);
};

const Kind kKinds[] = {
    {"string", convert_string, offsetof(Slot, view), decode_view},
    {"bool", convert_bool, offsetof(Slot, boolean), decode_bool},
    {"int32", convert_int32, offsetof(Slot, i32), decode_i32},
    {"int64", convert_int64, offsetof(Slot, i64), decode_i64},
    {"uint32", convert_uint32, offsetof(Slot, u32), decode_u32},
    {"uint16", convert_uint16, offsetof(Slot, u16), decode_u16},
    {"double", convert_double, offsetof(Slot, d), decode_double},
    {"single", convert_single, offsetof(Slot, f), decode_single},
    {"datetime", convert_datetime, offsetof(Slot, i64), decode_i64},
    {"timespan", convert_timespan, offsetof(Slot, i64), decode_i64},
    {"guid", convert_guid, offsetof(Slot, guid), decode_guid},
    {"bytes", convert_bytes, offsetof(Slot, bytes), decode_bytes},
    {"bytes_element", bytes_element_adapter, offsetof(Slot, bytes), decode_bytes},
    {"variant", convert_variant, offsetof(Slot, variant), decode_variant},
    {"decimal", convert_decimal, offsetof(Slot, decimal), decode_decimal},
    {"decimal_tuple", convert_decimal_tuple, offsetof(Slot, decimal), decode_decimal},
    {"ssize", convert_ssize, offsetof(Slot, ssize), decode_ssize},
};

const Kind* find_kind(const char* name) {
    for (const Kind& k : kKinds)
        if (strcmp(k.name, name) == 0) return &k;
    PyErr_Format(PyExc_ValueError, "no converter '%s'", name);
    return nullptr;
}

// convert(kind, obj): the decoded record, or the converter's error. Kinds
// "optional:<kind>" give (set, value or None) and "out_list:<kind>" give
// (list is obj, initial value or None). Byte records are released before the
// return on every path; last_acquired() tells their acquired flag at that point.
PyObject* convert(PyObject*, PyObject* args) {
    const char* name;
    PyObject* obj;
    if (!PyArg_ParseTuple(args, "sO", &name, &obj)) return nullptr;
    enum { kPlain, kOptional, kOutList } mode = kPlain;
    if (strncmp(name, "optional:", 9) == 0) {
        mode = kOptional;
        name += 9;
    } else if (strncmp(name, "out_list:", 9) == 0) {
        mode = kOutList;
        name += 9;
    }
    const Kind* kind = find_kind(name);
    if (!kind) return nullptr;
    Slot slot;
    memset(&slot, 0xA5, sizeof(slot));
    init_byte_array_arg(&slot.bytes);
    void* target = reinterpret_cast<char*>(&slot) + kind->offset;
    OptionalArg optional = {0, kind->convert, target};
    OutListArg out_list = {nullptr, kind->convert, target, 0, nullptr};
    int rc;
    PyObject* element = obj;
    switch (mode) {
        case kOptional: rc = convert_optional(obj, &optional); break;
        case kOutList:
            rc = convert_out_list(obj, &out_list);
            if (rc) element = PyList_GET_SIZE(obj) ? PyList_GET_ITEM(obj, 0) : Py_None;
            break;
        default: rc = kind->convert(obj, target);
    }
    last_acquired = slot.bytes.payload.acquired;
    PyObject* result = nullptr;
    if (rc != 1) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_SystemError, "converter failed without an error");
    } else if (PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "converter succeeded with an error pending");
    } else if (mode == kOptional) {
        PyObject* value = optional.set ? kind->decode(slot, obj) : new_none();
        if (value) result = Py_BuildValue("(iN)", optional.set, value);
    } else if (mode == kOutList) {
        PyObject* value =
            element != Py_None ? kind->decode(slot, element) : new_none();
        if (value)
            result = Py_BuildValue("(ON)", out_list.list == obj ? Py_True : Py_False, value);
    } else {
        result = kind->decode(slot, obj);
    }
    release_byte_array_arg(&slot.bytes);
    Py_XDECREF(out_list.held);
    return result;
}

PyObject* probe_last_acquired(PyObject*, PyObject*) { return PyLong_FromLong(last_acquired); }

PyObject* probe_is_int_like(PyObject*, PyObject* obj) {
    int r = is_int_like(obj);
    if (r < 0) return nullptr;
    return PyLong_FromLong(r);
}

PyObject* probe_is_iterable(PyObject*, PyObject* obj) { return PyBool_FromLong(is_iterable(obj)); }

// parse_optional_ssize(args_tuple, default) -> the value left in the out place
PyObject* probe_parse_optional_ssize(PyObject*, PyObject* args) {
    PyObject* tuple;
    Py_ssize_t value;
    if (!PyArg_ParseTuple(args, "O!n", &PyTuple_Type, &tuple, &value)) return nullptr;
    if (!parse_optional_ssize_arg(tuple, &value)) return nullptr;
    return PyLong_FromSsize_t(value);
}

// store_out(list, value) -> rc; the caller's reference to value is handed over.
PyObject* probe_store_out(PyObject*, PyObject* args) {
    PyObject *list, *value;
    if (!PyArg_ParseTuple(args, "O!O", &PyList_Type, &list, &value)) return nullptr;
    Py_INCREF(value);
    int rc = store_out_value(list, value);
    if (rc < 0 && PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(rc);
}

// read(kind, obj): "datetime", "date", "time" -> (result, value, offset);
// "timespan" -> ticks; "guid" -> 16 bytes.
PyObject* probe_read(PyObject*, PyObject* args) {
    const char* name;
    PyObject* obj;
    if (!PyArg_ParseTuple(args, "sO", &name, &obj)) return nullptr;
    DateTimeRecord record = {-7, -7};
    int rc;
    if (strcmp(name, "timespan") == 0) {
        int64_t ticks = -7;
        rc = read_timespan_value(obj, &ticks);
        return rc ? PyLong_FromLongLong(ticks) : nullptr;
    }
    if (strcmp(name, "guid") == 0) {
        GuidValue guid;
        memset(&guid, 0xA5, sizeof(guid));
        rc = read_guid_value(obj, &guid);
        return rc ? PyBytes_FromStringAndSize(reinterpret_cast<const char*>(guid.bytes), 16)
                  : nullptr;
    }
    if (strcmp(name, "datetime") == 0)
        rc = read_datetime_value(obj, &record);
    else if (strcmp(name, "date") == 0)
        rc = read_date_value(obj, &record);
    else if (strcmp(name, "time") == 0)
        rc = read_time_value(obj, &record);
    else
        return PyErr_Format(PyExc_ValueError, "no reader '%s'", name);
    if (rc == 0) return nullptr;
    return Py_BuildValue("(iLL)", rc, static_cast<long long>(record.value),
                         static_cast<long long>(record.offset));
}

PyObject* probe_build_datetime(PyObject*, PyObject* args) {
    unsigned long long value;
    long long offset = 0;
    if (!PyArg_ParseTuple(args, "K|L", &value, &offset)) return nullptr;
    DateTimeRecord record = {static_cast<int64_t>(value), offset};
    return build_datetime(&record);
}

PyObject* probe_build_datetime_offset(PyObject*, PyObject* args) {
    unsigned long long value;
    long long offset;
    if (!PyArg_ParseTuple(args, "KL", &value, &offset)) return nullptr;
    DateTimeRecord record = {static_cast<int64_t>(value), offset};
    return build_datetime_offset(&record);
}

PyObject* probe_build_timespan(PyObject*, PyObject* args) {
    long long ticks;
    if (!PyArg_ParseTuple(args, "L", &ticks)) return nullptr;
    return build_timespan(ticks);
}

// build_timezone(name or None, offset ticks)
PyObject* probe_build_timezone(PyObject*, PyObject* args) {
    PyObject* name;
    long long offset;
    if (!PyArg_ParseTuple(args, "OL", &name, &offset)) return nullptr;
    if (name == Py_None) return build_timezone(nullptr, -1, offset);
    PyObject* encoded = PyUnicode_AsEncodedString(name, "utf-16-le", "surrogatepass");
    if (!encoded) return nullptr;
    PyObject* result =
        build_timezone(reinterpret_cast<const char16_t*>(PyBytes_AS_STRING(encoded)),
                       static_cast<int32_t>(PyBytes_GET_SIZE(encoded) / 2), offset);
    Py_DECREF(encoded);
    return result;
}

PyObject* probe_build_guid(PyObject*, PyObject* args) {
    const char* data;
    Py_ssize_t size;
    if (!PyArg_ParseTuple(args, "y#", &data, &size)) return nullptr;
    if (size != 16) return PyErr_Format(PyExc_ValueError, "16 bytes expected");
    GuidValue guid;
    memcpy(guid.bytes, data, 16);
    return build_guid(&guid);
}

PyObject* probe_build_decimal(PyObject*, PyObject* args) {
    unsigned long long lo, mid, hi, flags;
    if (!PyArg_ParseTuple(args, "KKKK", &lo, &mid, &hi, &flags)) return nullptr;
    DecimalValue value = {static_cast<int32_t>(static_cast<uint32_t>(lo)),
                          static_cast<int32_t>(static_cast<uint32_t>(mid)),
                          static_cast<int32_t>(static_cast<uint32_t>(hi)),
                          static_cast<int32_t>(static_cast<uint32_t>(flags))};
    return build_decimal(&value);
}

PyObject* probe_build_char(PyObject*, PyObject* args) {
    unsigned int unit;
    if (!PyArg_ParseTuple(args, "I", &unit)) return nullptr;
    return build_char(static_cast<char16_t>(unit));
}

PyObject* probe_ticks_to_fields(PyObject*, PyObject* args) {
    unsigned long long value;
    if (!PyArg_ParseTuple(args, "K", &value)) return nullptr;
    CalendarFields f;
    ticks_to_fields(static_cast<int64_t>(value), &f);
    return Py_BuildValue("(iiiiiiii)", f.kind, f.year, f.month, f.day, f.hour, f.minute, f.second,
                         f.microsecond);
}

// fields_to_ticks(year, month, day, hour, minute, second, microsecond) -> ticks or None
PyObject* probe_fields_to_ticks(PyObject*, PyObject* args) {
    CalendarFields f = {0, 0, 0, 0, 0, 0, 0, 0};
    if (!PyArg_ParseTuple(args, "iiiiiii", &f.year, &f.month, &f.day, &f.hour, &f.minute,
                          &f.second, &f.microsecond))
        return nullptr;
    int64_t ticks;
    if (!fields_to_ticks(f, &ticks)) Py_RETURN_NONE;
    return PyLong_FromLongLong(ticks);
}

PyObject* probe_timedelta_to_ticks(PyObject*, PyObject* args) {
    int days, seconds, microseconds;
    if (!PyArg_ParseTuple(args, "iii", &days, &seconds, &microseconds)) return nullptr;
    int64_t ticks;
    if (!timedelta_to_ticks(days, seconds, microseconds, &ticks)) return nullptr;
    return PyLong_FromLongLong(ticks);
}

PyObject* make_wrapper(PyTypeObject* type, PyObject* args) {
    return foreign_new(type, args, nullptr);
}
PyObject* probe_ref_wrapper(PyObject*, PyObject* args) { return make_wrapper(&RefWrapperType, args); }
PyObject* probe_value_wrapper(PyObject*, PyObject* args) {
    return make_wrapper(&ValueWrapperType, args);
}

// enum_arg(obj) -> (value and object cleared after release, reference given back)
PyObject* probe_enum_arg(PyObject*, PyObject* obj) {
    EnumArg arg;
    memset(&arg, 0xA5, sizeof(arg));
    init_enum_arg(&arg);
    bool zeroed = !arg.value && !arg.object;
    Py_ssize_t before = Py_REFCNT(obj);
    Py_INCREF(obj);
    arg.object = obj;
    arg.value = obj;
    release_enum_arg(&arg);
    release_enum_arg(&arg);  // a second release finds nothing to drop
    return Py_BuildValue("(OO)", zeroed && !arg.value && !arg.object ? Py_True : Py_False,
                         Py_REFCNT(obj) == before ? Py_True : Py_False);
}

PyMethodDef methods[] = {
    {"convert", convert, METH_VARARGS, nullptr},
    {"last_acquired", probe_last_acquired, METH_NOARGS, nullptr},
    {"is_int_like", probe_is_int_like, METH_O, nullptr},
    {"is_iterable", probe_is_iterable, METH_O, nullptr},
    {"parse_optional_ssize", probe_parse_optional_ssize, METH_VARARGS, nullptr},
    {"store_out", probe_store_out, METH_VARARGS, nullptr},
    {"read", probe_read, METH_VARARGS, nullptr},
    {"build_datetime", probe_build_datetime, METH_VARARGS, nullptr},
    {"build_datetime_offset", probe_build_datetime_offset, METH_VARARGS, nullptr},
    {"build_timespan", probe_build_timespan, METH_VARARGS, nullptr},
    {"build_timezone", probe_build_timezone, METH_VARARGS, nullptr},
    {"build_guid", probe_build_guid, METH_VARARGS, nullptr},
    {"build_decimal", probe_build_decimal, METH_VARARGS, nullptr},
    {"build_char", probe_build_char, METH_VARARGS, nullptr},
    {"ticks_to_fields", probe_ticks_to_fields, METH_VARARGS, nullptr},
    {"fields_to_ticks", probe_fields_to_ticks, METH_VARARGS, nullptr},
    {"timedelta_to_ticks", probe_timedelta_to_ticks, METH_VARARGS, nullptr},
    {"ref_wrapper", probe_ref_wrapper, METH_VARARGS, nullptr},
    {"value_wrapper", probe_value_wrapper, METH_VARARGS, nullptr},
    {"enum_arg", probe_enum_arg, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_tarvex_values_probe", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__tarvex_values_probe(void) {
    tarvex::intern_names();
    if (!ready_type(&RefWrapperType, tarvex::wrapper_dealloc, false) ||
        !ready_type(&ValueWrapperType, tarvex::value_wrapper_dealloc, false) ||
        !ready_type(&ForeignWrapperType, foreign_dealloc, true))
        return nullptr;
    PyObject* module = PyModule_Create(&module_def);
    if (!module) return nullptr;
    Py_INCREF(&ForeignWrapperType);
    if (PyModule_AddObject(module, "ForeignWrapper",
                           reinterpret_cast<PyObject*>(&ForeignWrapperType)) < 0) {
        Py_DECREF(&ForeignWrapperType);
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
