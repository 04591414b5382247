// The four descriptor types stored in class dictionaries (static attributes,
// instance, static and mixed methods) and the callable method-object type they
// hand out. All five are static, GC-tracked and not subclassable.
#include <stddef.h>

#include "wrapper.h"

namespace tarvex {

namespace {

// MethodCall takes a MethodObject, and MethodObject stores a MethodCall, so the struct has to be
// declared before the typedef.
struct MethodObject;
typedef PyObject* (*MethodCall)(MethodObject* m, PyObject* args, PyObject* kwargs);

// Descriptor for a static attribute. It holds a strong reference to the owner, but attribute is a
// plain pointer into a PyGetSetDef table that is neither copied nor freed here, so the table must
// outlive the descriptor.
struct FieldDescrObject {
    PyObject_HEAD
    PyTypeObject* owner;
    PyGetSetDef* attribute;
};

// The method pointer is borrowed in the same way as the field descriptor's attribute. Nothing
// callable is stored, since each lookup builds its own method object.
struct InstanceMethodDescrObject {
    PyObject_HEAD
    PyTypeObject* owner;
    PyMethodDef* method;
};

// One method object is made along with the descriptor and handed out on each lookup, so repeated
// lookups give the identical object.
struct StaticMethodDescrObject {
    PyObject_HEAD
    PyTypeObject* owner;
    PyMethodDef* method;
    PyObject* method_object;  // premade, unbound
};

// One name with two implementations: lookup on the class gives the premade static method object,
// lookup on an instance binds instance_method. Only the static half can be made in advance, as the
// other needs the instance.
struct MixMethodDescrObject {
    PyObject_HEAD
    PyTypeObject* owner;
    PyObject* static_method_object;  // premade
    PyMethodDef* instance_method;
};

// The callable that lookups return. A null self means either a static method or an instance method
// fetched from the class; call was picked at creation to tell the two apart, so calling it needs
// no further look at the flags.
struct MethodObject {
    PyObject_HEAD
    PyMethodDef* method;
    PyObject* self;  // strong, or null
    PyObject* weakreflist;
    PyTypeObject* owner;
    MethodCall call;
};

PyObject* as_object(void* p) { return reinterpret_cast<PyObject*>(p); }

// PyType_Ready runs only while the ready flag is missing, so repeated calls cost one test. False
// means that PyType_Ready failed and left its exception set.
bool ensure_ready(PyTypeObject* type) {
    if (type->tp_flags & Py_TPFLAGS_READY) return true;
    return PyType_Ready(type) == 0;
}

// A null kwargs and an empty dict both count as no keywords, so f(**{}) is accepted by methods
// that refuse keywords.
bool has_keywords(PyObject* kwargs) { return kwargs && PyDict_Check(kwargs) && PyDict_Size(kwargs) != 0; }

// Returns a new reference in both cases; a null or empty doc gives None rather than an empty
// string.
PyObject* doc_or_none(const char* doc) {
    if (doc && *doc) return PyUnicode_FromString(doc);
    Py_RETURN_NONE;
}

// ---- shared checks of __get__ and of the unbound calls ------------------------------------

// `type` of __get__, defaulting to the type of obj; TypeError unless a type object.
bool check_type_arg(const char* name, PyObject* obj, PyObject** type) {
    // The type taken from obj is a borrowed reference, valid as long as the caller holds obj, so
    // no count is changed.
    if (!*type && obj) *type = as_object(Py_TYPE(obj));
    if (!*type || !PyType_Check(*type)) {
        PyErr_Format(PyExc_TypeError, "descriptor '%s' needs a type, not '%s', as arg 2", name,
                     *type ? Py_TYPE(*type)->tp_name : "NoneType");
        return false;
    }
    return true;
}

// PyObject_TypeCheck goes by the real C type, so subclasses of owner pass and an __instancecheck__
// override has no say. It stands in front of every path that passes a caller's object as self to
// an instance method.
bool check_instance(const char* name, PyTypeObject* owner, PyObject* obj) {
    if (PyObject_TypeCheck(obj, owner)) return true;
    PyErr_Format(PyExc_TypeError, "descriptor '%s' for '%.100s' objects doesn't apply to a '%.100s' object",
                 name, owner->tp_name, Py_TYPE(obj)->tp_name);
    return false;
}

// True means refused, with TypeError set, so callers return null on true. This is the opposite
// sense of the check functions above.
bool refuse_keywords(const char* name, PyObject* kwargs) {
    if (!has_keywords(kwargs)) return false;
    PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", name);
    return true;
}

// ---- the six call functions ---------------------------------------------------------------

PyObject* call_with_keywords(PyMethodDef* method, PyObject* self, PyObject* args, PyObject* kwargs) {
    if (method->ml_flags & METH_KEYWORDS) {
        // ml_meth is declared with two parameters although the function behind it takes three. The
        // cast goes through void (*)(void), the usual step for converting between unlike function
        // pointer types without a compiler warning.
        auto fn = reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)(void)>(method->ml_meth));
        // An empty dict is passed as null, so the function sees one form of "no keywords".
        return fn(self, args, has_keywords(kwargs) ? kwargs : nullptr);
    }
    if (refuse_keywords(method->ml_name, kwargs)) return nullptr;
    return method->ml_meth(self, args);
}

