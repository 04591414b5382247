// The reference IMAP mailbox server behind the client entries named by `behave` lines
// (api/clients.imap/90_behaviours.api).
//
// A client logs in to its user's mailbox on the reference server of its host (mail_servers.h),
// at each call: a client of a host outside the reserved test names, or without a host or a
// user name, refuses by name, whichever constructor made it. A mailbox holds what was appended
// to it or delivered to it: a list of folders (an empty INBOX at first, then those created),
// each a stored ImapFolderInfo whose "Messages" list holds one record per message (an
// ImapMessageInfo object with its unique id, flag bits and the MailMessage itself). Sequence
// numbers are positions in the folder (1-based) and are renumbered after every removal;
// unique ids come from the folder's UIDNext counter and are never reused. Operations by
// sequence number act on the client's selected folder.
//
// Flags are ImapMessageFlags objects carrying an integer "Bits"; the static flags and
// bitwise_or make them. A search (list_messages(query)) evaluates the query's text
// (query_model.h) on each message of the selected folder: its subject, sender, recipients,
// bodies and date, and the record's flags ("Flags has N", written by has_flags and
// has_no_flags); text conditions ignore case, as an IMAP server's search does.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "behaviours/eml_behaviours.h"
#include "behaviours/mail_servers.h"
#include "core/civil_time.h"
#include "core/mail_types.h"
#include "mime/mbox_framing.h"
#include "objects/model.h"
#include "store/query_model.h"
#include "core/registry.h"
#include "core/refusal_texts.h"

