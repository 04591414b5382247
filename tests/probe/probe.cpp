// Test-only module: calls the callbacks that the extension registered with the
// managed side, exactly as managed code would (raw function pointers, with a
// Python error pending where the contract expects one).
#include <Python.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "common/interop_abi.h"
#include "common/callback_tables.h"

// Lets Python tests call raw callback pointers: an address arrives as a Python int, is cast to a
// callback or table type and called with arguments built from Python objects, and the code,
// outputs and pending error come back as Python values. static_entry picks a helper by table
// number; generic_entry picks the cast from the form and kind its caller names. Both collect the
// pending error before they decode outputs. Start patterns in the outputs show what a callback
// wrote. Nothing checks an address beyond null, so callers must pass the ones the extension
// registered, with the matching description.
static void* address_of(PyObject* obj) { return PyLong_AsVoidPtr(obj); }

// Appends to `out` the low 16 bits of each int, so tests can send any unit, unpaired surrogates
// included: 0x1D83D would arrive as 0xD83D. When an element fails to convert, the units before it
// stay in `out` and the error is left pending.
static bool units_of(PyObject* seq, std::vector<char16_t>* out) {
    PyObject* fast = PySequence_Fast(seq, "units must be a sequence of ints");
    if (!fast) return false;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    for (Py_ssize_t i = 0; i < n; ++i) {
        long v = PyLong_AsLong(PySequence_Fast_GET_ITEM(fast, i));
        // -1 is also a valid number, so only a pending error marks a failed conversion; a real -1
        // goes on as 0xFFFF.
        if (v == -1 && PyErr_Occurred()) {
            Py_DECREF(fast);
            return false;
        }
        out->push_back(static_cast<char16_t>(v));
    }
    Py_DECREF(fast);
    return true;
}

// format_error(address, exc_or_None) -> (rc, text, view_matches, pending_after, out_untouched)
static PyObject* format_error(PyObject*, PyObject* args) {
    PyObject *addr, *exc;
    if (!PyArg_ParseTuple(args, "OO", &addr, &exc)) return nullptr;
    auto fn = reinterpret_cast<CatchAndClearErrorCallback>(address_of(addr));
    if (!fn) return nullptr;
    // PyErr_Restore takes over three references, so the borrowed exception and its type are
    // counted up first, while the traceback is already a new reference or null. With None nothing
    // is made pending, which exercises the callback without an error.
    if (exc != Py_None) {
        PyObject* tb = PyException_GetTraceback(exc);
        Py_INCREF(exc);
        PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exc));
        Py_INCREF(type);
        PyErr_Restore(type, exc, tb);
    }
    // The 0x1 pointer and the -7 fields are only compared, never followed. If they are all still
    // there after the call, the callback left its outputs alone.
    PyObject* sentinel = reinterpret_cast<PyObject*>(0x1);
    PyObjectRef out = sentinel;
    UnicodeView view = {-7, -7, nullptr};
    int32_t rc = fn(&out, &view);
    // Read before the error is cleared, and cleared because a function must not return a result
    // while an error is set.
    bool pending = PyErr_Occurred() != nullptr;
    PyErr_Clear();
    bool untouched = out == sentinel && view.length == -7 && view.kind == -7;
    PyObject* text = Py_None;
    bool view_ok = false;
    // With code 0 the reference in `out` belongs to the probe, and the N in the format below
    // passes it to the tuple without counting it up. That is why the other branch counts None up
    // first.
    if (rc == 0 && out != sentinel) {
        text = static_cast<PyObject*>(out);
        // The view has to describe the buffer of the returned str itself, so the data pointers are
        // compared and not the contents; an equal copy elsewhere would give False.
        view_ok = PyUnicode_Check(text) && view.length == PyUnicode_GET_LENGTH(text) &&
                  view.kind == static_cast<int32_t>(PyUnicode_KIND(text)) &&
                  view.data == PyUnicode_DATA(text);
    } else {
        Py_INCREF(Py_None);
    }
    return Py_BuildValue("(iNOOO)", rc, text, view_ok ? Py_True : Py_False,
                         pending ? Py_True : Py_False, untouched ? Py_True : Py_False);
}

