// Internal services of the reference interop assembly, shared by every file
// that defines entries (the runtime types and the generated class entries).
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
// Generated class entries use the object model in model.h.
//
// Locking: state_mutex() guards the handle store (registry.cpp), the log, the counters and the
// scripts (call_log.cpp); Object::mu guards one object's properties and may be
// held while taking state_mutex(), never the other way round. Never call a
// Python callback (raise_managed, make_py_str, ...) while holding either, and
// never drop what may be an object's last reference under state_mutex().
// An object's teardown takes neither lock: its parts (and what dies with them) are let go
// in a loop by the outermost teardown running on the thread, never nested, so they die
// under whatever locks the last reference was dropped under, as the object itself does.
#ifndef TARVEX_REFCLR_REGISTRY_H
#define TARVEX_REFCLR_REGISTRY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interop_abi.h"

// Thread-local state every entry touches (the current call, the teardown work list, a stream
// read's failures) is reached in the initial-exec model, read with one instruction instead of a
// __tls_get_addr call per use. Measured (bench/instructions.py, 3.11, bench/README.md
// "Performance notes"): the default model costs 94 to 165 more instructions a call (1.5-5.7 %).
// It flags the library STATIC_TLS, so its whole TLS block must fit the static room the loader
// keeps spare for libraries opened later: 56 bytes, these variables' 24 and the statically
// linked C++ runtime's 32. Keep such variables few: a library whose static TLS exceeds the spare
// room fails to load (tests/python/test_static_tls.py holds the block to a budget).
#define TARVEX_REF_HOT_TLS __attribute__((tls_model("initial-exec")))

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
// The same for a static array: the records are kept and indexed on the first
// lookup of their type, so loading the library does not pay for them.
void register_entry_table(const EntryDef* defs, std::size_t count);

template <typename F>
void* entry_ptr(F* fn) {
    return reinterpret_cast<void*>(fn);
}

// Registers `count` entries of one interop type without indexing them yet:
// methods[i] is bound to fn(i). The run is indexed on the first lookup of that
// type, so a large table costs nothing at load (both arrays must be static).
void register_entry_run(const char* type, const char* const* methods, std::size_t count,
                        void* (*fn)(std::size_t));

// Registers a source of the entries of one interop type (`type` is copied):
// fill(arg, out) appends (method, entry point) pairs, the method names static
// text. It runs once, on the first lookup of that type, so a table that is
// put together at run time costs nothing at load. fill must not register.
struct NamedEntry {
    const char* method;
    void* fn;
};
void register_entry_source(const char* type, void (*fill)(std::size_t, std::vector<NamedEntry>*),
                           std::size_t arg);

// Registers a table during static initialisation (the array must be static).
struct EntryTable {
    template <std::size_t N>
    explicit EntryTable(const EntryDef (&defs)[N]) {
        register_entry_table(defs, N);
    }
};

// The registered entry point, or null (used by the resolver).
void* find_entry(const char* type, const char* method);

// Code the resolver gives for a name it does not know (MissingMethodException).
constexpr int32_t kMissingEntryCode = -2146233069;

// ---- object store -----------------------------------------------------------------
// A handle is a small record referring to a shared Object: several handles may
// refer to one object (every getter that returns a stored object makes a new
// handle, as the real runtime does). FreeInstance frees one handle; an object
// lives while a handle, another object's property or a script refers to it.
// Cycles between objects' properties are not collected.
//
// Per-kind state (list storage, stream bytes) derives from this and hangs on
// Object::ext; the property store (property_store.h) hangs on Object::props.
struct ObjectExtension {
    virtual ~ObjectExtension() = default;
};

