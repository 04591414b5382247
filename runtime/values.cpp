// Value converters ("O&" functions), the integer test, the small argument
// helpers, and the date, time, TimeSpan and Guid conversions in both directions.
// The decimal conversions are in values_decimal.cpp.
#include "values.h"

#include <datetime.h>
#include <limits.h>
#include <string.h>

#include "refusals.h"
#include "runtime.h"
#include "startup.h"
#include "wrapper.h"

namespace tarvex {

namespace {

// Converts Python arguments into the plain records managed code takes, and managed values back
// into Python objects. Converters return 1, or 0 with a Python error pending; builders return a
// new reference or null. Dates and spans meet in one unit, the tick of 100 ns: Python objects are
// read into calendar fields, fields become a tick count, and the builders run the same path
// backwards. Whatever uses a datetime macro needs import_datetime_api to have succeeded first,
// because those macros read the pointer it fills.
constexpr int64_t kTicksPerMicrosecond = 10;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMinute = 600000000;
constexpr int64_t kTicksPerHour = 36000000000;
constexpr int64_t kTicksPerDay = 864000000000;
constexpr int64_t kMaxDateTimeTicks = 3155378975999999999;  // 9999-12-31 23:59:59.9999999
// Together with the next constant this is the int64 tick limit cut to whole microseconds:
// 922337203685 s and 477580 us make 9223372036854775800 ticks, while one microsecond more would
// overflow.
constexpr int64_t kMaxSpanSeconds = 922337203685;
constexpr int64_t kMaxSpanMicroseconds = 477580;
// The low 62 bits of a DateTime value hold the ticks and the top two hold the kind. The largest
// tick count is below 2^62, so the two never overlap.
constexpr uint64_t kTicksMask = (uint64_t(1) << 62) - 1;

constexpr int32_t kKindUnspecified = 0;
constexpr int32_t kKindUtc = 1;

// Row 1 is for leap years. Entry m is the number of days through the end of month m, so entry m -
// 1 is what precedes month m: March of a leap year covers day numbers 60 to 90, counted from 0.
const int16_t kCumulativeDays[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

bool is_leap_year(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Packs ticks and kind into one value. The ticks must lie in 0..kMaxDateTimeTicks, since a
// negative count would set the kind bits itself. The work is done unsigned because a kind of 2 or
// 3 reaches the sign bit.
int64_t datetime_value(int64_t ticks, int32_t kind) {
    return static_cast<int64_t>(static_cast<uint64_t>(ticks) |
                                (static_cast<uint64_t>(kind & 3) << 62));
}

// The datetime C API, imported again at each conversion into this file's pointer.
bool import_datetime_api() {
    // The datetime type checks, field getters and constructors in this file all go through this
    // pointer, so a conversion has to stop with the import's error when it is null.
    PyDateTimeAPI = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    return PyDateTimeAPI != nullptr;
}

// 1 when obj is an instance of module.name, 0 not, -1 with the import's or the test's error.
int is_instance_of(PyObject* obj, const char* module, PyObject* name) {
    PyObject* cls = import_type(module, name);
    if (!cls) return -1;
    int r = PyObject_IsInstance(obj, cls);
    Py_DECREF(cls);
    return r;
}

// Returns a borrowed name, or null with an error. In the older branch a failed intern is not
// remembered, so the next call tries again.
PyObject* enum_metaclass_name() {
#if PY_VERSION_HEX >= 0x030B0000
    return names.EnumType;
#else
    // Before 3.11 the enumeration metaclass is exposed only as enum.EnumMeta
    // (EnumType is the later name of the same class).
    static PyObject* name = nullptr;
    if (!name) name = PyUnicode_InternFromString("EnumMeta");
    return name;
#endif
}

// 1 when the integer test passes; 0 with `message` (a TypeError naming the
// type) or with the test's pending error.
int require_int_like(PyObject* obj, const char* message) {
    // The -1 of is_int_like also ends up as false here; its error is already pending and must not
    // be replaced, which is why only 0 raises. `message` needs exactly one %s, for the type name.
    int r = is_int_like(obj);
    if (r == 0) {
        if (refusal_deferred()) {
            PyErr_SetNone(PyExc_TypeError);
        } else {
            PyErr_Format(PyExc_TypeError, message, Py_TYPE(obj)->tp_name);
        }
    }
    return r == 1;
}

const char kIntegerExpected[] = "integer argument expected, got '%s'";
const char kNumericExpected[] = "numeric argument expected, got '%s'";
const char kDateTimeOverflow[] = "value too large or too small for .Net DateTime";

// ---- buffers ---------------------------------------------------------------------------------

// Strides are requested so that a non-contiguous exporter hands out its view and
// is refused by the contiguity test; format is not requested, so the bytes are raw.
// A simple buffer is asked for: exporters that cannot give one contiguous block
// (a strided view) refuse it. The contiguity test stays for exporters that ignore
// the request.
int acquire_buffer(PyObject* obj, Py_buffer* view, ByteArrayPayload* payload) {
    // Whatever error the exporter raised is replaced, so callers see a BufferError with one fixed
    // text.
    if (PyObject_GetBuffer(obj, view, PyBUF_SIMPLE) < 0) {
        PyErr_Clear();
        PyErr_SetString(PyExc_BufferError, "can't get internal buffer");
        return 0;
    }
    // Set before the tests below: from here on the view is held, and when one of them refuses,
    // this mark is what makes the record's release give the buffer back.
    payload->acquired = 1;
    if (!PyBuffer_IsContiguous(view, 'C')) {
        PyErr_SetString(PyExc_BufferError, "buffer is not contiguous");
        return 0;
    }
    // The length crosses as an int32; a longer buffer would arrive truncated.
    if (view->len > INT32_MAX) {
        PyErr_SetString(PyExc_BufferError, "buffer is too long");
        return 0;
    }
    payload->data = view->buf;
    payload->length = static_cast<int32_t>(view->len);
    return 1;
}

// None becomes length -1 with null data, which keeps it apart from an empty buffer of length 0.
// `acquired` is not touched then, so the caller must have initialised it.
int convert_buffer(PyObject* obj, Py_buffer* view, ByteArrayPayload* payload) {
    if (obj == Py_None) {
        payload->length = -1;
        payload->data = nullptr;
        return 1;
    }
    if (!PyObject_CheckBuffer(obj)) {
        PyErr_Format(PyExc_TypeError, "can't build byte[] from '%s'", Py_TYPE(obj)->tp_name);
        return 0;
    }
    return acquire_buffer(obj, view, payload);
}

// ---- calendar fields of Python objects (the C API must be imported) ---------------------------

void fields_of_date(PyObject* obj, CalendarFields* f) {
    // Works for a datetime as well, which shares the layout of a date for these fields; its time
    // of day is then left out.
    f->kind = kKindUnspecified;
    f->year = PyDateTime_GET_YEAR(obj);
    f->month = PyDateTime_GET_MONTH(obj);
    f->day = PyDateTime_GET_DAY(obj);
    f->hour = f->minute = f->second = f->microsecond = 0;
}

void fields_of_datetime(PyObject* obj, CalendarFields* f) {
    fields_of_date(obj, f);
    f->hour = PyDateTime_DATE_GET_HOUR(obj);
    f->minute = PyDateTime_DATE_GET_MINUTE(obj);
    f->second = PyDateTime_DATE_GET_SECOND(obj);
    f->microsecond = PyDateTime_DATE_GET_MICROSECOND(obj);
}

// Places the time on 0001-01-01, which is day 0 of the tick count, so fields_to_ticks yields the
// time of day alone.
void fields_of_time(PyObject* obj, CalendarFields* f) {
    f->kind = kKindUnspecified;
    f->year = f->month = f->day = 1;
    f->hour = PyDateTime_TIME_GET_HOUR(obj);
    f->minute = PyDateTime_TIME_GET_MINUTE(obj);
    f->second = PyDateTime_TIME_GET_SECOND(obj);
    f->microsecond = PyDateTime_TIME_GET_MICROSECOND(obj);
}

bool delta_to_ticks(PyObject* delta, int64_t* ticks) {
    return timedelta_to_ticks(PyDateTime_DELTA_GET_DAYS(delta), PyDateTime_DELTA_GET_SECONDS(delta),
                              PyDateTime_DELTA_GET_MICROSECONDS(delta), ticks);
}

// The UTC offset of a datetime or time: true with *has and *ticks, or false with an error.
bool read_utc_offset(PyObject* obj, bool* has, int64_t* ticks) {
    *has = false;
    // An object counts as naive in two cases: tzinfo is None, where utcoffset() is not called at
    // all, or utcoffset() itself returns None. Both return true with *has false and leave *ticks
    // as it was.
    PyObject* tz = PyObject_GetAttr(obj, names.tzinfo);
    if (!tz) return false;
    bool naive = tz == Py_None;
    Py_DECREF(tz);
    if (naive) return true;
    PyObject* offset = PyObject_CallMethodObjArgs(obj, names.utcoffset, nullptr);
    if (!offset) return false;
    if (offset == Py_None) {
        Py_DECREF(offset);
        return true;
    }
    // utcoffset() may be Python code, and the delta getters read the object's memory without a
    // check, so the type has to be tested first.
    if (!PyDelta_Check(offset)) {
        Py_DECREF(offset);
        PyErr_SetString(PyExc_TypeError, "instance utcoffset() return wrong value");
        return false;
    }
    bool ok = delta_to_ticks(offset, ticks);
    Py_DECREF(offset);
    if (!ok) {
        // Swaps the TimeSpan wording of delta_to_ticks for one that names the offset.
        PyErr_Clear();
        PyErr_SetString(PyExc_OverflowError, "value too large or too small utc offset");
        return false;
    }
    *has = true;
    return true;
}

// Adds the OverflowError that fields_to_ticks leaves to its caller; the text differs between
// DateTime and DateTimeOffset callers.
bool ticks_of(const CalendarFields& f, int64_t* ticks, const char* overflow) {
    if (fields_to_ticks(f, ticks)) return true;
    PyErr_SetString(PyExc_OverflowError, overflow);
    return false;
}

// ---- builder helpers -------------------------------------------------------------------------------

PyObject* new_datetime(const CalendarFields& f, PyObject* tz) {
    // `tz` must be an object, Py_None for a naive result. The fields are taken as wall-clock time
    // in that zone; nothing is shifted here.
    return PyDateTimeAPI->DateTime_FromDateAndTime(f.year, f.month, f.day, f.hour, f.minute,
                                                   f.second, f.microsecond, tz,
                                                   PyDateTimeAPI->DateTimeType);
}

// datetime.timezone(timedelta of `offset_ticks`[, name]); `name` may be null.
PyObject* new_timezone(int64_t offset_ticks, PyObject* name) {
    PyObject* delta = build_timespan(offset_ticks);
    if (!delta) return nullptr;
    PyObject* cls = import_type("datetime", names.timezone);
    if (!cls) {
        Py_DECREF(delta);
        return nullptr;
    }
    // The argument list ends at the first null, so a null `name` makes this a call with the offset
    // alone. Python's timezone accepts only offsets strictly between -24 and 24 hours; its
    // ValueError passes through as a null result.
    PyObject* tz = PyObject_CallFunctionObjArgs(cls, delta, name, nullptr);
    Py_DECREF(cls);
    Py_DECREF(delta);
    return tz;
}

PyObject* utc_timezone() {
    PyObject* cls = import_type("datetime", names.timezone);
    if (!cls) return nullptr;
    PyObject* utc = PyObject_GetAttr(cls, names.utc);
    Py_DECREF(cls);
    return utc;
}

// The fields must already be local to the offset: 12:00 with an offset of two hours gives
// 12:00+02:00, not 14:00.
PyObject* datetime_with_offset(const CalendarFields& f, int64_t offset_ticks) {
    PyObject* tz = new_timezone(offset_ticks, nullptr);
    if (!tz) return nullptr;
    PyObject* result = new_datetime(f, tz);
    Py_DECREF(tz);
    return result;
}

}  // namespace

// ---- records -----------------------------------------------------------------------------------------

void init_byte_array_arg(ByteArrayArg* arg) {
    // The initial state equals a converted None. It has to be set before convert_bytes runs, since
    // release_byte_array_arg decides by `acquired`.
    memset(&arg->view, 0, sizeof(arg->view));
    arg->payload.acquired = 0;
    arg->payload.length = -1;
    arg->payload.data = nullptr;
}

void release_byte_array_arg(ByteArrayArg* arg) {
    // Resetting the record after the release makes a second call harmless: `acquired` is 0 again,
    // so the buffer is not given back twice.
    if (arg->payload.acquired == 1) PyBuffer_Release(&arg->view);
    init_byte_array_arg(arg);
}

void init_enum_arg(EnumArg* arg) {
    arg->value = nullptr;
    arg->object = nullptr;
}

void release_enum_arg(EnumArg* arg) {
    // `object` is the record's own reference. `value` is only reset, not freed.
    Py_CLEAR(arg->object);
    arg->value = nullptr;
}

// ---- the integer test ------------------------------------------------------------------------------------

int is_int_like(PyObject* obj) {
    // The exact type is tested first, so plain ints need no import of enum.
    if (PyLong_CheckExact(obj)) return 1;
    // A bool is a subclass of int but is refused here, as True would otherwise pass for 1.
    if (!PyLong_Check(obj) || PyBool_Check(obj)) return 0;
    PyObject* name = enum_metaclass_name();
    if (!name) return -1;
    PyObject* meta = import_type("enum", name);
    if (!meta) return -1;
    // Asks whether the object's class is an enumeration class, so an IntEnum member passes while
    // an instance of an ordinary int subclass gets 0. The result can also be -1, with an error
    // pending.
    int r = PyObject_IsInstance(reinterpret_cast<PyObject*>(Py_TYPE(obj)), meta);
    Py_DECREF(meta);
    return r;
}

// ---- converters --------------------------------------------------------------------------------------------

int convert_string(PyObject* obj, void* out) {
    auto* view = static_cast<UnicodeView*>(out);
    // Length -1 marks None; an empty str gives length 0 and a non-null kind. For a str the view
    // points into the object, so the caller must keep it alive while the view is in use.
    if (obj == Py_None) {
        view->length = -1;
        view->kind = 0;
        view->data = nullptr;
        return 1;
    }
    return make_unicode_view(obj, view);
}

int convert_bool(PyObject* obj, void* out) {
    // Only True and False pass; 0, 1 and other truthy objects are refused.
    if (!PyBool_Check(obj)) {
        if (refusal_deferred()) {
            PyErr_SetNone(PyExc_TypeError);
        } else {
            raise_cannot_build_from("bool", obj);
        }
        return 0;
    }
    *static_cast<uint8_t*>(out) = obj == Py_True ? 1 : 0;
    return 1;
}

int convert_int32(PyObject* obj, void* out) {
    if (!require_int_like(obj, kIntegerExpected)) return 0;
    long v = PyLong_AsLong(obj);
    // -1 is a valid value as well as the failure mark, so only a pending error tells them apart.
    // The other integer converters test the same way.
    if (v == -1 && PyErr_Occurred()) return 0;
#if LONG_MAX > INT32_MAX
    // The value must fit the 32-bit long the managed Int32 stands for.
    if (v < INT32_MIN || v > INT32_MAX) {
        // Reached where long has 64 bits: 2147483648 fits the long but not Int32. Where long has
        // 32 bits, PyLong_AsLong raises the OverflowError itself.
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C long");
        return 0;
    }
#endif
    *static_cast<int32_t*>(out) = static_cast<int32_t>(v);
    return 1;
}

int convert_int64(PyObject* obj, void* out) {
    if (!require_int_like(obj, kIntegerExpected)) return 0;
    long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) return 0;
    *static_cast<int64_t*>(out) = static_cast<int64_t>(v);
    return 1;
}

int convert_uint32(PyObject* obj, void* out) {
    if (!require_int_like(obj, kIntegerExpected)) return 0;
    // Negative ints fail here with OverflowError instead of wrapping to a large unsigned value.
    unsigned long v = PyLong_AsUnsignedLong(obj);
    if (v == static_cast<unsigned long>(-1) && PyErr_Occurred()) return 0;
#if ULONG_MAX > UINT32_MAX
    if (v > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError,
                        "Python int too large to convert to C unsigned long");
        return 0;
    }
#endif
    *static_cast<uint32_t*>(out) = static_cast<uint32_t>(v);
    return 1;
}

int convert_uint16(PyObject* obj, void* out) {
    if (!require_int_like(obj, kIntegerExpected)) return 0;
    unsigned long v = PyLong_AsUnsignedLong(obj);
    if (v == static_cast<unsigned long>(-1) && PyErr_Occurred()) return 0;
    // 65535 passes and 65536 is refused. Values beyond unsigned long have already failed above
    // with Python's own text.
    if (v >= 0x10000) {
        PyErr_Format(PyExc_OverflowError, "value '%lu' is out of the UINT16 range", v);
        return 0;
    }
    *static_cast<uint16_t*>(out) = static_cast<uint16_t>(v);
    return 1;
}

int convert_double(PyObject* obj, void* out) {
    double d;
    // Float subclasses pass too. Everything else must satisfy the integer test, so a Decimal or an
    // object that merely has __float__ is refused.
    if (PyFloat_Check(obj)) {
        d = PyFloat_AsDouble(obj);
        if (d == -1.0 && PyErr_Occurred()) return 0;
    } else {
        if (!require_int_like(obj, kNumericExpected)) return 0;
        long long v = PyLong_AsLongLong(obj);
        if (v == -1 && PyErr_Occurred()) {
            // Only an overflow earns the second try as unsigned. It lets 9223372036854775808
            // through 18446744073709551615 pass; larger values, and those below the int64 minimum,
            // fail there with OverflowError.
            if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return 0;
            PyErr_Clear();
            unsigned long long u = PyLong_AsUnsignedLongLong(obj);
            if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return 0;
            d = static_cast<double>(u);
        } else {
            d = static_cast<double>(v);
        }
    }
    *static_cast<double*>(out) = d;
    return 1;
}

// Goes through double, so a large int is rounded twice: first to double, then to float.
int convert_single(PyObject* obj, void* out) {
    double d;
    if (!convert_double(obj, &d)) return 0;
    *static_cast<float*>(out) = static_cast<float>(d);
    return 1;
}

int convert_datetime(PyObject* obj, void* out) {
    if (!import_datetime_api()) return 0;
    CalendarFields f;
    int64_t ticks, offset = 0;
    bool has_offset = false;
    int64_t value;
    // Tested before date, since each datetime is also a date and would lose its time of day in
    // that branch.
    if (PyDateTime_Check(obj)) {
        if (!read_utc_offset(obj, &has_offset, &offset)) return 0;
        fields_of_datetime(obj, &f);
        if (!ticks_of(f, &ticks, kDateTimeOverflow)) return 0;
        if (has_offset) {
            // An aware datetime crosses as its UTC instant: 2024-01-01 00:00+02:00 becomes
            // 2023-12-31 22:00 with kind Utc.
            int64_t utc = ticks - offset;
            // The shift can leave the calendar although the fields were valid: 0001-01-01
            // 00:00+01:00 would give a negative count.
            if (utc < 0 || utc > kMaxDateTimeTicks) {
                PyErr_SetString(PyExc_OverflowError, kDateTimeOverflow);
                return 0;
            }
            value = datetime_value(utc, kKindUtc);
        } else {
            // Bare ticks carry kind 0, which is Unspecified.
            value = ticks;
        }
    } else if (PyDate_Check(obj)) {
        fields_of_date(obj, &f);
        if (!ticks_of(f, &ticks, kDateTimeOverflow)) return 0;
        value = ticks;
    } else if (PyTime_Check(obj)) {
        if (!read_utc_offset(obj, &has_offset, &offset)) return 0;
        fields_of_time(obj, &f);
        if (!ticks_of(f, &ticks, kDateTimeOverflow)) return 0;
        // Unlike a datetime, a time has no date to move, so it wraps around midnight: 01:00+02:00
        // gives 1 - 2 + 24 = 23:00, and 23:00-02:00 gives 23 + 2 + 24 = 49, so 01:00. The added
        // day keeps the left operand of % from being negative.
        if (has_offset) {
            // The UTC time of day, wrapped into one day.
            int64_t utc = (ticks - offset % kTicksPerDay + kTicksPerDay) % kTicksPerDay;
            value = datetime_value(utc, kKindUtc);
        } else {
            value = ticks;
        }
    } else {
        raise_cannot_build_from("DateTime", obj);
        return 0;
    }
    *static_cast<int64_t*>(out) = value;
    return 1;
}

int convert_timespan(PyObject* obj, void* out) {
    return read_timespan_value(obj, static_cast<int64_t*>(out));
}

int convert_guid(PyObject* obj, void* out) {
    // The class is tested before the bytes are read, so an unrelated object that happens to have a
    // bytes_le attribute is refused.
    int r = is_instance_of(obj, "uuid", names.UUID);
    if (r < 0) return 0;
    if (r == 0) {
        raise_cannot_build_from("Guid", obj);
        return 0;
    }
    return read_guid_value(obj, static_cast<GuidValue*>(out));
}

int convert_bytes(PyObject* obj, void* out) {
    auto* arg = static_cast<ByteArrayArg*>(out);
    return convert_buffer(obj, &arg->view, &arg->payload);
}

// For callers that keep the view and the payload apart instead of in a ByteArrayArg. The same
// rules hold: `acquired` initialised beforehand, and a view that was acquired must be released.
int convert_bytes_element(PyObject* obj, Py_buffer* view, ByteArrayPayload* payload) {
    return convert_buffer(obj, view, payload);
}

int convert_variant(PyObject* obj, void* out) {
    // `code` stays -1 until a test matches, and each later group runs only while it is -1, so the
    // first match wins. The tests that need no import come first. `value` is the object itself
    // unless a wrapper is found below.
    int32_t code = -1;
    void* value = obj;
    int r;
    if (obj == Py_None) {
        code = 0;
    } else if (PyBool_Check(obj)) {
        code = 5;
    } else {
        // An int subclass that is no enumeration gets 0 here and falls through to the tests below,
        // while an IntEnum member is sent as an integer.
        r = is_int_like(obj);
        if (r < 0) return 0;
        if (r) code = 6;
    }
    if (code < 0 && PyFloat_Check(obj)) code = 7;
    if (code < 0) {
        r = is_instance_of(obj, "decimal", names.DecimalTuple);
        if (r < 0) return 0;
        if (r) code = 9;
    }
    if (code < 0) {
        r = is_instance_of(obj, "decimal", names.Decimal);
        if (r < 0) return 0;
        if (r) code = 8;
    }
    if (code < 0) {
        r = is_instance_of(obj, "uuid", names.UUID);
        if (r < 0) return 0;
        if (r) code = 14;
    }
    if (code < 0) {
        if (!import_datetime_api()) return 0;
        if (PyDelta_Check(obj))
            code = 13;
        else if (PyDateTime_Check(obj))  // before date, of which datetime is a subclass
            code = 10;
        else if (PyDate_Check(obj))
            code = 11;
        else if (PyTime_Check(obj))
            code = 12;
    }
    if (code < 0) {
        // Lists and tuples must be of the exact type, so a subclass such as a named tuple is not
        // sent as a sequence. For str, bytes and bytearray subclasses pass.
        if (PyUnicode_Check(obj))
            code = 3;
        else if ((PyBytes_Check(obj) || PyByteArray_Check(obj) ||
                  Py_TYPE(obj) == &PyMemoryView_Type) &&
                 PyObject_CheckBuffer(obj))
            code = 4;
        else if (PyList_CheckExact(obj))
            code = 15;
        else if (PyTuple_CheckExact(obj))
            code = 16;
    }
    if (code < 0) {
        // Wrappers built in C are known by their deallocator. A class derived from one in Python
        // code has a deallocator of the interpreter's, so it needs the slower question to
        // get_clr_host_kind.
        PyTypeObject* type = Py_TYPE(obj);
        ObjectArg record = {0, nullptr};
        if (type->tp_dealloc == wrapper_dealloc) {
            code = 1;
        } else if (type->tp_dealloc == value_wrapper_dealloc) {
            code = 2;
        } else if (type->tp_basicsize >= static_cast<Py_ssize_t>(sizeof(WrapperObject)) &&
                   get_clr_host_kind(obj, &record)) {
            // Only objects laid out as wrappers are read for a handle.
            code = record.kind == 0 ? 1 : 2;
        }
        if (code > 0) {
            // A wrapper crosses as its handle, not as the Python object. With a null handle there
            // is nothing to send, and the argument is refused like an unknown type.
            value = handle_of(obj);
            if (!value) code = -1;
        }
    }
    if (code < 0) {
        PyErr_SetString(PyExc_TypeError, "unknown variant type");
        return 0;
    }
    // Written only on success. No reference is taken, so the caller must keep `obj` alive as long
    // as the record is used.
    auto* record = static_cast<VariantRecord*>(out);
    record->code = code;
    record->value = value;
    return 1;
}

int convert_optional(PyObject* obj, void* out) {
    auto* arg = static_cast<OptionalArg*>(out);
    // None leaves both `set` and the target as the caller prepared them, so a default stored there
    // beforehand survives. `set` becomes 1 only after the inner converter has succeeded.
    if (obj == Py_None) return 1;
    if (!arg->converter(obj, arg->target)) return 0;
    arg->set = 1;
    return 1;
}

int convert_out_list(PyObject* obj, void* out) {
    auto* arg = static_cast<OutListArg*>(out);
    if (!PyList_CheckExact(obj)) {
        PyErr_Format(PyExc_TypeError,
                     "argument should be empty list or list contains default value, not '%.200s'",
                     Py_TYPE(obj)->tp_name);
        return 0;
    }
    // Borrowed: the list has to outlive the record through the caller's arguments. An empty list
    // and one starting with None both mean that no default was given.
    arg->list = obj;
    if (PyList_GET_SIZE(obj) == 0) return 1;
    PyObject* initial = PyList_GET_ITEM(obj, 0);
    if (initial == Py_None) return 1;
    // The default may point into the item (a str's storage, a wrapper's handle):
    // the item is held until the caller releases the record, whatever the call
    // does to the list meanwhile.
    Py_INCREF(initial);
    // The new item is stored before the old one is dropped, because dropping a reference can run
    // Python code, which must not find a dead pointer in `held`. On a converter failure the item
    // stays in `held` for the caller's release.
    PyObject* previous = arg->held;
    arg->held = initial;
    Py_XDECREF(previous);
    if (!arg->converter(initial, arg->target)) return 0;
    arg->has_default = 1;
    return 1;
}

// ---- small argument helpers ---------------------------------------------------------------------------------

int convert_ssize(PyObject* obj, void* out) {
    // Follows the index protocol, so unlike the other integer converters it accepts bools and any
    // object with __index__.
    if (!PyIndex_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "argument should be integer or None, not '%.200s'",
                     Py_TYPE(obj)->tp_name);
        return 0;
    }
    // With this exception given, a value outside Py_ssize_t raises OverflowError instead of being
    // clipped.
    Py_ssize_t v = PyNumber_AsSsize_t(obj, PyExc_OverflowError);
    if (v == -1 && PyErr_Occurred()) return 0;
    *static_cast<Py_ssize_t*>(out) = v;
    return 1;
}

