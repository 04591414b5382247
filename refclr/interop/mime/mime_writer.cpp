// The MIME writer (mime.h): a MailMessage as RFC 5322 MIME text, its header fields, the
// headers of its collection, its bodies, alternate views, linked resources and attachments.
#include "mime/mime.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "../../common/text.h"
#include "objects/model_helpers.h"
#include "objects/address.h"
#include "objects/list_ops.h"
#include "core/mail_fields.h"
#include "core/mail_types.h"
#include "mime/header_order.h"
#include "mime/mime_internal.h"
#include "mime/mime_tree.h"
#include "objects/model.h"

namespace tarvex_ref {
namespace mime {

// A header value on one line (its line breaks become spaces).
std::string header_value(const std::u16string& t) {
    std::string s = tarvex_ref_text::utf8_of(t);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// Header text of a field's value: as it stands when it is printable ASCII (and holds no "=?"),
// else RFC 2047 encoded words (UTF-8, base64, at most 45 bytes of text each, so a word stays
// within 75 characters), which mail programs read where raw 8-bit text is not allowed; with
// `always`, encoded words in any case (text that folding at blanks cannot break).
std::string encoded_words(const std::string& utf8, bool always, const std::string& charset) {
    bool plain = !always && utf8.find("=?") == std::string::npos;
    for (unsigned char c : utf8) plain = plain && ((c >= 0x20 && c < 0x7F) || c == '\t');
    if (plain) return utf8;
    std::string out;
    if (!charset.empty() && charset != "utf-8") {
        // words in the charset asked for (MailMessage.SubjectEncoding), each of whole
        // characters and within 75 characters; the charset was checked to write the text
        const std::size_t most = std::max<std::size_t>(3, (75 - 7 - std::min<std::size_t>(charset.size(), 50)) / 4 * 3);
        std::u16string text = tarvex_ref_text::utf8_to_utf16(utf8), piece;
        std::string bytes, more;
        auto word = [&]() {
            if (!out.empty()) out += ' ';
            out += "=?" + charset + "?b?" + base64_lines(std::vector<uint8_t>(bytes.begin(), bytes.end())) + "?=";
        };
        for (std::size_t at = 0; at < text.size();) {
            std::size_t n = (text[at] >= 0xD800 && text[at] < 0xDC00 && at + 1 < text.size()) ? 2 : 1;
            if (encode_charset(piece + text.substr(at, n), charset, &more) != 1) more = bytes + "?";
            if (more.size() > most && !piece.empty()) {
                word();
                piece.clear();
                continue;
            }
            piece += text.substr(at, n);
            bytes = more;
            at += n;
        }
        if (!piece.empty()) word();
        return out;
    }
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t n = std::min<std::size_t>(45, utf8.size() - at);
        while (at + n < utf8.size() && (static_cast<unsigned char>(utf8[at + n]) & 0xC0) == 0x80) --n;  // whole characters
        if (n == 0) n = std::min<std::size_t>(45, utf8.size() - at);
        if (!out.empty()) out += ' ';
        out += "=?utf-8?b?" + base64_lines(std::vector<uint8_t>(utf8.begin() + at, utf8.begin() + at + n)) + "?=";
        at += n;
    }
    return out;
}

std::string base64_lines(const std::vector<uint8_t>& data) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // lines of 19 groups (76 characters); the string is sized once and written through a pointer
    const std::size_t size = data.size(), groups = (size + 2) / 3;
    std::string out(groups * 4 + (groups ? (groups - 1) / 19 : 0), '\0');
    char* o = &out[0];
    const uint8_t* in = data.data();
    std::size_t i = 0, in_line = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t n = static_cast<uint32_t>(in[i]) << 16 | static_cast<uint32_t>(in[i + 1]) << 8 | in[i + 2];
        o[0] = kAlphabet[n >> 18];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = kAlphabet[(n >> 6) & 63];
        o[3] = kAlphabet[n & 63];
        o += 4;
        if (++in_line == 19 && i + 3 < size) {
            *o++ = '\n';
            in_line = 0;
        }
    }
    if (i < size) {  // the last group of one or two bytes, padded
        uint32_t n = static_cast<uint32_t>(in[i]) << 16;
        if (i + 1 < size) n |= static_cast<uint32_t>(in[i + 1]) << 8;
        o[0] = kAlphabet[n >> 18];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
        o[3] = '=';
    }
    return out;
}

