// Constructor arguments kept in the properties that read them. The generator matches
// each constructor parameter to a property of its class (by name, or as the description
// states) and calls these after the object is made; a value the property holds in
// another form is converted as the managed constructor does: a text becomes an object
// of the property's class (an address), a text or an object becomes the elements of a
// collection, a Python file object becomes the bytes of a new memory stream.
// Each returns false after a raise.
#ifndef TARVEX_REFCLR_KEEPS_H
#define TARVEX_REFCLR_KEEPS_H

#include "interop_abi.h"
#include "registry.h"

namespace tarvex_ref {
namespace keep {

// The text (None stores None).
bool text(Object& o, const char* prop, const UnicodeView* v);
// The object of a handle, or of an interface record (null stores null).
bool object(Object& o, const char* prop, ManagedHandle h);
bool record(Object& o, const char* prop, const ObjectArg* r);
// A text as a new object of `type` holding it in `text_prop`; with `name_prop`, a text of
// the form `Name <text>` keeps Name there (quotes taken off). None stores nothing.
bool text_object(Object& o, const char* prop, const char* type, const char* text_prop, const char* name_prop,
                 const UnicodeView* v);
// A text as the elements of the collection in `prop` (made as `list_type` when there is
// none): one object per comma-separated item, as text_object makes it.
bool text_list(Object& o, const char* prop, const char* list_type, const char* type, const char* text_prop,
               const char* name_prop, const UnicodeView* v);
// An object as the one element added to the collection in `prop` (null adds nothing).
bool object_list(Object& o, const char* prop, const char* list_type, ManagedHandle h);
// A stream argument: a managed stream is stored itself; a Python file object is read to its
// end into a new memory stream (positioned at its start). None stores null.
bool stream(Object& o, const char* prop, const StreamArg* s);
// The object in `prop`, made as `type` when there is none (a dotted parameter target).
Object* child(Object& o, const char* prop, const char* type);

}  // namespace keep
}  // namespace tarvex_ref

#endif
