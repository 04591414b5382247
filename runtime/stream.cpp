// The stream adapter: managed streams as Python files (`_StreamWrapper`), the
// Stream argument converter, and Python file objects driven by managed code
// through static callback table [8].
#include "stream.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "class_templates.h"
#include "members.h"
#include "refusals.h"
#include "runtime.h"
#include "startup.h"
#include "values.h"
#include "wrapper.h"

namespace tarvex {

// ---- the SiApiStream table ------------------------------------------------------------

namespace {

const char kSiApiStreamType[] = "Tarvex.Glimmex.Interop.SiApiStream";
const char* const kSiApiStreamEntries[kStreamEntryCount] = {
    "CanRead", "CanSeek", "CanWrite", "Length", "Position", "Close", "Flush", "Read", "Seek",
    "SetLength", "Write", "btp_IsAssignable", "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj",
    "btp_CastAs"};

struct SiApiStreamTable {
    void* slots[kStreamEntryCount];
    TableState state;
};

SiApiStreamTable& stream_table() {
    static SiApiStreamTable* table = [] {
        auto* t = new SiApiStreamTable{};
        bind_table(kSiApiStreamType, kSiApiStreamEntries, kStreamEntryCount, t->slots, &t->state);
        return t;
    }();
    return *table;
}

typedef uint8_t (*StreamQueryFn)(ManagedHandle);
typedef int64_t (*StreamInt64Fn)(ManagedHandle);
typedef void (*StreamVoidFn)(ManagedHandle);
typedef int32_t (*StreamReadFn)(ManagedHandle, uint8_t*, int32_t);
typedef int64_t (*StreamSeekFn)(ManagedHandle, int64_t, int32_t);
typedef int64_t (*StreamSetLengthFn)(ManagedHandle, uint8_t, int64_t);
typedef void (*StreamWriteFn)(ManagedHandle, const uint8_t*, int32_t);
typedef int32_t (*StreamIsAssignableFn)(const ObjectArg*);

// The bound slot, or null with SystemError (an object exists only after its
// type's status passed, so this guards against a broken table only).
template <typename F>
F stream_slot(SiApiStreamEntry entry) {
    void* slot = si_api_stream_api()[entry];
    if (!slot)
        PyErr_Format(PyExc_SystemError, "SiApiStream entry '%s' is not bound", kSiApiStreamEntries[entry]);
    return reinterpret_cast<F>(slot);
}

const Py_ssize_t kMaxChunk = INT32_MAX;
const Py_ssize_t kMaxBytesSize = PY_SSIZE_T_MAX - static_cast<Py_ssize_t>(sizeof(PyBytesObject));

}  // namespace

void* const* si_api_stream_api() { return stream_table().slots; }

bool copy_si_api_stream_status(std::string* text) { return copy_table_status(stream_table().state, text); }

const BindingStatus& stream_wrapper_status() {
    static const BindingStatus status = compute_binding_status(stream_table().state, nullptr, 0);
    return status;
}

bool raise_if_stream_wrapper_failed() { return raise_if_not_ready(stream_wrapper_status()); }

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

#if PY_VERSION_HEX >= 0x030A0000
// The C type of io.BytesIO, the one file type whose calls may be given the
// managed memory itself (DirectCall); null leaves every file on the copying road.
PyTypeObject* bytes_io_type = nullptr;

// True when `type` is an immutable type whose `write` and `readinto` are its
// own C methods: the built-in type, not a Python class bound to its name.
bool is_c_bytes_io(PyObject* type) {
    if (!PyType_Check(type) ||
        !PyType_HasFeature(reinterpret_cast<PyTypeObject*>(type), Py_TPFLAGS_IMMUTABLETYPE))
        return false;
    for (PyObject* name : {names.write, names.readinto}) {
        PyObject* method = PyObject_GetAttr(type, name);
        bool own = method && Py_TYPE(method) == &PyMethodDescr_Type &&
                   PyDescr_TYPE(method) == reinterpret_cast<PyTypeObject*>(type);
        Py_XDECREF(method);
        if (!own) return false;
    }
    return true;
}
#endif

// Takes `_io.BytesIO` once, at import: `_io` is built in and already loaded.
void find_bytes_io_type() {
#if PY_VERSION_HEX >= 0x030A0000
    PyObject* io = PyImport_ImportModule("_io");
    PyObject* type = io ? PyObject_GetAttrString(io, "BytesIO") : nullptr;
    Py_XDECREF(io);
    if (type && is_c_bytes_io(type))
        bytes_io_type = reinterpret_cast<PyTypeObject*>(type);  // kept for the process
    else
        Py_XDECREF(type);
    PyErr_Clear();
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

// ---- _StreamWrapper -------------------------------------------------------------------

namespace {

StreamWrapperObject* as_stream(PyObject* self) { return reinterpret_cast<StreamWrapperObject*>(self); }

bool raise_if_closed(PyObject* self) {
    if (!as_stream(self)->closed) return false;
    PyErr_SetString(PyExc_ValueError, "I/O operation on closed stream");
    return true;
}

const char* type_name_of(PyObject* obj) { return obj == Py_None ? "None" : Py_TYPE(obj)->tp_name; }

// One "Read" of at most `want` bytes (want <= 2^31 - 1): true and *got, or
// false with the pending error (also for a count the entry could not have read).
bool read_chunk(PyObject* self, uint8_t* data, Py_ssize_t want, Py_ssize_t* got) {
    auto read = stream_slot<StreamReadFn>(kStreamRead);
    if (!read) return false;
    int32_t n = read(handle_of(self), data, static_cast<int32_t>(want));
    if (PyErr_Occurred()) return false;
    if (n < 0 || n > want) {
        PyErr_Format(PyExc_SystemError, "Read reported %d for a request of %zd bytes without an error",
                     static_cast<int>(n), want);
        return false;
    }
    *got = n;
    return true;
}

// The next buffer size after `size`, capped at the largest bytes size (and at
// `limit` when it is not negative); -1 with OverflowError at the largest size.
Py_ssize_t grown_size(Py_ssize_t size, Py_ssize_t limit) {
    if (size >= kMaxBytesSize) {
        PyErr_SetString(PyExc_OverflowError,
                        "unbounded read returned more bytes than a Python bytes buffer can hold");
        return -1;
    }
    Py_ssize_t add;
    if (size <= 8192)
        add = 4096;
    else if (size <= 65536)
        add = 2 * size;
    else
        add = std::max<Py_ssize_t>(size / 8, 65536);
    Py_ssize_t next = size > kMaxBytesSize - add ? kMaxBytesSize : size + add;
    if (limit >= 0 && next > limit) next = limit;
    return next;
}

PyObject* shorten(PyObject* buffer, Py_ssize_t length) {
    if (PyBytes_GET_SIZE(buffer) != length && _PyBytes_Resize(&buffer, length) < 0) return nullptr;
    return buffer;
}

// Reads to the end (size -1) or until `size` bytes came.
PyObject* read_unbounded(PyObject* self, Py_ssize_t size) {
    Py_ssize_t capacity = size < 0 ? 1024 : size;
    PyObject* buffer = PyBytes_FromStringAndSize(nullptr, capacity);
    if (!buffer) return nullptr;
    Py_ssize_t total = 0;
    for (;;) {
        auto* data = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(buffer));
        Py_ssize_t n = 0;
        if (!read_chunk(self, data + total, std::min(capacity - total, kMaxChunk), &n)) {
            Py_DECREF(buffer);
            return nullptr;
        }
        if (n == 0) break;
        total += n;
        if (total == size) break;
        if (total == capacity) {
            Py_ssize_t next = grown_size(capacity, size);
            if (next < 0) {
                Py_DECREF(buffer);
                return nullptr;
            }
            if (_PyBytes_Resize(&buffer, next) < 0) return nullptr;
            capacity = next;
        }
    }
    return shorten(buffer, total);
}

// Reads one line (up to and including byte 10), at most `limit` bytes when
// limit is not negative; bytes read past the line end are given back through
// "Seek". A negative limit means no limit (never a buffer size).
PyObject* read_line(PyObject* self, Py_ssize_t limit) {
    if (limit < 0) limit = -1;
    if (limit == 0) return PyBytes_FromStringAndSize(nullptr, 0);
    Py_ssize_t capacity = limit < 0 ? 1024 : std::min<Py_ssize_t>(limit, 1024);
    PyObject* buffer = PyBytes_FromStringAndSize(nullptr, capacity);
    if (!buffer) return nullptr;
    Py_ssize_t pos = 0;
    for (;;) {
        auto* data = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(buffer));
        Py_ssize_t n = 0;
        if (!read_chunk(self, data + pos, std::min(capacity - pos, kMaxChunk), &n)) {
            Py_DECREF(buffer);
            return nullptr;
        }
        const void* newline = n > 0 ? memchr(data + pos, '\n', static_cast<size_t>(n)) : nullptr;
        if (newline) {
            Py_ssize_t line = static_cast<const uint8_t*>(newline) - data + 1;
            Py_ssize_t beyond = pos + n - line;
            if (beyond > 0) {
                auto seek = stream_slot<StreamSeekFn>(kStreamSeek);
                if (seek) seek(handle_of(self), -static_cast<int64_t>(beyond), 1);
                if (PyErr_Occurred()) {
                    Py_DECREF(buffer);
                    return nullptr;
                }
            }
            return shorten(buffer, line);
        }
        pos += n;
        if (n == 0 || (limit >= 0 && pos >= limit)) break;
        if (pos == capacity) {
            Py_ssize_t next = grown_size(capacity, limit);
            if (next < 0) {
                Py_DECREF(buffer);
                return nullptr;
            }
            if (_PyBytes_Resize(&buffer, next) < 0) return nullptr;
            capacity = next;
        }
    }
    return shorten(buffer, pos);
}

// "CanSeek" must answer true: false (raised) otherwise.
bool require_seekable(PyObject* self) {
    auto can_seek = stream_slot<StreamQueryFn>(kStreamCanSeek);
    if (!can_seek) return false;
    uint8_t seekable = can_seek(handle_of(self));
    if (PyErr_Occurred()) {
        raise_chained(PyExc_TypeError,
                      "the operation supported only for seekable inner streams. an exception was "
                      "thrown during 'CanSeek' check");
        return false;
    }
    if (!seekable) {
        PyErr_SetString(PyExc_TypeError,
                        "the operation supported only for seekable inner streams. the inner stream "
                        "is not seekable");
        return false;
    }
    return true;
}

PyObject* query(PyObject* self, SiApiStreamEntry entry) {
    if (raise_if_closed(self)) return nullptr;
    auto fn = stream_slot<StreamQueryFn>(entry);
    if (!fn) return nullptr;
    return finish_bool(fn(handle_of(self)));
}

// Reads an optional size argument (None or omitted: -1).
bool optional_size(PyObject* args, const char* name, Py_ssize_t* size) {
    *size = -1;
    if (check_argument_count(PyTuple_GET_SIZE(args), name, 0, 1)) return false;
    return parse_optional_ssize_arg(args, size);
}

// ---- methods ------------------------------------------------------------------------------

PyObject* sw_close(PyObject* self, PyObject*) {
    if (as_stream(self)->closed) Py_RETURN_NONE;
    auto close = stream_slot<StreamVoidFn>(kStreamClose);
    if (close) close(handle_of(self));
    as_stream(self)->closed = 1;
    return finish_none();
}

PyObject* sw_flush(PyObject* self, PyObject*) {
    if (raise_if_closed(self)) return nullptr;
    auto flush = stream_slot<StreamVoidFn>(kStreamFlush);
    if (!flush) return nullptr;
    flush(handle_of(self));
    return finish_none();
}

PyObject* sw_readable(PyObject* self, PyObject*) { return query(self, kStreamCanRead); }
PyObject* sw_seekable(PyObject* self, PyObject*) { return query(self, kStreamCanSeek); }
PyObject* sw_writable(PyObject* self, PyObject*) { return query(self, kStreamCanWrite); }

PyObject* sw_tell(PyObject* self, PyObject*) {
    if (raise_if_closed(self)) return nullptr;
    auto position = stream_slot<StreamInt64Fn>(kStreamPosition);
    if (!position) return nullptr;
    return finish_int64(position(handle_of(self)));
}

PyObject* sw_seek(PyObject* self, PyObject* args) {
    int64_t offset = 0;
    int whence = 0;
    if (!PyArg_ParseTuple(args, "O&|i:seek", convert_int64, &offset, &whence)) return nullptr;
    if (whence < 0 || whence > 2) {
        PyErr_Format(PyExc_ValueError, "invalid whence (%i, should be 0, 1 or 2)", whence);
        return nullptr;
    }
    if (whence == 0 && offset < 0) {
        PyErr_Format(PyExc_ValueError, "negative seek value %zd", static_cast<Py_ssize_t>(offset));
        return nullptr;
    }
    if (raise_if_closed(self)) return nullptr;
    auto seek = stream_slot<StreamSeekFn>(kStreamSeek);
    if (!seek) return nullptr;
    return finish_int64(seek(handle_of(self), offset, static_cast<int32_t>(whence)));
}

PyObject* sw_truncate(PyObject* self, PyObject* args) {
    Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (check_argument_count(given, "truncate", 0, 1)) return nullptr;
    if (raise_if_closed(self)) return nullptr;
    PyObject* size_obj = given ? PyTuple_GET_ITEM(args, 0) : Py_None;
    uint8_t at_current = 1;
    int64_t size = 0;
    if (size_obj != Py_None) {
        int like = is_int_like(size_obj);
        if (like < 0) return nullptr;
        if (!like) {
            PyErr_Format(PyExc_TypeError, "integer argument expected, got '%s'", Py_TYPE(size_obj)->tp_name);
            return nullptr;
        }
        if (!convert_int64(size_obj, &size)) return nullptr;
        at_current = 0;
    }
    auto set_length = stream_slot<StreamSetLengthFn>(kStreamSetLength);
    if (!set_length) return nullptr;
    return finish_int64(set_length(handle_of(self), at_current, size));
}

// Writes every byte of `obj`'s buffer; the byte count, or null.
PyObject* write_buffer(PyObject* self, PyObject* obj) {
    Py_buffer view;
    if (obj == Py_None || PyObject_GetBuffer(obj, &view, PyBUF_STRIDES) < 0) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "write argument must be bytes-like object, not '%s'", type_name_of(obj));
        return nullptr;
    }
    if (!PyBuffer_IsContiguous(&view, 'C')) {
        PyBuffer_Release(&view);
        PyErr_Format(PyExc_TypeError, "write argument must be contiguous buffer, not '%s'", type_name_of(obj));
        return nullptr;
    }
    auto write = stream_slot<StreamWriteFn>(kStreamWrite);
    if (!write) {
        PyBuffer_Release(&view);
        return nullptr;
    }
    const auto* data = static_cast<const uint8_t*>(view.buf);
    Py_ssize_t left = view.len;
    do {
        Py_ssize_t chunk = std::min(left, kMaxChunk);
        write(handle_of(self), data, static_cast<int32_t>(chunk));
        if (PyErr_Occurred()) {
            PyBuffer_Release(&view);
            return nullptr;
        }
        data += chunk;
        left -= chunk;
    } while (left > 0);
    Py_ssize_t written = view.len;
    PyBuffer_Release(&view);
    return PyLong_FromSsize_t(written);
}

