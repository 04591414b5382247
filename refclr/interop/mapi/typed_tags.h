#ifndef TARVEX_REFCLR_TYPED_TAGS_H
#define TARVEX_REFCLR_TYPED_TAGS_H

#include <cstddef>
#include <cstdint>

#include "core/registry.h"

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

// The item's property collection, found once for the many steps of one conversion: the
// conversion alone writes the item meanwhile, so the collection stays the same object.
struct TagCollection {
    ObjectPtr found;
    bool looked = false;  // found was looked up (null: the item has none yet)
};
void push_named(Object& item, const char* prop, TagCollection& collection);
void pull_named(Object& item, const char* prop, TagCollection& collection);

}  // namespace keep
}  // namespace tarvex_ref
#endif
