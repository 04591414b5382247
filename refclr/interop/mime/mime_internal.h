// What the MIME reader, the writer, the parameter parser and the MBOX framing share: ASCII
// case and blanks, the refusal of what is not read, the lines and entities of a message's
// text, header parameters, charsets, the transfer and header encodings, Date headers, and the
// field table's reader and writer. Included only inside mime/ (and by the unit test of its
// pieces, refclr/tests/mime_tests.cpp): other folders use mime.h and mbox_framing.h.
#ifndef TARVEX_REFCLR_MIME_INTERNAL_H
#define TARVEX_REFCLR_MIME_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../../common/text.h"

#include "core/mail_fields.h"
#include "core/registry.h"
#include "mime/mime.h"

namespace tarvex_ref {
namespace mime {

// ---- text (mime_text.cpp) ----------------------------------------------------------------

inline std::string lower(std::string s) { return tarvex_ref_text::ascii_lower(std::move(s)); }
bool same_name(const std::string& name, std::string_view lower_name);  // `lower_name` but for case
bool same_header(const std::string& a, const char* b);            // both sides in any case
bool same_name_ci(std::string_view a, std::string_view b);        // as same_header, of views
// One of MIME's own entity headers (Content-Type, -Transfer-Encoding, -Disposition, -ID,
// -Description, ...), which are an entity's; another name beginning "Content-" (Content-Class)
// is a header of the message.
bool entity_header(std::string_view name);
std::u16string text16(const std::string& bytes);                  // UTF-8 as UTF-16
using tarvex_ref_text::trim;                                      // blanks and tabs at both ends
int hex_digit(char c);                                            // -1 for none

// The format whose text is read or written now ("MBOX", "EML"), as refusals name it.
const char* format_now();
void set_format(const char* format);
// A text quoted from the data, for a refusal: as it stands, a control character and a byte
// that is no UTF-8 as "?".
std::string shown(const std::string& text);
// Raises NotSupportedException naming what is not read in the format read now. False.
bool refuse(std::string what);

bool plain_charset_name(const std::string& c);
// The charsets decode_charset reads itself (a name in lower case, trimmed; "" for none named):
// it never refuses a text in one of them. Any other is read through iconv, or refused.
enum class DirectCharset { None, Utf8, Latin1 };
DirectCharset direct_charset(const std::string& name);
bool decode_charset(const std::string& bytes, const std::string& charset, std::u16string* out);
// Text in a charset iconv writes (utf-8 directly): 1 written; 0 the charset is none iconv
// writes; -1 the text holds a character the charset has no bytes for.
int encode_charset(const std::u16string& text, const std::string& charset, std::string* out);
// Base64 text fed in pieces (the lines of a part), its bytes written from `out` on: at most
// most(n) bytes for n characters. Blanks and line breaks are passed over, a "=" that
// completes a group ends the data and another is passed over; any other character is refused.
class Base64Decoder {
public:
    explicit Base64Decoder(unsigned char* out) : start_(out), out_(out) {}
    static std::size_t most(std::size_t chars) { return chars / 4 * 3 + 3; }
    bool feed(std::string_view text);  // false after raising
    // As feed, but only the refusals: nothing is written (a part's base64 checked at its load,
    // decoded when it is read). Line breaks may be fed with the text.
    bool check(std::string_view text);
    std::size_t written() const { return static_cast<std::size_t>(out_ - start_); }
    // false after raising when the text ended one digit into a group (no byte of it)
    bool finish() const;

private:
    // One character that is no whole group: a digit's bits (written when Write), a "=", a blank,
    // or a refusal (false after raising).
    template <bool Write>
    bool step(unsigned char c);
    unsigned char* start_;
    unsigned char* out_;
    uint32_t acc_ = 0;
    int bits_ = 0;
    int pads_ = 0;  // the "=" since the last digit
    bool ended_ = false;
};
// The bytes of base64 text appended to *out. False after raising.
bool decode_base64(const std::string& in, std::string* out);
std::string decode_quoted_printable(const std::string& in, bool header);
bool decode_words(const std::string& raw, std::u16string* out);

// ---- a message's text ----------------------------------------------------------------------

using Lines = std::vector<std::string_view>;  // views of the message text
using Headers = std::vector<std::pair<std::string, std::string>>;  // name, unfolded value

// A MIME entity: its headers and the lines [body, end) of its body.
struct Entity {
    Headers headers;
    std::size_t head = 0, head_end = 0;  // the header lines, head_end the empty line after them (or end)
    std::size_t body = 0, end = 0;
    int node = -1;  // its entity in the tree the message keeps (mime_tree.h)
    // the last body line ended with a line break that is the body's own (a single-part
    // message's; a part's last line break belongs to the boundary after it)
    bool terminated = false;
    // the values, by header index, that begin with more than the one blank after the colon:
    // with their leading blanks but that one
    std::vector<std::pair<std::size_t, std::string>> raw;
    // the index in headers of the first Content-Type, Content-Transfer-Encoding,
    // Content-Disposition and Content-ID, SIZE_MAX for none (read_entity)
    std::size_t content[4] = {SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX};
};

// ---- parameters (mime_parameters.cpp) ------------------------------------------------------

// A header value with parameters (`type/subtype; name=value; ...`): the value in lower case
// and the parameters by lower-case name; quoted values unquoted, RFC 2231 values (name*=,
// name*0=, name*1*=, ...) decoded and joined. False after raising.
struct Parameters {
    std::string value;
    std::vector<std::pair<std::string, std::string>> params;
    // the first name given twice (plainly, in RFC 2231 form, or both), which readers do
    // not agree on; "" for none
    std::string twice;
    // the first name that is no token, or whose RFC 2231 section is no number; "" for none
    std::string odd;
    std::vector<std::string> extended;  // the names given in RFC 2231 form
    const std::string* get(const char* name) const {
        for (const auto& kv : params)
            if (kv.first == name) return &kv.second;
        return nullptr;
    }
};

bool parse_parameters(const std::string& text, Parameters* out);
// A parameter the parameters hold as text (a file name): encoded words in a quoted or plain
// value decoded, as many mail programs write a name there; a value in RFC 2231 form, text
// already, as it stands. False after raising.
bool parameter_text(const Parameters& p, const char* name, std::u16string* out);
// The ContentType and ContentDisposition objects of parsed parameters. False after raising.
bool content_type_object(const Parameters& p, ObjectPtr* out);
bool disposition_object(const Parameters& p, ObjectPtr* out);

// ---- a part's names and content lines (part_lines.cpp) -------------------------------------

// An attachment's (`attached`) or a linked resource's names and disposition as its headers give
// them: the disposition's file name, else the type's name (encoded words decoded, as mail
// programs write them there), and a disposition object where it has a Content-Disposition.
// False after raising.
bool part_names(Object& o, bool attached, const Parameters& type, const Parameters& disposition, bool has_disposition);
// A media type as RFC 2045 section 5.1 writes it: a type and a subtype, each a token; a value
// that is none reads as text/plain (section 5.2).
bool media_type(const std::string& v);
// The parameters of the first line of `key` ("content-disposition") the part's header collection
// holds as read (the one the reader reads), each given once (plainly, or in RFC 2231 form, in
// one piece or in sections): by lower-case name, the parameter's text as it stands there, its
// sections joined by "; " ("e=", "creation-date=\"...\"", "f*1=b; f*0=a") and the value it
// reads as. Empty for no such line.
using ReadParameters = std::unordered_map<std::string, std::pair<std::string, std::string>>;
ReadParameters read_parameters(Object& part, const char* key);
// The Content-Type and Content-Disposition lines (each with its line break, "" for none) the
// writer makes of a part's object (mime_writer.cpp); a parameter whose value is the one read is
// written as the lines of `read_from` (else the part's own header collection) hold it. False
// after raising.
bool content_lines(Object& part, bool attached, std::string* type_line, std::string* disposition_line,
                   Object* read_from = nullptr);
// The lines content_lines made of the part (or its `refusal` of them: the message raised), each
// replaced by the line its header collection holds as read where the writer makes the same line
// (or the same refusal) of the part as the reader makes it of the lines read (no disposition line
// for a part read without one). False where a refusal stands (a line not kept in its place).
bool kept_part_lines(Object& part, bool attached, std::string* type_line, std::string* disposition_line,
                     const std::string& refusal);
// content_lines, then kept_part_lines: the part's content lines as read where they still say what
// it holds. False after raising.
bool part_content_lines(Object& part, bool attached, std::string* type_line, std::string* disposition_line);

// ---- dates (mime_dates.cpp) ----------------------------------------------------------------

// The DateTime value of a Date header; false when the text is no such date.
// The offset of its zone in minutes east of UTC into *offset_minutes (when given), for a date
// of a known zone (a UTC value).
bool date_value(const std::string& raw, int64_t* out, int64_t* offset_minutes = nullptr);
// A Date header of a UTC value written in the zone of that offset (null: date_header's).
std::string date_header(int64_t value, const int64_t* offset_minutes);
// The Date text of a value as date_header writes it into *out; false after raising, naming
// `what`, for a value no date text reads back as (a year before 100, or past 9999 in its zone).
bool date_text(int64_t value, const int64_t* offset_minutes, const std::string& what, std::string* out);

// ---- reading (mime_reader.cpp) and writing (mime_writer.cpp) -------------------------------

// Multipart bodies nested deeper than this are refused by the reader, so that text made to nest
// without end cannot exhaust the stack; the tree's writer makes none deeper.
constexpr int kMaxDepth = 32;

// The lines of a message's text: a line ends at LF, CR LF or a CR alone (as Python's email
// reads a file whose lines end in CR), its line break not in the view. The views are of
// `text`, whose bytes after each line give its line break.
Lines lines_of(const std::string& text);
// The line break after a line of lines_of's: "\r\n", "\r", "\n", or none at the text's end
// (where a std::string's text is followed by its NUL).
std::string_view break_after(std::string_view line);
// The message of lines [first, end) into a new MailMessage. False after raising.
// `envelope`: a first line read apart (an .eml's "From " line), written back before the message.
bool read_lines(const Lines& lines, std::size_t first, std::size_t end, bool terminated, ObjectPtr* out,
                const std::string& envelope = std::string());

// The message as MIME text, each line ending with a line break (but the last of a kept tree
// read without one). False after a raise or a failed callback.
// With `rest`, a message saved as read is *out, then *rest (kept_text, mime_tree.h).
bool entity_text(Object& mail, std::string* out, std::string_view* rest = nullptr,
                 std::shared_ptr<const void>* hold = nullptr);
// The pieces the writer makes, for a save that rewrites one entity of a kept tree: a field's
// header line (folded, no line break; *line false for none), a body part (its Content-Type
// and Content-Transfer-Encoding lines, an empty line, the text; `whole` for a message's only
// entity), an attachment's part (not `attached`: a view's or a resource's). False after a
// raise or a failed read of the content.
bool field_line_text(Object& mail, const mail_fields::Field& f, std::string* text, bool* line);
// Whether a display name is written as encoded words (text that is not printable ASCII, holds
// "=?" or has a run folding cannot break).
bool phrase_in_words(const std::u16string& name);
// Header text of a value as it stands, or as RFC 2047 encoded words (mime_writer.cpp); base64 in
// lines of 76 characters.
std::string encoded_words(const std::string& utf8, bool always = false, const std::string& charset = std::string());
std::string base64_lines(const std::vector<uint8_t>& data);
// A display name as a phrase, and an address (with its name) as header text; "" for an address
// object that holds neither an address nor a name (mailbox_lines.cpp).
std::string phrase_text(const std::u16string& name);
std::string address_text(Object& address);
// Whether the mailboxes of an address field's row are written so that they read back as held:
// false after raising, naming a mailbox of no address whose name goes in encoded words, or a
// display name holding a control character.
bool mailboxes_written(Object& mail, const mail_fields::Field& f);
// An address list read on one field line, `read` (its lines as read), to which addresses were
// added after those read: *body its lines as read but the last line break, *added the new
// addresses' text to put after them ("\n" line breaks: on the last line where it stays within 78
// octets, else on a line of their own). False where the field now holds otherwise, or the lines
// so written would read otherwise than it holds (*failed after raising).
bool appended_mailboxes(Object& mail, const mail_fields::Field& f, std::string_view read, std::string* body,
                        std::string* added, bool* failed);
// `around`: the boundaries of the multiparts the part is placed in, which no line of it begins
// with a delimiter of (a text so sent in quoted-printable, any other part in base64).
using Boundaries = std::vector<std::string>;
std::string body_part_text(const char* media_type, const std::u16string& text, bool whole,
                           const Boundaries& around = Boundaries());
bool part_text(Object& item, bool attached, std::string* out, const Boundaries& around = Boundaries(),
               const std::string& eol = "\n");
// An alternate view's part: the view alone, or with its linked resources a multipart/related.
bool view_part_text(Object& view, std::string* out, const Boundaries& around = Boundaries(), const std::string& eol = "\n");
// True when a line of the text begins with "--" and one of the boundaries (a delimiter line of
// it, or one a reader might take for it).
bool holds_delimiter(std::string_view text, const Boundaries& around);
// The headers of an object's header collection as the writer writes them: each name (its first
// spelling, and in lower case) with its values; and the header lines of one (no name a header
// can have, or a value no line can hold, is refused: false after raising).
struct CollectionHeader {
    std::string name, key;
    std::vector<std::u16string> values;
};
std::vector<CollectionHeader> collection_headers(Object& o);
bool collection_lines(const CollectionHeader& h, std::string* out);

}  // namespace mime
}  // namespace tarvex_ref

#endif
