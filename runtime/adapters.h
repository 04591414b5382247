// The non-stream adapter types of `tarvex.email._glimmex._interop`: their
// ApiTables (bound by name from the managed "Tarvex.Glimmex.Interop.SiApi*"
// types), their binding statuses, the status copies other subsystems read, and
// the iterator and iterable protocol of `_IterWrapper` and `_IterableWrapper`.
#ifndef TARVEX_ADAPTERS_H
#define TARVEX_ADAPTERS_H

#include <Python.h>

#include <string>

#include "binding.h"
#include "interop_abi.h"

namespace tarvex {

// The type objects, under the names generated code uses for them.
extern PyTypeObject rt_IDisposableWrapper_Type;
extern PyTypeObject rt_IterWrapper_Type;
extern PyTypeObject rt_IterableWrapper_Type;
extern PyTypeObject rt_IColWrapper_Type;
extern PyTypeObject rt_IListWrapper_Type;
extern PyTypeObject rt_RoColBaseWrapper_Type;
extern PyTypeObject rt_ColBaseWrapper_Type;
extern PyTypeObject rt_ArrayWrapper_Type;
extern PyTypeObject rt_ArrListWrapper_Type;

// Table getters: the slots in declared order, bound on the first call.
void* const* si_api_enumerator_api();
void* const* si_api_enumerable_api();
void* const* si_api_cnt_collection_api();
void* const* si_api_cnt_list_api();
void* const* si_api_collection_base_api();
void* const* si_api_read_only_collection_base_api();
void* const* si_api_array_api();
void* const* si_api_array_list_api();
void* const* si_api_disposable_api();

// True (with the table's failure text copied) when that table failed to bind.
bool copy_si_api_enumerator_status(std::string* text);
bool copy_si_api_enumerable_status(std::string* text);
bool copy_si_api_cnt_collection_status(std::string* text);
bool copy_si_api_cnt_list_status(std::string* text);
bool copy_si_api_collection_base_status(std::string* text);
bool copy_si_api_read_only_collection_base_status(std::string* text);
bool copy_si_api_array_status(std::string* text);
bool copy_si_api_array_list_status(std::string* text);
bool copy_si_api_disposable_status(std::string* text);

// Statuses of the adapter types (own table, then referenced tables in order).
const BindingStatus& disposable_wrapper_status();
const BindingStatus& iter_wrapper_status();
const BindingStatus& iterable_wrapper_status();
const BindingStatus& icol_wrapper_status();
const BindingStatus& ilist_wrapper_status();
const BindingStatus& ro_col_base_wrapper_status();
const BindingStatus& col_base_wrapper_status();
const BindingStatus& array_wrapper_status();
const BindingStatus& arr_list_wrapper_status();
// True (with the text) when the `_ArrayWrapper` status failed, own or referenced.
bool copy_array_wrapper_status(std::string* text);

// Status tests: true after raising the status's TypeError.
bool raise_if_disposable_wrapper_failed();
bool raise_if_iter_wrapper_failed();
bool raise_if_iterable_wrapper_failed();
bool raise_if_ilist_wrapper_failed();

// The iterator slot of `_IterableWrapper`, shared by the collection adapters.
PyObject* iterable_iter(PyObject* self);
// "O&" converter of non-generic enumerable parameters into a GenericArg: None; an
// `_IterableWrapper` or a wrapper listing it (no managed call); another wrapped object the
// managed side accepts; any iterable {2, obj}; else TypeError "can't build IEnumerable
// value from '%s'".
int convert_ienumerable(PyObject* obj, void* out /* GenericArg* */);

// Readies, marks and adds the nine adapter types to `_interop` in order:
// 0, or -1 with a coded import error.
int add_adapter_types(PyObject* interop);

}  // namespace tarvex

#endif
