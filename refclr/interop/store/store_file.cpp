// The file of a store opened or made by name and its write-back (store_file.h).
#include "store/store_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "objects/file_beside.h"
#include "objects/model.h"
#include "objects/streams.h"

namespace tarvex_ref {
namespace store {
namespace {

using files::again;
using files::beside_name;
using files::clear_beside;
using files::file_over;
using files::make_beside;
using files::resolve;
using files::same_file;

// A store's file is replaced through a new file beside it (objects/file_beside.h); the beside
// file is locked from its making, so once renamed its lock is the store's for its life, and a
// second writable open in any process finds the file held.

void raise_not_regular(const std::string& name) {
    raise_managed("IOException", "Could not open the file '" + name + "': it is not a regular file.");
}

int64_t mtime_ns(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Keeps the held file's size and modification time as they are now (after a read or a write-back).
void note_seen(StoreFile& file, const struct stat& st) {
    file.seen_size = static_cast<int64_t>(st.st_size);
    file.seen_mtime = mtime_ns(st);
}

// Why the file a store opened can no longer be written back through its name, or null: it
// must still be the file at that name, of that one name, as the store last read or wrote it
// (a write in place by another process would be lost), and writable. *mine: the held file's
// status (its owner, group and mode, which the new file takes); a failed fstat is a reason.
const char* file_changed(const StoreFile& file, struct stat* mine_out) {
    if (file.held < 0 || file.device) return nullptr;
    struct stat& mine = *mine_out;
    struct stat now {};
    if (::fstat(file.held, &mine) != 0) return std::strerror(errno);
    if (::fstatat(file.dir, file.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? "it was renamed or deleted after the storage opened it" : std::strerror(errno);
    if (!same_file(mine, now)) return "another file took its name after the storage opened it";
    if (mine.st_nlink > 1) return "it was given another name (a hard link) after the storage opened it";
    if (file.seen_size >= 0 && (static_cast<int64_t>(mine.st_size) != file.seen_size || mtime_ns(mine) != file.seen_mtime))
        return "it was rewritten in place after the storage opened it";
    return nullptr;
}

}  // namespace

bool replace_file(StoreFile& file, Object& s) {
    const std::string& name = file.shown;
    struct stat st {}, made {};
    if (const char* why = file_changed(file, &st)) {
        raise_managed("IOException", "Could not write the file '" + name + "': " + why + ".");
        return false;
    }
    if (!file.device && ::faccessat(file.dir, file.base.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        model::streams_detail::raise_path_error(EACCES, name, false);
        return false;
    }
    std::string beside = beside_name(file.base);
    // the held file's status was read once, above: a failed read raised there, so the new file
    // never gets a mode of its own in place of the old one's
    bool exists = file.held >= 0 && !file.device, have_beside = false;
    int fd = -1;  // the descriptor behind f
    std::FILE* f = nullptr;
    int err = 0;
    auto drop_beside = [&]() {  // ours only: the name may have been freed and taken meanwhile
        struct stat now {};
        if (have_beside && ::fstatat(file.dir, beside.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, made))
            ::unlinkat(file.dir, beside.c_str(), 0);
        have_beside = false;
    };
    model::StateFile result = model::write_state_file(
        s,
        [&]() -> std::FILE* {
            fd = file.device ? ::fcntl(file.held, F_DUPFD_CLOEXEC, 0) : make_beside(file.dir, beside, exists ? 0600 : 0666);
            int why = errno;
            if (fd >= 0 && !file.device) have_beside = ::fstat(fd, &made) == 0;
            std::FILE* opened = fd < 0 ? nullptr : file_over(fd);
            if (opened) return opened;
            if (fd >= 0) why = errno;
            fd = -1;
            if (why != EEXIST) {
                model::streams_detail::raise_path_error(why, name, false);
            } else {  // a folder there, or a file another process is writing
                raise_managed("IOException", "Could not write the file '" + name + "': '" +
                                                 file.folder + "/" + beside +
                                                 "' is in the way.");
            }
            return nullptr;
        },
        &f, &err);
    if (result == model::StateFile::NotWritten) {
        drop_beside();
        return false;
    }
    bool ok = result == model::StateFile::Written && std::fflush(f) == 0 &&
              (file.device || again([&] { return ::fsync(fd); }) == 0);
    if (!ok && result == model::StateFile::Written) err = errno;
    int keep = -1;  // the new file's descriptor, which keeps the lock once f is closed
    const char* lost = nullptr;  // what of the old file the new one could not take
    if (ok && !file.device) {
        struct stat now {};
        if (exists && (lost = files::take_owner_and_mode(fd, made, st, &err)) != nullptr) {
            ok = false;
        } else if (::fstatat(file.dir, beside.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, made)) {
            ok = false;  // removed by another process: what is there now is not this state
            err = ENOENT;
        } else if ((keep = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0 ||
                   ::renameat(file.dir, beside.c_str(), file.dir, file.base.c_str()) != 0) {
            ok = false;
            err = errno;
        } else {
            have_beside = false;
        }
    }
    if (!ok) drop_beside();  // while the lock is held
    if (std::fclose(f) != 0 && ok && file.device) {
        ok = false;
        err = errno;
    }
    if (keep >= 0 && !ok) ::close(keep);
    if (ok && keep >= 0) {
        if (file.held >= 0) ::close(file.held);
        file.held = keep;
        struct stat written {};
        if (::fstat(keep, &written) == 0) note_seen(file, written);
        else file.seen_size = -1;
    }
    if (ok) return true;
    if (lost) {
        files::raise_not_kept(name, lost, st, err);
        return false;
    }
    raise_managed("IOException", "Could not write the file '" + name + "': " + std::strerror(err));
    return false;
}

StoreFile::~StoreFile() {
    if (held >= 0) ::close(held);
    if (dir >= 0) ::close(dir);
}

void raise_shared(const std::string& what, const char* or_else) {
    raise_managed("IOException", what + " is already open in a writable storage; dispose that storage first" + or_else);
}

std::shared_ptr<StoreFile> open_store_file(const std::string& name, bool writable, bool create, std::string* data) {
    auto f = std::make_shared<StoreFile>();
    f->shown = name;
    if (!resolve(name, &f->folder, &f->base) ||
        (f->dir = again([&] { return ::open(f->folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); })) < 0) {
        model::streams_detail::raise_path_error(errno, name, !create);
        return nullptr;
    }
    // O_NONBLOCK: a FIFO nobody writes never blocks the open (it is refused below).
    int flags = (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    struct stat st {};
    int fd = again([&] { return ::openat(f->dir, f->base.c_str(), flags); });
    if (fd < 0) {
        if (errno == ENOENT && create) return f;  // made at the first write
        model::streams_detail::raise_path_error(errno, name, true);
        return nullptr;
    }
    f->held = fd;
    if (::fstat(fd, &st) != 0) {
        model::streams_detail::raise_path_error(errno, name, true);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        model::streams_detail::raise_path_error(EISDIR, name, true);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        if (create && S_ISCHR(st.st_mode)) {
            f->device = true;
            return f;
        }
        raise_not_regular(name);
        return nullptr;
    }
    if (data && !create) {
        char chunk[65536];
        for (off_t at = 0;;) {
            ssize_t n = again([&] { return ::pread(fd, chunk, sizeof chunk, at); });
            if (n < 0) {
                model::streams_detail::raise_path_error(errno == ENOENT ? EIO : errno, name, true);
                return nullptr;
            }
            if (n == 0) break;
            data->append(chunk, static_cast<std::size_t>(n));
            at += n;
        }
    }
    note_seen(*f, st);
    if (!writable) {  // a read-only store keeps no lock and writes nothing
        ::close(f->held);
        ::close(f->dir);
        f->held = f->dir = -1;
    }
    return f;
}

Hold hold_store_file(StoreFile& f) {
    const std::string& name = f.shown;
    if (f.held < 0 || f.device) return Hold::Held;
    if (again([&] { return ::flock(f.held, LOCK_EX | LOCK_NB); }) != 0) {
        if (errno == EWOULDBLOCK)
            raise_shared("The file '" + name + "'", ", or open this one read-only.");
        else
            raise_managed("IOException", "Could not lock the file '" + name + "': " + std::strerror(errno));
        return Hold::Refused;
    }
    // Locked: still the file at the name, as it was read? (Another store's write-back renames
    // a new file over it; a file at the name is never written in place.)
    struct stat st {}, now {};
    if (::fstat(f.held, &st) != 0 || ::fstatat(f.dir, f.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(now, st))
        return Hold::Replaced;
    if (st.st_nlink > 1) {
        raise_managed("IOException", "Could not open the file '" + name + "' writable: it has " +
                                         std::to_string(st.st_nlink) +
                                         " names (hard links), and a write-back replaces the file of one name; "
                                         "open it read-only.");
        return Hold::Refused;
    }
    clear_beside(f.dir, beside_name(f.base));  // left by a write that never ended
    return Hold::Held;
}

std::shared_ptr<StoreFile> open_held_file(const std::string& name, bool create, std::string* data,
                                          const std::function<bool()>& check) {
    // A file found replaced between its open and its lock (another store's write-back renamed
    // a new file over it) is opened again; a writer renaming as fast as this side opens is
    // rare, so the bound is high enough for a slow machine to meet the file held.
    for (int attempt = 0; attempt < 256; ++attempt) {
        if (data) data->clear();
        std::shared_ptr<StoreFile> f = open_store_file(name, true, create, data);
        if (!f || (check && !check())) return nullptr;
        Hold h = hold_store_file(*f);
        if (h != Hold::Replaced) return h == Hold::Held ? f : nullptr;
    }
    raise_managed("IOException", "Could not open the file '" + name + "': it is replaced again and again.");
    return nullptr;
}

bool file_not_held(const std::string& name) {
    std::string folder, base;
    if (!resolve(name, &folder, &base)) return true;  // the save reports what is wrong with the name
    int fd = again([&] { return ::open((folder + "/" + base).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return true;
    struct stat st {};
    bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                again([&] { return ::flock(fd, LOCK_SH | LOCK_NB); }) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (held) raise_shared("The file '" + name + "'", ".");
    return !held;
}

}  // namespace store
}  // namespace tarvex_ref
