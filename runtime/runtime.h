// Interop object runtime: records and helpers shared by generated members.
#ifndef TARVEX_RUNTIME_H
#define TARVEX_RUNTIME_H

#include <Python.h>

#include "interop_abi.h"
#include "runtime_hooks.h"  // make_unicode_view, the callback tables

namespace tarvex {

// Table [8] of the static callback tables: Python file objects driven as
// managed streams (13 entries, defined with the stream adapter).
extern void* const stream_callback_table[13];

// The `parsed` flag of the overload the dispatcher is trying while that parse runs
// no user code and makes no managed call (members.cpp); null otherwise. Once the
// overload has parsed (its body may run user code and nested calls), refusals
// format again.
#if defined(__GNUC__)
// Initial-exec flags the extension STATIC_TLS: opened late by import, its whole TLS block
// (40 bytes, this flag's 8 and the statically linked C++ runtime's 32) must fit the loader's
// spare static room (tests/python/test_static_tls.py holds it to a budget).
__attribute__((tls_model("initial-exec")))
#endif
inline thread_local const bool* t_deferring_parse = nullptr;

// True during such a parse: a converter's refusal may raise a bare TypeError
// without formatting its message, since that parse is run again for the message
// when no overload matches.
inline bool refusal_deferred() { return t_deferring_parse && !*t_deferring_parse; }

}  // namespace tarvex

#endif
