// The generic object model behind generated class entries (model.h): the type registry and
// the generic answers the generated entries call (results, casts, types, objects, properties,
// method results, enumerations, C++ access). The property store is property_store.h; the
// saved state is saved_state.cpp.
#include "objects/model.h"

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

#include "../../common/text.h"
#include "objects/elements.h"
#include "objects/property_store.h"
#include "core/refusal_texts.h"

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
    // is_assignable's answers by "from\nto": the walk below runs once per pair of types
    std::unordered_map<std::string, bool> assignable;
    std::string pair;  // the key of the pair asked for, built here
    // the last pairs asked for, compared before the map is searched (a road asks the same few)
    static constexpr std::size_t kRecent = 8;
    struct Recent {
        std::string from, to;  // both empty: no pair (equal names are answered before the cache)
        bool answer = false;
    };
    Recent recent[kRecent];
    std::size_t next_recent = 0;
};

// Never destroyed: entries may run during Python's finalisation.
Types& types() {
    static Types* t = new Types;
    return *t;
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
    if (kind == Kind::String && *found) hand_out(out);
    return true;
}

PyObjectRef new_str(const char16_t* units, std::size_t count) {
    PyStrBuilderCallback build = py_str_builder();
    if (!build) {
        refuse::no_str_builder();
        return nullptr;
    }
    return build(units, static_cast<int32_t>(count));
}

PyObjectRef new_str(const std::u16string& units) { return new_str(units.c_str(), units.size()); }

// The kinds whose object states a fact by being there (a recurrence pattern: the item recurs),
// so that an object that never had one holds none: its property reads None until set.
const char* const kHeldByChoice[] = {"Tarvex.Email.Calendar.Recurrences.RecurrencePattern"};

// Whether a never-set property of the declared type reads a new object of it (stored): a class,
// other than the kinds an object holds only by choice.
bool creatable(const char* declared_type) {
    TypeKind kind;
    if (!declared_type || !find_type(declared_type, &kind) || kind != kClass) return false;
    for (const char* t : kHeldByChoice)
        if (is_assignable(declared_type, t)) return false;
    return true;
}

// The types whose objects are listings (is_listing).
const char* const kListingTypes[] = {"Tarvex.Email.Clients.MessageInfoBase"};

// A listing's objects replaced by copies of them, once (is_listing).
void own_objects(Object& o) {
    ObjectPtr twin = copy_graph(o);
    std::unique_ptr<ObjectExtension> was;
    {
        std::lock_guard<std::mutex> lock(o.mu);
        if (o.listing.load(std::memory_order_relaxed) == Object::kListingOwns) return;
        std::lock_guard<std::mutex> twin_lock(twin->mu);
        was.swap(o.props);
        o.props.swap(twin->props);
        o.listing.store(Object::kListingOwns, std::memory_order_release);
    }
    note_change(o);
    // `was` holds the shared objects; it dies here, outside the locks.
}