namespace tarvex_ref {
namespace behave {
ManagedHandle message_headers(Object& self, ManagedHandle);  // header_behaviours.cpp
}  // namespace behave
namespace {

using behaviour::required_text;
using behaviour::text16;
using behaviour::append;
using behaviour::objects_in;
using behaviour::put;
using behaviour::u16;

const char kList[] = "System.Collections.ArrayList";
const char kFolderInfo[] = "Tarvex.Email.Clients.Imap.ImapFolderInfo";
const char kFolderCollection[] = "Tarvex.Email.Clients.Imap.ImapFolderInfoCollection";
const char kMessageInfo[] = "Tarvex.Email.Clients.Imap.ImapMessageInfo";
const char kMessageCollection[] = "Tarvex.Email.Clients.Imap.ImapMessageInfoCollection";
const char kFlags[] = "Tarvex.Email.Clients.Imap.ImapMessageFlags";
const char kPageInfo[] = "Tarvex.Email.Clients.Imap.ImapPageInfo";
const char kBasePageInfo[] = "Tarvex.Email.Clients.PageInfo";

// Flag bits, one per static flag of ImapMessageFlags.
const int64_t kAnswered = 1, kDeleted = 2, kDraft = 4, kFlagged = 8, kRecent = 16, kSeen = 32;

std::string narrow(const std::u16string& t) { return tarvex_ref_text::utf8_of(t); }

int64_t int_prop(Object& o, const char* prop) {
    int64_t v = 0;
    model::int_of(o, prop, &v);
    return v;
}

PyObjectRef py_text(const std::u16string& t) { return make_py_str_u16(t); }

// ---- server state ------------------------------------------------------------------------

// The folders of the mailbox the client logs in to (its INBOX made on first use); null after
// a refusal of the client's host or user name.
ObjectPtr folders_of(Object& client) {
    ObjectPtr box = servers::client_mailbox(client);
    if (!box) return nullptr;
    servers::inbox(*box);
    return model::child_of(*box, "Folders", kList);
}

bool folder_named(Object& folder, const std::u16string& name) {
    std::u16string own = text16(folder, "Name");
    if (own == name) return true;
    // INBOX is case-insensitive; other names are exact.
    std::u16string upper = name;
    for (char16_t& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char16_t>(ch - 'a' + 'A');
    return own == u"INBOX" && upper == u"INBOX";
}

// `folders`: the client's, when the caller already has them (one mailbox look-up a call).
ObjectPtr find_folder(Object& client, const std::u16string& name, ObjectPtr folders = nullptr) {
    if (!folders) folders = folders_of(client);
    if (!folders) return nullptr;
    for (const ObjectPtr& f : objects_in(*folders))
        if (folder_named(*f, name)) return f;
    return nullptr;
}

// The folder of that name; raises when it does not exist.
ObjectPtr require_folder(Object& client, const std::u16string& name, ObjectPtr folders = nullptr) {
    ObjectPtr f = find_folder(client, name, std::move(folders));
    if (!f) raise_managed("InvalidOperationException", "The folder '" + narrow(name) + "' does not exist.");
    return f;
}

ObjectPtr messages_of(Object& folder) { return model::child_of(folder, "Messages", kList); }

// A record whose flags or place changed is listed anew (listed_info).
void forget_listing(Object& record) {
    if (model::object_of(record, "Listed")) model::put_object(record, "Listed", nullptr);
}

// A record whose flags changed in place: listed anew by the folder's search too.
void forget_listing(Object& folder, Object& record) {
    forget_listing(record);
    query::forget_listed(*messages_of(folder), record);
}

// Gives a record of the folder new flag bits: it is listed anew, and the folder's counters
// follow (its place and the other records stay as they were).
void set_flags(Object& folder, Object& record, int64_t after) {
    int64_t before = int_prop(record, "FlagBits");
    model::set_int(record, "FlagBits", after);
    forget_listing(folder, record);
    if ((before ^ after) & kSeen)
        model::set_int(folder, "NewMessageCount", int_prop(folder, "NewMessageCount") + ((after & kSeen) ? -1 : 1));
    if ((before ^ after) & kRecent)
        model::set_int(folder, "RecentMessageCount",
                       int_prop(folder, "RecentMessageCount") + ((after & kRecent) ? 1 : -1));
}

// Replaces the folder's message records, renumbers them and updates the folder's counters.
void set_messages(Object& folder, const std::vector<ObjectPtr>& records) {
    ObjectPtr list = messages_of(folder);
    lists::Trash trash;
    lists::edit_items(*list, [&](lists::Items& items) {
        trash.swap(items);
        for (const ObjectPtr& r : records) {
            lists::Element e = lists::object_element(r);
            items.push_back(e);
        }
    });
    int64_t unseen = 0, recent = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (int_prop(*records[i], "SequenceNumber") != static_cast<int64_t>(i + 1)) {
            model::set_int(*records[i], "SequenceNumber", static_cast<int64_t>(i + 1));
            forget_listing(*records[i]);
        }
        int64_t bits = int_prop(*records[i], "FlagBits");
        if (!(bits & kSeen)) ++unseen;
        if (bits & kRecent) ++recent;
    }
    model::set_int(folder, "TotalMessageCount", static_cast<int64_t>(records.size()));
    model::set_int(folder, "NewMessageCount", unseen);
    model::set_int(folder, "RecentMessageCount", recent);
}

std::vector<ObjectPtr> records_of(Object& folder) { return objects_in(*messages_of(folder)); }

// Stores a copy of the message in the folder under a new unique id; the record. `received` is
// its internal date: when the server took it (RFC 3501 2.3.3: the final delivery, an APPEND's
// time, or a copied message's own internal date).
ObjectPtr store_message(Object& folder, const ObjectPtr& message, int64_t bits, int64_t received) {
    ObjectPtr record = new_object(kMessageInfo);
    if (!servers::list_fields(*message, *record)) return nullptr;
    int64_t uid = int_prop(folder, "UIDNext");
    if (uid < 1) uid = 1;
    model::set_int(folder, "UIDNext", uid + 1);
    put(*record, "UniqueId", std::to_string(uid));
    std::u16string name = text16(folder, "Name");
    model::put_text(*record, "ParentFolder", &name);
    model::set_int(*record, "FlagBits", bits);
    model::set_datetime(*record, "InternalDate", received);
    model::put_object(*record, "Message", message);
    // the record goes last: only its own number and the counts it adds to change (set_messages
    // renumbers every record, which a deletion or a move needs and an append does not)
    int64_t count = 0;
    lists::Element e = lists::object_element(record);
    lists::edit_items(*messages_of(folder), [&](lists::Items& items) {
        items.push_back(e);
        count = static_cast<int64_t>(items.size());
    });
    model::set_int(*record, "SequenceNumber", count);
    model::set_int(folder, "TotalMessageCount", count);
    if (!(bits & kSeen)) model::set_int(folder, "NewMessageCount", int_prop(folder, "NewMessageCount") + 1);
    if (bits & kRecent) model::set_int(folder, "RecentMessageCount", int_prop(folder, "RecentMessageCount") + 1);
    return record;
}

// A copy of a message to append, made from its whole state; null when reading a kept file
// object's content failed on the way (its error pending), so a failed append stores nothing.
ObjectPtr appended_copy(const Object& message) {
    return model::copy_whole(message, "The message could not be copied.");
}

ObjectPtr add_folder(ObjectPtr folders, const std::u16string& name) {
    ObjectPtr f = new_object(kFolderInfo);
    model::put_text(*f, "Name", &name);
    model::set_bool(*f, "Selectable", 1);
    model::set_bool(*f, "Subscribed", 1);
    model::set_int(*f, "UIDNext", 1);
    model::set_int(*f, "ValidityId", 1);
    set_messages(*f, {});
    append(*folders, f);
    return f;
}

// The selected folder; before a selection, the folder named by the client type's static
// DefaultFolder (INBOX when that is not set). Raises when that folder does not exist.
ObjectPtr selected_folder(Object& client) {
    ObjectPtr f = model::object_of(client, "CurrentFolder");
    if (f)
        if (ObjectPtr now = find_folder(client, text16(*f, "Name"))) return now;
    std::u16string name;
    if (!model::text_of(*model::static_object("Tarvex.Email.Clients.Imap.ImapClient"), "DefaultFolder", &name) ||
        name.empty())
        name = u"INBOX";
    f = find_folder(client, name);
    if (!f) raise_managed("InvalidOperationException", "No folder is selected.");
    return f;
}

// The record of sequence number n in the selected folder; raises when there is none.
ObjectPtr record_by_sequence(Object& client, int32_t n, ObjectPtr* folder_out = nullptr) {
    ObjectPtr folder = selected_folder(client);
    if (!folder) return nullptr;
    std::vector<ObjectPtr> records = records_of(*folder);
    if (n < 1 || static_cast<std::size_t>(n) > records.size()) {
        raise_managed("ArgumentOutOfRangeException",
                      "There is no message of sequence number " + std::to_string(n) + " in the selected folder.");
        return nullptr;
    }
    if (folder_out) *folder_out = folder;
    return records[n - 1];
}

ObjectPtr record_by_uid(Object& client, const UnicodeView* uid_view, ObjectPtr* folder_out) {
    std::u16string uid;
    if (!required_text(uid_view, "uniqueId", &uid)) return nullptr;
    ObjectPtr folder = selected_folder(client);
    if (!folder) return nullptr;
    for (const ObjectPtr& r : records_of(*folder))
        if (text16(*r, "UniqueId") == uid) {
            *folder_out = folder;
            return r;
        }
    raise_managed("ArgumentException", "There is no message of unique id '" + narrow(uid) + "' in the selected folder.");
    return nullptr;
}

ObjectPtr flags_object(int64_t bits) {
    ObjectPtr f = new_object(kFlags);
    model::set_int(*f, "Bits", bits);
    return f;
}

// The bits of a flags argument: null is no flag.
bool flag_bits(ManagedHandle h, int64_t* bits) {
    *bits = 0;
    if (!h) return true;
    ObjectPtr f = require(h);
    if (!f) return false;
    *bits = int_prop(*f, "Bits");
    return true;
}

// A new message information object describing the record as the server lists it.
ObjectPtr info_of(Object& record) {
    ObjectPtr info = new_object(kMessageInfo);
    model::copy_properties(record, *info);
    model::put_object(*info, "Message", nullptr);
    model::put_object(*info, "Listed", nullptr);
    int64_t bits = int_prop(record, "FlagBits");
    model::set_bool(*info, "Answered", (bits & kAnswered) != 0);
    model::set_bool(*info, "Deleted", (bits & kDeleted) != 0);
    model::set_bool(*info, "Draft", (bits & kDraft) != 0);
    model::set_bool(*info, "Flagged", (bits & kFlagged) != 0);
    model::set_bool(*info, "Recent", (bits & kRecent) != 0);
    model::set_bool(*info, "IsRead", (bits & kSeen) != 0);
    model::put_object(*info, "Flags", flags_object(bits));
    return info;
}

// A record keeps the information object it is listed as ("Listed"): made by info_of when the
// record is first listed, given again by every listing while the record stays as it was, and
// made again after it changes (forget_listing), once it was disposed or once it gave out its
// objects (model::listing_reusable). Its values are read-only and its objects become its own
// copies when first read, so a listing needs no object of its own until then.
ObjectPtr listed_info(Object& record) {
    ObjectPtr kept = model::object_of(record, "Listed");
    if (kept && model::listing_reusable(*kept)) return kept;
    kept = info_of(record);
    model::put_object(record, "Listed", kept);
    return kept;
}

// A collection of those information objects, in order.
ObjectPtr collection_of(std::vector<ObjectPtr> infos) {
    ObjectPtr list = new_object(kMessageCollection);
    lists::edit_items(*list, [&](lists::Items& items) {
        items.reserve(infos.size());
        for (ObjectPtr& info : infos) items.push_back(lists::object_element(std::move(info)));
    });
    return list;
}

ObjectPtr infos_of(const std::vector<ObjectPtr>& records) {
    std::vector<ObjectPtr> infos;
    infos.reserve(records.size());
    for (const ObjectPtr& r : records) infos.push_back(listed_info(*r));
    return collection_of(std::move(infos));
}

// The fields a search reads, each by its own reader: the stored message's and the record's
// flags; each watches what it reads beyond the stored message (query::watch). Text conditions
// ignore case, as an IMAP server's search does.
// The record's stored message: the one the search looked up for this record (Values::context).
Object* message_of(Object& record, const query::Values* v) {
    if (v->context) return v->context;
    ObjectPtr m = model::object_of(record, "Message");
    return m.get();  // the record keeps it alive
}

void add_text(Object& record, const char* prop, query::Values* v) {
    if (Object* m = message_of(record, v)) query::add_stored_text(*m, prop, v);
}

void add_address(Object& address, query::Values* v) {
    query::add_stored_text(address, "Address", v);
    query::add_stored_text(address, "DisplayName", v);
}

void add_addresses(Object& record, const char* prop, query::Values* v) {
    Object* m = message_of(record, v);
    if (m) query::watch(*m, v);
    if (ObjectPtr list = m ? model::object_of(*m, prop) : nullptr) {
        query::watch(*list, v);
        for (const ObjectPtr& a : objects_in(*list)) add_address(*a, v);
    }
}

void read_subject(Object& r, query::Values* v) { add_text(r, "Subject", v); }
void read_from(Object& r, query::Values* v) {
    Object* m = message_of(r, v);
    if (m) query::watch(*m, v);
    if (ObjectPtr from = m ? model::object_of(*m, "From") : nullptr) add_address(*from, v);
}
void read_to(Object& r, query::Values* v) { add_addresses(r, "To", v); }
void read_cc(Object& r, query::Values* v) { add_addresses(r, "CC", v); }
void read_bcc(Object& r, query::Values* v) { add_addresses(r, "Bcc", v); }
void read_body(Object& r, query::Values* v) {
    add_text(r, "Body", v);
    add_text(r, "HtmlBody", v);
}
// "Text": the headers a user sees and the body
void read_text(Object& r, query::Values* v) {
    for (query::Read* part : {read_subject, read_from, read_to, read_cc, read_bcc, read_body}) part(r, v);
}
void read_sent_date(Object& r, query::Values* v) {
    Object* m = message_of(r, v);
    if (m) query::watch(*m, v);
    v->has = m && model::int_of(*m, "Date", &v->value);
    // the day of the Date header (RFC 3501): the instant in the sender's zone
    int64_t offset = 0;
    if (v->has && civil::kind_of(v->value) == civil::kUtc && model::int_of(*m, "TimeZoneOffset", &offset))
        v->value = (((v->value & civil::kTickMask) + offset) & civil::kTickMask) | (v->value & ~civil::kTickMask);
}
void read_flags(Object& r, query::Values* v) {
    v->has = true;
    v->value = int_prop(r, "FlagBits");
}

const query::Field kQueryFields[] = {
    {u"Subject", query::Kind::Text, read_subject}, {u"From", query::Kind::Text, read_from},
    {u"To", query::Kind::Text, read_to},           {u"Cc", query::Kind::Text, read_cc},
    {u"Bcc", query::Kind::Text, read_bcc},         {u"Body", query::Kind::Text, read_body},
    {u"Text", query::Kind::Text, read_text},       {u"SentDate", query::Kind::Date, read_sent_date},
    {u"Flags", query::Kind::Flags, read_flags, true},  // the record's own, which change
};
const query::Evaluator kSearch{kQueryFields, sizeof kQueryFields / sizeof kQueryFields[0], "ImapClient.ListMessages",
                               true};

// A query of the builder's flag condition, which the builder keeps.
ObjectPtr flag_query(Object& builder, ManagedHandle flags, bool negate) {
    int64_t bits = 0;
    if (!flag_bits(flags, &bits)) return nullptr;
    ObjectPtr q = query::new_query(u"Flags has " + std::u16string(negate ? u"no " : u"") + u16(std::to_string(bits)));
    query::keep(builder, q);
    return q;
}

// A client set ReadOnly opens its folders as EXAMINE does: reads work, and a change to the
// selected folder's messages (flags, deletion, expunge, a move out of it) raises; true then.
bool refuses_read_only(Object& client, Object& folder) {
    if (!int_prop(client, "ReadOnly")) return false;
    raise_managed("InvalidOperationException", "The folder '" + narrow(text16(folder, "Name")) +
                                                   "' is open read-only: its messages cannot be changed.");
    return true;
}

// Removes the messages flagged deleted from the folder.
void expunge(Object& folder) {
    std::vector<ObjectPtr> kept;
    for (const ObjectPtr& r : records_of(folder))
        if (!(int_prop(*r, "FlagBits") & kDeleted)) kept.push_back(r);
    set_messages(folder, kept);
}

// The record a sequence number or (with a unique id given) a unique id names in the selected folder.
ObjectPtr record_named(Object& self, int32_t n, const UnicodeView* uid, ObjectPtr* folder) {
    return uid ? record_by_uid(self, uid, folder) : record_by_sequence(self, n, folder);
}

// Applies a flag change to the record of sequence number n, or of unique id uid when given.
void change_flags(Object& self, int32_t n, const UnicodeView* uid, ManagedHandle flags, int how) {
    if (!folders_of(self)) return;
    int64_t bits = 0;
    if (!flags) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'flags')");
        return;
    }
    if (!flag_bits(flags, &bits)) return;
    ObjectPtr folder;
    ObjectPtr record = record_named(self, n, uid, &folder);
    if (!record || refuses_read_only(self, *folder)) return;
    int64_t now = int_prop(*record, "FlagBits");
    set_flags(*folder, *record, how == 0 ? bits : how > 0 ? (now | bits) : (now & ~bits));
}

