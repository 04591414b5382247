// The out-of-line part of the property store (property_store.h): kind names, entries kept
// outside an object.
#include "objects/property_store.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/interner.h"

namespace tarvex_ref {
namespace model {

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

void put_values(Object& o, std::vector<std::pair<const std::string*, Value>>&& batch) {
    if (batch.empty()) return;
    // in name order, names given twice in the order given (the later value is kept below): a
    // few by insertion, moving no value, many by a stable sort
    auto before = [](const auto& a, const auto& b) { return *a.first < *b.first; };
    if (batch.size() <= 16) {
        for (std::size_t i = 1; i < batch.size(); ++i)
            for (std::size_t k = i; k > 0 && before(batch[k], batch[k - 1]); --k) std::swap(batch[k], batch[k - 1]);
    } else {
        std::stable_sort(batch.begin(), batch.end(), before);
    }
    Entries replaced;  // the values replaced die after the lock
    {
        std::lock_guard<std::mutex> lock(o.mu);
        PropertyStore* s = store_of(o);
        if (!s || s->size() == 0) {
            // an object with no properties yet (a new one) takes the batch as its store, made once
            // from the batch in order (a store's walk would sort it in at each step)
            Entries in_order;
            in_order.reserve(batch.size());
            for (auto& b : batch) {
                if (!in_order.empty() && in_order.back().name == b.first) in_order.back().value = std::move(b.second);
                else in_order.push_back(Entry{b.first, std::move(b.second)});
            }
            std::unique_ptr<ObjectExtension> was(
                PropertyStore::make(in_order.size(), in_order.data(), in_order.data() + in_order.size()).release());
            o.props.swap(was);  // `was`: the empty store there was, if any (nothing dies with it)
            note_change(o);
            return;
        }
        Entries merged;
        merged.reserve((s ? s->size() : 0) + batch.size());
        Entry* at = s ? s->begin() : nullptr;
        Entry* last = s ? s->end() : nullptr;
        for (auto& b : batch) {
            while (at != last && *at->name < *b.first) merged.push_back(std::move(*at++));
            if (at != last && at->name == b.first) {
                replaced.push_back(std::move(*at++));
            }
            if (!merged.empty() && merged.back().name == b.first) {
                merged.back().value = std::move(b.second);  // a name given twice: the later value
                continue;
            }
            merged.push_back(Entry{b.first, std::move(b.second)});
        }
        while (at != last) merged.push_back(std::move(*at++));
        o.props = PropertyStore::make(merged.size(), merged.data(), merged.data() + merged.size());
        note_change(o);
    }
}

namespace {
// The units of a remaking text block, made from it once for a value of another object.
class MadeFrom : public TextSource {
public:
    explicit MadeFrom(Value from) : from_(std::move(from)) {}
    Units make() const override {
        Value v = from_;
        hand_out(&v);
        return Units(v.text->data(), v.text->size());
    }

private:
    Value from_;
};
}  // namespace

Value kept_once(Value v) {
    if (v.kind != Kind::String || v.null || !v.text || !v.text->remakes()) return v;
    return Value::of_deferred_text(std::make_unique<MadeFrom>(std::move(v)));
}

}  // namespace model
}  // namespace tarvex_ref
