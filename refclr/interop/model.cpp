// The generic object model behind generated class entries (see model.h).
#include "model.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "../common/text.h"
#include "elements.h"

namespace tarvex_ref {
namespace model {
namespace {

constexpr const char* kSystemObject = "System.Object";
constexpr const char* kRuntimeTypeName = "System.RuntimeType";

// ---- type registry ------------------------------------------------------------------

struct TypeInfo {
    std::string base;
    std::vector<std::string> interfaces;
    TypeKind kind = kClass;
};

struct Types {
    std::mutex mu;  // a leaf lock: nothing else is taken while it is held
    std::unordered_map<std::string, TypeInfo> types;
    std::unordered_map<std::string, std::unique_ptr<std::string>> keys;  // name -> interned name
    std::unordered_set<const void*> key_set;
};

// Never destroyed: entries may run during Python's finalisation.
Types& types() {
    static Types* t = new Types;
    return *t;
}

// ---- property store -------------------------------------------------------------------

enum class Kind { String, Bool, Int, Double, DateTime, Guid, Decimal, Bytes, Object };

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::String: return "String";
        case Kind::Bool: return "Boolean";
        case Kind::Int: return "integer";
        case Kind::Double: return "Double";
        case Kind::DateTime: return "DateTime";
        case Kind::Guid: return "Guid";
        case Kind::Decimal: return "Decimal";
        case Kind::Bytes: return "Byte[]";
        case Kind::Object: return "object";
    }
    return "?";
}

// Text and bytes are immutable once stored and shared between copies of a
// value, so a read copies a pointer, not the data: one block holds the count
// of values referring to it, the length and the units.
template <typename Unit>
class Shared {
public:
    static Shared* make(const Unit* units, std::size_t size) {
        void* block = model_block(sizeof(Shared) + size * sizeof(Unit));
        Shared* s = new (block) Shared(size);
        if (size) std::memcpy(s->data(), units, size * sizeof(Unit));
        return s;
    }
    void retain() const { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() const {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~Shared();
            free_model_block(const_cast<Shared*>(this));
        }
    }
    const Unit* data() const { return reinterpret_cast<const Unit*>(this + 1); }
    std::size_t size() const { return size_; }

private:
    explicit Shared(std::size_t size) : size_(size) {}
    Unit* data() { return reinterpret_cast<Unit*>(this + 1); }
    mutable std::atomic<std::size_t> refs_{1};
    std::size_t size_;
};
using SharedText = Shared<char16_t>;
using SharedBytes = Shared<uint8_t>;
static_assert(sizeof(SharedText) % alignof(char16_t) == 0, "units follow the header");

// One stored value: its kind, None, and the field of that kind. Text, bytes
// and objects are shared with every copy; their pointer is not null unless `null`.
class Value {
public:
    Value() : i(0) {}
    ~Value() { clear(); }
    Value(const Value& v) { copy_from(v); }
    Value(Value&& v) noexcept { move_from(v); }
    Value& operator=(const Value& v) {
        if (this != &v) {
            Value copy(v);
            *this = std::move(copy);
        }
        return *this;
    }
    Value& operator=(Value&& v) noexcept {
        if (this != &v) {
            clear();
            move_from(v);
        }
        return *this;
    }

    static Value scalar(Kind kind, int64_t i) {
        Value v;
        v.kind = kind;
        v.i = i;
        return v;
    }
    static Value none(Kind kind) {
        if (kind == Kind::Object) return of_object(nullptr);
        Value v;
        v.kind = kind;
        v.null = true;
        return v;
    }
    static Value of_text(const char16_t* units, std::size_t size) {
        Value v;
        v.kind = Kind::String;
        v.text = SharedText::make(units, size);
        return v;
    }
    static Value of_text(const std::u16string& t) { return of_text(t.data(), t.size()); }
    static Value of_bytes(const uint8_t* p, std::size_t size) {
        Value v;
        v.kind = Kind::Bytes;
        v.bytes = SharedBytes::make(p, size);
        return v;
    }
    static Value of_object(ObjectPtr p) {
        Value v;
        v.kind = Kind::Object;
        v.null = !p;
        new (&v.obj) ObjectPtr(std::move(p));
        return v;
    }

    Kind kind = Kind::Int;
    bool null = false;  // String, Bytes, Object: None
    union {
        int64_t i;  // Bool, Int, DateTime
        double d;
        GuidValue guid;
        DecimalValue dec;
        const SharedText* text;
        const SharedBytes* bytes;
        ObjectPtr obj;  // constructed for Kind::Object only
    };

private:
    void clear() {
        switch (kind) {
            case Kind::String: if (text) text->release(); break;
            case Kind::Bytes: if (bytes) bytes->release(); break;
            case Kind::Object: obj.~ObjectPtr(); break;
            default: break;
        }
        kind = Kind::Int;
        null = false;
        i = 0;
    }
    void copy_from(const Value& v) {
        kind = v.kind;
        null = v.null;
        switch (kind) {
            case Kind::String: text = v.text; if (text) text->retain(); break;
            case Kind::Bytes: bytes = v.bytes; if (bytes) bytes->retain(); break;
            case Kind::Object: new (&obj) ObjectPtr(v.obj); break;
            case Kind::Guid: guid = v.guid; break;
            case Kind::Decimal: dec = v.dec; break;
            case Kind::Double: d = v.d; break;
            default: i = v.i; break;
        }
    }
    // Takes v's field; v is left an Int 0.
    void move_from(Value& v) noexcept {
        kind = v.kind;
        null = v.null;
        switch (kind) {
            case Kind::String: text = v.text; break;
            case Kind::Bytes: bytes = v.bytes; break;
            case Kind::Object:
                new (&obj) ObjectPtr(std::move(v.obj));
                v.obj.~ObjectPtr();
                break;
            case Kind::Guid: guid = v.guid; break;
            case Kind::Decimal: dec = v.dec; break;
            case Kind::Double: d = v.d; break;
            default: i = v.i; break;
        }
        v.kind = Kind::Int;
        v.null = false;
        v.i = 0;
    }
};
static_assert(sizeof(Value) <= 24, "a value is a kind and one 16-byte field");

// Property names are interned once and never freed, so a stored entry holds a
// pointer to its name. A leaf lock: taken under an object's lock, nothing else
// is taken while it is held.
const std::string* intern_name(std::string_view name) {
    struct Names {
        std::mutex mu;
        std::unordered_map<std::string_view, const std::string*> index;  // views of the names
    };
    static Names* names = new Names;  // never destroyed: entries may run during finalisation
    std::lock_guard<std::mutex> lock(names->mu);
    auto it = names->index.find(name);
    if (it != names->index.end()) return it->second;
    const std::string* interned = new std::string(name);
    names->index.emplace(std::string_view(*interned), interned);
    return interned;
}

struct Entry {
    const std::string* name;  // interned
    Value value;
};

// Entries are kept sorted bytewise by name (the order save_state writes them
// in) and found by binary search on the caller's string_view, so a lookup
// builds no std::string.
Entry* lower_bound(Entry* first, Entry* last, std::string_view name) {
    return std::lower_bound(first, last, name,
                            [](const Entry& e, std::string_view n) { return std::string_view(*e.name) < n; });
}

bool names(const Entry* e, const Entry* last, std::string_view name) {
    return e != last && std::string_view(*e->name) == name;
}

// Entries outside an object (snapshots, loaded state), in name order.
using Entries = std::vector<Entry>;

// Stores v under name; the value it replaces is moved to *old (to die where the
// caller chooses).
void put_entry(Entries& entries, std::string_view name, Value v, Value* old) {
    Entry* first = entries.data();
    Entry* it = lower_bound(first, first + entries.size(), name);
    if (names(it, first + entries.size(), name)) {
        *old = std::move(it->value);
        it->value = std::move(v);
    } else {
        entries.insert(entries.begin() + (it - first), Entry{intern_name(name), std::move(v)});
    }
}

// One object's properties in one block: its count, its room and the entries
// after them. A store that is full is moved into a larger block.
class PropertyStore : public ObjectExtension {
public:
    // A store with room for `room` entries (at least last - first), holding the
    // entries moved out of [first, last).
    static std::unique_ptr<PropertyStore> make(std::size_t room, Entry* first, Entry* last) {
        std::size_t n = static_cast<std::size_t>(last - first);
        if (room < n) room = n;
        void* block = model_block(sizeof(PropertyStore) + room * sizeof(Entry));
        std::unique_ptr<PropertyStore> s(new (block) PropertyStore(room));
        for (; first != last; ++first) new (s->end()) Entry(std::move(*first)), ++s->size_;
        return s;
    }
    // A store holding copies of the entries of [first, last) (text, bytes and objects shared).
    static std::unique_ptr<PropertyStore> copy(const Entry* first, const Entry* last) {
        void* block = model_block(sizeof(PropertyStore) + static_cast<std::size_t>(last - first) * sizeof(Entry));
        std::unique_ptr<PropertyStore> s(new (block) PropertyStore(static_cast<std::size_t>(last - first)));
        for (; first != last; ++first) new (s->end()) Entry(*first), ++s->size_;
        return s;
    }
    ~PropertyStore() override {
        // What the entries refer to is asked for first, all at once, so that releasing them
        // waits for memory once per store instead of once per entry.
        prefetch_values(true);
        for (Entry* e = begin(); e != end(); ++e) e->~Entry();
    }
    // Asks for the texts and bytes the entries hold, and (objects) the objects.
    void prefetch_values(bool objects) const {
        for (const Entry* e = begin(); e != end(); ++e) {
            const Value& v = e->value;
            if (v.kind == Kind::String && v.text) __builtin_prefetch(v.text, 1);
            else if (v.kind == Kind::Bytes && v.bytes) __builtin_prefetch(v.bytes, 1);
            else if (objects && v.kind == Kind::Object && v.obj) prefetch_object(v.obj.get());
        }
    }
    // The block is a model block (made above).
    static void operator delete(void* p) { free_model_block(p); }

