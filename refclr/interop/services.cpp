// Shared services of the reference interop assembly: entry registry, object
// store, call log, counters, registered callbacks and managed exceptions.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "registry.h"
#include "../common/text.h"

namespace tarvex_ref {
namespace {

// Freed objects stay allocated for this many further frees, so that their
// addresses are not reused at once and a stale handle reads as freed.
constexpr std::size_t kFreedKept = 16384;
// The call log keeps the newest lines up to this count.
constexpr std::size_t kLogLines = 200000;

struct ScriptedRaise {
    bool has_type = false;
    std::string type;
    bool has_message = false;
    std::string message;
};

struct State {
    std::mutex mu;
    uint64_t next_id = 1;
    std::unordered_map<const void*, ObjectPtr> live;
    std::unordered_map<const void*, ObjectPtr> freed;
    std::deque<const void*> freed_order;
    std::deque<std::string> log;
    std::map<std::string, long long> counters;
    std::unordered_map<std::string, std::deque<ScriptedRaise>> scripts;
    std::unordered_map<std::string, const void*> callbacks;

    State() {
        for (const char* name : {"FreeInstance", "Dispose", "ForeignRelease", "InitServices", "created"}) {
            counters[name] = 0;
        }
    }
};

// Never destroyed: Python may release wrappers (FreeInstance) during its
// finalisation, after this library's static destructors would have run.
State& state() {
    static State* s = new State;
    return *s;
}

void append_locked(State& s, std::string line) {
    s.log.push_back(std::move(line));
    if (s.log.size() > kLogLines) s.log.pop_front();
}

const char* const kSetEntries[] = {
    "SetExceptionCallback",      "SetCatchAndClearErrorCallback",
    "SetU16StrBuilderCallback",  "SetPyStrBuilderCallback",
    "SetPyUnraisableStrBuilderCallback", "SetPyBytesBuilderCallback",
    "SetPyObjApiCallbacks",      "SetPyStaticCallbacks",
    "SetPyGenericCallbacks",
};

bool known_set_entry(const char* name) {
    for (const char* n : kSetEntries) {
        if (std::strcmp(n, name) == 0) return true;
    }
    return false;
}

}  // namespace

std::mutex& state_mutex() { return state().mu; }

// ---- objects --------------------------------------------------------------------------

ObjectPtr new_object(const std::string& type_name) {
    auto obj = std::make_shared<Object>();
    obj->type_name = type_name;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    obj->id = s.next_id++;
    s.live.emplace(obj.get(), obj);
    s.counters["created"] += 1;
    return obj;
}

HandleState handle_state(ManagedHandle h, ObjectPtr* out) {
    if (!h) return HandleState::Null;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.live.find(h);
    if (it != s.live.end()) {
        if (out) *out = it->second;
        return HandleState::Live;
    }
    return s.freed.count(h) ? HandleState::Freed : HandleState::Unknown;
}

namespace {
void raise_for_state(HandleState st) {
    switch (st) {
        case HandleState::Null:
            raise_managed("ArgumentException", "Value cannot be null. (Parameter 'handle')");
            break;
        case HandleState::Unknown:
            raise_managed("ArgumentException", "The handle does not refer to a managed object.");
            break;
        case HandleState::Freed:
            raise_managed("ObjectDisposedException", "The handle's object has already been freed.");
            break;
        case HandleState::Live:
            break;
    }
}
}  // namespace

ObjectPtr require(ManagedHandle h) {
    ObjectPtr obj;
    HandleState st = handle_state(h, &obj);
    if (st != HandleState::Live) {
        raise_for_state(st);
        return nullptr;
    }
    return obj;
}

bool free_object(ManagedHandle h) {
    HandleState st = HandleState::Null;
    if (h) {
        // Destroyed after the lock is released: an extension may give Python
        // references back, which can re-enter this library.
        std::unique_ptr<ObjectExtension> ext;
        ObjectPtr evicted;
        {
            State& s = state();
            std::lock_guard<std::mutex> lock(s.mu);
            auto it = s.live.find(h);
            if (it != s.live.end()) {
                ext = std::move(it->second->ext);
                s.freed.emplace(h, std::move(it->second));
                s.live.erase(it);
                s.freed_order.push_back(h);
                if (s.freed_order.size() > kFreedKept) {
                    auto old = s.freed.find(s.freed_order.front());
                    evicted = std::move(old->second);
                    s.freed.erase(old);
                    s.freed_order.pop_front();
                }
                st = HandleState::Live;
            } else {
                st = s.freed.count(h) ? HandleState::Freed : HandleState::Unknown;
            }
        }
        if (st == HandleState::Live) return true;
    }
    raise_for_state(st);
    return false;
}

std::string handle_token(ManagedHandle h) {
    if (!h) return "null";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.live.find(h);
    if (it == s.live.end()) {
        it = s.freed.find(h);
        if (it == s.freed.end()) return "#?";
    }
    return "#" + std::to_string(it->second->id);
}

// ---- call log ---------------------------------------------------------------------------

Call::Call(const char* entry) : entry_(entry), line_(entry) {}

Call& Call::handle(ManagedHandle h) {
    line_ += ' ';
    line_ += handle_token(h);
    return *this;
}

Call& Call::i64(long long v) {
    line_ += ' ';
    line_ += std::to_string(v);
    return *this;
}

Call& Call::ptr(const void* p) {
    line_ += p ? " ptr" : " null";
    return *this;
}

Call& Call::object_arg(const ObjectArg* arg) {
    if (!arg) {
        line_ += " null";
    } else {
        line_ += " {" + std::to_string(arg->kind) + ":" + handle_token(arg->handle) + "}";
    }
    return *this;
}

Call& Call::token(const std::string& t) {
    line_ += ' ';
    line_ += t;
    return *this;
}

bool Call::begin() {
    ScriptedRaise script;
    bool scripted = false;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mu);
        append_locked(s, std::move(line_));
        if (!s.scripts.empty()) {
            auto it = s.scripts.find(entry_);
            if (it != s.scripts.end()) {
                script = std::move(it->second.front());
                it->second.pop_front();
                if (it->second.empty()) s.scripts.erase(it);
                scripted = true;
            }
        }
    }
    if (scripted) {
        raise_managed(script.has_type ? script.type.c_str() : nullptr,
                      script.has_message ? script.message.c_str() : nullptr);
    }
    return scripted;
}

