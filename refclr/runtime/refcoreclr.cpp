// The reference runtime: the three hosting functions. One domain at a time;
// create_delegate finds "<assembly>.so" in the APP_PATHS directories, loads it
// once and asks its resolver for (type, method).
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interop_abi.h"
#include "../common/text.h"

// Hosts one domain at a time in a process-wide Runtime record guarded by one mutex. Initialize
// checks its arguments, stores the properties and cuts APP_PATHS into directories. Delegate
// creation then finds or loads the named shared library, keeps its resolver by name and lets it
// bind the type and method. Shutdown closes the domain and forgets the resolvers. The host handle
// is the address of that record, and delegate creation and shutdown want it together with domain
// id 1.
#define TARVEX_RT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kEFail = static_cast<int>(0x80004005u);
constexpr int kEUnexpected = static_cast<int>(0x8000FFFFu);
constexpr int kEInvalidArg = static_cast<int>(0x80070057u);
constexpr int kFileNotFound = static_cast<int>(0x80070002u);
constexpr int kBadImageFormat = static_cast<int>(0x8007000Bu);
constexpr int kEntryPointNotFound = static_cast<int>(0x80131522u);
constexpr unsigned int kDomainId = 1;

struct Runtime {
    std::mutex mu;
    bool domain = false;
    // The path, the name and the properties outlive shutdown, so the state text still shows them
    // until another initialize replaces them.
    std::string exe_path;
    std::string domain_name;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<std::string> app_paths;
    // Resolvers of the assemblies loaded in the current domain, by name.
    std::unordered_map<std::string, InteropGetEntryFn> assemblies;
};

// Never destroyed: shutdown may come from an exit handler.
Runtime& runtime() {
    static Runtime* r = new Runtime;
    return *r;
}

// Empty parts are dropped: "/a::/b:" gives "/a" and "/b". load_assembly relies on this when it
// reads the last character of a directory.
std::vector<std::string> split_paths(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// stat follows links, so a link to a regular file counts, and a failed stat means no file.
bool is_regular_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Finds and loads the assembly; caller holds the lock. 0 or an error code.
int load_assembly(Runtime& rt, const std::string& name, InteropGetEntryFn* out) {
    auto it = rt.assemblies.find(name);
    if (it != rt.assemblies.end()) {
        *out = it->second;
        return 0;
    }
    for (const std::string& dir : rt.app_paths) {
        std::string path = dir;
        if (path.back() != '/') path.push_back('/');
        path += name;
        path += ".so";
        if (!is_regular_file(path)) continue;
        // The first directory holding the file decides, even when it fails.
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            // dlerror hands its message out once, so it is kept in a variable rather than asked
            // for twice.
            const char* err = dlerror();
            std::fprintf(stderr, "refcoreclr: cannot load '%s': %s\n", path.c_str(),
                         err ? err : "unknown error");
            return kBadImageFormat;
        }
        auto resolver = reinterpret_cast<InteropGetEntryFn>(dlsym(lib, TARVEX_INTEROP_RESOLVER));
        // Nothing of the library is bound yet, so it can be closed; no map entry is made, and a
        // later call tries again.
        if (!resolver) {
            dlclose(lib);
            return kEntryPointNotFound;
        }
        // Loaded assemblies stay loaded: bound entries may be called at any time.
        rt.assemblies.emplace(name, resolver);
        *out = resolver;
        return 0;
    }
    return kFileNotFound;
}

}  // namespace

TARVEX_RT_EXPORT int coreclr_initialize(const char* exe_path, const char* app_domain_name,
                                        int property_count, const char** property_keys,
                                        const char** property_values, void** host_handle,
                                        unsigned int* domain_id) {
    if (!exe_path || !app_domain_name || !host_handle || !domain_id || property_count < 0 ||
        (property_count > 0 && (!property_keys || !property_values))) {
        return kEInvalidArg;
    }
    // The pairs are checked before any state changes, so a bad one leaves the runtime as it was.
    for (int i = 0; i < property_count; ++i) {
        if (!property_keys[i] || !property_values[i]) return kEInvalidArg;
    }
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> lock(rt.mu);
    // One domain at a time; a second initialize leaves the first untouched.
    if (rt.domain) return kEFail;

    rt.exe_path = exe_path;
    rt.domain_name = app_domain_name;
    rt.properties.clear();
    std::string app_paths;
    for (int i = 0; i < property_count; ++i) {
        rt.properties.emplace_back(property_keys[i], property_values[i]);
        // When the key is repeated, the last value wins.
        if (rt.properties.back().first == "APP_PATHS") app_paths = property_values[i];
    }

    // The environment can force the result: a non-zero code is returned with the domain still
    // closed, though the properties are already stored. Zero goes on, and text that does not parse
    // counts as kEFail.
    const char* forced = std::getenv("TARVEX_REF_INIT_RC");
    if (forced && *forced) {
        int32_t rc;
        if (!tarvex_ref_text::parse_status_code(forced, &rc)) rc = kEFail;
        if (rc != 0) return rc;
    }

    rt.app_paths = split_paths(app_paths);
    rt.assemblies.clear();
    rt.domain = true;
    *host_handle = &rt;
    *domain_id = kDomainId;
    return 0;
}

TARVEX_RT_EXPORT int coreclr_create_delegate(void* host_handle, unsigned int domain_id,
                                             const char* assembly_name, const char* type_name,
                                             const char* method_name, void** delegate) {
    if (!assembly_name || !type_name || !method_name || !delegate) return kEInvalidArg;
    Runtime& rt = runtime();
    InteropGetEntryFn resolver = nullptr;
    {
        std::lock_guard<std::mutex> lock(rt.mu);
        if (!rt.domain) return kEUnexpected;
        if (host_handle != &rt || domain_id != kDomainId) return kEInvalidArg;
        std::string name(assembly_name);
        // The name becomes one file name within a directory, so it may hold no slash.
        if (name.empty() || name.find('/') != std::string::npos) return kEInvalidArg;
        int rc = load_assembly(rt, name, &resolver);
        if (rc != 0) return rc;
    }
    // The lock is released by now, so a resolver may call back into the runtime without a
    // deadlock. Its code is returned unchanged.
    return resolver(type_name, method_name, delegate);
}

TARVEX_RT_EXPORT int coreclr_shutdown(void* host_handle, unsigned int domain_id) {
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> lock(rt.mu);
    if (!rt.domain) return kEUnexpected;
    if (host_handle != &rt || domain_id != kDomainId) return kEInvalidArg;
    rt.domain = false;
    // Only the map is emptied. The libraries stay loaded, so delegates bound earlier still have
    // their code.
    rt.assemblies.clear();
    return 0;
}

TARVEX_RT_EXPORT int tarvex_ref_runtime_state(char* buf, int cap) {
    Runtime& rt = runtime();
    std::string text;
    {
        std::lock_guard<std::mutex> lock(rt.mu);
        // The text is built under the lock and copied out after it, with the properties in the
        // order they were given.
        text = "exe=" + rt.exe_path + "\ndomain=" + rt.domain_name + "\n";
        for (const auto& kv : rt.properties) text += kv.first + "=" + kv.second + "\n";
    }
    return tarvex_ref_text::copy_out(text, buf, cap);
}