bool parse_optional_ssize_arg(PyObject* args, Py_ssize_t* out) {
    // No tuple, an empty one or a leading None all return true with *out unchanged, so the caller
    // must store its default there first.
    if (!args || !PyTuple_Check(args) || PyTuple_GET_SIZE(args) == 0) return true;
    PyObject* item = PyTuple_GET_ITEM(args, 0);
    if (item == Py_None) return true;
    return convert_ssize(item, out) == 1;
}

bool is_iterable(PyObject* obj) {
    // Decides without creating an iterator. The sequence test covers objects that have __getitem__
    // but no __iter__.
    return Py_TYPE(obj)->tp_iter != nullptr || PySequence_Check(obj);
}

int store_out_value(PyObject* list, PyObject* value) {
    // A builder's result can be passed in directly: null gives -1 with the builder's error still
    // pending. Any other `value` is consumed on each path, failures included, so the caller must
    // not release it.
    if (!value) return -1;
    if (PyList_GET_SIZE(list) > 0) return PyList_SetItem(list, 0, value);  // takes the reference
    // Appending takes a reference of its own, so the caller's is dropped here.
    int rc = PyList_Append(list, value);
    Py_DECREF(value);
    return rc < 0 ? -1 : 0;
}

// ---- readers -------------------------------------------------------------------------------------------------------

