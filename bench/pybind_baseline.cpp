// _tarvex_bench_pybind: the members the benchmarks time, bound with pybind11
// over the same reference-side entries as tarvex.email, for comparison.
//
// Written the way a pybind11 binding of this library would be: py::class_
// wrappers that own their managed handle (FreeInstance in the destructor),
// def_property, named arguments, overloaded py::init, __getitem__ and
// __iter__. A str argument crosses as a UnicodeView over the str's own
// storage and a bytes argument as its own buffer, as in the module, so the
// difference is the binding machinery, not a copy. The entry pointers come
// from the interop assembly's resolver (tarvex.email loads the assembly).
// Test-only; bench/run.py compiles it against the interpreter it measures.
#include <pybind11/pybind11.h>

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>

#include "common/interop_abi.h"

namespace py = pybind11;

namespace {

#include "bench/entry_names.h"

// Exposes a handful of mail-library calls to Python through pybind11, each going straight to a
// function pointer obtained from an already loaded interop assembly. Calling bind() fills one
// process-wide table of these pointers, and the bound lambdas then call through it. Text and byte
// arguments cross as borrowed views, results come back as managed handles or new Python
// references, and a pending Python error is turned into a C++ exception after the call. Handle
// wrappers free what they own on destruction, while the two list wrappers borrow their handle and
// produce elements by index or through an Enumerator.
struct Entries {
    ManagedHandle (*message_ctor)(const UnicodeView*, const UnicodeView*);
    PyObjectRef (*get_subject)(ManagedHandle);
    void (*set_subject)(ManagedHandle, const UnicodeView*);
    void (*recompose)(ManagedHandle);
    ManagedHandle (*create_read_receipt)(ManagedHandle, const UnicodeView*, const UnicodeView*);
    ManagedHandle (*attach_signature)(ManagedHandle, const ByteArrayPayload*, uint8_t);
    ManagedHandle (*address[6])(...);  // the six MailAddress constructors, cast at the call
    ManagedHandle (*mime_header)(const UnicodeView*, const UnicodeView*);
    ManagedHandle (*new_headers)(void);
    void (*headers_set)(ManagedHandle, const UnicodeView*, const UnicodeView*);
    FreeInstanceEntry free_instance;
    int32_t (*strings_length)(ManagedHandle);
    int32_t (*strings_item)(ManagedHandle, int32_t, PyObjectRef*);
    int32_t (*strings_enumerator)(ManagedHandle, TypedHandle*);
    int32_t (*strings_next)(ManagedHandle, void*);
    int32_t (*messages_length)(ManagedHandle);
    int32_t (*messages_item)(ManagedHandle, int32_t, ManagedHandle*);
    int32_t (*messages_enumerator)(ManagedHandle, TypedHandle*);
    int32_t (*messages_next)(ManagedHandle, void*);
};
// Zeroed until bind() succeeds, so calling through it earlier would jump to a null pointer.
Entries g{};
// Set only after the whole table has been stored, so true means that every pointer in g was
// resolved.
bool g_bound = false;

// F is deduced from the destination field, so the cast gives exactly the signature declared in
// Entries. Nothing checks that signature against the managed entry, so a changed field type must
// match the entry by hand.
template <typename F>
void resolve(InteropGetEntryFn resolver, const char* type, const char* method, F* out) {
    void* p = nullptr;
    // A nonzero code and a null pointer both count as a missing entry, and the message names the
    // type and method that failed.
    if (resolver(type, method, &p) != 0 || !p)
        throw std::runtime_error(std::string("no entry ") + type + "/" + method);
    *out = reinterpret_cast<F>(p);
}

void bind() {
    // Repeat calls return at once and leave the pointers as they are.
    if (g_bound) return;
    // RTLD_NOLOAD only finds a library that is already in the process and never loads one, so
    // importing tarvex.email has to come first.
    void* lib = dlopen(kAssembly, RTLD_NOW | RTLD_NOLOAD);
    if (!lib) throw std::runtime_error("the interop assembly is not loaded (import tarvex.email first)");
    auto resolver = reinterpret_cast<InteropGetEntryFn>(dlsym(lib, TARVEX_INTEROP_RESOLVER));
    // Gives back the reference that dlopen added. The resolver pointer stays usable because the
    // earlier load still holds the library.
    dlclose(lib);
    if (!resolver) throw std::runtime_error("no resolver export");
    // Filled locally so that a resolve() that throws halfway leaves g and g_bound untouched, and
    // bind() can be called again.
    Entries e{};
    resolve(resolver, kMessageType, "ctor_000_MailMessage", &e.message_ctor);
    resolve(resolver, kMessageType, "get_Subject", &e.get_subject);
    resolve(resolver, kMessageType, "set_Subject", &e.set_subject);
    resolve(resolver, kMessageType, "call_000_RecomposeTnefContent", &e.recompose);
    resolve(resolver, kMessageType, "call_000_CreateReadReceipt", &e.create_read_receipt);
    resolve(resolver, kMessageType, "call_000_AttachSignature", &e.attach_signature);
    const char* address_ctors[6] = {"ctor_000_MailAddress", "ctor_001_MailAddress", "ctor_002_MailAddress",
                                    "ctor_003_MailAddress", "ctor_004_MailAddress", "ctor_005_MailAddress"};
    for (int i = 0; i < 6; ++i) resolve(resolver, kAddressType, address_ctors[i], &e.address[i]);
    resolve(resolver, kMimeHeaderType, "ctor_000_MimeHeader", &e.mime_header);
    resolve(resolver, kHeadersType, "ctor_001_HeaderCollection", &e.new_headers);
    resolve(resolver, kHeadersType, "call_000_Set", &e.headers_set);
    resolve(resolver, kExchangeHostType, "FreeInstance", &e.free_instance);
    resolve(resolver, kStringListType, "SqLength", &e.strings_length);
    resolve(resolver, kStringListType, "SqGetItem", &e.strings_item);
    resolve(resolver, kStringEnumerableType, "GetEnumerator", &e.strings_enumerator);
    resolve(resolver, kStringEnumeratorType, "MoveNext", &e.strings_next);
    // For messages the length comes from the collection table and the item lookup from the list
    // table, whereas the string list has both in one table.
    resolve(resolver, kMessageCollectionType, "SqLength", &e.messages_length);
    resolve(resolver, kMessageListType, "SqGetItem", &e.messages_item);
    resolve(resolver, kMessageEnumerableType, "GetEnumerator", &e.messages_enumerator);
    resolve(resolver, kMessageEnumeratorType, "MoveNext", &e.messages_next);
    g = e;
    g_bound = true;
}

// A Python error the managed side left pending becomes the C++ exception
// pybind11 turns back into it.
void check() {
    // Must run right after an entry that may fail, before other Python API calls are made with the
    // error still set.
    if (PyErr_Occurred()) throw py::error_already_set();
}

void require_bound() {
    if (!g_bound) throw std::runtime_error("call bind() after importing tarvex.email");
}

// A str's storage as a view (no copy).
UnicodeView view_of(const py::str& s) {
    // The view points into the str itself, so the str must stay alive until the entry returns.
    // Callers ensure this by taking their py::str parameters by value.
    PyObject* o = s.ptr();
#if PY_VERSION_HEX < 0x030C0000
    // Before Python 3.12 a str could exist without its final storage, and kind and data may be
    // read only once it is ready.
    if (PyUnicode_READY(o) < 0) throw py::error_already_set();
#endif
    // Length counts code points, not bytes, and kind is the width of one unit in bytes. For
    // example "abc" gives length 3 and kind 1, while "a€" gives length 2 and kind 2.
    return UnicodeView{static_cast<int32_t>(PyUnicode_GET_LENGTH(o)), static_cast<int32_t>(PyUnicode_KIND(o)),
                       PyUnicode_DATA(o)};
}

py::object steal(PyObjectRef r) {
    // The error is tested before the result, so a reference returned alongside an error is dropped
    // instead of leaked.
    if (PyErr_Occurred()) {
        Py_XDECREF(static_cast<PyObject*>(r));
        throw py::error_already_set();
    }
    // A null without a pending error still has to raise, since an empty py::object must not reach
    // Python.
    if (!r) throw std::runtime_error("no result");
    // Takes over the new reference without adding another one.
    return py::reinterpret_steal<py::object>(static_cast<PyObject*>(r));
}

// A wrapper owning one managed handle.
struct Handle {
    ManagedHandle h = nullptr;
    // False for the lists made by from_handle, whose handle belongs to someone else and must not
    // be freed here.
    bool owned = true;
    explicit Handle(ManagedHandle handle, bool own = true) : h(handle), owned(own) {
        // The destructor does not run when a constructor throws, so an owned handle that arrived
        // together with an error is freed here.
        if (PyErr_Occurred()) {
            if (h && owned) g.free_instance(h);
            throw py::error_already_set();
        }
        if (!h) throw std::runtime_error("no object");
    }
    // A copy would free the same managed handle a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h && owned) g.free_instance(h);
    }
};