void append_log_line(const std::string& line) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    append_locked(s, line);
}

std::string call_log_text() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    std::string text;
    for (const std::string& line : s.log) {
        text += line;
        text += '\n';
    }
    return text;
}

// ---- counters -----------------------------------------------------------------------

void count(const char* name, long long delta) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.counters[name] += delta;
}

long long counter(const char* name) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (std::strcmp(name, "live") == 0) return static_cast<long long>(s.live.size());
    auto it = s.counters.find(name);
    return it == s.counters.end() ? -1 : it->second;
}

void reset() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.log.clear();
    for (auto& kv : s.counters) kv.second = 0;
    s.scripts.clear();
}

void script_raise(const char* entry, const char* exc_type, const char* message) {
    if (!entry) return;
    ScriptedRaise script;
    script.has_type = exc_type != nullptr;
    if (exc_type) script.type = exc_type;
    script.has_message = message != nullptr;
    if (message) script.message = message;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.scripts[entry].push_back(std::move(script));
}

// ---- callbacks ------------------------------------------------------------------------

void set_callback(const char* set_entry, const void* fn) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.callbacks[set_entry] = fn;
}

const void* callback(const char* set_entry) {
    if (!set_entry || !known_set_entry(set_entry)) return nullptr;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.callbacks.find(set_entry);
    return it == s.callbacks.end() ? nullptr : it->second;
}

ExceptionCallback exception_callback() {
    return reinterpret_cast<ExceptionCallback>(const_cast<void*>(callback("SetExceptionCallback")));
}

PyStrBuilderCallback py_str_builder() {
    return reinterpret_cast<PyStrBuilderCallback>(
        const_cast<void*>(callback("SetPyStrBuilderCallback")));
}

U16StrBuilderCallback u16_builder() {
    return reinterpret_cast<U16StrBuilderCallback>(
        const_cast<void*>(callback("SetU16StrBuilderCallback")));
}

const ObjectApiCallbacks* object_api() {
    return static_cast<const ObjectApiCallbacks*>(callback("SetPyObjApiCallbacks"));
}

PyObjectRef make_py_str(const std::string& utf8) {
    PyStrBuilderCallback build = py_str_builder();
    if (!build) return nullptr;
    std::u16string units = tarvex_ref_text::utf8_to_utf16(utf8);
    return build(units.c_str(), static_cast<int32_t>(units.size()));
}

char16_t* make_u16(const std::string& utf8) {
    U16StrBuilderCallback build = u16_builder();
    if (!build) return nullptr;
    std::u16string units = tarvex_ref_text::utf8_to_utf16(utf8);
    return build(units.c_str(), static_cast<int32_t>(units.size()));
}

void raise_managed(const char* exc_type, const char* message) {
    try {
        append_log_line(std::string("! ") + (exc_type ? exc_type : "<null>") + ": " +
                        (message ? message : "<null>"));
        ExceptionCallback raise = exception_callback();
        if (!raise) return;
        PyObjectRef first = exc_type ? make_py_str(exc_type) : nullptr;
        PyObjectRef second = message ? make_py_str(message) : nullptr;
        raise(first, second);
    } catch (...) {
        // Out of memory while reporting: nothing more can be done safely.
    }
}

// ---- entry registry -------------------------------------------------------------------

namespace {
struct Registry {
    std::mutex mu;
    std::unordered_map<std::string, void*> entries;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

std::string entry_key(const char* type, const char* method) {
    std::string key(type);
    key.push_back('\0');
    key += method;
    return key;
}
}  // namespace

void register_entry(const char* type, const char* method, void* fn) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.entries[entry_key(type, method)] = fn;
}

void register_entries(const EntryDef* defs, std::size_t count) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.entries.reserve(r.entries.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        r.entries[entry_key(defs[i].type, defs[i].method)] = defs[i].fn;
    }
}

// Used by the resolver export.
void* find_entry(const char* type, const char* method) {
    Registry& r = registry();
    std::string key = entry_key(type, method);
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.entries.find(key);
    return it == r.entries.end() ? nullptr : it->second;
}

}  // namespace tarvex_ref
