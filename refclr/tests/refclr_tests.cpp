// Tests of the reference managed side: the wrapper driving the reference
// runtime, the runtime's assembly search, and the interop assembly's entries,
// handle checks and control API.
#include <algorithm>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "interop_abi.h"

extern char** environ;

// Control API of the interop assembly (linked directly; the runtime loads the
// same file, so both see one instance).
extern "C" {
int32_t tarvex_interop_get_entry(const char* type, const char* method, void** out);
void tarvex_ref_reset(void);
int tarvex_ref_call_log(char* buf, int cap);
long long tarvex_ref_counter(const char* name);
void* tarvex_ref_callback(const char* set_entry_name);
void tarvex_ref_raise_next(const char* entry, const char* exc_type, const char* message);
void* tarvex_ref_new_object(const char* type_name);
int tarvex_ref_is_live(void* handle);
void tarvex_ref_release_handle(void* handle);
int tarvex_ref_raise(const char* exc_type, const char* message);
}

namespace {

constexpr const char* kAssembly = "VekInterop.Tarvex.Email";
constexpr const char* kExchange = "Tarvex.Glimmex.Interop.ExchangeHost";
constexpr const char* kObjectHost = "Tarvex.Glimmex.Interop.ObjectHost";
constexpr int kEFail = static_cast<int>(0x80004005u);
constexpr int kEUnexpected = static_cast<int>(0x8000FFFFu);
constexpr int kEInvalidArg = static_cast<int>(0x80070057u);
constexpr int kFileNotFound = static_cast<int>(0x80070002u);
constexpr int kBadImage = static_cast<int>(0x8007000Bu);
constexpr int kNoResolver = static_cast<int>(0x80131522u);
constexpr int32_t kMissing = -2146233069;

// ---- a stand-in for the Python side of the callbacks ------------------------------
// A "str" is a heap std::u16string; the exception callback records and frees.
struct Raised {
    std::string first;
    std::string second;
};
std::vector<Raised> g_raised;

std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

PyObjectRef fake_build_str(const char16_t* data, int32_t count) {
    return new std::u16string(data, static_cast<size_t>(count));
}

char16_t* fake_build_u16(const char16_t* data, int32_t count) {
    auto* out = static_cast<char16_t*>(std::malloc((count + 1) * sizeof(char16_t)));
    std::memcpy(out, data, count * sizeof(char16_t));
    out[count] = 0;
    return out;
}

std::string take_str(PyObjectRef ref) {
    if (!ref) return "<NULL>";
    auto* s = static_cast<std::u16string*>(ref);
    std::string out = narrow(*s);
    delete s;
    return out;
}

void fake_raise(PyObjectRef first, PyObjectRef second) {
    g_raised.push_back({take_str(first), take_str(second)});
}

std::string read_text(int (*fn)(char*, int)) {
    int n = fn(nullptr, 0);
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    EXPECT_EQ(fn(&buf[0], n + 1), n);
    buf.resize(static_cast<size_t>(n));
    return buf;
}

std::string call_log() { return read_text(&tarvex_ref_call_log); }

template <typename F>
F entry(const char* type, const char* method) {
    void* p = nullptr;
    EXPECT_EQ(tarvex_interop_get_entry(type, method, &p), 0) << type << "/" << method;
    return reinterpret_cast<F>(p);
}

void set_callback(const char* name, const void* fn) {
    entry<SetCallbackEntry>(kExchange, name)(fn);
}

// Registers the fake callbacks, empties the log and the raised list.
void install_fake_python() {
    set_callback("SetExceptionCallback", reinterpret_cast<const void*>(&fake_raise));
    set_callback("SetPyStrBuilderCallback", reinterpret_cast<const void*>(&fake_build_str));
    set_callback("SetU16StrBuilderCallback", reinterpret_cast<const void*>(&fake_build_u16));
    tarvex_ref_reset();
    g_raised.clear();
}

// ---- the wrapper and runtime, loaded by path as the extension does ------------------
struct WrapApi {
    void* lib = nullptr;
    coreclr_wrap_load_fn load = nullptr;
    coreclr_wrap_initialize_fn initialize = nullptr;
    coreclr_wrap_create_delegate_fn create_delegate = nullptr;
    coreclr_wrap_shutdown_fn shutdown = nullptr;
    coreclr_wrap_is_domain_initialized_fn is_domain = nullptr;
    void (*counters)(int*, int*, int*) = nullptr;

    explicit WrapApi(const char* path) {
        lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        load = reinterpret_cast<coreclr_wrap_load_fn>(dlsym(lib, "coreclr_wrap_load"));
        initialize = reinterpret_cast<coreclr_wrap_initialize_fn>(dlsym(lib, "coreclr_wrap_initialize"));
        create_delegate =
            reinterpret_cast<coreclr_wrap_create_delegate_fn>(dlsym(lib, "coreclr_wrap_create_delegate"));
        shutdown = reinterpret_cast<coreclr_wrap_shutdown_fn>(dlsym(lib, "coreclr_wrap_shutdown"));
        is_domain = reinterpret_cast<coreclr_wrap_is_domain_initialized_fn>(
            dlsym(lib, "coreclr_wrap_is_domain_initialized"));
        counters = reinterpret_cast<void (*)(int*, int*, int*)>(dlsym(lib, "coreclr_wrap_test_counters"));
    }
};

WrapApi& wrap() {
    static WrapApi* w = new WrapApi(REFCLR_WRAP_PATH);
    return *w;
}

void* runtime_lib() {
    static void* lib = dlopen(REFCLR_RUNTIME_PATH, RTLD_NOW | RTLD_LOCAL);
    return lib;
}

std::string runtime_state() {
    auto fn = reinterpret_cast<int (*)(char*, int)>(dlsym(runtime_lib(), "tarvex_ref_runtime_state"));
    return fn ? read_text(fn) : "<no export>";
}

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Loads the wrapper first of all libraries named tarvex.embed.coreclrwrap.so
// (so a lookup by that name finds it) and the runtime behind it.
class WrapEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_NE(wrap().lib, nullptr) << dlerror();
        ASSERT_NE(wrap().load(u16(REFCLR_RUNTIME_PATH).c_str()), 0);
        ASSERT_NE(runtime_lib(), nullptr);
    }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new WrapEnvironment);