namespace {

// A parameter: quoted when it is printable ASCII holding no "=?", else in the RFC 2231 form.
// A value too long for one line goes in RFC 2231 continuations (name*0*=, name*1*=, ...), each
// piece on a line of its own once folded, so that no header line passes 998 octets.
// `charset`: the one its RFC 2231 form is written in (the caller has checked that it writes
// the value); UTF-8 by default.
std::string parameter(const char* name, const std::u16string& value, const std::string& charset = "utf-8") {
    std::string v = header_value(value);
    bool plain = v.find("=?") == std::string::npos;  // a quoted one reads as encoded words to most readers
    for (unsigned char c : v) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    constexpr std::size_t kPiece = 60;
    if (plain && v.size() <= kPiece * 4) return std::string("; ") + name + "=\"" + v + "\"";
    bool utf8 = charset == "utf-8";
    if (!utf8) {
        std::string bytes;
        if (encode_charset(tarvex_ref_text::utf8_to_utf16(v), charset, &bytes) == 1) v = std::move(bytes);
        else utf8 = true;
    }
    const std::string label = (utf8 ? std::string("utf-8") : charset) + "''";
    if (v.size() > kPiece) {
        std::string out, piece, encoded;
        static const char kHex[] = "0123456789ABCDEF";
        int n = 0;
        auto flush = [&]() {
            out += std::string("; ") + name + "*" + std::to_string(n) + "*=" + (n == 0 ? label : "") + piece;
            piece.clear();
            ++n;
        };
        for (std::size_t i = 0; i < v.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(v[i]);
            bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
            // a piece ends between characters (not inside a UTF-8 sequence; readers join the
            // pieces of another charset before they decode them)
            if (piece.size() >= kPiece && (!utf8 || (c & 0xC0) != 0x80)) flush();
            if (safe) {
                piece += static_cast<char>(c);
            } else {
                piece += '%';
                piece += kHex[c >> 4];
                piece += kHex[c & 15];
            }
        }
        if (!piece.empty()) flush();
        return out;
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = std::string("; ") + name + "*=" + label;
    for (unsigned char c : v) {
        bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        if (safe) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}


// True when a line of `t` is longer than the 998 octets RFC 5322 allows.
bool long_line(const std::string& t) {
    for (std::size_t at = 0;;) {
        std::size_t end = t.find('\n', at);
        if ((end == std::string::npos ? t.size() : end) - at > 998) return true;
        if (end == std::string::npos) return false;
        at = end + 1;
    }
}

// A message id, content id or header value that folding cannot bring within the 998 octets of a
// line: refused.
bool refuse_long(const char* what) {
    raise_managed("NotSupportedException", std::string("The reference managed side does not write a ") + what +
                                               " longer than the 998 octets of a line in " + format_now() + " text.");
    return false;
}

// The headers of a collection not named in `written`, as lines added to *out. A name that
// cannot be a header's (empty, or not printable ASCII without white space and ":") is refused
// rather than written as text the reader would refuse. False after raising.
// A header value of the collection as header text: its folds (a line break before white space)
// kept, any other line break made a fold, so that the reader reads back the value given.
std::string header_text(const std::u16string& t) {
    std::string s = tarvex_ref_text::utf8_of(t), out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        if (c == '\r') {
            out += ' ';
        } else if (c == '\n') {
            out += '\n';
            if (i + 1 == s.size() || (s[i + 1] != ' ' && s[i + 1] != '\t')) out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// A header line ("Name: value", its folds kept) folded before a blank where a line would pass
// 78 characters, so that long values (address lists, references) keep to the line lengths of
// RFC 5322; a reader's unfolding (the line break taken out) gives the value back unchanged.
// `value_at` is where the value begins: the blanks before its first character are not folded.
std::string folded(const std::string& line, std::size_t value_at) {
    constexpr std::size_t kWidth = 78;
    if (line.size() <= kWidth && line.find('\n') == std::string::npos) return line;
    std::string out;
    out.reserve(line.size() + line.size() / 32);
    std::size_t start = 0, fold = std::string::npos;
    bool text = false;  // a character of the value on this line so far
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        bool white = c == ' ' || c == '\t';
        if (c == '\n') {
            out += c;
            start = out.size();
            fold = std::string::npos;
            text = false;
            continue;
        }
        if (white && text && out.back() != ' ' && out.back() != '\t') fold = out.size();
        if (!white && i >= value_at) text = true;
        out += c;
        if (out.size() - start > kWidth && fold != std::string::npos) {
            out.insert(fold, 1, '\n');
            start = fold + 1;
            fold = std::string::npos;
            text = out.find_first_not_of(" \t", start) != std::string::npos;
        }
    }
    return out;
}

// Whether a value of the collection under a field's name is the line the field's own writing
// gave (told by the caller); such a value is written once, by the field.
using FieldLine = std::function<bool(const std::string& key, const std::u16string& value, std::size_t index)>;

// `read`: the names of the header lines the message was read from (header_order.h), whose
// places the values keep; null for none.
bool other_headers(Object& o, const std::vector<std::string>& written, std::string* out,
                   const FieldLine& field_line = nullptr, const std::vector<std::string>* read = nullptr) {
    ObjectPtr headers = model::object_of(o, "Headers");
    if (!headers) return true;
    std::vector<std::u16string> names;
    lists::read_items(*headers, [&](const lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text) names.push_back(e.text());
    });
    std::vector<std::string> shown, keys;
    std::vector<std::vector<std::u16string>> values;
    for (const std::u16string& n : names) {
        std::string name = header_value(n), key = lower(name);
        bool valid = !name.empty();
        for (unsigned char c : name) valid = valid && c > 0x20 && c < 0x7F && c != ':';
        if (!valid) {
            raise_managed("NotSupportedException",
                          "The reference managed side does not write the header name \"" + name + "\" in " +
                              format_now() + " text.");
            return false;
        }
        bool skip = false;
        for (const std::string& w : written) skip = skip || w == key;
        std::u16string value;
        if (skip || !model::text_of(*headers, ("Header." + key).c_str(), &value)) continue;
        // the values added one by one, when they still make up the value (as GetValues gives)
        shown.push_back(name);
        keys.push_back(key);
        values.push_back(behaviour::header_values(*headers, key, value));
    }
    std::vector<std::size_t> counts;
    for (const auto& v : values) counts.push_back(v.size());
    for (const auto& [h, i] : values_in_read_order(read ? *read : std::vector<std::string>(), keys, counts)) {
        const std::string& name = shown[h];
        if (field_line && field_line(keys[h], values[h][i], i)) continue;
        std::string line = folded(name + ": " + header_text(values[h][i]), name.size() + 2);
        // a value folding cannot bring within the 998 octets of a line is refused (encoded
        // words would change the value the header collection reads back)
        if (long_line(line)) return refuse_long(("value of the header \"" + name + "\"").c_str());
        *out += line + "\n";
    }
    return true;
}

// Quoted-printable text (RFC 2045) ending with a soft line break, so that the line break
// after it is not the text's. With `dashes`, a "-" that begins a line is written "=2D", so that
// no line of it is a delimiter of a multipart around it.
std::string quoted_printable(const std::string& t, bool dashes = false) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == '\n') {
            out += '\n';
            column = 0;
            continue;
        }
        bool line_end = i + 1 == t.size() || t[i + 1] == '\n';
        bool plain = (c >= 0x21 && c <= 0x7E && c != '=') || ((c == ' ' || c == '\t') && !line_end);
        std::size_t width = plain ? 1 : 3;
        if (column + width > 75) {
            out += "=\n";
            column = 0;
        }
        if (dashes && c == '-' && column == 0) plain = false, width = 3;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '=';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        column += width;
    }
    return out + "=";
}


// A text part: 8bit when its lines are plain text, base64 when it holds a carriage return
// or a NUL that a line-based reader would not give back. Quoted-printable, which breaks
// lines, when a line is longer than 998 octets, and for `whole` (a single-part message's
// body, whose last line break a reader keeps) text that does not end with one.
// `more` adds parameters to its Content-Type, `lines` header lines after its own. A text placed
// inside multiparts of the `around` boundaries that holds a line beginning with one of their
// delimiters goes in quoted-printable, its lines' first "-" encoded.
std::string text_part(const char* media_type, const std::u16string& text, bool whole = false,
                      const std::string& more = std::string(), const std::string& lines = std::string(),
                      const Boundaries& around = Boundaries(), std::string charset = "utf-8") {
    std::string t;
    if (encode_charset(text, charset, &t) != 1) t = tarvex_ref_text::utf8_of(text), charset = "utf-8";
    bool eight = t.find('\r') == std::string::npos && t.find('\0') == std::string::npos;
    bool dashes = eight && holds_delimiter(t, around);
    bool quoted = eight && ((whole && !t.empty() && t.back() != '\n') || long_line(t) || dashes);
    std::string out = folded(std::string("Content-Type: ") + media_type + "; charset=" + charset + more, 14) +
                      "\nContent-Transfer-Encoding: " + (quoted ? "quoted-printable" : eight ? "8bit" : "base64") + "\n" +
                      lines + "\n";
    return out + (quoted ? quoted_printable(t, dashes) : eight ? t : base64_lines(std::vector<uint8_t>(t.begin(), t.end())));
}