// raise_proxy(address, first_or_None, second_or_None): the callback's error propagates.
static PyObject* raise_proxy(PyObject*, PyObject* args) {
    PyObject *addr, *first, *second;
    if (!PyArg_ParseTuple(args, "OOO", &addr, &first, &second)) return nullptr;
    auto fn = reinterpret_cast<ExceptionCallback>(address_of(addr));
    if (!fn) return nullptr;
    // None stands for a null argument, so a test can leave out either exception.
    PyObject* a = first == Py_None ? nullptr : first;
    PyObject* b = second == Py_None ? nullptr : second;
    Py_XINCREF(a);  // the references pass to the callback
    Py_XINCREF(b);
    fn(a, b);
    // The callback returns nothing, so a pending error is its only outcome; returning null here
    // lets Python raise it in the test.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// build_str(address, units) -> str (the builder's error propagates)
static PyObject* build_str(PyObject*, PyObject* args) {
    PyObject *addr, *seq;
    if (!PyArg_ParseTuple(args, "OO", &addr, &seq)) return nullptr;
    auto fn = reinterpret_cast<PyStrBuilderCallback>(address_of(addr));
    std::vector<char16_t> units;
    if (!fn || !units_of(seq, &units)) return nullptr;
    // An empty vector may give a null data pointer, so an empty sequence can reach the builder as
    // null with length 0.
    PyObject* r = static_cast<PyObject*>(fn(units.data(), static_cast<int32_t>(units.size())));
    // A null result without an error would make the interpreter raise SystemError, so it is shown
    // as None.
    if (!r && !PyErr_Occurred()) Py_RETURN_NONE;
    return r;
}

// build_str_report(address, units) -> (str or None, error_pending_after)
static PyObject* build_str_report(PyObject*, PyObject* args) {
    PyObject *addr, *seq;
    if (!PyArg_ParseTuple(args, "OO", &addr, &seq)) return nullptr;
    auto fn = reinterpret_cast<PyStrBuilderCallback>(address_of(addr));
    std::vector<char16_t> units;
    if (!fn || !units_of(seq, &units)) return nullptr;
    PyObject* r = static_cast<PyObject*>(fn(units.data(), static_cast<int32_t>(units.size())));
    // Taken before the error is cleared. Unlike build_str, the error does not propagate here, so a
    // test can see a result and a pending error side by side.
    bool pending = PyErr_Occurred() != nullptr;
    PyErr_Clear();
    if (!r) {
        Py_INCREF(Py_None);
        r = Py_None;
    }
    return Py_BuildValue("(NO)", r, pending ? Py_True : Py_False);
}

// build_bytes(address, data) -> bytearray
static PyObject* build_bytes(PyObject*, PyObject* args) {
    PyObject* addr;
    Py_buffer buf;
    if (!PyArg_ParseTuple(args, "Oy*", &addr, &buf)) return nullptr;
    // The y* format locks the object's buffer until PyBuffer_Release, so a null address does not
    // return early: the call is skipped and the release below still runs.
    auto fn = reinterpret_cast<PyBytesBuilderCallback>(address_of(addr));
    PyObject* r = fn ? static_cast<PyObject*>(fn(static_cast<const uint8_t*>(buf.buf),
                                                 static_cast<int32_t>(buf.len)))
                     : nullptr;
    PyBuffer_Release(&buf);
    return r;
}

// build_u16(address, units) -> list of the units read back, terminator included
static PyObject* build_u16(PyObject*, PyObject* args) {
    PyObject *addr, *seq;
    if (!PyArg_ParseTuple(args, "OO", &addr, &seq)) return nullptr;
    auto fn = reinterpret_cast<U16StrBuilderCallback>(address_of(addr));
    std::vector<char16_t> units;
    if (!fn || !units_of(seq, &units)) return nullptr;
    char16_t* r = fn(units.data(), static_cast<int32_t>(units.size()));
    if (!r) Py_RETURN_NONE;
    PyObject* list = PyList_New(0);
    // The `<=` reads one unit past the input length on purpose, so the terminator is part of the
    // list: units [65, 66] come back as three numbers. A failed append clears `list`, which ends
    // the loop.
    for (size_t i = 0; list && i <= units.size(); ++i) {
        PyObject* v = PyLong_FromLong(r[i]);
        if (!v || PyList_Append(list, v) < 0) Py_CLEAR(list);
        Py_XDECREF(v);
    }
    // The array passes to the caller and is given back with free, so the builder has to allocate
    // it with malloc or its relatives.
    free(r);
    return list;
}

// object_api(address, op, obj): op 0 get_none, 1 retain, 2 release; obj None means NULL
static PyObject* object_api(PyObject*, PyObject* args) {
    PyObject *addr, *obj;
    int op;
    if (!PyArg_ParseTuple(args, "OiO", &addr, &op, &obj)) return nullptr;
    auto* table = static_cast<const ObjectApiCallbacks*>(address_of(addr));
    if (!table) return nullptr;
    // None is turned into null before the switch, so retain and release can be called with null
    // but not with None itself.
    PyObject* target = obj == Py_None ? nullptr : obj;
    switch (op) {
        // The result is returned without counting it up, so get_none has to hand over a reference
        // of its own.
        case 0: return static_cast<PyObject*>(table->get_none());
        case 1: table->retain_object(target); break;
        case 2: table->release_object(target); break;
        default: PyErr_SetString(PyExc_ValueError, "op"); return nullptr;
    }
    Py_RETURN_NONE;
}

// ---- static callback tables ------------------------------------------------------------
// static_entry(tables_address, table, entry, *args) -> (code, outputs, error)
// calls one entry of the nine static tables through the pointers the managed side
// received. Objects handed in as values are passed as new references (the entry
// consumes them); `null` passes a null object or record. The error is the one
// left pending by the entry (normalised and cleared), or None.

static PyObject* null_sentinel = nullptr;
static Py_buffer held_view;  // a view kept acquired between two static_entry calls
// Entry 2 of the buffer table sets this when it keeps a view and refuses to keep another while it
// is set; entry 3 clears it.
static bool held_view_used = false;

// Gives a new reference in every case, the exception or None, and leaves no error set. Callers run
// it straight after the callback, so that CPython calls made for decoding do not start with an old
// error pending.
static PyObject* take_pending_error() {
    if (!PyErr_Occurred()) Py_RETURN_NONE;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // A fetched error may still be a type with a bare message as its value; normalising turns it
    // into an exception instance, which the tests can inspect.
    PyErr_NormalizeException(&type, &value, &tb);
    // No traceback: its frames would keep the arguments of the call alive, and
    // the tests count references.
    if (value) PyException_SetTraceback(value, Py_None);
    // PyErr_Fetch handed over three references. Only the value travels on to the caller, so the
    // other two are dropped here.
    Py_XDECREF(type);
    Py_XDECREF(tb);
    if (!value) Py_RETURN_NONE;
    return value;
}

// Appends a new reference (dropped afterwards).
static void append_new(PyObject* list, PyObject* item) {
    // A null item, such as the result of a failed conversion, adds nothing to the list.
    if (item) PyList_Append(list, item);
    Py_XDECREF(item);
}

// Passes an owned reference through and turns null into a new reference to None. The N format
// needs this, since it takes a null object as a failure.
static PyObject* or_none(PyObject* obj) {
    if (obj) return obj;
    Py_INCREF(Py_None);
    return Py_None;
}

// Looks at an argument tuple from index `first` on, so that each helper counts its own arguments
// from 0: static_entry uses first = 3, and at(1) is then tuple item 4. It holds no reference, so
// the tuple has to outlive it. at() does no bounds check, so need_args comes before it.
struct EntryArgs {
    PyObject* args;
    Py_ssize_t first;
    Py_ssize_t count() const { return PyTuple_GET_SIZE(args) - first; }
    PyObject* at(Py_ssize_t i) const { return PyTuple_GET_ITEM(args, first + i); }
    // Borrowed object, or null for the sentinel.
    PyObject* obj(Py_ssize_t i) const { return at(i) == null_sentinel ? nullptr : at(i); }
    // A new reference for the entry to consume (null for the sentinel).
    PyObject* value(Py_ssize_t i) const {
        PyObject* v = obj(i);
        Py_XINCREF(v);
        return v;
    }
    bool is_null(Py_ssize_t i) const { return at(i) == null_sentinel; }
};

// The count must match exactly; the message counts only the arguments after the fixed leading
// ones.
static bool need_args(const EntryArgs& a, Py_ssize_t n) {
    if (a.count() == n) return true;
    PyErr_Format(PyExc_TypeError, "this entry takes %zd arguments (%zd given)", n, a.count());
    return false;
}

// Codes 1 and 2 carry an address, shown as an int; with other codes the value is a Python object,
// and null reads as None. `owned` says whether the record brought a reference: a list item is
// borrowed and is counted up here, a sequence item is passed on as it is.
static PyObject* record_value(const VariantRecord& r, bool owned) {
    if (r.code == 1 || r.code == 2) return PyLong_FromVoidPtr(r.value);
    PyObject* v = static_cast<PyObject*>(r.value);
    if (!v) Py_RETURN_NONE;
    if (!owned) Py_INCREF(v);
    return v;
}

// (lo, mid, hi, flags) -> DecimalValue
static bool decimal_arg(PyObject* t, DecimalValue* d) {
    // The i format takes signed ints, so a word with its top bit set has to be given as a negative
    // number: 0xFFFFFFFF as -1.
    return PyArg_ParseTuple(t, "iiii", &d->lo, &d->mid, &d->hi, &d->flags) != 0;
}

// Consumes all three references. A null code or output becomes None, but `error` must not be null,
// which holds for what take_pending_error returns.
static PyObject* result3(PyObject* code, PyObject* outputs, PyObject* error) {
    return Py_BuildValue("(NNN)", or_none(code), or_none(outputs), error);
}

// Calls one reader with a borrowed object. Outputs are built only when the code reports success,
// exactly 1 for the string view and non-zero for the others; otherwise they read as None. The
// truth value reader has no output at all, as its answer is the code.
static PyObject* reader_entry(const StaticReaderTable* t, int entry, const EntryArgs& a) {
    if (!need_args(a, 1)) return nullptr;
    PyObject* obj = a.obj(0);
    int32_t rc = 0;
    PyObject* out = nullptr;
    PyObject* error;
    switch (entry) {
        case 0: {
            UnicodeView v = {-7, -7, nullptr};
            rc = t->read_string_view(obj, &v);
            error = take_pending_error();
            if (rc == 1) {
                // This makes a copy, so the str in the result does not depend on the view. `same`
                // is taken from the view itself and tells whether it points into the object's own
                // buffer.
                PyObject* text = PyUnicode_FromKindAndData(v.kind, v.data, v.length);
                if (!text) return nullptr;
                bool same = PyUnicode_Check(obj) && v.data == PyUnicode_DATA(obj);
                out = Py_BuildValue("(iiNO)", v.length, v.kind, text, same ? Py_True : Py_False);
            }
            break;
        }
        case 1:
            rc = t->read_truth_value(obj);
            error = take_pending_error();
            break;
        case 2: {
            // The start value would show up in the result if the reader reported success without
            // writing; the -7.5 of the next case serves the same end.
            int64_t v = 0x7777;
            rc = t->read_integer_value(obj, &v);
            error = take_pending_error();
            if (rc) out = PyLong_FromLongLong(v);
            break;
        }
        case 3: {
            double v = -7.5;
            rc = t->read_double_value(obj, &v);
            error = take_pending_error();
            if (rc) out = PyFloat_FromDouble(v);
            break;
        }
        case 4:
        case 5: {
            DecimalValue d = {0, 0, 0, 0};
            rc = entry == 4 ? t->convert_decimal(obj, &d) : t->convert_decimal_tuple(obj, &d);
            error = take_pending_error();
            if (rc) out = Py_BuildValue("(iiii)", d.lo, d.mid, d.hi, d.flags);
            break;
        }
        case 6:
        case 7:
        case 8: {
            DateTimeRecord r = {0, 0};
            rc = entry == 6 ? t->read_datetime_value(obj, &r)
                 : entry == 7 ? t->read_date_value(obj, &r) : t->read_time_value(obj, &r);
            error = take_pending_error();
            // The L format reads a long long from the variable arguments, so the casts keep the
            // sizes matched however int64_t is defined.
            if (rc) out = Py_BuildValue("(LL)", (long long)r.value, (long long)r.offset);
            break;
        }
        case 9: {
            int64_t ticks = 0;
            rc = t->read_timespan_value(obj, &ticks);
            error = take_pending_error();
            if (rc) out = PyLong_FromLongLong(ticks);
            break;
        }
        case 10: {
            GuidValue g;
            // Cleared so that all 16 bytes are defined when they are copied out, even after a
            // reader that wrote only some of them.
            memset(&g, 0, sizeof g);
            rc = t->read_guid_value(obj, &g);
            error = take_pending_error();
            if (rc) out = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(g.bytes), 16);
            break;
        }
        default: PyErr_SetString(PyExc_ValueError, "entry"); return nullptr;
    }
    return result3(PyLong_FromLong(rc), out, error);
}

