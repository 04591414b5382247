// _tarvex_bench_baseline: the lower limit the benchmarks compare tarvex.email with.
//
// Each function makes the same native calls as one tarvex.email member, with
// the least Python-side work possible: a handle crosses as a plain int, a str
// as a UnicodeView over its storage, and the entry pointers come from the
// interop assembly's own resolver (the library tarvex.email already loaded).
// Test-only; never installed.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dlfcn.h>
#include <string.h>

#include "common/interop_abi.h"

namespace {

#include "bench/entry_names.h"

typedef ManagedHandle (*CtorFn)(const UnicodeView*, const UnicodeView*);
typedef PyObjectRef (*GetStringFn)(ManagedHandle);
typedef void (*SetStringFn)(ManagedHandle, const UnicodeView*);
typedef ManagedHandle (*Method2StrFn)(ManagedHandle, const UnicodeView*, const UnicodeView*);
typedef void (*Method0Fn)(ManagedHandle);
typedef void (*Set2StrFn)(ManagedHandle, const UnicodeView*, const UnicodeView*);
typedef ManagedHandle (*MethodBytesFn)(ManagedHandle, const ByteArrayPayload*, uint8_t);
typedef ManagedHandle (*CtorStrBoolFn)(const UnicodeView*, uint8_t);
typedef ManagedHandle (*Ctor0Fn)(void);
typedef int32_t (*LengthFn)(ManagedHandle);                                  // "SqLength"
typedef int32_t (*GetObjectItemFn)(ManagedHandle, int32_t, PyObjectRef*);     // "SqGetItem", String
typedef int32_t (*GetHandleItemFn)(ManagedHandle, int32_t, ManagedHandle*);   // "SqGetItem", class
typedef int32_t (*GetEnumeratorFn)(ManagedHandle, TypedHandle*);             // "GetEnumerator"
typedef int32_t (*MoveNextFn)(ManagedHandle, void*);                          // "MoveNext": 0, 1 end

// The entries of one list family: length, item, enumerator, next.
struct ListEntries {
    LengthFn length = nullptr;
    void* get_item = nullptr;
    GetEnumeratorFn get_enumerator = nullptr;
    MoveNextFn move_next = nullptr;
};

struct Entries {
    CtorFn ctor = nullptr;
    GetStringFn get_subject = nullptr;
    SetStringFn set_subject = nullptr;
    Method2StrFn create_read_receipt = nullptr;
    FreeInstanceEntry free_instance = nullptr;
    Method0Fn recompose = nullptr;              // MailMessage.recompose_tnef_content()
    MethodBytesFn attach_signature = nullptr;   // MailMessage.attach_signature(bytes, bool)
    CtorStrBoolFn address_first = nullptr;      // MailAddress(str, bool): overload 0 of 6
    CtorFn address_last = nullptr;              // MailAddress(str, str): overload 5 of 6
    CtorFn mime_header = nullptr;               // MimeHeader(str, str): the only overload
    Ctor0Fn new_headers = nullptr;              // HeaderCollection()
    Set2StrFn headers_set = nullptr;            // HeaderCollection.set(name, value)
    ListEntries strings;   // List<String>
    ListEntries messages;  // MailMessageCollection
};
Entries g_entries;
bool g_bound = false;

bool resolve(InteropGetEntryFn resolver, const char* type, const char* method, void** out) {
    int32_t rc = resolver(type, method, out);
    if (rc != 0 || !*out) {
        PyErr_Format(PyExc_RuntimeError, "no entry %s/%s (%d)", type, method, static_cast<int>(rc));
        return false;
    }
    return true;
}

// A list family's entries: "SqLength" of `length_type`, "SqGetItem" of
// `item_type`, "GetEnumerator" and "MoveNext" of the enumerable and enumerator.
bool resolve_list(InteropGetEntryFn resolver, const char* length_type, const char* item_type,
                  const char* enumerable_type, const char* enumerator_type, ListEntries* out) {
    void* p = nullptr;
    if (!resolve(resolver, length_type, "SqLength", &p)) return false;
    out->length = reinterpret_cast<LengthFn>(p);
    if (!resolve(resolver, item_type, "SqGetItem", &out->get_item)) return false;
    if (!resolve(resolver, enumerable_type, "GetEnumerator", &p)) return false;
    out->get_enumerator = reinterpret_cast<GetEnumeratorFn>(p);
    if (!resolve(resolver, enumerator_type, "MoveNext", &p)) return false;
    out->move_next = reinterpret_cast<MoveNextFn>(p);
    return true;
}

bool ensure_bound() {
    if (g_bound) return true;
    PyErr_SetString(PyExc_RuntimeError, "call bind() after importing tarvex.email");
    return false;
}

// The same conversion as the extension's: str storage without a copy.
bool view_of(PyObject* s, UnicodeView* v) {
    if (!PyUnicode_Check(s)) {
        PyErr_Format(PyExc_TypeError, "can't build String from '%s'", Py_TYPE(s)->tp_name);
        return false;
    }
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(s) < 0) return false;
#endif
    v->length = static_cast<int32_t>(PyUnicode_GET_LENGTH(s));
    v->kind = static_cast<int32_t>(PyUnicode_KIND(s));
    v->data = PyUnicode_DATA(s);
    return true;
}

