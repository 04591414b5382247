// The 96-bit .NET decimal: reading a Python Decimal or DecimalTuple into a
// DecimalValue (with the scale limit of 28 and round half to even), and
// building a Python Decimal from one.
#include <vector>

#include "refusals.h"
#include "startup.h"
#include "values.h"

namespace tarvex {

namespace {

// The scale, the count of digits after the decimal point, lies between 0 and this;
// decimal_from_parts rounds away digits beyond it.
constexpr int kMaxScale = 28;
// The largest 96-bit coefficient, 79228162514264337593543950335, has 29 digits, but not every
// 29-digit number fits, so this limit alone does not prove that a coefficient is in range.
constexpr int kMaxDigits = 29;
constexpr int64_t kExponentClamp = int64_t(1) << 60;

// Unsigned 96-bit coefficient, least significant word first.
struct Coefficient {
    uint32_t w[3] = {0, 0, 0};
    bool is_zero() const { return (w[0] | w[1] | w[2]) == 0; }
    // this = this * mul + add; false on a carry out of 96 bits.
    bool mul_add(uint32_t mul, uint32_t add) {
        uint64_t carry = add;
        for (uint32_t& word : w) {
            // The largest product plus carry, (2^32 - 1)^2 + (2^32 - 1), still fits in 64 bits.
            // After a false return the words hold only the low 96 bits of the result, so the
            // caller must discard them.
            uint64_t p = static_cast<uint64_t>(word) * mul + carry;
            word = static_cast<uint32_t>(p);
            carry = p >> 32;
        }
        return carry == 0;
    }
    // this = this / 10, returning the remainder.
    uint32_t div10() {
        uint64_t rem = 0;
        for (int i = 2; i >= 0; --i) {
            // Long division from the top word down. The remainder is below 10, so cur is below 10
            // * 2^32 and the quotient fits in one word.
            uint64_t cur = (rem << 32) | w[i];
            w[i] = static_cast<uint32_t>(cur / 10);
            rem = cur % 10;
        }
        return static_cast<uint32_t>(rem);
    }
};

// 10^9 is the largest power of ten that fits in 32 bits, so a positive exponent is applied at most
// nine places at a time.
const uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                             100000, 1000000, 10000000, 100000000, 1000000000};

void raise_too_large() {
    PyErr_SetString(PyExc_OverflowError, "value too large for .Net decimal");
}

// The coefficient of the first `keep` digits, rounded half to even on all the
// digits after them (a tie only when every later digit is zero). False on overflow.
bool round_digits(const std::vector<uint8_t>& digits, Py_ssize_t keep, Coefficient* c) {
    *c = Coefficient();
    Py_ssize_t n = static_cast<Py_ssize_t>(digits.size());
    if (keep < 0) return true;  // every digit lies below half a unit of the last place
    for (Py_ssize_t i = 0; i < keep && i < n; ++i)
        if (!c->mul_add(10, digits[i])) return false;
    if (keep >= n) return true;
    // With keep at 1, the digits 2,5 give 2 and 3,5 give 4 (ties go to the even neighbour), while
    // 2,5,1 gives 3. With keep at 0 the coefficient is still zero and counts as even, so a lone 5
    // gives 0 and a lone 6 gives 1.
    uint8_t first = digits[keep];
    bool up = first > 5;
    if (first == 5) {
        bool rest = false;
        for (Py_ssize_t i = keep + 1; i < n && !rest; ++i) rest = digits[i] != 0;
        up = rest || (c->w[0] & 1) != 0;
    }
    return up ? c->mul_add(1, 1) : true;
}

bool read_digits(PyObject* digits, std::vector<uint8_t>* out) {
    const char* message = "coefficient must be a tuple of digits";
    PyObject* fast = PySequence_Fast(digits, message);
    if (!fast) return false;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    out->reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(fast, i);
        // A non-integer item and an integer too large for a long both end up as -1, so one range
        // test refuses them along with negative values and those above 9. PyErr_Clear drops the
        // overflow error that PyLong_AsLong may have left.
        long v = PyLong_Check(item) ? PyLong_AsLong(item) : -1;
        if (v < 0 || v > 9) {
            PyErr_Clear();
            PyErr_SetString(PyExc_ValueError, message);
            Py_DECREF(fast);
            return false;
        }
        out->push_back(static_cast<uint8_t>(v));
    }
    Py_DECREF(fast);
    return true;
}

