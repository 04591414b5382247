// Shared services of the reference interop assembly (registry.h): entry registry, handles
// and objects, dispose hooks, registered callbacks and managed exceptions. The call log, the
// counters and the scripts are in call_log.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <deque>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/registry.h"
#include "core/interner.h"
#include "core/refusal_texts.h"
#include "../../common/text.h"

namespace tarvex_ref {
namespace {

// A freed handle's slot is not given to a new handle until this many further
// frees, so that a stale handle reads as freed for a while and its value is not
// reused at once.
constexpr std::size_t kFreedKept = 16384;
// What a handle is: one reference to a shared object, held in a slot of one
// table. The handle's value is the slot's number and the generation the slot had
// when the handle was made: bit 62 set, bits 32..61 the generation, bits 0..31 the
// slot number + 1. Slots are made in order and reused first in, first out, so the
// handles of objects made one after another lie side by side in the table.
constexpr uint64_t kHandleMark = uint64_t(1) << 62;
constexpr uint32_t kGenerationMask = (uint32_t(1) << 30) - 1;

enum class SlotState : uint8_t { Unused, Live, Freed };

struct HandleSlot {
    ObjectPtr object;          // the handle's reference while live
    uint64_t object_id = 0;    // kept while freed, for the call log
    uint32_t generation = 0;   // of the handle made last in this slot; 0 never
    SlotState state = SlotState::Unused;
};

ManagedHandle handle_value(uint32_t index, uint32_t generation) {
    uint64_t v = kHandleMark | (uint64_t(generation) << 32) | (uint64_t(index) + 1);
    return reinterpret_cast<ManagedHandle>(static_cast<uintptr_t>(v));
}

std::atomic<long long> g_live_objects{0};

// The handle table; its lock also guards the call log, the counters and the scripts
// (call_log.cpp).
struct State {
    std::mutex mu;
    std::atomic<uint64_t> next_id{1};  // taken without mu
    std::vector<HandleSlot> slots;
    std::size_t live_count = 0;
    std::deque<uint32_t> freed_order;  // freed slots, oldest first
    std::deque<uint32_t> reusable;     // slots free for new handles, oldest first
};

// Never destroyed: Python may release wrappers (FreeInstance) during its
// finalisation, after this library's static destructors would have run.
State& state() {
    static State* s = new State;
    return *s;
}

// The slot a handle value names with its generation, or null (not a handle of
// this side, or its slot was given to another handle since).
HandleSlot* slot_locked(State& s, ManagedHandle h) {
    uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h));
    if ((v >> 62) != 1) return nullptr;
    uint32_t low = static_cast<uint32_t>(v);
    if (low == 0 || low > s.slots.size()) return nullptr;
    HandleSlot& slot = s.slots[low - 1];
    if (slot.state == SlotState::Unused || slot.generation != (static_cast<uint32_t>(v >> 32) & kGenerationMask))
        return nullptr;
    return &slot;
}

const char* const kSetEntries[] = {
    "SetExceptionCallback",      "SetCatchAndClearErrorCallback",
    "SetU16StrBuilderCallback",  "SetPyStrBuilderCallback",
    "SetPyUnraisableStrBuilderCallback", "SetPyBytesBuilderCallback",
    "SetPyObjApiCallbacks",      "SetPyStaticCallbacks",
    "SetPyGenericCallbacks",
};

constexpr std::size_t kSetEntryCount = sizeof kSetEntries / sizeof kSetEntries[0];

// Index of a known Set* entry in kSetEntries, or -1.
int set_entry_index(const char* name) {
    for (std::size_t i = 0; i < kSetEntryCount; ++i) {
        if (std::strcmp(kSetEntries[i], name) == 0) return static_cast<int>(i);
    }
    return -1;
}

// The registered callbacks, one slot per known Set* entry. Atomic so that the
// entries read them without the state lock (a str is built on every string
// result); the slots hold plain function or table pointers.
std::atomic<const void*> g_callbacks[kSetEntryCount];

enum SetEntryIndex : int {
    kExceptionIndex = 0,
    kU16Index = 2,
    kPyStrIndex = 3,
    kPyBytesIndex = 5,
    kObjApiIndex = 6,
};

const void* callback_at(int index) { return g_callbacks[index].load(std::memory_order_acquire); }

// TARVEX_REF_GENERIC_ANSWERS=1 starts with generic answers on; read once, at load.
bool read_generic_answers_switch() {
    const char* env = std::getenv("TARVEX_REF_GENERIC_ANSWERS");
    return env && std::strcmp(env, "1") == 0;
}

}  // namespace

