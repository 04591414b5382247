// The MBOX text of one message: a MailMessage written under its "From " line as a MIME
// message (headers, a text and an HTML body, attachments), and MIME text read back into a
// MailMessage. The reader reads the MIME a mail program writes: unfolded headers (every one
// kept in the message's header collection), address lists, single-part bodies and the
// multipart/mixed, alternative, related and report bodies (an empty one too), embedded
// messages and delivery reports as attachments, in the 7bit, 8bit, binary, quoted-printable
// and base64 transfer encodings, text in any charset glibc's iconv knows; anything else it
// refuses with a NotSupportedException that names it rather than keep part of the message.
#ifndef TARVEX_REFCLR_MBOX_MODEL_H
#define TARVEX_REFCLR_MBOX_MODEL_H

#include <string>

#include "registry.h"

namespace tarvex_ref {
namespace mbox {

struct Message {
    std::string marker;  // the "From " line
    ObjectPtr mail;      // a MailMessage
};

// True for a line beginning "From " (a message's first line).
bool is_from_line(const std::string& line);

// The message of `text`: its first line is the "From " line, the rest the message up to the
// empty line that ends it in the MBOX text. With `unquote` (the mboxrd form) one ">" is taken
// from each line reading ">From ", ">>From ", ...; the mboxo form keeps those lines. False
// after raising (a construct the reader does not read).
bool read_message(const std::string& text, bool unquote, Message* out);

// The message as MBOX text under the given "From " line, its lines that read as "From "
// lines quoted with ">" and an empty line after it. False after a raise or a failed callback
// (an attachment's kept file object that could not be read).
bool message_text(Object& mail, const std::string& marker, std::string* out);

// A ContentType or ContentDisposition parsed from a header value by the reader's parameter
// parser (RFC 2045 parameters, RFC 2231 continuations and charset'lang'value): a content
// type's media type, charset, name and boundary, a disposition's type, inline, file name,
// dates and size, and every parameter in the object's Parameters dictionary. False after
// raising: FormatException for a text that is no such value, NotSupportedException for a
// charset the reader cannot read.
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

// A message file (RFC 5322, an .eml) read by the same reader: the whole text is the message.
// False after raising.
bool read_mime(const std::string& text, ObjectPtr* out);

// The message as RFC 5322 MIME text by the same writer, without the "From " line and without
// quoting. False after a raise or a failed callback.
bool mime_text(Object& mail, std::string* out);

// A message read from a file or a stream argument as MailMessage.Load reads it: this side's
// saved state, or an RFC 5322 message (no data: a new message). Null after raising
// (eml_behaviours.cpp).
ObjectPtr message_from_path(const UnicodeView* path);
ObjectPtr message_from_stream(const StreamArg* stream);

// The "From " line of a message: `given` when it is one, else "From " and the sender's
// address (or "-").
std::string marker_for(Object& mail, const std::u16string* given);

}  // namespace mbox
}  // namespace tarvex_ref

#endif
