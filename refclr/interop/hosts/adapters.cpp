// The non-stream runtime adapter types of the reference interop assembly:
// "Tarvex.Glimmex.Interop.SiApi*" entries for enumerators, enumerables,
// collections, lists, arrays and disposables, over list storage (elements.h)
// that the collection entries themselves fill, or tests through the control
// API (tarvex_ref_set_list_items, tarvex_ref_list_append).
//
// "GetEnumerator" makes an enumerator object over the source's list storage,
// "MoveNext" hands out its elements as Python objects (a str per text, None
// for a null element). The collection, list, array and array-list entries
// are ListOps<VariantCodec> (list_ops.h): elements in as variant records, out
// as new references. "CreateInstanceFrom*" raise NotSupportedException.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "objects/elements.h"
#include "objects/list_ops.h"
#include "objects/model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace model {
namespace adapters_detail {

constexpr const char* kEnumerable = "System.Collections.IEnumerable";
constexpr const char* kEnumerator = "System.Collections.IEnumerator";
constexpr const char* kEnumeratorClass = "System.Collections.ArrayList+ArrayListEnumeratorSimple";

const char* const kCollectionIfaces[] = {kEnumerable, nullptr};
const char* const kListIfaces[] = {"System.Collections.ICollection", nullptr};
const char* const kArrayListIfaces[] = {"System.Collections.IList", nullptr};
const char* const kEnumeratorIfaces[] = {kEnumerator, nullptr};
const TypeDef kAdapterTypes[] = {
    {"System.IDisposable", nullptr, nullptr, kInterface},
    {kEnumerable, nullptr, nullptr, kInterface},
    {kEnumerator, nullptr, nullptr, kInterface},
    {"System.Collections.ICollection", nullptr, kCollectionIfaces, kInterface},
    {"System.Collections.IList", nullptr, kListIfaces, kInterface},
    {"System.Collections.ArrayList", nullptr, kArrayListIfaces, kClass},
    {"System.Collections.CollectionBase", nullptr, kArrayListIfaces, kClass},
    {"System.Collections.ReadOnlyCollectionBase", nullptr, kListIfaces, kClass},
    {"System.Array", nullptr, kArrayListIfaces, kClass},
    {kEnumeratorClass, nullptr, kEnumeratorIfaces, kClass},
};
const TypeTable kAdapterTypeRegistration(kAdapterTypes);

// The cast family of one table: target managed type per table.
template <const char* const* Target>
struct CastFamily {
    static int32_t is_assignable(const ObjectArg* src) {
        Call c("btp_IsAssignable");
        c.object_arg(src);
        if (c.begin()) return raised_answer(c.entry(), 0);
        return is_assignable_record(*Target, src);
    }
    static int32_t type_of_entry(ManagedHandle* out) {
        Call c("btp_TypeOf");
        if (c.begin()) return 0;
        return type_of(*Target, out);
    }
    static int32_t cast_to(const ObjectArg* src, ManagedHandle* out) {
        Call c("btp_CastTo");
        c.object_arg(src);
        if (c.begin()) return -1;
        return cast_record(*Target, src, out);
    }
    static int32_t cast_as(const ObjectArg* src, ManagedHandle* out) {
        Call c("btp_CastAs");
        c.object_arg(src);
        if (c.begin()) return -1;
        return cast_record(*Target, src, out);
    }
    static int32_t reinterpret_entry(ManagedHandle src, ManagedHandle* out) {
        Call c("btp_ReInterpretObj");
        c.handle(src);
        if (c.begin()) return 0;
        return reinterpret(*Target, src, out);
    }
};

const char* const kDisposableTarget = "System.IDisposable";
const char* const kEnumerableTarget = kEnumerable;
const char* const kEnumeratorTarget = kEnumerator;
const char* const kCollectionTarget = "System.Collections.ICollection";
const char* const kListTarget = "System.Collections.IList";
const char* const kCollectionBaseTarget = "System.Collections.CollectionBase";
const char* const kRoCollectionBaseTarget = "System.Collections.ReadOnlyCollectionBase";
const char* const kArrayTarget = "System.Array";
const char* const kArrayListTarget = "System.Collections.ArrayList";

// "MoveNext"(handle, out object): 0 and the element, 1 at the end, -1 after a
// raise. A scripted "int" result is returned as it is, with no element.
int32_t move_next(ManagedHandle h, PyObjectRef* out) {
    Call c("MoveNext");
    c.handle(h);
    if (c.begin()) return -1;
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!out) {
            raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'item')");
            return -1;
        }
        *out = nullptr;
        ResultScript script;
        if (take_result_script(c.entry(), "int", &script)) return static_cast<int32_t>(script.value);
        ObjectPtr o = require(h);
        if (!o) return -1;
        lists::Element e;
        switch (lists::enumerator_step(*o, &e)) {
            case lists::Step::NotEnumerator:
                raise_managed("InvalidCastException", "The object is not an enumerator.");
                return -1;
            case lists::Step::End: return 1;
            case lists::Step::Item: break;
        }
        return lists::element_to_py(e, out) ? 0 : -1;
    });
}