std::atomic<bool> g_generic_answers{read_generic_answers_switch()};
void set_generic_answers(bool on) { g_generic_answers.store(on, std::memory_order_relaxed); }

std::mutex& state_mutex() { return state().mu; }

std::atomic<uint64_t>& kept_epoch_counter() {
    static std::atomic<uint64_t> epoch{0};
    return epoch;
}

std::size_t live_handles_locked() { return state().live_count; }
long long live_objects() { return g_live_objects.load(std::memory_order_relaxed); }

// ---- objects and handles --------------------------------------------------------------

namespace {
// Type names are interned: every object of a type refers to one copy of its name.
const std::string* empty_type_name() {
    static const std::string* empty = intern_name(std::string_view());
    return empty;
}
}  // namespace

namespace {
// The parts (property store, extension) of objects that died while an outer teardown on this
// thread was letting its own parts go, last in first out: the first few in place (most objects
// hold a few others, which then cost no list made), the rest in a list.
class PendingParts {
public:
    PendingParts() = default;
    PendingParts(const PendingParts&) = delete;
    PendingParts& operator=(const PendingParts&) = delete;
    ~PendingParts() {
        while (held_ > 0) delete in_place_[--held_];
    }
    void push(std::unique_ptr<ObjectExtension> p) {
        if (held_ < kInPlace) in_place_[held_++] = p.release();
        else more_.push_back(std::move(p));  // may throw std::bad_alloc: p then dies with its object
    }
    // The last part pushed; null when none is left.
    std::unique_ptr<ObjectExtension> pop() {
        if (!more_.empty()) {
            std::unique_ptr<ObjectExtension> p = std::move(more_.back());
            more_.pop_back();
            return p;
        }
        return std::unique_ptr<ObjectExtension>(held_ > 0 ? in_place_[--held_] : nullptr);
    }

private:
    static constexpr std::size_t kInPlace = 8;
    ObjectExtension* in_place_[kInPlace];  // [0, held_) owned; the rest never read
    std::size_t held_ = 0;
    std::vector<std::unique_ptr<ObjectExtension>> more_;
};
// null when no teardown is running on this thread
thread_local TARVEX_REF_HOT_TLS PendingParts* t_pending_parts = nullptr;

// Lets an object's parts go without nesting one object's teardown in another's: what the
// parts held that dies with them hands its own parts to the outermost teardown of the thread,
// which lets them go one at a time, so a chain or tree of any depth needs no more stack than
// one level. No lock is taken here; the parts die where the object did, as before.
void release_parts(Object& o) {
    if (!o.props && !o.ext) return;
    if (PendingParts* pending = t_pending_parts) {
        try {
            if (o.props) pending->push(std::move(o.props));
            if (o.ext) pending->push(std::move(o.ext));
        } catch (...) {
            // out of memory: what was not handed on dies with the object, nested
        }
        return;
    }
    PendingParts parts;
    t_pending_parts = &parts;
    o.props.reset();
    o.ext.reset();
    while (std::unique_ptr<ObjectExtension> part = parts.pop()) part.reset();  // may hand on more parts
    t_pending_parts = nullptr;
}
}  // namespace

Object::Object() : type_name(empty_type_name()) { g_live_objects.fetch_add(1, std::memory_order_relaxed); }
Object::~Object() {
    release_kept_stream();
    release_parts(*this);
    g_live_objects.fetch_sub(1, std::memory_order_relaxed);
}

void Object::release_kept_stream() {
    PyObjectRef kept = kept_stream.exchange(nullptr);
    const ObjectApiCallbacks* api = kept ? object_api() : nullptr;
    if (api && api->release_object) api->release_object(kept);
}

const std::string& Object::no_name() {
    static const std::string* empty = new std::string;  // never destroyed, as state()
    return *empty;
}

void Object::set_type(const std::string& name) { set_type_interned(intern_name(name)); }
void Object::set_type(const char* name) { set_type_interned(intern_name(name)); }
void Object::set_type_interned(const std::string* name) {
    type_name.store(name, std::memory_order_release);
    listing.store(kListingUnknown, std::memory_order_release);
    note_change(*this);
}

namespace {
ObjectPtr object_of_type(const std::string* interned) {
    auto obj = std::make_shared<Object>();
    obj->set_type_interned(interned);
    State& s = state();
    obj->id = s.next_id.fetch_add(1, std::memory_order_relaxed);
    g_created_objects.fetch_add(1, std::memory_order_relaxed);
    return obj;
}
}  // namespace

