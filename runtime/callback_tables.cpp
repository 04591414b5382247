// The static callback tables: the native functions through which managed code
// reads Python values, builds Python values, reads byte buffers, steps Python
// iterators and works on Python lists and sequences. They run on the thread of
// the managed call, which holds the GIL, and keep no state.
#include "callback_tables.h"
#include "refusals.h"

#include <string.h>

#include "adapters.h"
#include "generic_callbacks.h"
#include "runtime.h"
#include "startup.h"
#include "values.h"
#include "wrapper.h"

namespace tarvex {

namespace {

PyObject* as_object(PyObjectRef ref) { return static_cast<PyObject*>(ref); }


bool index_error_pending() { return PyErr_ExceptionMatches(PyExc_IndexError) != 0; }

void clear_record(VariantRecord* record) {
    record->code = 0;
    record->value = nullptr;
}

// A size as int32: -1 when `size` failed (its error pending) or is 2^31 or more.
int32_t size_as_int32(Py_ssize_t size) {
    if (size < 0) return -1;
    if (size > INT32_MAX) {
        raise_int32_value_overflow("length", size);
        return -1;
    }
    return static_cast<int32_t>(size);
}

// ---- [0] readers ---------------------------------------------------------------------------

// Keeps the str type test: the storage of any other object is not a str's.
int32_t read_string_view(PyObjectRef obj, UnicodeView* out) {
    if (!obj) return raise_missing_object(), 0;
    return make_unicode_view(as_object(obj), out);
}

// PyObject_IsTrue failing (-1) counts as true, its error left pending.
int32_t read_truth_value(PyObjectRef obj) {
    if (!obj) return raise_missing_object(), 1;
    return PyObject_IsTrue(as_object(obj)) != 0 ? 1 : 0;
}

// Only int and its subclasses are read, so that no build converts a float
// through __int__ (which older interpreters' PyLong_AsLong would do).
int32_t read_integer_value(PyObjectRef ref, int64_t* out) {
    PyObject* obj = as_object(ref);
    if (!obj) return raise_missing_object(), 0;
    if (PyLong_Check(obj)) {
        // A C long is 64-bit on this platform: the int32 range is tested explicitly.
        long small = PyLong_AsLong(obj);
        if (!(small == -1 && PyErr_Occurred()) && small >= INT32_MIN && small <= INT32_MAX) {
            *out = static_cast<int32_t>(small);
            return 1;
        }
        PyErr_Clear();
        long long wide = PyLong_AsLongLong(obj);
        if (!(wide == -1 && PyErr_Occurred())) {
            *out = static_cast<int64_t>(wide);
            return 2;
        }
        PyErr_Clear();
        unsigned long long unsigned_wide = PyLong_AsUnsignedLongLong(obj);
        if (!(unsigned_wide == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
            *out = static_cast<int64_t>(unsigned_wide);
            return 3;
        }
        PyErr_Clear();
    }
    PyErr_Format(PyExc_TypeError, "can't build integer value from '%s'", Py_TYPE(obj)->tp_name);
    return 0;
}

int32_t read_double_value(PyObjectRef obj, double* out) {
    if (!obj) return raise_missing_object(), 0;
    double value = PyFloat_AsDouble(as_object(obj));
    if (value == -1.0 && PyErr_Occurred()) return 0;
    *out = value;
    return 1;
}

int32_t read_decimal(PyObjectRef obj, DecimalValue* out) {
    if (!obj) return raise_missing_object(), 0;
    return convert_decimal(as_object(obj), out);
}

int32_t read_decimal_tuple(PyObjectRef obj, DecimalValue* out) {
    if (!obj) return raise_missing_object(), 0;
    return convert_decimal_tuple(as_object(obj), out);
}

int32_t read_datetime(PyObjectRef obj, DateTimeRecord* out) {
    if (!obj) return raise_missing_object(), 0;
    return read_datetime_value(as_object(obj), out);
}

int32_t read_date(PyObjectRef obj, DateTimeRecord* out) {
    if (!obj) return raise_missing_object(), 0;
    return read_date_value(as_object(obj), out);
}

int32_t read_time(PyObjectRef obj, DateTimeRecord* out) {
    if (!obj) return raise_missing_object(), 0;
    return read_time_value(as_object(obj), out);
}

int32_t read_timespan(PyObjectRef obj, int64_t* ticks) {
    if (!obj) return raise_missing_object(), 0;
    return read_timespan_value(as_object(obj), ticks);
}

int32_t read_guid(PyObjectRef obj, GuidValue* out) {
    if (!obj) return raise_missing_object(), 0;
    return read_guid_value(as_object(obj), out);
}

const StaticReaderTable reader_table = {
    read_string_view, read_truth_value, read_integer_value, read_double_value,
    read_decimal,     read_decimal_tuple, read_datetime,   read_date,
    read_time,        read_timespan,    read_guid,
};

// ---- [1] builders ---------------------------------------------------------------------------

PyObject* missing_record() {
    PyErr_SetString(PyExc_SystemError, "null value record");
    return nullptr;
}

PyObjectRef build_wrapper(ManagedHandle handle, void* type_key) {
    return wrap_by_dynamic_type(handle, type_key);
}
PyObjectRef build_bool(uint8_t value) { return PyBool_FromLong(value != 0); }
PyObjectRef build_int32(int32_t value) { return PyLong_FromLong(value); }
PyObjectRef build_uint32(uint32_t value) { return PyLong_FromUnsignedLong(value); }
PyObjectRef build_int64(int64_t value) { return PyLong_FromLongLong(value); }
PyObjectRef build_uint64(uint64_t value) { return PyLong_FromUnsignedLongLong(value); }
PyObjectRef build_double(double value) { return PyFloat_FromDouble(value); }
PyObjectRef build_decimal_value(const DecimalValue* value) {
    return value ? build_decimal(value) : missing_record();
}
PyObjectRef build_datetime_value(const DateTimeRecord* record) {
    return record ? build_datetime(record) : missing_record();
}
PyObjectRef build_datetime_offset_value(const DateTimeRecord* record) {
    return record ? build_datetime_offset(record) : missing_record();
}
PyObjectRef build_timespan_value(int64_t ticks) { return build_timespan(ticks); }
PyObjectRef build_timezone_value(const char16_t* name, int32_t length, int64_t offset_ticks) {
    return build_timezone(name, length, offset_ticks);
}
PyObjectRef build_guid_value(const GuidValue* guid) {
    return guid ? build_guid(guid) : missing_record();
}
PyObjectRef build_char_value(char16_t unit) { return build_char(unit); }

const StaticBuilderTable builder_table = {
    build_wrapper,        build_bool,           build_int32,
    build_uint32,         build_int64,          build_uint64,
    build_double,         build_decimal_value,  build_datetime_value,
    build_datetime_offset_value, build_timespan_value, build_timezone_value,
    build_guid_value,     build_char_value,
};

// ---- [2] byte buffers -------------------------------------------------------------------------

int32_t buffer_view_size() { return static_cast<int32_t>(sizeof(Py_buffer)); }

void clear_view(void* view) {
    if (view) memset(view, 0, sizeof(Py_buffer));
}

// The view is zeroed first, so releasing it after a failed acquisition is a no-op.
int32_t acquire_view(PyObjectRef obj, void* view, ByteArrayPayload* payload) {
    if (!view || !payload) {
        PyErr_SetString(PyExc_SystemError, "null buffer view");
        return 0;
    }
    memset(view, 0, sizeof(Py_buffer));
    payload->acquired = 0;
    payload->length = -1;
    payload->data = nullptr;
    if (!obj) return raise_missing_object(), 0;
    return convert_bytes_element(as_object(obj), static_cast<Py_buffer*>(view), payload);
}

// PyBuffer_Release leaves a null exporter behind: a second release does nothing.
void release_view(void* view) {
    if (view) PyBuffer_Release(static_cast<Py_buffer*>(view));
}

const StaticBufferTable buffer_table = {buffer_view_size, clear_view, acquire_view, release_view};

// ---- [3] wrap with status -----------------------------------------------------------------------

int32_t wrap_status(ManagedHandle handle, void* type_key, PyObjectRef* out) {
    PyObject* obj = nullptr;
    int32_t rc = wrap_by_dynamic_type_status(handle, type_key, &obj);
    if (out) {
        *out = obj;
    } else {
        Py_XDECREF(obj);
    }
    return rc;
}

const StaticWrapStatusTable wrap_status_table = {wrap_status};

// ---- [4] iterator step ----------------------------------------------------------------------------

int32_t iterator_step(PyObjectRef ref, PyObjectRef* item_out, VariantRecord* record) {
    *item_out = nullptr;
    clear_record(record);
    PyObject* iterator = as_object(ref);
    if (!iterator) return raise_missing_object(), 2;
    // tp_iternext is called directly by PyIter_Next: a non-iterator must not get there.
    if (!PyIter_Check(iterator)) {
        PyErr_Format(PyExc_TypeError, "'%.200s' object is not an iterator",
                     Py_TYPE(iterator)->tp_name);
        return 2;
    }
    PyObject* item = PyIter_Next(iterator);
    if (!item) return PyErr_Occurred() ? 2 : 1;
    if (!convert_variant(item, record)) {
        clear_record(record);
        Py_DECREF(item);
        return 2;
    }
    *item_out = item;
    return 0;
}

const StaticIteratorTable iterator_table = {iterator_step};

// ---- [5] sizes, iterators, new lists, Char -----------------------------------------------------------

// The item array handed out for a list of no slots: a list of length 0 has no
// array, and a null result would read as a failure.
PyObject* empty_items[1] = {nullptr};

int32_t list_size_int32(PyObjectRef list) {
    if (!list) return raise_missing_object(), -1;
    return size_as_int32(PyList_Size(as_object(list)));
}

intptr_t list_size(PyObjectRef list) {
    if (!list) return raise_missing_object(), -1;
    return PyList_Size(as_object(list));
}

// A negative index counts from the end in Python but is out of range for the
// managed side, which tells it apart by -2.
int32_t list_pop(PyObjectRef list, int32_t index) {
    if (!list) return raise_missing_object(), -1;
    if (index < 0) {
        raise_pop_index_out_of_range();
        return -2;
    }
    PyObject* position = PyLong_FromLong(index);
    if (!position) return -1;
    PyObject* result = PyObject_CallMethodObjArgs(as_object(list), names.pop, position, nullptr);
    Py_DECREF(position);
    if (!result) return index_error_pending() ? -2 : -1;
    Py_DECREF(result);
    return 0;
}

int32_t list_clear(PyObjectRef list) {
    if (!list) return raise_missing_object(), -1;
    PyObject* result = PyObject_CallMethodObjArgs(as_object(list), names.clear, nullptr);
    if (!result) return -1;
    Py_DECREF(result);
    return 0;
}

int32_t sequence_size_int32(PyObjectRef sequence) {
    if (!sequence) return raise_missing_object(), -1;
    return size_as_int32(PySequence_Size(as_object(sequence)));
}

intptr_t sequence_size(PyObjectRef sequence) {
    if (!sequence) return raise_missing_object(), -1;
    return PySequence_Size(as_object(sequence));
}

// iter(object) with its own refusal of an __iter__ that gives no iterator.
PyObjectRef get_iterator(PyObjectRef ref) {
    PyObject* obj = as_object(ref);
    if (!obj) return raise_missing_object(), nullptr;
    getiterfunc slot = Py_TYPE(obj)->tp_iter;
    if (!slot) return PyObject_GetIter(obj);  // sequence iterator, or CPython's TypeError
    PyObject* result = slot(obj);
    if (!result) return nullptr;
    if (!PyIter_Check(result)) {
        Py_DECREF(result);
        PyErr_Format(PyExc_TypeError, "No iterator in '%s'", Py_TYPE(obj)->tp_name);
        return nullptr;
    }
    return result;
}

int32_t object_size_int32(PyObjectRef obj) {
    if (!obj) return raise_missing_object(), -1;
    return size_as_int32(PyObject_Size(as_object(obj)));
}

PyObjectRef* new_list(Py_ssize_t count, PyObjectRef* list_out) {
    if (!list_out) {
        PyErr_SetString(PyExc_SystemError, "null list out argument");
        return nullptr;
    }
    *list_out = nullptr;
    PyObject* list = PyList_New(count);
    if (!list) return nullptr;
    *list_out = list;
    PyObject** items = count ? PySequence_Fast_ITEMS(list) : empty_items;
    return reinterpret_cast<PyObjectRef*>(items);
}

PyObjectRef* new_list_int32(int32_t count, PyObjectRef* list_out) {
    return new_list(count, list_out);
}

PyObjectRef* new_list_uint32(uint32_t count, PyObjectRef* list_out) {
    return new_list(static_cast<Py_ssize_t>(count), list_out);
}

int32_t char_text(PyObjectRef ref, PyObjectRef* bytes_out, int32_t* count_out,
                  const char16_t** data_out) {
    *bytes_out = nullptr;
    *count_out = 0;
    *data_out = nullptr;
    PyObject* str = as_object(ref);
    if (!str) return raise_missing_object(), 0;
    if (!PyUnicode_Check(str)) {
        raise_cannot_build_from("Char", str);
        return 0;
    }
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(str) < 0) {
        raise_unicode_not_ready();
        return 0;
    }
#endif
    PyObject* bytes = PyUnicode_AsUTF16String(str);
    if (!bytes) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_TypeError, "cannot convert unicode object to byte string");
        return 0;
    }
    if (!PyBytes_Check(bytes)) {
        PyErr_Format(PyExc_TypeError, "converted string must be bytes-like object, not '%s'",
                     Py_TYPE(bytes)->tp_name);
        Py_DECREF(bytes);
        return 0;
    }
    // The encoder writes a 2-byte byte-order mark before the units.
    Py_ssize_t size = PyBytes_GET_SIZE(bytes);
    Py_ssize_t skip = size >= 2 ? 2 : size;
    Py_ssize_t count = (size - skip) / 2;
    if (count > INT32_MAX) {
        Py_DECREF(bytes);
        raise_string_over_int32();
        return 0;
    }
    *bytes_out = bytes;
    *count_out = static_cast<int32_t>(count);
    *data_out = reinterpret_cast<const char16_t*>(PyBytes_AS_STRING(bytes) + skip);
    return 1;
}