struct Object {
    Object();
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // The fields a list step or a handle reads come first, beside the shared count.
    uint64_t id = 0;                  // shown as #<id> in the call log; fixed at creation

private:
    std::atomic<const std::string*> type_name;

public:
    std::atomic<bool> disposed{false};
    // Set on an object a search keeps values of (query::Table): a change to its properties or
    // its list storage then moves kept_epoch(), so values kept before it are read no more.
    std::atomic<bool> watched{false};
    // Whether the object is a listing (model::is_listing), learnt at its first object getter and
    // forgotten when its type changes; a listing whose getters hold copies of their own (model.cpp
    // stored_object) is given by no later listing (model::listing_reusable).
    enum Listing : uint8_t { kListingUnknown, kNotListing, kListingShares, kListingOwns };
    std::atomic<uint8_t> listing{kListingUnknown};
    // How many objects a read made and stored in a property never set (note_fill), up to
    // kFillsMany, and how many writes changed the object's properties, list storage or type
    // (note_change): a kept MIME tree compares both with what they were at its read.
    static constexpr uint8_t kFillsMany = 255;
    std::atomic<uint8_t> fills{0};
    std::atomic<uint32_t> changes{0};
    std::unique_ptr<ObjectExtension> ext;    // guarded by state_mutex()
    // The property store (property_store.h), guarded by mu.
    std::unique_ptr<ObjectExtension> props;
    // A Python file object a constructor was given and later calls read or write: one
    // reference, given back by Dispose or when the object dies (model::keep_stream).
    std::atomic<PyObjectRef> kept_stream{nullptr};
    void release_kept_stream();
    mutable std::mutex mu;            // guards props; taken before state_mutex()
    int64_t enum_value = 0;           // for objects of an enumeration type: the member value (int32 or int64 enumerations)
    // The ToString text (empty: the type name) and, for "System.RuntimeType" objects, the type
    // described; both fixed at creation. Few objects have either, so they are held apart.
    const std::string& text() const { return names ? names->text : no_name(); }
    const std::string& described_type() const { return names ? names->described_type : no_name(); }
    void set_text(const std::string& t) { own_names().text = t; }
    void set_described_type(const std::string& t) { own_names().described_type = t; }

    // The dynamic type name; tests may change it (tarvex_ref_set_object_type). Names are
    // interned for the life of the process, so the reference stays valid after a change.
    const std::string& type() const { return *type_name.load(std::memory_order_acquire); }
    const std::string* interned_type() const { return type_name.load(std::memory_order_acquire); }
    void set_type(const std::string& name);
    void set_type(const char* name);  // not null
    void set_type_interned(const std::string* name);  // a name intern_name gave
    std::string to_string() const { return text().empty() ? type() : text(); }

private:
    struct Names {
        std::string text;
        std::string described_type;
    };
    std::unique_ptr<Names> names;
    Names& own_names() {
        if (!names) names = std::make_unique<Names>();
        return *names;
    }
    static const std::string& no_name();
};
using ObjectPtr = std::shared_ptr<Object>;

