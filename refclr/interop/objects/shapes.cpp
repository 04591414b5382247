// Neutral bodies of the entries with a nullable result or an out parameter, driven by
// result scripts in tests.
#include "objects/shapes.h"

#include <string>

#include "objects/model.h"

namespace tarvex_ref {
namespace model {

namespace {

// Callers return at once on false: the ArgumentNullException is already raised, and no script has
// been taken for the call. `what` is the parameter name put in the message, so "hasValue" gives
// "(Parameter 'hasValue')".
bool out_ok(const void* p, const char* what) {
    if (p) return true;
    raise_managed("ArgumentNullException", std::string("Value cannot be null. (Parameter '") + what + "')");
    return false;
}

// Leaves *value alone when no "int" is scripted, so what the caller puts there first is its
// default: 0 for an answer, dflt for a value read, 2 in item_code.
bool take_int(const Call& c, int64_t* value) {
    ResultScript script;
    if (!take_result_script(c.entry(), "int", &script)) return false;
    *value = script.value;
    return true;
}

// The flags of a "kind" script (0 without one).
int64_t flags(const Call& c) {
    ResultScript script;
    return take_result_script(c.entry(), "kind", &script) ? script.value : 0;
}

// The answer of a "try" member, then a raise when the flags ask for one.
uint8_t answer(int64_t value, int64_t f) {
    // Runs after the callers have stored their results, so a scripted raise still leaves the out
    // parameters filled. Only the low byte is answered: a scripted 257 answers 1.
    if (f & 2) raise_managed("InvalidOperationException", "The value could not be read.");
    return static_cast<uint8_t>(value & 0xff);
}

}  // namespace

// The value and the has flag can be scripted apart. An "int" of 5 alone gives 5 with *has 1;
// adding a "kind" of 0 gives 5 with *has 0. Here "kind" is the flag itself, not the bits answer()
// tests, so flags() is not used: it could not tell a scripted 0 from no script.
int64_t nullable_int(const Call& c, int32_t* has) {
    return guarded<int64_t>(0, [&]() -> int64_t {
        if (!out_ok(has, "hasValue")) return 0;
        int64_t value = 0;
        bool set = take_int(c, &value);
        ResultScript script;
        *has = take_result_script(c.entry(), "kind", &script) ? static_cast<int32_t>(script.value) : (set ? 1 : 0);
        return value;
    });
}

void nullable_datetime(const Call& c, int32_t* has, DateTimeRecord* out) {
    guarded_void([&] {
        // Both pointers are checked before nullable_int takes a script, so a null result leaves
        // the scripts for a later call.
        if (!out_ok(has, "hasValue") || !out_ok(out, "result")) return;
        int64_t value = nullable_int(c, has);
        *out = DateTimeRecord{value, 0};
    });
}

// The answer and the text are independent: with nothing scripted the answer is 0, yet *out still
// receives the default text.
uint8_t try_string(const Call& c, const UnicodeView* dflt, StringResult* out) {
    return guarded<uint8_t>(0, [&]() -> uint8_t {
        if (!out_ok(out, "value")) return 0;
        int64_t value = 0;
        take_int(c, &value);
        int64_t f = flags(c);
        ResultScript script;
        std::u16string text;
        // A "string" script without text means None and wins over the default. None is also the
        // result when there is no default or it does not decode.
        if (take_result_script(c.entry(), "string", &script)) {
            out->value = script.has_text ? make_py_str(script.text) : new_none();
        } else if (dflt && decode_view(dflt, &text) == ViewDecode::Ok) {
            out->value = make_py_str_u16(text);
        } else {
            out->value = new_none();
        }
        return answer(value, f);
    });
}

namespace {

// Slot 0 of a marker member: the scripted "string", else the default, else "From -".
bool fill_marker(const Call& c, const UnicodeView* dflt, PyObjectRef* slots) {
    if (!out_ok(slots, "fromMarker")) return false;
    ResultScript script;
    std::u16string text;
    // This takes the first "string" script; marker_string depends on that, as its own result comes
    // from the next one.
    if (take_result_script(c.entry(), "string", &script)) {
        slots[0] = script.has_text ? make_py_str(script.text) : new_none();
    } else if (dflt && decode_view(dflt, &text) == ViewDecode::Ok) {
        slots[0] = make_py_str_u16(text);
    } else {
        slots[0] = make_py_str("From -");
    }
    return true;
}

}  // namespace

ManagedHandle marker_object(const Call& c, const UnicodeView* dflt, PyObjectRef* slots, const char* result_type) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        if (!fill_marker(c, dflt, slots)) return nullptr;
        ManagedHandle h = construct(result_type);
        // Called only for the raise that flag 2 asks for; its answer is dropped.
        answer(0, flags(c));
        return h;
    });
}