int read_datetime_value(PyObject* obj, DateTimeRecord* out) {
    // Keeps the wall clock and the offset apart, where convert_datetime folds them into UTC.
    // 12:00+02:00 is stored as the ticks of 12:00 with offset 72000000000. Returns 2 for an aware
    // datetime, 1 for a naive one and 0 with an error.
    if (!import_datetime_api()) return 0;
    if (!PyDateTime_Check(obj)) {
        raise_cannot_build_from("DateTime", obj);
        return 0;
    }
    bool has_offset;
    int64_t offset = 0, ticks;
    if (!read_utc_offset(obj, &has_offset, &offset)) return 0;
    CalendarFields f;
    fields_of_datetime(obj, &f);
    const char* overflow =
        has_offset ? "value too large or too small for .Net DateTimeOffSet" : kDateTimeOverflow;
    if (!ticks_of(f, &ticks, overflow)) return 0;
    // The stored ticks are local, but the UTC instant they stand for has to lie in the calendar
    // range too.
    if (has_offset && (ticks - offset < 0 || ticks - offset > kMaxDateTimeTicks)) {
        PyErr_SetString(PyExc_OverflowError, overflow);
        return 0;
    }
    out->value = ticks;
    out->offset = has_offset ? offset : 0;
    return has_offset ? 2 : 1;
}

