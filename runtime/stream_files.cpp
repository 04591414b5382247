// Python file objects driven by managed code: the buffer exporter handed to a
// file during one callback (`_ShlBufferView`) and static callback table [8].
#include "stream.h"

#include <stdint.h>
#include <string.h>

#include "refusals.h"
#include "runtime.h"
#include "startup.h"
#include "values.h"

namespace tarvex {

// ---- _ShlBufferView -------------------------------------------------------------------
//
// The memory a callback hands Python is the exporter's own, never the managed
// side's: a Python file may keep what it was given (a slice, a cast, an export
// of the view) past the call, and such a kept object must reach memory that
// lives as long as it does. The exporter owns its buffer until its last export
// is released. The write direction copies the managed bytes in; the read
// direction hands out zeros (neither what an earlier call or freed memory left
// in the buffer nor what the managed buffer held before the read: that may be
// bytes of another stream) and copies what was read out when the call returns.

namespace {

struct ShlBufferViewObject {
    PyObject_HEAD
    void* data;          // what an export hands out: `owned` during the call, null after
    Py_ssize_t length;
    int32_t readonly;
    Py_ssize_t exports;  // buffers handed out and not yet released
    char* owned;         // the exporter's own memory, freed with the exporter
    Py_ssize_t capacity;
};

int shl_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    auto* v = reinterpret_cast<ShlBufferViewObject*>(self);
    if (PyBuffer_FillInfo(view, self, v->data, v->length, v->readonly, flags) < 0) return -1;
    ++v->exports;
    return 0;
}

void shl_releasebuffer(PyObject* self, Py_buffer*) {
    --reinterpret_cast<ShlBufferViewObject*>(self)->exports;
}

// Only once no export is left: every export holds a reference to the exporter.
void shl_dealloc(PyObject* self) {
    PyMem_Free(reinterpret_cast<ShlBufferViewObject*>(self)->owned);
    Py_TYPE(self)->tp_free(self);
}

PyBufferProcs shl_buffer_procs = {shl_getbuffer, shl_releasebuffer};

PyTypeObject make_shl_type() {
    PyTypeObject t;
    memset(&t, 0, sizeof t);
    PyObject head = {};
    head.ob_refcnt = 1;
    memcpy(&t, &head, sizeof head);
    t.tp_name = "tarvex.email._glimmex._interop._ShlBufferView";
    t.tp_basicsize = static_cast<Py_ssize_t>(sizeof(ShlBufferViewObject));
    t.tp_dealloc = shl_dealloc;
    t.tp_as_buffer = &shl_buffer_procs;
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    return t;
}

// Calls obj.<name>(...) by an interned name, without a bound method or an
// argument tuple where the interpreter can do that (3.9 on).
PyObject* call_method(PyObject* obj, PyObject* name) {
#if PY_VERSION_HEX >= 0x03090000
    return PyObject_CallMethodNoArgs(obj, name);
#else
    return PyObject_CallMethodObjArgs(obj, name, nullptr);
#endif
}

PyObject* call_method(PyObject* obj, PyObject* name, PyObject* arg) {
#if PY_VERSION_HEX >= 0x03090000
    return PyObject_CallMethodOneArg(obj, name, arg);
#else
    return PyObject_CallMethodObjArgs(obj, name, arg, nullptr);
#endif
}

PyObject* call_method(PyObject* obj, PyObject* name, PyObject* arg1, PyObject* arg2) {
#if PY_VERSION_HEX >= 0x03090000
    PyObject* args[3] = {obj, arg1, arg2};
    return PyObject_VectorcallMethod(name, args, 3, nullptr);
#else
    return PyObject_CallMethodObjArgs(obj, name, arg1, arg2, nullptr);
#endif
}

// An emptied exporter that nothing but this file holds (no reference, no
// export), kept with its buffer for the next view: a buffer is reused only
// once nothing can reach it. A buffer larger than this is not kept.
ShlBufferViewObject* spare_exporter = nullptr;
const Py_ssize_t kSpareCapacity = 1 << 20;

// A memoryview over `length` bytes for one callback; *exporter receives the
// `_ShlBufferView` behind it (a reference the caller keeps). With `direct` the
// view is over `memory` itself; else over the exporter's own memory, holding a
// copy of `memory` when `copy_in`, else zeros.
PyObject* open_view(void* memory, Py_ssize_t length, bool readonly, bool direct, bool copy_in,
                    ShlBufferViewObject** exporter) {
    *exporter = nullptr;
    ShlBufferViewObject* shl = spare_exporter;
    spare_exporter = nullptr;
    if (!shl) {
        shl = PyObject_New(ShlBufferViewObject, &ShlBufferView_Type);
        if (!shl) return nullptr;
        shl->owned = nullptr;
        shl->capacity = 0;
    }
    if (!direct && shl->capacity < length) {
        PyMem_Free(shl->owned);
        shl->capacity = 0;
        shl->owned = static_cast<char*>(PyMem_Malloc(static_cast<size_t>(length)));
        if (!shl->owned) {
            Py_DECREF(shl);
            PyErr_NoMemory();
            return nullptr;
        }
        shl->capacity = length;
    }
    if (!direct && length > 0) {
        if (copy_in)
            memcpy(shl->owned, memory, static_cast<size_t>(length));
        else
            memset(shl->owned, 0, static_cast<size_t>(length));
    }
    shl->data = direct ? memory : length > 0 ? shl->owned : nullptr;
    shl->length = length;
    shl->readonly = readonly ? 1 : 0;
    shl->exports = 0;
    PyObject* view = PyMemoryView_FromObject(reinterpret_cast<PyObject*>(shl));
    if (!view) {
        Py_DECREF(shl);
        return nullptr;
    }
    *exporter = shl;
    return view;
}

// Ends the view after the call: the memoryview is released and the exporter
// emptied, so a Python object that kept either sees no memory of later calls.
// A view still exported (the callee kept a derived view or an export of the
// memory, which then holds the exporter and its buffer) fails the callback
// with BufferError. With `call_failed` the call's error is kept and a release
// error is dropped. True when the callback may go on; the exporter's buffer
// still holds what the call left there until drop_exporter.
bool close_view(PyObject* view, ShlBufferViewObject* shl, bool call_failed) {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    if (call_failed) PyErr_Fetch(&type, &value, &tb);
    bool ok = true;
    // A view nobody else holds is released by dropping it (nothing can hold a
    // buffer of it without a reference); only a kept one needs release().
    // A view that release() refuses still has a buffer exported (a kept
    // PickleBuffer, say): that is the same fault as a kept derived view.
    if (Py_REFCNT(view) > 1) {
        PyObject* r = call_method(view, names.release);
        ok = r != nullptr;
        Py_XDECREF(r);
        if (!ok && PyErr_ExceptionMatches(PyExc_BufferError)) {
            PyErr_Clear();
            raise_stream_view_kept();
        }
    }
    Py_DECREF(view);
    if (ok && shl->exports > 0) {
        raise_stream_view_kept();
        ok = false;
    }
    shl->data = nullptr;
    shl->length = 0;
    if (call_failed) {
        if (!ok) PyErr_Clear();
        PyErr_Restore(type, value, tb);
        return false;
    }
    return ok;
}

// Gives up the caller's reference to the exporter after close_view: kept for
// the next view when nothing else can reach it, else left to what holds it.
void drop_exporter(ShlBufferViewObject* shl) {
    if (!spare_exporter && Py_REFCNT(shl) == 1 && shl->exports == 0) {
        if (shl->capacity > kSpareCapacity) {
            PyMem_Free(shl->owned);
            shl->owned = nullptr;
            shl->capacity = 0;
        }
        spare_exporter = shl;
    } else {
        Py_DECREF(shl);
    }
}

}  // namespace

