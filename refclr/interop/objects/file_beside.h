// Files replaced through a new file beside them (file_beside.cpp): a store's write-back
// (store/store_file.cpp) and every save to a path (saved_state.cpp, streams.cpp) write the new
// content into a file made anew beside the old one, in its folder, and rename it over the old
// one once whole, so a write that fails leaves the old file whole and no partial file.
#ifndef TARVEX_REFCLR_FILE_BESIDE_H
#define TARVEX_REFCLR_FILE_BESIDE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "objects/model.h"

namespace tarvex_ref {
namespace files {

// The exception a failed open of `name` raises, as the managed file API reports it.
void raise_path_error(int err, const std::string& name, bool reading);

// A system call retried when a signal interrupts it (PEP 475).
template <class F>
auto again(F f) -> decltype(f()) {
    for (;;) {
        auto r = f();
        if (r != -1 || errno != EINTR) return r;
    }
}

inline bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The beside name of a file name: <name>.tarvex-new, or for a name too long for that a short
// one made from the name's hash (one per name in the folder, so a stale one is found again).
std::string beside_name(const std::string& base);
// The folder and the name in it of the file behind `name`, its links followed (the last may
// name nothing yet: a dangling link is the file it points to). False with errno set.
bool resolve(const std::string& name, std::string* dir, std::string* base);
// Frees the beside name of a link or of a file no write holds; a folder or a file a live write
// holds stays. True when the name is free.
bool clear_beside(int dir, const std::string& beside);
// A stdio stream over a file descriptor whose writes are retried when a signal interrupts
// them; closing it closes the descriptor. Null with errno set (the descriptor closed).
std::FILE* file_over(int fd);
// The new beside file, made anew (O_CREAT | O_EXCL | O_NOFOLLOW, so never a link's target or
// another file) and locked (flock) from its making; -1 with errno set (EEXIST while the name
// is held).
int make_beside(int dir, const std::string& beside, mode_t mode);
// Gives the new file `fd` (whose status is `made`) the owner, group and whole mode of the old
// one (`old`): the owner and group first, as changing them clears the set-user and set-group
// bits. Null when all were kept; else what was not ("owner" or "mode", a bit the system dropped
// without a word included), with *err set.
const char* take_owner_and_mode(int fd, const struct stat& made, const struct stat& old, int* err);
// Raises IOException: the file `name` could not be written, as `lost` of the old file (`old`)
// could not be kept.
void raise_not_kept(const std::string& name, const char* lost, const struct stat& old, int err);

// A file written beside the named one (its links followed) and put in its place once whole:
// start, open, the caller's writes through `f`, then finish, or drop (also at destruction),
// which removes the beside file and leaves the old one as it was. Finish renames the new file
// over the old one, which gives it the old one's owner, group and mode (or finish raises); a
// file of several names (a hard link), which a rename would split, is written in place instead,
// from the whole text beside it, once room for that text is taken in it, so a write that fails
// for want of room or a size limit leaves it whole. Each false is after raising.
struct Beside {
    Beside() = default;
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    ~Beside() { drop(); }

    // `*in_place` for a name that is no regular file (a device, a FIFO): it cannot be replaced,
    // and is written as it is; the old file must be the writer's to write, as an open asks.
    bool start(const std::string& name, bool* in_place);
    std::FILE* open();  // the new beside file; null after raising
    bool finish();
    void drop();

    std::string name;
    std::FILE* f = nullptr;

private:
    bool copy_into(const struct stat& old, int* err);

    std::string folder, base, beside;
    int dir = -1, fd = -1;
    bool exists = false, ours = false;
    struct stat made {};
};

// A save to a file by name, as a store's write-back writes: `write` writes the data through
// the open it is given (model::write_state_file's contract) into a Beside file, so a save that
// fails leaves the old file whole and no partial file. A name that is no regular file is
// written in place. False after raising.
using SaveWrite = std::function<model::StateFile(const std::function<std::FILE*()>& open, std::FILE** f, int* err)>;
bool save_by_name(const std::string& name, const SaveWrite& write);

}  // namespace files
}  // namespace tarvex_ref

#endif