int read_date_value(PyObject* obj, DateTimeRecord* out) {
    if (!import_datetime_api()) return 0;
    // A datetime passes as well; its time of day and its zone are dropped.
    if (!PyDate_Check(obj)) {
        raise_cannot_build_from("DateTime", obj);
        return 0;
    }
    CalendarFields f;
    int64_t ticks;
    fields_of_date(obj, &f);
    if (!ticks_of(f, &ticks, kDateTimeOverflow)) return 0;
    out->value = ticks;
    out->offset = 0;
    return 1;
}

int read_time_value(PyObject* obj, DateTimeRecord* out) {
    if (!import_datetime_api()) return 0;
    if (!PyTime_Check(obj)) {
        raise_cannot_build_from("DateTime", obj);
        return 0;
    }
    bool has_offset;
    int64_t offset = 0, ticks;
    if (!read_utc_offset(obj, &has_offset, &offset)) return 0;
    CalendarFields f;
    fields_of_time(obj, &f);
    if (!ticks_of(f, &ticks, kDateTimeOverflow)) return 0;
    // Ticks of the time of day, below one day. The offset is reported beside it and not
    // subtracted, so nothing wraps here. The results 2 and 1 mean the same as in
    // read_datetime_value.
    out->value = ticks;
    out->offset = has_offset ? offset : 0;
    return has_offset ? 2 : 1;
}

