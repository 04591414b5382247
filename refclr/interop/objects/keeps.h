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
// A stream set on a property: kept as stream() keeps one; None stores null, so the property
// reads None (a setter's None clears what was set; a constructor's None is no data).
bool set_stream(Object& o, const char* prop, const StreamArg* s);
// Whether a text argument names UTF-8 (any case, with or without the hyphen): the one encoding
// the saved state is written in, so a load told so reads it as it does anyway.
bool utf8_name(const UnicodeView* v);
// A collection argument as a new list of `list_type` holding its elements, read now (a managed
// collection's elements, or a Python iterable's); None stores null, which the getter then reads
// as a new empty collection.
bool elements(Object& o, const char* prop, const char* list_type, const GenericArg* v);
// The object in `prop`, made as `type` when there is none (a dotted parameter target).
Object* child(Object& o, const char* prop, const char* type);

}  // namespace keep
}  // namespace tarvex_ref
#endif
