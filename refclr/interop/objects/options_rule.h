// The one rule for the settings of an object that does work: an options object given to a save,
// a load or a conversion, and a client (or validator) whose methods reach a model. Each setting
// of its store is read; one left at its default (false, zero, null: what a new object holds) is
// fine; one the caller follows (`followed`) or one the table below names for the object's class
// or a base is fine; any other setting refuses by name, NotSupportedException "... <Class>.<Setting>.",
// since the answer would not follow it. The generated saves and loads of the saved state, the
// hand-written behaviours and the reference mail servers (each client call) call it.
#pragma once

#include <cstdint>
#include "objects/model.h"
#include "core/refusal_texts.h"

namespace tarvex_ref {
namespace options {

// The options every saved-state save and load follows: those that choose the format and its
// version (the saved state is the one form this side writes, and its loads read it whatever
// format was asked for, as the item saves given a format do).
constexpr const char* kSavedState[] = {"MailMessageSaveType", "SaveType", "SaveFormat", "Version", nullptr};

// The settings table (options_rule.cpp, `kSettings`): which settings of a class that does work
// a model follows, which need neither following nor a refusal (with the reason), and which name
// state a model keeps. tests/python/test_settings_rule.py reads it and walks every such class.

// True after raising for a setting of `o` away from its default that is neither in `followed`
// (null-terminated; may be null) nor in the table. The settings are read sorted by name.
bool refuses_unfollowed(Object& o, const char* const* followed = nullptr);

// As above for an options object given by handle: a bad handle raises (true); None is no
// options object (false).
inline bool refuses_unfollowed(ManagedHandle options, const char* const* followed = nullptr) {
    if (!options) return false;
    ObjectPtr o = require(options);
    return !o || refuses_unfollowed(*o, followed);
}

// A format argument, the one option of its save: the format the saved state is written as
// (`followed`) is followed; another refuses as data, "<cls>.<member>; it cannot use the data given.".
inline bool refuses_format(int32_t format, int32_t followed, const char* cls, const char* member) {
    if (format == followed) return false;
    refuse::unmodelled(cls, member, true);
    return true;
}

}  // namespace options
}  // namespace tarvex_ref