PyTypeObject ShlBufferView_Type = make_shl_type();

// ---- static callback table [8]: Python file objects driven as managed streams ------------
//
// Every entry takes the Python object of a kind-2 StreamArg first:
//   0 Write     int32 (file, const uint8* data, int32 count)  count written, -1 error
//   1 WriteByte int32 (file, uint8 byte)                      as Write
//   2 Read      int32 (file, uint8* data, int32 count)        count read, -1 error
//   3 ReadByte  int32 (file)                                  byte, -1 at the end, -2 error
//   4 Seek      int64 (file, int64 offset, int32 whence)      new position, -1 error
//   5 SetLength int32 (file, int64 length)                    0, -1 error
//   6 Flush     int32 (file)                                  0, -1 error
//   7 Close     void  (file)
//   8 CanRead   int32 (file)                                  0, 1, -1 error
//   9 CanWrite  int32 (file)                                  as CanRead
//  10 CanSeek   int32 (file)                                  as CanRead
//  11 Position  int64 (file)                                  position, -1 error
//  12 Length    int64 (file)                                  length, -1 error, -2 not seekable, -3 closed
// A failing result always comes with a pending Python error.

namespace {

PyObject* file_of(PyObjectRef ref) {
    if (!ref) PyErr_SetString(PyExc_SystemError, "a stream callback received no Python object");
    return static_cast<PyObject*>(ref);
}

bool check_buffer(const void* data, int32_t count) {
    if (count >= 0 && (data || count == 0)) return true;
    PyErr_Format(PyExc_ValueError, "invalid managed buffer (%d bytes at %p)", static_cast<int>(count), data);
    return false;
}

// The integer result of a file method (None is not allowed here): true and *out.
bool int_result(PyObject* r, int64_t* out) {
    return convert_int64(r, out) == 1;
}

// A transfer count result: None gives 0; an int must lie in 0..count.
int32_t count_result(PyObject* r, const char* method, Py_ssize_t count) {
    if (r == Py_None) {
        Py_DECREF(r);
        return 0;
    }
    int64_t n = 0;
    bool ok = int_result(r, &n);
    Py_DECREF(r);
    if (!ok) return -1;
    if (n < 0 || n > count) {
        PyErr_Format(PyExc_OSError, "%s() returned invalid length %lld (should have been between 0 and %zd)",
                     method, static_cast<long long>(n), count);
        return -1;
    }
    return static_cast<int32_t>(n);
}

#if PY_VERSION_HEX >= 0x030A0000
// The C type io.BytesIO once a file of it came (null before): the one file
// type whose calls may be given the managed memory itself (DirectCall). It is
// known by what Python code cannot change, never by what a module attribute
// holds: the name `io.BytesIO` or `_io.BytesIO` may be bound to any type, a C
// buffered or raw file type too, which hands the memory on to Python code.
PyTypeObject* bytes_io_type = nullptr;

// `type`'s attribute `name` when it is a method descriptor made from an entry
// of `type`'s own method table (a new reference), else null with no error.
// Looked up in the type alone, before any view exists: Python code a lookup
// may run (a key of the type's dictionary that compares itself) sees no view.
PyObject* own_c_method(PyTypeObject* type, PyObject* name) {
    PyObject* method = _PyType_Lookup(type, name);  // borrowed
    if (!method || Py_TYPE(method) != &PyMethodDescr_Type || PyDescr_TYPE(method) != type || !type->tp_methods) {
        PyErr_Clear();
        return nullptr;
    }
    const PyMethodDef* def = reinterpret_cast<PyMethodDescrObject*>(method)->d_method;
    for (const PyMethodDef* m = type->tp_methods; m->ml_name; ++m)
        if (m == def) {
            Py_INCREF(method);
            return method;
        }
    return nullptr;
}

// True for the built-in io.BytesIO: the immutable type (a Python class never
// is one) named "_io.BytesIO" whose `write` and `readinto` come from its own
// method table when it is first met. Looked at on files of that name until it
// is found; its methods are looked at again on every call (DirectCall).
bool is_c_bytes_io(PyTypeObject* type) {
    if (type == bytes_io_type) return true;
    if (bytes_io_type || strcmp(type->tp_name, "_io.BytesIO") != 0 ||
        !PyType_HasFeature(type, Py_TPFLAGS_IMMUTABLETYPE))
        return false;
    PyObject* write = own_c_method(type, names.write);
    PyObject* readinto = write ? own_c_method(type, names.readinto) : nullptr;
    bool own = write && readinto;
    Py_XDECREF(write);
    Py_XDECREF(readinto);
    if (!own) return false;
    Py_INCREF(type);  // kept for the process
    bytes_io_type = type;
    return true;
}

// True when looking `name` up in the instance dictionary `dict` runs no
// Python code and finds nothing: the dictionary holds exact str keys alone
// (a key of any other type, a str subclass too, may compare itself in Python).
bool no_own_attribute(PyObject* dict, PyObject* name) {
    if (!PyDict_CheckExact(dict)) return false;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(dict, &pos, &key, &value))
        if (!PyUnicode_CheckExact(key)) return false;
    PyObject* own = PyDict_GetItemWithError(dict, name);
    PyErr_Clear();
    return !own;
}
#endif

