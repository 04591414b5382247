// The non-stream runtime adapter types of the reference interop assembly:
// "Tarvex.Glimmex.Interop.SiApi*" entries for enumerators, enumerables,
// collections, lists, arrays and disposables, over list storage that tests
// fill through the control API (tarvex_ref_set_list_items).
//
// Enumeration is real: "GetEnumerator" makes an enumerator object over the
// source's list storage, "MoveNext" hands out its items (a str per item,
// None for a null item). The collection and list entries other than the
// cast family are registered so the tables bind, and raise
// NotSupportedException when called (nothing calls them yet).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model.h"
#include "registry.h"

#define TARVEX_INTEROP_EXPORT extern "C" __attribute__((visibility("default")))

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

// Items of an enumerable (a missing text is a null item); guarded by state_mutex().
struct ListStorage : ObjectExtension {
    std::vector<std::unique_ptr<std::string>> items;
};
// Position of an enumerator over the list storage of `source`; guarded by state_mutex().
struct EnumeratorState : ObjectExtension {
    ObjectPtr source;
    std::size_t position = 0;
};

// The cast family of one table: target managed type per table.
template <const char* const* Target>
struct CastFamily {
    static uint8_t is_assignable(const ObjectArg* src) {
        Call c("btp_IsAssignable");
        c.object_arg(src);
        if (c.begin()) return 0;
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

// "MoveNext"(handle, out object): 0 item, 1 end, -1 after a raise. A scripted
// "int" result is returned as it is, with no item.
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
        bool ended = false, null_item = false, bad = false;
        std::string text;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            auto* e = dynamic_cast<EnumeratorState*>(o->ext.get());
            auto* list = e && e->source ? dynamic_cast<ListStorage*>(e->source->ext.get()) : nullptr;
            if (!e) {
                bad = true;
            } else if (!list || e->position >= list->items.size()) {
                ended = true;
            } else {
                const auto& item = list->items[e->position++];
                null_item = !item;
                if (item) text = *item;
            }
        }
        if (bad) {
            raise_managed("InvalidCastException", "The object is not an enumerator.");
            return -1;
        }
        if (ended) return 1;
        if (null_item) {
            const ObjectApiCallbacks* api = object_api();
            if (!api || !api->get_none) {
                raise_managed("InvalidOperationException", "No object callbacks are registered.");
                return -1;
            }
            *out = api->get_none();
        } else {
            *out = make_py_str(text);
        }
        return *out ? 0 : -1;
    });
}

// "GetEnumerator"(handle, out TypedHandle): 0 with a new enumerator over the
// object's list storage. Scripts: "int" (negative raises and returns it; other
// values give a null enumerator with that result), "type" (the enumerator's
// dynamic type).
int32_t get_enumerator(ManagedHandle h, TypedHandle* out) {
    Call c("GetEnumerator");
    c.handle(h);
    if (c.begin()) return -1;
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!out) {
            raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'enumerator')");
            return -1;
        }
        out->handle = nullptr;
        out->type_key = nullptr;
        ObjectPtr o = require(h);
        if (!o) return -1;
        ResultScript script;
        if (take_result_script(c.entry(), "int", &script)) {
            if (script.value < 0) raise_managed("InvalidOperationException", "Collection was modified.");
            return static_cast<int32_t>(script.value);
        }
        std::string type = kEnumeratorClass;
        if (take_result_script(c.entry(), "object", &script) && script.what == "type") type = script.text;
        ObjectPtr e = new_object(type);
        auto state = std::unique_ptr<EnumeratorState>(new EnumeratorState);
        state->source = o;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            e->ext = std::move(state);
        }
        out->handle = new_handle(e);
        out->type_key = type_key(type);
        return 0;
    });
}