bool handle_of(PyObject* o, ManagedHandle* h) {
    *h = PyLong_AsVoidPtr(o);
    return !(*h == nullptr && PyErr_Occurred());
}

PyObject* handle_result(ManagedHandle h) {
    if (PyErr_Occurred()) {
        if (h) g_entries.free_instance(h);
        return nullptr;
    }
    if (!h) {
        PyErr_SetString(PyExc_SystemError, "no object");
        return nullptr;
    }
    return PyLong_FromVoidPtr(h);
}

// Positional-argument functions: vectorcall form where the interpreter has it.
#if PY_VERSION_HEX >= 0x03070000
#define BENCH_ARGS PyObject* const* args, Py_ssize_t nargs
#define BENCH_ARG(i) args[i]
#define BENCH_FLAGS METH_FASTCALL
#else
#define BENCH_ARGS PyObject* tuple
#define BENCH_ARG(i) PyTuple_GET_ITEM(tuple, i)
#define BENCH_FLAGS METH_VARARGS
#endif

bool arity(Py_ssize_t got, Py_ssize_t want, const char* name) {
    if (got == want) return true;
    PyErr_Format(PyExc_TypeError, "%s() takes %zd arguments (%zd given)", name, want, got);
    return false;
}
#if PY_VERSION_HEX >= 0x03070000
#define BENCH_NARGS nargs
#else
#define BENCH_NARGS PyTuple_GET_SIZE(tuple)
#endif

// bind(): resolve the entries through the already-loaded interop assembly.
PyObject* bind(PyObject*, PyObject*) {
    if (g_bound) Py_RETURN_NONE;
    void* lib = dlopen(kAssembly, RTLD_NOW | RTLD_NOLOAD);
    if (!lib) {
        PyErr_Format(PyExc_RuntimeError, "%s is not loaded (import tarvex.email first)", kAssembly);
        return nullptr;
    }
    auto resolver = reinterpret_cast<InteropGetEntryFn>(dlsym(lib, TARVEX_INTEROP_RESOLVER));
    dlclose(lib);  // the extension keeps its own reference
    if (!resolver) {
        PyErr_SetString(PyExc_RuntimeError, "no " TARVEX_INTEROP_RESOLVER " export");
        return nullptr;
    }
    Entries e;
    void* p = nullptr;
    if (!resolve(resolver, kMessageType, "ctor_000_MailMessage", &p)) return nullptr;
    e.ctor = reinterpret_cast<CtorFn>(p);
    if (!resolve(resolver, kMessageType, "get_Subject", &p)) return nullptr;
    e.get_subject = reinterpret_cast<GetStringFn>(p);
    if (!resolve(resolver, kMessageType, "set_Subject", &p)) return nullptr;
    e.set_subject = reinterpret_cast<SetStringFn>(p);
    if (!resolve(resolver, kMessageType, "call_000_CreateReadReceipt", &p)) return nullptr;
    e.create_read_receipt = reinterpret_cast<Method2StrFn>(p);
    if (!resolve(resolver, kExchangeHostType, "FreeInstance", &p)) return nullptr;
    e.free_instance = reinterpret_cast<FreeInstanceEntry>(p);
    if (!resolve(resolver, kMessageType, "call_000_RecomposeTnefContent", &p)) return nullptr;
    e.recompose = reinterpret_cast<Method0Fn>(p);
    if (!resolve(resolver, kMessageType, "call_000_AttachSignature", &p)) return nullptr;
    e.attach_signature = reinterpret_cast<MethodBytesFn>(p);
    if (!resolve(resolver, kAddressType, "ctor_000_MailAddress", &p)) return nullptr;
    e.address_first = reinterpret_cast<CtorStrBoolFn>(p);
    if (!resolve(resolver, kAddressType, "ctor_005_MailAddress", &p)) return nullptr;
    e.address_last = reinterpret_cast<CtorFn>(p);
    if (!resolve(resolver, kMimeHeaderType, "ctor_000_MimeHeader", &p)) return nullptr;
    e.mime_header = reinterpret_cast<CtorFn>(p);
    if (!resolve(resolver, kHeadersType, "ctor_001_HeaderCollection", &p)) return nullptr;
    e.new_headers = reinterpret_cast<Ctor0Fn>(p);
    if (!resolve(resolver, kHeadersType, "call_000_Set", &p)) return nullptr;
    e.headers_set = reinterpret_cast<Set2StrFn>(p);
    if (!resolve_list(resolver, kStringListType, kStringListType, kStringEnumerableType, kStringEnumeratorType,
                      &e.strings) ||
        !resolve_list(resolver, kMessageCollectionType, kMessageListType, kMessageEnumerableType,
                      kMessageEnumeratorType, &e.messages))
        return nullptr;
    g_entries = e;
    g_bound = true;
    Py_RETURN_NONE;
}