int read_timespan_value(PyObject* obj, int64_t* ticks) {
    if (!import_datetime_api()) return 0;
    if (!PyDelta_Check(obj)) {
        raise_cannot_build_from("TimeSpan", obj);
        return 0;
    }
    return delta_to_ticks(obj, ticks) ? 1 : 0;
}

int read_guid_value(PyObject* obj, GuidValue* out) {
    // bytes_le has the first three fields of the UUID in little-endian order, the layout of a Guid
    // in memory, so the 16 bytes can be copied unchanged.
    PyObject* bytes = PyObject_GetAttr(obj, names.bytes_le);
    if (!bytes) return 0;
    // The attribute is looked up on an object that may be of a subclass, so type and length are
    // tested before 16 bytes are copied.
    if (!PyBytes_Check(bytes) || PyBytes_GET_SIZE(bytes) != 16) {
        Py_DECREF(bytes);
        raise_cannot_build_from("Guid", obj);
        return 0;
    }
    memcpy(out->bytes, PyBytes_AS_STRING(bytes), 16);
    Py_DECREF(bytes);
    return 1;
}

// ---- builders --------------------------------------------------------------------------------------------------------

PyObject* build_datetime(const DateTimeRecord* record) {
    if (!import_datetime_api()) return nullptr;
    CalendarFields f;
    ticks_to_fields(record->value, &f);
    // The kind comes from the top two bits of the value itself. Kind 0 gives a naive datetime,
    // kind 1 one in UTC, and for the other two the record's offset is used.
    if (f.kind == kKindUnspecified) return new_datetime(f, Py_None);
    if (f.kind == kKindUtc) {
        PyObject* utc = utc_timezone();
        if (!utc) return nullptr;
        PyObject* result = new_datetime(f, utc);
        Py_DECREF(utc);
        return result;
    }
    return datetime_with_offset(f, record->offset);
}

