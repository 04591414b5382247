// The reference mail servers the IMAP, POP3 and SMTP clients reach: one server per host name
// and process, for host names of the reserved test names alone, holding one mailbox per user
// name. A server holds only what was given to it: a mailbox is made empty (an INBOX without
// messages) when a client first logs in to it or a message is first delivered to it.
#pragma once

#include <string>
#include <vector>

#include "core/registry.h"

namespace tarvex_ref {
namespace servers {

// True for a host or domain name of the reserved test names: a host name (keep::host_name)
// under the top-level names example, test, invalid and localhost, or example.com, example.net,
// example.org or a name under them (ASCII case ignored, one trailing dot allowed). The one
// check of every client's host, end point, account domain and recipient domain.
bool reserved_name(const std::u16string& name);

// The host of a URL (between its scheme and its path, without user information or port), or
// the text itself when it is a bare host name: where a service's end point is.
std::u16string url_host(std::u16string url);

// The domain of an address: what follows its last '@' (empty without one).
std::u16string address_domain(const std::u16string& address);

// The client's Host, checked: null after raising InvalidOperationException for a client
// without a host, or NotSupportedException naming the host when it is no reserved test name.
// *host is the name as the servers are keyed (lower case, without a trailing dot).
bool server_host(Object& client, std::u16string* host);

// The mailbox of `user` on the server of `host` (a key of server_host), made on first use.
ObjectPtr mailbox(const std::u16string& host, const std::u16string& user);

// The account `name` of `service` ("gmail", "graph", ...) on the reference server of `host`,
// made empty on first use (ASCII case ignored in all three).
ObjectPtr account(const char* service, const std::u16string& host, const std::u16string& name);

// A host, end point or address as a refusal names it: UTF-8, each control character (a NUL, a
// line break) written as \xNN, so that the text names the whole value on one line.
std::string shown(const std::u16string& given);

// Raises NotSupportedException naming `what` (such as "the Gmail account 'a@b.org'") as a
// service the reference servers do not answer for; false.
bool refuse_unreserved(const std::string& what, const char* whose = "hosts");

// The mailbox the client logs in to: its host's server, its Username's mailbox. Null after
// raising (server_host's refusals, or InvalidOperationException for a client without a user
// name).
ObjectPtr client_mailbox(Object& client);

// Writes into `listing` (a MessageInfoBase: an IMAP record, a Graph listing) the fields of the
// stored message as a fetch of it reads them: subject, From, Sender, the address lists, the
// headers (following the message's fields first), Date, Message-ID and the size of its MIME
// text. A list the message never held is left out, so the listing reads it empty. False after
// a raise (a message whose text cannot be written).
bool list_fields(Object& message, Object& listing);

// The mailbox's folders as the IMAP model keeps them (imap_behaviours.cpp): the INBOX folder
// (made on first use), a copy of a message stored in it as one more record (the record; null
// after a raise), and the records of a folder in order, with the ones to keep.
ObjectPtr inbox(Object& mailbox);
ObjectPtr deliver(Object& mailbox, const ObjectPtr& message);
std::vector<ObjectPtr> records(Object& folder);
void keep_records(Object& folder, const std::vector<ObjectPtr>& kept);

}  // namespace servers
}  // namespace tarvex_ref