// The stored object of prop; when never set and declared_type is a class, one
// is made and stored. False after a raise; *out stays null for None.
bool stored_object(Object& o, const char* prop, const char* declared_type, ObjectPtr* out) {
    if (!check_name(prop, "name")) return false;
    uint8_t listing = o.listing.load(std::memory_order_acquire);
    if (listing == Object::kListingUnknown) {
        uint8_t learnt = is_listing(o) ? Object::kListingShares : Object::kNotListing;
        listing = o.listing.compare_exchange_strong(listing, learnt) ? learnt : listing;
    }
    if (listing == Object::kListingShares) own_objects(o);
    Kind stored = Kind::Object;
    bool wrong = false;
    const std::string* name = intern_name(prop);
    {
        std::lock_guard<std::mutex> lock(o.mu);
        bool present = false;
        Entry* it = slot_locked(o, name, &present);
        if (!present) {
            if (creatable(declared_type)) {
                *out = new_object(declared_type);
                insert_locked(o, it, name, Value::of_object(*out), true);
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
    t.assignable.clear();
    for (Types::Recent& r : t.recent) r = Types::Recent();
}

bool find_type(const std::string& type_name, TypeKind* kind) {
    Types& t = types();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.types.find(type_name);
    if (it == t.types.end()) return false;
    if (kind) *kind = it->second.kind;
    return true;
}

namespace {
bool walk_assignable(Types& t, const std::string& from_type, const std::string& to_type);
}  // namespace

namespace {

// The pair's key is built in a buffer kept under the lock, so a known answer costs no text made.
bool assignable_names(std::string_view from_type, std::string_view to_type) {
    if (from_type == to_type || to_type == kSystemObject) return true;
    Types& t = types();
    std::lock_guard<std::mutex> lock(t.mu);
    for (const Types::Recent& r : t.recent)
        if (r.from == from_type && r.to == to_type) return r.answer;
    std::string& pair = t.pair;
    pair.assign(from_type);
    pair += '\n';
    pair.append(to_type);
    auto known = t.assignable.find(pair);
    bool answer = known != t.assignable.end() ? known->second
                                              : walk_assignable(t, std::string(from_type), std::string(to_type));
    if (known == t.assignable.end()) t.assignable.emplace(pair, answer);
    Types::Recent& r = t.recent[t.next_recent++ % Types::kRecent];
    r.from.assign(from_type);
    r.to.assign(to_type);
    r.answer = answer;
    return answer;
}

}  // namespace

bool is_assignable(const std::string& from_type, const std::string& to_type) {
    return assignable_names(from_type, to_type);
}

bool is_assignable(const std::string& from_type, const char* to_type) {
    return assignable_names(from_type, to_type ? std::string_view(to_type) : std::string_view());
}

namespace {

bool walk_assignable(Types& t, const std::string& from_type, const std::string& to_type) {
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

}  // namespace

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

bool is_listing(const Object& o) {
    for (const char* type : kListingTypes)
        if (is_assignable(o.type(), type)) return true;
    return false;
}

bool listing_reusable(const Object& o) {
    return !o.disposed.load(std::memory_order_relaxed) &&
           o.listing.load(std::memory_order_acquire) != Object::kListingOwns;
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
    note_change(to);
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
                refuse::no_object_api();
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
                refuse::bad_str_view();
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

int64_t get_int(Object& o, const char* prop) { return get_int(o, prop, 0); }

int64_t get_int(Object& o, const char* prop, int64_t unset) {
    return guarded<int64_t>(0, [&]() -> int64_t {
        Value v;
        bool found = false;
        if (!read_checked(o, prop, Kind::Int, &v, &found)) return 0;
        return found ? v.i : unset;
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
        return new_handle(named_object(declared_type, name, prefix));
    });
}

ObjectPtr named_object(const char* type, const char* name, const char* prefix) {
    ObjectPtr o = new_object(type);
    const std::string plain(name);
    const std::string canonical = std::string(prefix) + plain;
    for (const auto& p : {std::make_pair("Name", &plain), std::make_pair("CanonicalName", &canonical)}) {
        UnicodeView v = {static_cast<int32_t>(p.second->size()), 1, p.second->data()};
        set_string(*o, p.first, &v);
    }
    return o;
}

PyObjectRef result_string(const Call& c) { return result_string(c, ""); }

PyObjectRef result_string(const Call& c, const char* dflt) {
    // nothing scripted, nearly every call: a constant of ASCII is widened on the stack, with no
    // text made on the heap
    if (g_result_scripts.load(std::memory_order_relaxed) == 0) {
        constexpr std::size_t kShort = 64;
        char16_t units[kShort];
        std::size_t n = 0;
        for (; n < kShort && dflt[n] && static_cast<unsigned char>(dflt[n]) < 0x80; ++n) units[n] = static_cast<char16_t>(dflt[n]);
        if (!dflt[n]) return new_str(units, n);
    }
    return guarded<PyObjectRef>(nullptr, [&]() -> PyObjectRef {
        ResultScript script;
        if (take_result_script(c.entry(), "object", &script) && script.what == "null") return nullptr;
        if (take_result_script(c.entry(), "string", &script)) {
            if (!script.has_text) return new_none();
            return new_str(tarvex_ref_text::utf8_to_utf16(script.text));
        }
        return new_str(*dflt ? tarvex_ref_text::utf8_to_utf16(dflt) : std::u16string());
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
    hand_out(&v);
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

void put_deferred_text(Object& o, const char* prop, std::unique_ptr<const TextSource> source) {
    write(o, prop, Value::of_deferred_text(std::move(source)));
}

bool text_pending(Object& o, const char* prop) {
    Value v;
    return read(o, prop, Kind::String, &v) == Found::Ok && !v.null && v.text->pending();
}

bool bytes_of(Object& o, const char* prop, std::vector<uint8_t>* out) {
    return stored_value(o, prop, Kind::Bytes, out, [](const Value& v, std::vector<uint8_t>* b) {
        b->assign(v.bytes->data(), v.bytes->data() + v.bytes->size());
    });
}

void put_bytes(Object& o, const char* prop, const std::vector<uint8_t>* value) {
    write(o, prop, value ? Value::of_bytes(value->data(), value->size()) : Value::none(Kind::Bytes));
}

bool written(Object& o, const char* prop) {
    if (!prop) return false;
    std::lock_guard<std::mutex> lock(o.mu);
    return entry_locked(o, prop) != nullptr;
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

bool has_prefixed(Object& o, std::string_view prefix, const std::vector<const std::string*>& names) {
    std::lock_guard<std::mutex> lock(o.mu);
    PropertyStore* s = store_of(o);
    if (!s || s->size() == 0) return false;
    if (s->in_order()) {
        Entry* e = model::lower_bound(s->begin(), s->end(), prefix);
        return e != s->end() && std::string_view(*e->name).substr(0, prefix.size()) == prefix;
    }
    for (const std::string* name : names)
        if (s->find(name)) return true;
    return false;
}

ObjectPtr child_of(Object& o, const char* prop, const char* type_name) {
    const std::string* name = intern_name(prop);
    std::lock_guard<std::mutex> lock(o.mu);
    bool present = false;
    Entry* it = slot_locked(o, name, &present);
    if (present && it->value.kind == Kind::Object && it->value.obj) return it->value.obj;
    ObjectPtr made = new_object(type_name);
    if (!present) {
        insert_locked(o, it, name, Value::of_object(made), true);
    } else {
        // replacing a value of another kind or None: no object dies here
        it->value = Value::of_object(made);
        note_change(o);
    }
    return made;
}

void put_object(Object& o, const char* prop, const ObjectPtr& value) {
    write(o, prop, Value::of_object(value));
}

}  // namespace model
}  // namespace tarvex_ref
