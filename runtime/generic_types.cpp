// The string collection protocol of HeaderCollection (see generic_types.h).
#include "generic_types.h"

#include "adapters.h"
#include "class_templates.h"
#include "generated.h"
#include "members.h"
#include "startup.h"
#include "wrapper.h"

namespace tarvex {

#define GT_FN(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

namespace {

ListOps make_header_collection_ops() {
    ListOps o = generic_collection_ops("HeaderCollection", ElementKind::String, convert_string, nullptr,
                                       TARVEX_GENERIC_COLLECTION_SLOTS("CBE911FC"));
    // Index 2 is the highest that entry_of accepts. The class's own table goes there, so the two
    // element reads below use it while the other entries stay with the generic tables.
    o.tables[2] = mime_header_collection_api;
    // The slot number is narrowed to int8_t and must fit; entry_of treats a negative one as an
    // entry that is not available.
    o.entries[kLeGetItem] = {2, static_cast<int8_t>(mime_header_collection_info.btp[kBtpSqGetItem])};
    o.entries[kLeGetNoCheck] = {2, static_cast<int8_t>(mime_header_collection_info.btp[kBtpSqGetItemNoCheck])};
    return o;
}

}  // namespace

const ListOps header_collection_ops = make_header_collection_ops();

}  // namespace tarvex