// Calls one builder with values made from the Python arguments. The built object takes the first
// place of the result, where the other helpers put a code, and reads as None when the builder gave
// null; the error stands beside it.
static PyObject* builder_entry(const StaticBuilderTable* t, int entry, const EntryArgs& a) {
    PyObject* r = nullptr;
    switch (entry) {
        case 0:
            if (!need_args(a, 2)) return nullptr;
            // Both arguments are plain int addresses, so 0 passes a null handle or a null key.
            r = static_cast<PyObject*>(t->wrap_by_dynamic_type(PyLong_AsVoidPtr(a.at(0)),
                                                               PyLong_AsVoidPtr(a.at(1))));
            break;
        // These eight builders take one number and share the argument check; exactly one of the
        // tests below matches. The casts cut the number to the parameter's width: build_bool gets
        // 0 for 256 but 2 for 2, so a test can send bytes other than 0 and 1.
        case 1: case 2: case 3: case 4: case 5: case 6: case 10: case 13: {
            if (!need_args(a, 1)) return nullptr;
            PyObject* v = a.at(0);
            if (entry == 1) r = static_cast<PyObject*>(t->build_bool(static_cast<uint8_t>(PyLong_AsLong(v))));
            if (entry == 2) r = static_cast<PyObject*>(t->build_int32(static_cast<int32_t>(PyLong_AsLong(v))));
            if (entry == 3) r = static_cast<PyObject*>(t->build_uint32(static_cast<uint32_t>(PyLong_AsUnsignedLong(v))));
            if (entry == 4) r = static_cast<PyObject*>(t->build_int64(PyLong_AsLongLong(v)));
            if (entry == 5) r = static_cast<PyObject*>(t->build_uint64(PyLong_AsUnsignedLongLong(v)));
            if (entry == 6) r = static_cast<PyObject*>(t->build_double(PyFloat_AsDouble(v)));
            if (entry == 10) r = static_cast<PyObject*>(t->build_timespan(PyLong_AsLongLong(v)));
            if (entry == 13) r = static_cast<PyObject*>(t->build_char(static_cast<char16_t>(PyLong_AsLong(v))));
            break;
        }
        case 7: {
            if (!need_args(a, 1)) return nullptr;
            DecimalValue d;
            // `d` is filled only when a tuple was given. For `null` the builder gets a null
            // pointer and `d` is not read.
            if (!a.is_null(0) && !decimal_arg(a.at(0), &d)) return nullptr;
            r = static_cast<PyObject*>(t->build_decimal(a.is_null(0) ? nullptr : &d));
            break;
        }
        case 8:
        case 9: {
            if (!need_args(a, 1)) return nullptr;
            DateTimeRecord rec = {0, 0};
            if (!a.is_null(0)) {
                // The L format writes to long long variables, so the numbers go through these
                // locals before they reach the record's own fields.
                long long value, offset;
                if (!PyArg_ParseTuple(a.at(0), "LL", &value, &offset)) return nullptr;
                rec.value = value;
                rec.offset = offset;
            }
            const DateTimeRecord* p = a.is_null(0) ? nullptr : &rec;
            r = static_cast<PyObject*>(entry == 8 ? t->build_datetime(p) : t->build_datetime_offset(p));
            break;
        }
        case 11: {
            if (!need_args(a, 3)) return nullptr;
            std::vector<char16_t> name;
            // None passes a null name. The length is an argument of its own and is not derived
            // from the units, so the caller has to keep it within what the sequence holds.
            if (a.at(0) != Py_None && !units_of(a.at(0), &name)) return nullptr;
            long length = PyLong_AsLong(a.at(1));
            long long offset = PyLong_AsLongLong(a.at(2));
            // One check covers both conversions above, as each reports a failure as -1 with an
            // error pending.
            if (PyErr_Occurred()) return nullptr;
            r = static_cast<PyObject*>(t->build_timezone(a.at(0) == Py_None ? nullptr : name.data(),
                                                         static_cast<int32_t>(length), offset));
            break;
        }
        case 12: {
            if (!need_args(a, 1)) return nullptr;
            GuidValue g;
            if (!a.is_null(0)) {
                // The bytes are copied into the record unparsed, so the test decides their order;
                // a size other than 16 would run past one of the two buffers.
                if (!PyBytes_Check(a.at(0)) || PyBytes_GET_SIZE(a.at(0)) != 16) {
                    PyErr_SetString(PyExc_ValueError, "16 bytes expected");
                    return nullptr;
                }
                memcpy(g.bytes, PyBytes_AS_STRING(a.at(0)), 16);
            }
            r = static_cast<PyObject*>(t->build_guid(a.is_null(0) ? nullptr : &g));
            break;
        }
        default: PyErr_SetString(PyExc_ValueError, "entry"); return nullptr;
    }
    PyObject* error = take_pending_error();
    return result3(r, nullptr, error);
}

static PyObject* buffer_entry(const StaticBufferTable* t, int entry, const EntryArgs& a) {
    // Asked for on each call, since cases 1 and 2 size their storage by the entry's own answer.
    int32_t size = t->buffer_view_size();
    switch (entry) {
        case 0:
            return result3(PyLong_FromLong(size), nullptr, take_pending_error());
        case 1: {
            // The fill makes each byte non-zero, so the loop below proves that all `size` bytes
            // were cleared and not just some fields.
            std::vector<unsigned char> storage(static_cast<size_t>(size), 0xAB);
            t->clear_view(storage.data());
            bool zero = true;
            for (unsigned char c : storage) zero = zero && c == 0;
            return result3(PyLong_FromLong(zero ? 1 : 0), nullptr, take_pending_error());
        }
        case 2: {
            // (obj, release): the view is released through entry 3 unless release is
            // false, in which case it stays held until entry 3 is called.
            if (!need_args(a, 2)) return nullptr;
            int release = PyObject_IsTrue(a.at(1));
            if (release < 0) return nullptr;
            // The extra 64 bytes leave room for the memset below, which covers a whole Py_buffer,
            // even if the reported size were a little smaller.
            std::vector<unsigned char> storage(static_cast<size_t>(size) + 64, 0xCD);
            // A view that is released at once can live in local storage. One that stays acquired
            // has to outlive this call, so it goes into the static held_view; the check below
            // allows one at a time, because a second acquire would overwrite the only record of
            // the first.
            void* view = release ? storage.data() : static_cast<void*>(&held_view);
            if (!release && held_view_used) {
                PyErr_SetString(PyExc_RuntimeError, "a view is already held");
                return nullptr;
            }
            memset(view, 0xCD, sizeof(Py_buffer));  // the entry must not trust the storage
            ByteArrayPayload payload = {-7, -7, nullptr};
            int32_t rc = t->acquire_view(a.obj(0), view, &payload);
            PyObject* error = take_pending_error();
            PyObject* data = Py_None;
            Py_INCREF(Py_None);
            // Copied before the release below, since the pointer may be good only while the view
            // is held. The start length of -7 keeps an unwritten payload out, and then the data
            // reads as None.
            if (payload.length >= 0 && payload.data) {
                Py_DECREF(data);
                data = PyBytes_FromStringAndSize(static_cast<const char*>(payload.data), payload.length);
            }
            bool released = false;
            if (release) {
                t->release_view(view);
                // PyBuffer_Release sets obj to null, which is how a finished release is
                // recognised.
                released = static_cast<Py_buffer*>(view)->obj == nullptr;
                t->release_view(view);  // a second release must do nothing
            } else {
                // Set whatever code the acquire returned, so entry 3 has to be called before the
                // next hold, even after a failed acquire.
                held_view_used = true;
            }
            return result3(PyLong_FromLong(rc),
                           Py_BuildValue("(iiNO)", payload.acquired, payload.length, data,
                                         released ? Py_True : Py_False),
                           error);
        }
        case 3: {
            // Releases the view held by entry 2 (release false); a zeroed view when none is held.
            if (!held_view_used) memset(&held_view, 0, sizeof held_view);
            t->release_view(&held_view);
            held_view_used = false;
            return result3(PyLong_FromLong(0), nullptr, take_pending_error());
        }
        default: PyErr_SetString(PyExc_ValueError, "entry"); return nullptr;
    }
}

