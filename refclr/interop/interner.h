// Names interned for the life of the process: type names (Object::type) and property names
// (the entries of a property store) refer to one copy of each name.
#ifndef TARVEX_REFCLR_INTERNER_H
#define TARVEX_REFCLR_INTERNER_H

#include <string>
#include <string_view>

namespace tarvex_ref {

// The one copy of name, made on first use and never freed, so the pointer stays valid and
// equal for equal names. Thread-safe behind a leaf lock: it may be taken under any other
// lock (an object's, state_mutex()), and nothing else is taken while it is held.
// Throws std::bad_alloc.
const std::string* intern_name(std::string_view name);

}  // namespace tarvex_ref

#endif
