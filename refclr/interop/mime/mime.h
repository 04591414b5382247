// MIME messages: the reader and the writer of RFC 5322 MIME text (an .eml, and each message of
// an MBOX file, mbox_framing.h), and the header values with parameters that ContentType and
// ContentDisposition are made of. The reader reads the MIME a mail program writes: unfolded
// headers (every one kept in the message's header collection), address lists, single-part
// bodies and the multipart/mixed, alternative, related, report and digest bodies (an empty one too),
// signed, encrypted and parallel bodies read as mixed (kept as read: mime_tree.h), embedded
// messages, message fragments and delivery reports as attachments, in the 7bit, 8bit, binary,
// quoted-printable and base64 transfer encodings, text in any charset glibc's iconv knows;
// anything else it refuses with a NotSupportedException that names it rather than keep part
// of the message.
#ifndef TARVEX_REFCLR_MIME_H
#define TARVEX_REFCLR_MIME_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/mail_fields.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace mime {

// A message file (RFC 5322, an .eml): the whole text is the message. False after raising.
bool read_mime(const std::string& text, ObjectPtr* out);
// As read_mime, the text moved into the message read (which keeps it as the text it saves back).
bool read_mime(std::string&& text, ObjectPtr* out);

// The blocks of header fields of a text (a message/delivery-status body: blocks apart by
// empty lines), each unfolded as the reader unfolds a message's headers. False, raising
// nothing, for a text holding a line that is no field.
bool header_blocks(const std::string& text, std::vector<std::vector<std::pair<std::string, std::string>>>* out);

// The message as RFC 5322 MIME text. False after a raise or a failed callback.
bool mime_text(Object& mail, std::string* out);
// As mime_text, in two pieces: *out, then *rest (a view of the text a message saved as read was
// read from, which *hold keeps; empty for any other message).
bool mime_text(Object& mail, std::string* out, std::string_view* rest, std::shared_ptr<const void>* hold);

// The Date header of a DateTime value (mime_dates.cpp): a UTC value with the zone +0000, any
// other as its wall time with -0000 (no offset is known).
std::string date_header(int64_t value);

// A ContentType or ContentDisposition parsed from a header value by the reader's parameter
// parser (RFC 2045 parameters, RFC 2231 continuations and charset'lang'value): a content
// type's media type, charset, name and boundary, a disposition's type, inline, file name,
// dates and size, and every parameter in the object's Parameters dictionary. False after
// raising: FormatException for a text that is no such value, NotSupportedException for a
// charset the reader cannot read or a parameter given twice (as the reader refuses it).
bool parse_content_type(const std::u16string& text, ObjectPtr* out);
bool parse_content_disposition(const std::u16string& text, ObjectPtr* out);

// True for a charset the reader reads: utf-8, us-ascii, latin-1 and every one glibc's iconv
// knows.
bool charset_known(const std::string& name);

// The parameter dictionary (a TrackingStringDictionary): its keys in lower case, in the order
// added, as the string list "Keys", each value in "Value.<key>".
bool parameters_has(Object& dictionary, const std::u16string& key);
void parameters_put(Object& dictionary, const std::u16string& key, const std::u16string* value);  // null: None
bool parameters_remove(Object& dictionary, const std::u16string& key);  // false: no such key
void parameters_clear(Object& dictionary);

// What the folders above call of the tree a loaded message keeps (mime_tree.cpp) and of the
// field table's reader and writer (mime_reader.cpp, mime_writer.cpp).

// A copy of the tree `from` keeps, on its copy `to` (a copy of the same lists in the same
// order): its entities stand for the copy's items, and what changed on `from` since the read
// is a change of the copy's too. Nothing for a message that keeps no tree.
void copy_tree(Object& from, Object& to);

// What the media type of a message's own entity (lower case) says of its content: signed
// (multipart/signed, RFC 1847), encrypted (multipart/encrypted), or sealed in one S/MIME part
// (application/pkcs7-mime, or x-pkcs7-mime, RFC 8551) whose content is not the message's own.
// The one list of what makes a message signed or encrypted: the reader keeps the first two as
// read and refuses the third; MailMessage.IsSigned and IsEncrypted answer message_seal.
enum class Seal { None, Signed, Encrypted, OnePart };
Seal seal_of(const std::string& media_type);
// The seal of a loaded message as read, by its own entity's media type in the tree it keeps;
// None for a message that keeps no tree (one made here, never read).
Seal message_seal(Object& mail);

// The property of an address list read from a header that keeps its groups of no member
// (`undisclosed-recipients:;`): for each, the count of addresses before it, ':', its name, U+0000.
// A list read with one keeps in kEmptyGroupsRead how many addresses it read (emptied since, it
// writes none of them), and each address read in it its place in kReadAt: a group is written
// before the first address read after it or added since, or at the end. An address read in a
// group (`name: a, b;`) keeps the group's number in the text in kGroup and its name in
// kGroupName, and a write of its line puts the addresses that still follow each other in it.
inline constexpr const char* kEmptyGroups = "EmptyGroups";
inline constexpr const char* kEmptyGroupsRead = "EmptyGroups.Read";
inline constexpr const char* kReadAt = "EmptyGroups.ReadAt";
inline constexpr const char* kGroup = "Group";
inline constexpr const char* kGroupName = "GroupName";

// The shape of the message's tree that no writing of its model gives back ("a multipart/signed
// body"), which another road refuses rather than convert; false for none.
bool kept_only_shape(Object& mail, std::string* shape);

// The value of the message's first header line named `name` as it was read (its folding
// undone, trimmed); false where the message keeps no tree or read no such line.
bool read_header_value(Object& mail, const char* name, std::string* value);

// The value of a header that a row of the field table names, into the message.
bool read_field(Object& mail, const mail_fields::Field& f, const std::string& raw);
// The value a row of the field table writes for the message, as its header line gives it
// ("" for none); *line is whether it writes a line. False after raising.
bool field_header_text(Object& mail, const mail_fields::Field& f, std::string* value, bool* line);
// A header value on one line (its line breaks become spaces).
std::string header_value(const std::u16string& t);

// The rows of the field table whose header lines a save of the message now rewrites, its
// properties changed since the load (the others' lines are written as read); false for a message
// that keeps no tree. (Each translation unit has its own copy of the table: rows compare by
// their `mail` names.)
bool fields_rewritten(Object& mail, std::vector<const mail_fields::Field*>* out);
// Whether a loaded message's header collection is in step with its fields by the stamp kept
// with its tree (neither changed since); *kept false for a message that keeps no tree.
bool headers_as_stamped(Object& mail, Object& headers, bool* kept);
// The collection stamped as in step with the fields now, or (in_step false) the stamp dropped.
void stamp_headers(Object& mail, Object& headers, bool in_step);

}  // namespace mime
}  // namespace tarvex_ref

#endif