// "GetEnumerator"(handle, out TypedHandle): lists::get_enumerator with the
// non-generic enumerator class.
int32_t get_enumerator(ManagedHandle h, TypedHandle* out) { return lists::get_enumerator(kEnumeratorClass, h, out); }

// Entries the reference side does not implement: registered so the tables bind.
int32_t unsupported(ManagedHandle h) {
    Call c("unsupported");  // one body behind several names
    c.handle(h);
    if (c.begin()) return -1;
    raise_managed("NotSupportedException", "The reference side does not implement this collection entry.");
    return -1;
}

typedef int32_t (*MoveNextVarEntry)(ManagedHandle, PyObjectRef*);
[[maybe_unused]] constexpr MoveNextVarEntry kCheckMoveNext = &move_next;
[[maybe_unused]] constexpr tarvex::GetEnumeratorEntry kCheckGetEnumerator = &get_enumerator;

#define CAST4(type, target)                                                                 \
    {type, "btp_IsAssignable", entry_ptr(&CastFamily<&target>::is_assignable)},              \
        {type, "btp_TypeOf", entry_ptr(&CastFamily<&target>::type_of_entry)},                \
        {type, "btp_CastTo", entry_ptr(&CastFamily<&target>::cast_to)},                      \
        {type, "btp_CastAs", entry_ptr(&CastFamily<&target>::cast_as)}
#define CAST5(type, target) CAST4(type, target), \
        {type, "btp_ReInterpretObj", entry_ptr(&CastFamily<&target>::reinterpret_entry)}
#define UNSUPPORTED(type, name) {type, name, entry_ptr(&unsupported)}

#define P "Tarvex.Glimmex.Interop."
const EntryDef kAdapterEntries[] = {
    {P "SiApiEnumerator", "MoveNext", entry_ptr(&move_next)},
    CAST4(P "SiApiEnumerator", kEnumeratorTarget),
    {P "SiApiEnumerable", "GetEnumerator", entry_ptr(&get_enumerator)},
    UNSUPPORTED(P "SiApiEnumerable", "CreateInstanceFromPyIterable"),
    CAST4(P "SiApiEnumerable", kEnumerableTarget),
    UNSUPPORTED(P "SiApiCntCollection", "CreateInstanceFromPyList"),
    UNSUPPORTED(P "SiApiCntCollection", "CreateInstanceFromPyIterable"),
    CAST4(P "SiApiCntCollection", kCollectionTarget),
    UNSUPPORTED(P "SiApiCntList", "CreateInstanceFromPyList"),
    UNSUPPORTED(P "SiApiCntList", "CreateInstanceFromPySequence"),
    CAST4(P "SiApiCntList", kListTarget),
    CAST5(P "SiApiCollectionBase", kCollectionBaseTarget),
    UNSUPPORTED(P "SiApiCollectionBase", "CreateInstanceFromPyList"),
    UNSUPPORTED(P "SiApiCollectionBase", "CreateInstanceFromPySequence"),
    CAST5(P "SiApiReadOnlyCollectionBase", kRoCollectionBaseTarget),
    UNSUPPORTED(P "SiApiReadOnlyCollectionBase", "CreateInstanceFromPyList"),
    UNSUPPORTED(P "SiApiReadOnlyCollectionBase", "CreateInstanceFromPySequence"),
    UNSUPPORTED(P "SiApiArray", "CreateInstanceFromPyList"),
    UNSUPPORTED(P "SiApiArray", "CreateInstanceFromPySequence"),
    CAST5(P "SiApiArray", kArrayTarget),
    UNSUPPORTED(P "SiApiArrayList", "CreateInstanceFromPyList"),
    UNSUPPORTED(P "SiApiArrayList", "CreateInstanceFromPySequence"),
    CAST5(P "SiApiArrayList", kArrayListTarget),
    CAST4(P "SiApiDisposable", kDisposableTarget),
};
const EntryTable kAdapterEntryRegistration(kAdapterEntries);

