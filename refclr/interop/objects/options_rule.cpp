// The settings table of the one settings rule (options_rule.h) and the rule's reading of a store.
#include "objects/options_rule.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include "objects/elements.h"
#include "objects/property_store.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace options {
namespace {

// The settings of a class that does work which a model follows (`kFollowed`, with what they
// choose: test_settings_rule.py's PROBES sets each to two values and sees two outcomes of the
// work) or which need neither following nor a refusal (`kListed`, with the reason);
// `kOwn` names the state a model keeps on the object (no setting); rows name the managed class
// and apply to its derived classes. Every other setting a client
// holds away from its default is refused at the first call that would have to follow it:
// until a call does work, a setting changes nothing a user can see.
// tests/python/test_settings_rule.py reads this table and walks every such class.
enum Why { kFollowed, kListed, kOwn };
struct Setting {
    const char* cls;
    const char* name;
    Why why;
    const char* reason;
};
// clang-format off
constexpr Setting kSettings[] = {
    {"Tarvex.Email.Clients.EmailClient", "Host", kFollowed, "the server the calls reach"},
    {"Tarvex.Email.Clients.EmailClient", "Port", kListed, "a port in range: every reference server answers on any port"},
    {"Tarvex.Email.Clients.EmailClient", "SecurityOptions", kListed, "no connection is made, so no TLS is negotiated"},
    {"Tarvex.Email.Clients.EmailClient", "SupportedEncryption", kListed, "no connection is made, so no TLS is negotiated"},
    {"Tarvex.Email.Clients.EmailClient", "Password", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.EmailClient", "AccessToken", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.EmailClient", "TokenProvider", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.EmailClient", "UseAuthentication", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.EmailClient", "UseDefaultCredentials", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.EmailClient", "Timeout", kListed, "a timeout, never negative: no reference server is slow"},
    {"Tarvex.Email.Clients.EmailClient", "GreetingTimeout", kListed, "a timeout: no reference server is slow"},
    {"Tarvex.Email.Clients.EmailClient", "ConnectionCheckupPeriod", kListed, "a timing: no connection is kept open"},
    {"Tarvex.Email.Clients.EmailClient", "UsePipelining", kListed, "a protocol detail: no command is sent"},
    {"Tarvex.Email.Clients.EmailClient", "Proxy", kListed, "no connection is made, so no proxy is reached"},
    {"Tarvex.Email.Clients.EmailClient", "ConnectionAsgmtMode", kListed, "connections: none is made, each call answers at once"},
    {"Tarvex.Email.Clients.EmailClient", "UseMultiConnection", kListed, "connections: none is made, each call answers at once"},
    {"Tarvex.Email.Clients.EmailClient", "ConnectionsQuantity", kListed, "connections: none is made, each call answers at once"},
    {"Tarvex.Email.Clients.Imap.ImapClient", "Username", kFollowed, "the mailbox the calls reach"},
    {"Tarvex.Email.Clients.Imap.ImapClient", "CurrentFolder", kFollowed, "the folder the folder-less calls act on"},
    {"Tarvex.Email.Clients.Imap.ImapClient", "ReadOnly", kFollowed, "changes to the folder's messages refused"},
    {"Tarvex.Email.Clients.Imap.ImapClient", "AutoCommit", kFollowed, "a deleted message expunged at once"},
    {"Tarvex.Email.Clients.Imap.ImapClient", "Delimiter", kFollowed, "a created folder's superior names made too"},
    {"Tarvex.Email.Clients.Imap.ImapClient", "AllowedAuthentication", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.Imap.ImapClient", "ClientIdentificationInfo", kListed, "the ID sent: no server reads it"},
    {"Tarvex.Email.Clients.Imap.ImapClient", "ExchangeIdAutomatically", kListed, "a protocol detail: no command is sent"},
    {"Tarvex.Email.Clients.Imap.ImapClient", "SupportOldServer", kListed, "a capability flag: the reference server answers alike"},
    {"Tarvex.Email.Clients.Imap.ImapClient", "*Supported", kListed, "a capability flag: the reference server answers alike"},
    {"Tarvex.Email.Clients.Pop3.Pop3Client", "Username", kFollowed, "the mailbox the calls reach"},
    {"Tarvex.Email.Clients.Pop3.Pop3Client", "MarkedForDeletion", kOwn, "the messages the client marked deleted"},
    {"Tarvex.Email.Clients.Pop3.Pop3Client", "AllowedAuthentication", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.Smtp.SmtpClient", "Username", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.Smtp.SmtpClient", "AllowedAuthentication", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.Smtp.SmtpClient", "HelloMessage", kListed, "the greeting's name: no server reads it"},
    {"Tarvex.Email.Clients.Smtp.SmtpClient", "SmtpQueueLocation", kListed, "read only by send_to_queue, which refuses by name"},
    {"Tarvex.Email.Clients.Smtp.SmtpClient", "DeliveryMethod", kFollowed, "delivered, or written to the pickup folder"},
    {"Tarvex.Email.Clients.Smtp.SmtpClient", "PickupDirectoryLocation", kFollowed, "the folder a pickup send writes to"},
    {"Tarvex.Email.Clients.Activity.ActivityClient", "TenantId", kFollowed, "the account the calls reach"},
    {"Tarvex.Email.Clients.Activity.ActivityClient", "ResourceId", kFollowed, "the service host the calls reach"},
    {"Tarvex.Email.Clients.Activity.ActivityClient", "Timeout", kListed, "a timeout: no reference server is slow"},
    {"Tarvex.Email.Clients.Activity.ActivityClient", "TokenProvider", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.Activity.ActivityClient", "MultipleServicesTokenProvider", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.Graph.GraphClient", "EndPoint", kFollowed, "the service host the calls reach"},
    {"Tarvex.Email.Clients.Graph.GraphClient", "TenantId", kFollowed, "the tenant whose mailboxes the calls reach"},
    {"Tarvex.Email.Clients.Graph.GraphClient", "Timeout", kListed, "a timeout: no reference server is slow"},
    {"Tarvex.Email.Clients.Graph.GraphClient", "TokenProvider", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.Graph.GraphClient", "MultipleServicesTokenProvider", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.Graph.GraphClient", "ResourceId", kFollowed, "the user or group whose mailbox the calls address"},
    {"Tarvex.Email.Clients.Graph.GraphClient", "Resource", kFollowed, "the caller's mailbox, or a user's or group's"},
    {"Tarvex.Email.Clients.Google.GmailClient", "AccessToken", kListed, "a credential no reference server checks"},
    {"Tarvex.Email.Clients.Google.GmailClient", "Timeout", kListed, "a timeout: no reference server is slow"},
    {"Tarvex.Email.Clients.DeliveryService.Mailgun.MailgunClient", "EndPoint", kListed, "every method of the client refuses by name"},
    {"Tarvex.Email.Clients.DeliveryService.SendGrid.SendGridClient", "EndPoint", kListed, "every method of the client refuses by name"},
    {"Tarvex.Email.Tools.Verifications.EmailValidator", "Timeout", kListed, "a timeout: no lookup is made"},
    {"Tarvex.Email.Tools.Verifications.EmailValidator", "DnsServers", kListed, "no lookup is made: the answer is the address's syntax"},
    {nullptr, nullptr, kListed, nullptr},
};
// clang-format on

// The rows of the table for an object of `type`: those whose class it is or derives from,
// found once per type (the managed types are fixed for the process's life).
const std::vector<const Setting*>& rows_for(const std::string& type) {
    static std::mutex mu;
    static std::unordered_map<std::string, std::vector<const Setting*>> found;
    std::lock_guard<std::mutex> lock(mu);
    auto it = found.find(type);
    if (it != found.end()) return it->second;  // a node's element never moves
    std::vector<const Setting*> rows;
    for (const Setting* s = kSettings; s->cls; ++s)
        if (model::is_assignable(type, s->cls)) rows.push_back(s);
    return found.emplace(type, std::move(rows)).first->second;
}

// Whether one of `rows` names the setting; a row's name of '*' and an ending ("*Supported")
// names every setting of that ending.
bool in_table(const std::vector<const Setting*>& rows, const std::string& name) {
    for (const Setting* s : rows) {
        std::size_t n = std::char_traits<char>::length(s->name);
        if (s->name[0] == '*' ? name.size() >= n - 1 && name.compare(name.size() - (n - 1), n - 1, s->name + 1) == 0
                              : name == s->name)
            return true;
    }
    return false;
}

// A class-typed value holding an object nothing was given to (what a never-set one reads: a
// new object of its kind, lists empty) is at its default; one holding a value or an element is
// a setting.
bool holds_nothing(Object& o) {
    {
        std::lock_guard<std::mutex> lock(o.mu);
        const model::PropertyStore* store = model::store_of(o);
        if (store && store->begin() != store->end()) return false;
    }
    std::lock_guard<std::mutex> lock(state_mutex());
    lists::ListStorage* s = lists::list_keeping_index(o, false);
    return !s || s->items.empty();
}

}  // namespace

// True after raising for a setting of `o` away from its default that is neither in `followed`
// (null-terminated; may be null) nor in the table. The settings are read sorted by name.
bool refuses_unfollowed(Object& o, const char* const* followed) {
    std::string option;
    std::vector<std::pair<std::string, ObjectPtr>> objects;  // read once the store is let go
    const std::vector<const Setting*>& rows = rows_for(o.type());
    {
        std::lock_guard<std::mutex> lock(o.mu);
        const model::PropertyStore* store = model::store_of(o);
        for (const model::Entry* e = store ? store->begin() : nullptr; store && e != store->end(); ++e) {
            bool kept = false;
            for (const char* const* u = followed; u && *u && !kept; ++u) kept = *e->name == *u;
            const model::Value& v = e->value;
            bool set = v.kind == model::Kind::Bool || v.kind == model::Kind::Int ? v.i != 0
                       : v.kind == model::Kind::Double                          ? v.d != 0.0
                                                                                : !v.null;
            if (!set || kept || in_table(rows, *e->name)) continue;
            if (v.kind == model::Kind::Object && v.obj.get() != &o) {
                objects.emplace_back(*e->name, v.obj);
                continue;
            }
            option = *e->name;
            break;
        }
    }
    for (std::size_t i = 0; option.empty() && i < objects.size(); ++i)
        if (!holds_nothing(*objects[i].second)) option = objects[i].first;
    if (option.empty()) return false;
    std::string type = o.type();
    std::string cls = type.substr(type.rfind('.') + 1);
    refuse::unmodelled(cls.c_str(), option.c_str());
    return true;
}

}  // namespace options
}  // namespace tarvex_ref