static PyObject* size_entry(const StaticSizeTable* t, const StaticListTable* lists, int entry,
                            const EntryArgs& a) {
    switch (entry) {
        case 0: case 1: case 3: case 4: case 5: case 7: {
            if (!need_args(a, 1)) return nullptr;
            PyObject* obj = a.obj(0);
            // The entries return sizes of different widths; the long long casts give the whole
            // chain one type wide enough for each.
            long long rc = entry == 0 ? t->list_size_int32(obj)
                           : entry == 1 ? (long long)t->list_size(obj)
                           : entry == 3 ? t->list_clear(obj)
                           : entry == 4 ? t->sequence_size_int32(obj)
                           : entry == 5 ? (long long)t->sequence_size(obj) : t->object_size_int32(obj);
            PyObject* error = take_pending_error();
            return result3(PyLong_FromLongLong(rc), nullptr, error);
        }
        case 2: {
            if (!need_args(a, 2)) return nullptr;
            int32_t index = static_cast<int32_t>(PyLong_AsLong(a.at(1)));
            if (PyErr_Occurred()) return nullptr;
            int32_t rc = t->list_pop(a.obj(0), index);
            PyObject* error = take_pending_error();
            return result3(PyLong_FromLong(rc), nullptr, error);
        }
        case 6: {
            if (!need_args(a, 1)) return nullptr;
            // The iterator is an owned reference and moves into the first place of the result;
            // null becomes None with the error beside it.
            PyObject* it = static_cast<PyObject*>(t->get_iterator(a.obj(0)));
            PyObject* error = take_pending_error();
            return result3(it, nullptr, error);
        }
        case 8:
        case 9: {
            // (count, fill): each object of fill is stored through table [6] entry 7;
            // slots left empty are filled with None by the probe before the list is returned.
            if (!need_args(a, 2)) return nullptr;
            long long count = PyLong_AsLongLong(a.at(0));
            if (PyErr_Occurred()) return nullptr;
            // Start value for the list output. On failure the entry has to reset it to null: a
            // list handed out without an item array and an untouched 0x1 both end in the
            // AssertionError below.
            PyObjectRef list_ref = reinterpret_cast<PyObjectRef>(0x1);
            PyObjectRef* items = entry == 8 ? t->new_list_int32(static_cast<int32_t>(count), &list_ref)
                                            : t->new_list_uint32(static_cast<uint32_t>(count), &list_ref);
            PyObject* error = take_pending_error();
            PyObject* list = static_cast<PyObject*>(list_ref);
            if (!items) {
                if (list) {
                    Py_DECREF(error);
                    PyErr_SetString(PyExc_AssertionError, "no item array but a list");
                    return nullptr;
                }
                return result3(nullptr, nullptr, error);
            }
            // True only when the list has the length asked for and each slot is still null; a
            // wrong length skips the loop and reports False.
            bool empty = PyList_GET_SIZE(list) == count;
            for (Py_ssize_t i = 0; empty && i < PyList_GET_SIZE(list); ++i)
                empty = PyList_GET_ITEM(list, i) == nullptr;
            PyObject* stored = PyList_New(0);
            if (a.at(1) != Py_None) {
                PyObject* fast = PySequence_Fast(a.at(1), "fill must be a sequence");
                if (!fast) return nullptr;
                for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast); ++i) {
                    PyObject* v = PySequence_Fast_GET_ITEM(fast, i);
                    // store_item consumes a reference while `v` is only borrowed from `fast`. The
                    // entry gets a bare array and no length, so `fill` must not hold more objects
                    // than `count`.
                    Py_INCREF(v);
                    int32_t rc = lists->store_item(items, static_cast<int32_t>(i), v);
                    PyObject* store_error = take_pending_error();
                    append_new(stored, Py_BuildValue("(iN)", rc, store_error));
                }
                Py_DECREF(fast);
            }
            // Python code must not meet a list with null slots, since printing or iterating it
            // would follow them. PyList_SET_ITEM takes over the reference counted up for each
            // slot.
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
                if (!PyList_GET_ITEM(list, i)) {
                    Py_INCREF(Py_None);
                    PyList_SET_ITEM(list, i, Py_None);
                }
            }
            return result3(list, Py_BuildValue("(ON)", empty ? Py_True : Py_False, stored), error);
        }
        case 10: {
            if (!need_args(a, 1)) return nullptr;
            PyObjectRef bytes_ref = reinterpret_cast<PyObjectRef>(0x1);
            int32_t count = -7;
            const char16_t* data = reinterpret_cast<const char16_t*>(0x1);
            int32_t rc = t->char_text(a.obj(0), &bytes_ref, &count, &data);
            PyObject* error = take_pending_error();
            PyObject* out;
            // On success the units lie inside a bytes object whose reference passes to the result,
            // and the third output is the byte offset of the first unit within it. The units are
            // copied to a list before that reference is given away.
            if (rc == 1) {
                PyObject* bytes = static_cast<PyObject*>(bytes_ref);
                PyObject* units = PyList_New(0);
                for (int32_t i = 0; i < count; ++i) append_new(units, PyLong_FromLong(data[i]));
                out = Py_BuildValue("(NinN)", bytes, count,
                                    (Py_ssize_t)(reinterpret_cast<const char*>(data) - PyBytes_AS_STRING(bytes)),
                                    units);
            } else {
                // On any other code the three outputs must have been reset. The start values 0x1
                // and -7 make an output that was left alone read as False.
                bool cleared = bytes_ref == nullptr && count == 0 && data == nullptr;
                out = Py_BuildValue("(O)", cleared ? Py_True : Py_False);
            }
            return result3(PyLong_FromLong(rc), out, error);
        }
        default: PyErr_SetString(PyExc_ValueError, "entry"); return nullptr;
    }
}

static PyObject* list_entry(const StaticListTable* t, int entry, const EntryArgs& a) {
    switch (entry) {
        case 0: {
            if (!need_args(a, 2)) return nullptr;
            int32_t index = static_cast<int32_t>(PyLong_AsLong(a.at(1)));
            if (PyErr_Occurred()) return nullptr;
            // With code 0 the record's object is borrowed from the list and counted up by
            // record_value. On another code the value is only tested against null and never
            // followed, so an unwritten record reads as (-7, True).
            VariantRecord r = {-7, reinterpret_cast<void*>(0x1)};
            int32_t rc = t->get_item(a.obj(0), index, &r);
            PyObject* error = take_pending_error();
            PyObject* out = rc == 0 ? Py_BuildValue("(iN)", r.code, record_value(r, false))
                                    : Py_BuildValue("(iO)", r.code, r.value ? Py_True : Py_False);
            return result3(PyLong_FromLong(rc), out, error);
        }
        case 1:
        case 3: {
            if (!need_args(a, 3)) return nullptr;
            int32_t index = static_cast<int32_t>(PyLong_AsLong(a.at(1)));
            if (PyErr_Occurred()) return nullptr;
            // Made only after the index has converted, so the early return above has no reference
            // to drop.
            PyObject* v = a.value(2);
            int32_t rc = entry == 1 ? t->set_item(a.obj(0), index, v) : t->insert(a.obj(0), index, v);
            return result3(PyLong_FromLong(rc), nullptr, take_pending_error());
        }
        case 2: case 4: case 5: case 6: {
            if (!need_args(a, 2)) return nullptr;
            PyObject* v = a.value(1);
            // The container is passed borrowed and only the value is consumed. The long long type
            // holds the wider of the four results without cutting it.
            long long rc = entry == 2 ? (long long)t->append(a.obj(0), v)
                           : entry == 4 ? t->remove(a.obj(0), v)
                           : entry == 5 ? t->contains(a.obj(0), v) : t->index(a.obj(0), v);
            return result3(PyLong_FromLongLong(rc), nullptr, take_pending_error());
        }
        case 7: {
            // (index, obj): stores into an array of four slots; outputs the slots.
            if (!need_args(a, 2)) return nullptr;
            int32_t index = static_cast<int32_t>(PyLong_AsLong(a.at(0)));
            if (PyErr_Occurred()) return nullptr;
            // store_item sees no length, so the caller has to keep a stored index within 0 to 3.
            // Each stored reference moves on into the output list, and a slot left null becomes
            // None.
            PyObjectRef slots[4] = {nullptr, nullptr, nullptr, nullptr};
            int32_t rc = t->store_item(slots, index, a.value(1));
            PyObject* error = take_pending_error();
            PyObject* out = PyList_New(4);
            for (int i = 0; i < 4; ++i) PyList_SET_ITEM(out, i, or_none(static_cast<PyObject*>(slots[i])));
            return result3(PyLong_FromLong(rc), out, error);
        }
        case 8: case 9: case 10: {
            if (!need_args(a, 1)) return nullptr;
            ManagedHandle h = PyLong_AsVoidPtr(a.at(0));
            PyObject* r = static_cast<PyObject*>(entry == 8 ? t->wrap_ilist_handle(h)
                                                 : entry == 9 ? t->wrap_arr_list_handle(h)
                                                              : t->wrap_array_handle(h));
            return result3(r, nullptr, take_pending_error());
        }
        default: PyErr_SetString(PyExc_ValueError, "entry"); return nullptr;
    }
}

