// The reference mail servers (mail_servers.h): a table of servers by host name, each a table of
// mailboxes by user name, kept for the process's life (never freed, so no destructor runs
// after the models' own statics are gone).
#include "behaviours/mail_servers.h"

#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "../../common/text.h"
#include "mime/mbox_framing.h"
#include "objects/address.h"
#include "objects/model.h"
#include "objects/options_rule.h"

namespace tarvex_ref {
namespace behave {
// Declared here because list_fields calls it for its effect on the message and needs only this
// signature.
ManagedHandle message_headers(Object& self, ManagedHandle);  // header_behaviours.cpp
}  // namespace behave
namespace servers {
namespace {

// Gives every spelling of a host one key: ASCII letters are lowered and at most one trailing dot
// is dropped. "Mail.Example." and "mail.example" both give "mail.example", while "example.." keeps
// one dot and becomes "example.".
std::u16string key_of(std::u16string name) {
    name = tarvex_ref_text::ascii_lower(std::move(name));
    if (!name.empty() && name.back() == u'.') name.pop_back();
    return name;
}

// Matches whole labels only. "mail.example.com" (16 characters) against "example.com" (11) finds
// the '.' at index 4 and passes; "myexample.com" (13) finds 'y' at index 1 and fails.
bool ends_with_label(std::u16string_view name, std::u16string_view suffix) {
    if (name == suffix) return true;
    // Equal names are settled above, so the strict size test keeps the index of the character
    // before the suffix from wrapping below zero.
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           name[name.size() - suffix.size() - 1] == u'.';
}

struct Table {
    // Guards servers; mailbox holds it for the whole lookup.
    std::mutex lock;
    std::map<std::u16string, std::map<std::u16string, ObjectPtr>> servers;  // host -> user -> mailbox
};

Table& table() {
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static Table* t = new Table;
    return *t;
}

}  // namespace

bool reserved_name(const std::u16string& name) {
    // The name is folded first, so the suffixes below can be compared as plain lower-case text.
    std::u16string key = key_of(name);
    if (!keep::host_name(key)) return false;  // a blank, a NUL, a '/' or an empty label is no host's
    for (const char16_t* suffix : {u"example", u"test", u"invalid", u"localhost", u"example.com", u"example.net",
                                   u"example.org"})
        if (ends_with_label(key, suffix)) return true;
    return false;
}

std::u16string url_host(std::u16string url) {
    std::size_t scheme = url.find(u"://");
    if (scheme != std::u16string::npos) url = url.substr(scheme + 3);
    url = url.substr(0, url.find_first_of(u"/?#"));
    std::size_t at = url.rfind(u'@');
    if (at != std::u16string::npos) url = url.substr(at + 1);
    return url.substr(0, url.find(u':'));
}

std::u16string address_domain(const std::u16string& address) {
    std::size_t at = address.rfind(u'@');
    return at == std::u16string::npos ? std::u16string() : address.substr(at + 1);
}

std::string shown(const std::u16string& given) {
    std::string out;
    for (char c : tarvex_ref_text::utf8_of(given)) {
        // A plain char may be signed, and a UTF-8 byte of 0x80 or more would then compare as
        // negative. Unsigned, such bytes pass through as they are.
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out += c;
            continue;
        }
        const char* digits = "0123456789abcdef";
        out += "\\x";
        // High half first, then low: a line feed, 0x0A, gives digits[0] and digits[10], written
        // \x0a.
        out += digits[u >> 4];
        out += digits[u & 15];
    }
    return out;
}

// The result is false in every case, so a caller can raise and return in one statement.
bool refuse_unreserved(const std::string& what, const char* whose) {
    raise_managed("NotSupportedException", "The reference managed side does not model " + what +
                                               ": its reference servers answer only for " + whose +
                                               " of the reserved test names (.example, .test, .invalid, localhost; "
                                               "example.com, example.net, example.org).");
    return false;
}

bool server_host(Object& client, std::u16string* host) {
    if (options::refuses_unfollowed(client)) return false;
    std::u16string given;
    if (!model::text_of(client, "Host", &given) || given.empty()) {
        raise_managed("InvalidOperationException", "The client has no host to connect to.");
        return false;
    }
    // The refusal names the host as the client gave it, not its folded key.
    if (!reserved_name(given)) return refuse_unreserved("the server '" + shown(given) + "'");
    *host = key_of(given);
    return true;
}

ObjectPtr mailbox(const std::u16string& host, const std::u16string& user) {
    Table& t = table();
    // Held over both the lookup and the creation, so two threads asking for the same new mailbox
    // get one object.
    std::lock_guard<std::mutex> hold(t.lock);
    // The host is used as it comes, so it has to be a key already; the user name is folded here.
    // operator[] adds the missing entries, with a null mailbox that the next line fills.
    ObjectPtr& box = t.servers[host][tarvex_ref_text::ascii_lower(user)];
    if (!box) box = new_object("Tarvex.Email.Clients.ReferenceMailbox");
    return box;
}

ObjectPtr account(const char* service, const std::u16string& host, const std::u16string& name) {
    // The blank keeps accounts apart from plain mailboxes in the one table: host "mail.example"
    // and service "gmail" give the key "mail.example gmail".
    std::u16string key = key_of(host) + u" ";  // no host name holds a blank
    for (const char* c = service; *c; ++c) key += static_cast<char16_t>(*c);
    return mailbox(key, name);
}

ObjectPtr client_mailbox(Object& client) {
    std::u16string host, user;
    if (!server_host(client, &host)) return nullptr;
    if (!model::text_of(client, "Username", &user) || user.empty()) {
        raise_managed("InvalidOperationException", "The client has no user name to log in with.");
        return nullptr;
    }
    return mailbox(host, user);
}

bool list_fields(Object& message, Object& listing) {
    int64_t size = 0;  // the MIME text under its "From " line and before the empty line after it
    // Both steps that can fail come before the first write, so a false result leaves the listing
    // as it was.
    if (!mbox::message_size(message, &size)) return false;
    ManagedHandle headers = behave::message_headers(message, nullptr);  // brings the headers up to date
    if (!headers) return false;
    // The call was made for its effect on the message; the headers are read from the message's own
    // "Headers" below.
    free_handle(headers);
    std::u16string t;
    for (const char* prop : {"Subject", "MessageId"})
        model::put_text(listing, prop, model::text_of(message, prop, &t) ? &t : nullptr);
    for (const char* prop : {"From", "Sender"}) model::put_object(listing, prop, model::object_of(message, prop));
    // Each pair is the message's property, then the listing's; they differ only for ReplyToList,
    // which is listed as ReplyTo.
    for (const auto& names : {std::make_pair("To", "To"), std::make_pair("CC", "CC"), std::make_pair("Bcc", "Bcc"),
                              std::make_pair("ReplyToList", "ReplyTo"), std::make_pair("Headers", "Headers")})
        if (ObjectPtr held = model::object_of(message, names.first)) model::put_object(listing, names.second, held);
    int64_t date = 0;
    if (model::int_of(message, "Date", &date)) model::set_datetime(listing, "Date", date);
    model::set_int(listing, "Size", size);
    return true;
}

}  // namespace servers
}  // namespace tarvex_ref
