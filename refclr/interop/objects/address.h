// The one reader of address texts, and the one rule of what an address is. Every road that
// takes an address text (the constructor keeps, MailAddress, MailAddressCollection.add, the
// MAPI message's recipients, the MBOX reader's address headers) reads it here; a road for one
// address takes a text of one mailbox and refuses any other. The constructors, the MIME reader
// and writer, the validator and the MAPI address type judge an address by address_parts.
#ifndef TARVEX_REFCLR_ADDRESS_H
#define TARVEX_REFCLR_ADDRESS_H

#include <string>
#include <string_view>
#include <vector>

#include "core/registry.h"

namespace tarvex_ref {
namespace keep {

// One address of an address text and its display name.
struct Address {
    std::u16string address;
    std::u16string name;  // empty: no display name
    // false for a mailbox with no full address (no "local@domain": `Ann`, `"Doe, Jane"`); `address`
    // is then what an address list reads there (its first word) and `shown` the whole text of
    // the mailbox (its words joined by one blank), which a header reader keeps as a name
    bool full = true;
    std::u16string shown;
    // a member of a group (`name: a, b;`): the group's number in the text (from 0) and its
    // name as written; -1 for a mailbox outside any group
    int group = -1;
    std::u16string group_name;
};
// The addresses of a text, in order, read as Python's email.utils.getaddresses reads an
// address header: items are separated by commas or semicolons outside quotes, comments and
// `<...>`; `Name <address>` gives both (the phrase's words and quoted strings joined by one
// blank, escapes undone); comments are dropped from the address, and a bare address's
// comments are its name; a group `name: a, b;` gives its members; items whose address is
// empty give no address. A text that is one plain address, or one display name and one plain
// address in brackets (`Ann Lee <ann@x.org>`), takes a short path that reads it alike. Without
// `phrase_comments`, as a mail header is read (RFC 5322, Python's email header parser), a
// comment beside a phrase or inside `<...>` is no part of the name.
std::vector<Address> parse_addresses(const std::u16string& text, bool phrase_comments = true);
// A group of no member (`undisclosed-recipients:;`): its name as written, and how many
// addresses of the text come before it.
struct EmptyGroup {
    std::size_t before = 0;
    std::u16string name;
};
// parse_addresses, with the groups of no member in *empty, in order.
std::vector<Address> parse_addresses(const std::u16string& text, bool phrase_comments, std::vector<EmptyGroup>* empty);
// True for a full address (local@domain) or a bare local part (a dot-atom: `ann`), which stands as an address.
bool is_address(const Address& a);
// The one mailbox of a text given where one address is asked for, in *out (*found false for
// a text of none: empty, white space, `Name <>`). False after raising FormatException for a
// text of two or more mailboxes, and, with `need_full`, for one without a full address that is
// not a bare local part either (`not an address`, `"Doe, Jane"`; `ann` is kept as it stands),
// or whose full address is not in its sound form (`john doe@x.org`, `a@x.org.`).
bool one_address(std::u16string text, bool need_full, Address* out, bool* found);
// What an address text is, the one rule of an address for every road that makes, reads, writes
// or checks one. Its domain follows the last '@' outside quoted strings, so that the '@' of
// `"ann@home"@x.org` is its local part's.
enum class AddressForm {
    Local,       // no domain: a local part alone (`ann`, `"ann@home"`)
    Sound,       // a dot-atom or one quoted string at a domain of non-empty labels: what MailAddress makes
    AsRead,      // no dot-atom, but read back as it stands when written so (`.a`, `a..b`, `"a".b`)
    Quoted,      // read back as one address only when its local part is written quoted (`john doe`, `a,b`)
    Unreadable,  // an encoded word outside quotes, a blank in a domain, an empty label or local part
};
struct AddressParts {
    std::u16string local;   // the whole address when it has no domain
    std::u16string domain;
    AddressForm form = AddressForm::Local;
};
AddressParts address_parts(const std::u16string& address);
// address_parts(address).form, read in place.
AddressForm address_form(const std::u16string& address);
// True for a host name (RFC 1035 2.3.1, RFC 1123 2.1): one or more labels joined by '.', each
// of 1 to 63 ASCII letters, digits and hyphens, no hyphen at either end, 255 octets at most.
// The one rule of a host or domain name for the servers a client reaches and for the
// validator's syntax check of an address's domain.
bool host_name(std::u16string_view name);
// The addresses of a text given where a list of them is asked for (parse_addresses). False after
// raising FormatException for a full address not in its sound form, as one_address does.
bool given_addresses(std::u16string text, std::vector<Address>* out);
// A new `type` object holding the address in `address_prop` and a non-empty name in
// `name_prop` (the MailAddress shape; null `name_prop` keeps no name). A mailbox read without
// an address (an empty `address`) holds its name only.
ObjectPtr address_object(const char* type, const char* address_prop, const char* name_prop, const Address& a);

// The managed Equals of MailAddress: a MailAddress with an address (`has_address`) equals
// another whose address and display name (none and empty alike) are the same ignoring case by
// Unicode simple case folding. 1 equal, 0 not, -1 when `a` has no address (identity decides).
bool has_address(Object& a);
int address_equals(Object& a, Object& b);

}  // namespace keep
}  // namespace tarvex_ref
#endif
