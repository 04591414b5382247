// The generic wrapper types of `tarvex.email._glimmex._generic` built so far
// (iterators `_IterWrapper_<H>`, lists `_IListWrapper_<H>`, counted collections
// `_IColWrapper_<H>`, the read-only string collection) and the list-protocol
// records that the collection classes of the namespaces share with them.
#ifndef TARVEX_GENERIC_TYPES_H
#define TARVEX_GENERIC_TYPES_H

#include <Python.h>

#include "lists.h"

namespace tarvex {

// List records, one per element hash (SiApiCntList_<H> with SiApiCntCollection_<H>).
#define TARVEX_LIST_OPS_HASHES(X) \
    X(0511A397) X(0F9E8401) X(2DA0B2FA) X(50CC8C2A) X(69161880) X(9F8DCB2C) X(B80952C0) X(C3139974) \
    X(CBE911FC) X(CF27EED4) X(E0E2070E) X(E2AD3CEF) X(F372CE9B)
#define TARVEX_DECLARE_LIST_OPS(H) extern const ListOps list_ops_##H;
TARVEX_LIST_OPS_HASHES(TARVEX_DECLARE_LIST_OPS)
#undef TARVEX_DECLARE_LIST_OPS

// The string collection protocol of `mime.HeaderCollection`: SiApiCntCollection_CBE911FC,
// with item access through the class's own "btp_SqGetItem" / "btp_SqGetItemNoCheck".
extern const ListOps header_collection_ops;

// Iterator types, one per element hash.
#define TARVEX_ITER_HASHES(X) \
    X(0511A397) X(0F9E8401) X(2DA0B2FA) X(50CC8C2A) X(69161880) X(9F8DCB2C) X(B80952C0) X(C3139974) \
    X(CBE911FC) X(CF27EED4) X(E0E2070E) X(E2AD3CEF) X(E7C32114) X(F372CE9B)
#define TARVEX_DECLARE_ITER(H) extern PyTypeObject rt_IterWrapper_##H##_Type;
TARVEX_ITER_HASHES(TARVEX_DECLARE_ITER)
#undef TARVEX_DECLARE_ITER

extern PyTypeObject rt_IListWrapper_50CC8C2A_Type;
extern PyTypeObject rt_IListWrapper_9F8DCB2C_Type;
extern PyTypeObject rt_IListWrapper_B80952C0_Type;
extern PyTypeObject rt_IListWrapper_CBE911FC_Type;
extern PyTypeObject rt_IListWrapper_F372CE9B_Type;
extern PyTypeObject rt_IColWrapper_2DA0B2FA_Type;
extern PyTypeObject rt_IColWrapper_C3139974_Type;
extern PyTypeObject rt_IColWrapper_E7C32114_Type;
extern PyTypeObject rt_ReadOnlyColWrapper_CBE911FC_Type;

// "O&" converter of IEnumerable-of-MailAddress arguments into a GenericArg:
// None {0, null}; a wrapped object the enumerable table calls assignable
// {its kind, its handle}; any other iterable or sequence {2, the object}.
int convert_enumerable_2da0b2fa(PyObject* obj, void* out);

// Readies, marks and adds these types to `_generic`: 0, or -1 with a coded import error.
int add_generic_types(PyObject* generic);

}  // namespace tarvex

#endif