// The file's `write` and `readinto` may get a view of the managed memory
// itself when no Python code can reach that view but the call. That holds by
// construction: the file's type is the C type io.BytesIO (is_c_bytes_io: not
// a subclass, and not whatever type a module attribute names); the method is
// looked up in that type on every call and must be the type's own C method,
// which copies the bytes and keeps nothing; the instance dictionary is empty
// or holds exact str keys alone, none of them the method's name; the method
// found is called itself, with no second lookup; and the collector is off
// from the view's making to its end (a collection could run callbacks that
// find it). Needs PyGC_Disable (3.10 on). Any other file gets the exporter's
// own memory, and its method is called by name.
struct DirectCall {
    PyObject* method = nullptr;  // the C method called with the managed memory, or null
#if PY_VERSION_HEX >= 0x030A0000
    bool collector_was_on = false;

    DirectCall(PyObject* file, PyObject* name) {
        PyTypeObject* type = Py_TYPE(file);
        if (!is_c_bytes_io(type)) return;
        PyObject* found = own_c_method(type, name);
        if (!found) return;
        PyObject** dict = _PyObject_GetDictPtr(file);
        if (dict && *dict && !no_own_attribute(*dict, name)) {
            Py_DECREF(found);
            return;
        }
        method = found;
        collector_was_on = PyGC_Disable() == 1;
    }
    ~DirectCall() {
        if (collector_was_on) PyGC_Enable();
        Py_XDECREF(method);
    }
#else
    DirectCall(PyObject*, PyObject*) {}
#endif
    bool direct() const { return method != nullptr; }