// Also serves static methods, where m->self is null and the C function receives that null as its
// first argument. args is the tuple that tp_call supplies, which is why the unchecked tuple macros
// are enough here and below.
PyObject* bound_noargs(MethodObject* m, PyObject* args, PyObject* kwargs) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n != 0) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)", m->method->ml_name, n);
        return nullptr;
    }
    if (refuse_keywords(m->method->ml_name, kwargs)) return nullptr;
    return m->method->ml_meth(m->self, nullptr);
}

PyObject* bound_o(MethodObject* m, PyObject* args, PyObject* kwargs) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n != 1) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)",
                     m->method->ml_name, n);
        return nullptr;
    }
    if (refuse_keywords(m->method->ml_name, kwargs)) return nullptr;
    // The item is a borrowed reference; args keeps it alive during the call.
    return m->method->ml_meth(m->self, PyTuple_GET_ITEM(args, 0));
}

PyObject* bound_varargs(MethodObject* m, PyObject* args, PyObject* kwargs) {
    return call_with_keywords(m->method, m->self, args, kwargs);
}

// The first argument of an unbound call: present and an instance of the owner.
PyObject* unbound_self(MethodObject* m, PyObject* args) {
    if (PyTuple_GET_SIZE(args) == 0) {
        PyErr_Format(PyExc_TypeError, "unbound method %.200s() needs a 'self' argument",
                     m->method->ml_name);
        return nullptr;
    }
    // Borrowed from args, so a caller that needs it for longer must take its own reference.
    PyObject* self = PyTuple_GET_ITEM(args, 0);
    if (!check_instance(m->method->ml_name, m->owner, self)) return nullptr;
    return self;
}

// Self is checked before the count, so an empty call reports the missing self and not a wrong
// number of arguments.
PyObject* unbound_noargs(MethodObject* m, PyObject* args, PyObject* kwargs) {
    PyObject* self = unbound_self(m, args);
    if (!self) return nullptr;
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    // The count includes self: C.f(x) has n = 1 and passes, while C.f(x, 1, 2) has n = 3 and
    // reports 2 given.
    if (n != 1) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)", m->method->ml_name,
                     n - 1);
        return nullptr;
    }
    if (refuse_keywords(m->method->ml_name, kwargs)) return nullptr;
    return m->method->ml_meth(self, nullptr);
}

PyObject* unbound_o(MethodObject* m, PyObject* args, PyObject* kwargs) {
    PyObject* self = unbound_self(m, args);
    if (!self) return nullptr;
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    // Self plus the one argument makes 2. C.f(x) alone has n = 2 - 1 = 1 and reports 0 given.
    if (n != 2) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)",
                     m->method->ml_name, n - 1);
        return nullptr;
    }
    if (refuse_keywords(m->method->ml_name, kwargs)) return nullptr;
    return m->method->ml_meth(self, PyTuple_GET_ITEM(args, 1));
}