// Entries nobody calls yet: registered so the tables bind.
int32_t unsupported(ManagedHandle h) {
    Call c("unsupported");  // one body behind several names
    c.handle(h);
    if (c.begin()) return -1;
    raise_managed("NotSupportedException", "The reference side does not implement this collection entry.");
    return -1;
}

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
    UNSUPPORTED(P "SiApiCntCollection", "SqLength"),
    UNSUPPORTED(P "SiApiCntCollection", "SqContains"),
    UNSUPPORTED(P "SiApiCntCollection", "CountOf"),
    UNSUPPORTED(P "SiApiCntCollection", "CreateInstanceFromPyList"),
    UNSUPPORTED(P "SiApiCntCollection", "CreateInstanceFromPyIterable"),
    CAST4(P "SiApiCntCollection", kCollectionTarget),
    CAST4(P "SiApiCntList", kListTarget),
    CAST5(P "SiApiCollectionBase", kCollectionBaseTarget),
    UNSUPPORTED(P "SiApiCollectionBase", "CreateInstanceFromPyList"),
    UNSUPPORTED(P "SiApiCollectionBase", "CreateInstanceFromPySequence"),
    CAST5(P "SiApiReadOnlyCollectionBase", kRoCollectionBaseTarget),
    UNSUPPORTED(P "SiApiReadOnlyCollectionBase", "CreateInstanceFromPyList"),
    UNSUPPORTED(P "SiApiReadOnlyCollectionBase", "CreateInstanceFromPySequence"),
    CAST5(P "SiApiArray", kArrayTarget),
    CAST5(P "SiApiArrayList", kArrayListTarget),
    CAST4(P "SiApiDisposable", kDisposableTarget),
};
const EntryTable kAdapterEntryRegistration(kAdapterEntries);

// The list and array entries other than the cast family.
const char* const kCntListOps[] = {
    "SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoCheck", "Add", "Insert", "Remove", "RemoveAt",
    "Pop", "Clear", "SqInplaceConcat", "SqInplaceRepeat", "MpSetItems", "MpRemoveItems", "Reverse", "Sort",
    "IndexBy", "SqContains", "CountOf", "CreateInstanceFromPyList", "CreateInstanceFromPySequence"};
const char* const kArrayOps[] = {"SqLength", "SqContains", "SqGetItem", "SqGetItemNoCheck", "SqSetItem",
                                 "SqSetItemNoChek", "MpSetItems", "Reverse", "Sort", "IndexBy", "CountOf",
                                 "CreateInstanceFromPyList", "CreateInstanceFromPySequence"};
const char* const kArrayListOps[] = {
    "SqLength", "Add", "Remove", "Clear", "SqContains", "SqGetItem", "SqGetItemNoCheck", "SqSetItem",
    "SqSetItemNoChek", "Insert", "RemoveAt", "Pop", "SqInplaceConcat", "SqInplaceRepeat", "MpSetItems",
    "MpRemoveItems", "Reverse", "Sort", "IndexBy", "CountOf", "EnsureCapacity", "CreateInstanceFromPyList",
    "CreateInstanceFromPySequence"};

struct OpsRegistration {
    OpsRegistration() {
        for (const char* n : kCntListOps) register_entry(P "SiApiCntList", n, entry_ptr(&unsupported));
        for (const char* n : kArrayOps) register_entry(P "SiApiArray", n, entry_ptr(&unsupported));
        for (const char* n : kArrayListOps) register_entry(P "SiApiArrayList", n, entry_ptr(&unsupported));
    }
} const kOpsRegistration;
#undef P

}  // namespace adapters_detail
}  // namespace model
}  // namespace tarvex_ref

// Control API: replaces the list storage of an object with `count` items
// (a null item pointer is a null item). 1, or 0 for a bad handle or count.
TARVEX_INTEROP_EXPORT int tarvex_ref_set_list_items(void* handle, const char* const* items, int count) {
    using namespace tarvex_ref;
    if (count < 0 || (count > 0 && !items)) return 0;
    ObjectPtr o;
    if (handle_state(static_cast<ManagedHandle>(handle), &o) != HandleState::Live) return 0;
    try {
        auto list = std::unique_ptr<model::adapters_detail::ListStorage>(new model::adapters_detail::ListStorage);
        for (int i = 0; i < count; ++i)
            list->items.emplace_back(items[i] ? new std::string(items[i]) : nullptr);
        std::unique_ptr<ObjectExtension> old;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            old = std::move(o->ext);
            o->ext = std::move(list);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}
