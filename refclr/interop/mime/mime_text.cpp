// What the MIME reader and writer share (mime_internal.h): ASCII case and blanks, the
// refusal of what is not read, charsets through iconv, and the transfer and header encodings
// a reader undoes (base64, quoted-printable, RFC 2047 encoded words); and the lines of a
// message's text that its tree keeps (mime_tree.h).
#include "mime/mime_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <iconv.h>

#include "../../common/text.h"
#include "objects/model_helpers.h"
#include "mime/mime_tree.h"

namespace tarvex_ref {
namespace mime {

// True when `name` is `lower_name` but for the case of its letters. The lengths are compared
// first: most names asked of an entity share its headers' "content-" but not their length.
bool same_name(const std::string& name, std::string_view lower_name) {
    if (name.size() != lower_name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_name[i]) return false;
    }
    return true;
}

// As same_name, both sides in any case (ASCII letters).
bool entity_header(std::string_view name) {
    static const char* const kOwn[] = {"type", "transfer-encoding", "disposition", "id", "description", "location",
                                       "language", "md5", "base", "duration", "features", "alternative"};
    if (name.size() <= 8 || !same_header(std::string(name.substr(0, 8)), "content-")) return false;
    std::string rest(name.substr(8));
    for (const char* own : kOwn)
        if (same_header(rest, own)) return true;
    return false;
}

bool same_name_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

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

// The format whose text is read or written now, as refusals name it ("MBOX", "EML"), kept on
// the current call.
const char* format_now() {
    const Call* c = current_call();
    return c && c->format ? c->format : "MBOX";
}

void set_format(const char* format) {
    if (const Call* c = current_call()) c->format = format;
}

std::string shown(const std::string& text) {
    std::u16string t = text16(text);
    for (char16_t& c : t)
        if (c < 0x20 || c == 0x7F || c == 0xFFFD) c = u'?';
    return tarvex_ref_text::utf8_of(t);
}

// Raises the refusal that names what is not read; the text quoted from the data is shown as
// it stands (shown()).
bool refuse(std::string what) {
    what = shown(what);
    raise_managed("NotSupportedException", "The reference managed side does not read " + what + " in " + format_now() + " text.");
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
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

namespace {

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

}  // namespace

int encode_charset(const std::u16string& text, const std::string& charset, std::string* out) {
    std::string c = lower(trim(charset));
    out->clear();
    if (c.empty() || c == "utf-8" || c == "utf8") {
        *out = tarvex_ref_text::utf8_of(text);
        return 1;
    }
    if (!plain_charset_name(c)) return 0;
    iconv_t cd = iconv_open(c.c_str(), "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    std::string in;
    in.reserve(text.size() * 2);
    for (char16_t u : text) {
        in.push_back(static_cast<char>(u & 0xFF));
        in.push_back(static_cast<char>(u >> 8));
    }
    char* src = in.empty() ? nullptr : &in[0];
    std::size_t left = in.size();
    char buf[4096];
    int result = 1;
    for (bool flushing = false;;) {
        char* dst = buf;
        std::size_t room = sizeof buf;
        std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &room) : iconv(cd, &src, &left, &dst, &room);
        int err = errno;
        out->append(buf, sizeof buf - room);
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;  // back to the initial shift state (iso-2022-jp and its kind)
            continue;
        }
        if (err == E2BIG) continue;
        result = -1;  // a character the charset has no bytes for (EILSEQ), or half a pair (EINVAL)
        break;
    }
    iconv_close(cd);
    return result;
}

// Text in a charset this side reads (utf-8, us-ascii and latin-1 directly, any other that
// iconv knows through it); an unknown charset is refused.
DirectCharset direct_charset(const std::string& c) {
    if (c.empty() || c == "utf-8" || c == "utf8" || c == "us-ascii" || c == "ascii") return DirectCharset::Utf8;
    if (c == "iso-8859-1" || c == "iso_8859-1" || c == "latin-1" || c == "latin1" || c == "l1")
        return DirectCharset::Latin1;
    return DirectCharset::None;
}

bool decode_charset(const std::string& bytes, const std::string& charset, std::u16string* out) {
    std::string c = lower(trim(charset));
    switch (direct_charset(c)) {
        case DirectCharset::Utf8:
            *out = text16(bytes);
            return true;
        case DirectCharset::Latin1:
            out->clear();
            for (unsigned char b : bytes) out->push_back(static_cast<char16_t>(b));
            return true;
        case DirectCharset::None:
            break;
    }
    if (iconv_decode(bytes, c, out)) return true;
    return refuse("the charset \"" + charset + "\"");
}

namespace {

// The value of each byte in base64: a digit's 0-63, or one of these.
constexpr uint8_t kBlank = 0x40, kPad = 0x41, kNotBase64 = 0x80;

struct Base64Table {
    uint8_t v[256];
    constexpr Base64Table() : v() {
        for (int c = 0; c < 256; ++c) v[c] = kNotBase64;
        for (int c = 0; c < 26; ++c) {
            v['A' + c] = static_cast<uint8_t>(c);
            v['a' + c] = static_cast<uint8_t>(26 + c);
        }
        for (int c = 0; c < 10; ++c) v['0' + c] = static_cast<uint8_t>(52 + c);
        v['+'] = 62;
        v['/'] = 63;
        v['='] = kPad;
        v[' '] = v['\t'] = v['\n'] = v['\r'] = kBlank;
    }
};
constexpr Base64Table kBase64;

// Each digit's value in its place in a group of four (18, 12, 6 and 0 bits up), and kNotDigit
// for every other byte: a group's 24 bits are the four values or'ed, and kNotDigit is set when
// one of the four is no digit.
constexpr uint32_t kNotDigit = 0x80000000u;
struct Base64Places {
    uint32_t v[4][256];
    constexpr Base64Places() : v() {
        for (int p = 0; p < 4; ++p)
            for (int c = 0; c < 256; ++c)
                v[p][c] = kBase64.v[c] < 64 ? static_cast<uint32_t>(kBase64.v[c]) << (18 - 6 * p) : kNotDigit;
    }
};
constexpr Base64Places kPlaces;

}  // namespace

bool Base64Decoder::feed(std::string_view text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* e = s + text.size();
    while (!ended_ && s < e) {
        // four digits at a time while the bytes before them are whole
        if (bits_ == 0) {
            for (; e - s >= 4; s += 4, out_ += 3) {
                uint32_t q = kPlaces.v[0][s[0]] | kPlaces.v[1][s[1]] | kPlaces.v[2][s[2]] | kPlaces.v[3][s[3]];
                if (q & kNotDigit) break;
                out_[0] = static_cast<unsigned char>(q >> 16);
                out_[1] = static_cast<unsigned char>(q >> 8);
                out_[2] = static_cast<unsigned char>(q);
            }
            if (s == e) break;
        }
        if (!step<true>(*s)) return false;
        ++s;
    }
    return true;
}

template <bool Write>
bool Base64Decoder::step(unsigned char c) {
    uint8_t v = kBase64.v[c];
    if (v < 64) {
        pads_ = 0;
        if (Write) {
            acc_ = acc_ << 6 | v;
            bits_ += 6;
            if (bits_ >= 8) {
                bits_ -= 8;
                *out_++ = static_cast<unsigned char>(acc_ >> bits_);
            }
        } else {
            bits_ = (bits_ + 6) % 8;
        }
    } else if (v == kPad) {
        // padding ends the data where it completes a group: one "=" after three digits,
        // two after two (blanks between them); elsewhere it is passed over, as Python's
        // email reads it
        if (bits_ == 2 || (bits_ == 4 && ++pads_ == 2)) ended_ = true;
    } else if (v != kBlank) {
        return refuse("base64 text holding the character \"" + std::string(1, static_cast<char>(c)) + "\"");
    }
    return true;
}

namespace {

// The bytes of a 16-byte piece that are base64 digits, and those that are blanks or line
// breaks, as bit masks.
struct Sixteen {
    unsigned digits, blanks;
};

inline Sixteen classify(const unsigned char* s) {
#if defined(__SSE2__)
    // a byte x is in [lo, lo + n) when x - lo, unsigned, is below n: min(x - lo, n - 1) == x - lo
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    auto in = [](__m128i v, char lo, char n) {
        __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(lo));
        return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(n - 1))), d);
    };
    // letters of either case as lower case (0x20 set), and "+" (0x2B) beside "/" (0x2F) as 0x2F
    __m128i letter = in(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 26);
    __m128i other = _mm_or_si128(in(x, '0', 10), _mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(0x04)), _mm_set1_epi8('/')));
    // the blanks: space, tab (0x09), LF (0x0A) and CR (0x0D)
    __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')),
                                 _mm_or_si128(in(x, '\t', 2), _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
    return Sixteen{static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letter, other))),
                   static_cast<unsigned>(_mm_movemask_epi8(blank))};
