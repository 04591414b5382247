// The shared part of the reference side's collection tests: a stand-in Python
// side (refcounted fake objects, the static reader and builder tables), the
// entry lookups and the fixture that checks every handle and reference comes
// back. Everything is inline: one instance in the test executable.
#ifndef TARVEX_REFCLR_COLLECTION_FIXTURE_H
#define TARVEX_REFCLR_COLLECTION_FIXTURE_H
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#define TARVEX_GENERIC_TABLES_DATA_ONLY
#include "generic_tables.h"
#include "list_entries.h"
#include "callback_tables.h"
#include "objects/list_ops.h"
#include "objects/model.h"
#include "core/registry.h"
#include "../common/text.h"
#include "unicode_view.h"

extern "C" {
int32_t tarvex_interop_get_entry(const char* type, const char* method, void** out);
void tarvex_ref_reset(void);
int tarvex_ref_call_log(char* buf, int cap);
long long tarvex_ref_counter(const char* name);
void* tarvex_ref_new_object(const char* type_name);
void tarvex_ref_release_handle(void* handle);
void tarvex_ref_raise_next(const char* entry, const char* exc_type, const char* message);
void tarvex_ref_script_next(const char* entry, const char* what, long long value, const char* text);
int tarvex_ref_set_object_type(void* handle, const char* type);
int tarvex_ref_set_list_items(void* handle, const char* const* items, int count);
int tarvex_ref_list_append(void* handle, const char* kind, long long value, const char* text, void* ref);
int tarvex_ref_list_text(void* handle, char* buf, int cap);
}

namespace coltest {

using namespace tarvex_ref;

inline const model::TypeDef kTestTypes[] = {{"T.Element", nullptr, nullptr, model::kClass}};
inline const model::TypeTable kTestTypeReg(kTestTypes);

// ---- a stand-in for the Python side: refcounted fake objects ------------------------------
struct Fake {
    enum Kind { None, Str, Int, Wrapper, Date, Bytes, Other } kind = Other;
    long refs = 1;
    std::u16string s;
    std::vector<uint8_t> b;  // Bytes: a bytearray's contents
    int64_t i = 0;
    bool big = false;  // an int beyond 64 bits
    ManagedHandle handle = nullptr;
    void* key = nullptr;
};
inline Fake g_none{Fake::None};
inline std::set<Fake*> g_alive;
inline std::string g_py_error;  // the "pending Python error" of a failed reader

// Python callbacks never run under state_mutex(): every fake callback checks.
// (try_lock on a mutex this thread holds fails with EBUSY on this platform.)
inline long g_locked_calls = 0;
inline void check_unlocked() {
    if (state_mutex().try_lock()) state_mutex().unlock();
    else ++g_locked_calls;
}

inline Fake* fresh(Fake::Kind kind) {
    check_unlocked();
    auto* f = new Fake;
    f->kind = kind;
    g_alive.insert(f);
    return f;
}
inline Fake* fake_int(int64_t v, bool big = false) {
    Fake* f = fresh(Fake::Int);
    f->i = v;
    f->big = big;
    return f;
}
inline Fake* fake_str(const std::u16string& s) {
    Fake* f = fresh(Fake::Str);
    f->s = s;
    return f;
}

inline PyObjectRef build_str(const char16_t* d, int32_t n) { return fake_str(std::u16string(d, static_cast<size_t>(n))); }
// The bytes builder: a new bytearray holding a copy.
inline PyObjectRef build_bytes(const uint8_t* d, int32_t n) {
    Fake* f = fresh(Fake::Bytes);
    if (n > 0) f->b.assign(d, d + n);
    return f;
}
inline std::string hex(const std::vector<uint8_t>& b) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t c : b) out += std::string(1, kHex[c >> 4]) + kHex[c & 15];
    return out;
}
inline PyObjectRef get_none() {
    check_unlocked();
    ++g_none.refs;
    return &g_none;
}
inline void retain(PyObjectRef r) {
    check_unlocked();
    ++static_cast<Fake*>(r)->refs;
}
inline void release(PyObjectRef r) {
    check_unlocked();
    auto* f = static_cast<Fake*>(r);
    if (--f->refs > 0 || f == &g_none) return;
    if (f->kind == Fake::Wrapper && f->handle) tarvex_ref_release_handle(f->handle);
    g_alive.erase(f);
    delete f;
}
inline const ObjectApiCallbacks kObjApi = {get_none, retain, release};

