#include "members.h"

#include <stdint.h>
#include <stddef.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>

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

// The kBuiltin* bit of an exact built-in value, 0 for any other object.
unsigned char builtin_bit(PyObject* obj) {
    if (obj == Py_None) return kBuiltinNone;
    PyTypeObject* type = Py_TYPE(obj);
    if (type == &PyUnicode_Type) return kBuiltinStr;
    if (type == &PyLong_Type) return kBuiltinInt;
    if (type == &PyBool_Type) return kBuiltinBool;
    if (type == &PyFloat_Type) return kBuiltinFloat;
    if (type == &PyBytes_Type) return kBuiltinBytes;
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
// keywords), reaches a converter given an exact built-in value of a type it refuses,
// every converter before it having an exact built-in value it takes purely (or when
// it reaches a required parameter given neither way): the parse fails with no effect.
// Any other argument (a subclass, an object with __index__ or a buffer, a wrapper)
// ends the test with false, so such an overload is always parsed.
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
        if (!bit || !(o.pure >> j & 1)) return false;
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
    for (int i = 0; i < count && !done; ++i) {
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
        } else {
            take_error(&errors[failed]);
            skipped[failed++] = false;
        }
    }
    if (!done) {
        // Nothing matched, so every overload failed: failure k is overload k.
        for (int k = 0; k < failed; ++k) {
            if (!skipped[k]) continue;
            bool parsed = false;
            const bool* outer = t_deferring_parse;
            t_deferring_parse = nullptr;
            PyObject* r = overloads[k].fn(self, args, kwargs, &parsed);
            t_deferring_parse = outer;
            Py_XDECREF(r);  // never set: this parse fails
            take_error(&errors[k]);
        }
        raise_overload_list(errors, failed);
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
    PyErr_SetString(PyExc_TypeError, "unknown wrapper type");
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

namespace {

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030E0000
// On the interpreters whose enum module is known here (3.11 to 3.13), the
// class the functional call makes is built in C for the plain case (int
// values, member names that no base class uses and that are not
// private or special): the class made from the same body, then the same
// member objects, attributes, maps and class entries, in the same order.
// Anything else, and any other interpreter, takes the functional call itself.
#define TARVEX_NATIVE_ENUM 1

// What the functional call takes from the base class and module enum, the same for
// every enumeration of that base: looked up once per EnumLookupScope.
struct NativeEnumBase {
    PyObject* body = nullptr;       // the class body, its per-class entries still None
    PyObject* overrides = nullptr;  // (name, method) pairs set on each class after its members
    PyObject* new_member = nullptr;
    PyObject* mro = nullptr;        // the base's __mro__
    // Members' attributes go straight into their dictionaries: the base sets
    // attributes the generic way and no class on its MRO names them.
    bool plain_member_attributes = false;
};
struct NativeEnumParts {
    bool looked_up = false;
    bool usable = false;
    NativeEnumBase base[2];  // IntEnum, IntFlag
    PyObject* enum_new = nullptr;       // Enum.__new__
    PyObject* enum_init = nullptr;      // Enum.__init__, which does nothing
    PyObject* kwargs = nullptr;         // {'boundary': None, '_simple': True}
    PyObject *value_, *name_, *objclass, *sort_order, *init, *new_, *flag_mask,
        *singles_mask, *all_bits, *iter_member, *iter_member_by_def, *member_names, *member_map,
        *value2member_map, *unhashable_values, *unhashable_values_map, *module, *bit_length, *generate_next_value;

    void clear() {
        for (NativeEnumBase& b : base) {
            Py_CLEAR(b.body);
            Py_CLEAR(b.overrides);
            Py_CLEAR(b.new_member);
            Py_CLEAR(b.mro);
        }
        Py_CLEAR(enum_new);
        Py_CLEAR(enum_init);
        Py_CLEAR(kwargs);
        looked_up = usable = false;
    }
};
#endif

// The enum module's names an enumeration build needs, kept for the length of
// an EnumLookupScope (strong references), empty outside one.
struct EnumLookups {
    int depth = 0;
    PyObject* int_enum = nullptr;
    PyObject* int_flag = nullptr;
#ifdef TARVEX_NATIVE_ENUM
    NativeEnumParts native;
#endif
};
EnumLookups lookups;

// A new reference to IntEnum or IntFlag of module enum, or null with the
// ImportError of import_type.
PyObject* enum_base(bool flag) {
    PyObject** slot = flag ? &lookups.int_flag : &lookups.int_enum;
    if (*slot) {
        Py_INCREF(*slot);
        return *slot;
    }
    PyObject* cls = import_type("enum", flag ? names.IntFlag : names.IntEnum);
    if (cls && lookups.depth) {
        Py_INCREF(cls);
        *slot = cls;
    }
    return cls;
}

// The enumeration builder's own failure steps under fault injection:
// "enum_build:<module>.<name>" fails the castable marker and
// "enum_build:<module>.<name>.<method>" the store of that reflection method.
bool enum_build_fault(const char* module, const char* name, const char* method) {
#ifdef TARVEX_FAULT_INJECTION
    std::string full = std::string(module) + "." + name;
    if (method) full += std::string(".") + method;
    return startup_fault("enum_build", full.c_str());
#else
    (void)module;
    (void)name;
    (void)method;
    return false;
#endif
}

#ifdef TARVEX_NATIVE_ENUM
// The attribute `name` of `obj` stored under `key` in `dict`; false on failure.
bool copy_attr(PyObject* dict, const char* key, PyObject* obj, const char* name) {
    PyObject* value = PyObject_GetAttrString(obj, name);
    bool ok = value && PyDict_SetItemString(dict, key, value) == 0;
    Py_XDECREF(value);
    return ok;
}

bool named_on_a_base(PyObject* mro, PyObject* name) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyObject* dict = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))->tp_dict;
        if (dict && PyDict_GetItemWithError(dict, name)) return true;
    }
    return PyErr_Occurred() != nullptr;
}

