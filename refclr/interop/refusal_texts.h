// Refusals the reference side raises at several places: each text is written once here.
// The generated entries' refusal of a member it does not model is written by the generator
// (codegen/refclr_entries.py, refusal_message); `unmodelled` gives the same sentence for
// hand-written behaviours, and the method sweep checks that both agree.
#ifndef TARVEX_REFCLR_REFUSAL_TEXTS_H
#define TARVEX_REFCLR_REFUSAL_TEXTS_H

#include <string>

#include "registry.h"

namespace tarvex_ref {
namespace refuse {

// InvalidOperationException: the object API callbacks (Python object references) are not set.
inline void no_object_api() {
    raise_managed("InvalidOperationException", "No object API callbacks are registered.");
}

// ArgumentException: a str view that is neither a text nor None.
inline void bad_str_view() {
    raise_managed("ArgumentException", "The string argument is not a valid str view.");
}

// NotSupportedException: <cls>.<member> (managed short names) is not modelled; with `data`,
// the stream, file or text it was given cannot be used.
inline void unmodelled(const char* cls, const char* member, bool data = false) {
    raise_managed("NotSupportedException", std::string("The reference managed side does not model ") + cls + "." +
                                               member + (data ? "; it cannot use the data given." : "."));
}

}  // namespace refuse
}  // namespace tarvex_ref

#endif