inline int32_t read_string_view(PyObjectRef r, UnicodeView* out) {
    check_unlocked();
    auto* f = static_cast<Fake*>(r);
    if (f->kind != Fake::Str) return g_py_error = "TypeError: not a str", 0;
    *out = UnicodeView{static_cast<int32_t>(f->s.size()), 2, f->s.data()};
    return 1;
}
inline int32_t read_integer_value(PyObjectRef r, int64_t* out) {
    check_unlocked();
    auto* f = static_cast<Fake*>(r);
    if (f->kind != Fake::Int) return g_py_error = "TypeError: not an int", 0;
    *out = f->i;
    if (f->big) return 3;
    return f->i >= INT32_MIN && f->i <= INT32_MAX ? 1 : 2;
}
inline PyObjectRef wrap_by_dynamic_type(ManagedHandle h, void* key) {
    if (!h) return get_none();
    Fake* f = fresh(Fake::Wrapper);
    f->handle = h;
    f->key = key;
    return f;
}
inline PyObjectRef build_int64(int64_t v) { return fake_int(v); }
inline PyObjectRef build_datetime(const DateTimeRecord* r) {
    Fake* f = fresh(Fake::Date);
    f->i = r->value;
    return f;
}
inline const StaticReaderTable kReaders = {read_string_view, nullptr, read_integer_value, nullptr, nullptr, nullptr,
                                    nullptr,          nullptr, nullptr,            nullptr, nullptr};
inline const StaticBuilderTable kBuilders = {wrap_by_dynamic_type, nullptr, nullptr, nullptr, build_int64, nullptr, nullptr,
                                      nullptr,              build_datetime, nullptr, nullptr, nullptr, nullptr, nullptr};
inline const void* const kStaticTables[TARVEX_STATIC_TABLE_COUNT] = {&kReaders, &kBuilders};

inline std::string utf8(const std::u16string& s) {
    std::string out;
    tarvex_ref_text::utf16_to_utf8(s.c_str(), &out);
    return out;
}

// "NULL", "None", "str:<text>", "int:<v>", "date:<v>", "bytes:<hex>", "wrap:<type>#<id>", "other"; keeps the reference.
inline std::string show(PyObjectRef r) {
    if (!r) return "NULL";
    auto* f = static_cast<Fake*>(r);
    switch (f->kind) {
        case Fake::None: return "None";
        case Fake::Str: return "str:" + utf8(f->s);
        case Fake::Int: return f->big ? "bigint" : "int:" + std::to_string(f->i);
        case Fake::Date: return "date:" + std::to_string(f->i);
        case Fake::Bytes: return "bytes:" + hex(f->b);
        case Fake::Wrapper: return "wrap:" + model::type_key_name(f->key) + handle_token(f->handle);
        default: return "other";
    }
}
// show(), then gives the reference back.
inline std::string take(PyObjectRef r) {
    std::string s = show(r);
    if (r) release(r);
    return s;
}

struct Raised {
    std::string type, message;
};
inline std::vector<Raised> g_raised;
inline void raise_callback(PyObjectRef first, PyObjectRef second) {
    g_raised.push_back({take(first).substr(4), take(second).substr(4)});
}
inline std::string raised() {
    std::string out;
    for (const Raised& r : g_raised) out += (out.empty() ? "" : ",") + r.type;
    g_raised.clear();
    return out;
}

