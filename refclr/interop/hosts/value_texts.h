// ToString, Equals and GetHashCode of the value objects that have them (the ObjectHost entries
// ask here first): MailAddress, MailAddressCollection, ContentType and ContentDisposition read
// as their header text; two MailAddress objects are equal when their texts are (the address
// and display name, ignoring case by Unicode simple case folding), and their hash follows. Every other object keeps its
// type name and its identity.
#ifndef TARVEX_REFCLR_VALUE_TEXTS_H
#define TARVEX_REFCLR_VALUE_TEXTS_H

#include <cstdint>
#include <string>

#include "core/registry.h"

namespace tarvex_ref {
namespace values {

// The header text of a value object, unencoded (what a user reads): `"Name" <address>` or
// `address`; the addresses joined by ", "; `type/subtype; key=value...`; `attachment;
// filename="a.txt"...`. False when the object is of no such type, or is a MailAddress without an
// address: it keeps its type name then. A content type or disposition without its type (a new
// one) reads as its parameters alone, '' for none.
bool text_of(Object& o, std::u16string* out);
// 1 equal, 0 not, -1 when `a` is no object whose Equals is modelled (identity decides then):
// keep::address_equals.
int equals(Object& a, Object& b);
// False when the object's hash is its identity.
bool hash_of(Object& o, int32_t* out);

}  // namespace values
}  // namespace tarvex_ref

#endif
