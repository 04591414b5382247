// Mail queries: the text the query builders write (tools_behaviours.cpp) and its evaluation on
// the messages of a store folder (storage_queries.cpp) or of an IMAP folder (imap_behaviours.cpp).
//
// A query's text ("QueryString" of a MailQuery) is conditions joined by " AND " and " OR " (AND
// binds closer), grouped by parentheses; an empty text has no condition and keeps every message.
// A condition is one of
//   FIELD contains 'TEXT' [ignoring case]    FIELD = 'TEXT' [ignoring case]   (a quote doubled)
//   FIELD since YYYY-MM-DD    FIELD before YYYY-MM-DD   (the day of the message's value)
//   FIELD has N    FIELD has no N   (every bit of N set, every bit clear)
// Field names and the words between them are read in any case; a date is a day of the calendar
// (2026-02-31 does not parse). Each evaluator's rows name the fields it reads, their kinds and
// their readers. A text that does not parse, a
// condition on a field the evaluator does not read or of another kind, and a query with an order
// are refused by name (NotSupportedException), before any message is read.
#ifndef TARVEX_REFCLR_QUERY_MODEL_H
#define TARVEX_REFCLR_QUERY_MODEL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/registry.h"
#include "objects/property_store.h"

namespace tarvex_ref {
namespace query {

constexpr const char* kMailQueryType = "Tarvex.Email.Tools.Search.MailQuery";

// A new MailQuery of that text (its ToString form too).
ObjectPtr new_query(const std::u16string& text);
// The builder keeps the condition for its get_query; one of the same text adds nothing.
void keep(Object& builder, const ObjectPtr& condition);
// 'TEXT' with each quote doubled, as a condition writes its operand.
std::u16string quoted(const std::u16string& text);

enum class Kind { Text, Date, Flags };

// What a message holds for one field: its texts (an address gives its address and its display
// name), or its date or flag bits (`has` false: the message has none). A stored text is read
// where it is kept, shared with its object (no copy); a text a reader makes is held here.
struct Values {
    Values() = default;
    Values(const Values&) = delete;
    Values& operator=(const Values&) = delete;
    ~Values() {
        for (std::size_t i = 0; i < shared_count; ++i) shared(i).~Value();
    }
    // the first stored texts, made in place (a Values costs nothing to make or drop unread)
    static constexpr std::size_t kShared = 6;
    alignas(model::Value) unsigned char shared_units[kShared * sizeof(model::Value)];
    std::size_t shared_count = 0;
    model::Value& shared(std::size_t i) { return reinterpret_cast<model::Value*>(shared_units)[i]; }
    const model::Value& shared(std::size_t i) const { return reinterpret_cast<const model::Value*>(shared_units)[i]; }
    std::vector<model::Value> more_shared;  // past kShared
    std::vector<std::u16string> texts;      // made by the reader
    bool has = false;
    int64_t value = 0;  // a DateTime value, or flag bits
    Object* context = nullptr;  // the evaluator's
    bool watching = false;      // read for a kept table (watch)
    std::size_t size() const { return shared_count + more_shared.size() + texts.size(); }
};
// Marks o watched (Object::watched) when the values are read for a kept table, before anything
// of o is read, so that a change to o from then on makes the table stale. The table watches
// the evaluator's message (but a live evaluator's) and its context itself; a reader watches
// every other object it reads (a list and its elements, an address), and add_stored_text the
// object it reads.
inline void watch(Object& o, const Values* v) {
    if (v->watching && !o.watched.load(std::memory_order_relaxed)) o.watched.store(true, std::memory_order_release);
}
// Adds the object's String property (not None) to out, shared; false when it has none.
bool add_stored_text(Object& o, const char* prop, Values* out);
// A field's reader: what the evaluator's message (a store entry, an IMAP record) holds for it.
// Readers add to `out`, so that a field made of others reads each of them in turn.
using Read = void(Object& message, Values* out);

// One row of an evaluator's fields: its name, its kind and its own reader. The reader is a
// reference, so a row without one does not compile.
struct Field {
    const char16_t* name;
    Kind kind;
    Read& read;
    // read from the message itself at every search, never kept (found): what can change
    bool live = false;
};

struct Node {
    enum Op { And, Or, Contains, Equals, Since, Before, Has, HasNo } op = And;
    const Field* field = nullptr;  // the evaluator's row a condition reads
    std::u16string text;
    std::u16string folded;  // the text in the case a case-blind condition compares
    bool ignore_case = false;
    int64_t number = 0;  // days since 0001-01-01 (dates), bits (flags)
    std::vector<Node> parts;
};

struct Evaluator {
    const Field* fields;
    std::size_t count;
    const char* where;  // the member that evaluates, as a refusal names it ("FolderInfo.GetContents")
    bool case_blind;    // every text condition ignores case (an IMAP server's search)
    // what the readers of one match read beside the message, looked up once for the match
    // (the store's: the entry's stored message); given to them in Values
    Object* context = nullptr;
};

// The query's conditions for that evaluator; false after raising.
bool parse(const Evaluator& e, Object& query, Node* out);
// Whether the message keeps to the conditions; each condition's row reads it, and writes nothing.
bool holds(const Evaluator& e, const Node& n, Object& message);

// The object elements of `list` that keep to the conditions, in the list's order, given in
// *out as themselves or, with `listed`, as what listed(message) gives for each (an IMAP
// record's information object). What the evaluator's rows read of the list's messages is
// kept in one table beside the list (its lists::ListIndex), column by column: a row of the
// evaluator is read for every message at the first search that names it, each column's
// values side by side and their texts in one block, so that a search walks arrays from their
// start and reaches a message only to list it. Each message is read given `context(message)`
// as Values::context. The table is read as it is while in step with the list (made at its
// present changes); after a change to the list that kept its messages in their order, dropping
// some and adding others after them, it is read again for the added messages only. Each object
// it was read from is watched (Object::watched, see watch) from before it is read, so a change to
// any of them makes the table stale: the next search makes it again. What is watched is each
// message, its context and what the readers read beyond them; an evaluator with live rows
// watches not the message itself: its other rows read through the context alone, and its live
// rows are read from the message at each search that asks for them. What a message was listed as is remembered weakly beside the table,
// given again while it lives and may be given again (model::listing_reusable), and
// forgotten by forget_listed. False after raising (a list holding another kind of storage, or
// `listed` raised).
bool found(const Evaluator& e, const Node& n, Object& list, const std::function<ObjectPtr(Object&)>& context,
           const std::function<ObjectPtr(Object&)>* listed, std::vector<ObjectPtr>* out);
// The next search of the list lists that message anew (its listing changed).
void forget_listed(Object& list, const Object& message);

}  // namespace query
}  // namespace tarvex_ref

#endif
