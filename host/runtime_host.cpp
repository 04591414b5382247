// The process-wide managed runtime host: finds the runtime and the assemblies, loads the
// wrapper library, creates the default AppDomain, traces, and shuts it down at exit.
#include "runtime_host.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>

#include "../common/utf16.h"
#include "platform.h"

namespace tarvex {

// The shared-object names double as lookup keys: DynamicLibrary::load asks for an already loaded
// library by file name alone, so the name decides whether a copy in the process is reused.
const char* const kWrapperFileName = "tarvex.embed.coreclrwrap.so";
const char* const kWrapperDebugFileName = "tarvex.embed.coreclrwrap.debug.so";
const char* const kRuntimeFileName = "libcoreclr.so";
const char* const kAppDomainName = "TarvexCLRHostDomain";
const char* const kPathListSeparator = ":";

namespace {

// Goes from false to true at most once; nothing here turns it off again.
bool g_trace = false;

// Derives from std::runtime_error so that code outside this file, which cannot name this type, can
// still catch it; get_managed_runtime_host turns it into error text.
struct HostFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

// ---- tracing -----------------------------------------------------------------

void read_trace_switch() {
    // While tracing is off, each new start attempt reads the variable again; once it is on, the
    // variable is no longer consulted.
    if (g_trace) return;
    std::string value;
    if (!platform::read_environment("COREHOST_TRACE", &value)) return;
    // Decimal with leading blanks and a sign, stopping at the first non-digit.
    long long n = strtoll(value.c_str(), nullptr, 10);
    // "1" and " 2x" switch tracing on; "0", "-1" and "abc" (which parses as 0) leave it off.
    g_trace = n > 0;
    if (g_trace) trace("%s", "CLR host tracing enabled");
}

bool trace_enabled() { return g_trace; }

void trace(const char* format, ...) {
    // Tested before any formatting, so a disabled trace costs only the evaluation of its
    // arguments.
    if (!g_trace) return;
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fputs("\r\n", stdout);
    // Flushed line by line, so the last step reached is visible even if a native call then brings
    // the process down.
    fflush(stdout);
}

// ---- DynamicLibrary ------------------------------------------------------------

DynamicLibrary::DynamicLibrary(const std::string& path, const std::string& file_name) {
    // The destructor does not run when a constructor throws, but a failed load leaves the handle
    // null, so nothing is left to free.
    if (!load(path, file_name)) throw HostFailure("DynamicLibrary::load");
}

DynamicLibrary::~DynamicLibrary() { release(); }

bool DynamicLibrary::load(const std::string& path, const std::string& file_name) {
    release();
    trace("Try get module...");
    // Only the file name is compared, so a copy already in the process wins over `path`, whatever
    // directory it came from. loaded_here = false records that somebody else brought it in, which
    // later decides who loads and shuts down the runtime.
    if (void* found = platform::find_loaded_library(file_name)) {
        trace("Using existed module...");
        handle = found;
        loaded_here = false;
        return true;
    }
    trace("No existed module...");
    std::string error;
    // An empty path is how start_host passes on a path that could not be built; it counts as a
    // failed load without asking the loader.
    void* loaded = path.empty() ? nullptr : platform::load_library(path, &error);
    if (!loaded) {
        trace("No module...");
        trace("No: '%s'", path.c_str());
        return false;
    }
    handle = loaded;
    loaded_here = true;
    return true;
}

void DynamicLibrary::release() {
    // With free_on_release off, the handle is kept as well as the library.
    // get_managed_runtime_host relies on that: a non-null handle without a finished start means no
    // second attempt.
    if (handle && free_on_release) {
        platform::free_library(handle);
        handle = nullptr;
    }
}

void DynamicLibrary::move_from(DynamicLibrary& other) {
    release();
    handle = other.handle;
    loaded_here = other.loaded_here;
    // Without this the other object's destructor would free the library that was just taken over.
    other.handle = nullptr;
}

void* DynamicLibrary::find_symbol(const char* name) const {
    // Both failures throw, so a returned address is non-null and start_host can cast it without a
    // check.
    if (!handle) throw HostFailure("Library was not opened!");
    void* address = platform::find_symbol(handle, name);
    if (!address) throw HostFailure(std::string("No such symbol: ") + name);
    return address;
}

// ---- directory search ----------------------------------------------------------

static bool all_digits(const std::string& s) {
    // Rejects "netcore8." and "netcore.0", where one side of the dot is empty.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

static int parse_int32(const std::string& digits) {
    // Digits only; a value that does not fit fails the whole start.
    long long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Checked after each digit, so the accumulator stays below about 2.2e10 and cannot
        // overflow however long the name is. 2147483647 passes; 2147483648 throws, which also ends
        // the directory search that asked.
        if (value > 0x7fffffffLL) throw HostFailure("stoi argument out of range");
    }
    return static_cast<int>(value);
}

// Accepts "netcore", digits, one dot, digits: "netcore8.0" gives 8 and 0, while "netcore8",
// "netcore8.0.1" and "netcoreapp3.1" are refused. `out` is untouched when the result is false.
bool parse_netcore_directory_name(const std::string& name, VersionDirectory* out) {
    static const std::string prefix = "netcore";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = name.substr(prefix.size());
    size_t dot = rest.find('.');
    if (dot == std::string::npos || rest.find('.', dot + 1) != std::string::npos) return false;
    std::string major = rest.substr(0, dot), minor = rest.substr(dot + 1);
    if (!all_digits(major) || !all_digits(minor)) return false;
    out->major = parse_int32(major);
    out->minor = parse_int32(minor);
    out->name = name;
    return true;
}

bool find_netcore_directory(const std::string& root, const std::string& file_name,
                            std::string* out) {
    std::vector<platform::DirectoryEntry> entries;
    if (!platform::list_directory(root, &entries)) return false;
    std::vector<VersionDirectory> found;
    for (const auto& e : entries) {
        VersionDirectory v;
        if (e.is_directory && parse_netcore_directory_name(e.name, &v)) found.push_back(v);
    }
    // Listing order is by name, so equal versions (netcore8.0, netcore08.00) stay
    // in a deterministic order.
    std::stable_sort(found.begin(), found.end(), [](const VersionDirectory& a, const VersionDirectory& b) {
        // Compared as numbers, so netcore10.0 ranks above netcore9.0, which text order would
        // reverse.
        return a.major != b.major ? a.major < b.major : a.minor < b.minor;
    });
    // Walks from the highest version down; of equal versions, the one listed last is tried first.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        std::string dir, file;
        // A path too long to build names nothing: skip it rather than fall back
        // to a shorter one.
        if (!platform::join_path(root, it->name, &dir)) continue;
        if (!platform::join_path(dir, file_name, &file)) continue;
        // A version directory without the file does not end the search: if netcore9.0 lacks it and
        // netcore8.0 has it, netcore8.0 is the result.
        if (platform::path_exists(file)) {
            *out = dir;
            return true;
        }
    }
    return false;
}

void scan_assembly_directories(const std::string& root, bool debug,
                               std::vector<std::string>* list) {
    std::vector<platform::DirectoryEntry> entries;
    if (!platform::list_directory(root, &entries)) return;
    for (const auto& e : entries) {
        if (!e.is_directory) continue;
        std::string candidate;
        if (!platform::join_path(root, e.name, &candidate)) continue;
        // In debug mode an assembly directory counts only through its "debug" subdirectory; one
        // without it is left out, with no fallback to the directory itself.
        if (debug) {
            std::string sub;
            if (!platform::join_path(candidate, "debug", &sub) || !platform::is_directory(sub))
                continue;
            candidate = sub;
        }
        // Other directories go to the front, so "pylumbard" ends up last wherever it was listed:
        // a, pylumbard, z gives z, a, pylumbard. The test uses the entry's own name because in
        // debug mode the candidate ends in "debug".
        if (e.name == "pylumbard")
            list->push_back(candidate);
        else
            list->insert(list->begin(), candidate);
    }
}

std::string join_with_separator(const std::vector<std::string>& list, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += sep;
        out += list[i];
    }
    return out;
}