PyObject* build_datetime_offset(const DateTimeRecord* record) {
    if (!import_datetime_api()) return nullptr;
    CalendarFields f;
    ticks_to_fields(record->value, &f);
    // The kind bits are ignored. The ticks are taken as local time at the offset, which is the
    // form read_datetime_value stores.
    return datetime_with_offset(f, record->offset);
}

PyObject* build_timespan(int64_t ticks) {
    if (!import_datetime_api()) return nullptr;
    // Division cuts toward zero, so all three parts share the sign of the span. -15000000 ticks
    // (-1.5 s) give 0 days, -1 s and -500000 us; the normalising flag 1 below turns these into
    // Python's -1 day, 86398 s and 500000 us. A remainder under one microsecond is lost.
    int64_t days = ticks / kTicksPerDay;
    int64_t seconds = ticks / kTicksPerSecond - days * 86400;
    int64_t microseconds = ticks / kTicksPerMicrosecond - (ticks / kTicksPerSecond) * 1000000;
    return PyDateTimeAPI->Delta_FromDelta(static_cast<int>(days), static_cast<int>(seconds),
                                          static_cast<int>(microseconds), 1,
                                          PyDateTimeAPI->DeltaType);
}

PyObject* build_timezone(const char16_t* name, int32_t length, int64_t offset_ticks) {
    // A negative length means no name, whereas length 0 passes an empty name on to the timezone.
    if (length < 0) return new_timezone(offset_ticks, nullptr);
    // With the byte order fixed in advance, a leading byte order mark is kept as a character
    // instead of being consumed.
    int byteorder = -1;  // little-endian
    PyObject* text = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(name),
                                           name ? static_cast<Py_ssize_t>(length) * 2 : 0,
                                           nullptr, &byteorder);
    if (!text) return nullptr;
    PyObject* tz = new_timezone(offset_ticks, text);
    Py_DECREF(text);
    return tz;
}