// The Content-Type parameters and header lines a body's entity (role "Body" or "HtmlBody") was
// read with while its text is as read: *more as "; name=value" text, *lines. False for none.
bool body_kept(Object& mail, const char* role, std::string* more, std::string* lines) {
    std::vector<std::pair<std::string, std::string>> params;
    if (read_body_entity(mail, role, &params, lines))
        for (const auto& kv : params)
            if (!kv.first.empty() && kv.first.find_first_of(" \t\"()<>@,;:\\/[]?=*'%") == std::string::npos)
                *more += parameter(kv.first.c_str(), text16(kv.second));
    return !more->empty() || !lines->empty();
}

// The charset a text of the message is written in: the message's setting for it
// (BodyEncoding, SubjectEncoding), else its PreferredTextEncoding, else utf-8; in lower case.
std::string charset_for(Object& mail, const char* setting) {
    std::u16string c;
    if (!(model::text_of(mail, setting, &c) && !c.empty()) && !model::text_of(mail, "PreferredTextEncoding", &c)) c.clear();
    std::string name = tarvex_ref_text::ascii_lower(tarvex_ref_text::utf8_of(c));
    return name.empty() || name == "utf8" ? "utf-8" : name;
}

// Whether the text can be written in the charset of the message's `setting`; false after
// raising, naming the setting: a charset iconv does not write, or a character it has no bytes for.
bool writes_in_charset(Object& mail, const char* setting, const char* what, const std::u16string& text) {
    std::string charset = charset_for(mail, setting), bytes;
    switch (encode_charset(text, charset, &bytes)) {
        case 1: return true;
        case 0:
            raise_managed("NotSupportedException", "The reference managed side does not write the charset \"" + charset +
                                                       "\" of MailMessage." + setting + ".");
            return false;
        default:
            raise_managed("NotSupportedException", std::string("The reference managed side cannot write the ") + what +
                                                       " in the charset \"" + charset + "\" of MailMessage." + setting +
                                                       ": it holds a character that charset has no bytes for.");
            return false;
    }
}

// A body's part, with what its entity was read with (body_kept), in the body's charset.
std::string body_part(Object& mail, const char* role, const char* media_type, const std::u16string& text, bool whole) {
    std::string more, lines;
    body_kept(mail, role, &more, &lines);
    return text_part(media_type, text, whole, more, lines, Boundaries(), charset_for(mail, "BodyEncoding"));
}

// Text that a message without MIME headers carries as it is: printable ASCII lines (tabs
// too) of at most 998 characters, ending with a line break (or empty).
bool plain_ascii(const std::u16string& text) {
    std::size_t column = 0;
    for (char16_t c : text) {
        if (c == u'\n') {
            column = 0;
            continue;
        }
        if ((c < 0x20 && c != u'\t') || c > 0x7E || ++column > 998) return false;
    }
    return text.empty() || text.back() == u'\n';
}

// The parts as a multipart body of that kind, under a boundary none of them holds; `more`
// adds parameters to its Content-Type.
std::string multipart(const char* kind, const std::vector<std::string>& parts, const std::u16string* preamble = nullptr,
                      const std::u16string* epilogue = nullptr, const std::string& more = std::string()) {
    std::string boundary;
    for (int n = 0;; ++n) {
        boundary = "=_mbox_part_" + std::to_string(n);
        bool used = false;
        for (const std::string& p : parts) used = used || p.find("--" + boundary) != std::string::npos;
        used = used || (preamble && tarvex_ref_text::utf8_of(*preamble).find("--" + boundary) != std::string::npos);
        if (!used) break;
    }
    std::string out = std::string("Content-Type: multipart/") + kind + "; boundary=\"" + boundary + "\"" + more + "\n\n";
    if (preamble) out += tarvex_ref_text::utf8_of(*preamble) + "\n";
    // a CR that ends a part (an embedded message's, in binary) would join the LF of the
    // delimiter's line break after it: a CR LF of the delimiter's own keeps it the part's
    for (const std::string& p : parts)
        out += "--" + boundary + "\n" + p + (!p.empty() && p.back() == '\r' ? "\r\n" : "\n");
    out += "--" + boundary + "--";
    // the epilogue is lines, the last one's break as well: a reader takes the text's last line
    // break as no line of it
    return epilogue ? out + "\n" + tarvex_ref_text::utf8_of(*epilogue) + "\n" : out;
}

// TransferEncoding members (mime.TransferEncoding) a part is written in.
constexpr int64_t kQuotedPrintable = 0, kBase64 = 1, kSevenBit = 2, kEightBit = 3, kBinary = 4;

const char* encoding_name(int64_t encoding) {
    switch (encoding) {
        case kQuotedPrintable: return "quoted-printable";
        case kSevenBit: return "7bit";
        case kEightBit: return "8bit";
        case kBinary: return "binary";
        default: return "base64";
    }
}

// A part's bytes in the transfer encoding asked for (*encoding), when the bytes can go so:
// 7bit, 8bit and binary carry only lines (no carriage return, no NUL, at most 998 bytes
// each; 7bit only ASCII); anything else, and the encodings that are not written (uuencode,
// BinHex), go in base64, which *encoding then names.
std::string encoded_content(const std::vector<uint8_t>& bytes, int64_t* encoding) {
    if (*encoding == kQuotedPrintable) return quoted_printable(std::string(bytes.begin(), bytes.end()));
    if (*encoding == kSevenBit || *encoding == kEightBit || *encoding == kBinary) {
        bool lines = true;
        std::size_t column = 0;
        for (uint8_t b : bytes) {
            column = b == '\n' ? 0 : column + 1;
            lines = lines && b != '\r' && b != 0 && column <= 998 && (b < 0x80 || *encoding != kSevenBit);
        }
        if (lines) return std::string(bytes.begin(), bytes.end());
    }
    *encoding = kBase64;
    return base64_lines(bytes);
}

// The header lines a part's writer makes itself; every other line of its collection (a part's
// own MIME-Version line too) is written as the collection holds it.
const std::vector<std::string> kPartHeaders = {"content-type", "content-transfer-encoding", "content-disposition",
                                               "content-id"};