// new_message(from_address, to) -> handle (int) of a new MailMessage.
PyObject* new_message(PyObject*, BENCH_ARGS) {
    if (!ensure_bound() || !arity(BENCH_NARGS, 2, "new_message")) return nullptr;
    UnicodeView a0, a1;
    if (!view_of(BENCH_ARG(0), &a0) || !view_of(BENCH_ARG(1), &a1)) return nullptr;
    return handle_result(g_entries.ctor(&a0, &a1));
}

// free(handle): FreeInstance.
PyObject* free_handle(PyObject*, PyObject* arg) {
    if (!ensure_bound()) return nullptr;
    ManagedHandle h;
    if (!handle_of(arg, &h)) return nullptr;
    g_entries.free_instance(h);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// get_subject(handle) -> str or None: the native half of `message.subject`.
PyObject* get_subject(PyObject*, PyObject* arg) {
    if (!ensure_bound()) return nullptr;
    ManagedHandle h;
    if (!handle_of(arg, &h)) return nullptr;
    PyObject* r = static_cast<PyObject*>(g_entries.get_subject(h));
    if (PyErr_Occurred()) {
        Py_XDECREF(r);
        return nullptr;
    }
    if (!r) PyErr_SetString(PyExc_SystemError, "no result");
    return r;
}

// set_subject(handle, str): the native half of `message.subject = s`.
PyObject* set_subject(PyObject*, BENCH_ARGS) {
    if (!ensure_bound() || !arity(BENCH_NARGS, 2, "set_subject")) return nullptr;
    ManagedHandle h;
    UnicodeView v;
    if (!handle_of(BENCH_ARG(0), &h) || !view_of(BENCH_ARG(1), &v)) return nullptr;
    g_entries.set_subject(h, &v);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// construct(from_address, to): the native calls of `MailMessage(a, b)` and of
// the object's deallocation (constructor, then FreeInstance).
PyObject* construct(PyObject*, BENCH_ARGS) {
    if (!ensure_bound() || !arity(BENCH_NARGS, 2, "construct")) return nullptr;
    UnicodeView a0, a1;
    if (!view_of(BENCH_ARG(0), &a0) || !view_of(BENCH_ARG(1), &a1)) return nullptr;
    ManagedHandle h = g_entries.ctor(&a0, &a1);
    if (h) g_entries.free_instance(h);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// create_read_receipt(handle, from_address, body_text): the method call, then
// FreeInstance of its result (what dropping the returned wrapper does).
PyObject* create_read_receipt(PyObject*, BENCH_ARGS) {
    if (!ensure_bound() || !arity(BENCH_NARGS, 3, "create_read_receipt")) return nullptr;
    ManagedHandle h;
    UnicodeView a0, a1;
    if (!handle_of(BENCH_ARG(0), &h) || !view_of(BENCH_ARG(1), &a0) || !view_of(BENCH_ARG(2), &a1))
        return nullptr;
    ManagedHandle r = g_entries.create_read_receipt(h, &a0, &a1);
    if (r) g_entries.free_instance(r);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// new_headers() -> handle (int) of a new HeaderCollection.
PyObject* new_headers(PyObject*, PyObject*) {
    if (!ensure_bound()) return nullptr;
    return handle_result(g_entries.new_headers());
}

// Drops a constructor's or method's new handle as dropping its wrapper does.
PyObject* drop_result(ManagedHandle h) {
    if (h) g_entries.free_instance(h);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// address_first(address, flag): `MailAddress(address, flag)` (overload 0 of 6) and its FreeInstance.
PyObject* address_first(PyObject*, BENCH_ARGS) {
    if (!ensure_bound() || !arity(BENCH_NARGS, 2, "address_first")) return nullptr;
    UnicodeView a0;
    if (!view_of(BENCH_ARG(0), &a0)) return nullptr;
    int flag = PyObject_IsTrue(BENCH_ARG(1));
    if (flag < 0) return nullptr;
    return drop_result(g_entries.address_first(&a0, static_cast<uint8_t>(flag)));
}

// address_last(address, display_name): `MailAddress(a, b)` (overload 5 of 6) and its FreeInstance.
PyObject* address_last(PyObject*, BENCH_ARGS) {
    if (!ensure_bound() || !arity(BENCH_NARGS, 2, "address_last")) return nullptr;
    UnicodeView a0, a1;
    if (!view_of(BENCH_ARG(0), &a0) || !view_of(BENCH_ARG(1), &a1)) return nullptr;
    return drop_result(g_entries.address_last(&a0, &a1));
}

// mime_header(name, value): `MimeHeader(name, value)` (its only overload) and its FreeInstance.
PyObject* mime_header(PyObject*, BENCH_ARGS) {
    if (!ensure_bound() || !arity(BENCH_NARGS, 2, "mime_header")) return nullptr;
    UnicodeView a0, a1;
    if (!view_of(BENCH_ARG(0), &a0) || !view_of(BENCH_ARG(1), &a1)) return nullptr;
    return drop_result(g_entries.mime_header(&a0, &a1));
}

// attach_signature(handle, data, flag): `msg.attach_signature(data, flag)` over
// the bytes object's own buffer, and FreeInstance of the result.
PyObject* attach_signature(PyObject*, BENCH_ARGS) {
    if (!ensure_bound() || !arity(BENCH_NARGS, 3, "attach_signature")) return nullptr;
    ManagedHandle h;
    if (!handle_of(BENCH_ARG(0), &h)) return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(BENCH_ARG(1), &view, PyBUF_SIMPLE) < 0) return nullptr;
    int flag = PyObject_IsTrue(BENCH_ARG(2));
    if (flag < 0 || view.len > INT32_MAX) {
        PyBuffer_Release(&view);
        if (flag >= 0) PyErr_SetString(PyExc_OverflowError, "buffer too large");
        return nullptr;
    }
    ByteArrayPayload payload = {1, static_cast<int32_t>(view.len), view.buf};
    ManagedHandle r = g_entries.attach_signature(h, &payload, static_cast<uint8_t>(flag));
    PyBuffer_Release(&view);
    return drop_result(r);
}

// ---- Obj: a handle in an object, for the bare method forms ----------------------------------------
// Obj(handle) holds a handle it does not own; its methods are the plainest
// CPython forms of the module's members: METH_NOARGS for the property get and
// the no-argument method, PyArg_ParseTupleAndKeywords for the two-str method.

struct ObjObject {
    PyObject_HEAD
    ManagedHandle h;
};

PyObject* obj_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* arg = nullptr;
    if (!ensure_bound() || !PyArg_ParseTuple(args, "O:Obj", &arg)) return nullptr;
    ManagedHandle h;
    if (!handle_of(arg, &h)) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self) reinterpret_cast<ObjObject*>(self)->h = h;
    return self;
}

// subject(): the native half of `msg.subject` as a METH_NOARGS method.
PyObject* obj_subject(PyObject* self, PyObject*) {
    PyObject* r = static_cast<PyObject*>(g_entries.get_subject(reinterpret_cast<ObjObject*>(self)->h));
    if (PyErr_Occurred()) {
        Py_XDECREF(r);
        return nullptr;
    }
    if (!r) PyErr_SetString(PyExc_SystemError, "no result");
    return r;
}

// recompose(): `msg.recompose_tnef_content()` as a METH_NOARGS method.
PyObject* obj_recompose(PyObject* self, PyObject*) {
    g_entries.recompose(reinterpret_cast<ObjObject*>(self)->h);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

int view_converter(PyObject* o, void* out) { return view_of(o, static_cast<UnicodeView*>(out)) ? 1 : 0; }

// set(name, value): `headers.set(name, value)` through PyArg_ParseTupleAndKeywords.
PyObject* obj_set(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* kw[] = {"name", "value", nullptr};
    UnicodeView a0, a1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&O&", const_cast<char**>(kw), view_converter, &a0,
                                     view_converter, &a1))
        return nullptr;
    g_entries.headers_set(reinterpret_cast<ObjObject*>(self)->h, &a0, &a1);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

#define FN(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))
PyMethodDef obj_methods[] = {
    {"subject", FN(obj_subject), METH_NOARGS, "subject() -> str"},
    {"recompose", FN(obj_recompose), METH_NOARGS, "recompose()"},
    {"set", FN(obj_set), METH_VARARGS | METH_KEYWORDS, "set(name, value)"},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject Obj_Type = [] {
    PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
    t.tp_name = "_tarvex_bench_baseline.Obj";
    t.tp_basicsize = sizeof(ObjObject);
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_methods = obj_methods;
    t.tp_new = obj_new;
    return t;
}();

// ---- Min: the minimal wrapper made the way the module makes its own -----------------------------
// A header and an owned handle (24 bytes), no GC, no dict, no weakref slot. Constructed
// through tp_new (PyType_GenericNew) and a tp_init parsing its arguments with
// PyArg_ParseTupleAndKeywords; a result is made with the type's tp_alloc; dropped by a
// tp_dealloc giving the handle back (FreeInstance) before tp_free. Methods returning
// one are METH_VARARGS | METH_KEYWORDS; the list reads are an mp_subscript and an
// iterator. This is the limit for the calls that make or drop a wrapper.

struct MinObject {
    PyObject_HEAD
    ManagedHandle h;
};

void min_dealloc(PyObject* self) {
    ManagedHandle h = reinterpret_cast<MinObject*>(self)->h;
    if (h) g_entries.free_instance(h);
    Py_TYPE(self)->tp_free(self);
}

// Stores a constructor's handle (a second __init__ gives the first back): 0, or -1.
int min_store(PyObject* self, ManagedHandle h) {
    if (PyErr_Occurred()) {
        if (h) g_entries.free_instance(h);
        return -1;
    }
    MinObject* m = reinterpret_cast<MinObject*>(self);
    if (m->h) g_entries.free_instance(m->h);
    m->h = h;
    return 0;
}

int bool_converter(PyObject* o, void* out) {
    if (!PyBool_Check(o)) {
        PyErr_Format(PyExc_TypeError, "can't build bool from '%s'", Py_TYPE(o)->tp_name);
        return 0;
    }
    *static_cast<uint8_t*>(out) = o == Py_True;
    return 1;
}

int buffer_converter(PyObject* o, void* out) {
    Py_buffer* view = static_cast<Py_buffer*>(out);
    if (!o) {  // cleanup call
        PyBuffer_Release(view);
        return 1;
    }
    if (PyObject_GetBuffer(o, view, PyBUF_SIMPLE) < 0) return 0;
    return Py_CLEANUP_SUPPORTED;
}

// tp_init of a two-str constructor (MailMessage, MimeHeader, MailAddress's last overload).
template <CtorFn Entries::*F>
int min_init_2str(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* kw[] = {"a", "b", nullptr};
    UnicodeView a0, a1;
    if (!ensure_bound() || !PyArg_ParseTupleAndKeywords(args, kwargs, "O&O&", const_cast<char**>(kw),
                                                         view_converter, &a0, view_converter, &a1))
        return -1;
    return min_store(self, (g_entries.*F)(&a0, &a1));
}

// tp_init of MailAddress(str, bool), its first overload.
int min_init_str_bool(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* kw[] = {"address", "flag", nullptr};
    UnicodeView a0;
    uint8_t flag = 0;
    if (!ensure_bound() || !PyArg_ParseTupleAndKeywords(args, kwargs, "O&O&", const_cast<char**>(kw),
                                                         view_converter, &a0, bool_converter, &flag))
        return -1;
    return min_store(self, g_entries.address_first(&a0, flag));
}

PyTypeObject min_type(const char* name, initproc init) {
    PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
    t.tp_name = name;
    t.tp_basicsize = sizeof(MinObject);
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_dealloc = min_dealloc;
    t.tp_new = PyType_GenericNew;
    t.tp_init = init;
    return t;
}

PyTypeObject MinMessage_Type = min_type("_tarvex_bench_baseline.MinMessage", min_init_2str<&Entries::ctor>);
PyTypeObject MinHeader_Type = min_type("_tarvex_bench_baseline.MinHeader", min_init_2str<&Entries::mime_header>);
PyTypeObject MinAddress_Type = min_type("_tarvex_bench_baseline.MinAddress", min_init_2str<&Entries::address_last>);
PyTypeObject MinAddressFlag_Type = min_type("_tarvex_bench_baseline.MinAddressFlag", min_init_str_bool);

// A result handle as a new MinMessage (tp_alloc), or NULL giving it back.
PyObject* min_wrap(ManagedHandle h) {
    if (PyErr_Occurred()) {
        if (h) g_entries.free_instance(h);
        return nullptr;
    }
    if (!h) Py_RETURN_NONE;
    PyObject* obj = MinMessage_Type.tp_alloc(&MinMessage_Type, 0);
    if (!obj) {
        g_entries.free_instance(h);
        return nullptr;
    }
    reinterpret_cast<MinObject*>(obj)->h = h;
    return obj;
}

// receipt(from_address, body_text): `msg.create_read_receipt(a, b)`, its result a MinMessage.
PyObject* obj_receipt(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* kw[] = {"from_address", "body_text", nullptr};
    UnicodeView a0, a1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&O&", const_cast<char**>(kw), view_converter, &a0,
                                     view_converter, &a1))
        return nullptr;
    return min_wrap(g_entries.create_read_receipt(reinterpret_cast<ObjObject*>(self)->h, &a0, &a1));
}

// signature(data, flag): `msg.attach_signature(data, flag)` over the buffer, its result a MinMessage.
PyObject* obj_signature(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* kw[] = {"data", "flag", nullptr};
    Py_buffer view;
    uint8_t flag = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&O&", const_cast<char**>(kw), buffer_converter, &view,
                                     bool_converter, &flag))
        return nullptr;
    if (view.len > INT32_MAX) {
        PyBuffer_Release(&view);
        PyErr_SetString(PyExc_OverflowError, "buffer too large");
        return nullptr;
    }
    ByteArrayPayload payload = {1, static_cast<int32_t>(view.len), view.buf};
    ManagedHandle r = g_entries.attach_signature(reinterpret_cast<ObjObject*>(self)->h, &payload, flag);
    PyBuffer_Release(&view);
    return min_wrap(r);
}

