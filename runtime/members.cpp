// Support for generated members: overload dispatch, result finishing after a managed
// call, and the static type objects of wrapped classes.
#include "members.h"

#include <stdint.h>
#include <stddef.h>
#include <string.h>

#include <memory>
#include <new>

#include "refusals.h"
#include "runtime.h"
#include "startup.h"

namespace tarvex {

namespace {

// A failed overload's pending error, kept as fetched: making the exception
// object is left to the final list, which a later overload matching skips.
struct PendingError {
    PyObject* type;
    PyObject* value;
    PyObject* tb;
};

void take_error(PendingError* e) { PyErr_Fetch(&e->type, &e->value, &e->tb); }

// Whether the pending error stops the dispatch: an exception that is no
// Exception (KeyboardInterrupt, SystemExit, ...) raised by code a converter ran
// is no failed parse; it reaches the caller unchanged, not as an entry of the
// TypeError list, which `except Exception` would catch.
bool stops_dispatch() { return PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception); }

void drop_error(PendingError* e) {
    Py_XDECREF(e->type);
    Py_XDECREF(e->value);
    Py_XDECREF(e->tb);
}

// str() of the exception the error makes (None for an error without one).
PyObject* error_text(PendingError* e) {
    PyObject *type = e->type, *value = e->value, *tb = e->tb;
    e->type = e->value = e->tb = nullptr;
    PyErr_NormalizeException(&type, &value, &tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    PyObject* text = PyObject_Str(value ? value : Py_None);
    Py_XDECREF(value);
    return text;
}

PyObject* raise_overload_list(PendingError* errors, int count) {
    PyObject* list = PyList_New(count);
    if (!list) return nullptr;
    for (int i = 0; i < count; ++i) {
        PyObject* text = error_text(&errors[i]);
        if (!text) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i, text);
    }
    PyErr_SetObject(PyExc_TypeError, list);
    Py_DECREF(list);
    return nullptr;
}

}  // namespace

namespace {

// Exact built-in types whose conversion by a pure converter runs no user code.
bool exact_builtin(PyObject* obj) {
    return obj == Py_None || PyUnicode_CheckExact(obj) || PyLong_CheckExact(obj) || PyBool_Check(obj) ||
           PyFloat_CheckExact(obj) || PyBytes_CheckExact(obj);
}

// The kBuiltin* bit of an exact built-in value, kOtherObject for an object that
// is no instance of str or int, 0 for a str or int subclass.
unsigned char builtin_bit(PyObject* obj) {
    if (obj == Py_None) return kBuiltinNone;
    PyTypeObject* type = Py_TYPE(obj);
    if (type == &PyUnicode_Type) return kBuiltinStr;
    if (type == &PyLong_Type) return kBuiltinInt;
    if (type == &PyBool_Type) return kBuiltinBool;
    if (type == &PyFloat_Type) return kBuiltinFloat;
    if (type == &PyBytes_Type) return kBuiltinBytes;
    if (!PyType_FastSubclass(type, Py_TPFLAGS_UNICODE_SUBCLASS | Py_TPFLAGS_LONG_SUBCLASS)) return kOtherObject;
    return 0;
}

// The keywords of a call as UTF-8 names, read once for all overloads. Keys and
// values are held, so the names stay valid whatever a converter's code does to
// the dictionary meanwhile.
const int kListedKeywords = 16;
struct KeywordList {
    int state = -1;  // -1 not yet read, 0 not usable (too many, or a name that is not a str), 1 read
    int count = 0;
    const char* names[kListedKeywords];
    PyObject* keys[kListedKeywords];
    PyObject* values[kListedKeywords];
    KeywordList() = default;
    KeywordList(const KeywordList&) = delete;
    KeywordList& operator=(const KeywordList&) = delete;
    ~KeywordList() {
        for (int i = 0; i < count; ++i) {
            Py_DECREF(keys[i]);
            Py_DECREF(values[i]);
        }
    }
};

// The arguments of one call, as the skip test needs them.
struct CallShape {
    Py_ssize_t nargs;
    Py_ssize_t nkw;
    PyObject* args;
    PyObject* kwargs;
    int keywords_builtin = -1;  // -1 not yet known
    KeywordList keywords;
};

bool keywords_builtin(CallShape* c) {
    if (c->keywords_builtin < 0) {
        c->keywords_builtin = 1;
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (c->nkw && PyDict_Next(c->kwargs, &pos, &key, &value)) {
            if (!exact_builtin(value)) {
                c->keywords_builtin = 0;
                break;
            }
        }
    }
    return c->keywords_builtin == 1;
}

// True when the parse of `o` must fail without running user code or a managed
// call. Too many arguments fail before any conversion. Too few fail after the
// present ones are converted: positional i by converter i, keywords by a
// converter at or after nargs (which one depends on the name).
bool positional_pure(const Overload& o, CallShape* c) {
    for (Py_ssize_t i = 0; i < c->nargs; ++i) {
        if (!(o.pure >> i & 1) || !exact_builtin(PyTuple_GET_ITEM(c->args, i))) return false;
    }
    return true;
}

bool list_keywords(CallShape* c) {
    KeywordList* k = &c->keywords;
    if (k->state < 0) {
        k->state = 0;
        if (c->nkw > kListedKeywords) return false;
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(c->kwargs, &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) return false;
            const char* name = PyUnicode_AsUTF8(key);
            if (!name) {
                PyErr_Clear();
                return false;
            }
            Py_INCREF(key);
            Py_INCREF(value);
            k->names[k->count] = name;
            k->keys[k->count] = key;
            k->values[k->count++] = value;
        }
        k->state = 1;
    }
    return k->state == 1;
}