ObjectPtr new_object(const std::string& type_name) { return object_of_type(intern_name(type_name)); }
ObjectPtr new_object(const char* type_name) { return object_of_type(intern_name(type_name)); }
ObjectPtr new_object_like(const Object& o) { return object_of_type(o.interned_type()); }

ManagedHandle new_handle(const ObjectPtr& obj) {
    if (!obj) return nullptr;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    uint32_t index;
    if (!s.reusable.empty()) {
        index = s.reusable.front();
        s.reusable.pop_front();
    } else {
        if (s.slots.size() >= UINT32_MAX - 1) throw std::bad_alloc();
        index = static_cast<uint32_t>(s.slots.size());
        s.slots.emplace_back();
    }
    HandleSlot& slot = s.slots[index];
    slot.generation = slot.generation % kGenerationMask + 1;
    slot.state = SlotState::Live;
    slot.object = obj;
    slot.object_id = obj->id;
    ++s.live_count;
    return handle_value(index, slot.generation);
}

HandleState handle_state(ManagedHandle h, ObjectPtr* out) {
    if (!h) return HandleState::Null;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    HandleSlot* slot = slot_locked(s, h);
    if (!slot) return HandleState::Unknown;
    if (slot->state == SlotState::Freed) return HandleState::Freed;
    if (out) *out = slot->object;
    return HandleState::Live;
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

bool free_handle(ManagedHandle h) {
    HandleState st = HandleState::Null;
    if (h) {
        // Released after the lock: the object may die here, and its extensions
        // may give Python references back, which can re-enter this library.
        ObjectPtr released;
        {
            State& s = state();
            std::lock_guard<std::mutex> lock(s.mu);
            HandleSlot* slot = slot_locked(s, h);
            if (!slot) {
                st = HandleState::Unknown;
            } else if (slot->state == SlotState::Freed) {
                st = HandleState::Freed;
            } else {
                released = std::move(slot->object);
                slot->object = nullptr;
                slot->state = SlotState::Freed;
                --s.live_count;
                s.freed_order.push_back(static_cast<uint32_t>(slot - s.slots.data()));
                if (s.freed_order.size() > kFreedKept) {
                    uint32_t old = s.freed_order.front();
                    s.freed_order.pop_front();
                    s.slots[old].state = SlotState::Unused;
                    s.reusable.push_back(old);
                }
                st = HandleState::Live;
            }
        }
        if (st == HandleState::Live) {
            // The last reference to an object never disposed: it is closed now, so the models'
            // dispose work runs (a store in a stream writes itself back).
            if (released && released.use_count() == 1 && !released->disposed.load()) run_dispose_hooks(*released);
            return true;
        }
    }
    raise_for_state(st);
    return false;
}

std::string handle_token(ManagedHandle h) {
    if (!h) return "null";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    HandleSlot* slot = slot_locked(s, h);
    if (!slot) return "#?";
    return "#" + std::to_string(slot->object_id);
}

// ---- text of bridge arguments ---------------------------------------------------------

ViewDecode decode_view(const UnicodeView* v, std::u16string* out) {
    out->clear();
    if (!v) return ViewDecode::Bad;
    if (v->length == -1) return ViewDecode::None;
    if (v->length < 0) return ViewDecode::Bad;
    if (v->length > 0 && !v->data) return ViewDecode::Bad;
    const std::size_t n = static_cast<std::size_t>(v->length);
    switch (v->kind) {
        case 1: {
            const auto* p = static_cast<const uint8_t*>(v->data);
            out->assign(p, p + n);
            return ViewDecode::Ok;
        }
        case 2: {
            const auto* p = static_cast<const char16_t*>(v->data);
            out->assign(p, p + n);
            return ViewDecode::Ok;
        }
        case 4: {
            const auto* p = static_cast<const uint32_t*>(v->data);
            out->reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                uint32_t cp = p[i];
                if (cp > 0x10FFFF) cp = 0xFFFD;
                tarvex_utf16::append_utf16(cp, out);
            }
            return ViewDecode::Ok;
        }
        default:
            return ViewDecode::Bad;
    }
}

// ---- dispose hooks ------------------------------------------------------------------

namespace {
struct TypedHook {
    const std::string* type;  // interned: equal names, equal addresses
    DisposeHook hook;
};
std::vector<TypedHook>& dispose_hooks() {
    static std::vector<TypedHook> hooks;  // filled at static initialisation, read after
    return hooks;
}
}  // namespace