// Copies the record of that unique id into the target folder; the new record.
ObjectPtr copy_to(Object& self, const UnicodeView* uid, const UnicodeView* target_view, ObjectPtr* source_folder,
                  ObjectPtr* source_record) {
    std::u16string target_name;
    ObjectPtr folder;
    ObjectPtr record = record_by_uid(self, uid, &folder);
    if (!record) return nullptr;
    if (!required_text(target_view, "folderName", &target_name)) return nullptr;
    ObjectPtr target = require_folder(self, target_name);
    if (!target) return nullptr;
    *source_folder = folder;
    *source_record = record;
    ObjectPtr message = model::object_of(*record, "Message");
    int64_t received = civil::utc_now();
    model::int_of(*record, "InternalDate", &received);
    return store_message(*target, message ? model::copy_graph(*message) : new_object(mail_types::kMessage),
                         int_prop(*record, "FlagBits") & ~kRecent, received);
}

}  // namespace

namespace servers {

ObjectPtr inbox(Object& mailbox) {
    ObjectPtr folders = model::child_of(mailbox, "Folders", kList);
    for (const ObjectPtr& f : objects_in(*folders))
        if (folder_named(*f, u"INBOX")) return f;
    return add_folder(folders, u"INBOX");
}

// A message delivered is new: unread and recent.
ObjectPtr deliver(Object& mailbox, const ObjectPtr& message) {
    return store_message(*inbox(mailbox), message, kRecent, civil::utc_now());
}

std::vector<ObjectPtr> records(Object& folder) { return records_of(folder); }

void keep_records(Object& folder, const std::vector<ObjectPtr>& kept) { set_messages(folder, kept); }

}  // namespace servers

