// Binary contract between the extension and the managed side (the interop
// assembly and the runtime behind it). This header never includes Python.h:
// Python objects cross as opaque pointers, exactly as the managed side sees them.
#ifndef TARVEX_INTEROP_ABI_H
#define TARVEX_INTEROP_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* ManagedHandle;   // opaque reference to a managed object
typedef void* PyObjectRef;     // a Python object as the managed side sees it

// A Python str's storage without copying: length in code units (-1 for None),
// kind 1, 2 or 4 bytes per unit, data pointer.
typedef struct UnicodeView {
    int32_t length;
    int32_t kind;
    const void* data;
} UnicodeView;

// How a wrapped object crosses where its kind matters: kind 0 reference
// object, kind 1 value-type object; None is kind 0 with a null handle.
typedef struct ObjectArg {
    int32_t kind;
    ManagedHandle handle;
} ObjectArg;

// ---- callbacks registered with the managed side ---------------------------
// Raise RuntimeError "Proxy error(first): second"; the references pass to it.
typedef void (*ExceptionCallback)(PyObjectRef first, PyObjectRef second);
// Turn the pending Python error into text and clear it: 0 delivered, -1 not.
typedef int32_t (*CatchAndClearErrorCallback)(PyObjectRef* out_text, UnicodeView* view);
// New NUL-terminated native UTF-16 string (malloc'ed; the asker frees it).
typedef char16_t* (*U16StrBuilderCallback)(const char16_t* data, int32_t count);
// New str from UTF-16LE units, or NULL (with an error, or reported).
typedef PyObjectRef (*PyStrBuilderCallback)(const char16_t* data, int32_t count);
// New bytearray holding a copy of the bytes.
typedef PyObjectRef (*PyBytesBuilderCallback)(const uint8_t* data, int32_t count);

typedef struct ObjectApiCallbacks {
    PyObjectRef (*get_none)(void);
    void (*retain_object)(PyObjectRef);
    void (*release_object)(PyObjectRef);
} ObjectApiCallbacks;

// ---- ExchangeHost entries --------------------------------------------------
typedef char16_t* (*GetTypeNameEntry)(ManagedHandle handle);
typedef void (*SetCallbackEntry)(const void* callback_or_table);
typedef void (*FreePendingArgsEntry)(void);
typedef void (*FreeInstanceEntry)(ManagedHandle handle);
typedef void (*InitServicesEntry)(void);
typedef ManagedHandle (*BoxStcTargetEntry)(ManagedHandle value_handle);

// ---- ObjectHost entries ----------------------------------------------------
typedef int32_t (*ToStringOfObjEntry)(ManagedHandle handle, PyObjectRef* out_str);
// The object's hash as a signed 32-bit value.
typedef int32_t (*GetHashOfObjEntry)(ManagedHandle handle);
// A one-byte truth value (1: equal); the upper bits of the register are undefined.
typedef uint8_t (*IsEqualsOfObjEntry)(ManagedHandle handle, const ObjectArg* other);
typedef int32_t (*GetObjTypeEntry)(ManagedHandle handle, ManagedHandle* out_type);
typedef void (*DisposeEntry)(ManagedHandle handle);


// ---- argument and result records of generated entries --------------------------
// byte[] argument: the part of the held buffer view handed to managed code.
typedef struct ByteArrayPayload {
    int32_t acquired;
    int32_t length;      // -1 for None
    const void* data;
} ByteArrayPayload;

// Stream argument: kind 0 with a managed stream handle (null for None), kind 2
// with a Python file object driven through the stream callbacks.
typedef struct StreamArg {
    int32_t kind;
    void* value;
} StreamArg;

// Argument of managed type Object: code 0..16 (None, object handle, value
// handle, str, bytes-like, bool, int, float, Decimal, DecimalTuple, datetime,
// date, time, timedelta, UUID, list, tuple); value is the handle (1, 2) or the
// borrowed Python object.
typedef struct VariantRecord {
    int32_t code;
    void* value;
} VariantRecord;

// Collection-typed parameter: kind 0 reference handle (null for None), 1 value
// handle, 2 Python list or iterable, 3 sized sequence.
typedef struct GenericArg {
    int32_t kind;
    void* value;
} GenericArg;

// A managed DateTime as handed over: the 64-bit value (ticks in bits 0..61,
// kind in bits 62..63) and the UTC offset in ticks for the local kinds.
typedef struct DateTimeRecord {
    int64_t value;
    int64_t offset;
} DateTimeRecord;

// .NET decimal: 96-bit coefficient (lo, mid, hi), flags (sign bit 31, scale bits 16..23).
typedef struct DecimalValue {
    int32_t lo, mid, hi, flags;
} DecimalValue;

typedef struct GuidValue {
    uint8_t bytes[16];   // the order of uuid.UUID.bytes_le
} GuidValue;

// Result of slots declared with a polymorphic class or interface type.
typedef struct TypedHandle {
    ManagedHandle handle;
    void* type_key;      // equal for all objects of one managed type
} TypedHandle;