// ---- the host record -----------------------------------------------------------

namespace {

// Held for the whole of a start, so a second thread waits and then sees the finished or failed
// result instead of starting the runtime twice.
std::mutex g_host_mutex;

void shutdown_host();

// The record is allocated once and not deleted, so no static destructor tears it down at exit;
// shutdown_host, registered together with it, does the closing work.
ManagedRuntimeHost& host_record() {
    static ManagedRuntimeHost* record = [] {
        auto* r = new ManagedRuntimeHost();
        atexit(shutdown_host);
        return r;
    }();
    return *record;
}

void reset_record(ManagedRuntimeHost& host) {
    // A start that failed before the library was loaded: the next import starts afresh.
    host.library.free_on_release = true;
    host.initialize = nullptr;
    host.create_delegate = nullptr;
    host.shutdown = nullptr;
    host.is_domain_initialized = nullptr;
    host.domain_ready = false;
    host.started = false;
    host.exe_path.clear();
    host.netcore_dir.clear();
    host.assembly_dirs.clear();
}

// Keeps the trailing separator: when the file name part of "/opt/app/python" is "python", the
// result is "/opt/app/".
std::string exe_directory(const std::string& exe_path) {
    std::string name = platform::file_name_part(exe_path);
    if (name.empty()) return exe_path;
    return exe_path.substr(0, exe_path.size() - name.size());
}

// Runs with g_host_mutex held. It throws at the first failing step and undoes nothing itself; the
// caller chooses between a reset and a permanent failure by whether the library handle is set.
void start_host(ManagedRuntimeHost& host, bool debug, const char* family,
                const std::string* netcore_override, const std::string* assembly_override) {
    trace("Initializing .NET Core host...");
    host.exe_path = platform::executable_path();
    std::string exe_dir = exe_directory(host.exe_path);
    host.debug = debug;
    const char* wrapper_name = debug ? kWrapperDebugFileName : kWrapperFileName;
    std::string fam = family ? family : "";

    std::string value;
    // An override is used as given, whereas the environment variable names a root whose versioned
    // subdirectories are searched. An unset variable or a fruitless search falls back to the
    // executable's directory.
    if (netcore_override) {
        host.netcore_dir = *netcore_override;
    } else {
        std::string found;
        if (platform::read_environment("NETCORE_WRAPPER_NETCORE_DIR_" + fam, &value) &&
            find_netcore_directory(value, kWrapperFileName, &found))
            host.netcore_dir = found;
        else
            host.netcore_dir = exe_dir;
    }
    trace("NETCORE_DIR: '%s'", host.netcore_dir.c_str());

    std::vector<std::string> dirs;
    if (assembly_override)
        dirs.push_back(*assembly_override);
    else if (platform::read_environment("NETCORE_WRAPPER_ASSEMBLY_DIR_" + fam, &value))
        scan_assembly_directories(value, debug, &dirs);
    else
        dirs.push_back(exe_dir);
    // Also keeps the list from being empty when the scan found nothing. The comparison is textual,
    // so "/a" and "/a/" count as two directories.
    if (std::find(dirs.begin(), dirs.end(), host.netcore_dir) == dirs.end())
        dirs.push_back(host.netcore_dir);
    host.assembly_dirs = join_with_separator(dirs, kPathListSeparator);
    trace("PRODUCT_ASSEMBLY_DIR: '%s'", host.assembly_dirs.c_str());

    std::string path;
    if (!platform::join_path(host.netcore_dir, wrapper_name, &path)) path.clear();
    trace("Loading: '%s'", path.c_str());
    {
        // Loaded into a temporary first: if this throws, the record still has no handle and a
        // later call may retry.
        DynamicLibrary loaded(path, wrapper_name);
        host.library.move_from(loaded);
    }
    trace("wrap dll loaded");
    // From here on the library stays in the process, and a failure in any later step, such as a
    // missing symbol, is final because the handle is already in the record.
    host.library.free_on_release = false;

    host.initialize = reinterpret_cast<coreclr_wrap_initialize_fn>(
        host.library.find_symbol("coreclr_wrap_initialize"));
    host.create_delegate = reinterpret_cast<coreclr_wrap_create_delegate_fn>(
        host.library.find_symbol("coreclr_wrap_create_delegate"));
    host.shutdown = reinterpret_cast<coreclr_wrap_shutdown_fn>(
        host.library.find_symbol("coreclr_wrap_shutdown"));
    host.is_domain_initialized = reinterpret_cast<coreclr_wrap_is_domain_initialized_fn>(
        host.library.find_symbol("coreclr_wrap_is_domain_initialized"));

    // A wrapper that was already in the process is not told to load the runtime again;
    // get_managed_runtime_host then just asks it for the state of its domain.
    if (host.library.loaded_here) {
        auto load = reinterpret_cast<coreclr_wrap_load_fn>(
            host.library.find_symbol("coreclr_wrap_load"));
        std::string runtime_path;
        if (!platform::join_path(host.netcore_dir, kRuntimeFileName, &runtime_path))
            runtime_path.clear();
        trace("Loading2: '%s'", runtime_path.c_str());
        std::u16string wide;
        if (!tarvex_utf16::utf8_to_utf16(runtime_path, &wide)) throw HostFailure("bad conversion");
        // Zero means failure here, the opposite of the initialize call in create_default_domain.
        if (load(wide.c_str()) == 0) throw HostFailure("init coreclr wap");
    }
    trace(".NET Core host ready.");
}

// Returns true if it created the domain and false if one was already marked ready; a refused
// creation throws.
bool create_default_domain(ManagedRuntimeHost& host) {
    if (host.domain_ready) return false;
    trace("Creating default AppDomain...");
    // Paths are byte strings on this platform and are passed on as they are.
    const std::string& paths = host.assembly_dirs;
    trace("APP_PATH: '%s'", paths.c_str());
    trace("APP_NI_PATHS: '%s'", paths.c_str());
    trace("NATIVE_DLL_SEARCH_DIRECTORIES: '%s'", paths.c_str());
    // Keys and values pair up by index, and the count 5 is written out both in the initialize call
    // and in the failure message; a new property must change all four places.
    const char* keys[] = {"TRUSTED_PLATFORM_ASSEMBLIES", "APP_PATHS", "APP_NI_PATHS",
                          "NATIVE_DLL_SEARCH_DIRECTORIES", "AppDomainCompatSwitch"};
    const char* values[] = {"", paths.c_str(), paths.c_str(), paths.c_str(),
                            "UseLatestBehaviorWhenTFMNotSpecified"};
    const std::string& exe = host.exe_path;
    trace("HOST_EXE_PATH: '%s'", exe.c_str());
    int rc = host.initialize(exe.c_str(), kAppDomainName, 5, keys, values);
    if (rc != 0)
        throw CoreClrInitException(build_init_failure_message(rc, kAppDomainName, exe, keys, values, 5));
    // Set only after success, so shutdown_host does not shut down a domain that was never created.
    host.domain_ready = true;
    trace("Default AppDomain ready.");
    return true;
}

void shutdown_host() {
    ManagedRuntimeHost& host = host_record();
    if (host.shutdown && host.domain_ready) {
        // A runtime reached through a library found already loaded is left running, since its
        // shutdown belongs to whoever loaded it.
        if (host.library.handle && host.library.loaded_here) {
            trace("Shutdowning .NET Core host...");
            int rc = host.shutdown();
            trace(".NET Core host is down: %d", rc);
        }
        host.domain_ready = false;
    }
    host.library.release();
    host.exe_path.clear();
    host.netcore_dir.clear();
    host.assembly_dirs.clear();
}

}  // namespace