// The value given to contains and index is consumed, as in list_entry. The item read differs in
// ownership: its record brings its own reference, so record_value is told not to count it up
// again.
static PyObject* sequence_entry(const StaticSequenceTable* t, int entry, const EntryArgs& a) {
    if (entry == 0) {
        if (!need_args(a, 2)) return nullptr;
        int32_t index = static_cast<int32_t>(PyLong_AsLong(a.at(1)));
        if (PyErr_Occurred()) return nullptr;
        VariantRecord r = {-7, reinterpret_cast<void*>(0x1)};
        int32_t rc = t->get_item(a.obj(0), index, &r);
        PyObject* error = take_pending_error();
        // For the object codes the item's reference came with the record.
        PyObject* out = rc == 0 ? Py_BuildValue("(iN)", r.code, record_value(r, true))
                                : Py_BuildValue("(iO)", r.code, r.value ? Py_True : Py_False);
        return result3(PyLong_FromLong(rc), out, error);
    }
    if (entry == 1 || entry == 2) {
        if (!need_args(a, 2)) return nullptr;
        PyObject* v = a.value(1);
        int32_t rc = entry == 1 ? t->contains(a.obj(0), v) : t->index(a.obj(0), v);
        return result3(PyLong_FromLong(rc), nullptr, take_pending_error());
    }
    PyErr_SetString(PyExc_ValueError, "entry");
    return nullptr;
}

static PyObject* static_entry(PyObject*, PyObject* args) {
    PyObject* addr;
    int table, entry;
    // The number of trailing arguments depends on the entry, so the tuple is read by hand; only
    // its three leading items are needed at this point.
    if (PyTuple_GET_SIZE(args) < 3) {
        PyErr_SetString(PyExc_TypeError, "static_entry(address, table, entry, *args)");
        return nullptr;
    }
    addr = PyTuple_GET_ITEM(args, 0);
    table = static_cast<int>(PyLong_AsLong(PyTuple_GET_ITEM(args, 1)));
    entry = static_cast<int>(PyLong_AsLong(PyTuple_GET_ITEM(args, 2)));
    // Covers both ints above: each failed conversion gives -1 with an error pending, and a real -1
    // goes on to the range checks.
    if (PyErr_Occurred()) return nullptr;
    auto* tables = static_cast<const void* const*>(address_of(addr));
    if (!tables) return nullptr;
    if (table < 0 || table >= TARVEX_STATIC_TABLE_COUNT) {
        PyErr_SetString(PyExc_ValueError, "table");
        return nullptr;
    }
    EntryArgs a = {args, 3};
    switch (table) {
        case 0: return reader_entry(static_cast<const StaticReaderTable*>(tables[0]), entry, a);
        case 1: return builder_entry(static_cast<const StaticBuilderTable*>(tables[1]), entry, a);
        case 2: return buffer_entry(static_cast<const StaticBufferTable*>(tables[2]), entry, a);
        case 3: {
            // PyErr_Format returns null, so its result can be returned directly as the failure.
            if (entry != 0) return PyErr_Format(PyExc_ValueError, "entry");
            if (!need_args(a, 2)) return nullptr;
            // Whatever ends up here is put into the result as an owned object, so the entry has to
            // write it on every code, null included; the start value itself is no object.
            PyObjectRef out = reinterpret_cast<PyObjectRef>(0x1);
            int32_t rc = static_cast<const StaticWrapStatusTable*>(tables[3])->wrap_by_dynamic_type_status(
                PyLong_AsVoidPtr(a.at(0)), PyLong_AsVoidPtr(a.at(1)), &out);
            PyObject* error = take_pending_error();
            return result3(PyLong_FromLong(rc), static_cast<PyObject*>(out), error);
        }
        case 4: {
            if (entry != 0) return PyErr_Format(PyExc_ValueError, "entry");
            if (!need_args(a, 1)) return nullptr;
            PyObjectRef item = reinterpret_cast<PyObjectRef>(0x1);
            VariantRecord r = {-7, reinterpret_cast<void*>(0x1)};
            int32_t rc = static_cast<const StaticIteratorTable*>(tables[4])->iterator_step(a.obj(0), &item, &r);
            PyObject* error = take_pending_error();
            PyObject* out;
            // The item is an owned reference that moves into the result. For object codes the
            // record should repeat the same pointer, so only their identity is reported, as a
            // bool.
            if (rc == 0) {
                PyObject* value = r.code == 1 || r.code == 2
                                      ? PyLong_FromVoidPtr(r.value)
                                      : PyBool_FromLong(r.value == item);
                out = Py_BuildValue("(NiN)", static_cast<PyObject*>(item), r.code, value);
            } else {
                // On another code nothing is followed: the item is reported as null or not, and a
                // code of -7 shows that the record was left alone.
                out = Py_BuildValue("(Oi)", item ? Py_True : Py_False, r.code);
            }
            return result3(PyLong_FromLong(rc), out, error);
        }
        case 5:
            return size_entry(static_cast<const StaticSizeTable*>(tables[5]),
                              static_cast<const StaticListTable*>(tables[6]), entry, a);
        case 6: return list_entry(static_cast<const StaticListTable*>(tables[6]), entry, a);
        case 7: return sequence_entry(static_cast<const StaticSequenceTable*>(tables[7]), entry, a);
        default: {
            // Table [8]: only its address is reported here.
            return PyLong_FromVoidPtr(const_cast<void*>(tables[8]));
        }
    }
}

// static_tables(address) -> the nine table addresses
static PyObject* static_tables(PyObject*, PyObject* addr) {
    // Registered as METH_O, so the second parameter is the address itself and not an argument
    // tuple.
    auto* tables = static_cast<const void* const*>(address_of(addr));
    if (!tables) return nullptr;
    // The array of tables carries no count, so its length comes from the constant shared with the
    // extension.
    PyObject* out = PyTuple_New(TARVEX_STATIC_TABLE_COUNT);
    for (int i = 0; out && i < TARVEX_STATIC_TABLE_COUNT; ++i)
        PyTuple_SET_ITEM(out, i, PyLong_FromVoidPtr(const_cast<void*>(tables[i])));
    return out;
}

