// The message's own collections and texts, addresses and attachments made from files:
// - add_attachment adds to the message's attachment collection as appending to it does;
// - clone copies the whole message; validate_message reports data a load refuses;
// - a content stream set on an attachment, view or linked resource is kept as the
//   constructors keep one (keep::stream);
// - an HTML body given by the property or by set_html_body is kept and makes the body HTML;
// - MailAddress(text, ...) and MailAddressCollection.add(text) read the text as every other
//   address road does (keep::parse_addresses; MailAddress takes one mailbox); an address's user and host are its parts
//   before and after its domain's '@' (keep::address_parts);
// - Attachment(file_name[, media_type | content_type]) keeps the file's base name, its bytes
//   (read now: a path is no live object) and the media type its extension names;
//   AlternateView(file_name, ...) and LinkedResource(file_name, ...) the same, the base name
//   as their content type's name only;
// - Attachment.create_attachment_from_string and AlternateView.create_alternate_view_from_string
//   keep the text's bytes, the media type and charset given (text/plain, utf-8) and the name;
// - a message is signed (encrypted) when the entity it was read as is, by the reader's one list
//   of such media types (mime::seal_of): what the kept tree holds, saved back as read.
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../../common/utf16.h"
#include "../../common/text.h"
#include "objects/model_helpers.h"
#include "objects/keeps.h"
#include "objects/model.h"
#include "core/mail_types.h"
#include "behaviours/eml_behaviours.h"
#include "mime/mime.h"
#include "core/refusal_texts.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace {

constexpr const char* kAlternateViewType = "Tarvex.Email.AlternateView";
constexpr const char* kLinkedResourceType = "Tarvex.Email.LinkedResource";
constexpr const char* kContentDispositionType = "Tarvex.Email.Mime.ContentDisposition";