// The class body the functional call gives type() for `etype` (the per-class
// entries None), and the methods it then sets on the class.
bool native_base_parts(NativeEnumBase* out, PyObject* etype, PyObject* flag_class, bool is_flag) {
    PyObject* body = PyDict_New();
    if (!body) return false;
    out->body = body;
    PyObject* member_type = PyObject_GetAttrString(etype, "_member_type_");
    PyObject* use_args = PyObject_GetAttrString(etype, "_use_args_");
    bool ok = member_type && use_args == Py_True;
    out->new_member = ok ? PyObject_GetAttrString(member_type, "__new__") : nullptr;
    ok = out->new_member && copy_attr(body, "_generate_next_value_", etype, "_generate_next_value_") &&
         PyDict_SetItemString(body, "__module__", Py_None) == 0 &&
         PyDict_SetItemString(body, "_new_member_", out->new_member) == 0 &&
         PyDict_SetItemString(body, "_use_args_", Py_True) == 0;
    for (const char* key : {"_member_names_", "_member_map_", "_value2member_map_", "_unhashable_values_"})
        ok = ok && PyDict_SetItemString(body, key, Py_None) == 0;
#if PY_VERSION_HEX >= 0x030D0000
    ok = ok && PyDict_SetItemString(body, "_unhashable_values_map_", Py_None) == 0;
#endif
    ok = ok && PyDict_SetItemString(body, "_member_type_", member_type) == 0 &&
         copy_attr(body, "_value_repr_", etype, "_value_repr_");
    if (ok && is_flag) {
        ok = copy_attr(body, "_boundary_", etype, "_boundary_");
        for (const char* key : {"_flag_mask_", "_singles_mask_", "_all_bits_", "_inverted_"})
            ok = ok && PyDict_SetItemString(body, key, Py_None) == 0;
    }
    // Then: the base's own method wherever the class would otherwise find the
    // member type's or object's (none of these names is in the body, so the
    // class finds what its base finds), and for flags Flag's operators.
    out->overrides = ok ? PyList_New(0) : nullptr;
    ok = out->overrides != nullptr;
    for (const char* name : {"__repr__", "__str__", "__format__", "__reduce_ex__"}) {
        if (!ok) break;
        PyObject* found = PyObject_GetAttrString(etype, name);
        PyObject* of_object = found ? PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyBaseObject_Type), name)
                                    : nullptr;
        PyObject* of_data = of_object ? PyObject_GetAttrString(member_type, name) : nullptr;
        int same = of_data ? PyObject_RichCompareBool(found, of_data, Py_EQ) : -1;
        if (same == 0) same = PyObject_RichCompareBool(found, of_object, Py_EQ);
        PyObject* key = same == 1 ? PyUnicode_InternFromString(name) : nullptr;
        PyObject* pair = key ? PyTuple_Pack(2, key, found) : nullptr;
        ok = same == 0 || (pair && PyList_Append(out->overrides, pair) == 0);
        Py_XDECREF(pair);
        Py_XDECREF(key);
        Py_XDECREF(of_data);
        Py_XDECREF(of_object);
        Py_XDECREF(found);
    }
    for (const char* op : {"__or__", "__and__", "__xor__", "__ror__", "__rand__", "__rxor__", "__invert__"}) {
        if (!ok || !is_flag) break;
        PyObject* method = PyObject_GetAttrString(flag_class, op);
        PyObject* key = method ? PyUnicode_InternFromString(op) : nullptr;
        PyObject* pair = key ? PyTuple_Pack(2, key, method) : nullptr;
        ok = pair && PyList_Append(out->overrides, pair) == 0;
        Py_XDECREF(pair);
        Py_XDECREF(key);
        Py_XDECREF(method);
    }
    // Member names the class would find on a base take another road.
    PyObject* mro = ok ? PyObject_GetAttrString(etype, "__mro__") : nullptr;
    out->mro = mro;
    ok = mro && PyTuple_Check(mro);
    out->plain_member_attributes = ok && reinterpret_cast<PyTypeObject*>(etype)->tp_setattro == PyObject_GenericSetAttr;
    for (const char* attr : {"_value_", "_name_", "__objclass__", "_sort_order_"}) {
        if (!ok || !out->plain_member_attributes) break;
        PyObject* key = PyUnicode_InternFromString(attr);
        ok = key != nullptr;
        if (ok && named_on_a_base(mro, key)) out->plain_member_attributes = false;
        ok = ok && !PyErr_Occurred();
        Py_XDECREF(key);
    }
    Py_XDECREF(member_type);
    Py_XDECREF(use_args);
    return ok;
}

