// The mark of an object graph (model.h): text that two reads of the graph give alike only when
// nothing reached from the object changed in between. A save that writes back what was read
// compares the mark of each item with the one taken at the read.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "objects/elements.h"
#include "objects/model.h"
#include "objects/property_store.h"

namespace tarvex_ref {
namespace model {
namespace {

void put_units(std::string& out, const void* data, std::size_t bytes) {
    out += std::to_string(bytes);
    out += ':';
    out.append(static_cast<const char*>(data), bytes);
}

// A content that is not known here: a mark that no other mark equals.
std::string unknown_content() {
    static std::atomic<uint64_t> next{0};
    return "?" + std::to_string(next.fetch_add(1) + 1);
}

bool mark(const Object& o, std::string& out, std::unordered_set<const Object*>& seen);

// The mark of one property into out; false (nothing added) for an object holding nothing.
bool mark_value(const std::string& name, const Value& v, std::string& out, std::unordered_set<const Object*>& seen) {
    std::size_t at = out.size();
    out += ' ';
    out += name;
    out += '=';
    out += static_cast<char>('0' + static_cast<int>(v.kind));
    if (v.null) {
        out += '-';
        return true;
    }
    switch (v.kind) {
        case Kind::String: put_units(out, v.text->data(), v.text->size() * sizeof(char16_t)); break;
        case Kind::Bytes: put_units(out, v.bytes->data(), v.bytes->size()); break;
        case Kind::Double: put_units(out, &v.d, sizeof v.d); break;
        case Kind::Guid: put_units(out, &v.guid, sizeof v.guid); break;
        case Kind::Decimal: put_units(out, &v.dec, sizeof v.dec); break;
        case Kind::Object:
            // an object that holds nothing is as none: a first read of the property made it
            if (!mark(*v.obj, out, seen)) {
                out.resize(at);
                return false;
            }
            break;
        default: out += std::to_string(v.i); break;
    }
    return true;
}

std::vector<Entry> entries_of(const Object& o) {
    std::vector<Entry> entries;
    std::lock_guard<std::mutex> lock(o.mu);
    if (PropertyStore* store = store_of(o))
        for (const Entry& e : *store) entries.push_back(e);
    return entries;
}

// The mark of o into out; false (nothing added) when o holds nothing (no property, element,
// content or member value), as an object a first read of a property makes and nobody filled.
bool mark(const Object& o, std::string& out, std::unordered_set<const Object*>& seen) {
    std::size_t start = out.size();
    out += '{';
    out += o.type();
    out += '#';
    out += std::to_string(o.id);
    if (!seen.insert(&o).second) {
        out += '}';
        return true;
    }
    bool held = o.enum_value != 0;
    if (held) out += " v" + std::to_string(o.enum_value);
    if (is_assignable(o.type(), kStreamTypeName)) {
        std::string content;
        if (!stream_mark(o, &content)) content = unknown_content();
        if (!content.empty()) {
            out += " x" + content;
            held = true;
        }
    }
    for (const Entry& e : entries_of(o)) held = mark_value(*e.name, e.value, out, seen) || held;
    lists::Items items;
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        if (lists::ListStorage* ls = lists::list_keeping_index(const_cast<Object&>(o), false)) {
            items = ls->items;
            listed = true;
        }
    }
    if (listed) {
        out += " [";
        for (const lists::Element& e : items) {
            out += ' ';
            out += static_cast<char>('0' + static_cast<int>(e.type()));
            switch (e.type()) {
                case lists::ElementType::Int:
                case lists::ElementType::DateTime: out += std::to_string(e.value()); break;
                case lists::ElementType::Text: put_units(out, e.text().data(), e.text().size() * sizeof(char16_t)); break;
                case lists::ElementType::Bytes: put_units(out, e.bytes().data(), e.bytes().size()); break;
                case lists::ElementType::Object:
                    if (e.object()) mark(*e.object(), out, seen);
                    break;
                case lists::ElementType::Py: out += unknown_content(); break;
                default: break;
            }
        }
        out += ']';
        held = held || !items.empty();
    }
    out += '}';
    if (!held) out.resize(start);
    return held;
}

}  // namespace

std::string object_mark(const Object& o) {
    std::string out;
    std::unordered_set<const Object*> seen;
    mark(o, out, seen);
    return out;
}

void property_marks(const Object& o, std::vector<std::pair<std::string, std::string>>* out) {
    out->clear();
    for (const Entry& e : entries_of(o)) {
        std::string m;
        std::unordered_set<const Object*> seen{&o};
        if (mark_value(*e.name, e.value, m, seen)) out->emplace_back(*e.name, std::move(m));
    }
}

}  // namespace model
}  // namespace tarvex_ref