// ---- per-element generic callbacks -----------------------------------------------------
// generic_entry(record_address, entry, slot, form, kind, *args) -> (code, outputs, error)
// calls slot `slot` of the sub-table of entry `entry` of the record handed to
// SetPyGenericCallbacks, as managed code does. The caller says what the slot is:
//   form "next"      args (iterator)            int32 (iterator, PyObject** item, T* record)
//   form "list_get"  args (list, index)         int32 (list, int32, T* record)
//   form "seq_get"   args (sequence, index)     int32 (sequence, int32, PyObject** item, T* record)
//   form "set", "insert"  args (list, index, value)               int32 (list, int32, V)
//   form "append", "remove", "contains", "index"  args (container, value)   int32 (container, V)
// For the readers `kind` names the record T: "handle", "interface", "int32", "string",
// "guid", "stream", "variant" or "bytes" (byte[]: view storage and record in place of T,
// both zeroed as the contract asks). For the others it names V: "handle" (an int
// address, taken over by the slot) or "object" (a new reference the slot consumes).
// `null` passes a null container or value.
//
// Outputs of a reader that returned 0: the decoded record, preceded by the item
// reference it handed out for "next" and "seq_get" ((item, record)); the caller owns
// that reference and it travels in the result. On any other code an out parameter that
// still holds the probe's sentinel reads as `untouched`, one that was written as
// `written` (never dereferenced). A byte[] record is decoded on every code, and an
// acquired view is released here. Records decode as: handle -> int (0 for null);
// interface -> (kind, handle); int32 -> int; string -> (length, text or None,
// points_into_item); guid -> 16 bytes; stream -> (kind, value address); variant ->
// (code, handle address for codes 1 and 2, else the object); bytes -> (acquired,
// length, data or None). The changing slots have no outputs (None).
//
// generic_entry_pending(exception, record_address, ...) is the same call made with
// `exception` pending, as managed code may call while an error is set.

static PyObject* untouched_marker = nullptr;
// Both markers are plain objects without content, so tests recognise them by identity.
static PyObject* written_marker = nullptr;

// kHandle fits both readers and value slots, kObject value slots only and the others readers only;
// parse_kind keeps to this.
enum class RecordKind { kHandle, kInterface, kInt32, kString, kGuid, kStream, kVariant, kBytes, kObject };

// A slot address carries no signature, so the form alone decides which function type it is cast
// to. A form that does not match the slot would call it with the wrong arguments.
enum class SlotForm { kNext, kListGet, kSeqGet, kSet, kInsert, kAppend, kRemove, kContains, kIndex };

static bool parse_form(const char* text, SlotForm* out) {
    static const struct {
        const char* name;
        SlotForm form;
    } forms[] = {{"next", SlotForm::kNext},     {"list_get", SlotForm::kListGet}, {"seq_get", SlotForm::kSeqGet},
                 {"set", SlotForm::kSet},       {"insert", SlotForm::kInsert},    {"append", SlotForm::kAppend},
                 {"remove", SlotForm::kRemove}, {"contains", SlotForm::kContains}, {"index", SlotForm::kIndex}};
    for (const auto& f : forms) {
        if (strcmp(f.name, text) == 0) {
            *out = f.form;
            return true;
        }
    }
    PyErr_Format(PyExc_ValueError, "unknown slot form '%s'", text);
    return false;
}

static bool parse_kind(const char* text, bool reader, RecordKind* out) {
    static const struct {
        const char* name;
        RecordKind kind;
        // These two flags say on which side a name is allowed: "handle" passes on both, "int32" is
        // refused for a value slot and "object" for a reader.
        bool reader;
        bool value;
    } kinds[] = {{"handle", RecordKind::kHandle, true, true},   {"interface", RecordKind::kInterface, true, false},
                 {"int32", RecordKind::kInt32, true, false},    {"string", RecordKind::kString, true, false},
                 {"guid", RecordKind::kGuid, true, false},      {"stream", RecordKind::kStream, true, false},
                 {"variant", RecordKind::kVariant, true, false}, {"bytes", RecordKind::kBytes, true, false},
                 {"object", RecordKind::kObject, false, true}};
    for (const auto& k : kinds) {
        if (strcmp(k.name, text) == 0 && (reader ? k.reader : k.value)) {
            *out = k.kind;
            return true;
        }
    }
    PyErr_Format(PyExc_ValueError, "unknown %s kind '%s'", reader ? "record" : "value", text);
    return false;
}

// Tells record_untouched how many bytes to look at, so each kind has to name the type its slot
// writes. kObject does not get here, as parse_kind refuses it for a reader.
static size_t record_size(RecordKind kind) {
    switch (kind) {
        case RecordKind::kHandle: return sizeof(ManagedHandle);
        case RecordKind::kInterface: return sizeof(ObjectArg);
        case RecordKind::kInt32: return sizeof(int32_t);
        case RecordKind::kString: return sizeof(UnicodeView);
        case RecordKind::kGuid: return sizeof(GuidValue);
        case RecordKind::kStream: return sizeof(StreamArg);
        case RecordKind::kVariant: return sizeof(VariantRecord);
        default: return sizeof(ByteArrayPayload);
    }
}

// Storage for any element record, pre-filled with a pattern the slots never write.
const unsigned char kRecordFill = 0x5A;
// One storage for every record type, since the slots take a void pointer. `raw` gives the byte
// view for the fill test and has to be at least as long as the largest record, or that loop would
// run past it.
union RecordStorage {
    unsigned char raw[32];
    ManagedHandle handle;
    ObjectArg iface;
    int32_t int32;
    UnicodeView view;
    GuidValue guid;
    StreamArg stream;
    VariantRecord variant;
    ByteArrayPayload bytes;
};

// One byte that differs from the fill is enough to count as written. An int32 result of 0x5A5A5A5A
// would therefore look untouched, so tests should not use that number.
static bool record_untouched(const RecordStorage& r, RecordKind kind) {
    for (size_t i = 0; i < record_size(kind); ++i)
        if (r.raw[i] != kRecordFill) return false;
    return true;
}

// Returns a new reference, because the callers hand it to an N format or drop it themselves.
static PyObject* marker(bool untouched) {
    PyObject* m = untouched ? untouched_marker : written_marker;
    Py_INCREF(m);
    return m;
}

// The bytes of a byte[] record; the view is released when it was acquired.
static PyObject* decode_bytes(const ByteArrayPayload& p, Py_buffer* view, bool converted) {
    // The copy comes before the release, as the data may lie in the view's memory. The release
    // depends only on `acquired`, so a failed conversion does not leave the source object locked.
    PyObject* data = nullptr;
    if (converted && p.length >= 0 && p.data)
        data = PyBytes_FromStringAndSize(static_cast<const char*>(p.data), p.length);
    if (p.acquired == 1) PyBuffer_Release(view);
    // Tells a failed copy from having nothing to copy: the first returns null with its error
    // pending, the second becomes None. Checked after the release so that this way out does not
    // keep the view.
    if (converted && p.length >= 0 && p.data && !data) return nullptr;
    return Py_BuildValue("(iiN)", p.acquired, p.length, or_none(data));
}

// A converted record; `item` is the Python item it was read from (or null when unknown).
static PyObject* decode_record(const RecordStorage& r, RecordKind kind, PyObject* item) {
    switch (kind) {
        case RecordKind::kHandle: return PyLong_FromVoidPtr(r.handle);
        case RecordKind::kInterface: return Py_BuildValue("(iN)", r.iface.kind, PyLong_FromVoidPtr(r.iface.handle));
        case RecordKind::kInt32: return PyLong_FromLong(r.int32);
        case RecordKind::kString: {
            // Length -1 stands for a null string and is answered first, because the checks below
            // refuse negative lengths.
            if (r.view.length == -1) return Py_BuildValue("(iOO)", -1, Py_None, Py_False);
            int kind_units = r.view.kind;
            // The kind is the number of bytes per character in CPython's storage, so only 1, 2 and
            // 4 can be read. Data may be null only for length 0; other views are refused before
            // anything follows the pointer.
            if ((kind_units != 1 && kind_units != 2 && kind_units != 4) || r.view.length < 0 ||
                (!r.view.data && r.view.length > 0)) {
                PyErr_Format(PyExc_AssertionError, "bad view (length %d, kind %d)", r.view.length, r.view.kind);
                return nullptr;
            }
            // An empty view may come with a null pointer, so the empty str is made without looking
            // at the data.
            PyObject* text = r.view.length == 0 ? PyUnicode_New(0, 0)
                                                : PyUnicode_FromKindAndData(kind_units, r.view.data, r.view.length);
            if (!text) return nullptr;
            bool into = item && PyUnicode_Check(item) && r.view.data == PyUnicode_DATA(item);
            return Py_BuildValue("(iNO)", r.view.length, text, into ? Py_True : Py_False);
        }
        case RecordKind::kGuid:
            return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(r.guid.bytes), sizeof r.guid.bytes);
        case RecordKind::kStream: return Py_BuildValue("(iN)", r.stream.kind, PyLong_FromVoidPtr(r.stream.value));
        // Passing false counts the object up: the item reference is either handed out on its own
        // or still belongs to the list.
        case RecordKind::kVariant: return Py_BuildValue("(iN)", r.variant.code, record_value(r.variant, false));
        default: PyErr_SetString(PyExc_ValueError, "record kind"); return nullptr;
    }
}