    Entry* begin() { return reinterpret_cast<Entry*>(this + 1); }
    Entry* end() { return begin() + size_; }
    const Entry* begin() const { return reinterpret_cast<const Entry*>(this + 1); }
    const Entry* end() const { return begin() + size_; }
    std::size_t size() const { return size_; }
    bool full() const { return size_ == room_; }
    std::size_t room() const { return room_; }

    // A new entry before `at` (room must be left).
    void insert(Entry* at, const std::string* name, Value v) {
        Entry* last = end();
        if (at == last) {
            new (last) Entry{name, std::move(v)};
        } else {
            new (last) Entry(std::move(last[-1]));
            std::move_backward(at, last - 1, last);
            *at = Entry{name, std::move(v)};
        }
        ++size_;
    }

private:
    explicit PropertyStore(std::size_t room) : size_(0), room_(static_cast<uint32_t>(room)) {}
    uint32_t size_;
    uint32_t room_;
};
static_assert(sizeof(PropertyStore) % alignof(Entry) == 0, "entries follow the header");

PropertyStore* store_of(const Object& o) { return static_cast<PropertyStore*>(o.props.get()); }

// Asks for the lines of o's property store.
void prefetch_store(const Object& o) {
    std::lock_guard<std::mutex> lock(o.mu);
    if (PropertyStore* s = store_of(o))
        prefetch_lines(s, static_cast<std::size_t>(reinterpret_cast<const char*>(s->end()) - reinterpret_cast<const char*>(s)));
}

// Asks for the texts and bytes o's property store refers to.
void prefetch_values(const Object& o) {
    std::lock_guard<std::mutex> lock(o.mu);
    if (PropertyStore* s = store_of(o)) s->prefetch_values(false);
}

// Stores a new entry at `at` (a position in o's store, or null when o has none)
// under o's lock; a full store moves to a block twice its size first.
void insert_locked(Object& o, Entry* at, std::string_view name, Value v) {
    const std::string* interned = intern_name(name);
    PropertyStore* s = store_of(o);
    if (!s || s->full()) {
        std::size_t pos = s ? static_cast<std::size_t>(at - s->begin()) : 0;
        std::unique_ptr<PropertyStore> grown =
            s ? PropertyStore::make(s->room() * 2, s->begin(), s->end()) : PropertyStore::make(2, nullptr, nullptr);
        s = grown.get();
        o.props = std::move(grown);  // the old block holds moved-out entries only
        at = s->begin() + pos;
    }
    s->insert(at, interned, std::move(v));
}

// The stored entry of prop, or null; under o's lock.
Entry* entry_locked(Object& o, const char* prop) {
    PropertyStore* s = store_of(o);
    if (!s) return nullptr;
    std::string_view name(prop);
    Entry* e = lower_bound(s->begin(), s->end(), name);
    return names(e, s->end(), name) ? e : nullptr;
}

// Where prop is or would go in o's store (null when o has none); *present tells
// which. Under o's lock.
Entry* slot_locked(Object& o, std::string_view name, bool* present) {
    PropertyStore* s = store_of(o);
    if (!s) {
        *present = false;
        return nullptr;
    }
    Entry* e = lower_bound(s->begin(), s->end(), name);
    *present = names(e, s->end(), name);
    return e;
}

enum class Found { Absent, Ok, WrongKind };

// Copies the stored value out under the object's lock.
Found read(Object& o, const char* prop, Kind kind, Value* out) {
    std::lock_guard<std::mutex> lock(o.mu);
    Entry* e = entry_locked(o, prop);
    if (!e) return Found::Absent;
    *out = e->value;
    return e->value.kind == kind ? Found::Ok : Found::WrongKind;
}

// Stores v; the value it replaces dies after the lock is released.
void write(Object& o, const char* prop, Value v) {
    Value old;
    {
        std::lock_guard<std::mutex> lock(o.mu);
        std::string_view name(prop);
        bool present = false;
        Entry* at = slot_locked(o, name, &present);
        if (present) {
            old = std::move(at->value);
            at->value = std::move(v);
        } else {
            insert_locked(o, at, name, std::move(v));
        }
    }
}

// False (ArgumentException raised) for a null pointer.
bool check_ptr(const void* p, const char* what) {
    if (p) return true;
    raise_managed("ArgumentException", std::string("Value cannot be null. (Parameter '") + what + "')");
    return false;
}

bool check_name(const char* p, const char* what) { return check_ptr(p, what); }

void raise_wrong_kind(const char* prop, Kind stored, Kind wanted) {
    raise_managed("InvalidCastException", std::string("Property '") + prop + "' holds a " +
                                              kind_name(stored) + " value, not a " +
                                              kind_name(wanted) + " value.");
}

// Reads prop as kind: false after a raise (bad name, another kind); *found
// tells whether a value was stored.
bool read_checked(Object& o, const char* prop, Kind kind, Value* out, bool* found) {
    if (!check_name(prop, "name")) return false;
    Found f = read(o, prop, kind, out);
    if (f == Found::WrongKind) {
        raise_wrong_kind(prop, out->kind, kind);
        return false;
    }
    *found = f == Found::Ok;
    return true;
}

PyObjectRef new_none() {
    const ObjectApiCallbacks* api = object_api();
    if (!api || !api->get_none) {
        raise_managed("InvalidOperationException", "No object API callbacks are registered.");
        return nullptr;
    }
    return api->get_none();
}

PyObjectRef new_str(const char16_t* units, std::size_t count) {
    PyStrBuilderCallback build = py_str_builder();
    if (!build) {
        raise_managed("InvalidOperationException", "No str builder is registered.");
        return nullptr;
    }
    return build(units, static_cast<int32_t>(count));
}

PyObjectRef new_str(const std::u16string& units) { return new_str(units.c_str(), units.size()); }

bool creatable(const char* declared_type) {
    TypeKind kind;
    return declared_type && find_type(declared_type, &kind) && kind == kClass;
}

// The stored object of prop; when never set and declared_type is a class, one
// is made and stored. False after a raise; *out stays null for None.
bool stored_object(Object& o, const char* prop, const char* declared_type, ObjectPtr* out) {
    if (!check_name(prop, "name")) return false;
    Kind stored = Kind::Object;
    bool wrong = false;
    {
        std::lock_guard<std::mutex> lock(o.mu);
        std::string_view name(prop);
        bool present = false;
        Entry* it = slot_locked(o, name, &present);
        if (!present) {
            if (creatable(declared_type)) {
                *out = new_object(declared_type);
                insert_locked(o, it, name, Value::of_object(*out));
            }
        } else if (it->value.kind != Kind::Object) {
            stored = it->value.kind;
            wrong = true;
        } else {
            *out = it->value.obj;
        }
    }
    if (wrong) {
        raise_wrong_kind(prop, stored, Kind::Object);
        return false;
    }
    return true;
}

void store_object(Object& o, const char* prop, ManagedHandle h) {
    if (!check_name(prop, "name")) return;
    ObjectPtr p;
    if (h) {
        p = require(h);
        if (!p) return;
    }
    write(o, prop, Value::of_object(std::move(p)));
}

// ---- results --------------------------------------------------------------------------

// The object a method result refers to (script "handle" / "type", else a new
// declared_type). Null after a raise, and for a "null" script where
// allow_null is set (results whose null handle is a valid answer).
ObjectPtr result_target(const Call& c, const char* declared_type, bool allow_null = false) {
    ResultScript script;
    if (take_result_script(c.entry(), "object", &script)) {
        if (script.what == "null") {
            if (!allow_null) raise_managed("ArgumentException", "A null result was scripted for a result that cannot be null.");
            return nullptr;
        }
        if (script.what == "handle") {
            if (!script.object) {
                raise_managed("ArgumentException", "The scripted handle was not live when scripted.");
            }
            return script.object;
        }
        if (script.has_text) return new_object(script.text);
    }
    if (!check_name(declared_type, "type")) return nullptr;
    return new_object(declared_type);
}

// ---- casts ----------------------------------------------------------------------------

enum class Source { None, Ok, Raised };

Source source_of(ManagedHandle h, ObjectPtr* out) {
    if (!h) return Source::None;
    *out = require(h);
    return *out ? Source::Ok : Source::Raised;
}

Source source_of(const ObjectArg* arg, ObjectPtr* out) {
    if (!check_ptr(arg, "source")) return Source::Raised;
    return source_of(arg->handle, out);
}

// The scripted answer is returned as its low 32 bits, so a test can answer
// with a truth value that has no bit in the low byte (0x100).
bool take_assignable_script(int32_t* answer) {
    ResultScript script;
    if (!take_result_script(current_entry(), "assignable", &script)) return false;
    *answer = static_cast<int32_t>(static_cast<uint32_t>(script.value));
    return true;
}

void raise_invalid_cast(const Object& obj, const char* target) {
    raise_managed("InvalidCastException", "Unable to cast object of type '" + obj.type() +
                                              "' to type '" + target + "'.");
}

template <typename Src>
int32_t cast_to(const char* target, Src source, ManagedHandle* out) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!check_name(target, "type") || !check_ptr(out, "result")) return -1;
        *out = nullptr;
        ObjectPtr obj;
        switch (source_of(source, &obj)) {
            case Source::None: return 0;
            case Source::Raised: return -1;
            case Source::Ok: break;
        }
        if (!is_assignable(obj->type(), target)) return 0;
        *out = new_handle(obj);
        return 1;
    });
}

