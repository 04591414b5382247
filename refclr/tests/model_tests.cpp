// Tests of the object model behind generated entries: handles and objects,
// types and assignability, property round trips, result scripts, casts,
// enumerations, call-log formatting and the control API around them.
#include <algorithm>
#include <thread>
#include <memory>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "objects/model_helpers.h"
#include "objects/keeps.h"
#include "objects/model.h"
#include "objects/options_rule.h"
#include "../common/text.h"
#include "unicode_view.h"

extern "C" {
int32_t tarvex_interop_get_entry(const char* type, const char* method, void** out);
void tarvex_ref_reset(void);
int tarvex_ref_call_log(char* buf, int cap);
long long tarvex_ref_counter(const char* name);
void* tarvex_ref_new_object(const char* type_name);
int tarvex_ref_is_live(void* handle);
void tarvex_ref_release_handle(void* handle);
void tarvex_ref_raise_next(const char* entry, const char* exc_type, const char* message);
void tarvex_ref_script_next(const char* entry, const char* what, long long value, const char* text);
int tarvex_ref_object_type(void* handle, char* buf, int cap);
int tarvex_ref_set_object_type(void* handle, const char* type);
}

namespace {

using namespace tarvex_ref;

// Types of these tests, beside those of sample_entries.cpp.
const char* const kBaseIfaces[] = {"T.IBase", nullptr};
const char* const kMidIfaces[] = {"T.IMid", nullptr};
const char* const kIMidIfaces[] = {"T.IRoot", nullptr};
const model::TypeDef kTestTypes[] = {
    {"T.Base", nullptr, kBaseIfaces, model::kClass},
    {"T.Mid", "T.Base", kMidIfaces, model::kClass},
    {"T.Leaf", "T.Mid", nullptr, model::kClass},
    {"T.IBase", nullptr, nullptr, model::kInterface},
    {"T.IMid", nullptr, kIMidIfaces, model::kInterface},
    {"T.IRoot", nullptr, nullptr, model::kInterface},
    {"T.Loop1", "T.Loop2", nullptr, model::kClass},
    {"T.Loop2", "T.Loop1", nullptr, model::kClass},
    {"T.Other", nullptr, nullptr, model::kClass},
    {"T.Statics", nullptr, nullptr, model::kStatic},
    {"T.Color", "System.Enum", nullptr, model::kEnum},
    {"T.Shade", "System.Enum", nullptr, model::kEnum},
};
const model::TypeTable kTestTypeReg(kTestTypes);

constexpr const char* kMailClass = "VekNs_Tarvex.VekNs_Email.VekCs_MailMess_B80952C0";
constexpr const char* kExchange = "Tarvex.Glimmex.Interop.ExchangeHost";
constexpr const char* kObjectHost = "Tarvex.Glimmex.Interop.ObjectHost";

// ---- a stand-in for the Python side -----------------------------------------------------
struct FakePy {
    enum Kind { Str, Bytes, None } kind;
    std::u16string s;
    std::vector<uint8_t> b;
};
FakePy g_none{FakePy::None, {}, {}};
long g_none_refs = 0;

struct Raised {
    std::string type, message;
};
std::vector<Raised> g_raised;

std::string utf8(const std::u16string& s) {
    std::string out;
    tarvex_ref_text::utf16_to_utf8(s.c_str(), &out);
    return out;
}

PyObjectRef fake_str(const char16_t* d, int32_t n) {
    return new FakePy{FakePy::Str, std::u16string(d, static_cast<size_t>(n)), {}};
}
PyObjectRef fake_bytes(const uint8_t* d, int32_t n) {
    return new FakePy{FakePy::Bytes, {}, std::vector<uint8_t>(d, d + n)};
}
PyObjectRef fake_get_none() {
    ++g_none_refs;
    return &g_none;
}
void fake_retain(PyObjectRef o) {
    if (o == &g_none) ++g_none_refs;
}
void fake_release(PyObjectRef o) {
    if (o == &g_none) --g_none_refs;
}
const ObjectApiCallbacks kObjApi = {fake_get_none, fake_retain, fake_release};

// "str:<utf8>", "bytes:<hex>", "None" or "NULL"; takes the reference.
std::string take(PyObjectRef ref) {
    if (!ref) return "NULL";
    auto* o = static_cast<FakePy*>(ref);
    if (o == &g_none) {
        --g_none_refs;
        return "None";
    }
    std::string out;
    if (o->kind == FakePy::Str) {
        out = "str:" + utf8(o->s);
    } else {
        out = "bytes:";
        for (uint8_t c : o->b) {
            char buf[3];
            std::snprintf(buf, sizeof buf, "%02x", c);
            out += buf;
        }
    }
    delete o;
    return out;
}

std::string take_text(PyObjectRef ref) {
    std::string s = take(ref);
    return s.rfind("str:", 0) == 0 ? s.substr(4) : "<" + s + ">";
}

void fake_raise(PyObjectRef first, PyObjectRef second) {
    g_raised.push_back({take_text(first), take_text(second)});
}

char16_t* fake_u16(const char16_t* d, int32_t n) {
    auto* out = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
    std::memcpy(out, d, n * sizeof(char16_t));
    out[n] = 0;
    return out;
}

template <typename F>
F entry(const char* type, const char* method) {
    void* p = nullptr;
    EXPECT_EQ(tarvex_interop_get_entry(type, method, &p), 0) << type << "/" << method;
    return reinterpret_cast<F>(p);
}

std::string call_log() {
    int n = tarvex_ref_call_log(nullptr, 0);
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    tarvex_ref_call_log(&buf[0], n + 1);
    buf.resize(static_cast<size_t>(n));
    return buf;
}

std::string type_name(ManagedHandle h) {
    char16_t* s = entry<GetTypeNameEntry>(kExchange, "GetTypeName")(h);
    if (!s) return "<NULL>";
    std::string out = utf8(s);
    std::free(s);
    return out;
}

int64_t object_id(ManagedHandle h) { return entry<GetHashOfObjEntry>(kObjectHost, "GetHashOfObj")(h); }

std::string to_string_of(ManagedHandle h) {
    PyObjectRef s = nullptr;
    if (!entry<ToStringOfObjEntry>(kObjectHost, "ToStringOfObj")(h, &s)) return "<failed>";
    return take_text(s);
}

void free_instance(ManagedHandle h) { entry<FreeInstanceEntry>(kExchange, "FreeInstance")(h); }

std::string exception_types() {
    std::string out;
    for (const Raised& r : g_raised) out += (out.empty() ? "" : ",") + r.type;
    return out;
}

class Model : public ::testing::Test {
protected:
    void SetUp() override {
        set_callback("SetExceptionCallback", reinterpret_cast<const void*>(&fake_raise));
        set_callback("SetPyStrBuilderCallback", reinterpret_cast<const void*>(&fake_str));
        set_callback("SetU16StrBuilderCallback", reinterpret_cast<const void*>(&fake_u16));
        set_callback("SetPyBytesBuilderCallback", reinterpret_cast<const void*>(&fake_bytes));
        set_callback("SetPyObjApiCallbacks", &kObjApi);
        tarvex_ref_reset();
        g_raised.clear();
        live0_ = tarvex_ref_counter("live");
        none0_ = g_none_refs;
    }
    void TearDown() override {
        for (ManagedHandle h : owned_) tarvex_ref_release_handle(h);
        // No function may leak a handle or a reference to None.
        EXPECT_EQ(tarvex_ref_counter("live"), live0_);
        EXPECT_EQ(g_none_refs, none0_);
    }
    // Frees h at the end of the test.
    ManagedHandle own(ManagedHandle h) {
        if (h) owned_.push_back(h);
        return h;
    }
    ManagedHandle make(const char* type) { return own(model::construct(type)); }
    ObjectPtr obj(ManagedHandle h) {
        ObjectPtr o;
        EXPECT_EQ(handle_state(h, &o), HandleState::Live);
        return o;
    }