// The parameters of a ContentType or ContentDisposition's dictionary that its own properties
// do not write (`written`), as "; name=value" text: what a message read or a user added; one
// whose value is the one `read` gives, in the text it was read in ("e=" reads as no parameter).
std::string more_parameters(Object* holder, std::initializer_list<const char*> written,
                            const ReadParameters& read = ReadParameters()) {
    ObjectPtr d = holder ? model::object_of(*holder, "Parameters") : nullptr;
    ObjectPtr keys = d ? model::object_of(*d, "Keys") : nullptr;
    if (!keys) return std::string();
    std::vector<std::u16string> names;
    lists::read_items(*keys, [&](const lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text) names.push_back(e.text());
    });
    std::string out;
    for (const std::u16string& k : names) {
        std::string key = header_value(k);
        bool skip = key.empty() || key.find_first_of(" \t\"()<>@,;:\\/[]?=*'%") != std::string::npos;
        for (const char* w : written) skip = skip || key == w;
        std::u16string value;
        if (skip || !model::text_of(*d, ("Value." + key).c_str(), &value)) continue;
        // a value the reader keeps as its text (it decodes the names alone): one that looks like
        // encoded words goes quoted as it stands, so that it reads back as it was read
        std::string v = header_value(value);
        auto kept = read.find(key);
        std::string unfolded = tarvex_ref_text::utf8_of(value);  // a value read over a folded line's break
        unfolded.erase(std::remove_if(unfolded.begin(), unfolded.end(), [](char c) { return c == '\r' || c == '\n'; }),
                       unfolded.end());
        if (kept != read.end() && kept->second.second == unfolded) {
            out += "; " + kept->second.first;
            continue;
        }
        bool plain = v.size() <= 240;
        for (unsigned char c : v) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        out += plain ? "; " + key + "=\"" + v + "\"" : parameter(key.c_str(), value);
    }
    return out;
}

// The charset an attachment's names are written in: its NameEncoding (lower case), else UTF-8;
// false after raising, naming the setting, where iconv does not write that charset or it has no
// bytes for a character of a name.
bool name_charset(Object& a, std::initializer_list<const std::u16string*> names, std::string* charset) {
    std::u16string given;
    *charset = "utf-8";
    if (!model::text_of(a, "NameEncoding", &given) || given.empty()) return true;
    std::string c = tarvex_ref_text::ascii_lower(tarvex_ref_text::utf8_of(given));
    if (c == "utf-8" || c == "utf8") return true;
    for (const std::u16string* name : names) {
        std::string bytes;
        if (!name) continue;
        int rc = encode_charset(*name, c, &bytes);
        if (rc == 1) continue;
        raise_managed("NotSupportedException",
                      rc == 0 ? "The reference managed side does not write the charset \"" + c + "\" of Attachment.NameEncoding."
                              : "The reference managed side cannot write the name in the charset \"" + c +
                                    "\" of Attachment.NameEncoding: it holds a character that charset has no bytes for.");
        return false;
    }
    *charset = c;
    return true;
}

// An attachment's Content-Disposition line (RFC 2183), from its ContentDisposition: the type
// (inline when Inline is set, else the type given, else attachment), the file name (its own,
// else the attachment's name), the size and the three dates, each date and other parameter
// whose value is the one `read_from`'s line read in the text read. False after raising.
bool disposition(Object& a, const std::u16string* name, std::string* out, Object& read_from) {
    std::string type = "attachment", line;
    ObjectPtr d = model::object_of(a, "ContentDisposition");
    std::u16string given;
    if (d && model::text_of(*d, "DispositionType", &given) && !given.empty()) {
        // a type read that is no token (an encoded word, "<") is not one to write anew
        type = lower(header_value(given));
        if (type.find_first_of(" \t\"()<>@,;:\\/[]?=") != std::string::npos ||
            type.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789!#$%&'*+-.^_`{|}~") != std::string::npos) {
            raise_managed("NotSupportedException", "The reference managed side does not write the disposition type \"" +
                                                       shown(type.substr(0, 40)) + "\" of a part anew in " + format_now() +
                                                       " text; it is no token.");
            return false;
        }
    }
    int64_t v = 0;
    if (d && model::int_of(*d, "Inline", &v)) type = v ? "inline" : type == "inline" ? "attachment" : type;
    std::u16string file;
    if (d && model::text_of(*d, "FileName", &file) && !file.empty()) name = &file;
    std::string charset;
    if (!name_charset(a, {name}, &charset)) return false;
    line = "Content-Disposition: " + type + (name ? parameter("filename", *name, charset) : "");
    if (d && model::int_of(*d, "Size", &v) && v >= 0) line += "; size=" + std::to_string(v);
    ReadParameters read = read_parameters(read_from, "content-disposition");
    static const struct { const char* param; const char* property; } kDates[] = {
        {"creation-date", "CreationDate"}, {"modification-date", "ModificationDate"}, {"read-date", "ReadDate"}};
    for (const auto& k : kDates) {
        std::string when;
        if (!d || !model::int_of(*d, k.property, &v) || v == 0) continue;
        auto kept = read.find(k.param);  // the date as read, in its zone, where it is the same instant
        int64_t was = 0;
        if (kept != read.end() && date_value(kept->second.second, &was) && was == v) {
            line += "; " + kept->second.first;
            continue;
        }
        if (!date_text(v, nullptr, std::string("ContentDisposition.") + k.property, &when)) return false;
        line += std::string("; ") + k.param + "=\"" + when + "\"";
    }
    line += more_parameters(d.get(), {"filename", "size", "creation-date", "modification-date", "read-date"}, read);
    *out += folded(line, 21) + "\n";
    return true;
}

// A linked resource's Content-Disposition line, where it holds a disposition of a type (one
// read, or given): its type, its own file name and parameters. False after raising.
bool resource_disposition(Object& r, std::string* out, Object& read_from) {
    ObjectPtr d = model::object_of(r, "ContentDisposition");
    std::u16string type, file;
    if (!d || !model::text_of(*d, "DispositionType", &type) || type.empty()) return true;
    bool has_file = model::text_of(*d, "FileName", &file) && !file.empty();
    return disposition(r, has_file ? &file : nullptr, out, read_from);
}