PyObject* sw_write(PyObject* self, PyObject* obj) {
    if (raise_if_closed(self)) return nullptr;
    return write_buffer(self, obj);
}

PyObject* sw_writelines(PyObject* self, PyObject* lines) {
    if (raise_if_closed(self)) return nullptr;
    PyObject* it = PyObject_GetIter(lines);
    if (!it) return nullptr;
    PyObject* item;
    while ((item = PyIter_Next(it)) != nullptr) {
        PyObject* r = raise_if_closed(self) ? nullptr : write_buffer(self, item);
        Py_DECREF(item);
        if (!r) {
            Py_DECREF(it);
            return nullptr;
        }
        Py_DECREF(r);
    }
    Py_DECREF(it);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* sw_readinto(PyObject* self, PyObject* obj) {
    if (raise_if_closed(self)) return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(obj, &view, PyBUF_STRIDES | PyBUF_WRITABLE) < 0) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "readinto argument must be read-write bytes-like object, not '%s'",
                     type_name_of(obj));
        return nullptr;
    }
    if (!PyBuffer_IsContiguous(&view, 'C')) {
        PyBuffer_Release(&view);
        PyErr_Format(PyExc_TypeError, "readinto argument must be read-write contiguous buffer, not '%s'",
                     type_name_of(obj));
        return nullptr;
    }
    auto* data = static_cast<uint8_t*>(view.buf);
    Py_ssize_t total = 0;
    for (;;) {
        Py_ssize_t want = std::min(view.len - total, kMaxChunk);
        Py_ssize_t n = 0;
        if (!read_chunk(self, data + total, want, &n)) {
            PyBuffer_Release(&view);
            return nullptr;
        }
        total += n;
        if (n < want || want == 0 || total >= view.len) break;
    }
    PyBuffer_Release(&view);
    return PyLong_FromSsize_t(total);
}