PyObject* unbound_varargs(MethodObject* m, PyObject* args, PyObject* kwargs) {
    PyObject* self = unbound_self(m, args);
    if (!self) return nullptr;
    // Drops self from the front: (x, 1, 2) becomes (1, 2), and (x,) becomes an empty tuple. The
    // slice is a new reference, released after the call.
    PyObject* rest = PyTuple_GetSlice(args, 1, PyTuple_GET_SIZE(args));
    if (!rest) return nullptr;
    Py_INCREF(self);  // held while the call runs, whatever happens to args
    PyObject* result = call_with_keywords(m->method, self, rest, kwargs);
    Py_DECREF(self);
    Py_DECREF(rest);
    return result;
}

// A METH_STATIC method takes the bound functions even with no self, because it has no instance to
// demand from its arguments. Without that flag, a null self selects the unbound functions, which
// take the first argument as self. Any flags other than METH_NOARGS and METH_O end in the varargs
// form, where METH_KEYWORDS is tested at call time.
MethodCall choose_call(PyMethodDef* method, bool bound) {
    int flags = method->ml_flags;
    if (bound || (flags & METH_STATIC)) {
        if (flags & METH_NOARGS) return bound_noargs;
        if (flags & METH_O) return bound_o;
        return bound_varargs;
    }
    if (flags & METH_NOARGS) return unbound_noargs;
    if (flags & METH_O) return unbound_o;
    return unbound_varargs;
}

// ---- slots of the method object -----------------------------------------------------------

MethodObject* as_method(PyObject* o) { return reinterpret_cast<MethodObject*>(o); }

void method_dealloc(PyObject* self) {
    MethodObject* m = as_method(self);
    // Untracked first, so that a collection started by the releases below does not traverse an
    // object being torn down.
    PyObject_GC_UnTrack(self);
    // Weak references are cleared while self and owner are still in place; the list is null when
    // none was ever made.
    if (m->weakreflist) PyObject_ClearWeakRefs(self);
    Py_CLEAR(m->self);
    Py_CLEAR(m->owner);
    // The type is static, so an instance holds no counted reference to it and none is dropped
    // here.
    Py_TYPE(self)->tp_free(self);
}

// Visits just the two strong references. The method table entry is not a Python object, and the
// weak reference list is not owned. Py_VISIT skips a null self.
int method_traverse(PyObject* self, visitproc visit, void* arg) {
    MethodObject* m = as_method(self);
    Py_VISIT(m->owner);
    Py_VISIT(m->self);
    return 0;
}

PyObject* method_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    MethodObject* m = as_method(self);
    return m->call(m, args, kwargs);
}

PyObject* method_repr(PyObject* self) {
    MethodObject* m = as_method(self);
    // The address printed is that of the bound instance, not of this method object, which may be
    // gone after the expression that fetched it.
    if (m->self)
        return PyUnicode_FromFormat("<extension method %s of %s object at %p>", m->method->ml_name,
                                    Py_TYPE(m->self)->tp_name, m->self);
    return PyUnicode_FromFormat("<extension method %s of %s objects>", m->method->ml_name,
                                m->owner->tp_name);
}

// CPython's pointer hash: the address rotated right by 4 bits, -1 becoming -2.
Py_hash_t pointer_hash(const void* p) {
    size_t y = reinterpret_cast<size_t>(p);
    // Allocations are usually aligned to 16 bytes, which leaves the low four bits zero and would
    // crowd the hash table's slots. With 64-bit pointers, 0x7f0000001230 becomes 0x7f000000123. A
    // null pointer hashes to 0.
    y = (y >> 4) | (y << (8 * sizeof(void*) - 4));
    Py_hash_t x = static_cast<Py_hash_t>(y);
    return x == -1 ? -2 : x;
}