// An attachment (or, not `attached`, an alternate view or a linked resource) as a base64
// part (or in the transfer encoding it asks for, but base64 where a line of that would begin
// with a delimiter of the `around` boundaries, or where bytes that are no text hold a line feed
// the text's line break `eol` would change). False after a raise or a failed read of its
// content.
bool attachment_part(Object& a, std::string* out, bool attached = true, const Boundaries& around = Boundaries(),
                     const std::string& eol = "\n") {
    std::vector<uint8_t> bytes;
    if (ObjectPtr stream = model::object_of(a, "ContentStream"))
        if (!model::content_bytes(*stream, &bytes)) return false;
    std::u16string media = u"application/octet-stream", id;
    ObjectPtr ct = model::object_of(a, "ContentType");
    std::u16string given;
    if (ct && model::text_of(*ct, "MediaType", &given) && !given.empty()) media = given;
    // a linked resource is a part of multipart/related, where the load reads no message and no
    // multipart: refused rather than written as a text the load refuses
    std::string media_name = lower(header_value(media));
    if (a.type() == mail_types::kLinkedResource &&
        (media_name.compare(0, 8, "message/") == 0 || media_name.compare(0, 10, "multipart/") == 0)) {
        raise_managed("NotSupportedException", "The reference managed side does not write a linked resource of the media type \"" +
                                                   media_name + "\" in " + format_now() +
                                                   " text; a part of multipart/related is no message or multipart.");
        return false;
    }
    std::string p, disposition_line;
    if (!part_content_lines(a, attached, &p, &disposition_line)) return false;
    int64_t encoding = kBase64;
    model::int_of(a, "TransferEncoding", &encoding);
    std::string body = encoded_content(bytes, &encoding);
    // lines written into a text of CR LF or CR line ends take its line break: a line feed of
    // bytes that are no text (not after a CR, which stays) would come back otherwise
    bool feeds = false;
    if (encoding != kBase64 && eol != "\n" && media_name.compare(0, 5, "text/") != 0 &&
        media_name.compare(0, 8, "message/") != 0)
        for (std::size_t i = 0; i < bytes.size() && !feeds; ++i) feeds = bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
    if (encoding != kBase64 && (feeds || holds_delimiter(body, around))) {
        encoding = kBase64;
        body = base64_lines(bytes);
    }
    // a message/* part goes in 7bit, 8bit or binary only (RFC 2046 5.2.1): 8bit when its lines
    // allow it, else binary (a carriage return, a long line)
    if (encoding == kBase64 && tarvex_ref_text::utf8_of(media).compare(0, 8, "message/") == 0) {
        encoding = kEightBit;
        body = encoded_content(bytes, &encoding);
        if (encoding == kBase64) {
            encoding = kBinary;
            body.assign(bytes.begin(), bytes.end());
        }
    }
    // no form of such a message's text before a delimiter reads as its own to Python's email
    if (encoding != kBase64 && media_name.compare(0, 8, "message/") == 0 && partless_multipart(body))
        return refuse_partless();
    p += std::string("Content-Transfer-Encoding: ") + encoding_name(encoding) + "\n" + disposition_line;
    if (model::text_of(a, "ContentId", &id) && !id.empty()) {
        std::string line = "Content-ID: <" + header_value(id) + ">";
        if (long_line(line)) return refuse_long("content id");
        p += line + "\n";
    }
    if (!other_headers(a, kPartHeaders, &p)) return false;
    *out = p + "\n" + body;
    return true;
}

// The message's TimeZoneOffset in minutes when its Date is written in that zone: a UTC date,
// and an offset of whole minutes a Date header can carry (+-99:59).
bool zone_minutes(Object& mail, int64_t* minutes) {
    int64_t ticks = 0, date = 0;
    constexpr int64_t kMinute = 60 * 10000000LL;
    if (!model::int_of(mail, "TimeZoneOffset", &ticks) || ticks == 0 || ticks % kMinute != 0 ||
        !model::int_of(mail, "Date", &date) || (static_cast<uint64_t>(date) >> 62) != 1)
        return false;
    *minutes = ticks / kMinute;
    return *minutes > -24 * 60 && *minutes < 24 * 60;  // a zone within a day, as Python's email reads one
}


// The text a row of the field table writes for the message ("" for none); *line is whether
// it writes a line (a Subject set to "" writes an empty one). False after raising (a setting
// the text cannot carry).
bool field_text(Object& mail, const mail_fields::Field& f, std::string* value, bool* line) {
    using mail_fields::Kind;
    std::u16string t;
    int64_t v = 0;
    value->clear();
    switch (f.kind) {
        case Kind::Text:
            // a message id is no text for encoded words (RFC 2047 section 5): written as it stands
            // a blank at either end, which readers take for the space around the value, is kept
            // in encoded words
            if (model::text_of(mail, f.mail, &t)) {
                auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
                bool subject = std::strcmp(f.mail, "Subject") == 0;
                if (subject && !writes_in_charset(mail, "SubjectEncoding", "subject", t)) return false;
                value->assign(std::strcmp(f.mail, "MessageId") == 0
                                  ? header_value(t)
                                  : encoded_words(header_value(t), !t.empty() && (blank(t.front()) || blank(t.back())),
                                                  subject ? charset_for(mail, "SubjectEncoding") : ""));
            }
            break;
        case Kind::Date: {
            int64_t minutes = 0;
            // DateTime.MinValue, the model's "no date", writes no line
            if (model::int_of(mail, f.mail, &v) && v != 0 &&
                !date_text(v, zone_minutes(mail, &minutes) ? &minutes : nullptr, std::string("MailMessage.") + f.mail, value))
                return false;
            break;
        }
        case Kind::Priority:
            if (model::int_of(mail, f.mail, &v) && (v == 1 || v == 2)) {
                // the number read stays while it gives the same priority (2 and 4 as well as 1 and 5)
                std::string read;
                char d = read_header_value(mail, f.header, &read) && !read.empty() ? read[0] : '3';
                bool same = v == 2 ? d == '1' || d == '2' : d == '4' || d == '5';
                value->assign(same ? read : v == 2 ? "1 (Highest)" : "5 (Lowest)");
            }
            break;
        case Kind::Sensitivity: {
            static const char* const kNames[] = {"Normal", "Personal", "Private", "Company-Confidential"};
            if (model::int_of(mail, f.mail, &v) && v >= 1 && v <= 4) value->assign(kNames[v - 1]);
            break;
        }
        case Kind::Draft:
            if (model::int_of(mail, f.mail, &v) && v) value->assign("1");
            break;
        case Kind::Address:
            if (ObjectPtr a = model::object_of(mail, f.mail)) {
                if (std::strcmp(f.header, "Return-Path") == 0) {  // a path: the address in angle brackets
                    std::u16string path;
                    if (model::text_of(*a, "Address", &path) && !path.empty()) value->assign("<" + header_value(path) + ">");
                } else {
                    value->assign(address_text(*a));
                }
            }
            break;
        case Kind::Addresses: {
            // the addresses read in a group that still follow each other are written in it
            // and each group of no member read there (kEmptyGroups)
            ObjectPtr list = model::object_of(mail, f.mail);
            std::vector<std::pair<std::size_t, std::u16string>> empty;
            std::u16string kept;
            int64_t read = 0;
            bool emptied = list && behaviour::objects_in(*list).empty() && model::int_of(*list, kEmptyGroupsRead, &read) && read > 0;
            if (list && !emptied && model::text_of(*list, kEmptyGroups, &kept))
                for (std::size_t at = 0, end; (end = kept.find(u'\0', at)) != std::u16string::npos; at = end + 1) {
                    std::size_t colon = kept.find(u':', at);
                    if (colon == std::u16string::npos || colon > end) break;
                    empty.emplace_back(std::stoul(tarvex_ref_text::utf8_of(kept.substr(at, colon - at))),
                                       kept.substr(colon + 1, end - colon - 1));
                }
            int64_t open = -1;
            std::u16string open_name;
            std::size_t next_empty = 0;
            auto empty_groups = [&](std::size_t before) {
                for (; next_empty < empty.size() && empty[next_empty].first <= before; ++next_empty) {
                    if (open >= 0) *value += ";";
                    open = -1;
                    if (!value->empty()) *value += ", ";
                    *value += phrase_text(empty[next_empty].second) + ":;";
                }
            };
            for (const ObjectPtr& a : list ? behaviour::objects_in(*list) : std::vector<ObjectPtr>()) {
                int64_t at = -1;
                empty_groups(model::int_of(*a, kReadAt, &at) && at >= 0 ? static_cast<std::size_t>(at) : static_cast<std::size_t>(-1));
                std::string one = address_text(*a);
                if (one.empty()) continue;
                int64_t group = -1;
                std::u16string name;
                if (!model::int_of(*a, kGroup, &group) || !model::text_of(*a, kGroupName, &name)) group = -1;
                bool same = group == open && name == open_name;
                if (!same && open >= 0) *value += ";";
                if (!value->empty()) *value += ", ";
                if (!same && group >= 0) *value += phrase_text(name) + ": ";
                open = group;
                open_name = name;
                *value += one;
            }
            empty_groups(static_cast<std::size_t>(-1));
            if (open >= 0) *value += ";";
            break;
        }
        case Kind::Number:
            if (model::int_of(mail, f.mail, &v) && v != 0) value->assign(std::to_string(v));
            break;
        case Kind::Own:
            break;
    }
    *line = !value->empty() || (f.kind == Kind::Text && std::string(f.mail) == "Subject" && model::text_of(mail, f.mail, &t));
    return true;
}

}  // namespace