PyMethodDef min_obj_methods[] = {
    {"receipt", FN(obj_receipt), METH_VARARGS | METH_KEYWORDS, "receipt(from_address, body_text) -> MinMessage"},
    {"signature", FN(obj_signature), METH_VARARGS | METH_KEYWORDS, "signature(data, flag) -> MinMessage"},
    {nullptr, nullptr, 0, nullptr},
};

// MinObj(handle): Obj with the wrapper-making methods (the handle is not owned).
PyTypeObject MinObj_Type = [] {
    PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
    t.tp_name = "_tarvex_bench_baseline.MinObj";
    t.tp_basicsize = sizeof(ObjObject);
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_methods = min_obj_methods;
    t.tp_new = obj_new;
    return t;
}();


// The position of an index argument in a list of the family's "SqLength"
// (negative counts from the end), or false with IndexError.
bool list_position(const ListEntries& l, ManagedHandle h, PyObject* index, int32_t* out) {
    Py_ssize_t i = PyLong_AsSsize_t(index);
    if (i == -1 && PyErr_Occurred()) return false;
    int32_t n = l.length(h);
    if (PyErr_Occurred()) return false;
    if (i < 0) i += n;
    if (i < 0 || i >= n) {
        PyErr_SetString(PyExc_IndexError, "list index out of range");
        return false;
    }
    *out = static_cast<int32_t>(i);
    return true;
}

