// The file behind a store opened or made by name, and the write-back that replaces it
// (store_file.cpp); shared by the store model's two files only. The functions that open and
// lock a store's file are declared in storage_model.h.
#ifndef TARVEX_REFCLR_STORE_FILE_H
#define TARVEX_REFCLR_STORE_FILE_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "model.h"
#include "registry.h"

namespace tarvex_ref {
namespace store {

struct StoreFile {
    std::string shown;    // the name the store was given, for messages
    std::string folder;   // the folder of the file behind that name
    int dir = -1;         // that folder, open (O_PATH)
    std::string base;     // the file's name in it
    int held = -1;        // the file, locked, while a writable store has it (-1: none yet)
    bool device = false;  // written in place
    std::weak_ptr<Object> store;
    ~StoreFile();
};

// Writes the store's state to its file as it is made, beside it and renamed over it, so a
// write that fails leaves the saved file as it was and raises. The new file takes the old
// one's owner, group and mode (every bit), or the write raises; so does a failed read of the
// old file's status. A device is written in place.
// The beside file's lock becomes the store's. False after raising.
bool replace_file(StoreFile& file, Object& s);

// A save to a file by name, as the store's write-back writes: `write` writes the data through
// the open it is given (model::write_state_file's contract) into a new file beside the named
// one (its links followed), which is then renamed over it, so a save that fails leaves the old
// file whole and no partial file. The new file takes the old one's owner, group and mode, or
// the save raises. A name that is no regular file (a device, a FIFO), or one of several names
// of one file (a hard link), is written in place, as before: it cannot be replaced by a rename.
// False after raising.
using SaveWrite = std::function<model::StateFile(const std::function<std::FILE*()>& open, std::FILE** f, int* err)>;
bool save_by_name(const std::string& name, const SaveWrite& write);

// Raises IOException: `what` is already held by a writable store.
void raise_shared(const std::string& what, const char* or_else);

}  // namespace store
}  // namespace tarvex_ref

#endif
