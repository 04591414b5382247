// Constructor arguments kept in the properties that read them. The generator matches
// each constructor parameter to a property of its class (by name, or as the description
// states) and calls these after the object is made; a value the property holds in
// another form is converted as the managed constructor does: a text becomes an object
// of the property's class (an address), a text or an object becomes the elements of a
// collection, a Python file object becomes the bytes of a new memory stream.
// Each returns false after a raise.
#ifndef TARVEX_REFCLR_KEEPS_H
#define TARVEX_REFCLR_KEEPS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "objects/address.h"
#include "interop_abi.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace keep {

// The text (None stores None).
bool text(Object& o, const char* prop, const UnicodeView* v);
// The object of a handle, or of an interface record (null stores nothing: the property
// keeps its first-use default).
bool object(Object& o, const char* prop, ManagedHandle h);
bool record(Object& o, const char* prop, const ObjectArg* r);
// A text as a new object of `type` holding it in `text_prop`. With `name_prop` the text is an
// address text of one mailbox (`Name <text>` keeps Name there; keep::one_address refuses any
// other text) and a text with no address stores nothing. None stores nothing.
bool text_object(Object& o, const char* prop, const char* type, const char* text_prop, const char* name_prop,
                 const UnicodeView* v);
// A text as the elements of the collection in `prop` (made as `list_type` when there is
// none): one object per address of the text (parse_addresses), named when `name_prop` is given.
bool text_list(Object& o, const char* prop, const char* list_type, const char* type, const char* text_prop,
               const char* name_prop, const UnicodeView* v);
// An object as the one element added to the collection in `prop` (null adds nothing).
bool object_list(Object& o, const char* prop, const char* list_type, ManagedHandle h);
// A stream argument: a managed stream is stored itself; a Python file object becomes a new
// memory stream that keeps it (one reference) and reads it, from wherever its position is
// then, when the stream's content is first needed (model::keep_stream_source). Nothing is
// read here, so the caller's position stays and an unreadable file object fails only at that
// first read. None stores nothing.
bool stream(Object& o, const char* prop, const StreamArg* s);
// A collection argument as a new list of `list_type` holding its elements, read now (a managed
// collection's elements, or a Python iterable's); None stores null, which the getter then reads
// as a new empty collection.
bool elements(Object& o, const char* prop, const char* list_type, const GenericArg* v);
// The object in `prop`, made as `type` when there is none (a dotted parameter target).
Object* child(Object& o, const char* prop, const char* type);

}  // namespace keep
}  // namespace tarvex_ref

// ---- typed MAPI properties and their tags -------------------------------------------------
// A typed property of a MAPI property container (the message's Subject, a recipient's
// EmailAddress, ...) and the property of its tag in the container's "Properties" collection
// are one value: the generated setter stores both, the getter reads the tag's value when the
// collection holds it, and the tag behaviours see a typed value that hand-written code stored
// only under its name (sync_tags). The generator registers one row per such property.
namespace tarvex_ref {
namespace keep {

struct TypedTag {
    const char* type;  // the managed class declaring the property
    const char* prop;  // its managed name
    int64_t tag;
    bool bytes;  // a byte array: the tag's value bytes as they are
};
void register_typed_tags(const TypedTag* rows, std::size_t count);
struct TypedTagTable {
    template <std::size_t N>
    explicit TypedTagTable(const TypedTag (&rows)[N]) {
        register_typed_tags(rows, N);
    }
};

// The getter's step: the tag's value, when the collection holds it, becomes the property's.
void pull(Object& item, const char* prop, int64_t tag);
// The same for a byte-array property (a `bytes` row): the tag's value bytes.
void pull_bytes(Object& item, const char* prop, int64_t tag);
// The setter's step: the property's value becomes the tag's (None removes the tag).
void push(Object& item, const char* prop, int64_t tag);
// Every registered typed property of the item set under its name and missing from the
// collection is added to it (before the collection is read by tag); a contact's names held in
// its NameInfo (DisplayName, DisplayNamePrefix) are its values of those tags too.
void sync_tags(Object& item, Object& collection);
// After the tag was set or removed by tag: the typed property of that tag, if any, follows.
void follow_tag(Object& item, int64_t tag);
// After hand-written code stored a typed property by name: its tag, if one is registered for
// the item's type, follows (as push does).
void push_named(Object& item, const char* prop);
// The getter's step for a property whose tag hand-written code does not name: pull with the
// tag registered for the item's type, if any.
void pull_named(Object& item, const char* prop);

}  // namespace keep
}  // namespace tarvex_ref
#endif
