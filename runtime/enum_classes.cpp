// The enumeration classes: the class the enum module's functional call makes
// of a (name, value) list, placed in the module that holds it, marked castable
// and given the binding's reflection methods.
#include <string.h>

#include <string>

#include "members.h"
#include "startup.h"

namespace tarvex {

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
    PyObject* mro_names = nullptr;  // a set of every name in the dictionaries of that __mro__
    PyObject* meta_names = nullptr; // the same for the metaclass's __mro__
    // The member type is int and its __new__ is int's own: members are made by
    // int's tp_new without the method's argument checks.
    bool int_members = false;
    PyObject* bases = nullptr;      // (base,)
    bool call_init = false;         // the base finds another __init__ than Enum's
    // Members' attributes go straight into their dictionaries: the base sets
    // attributes the generic way and no class on its MRO names them.
    bool plain_member_attributes = false;
    // vars() of staticmethod(f) for the base's _generate_next_value_ f (3.12 and later)
    PyObject* gnv_attrs = nullptr;
};
struct NativeEnumParts {
    bool looked_up = false;
    bool usable = false;
    NativeEnumBase base[2];  // IntEnum, IntFlag
    PyObject* enum_new = nullptr;       // Enum.__new__
    PyObject* enum_init = nullptr;      // Enum.__init__, which does nothing
    PyObject *value_, *name_, *objclass, *sort_order, *init, *new_, *flag_mask,
        *singles_mask, *all_bits, *iter_member, *iter_member_by_def, *member_names, *member_map, *doc,
        *value2member_map, *unhashable_values, *unhashable_values_map, *module, *bit_length, *generate_next_value;

