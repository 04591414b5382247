// Files replaced through a new file beside them (file_beside.h).
#include "objects/file_beside.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace tarvex_ref {
namespace files {

namespace {

// The beside file is locked from its making: renamed, a store's file keeps that lock for the
// store's life, so a file there that no process holds was left by a write that never ended.
const char kBeside[] = ".tarvex-new";

// The writes of file_over's stream, retried when a signal interrupts them; its close closes
// the descriptor.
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

}  // namespace

std::string beside_name(const std::string& base) {
    if (base.size() + sizeof kBeside - 1 <= NAME_MAX) return base + kBeside;
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : base) h = (h ^ c) * 1099511628211ull;
    char out[40];
    std::snprintf(out, sizeof out, ".%016llx%s", static_cast<unsigned long long>(h), kBeside);
    return out;
}

void raise_path_error(int err, const std::string& name, bool reading) {
    if (err == ENOENT && reading)
        raise_managed("FileNotFoundException", "Could not find file '" + name + "'.");
    else if (err == ENOENT || err == ENOTDIR)
        raise_managed("DirectoryNotFoundException", "Could not find a part of the path '" + name + "'.");
    else if (err == EACCES || err == EPERM || err == EISDIR)
        raise_managed("UnauthorizedAccessException", "Access to the path '" + name + "' is denied.");
    else
        raise_managed("IOException", "Could not open the file '" + name + "': " + std::strerror(err));
}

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

const char* take_owner_and_mode(int fd, const struct stat& made, const struct stat& old, int* err) {
    struct stat given {};
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        again([&] { return ::fchown(fd, old.st_uid, old.st_gid); }) != 0) {
        *err = errno;  // not the owner's to give: the file would change hands silently
        return "owner";
    }
    if (again([&] { return ::fchmod(fd, old.st_mode & 07777); }) != 0) {
        *err = errno;  // a file system without modes: the file would change its mode silently
        return "mode";
    }
    if (::fstat(fd, &given) != 0 || (given.st_mode & 07777) != (old.st_mode & 07777) || given.st_uid != old.st_uid ||
        given.st_gid != old.st_gid) {
        *err = EPERM;  // a bit the system dropped without a word (the set-group bit of a non-member)
        return "mode";
    }
    return nullptr;
}

void raise_not_kept(const std::string& name, const char* lost, const struct stat& old, int err) {
    char kept[48];
    if (lost[0] == 'm')
        std::snprintf(kept, sizeof kept, "%04o", static_cast<unsigned>(old.st_mode & 07777));
    else
        std::snprintf(kept, sizeof kept, "%u:%u", static_cast<unsigned>(old.st_uid), static_cast<unsigned>(old.st_gid));
    raise_managed("IOException", "Could not write the file '" + name + "': its " + lost + " " + kept +
                                     " could not be kept: " + std::strerror(err));
}

