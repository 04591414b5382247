// The Python list and collection protocol over managed collections: one
// implementation, parameterised by a `ListOps` record that names the tables,
// the entry of each operation and how one element crosses. The record is
// plain data; the Python-facing slots and methods are thin templates over it
// (ListSlots<&ops>), so every collection type of every element shares the code.
//
// Families built on it:
//  - lists (x[i], slices, assignment, insert/pop/extend/..., +, *, +=, *=):
//    the runtime adapters `_IListWrapper`, `_ColBaseWrapper`, `_ArrListWrapper`,
//    the generic `_IListWrapper_<H>` types and the collection classes;
//  - arrays: lists that never change size (`_ArrayWrapper`);
//  - counted collections without item access, read by enumeration
//    (`_IColWrapper`, `_RoColBaseWrapper`, `_IColWrapper_<H>`, string collections).
#ifndef TARVEX_LISTS_H
#define TARVEX_LISTS_H

#include <Python.h>

#include "generic_tables.h"
#include "interop_abi.h"
#include "list_entries.h"
#include "values.h"

namespace tarvex {

// One converted element argument (which member is used follows the element kind).
union ElementValue {
    ManagedHandle handle;
    UnicodeView view;
    VariantRecord variant;
    int32_t i32;
    int64_t i64;
    ObjectArg record;
    ByteArrayArg bytes;  // holds a buffer view until released
};

// The operations a ListOps record can name, each an entry of one of its tables.
enum ListEntry : uint8_t {
    kLeLength, kLeGetItem, kLeGetNoCheck, kLeSetItem, kLeSetNoCheck, kLeInsert, kLeRemoveAt, kLePop,
    kLeConcat, kLeRepeat, kLeMpSetItems, kLeMpRemoveItems, kLeReverse, kLeSort, kLeIndexBy, kLeCountOf,
    kLeAdd, kLeRemove, kLeClear, kLeContains, kLeEnsureCapacity, kLeCount
};

// Where an entry lives: table 0, 1 or 2 of the record, slot index; slot -1: absent.
struct EntryRef {
    uint8_t table;
    int8_t slot;
};

enum ListFlags : uint8_t {
    kListLowestFirstRange = 1,  // slice deletion passes the lowest index of a step -1 range
};

typedef void* const* (*TableSlotsFn)();

struct EnumInfo;

struct ListOps {
    const char* name;              // for internal error messages
    ElementKind element;
    Converter convert;             // "O&" converter into an ElementValue
    PyTypeObject* element_type;    // Handle kind: the element class (wrap_handle); Interface: the declared type
    TableSlotsFn tables[3];
    EntryRef entries[kLeCount];
    uint8_t flags;
    const EnumInfo* enum_info;     // Enum kind: the enumeration (its members are the results)
    // The entry functions once found (a bound table's slots never change), so
    // later calls skip the table lookup; read and written with the GIL held.
    mutable void* found[kLeCount];
};

// ---- the protocol (lists.cpp) -----------------------------------------------------------
Py_ssize_t list_len(const ListOps& o, PyObject* self);
PyObject* list_length_get(const ListOps& o, PyObject* self);
int list_sq_contains(const ListOps& o, PyObject* self, PyObject* value);
PyObject* list_sq_item(const ListOps& o, PyObject* self, Py_ssize_t i);
int list_sq_ass_item(const ListOps& o, PyObject* self, Py_ssize_t i, PyObject* value);
PyObject* list_subscript(const ListOps& o, PyObject* self, PyObject* key);
int list_ass_subscript(const ListOps& o, PyObject* self, PyObject* key, PyObject* value);
PyObject* list_concat(const ListOps& o, PyObject* self, PyObject* other);
PyObject* list_repeat(const ListOps& o, PyObject* self, Py_ssize_t n);
PyObject* list_inplace_concat(const ListOps& o, PyObject* self, PyObject* other);
PyObject* list_inplace_repeat(const ListOps& o, PyObject* self, Py_ssize_t n);
PyObject* list_append(const ListOps& o, PyObject* self, PyObject* value);
PyObject* list_insert(const ListOps& o, PyObject* self, PyObject* args);
PyObject* list_extend(const ListOps& o, PyObject* self, PyObject* other);
PyObject* list_remove(const ListOps& o, PyObject* self, PyObject* value);
PyObject* list_pop(const ListOps& o, PyObject* self, PyObject* args);
PyObject* list_clear(const ListOps& o, PyObject* self);
PyObject* list_index(const ListOps& o, PyObject* self, PyObject* args);
PyObject* list_count(const ListOps& o, PyObject* self, PyObject* value);
PyObject* list_contains(const ListOps& o, PyObject* self, PyObject* value);
PyObject* list_sort(const ListOps& o, PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* list_reverse(const ListOps& o, PyObject* self);
PyObject* list_copy(const ListOps& o, PyObject* self);
// Arrays: removal refused ("elements removing not supported") after the index
// or slice has been read.
int array_sq_ass_item(const ListOps& o, PyObject* self, Py_ssize_t i, PyObject* value);
int array_ass_subscript(const ListOps& o, PyObject* self, PyObject* key, PyObject* value);
// Collections read by enumeration (the object's own iterator slot), counted by
// the length entry: x + y, x * n, copy().
PyObject* col_concat(const ListOps& o, PyObject* self, PyObject* other);
PyObject* col_repeat(const ListOps& o, PyObject* self, Py_ssize_t n);
PyObject* col_copy(const ListOps& o, PyObject* self);

// Iterator slot over an enumerable table (GetEnumerator), wrapping the
// enumerator as `declared` (or a registered type that lists it as implicit).
PyObject* enumerable_iter(void* const* slots, PyObject* self, PyTypeObject* declared);
// Next slot over an enumerator table ("MoveNext" in slot 0) for an element kind.
PyObject* enumerator_next(void* const* slots, ElementKind kind, PyTypeObject* element_type,
                          const EnumInfo* enum_info, PyObject* self);

// ---- argument converters of generic parameters (GenericArg) ---------------------------------
// How a collection parameter of one element is converted into a GenericArg:
//   None                                        {0, null}
//   an object of `own_type` (exactly, with `own_exact`; else a subtype too),
//   and with `additional` a wrapper whose additional interfaces name it
//                                               {its kind, its handle}, no managed call
//   another wrapped managed object              after `status` passed, when
//                                               "btp_IsAssignable" (slot `slot` of `slots`;
//                                               given the record, or with `record` false
//                                               the handle) accepts it
//   with `any_iterable` any iterable            {2, obj}
//   else a list or list subclass                {2, obj}; another sized sequence {3, obj}
//   otherwise TypeError "can't build <what> value from '%s'".
struct CollectionArgRule {
    const char* what;  // "Array", "List", "IList", "IEnumerable"
    PyTypeObject* own_type;
    bool own_exact;
    bool additional;
    const BindingStatus& (*status)();
    TableSlotsFn slots;
    int slot;
    bool record;
    bool any_iterable;
};
int convert_collection_arg(PyObject* obj, GenericArg* out, const CollectionArgRule& rule);

// ---- templates: the slots and methods of one ListOps record ----------------------------------
#define TARVEX_LIST_FN(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))
template <const ListOps* O>
struct ListSlots {
    static Py_ssize_t len(PyObject* s) { return list_len(*O, s); }
    static PyObject* length(PyObject* s, void*) { return list_length_get(*O, s); }
    static int sq_contains(PyObject* s, PyObject* v) { return list_sq_contains(*O, s, v); }
    static PyObject* sq_item(PyObject* s, Py_ssize_t i) { return list_sq_item(*O, s, i); }
    static int sq_ass_item(PyObject* s, Py_ssize_t i, PyObject* v) { return list_sq_ass_item(*O, s, i, v); }
    static PyObject* subscript(PyObject* s, PyObject* k) { return list_subscript(*O, s, k); }
    static int ass_subscript(PyObject* s, PyObject* k, PyObject* v) { return list_ass_subscript(*O, s, k, v); }
    static PyObject* concat(PyObject* s, PyObject* y) { return list_concat(*O, s, y); }
    static PyObject* repeat(PyObject* s, Py_ssize_t n) { return list_repeat(*O, s, n); }
    static PyObject* inplace_concat(PyObject* s, PyObject* y) { return list_inplace_concat(*O, s, y); }
    static PyObject* inplace_repeat(PyObject* s, Py_ssize_t n) { return list_inplace_repeat(*O, s, n); }
    static PyObject* append(PyObject* s, PyObject* v) { return list_append(*O, s, v); }
    static PyObject* insert(PyObject* s, PyObject* a) { return list_insert(*O, s, a); }
    static PyObject* extend(PyObject* s, PyObject* y) { return list_extend(*O, s, y); }
    static PyObject* remove(PyObject* s, PyObject* v) { return list_remove(*O, s, v); }
    static PyObject* pop(PyObject* s, PyObject* a) { return list_pop(*O, s, a); }
    static PyObject* clear(PyObject* s, PyObject*) { return list_clear(*O, s); }
    static PyObject* index(PyObject* s, PyObject* a) { return list_index(*O, s, a); }
    static PyObject* count(PyObject* s, PyObject* v) { return list_count(*O, s, v); }
    static PyObject* contains(PyObject* s, PyObject* v) { return list_contains(*O, s, v); }
    static PyObject* sort(PyObject* s, PyObject* a, PyObject* k) { return list_sort(*O, s, a, k); }
    static PyObject* reverse(PyObject* s, PyObject*) { return list_reverse(*O, s); }
    static PyObject* copy(PyObject* s, PyObject*) { return list_copy(*O, s); }
    static int array_sq_ass_item(PyObject* s, Py_ssize_t i, PyObject* v) { return tarvex::array_sq_ass_item(*O, s, i, v); }
    static int array_ass_subscript(PyObject* s, PyObject* k, PyObject* v) {
        return tarvex::array_ass_subscript(*O, s, k, v);
    }
    static PyObject* col_concat(PyObject* s, PyObject* y) { return tarvex::col_concat(*O, s, y); }
    static PyObject* col_repeat(PyObject* s, Py_ssize_t n) { return tarvex::col_repeat(*O, s, n); }
    static PyObject* col_copy(PyObject* s, PyObject*) { return tarvex::col_copy(*O, s); }

    // Slot tables of the families.
    static PySequenceMethods list_sequence() {
        PySequenceMethods m = {};
        m.sq_length = len;
        m.sq_concat = concat;
        m.sq_repeat = repeat;
        m.sq_item = sq_item;
        m.sq_ass_item = sq_ass_item;
        m.sq_contains = sq_contains;
        m.sq_inplace_concat = inplace_concat;
        m.sq_inplace_repeat = inplace_repeat;
        return m;
    }
    static PyMappingMethods list_mapping() {
        PyMappingMethods m = {};
        m.mp_length = len;
        m.mp_subscript = subscript;
        m.mp_ass_subscript = ass_subscript;
        return m;
    }
    static PySequenceMethods array_sequence() {
        PySequenceMethods m = list_sequence();
        m.sq_ass_item = array_sq_ass_item;
        m.sq_inplace_concat = nullptr;
        m.sq_inplace_repeat = nullptr;
        return m;
    }
    static PyMappingMethods array_mapping() {
        PyMappingMethods m = list_mapping();
        m.mp_ass_subscript = array_ass_subscript;
        return m;
    }
    // Counted collections read by enumeration; `mutable_` adds += and *=.
    static PySequenceMethods col_sequence(bool mutable_) {
        PySequenceMethods m = {};
        m.sq_length = len;
        m.sq_concat = col_concat;
        m.sq_repeat = col_repeat;
        m.sq_contains = sq_contains;
        if (mutable_) {
            m.sq_inplace_concat = inplace_concat;
            m.sq_inplace_repeat = inplace_repeat;
        }
        return m;
    }
};

// Method-table rows.
#define TARVEX_LIST_METHOD(ops, name, flags) \
    { #name, TARVEX_LIST_FN(::tarvex::ListSlots<ops>::name), flags, nullptr }
#define TARVEX_LIST_IMETHODS(ops)                                                                     \
    TARVEX_LIST_METHOD(ops, index, METH_VARARGS), TARVEX_LIST_METHOD(ops, count, METH_O),              \
        TARVEX_LIST_METHOD(ops, insert, METH_VARARGS), TARVEX_LIST_METHOD(ops, pop, METH_VARARGS),     \
        TARVEX_LIST_METHOD(ops, extend, METH_O), TARVEX_LIST_METHOD(ops, copy, METH_NOARGS),           \
        TARVEX_LIST_METHOD(ops, sort, METH_VARARGS | METH_KEYWORDS),                                   \
        TARVEX_LIST_METHOD(ops, reverse, METH_NOARGS)
#define TARVEX_LIST_CMETHODS(ops)                                                                     \
    TARVEX_LIST_METHOD(ops, append, METH_O), TARVEX_LIST_METHOD(ops, remove, METH_O),                  \
        TARVEX_LIST_METHOD(ops, clear, METH_NOARGS), TARVEX_LIST_METHOD(ops, contains, METH_O)
#define TARVEX_LIST_LENGTH(ops) \
    { const_cast<char*>("length"), ::tarvex::ListSlots<ops>::length, nullptr, nullptr, nullptr }

// ---- records of the generic tables ---------------------------------------------------------------
template <long I>
void* const* generic_slots() {
    return generic_table_slots_at(I);
}

// A list record over SiApiCntList_<H> (table 0) and SiApiCntCollection_<H> (table 1).
constexpr ListOps generic_list_ops(const char* name, ElementKind kind, Converter convert, PyTypeObject* type,
                                   TableSlotsFn list, TableSlotsFn collection) {
    return ListOps{name,
                   kind,
                   convert,
                   type,
                   {list, collection, nullptr},
                   {
                       {1, 0},   // length: collection "SqLength"
                       {0, 0},   // "SqGetItem"
                       {0, 1},   // "SqGetItemNoCheck"
                       {0, 2},   // "SqSetItem"
                       {0, 3},   // "SqSetItemNoChek"
                       {0, 4},   // "Insert"
                       {0, 5},   // "RemoveAt"
                       {0, 6},   // "Pop"
                       {0, 7},   // "SqInplaceConcat"
                       {0, 8},   // "SqInplaceRepeat"
                       {0, 9},   // "MpSetItems"
                       {0, 10},  // "MpRemoveItems"
                       {0, 11},  // "Reverse"
                       {0, 12},  // "Sort"
                       {0, 13},  // "IndexBy"
                       {0, 14},  // "CountOf"
                       {1, 1},   // "Add"
                       {1, 2},   // "Remove"
                       {1, 3},   // "Clear"
                       {1, 6},   // "SqContains"
                       {0, -1},  // no "EnsureCapacity"
                   },
                   0};
}

// A counted-collection record over SiApiCntCollection_<H> alone (table 1).
constexpr ListOps generic_collection_ops(const char* name, ElementKind kind, Converter convert,
                                         PyTypeObject* type, TableSlotsFn collection) {
    return ListOps{name,
                   kind,
                   convert,
                   type,
                   {nullptr, collection, nullptr},
                   {
                       {1, 0}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1},
                       {1, 4},  // "SqInplaceConcat"
                       {1, 5},  // "SqInplaceRepeat"
                       {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1},
                       {1, 7},  // "CountOf"
                       {1, 1}, {1, 2}, {1, 3}, {1, 6}, {0, -1},
                   },
                   0};
}

// `o` with item access through a class's own table (table 2) at the slots of its
// "btp_SqGetItem" and "btp_SqGetItemNoCheck": the `headers` protocol (`mime.HeaderCollection`).
constexpr ListOps own_item_collection_ops(ListOps o, TableSlotsFn own, int8_t get_item, int8_t get_no_check) {
    o.tables[2] = own;
    o.entries[kLeGetItem] = {2, get_item};
    o.entries[kLeGetNoCheck] = {2, get_no_check};
    return o;
}

// A list record over SiApiList_<H> alone (a List result): every entry in one table.
constexpr ListOps generic_list_result_ops(const char* name, ElementKind kind, Converter convert,
                                          PyTypeObject* type, TableSlotsFn list,
                                          const EnumInfo* enum_info = nullptr) {
    return ListOps{name,
                   kind,
                   convert,
                   type,
                   {list, nullptr, nullptr},
                   {{0, 0}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, 11}, {0, 12}, {0, 13},
                    {0, 14}, {0, 15}, {0, 16}, {0, 17}, {0, 18}, {0, 19}, {0, 1}, {0, 2}, {0, 3}, {0, 4},
                    {0, 20}},
                   kListLowestFirstRange,
                   enum_info};
}

// An array record over SiApiArray_<H>: no entry that changes the size.
constexpr ListOps generic_array_ops(const char* name, ElementKind kind, Converter convert, PyTypeObject* type,
                                    TableSlotsFn array, const EnumInfo* enum_info = nullptr) {
    return ListOps{name,
                   kind,
                   convert,
                   type,
                   {array, nullptr, nullptr},
                   {{0, 0}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1},
                    {0, 6}, {0, -1}, {0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, -1}, {0, -1}, {0, -1}, {0, 1},
                    {0, -1}},
                   0,
                   enum_info};
}