bool item_code(int32_t code) {
    if (PyErr_Occurred()) return false;
    if (code == 0) return true;
    PyErr_Format(code == 2 ? PyExc_IndexError : PyExc_SystemError, "SqGetItem failed (%d)", static_cast<int>(code));
    return false;
}

// string_item(handle, i) -> str: the native half of `strings[i]` ("SqLength",
// then "SqGetItem" of the List<String> table).
PyObject* string_item(PyObject*, BENCH_ARGS) {
    if (!ensure_bound() || !arity(BENCH_NARGS, 2, "string_item")) return nullptr;
    const ListEntries& l = g_entries.strings;
    ManagedHandle h;
    int32_t i;
    if (!handle_of(BENCH_ARG(0), &h) || !list_position(l, h, BENCH_ARG(1), &i)) return nullptr;
    PyObjectRef r = nullptr;
    int32_t code = reinterpret_cast<GetObjectItemFn>(l.get_item)(h, i, &r);
    if (!item_code(code)) {
        Py_XDECREF(static_cast<PyObject*>(r));
        return nullptr;
    }
    if (!r) PyErr_SetString(PyExc_SystemError, "no element");
    return static_cast<PyObject*>(r);
}

// message_item(handle, i): the native calls of `messages[i]` and of dropping
// the element's wrapper ("SqLength" of the collection table, "SqGetItem" of
// the list table, FreeInstance of the element).
PyObject* message_item(PyObject*, BENCH_ARGS) {
    if (!ensure_bound() || !arity(BENCH_NARGS, 2, "message_item")) return nullptr;
    const ListEntries& l = g_entries.messages;
    ManagedHandle h;
    int32_t i;
    if (!handle_of(BENCH_ARG(0), &h) || !list_position(l, h, BENCH_ARG(1), &i)) return nullptr;
    ManagedHandle r = nullptr;
    int32_t code = reinterpret_cast<GetHandleItemFn>(l.get_item)(h, i, &r);
    if (r) g_entries.free_instance(r);
    if (!item_code(code)) return nullptr;
    Py_RETURN_NONE;
}