// ---- entries and tables -----------------------------------------------------------------------
// A body as exactly the contract's type (another type does not compile).
template <typename Fn>
inline void* exactly(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

inline std::string table(const char* kind, const char* hash) { return std::string("Tarvex.Glimmex.Generic.") + kind + "_" + hash; }
inline std::string adapter(const char* name) { return std::string("Tarvex.Glimmex.Interop.") + name; }

template <typename F>
inline F entry_if(const std::string& type, const char* method) {
    void* p = nullptr;
    return tarvex_interop_get_entry(type.c_str(), method, &p) == 0 ? reinterpret_cast<F>(p) : nullptr;
}
template <typename F>
inline F entry(const std::string& type, const char* method) {
    F f = entry_if<F>(type, method);
    EXPECT_NE(f, nullptr) << type << "/" << method;
    return f;
}

inline std::string list_text(ManagedHandle h) {
    int n = tarvex_ref_list_text(h, nullptr, 0);
    if (n < 0) return "<no list>";
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    tarvex_ref_list_text(h, &buf[0], n + 1);
    buf.resize(static_cast<size_t>(n));
    return buf;
}

inline std::vector<std::string> log_lines() {
    int n = tarvex_ref_call_log(nullptr, 0);
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    tarvex_ref_call_log(&buf[0], n + 1);
    buf.resize(static_cast<size_t>(n));
    std::vector<std::string> lines;
    std::istringstream in(buf);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

inline std::string list_type(const char* hash) { return std::string("System.Collections.Generic.List`1[") + hash + "]"; }

// The tables most tests use: Int32 elements (index walks) and Object elements.
constexpr const char* kInt = "A4A29720";
using I32 = tarvex::ListEntryTypes<int32_t, int32_t>;
inline const std::string kIntList = table("SiApiCntList", kInt);
inline const std::string kIntCollection = table("SiApiCntCollection", kInt);
constexpr const char* kObj = "F372CE9B";
using Var = tarvex::VarEntries;
inline const std::string kObjList = table("SiApiCntList", kObj);
inline const std::string kObjCollection = table("SiApiCntCollection", kObj);

class Lists : public ::testing::Test {
protected:
    void SetUp() override {
        set_callback("SetExceptionCallback", reinterpret_cast<const void*>(&raise_callback));
        set_callback("SetPyStrBuilderCallback", reinterpret_cast<const void*>(&build_str));
        set_callback("SetPyBytesBuilderCallback", reinterpret_cast<const void*>(&build_bytes));
        set_callback("SetPyObjApiCallbacks", &kObjApi);
        set_callback("SetPyStaticCallbacks", kStaticTables);
        tarvex_ref_reset();
        g_raised.clear();
        g_py_error.clear();
        live0_ = tarvex_ref_counter("live");
        alive0_ = g_alive.size();
        none0_ = g_none.refs;
    }
    void TearDown() override {
        for (Fake* f : owned_fakes_) release(f);
        for (ManagedHandle h : owned_) tarvex_ref_release_handle(h);
        // Every handle handed out and every reference taken comes back.
        EXPECT_EQ(tarvex_ref_counter("live"), live0_);
        EXPECT_EQ(g_alive.size(), alive0_);
        EXPECT_EQ(g_none.refs, none0_);
        EXPECT_EQ(g_locked_calls, 0) << "Python callbacks called under state_mutex()";
        g_locked_calls = 0;
        EXPECT_EQ(raised(), "") << "unexpected managed exceptions";
    }
    ManagedHandle own(ManagedHandle h) {
        if (h) owned_.push_back(h);
        return h;
    }
    ManagedHandle make(const std::string& type) { return own(tarvex_ref_new_object(type.c_str())); }
    Fake* keep(Fake* f) {
        owned_fakes_.push_back(f);
        return f;
    }
    // A list object holding these integers.
    ManagedHandle ints(const char* hash, const std::vector<long long>& values) {
        ManagedHandle h = make(list_type(hash));
        tarvex_ref_set_list_items(h, nullptr, 0);
        for (long long v : values) tarvex_ref_list_append(h, "int", v, nullptr, nullptr);
        return h;
    }

    long long live0_ = 0;
    size_t alive0_ = 0;
    long none0_ = 0;
    std::vector<ManagedHandle> owned_;
    std::vector<Fake*> owned_fakes_;
};

}  // namespace coltest

#endif
