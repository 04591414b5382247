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

// The same for a C string (not null). Most names come from constants the entries pass again
// and again, so the copy last found for an address is tried first and taken when its text is
// the same: a constant's lookup is then one compare, without the lock. Throws std::bad_alloc.
const std::string* intern_name(const char* name);

}  // namespace tarvex_ref

#endif
