// UTF-8 <-> UTF-16 (char16_t; wchar_t is 32 bits on this platform) for the places where the
// managed side's contract uses UTF-16. Shared by the extension's host and the reference side, so it
// includes nothing of Python and no other project header.
#ifndef TARVEX_COMMON_UTF16_H
#define TARVEX_COMMON_UTF16_H

#include <cstddef>
#include <string>

namespace tarvex_utf16 {

// Decodes the UTF-8 sequence at s[*i] into *cp and moves *i past it. False, *i unchanged, when it
// is malformed: a bad lead or continuation byte, truncated, overlong, a surrogate or past U+10FFFF.
inline bool decode_utf8(const std::string& s, size_t* i, char32_t* cp) {
    const size_t n = s.size();
    unsigned char c = static_cast<unsigned char>(s[*i]);
    char32_t v;
    size_t len;
    if (c < 0x80) { v = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { v = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { v = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { v = c & 0x07; len = 4; }
    else return false;
    if (*i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[*i + k]);
        if ((cc & 0xC0) != 0x80) return false;
        v = (v << 6) | (cc & 0x3F);
    }
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    *cp = v;
    *i += len;
    return true;
}

// The bytes from s[i] that a replacing decoder takes as one U+FFFD where no well-formed sequence
// starts there: the longest start of one (a lead byte and the continuation bytes it may take
// next), or the one byte that starts none. Unicode's practice, as Python and the managed runtime
// decode: "\xE6\x97%" is one U+FFFD and "%", "\xC0\xAF" two U+FFFD.
inline size_t malformed_length(const unsigned char* s, size_t i, size_t n) {
    unsigned char c = s[i];
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range, narrower after some leads
    if (c == 0xE0) lo = 0xA0;
    else if (c == 0xED) hi = 0x9F;
    else if (c == 0xF0) lo = 0x90;
    else if (c == 0xF4) hi = 0x8F;
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
        unsigned char cc = s[i + k];
        if (k == 1 ? cc < lo || cc > hi : (cc & 0xC0) != 0x80) break;
    }
    return k;
}

inline void append_utf16(char32_t cp, std::u16string* out) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out->push_back(static_cast<char16_t>(cp));
    }
}

// The UTF-16 of in, written through a pointer into *out sized once: a text has no more
// UTF-16 units than UTF-8 bytes (a unit a byte of ASCII, two for four bytes, one for a byte
// replaced), so *out is sized to the input and cut to what was written. `replace`: each
// malformed run (malformed_length) becomes U+FFFD; else false on the first one.
inline bool utf8_to_utf16_into(const std::string& in, std::u16string* out, bool replace) {
    out->assign(in.size(), u'\0');
    if (in.empty()) return true;
    char16_t* const first = &(*out)[0];
    char16_t* o = first;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    bool ok = true;
    while (i < n) {
        if (s[i] < 0x80) {
            *o++ = static_cast<char16_t>(s[i++]);
            continue;
        }
        char32_t cp;
        if (decode_utf8(in, &i, &cp)) {
            if (cp >= 0x10000) {
                cp -= 0x10000;
                *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
                *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                *o++ = static_cast<char16_t>(cp);
            }
        } else if (replace) {
            *o++ = 0xFFFD;
            i += malformed_length(s, i, n);
        } else {
            ok = false;
            break;
        }
    }
    out->resize(static_cast<size_t>(o - first));
    return ok;
}

// Strict: false on the first malformed sequence.
inline bool utf8_to_utf16(const std::string& in, std::u16string* out) { return utf8_to_utf16_into(in, out, false); }

// Never fails: each malformed run (malformed_length) becomes U+FFFD.
inline std::u16string utf8_to_utf16_replacing(const std::string& in) {
    std::u16string out;
    utf8_to_utf16_into(in, &out, true);
    return out;
}

// The code point of the surrogate pair at data[i] (a high then a low surrogate, both before
// count), or 0 when there is none there.
inline char32_t surrogate_pair(const char16_t* data, size_t i, size_t count) {
    if (data[i] < 0xD800 || data[i] > 0xDBFF || i + 1 >= count || data[i + 1] < 0xDC00 || data[i + 1] > 0xDFFF)
        return 0;
    return 0x10000 + ((static_cast<char32_t>(data[i]) - 0xD800) << 10) + (data[i + 1] - 0xDC00);
}

// A code point (not a surrogate, at most U+10FFFF) as UTF-8.
inline void append_utf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// count code units to UTF-8; false on an unpaired surrogate.
inline bool utf16_to_utf8(const char16_t* data, size_t count, std::string* out) {
    out->clear();
    for (size_t i = 0; i < count; ++i) {
        char32_t cp = data[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = surrogate_pair(data, i, count);
            if (!cp) return false;
            ++i;
        }
        append_utf8(cp, out);
    }
    return true;
}

}  // namespace tarvex_utf16

#endif