template <typename Src>
int32_t assignable_to(const char* target, Src source) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        int32_t answer = 0;
        if (take_assignable_script(&answer)) return answer;
        if (!check_name(target, "type")) return 0;
        ObjectPtr obj;
        if (source_of(source, &obj) != Source::Ok) return 0;
        return is_assignable(obj->type(), target) ? 1 : 0;
    });
}

template <typename Src, typename Value>
int32_t enum_cast(const char* enum_type, Src source, Value* out) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!check_name(enum_type, "type") || !check_ptr(out, "result")) return -1;
        *out = 0;
        ObjectPtr obj;
        switch (source_of(source, &obj)) {
            case Source::None: return 0;
            case Source::Raised: return -1;
            case Source::Ok: break;
        }
        if (!is_assignable(obj->type(), enum_type)) return 0;
        *out = static_cast<Value>(obj->enum_value);
        return 1;
    });
}

}  // namespace

// ---- types ------------------------------------------------------------------------------

void register_types(const TypeDef* defs, std::size_t count) {
    Types& t = types();
    std::lock_guard<std::mutex> lock(t.mu);
    for (std::size_t i = 0; i < count; ++i) {
        const TypeDef& d = defs[i];
        if (!d.name) continue;
        TypeInfo info;
        if (d.base) info.base = d.base;
        for (const char* const* p = d.interfaces; p && *p; ++p) info.interfaces.emplace_back(*p);
        info.kind = d.kind;
        t.types[d.name] = std::move(info);
    }
}

bool find_type(const std::string& type_name, TypeKind* kind) {
    Types& t = types();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.types.find(type_name);
    if (it == t.types.end()) return false;
    if (kind) *kind = it->second.kind;
    return true;
}

bool is_assignable(const std::string& from_type, const std::string& to_type) {
    if (from_type == to_type || to_type == kSystemObject) return true;
    Types& t = types();
    std::lock_guard<std::mutex> lock(t.mu);
    std::unordered_set<std::string> seen{from_type};
    std::deque<const std::string*> pending{&from_type};
    while (!pending.empty()) {
        auto it = t.types.find(*pending.front());
        pending.pop_front();
        if (it == t.types.end()) continue;
        auto visit = [&](const std::string& next) {
            if (next.empty() || !seen.insert(next).second) return false;
            if (next == to_type) return true;
            pending.push_back(&*seen.find(next));
            return false;
        };
        if (visit(it->second.base)) return true;
        for (const std::string& iface : it->second.interfaces) {
            if (visit(iface)) return true;
        }
    }
    return false;
}

void* type_key(const std::string& type_name) {
    Types& t = types();
    std::lock_guard<std::mutex> lock(t.mu);
    auto& slot = t.keys[type_name];
    if (!slot) {
        slot = std::make_unique<std::string>(type_name);
        t.key_set.insert(slot.get());
    }
    return slot.get();
}

std::string type_key_name(const void* key) {
    Types& t = types();
    std::lock_guard<std::mutex> lock(t.mu);
    if (!key || !t.key_set.count(key)) return std::string();
    return *static_cast<const std::string*>(key);
}

// ---- objects ----------------------------------------------------------------------------

ObjectPtr static_object(const std::string& type_name) {
    try {
        static std::mutex* mu = new std::mutex;
        static auto* objects = new std::unordered_map<std::string, ObjectPtr>;
        std::lock_guard<std::mutex> lock(*mu);
        ObjectPtr& slot = (*objects)[type_name];
        if (!slot) slot = new_object(type_name);
        return slot;
    } catch (...) {
        raise_managed("OutOfMemoryException", "Insufficient memory to continue the execution.");
        return nullptr;
    }
}

ObjectPtr runtime_type(const std::string& type_name) {
    ObjectPtr type = new_object(kRuntimeTypeName);
    type->set_described_type(type_name);
    type->set_text(type_name);
    return type;
}

void copy_properties(const Object& from, Object& to) {
    if (&from == &to) return;
    std::unique_ptr<ObjectExtension> values;
    {
        std::lock_guard<std::mutex> lock(from.mu);
        PropertyStore* s = store_of(from);
        if (!s) return;
        values = PropertyStore::copy(s->begin(), s->end());
    }
    {
        std::lock_guard<std::mutex> lock(to.mu);
        to.props.swap(values);
    }
    // values now holds what `to` had; it dies here, outside the locks.
}

ManagedHandle construct(const char* type_name) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        if (!check_name(type_name, "type")) return nullptr;
        return new_handle(new_object(type_name));
    });
}

ManagedHandle construct_keeping_stream(const char* type_name, const StreamArg* s) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        if (!check_name(type_name, "type")) return nullptr;
        ObjectPtr o = new_object(type_name);
        if (s && s->kind == 2 && s->value) {
            const ObjectApiCallbacks* api = object_api();
            if (!api || !api->retain_object) {
                raise_managed("InvalidOperationException", "No object API callbacks are registered.");
                return nullptr;
            }
            api->retain_object(s->value);
            o->kept_stream.store(s->value);
        }
        return new_handle(o);
    });
}

// ---- properties -------------------------------------------------------------------------

PyObjectRef get_string(Object& o, const char* prop) {
    return guarded<PyObjectRef>(nullptr, [&]() -> PyObjectRef {
        Value v;
        bool found = false;
        if (!read_checked(o, prop, Kind::String, &v, &found)) return nullptr;
        if (!found || v.null) return new_none();
        return new_str(v.text->data(), v.text->size());
    });
}

void set_string(Object& o, const char* prop, const UnicodeView* value) {
    guarded_void([&] {
        if (!check_name(prop, "name")) return;
        Value v;
        std::u16string text;
        switch (decode_view(value, &text)) {
            case ViewDecode::Ok: v = Value::of_text(text); break;
            case ViewDecode::None: v = Value::none(Kind::String); break;
            case ViewDecode::Bad:
                raise_managed("ArgumentException", "The string argument is not a valid str view.");
                return;
        }
        write(o, prop, std::move(v));
    });
}

uint8_t get_bool(Object& o, const char* prop) {
    return guarded<uint8_t>(0, [&]() -> uint8_t {
        Value v;
        bool found = false;
        if (!read_checked(o, prop, Kind::Bool, &v, &found) || !found) return 0;
        return v.i ? 1 : 0;
    });
}