bool native_lookups() {
    NativeEnumParts& n = lookups.native;
    if (n.looked_up) return n.usable;
    n.looked_up = true;
    if (!n.value_) {  // interned once for the process
        auto I = [](const char* text) { return PyUnicode_InternFromString(text); };
        n.value_ = I("_value_");
        n.name_ = I("_name_");
        n.objclass = I("__objclass__");
        n.sort_order = I("_sort_order_");
        n.init = I("__init__");
        n.new_ = I("__new__");
        n.flag_mask = I("_flag_mask_");
        n.singles_mask = I("_singles_mask_");
        n.all_bits = I("_all_bits_");
        n.iter_member = I("_iter_member_");
        n.iter_member_by_def = I("_iter_member_by_def_");
        n.member_names = I("_member_names_");
        n.member_map = I("_member_map_");
        n.value2member_map = I("_value2member_map_");
        n.unhashable_values = I("_unhashable_values_");
        n.unhashable_values_map = I("_unhashable_values_map_");
        n.module = I("__module__");
        n.bit_length = I("bit_length");
        n.generate_next_value = I("_generate_next_value_");
        if (PyErr_Occurred()) {
            PyErr_Clear();
            n.value_ = nullptr;
            return false;
        }
    }
    PyObject* enum_module = PyImport_ImportModule("enum");
    PyObject* enum_class = enum_module ? PyObject_GetAttrString(enum_module, "Enum") : nullptr;
    PyObject* flag_class = enum_class ? PyObject_GetAttrString(enum_module, "Flag") : nullptr;
    bool ok = flag_class != nullptr;
    n.enum_new = ok ? PyObject_GetAttr(enum_class, n.new_) : nullptr;
    n.enum_init = n.enum_new ? PyDict_GetItemWithError(reinterpret_cast<PyTypeObject*>(enum_class)->tp_dict, n.init)
                             : nullptr;
    Py_XINCREF(n.enum_init);
    ok = n.enum_init != nullptr;
    n.kwargs = ok ? Py_BuildValue("{sOsO}", "boundary", Py_None, "_simple", Py_True) : nullptr;
    ok = n.kwargs != nullptr;
    for (int flag = 0; ok && flag < 2; ++flag) {
        PyObject* etype = enum_base(flag == 1);
        ok = etype && native_base_parts(&n.base[flag], etype, flag_class, flag == 1);
        Py_XDECREF(etype);
    }
    Py_XDECREF(flag_class);
    Py_XDECREF(enum_class);
    Py_XDECREF(enum_module);
    if (!ok) {
        PyErr_Clear();
        n.clear();
        n.looked_up = true;
        return false;
    }
    n.usable = true;
    return true;
}

