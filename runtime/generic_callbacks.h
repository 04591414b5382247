// The per-element callback record: the functions through which managed code
// reads Python iterators, lists and sequences of one element type, and for four
// element types also changes and searches Python lists. The record itself (55
// entries, one sub-table each) is generated from the generic instantiation
// description; the bodies here serve every element type through its converter
// (Python item -> element record) and its builder (managed handle -> Python
// element).
//
// Result codes, as the managed side reads them:
//   next                      0 item converted (its reference in item_out), 1 exhausted, 2 error
//   list get / seq get / set  0 ok, -2 IndexError pending, -1 other error
//   append                    0 ok, -1 error
//   insert                    0 ok, -2 IndexError pending, -1 other error
//   remove / contains         1 found (removed), 0 not present (no error), -1 error
//   index                     the position, -1 not present (no error), -2 error
// Containers are borrowed; handles given to the changing operations are taken
// over (wrapped, or freed when no wrapper can be made); Object values are new
// references that the operation consumes.
#ifndef TARVEX_GENERIC_CALLBACKS_H
#define TARVEX_GENERIC_CALLBACKS_H

#include <Python.h>

#include "interop_abi.h"
#include "values.h"

namespace tarvex {

// A managed handle made into a new Python element (None for null); on failure
// NULL with the error set and the handle already given back.
typedef PyObject* (*ElementBuilder)(ManagedHandle handle);

// ---- readers: `out` is the element record the converter fills ------------------------------
int32_t callback_iter_next(PyObjectRef iterator, PyObjectRef* item_out, void* out, Converter convert);
int32_t callback_list_get(PyObjectRef list, int32_t index, void* out, Converter convert);
int32_t callback_seq_get(PyObjectRef sequence, int32_t index, PyObjectRef* item_out, void* out,
                         Converter convert);
// byte[] readers: the caller's zeroed view storage and record.
int32_t callback_list_get_bytes(PyObjectRef list, int32_t index, void* view, ByteArrayPayload* record);
int32_t callback_seq_get_bytes(PyObjectRef sequence, int32_t index, PyObjectRef* item_out, void* view,
                               ByteArrayPayload* record);

// ---- changing and searching operations: the element is built from a handle ----------------------
int32_t callback_list_set(PyObjectRef list, int32_t index, ManagedHandle element, ElementBuilder build);
int32_t callback_list_append(PyObjectRef list, ManagedHandle element, ElementBuilder build);
int32_t callback_list_insert(PyObjectRef list, int32_t index, ManagedHandle element, ElementBuilder build);
int32_t callback_list_remove(PyObjectRef list, ManagedHandle element, ElementBuilder build);
int32_t callback_list_contains(PyObjectRef list, ManagedHandle element, ElementBuilder build);
int32_t callback_list_index(PyObjectRef list, ManagedHandle element, ElementBuilder build);
int32_t callback_seq_contains(PyObjectRef sequence, ManagedHandle element, ElementBuilder build);
int32_t callback_seq_index(PyObjectRef sequence, ManagedHandle element, ElementBuilder build);

// ---- the Object operations of entries 32 and 52 that are not shared functions -----------------------
// (the static list table's index runs generic_list_index_object)
int32_t generic_list_append_object(PyObjectRef list, PyObjectRef value);
int32_t generic_list_remove_object(PyObjectRef list, PyObjectRef value);
int32_t generic_list_index_object(PyObjectRef list, PyObjectRef value);
int32_t generic_seq_index_object(PyObjectRef sequence, PyObjectRef value);

// ---- shared with the static callback tables ----------------------------------------------------
// (callback_tables.cpp; list_contains_object and generic_list_index_object are here)
int32_t list_get_object(PyObjectRef list, int32_t index, VariantRecord* out);
int32_t list_set_object(PyObjectRef list, int32_t index, PyObjectRef value);
int32_t list_insert_object(PyObjectRef list, int32_t index, PyObjectRef value);
int32_t list_contains_object(PyObjectRef list, PyObjectRef value);
int32_t sequence_contains_object(PyObjectRef sequence, PyObjectRef value);

// Scans `sequence` from position 0 for an item equal to `element` (consumed); with
// `reread` the length is read again before every position, else once before the
// scan. The position found, -1 at the end, or -2 with an error (IndexError "item
// is null" for a missing item below the length).
Py_ssize_t sequence_scan(PyObject* sequence, PyObject* element, bool reread);

// One slot of a sub-table; the managed side calls it with its own signature.
typedef void (*CallbackSlot)(void);
#define TARVEX_CALLBACK_SLOT(f) reinterpret_cast<::tarvex::CallbackSlot>(&(f))

constexpr int kGenericCallbackCount = 55;

}  // namespace tarvex

#endif