// Shapes that a slot is cast to before the call. The two byte[] shapes take view storage and a
// payload in place of the single record pointer, and a value travels as void*, which holds a
// handle as well as an object reference.
typedef int32_t (*GenericNextSlot)(PyObjectRef, PyObjectRef*, void*);
typedef int32_t (*GenericListGetSlot)(PyObjectRef, int32_t, void*);
typedef int32_t (*GenericListGetBytesSlot)(PyObjectRef, int32_t, void*, ByteArrayPayload*);
typedef int32_t (*GenericSeqGetSlot)(PyObjectRef, int32_t, PyObjectRef*, void*);
typedef int32_t (*GenericSeqGetBytesSlot)(PyObjectRef, int32_t, PyObjectRef*, void*, ByteArrayPayload*);
typedef int32_t (*GenericIndexedValueSlot)(PyObjectRef, int32_t, void*);
typedef int32_t (*GenericValueSlot)(PyObjectRef, void*);
// Only a carrier for reading the sub-tables. Calling through a type other than the function's own
// is undefined in C++, so each slot is cast to its real shape first.
typedef void (*GenericSlot)(void);

const int kGenericRecordEntries = 55;  // the record's fixed length

// An index out of range is refused instead of being cut as in the static entries: 2147483648
// raises OverflowError and does not arrive as -2147483648.
static bool int32_arg(PyObject* obj, int32_t* out) {
    long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) return false;
    if (v < INT32_MIN || v > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "index is not an int32");
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

// Restores `pending` (a borrowed exception instance, or null) as the pending error.
static void set_pending(PyObject* pending) {
    // PyErr_SetObject counts up both objects, so the exception stays borrowed from the argument
    // tuple.
    if (pending) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(pending)), pending);
}

// Shared body of the two entry functions. `first` is the tuple index of the record address, 0 or
// 1, and the slot's own arguments start at first + 5. After the checks the work splits: a value
// slot gives only its code and error, while a reader gets prepared storage that is decoded
// afterwards.
static PyObject* call_generic(PyObject* pending, PyObject* args, Py_ssize_t first) {
    if (PyTuple_GET_SIZE(args) < first + 5) {
        PyErr_SetString(PyExc_TypeError, "generic_entry(address, entry, slot, form, kind, *args)");
        return nullptr;
    }
    auto* record = static_cast<const void* const*>(address_of(PyTuple_GET_ITEM(args, first)));
    long entry = PyLong_AsLong(PyTuple_GET_ITEM(args, first + 1));
    long slot = PyLong_AsLong(PyTuple_GET_ITEM(args, first + 2));
    // Covers the address and both numbers, since nothing between them needs a valid value.
    if (PyErr_Occurred()) return nullptr;
    const char* form_text = PyUnicode_AsUTF8(PyTuple_GET_ITEM(args, first + 3));
    // Read only when the form text was obtained, so the single null test below covers both and the
    // error of the first failure stays pending.
    const char* kind_text = form_text ? PyUnicode_AsUTF8(PyTuple_GET_ITEM(args, first + 4)) : nullptr;
    if (!kind_text) return nullptr;
    if (!record) return PyErr_Format(PyExc_ValueError, "null record");
    // Seven slots are the most that any sub-table may be asked for here. The sub-tables carry no
    // count, so the caller has to know the length of the one it picks.
    if (entry < 0 || entry >= kGenericRecordEntries || slot < 0 || slot > 6)
        return PyErr_Format(PyExc_ValueError, "no slot %ld of entry %ld", slot, entry);
    SlotForm form;
    if (!parse_form(form_text, &form)) return nullptr;
    bool reader = form == SlotForm::kNext || form == SlotForm::kListGet || form == SlotForm::kSeqGet;
    RecordKind kind;
    if (!parse_kind(kind_text, reader, &kind)) return nullptr;
    auto* sub = static_cast<const GenericSlot*>(record[entry]);
    // A null sub-table and a null slot end in the same ValueError instead of a call through null.
    GenericSlot fn = sub ? sub[slot] : nullptr;
    if (!fn) return PyErr_Format(PyExc_ValueError, "entry %ld has a null slot %ld", entry, slot);
    EntryArgs a = {args, first + 5};

    if (!reader) {
        bool indexed = form == SlotForm::kSet || form == SlotForm::kInsert;
        if (!need_args(a, indexed ? 3 : 2)) return nullptr;
        int32_t index = 0;
        if (indexed && !int32_arg(a.at(1), &index)) return nullptr;
        // The value follows the container, or the container and the index: argument 2 for set and
        // insert, otherwise 1.
        Py_ssize_t vi = indexed ? 2 : 1;
        void* value;
        if (kind == RecordKind::kHandle) {
            value = a.is_null(vi) ? nullptr : PyLong_AsVoidPtr(a.at(vi));
            if (PyErr_Occurred()) return nullptr;
        } else {
            value = a.value(vi);  // a new reference, consumed by the slot
        }
        // Set directly before the call. Any earlier, the PyErr_Occurred tests on the arguments
        // would take this error for a failed conversion.
        set_pending(pending);
        int32_t rc = indexed ? reinterpret_cast<GenericIndexedValueSlot>(fn)(a.obj(0), index, value)
                             : reinterpret_cast<GenericValueSlot>(fn)(a.obj(0), value);
        return result3(PyLong_FromLong(rc), nullptr, take_pending_error());
    }

    if (!need_args(a, form == SlotForm::kNext ? 1 : 2)) return nullptr;
    int32_t index = 0;
    if (form != SlotForm::kNext && !int32_arg(a.at(1), &index)) return nullptr;
    // The iteration shape has one record pointer, so the two pointers of a byte[] read cannot be
    // passed through it.
    if (form == SlotForm::kNext && kind == RecordKind::kBytes)
        return PyErr_Format(PyExc_ValueError, "no byte[] iteration step");
    // A recognisable start value that is only compared. Together with the record's fill it shows
    // whether the slot wrote its item output.
    PyObjectRef const item_sentinel = reinterpret_cast<PyObjectRef>(static_cast<uintptr_t>(0x5A5A5A5A5A5A5A5AULL));
    PyObjectRef item = item_sentinel;
    RecordStorage rec;
    memset(&rec, kRecordFill, sizeof rec);
    Py_buffer view;
    // A byte[] record starts as zeros instead of the fill, so `acquired` reads 0 unless the slot
    // really took a view, and decode_bytes will not release one that was never acquired.
    if (kind == RecordKind::kBytes) {
        memset(&view, 0, sizeof view);
        memset(&rec, 0, sizeof rec);
    }
    PyObject* container = a.obj(0);
    set_pending(pending);
    int32_t rc;
    switch (form) {
        case SlotForm::kNext:
            rc = reinterpret_cast<GenericNextSlot>(fn)(container, &item, &rec);
            break;
        case SlotForm::kListGet:
            rc = kind == RecordKind::kBytes
                     ? reinterpret_cast<GenericListGetBytesSlot>(fn)(container, index, &view, &rec.bytes)
                     : reinterpret_cast<GenericListGetSlot>(fn)(container, index, &rec);
            break;
        // Only kSeqGet arrives here: `reader` admits three forms, and the other two have their own
        // cases.
        default:
            rc = kind == RecordKind::kBytes
                     ? reinterpret_cast<GenericSeqGetBytesSlot>(fn)(container, index, &item, &view, &rec.bytes)
                     : reinterpret_cast<GenericSeqGetSlot>(fn)(container, index, &item, &rec);
            break;
    }
    PyObject* error = take_pending_error();
    bool converted = rc == 0;
    // A list read has no item output, so `item` keeps its start value there and is not looked at.
    bool hands_out = form != SlotForm::kListGet;
    // The item the record was read from: the one handed out, or the list's own.
    PyObject* source = nullptr;
    if (hands_out) {
        // Code 0 promises an item, and without one the result pair cannot be built. The collected
        // error and an acquired view are given up before the AssertionError is raised.
        if (converted && (item == item_sentinel || !item)) {
            Py_DECREF(error);
            if (kind == RecordKind::kBytes && rec.bytes.acquired == 1) PyBuffer_Release(&view);
            return PyErr_Format(PyExc_AssertionError, "code 0 without an item");
        }
        if (converted) source = static_cast<PyObject*>(item);
    } else if (container && PyList_Check(container) && index >= 0 && index < PyList_GET_SIZE(container)) {
        // Borrowed from the list, after the bounds check that PyList_GET_ITEM does not make. When
        // there is no source, a string record just reports that it does not point into the item.
        source = PyList_GET_ITEM(container, index);
    }
    // byte[] records are decoded on every code. Other records are decoded only when code 0 comes
    // with a written record, so `untouched` beside code 0 shows a slot that reported success
    // without writing.
    PyObject* decoded;
    if (kind == RecordKind::kBytes)
        decoded = decode_bytes(rec.bytes, &view, converted);
    else if (!converted || record_untouched(rec, kind))
        decoded = marker(record_untouched(rec, kind));
    else
        decoded = decode_record(rec, kind, source);
    // From here the handed-out reference belongs to the result (or is dropped with it).
    PyObject* item_out = nullptr;
    // On failure the item is only compared with its start value, since what was written then need
    // not be a live object.
    if (hands_out) item_out = converted ? static_cast<PyObject*>(item) : marker(item == item_sentinel);
    // A failed decode has left its own error pending, so the collected one is dropped together
    // with the item's reference, and null is returned.
    if (!decoded) {
        Py_XDECREF(item_out);
        Py_DECREF(error);
        return nullptr;
    }
    // The N formats move both references into the pair; a list read puts its decoded record in the
    // outputs directly.
    PyObject* outputs = hands_out ? Py_BuildValue("(NN)", item_out, decoded) : decoded;
    return result3(PyLong_FromLong(rc), outputs, error);
}