PyObject* build_guid(const GuidValue* guid) {
    PyObject* cls = import_type("uuid", names.UUID);
    if (!cls) return nullptr;
    PyObject* result = nullptr;
    PyObject* args = PyTuple_New(0);
    PyObject* kwargs = PyDict_New();
    PyObject* bytes =
        PyBytes_FromStringAndSize(reinterpret_cast<const char*>(guid->bytes), 16);
    // The three allocations are tested together, so after any failure `result` stays null with the
    // error pending, and the releases below cope with whichever is missing.
    if (args && kwargs && bytes && PyDict_SetItem(kwargs, names.bytes_le, bytes) == 0)
        result = PyObject_Call(cls, args, kwargs);
    Py_XDECREF(bytes);
    Py_XDECREF(kwargs);
    Py_XDECREF(args);
    Py_DECREF(cls);
    return result;
}

PyObject* build_char(char16_t unit) {
    // Laid out low byte first by hand, so the result does not depend on the host's byte order:
    // U+20AC gives AC 20. A lone surrogate is no valid text, and decoding it fails with
    // UnicodeDecodeError.
    const unsigned char bytes[2] = {static_cast<unsigned char>(unit & 0xff),
                                    static_cast<unsigned char>(unit >> 8)};
    int byteorder = -1;  // little-endian
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(bytes), 2, nullptr, &byteorder);
}