// Room for `room` properties in a new object's empty store, so that the writes that fill it
// move no store.
void reserve_room(Object& o, std::size_t room) {
    std::unique_ptr<ObjectExtension> store = model::PropertyStore::make(room, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(o.mu);
    if (!o.props) o.props = std::move(store);
}

// ---- addresses ---------------------------------------------------------------------------

// A new MailAddress from an address text (one mailbox; any other text is refused) and an optional display name
// that, when given (not None), wins over the name the text holds. A text holding no address
// (empty, white space, `<>`, `Ann <>`) is refused as the managed constructor refuses it, and
// None as a null argument: an address object without an address would be written as nothing.
ManagedHandle new_address(const UnicodeView* address, const UnicodeView* display_name) {
    std::u16string text, name;
    bool text_none = false, name_none = true;
    if (!behaviour::text_or_none(address, &text, &text_none)) return nullptr;
    if (display_name && !behaviour::text_or_none(display_name, &name, &name_none)) return nullptr;
    if (text_none) {
        lists::raise_null_argument("address");
        return nullptr;
    }
    keep::Address one;
    bool found = false;
    if (!keep::one_address(text, true, &one, &found)) return nullptr;
    if (!found || one.address.empty()) {
        raise_managed("FormatException", "The specified string is not in the form required for an e-mail address.");
        return nullptr;
    }
    ObjectPtr a = new_object(mail_types::kAddress);
    model::put_text(*a, "Address", &one.address);
    if (!one.name.empty()) model::put_text(*a, "DisplayName", &one.name);
    if (!name_none) model::put_text(*a, "DisplayName", &name);
    return new_handle(a);
}

// ---- bodies ---------------------------------------------------------------------------------

// The HTML body is kept; a text makes the body HTML, None makes it plain again.
void keep_html_body(Object& self, const UnicodeView* value) {
    std::u16string html;
    bool none = false;
    if (!behaviour::text_or_none(value, &html, &none)) return;
    model::put_text(self, "HtmlBody", none ? nullptr : &html);
    model::set_bool(self, "IsBodyHtml", none ? 0 : 1);
}

// ---- attachments from files -----------------------------------------------------------------

struct MediaType {
    const char* extension;
    const char* type;
};
// Common extensions (compared without case); any other is application/octet-stream.
constexpr MediaType kMediaTypes[] = {
    {"txt", "text/plain"},        {"text", "text/plain"},       {"log", "text/plain"},
    {"htm", "text/html"},         {"html", "text/html"},        {"css", "text/css"},
    {"csv", "text/csv"},          {"xml", "text/xml"},          {"ics", "text/calendar"},
    {"vcf", "text/vcard"},        {"md", "text/markdown"},      {"rtf", "application/rtf"},
    {"js", "application/javascript"},                           {"json", "application/json"},
    {"pdf", "application/pdf"},   {"zip", "application/zip"},   {"gz", "application/gzip"},
    {"tar", "application/x-tar"}, {"eml", "message/rfc822"},    {"png", "image/png"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
    {"bmp", "image/bmp"},         {"svg", "image/svg+xml"},     {"tif", "image/tiff"},
    {"tiff", "image/tiff"},       {"webp", "image/webp"},       {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},         {"ogg", "audio/ogg"},         {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
};

std::u16string media_type_of(const std::u16string& base_name) {
    std::size_t dot = base_name.rfind(u'.');
    std::string ext;
    if (dot != std::u16string::npos)
        for (std::size_t i = dot + 1; i < base_name.size(); ++i) {
            char16_t u = base_name[i];
            if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u - u'A' + u'a');
            if (u > 0x7F) {
                ext.clear();
                break;
            }
            ext += static_cast<char>(u);
        }
    for (const MediaType& m : kMediaTypes)
        if (!ext.empty() && ext == m.extension) return behaviour::u16(m.type);
    return u"application/octet-stream";
}

// A new attachment, alternate view or linked resource (`type`) of the file: its bytes in a
// new memory stream, and the content type given (an object, or a media type text), else one
// whose media type the extension names and whose name is the file's base name (an attachment,
// `named`, keeps that as its name too). None keeps nothing; a file that cannot be read
// raises as the managed file API does (FileNotFoundException for a missing one) and makes
// nothing.
ManagedHandle content_of_file(const char* type, bool named, const UnicodeView* file_name,
                              const UnicodeView* media_type, ManagedHandle content_type) {
    std::u16string given_type;
    bool type_none = true;
    if (media_type && !behaviour::text_or_none(media_type, &given_type, &type_none)) return nullptr;
    ObjectPtr kept_type;
    if (content_type && !(kept_type = require(content_type))) return nullptr;
    ObjectPtr a = new_object(type);
    std::u16string path;
    bool none = false;
    if (!behaviour::text_or_none(file_name, &path, &none)) return nullptr;
    if (!none) {
        std::string name, data;
        if (!model::path_text(file_name, &name) || !model::read_file_bytes(name, &data)) return nullptr;
        std::u16string base = path.substr(path.rfind(u'/') == std::u16string::npos ? 0 : path.rfind(u'/') + 1);
        if (named) model::put_text(*a, "Name", &base);
        ObjectPtr stream = new_object("System.IO.MemoryStream");
        if (!model::put_stream_bytes(*stream, std::vector<uint8_t>(data.begin(), data.end()))) return nullptr;
        model::put_object(*a, "ContentStream", stream);
        if (!kept_type) {
            kept_type = new_object(mail_types::kContentType);
            std::u16string media = type_none ? media_type_of(base) : given_type;
            model::put_text(*kept_type, "MediaType", &media);
            model::put_text(*kept_type, "Name", &base);
        }
    } else if (!kept_type && !type_none) {
        kept_type = new_object(mail_types::kContentType);
        model::put_text(*kept_type, "MediaType", &given_type);
    }
    if (kept_type) model::put_object(*a, "ContentType", kept_type);
    return new_handle(a);
}

// Whether the charset a text is to be written in is one this side does not write (UTF-8,
// or US-ASCII for an ASCII text): true after refusing it by name.
bool charset_refused(const std::u16string& charset, const std::u16string& text) {
    std::string cs;
    if (!tarvex_utf16::utf16_to_utf8(charset.data(), charset.size(), &cs)) cs = "?";
    cs = tarvex_ref_text::ascii_lower(cs);
    bool ascii = true;
    for (char16_t u : text) ascii = ascii && u < 0x80;
    if (cs == "utf-8" || cs == "utf8" || ((cs == "us-ascii" || cs == "ascii") && ascii)) return false;
    raise_managed("NotSupportedException", refuse::not_modelled("the charset '" + cs + "' for this text"));
    return true;
}

// A new attachment or alternate view (`type`) of a text: its UTF-8 bytes (or US-ASCII, when
// named and the text is ASCII) in a new memory stream, and the content type given, else one of
// the media type given (text/plain by default), that charset and, for an attachment, its name
// (`name`, kept as the attachment's name too). Another charset refuses by name.
ManagedHandle content_of_text(const char* type, const UnicodeView* content, const UnicodeView* name,
                              const UnicodeView* encoding, const UnicodeView* media_type,
                              ManagedHandle content_type) {
    std::u16string text, given_name, charset = u"utf-8", media = u"text/plain";
    bool none = true;
    if (!behaviour::required_text(content, "content", &text)) return nullptr;
    if (name && !behaviour::text_or_none(name, &given_name, &none)) return nullptr;
    bool named = name && !none;
    if (encoding) {
        std::u16string e;
        if (!behaviour::text_or_none(encoding, &e, &none)) return nullptr;
        if (!none) charset = e;
    }
    if (media_type) {
        std::u16string m;
        if (!behaviour::text_or_none(media_type, &m, &none)) return nullptr;
        if (!none) media = m;
    }
    ObjectPtr kept_type;
    if (content_type && !(kept_type = require(content_type))) return nullptr;
    std::u16string typed_charset;  // a content type's charset is the one the text is in
    if (kept_type && model::text_of(*kept_type, "CharSet", &typed_charset) && !typed_charset.empty())
        charset = typed_charset;
    std::string bytes;
    if (charset_refused(charset, text)) return nullptr;
    if (!tarvex_utf16::utf16_to_utf8(text.data(), text.size(), &bytes)) {
        raise_managed("ArgumentException", "The text holds a lone surrogate.");
        return nullptr;
    }
    ObjectPtr a = new_object(type);
    ObjectPtr stream = new_object("System.IO.MemoryStream");
    if (!model::put_stream_bytes(*stream, std::vector<uint8_t>(bytes.begin(), bytes.end()))) return nullptr;
    model::put_object(*a, "ContentStream", stream);
    if (named) model::put_text(*a, "Name", &given_name);
    if (!kept_type) {
        kept_type = new_object(mail_types::kContentType);
        model::put_text(*kept_type, "MediaType", &media);
        model::put_text(*kept_type, "CharSet", &charset);
        if (named) model::put_text(*kept_type, "Name", &given_name);
    }
    model::put_object(*a, "ContentType", kept_type);
    return new_handle(a);
}

}  // namespace

namespace behave {

void message_add_attachment(Object& self, ManagedHandle, ManagedHandle attachment) {
    if (!attachment) {
        lists::raise_null_argument("attachment");
        return;
    }
    ObjectPtr a = require(attachment);
    if (!a) return;
    ObjectPtr list = model::child_of(self, "Attachments", mail_types::kAttachmentCollection);
    if (list) behaviour::append(*list, a);
}

void message_set_html_body(Object& self, ManagedHandle, const UnicodeView* value) { keep_html_body(self, value); }

// The text is kept as given: a request to detect its encoding, which this side does not, refuses.
void message_set_html_body_detect(Object& self, ManagedHandle, const UnicodeView* value, uint8_t detect) {
    if (detect) {
        refuse::unmodelled("MailMessage", "SetHtmlBody", true);
        return;
    }
    keep_html_body(self, value);
}

// Import(stream): what the stream holds replaces the message's own state, as a load of the
// stream would make it (an empty stream: an empty message; saved state or an RFC 5322
// message); data the load refuses leaves the message as it was. A message read from MIME
// gives the message its properties and the tree it keeps (whose entities stand for those very
// items), so a save writes what was read; any tree the message kept from an earlier load goes,
// since it no longer stands for the message.
void message_import(Object& self, ManagedHandle handle, const StreamArg* stream) {
    ObjectPtr me = live_object_of(handle);
    if (!me || me.get() != &self) return;
    ObjectPtr loaded = eml::message_from_stream(stream);
    if (!loaded) return;
    bool tree = false;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        tree = loaded->ext != nullptr;
    }
    std::unique_ptr<ObjectExtension> props, ext;  // the message's old state, freed outside the locks
    if (tree) {
        {
            std::lock_guard<std::mutex> lock(loaded->mu);
            props.swap(loaded->props);
        }
        {
            std::lock_guard<std::mutex> lock(self.mu);
            self.props.swap(props);
        }
        note_change(self);
    } else {
        std::string saved;
        if (!model::load_state(me, model::save_state(*loaded), &saved)) return;
    }
    std::lock_guard<std::mutex> lock(state_mutex());
    ext.swap(loaded->ext);
    self.ext.swap(ext);
}

// Clone(): a copy of the whole message (its addresses, collections, headers, attachments and
// their content); a kept content stream is read now, and a read that fails fails the clone.
ManagedHandle message_clone(Object& self, ManagedHandle) {
    ObjectPtr copy = model::copy_whole(self, "The message could not be copied.");
    if (copy) mime::copy_tree(self, *copy);  // a message read saves as read, its copy too
    return copy ? new_handle(copy) : nullptr;
}

// ValidateMessage: the problems a load of the data would meet. Data a load refuses (a MIME
// construct the reader does not read, damaged saved state, or the saved state of another kind)
// is one structure error naming why; no data, a message the load reads, or a saved message,
// has none.
ManagedHandle validation_of(bool read, const std::string& data) {
    if (!read) return nullptr;
    ObjectPtr problems = new_object("Tarvex.Email.EmlValidationErrorCollection");
    std::string type;
    std::string why;
    if (data.empty()) {
    } else if (!model::has_state_header(data)) {
        // an RFC 5322 message: what the MIME reader refuses in it
        RaiseCapture refused;
        ObjectPtr mail;
        mime::read_mime(data, &mail);
        if (refused.raised) why = refused.message;
    } else if (!model::saved_root_type(data, &type)) {
        why = model::kForeignDataMessage;
    } else if (!model::is_assignable(type, mail_types::kMessage)) {
        why = "The reference managed side saved this data as " + type + ", not as a message.";
    }
    if (!why.empty()) {
        ObjectPtr e = new_object("Tarvex.Email.EmlValidationError");
        model::set_int(*e, "LineNumber", 1);
        model::set_int(*e, "ErrorType", 0);  // MessageStructureError
        behaviour::put(*e, "ErrorMessage", why);
        behaviour::append(*problems, e);
    }
    return new_handle(problems);
}

// A stream set as the content: kept as the constructors keep it (a file object read when the
// content is first needed); None stores null (the property reads None).
void attachment_set_content_stream(Object& self, ManagedHandle, const StreamArg* stream) {
    keep::set_stream(self, "ContentStream", stream);
}

// A name set is the content type's name and the disposition's file name too, where the
// attachment has them: the save writes it as both, and they read what it writes.
void attachment_set_name(Object& self, ManagedHandle, const UnicodeView* value) {
    model::set_string(self, "Name", value);
    if (ObjectPtr type = model::object_of(self, "ContentType")) model::set_string(*type, "Name", value);
    if (ObjectPtr d = model::object_of(self, "ContentDisposition")) model::set_string(*d, "FileName", value);
}

// User and Host: the parts of the address before and after its domain's '@' (keep::address_parts;
// None without one).
PyObjectRef address_part(Object& self, bool host) {
    std::u16string a;
    keep::AddressParts parts;
    if (!model::text_of(self, "Address", &a) || (parts = keep::address_parts(a)).form == keep::AddressForm::Local)
        return model::get_string(self, host ? "Host" : "User");
    return make_py_str_u16(host ? parts.domain : parts.local);
}

PyObjectRef address_user(Object& self, ManagedHandle) { return address_part(self, false); }

PyObjectRef address_host(Object& self, ManagedHandle) { return address_part(self, true); }

// The item slot of an address: a single address is a group of one, so item 0 is a new
// MailAddress holding what this one holds (not the object itself), and there is no other;
// an object holding no address (a new personalinfo.EmailAddress) is a group of none.
int32_t address_get_item(Object& self, ManagedHandle, int32_t index, ManagedHandle* out) {
    if (!out) return -1;
    *out = nullptr;
    if (index != 0 || !keep::has_address(self)) return 2;
    ObjectPtr item = new_object(mail_types::kAddress);
    model::copy_properties(self, *item);
    *out = new_handle(item);
    return 0;
}

// The count of an address, the group the item slot walks: 1, or 0 for an object holding none.
int32_t address_count(Object& self, ManagedHandle) { return keep::has_address(self) ? 1 : 0; }

ManagedHandle message_validate_path(const UnicodeView* file_name) {
    std::string name, data;
    bool read = model::path_text(file_name, &name) && model::read_file_bytes(name, &data);
    return validation_of(read, data);
}

ManagedHandle message_validate_stream(const StreamArg* stream) {
    std::string data;
    bool read = model::read_stream_bytes(stream, &data);
    return validation_of(read, data);
}

ManagedHandle address_new(const UnicodeView* address) { return new_address(address, nullptr); }

ManagedHandle address_new_checked(const UnicodeView* address, uint8_t) { return new_address(address, nullptr); }

ManagedHandle address_new_named(const UnicodeView* address, const UnicodeView* display_name) {
    return new_address(address, display_name);
}

ManagedHandle address_new_named_checked(const UnicodeView* address, const UnicodeView* display_name, uint8_t) {
    return new_address(address, display_name);
}

// The display name is kept as text, written as UTF-8: another charset for it refuses by name.
ManagedHandle address_new_named_encoded(const UnicodeView* address, const UnicodeView* display_name,
                                        const UnicodeView* encoding) {
    std::u16string charset, name;
    bool none = false, name_none = false;
    if (!behaviour::text_or_none(encoding, &charset, &none) || !behaviour::text_or_none(display_name, &name, &name_none))
        return nullptr;
    if (!none && charset_refused(charset, name)) return nullptr;
    return new_address(address, display_name);
}

ManagedHandle address_new_named_encoded_checked(const UnicodeView* address, const UnicodeView* display_name,
                                                const UnicodeView* encoding, uint8_t) {
    return address_new_named_encoded(address, display_name, encoding);
}

// Every address of the text is appended; None and a text with no address add nothing.
void address_collection_add(Object& self, ManagedHandle, const UnicodeView* addresses) {
    std::u16string text;
    bool none = false;
    std::vector<keep::Address> all;
    if (!behaviour::text_or_none(addresses, &text, &none) || none || !keep::given_addresses(text, &all)) return;
    for (const keep::Address& a : all)
        behaviour::append(self, keep::address_object(mail_types::kAddress, "Address", "DisplayName", a));
}

// Signatures are not modelled: a message handed over to be checked is refused, never answered
// with an empty result (None has nothing to check and keeps the generic answer).
ManagedHandle refused_signature_check(ManagedHandle message) {
    if (message)
        refuse::unmodelled("SecureEmailManager", "CheckSignature", true);
    return message ? nullptr : new_handle(new_object("Tarvex.Email.SmimeResult"));
}

ManagedHandle signature_check(Object&, ManagedHandle, ManagedHandle message) { return refused_signature_check(message); }

ManagedHandle signature_check_decrypting(Object&, ManagedHandle, ManagedHandle message, const ByteArrayPayload*) {
    return refused_signature_check(message);
}

ManagedHandle attachment_from_file(const UnicodeView* file_name) {
    return content_of_file(mail_types::kAttachment, true, file_name, nullptr, nullptr);
}

ManagedHandle attachment_from_file_typed(const UnicodeView* file_name, const UnicodeView* media_type) {
    return content_of_file(mail_types::kAttachment, true, file_name, media_type, nullptr);
}

ManagedHandle attachment_from_file_content_type(const UnicodeView* file_name, ManagedHandle content_type) {
    return content_of_file(mail_types::kAttachment, true, file_name, nullptr, content_type);
}

// The stream and the content type kept as the generated constructor keeps them; the name is
// the content type's name (none without one).
ManagedHandle attachment_from_stream_content_type(const StreamArg* stream, ManagedHandle content_type) {
    ManagedHandle h = model::construct(mail_types::kAttachment);
    ObjectPtr a = h ? require(h) : nullptr;
    if (!a) return h;
    if (!keep::stream(*a, "ContentStream", stream) || !keep::object(*a, "ContentType", content_type)) {
        free_handle(h);
        return nullptr;
    }
    ObjectPtr type = model::object_of(*a, "ContentType");
    std::u16string name;
    if (type && model::text_of(*type, "Name", &name)) model::put_text(*a, "Name", &name);
    return h;
}

// A new object of `type` whose store is made whole from two entries in name order, or from the
// second alone (the object is no one else's yet, so nothing else sees it filled).
ObjectPtr object_of_two(const char* type, model::Entry (&entries)[2], bool second_only) {
    ObjectPtr o = new_object(type);
    std::unique_ptr<model::PropertyStore> store = model::PropertyStore::make(2, entries + second_only, entries + 2);
    std::lock_guard<std::mutex> lock(o->mu);
    o->props = std::move(store);
    return o;
}

// A stream and a name (and a media type): the content type and disposition an attachment is
// written with, so the object reads what the writer writes (application/octet-stream when no
// media type is given; the name as the type's name and the disposition's file name). The two
// objects are made with their stores whole, the name's text one block shared by its three
// properties, so an attachment made this way costs little more than its stream and name.
ManagedHandle attachment_from_stream_named_typed(const StreamArg* stream, const UnicodeView* name,
                                                 const UnicodeView* media_type) {
    std::u16string n, media;
    bool name_none = false, type_none = true;
    if (!behaviour::text_or_none(name, &n, &name_none)) return nullptr;
    if (media_type && !behaviour::text_or_none(media_type, &media, &type_none)) return nullptr;
    ManagedHandle h = model::construct(mail_types::kAttachment);
    ObjectPtr a = h ? require(h) : nullptr;
    if (!a) return h;
    reserve_room(*a, 4);  // ContentDisposition, ContentStream, ContentType, Name
    if (!keep::stream(*a, "ContentStream", stream)) {
        free_handle(h);
        return nullptr;
    }
    // never destroyed: an attachment may be made during Python's finalisation
    static const model::Value* const kOctets = new model::Value(model::Value::of_text(u"application/octet-stream"));
    static const model::Value* const kAttachmentText = new model::Value(model::Value::of_text(u"attachment"));
    static const std::string* const kMediaType = intern_name("MediaType");
    static const std::string* const kTypeName = intern_name("Name");
    static const std::string* const kDispositionType = intern_name("DispositionType");
    static const std::string* const kFileName = intern_name("FileName");
    model::Value text = name_none ? model::Value() : model::Value::of_text(n);
    // a name not given leaves Name and FileName unset: the store holds the other entry alone
    model::Entry type_entries[2] = {{kMediaType, type_none ? *kOctets : model::Value::of_text(media)},
                                    {kTypeName, text}};
    model::Entry disposition_entries[2] = {{kDispositionType, *kAttachmentText}, {kFileName, text}};
    if (name_none) {
        type_entries[1] = std::move(type_entries[0]);
        disposition_entries[1] = std::move(disposition_entries[0]);
    }
    ObjectPtr type = object_of_two(mail_types::kContentType, type_entries, name_none);
    ObjectPtr disposition = object_of_two(kContentDispositionType, disposition_entries, name_none);
    static const std::string* const kContentTypeName = intern_name("ContentType");
    static const std::string* const kDispositionName = intern_name("ContentDisposition");
    static const std::string* const kName = intern_name("Name");
    std::pair<const std::string*, model::Value> fill[3] = {{kDispositionName, model::Value::of_object(disposition)},
                                                          {kContentTypeName, model::Value::of_object(type)},
                                                          {kName, std::move(text)}};
    {
        // the attachment is no one else's yet: its entries are put in under one lock
        std::lock_guard<std::mutex> lock(a->mu);
        for (auto& f : fill) {
            if (f.first == kName && name_none) continue;
            bool present = false;
            model::Entry* at = model::slot_locked(*a, f.first, &present);
            if (present) {
                at->value = std::move(f.second);
                note_change(*a);
            } else {
                model::insert_locked(*a, at, f.first, std::move(f.second));
            }
        }
    }
    return h;
}

ManagedHandle attachment_from_stream_named(const StreamArg* stream, const UnicodeView* name) {
    return attachment_from_stream_named_typed(stream, name, nullptr);
}

ManagedHandle view_from_file(const UnicodeView* file_name) {
    return content_of_file(kAlternateViewType, false, file_name, nullptr, nullptr);
}

ManagedHandle view_from_file_typed(const UnicodeView* file_name, const UnicodeView* media_type) {
    return content_of_file(kAlternateViewType, false, file_name, media_type, nullptr);
}

ManagedHandle view_from_file_content_type(const UnicodeView* file_name, ManagedHandle content_type) {
    return content_of_file(kAlternateViewType, false, file_name, nullptr, content_type);
}

ManagedHandle resource_from_file(const UnicodeView* file_name) {
    return content_of_file(kLinkedResourceType, false, file_name, nullptr, nullptr);
}

ManagedHandle resource_from_file_typed(const UnicodeView* file_name, const UnicodeView* media_type) {
    return content_of_file(kLinkedResourceType, false, file_name, media_type, nullptr);
}

ManagedHandle resource_from_file_content_type(const UnicodeView* file_name, ManagedHandle content_type) {
    return content_of_file(kLinkedResourceType, false, file_name, nullptr, content_type);
}

ManagedHandle attachment_from_text(const UnicodeView* content, const UnicodeView* name) {
    return content_of_text(mail_types::kAttachment, content, name, nullptr, nullptr, nullptr);
}

ManagedHandle attachment_from_text_typed(const UnicodeView* content, const UnicodeView* name,
                                         const UnicodeView* encoding, const UnicodeView* media_type) {
    return content_of_text(mail_types::kAttachment, content, name, encoding, media_type, nullptr);
}

ManagedHandle attachment_from_text_content_type(const UnicodeView* content, ManagedHandle content_type) {
    return content_of_text(mail_types::kAttachment, content, nullptr, nullptr, nullptr, content_type);
}

ManagedHandle view_from_text(const UnicodeView* content) {
    return content_of_text(kAlternateViewType, content, nullptr, nullptr, nullptr, nullptr);
}

ManagedHandle view_from_text_typed(const UnicodeView* content, const UnicodeView* encoding,
                                   const UnicodeView* media_type) {
    return content_of_text(kAlternateViewType, content, nullptr, encoding, media_type, nullptr);
}

ManagedHandle view_from_text_content_type(const UnicodeView* content, ManagedHandle content_type) {
    return content_of_text(kAlternateViewType, content, nullptr, nullptr, nullptr, content_type);
}

ManagedHandle view_from_text_encoded(const UnicodeView* content, ManagedHandle content_type, int32_t transfer) {
    ManagedHandle h = content_of_text(kAlternateViewType, content, nullptr, nullptr, nullptr, content_type);
    if (h) {
        ObjectPtr v = require(h);
        if (v) model::set_int(*v, "TransferEncoding", transfer);
    }
    return h;
}

}  // namespace behave

