// Exports of the reference interop assembly: the resolver the runtime asks for
// entries, and the control API that tests drive (through ctypes or directly).
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/registry.h"
#include "objects/model.h"
#include "../../common/text.h"

#define TARVEX_INTEROP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Entries made missing through TARVEX_REF_MISSING_ENTRIES, read once.
std::unordered_map<std::string, int32_t>& missing_entries() {
    static auto* m = new std::unordered_map<std::string, int32_t>;
    return *m;
}

std::string missing_key(const std::string& type, const std::string& method) {
    return type + '\0' + method;
}

using tarvex_ref_text::trim;

// Items "TYPE/ENTRY" or "TYPE/ENTRY=CODE", comma-separated. A malformed item
// (no '/', an empty part, a code that does not parse or is 0) is reported on
// stderr and ignored.
void read_missing_switch() {
    const char* env = std::getenv("TARVEX_REF_MISSING_ENTRIES");
    if (!env || !*env) return;
    std::string list(env);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string item = trim(list.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;
        int32_t code = tarvex_ref::kMissingEntryCode;
        std::string name = item;
        size_t eq = item.find('=');
        bool ok = true;
        if (eq != std::string::npos) {
            name = trim(item.substr(0, eq));
            std::string code_text = item.substr(eq + 1);
            ok = tarvex_ref_text::parse_status_code(code_text.c_str(), &code) && code != 0;
        }
        size_t slash = name.find('/');
        ok = ok && slash != std::string::npos && slash > 0 && slash + 1 < name.size();
        if (!ok) {
            std::fprintf(stderr, "refclr: ignoring TARVEX_REF_MISSING_ENTRIES item '%s'\n",
                         item.c_str());
            continue;
        }
        missing_entries()[missing_key(name.substr(0, slash), name.substr(slash + 1))] = code;
    }
}

}  // namespace

TARVEX_INTEROP_EXPORT int32_t tarvex_interop_get_entry(const char* type, const char* method,
                                                       void** out) {
    static std::once_flag once;
    std::call_once(once, read_missing_switch);
    if (!out) return tarvex_ref::kMissingEntryCode;
    *out = nullptr;
    if (!type || !method) return tarvex_ref::kMissingEntryCode;
    try {
        const auto& missing = missing_entries();
        if (!missing.empty()) {
            auto it = missing.find(missing_key(type, method));
            if (it != missing.end()) return it->second;
        }
        void* fn = tarvex_ref::find_entry(type, method);
        if (!fn) return tarvex_ref::kMissingEntryCode;
        *out = fn;
        return 0;
    } catch (...) {
        return tarvex_ref::kMissingEntryCode;
    }
}

// ---- control API -------------------------------------------------------------------

TARVEX_INTEROP_EXPORT void tarvex_ref_reset(void) { tarvex_ref::reset(); }

TARVEX_INTEROP_EXPORT int tarvex_ref_call_log(char* buf, int cap) {
    try {
        return tarvex_ref_text::copy_out(tarvex_ref::call_log_text(), buf, cap);
    } catch (...) {
        return tarvex_ref_text::copy_out(std::string(), buf, cap);
    }
}

TARVEX_INTEROP_EXPORT int tarvex_ref_set_call_log(int on) {
    bool was = tarvex_ref::call_log_on();
    tarvex_ref::set_call_log(on != 0);
    return was ? 1 : 0;
}

TARVEX_INTEROP_EXPORT int tarvex_ref_set_generic_answers(int on) {
    bool was = tarvex_ref::generic_answers();
    tarvex_ref::set_generic_answers(on != 0);
    return was ? 1 : 0;
}

TARVEX_INTEROP_EXPORT long long tarvex_ref_counter(const char* name) {
    if (!name) return -1;
    return tarvex_ref::counter(name);
}

TARVEX_INTEROP_EXPORT void* tarvex_ref_callback(const char* set_entry_name) {
    return const_cast<void*>(tarvex_ref::callback(set_entry_name));
}

TARVEX_INTEROP_EXPORT void tarvex_ref_raise_next(const char* entry, const char* exc_type,
                                                 const char* message) {
    try {
        tarvex_ref::script_raise(entry, exc_type, message);
    } catch (...) {
    }
}

