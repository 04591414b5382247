// The in-memory mail store (storage_model.h).
#include "store/storage_model.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <mutex>
#include <unordered_set>

#include "../../common/case_fold.h"
#include "../../common/text.h"
#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "mapi/typed_tags.h"
#include "mapi/mapi_model.h"
#include "core/refusal_texts.h"
#include "store/store_file.h"
#include "objects/streams.h"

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

// `ignore_case`: by Unicode simple case folding, which keeps the UTF-16 length.
bool same_text(const std::u16string& a, const std::u16string& b, bool ignore_case) {
    if (a == b) return true;
    return ignore_case && a.size() == b.size() && tarvex_ref_text::fold_case(a) == tarvex_ref_text::fold_case(b);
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

// The keys of the stores opened from a stream (not made in one): written back only when changed.
std::set<std::string>& opened_stores() {
    static std::set<std::string> keys;  // guarded by stores_mutex()
    return keys;
}

// ObjectHost Dispose of a store made in a stream: the last write, then the stream is let go.
std::atomic<bool> g_stream_stores{false};  // a store was ever made in a stream

void store_disposed(Object& s) {
    if (s.disposed.load()) return;  // registered for kStoreType alone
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
    std::u16string key;
    bool changed = true;  // a store made in a stream writes itself at Dispose whatever it did
    if (model::text_of(s, "StoreKey", &key)) {
        std::lock_guard<std::mutex> lock(stores_mutex());
        if (opened_stores().erase(utf8(key))) changed = unwritten_stores().count(utf8(key)) > 0;
    }
    if (changed) write_store(s);
    written(s);  // a failure was reported where the write was made
    if (key.empty()) return;
    ObjectPtr gone;  // dies after the lock
    std::lock_guard<std::mutex> lock(stores_mutex());
    auto it = store_streams().find(utf8(key));
    if (it != store_streams().end()) {
        gone = std::move(it->second.stream);
        store_streams().erase(it);
    }
}

struct DisposeRegistration {
    DisposeRegistration() { add_dispose_hook(kStoreType, &store_disposed); }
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

bool keep_stream(const ObjectPtr& store, const StreamArg* stream, bool opened, int64_t start) {
    Object& s = *store;
    g_stream_stores.store(true, std::memory_order_relaxed);
    if (start < 0) start = model::stream_position(stream);
    if (start < 0) return false;
    model::set_int(s, "StreamStart", start);
    if (!stream_not_held(stream, &s)) return false;
    std::u16string opened_key;
    if (opened && model::text_of(s, "StoreKey", &opened_key)) {
        std::lock_guard<std::mutex> lock(stores_mutex());
        opened_stores().insert(utf8(opened_key));
    }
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
    if (s.kept_stream.load() || stream_of_store(s)) {
        std::u16string key;
        ObjectPtr live = store_of_folder(s);  // the store names its own key, as its folders do
        if (live && model::text_of(s, "StoreKey", &key)) {
            std::lock_guard<std::mutex> lock(stores_mutex());
            unwritten_stores()[utf8(key)] = live;
        }
        return true;
    }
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

ObjectPtr held_by_store(const ObjectPtr& o, Object& folder) { return held_by(o, o ? store_of_folder(folder) : nullptr); }

ObjectPtr held_by(const ObjectPtr& o, const ObjectPtr& store) {
    if (!o || !store) return o;
    auto hold = std::make_shared<StoreHold>();
    hold->store = store;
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
        lists::edit_items(*list, [&](lists::Items& items) {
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
        lists::read_items(*list, [&](const lists::Items& items) {
            for (at = 0; at < items.size(); ++at)
                if (items[at].type() == lists::ElementType::Object && items[at].object() == item) return;
        });
    return at;
}

// Puts the item back at `at` of the list property's storage (at its end when shorter).
void put_back(Object& holder, const char* prop, const char* list_type, const ObjectPtr& item, std::size_t at) {
    ObjectPtr list = model::child_of(holder, prop, list_type);
    lists::edit_items(*list, [&](lists::Items& items) {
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
    if (ObjectPtr existing = named_sub_folder(folder, name)) {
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
                             "MessageClass", "Sensitivity", "ClientSubmitTime", "DeliveryTime",
                             "ConversationTopic"})
        keep::pull_named(copy, prop);
    if (list) {
        mapi::refresh_display_names(copy);
    } else {
        for (const char* prop : {"DisplayTo", "DisplayCc", "DisplayBcc"}) keep::pull_named(copy, prop);
    }
}

// The entry's listing, the fields a MessageInfo answers without opening its message: a copy
// of the stored message's (settled), made here alone, when the message is stored.
void list_entry(Object& entry, const ObjectPtr& copy) {
    std::u16string t;
    model::put_text(entry, "Subject", model::text_of(*copy, "Subject", &t) ? &t : nullptr);
    model::put_text(entry, "DisplayTo", model::text_of(*copy, "DisplayTo", &t) ? &t : nullptr);
    model::put_text(entry, "DisplayCC", model::text_of(*copy, "DisplayCc", &t) ? &t : nullptr);
    model::set_int(entry, "Importance", mapi::importance_of(*copy));
    int64_t sensitivity = 0;  // MapiSensitivity NONE without one
    model::int_of(*copy, "Sensitivity", &sensitivity);
    model::set_int(entry, "Sensitivity", sensitivity);
    model::put_text(entry, "SenderRepresentativeName", model::text_of(*copy, "SenderName", &t) ? &t : nullptr);
    model::put_text(entry, "SenderEmailAddress", model::text_of(*copy, "SenderEmailAddress", &t) ? &t : nullptr);
    std::u16string cls = kNoteClass;
    model::text_of(*copy, "MessageClass", &cls);
    model::put_text(entry, "MessageClass", &cls);
    model::put_object(entry, "Message", copy);
}

}  // namespace

ObjectPtr add_message(Object& folder, Object& message, Change* batch) {
    if (!writable(folder)) return nullptr;
    Change own(folder);
    Change& change = batch ? *batch : own;
    ObjectPtr entry = new_object(kMessageInfoType);
    set_entry_id(*entry, next_entry_id(folder));
    ObjectPtr copy = model::copy_graph(message);
    settle(*copy);
    list_entry(*entry, copy);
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
                taken = taken ||
                        (c.get() != &folder && same_text(text16(*c, "DisplayName"), name, kFolderNamesIgnoreCase));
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
    if (named_sub_folder(*target, name)) {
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
    ObjectPtr stored = model::object_of(entry, "Message");
    std::u16string topic;
    if (stored) mapi::conversation_topic(*stored, &topic);
    return query::new_query(u"ConversationTopic = " + query::quoted(topic) + u" ignoring case");
}

}  // namespace store
}  // namespace tarvex_ref
