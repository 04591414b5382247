// Entries of Tarvex.Glimmex.Interop.ExchangeHost: callback registration,
// type names, handle release and boxing.
#include "objects/model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace {

constexpr const char* kType = "Tarvex.Glimmex.Interop.ExchangeHost";

char16_t* GetTypeName(ManagedHandle handle) { return type_name_entry(handle); }

// One function per Set* entry: each stores its pointer under its own name.
template <const char* const* Name>
void set_entry(const void* fn) {
    guarded_void([&] {
        if (Call(*Name).ptr(fn).begin()) return;
        set_callback(*Name, fn);
    });
}

constexpr const char* kSetException = "SetExceptionCallback";
constexpr const char* kSetCatchAndClear = "SetCatchAndClearErrorCallback";
constexpr const char* kSetU16 = "SetU16StrBuilderCallback";
constexpr const char* kSetPyStr = "SetPyStrBuilderCallback";
constexpr const char* kSetPyUnraisable = "SetPyUnraisableStrBuilderCallback";
constexpr const char* kSetPyBytes = "SetPyBytesBuilderCallback";
constexpr const char* kSetObjApi = "SetPyObjApiCallbacks";
constexpr const char* kSetStatic = "SetPyStaticCallbacks";
constexpr const char* kSetGeneric = "SetPyGenericCallbacks";

void FreePendingArgs() {
    guarded_void([] { Call("FreePendingArgs").begin(); });
}

void FreeInstance(ManagedHandle handle) {
    guarded_void([&] {
        if (Call("FreeInstance").handle(handle).begin()) return;
        count("FreeInstance");
        free_handle(handle);
    });
}

void InitServices() {
    guarded_void([] {
        if (Call("InitServices").begin()) return;
        count("InitServices");
    });
}

ManagedHandle BoxStcTarget(ManagedHandle value_handle) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        if (Call("BoxStcTarget").handle(value_handle).begin()) return nullptr;
        ObjectPtr value = require(value_handle);
        if (!value) return nullptr;
        ObjectPtr boxed = new_object_like(*value);
        if (!value->text().empty()) boxed->set_text(value->text());
        if (!value->described_type().empty()) boxed->set_described_type(value->described_type());
        boxed->enum_value = value->enum_value;
        model::copy_properties(*value, *boxed);
        return new_handle(boxed);
    });
}

const EntryDef kEntries[] = {
    {kType, "GetTypeName", entry_ptr(&GetTypeName)},
    {kType, kSetException, entry_ptr(&set_entry<&kSetException>)},
    {kType, kSetCatchAndClear, entry_ptr(&set_entry<&kSetCatchAndClear>)},
    {kType, kSetU16, entry_ptr(&set_entry<&kSetU16>)},
    {kType, kSetPyStr, entry_ptr(&set_entry<&kSetPyStr>)},
    {kType, kSetPyUnraisable, entry_ptr(&set_entry<&kSetPyUnraisable>)},
    {kType, kSetPyBytes, entry_ptr(&set_entry<&kSetPyBytes>)},
    {kType, kSetObjApi, entry_ptr(&set_entry<&kSetObjApi>)},
    {kType, kSetStatic, entry_ptr(&set_entry<&kSetStatic>)},
    {kType, kSetGeneric, entry_ptr(&set_entry<&kSetGeneric>)},
    {kType, "FreePendingArgs", entry_ptr(&FreePendingArgs)},
    {kType, "FreeInstance", entry_ptr(&FreeInstance)},
    {kType, "InitServices", entry_ptr(&InitServices)},
    {kType, "BoxStcTarget", entry_ptr(&BoxStcTarget)},
};
const EntryTable kRegistered(kEntries);

// The entry types must match the contract's.
static_assert(sizeof(GetTypeNameEntry) == sizeof(void*), "entry pointer size");
[[maybe_unused]] constexpr GetTypeNameEntry kCheck0 = &GetTypeName;
[[maybe_unused]] constexpr SetCallbackEntry kCheck1 = &set_entry<&kSetException>;
[[maybe_unused]] constexpr FreePendingArgsEntry kCheck2 = &FreePendingArgs;
[[maybe_unused]] constexpr FreeInstanceEntry kCheck3 = &FreeInstance;
[[maybe_unused]] constexpr InitServicesEntry kCheck4 = &InitServices;
[[maybe_unused]] constexpr BoxStcTargetEntry kCheck5 = &BoxStcTarget;

}  // namespace
}  // namespace tarvex_ref