void set_bool(Object& o, const char* prop, uint8_t value) {
    guarded_void([&] {
        if (check_name(prop, "name")) write(o, prop, Value::scalar(Kind::Bool, value ? 1 : 0));
    });
}

int64_t get_int(Object& o, const char* prop) {
    return guarded<int64_t>(0, [&]() -> int64_t {
        Value v;
        bool found = false;
        if (!read_checked(o, prop, Kind::Int, &v, &found) || !found) return 0;
        return v.i;
    });
}

void set_int(Object& o, const char* prop, int64_t value) {
    guarded_void([&] {
        if (check_name(prop, "name")) write(o, prop, Value::scalar(Kind::Int, value));
    });
}

double get_double(Object& o, const char* prop) {
    return guarded<double>(0.0, [&]() -> double {
        Value v;
        bool found = false;
        if (!read_checked(o, prop, Kind::Double, &v, &found) || !found) return 0.0;
        return v.d;
    });
}

void set_double(Object& o, const char* prop, double value) {
    guarded_void([&] {
        if (!check_name(prop, "name")) return;
        Value v;
        v.kind = Kind::Double;
        v.d = value;
        write(o, prop, std::move(v));
    });
}

int32_t get_datetime(Object& o, const char* prop, DateTimeRecord* out) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (!check_ptr(out, "result")) return 0;
        *out = DateTimeRecord{0, 0};
        Value v;
        bool found = false;
        if (!read_checked(o, prop, Kind::DateTime, &v, &found)) return 0;
        if (found) out->value = v.i;
        return 1;
    });
}

void set_datetime(Object& o, const char* prop, int64_t value) {
    guarded_void([&] {
        if (check_name(prop, "name")) write(o, prop, Value::scalar(Kind::DateTime, value));
    });
}

namespace {

// The record-valued kinds (GUIDs and decimals) share one read and one write path.
template <typename T>
int32_t get_record(Object& o, const char* prop, Kind kind, T Value::*field, const T& zero, T* out) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (!check_ptr(out, "result")) return 0;
        *out = zero;
        Value v;
        bool found = false;
        if (!read_checked(o, prop, kind, &v, &found)) return 0;
        if (found) *out = v.*field;
        return 1;
    });
}

template <typename T>
void set_record_value(Object& o, const char* prop, Kind kind, T Value::*field, const T* value) {
    guarded_void([&] {
        if (!check_name(prop, "name") || !check_ptr(value, "value")) return;
        Value v;
        v.kind = kind;
        v.*field = *value;
        write(o, prop, std::move(v));
    });
}

}  // namespace

int32_t get_guid(Object& o, const char* prop, GuidValue* out) {
    return get_record(o, prop, Kind::Guid, &Value::guid, GuidValue{}, out);
}

void set_guid(Object& o, const char* prop, const GuidValue* value) {
    set_record_value(o, prop, Kind::Guid, &Value::guid, value);
}

int32_t get_decimal(Object& o, const char* prop, DecimalValue* out) {
    return get_record(o, prop, Kind::Decimal, &Value::dec, DecimalValue{0, 0, 0, 0}, out);
}

void set_decimal(Object& o, const char* prop, const DecimalValue* value) {
    set_record_value(o, prop, Kind::Decimal, &Value::dec, value);
}

PyObjectRef get_bytes(Object& o, const char* prop) {
    return guarded<PyObjectRef>(nullptr, [&]() -> PyObjectRef {
        Value v;
        bool found = false;
        if (!read_checked(o, prop, Kind::Bytes, &v, &found)) return nullptr;
        if (!found || v.null) return new_none();
        PyBytesBuilderCallback build = py_bytes_builder();
        if (!build) {
            raise_managed("InvalidOperationException", "No bytes builder is registered.");
            return nullptr;
        }
        return build(v.bytes->data(), static_cast<int32_t>(v.bytes->size()));
    });
}

void set_bytes(Object& o, const char* prop, const ByteArrayPayload* value) {
    guarded_void([&] {
        if (!check_name(prop, "name")) return;
        Value v;
        if (!value || value->length == -1) {
            v = Value::none(Kind::Bytes);
        } else if (value->length < 0 || (value->length > 0 && !value->data)) {
            raise_managed("ArgumentException", "The byte[] argument is not a valid buffer.");
            return;
        } else {
            const auto* p = static_cast<const uint8_t*>(value->data);
            v = Value::of_bytes(p, static_cast<std::size_t>(value->length));
        }
        write(o, prop, std::move(v));
    });
}

ManagedHandle get_object(Object& o, const char* prop, const char* declared_type) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        ObjectPtr obj;
        if (!stored_object(o, prop, declared_type, &obj)) return nullptr;
        return new_handle(obj);
    });
}

void set_object(Object& o, const char* prop, ManagedHandle value) {
    guarded_void([&] { store_object(o, prop, value); });
}

int32_t get_typed(Object& o, const char* prop, const char* declared_type, TypedHandle* out) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (!check_ptr(out, "result")) return 0;
        *out = TypedHandle{nullptr, nullptr};
        ObjectPtr obj;
        if (!stored_object(o, prop, declared_type, &obj)) return 0;
        if (obj) {
            void* key = type_key(obj->type());
            out->handle = new_handle(obj);
            out->type_key = key;
        }
        return 1;
    });
}

void set_record(Object& o, const char* prop, const ObjectArg* value) {
    guarded_void([&] {
        if (!check_ptr(value, "value")) return;
        store_object(o, prop, value->handle);
    });
}

int32_t get_result_record(Object& o, const char* prop, const char* declared_type, ResultRecord* out) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (!check_ptr(out, "result")) return 0;
        *out = ResultRecord{0, nullptr, nullptr};
        ObjectPtr obj;
        if (!stored_object(o, prop, declared_type, &obj)) return 0;
        if (obj) {
            void* key = type_key(obj->type());
            *out = ResultRecord{1, new_handle(obj), key};
        }
        return 1;
    });
}

// ---- method results ---------------------------------------------------------------------

ManagedHandle result_object(const Call& c, const char* declared_type) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        return new_handle(result_target(c, declared_type, true));
    });
}

ManagedHandle named_result_object(const Call& c, const char* declared_type, const char* name,
                                  const char* prefix) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        ResultScript script;
        if (take_result_script(c.entry(), "object", &script)) {
            if (script.what == "null") return nullptr;
            if (script.what == "handle") {
                if (!script.object) {
                    raise_managed("ArgumentException", "The scripted handle was not live when scripted.");
                    return nullptr;
                }
                return new_handle(script.object);
            }
            if (script.has_text) return new_handle(new_object(script.text));
        }
        if (!check_name(declared_type, "type")) return nullptr;
        ObjectPtr o = new_object(declared_type);
        const std::string plain(name);
        const std::string canonical = std::string(prefix) + plain;
        for (const auto& p : {std::make_pair("Name", &plain), std::make_pair("CanonicalName", &canonical)}) {
            UnicodeView v = {static_cast<int32_t>(p.second->size()), 1, p.second->data()};
            set_string(*o, p.first, &v);
        }
        return new_handle(o);
    });
}

PyObjectRef result_string(const Call& c) {
    return guarded<PyObjectRef>(nullptr, [&]() -> PyObjectRef {
        ResultScript script;
        if (take_result_script(c.entry(), "object", &script) && script.what == "null") return nullptr;
        if (take_result_script(c.entry(), "string", &script)) {
            if (!script.has_text) return new_none();
            return new_str(tarvex_ref_text::utf8_to_utf16(script.text));
        }
        return new_str(std::u16string());
    });
}

int64_t result_int(const Call& c, int64_t dflt) {
    return guarded<int64_t>(dflt, [&]() -> int64_t {
        ResultScript script;
        return take_result_script(c.entry(), "int", &script) ? script.value : dflt;
    });
}

uint8_t result_bool(const Call& c) {
    return guarded<uint8_t>(0, [&]() -> uint8_t {
        ResultScript script;
        return take_result_script(c.entry(), "int", &script) && script.value ? 1 : 0;
    });
}

double result_double(const Call& c) {
    return guarded<double>(0.0, [&]() -> double {
        ResultScript script;
        if (!take_result_script(c.entry(), "int", &script)) return 0.0;
        if (script.has_text) return std::strtod(script.text.c_str(), nullptr);
        return static_cast<double>(script.value);
    });
}

int32_t result_datetime(const Call& c, DateTimeRecord* out) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (!check_ptr(out, "result")) return 0;
        ResultScript script;
        int64_t value = take_result_script(c.entry(), "int", &script) ? script.value : 0;
        *out = DateTimeRecord{value, 0};
        return 1;
    });
}