// Uses the same two values that method_richcompare compares, so equal objects hash alike. For a
// null self the first term is 0 and the hash is that of the C function alone.
Py_hash_t method_hash(PyObject* self) {
    MethodObject* m = as_method(self);
    Py_hash_t x = pointer_hash(m->self) ^
                  pointer_hash(reinterpret_cast<const void*>(m->method->ml_meth));
    // The xor of two valid hashes can still be -1, which Python reserves for an error, so it is
    // replaced once more.
    return x == -1 ? -2 : x;
}

// Declared early because the type's maker needs its address, while its body needs
// MethodObjectType, which is defined after the makers.
PyObject* method_richcompare(PyObject* a, PyObject* b, int op);

PyObject* method_get_doc(PyObject* self, void*) { return doc_or_none(as_method(self)->method->ml_doc); }

PyGetSetDef method_getset[] = {
    {const_cast<char*>("__doc__"), method_get_doc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- slots of the descriptors -----------------------------------------------------------------

template <class T>
void descr_dealloc(PyObject* self) {
    T* d = reinterpret_cast<T*>(self);
    PyObject_GC_UnTrack(self);
    Py_CLEAR(d->owner);
    Py_TYPE(self)->tp_free(self);
}

template <class T>
int descr_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(reinterpret_cast<T*>(self)->owner);
    return 0;
}

FieldDescrObject* as_field(PyObject* o) { return reinterpret_cast<FieldDescrObject*>(o); }

// Reading the attribute runs the getter at once, with null as its object, so C.x and C().x call it
// in the same way. obj serves only to supply a missing type.
PyObject* field_get(PyObject* self, PyObject* obj, PyObject* type) {
    FieldDescrObject* d = as_field(self);
    if (!check_type_arg(d->attribute->name, obj, &type)) return nullptr;
    if (!d->attribute->get) {
        PyErr_Format(PyExc_AttributeError, "attribute '%s' of '%.100s' objects is not readable",
                     d->attribute->name, d->owner->tp_name);
        return nullptr;
    }
    return d->attribute->get(nullptr, d->attribute->closure);
}

PyObject* field_repr(PyObject* self) {
    FieldDescrObject* d = as_field(self);
    return PyUnicode_FromFormat("<attribute '%s' of '%s' objects>", d->attribute->name,
                                d->owner->tp_name);
}

PyObject* field_get_doc(PyObject* self, void*) { return doc_or_none(as_field(self)->attribute->doc); }

InstanceMethodDescrObject* as_instance_descr(PyObject* o) {
    return reinterpret_cast<InstanceMethodDescrObject*>(o);
}

// With an instance, the type argument is not looked at. Every lookup makes a new object, so a.f is
// a.f is false, while a.f == a.f holds through method_richcompare.
PyObject* instance_descr_get(PyObject* self, PyObject* obj, PyObject* type) {
    InstanceMethodDescrObject* d = as_instance_descr(self);
    if (obj) {
        if (!check_instance(d->method->ml_name, d->owner, obj)) return nullptr;
        return new_method_object(d->owner, d->method, obj);
    }
    if (!check_type_arg(d->method->ml_name, obj, &type)) return nullptr;
    // Fetched from the class: the null self makes choose_call pick an unbound function, unless the
    // method is flagged METH_STATIC.
    return new_method_object(d->owner, d->method, nullptr);
}

PyObject* instance_descr_repr(PyObject* self) {
    InstanceMethodDescrObject* d = as_instance_descr(self);
    return PyUnicode_FromFormat("<method '%s' of '%s' objects>", d->method->ml_name, d->owner->tp_name);
}

PyObject* instance_descr_get_doc(PyObject* self, void*) {
    return doc_or_none(as_instance_descr(self)->method->ml_doc);
}

StaticMethodDescrObject* as_static_descr(PyObject* o) {
    return reinterpret_cast<StaticMethodDescrObject*>(o);
}

void static_descr_dealloc(PyObject* self) {
    // The extra reference goes before descr_dealloc, because the object's memory is gone once that
    // returns.
    Py_CLEAR(as_static_descr(self)->method_object);
    descr_dealloc<StaticMethodDescrObject>(self);
}

int static_descr_traverse(PyObject* self, visitproc visit, void* arg) {
    StaticMethodDescrObject* d = as_static_descr(self);
    Py_VISIT(d->owner);
    Py_VISIT(d->method_object);
    return 0;
}

// The instance is not passed on to the method. The type argument is still validated, though the
// result does not depend on it.
PyObject* static_descr_get(PyObject* self, PyObject* obj, PyObject* type) {
    StaticMethodDescrObject* d = as_static_descr(self);
    if (!check_type_arg(d->method->ml_name, obj, &type)) return nullptr;
    Py_INCREF(d->method_object);
    return d->method_object;
}

PyObject* static_descr_repr(PyObject* self) {
    StaticMethodDescrObject* d = as_static_descr(self);
    return PyUnicode_FromFormat("<method '%s' of '%s' objects>", d->method->ml_name, d->owner->tp_name);
}

PyObject* static_descr_get_doc(PyObject* self, void*) {
    return doc_or_none(as_static_descr(self)->method->ml_doc);
}

MixMethodDescrObject* as_mix_descr(PyObject* o) { return reinterpret_cast<MixMethodDescrObject*>(o); }

void mix_descr_dealloc(PyObject* self) {
    Py_CLEAR(as_mix_descr(self)->static_method_object);
    descr_dealloc<MixMethodDescrObject>(self);
}

int mix_descr_traverse(PyObject* self, visitproc visit, void* arg) {
    MixMethodDescrObject* d = as_mix_descr(self);
    Py_VISIT(d->owner);
    Py_VISIT(d->static_method_object);
    return 0;
}

// Whether obj is null decides between the two implementations: C.f gives the shared static object,
// and C().f gives a new bound one.
PyObject* mix_descr_get(PyObject* self, PyObject* obj, PyObject* type) {
    MixMethodDescrObject* d = as_mix_descr(self);
    if (obj) {
        if (!check_instance(d->instance_method->ml_name, d->owner, obj)) return nullptr;
        return new_method_object(d->owner, d->instance_method, obj);
    }
    if (!check_type_arg(d->instance_method->ml_name, obj, &type)) return nullptr;
    Py_INCREF(d->static_method_object);
    return d->static_method_object;
}

PyObject* mix_descr_repr(PyObject* self) {
    MixMethodDescrObject* d = as_mix_descr(self);
    return PyUnicode_FromFormat("<method '%s' of '%s' objects>", d->instance_method->ml_name,
                                d->owner->tp_name);
}

// Name, repr and doc of the descriptor come from the instance method; the static method's own doc
// is read from the method object that class access returns.
PyObject* mix_descr_get_doc(PyObject* self, void*) {
    return doc_or_none(as_mix_descr(self)->instance_method->ml_doc);
}

PyGetSetDef field_getset[] = {
    {const_cast<char*>("__doc__"), field_get_doc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef instance_descr_getset[] = {
    {const_cast<char*>("__doc__"), instance_descr_get_doc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef static_descr_getset[] = {
    {const_cast<char*>("__doc__"), static_descr_get_doc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef mix_descr_getset[] = {
    {const_cast<char*>("__doc__"), mix_descr_get_doc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The common shape of the five types: static, GC, no base-type flag.
PyTypeObject make_type(const char* name, Py_ssize_t size, destructor dealloc, traverseproc traverse,
                       reprfunc repr, PyGetSetDef* getset) {
    // The members not named here are zeroed. The type is returned by value, which works because
    // nothing refers to its address until PyType_Ready runs on the final variable.
    PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
    t.tp_name = name;
    t.tp_basicsize = size;
    t.tp_dealloc = dealloc;
    t.tp_repr = repr;
    // Without the base-type flag, Python code cannot subclass these types. No tp_new is set
    // either, and a static type directly under object does not inherit one, so instances come only
    // from the new_ functions below.
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    t.tp_traverse = traverse;
    t.tp_getset = getset;
    // Has to match PyObject_GC_New, which allocates a collector header in front of the object.
    t.tp_free = PyObject_GC_Del;
    return t;
}

PyTypeObject make_field_descr_type() {
    PyTypeObject t = make_type("tarvex.email._FieldDescrType", sizeof(FieldDescrObject),
                               descr_dealloc<FieldDescrObject>, descr_traverse<FieldDescrObject>,
                               field_repr, field_getset);
    // No maker sets tp_descr_set, so all four are non-data descriptors: an entry of the same name
    // in an instance's dictionary wins over them.
    t.tp_descr_get = field_get;
    return t;
}

PyTypeObject make_instance_descr_type() {
    PyTypeObject t = make_type("tarvex.email._InstanceMethodDescrType",
                               sizeof(InstanceMethodDescrObject),
                               descr_dealloc<InstanceMethodDescrObject>,
                               descr_traverse<InstanceMethodDescrObject>, instance_descr_repr,
                               instance_descr_getset);
    t.tp_descr_get = instance_descr_get;
    return t;
}

PyTypeObject make_static_descr_type() {
    PyTypeObject t = make_type("tarvex.email._StaticMethodDescrType", sizeof(StaticMethodDescrObject),
                               static_descr_dealloc, static_descr_traverse, static_descr_repr,
                               static_descr_getset);
    t.tp_descr_get = static_descr_get;
    return t;
}

PyTypeObject make_mix_descr_type() {
    PyTypeObject t = make_type("tarvex.email._MixMethodDescrType", sizeof(MixMethodDescrObject),
                               mix_descr_dealloc, mix_descr_traverse, mix_descr_repr,
                               mix_descr_getset);
    t.tp_descr_get = mix_descr_get;
    return t;
}

PyTypeObject make_method_object_type() {
    PyTypeObject t = make_type("tarvex.email._MethodObjectType", sizeof(MethodObject), method_dealloc,
                               method_traverse, method_repr, method_getset);
    t.tp_call = method_call;
    t.tp_hash = method_hash;
    t.tp_richcompare = method_richcompare;
    // Tells the interpreter where the weak reference list lives; this is what makes method objects
    // weakly referenceable.
    t.tp_weaklistoffset = offsetof(MethodObject, weakreflist);
    return t;
}

}  // namespace

// Filled in when the library is loaded, but not yet ready: ready_descriptor_types or the first
// allocation of each type does that.
PyTypeObject FieldDescrType = make_field_descr_type();
PyTypeObject InstanceMethodDescrType = make_instance_descr_type();
PyTypeObject StaticMethodDescrType = make_static_descr_type();
PyTypeObject MixMethodDescrType = make_mix_descr_type();
PyTypeObject MethodObjectType = make_method_object_type();

namespace {

PyObject* method_richcompare(PyObject* a, PyObject* b, int op) {
    // Ordering and foreign types are left to Python's default handling, so < raises TypeError and
    // == with another kind of object is false unless that object says otherwise.
    if ((op != Py_EQ && op != Py_NE) || Py_TYPE(a) != &MethodObjectType ||
        Py_TYPE(b) != &MethodObjectType)
        Py_RETURN_NOTIMPLEMENTED;
    MethodObject* x = as_method(a);
    MethodObject* y = as_method(b);
    // self is compared by identity, so methods bound to two equal but distinct instances differ.
    // The owner is left out of both this test and the hash.
    bool equal = x->self == y->self && x->method->ml_meth == y->method->ml_meth;
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

// Despite its name it only allocates. The fields after the object header are not initialized, so
// the caller must set all of them and then call PyObject_GC_Track itself.
template <class T>
T* new_tracked(PyTypeObject* type) {
    if (!ensure_ready(type)) return nullptr;
    return PyObject_GC_New(T, type);
}

}  // namespace

// Stops at the first failure with -1 and the exception set. Types made ready before that stay so,
// and a later call passes over them.
int ready_descriptor_types() {
    PyTypeObject* types[] = {&FieldDescrType, &InstanceMethodDescrType, &StaticMethodDescrType,
                             &MixMethodDescrType, &MethodObjectType};
    for (PyTypeObject* type : types)
        if (!ensure_ready(type)) return -1;
    return 0;
}

PyObject* new_method_object(PyTypeObject* owner, PyMethodDef* method, PyObject* self) {
    MethodObject* m = new_tracked<MethodObject>(&MethodObjectType);
    if (!m) return nullptr;
    m->method = method;
    Py_XINCREF(self);
    m->self = self;
    // The memory is not zeroed, and method_dealloc tests this field, so it must be set even with
    // no weak references.
    m->weakreflist = nullptr;
    Py_INCREF(owner);
    m->owner = owner;
    m->call = choose_call(method, self != nullptr);
    // Tracking comes last, since a collection may call method_traverse from here on and would
    // follow unset pointers.
    PyObject_GC_Track(as_object(m));
    return as_object(m);
}

PyObject* new_instance_method_descr(PyTypeObject* owner, PyMethodDef* method) {
    auto* d = new_tracked<InstanceMethodDescrObject>(&InstanceMethodDescrType);
    if (!d) return nullptr;
    Py_INCREF(owner);
    d->owner = owner;
    d->method = method;
    PyObject_GC_Track(as_object(d));
    return as_object(d);
}

PyObject* new_static_method_descr(PyTypeObject* owner, PyMethodDef* method) {
    // Made first, so that a failure leaves no half-filled descriptor to clean up; if the
    // descriptor's own allocation fails, the premade object is released.
    PyObject* premade = new_method_object(owner, method, nullptr);
    if (!premade) return nullptr;
    auto* d = new_tracked<StaticMethodDescrObject>(&StaticMethodDescrType);
    if (!d) {
        Py_DECREF(premade);
        return nullptr;
    }
    Py_INCREF(owner);
    d->owner = owner;
    d->method = method;
    // The reference from new_method_object moves into the descriptor, so there is no extra
    // increment.
    d->method_object = premade;
    PyObject_GC_Track(as_object(d));
    return as_object(d);
}

PyObject* new_mix_method_descr(PyTypeObject* owner, PyMethodDef* static_method,
                               PyMethodDef* instance_method) {
    // Only here is static_method used; the descriptor does not keep the pointer. It needs
    // METH_STATIC in its flags, or choose_call would make the premade object ask for an instance
    // as first argument.
    PyObject* premade = new_method_object(owner, static_method, nullptr);
    if (!premade) return nullptr;
    auto* d = new_tracked<MixMethodDescrObject>(&MixMethodDescrType);
    if (!d) {
        Py_DECREF(premade);
        return nullptr;
    }
    Py_INCREF(owner);
    d->owner = owner;
    d->static_method_object = premade;
    d->instance_method = instance_method;
    PyObject_GC_Track(as_object(d));
    return as_object(d);
}

// The dictionary takes its own references to key and value, so the caller still owns descr, also
// on failure. Returns 0, or -1 with an exception. An existing entry is replaced, and the type's
// method cache is not invalidated here.
int set_static_member(PyObject* dict, const char* name, PyObject* descr) {
    PyObject* key = PyUnicode_FromString(name);
    if (!key) return -1;
    int r = PyDict_SetItem(dict, key, descr);
    Py_DECREF(key);
    return r;
}

PyObject* new_field_descr(PyTypeObject* owner, PyGetSetDef* attribute) {
    auto* d = new_tracked<FieldDescrObject>(&FieldDescrType);
    if (!d) return nullptr;
    Py_INCREF(owner);
    d->owner = owner;
    d->attribute = attribute;
    PyObject_GC_Track(as_object(d));
    return as_object(d);
}

}  // namespace tarvex