// One enumeration of a list: "GetEnumerator", then "MoveNext" until the end,
// each element (one 64-bit word) given to `take` (false stops with the error
// set), then FreeInstance of the enumerator. The number of elements, or -1.
template <typename F>
Py_ssize_t enumerate_list(const ListEntries& l, ManagedHandle h, F&& take) {
    TypedHandle e = {nullptr, nullptr};
    int32_t rc = l.get_enumerator(h, &e);
    if (rc < 0 || PyErr_Occurred() || !e.handle) {
        if (e.handle) g_entries.free_instance(e.handle);
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "no enumerator");
        return -1;
    }
    Py_ssize_t count = 0;
    for (;;) {
        uint64_t word = 0;
        rc = l.move_next(e.handle, &word);
        if (PyErr_Occurred()) break;
        if (rc == 1) break;
        if (rc != 0) {
            PyErr_Format(PyExc_SystemError, "MoveNext failed (%d)", static_cast<int>(rc));
            break;
        }
        void* element = nullptr;
        memcpy(&element, &word, sizeof element);
        if (!take(element)) break;
        ++count;
    }
    g_entries.free_instance(e.handle);
    return PyErr_Occurred() ? -1 : count;
}

// iterate_strings(handle) -> int: the native half of `for s in strings: pass`
// (each element a new str, dropped at once); the element count.
PyObject* iterate_strings(PyObject*, PyObject* arg) {
    if (!ensure_bound()) return nullptr;
    ManagedHandle h;
    if (!handle_of(arg, &h)) return nullptr;
    Py_ssize_t n = enumerate_list(g_entries.strings, h, [](void* element) {
        if (!element) {
            PyErr_SetString(PyExc_SystemError, "no element");
            return false;
        }
        Py_DECREF(static_cast<PyObject*>(element));
        return true;
    });
    return n < 0 ? nullptr : PyLong_FromSsize_t(n);
}

