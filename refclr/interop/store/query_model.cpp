// Mail queries: parsing the builders' text form and evaluating it on a message (query_model.h).
#include "store/query_model.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "../../common/case_fold.h"
#include "objects/model_helpers.h"
#include "core/civil_time.h"
#include "objects/elements.h"
#include "objects/model.h"

namespace tarvex_ref {
namespace query {
namespace {

// The unit at i of a text of n units, case-folded by Unicode simple case folding: ASCII
// first, a unit of a surrogate pair as the unit of the pair's folded code point (folding keeps
// a code point inside or outside the Basic Multilingual Plane, so units stay units).
char16_t fold_at(const char16_t* t, std::size_t n, std::size_t i) {
    char16_t c = t[i];
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    if (c < 0xD800 || c > 0xDFFF) return static_cast<char16_t>(tarvex_ref_text::fold_case(static_cast<char32_t>(c)));
    std::size_t hi = c <= 0xDBFF ? i : i - 1;  // where the pair starts, if this unit is one of a pair
    if (c > 0xDBFF && i == 0) return c;
    char16_t h = t[hi];
    if (hi + 1 >= n || h < 0xD800 || h > 0xDBFF || t[hi + 1] < 0xDC00 || t[hi + 1] > 0xDFFF) return c;
    char32_t f = tarvex_ref_text::fold_case(0x10000 + ((static_cast<char32_t>(h) - 0xD800) << 10) + (t[hi + 1] - 0xDC00)) -
                 0x10000;
    return static_cast<char16_t>(hi == i ? 0xD800 + (f >> 10) : 0xDC00 + (f & 0x3FF));
}

bool same_at(const std::u16string& hay, std::size_t at, const std::u16string& needle, bool blind) {
    if (hay.size() < at + needle.size()) return false;
    if (!blind) return hay.compare(at, needle.size(), needle) == 0;
    return tarvex_ref_text::fold_case(hay.substr(at, needle.size())) == tarvex_ref_text::fold_case(needle);
}

std::u16string folded(const std::u16string& t) { return tarvex_ref_text::fold_case(t); }

// Whether the text of n units holds (Contains) or is (Equals) v, each unit of the text read as
// it is or, with `fold`, folded (v then is a condition's folded text).
bool text_holds_as(Node::Op op, const std::u16string& v, const char16_t* t, std::size_t n, bool fold) {
    const std::size_t m = v.size();
    if (m > n) return false;
    auto same_from = [&](std::size_t at) {
        for (std::size_t k = 1; k < m; ++k)
            if ((fold ? fold_at(t, n, at + k) : t[at + k]) != v[k]) return false;
        return true;
    };
    if (op == Node::Equals) return m == n && (m == 0 || ((fold ? fold_at(t, n, 0) : t[0]) == v[0] && same_from(0)));
    if (m == 0) return true;
    const char16_t first = v[0];
    const std::size_t last = n - m;
    if (!fold) {
        for (std::size_t i = 0; i <= last; ++i)
            if (t[i] == first && same_from(i)) return true;
        return false;
    }
    for (std::size_t i = 0; i <= last; ++i)
        if (fold_at(t, n, i) == first && same_from(i)) return true;
    return false;
}

// Whether the text of n units holds or is the condition's text; a case-blind one compares
// each unit folded with the condition's folded text.
bool text_holds(const Node& c, const char16_t* t, std::size_t n, bool blind) {
    return text_holds_as(c.op, blind ? c.folded : c.text, t, n, blind);
}

void refuse(const std::string& what, const Evaluator& e) {
    raise_managed("NotSupportedException", refuse::not_modelled(what + " for " + e.where));
}

// Deeper groups than this are refused as a text that does not parse (the parse and the
// evaluation recurse once per group).
constexpr int kMaxDepth = 200;

struct Parser {
    const Evaluator& e;
    const std::u16string& q;
    std::size_t at = 0;
    int depth = 0;

