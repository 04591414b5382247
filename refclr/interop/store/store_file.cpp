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

#include "objects/model.h"
#include "objects/streams.h"

namespace tarvex_ref {
namespace store {
namespace {

// A store's file is replaced through a new file beside it in the same folder, renamed over
// it once whole. The beside file is made anew (O_CREAT | O_EXCL | O_NOFOLLOW), so neither a
// link nor another file at that name is ever written, and it is locked (flock) from its
// making: renamed, it is the store's file, and that lock is the store's for its life, so a
// file there that no process holds was left by a write that never ended, and a second
// writable open in any process finds the file held.
const char kBeside[] = ".tarvex-new";

// The beside name of a file name: <name>.tarvex-new, or for a name too long for that a short
// one made from the name's hash (one per name in the folder, so a stale one is found again).
std::string beside_name(const std::string& base) {
    if (base.size() + sizeof kBeside - 1 <= NAME_MAX) return base + kBeside;
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : base) h = (h ^ c) * 1099511628211ull;
    char out[40];
    std::snprintf(out, sizeof out, ".%016llx%s", static_cast<unsigned long long>(h), kBeside);
    return out;
}

// The system calls of the store's file, retried when a signal interrupts them (PEP 475).
template <class F>
auto again(F f) -> decltype(f()) {
    for (;;) {
        auto r = f();
        if (r != -1 || errno != EINTR) return r;
    }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder and the name in it of the file behind `name`, its links followed (the last may
// name nothing yet: a dangling link is the file it points to). False with errno set.
bool resolve(const std::string& name, std::string* dir, std::string* base) {
    std::string at = name;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        std::size_t slash = at.rfind('/');
        std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *dir = folder;
            *base = slash == std::string::npos ? at : at.substr(slash + 1);
            if (!base->empty() && *base != "." && *base != "..") return true;
            errno = EISDIR;
            return false;
        }
        std::vector<char> to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) >= to.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string target(to.data(), static_cast<std::size_t>(n));
        at = target[0] == '/' ? target : folder + "/" + target;
    }
    errno = ELOOP;
    return false;
}

// Frees the beside name of a link or of a file no write holds; a folder or a file a live write
// holds stays. True when the name is free.
bool clear_beside(int dir, const std::string& beside) {
    struct stat st {};
    if (::fstatat(dir, beside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return ::unlinkat(dir, beside.c_str(), 0) == 0;
    if (!S_ISREG(st.st_mode)) return false;
    int fd = again([&] { return ::openat(dir, beside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return false;
    struct stat now {};
    bool stale = again([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 && ::fstat(fd, &now) == 0 &&
                 same_file(now, st) && ::unlinkat(dir, beside.c_str(), 0) == 0;
    ::close(fd);
    return stale;
}

void raise_not_regular(const std::string& name) {
    raise_managed("IOException", "Could not open the file '" + name + "': it is not a regular file.");
}

// A stdio stream over a file descriptor whose writes are retried when a signal interrupts
// them; closing it closes the descriptor.
ssize_t fd_write(void* cookie, const char* data, std::size_t size) {
    int fd = *static_cast<int*>(cookie);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = again([&] { return ::write(fd, data + done, size - done); });
        if (n < 0) return done ? static_cast<ssize_t>(done) : -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}
int fd_close(void* cookie) {
    int fd = *static_cast<int*>(cookie);
    delete static_cast<int*>(cookie);
    return ::close(fd);
}
std::FILE* file_over(int fd) {
    int* cookie = new (std::nothrow) int(fd);
    std::FILE* f = cookie ? ::fopencookie(cookie, "wb", cookie_io_functions_t{nullptr, fd_write, nullptr, fd_close})
                          : nullptr;
    if (!f) {
        int err = cookie ? errno : ENOMEM;
        delete cookie;
        ::close(fd);
        errno = err;
    }
    return f;
}

// The new beside file, locked; -1 with errno set (EEXIST while the name is held).
int make_beside(int dir, const std::string& beside, mode_t mode) {
    for (int attempt = 0;; ++attempt) {
        int fd = again([&] {
            return ::openat(dir, beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        });
        if (fd >= 0) {
            if (again([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return fd;
            int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        if (errno != EEXIST || attempt) return -1;
        if (!clear_beside(dir, beside)) {
            errno = EEXIST;
            return -1;
        }
    }
}

// Why the file a store opened can no longer be written back through its name, or null: it
// must still be the file at that name, of that one name, and writable.
const char* file_changed(const StoreFile& file) {
    if (file.held < 0 || file.device) return nullptr;
    struct stat mine {}, now {};
    if (::fstat(file.held, &mine) != 0) return std::strerror(errno);
    if (::fstatat(file.dir, file.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? "it was renamed or deleted after the storage opened it" : std::strerror(errno);
    if (!same_file(mine, now)) return "another file took its name after the storage opened it";
    if (mine.st_nlink > 1) return "it was given another name (a hard link) after the storage opened it";
    return nullptr;
}

}  // namespace

bool replace_file(StoreFile& file, Object& s) {
    const std::string& name = file.shown;
    if (const char* why = file_changed(file)) {
        raise_managed("IOException", "Could not write the file '" + name + "': " + why + ".");
        return false;
    }
    if (!file.device && ::faccessat(file.dir, file.base.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        model::streams_detail::raise_path_error(EACCES, name, false);
        return false;
    }
    std::string beside = beside_name(file.base);
    struct stat st {}, made {};
    bool exists = file.held >= 0 && ::fstat(file.held, &st) == 0, have_beside = false;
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
    bool mode_lost = false;  // the old file's mode could not be given to the new one
    if (ok && !file.device) {
        struct stat now {};
        if (exists && again([&] { return ::fchmod(fd, st.st_mode & 07777); }) != 0) {
            ok = false;  // a file system without modes: the file would change its mode silently
            err = errno;
            mode_lost = true;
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
    }
    if (ok) return true;
    if (mode_lost) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        raise_managed("IOException", "Could not write the file '" + name + "': its mode " + mode +
                                         " could not be kept: " + std::strerror(err));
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