namespace behave {

// ---- the client and its folders ---------------------------------------------------------

ManagedHandle imap_client_new(const UnicodeView* a0, int32_t a1, const UnicodeView* a2, const UnicodeView* a3) {
    std::u16string host, user, password;
    if (decode_view(a0, &host) == ViewDecode::Bad || decode_view(a2, &user) == ViewDecode::Bad ||
        decode_view(a3, &password) == ViewDecode::Bad) {
        refuse::bad_str_view();
        return nullptr;
    }
    ObjectPtr client = new_object("Tarvex.Email.Clients.Imap.ImapClient");
    model::put_text(*client, "Host", a0 && a0->length >= 0 ? &host : nullptr);
    model::set_int(*client, "Port", a1);
    model::put_text(*client, "Username", a2 && a2->length >= 0 ? &user : nullptr);
    model::put_text(*client, "Password", a3 && a3->length >= 0 ? &password : nullptr);
    return new_handle(client);
}

ManagedHandle imap_list_folders(Object& self, ManagedHandle) {
    ObjectPtr folders = folders_of(self);
    if (!folders) return nullptr;
    ObjectPtr list = new_object(kFolderCollection);
    for (const ObjectPtr& f : objects_in(*folders)) append(*list, f);
    return new_handle(list);
}

void imap_select_folder(Object& self, ManagedHandle, const UnicodeView* a0) {
    if (!folders_of(self)) return;
    std::u16string name;
    if (!required_text(a0, "folderName", &name)) return;
    ObjectPtr f = require_folder(self, name);
    if (f) model::put_object(self, "CurrentFolder", f);
}

// The folder in *found and 1 when it exists; else the default's object (or null) and 0.
uint8_t imap_exist_folder(Object& self, ManagedHandle, const UnicodeView* a0, ManagedHandle a1, ManagedHandle* found,
                          ManagedHandle* out_handles) {
    if (!found || !out_handles) {
        raise_managed("ArgumentException", "An out slot is null.");
        return 0;
    }
    std::u16string name;
    if (!required_text(a0, "folderName", &name) || !folders_of(self)) return 0;
    ObjectPtr f = find_folder(self, name);
    if (f) {
        *found = new_handle(f);
        return 1;
    }
    if (a1) {
        ObjectPtr d = require(a1);
        if (!d) return 0;
        *found = new_handle(d);
    }
    return 0;
}

void imap_create_folder(Object& self, ManagedHandle, const UnicodeView* a0) {
    if (!folders_of(self)) return;
    std::u16string name;
    if (!required_text(a0, "folderName", &name)) return;
    if (name.empty()) {
        raise_managed("ArgumentException", "The folder name is empty.");
        return;
    }
    // with a hierarchy delimiter (RFC 3501 CREATE), the superior names the server does not
    // hold yet are made first ("A/B/C" makes "A" and "A/B" too), and a name ending in the
    // delimiter declares a folder for names below it: the name without it is made
    std::u16string delimiter;
    if (model::text_of(self, "Delimiter", &delimiter) && !delimiter.empty()) {
        if (name.size() > delimiter.size() && name.compare(name.size() - delimiter.size(), delimiter.size(), delimiter) == 0)
            name.resize(name.size() - delimiter.size());
    }
    if (find_folder(self, name)) {
        raise_managed("InvalidOperationException", "The folder '" + narrow(name) + "' already exists.");
        return;
    }
    for (std::size_t at = delimiter.empty() ? std::u16string::npos : name.find(delimiter, 1);
         at != std::u16string::npos; at = name.find(delimiter, at + delimiter.size())) {
        std::u16string superior = name.substr(0, at);
        if (!find_folder(self, superior)) add_folder(folders_of(self), superior);
    }
    add_folder(folders_of(self), name);
}

// ---- listing, searching and paging --------------------------------------------------------

ManagedHandle imap_list_messages(Object& self, ManagedHandle, const UnicodeView* a0) {
    if (!folders_of(self)) return nullptr;
    std::u16string name;
    if (!required_text(a0, "folderName", &name)) return nullptr;
    ObjectPtr folder = require_folder(self, name);
    if (!folder) return nullptr;
    return new_handle(infos_of(records_of(*folder)));
}

// The folder-less forms act on the folder select_folder chose (the default folder before).
ManagedHandle imap_list_selected(Object& self, ManagedHandle) {
    if (!folders_of(self)) return nullptr;
    ObjectPtr folder = selected_folder(self);
    return folder ? new_handle(infos_of(records_of(*folder))) : nullptr;
}

ManagedHandle imap_search_messages(Object& self, ManagedHandle, ManagedHandle a0) {
    if (!folders_of(self)) return nullptr;
    if (!a0) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'query')");
        return nullptr;
    }
    ObjectPtr q = require(a0);
    query::Node conditions;
    if (!q || !query::parse(kSearch, *q, &conditions)) return nullptr;
    ObjectPtr folder = selected_folder(self);
    if (!folder) return nullptr;
    // read from the table kept beside the folder's records (what the search reads of a
    // record's stored message is kept, its flags read at each search that asks for them),
    // each found record listed as its kept information object
    static const std::function<ObjectPtr(Object&)> listed = [](Object& r) { return listed_info(r); };
    std::vector<ObjectPtr> infos;
    if (!query::found(kSearch, conditions, *messages_of(*folder), [](Object& r) { return model::object_of(r, "Message"); },
                      &listed, &infos))
        return nullptr;
    return new_handle(collection_of(std::move(infos)));
}

