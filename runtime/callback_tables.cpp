#include "runtime.h"

namespace tarvex {

// The tables grow with the converters and adapters that fill them; until then
// the managed side receives tables with no entries.
namespace {
struct EmptyTables {
    void* entries[1];
};
const EmptyTables static_tables = {{nullptr}};
const EmptyTables generic_tables = {{nullptr}};
}  // namespace

const void* get_static_callback_tables() { return &static_tables; }
const void* get_generic_callback_tables() { return &generic_tables; }

}  // namespace tarvex
