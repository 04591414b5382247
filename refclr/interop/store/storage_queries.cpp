// The store's search: the fields a query on a folder's entries reads (storage_model.h), each
// row with its own reader.
#include <vector>

#include "objects/model_helpers.h"
#include "mapi/mapi_model.h"
#include "store/query_model.h"
#include "store/storage_model.h"

namespace tarvex_ref {
namespace store {
namespace {

using behaviour::objects_in;
using behaviour::text16;

// Each field's reader reads the stored message's typed properties as they were stored (the
// add took the value of each tag into its property: settle, storage_model.cpp), where they are
// kept (no copy), and writes nothing; it watches what it reads beyond the entry and its stored
// message (query::watch).
void add_text(Object& m, const char* prop, query::Values* v) { query::add_stored_text(m, prop, v); }

// The stored message of an entry, or null: the one the match looked up (Values::context).
Object* stored(Object& entry, const query::Values* v) {
    if (v->context) return v->context;
    ObjectPtr m = model::object_of(entry, "Message");
    return m.get();  // the entry keeps it alive
}

void stored_text(Object& entry, const char* prop, query::Values* v) {
    if (Object* m = stored(entry, v)) add_text(*m, prop, v);
}

void recipients(Object& entry, int64_t type, const char* display, query::Values* v) {
    Object* m = stored(entry, v);
    if (!m) return;
    std::size_t before = v->size();
    query::watch(*m, v);
    ObjectPtr list = model::object_of(*m, "Recipients");
    if (list) query::watch(*list, v);
    for (const ObjectPtr& r : list ? objects_in(*list) : std::vector<ObjectPtr>()) {
        query::watch(*r, v);
        int64_t t = 0;
        if (!model::int_of(*r, "RecipientType", &t) || t != type) continue;
        add_text(*r, "EmailAddress", v);
        add_text(*r, "DisplayName", v);
    }
    if (v->size() == before) add_text(*m, display, v);
}

void stored_date(Object& entry, const char* prop, query::Values* v) {
    Object* m = stored(entry, v);
    if (m) query::watch(*m, v);
    v->has = m && model::int_of(*m, prop, &v->value);
}

void read_subject(Object& e, query::Values* v) { stored_text(e, "Subject", v); }
void read_from(Object& e, query::Values* v) {
    stored_text(e, "SenderEmailAddress", v);
    stored_text(e, "SenderName", v);
}
void read_to(Object& e, query::Values* v) { recipients(e, 1, "DisplayTo", v); }
void read_cc(Object& e, query::Values* v) { recipients(e, 2, "DisplayCc", v); }
void read_bcc(Object& e, query::Values* v) { recipients(e, 3, "DisplayBcc", v); }
void read_body(Object& e, query::Values* v) {
    stored_text(e, "Body", v);
    stored_text(e, "BodyHtml", v);
}
// "Text": the headers a user sees and the body
void read_text(Object& e, query::Values* v) {
    for (query::Read* part : {read_subject, read_from, read_to, read_cc, read_bcc, read_body}) part(e, v);
}
void read_message_id(Object& e, query::Values* v) { stored_text(e, "InternetMessageId", v); }
void read_message_class(Object& e, query::Values* v) { add_text(e, "MessageClass", v); }
// the message's own topic (mapi::conversation_topic's rule, on the settled copy)
void read_topic(Object& e, query::Values* v) {
    Object* m = stored(e, v);
    if (!m) return;
    query::watch(*m, v);
    if (model::written(*m, "ConversationTopic")) return add_text(*m, "ConversationTopic", v);
    std::u16string s = text16(*m, "Subject");
    s.erase(0, mapi::subject_prefix_length(s));
    v->texts.push_back(s);
}
void read_sent_date(Object& e, query::Values* v) { stored_date(e, "ClientSubmitTime", v); }
void read_internal_date(Object& e, query::Values* v) { stored_date(e, "DeliveryTime", v); }

const query::Field kQueryFields[] = {
    {u"Subject", query::Kind::Text, read_subject},
    {u"From", query::Kind::Text, read_from},
    {u"To", query::Kind::Text, read_to},
    {u"Cc", query::Kind::Text, read_cc},
    {u"Bcc", query::Kind::Text, read_bcc},
    {u"Body", query::Kind::Text, read_body},
    {u"Text", query::Kind::Text, read_text},
    {u"MessageId", query::Kind::Text, read_message_id},
    {u"MessageClass", query::Kind::Text, read_message_class},
    {u"ConversationTopic", query::Kind::Text, read_topic},
    {u"SentDate", query::Kind::Date, read_sent_date},
    {u"InternalDate", query::Kind::Date, read_internal_date},
};

query::Evaluator evaluator(const char* where) {
    return query::Evaluator{kQueryFields, sizeof kQueryFields / sizeof kQueryFields[0], where, false};
}

}  // namespace

bool parse_query(Object& q, const char* where, query::Node* out) { return query::parse(evaluator(where), q, out); }

// The folder's entries that keep to the conditions, from the table kept beside its entry
// list (query::found): any change to that list drops it, a change to an entry or its stored
// message makes it stale.
std::vector<ObjectPtr> found(Object& folder, const query::Node& conditions) {
    std::vector<ObjectPtr> out;
    if (ObjectPtr list = model::object_of(folder, "MessageList"))
        query::found(evaluator(""), conditions, *list, [](Object& entry) { return model::object_of(entry, "Message"); },
                     nullptr, &out);
    return out;
}

}  // namespace store
}  // namespace tarvex_ref