bool read_exponent(PyObject* exponent, int64_t* out) {
    // Decimal.as_tuple reports infinity and the NaNs with a letter in place of the exponent: "F"
    // for infinity, "n" and "N" for quiet and signalling NaN.
    if (PyUnicode_Check(exponent)) {
        if (PyUnicode_CompareWithASCIIString(exponent, "F") == 0) {
            PyErr_Format(PyExc_OverflowError, "value too large for .Net '%s'", "Decimal");
        } else if (PyUnicode_CompareWithASCIIString(exponent, "n") == 0 ||
                   PyUnicode_CompareWithASCIIString(exponent, "N") == 0) {
            PyErr_SetString(PyExc_OverflowError, "value is not a number");
        } else {
            PyErr_Format(PyExc_TypeError, "can't build '%s' from exponent value '%U'", "Decimal",
                         exponent);
        }
        return false;
    }
    if (!PyLong_Check(exponent)) {
        PyErr_Format(PyExc_TypeError, "unknown exponent type '%s'", Py_TYPE(exponent)->tp_name);
        return false;
    }
    int overflow = 0;
    long long x = PyLong_AsLongLongAndOverflow(exponent, &overflow);
    // -1 is also a valid exponent, and an overflow returns -1 without an exception, so only a
    // pending error means failure here.
    if (x == -1 && PyErr_Occurred()) return false;
    // Exponents this far out give zero or overflow either way; the clamp keeps
    // the arithmetic below in range.
    if (overflow > 0 || x > kExponentClamp) x = kExponentClamp;
    if (overflow < 0 || x < -kExponentClamp) x = -kExponentClamp;
    *out = x;
    return true;
}

// value = (-1)^sign * digits * 10^exponent.
int decimal_from_parts(PyObject* sign_obj, PyObject* digits_obj, PyObject* exponent_obj,
                       DecimalValue* out) {
    int64_t x;
    // The exponent is read before the digits so that special values stop here. A NaN can carry an
    // empty digit tuple, which would otherwise convert to zero.
    if (!read_exponent(exponent_obj, &x)) return 0;
    long sign = PyLong_Check(sign_obj) ? PyLong_AsLong(sign_obj) : -1;
    if (sign != 0 && sign != 1) {
        PyErr_Clear();
        PyErr_SetString(PyExc_ValueError, "sign must be an integer with the value 0 or 1");
        return 0;
    }
    std::vector<uint8_t> digits;
    if (!read_digits(digits_obj, &digits)) return 0;
    int64_t n = static_cast<int64_t>(digits.size());
    // The value has n + x digits before the point, and more than 29 cannot fit. A single digit is
    // exempt because it may be 0, which is zero whatever the exponent; a nonzero one is left to
    // the scaling loop, which detects the overflow.
    if (n > 1 && x > kMaxDigits - n) {
        raise_too_large();
        return 0;
    }
    int64_t keep = n;
    if (x < -kMaxScale) {
        // Drops the digits below the 28th decimal place. For 12345E-30, keep becomes 5 - 2 = 3 and
        // the result is 123E-28. A far smaller exponent makes keep negative, which round_digits
        // turns into zero.
        keep = n - (-kMaxScale - x);
        x = -kMaxScale;
    }
    if (keep > kMaxDigits) {
        // Each digit dropped raises the exponent by one: 31 digits with x = -5 become 29 digits
        // with x = -3. The size test above ensures that x does not go past 0 here.
        x += keep - kMaxDigits;
        keep = kMaxDigits;
    }
    Coefficient c;
    bool ok = round_digits(digits, static_cast<Py_ssize_t>(keep), &c);
    // Only a fraction digit can be given up, hence x < 0; at x = 0 the value itself is too large.
    // For example, 8 followed by 28 zeros with x = -1 becomes 8 followed by 27 zeros with x = 0.
    // The retry cannot overflow, since 10^28 is below 2^96.
    if (!ok && keep == kMaxDigits && x < 0) {
        // A 29-digit coefficient above 2^96 - 1 keeps one digit less; it is
        // rounded again from the digits themselves, never from a rounded value.
        keep -= 1;
        x += 1;
        ok = round_digits(digits, static_cast<Py_ssize_t>(keep), &c);
    }
    if (!ok) {
        raise_too_large();
        return 0;
    }
    // Zero loses its sign and scale, so -0.00 becomes plain 0. Returning here also keeps the loop
    // below from running through a huge exponent, as multiplying zero never overflows.
    if (c.is_zero()) {
        out->lo = out->mid = out->hi = out->flags = 0;
        return 1;
    }
    // The record holds only a scale, not a positive exponent, so the exponent is multiplied into
    // the coefficient: 5E+10 takes a step of 10^9 and then one of 10. A nonzero coefficient
    // overflows after a few steps, even with a clamped exponent.
    while (x > 0) {
        int step = x >= 9 ? 9 : static_cast<int>(x);
        if (!c.mul_add(kPow10[step], 0)) {
            raise_too_large();
            return 0;
        }
        x -= step;
    }
    out->lo = static_cast<int32_t>(c.w[0]);
    out->mid = static_cast<int32_t>(c.w[1]);
    out->hi = static_cast<int32_t>(c.w[2]);
    // The sign goes in bit 31 and the scale in bits 16 to 23; x is now between -28 and 0. A
    // negative value with two decimals gets 0x80020000.
    out->flags = static_cast<int32_t>((static_cast<uint32_t>(sign) << 31) |
                                      (static_cast<uint32_t>(-x) << 16));
    return 1;
}

