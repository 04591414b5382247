// Value converters ("O&" functions, Python -> managed) and value builders
// (managed -> Python), with the date, time and decimal arithmetic behind them.
#ifndef TARVEX_VALUES_H
#define TARVEX_VALUES_H

#include <Python.h>

#include "interop_abi.h"

namespace tarvex {

// ---- argument records -------------------------------------------------------
struct ByteArrayArg {
    Py_buffer view;
    ByteArrayPayload payload;  // {acquired, length (-1 for None), data}
};
void init_byte_array_arg(ByteArrayArg* arg);
void release_byte_array_arg(ByteArrayArg* arg);
inline const ByteArrayPayload* get_byte_array_payload(const ByteArrayArg* arg) { return &arg->payload; }

struct EnumArg {
    void* value;
    PyObject* object;  // held reference
};
void init_enum_arg(EnumArg* arg);
void release_enum_arg(EnumArg* arg);

typedef int (*Converter)(PyObject*, void*);

struct OptionalArg {
    int32_t set;
    Converter converter;
    void* target;
};

struct OutListArg {
    PyObject* list;  // borrowed
    Converter converter;
    void* target;       // the default, converted by `converter`
    int32_t has_default;
    PyObject* held;     // the list's first item while its conversion is in use (owned)
};

// ---- the integer test -------------------------------------------------------------
// 1 int-like (exact int, or a member of an enumeration), 0 not, -1 error pending.
int is_int_like(PyObject* obj);

// ---- converters: (object, target) -> 1, or 0 with an error ------------------------
// make_unicode_view is in runtime.h.
int convert_string(PyObject* obj, void* view /* UnicodeView* */);
int convert_bool(PyObject* obj, void* out /* uint8_t* */);
int convert_int32(PyObject* obj, void* out /* int32_t* */);
int convert_int64(PyObject* obj, void* out /* int64_t* */);
int convert_uint32(PyObject* obj, void* out /* uint32_t* */);
int convert_uint16(PyObject* obj, void* out /* uint16_t* */);
int convert_double(PyObject* obj, void* out /* double* */);
int convert_single(PyObject* obj, void* out /* float* */);
int convert_datetime(PyObject* obj, void* out /* int64_t* DateTime value */);
int convert_timespan(PyObject* obj, void* out /* int64_t* ticks */);
int convert_guid(PyObject* obj, void* out /* GuidValue* */);
int convert_bytes(PyObject* obj, void* out /* ByteArrayArg* */);
int convert_bytes_element(PyObject* obj, Py_buffer* view, ByteArrayPayload* payload);
int convert_variant(PyObject* obj, void* out /* VariantRecord* */);
int convert_optional(PyObject* obj, void* out /* OptionalArg* */);
int convert_out_list(PyObject* obj, void* out /* OutListArg* */);
int convert_decimal(PyObject* obj, void* out /* DecimalValue* */);
int convert_decimal_tuple(PyObject* obj, void* out /* DecimalValue* */);

// ---- types a converter refuses whatever the value -------------------------------------
// One bit per exact built-in type, and one for every object that is none of them nor
// an instance of str or int (builtin_bit in members.cpp). The overload trial passes
// over an overload whose converter is given a value of a kind in its set (an int
// subclass or a str subclass is never in a set).
enum : unsigned char {
    kBuiltinNone = 1,
    kBuiltinStr = 2,
    kBuiltinInt = 4,
    kBuiltinBool = 8,
    kBuiltinFloat = 16,
    kBuiltinBytes = 32,
    // A collection, a wrapper, a float or bytes subclass, any other object: refused,
    // with no code run, by the converters whose type test is str, bool or int.
    kOtherObject = 64,
};
constexpr unsigned char kExactBuiltins =
    kBuiltinNone | kBuiltinStr | kBuiltinInt | kBuiltinBool | kBuiltinFloat | kBuiltinBytes;
// convert_string takes None and str (and its subclasses).
constexpr unsigned char kRefusedByString =
    kBuiltinInt | kBuiltinBool | kBuiltinFloat | kBuiltinBytes | kOtherObject;
// convert_bool takes bool only.
constexpr unsigned char kRefusedByBool =
    kBuiltinNone | kBuiltinStr | kBuiltinInt | kBuiltinFloat | kBuiltinBytes | kOtherObject;
// convert_int32, _int64, _uint32, _uint16 take int (not bool) and its subclasses that
// are enumeration members; a value out of range is refused by its value, not by its type.
constexpr unsigned char kRefusedByInteger =
    kBuiltinNone | kBuiltinStr | kBuiltinBool | kBuiltinFloat | kBuiltinBytes | kOtherObject;
// convert_double and _single take float and int (not bool).
constexpr unsigned char kRefusedByNumber = kBuiltinNone | kBuiltinStr | kBuiltinBool | kBuiltinBytes;
// convert_bytes takes None and buffer objects (bytes).
constexpr unsigned char kRefusedByBytes = kBuiltinStr | kBuiltinInt | kBuiltinBool | kBuiltinFloat;
// convert_class and convert_interface take None and wrappers.
constexpr unsigned char kRefusedByWrapper = kBuiltinStr | kBuiltinInt | kBuiltinBool | kBuiltinFloat | kBuiltinBytes;

// ---- small argument helpers ----------------------------------------------------------
int convert_ssize(PyObject* obj, void* out /* Py_ssize_t* */);
bool parse_optional_ssize_arg(PyObject* args, Py_ssize_t* out);
bool is_iterable(PyObject* obj);
// Stores `value` (reference taken over) at index 0 of the out list: 0 or -1.
int store_out_value(PyObject* list, PyObject* value);

// ---- readers used by the static callback tables ------------------------------------------
int read_datetime_value(PyObject* obj, DateTimeRecord* out);  // 1 DateTime, 2 DateTimeOffset, 0
int read_date_value(PyObject* obj, DateTimeRecord* out);      // 1 or 0
int read_time_value(PyObject* obj, DateTimeRecord* out);      // 1, 2 (aware) or 0
int read_timespan_value(PyObject* obj, int64_t* ticks);       // 1 or 0
int read_guid_value(PyObject* obj, GuidValue* out);           // 1 or 0

// ---- builders: new reference, or NULL with an error -----------------------------------------
PyObject* build_datetime(const DateTimeRecord* record);
PyObject* build_datetime_offset(const DateTimeRecord* record);
PyObject* build_timespan(int64_t ticks);
PyObject* build_timezone(const char16_t* name, int32_t length, int64_t offset_ticks);
PyObject* build_guid(const GuidValue* guid);
PyObject* build_decimal(const DecimalValue* value);
PyObject* build_char(char16_t unit);

// ---- arithmetic (exposed for tests) ------------------------------------------------------------
struct CalendarFields {
    int32_t kind, year, month, day, hour, minute, second, microsecond;
};
void ticks_to_fields(int64_t value, CalendarFields* out);
// False when the fields are out of range.
bool fields_to_ticks(const CalendarFields& fields, int64_t* ticks);
// False (OverflowError set) when out of the TimeSpan range.
bool timedelta_to_ticks(int days, int seconds, int microseconds, int64_t* ticks);

}  // namespace tarvex

#endif