    void blanks() {
        while (at < q.size() && q[at] == u' ') ++at;
    }
    bool word(const char16_t* w) {
        blanks();
        std::u16string t(w);
        if (!same_at(q, at, t, true)) return false;
        at += t.size();
        return true;
    }
    bool digits(std::size_t n, int64_t* out) {
        *out = 0;
        for (std::size_t i = 0; i < n; ++i, ++at) {
            if (at >= q.size() || q[at] < u'0' || q[at] > u'9') return false;
            *out = *out * 10 + (q[at] - u'0');
        }
        return true;
    }
    const Field* field_named(const std::u16string& name) {
        for (std::size_t i = 0; i < e.count; ++i) {
            std::u16string own = e.fields[i].name;
            if (own.size() == name.size() && same_at(name, 0, own, true)) return &e.fields[i];
        }
        return nullptr;
    }
    // A quoted operand; false when it does not end.
    bool operand(std::u16string* out) {
        blanks();
        if (at >= q.size() || q[at] != u'\'') return false;
        for (++at; at < q.size(); ++at) {
            if (q[at] != u'\'') {
                out->push_back(q[at]);
            } else if (at + 1 < q.size() && q[at + 1] == u'\'') {
                out->push_back(u'\'');
                ++at;
            } else {
                ++at;
                return true;
            }
        }
        return false;
    }
    bool date(int64_t* days) {
        blanks();
        int64_t y = 0, m = 0, d = 0;
        if (!digits(4, &y) || !word(u"-") || !digits(2, &m) || !word(u"-") || !digits(2, &d)) return false;
        if (y < 1 || m < 1 || m > 12 || d < 1) return false;
        *days = civil::days_of(y, m, d);
        // a day past the month's length is no day (the first of the next month would follow it)
        return *days < (m == 12 ? civil::days_of(y + 1, 1, 1) : civil::days_of(y, m + 1, 1));
    }
    // False with *refused set after a refusal of a field; false alone when the text is no condition.
    bool condition(Node* n, bool* refused) {
        blanks();
        std::size_t start = at;
        while (at < q.size() && q[at] != u' ' && q[at] != u'(' && q[at] != u')') ++at;
        std::u16string name = q.substr(start, at - start);
        if (name.empty()) return false;
        if (word(u"contains ")) n->op = Node::Contains;
        else if (word(u"= ")) n->op = Node::Equals;
        else if (word(u"since ")) n->op = Node::Since;
        else if (word(u"before ")) n->op = Node::Before;
        else if (word(u"has ")) n->op = word(u"no ") ? Node::HasNo : Node::Has;
        else return false;
        Kind kind = n->op == Node::Contains || n->op == Node::Equals ? Kind::Text
                    : n->op == Node::Since || n->op == Node::Before ? Kind::Date
                                                                     : Kind::Flags;
        if (kind == Kind::Text) {
            if (!operand(&n->text)) return false;
            n->folded = folded(n->text);
            n->ignore_case = word(u"ignoring case");
        } else if (kind == Kind::Date) {
            if (!date(&n->number)) return false;
        } else {
            blanks();
            std::size_t first = at;
            while (at < q.size() && q[at] >= u'0' && q[at] <= u'9' && at - first < 18)
                n->number = n->number * 10 + (q[at++] - u'0');
            if (at == first) return false;
        }
        const Field* f = field_named(name);
        if (!f || f->kind != kind) {
            std::string what = tarvex_ref_text::utf8_of(f ? q.substr(start, at - start) : name);
            refuse(f ? "the query condition \"" + what + "\"" : "queries on " + what, e);
            *refused = true;
            return false;
        }
        n->field = f;
        return true;
    }
    bool factor(Node* n, bool* refused) {
        blanks();
        if (at < q.size() && q[at] == u'(') {
            ++at;
            if (++depth > kMaxDepth || !any(n, refused)) return false;
            --depth;
            blanks();
            if (at >= q.size() || q[at] != u')') return false;
            ++at;
            return true;
        }
        return condition(n, refused);
    }
    bool all(Node* n, bool* refused) {
        Node first;
        if (!factor(&first, refused)) return false;
        n->op = Node::And;
        n->parts.push_back(std::move(first));
        while (word(u"AND ")) {
            Node next;
            if (!factor(&next, refused)) return false;
            n->parts.push_back(std::move(next));
        }
        return true;
    }
    bool any(Node* n, bool* refused) {
        Node first;
        if (!all(&first, refused)) return false;
        n->op = Node::Or;
        n->parts.push_back(std::move(first));
        while (word(u"OR ")) {
            Node next;
            if (!all(&next, refused)) return false;
            n->parts.push_back(std::move(next));
        }
        return true;
    }
};

}  // namespace

ObjectPtr new_query(const std::u16string& text) {
    ObjectPtr q = new_object(kMailQueryType);
    q->set_text(tarvex_ref_text::utf8_of(text));
    model::put_text(*q, "QueryString", &text);
    return q;
}

void keep(Object& builder, const ObjectPtr& condition) {
    ObjectPtr conditions = model::child_of(builder, "Conditions", "System.Collections.ArrayList");
    for (const ObjectPtr& kept : behaviour::objects_in(*conditions))
        if (kept->to_string() == condition->to_string()) return;
    behaviour::append(*conditions, condition);
}

std::u16string quoted(const std::u16string& text) {
    std::u16string out = u"'";
    for (char16_t c : text) {
        out.push_back(c);
        if (c == u'\'') out.push_back(c);
    }
    return out + u"'";
}

bool parse(const Evaluator& e, Object& query, Node* out) {
    *out = Node();
    std::u16string order;
    if (model::text_of(query, "OrderByString", &order) && !order.empty()) {
        refuse("the query order \"" + tarvex_ref_text::utf8_of(order) + "\"", e);
        return false;
    }
    std::u16string q;
    model::text_of(query, "QueryString", &q);
    Parser p{e, q};
    p.blanks();
    if (p.at == q.size()) return true;  // no condition
    bool refused = false;
    if (p.any(out, &refused) && (p.blanks(), p.at == q.size())) return true;
    if (!refused) refuse("the query text \"" + tarvex_ref_text::utf8_of(q) + "\"", e);
    return false;
}

bool add_stored_text(Object& o, const char* prop, Values* out) {
    model::Value t;
    if (model::read(o, prop, model::Kind::String, &t) != model::Found::Ok || t.null) return false;
    if (out->shared_count < Values::kShared) new (&out->shared(out->shared_count++)) model::Value(std::move(t));
    else out->more_shared.push_back(std::move(t));
    return true;
}

namespace {

// Calls f(units, size) for each text of v.
template <typename F>
void each_text(const Values& v, F&& f) {
    for (std::size_t k = 0; k < v.shared_count; ++k) f(v.shared(k).text->data(), v.shared(k).text->size());
    for (const model::Value& t : v.more_shared) f(t.text->data(), t.text->size());
    for (const std::u16string& t : v.texts) f(t.data(), t.size());
}

// Whether one row's values keep to the condition n (no And or Or) on that row.
bool values_hold(const Evaluator& e, const Node& n, const Values& v) {
    switch (n.op) {
        case Node::Contains:
        case Node::Equals: {
            const bool blind = n.ignore_case || e.case_blind;
            for (std::size_t i = 0; i < v.shared_count; ++i)
                if (text_holds(n, v.shared(i).text->data(), v.shared(i).text->size(), blind)) return true;
            for (const model::Value& t : v.more_shared)
                if (text_holds(n, t.text->data(), t.text->size(), blind)) return true;
            for (const std::u16string& t : v.texts)
                if (text_holds(n, t.data(), t.size(), blind)) return true;
            return false;
        }
        case Node::Since:
        case Node::Before: {
            if (!v.has) return false;
            int64_t day = (v.value & civil::kTickMask) / civil::kTicksPerDay;
            return n.op == Node::Since ? day >= n.number : day < n.number;
        }
        case Node::Has: return v.has && (v.value & n.number) == n.number;
        case Node::HasNo: return v.has && (v.value & n.number) == 0;
        default: return false;
    }
}

}  // namespace

bool holds(const Evaluator& e, const Node& n, Object& message) {
    switch (n.op) {
        case Node::And:
            for (const Node& p : n.parts)
                if (!holds(e, p, message)) return false;
            return true;
        case Node::Or:
            for (const Node& p : n.parts)
                if (holds(e, p, message)) return true;
            return n.parts.empty();
        default:
            break;
    }
    Values v;
    v.context = e.context;
    n.field->read(message, &v);
    return values_hold(e, n, v);
}

namespace {

// The working lists of watch_graph, kept by its caller between walks.
struct Walk {
    std::vector<ObjectPtr> met;  // every object met after the first
    std::vector<ObjectPtr> next;
    std::vector<const Object*> seen;
};

// Marks the object and every object reached from it through its properties and its list
// elements as watched, so that a change to any of them is seen (note_change). A message's
// graph is small: its objects are told apart by a scan until there are many.
void watch_graph(Object& top, Walk& w) {
    constexpr std::size_t kScanned = 64;
    std::unordered_set<const Object*> many;  // past kScanned
    auto first_time = [&](const Object* o) {
        if (!many.empty()) return many.insert(o).second;
        if (std::find(w.seen.begin(), w.seen.end(), o) != w.seen.end()) return false;
        w.seen.push_back(o);
        if (w.seen.size() > kScanned) many.insert(w.seen.begin(), w.seen.end());
        return true;
    };
    struct Clear {  // the objects met are let go at the end, outside the locks
        Walk& w;
        ~Clear() {
            w.met.clear();
            w.next.clear();
            w.seen.clear();
        }
    } clear_after{w};
    first_time(&top);
    std::size_t next_at = 0;
    for (Object* at = &top;; at = w.met[next_at++].get()) {
        at->watched.store(true, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(at->mu);
            if (const model::PropertyStore* s = model::store_of(*at))
                for (const model::Entry& entry : *s)
                    if (entry.value.kind == model::Kind::Object && !entry.value.null && entry.value.obj)
                        w.next.push_back(entry.value.obj);
        }
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            if (const lists::ListStorage* l = lists::list_keeping_index(*at, false))
                for (const lists::Element& e : l->items)
                    if (e.type() == lists::ElementType::Object && e.object()) w.next.push_back(e.object());
        }
        for (ObjectPtr& o : w.next)
            if (first_time(o.get())) w.met.push_back(std::move(o));
        w.next.clear();  // outside the locks
        if (next_at == w.met.size()) return;
    }
}

// What the evaluator's rows read of a list of messages (make_table).
struct Table {
    // A row of one message: its texts are spans[first, first + count); a date or flags row
    // has numbers[first], and count 1 when the message has a value
    struct Cell {
        uint32_t first = 0, count = 0;
    };
    struct Span {
        uint32_t at, size;  // in units
    };
    std::size_t fields = 0;       // the evaluator's rows
    std::vector<Cell> cells;      // message by message, each of the evaluator's rows
    std::vector<Span> spans;
    std::vector<char16_t> units;  // each message's texts once, side by side, in the messages' order
    // the units folded, each as fold_at reads it in its text: a case-blind evaluator's, whose
    // every text condition compares folded texts
    bool folded = false;
    std::vector<int64_t> numbers;
    std::vector<uint64_t> ids;       // each message's Object::id
    std::vector<uint32_t> units_at;  // where each message's texts start in `units`
    uint64_t epoch = 0;              // kept_epoch() before the messages were read
};

// Whether the message of that row of the table keeps to the conditions; a live row is read
// from the message itself (its Values::context null).
bool holds_at(const Evaluator& e, const Node& n, const Table& t, const Table::Cell* row, Object* message) {
    switch (n.op) {
        case Node::And:
            for (const Node& p : n.parts)
                if (!holds_at(e, p, t, row, message)) return false;
            return true;
        case Node::Or:
            for (const Node& p : n.parts)
                if (holds_at(e, p, t, row, message)) return true;
            return n.parts.empty();
        default:
            break;
    }
    if (n.field->live) {
        Values v;
        n.field->read(*message, &v);
        return values_hold(e, n, v);
    }
    const Table::Cell& c = row[n.field - e.fields];
    switch (n.op) {
        case Node::Contains:
        case Node::Equals: {
            const bool blind = n.ignore_case || e.case_blind;
            // a table's folded texts are compared as they are with the condition's folded text
            const std::u16string& v = blind ? n.folded : n.text;
            const bool fold = blind && !t.folded;
            const Table::Span* s = t.spans.data() + c.first;
            for (const Table::Span* end = s + c.count; s != end; ++s)
                if (text_holds_as(n.op, v, t.units.data() + s->at, s->size, fold)) return true;
            return false;
        }
        case Node::Since:
        case Node::Before: {
            if (!c.count) return false;
            int64_t day = (t.numbers[c.first] & civil::kTickMask) / civil::kTicksPerDay;
            return n.op == Node::Since ? day >= n.number : day < n.number;
        }
        case Node::Has: return c.count && (t.numbers[c.first] & n.number) == n.number;
        case Node::HasNo: return c.count && (t.numbers[c.first] & n.number) == 0;
        default: return false;
    }
}

bool has_live_rows(const Evaluator& e) {
    for (std::size_t i = 0; i < e.count; ++i)
        if (e.fields[i].live) return true;
    return false;
}

// Whether the conditions read a live row.
bool reads_live(const Node& n) {
    if (n.op == Node::And || n.op == Node::Or) {
        for (const Node& p : n.parts)
            if (reads_live(p)) return true;
        return false;
    }
    return n.field->live;
}

// Appends the row of message k of `from` (a table of the same evaluator) to t, as its
// message at.
void copy_row(const Evaluator& e, const Table& from, std::size_t k, Table* t, std::size_t at) {
    const std::size_t first = from.units_at[k];
    const std::size_t end = k + 1 < from.units_at.size() ? from.units_at[k + 1] : from.units.size();
    const std::size_t base = t->units.size();
    t->units_at.push_back(static_cast<uint32_t>(base));
    t->units.insert(t->units.end(), from.units.begin() + first, from.units.begin() + end);
    const Table::Cell* src = from.cells.data() + k * from.fields;
    Table::Cell* row = t->cells.data() + at * t->fields;
    for (std::size_t i = 0; i < t->fields; ++i) {
        row[i].count = src[i].count;
        if (e.fields[i].kind == Kind::Text) {
            row[i].first = static_cast<uint32_t>(t->spans.size());
            for (uint32_t s = src[i].first; s < src[i].first + src[i].count; ++s)
                t->spans.push_back(Table::Span{static_cast<uint32_t>(from.spans[s].at - first + base), from.spans[s].size});
        } else {
            row[i].first = static_cast<uint32_t>(t->numbers.size());
            t->numbers.push_back(from.numbers[src[i].first]);
        }
    }
}

// The table of those messages (each given `context(message)` as Values::context, the live rows
// left out); null when its texts would not fit its 32-bit places. The rows of `reuse` (a table
// of the same evaluator, current) are taken for the messages it holds, which stay watched.
std::shared_ptr<const Table> make_table(const Evaluator& e, const std::vector<Object*>& messages,
                                        const std::function<ObjectPtr(Object&)>& context, const Table* reuse) {
    auto t = std::make_shared<Table>();
    t->fields = e.count;
    t->folded = e.case_blind;
    t->epoch = kept_epoch();  // before any message is read
    std::unordered_map<uint64_t, uint32_t> old;  // a message's id, its place in `reuse`
    if (reuse && reuse->epoch == t->epoch) {
        old.reserve(reuse->ids.size());
        for (std::size_t k = 0; k < reuse->ids.size(); ++k) old.emplace(reuse->ids[k], static_cast<uint32_t>(k));
    }
    std::vector<int64_t> taken(messages.size(), -1);  // each message's place in `reuse`, or -1
    for (std::size_t k = 0; k < messages.size(); ++k) {
        auto at = old.find(messages[k]->id);
        if (at != old.end()) taken[k] = at->second;
    }
    // watched before they are read, so a change made while they are read makes the table
    // stale: each message and what it holds, or, for an evaluator with live rows (whose other
    // rows read through the context alone), what is beside it
    Walk walk;
    const bool live = has_live_rows(e);
    for (std::size_t k = 0; k < messages.size(); ++k) {
        if (taken[k] >= 0) continue;
        if (!live) {
            watch_graph(*messages[k], walk);
        } else if (ObjectPtr c = context(*messages[k])) {
            watch_graph(*c, walk);
        }
    }
    t->cells.resize(messages.size() * e.count);
    t->ids.reserve(messages.size());
    t->units_at.reserve(messages.size());
    constexpr std::size_t kMost = std::numeric_limits<uint32_t>::max();
    std::vector<std::pair<const char16_t*, std::size_t>> unique;  // a text's units, its place in `units`
    auto place_of = [&](const char16_t* units) {
        for (const auto& u : unique)
            if (u.first == units) return u.second;
        return std::size_t(-1);
    };
    for (std::size_t k = 0; k < messages.size(); ++k) {
        Object& m = *messages[k];
        t->ids.push_back(m.id);
        if (taken[k] >= 0) {
            copy_row(e, *reuse, static_cast<std::size_t>(taken[k]), t.get(), k);
            if (t->units.size() > kMost || t->spans.size() > kMost || t->numbers.size() > kMost) return nullptr;
            continue;
        }
        t->units_at.push_back(static_cast<uint32_t>(std::min(t->units.size(), kMost)));
        ObjectPtr c = context(m);
        std::unique_ptr<Values[]> read(new Values[e.count]);
        for (std::size_t i = 0; i < e.count; ++i) {
            if (e.fields[i].live) continue;
            read[i].context = c.get();
            e.fields[i].read(m, &read[i]);
        }
        // each text once (a row made of others reads the same texts), by where its units are
        unique.clear();
        for (std::size_t i = 0; i < e.count; ++i)
            each_text(read[i], [&](const char16_t* units, std::size_t size) {
                if (place_of(units) != std::size_t(-1)) return;
                unique.emplace_back(units, t->units.size());
                t->units.insert(t->units.end(), units, units + size);
                if (t->folded)
                    for (std::size_t k = 0; k < size; ++k) t->units[t->units.size() - size + k] = fold_at(units, size, k);
            });
        if (t->units.size() > kMost) return nullptr;
        Table::Cell* row = t->cells.data() + k * e.count;
        for (std::size_t i = 0; i < e.count; ++i) {
            if (e.fields[i].kind == Kind::Text) {
                row[i].first = static_cast<uint32_t>(t->spans.size());
                each_text(read[i], [&](const char16_t* units, std::size_t size) {
                    t->spans.push_back(Table::Span{static_cast<uint32_t>(place_of(units)), static_cast<uint32_t>(size)});
                });
                row[i].count = static_cast<uint32_t>(t->spans.size() - row[i].first);
            } else {
                row[i].first = static_cast<uint32_t>(t->numbers.size());
                t->numbers.push_back(read[i].value);
                row[i].count = read[i].has ? 1 : 0;
            }
        }
        if (t->spans.size() > kMost || t->numbers.size() > kMost) return nullptr;
    }
    return t;
}

// No watched object has changed since the table was made.
bool current(const Table& t) { return t.epoch == kept_epoch(); }

// The places (in the order the table was made with) of the messages that keep to the
// conditions; `messages` (in that order) when they read a live row.
std::vector<uint32_t> matching(const Evaluator& e, const Node& n, const Table& t,
                               const std::vector<ObjectPtr>* messages) {
    std::vector<uint32_t> out;
    if (!t.fields) return out;
    const std::size_t count = t.cells.size() / t.fields;
    const Table::Cell* row = t.cells.data();
    for (std::size_t k = 0; k < count; ++k, row += t.fields)
        if (holds_at(e, n, t, row, messages ? (*messages)[k].get() : nullptr)) out.push_back(static_cast<uint32_t>(k));
    return out;
}

// A list's table, beside its elements. It holds no object reference (what each message was
// listed as only weakly), so it may be dropped under state_mutex(). It stays through a change
// of the list (so an append does not pay for dropping it), and is in step with the list while
// the list's changes are those it was made at.
struct ListTable : lists::ListIndex {
    std::shared_ptr<const Table> table;
    uint64_t changes = 0;                       // the list's when its messages were read
    std::vector<uint32_t> places;               // each message's place in the list
    std::vector<std::weak_ptr<Object>> listed;  // what each message was last listed as
    bool outlives_changes() const override { return true; }
};

// The list's table while in step with the list, else null.
const ListTable* in_step(const lists::ListStorage* s) {
    const auto* kept = s ? dynamic_cast<const ListTable*>(s->index.get()) : nullptr;
    return kept && kept->changes == s->changes ? kept : nullptr;
}

// A found message not listed from the table: its place in the result and in the table.
struct Unlisted {
    std::size_t at;
    uint32_t hit;
    ObjectPtr message;
};

// Lists the unlisted messages in *out by `listed`, remembering each in the list's table while
// it still is `table`; false after raising.
bool list_unlisted(Object& list, const std::shared_ptr<const Table>& table, std::vector<Unlisted>& unlisted,
                   const std::function<ObjectPtr(Object&)>& listed, std::vector<ObjectPtr>* out) {
    for (Unlisted& u : unlisted) {
        (*out)[u.at] = listed(*u.message);
        if (!(*out)[u.at]) return false;
    }
    std::lock_guard<std::mutex> lock(state_mutex());
    lists::ListStorage* s = lists::list_keeping_index(list, false);
    auto* now = const_cast<ListTable*>(in_step(s));
    if (now && now->table == table)
        for (const Unlisted& u : unlisted) now->listed[u.hit] = (*out)[u.at];  // drops no object
    return true;
}

}  // namespace

bool found(const Evaluator& e, const Node& n, Object& list, const std::function<ObjectPtr(Object&)>& context,
           const std::function<ObjectPtr(Object&)>* listed, std::vector<ObjectPtr>* out) {
    out->clear();
    for (;;) {
        std::shared_ptr<const Table> table;
        std::shared_ptr<const Table> reuse;  // the table the list had, whose rows are taken again
        // the list's messages when its table is to be made, or the conditions read a live row
        std::vector<ObjectPtr> messages;
        std::vector<uint32_t> places;
        uint64_t changes = 0;
        bool foreign = false;
        const bool live = reads_live(n);
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            const lists::ListStorage* s = lists::list_keeping_index(list, false, &foreign);
            if (!s && !foreign) return true;  // no storage yet: no element
            if (s) {
                const auto* kept = dynamic_cast<const ListTable*>(s->index.get());
                changes = s->changes;
                if (kept && kept->changes == changes && current(*kept->table)) {
                    table = kept->table;
                    if (live) {
                        messages.reserve(kept->places.size());
                        for (uint32_t at : kept->places) messages.push_back(s->items[at].object());
                    }
                } else {
                    if (kept && current(*kept->table)) reuse = kept->table;
                    messages.reserve(s->items.size());
                    for (std::size_t i = 0; i < s->items.size(); ++i)
                        if (s->items[i].type() == lists::ElementType::Object && s->items[i].object()) {
                            messages.push_back(s->items[i].object());
                            places.push_back(static_cast<uint32_t>(i));
                        }
                }
            }
        }
        if (foreign) {
            lists::raise_no_list(list);
            return false;
        }
        std::vector<Unlisted> unlisted;
        if (table) {
            // the hits read from the list while it still holds that table (unchanged since)
            std::vector<uint32_t> hits = matching(e, n, *table, live ? &messages : nullptr);
            {
                std::lock_guard<std::mutex> lock(state_mutex());
                const ListTable* now = in_step(lists::list_keeping_index(list, false));
                if (!now || now->table != table) continue;  // changed meanwhile: made again
                const lists::ListStorage* s = lists::list_keeping_index(list, false);
                out->reserve(hits.size());
                for (uint32_t h : hits) {
                    const ObjectPtr& m = s->items[now->places[h]].object();
                    if (!listed) {
                        out->push_back(m);
                        continue;
                    }
                    // what it was listed as, while that lives and may be given again
                    // (model::listing_reusable; nothing is dropped here: one that may not is
                    // replaced in *out after the lock)
                    ObjectPtr l = now->listed[h].lock();
                    if (!l || !model::listing_reusable(*l)) unlisted.push_back(Unlisted{out->size(), h, m});
                    out->push_back(std::move(l));
                }
            }
            return unlisted.empty() || list_unlisted(list, table, unlisted, *listed, out);
        }
        std::vector<Object*> objects;
        objects.reserve(messages.size());
        for (const ObjectPtr& m : messages) objects.push_back(m.get());
        table = make_table(e, objects, context, reuse.get());
        reuse.reset();
        if (!table) {  // too large for one table: each message read as it is
            for (const ObjectPtr& m : messages) {
                Evaluator each = e;
                ObjectPtr c = context(*m);
                each.context = c.get();
                if (!holds(each, n, *m)) continue;
                out->push_back(listed ? (*listed)(*m) : m);
                if (!out->back()) return false;
            }
            return true;
        }
        auto made = std::make_unique<ListTable>();
        made->table = table;
        made->changes = changes;
        made->places = std::move(places);
        made->listed.resize(listed ? messages.size() : 0);
        for (uint32_t h : matching(e, n, *table, live ? &messages : nullptr)) {
            out->push_back(listed ? (*listed)(*messages[h]) : messages[h]);
            if (!out->back()) return false;
            if (listed) made->listed[h] = out->back();
        }
        std::unique_ptr<lists::ListIndex> index = std::move(made);
        {
            // kept when the list has not changed since its messages were read; what it
            // replaces dies after the lock
            std::lock_guard<std::mutex> lock(state_mutex());
            lists::ListStorage* s = lists::list_keeping_index(list, false);
            if (s && s->changes == changes) s->index.swap(index);
        }
        return true;
    }
}

void forget_listed(Object& list, const Object& message) {
    std::lock_guard<std::mutex> lock(state_mutex());
    lists::ListStorage* s = lists::list_keeping_index(list, false);
    auto* kept = const_cast<ListTable*>(in_step(s));
    if (!kept || kept->listed.empty()) return;  // one not in step lists nothing it remembered
    const std::vector<uint64_t>& ids = kept->table->ids;
    for (std::size_t k = 0; k < ids.size(); ++k)
        if (ids[k] == message.id) kept->listed[k].reset();  // drops no object
}

}  // namespace query
}  // namespace tarvex_ref