// The collection, list, array and array-list entries: variant records in,
// new references out. The entry point as exactly the contract's type.
template <typename Fn>
EntryDef def(const char* type, const char* name, Fn fn) {
    return EntryDef{type, name, entry_ptr(fn)};
}

template <typename Ops>
std::vector<EntryDef> list_entries(const char* type, const char* set_no_check) {
    using T = tarvex::VarEntries;
    return {
        def<T::SqGetItem>(type, "SqGetItem", &Ops::sq_get_item),
        def<tarvex::ObjectNoCheckEntry>(type, "SqGetItemNoCheck", &Ops::sq_get_item_no_check),
        def<T::SqSetItem>(type, "SqSetItem", &Ops::sq_set_item),
        def<T::SqSetItemNoCheck>(type, set_no_check, &Ops::sq_set_item_no_check),
        def<T::ElementEntry>(type, "SqContains", &Ops::contains),
        def<T::ElementEntry>(type, "CountOf", &Ops::count_of),
        def<T::IndexBy>(type, "IndexBy", &Ops::index_by),
        def<tarvex::MpSetItemsEntry>(type, "MpSetItems", &Ops::mp_set_items),
        def<tarvex::HandleEntry>(type, "Reverse", &Ops::reverse),
        def<tarvex::HandleIntEntry>(type, "Sort", &Ops::sort),
    };
}

// What a resizable list adds to the array entries.
template <typename Ops>
std::vector<EntryDef> resizable_entries(const char* type) {
    using T = tarvex::VarEntries;
    return {
        def<T::ElementEntry>(type, "Add", &Ops::add),
        def<T::Insert>(type, "Insert", &Ops::insert),
        def<T::ElementEntry>(type, "Remove", &Ops::remove),
        def<tarvex::HandleIntEntry>(type, "RemoveAt", &Ops::remove_at),
        def<tarvex::VarPopEntry>(type, "Pop", &Ops::pop),
        def<tarvex::HandleEntry>(type, "Clear", &Ops::clear),
        def<tarvex::ConcatEntry>(type, "SqInplaceConcat", &Ops::concat),
        def<tarvex::HandleIntEntry>(type, "SqInplaceRepeat", &Ops::repeat),
        def<tarvex::MpRemoveItemsEntry>(type, "MpRemoveItems", &Ops::mp_remove_items),
    };
}

void register_all(const std::vector<EntryDef>& defs) { register_entries(defs.data(), defs.size()); }

struct OpsRegistration {
    OpsRegistration() {
        using Collection = lists::ListOps<lists::VariantCodec>;
        using CntList = lists::ListOps<lists::VariantCodec, lists::CntListFlavor>;
        using Array = lists::ListOps<lists::VariantCodec>;
        using ArrayList = lists::ListOps<lists::VariantCodec, lists::ArrayListFlavor>;
        register_all({
            def<tarvex::HandleEntry>(P "SiApiCntCollection", "SqLength", &Collection::sq_length),
            def<tarvex::VarEntries::ElementEntry>(P "SiApiCntCollection", "SqContains", &Collection::contains),
            def<tarvex::VarEntries::ElementEntry>(P "SiApiCntCollection", "CountOf", &Collection::count_of),
            def<tarvex::HandleEntry>(P "SiApiArray", "SqLength", &Array::sq_length),
            def<tarvex::HandleEntry>(P "SiApiArrayList", "SqLength", &ArrayList::sq_length),
            def<tarvex::HandleIntEntry>(P "SiApiArrayList", "EnsureCapacity", &ArrayList::ensure_capacity),
        });
        register_all(list_entries<CntList>(P "SiApiCntList", lists::CntListFlavor::kSetNoCheck));
        register_all(resizable_entries<CntList>(P "SiApiCntList"));
        register_all(list_entries<Array>(P "SiApiArray", lists::GenericFlavor::kSetNoCheck));
        register_all(list_entries<ArrayList>(P "SiApiArrayList", lists::ArrayListFlavor::kSetNoCheck));
        register_all(resizable_entries<ArrayList>(P "SiApiArrayList"));
    }
} const kOpsRegistration;
#undef P

}  // namespace adapters_detail
}  // namespace model
}  // namespace tarvex_ref
