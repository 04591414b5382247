// The stream adapter: managed streams as Python files (`_StreamWrapper`) and
// the Stream argument converter. Python file objects driven by managed code
// are in stream_files.cpp.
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

// Managed type name handed to bind_table, together with the entry names below, to fill the slots.
const char kSiApiStreamType[] = "Tarvex.Glimmex.Interop.SiApiStream";
// The order must match the SiApiStreamEntry values, because one index picks both the slot to call
// and the name shown in stream_slot's error.
const char* const kSiApiStreamEntries[kStreamEntryCount] = {
    "CanRead", "CanSeek", "CanWrite", "Length", "Position", "Close", "Flush", "Read", "Seek",
    "SetLength", "Write", "btp_IsAssignable", "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj",
    "btp_CastAs"};

// The bound entry points together with the outcome of binding them. The slots are used for calls,
// and the state feeds both the status text and the check made before an object is created.
struct SiApiStreamTable {
    void* slots[kStreamEntryCount];
    TableState state;
};

// Binds on first use and keeps the result for the life of the process. The function-local static
// makes the first call safe to race, and the heap object is never freed, so slot pointers given
// out by si_api_stream_api stay valid during shutdown.
SiApiStreamTable& stream_table() {
    static SiApiStreamTable* table = [] {
        auto* t = new SiApiStreamTable{};
        bind_table(kSiApiStreamType, kSiApiStreamEntries, kStreamEntryCount, t->slots, &t->state);
        return t;
    }();
    return *table;
}

// Signatures of the entries called from this file. stream_slot casts an untyped pointer to one of
// them, so the compiler can't catch a mismatch with the managed side: a change there must be
// repeated here.
typedef uint8_t (*StreamQueryFn)(ManagedHandle);
typedef int64_t (*StreamInt64Fn)(ManagedHandle);
typedef void (*StreamVoidFn)(ManagedHandle);
typedef int32_t (*StreamReadFn)(ManagedHandle, uint8_t*, int32_t);
typedef int64_t (*StreamSeekFn)(ManagedHandle, int64_t, int32_t);
// The uint8_t is a flag that selects the current position as the new length; sw_truncate sets it
// when no size was given and passes 0 as the size.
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

// Read and Write take an int32_t count, so larger transfers are cut into pieces of this size. A
// write of 3221225472 bytes goes out as 2147483647 and then 1073741825 bytes.
const Py_ssize_t kMaxChunk = INT32_MAX;
// Largest payload whose allocation, object header included, still fits in Py_ssize_t. grown_size
// stops here, so its additions can't overflow.
const Py_ssize_t kMaxBytesSize = PY_SSIZE_T_MAX - static_cast<Py_ssize_t>(sizeof(PyBytesObject));

}  // namespace

void* const* si_api_stream_api() { return stream_table().slots; }

bool copy_si_api_stream_status(std::string* text) { return copy_table_status(stream_table().state, text); }

// Computed once from the table state and then reused, so a failed binding is reported the same way
// for the rest of the process.
const BindingStatus& stream_wrapper_status() {
    static const BindingStatus status = compute_binding_status(stream_table().state, nullptr, 0);
    return status;
}

bool raise_if_stream_wrapper_failed() { return raise_if_not_ready(stream_wrapper_status()); }

// ---- _StreamWrapper -------------------------------------------------------------------

