// The POP3 and SMTP clients of the reference mail servers (mail_servers.h), behind the client
// entries named by `behave` lines (api/clients.pop3/90_behaviours.api,
// api/clients.smtp/90_behaviours.api and the models' files). A Pop3Client reads the INBOX of
// its user's mailbox on its host's server, as the IMAP client of that host and user does;
// its deletions are marks of the client until commit_deletes removes the marked messages
// from the INBOX. An SmtpClient delivers a copy of the message to the mailbox of each
// recipient on its host's server; a recipient outside the reserved test names is refused by
// name, and one under the top-level name "invalid" (never a mailbox) with the
// failed-recipient exception. A client whose delivery method is the pickup folder it names
// writes the message there as a new .eml file instead and delivers nothing. The fluent models read the enumerables they are given during
// the call and keep the elements in their list storage. Each function has the C signature of
// its entry (the object of an instance entry first); the generated entry has logged the call,
// taken a scripted raise and checked the handle of self.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "behaviours/eml_behaviours.h"
#include "behaviours/mail_servers.h"
#include "core/mail_types.h"
#include "objects/model.h"
#include "objects/options_rule.h"
#include "core/registry.h"
#include "core/refusal_texts.h"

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

int64_t number(Object& o, const char* prop) {
    int64_t v = 0;
    return model::int_of(o, prop, &v) ? v : 0;
}

// ---- POP3 --------------------------------------------------------------------------------------

// The client's INBOX on its server; null after a refusal of its host or user name.
ObjectPtr inbox_of(Object& client) {
    ObjectPtr box = servers::client_mailbox(client);
    return box ? servers::inbox(*box) : nullptr;
}

// The messages the client has marked for deletion (the INBOX's records).
ObjectPtr marked_of(Object& client) { return model::child_of(client, "MarkedForDeletion", "System.Collections.ArrayList"); }

bool is_marked(Object& client, const ObjectPtr& record) {
    for (const ObjectPtr& m : objects_in(*marked_of(client)))
        if (m == record) return true;
    return false;
}

// The INBOX's records not marked for deletion, as POP3 shows them, numbered by their place in
// the INBOX; false after a refusal.
bool visible(Object& client, std::vector<ObjectPtr>* out) {
    ObjectPtr inbox = inbox_of(client);
    if (!inbox) return false;
    out->clear();
    for (const ObjectPtr& r : servers::records(*inbox))
        if (!is_marked(client, r)) out->push_back(r);
    return true;
}

ObjectPtr find_visible(Object& client, int32_t sequence_number) {
    std::vector<ObjectPtr> records;
    if (!visible(client, &records)) return nullptr;
    for (const ObjectPtr& r : records)
        if (number(*r, "SequenceNumber") == sequence_number) return r;
    raise_managed("InvalidOperationException",
                  "There is no message " + std::to_string(sequence_number) + " in the mailbox.");
    return nullptr;
}

// The listing of a record: its number, unique id, and the listed fields of its message.
ObjectPtr info_of(Object& record) {
    ObjectPtr info = new_object(std::string(kPop3) + "Pop3MessageInfo");
    model::set_int(*info, "SequenceNumber", number(record, "SequenceNumber"));
    std::u16string t;
    for (const char* prop : {"UniqueId", "Subject", "MessageId"})
        model::put_text(*info, prop, model::text_of(record, prop, &t) ? &t : nullptr);
    // the message's addresses and headers, as the record holds them (servers::list_fields,
    // mail_servers.h); a list it does not hold reads empty
    for (const char* prop : {"From", "Sender", "To", "CC", "Bcc", "ReplyTo", "Headers"})
        if (model::written(record, prop)) model::put_object(*info, prop, model::object_of(record, prop));
    int64_t v = 0;
    if (model::int_of(record, "Date", &v)) model::set_datetime(*info, "Date", v);
    model::set_int(*info, "Size", number(record, "Size"));
    return info;
}

// A copy of the stored message, so that changing it leaves the server's unchanged.
ObjectPtr message_of(Object& record) {
    ObjectPtr m = model::object_of(record, "Message");
    return m ? model::copy_graph(*m) : new_object(mail_types::kMessage);
}

// ---- SMTP --------------------------------------------------------------------------------------

