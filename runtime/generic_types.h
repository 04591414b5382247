// The string collection protocol of `mime.HeaderCollection`, which namespaces
// share with the generic module. (The generic types, the list records of the
// element hashes and the argument converters are generated: generated.h.)
#ifndef TARVEX_GENERIC_TYPES_H
#define TARVEX_GENERIC_TYPES_H

#include <Python.h>

#include "lists.h"

namespace tarvex {

// The string collection protocol of `mime.HeaderCollection`: SiApiCntCollection_CBE911FC,
// with item access through the class's own "btp_SqGetItem" / "btp_SqGetItemNoCheck".
extern const ListOps header_collection_ops;

}  // namespace tarvex

#endif
