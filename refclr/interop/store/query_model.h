// Mail queries: the text the query builders write (tools_behaviours.cpp) and its evaluation on
// the messages of a store folder (storage_model.cpp) or of an IMAP folder (imap_behaviours.cpp).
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
#include <string>
#include <vector>

#include "core/registry.h"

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
// name), or its date or flag bits (`has` false: the message has none).
struct Values {
    std::vector<std::u16string> texts;
    bool has = false;
    int64_t value = 0;  // a DateTime value, or flag bits
};
// A field's reader: what the evaluator's message (a store entry, an IMAP record) holds for it.
// Readers add to `out`, so that a field made of others reads each of them in turn.
using Read = void(Object& message, Values* out);

// One row of an evaluator's fields: its name, its kind and its own reader. The reader is a
// reference, so a row without one does not compile.
struct Field {
    const char16_t* name;
    Kind kind;
    Read& read;
};

struct Node {
    enum Op { And, Or, Contains, Equals, Since, Before, Has, HasNo } op = And;
    const Field* field = nullptr;  // the evaluator's row a condition reads
    std::u16string text;
    bool ignore_case = false;
    int64_t number = 0;  // days since 0001-01-01 (dates), bits (flags)
    std::vector<Node> parts;
};

struct Evaluator {
    const Field* fields;
    std::size_t count;
    const char* where;  // the member that evaluates, as a refusal names it ("FolderInfo.GetContents")
    bool case_blind;    // every text condition ignores case (an IMAP server's search)
};

// The query's conditions for that evaluator; false after raising.
bool parse(const Evaluator& e, Object& query, Node* out);
// Whether the message keeps to the conditions; each condition's row reads it, and writes nothing.
bool holds(const Evaluator& e, const Node& n, Object& message);

}  // namespace query
}  // namespace tarvex_ref

#endif
