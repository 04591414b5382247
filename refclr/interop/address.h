// The one reader of address texts. Every road that takes an address text (the constructor
// keeps, MailAddress, MailAddressCollection.add, the MAPI message's recipients, the MBOX
// reader's address headers) reads it here; a road for one address takes the first.
#ifndef TARVEX_REFCLR_ADDRESS_H
#define TARVEX_REFCLR_ADDRESS_H

#include <string>
#include <vector>

#include "registry.h"

namespace tarvex_ref {
namespace keep {

// One address of an address text and its display name.
struct Address {
    std::u16string address;
    std::u16string name;  // empty: no display name
};
// The addresses of a text, in order, read as Python's email.utils.getaddresses reads an
// address header: items are separated by commas or semicolons outside quotes, comments and
// `<...>`; `Name <address>` gives both (the phrase's words and quoted strings joined by one
// blank, escapes undone); comments are dropped from the address, and a bare address's
// comments are its name; a group `name: a, b;` gives its members; items whose address is
// empty give no address. A text that is one plain address takes a short path.
std::vector<Address> parse_addresses(const std::u16string& text);
// A new `type` object holding the address in `address_prop` and a non-empty name in
// `name_prop` (the MailAddress shape; null `name_prop` keeps no name).
ObjectPtr address_object(const char* type, const char* address_prop, const char* name_prop, const Address& a);

}  // namespace keep
}  // namespace tarvex_ref
#endif