bool field_header_text(Object& mail, const mail_fields::Field& f, std::string* value, bool* line) {
    return field_text(mail, f, value, line);
}

// A part's Content-Type line (its media type, the content type's own name, as read: "name" and
// "filename" differing; a name set is the type's too; else the part's name, its charset and
// the other parameters) and its Content-Disposition line (an attachment's, or a view's or a
// resource's where it holds one).
bool content_lines(Object& a, bool attached, std::string* type_line, std::string* disposition_line, Object* read_from) {
    Object& lines = read_from ? *read_from : a;
    std::u16string media = u"application/octet-stream", name, given;
    ObjectPtr ct = model::object_of(a, "ContentType");
    if (ct && model::text_of(*ct, "MediaType", &given) && !given.empty()) media = given;
    bool named = model::text_of(a, "Name", &name) || (ct && model::text_of(*ct, "Name", &name));
    std::u16string type_name = name, own;
    if (named && ct && model::text_of(*ct, "Name", &own) && !own.empty()) type_name = own;
    std::u16string charset;
    bool has_charset = ct && model::text_of(*ct, "CharSet", &charset) && !charset.empty();
    std::string name_set;
    if (named && !name_charset(a, {&type_name}, &name_set)) return false;
    *type_line = folded("Content-Type: " + header_value(media) + (named ? parameter("name", type_name, name_set) : "") +
                            (has_charset ? parameter("charset", charset) : "") +
                            more_parameters(ct.get(), {"name", "charset"}, read_parameters(lines, "content-type")), 14) +
                 "\n";
    disposition_line->clear();
    return attached ? disposition(a, named ? &name : nullptr, disposition_line, lines)
                    : resource_disposition(a, disposition_line, lines);
}

namespace {

// The header line of a row whose value field_text gave.
bool line_of_value(Object& mail, const mail_fields::Field& f, const std::string& value, bool line, std::string* text) {
    *text = folded(std::string(f.header) + ": " + value, std::strlen(f.header) + 2);
    if (line && (f.kind == mail_fields::Kind::Address || f.kind == mail_fields::Kind::Addresses) &&
        !mailboxes_written(mail, f))
        return false;
    if (line && std::strcmp(f.header, "Message-ID") == 0 && long_line(*text)) return refuse_long("message id");
    // an address folding cannot bring within a line (its names are encoded words where long)
    if (line && (f.kind == mail_fields::Kind::Address || f.kind == mail_fields::Kind::Addresses) && long_line(*text))
        return refuse_long(("value of the header \"" + std::string(f.header) + "\"").c_str());
    // an unstructured text with a line over 998 octets: encoded words (not a message id,
    // where none is read)
    if (line && f.kind == mail_fields::Kind::Text && std::strcmp(f.header, "Message-ID") != 0 && long_line(*text)) {
        std::u16string t;
        model::text_of(mail, f.mail, &t);
        std::string charset = std::strcmp(f.mail, "Subject") == 0 ? charset_for(mail, "SubjectEncoding") : "";
        *text = folded(std::string(f.header) + ": " + encoded_words(header_value(t), true, charset), std::strlen(f.header) + 2);
    }
    return true;
}

}  // namespace

// The header line (folded, no line break) a row of the field table writes; *line false for none.
bool field_line_text(Object& mail, const mail_fields::Field& f, std::string* text, bool* line) {
    std::string value;
    return field_text(mail, f, &value, line) && line_of_value(mail, f, value, *line, text);
}

std::string body_part_text(const char* media_type, const std::u16string& text, bool whole, const Boundaries& around) {
    return text_part(media_type, text, whole, std::string(), std::string(), around);
}

bool part_text(Object& item, bool attached, std::string* out, const Boundaries& around, const std::string& eol) {
    return attachment_part(item, out, attached, around, eol);
}

bool holds_delimiter(std::string_view text, const Boundaries& around) {
    for (const std::string& b : around) {
        std::string delimiter = "--" + b;
        for (std::size_t at = text.find(delimiter); at != std::string_view::npos; at = text.find(delimiter, at + 1))
            if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r') return true;
    }
    return false;
}

std::string root_type(const std::string& part);

bool view_part_text(Object& view, std::string* out, const Boundaries& around, const std::string& eol) {
    std::vector<std::string> related(1);
    if (!attachment_part(view, &related[0], false, around, eol)) return false;
    ObjectPtr resources = model::object_of(view, "LinkedResources");
    for (const ObjectPtr& r : resources ? behaviour::objects_in(*resources) : std::vector<ObjectPtr>()) {
        related.emplace_back();
        if (!attachment_part(*r, &related.back(), false, around, eol)) return false;
    }
    *out = related.size() == 1 ? related[0] : multipart("related", related, nullptr, nullptr, root_type(related[0]));
    return true;
}