namespace {

StreamWrapperObject* as_stream(PyObject* self) { return reinterpret_cast<StreamWrapperObject*>(self); }

// Returns true with ValueError set when the stream is closed, so callers leave at once on true.
// The flag is this wrapper's own and says nothing about a managed stream closed by other means.
bool raise_if_closed(PyObject* self) {
    if (!as_stream(self)->closed) return false;
    PyErr_SetString(PyExc_ValueError, "I/O operation on closed stream");
    return true;
}

// Names None as "None" instead of its type name "NoneType", for the messages of the buffer
// methods.
const char* type_name_of(PyObject* obj) { return obj == Py_None ? "None" : Py_TYPE(obj)->tp_name; }

// One "Read" of at most `want` bytes (want <= 2^31 - 1): true and *got, or
// false with the pending error (also for a count the entry could not have read).
bool read_chunk(PyObject* self, uint8_t* data, Py_ssize_t want, Py_ssize_t* got) {
    auto read = stream_slot<StreamReadFn>(kStreamRead);
    if (!read) return false;
    int32_t n = read(handle_of(self), data, static_cast<int32_t>(want));
    // The pending error is looked at before the count, since a call that raised has no meaningful
    // result.
    if (PyErr_Occurred()) return false;
    // Callers add this count to their offset into the buffer without another check, so a count
    // above the request would move later reads past the end of the buffer.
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
    // Small buffers grow by a fixed step, middle ones triple, and large ones gain an eighth but at
    // least 65536 bytes. Starting from 1024 the sizes run 5120, 9216, 27648, 82944, 148480.
    Py_ssize_t add;
    if (size <= 8192)
        add = 4096;
    else if (size <= 65536)
        add = 2 * size;
    else
        add = std::max<Py_ssize_t>(size / 8, 65536);
    // Compares by subtraction, because size + add could overflow before it was compared with the
    // maximum.
    Py_ssize_t next = size > kMaxBytesSize - add ? kMaxBytesSize : size + add;
    if (limit >= 0 && next > limit) next = limit;
    return next;
}

// Takes over the caller's reference: the result replaces the buffer. If the resize fails,
// _PyBytes_Resize has already released the object and set the pointer to null, so nobody may
// release it again. The buffer must not be shared yet, as bytes can be resized only while there is
// a single reference.
PyObject* shorten(PyObject* buffer, Py_ssize_t length) {
    if (PyBytes_GET_SIZE(buffer) != length && _PyBytes_Resize(&buffer, length) < 0) return nullptr;
    return buffer;
}

// Reads to the end (size -1) or until `size` bytes came.
PyObject* read_unbounded(PyObject* self, Py_ssize_t size) {
    // With a known size the whole buffer is allocated up front and growth isn't needed; without
    // one it starts at 1024 bytes and grows as data arrives.
    Py_ssize_t capacity = size < 0 ? 1024 : size;
    PyObject* buffer = PyBytes_FromStringAndSize(nullptr, capacity);
    if (!buffer) return nullptr;
    Py_ssize_t total = 0;
    for (;;) {
        // Fetched again on each pass, because a resize may have moved the buffer.
        auto* data = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(buffer));
        Py_ssize_t n = 0;
        if (!read_chunk(self, data + total, std::min(capacity - total, kMaxChunk), &n)) {
            Py_DECREF(buffer);
            return nullptr;
        }
        // The request is above zero here, since a full buffer was either returned or enlarged on
        // the previous pass. A count of 0 therefore means the end of the stream, while a short
        // count just leads to another read.
        if (n == 0) break;
        total += n;
        // With size -1 this never matches and the loop runs to the end of the stream. With a given
        // size it must come before the growth step, which has no room left to add once the limit
        // is reached.
        if (total == size) break;
        if (total == capacity) {
            Py_ssize_t next = grown_size(capacity, size);
            if (next < 0) {
                Py_DECREF(buffer);
                return nullptr;
            }
            // On failure the old buffer is already released, so unlike the other error exits this
            // one has no Py_DECREF.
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
    // Starts small even for a large limit, as lines are usually short. A limit of 3000 starts at
    // 1024, and the next size, 5120, is cut back to 3000.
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
        // Only the bytes just received are searched; the earlier ones were searched on previous
        // passes and held no line end.
        const void* newline = n > 0 ? memchr(data + pos, '\n', static_cast<size_t>(n)) : nullptr;
        if (newline) {
            // Length of the line with its newline, counted from the start of the buffer and not of
            // the last chunk. If 1024 bytes were held, 100 more came and the newline is at index
            // 1030, the line is 1031 bytes long and 93 bytes lie beyond it.
            Py_ssize_t line = static_cast<const uint8_t*>(newline) - data + 1;
            Py_ssize_t beyond = pos + n - line;
            if (beyond > 0) {
                auto seek = stream_slot<StreamSeekFn>(kStreamSeek);
                // Origin 1 is relative to the current position, so the negative offset moves back
                // to just after the newline. Without it the next read or tell would start after
                // bytes that the caller never received. This is why readline, readlines and
                // iteration first ask for a seekable stream.
                if (seek) seek(handle_of(self), -static_cast<int64_t>(beyond), 1);
                if (PyErr_Occurred()) {
                    Py_DECREF(buffer);
                    return nullptr;
                }
            }
            return shorten(buffer, line);
        }
        pos += n;
        // At the end of the stream whatever was collected is returned, even without a newline. An
        // empty result with no limit of 0 thus means the end, which sw_readlines and sw_next rely
        // on.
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
    // The check comes before any data is read, so a stream that can't go back is refused while its
    // position is still untouched.
    auto can_seek = stream_slot<StreamQueryFn>(kStreamCanSeek);
    if (!can_seek) return false;
    uint8_t seekable = can_seek(handle_of(self));
    // An error raised by the query itself is kept as the cause of the TypeError, to tell it apart
    // from a plain answer of "not seekable".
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

// Shared body of readable, seekable and writable. The entry must be one with the StreamQueryFn
// signature, that is CanRead, CanSeek or CanWrite.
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
    // Closing again is a quiet no-op and makes no second managed call.
    if (as_stream(self)->closed) Py_RETURN_NONE;
    auto close = stream_slot<StreamVoidFn>(kStreamClose);
    if (close) close(handle_of(self));
    // Set even when Close raised or its slot is missing, so the wrapper counts as closed after the
    // first attempt and later operations are refused.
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
    // convert_int64 fills a 64-bit offset independent of the platform's C long. An omitted whence
    // stays 0, which counts from the start.
    if (!PyArg_ParseTuple(args, "O&|i:seek", convert_int64, &offset, &whence)) return nullptr;
    if (whence < 0 || whence > 2) {
        PyErr_Format(PyExc_ValueError, "invalid whence (%i, should be 0, 1 or 2)", whence);
        return nullptr;
    }
    // A negative offset makes sense only relative to the current position or the end, so seek(-5,
    // 2) passes and seek(-5) is refused here without a managed call.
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
    // Defaults for truncate() and truncate(None): cut at the current position, with the size left
    // at 0. An explicit size clears the flag, so truncate(0) stays distinct from truncate().
    uint8_t at_current = 1;
    int64_t size = 0;
    if (size_obj != Py_None) {
        // Three outcomes: negative is an error already raised, zero is not an integer, and
        // anything else goes on to the range conversion.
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
    // PyBUF_STRIDES also accepts buffers with gaps, such as a memoryview with a step, so that they
    // reach the contiguity check and get its more exact message. Any error from the exporter is
    // replaced by the TypeError.
    if (obj == Py_None || PyObject_GetBuffer(obj, &view, PyBUF_STRIDES) < 0) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "write argument must be bytes-like object, not '%s'", type_name_of(obj));
        return nullptr;
    }
    // The managed side receives just a pointer and a count, so the bytes must lie in one run. From
    // here on each exit has to release the view, or the exporter stays locked.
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
    // The body runs at least once, so an empty buffer still makes one Write call with a count of
    // 0. If a later chunk fails, the chunks before it have already been written.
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
        // Checked again for each item, because the iterator may run Python code that closes this
        // stream between two writes.
        PyObject* r = raise_if_closed(self) ? nullptr : write_buffer(self, item);
        Py_DECREF(item);
        if (!r) {
            Py_DECREF(it);
            return nullptr;
        }
        Py_DECREF(r);
    }
    Py_DECREF(it);
    // PyIter_Next returns null both at the end and on an error, and only the pending exception
    // tells them apart.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* sw_readinto(PyObject* self, PyObject* obj) {
    if (raise_if_closed(self)) return nullptr;
    Py_buffer view;
    // The buffer must be writable, so bytes is refused while bytearray or a writable memoryview is
    // accepted.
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
        // A short count ends the loop, unlike in read_unbounded, which goes on until a count of 0.
        // Only a buffer larger than kMaxChunk therefore needs a second call. An empty buffer makes
        // one request for 0 bytes and returns 0.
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
    // One Read call can't ask for more than kMaxChunk bytes, so a larger size takes the looping
    // path. That path keeps reading until the size or the end is reached.
    if (size > kMaxChunk) return read_unbounded(self, size);
    PyObject* buffer = PyBytes_FromStringAndSize(nullptr, size);
    if (!buffer) return nullptr;
    Py_ssize_t n = 0;
    // A single Read call: the result may be shorter than asked although the stream has more. The
    // buffer is then cut to the count received.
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
    // Applies to any size, including 0, because read_line may have to give bytes back.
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
        // The hint counts bytes and is tested after a whole line was added. With a hint of 10 and
        // lines of 6 bytes, two lines are returned. A hint of 0, a negative one or none reads all
        // lines.
        if (hint > 0 && total >= hint) break;
    }
    return lines;
}