const StaticSizeTable size_table = {
    list_size_int32,     list_size,     list_pop,          list_clear,
    sequence_size_int32, sequence_size, get_iterator,      object_size_int32,
    new_list_int32,      new_list_uint32, char_text,
};

// ---- [6] list items and list wrappers --------------------------------------------------------------------

}  // namespace

// The record borrows the item from the list: the callback record's list get,
// which holds the item while it is converted; a failure leaves the record cleared.
int32_t list_get_object(PyObjectRef list, int32_t index, VariantRecord* out) {
    clear_record(out);
    int32_t rc = callback_list_get(list, index, out, convert_variant);
    if (rc != 0) clear_record(out);
    return rc;
}

// PyList_SetItem takes the value over also when it fails.
int32_t list_set_object(PyObjectRef list, int32_t index, PyObjectRef value) {
    if (!list || !value) {
        Py_XDECREF(as_object(value));
        return raise_missing_object(), -1;
    }
    if (PyList_SetItem(as_object(list), index, as_object(value)) < 0)
        return index_error_pending() ? -2 : -1;
    return 0;
}

namespace {

intptr_t list_append(PyObjectRef list, PyObjectRef value) {
    if (!list || !value) {
        Py_XDECREF(as_object(value));
        return raise_missing_object(), -1;
    }
    Py_ssize_t size = -1;
    if (PyList_Append(as_object(list), as_object(value)) == 0) size = PyList_GET_SIZE(as_object(list));
    Py_DECREF(as_object(value));
    return size;
}

}  // namespace

