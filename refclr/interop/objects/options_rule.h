// The one rule for an options object given to a save, a load or a conversion: each option is
// read; one left at its default (false, zero, null: what a new options object holds) is fine; one
// the model follows is named in `followed`; any other option set refuses by name,
// NotSupportedException "... <OptionsClass>.<Option>.", since the answer would not follow it.
// The generated saves and loads of the saved state and the hand-written behaviours call it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include "objects/model.h"
#include "objects/property_store.h"
#include "core/registry.h"
#include "core/refusal_texts.h"

namespace tarvex_ref {
namespace options {

// The options every saved-state save and load follows: those that choose the format and its
// version (the saved state is the one form this side writes, and its loads read it whatever
// format was asked for, as the item saves given a format do).
constexpr const char* kSavedState[] = {"MailMessageSaveType", "SaveType", "SaveFormat", "Version", nullptr};

// True after a raise: a bad handle, or an option set that is not in `followed` (null-terminated;
// may be null). None is no options object: false. The properties are read sorted by name.
inline bool refuses_unfollowed(ManagedHandle options, const char* const* followed = nullptr) {
    if (!options) return false;
    ObjectPtr o = require(options);
    if (!o) return true;
    std::string option;
    {
        std::lock_guard<std::mutex> lock(o->mu);
        const model::PropertyStore* store = model::store_of(*o);
        for (const model::Entry* e = store ? store->begin() : nullptr; store && e != store->end(); ++e) {
            bool kept = false;
            for (const char* const* u = followed; u && *u && !kept; ++u) kept = *e->name == *u;
            const model::Value& v = e->value;
            bool set = v.kind == model::Kind::Bool || v.kind == model::Kind::Int ? v.i != 0
                       : v.kind == model::Kind::Double                          ? v.d != 0.0
                                                                                : !v.null;
            if (set && !kept) {
                option = *e->name;
                break;
            }
        }
    }
    if (option.empty()) return false;
    std::string type = o->type();
    std::string cls = type.substr(type.rfind('.') + 1);
    refuse::unmodelled(cls.c_str(), option.c_str());
    return true;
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