void add_dispose_hook(const char* type_name, DisposeHook hook) {
    dispose_hooks().push_back(TypedHook{intern_name(type_name), hook});
}

void run_dispose_hooks(Object& obj) {
    const std::string* type = &obj.type();
    for (const TypedHook& h : dispose_hooks())
        if (h.type == type) h.hook(obj);
}

// ---- callbacks ------------------------------------------------------------------------

// Only the known Set* entries are stored: callback() never answers another name.
void set_callback(const char* set_entry, const void* fn) {
    if (!set_entry) return;
    int index = set_entry_index(set_entry);
    if (index >= 0) g_callbacks[index].store(fn, std::memory_order_release);
}

const void* callback(const char* set_entry) {
    if (!set_entry) return nullptr;
    int index = set_entry_index(set_entry);
    return index < 0 ? nullptr : callback_at(index);
}

ExceptionCallback exception_callback() {
    return reinterpret_cast<ExceptionCallback>(const_cast<void*>(callback_at(kExceptionIndex)));
}

PyStrBuilderCallback py_str_builder() {
    return reinterpret_cast<PyStrBuilderCallback>(const_cast<void*>(callback_at(kPyStrIndex)));
}

U16StrBuilderCallback u16_builder() {
    return reinterpret_cast<U16StrBuilderCallback>(const_cast<void*>(callback_at(kU16Index)));
}

PyBytesBuilderCallback py_bytes_builder() {
    return reinterpret_cast<PyBytesBuilderCallback>(const_cast<void*>(callback_at(kPyBytesIndex)));
}

const ObjectApiCallbacks* object_api() {
    return static_cast<const ObjectApiCallbacks*>(callback_at(kObjApiIndex));
}

PyObjectRef make_py_str(const std::string& utf8) {
    PyStrBuilderCallback build = py_str_builder();
    if (!build) return nullptr;
    std::u16string units = tarvex_ref_text::utf8_to_utf16(utf8);
    return build(units.c_str(), static_cast<int32_t>(units.size()));
}

PyObjectRef make_py_str_u16(const std::u16string& units) {
    PyStrBuilderCallback build = py_str_builder();
    if (!build) return nullptr;
    return build(units.c_str(), static_cast<int32_t>(units.size()));
}

PyObjectRef new_none() {
    const ObjectApiCallbacks* api = object_api();
    if (!api || !api->get_none) {
        refuse::no_object_api();
        return nullptr;
    }
    return api->get_none();
}

char16_t* make_u16(const std::string& utf8) {
    U16StrBuilderCallback build = u16_builder();
    if (!build) return nullptr;
    std::u16string units = tarvex_ref_text::utf8_to_utf16(utf8);
    return build(units.c_str(), static_cast<int32_t>(units.size()));
}

namespace {

// A str of a C text: ASCII of up to kShort bytes (every exception type and nearly every
// message) is widened on the stack, without a UTF-8 decode or a heap copy.
PyObjectRef make_py_str_of(const char* utf8) {
    constexpr std::size_t kShort = 256;
    char16_t units[kShort];
    std::size_t n = 0;
    for (; n < kShort && utf8[n]; ++n) {
        if (static_cast<unsigned char>(utf8[n]) >= 0x80) return make_py_str(std::string(utf8));
        units[n] = static_cast<char16_t>(utf8[n]);
    }
    if (n == kShort && utf8[n]) return make_py_str(std::string(utf8));
    PyStrBuilderCallback build = py_str_builder();
    return build ? build(units, static_cast<int32_t>(n)) : nullptr;
}

}  // namespace

// A capture lives on the current call (none outside a call: nothing is captured there).
RaiseCapture::RaiseCapture() : outer(current_call() ? current_call()->capture : nullptr) {
    if (const Call* call = current_call()) call->capture = this;
}
RaiseCapture::~RaiseCapture() {
    if (const Call* call = current_call()) call->capture = outer;
}

void raise_out_of_memory() { raise_managed("OutOfMemoryException", "Insufficient memory to continue the execution."); }