#else
    Sixteen r{0, 0};
    for (int i = 0; i < 16; ++i) {
        uint8_t v = kBase64.v[s[i]];
        if (v < 64) r.digits |= 1u << i;
        else if (v == kBlank) r.blanks |= 1u << i;
    }
    return r;
#endif
}

}  // namespace

bool Base64Decoder::check(std::string_view text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* e = s + text.size();
    while (!ended_ && s < e) {
        // pieces of digits and blanks only: each digit adds its six bits, and no "=" is met
        std::size_t digits = 0;
        for (; e - s >= 16; s += 16) {
            Sixteen k = classify(s);
            if ((k.digits | k.blanks) != 0xFFFF) break;
            digits += 16;
            for (unsigned b = k.blanks; b; b &= b - 1) --digits;  // few: a line break in a line
        }
        if (digits) {
            bits_ = static_cast<int>((static_cast<std::size_t>(bits_) + 6 * (digits % 4)) % 8);
            pads_ = 0;
        }
        if (s == e) break;
        // else byte by byte, as feed reads them
        const unsigned char* stop = e - s > 16 ? s + 16 : e;
        for (; !ended_ && s < stop; ++s)
            if (!step<false>(*s)) return false;
    }
    return true;
}

bool Base64Decoder::finish() const {
    return bits_ != 6 || ended_ || refuse("base64 text whose last group is a single character");
}