    long long live0_ = 0;
    long none0_ = 0;
    std::vector<ManagedHandle> owned_;
};

// ---- handles and objects -------------------------------------------------------------------

TEST_F(Model, GettersReturnNewHandlesToOneSharedObject) {
    const long long objects0 = tarvex_ref_counter("objects");
    auto get_from = entry<ManagedHandle (*)(ManagedHandle)>(kMailClass, "get_From");
    auto set_from = entry<void (*)(ManagedHandle, ManagedHandle)>(kMailClass, "set_From");

    ManagedHandle mail = model::construct("Tarvex.Email.MailMessage");
    ManagedHandle addr = model::construct("Tarvex.Email.MailAddress");
    EXPECT_EQ(tarvex_ref_counter("live"), live0_ + 2);
    EXPECT_EQ(tarvex_ref_counter("objects"), objects0 + 2);
    set_from(mail, addr);
    ManagedHandle h1 = get_from(mail);
    ManagedHandle h2 = get_from(mail);
    ASSERT_NE(h1, nullptr);
    EXPECT_NE(h1, h2);
    EXPECT_NE(h1, addr);
    EXPECT_EQ(tarvex_ref_counter("live"), live0_ + 4);
    EXPECT_EQ(tarvex_ref_counter("objects"), objects0 + 2);
    EXPECT_EQ(object_id(h1), object_id(addr));
    ObjectArg other{0, h2};
    EXPECT_EQ(entry<IsEqualsOfObjEntry>(kObjectHost, "IsEqualsOfObj")(addr, &other), 1);

    // Freeing handles leaves the object to the others and to the property.
    const int64_t addr_id = object_id(addr);
    free_instance(addr);
    free_instance(h1);
    EXPECT_EQ(tarvex_ref_is_live(h1), 0);
    EXPECT_EQ(type_name(h2), "Tarvex.Email.MailAddress");
    free_instance(h2);
    EXPECT_EQ(tarvex_ref_counter("objects"), objects0 + 2);
    ManagedHandle h3 = get_from(mail);
    EXPECT_EQ(object_id(h3), addr_id);

    // A freed handle stays refused; the log names handles by their object.
    g_raised.clear();
    free_instance(h1);
    EXPECT_EQ(exception_types(), "ObjectDisposedException");
    std::string id = "#" + std::to_string(addr_id);
    EXPECT_NE(call_log().find("FreeInstance " + id + "\nFreeInstance " + id + "\n"), std::string::npos);

    // Without handles and references the objects die.
    free_instance(h3);
    free_instance(mail);
    EXPECT_EQ(tarvex_ref_counter("objects"), objects0);
    EXPECT_EQ(tarvex_ref_counter("FreeInstance"), 6);
}

TEST_F(Model, AnObjectLivesWhileAnotherObjectsPropertyRefersToIt) {
    const long long objects0 = tarvex_ref_counter("objects");
    ManagedHandle holder = make("T.Base");
    ManagedHandle held = model::construct("T.Leaf");
    model::set_object(*obj(holder), "Child", held);
    tarvex_ref_release_handle(held);
    EXPECT_EQ(tarvex_ref_counter("objects"), objects0 + 2);
    model::set_object(*obj(holder), "Child", nullptr);  // clearing drops the last reference
    EXPECT_EQ(tarvex_ref_counter("objects"), objects0 + 1);
    EXPECT_EQ(model::get_object(*obj(holder), "Child", "T.Leaf"), nullptr);
    EXPECT_TRUE(g_raised.empty());
}

// ---- types ------------------------------------------------------------------------------

TEST_F(Model, AssignabilityFollowsBasesAndInterfacesTransitively) {
    struct Case {
        const char* from;
        const char* to;
        bool expected;
    };
    const Case cases[] = {
        {"T.Leaf", "T.Leaf", true},       {"T.Leaf", "T.Mid", true},
        {"T.Leaf", "T.Base", true},       {"T.Leaf", "T.IBase", true},   // a base's interface
        {"T.Leaf", "T.IRoot", true},      {"T.IMid", "T.IRoot", true},   // an interface's interface
        {"T.Mid", "T.Leaf", false},       {"T.Base", "T.IMid", false},
        {"T.IRoot", "T.IMid", false},     {"T.Other", "T.Base", false},
        {"T.Leaf", "System.Object", true}, {"No.Such", "System.Object", true},
        {"No.Such", "No.Such", true},     {"No.Such", "T.Base", false},
        {"T.Base", "No.Such", false},     {"T.Loop1", "T.Loop2", true},
        {"T.Loop1", "T.Other", false},    // a base cycle ends
        {"T.Color", "System.Enum", true}, {"T.Color", "T.Shade", false},
        {"Tarvex.Email.MailMessage", "Tarvex.Email.IMessage", true},
        {"T.Leaf", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model::is_assignable(c.from, c.to), c.expected) << c.from << " -> " << c.to;
    }
    model::TypeKind kind;
    EXPECT_TRUE(model::find_type("T.IMid", &kind));
    EXPECT_EQ(kind, model::kInterface);
    EXPECT_FALSE(model::find_type("No.Such", &kind));
}

TEST_F(Model, TypeKeysAreStablePerNameAndDistinctBetweenNames) {
    void* a = model::type_key("T.Leaf");
    EXPECT_EQ(model::type_key(std::string("T.") + "Leaf"), a);
    EXPECT_NE(model::type_key("T.Mid"), a);
    EXPECT_EQ(model::type_key_name(a), "T.Leaf");
    int not_a_key = 0;
    EXPECT_EQ(model::type_key_name(&not_a_key), "");
    EXPECT_EQ(model::type_key_name(nullptr), "");
}

// ---- properties -----------------------------------------------------------------------

// One stored value: how to set it, and how a get shows it.
struct RoundTrip {
    const char* name;
    std::function<void(Object&)> set;  // null: never set
    std::function<std::string(Object&)> get;
    std::string expected;
};

std::string show_string(Object& o) { return take(model::get_string(o, "P")); }
std::string show_bytes(Object& o) { return take(model::get_bytes(o, "P")); }
std::string show_int(Object& o) { return std::to_string(model::get_int(o, "P")); }
std::string show_bool(Object& o) { return std::to_string(model::get_bool(o, "P")); }
std::string show_double(Object& o) {
    double d = model::get_double(o, "P");
    return (std::signbit(d) ? "-" : "+") + f64_token(std::fabs(d));
}
std::string show_datetime(Object& o) {
    DateTimeRecord r{7, 7};
    int32_t rc = model::get_datetime(o, "P", &r);
    return std::to_string(rc) + ":" + std::to_string(r.value) + "/" + std::to_string(r.offset);
}
std::string show_guid(Object& o) {
    GuidValue g;
    std::memset(&g, 0x55, sizeof g);
    int32_t rc = model::get_guid(o, "P", &g);
    return std::to_string(rc) + ":" + guid_token(&g);
}
std::string show_decimal(Object& o) {
    DecimalValue d{9, 9, 9, 9};
    int32_t rc = model::get_decimal(o, "P", &d);
    return std::to_string(rc) + ":" + decimal_token(&d);
}

TEST_F(Model, EveryKindRoundTripsAndDefaultsWhenNeverSet) {
    GuidValue guid;
    for (int i = 0; i < 16; ++i) guid.bytes[i] = static_cast<uint8_t>(i * 17);
    const DecimalValue dec{-1, -1, -1, static_cast<int32_t>(0x801C0000u)};  // sign, scale 28
    const uint8_t raw[] = {0, 255, 7};
    const ByteArrayPayload three{1, 3, raw}, empty{1, 0, nullptr}, none_bytes{0, -1, nullptr};
    const int64_t local_date = static_cast<int64_t>(0x8000000000000000ull | 630822816000000000ull);

    const RoundTrip cases[] = {
        {"string never set", nullptr, show_string, "None"},
        {"string kind 1", [](Object& o) { model::set_string(o, "P", &View(1, U"caf\u00e9")); },
         show_string, "str:caf\u00e9"},
        {"string kind 2", [](Object& o) { model::set_string(o, "P", &View(2, U"\u03a9mega")); },
         show_string, "str:\u03a9mega"},
        {"string kind 4", [](Object& o) { model::set_string(o, "P", &View(4, U"\U0001F600x")); },
         show_string, "str:\U0001F600x"},
        {"string empty", [](Object& o) { model::set_string(o, "P", &View(1, U"")); }, show_string, "str:"},
        {"string None", [](Object& o) { model::set_string(o, "P", &View::none()); }, show_string, "None"},
        {"bool never set", nullptr, show_bool, "0"},
        {"bool 2", [](Object& o) { model::set_bool(o, "P", 2); }, show_bool, "1"},
        {"bool 0", [](Object& o) { model::set_bool(o, "P", 0); }, show_bool, "0"},
        {"int never set", nullptr, show_int, "0"},
        {"int min", [](Object& o) { model::set_int(o, "P", INT64_MIN); }, show_int, "-9223372036854775808"},
        {"int max", [](Object& o) { model::set_int(o, "P", INT64_MAX); }, show_int, "9223372036854775807"},
        {"double never set", nullptr, show_double, "+0"},
        {"double -0", [](Object& o) { model::set_double(o, "P", -0.0); }, show_double, "-0"},
        {"double tiny", [](Object& o) { model::set_double(o, "P", 4.9e-324); }, show_double, "+5e-324"},
        {"datetime never set", nullptr, show_datetime, "1:0/0"},
        {"datetime local", [=](Object& o) { model::set_datetime(o, "P", local_date); }, show_datetime,
         "1:" + std::to_string(local_date) + "/0"},
        {"guid never set", nullptr, show_guid, "1:00000000-0000-0000-0000-000000000000"},
        {"guid", [&](Object& o) { model::set_guid(o, "P", &guid); }, show_guid,
         "1:33221100-5544-7766-8899-aabbccddeeff"},
        {"decimal never set", nullptr, show_decimal, "1:0"},
        {"decimal", [&](Object& o) { model::set_decimal(o, "P", &dec); }, show_decimal,
         "1:-7.9228162514264337593543950335"},
        {"bytes never set", nullptr, show_bytes, "None"},
        {"bytes", [&](Object& o) { model::set_bytes(o, "P", &three); }, show_bytes, "bytes:00ff07"},
        {"bytes empty", [&](Object& o) { model::set_bytes(o, "P", &empty); }, show_bytes, "bytes:"},
        {"bytes None", [&](Object& o) { model::set_bytes(o, "P", &none_bytes); }, show_bytes, "None"},
        {"bytes null payload", [](Object& o) { model::set_bytes(o, "P", nullptr); }, show_bytes, "None"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        ManagedHandle h = make("T.Base");
        Object& o = *obj(h);
        if (c.set) c.set(o);
        EXPECT_EQ(c.get(o), c.expected);
        EXPECT_EQ(c.get(o), c.expected);  // reading does not consume
        EXPECT_EQ(exception_types(), "");
    }
}

TEST_F(Model, ALaterSetReplacesTheValueAndPropertiesAreSeparate) {
    Object& o = *obj(make("T.Base"));
    model::set_string(o, "A", &View(1, U"first"));
    model::set_string(o, "A", &View(1, U"second"));
    model::set_string(o, "B", &View(1, U"other"));
    EXPECT_EQ(take(model::get_string(o, "A")), "str:second");
    EXPECT_EQ(take(model::get_string(o, "B")), "str:other");
    Object& p = *obj(make("T.Base"));
    EXPECT_EQ(take(model::get_string(p, "A")), "None");
}

TEST_F(Model, AValueReplacedByAnotherKindReadsAsTheNewKindOnly) {
    GuidValue guid;
    for (int i = 0; i < 16; ++i) guid.bytes[i] = static_cast<uint8_t>(i);
    const DecimalValue dec{5, 0, 0, 0};
    const uint8_t raw[] = {1, 2};
    const ByteArrayPayload two{1, 2, raw};
    struct Case {
        const char* name;
        std::function<void(Object&, ManagedHandle)> first, second;
        std::function<std::string(Object&)> get;
        std::string expected;
        std::function<void(Object&)> read_old;  // raises for the kind the value no longer has
        const char* message;
    };
    const Case cases[] = {
        {"int, then text", [](Object& o, ManagedHandle) { model::set_int(o, "P", 5); },
         [](Object& o, ManagedHandle) { model::set_string(o, "P", &View(1, U"x")); }, show_string, "str:x",
         [](Object& o) { EXPECT_EQ(model::get_int(o, "P"), 0); },
         "Property 'P' holds a String value, not a integer value."},
        {"None, then text", [](Object& o, ManagedHandle) { model::set_string(o, "P", &View::none()); },
         [](Object& o, ManagedHandle) { model::set_string(o, "P", &View(2, U"t\u00e9")); }, show_string,
         "str:t\u00e9", [](Object& o) { EXPECT_EQ(model::get_bool(o, "P"), 0); },
         "Property 'P' holds a String value, not a Boolean value."},
        {"text, then None", [](Object& o, ManagedHandle) { model::set_string(o, "P", &View(1, U"t")); },
         [](Object& o, ManagedHandle) { model::set_string(o, "P", &View::none()); }, show_string, "None",
         [](Object& o) { EXPECT_EQ(take(model::get_bytes(o, "P")), "NULL"); },
         "Property 'P' holds a String value, not a Byte[] value."},
        {"bytes, then guid", [&](Object& o, ManagedHandle) { model::set_bytes(o, "P", &two); },
         [&](Object& o, ManagedHandle) { model::set_guid(o, "P", &guid); }, show_guid,
         "1:03020100-0504-0706-0809-0a0b0c0d0e0f",
         [](Object& o) { EXPECT_EQ(take(model::get_bytes(o, "P")), "NULL"); },
         "Property 'P' holds a Guid value, not a Byte[] value."},
        {"object, then decimal", [](Object& o, ManagedHandle leaf) { model::set_object(o, "P", leaf); },
         [&](Object& o, ManagedHandle) { model::set_decimal(o, "P", &dec); }, show_decimal, "1:5",
         [](Object& o) { EXPECT_EQ(model::get_object(o, "P", "T.Leaf"), nullptr); },
         "Property 'P' holds a Decimal value, not a object value."},
        {"text, then object", [](Object& o, ManagedHandle) { model::set_string(o, "P", &View(1, U"t")); },
         [](Object& o, ManagedHandle leaf) { model::set_object(o, "P", leaf); },
         [](Object& o) {
             ManagedHandle got = model::get_object(o, "P", "T.Base");
             std::string type = type_name(got);
             tarvex_ref_release_handle(got);
             return type;
         },
         "T.Leaf",
         [](Object& o) { EXPECT_EQ(take(model::get_string(o, "P")), "NULL"); },
         "Property 'P' holds a object value, not a String value."},
        {"double, then datetime", [](Object& o, ManagedHandle) { model::set_double(o, "P", 1.5); },
         [](Object& o, ManagedHandle) { model::set_datetime(o, "P", 42); }, show_datetime, "1:42/0",
         [](Object& o) { EXPECT_EQ(model::get_double(o, "P"), 0.0); },
         "Property 'P' holds a DateTime value, not a Double value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long long live = tarvex_ref_counter("live");
        {
            ManagedHandle h = model::construct("T.Base");
            ManagedHandle leaf = model::construct("T.Leaf");
            Object& o = *obj(h);
            c.first(o, leaf);
            c.second(o, leaf);
            tarvex_ref_release_handle(leaf);
            g_raised.clear();
            EXPECT_EQ(c.get(o), c.expected);
            EXPECT_EQ(exception_types(), "");
            c.read_old(o);
            ASSERT_EQ(g_raised.size(), 1u);
            EXPECT_EQ(g_raised[0].type, "InvalidCastException");
            EXPECT_EQ(g_raised[0].message, c.message);
            g_raised.clear();
            tarvex_ref_release_handle(h);
        }
        // a displaced object died with its last reference; the stored one with its holder
        EXPECT_EQ(tarvex_ref_counter("live"), live);
    }
}

TEST_F(Model, CopiedTextAndBytesOutliveTheOriginalsValues) {
    const uint8_t raw[] = {9, 8, 7};
    const ByteArrayPayload three{1, 3, raw};
    ManagedHandle a = make("T.Base"), b = make("T.Base");
    model::set_string(*obj(a), "S", &View(1, U"shared text"));
    model::set_bytes(*obj(a), "Y", &three);
    model::copy_properties(*obj(a), *obj(b));
    model::set_string(*obj(a), "S", &View::none());
    model::set_bytes(*obj(a), "Y", nullptr);
    model::set_int(*obj(a), "N", 1);
    EXPECT_EQ(take(model::get_string(*obj(b), "S")), "str:shared text");
    EXPECT_EQ(take(model::get_bytes(*obj(b), "Y")), "bytes:090807");
    EXPECT_EQ(model::get_int(*obj(b), "N"), 0);
    EXPECT_EQ(take(model::get_string(*obj(a), "S")), "None");
    EXPECT_EQ(exception_types(), "");
}

// A deferred text's source makes its units once, at the first read of them from any of several
// threads at once; copies of the value (and of the object's properties) share the block; the
// making is no change of the object; the source dies with the made units kept, or with the
// last value when never read. A source that throws raises OutOfMemoryException and gives no
// text, and the next read makes the units.
struct CountingSource : model::TextSource {
    CountingSource(std::atomic<int>* made, std::atomic<int>* failures, std::shared_ptr<int> held)
        : made_(made), failures_(failures), held_(std::move(held)) {}
    Units make() const override {
        if (failures_->load() > 0) {
            --*failures_;
            throw std::bad_alloc();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the other readers wait meanwhile
        ++*made_;
        return u"made once: \u00e9t\u00e9";
    }
    std::atomic<int>* made_;
    std::atomic<int>* failures_;
    std::shared_ptr<int> held_;
};

// Property "S" read by 8 threads at once, half from each object.
std::vector<std::u16string> read_from_threads(const ObjectPtr& oa, const ObjectPtr& ob) {
    std::vector<std::thread> readers;
    std::vector<std::u16string> read(8);
    for (std::size_t i = 0; i < read.size(); ++i)
        readers.emplace_back([&, i] { model::text_of(i % 2 ? *oa : *ob, "S", &read[i]); });
    for (std::thread& t : readers) t.join();
    return read;
}

TEST_F(Model, ADeferredTextIsMadeOnceAtItsFirstReadAndSharedByCopies) {
    std::atomic<int> made{0}, failures{0};
    auto held = std::make_shared<int>(0);
    ManagedHandle a = make("T.Base"), b = make("T.Base");
    model::put_deferred_text(*obj(a), "S", std::make_unique<CountingSource>(&made, &failures, held));
    model::copy_properties(*obj(a), *obj(b));
    model::GraphStamp before;
    model::stamp_graph(obj(a), &before);
    EXPECT_TRUE(model::text_pending(*obj(a), "S"));
    EXPECT_TRUE(model::text_pending(*obj(b), "S"));
    EXPECT_EQ(made.load(), 0);
    std::vector<std::u16string> read = read_from_threads(obj(a), obj(b));
    EXPECT_EQ(made.load(), 1);
    for (const std::u16string& t : read) EXPECT_EQ(t, u"made once: \u00e9t\u00e9");
    EXPECT_FALSE(model::text_pending(*obj(b), "S"));  // one block for both objects
    EXPECT_EQ(held.use_count(), 1);                   // the source let go once the units were made
    EXPECT_TRUE(model::as_read(before));
    EXPECT_EQ(take(model::get_string(*obj(b), "S")), "str:made once: \xc3\xa9t\xc3\xa9");

    // never read: the source dies with the last value
    auto unread = std::make_shared<int>(0);
    model::put_deferred_text(*obj(a), "S", std::make_unique<CountingSource>(&made, &failures, unread));
    EXPECT_EQ(unread.use_count(), 2);
    model::set_string(*obj(a), "S", &View::none());
    EXPECT_EQ(unread.use_count(), 1);

    failures = 1;
    model::put_deferred_text(*obj(a), "S", std::make_unique<CountingSource>(&made, &failures, held));
    EXPECT_EQ(take(model::get_string(*obj(a), "S")), "NULL");
    EXPECT_EQ(exception_types(), "OutOfMemoryException");
    EXPECT_TRUE(model::text_pending(*obj(a), "S"));
    EXPECT_EQ(take(model::get_string(*obj(a), "S")), "str:made once: \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(made.load(), 2);
    EXPECT_EQ(exception_types(), "OutOfMemoryException");
}

// A remaking source (a loaded body, made from the text its message keeps) makes the units for
// each read, from any number of threads at once, and the block keeps none of them: every read
// gets the same text, the block stays pending, the source is kept and shared by copies, and
// the reads are no change. A value the source cannot make raises OutOfMemoryException.
struct RemakingSource : CountingSource {
    using CountingSource::CountingSource;
    bool remakes() const override { return true; }
};

TEST_F(Model, ARemakingDeferredTextIsMadeForEachReadAndNotKept) {
    std::atomic<int> made{0}, failures{0};
    auto held = std::make_shared<int>(0);
    ManagedHandle a = make("T.Base"), b = make("T.Base");
    model::put_deferred_text(*obj(a), "S", std::make_unique<RemakingSource>(&made, &failures, held));
    model::copy_properties(*obj(a), *obj(b));
    model::GraphStamp before;
    model::stamp_graph(obj(a), &before);
    std::vector<std::u16string> read = read_from_threads(obj(a), obj(b));
    EXPECT_EQ(made.load(), 8);
    for (const std::u16string& t : read) EXPECT_EQ(t, u"made once: \u00e9t\u00e9");
    EXPECT_TRUE(model::text_pending(*obj(a), "S"));  // no units kept beside the source
    EXPECT_TRUE(model::text_pending(*obj(b), "S"));
    EXPECT_EQ(take(model::get_string(*obj(b), "S")), "str:made once: \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(made.load(), 9);
    EXPECT_TRUE(model::text_pending(*obj(b), "S"));
    EXPECT_EQ(held.use_count(), 2);  // the source, shared by both objects' values
    EXPECT_TRUE(model::as_read(before));
    // a copy for another object (a conversion's) makes its units once and keeps them
    ManagedHandle c = make("T.Base");
    model::Value v;
    ASSERT_EQ(model::read(*obj(a), "S", model::Kind::String, &v), model::Found::Ok);
    model::write(*obj(c), "S", model::kept_once(std::move(v)));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(take(model::get_string(*obj(c), "S")), "str:made once: \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(made.load(), 10);
    EXPECT_FALSE(model::text_pending(*obj(c), "S"));
    EXPECT_TRUE(model::text_pending(*obj(a), "S"));
    failures = 1;
    EXPECT_EQ(take(model::get_string(*obj(a), "S")), "NULL");
    EXPECT_EQ(exception_types(), "OutOfMemoryException");
    EXPECT_EQ(take(model::get_string(*obj(a), "S")), "str:made once: \xc3\xa9t\xc3\xa9");
    model::set_string(*obj(a), "S", &View::none());
    model::set_string(*obj(b), "S", &View::none());
    EXPECT_EQ(held.use_count(), 1);
}

TEST_F(Model, ObjectPropertiesHandOutNewHandlesWithTheDynamicTypeKey) {
    Object& o = *obj(make("T.Base"));
    ManagedHandle leaf = make("T.Leaf");
    ObjectArg rec{0, leaf};
    model::set_record(o, "Typed", &rec);

    TypedHandle th{nullptr, nullptr};
    ASSERT_EQ(model::get_typed(o, "Typed", "T.IBase", &th), 1);
    own(th.handle);
    EXPECT_NE(th.handle, leaf);
    EXPECT_EQ(object_id(th.handle), object_id(leaf));
    EXPECT_EQ(th.type_key, model::type_key("T.Leaf"));

    ResultRecord rr{9, nullptr, nullptr};
    ASSERT_EQ(model::get_result_record(o, "Typed", "T.IBase", &rr), 1);
    own(static_cast<ManagedHandle>(rr.value));
    EXPECT_EQ(rr.kind, 1);
    EXPECT_EQ(object_id(rr.value), object_id(leaf));
    EXPECT_EQ(rr.type_key, model::type_key("T.Leaf"));

    model::set_object(o, "Plain", leaf);
    ManagedHandle got = own(model::get_object(o, "Plain", "T.Base"));
    EXPECT_EQ(object_id(got), object_id(leaf));
    EXPECT_EQ(exception_types(), "");
}

TEST_F(Model, ClassTypedPropertiesAreCreatedOnFirstUseOnly) {
    Object& o = *obj(make("T.Base"));
    ManagedHandle first = own(model::get_object(o, "Mid", "T.Mid"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(type_name(first), "T.Mid");
    ManagedHandle second = own(model::get_object(o, "Mid", "T.Mid"));
    EXPECT_EQ(object_id(second), object_id(first));

    // Only registered classes are made; None otherwise, without a raise.
    for (const char* declared : {"T.IBase", "T.Statics", "T.Color", "No.Such"}) {
        EXPECT_EQ(model::get_object(o, declared, declared), nullptr) << declared;
        TypedHandle th{reinterpret_cast<void*>(1), reinterpret_cast<void*>(1)};
        EXPECT_EQ(model::get_typed(o, declared, declared, &th), 1);
        EXPECT_EQ(th.handle, nullptr);
        EXPECT_EQ(th.type_key, nullptr);
        ResultRecord rr{9, reinterpret_cast<void*>(1), nullptr};
        EXPECT_EQ(model::get_result_record(o, declared, declared, &rr), 1);
        EXPECT_EQ(rr.kind, 0);
        EXPECT_EQ(rr.value, nullptr);
    }
    TypedHandle th{nullptr, nullptr};
    EXPECT_EQ(model::get_typed(o, "Made", "T.Leaf", &th), 1);
    own(th.handle);
    EXPECT_EQ(th.type_key, model::type_key("T.Leaf"));

    // Cleared stays cleared.
    model::set_object(o, "Mid", nullptr);
    EXPECT_EQ(model::get_object(o, "Mid", "T.Mid"), nullptr);
    EXPECT_EQ(model::get_object(o, nullptr, "T.Mid"), nullptr);
    EXPECT_EQ(exception_types(), "ArgumentException");
}

TEST_F(Model, BadArgumentsRaiseAndLeaveTheStoreUnchanged) {
    ManagedHandle freed = model::construct("T.Leaf");
    tarvex_ref_release_handle(freed);
    const UnicodeView bad_kind{3, 3, "abc"}, bad_len{-2, 2, u""}, no_data{4, 1, nullptr};
    const ByteArrayPayload bad_bytes{1, -5, "x"}, no_bytes{1, 2, nullptr};
    const ObjectArg freed_rec{0, freed};
    struct Case {
        const char* name;
        std::function<void(Object&)> call;
        const char* exception;
    };
    const Case cases[] = {
        {"null view", [](Object& o) { model::set_string(o, "S", nullptr); }, "ArgumentException"},
        {"view kind 3", [&](Object& o) { model::set_string(o, "S", &bad_kind); }, "ArgumentException"},
        {"view length -2", [&](Object& o) { model::set_string(o, "S", &bad_len); }, "ArgumentException"},
        {"view without data", [&](Object& o) { model::set_string(o, "S", &no_data); }, "ArgumentException"},
        {"bytes length -5", [&](Object& o) { model::set_bytes(o, "S", &bad_bytes); }, "ArgumentException"},
        {"bytes without data", [&](Object& o) { model::set_bytes(o, "S", &no_bytes); }, "ArgumentException"},
        {"null guid", [](Object& o) { model::set_guid(o, "S", nullptr); }, "ArgumentException"},
        {"null decimal", [](Object& o) { model::set_decimal(o, "S", nullptr); }, "ArgumentException"},
        {"freed handle", [&](Object& o) { model::set_object(o, "S", freed); }, "ObjectDisposedException"},
        {"freed record", [&](Object& o) { model::set_record(o, "S", &freed_rec); }, "ObjectDisposedException"},
        {"null record", [](Object& o) { model::set_record(o, "S", nullptr); }, "ArgumentException"},
        {"null name", [](Object& o) { model::set_int(o, nullptr, 1); }, "ArgumentException"},
        {"string as int", [](Object& o) { EXPECT_EQ(model::get_int(o, "S"), 0); }, "InvalidCastException"},
        {"string as object", [](Object& o) { EXPECT_EQ(model::get_object(o, "S", "T.Leaf"), nullptr); },
         "InvalidCastException"},
        {"string as bytes", [](Object& o) { EXPECT_EQ(take(model::get_bytes(o, "S")), "NULL"); },
         "InvalidCastException"},
        {"null datetime out", [](Object& o) { EXPECT_EQ(model::get_datetime(o, "S", nullptr), 0); },
         "ArgumentException"},
        {"null typed out", [](Object& o) { EXPECT_EQ(model::get_typed(o, "S", "T.Leaf", nullptr), 0); },
         "ArgumentException"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object& o = *obj(make("T.Base"));
        model::set_string(o, "S", &View(1, U"kept"));
        g_raised.clear();
        c.call(o);
        EXPECT_EQ(exception_types(), c.exception);
        g_raised.clear();
        EXPECT_EQ(take(model::get_string(o, "S")), "str:kept");
    }
}

TEST_F(Model, MissingCallbacksRaiseInvalidOperation) {
    Object& o = *obj(make("T.Base"));
    model::set_bytes(o, "B", nullptr);
    set_callback("SetPyObjApiCallbacks", nullptr);
    EXPECT_EQ(take(model::get_string(o, "S")), "NULL");
    set_callback("SetPyBytesBuilderCallback", nullptr);
    const ByteArrayPayload one{1, 1, "x"};
    model::set_bytes(o, "B", &one);
    EXPECT_EQ(take(model::get_bytes(o, "B")), "NULL");
    set_callback("SetPyStrBuilderCallback", nullptr);
    model::set_string(o, "S", &View(1, U"x"));
    EXPECT_EQ(model::get_string(o, "S"), nullptr);
    set_callback("SetPyStrBuilderCallback", reinterpret_cast<const void*>(&fake_str));
    // Without a str builder the raise itself passes NULL texts.
    EXPECT_EQ(exception_types(), "InvalidOperationException,InvalidOperationException,<NULL>");
    EXPECT_NE(call_log().find("! InvalidOperationException: No str builder is registered."), std::string::npos);
}

TEST_F(Model, BoxingCopiesPropertiesIntoAnIndependentObject) {
    ManagedHandle value = make("T.Base");
    model::set_int(*obj(value), "N", 5);
    ManagedHandle boxed = own(entry<BoxStcTargetEntry>(kExchange, "BoxStcTarget")(value));
    EXPECT_EQ(model::get_int(*obj(boxed), "N"), 5);
    model::set_int(*obj(boxed), "N", 6);
    EXPECT_EQ(model::get_int(*obj(value), "N"), 5);
    EXPECT_NE(object_id(boxed), object_id(value));
}

// ---- the generated shape ----------------------------------------------------------------

TEST_F(Model, GeneratedEntriesConstructGetSetAndCast) {
    auto ctor = entry<ManagedHandle (*)(const UnicodeView*, ManagedHandle)>(kMailClass, "ctor_000_MailMessage");
    auto get_subject = entry<PyObjectRef (*)(ManagedHandle)>(kMailClass, "get_Subject");
    auto set_subject = entry<void (*)(ManagedHandle, const UnicodeView*)>(kMailClass, "set_Subject");
    auto getsa = entry<PyObjectRef (*)()>(kMailClass, "getsa_HeaderFormat");
    auto setsa = entry<void (*)(const UnicodeView*)>(kMailClass, "setsa_HeaderFormat");
    auto load = entry<ManagedHandle (*)(const UnicodeView*)>(kMailClass, "call_000_Load");
    auto cast_to = entry<BtpCastRecordEntry>(kMailClass, "btp_CastTo");
    auto type_of = entry<BtpTypeOfEntry>(kMailClass, "btp_TypeOf");

    ManagedHandle mail = own(ctor(&View(1, U"x.eml"), nullptr));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(type_name(mail), "Tarvex.Email.MailMessage");
    EXPECT_EQ(take(get_subject(mail)), "None");
    set_subject(mail, &View(2, U"Hello \"you\""));
    EXPECT_EQ(take(get_subject(mail)), "str:Hello \"you\"");

    EXPECT_EQ(take(getsa()), "None");
    setsa(&View(1, U"RFC"));
    EXPECT_EQ(take(getsa()), "str:RFC");
    setsa(&View::none());

    ManagedHandle loaded = own(load(&View(1, U"a")));
    EXPECT_EQ(type_name(loaded), "Tarvex.Email.MailMessage");
    EXPECT_NE(object_id(loaded), object_id(mail));

    ManagedHandle cast = nullptr;
    ObjectArg src{0, mail};
    EXPECT_EQ(cast_to(&src, &cast), 1);
    own(cast);
    EXPECT_EQ(object_id(cast), object_id(mail));
    ManagedHandle type = nullptr;
    EXPECT_EQ(type_of(&type), 1);
    own(type);
    EXPECT_EQ(to_string_of(type), "Tarvex.Email.MailMessage");
    EXPECT_EQ(entry<int32_t (*)(ManagedHandle, ManagedHandle)>(kObjectHost, "IsTypeOf")(mail, type), 1);

    // A scripted raise replaces the call; a bad handle raises.
    tarvex_ref_raise_next("get_Subject", "InvalidOperationException", "scripted");
    EXPECT_EQ(get_subject(mail), nullptr);
    EXPECT_EQ(get_subject(nullptr), nullptr);
    EXPECT_EQ(exception_types(), "InvalidOperationException,ArgumentException");

    std::string id = "#" + std::to_string(object_id(mail));
    std::string log = call_log();
    for (const std::string& line : {
             std::string("ctor_000_MailMessage \"x.eml\" null\n"),
             "set_Subject " + id + " \"Hello \\\"you\\\"\"\n",
             std::string("setsa_HeaderFormat \"RFC\"\ngetsa_HeaderFormat\n"),
             std::string("setsa_HeaderFormat null\n"),
             "btp_CastTo {0:" + id + "}\n",
             "get_Subject " + id + "\n! InvalidOperationException: scripted\n",
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
    }
}

// ---- result scripts ---------------------------------------------------------------------

TEST_F(Model, ScriptsAreTakenOnceInOrderPerEntryAndCategory) {
    Call c("call_001_Count");
    Call other("call_002_Other");
    tarvex_ref_script_next("call_001_Count", "int", 5, nullptr);
    tarvex_ref_script_next("call_001_Count", "int", 6, nullptr);
    tarvex_ref_script_next("call_001_Count", "type", 0, "T.Leaf");
    EXPECT_EQ(model::result_int(other, -1), -1);
    EXPECT_EQ(model::result_int(c, -1), 5);
    ManagedHandle leaf = own(model::result_object(c, "T.Base"));  // the "type" queue, not "int"
    EXPECT_EQ(type_name(leaf), "T.Leaf");
    EXPECT_EQ(model::result_int(c, -1), 6);
    EXPECT_EQ(model::result_int(c, -1), -1);
    ManagedHandle plain = own(model::result_object(c, "T.Base"));
    EXPECT_EQ(type_name(plain), "T.Base");

    struct Case {
        const char* what;
        long long value;
        const char* text;
        std::function<std::string(const Call&)> result;
        std::string scripted, unscripted;
    };
    const Case cases[] = {
        {"int", 1, nullptr, [](const Call& k) { return std::to_string(model::result_bool(k)); }, "1", "0"},
        {"int", 3, "2.5", [](const Call& k) { return f64_token(model::result_double(k)); }, "2.5", "0"},
        {"int", 3, nullptr, [](const Call& k) { return f64_token(model::result_double(k)); }, "3", "0"},
        {"int", -42, nullptr,
         [](const Call& k) {
             DateTimeRecord r{1, 1};
             std::string rc = std::to_string(model::result_datetime(k, &r));
             return rc + ":" + std::to_string(r.value) + "/" + std::to_string(r.offset);
         },
         "1:-42/0", "1:0/0"},
        {"string", 0, "caf\xc3\xa9", [](const Call& k) { return take(model::result_string(k)); },
         "str:caf\xc3\xa9", "str:"},
        {"string", 0, nullptr, [](const Call& k) { return take(model::result_string(k)); }, "None", "str:"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.what) + " " + k.scripted);
        Call call("call_003_Value");
        tarvex_ref_script_next("call_003_Value", k.what, k.value, k.text);
        EXPECT_EQ(k.result(call), k.scripted);
        EXPECT_EQ(k.result(call), k.unscripted);
    }

    // reset drops scripts; unknown scripts are not queued.
    tarvex_ref_script_next("call_001_Count", "int", 9, nullptr);
    tarvex_ref_script_next("call_001_Count", "bogus", 9, nullptr);
    tarvex_ref_script_next(nullptr, "int", 9, nullptr);
    tarvex_ref_reset();
    EXPECT_EQ(model::result_int(c, -1), -1);
    EXPECT_EQ(exception_types(), "");
}

TEST_F(Model, HandleScriptsReturnTheScriptedObjectEvenAfterItsHandleIsFreed) {
    const long long objects0 = tarvex_ref_counter("objects");
    ManagedHandle target = model::construct("T.Other");
    int64_t id = object_id(target);
    tarvex_ref_script_next("call_004_Find", "handle", reinterpret_cast<intptr_t>(target), nullptr);
    tarvex_ref_release_handle(target);
    tarvex_ref_script_next("call_004_Find", "handle", reinterpret_cast<intptr_t>(target), nullptr);

    Call c("call_004_Find");
    TypedHandle th{nullptr, nullptr};
    ASSERT_EQ(model::result_typed(c, "T.Base", &th), 1);
    own(th.handle);
    EXPECT_EQ(object_id(th.handle), id);
    EXPECT_EQ(th.type_key, model::type_key("T.Other"));
    // The second script names a handle that was freed when scripted.
    EXPECT_EQ(model::result_object(c, "T.Base"), nullptr);
    EXPECT_EQ(exception_types(), "ArgumentException");
    tarvex_ref_release_handle(th.handle);
    owned_.clear();
    EXPECT_EQ(tarvex_ref_counter("objects"), objects0);
}

TEST_F(Model, ResultRecordsTakeTheScriptedKind) {
    struct Case {
        long long kind;  // -1: not scripted
        int32_t expected_kind;
        const char* key_type;  // null: no key
        bool has_handle;
    };
    const Case cases[] = {
        {-1, 1, "T.Leaf", true}, {0, 0, "T.Base", true}, {1, 1, "T.Leaf", true},
        {2, 2, nullptr, false},  {7, 7, "T.Leaf", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        Call c("call_005_Make");
        if (k.kind >= 0) tarvex_ref_script_next("call_005_Make", "kind", k.kind, nullptr);
        tarvex_ref_script_next("call_005_Make", "type", 0, "T.Leaf");
        ResultRecord rr{-5, nullptr, nullptr};
        ASSERT_EQ(model::result_record(c, "T.Base", &rr), 1);
        EXPECT_EQ(rr.kind, k.expected_kind);
        EXPECT_EQ(rr.type_key, k.key_type ? model::type_key(k.key_type) : nullptr);
        if (k.has_handle) {
            own(rr.value);
            EXPECT_EQ(type_name(rr.value), "T.Leaf");
        } else {
            EXPECT_EQ(rr.value, &g_none);  // borrowed: no reference left behind
        }
        tarvex_ref_reset();
    }
}

// ---- casts, reflection, enumerations ---------------------------------------------------

TEST_F(Model, CastsFollowTheDynamicType) {
    struct Case {
        const char* object_type;
        const char* target;
        int32_t expected;
    };
    const Case cases[] = {
        {"T.Leaf", "T.Base", 1}, {"T.Leaf", "T.IRoot", 1}, {"T.Base", "T.Leaf", 0},
        {"T.Other", "T.IBase", 0}, {"T.Other", "System.Object", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.object_type) + " -> " + k.target);
        ManagedHandle h = make(k.object_type);
        ManagedHandle out = reinterpret_cast<ManagedHandle>(1);
        EXPECT_EQ(model::cast_handle(k.target, h, &out), k.expected);
        own(out);
        EXPECT_EQ(out != nullptr, k.expected == 1);
        if (out) {
            EXPECT_EQ(object_id(out), object_id(h));
        }
        ObjectArg rec{0, h};
        out = nullptr;
        EXPECT_EQ(model::cast_record(k.target, &rec, &out), k.expected);
        own(out);
        EXPECT_EQ(model::is_assignable_handle(k.target, h), k.expected);
        EXPECT_EQ(model::is_assignable_record(k.target, &rec), k.expected);
        out = nullptr;
        EXPECT_EQ(model::reinterpret(k.target, h, &out), k.expected);
        own(out);
        EXPECT_EQ(exception_types(), k.expected ? "" : "InvalidCastException");
        g_raised.clear();
    }

    // A derived dynamic type set by a test changes the answers.
    ManagedHandle h = make("T.Base");
    ManagedHandle out = nullptr;
    EXPECT_EQ(model::cast_handle("T.Leaf", h, &out), 0);
    EXPECT_EQ(tarvex_ref_set_object_type(h, "T.Leaf"), 1);
    EXPECT_EQ(model::cast_handle("T.Leaf", h, &out), 1);
    own(out);
    EXPECT_EQ(type_name(h), "T.Leaf");
    char buf[4];
    EXPECT_EQ(tarvex_ref_object_type(h, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "T.L");
    EXPECT_EQ(tarvex_ref_object_type(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(tarvex_ref_set_object_type(h, nullptr), 0);
}

TEST_F(Model, CastsOfNoneAndBadSources) {
    ManagedHandle freed = model::construct("T.Leaf");
    tarvex_ref_release_handle(freed);
    const ObjectArg none{0, nullptr}, stale{0, freed};
    ManagedHandle out = reinterpret_cast<ManagedHandle>(1);
    struct Case {
        const char* name;
        std::function<long(void)> call;
        long expected;
        const char* exception;
    };
    const Case cases[] = {
        {"record None", [&] { return model::cast_record("T.Base", &none, &out); }, 0, ""},
        {"handle None", [&] { return model::cast_handle("T.Base", nullptr, &out); }, 0, ""},
        {"null record", [&] { return model::cast_record("T.Base", nullptr, &out); }, -1, "ArgumentException"},
        {"stale record", [&] { return model::cast_record("T.Base", &stale, &out); }, -1, "ObjectDisposedException"},
        {"null out", [&] { return model::cast_handle("T.Base", freed, nullptr); }, -1, "ArgumentException"},
        {"assignable None", [&] { return long{model::is_assignable_record("T.Base", &none)}; }, 0, ""},
        {"assignable stale", [&] { return long{model::is_assignable_handle("T.Base", freed)}; }, 0,
         "ObjectDisposedException"},
        {"reinterpret None", [&] { return model::reinterpret("T.Base", nullptr, &out); }, 0, "ArgumentException"},
        {"enum None", [&] {
             int32_t v = 9;
             return model::enum_cast_handle("T.Color", nullptr, &v) * 100L + v; }, 0, ""},
        {"enum stale", [&] {
             int32_t v = 9;
             return model::enum_cast_record("T.Color", &stale, &v); }, -1, "ObjectDisposedException"},
        {"type_of null out", [&] { return model::type_of("T.Base", nullptr); }, 0, "ArgumentException"},
        {"construct null", [&] { return model::construct(nullptr) ? 1L : 0L; }, 0, "ArgumentException"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        g_raised.clear();
        out = reinterpret_cast<ManagedHandle>(1);
        EXPECT_EQ(k.call(), k.expected);
        EXPECT_EQ(exception_types(), k.exception);
    }
}

TEST_F(Model, ScriptedAssignabilityAnswersFirst) {
    auto is_assignable = entry<BtpIsAssignableHandleEntry>(kMailClass, "btp_IsAssignable");
    ManagedHandle other = make("T.Other");
    tarvex_ref_script_next("btp_IsAssignable", "assignable", 1, nullptr);
    tarvex_ref_script_next("btp_IsAssignable", "assignable", 0, nullptr);
    EXPECT_EQ(is_assignable(other), 1);
    EXPECT_EQ(is_assignable(nullptr), 0);  // the scripted answer, no raise
    EXPECT_EQ(exception_types(), "");
    EXPECT_EQ(is_assignable(other), 0);
    ManagedHandle mail = make("Tarvex.Email.MailMessage");
    EXPECT_EQ(is_assignable(mail), 1);
    // Outside a Call no entry's script applies.
    tarvex_ref_script_next("btp_IsAssignable", "assignable", 1, nullptr);
    EXPECT_EQ(model::is_assignable_handle("T.Base", other), 0);
}

TEST_F(Model, EnumerationsBoxCastAndDescribeTheirType) {
    ManagedHandle red = nullptr;
    ASSERT_EQ(model::enum_as_uni_enum("T.Color", -3, &red), 1);
    own(red);
    EXPECT_EQ(type_name(red), "T.Color");
    int32_t v = 0;
    EXPECT_EQ(model::enum_cast_handle("T.Color", red, &v), 1);
    EXPECT_EQ(v, -3);
    ObjectArg rec{1, red};
    v = 0;
    EXPECT_EQ(model::enum_cast_record("T.Color", &rec, &v), 1);
    EXPECT_EQ(v, -3);
    v = 9;
    EXPECT_EQ(model::enum_cast_handle("T.Shade", red, &v), 0);
    EXPECT_EQ(v, 0);
    v = 0;
    EXPECT_EQ(model::enum_reinterpret("T.Color", red, &v), 1);
    EXPECT_EQ(v, -3);
    EXPECT_EQ(model::enum_reinterpret("T.Shade", red, &v), 0);
    EXPECT_EQ(exception_types(), "InvalidCastException");

    ManagedHandle type = nullptr;
    ASSERT_EQ(model::enum_get_type("T.Color", 5, &type), 1);
    own(type);
    EXPECT_EQ(type_name(type), "System.RuntimeType");
    EXPECT_EQ(to_string_of(type), "T.Color");
    EXPECT_EQ(entry<int32_t (*)(ManagedHandle, ManagedHandle)>(kObjectHost, "IsTypeOf")(red, type), 1);
}

TEST_F(Model, StaticObjectsAreOnePerType) {
    ObjectPtr a = model::static_object("T.Statics");
    EXPECT_EQ(model::static_object("T.Statics"), a);
    EXPECT_NE(model::static_object("T.Other"), a);
    model::set_int(*a, "Count", 4);
    EXPECT_EQ(model::get_int(*model::static_object("T.Statics"), "Count"), 4);
    EXPECT_EQ(a->type(), "T.Statics");
}

// ---- call-log formatting ----------------------------------------------------------------

TEST_F(Model, CallLogFormatsEveryArgumentKind) {
    const uint16_t lone[] = {'a', 0xD800, 'b'};
    const UnicodeView lone_view{3, 2, lone}, bad_view{1, 3, "x"};
    GuidValue guid;
    for (int i = 0; i < 16; ++i) guid.bytes[i] = static_cast<uint8_t>(i);
    const DecimalValue d150{150, 0, 0, 2 << 16}, dneg{5, 0, 0, static_cast<int32_t>(0x80000000u)},
        dzero{0, 0, 0, 3 << 16}, dmax{-1, -1, -1, 0}, dbad{1, 0, 0, 29 << 16};
    const ByteArrayPayload b3{1, 3, "abc"}, bnone{0, -1, nullptr};
    const StreamArg st{2, nullptr};
    const VariantRecord var{14, nullptr};
    const GenericArg gen{3, nullptr};
    const ObjectArg none_arg{1, nullptr};
    struct Case {
        std::function<void(Call&)> add;
        std::string token;
    };
    const Case cases[] = {
        {[](Call& c) { c.view(&View(1, U"caf\u00e9")); }, "\"caf\xc3\xa9\""},
        {[](Call& c) { c.view(&View(4, U"\U0001F600")); }, "\"\xf0\x9f\x98\x80\""},
        {[](Call& c) { c.view(&View(2, U"a\"b\\c\nd\te\x01")); }, "\"a\\\"b\\\\c\\nd\\te\\x01\""},
        {[&](Call& c) { c.view(&lone_view); }, "\"a\\uD800b\""},
        {[](Call& c) { c.view(&View::none()); }, "null"},
        {[](Call& c) { c.view(nullptr); }, "null"},
        {[&](Call& c) { c.view(&bad_view); }, "?view"},
        {[](Call& c) { c.boolean(1).boolean(0).boolean(7); }, "true false true"},
        {[](Call& c) { c.i64(-9); }, "-9"},
        {[](Call& c) { c.f64(0.1).f64(-0.0).f64(1e300).f64(2.5); }, "0.1 -0 1e+300 2.5"},
        {[](Call& c) {
             c.f64(std::numeric_limits<double>::quiet_NaN()).f64(-std::numeric_limits<double>::infinity());
         },
         "nan -inf"},
        {[](Call& c) { c.datetime(630822816000000000); }, "dt:630822816000000000"},
        {[&](Call& c) { c.guid(&guid).guid(nullptr); }, "03020100-0504-0706-0809-0a0b0c0d0e0f null"},
        {[&](Call& c) { c.decimal(&d150).decimal(&dneg).decimal(&dzero); }, "1.50 -5 0.000"},
        {[&](Call& c) { c.decimal(&dmax).decimal(&dbad).decimal(nullptr); },
         "79228162514264337593543950335 ?decimal null"},
        {[&](Call& c) { c.bytes(&b3).bytes(&bnone).bytes(nullptr); }, "bytes[3] null null"},
        {[&](Call& c) { c.stream(&st).stream(nullptr); }, "stream{2} null"},
        {[&](Call& c) { c.variant(&var).variant(nullptr); }, "variant{14} null"},
        {[&](Call& c) { c.generic(&gen).generic(nullptr); }, "generic{3} null"},
        {[&](Call& c) { c.object_arg(&none_arg).object_arg(nullptr).handle(nullptr); }, "{1:null} null null"},
    };
    for (const Case& k : cases) {
        tarvex_ref_reset();
        {
            Call c("E");
            k.add(c);
            c.begin();
        }
        EXPECT_EQ(call_log(), "E " + k.token + "\n");
    }
}

TEST_F(Model, TheCurrentEntryIsTheInnermostLiveCall) {
    EXPECT_STREQ(current_entry(), "");
    {
        Call outer("Outer");
        {
            Call inner("Inner");
            EXPECT_STREQ(current_entry(), "Inner");
        }
        EXPECT_STREQ(current_entry(), "Outer");
    }
    EXPECT_STREQ(current_entry(), "");
}

// A text kept as the elements of a collection is read as an address list whether the element
// class keeps a display name or not: semicolons separate as commas do, and a comment never splits.
TEST(Keeps, ATextListIsReadAsAnAddressListWithOrWithoutANameProperty) {
    View text(2, U"Ann <a@x.org>; b@x.org, c@x.org (Cy, C)");
    for (const char* name_prop : {"Name", static_cast<const char*>(nullptr)}) {
        ObjectPtr o = new_object("T.Base");
        ASSERT_TRUE(keep::text_list(*o, "Cc", "T.Other", "T.Leaf", "Address", name_prop, &text));
        ObjectPtr list = model::object_of(*o, "Cc");
        ASSERT_TRUE(list);
        std::vector<std::string> got;
        for (const ObjectPtr& item : behaviour::objects_in(*list)) {
            std::u16string address, name;
            model::text_of(*item, "Address", &address);
            std::string one = tarvex_ref_text::utf8_of(address);
            if (model::text_of(*item, "Name", &name)) one += " / " + tarvex_ref_text::utf8_of(name);
            got.push_back(one);
        }
        std::vector<std::string> want = name_prop ? std::vector<std::string>{"a@x.org / Ann", "b@x.org", "c@x.org / Cy, C"}
                                                  : std::vector<std::string>{"a@x.org", "b@x.org", "c@x.org"};
        EXPECT_EQ(got, want);
    }
}

// The settings rule judges a class-typed value by what it holds: a new object of its kind (what
// a getter gives for a value never set) is at its default; one holding a value or an element is
// a setting, refused by name unless the table lists it.
TEST_F(Model, TheSettingsRuleRefusesAClassTypedValueThatHoldsSomething) {
    const char* kClient = "Tarvex.Email.Clients.Imap.ImapClient";
    ObjectPtr client = new_object(kClient);
    model::put_object(*client, "Extra", new_object("T.Leaf"));
    model::put_object(*client, "ClientIdentificationInfo", new_object("T.Leaf"));
    EXPECT_FALSE(options::refuses_unfollowed(*client));
    EXPECT_EQ(exception_types(), "");
    ObjectPtr listed = model::object_of(*client, "ClientIdentificationInfo");
    model::set_int(*listed, "Value", 1);  // a listed setting holding a value stays fine
    EXPECT_FALSE(options::refuses_unfollowed(*client));
    for (bool element : {false, true}) {
        ObjectPtr extra = new_object("T.Leaf");
        if (element)
            behaviour::append(*extra, new_object("T.Leaf"));
        else
            model::set_int(*extra, "Value", 1);
        model::put_object(*client, "Extra", extra);
        g_raised.clear();
        EXPECT_TRUE(options::refuses_unfollowed(*client)) << element;
        ASSERT_EQ(g_raised.size(), 1u);
        EXPECT_EQ(g_raised[0].type, "NotSupportedException");
        EXPECT_NE(g_raised[0].message.find("ImapClient.Extra."), std::string::npos) << g_raised[0].message;
    }
    g_raised.clear();
}

}  // namespace
