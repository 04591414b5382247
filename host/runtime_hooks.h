// The runtime's functions that the start-up and the host's callbacks call.
// They are defined in runtime/; declaring them here keeps the includes one way:
// runtime/ includes host/, host/ never includes runtime/.
#ifndef TARVEX_RUNTIME_HOOKS_H
#define TARVEX_RUNTIME_HOOKS_H

#include <Python.h>

#include "interop_abi.h"

namespace tarvex {

// Fills `view` from a str without copying: 1, or 0 with TypeError (not a str,
// or a str that cannot be made ready) or OverflowError (longer than int32 units).
int make_unicode_view(PyObject* str, UnicodeView* view);

// The static conversion and container tables and the per-element generic
// tables handed to the managed side at start-up.
const void* get_static_callback_tables();
const void* get_generic_callback_tables();

// While one is alive (the length of an import), what the enumeration builder
// takes from module enum is looked up once for every enumeration, not per class.
class EnumLookupScope {
public:
    EnumLookupScope();
    ~EnumLookupScope();
    EnumLookupScope(const EnumLookupScope&) = delete;
    EnumLookupScope& operator=(const EnumLookupScope&) = delete;
};

}  // namespace tarvex

#endif