// One page of the settings' folder (the selected one when the settings name none): the
// page's messages in Items, its place in the base PageInfo properties and the following
// page in NextPage.
ManagedHandle imap_list_messages_by_page(Object& self, ManagedHandle, int32_t a0, int32_t a1, ManagedHandle a2) {
    if (!folders_of(self)) return nullptr;
    if (a0 < 1 || a1 < 0) {
        raise_managed("ArgumentOutOfRangeException", a0 < 1 ? "The number of items per page must be positive."
                                                            : "The page offset must not be negative.");
        return nullptr;
    }
    ObjectPtr folder;
    std::u16string name;
    ObjectPtr settings = a2 ? require(a2) : nullptr;
    if (a2 && !settings) return nullptr;
    if (settings && model::text_of(*settings, "FolderName", &name) && !name.empty())
        folder = require_folder(self, name);
    else
        folder = selected_folder(self);
    if (!folder) return nullptr;
    std::vector<ObjectPtr> records = records_of(*folder);
    int64_t total = static_cast<int64_t>(records.size());
    int64_t start = static_cast<int64_t>(a1) * a0;
    std::vector<ObjectPtr> page;
    for (int64_t i = start; i < total && i < start + a0; ++i) page.push_back(records[static_cast<std::size_t>(i)]);
    ObjectPtr info = new_object(kPageInfo);
    model::put_object(*info, "Items", infos_of(page));
    model::set_int(*info, "ItemsPerPage", a0);
    model::set_int(*info, "PageOffset", a1);
    model::set_int(*info, "AbsoluteOffset", start);
    model::set_int(*info, "TotalCount", total);
    model::set_bool(*info, "LastPage", start + a0 >= total);
    ObjectPtr next = new_object(kBasePageInfo);
    model::set_int(*next, "ItemsPerPage", a0);
    model::set_int(*next, "PageOffset", static_cast<int64_t>(a1) + 1);
    model::set_int(*next, "AbsoluteOffset", start + a0);
    model::set_int(*next, "TotalCount", total);
    model::set_bool(*next, "LastPage", start + 2 * static_cast<int64_t>(a0) >= total);
    model::put_object(*info, "NextPage", next);
    return new_handle(info);
}

