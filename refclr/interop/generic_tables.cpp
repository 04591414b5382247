// The generic collection interop types of the reference interop assembly:
// "Tarvex.Glimmex.Generic.SiApiCntList_<H>", "...SiApiCntCollection_<H>",
// "...SiApiEnumerable_<H>", "...SiApiEnumerator_<H>" and
// "...SiApiReadOnlyCollection_<H>", every entry of every table the extension
// binds, registered from the extension's own table list.
//
// The collection entries work on list storage (list_ops.h) with the element
// codec of the hash's element kind; the cast family of each table uses the
// object model with a managed target type per table:
//
//   SiApiCntList_<H>             System.Collections.Generic.IList`1[<H>]
//   SiApiCntCollection_<H>       System.Collections.Generic.ICollection`1[<H>]
//   SiApiEnumerable_<H>          System.Collections.Generic.IEnumerable`1[<H>]
//   SiApiEnumerator_<H>          System.Collections.Generic.IEnumerator`1[<H>]
//   SiApiReadOnlyCollection_<H>  System.Collections.ObjectModel.ReadOnlyCollection`1[<H>]
//
// and per hash the classes System.Collections.Generic.List`1[<H>] (a list
// implementing IList`1[<H>]) and System.Collections.Generic.List`1+Enumerator[<H>]
// (the enumerators "GetEnumerator" makes).
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#define TARVEX_GENERIC_TABLES_DATA_ONLY
#include "../../runtime/generic_tables.h"
#include "list_ops.h"
#include "model.h"
#include "registry.h"

namespace tarvex_ref {
namespace lists {
namespace {

using tarvex::ElementKind;
using tarvex::GenericKind;
using tarvex::GenericTableDef;
using tarvex::kGenericTableCount;
using tarvex::kGenericTables;

// The primary template has no body on purpose of the mapping: an ElementKind without a
// specialization below stops the build in entries_of instead of binding a wrong codec. Each
// specialization pairs the list codec with the function type its unchecked getter must have.
template <ElementKind K>
struct CodecOf;
template <>
struct CodecOf<ElementKind::Handle> {
    using type = HandleCodec;
    using NoCheck = tarvex::HandleNoCheckEntry;
};
// Strings and objects keep different codecs but share ObjectNoCheckEntry as the type of the
// unchecked getter.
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

// The entry point as exactly the contract's type: a function of another type
// does not compile.
template <typename Fn>
void* typed(Fn fn) {
    // Fn is always spelled out by the callers, so the argument has to convert to it. After this
    // line the signature is gone (void*), which makes this the last point where a mismatch can be
    // caught.
    return entry_ptr(fn);
}

// For the prefix "System.Collections.Generic.IList`1" and a hash "X" this gives
// "System.Collections.Generic.IList`1[X]". Neither argument may be null.
std::string generic_name(const char* prefix, const char* hash) { return std::string(prefix) + "[" + hash + "]"; }

// The default case serves the enumerable tables, and would also take a kind added later, so a new
// GenericKind needs its own case unless IEnumerable`1 is its cast target.
const char* cast_prefix(GenericKind kind) {
    switch (kind) {
        case GenericKind::CntList: return "System.Collections.Generic.IList`1";
        case GenericKind::CntCollection: return "System.Collections.Generic.ICollection`1";
        case GenericKind::Enumerator: return "System.Collections.Generic.IEnumerator`1";
        case GenericKind::ReadOnlyCollection: return "System.Collections.ObjectModel.ReadOnlyCollection`1";
        default: return "System.Collections.Generic.IEnumerable`1";
    }
}

// The table-specific entries of kGenericTables[I]: its cast family and, for
// enumerables, the enumerator type it makes.
template <std::size_t I>
struct TableEntries {
    // Built on the first call and kept, one string per table index, so the returned pointer stays
    // valid between calls and loading the library does not build it. Initialisation of a local
    // static is thread-safe.
    static const char* target() {
        static const std::string t = generic_name(cast_prefix(kGenericTables[I].kind), kGenericTables[I].hash);
        return t.c_str();
    }
    // Given to run_entry as the step from a long long to the entry's int32_t result; a value
    // outside the int32_t range is narrowed, not refused.
    static int32_t identity(long long v) { return static_cast<int32_t>(v); }