std::vector<CollectionHeader> collection_headers(Object& o) {
    std::vector<CollectionHeader> out;
    ObjectPtr headers = model::object_of(o, "Headers");
    if (!headers) return out;
    std::vector<std::u16string> names;
    lists::read_items(*headers, [&](const lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text) names.push_back(e.text());
    });
    for (const std::u16string& n : names) {
        CollectionHeader h{header_value(n), lower(header_value(n)), {}};
        std::u16string value;
        if (!model::text_of(*headers, ("Header." + h.key).c_str(), &value)) continue;
        h.values = behaviour::header_values(*headers, h.key, value);
        out.push_back(std::move(h));
    }
    return out;
}

bool collection_lines(const CollectionHeader& h, std::string* out) {
    bool valid = !h.name.empty();
    for (unsigned char c : h.name) valid = valid && c > 0x20 && c < 0x7F && c != ':';
    if (!valid) {
        raise_managed("NotSupportedException", "The reference managed side does not write the header name \"" + h.name +
                                                   "\" in " + format_now() + " text.");
        return false;
    }
    for (const std::u16string& v : h.values) {
        std::string line = folded(h.name + ": " + header_text(v), h.name.size() + 2);
        if (long_line(line)) return refuse_long(("value of the header \"" + h.name + "\"").c_str());
        *out += line + "\n";
    }
    return true;
}

// Whether the lines read under a field's name still say what the field writes (a Date read as
// "Wed, 04 Jul 2018 ..." or with a zone's name, a display name in the encoded words read, an
// address list read from several lines): *read the values of the lines that are the field's
// (the first of a single field, every one read of an address list), written as read in place
// of the field's text anew, so that a field no edit named stays as it was read.
bool read_line_holds(Object& mail, Object* collection, const mail_fields::Field& f, const std::string& key,
                     const std::string& value, std::vector<std::u16string>* read) {
    int64_t lines = 0;
    std::u16string all;
    if (!collection || !model::int_of(*collection, ("Read." + key).c_str(), &lines) || lines < 1 ||
        !model::text_of(*collection, ("Header." + key).c_str(), &all))
        return false;
    std::vector<std::u16string> values = behaviour::header_values(*collection, key, all);
    if (values.size() < static_cast<std::size_t>(lines)) return false;
    ObjectPtr scratch = new_object(mail_types::kMessage);
    RaiseCapture refused;  // a read line the reader or the writer refuses is no line to keep
    // the lines read as the reader read them: a field of one address takes its first line's
    std::size_t own = f.kind == mail_fields::Kind::Address ? 1 : static_cast<std::size_t>(lines);
    for (std::size_t i = 0; i < own; ++i)
        if (!read_field(*scratch, f, tarvex_ref_text::utf8_of(values[i])) || refused.raised) return false;
    std::string raw = tarvex_ref_text::utf8_of(values[0]);
    int64_t when = 0, minutes = 0;
    if (f.kind == mail_fields::Kind::Date && date_value(raw, &when, &minutes) && minutes != 0)
        model::set_int(*scratch, "TimeZoneOffset", minutes * 60 * 10000000LL);
    std::string again;
    bool line = false;
    if (!field_text(*scratch, f, &again, &line) || refused.raised) return false;
    if (!line || again != value) return false;
    read->assign(values.begin(), values.begin() + (f.kind == mail_fields::Kind::Addresses ? own : 1));
    return true;
}

// The `type` parameter of a multipart/related (RFC 2387): the media type of its root, the
// part text given (text/plain for a part without a Content-Type).
std::string root_type(const std::string& part) {
    const std::string head = "Content-Type: ";
    if (part.compare(0, head.size(), head) != 0) return "; type=\"text/plain\"";
    std::size_t end = part.find_first_of(";\n", head.size());
    return "; type=\"" + part.substr(head.size(), end == std::string::npos ? std::string::npos : end - head.size()) + "\"";
}

// The message as MIME text: its header lines, then its body, each line ending with a line
// break (but the last of a kept tree read without one). False after a raise or a failed callback.
// Whether the message's time zone offset, which only its Date line says, can be written: false
// after raising, naming the setting, where that line cannot say it (no UTC date, or not whole
// minutes). Nothing of this side's own goes into a user's mail. (A delivery status request is
// SMTP's envelope's, not the mail's: the mail formats have no place for it, the MAPI roads do.)
bool mail_settings_written(Object& mail) {
    int64_t v = 0, minutes = 0;
    if (model::int_of(mail, "TimeZoneOffset", &v) && v != 0 && !zone_minutes(mail, &minutes)) {
        raise_managed("NotSupportedException",
                      "The reference managed side does not write MailMessage.TimeZoneOffset into mail without a UTC "
                      "Date in whole minutes within a day to say it.");
        return false;
    }
    return true;
}