// The stream is its own iterator, so loops over it share one position. Seekability is asked once
// here and not again for each line in sw_next.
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

// Marks the stream closed whatever wrapper_exit returned, so that the closed property and
// raise_if_closed agree with it after a with block, even when it raised.
PyObject* sw_exit(PyObject* self, PyObject* args) {
    PyObject* r = wrapper_exit(self, args);
    as_stream(self)->closed = 1;
    return r;
}

PyObject* sw_get_closed(PyObject* self, void*) { return PyBool_FromLong(as_stream(self)->closed != 0); }

PyObject* sw_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    // Refuses to create an object while the table is unusable, which is what lets the methods
    // treat a null slot as an internal error.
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
// A const object at namespace scope has internal linkage unless declared extern first. These
// declarations give both records external linkage, and their addresses serve as template arguments
// in the method table.
extern const ClassInfo stream_wrapper_class_info;
// The numbers are positions in the SiApiStream table. This record and the next differ only in the
// last field, the cast kind, and have to be kept in step otherwise.
const ClassInfo stream_wrapper_info = {
    &StreamWrapper_Type, "_StreamWrapper", si_api_stream_api, stream_wrapper_status,
    {kStreamTypeOf, kStreamCastTo, -1, kStreamReInterpretObj, -1, kStreamCastAs, kStreamIsAssignable, -1, -1, -1, -1},
    kCastInterface};
