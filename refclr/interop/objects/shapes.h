// Neutral bodies of the entries with a nullable result or an out parameter
// ("try" members), which tests drive through result scripts:
//
// - nullable results: a scripted "int" is the value and sets the has-value
//   flag; with no script the flag stays 0. A "kind" script sets the flag to
//   its value (so a value can come back with the flag left at 0).
// - "try" members: the first scripted "int" is the answer (default 0, handed
//   back as its low byte); the out slot receives a second scripted "int" (a
//   "string" or "object" script for strings and objects), else the default the
//   entry was given (None or null without one). A "kind" script sets flags:
//   1 also leaves a second handle in out_handles[0] (object members), 2 raises
//   InvalidOperationException after the out slots were filled.
//
// Every function validates its out pointers (ArgumentNullException) and
// returns its neutral value after a raise.
#ifndef TARVEX_REFCLR_SHAPES_H
#define TARVEX_REFCLR_SHAPES_H

#include <cstdint>

#include "interop_abi.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace model {

int64_t nullable_int(const Call& c, int32_t* has);
void nullable_datetime(const Call& c, int32_t* has, DateTimeRecord* out);

uint8_t try_string(const Call& c, const UnicodeView* dflt, StringResult* out);
uint8_t try_int64(const Call& c, int64_t dflt, int64_t* out);
uint8_t try_int32(const Call& c, int32_t dflt, int32_t* out);
uint8_t try_datetime(const Call& c, int64_t dflt, DateTimeRecord* out);
// found: the scripted object, else a new handle to the default's object (null without one).
uint8_t try_object(const Call& c, ManagedHandle dflt, ManagedHandle* found, ManagedHandle* out_handles,
                   const char* declared_type);

// Marker members (a reader's or writer's marker text beside the result): slot 0 gets
// the scripted "string", else the default, else "From -"; the result is a new object
// of result_type (marker_object) or a str, a second scripted "string" else "" (marker_string). A
// "kind" script with flag 2 raises after both are made, as a failed read would.
ManagedHandle marker_object(const Call& c, const UnicodeView* dflt, PyObjectRef* slots, const char* result_type);
PyObjectRef marker_string(const Call& c, const UnicodeView* dflt, PyObjectRef* slots);

// "btp_SqGetItem" of classes with an item slot: a scripted "int" code (default 2,
// out of range); code 0 hands out an object as a method result of declared_type.
int32_t item_code(const Call& c, const char* declared_type, ManagedHandle* out);

}  // namespace model
}  // namespace tarvex_ref

#endif