// ---- fetching, saving, appending, copying and moving ---------------------------------------

// A copy of the stored message, so that changing it leaves the server's unchanged.
// A copy of the record's stored message, so that changing it leaves the server's unchanged.
static ManagedHandle fetched(const ObjectPtr& record) {
    if (!record) return nullptr;
    ObjectPtr message = model::object_of(*record, "Message");
    return new_handle(message ? model::copy_graph(*message) : new_object(mail_types::kMessage));
}

ManagedHandle imap_fetch_message(Object& self, ManagedHandle, int32_t a0) {
    return folders_of(self) ? fetched(record_by_sequence(self, a0)) : nullptr;
}

// by the unique id a listing or an append gave
ManagedHandle imap_fetch_message_uid(Object& self, ManagedHandle, const UnicodeView* a0) {
    ObjectPtr folder;
    return folders_of(self) ? fetched(record_by_uid(self, a0, &folder)) : nullptr;
}

// A message of the selected folder (by sequence number or unique id) written as RFC 5322 text,
// as fetch_message gives it.
void save_record(const ObjectPtr& record, const UnicodeView* path, const StreamArg* stream) {
    ObjectPtr message = record ? model::object_of(*record, "Message") : nullptr;
    if (message) eml::write_mail_text(*message, path, stream);
}