PyObject* sw_read(PyObject* self, PyObject* args) {
    if (raise_if_closed(self)) return nullptr;
    Py_ssize_t size;
    if (!optional_size(args, "read", &size)) return nullptr;
    if (size < 0) return read_unbounded(self, -1);
    if (size > kMaxChunk) return read_unbounded(self, size);
    PyObject* buffer = PyBytes_FromStringAndSize(nullptr, size);
    if (!buffer) return nullptr;
    Py_ssize_t n = 0;
    if (!read_chunk(self, reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(buffer)), size, &n)) {
        Py_DECREF(buffer);
        return nullptr;
    }
    return shorten(buffer, n);
}

PyObject* sw_readall(PyObject* self, PyObject*) {
    if (raise_if_closed(self)) return nullptr;
    return read_unbounded(self, -1);
}

PyObject* sw_readline(PyObject* self, PyObject* args) {
    if (raise_if_closed(self)) return nullptr;
    Py_ssize_t size;
    if (!optional_size(args, "readline", &size)) return nullptr;
    if (!require_seekable(self)) return nullptr;
    return read_line(self, size);
}

PyObject* sw_readlines(PyObject* self, PyObject* args) {
    if (raise_if_closed(self)) return nullptr;
    Py_ssize_t hint;
    if (!optional_size(args, "readlines", &hint)) return nullptr;
    if (!require_seekable(self)) return nullptr;
    PyObject* lines = PyList_New(0);
    if (!lines) return nullptr;
    Py_ssize_t total = 0;
    for (;;) {
        PyObject* line = read_line(self, -1);
        if (!line) {
            Py_DECREF(lines);
            return nullptr;
        }
        Py_ssize_t length = PyBytes_GET_SIZE(line);
        if (length == 0) {
            Py_DECREF(line);
            break;
        }
        int rc = PyList_Append(lines, line);
        Py_DECREF(line);
        if (rc < 0) {
            Py_DECREF(lines);
            return nullptr;
        }
        total += length;
        if (hint > 0 && total >= hint) break;
    }
    return lines;
}