int32_t result_typed(const Call& c, const char* declared_type, TypedHandle* out) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (!check_ptr(out, "result")) return 0;
        *out = TypedHandle{nullptr, nullptr};
        // A scripted null object leaves the zeroed record: the caller's None.
        ObjectPtr obj = result_target(c, declared_type, true);
        if (!obj) return 1;
        void* key = type_key(obj->type());
        out->handle = new_handle(obj);
        out->type_key = key;
        return 1;
    });
}

int32_t result_record(const Call& c, const char* declared_type, ResultRecord* out) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (!check_ptr(out, "result")) return 0;
        *out = ResultRecord{0, nullptr, nullptr};
        ResultScript script;
        int32_t kind = take_result_script(c.entry(), "kind", &script)
                           ? static_cast<int32_t>(script.value)
                           : 1;
        if (kind == 2) {
            // A borrowed reference: None outlives every call, so the new
            // reference the callback gives is handed back at once.
            PyObjectRef none = new_none();
            if (!none) return 0;
            const ObjectApiCallbacks* api = object_api();
            if (api && api->release_object) api->release_object(none);
            *out = ResultRecord{2, none, nullptr};
            return 1;
        }
        // A scripted null object leaves the zeroed record: the caller's None.
        if (!check_name(declared_type, "type")) return 0;
        ObjectPtr obj = result_target(c, declared_type, true);
        if (!obj) return 1;
        void* key = type_key(kind == 0 ? std::string(declared_type) : obj->type());
        *out = ResultRecord{kind, new_handle(obj), key};
        return 1;
    });
}

// ---- casts and reflection -----------------------------------------------------------------

int32_t type_of(const char* type_name, ManagedHandle* out) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (!check_name(type_name, "type") || !check_ptr(out, "result")) return 0;
        *out = new_handle(runtime_type(type_name));
        return 1;
    });
}

int32_t cast_record(const char* target, const ObjectArg* source, ManagedHandle* out) {
    return cast_to(target, source, out);
}

int32_t cast_handle(const char* target, ManagedHandle source, ManagedHandle* out) {
    return cast_to(target, source, out);
}

int32_t is_assignable_handle(const char* target, ManagedHandle source) {
    return assignable_to(target, source);
}

int32_t is_assignable_record(const char* target, const ObjectArg* source) {
    return assignable_to(target, source);
}

int32_t reinterpret(const char* target, ManagedHandle object, ManagedHandle* out) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (!check_name(target, "type") || !check_ptr(out, "result")) return 0;
        *out = nullptr;
        ObjectPtr obj = require(object);
        if (!obj) return 0;
        if (!is_assignable(obj->type(), target)) {
            raise_invalid_cast(*obj, target);
            return 0;
        }
        *out = new_handle(obj);
        return 1;
    });
}

// ---- enumerations -------------------------------------------------------------------------

namespace {

template <typename Value>
int32_t enum_reinterpret_as(const char* enum_type, ManagedHandle object, Value* out) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (!check_name(enum_type, "type") || !check_ptr(out, "result")) return 0;
        *out = 0;
        ObjectPtr obj = require(object);
        if (!obj) return 0;
        if (!is_assignable(obj->type(), enum_type)) {
            raise_invalid_cast(*obj, enum_type);
            return 0;
        }
        *out = static_cast<Value>(obj->enum_value);
        return 1;
    });
}

int32_t enum_box(const char* enum_type, int64_t value, ManagedHandle* out) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (!check_name(enum_type, "type") || !check_ptr(out, "result")) return 0;
        ObjectPtr obj = new_object(enum_type);
        obj->enum_value = value;
        *out = new_handle(obj);
        return 1;
    });
}

}  // namespace

int32_t enum_cast_record(const char* enum_type, const ObjectArg* source, int32_t* out) {
    return enum_cast(enum_type, source, out);
}
int32_t enum_cast_record(const char* enum_type, const ObjectArg* source, int64_t* out) {
    return enum_cast(enum_type, source, out);
}
int32_t enum_cast_record(const char* enum_type, const ObjectArg* source, uint8_t* out) {
    return enum_cast(enum_type, source, out);
}

int32_t enum_cast_handle(const char* enum_type, ManagedHandle source, int32_t* out) {
    return enum_cast(enum_type, source, out);
}
int32_t enum_cast_handle(const char* enum_type, ManagedHandle source, int64_t* out) {
    return enum_cast(enum_type, source, out);
}
int32_t enum_cast_handle(const char* enum_type, ManagedHandle source, uint8_t* out) {
    return enum_cast(enum_type, source, out);
}

int32_t enum_reinterpret(const char* enum_type, ManagedHandle object, int32_t* out) {
    return enum_reinterpret_as(enum_type, object, out);
}
int32_t enum_reinterpret(const char* enum_type, ManagedHandle object, int64_t* out) {
    return enum_reinterpret_as(enum_type, object, out);
}
int32_t enum_reinterpret(const char* enum_type, ManagedHandle object, uint8_t* out) {
    return enum_reinterpret_as(enum_type, object, out);
}

int32_t enum_as_uni_enum(const char* enum_type, int32_t value, ManagedHandle* out) {
    return enum_box(enum_type, value, out);
}
int32_t enum_as_uni_enum(const char* enum_type, int64_t value, ManagedHandle* out) {
    return enum_box(enum_type, value, out);
}

int32_t enum_get_type(const char* enum_type, int32_t value, ManagedHandle* out) {
    return type_of(enum_type, out);
}
int32_t enum_get_type(const char* enum_type, int64_t value, ManagedHandle* out) {
    return type_of(enum_type, out);
}

// ---- C++ access to the property store ------------------------------------------------

namespace {
template <typename T, typename F>
bool stored_value(Object& o, const char* prop, Kind kind, T* out, F take) {
    Value v;
    if (!prop || read(o, prop, kind, &v) != Found::Ok || v.null) return false;
    take(v, out);
    return true;
}
}  // namespace

bool text_of(Object& o, const char* prop, std::u16string* out) {
    return stored_value(o, prop, Kind::String, out, [](const Value& v, std::u16string* t) {
        t->assign(v.text->data(), v.text->size());
    });
}

void put_text(Object& o, const char* prop, const std::u16string* value) {
    write(o, prop, value ? Value::of_text(*value) : Value::none(Kind::String));
}

bool bytes_of(Object& o, const char* prop, std::vector<uint8_t>* out) {
    return stored_value(o, prop, Kind::Bytes, out, [](const Value& v, std::vector<uint8_t>* b) {
        b->assign(v.bytes->data(), v.bytes->data() + v.bytes->size());
    });
}

void put_bytes(Object& o, const char* prop, const std::vector<uint8_t>* value) {
    write(o, prop, value ? Value::of_bytes(value->data(), value->size()) : Value::none(Kind::Bytes));
}

bool int_of(Object& o, const char* prop, int64_t* out) {
    if (!prop) return false;
    std::lock_guard<std::mutex> lock(o.mu);
    const Entry* e = entry_locked(o, prop);
    if (!e) return false;
    Kind k = e->value.kind;
    if (k != Kind::Int && k != Kind::Bool && k != Kind::DateTime) return false;
    *out = e->value.i;
    return true;
}

ObjectPtr object_of(Object& o, const char* prop) {
    ObjectPtr out;
    stored_value(o, prop, Kind::Object, &out, [](const Value& v, ObjectPtr* p) { *p = v.obj; });
    return out;
}

ObjectPtr child_of(Object& o, const char* prop, const char* type_name) {
    std::lock_guard<std::mutex> lock(o.mu);
    std::string_view name(prop);
    bool present = false;
    Entry* it = slot_locked(o, name, &present);
    if (present && it->value.kind == Kind::Object && it->value.obj) return it->value.obj;
    ObjectPtr made = new_object(type_name);
    if (!present) {
        insert_locked(o, it, name, Value::of_object(made));
    } else {
        // replacing a value of another kind or None: no object dies here
        it->value = Value::of_object(made);
    }
    return made;
}

void put_object(Object& o, const char* prop, const ObjectPtr& value) {
    write(o, prop, Value::of_object(value));
}

// ---- state serialisation ---------------------------------------------------------------