// list_strings(handle) -> list of str: the native half of `list(strings)`
// ("GetEnumerator", "SqLength" for the size, "MoveNext" per element).
PyObject* list_strings(PyObject*, PyObject* arg) {
    if (!ensure_bound()) return nullptr;
    const ListEntries& l = g_entries.strings;
    ManagedHandle h;
    if (!handle_of(arg, &h)) return nullptr;
    int32_t hint = l.length(h);
    if (PyErr_Occurred()) return nullptr;
    PyObject* out = PyList_New(hint > 0 ? hint : 0);
    if (!out) return nullptr;
    Py_ssize_t filled = 0;
    Py_ssize_t n = enumerate_list(l, h, [&](void* element) {
        PyObject* s = static_cast<PyObject*>(element);
        if (!s) {
            PyErr_SetString(PyExc_SystemError, "no element");
            return false;
        }
        if (filled < PyList_GET_SIZE(out)) {
            PyList_SET_ITEM(out, filled++, s);  // takes the reference
            return true;
        }
        int rc = PyList_Append(out, s);
        Py_DECREF(s);
        ++filled;
        return rc == 0;
    });
    if (n < 0) {
        Py_DECREF(out);
        return nullptr;
    }
    if (n < PyList_GET_SIZE(out) && PyList_SetSlice(out, n, PyList_GET_SIZE(out), nullptr) < 0) {
        Py_DECREF(out);
        return nullptr;
    }
    return out;
}

// iterate_messages(handle) -> int: the native calls of `for m in messages: pass`
// (FreeInstance of each element as its wrapper is dropped); the element count.
PyObject* iterate_messages(PyObject*, PyObject* arg) {
    if (!ensure_bound()) return nullptr;
    ManagedHandle h;
    if (!handle_of(arg, &h)) return nullptr;
    Py_ssize_t n = enumerate_list(g_entries.messages, h, [](void* element) {
        if (!element) {
            PyErr_SetString(PyExc_SystemError, "no element");
            return false;
        }
        g_entries.free_instance(static_cast<ManagedHandle>(element));
        return !PyErr_Occurred();
    });
    return n < 0 ? nullptr : PyLong_FromSsize_t(n);
}

// MinList(handle): the message collection (not owned) as an mp_subscript and an
// iterator making MinMessage wrappers.
PyObject* min_list_item(PyObject* self, PyObject* index) {
    const ListEntries& l = g_entries.messages;
    ManagedHandle h = reinterpret_cast<ObjObject*>(self)->h;
    int32_t i;
    if (!list_position(l, h, index, &i)) return nullptr;
    ManagedHandle r = nullptr;
    int32_t code = reinterpret_cast<GetHandleItemFn>(l.get_item)(h, i, &r);
    if (!item_code(code)) {
        if (r) g_entries.free_instance(r);
        return nullptr;
    }
    return min_wrap(r);
}

struct MinIterObject {
    PyObject_HEAD
    ManagedHandle e;  // the enumerator, owned
};

void min_iter_dealloc(PyObject* self) {
    ManagedHandle e = reinterpret_cast<MinIterObject*>(self)->e;
    if (e) g_entries.free_instance(e);
    Py_TYPE(self)->tp_free(self);
}

PyObject* min_iter_next(PyObject* self) {
    MinIterObject* it = reinterpret_cast<MinIterObject*>(self);
    if (!it->e) return nullptr;
    uint64_t word = 0;
    int32_t rc = g_entries.messages.move_next(it->e, &word);
    if (PyErr_Occurred()) return nullptr;
    if (rc == 1) return nullptr;
    if (rc != 0) {
        PyErr_Format(PyExc_SystemError, "MoveNext failed (%d)", static_cast<int>(rc));
        return nullptr;
    }
    void* element = nullptr;
    memcpy(&element, &word, sizeof element);
    return min_wrap(static_cast<ManagedHandle>(element));
}

