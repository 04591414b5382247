// The texts of refusals the reference side raises at several places, each written once here:
// the sentence of everything it does not model (`not_modelled`, which the generated entries
// reach through `unmodelled`, as hand-written behaviours, constructors and the query evaluator
// do; codegen/refclr_entries.py's `not_modelled` is the generator's word for it, which the
// method sweep holds this one to), and the object API and str view refusals.
#ifndef TARVEX_REFCLR_REFUSAL_TEXTS_H
#define TARVEX_REFCLR_REFUSAL_TEXTS_H

#include <cstring>
#include <string>

#include "core/registry.h"

namespace tarvex_ref {
namespace refuse {

// InvalidOperationException: the object API callbacks (Python object references) are not set.
inline void no_object_api() {
    raise_managed("InvalidOperationException", "No object API callbacks are registered.");
}

// InvalidOperationException: the str builder callback is not set.
inline void no_str_builder() {
    raise_managed("InvalidOperationException", "No str builder is registered.");
}

// ArgumentException: a str view that is neither a text nor None.
inline void bad_str_view() {
    raise_managed("ArgumentException", "The string argument is not a valid str view.");
}

// The sentence of a refusal of what the reference side does not model, `what` naming it
// ("MailMessage.IsReadOnly", "the Attachment constructor", "Flags for the store's queries");
// with `data`, the stream, file or text it was given cannot be used.
inline std::string not_modelled(const std::string& what, bool data = false) {
    return "The reference managed side does not model " + what + (data ? "; it cannot use the data given." : ".");
}

// NotSupportedException with a not_modelled sentence written whole (a generated entry's: the
// generator writes each entry's sentence as one constant).
inline void unmodelled(const char* sentence) { raise_managed("NotSupportedException", sentence); }

// NotSupportedException: <cls>.<member> (managed short names) is not modelled, or with no member
// the constructor of <cls>; `data` as for not_modelled. The sentence is built in one string.
inline void unmodelled(const char* cls, const char* member, bool data = false) {
    static const char kHead[] = "The reference managed side does not model ";
    static const char kData[] = "; it cannot use the data given.";
    std::string s;
    s.reserve(sizeof kHead + sizeof kData + std::strlen(cls) + (member ? std::strlen(member) : 16));
    s += kHead;
    if (!member) s += "the ";
    s += cls;
    if (member) s += '.', s += member;
    else s += " constructor";
    s += data ? kData : ".";
    raise_managed("NotSupportedException", s.c_str());
}

}  // namespace refuse
}  // namespace tarvex_ref

#endif