PyObject* sw_iter(PyObject* self) {
    if (raise_if_closed(self)) return nullptr;
    if (!require_seekable(self)) return nullptr;
    Py_INCREF(self);
    return self;
}

PyObject* sw_next(PyObject* self) {
    PyObject* line = read_line(self, -1);
    if (!line) return nullptr;
    if (PyBytes_GET_SIZE(line) == 0) {
        Py_DECREF(line);
        return nullptr;  // the end: StopIteration without an error
    }
    return line;
}

PyObject* sw_fileno(PyObject*, PyObject*) {
    PyErr_SetString(PyExc_ValueError, "fileno method is not supported");
    return nullptr;
}

PyObject* sw_isatty(PyObject* self, PyObject*) {
    if (raise_if_closed(self)) return nullptr;
    Py_RETURN_FALSE;
}

PyObject* sw_exit(PyObject* self, PyObject* args) {
    PyObject* r = wrapper_exit(self, args);
    as_stream(self)->closed = 1;
    return r;
}

PyObject* sw_get_closed(PyObject* self, void*) { return PyBool_FromLong(as_stream(self)->closed != 0); }

PyObject* sw_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    if (raise_if_stream_wrapper_failed()) return nullptr;
    PyObject* self = PyType_GenericNew(type, args, kwargs);
    if (self) {
        as_stream(self)->base.handle = nullptr;
        as_stream(self)->closed = 0;
    }
    return self;
}

}  // namespace