// The read-only string collection's own table: "SqLength" 0, "SqContains" 1,
// "SqGetItem" 2, "SqGetItemNoCheck" 3, "IndexBy" 4, "CountOf" 5.
constexpr ListOps generic_read_only_ops(const char* name, ElementKind kind, Converter convert, PyTypeObject* type,
                                        TableSlotsFn own) {
    return ListOps{name,
                   kind,
                   convert,
                   type,
                   {own, nullptr, nullptr},
                   {{0, 0}, {0, 2}, {0, 3}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1},
                    {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, 4}, {0, 5}, {0, -1}, {0, -1}, {0, -1}, {0, 1},
                    {0, -1}},
                   0,
                   nullptr};
}

// A read-only collection's slots: reads through RO, changes through the list record RW.
template <const ListOps* RO, const ListOps* RW>
PySequenceMethods read_only_sequence() {
    PySequenceMethods m = {};
    m.sq_length = ListSlots<RO>::len;
    m.sq_concat = ListSlots<RO>::concat;
    m.sq_repeat = ListSlots<RO>::repeat;
    m.sq_item = ListSlots<RO>::sq_item;
    m.sq_ass_item = ListSlots<RW>::sq_ass_item;
    m.sq_contains = ListSlots<RO>::sq_contains;
    m.sq_inplace_concat = ListSlots<RW>::inplace_concat;
    m.sq_inplace_repeat = ListSlots<RW>::inplace_repeat;
    return m;
}
template <const ListOps* RO, const ListOps* RW>
PyMappingMethods read_only_mapping() {
    PyMappingMethods m = {};
    m.mp_length = ListSlots<RO>::len;
    m.mp_subscript = ListSlots<RO>::subscript;
    m.mp_ass_subscript = ListSlots<RW>::ass_subscript;
    return m;
}

