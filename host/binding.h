// Entry-point binding: every managed operation is a native-callable entry of
// the interop assembly, bound by (type name, entry name) into a table's slots.
// Python-free.
#ifndef TARVEX_BINDING_H
#define TARVEX_BINDING_H

#include <stddef.h>

#include <string>

#include "interop_abi.h"
#include "table_state.h"

namespace tarvex {

std::string binding_failure_message(const char* assembly, const char* type_name,
                                    const char* entry_name, int code);

// Binds `count` entries of `type_name` in order into `slots`, stopping at the
// first that does not resolve (its text goes into `state`; later slots stay null).
// Returns true when every entry bound.
bool bind_table(const char* type_name, const char* const* entry_names, size_t count,
                void** slots, TableState* state);

// Status copies (StatusQuery, table_state.h) of a table and of a status.
bool copy_table_status(const TableState& state, std::string* text);
bool copy_binding_status(const BindingStatus& status, std::string* text);
// Builds a status from the class's own table and its ordered queries.
BindingStatus compute_binding_status(const TableState& own, const StatusQuery* queries,
                                     size_t count);

struct ExchangeHostApi {
    GetTypeNameEntry get_type_name;                        // 0
    SetCallbackEntry set_exception_callback;               // 1
    SetCallbackEntry set_catch_and_clear_error_callback;   // 2
    SetCallbackEntry set_u16_str_builder_callback;         // 3
    SetCallbackEntry set_py_str_builder_callback;          // 4
    SetCallbackEntry set_py_unraisable_str_builder_callback;  // 5
    SetCallbackEntry set_py_bytes_builder_callback;        // 6
    SetCallbackEntry set_py_obj_api_callbacks;             // 7
    SetCallbackEntry set_py_static_callbacks;              // 8
    SetCallbackEntry set_py_generic_callbacks;             // 9
    FreePendingArgsEntry free_pending_args;                // 10
    FreeInstanceEntry free_instance;                       // 11
    FreeInstanceEntry free_value_instance;                 // 12
    InitServicesEntry init_services;                       // 13
    BoxStcTargetEntry box_stc_target;                      // 14
    const char* assembly;
    std::string text;
};

struct ObjectHostApi {
    ToStringOfObjEntry to_string_of_obj;  // 0
    void* to_string_of_stc;               // 1
    GetHashOfObjEntry get_hash_of_obj;    // 2
    void* get_hash_of_stc;                // 3
    IsEqualsOfObjEntry is_equals_of_obj;  // 4
    void* is_equals_of_stc;               // 5
    void* is_type_of;                     // 6
    void* get_type_name;                  // 7
    GetObjTypeEntry get_obj_type;         // 8
    void* get_stc_type;                   // 9
    DisposeEntry dispose;                 // 10
    TableState state;
};

extern const char* const kExchangeHostType;
extern const char* const kObjectHostType;

// The record; it never binds by itself.
ExchangeHostApi& exchange_host_api();
// Stores the assembly name and binds the 15 entries; false on the first failure.
bool bind_exchange_host(ExchangeHostApi& table, const char* assembly);
// Bound on the first call, kept for the life of the process.
ObjectHostApi& object_host_api();
const char* get_interop_assembly_name();

// Gives a handle back to the managed side. Null handles are ignored.
void free_instance(ManagedHandle handle);
void free_value_instance(ManagedHandle handle);

}  // namespace tarvex

#endif