bool same_name(const char* a, const char* b) { return a[0] == b[0] && strcmp(a, b) == 0; }

PyObject* keyword_value(const KeywordList& k, const char* name) {
    for (int i = 0; i < k.count; ++i) {
        if (same_name(k.names[i], name)) return k.values[i];
    }
    return nullptr;
}

// The parameter of `o` a keyword names, or o.params.
int param_index(const Overload& o, const char* name) {
    int j = 0;
    while (j < o.params && !same_name(o.names[j], name)) ++j;
    return j;
}

// With the overload's keyword names: true when the keywords cannot bind (a name it has
// no parameter of, a parameter also given by position, a required parameter given
// neither way) and every converter the parser runs before failing is pure on its
// argument: the positional ones and those of the keywords it names. A keyword it does
// not name is never converted.
bool fails_by_names(const Overload& o, CallShape* c) {
    if (!o.names || !c->nkw || !list_keywords(c)) return false;
    bool unbound = false;
    Py_ssize_t required_named = 0;
    const KeywordList& k = c->keywords;
    for (int i = 0; i < k.count; ++i) {
        int j = param_index(o, k.names[i]);
        if (j == o.params || j < c->nargs) {
            unbound = true;
            continue;
        }
        if (!(o.pure >> j & 1) || !exact_builtin(k.values[i])) return false;
        if (j < o.required) ++required_named;
    }
    if (c->nargs < o.required && required_named < o.required - c->nargs) unbound = true;
    return unbound && positional_pure(o, c);
}

// True when the parser, converting in parameter order (positional arguments, then
// keywords), reaches a converter given a value of a kind it refuses by its type alone
// (an exact built-in value, or for the str, bool and int converters any object that
// is no str or int instance), every converter before it having an exact built-in
// value it takes purely (or when it reaches a required parameter given neither way):
// the parse fails with no effect. Any other argument before it (a subclass, an
// object with __index__ or a buffer, a wrapper) ends the test with false, so such
// an overload is parsed.
bool refused_by_type(const Overload& o, CallShape* c) {
    if (!o.refused) return false;
    for (int j = 0; j < o.params; ++j) {
        PyObject* arg;
        if (j < c->nargs) {
            arg = PyTuple_GET_ITEM(c->args, j);
        } else {
            if (!c->nkw || !o.names || !list_keywords(c)) return false;
            arg = keyword_value(c->keywords, o.names[j]);
            if (!arg) {
                if (j < o.required) return true;
                continue;
            }
        }
        unsigned char bit = builtin_bit(arg);
        if (bit & o.refused[j]) return true;
        if (!(bit & kExactBuiltins) || !(o.pure >> j & 1)) return false;
    }
    return false;
}