// ---- read-only values a model derives from the message's and the attachment's own state -------

namespace {

bool media_type_is(Object& attachment, const char* type) {
    ObjectPtr content_type = model::object_of(attachment, "ContentType");
    std::u16string media;
    if (!content_type || !model::text_of(*content_type, "MediaType", &media) || media.size() != std::strlen(type))
        return false;
    for (std::size_t i = 0; i < media.size(); ++i) {
        char16_t ch = media[i] >= u'A' && media[i] <= u'Z' ? static_cast<char16_t>(media[i] + 32) : media[i];
        if (ch != static_cast<unsigned char>(type[i])) return false;
    }
    return true;
}

}  // namespace

namespace behave {

// BodyContentType: as saved state holds it, else HTML (1) with an HTML body, else the plain text (0).
int32_t message_body_type(Object& self, ManagedHandle) {
    int64_t v = 0;
    if (model::int_of(self, "BodyType", &v)) return static_cast<int32_t>(v);
    return model::int_of(self, "IsBodyHtml", &v) && v ? 1 : 0;
}

// From, Sender and ReversePath as given, set, loaded or converted; a message never given one
// has none, so no empty address is made on first use (what a generated object getter does).
static ManagedHandle stored_address(Object& self, const char* prop) {
    ObjectPtr a = model::object_of(self, prop);
    return a ? new_handle(a) : nullptr;
}

ManagedHandle message_from(Object& self, ManagedHandle) { return stored_address(self, "From"); }
ManagedHandle message_sender(Object& self, ManagedHandle) { return stored_address(self, "Sender"); }
ManagedHandle message_reverse_path(Object& self, ManagedHandle) { return stored_address(self, "ReversePath"); }

// Signed and encrypted as the reader read the message's own entity (mime::seal_of).
uint8_t message_is_signed(Object& self, ManagedHandle) { return mime::message_seal(self) == mime::Seal::Signed; }

uint8_t message_is_encrypted(Object& self, ManagedHandle) {
    return mime::message_seal(self) == mime::Seal::Encrypted;
}

uint8_t attachment_is_embedded_message(Object& self, ManagedHandle) {
    return media_type_is(self, "message/rfc822") ? 1 : 0;
}

uint8_t attachment_is_tnef(Object& self, ManagedHandle) { return media_type_is(self, "application/ms-tnef") ? 1 : 0; }

}  // namespace behave
}  // namespace tarvex_ref
