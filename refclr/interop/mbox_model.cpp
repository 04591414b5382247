// The MBOX text of one message (mbox_model.h).
#include "mbox_model.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <iconv.h>

#include "../common/text.h"
#include "civil_time.h"
#include "behaviour_support.h"
#include "elements.h"
#include "keeps.h"
#include "list_ops.h"
#include "mapi_model.h"
#include "model.h"
#include "mail_fields.h"
#include "mail_types.h"

namespace tarvex_ref {
namespace mbox {
namespace {

constexpr const char* kHeaderCollectionType = "Tarvex.Email.Mime.HeaderCollection";
constexpr const char* kStreamType = "System.IO.MemoryStream";


std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// True when `name` is `lower_name` but for the case of its letters.
bool same_name(const std::string& name, const char* lower_name) {
    std::size_t i = 0;
    for (; i < name.size() && lower_name[i]; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_name[i]) return false;
    }
    return i == name.size() && !lower_name[i];
}

// As same_name, both sides in any case (ASCII letters).
bool same_header(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && (x | 0x20) != (y | 0x20)) return false;
        if (x != y && ((x | 0x20) < 'a' || (x | 0x20) > 'z')) return false;
    }
    return i == a.size() && !b[i];
}

// UTF-8 text as UTF-16 (ill-formed bytes replaced), ASCII widened directly: most header
// text is ASCII.
std::u16string text16(const std::string& bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) return tarvex_ref_text::utf8_to_utf16(bytes);
        out[i] = c;
    }
    return out;
}

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A line that reads as a "From " line after `first` and any ">" characters.
bool quoted_from(std::string_view line, std::size_t first) {
    std::size_t i = first;
    while (i < line.size() && line[i] == '>') ++i;
    return line.compare(i, 5, "From ") == 0;
}

// The format whose text is read or written now, as refusals name it ("MBOX", "EML"), kept on
// the current call.
const char* format_now() {
    const Call* c = current_call();
    return c && c->format ? c->format : "MBOX";
}
void set_format(const char* format) {
    if (const Call* c = current_call()) c->format = format;
}

// Raises the refusal that names what is not read; the text quoted from the data is shown in
// printable ASCII (any other byte as "?").
bool refuse(std::string what) {
    for (char& c : what)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    raise_managed("NotSupportedException", "The reference managed side does not read " + what + " in " + format_now() + " text.");
    return false;
}

// ---- reading ---------------------------------------------------------------------------

using Lines = std::vector<std::string_view>;  // views of the message text
using Headers = std::vector<std::pair<std::string, std::string>>;  // name, unfolded value

// A MIME entity: its headers and the lines [body, end) of its body.
struct Entity {
    Headers headers;
    std::size_t body = 0, end = 0;
    // the last body line ended with a line break that is the body's own (a single-part
    // message's; a part's last line break belongs to the boundary after it)
    bool terminated = false;
    // the values, by header index, that begin with more than the one blank after the colon:
    // with their leading blanks but that one
    std::vector<std::pair<std::size_t, std::string>> raw;
};

std::string header(const Headers& h, const char* name) {
    for (const auto& kv : h)
        if (same_name(kv.first, name)) return kv.second;
    return std::string();
}

// The headers from line `at` to the first empty line (unfolded: a line beginning with white
// space continues the one before it), the body after it. False after raising.
bool read_entity(const Lines& lines, std::size_t at, std::size_t end, Entity* out) {
    for (; at < end && !lines[at].empty(); ++at) {
        std::string_view l = lines[at];
        if ((l[0] == ' ' || l[0] == '\t') && !out->headers.empty()) {
            out->headers.back().second += l;
            continue;
        }
        std::size_t colon = l.find(':');
        std::string name = colon == std::string::npos ? std::string() : std::string(l.substr(0, colon));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        bool named = !name.empty();
        for (unsigned char c : name) named = named && c > 0x20 && c < 0x7F;
        if (!named) return refuse("the header line \"" + std::string(l.substr(0, 40)) + "\"");
        out->headers.emplace_back(name, l.substr(colon + 1));
    }
    // the white space after the colon is not the value's; the value keeps the rest. The value
    // kept in the header collection drops only the one blank a writer puts after the colon.
    auto blank = [](const std::string& v, std::size_t i) { return v.size() > i && (v[i] == ' ' || v[i] == '\t'); };
    for (std::size_t i = 0; i < out->headers.size(); ++i) {
        std::string& v = out->headers[i].second;
        if (blank(v, 0) && blank(v, 1)) out->raw.emplace_back(i, v.substr(1));
        v.erase(0, v.find_first_not_of(" \t"));
    }
    out->body = at < end ? at + 1 : end;
    out->end = end;
    return true;
}

std::string joined(const Lines& lines, std::size_t b, std::size_t e) {
    std::string out;
    for (std::size_t i = b; i < e; ++i) {
        if (i > b) out += '\n';
        out += lines[i];
    }
    return out;
}

// A header value with parameters (`type/subtype; name=value; ...`): the value in lower case
// and the parameters by lower-case name; quoted values unquoted, RFC 2231 values (name*=,
// name*0=, name*1*=, ...) decoded and joined. False after raising.
struct Parameters {
    std::string value;
    std::vector<std::pair<std::string, std::string>> params;
    const std::string* get(const char* name) const {
        for (const auto& kv : params)
            if (kv.first == name) return &kv.second;
        return nullptr;
    }
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool decode_charset(const std::string& bytes, const std::string& charset, std::u16string* out);

bool parse_parameters(const std::string& text, Parameters* out) {
    std::size_t i = 0, n = text.size();
    auto skip = [&]() {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    std::size_t semi = text.find(';');
    out->value = lower(trim(text.substr(0, semi)));
    if (semi == std::string::npos) return true;
    i = semi + 1;
    // extended (RFC 2231) pieces by name, then section: (encoded, text); each name holds the
    // place in params where it was first met (a plain parameter of that name gives it up)
    std::map<std::string, std::map<int, std::pair<bool, std::string>>> pieces;
    std::vector<std::pair<std::string, std::size_t>> extended;  // name, its place in params
    while (i < n) {
        skip();
        std::size_t eq = text.find('=', i);
        if (eq == std::string::npos) break;
        std::string name = lower(trim(text.substr(i, eq - i)));
        i = eq + 1;
        skip();
        std::string value;
        if (i < n && text[i] == '"') {
            for (++i; i < n && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < n) ++i;
                value += text[i];
            }
            ++i;
            while (i < n && text[i] != ';') ++i;
        } else {
            std::size_t e = text.find(';', i);
            value = trim(text.substr(i, e == std::string::npos ? std::string::npos : e - i));
            i = e == std::string::npos ? n : e;
        }
        ++i;  // the ';'
        std::size_t star = name.find('*');
        if (star == std::string::npos) {
            out->params.emplace_back(name, value);
            continue;
        }
        std::string base = name.substr(0, star), middle = name.substr(star + 1);
        bool encoded = name.back() == '*';
        if (encoded && !middle.empty()) middle.pop_back();
        int section = middle.empty() ? 0 : std::atoi(middle.c_str());
        auto& sections = pieces[base];
        if (sections.empty()) {
            std::size_t at = out->params.size();
            for (std::size_t k = 0; k < out->params.size(); ++k)
                if (out->params[k].first == base) at = k;
            if (at == out->params.size()) out->params.emplace_back(base, std::string());
            extended.emplace_back(base, at);
        }
        sections.emplace(section, std::make_pair(encoded, value));
    }
    // the pieces of each name joined in section order (up to the first one missing), the
    // encoded ones decoded in the charset the first names
    for (const auto& [name, at] : extended) {
        std::string charset, bytes;
        int expected = 0;
        for (const auto& sp : pieces[name]) {
            if (sp.first != expected++) break;
            bool encoded = sp.second.first;
            std::string t = sp.second.second;
            if (encoded && sp.first == 0) {
                std::size_t a = t.find('\''), b = a == std::string::npos ? a : t.find('\'', a + 1);
                if (b == std::string::npos) return refuse("the parameter value \"" + t + "\"");
                charset = lower(t.substr(0, a));
                t = t.substr(b + 1);
            }
            if (encoded) {
                std::string d;
                for (std::size_t k = 0; k < t.size(); ++k) {
                    int h = k + 2 < t.size() && t[k] == '%' ? hex_digit(t[k + 1]) : -1;
                    int l = h >= 0 ? hex_digit(t[k + 2]) : -1;
                    if (h >= 0 && l >= 0) {
                        d += static_cast<char>(h * 16 + l);
                        k += 2;
                    } else {
                        d += t[k];
                    }
                }
                t = d;
            }
            bytes += t;
        }
        std::u16string text16;
        if (!decode_charset(bytes, charset, &text16)) return false;
        out->params[at].second = tarvex_ref_text::utf8_of(text16);
    }
    return true;
}

// A charset name as iconv may be given it: letters, digits and "-_.:+()" only (no "//"
// suffix that would ask iconv for something else).
bool plain_charset_name(const std::string& c) {
    if (c.empty() || c.size() > 64) return false;
    for (unsigned char ch : c)
        if (!(std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == ':' || ch == '+' || ch == '(' || ch == ')'))
            return false;
    return true;
}

// Bytes in a charset glibc's iconv knows, as UTF-16; a byte sequence the charset does not
// map reads as U+FFFD (as Python's email reads it). False when iconv does not know the name.
bool iconv_decode(const std::string& bytes, const std::string& charset, std::u16string* out) {
    if (!plain_charset_name(charset)) return false;
    iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out->clear();
    std::string in = bytes;
    char* src = in.empty() ? nullptr : &in[0];
    std::size_t left = in.size();
    char buf[4096];
    auto take = [&](std::size_t n) {
        for (std::size_t k = 0; k + 1 < n; k += 2)
            out->push_back(static_cast<char16_t>(static_cast<unsigned char>(buf[k]) |
                                                 (static_cast<unsigned char>(buf[k + 1]) << 8)));
    };
    for (bool flushing = false;;) {
        char* dst = buf;
        std::size_t room = sizeof buf;
        std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &room) : iconv(cd, &src, &left, &dst, &room);
        int err = errno;
        take(sizeof buf - room);
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;  // the shift state back to its initial one
            continue;
        }
        if (err == E2BIG) continue;
        if (flushing) break;
        out->push_back(u'\uFFFD');  // EILSEQ, or EINVAL: an incomplete sequence at the end
        if (err == EINVAL || left == 0) {
            flushing = true;
            left = 0;
            continue;
        }
        ++src;
        --left;
    }
    iconv_close(cd);
    return true;
}