bool must_fail_purely(const Overload& o, CallShape* c) {
    Py_ssize_t given = c->nargs + c->nkw;
    if (given > o.params) return true;
    if (fails_by_names(o, c)) return true;
    if (given >= o.required) return false;
    for (Py_ssize_t i = 0; i < c->nargs; ++i) {
        if (!(o.pure >> i & 1) || !exact_builtin(PyTuple_GET_ITEM(c->args, i))) return false;
    }
    if (c->nkw) {
        for (int i = static_cast<int>(c->nargs); i < o.params; ++i) {
            if (!(o.pure >> i & 1)) return false;
        }
        if (!keywords_builtin(c)) return false;
    }
    return true;
}

// Whether the overload's parse runs no user code and makes no managed call: every
// positional argument and every keyword value (each naming a parameter) an exact
// built-in value its converter takes purely.
bool parse_is_pure(const Overload& o, CallShape* c) {
    if (!positional_pure(o, c)) return false;
    if (!c->nkw) return true;
    if (!o.names || !list_keywords(c)) return false;
    const KeywordList& k = c->keywords;
    for (int i = 0; i < k.count; ++i) {
        if (!exact_builtin(k.values[i])) return false;
        int j = param_index(o, k.names[i]);
        if (j == o.params || !(o.pure >> j & 1)) return false;
    }
    return true;
}

}  // namespace

PyObject* dispatch_overloads(PyObject* self, PyObject* args, PyObject* kwargs,
                             const Overload* overloads, int count) {
    if (count == 1) {
        bool parsed = false;
        return overloads[0].fn(self, args, kwargs, &parsed);
    }
    CallShape shape;
    shape.nargs = PyTuple_GET_SIZE(args);
    shape.nkw = kwargs ? PyDict_Size(kwargs) : 0;
    shape.args = args;
    shape.kwargs = kwargs;
    // One kept error per failed overload, however many a member has: the usual
    // count fits on the stack, a larger one takes a heap block. Entries are set as
    // overloads fail (a passed-over one keeps an empty error until its message is made).
    const int kInline = 64;
    PendingError inline_errors[kInline];
    bool inline_skipped[kInline];
    std::unique_ptr<PendingError[]> heap_errors;
    std::unique_ptr<bool[]> heap_skipped;
    PendingError* errors = inline_errors;
    bool* skipped = inline_skipped;
    if (count > kInline) {
        heap_errors.reset(new (std::nothrow) PendingError[count]);
        heap_skipped.reset(new (std::nothrow) bool[count]);
        if (!heap_errors || !heap_skipped) return PyErr_NoMemory();
        errors = heap_errors.get();
        skipped = heap_skipped.get();
    }
    int failed = 0;
    PyObject* result = nullptr;
    bool done = false;
    bool stopped = false;  // an error that stops the dispatch is pending
    for (int i = 0; i < count && !done && !stopped; ++i) {
        if (must_fail_purely(overloads[i], &shape) || refused_by_type(overloads[i], &shape)) {
            // Parsed later only if its message is needed.
            errors[failed] = PendingError{nullptr, nullptr, nullptr};
            skipped[failed++] = true;
            continue;
        }
        bool parsed = false;
        // A pure parse that fails is run again for its message only if nothing
        // matches, so its converters need not format one now.
        bool pure = parse_is_pure(overloads[i], &shape);
        const bool* outer = t_deferring_parse;
        t_deferring_parse = pure ? &parsed : nullptr;
        result = overloads[i].fn(self, args, kwargs, &parsed);
        t_deferring_parse = outer;
        if (parsed) {
            done = true;
        } else if (pure) {
            PyErr_Clear();
            errors[failed] = PendingError{nullptr, nullptr, nullptr};
            skipped[failed++] = true;
        } else if (stops_dispatch()) {
            stopped = true;
        } else {
            take_error(&errors[failed]);
            skipped[failed++] = false;
        }
    }
    if (!done && !stopped) {
        // Nothing matched, so every overload failed: failure k is overload k.
        for (int k = 0; k < failed && !stopped; ++k) {
            if (!skipped[k]) continue;
            bool parsed = false;
            const bool* outer = t_deferring_parse;
            t_deferring_parse = nullptr;
            PyObject* r = overloads[k].fn(self, args, kwargs, &parsed);
            t_deferring_parse = outer;
            Py_XDECREF(r);  // never set: this parse fails
            if (stops_dispatch())
                stopped = true;
            else
                take_error(&errors[k]);
        }
        if (!stopped) raise_overload_list(errors, failed);
    }
    for (int i = 0; i < failed; ++i) drop_error(&errors[i]);
    return done ? result : nullptr;
}

