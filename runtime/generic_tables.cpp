// The generic collection interop tables (see generic_tables.h): one record per
// entry of kGenericTables, bound by one function on first use.
#include "generic_tables.h"

#include <assert.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "wrapper.h"

namespace tarvex {

namespace {

// Every record's slot array has this fixed size, while bind_generic_table passes def.variant as
// the number of names. A definition with more entries than this needs the constant raised first.
constexpr size_t kMaxEntries = 26;

// A once_flag and an atomic can be neither copied nor moved, so the records stay in one static
// array and are handed round by pointer.
struct GenericTable {
    std::once_flag once;
    std::atomic<bool> bound{false};  // set after `once` ran: later lookups skip call_once
    void* slots[kMaxEntries] = {};
    TableState state;
};

// The array is made on the first call, under the thread-safe initialisation C++ gives to local
// statics, so a lookup made while another file's statics are being built still finds it ready.
GenericTable* generic_table_records() {
    // Never destroyed before the tables' users; the failure texts go with the process.
    static GenericTable records[kGenericTableCount];
    return records;
}

// Gives the part of a table name that stands before its last underscore. The strings must match
// the names callers pass, letter for letter; a kind without a case of its own is taken as the
// enumerable one.
const char* kind_name(GenericKind kind) {
    switch (kind) {
        case GenericKind::CntList: return "SiApiCntList";
        case GenericKind::CntCollection: return "SiApiCntCollection";
        case GenericKind::Enumerator: return "SiApiEnumerator";
        case GenericKind::ReadOnlyCollection: return "SiApiReadOnlyCollection";
        case GenericKind::List: return "SiApiList";
        case GenericKind::Array: return "SiApiArray";
        default: return "SiApiEnumerable";
    }
}

// Splits the name at its last underscore: "SiApiCntList_9DFA7BB7" gives a kind of 12 characters
// and the hash "9DFA7BB7". A null name, a name without an underscore and an unknown table all give
// -1. The comparison is case-sensitive.
long index_of(const char* table_name) {
    if (!table_name) return -1;
    const char* sep = strrchr(table_name, '_');
    if (!sep) return -1;
    size_t kind_len = static_cast<size_t>(sep - table_name);
    for (size_t i = 0; i < kGenericTableCount; ++i) {
        const GenericTableDef& def = kGenericTables[i];
        const char* kind = kind_name(def.kind);
        // The length test turns strncmp into an exact comparison. Without it a kind part of
        // "SiApiCnt" would match the first 8 characters of "SiApiCntList".
        if (strlen(kind) == kind_len && strncmp(kind, table_name, kind_len) == 0 && strcmp(def.hash, sep + 1) == 0)
            return static_cast<long>(i);
    }
    return -1;
}

// Binds the table of kGenericTables[i]: its managed type, its variant's names in order.
void bind_generic_table(size_t i, GenericTable* table) {
    // Runs inside call_once, so two threads cannot fill the same slots and state at the same time.
    const GenericTableDef& def = kGenericTables[i];
    std::string type = std::string(generic_type_prefix(def.kind)) + def.hash;
    const char* const* names = generic_entry_names(def);
    assert(names && def.variant <= kMaxEntries);
    bind_table(type.c_str(), names, def.variant, table->slots, &table->state);
}

// Takes the result of index_of as it is, -1 included, and gives null for it. There is no upper
// test, so other callers must pass an index below kGenericTableCount.
GenericTable* table_at(long i) {
    if (i < 0) return nullptr;
    GenericTable* table = &generic_table_records()[i];
    if (!table->bound.load(std::memory_order_acquire)) {
        // Threads that arrive during the first binding wait here until it is done. The release
        // store after it pairs with the acquire load above: a thread that reads true also sees the
        // filled slots and state.
        std::call_once(table->once, bind_generic_table, static_cast<size_t>(i), table);
        table->bound.store(true, std::memory_order_release);
    }
    return table;
}

}  // namespace

// Looks up the definition alone; unlike the state and slot lookups below, it does not bind the
// table.
const GenericTableDef* find_generic_table(const char* table_name) {
    long i = index_of(table_name);
    return i < 0 ? nullptr : &kGenericTables[i];
}

// The first request for a table binds it, so the state returned is already the outcome of that
// binding. An unknown name gives null.
const TableState* generic_table_state(const char* table_name) {
    GenericTable* table = table_at(index_of(table_name));
    return table ? &table->state : nullptr;
}

// The array is returned whatever the outcome of the binding, so a non-null result says nothing
// about a single slot; entry_of in lists.cpp tests the slot it takes.
void* const* generic_table_slots(const char* table_name) {
    GenericTable* table = table_at(index_of(table_name));
    return table ? table->slots : nullptr;
}

const TableState* generic_table_state_at(long index) {
    GenericTable* table = table_at(index);
    return table ? &table->state : nullptr;
}

void* const* generic_table_slots_at(long index) {
    GenericTable* table = table_at(index);
    return table ? table->slots : nullptr;
}

// Writes to `text` on failure alone and leaves it as it was otherwise. list_status relies on this
// when it passes its result's own text field.
bool generic_table_failed_at(long index, std::string* text) {
    const TableState* state = generic_table_state_at(index);
    assert(state && "unknown generic table index");
    if (!state || !is_api_table_failed(*state)) return false;
    // A caller may pass the state's own string as the target; it holds the text already and is
    // left alone.
    if (text != &state->text) *text = get_api_table_text(*state);
    return true;
}

bool generic_table_failed(const char* table_name, std::string* text) {
    const TableState* state = generic_table_state(table_name);
    assert(state && "unknown generic table name");
    if (!state || !is_api_table_failed(*state)) return false;
    if (text != &state->text) *text = get_api_table_text(*state);
    return true;
}

// The hash is given twice, in lower case for the function name and in upper case for the table
// name, because index_of compares case.
#define TARVEX_DEFINE_LIST_COPY(h, H) \
    bool copy_si_api_cnt_list_##h##_status(std::string* text) { return generic_table_failed("SiApiCntList_" #H, text); }
#define TARVEX_DEFINE_COLLECTION_COPY(h, H)                                  \
    bool copy_si_api_cnt_collection_##h##_status(std::string* text) {        \
        return generic_table_failed("SiApiCntCollection_" #H, text);         \
    }
#define TARVEX_DEFINE_ENUMERABLE_COPY(h, H)                                 \
    bool copy_si_api_enumerable_##h##_status(std::string* text) {           \
        return generic_table_failed("SiApiEnumerable_" #H, text);           \
    }
TARVEX_CNT_LIST_STATUS_HASHES(TARVEX_DEFINE_LIST_COPY)
TARVEX_CNT_COLLECTION_STATUS_HASHES(TARVEX_DEFINE_COLLECTION_COPY)
TARVEX_ENUMERABLE_STATUS_HASHES(TARVEX_DEFINE_ENUMERABLE_COPY)
#undef TARVEX_DEFINE_LIST_COPY
#undef TARVEX_DEFINE_COLLECTION_COPY
#undef TARVEX_DEFINE_ENUMERABLE_COPY

namespace {

// A list table failed: {1, 0, its text}; else the referenced tables in order: {1, 1, the text}.
BindingStatus list_status(const char* list, const char* const* referenced, size_t count) {
    // When the list's own table failed, the function returns before the referenced tables are
    // looked up, so this call does not bind them.
    BindingStatus status;
    std::string text;
    if (generic_table_failed(list, &text)) {
        status.failed = true;
        status.text = text;
        return status;
    }
    // The first failing table ends the loop, so the order of `referenced` decides whose text is
    // reported when several failed.
    for (size_t i = 0; i < count; ++i) {
        if (generic_table_failed(referenced[i], &status.text)) {
            status.failed = true;
            status.referenced_failed = true;
            break;
        }
    }
    return status;
}

}  // namespace

// The status is worked out on the first call and kept for the life of the process. That is sound
// because the lookup inside binds the tables before their state is read.
#define TARVEX_DEFINE_ILIST_STATUS(h, H)                                                                  \
    const BindingStatus& ilist_wrapper_##h##_status() {                                                   \
        static const char* const referenced[] = {"SiApiCntCollection_" #H, "SiApiEnumerable_" #H};        \
        static const BindingStatus s = list_status("SiApiCntList_" #H, referenced, 2);                   \
        return s;                                                                                         \
    }
TARVEX_ILIST_WRAPPER_HASHES(TARVEX_DEFINE_ILIST_STATUS)
#undef TARVEX_DEFINE_ILIST_STATUS

bool raise_if_ilist_wrapper_f372ce9b_not_ready() { return raise_if_not_ready(ilist_wrapper_f372ce9b_status()); }

// Using a list as an argument depends on the list and collection tables alone. The enumerable
// table, which the wrapper status above includes, does not block it.
#define TARVEX_DEFINE_ILIST_ARG_CHECK(h, H)                                                   \
    bool raise_if_si_api_cnt_list_##h##_not_ready() {                                         \
        static const char* const referenced[] = {"SiApiCntCollection_" #H};                   \
        static const BindingStatus s = list_status("SiApiCntList_" #H, referenced, 1);       \
        return raise_if_not_ready(s);                                                         \
    }
TARVEX_DEFINE_ILIST_ARG_CHECK(9dfa7bb7, 9DFA7BB7)
TARVEX_DEFINE_ILIST_ARG_CHECK(e83d3b68, E83D3B68)
#undef TARVEX_DEFINE_ILIST_ARG_CHECK

}  // namespace tarvex
