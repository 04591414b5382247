// The native wrapper library: loads the runtime library named by path and
// drives its three hosting functions, keeping the host handle and domain id.
//
// Fixture builds compile this file with TARVEX_WRAP_OMIT_SHUTDOWN or
// TARVEX_WRAP_OMIT_LOAD to leave that export out.
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#include "interop_abi.h"
#include "../common/text.h"

#define TARVEX_WRAP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kEFail = static_cast<int>(0x80004005u);
constexpr int kEUnexpected = static_cast<int>(0x8000FFFFu);

struct WrapState {
    std::mutex mu;
    coreclr_initialize_fn initialize = nullptr;
    coreclr_create_delegate_fn create_delegate = nullptr;
    coreclr_shutdown_fn shutdown = nullptr;
    void* host = nullptr;
    unsigned int domain_id = 0;
    bool domain_ready = false;
    std::atomic<int> loads{0};
    std::atomic<int> initializes{0};
    std::atomic<int> shutdowns{0};
};

// Never destroyed: the host may shut the domain down from an exit handler
// that runs after this library's static destructors would have.
WrapState& state() {
    static WrapState* s = new WrapState;
    return *s;
}

[[maybe_unused]] int load_runtime(const char16_t* path) {
    WrapState& s = state();
    s.loads.fetch_add(1);
    if (!path) return 0;
    std::string utf8;
    if (!tarvex_ref_text::utf16_to_utf8(path, &utf8) || utf8.empty()) return 0;

    std::lock_guard<std::mutex> lock(s.mu);
    // The runtime cannot be swapped under a live domain.
    if (s.domain_ready) return 0;
    void* lib = dlopen(utf8.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return 0;
    auto init = reinterpret_cast<coreclr_initialize_fn>(dlsym(lib, "coreclr_initialize"));
    auto create = reinterpret_cast<coreclr_create_delegate_fn>(dlsym(lib, "coreclr_create_delegate"));
    auto shut = reinterpret_cast<coreclr_shutdown_fn>(dlsym(lib, "coreclr_shutdown"));
    if (!init || !create || !shut) {
        dlclose(lib);
        return 0;
    }
    // A runtime library stays loaded for the life of the process.
    s.initialize = init;
    s.create_delegate = create;
    s.shutdown = shut;
    return 1;
}

[[maybe_unused]] int shutdown_runtime() {
    WrapState& s = state();
    s.shutdowns.fetch_add(1);
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.shutdown || !s.domain_ready) return kEUnexpected;
    int rc = s.shutdown(s.host, s.domain_id);
    s.host = nullptr;
    s.domain_id = 0;
    s.domain_ready = false;
    return rc;
}

}  // namespace

#ifndef TARVEX_WRAP_OMIT_LOAD
TARVEX_WRAP_EXPORT int coreclr_wrap_load(const char16_t* path) { return load_runtime(path); }
#endif

TARVEX_WRAP_EXPORT int coreclr_wrap_initialize(const char* exe_path, const char* domain_name,
                                               int count, const char** keys,
                                               const char** values) {
    WrapState& s = state();
    s.initializes.fetch_add(1);
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.initialize) return kEFail;
    void* host = nullptr;
    unsigned int domain_id = 0;
    int rc = s.initialize(exe_path, domain_name, count, keys, values, &host, &domain_id);
    if (rc == 0) {
        s.host = host;
        s.domain_id = domain_id;
        s.domain_ready = true;
    }
    return rc;
}

TARVEX_WRAP_EXPORT int coreclr_wrap_create_delegate(const char* assembly, const char* type,
                                                    const char* method, void** out) {
    WrapState& s = state();
    coreclr_create_delegate_fn create;
    void* host;
    unsigned int domain_id;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (!s.domain_ready || !s.create_delegate) return kEUnexpected;
        create = s.create_delegate;
        host = s.host;
        domain_id = s.domain_id;
    }
    return create(host, domain_id, assembly, type, method, out);
}

#ifndef TARVEX_WRAP_OMIT_SHUTDOWN
TARVEX_WRAP_EXPORT int coreclr_wrap_shutdown(void) { return shutdown_runtime(); }
#endif

TARVEX_WRAP_EXPORT int coreclr_wrap_is_domain_initialized(void) {
    WrapState& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.domain_ready ? 1 : 0;
}

TARVEX_WRAP_EXPORT void coreclr_wrap_test_counters(int* loads, int* initializes, int* shutdowns) {
    WrapState& s = state();
    if (loads) *loads = s.loads.load();
    if (initializes) *initializes = s.initializes.load();
    if (shutdowns) *shutdowns = s.shutdowns.load();
}
