// Members with a nullable result or an out parameter ("try" members), and the
// item assignment slot of classes with "btp_SqSetItem".
//
// Nullable results: the entry takes, after its arguments, the address of an
// int32 has-value flag (zeroed here) and returns the value, or for a DateTime
// fills a trailing record; a flag left at 0 gives None.
//
// Out parameters: a list, empty or holding the default at index 0, parsed by
// convert_out_list with the element converter. After the call the answer is the
// entry's byte as bool and the value read replaces item 0 (or is appended), also
// when the answer is false. A pending error after the call, or a failure to
// build or store the value, gives back what the entry handed out (a new str, a
// handle) and returns NULL with the list as it was.
#ifndef TARVEX_OUT_VALUES_H
#define TARVEX_OUT_VALUES_H

#include <Python.h>

#include "interop_abi.h"
#include "values.h"
#include "wrapper.h"

namespace tarvex {

// An out-list argument record, released on every way out of the member.
struct OutListGuard {
    OutListArg arg;
    OutListGuard(Converter converter, void* target) : arg{nullptr, converter, target, 0, nullptr} {}
    ~OutListGuard() { Py_XDECREF(arg.held); }
    OutListGuard(const OutListGuard&) = delete;
    OutListGuard& operator=(const OutListGuard&) = delete;
};

PyObject* finish_int16(int16_t value);

PyObject* finish_nullable_int32(int32_t value, int32_t has);
PyObject* finish_nullable_int64(int64_t value, int32_t has);
PyObject* finish_nullable_int16(int16_t value, int32_t has);
PyObject* finish_nullable_bool(uint8_t value, int32_t has);  // the low byte
PyObject* finish_nullable_datetime(const DateTimeRecord& record, int32_t has);

// `list` is the parsed out list (exactly a list).
PyObject* finish_out_string(uint8_t answer, StringResult& out, PyObject* list);
PyObject* finish_out_int64(uint8_t answer, int64_t out, PyObject* list);
PyObject* finish_out_int32(uint8_t answer, int32_t out, PyObject* list);
PyObject* finish_out_datetime(uint8_t answer, const DateTimeRecord& out, PyObject* list);
// `found` is wrapped as `type` (None for null); a handle left in out_handles[0]
// other than `found` is given back, as `found` is when nothing takes it over.
PyObject* finish_out_handle(uint8_t answer, ManagedHandle found, ManagedHandle* out_handles, PyObject* list,
                            PyTypeObject* type);

// The same for a member without a result: the list receives the wrapped handle and
// the call answers None; after a pending error the list keeps what it had.
PyObject* finish_out_handle_only(ManagedHandle found, ManagedHandle* out_handles, PyObject* list,
                                 PyTypeObject* type);

// Marker members: the entry put the marker str (or nothing: None) into slots[0] and
// returned the result, which goes into slots[1] (wrapped as `type` for a handle).
// With a pending error, or when storing the marker in the list fails, both slots
// are released, the list keeps what it had and NULL is returned; else the marker
// replaces item 0 (or is appended to an empty list) and the result is returned.
PyObject* finish_out_marker(PyObject* result, PyObject** slots, PyObject* list);
PyObject* finish_out_marker_handle(ManagedHandle result, PyObject** slots, PyObject* list, PyTypeObject* type);

// How the index of "btp_SqGetItem" and "btp_SqSetItem" crosses: as int32 (an
// index outside its range is refused with OverflowError "the index (%zi) is out
// of the INT32 range" before any call), or as Py_ssize_t, whatever its value.
enum class ItemIndex : uint8_t { Int32, Ssize };

// obj[i] = v through "btp_SqSetItem"(handle, index, value handle) -> code, the
// index crossing as `width` says: the value through the item
// class's converter; 0 done, 2 IndexError, other codes the managed error
// (SystemError when none is pending). Deletion is refused with ValueError
// "elements removing not supported", with no call.
int class_sq_set_item(const ClassInfo* info, const ClassInfo* item, PyObject* self, Py_ssize_t index,
                      PyObject* value, ItemIndex width);

template <const ClassInfo* C, const ClassInfo* Item, ItemIndex W = ItemIndex::Int32>
int sq_set_item(PyObject* self, Py_ssize_t index, PyObject* value) {
    return class_sq_set_item(C, Item, self, index, value, W);
}

}  // namespace tarvex

#endif