    void clear() {
        for (NativeEnumBase& b : base) {
            Py_CLEAR(b.body);
            Py_CLEAR(b.overrides);
            Py_CLEAR(b.new_member);
            Py_CLEAR(b.mro);
            Py_CLEAR(b.mro_names);
            Py_CLEAR(b.meta_names);
            Py_CLEAR(b.bases);
            Py_CLEAR(b.gnv_attrs);
        }
        Py_CLEAR(enum_new);
        Py_CLEAR(enum_init);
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

// A set of every name defined in the dictionaries of the classes of `mro`.
PyObject* names_of_mro(PyObject* mro) {
    PyObject* names = PySet_New(nullptr);
    for (Py_ssize_t i = 0; names && i < PyTuple_GET_SIZE(mro); ++i) {
        PyTypeObject* type = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
#if PY_VERSION_HEX >= 0x030C0000
        PyObject* dict = PyType_GetDict(type);  // static types keep theirs per interpreter
#else
        PyObject* dict = type->tp_dict;
        Py_XINCREF(dict);
#endif
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (names && dict && PyDict_Next(dict, &pos, &key, &value))
            if (PySet_Add(names, key) < 0) Py_CLEAR(names);
        Py_XDECREF(dict);
    }
    return names;
}

// 1 when a class of the __mro__ whose names `names` holds defines `name`, 0 when none does, -1 on error.
int named_on_a_base(PyObject* names, PyObject* name) { return PySet_Contains(names, name); }

// The class body the functional call gives type() for `etype` (the per-class
// entries None), and the methods it then sets on the class.
bool native_base_parts(NativeEnumBase* out, PyObject* etype, PyObject* flag_class, bool is_flag) {
    // Room for the entries of a class of a few dozen members: a copy keeps it.
    PyObject* body = _PyDict_NewPresized(64);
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
#if PY_VERSION_HEX >= 0x030C0000
    if (ok) {
        PyObject* made = PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyStaticMethod_Type),
                                             PyDict_GetItemString(body, "_generate_next_value_"));
        out->gnv_attrs = made ? PyObject_GenericGetDict(made, nullptr) : nullptr;
        ok = out->gnv_attrs && PyDict_Check(out->gnv_attrs);
        Py_XDECREF(made);
    }
#endif
    // Member names the class would find on a base take another road.
    PyObject* mro = ok ? PyObject_GetAttrString(etype, "__mro__") : nullptr;
    out->mro = mro;
    ok = mro && PyTuple_Check(mro);
    out->mro_names = ok ? names_of_mro(mro) : nullptr;
    out->meta_names = out->mro_names ? names_of_mro(Py_TYPE(etype)->tp_mro) : nullptr;
    ok = out->meta_names != nullptr;
    out->plain_member_attributes = ok && reinterpret_cast<PyTypeObject*>(etype)->tp_setattro == PyObject_GenericSetAttr;
    for (const char* attr : {"_value_", "_name_", "__objclass__", "_sort_order_"}) {
        if (!ok || !out->plain_member_attributes) break;
        PyObject* key = PyUnicode_InternFromString(attr);
        int named = key ? named_on_a_base(out->mro_names, key) : -1;
        ok = named >= 0;
        if (named == 1) out->plain_member_attributes = false;
        Py_XDECREF(key);
    }
    if (ok && member_type == reinterpret_cast<PyObject*>(&PyLong_Type)) {
        PyObject* int_new = PyObject_GetAttrString(member_type, "__new__");
        out->int_members = int_new == out->new_member;
        ok = int_new != nullptr;
        Py_XDECREF(int_new);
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
        n.doc = I("__doc__");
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
    for (int flag = 0; ok && flag < 2; ++flag) {
        PyObject* etype = enum_base(flag == 1);
        ok = etype && native_base_parts(&n.base[flag], etype, flag_class, flag == 1);
        n.base[flag].bases = ok ? PyTuple_Pack(1, etype) : nullptr;
        ok = n.base[flag].bases != nullptr;
        n.base[flag].call_init = ok && _PyType_Lookup(reinterpret_cast<PyTypeObject*>(etype), n.init) != n.enum_init;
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

// Whether the members take the plain road: no name that is private, special
// or refused (repeated names and names found on a base class are checked once
// the names are made: those get redirects or refusals).
bool native_fits(const EnumMember* members, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const char* name = members[i].name;
        if (name[0] == '_' || name[0] == '\0' || strcmp(name, "mro") == 0) return false;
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
    PyObject* member;
    if (base.int_members) {
        PyObject* args = PyTuple_Pack(1, value);
        member = args ? PyLong_Type.tp_new(reinterpret_cast<PyTypeObject*>(cls), args, nullptr) : nullptr;
        Py_XDECREF(args);
    } else {
        member = PyObject_CallFunctionObjArgs(base.new_member, cls, value, nullptr);
    }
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

// A flag class's masks, as the converter sets them, in the class body (whose
// entries for them are there already): 0, or -1 with an error.
int native_flag_masks(PyObject* body, const EnumMember* members, size_t count) {
    NativeEnumParts& n = lookups.native;
    long long single_bits = 0, multi_bits = 0;
    for (size_t i = 0; i < count; ++i) {
        long long v = members[i].value;
        size_t first = 0;
        while (members[first].value != v) ++first;
        if (first == i) (single_bit(v) ? single_bits : multi_bits) |= v;  // aliases add nothing
    }
    PyObject* flag_mask = PyLong_FromLongLong(single_bits | multi_bits);
    PyObject* singles = PyLong_FromLongLong(single_bits);
    PyObject* bits = flag_mask ? PyObject_CallMethodObjArgs(flag_mask, n.bit_length, nullptr) : nullptr;
    PyObject* one = PyLong_FromLong(1);
    PyObject* power = bits && one ? PyNumber_Lshift(one, bits) : nullptr;
    PyObject* all_bits = power ? PyNumber_Subtract(power, one) : nullptr;
    bool ok = all_bits && singles && PyDict_SetItem(body, n.flag_mask, flag_mask) == 0 &&
              PyDict_SetItem(body, n.singles_mask, singles) == 0 && PyDict_SetItem(body, n.all_bits, all_bits) == 0;
    Py_XDECREF(all_bits);
    Py_XDECREF(power);
    Py_XDECREF(one);
    Py_XDECREF(bits);
    Py_XDECREF(singles);
    Py_XDECREF(flag_mask);
    return ok ? 0 : -1;
}

// A flag class's member order: iteration follows the values unless the listed
// (single-bit) members are out of order. 0, or -1 with an error.
int finish_native_flag(PyObject* cls, const EnumMember* members, size_t count) {
    NativeEnumParts& n = lookups.native;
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
    bool ok = by_def && set_on_class(cls, n.iter_member, by_def) == 0;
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
        int named = names_of[i] ? named_on_a_base(base.mro_names, names_of[i]) : -1;
        // interned: equal names are the same object (a repeated name is refused by the enum module)
        for (size_t j = 0; named == 0 && j < i; ++j)
            if (names_of[j] == names_of[i]) named = 1;
        ok = named == 0;
        if (named == 1) *built = false;
    }
    PyObject* member_names = ok ? PyList_New(0) : nullptr;
    // Grown entry by entry, as the functional call's maps are (a presized dict
    // would give the class maps of another size).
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
    // each class gets its own static method over the base's function, equal to
    // what staticmethod(f) makes: its attributes a copy of those staticmethod(f)
    // copied from the function once for the base
    if (ok) {
        PyObject* gnv = PyStaticMethod_New(PyDict_GetItem(base.body, n.generate_next_value));
        PyObject* attrs = gnv ? PyDict_Copy(base.gnv_attrs) : nullptr;
        ok = attrs && PyObject_GenericSetDict(gnv, attrs, nullptr) == 0 &&
             PyDict_SetItem(body, n.generate_next_value, gnv) == 0;
        Py_XDECREF(attrs);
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
    // Then what the class's dictionary gets after the body, in its order: the
    // docstring type() adds, the members (None until they exist), the base's
    // methods and __new__. Made with all of them, the class has its slots
    // fixed once, not again for each method set on it.
    ok = ok && PyDict_SetItem(body, n.doc, Py_None) == 0;
    for (size_t i = 0; ok && i < count; ++i) ok = PyDict_SetItem(body, names_of[i], Py_None) == 0;
    for (Py_ssize_t i = 0; ok && i < PyList_GET_SIZE(base.overrides); ++i) {
        PyObject* pair = PyList_GET_ITEM(base.overrides, i);
        ok = PyDict_SetItem(body, PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1)) == 0;
    }
    ok = ok && PyDict_SetItem(body, n.new_, n.enum_new) == 0;
    if (ok && is_flag) ok = native_flag_masks(body, members, count) == 0;
    Py_XDECREF(unhashable);
    PyObject* etype = ok ? enum_base(is_flag) : nullptr;
    PyObject* args = etype ? PyTuple_Pack(3, name, base.bases, body) : nullptr;
    // The metaclass's __new__ hands a simple build straight to type's.
    PyObject* cls = args ? PyType_Type.tp_new(Py_TYPE(etype), args, nullptr) : nullptr;
    // type() makes a function __new__ a static method; the class keeps the function.
    ok = cls && PyDict_SetItem(reinterpret_cast<PyTypeObject*>(cls)->tp_dict, n.new_, n.enum_new) == 0;
    if (!ok) Py_CLEAR(cls);
    Py_XDECREF(args);
    Py_XDECREF(etype);
    Py_XDECREF(body);
    ok = cls != nullptr;
    // Enum.__init__ does nothing: it is called only where the class finds another
    // (the class's own dictionary has no __init__: it finds its base's).
    bool call_init = base.call_init;
    for (size_t i = 0; ok && i < count; ++i) {
        long long v = members[i].value;
        size_t first = 0;
        while (members[first].value != v) ++first;
        if (first < i) {
            // an alias: the class and the member map name the earlier member
            PyObject* member = PyDict_GetItemWithError(member_map, names_of[first]);
            int named = member ? named_on_a_base(base.meta_names, names_of[i]) : -1;
            bool plain = named == 0;
            ok = named >= 0 &&
                 (plain ? PyDict_SetItem(reinterpret_cast<PyTypeObject*>(cls)->tp_dict, names_of[i], member)
                        : set_on_class(cls, names_of[i], member)) == 0 &&
                 PyDict_SetItem(member_map, names_of[i], member) == 0;
            continue;
        }
        bool single = single_bit(v);
        int named = named_on_a_base(base.meta_names, names_of[i]);
        bool plain = named == 0;
        PyObject* value = named < 0 ? nullptr : PyLong_FromLongLong(v);
        ok = value && add_native_member(cls, base, call_init, plain, names_of[i], value, member_names, member_map,
                                        value2member_map, !is_flag || single) == 0;
        Py_XDECREF(value);
    }
    if (ok) PyType_Modified(reinterpret_cast<PyTypeObject*>(cls));
    if (ok && is_flag) ok = finish_native_flag(cls, members, count) == 0;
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
#if PY_VERSION_HEX >= 0x03060000
    bool is_flag = strcmp(base, "IntFlag") == 0;
#else
    // 3.5's module enum has no IntFlag: every enumeration is an IntEnum there.
    (void)base;
    bool is_flag = false;
#endif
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

}  // namespace tarvex
