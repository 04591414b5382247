// Internal services of the reference interop assembly, shared by every file
// that defines entries (the runtime types here, generated class entries later).
//
// Adding entries: in any source file of the tarvex_interop target,
//
//   static int32_t my_entry(ManagedHandle h) { ... }
//   static const tarvex_ref::EntryDef kEntries[] = {
//       {"Some.Type", "call_000_Foo", tarvex_ref::entry_ptr(&my_entry)},
//   };
//   static const tarvex_ref::EntryTable kRegistered(kEntries);
//
// Tables register during static initialisation of the library, so the source
// files must be compiled into the shared library itself (an archive would drop
// objects nothing refers to).
//
// An entry body usually starts with
//
//   if (tarvex_ref::Call("call_000_Foo").handle(h).begin()) return 0;
//
// which appends the call-log line and, when a test scripted a raise for that
// entry, raises it and returns true (the entry then returns a neutral value).
// Handles are checked with require(), which raises the managed exception itself.
//
// Locking: state_mutex() guards the object store, the log and the counters.
// Never call a Python callback (raise_managed, make_py_str, ...) while holding it.
#ifndef TARVEX_REFCLR_REGISTRY_H
#define TARVEX_REFCLR_REGISTRY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "interop_abi.h"

namespace tarvex_ref {

// ---- entry registry -----------------------------------------------------------
struct EntryDef {
    const char* type;    // managed interop type name
    const char* method;  // entry name
    void* fn;            // native-callable entry point
};

// Registers (type, method) -> fn; a later registration of the same pair replaces it.
void register_entry(const char* type, const char* method, void* fn);
void register_entries(const EntryDef* defs, std::size_t count);

template <typename F>
void* entry_ptr(F* fn) {
    return reinterpret_cast<void*>(fn);
}

// Registers a table during static initialisation.
struct EntryTable {
    template <std::size_t N>
    explicit EntryTable(const EntryDef (&defs)[N]) {
        register_entries(defs, N);
    }
};

// The registered entry point, or null (used by the resolver).
void* find_entry(const char* type, const char* method);

// Code the resolver gives for a name it does not know (MissingMethodException).
constexpr int32_t kMissingEntryCode = -2146233069;

// ---- object store -----------------------------------------------------------------
// Room for per-kind state added later (property store, list storage, bytes):
// derive from this and hang it on Object::ext.
struct ObjectExtension {
    virtual ~ObjectExtension() = default;
};

struct Object {
    uint64_t id = 0;                  // shown as #<id> in the call log
    std::string type_name;            // managed full type name
    std::string text;                 // ToString result; empty means type_name
    std::string described_type;       // for "System.RuntimeType" objects: the type described
    std::atomic<bool> disposed{false};
    std::unique_ptr<ObjectExtension> ext;  // guarded by state_mutex()

    ManagedHandle handle() { return static_cast<ManagedHandle>(this); }
    const std::string& to_string() const { return text.empty() ? type_name : text; }
};
using ObjectPtr = std::shared_ptr<Object>;

std::mutex& state_mutex();

// New live object; counts "created".
ObjectPtr new_object(const std::string& type_name);

enum class HandleState { Null, Unknown, Freed, Live };
// Looks a handle up without raising; *out is set for a live handle.
HandleState handle_state(ManagedHandle h, ObjectPtr* out = nullptr);

// The live object of a handle; otherwise raises ArgumentException (null or
// unknown handle) or ObjectDisposedException (freed handle) and returns null.
ObjectPtr require(ManagedHandle h);

// Frees the object of a live handle (it no longer counts as live; its address
// is kept for a while so a stale handle reads as freed). Raises like require().
bool free_object(ManagedHandle h);

// Call-log form of a handle: "null", "#<id>" (live or recently freed) or "#?".
std::string handle_token(ManagedHandle h);

// ---- call log -----------------------------------------------------------------------
class Call {
public:
    explicit Call(const char* entry);
    Call& handle(ManagedHandle h);
    Call& i64(long long v);
    Call& ptr(const void* p);               // "ptr", or "null"
    Call& object_arg(const ObjectArg* arg); // "{kind:handle}", or "null"
    Call& token(const std::string& t);      // any preformatted token
    // Appends the line; true when a scripted raise for this entry was just raised.
    bool begin();

private:
    std::string entry_;
    std::string line_;
};

void append_log_line(const std::string& line);

// ---- counters ---------------------------------------------------------------------
void count(const char* name, long long delta = 1);
long long counter(const char* name);  // -1 for a name never counted nor known

// ---- callbacks registered by the extension ----------------------------------------
void set_callback(const char* set_entry, const void* fn);
const void* callback(const char* set_entry);  // null when unknown or unset
ExceptionCallback exception_callback();
PyStrBuilderCallback py_str_builder();
U16StrBuilderCallback u16_builder();
const ObjectApiCallbacks* object_api();

// New Python str from UTF-8 text through the str builder; null without one.
PyObjectRef make_py_str(const std::string& utf8);
// New malloc'ed UTF-16 string through the U16 builder; null without one.
char16_t* make_u16(const std::string& utf8);

// Raises a managed exception: logs "! <type>: <message>", then hands two new
// strs to the exception callback (when registered). Null texts pass NULL.
void raise_managed(const char* exc_type, const char* message);
inline void raise_managed(const char* exc_type, const std::string& message) {
    raise_managed(exc_type, message.c_str());
}

// Scripted raise for an entry, taken once (control API).
void script_raise(const char* entry, const char* exc_type, const char* message);

// Clears the log, counters and scripted raises (not the objects nor callbacks).
void reset();
std::string call_log_text();

// Runs body(); a C++ exception escaping it (out of memory) becomes a managed
// OutOfMemoryException and the neutral value, so none reaches the C caller.
template <typename R, typename F>
R guarded(R neutral, F&& body) {
    try {
        return body();
    } catch (...) {
        raise_managed("OutOfMemoryException", "Insufficient memory to continue the execution.");
        return neutral;
    }
}

template <typename F>
void guarded_void(F&& body) {
    try {
        body();
    } catch (...) {
        raise_managed("OutOfMemoryException", "Insufficient memory to continue the execution.");
    }
}

}  // namespace tarvex_ref

#endif