// Result of collection-, interface- and stream-typed slots: kind 0 declared
// type, 1 dynamic type decides (interfaces: value type to box), 2 value is a
// borrowed Python object.
typedef struct ResultRecord {
    int32_t kind;
    void* value;
    void* type_key;
} ResultRecord;


// Out record of a string read through an out parameter ("try" members): the
// entry stores a new reference to the str (or None) in `value`.
typedef struct StringResult {
    PyObjectRef value;
} StringResult;

// Nullable results: the entry takes, after its arguments, the address of an
// int32 has-value flag (zeroed by the caller) and returns the value (a
// DateTime fills a trailing DateTimeRecord instead); a flag left at 0 is null.
// Out parameters ("try" members): the default crosses in the parameter's place
// (a string as a view pointer, null without one; a number or DateTime value by
// value, 0 without one; an object as its handle), and the entry stores what it
// read through trailing out addresses (StringResult*, int64_t*, int32_t*,
// DateTimeRecord*; an object: ManagedHandle* found, then a one-slot array of
// out-parameter handles), all zeroed by the caller; it returns one byte.

// ---- cast and reflection entries of every class, interface and enumeration ---------
// "btp_TypeOf": 0 with a Python error pending on failure, else the type handle.
typedef int32_t (*BtpTypeOfEntry)(ManagedHandle* type_out);
// "btp_CastTo" (and "btp_CastAs" of interfaces): cast status (0 not castable,
// other values cast with *out set, -1 with an error pending when the call failed).
typedef int32_t (*BtpCastRecordEntry)(const ObjectArg* source, ManagedHandle* out);
// "btp_CastAs" of classes and enumerations: the same from a plain handle.
typedef int32_t (*BtpCastHandleEntry)(ManagedHandle source, ManagedHandle* out);
// "btp_IsAssignable": classes take the handle, interfaces the record; an int32
// truth value (any non-zero value is true, not only the low byte).
typedef int32_t (*BtpIsAssignableHandleEntry)(ManagedHandle source);
typedef int32_t (*BtpIsAssignableRecordEntry)(const ObjectArg* source);
// "btp_ReInterpretObj": 0 with an error pending on failure.
typedef int32_t (*BtpReInterpretEntry)(ManagedHandle object, ManagedHandle* out);
// Enumerations: casts produce an int32 member value.
typedef int32_t (*BtpEnumCastRecordEntry)(const ObjectArg* source, int32_t* out);
typedef int32_t (*BtpEnumCastHandleEntry)(ManagedHandle source, int32_t* out);
typedef int32_t (*BtpEnumReInterpretEntry)(ManagedHandle object, int32_t* out);
// "btp_AsUniEnum" and "btp_GetType" of enumerations: from the member's value.
typedef int32_t (*BtpEnumValueEntry)(int32_t value, ManagedHandle* out);
// The same entries of an enumeration whose managed type is 64-bit: the member
// value crosses as int64 both ways.
typedef int32_t (*BtpEnum64CastRecordEntry)(const ObjectArg* source, int64_t* out);
typedef int32_t (*BtpEnum64CastHandleEntry)(ManagedHandle source, int64_t* out);
typedef int32_t (*BtpEnum64ReInterpretEntry)(ManagedHandle object, int64_t* out);
typedef int32_t (*BtpEnum64ValueEntry)(int64_t value, ManagedHandle* out);

// ---- the interop assembly's resolver ----------------------------------------
// Every interop assembly (a shared library named "<assembly>.so") exports this:
// 0 and *out set when (type, method) names an entry, else a non-zero code.
typedef int32_t (*InteropGetEntryFn)(const char* type_name, const char* method_name,
                                     void** out_entry);
#define TARVEX_INTEROP_RESOLVER "tarvex_interop_get_entry"

// ---- CoreCLR hosting functions (as the reference runtime exports them) ------
typedef int (*coreclr_initialize_fn)(const char* exe_path, const char* app_domain_name,
                                     int property_count, const char** property_keys,
                                     const char** property_values, void** host_handle,
                                     unsigned int* domain_id);
typedef int (*coreclr_create_delegate_fn)(void* host_handle, unsigned int domain_id,
                                          const char* assembly_name, const char* type_name,
                                          const char* method_name, void** delegate);
typedef int (*coreclr_shutdown_fn)(void* host_handle, unsigned int domain_id);

// ---- the wrapper library's exports ------------------------------------------
typedef int (*coreclr_wrap_load_fn)(const char16_t* coreclr_path);
typedef int (*coreclr_wrap_initialize_fn)(const char* exe_path, const char* app_domain_name,
                                          int property_count, const char** property_keys,
                                          const char** property_values);
typedef int (*coreclr_wrap_create_delegate_fn)(const char* assembly_name, const char* type_name,
                                               const char* method_name, void** delegate);
typedef int (*coreclr_wrap_shutdown_fn)(void);
typedef int (*coreclr_wrap_is_domain_initialized_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