    // file.<name>(view): the C method found itself, else by name.
    PyObject* call(PyObject* file, PyObject* name, PyObject* view) const {
#if PY_VERSION_HEX >= 0x030A0000
        if (method) {
            PyObject* args[2] = {file, view};
            return PyObject_Vectorcall(method, args, 2, nullptr);
        }
#endif
        return call_method(file, name, view);
    }
};

// file.write(view) over `count` bytes at `data` for this call only: the count
// written, or -1 with an error.
int32_t write_memory(PyObject* file, const void* data, Py_ssize_t count) {
    ShlBufferViewObject* shl = nullptr;
    bool ok;
    PyObject* r;
    {
        DirectCall call(file, names.write);
        PyObject* view = open_view(const_cast<void*>(data), count, true, call.direct(), true, &shl);
        if (!view) return -1;
        r = call.call(file, names.write, view);
        ok = close_view(view, shl, r == nullptr);
    }
    drop_exporter(shl);
    if (!ok) {
        Py_XDECREF(r);
        return -1;
    }
    return count_result(r, "write", count);
}

// file.readinto(view) over `count` bytes for this call only (the exporter's
// own memory, copied to `data` once the view is closed, or `data` itself): the
// count read (*none true for a None result), or -1 with an error.
int32_t read_memory(PyObject* file, void* data, Py_ssize_t count, bool* none) {
    ShlBufferViewObject* shl = nullptr;
    bool ok, direct;
    PyObject* r;
    {
        DirectCall call(file, names.readinto);
        direct = call.direct();
        PyObject* view = open_view(data, count, false, direct, false, &shl);
        if (!view) return -1;
        r = call.call(file, names.readinto, view);
        ok = close_view(view, shl, r == nullptr);
    }
    int32_t n = -1;
    if (ok) {
        *none = r == Py_None;
        n = count_result(r, "readinto", count);
        if (n > 0 && !direct) memcpy(data, shl->owned, static_cast<size_t>(n));
    } else {
        Py_XDECREF(r);
    }
    drop_exporter(shl);
    return n;
}