    static int32_t type_of(ManagedHandle* out) {
        // Cleared before anything else, so a path that ends early leaves the caller a null handle
        // and not whatever the variable held. The cast entries below do the same, and a null out
        // is tolerated at this step.
        if (out) *out = nullptr;
        Call c("btp_TypeOf");
        return run_entry<int32_t>(c, 0, &identity, [&] { return model::type_of(target(), out); });
    }
    static int32_t cast_to(const ObjectArg* src, ManagedHandle* out) {
        if (out) *out = nullptr;
        Call c("btp_CastTo");
        c.object_arg(src);
        return run_entry<int32_t>(c, -1, &identity, [&] { return model::cast_record(target(), src, out); });
    }
    // Does the same model work as cast_to, but under its own entry name. Log lines, scripted
    // raises and result scripts are keyed by that name, so the two cannot share one Call.
    static int32_t cast_as(const ObjectArg* src, ManagedHandle* out) {
        if (out) *out = nullptr;
        Call c("btp_CastAs");
        c.object_arg(src);
        return run_entry<int32_t>(c, -1, &identity, [&] { return model::cast_record(target(), src, out); });
    }
    // Takes a bare handle where the casts take an ObjectArg record, hence handle() and not
    // object_arg() for the log token.
    static int32_t reinterpret(ManagedHandle src, ManagedHandle* out) {
        if (out) *out = nullptr;
        Call c("btp_ReInterpretObj");
        c.handle(src);
        return run_entry<int32_t>(c, 0, &identity, [&] { return model::reinterpret(target(), src, out); });
    }
    // The "assignable" script decides first (model).
    static uint8_t is_assignable(const ObjectArg* src) {
        Call c("btp_IsAssignable");
        c.object_arg(src);
        // This entry calls begin() itself instead of going through run_entry. When a scripted
        // raise was just raised, 0 ("not assignable") is only the neutral value beside the pending
        // exception, and the model is not asked.
        if (c.begin()) return 0;
        return model::is_assignable_record(target(), src);
    }
    static int32_t get_enumerator(ManagedHandle h, TypedHandle* out) {
        // One name per table index, made on the first call, for example
        // "System.Collections.Generic.List`1+Enumerator[X]" for a hash "X". It has to match the
        // enumerator class register_generic_types registers for the same hash.
        static const std::string type =
            generic_name("System.Collections.Generic.List`1+Enumerator", kGenericTables[I].hash);
        // The lists:: qualifier is needed: inside this struct the plain name finds this
        // two-argument member, which hides the namespace function.
        return lists::get_enumerator(type.c_str(), h, out);
    }
};

// Ties an entry name to its type-erased function while a table is being registered; the names are
// string literals, so copying the pointer is enough.
struct Named {
    const char* name;
    void* fn;
};

// Every entry a table of kGenericTables[I] may bind, whatever its kind: the
// collection entries of the hash's element codec and the table's own entries.
template <std::size_t I>
std::vector<Named> entries_of() {
    // Must be a compile-time constant because it selects the CodecOf specialization; it is worked
    // out from the table's hash text, not from the table's kind.
    constexpr ElementKind kKind = tarvex::element_kind_of(kGenericTables[I].hash);
    using C = typename CodecOf<kKind>::type;
    using Ops = ListOps<C>;
    using T = tarvex::ListEntryTypes<typename C::In, typename C::Out>;
    using Own = TableEntries<I>;
    void* no_check = nullptr;
    // With if constexpr the branch not taken is not instantiated, so only the getter that belongs
    // to this codec has to fit its contract type. DateTime lists bind the separate _into function.
    if constexpr (kKind == ElementKind::DateTime)
        no_check = typed<tarvex::DateTimeNoCheckEntry>(&Ops::sq_get_item_no_check_into);
    else
        no_check = typed<typename CodecOf<kKind>::NoCheck>(&Ops::sq_get_item_no_check);
    // Taking these addresses instantiates every operation for the table's codec, so a codec must
    // support them all, even those the table does not bind. Names are compared as exact text in
    // register_table, which makes their spelling, "SqSetItemNoChek" included, part of the
    // contract.
    return {
        {"SqLength", typed<tarvex::HandleEntry>(&Ops::sq_length)},
        {"SqGetItem", typed<typename T::SqGetItem>(&Ops::sq_get_item)},
        {"SqGetItemNoCheck", no_check},
        {"SqSetItem", typed<typename T::SqSetItem>(&Ops::sq_set_item)},
        {"SqSetItemNoChek", typed<typename T::SqSetItemNoCheck>(&Ops::sq_set_item_no_check)},
        {"Insert", typed<typename T::Insert>(&Ops::insert)},
        {"RemoveAt", typed<tarvex::HandleIntEntry>(&Ops::remove_at)},
        {"Pop", typed<typename T::Pop>(&Ops::pop)},
        {"SqInplaceConcat", typed<tarvex::ConcatEntry>(&Ops::concat)},
        {"SqInplaceRepeat", typed<tarvex::HandleIntEntry>(&Ops::repeat)},
        {"MpSetItems", typed<tarvex::MpSetItemsEntry>(&Ops::mp_set_items)},
        {"MpRemoveItems", typed<tarvex::MpRemoveItemsEntry>(&Ops::mp_remove_items)},
        {"Reverse", typed<tarvex::HandleEntry>(&Ops::reverse)},
        {"Sort", typed<tarvex::HandleIntEntry>(&Ops::sort)},
        {"IndexBy", typed<typename T::IndexBy>(&Ops::index_by)},
        {"CountOf", typed<typename T::ElementEntry>(&Ops::count_of)},
        {"Add", typed<typename T::ElementEntry>(&Ops::add)},
        {"Remove", typed<typename T::ElementEntry>(&Ops::remove)},
        {"Clear", typed<tarvex::HandleEntry>(&Ops::clear)},
        {"SqContains", typed<typename T::ElementEntry>(&Ops::contains)},
        {"GetEnumerator", typed<tarvex::GetEnumeratorEntry>(&Own::get_enumerator)},
        {"MoveNext", typed<tarvex::MoveNextEntry>(&Ops::move_next)},
        {"btp_TypeOf", typed<BtpTypeOfEntry>(&Own::type_of)},
        {"btp_CastTo", typed<BtpCastRecordEntry>(&Own::cast_to)},
        {"btp_CastAs", typed<BtpCastRecordEntry>(&Own::cast_as)},
        {"btp_ReInterpretObj", typed<BtpReInterpretEntry>(&Own::reinterpret)},
        {"btp_IsAssignable", typed<BtpIsAssignableRecordEntry>(&Own::is_assignable)},
    };
}

// Registers the first `variant` names of the table's variant.
template <std::size_t I>
void register_table() {
    const GenericTableDef& def = kGenericTables[I];
    // The same prefix serves all tables of a kind and the hash tells them apart, as in
    // "Tarvex.Glimmex.Generic.SiApiCntList_" followed by the hash.
    const std::string type = std::string(tarvex::generic_type_prefix(def.kind)) + def.hash;
    const char* const* names = tarvex::generic_entry_names(def);
    const std::vector<Named> all = entries_of<I>();
    // The variant is a count: 3 binds names[0] to names[2]. The name array must hold at least that
    // many, and a null array registers nothing.
    for (std::size_t k = 0; names && k < def.variant; ++k) {
        void* fn = nullptr;
        // The scan does not stop at a match, so if a name stood twice in the list the later
        // function would win.
        for (const Named& n : all)
            if (std::strcmp(n.name, names[k]) == 0) fn = n.fn;
        // The type text lives in a local string, so these entries cannot go through
        // register_entry_table, which keeps the records it is given. A name without a function is
        // reported on stderr and skipped; the remaining names are still registered.
        if (fn) register_entry(type.c_str(), names[k], fn);
        else std::fprintf(stderr, "refclr: no generic entry %s/%s\n", type.c_str(), names[k]);
    }
}

// The index has to be a template argument, so a run-time loop cannot do this. The comma fold runs
// the tables in ascending index order.
template <std::size_t... I>
void register_tables(std::index_sequence<I...>) {
    (register_table<I>(), ...);
}

// The generic interfaces and classes of every element hash.
void register_generic_types() {
    // Several tables can share a hash; the sets reduce them to one round of type definitions per
    // hash. read_only is the subset that has a ReadOnlyCollection table.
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
        const std::string enumerator_class = generic_name("System.Collections.Generic.List`1+Enumerator", hash);
        const std::string read_only_collection = generic_name("System.Collections.ObjectModel.ReadOnlyCollection`1", hash);
        // Each array names direct parents only and ends with a null pointer. Together they form
        // the chain IList`1 to ICollection`1 to IEnumerable`1 to the plain IEnumerable. The
        // generic names point into this iteration's strings.
        const char* const enumerable_ifaces[] = {"System.Collections.IEnumerable", nullptr};
        const char* const collection_ifaces[] = {enumerable.c_str(), nullptr};
        const char* const list_ifaces[] = {collection.c_str(), nullptr};
        const char* const enumerator_ifaces[] = {"System.Collections.IEnumerator", "System.IDisposable", nullptr};
        // The list class carries both the generic and the non-generic list interface;
        // ICollection`1 and IEnumerable`1 are reached through the generic one.
        const char* const list_class_ifaces[] = {list.c_str(), "System.Collections.IList", nullptr};
        const char* const enumerator_class_ifaces[] = {enumerator.c_str(), nullptr};
        const char* const read_only_ifaces[] = {list.c_str(), nullptr};
        const model::TypeDef defs[] = {
            {enumerable.c_str(), nullptr, enumerable_ifaces, model::kInterface},
            {collection.c_str(), nullptr, collection_ifaces, model::kInterface},
            {list.c_str(), nullptr, list_ifaces, model::kInterface},
            {enumerator.c_str(), nullptr, enumerator_ifaces, model::kInterface},
            {list_class.c_str(), nullptr, list_class_ifaces, model::kClass},
            {enumerator_class.c_str(), nullptr, enumerator_class_ifaces, model::kClass},
            {read_only.count(h) ? read_only_collection.c_str() : nullptr, nullptr, read_only_ifaces,
             model::kInterface},
        };
        // The array size is derived, so a definition added above is passed on without a count to
        // update.
        model::register_types(defs, sizeof defs / sizeof defs[0]);  // a null name is skipped
    }
}

// Does all its work in the constructor. Registering the tables only stores function addresses; the
// target type names are looked at when an entry is called, by which time the types above are
// registered.
struct GenericRegistration {
    GenericRegistration() {
        register_generic_types();
        register_tables(std::make_index_sequence<kGenericTableCount>());
    }
};
// Nothing reads this object: its construction during static initialisation is what registers the
// types and entries, so it must not be removed as unused.
const GenericRegistration kRegistration;

}  // namespace
}  // namespace lists
}  // namespace tarvex_ref