bool decode_base64(const std::string& in, std::string* out) {
    std::size_t at = out->size();
    out->resize(at + Base64Decoder::most(in.size()));
    Base64Decoder d(reinterpret_cast<unsigned char*>(&(*out)[at]));
    bool ok = d.feed(in) && d.finish();
    out->resize(at + d.written());
    return ok;
}

// Quoted-printable (RFC 2045): white space at the end of a line was added in transport and
// is dropped before decoding; `header` reads the "Q" form of encoded words ("_" a space).
std::string decode_quoted_printable(const std::string& in, bool header) {
    // a body's lines without their trailing blanks, each copied as one run
    std::string lines;
    if (!header) {
        lines.reserve(in.size());
        for (std::size_t start = 0;;) {
            std::size_t nl = in.find('\n', start), end = nl == std::string::npos ? in.size() : nl;
            while (end > start && (in[end - 1] == ' ' || in[end - 1] == '\t')) --end;
            lines.append(in, start, end - start);
            if (nl == std::string::npos) break;
            lines += '\n';
            start = nl + 1;
        }
    }
    const std::string& src = header ? in : lines;
    const char* s = src.data();
    const std::size_t n = src.size();
    // the output is never longer than the input: written through a pointer, cut to size after
    std::string out(n, '\0');
    char* const first = &out[0];
    char* o = first;
    for (std::size_t i = 0; i < n;) {
        const char c = s[i];
        if (c != '=') {
            *o++ = header && c == '_' ? ' ' : c;
            ++i;
            continue;
        }
        int high = -1, low = -1;
        if (i + 1 < n && s[i + 1] == '\n') {
            i += 2;  // a soft line break
        } else if (i + 2 < n && (high = hex_digit(s[i + 1])) >= 0 && (low = hex_digit(s[i + 2])) >= 0) {
            *o++ = static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            if (i + 1 < n) *o++ = '=';  // not an escape: kept as it stands
            ++i;                        // else a soft line break that ends the text
        }
    }
    out.resize(static_cast<std::size_t>(o - first));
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

// ---- the lines a message's tree keeps ------------------------------------------------------

std::string_view break_after(std::string_view line) {
    const char* q = line.data() + line.size();
    if (*q == '\n') return std::string_view(q, 1);
    if (*q == '\r') return std::string_view(q, q[1] == '\n' ? 2 : 1);
    return std::string_view();
}

std::shared_ptr<const KeptLines> keep_lines(const Lines& lines, std::size_t first, std::size_t end) {
    auto t = std::make_shared<KeptLines>();
    std::size_t n = end > first ? end - first : 0, total = 0;
    // the lines of one text follow each other with their line breaks: copied in one piece; an
    // MBOX message's unquoted lines do not, and are copied one by one
    bool contiguous = true;
    const char* base = n ? lines[first].data() : nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        std::string_view l = lines[first + i];
        contiguous = contiguous && l.data() == base + total;
        total += l.size() + break_after(l).size();
    }
    if (contiguous && n) {
        t->text.assign(base, total);
    } else {
        t->text.reserve(total);
        for (std::size_t i = 0; i < n; ++i) {
            std::string_view l = lines[first + i], b = break_after(l);
            t->text.append(l.data(), l.size());
            t->text.append(b.data(), b.size());
        }
    }
    Lines views;
    views.reserve(n);
    const char* at = t->text.data();
    for (std::size_t i = 0; i < n; ++i) {
        std::string_view l = lines[first + i];
        views.emplace_back(at, l.size());
        at += l.size() + break_after(l).size();
    }
    t->index(views);
    return t;
}

std::shared_ptr<KeptLines> keep_text(std::string&& text, Lines* lines) {
    auto t = std::make_shared<KeptLines>();
    t->text = std::move(text);
    *lines = lines_of(t->text);  // of the kept string: a short one's bytes live in it
    t->index(*lines);
    return t;
}

void KeptLines::index(const Lines& lines) {
    lines_ = lines.size();
    starts_.clear();
    wide_.clear();
    if (text.size() > UINT32_MAX) {
        wide_.reserve(lines.size());
        for (std::string_view l : lines) wide_.push_back(static_cast<std::size_t>(l.data() - text.data()));
        return;
    }
    starts_.reserve(lines.size());
    for (std::string_view l : lines) starts_.push_back(static_cast<uint32_t>(l.data() - text.data()));
}

}  // namespace mime
}  // namespace tarvex_ref