int initialize_domain(const std::string& app_paths) {
    const char* keys[] = {"TRUSTED_PLATFORM_ASSEMBLIES", "APP_PATHS", "APP_NI_PATHS",
                          "NATIVE_DLL_SEARCH_DIRECTORIES", "AppDomainCompatSwitch"};
    const char* values[] = {"", app_paths.c_str(), app_paths.c_str(), app_paths.c_str(),
                            "UseLatestBehaviorWhenTFMNotSpecified"};
    return wrap().initialize("/usr/bin/python3", "TarvexCLRHostDomain", 5, keys, values);
}

// A domain for one test, shut down at its end.
struct ScopedDomain {
    int rc;
    explicit ScopedDomain(const std::string& app_paths) : rc(initialize_domain(app_paths)) {}
    ~ScopedDomain() {
        if (rc == 0) wrap().shutdown();
    }
};

// A fresh directory under /tmp, removed with its contents at scope end.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/refclr-test-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        path = dir ? dir : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

void copy_file(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
}

// ---- the whole chain -------------------------------------------------------------------

TEST(Chain, BindsAnExchangeHostEntryThroughWrapperRuntimeAndResolver) {
    int loads0, inits0, shutdowns0;
    wrap().counters(&loads0, &inits0, &shutdowns0);
    std::string paths = std::string("/nonexistent-refclr-dir:") + REFCLR_INTEROP_DIR;
    {
        ScopedDomain domain(paths);
        ASSERT_EQ(domain.rc, 0);
        EXPECT_NE(wrap().is_domain(), 0);
        EXPECT_EQ(runtime_state(),
                  "exe=/usr/bin/python3\ndomain=TarvexCLRHostDomain\n"
                  "TRUSTED_PLATFORM_ASSEMBLIES=\nAPP_PATHS=" + paths + "\nAPP_NI_PATHS=" + paths +
                      "\nNATIVE_DLL_SEARCH_DIRECTORIES=" + paths +
                      "\nAppDomainCompatSwitch=UseLatestBehaviorWhenTFMNotSpecified\n");

        void* bound = nullptr;
        ASSERT_EQ(wrap().create_delegate(kAssembly, kExchange, "SetExceptionCallback", &bound), 0);
        void* direct = nullptr;
        ASSERT_EQ(tarvex_interop_get_entry(kExchange, "SetExceptionCallback", &direct), 0);
        EXPECT_EQ(bound, direct);

        // The bound entry works on the instance the test links against.
        reinterpret_cast<SetCallbackEntry>(bound)(reinterpret_cast<const void*>(&fake_raise));
        EXPECT_EQ(tarvex_ref_callback("SetExceptionCallback"), reinterpret_cast<void*>(&fake_raise));

        void* missing = reinterpret_cast<void*>(1);
        EXPECT_EQ(wrap().create_delegate(kAssembly, kExchange, "NoSuchEntry", &missing), kMissing);
        EXPECT_EQ(missing, nullptr);
    }
    EXPECT_EQ(wrap().is_domain(), 0);
    void* after = nullptr;
    EXPECT_EQ(wrap().create_delegate(kAssembly, kExchange, "FreeInstance", &after), kEUnexpected);

    int loads, inits, shutdowns;
    wrap().counters(&loads, &inits, &shutdowns);
    EXPECT_EQ(loads, loads0);
    EXPECT_EQ(inits, inits0 + 1);
    EXPECT_EQ(shutdowns, shutdowns0 + 1);
    wrap().counters(nullptr, nullptr, nullptr);  // null pointers are ignored
}

