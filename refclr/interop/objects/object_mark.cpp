// The stamps of object graphs (model.h): what a graph was at a read, told by the change and
// fill counts of the objects reached, and what changed in it since. A save that writes back
// what was read asks whether each item is still as stamped at the read.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/interner.h"
#include "objects/elements.h"
#include "objects/model.h"
#include "objects/property_store.h"

namespace tarvex_ref {
namespace model {
namespace {

// Whether objects of the type hold a stream's content: asked once a type (names are interned,
// so a type is known by its name's address), kept in a table of the address with the answer
// in its low bit, filled without a lock.
bool stream_type(const Object& o) {
    constexpr std::size_t kSlots = 256;
    static std::atomic<uintptr_t> slots[kSlots];
    const std::string* type = &o.type();
    uintptr_t key = reinterpret_cast<uintptr_t>(type);
    for (std::size_t i = 0, at = (key >> 4) % kSlots; i < kSlots; ++i, at = (at + 1) % kSlots) {
        uintptr_t v = slots[at].load(std::memory_order_acquire);
        if ((v & ~uintptr_t(1)) == key) return (v & 1) != 0;
        if (v != 0) continue;
        bool stream = is_assignable(*type, kStreamTypeName);
        uintptr_t expected = 0;
        if (slots[at].compare_exchange_strong(expected, key | (stream ? 1 : 0)) || (expected & ~uintptr_t(1)) == key)
            return stream;
    }
    return is_assignable(*type, kStreamTypeName);  // the table is full
}

// The objects reached, without repeats: a scan while few, then a set.
class Visited {
public:
    explicit Visited(GraphStamp* s) : s_(s) {}
    bool first_visit(const Object* o) {
        if (set_.empty()) {
            for (const GraphStamp::Seen& seen : s_->seen)
                if (seen.object.get() == o) return false;
            if (s_->seen.size() < 16) return true;
            for (const GraphStamp::Seen& seen : s_->seen) set_.insert(seen.object.get());
        }
        return set_.insert(o).second;
    }

private:
    GraphStamp* s_;
    std::unordered_set<const Object*> set_;
};

// The object values of o's properties (but `skip`) and its object elements, each given to
// `reach`; whether it holds anything but objects (a value or None, an element), and whether an
// element is not known here (a Python object).
template <typename F>
void reached_from(const Object& o, const std::string* skip, F&& reach, bool* held, bool* unknown) {
    std::lock_guard<std::mutex> lock(o.mu);
    if (PropertyStore* store = store_of(o)) {
        for (const Entry& e : *store) {
            if (e.name == skip) continue;
            if (e.value.kind == Kind::Object && e.value.obj) reach(e.value.obj);
            else *held = true;
        }
    }
    std::lock_guard<std::mutex> state(state_mutex());
    lists::ListStorage* ls = lists::list_keeping_index(const_cast<Object&>(o), false);
    if (!ls) return;
    *held = *held || !ls->items.empty();
    for (const lists::Element& e : ls->items) {
        if (e.type() == lists::ElementType::Object && e.object()) reach(e.object());
        else if (e.type() == lists::ElementType::Py) *unknown = true;
    }
}

// Stamps o and what it reaches; whether o holds anything. Each object's properties are read
// under its own lock as it is reached; the lists of the objects reached so far are read in one
// round under state_mutex() (taken after an object's lock, never before), and what they hold
// is reached in the next.
bool stamp(const ObjectPtr& root, GraphStamp* s, const std::string* skip) {
    Visited visited(s);
    // each object to stamp with the index in s->seen of the one it was reached from; by index in
    // s->seen, that index and whether the object holds anything itself; the objects, by index in
    // s->seen, whose lists the next round reads
    struct Todo {
        ObjectPtr object;
        std::size_t from;
    };
    std::vector<Todo> todo;
    std::vector<std::pair<std::size_t, bool>> made;
    std::vector<std::size_t> listed;
    todo.reserve(8);
    made.reserve(8);
    listed.reserve(8);
    s->seen.reserve(8);
    todo.push_back(Todo{root, SIZE_MAX});
    while (!todo.empty()) {
        while (!todo.empty()) {
            ObjectPtr op = std::move(todo.back().object);
            std::size_t parent = todo.back().from;
            todo.pop_back();
            const Object& o = *op;
            if (!visited.first_visit(&o)) {
                if (parent != SIZE_MAX) made[parent].second = true;  // a repeat is held as its first visit tells
                continue;
            }
            GraphStamp::Seen seen{std::move(op), o.changes.load(std::memory_order_acquire),
                                  o.fills.load(std::memory_order_acquire)};
            bool holds_here = o.enum_value != 0;
            if (stream_type(o)) {
                uint64_t version = 0, size = 0;
                if (!stream_counts(o, &version, &size)) s->unknown = true;
                holds_here = holds_here || version != UINT64_MAX || s->unknown;
                seen.stream = static_cast<int32_t>(s->streams.size());
                s->streams.emplace_back(version, size);
            }
            std::size_t at = s->seen.size();
            s->seen.push_back(std::move(seen));
            {
                std::lock_guard<std::mutex> lock(o.mu);
                if (PropertyStore* store = store_of(o)) {
                    const std::string* apart = at == 0 ? skip : nullptr;
                    for (const Entry& e : *store) {
                        if (e.name == apart) continue;
                        if (e.value.kind == Kind::Object && e.value.obj) todo.push_back(Todo{e.value.obj, at});
                        else holds_here = true;
                    }
                }
            }
            made.emplace_back(parent, holds_here);
            listed.push_back(at);
        }
        std::lock_guard<std::mutex> state(state_mutex());
        for (std::size_t at : listed) {
            lists::ListStorage* ls = lists::list_keeping_index(const_cast<Object&>(*s->seen[at].object), false);
            if (!ls) continue;
            if (!ls->items.empty()) made[at].second = true;
            for (const lists::Element& e : ls->items) {
                if (e.type() == lists::ElementType::Object && e.object()) todo.push_back(Todo{e.object(), at});
                else if (e.type() == lists::ElementType::Py) s->unknown = true;
            }
        }
        listed.clear();
    }
    // what an object holds is held by the one it was reached from
    for (std::size_t i = made.size(); i-- > 1;)
        if (made[i].second && made[i].first != SIZE_MAX) made[made[i].first].second = true;
    return !made.empty() && made[0].second;
}

bool holds(const Object& o, std::unordered_set<const Object*>& seen) {
    if (!seen.insert(&o).second) return true;
    if (o.enum_value != 0) return true;
    if (stream_type(o)) {
        uint64_t version = 0, size = 0;
        if (!stream_counts(o, &version, &size) || version != UINT64_MAX) return true;
    }
    std::vector<ObjectPtr> reached;
    bool held = false, unknown = false;
    reached_from(o, nullptr, [&](const ObjectPtr& r) { reached.push_back(r); }, &held, &unknown);
    if (held || unknown) return true;
    for (const ObjectPtr& r : reached)
        if (holds(*r, seen)) return true;
    return false;
}

bool same_value(const Value& a, const Value& b) {
    if (a.kind != b.kind || a.null != b.null) return false;
    if (a.null) return true;
    switch (a.kind) {
        case Kind::String:
            return a.text == b.text ||
                   (a.text->size() == b.text->size() &&
                    std::memcmp(a.text->data(), b.text->data(), a.text->size() * sizeof(char16_t)) == 0);
        case Kind::Bytes:
            return a.bytes == b.bytes ||
                   (a.bytes->size() == b.bytes->size() && std::memcmp(a.bytes->data(), b.bytes->data(), a.bytes->size()) == 0);
        case Kind::Double: return std::memcmp(&a.d, &b.d, sizeof a.d) == 0;
        case Kind::Guid: return std::memcmp(&a.guid, &b.guid, sizeof a.guid) == 0;
        case Kind::Decimal: return std::memcmp(&a.dec, &b.dec, sizeof a.dec) == 0;
        case Kind::Object: return a.obj == b.obj;
        default: return a.i == b.i;
    }
}

Entries entries_of(const Object& o) {
    Entries entries;
    std::lock_guard<std::mutex> lock(o.mu);
    if (PropertyStore* store = store_of(o)) entries.assign(store->begin(), store->end());
    return entries;
}

}  // namespace

void stamp_graph(const ObjectPtr& o, GraphStamp* out, const std::string* skip) {
    *out = GraphStamp();
    out->held = stamp(o, out, skip);
}

bool holds_anything(const Object& o) {
    std::unordered_set<const Object*> seen;
    return holds(o, seen);
}

bool as_read(const GraphStamp& s, const std::string* skip) {
    if (s.unknown) return false;
    std::unordered_set<const Object*> stamped;
    for (const GraphStamp::Seen& seen : s.seen) {
        const Object& o = *seen.object;
        if (o.changes.load(std::memory_order_acquire) != seen.changes) return false;
        if (seen.stream >= 0) {
            uint64_t version = 0, size = 0;
            if (!stream_counts(o, &version, &size) ||
                std::make_pair(version, size) != s.streams[static_cast<std::size_t>(seen.stream)])
                return false;
        }
        uint8_t fills = o.fills.load(std::memory_order_acquire);
        if (fills == seen.fills && fills != Object::kFillsMany) continue;
        // objects made by reads since: none of them may hold anything
        if (stamped.empty())
            for (const GraphStamp::Seen& x : s.seen) stamped.insert(x.object.get());
        std::vector<ObjectPtr> reached;
        bool held = false, unknown = false;
        reached_from(o, &o == s.seen.front().object.get() ? skip : nullptr, [&](const ObjectPtr& r) { reached.push_back(r); },
                     &held, &unknown);
        for (const ObjectPtr& r : reached)
            if (!stamped.count(r.get()) && holds_anything(*r)) return false;
    }
    return true;
}

void stamp_properties(const Object& o, std::vector<PropertyStamp>* out, bool (*apart)(const std::string&)) {
    out->clear();
    for (Entry& e : entries_of(o)) {
        if (apart && apart(*e.name)) continue;
        PropertyStamp p{e.name, std::move(e.value), GraphStamp()};
        if (p.value.kind == Kind::Object && p.value.obj) {
            stamp_graph(p.value.obj, &p.graph);
            if (!p.graph.held) continue;  // as none: a first read of the property made it
        }
        out->push_back(std::move(p));
    }
}

void changed_properties(const Object& o, const std::vector<PropertyStamp>& read, std::vector<const std::string*>* out,
                        bool (*apart)(const std::string&)) {
    out->clear();
    Entries now = entries_of(o);
    if (apart) now.erase(std::remove_if(now.begin(), now.end(), [&](const Entry& e) { return apart(*e.name); }), now.end());
    auto i = read.begin();
    auto j = now.begin();
    auto before = [](const std::string* a, const std::string* b) { return *a < *b; };
    while (i != read.end() || j != now.end()) {
        if (j == now.end() || (i != read.end() && before(i->name, j->name))) {
            out->push_back((i++)->name);  // read, and gone
        } else if (i == read.end() || before(j->name, i->name)) {
            const Value& v = j->value;
            if (!(v.kind == Kind::Object && v.obj && !holds_anything(*v.obj))) out->push_back(j->name);
            ++j;
        } else {
            bool same = !i->changed && same_value(i->value, j->value) &&
                        (i->value.kind != Kind::Object || !i->value.obj || as_read(i->graph));
            if (!same) out->push_back(j->name);
            ++i, ++j;
        }
    }
}

}  // namespace model
}  // namespace tarvex_ref