static PyObject* generic_entry(PyObject*, PyObject* args) { return call_generic(nullptr, args, 0); }

static PyObject* generic_entry_pending(PyObject*, PyObject* args) {
    // Has to be an instance and not an exception class, because set_pending takes the error's type
    // from the object it is given.
    if (PyTuple_GET_SIZE(args) < 1 || !PyExceptionInstance_Check(PyTuple_GET_ITEM(args, 0))) {
        PyErr_SetString(PyExc_TypeError, "generic_entry_pending(exception, address, entry, slot, form, kind, *args)");
        return nullptr;
    }
    return call_generic(PyTuple_GET_ITEM(args, 0), args, 1);
}

// generic_record(record_address, sizes) -> one tuple of slot addresses per sub-table:
// the record is an array of len(sizes) pointers, each to a sub-table of sizes[i]
// function pointers (no count travels with it, so the caller gives the sizes).
// The static tables have the same shape, so their slots are read the same way.
static PyObject* generic_record(PyObject*, PyObject* args) {
    PyObject *addr, *sizes;
    if (!PyArg_ParseTuple(args, "OO", &addr, &sizes)) return nullptr;
    auto* record = static_cast<const void* const*>(address_of(addr));
    // Address 0 gives null without an error, while a failed conversion has already set one; only
    // the first case gets the ValueError.
    if (!record) return PyErr_Occurred() ? nullptr : PyErr_Format(PyExc_ValueError, "null record");
    PyObject* fast = PySequence_Fast(sizes, "sizes must be a sequence of ints");
    if (!fast) return nullptr;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    PyObject* out = PyTuple_New(n);
    for (Py_ssize_t i = 0; out && i < n; ++i) {
        // A failed conversion gives -1 with its error pending, so it falls under the size test
        // below, where the error already set is kept instead of being replaced.
        Py_ssize_t size = PyLong_AsSsize_t(PySequence_Fast_GET_ITEM(fast, i));
        auto* sub = static_cast<const GenericSlot*>(record[i]);
        PyObject* slots = nullptr;
        if (size < 0 || !sub) {
            if (!PyErr_Occurred()) PyErr_Format(PyExc_ValueError, "entry %zd: no sub-table of %zd slots", i, size);
        } else {
            slots = PyTuple_New(size);
            for (Py_ssize_t j = 0; slots && j < size; ++j) {
                // Slots are reported as int addresses, so a null slot reads as 0.
                PyObject* a = PyLong_FromVoidPtr(reinterpret_cast<void*>(sub[j]));
                // Clearing `slots` ends the inner loop; the same test below then clears `out` and
                // ends the outer one, so the first error is the one raised. PyTuple_SET_ITEM takes
                // over the reference otherwise.
                if (!a) Py_CLEAR(slots);
                else PyTuple_SET_ITEM(slots, j, a);
            }
        }
        if (!slots) Py_CLEAR(out);
        else PyTuple_SET_ITEM(out, i, slots);
    }
    Py_DECREF(fast);
    return out;
}

// CPython keeps pointers into this array, so it has to live as long as the module; the row of
// nulls marks its end.
static PyMethodDef methods[] = {
    {"format_error", format_error, METH_VARARGS, nullptr},
    {"raise_proxy", raise_proxy, METH_VARARGS, nullptr},
    {"build_str", build_str, METH_VARARGS, nullptr},
    {"build_str_report", build_str_report, METH_VARARGS, nullptr},
    {"build_bytes", build_bytes, METH_VARARGS, nullptr},
    {"build_u16", build_u16, METH_VARARGS, nullptr},
    {"object_api", object_api, METH_VARARGS, nullptr},
    {"static_entry", static_entry, METH_VARARGS, nullptr},
    {"static_tables", static_tables, METH_O, nullptr},
    {"generic_entry", generic_entry, METH_VARARGS, nullptr},
    {"generic_entry_pending", generic_entry_pending, METH_VARARGS, nullptr},
    {"generic_record", generic_record, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A state size of -1 says that the module keeps its state in globals, here the sentinels and the
// held view, and so does not support sub-interpreters.
static PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_tarvex_probe", nullptr, -1, methods,
                                 nullptr, nullptr, nullptr, nullptr};

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__tarvex_probe(void) {
    PyObject* module = PyModule_Create(&module_def);
    // Creates the three marker objects only once and keeps them in static pointers, so a second
    // initialisation puts the same objects into the new module and identity tests against them
    // still hold.
    if (!module) return nullptr;
    // `null` passes a null object or record to a static table entry.
    if (!null_sentinel) null_sentinel = PyObject_CallObject(reinterpret_cast<PyObject*>(&PyBaseObject_Type), nullptr);
    if (!null_sentinel) {
        Py_DECREF(module);
        return nullptr;
    }
    // PyModule_AddObject takes over a reference only when it succeeds. One is added for the module
    // and given back by hand on failure, while the static pointer keeps its own.
    Py_INCREF(null_sentinel);
    if (PyModule_AddObject(module, "null", null_sentinel) < 0) {
        Py_DECREF(null_sentinel);
        Py_DECREF(module);
        return nullptr;
    }
    // `untouched` and `written` report the out parameters of a generic reader that failed.
    PyObject** markers[] = {&untouched_marker, &written_marker};
    const char* marker_names[] = {"untouched", "written"};
    // The same steps for each marker; `markers` holds the addresses of the static pointers, so the
    // new objects are stored where marker() looks for them.
    for (int i = 0; i < 2; ++i) {
        if (!*markers[i]) *markers[i] = PyObject_CallObject(reinterpret_cast<PyObject*>(&PyBaseObject_Type), nullptr);
        if (!*markers[i]) {
            Py_DECREF(module);
            return nullptr;
        }
        Py_INCREF(*markers[i]);
        if (PyModule_AddObject(module, marker_names[i], *markers[i]) < 0) {
            Py_DECREF(*markers[i]);
            Py_DECREF(module);
            return nullptr;
        }
    }
    return module;
}
