// The generic collection interop types of the reference interop assembly:
// "Tarvex.Glimmex.Generic.SiApiCntList_<H>", "...SiApiCntCollection_<H>" and
// "...SiApiEnumerable_<H>", every entry of every table the extension binds,
// registered from the extension's own table list so the tables bind.
//
// Nothing calls these entries yet: each logs its call and raises
// NotSupportedException "not supported".
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#define TARVEX_GENERIC_TABLES_DATA_ONLY
#include "../../runtime/generic_tables.h"
#include "registry.h"

namespace tarvex_ref {
namespace {

// Every entry name of the generic kinds, once; entry K logs kNames[K].
const char* const kNames[] = {"SqGetItem",       "SqGetItemNoCheck", "SqSetItem",    "SqSetItemNoChek",
                              "Insert",          "RemoveAt",         "Pop",          "SqInplaceConcat",
                              "SqInplaceRepeat", "MpSetItems",       "MpRemoveItems", "Reverse",
                              "Sort",            "IndexBy",          "CountOf",      "btp_TypeOf",
                              "btp_CastTo",      "btp_CastAs",       "btp_IsAssignable", "SqLength",
                              "Add",             "Remove",           "Clear",        "SqContains",
                              "GetEnumerator"};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

template <std::size_t K>
int32_t not_supported() {
    Call c(kNames[K]);
    if (c.begin()) return -1;
    raise_managed("NotSupportedException", "not supported");
    return -1;
}

template <std::size_t... K>
auto make_entries(std::index_sequence<K...>) {
    return std::array<void*, sizeof...(K)>{{entry_ptr(&not_supported<K>)...}};
}

void* entry_for(const char* name) {
    static const auto entries = make_entries(std::make_index_sequence<kNameCount>());
    for (std::size_t i = 0; i < kNameCount; ++i)
        if (std::string(kNames[i]) == name) return entries[i];
    return nullptr;
}

struct GenericRegistration {
    GenericRegistration() {
        for (std::size_t i = 0; i < tarvex::kGenericTableCount; ++i) {
            const tarvex::GenericTableDef& def = tarvex::kGenericTables[i];
            std::string type = std::string(tarvex::generic_type_prefix(def.kind)) + def.hash;
            const char* const* names = tarvex::generic_entry_names(def);
            for (std::size_t k = 0; names && k < def.variant; ++k) {
                void* fn = entry_for(names[k]);
                if (fn) register_entry(type.c_str(), names[k], fn);
            }
        }
    }
};
const GenericRegistration kRegistration;

}  // namespace
}  // namespace tarvex_ref