// pybind11 registers each Python class under its own C++ type, so every exposed class needs a
// distinct struct even though all of them add nothing to Handle. The inherited constructor keeps
// ownership as the default.
struct Message : Handle {
    using Handle::Handle;
};
struct Address : Handle {
    using Handle::Handle;
};
struct MimeHeader : Handle {
    using Handle::Handle;
};
struct Headers : Handle {
    using Handle::Handle;
};
struct StringList : Handle {
    using Handle::Handle;
};
struct MessageList : Handle {
    using Handle::Handle;
};

// An enumeration: "GetEnumerator" when made, "MoveNext" per element,
// FreeInstance of the enumerator when done.
struct Enumerator {
    // Owned by this object; null once the enumeration has ended.
    ManagedHandle e = nullptr;
    // Takes an untyped out pointer so that one signature serves both string references and message
    // handles.
    int32_t (*next)(ManagedHandle, void*) = nullptr;
    bool handles = false;  // elements are MailMessage handles, else new references
    Enumerator(ManagedHandle list, int32_t (*get)(ManagedHandle, TypedHandle*), int32_t (*nxt)(ManagedHandle, void*),
               bool of_handles)
        : next(nxt), handles(of_handles) {
        TypedHandle t = {nullptr, nullptr};
        int32_t rc = get(list, &t);
        e = t.handle;
        // Any of the three signs means failure. The handle is released first, because the
        // destructor will not run, then a pending Python error takes precedence over the generic
        // one.
        if (rc < 0 || PyErr_Occurred() || !e) {
            close();
            check();
            throw std::runtime_error("no enumerator");
        }
    }
    Enumerator(const Enumerator&) = delete;
    Enumerator& operator=(const Enumerator&) = delete;
    ~Enumerator() { close(); }
    // Clearing the pointer makes a second call harmless, which matters because step() closes at
    // the end and the destructor closes again.
    void close() {
        if (e) g.free_instance(e);
        e = nullptr;
    }
    py::object step() {
        // Once exhausted, further calls keep raising StopIteration without touching the freed
        // enumerator.
        if (!e) throw py::stop_iteration();
        // Zeroed storage for one element, so a step that writes nothing yields a null pointer,
        // which the wrapping code below rejects.
        uint64_t word = 0;
        int32_t rc = next(e, &word);
        check();
        // Code 1 means no more elements. The managed enumerator is freed right here instead of
        // waiting for Python to drop the iterator.
        if (rc == 1) {
            close();
            throw py::stop_iteration();
        }
        if (rc != 0) throw std::runtime_error("MoveNext failed");
        void* element = nullptr;
        // Copies the pointer bytes out of the word, which avoids reading an integer object through
        // a pointer type.
        memcpy(&element, &word, sizeof element);
        // The Message owns the element's handle, and take_ownership lets the Python object delete
        // the Message, so each element is freed independently of the enumerator.
        if (handles) return py::cast(new Message(static_cast<ManagedHandle>(element)), py::return_value_policy::take_ownership);
        return steal(element);
    }
};