// How many changes were made to watched objects; values kept before the last are stale.
std::atomic<uint64_t>& kept_epoch_counter();
inline uint64_t kept_epoch() { return kept_epoch_counter().load(std::memory_order_acquire); }
// Called by every write to an object's properties or list storage. The object's own count is
// moved by a plain load and store: every writer holds a lock, and a lost step still moves it.
inline void note_change(const Object& o) {
    Object& w = const_cast<Object&>(o);
    w.changes.store(w.changes.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (o.watched.load(std::memory_order_relaxed)) kept_epoch_counter().fetch_add(1, std::memory_order_acq_rel);
}
// Called where a read makes an object and stores it in a property never set (an empty object
// is as none): the object's fills move in place of its changes.
inline void note_fill(const Object& o) {
    Object& w = const_cast<Object&>(o);
    uint8_t f = w.fills.load(std::memory_order_relaxed);
    if (f != Object::kFillsMany) w.fills.store(static_cast<uint8_t>(f + 1), std::memory_order_release);
    if (o.watched.load(std::memory_order_relaxed)) kept_epoch_counter().fetch_add(1, std::memory_order_acq_rel);
}

std::mutex& state_mutex();

// New object (no handle yet); counts "created". Throws std::bad_alloc.
ObjectPtr new_object(const std::string& type_name);
ObjectPtr new_object(const char* type_name);  // not null
// A new object of o's type (its interned name taken as it is: no look-up), as a copy makes.
ObjectPtr new_object_like(const Object& o);
// A new live handle to obj (null for a null obj). Throws std::bad_alloc.
ManagedHandle new_handle(const ObjectPtr& obj);

enum class HandleState { Null, Unknown, Freed, Live };
// Looks a handle up without raising; *out is set for a live handle.
HandleState handle_state(ManagedHandle h, ObjectPtr* out = nullptr);

// The object of a live handle; otherwise raises ArgumentException (null or
// unknown handle) or ObjectDisposedException (freed handle) and returns null.
ObjectPtr require(ManagedHandle h);
// The object of a live handle, else null; never raises.
inline ObjectPtr live_object_of(ManagedHandle h) {
    ObjectPtr o;
    return handle_state(h, &o) == HandleState::Live ? o : nullptr;
}

// Frees one handle (it no longer counts as live; its record is kept for a
// while so a stale handle reads as freed). The object dies with its last
// reference. Raises like require() and returns false for a bad handle.
bool free_handle(ManagedHandle h);

// The GetTypeName entry of both hosts: the handle's type name as a new UTF-16
// string (a "raised" script gives it beside the pending error).
char16_t* type_name_entry(ManagedHandle handle);

// Call-log form of a handle: "null", "#<object id>" (live or recently freed) or "#?".
std::string handle_token(ManagedHandle h);

// ---- text of bridge arguments ------------------------------------------------------
enum class ViewDecode { Ok, None, Bad };
// A UnicodeView's text as UTF-16 (kind 1 Latin-1, kind 2 UCS-2 units as they
// are, kind 4 code points, above U+FFFF as surrogate pairs). None for length -1;
// Bad for a null view, a length below -1, another kind, or null data.
ViewDecode decode_view(const UnicodeView* v, std::u16string* out);

// ---- call log -----------------------------------------------------------------------
// The log is on unless TARVEX_REF_CALL_LOG is "0" when the library loads;
// tarvex_ref_set_call_log switches it at run time. With the log off a Call
// formats nothing and writes no line, so an entry's own cost is the model's
// work: scripted raises and results still apply (they are keyed by entry name).
bool call_log_on();
void set_call_log(bool on);

// A Call is the current call of its thread from construction to destruction;
// result scripts of functions that take no Call look it up (current_entry()).
// Whether it logs is fixed when it is made.
struct RaiseCapture;

class Call {
public:
    explicit Call(const char* entry);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Call& handle(ManagedHandle h) { return log_ ? add_handle(h) : *this; }
    Call& i64(long long v) { return log_ ? add_i64(v) : *this; }
    Call& ptr(const void* p) { return log_ ? add_ptr(p) : *this; }                    // "ptr", or "null"
    Call& object_arg(const ObjectArg* arg) { return log_ ? add_object_arg(arg) : *this; }  // "{kind:handle}", or "null"
    Call& view(const UnicodeView* v) { return log_ ? add_view(v) : *this; }          // "text" (escaped), "null", or "?view"
    Call& boolean(uint8_t v) { return log_ ? add_boolean(v) : *this; }               // "true" / "false"
    Call& f64(double v) { return log_ ? add_f64(v) : *this; }                        // shortest round-trip form, "nan", "inf", "-inf"
    Call& datetime(int64_t value) { return log_ ? add_datetime(value) : *this; }     // "dt:<value>"
    Call& guid(const GuidValue* g) { return log_ ? add_guid(g) : *this; }            // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", or "null"
    Call& decimal(const DecimalValue* d) { return log_ ? add_decimal(d) : *this; }   // "-12.50", "null", or "?decimal" (scale > 28)
    Call& bytes(const ByteArrayPayload* b) { return log_ ? add_bytes(b) : *this; }   // "bytes[<length>]", or "null"
    Call& stream(const StreamArg* s) { return log_ ? add_stream(s) : *this; }        // "stream{<kind>}", or "null"
    Call& variant(const VariantRecord* v) { return log_ ? add_variant(v) : *this; }  // "variant{<code>}", or "null"
    Call& generic(const GenericArg* g) { return log_ ? add_generic(g) : *this; }     // "generic{<kind>[:#<id>]}", or "null"
    Call& token(const std::string& t) { return log_ ? add_token(t) : *this; }        // any preformatted token
    // Appends the line; true when a scripted raise for this entry was just raised.
    bool begin();

    const char* entry() const { return entry_; }

    // What the models keep for the length of one call, here rather than in thread-locals (each
    // would grow the library's static TLS block): the capture of the refusals raised while it
    // lives (RaiseCapture), and the mail format a reader's refusal names (null: MBOX).
    mutable RaiseCapture* capture = nullptr;
    mutable const char* format = nullptr;

private:
    Call& add_handle(ManagedHandle h);
    Call& add_i64(long long v);
    Call& add_ptr(const void* p);
    Call& add_object_arg(const ObjectArg* arg);
    Call& add_view(const UnicodeView* v);
    Call& add_boolean(uint8_t v);
    Call& add_f64(double v);
    Call& add_datetime(int64_t value);
    Call& add_guid(const GuidValue* g);
    Call& add_decimal(const DecimalValue* d);
    Call& add_bytes(const ByteArrayPayload* b);
    Call& add_stream(const StreamArg* s);
    Call& add_variant(const VariantRecord* v);
    Call& add_generic(const GenericArg* g);
    Call& add_token(const std::string& t);

    const char* entry_;
    bool log_;
    std::string line_;
    const Call* previous_;
};

// The entry name of the innermost Call alive on this thread, or "".
const char* current_entry();
// The innermost call running on this thread (null outside an entry).
const Call* current_call();

// Appends a line (nothing while the log is off).
void append_log_line(const std::string& line);

// Formatters behind Call (also usable alone).
std::string view_token(const UnicodeView* v);
std::string f64_token(double v);
std::string guid_token(const GuidValue* g);
std::string decimal_token(const DecimalValue* d);

// ---- counters ---------------------------------------------------------------------
void count(const char* name, long long delta = 1);
// What counter() reports beside its own counts: the "created" count, kept without the lock
// (new_object adds one), the live handles (state_mutex() held) and the live objects.
extern std::atomic<long long> g_created_objects;
std::size_t live_handles_locked();
long long live_objects();

// Work an object of a model does when ObjectHost "Dispose" reaches it, before its kept
// Python file object is given back (a store writes itself back to its stream); also when
// the last handle of an object never disposed is freed and nothing else refers to it.
// Registered at static initialisation for one type name; a hook runs only for objects of
// that type, found by the interned name's address (one compare per hook on every object
// that dies that way, not a compare of texts).
using DisposeHook = void (*)(Object& obj);
void add_dispose_hook(const char* type_name, DisposeHook hook);
void run_dispose_hooks(Object& obj);
long long counter(const char* name);  // -1 for a name never counted nor known

// ---- callbacks registered by the extension ----------------------------------------
void set_callback(const char* set_entry, const void* fn);
const void* callback(const char* set_entry);  // null when unknown or unset
ExceptionCallback exception_callback();
PyStrBuilderCallback py_str_builder();
U16StrBuilderCallback u16_builder();
PyBytesBuilderCallback py_bytes_builder();
const ObjectApiCallbacks* object_api();

// New Python str from UTF-8 text through the str builder; null without one.
PyObjectRef make_py_str(const std::string& utf8);
// New Python str from UTF-16 units through the str builder; null without one.
PyObjectRef make_py_str_u16(const std::u16string& units);
// Python's None, a new reference; null after raising InvalidOperationException when the
// object API callbacks are not registered.
PyObjectRef new_none();
// New malloc'ed UTF-16 string through the U16 builder; null without one.
char16_t* make_u16(const std::string& utf8);

// Raises a managed exception: logs "! <type>: <message>", then hands two new
// strs to the exception callback (when registered). Null texts pass NULL.
void raise_managed(const char* exc_type, const char* message);
inline void raise_managed(const char* exc_type, const std::string& message) {
    raise_managed(exc_type, message.c_str());
}

// While one is alive on its thread, raise_managed keeps the first exception raised in it
// (type and message) instead of handing it on: a check that reports what an operation would
// refuse. Only for code that makes no Python callback.
struct RaiseCapture {
    RaiseCapture();
    ~RaiseCapture();
    RaiseCapture(const RaiseCapture&) = delete;
    RaiseCapture& operator=(const RaiseCapture&) = delete;
    bool raised = false;
    std::string type, message;
    RaiseCapture* outer;
};

// Scripted raise for an entry, taken once (control API).
void script_raise(const char* entry, const char* exc_type, const char* message);

// ---- result scripts (control API tarvex_ref_script_next) ---------------------------
// Queued per (entry name, category), taken once, first in first out. The
// categories: "int" (what "int"), "object" (what "type" or "handle"), "kind",
// "assignable", "string".
struct ResultScript {
    std::string what;       // as scripted: int, type, handle, kind, assignable, string
    long long value = 0;
    bool has_text = false;
    std::string text;
    ObjectPtr object;       // "handle": the object the handle referred to when scripted
};
// False (nothing queued) for a null entry or what, or an unknown what. A
// "handle" script whose handle is not live is queued without an object; taking
// it raises ArgumentException.
bool script_result(const char* entry, const char* what, long long value, const char* text);
// Takes the next script of that category for the entry; false when none.
bool take_result_script(const char* entry, const char* category, ResultScript* out);
// The answer of an entry whose scripted raise has run: the value of a "raised"
// script queued for it (an answer beside the pending error), else `failed`.
inline int32_t raised_answer(const char* entry, int32_t failed) {
    ResultScript script;
    return take_result_script(entry, "raised", &script) ? static_cast<int32_t>(script.value) : failed;
}
// True when a result script is queued for the entry: a "neutral" script is
// taken (it stands for one call); scripts of other categories stay queued for
// the body that takes them.
// Every generated entry asks this (and refuses_unmodelled) before it answers, so the case
// of nothing scripted, nearly every call, is one load of a plain global, inline.
extern std::atomic<long long> g_result_scripts;  // queued result scripts, of every entry
bool has_queued_result_script(const char* entry);
inline bool has_result_script(const char* entry) {
    return g_result_scripts.load(std::memory_order_relaxed) != 0 && has_queued_result_script(entry);
}
// True when an entry the reference side does not model refuses this call: no result is
// scripted for it (a "neutral" script is taken) and generic answers are off
// (tarvex_ref_set_generic_answers, for tests of the binding's own conversions).
extern std::atomic<bool> g_generic_answers;
inline bool generic_answers() { return g_generic_answers.load(std::memory_order_relaxed); }
inline bool refuses_unmodelled(const char* entry) { return !has_result_script(entry) && !generic_answers(); }
void set_generic_answers(bool on);

// Clears the log, counters and all scripts (not the objects nor callbacks).
void reset();
// The log as lines (it does not grow while the log is off).
std::string call_log_text();

// What a C++ exception that reached an entry becomes: a managed OutOfMemoryException (the
// only one the reference side's code lets escape is std::bad_alloc).
void raise_out_of_memory();

// Runs body(); a C++ exception escaping it (out of memory) becomes a managed
// OutOfMemoryException and the neutral value, so none reaches the C caller. The generated
// entries do the same with a function try block around their bodies.
template <typename R, typename F>
R guarded(R neutral, F&& body) {
    try {
        return body();
    } catch (...) {
        raise_out_of_memory();
        return neutral;
    }
}

template <typename F>
void guarded_void(F&& body) {
    try {
        body();
    } catch (...) {
        raise_out_of_memory();
    }
}

}  // namespace tarvex_ref

#endif