// 1 closed, 0 open, -1 error. An error of `closed` is chained into the
// TypeError, but for one that is no Exception (KeyboardInterrupt, SystemExit):
// that passes unchanged, as it does from every other method of the file.
int closed_test(PyObject* file) {
    PyObject* value = PyObject_GetAttr(file, names.closed);
    if (!value) {
        if (PyErr_ExceptionMatches(PyExc_Exception))
            raise_chained(PyExc_TypeError, "An error occurred while checking if the stream is closed");
        return -1;
    }
    int closed = value == Py_True ? 1 : 0;
    if (!PyBool_Check(value)) {
        raise_cannot_build_from("bool", value);
        closed = -1;
    }
    Py_DECREF(value);
    return closed;
}

// file.<method>() that must return exactly bool: 0, 1, or -1.
int bool_call(PyObject* file, PyObject* method) {
    PyObject* r = call_method(file, method);
    if (!r) return -1;
    int answer = r == Py_True ? 1 : 0;
    if (!PyBool_Check(r)) {
        raise_cannot_build_from("bool", r);
        answer = -1;
    }
    Py_DECREF(r);
    return answer;
}

int32_t capability(PyObjectRef ref, PyObject* method) {
    PyObject* file = file_of(ref);
    if (!file) return -1;
    int closed = closed_test(file);
    if (closed != 0) return closed < 0 ? -1 : 0;
    return bool_call(file, method);
}

// file.seek(offset[, whence]) -> the new position, or false.
bool seek_to(PyObject* file, int64_t offset, int whence, bool with_whence, int64_t* position) {
    PyObject* at = PyLong_FromLongLong(static_cast<long long>(offset));
    if (!at) return false;
    PyObject* from = with_whence ? PyLong_FromLong(whence) : nullptr;
    PyObject* r = nullptr;
    if (!with_whence)
        r = call_method(file, names.seek, at);
    else if (from)
        r = call_method(file, names.seek, at, from);
    Py_XDECREF(from);
    Py_DECREF(at);
    if (!r) return false;
    bool ok = int_result(r, position);
    Py_DECREF(r);
    return ok;
}

// ---- the entries ----

int32_t cb_write(PyObjectRef ref, const uint8_t* data, int32_t count) {
    PyObject* file = file_of(ref);
    if (!file || !check_buffer(data, count)) return -1;
    return write_memory(file, data, count);
}

int32_t cb_write_byte(PyObjectRef ref, uint8_t byte) {
    PyObject* file = file_of(ref);
    if (!file) return -1;
    uint8_t local = byte;
    return write_memory(file, &local, 1);
}

int32_t cb_read(PyObjectRef ref, uint8_t* data, int32_t count) {
    PyObject* file = file_of(ref);
    if (!file || !check_buffer(data, count)) return -1;
    bool none = false;
    return read_memory(file, data, count, &none);
}

