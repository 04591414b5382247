// The non-stream adapter types of `_interop` (see adapters.h): their tables,
// statuses, creation slot, cast family, the shared iterator slot, and the list,
// array and collection protocols (runtime/lists.h) over their own tables, with
// elements crossing as variant records and coming back as Python objects.
#include "adapters.h"

#include <string.h>

#include "class_templates.h"
#include "lists.h"
#include "members.h"
#include "runtime.h"
#include "startup.h"
#include "wrapper.h"

namespace tarvex {

namespace {

// ---- tables ------------------------------------------------------------------------
// Each table lists its entries in binding order and in declared (slot) order;
// binding fills the declared slots.

constexpr bool same_name(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
template <size_t N>
constexpr int16_t slot_of(const char* const (&declared)[N], const char* name) {
    for (size_t i = 0; i < N; ++i)
        if (same_name(declared[i], name)) return static_cast<int16_t>(i);
    return -1;
}

struct AdapterTable {
    void** slots;  // declared order
    TableState state;
};

template <size_t N>
AdapterTable* bind_adapter_table(const char* type, const char* const (&binding)[N],
                                 const char* const (&declared)[N]) {
    auto* table = new AdapterTable{new void*[N](), TableState{}};
    void* bound[N] = {};
    bind_table(type, binding, N, bound, &table->state);
    for (size_t i = 0; i < N; ++i) table->slots[slot_of(declared, binding[i])] = bound[i];
    return table;
}

#define BTP4 "btp_IsAssignable", "btp_TypeOf", "btp_CastTo", "btp_CastAs"
#define BTP5 "btp_IsAssignable", "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs"

const char* const kEnumeratorEntries[] = {"MoveNext", BTP4};
const char* const kEnumerableEntries[] = {"GetEnumerator", "CreateInstanceFromPyIterable", BTP4};
const char* const kCntCollectionEntries[] = {"SqLength", "SqContains", "CountOf", "CreateInstanceFromPyList",
                                             "CreateInstanceFromPyIterable", BTP4};
const char* const kCntListEntries[] = {
    "SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoCheck", "Add", "Insert", "Remove", "RemoveAt",
    "Pop", "Clear", "SqInplaceConcat", "SqInplaceRepeat", "MpSetItems", "MpRemoveItems", "Reverse", "Sort",
    "IndexBy", "SqContains", "CountOf", "CreateInstanceFromPyList", "CreateInstanceFromPySequence", BTP4};
const char* const kCollectionBaseBinding[] = {"CreateInstanceFromPyList", "CreateInstanceFromPySequence",
                                              BTP5};
const char* const kCollectionBaseDeclared[] = {"btp_IsAssignable", "CreateInstanceFromPyList",
                                               "CreateInstanceFromPySequence", "btp_TypeOf", "btp_CastTo",
                                               "btp_ReInterpretObj", "btp_CastAs"};
#define ARRAY_HEAD "SqLength", "SqContains", "SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoChek", \
                   "MpSetItems", "Reverse", "Sort", "IndexBy", "CountOf"
const char* const kArrayBinding[] = {ARRAY_HEAD, "CreateInstanceFromPyList", "CreateInstanceFromPySequence",
                                     BTP5};
const char* const kArrayDeclared[] = {ARRAY_HEAD, "btp_IsAssignable", "CreateInstanceFromPyList",
                                      "CreateInstanceFromPySequence", "btp_TypeOf", "btp_CastTo",
                                      "btp_ReInterpretObj", "btp_CastAs"};
#define ARRAY_LIST_HEAD "SqLength", "Add", "Remove", "Clear", "SqContains", "SqGetItem", "SqGetItemNoCheck", \
                        "SqSetItem", "SqSetItemNoChek", "Insert", "RemoveAt", "Pop", "SqInplaceConcat", \
                        "SqInplaceRepeat", "MpSetItems", "MpRemoveItems", "Reverse", "Sort", "IndexBy", \
                        "CountOf", "EnsureCapacity"
const char* const kArrayListBinding[] = {ARRAY_LIST_HEAD, "CreateInstanceFromPyList",
                                         "CreateInstanceFromPySequence", BTP5};
const char* const kArrayListDeclared[] = {ARRAY_LIST_HEAD, "btp_IsAssignable", "CreateInstanceFromPyList",
                                          "CreateInstanceFromPySequence", "btp_TypeOf", "btp_CastTo",
                                          "btp_ReInterpretObj", "btp_CastAs"};
const char* const kDisposableEntries[] = {BTP4};

#define TABLE(fn, type, binding, declared)                                                        \
    AdapterTable& fn() {                                                                          \
        static AdapterTable* t = bind_adapter_table("Tarvex.Glimmex.Interop." type, binding, declared); \
        return *t;                                                                                \
    }
TABLE(enumerator_table, "SiApiEnumerator", kEnumeratorEntries, kEnumeratorEntries)
TABLE(enumerable_table, "SiApiEnumerable", kEnumerableEntries, kEnumerableEntries)
TABLE(cnt_collection_table, "SiApiCntCollection", kCntCollectionEntries, kCntCollectionEntries)
TABLE(cnt_list_table, "SiApiCntList", kCntListEntries, kCntListEntries)
TABLE(collection_base_table, "SiApiCollectionBase", kCollectionBaseBinding, kCollectionBaseDeclared)
TABLE(ro_collection_base_table, "SiApiReadOnlyCollectionBase", kCollectionBaseBinding, kCollectionBaseDeclared)
TABLE(array_table, "SiApiArray", kArrayBinding, kArrayDeclared)
TABLE(array_list_table, "SiApiArrayList", kArrayListBinding, kArrayListDeclared)
TABLE(disposable_table, "SiApiDisposable", kDisposableEntries, kDisposableEntries)
#undef TABLE

}  // namespace

#define GETTERS(api, copy, table)                                                   \
    void* const* api() { return table().slots; }                                    \
    bool copy(std::string* text) { return copy_table_status(table().state, text); }
GETTERS(si_api_enumerator_api, copy_si_api_enumerator_status, enumerator_table)
GETTERS(si_api_enumerable_api, copy_si_api_enumerable_status, enumerable_table)
GETTERS(si_api_cnt_collection_api, copy_si_api_cnt_collection_status, cnt_collection_table)
GETTERS(si_api_cnt_list_api, copy_si_api_cnt_list_status, cnt_list_table)
GETTERS(si_api_collection_base_api, copy_si_api_collection_base_status, collection_base_table)
GETTERS(si_api_read_only_collection_base_api, copy_si_api_read_only_collection_base_status,
        ro_collection_base_table)
GETTERS(si_api_array_api, copy_si_api_array_status, array_table)
GETTERS(si_api_array_list_api, copy_si_api_array_list_status, array_list_table)
GETTERS(si_api_disposable_api, copy_si_api_disposable_status, disposable_table)
#undef GETTERS

// ---- statuses ---------------------------------------------------------------------------

#define STATUS(fn, own, ...)                                                                       \
    const BindingStatus& fn() {                                                                    \
        static const StatusQuery queries[] = {__VA_ARGS__};                                        \
        static const BindingStatus s =                                                             \
            compute_binding_status(own().state, queries + 1, sizeof queries / sizeof queries[0] - 1); \
        return s;                                                                                  \
    }
// The first query of each list is a placeholder (a list is never empty).
STATUS(disposable_wrapper_status, disposable_table, nullptr)
STATUS(iter_wrapper_status, enumerator_table, nullptr)
STATUS(iterable_wrapper_status, enumerable_table, nullptr)
STATUS(icol_wrapper_status, cnt_collection_table, nullptr, copy_si_api_enumerable_status)
STATUS(ilist_wrapper_status, cnt_list_table, nullptr, copy_si_api_cnt_collection_status,
       copy_si_api_enumerable_status)
STATUS(ro_col_base_wrapper_status, ro_collection_base_table, nullptr, copy_si_api_cnt_collection_status,
       copy_si_api_enumerable_status)
STATUS(col_base_wrapper_status, collection_base_table, nullptr, copy_si_api_cnt_list_status,
       copy_si_api_cnt_collection_status, copy_si_api_enumerable_status)
STATUS(array_wrapper_status, array_table, nullptr, copy_si_api_enumerable_status)
STATUS(arr_list_wrapper_status, array_list_table, nullptr, copy_si_api_enumerable_status)
#undef STATUS

bool copy_array_wrapper_status(std::string* text) { return copy_binding_status(array_wrapper_status(), text); }

bool raise_if_disposable_wrapper_failed() { return raise_if_not_ready(disposable_wrapper_status()); }
bool raise_if_iter_wrapper_failed() { return raise_if_not_ready(iter_wrapper_status()); }
bool raise_if_iterable_wrapper_failed() { return raise_if_not_ready(iterable_wrapper_status()); }
bool raise_if_ilist_wrapper_failed() { return raise_if_not_ready(ilist_wrapper_status()); }

// ---- cast family information ------------------------------------------------------------

#define BTP_OF(declared, has_reinterpret)                                                         \
    {slot_of(declared, "btp_TypeOf"), slot_of(declared, "btp_CastTo"), -1,                        \
     has_reinterpret ? slot_of(declared, "btp_ReInterpretObj") : int16_t(-1), -1,                 \
     slot_of(declared, "btp_CastAs"), slot_of(declared, "btp_IsAssignable"), -1, -1, -1, -1}

extern const ClassInfo disposable_info, iter_info, iterable_info, icol_info, ilist_info, ro_col_base_info,
    ro_col_base_class_info, col_base_info, col_base_class_info, array_info, array_class_info, arr_list_info,
    arr_list_class_info;
const ClassInfo disposable_info = {&rt_IDisposableWrapper_Type, "_IDisposableWrapper", si_api_disposable_api,
                                   disposable_wrapper_status, BTP_OF(kDisposableEntries, false), kCastInterface};
const ClassInfo iter_info = {&rt_IterWrapper_Type, "_IterWrapper", si_api_enumerator_api, iter_wrapper_status,
                             BTP_OF(kEnumeratorEntries, false), kCastInterface};
const ClassInfo iterable_info = {&rt_IterableWrapper_Type, "_IterableWrapper", si_api_enumerable_api,
                                 iterable_wrapper_status, BTP_OF(kEnumerableEntries, false), kCastInterface};
const ClassInfo icol_info = {&rt_IColWrapper_Type, "_IColWrapper", si_api_cnt_collection_api,
                             icol_wrapper_status, BTP_OF(kCntCollectionEntries, false), kCastInterface};
const ClassInfo ilist_info = {&rt_IListWrapper_Type, "_IListWrapper", si_api_cnt_list_api, ilist_wrapper_status,
                              BTP_OF(kCntListEntries, false), kCastInterface};
// Tables with "btp_ReInterpretObj": `_reinterpret_obj` takes the class form (a handle).
#define WITH_CLASS_FORM(info, class_info, type, name, api, status, declared)                               \
    const ClassInfo info = {&type, name, api, status, BTP_OF(declared, true), kCastInterface};            \
    const ClassInfo class_info = {&type, name, api, status, BTP_OF(declared, true), kCastClass};
WITH_CLASS_FORM(ro_col_base_info, ro_col_base_class_info, rt_RoColBaseWrapper_Type, "_RoColBaseWrapper",
                si_api_read_only_collection_base_api, ro_col_base_wrapper_status, kCollectionBaseDeclared)
WITH_CLASS_FORM(col_base_info, col_base_class_info, rt_ColBaseWrapper_Type, "_ColBaseWrapper",
                si_api_collection_base_api, col_base_wrapper_status, kCollectionBaseDeclared)
WITH_CLASS_FORM(array_info, array_class_info, rt_ArrayWrapper_Type, "_ArrayWrapper", si_api_array_api,
                array_wrapper_status, kArrayDeclared)
WITH_CLASS_FORM(arr_list_info, arr_list_class_info, rt_ArrListWrapper_Type, "_ArrListWrapper",
                si_api_array_list_api, arr_list_wrapper_status, kArrayListDeclared)
#undef WITH_CLASS_FORM
#undef BTP_OF

// ---- the iteration protocol ---------------------------------------------------------------
// The shared enumerator and enumerable slots of runtime/lists.cpp, over the
// runtime tables: elements come back as Python objects.

namespace {

PyObject* iter_next(PyObject* self) {
    return enumerator_next(si_api_enumerator_api(), ElementKind::Object, nullptr, nullptr, self);
}

}  // namespace

PyObject* iterable_iter(PyObject* self) { return enumerable_iter(si_api_enumerable_api(), self, &rt_IterWrapper_Type); }

// ---- the list protocols ----------------------------------------------------------------------

namespace {

// A named entry of a table (a name the table lacks does not compile).
constexpr EntryRef ad_entry(uint8_t table, int16_t slot) {
    return slot < 0 ? throw "unknown entry name" : EntryRef{table, static_cast<int8_t>(slot)};
}
#define AD_ENTRY(table, declared, name) ad_entry(table, slot_of(declared, name))
constexpr EntryRef kNoEntry = {0, -1};

// `_IListWrapper` and `_ColBaseWrapper`: the length from SiApiCntCollection (table 1), the rest from SiApiCntList.
constexpr ListOps ilist_ops = {
    "SiApiCntList",
    ElementKind::Object,
    convert_variant,
    nullptr,
    {si_api_cnt_list_api, si_api_cnt_collection_api, nullptr},
    {AD_ENTRY(1, kCntCollectionEntries, "SqLength"), AD_ENTRY(0, kCntListEntries, "SqGetItem"),
     AD_ENTRY(0, kCntListEntries, "SqGetItemNoCheck"), AD_ENTRY(0, kCntListEntries, "SqSetItem"),
     AD_ENTRY(0, kCntListEntries, "SqSetItemNoCheck"), AD_ENTRY(0, kCntListEntries, "Insert"),
     AD_ENTRY(0, kCntListEntries, "RemoveAt"), AD_ENTRY(0, kCntListEntries, "Pop"),
     AD_ENTRY(0, kCntListEntries, "SqInplaceConcat"), AD_ENTRY(0, kCntListEntries, "SqInplaceRepeat"),
     AD_ENTRY(0, kCntListEntries, "MpSetItems"), AD_ENTRY(0, kCntListEntries, "MpRemoveItems"),
     AD_ENTRY(0, kCntListEntries, "Reverse"), AD_ENTRY(0, kCntListEntries, "Sort"),
     AD_ENTRY(0, kCntListEntries, "IndexBy"), AD_ENTRY(0, kCntListEntries, "CountOf"),
     AD_ENTRY(0, kCntListEntries, "Add"), AD_ENTRY(0, kCntListEntries, "Remove"),
     AD_ENTRY(0, kCntListEntries, "Clear"), AD_ENTRY(0, kCntListEntries, "SqContains"), kNoEntry},
    0};

#define AL(name) AD_ENTRY(0, kArrayListDeclared, name)
constexpr ListOps arr_list_ops = {
    "SiApiArrayList",
    ElementKind::Object,
    convert_variant,
    nullptr,
    {si_api_array_list_api, nullptr, nullptr},
    {AL("SqLength"), AL("SqGetItem"), AL("SqGetItemNoCheck"), AL("SqSetItem"), AL("SqSetItemNoChek"),
     AL("Insert"), AL("RemoveAt"), AL("Pop"), AL("SqInplaceConcat"), AL("SqInplaceRepeat"), AL("MpSetItems"),
     AL("MpRemoveItems"), AL("Reverse"), AL("Sort"), AL("IndexBy"), AL("CountOf"), AL("Add"), AL("Remove"),
     AL("Clear"), AL("SqContains"), AL("EnsureCapacity")},
    kListLowestFirstRange};
#undef AL

#define AR(name) AD_ENTRY(0, kArrayDeclared, name)
constexpr ListOps array_ops = {
    "SiApiArray",
    ElementKind::Object,
    convert_variant,
    nullptr,
    {si_api_array_api, nullptr, nullptr},
    {AR("SqLength"), AR("SqGetItem"), AR("SqGetItemNoCheck"), AR("SqSetItem"), AR("SqSetItemNoChek"), kNoEntry,
     kNoEntry, kNoEntry, kNoEntry, kNoEntry, AR("MpSetItems"), kNoEntry, AR("Reverse"), AR("Sort"),
     AR("IndexBy"), AR("CountOf"), kNoEntry, kNoEntry, kNoEntry, AR("SqContains"), kNoEntry},
    0};
#undef AR

#define CC(name) AD_ENTRY(0, kCntCollectionEntries, name)
constexpr ListOps icol_ops = {
    "SiApiCntCollection",
    ElementKind::Object,
    convert_variant,
    nullptr,
    {si_api_cnt_collection_api, nullptr, nullptr},
    {CC("SqLength"), kNoEntry, kNoEntry, kNoEntry, kNoEntry, kNoEntry, kNoEntry, kNoEntry, kNoEntry, kNoEntry,
     kNoEntry, kNoEntry, kNoEntry, kNoEntry, kNoEntry, CC("CountOf"), kNoEntry, kNoEntry, kNoEntry,
     CC("SqContains"), kNoEntry},
    0};
#undef CC
#undef AD_ENTRY

PySequenceMethods ilist_sequence = ListSlots<&ilist_ops>::list_sequence();
PyMappingMethods ilist_mapping = ListSlots<&ilist_ops>::list_mapping();
PySequenceMethods arr_list_sequence = ListSlots<&arr_list_ops>::list_sequence();
PyMappingMethods arr_list_mapping = ListSlots<&arr_list_ops>::list_mapping();
PySequenceMethods array_sequence = ListSlots<&array_ops>::array_sequence();
PyMappingMethods array_mapping = ListSlots<&array_ops>::array_mapping();
PySequenceMethods icol_sequence = ListSlots<&icol_ops>::col_sequence(false);

PyGetSetDef ilist_getset[] = {TARVEX_LIST_LENGTH(&ilist_ops), {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyGetSetDef arr_list_getset[] = {TARVEX_LIST_LENGTH(&arr_list_ops), {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyGetSetDef array_getset[] = {TARVEX_LIST_LENGTH(&array_ops), {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyGetSetDef icol_getset[] = {TARVEX_LIST_LENGTH(&icol_ops), {nullptr, nullptr, nullptr, nullptr, nullptr}};

}  // namespace

// ---- the types ------------------------------------------------------------------------------

namespace {

template <const ClassInfo* C>
PyObject* adapter_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return class_new_impl(C, type, args, kwargs);
}

#define AD_FN(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))
#define CAST_FAMILY_AS(info, reinterpret_info, cast_as_fn)                                            \
    {"get_type", AD_FN(wrapper_get_type), METH_NOARGS, nullptr},                                      \
        {"_type_of", AD_FN(type_of<&info>), METH_NOARGS | METH_STATIC, nullptr},                      \
        {"_cast_to", AD_FN(cast_to<&info>), METH_O | METH_STATIC, nullptr},                           \
        {"_cast_from", AD_FN(shared_cast_from), METH_O, nullptr},                                     \
        {"_is_assignable", AD_FN(is_assignable<&info>), METH_O | METH_STATIC, nullptr},               \
        {"_reinterpret_obj", AD_FN(reinterpret_obj<&reinterpret_info>), METH_O | METH_STATIC, nullptr}, \
        {"_cast_as", AD_FN(cast_as_fn<&info>), METH_O | METH_STATIC, nullptr}, {nullptr, nullptr, 0, nullptr}
#define CAST_FAMILY(info, reinterpret_info) CAST_FAMILY_AS(info, reinterpret_info, cast_as)

// `_IDisposableWrapper` is the interface form except that `_cast_as` takes None like `_cast_to`.
PyMethodDef disposable_methods[] = {CAST_FAMILY_AS(disposable_info, disposable_info, cast_as_object)};
PyMethodDef iter_methods[] = {CAST_FAMILY(iter_info, iter_info)};
PyMethodDef iterable_methods[] = {CAST_FAMILY(iterable_info, iterable_info)};
#define M(ops, name, flags) TARVEX_LIST_METHOD(ops, name, flags)
#define COL_METHODS(ops)                                                                            \
    M(ops, count, METH_O), {"copy", AD_FN(ListSlots<ops>::col_copy), METH_NOARGS, nullptr},          \
        M(ops, contains, METH_O)
#define LIST_METHODS(ops)                                                                           \
    M(ops, append, METH_O), M(ops, insert, METH_VARARGS), M(ops, extend, METH_O), M(ops, remove, METH_O), \
        M(ops, pop, METH_VARARGS), M(ops, clear, METH_NOARGS), M(ops, index, METH_VARARGS),           \
        M(ops, count, METH_O), M(ops, contains, METH_O), M(ops, sort, METH_VARARGS | METH_KEYWORDS),   \
        M(ops, reverse, METH_NOARGS), M(ops, copy, METH_NOARGS)
PyMethodDef icol_methods[] = {COL_METHODS(&icol_ops), CAST_FAMILY(icol_info, icol_info)};
PyMethodDef ilist_methods[] = {LIST_METHODS(&ilist_ops), CAST_FAMILY(ilist_info, ilist_info)};
PyMethodDef ro_col_base_methods[] = {COL_METHODS(&icol_ops), CAST_FAMILY(ro_col_base_info, ro_col_base_class_info)};
PyMethodDef col_base_methods[] = {LIST_METHODS(&ilist_ops), CAST_FAMILY(col_base_info, col_base_class_info)};
PyMethodDef array_methods[] = {M(&array_ops, index, METH_VARARGS),
                               M(&array_ops, count, METH_O),
                               M(&array_ops, sort, METH_VARARGS | METH_KEYWORDS),
                               M(&array_ops, reverse, METH_NOARGS),
                               M(&array_ops, copy, METH_NOARGS),
                               M(&array_ops, contains, METH_O),
                               CAST_FAMILY(array_info, array_class_info)};
PyMethodDef arr_list_methods[] = {
    M(&arr_list_ops, extend, METH_O),   M(&arr_list_ops, append, METH_O),
    M(&arr_list_ops, insert, METH_VARARGS), M(&arr_list_ops, remove, METH_O),
    M(&arr_list_ops, pop, METH_VARARGS), M(&arr_list_ops, clear, METH_NOARGS),
    M(&arr_list_ops, index, METH_VARARGS), M(&arr_list_ops, count, METH_O),
    M(&arr_list_ops, sort, METH_VARARGS | METH_KEYWORDS), M(&arr_list_ops, reverse, METH_NOARGS),
    M(&arr_list_ops, copy, METH_NOARGS), M(&arr_list_ops, contains, METH_O),
    CAST_FAMILY(arr_list_info, arr_list_class_info)};
#undef LIST_METHODS
#undef COL_METHODS
#undef M
#undef CAST_FAMILY
#undef CAST_FAMILY_AS
#undef AD_FN

PyTypeObject make_adapter(const char* name, PyMethodDef* methods, newfunc tp_new, getiterfunc iter,
                          PyGetSetDef* getset = nullptr, PySequenceMethods* sequence = nullptr,
                          PyMappingMethods* mapping = nullptr) {
    return make_wrapper_type({name, nullptr, methods, getset, nullptr, tp_new, iter, 0, sequence, mapping, nullptr,
                              false});
}

PyObject* iter_self(PyObject* self) {
    Py_INCREF(self);
    return self;
}

PyTypeObject make_iter_type() {
    PyTypeObject t = make_adapter("tarvex.email._glimmex._interop._IterWrapper", iter_methods,
                                  adapter_new<&iter_info>, iter_self);
    t.tp_iternext = iter_next;
    return t;
}

}  // namespace

#define NAME(n) "tarvex.email._glimmex._interop." n
PyTypeObject rt_IDisposableWrapper_Type =
    make_adapter(NAME("_IDisposableWrapper"), disposable_methods, adapter_new<&disposable_info>, nullptr);
PyTypeObject rt_IterWrapper_Type = make_iter_type();
PyTypeObject rt_IterableWrapper_Type =
    make_adapter(NAME("_IterableWrapper"), iterable_methods, adapter_new<&iterable_info>, iterable_iter);
PyTypeObject rt_IColWrapper_Type = make_adapter(NAME("_IColWrapper"), icol_methods, adapter_new<&icol_info>,
                                                iterable_iter, icol_getset, &icol_sequence);
PyTypeObject rt_IListWrapper_Type = make_adapter(NAME("_IListWrapper"), ilist_methods, adapter_new<&ilist_info>,
                                                 iterable_iter, ilist_getset, &ilist_sequence, &ilist_mapping);
PyTypeObject rt_RoColBaseWrapper_Type =
    make_adapter(NAME("_RoColBaseWrapper"), ro_col_base_methods, adapter_new<&ro_col_base_info>, iterable_iter,
                 icol_getset, &icol_sequence);
PyTypeObject rt_ColBaseWrapper_Type =
    make_adapter(NAME("_ColBaseWrapper"), col_base_methods, adapter_new<&col_base_info>, iterable_iter,
                 ilist_getset, &ilist_sequence, &ilist_mapping);
PyTypeObject rt_ArrayWrapper_Type = make_adapter(NAME("_ArrayWrapper"), array_methods, adapter_new<&array_info>,
                                                 iterable_iter, array_getset, &array_sequence, &array_mapping);
PyTypeObject rt_ArrListWrapper_Type =
    make_adapter(NAME("_ArrListWrapper"), arr_list_methods, adapter_new<&arr_list_info>, iterable_iter,
                 arr_list_getset, &arr_list_sequence, &arr_list_mapping);
#undef NAME

// ---- the module's part -----------------------------------------------------------------------

int convert_ienumerable(PyObject* obj, void* out) {
    static const CollectionArgRule rule = {"IEnumerable", &rt_IterableWrapper_Type, true, true,
                                           iterable_wrapper_status, si_api_enumerable_api, 2, true, true};
    return convert_collection_arg(obj, static_cast<GenericArg*>(out), rule);
}

int add_adapter_types(PyObject* interop) {
    PyTypeObject* const iterable[] = {&rt_IterableWrapper_Type};
    PyTypeObject* const icol[] = {&rt_IterableWrapper_Type, &rt_IColWrapper_Type};
    PyTypeObject* const ilist[] = {&rt_IterableWrapper_Type, &rt_IColWrapper_Type, &rt_IListWrapper_Type};
    struct Step {
        PyTypeObject* type;
        const char* name;
        PyTypeObject* const* ifaces;
        size_t count;
    } steps[] = {
        {&rt_IDisposableWrapper_Type, "_IDisposableWrapper", nullptr, 0},
        {&rt_IterWrapper_Type, "_IterWrapper", nullptr, 0},
        {&rt_IterableWrapper_Type, "_IterableWrapper", nullptr, 0},
        {&rt_IColWrapper_Type, "_IColWrapper", iterable, 1},
        {&rt_IListWrapper_Type, "_IListWrapper", icol, 2},
        {&rt_RoColBaseWrapper_Type, "_RoColBaseWrapper", icol, 2},
        {&rt_ColBaseWrapper_Type, "_ColBaseWrapper", ilist, 3},
        {&rt_ArrayWrapper_Type, "_ArrayWrapper", ilist, 3},
        {&rt_ArrListWrapper_Type, "_ArrListWrapper", ilist, 3},
    };
    for (const Step& s : steps) {
        // Readied and marked before it is added, as every wrapper type is.
        if (ready_type(s.type) < 0) {
            raise_type_init_error(kCodeTypeReady, s.type->tp_name);
            return -1;
        }
        if (mark_wrapper_type(s.type, s.ifaces, s.count) < 0) return -1;
        if (add_type(interop, s.type, s.name) < 0) return -1;
    }
    return 0;
}

}  // namespace tarvex
