// The file behind a store opened or made by name: its opening and lock, and the write-back that
// replaces it (store_file.cpp).
#ifndef TARVEX_REFCLR_STORE_FILE_H
#define TARVEX_REFCLR_STORE_FILE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/registry.h"

namespace tarvex_ref {
namespace store {

// A store's file: its folder, held open, and for a writable store the file itself, open and
// locked for the store's life.
struct StoreFile {
    std::string shown;    // the name the store was given, for messages
    std::string folder;   // the folder of the file behind that name
    int dir = -1;         // that folder, open (O_PATH)
    std::string base;     // the file's name in it
    int held = -1;        // the file, locked, while a writable store has it (-1: none yet)
    bool device = false;  // written in place
    // the held file's size and modification time (ns) when it was read or last written back:
    // another change of them is another process's write in place (size -1: none kept)
    int64_t seen_size = -1, seen_mtime = 0;
    std::weak_ptr<Object> store;
    ~StoreFile();
};

// Opens the file behind `name` (links followed) for a store: read-only, writable, or writable
// and made when missing (`create`; an existing file is replaced at the first write). What is
// not a regular file is refused with IOException (for `create`, a character device is written
// in place). The file's bytes go to *data when given. Null after raising.
std::shared_ptr<StoreFile> open_store_file(const std::string& name, bool writable, bool create, std::string* data);
// Locks the file of a writable store for the store's life: a file another writable store holds
// (in any process) and one of more than one name are refused with IOException (Refused, after
// raising). Replaced: another file took the name since it was opened (a write-back of another
// store renamed its new file over it), nothing raised; open it again.
enum class Hold { Held, Refused, Replaced };
Hold hold_store_file(StoreFile& file);
// open_store_file of a writable store, then hold_store_file, opened again while the file is
// replaced meanwhile; `check` (when given) runs on what was read before the lock is taken.
// Null after raising.
std::shared_ptr<StoreFile> open_held_file(const std::string& name, bool create, std::string* data,
                                          const std::function<bool()>& check = nullptr);
// Whether a save onto the file `name` may go ahead: false after raising IOException when a
// writable store (in any process) holds that file.
bool file_not_held(const std::string& name);

// Writes the store's state to its file as it is made, beside it and renamed over it, so a
// write that fails leaves the saved file as it was and raises. The new file takes the old
// one's owner, group and mode (every bit), or the write raises; so does a failed read of the
// old file's status. A device is written in place.
// The beside file's lock becomes the store's. False after raising.
bool replace_file(StoreFile& file, Object& s);

// Raises IOException: `what` is already held by a writable store.
void raise_shared(const std::string& what, const char* or_else);

}  // namespace store
}  // namespace tarvex_ref

#endif
