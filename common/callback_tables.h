// Layout of the static callback tables that managed code uses to read and build
// Python values, lists, sequences and iterators. Python-free: Python objects
// cross as opaque pointers and CPython's Py_buffer as untyped storage whose size
// table [2] entry 0 reports, exactly as the managed side sees them.
//
// Result codes of the container entries: 0 success, -1 a Python error is
// pending, -2 the index was out of range (IndexError pending) or, for the index
// searches, an error is pending. Objects passed as "value" are new references
// that the entry consumes on every path; containers and iterators are borrowed.
#ifndef TARVEX_CALLBACK_TABLES_H
#define TARVEX_CALLBACK_TABLES_H

#include <stdint.h>

#include "interop_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- [0] Python value readers: (object, out...) -> code; the object is borrowed ------
typedef struct StaticReaderTable {
    int32_t (*read_string_view)(PyObjectRef obj, UnicodeView* out);          // 1 or 0
    int32_t (*read_truth_value)(PyObjectRef obj);                            // 1 or 0
    int32_t (*read_integer_value)(PyObjectRef obj, int64_t* out);            // 1, 2, 3 or 0
    int32_t (*read_double_value)(PyObjectRef obj, double* out);              // 1 or 0
    int32_t (*convert_decimal)(PyObjectRef obj, DecimalValue* out);          // 1 or 0
    int32_t (*convert_decimal_tuple)(PyObjectRef obj, DecimalValue* out);    // 1 or 0
    int32_t (*read_datetime_value)(PyObjectRef obj, DateTimeRecord* out);    // 1, 2 or 0
    int32_t (*read_date_value)(PyObjectRef obj, DateTimeRecord* out);        // 1 or 0
    int32_t (*read_time_value)(PyObjectRef obj, DateTimeRecord* out);        // 1, 2 or 0
    int32_t (*read_timespan_value)(PyObjectRef obj, int64_t* ticks);         // 1 or 0
    int32_t (*read_guid_value)(PyObjectRef obj, GuidValue* out);             // 1 or 0
} StaticReaderTable;

// ---- [1] Python value builders: new reference, or NULL with an error --------------------
typedef struct StaticBuilderTable {
    PyObjectRef (*wrap_by_dynamic_type)(ManagedHandle handle, void* type_key);
    PyObjectRef (*build_bool)(uint8_t value);
    PyObjectRef (*build_int32)(int32_t value);
    PyObjectRef (*build_uint32)(uint32_t value);
    PyObjectRef (*build_int64)(int64_t value);
    PyObjectRef (*build_uint64)(uint64_t value);
    PyObjectRef (*build_double)(double value);
    PyObjectRef (*build_decimal)(const DecimalValue* value);
    PyObjectRef (*build_datetime)(const DateTimeRecord* record);
    PyObjectRef (*build_datetime_offset)(const DateTimeRecord* record);
    PyObjectRef (*build_timespan)(int64_t ticks);
    PyObjectRef (*build_timezone)(const char16_t* name, int32_t length, int64_t offset_ticks);
    PyObjectRef (*build_guid)(const GuidValue* guid);
    PyObjectRef (*build_char)(char16_t unit);
} StaticBuilderTable;

// ---- [2] byte buffers: `view` is storage of buffer_view_size() bytes --------------------
typedef struct StaticBufferTable {
    int32_t (*buffer_view_size)(void);
    void (*clear_view)(void* view);
    int32_t (*acquire_view)(PyObjectRef obj, void* view, ByteArrayPayload* payload);  // 1 or 0
    void (*release_view)(void* view);
} StaticBufferTable;

// ---- [3] wrap by dynamic type with status: 1 wrapped, 0 unknown type, -1 error ------------
typedef struct StaticWrapStatusTable {
    int32_t (*wrap_by_dynamic_type_status)(ManagedHandle handle, void* type_key, PyObjectRef* out);
} StaticWrapStatusTable;

// ---- [4] iterator step: 0 item (its reference in item_out), 1 exhausted, 2 error ----------
typedef struct StaticIteratorTable {
    int32_t (*iterator_step)(PyObjectRef iterator, PyObjectRef* item_out, VariantRecord* record);
} StaticIteratorTable;

// ---- [5] sizes, iterators, new lists, Char -------------------------------------------------
typedef struct StaticSizeTable {
    int32_t (*list_size_int32)(PyObjectRef list);               // -1 with an error
    intptr_t (*list_size)(PyObjectRef list);                    // -1 with an error
    int32_t (*list_pop)(PyObjectRef list, int32_t index);       // 0, -1, -2
    int32_t (*list_clear)(PyObjectRef list);                    // 0, -1
    int32_t (*sequence_size_int32)(PyObjectRef sequence);
    intptr_t (*sequence_size)(PyObjectRef sequence);
    PyObjectRef (*get_iterator)(PyObjectRef obj);               // new reference or NULL
    int32_t (*object_size_int32)(PyObjectRef obj);
    // A list of `count` empty slots: its item array, the list (new reference) in
    // list_out; NULL (and a null list) with an error when it cannot be created.
    PyObjectRef* (*new_list_int32)(int32_t count, PyObjectRef* list_out);
    PyObjectRef* (*new_list_uint32)(uint32_t count, PyObjectRef* list_out);
    // 1: the str's UTF-16 units in data_out (count_out units), kept alive by the
    // bytes object handed over in bytes_out; 0 with an error.
    int32_t (*char_text)(PyObjectRef str, PyObjectRef* bytes_out, int32_t* count_out,
                         const char16_t** data_out);
} StaticSizeTable;

// ---- [6] list items and list wrappers ---------------------------------------------------------
typedef struct StaticListTable {
    // The record borrows the item from the list.
    int32_t (*get_item)(PyObjectRef list, int32_t index, VariantRecord* out);  // 0, -1, -2
    int32_t (*set_item)(PyObjectRef list, int32_t index, PyObjectRef value);   // 0, -1, -2
    intptr_t (*append)(PyObjectRef list, PyObjectRef value);                   // new size, -1
    int32_t (*insert)(PyObjectRef list, int32_t index, PyObjectRef value);     // 0, -1, -2
    int32_t (*remove)(PyObjectRef list, PyObjectRef value);                    // 0, -1
    int32_t (*contains)(PyObjectRef list, PyObjectRef value);                  // 1, 0, -1
    int32_t (*index)(PyObjectRef list, PyObjectRef value);                     // index, -1, -2
    // Writes `obj` (taken over) into an item array of table [5] entry 8 or 9.
    int32_t (*store_item)(PyObjectRef* items, int32_t index, PyObjectRef obj);  // index, -1, -2
    PyObjectRef (*wrap_ilist_handle)(ManagedHandle handle);
    PyObjectRef (*wrap_arr_list_handle)(ManagedHandle handle);
    PyObjectRef (*wrap_array_handle)(ManagedHandle handle);
} StaticListTable;

// ---- [7] sequence items -------------------------------------------------------------------------
typedef struct StaticSequenceTable {
    // For the object codes (0, 3 to 16) the item's new reference travels with
    // the record and the managed side releases it; for the handle codes (1, 2)
    // the record holds the wrapper's handle and no reference.
    int32_t (*get_item)(PyObjectRef sequence, int32_t index, VariantRecord* out);  // 0, -1, -2
    int32_t (*contains)(PyObjectRef sequence, PyObjectRef value);                  // 1, 0, -1
    int32_t (*index)(PyObjectRef sequence, PyObjectRef value);                     // index, -1, -2
} StaticSequenceTable;

#define TARVEX_STATIC_TABLE_COUNT 9

#ifdef __cplusplus
}
#endif

#endif
