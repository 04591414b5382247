// The in-memory MAPI message of the reference side: plain C++ over the object
// model (model.h) and list storage (elements.h), so a message, its properties,
// recipients, attachments and embedded messages are ordinary objects whose
// state save_state / load_state carry whole.
//
// Layout (managed property names of the object model):
// - a property container (message, attachment, recipient) keeps its MAPI
//   properties in a MapiPropertyCollection stored as "Properties": list
//   storage of MapiProperty objects, one per tag;
// - a MapiProperty keeps "Tag" (int64) and "Data" (the value's bytes,
//   little-endian by the property type in the tag's low 16 bits);
// - a message keeps "SenderEmailAddress", "SenderName", "DisplayTo",
//   "Subject", "Body", and its "Recipients" and "Attachments" collections
//   (list storage of MapiRecipient and MapiAttachment objects);
// - an attachment keeps its names, "BinaryData", "IsReference" and, for an
//   embedded message, "ObjectData": a MapiObjectProperty with
//   "IsOutlookMessage" true holding the message as "Message";
// - follow-up settings live in a FollowUpOptions object stored as "FollowUp"
//   on the item; categories are the item's "Categories" string list, voting
//   buttons its "VotingButtons" string list.
//
// Functions that can fail raise through the exception callback and return
// false (or null); none throws.
#ifndef TARVEX_REFCLR_MAPI_MODEL_H
#define TARVEX_REFCLR_MAPI_MODEL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objects/model.h"
#include "core/mail_types.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace keep {
struct TagCollection;  // typed_tags.h
}  // namespace keep
namespace mapi {

constexpr const char* kMessageType = "Tarvex.Email.Mapi.MapiMessage";
constexpr const char* kPropertyType = "Tarvex.Email.Mapi.MapiProperty";
constexpr const char* kObjectPropertyType = "Tarvex.Email.Mapi.MapiObjectProperty";
constexpr const char* kPropertyCollectionType = "Tarvex.Email.Mapi.MapiPropertyCollection";
constexpr const char* kRecipientType = "Tarvex.Email.Mapi.MapiRecipient";
constexpr const char* kRecipientCollectionType = "Tarvex.Email.Mapi.MapiRecipientCollection";
constexpr const char* kAttachmentType = "Tarvex.Email.Mapi.MapiAttachment";
constexpr const char* kAttachmentCollectionType = "Tarvex.Email.Mapi.MapiAttachmentCollection";
constexpr const char* kReferenceOptionsType = "Tarvex.Email.Mapi.ReferenceAttachmentOptions";
constexpr const char* kFollowUpOptionsType = "Tarvex.Email.Mapi.FollowUpOptions";
constexpr const char* kReaderType = "Tarvex.Email.Mapi.MapiMessageReader";

// Property types (the tag's low 16 bits).
enum PropertyType : uint16_t {
    kShort = 0x0002,
    kInt32 = 0x0003,
    kFloat = 0x0004,
    kDouble = 0x0005,
    kCurrency = 0x0006,
    kBoolean = 0x000B,
    kInt64 = 0x0014,
    kString8 = 0x001E,
    kUnicode = 0x001F,
    kTime = 0x0040,
    kGuid = 0x0048,
    kBinary = 0x0102,
};
inline uint16_t type_of_tag(int64_t tag) { return static_cast<uint16_t>(tag & 0xFFFF); }

// DateTime ticks of 1601-01-01, the FILETIME epoch.
constexpr int64_t kFileTimeEpochTicks = 504911232000000000LL;

// ---- values <-> bytes ------------------------------------------------------------------
std::vector<uint8_t> encode_int(int64_t value, std::size_t width);  // little-endian, width 2, 4 or 8
std::vector<uint8_t> encode_double(double value);
std::vector<uint8_t> encode_float(float value);
std::vector<uint8_t> encode_bool(bool value);                        // two bytes
std::vector<uint8_t> encode_unicode(std::u16string_view text);       // UTF-16LE, no terminator
std::vector<uint8_t> encode_time(int64_t datetime_value);            // FILETIME of the ticks
// The bytes a value of `tag`'s type takes from an integer (short, int32,
// int64, bool, currency in units of 1/10000, time as DateTime ticks); false
// (ArgumentException) for another type.
bool encode_from_long(int64_t tag, int64_t value, std::vector<uint8_t>* out);

// ---- MapiProperty objects ----------------------------------------------------------------
ObjectPtr new_property(int64_t tag, const std::vector<uint8_t>* data);  // null data: None
// A Unicode tag's property whose bytes are made from a text when first read (the text itself
// may be one made when first read): a text that may never be read costs no copy of it.
ObjectPtr new_unicode_property(int64_t tag, const model::Value& text);
int64_t tag_of(Object& property);
// Typed readers: the value, or false after raising InvalidCastException (the
// tag's type is not one the reader takes) or InvalidOperationException (the
// data is shorter than the type needs, or there is none).
bool read_long(Object& p, int64_t* out);      // int64, int32, short
bool read_int32(Object& p, int32_t* out);     // int32, short
bool read_short(Object& p, int16_t* out);     // short
bool read_bool(Object& p, bool* out);
bool read_double(Object& p, double* out);     // double, float
bool read_float(Object& p, float* out);       // float
bool read_datetime(Object& p, int64_t* out);  // time: DateTime ticks (kind unspecified)
bool read_guid(Object& p, GuidValue* out);
bool read_currency(Object& p, DecimalValue* out);
// Unicode and 8-bit text (code page 65001 reads UTF-8, any other Latin-1);
// a trailing NUL is dropped.
bool read_string(Object& p, int32_t codepage, std::u16string* out);

// ---- property collections (list storage keyed by each property's tag) -------------------
// Indexed by tag (lists::ListIndex): a lookup, an add and the count take constant time.
ObjectPtr properties_of(Object& container);  // "Properties", made on first use
// The same collection without the refresh a read of it runs (the typed values stored by name
// encoded to their tags, the derived tags): for a conversion's tags of its own, so that a value
// not made yet (a loaded message's body) is not made for them; a later read refreshes it.
ObjectPtr stored_properties(Object& container);
ObjectPtr find_property(Object& collection, int64_t tag);
// For a string tag also the property of the other string type.
ObjectPtr find_string_property(Object& collection, int64_t tag);
std::vector<ObjectPtr> property_list(Object& collection);
// The number of properties, and the one at that place among them (null outside), without
// copying the list.
int32_t property_count(Object& collection);
ObjectPtr property_at(Object& collection, std::size_t position);
// Adds p; a property of the same tag is replaced when `replace`, else
// ArgumentException (false).
bool put_property(Object& collection, const ObjectPtr& p, bool replace);
// The same for a property whose tag the caller knows (the one it was made with).
bool put_property(Object& collection, const ObjectPtr& p, bool replace, int64_t tag);
bool remove_property(Object& collection, int64_t tag);  // true when one was removed
// The item's Unicode string properties, and those of its recipients and attachments, as 8-bit
// ones (PT_STRING8) of the same ids, their texts in code page 65001 (UTF-8), which the
// message's code page tags name: what an ASCII-format message holds. A later edit of such a
// text keeps its 8-bit type.
void narrow_strings(Object& item);
void clear_properties(Object& collection);

// ---- items ------------------------------------------------------------------------------------
// A new message keeping the four texts (null pointers leave a property unset).
ObjectPtr new_message(const std::u16string* sender, const std::u16string* to, const std::u16string* subject,
                      const std::u16string* body);
ObjectPtr recipients_of(Object& item);
ObjectPtr attachments_of(Object& item);
// Appends a recipient (address type "SMTP" unless given or without an
// address; the display name defaults to the address); false after raising.
bool add_recipient(Object& collection, const std::u16string* address, const std::u16string* address_type,
                   const std::u16string* display_name, int32_t recipient_type);
// The display names of the item's recipients of that type, joined by "; " (the
// DisplayTo / DisplayCc / DisplayBcc form); "" for none.
std::u16string display_names(Object& item, int32_t recipient_type);
// DisplayTo, DisplayCc and DisplayBcc (and their tags) made again from the recipients as they
// are now, when the message has a recipient collection (a text set without one stays).
void refresh_display_names(Object& message, keep::TagCollection* tags = nullptr);  // tags: the message's, if found
// The one topic rule of a message, its normalized subject and the store's thread search: the
// length of the subject's prefix as mail programs strip it ("RE: ", "FW: ", "AW:"): one to
// three letters, a colon and the blank after it; 0 when the subject has none.
std::size_t subject_prefix_length(const std::u16string& subject);
// The message's conversation topic: ConversationTopic as its tag or a model wrote it, else
// the subject without its prefix; false when it has neither.
bool conversation_topic(Object& message, std::u16string* out);
// The message class an item of that type carries when it has none of its own (or an empty
// one): its kind's (IPM.Contact, IPM.Task, ...), IPM.Note for a message; null for another type.
const char* kind_message_class(const std::string& type);
// Gives an item of such a kind without a class of its own that class (and its tag).
void give_kind_class(Object& item);
// The address type of a sender's address: "SMTP" for an SMTP address, "EX" for an X.500
// distinguished name ("/o=..."), null for any other text.
const char16_t* address_type_of(const std::u16string& address);
// SenderAddressType (and its tag) made again from SenderEmailAddress as it is now, when the
// address is of a known type; a type a known type was made for goes when the address is no
// longer of one. Another type (read or set by tag) of an address of no known type stays.
void refresh_sender_address_type(Object& message);
// The message's importance (MapiImportance: LOW 0, NORMAL 1, HIGH 2): its IMPORTANCE tag, else
// NORMAL, as a message without the tag is. (The tags model code names are the published ones
// of MapiPropertyTag's table, generated into mapi_tags.h.)
int64_t importance_of(Object& message, keep::TagCollection* tags = nullptr);  // tags: the message's, if found
// Attachments (a null name makes a nameless one): an embedded copy of a
// message; a copy of the bytes (null: none); a reference (link) attachment
// from its three texts or from an options object. A null message or options
// object raises ArgumentNullException (false).
bool add_message_attachment(Object& collection, const std::u16string* name, const ObjectPtr& message);
bool add_data_attachment(Object& collection, const std::u16string* name, const std::vector<uint8_t>* data);
bool add_reference_attachment(Object& collection, const std::u16string* name, const std::u16string* shared_link,
                              const std::u16string* url, const std::u16string* provider_name);
bool add_reference_attachment(Object& collection, const std::u16string* name, const ObjectPtr& options);
// The attachment at index becomes an embedded copy of the message
// (ArgumentOutOfRangeException outside the list).
bool replace_attachment(Object& collection, int32_t index, const std::u16string* name, const ObjectPtr& message);
// The message embedded by an object property, or null.
ObjectPtr embedded_message(Object& object_property);

// ---- conversion between the two models --------------------------------------------------
// Subject, text and HTML bodies, the sender (From address and display name), the To, CC
// and Bcc recipients, the headers and the attachments (name, media type, bytes; an embedded
// message as its saved state) copied, and what mail_parts.h carries. Null after a raise (a kept
// content stream that fails).
ObjectPtr from_mail_message(Object& mail);
ObjectPtr to_mail_message(Object& message);

// ---- follow-up ----------------------------------------------------------------------------
ObjectPtr follow_up_of(Object& item);  // "FollowUp", made on first use
void set_flag(Object& item, const std::u16string* flag_request, const int64_t* start, const int64_t* due);
void set_flag_for_recipients(Object& item, const std::u16string* flag_request, const int64_t* reminder);
void mark_completed(Object& item);
void clear_flag(Object& item);  // the flag and its dates; categories stay
// Categories and voting buttons: string lists of the item ("Categories",
// "VotingButtons"); an existing text is not added twice.
void add_text(Object& item, const char* list, const std::u16string& text);
bool remove_text(Object& item, const char* list, const std::u16string& text);
void clear_texts(Object& item, const char* list);
std::vector<std::u16string> texts_of(Object& item, const char* list);
// A new FollowUpOptions with the item's settings and its categories and
// voting buttons (joined by ";").
ObjectPtr options_of(Object& item);
void set_options(Object& item, Object& options);

}  // namespace mapi
}  // namespace tarvex_ref

#endif
