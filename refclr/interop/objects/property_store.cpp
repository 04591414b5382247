// The out-of-line part of the property store (property_store.h): kind names, entries kept
// outside an object.
#include "objects/property_store.h"

#include "core/interner.h"

namespace tarvex_ref {
namespace model {

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::String: return "String";
        case Kind::Bool: return "Boolean";
        case Kind::Int: return "integer";
        case Kind::Double: return "Double";
        case Kind::DateTime: return "DateTime";
        case Kind::Guid: return "Guid";
        case Kind::Decimal: return "Decimal";
        case Kind::Bytes: return "Byte[]";
        case Kind::Object: return "object";
    }
    return "?";
}

// Stores v under name; the value it replaces is moved to *old (to die where the
// caller chooses).
void put_entry(Entries& entries, std::string_view name, Value v, Value* old) {
    Entry* first = entries.data();
    Entry* it = lower_bound(first, first + entries.size(), name);
    if (names(it, first + entries.size(), name)) {
        *old = std::move(it->value);
        it->value = std::move(v);
    } else {
        entries.insert(entries.begin() + (it - first), Entry{intern_name(name), std::move(v)});
    }
}

}  // namespace model
}  // namespace tarvex_ref
