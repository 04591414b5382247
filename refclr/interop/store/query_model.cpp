// Mail queries: parsing the builders' text form and evaluating it on a message (query_model.h).
#include "store/query_model.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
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
    watch(o, out);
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

// What the evaluator's rows read of a list of messages, a row of the table for each message,
// filled column by column: a column (one of the evaluator's rows) is read for every message at
// the first search that names it, and a message added to the list is read for the columns
// filled so far.
struct Table {
    // a message's values of one column: its texts are spans[first, first + count); a date or
    // flags column has numbers[first], and count 1 when the message has a value
    struct Cell {
        uint32_t first = 0, count = 0;
    };
    struct Span {
        uint32_t at, size;  // in units
    };
    std::vector<std::vector<Cell>> columns;  // each of the evaluator's rows, message by message
    std::vector<bool> filled;                // the columns read for every message
    std::vector<Span> spans;
    // the texts read, side by side in the order they were read: within one column's fill (or
    // one message's), each text a message holds once
    std::vector<char16_t> units;
    // the units folded, each as fold_at reads it in its text: a case-blind evaluator's, whose
    // every text condition compares folded texts
    bool folded = false;
    std::vector<int64_t> numbers;
    std::vector<uint64_t> ids;  // each message's Object::id
    uint64_t epoch = 0;         // kept_epoch() before the messages were read

    Table(const Evaluator& e) : columns(e.count), filled(e.count, false), folded(e.case_blind), epoch(kept_epoch()) {}
};