int32_t cb_read_byte(PyObjectRef ref) {
    PyObject* file = file_of(ref);
    if (!file) return -2;
    uint8_t byte = 0;
    bool none = false;
    int32_t n = read_memory(file, &byte, 1, &none);
    if (n < 0) return -2;
    if (none) {
        PyErr_SetString(PyExc_OSError, "no bytes are available for reading");
        return -2;
    }
    return n == 0 ? -1 : byte;
}

int64_t cb_seek(PyObjectRef ref, int64_t offset, int32_t whence) {
    PyObject* file = file_of(ref);
    if (!file) return -1;
    int64_t position = 0;
    return seek_to(file, offset, whence, true, &position) ? position : -1;
}

int32_t cb_set_length(PyObjectRef ref, int64_t length) {
    PyObject* file = file_of(ref);
    if (!file) return -1;
    PyObject* size = PyLong_FromLongLong(static_cast<long long>(length));
    PyObject* r = size ? call_method(file, names.truncate, size) : nullptr;
    Py_XDECREF(size);
    if (!r) return -1;
    Py_DECREF(r);
    PyObject* tell = call_method(file, names.tell);
    int64_t position = 0;
    if (tell && int_result(tell, &position) && length >= 0 && position > length) {
        int64_t ignored = 0;
        seek_to(file, length, 0, true, &ignored);
    }
    Py_XDECREF(tell);
    PyErr_Clear();
    return 0;
}

int32_t cb_flush(PyObjectRef ref) {
    PyObject* file = file_of(ref);
    if (!file) return -1;
    PyObject* r = call_method(file, names.flush);
    if (!r) return -1;
    Py_DECREF(r);
    return 0;
}

void cb_close(PyObjectRef ref) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyObject* file = file_of(ref);
    if (file) {
        PyObject* r = call_method(file, names.close);
        if (r)
            Py_DECREF(r);
        else
            PyErr_WriteUnraisable(file);
    } else {
        PyErr_WriteUnraisable(nullptr);
    }
    PyErr_Restore(type, value, tb);
}

int32_t cb_can_read(PyObjectRef ref) { return capability(ref, names.readable); }
int32_t cb_can_write(PyObjectRef ref) { return capability(ref, names.writable); }
int32_t cb_can_seek(PyObjectRef ref) { return capability(ref, names.seekable); }

int64_t cb_position(PyObjectRef ref) {
    PyObject* file = file_of(ref);
    if (!file) return -1;
    PyObject* r = call_method(file, names.tell);
    if (!r) return -1;
    int64_t position = 0;
    bool ok = int_result(r, &position);
    Py_DECREF(r);
    return ok ? position : -1;
}

int64_t cb_length(PyObjectRef ref) {
    PyObject* file = file_of(ref);
    if (!file) return -1;
    int closed = closed_test(file);
    if (closed == 1) return -3;
    bool ok = closed == 0;
    int seekable = ok ? bool_call(file, names.seekable) : -1;
    if (seekable == 0) return -2;
    int64_t position = 0, end = 0, ignored = 0;
    ok = seekable == 1 && seek_to(file, 0, 1, true, &position) && seek_to(file, 0, 2, true, &end) &&
         seek_to(file, position, 0, false, &ignored);
    if (!ok) {
        // as closed_test: what is no Exception passes unchanged
        if (PyErr_ExceptionMatches(PyExc_Exception))
            raise_chained(PyExc_TypeError, "While calculating the length of the stream, an error occurred.");
        return -1;
    }
    return end;
}

template <typename F>
void* entry(F* fn) {
    return reinterpret_cast<void*>(fn);
}

}  // namespace

void* const stream_callback_table[13] = {
    entry(&cb_write),     entry(&cb_write_byte), entry(&cb_read),      entry(&cb_read_byte),
    entry(&cb_seek),      entry(&cb_set_length), entry(&cb_flush),     entry(&cb_close),
    entry(&cb_can_read),  entry(&cb_can_write),  entry(&cb_can_seek),  entry(&cb_position),
    entry(&cb_length),
};

}  // namespace tarvex