// Whether the members take the plain road: no name that is private,
// special or found on a base class (those get redirects or refusals).
bool native_fits(const EnumMember* members, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const char* name = members[i].name;
        if (name[0] == '_' || name[0] == '\0') return false;
    }
    return true;
}

// A positive power of two (what the converter lists and counts as one bit).
bool single_bit(long long v) {
    unsigned long long u = static_cast<unsigned long long>(v);
    return v > 0 && (u & (u - 1)) == 0;
}

int set_on_class(PyObject* cls, PyObject* name, PyObject* value) {
    return PyType_Type.tp_setattro(cls, name, value);
}

// One member, as the functional call makes it: 0, or -1 with an error.
int add_native_member(PyObject* cls, const NativeEnumBase& base, bool call_init, bool plain_name, PyObject* name,
                      PyObject* value, PyObject* member_names, PyObject* member_map, PyObject* value2member_map,
                      bool listed) {
    NativeEnumParts& n = lookups.native;
    PyObject* member = PyObject_CallFunctionObjArgs(base.new_member, cls, value, nullptr);
    if (!member) return -1;
    PyObject* sort_order = PyLong_FromSsize_t(PyList_GET_SIZE(member_names));
    bool ok = sort_order != nullptr;
    if (ok && base.plain_member_attributes && !call_init) {
        PyObject* dict = PyObject_GenericGetDict(member, nullptr);
        ok = dict && PyDict_SetItem(dict, n.value_, value) == 0 && PyDict_SetItem(dict, n.name_, name) == 0 &&
             PyDict_SetItem(dict, n.objclass, cls) == 0 && PyDict_SetItem(dict, n.sort_order, sort_order) == 0;
        Py_XDECREF(dict);
    } else if (ok) {
        PyObject* done = nullptr;
        ok = PyObject_SetAttr(member, n.value_, value) == 0 && PyObject_SetAttr(member, n.name_, name) == 0 &&
             PyObject_SetAttr(member, n.objclass, cls) == 0 &&
             (!call_init || (done = PyObject_CallMethodObjArgs(member, n.init, value, nullptr)) != nullptr) &&
             PyObject_SetAttr(member, n.sort_order, sort_order) == 0;
        Py_XDECREF(done);
    }
    Py_XDECREF(sort_order);
    // A name the metaclass does not know is a plain class-dictionary entry.
    ok = ok &&
         (plain_name ? PyDict_SetItem(reinterpret_cast<PyTypeObject*>(cls)->tp_dict, name, member)
                     : set_on_class(cls, name, member)) == 0 &&
         PyDict_SetItem(member_map, name, member) == 0 && (!listed || PyList_Append(member_names, name) == 0) &&
         PyDict_SetItem(value2member_map, value, member) == 0;
    Py_DECREF(member);
    return ok ? 0 : -1;
}

