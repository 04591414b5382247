// The in-memory mail store (storage_model.h).
#include "storage_model.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>

#include "../common/text.h"
#include "behaviour_support.h"
#include "elements.h"
#include "keeps.h"
#include "mapi_model.h"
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

bool contains_text(const std::u16string& hay, const std::u16string& needle) {
    if (needle.empty()) return true;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (same_text(hay.substr(i, needle.size()), needle, true)) return true;
    return false;
}

bool starts_with_ci(const std::u16string& s, std::size_t at, const std::u16string& prefix) {
    return s.size() >= at + prefix.size() && same_text(s.substr(at, prefix.size()), prefix, true);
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

// One condition of a query text at `at`: FIELD contains 'TEXT'. False when it is none.
bool parse_condition(const std::u16string& q, std::size_t* at, std::u16string* field, std::u16string* value) {
    std::size_t i = *at;
    while (i < q.size() && q[i] == u' ') ++i;
    std::size_t start = i;
    while (i < q.size() && q[i] != u' ') ++i;
    *field = q.substr(start, i - start);
    const std::u16string op = u" contains '";
    if (field->empty() || !starts_with_ci(q, i, op)) return false;
    i += op.size();
    value->clear();
    for (;;) {
        if (i >= q.size()) return false;
        if (q[i] == u'\'') {
            if (i + 1 < q.size() && q[i + 1] == u'\'') {
                value->push_back(u'\'');
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        value->push_back(q[i++]);
    }
    while (i < q.size() && q[i] == u' ') ++i;
    // The query builder marks a case-blind condition; every condition here is case-blind.
    if (starts_with_ci(q, i, u"ignoring case")) i += 13;
    while (i < q.size() && q[i] == u' ') ++i;
    *at = i;
    return true;
}

bool condition_holds(Object& entry, const std::u16string& field, const std::u16string& value, bool* known) {
    *known = true;
    if (same_text(field, u"Subject", true)) return contains_text(text16(entry, "Subject"), value);
    if (same_text(field, u"From", true))
        return contains_text(text16(entry, "SenderEmailAddress"), value) ||
               contains_text(text16(entry, "SenderRepresentativeName"), value);
    *known = false;
    return false;
}

// A store's file is replaced through a new file beside it, <file>.tarvex-new, renamed over it
// once whole. The beside file is made anew (O_CREAT | O_EXCL | O_NOFOLLOW), so neither a link
// nor another file at that name is ever written, and it is locked while it is written, so a
// file there that no process holds was left by a write that never ended.
const char kBeside[] = ".tarvex-new";

// The file a store's name stands for, links followed: a store opened through a link replaces
// the link's file and the link stays. The name itself when it names nothing yet.
std::string file_behind(const std::string& name) {
    char* real = ::realpath(name.c_str(), nullptr);
    std::string out = real ? real : name;
    std::free(real);
    return out;
}

// Frees the beside name of a link or of a file no write holds; a folder or a file a live write
// holds stays. True when the name is free.
bool clear_beside(const std::string& beside) {
    struct stat st {};
    if (::lstat(beside.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return ::unlink(beside.c_str()) == 0;
    if (!S_ISREG(st.st_mode)) return false;
    int fd = ::open(beside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat now {};
    bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &now) == 0 && now.st_ino == st.st_ino &&
                 now.st_dev == st.st_dev && ::unlink(beside.c_str()) == 0;
    ::close(fd);
    return stale;
}

// The open stores other than `self` that may write: two writers of one file or stream would
// each write their own state over the other's (the last write wins), so a second is refused.
std::vector<ObjectPtr> other_writers(const Object& self) {
    std::vector<ObjectPtr> out;
    std::lock_guard<std::mutex> lock(stores_mutex());
    for (const auto& entry : open_stores()) {
        ObjectPtr s = entry.second.lock();
        int64_t can = 0;
        if (s && s.get() != &self && !s->disposed.load() && model::int_of(*s, "CanWrite", &can) && can)
            out.push_back(std::move(s));
    }
    return out;  // released by the caller, after the lock
}

void raise_shared(const std::string& what, const char* or_else) {
    raise_managed("IOException", what + " is already open in a writable storage; dispose that storage first" + or_else);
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

bool adopt(const ObjectPtr& store, const std::string* path, bool can_write) {
    if (path && can_write) {
        std::string file = file_behind(*path);
        for (const ObjectPtr& other : other_writers(*store)) {
            std::u16string theirs;
            if (model::text_of(*other, "FilePath", &theirs) && file_behind(utf8(theirs)) == file) {
                raise_shared("The file '" + *path + "'", ", or open this one read-only.");
                return false;
            }
        }
        clear_beside(file + kBeside);  // left by a write that never ended
    }
    std::string key;
    {
        std::lock_guard<std::mutex> lock(stores_mutex());
        key = "store-" + std::to_string(++next_key);
        auto& stores = open_stores();
        for (auto it = stores.begin(); it != stores.end();) it = it->second.expired() ? stores.erase(it) : ++it;
        stores[key] = store;
    }
    std::u16string key16(key.begin(), key.end());
    model::put_text(*store, "StoreKey", &key16);
    std::u16string path16 = path ? tarvex_ref_text::utf8_to_utf16(*path) : std::u16string();
    model::put_text(*store, "FilePath", path ? &path16 : nullptr);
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
    if (!g_stream_stores.load(std::memory_order_relaxed)) return;
    if (s.type() != kStoreType || s.disposed.load()) return;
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

bool keep_stream(const ObjectPtr& store, const StreamArg* stream) {
    Object& s = *store;
    g_stream_stores.store(true, std::memory_order_relaxed);
    int64_t start = model::stream_position(stream);
    if (start < 0) return false;
    model::set_int(s, "StreamStart", start);
    for (const ObjectPtr& other : other_writers(s)) {
        ObjectPtr theirs = stream->kind == 2 ? nullptr : stream_of_store(*other);
        if (stream->kind == 2 ? other->kept_stream.load() == stream->value
                              : theirs && theirs.get() == live_object_of(stream->value).get()) {
            raise_shared("The stream", ".");
            return false;
        }
    }
    if (stream->kind == 2) {
        const ObjectApiCallbacks* api = object_api();
        if (!api || !api->retain_object) {
            raise_managed("InvalidOperationException", "No object API callbacks are registered.");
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

// The new beside file, locked; -1 with errno set (EEXIST while the name is held).
int make_beside(const std::string& beside, mode_t mode) {
    for (int attempt = 0;; ++attempt) {
        int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
            int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        if (errno != EEXIST || attempt) return -1;
        if (!clear_beside(beside)) {
            errno = EEXIST;
            return -1;
        }
    }
}

// Writes the store's state to its file as it is made, beside it and renamed over it, so a
// write that fails leaves the saved file as it was and raises. What cannot be renamed over (a
// device) is written in place. False after raising.
bool replace_file(const std::string& name, Object& s) {
    std::string target = file_behind(name), beside = target + kBeside;
    struct stat st {}, made {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    bool in_place = exists && !S_ISREG(st.st_mode), have_beside = false;
    std::FILE* f = nullptr;
    int err = 0;
    auto drop_beside = [&]() {  // ours only: the name may have been freed and taken meanwhile
        struct stat now {};
        if (have_beside && ::lstat(beside.c_str(), &now) == 0 && now.st_ino == made.st_ino &&
            now.st_dev == made.st_dev)
            ::unlink(beside.c_str());
        have_beside = false;
    };
    model::StateFile result = model::write_state_file(
        s,
        [&]() -> std::FILE* {
            if (in_place) return model::create_file(name);  // null after raising the file's own error
            int fd = make_beside(beside, exists ? 0600 : 0666);
            std::FILE* opened = fd < 0 ? nullptr : ::fdopen(fd, "wb");
            if (opened) {
                have_beside = ::fstat(fd, &made) == 0;
                return opened;
            }
            int why = errno;
            if (fd >= 0) ::close(fd);
            if (why != EEXIST) {
                model::streams_detail::raise_path_error(why, name, false);
            } else {  // a folder there, or a file another process is writing
                raise_managed("IOException",
                              "Could not write the file '" + name + "': '" + beside + "' is in the way.");
            }
            return nullptr;
        },
        &f, &err);
    if (result == model::StateFile::NotWritten) {
        drop_beside();
        return false;
    }
    bool ok = result == model::StateFile::Written && std::fflush(f) == 0 && (in_place || ::fsync(::fileno(f)) == 0);
    if (!ok && result == model::StateFile::Written) err = errno;
    if (ok && !in_place) {
        if (exists) ::fchmod(::fileno(f), st.st_mode & 07777);
        struct stat now {};
        if (::lstat(beside.c_str(), &now) != 0 || now.st_ino != made.st_ino || now.st_dev != made.st_dev) {
            ok = false;  // removed by another process: what is there now is not this state
            err = ENOENT;
        } else if (::rename(beside.c_str(), target.c_str()) != 0) {
            ok = false;
            err = errno;
        } else {
            have_beside = false;
        }
    }
    if (!ok) drop_beside();  // while the lock is held
    if (std::fclose(f) != 0 && ok && in_place) {
        ok = false;
        err = errno;
    }
    if (ok) return true;
    raise_managed("IOException", "Could not write the file '" + name + "': " + std::strerror(err));
    return false;
}

}  // namespace

bool write_store(Object& s) {
    std::u16string path;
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
    if (!model::text_of(s, "FilePath", &path) || path.empty()) return true;
    return replace_file(utf8(path), s);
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
    ObjectPtr f = new_folder(name, container_class);
    std::u16string key;
    if (model::text_of(folder, "StoreKey", &key)) model::put_text(*f, "StoreKey", &key);
    set_entry_id(*f, next_entry_id(folder));
    append(*model::child_of(folder, "SubFolderList", kFolderListType), f);
    model::set_bool(folder, "HasSubFolders", 1);
    if (!persist_folder(folder)) return nullptr;
    return f;
}

ObjectPtr add_message(Object& folder, Object& message, bool persist) {
    if (!writable(folder)) return nullptr;
    ObjectPtr copy = model::copy_graph(message);
    ObjectPtr entry = new_object(kMessageInfoType);
    set_entry_id(*entry, next_entry_id(folder));
    std::u16string t;
    model::put_text(*entry, "Subject", model::text_of(*copy, "Subject", &t) ? &t : nullptr);
    if (model::object_of(*copy, "Recipients")) mapi::refresh_display_names(*copy);
    model::put_text(*entry, "DisplayTo", model::text_of(*copy, "DisplayTo", &t) ? &t : nullptr);
    model::put_text(*entry, "DisplayCC", model::text_of(*copy, "DisplayCc", &t) ? &t : nullptr);
    model::set_int(*entry, "Importance", mapi::importance_of(*copy));
    int64_t sensitivity = 0;  // MapiSensitivity NONE without one
    keep::pull_named(*copy, "Sensitivity");
    model::int_of(*copy, "Sensitivity", &sensitivity);
    model::set_int(*entry, "Sensitivity", sensitivity);
    model::put_text(*entry, "SenderRepresentativeName", model::text_of(*copy, "SenderName", &t) ? &t : nullptr);
    model::put_text(*entry, "SenderEmailAddress", model::text_of(*copy, "SenderEmailAddress", &t) ? &t : nullptr);
    std::u16string cls = kNoteClass;
    model::text_of(*copy, "MessageClass", &cls);
    model::put_text(*entry, "MessageClass", &cls);
    model::put_object(*entry, "Message", copy);
    append(*message_list(folder), entry);
    int64_t count = 0;
    model::int_of(folder, "ContentCount", &count);
    model::set_int(folder, "ContentCount", count + 1);
    if (persist && !persist_folder(folder)) return nullptr;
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
    model::put_text(folder, "DisplayName", &name);
    return persist_folder(folder);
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

bool delete_message(Object& folder, const std::u16string& entry_id, bool persist) {
    if (!writable(folder)) return false;
    ObjectPtr entry = own_message(folder, entry_id), holder;
    Object* from = entry ? &folder : nullptr;
    for (const ObjectPtr& f : from ? std::vector<ObjectPtr>() : sub_folders(folder))
        if ((holder = holder_of_message(f, entry_id, &entry))) {
            from = holder.get();
            break;
        }
    if (from) {
        take_out(*from, "MessageList", entry);
        add_count(*from, -1);
        return !persist || persist_folder(*from);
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
    ObjectPtr moved = take_out(*from, "MessageList", entry);
    add_count(*from, -1);
    append(*message_list(*target), moved ? moved : entry);
    add_count(*target, 1);
    return persist_folder(*target);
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
    ObjectPtr moved = take_out(*from, "SubFolderList", folder);
    if (!moved) moved = folder;
    model::set_bool(*from, "HasSubFolders", sub_folders(*from).empty() ? 0 : 1);
    append(*model::child_of(*target, "SubFolderList", kFolderListType), moved);
    std::u16string key;  // the moved folders now belong to the target's store
    if (model::text_of(*target, "StoreKey", &key)) stamp(moved, key);
    model::set_bool(*target, "HasSubFolders", 1);
    return persist_folder(*target);
}

ObjectPtr extract(Object& entry) {
    ObjectPtr stored = model::object_of(entry, "Message");
    return stored ? model::copy_graph(*stored) : nullptr;
}

// ---- queries ------------------------------------------------------------------------------

// Query text: conditions joined by AND and OR (AND binds closer), grouped by parentheses.
// A text that does not parse, or names another field, matches nothing.
struct QueryParser {
    Object& entry;
    const std::u16string& q;
    std::size_t at;

    void blanks() {
        while (at < q.size() && q[at] == u' ') ++at;
    }
    bool word(const char16_t* w) {
        blanks();
        std::u16string t(w);
        if (!starts_with_ci(q, at, t)) return false;
        at += t.size();
        return true;
    }
    bool factor(bool* holds) {
        blanks();
        if (at < q.size() && q[at] == u'(') {
            ++at;
            if (!any(holds)) return false;
            blanks();
            if (at >= q.size() || q[at] != u')') return false;
            ++at;
            return true;
        }
        std::u16string field, value;
        if (!parse_condition(q, &at, &field, &value)) return false;
        bool known = false;
        *holds = condition_holds(entry, field, value, &known);
        return known;
    }
    bool all(bool* holds) {
        if (!factor(holds)) return false;
        while (word(u"AND ")) {
            bool next = false;
            if (!factor(&next)) return false;
            *holds = *holds && next;
        }
        return true;
    }
    bool any(bool* holds) {
        if (!all(holds)) return false;
        while (word(u"OR ")) {
            bool next = false;
            if (!all(&next)) return false;
            *holds = *holds || next;
        }
        return true;
    }
};

bool matches(Object& query, Object& entry) {
    std::u16string q;
    if (!model::text_of(query, "QueryString", &q)) return true;
    QueryParser p{entry, q, 0};
    p.blanks();
    if (p.at == q.size()) return true;  // an empty query asks for nothing

    bool holds = false;
    if (!p.any(&holds)) return false;
    p.blanks();
    return p.at == q.size() && holds;
}

std::u16string conversation_query(Object& entry) {
    std::u16string topic = text16(entry, "Subject");
    for (bool again = true; again;) {
        again = false;
        for (const char16_t* prefix : {u"re:", u"fw:", u"fwd:"}) {
            std::u16string p(prefix);
            if (starts_with_ci(topic, 0, p)) {
                std::size_t i = p.size();
                while (i < topic.size() && topic[i] == u' ') ++i;
                topic = topic.substr(i);
                again = true;
            }
        }
    }
    std::u16string quoted;
    for (char16_t c : topic) {
        quoted.push_back(c);
        if (c == u'\'') quoted.push_back(c);
    }
    return u"Subject contains '" + quoted + u"'";
}

void set_query_text(Object& query, const std::u16string& t) { model::put_text(query, "QueryString", &t); }

}  // namespace store
}  // namespace tarvex_ref