// A domain under the top-level name "invalid" never holds a mailbox.
bool refused(const std::u16string& address) {
    std::u16string domain = tarvex_ref_text::ascii_lower(servers::address_domain(address));
    if (!domain.empty() && domain.back() == u'.') domain.pop_back();
    const std::u16string tld = u".invalid";
    return domain == u"invalid" ||
           (domain.size() > tld.size() && domain.compare(domain.size() - tld.size(), tld.size(), tld) == 0);
}

// Raises for the first recipient the server does not take, false then: none at all, one
// outside the reserved test names (the reference servers reach no other server), one of a
// domain that holds no mailbox (the failed-recipient exception).
bool accept_recipients(const std::vector<std::u16string>& recipients) {
    if (recipients.empty()) {
        raise_managed("InvalidOperationException", "A recipient must be specified.");
        return false;
    }
    for (const std::u16string& r : recipients) {
        if (servers::reserved_name(servers::address_domain(r))) continue;
        raise_managed("NotSupportedException",
                      "The reference managed side does not model delivery to '" + tarvex_ref_text::utf8_of(r) +
                          "': its reference servers deliver only to addresses of the reserved test names.");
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

// Delivers a copy of the message to each recipient's mailbox on the host's server (once to a
// mailbox named twice), without its Bcc list, which the envelope carries, and with the
// envelope's sender as its reverse path (Return-Path), as a server's final delivery writes it;
// false after a raise (a content read that failed: nothing is delivered then).
bool deliver(const std::u16string& host, const std::u16string& sender, const std::vector<std::u16string>& to,
             Object& message) {
    ObjectPtr copy = model::copy_whole(message, "The message could not be copied.");
    if (!copy) return false;
    model::put_object(*copy, "Bcc", new_object(mail_types::kAddressCollection));
    ObjectPtr reverse = new_object(mail_types::kAddress);
    model::put_text(*reverse, "Address", &sender);
    model::put_object(*copy, "ReversePath", reverse);
    std::vector<ObjectPtr> boxes;
    for (const std::u16string& r : to) {
        ObjectPtr box = servers::mailbox(host, r);
        bool seen = false;
        for (const ObjectPtr& b : boxes) seen = seen || b == box;
        if (!seen) boxes.push_back(box);
    }
    for (const ObjectPtr& box : boxes)
        if (!servers::deliver(*box, boxes.size() == 1 ? copy : model::copy_graph(*copy))) return false;
    return true;
}

std::u16string address_of(const ObjectPtr& address) { return address ? text16(*address, "Address") : std::u16string(); }

// The client's delivery method (SmtpDeliveryMethod): the network, a pickup folder it names, or
// the pickup folder of a local server's service, which this machine has none of.
const int64_t kNetwork = 0, kSpecifiedPickup = 1;

// A file name no file of the folder holds: 32 random hex digits and ".eml".
std::u16string fresh_eml_name(const std::u16string& folder) {
    static std::mutex lock;
    static std::mt19937_64 random{std::random_device{}()};
    std::lock_guard<std::mutex> hold(lock);
    std::string base = tarvex_ref_text::utf8_of(folder);
    if (!base.empty() && base.back() != '/') base += '/';
    for (;;) {
        char name[40];
        snprintf(name, sizeof name, "%016llx%016llx.eml", static_cast<unsigned long long>(random()),
                 static_cast<unsigned long long>(random()));
        struct stat st;
        if (stat((base + name).c_str(), &st) != 0) return tarvex_ref_text::utf8_to_utf16(base + name);
    }
}

// A send by a client whose delivery method is not the network: the message written into the
// pickup folder as MailMessage.save writes it, under a fresh name, and delivered to no server;
// the local server's pickup folder is refused by name. True when the method is not the network
// (the send is done or raised).
bool sent_to_pickup(Object& client, Object& message) {
    int64_t method = number(client, "DeliveryMethod");
    if (method == kNetwork) return false;
    if (method != kSpecifiedPickup) {
        refuse::unmodelled("SmtpClient", "DeliveryMethod");
        return true;
    }
    std::u16string folder;
    if (!model::text_of(client, "PickupDirectoryLocation", &folder) || folder.empty()) {
        raise_managed("InvalidOperationException", "The pickup directory location is not set.");
        return true;
    }
    std::u16string path = fresh_eml_name(folder);
    UnicodeView view{static_cast<int32_t>(path.size()), 2, path.data()};
    eml::write_mail_text(message, &view, nullptr);
    return true;
}

// A fluent model's method: the elements read now are appended to its list storage, and the
// model comes back under a new handle (null after a raise or a failed Python step).
ManagedHandle keep_elements(ManagedHandle self, const GenericArg* g, const char* parameter, ElementType type,
                            const char* wanted) {
    ObjectPtr model_object = require(self);
    if (!model_object) return nullptr;
    std::vector<Element> elements;
    if (!behaviour::read_enumerable(g, parameter, &elements)) return nullptr;
    if (!behaviour::elements_of_type(elements, type, wanted, type == ElementType::Object)) return nullptr;
    lists::edit_items(*model_object, [&](lists::Items& items) {
        for (Element& e : elements) items.push_back(std::move(e));
    });
    return new_handle(model_object);
}

}  // namespace

namespace behave {

int32_t pop3_get_message_count(Object& self_object, ManagedHandle) {
    std::vector<ObjectPtr> records;
    return visible(self_object, &records) ? static_cast<int32_t>(records.size()) : 0;
}

ManagedHandle pop3_get_mailbox_info(Object& self_object, ManagedHandle) {
    std::vector<ObjectPtr> records;
    if (!visible(self_object, &records)) return nullptr;
    int64_t size = 0;
    for (const ObjectPtr& r : records) size += number(*r, "Size");
    ObjectPtr info = new_object(std::string(kPop3) + "Pop3MailboxInfo");
    model::set_int(*info, "MessageCount", static_cast<int64_t>(records.size()));
    model::set_int(*info, "OccupiedSize", size);
    return new_handle(info);
}

ManagedHandle pop3_list_messages(Object& self_object, ManagedHandle) {
    std::vector<ObjectPtr> records;
    if (!visible(self_object, &records)) return nullptr;
    ObjectPtr list = new_object(std::string(kPop3) + "Pop3MessageInfoCollection");
    for (const ObjectPtr& r : records) append(*list, info_of(*r));
    return new_handle(list);
}

ManagedHandle pop3_fetch_message(Object& self_object, ManagedHandle, int32_t sequence_number) {
    ObjectPtr record = find_visible(self_object, sequence_number);
    return record ? new_handle(message_of(*record)) : nullptr;
}

// A message of the mailbox (by sequence number or unique id) written as RFC 5322 text, as
// fetch_message gives it.
void save_info(const ObjectPtr& record, const UnicodeView* path, const StreamArg* stream) {
    if (record) eml::write_mail_text(*message_of(*record), path, stream);
}

ObjectPtr find_visible_uid(Object& client, const UnicodeView* uid_view) {
    std::u16string uid;
    std::vector<ObjectPtr> records;
    if (!required_text(uid_view, "uniqueId", &uid) || !visible(client, &records)) return nullptr;
    for (const ObjectPtr& m : records)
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
    ObjectPtr record = find_visible(self_object, sequence_number);
    if (record) append(*marked_of(self_object), record);
}

// Removes the marked messages from the INBOX; the others are numbered from 1 again.
void pop3_commit_deletes(Object& self_object, ManagedHandle) {
    std::vector<ObjectPtr> kept;
    ObjectPtr inbox = inbox_of(self_object);
    if (!inbox) return;
    for (const ObjectPtr& r : servers::records(*inbox))
        if (!is_marked(self_object, r)) kept.push_back(r);
    servers::keep_records(*inbox, kept);
    lists::Trash trash;
    lists::edit_items(*marked_of(self_object), [&](lists::Items& items) { trash.swap(items); });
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
    if (options::refuses_unfollowed(self_object) || sent_to_pickup(self_object, *message)) return;
    std::u16string host;
    if (!servers::server_host(self_object, &host) || !accept_recipients(to)) return;
    deliver(host, address_of(from), to, *message);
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
    if (options::refuses_unfollowed(self_object) || sent_to_pickup(self_object, *message)) return;
    std::u16string host;
    if (!servers::server_host(self_object, &host) || !accept_recipients(to)) return;
    deliver(host, sender, to, *message);
}

ManagedHandle smtp_add_messages(Object&, ManagedHandle self, const GenericArg* a0) {
    return keep_elements(self, a0, "messages", ElementType::Object, "MailMessage");
}

}  // namespace behave
}  // namespace tarvex_ref
