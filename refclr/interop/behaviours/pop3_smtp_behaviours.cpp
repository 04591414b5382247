// The reference POP3 mailbox and SMTP sink behind the client entries named by `behave` lines
// (api/clients.pop3/90_behaviours.api, api/clients.smtp/90_behaviours.api and the models'
// files). A Pop3Client holds a mailbox of three messages, made on its first mailbox call;
// deletions are marks until commit_deletes removes them and numbers the rest anew. An
// SmtpClient records one text per delivered envelope in its own list storage (a test reads it
// with tarvex_ref_list_text) and refuses recipients of the domain "invalid.example" with the
// failed-recipient exception. The fluent models read the enumerables they are given during
// the call and keep the elements in their list storage. Each function has the C signature of
// its entry (the object of an instance entry first); the generated entry has logged the call,
// taken a scripted raise and checked the handle of self.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/model_helpers.h"
#include "core/civil_time.h"
#include "objects/elements.h"
#include "behaviours/eml_behaviours.h"
#include "core/mail_types.h"
#include "objects/model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace {

using behaviour::required_text;
using behaviour::text16;
using behaviour::append;
using behaviour::objects_in;
using behaviour::put;
using lists::Element;
using lists::ElementType;

const char kPop3[] = "Tarvex.Email.Clients.Pop3.";
const char kRefusedDomain[] = "@invalid.example";

int64_t number(Object& o, const char* prop) {
    int64_t v = 0;
    return model::int_of(o, prop, &v) ? v : 0;
}

// ---- POP3 --------------------------------------------------------------------------------------

struct Seed {
    const char* uid;
    const char* subject;
    const char* body;
};
const Seed kSeed[] = {{"uid-0001", "Welcome", "Your new mailbox is ready."},
                      {"uid-0002", "Invoice 42", "Please find the invoice attached."},
                      {"uid-0003", "Meeting notes", "Notes of Monday's meeting."}};

// The mailbox's message entries (Pop3MessageInfo objects, in sequence order), seeded once.
ObjectPtr mailbox_of(Object& client) {
    ObjectPtr box = model::child_of(client, "Mailbox", "System.Collections.ArrayList");
    if (number(client, "MailboxSeeded")) return box;
    model::set_int(client, "MailboxSeeded", 1);
    int32_t n = 0;
    for (const Seed& s : kSeed) {
        ++n;
        ObjectPtr info = new_object(std::string(kPop3) + "Pop3MessageInfo");
        model::set_int(*info, "SequenceNumber", n);
        put(*info, "UniqueId", s.uid);
        put(*info, "Subject", s.subject);
        put(*info, "Body", s.body);
        // a fixed header block plus the text: the size a listing reports
        model::set_int(*info, "Size", static_cast<int64_t>(200 + std::string(s.subject).size() +
                                                           std::string(s.body).size()));
        // received a day apart from 2026-02-02 08:30 UTC; the listing's date and id are the message's
        model::set_datetime(*info, "Date", civil::value_of(civil::Time{2026, 2, 1 + n, 8, 30, 0, 0}, civil::kUtc));
        put(*info, "MessageId", std::string("<") + s.uid + "@pop3.example.com>");
        append(*box, info);
    }
    return box;
}

// The messages not marked for deletion, as POP3 shows them.
std::vector<ObjectPtr> visible(Object& client) {
    std::vector<ObjectPtr> out;
    for (const ObjectPtr& m : objects_in(*mailbox_of(client)))
        if (!number(*m, "MarkedForDeletion")) out.push_back(m);
    return out;
}

ObjectPtr find_visible(Object& client, int32_t sequence_number) {
    for (const ObjectPtr& m : visible(client))
        if (number(*m, "SequenceNumber") == sequence_number) return m;
    raise_managed("InvalidOperationException",
                  "There is no message " + std::to_string(sequence_number) + " in the mailbox.");
    return nullptr;
}

// A new MailMessage with the entry's subject and text, as a retrieval gives it.
ObjectPtr message_of(Object& info) {
    ObjectPtr m = new_object(mail_types::kMessage);
    std::u16string t;
    model::put_text(*m, "Subject", model::text_of(info, "Subject", &t) ? &t : nullptr);
    model::put_text(*m, "Body", model::text_of(info, "Body", &t) ? &t : nullptr);
    model::put_text(*m, "MessageId", model::text_of(info, "MessageId", &t) ? &t : nullptr);
    int64_t date = 0;
    if (model::int_of(info, "Date", &date)) model::set_datetime(*m, "Date", date);
    return m;
}

