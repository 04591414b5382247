// The property store of an object of the model: the kinds of stored values, texts and bytes
// shared between copies in counted blocks, the 24-byte Value, the entries under interned
// names, the sorted store kept in one block (Object::props), and the lookups and writes
// the generic answers and the saved state make on it.
#ifndef TARVEX_REFCLR_PROPERTY_STORE_H
#define TARVEX_REFCLR_PROPERTY_STORE_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/interner.h"
#include "interop_abi.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace model {

enum class Kind { String, Bool, Int, Double, DateTime, Guid, Decimal, Bytes, Object };

// The kind's name in an InvalidCastException message.
const char* kind_name(Kind k);

// What makes the units of a deferred block (Shared::deferred): run once, at the first read of
// its units or size, by whichever thread reads first. It reads only what it holds (no lock of
// an object), and cannot refuse: all it may throw is std::bad_alloc, which the read's entry
// raises as OutOfMemoryException (and a later read tries again).
template <typename Unit>
class UnitSource {
public:
    using Units = typename std::conditional<std::is_same<Unit, char16_t>::value, std::u16string,
                                            std::vector<Unit>>::type;
    virtual ~UnitSource() = default;
    virtual Units make() const = 0;
    // True for a source that makes the same units at every call, from what it holds for the
    // block's life (a loaded message's body, from the text the message keeps): the block keeps
    // none of them for the reads that take them through Shared::fresh.
    virtual bool remakes() const { return false; }
};

// Text and bytes are immutable once stored and shared between copies of a
// value, so a read copies a pointer, not the data: one block holds the count
// of values referring to it, the length and the units. A deferred block (the
// top bit of its length set) holds instead a pointer to its source and the units
// the source makes at the first read, kept from then on: a text that may never be
// read (a loaded message's body, whose bytes its kept text holds) costs nothing
// until it is.
template <typename Unit>
class Shared {
public:
    using Source = UnitSource<Unit>;
    static Shared* make(const Unit* units, std::size_t size) {
        void* block = ::operator new(sizeof(Shared) + size * sizeof(Unit));
        Shared* s = new (block) Shared(size);
        if (size) std::memcpy(s->data(), units, size * sizeof(Unit));
        return s;
    }
    static Shared* deferred(std::unique_ptr<const Source> source) {
        auto d = std::make_unique<Deferred>();
        d->remakes = source->remakes();
        d->source = std::move(source);
        void* block = ::operator new(sizeof(Shared) + sizeof(Deferred*));
        Shared* s = new (block) Shared(kDeferred);
        *s->deferred_slot() = d.release();
        return s;
    }
    void retain() const { refs_.fetch_add(1, std::memory_order_relaxed); }
    // The last reference's free is out of line, so that a release inlined into every value's
    // clear stays a decrement and a test.
    [[gnu::always_inline]] void release() const {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
    }
    // A deferred block's units are made here the first time (may throw std::bad_alloc).
    const Unit* data() const {
        if (__builtin_expect((size_ & kDeferred) != 0, 0)) return made().data();
        return reinterpret_cast<const Unit*>(this + 1);
    }
    std::size_t size() const {
        if (__builtin_expect((size_ & kDeferred) != 0, 0)) return made().size();
        return size_;
    }
    // True while a deferred block's units are not made yet (for tests and measures).
    bool pending() const {
        return (size_ & kDeferred) && !source_block()->ready.load(std::memory_order_acquire);
    }
    // For a deferred block of a remaking source whose units are not made (and kept): a plain
    // block of units its source makes now, which dies with the reader's value; null for any
    // other block. Any number of threads may make them at once (the source only reads what it
    // holds); may throw std::bad_alloc.
    bool remakes() const { return (size_ & kDeferred) && source_block()->remakes; }
    Shared* fresh() const {
        if (__builtin_expect((size_ & kDeferred) == 0, 1)) return nullptr;
        Deferred* d = source_block();
        if (!d->remakes || d->ready.load(std::memory_order_acquire)) return nullptr;
        typename Source::Units units = d->source->make();
        return make(units.data(), units.size());
    }

private:
    static constexpr std::size_t kDeferred = ~(~std::size_t(0) >> 1);
    struct Deferred {
        std::unique_ptr<const Source> source;  // released once the units are made, but a remaking one
        bool remakes = false;
        std::mutex mu;
        std::atomic<bool> ready{false};
        typename Source::Units units;
    };
    explicit Shared(std::size_t size) : size_(size) {}
    Unit* data() { return reinterpret_cast<Unit*>(this + 1); }
    Deferred** deferred_slot() { return reinterpret_cast<Deferred**>(this + 1); }
    Deferred* source_block() const { return *reinterpret_cast<Deferred* const*>(this + 1); }
    [[gnu::noinline]] void destroy() const {
        if (size_ & kDeferred) delete source_block();
        this->~Shared();
        ::operator delete(const_cast<Shared*>(this));
    }
    [[gnu::noinline]] const typename Source::Units& made() const {
        Deferred* d = source_block();
        if (!d->ready.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> lock(d->mu);
            if (!d->ready.load(std::memory_order_relaxed)) {
                d->units = d->source->make();
                if (!d->remakes) d->source.reset();
                d->ready.store(true, std::memory_order_release);
            }
        }
        return d->units;
    }
    mutable std::atomic<std::size_t> refs_{1};
    std::size_t size_;
};
using SharedText = Shared<char16_t>;
using SharedBytes = Shared<uint8_t>;
using TextSource = UnitSource<char16_t>;
using BytesSource = UnitSource<uint8_t>;
static_assert(sizeof(SharedText) % alignof(char16_t) == 0, "units follow the header");
static_assert(sizeof(SharedText) % alignof(void*) == 0, "a deferred block's pointer follows the header");

