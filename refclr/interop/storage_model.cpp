// The in-memory mail store (storage_model.h).
#include "storage_model.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <unordered_set>

#include "../common/text.h"
#include "behaviour_support.h"
#include "elements.h"
#include "keeps.h"
#include "mapi_model.h"
#include "refusal_texts.h"
#include "streams.h"

namespace tarvex_ref {
namespace store {
namespace {

using behaviour::text16;
using behaviour::append;
using behaviour::objects_in;

const char16_t kRootName[] = u"Root";
const char16_t kDefaultClass[] = u"IPF.Note";
const char16_t kNoteClass[] = u"IPM.Note";

// Open stores by key. A folder names its store's key, so that a change made through any
// of its handles writes the whole store back to its file.
std::mutex& stores_mutex() {
    static std::mutex mu;
    return mu;
}
std::map<std::string, std::weak_ptr<Object>>& open_stores() {
    static std::map<std::string, std::weak_ptr<Object>> stores;
    return stores;
}
uint64_t next_key = 0;       // guarded by stores_mutex()
uint64_t next_orphan = 0;    // entry numbers of folders that belong to no store; guarded too

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool same_text(const std::u16string& a, const std::u16string& b, bool ignore_case) {
    if (!ignore_case) return a == b;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Stamps the store's key on the folder and every folder below it. False when a folder is
// reached twice (a cycle, or a folder under two parents): a tree this side never saves.
bool stamp(const ObjectPtr& folder, const std::u16string& key) {
    return walk_folders(folder, [&](const ObjectPtr& f) {
               model::put_text(*f, "StoreKey", &key);
               return false;
           }) == Walk::Done;
}

// The next entry id of the folder's store (or of no store), as bytes.
std::vector<uint8_t> next_entry_id(Object& folder) {
    ObjectPtr s = store_of_folder(folder);
    uint64_t n = 0;
    uint8_t tag = 0;
    if (s) {
        int64_t last = 0;
        model::int_of(*s, "NextEntry", &last);
        n = static_cast<uint64_t>(last) + 1;
        model::set_int(*s, "NextEntry", static_cast<int64_t>(n));
    } else {
        std::lock_guard<std::mutex> lock(stores_mutex());
        n = ++next_orphan;
        tag = 1;
    }
    std::vector<uint8_t> id = {'T', 'V', 'X', tag};
    for (int shift = 24; shift >= 0; shift -= 8) id.push_back(static_cast<uint8_t>(n >> shift));
    return id;
}

void set_entry_id(Object& o, const std::vector<uint8_t>& id) {
    model::put_bytes(o, "EntryId", &id);
    std::u16string hex = hex_of(id);
    model::put_text(o, "EntryIdString", &hex);
}

// A change to a store opened read-only is refused, and one through a folder whose store is
// disposed (or gone) raises ObjectDisposedException. A folder of no store may change.
bool writable(Object& folder) {
    std::u16string key;
    if (!model::text_of(folder, "StoreKey", &key)) return true;
    ObjectPtr s = store_of_folder(folder);
    if (!s || s->disposed.load()) {
        raise_managed("ObjectDisposedException", "Cannot access a disposed object.\nObject name: 'PersonalStorage'.");
        return false;
    }
    int64_t can = 1;
    if (model::int_of(*s, "CanWrite", &can) && !can) {
        raise_managed("InvalidOperationException", "The storage is opened read-only.");
        return false;
    }
    return true;
}

ObjectPtr new_folder(const std::u16string& name, const std::u16string* container_class) {
    ObjectPtr f = new_object(kFolderType);
    model::put_text(*f, "DisplayName", &name);
    model::put_text(*f, "ContainerClass", container_class);
    model::set_int(*f, "ContentCount", 0);
    model::set_bool(*f, "HasSubFolders", 0);
    model::child_of(*f, "SubFolderList", kFolderListType);
    model::child_of(*f, "MessageList", kMessageListType);
    return f;
}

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

}  // namespace

struct StoreFile {
    std::string shown;    // the name the store was given, for messages
    std::string folder;   // the folder of the file behind that name
    int dir = -1;         // that folder, open (O_PATH)
    std::string base;     // the file's name in it
    int held = -1;        // the file, locked, while a writable store has it (-1: none yet)
    bool device = false;  // written in place
    std::weak_ptr<Object> store;
    ~StoreFile() {
        if (held >= 0) ::close(held);
        if (dir >= 0) ::close(dir);
    }
};

namespace {

// The files of open stores by store key; an entry goes at dispose or when its store dies.
std::map<std::string, std::shared_ptr<StoreFile>>& store_files() {
    static std::map<std::string, std::shared_ptr<StoreFile>> files;  // guarded by stores_mutex()
    return files;
}

std::shared_ptr<StoreFile> file_of_store(Object& s) {
    std::u16string key;
    if (!model::text_of(s, "StoreKey", &key)) return nullptr;
    std::lock_guard<std::mutex> lock(stores_mutex());
    auto it = store_files().find(utf8(key));
    return it == store_files().end() ? nullptr : it->second;
}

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

void raise_shared(const std::string& what, const char* or_else) {
    raise_managed("IOException", what + " is already open in a writable storage; dispose that storage first" + or_else);
}

void raise_not_regular(const std::string& name) {
    raise_managed("IOException", "Could not open the file '" + name + "': it is not a regular file.");
}

}  // namespace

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

namespace {

// The open stores other than `self` that may write: two writers of one file or stream would
// each write their own state over the other's (the last write wins), so a second is refused.
std::vector<ObjectPtr> other_writers(const Object* self) {
    std::vector<ObjectPtr> out;
    std::lock_guard<std::mutex> lock(stores_mutex());
    for (const auto& entry : open_stores()) {
        ObjectPtr s = entry.second.lock();
        int64_t can = 0;
        if (s && s.get() != self && !s->disposed.load() && model::int_of(*s, "CanWrite", &can) && can)
            out.push_back(std::move(s));
    }
    return out;  // released by the caller, after the lock
}

}  // namespace

std::string utf8(const std::u16string& t) { return tarvex_ref_text::utf8_of(t); }

std::u16string hex_of(const std::vector<uint8_t>& bytes) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// ---- stores -----------------------------------------------------------------------------

ObjectPtr new_store(bool unicode) {
    ObjectPtr s = new_object(kStoreType);
    model::set_bool(*s, "IsUnicode", unicode ? 1 : 0);
    model::set_int(*s, "NextEntry", 0);
    return s;
}

bool adopt(const ObjectPtr& store, const std::shared_ptr<StoreFile>& file, bool can_write) {
    std::string key;
    std::vector<std::shared_ptr<StoreFile>> gone;  // closed after the lock
    {
        std::lock_guard<std::mutex> lock(stores_mutex());
        key = "store-" + std::to_string(++next_key);
        auto& stores = open_stores();
        for (auto it = stores.begin(); it != stores.end();) it = it->second.expired() ? stores.erase(it) : ++it;
        stores[key] = store;
        auto& files = store_files();
        for (auto it = files.begin(); it != files.end();) {
            if (it->second->store.expired()) {
                gone.push_back(std::move(it->second));
                it = files.erase(it);
            } else {
                ++it;
            }
        }
        if (file) {
            file->store = store;
            files[key] = file;
        }
    }
    std::u16string key16(key.begin(), key.end());
    model::put_text(*store, "StoreKey", &key16);
    std::u16string path16 = file ? tarvex_ref_text::utf8_to_utf16(file->shown) : std::u16string();
    model::put_text(*store, "FilePath", file ? &path16 : nullptr);
    model::set_bool(*store, "CanWrite", can_write ? 1 : 0);
    if (!model::written(*store, "Format")) model::set_int(*store, "Format", 0);  // FileFormat.PST
    ObjectPtr root = model::object_of(*store, "RootFolder");
    if (!root || root->type() != kFolderType) {
        root = new_folder(kRootName, nullptr);
        model::put_object(*store, "RootFolder", root);
        model::put_text(*root, "StoreKey", &key16);
        set_entry_id(*root, next_entry_id(*root));
    }
    if (stamp(root, key16)) return true;
    std::shared_ptr<StoreFile> refused;  // its lock goes with the refusal, after the registry's lock
    {
        std::lock_guard<std::mutex> lock(stores_mutex());
        auto it = store_files().find(key);
        if (it != store_files().end()) {
            refused = std::move(it->second);
            store_files().erase(it);
        }
    }
    raise_managed("NotSupportedException", model::kForeignDataMessage);
    return false;
}

namespace {

// The managed stream a store made in one writes itself back to, by store key (kept outside
// the store's properties so that its state does not hold the stream); an entry goes when its
// store is disposed or has died.
struct StoreStream {
    std::weak_ptr<Object> store;
    ObjectPtr stream;
};
std::map<std::string, StoreStream>& store_streams() {
    static std::map<std::string, StoreStream> streams;
    return streams;
}

ObjectPtr stream_of_store(Object& s) {
    std::u16string key;
    if (!model::text_of(s, "StoreKey", &key)) return nullptr;
    std::lock_guard<std::mutex> lock(stores_mutex());
    auto it = store_streams().find(utf8(key));
    return it == store_streams().end() ? nullptr : it->second.stream;
}

// Stores on a Python file object changed since they last wrote it, by key. A store in a
// reference cycle through Python objects (its file object's class in the main script's
// globals) is never freed, so its last write never comes; at process exit, when Python can
// no longer be called, each such store still open is named on stderr.
std::map<std::string, std::weak_ptr<Object>>& unwritten_stores() {
    static std::map<std::string, std::weak_ptr<Object>> stores;  // guarded by stores_mutex()
    return stores;
}

void written(Object& s) {
    std::u16string key;
    if (!model::text_of(s, "StoreKey", &key)) return;
    std::lock_guard<std::mutex> lock(stores_mutex());
    unwritten_stores().erase(utf8(key));
}

void tell_unwritten_at_exit() {
    std::lock_guard<std::mutex> lock(stores_mutex());
    for (const auto& entry : unwritten_stores()) {
        ObjectPtr s = entry.second.lock();
        if (!s || s->disposed.load() || !s->kept_stream.load()) continue;
        std::fprintf(stderr,
                     "Exception ignored at interpreter exit in: <tarvex.email.storage.pst.PersonalStorage>\n"
                     "RuntimeError: Proxy error(IOException): The storage was still open at interpreter exit "
                     "and was not written back to its stream; the changes since it was last written are "
                     "lost.\n");
    }
    std::fflush(stderr);
}

void watch_exit() {
    static std::once_flag once;
    std::call_once(once, [] {
        unwritten_stores();  // made before the handler is registered, so it outlives the handler
        stores_mutex();
        std::atexit(&tell_unwritten_at_exit);
    });
}

// ObjectHost Dispose of a store made in a stream: the last write, then the stream is let go.
std::atomic<bool> g_stream_stores{false};  // a store was ever made in a stream

void store_disposed(Object& s) {
    if (s.type() != kStoreType || s.disposed.load()) return;
    {
        std::u16string key;
        std::shared_ptr<StoreFile> file;  // its lock and folder go after the registry's lock
        if (model::text_of(s, "StoreKey", &key)) {
            std::lock_guard<std::mutex> lock(stores_mutex());
            auto it = store_files().find(utf8(key));
            if (it != store_files().end()) {
                file = std::move(it->second);
                store_files().erase(it);
            }
        }
    }
    if (!g_stream_stores.load(std::memory_order_relaxed)) return;
    if (!s.kept_stream.load() && !stream_of_store(s)) return;
    write_store(s);
    written(s);  // a failure was reported where the write was made
    std::u16string key;
    if (!model::text_of(s, "StoreKey", &key)) return;
    ObjectPtr gone;  // dies after the lock
    std::lock_guard<std::mutex> lock(stores_mutex());
    auto it = store_streams().find(utf8(key));
    if (it != store_streams().end()) {
        gone = std::move(it->second.stream);
        store_streams().erase(it);
    }
}

struct DisposeRegistration {
    DisposeRegistration() { add_dispose_hook(&store_disposed); }
} const kDisposeRegistration;

}  // namespace

bool stream_not_held(const StreamArg* stream, const Object* self) {
    if (!stream || !stream->value) return true;
    for (const ObjectPtr& other : other_writers(self)) {
        ObjectPtr theirs = stream->kind == 2 ? nullptr : stream_of_store(*other);
        if (stream->kind == 2 ? other->kept_stream.load() == stream->value
                              : theirs && theirs.get() == live_object_of(stream->value).get()) {
            raise_shared("The stream", ".");
            return false;
        }
    }
    return true;
}

bool keep_stream(const ObjectPtr& store, const StreamArg* stream) {
    Object& s = *store;
    g_stream_stores.store(true, std::memory_order_relaxed);
    int64_t start = model::stream_position(stream);
    if (start < 0) return false;
    model::set_int(s, "StreamStart", start);
    if (!stream_not_held(stream, &s)) return false;
    if (stream->kind == 2) {
        const ObjectApiCallbacks* api = object_api();
        if (!api || !api->retain_object) {
            refuse::no_object_api();
            return false;
        }
        api->retain_object(stream->value);
        s.release_kept_stream();
        s.kept_stream.store(stream->value);
        watch_exit();
        return true;
    }
    ObjectPtr m = require(stream->value);
    std::u16string key;
    if (!m || !model::text_of(s, "StoreKey", &key)) return false;
    std::vector<ObjectPtr> gone;  // streams of stores that died; they die after the lock
    std::lock_guard<std::mutex> lock(stores_mutex());
    auto& streams = store_streams();
    for (auto it = streams.begin(); it != streams.end();) {
        if (it->second.store.expired()) {
            gone.push_back(std::move(it->second.stream));
            it = streams.erase(it);
        } else {
            ++it;
        }
    }
    streams[utf8(key)] = StoreStream{store, m};
    return true;
}

namespace {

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

// Writes the store's state to its file as it is made, beside it and renamed over it, so a
// write that fails leaves the saved file as it was and raises. A device is written in place.
// The beside file's lock becomes the store's. False after raising.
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
    if (ok && !file.device) {
        if (exists) ::fchmod(fd, st.st_mode & 07777);
        struct stat now {};
        if (::fstatat(file.dir, beside.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, made)) {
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
    raise_managed("IOException", "Could not write the file '" + name + "': " + std::strerror(err));
    return false;
}

}  // namespace

bool write_store(Object& s) {
    int64_t can = 0;
    if (!model::int_of(s, "CanWrite", &can) || !can) return true;
    int64_t start = 0;
    model::int_of(s, "StreamStart", &start);
    if (PyObjectRef file = s.kept_stream.load()) {
        // A stream has no way back: it is cut at the store's start first, so a write that
        // fails part way leaves a prefix of the new state, which a load refuses, and never
        // that prefix over the old bytes.
        if (!model::replace_python_state(file, start, s)) return false;
        written(s);
        return true;
    }
    if (ObjectPtr stream = stream_of_store(s))
        return model::replace_object_stream_bytes(*stream, start, model::save_state(s));
    std::shared_ptr<StoreFile> file = file_of_store(s);
    return !file || replace_file(*file, s);
}

bool persist_store(Object& s) {
    // A store in a stream is written back at Dispose: writing it whole after every change
    // would make each change cost in proportion to the store.
    if (s.kept_stream.load()) {
        std::u16string key;
        ObjectPtr live = store_of_folder(s);  // the store names its own key, as its folders do
        if (live && model::text_of(s, "StoreKey", &key)) {
            std::lock_guard<std::mutex> lock(stores_mutex());
            unwritten_stores()[utf8(key)] = live;
        }
        return true;
    }
    if (stream_of_store(s)) return true;
    return write_store(s);
}

ObjectPtr store_of_folder(Object& folder) {
    std::u16string key16;
    if (!model::text_of(folder, "StoreKey", &key16)) return nullptr;
    std::string key = utf8(key16);
    std::lock_guard<std::mutex> lock(stores_mutex());
    auto it = open_stores().find(key);
    return it == open_stores().end() ? nullptr : it->second.lock();
}

bool persist_folder(Object& folder) {
    ObjectPtr s = store_of_folder(folder);
    return !s || persist_store(*s);
}

namespace {

// What a pointer of held_by_store owns: the object and its store. The last one of a store
// that is not disposed, with no handle of the store left, does what the store's last handle
// would have done.
struct StoreHold {
    ObjectPtr store;
    ObjectPtr object;
    ~StoreHold() {
        object.reset();
        if (store.use_count() != 1 || store->disposed.load()) return;
        try {
            run_dispose_hooks(*store);
        } catch (...) {
            // a write-back that could not even be made (no memory): the store just goes
        }
    }
};

}  // namespace

ObjectPtr held_by_store(const ObjectPtr& o, Object& folder) {
    ObjectPtr s = o ? store_of_folder(folder) : nullptr;
    if (!s) return o;
    auto hold = std::make_shared<StoreHold>();
    hold->store = std::move(s);
    hold->object = o;
    return ObjectPtr(hold, o.get());
}

namespace {

// Takes the object out of the list property's storage: the pointer the list held (not one
// of held_by_store, which must never be stored in its own store), or null when it is not there.
ObjectPtr take_out(Object& holder, const char* prop, const ObjectPtr& item) {
    ObjectPtr list = model::object_of(holder, prop);
    ObjectPtr found;
    lists::Trash trash;
    if (list)
        lists::with_items(*list, [&](lists::Items& items) {
            for (auto it = items.begin(); it != items.end(); ++it)
                if (it->type() == lists::ElementType::Object && it->object() == item) {
                    found = it->object();
                    trash.push_back(*it);
                    items.erase(it);
                    return;
                }
        });
    return found;
}

void add_count(Object& folder, int64_t delta) {
    int64_t count = 0;
    model::int_of(folder, "ContentCount", &count);
    model::set_int(folder, "ContentCount", count + delta < 0 ? 0 : count + delta);
}

// Where the item is in the list property's storage (its size when it is not there).
std::size_t index_in(Object& holder, const char* prop, const ObjectPtr& item) {
    ObjectPtr list = model::object_of(holder, prop);
    std::size_t at = 0;
    if (list)
        lists::with_items(*list, [&](lists::Items& items) {
            for (at = 0; at < items.size(); ++at)
                if (items[at].type() == lists::ElementType::Object && items[at].object() == item) return;
        });
    return at;
}

// Puts the item back at `at` of the list property's storage (at its end when shorter).
void put_back(Object& holder, const char* prop, const char* list_type, const ObjectPtr& item, std::size_t at) {
    ObjectPtr list = model::child_of(holder, prop, list_type);
    lists::with_items(*list, [&](lists::Items& items) {
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(at, items.size())), lists::object_element(item));
    });
}

}  // namespace

Change::Change(Object& folder) : folder_(folder), store_(store_of_folder(folder)) {
    if (store_) model::int_of(*store_, "NextEntry", &next_entry_);
}

void Change::undo() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
    steps_.clear();
    if (store_) model::set_int(*store_, "NextEntry", next_entry_);
}

bool Change::persist() {
    if (persist_folder(folder_)) return true;
    undo();
    return false;
}

// ---- folders ----------------------------------------------------------------------------

std::vector<ObjectPtr> sub_folders(Object& folder) {
    ObjectPtr list = model::object_of(folder, "SubFolderList");
    return list ? objects_in(*list) : std::vector<ObjectPtr>();
}

std::vector<ObjectPtr> messages(Object& folder) {
    ObjectPtr list = model::object_of(folder, "MessageList");
    return list ? objects_in(*list) : std::vector<ObjectPtr>();
}

ObjectPtr message_list(Object& folder) { return model::child_of(folder, "MessageList", kMessageListType); }

ObjectPtr find_sub_folder(Object& folder, const std::u16string& name, bool ignore_case) {
    for (const ObjectPtr& f : sub_folders(folder))
        if (same_text(text16(*f, "DisplayName"), name, ignore_case)) return f;
    return nullptr;
}

ObjectPtr add_sub_folder(Object& folder, const std::u16string& name, const std::u16string* container_class,
                         bool reuse) {
    if (ObjectPtr existing = find_sub_folder(folder, name, true)) {
        if (reuse) return existing;
        raise_managed("ArgumentException", "A folder named '" + utf8(name) + "' already exists.");
        return nullptr;
    }
    if (!writable(folder)) return nullptr;
    Change change(folder);
    ObjectPtr f = new_folder(name, container_class);
    std::u16string key;
    if (model::text_of(folder, "StoreKey", &key)) model::put_text(*f, "StoreKey", &key);
    set_entry_id(*f, next_entry_id(folder));
    append(*model::child_of(folder, "SubFolderList", kFolderListType), f);
    int64_t had = 0;
    model::int_of(folder, "HasSubFolders", &had);
    model::set_bool(folder, "HasSubFolders", 1);
    change.undo_with([&folder, f, had] {
        take_out(folder, "SubFolderList", f);
        model::set_bool(folder, "HasSubFolders", had);
    });
    return change.persist() ? f : nullptr;
}

namespace {

// The stored copy's typed properties that its entry and the searches read take the values of
// their tags, as the message's getters read them (a value set by tag included): the store
// writes them once, as it stores the message, and a search reads them without writing.
void settle(Object& copy) {
    ObjectPtr list = model::object_of(copy, "Recipients");
    for (const ObjectPtr& r : list ? objects_in(*list) : std::vector<ObjectPtr>())
        for (const char* prop : {"EmailAddress", "DisplayName"}) keep::pull_named(*r, prop);
    for (const char* prop : {"Subject", "SenderEmailAddress", "SenderName", "Body", "BodyHtml", "InternetMessageId",
                             "MessageClass", "Sensitivity", "ClientSubmitTime", "DeliveryTime"})
        keep::pull_named(copy, prop);
    if (list) {
        mapi::refresh_display_names(copy);
    } else {
        for (const char* prop : {"DisplayTo", "DisplayCc", "DisplayBcc"}) keep::pull_named(copy, prop);
    }
}

}  // namespace

ObjectPtr add_message(Object& folder, Object& message, Change* batch) {
    if (!writable(folder)) return nullptr;
    Change own(folder);
    Change& change = batch ? *batch : own;
    ObjectPtr copy = model::copy_graph(message);
    settle(*copy);
    ObjectPtr entry = new_object(kMessageInfoType);
    set_entry_id(*entry, next_entry_id(folder));
    std::u16string t;
    model::put_text(*entry, "Subject", model::text_of(*copy, "Subject", &t) ? &t : nullptr);
    model::put_text(*entry, "DisplayTo", model::text_of(*copy, "DisplayTo", &t) ? &t : nullptr);
    model::put_text(*entry, "DisplayCC", model::text_of(*copy, "DisplayCc", &t) ? &t : nullptr);
    model::set_int(*entry, "Importance", mapi::importance_of(*copy));
    int64_t sensitivity = 0;  // MapiSensitivity NONE without one
    model::int_of(*copy, "Sensitivity", &sensitivity);
    model::set_int(*entry, "Sensitivity", sensitivity);
    model::put_text(*entry, "SenderRepresentativeName", model::text_of(*copy, "SenderName", &t) ? &t : nullptr);
    model::put_text(*entry, "SenderEmailAddress", model::text_of(*copy, "SenderEmailAddress", &t) ? &t : nullptr);
    std::u16string cls = kNoteClass;
    model::text_of(*copy, "MessageClass", &cls);
    model::put_text(*entry, "MessageClass", &cls);
    model::put_object(*entry, "Message", copy);
    append(*message_list(folder), entry);
    add_count(folder, 1);
    change.undo_with([&folder, entry] {
        take_out(folder, "MessageList", entry);
        add_count(folder, -1);
    });
    if (!batch && !own.persist()) return nullptr;
    return entry;
}

ObjectPtr find_folder(const ObjectPtr& top, const std::u16string& entry_id) {
    ObjectPtr found;
    walk_folders(top, [&](const ObjectPtr& f) {
        if (same_text(text16(*f, "EntryIdString"), entry_id, true)) found = f;
        return found != nullptr;
    });
    return found;
}

bool rename_folder(Object& folder, const std::u16string& name) {
    if (!writable(folder)) return false;
    ObjectPtr s = store_of_folder(folder);
    ObjectPtr root = s ? model::object_of(*s, "RootFolder") : nullptr;
    bool taken = false;
    if (root)
        walk_folders(root, [&](const ObjectPtr& f) {
            std::vector<ObjectPtr> children = sub_folders(*f);
            bool parent = false;
            for (const ObjectPtr& c : children) parent = parent || c.get() == &folder;
            for (const ObjectPtr& c : parent ? children : std::vector<ObjectPtr>())
                taken = taken || (c.get() != &folder && same_text(text16(*c, "DisplayName"), name, true));
            return parent;
        });
    if (taken) {
        raise_managed("ArgumentException", "A folder named '" + utf8(name) + "' already exists.");
        return false;
    }
    Change change(folder);
    std::u16string was = text16(folder, "DisplayName");
    model::put_text(folder, "DisplayName", &name);
    change.undo_with([&folder, was] { model::put_text(folder, "DisplayName", &was); });
    return change.persist();
}

ObjectPtr predefined_folder(const ObjectPtr& top, int64_t kind) {
    ObjectPtr found;
    walk_folders(top, [&](const ObjectPtr& f) {
        int64_t k = 0;
        if (model::int_of(*f, "PredefinedType", &k) && k == kind) found = f;
        return found != nullptr;
    });
    return found;
}

int64_t unread_count(Object& folder) {
    int64_t n = 0;
    for (const ObjectPtr& entry : messages(folder)) {
        ObjectPtr m = model::object_of(*entry, "Message");
        int64_t flags = 0;
        if (!m || !model::int_of(*m, "Flags", &flags) || !(flags & 1)) ++n;
    }
    return n;
}

// ---- message entries ----------------------------------------------------------------------

namespace {

// The entry of that id among the folder's own messages, or null.
ObjectPtr own_message(Object& folder, const std::u16string& entry_id) {
    for (const ObjectPtr& m : messages(folder))
        if (same_text(text16(*m, "EntryIdString"), entry_id, true)) return m;
    return nullptr;
}

// The folder at or below `top` whose own messages hold an entry of that id, and the entry.
ObjectPtr holder_of_message(const ObjectPtr& top, const std::u16string& entry_id, ObjectPtr* entry) {
    ObjectPtr holder;
    walk_folders(top, [&](const ObjectPtr& f) {
        *entry = own_message(*f, entry_id);
        if (*entry) holder = f;
        return *entry != nullptr;
    });
    return holder;
}

}  // namespace

ObjectPtr find_message(Object& folder, const std::u16string& entry_id) {
    ObjectPtr entry, top = own_message(folder, entry_id);
    if (top) return top;
    for (const ObjectPtr& f : sub_folders(folder))
        if (holder_of_message(f, entry_id, &entry)) return entry;
    return nullptr;
}

namespace {

// The folder at or below `folder` whose messages (or sub-folders) hold the item.
ObjectPtr parent_of(const ObjectPtr& folder, const ObjectPtr& item, bool of_folder) {
    ObjectPtr parent;
    walk_folders(folder, [&](const ObjectPtr& f) {
        for (const ObjectPtr& x : of_folder ? sub_folders(*f) : messages(*f))
            if (x == item) parent = f;
        return parent != nullptr;
    });
    return parent;
}

}  // namespace

bool delete_message(Object& folder, const std::u16string& entry_id, Change* batch) {
    if (!writable(folder)) return false;
    ObjectPtr entry = own_message(folder, entry_id), holder;
    Object* from = entry ? &folder : nullptr;
    for (const ObjectPtr& f : from ? std::vector<ObjectPtr>() : sub_folders(folder))
        if ((holder = holder_of_message(f, entry_id, &entry))) {
            from = holder.get();
            break;
        }
    if (from) {
        Change own(*from);
        std::size_t at = index_in(*from, "MessageList", entry);
        ObjectPtr taken = take_out(*from, "MessageList", entry);
        add_count(*from, -1);
        (batch ? *batch : own).undo_with([from, taken, at] {
            if (taken) put_back(*from, "MessageList", kMessageListType, taken, at);
            add_count(*from, 1);
        });
        return batch || own.persist();
    }
    raise_managed("ArgumentException", "No item with the entry id '" + utf8(entry_id) + "' was found.");
    return false;
}

bool move_message(const ObjectPtr& root, const ObjectPtr& entry, const ObjectPtr& target) {
    if (!writable(*target)) return false;
    ObjectPtr from = parent_of(root, entry, false);
    if (!from) {
        raise_managed("ArgumentException", "The message is not in this storage. (Parameter 'message')");
        return false;
    }
    if (from == target) return true;
    Change change(*target);
    std::size_t at = index_in(*from, "MessageList", entry);
    ObjectPtr moved = take_out(*from, "MessageList", entry);
    if (!moved) moved = entry;
    add_count(*from, -1);
    append(*message_list(*target), moved);
    add_count(*target, 1);
    change.undo_with([from, target, moved, at] {
        take_out(*target, "MessageList", moved);
        add_count(*target, -1);
        put_back(*from, "MessageList", kMessageListType, moved, at);
        add_count(*from, 1);
    });
    return change.persist();
}

bool move_folder(const ObjectPtr& root, const ObjectPtr& folder, const ObjectPtr& target) {
    if (!writable(*target)) return false;
    if (folder == target || parent_of(folder, target, true)) {
        raise_managed("ArgumentException", "A folder cannot be moved into itself or a folder below it.");
        return false;
    }
    ObjectPtr from = parent_of(root, folder, true);
    if (!from) {
        raise_managed("ArgumentException", "The folder is not in this storage. (Parameter 'folder')");
        return false;
    }
    if (from == target) return true;
    std::u16string name = text16(*folder, "DisplayName");
    if (find_sub_folder(*target, name, true)) {
        raise_managed("ArgumentException", "A folder named '" + utf8(name) + "' already exists.");
        return false;
    }
    Change change(*target);
    std::size_t at = index_in(*from, "SubFolderList", folder);
    int64_t had = 0;
    model::int_of(*target, "HasSubFolders", &had);
    ObjectPtr moved = take_out(*from, "SubFolderList", folder);
    if (!moved) moved = folder;
    model::set_bool(*from, "HasSubFolders", sub_folders(*from).empty() ? 0 : 1);
    append(*model::child_of(*target, "SubFolderList", kFolderListType), moved);
    std::u16string key, old_key;  // the moved folders now belong to the target's store
    bool had_key = model::text_of(*moved, "StoreKey", &old_key);
    if (model::text_of(*target, "StoreKey", &key)) stamp(moved, key);
    model::set_bool(*target, "HasSubFolders", 1);
    change.undo_with([from, target, moved, at, had, had_key, old_key] {
        take_out(*target, "SubFolderList", moved);
        model::set_bool(*target, "HasSubFolders", had);
        put_back(*from, "SubFolderList", kFolderListType, moved, at);
        model::set_bool(*from, "HasSubFolders", 1);
        if (had_key) stamp(moved, old_key);
    });
    return change.persist();
}

ObjectPtr extract(Object& entry) {
    ObjectPtr stored = model::object_of(entry, "Message");
    return stored ? model::copy_graph(*stored) : nullptr;
}

// ---- queries (the readers of the fields: storage_queries.cpp) -----------------------------

ObjectPtr conversation_query(Object& entry) {
    return query::new_query(u"ConversationTopic = " + query::quoted(query::topic_of(text16(entry, "Subject"))) +
                            u" ignoring case");
}

}  // namespace store
}  // namespace tarvex_ref