// A flag class's masks and member order, as the converter sets them.
int finish_native_flag(PyObject* cls, long long single_bits, long long multi_bits,
                       const EnumMember* members, size_t count) {
    NativeEnumParts& n = lookups.native;
    PyObject* flag_mask = PyLong_FromLongLong(single_bits | multi_bits);
    PyObject* singles = PyLong_FromLongLong(single_bits);
    PyObject* bits = flag_mask ? PyObject_CallMethodObjArgs(flag_mask, n.bit_length, nullptr) : nullptr;
    PyObject* one = PyLong_FromLong(1);
    PyObject* power = bits && one ? PyNumber_Lshift(one, bits) : nullptr;
    PyObject* all_bits = power ? PyNumber_Subtract(power, one) : nullptr;
    bool ok = all_bits && singles && set_on_class(cls, n.flag_mask, flag_mask) == 0 &&
              set_on_class(cls, n.singles_mask, singles) == 0 && set_on_class(cls, n.all_bits, all_bits) == 0;
    Py_XDECREF(all_bits);
    Py_XDECREF(power);
    Py_XDECREF(one);
    Py_XDECREF(bits);
    Py_XDECREF(singles);
    Py_XDECREF(flag_mask);
    if (!ok) return -1;
    // Iteration follows the values unless the listed (single-bit) members are
    // out of order.
    bool sorted = true, any = false;
    long long last = 0;
    for (size_t i = 0; i < count; ++i) {
        long long v = members[i].value;
        size_t first = 0;
        while (members[first].value != v) ++first;
        if (first < i || !single_bit(v)) continue;  // aliases and multi-bit values are not listed
        if (any && v < last) sorted = false;
        last = v;
        any = true;
    }
    if (sorted) return 0;
    PyObject* by_def = PyObject_GetAttr(cls, n.iter_member_by_def);
    ok = by_def && set_on_class(cls, n.iter_member, by_def) == 0;
    Py_XDECREF(by_def);
    return ok ? 0 : -1;
}

// The class the functional call makes of `members`, or null (with an error
// when the build failed, without one when this road does not apply).
PyObject* build_native_enum(bool is_flag, PyObject* name, PyObject* module, const EnumMember* members,
                            size_t count, bool* built) {
    *built = false;
    // The parts are kept for the length of an import only.
    if (!lookups.depth || !native_fits(members, count) || !native_lookups()) return nullptr;
    NativeEnumParts& n = lookups.native;
    const NativeEnumBase& base = n.base[is_flag ? 1 : 0];
    PyObject** names_of = static_cast<PyObject**>(PyMem_Calloc(count ? count : 1, sizeof(PyObject*)));
    if (!names_of) return PyErr_NoMemory();
    *built = true;
    bool ok = true;
    for (size_t i = 0; ok && i < count; ++i) {
        names_of[i] = PyUnicode_InternFromString(members[i].name);
        ok = names_of[i] != nullptr;
        if (ok && named_on_a_base(base.mro, names_of[i])) {
            if (!PyErr_Occurred()) *built = false;
            ok = false;
        }
    }
    PyObject* member_names = ok ? PyList_New(0) : nullptr;
    PyObject* member_map = PyDict_New();
    PyObject* value2member_map = PyDict_New();
    PyObject* unhashable = PyList_New(0);
    PyObject* body = PyDict_Copy(base.body);
    ok = member_names && member_map && value2member_map && unhashable && body &&
         PyDict_SetItem(body, n.module, module) == 0 && PyDict_SetItem(body, n.member_names, member_names) == 0 &&
         PyDict_SetItem(body, n.member_map, member_map) == 0 &&
         PyDict_SetItem(body, n.value2member_map, value2member_map) == 0 &&
         PyDict_SetItem(body, n.unhashable_values, unhashable) == 0;
#if PY_VERSION_HEX >= 0x030C0000
    // each class gets its own static method over the base's function
    if (ok) {
        PyObject* gnv = PyStaticMethod_New(PyDict_GetItem(base.body, n.generate_next_value));
        ok = gnv && PyDict_SetItem(body, n.generate_next_value, gnv) == 0;
        Py_XDECREF(gnv);
    }
#endif
#if PY_VERSION_HEX >= 0x030D0000
    if (ok) {
        PyObject* map = PyDict_New();
        ok = map && PyDict_SetItem(body, n.unhashable_values_map, map) == 0;
        Py_XDECREF(map);
    }
#endif
    Py_XDECREF(unhashable);
    PyObject* etype = ok ? enum_base(is_flag) : nullptr;
    PyObject* args = etype ? Py_BuildValue("(O(O)O)", name, etype, body) : nullptr;
    PyObject* cls = args ? PyObject_Call(reinterpret_cast<PyObject*>(&PyType_Type), args, n.kwargs) : nullptr;
    Py_XDECREF(args);
    Py_XDECREF(etype);
    Py_XDECREF(body);
    ok = cls != nullptr;
    // Enum.__init__ does nothing: it is called only where the class finds another.
    bool call_init = ok && _PyType_Lookup(reinterpret_cast<PyTypeObject*>(cls), n.init) != n.enum_init;
    PyObject* meta_mro = ok ? Py_TYPE(cls)->tp_mro : nullptr;
    ok = meta_mro != nullptr;
    long long single_bits = 0, multi_bits = 0;
    for (size_t i = 0; ok && i < count; ++i) {
        long long v = members[i].value;
        size_t first = 0;
        while (members[first].value != v) ++first;
        if (first < i) {
            // an alias: the class and the member map name the earlier member
            PyObject* member = PyDict_GetItemWithError(member_map, names_of[first]);
            bool plain = !named_on_a_base(meta_mro, names_of[i]) && !PyErr_Occurred();
            ok = member && !PyErr_Occurred() &&
                 (plain ? PyDict_SetItem(reinterpret_cast<PyTypeObject*>(cls)->tp_dict, names_of[i], member)
                        : set_on_class(cls, names_of[i], member)) == 0 &&
                 PyDict_SetItem(member_map, names_of[i], member) == 0;
            continue;
        }
        bool single = single_bit(v);
        if (is_flag) (single ? single_bits : multi_bits) |= v;
        bool plain = !named_on_a_base(meta_mro, names_of[i]);
        PyObject* value = PyErr_Occurred() ? nullptr : PyLong_FromLongLong(v);
        ok = value && add_native_member(cls, base, call_init, plain, names_of[i], value, member_names, member_map,
                                        value2member_map, !is_flag || single) == 0;
        Py_XDECREF(value);
    }
    if (ok) PyType_Modified(reinterpret_cast<PyTypeObject*>(cls));
    for (Py_ssize_t i = 0; ok && i < PyList_GET_SIZE(base.overrides); ++i) {
        PyObject* pair = PyList_GET_ITEM(base.overrides, i);
        ok = set_on_class(cls, PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1)) == 0;
    }
    ok = ok && set_on_class(cls, n.new_, n.enum_new) == 0;
    if (ok && is_flag) ok = finish_native_flag(cls, single_bits, multi_bits, members, count) == 0;
    Py_XDECREF(member_names);
    Py_XDECREF(member_map);
    Py_XDECREF(value2member_map);
    for (size_t i = 0; i < count; ++i) Py_XDECREF(names_of[i]);
    PyMem_Free(names_of);
    if (!ok) Py_CLEAR(cls);
    return cls;
}
#endif