int decimal_from_tuple(PyObject* tuple, DecimalValue* out) {
    // Each attribute is fetched only if the one before it succeeded, so no lookup runs with an
    // error pending. The references are held until decimal_from_parts is done with them.
    PyObject* sign = PyObject_GetAttr(tuple, names.sign);
    PyObject* digits = sign ? PyObject_GetAttr(tuple, names.digits) : nullptr;
    PyObject* exponent = digits ? PyObject_GetAttr(tuple, names.exponent) : nullptr;
    int rc = exponent ? decimal_from_parts(sign, digits, exponent, out) : 0;
    Py_XDECREF(exponent);
    Py_XDECREF(digits);
    Py_XDECREF(sign);
    return rc;
}

// 1 when obj is an instance of decimal.<name>, 0 not, -1 with an error.
int is_decimal_instance(PyObject* obj, PyObject* name) {
    PyObject* cls = import_type("decimal", name);
    if (!cls) return -1;
    int r = PyObject_IsInstance(obj, cls);
    Py_DECREF(cls);
    return r;
}

void raise_not_decimal(PyObject* obj) {
    raise_cannot_build_from("Decimal", obj);
}

}  // namespace

int convert_decimal_tuple(PyObject* obj, void* out) {
    int r = is_decimal_instance(obj, names.DecimalTuple);
    if (r < 0) return 0;
    if (r == 0) {
        raise_not_decimal(obj);
        return 0;
    }
    return decimal_from_tuple(obj, static_cast<DecimalValue*>(out));
}

int convert_decimal(PyObject* obj, void* out) {
    // The two accepted types meet in decimal_from_tuple: a DecimalTuple is read as it is, and a
    // Decimal goes through as_tuple first.
    int r = is_decimal_instance(obj, names.DecimalTuple);
    if (r < 0) return 0;
    if (r) return decimal_from_tuple(obj, static_cast<DecimalValue*>(out));
    r = is_decimal_instance(obj, names.Decimal);
    if (r < 0) return 0;
    if (r == 0) {
        raise_not_decimal(obj);
        return 0;
    }
    PyObject* tuple = PyObject_CallMethodObjArgs(obj, names.as_tuple, nullptr);
    if (!tuple) return 0;
    int rc = decimal_from_tuple(tuple, static_cast<DecimalValue*>(out));
    Py_DECREF(tuple);
    return rc;
}

PyObject* build_decimal(const DecimalValue* value) {
    uint32_t flags = static_cast<uint32_t>(value->flags);
    long sign = static_cast<long>(flags >> 31);
    long scale = static_cast<long>((flags >> 16) & 0xff);
    Coefficient c;
    c.w[0] = static_cast<uint32_t>(value->lo);
    c.w[1] = static_cast<uint32_t>(value->mid);
    c.w[2] = static_cast<uint32_t>(value->hi);
    uint8_t reversed[32];
    int count = 0;
    // Digits come out last first. The loop body runs at least once so that zero yields the digit
    // 0, and 96 bits give at most 29 digits, within the buffer of 32.
    do {
        reversed[count++] = static_cast<uint8_t>(c.div10());
    } while (!c.is_zero());
    PyObject* digits = PyTuple_New(count);
    if (!digits) return nullptr;
    for (int i = 0; i < count; ++i) {
        PyObject* d = PyLong_FromLong(reversed[count - 1 - i]);
        if (!d) {
            Py_DECREF(digits);
            return nullptr;
        }
        PyTuple_SET_ITEM(digits, i, d);
    }
    // The scale becomes a negative exponent, which keeps trailing zeros: a coefficient of 150 with
    // scale 2 passes (0, (1, 5, 0), -2) and gives Decimal('1.50').
    PyObject* arg = Py_BuildValue("(lNl)", sign, digits, -scale);  // takes `digits`
    if (!arg) return nullptr;
    PyObject* cls = import_type("decimal", names.Decimal);
    PyObject* result = cls ? PyObject_CallFunctionObjArgs(cls, arg, nullptr) : nullptr;
    Py_XDECREF(cls);
    Py_DECREF(arg);
    return result;
}

}  // namespace tarvex
