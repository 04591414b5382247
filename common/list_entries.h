// Signatures of the managed collection entries, per element kind: the binary
// contract between the list protocol (runtime/lists.cpp) and the managed
// interop types that implement it. Python-free, so the reference managed side
// compiles its entries against the same types.
//
// Generic tables (one per element hash; generic_tables.h): an element argument
// E and an out slot O follow the element kind:
//
//   kind      E (argument)            O (out slot of SqGetItem, Pop)   SqGetItemNoCheck
//   Handle    ManagedHandle (null=None) ManagedHandle                  returns ManagedHandle
//   String    const UnicodeView*       PyObjectRef (new reference)     returns PyObjectRef
//   Object    const VariantRecord*     PyObjectRef (new reference)     returns PyObjectRef
//   Int32     int32_t                  int32_t                         returns int32_t
//   Int64     int64_t                  int64_t                         returns int64_t
//   DateTime  int64_t (DateTime value) DateTimeRecord                  fills a DateTimeRecord* (3rd argument)
//   Bytes     const ByteArrayPayload*  PyObjectRef (new reference)     returns PyObjectRef
//   Enum      int32_t (member value)   int32_t                         returns int32_t
//   Interface const ObjectArg*         TypedHandle                     (enumerators only)
//
// The cast entries of the SiApiList_<H>, SiApiArray_<H> and
// SiApiReadOnlyCollection_<H> tables take the class forms:
// "btp_CastTo"(const ObjectArg*, ManagedHandle*),
// "btp_ReInterpretObj"(ManagedHandle, ManagedHandle*), "btp_CastAs"(ManagedHandle,
// ManagedHandle*), "btp_IsAssignable"(ManagedHandle) -> int32_t; every other
// generic table takes records: "btp_CastTo"/"btp_CastAs"(const ObjectArg*,
// ManagedHandle*), "btp_IsAssignable"(const ObjectArg*) -> int32_t. The
// read-only collection's entries are those of the String kind.
//
// The enumerator entry "MoveNext"(handle, out) writes one 64-bit word (a
// handle, a new reference, an int32 in the low half, an int64) or, for
// DateTime, a DateTimeRecord and for Interface a TypedHandle.
//
// The runtime adapter tables of `_interop` ("Tarvex.Glimmex.Interop.SiApi*")
// take elements as const VariantRecord* and give them back as new references
// (the *Var signatures below).
#ifndef TARVEX_LIST_ENTRIES_H
#define TARVEX_LIST_ENTRIES_H

#include <stdint.h>

#include "interop_abi.h"

namespace tarvex {

template <typename E, typename O>
struct ListEntryTypes {
    typedef int32_t (*SqGetItem)(ManagedHandle, int32_t index, O* out);  // 0, 2 out of range, else error
    typedef int32_t (*SqSetItem)(ManagedHandle, int32_t index, E value);  // 0, 2, else error
    typedef int32_t (*SqSetItemNoCheck)(ManagedHandle, int32_t index, E value);  // error pending = failure
    typedef int32_t (*Insert)(ManagedHandle, int32_t index, E value);
    typedef int32_t (*Pop)(ManagedHandle, int32_t has_index, int32_t index, O* out);  // 0, 1 empty, 2, else error
    typedef int32_t (*IndexBy)(ManagedHandle, int32_t has_start, int32_t start, int32_t has_stop, int32_t stop,
                               E value);  // position, negative: not found
    typedef int32_t (*ElementEntry)(ManagedHandle, E value);  // CountOf, Add, Remove, SqContains
};

typedef int32_t (*HandleEntry)(ManagedHandle);                       // SqLength, Clear, Reverse
typedef int32_t (*HandleIntEntry)(ManagedHandle, int32_t);           // RemoveAt, SqInplaceRepeat, Sort, EnsureCapacity
typedef int32_t (*ConcatEntry)(ManagedHandle, const ObjectArg* other);  // SqInplaceConcat: 1 done
typedef int32_t (*MpSetItemsEntry)(ManagedHandle, const ObjectArg* source, int32_t start, int32_t count,
                                   int32_t step);  // 1 done
typedef int32_t (*MpRemoveItemsEntry)(ManagedHandle, int32_t start, int32_t count, int32_t step);
typedef int32_t (*GetEnumeratorEntry)(ManagedHandle, TypedHandle* out);  // negative: error pending
typedef int32_t (*MoveNextEntry)(ManagedHandle, void* out);  // 0 element, 1 end, else error

typedef ManagedHandle (*HandleNoCheckEntry)(ManagedHandle, int32_t index);
typedef PyObjectRef (*ObjectNoCheckEntry)(ManagedHandle, int32_t index);
typedef int32_t (*Int32NoCheckEntry)(ManagedHandle, int32_t index);
typedef int64_t (*Int64NoCheckEntry)(ManagedHandle, int32_t index);
typedef void (*DateTimeNoCheckEntry)(ManagedHandle, int32_t index, DateTimeRecord* out);
// Interface elements: the {handle; type key} record of the element is written to out.
typedef void (*InterfaceNoCheckEntry)(ManagedHandle, int32_t index, TypedHandle* out);

// Runtime adapter tables: elements as variant records in, Python objects out.
typedef ListEntryTypes<const VariantRecord*, PyObjectRef> VarEntries;
typedef int32_t (*VarPopEntry)(ManagedHandle, int32_t argument_count, int32_t index, PyObjectRef* out);

}  // namespace tarvex

#endif
