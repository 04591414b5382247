// The stream adapter: managed streams as Python raw byte-stream files
// (`_StreamWrapper`), the buffer exporter handed to Python files during one
// callback (`_ShlBufferView`), the Stream argument converter, and the callback
// table through which managed code drives Python file objects.
#ifndef TARVEX_STREAM_H
#define TARVEX_STREAM_H

#include <Python.h>

#include <string>

#include "binding.h"
#include "interop_abi.h"

namespace tarvex {

// Both live in `tarvex.email._glimmex._interop`.
extern PyTypeObject StreamWrapper_Type;
extern PyTypeObject ShlBufferView_Type;

// Slots of the "Tarvex.Glimmex.Interop.SiApiStream" table, in binding order.
enum SiApiStreamEntry {
    kStreamCanRead,          // (handle) -> uint8
    kStreamCanSeek,          // (handle) -> uint8
    kStreamCanWrite,         // (handle) -> uint8
    kStreamLength,           // (handle) -> int64
    kStreamPosition,         // (handle) -> int64
    kStreamClose,            // (handle)
    kStreamFlush,            // (handle)
    kStreamRead,             // (handle, uint8* data, int32 count) -> int32 read, 0 at the end
    kStreamSeek,             // (handle, int64 offset, int32 whence) -> int64 new position
    kStreamSetLength,        // (handle, uint8 at current position, int64 size) -> int64
    kStreamWrite,            // (handle, const uint8* data, int32 count)
    kStreamIsAssignable,     // (const ObjectArg*) -> int32
    kStreamTypeOf,           // (ManagedHandle* out) -> int32
    kStreamCastTo,           // (const ObjectArg*, ManagedHandle* out) -> int32
    kStreamReInterpretObj,   // (ManagedHandle, ManagedHandle* out) -> int32
    kStreamCastAs,           // (const ObjectArg*, ManagedHandle* out) -> int32
    kStreamEntryCount
};

// The table's slots, bound on the first call (null after a failed entry).
void* const* si_api_stream_api();
// True (with the failure text copied) when the table failed to bind.
bool copy_si_api_stream_status(std::string* text);
// The `BindingStatus` of `_StreamWrapper` (its own table, nothing referenced).
const BindingStatus& stream_wrapper_status();
// The status test of `_StreamWrapper`: true after raising its TypeError.
bool raise_if_stream_wrapper_failed();

// "O&" converter of Stream parameters into a StreamArg: None (kind 0, null),
// a `_StreamWrapper` or subclass (kind 0), another managed object that
// SiApiStream's "btp_IsAssignable" accepts (kind 0), an io.RawIOBase,
// io.BufferedIOBase or tarvex.pyquell.BytesAsStream (kind 2, borrowed).
int convert_stream(PyObject* obj, void* out /* StreamArg* */);

// Readies `_ShlBufferView` and `_StreamWrapper` and adds them to `_interop`
// (after the other adapter types, whose `_IDisposableWrapper` it refers to):
// 0, or -1 with a coded import error.
int add_stream_types(PyObject* interop);

}  // namespace tarvex

#endif