// ---- arithmetic ------------------------------------------------------------------------------------------------------

void ticks_to_fields(int64_t value, CalendarFields* out) {
    // Shifted as unsigned so that kinds 2 and 3, whose values are negative as int64, come out as 2
    // and 3 and not sign-extended.
    uint64_t bits = static_cast<uint64_t>(value);
    int64_t t = static_cast<int64_t>(bits & kTicksMask);
    out->kind = static_cast<int32_t>(bits >> 62);
    // Day 0 is 0001-01-01. The day number is split into cycles of 400, 100, 4 and 1 years (146097,
    // 36524, 1461 and 365 days), each step keeping the rest.
    int64_t n = t / kTicksPerDay;
    int64_t y400 = n / 146097;
    n -= y400 * 146097;
    int64_t y100 = n / 36524;
    // For 0400-12-31, n is 146096 and the division gives 4, though a cycle holds centuries 0 to 3.
    // Capped to 3, the rest is 36524, which leads to y4 = 24, a rest of 1460 and y1 = 4, again
    // capped to 3. The year is 300 + 96 + 3 + 1 = 400, with 365 days left: December 31.
    if (y100 == 4) y100 = 3;  // the last day of a 400-year cycle
    n -= y100 * 36524;
    int64_t y4 = n / 1461;
    n -= y4 * 1461;
    int64_t y1 = n / 365;
    if (y1 == 4) y1 = 3;  // the last day of a leap year
    n -= y1 * 365;
    int32_t year = static_cast<int32_t>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    const int16_t* days = kCumulativeDays[is_leap_year(year) ? 1 : 0];
    // The loop stops at the first month whose end lies beyond n. In a common year n = 59 passes
    // February (59) and stops at March (90), giving day 59 - 59 + 1 = 1. n is below the year's
    // length, so the index stays within the table.
    int month = 1;
    while (n >= days[month]) ++month;
    out->year = year;
    out->month = month;
    out->day = static_cast<int32_t>(n - days[month - 1] + 1);
    out->hour = static_cast<int32_t>((t / kTicksPerHour) % 24);
    out->minute = static_cast<int32_t>((t / kTicksPerMinute) % 60);
    out->second = static_cast<int32_t>((t / kTicksPerSecond) % 60);
    // The last decimal digit of the ticks has no place in a Python datetime and is dropped.
    out->microsecond = static_cast<int32_t>((t / kTicksPerMicrosecond) % 1000000);
}

bool fields_to_ticks(const CalendarFields& f, int64_t* ticks) {
    // Also guards the table: the month is used as an index right below. *ticks is written only
    // when the function returns true.
    if (f.year < 1 || f.year > 9999 || f.month < 1 || f.month > 12) return false;
    const int16_t* days = kCumulativeDays[is_leap_year(f.year) ? 1 : 0];
    if (f.day < 1 || f.day > days[f.month] - days[f.month - 1]) return false;
    // The time fields come from Python objects; the test keeps a stray value from
    // producing a tick count of another day.
    if (f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 ||
        f.second > 60 || f.microsecond < 0 || f.microsecond > 999999)
        return false;
    int64_t y = f.year - 1;
    // Days before the date: whole years with their leap days, then whole months, then days. For
    // 2000-03-01, y is 1999: 729635 + 499 - 19 + 4 + 60 + 1 - 1 = 730179.
    int64_t n = 365 * y + y / 4 - y / 100 + y / 400 + days[f.month - 1] + f.day - 1;
    // A leap second is accepted but counted as second 59, so it does not carry into the next
    // minute or day.
    int64_t s = f.second == 60 ? 59 : f.second;
    int64_t result = ((((n * 24 + f.hour) * 60 + f.minute) * 60 + s) * 1000000 + f.microsecond) *
                     kTicksPerMicrosecond;
    if (result > kMaxDateTimeTicks) return false;
    *ticks = result;
    return true;
}

bool timedelta_to_ticks(int days, int seconds, int microseconds, int64_t* ticks) {
    // Widened first: a timedelta may have 999999999 days, and the products below would overflow an
    // int.
    int64_t d = days, s = seconds, us = microseconds;
    if (d < 0) {
        // Both parts of the remainder then carry the sign of the whole span.
        d += 1;
        // Python keeps seconds and microseconds non-negative and lets only the days be negative.
        // For -1.5 s it holds -1 day, 86398 s and 500000 us: the days become 0 and `total` is
        // -1500000, hence -1 s and -500000 us.
        int64_t total = s * 1000000 + us - int64_t(86400) * 1000000;
        s = total / 1000000;
        us = total % 1000000;
    }
    int64_t whole = d * 86400 + s;
    int64_t abs_whole = whole < 0 ? -whole : whole;
    int64_t abs_us = us < 0 ? -us : us;
    // Tested on seconds and microseconds before the multiplication, which could overflow. At the
    // limiting second 477580 us pass and 477581 are refused; the same bound is applied to negative
    // spans.
    if (abs_whole > kMaxSpanSeconds || (abs_whole == kMaxSpanSeconds && abs_us > kMaxSpanMicroseconds)) {
        PyErr_SetString(PyExc_OverflowError, "value too large or too small for .Net TimeSpan");
        return false;
    }
    *ticks = (whole * 1000000 + us) * kTicksPerMicrosecond;
    return true;
}

}  // namespace tarvex