// Whether the client reaches its server (folders_of raised when not).
bool saves_from_server(Object& self) { return folders_of(self) != nullptr; }

void imap_save_message(Object& self, ManagedHandle, int32_t a0, const UnicodeView* a1) {
    if (saves_from_server(self)) save_record(record_by_sequence(self, a0), a1, nullptr);
}

void imap_save_message_stream(Object& self, ManagedHandle, int32_t a0, const StreamArg* a1) {
    if (saves_from_server(self)) save_record(record_by_sequence(self, a0), nullptr, a1);
}

void imap_save_message_uid(Object& self, ManagedHandle, const UnicodeView* a0, const UnicodeView* a1) {
    ObjectPtr folder;
    if (saves_from_server(self)) save_record(record_by_uid(self, a0, &folder), a1, nullptr);
}

void imap_save_message_uid_stream(Object& self, ManagedHandle, const UnicodeView* a0, const StreamArg* a1) {
    ObjectPtr folder;
    if (saves_from_server(self)) save_record(record_by_uid(self, a0, &folder), nullptr, a1);
}

// Stores a copy of the message in the folder; the new unique id.
PyObjectRef imap_append_selected(Object& self, ManagedHandle, ManagedHandle a0) {
    if (!folders_of(self)) return nullptr;
    if (!a0) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'message')");
        return nullptr;
    }
    ObjectPtr message = require(a0);
    ObjectPtr folder = message ? selected_folder(self) : nullptr;
    if (!folder) return nullptr;
    ObjectPtr copy = appended_copy(*message);
    if (!copy) return nullptr;
    ObjectPtr record = store_message(*folder, copy, kRecent, civil::utc_now());
    if (!record) return nullptr;
    return py_text(text16(*record, "UniqueId"));
}

PyObjectRef imap_append_message(Object& self, ManagedHandle, const UnicodeView* a0, ManagedHandle a1) {
    ObjectPtr folders = folders_of(self);
    if (!folders) return nullptr;
    std::u16string name;
    if (!required_text(a0, "folderName", &name)) return nullptr;
    if (!a1) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'message')");
        return nullptr;
    }
    ObjectPtr message = require(a1);
    if (!message) return nullptr;
    ObjectPtr folder = require_folder(self, name, folders);
    if (!folder) return nullptr;
    ObjectPtr copy = appended_copy(*message);
    if (!copy) return nullptr;
    ObjectPtr record = store_message(*folder, copy, kRecent, civil::utc_now());
    if (!record) return nullptr;
    return py_text(text16(*record, "UniqueId"));
}

// Copies the message of that unique id (selected folder) into the folder; the copy's unique id.
PyObjectRef imap_copy_message(Object& self, ManagedHandle, const UnicodeView* a0, const UnicodeView* a1) {
    if (!folders_of(self)) return nullptr;
    ObjectPtr folder, record;
    ObjectPtr copy = copy_to(self, a0, a1, &folder, &record);
    if (!copy) return nullptr;
    return py_text(text16(*copy, "UniqueId"));
}

// Copies, then removes the message from the selected folder; the unique id in the target.
PyObjectRef imap_move_message(Object& self, ManagedHandle, const UnicodeView* a0, const UnicodeView* a1) {
    if (!folders_of(self)) return nullptr;
    ObjectPtr folder, record;
    ObjectPtr selected = selected_folder(self);
    if (!selected || refuses_read_only(self, *selected)) return nullptr;
    ObjectPtr copy = copy_to(self, a0, a1, &folder, &record);
    if (!copy) return nullptr;
    std::vector<ObjectPtr> kept;
    for (const ObjectPtr& r : records_of(*folder))
        if (r != record) kept.push_back(r);
    set_messages(*folder, kept);
    return py_text(text16(*copy, "UniqueId"));
}

// ---- flags, deletion and expunge ----------------------------------------------------------