// PyList_Insert's index rules: a negative index counts from the end, one
// beyond either end inserts there.
int32_t list_insert_object(PyObjectRef list_ref, int32_t index, PyObjectRef value) {
    PyObject* list = as_object(list_ref);
    if (!list || !value) {
        Py_XDECREF(as_object(value));
        return raise_missing_object(), -1;
    }
    int32_t rc = 0;
    if (PyList_Insert(list, index, as_object(value)) < 0) {
        rc = index_error_pending() ? -2 : -1;
    }
    Py_DECREF(as_object(value));
    return rc;
}

namespace {

int32_t list_remove(PyObjectRef list, PyObjectRef value) {
    if (!list || !value) {
        Py_XDECREF(as_object(value));
        return raise_missing_object(), -1;
    }
    PyObject* result =
        PyObject_CallMethodObjArgs(as_object(list), names.remove, as_object(value), nullptr);
    Py_DECREF(as_object(value));
    if (!result) return -1;
    Py_DECREF(result);
    return 0;
}

// The same search as the callback record's Object index (a function of its own:
// the record shares only its get, set, insert and contains with this table).
int32_t list_index(PyObjectRef list, PyObjectRef value) { return generic_list_index_object(list, value); }

// The array has no length to test against; what can be refused is refused.
int32_t store_item(PyObjectRef* items, int32_t index, PyObjectRef obj) {
    if (!obj) return raise_missing_object(), -1;
    if (!items) {
        Py_DECREF(as_object(obj));
        PyErr_SetString(PyExc_SystemError, "null item array");
        return -1;
    }
    if (index < 0 || items == reinterpret_cast<PyObjectRef*>(empty_items)) {
        Py_DECREF(as_object(obj));
        PyErr_SetString(PyExc_IndexError, "list assignment index out of range");
        return -2;
    }
    PyObject* previous = as_object(items[index]);
    items[index] = obj;
    Py_XDECREF(previous);  // a slot written twice does not leak its first object
    return index;
}

// A managed list or array handed to Python: the type's creation slot (with its
// status test) makes the wrapper, which takes the handle over; when it cannot
// be made the handle is given back and NULL returned with the error.
PyObject* wrap_list_adapter(PyTypeObject* type, ManagedHandle handle) {
    PyObject* obj = new_empty_wrapper(type);
    if (!obj) {
        free_instance(handle);  // null handles are ignored
        return nullptr;
    }
    reinterpret_cast<WrapperObject*>(obj)->handle = handle;
    return obj;
}
PyObjectRef wrap_ilist_handle(ManagedHandle handle) { return wrap_list_adapter(&rt_IListWrapper_Type, handle); }
PyObjectRef wrap_arr_list_handle(ManagedHandle handle) {
    return wrap_list_adapter(&rt_ArrListWrapper_Type, handle);
}
PyObjectRef wrap_array_handle(ManagedHandle handle) { return wrap_list_adapter(&rt_ArrayWrapper_Type, handle); }

const StaticListTable list_table = {
    list_get_object, list_set_object, list_append,          list_insert_object,
    list_remove,     list_contains_object,     list_index,           store_item,
    wrap_ilist_handle, wrap_arr_list_handle, wrap_array_handle,
};

// ---- [7] sequence items ------------------------------------------------------------------------------------

// For the object codes the item's reference travels with the record. For the
// handle codes the record holds only the wrapper's handle, so the reference is
// dropped; a wrapper that nothing else holds would free that handle with it,
// and such an item is refused. A negative index (counted from the end by
// PySequence_GetItem) is out of range for the managed side.
int32_t sequence_get_item(PyObjectRef sequence, int32_t index, VariantRecord* out) {
    clear_record(out);
    if (!sequence) return raise_missing_object(), -1;
    if (index < 0) {
        PyErr_SetString(PyExc_IndexError, "sequence index out of range");
        return -2;
    }
    PyObject* item = PySequence_GetItem(as_object(sequence), index);
    if (!item) return index_error_pending() ? -2 : -1;
    if (!convert_variant(item, out)) {
        clear_record(out);
        Py_DECREF(item);
        return -1;
    }
    if (out->code == 1 || out->code == 2) {
        if (Py_REFCNT(item) <= 1) {
            clear_record(out);
            Py_DECREF(item);
            PyErr_SetString(PyExc_RuntimeError, "sequence item wrapper is not held by the sequence");
            return -1;
        }
        Py_DECREF(item);
    }
    return 0;
}

}  // namespace