// Status queries and records of the generic types: table I failed (text copied).
template <long I>
bool generic_failed(std::string* text) {
    return generic_table_failed_at(I, text);
}
// Own table I, then the referenced queries in order; computed once.
template <long I, StatusQuery... Q>
const BindingStatus& generic_status() {
    static const StatusQuery queries[] = {nullptr, Q...};
    static const BindingStatus s = compute_binding_status(*generic_table_state_at(I), queries + 1, sizeof...(Q));
    return s;
}

// The iterator slot of iterators: the object itself.
inline PyObject* generic_self_iter(PyObject* self) {
    Py_INCREF(self);
    return self;
}

#define TARVEX_GENERIC_LIST_SLOTS(H) \
    ::tarvex::generic_slots<::tarvex::generic_table_index(::tarvex::GenericKind::CntList, H)>
#define TARVEX_GENERIC_COLLECTION_SLOTS(H) \
    ::tarvex::generic_slots<::tarvex::generic_table_index(::tarvex::GenericKind::CntCollection, H)>
#define TARVEX_GENERIC_SLOTS(kind, H) \
    ::tarvex::generic_slots<::tarvex::generic_table_index(::tarvex::GenericKind::kind, H)>

// The iterator slot of a collection over SiApiEnumerable_<H>, wrapping as `Iter`.
template <long I, PyTypeObject* Iter>
PyObject* generic_enumerable_iter(PyObject* self) {
    return enumerable_iter(generic_table_slots_at(I), self, Iter);
}
// The next slot of `_IterWrapper_<H>` over SiApiEnumerator_<H>.
template <long I, ElementKind K, PyTypeObject* Element, const EnumInfo* Enum = nullptr>
PyObject* generic_enumerator_next(PyObject* self) {
    return enumerator_next(generic_table_slots_at(I), K, Element, Enum, self);
}

}  // namespace tarvex

#endif
