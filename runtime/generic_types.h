// What the namespaces share with the generic module beyond its types: the
// string collection protocol of `mime.HeaderCollection` and the argument
// converter of IEnumerable-of-MailAddress parameters. (The generic types and
// the list records of the element hashes are generated: generated.h.)
#ifndef TARVEX_GENERIC_TYPES_H
#define TARVEX_GENERIC_TYPES_H

#include <Python.h>

#include "lists.h"

namespace tarvex {

// The string collection protocol of `mime.HeaderCollection`: SiApiCntCollection_CBE911FC,
// with item access through the class's own "btp_SqGetItem" / "btp_SqGetItemNoCheck".
extern const ListOps header_collection_ops;

// "O&" converter of IEnumerable-of-MailAddress arguments into a GenericArg:
// None {0, null}; a wrapped object the enumerable table calls assignable
// {its kind, its handle}; any other iterable or sequence {2, the object}.
int convert_enumerable_2da0b2fa(PyObject* obj, void* out);

}  // namespace tarvex

#endif