bool entity_text(Object& mail, std::string* out, std::string_view* rest, std::shared_ptr<const void>* hold) {
    if (!mail_settings_written(mail)) return false;
    switch (kept_text(mail, out, rest, hold)) {
        case Kept::Written: return true;
        case Kept::Failed: return false;
        case Kept::Rewrite: break;
    }
    std::string head;
    std::vector<std::string> written = {"mime-version", "content-type", "content-transfer-encoding",
                                        "content-disposition"};
    // the field rows by header name. A value of the collection under a field's name that was
    // read from a message (the first ones, "Read.<name>" of them) is a line the field now
    // stands for: the first of a single field, every one of an address list (the field holds
    // the addresses of all its lines); the others are written as they are. A value added since
    // is written too, but for one that reads as the field's own line where none was read.
    struct Row {
        const mail_fields::Field* field;
        const std::string* key;
        std::string value;
        bool line, met;
    };
    // the rows' header names in lower case, made once
    static const std::vector<std::string> kKeys = [] {
        std::vector<std::string> keys;
        for (const mail_fields::Field& f : mail_fields::kFields) keys.push_back(f.header ? lower(f.header) : std::string());
        return keys;
    }();
    std::vector<Row> rows;
    rows.reserve(kKeys.size());
    std::string text;
    ObjectPtr collection = model::object_of(mail, "Headers");
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const mail_fields::Field& f = mail_fields::kFields[i];
        if (!f.header) continue;
        std::string value;
        bool line = false;
        if (!field_text(mail, f, &value, &line)) return false;
        if (line) {  // a row that writes no line has no text to fold
            std::vector<std::u16string> read;
            bool kept = read_line_holds(mail, collection.get(), f, kKeys[i], value, &read);
            text.clear();
            for (const std::u16string& r : read) {
                std::string one = folded(std::string(f.header) + ": " + header_text(r), std::strlen(f.header) + 2);
                // a line read that folding cannot bring within 998 octets: the field's own text
                // would say otherwise than it does (a Date with words after it), so refused
                if (long_line(one)) return refuse_long(("value of the header \"" + std::string(f.header) + "\"").c_str());
                text += (text.empty() ? "" : "\n") + one;
            }
            if (!kept && !line_of_value(mail, f, value, line, &text)) return false;
            head += text;
            head += '\n';
        }
        rows.push_back(Row{&f, &kKeys[i], std::move(value), line, false});
    }
    bool failed = false;  // a value under a field's name that the reader refuses (raised)
    FieldLine field_line = [&](const std::string& key, const std::u16string& v, std::size_t index) {
        for (Row& w : rows) {
            if (*w.key != key) continue;
            int64_t read = 0;
            if (collection) model::int_of(*collection, ("Read." + key).c_str(), &read);
            // the value as the reader reads it, written again
            auto again = [&](std::string* text, bool* line) {
                ObjectPtr scratch = new_object(mail_types::kMessage);
                if (!read_field(*scratch, *w.field, tarvex_ref_text::utf8_of(v))) {
                    failed = true;
                    return false;
                }
                return field_text(*scratch, *w.field, text, line);
            };
            std::string text;
            bool line = false;
            if (static_cast<int64_t>(index) < read) {
                if (!(index == 0 || w.field->kind == mail_fields::Kind::Addresses)) return false;
                // a read value that the field holds nothing of (`Return-Path: <>`, a group of
                // no member) is written as it stands, unless the field now writes a line
                if (w.line || !again(&text, &line)) return true;
                return line;
            }
            if (read > 0 || !w.line || w.met) return false;
            bool same = header_value(v) == w.value || (again(&text, &line) && text == w.value);
            if (failed) return true;
            if (same) w.met = true;
            return same;
        }
        return false;
    };
    std::vector<std::string> read;  // the lines read keep their places among the others
    read_header_names(mail, &read);
    if (!other_headers(mail, written, &head, field_line, &read) || failed) return false;

    std::u16string body, html;
    bool has_body = model::text_of(mail, "Body", &body), has_html = model::text_of(mail, "HtmlBody", &html);
    if ((has_body && !writes_in_charset(mail, "BodyEncoding", "body", body)) ||
        (has_html && !writes_in_charset(mail, "BodyEncoding", "HTML body", html)))
        return false;
    // the text outside the parts, on the outermost multipart
    std::u16string preamble, epilogue;
    const std::u16string* before = model::text_of(mail, "Preamble", &preamble) && !preamble.empty() ? &preamble : nullptr;
    const std::u16string* after = model::text_of(mail, "Epilogue", &epilogue) && !epilogue.empty() ? &epilogue : nullptr;
    ObjectPtr list = model::object_of(mail, "Attachments");
    std::vector<ObjectPtr> attachments = list ? behaviour::objects_in(*list) : std::vector<ObjectPtr>();
    ObjectPtr view_list = model::object_of(mail, "AlternateViews");
    std::vector<ObjectPtr> views = view_list ? behaviour::objects_in(*view_list) : std::vector<ObjectPtr>();
    ObjectPtr resource_list = model::object_of(mail, "LinkedResources");
    std::vector<ObjectPtr> resources = resource_list ? behaviour::objects_in(*resource_list) : std::vector<ObjectPtr>();
    // a preamble or epilogue is a multipart's: bodies of one part are then the one part of a
    // multipart/mixed, so that neither is left out
    bool framed = (before || after) && attachments.empty() && resources.empty() && views.empty() && !(has_body && has_html);
    bool outermost = attachments.empty() && resources.empty() && !framed;  // the bodies' entity is the message's
    std::string entity;
    if ((has_body && has_html) || !views.empty()) {
        // the bodies, then each alternate view: a part of its own, or with its resources a
        // multipart/related of the view and them
        std::vector<std::string> parts;
        if (has_body || !has_html) parts.push_back(body_part(mail, "Body", "text/plain", body, false));
        if (has_html) parts.push_back(body_part(mail, "HtmlBody", "text/html", html, false));
        for (const ObjectPtr& v : views) {
            parts.emplace_back();
            if (!view_part_text(*v, &parts.back())) return false;
        }
        entity = multipart("alternative", parts, outermost ? before : nullptr, outermost ? after : nullptr);
    } else if (has_html) {
        entity = body_part(mail, "HtmlBody", "text/html", html, outermost);
    } else if (std::string more, lines; outermost && plain_ascii(body) && !body_kept(mail, "Body", &more, &lines)) {
        entity = "\n" + tarvex_ref_text::utf8_of(body);  // MIME's defaults: text/plain, us-ascii, 7bit
    } else {
        entity = body_part(mail, "Body", "text/plain", body, outermost);
    }
    if (!resources.empty()) {  // the message's linked resources: the bodies' multipart/related
        std::vector<std::string> related = {entity};
        for (const ObjectPtr& r : resources) {
            related.emplace_back();
            if (!attachment_part(*r, &related.back(), false)) return false;
        }
        bool alone = attachments.empty();
        entity = multipart("related", related, alone ? before : nullptr, alone ? after : nullptr, root_type(entity));
    }
    if (framed) entity = multipart("mixed", {entity}, before, after);
    if (!attachments.empty()) {
        std::vector<std::string> parts = {entity};
        for (const ObjectPtr& a : attachments) {
            std::string part;  // an embedded message no edit named as it was read
            bool refused = false;
            if (!read_embedded_text(mail, *a, &part, &refused) && (refused || !attachment_part(*a, &part))) return false;
            parts.push_back(part);
        }
        entity = multipart("mixed", parts, before, after);
    }
    // an .eml read with an envelope line opens with it as read; a message of no header and no
    // text (an empty file read, or that line alone) is no text beside it
    std::string envelope = std::strcmp(format_now(), "EML") == 0 ? read_envelope(mail) : std::string();
    if (head.empty() && entity == "\n") {
        *out = envelope;
        return true;
    }
    if (!envelope.empty() && envelope.back() != '\n' && envelope.back() != '\r') envelope += '\n';
    // the entity's own headers end the message's; the text ends with a line break
    *out = envelope + head + (entity[0] == '\n' ? "" : "MIME-Version: 1.0\n") + entity;
    if (out->back() != '\n') *out += '\n';
    return true;
}

bool mime_text(Object& mail, std::string* out) {
    set_format("EML");
    bool ok = entity_text(mail, out);
    set_format("MBOX");
    return ok;
}

bool mime_text(Object& mail, std::string* out, std::string_view* rest, std::shared_ptr<const void>* hold) {
    set_format("EML");
    bool ok = entity_text(mail, out, rest, hold);
    set_format("MBOX");
    return ok;
}

}  // namespace mime
}  // namespace tarvex_ref
