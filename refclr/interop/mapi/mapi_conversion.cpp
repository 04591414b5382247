// The MAPI model's conversion to and from the mail message model (see mapi_model.h).
#include "mapi/mapi_model.h"
#include "mapi_tags.h"
#include "mapi/mapi_model_shared.h"
#include "mapi/mail_parts.h"
#include "core/mail_types.h"

#include "objects/address.h"
#include "mapi/typed_tags.h"
#include "core/mail_fields.h"
#include "core/civil_time.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../../common/text.h"
#include "mime/mime.h"
#include "objects/elements.h"

namespace tarvex_ref {
namespace mapi {

using shared::append_object;
using shared::new_attachment;
using shared::objects_in;

namespace {

void copy_text(Object& from, const char* from_prop, Object& to, const char* to_prop) {
    shared::share_text(from, from_prop, to, to_prop);
}

}  // namespace

// ---- conversion ---------------------------------------------------------------------------------

namespace {

// The address collections of a MailMessage and the recipient type each stands for; the
// message's property that keeps the list's groups of no member (mime.h's kEmptyGroups, and
// with ".Read" after it kEmptyGroupsRead), which MAPI has no place for.
struct AddressList {
    const char* property;
    int32_t recipient_type;
    const char* empty_groups;
};
constexpr AddressList kAddressLists[] = {
    {"To", 1, "MailToEmptyGroups"}, {"CC", 2, "MailCCEmptyGroups"}, {"Bcc", 3, "MailBccEmptyGroups"}};

// The values of an address that place it in the groups of its header (mime.h), each kept on
// its recipient under a property of its own: a text or else an integer.
struct GroupValue {
    const char* mail;
    bool text;
    const char* mapi;
};
constexpr GroupValue kGroupValues[] = {
    {mime::kGroup, false, "MailGroup"}, {mime::kGroupName, true, "MailGroupName"}, {mime::kReadAt, false, "MailGroupReadAt"}};

// One such value from an object to another (nothing when it is not set); whether it was.
bool copy_group_value(Object& from, const char* from_prop, bool text, Object& to, const char* to_prop) {
    if (text) return shared::share_text(from, from_prop, to, to_prop);
    int64_t v = 0;
    if (!model::int_of(from, from_prop, &v)) return false;
    model::set_int(to, to_prop, v);
    return true;
}

// The mark of a message that keeps any of these (the way back looks for no other then).
constexpr const char* kGroupsMark = "MailGroups";

// A list's groups of no member, from the list to the message (to_mapi) or back; whether it
// has any.
bool copy_empty_groups(Object& list, const AddressList& l, Object& message, bool to_mapi) {
    if (to_mapi ? !copy_group_value(list, mime::kEmptyGroups, true, message, l.empty_groups)
                : !copy_group_value(message, l.empty_groups, true, list, mime::kEmptyGroups))
        return false;
    std::string read = std::string(l.empty_groups) + ".Read";
    if (to_mapi) copy_group_value(list, mime::kEmptyGroupsRead, false, message, read.c_str());
    else copy_group_value(message, read.c_str(), false, list, mime::kEmptyGroupsRead);
    return true;
}
constexpr const char16_t* kEmbeddedMediaType = u"application/vnd.ms-outlook";

// The header collection, copied whole (names, order and values), when there is one: the copy.
ObjectPtr copy_headers(Object& from, Object& to) {
    ObjectPtr headers = model::object_of(from, "Headers");
    if (!headers) return nullptr;
    ObjectPtr copy = model::copy_graph(*headers);
    model::put_object(to, "Headers", copy);
    return copy;
}

// The bytes of a mail attachment's content stream (none: empty); false when reading a kept
// file object failed (its error is pending).
// The private property that marks a MAPI attachment made from a linked resource.
constexpr const char* kResourceMark = "MailLinkedResource";

bool content_bytes(Object& attachment, std::vector<uint8_t>* out) {
    out->clear();
    ObjectPtr stream = model::object_of(attachment, "ContentStream");
    if (!stream) return true;
    bool kept = stream->kept_stream.load() != nullptr;
    if (model::stream_bytes(*stream, out)) return true;
    out->clear();
    return !kept;
}

// A mail attachment's name, bytes and media type as a MAPI data attachment.
bool attachment_to_mapi(Object& mail_attachment, Object& collection) {
    // the bytes of a read message's unchanged part: made from the text its message keeps when the
    // MAPI attachment's are first read, not decoded by the conversion
    ObjectPtr stream = model::object_of(mail_attachment, "ContentStream");
    model::Value data_value;
    std::vector<uint8_t> data;
    if (!(stream && model::stream_source_bytes(*stream, &data_value))) {
        if (!content_bytes(mail_attachment, &data)) return false;
        data_value = model::Value::of_bytes(data.data(), data.size());
    }
    std::u16string name, media_type;
    bool named = model::text_of(mail_attachment, "Name", &name);
    ObjectPtr type = model::object_of(mail_attachment, "ContentType");
    if (!named && type) named = model::text_of(*type, "Name", &name);
    shared::NewValues values;  // the new attachment's values, stored at once
    ObjectPtr att = new_attachment(named ? &name : nullptr, &values);
    values.value("BinaryData", std::move(data_value));
    if (type && model::text_of(*type, "MediaType", &media_type)) values.text("MimeTag", &media_type);
    std::u16string id;
    bool has_id = model::text_of(mail_attachment, "ContentId", &id) && !id.empty();
    if (has_id) {
        std::vector<uint8_t> data16 = encode_unicode(id);
        put_property(*stored_properties(*att), new_property(tags::ATTACH_CONTENT_ID_W, &data16), true);
    }
    // inline: shown in the body by its content id, or given an inline disposition
    ObjectPtr disposition = model::object_of(mail_attachment, "ContentDisposition");
    int64_t shown = 0;
    values.boolean("IsInline", has_id || (disposition && model::int_of(*disposition, "Inline", &shown) && shown));
    for (const mail_fields::AttachmentField& f : mail_fields::kAttachmentFields) {
        ObjectPtr from = !f.part ? nullptr : std::strcmp(f.part, "ContentType") == 0 ? type
                                           : model::object_of(mail_attachment, f.part);
        if (f.part && !from) continue;
        Object& source = f.part ? *from : mail_attachment;
        std::u16string t;
        int64_t v = 0;
        if (f.text && model::text_of(source, f.mail, &t)) values.text(f.mapi, &t);
        else if (!f.text && model::int_of(source, f.mail, &v)) values.integer(f.mapi, v);
    }
    parts::part_to_mapi(mail_attachment, *att, values);
    values.store(*att);
    return append_object(collection, att);
}

// A MAPI attachment as a mail attachment: its name, media type (MimeTag) and bytes; an
// embedded message's bytes are its saved state (MapiMessage.load reads them back).
bool attachment_to_mail(Object& mapi_attachment, Object& collection) {
    std::u16string name, media_type;
    bool named = model::text_of(mapi_attachment, "LongFileName", &name) ||
                 model::text_of(mapi_attachment, "FileName", &name) ||
                 model::text_of(mapi_attachment, "DisplayName", &name);
    std::vector<uint8_t> data;
    ObjectPtr stream = new_object("System.IO.MemoryStream");
    ObjectPtr object_data = model::object_of(mapi_attachment, "ObjectData");
    ObjectPtr embedded = object_data ? embedded_message(*object_data) : nullptr;
    // the bytes shared, not copied: the stream's content is copied out of them when first needed
    // (the bytes of a read message's part made then from the text it keeps, once for both sides);
    // each side's change is its own (a stream write makes the bytes the stream's, a set of
    // BinaryData replaces the value)
    bool shared_value = false;
    if (embedded) {
        std::string state;
        if (!model::state_text(*embedded, &state)) return false;
        data.assign(state.begin(), state.end());
        media_type = kEmbeddedMediaType;
    } else {
        model::Value held;
        shared_value = model::read(mapi_attachment, "BinaryData", model::Kind::Bytes, &held) == model::Found::Ok &&
                       model::put_stream_value(*stream, std::move(held));
        if (!shared_value) model::bytes_of(mapi_attachment, "BinaryData", &data);
    }
    bool typed = !media_type.empty() || model::text_of(mapi_attachment, "MimeTag", &media_type);
    ObjectPtr a = new_object(mail_types::kAttachment);
    shared::NewValues values;  // the new attachment's, stored at once
    if (named) values.text("Name", &name);
    if (!shared_value && !model::put_stream_bytes(*stream, std::move(data))) return false;  // data is not read again
    values.object("ContentStream", stream);
    // the content type kept on the way there, its media type and name as the MAPI attachment now says
    ObjectPtr kept_type = model::object_of(mapi_attachment, "MailContentType");
    ObjectPtr type = kept_type ? model::copy_graph(*kept_type) : new_object(mail_types::kContentType);
    static const std::u16string kOctets = u"application/octet-stream";
    model::put_text(*type, "MediaType", typed ? &media_type : &kOctets);
    std::u16string kept_name;
    if (named && !(kept_type && model::text_of(*type, "Name", &kept_name))) model::put_text(*type, "Name", &name);
    values.object("ContentType", type);
    ObjectPtr props = model::object_of(mapi_attachment, "Properties");
    ObjectPtr id = props ? find_string_property(*props, tags::ATTACH_CONTENT_ID_W) : nullptr;
    std::u16string id_text;
    if (id && read_string(*id, 65001, &id_text)) values.text("ContentId", &id_text);
    for (const mail_fields::AttachmentField& f : mail_fields::kAttachmentFields) {
        std::u16string t;
        int64_t v = 0;
        if (f.part) {  // the one part named is the ContentType made above
            if (f.text && model::text_of(mapi_attachment, f.mapi, &t)) model::put_text(*type, f.mail, &t);
            else if (!f.text && model::int_of(mapi_attachment, f.mapi, &v)) model::set_int(*type, f.mail, v);
        } else if (f.text && model::text_of(mapi_attachment, f.mapi, &t)) {
            values.text(f.mail, &t);
        } else if (!f.text && model::int_of(mapi_attachment, f.mapi, &v)) {
            values.integer(f.mail, v);
        }
    }
    parts::part_to_mail(mapi_attachment, props.get(), *a, values);
    values.store(*a);
    return append_object(collection, a);
}

// The message's linked resources (the images its HTML body shows) as MAPI attachments with
// their content ids, each marked so that the way back gives it back as a linked resource.
bool resources_to_mapi(const ObjectPtr& list, Object& m) {
    if (!list) return true;
    ObjectPtr collection = attachments_of(m);
    for (const ObjectPtr& r : objects_in(*list)) {
        if (!attachment_to_mapi(*r, *collection)) return false;
        model::set_bool(*objects_in(*collection).back(), kResourceMark, 1);
    }
    return true;
}

bool is_resource(Object& mapi_attachment) {
    int64_t v = 0;
    return model::int_of(mapi_attachment, kResourceMark, &v) && v;
}

// A marked MAPI attachment back as a linked resource of the mail message: its content type,
// bytes and content id.
bool resource_to_mail(Object& mapi_attachment, Object& mail) {
    ObjectPtr scratch = new_object(mail_types::kAttachmentCollection);
    if (!attachment_to_mail(mapi_attachment, *scratch)) return false;
    ObjectPtr a = objects_in(*scratch).back();
    ObjectPtr r = new_object(mail_types::kLinkedResource);
    for (const char* prop : {"ContentType", "ContentStream"}) model::put_object(*r, prop, model::object_of(*a, prop));
    for (const char* prop : {"ContentDisposition", "Headers"})  // kept by the MAPI attachment (mail_parts.h)
        if (ObjectPtr kept = model::object_of(*a, prop)) model::put_object(*r, prop, kept);
    copy_text(*a, "ContentId", *r, "ContentId");
    return append_object(*model::child_of(mail, "LinkedResources", mail_types::kLinkedResourceCollection), r);
}

}  // namespace

namespace {

// An address collection as the text "Name <address>, ..." (ReplyTo's form) and back.
std::u16string addresses_text(Object& list) {
    std::u16string out;
    for (const ObjectPtr& a : objects_in(list)) {
        std::u16string address, name;
        model::text_of(*a, "Address", &address);
        bool named = model::text_of(*a, "DisplayName", &name) && !name.empty();
        if (!out.empty()) out += u", ";
        if (named) {
            out += u'"';
            for (char16_t c : name) {
                if (c == u'"' || c == u'\\') out += u'\\';
                out += c;
            }
            out += u"\" <" + address + u">";
        } else {
            out += address;
        }
    }
    return out;
}

// (a mailbox without an address, such as a name the REPLY_RECIPIENT_NAMES tag lists, keeps its
// whole text as its name, as a header's reader keeps it)
void text_addresses(const std::u16string& text, Object& mail, const char* prop) {
    ObjectPtr list = model::child_of(mail, prop, mail_types::kAddressCollection);
    for (keep::Address& a : keep::parse_addresses(text)) {
        if (!keep::is_address(a)) {
            a.name = a.shown;
            a.address.clear();
        }
        append_object(*list, keep::address_object(mail_types::kAddress, "Address", "DisplayName", a));
    }
}

// The typed MAPI property as it reads now (a value set by tag included).
bool mapi_int(Object& message, const char* prop, int64_t* out, keep::TagCollection& tags) {
    keep::pull_named(message, prop, tags);
    return model::int_of(message, prop, out);
}

void set_mapi_int(Object& message, const char* prop, int64_t value, bool date, keep::TagCollection& tags) {
    if (date) model::set_datetime(message, prop, value);
    else model::set_int(message, prop, value);
    keep::push_named(message, prop, tags);
}

// The MAPI property of the display name beside the address a row names (SenderEmailAddress:
// SenderName), made once: a name that stays put is looked up fast (intern_name, rows_named).
const char* name_property(const mail_fields::Field& f) {
    constexpr std::size_t kRows = sizeof(mail_fields::kFields) / sizeof(mail_fields::kFields[0]);
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out(kRows);
        for (std::size_t i = 0; i < kRows; ++i) {
            const mail_fields::Field& row = mail_fields::kFields[i];
            std::string mapi = row.mapi ? row.mapi : "";
            const std::string suffix = "EmailAddress";
            if (row.kind == mail_fields::Kind::Address && mapi.size() > suffix.size() &&
                mapi.compare(mapi.size() - suffix.size(), suffix.size(), suffix) == 0)
                out[i] = mapi.substr(0, mapi.size() - suffix.size()) + "Name";
        }
        return out;
    }();
    return names[static_cast<std::size_t>(&f - mail_fields::kFields)].c_str();
}

// The rows of mail_fields.h that a generic step carries, MailMessage -> MapiMessage.
void fields_to_mapi(Object& mail, Object& m, keep::TagCollection& tags) {
    using mail_fields::Kind;
    for (const mail_fields::Field& f : mail_fields::kFields) {
        if (!f.mapi) continue;
        int64_t v = 0;
        switch (f.kind) {
            case Kind::Text: {
                // a text the mail lacks is none on the converted message's member (a read-only
                // one, such as InternetMessageId, then reads None rather than refusing)
                bool has = shared::share_text(mail, f.mail, m, f.mapi);
                if (f.mapi[0] == 'M') break;  // kept for the way back only
                if (!has) model::put_text(m, f.mapi, nullptr);
                keep::push_named(m, f.mapi, tags);
                break;
            }
            case Kind::Date:
                if (!model::int_of(mail, f.mail, &v)) break;
                set_mapi_int(m, f.mapi, v, true, tags);
                set_mapi_int(m, "DeliveryTime", v, true, tags);
                break;
            case Kind::Priority:  // MailPriority NORMAL 0, LOW 1, HIGH 2 -> MapiImportance NORMAL 1, LOW 0, HIGH 2
                if (model::int_of(mail, f.mail, &v) && v >= 0 && v <= 2) {
                    std::vector<uint8_t> data = encode_int(v == 0 ? 1 : v == 1 ? 0 : 2, 4);
                    put_property(*stored_properties(m), new_property(tags::IMPORTANCE, &data), true);
                }
                break;
            case Kind::Sensitivity:  // NONE leaves it unset, NORMAL .. COMPANY_CONFIDENTIAL are 0 .. 3
                if (model::int_of(mail, f.mail, &v) && v > 0) set_mapi_int(m, f.mapi, v - 1, false, tags);
                break;
            case Kind::Draft: {
                if (!model::int_of(mail, f.mail, &v) || !v) break;
                int64_t flags = 0;
                model::int_of(m, f.mapi, &flags);
                model::set_int(m, f.mapi, flags | mail_fields::kUnsentFlag);
                break;
            }
            case Kind::Address:
                if (f.mapi[0] == 'M') {  // kept as given
                    if (ObjectPtr a = model::object_of(mail, f.mail)) model::put_object(m, f.mapi, model::copy_graph(*a));
                } else if (ObjectPtr from = model::object_of(mail, f.mail)) {
                    // (the new message's values by name reach their tags when its collection is
                    // read: keep::sync_tags)
                    copy_text(*from, "Address", m, f.mapi);
                    copy_text(*from, "DisplayName", m, name_property(f));
                }
                break;
            case Kind::Addresses: {
                if (std::strcmp(f.mapi, "Recipients") == 0) break;  // the recipients' own step
                ObjectPtr list = model::object_of(mail, f.mail);
                if (!list || objects_in(*list).empty()) break;
                if (f.mapi[0] == 'M') {
                    model::put_object(m, f.mapi, model::copy_graph(*list));
                    if (std::string(f.mail) == "ReadReceiptTo") {
                        model::set_bool(m, "ReadReceiptRequested", 1);
                        keep::push_named(m, "ReadReceiptRequested", tags);
                    }
                } else {
                    std::u16string t = addresses_text(*list);
                    model::put_text(m, f.mapi, &t);
                    keep::push_named(m, f.mapi, tags);
                }
                break;
            }
            case Kind::Number:  // kept for the way back
                if (model::int_of(mail, f.mail, &v)) model::set_int(m, f.mapi, v);
                break;
            case Kind::Own:
                break;
        }
    }
}

// The same rows, MapiMessage -> MailMessage.
void fields_to_mail(Object& m, Object& mail, keep::TagCollection& tags) {
    using mail_fields::Kind;
    for (const mail_fields::Field& f : mail_fields::kFields) {
        if (!f.mapi) continue;
        int64_t v = 0;
        switch (f.kind) {
            case Kind::Text: {
                if (f.mapi[0] != 'M') keep::pull_named(m, f.mapi, tags);  // a "Mail..." value has no tag
                shared::share_text(m, f.mapi, mail, f.mail);
                break;
            }
            case Kind::Date: {
                // the tag keeps no kind: the delivery time's value, when it is the same instant, has it
                int64_t delivered = 0;
                bool has_delivery = model::int_of(m, "DeliveryTime", &delivered);
                if (mapi_int(m, f.mapi, &v, tags)) {
                    if (has_delivery && (v & civil::kTickMask) == (delivered & civil::kTickMask)) v = delivered;
                    model::set_datetime(mail, f.mail, v);
                } else if (has_delivery) {
                    model::set_datetime(mail, f.mail, delivered);
                }
                break;
            }
            case Kind::Priority:
                v = importance_of(m, &tags);
                model::set_int(mail, f.mail, v == 1 ? 0 : v == 0 ? 1 : 2);
                break;
            case Kind::Sensitivity:
                if (mapi_int(m, f.mapi, &v, tags) && v >= 0 && v <= 3) model::set_int(mail, f.mail, v + 1);
                break;
            case Kind::Draft:
                if (model::int_of(m, f.mapi, &v) && (v & mail_fields::kUnsentFlag)) model::set_bool(mail, f.mail, 1);
                break;
            case Kind::Address:
                if (f.mapi[0] == 'M') {
                    if (ObjectPtr a = model::object_of(m, f.mapi)) model::put_object(mail, f.mail, model::copy_graph(*a));
                } else if (!model::object_of(mail, f.mail)) {  // an earlier row's gave none
                    std::u16string sender;
                    keep::pull_named(m, f.mapi, tags);
                    keep::pull_named(m, name_property(f), tags);
                    if (!model::text_of(m, f.mapi, &sender)) break;
                    ObjectPtr from = new_object(mail_types::kAddress);
                    model::put_text(*from, "Address", &sender);
                    copy_text(m, name_property(f), *from, "DisplayName");
                    model::put_object(mail, f.mail, from);
                }
                break;
            case Kind::Addresses: {
                if (std::string(f.mapi) == "Recipients") break;
                if (f.mapi[0] == 'M') {
                    if (ObjectPtr list = model::object_of(m, f.mapi))
                        model::put_object(mail, f.mail, model::copy_graph(*list));
                } else {
                    std::u16string t;
                    keep::pull_named(m, f.mapi, tags);
                    if (model::text_of(m, f.mapi, &t) && !t.empty()) text_addresses(t, mail, f.mail);
                }
                break;
            }
            case Kind::Number:
                if (model::int_of(m, f.mapi, &v)) model::set_int(mail, f.mail, v);
                break;
            case Kind::Own:
                break;
        }
    }
}

}  // namespace

ObjectPtr from_mail_message(Object& mail) {
    std::string shape;
    if (mime::kept_only_shape(mail, &shape)) {
        raise_managed("NotSupportedException", "The reference managed side does not convert a mail message holding " +
                                                   shape + " to MAPI; it keeps such a message only as MIME text.");
        return nullptr;
    }
    ObjectPtr headers = model::object_of(mail, "Headers");
    ObjectPtr m = new_object(kMessageType);
    shared::reserve_properties(*m, 24);  // what the conversion gives a message, and room to spare
    copy_text(mail, "Body", *m, "Body");
    copy_text(mail, "HtmlBody", *m, "BodyHtml");
    if (headers) model::put_object(*m, "Headers", model::copy_graph(*headers));  // names, order and values
    if (ObjectPtr list = model::object_of(mail, "Attachments")) {
        ObjectPtr collection = attachments_of(*m);
        for (const ObjectPtr& a : objects_in(*list))
            if (!attachment_to_mapi(*a, *collection)) return nullptr;
    }
    if (!resources_to_mapi(model::object_of(mail, "LinkedResources"), *m)) return nullptr;
    if (ObjectPtr views = model::object_of(mail, "AlternateViews")) {
        if (!objects_in(*views).empty()) {
            ObjectPtr copy = model::copy_whole(*views, "The message could not be converted.");
            if (!copy) return nullptr;
            model::put_object(*m, "MailAlternateViews", copy);
        }
    }
    keep::TagCollection tags;  // m's, found once
    fields_to_mapi(mail, *m, tags);
    parts::headers_to_mapi(mail, headers.get(), model::object_of(mail, "ReversePath").get(), *m, tags);
    parts::keywords_to_mapi(headers.get(), *m);
    // every address of To, CC and Bcc becomes a recipient of that type (with its place in the
    // groups of its header, and the list's groups of no member: the message is then marked)
    bool grouped = false;
    for (const AddressList& l : kAddressLists) {
        ObjectPtr list = model::object_of(mail, l.property);
        if (!list) continue;
        bool placed = copy_empty_groups(*list, l, *m, true);  // then each address has its place (kReadAt)
        grouped = grouped || placed;
        for (const ObjectPtr& a : objects_in(*list)) {
            std::u16string address, name;
            bool has_address = model::text_of(*a, "Address", &address);
            bool has_name = model::text_of(*a, "DisplayName", &name) && !name.empty();
            ObjectPtr recipients = recipients_of(*m);
            add_recipient(*recipients, has_address ? &address : nullptr, nullptr, has_name ? &name : nullptr,
                          l.recipient_type);
            int64_t group = 0;
            if (!placed && !model::int_of(*a, mime::kGroup, &group)) continue;
            ObjectPtr r = objects_in(*recipients).back();
            for (const GroupValue& g : kGroupValues) copy_group_value(*a, g.mail, g.text, *r, g.mapi);
            grouped = true;
        }
    }
    if (grouped) model::set_bool(*m, kGroupsMark, 1);
    refresh_display_names(*m, &tags);
    return m;
}

ObjectPtr to_mail_message(Object& message) {
    ObjectPtr mail = new_object(mail_types::kMessage);
    shared::reserve_properties(*mail, 20);  // what the conversion gives a message, and room to spare
    copy_text(message, "Body", *mail, "Body");
    std::u16string html;
    if (model::text_of(message, "BodyHtml", &html)) {
        model::put_text(*mail, "HtmlBody", &html);
        model::set_bool(*mail, "IsBodyHtml", 1);
    }
    ObjectPtr headers = copy_headers(message, *mail);
    if (ObjectPtr list = model::object_of(message, "Attachments")) {
        ObjectPtr mail_list = model::child_of(*mail, "Attachments", mail_types::kAttachmentCollection);
        for (const ObjectPtr& a : objects_in(*list))
            if (!(is_resource(*a) ? resource_to_mail(*a, *mail) : attachment_to_mail(*a, *mail_list))) return nullptr;
    }
    if (ObjectPtr views = model::object_of(message, "MailAlternateViews"))
        model::put_object(*mail, "AlternateViews", model::copy_graph(*views));
    keep::TagCollection tags;  // the message's, found once
    fields_to_mail(message, *mail, tags);
    parts::headers_to_mail(message, *mail, headers, tags);
    parts::keywords_to_mail(message, *mail);
    // each recipient goes to the address collection of its type (a name that only repeats the
    // address is not kept)
    ObjectPtr recipients = model::object_of(message, "Recipients");
    int64_t grouped = 0;
    model::int_of(message, kGroupsMark, &grouped);
    for (const ObjectPtr& r : recipients ? objects_in(*recipients) : std::vector<ObjectPtr>()) {
        int64_t type = 0;
        model::int_of(*r, "RecipientType", &type);
        for (const AddressList& l : kAddressLists) {
            if (l.recipient_type != type) continue;
            ObjectPtr a = new_object(mail_types::kAddress);
            std::u16string address, name;
            bool has_address = model::text_of(*r, "EmailAddress", &address);
            model::put_text(*a, "Address", has_address ? &address : nullptr);
            if (model::text_of(*r, "DisplayName", &name) && !(has_address && name == address))
                model::put_text(*a, "DisplayName", &name);
            if (grouped)
                for (const GroupValue& g : kGroupValues) copy_group_value(*r, g.mapi, g.text, *a, g.mail);
            ObjectPtr list = model::child_of(*mail, l.property, mail_types::kAddressCollection);
            if (list) append_object(*list, a);
        }
    }
    for (const AddressList& l : kAddressLists) {
        std::u16string groups;
        if (!grouped || !model::text_of(message, l.empty_groups, &groups)) continue;
        if (ObjectPtr list = model::child_of(*mail, l.property, mail_types::kAddressCollection))
            copy_empty_groups(*list, l, message, false);
    }
    return mail;
}

}  // namespace mapi
}  // namespace tarvex_ref
