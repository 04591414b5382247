// The storage entries named by `behave` lines (api/storage*/90_behaviours.api) over the
// in-memory store of storage_model.h and the MBOX text of mbox_framing.h: personal storages
// made, opened and saved by name or through a stream, their folders and message entries,
// queries, the MBOX reader and writer, the MBOX to storage converter, and the file checks of
// the OLM, NSF and TGZ readers. Each function has the C signature of its entry (the object of
// an instance entry first); the generated entry has logged the call, taken a scripted raise
// and checked the handle of self.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "../../common/text.h"
#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "mapi/mapi_model.h"
#include "behaviours/mbox_reader.h"
#include "mime/mbox_framing.h"
#include "objects/model.h"
#include "core/registry.h"
#include "core/refusal_texts.h"
#include "store/storage_model.h"
#include "store/store_file.h"
#include "mapi/typed_tags.h"
#include "mapi_tags.h"
#include "objects/streams.h"

namespace tarvex_ref {
namespace {

using behaviour::required_text;
using behaviour::append;
using behaviour::objects_in;

using mbox_reader::kMboxoReaderType;
using mbox_reader::kReaderType;
using mbox_reader::new_reader;
using mbox_reader::next_mail;
using mbox_reader::next_message;
using mbox_reader::reader_count;
const char kWriterType[] = "Tarvex.Email.Storage.Mbox.MboxrdStorageWriter";
const char16_t kInbox[] = u"Inbox";

void raise_null(const char* parameter) {
    raise_managed("ArgumentNullException", std::string("Value cannot be null. (Parameter '") + parameter + "')");
}

// An optional text argument: *has is false for None; false after raising.
bool optional_text(const UnicodeView* v, std::u16string* out, bool* has) {
    ViewDecode d = decode_view(v, out);
    *has = d == ViewDecode::Ok;
    if (d != ViewDecode::Bad) return true;
    refuse::bad_str_view();
    return false;
}

// The object of a handle argument that must not be null; null after raising.
ObjectPtr required_object(ManagedHandle h, const char* parameter) {
    if (!h) {
        raise_null(parameter);
        return nullptr;
    }
    return require(h);
}

ManagedHandle handle_of(const ObjectPtr& o) { return o ? new_handle(o) : nullptr; }

// A handle of an object taken from the store of `folder`, which keeps that store alive.
ManagedHandle held_handle(const ObjectPtr& o, Object& folder) { return handle_of(store::held_by_store(o, folder)); }

// A new collection of objects of the store of `folder`: it and each element keep the store
// alive (the collection is no part of the store, so that makes no cycle).
// The elements of one listing share one hold of the store (store::held_by) and keep the
// listed objects alive together: one allocation for the listing, not one per element.
struct Listing {
    ObjectPtr hold;
    std::vector<ObjectPtr> objects;
};

ManagedHandle held_list(const char* type, std::vector<ObjectPtr> objects, Object& folder) {
    ObjectPtr list = new_object(type);
    // the folder's store found once for the whole listing, the elements added in one step
    ObjectPtr store = objects.empty() ? nullptr : store::store_of_folder(folder);
    std::shared_ptr<Listing> listing;
    if (store) {
        listing = std::make_shared<Listing>();
        listing->hold = store::held_by(objects.front(), store);
        listing->objects = std::move(objects);
    }
    const std::vector<ObjectPtr>& listed = listing ? listing->objects : objects;
    lists::edit_items(*list, [&](lists::Items& items) {
        items.reserve(listed.size());
        for (const ObjectPtr& o : listed)
            items.push_back(lists::object_element(listing ? ObjectPtr(listing, o.get()) : o));
    });
    return held_handle(list, folder);
}

// A bool of an options object as its getter reads it (never set: false); no options: dflt.
bool bool_option(ManagedHandle options, const char* prop, bool dflt, bool* out) {
    *out = dflt;
    if (!options) return true;
    ObjectPtr o = require(options);
    if (!o) return false;
    int64_t v = 0;
    *out = model::int_of(*o, prop, &v) && v != 0;
    return true;
}

// ---- personal storages ---------------------------------------------------------------------

// The file is opened (and for a writable store locked) before it is read, so the store
// writes back the file it read.
ManagedHandle open_path(const UnicodeView* path, bool writable) {
    std::string name, data;
    if (!model::path_text(path, &name)) return nullptr;
    ObjectPtr s;
    auto read = [&] { return (s = model::object_from_data(data, store::kStoreType)) != nullptr; };
    std::shared_ptr<store::StoreFile> file =
        writable ? store::open_held_file(name, false, &data, read) : store::open_store_file(name, false, false, &data);
    if (!file || (!writable && !read()) || !store::adopt(s, file, writable)) return nullptr;
    return new_handle(s);
}

// A store read from a stream: writable, it writes its changes back from where its bytes began
// at Dispose, as a store made in a stream does; a Python file object that takes no writes
// opens it read-only, so that its changes are refused.
// closes: the caller's stream is closed at the store's Dispose (LeaveStreamOpen false), so the
// store keeps it (without writing it back unless it is writable and changed).
ManagedHandle open_stream(const StreamArg* stream, bool writable, bool closes = false) {
    const bool given = stream && stream->value;  // else the read names what is missing
    int64_t start = given ? model::stream_position(stream) : 0;
    if (start < 0) return nullptr;
    if (given && writable && stream->kind == 2) {
        const model::streams_detail::PyStreamCallbacks* cb = model::streams_detail::py_stream_callbacks();
        int32_t can = cb ? cb->can_write(stream->value) : -1;
        if (can < 0) return nullptr;
        writable = can != 0;
    }
    ObjectPtr s = model::read_object_from_stream(stream, store::kStoreType);
    if (!s || !store::adopt(s, nullptr, writable)) return nullptr;
    closes = closes && given && stream->kind == 2;  // a Python file object
    if ((writable || closes) && !store::keep_stream(s, stream, true, start)) return nullptr;
    return model::closing_caller_stream(new_handle(s), closes);
}

// A new store written to the stream; null after raising.
ObjectPtr created_in_stream(const StreamArg* stream, int32_t version) {
    ObjectPtr s = store::new_store(version == 0);
    store::adopt(s, nullptr, true);
    return store::keep_stream(s, stream) && store::write_store(*s) ? s : nullptr;
}

ObjectPtr root_of(Object& s) { return model::object_of(s, "RootFolder"); }

// The message of an entry id, extracted; null after raising when the storage has none.
ObjectPtr extracted_message(Object& s, const std::u16string& id) {
    ObjectPtr root = root_of(s);
    ObjectPtr entry = root ? store::find_message(*root, id) : nullptr;
    ObjectPtr message = entry ? store::extract(*entry) : nullptr;
    if (!message)
        raise_managed("ArgumentException", "No message of entry id '" + store::utf8(id) + "' is in the storage.");
    return message;
}

ManagedHandle extracted(Object& s, const std::u16string& id) {
    ObjectPtr message = extracted_message(s, id);
    return message ? new_handle(message) : nullptr;
}

// What the extracted message holds of one part: its attachments or its recipients.
using MessagePart = ObjectPtr (*)(Object&);
ManagedHandle extracted_part(Object& s, const std::u16string& id, MessagePart part) {
    ObjectPtr message = extracted_message(s, id);
    return message ? new_handle(part(*message)) : nullptr;
}

bool info_id(ManagedHandle info_handle, std::u16string* id) {
    ObjectPtr info = required_object(info_handle, "messageInfo");
    if (!info) return false;
    model::text_of(*info, "EntryIdString", id);
    return true;
}

// ---- folders -----------------------------------------------------------------------------------

std::vector<std::u16string> path_parts(const std::u16string& name) {
    std::vector<std::u16string> parts;
    std::u16string part;
    for (char16_t c : name) {
        if (c == u'\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

ManagedHandle sub_folder(Object& folder, const UnicodeView* name_view, bool ignore_case, bool path) {
    std::u16string name;
    if (!required_text(name_view, "name", &name)) return nullptr;
    if (!path) return held_handle(store::find_sub_folder(folder, name, ignore_case), folder);
    ObjectPtr at;
    Object* current = &folder;
    for (const std::u16string& part : path_parts(name)) {
        at = store::find_sub_folder(*current, part, ignore_case);
        if (!at) return nullptr;
        current = at.get();
    }
    return held_handle(at, folder);
}

// A folder name argument: null and empty names are refused; false after raising.
bool folder_name(const UnicodeView* name_view, std::u16string* name) {
    if (!required_text(name_view, "name", name)) return false;
    if (!name->empty()) return true;
    raise_managed("ArgumentException", "The folder name cannot be empty. (Parameter 'name')");
    return false;
}

// The new sub-folder (with `hierarchy`, the last of the path, each missing one made; with
// `reuse`, an existing folder of the name is answered); null after raising.
ObjectPtr added_folder(Object& folder, const UnicodeView* name_view, const std::u16string* container_class,
                       bool hierarchy, bool reuse = false) {
    std::u16string name;
    if (!folder_name(name_view, &name)) return nullptr;
    if (!hierarchy) return store::add_sub_folder(folder, name, container_class, reuse);
    ObjectPtr at;
    Object* current = &folder;
    for (const std::u16string& part : path_parts(name)) {
        at = store::add_sub_folder(*current, part, container_class, true);
        if (!at) return nullptr;
        current = at.get();
    }
    return at;
}

// The folder's entries the query (null: none) keeps, from `start`, at most `count` (-1: all),
// as a new collection of `type`; a query `where` cannot evaluate is refused first.
ManagedHandle contents(Object& folder, ManagedHandle query, int64_t start, int64_t count,
                       const char* type = store::kMessageInfoCollectionType,
                       const char* where = "FolderInfo.GetContents") {
    if (start < 0 || count < -1) {
        raise_managed("ArgumentOutOfRangeException",
                      std::string("Non-negative number required. (Parameter '") + (start < 0 ? "startIndex" : "count") +
                          "')");
        return nullptr;
    }
    ObjectPtr q;
    if (query && !(q = require(query))) return nullptr;
    query::Node conditions;
    if (q && !store::parse_query(*q, where, &conditions)) return nullptr;
    std::vector<ObjectPtr> kept = q ? store::found(folder, conditions) : store::messages(folder);
    // the page: kept from `start`, at most `count` of them
    std::size_t first = std::min(static_cast<std::size_t>(start), kept.size());
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(first));
    if (count >= 0 && kept.size() > static_cast<std::size_t>(count)) kept.resize(static_cast<std::size_t>(count));
    return held_list(type, std::move(kept), folder);
}

// A page of `contents` as the record of an enumerable result; a negative count is refused.
void enumerated(Object& folder, ManagedHandle query, int64_t start, int64_t count, ResultRecord* out) {
    if (!out) return;
    *out = ResultRecord{0, nullptr, nullptr};
    if (ManagedHandle h = contents(folder, query, start, count, store::kMessageListType, "FolderInfo.EnumerateMessages"))
        *out = ResultRecord{0, h, model::type_key(store::kMessageListType)};
}

// The count of a page: a negative one is refused; false after raising.
bool page_count(int32_t count) {
    if (count >= 0) return true;
    raise_managed("ArgumentOutOfRangeException", "Non-negative number required. (Parameter 'count')");
    return false;
}

// The folder of an entry id of the store; null after raising ArgumentException when it has none.
ObjectPtr folder_of_id(Object& s, const std::u16string& id) {
    ObjectPtr root = root_of(s);
    ObjectPtr folder = root ? store::find_folder(root, id) : nullptr;
    if (!folder) raise_managed("ArgumentException", "No folder of entry id '" + store::utf8(id) + "' is in the storage.");
    return folder;
}
ObjectPtr folder_of_id(Object& s, const UnicodeView* id_view) {
    std::u16string id;
    return required_text(id_view, "entryId", &id) ? folder_of_id(s, id) : nullptr;
}

// The container class a predefined folder of each StandardIpmFolder value is made with.
const char16_t* const kPredefinedClasses[] = {
    u"IPF.Note", u"IPF.Note",    u"IPF.Note", u"IPF.Note",       u"IPF.Appointment", u"IPF.Contact", u"IPF.Note",
    u"IPF.Journal", u"IPF.StickyNote", u"IPF.Task", u"IPF.Note", u"IPF.Note",        u"IPF.Note",    u"IPF.Note"};

// A sub-folder of the root (an existing one of the name is answered) marked as the store's
// folder of that kind, so get_predefined_folder finds it.
ManagedHandle predefined(Object& s, const UnicodeView* name, int32_t kind, bool hierarchy) {
    ObjectPtr root = root_of(s);
    if (!root) {
        raise_managed("InvalidOperationException", "The storage has no root folder.");
        return nullptr;
    }
    std::size_t n = sizeof kPredefinedClasses / sizeof kPredefinedClasses[0];
    std::u16string cls = kPredefinedClasses[kind >= 0 && static_cast<std::size_t>(kind) < n ? kind : 0];
    ObjectPtr folder = added_folder(*root, name, &cls, hierarchy, true);
    if (!folder) return nullptr;
    store::Change change(*folder);
    int64_t was = -1;  // no StandardIpmFolder value: a folder of no kind
    model::int_of(*folder, "PredefinedType", &was);
    model::set_int(*folder, "PredefinedType", kind);
    change.undo_with([&] { model::set_int(*folder, "PredefinedType", was); });
    return change.persist() ? held_handle(folder, *root) : nullptr;
}

// A writer onto a file (mbox::open_file_text) or a stream (a Python file object is kept, a
// managed stream stored as "BaseStream").
ManagedHandle writer_on_path(const UnicodeView* path) {
    std::string name;
    if (!model::path_text(path, &name)) return nullptr;
    ObjectPtr w = new_object(kWriterType);
    return mbox::open_file_text(*w, name) ? new_handle(w) : nullptr;
}
struct WriterRegistration {
    WriterRegistration() { add_dispose_hook(kWriterType, &mbox::close_file_text); }
} const kWriterRegistration;

ManagedHandle writer_on_stream(const StreamArg* s) {
    if (!s || !s->value) {
        raise_null("stream");
        return nullptr;
    }
    if (s->kind == 2) return model::construct_keeping_stream(kWriterType, s);
    if (s->kind != 0) {
        raise_managed("ArgumentException", "The stream argument has kind " + std::to_string(s->kind) + ".");
        return nullptr;
    }
    ObjectPtr stream = require(s->value);
    if (!stream) return nullptr;
    ObjectPtr w = new_object(kWriterType);
    model::put_object(*w, "BaseStream", stream);
    return new_handle(w);
}

// Writes one message; its id (the offset it was written at) as a new str, the "From " line
// it was written under in slot 0.
PyObjectRef write_one(Object& writer, ManagedHandle message, const UnicodeView* given, PyObjectRef* slots) {
    ObjectPtr mail = required_object(message, "message");
    if (!mail) return nullptr;
    std::u16string g;
    bool has = false;
    if (given && !optional_text(given, &g, &has)) return nullptr;
    if (writer.disposed.load()) {
        raise_managed("ObjectDisposedException", "Cannot access a disposed object.");
        return nullptr;
    }
    std::string marker = mbox::marker_for(*mail, has ? &g : nullptr), data;
    int64_t unescaped = 0;
    model::int_of(writer, "Unescaped", &unescaped);
    if (!mbox::message_text(*mail, marker, &data, unescaped == 0)) return nullptr;
    if (writer.disposed.load()) {  // an attachment's file object, read just now, ran Python code
        raise_managed("ObjectDisposedException", "Cannot access a disposed object.");
        return nullptr;
    }
    if (!mbox::append_text(writer, data)) return nullptr;
    int64_t offset = 0;
    model::int_of(writer, "Written", &offset);
    model::set_int(writer, "Written", offset + static_cast<int64_t>(data.size()));
    if (slots) {
        slots[0] = make_py_str(marker);
        if (!slots[0]) return nullptr;
    }
    return make_py_str(std::to_string(offset));
}

// ---- conversion ------------------------------------------------------------------------------------

// The named sub-folder of the store's root (made when missing); null after raising.
ObjectPtr import_folder(Object& s, const std::u16string& folder_name) {
    ObjectPtr root = root_of(s);
    if (!root) {
        raise_managed("InvalidOperationException", "The storage has no root folder.");
        return nullptr;
    }
    return store::add_sub_folder(*root, folder_name, nullptr, true);
}

// The reader's messages not read yet go to the folder, one at a time: each is read, converted
// and added before the next is read, so the MBOX text is never held whole.
bool fill_folder(Object& reader, Object& folder) {
    std::u16string marker;
    for (;;) {
        int64_t at = 0, count = 0;
        model::int_of(reader, "Position", &at);
        model::int_of(reader, "Count", &count);
        if (at >= count) return true;
        ObjectPtr mail = next_mail(reader, &marker);
        if (!mail) return false;  // a raise or a failed read
        ObjectPtr m = mapi::from_mail_message(*mail);
        if (!m || !store::add_message(folder, *m)) return false;
    }
}

// A new store holding the messages of the MBOX text the reader handle reads (null after a
// raise: the handle is given back then too), written to the file or the stream.
ManagedHandle converted(ManagedHandle reader, const UnicodeView* pst_path, const StreamArg* pst_stream) {
    if (!reader) return nullptr;
    ObjectPtr r = live_object_of(reader);
    std::string name;
    bool ok = r && (!pst_path || model::path_text(pst_path, &name));
    if (ok && !pst_path && (!pst_stream || !pst_stream->value)) {
        raise_null("pstDataStream");
        ok = false;
    }
    ObjectPtr s;
    if (ok) {
        s = store::new_store(true);
        store::adopt(s, nullptr, true);
        ObjectPtr folder = import_folder(*s, kInbox);
        ok = folder && fill_folder(*r, *folder);
    }
    free_handle(reader);
    if (!ok) return nullptr;
    if (pst_path) {
        std::shared_ptr<store::StoreFile> file = store::open_held_file(name, true, nullptr);
        if (!file || !store::adopt(s, file, true) || !store::persist_store(*s)) return nullptr;
    } else if (!store::stream_not_held(pst_stream, s.get()) || !model::write_state_stream(pst_stream, *s)) {
        return nullptr;
    }
    return new_handle(s);
}

ManagedHandle convert_paths(const UnicodeView* mbox, const UnicodeView* pst) {
    return converted(new_reader(true, mbox, nullptr, kReaderType), pst, nullptr);
}

ManagedHandle convert_streams(const StreamArg* mbox, const StreamArg* pst) {
    return converted(new_reader(false, nullptr, mbox, kReaderType), nullptr, pst);
}

// The readers of other formats: this side reads none of them, so any data is refused with the
// format's name; no data at all is a storage with nothing in it.
ManagedHandle format_reader(const std::string& data, const char* type, const char* format) {
    if (!data.empty()) {
        raise_managed("NotSupportedException", std::string("The reference managed side does not read the ") + format +
                                                   " format; it cannot enumerate this data.");
        return nullptr;
    }
    return model::construct(type);
}

// A file that cannot be read is refused before the object is made.
ManagedHandle readable_file(const UnicodeView* path, const char* type, const char* format) {
    std::string name, data;
    if (!model::path_text(path, &name) || !model::read_file_bytes(name, &data)) return nullptr;
    return format_reader(data, type, format);
}

ManagedHandle readable_stream(const StreamArg* stream, const char* type, const char* format) {
    std::string data;
    if (!model::read_stream_bytes(stream, &data)) return nullptr;
    return format_reader(data, type, format);
}

constexpr const char* kOlm = "Tarvex.Email.Storage.Olm.OlmStorage";
constexpr const char* kNsf = "Tarvex.Email.Storage.Nsf.NotesStorageFacility";
constexpr const char* kTgz = "Tarvex.Email.Storage.Zimbra.TgzReader";

}  // namespace

namespace behave {

// ---- PersonalStorage ---------------------------------------------------------------------------

ManagedHandle pst_from_file(const UnicodeView* a0) { return open_path(a0, true); }
ManagedHandle pst_from_file_writable(const UnicodeView* a0, uint8_t a1) { return open_path(a0, a1 != 0); }
// The load options the stores follow: writable, and leaving the caller's stream open (false,
// the default: the stream a store was opened from is closed at its Dispose; a file it opens by
// name is its own).
constexpr const char* kStoreLoadFollowed[] = {"Writable", "LeaveStreamOpen", nullptr};

ManagedHandle pst_from_file_options(const UnicodeView* a0, ManagedHandle a1) {
    bool writable = false;
    if (options::refuses_unfollowed(a1, kStoreLoadFollowed)) return nullptr;
    if (!bool_option(a1, "Writable", true, &writable)) return nullptr;
    return open_path(a0, writable);
}

ManagedHandle pst_from_stream_writable(const StreamArg* a0, uint8_t a1) { return open_stream(a0, a1 != 0); }
ManagedHandle pst_from_stream_options(const StreamArg* a0, ManagedHandle a1) {
    bool writable = false, open = false;
    if (options::refuses_unfollowed(a1, kStoreLoadFollowed)) return nullptr;
    if (!bool_option(a1, "Writable", true, &writable) || !bool_option(a1, "LeaveStreamOpen", false, &open))
        return nullptr;
    return open_stream(a0, writable, !open);
}
ManagedHandle pst_from_stream(const StreamArg* a0) { return open_stream(a0, true); }

ManagedHandle pst_create_file(const UnicodeView* a0, int32_t a1) {
    std::string name;
    if (!model::path_text(a0, &name)) return nullptr;
    std::shared_ptr<store::StoreFile> file = store::open_held_file(name, true, nullptr);
    ObjectPtr s = file ? store::new_store(a1 == 0) : nullptr;
    return s && store::adopt(s, file, true) && store::persist_store(*s) ? new_handle(s) : nullptr;
}
// A save onto a file that a writable store holds would be lost at that store's next write-back.
// The store's saved state is the PST form (FileFormat.PST, 0) its loads read; OST refuses as data.
void pst_save_as_file(Object& self_object, ManagedHandle, const UnicodeView* a0, int32_t a1) {
    std::string name;
    if (options::refuses_format(a1, 0, "PersonalStorage", "SaveAs")) return;
    if (model::path_text(a0, &name) && store::file_not_held(name)) model::save_to_path(self_object, a0);
}
void pst_save_as_stream(Object& self_object, ManagedHandle, const StreamArg* a0, int32_t a1) {
    if (options::refuses_format(a1, 0, "PersonalStorage", "SaveAs")) return;
    if (store::stream_not_held(a0, &self_object)) model::save_to_stream(self_object, a0);
}
ManagedHandle pst_create_stream(const StreamArg* a0, int32_t a1) { return handle_of(created_in_stream(a0, a1)); }
ManagedHandle pst_create_stream_open(const StreamArg* a0, int32_t a1, uint8_t) {
    return handle_of(created_in_stream(a0, a1));
}

// The root folder, which keeps its store alive (a store without a folder tree answers as
// any class-typed property).
ManagedHandle pst_root_folder(Object& self_object, ManagedHandle) {
    ObjectPtr root = root_of(self_object);
    if (!root || root->type() != store::kFolderType)
        return model::get_object(self_object, "RootFolder", store::kFolderType);
    return held_handle(root, *root);
}

ManagedHandle pst_extract_by_info(Object& self_object, ManagedHandle, ManagedHandle a0) {
    std::u16string id;
    return info_id(a0, &id) ? extracted(self_object, id) : nullptr;
}
ManagedHandle pst_extract_by_bytes(Object& self_object, ManagedHandle, const ByteArrayPayload* a0) {
    if (!a0 || a0->length < 0) {
        raise_null("entryId");
        return nullptr;
    }
    const auto* p = static_cast<const uint8_t*>(a0->data);
    return extracted(self_object, store::hex_of(std::vector<uint8_t>(p, p + (p ? a0->length : 0))));
}
ManagedHandle pst_extract_by_id(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    if (!required_text(a0, "entryId", &id)) return nullptr;
    return extracted(self_object, id);
}

// A listing's properties: those of its stored message, as extract_message gives it (a copy, so
// a change made to them changes no stored message; none for a listing made of no message). A
// folder's: what it holds that has a published tag, its display name (a new collection on
// every read).
ManagedHandle message_info_properties(Object& self_object, ManagedHandle) {
    ObjectPtr copy = store::extract(self_object);
    if (!copy) return new_handle(new_object(mapi::kPropertyCollectionType));  // a listing of no message
    ObjectPtr properties = mapi::properties_of(*copy);
    return properties ? new_handle(properties) : nullptr;
}

ManagedHandle folder_info_properties(Object& self_object, ManagedHandle) {
    ObjectPtr collection = new_object(mapi::kPropertyCollectionType);
    std::u16string name;
    if (model::text_of(self_object, "DisplayName", &name)) {
        std::vector<uint8_t> data = mapi::encode_unicode(name);
        mapi::put_property(*collection, mapi::new_property(mapi::tags::DISPLAY_NAME, &data), true);
    }
    return new_handle(collection);
}

// One stored message, as extract_message gives it, written as its own save writes it.
void pst_save_message_to_stream(Object& self_object, ManagedHandle, const UnicodeView* a0, const StreamArg* a1) {
    std::u16string id;
    if (!required_text(a0, "entryId", &id)) return;
    ObjectPtr message = extracted_message(self_object, id);
    if (message) model::save_to_stream(*message, a1);
}

// A stored message's attachments and recipients, as extract_message gives them.
ManagedHandle pst_attachments_by_info(Object& self_object, ManagedHandle, ManagedHandle a0) {
    std::u16string id;
    return info_id(a0, &id) ? extracted_part(self_object, id, mapi::attachments_of) : nullptr;
}
ManagedHandle pst_attachments_by_id(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    return required_text(a0, "entryId", &id) ? extracted_part(self_object, id, mapi::attachments_of) : nullptr;
}
ManagedHandle pst_recipients_by_info(Object& self_object, ManagedHandle, ManagedHandle a0) {
    std::u16string id;
    return info_id(a0, &id) ? extracted_part(self_object, id, mapi::recipients_of) : nullptr;
}
ManagedHandle pst_recipients_by_id(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    return required_text(a0, "entryId", &id) ? extracted_part(self_object, id, mapi::recipients_of) : nullptr;
}

void pst_delete_item(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    if (!required_text(a0, "entryId", &id)) return;
    ObjectPtr root = root_of(self_object);
    if (!root) return raise_managed("InvalidOperationException", "The storage has no root folder.");
    // a folder's id names no message: deleting a folder this way is refused by name
    if (store::find_folder(root, id))
        return raise_managed("NotSupportedException", refuse::not_modelled("PersonalStorage.DeleteItem of a folder"));
    store::delete_message(*root, id);
}
void pst_move_message(Object& self_object, ManagedHandle, ManagedHandle a0, ManagedHandle a1) {
    ObjectPtr entry = required_object(a0, "message");
    ObjectPtr target = entry ? required_object(a1, "newFolder") : nullptr;
    ObjectPtr root = target ? root_of(self_object) : nullptr;
    if (target && !root) return raise_managed("InvalidOperationException", "The storage has no root folder.");
    if (root) store::move_message(root, entry, target);
}
void pst_move_folder(Object& self_object, ManagedHandle, ManagedHandle a0, ManagedHandle a1) {
    ObjectPtr folder = required_object(a0, "folder");
    ObjectPtr target = folder ? required_object(a1, "newFolder") : nullptr;
    ObjectPtr root = target ? root_of(self_object) : nullptr;
    if (target && !root) return raise_managed("InvalidOperationException", "The storage has no root folder.");
    if (root) store::move_folder(root, folder, target);
}
void folder_delete_child(Object& self_object, ManagedHandle, const ByteArrayPayload* a0) {
    if (!a0 || a0->length < 0) return raise_null("entryId");
    const auto* p = static_cast<const uint8_t*>(a0->data);
    store::delete_message(self_object, store::hex_of(std::vector<uint8_t>(p, p + (p ? a0->length : 0))));
}

ManagedHandle pst_folder_by_bytes(Object& self_object, ManagedHandle, const ByteArrayPayload* a0) {
    if (!a0 || a0->length < 0) {
        raise_null("entryId");
        return nullptr;
    }
    const auto* p = static_cast<const uint8_t*>(a0->data);
    ObjectPtr folder = folder_of_id(self_object, store::hex_of(std::vector<uint8_t>(p, p + (p ? a0->length : 0))));
    return folder ? held_handle(folder, *folder) : nullptr;
}
ManagedHandle pst_folder_by_id(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    ObjectPtr folder = folder_of_id(self_object, a0);
    return folder ? held_handle(folder, *folder) : nullptr;
}
// The entry ids of the folder's messages, as a new list of texts.
void pst_find_messages(Object& self_object, ManagedHandle, const UnicodeView* a0, ResultRecord* out) {
    if (!out) return;
    *out = ResultRecord{0, nullptr, nullptr};
    ObjectPtr folder = folder_of_id(self_object, a0);
    if (!folder) return;
    const char* type = "System.Collections.Generic.List`1[CBE911FC]";
    lists::Items ids;  // made before the new list's lock is taken
    for (const ObjectPtr& m : store::messages(*folder))
        ids.push_back(lists::text_element(behaviour::text16(*m, "EntryIdString")));
    ObjectPtr list = new_object(type);
    lists::edit_items(*list, [&](lists::Items& items) { items = std::move(ids); });
    *out = ResultRecord{0, new_handle(list), model::type_key(type)};
}
ManagedHandle pst_create_predefined(Object& self_object, ManagedHandle, const UnicodeView* a0, int32_t a1, uint8_t a2) {
    return predefined(self_object, a0, a1, a2 != 0);
}
ManagedHandle pst_create_predefined_flat(Object& self_object, ManagedHandle, const UnicodeView* a0, int32_t a1) {
    return predefined(self_object, a0, a1, false);
}
// The folder create_predefined_folder made for that kind; None when there is none.
ManagedHandle pst_get_predefined(Object& self_object, ManagedHandle, int32_t a0) {
    ObjectPtr root = root_of(self_object);
    ObjectPtr folder = root ? store::predefined_folder(root, a0) : nullptr;
    return folder ? held_handle(folder, *root) : nullptr;
}

ManagedHandle pst_conversation_thread(Object&, ManagedHandle, ManagedHandle a0) {
    ObjectPtr info = required_object(a0, "relatedMessage");
    if (!info) return nullptr;
    return new_handle(store::conversation_query(*info));
}

// ---- FolderInfo ------------------------------------------------------------------------------------

// The names from the root folder down to the folder itself, each after a backslash (the
// separator get_sub_folder reads); the root folder is a lone backslash. "" for a folder of
// no open store or one its store does not hold.
PyObjectRef folder_full_path(Object& self_object, ManagedHandle) {
    ObjectPtr s = store::store_of_folder(self_object);
    ObjectPtr root = s ? root_of(*s) : nullptr;
    std::u16string path;
    if (root.get() == &self_object) {
        path = u"\\";
    } else if (root) {
        // depth first; `names` holds the names from below the root to the folder popped last
        std::vector<std::pair<ObjectPtr, std::size_t>> stack{{root, 0}};  // a folder, its depth
        std::vector<std::u16string> names;
        std::unordered_set<const Object*> seen{root.get()};
        bool found = false;
        while (!stack.empty() && !found) {
            ObjectPtr folder = stack.back().first;
            std::size_t depth = stack.back().second;
            stack.pop_back();
            if (depth) {
                names.resize(depth - 1);
                names.push_back(u"");
                model::text_of(*folder, "DisplayName", &names.back());
            }
            found = folder.get() == &self_object;
            std::vector<ObjectPtr> children = found ? std::vector<ObjectPtr>() : store::sub_folders(*folder);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (seen.insert(it->get()).second) stack.emplace_back(*it, depth + 1);
        }
        if (found)
            for (const std::u16string& name : names) path += u"\\" + name;
    }
    return make_py_str_u16(path);
}

ManagedHandle folder_sub_folders(Object& self_object, ManagedHandle) {
    return held_list(store::kFolderCollectionType, store::sub_folders(self_object), self_object);
}
// Every folder here is a normal one; no search folder is kept.
ManagedHandle folder_sub_folders_of_kind(Object& self_object, ManagedHandle, int32_t a0) {
    return held_list(store::kFolderCollectionType,
                     (a0 & 1) ? store::sub_folders(self_object) : std::vector<ObjectPtr>(), self_object);
}

// without a case argument: the store's rule of folder names (store::kFolderNamesIgnoreCase)
ManagedHandle folder_get_sub_folder(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    return sub_folder(self_object, a0, store::kFolderNamesIgnoreCase, false);
}
ManagedHandle folder_get_sub_folder_case(Object& self_object, ManagedHandle, const UnicodeView* a0, uint8_t a1) {
    return sub_folder(self_object, a0, a1 != 0, false);
}
ManagedHandle folder_get_sub_folder_path(Object& self_object, ManagedHandle, const UnicodeView* a0, uint8_t a1,
                                         uint8_t a2) {
    return sub_folder(self_object, a0, a1 != 0, a2 != 0);
}

ManagedHandle folder_add_hierarchy(Object& self_object, ManagedHandle, const UnicodeView* a0, uint8_t a1) {
    std::u16string cls = u"IPF.Note";
    return held_handle(added_folder(self_object, a0, &cls, a1 != 0), self_object);
}
ManagedHandle folder_add(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string cls = u"IPF.Note";
    return held_handle(added_folder(self_object, a0, &cls, false), self_object);
}
ManagedHandle folder_add_class(Object& self_object, ManagedHandle, const UnicodeView* a0, const UnicodeView* a1) {
    std::u16string cls;
    bool has = false;
    if (!optional_text(a1, &cls, &has)) return nullptr;
    return held_handle(added_folder(self_object, a0, has ? &cls : nullptr, false), self_object);
}
// A folder is made with the container class and the hierarchy asked for; another option set
// (a name differing only in case beside an existing one, a class match enforced) refuses by name.
constexpr const char* kFolderCreationFollowed[] = {"CreateHierarchy", "ContainerClass", nullptr};
ManagedHandle folder_add_options(Object& self_object, ManagedHandle, const UnicodeView* a0, ManagedHandle a1) {
    std::u16string cls = u"IPF.Note";
    bool hierarchy = false;
    if (options::refuses_unfollowed(a1, kFolderCreationFollowed)) return nullptr;
    if (!bool_option(a1, "CreateHierarchy", false, &hierarchy)) return nullptr;
    if (a1) {
        ObjectPtr options = require(a1);
        if (!options) return nullptr;
        model::text_of(*options, "ContainerClass", &cls);
    }
    return held_handle(added_folder(self_object, a0, &cls, hierarchy), self_object);
}

PyObjectRef folder_add_message(Object& self_object, ManagedHandle, ManagedHandle a0) {
    ObjectPtr message = required_object(a0, "message");
    if (!message) return nullptr;
    ObjectPtr entry = store::add_message(self_object, *message);
    if (!entry) return nullptr;
    std::u16string id;
    model::text_of(*entry, "EntryIdString", &id);
    return make_py_str_u16(id);
}

// Every element is checked first, so a null or another kind adds nothing; then each message
// is added in order, as add_message would add it, and the store is written back once.
void folder_add_messages(Object& self_object, ManagedHandle, const GenericArg* a0) {
    std::vector<lists::Element> elements;
    if (!behaviour::read_enumerable(a0, "messages", &elements)) return;
    for (const lists::Element& e : elements) {
        if (e.type() == lists::ElementType::Null) return raise_null("message");
        if (e.type() != lists::ElementType::Object || !model::is_assignable(e.object()->type(), mapi::kMessageType))
            return raise_managed("InvalidCastException",
                                 "The collection holds an element where a MapiMessage element is read.");
    }
    store::Change change(self_object);  // a failed write-back takes every add of the call back
    for (const lists::Element& e : elements)
        if (!store::add_message(self_object, *e.object(), &change)) return change.undo();
    if (!elements.empty()) change.persist();
}

void folder_rename(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string name;
    if (folder_name(a0, &name)) store::rename_folder(self_object, name);
}

// Every id is looked up first, so an unknown one deletes nothing; the store is written once.
void folder_delete_children(Object& self_object, ManagedHandle, const GenericArg* a0) {
    std::vector<lists::Element> ids;
    if (!behaviour::read_enumerable(a0, "entryIdCollection", &ids, mail_types::kStringHash) ||
        !behaviour::elements_of_type(ids, lists::ElementType::Text, "String", true))
        return;
    for (const lists::Element& id : ids)  // a null id names no message
        if (id.type() == lists::ElementType::Null) return lists::raise_null_argument("entryIdCollection");
    for (const lists::Element& id : ids)
        if (!store::find_message(self_object, id.text()))
            return raise_managed("ArgumentException",
                                 "No item with the entry id '" + store::utf8(id.text()) + "' was found.");
    store::Change change(self_object);
    for (const lists::Element& id : ids)  // an id given twice is deleted once
        if (store::find_message(self_object, id.text()) && !store::delete_message(self_object, id.text(), &change))
            return change.undo();
    if (!ids.empty()) change.persist();
}

int32_t folder_unread_count(Object& self_object, ManagedHandle) {
    return static_cast<int32_t>(store::unread_count(self_object));
}

void folder_enumerate_query(Object& self_object, ManagedHandle, ManagedHandle a0, ResultRecord* out) {
    enumerated(self_object, a0, 0, -1, out);
}
// Every entry here is a normal message; no folder-associated information is kept.
void folder_enumerate_of_kind(Object& self_object, ManagedHandle, int32_t a0, ResultRecord* out) {
    enumerated(self_object, nullptr, 0, (a0 & 1) ? -1 : 0, out);
}
void folder_enumerate_page(Object& self_object, ManagedHandle, int32_t a0, int32_t a1, ResultRecord* out) {
    if (out) *out = ResultRecord{0, nullptr, nullptr};
    if (page_count(a1)) enumerated(self_object, nullptr, a0, a1, out);
}

// A MapiMessage keeps the flags it is given (a folder's unread count reads them); another
// item's flags are not modelled.
void item_set_message_flags(Object& self_object, ManagedHandle, int64_t a0) {
    if (!model::is_assignable(self_object.type(), mapi::kMessageType))
        return refuse::unmodelled("MapiMessageItemBase", "SetMessageFlags");
    model::set_int(self_object, "Flags", a0);
    keep::push_named(self_object, "Flags");  // and its tag, MESSAGE_FLAGS
}

ManagedHandle folder_contents_all(Object& self_object, ManagedHandle, uint8_t) {
    return contents(self_object, nullptr, 0, -1);
}
ManagedHandle folder_contents(Object& self_object, ManagedHandle) { return contents(self_object, nullptr, 0, -1); }
// Every entry here is a normal message; no folder-associated information is kept.
ManagedHandle folder_contents_of_kind(Object& self_object, ManagedHandle, int32_t a0) {
    return contents(self_object, nullptr, 0, (a0 & 1) ? -1 : 0);
}
ManagedHandle folder_contents_query(Object& self_object, ManagedHandle, ManagedHandle a0) {
    return contents(self_object, a0, 0, -1);
}
ManagedHandle folder_contents_query_page(Object& self_object, ManagedHandle, ManagedHandle a0, int32_t a1,
                                         int32_t a2) {
    return page_count(a2) ? contents(self_object, a0, a1, a2) : nullptr;
}
ManagedHandle folder_contents_page(Object& self_object, ManagedHandle, int32_t a0, int32_t a1) {
    return page_count(a1) ? contents(self_object, nullptr, a0, a1) : nullptr;
}

// The folder's own list of entries: an enumeration reads it element by element, so an
// entry added meanwhile is still met.
void folder_enumerate_messages(Object& self_object, ManagedHandle, ResultRecord* out) {
    if (!out) return;
    *out = ResultRecord{0, nullptr, nullptr};
    ObjectPtr list = store::message_list(self_object);
    // by reference: not a copy
    *out = ResultRecord{0, held_handle(list, self_object), model::type_key(list->type())};
}

// A copy of each message of the folder, in order (the entries' own copies stay the store's).
void folder_enumerate_mapi_messages(Object& self_object, ManagedHandle, ResultRecord* out) {
    if (!out) return;
    *out = ResultRecord{0, nullptr, nullptr};
    ObjectPtr list = new_object("System.Collections.Generic.List`1[67CDACFC]");
    for (const ObjectPtr& entry : store::messages(self_object))
        if (ObjectPtr message = store::extract(*entry)) behaviour::append(*list, message);
    *out = ResultRecord{0, new_handle(list), model::type_key(list->type())};
}

// ---- MBOX -------------------------------------------------------------------------------------------

// The readers follow LeaveOpen (false: the caller's stream closed at Dispose); no other option.
constexpr const char* kMboxLoadFollowed[] = {"LeaveOpen", nullptr};
static ManagedHandle reader_unless_options(ManagedHandle options, const char* type, bool by_path,
                                           const UnicodeView* path, const StreamArg* stream) {
    if (options::refuses_unfollowed(options, kMboxLoadFollowed)) return nullptr;
    bool open = false;
    return bool_option(options, "LeaveOpen", false, &open)
               ? model::closing_caller_stream(new_reader(by_path, path, stream, type), !by_path && !open) : nullptr;
}
ManagedHandle mbox_reader_stream(const StreamArg* a0, ManagedHandle a1) {
    return reader_unless_options(a1, kReaderType, false, nullptr, a0);
}
ManagedHandle mbox_reader_file(const UnicodeView* a0, ManagedHandle a1) {
    return reader_unless_options(a1, kReaderType, true, a0, nullptr);
}
ManagedHandle mbox_read_marker(Object& self_object, ManagedHandle, const UnicodeView*, PyObjectRef* slots) {
    if (!slots) {
        raise_null("fromMarker");
        return nullptr;
    }
    return next_message(self_object, slots);
}
// The reader's options: one with an option set that the reader does not follow refuses by name.
ManagedHandle mbox_read_options(Object& self_object, ManagedHandle, ManagedHandle options) {
    if (options::refuses_unfollowed(options)) return nullptr;
    return next_message(self_object, nullptr);
}
ManagedHandle mbox_read_marker_options(Object& self_object, ManagedHandle, const UnicodeView*, ManagedHandle options,
                                       PyObjectRef* slots) {
    if (options::refuses_unfollowed(options)) return nullptr;
    if (!slots) {
        raise_null("fromMarker");
        return nullptr;
    }
    return next_message(self_object, slots);
}
ManagedHandle mbox_read(Object& self_object, ManagedHandle) { return next_message(self_object, nullptr); }
ManagedHandle mboxo_reader_stream(const StreamArg* a0, ManagedHandle a1) {
    return reader_unless_options(a1, kMboxoReaderType, false, nullptr, a0);
}
ManagedHandle mboxo_reader_file(const UnicodeView* a0, ManagedHandle a1) {
    return reader_unless_options(a1, kMboxoReaderType, true, a0, nullptr);
}
// create_reader gives the mboxrd reader: the form this system's writer writes, and one that
// reads mboxo text the same way except for body lines that already began with ">From ".
ManagedHandle mbox_create_reader_stream(const StreamArg* a0, ManagedHandle a1) { return mbox_reader_stream(a0, a1); }
ManagedHandle mbox_create_reader_file(const UnicodeView* a0, ManagedHandle a1) { return mbox_reader_file(a0, a1); }
int32_t mbox_count(Object& self_object, ManagedHandle) { return static_cast<int32_t>(reader_count(self_object)); }

ManagedHandle mbox_writer_stream(const StreamArg* a0, uint8_t a1) {
    return model::closing_caller_stream(writer_on_stream(a0), !a1);
}
ManagedHandle mbox_writer_file(const UnicodeView* a0, uint8_t) { return writer_on_path(a0); }
// A new MboxSaveOptions escapes "From " lines, as the writer without options does; the writer
// follows FromShouldBeEscaped (false: such lines written as they stand, "Unescaped" on the
// writer) and LeaveOpen (as the readers'), and any other save option set refuses by name.
ManagedHandle mbox_save_options_new(void) {
    ObjectPtr o = new_object("Tarvex.Email.Storage.Mbox.MboxSaveOptions");
    model::set_bool(*o, "FromShouldBeEscaped", 1);
    return new_handle(o);
}
constexpr const char* kMboxSaveFollowed[] = {"FromShouldBeEscaped", "LeaveOpen", nullptr};
ManagedHandle escaping_as(ManagedHandle options, ManagedHandle writer) {
    ObjectPtr o = writer && options ? require(options) : nullptr, w = o ? require(writer) : nullptr;
    int64_t escape = 0;
    if (w && !(model::int_of(*o, "FromShouldBeEscaped", &escape) && escape)) model::set_bool(*w, "Unescaped", 1);
    return writer;
}
ManagedHandle mbox_writer_stream_options(const StreamArg* a0, ManagedHandle a1) {
    bool open = false;
    if (options::refuses_unfollowed(a1, kMboxSaveFollowed) || !bool_option(a1, "LeaveOpen", false, &open)) return nullptr;
    return model::closing_caller_stream(escaping_as(a1, writer_on_stream(a0)), !open);
}
ManagedHandle mbox_writer_file_options(const UnicodeView* a0, ManagedHandle a1) {
    return options::refuses_unfollowed(a1, kMboxSaveFollowed) ? nullptr : escaping_as(a1, writer_on_path(a0));
}
PyObjectRef mbox_write_marker(Object& self_object, ManagedHandle, ManagedHandle a0, const UnicodeView* a1,
                              PyObjectRef* slots) {
    if (!slots) {
        raise_null("fromMarker");
        return nullptr;
    }
    return write_one(self_object, a0, a1, slots);
}
PyObjectRef mbox_write(Object& self_object, ManagedHandle, ManagedHandle a0) {
    return write_one(self_object, a0, nullptr, nullptr);
}

// ---- MailStorageConverter ----------------------------------------------------------------------------

ManagedHandle convert_path_path(const UnicodeView* a0, const UnicodeView* a1) { return convert_paths(a0, a1); }
ManagedHandle convert_stream_path(const StreamArg* a0, const UnicodeView* a1) {
    return converted(new_reader(false, nullptr, a0, kReaderType), a1, nullptr);
}
ManagedHandle convert_path_stream(const UnicodeView* a0, const StreamArg* a1) {
    return converted(new_reader(true, a0, nullptr, kReaderType), nullptr, a1);
}
ManagedHandle convert_stream_stream(const StreamArg* a0, const StreamArg* a1) { return convert_streams(a0, a1); }
// The conversion writes every message: an option set, which would choose some, refuses by name.
ManagedHandle convert_path_path_options(const UnicodeView* a0, const UnicodeView* a1, ManagedHandle a2) {
    return options::refuses_unfollowed(a2) ? nullptr : convert_paths(a0, a1);
}
ManagedHandle convert_stream_stream_options(const StreamArg* a0, const StreamArg* a1, ManagedHandle a2) {
    return options::refuses_unfollowed(a2) ? nullptr : convert_streams(a0, a1);
}
// The reader's messages not read yet go to the named folder of the storage.
void convert_into(ManagedHandle a0, ManagedHandle a1, const UnicodeView* a2, ManagedHandle a3) {
    if (options::refuses_unfollowed(a3)) return;
    ObjectPtr reader = required_object(a0, "mboxStorageReader");
    if (!reader) return;
    ObjectPtr s = required_object(a1, "pst");
    if (!s) return;
    std::u16string name;
    if (!required_text(a2, "pstFolderName", &name)) return;
    if (ObjectPtr folder = import_folder(*s, name)) fill_folder(*reader, *folder);
}

// ---- OLM, NSF and TGZ readers -----------------------------------------------------------------------

ManagedHandle olm_open_file(const UnicodeView* a0) { return readable_file(a0, kOlm, "OLM"); }
ManagedHandle olm_open_stream(const StreamArg* a0) { return readable_stream(a0, kOlm, "OLM"); }
ManagedHandle nsf_open_file(const UnicodeView* a0) { return readable_file(a0, kNsf, "NSF"); }
ManagedHandle nsf_open_file_options(const UnicodeView* a0, ManagedHandle) { return readable_file(a0, kNsf, "NSF"); }
ManagedHandle nsf_open_stream(const StreamArg* a0) { return readable_stream(a0, kNsf, "NSF"); }
ManagedHandle nsf_open_stream_options(const StreamArg* a0, ManagedHandle) { return readable_stream(a0, kNsf, "NSF"); }
ManagedHandle tgz_open_file(const UnicodeView* a0) { return readable_file(a0, kTgz, "TGZ"); }
ManagedHandle tgz_open_stream(const StreamArg* a0) { return readable_stream(a0, kTgz, "TGZ"); }

}  // namespace behave
}  // namespace tarvex_ref
