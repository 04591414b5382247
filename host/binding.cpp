// Entry-point binding: creates the delegate of each (type name, entry name) through the
// runtime host and fills a table's slots with them; Python-free.
#include "binding.h"

#include "runtime_host.h"

namespace tarvex {

const char* const kExchangeHostType = "Tarvex.Glimmex.Interop.ExchangeHost";
const char* const kObjectHostType = "Tarvex.Glimmex.Interop.ObjectHost";

// Code reported when no started host is there to bind through.
static const int kNoHostCode = static_cast<int>(0x8000FFFFu);

// The code is printed as a signed decimal, so kNoHostCode (0x8000FFFF) reads "error=-2147418113".
// A null assembly becomes an empty name; type_name and entry_name must not be null.
std::string binding_failure_message(const char* assembly, const char* type_name,
                                    const char* entry_name, int code) {
    std::string m = "While initializing the host for the '";
    m += type_name;
    m += " (Assembly=";
    m += assembly ? assembly : "";
    m += ")' type, an error occurred - Method '";
    m += entry_name;
    m += "' not found (error=";
    m += std::to_string(code);
    m += ")";
    return m;
}

// Zero means success. A missing host or host function yields kNoHostCode, so callers handle it
// like any other lookup failure.
static int create_delegate(ManagedRuntimeHost* host, const char* assembly, const char* type_name,
                           const char* entry_name, void** slot) {
    if (!host || !host->create_delegate) return kNoHostCode;
    return host->create_delegate(assembly ? assembly : "", type_name, entry_name, slot);
}

// names and slots share one index, and order changes only the sequence of lookups. With
// kExchangeHostOrder, step 4 looks up names[5] and fills slots[5]. A null order means ascending.
static bool bind_entries(const char* assembly, const char* type_name,
                         const char* const* names, const size_t* order, size_t count,
                         void** slots, std::string* text) {
    ManagedRuntimeHost* host = get_managed_runtime_host();
    for (size_t i = 0; i < count; ++i) {
        size_t slot = order ? order[i] : i;
        // The result lands in a local first, so a failed lookup cannot leave a partial value in
        // the table.
        void* entry = nullptr;
        int rc = create_delegate(host, assembly, type_name, names[slot], &entry);
        if (rc != 0) {
            *text = binding_failure_message(assembly, type_name, names[slot], rc);
            return false;
        }
        slots[slot] = entry;
    }
    return true;
}

// The assembly name comes from the exchange host record, so bind_exchange_host must have stored it
// before this runs. Slots are cleared first, which leaves the failed entry and those after it
// null.
bool bind_table(const char* type_name, const char* const* entry_names, size_t count,
                void** slots, TableState* state) {
    state->failed = false;
    state->text.clear();
    state->assembly = get_interop_assembly_name();
    for (size_t i = 0; i < count; ++i) slots[i] = nullptr;
    if (!bind_entries(state->assembly, type_name, entry_names, nullptr, count, slots,
                      &state->text)) {
        state->failed = true;
        return false;
    }
    return true;
}

// When the table has not failed, *text is left untouched.
bool copy_table_status(const TableState& state, std::string* text) {
    if (!state.failed) return false;
    *text = state.text;
    return true;
}

bool copy_binding_status(const BindingStatus& status, std::string* text) {
    if (!status.failed) return false;
    *text = status.text;
    return true;
}

// The class's own failure wins and no query runs. Otherwise the first failing query supplies the
// text and ends the loop, so the order of queries decides which message is seen. referenced_failed
// tells the second case from the first.
BindingStatus compute_binding_status(const TableState& own, const StatusQuery* queries,
                                     size_t count) {
    BindingStatus status;
    if (own.failed) {
        status.failed = true;
        status.text = own.text;
        return status;
    }
    for (size_t i = 0; i < count; ++i) {
        std::string text;
        if (queries[i](&text)) {
            status.failed = true;
            status.referenced_failed = true;
            status.text = text;
            return status;
        }
    }
    return status;
}

// ---- the host tables ---------------------------------------------------------------

static const char* const kExchangeHostEntries[15] = {
    "GetTypeName", "SetExceptionCallback", "SetCatchAndClearErrorCallback",
    "SetU16StrBuilderCallback", "SetPyStrBuilderCallback", "SetPyUnraisableStrBuilderCallback",
    "SetPyBytesBuilderCallback", "SetPyObjApiCallbacks", "SetPyStaticCallbacks",
    "SetPyGenericCallbacks", "FreePendingArgs", "FreeInstance", "FreeInstance",
    "InitServices", "BoxStcTarget"};
// The unraisable-string builder is bound before the plain one.
static const size_t kExchangeHostOrder[15] = {0, 1, 2, 3, 5, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// Position is the slot number: these names must stay in the field order of ObjectHostApi, because
// binding writes through a plain pointer array.
static const char* const kObjectHostEntries[11] = {
    "ToStringOfObj", "ToStringOfStc", "GetHashOfObj", "GetHashOfStc", "IsEqualsOfObj",
    "IsEqualsOfStc", "IsTypeOf", "GetTypeName", "GetObjType", "GetStcType", "Dispose"};

// The table is filled as an array of void*, so slot 14 must lie exactly 14 pointers in, 112 bytes
// with 8-byte pointers. Padding or a field added before it would shift entries into wrong members.
static_assert(offsetof(ExchangeHostApi, box_stc_target) == 14 * sizeof(void*),
              "ExchangeHostApi slots must be contiguous");
static_assert(offsetof(ObjectHostApi, dispose) == 10 * sizeof(void*),
              "ObjectHostApi slots must be contiguous");

// Value-initialised, so every slot and the assembly name are null until bind_exchange_host runs.
ExchangeHostApi& exchange_host_api() {
    static ExchangeHostApi table{};
    return table;
}

const char* get_interop_assembly_name() { return exchange_host_api().assembly; }

bool bind_exchange_host(ExchangeHostApi& table, const char* assembly) {
    table.assembly = assembly;
    table.text.clear();
    void** slots = reinterpret_cast<void**>(&table);
    for (size_t i = 0; i < 15; ++i) slots[i] = nullptr;
    return bind_entries(assembly, kExchangeHostType, kExchangeHostEntries, kExchangeHostOrder, 15,
                        slots, &table.text);
}

// The initialiser runs once, even with concurrent first calls. A failed bind is kept and not
// retried, so callers must check state.failed. The first call must follow bind_exchange_host,
// which supplies the assembly name. The table is not deleted, so it stays usable during static
// destruction.
ObjectHostApi& object_host_api() {
    static ObjectHostApi* table = [] {
        auto* t = new ObjectHostApi{};
        bind_table(kObjectHostType, kObjectHostEntries, 11, reinterpret_cast<void**>(t), &t->state);
        return t;
    }();
    return *table;
}

// With the slot still null, before binding or after a failed one, the call does nothing and the
// handle is not released.
void free_instance(ManagedHandle handle) {
    ExchangeHostApi& api = exchange_host_api();
    if (handle && api.free_instance) api.free_instance(handle);
}

// Slots 11 and 12 are both looked up under the entry name FreeInstance; they stay separate members
// of the table.
void free_value_instance(ManagedHandle handle) {
    ExchangeHostApi& api = exchange_host_api();
    if (handle && api.free_value_instance) api.free_value_instance(handle);
}

}  // namespace tarvex