PyObjectRef marker_string(const Call& c, const UnicodeView* dflt, PyObjectRef* slots) {
    return guarded<PyObjectRef>(nullptr, [&]() -> PyObjectRef {
        if (!fill_marker(c, dflt, slots)) return nullptr;
        ResultScript script;
        // The marker has already taken one "string" script, so this is the second. With "a" then
        // "b" scripted, slot 0 gets "a" and the result is "b"; with "a" alone the result is empty.
        PyObjectRef r = take_result_script(c.entry(), "string", &script) && script.has_text ? make_py_str(script.text)
                                                                                             : make_py_str("");
        answer(0, flags(c));
        return r;
    });
}

// The answer of a "try" entry and the value it stores: a scripted "int" answers (0 without
// one), a scripted "kind" flag may alter it, a second scripted "int" is the value read, else
// the default it was given.
template <typename Store>
uint8_t try_value(const Call& c, int64_t dflt, const void* out, Store store) {
    return guarded<uint8_t>(0, [&]() -> uint8_t {
        if (!out_ok(out, "value")) return 0;
        int64_t value = 0, read = dflt;
        take_int(c, &value);
        int64_t f = flags(c);
        // Must follow the answer's take_int, since both draw on "int" scripts in order. Scripts 1
        // then 42 answer 1 and store 42; a single 1 answers 1 and stores dflt.
        take_int(c, &read);
        store(read);
        return answer(value, f);
    });
}

uint8_t try_int64(const Call& c, int64_t dflt, int64_t* out) {
    return try_value(c, dflt, out, [&](int64_t v) { *out = v; });
}

// The value travels as 64 bits and is narrowed only when stored; dflt comes through unchanged.
uint8_t try_int32(const Call& c, int32_t dflt, int32_t* out) {
    return try_value(c, dflt, out, [&](int64_t v) { *out = static_cast<int32_t>(v); });
}

uint8_t try_datetime(const Call& c, int64_t dflt, DateTimeRecord* out) {
    return try_value(c, dflt, out, [&](int64_t v) { *out = DateTimeRecord{v, 0}; });
}

// The object comes from an "object" script, else from dflt; with neither, *found is not written.
// Flags 1 and 4 choose what goes in out_handles[0], and flag 2 raises at the end.
uint8_t try_object(const Call& c, ManagedHandle dflt, ManagedHandle* found, ManagedHandle* out_handles,
                   const char* declared_type) {
    return guarded<uint8_t>(0, [&]() -> uint8_t {
        if (!out_ok(found, "value") || !out_ok(out_handles, "outHandles")) return 0;
        int64_t value = 0;
        take_int(c, &value);
        int64_t f = flags(c);
        ResultScript script;
        if (take_result_script(c.entry(), "object", &script)) {
            if (script.what == "handle" && !script.object) {
                raise_managed("ArgumentException", "The scripted handle was not live when scripted.");
                return 0;
            }
            ObjectPtr obj = script.what == "handle" ? script.object
                            : script.what == "null" ? nullptr
                                                    : new_object(script.has_text ? script.text : declared_type);
            *found = new_handle(obj);
        } else if (dflt) {
            // The default is resolved to its object and given a handle of its own, so *found is
            // not dflt handed back.
            ObjectPtr obj = require(dflt);
            if (!obj) return 0;
            *found = new_handle(obj);
        }
        if (f & 1) out_handles[0] = new_handle(new_object(declared_type));
        if (f & 4) out_handles[0] = *found;  // the found handle itself, as some callers hand it back
        return answer(value, f);
    });
}

// Returns the scripted code, 2 without a script. An item is made only for code 0; for other codes
// *out stays null.
int32_t item_code(const Call& c, const char* declared_type, ManagedHandle* out) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!out_ok(out, "item")) return -1;
        *out = nullptr;
        int64_t code = 2;
        take_int(c, &code);
        if (code == 0) *out = result_object(c, declared_type);
        return static_cast<int32_t>(code);
    });
}

}  // namespace model
}  // namespace tarvex_ref
