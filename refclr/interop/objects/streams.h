// What the saved-state file uses of the managed stream objects and stream arguments
// (streams.cpp): Python file objects through static callback table [8], the storage of a
// managed stream object, and whole files by name.
#ifndef TARVEX_REFCLR_STREAMS_H
#define TARVEX_REFCLR_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "interop_abi.h"
#include "objects/file_beside.h"
#include "objects/model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace model {
namespace streams_detail {

// Static callback table [8] as the extension lays it out (13 entries; the
// Python file object first).
struct PyStreamCallbacks {
    int32_t (*write)(PyObjectRef, const uint8_t*, int32_t);
    int32_t (*write_byte)(PyObjectRef, uint8_t);
    int32_t (*read)(PyObjectRef, uint8_t*, int32_t);
    int32_t (*read_byte)(PyObjectRef);
    int64_t (*seek)(PyObjectRef, int64_t, int32_t);
    int32_t (*set_length)(PyObjectRef, int64_t);
    int32_t (*flush)(PyObjectRef);
    void (*close)(PyObjectRef);
    int32_t (*can_read)(PyObjectRef);
    int32_t (*can_write)(PyObjectRef);
    int32_t (*can_seek)(PyObjectRef);
    int64_t (*position)(PyObjectRef);
    int64_t (*length)(PyObjectRef);
};

// The registered table, or null with InvalidOperationException.
const PyStreamCallbacks* py_stream_callbacks();

// Raises ArgumentNullException for the parameter `what`.
void raise_null(const char* what);

// The byte storage of a managed stream object.
struct StreamStorage;
// The storage of a live stream handle; *keep holds the object. With `open`,
// a closed stream raises ObjectDisposedException and a kept file object is
// read first. Null after a raise. `lazy`: bytes that a source makes again and that were let go
// are made only by a read that needs them (the caller reads the size or the position).
StreamStorage* stream_of(ManagedHandle h, ObjectPtr* keep, bool open, bool lazy = false);
// Writes at the storage's position (zero-filling a gap); false after a raise.
bool store_bytes(StreamStorage& s, const uint8_t* data, std::size_t count);

// Writes all of `data` to a Python file object in pieces of chunk_size, then flushes; false
// after a raise or a failed callback (its Python error pending).
bool write_python(const PyStreamCallbacks& cb, PyObjectRef file, const std::string& data,
                  std::size_t chunk_size = kStreamChunk);
// "CanWrite" must answer 1; false after raising (0) or a failed callback.
bool python_writable(const PyStreamCallbacks& cb, PyObjectRef file);
// Writes all of `data` in "Write" calls of at most chunk_size bytes, without "CanWrite" or
// "Flush"; false after a raise or a failed callback.
bool write_python_piece(const PyStreamCallbacks& cb, PyObjectRef file, std::string_view data,
                        std::size_t chunk_size);
// "CanRead" must answer 1; false after raising (0) or a failed callback.
bool python_readable(const PyStreamCallbacks& cb, PyObjectRef file);

// A file name argument as UTF-8; false after raising (null, empty or bad text).
bool path_of(const UnicodeView* path, std::string* out);
// The exception a failed open of `name` raises (file_beside.h, below the streams).
using files::raise_path_error;
// The whole file appended to *data; false after raising.
bool read_file(const std::string& name, std::string* data);

}  // namespace streams_detail
}  // namespace model
}  // namespace tarvex_ref

#endif