void raise_managed(const char* exc_type, const char* message) {
    const Call* call = current_call();
    if (RaiseCapture* c = call ? call->capture : nullptr) {
        if (!c->raised) {
            c->raised = true;
            c->type = exc_type ? exc_type : "";
            c->message = message ? message : "";
        }
        return;
    }
    try {
        if (call_log_on()) {
            append_log_line(std::string("! ") + (exc_type ? exc_type : "<null>") + ": " +
                            (message ? message : "<null>"));
        }
        ExceptionCallback raise = exception_callback();
        if (!raise) return;
        PyObjectRef first = exc_type ? make_py_str_of(exc_type) : nullptr;
        PyObjectRef second = message ? make_py_str_of(message) : nullptr;
        raise(first, second);
    } catch (...) {
        // Out of memory while reporting: nothing more can be done safely.
    }
}

// ---- entry registry -------------------------------------------------------------------

namespace {
// Entries registered in bulk wait here until their type is first looked up:
// a span of EntryDef records of one type, a run of names bound through fn(i),
// or a source that lists its entries when asked. They are indexed in
// registration order, so a later registration of a pair still replaces an
// earlier one.
struct Pending {
    const char* type;  // static text (spans and runs) or source_type.c_str()
    std::string source_type;
    const EntryDef* defs;
    const char* const* methods;
    std::size_t count;
    void* (*fn)(std::size_t);
    void (*fill)(std::size_t, std::vector<NamedEntry>*);
    std::size_t arg;
};

struct Registry {
    std::mutex mu;
    std::unordered_map<std::string, void*> entries;
    std::deque<Pending> pending;  // stable addresses for by_type
    std::size_t grouped = 0;      // pending[0, grouped) are in by_type
    std::unordered_map<std::string, std::vector<const Pending*>> by_type;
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

void index_pending(Registry& r, const Pending& p) {
    if (p.defs) {
        for (std::size_t i = 0; i < p.count; ++i) r.entries[entry_key(p.defs[i].type, p.defs[i].method)] = p.defs[i].fn;
    } else if (p.methods) {
        for (std::size_t i = 0; i < p.count; ++i) r.entries[entry_key(p.type, p.methods[i])] = p.fn(i);
    } else {
        std::vector<NamedEntry> listed;
        p.fill(p.arg, &listed);
        for (const NamedEntry& e : listed) r.entries[entry_key(p.type, e.method)] = e.fn;
    }
}

// Indexes every pending registration of `type` (caller holds r.mu).
void index_type(Registry& r, const char* type) {
    for (; r.grouped < r.pending.size(); ++r.grouped) {
        const Pending& p = r.pending[r.grouped];
        r.by_type[p.type].push_back(&p);
    }
    auto it = r.by_type.find(type);
    if (it == r.by_type.end()) return;
    std::vector<const Pending*> waiting;
    waiting.swap(it->second);
    r.by_type.erase(it);
    for (const Pending* p : waiting) index_pending(r, *p);
}
}  // namespace

void register_entry(const char* type, const char* method, void* fn) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    index_type(r, type);  // what was registered before goes in first
    r.entries[entry_key(type, method)] = fn;
}

void register_entries(const EntryDef* defs, std::size_t count) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0 || std::strcmp(defs[i].type, defs[i - 1].type) != 0) index_type(r, defs[i].type);
        r.entries[entry_key(defs[i].type, defs[i].method)] = defs[i].fn;
    }
}

void register_entry_table(const EntryDef* defs, std::size_t count) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    // One span per stretch of records of the same type (tables list a type's
    // entries together, so this makes few spans).
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        if (i < count && std::strcmp(defs[i].type, defs[begin].type) == 0) continue;
        r.pending.push_back(Pending{defs[begin].type, std::string(), defs + begin, nullptr, i - begin, nullptr,
                                    nullptr, 0});
        begin = i;
    }
}

void register_entry_run(const char* type, const char* const* methods, std::size_t count,
                        void* (*fn)(std::size_t)) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.pending.push_back(Pending{type, std::string(), nullptr, methods, count, fn, nullptr, 0});
}

void register_entry_source(const char* type, void (*fill)(std::size_t, std::vector<NamedEntry>*),
                           std::size_t arg) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.pending.push_back(Pending{nullptr, type, nullptr, nullptr, 0, nullptr, fill, arg});
    r.pending.back().type = r.pending.back().source_type.c_str();
}

// Used by the resolver export.
void* find_entry(const char* type, const char* method) {
    Registry& r = registry();
    std::string key = entry_key(type, method);
    std::lock_guard<std::mutex> lock(r.mu);
    index_type(r, type);
    auto it = r.entries.find(key);
    return it == r.entries.end() ? nullptr : it->second;
}

}  // namespace tarvex_ref