bool Beside::start(const std::string& given, bool* in_place) {
    drop();
    name = given;
    *in_place = false;
    if (!resolve(name, &folder, &base)) {
        raise_path_error(errno, name, false);
        return false;
    }
    dir = again([&] { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (dir < 0) {
        raise_path_error(errno, name, false);
        return false;
    }
    struct stat st {};
    exists = ::fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        *in_place = true;
        drop();
        return true;
    }
    // the old file must be ours to write, as an open for writing would ask
    if (exists && ::faccessat(dir, base.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        drop();
        raise_path_error(EACCES, name, false);
        return false;
    }
    beside = beside_name(base);
    return true;
}

std::FILE* Beside::open() {
    fd = make_beside(dir, beside, exists ? 0600 : 0666);
    int why = errno;
    if (fd >= 0) ours = ::fstat(fd, &made) == 0;
    f = fd < 0 ? nullptr : file_over(fd);
    if (f) return f;
    if (fd >= 0) why = errno;
    fd = -1;  // file_over closed it
    drop();
    if (why != EEXIST)
        raise_path_error(why, name, false);
    else
        raise_managed("IOException", "Could not write the file '" + name + "': '" + folder + "/" + beside +
                                         "' is in the way.");
    return nullptr;
}

void Beside::drop() {
    struct stat now {};
    if (ours && dir >= 0 && ::fstatat(dir, beside.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, made))
        ::unlinkat(dir, beside.c_str(), 0);
    ours = false;
    if (f) std::fclose(f);  // written and synced, or dropped: a failed close loses nothing
    f = nullptr;
    fd = -1;
    if (dir >= 0) ::close(dir);
    dir = -1;
}

// The whole text beside, written into the old file in place: room for it is taken first
// (fallocate keeping the size; a file system without it is written as it is), so only a fault
// of the device itself can leave the old file part written.
bool Beside::copy_into(const struct stat& old, int* err) {
    int to = again([&] { return ::openat(dir, base.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC); });
    int from = to < 0 ? -1 : again([&] { return ::openat(dir, beside.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); });
    struct stat at_to {}, at_from {};
    bool ok = from >= 0 && ::fstat(to, &at_to) == 0 && ::fstat(from, &at_from) == 0;
    if (!ok)
        *err = errno;
    else if (!same_file(at_to, old) || !same_file(at_from, made)) {
        ok = false;  // replaced by another process since
        *err = ENOENT;
    }
    off_t size = at_from.st_size;
    if (ok && size > 0 && again([&] { return ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, size); }) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        ok = false;
        *err = errno;
    }
    std::vector<char> chunk(ok ? 1 << 16 : 0);
    for (off_t done = 0; ok && done < size;) {
        ssize_t n = again([&] { return ::pread(from, chunk.data(), chunk.size(), done); });
        if (n <= 0) {
            ok = false;
            *err = n < 0 ? errno : EIO;
            break;
        }
        for (ssize_t put = 0; ok && put < n;) {
            ssize_t w = again([&] { return ::pwrite(to, chunk.data() + put, static_cast<std::size_t>(n - put), done + put); });
            if (w < 0) {
                ok = false;
                *err = errno;
            } else {
                put += w;
            }
        }
        done += n;
    }
    if (ok && (again([&] { return ::ftruncate(to, size); }) != 0 || again([&] { return ::fsync(to); }) != 0)) {
        ok = false;
        *err = errno;
    }
    if (from >= 0) ::close(from);
    if (to >= 0) ::close(to);
    return ok;
}

bool Beside::finish() {
    if (!f) {
        raise_managed("IOException", "Could not write the file '" + name + "': it was not opened.");
        return false;
    }
    int err = 0;
    bool ok = std::fflush(f) == 0 && again([&] { return ::fsync(fd); }) == 0;
    if (!ok) err = errno;
    // the old file as it is now (a writer may have held the beside file a while)
    struct stat old {};
    bool replaces = ::fstatat(dir, base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    bool several = replaces && S_ISREG(old.st_mode) && old.st_nlink > 1;
    const char* lost = ok && replaces && !several ? take_owner_and_mode(fd, made, old, &err) : nullptr;
    if (lost) ok = false;
    struct stat now {};
    if (ok && (::fstatat(dir, beside.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, made))) {
        ok = false;  // removed by another process
        err = ENOENT;
    }
    if (ok && several) {
        ok = copy_into(old, &err);
    } else if (ok && ::renameat(dir, beside.c_str(), dir, base.c_str()) != 0) {
        ok = false;
        err = errno;
    } else if (ok) {
        ours = false;  // it is the file now
    }
    drop();
    if (ok) return true;
    if (lost)
        raise_not_kept(name, lost, old, err);
    else
        raise_managed("IOException", "Could not write the file '" + name + "': " + std::strerror(err));
    return false;
}

bool save_by_name(const std::string& name, const SaveWrite& write) {
    Beside file;
    bool in_place = false;
    if (!file.start(name, &in_place)) return false;
    std::FILE* f = nullptr;
    int err = 0;
    if (in_place) {
        model::StateFile result = write(
            [&]() -> std::FILE* {
                std::FILE* opened = std::fopen(name.c_str(), "wb");
                if (!opened) raise_path_error(errno, name, false);
                return opened;
            },
            &f, &err);
        if (result == model::StateFile::NotWritten) return false;
        bool ok = result == model::StateFile::Written;
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok) raise_managed("IOException", "Could not write the file '" + name + "': " + std::strerror(err));
        return ok;
    }
    model::StateFile result = write([&]() -> std::FILE* { return file.open(); }, &f, &err);
    if (result == model::StateFile::NotWritten) return false;
    if (result == model::StateFile::Failed) {
        file.drop();
        raise_managed("IOException", "Could not write the file '" + name + "': " + std::strerror(err));
        return false;
    }
    return file.finish();
}

}  // namespace files
}  // namespace tarvex_ref