// The functional call: the base called with the name and the (name, value)
// pairs, nothing else.
PyObject* build_functional_enum(PyObject* base_class, PyObject* name, const EnumMember* members,
                                size_t count) {
    PyObject* pairs = PyTuple_New(static_cast<Py_ssize_t>(count));
    for (size_t i = 0; pairs && i < count; ++i) {
        PyObject* pair = Py_BuildValue("(NN)", PyUnicode_FromString(members[i].name),
                                       PyLong_FromLongLong(members[i].value));
        if (!pair) {
            Py_CLEAR(pairs);
            break;
        }
        PyTuple_SET_ITEM(pairs, static_cast<Py_ssize_t>(i), pair);
    }
    if (!pairs) return nullptr;
    PyObject* cls = PyObject_CallFunctionObjArgs(base_class, name, pairs, nullptr);
    Py_DECREF(pairs);
    return cls;
}

}  // namespace

EnumLookupScope::EnumLookupScope() { ++lookups.depth; }

EnumLookupScope::~EnumLookupScope() {
    if (--lookups.depth > 0) return;
    Py_CLEAR(lookups.int_enum);
    Py_CLEAR(lookups.int_flag);
#ifdef TARVEX_NATIVE_ENUM
    lookups.native.clear();
#endif
}

PyObject* build_enum_class(const EnumInfo* info, const char* module, const char* base,
                           const EnumMember* members, size_t count, PyMethodDef* statics,
                           PyMethodDef* instance_methods) {
    bool is_flag = strcmp(base, "IntFlag") == 0;
    PyObject* base_class = enum_base(is_flag);
    if (!base_class) return nullptr;
    PyObject* name = PyUnicode_FromString(info->name);
    PyObject* module_name = name ? PyUnicode_FromString(module) : nullptr;
    PyObject* cls = nullptr;
    if (module_name) {
        bool built = false;
#ifdef TARVEX_NATIVE_ENUM
        cls = build_native_enum(is_flag, name, module_name, members, count, &built);
#endif
        if (!built) {
            cls = build_functional_enum(base_class, name, members, count);
            // The call takes the importing frame's module; the class belongs to
            // the module that holds it.
            if (cls && PyDict_SetItemString(reinterpret_cast<PyTypeObject*>(cls)->tp_dict, "__module__",
                                            module_name) < 0)
                Py_CLEAR(cls);
        }
    }
    Py_XDECREF(module_name);
    Py_XDECREF(name);
    Py_DECREF(base_class);
    if (!cls) return nullptr;
    PyTypeObject* owner = reinterpret_cast<PyTypeObject*>(cls);
    PyType_Modified(owner);
    if (enum_build_fault(module, info->name, nullptr) || !set_castable_marker(owner, Py_Ellipsis)) {
        raise_type_init_error(kCodeCastableMarker, owner->tp_name);
        Py_DECREF(cls);
        return nullptr;
    }
    // The reflection methods go straight into the class's own dictionary, past
    // the enum metaclass's attribute rules, in a fixed order.
    static const char* const order[] = {"_type_of", "_cast_to", "_cast_from", "_reinterpret_obj",
                                        "_as_uni_enum", "_cast_as", "_is_assignable", "get_type"};
    static PyObject* keys[8];  // interned once for the process
    for (size_t i = 0; i < 8 && !keys[i]; ++i) {
        keys[i] = PyUnicode_InternFromString(order[i]);
        if (!keys[i]) {
            Py_DECREF(cls);
            return nullptr;
        }
    }
    for (size_t k = 0; k < 8; ++k) {
        const char* method = order[k];
        PyObject* descr = nullptr;
        bool found = false;
        for (PyMethodDef* m = statics; m && m->ml_name && !found; ++m)
            if (strcmp(m->ml_name, method) == 0) {
                found = true;
                descr = new_static_method_descr(owner, m);
            }
        for (PyMethodDef* m = instance_methods; m && m->ml_name && !found; ++m)
            if (strcmp(m->ml_name, method) == 0) {
                found = true;
                descr = new_instance_method_descr(owner, m);
            }
        if (!found) continue;
        if (!descr) {
            Py_DECREF(cls);
            return nullptr;
        }
        if (enum_build_fault(module, info->name, method) || PyDict_SetItem(owner->tp_dict, keys[k], descr) < 0) {
            raise_type_member_init_error(kCodeStaticMember, owner->tp_name, method);
            Py_DECREF(descr);
            Py_DECREF(cls);
            return nullptr;
        }
        Py_DECREF(descr);
    }
    PyType_Modified(owner);
    // The enumeration stays alive for the life of the process, whatever
    // happens to the module that holds it.
    Py_XDECREF(*info->cls);
    Py_INCREF(cls);
    *info->cls = cls;
    return cls;
}

PyObject* class_sq_get_item(const ClassInfo* info, PyTypeObject* item_type, PyObject* self,
                            Py_ssize_t index) {
    if (index < INT32_MIN || index > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the index (%zi) is out of the INT32 range", index);
        return nullptr;
    }
    auto fn = reinterpret_cast<int32_t (*)(ManagedHandle, int32_t, ManagedHandle*)>(
        info->api()[info->btp[kBtpSqGetItem]]);
    ManagedHandle item = nullptr;
    int32_t code = fn(handle_of(self), static_cast<int32_t>(index), &item);
    if (code == 0 && !PyErr_Occurred()) return wrap_handle(item, item_type);
    free_instance(item);
    if (PyErr_Occurred()) return nullptr;
    if (code == 2) {
        PyErr_SetString(PyExc_IndexError, "list index out of range");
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