TEST(Chain, WrapperIsFoundByItsSoname) {
    void* by_name = dlopen("tarvex.embed.coreclrwrap.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name, wrap().lib);
    dlclose(by_name);
}

TEST(Chain, CreateDelegateBeforeInitializeIsUnexpected) {
    ASSERT_EQ(wrap().is_domain(), 0);
    void* out = nullptr;
    EXPECT_EQ(wrap().create_delegate(kAssembly, kExchange, "FreeInstance", &out), kEUnexpected);
    auto create = reinterpret_cast<coreclr_create_delegate_fn>(dlsym(runtime_lib(), "coreclr_create_delegate"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create(nullptr, 1, kAssembly, kExchange, "FreeInstance", &out), kEUnexpected);
    EXPECT_EQ(create(nullptr, 1, nullptr, kExchange, "FreeInstance", &out), kEInvalidArg);
    auto shutdown = reinterpret_cast<coreclr_shutdown_fn>(dlsym(runtime_lib(), "coreclr_shutdown"));
    EXPECT_EQ(shutdown(nullptr, 1), kEUnexpected);
    EXPECT_EQ(wrap().shutdown(), kEUnexpected);
}

TEST(Chain, AssemblyIsSearchedInAppPathsOrder) {
    TempDir tmp;
    const std::string& root = tmp.path;
    ASSERT_FALSE(root.empty());
    std::string a = root + "/a", b = root + "/b", empty = root + "/empty", broken = root + "/broken";
    for (const std::string& d : {a, b, empty, broken}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    copy_file(REFCLR_PROBE_A_PATH, a + "/Probe.so");
    copy_file(REFCLR_PROBE_B_PATH, b + "/Probe.so");
    copy_file(REFCLR_PROBE_A_PATH, b + "/OnlyInB.so");
    copy_file(REFCLR_WRAP_PATH, a + "/NoResolver.so");
    std::ofstream(broken + "/Probe.so") << "not a shared library";

    struct Case {
        std::string app_paths;
        const char* assembly;
        int rc;
        int which;  // the probe's tag when bound
    };
    const Case cases[] = {
        {empty + ":" + a + ":" + b, "Probe", 0, 1},
        {b + ":" + a, "Probe", 0, 2},
        {a + "/:" + b, "OnlyInB", 0, 1},  // trailing slash, later directory
        {a + ":" + b, "Absent", kFileNotFound, 0},
        {"", "Probe", kFileNotFound, 0},
        {a, "NoResolver", kNoResolver, 0},
        {broken + ":" + a, "Probe", kBadImage, 0},  // the first file found decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app_paths + " " + c.assembly);
        ScopedDomain domain(c.app_paths);
        ASSERT_EQ(domain.rc, 0);
        void* fn = nullptr;
        EXPECT_EQ(wrap().create_delegate(c.assembly, "Probe", "Which", &fn), c.rc);
        if (c.rc == 0) {
            ASSERT_NE(fn, nullptr);
            EXPECT_EQ(reinterpret_cast<int (*)()>(fn)(), c.which);
            // Loaded once: a second request answers from the same assembly.
            void* again = nullptr;
            EXPECT_EQ(wrap().create_delegate(c.assembly, "Probe", "Which", &again), 0);
            EXPECT_EQ(again, fn);
        }
    }
    void* fn = nullptr;
    ScopedDomain domain(a);
    EXPECT_EQ(wrap().create_delegate("../a/Probe", "Probe", "Which", &fn), kEInvalidArg);
    EXPECT_EQ(wrap().create_delegate("Probe", nullptr, "Which", &fn), kEInvalidArg);
    EXPECT_EQ(wrap().create_delegate("Probe", "Probe", "Which", nullptr), kEInvalidArg);
}

TEST(Chain, SecondInitializeFailsAndKeepsTheFirstDomain) {
    ScopedDomain domain("/first");
    ASSERT_EQ(domain.rc, 0);
    EXPECT_EQ(initialize_domain("/second"), kEFail);
    EXPECT_NE(runtime_state().find("APP_PATHS=/first\n"), std::string::npos);
    EXPECT_NE(wrap().is_domain(), 0);
}

TEST(Chain, InitRcKnobFailsInitializeWithThatCode) {
    struct Case {
        const char* value;
        int rc;
    };
    const Case cases[] = {
        {"0x80004005", kEFail}, {"0X8007000b", kBadImage}, {"-5", -5}, {"12", 12},
        {"2147942487", kEInvalidArg}, {"not a number", kEFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("TARVEX_REF_INIT_RC", c.value, 1);
        EXPECT_EQ(initialize_domain(std::string("/tried-") + c.value), c.rc);
        EXPECT_EQ(wrap().is_domain(), 0);
        // The failed attempt's arguments are still recorded.
        EXPECT_NE(runtime_state().find(std::string("APP_PATHS=/tried-") + c.value + "\n"),
                  std::string::npos);
    }
    for (const char* off : {"", "0"}) {
        setenv("TARVEX_REF_INIT_RC", off, 1);
        ScopedDomain domain("/ok");
        EXPECT_EQ(domain.rc, 0) << "value '" << off << "'";
    }
    unsetenv("TARVEX_REF_INIT_RC");
}

TEST(Wrapper, LoadRefusesBadPathsAndLibrariesWithoutTheHostingFunctions) {
    int loads0;
    wrap().counters(&loads0, nullptr, nullptr);
    const char16_t lone_surrogate[] = {u'/', 0xD800, u'x', 0};
    EXPECT_EQ(wrap().load(nullptr), 0);
    EXPECT_EQ(wrap().load(lone_surrogate), 0);
    EXPECT_EQ(wrap().load(u""), 0);
    EXPECT_EQ(wrap().load(u"/nonexistent/libcoreclr.so"), 0);
    EXPECT_EQ(wrap().load(u16(REFCLR_INTEROP_PATH).c_str()), 0);
    {
        // No swapping the runtime under a live domain.
        ScopedDomain domain("/x");
        ASSERT_EQ(domain.rc, 0);
        EXPECT_EQ(wrap().load(u16(REFCLR_RUNTIME_PATH).c_str()), 0);
    }
    EXPECT_NE(wrap().load(u16(REFCLR_RUNTIME_PATH).c_str()), 0);
    int loads;
    wrap().counters(&loads, nullptr, nullptr);
    EXPECT_EQ(loads, loads0 + 7);
}

TEST(Wrapper, FixturesLackExactlyOneExport) {
    WrapApi noshutdown(REFCLR_WRAP_NOSHUTDOWN_PATH);
    ASSERT_NE(noshutdown.lib, nullptr);
    EXPECT_NE(noshutdown.lib, wrap().lib);
    EXPECT_EQ(noshutdown.shutdown, nullptr);
    EXPECT_NE(noshutdown.load, nullptr);
    EXPECT_NE(noshutdown.initialize, nullptr);
    EXPECT_NE(noshutdown.create_delegate, nullptr);
    EXPECT_NE(noshutdown.is_domain, nullptr);
    // Nothing loaded in this copy: initialize and create_delegate refuse.
    EXPECT_EQ(noshutdown.initialize("/x", "D", 0, nullptr, nullptr), kEFail);
    void* out = nullptr;
    EXPECT_EQ(noshutdown.create_delegate(kAssembly, kExchange, "FreeInstance", &out), kEUnexpected);
    EXPECT_EQ(noshutdown.is_domain(), 0);

    WrapApi noload(REFCLR_WRAP_NOLOAD_PATH);
    ASSERT_NE(noload.lib, nullptr);
    EXPECT_EQ(noload.load, nullptr);
    EXPECT_NE(noload.shutdown, nullptr);
    EXPECT_NE(noload.initialize, nullptr);
    EXPECT_NE(noload.create_delegate, nullptr);
    EXPECT_NE(noload.is_domain, nullptr);
}

// ---- interop entries ---------------------------------------------------------------

class Interop : public ::testing::Test {
protected:
    void SetUp() override { install_fake_python(); }
};

TEST_F(Interop, EveryContractEntryResolves) {
    const char* exchange[] = {"GetTypeName", "SetExceptionCallback", "SetCatchAndClearErrorCallback",
                              "SetU16StrBuilderCallback", "SetPyStrBuilderCallback",
                              "SetPyUnraisableStrBuilderCallback", "SetPyBytesBuilderCallback",
                              "SetPyObjApiCallbacks", "SetPyStaticCallbacks", "SetPyGenericCallbacks",
                              "FreePendingArgs", "FreeInstance", "InitServices", "BoxStcTarget"};
    const char* object_host[] = {"ToStringOfObj", "ToStringOfStc", "GetHashOfObj", "GetHashOfStc",
                                 "IsEqualsOfObj", "IsEqualsOfStc", "IsTypeOf", "GetTypeName",
                                 "GetObjType", "GetStcType", "Dispose"};
    for (const char* m : exchange) EXPECT_NE(entry<void*>(kExchange, m), nullptr) << m;
    for (const char* m : object_host) EXPECT_NE(entry<void*>(kObjectHost, m), nullptr) << m;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(tarvex_interop_get_entry(kObjectHost, "SetExceptionCallback", &out), kMissing);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(tarvex_interop_get_entry(nullptr, "Dispose", &out), kMissing);
    EXPECT_EQ(tarvex_interop_get_entry(kObjectHost, "Dispose", nullptr), kMissing);
}

TEST_F(Interop, SetEntriesStoreTheirPointers) {
    const char* names[] = {"SetCatchAndClearErrorCallback", "SetPyUnraisableStrBuilderCallback",
                           "SetPyBytesBuilderCallback", "SetPyObjApiCallbacks",
                           "SetPyStaticCallbacks", "SetPyGenericCallbacks"};
    static int tables[6];
    for (int i = 0; i < 6; ++i) set_callback(names[i], &tables[i]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tarvex_ref_callback(names[i]), &tables[i]) << names[i];
    EXPECT_EQ(tarvex_ref_callback("SetPyStrBuilderCallback"), reinterpret_cast<void*>(&fake_build_str));
    EXPECT_EQ(tarvex_ref_callback("NoSuchSetter"), nullptr);
    EXPECT_EQ(tarvex_ref_callback(nullptr), nullptr);
    EXPECT_EQ(call_log(),
              "SetCatchAndClearErrorCallback ptr\nSetPyUnraisableStrBuilderCallback ptr\n"
              "SetPyBytesBuilderCallback ptr\nSetPyObjApiCallbacks ptr\nSetPyStaticCallbacks ptr\n"
              "SetPyGenericCallbacks ptr\n");
}

TEST_F(Interop, ObjectServicesReportTypeStringHashAndEquality) {
    void* mail = tarvex_ref_new_object("Tarvex.Email.MailMessage");
    void* other = tarvex_ref_new_object("Tarvex.Email.MailMessage");

    char16_t* name = entry<GetTypeNameEntry>(kExchange, "GetTypeName")(mail);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"Tarvex.Email.MailMessage");
    std::free(name);

    PyObjectRef str = nullptr;
    EXPECT_EQ(entry<ToStringOfObjEntry>(kObjectHost, "ToStringOfObj")(mail, &str), 1);
    EXPECT_EQ(take_str(str), "Tarvex.Email.MailMessage");

    auto hash = entry<GetHashOfObjEntry>(kObjectHost, "GetHashOfObj");
    EXPECT_EQ(hash(mail), hash(mail));
    EXPECT_NE(hash(mail), hash(other));

    auto equals = entry<IsEqualsOfObjEntry>(kObjectHost, "IsEqualsOfObj");
    ObjectArg same{0, mail}, different{0, other}, none{0, nullptr};
    EXPECT_EQ(equals(mail, &same), 1);
    EXPECT_EQ(equals(mail, &different), 0);
    EXPECT_EQ(equals(mail, &none), 0);

    ManagedHandle type = nullptr;
    ASSERT_EQ(entry<GetObjTypeEntry>(kObjectHost, "GetObjType")(mail, &type), 1);
    ASSERT_NE(type, nullptr);
    name = entry<GetTypeNameEntry>(kExchange, "GetTypeName")(type);
    EXPECT_EQ(std::u16string(name), u"System.RuntimeType");
    std::free(name);
    EXPECT_EQ(entry<ToStringOfObjEntry>(kObjectHost, "ToStringOfObj")(type, &str), 1);
    EXPECT_EQ(take_str(str), "Tarvex.Email.MailMessage");
    auto is_type_of = entry<int32_t (*)(ManagedHandle, ManagedHandle)>(kObjectHost, "IsTypeOf");
    EXPECT_EQ(is_type_of(other, type), 1);
    EXPECT_EQ(is_type_of(type, type), 0);

    ManagedHandle boxed = entry<BoxStcTargetEntry>(kExchange, "BoxStcTarget")(mail);
    ASSERT_NE(boxed, nullptr);
    EXPECT_NE(boxed, mail);
    name = entry<GetTypeNameEntry>(kExchange, "GetTypeName")(boxed);
    EXPECT_EQ(std::u16string(name), u"Tarvex.Email.MailMessage");
    std::free(name);

    EXPECT_TRUE(g_raised.empty());
    for (void* h : {mail, other, type, boxed}) tarvex_ref_release_handle(h);
}

// Each entry that takes a handle, called with it; returns whether the result
// was the entry's neutral value.
struct HandleEntry {
    const char* name;
    std::function<bool(ManagedHandle)> call;
};

std::vector<HandleEntry> handle_entries() {
    return {
        {"GetTypeName", [](ManagedHandle h) {
             return entry<GetTypeNameEntry>(kExchange, "GetTypeName")(h) == nullptr; }},
        {"BoxStcTarget", [](ManagedHandle h) {
             return entry<BoxStcTargetEntry>(kExchange, "BoxStcTarget")(h) == nullptr; }},
        {"FreeInstance", [](ManagedHandle h) {
             entry<FreeInstanceEntry>(kExchange, "FreeInstance")(h); return true; }},
        {"ToStringOfObj", [](ManagedHandle h) {
             PyObjectRef out = nullptr;
             return entry<ToStringOfObjEntry>(kObjectHost, "ToStringOfObj")(h, &out) == 0 && !out; }},
        {"GetHashOfObj", [](ManagedHandle h) {
             return entry<GetHashOfObjEntry>(kObjectHost, "GetHashOfObj")(h) == 0; }},
        {"IsEqualsOfObj", [](ManagedHandle h) {
             ObjectArg other{0, nullptr};
             return entry<IsEqualsOfObjEntry>(kObjectHost, "IsEqualsOfObj")(h, &other) == 0; }},
        {"GetObjType", [](ManagedHandle h) {
             ManagedHandle out = nullptr;
             return entry<GetObjTypeEntry>(kObjectHost, "GetObjType")(h, &out) == 0 && !out; }},
        {"Dispose", [](ManagedHandle h) {
             entry<DisposeEntry>(kObjectHost, "Dispose")(h); return true; }},
    };
}

TEST_F(Interop, BadHandlesRaiseThroughTheCallbackAndReturnNeutralValues) {
    void* freed = tarvex_ref_new_object("Tarvex.Email.MailAddress");
    tarvex_ref_release_handle(freed);
    int on_stack = 0;
    struct BadHandle {
        const char* what;
        ManagedHandle handle;
        const char* exception;
    };
    const BadHandle bad[] = {
        {"null", nullptr, "ArgumentException"},
        {"freed", freed, "ObjectDisposedException"},
        {"unknown", &on_stack, "ArgumentException"},
    };
    long long created = tarvex_ref_counter("created");
    long long live = tarvex_ref_counter("live");
    for (const HandleEntry& e : handle_entries()) {
        for (const BadHandle& b : bad) {
            SCOPED_TRACE(std::string(e.name) + " with a " + b.what + " handle");
            g_raised.clear();
            EXPECT_TRUE(e.call(b.handle));
            ASSERT_EQ(g_raised.size(), 1u);
            EXPECT_EQ(g_raised[0].first, b.exception);
            EXPECT_FALSE(g_raised[0].second.empty());
            EXPECT_NE(g_raised[0].second, "<NULL>");
        }
    }
    EXPECT_EQ(on_stack, 0);
    EXPECT_EQ(tarvex_ref_counter("created"), created);
    EXPECT_EQ(tarvex_ref_counter("live"), live);
    // The log names bad handles as null, #? (unknown) and #<id> (freed).
    std::string log = call_log();
    EXPECT_NE(log.find("GetHashOfObj null\n! ArgumentException: "), std::string::npos);
    EXPECT_NE(log.find("GetHashOfObj #?\n! ArgumentException: "), std::string::npos);
    EXPECT_NE(log.find("\n! ObjectDisposedException: "), std::string::npos);
}

TEST_F(Interop, NullOutPointersAndNullOtherRaise) {
    void* obj = tarvex_ref_new_object("T");
    g_raised.clear();
    EXPECT_EQ(entry<ToStringOfObjEntry>(kObjectHost, "ToStringOfObj")(obj, nullptr), 0);
    EXPECT_EQ(entry<GetObjTypeEntry>(kObjectHost, "GetObjType")(obj, nullptr), 0);
    EXPECT_EQ(entry<IsEqualsOfObjEntry>(kObjectHost, "IsEqualsOfObj")(obj, nullptr), 0);
    ASSERT_EQ(g_raised.size(), 3u);
    for (const Raised& r : g_raised) EXPECT_EQ(r.first, "ArgumentException");
    EXPECT_NE(call_log().find("IsEqualsOfObj #"), std::string::npos);
    tarvex_ref_release_handle(obj);
}

TEST_F(Interop, WithoutCallbacksBadInputIsOnlyRecorded) {
    set_callback("SetExceptionCallback", nullptr);
    set_callback("SetPyStrBuilderCallback", nullptr);
    tarvex_ref_reset();
    EXPECT_EQ(entry<GetHashOfObjEntry>(kObjectHost, "GetHashOfObj")(nullptr), 0);
    void* obj = tarvex_ref_new_object("T");
    PyObjectRef out = nullptr;
    EXPECT_EQ(entry<ToStringOfObjEntry>(kObjectHost, "ToStringOfObj")(obj, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(tarvex_ref_raise("X", "y"), 0);
    EXPECT_TRUE(g_raised.empty());
    std::string log = call_log();
    EXPECT_EQ(log.rfind("GetHashOfObj null\n! ArgumentException: ", 0), 0u) << log;
    EXPECT_NE(log.find("ToStringOfObj #"), std::string::npos);
    EXPECT_NE(log.find("! InvalidOperationException: "), std::string::npos);
    install_fake_python();
    tarvex_ref_release_handle(obj);
}

// ---- control API -------------------------------------------------------------------

TEST_F(Interop, CountersTrackFreesDisposesAndLiveHandles) {
    long long live0 = tarvex_ref_counter("live");
    long long objects0 = tarvex_ref_counter("objects");
    void* a = tarvex_ref_new_object("Tarvex.Email.MailMessage");
    void* b = tarvex_ref_new_object("Tarvex.Email.MailMessage");
    EXPECT_EQ(tarvex_ref_counter("created"), 2);
    EXPECT_EQ(tarvex_ref_counter("live"), live0 + 2);
    EXPECT_EQ(tarvex_ref_counter("objects"), objects0 + 2);
    EXPECT_EQ(tarvex_ref_is_live(a), 1);

    entry<DisposeEntry>(kObjectHost, "Dispose")(a);
    entry<DisposeEntry>(kObjectHost, "Dispose")(a);
    EXPECT_EQ(tarvex_ref_counter("Dispose"), 2);
    EXPECT_EQ(tarvex_ref_is_live(a), 1);  // disposed objects stay until freed

    entry<FreeInstanceEntry>(kExchange, "FreeInstance")(a);
    EXPECT_EQ(tarvex_ref_is_live(a), 0);
    tarvex_ref_release_handle(b);
    EXPECT_EQ(tarvex_ref_is_live(b), 0);
    EXPECT_EQ(tarvex_ref_counter("FreeInstance"), 1);
    EXPECT_EQ(tarvex_ref_counter("ForeignRelease"), 1);
    EXPECT_EQ(tarvex_ref_counter("live"), live0);
    EXPECT_EQ(tarvex_ref_counter("objects"), objects0);

    // A second free of the same handle is refused, not done twice.
    entry<FreeInstanceEntry>(kExchange, "FreeInstance")(a);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0].first, "ObjectDisposedException");
    EXPECT_EQ(tarvex_ref_counter("live"), live0);

    EXPECT_EQ(tarvex_ref_counter("NoSuchCounter"), -1);
    EXPECT_EQ(tarvex_ref_counter(nullptr), -1);
    tarvex_ref_reset();
    for (const char* name : {"FreeInstance", "Dispose", "ForeignRelease", "created"}) {
        EXPECT_EQ(tarvex_ref_counter(name), 0) << name;
    }
    EXPECT_EQ(tarvex_ref_counter("live"), live0);
    EXPECT_EQ(tarvex_ref_counter("objects"), objects0);
    EXPECT_EQ(call_log(), "");
}

// A freed handle reads as freed until its slot is given to a new handle, many
// frees later; then the stale value reads as unknown and never reaches the new
// handle's object, and values that only look like handles are unknown.
TEST_F(Interop, StaleHandlesNeverReachALaterObject) {
    void* stale = tarvex_ref_new_object("Tarvex.Email.MailMessage");
    tarvex_ref_release_handle(stale);
    std::vector<void*> later;
    bool reused = false;
    for (int i = 0; i < 40000 && !reused; ++i) {
        void* h = tarvex_ref_new_object("Tarvex.Email.MailAddress");
        EXPECT_NE(h, stale);
        later.push_back(h);
        if (tarvex_ref_is_live(stale) != 0) ADD_FAILURE() << "stale handle live after " << i;
        tarvex_ref_release_handle(h);
        g_raised.clear();
        entry<FreeInstanceEntry>(kExchange, "FreeInstance")(stale);
        ASSERT_EQ(g_raised.size(), 1u);
        if (g_raised[0].first == "ArgumentException") reused = true;
        else EXPECT_EQ(g_raised[0].first, "ObjectDisposedException");
    }
    EXPECT_TRUE(reused);
    // Now the slot holds other handles: a new one is live, the stale value is not.
    void* fresh[64];
    for (void*& h : fresh) h = tarvex_ref_new_object("Tarvex.Email.MailAddress");
    for (void* h : fresh) {
        EXPECT_NE(h, stale);
        EXPECT_EQ(tarvex_ref_is_live(h), 1);
    }
    EXPECT_EQ(tarvex_ref_is_live(stale), 0);
    EXPECT_EQ(std::count(later.begin(), later.end(), later.back()), 1);
    for (void* h : fresh) tarvex_ref_release_handle(h);
    uintptr_t first = reinterpret_cast<uintptr_t>(fresh[0]);
    for (uintptr_t bogus : {first + 1, first ^ (uintptr_t(1) << 40), uintptr_t(1), uintptr_t(0x7fff12345678)}) {
        g_raised.clear();
        EXPECT_EQ(tarvex_ref_is_live(reinterpret_cast<void*>(bogus)), 0);
        entry<FreeInstanceEntry>(kExchange, "FreeInstance")(reinterpret_cast<void*>(bogus));
        ASSERT_EQ(g_raised.size(), 1u);
        EXPECT_EQ(g_raised[0].first, "ArgumentException") << std::hex << bogus;
    }
}

TEST_F(Interop, TheLibraryExportsTheModelControlApi) {
    void* lib = dlopen(REFCLR_INTEROP_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto script_next = reinterpret_cast<void (*)(const char*, const char*, long long, const char*)>(
        dlsym(lib, "tarvex_ref_script_next"));
    auto object_type = reinterpret_cast<int (*)(void*, char*, int)>(dlsym(lib, "tarvex_ref_object_type"));
    auto set_type = reinterpret_cast<int (*)(void*, const char*)>(dlsym(lib, "tarvex_ref_set_object_type"));
    ASSERT_NE(script_next, nullptr);
    ASSERT_NE(object_type, nullptr);
    ASSERT_NE(set_type, nullptr);
    void* obj = tarvex_ref_new_object("T.Base");
    EXPECT_EQ(set_type(obj, "T.Derived"), 1);
    char buf[32];
    EXPECT_EQ(object_type(obj, buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "T.Derived");
    char16_t* name = entry<GetTypeNameEntry>(kExchange, "GetTypeName")(obj);
    EXPECT_EQ(std::u16string(name), u"T.Derived");
    std::free(name);
    script_next("SomeEntry", "int", 1, nullptr);  // queued, then dropped by reset
    tarvex_ref_release_handle(obj);
    EXPECT_EQ(object_type(obj, buf, sizeof buf), -1);
    dlclose(lib);
}

TEST_F(Interop, CallLogDecodesArguments) {
    void* a = tarvex_ref_new_object("T");
    void* b = tarvex_ref_new_object("T");
    std::string ida = std::to_string(entry<GetHashOfObjEntry>(kObjectHost, "GetHashOfObj")(a));
    std::string idb = std::to_string(entry<GetHashOfObjEntry>(kObjectHost, "GetHashOfObj")(b));
    tarvex_ref_reset();
    ObjectArg other{1, b};
    entry<IsEqualsOfObjEntry>(kObjectHost, "IsEqualsOfObj")(a, &other);
    entry<SetCallbackEntry>(kExchange, "SetPyGenericCallbacks")(nullptr);
    entry<InitServicesEntry>(kExchange, "InitServices")();
    entry<FreePendingArgsEntry>(kExchange, "FreePendingArgs")();
    entry<FreeInstanceEntry>(kExchange, "FreeInstance")(a);
    entry<FreeInstanceEntry>(kExchange, "FreeInstance")(b);
    EXPECT_EQ(call_log(), "IsEqualsOfObj #" + ida + " {1:#" + idb + "}\n"
                          "SetPyGenericCallbacks null\nInitServices\nFreePendingArgs\n"
                          "FreeInstance #" + ida + "\nFreeInstance #" + idb + "\n");
    EXPECT_EQ(tarvex_ref_counter("InitServices"), 1);

    // Truncated copies keep the NUL and report the full length.
    std::string full = call_log();
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(tarvex_ref_call_log(small, 8), static_cast<int>(full.size()));
    EXPECT_EQ(std::string(small), full.substr(0, 7));
    EXPECT_EQ(tarvex_ref_call_log(small, 0), static_cast<int>(full.size()));
    EXPECT_EQ(small[0], full[0]);
}

TEST_F(Interop, ScriptedRaiseReplacesTheNextCallOnly) {
    void* obj = tarvex_ref_new_object("T");
    auto hash = entry<GetHashOfObjEntry>(kObjectHost, "GetHashOfObj");
    int64_t expected = hash(obj);
    tarvex_ref_raise_next("GetHashOfObj", "InvalidOperationException", "scripted failure");
    tarvex_ref_raise_next("Dispose", nullptr, "no type");
    EXPECT_EQ(hash(obj), 0);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0].first, "InvalidOperationException");
    EXPECT_EQ(g_raised[0].second, "scripted failure");
    EXPECT_EQ(hash(obj), expected);
    EXPECT_EQ(g_raised.size(), 1u);

    entry<DisposeEntry>(kObjectHost, "Dispose")(obj);  // raises instead of disposing
    ASSERT_EQ(g_raised.size(), 2u);
    EXPECT_EQ(g_raised[1].first, "<NULL>");
    EXPECT_EQ(g_raised[1].second, "no type");
    EXPECT_EQ(tarvex_ref_counter("Dispose"), 0);

    // reset drops scripts not yet taken.
    tarvex_ref_raise_next("GetHashOfObj", "X", "y");
    tarvex_ref_reset();
    EXPECT_EQ(hash(obj), expected);
    EXPECT_EQ(g_raised.size(), 2u);
    tarvex_ref_release_handle(obj);
}

TEST_F(Interop, RaiseCallsTheCallbackNow) {
    EXPECT_EQ(tarvex_ref_raise("InvalidOperation", "bad state"), 1);
    EXPECT_EQ(tarvex_ref_raise(nullptr, nullptr), 1);
    ASSERT_EQ(g_raised.size(), 2u);
    EXPECT_EQ(g_raised[0].first, "InvalidOperation");
    EXPECT_EQ(g_raised[0].second, "bad state");
    EXPECT_EQ(g_raised[1].first, "<NULL>");
    EXPECT_EQ(g_raised[1].second, "<NULL>");
    EXPECT_EQ(call_log(), "");  // not an entry call
    EXPECT_EQ(tarvex_ref_new_object(nullptr), nullptr);
    EXPECT_EQ(tarvex_ref_is_live(nullptr), 0);
}

// ---- missing-entry switch (read once per process: checked in a child) ----------------

constexpr const char* kMissingSwitch =
    "Tarvex.Glimmex.Interop.ObjectHost/Dispose, "
    "Tarvex.Glimmex.Interop.ExchangeHost/InitServices=0x80131522,"
    "Tarvex.Glimmex.Interop.ExchangeHost/BoxStcTarget=-7,"
    "Some.Type/NeverRegistered=42,"
    "no-slash,/NoType,Tarvex.Glimmex.Interop.ObjectHost/GetHashOfObj=zz,"
    "Tarvex.Glimmex.Interop.ObjectHost/IsTypeOf=0";

TEST(MissingEntriesChild, ListedEntriesResolveToTheirCodes) {
    const char* mark = std::getenv("REFCLR_TEST_CHILD_MARK");
    if (!mark) GTEST_SKIP() << "runs in a child started by MissingEntries.SwitchInAFreshProcess";
    struct Case {
        const char* type;
        const char* method;
        int32_t rc;
    };
    const Case cases[] = {
        {kObjectHost, "Dispose", kMissing},
        {kExchange, "InitServices", kNoResolver},
        {kExchange, "BoxStcTarget", -7},
        {"Some.Type", "NeverRegistered", 42},
        // Malformed items are ignored: these still bind.
        {kObjectHost, "GetHashOfObj", 0},
        {kObjectHost, "IsTypeOf", 0},
        {kExchange, "FreeInstance", 0},
    };
    for (const Case& c : cases) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(tarvex_interop_get_entry(c.type, c.method, &out), c.rc) << c.type << "/" << c.method;
        EXPECT_EQ(out != nullptr, c.rc == 0);
    }
    // The code passes unchanged through runtime and wrapper.
    {
        ScopedDomain domain(REFCLR_INTEROP_DIR);
        ASSERT_EQ(domain.rc, 0);
        void* out = nullptr;
        EXPECT_EQ(wrap().create_delegate(kAssembly, kExchange, "InitServices", &out), kNoResolver);
        EXPECT_EQ(wrap().create_delegate(kAssembly, kObjectHost, "Dispose", &out), kMissing);
        EXPECT_EQ(wrap().create_delegate(kAssembly, kObjectHost, "ToStringOfObj", &out), 0);
    }
    // Read once: a later change of the variable has no effect.
    setenv("TARVEX_REF_MISSING_ENTRIES", "Tarvex.Glimmex.Interop.ExchangeHost/FreeInstance", 1);
    void* out = nullptr;
    EXPECT_EQ(tarvex_interop_get_entry(kExchange, "FreeInstance", &out), 0);
    if (!::testing::Test::HasFailure()) std::ofstream(mark) << "ok";
}

TEST(MissingEntries, SwitchInAFreshProcess) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    std::string mark = tmp.path + "/mark";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TARVEX_REF_", 11) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) {
            env_text.emplace_back(*e);
        }
    }
    env_text.push_back(std::string("TARVEX_REF_MISSING_ENTRIES=") + kMissingSwitch);
    env_text.push_back("REFCLR_TEST_CHILD_MARK=" + mark);
    std::vector<char*> envp;
    for (std::string& s : env_text) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string arg0 = "refclr_tests", arg1 = "--gtest_filter=MissingEntriesChild.*";
    char* argv[] = {&arg0[0], &arg1[0], nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(mark);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "ok") << "the child did not run its checks";
}

// ---- loading is silent (checked in a child: registration runs when the assembly loads) ------

TEST(InteropLoad, RegistersEveryTableWithoutWritingToStderr) {
    // The child loads the interop assembly (a dependency of this binary), so
    // every table registers, the generic tables included; it runs no test. A
    // line on stderr here would reach the stderr of every interpreter that
    // loads the assembly.
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    const std::string err = tmp.path + "/stderr";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TARVEX_REF_", 11) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env_text.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& s : env_text) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string arg0 = "refclr_tests", arg1 = "--gtest_filter=-*";
    char* argv[] = {&arg0[0], &arg1[0], nullptr};
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rc, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(err);
    ASSERT_TRUE(in.good()) << "the child's stderr was not captured";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "");
}

}  // namespace
