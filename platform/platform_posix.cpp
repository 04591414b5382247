#include "platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace tarvex {
namespace platform {

size_t max_path() { return PATH_MAX; }

LibraryHandle load_library(const std::string& path, std::string* error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* text = dlerror();
        *error = text ? text : "";
    }
    return handle;
}

LibraryHandle find_loaded_library(const std::string& file_name) {
    // RTLD_NOLOAD only answers for a library already mapped (matched through its
    // SONAME or the same name), and takes a reference on it, like a load would.
    return dlopen(file_name.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

void free_library(LibraryHandle handle) {
    if (handle) dlclose(handle);
}

void* find_symbol(LibraryHandle handle, const char* name) {
    if (!handle || !name) return nullptr;
    return dlsym(handle, name);
}

bool read_environment(const std::string& name, std::string* value) {
    const char* text = getenv(name.c_str());
    if (!text || !*text) return false;
    if (value) *value = text;
    return true;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool list_directory(const std::string& dir, std::vector<DirectoryEntry>* entries) {
    entries->clear();
    if (dir.empty()) return false;
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool directory;
        if (e->d_type == DT_DIR) {
            directory = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            std::string full;
            directory = join_path(dir, name, &full) && is_directory(full);
        } else {
            directory = false;
        }
        entries->push_back({name, directory});
    }
    closedir(d);
    std::sort(entries->begin(), entries->end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return true;
}

bool join_path(const std::string& base, const std::string& part, std::string* out) {
    if (base.empty()) {
        if (part.size() + 1 > max_path()) return false;
        *out = part;
        return true;
    }
    size_t skip = 0;
    while (skip < part.size() && part[skip] == '/') ++skip;
    std::string result = base;
    if (result.back() != '/') result += '/';
    result.append(part, skip, std::string::npos);
    if (result.size() + 1 > max_path()) return false;
    *out = result;
    return true;
}

std::string file_name_part(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string executable_path() {
    std::vector<char> buffer(max_path() + 1);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return std::string();
    return std::string(buffer.data(), static_cast<size_t>(n));
}

}  // namespace platform
}  // namespace tarvex