// ---- SMTP --------------------------------------------------------------------------------------

bool refused(const std::u16string& address) {
    const std::u16string domain = behaviour::u16(kRefusedDomain);
    if (address.size() < domain.size()) return false;
    return tarvex_ref_text::ascii_lower(address.substr(address.size() - domain.size())) == domain;
}

// Raises the failed-recipient exception for the first refused address; false then.
bool accept_recipients(const std::vector<std::u16string>& recipients) {
    if (recipients.empty()) {
        raise_managed("InvalidOperationException", "A recipient must be specified.");
        return false;
    }
    for (const std::u16string& r : recipients) {
        if (!refused(r)) continue;
        raise_managed("Tarvex.Email.Clients.Smtp.SmtpFailedRecipientException",
                      "Mailbox unavailable. The server response was: 5.1.1 <" + tarvex_ref_text::utf8_of(r) +
                          ">: Recipient address rejected");
        return false;
    }
    return true;
}

// Appends "<verb> from=<sender> to=<r1>,<r2> subject=<subject>" to the sink of the client.
void record(Object& client, const char* verb, const std::u16string& sender, const std::vector<std::u16string>& to,
            Object& message) {
    std::u16string text = behaviour::u16(verb) + u" from=" + sender + u" to=";
    for (std::size_t i = 0; i < to.size(); ++i) text += (i ? u"," : u"") + to[i];
    text += u" subject=" + text16(message, "Subject");
    Element e = lists::text_element(std::move(text));
    lists::with_items(client, [&](lists::Items& items) { items.push_back(e); });
}

// The message's content read whole, as a delivery reads it (its kept file objects too): false
// when a read failed (its error pending), so nothing is recorded as sent.
bool content_read(const Object& message) {
    return model::state_pieces(message, [](const std::string&) { return true; });
}

std::u16string address_of(const ObjectPtr& address) { return address ? text16(*address, "Address") : std::u16string(); }

// A fluent model's method: the elements read now are appended to its list storage, and the
// model comes back under a new handle (null after a raise or a failed Python step).
ManagedHandle keep_elements(ManagedHandle self, const GenericArg* g, const char* parameter, ElementType type,
                            const char* wanted) {
    ObjectPtr model_object = require(self);
    if (!model_object) return nullptr;
    std::vector<Element> elements;
    if (!behaviour::read_enumerable(g, parameter, &elements)) return nullptr;
    if (!behaviour::elements_of_type(elements, type, wanted, type == ElementType::Object)) return nullptr;
    lists::with_items(*model_object, [&](lists::Items& items) {
        for (Element& e : elements) items.push_back(std::move(e));
    });
    return new_handle(model_object);
}

}  // namespace