std::string build_init_failure_message(int rc, const char* domain, const std::string& exe,
                                       const char* const* keys, const char* const* values,
                                       int count) {
    char hex[16];
    // The unsigned cast shows negative codes as their bit pattern: -2147467259 prints as 80004005.
    // Eight digits and the terminator fit the buffer.
    snprintf(hex, sizeof hex, "%x", static_cast<unsigned int>(rc));
    std::string m = "coreclr_initialize failed (0x";
    m += hex;
    m += ")";
    m += " [<APP_DOMAIN_NAME>='";
    m += domain;
    m += "',<HOST_EXE_PATH>='";
    m += exe;
    m += "'";
    // Appends the properties in array order after the two fixed entries, as in
    // ,<APP_PATHS>='/a:/b'.
    for (int i = 0; i < count; ++i) {
        m += ",<";
        m += keys[i];
        m += ">='";
        m += values[i];
        m += "'";
    }
    m += "]";
    return m;
}

ManagedRuntimeHost* get_managed_runtime_host(bool debug, const char* family,
                                             const std::string* netcore_dir_override,
                                             const std::string* assembly_dir_override,
                                             std::string* error) {
    std::lock_guard<std::mutex> lock(g_host_mutex);
    ManagedRuntimeHost& host = host_record();
    // Once started, the arguments of later calls have no effect, even if they ask for another
    // family or debug setting.
    if (host.started) return &host;
    if (host.library.handle) {  // a start failed once the library was loaded: none again
        if (error) *error = host.failure;
        return nullptr;
    }
    std::string text;
    try {
        read_trace_switch();
        start_host(host, debug, family, netcore_dir_override, assembly_dir_override);
        // The domain is created only through a wrapper loaded here; for one found in the process,
        // its existing state is copied into domain_ready.
        if (host.library.loaded_here)
            create_default_domain(host);
        else
            host.domain_ready = host.is_domain_initialized() != 0;
        // Last step on purpose: an exception anywhere earlier leaves this false, and the lookup
        // without arguments keeps returning null.
        host.started = true;
        return &host;
    } catch (const std::exception& e) {
        // Copied because the exception object is gone once the handler ends, while the text is
        // still needed below.
        text = e.what();
    } catch (...) {
        text = "unknown host failure";
    }
    if (error) *error = text;
    // What the start did stays done: a library it loaded or found stays in the record (it
    // cannot be unloaded safely), which starts no more; without one, the next call retries.
    if (host.library.handle)
        host.failure = text;
    else
        reset_record(host);
    return nullptr;
}

// Does not start anything; a call made during a start blocks on the mutex until that start has
// ended.
ManagedRuntimeHost* get_managed_runtime_host() {
    std::lock_guard<std::mutex> lock(g_host_mutex);
    ManagedRuntimeHost& host = host_record();
    return host.started ? &host : nullptr;
}

}  // namespace tarvex