// Text in a charset this side reads (utf-8, us-ascii and latin-1 directly, any other that
// iconv knows through it); an unknown charset is refused.
bool decode_charset(const std::string& bytes, const std::string& charset, std::u16string* out) {
    std::string c = lower(trim(charset));
    if (c.empty() || c == "utf-8" || c == "utf8" || c == "us-ascii" || c == "ascii") {
        *out = text16(bytes);
        return true;
    }
    if (c == "iso-8859-1" || c == "iso_8859-1" || c == "latin-1" || c == "latin1" || c == "l1") {
        out->clear();
        for (unsigned char b : bytes) out->push_back(static_cast<char16_t>(b));
        return true;
    }
    if (iconv_decode(bytes, c, out)) return true;
    return refuse("the charset \"" + charset + "\"");
}

bool decode_base64(const std::string& in, std::string* out) {
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : in) {
        int v;
        if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
        else if (ch == '+') v = 62;
        else if (ch == '/') v = 63;
        else if (ch == '=') break;
        else if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') continue;
        else return refuse("base64 text holding the character \"" + std::string(1, ch) + "\"");
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

// Quoted-printable (RFC 2045): white space at the end of a line was added in transport and
// is dropped before decoding; `header` reads the "Q" form of encoded words ("_" a space).
std::string decode_quoted_printable(const std::string& in, bool header) {
    std::string src;
    if (header) {
        src = in;
    } else {
        for (std::size_t start = 0;;) {
            std::size_t nl = in.find('\n', start);
            std::string line = in.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            line.erase(line.find_last_not_of(" \t") + 1);
            src += line;
            if (nl == std::string::npos) break;
            src += '\n';
            start = nl + 1;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < src.size(); ++i) {
        char c = src[i];
        if (header && c == '_') {
            out += ' ';
        } else if (c != '=') {
            out += c;
        } else if (i + 1 < src.size() && src[i + 1] == '\n') {
            ++i;  // a soft line break
        } else if (i + 2 < src.size() && hex_digit(src[i + 1]) >= 0 && hex_digit(src[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(src[i + 1]) * 16 + hex_digit(src[i + 2]));
            i += 2;
        } else if (i + 1 < src.size()) {
            out += c;  // not an escape: kept as it stands
        }  // else a soft line break that ends the text
    }
    return out;
}

// A header value with its RFC 2047 encoded words decoded (white space between two of them
// dropped). False after raising.
bool decode_words(const std::string& raw, std::u16string* out) {
    std::u16string result;
    std::size_t i = 0;
    bool last_word = false;
    auto plain = [&](const std::string& t) { result += text16(t); };
    while (i < raw.size()) {
        std::size_t s = raw.find("=?", i);
        if (s == std::string::npos) {
            plain(raw.substr(i));
            break;
        }
        std::size_t q1 = raw.find('?', s + 2);
        if (q1 == std::string::npos || q1 + 2 >= raw.size() || raw[q1 + 2] != '?') {
            plain(raw.substr(i, s + 2 - i));  // no encoded word here
            i = s + 2;
            last_word = false;
            continue;
        }
        std::size_t q2 = q1 + 2, e = raw.find("?=", q2 + 1);
        if (e == std::string::npos) {
            plain(raw.substr(i));
            break;
        }
        std::string between = raw.substr(i, s - i);
        if (!(last_word && between.find_first_not_of(" \t") == std::string::npos)) plain(between);
        std::string charset = raw.substr(s + 2, q1 - s - 2);
        charset = charset.substr(0, charset.find('*'));  // a language after "*"
        char kind = raw[q1 + 1];
        std::string text = raw.substr(q2 + 1, e - q2 - 1), bytes;
        if (kind == 'B' || kind == 'b') {
            if (!decode_base64(text, &bytes)) return false;
        } else if (kind == 'Q' || kind == 'q') {
            bytes = decode_quoted_printable(text, true);
        } else {
            return refuse("the encoded word \"" + raw.substr(s, e + 2 - s) + "\"");
        }
        std::u16string decoded;
        if (!decode_charset(bytes, charset, &decoded)) return false;
        result += decoded;
        last_word = true;
        i = e + 2;
    }
    *out = result;
    return true;
}

// The body of a leaf entity as bytes, its transfer encoding undone. False after raising.
bool leaf_bytes(const Lines& lines, const Entity& e, std::string* out) {
    std::string raw = joined(lines, e.body, e.end);
    if (e.terminated && e.body < e.end) raw += '\n';
    std::string cte = lower(header(e.headers, "content-transfer-encoding"));
    if (cte.empty() || cte == "7bit" || cte == "8bit" || cte == "binary") {
        *out = raw;
        return true;
    }
    if (cte == "base64") return decode_base64(raw, out);
    if (cte == "quoted-printable") {
        *out = decode_quoted_printable(raw, false);
        return true;
    }
    return refuse("the transfer encoding \"" + cte + "\"");
}

// The headers into the object's new header collection (the HeaderCollection layout: the
// names in the order first met as list storage, each value in "Header.<name in lower case>",
// a repeated name's values joined with commas there and kept apart in "Values.<name>").
// The values kept are the raw ones where `raw` has them (leading blanks).
void keep_headers(Object& o, const Headers& h, const std::vector<std::pair<std::size_t, std::string>>& raw) {
    if (h.empty()) return;
    auto value_of = [&](std::size_t i) -> const std::string& {
        for (const auto& r : raw)
            if (r.first == i) return r.second;
        return h[i].second;
    };
    struct Name {
        std::string key;          // lower case
        std::size_t first;        // the header giving its spelling
        std::vector<std::size_t> more;  // the headers repeating it
    };
    std::vector<Name> names;
    names.reserve(h.size());
    for (std::size_t i = 0; i < h.size(); ++i) {
        std::string key = lower(h[i].first);
        Name* found = nullptr;
        for (Name& n : names)
            if (n.key == key) found = &n;
        if (found) found->more.push_back(i);
        else names.push_back(Name{std::move(key), i, {}});
    }
    // the value properties of the headers most messages have, as names that stay put (the
    // interner finds them by address)
    static constexpr std::string_view kCommon[] = {"Header.from", "Header.to", "Header.cc", "Header.subject", "Header.date",
                                          "Header.message-id", "Header.mime-version", "Header.content-type",
                                          "Header.content-transfer-encoding", "Header.content-disposition",
                                          "Header.received", "Header.sender", "Header.reply-to"};
    ObjectPtr headers = model::child_of(o, "Headers", kHeaderCollectionType);
    lists::with_items(*headers, [&](lists::Items& items) {
        for (const Name& n : names) items.push_back(lists::text_element(text16(h[n.first].first)));
    });
    for (const Name& n : names) {
        std::string joined_value = value_of(n.first);
        for (std::size_t i : n.more) joined_value += "," + value_of(i);
        std::u16string v = text16(joined_value);
        std::string prop = "Header." + n.key;
        const char* name = prop.c_str();
        for (std::string_view c : kCommon)
            if (c == prop) name = c.data();  // a literal's: NUL-terminated
        model::put_text(*headers, name, &v);
        if (n.more.empty()) continue;
        ObjectPtr values = model::child_of(*headers, ("Values." + n.key).c_str(), mail_types::kStringList);
        lists::with_items(*values, [&](lists::Items& items) {
            items.push_back(lists::text_element(text16(value_of(n.first))));
            for (std::size_t i : n.more) items.push_back(lists::text_element(text16(value_of(i))));
        });
    }
}

// What a message is made of as its entities are read.
struct Reading {
    const Lines& lines;
    Object& mail;
    bool has_text = false, has_html = false;
    int depth = 0;  // multipart bodies open around the entity read now
};

// Multipart bodies nested deeper than this are refused, so that text made to nest without end
// cannot exhaust the stack.
constexpr int kMaxDepth = 32;

bool read_part(Reading& r, const Entity& e, const std::string& within);
bool date_value(const std::string& raw, int64_t* out);
bool content_type_object(const Parameters& p, ObjectPtr* out);
bool disposition_object(const Parameters& p, ObjectPtr* out);

bool text_of_leaf(Reading& r, const Entity& e, const Parameters& type, std::u16string* out) {
    std::string bytes;
    if (!leaf_bytes(r.lines, e, &bytes)) return false;
    const std::string* charset = type.get("charset");
    return decode_charset(bytes, charset ? *charset : std::string(), out);
}

// The name a part's headers give it: the disposition's file name, else the type's name
// (encoded words decoded, as mail programs write them there). False after raising.
bool part_name(const Parameters& type, const Parameters& disposition, std::u16string* out, bool* named) {
    const std::string* name = disposition.get("filename");
    if (!name) name = type.get("name");
    *named = name != nullptr;
    return !name || decode_words(*name, out);
}

// A leaf part as an attachment, an alternate view or a linked resource: its content type,
// its content id and its bytes. False after raising.
bool content_part(Reading& r, const Entity& e, const Parameters& type, const char* type_name, ObjectPtr* out) {
    std::string bytes;
    if (!leaf_bytes(r.lines, e, &bytes)) return false;
    ObjectPtr o = new_object(type_name);
    ObjectPtr ct;
    if (!content_type_object(type, &ct)) return false;
    model::put_object(*o, "ContentType", ct);
    static const char* const kEncodings[] = {"quoted-printable", "base64", "7bit", "8bit", "binary"};
    std::string cte = lower(trim(header(e.headers, "content-transfer-encoding")));
    if (cte.empty()) cte = "7bit";  // MIME's default
    for (int64_t k = 0; k < 5; ++k)
        if (cte == kEncodings[k]) model::set_int(*o, "TransferEncoding", k);
    std::string id = header(e.headers, "content-id");
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    if (!id.empty()) {
        std::u16string id16 = text16(id);
        model::put_text(*o, "ContentId", &id16);
    }
    ObjectPtr stream = new_object(kStreamType);
    if (!model::put_stream_bytes(*stream, std::vector<uint8_t>(bytes.begin(), bytes.end()))) return false;
    model::put_object(*o, "ContentStream", stream);
    *out = o;
    return true;
}

// A message/* part that is a whole message of its own (kept as its text, an embedded message).
bool embedded_type(const std::string& media) { return media == "message/rfc822" || media == "message/global"; }

// The message/* parts read as an attachment holding their text: the embedded messages and
// the reports a delivery or a read notice carries.
bool message_leaf(const std::string& media) {
    return embedded_type(media) || media == "message/delivery-status" || media == "message/global-delivery-status" ||
           media == "message/disposition-notification" || media == "message/feedback-report";
}

bool add_attachment(Reading& r, const Entity& e, const Parameters& type) {
    Parameters disposition;
    std::string disposition_text = header(e.headers, "content-disposition");
    if (!parse_parameters(disposition_text, &disposition)) return false;
    std::u16string n;
    bool named = false;
    if (!part_name(type, disposition, &n, &named)) return false;
    ObjectPtr a;
    if (!content_part(r, e, type, mail_types::kAttachment, &a)) return false;
    if (named) {
        model::put_text(*a, "Name", &n);
        model::put_text(*model::object_of(*a, "ContentType"), "Name", &n);
    }
    if (!disposition_text.empty()) {
        ObjectPtr d;
        if (!disposition_object(disposition, &d)) return false;
        model::put_object(*a, "ContentDisposition", d);
    }
    if (embedded_type(type.value)) model::set_bool(*a, "IsEmbeddedMessage", 1);
    keep_headers(*a, e.headers, e.raw);
    behaviour::append(*model::child_of(r.mail, "Attachments", mail_types::kAttachmentCollection), a);
    return true;
}

// The parts of a multipart entity, each read as an entity: the line of the first delimiter
// in *first, of the closing one (or the end) in *close; a body with no delimiter, or only
// the closing one, has no part (all of it before the close is the preamble). False after
// raising.
bool parts_of(Reading& r, const Entity& e, const Parameters& type, std::vector<Entity>* parts, std::size_t* first,
              std::size_t* close) {
    if (r.depth >= kMaxDepth) return refuse("multipart bodies nested deeper than " + std::to_string(kMaxDepth));
    const std::string* boundary = type.get("boundary");
    if (!boundary || boundary->empty()) return refuse("a " + type.value + " body without a boundary");
    std::string delimiter = "--" + *boundary;
    auto kind = [&](std::string_view l) {  // 0 no delimiter, 1 a delimiter, 2 the closing one
        if (l.compare(0, delimiter.size(), delimiter) != 0) return 0;
        std::size_t at = delimiter.size();
        bool closing = l.compare(at, 2, "--") == 0;
        if (closing) at += 2;
        if (l.find_first_not_of(" \t", at) != std::string::npos) return 0;
        return closing ? 2 : 1;
    };
    std::size_t i = e.body;
    while (i < e.end && kind(r.lines[i]) == 0) ++i;
    *first = *close = i;
    if (i == e.end || kind(r.lines[i]) == 2) return true;
    bool closed = false;
    while (i < e.end && !closed) {
        std::size_t start = ++i;
        while (i < e.end && kind(r.lines[i]) == 0) ++i;
        closed = i == e.end || kind(r.lines[i]) == 2;
        parts->emplace_back();
        if (!read_entity(r.lines, start, i, &parts->back())) return false;
    }
    *close = i;
    return true;
}

// The parts of a multipart/mixed, multipart/alternative or multipart/report entity (a report
// reads as mixed: its text, then the report and the message it is about as attachments),
// each read as an entity. False after raising.
bool read_multipart(Reading& r, const Entity& e, const Parameters& type, bool top) {
    std::vector<Entity> parts;
    std::size_t first = 0, close = 0;
    if (!parts_of(r, e, type, &parts, &first, &close)) return false;
    std::u16string preamble = text16(joined(r.lines, e.body, first));
    if (top && !preamble.empty()) model::put_text(r.mail, "Preamble", &preamble);
    const std::string& within = type.value == "multipart/alternative" ? type.value : std::string("multipart/mixed");
    for (const Entity& part : parts) {
        ++r.depth;
        bool ok = read_part(r, part, within);
        --r.depth;
        if (!ok) return false;
    }
    std::u16string epilogue = text16(joined(r.lines, std::min(close + 1, e.end), e.end));
    if (top && !epilogue.empty()) model::put_text(r.mail, "Epilogue", &epilogue);
    return true;
}

// A part of multipart/related other than its root, as a linked resource of `owner`'s
// collection. False after raising.
bool add_resource(Reading& r, const Entity& e, Object& owner) {
    Parameters type, disposition;
    if (!parse_parameters(header(e.headers, "content-type"), &type) ||
        !parse_parameters(header(e.headers, "content-disposition"), &disposition))
        return false;
    if (type.value.empty()) type.value = "text/plain";
    if (type.value.compare(0, 10, "multipart/") == 0 || type.value.compare(0, 8, "message/") == 0)
        return refuse("the media type \"" + type.value + "\" in multipart/related");
    ObjectPtr o;
    std::u16string n;
    bool named = false;
    if (!part_name(type, disposition, &n, &named) || !content_part(r, e, type, mail_types::kLinkedResource, &o))
        return false;
    if (named) model::put_text(*model::object_of(*o, "ContentType"), "Name", &n);
    behaviour::append(*model::child_of(owner, "LinkedResources", mail_types::kLinkedResourceCollection), o);
    return true;
}

// multipart/related in multipart/alternative after the HTML body: an alternate view (the
// first part) with its linked resources (the others). False after raising.
bool read_view(Reading& r, const Entity& e, const Parameters& type) {
    std::vector<Entity> parts;
    std::size_t first = 0, close = 0;
    if (!parts_of(r, e, type, &parts, &first, &close)) return false;
    if (parts.empty()) return true;
    Parameters view_type;
    if (!parse_parameters(header(parts[0].headers, "content-type"), &view_type)) return false;
    if (view_type.value.compare(0, 10, "multipart/") == 0 || view_type.value.compare(0, 8, "message/") == 0)
        return refuse("the media type \"" + view_type.value + "\" in multipart/related");
    ObjectPtr view;
    if (!content_part(r, parts[0], view_type, mail_types::kAlternateView, &view)) return false;
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (!add_resource(r, parts[i], *view)) return false;
    behaviour::append(*model::child_of(r.mail, "AlternateViews", mail_types::kAlternateViewCollection), view);
    return true;
}

// multipart/related elsewhere: its root (the part whose Content-ID the start parameter
// names, else the first) read as the part it is, so HTML gives the HTML body and
// multipart/alternative the bodies; the other parts are the message's linked resources.
bool read_related(Reading& r, const Entity& e, const Parameters& type, bool top) {
    std::vector<Entity> parts;
    std::size_t first = 0, close = 0;
    if (!parts_of(r, e, type, &parts, &first, &close)) return false;
    std::u16string preamble = text16(joined(r.lines, e.body, first));
    std::u16string epilogue = text16(joined(r.lines, std::min(close + 1, e.end), e.end));
    if (top && !preamble.empty()) model::put_text(r.mail, "Preamble", &preamble);
    if (top && !epilogue.empty()) model::put_text(r.mail, "Epilogue", &epilogue);
    std::size_t root = 0;
    if (const std::string* start = type.get("start"))
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (trim(header(parts[i].headers, "content-id")) == trim(*start)) root = i;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        ++r.depth;
        bool ok = i == root ? read_part(r, parts[i], type.value) : add_resource(r, parts[i], r.mail);
        --r.depth;
        if (!ok) return false;
    }
    return true;
}

// One entity of the message. `within` is the media type of the multipart holding it ("" at
// the top): text parts fill the bodies, other parts (and text that is an attachment, or a
// second text of a kind) become attachments; in multipart/alternative the plain text and the
// HTML are the bodies, and another text (text/enriched, a second HTML) an alternate view.
bool read_part(Reading& r, const Entity& e, const std::string& within) {
    Parameters type;
    if (!parse_parameters(header(e.headers, "content-type"), &type)) return false;
    if (type.value.empty()) type.value = "text/plain";
    bool in_alternative = within == "multipart/alternative";
    if (type.value == "multipart/mixed" || type.value == "multipart/alternative" || type.value == "multipart/report") {
        if (in_alternative) return refuse(type.value + " inside multipart/alternative");
        if (type.value == "multipart/alternative" && (r.has_text || r.has_html))
            return refuse("a second multipart/alternative body");
        return read_multipart(r, e, type, within.empty());
    }
    if (type.value == "multipart/related")
        return in_alternative && r.has_html ? read_view(r, e, type) : read_related(r, e, type, within.empty());
    if (type.value.compare(0, 10, "multipart/") == 0 || (type.value.compare(0, 8, "message/") == 0 && !message_leaf(type.value)))
        return refuse("the media type \"" + type.value + "\"");
    Parameters disposition;
    if (!parse_parameters(header(e.headers, "content-disposition"), &disposition)) return false;
    bool named = disposition.get("filename") || type.get("name");
    bool attached = disposition.value == "attachment" || named;
    bool plain = type.value == "text/plain", html = type.value == "text/html";
    if (in_alternative) {
        if (type.value.compare(0, 5, "text/") != 0 || attached)
            return refuse("the part of media type \"" + type.value + "\" in multipart/alternative");
        if (!(plain && !r.has_text) && !(html && !r.has_html)) {
            ObjectPtr view;
            if (!content_part(r, e, type, mail_types::kAlternateView, &view)) return false;
            behaviour::append(*model::child_of(r.mail, "AlternateViews", mail_types::kAlternateViewCollection), view);
            return true;
        }
    }
    if (!attached && ((plain && !r.has_text) || (html && !r.has_html))) {
        std::u16string text;
        if (!text_of_leaf(r, e, type, &text)) return false;
        if (plain) {
            model::put_text(r.mail, "Body", &text);
            r.has_text = true;
        } else {
            model::put_text(r.mail, "HtmlBody", &text);
            model::set_bool(r.mail, "IsBodyHtml", 1);
            r.has_html = true;
        }
        return true;
    }
    return add_attachment(r, e, type);
}

// A noncharacter, put between the "=" and "?" of each "=?" inside a quoted string so that no
// encoded word is read there (RFC 2047 section 5), and taken out again after decoding; an
// address header holding it is refused.
constexpr char16_t kNotAWord = u'\uFFFF';

std::u16string quoted_words_kept(const std::u16string& t) {
    std::u16string out;
    out.reserve(t.size());
    bool quoted = false;
    int comment = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char16_t c = t[i];
        out += c;
        if (c == u'\\' && (quoted || comment) && i + 1 < t.size()) {
            out += t[++i];
        } else if (c == u'"' && !comment) {
            quoted = !quoted;
        } else if (c == u'(' && !quoted) {
            ++comment;
        } else if (c == u')' && !quoted && comment) {
            --comment;
        } else if (quoted && c == u'=' && i + 1 < t.size() && t[i + 1] == u'?') {
            out += kNotAWord;
        }
    }
    return out;
}

bool read_addresses(Object& mail, const std::string& raw, const char* property, bool one) {
    std::u16string text = text16(raw);
    bool marked = text.find(u"=?") != std::u16string::npos && text.find(u'"') != std::u16string::npos;
    if (marked && text.find(kNotAWord) != std::u16string::npos) return refuse("the character U+FFFF in an address header");
    std::vector<keep::Address> found = keep::parse_addresses(marked ? quoted_words_kept(text) : text);
    for (keep::Address& a : found) {
        std::u16string name;
        if (!decode_words(tarvex_ref_text::utf8_of(a.name), &name)) return false;
        if (marked) {
            name.erase(std::remove(name.begin(), name.end(), kNotAWord), name.end());
            a.address.erase(std::remove(a.address.begin(), a.address.end(), kNotAWord), a.address.end());
        }
        a.name = name;
        ObjectPtr address = keep::address_object(mail_types::kAddress, "Address", "DisplayName", a);
        if (one) {
            model::put_object(mail, property, address);
            return true;
        }
        behaviour::append(*model::child_of(mail, property, mail_types::kAddressCollection), address);
    }
    return true;
}

// ---- writing -----------------------------------------------------------------------------

// A header value on one line (its line breaks become spaces).
std::string header_value(const std::u16string& t) {
    std::string s = tarvex_ref_text::utf8_of(t);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// An address as header text; "" for an address object that holds neither an address nor a
// name (one made by a first read of the property).
// A Date header of a DateTime value: a UTC value with the zone +0000; an unspecified or local
// one (the model keeps no offset) as its wall time with -0000, the zone that says none is known.
std::string date_header(int64_t value) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    civil::Time t = civil::time_of(value);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %s", kDays[t.weekday], static_cast<int>(t.day),
                  kMonths[t.month - 1], static_cast<int>(t.year), static_cast<int>(t.hour),
                  static_cast<int>(t.minute), static_cast<int>(t.second),
                  civil::kind_of(value) == civil::kUtc ? "+0000" : "-0000");
    return buf;
}

