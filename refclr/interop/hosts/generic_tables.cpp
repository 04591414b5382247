// The generic collection interop types of the reference interop assembly:
// "Tarvex.Glimmex.Generic.SiApiCntList_<H>", "...SiApiCntCollection_<H>",
// "...SiApiEnumerable_<H>", "...SiApiEnumerator_<H>",
// "...SiApiReadOnlyCollection_<H>", "...SiApiList_<H>" and "...SiApiArray_<H>",
// every entry of every table the extension binds, registered from the
// extension's own table list.
//
// The collection entries work on list storage (list_ops.h) with the element
// codec of the hash's element kind; the cast family of each table uses the
// object model with a managed target type per table:
//
//   SiApiCntList_<H>             System.Collections.Generic.IList`1[<H>]
//   SiApiCntCollection_<H>       System.Collections.Generic.ICollection`1[<H>]
//   SiApiEnumerable_<H>          System.Collections.Generic.IEnumerable`1[<H>]
//   SiApiEnumerator_<H>          System.Collections.Generic.IEnumerator`1[<H>]
//   SiApiReadOnlyCollection_<H>  System.Collections.ObjectModel.ReadOnlyCollection`1[<H>] (class forms)
//   SiApiList_<H>                System.Collections.Generic.List`1[<H>]   (class forms)
//   SiApiArray_<H>               System.Array`1[<H>]                      (class forms)
//
// and per hash the classes System.Collections.Generic.List`1[<H>] (a list
// implementing IList`1[<H>]), System.Array`1[<H>] (an array: base
// System.Array, implementing IList`1[<H>]) and
// System.Collections.Generic.List`1+Enumerator[<H>] (the enumerators
// "GetEnumerator" makes).
//
// Which entries a table may bind is decided by entry groups (below): the
// collection entries of its element codec, "MoveNext", "GetEnumerator", and the
// record or the class form of the cast family. A static check proves that
// every name of every entry list of every table kind is in the groups of
// every table of that kind, so no table of kGenericTables lacks an entry.
#include <array>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#define TARVEX_GENERIC_TABLES_DATA_ONLY
#include "generic_tables.h"
#include "objects/list_ops.h"
#include "objects/model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace lists {
namespace {

using tarvex::ElementKind;
using tarvex::GenericKind;
using tarvex::GenericTableDef;
using tarvex::kGenericTableCount;
using tarvex::kGenericTables;

template <ElementKind K>
struct CodecOf;
template <>
struct CodecOf<ElementKind::Handle> {
    using type = HandleCodec;
    using NoCheck = tarvex::HandleNoCheckEntry;
};
template <>
struct CodecOf<ElementKind::String> {
    using type = StringCodec;
    using NoCheck = tarvex::ObjectNoCheckEntry;
};
template <>
struct CodecOf<ElementKind::Object> {
    using type = VariantCodec;
    using NoCheck = tarvex::ObjectNoCheckEntry;
};
template <>
struct CodecOf<ElementKind::Int32> {
    using type = Int32Codec;
    using NoCheck = tarvex::Int32NoCheckEntry;
};
template <>
struct CodecOf<ElementKind::Int64> {
    using type = Int64Codec;
    using NoCheck = tarvex::Int64NoCheckEntry;
};
template <>
struct CodecOf<ElementKind::DateTime> {
    using type = DateTimeCodec;
    using NoCheck = tarvex::DateTimeNoCheckEntry;
};
template <>
struct CodecOf<ElementKind::Bytes> {
    using type = BytesCodec;
    using NoCheck = tarvex::ObjectNoCheckEntry;
};
template <>
struct CodecOf<ElementKind::Enum> {
    using type = EnumCodec;
    using NoCheck = tarvex::Int32NoCheckEntry;
};
// Interface elements: the NoCheck getter fills its third argument.
template <>
struct CodecOf<ElementKind::Interface> {
    using type = InterfaceCodec;
};

// The entry point as exactly the contract's type: a function of another type
// does not compile.
template <typename Fn>
void* typed(Fn fn) {
    return entry_ptr(fn);
}

// The NoCheck getter of an element kind (DateTime's and Interface's fill their third argument).
template <ElementKind K>
void* no_check_entry() {
    using Ops = ListOps<typename CodecOf<K>::type>;
    if constexpr (K == ElementKind::DateTime)
        return typed<tarvex::DateTimeNoCheckEntry>(&Ops::sq_get_item_no_check_into);
    else if constexpr (K == ElementKind::Interface)
        return typed<tarvex::InterfaceNoCheckEntry>(&Ops::sq_get_item_no_check_into);
    else
        return typed<typename CodecOf<K>::NoCheck>(&Ops::sq_get_item_no_check);
}

std::string generic_name(const char* prefix, const char* hash) { return std::string(prefix) + "[" + hash + "]"; }

const char* cast_prefix(GenericKind kind) {
    switch (kind) {
        case GenericKind::CntList: return "System.Collections.Generic.IList`1";
        case GenericKind::CntCollection: return "System.Collections.Generic.ICollection`1";
        case GenericKind::Enumerator: return "System.Collections.Generic.IEnumerator`1";
        case GenericKind::ReadOnlyCollection: return "System.Collections.ObjectModel.ReadOnlyCollection`1";
        case GenericKind::List: return "System.Collections.Generic.List`1";
        case GenericKind::Array: return "System.Array`1";
        default: return "System.Collections.Generic.IEnumerable`1";
    }
}

// The table-specific entries: the cast family against the table's managed
// target type and, for enumerables, the enumerator type it makes. One body
// each, told the table's index by a trampoline per table (Own<I>).
struct TableNames {
    std::string target;      // the cast family's managed type
    std::string enumerator;  // the class of the enumerators GetEnumerator makes
};

const TableNames& names_of(std::size_t table) {
    static const std::vector<TableNames> all = [] {
        std::vector<TableNames> v;
        v.reserve(kGenericTableCount);
        for (const GenericTableDef& def : kGenericTables)
            v.push_back(TableNames{generic_name(cast_prefix(def.kind), def.hash),
                                   generic_name("System.Collections.Generic.List`1+Enumerator", def.hash)});
        return v;
    }();
    return all[table];
}

const char* target(std::size_t table) { return names_of(table).target.c_str(); }

int32_t identity(long long v) { return static_cast<int32_t>(v); }

int32_t table_type_of(std::size_t table, ManagedHandle* out) {
    if (out) *out = nullptr;
    Call c("btp_TypeOf");
    return run_entry<int32_t>(c, 0, &identity, [&] { return model::type_of(target(table), out); });
}
int32_t table_cast_to(std::size_t table, const ObjectArg* src, ManagedHandle* out) {
    if (out) *out = nullptr;
    Call c("btp_CastTo");
    c.object_arg(src);
    return run_entry<int32_t>(c, -1, &identity, [&] { return model::cast_record(target(table), src, out); });
}
int32_t table_cast_as(std::size_t table, const ObjectArg* src, ManagedHandle* out) {
    if (out) *out = nullptr;
    Call c("btp_CastAs");
    c.object_arg(src);
    return run_entry<int32_t>(c, -1, &identity, [&] { return model::cast_record(target(table), src, out); });
}
int32_t table_reinterpret(std::size_t table, ManagedHandle src, ManagedHandle* out) {
    if (out) *out = nullptr;
    Call c("btp_ReInterpretObj");
    c.handle(src);
    return run_entry<int32_t>(c, 0, &identity, [&] { return model::reinterpret(target(table), src, out); });
}
// The "assignable" script decides first (model).
int32_t table_is_assignable(std::size_t table, const ObjectArg* src) {
    Call c("btp_IsAssignable");
    c.object_arg(src);
    if (c.begin()) return raised_answer(c.entry(), 0);
    return model::is_assignable_record(target(table), src);
}
// The class forms (SiApiList_<H>, SiApiArray_<H>): a plain handle.
int32_t table_cast_as_handle(std::size_t table, ManagedHandle src, ManagedHandle* out) {
    if (out) *out = nullptr;
    Call c("btp_CastAs");
    c.handle(src);
    return run_entry<int32_t>(c, -1, &identity, [&] { return model::cast_handle(target(table), src, out); });
}
int32_t table_is_assignable_handle(std::size_t table, ManagedHandle src) {
    Call c("btp_IsAssignable");
    c.handle(src);
    if (c.begin()) return raised_answer(c.entry(), 0);
    return model::is_assignable_handle(target(table), src);
}
int32_t table_get_enumerator(std::size_t table, ManagedHandle h, TypedHandle* out) {
    return lists::get_enumerator(names_of(table).enumerator.c_str(), h, out);
}

// The entry points of one table, each exactly the contract's type.
struct OwnEntries {
    BtpTypeOfEntry type_of;
    BtpCastRecordEntry cast_to;
    BtpCastRecordEntry cast_as;
    BtpReInterpretEntry reinterpret;
    BtpIsAssignableRecordEntry is_assignable;
    BtpCastHandleEntry cast_as_handle;
    BtpIsAssignableHandleEntry is_assignable_handle;
    tarvex::GetEnumeratorEntry get_enumerator;
};

template <std::size_t I>
struct Own {
    static int32_t type_of(ManagedHandle* out) { return table_type_of(I, out); }
    static int32_t cast_to(const ObjectArg* src, ManagedHandle* out) { return table_cast_to(I, src, out); }
    static int32_t cast_as(const ObjectArg* src, ManagedHandle* out) { return table_cast_as(I, src, out); }
    static int32_t reinterpret(ManagedHandle src, ManagedHandle* out) { return table_reinterpret(I, src, out); }
    static int32_t is_assignable(const ObjectArg* src) { return table_is_assignable(I, src); }
    static int32_t cast_as_handle(ManagedHandle src, ManagedHandle* out) {
        return table_cast_as_handle(I, src, out);
    }
    static int32_t is_assignable_handle(ManagedHandle src) { return table_is_assignable_handle(I, src); }
    static int32_t get_enumerator(ManagedHandle h, TypedHandle* out) { return table_get_enumerator(I, h, out); }
    static constexpr OwnEntries kEntries{&type_of,       &cast_to,        &cast_as,
                                         &reinterpret,   &is_assignable,  &cast_as_handle,
                                         &is_assignable_handle, &get_enumerator};
};

template <std::size_t... I>
constexpr std::array<OwnEntries, sizeof...(I)> own_entries(std::index_sequence<I...>) {
    return {{Own<I>::kEntries...}};
}
constexpr std::array<OwnEntries, kGenericTableCount> kOwnEntries =
    own_entries(std::make_index_sequence<kGenericTableCount>());

// ---- entry groups ------------------------------------------------------------------------------
// Each group lists (name, entry point) once; the names alone feed the static
// check, the pairs the registration (Ops, T, RemoveOps and kKind come from
// codec_entries, own from register_table).

// The collection entries of one element codec, shared by every table of the kind.
#define TARVEX_REF_COLLECTION_ENTRIES(X)                                              \
    X("SqLength", typed<tarvex::HandleEntry>(&Ops::sq_length))                        \
    X("SqGetItem", typed<typename T::SqGetItem>(&Ops::sq_get_item))                   \
    X("SqGetItemNoCheck", no_check_entry<kKind>())                                    \
    X("SqSetItem", typed<typename T::SqSetItem>(&Ops::sq_set_item))                   \
    X("SqSetItemNoChek", typed<typename T::SqSetItemNoCheck>(&Ops::sq_set_item_no_check)) \
    X("Insert", typed<typename T::Insert>(&Ops::insert))                              \
    X("RemoveAt", typed<tarvex::HandleIntEntry>(&Ops::remove_at))                     \
    X("Pop", typed<typename T::Pop>(&Ops::pop))                                       \
    X("SqInplaceConcat", typed<tarvex::ConcatEntry>(&Ops::concat))                    \
    X("SqInplaceRepeat", typed<tarvex::HandleIntEntry>(&Ops::repeat))                 \
    X("MpSetItems", typed<tarvex::MpSetItemsEntry>(&Ops::mp_set_items))               \
    X("MpRemoveItems", typed<tarvex::MpRemoveItemsEntry>(&RemoveOps::mp_remove_items)) \
    X("Reverse", typed<tarvex::HandleEntry>(&Ops::reverse))                           \
    X("Sort", typed<tarvex::HandleIntEntry>(&Ops::sort))                              \
    X("IndexBy", typed<typename T::IndexBy>(&Ops::index_by))                          \
    X("CountOf", typed<typename T::ElementEntry>(&Ops::count_of))                     \
    X("Add", typed<typename T::ElementEntry>(&Ops::add))                              \
    X("Remove", typed<typename T::ElementEntry>(&Ops::remove))                        \
    X("Clear", typed<tarvex::HandleEntry>(&Ops::clear))                               \
    X("SqContains", typed<typename T::ElementEntry>(&Ops::contains))                  \
    X("EnsureCapacity", typed<tarvex::HandleIntEntry>(&Ops::ensure_capacity))
#define TARVEX_REF_ENUMERATOR_ENTRIES(X) X("MoveNext", typed<tarvex::MoveNextEntry>(&Ops::move_next))
#define TARVEX_REF_ENUMERABLE_ENTRIES(X) X("GetEnumerator", entry_ptr(own.get_enumerator))
// Interfaces' casts: records.
#define TARVEX_REF_RECORD_CASTS(X)                                           \
    X("btp_TypeOf", entry_ptr(own.type_of))                    \
    X("btp_CastTo", entry_ptr(own.cast_to))                \
    X("btp_CastAs", entry_ptr(own.cast_as))                \
    X("btp_ReInterpretObj", entry_ptr(own.reinterpret))   \
    X("btp_IsAssignable", entry_ptr(own.is_assignable))
// Classes' casts (SiApiList_<H>, SiApiArray_<H>, SiApiReadOnlyCollection_<H>):
// "btp_CastAs" and "btp_IsAssignable" take the plain handle.
#define TARVEX_REF_CLASS_CASTS(X)                                            \
    X("btp_TypeOf", entry_ptr(own.type_of))                    \
    X("btp_CastTo", entry_ptr(own.cast_to))                \
    X("btp_CastAs", entry_ptr(own.cast_as_handle))         \
    X("btp_ReInterpretObj", entry_ptr(own.reinterpret))   \
    X("btp_IsAssignable", entry_ptr(own.is_assignable_handle))

#define TARVEX_REF_NAME(name, fn) name,
constexpr const char* kCollectionNames[] = {TARVEX_REF_COLLECTION_ENTRIES(TARVEX_REF_NAME)};
constexpr const char* kEnumeratorNames[] = {TARVEX_REF_ENUMERATOR_ENTRIES(TARVEX_REF_NAME)};
constexpr const char* kEnumerableNames[] = {TARVEX_REF_ENUMERABLE_ENTRIES(TARVEX_REF_NAME)};
constexpr const char* kRecordCastNames[] = {TARVEX_REF_RECORD_CASTS(TARVEX_REF_NAME)};
constexpr const char* kClassCastNames[] = {TARVEX_REF_CLASS_CASTS(TARVEX_REF_NAME)};
#undef TARVEX_REF_NAME

enum Group : unsigned {
    kCollectionGroup = 1,
    kEnumeratorGroup = 2,
    kEnumerableGroup = 4,
    kRecordCastGroup = 8,
    kClassCastGroup = 16,
};

// The groups a table of this kind takes its entries from.
constexpr unsigned groups_of(GenericKind table) {
    unsigned g = kEnumeratorGroup | kEnumerableGroup | kCollectionGroup;
    g |= table == GenericKind::List || table == GenericKind::Array || table == GenericKind::ReadOnlyCollection
             ? kClassCastGroup
             : kRecordCastGroup;
    return g;
}

// ---- the static check ----------------------------------------------------------------------------
constexpr bool same_name(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

template <std::size_t N>
constexpr bool listed(const char* const (&names)[N], const char* name) {
    for (const char* n : names)
        if (same_name(n, name)) return true;
    return false;
}

constexpr bool provided(unsigned groups, const char* name) {
    return ((groups & kCollectionGroup) && listed(kCollectionNames, name)) ||
           ((groups & kEnumeratorGroup) && listed(kEnumeratorNames, name)) ||
           ((groups & kEnumerableGroup) && listed(kEnumerableNames, name)) ||
           ((groups & kRecordCastGroup) && listed(kRecordCastNames, name)) ||
           ((groups & kClassCastGroup) && listed(kClassCastNames, name));
}

template <std::size_t N>
constexpr bool all_provided(unsigned groups, const char* const (&names)[N]) {
    for (const char* n : names)
        if (!provided(groups, n)) return false;
    return true;
}

// Every name of every entry list of the kind (a table binds a prefix of one).
// generic_entry_names() is not constexpr, so the lists are named here; the
// collection tests check the resolver for every table through it.
constexpr bool kind_complete(GenericKind kind, unsigned groups) {
    switch (kind) {
        case GenericKind::CntList:
            return all_provided(groups, tarvex::kCntList19Entries) && all_provided(groups, tarvex::kCntList16Entries) &&
                   all_provided(groups, tarvex::kCntList1Entries);
        case GenericKind::CntCollection: return all_provided(groups, tarvex::kCntCollection12Entries);
        case GenericKind::Enumerable:
            return all_provided(groups, tarvex::kEnumerable5Entries) &&
                   all_provided(groups, tarvex::kEnumerable2Entries);
        case GenericKind::Enumerator: return all_provided(groups, tarvex::kEnumerator5Entries);
        case GenericKind::ReadOnlyCollection: return all_provided(groups, tarvex::kReadOnlyCollection11Entries);
        case GenericKind::List: return all_provided(groups, tarvex::kList26Entries);
        case GenericKind::Array:
            return all_provided(groups, tarvex::kArray16Entries) && all_provided(groups, tarvex::kArray1Entries);
    }
    return false;
}

constexpr bool every_table_complete() {
    for (const GenericTableDef& def : kGenericTables)
        if (!kind_complete(def.kind, groups_of(def.kind))) return false;
    return true;
}
static_assert(every_table_complete(),
              "a table of kGenericTables names an entry that no entry group of generic_tables.cpp provides");

// ---- registration ----------------------------------------------------------------------------------
struct Named {
    const char* name;
    void* fn;
};

// The collection entries and "MoveNext" of
// one element kind; `list` takes the List tables' MpRemoveItems, which reads a
// step -1 range from its lowest index (every other body is shared).
template <ElementKind kKind>
std::vector<Named> codec_entries(bool list) {
    using C = typename CodecOf<kKind>::type;
    using Ops = ListOps<C>;
    std::vector<Named> all;
#define TARVEX_REF_NAMED(name, fn) all.push_back(Named{name, fn});
    {
        using T = tarvex::ListEntryTypes<typename C::In, typename C::Out>;
        if (list) {
            using RemoveOps = ListOps<C, ArrayListFlavor>;
            TARVEX_REF_COLLECTION_ENTRIES(TARVEX_REF_NAMED)
        } else {
            using RemoveOps = Ops;
            TARVEX_REF_COLLECTION_ENTRIES(TARVEX_REF_NAMED)
        }
    }
    TARVEX_REF_ENUMERATOR_ENTRIES(TARVEX_REF_NAMED)
    return all;
}

std::vector<Named> codec_entries_of(ElementKind kind, bool list) {
    switch (kind) {
        case ElementKind::Handle: return codec_entries<ElementKind::Handle>(list);
        case ElementKind::String: return codec_entries<ElementKind::String>(list);
        case ElementKind::Object: return codec_entries<ElementKind::Object>(list);
        case ElementKind::Int32: return codec_entries<ElementKind::Int32>(list);
        case ElementKind::Int64: return codec_entries<ElementKind::Int64>(list);
        case ElementKind::DateTime: return codec_entries<ElementKind::DateTime>(list);
        case ElementKind::Bytes: return codec_entries<ElementKind::Bytes>(list);
        case ElementKind::Enum: return codec_entries<ElementKind::Enum>(list);
        case ElementKind::Interface: return codec_entries<ElementKind::Interface>(list);
    }
    return {};
}

// Every entry table `table` may bind: its groups' entries.
std::vector<Named> entries_of(std::size_t table) {
    const GenericTableDef& def = kGenericTables[table];
    const ElementKind kind = tarvex::element_kind_of(def.hash);
    const unsigned groups = groups_of(def.kind);
    const OwnEntries& own = kOwnEntries[table];
    std::vector<Named> all;
    // The codec group holds the collection entries and MoveNext together.
    if ((groups & (kCollectionGroup | kEnumeratorGroup)) != 0) all = codec_entries_of(kind, def.kind == GenericKind::List);
#define TARVEX_REF_NAMED(name, fn) all.push_back(Named{name, fn});
    if ((groups & kEnumerableGroup) != 0) {
        TARVEX_REF_ENUMERABLE_ENTRIES(TARVEX_REF_NAMED)
    }
    if ((groups & kRecordCastGroup) != 0) {
        TARVEX_REF_RECORD_CASTS(TARVEX_REF_NAMED)
    }
    if ((groups & kClassCastGroup) != 0) {
        TARVEX_REF_CLASS_CASTS(TARVEX_REF_NAMED)
    }
#undef TARVEX_REF_NAMED
    return all;
}

#undef TARVEX_REF_COLLECTION_ENTRIES
#undef TARVEX_REF_ENUMERATOR_ENTRIES
#undef TARVEX_REF_ENUMERABLE_ENTRIES
#undef TARVEX_REF_RECORD_CASTS
#undef TARVEX_REF_CLASS_CASTS

// The first `variant` names of the table's variant with their entry points
// (each provided: the static check above); the registry asks on the first
// lookup of the table's type.
void list_table(std::size_t table, std::vector<NamedEntry>* out) {
    const GenericTableDef& def = kGenericTables[table];
    const char* const* names = tarvex::generic_entry_names(def);
    const std::vector<Named> all = entries_of(table);
    for (std::size_t k = 0; names && k < def.variant; ++k) {
        for (const Named& n : all) {
            if (std::strcmp(n.name, names[k]) != 0) continue;
            out->push_back(NamedEntry{names[k], n.fn});
            break;
        }
    }
}

void register_table(std::size_t table) {
    const GenericTableDef& def = kGenericTables[table];
    const std::string type = std::string(tarvex::generic_type_prefix(def.kind)) + def.hash;
    register_entry_source(type.c_str(), list_table, table);
}

// The generic interfaces and classes of every element hash.
void register_generic_types() {
    std::set<std::string> hashes, read_only;
    for (std::size_t i = 0; i < kGenericTableCount; ++i) {
        hashes.insert(kGenericTables[i].hash);
        if (kGenericTables[i].kind == GenericKind::ReadOnlyCollection) read_only.insert(kGenericTables[i].hash);
    }
    for (const std::string& h : hashes) {
        const char* hash = h.c_str();
        const std::string enumerable = generic_name("System.Collections.Generic.IEnumerable`1", hash);
        const std::string collection = generic_name("System.Collections.Generic.ICollection`1", hash);
        const std::string list = generic_name("System.Collections.Generic.IList`1", hash);
        const std::string enumerator = generic_name("System.Collections.Generic.IEnumerator`1", hash);
        const std::string list_class = generic_name("System.Collections.Generic.List`1", hash);
        const std::string array_class = generic_name("System.Array`1", hash);
        const std::string enumerator_class = generic_name("System.Collections.Generic.List`1+Enumerator", hash);
        const std::string read_only_collection = generic_name("System.Collections.ObjectModel.ReadOnlyCollection`1", hash);
        const char* const enumerable_ifaces[] = {"System.Collections.IEnumerable", nullptr};
        const char* const collection_ifaces[] = {enumerable.c_str(), nullptr};
        const char* const list_ifaces[] = {collection.c_str(), nullptr};
        const char* const enumerator_ifaces[] = {"System.Collections.IEnumerator", "System.IDisposable", nullptr};
        const char* const list_class_ifaces[] = {list.c_str(), "System.Collections.IList", nullptr};
        const char* const array_class_ifaces[] = {list.c_str(), nullptr};
        const char* const enumerator_class_ifaces[] = {enumerator.c_str(), nullptr};
        const char* const read_only_ifaces[] = {list.c_str(), nullptr};
        const model::TypeDef defs[] = {
            {enumerable.c_str(), nullptr, enumerable_ifaces, model::kInterface},
            {collection.c_str(), nullptr, collection_ifaces, model::kInterface},
            {list.c_str(), nullptr, list_ifaces, model::kInterface},
            {enumerator.c_str(), nullptr, enumerator_ifaces, model::kInterface},
            {list_class.c_str(), nullptr, list_class_ifaces, model::kClass},
            // System.Array (a class implementing System.Collections.IList) is the adapters' (adapters.cpp).
            {array_class.c_str(), "System.Array", array_class_ifaces, model::kClass},
            {enumerator_class.c_str(), nullptr, enumerator_class_ifaces, model::kClass},
            {read_only.count(h) ? read_only_collection.c_str() : nullptr, nullptr, read_only_ifaces,
             model::kInterface},
        };
        model::register_types(defs, sizeof defs / sizeof defs[0]);  // a null name is skipped
    }
}

struct GenericRegistration {
    GenericRegistration() {
        register_generic_types();
        for (std::size_t i = 0; i < kGenericTableCount; ++i) register_table(i);
    }
};
const GenericRegistration kRegistration;

}  // namespace
}  // namespace lists
}  // namespace tarvex_ref