// Whether the message of that row of the table keeps to the conditions; a live row is read
// from the message itself (its Values::context null).
bool holds_at(const Evaluator& e, const Node& n, const Table& t, std::size_t k, Object* message) {
    switch (n.op) {
        case Node::And:
            for (const Node& p : n.parts)
                if (!holds_at(e, p, t, k, message)) return false;
            return true;
        case Node::Or:
            for (const Node& p : n.parts)
                if (holds_at(e, p, t, k, message)) return true;
            return n.parts.empty();
        default:
            break;
    }
    if (n.field->live) {
        if (!message) return false;  // a message the list no longer holds
        Values v;
        n.field->read(*message, &v);
        return values_hold(e, n, v);
    }
    const Table::Cell& c = t.columns[n.field - e.fields][k];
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

// Whether the conditions read a live row; marks in *named the other rows they read.
bool reads_live(const Evaluator& e, const Node& n, std::vector<bool>* named) {
    if (n.op == Node::And || n.op == Node::Or) {
        bool live = false;
        for (const Node& p : n.parts) live = reads_live(e, p, named) || live;
        return live;
    }
    if (!n.field->live) (*named)[n.field - e.fields] = true;
    return n.field->live;
}

// No watched object has changed since the table was made.
bool current(const Table& t) { return t.epoch == kept_epoch(); }

constexpr std::size_t kMost = std::numeric_limits<uint32_t>::max();

// Reads the columns `cols` of the messages from row `first` on (each given `context(message)` as
// Values::context; a row whose message the list no longer holds keeps no values), each text a
// message holds in them once; false when the texts would not fit the table's 32-bit places.
bool fill(const Evaluator& e, Table* t, const std::vector<ObjectPtr>& messages, std::size_t first,
          const std::vector<std::size_t>& cols, const std::function<ObjectPtr(Object&)>& context) {
    for (std::size_t i : cols) t->columns[i].resize(messages.size());
    if (cols.empty()) return true;
    std::vector<std::pair<const char16_t*, std::size_t>> unique;  // a text's units, its place in `units`
    auto place_of = [&](const char16_t* units) {
        for (const auto& u : unique)
            if (u.first == units) return u.second;
        return std::size_t(-1);
    };
    std::unique_ptr<Values[]> read(new Values[cols.size()]);
    const bool live = has_live_rows(e);
    for (std::size_t k = first; k < messages.size(); ++k) {
        if (!messages[k]) continue;
        Object& m = *messages[k];
        read[0].watching = true;
        if (!live) watch(m, &read[0]);  // before its context is looked up in it
        ObjectPtr c = context(m);
        if (c) watch(*c, &read[0]);
        for (std::size_t j = 0; j < cols.size(); ++j) {
            if (k != first) {  // the previous message's values let go, the place kept
                read[j].~Values();
                new (&read[j]) Values();
            }
            read[j].context = c.get();
            read[j].watching = true;
            e.fields[cols[j]].read(m, &read[j]);
        }
        // each text once (a row made of others reads the same texts), by where its units are
        unique.clear();
        for (std::size_t j = 0; j < cols.size(); ++j)
            each_text(read[j], [&](const char16_t* units, std::size_t size) {
                if (place_of(units) != std::size_t(-1)) return;
                unique.emplace_back(units, t->units.size());
                t->units.insert(t->units.end(), units, units + size);
                if (t->folded)
                    for (std::size_t u = 0; u < size; ++u) t->units[t->units.size() - size + u] = fold_at(units, size, u);
            });
        if (t->units.size() > kMost) return false;
        for (std::size_t j = 0; j < cols.size(); ++j) {
            Table::Cell& cell = t->columns[cols[j]][k];
            if (e.fields[cols[j]].kind == Kind::Text) {
                cell.first = static_cast<uint32_t>(t->spans.size());
                each_text(read[j], [&](const char16_t* units, std::size_t size) {
                    t->spans.push_back(Table::Span{static_cast<uint32_t>(place_of(units)), static_cast<uint32_t>(size)});
                });
                cell.count = static_cast<uint32_t>(t->spans.size() - cell.first);
            } else {
                cell.first = static_cast<uint32_t>(t->numbers.size());
                t->numbers.push_back(read[j].value);
                cell.count = read[j].has ? 1 : 0;
            }
        }
        if (t->spans.size() > kMost || t->numbers.size() > kMost) return false;
    }
    return true;
}

// Brings the table to the messages (one a row, null for a row whose message the list no longer
// holds; the rows it has first, then those to add) and the columns `named`: the rows added are
// read for every filled column, then the columns not filled for every row; what is read is
// watched as it is read (fill). False when the texts would not fit the table's 32-bit places.
bool extend(const Evaluator& e, Table* t, const std::vector<ObjectPtr>& messages, const std::vector<bool>& named,
            const std::function<ObjectPtr(Object&)>& context) {
    const std::size_t rows = t->ids.size();
    std::vector<std::size_t> filled, adding;
    for (std::size_t i = 0; i < e.count; ++i) {
        if (e.fields[i].live) continue;
        if (t->filled[i]) filled.push_back(i);
        else if (named[i]) adding.push_back(i);
    }
    t->ids.reserve(messages.size());
    for (std::size_t k = rows; k < messages.size(); ++k) t->ids.push_back(messages[k]->id);
    if (!fill(e, t, messages, rows, filled, context)) return false;
    for (std::size_t i : adding) t->filled[i] = true;
    return fill(e, t, messages, 0, adding, context);
}

// The places (in the table's rows) of the messages that keep to the conditions; `messages`
// (one a row) when they read a live row.
std::vector<uint32_t> matching(const Evaluator& e, const Node& n, const Table& t,
                               const std::vector<ObjectPtr>* messages) {
    std::vector<uint32_t> out;
    const std::size_t count = t.ids.size();
    for (std::size_t k = 0; k < count; ++k)
        if (holds_at(e, n, t, k, messages ? (*messages)[k].get() : nullptr)) out.push_back(static_cast<uint32_t>(k));
    return out;
}

constexpr uint32_t kGone = std::numeric_limits<uint32_t>::max();

// A list's table, beside its elements. It holds no object reference (what each message was
// listed as only weakly), so it may be dropped under state_mutex(). It stays through a change
// of the list (so an append does not pay for dropping it), and is in step with the list while
// the list's changes are those it was made at.
struct ListTable : lists::ListIndex {
    std::shared_ptr<const Table> table;
    uint64_t changes = 0;                       // the list's when its messages were read
    std::vector<uint32_t> places;               // each row's message's place in the list, or kGone
    std::vector<std::weak_ptr<Object>> listed;  // what each row's message was last listed as
    uint64_t forgets = 0;                       // moved by forget_listed
    // told apart from any other list table, the one it replaced or a later one at its address
    const uint64_t serial = next_serial();
    bool outlives_changes() const override { return true; }
    static uint64_t next_serial() {
        static std::atomic<uint64_t> last{0};
        return ++last;
    }
};

// The list's table when a search may read it as it is: made at the list's present changes and
// current (no object it was read from changed since); else null. The one test of it, before a
// search reads a table and again when it lists what it found.
ListTable* in_step(lists::ListStorage* s) {
    auto* kept = s ? dynamic_cast<ListTable*>(s->index.get()) : nullptr;
    return kept && kept->table && kept->changes == s->changes && current(*kept->table) ? kept : nullptr;
}

// The rows of the table in the list as it is now: each row's place in the list (kGone for a
// message the list no longer holds) and after them the list's messages past the last row it
// still holds, each a row to add; *messages the message of each row (null for one gone). False
// when the list holds a message before that last row that the table has no row for there (an
// insertion or a move: the table is made anew), or when half its rows would be gone.
bool follow(const Table& t, const lists::ListStorage& s, std::vector<uint32_t>* places,
            std::vector<ObjectPtr>* messages) {
    const std::size_t rows = t.ids.size();
    places->clear();
    messages->clear();
    places->reserve(std::max(rows, s.items.size()));
    messages->reserve(std::max(rows, s.items.size()));
    std::size_t r = 0, gone = 0;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        const lists::Element& el = s.items[i];
        if (el.type() != lists::ElementType::Object || !el.object()) continue;
        const ObjectPtr& m = el.object();
        if (r < rows) {
            std::size_t at = r;
            while (at < rows && t.ids[at] != m->id) ++at;
            if (at == rows) return false;
            for (; r < at; ++r, ++gone) {
                places->push_back(kGone);
                messages->emplace_back();
            }
            ++r;
        }
        places->push_back(static_cast<uint32_t>(i));
        messages->push_back(m);
    }
    for (; r < rows; ++r, ++gone) {
        places->push_back(kGone);
        messages->emplace_back();
    }
    return gone * 2 <= rows;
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
    ListTable* now = in_step(lists::list_keeping_index(list, false));
    if (now && now->table == table)
        for (const Unlisted& u : unlisted) now->listed[u.hit] = (*out)[u.at];  // drops no object
    return true;
}

}  // namespace

