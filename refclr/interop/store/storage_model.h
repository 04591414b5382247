// The in-memory mail store of the reference side: a personal storage with a folder tree and
// message entries, plain C++ over the object model (model.h) and list storage (elements.h),
// so save_state / load_state carry a store whole.
//
// Layout (managed property names of the object model):
// - a PersonalStorage keeps "RootFolder", "CanWrite", "IsUnicode", "NextEntry" (the last
//   entry number handed out), "FilePath" (the name a store was opened or made by; the file
//   behind it at that moment is the one written back after every change, StoreFile; one
//   writable store per file or stream), "StreamStart" (where a store made in a stream
//   begins in it) and "StoreKey" (its key in this process);
// - a FolderInfo keeps "DisplayName", "ContainerClass", "EntryId" and "EntryIdString",
//   "ContentCount", "HasSubFolders", "StoreKey" (its store's key), "PredefinedType" (the
//   StandardIpmFolder it was made as, if any), its sub-folders as the list storage of
//   "SubFolderList" and its message entries as that of "MessageList";
// - a MessageInfo keeps "EntryId", "EntryIdString", "Subject", "MessageClass", "DisplayTo",
//   "SenderRepresentativeName", "SenderEmailAddress" and the stored copy of the added
//   MapiMessage as "Message".
//
// Two rules keep a store what its file holds:
// - a message entry's listing (its Subject, DisplayTo, MessageClass and the other fields read
//   without opening the message) is a copy of its stored message, made by one function (list_entry, in add_message);
// - every change to a store goes through Change, which undoes it when its write-back fails.
//
// Files: storage_model.cpp (the open stores, folders and entries), storage_queries.cpp (the
// fields a folder's search reads) and store_file.cpp (a store's file: open, lock and the
// write-back that replaces it).
//
// Functions that can fail raise through the exception callback and return false (or null).
#ifndef TARVEX_REFCLR_STORAGE_MODEL_H
#define TARVEX_REFCLR_STORAGE_MODEL_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "objects/model.h"
#include "store/query_model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace store {

constexpr const char* kStoreType = "Tarvex.Email.Storage.Pst.PersonalStorage";
constexpr const char* kFolderType = "Tarvex.Email.Storage.Pst.FolderInfo";
constexpr const char* kFolderCollectionType = "Tarvex.Email.Storage.Pst.FolderInfoCollection";
constexpr const char* kMessageInfoType = "Tarvex.Email.Storage.Pst.MessageInfo";
constexpr const char* kMessageInfoCollectionType = "Tarvex.Email.Storage.Pst.MessageInfoCollection";
constexpr const char* kMessageListType = "System.Collections.Generic.List`1[19DD6FC8]";
constexpr const char* kFolderListType = "System.Collections.Generic.List`1[CC81B548]";

// ---- stores -----------------------------------------------------------------------------
// A new empty store (a root folder, no messages).
ObjectPtr new_store(bool unicode);
// The file of a store opened or made by name (store_file.h).
struct StoreFile;
// Whether a new writable store may be made on the stream: false after raising IOException
// when another writable store of this process holds it.
bool stream_not_held(const StreamArg* stream, const Object* self);
// Makes a loaded or new store usable in this process: a fresh key stamped on every
// folder, a root folder when it has none, the file it writes itself back to (null: none)
// and whether it may be changed. A folder tree where a folder is reached twice is refused
// as data this side did not save (NotSupportedException); false after raising.
bool adopt(const ObjectPtr& store, const std::shared_ptr<StoreFile>& file, bool writable);
// A store made in a stream writes itself back to it (from the position it had then) when it
// is made and at Dispose, in pieces as its state is made (replace_python_state): a Python
// file object is kept with one reference, a managed stream by the store's key. A store opened
// from a stream (`opened`) writes itself back from `start`, where its bytes began, at Dispose
// only when it was changed. False after raising.
bool keep_stream(const ObjectPtr& store, const StreamArg* stream, bool opened = false, int64_t start = -1);
// Writes the store whole to its stream or file now (nothing without either), a piece at a
// time as its state is made, except to a managed stream; false after raising.
bool write_store(Object& store);
// After a change: a store with a file writes itself back to it; one in a stream waits for
// Dispose. False after raising.
bool persist_store(Object& store);
// The store a folder belongs to (null for a folder of no open store).
ObjectPtr store_of_folder(Object& folder);
// persist_store of the folder's store; true without one.
bool persist_folder(Object& folder);
// A pointer to `o` (a folder, entry or collection handed out from the store of `folder`)
// that also keeps that store alive, so that a handle or collection element made from it
// does: the store's dispose work (its last write to a stream) runs when the last of them
// and of the store's own handles is gone. `o` itself for a folder of no open store.
ObjectPtr held_by_store(const ObjectPtr& o, Object& folder);
// The same with the folder's store already found (store_of_folder; null: o itself), for a
// listing of many objects of one folder.
ObjectPtr held_by(const ObjectPtr& o, const ObjectPtr& store);

// What one call changes in a store, undone when its write-back fails: a call that raised
// leaves the store as it was, so a retry does not make the change twice.
class Change {
public:
    explicit Change(Object& folder);
    // A step that undoes one part of the change (steps run last first).
    void undo_with(std::function<void()> step) { steps_.push_back(std::move(step)); }
    // persist_folder of the folder; after a failed write-back every step is undone (and the
    // store's entry numbering put back) and false.
    bool persist();
    // Undoes every step now (a change refused part way).
    void undo();

private:
    Object& folder_;
    ObjectPtr store_;
    int64_t next_entry_ = 0;
    std::vector<std::function<void()>> steps_;
};