// The DateTime of a Date header ([day,] d mon yyyy hh:mm[:ss] [zone], comments left out): with
// a known zone the UTC instant; with -0000, no zone or an alphabetic zone of no known meaning
// (RFC 5322 section 4.3: all equivalent to -0000) the wall time of unspecified kind. False
// when the text is no such date (the header is then kept in the headers only).
bool date_value(const std::string& raw, int64_t* out) {
    std::vector<std::string> words;
    std::string word;
    int depth = 0;
    for (char ch : raw + " ") {
        if (ch == '(') ++depth;
        if (depth == 0 && (ch == ' ' || ch == '\t' || ch == ',' || ch == '\r' || ch == '\n')) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else if (depth == 0) {
            word += ch;
        }
        if (ch == ')' && depth > 0) --depth;
    }
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    std::size_t k = (!words.empty() && std::isalpha(static_cast<unsigned char>(words[0][0]))) ? 1 : 0;
    if (words.size() < k + 4) return false;
    auto number = [](const std::string& w, int64_t* v) {
        if (w.empty() || w.size() > 4) return false;
        *v = 0;
        for (char ch : w) {
            if (ch < '0' || ch > '9') return false;
            *v = *v * 10 + (ch - '0');
        }
        return true;
    };
    civil::Time t{};
    int64_t month = 0;
    for (int64_t m = 0; m < 12; ++m)
        if (lower(words[k + 1]) == kMonths[m]) month = m + 1;
    if (!number(words[k], &t.day) || !month || !number(words[k + 2], &t.year)) return false;
    if (words[k + 2].size() <= 2) t.year += t.year < 50 ? 2000 : 1900;
    t.month = month;
    const std::string& clock = words[k + 3];
    std::size_t c1 = clock.find(':'), c2 = clock.find(':', c1 == std::string::npos ? c1 : c1 + 1);
    if (c1 == std::string::npos || !number(clock.substr(0, c1), &t.hour) ||
        !number(clock.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), &t.minute) ||
        (c2 != std::string::npos && !number(clock.substr(c2 + 1), &t.second)))
        return false;
    if (t.year < 1 || t.year > 9999 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60)
        return false;
    if (t.second == 60) t.second = 59;  // a leap second reads as the second before it
    std::string zone = words.size() > k + 4 ? words[k + 4] : "-0000";
    int64_t offset = 0;  // minutes east of UTC
    int kind = civil::kUtc;
    if (zone == "-0000") {
        kind = civil::kUnspecified;
    } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
        int64_t hhmm;
        if (!number(zone.substr(1), &hhmm) || hhmm % 100 > 59) return false;
        offset = (hhmm / 100 * 60 + hhmm % 100) * (zone[0] == '-' ? -1 : 1);
    } else {
        static const struct { const char* name; int64_t hours; } kZones[] = {
            {"ut", 0}, {"utc", 0}, {"gmt", 0}, {"z", 0}, {"ast", -4}, {"adt", -3}, {"est", -5}, {"edt", -4},
            {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
        bool known = false, alphabetic = true;
        for (char ch : zone) alphabetic = alphabetic && std::isalpha(static_cast<unsigned char>(ch));
        for (const auto& z : kZones)
            if (lower(zone) == z.name) {
                offset = z.hours * 60;
                known = true;
            }
        if (!known && !alphabetic) return false;
        if (!known) kind = civil::kUnspecified;
    }
    int64_t days_in_month = civil::days_of(t.month == 12 ? t.year + 1 : t.year, t.month == 12 ? 1 : t.month + 1, 1) -
                            civil::days_of(t.year, t.month, 1);
    if (t.day > days_in_month) return false;
    int64_t value = civil::value_of(t, civil::kUnspecified) - offset * 60 * civil::kTicksPerSecond;
    if (value < 0 || value > civil::kTickMask) return false;
    *out = value | (static_cast<int64_t>(kind) << 62);
    return true;
}

std::string base64_lines(const std::vector<uint8_t>& data);

// Header text of a field's value: as it stands when it is printable ASCII (and holds no "=?"),
// else RFC 2047 encoded words (UTF-8, base64, at most 45 bytes of text each, so a word stays
// within 75 characters), which mail programs read where raw 8-bit text is not allowed.
std::string encoded_words(const std::string& utf8) {
    bool plain = utf8.find("=?") == std::string::npos;
    for (unsigned char c : utf8) plain = plain && ((c >= 0x20 && c < 0x7F) || c == '\t');
    if (plain) return utf8;
    std::string out;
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

std::string address_text(Object& address) {
    std::u16string a, name;
    if (!model::text_of(address, "Address", &a) && !(model::text_of(address, "DisplayName", &name) && !name.empty()))
        return std::string();
    std::string value = header_value(a);
    if (!model::text_of(address, "DisplayName", &name) || name.empty()) return value;
    std::string words = encoded_words(header_value(name));
    if (words != header_value(name)) return words + " <" + value + ">";  // an encoded word is not quoted
    std::string quoted;
    for (char c : header_value(name)) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "\"" + quoted + "\" <" + value + ">";
}

// A parameter: quoted when it is printable ASCII, else in the RFC 2231 form.
std::string parameter(const char* name, const std::u16string& value) {
    std::string v = header_value(value);
    bool plain = true;
    for (unsigned char c : v) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    if (plain) return std::string("; ") + name + "=\"" + v + "\"";
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = std::string("; ") + name + "*=utf-8''";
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

std::string base64_lines(const std::vector<uint8_t>& data) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        uint32_t n = static_cast<uint32_t>(data[i]) << 16;
        if (i + 1 < data.size()) n |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (i + 2 < data.size()) n |= data[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kAlphabet[n & 63] : '=';
        if ((column += 4) == 76 && i + 3 < data.size()) {
            out += '\n';
            column = 0;
        }
    }
    return out;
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

bool other_headers(Object& o, const std::vector<std::string>& written, std::string* out,
                   const FieldLine& field_line = nullptr) {
    ObjectPtr headers = model::object_of(o, "Headers");
    if (!headers) return true;
    std::vector<std::u16string> names;
    lists::with_items(*headers, [&](lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text) names.push_back(e.text());
    });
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
        std::vector<std::u16string> kept;
        if (ObjectPtr values = model::object_of(*headers, ("Values." + key).c_str()))
            lists::with_items(*values, [&](lists::Items& items) {
                for (const lists::Element& e : items)
                    if (e.type() == lists::ElementType::Text) kept.push_back(e.text());
            });
        std::u16string again;
        for (std::size_t i = 0; i < kept.size(); ++i) again += (i ? u"," : u"") + kept[i];
        if (kept.empty() || again != value) kept.assign(1, value);
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (!field_line || !field_line(key, kept[i], i))
                *out += folded(name + ": " + header_text(kept[i]), name.size() + 2) + "\n";
    }
    return true;
}

// Quoted-printable text (RFC 2045) ending with a soft line break, so that the line break
// after it is not the text's.
std::string quoted_printable(const std::string& t) {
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
// or a NUL that a line-based reader would not give back. `whole` (a single-part message's
// body, whose last line break a reader keeps) takes quoted-printable for text that does not
// end with one.
std::string text_part(const char* media_type, const std::u16string& text, bool whole = false) {
    std::string t = tarvex_ref_text::utf8_of(text);
    bool eight = t.find('\r') == std::string::npos && t.find('\0') == std::string::npos;
    bool quoted = eight && whole && !t.empty() && t.back() != '\n';
    std::string out = std::string("Content-Type: ") + media_type + "; charset=utf-8\nContent-Transfer-Encoding: " +
                      (quoted ? "quoted-printable" : eight ? "8bit" : "base64") + "\n\n";
    return out + (quoted ? quoted_printable(t) : eight ? t : base64_lines(std::vector<uint8_t>(t.begin(), t.end())));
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

// The parts as a multipart body of that kind, under a boundary none of them holds.
std::string multipart(const char* kind, const std::vector<std::string>& parts, const std::u16string* preamble = nullptr,
                      const std::u16string* epilogue = nullptr) {
    std::string boundary;
    for (int n = 0;; ++n) {
        boundary = "=_mbox_part_" + std::to_string(n);
        bool used = false;
        for (const std::string& p : parts) used = used || p.find("--" + boundary) != std::string::npos;
        if (!used) break;
    }
    std::string out = std::string("Content-Type: multipart/") + kind + "; boundary=\"" + boundary + "\"\n\n";
    if (preamble) out += tarvex_ref_text::utf8_of(*preamble) + "\n";
    for (const std::string& p : parts) out += "--" + boundary + "\n" + p + "\n";
    out += "--" + boundary + "--";
    return epilogue ? out + "\n" + tarvex_ref_text::utf8_of(*epilogue) : out;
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

const std::vector<std::string> kPartHeaders = {"content-type", "content-transfer-encoding", "content-disposition",
                                               "content-id", "mime-version"};

// An attachment (or, not `attached`, an alternate view or a linked resource) as a base64
// part. False after a raise or a failed read of its content.
bool attachment_part(Object& a, std::string* out, bool attached = true) {
    std::vector<uint8_t> bytes;
    if (ObjectPtr stream = model::object_of(a, "ContentStream"))
        if (!model::content_bytes(*stream, &bytes)) return false;
    std::u16string media = u"application/octet-stream", name, id;
    ObjectPtr ct = model::object_of(a, "ContentType");
    std::u16string given;
    if (ct && model::text_of(*ct, "MediaType", &given) && !given.empty()) media = given;
    bool named = model::text_of(a, "Name", &name) || (ct && model::text_of(*ct, "Name", &name));
    std::u16string charset;
    bool has_charset = ct && model::text_of(*ct, "CharSet", &charset) && !charset.empty();
    std::string p = "Content-Type: " + header_value(media) + (named ? parameter("name", name) : "") +
                    (has_charset ? parameter("charset", charset) : "") + "\n";
    int64_t encoding = kBase64;
    model::int_of(a, "TransferEncoding", &encoding);
    std::string body = encoded_content(bytes, &encoding);
    p += std::string("Content-Transfer-Encoding: ") + encoding_name(encoding) + "\n";
    if (attached) p += "Content-Disposition: attachment" + (named ? parameter("filename", name) : "") + "\n";
    if (model::text_of(a, "ContentId", &id) && !id.empty()) p += "Content-ID: <" + header_value(id) + ">\n";
    if (!other_headers(a, kPartHeaders, &p)) return false;
    *out = p + "\n" + body;
    return true;
}

// The value of a header that a row of the field table names, into the message. The first of
// a repeated single-valued header is the one read; address lists gather every line's.
bool read_field(Object& mail, const mail_fields::Field& f, const std::string& raw) {
    using mail_fields::Kind;
    int64_t v = 0;
    switch (f.kind) {
        case Kind::Text: {  // every line decoded (one not read is refused), the first kept
            std::u16string t, first;
            if (!decode_words(raw, &t)) return false;
            if (!model::text_of(mail, f.mail, &first)) model::put_text(mail, f.mail, &t);
            return true;
        }
        case Kind::Date:
            if (!model::int_of(mail, f.mail, &v) && date_value(raw, &v)) model::set_datetime(mail, f.mail, v);
            return true;
        case Kind::Priority: {
            std::string t = trim(raw);
            char d = t.empty() ? '3' : t[0];
            if (!model::int_of(mail, f.mail, &v)) model::set_int(mail, f.mail, d == '1' || d == '2' ? 2 : d == '4' || d == '5' ? 1 : 0);
            return true;
        }
        case Kind::Sensitivity: {
            static const char* const kNames[] = {"normal", "personal", "private", "company-confidential"};
            std::string t = lower(trim(raw));
            for (int i = 0; i < 4; ++i)
                if (t == kNames[i] && !model::int_of(mail, f.mail, &v)) model::set_int(mail, f.mail, i + 1);
            return true;
        }
        case Kind::Draft:
            if (trim(raw) == "1") model::set_bool(mail, f.mail, 1);
            return true;
        case Kind::Address:
            return model::object_of(mail, f.mail) || read_addresses(mail, raw, f.mail, true);
        case Kind::Addresses:
            return read_addresses(mail, raw, f.mail, false);
        case Kind::Number: {
            std::string t = trim(raw);
            char* end = nullptr;
            long long n = std::strtoll(t.c_str(), &end, 10);
            if (!t.empty() && end && !*end && !model::int_of(mail, f.mail, &v)) model::set_int(mail, f.mail, n);
            return true;
        }
        case Kind::Own:
            return true;
    }
    return true;
}

// ---- content types and dispositions -------------------------------------------------------

constexpr const char* kContentDispositionType = "Tarvex.Email.Mime.ContentDisposition";
constexpr const char* kParametersType = "Tarvex.Email.Mime.TrackingStringDictionary";

// The parameters as the object's Parameters dictionary (parameters_put's layout).
void put_parameters(Object& o, const Parameters& p) {
    if (p.params.empty()) return;
    ObjectPtr d = model::child_of(o, "Parameters", kParametersType);
    for (const auto& kv : p.params) {
        std::u16string v = text16(kv.second);
        parameters_put(*d, text16(kv.first), &v);
    }
}

// The ContentType of parsed parameters: the media type, the charset, name and boundary
// parameters (the name's encoded words decoded) and every parameter in its dictionary.
// False after raising.
bool content_type_object(const Parameters& p, ObjectPtr* out) {
    ObjectPtr ct = new_object(mail_types::kContentType);
    std::u16string media = text16(p.value.empty() ? "text/plain" : p.value);
    model::put_text(*ct, "MediaType", &media);
    static const struct { const char* param; const char* property; } kNamed[] = {
        {"charset", "CharSet"}, {"name", "Name"}, {"boundary", "Boundary"}};
    for (const auto& n : kNamed) {
        const std::string* v = p.get(n.param);
        if (!v) continue;
        std::u16string t;
        if (n.param[0] == 'n' ? !decode_words(*v, &t) : (t = text16(*v), false)) return false;
        model::put_text(*ct, n.property, &t);
    }
    put_parameters(*ct, p);
    *out = ct;
    return true;
}

// The ContentDisposition of parsed parameters (RFC 2183): the type, inline for "inline", the
// file name (encoded words decoded), the three dates that read as dates, a size of digits,
// and every parameter in its dictionary. False after raising.
bool disposition_object(const Parameters& p, ObjectPtr* out) {
    ObjectPtr d = new_object(kContentDispositionType);
    std::u16string type = text16(p.value);
    if (!p.value.empty()) model::put_text(*d, "DispositionType", &type);
    model::set_bool(*d, "Inline", p.value == "inline");
    if (const std::string* name = p.get("filename")) {
        std::u16string n;
        if (!decode_words(*name, &n)) return false;
        model::put_text(*d, "FileName", &n);
    }
    static const struct { const char* param; const char* property; } kDates[] = {
        {"creation-date", "CreationDate"}, {"modification-date", "ModificationDate"}, {"read-date", "ReadDate"}};
    for (const auto& k : kDates) {
        int64_t when = 0;
        const std::string* v = p.get(k.param);
        if (v && date_value(*v, &when)) model::set_datetime(*d, k.property, when);
    }
    const std::string* size = p.get("size");
    if (size && !size->empty() && size->size() <= 18 && size->find_first_not_of("0123456789") == std::string::npos)
        model::set_int(*d, "Size", std::atoll(size->c_str()));
    put_parameters(*d, p);
    *out = d;
    return true;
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
            if (model::text_of(mail, f.mail, &t)) value->assign(encoded_words(header_value(t)));
            break;
        case Kind::Date:
            if (model::int_of(mail, f.mail, &v)) value->assign(date_header(v));
            break;
        case Kind::Priority:
            if (model::int_of(mail, f.mail, &v) && (v == 1 || v == 2)) value->assign(v == 2 ? "1 (Highest)" : "5 (Lowest)");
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
            if (ObjectPtr a = model::object_of(mail, f.mail)) value->assign(address_text(*a));
            break;
        case Kind::Addresses: {
            ObjectPtr list = model::object_of(mail, f.mail);
            for (const ObjectPtr& a : list ? behaviour::objects_in(*list) : std::vector<ObjectPtr>()) {
                std::string one = address_text(*a);
                if (!one.empty()) *value += (value->empty() ? "" : ", ") + one;
            }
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

// The message as MIME text: its header lines, then its body, each line ending with a line
// break. False after a raise or a failed callback.
bool entity_text(Object& mail, std::string* out) {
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
        std::string key, value;
        bool line, met;
    };
    std::vector<Row> rows;
    for (const mail_fields::Field& f : mail_fields::kFields) {
        if (!f.header) continue;
        std::string value;
        bool line = false;
        if (!field_text(mail, f, &value, &line)) return false;
        if (line) head += folded(std::string(f.header) + ": " + value, std::strlen(f.header) + 2) + "\n";
        rows.push_back(Row{&f, lower(f.header), value, line, false});
    }
    ObjectPtr collection = model::object_of(mail, "Headers");
    bool failed = false;  // a value under a field's name that the reader refuses (raised)
    FieldLine field_line = [&](const std::string& key, const std::u16string& v, std::size_t index) {
        for (Row& w : rows) {
            if (w.key != key) continue;
            int64_t read = 0;
            if (collection) model::int_of(*collection, ("Read." + key).c_str(), &read);
            if (static_cast<int64_t>(index) < read) return index == 0 || w.field->kind == mail_fields::Kind::Addresses;
            if (read > 0 || !w.line || w.met) return false;
            bool same = header_value(v) == w.value;
            if (!same) {  // the value as the reader reads it, written again
                ObjectPtr scratch = new_object(mail_types::kMessage);
                std::string again;
                bool line = false;
                if (!read_field(*scratch, *w.field, tarvex_ref_text::utf8_of(v))) {
                    failed = true;
                    return true;
                }
                same = field_text(*scratch, *w.field, &again, &line) && again == w.value;
            }
            if (same) w.met = true;
            return same;
        }
        return false;
    };
    if (!other_headers(mail, written, &head, field_line) || failed) return false;

    std::u16string body, html;
    bool has_body = model::text_of(mail, "Body", &body), has_html = model::text_of(mail, "HtmlBody", &html);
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
    bool outermost = attachments.empty() && resources.empty();  // the bodies' entity is the message's
    std::string entity;
    if ((has_body && has_html) || !views.empty()) {
        // the bodies, then each alternate view as multipart/related: the view, its resources
        std::vector<std::string> parts;
        if (has_body || !has_html) parts.push_back(text_part("text/plain", body));
        if (has_html) parts.push_back(text_part("text/html", html));
        for (const ObjectPtr& v : views) {
            std::vector<std::string> related(1);
            if (!attachment_part(*v, &related[0], false)) return false;
            ObjectPtr resources = model::object_of(*v, "LinkedResources");
            for (const ObjectPtr& r : resources ? behaviour::objects_in(*resources) : std::vector<ObjectPtr>()) {
                related.emplace_back();
                if (!attachment_part(*r, &related.back(), false)) return false;
            }
            parts.push_back(multipart("related", related));
        }
        entity = multipart("alternative", parts, outermost ? before : nullptr, outermost ? after : nullptr);
    } else if (has_html) {
        entity = text_part("text/html", html, outermost);
    } else if (outermost && plain_ascii(body)) {
        entity = "\n" + tarvex_ref_text::utf8_of(body);  // MIME's defaults: text/plain, us-ascii, 7bit
    } else {
        entity = text_part("text/plain", body, outermost);
    }
    if (!resources.empty()) {  // the message's linked resources: the bodies' multipart/related
        std::vector<std::string> related = {entity};
        for (const ObjectPtr& r : resources) {
            related.emplace_back();
            if (!attachment_part(*r, &related.back(), false)) return false;
        }
        bool alone = attachments.empty();
        entity = multipart("related", related, alone ? before : nullptr, alone ? after : nullptr);
    }
    if (!attachments.empty()) {
        std::vector<std::string> parts = {entity};
        for (const ObjectPtr& a : attachments) {
            std::string part;
            if (!attachment_part(*a, &part)) return false;
            parts.push_back(part);
        }
        entity = multipart("mixed", parts, before, after);
    }
    // the entity's own headers end the message's; the text ends with a line break
    *out = head + (entity[0] == '\n' ? "" : "MIME-Version: 1.0\n") + entity;
    if (out->back() != '\n') *out += '\n';
    return true;
}

// The lines of a message's text (a carriage return before a line break dropped), with one ">"
// taken from each line after the first reading ">From ", ">>From ", ... when `unquote`.
Lines lines_of(const std::string& text, bool unquote) {
    Lines lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!lines.empty() && unquote && !line.empty() && line[0] == '>' && quoted_from(line, 1)) line.remove_prefix(1);
        lines.push_back(line);
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

// The message of lines [first, end) into a new MailMessage. False after raising.
bool read_lines(const Lines& lines, std::size_t first, std::size_t end, bool terminated, ObjectPtr* out) {
    *out = new_object(mail_types::kMessage);
    Object& mail = **out;
    Entity top;
    if (!read_entity(lines, first, end, &top)) return false;
    top.terminated = terminated;
    keep_headers(mail, top.headers, top.raw);
    constexpr std::size_t kRows = sizeof(mail_fields::kFields) / sizeof(mail_fields::kFields[0]);
    int64_t lines_read[kRows] = {};
    for (const auto& kv : top.headers)
        for (std::size_t i = 0; i < kRows; ++i) {
            const mail_fields::Field& f = mail_fields::kFields[i];
            if (!f.header || !same_header(kv.first, f.header)) continue;
            ++lines_read[i];
            if (!read_field(mail, f, kv.second)) return false;
        }
    // the lines each field was read from, which a write of the message leaves to the field
    if (ObjectPtr headers = model::object_of(mail, "Headers"))
        for (std::size_t i = 0; i < kRows; ++i)
            if (lines_read[i]) model::set_int(*headers, ("Read." + lower(mail_fields::kFields[i].header)).c_str(), lines_read[i]);
    Reading r{lines, mail};
    if (!read_part(r, top, std::string())) return false;
    if (!r.has_text && !r.has_html) {
        std::u16string empty;
        model::put_text(mail, "Body", &empty);
    }
    return true;
}

}  // namespace

bool is_from_line(const std::string& line) { return line.compare(0, 5, "From ") == 0; }

bool read_message(const std::string& text, bool unquote, Message* out) {
    Lines lines = lines_of(text, unquote);
    if (lines.empty()) return false;
    std::size_t end = lines.size();
    if (end > 1 && lines[end - 1].empty()) --end;  // the empty line that ends the message
    out->marker = lines[0];
    return read_lines(lines, 1, end, text.back() == '\n', &out->mail);
}

bool message_text(Object& mail, const std::string& marker, std::string* out) {
    set_format("MBOX");
    std::string text;
    if (!entity_text(mail, &text)) return false;
    // each line reading as a "From " line is quoted; an empty line ends the message
    std::string result;
    result.reserve(marker.size() + text.size() + 64);
    result += marker + "\n";
    for (std::size_t start = 0; start < text.size();) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        std::string_view line(text.data() + start, end - start);
        if (quoted_from(line, 0)) result += '>';
        result.append(line.data(), line.size());
        result += '\n';
        start = end + 1;
    }
    *out = result + "\n";
    return true;
}

bool read_mime(const std::string& text, ObjectPtr* out) {
    set_format("EML");
    Lines lines = lines_of(text, false);
    bool ok = read_lines(lines, 0, lines.size(), !text.empty() && text.back() == '\n', out);
    set_format("MBOX");
    return ok;
}

bool mime_text(Object& mail, std::string* out) {
    set_format("EML");
    bool ok = entity_text(mail, out);
    set_format("MBOX");
    return ok;
}

std::string marker_for(Object& mail, const std::u16string* given) {
    if (given) {
        std::string g = header_value(*given);
        if (is_from_line(g)) return g;
    }
    std::u16string address;
    if (ObjectPtr from = model::object_of(mail, "From")) model::text_of(*from, "Address", &address);
    std::string a = header_value(address);
    for (char& c : a)
        if (c == ' ') c = '_';
    return "From " + (a.empty() ? std::string("-") : a);
}

// ---- the parameter dictionary, content types and dispositions --------------------------------

namespace {

std::string value_key(const std::u16string& key) { return "Value." + tarvex_ref_text::utf8_of(key); }

// A header value given to a constructor, parsed by the reader's parameter parser. False
// after raising: an empty text, or one holding a line break, is no header value.
bool parameters_of_text(const std::u16string& text, const char* what, Parameters* out) {
    std::string t = tarvex_ref_text::utf8_of(text);
    if (trim(t).empty() || t.find_first_of("\r\n") != std::string::npos) {
        raise_managed("FormatException", std::string("The specified ") + what + " is invalid.");
        return false;
    }
    return parse_parameters(t, out);
}

}  // namespace

bool parameters_has(Object& d, const std::u16string& key) {
    std::u16string k = tarvex_ref_text::ascii_lower(key);
    bool found = false;
    if (ObjectPtr keys = model::object_of(d, "Keys"))
        lists::with_items(*keys, [&](lists::Items& items) {
            for (const lists::Element& e : items) found = found || (e.type() == lists::ElementType::Text && e.text() == k);
        });
    return found;
}

void parameters_put(Object& d, const std::u16string& key, const std::u16string* value) {
    std::u16string k = tarvex_ref_text::ascii_lower(key);
    if (!parameters_has(d, k)) {
        ObjectPtr keys = model::child_of(d, "Keys", mail_types::kStringList);
        lists::with_items(*keys, [&](lists::Items& items) { items.push_back(lists::text_element(k)); });
    }
    model::put_text(d, value_key(k).c_str(), value);
}

bool parameters_remove(Object& d, const std::u16string& key) {
    std::u16string k = tarvex_ref_text::ascii_lower(key);
    bool found = false;
    if (ObjectPtr keys = model::object_of(d, "Keys"))
        lists::with_items(*keys, [&](lists::Items& items) {
            for (std::size_t i = 0; i < items.size() && !found; ++i)
                if (items[i].type() == lists::ElementType::Text && items[i].text() == k) {
                    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                    found = true;
                }
        });
    if (found) model::put_text(d, value_key(k).c_str(), nullptr);
    return found;
}

void parameters_clear(Object& d) {
    ObjectPtr keys = model::object_of(d, "Keys");
    if (!keys) return;
    std::vector<std::u16string> all;
    lists::with_items(*keys, [&](lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text) all.push_back(e.text());
        items.clear();
    });
    for (const std::u16string& k : all) model::put_text(d, value_key(k).c_str(), nullptr);
}

bool charset_known(const std::string& name) {
    std::string c = lower(trim(name));
    if (c.empty() || c == "utf-8" || c == "utf8" || c == "us-ascii" || c == "ascii") return true;
    if (!plain_charset_name(c)) return false;
    iconv_t cd = iconv_open("UTF-16LE", c.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

bool parse_content_type(const std::u16string& text, ObjectPtr* out) {
    Parameters p;
    if (!parameters_of_text(text, "content type", &p)) return false;
    std::size_t slash = p.value.find('/');
    bool token = !p.value.empty() && p.value.find_first_of(" \t\"()<>@,;:\\[]?=") == std::string::npos;
    if (!token || slash == 0 || slash == std::string::npos || slash + 1 == p.value.size() ||
        p.value.find('/', slash + 1) != std::string::npos) {
        raise_managed("FormatException", "The specified content type is invalid.");
        return false;
    }
    const std::string* charset = p.get("charset");
    if (charset && !charset_known(*charset)) {
        std::string shown = *charset;
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
        raise_managed("NotSupportedException", "The reference managed side does not model the charset \"" + shown + "\".");
        return false;
    }
    return content_type_object(p, out);
}

bool parse_content_disposition(const std::u16string& text, ObjectPtr* out) {
    Parameters p;
    if (!parameters_of_text(text, "content disposition", &p)) return false;
    if (p.value.empty() || p.value.find_first_of(" \t\"()<>@,;:\\/[]?=") != std::string::npos) {
        raise_managed("FormatException", "The specified content disposition is invalid.");
        return false;
    }
    return disposition_object(p, out);
}

}  // namespace mbox
}  // namespace tarvex_ref