int32_t position(int32_t (*length)(ManagedHandle), ManagedHandle h, Py_ssize_t i) {
    int32_t n = length(h);
    check();
    // Negative indexes count from the end as in a Python list. With n = 5, -1 becomes 4, while -6
    // becomes -1 and is rejected below, as is 5. An empty list rejects every index.
    if (i < 0) i += n;
    if (i < 0 || i >= n) throw py::index_error("list index out of range");
    return static_cast<int32_t>(i);
}

void item_code(int32_t code) {
    // A pending Python error wins over the code, so its original type and message are kept.
    check();
    // The entry does its own range check, and code 2 is its answer for a bad index.
    if (code == 2) throw py::index_error("list index out of range");
    if (code != 0) throw std::runtime_error("SqGetItem failed");
}

ManagedHandle handle_arg(uintptr_t value) { return reinterpret_cast<ManagedHandle>(value); }

}  // namespace

// Importing the module resolves nothing; bind() is a separate call so that the import works before
// the interop assembly is loaded.
PYBIND11_MODULE(_tarvex_bench_pybind, m) {
    m.def("bind", &bind, "resolve the entries (after importing tarvex.email)");

    py::class_<Message>(m, "MailMessage")
        .def(py::init([](py::str from_address, py::str to) {
                 require_bound();
                 UnicodeView a = view_of(from_address), b = view_of(to);
                 // The factory's pointer passes to pybind11, which deletes the Message with its
                 // Python object. If the managed constructor failed, the Handle constructor throws
                 // and no object is made.
                 return new Message(g.message_ctor(&a, &b));
             }),
             py::arg("from_address"), py::arg("to"))
        .def_property(
            "subject", [](Message& self) { return steal(g.get_subject(self.h)); },
            [](Message& self, py::str value) {
                UnicodeView v = view_of(value);
                g.set_subject(self.h, &v);
                // The setter entry returns nothing, so a pending Python error is its only sign of
                // failure.
                check();
            })
        .def("recompose_tnef_content",
             [](Message& self) {
                 g.recompose(self.h);
                 check();
             })
        .def(
            "create_read_receipt",
            [](Message& self, py::str from_address, py::str body_text) {
                UnicodeView a = view_of(from_address), b = view_of(body_text);
                // The receipt is a new managed object with its own wrapper, freed separately from
                // self.
                return new Message(g.create_read_receipt(self.h, &a, &b));
            },
            py::arg("from_address"), py::arg("body_text"))
        .def(
            "attach_signature",
            [](Message& self, py::bytes certificate, bool detached) {
                char* data = nullptr;
                Py_ssize_t len = 0;
                // Passing a length pointer allows zero bytes inside the data. The pointer refers
                // to the bytes object's own buffer, which the by-value parameter keeps alive
                // during the call.
                if (PyBytes_AsStringAndSize(certificate.ptr(), &data, &len) < 0) throw py::error_already_set();
                ByteArrayPayload payload = {1, static_cast<int32_t>(len), data};
                return new Message(g.attach_signature(self.h, &payload, detached ? 1 : 0));
            },
            py::arg("certificate"), py::arg("detached"));

    // The six constructors in the description's order; pybind11 tries them in turn.
    using Ctor2 = ManagedHandle (*)(const UnicodeView*, const UnicodeView*);
    // Argument types pick the overload: ("a", True) matches the first, ("a", "b", True) the second
    // and ("a", "b", "c") the third, while ("a", "b") is refused by the first because a str is not
    // a bool and ends at the last. Each lambda's cast must match the signature of the slot it
    // uses, since the table stores all six under one generic type.
    py::class_<Address>(m, "MailAddress")
        .def(py::init([](py::str address, bool ignore_smtp_check) {
                 require_bound();
                 UnicodeView a = view_of(address);
                 return new Address(reinterpret_cast<ManagedHandle (*)(const UnicodeView*, uint8_t)>(g.address[0])(
                     &a, ignore_smtp_check));
             }),
             py::arg("address"), py::arg("ignore_smtp_check"))
        .def(py::init([](py::str address, py::str display_name, bool ignore_smtp_check) {
                 UnicodeView a = view_of(address), b = view_of(display_name);
                 return new Address(reinterpret_cast<ManagedHandle (*)(const UnicodeView*, const UnicodeView*, uint8_t)>(
                     g.address[1])(&a, &b, ignore_smtp_check));
             }),
             py::arg("address"), py::arg("display_name"), py::arg("ignore_smtp_check"))
        .def(py::init([](py::str address, py::str display_name, py::str display_name_encoding) {
                 UnicodeView a = view_of(address), b = view_of(display_name), c = view_of(display_name_encoding);
                 return new Address(
                     reinterpret_cast<ManagedHandle (*)(const UnicodeView*, const UnicodeView*, const UnicodeView*)>(
                         g.address[2])(&a, &b, &c));
             }),
             py::arg("address"), py::arg("display_name"), py::arg("display_name_encoding"))
        .def(py::init([](py::str address, py::str display_name, py::str display_name_encoding, bool ignore_smtp_check) {
                 UnicodeView a = view_of(address), b = view_of(display_name), c = view_of(display_name_encoding);
                 return new Address(reinterpret_cast<ManagedHandle (*)(const UnicodeView*, const UnicodeView*,
                                                                      const UnicodeView*, uint8_t)>(g.address[3])(
                     &a, &b, &c, ignore_smtp_check));
             }),
             py::arg("address"), py::arg("display_name"), py::arg("display_name_encoding"),
             py::arg("ignore_smtp_check"))
        .def(py::init([](py::str address) {
                 UnicodeView a = view_of(address);
                 return new Address(reinterpret_cast<ManagedHandle (*)(const UnicodeView*)>(g.address[4])(&a));
             }),
             py::arg("address"))
        .def(py::init([](py::str address, py::str display_name) {
                 UnicodeView a = view_of(address), b = view_of(display_name);
                 return new Address(reinterpret_cast<Ctor2>(g.address[5])(&a, &b));
             }),
             py::arg("address"), py::arg("display_name"));

    py::class_<MimeHeader>(m, "MimeHeader")
        .def(py::init([](py::str name, py::str value) {
                 require_bound();
                 UnicodeView a = view_of(name), b = view_of(value);
                 return new MimeHeader(g.mime_header(&a, &b));
             }),
             py::arg("name"), py::arg("value"));

    py::class_<Headers>(m, "HeaderCollection")
        .def(py::init([]() {
            require_bound();
            return new Headers(g.new_headers());
        }))
        .def(
            "set",
            [](Headers& self, py::str name, py::str value) {
                UnicodeView a = view_of(name), b = view_of(value);
                g.headers_set(self.h, &a, &b);
                check();
            },
            py::arg("name"), py::arg("value"));

    py::class_<Enumerator>(m, "Enumerator")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &Enumerator::step);

    // Lists over a handle tarvex.email owns (from_handle), so both bindings read one storage.
    py::class_<StringList>(m, "StringList")
        .def_static("from_handle", [](uintptr_t h) {
            // The list's methods call through g without a check of their own, so the check happens
            // when the list is made.
            require_bound();
            return new StringList(handle_arg(h), false);
        })
        .def("__len__",
             [](StringList& self) {
                 int32_t n = g.strings_length(self.h);
                 check();
                 return n;
             })
        .def("__getitem__",
             [](StringList& self, Py_ssize_t i) {
                 // Asks for the length on each lookup, so the index is normalized against the
                 // current size.
                 int32_t at = position(g.strings_length, self.h, i);
                 PyObjectRef r = nullptr;
                 int32_t code = g.strings_item(self.h, at, &r);
                 // A reference delivered with a failure code is dropped before item_code() throws,
                 // as nothing after it would run.
                 if (code != 0) Py_XDECREF(static_cast<PyObject*>(r));
                 item_code(code);
                 return steal(r);
             })
        .def("__iter__", [](StringList& self) {
            // False makes the enumerator treat elements as new Python references instead of
            // message handles.
            return new Enumerator(self.h, g.strings_enumerator, g.strings_next, false);
        });

    py::class_<MessageList>(m, "MessageList")
        .def_static("from_handle", [](uintptr_t h) {
            require_bound();
            return new MessageList(handle_arg(h), false);
        })
        .def("__len__",
             [](MessageList& self) {
                 int32_t n = g.messages_length(self.h);
                 check();
                 return n;
             })
        .def("__getitem__",
             [](MessageList& self, Py_ssize_t i) {
                 int32_t at = position(g.messages_length, self.h, i);
                 ManagedHandle r = nullptr;
                 int32_t code = g.messages_item(self.h, at, &r);
                 // Message takes ownership only on success, so a handle that came with a failure
                 // code is freed here, before item_code() throws.
                 if (code != 0 && r) g.free_instance(r);
                 item_code(code);
                 return new Message(r);
             })
        .def("__iter__", [](MessageList& self) {
            // True makes each step wrap its element in an owning Message, as indexing does.
            return new Enumerator(self.h, g.messages_enumerator, g.messages_next, true);
        });
}