TARVEX_INTEROP_EXPORT void* tarvex_ref_new_object(const char* type_name) {
    if (!type_name) return nullptr;
    try {
        return tarvex_ref::new_handle(tarvex_ref::new_object(type_name));
    } catch (...) {
        return nullptr;
    }
}

TARVEX_INTEROP_EXPORT int tarvex_ref_is_live(void* handle) {
    return tarvex_ref::handle_state(handle) == tarvex_ref::HandleState::Live ? 1 : 0;
}

TARVEX_INTEROP_EXPORT void tarvex_ref_release_handle(void* handle) {
    tarvex_ref::guarded_void([&] {
        tarvex_ref::count("ForeignRelease");
        tarvex_ref::free_handle(handle);
    });
}

TARVEX_INTEROP_EXPORT int tarvex_ref_raise(const char* exc_type, const char* message) {
    ExceptionCallback raise = tarvex_ref::exception_callback();
    if (!raise) return 0;
    try {
        PyObjectRef first = exc_type ? tarvex_ref::make_py_str(exc_type) : nullptr;
        PyObjectRef second = message ? tarvex_ref::make_py_str(message) : nullptr;
        raise(first, second);
    } catch (...) {
    }
    return 1;
}

TARVEX_INTEROP_EXPORT void tarvex_ref_script_next(const char* entry, const char* what,
                                                  long long value, const char* text) {
    try {
        if (!tarvex_ref::script_result(entry, what, value, text) && entry && what) {
            std::fprintf(stderr, "refclr: tarvex_ref_script_next: unknown script '%s' for '%s'\n",
                         what, entry);
        }
    } catch (...) {
    }
}

TARVEX_INTEROP_EXPORT int tarvex_ref_object_type(void* handle, char* buf, int cap) {
    try {
        tarvex_ref::ObjectPtr obj;
        if (tarvex_ref::handle_state(handle, &obj) != tarvex_ref::HandleState::Live) return -1;
        return tarvex_ref_text::copy_out(obj->type(), buf, cap);
    } catch (...) {
        return -1;
    }
}

// The live object's id (the call log's token for it is "#<id>"), or -1 for a handle that is
// not live.
TARVEX_INTEROP_EXPORT long long tarvex_ref_object_id(void* handle) {
    try {
        tarvex_ref::ObjectPtr obj;
        if (tarvex_ref::handle_state(handle, &obj) != tarvex_ref::HandleState::Live) return -1;
        return static_cast<long long>(obj->id);
    } catch (...) {
        return -1;
    }
}

TARVEX_INTEROP_EXPORT int tarvex_ref_set_object_type(void* handle, const char* type) {
    if (!type) return 0;
    try {
        tarvex_ref::ObjectPtr obj;
        if (tarvex_ref::handle_state(handle, &obj) != tarvex_ref::HandleState::Live) return 0;
        obj->set_type(type);
        return 1;
    } catch (...) {
        return 0;
    }
}

// 1 when the live object's property store holds `prop` (a setter, a keep, a model, a load or a
// copy wrote it), 0 when not, -1 for a handle that is not live or a NULL name.
TARVEX_INTEROP_EXPORT int tarvex_ref_has_property(void* handle, const char* prop) {
    if (!prop) return -1;
    try {
        tarvex_ref::ObjectPtr obj;
        if (tarvex_ref::handle_state(handle, &obj) != tarvex_ref::HandleState::Live) return -1;
        return tarvex_ref::model::written(*obj, prop) ? 1 : 0;
    } catch (...) {
        return -1;
    }
}

// Writes the Int-kind stored property `prop` of a live object, as its setter
// would, with any value: lets a test read a getter at values no setter passes.
TARVEX_INTEROP_EXPORT int tarvex_ref_set_int_property(void* handle, const char* prop, long long value) {
    if (!prop) return 0;
    try {
        tarvex_ref::ObjectPtr obj;
        if (tarvex_ref::handle_state(handle, &obj) != tarvex_ref::HandleState::Live) return 0;
        tarvex_ref::model::set_int(*obj, prop, value);
        return 1;
    } catch (...) {
        return 0;
    }
}