// ---- folders ----------------------------------------------------------------------------
std::vector<ObjectPtr> sub_folders(Object& folder);

enum class Walk { Done, Stopped, Repeated };
// Visits the folder and every folder below it, each before its sub-folders and those in order,
// through an explicit work list (so a tree of any depth), until `visit` answers true
// (Stopped). Repeated, without going on, when a folder is reached twice: a cycle or a folder
// under two parents, which no tree this side makes holds.
template <class Visit>
Walk walk_folders(const ObjectPtr& top, Visit visit) {
    std::vector<ObjectPtr> work{top};
    std::unordered_set<const Object*> seen;
    while (!work.empty()) {
        ObjectPtr folder = std::move(work.back());
        work.pop_back();
        if (!seen.insert(folder.get()).second) return Walk::Repeated;
        if (visit(folder)) return Walk::Stopped;
        std::vector<ObjectPtr> children = sub_folders(*folder);
        for (auto it = children.rbegin(); it != children.rend(); ++it) work.push_back(std::move(*it));
    }
    return Walk::Done;
}
std::vector<ObjectPtr> messages(Object& folder);
// The live list of the folder's message entries (an enumerable read element by element).
ObjectPtr message_list(Object& folder);
// The sub-folder of that name (case-insensitive with ignore_case), or null.
ObjectPtr find_sub_folder(Object& folder, const std::u16string& name, bool ignore_case);
// The one rule of folder names: a folder's sub-folders are named apart ignoring case (Unicode
// simple case folding), so the sub-folder an add, a rename or a move says exists is the one a
// lookup of the name finds (a lookup told to match case finds the name as written alone).
constexpr bool kFolderNamesIgnoreCase = true;
inline ObjectPtr named_sub_folder(Object& folder, const std::u16string& name) {
    return find_sub_folder(folder, name, kFolderNamesIgnoreCase);
}
// A new sub-folder (an existing one of that name is refused with ArgumentException unless
// `reuse`, which answers it); null after raising. A null container class leaves it unset.
ObjectPtr add_sub_folder(Object& folder, const std::u16string& name, const std::u16string* container_class,
                         bool reuse);
// Stores a copy of the message; the new entry, or null after raising. With `batch` the store
// is not written back: the add is one step of that change (the caller persists it once after
// several messages).
ObjectPtr add_message(Object& folder, Object& message, Change* batch = nullptr);

// The folder of that entry id (hex text, any case) at or below `top`, or null.
ObjectPtr find_folder(const ObjectPtr& top, const std::u16string& entry_id);
// Renames the folder; a sibling of that name (in any case) is refused with ArgumentException.
// False after raising.
bool rename_folder(Object& folder, const std::u16string& name);
// The folder at or below `top` marked as the store's predefined folder of that kind
// ("PredefinedType", a StandardIpmFolder value), or null.
ObjectPtr predefined_folder(const ObjectPtr& top, int64_t kind);
// The folder's entries whose stored message has no READ flag (MapiMessageFlags 1).
int64_t unread_count(Object& folder);

// ---- message entries ----------------------------------------------------------------------
// The entry of that id anywhere under the folder, or null.
ObjectPtr find_message(Object& folder, const std::u16string& entry_id);
// Removes the message entry of that id from the folder or one below it; false after raising
// ArgumentException when there is none (or InvalidOperationException for a read-only store).
// With `batch` the store is not written back (as add_message).
bool delete_message(Object& folder, const std::u16string& entry_id, Change* batch = nullptr);
// Moves a message entry found under `root` into `target`; false after raising.
bool move_message(const ObjectPtr& root, const ObjectPtr& entry, const ObjectPtr& target);
// Moves a folder found under `root` (with its contents) into `target`; false after raising,
// also when the target is the folder itself or lies below it.
bool move_folder(const ObjectPtr& root, const ObjectPtr& folder, const ObjectPtr& target);
// A copy of the stored message of the entry (null when it holds none).
ObjectPtr extract(Object& entry);
std::u16string hex_of(const std::vector<uint8_t>& bytes);

// ---- queries ------------------------------------------------------------------------------
// A query (query_model.h) on a folder's entries reads the stored message: Subject, From (the
// sender's address and name), To, Cc and Bcc (the recipients' addresses and names, else the
// display text), Body (text and HTML), Text, MessageId, MessageClass, ConversationTopic (the
// message's own, mapi::conversation_topic), SentDate (the submit time) and InternalDate (the
// delivery time). The conditions of the query for the member `where`; false after raising.
bool parse_query(Object& query, const char* where, query::Node* out);
// The folder's entries that keep to the conditions, in order, read from the table kept beside
// the folder's entry list from its first search (query::found).
std::vector<ObjectPtr> found(Object& folder, const query::Node& conditions);
// The query of the entries of the entry's conversation: those of the same topic, case ignored.
ObjectPtr conversation_query(Object& entry);

// UTF-8 of UTF-16 text; an unpaired surrogate becomes "?".
std::string utf8(const std::u16string& text);

}  // namespace store
}  // namespace tarvex_ref

#endif