bool found(const Evaluator& e, const Node& n, Object& list, const std::function<ObjectPtr(Object&)>& context,
           const std::function<ObjectPtr(Object&)>* listed, std::vector<ObjectPtr>* out) {
    out->clear();
    std::vector<bool> named(e.count, false);  // the rows the conditions read from the table
    const bool live = reads_live(e, n, &named);
    auto has_named = [&](const Table& t) {
        for (std::size_t i = 0; i < e.count; ++i)
            if (named[i] && !t.filled[i]) return false;
        return true;
    };
    for (;;) {
        std::shared_ptr<const Table> table;  // the list's, read as it is
        std::shared_ptr<Table> grown;        // the list's table, taken to be extended
        std::shared_ptr<const Table> base;   // the list's table, read by another search too: copied
        uint64_t from = 0;  // the serial of the list's table, extended or copied
        uint64_t forgets = 0;
        std::vector<std::weak_ptr<Object>> listed_before;
        // each row's message, when the table is to be made or extended, or the conditions read
        // a live row (null for a row whose message the list no longer holds)
        std::vector<ObjectPtr> messages;
        std::vector<uint32_t> places;
        uint64_t changes = 0;
        bool foreign = false;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            lists::ListStorage* s = lists::list_keeping_index(list, false, &foreign);
            if (!s && !foreign) return true;  // no storage yet: no element
            if (s) {
                changes = s->changes;
                ListTable* kept = dynamic_cast<ListTable*>(s->index.get());
                if (ListTable* now = in_step(s)) {
                    if (has_named(*now->table)) {
                        table = now->table;
                    } else {
                        places = now->places;
                    }
                    if (live || !table) {
                        messages.reserve(now->places.size());
                        for (uint32_t at : now->places)
                            messages.push_back(at == kGone ? ObjectPtr() : s->items[at].object());
                    }
                } else if (!(kept && kept->table && current(*kept->table) && follow(*kept->table, *s, &places, &messages))) {
                    kept = nullptr;
                    follow(Table(e), *s, &places, &messages);  // every message a new row
                }
                if (!table && kept) {
                    from = kept->serial;
                    forgets = kept->forgets;
                    if (kept->table.use_count() == 1) {  // no other search reads it: extended in place
                        grown = std::const_pointer_cast<Table>(std::move(kept->table));
                        listed_before = std::move(kept->listed);
                    } else {
                        base = kept->table;
                        listed_before = kept->listed;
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
                lists::ListStorage* s = lists::list_keeping_index(list, false);
                const ListTable* now = in_step(s);
                if (!now || now->table != table) continue;  // changed meanwhile: made again
                out->reserve(hits.size());
                for (uint32_t h : hits) {
                    if (now->places[h] == kGone) continue;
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
        if (base) grown = std::make_shared<Table>(*base);
        if (!grown) {
            grown = std::make_shared<Table>(e);
            listed_before.clear();
        }
        base.reset();
        if (!extend(e, grown.get(), messages, named, context)) {  // too large for one table: each message read as it is
            for (const ObjectPtr& m : messages) {
                if (!m) continue;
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
        made->changes = changes;
        made->places = std::move(places);
        made->listed = std::move(listed_before);
        made->listed.resize(listed ? messages.size() : 0);
        for (uint32_t h : matching(e, n, *grown, live ? &messages : nullptr)) {
            if (made->places[h] == kGone) continue;
            out->push_back(listed ? (*listed)(*messages[h]) : messages[h]);
            if (!out->back()) return false;
            if (listed) made->listed[h] = out->back();
        }
        made->table = std::move(grown);
        std::unique_ptr<lists::ListIndex> index = std::move(made);
        {
            // kept when the list has not changed since its messages were read; what it
            // replaces dies after the lock. What the table it grew from remembered is kept
            // while nothing was forgotten there since.
            std::lock_guard<std::mutex> lock(state_mutex());
            lists::ListStorage* s = lists::list_keeping_index(list, false);
            if (s && s->changes == changes) {
                const auto* was = dynamic_cast<const ListTable*>(s->index.get());
                if (from && (!was || was->serial != from || was->forgets != forgets)) {
                    auto* mine = static_cast<ListTable*>(index.get());
                    for (std::weak_ptr<Object>& w : mine->listed) w.reset();  // drops no object
                }
                s->index.swap(index);
            }
        }
        return true;
    }
}

void forget_listed(Object& list, const Object& message) {
    std::lock_guard<std::mutex> lock(state_mutex());
    lists::ListStorage* s = lists::list_keeping_index(list, false);
    auto* kept = s ? dynamic_cast<ListTable*>(s->index.get()) : nullptr;
    if (!kept) return;
    ++kept->forgets;  // a search extending this table forgets what it remembered
    if (!in_step(s) || kept->listed.empty()) return;  // one not in step lists nothing it remembered
    const std::vector<uint64_t>& ids = kept->table->ids;
    for (std::size_t k = 0; k < ids.size(); ++k)
        if (ids[k] == message.id) kept->listed[k].reset();  // drops no object
}

}  // namespace query
}  // namespace tarvex_ref
