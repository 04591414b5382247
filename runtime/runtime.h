// Interop object runtime: records and helpers shared by generated members.
#ifndef TARVEX_RUNTIME_H
#define TARVEX_RUNTIME_H

#include <Python.h>

#include "interop_abi.h"

namespace tarvex {

// Fills `view` from a str without copying: 1, or 0 with TypeError (not a str,
// or a str that cannot be made ready) or OverflowError (longer than int32 units).
int make_unicode_view(PyObject* str, UnicodeView* view);

// The static conversion and container tables and the per-element generic
// tables handed to the managed side at start-up.
const void* get_static_callback_tables();
// Table [8] of the static callback tables: Python file objects driven as
// managed streams (13 entries, defined with the stream adapter).
extern void* const stream_callback_table[13];
const void* get_generic_callback_tables();

// True while the overload dispatcher tries an overload whose parse runs no user
// code and makes no managed call: a converter's refusal may then raise a bare
// TypeError without formatting its message, since that parse is run again for
// the message when no overload matches (members.cpp).
bool refusal_deferred();

}  // namespace tarvex

#endif