int32_t sequence_contains_object(PyObjectRef sequence, PyObjectRef value) {
    if (!sequence || !value) {
        Py_XDECREF(as_object(value));
        return raise_missing_object(), -1;
    }
    Py_ssize_t found = sequence_scan(as_object(sequence), as_object(value), true);
    return found == -2 ? -1 : found >= 0 ? 1 : 0;
}

namespace {

int32_t sequence_index(PyObjectRef sequence, PyObjectRef value) {
    if (!sequence || !value) {
        Py_XDECREF(as_object(value));
        return raise_missing_object(), -2;
    }
    Py_ssize_t found = sequence_scan(as_object(sequence), as_object(value), true);
    if (found > INT32_MAX) {
        raise_index_overflow(found);
        return -2;
    }
    return static_cast<int32_t>(found);
}

const StaticSequenceTable sequence_table = {sequence_get_item, sequence_contains_object, sequence_index};

// ---- the nine tables, in the order the managed side reads them ---------------------------------------------

const void* const static_tables[TARVEX_STATIC_TABLE_COUNT] = {
    &reader_table, &builder_table, &buffer_table, &wrap_status_table, &iterator_table,
    &size_table,   &list_table,    &sequence_table, stream_callback_table,
};

static_assert(sizeof(StaticReaderTable) == 11 * sizeof(void*), "table [0] has 11 entries");
static_assert(sizeof(StaticBuilderTable) == 14 * sizeof(void*), "table [1] has 14 entries");
static_assert(sizeof(StaticBufferTable) == 4 * sizeof(void*), "table [2] has 4 entries");
static_assert(sizeof(StaticWrapStatusTable) == 1 * sizeof(void*), "table [3] has 1 entry");
static_assert(sizeof(StaticIteratorTable) == 1 * sizeof(void*), "table [4] has 1 entry");
static_assert(sizeof(StaticSizeTable) == 11 * sizeof(void*), "table [5] has 11 entries");
static_assert(sizeof(StaticListTable) == 11 * sizeof(void*), "table [6] has 11 entries");
static_assert(sizeof(StaticSequenceTable) == 3 * sizeof(void*), "table [7] has 3 entries");

}  // namespace

const void* get_static_callback_tables() { return static_tables; }

}  // namespace tarvex