namespace behave {

int32_t pop3_get_message_count(Object& self_object, ManagedHandle) {
    return static_cast<int32_t>(visible(self_object).size());
}

ManagedHandle pop3_get_mailbox_info(Object& self_object, ManagedHandle) {
    std::vector<ObjectPtr> messages = visible(self_object);
    int64_t size = 0;
    for (const ObjectPtr& m : messages) size += number(*m, "Size");
    ObjectPtr info = new_object(std::string(kPop3) + "Pop3MailboxInfo");
    model::set_int(*info, "MessageCount", static_cast<int64_t>(messages.size()));
    model::set_int(*info, "OccupiedSize", size);
    return new_handle(info);
}

ManagedHandle pop3_list_messages(Object& self_object, ManagedHandle) {
    ObjectPtr list = new_object(std::string(kPop3) + "Pop3MessageInfoCollection");
    for (const ObjectPtr& m : visible(self_object)) append(*list, m);
    return new_handle(list);
}

ManagedHandle pop3_fetch_message(Object& self_object, ManagedHandle, int32_t sequence_number) {
    ObjectPtr info = find_visible(self_object, sequence_number);
    return info ? new_handle(message_of(*info)) : nullptr;
}

// A message of the mailbox (by sequence number or unique id) written as RFC 5322 text, as
// fetch_message gives it.
void save_info(const ObjectPtr& info, const UnicodeView* path, const StreamArg* stream) {
    if (info) eml::write_mail_text(*message_of(*info), path, stream);
}

ObjectPtr find_visible_uid(Object& client, const UnicodeView* uid_view) {
    std::u16string uid;
    if (!required_text(uid_view, "uniqueId", &uid)) return nullptr;
    for (const ObjectPtr& m : visible(client))
        if (text16(*m, "UniqueId") == uid) return m;
    raise_managed("ArgumentException",
                  "There is no message of unique id '" + tarvex_ref_text::utf8_of(uid) + "' in the mailbox.");
    return nullptr;
}

void pop3_save_message(Object& self_object, ManagedHandle, int32_t sequence_number, const UnicodeView* file_name) {
    save_info(find_visible(self_object, sequence_number), file_name, nullptr);
}

void pop3_save_message_stream(Object& self_object, ManagedHandle, int32_t sequence_number, const StreamArg* stream) {
    save_info(find_visible(self_object, sequence_number), nullptr, stream);
}

void pop3_save_message_uid(Object& self_object, ManagedHandle, const UnicodeView* unique_id,
                           const UnicodeView* file_name) {
    save_info(find_visible_uid(self_object, unique_id), file_name, nullptr);
}

void pop3_save_message_uid_stream(Object& self_object, ManagedHandle, const UnicodeView* unique_id,
                                  const StreamArg* stream) {
    save_info(find_visible_uid(self_object, unique_id), nullptr, stream);
}

void pop3_delete_message(Object& self_object, ManagedHandle, int32_t sequence_number) {
    ObjectPtr info = find_visible(self_object, sequence_number);
    if (info) model::set_int(*info, "MarkedForDeletion", 1);
}

// Removes the marked messages and numbers the others from 1 again.
void pop3_commit_deletes(Object& self_object, ManagedHandle) {
    std::vector<ObjectPtr> kept = visible(self_object);
    ObjectPtr box = mailbox_of(self_object);
    lists::Trash trash;
    lists::with_items(*box, [&](lists::Items& items) {
        trash.swap(items);
        for (const ObjectPtr& m : kept) {
            Element e = lists::object_element(m);
            items.push_back(e);
        }
    });
    int32_t n = 0;
    for (const ObjectPtr& m : kept) model::set_int(*m, "SequenceNumber", ++n);
}

ManagedHandle pop3_add_sequence_numbers(Object&, ManagedHandle self, const GenericArg* a0) {
    return keep_elements(self, a0, "sequenceNumbers", ElementType::Int, "sequence number");
}

void smtp_send(Object& self_object, ManagedHandle, ManagedHandle a0) {
    if (!a0) {
        lists::raise_null_argument("message");
        return;
    }
    ObjectPtr message = require(a0);
    if (!message) return;
    ObjectPtr from = model::object_of(*message, "From");
    if (address_of(from).empty()) {  // no envelope sender: nothing is delivered
        raise_managed("InvalidOperationException", "A from address must be specified.");
        return;
    }
    std::vector<std::u16string> to;  // the envelope's recipients: To, CC and Bcc
    for (const char* field : {"To", "CC", "Bcc"})
        if (ObjectPtr list = model::object_of(*message, field))
            for (const ObjectPtr& a : objects_in(*list)) to.push_back(address_of(a));
    if (!accept_recipients(to) || !content_read(*message)) return;
    record(self_object, "send", address_of(from), to, *message);
}

void smtp_forward(Object& self_object, ManagedHandle, const UnicodeView* a0, const UnicodeView* a1, ManagedHandle a2) {
    std::u16string sender, recipient;
    if (!required_text(a0, "sender", &sender) || !required_text(a1, "recipient", &recipient)) return;
    if (!a2) {
        lists::raise_null_argument("message");
        return;
    }
    ObjectPtr message = require(a2);
    if (!message) return;
    std::vector<std::u16string> to{recipient};
    if (!accept_recipients(to) || !content_read(*message)) return;
    record(self_object, "forward", sender, to, *message);
}

ManagedHandle smtp_add_messages(Object&, ManagedHandle self, const GenericArg* a0) {
    return keep_elements(self, a0, "messages", ElementType::Object, "MailMessage");
}

}  // namespace behave
}  // namespace tarvex_ref