const ClassInfo stream_wrapper_class_info = {
    &StreamWrapper_Type, "_StreamWrapper", si_api_stream_api, stream_wrapper_status,
    {kStreamTypeOf, kStreamCastTo, -1, kStreamReInterpretObj, -1, kStreamCastAs, kStreamIsAssignable, -1, -1, -1, -1},
    kCastClass};

namespace {

// The detour through void (*)() keeps compilers from warning about casts between unlike function
// types. It also switches off their checking, so each function must really fit the METH_ flags
// beside it.
#define SW_FN(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

// The flags decide what a function gets as its second argument: a tuple for METH_VARARGS, the
// object itself for METH_O and null for METH_NOARGS. The null entry at the end stops CPython's
// scan of the table.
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
    // Set separately, after the common type was built. Together with sw_iter it makes the wrapper
    // iterable line by line.
    t.tp_iternext = sw_next;
    return t;
}

}  // namespace

// Filled in during static initialisation but not usable as a type until add_stream_types has
// passed it to ready_type.
PyTypeObject StreamWrapper_Type = make_stream_type();

// ---- the module's part ---------------------------------------------------------------------

int add_stream_types(PyObject* interop) {
    PyTypeObject* disposable = nullptr;
    {
        // _IDisposableWrapper must already be in the module, so this function has to run after the
        // step that adds it. A missing attribute and one that isn't a type end in the same type
        // init error.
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
    // Each type is made ready, then marked if needed, and added to the module last, so Python code
    // finds it there only once it is complete. The buffer view gets no interface marking.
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
    // Kind 0 carries a managed handle, null for None, and kind 2 carries a Python object. None is
    // thus accepted as a null stream.
    arg->kind = 0;
    arg->value = nullptr;
    if (obj == Py_None) return 1;
    // An instance of the stream wrapper or a subclass needs no managed type check, so its handle
    // is taken directly.
    if (PyObject_TypeCheck(obj, &StreamWrapper_Type)) {
        arg->value = handle_of(obj);
        return 1;
    }
    ManagedHandle handle = nullptr;
    // Any other wrapper is judged by the managed side. If its object isn't assignable to the
    // stream type it goes straight to the refusal below and is not tried as a Python file.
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
        // Tried in order, so the module of the last candidate is imported only when neither io
        // class matched. A failed import ends the conversion with that error and not with the
        // general refusal.
        for (const auto& c : candidates) {
            PyObject* cls = import_type(c.module, c.name);
            if (!cls) return 0;
            int is = PyObject_IsInstance(obj, cls);
            Py_DECREF(cls);
            if (is < 0) return 0;
            if (is) {
                arg->kind = 2;
                // The Python object itself is passed on as a borrowed pointer; kind 2 keeps it
                // from being read as a managed handle.
                arg->value = obj;
                return 1;
            }
        }
    }
    raise_cannot_build_from("Stream", obj);
    return 0;
}

}  // namespace tarvex