namespace {

constexpr const char* kStateHeader = "TarvexRefObject 2";
constexpr const char* kStateHeaderV1 = "TarvexRefObject 1";  // one object, still read

const char kHexDigits[] = "0123456789abcdef";

void put_hex(std::string& out, const uint8_t* p, std::size_t n) {
    std::size_t at = out.size();
    out.resize(at + 2 * n);
    char* d = &out[at];
    for (std::size_t i = 0; i < n; ++i) {
        *d++ = kHexDigits[p[i] >> 4];
        *d++ = kHexDigits[p[i] & 15];
    }
}

// UTF-16 units as four hex digits each, high byte first.
void append_unit_hex(std::string& out, const char16_t* units, std::size_t n) {
    std::size_t at = out.size();
    out.resize(at + 4 * n);
    char* d = &out[at];
    for (std::size_t i = 0; i < n; ++i) {
        unsigned u = units[i];
        *d++ = kHexDigits[(u >> 12) & 15];
        *d++ = kHexDigits[(u >> 8) & 15];
        *d++ = kHexDigits[(u >> 4) & 15];
        *d++ = kHexDigits[u & 15];
    }
}

bool get_hex(std::string_view text, std::vector<uint8_t>* out) {
    if (text.size() % 2) return false;
    out->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            char ch = text[j];
            int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

bool get_int64(std::string_view digits, int64_t* out) {
    if (digits.empty()) return false;
    const std::string text(digits);  // short: no heap block
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end) return false;
    *out = v;
    return true;
}

// Appends the property line "<tag> <name> <value>"; false (nothing appended) when the kind is
// not written.
bool append_state_line(std::string& out, const std::string& name, const Value& v) {
    char tag;
    switch (v.kind) {
        case Kind::String: tag = 's'; break;
        case Kind::Bytes: tag = 'y'; break;
        case Kind::Bool: tag = 'b'; break;
        case Kind::Int: tag = 'i'; break;
        case Kind::DateTime: tag = 't'; break;
        case Kind::Double: tag = 'd'; break;
        case Kind::Guid: tag = 'g'; break;
        case Kind::Decimal: tag = 'm'; break;
        default: return false;
    }
    out += tag;
    out += ' ';
    out += name;
    out += ' ';
    switch (v.kind) {
        case Kind::String:
            if (v.null) {
                out += '-';
            } else {
                out += 'u';
                append_unit_hex(out, v.text->data(), v.text->size());
            }
            break;
        case Kind::Bytes:
            if (v.null) {
                out += '-';
            } else {
                out += 'x';
                put_hex(out, v.bytes->data(), v.bytes->size());
            }
            break;
        case Kind::Double: {
            uint64_t bits;
            std::memcpy(&bits, &v.d, sizeof bits);
            out += std::to_string(bits);
            break;
        }
        case Kind::Guid: put_hex(out, v.guid.bytes, sizeof v.guid.bytes); break;
        case Kind::Decimal: {
            const int32_t parts[4] = {v.dec.lo, v.dec.mid, v.dec.hi, v.dec.flags};
            for (int32_t part : parts) {
                uint32_t u = static_cast<uint32_t>(part);
                uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                                static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
                put_hex(out, b, 4);
            }
            break;
        }
        default: out += std::to_string(v.i); break;  // Bool, Int, DateTime
    }
    out += '\n';
    return true;
}

// Buffers a loader reuses from one value to the next, so that decoding makes no heap block
// per value.
struct DecodeScratch {
    std::vector<uint8_t> raw;
    std::u16string units;