void imap_change_message_flags(Object& self, ManagedHandle, int32_t a0, ManagedHandle a1) {
    change_flags(self, a0, nullptr, a1, 0);
}
void imap_add_message_flags(Object& self, ManagedHandle, int32_t a0, ManagedHandle a1) {
    change_flags(self, a0, nullptr, a1, 1);
}
void imap_remove_message_flags(Object& self, ManagedHandle, int32_t a0, ManagedHandle a1) {
    change_flags(self, a0, nullptr, a1, -1);
}
// The same by unique id (how a listing names a message).
void imap_change_message_flags_uid(Object& self, ManagedHandle, const UnicodeView* a0, ManagedHandle a1) {
    change_flags(self, 0, a0, a1, 0);
}
void imap_add_message_flags_uid(Object& self, ManagedHandle, const UnicodeView* a0, ManagedHandle a1) {
    change_flags(self, 0, a0, a1, 1);
}
void imap_remove_message_flags_uid(Object& self, ManagedHandle, const UnicodeView* a0, ManagedHandle a1) {
    change_flags(self, 0, a0, a1, -1);
}

namespace {

// Marks the message deleted; commit_deletes removes it, or the delete itself on a client set
// AutoCommit or asked to commit now (the folder expunged at once).
void delete_record(Object& self, int32_t n, const UnicodeView* uid, bool commit_now) {
    if (!folders_of(self)) return;
    ObjectPtr folder;
    ObjectPtr record = record_named(self, n, uid, &folder);
    if (!record || refuses_read_only(self, *folder)) return;
    set_flags(*folder, *record, int_prop(*record, "FlagBits") | kDeleted);
    if (commit_now || int_prop(self, "AutoCommit")) expunge(*folder);
}

}  // namespace

void imap_delete_message(Object& self, ManagedHandle, int32_t a0) { delete_record(self, a0, nullptr, false); }
void imap_delete_message_uid(Object& self, ManagedHandle, const UnicodeView* a0) { delete_record(self, 0, a0, false); }
void imap_delete_message_uid_commit(Object& self, ManagedHandle, const UnicodeView* a0, uint8_t a1) {
    delete_record(self, 0, a0, a1 != 0);
}

void imap_commit_deletes(Object& self, ManagedHandle) {
    if (!folders_of(self)) return;
    ObjectPtr folder = selected_folder(self);
    if (folder && !refuses_read_only(self, *folder)) expunge(*folder);
}

// ---- flags and queries --------------------------------------------------------------------

ManagedHandle imap_flag_answered(void) { return new_handle(flags_object(kAnswered)); }
ManagedHandle imap_flag_deleted(void) { return new_handle(flags_object(kDeleted)); }
ManagedHandle imap_flag_draft(void) { return new_handle(flags_object(kDraft)); }
ManagedHandle imap_flag_flagged(void) { return new_handle(flags_object(kFlagged)); }
ManagedHandle imap_flag_recent(void) { return new_handle(flags_object(kRecent)); }
ManagedHandle imap_flag_is_read(void) { return new_handle(flags_object(kSeen)); }
ManagedHandle imap_flag_empty(void) { return new_handle(flags_object(0)); }

ManagedHandle imap_flags_or(ManagedHandle a0, ManagedHandle a1) {
    int64_t a = 0, b = 0;
    if (!flag_bits(a0, &a) || !flag_bits(a1, &b)) return nullptr;
    return new_handle(flags_object(a | b));
}

ManagedHandle imap_query_has_flags(Object& self, ManagedHandle, ManagedHandle a0) {
    ObjectPtr q = flag_query(self, a0, false);
    return q ? new_handle(q) : nullptr;
}

ManagedHandle imap_query_has_no_flags(Object& self, ManagedHandle, ManagedHandle a0) {
    ObjectPtr q = flag_query(self, a0, true);
    return q ? new_handle(q) : nullptr;
}


// A message-info collection made from an enumerable copies its elements now, during the
// call: the argument is borrowed for the call only and never read again.
ManagedHandle imap_info_collection_new(const GenericArg* a0) {
    if (!a0 || !a0->value) return model::construct(kMessageCollection);  // null: an empty collection
    std::vector<lists::Element> elements;
    if (!behaviour::read_enumerable(a0, "messageInfoEn", &elements)) return nullptr;
    if (!behaviour::elements_of_type(elements, lists::ElementType::Object, "message info", true)) return nullptr;
    ObjectPtr list = new_object(kMessageCollection);
    lists::edit_items(*list, [&](lists::Items& items) { items = elements; });
    return new_handle(list);
}

// The request models' enumerable set_messages: the new model's list storage holds a copy of
// the elements, read during the call; the model itself is left as it was.
ManagedHandle imap_model_set_messages(Object& self, ManagedHandle, const GenericArg* a0) {
    if (!a0 || !a0->value) return new_handle(new_object_like(self));  // null: a model without messages
    std::vector<lists::Element> elements;
    if (!behaviour::read_enumerable(a0, "messages", &elements)) return nullptr;
    ObjectPtr next = new_object_like(self);
    lists::edit_items(*next, [&](lists::Items& items) { items = elements; });
    return new_handle(next);
}

}  // namespace behave
}  // namespace tarvex_ref
