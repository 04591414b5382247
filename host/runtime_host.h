// The process-wide host of the managed runtime: finds the runtime and the
// managed assemblies on disk, loads the wrapper library, creates the default
// AppDomain and shuts the runtime down at process exit. Python-free.
#ifndef TARVEX_RUNTIME_HOST_H
#define TARVEX_RUNTIME_HOST_H

#include <stdexcept>
#include <string>
#include <vector>

#include "interop_abi.h"

namespace tarvex {

// A loaded (or found already loaded) shared library.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    // Loads; throws std::runtime_error("DynamicLibrary::load") on failure.
    DynamicLibrary(const std::string& path, const std::string& file_name);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool load(const std::string& path, const std::string& file_name);
    void release();
    // Takes over the other's handle and loaded_here; keeps its own free_on_release.
    void move_from(DynamicLibrary& other);
    // Throws std::runtime_error with "Library was not opened!" or
    // "No such symbol: <name>".
    void* find_symbol(const char* name) const;

    bool free_on_release = true;
    void* handle = nullptr;
    bool loaded_here = false;
};

// The host's failure when the AppDomain cannot be created.
class CoreClrInitException : public std::exception {
public:
    explicit CoreClrInitException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

struct VersionDirectory {
    int major = 0;
    int minor = 0;
    std::string name;
};

struct ManagedRuntimeHost {
    std::string exe_path;
    std::string netcore_dir;
    std::string assembly_dirs;
    DynamicLibrary library;
    coreclr_wrap_initialize_fn initialize = nullptr;
    coreclr_wrap_create_delegate_fn create_delegate = nullptr;
    coreclr_wrap_shutdown_fn shutdown = nullptr;
    coreclr_wrap_is_domain_initialized_fn is_domain_initialized = nullptr;
    bool domain_ready = false;
    bool debug = false;
    // Set only when every step of the start succeeded; binders use nothing else.
    bool started = false;
    // The text of a start that failed once the wrapper library was in the record: the record
    // keeps the library and is not started again, and every later call fails with this text.
    std::string failure;
};

extern const char* const kWrapperFileName;
extern const char* const kWrapperDebugFileName;
extern const char* const kRuntimeFileName;
extern const char* const kAppDomainName;

// Starts the host while the record holds no library handle (the first call, or
// after a start that failed before the wrapper library was loaded); later calls
// return the record at once. Null with the failure text in `error` when the
// start fails. A start that failed once the library was loaded keeps what it did
// (the library stays in the record) and is not repeated: every later call gives
// null and that failure's text again, without a trace line, so nothing binds
// through a half-started host.
ManagedRuntimeHost* get_managed_runtime_host(bool debug, const char* family,
                                             const std::string* netcore_dir_override,
                                             const std::string* assembly_dir_override,
                                             std::string* error);
// The started host, or null when the start has not succeeded.
ManagedRuntimeHost* get_managed_runtime_host();

// Steps, exposed for tests.
void read_trace_switch();
bool trace_enabled();
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool parse_netcore_directory_name(const std::string& name, VersionDirectory* out);
bool find_netcore_directory(const std::string& root, const std::string& file_name,
                            std::string* out);
void scan_assembly_directories(const std::string& root, bool debug,
                               std::vector<std::string>* list);
std::string join_with_separator(const std::vector<std::string>& list, const std::string& sep);
std::string build_init_failure_message(int rc, const char* domain, const std::string& exe,
                                       const char* const* keys, const char* const* values,
                                       int count);

// Path-list separator of this platform.
extern const char* const kPathListSeparator;

}  // namespace tarvex

#endif