PyTypeObject MinIter_Type = [] {
    PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
    t.tp_name = "_tarvex_bench_baseline.MinIter";
    t.tp_basicsize = sizeof(MinIterObject);
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_dealloc = min_iter_dealloc;
    t.tp_iter = PyObject_SelfIter;
    t.tp_iternext = min_iter_next;
    return t;
}();

PyObject* min_list_iter(PyObject* self) {
    TypedHandle e = {nullptr, nullptr};
    int32_t rc = g_entries.messages.get_enumerator(reinterpret_cast<ObjObject*>(self)->h, &e);
    if (rc < 0 || PyErr_Occurred() || !e.handle) {
        if (e.handle) g_entries.free_instance(e.handle);
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "no enumerator");
        return nullptr;
    }
    PyObject* it = MinIter_Type.tp_alloc(&MinIter_Type, 0);
    if (!it) {
        g_entries.free_instance(e.handle);
        return nullptr;
    }
    reinterpret_cast<MinIterObject*>(it)->e = e.handle;
    return it;
}

PyMappingMethods min_list_mapping = {nullptr, min_list_item, nullptr};

PyTypeObject MinList_Type = [] {
    PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
    t.tp_name = "_tarvex_bench_baseline.MinList";
    t.tp_basicsize = sizeof(ObjObject);
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_as_mapping = &min_list_mapping;
    t.tp_iter = min_list_iter;
    t.tp_new = obj_new;
    return t;
}();

// noop(handle): the cost of calling a C function with one argument.
PyObject* noop(PyObject*, PyObject*) { Py_RETURN_NONE; }

PyMethodDef methods[] = {
    {"bind", FN(bind), METH_NOARGS, "resolve the entries (after importing tarvex.email)"},
    {"new_message", FN(new_message), BENCH_FLAGS, "new_message(from_address, to) -> handle"},
    {"free", FN(free_handle), METH_O, "free(handle)"},
    {"get_subject", FN(get_subject), METH_O, "get_subject(handle) -> str"},
    {"set_subject", FN(set_subject), BENCH_FLAGS, "set_subject(handle, str)"},
    {"construct", FN(construct), BENCH_FLAGS, "construct(from_address, to)"},
    {"create_read_receipt", FN(create_read_receipt), BENCH_FLAGS,
     "create_read_receipt(handle, from_address, body_text)"},
    {"string_item", FN(string_item), BENCH_FLAGS, "string_item(handle, i) -> str"},
    {"message_item", FN(message_item), BENCH_FLAGS, "message_item(handle, i)"},
    {"iterate_strings", FN(iterate_strings), METH_O, "iterate_strings(handle) -> count"},
    {"list_strings", FN(list_strings), METH_O, "list_strings(handle) -> list of str"},
    {"iterate_messages", FN(iterate_messages), METH_O, "iterate_messages(handle) -> count"},
    {"noop", FN(noop), METH_O, "noop(x)"},
    {"new_headers", FN(new_headers), METH_NOARGS, "new_headers() -> handle"},
    {"address_first", FN(address_first), BENCH_FLAGS, "address_first(address, flag)"},
    {"address_last", FN(address_last), BENCH_FLAGS, "address_last(address, display_name)"},
    {"mime_header", FN(mime_header), BENCH_FLAGS, "mime_header(name, value)"},
    {"attach_signature", FN(attach_signature), BENCH_FLAGS, "attach_signature(handle, data, flag)"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {PyModuleDef_HEAD_INIT, "_tarvex_bench_baseline", nullptr, -1, methods,
                      nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__tarvex_bench_baseline(void) {
    struct {
        const char* name;
        PyTypeObject* type;
    } types[] = {{"Obj", &Obj_Type},           {"MinMessage", &MinMessage_Type},
                 {"MinHeader", &MinHeader_Type}, {"MinAddress", &MinAddress_Type},
                 {"MinAddressFlag", &MinAddressFlag_Type}, {"MinObj", &MinObj_Type},
                 {"MinList", &MinList_Type},   {"MinIter", &MinIter_Type}};
    for (auto& t : types) {
        if (PyType_Ready(t.type) < 0) return nullptr;
    }
    PyObject* m = PyModule_Create(&module);
    if (!m) return nullptr;
    for (auto& t : types) {
        Py_INCREF(t.type);
        if (PyModule_AddObject(m, t.name, reinterpret_cast<PyObject*>(t.type)) < 0) {
            Py_DECREF(t.type);
            Py_DECREF(m);
            return nullptr;
        }
    }
    return m;
}
