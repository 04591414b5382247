// Operating-system layer: dynamic libraries, environment variables, directory
// listing, paths and the executable's own path. POSIX implementation in
// platform_posix.cpp; nothing here knows about Python.
#ifndef TARVEX_PLATFORM_H
#define TARVEX_PLATFORM_H

#include <string>
#include <vector>

namespace tarvex {
namespace platform {

// Longest path the host handles, in bytes including the terminating NUL.
size_t max_path();

// ---- dynamic libraries ---------------------------------------------------
using LibraryHandle = void*;
// Loads the library at `path`; null on failure (the reason in `error`).
LibraryHandle load_library(const std::string& path, std::string* error);
// A library whose file name (or SONAME) is already loaded in the process, with a
// reference taken on it; null when it is not loaded.
LibraryHandle find_loaded_library(const std::string& file_name);
// Gives back one reference taken by load_library or find_loaded_library.
void free_library(LibraryHandle handle);
// The address of an exported symbol, or null.
void* find_symbol(LibraryHandle handle, const char* name);

// ---- environment -----------------------------------------------------------
// True with the value when the variable is set to a non-empty value; unset and
// empty are the same.
bool read_environment(const std::string& name, std::string* value);

// ---- directories and paths -------------------------------------------------
struct DirectoryEntry {
    std::string name;
    bool is_directory;
};
// The entries of a directory except "." and "..", sorted by name (byte order);
// false when the directory cannot be listed.
bool list_directory(const std::string& dir, std::vector<DirectoryEntry>* entries);
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
// `base` followed by `part` with exactly one "/" between them; an empty base
// gives `part`. False (and `out` untouched) when the result would not fit in
// max_path().
bool join_path(const std::string& base, const std::string& part, std::string* out);
// The file-name part of a path: what follows the last "/" (the whole path when
// there is none); empty when the path ends with "/".
std::string file_name_part(const std::string& path);
// Full path of the running executable; empty when it cannot be found.
std::string executable_path();

}  // namespace platform
}  // namespace tarvex

#endif