// One stored value: its kind, None, and the field of that kind. Text, bytes
// and objects are shared with every copy; their pointer is not null unless `null`.
class Value {
public:
    // The whole field zeroed, so that the compiler, which cannot tell which member a kind
    // made, never takes a part of it for unset where the moves and clear are inlined.
    Value() : raw{0, 0} {}
    // The moves and the destructor are inlined where a value is read or stored, as the clear
    // they run is small.
    [[gnu::always_inline]] ~Value() { clear(); }
    Value(const Value& v) : raw{0, 0} { copy_from(v); }
    [[gnu::always_inline]] Value(Value&& v) noexcept : raw{0, 0} { move_from(v); }
    Value& operator=(const Value& v) {
        if (this != &v) {
            Value copy(v);
            *this = std::move(copy);
        }
        return *this;
    }
    [[gnu::always_inline]] Value& operator=(Value&& v) noexcept {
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
    // A text whose units the source makes when they are first read.
    static Value of_deferred_text(std::unique_ptr<const TextSource> source) {
        Value v;
        v.kind = Kind::String;
        v.text = SharedText::deferred(std::move(source));
        return v;
    }
    // Bytes whose units the source makes when they are first read.
    static Value of_deferred_bytes(std::unique_ptr<const BytesSource> source) {
        Value v;
        v.kind = Kind::Bytes;
        v.bytes = SharedBytes::deferred(std::move(source));
        return v;
    }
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
        uint64_t raw[2];  // the field as a whole
        int64_t i;  // Bool, Int, DateTime
        double d;
        GuidValue guid;
        DecimalValue dec;
        const SharedText* text;
        const SharedBytes* bytes;
        ObjectPtr obj;  // constructed for Kind::Object only
    };

private:
    [[gnu::always_inline]] void clear() {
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
    [[gnu::always_inline]] void move_from(Value& v) noexcept {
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

struct Entry {
    const std::string* name;  // interned
    Value value;
};

// Entries are kept sorted bytewise by name (the order save_state writes them
// in) and found by binary search on the caller's string_view, so a lookup
// builds no std::string.
inline Entry* lower_bound(Entry* first, Entry* last, std::string_view name) {
    return std::lower_bound(first, last, name,
                            [](const Entry& e, std::string_view n) { return std::string_view(*e.name) < n; });
}

inline bool names(const Entry* e, const Entry* last, std::string_view name) {
    return e != last && std::string_view(*e->name) == name;
}

// The entry of the interned name in [first, last), or null. Names are interned, so a small
// store is scanned for the name's address; a large one is searched by text.
constexpr std::ptrdiff_t kScannedEntries = 16;
inline Entry* find_entry(Entry* first, Entry* last, const std::string* name) {
    if (last - first <= kScannedEntries) {
        for (; first != last; ++first)
            if (first->name == name) return first;
        return nullptr;
    }
    Entry* e = model::lower_bound(first, last, std::string_view(*name));
    return e != last && e->name == name ? e : nullptr;
}

// Entries outside an object (snapshots, loaded state), in name order.
using Entries = std::vector<Entry>;

// Stores v under name; the value it replaces is moved to *old (to die where the
// caller chooses).
void put_entry(Entries& entries, std::string_view name, Value v, Value* old);

// One object's properties in one block: its count, its room and the entries
// after them. A store that is full is moved into a larger block. A large store takes new
// names at its end, unsorted, finds its names through a hash of them while it has such, and
// sorts them in when it is walked (begin()), so a name added costs no move of the whole store;
// the caller holds the object's lock throughout, as for every use of the store.
class PropertyStore : public ObjectExtension {
public:
    // A store with room for `room` entries (at least last - first), holding the
    // entries moved out of [first, last).
    static std::unique_ptr<PropertyStore> make(std::size_t room, Entry* first, Entry* last) {
        std::size_t n = static_cast<std::size_t>(last - first);
        if (room < n) room = n;
        void* block = ::operator new(sizeof(PropertyStore) + room * sizeof(Entry));
        std::unique_ptr<PropertyStore> s(new (block) PropertyStore(room));
        for (; first != last; ++first) new (s->data() + s->size_) Entry(std::move(*first)), ++s->size_;
        s->sorted_ = s->size_;
        return s;
    }
    // A store holding copies of the entries of [first, last) (text, bytes and objects shared).
    static std::unique_ptr<PropertyStore> copy(const Entry* first, const Entry* last) {
        void* block = ::operator new(sizeof(PropertyStore) + static_cast<std::size_t>(last - first) * sizeof(Entry));
        std::unique_ptr<PropertyStore> s(new (block) PropertyStore(static_cast<std::size_t>(last - first)));
        for (; first != last; ++first) new (s->data() + s->size_) Entry(*first), ++s->size_;
        s->sorted_ = s->size_;
        return s;
    }
    ~PropertyStore() override {
        for (Entry* e = data(); e != data() + size_; ++e) e->~Entry();
    }
    // The block is larger than the class (the entries follow it), so it is freed unsized.
    static void operator delete(void* p) { ::operator delete(p); }

    // The entries in name order (names taken at the end sorted in first).
    Entry* begin() {
        sort_in();
        return data();
    }
    Entry* end() { return begin() + size_; }
    const Entry* begin() const { return const_cast<PropertyStore*>(this)->begin(); }
    const Entry* end() const { return begin() + size_; }
    std::size_t size() const { return size_; }
    // Whether every entry is in name order (no names taken at the end since the last walk).
    bool in_order() const { return sorted_ == size_; }
    bool full() const { return size_ == room_; }
    std::size_t room() const { return room_; }

    std::size_t offset(const Entry* e) { return static_cast<std::size_t>(e - data()); }
    // The entry of the interned name, or null; the store's order is left as it is.
    Entry* find(const std::string* name) {
        if (sorted_ == size_) return find_entry(data(), data() + size_, name);
        auto it = places_->find(name);
        return it == places_->end() ? nullptr : data() + it->second;
    }
    // Where a name not held goes: its place in name order (a large store takes it at its end).
    Entry* place_of(std::string_view name) {
        if (size_ >= kTailFrom) return data() + size_;
        return model::lower_bound(data(), data() + sorted_, name);
    }

    // A new entry at `at`, place_of's answer (room must be left).
    void insert(Entry* at, const std::string* name, Value v) {
        Entry* last = data() + size_;
        if (size_ >= kTailFrom) {
            if (sorted_ == size_) {
                places_ = std::make_unique<std::unordered_map<const std::string*, uint32_t>>();
                places_->reserve(room_);
                for (uint32_t i = 0; i < size_; ++i) places_->emplace(data()[i].name, i);
            }
            new (last) Entry{name, std::move(v)};
            places_->emplace(name, size_);
            ++size_;
            return;
        }
        if (at == last) {
            new (last) Entry{name, std::move(v)};
        } else {
            new (last) Entry(std::move(last[-1]));
            std::move_backward(at, last - 1, last);
            *at = Entry{name, std::move(v)};
        }
        ++size_;
        sorted_ = size_;
    }

private:
    static constexpr uint32_t kTailFrom = 64;  // the size from which names are taken at the end
    explicit PropertyStore(std::size_t room) : size_(0), room_(static_cast<uint32_t>(room)), sorted_(0) {}
    Entry* data() { return reinterpret_cast<Entry*>(this + 1); }
    void sort_in() {
        if (sorted_ == size_) return;
        auto by_name = [](const Entry& a, const Entry& b) { return *a.name < *b.name; };
        std::sort(data() + sorted_, data() + size_, by_name);
        std::inplace_merge(data(), data() + sorted_, data() + size_, by_name);
        sorted_ = size_;
        places_.reset();
    }
    uint32_t size_;
    uint32_t room_;
    uint32_t sorted_;  // the entries [0, sorted_) are in name order; those after, as taken
    uint32_t unused_ = 0;
    // while some are not in order: where each name is
    std::unique_ptr<std::unordered_map<const std::string*, uint32_t>> places_;
};
static_assert(sizeof(PropertyStore) % alignof(Entry) == 0, "entries follow the header");

inline PropertyStore* store_of(const Object& o) { return static_cast<PropertyStore*>(o.props.get()); }

// Stores a new entry under the interned name at `at` (a position in o's store, or null when
// o has none) under o's lock; a full store moves to a block twice its size first. `filled`: an
// object a read made for a property never set, which is no change (note_fill).
inline void insert_locked(Object& o, Entry* at, const std::string* interned, Value v, bool filled = false) {
    PropertyStore* s = store_of(o);
    if (!s || s->full()) {
        // a small store's place stays where it was; a large one takes the name at its end
        std::size_t pos = s ? s->offset(at) : 0;
        std::unique_ptr<PropertyStore> grown =
            s ? PropertyStore::make(s->room() * 2, s->begin(), s->end()) : PropertyStore::make(2, nullptr, nullptr);
        s = grown.get();
        o.props = std::move(grown);  // the old block holds moved-out entries only
        at = s->begin() + pos;
    }
    s->insert(at, interned, std::move(v));
    if (filled) note_fill(o);
    else note_change(o);
}

inline Entry* entry_locked(Object& o, const char* prop) {
    PropertyStore* s = store_of(o);
    if (!s) return nullptr;
    return s->find(intern_name(prop));
}

// Where the interned name is or would go in o's store (null when o has none); *present
// tells which. Under o's lock.
inline Entry* slot_locked(Object& o, const std::string* name, bool* present) {
    PropertyStore* s = store_of(o);
    if (!s) {
        *present = false;
        return nullptr;
    }
    if (Entry* e = s->find(name)) {
        *present = true;
        return e;
    }
    *present = false;
    return s->place_of(std::string_view(*name));
}

enum class Found { Absent, Ok, WrongKind };

// Copies the stored value out under the object's lock.
inline Found read(Object& o, const char* prop, Kind kind, Value* out) {
    std::lock_guard<std::mutex> lock(o.mu);
    Entry* e = entry_locked(o, prop);
    if (!e) return Found::Absent;
    *out = e->value;
    return e->value.kind == kind ? Found::Ok : Found::WrongKind;
}

// A text read out of the store that its block remakes at each read (SharedText::fresh) is
// handed out as units made for this read: the store keeps the source, not the units.
inline void hand_out(Value* v) {
    if (v->kind != Kind::String || v->null || !v->text) return;
    if (SharedText* made = v->text->fresh()) {
        v->text->release();
        v->text = made;
    }
}

// The text, for another object, of a block its source makes again at each read: a deferred
// block that makes its units from that block at its own first read and keeps them (a
// conversion's copy holds its own form, not the message's); any other value as it is.
Value kept_once(Value v);

// Stores v; the value it replaces dies after the lock is released.
inline void write(Object& o, const char* prop, Value v) {
    Value old;
    const std::string* name = intern_name(prop);
    {
        std::lock_guard<std::mutex> lock(o.mu);
        bool present = false;
        Entry* at = slot_locked(o, name, &present);
        if (present) {
            old = std::move(at->value);
            at->value = std::move(v);
            note_change(o);
        } else {
            insert_locked(o, at, name, std::move(v));
        }
    }
}

// Stores each value of the batch under its interned name (each name once), the batch merged
// with o's store in one pass: many new names cost one sort, not a move of the store each.
void put_values(Object& o, std::vector<std::pair<const std::string*, Value>>&& batch);

}  // namespace model
}  // namespace tarvex_ref

#endif