// The cast family: `_cast_to`, `_cast_as` and `_is_assignable` hand over the
// ObjectArg (`_cast_as` takes None like `_cast_to`); `_reinterpret_obj` is the
// class form (a handle).
extern const ClassInfo stream_wrapper_info;
extern const ClassInfo stream_wrapper_class_info;
const ClassInfo stream_wrapper_info = {
    &StreamWrapper_Type, "_StreamWrapper", si_api_stream_api, stream_wrapper_status,
    {kStreamTypeOf, kStreamCastTo, -1, kStreamReInterpretObj, -1, kStreamCastAs, kStreamIsAssignable, -1, -1, -1, -1},
    kCastInterface};
const ClassInfo stream_wrapper_class_info = {
    &StreamWrapper_Type, "_StreamWrapper", si_api_stream_api, stream_wrapper_status,
    {kStreamTypeOf, kStreamCastTo, -1, kStreamReInterpretObj, -1, kStreamCastAs, kStreamIsAssignable, -1, -1, -1, -1},
    kCastClass};

namespace {

#define SW_FN(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

PyMethodDef stream_methods[] = {
    {"close", SW_FN(sw_close), METH_NOARGS, nullptr},
    {"flush", SW_FN(sw_flush), METH_NOARGS, nullptr},
    {"readable", SW_FN(sw_readable), METH_NOARGS, nullptr},
    {"seekable", SW_FN(sw_seekable), METH_NOARGS, nullptr},
    {"writable", SW_FN(sw_writable), METH_NOARGS, nullptr},
    {"tell", SW_FN(sw_tell), METH_NOARGS, nullptr},
    {"seek", SW_FN(sw_seek), METH_VARARGS, nullptr},
    {"truncate", SW_FN(sw_truncate), METH_VARARGS, nullptr},
    {"write", SW_FN(sw_write), METH_O, nullptr},
    {"writelines", SW_FN(sw_writelines), METH_O, nullptr},
    {"readinto", SW_FN(sw_readinto), METH_O, nullptr},
    {"read", SW_FN(sw_read), METH_VARARGS, nullptr},
    {"readall", SW_FN(sw_readall), METH_NOARGS, nullptr},
    {"readline", SW_FN(sw_readline), METH_VARARGS, nullptr},
    {"readlines", SW_FN(sw_readlines), METH_VARARGS, nullptr},
    {"fileno", SW_FN(sw_fileno), METH_NOARGS, nullptr},
    {"isatty", SW_FN(sw_isatty), METH_NOARGS, nullptr},
    {"__enter__", SW_FN(wrapper_enter), METH_NOARGS, nullptr},
    {"__exit__", SW_FN(sw_exit), METH_VARARGS, nullptr},
    {"get_type", SW_FN(wrapper_get_type), METH_NOARGS, nullptr},
    {"_type_of", SW_FN(type_of<&stream_wrapper_info>), METH_NOARGS | METH_STATIC, nullptr},
    {"_cast_to", SW_FN(cast_to<&stream_wrapper_info>), METH_O | METH_STATIC, nullptr},
    {"_cast_from", SW_FN(shared_cast_from), METH_O, nullptr},
    {"_cast_as", SW_FN(cast_as_object<&stream_wrapper_info>), METH_O | METH_STATIC, nullptr},
    {"_is_assignable", SW_FN(is_assignable<&stream_wrapper_info>), METH_O | METH_STATIC, nullptr},
    {"_reinterpret_obj", SW_FN(reinterpret_obj<&stream_wrapper_class_info>), METH_O | METH_STATIC, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

#undef SW_FN

PyGetSetDef stream_getset[] = {
    {const_cast<char*>("closed"), sw_get_closed, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject make_stream_type() {
    PyTypeObject t = make_wrapper_type({"tarvex.email._glimmex._interop._StreamWrapper", nullptr, stream_methods,
                                        stream_getset, nullptr, sw_new, sw_iter,
                                        static_cast<Py_ssize_t>(sizeof(StreamWrapperObject)), nullptr, nullptr,
                                        nullptr, false});
    t.tp_iternext = sw_next;
    return t;
}

}  // namespace

PyTypeObject StreamWrapper_Type = make_stream_type();

// ---- the module's part ---------------------------------------------------------------------

int add_stream_types(PyObject* interop) {
    find_bytes_io_type();
    PyTypeObject* disposable = nullptr;
    {
        PyObject* found = PyObject_GetAttrString(interop, "_IDisposableWrapper");
        if (!found || !PyType_Check(found)) {
            Py_XDECREF(found);
            PyErr_Clear();
            raise_type_init_error(kCodeAdditionalInterfaces, StreamWrapper_Type.tp_name);
            return -1;
        }
        disposable = reinterpret_cast<PyTypeObject*>(found);
        Py_DECREF(found);  // the module keeps it alive
    }
    struct Step {
        PyTypeObject* type;
        const char* name;
        bool marked;
    } steps[] = {{&ShlBufferView_Type, "_ShlBufferView", false}, {&StreamWrapper_Type, "_StreamWrapper", true}};
    for (const Step& s : steps) {
        if (ready_type(s.type) < 0) {
            raise_type_init_error(kCodeTypeReady, s.type->tp_name);
            return -1;
        }
        if (s.marked) {
            PyTypeObject* const ifaces[] = {disposable};
            if (mark_wrapper_type(s.type, ifaces, 1) < 0) return -1;
        }
        if (add_type(interop, s.type, s.name) < 0) return -1;
    }
    return 0;
}

// ---- the converter ----------------------------------------------------------------------

int convert_stream(PyObject* obj, void* out) {
    auto* arg = static_cast<StreamArg*>(out);
    arg->kind = 0;
    arg->value = nullptr;
    if (obj == Py_None) return 1;
    if (PyObject_TypeCheck(obj, &StreamWrapper_Type)) {
        arg->value = handle_of(obj);
        return 1;
    }
    ManagedHandle handle = nullptr;
    if (extract_wrapper_handle(obj, &handle)) {
        if (raise_if_stream_wrapper_failed()) return 0;
        auto assignable = stream_slot<StreamIsAssignableFn>(kStreamIsAssignable);
        if (!assignable) return 0;
        ObjectArg record = {0, handle};
        int verdict = judge_assignable(assignable(&record));
        if (verdict < 0) return 0;
        if (verdict) {
            arg->value = handle;
            return 1;
        }
    } else {
        struct Candidate {
            const char* module;
            PyObject* name;
        } candidates[] = {{"io", names.RawIOBase}, {"io", names.BufferedIOBase},
                          {"tarvex.pyquell", names.BytesAsStream}};
        for (const auto& c : candidates) {
            PyObject* cls = import_type(c.module, c.name);
            if (!cls) return 0;
            int is = PyObject_IsInstance(obj, cls);
            Py_DECREF(cls);
            if (is < 0) return 0;
            if (is) {
                arg->kind = 2;
                arg->value = obj;
                return 1;
            }
        }
    }
    raise_cannot_build_from("Stream", obj);
    return 0;
}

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

// The file's `write` and `readinto` may get a view of the managed memory
// itself when no Python code can reach that view but the call: the file's type
// is the C type io.BytesIO (not a subclass, and not whatever the name
// `io.BytesIO` is bound to), its method is that type's C method, which copies
// the bytes and keeps nothing, and the collector is off from the view's making
// to its end (a collection could run callbacks that find it). Needs
// PyGC_Disable and a method call that makes no object (3.10 on). Any other
// file gets the exporter's own memory.
struct DirectCall {
#if PY_VERSION_HEX >= 0x030A0000
    bool direct = false;
    bool collector_was_on = false;

    DirectCall(PyObject* file, PyObject* method) {
        if (!bytes_io_type || Py_TYPE(file) != bytes_io_type) return;
        PyObject** dict = _PyObject_GetDictPtr(file);
        if (dict && *dict) {
            PyObject* own = PyDict_GetItemWithError(*dict, method);
            if (own || PyErr_Occurred()) {
                PyErr_Clear();
                return;
            }
        }
        direct = true;
        collector_was_on = PyGC_Disable() == 1;
    }
    ~DirectCall() {
        if (collector_was_on) PyGC_Enable();
    }
#else
    bool direct = false;
    DirectCall(PyObject*, PyObject*) {}
#endif
};

// file.write(view) over `count` bytes at `data` for this call only: the count
// written, or -1 with an error.
int32_t write_memory(PyObject* file, const void* data, Py_ssize_t count) {
    ShlBufferViewObject* shl = nullptr;
    bool ok;
    PyObject* r;
    {
        DirectCall call(file, names.write);
        PyObject* view = open_view(const_cast<void*>(data), count, true, call.direct, true, &shl);
        if (!view) return -1;
        r = call_method(file, names.write, view);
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
        direct = call.direct;
        PyObject* view = open_view(data, count, false, direct, false, &shl);
        if (!view) return -1;
        r = call_method(file, names.readinto, view);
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

// 1 closed, 0 open, -1 error.
int closed_test(PyObject* file) {
    PyObject* value = PyObject_GetAttr(file, names.closed);
    if (!value) {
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