int dispatch_constructors(PyObject* self, PyObject* args, PyObject* kwargs,
                          const Overload* overloads, int count) {
    PyObject* r = dispatch_overloads(self, args, kwargs, overloads, count);
    if (!r) return -1;
    Py_DECREF(r);
    return 0;
}

static PyObject* missing_result() {
    PyErr_SetString(PyExc_SystemError, "the managed call returned no value");
    return nullptr;
}

PyObject* finish_none() {
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* finish_object(PyObjectRef result) {
    PyObject* r = static_cast<PyObject*>(result);
    if (PyErr_Occurred()) {
        Py_XDECREF(r);
        return nullptr;
    }
    return r ? r : missing_result();
}

PyObject* finish_bool(uint8_t value) {
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(value != 0);
}

PyObject* finish_int32(int32_t value) {
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(value);
}

PyObject* finish_int64(int64_t value) {
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLongLong(value);
}

PyObject* finish_uint32(uint32_t value) {
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromUnsignedLong(value);
}

PyObject* finish_uint16(uint16_t value) {
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(value);
}

PyObject* finish_double(double value) {
    if (PyErr_Occurred()) return nullptr;
    return PyFloat_FromDouble(value);
}

PyObject* finish_datetime(const DateTimeRecord& record) {
    if (PyErr_Occurred()) return nullptr;
    return build_datetime(&record);
}

PyObject* finish_datetime_offset(const DateTimeRecord& record) {
    if (PyErr_Occurred()) return nullptr;
    return build_datetime_offset(&record);
}

PyObject* finish_timespan(int64_t ticks) {
    if (PyErr_Occurred()) return nullptr;
    return build_timespan(ticks);
}

PyObject* finish_guid(const GuidValue& value) {
    if (PyErr_Occurred()) return nullptr;
    return build_guid(&value);
}

PyObject* finish_decimal(const DecimalValue& value) {
    if (PyErr_Occurred()) return nullptr;
    return build_decimal(&value);
}

PyObject* finish_handle(ManagedHandle handle, PyTypeObject* type) {
    if (PyErr_Occurred()) {
        free_instance(handle);
        return nullptr;
    }
    return wrap_handle(handle, type);
}

PyObject* finish_typed(const TypedHandle& result, PyTypeObject* declared) {
    if (PyErr_Occurred()) {
        free_instance(result.handle);
        return nullptr;
    }
    return wrap_result(result, declared);
}

static void release_record(const ResultRecord& record) {
    if (record.kind == 2) return;  // a borrowed Python object
    free_instance(record.value);
}

PyObject* finish_class_record(const ResultRecord& record, PyTypeObject* declared) {
    if (PyErr_Occurred()) {
        release_record(record);
        return nullptr;
    }
    return wrap_class_result(record, declared);
}

PyObject* finish_interface_record(const ResultRecord& record, PyTypeObject* declared) {
    if (PyErr_Occurred()) {
        release_record(record);
        return nullptr;
    }
    return wrap_interface_result(record, declared);
}

PyObject* finish_stream_record(const ResultRecord& record, PyTypeObject* declared) {
    if (PyErr_Occurred()) {
        release_record(record);
        return nullptr;
    }
    return wrap_stream_result(record, declared);
}

PyObject* finish_enum(int64_t value, const EnumInfo* info) {
    if (PyErr_Occurred()) return nullptr;
    PyObject* number = PyLong_FromLongLong(value);
    if (!number) return nullptr;
    PyObject* member = PyObject_CallFunctionObjArgs(*info->cls, number, nullptr);
    Py_DECREF(number);
    return member;
}

PyObject* finish_unavailable(const ResultRecord& record) {
    if (!PyErr_Occurred() && record.kind == 2 && record.value) {
        PyObject* obj = static_cast<PyObject*>(record.value);
        Py_INCREF(obj);
        return obj;
    }
    release_record(record);
    if (PyErr_Occurred()) return nullptr;
    if (!record.value) Py_RETURN_NONE;
    raise_unknown_wrapper_type();
    return nullptr;
}

PyObject* finish_unavailable_handle(ManagedHandle handle) {
    ResultRecord record = {0, handle, nullptr};
    return finish_unavailable(record);
}

int finish_setter() { return PyErr_Occurred() ? -1 : 0; }

int refuse_delete(const char* name) {
    PyErr_Format(PyExc_TypeError, "can't delete attribute '%s'", name);
    return -1;
}

PyTypeObject make_wrapper_type(const TypeSpec& shape) {
    PyTypeObject t;
    memset(&t, 0, sizeof t);
    PyObject head = {};
    head.ob_refcnt = 1;
    memcpy(&t, &head, sizeof head);
    t.tp_name = shape.name;
    t.tp_basicsize = shape.basicsize ? shape.basicsize : static_cast<Py_ssize_t>(sizeof(WrapperObject));
    t.tp_dealloc = wrapper_dealloc;
    t.tp_repr = shape.managed_repr ? wrapper_repr : nullptr;
    t.tp_hash = wrapper_hash;
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_richcompare = wrapper_richcompare;
    t.tp_iter = shape.iter;
    t.tp_methods = shape.methods;
    t.tp_getset = shape.getset;
    t.tp_base = shape.base;
    t.tp_init = shape.init ? shape.init : no_constructor_init;
    t.tp_new = shape.tp_new;
    t.tp_as_sequence = shape.sequence;
    t.tp_as_mapping = shape.mapping;
    t.tp_iternext = shape.iternext;
    return t;
}

PyObject* class_sq_get_item(const ClassInfo* info, PyTypeObject* item_type, PyObject* self,
                            Py_ssize_t index, ItemIndex width) {
    void* slot = info->api()[info->btp[kBtpSqGetItem]];
    ManagedHandle item = nullptr;
    int32_t code;
    if (width == ItemIndex::Ssize) {
        code = reinterpret_cast<int32_t (*)(ManagedHandle, Py_ssize_t, ManagedHandle*)>(slot)(handle_of(self), index,
                                                                                               &item);
    } else {
        if (index < INT32_MIN || index > INT32_MAX) {
            raise_index_overflow(index);
            return nullptr;
        }
        code = reinterpret_cast<int32_t (*)(ManagedHandle, int32_t, ManagedHandle*)>(slot)(
            handle_of(self), static_cast<int32_t>(index), &item);
    }
    if (code == 0 && !PyErr_Occurred()) return wrap_handle(item, item_type);
    free_instance(item);
    if (PyErr_Occurred()) return nullptr;
    if (code == 2) {
        raise_list_index_out_of_range();
        return nullptr;
    }
    PyErr_Format(PyExc_SystemError, "btp_SqGetItem reported %d without an error", static_cast<int>(code));
    return nullptr;
}

PyObject* class_cast_from(const ClassInfo* info, PyObject* self, PyObject* obj) {
    void* type_handle = nullptr;
    if (!reflection.get_type_handle || !reflection.get_type_handle(obj, &type_handle)) {
        if (PyErr_Occurred()) return nullptr;
        PyErr_Format(PyExc_TypeError, "_cast_from() expects a .Net Type argument, got a %.100s object",
                     Py_TYPE(obj)->tp_name);
        return nullptr;
    }
    auto fn = reinterpret_cast<int32_t (*)(ManagedHandle, ManagedHandle, ManagedHandle*)>(
        info->api()[info->btp[kBtpCastFrom]]);
    ManagedHandle out = nullptr;
    int32_t status = fn(handle_of(self), type_handle, &out);
    if (PyErr_Occurred()) {
        free_instance(out);
        return nullptr;
    }
    if (status == 0) {
        free_instance(out);
        return make_cast_result(0, nullptr);
    }
    PyObject* object = out ? reflection.make_object(out) : nullptr;
    if (!object && PyErr_Occurred()) return nullptr;
    PyObject* result = make_cast_result(status, object);
    Py_XDECREF(object);
    return result;
}

bool runtime_table_ready(std::string*) { return false; }

}  // namespace tarvex