    // Texts read lately, by a hash of their units. A text met again (an address, a message
    // class, a store key) shares the block made for it first, as copies of a value do: a
    // large state then makes and frees fewer blocks. Each slot holds a reference.
    static constexpr std::size_t kRecent = 256;
    const SharedText* recent[kRecent] = {};
    DecodeScratch() = default;
    DecodeScratch(const DecodeScratch&) = delete;
    DecodeScratch& operator=(const DecodeScratch&) = delete;
    ~DecodeScratch() {
        for (const SharedText* t : recent)
            if (t) t->release();
    }
    // The text of units as a value, shared with the same text read lately.
    Value text() {
        uint64_t h = 1469598103934665603ull ^ units.size();
        for (char16_t u : units) h = (h ^ u) * 1099511628211ull;
        const SharedText*& slot = recent[(h ^ (h >> 29)) % kRecent];
        if (!slot || slot->size() != units.size() ||
            std::memcmp(slot->data(), units.data(), units.size() * sizeof(char16_t)) != 0) {
            Value made = Value::of_text(units.data(), units.size());
            if (slot) slot->release();
            slot = made.text;
            slot->retain();
            return made;
        }
        Value v;
        v.kind = Kind::String;
        v.text = slot;
        slot->retain();
        return v;
    }
};

// The UTF-16 units of a "u<hex>" text into scratch.units; false when it is not one.
bool get_units(std::string_view text, DecodeScratch& scratch) {
    std::vector<uint8_t>& raw = scratch.raw;
    if (text.empty() || text[0] != 'u' || !get_hex(text.substr(1), &raw) || raw.size() % 2) return false;
    std::u16string& units = scratch.units;
    units.resize(raw.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>((raw[2 * i] << 8) | raw[2 * i + 1]);
    return true;
}

bool parse_state_value(char tag, std::string_view text, Value* v, DecodeScratch& scratch) {
    std::vector<uint8_t>& raw = scratch.raw;
    switch (tag) {
        case 's':
            if (text == "-") {
                *v = Value::none(Kind::String);
                return true;
            }
            if (!get_units(text, scratch)) return false;
            *v = scratch.text();
            return true;
        case 'y':
            if (text == "-") {
                *v = Value::none(Kind::Bytes);
                return true;
            }
            if (text.empty() || text[0] != 'x' || !get_hex(text.substr(1), &raw)) return false;
            *v = Value::of_bytes(raw.data(), raw.size());
            return true;
        case 'b': v->kind = Kind::Bool; return get_int64(text, &v->i);
        case 'i': v->kind = Kind::Int; return get_int64(text, &v->i);
        case 't': v->kind = Kind::DateTime; return get_int64(text, &v->i);
        case 'd': {
            v->kind = Kind::Double;
            char* end = nullptr;
            errno = 0;
            const std::string digits(text);
            unsigned long long bits = digits.empty() ? 0 : std::strtoull(digits.c_str(), &end, 10);
            if (digits.empty() || errno || *end) return false;
            uint64_t b = bits;
            std::memcpy(&v->d, &b, sizeof b);
            return true;
        }
        case 'g':
            v->kind = Kind::Guid;
            if (!get_hex(text, &raw) || raw.size() != sizeof v->guid.bytes) return false;
            std::memcpy(v->guid.bytes, raw.data(), raw.size());
            return true;
        case 'm': {
            v->kind = Kind::Decimal;
            if (!get_hex(text, &raw) || raw.size() != 16) return false;
            int32_t parts[4];
            for (int k = 0; k < 4; ++k) {
                uint32_t u = (uint32_t(raw[4 * k]) << 24) | (uint32_t(raw[4 * k + 1]) << 16) |
                             (uint32_t(raw[4 * k + 2]) << 8) | uint32_t(raw[4 * k + 3]);
                parts[k] = static_cast<int32_t>(u);
            }
            v->dec = DecimalValue{parts[0], parts[1], parts[2], parts[3]};
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {

// ---- object graphs: every object reached from the root through object
// properties and object elements of list storage, numbered in the order they
// are first met (properties in name order, then elements in list order) ------------------

}  // namespace

// Each object's lines are written while its own lock is held (its properties) and then while
// state_mutex() is held (its elements), one object at a time, so nothing is copied out of it
// first; the objects it refers to are numbered as they are met and kept alive until written.
std::string save_state(const Object& o) {
    struct Pending {
        const Object* object;
        ObjectPtr keep;  // null for the root (the caller holds it)
    };
    std::vector<Pending> graph{{&o, nullptr}};
    std::unordered_map<const Object*, std::size_t> index{{&o, 0}};
    std::string out = std::string(kStateHeader) + "\n";
    // Appends the number of a stored object, found or added ("-" for none).
    auto ref = [&](const ObjectPtr& p) {
        if (!p) {
            out += '-';
            return;
        }
        auto it = index.emplace(p.get(), graph.size());
        if (it.second) graph.push_back({p.get(), p});
        out += std::to_string(it.first->second);
    };
    // Appends the "list" lines of a list storage's elements.
    auto append_items = [&](const lists::Items& items) {
        out += "list\n";
        for (const lists::Element& e : items) {
            switch (e.type()) {
                case lists::ElementType::Int: out += "e i " + std::to_string(e.value()) + "\n"; break;
                case lists::ElementType::DateTime: out += "e t " + std::to_string(e.value()) + "\n"; break;
                case lists::ElementType::Text:
                    out += "e s u";
                    append_unit_hex(out, e.text().data(), e.text().size());
                    out += '\n';
                    break;
                case lists::ElementType::Bytes:
                    out += "e y x";
                    put_hex(out, e.bytes().data(), e.bytes().size());
                    out += '\n';
                    break;
                case lists::ElementType::Object:
                    out += "e o ";
                    ref(e.object());
                    out += '\n';
                    break;
                // a Python object lives only in this process: it is saved as null
                default: out += "e n\n"; break;
            }
        }
    };
    std::vector<uint8_t> stream;
    // What an object's lines are made of is asked for ahead, in three steps, each reading what
    // the step before asked for: the object eight places before it is written, its property
    // store four places before, and the texts and bytes the store refers to two places before.
    constexpr std::size_t kAhead = 8;
    for (std::size_t k = 0; k < graph.size(); ++k) {
        if (k + kAhead < graph.size()) prefetch_object(graph[k + kAhead].object);
        if (k + kAhead / 2 < graph.size()) prefetch_store(*graph[k + kAhead / 2].object);
        if (k + kAhead / 4 < graph.size()) prefetch_values(*graph[k + kAhead / 4].object);
        const Object& obj = *graph[k].object;
        const std::string& type = obj.type();
        out += "object ";
        out += std::to_string(k);
        out += ' ';
        out += type;
        out += '\n';
        {
            std::lock_guard<std::mutex> lock(obj.mu);
            // the store keeps its entries in name order (bytewise, as std::string compares)
            if (PropertyStore* store = store_of(obj)) {
                for (const Entry& e : *store) {
                    if (e.value.kind == Kind::Object) {
                        out += "o ";
                        out += *e.name;
                        out += ' ';
                        if (e.value.null) out += '-';
                        else ref(e.value.obj);
                        out += '\n';
                    } else {
                        append_state_line(out, *e.name, e.value);
                    }
                }
            }
        }
        TypeKind kind = kClass;
        if (find_type(type, &kind) && kind == kEnum) out += "v " + std::to_string(obj.enum_value) + "\n";
        if (stream_bytes(obj, &stream)) {
            out += "x x";
            put_hex(out, stream.data(), stream.size());
            out += '\n';
        }
        std::lock_guard<std::mutex> lock(state_mutex());
        if (lists::ListStorage* ls = lists::list_keeping_index(const_cast<Object&>(obj), false)) append_items(ls->items);
        out += "end\n";
    }
    // the objects kept are let go outside the locks, each fetched a few places before
    for (std::size_t k = 0; k < graph.size(); ++k) {
        if (k + kAhead < graph.size()) prefetch_object(graph[k + kAhead].object);
        graph[k].keep.reset();
    }
    return out;
}

namespace {

constexpr std::size_t kNoRef = static_cast<std::size_t>(-1);

bool get_ref(std::string_view text, std::size_t* out) {
    if (text == "-") {
        *out = kNoRef;
        return true;
    }
    int64_t v = 0;
    if (!get_int64(text, &v) || v < 0) return false;
    *out = static_cast<std::size_t>(v);
    return true;
}

// Reads saved state straight into the objects it describes, one line at a time: no list of
// the lines and no copy of the graph, so a large state is read once and its objects written
// once. Objects are numbered in the order they are first met, so a reference usually names an
// object whose own lines come later: it is made when first named and gets its type when its
// lines are reached. The root's own state is kept aside and given to it only when the whole
// text has been read, so a refused text leaves the root as it was.
class StateReader {
public:
    // The whole text, or (text empty) what the source gives.
    StateReader(const ObjectPtr& root, std::string_view text, StateSource* source)
        : root_(root), text_(text), source_(source) {}
    ~StateReader() {
        if (!done_) unlink();
        // Each object is let go after the one eight places on is asked for, so a large state's
        // objects, made in order, are not waited for one at a time.
        constexpr std::size_t kAhead = 8;
        for (std::size_t k = 0; k < made_.size(); ++k) {
            if (k + kAhead < made_.size()) prefetch_object(made_[k + kAhead].get());
            made_[k].reset();
        }
    }

    bool read(std::string* saved_type) {
        if (!header()) return false;
        bool ok = v1_ ? read_v1() : read_v2();
        if (!ok || bad_ || failed_) return false;
        commit();
        *saved_type = std::move(root_type_);
        return true;
    }
    bool empty() const { return !failed_ && !got_any_ && text_.empty(); }
    bool failed() const { return failed_; }
    // Reads the rest of the source, its bytes dropped; false when a read fails.
    bool drain() {
        std::vector<char> piece(kPiece);
        while (source_ && !ended_) {
            int64_t n = source_->read(piece.data(), piece.size());
            if (n <= 0) {
                ended_ = true;
                failed_ = n < 0;
            }
        }
        return !failed_;
    }

private:
    static constexpr std::size_t kPiece = std::size_t(64) << 10;

    // The source's next piece after what is left of the text; false at its end.
    bool more() {
        if (!source_ || ended_) return false;
        buf_.erase(0, pos_);
        pos_ = 0;
        std::size_t kept = buf_.size();
        buf_.resize(kept + kPiece);
        int64_t n = source_->read(&buf_[kept], kPiece);
        if (n > static_cast<int64_t>(kPiece)) n = static_cast<int64_t>(kPiece);
        buf_.resize(kept + static_cast<std::size_t>(n > 0 ? n : 0));
        text_ = buf_;
        if (n <= 0) {
            ended_ = true;
            failed_ = n < 0;
            return false;
        }
        got_any_ = true;
        return true;
    }

    // The header line of either version.
    bool header() {
        const std::size_t n = std::strlen(kStateHeader);
        static_assert(sizeof("TarvexRefObject 1") == sizeof("TarvexRefObject 2"), "headers of one length");
        while (text_.size() - pos_ <= n && more()) {
        }
        if (text_.size() - pos_ <= n || text_[pos_ + n] != '\n') return false;
        std::string_view line = text_.substr(pos_, n);
        v1_ = line == kStateHeaderV1;
        if (!v1_ && line != kStateHeader) return false;
        pos_ += n + 1;
        return true;
    }

    // The next line without its newline; false at the end of the text or for a last line
    // that has no newline (which makes the text bad).
    bool next(std::string_view* line) {
        for (;;) {
            std::size_t rest = text_.size() - pos_;
            const char* start = text_.data() + pos_;
            const void* nl = rest ? std::memchr(start, '\n', rest) : nullptr;
            if (nl) {
                std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
                *line = std::string_view(start, len);
                pos_ += len + 1;
                return true;
            }
            if (!more()) {
                if (text_.size() > pos_) bad_ = true;
                pos_ = text_.size();
                return false;
            }
        }
    }
    bool at_end() {
        while (pos_ >= text_.size()) {
            if (!more()) return true;
        }
        return false;
    }

    // The object numbered n, made on first use (its type comes with its own lines). Numbers
    // near those met so far are kept in order; one far beyond them (only a damaged text has
    // that) is kept apart, so that it cannot make the table large.
    ObjectPtr* object_at(std::size_t n) {
        static constexpr std::size_t kReach = std::size_t(1) << 16;
        if (n >= made_.size() && n - made_.size() >= kReach) {
            ObjectPtr& p = far_[n];
            if (!p) p = new_object(std::string());
            return &p;
        }
        if (n >= made_.size()) {
            std::size_t from = made_.size();
            made_.resize(n + 1);
            if (!far_.empty()) {
                for (std::size_t k = from; k <= n; ++k) {
                    auto it = far_.find(k);
                    if (it == far_.end()) continue;
                    made_[k] = std::move(it->second);
                    far_.erase(it);
                }
            }
        }
        if (!made_[n]) made_[n] = n == 0 ? root_ : new_object(std::string());
        return &made_[n];
    }

    // Version 1: one object without nested state.
    bool read_v1() {
        std::string_view l;
        if (!next(&l) || l.compare(0, 5, "type ") != 0 || l.size() == 5) return false;
        root_type_ = std::string(l.substr(5));
        made_.push_back(root_);
        count_ = 1;
        while (next(&l)) {
            if (l == "end") {
                if (!at_end()) return false;
                root_store_ = make_store();
                return true;
            }
            if (l.compare(0, 2, "o ") == 0 || !property(l)) return false;
        }
        return false;
    }

    bool read_v2() {
        std::string_view l;
        while (next(&l)) {
            std::string head = "object " + std::to_string(count_) + " ";
            if (l.compare(0, head.size(), head) != 0 || l.size() == head.size()) return false;
            std::string_view type = l.substr(head.size());
            std::size_t k = count_++;
            ObjectPtr* target = object_at(k);
            if (!target) return false;
            if (k == 0) root_type_ = std::string(type);
            else (*target)->set_type(std::string(type));
            if (!object_lines(k, **target)) return false;
        }
        // every object named by a reference has lines of its own
        return count_ > 0 && made_.size() <= count_ && far_.empty();
    }

    // The lines of object k after its head, through its "end".
    bool object_lines(std::size_t k, Object& target) {
        bool has_list = false, has_stream = false, is_enum = false;
        int64_t enum_value = 0;
        std::vector<uint8_t> stream;
        items_.clear();
        std::string_view l;
        for (;;) {
            if (!next(&l)) return false;
            if (l == "end") break;
            if (l == "list") {
                if (has_list) return false;
                has_list = true;
            } else if (l.compare(0, 2, "e ") == 0) {
                if (!has_list || !element(l)) return false;
            } else if (l.compare(0, 3, "x x") == 0) {
                if (has_list || has_stream || !get_hex(l.substr(3), &stream)) return false;
                has_stream = true;
            } else if (l.compare(0, 2, "v ") == 0) {
                if (has_list || !get_int64(l.substr(2), &enum_value)) return false;
                is_enum = true;
            } else if (has_list || !property(l)) {
                return false;
            }
        }
        std::unique_ptr<ObjectExtension> store = make_store();
        if (k == 0) {
            root_store_ = std::move(store);
            root_has_list_ = has_list;
            root_items_.swap(items_);
            root_is_enum_ = is_enum;
            root_enum_value_ = enum_value;
        } else {
            // A made object is this reader's alone until the load ends.
            {
                std::lock_guard<std::mutex> lock(target.mu);
                target.props = std::move(store);
            }
            if (has_list) {
                std::lock_guard<std::mutex> lock(state_mutex());
                lists::ListStorage* ls = lists::list_locked(target, true);
                if (ls) ls->items.swap(items_);
            }
            if (is_enum) target.enum_value = enum_value;
        }
        if (has_stream) streams_.emplace_back(k, std::move(stream));
        return true;
    }

    // The entries read for one object, moved into its store (null when there are none).
    std::unique_ptr<ObjectExtension> make_store() {
        std::unique_ptr<ObjectExtension> store;
        if (!values_.empty()) store = PropertyStore::make(0, values_.data(), values_.data() + values_.size());
        values_.clear();
        return store;
    }

    // "<tag> <name> <value>"
    bool property(std::string_view l) {
        std::size_t gap = l.find(' ', 2);
        if (l.size() < 4 || l[1] != ' ' || gap == std::string_view::npos || gap == 2) return false;
        std::string_view name = l.substr(2, gap - 2);
        Value v, old;
        if (l[0] == 'o') {
            std::size_t r = 0;
            if (!get_ref(l.substr(gap + 1), &r)) return false;
            if (r == kNoRef) {
                v = Value::none(Kind::Object);
            } else {
                ObjectPtr* p = object_at(r);
                if (!p) return false;
                v = Value::of_object(*p);
            }
        } else if (!parse_state_value(l[0], l.substr(gap + 1), &v, scratch_)) {
            return false;
        }
        put_entry(values_, name, std::move(v), &old);
        return true;
    }

    // "e <tag>[ <value>]"
    bool element(std::string_view l) {
        if (l.size() < 3 || l[1] != ' ') return false;
        char tag = l[2];
        std::string_view value = l.size() > 4 && l[3] == ' ' ? l.substr(4) : std::string_view();
        if (l.size() > 3 && l[3] != ' ') return false;
        lists::Element e;
        int64_t number = 0;
        switch (tag) {
            case 'n': if (!value.empty()) return false; break;
            case 'i': if (!get_int64(value, &number)) return false; e = lists::int_element(number); break;
            case 't': if (!get_int64(value, &number)) return false; e = lists::datetime_element(number); break;
            case 's':
                if (!get_units(value, scratch_)) return false;
                e = lists::text_element(scratch_.units);
                break;
            case 'y': {
                std::vector<uint8_t> raw;
                if (value.empty() || value[0] != 'x' || !get_hex(value.substr(1), &raw)) return false;
                e = lists::bytes_element(std::move(raw));
                break;
            }
            case 'o': {
                std::size_t r = 0;
                if (!get_ref(value, &r)) return false;
                if (r != kNoRef) {
                    ObjectPtr* p = object_at(r);
                    if (!p) return false;
                    e = lists::object_element(*p);
                }
                break;
            }
            default: return false;
        }
        items_.push_back(std::move(e));
        return true;
    }

    // The root takes what was read for it; the stream objects their bytes.
    void commit() {
        Object& o = *root_;
        {
            std::lock_guard<std::mutex> lock(o.mu);
            o.props.swap(root_store_);
        }
        lists::Trash trash;
        if (root_has_list_) {
            std::lock_guard<std::mutex> lock(state_mutex());
            lists::ListStorage* ls = lists::list_locked(o, true);
            if (ls) {
                for (auto& e : ls->items) trash.push_back(std::move(e));
                ls->items.swap(root_items_);
            }
        }
        for (auto& s : streams_) {
            Object& target = *made_[s.first];
            if (is_assignable(target.type(), kStreamTypeName)) put_stream_bytes(target, s.second);
        }
        if (root_is_enum_) o.enum_value = root_enum_value_;
        done_ = true;
    }  // the root's replaced properties and elements die here, outside the locks

    // A refused text: what the made objects hold is dropped, so that objects referring to
    // each other do not keep each other alive.
    void unlink() {
        for (std::size_t k = 1; k < made_.size(); ++k)
            if (made_[k]) drop_state(*made_[k]);
    }
    static void drop_state(Object& o) {
        std::unique_ptr<ObjectExtension> props, ext;
        {
            std::lock_guard<std::mutex> lock(o.mu);
            props.swap(o.props);
        }
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            ext.swap(o.ext);
        }
    }

    const ObjectPtr& root_;
    std::string_view text_;  // the whole text, or what buf_ holds
    StateSource* source_;
    std::string buf_;  // the source's unread text
    std::size_t pos_ = 0;
    bool v1_ = false;
    bool ended_ = false;
    bool failed_ = false;
    bool got_any_ = false;
    bool bad_ = false;  // a line without its newline
    bool done_ = false;
    std::vector<ObjectPtr> made_;  // by number; [0] is the root
    std::unordered_map<std::size_t, ObjectPtr> far_;
    std::size_t count_ = 0;        // objects whose lines have begun
    std::string root_type_;
    // what is read for the root, given to it by commit()
    std::unique_ptr<ObjectExtension> root_store_;
    bool root_has_list_ = false;
    lists::Items root_items_;
    bool root_is_enum_ = false;
    int64_t root_enum_value_ = 0;
    std::vector<std::pair<std::size_t, std::vector<uint8_t>>> streams_;
    // reused from one object to the next
    Entries values_;
    lists::Items items_;
    DecodeScratch scratch_;
};

}  // namespace

bool load_state(const ObjectPtr& root, const std::string& text, std::string* saved_type) {
    if (!root) return false;
    StateReader reader(root, text, nullptr);
    return reader.read(saved_type);
}

SourceLoad load_state_from(const ObjectPtr& root, StateSource& source, std::string* saved_type) {
    StateReader reader(root, std::string_view(), &source);
    if (root && reader.read(saved_type)) return SourceLoad::Loaded;
    if (reader.failed()) return SourceLoad::Failed;
    bool empty = reader.empty();
    if (!reader.drain()) return SourceLoad::Failed;
    return empty ? SourceLoad::Empty : SourceLoad::Refused;
}

const char* const kForeignDataMessage =
    "The reference managed side reads only data it saved itself; this data was not saved by it.";

bool has_state_header(const std::string& data) {
    for (const char* header : {kStateHeader, kStateHeaderV1}) {
        std::size_t n = std::strlen(header);
        if (data.size() > n && data.compare(0, n, header) == 0 && data[n] == '\n') return true;
    }
    return false;
}

bool saved_root_type(const std::string& data, std::string* type) {
    if (!has_state_header(data)) return false;
    ObjectPtr scratch = new_object("System.Object");  // a throwaway root
    return load_state(scratch, data, type);
}

ObjectPtr copy_graph(const Object& o) {
    ObjectPtr copy = new_object(o.type());
    std::string saved;
    load_state(copy, save_state(o), &saved);
    copy->enum_value = o.enum_value;
    return copy;
}

}  // namespace model
}  // namespace tarvex_ref
