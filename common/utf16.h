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

inline void append_utf16(char32_t cp, std::u16string* out) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out->push_back(static_cast<char16_t>(cp));
    }
}

// Appends the run of ASCII bytes at s[*i], one unit a byte, and moves *i past it: most text
// (every constant message) is ASCII, and a run is widened without decoding it.
inline void append_ascii_run(const std::string& s, size_t* i, std::u16string* out) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data());
    size_t j = *i;
    while (j < s.size() && in[j] < 0x80) ++j;
    if (j == *i) return;
    // the run widened in place: the string grows once by its length, with no string between
    const size_t at = out->size();
    out->resize(at + (j - *i));
    char16_t* o = &(*out)[at];
    for (size_t k = *i; k < j; ++k) *o++ = static_cast<char16_t>(in[k]);
    *i = j;
}

// Strict: false on the first malformed sequence.
inline bool utf8_to_utf16(const std::string& in, std::u16string* out) {
    out->clear();
    out->reserve(in.size());
    size_t i = 0;
    char32_t cp;
    while (i < in.size()) {
        append_ascii_run(in, &i, out);
        if (i == in.size()) break;
        if (!decode_utf8(in, &i, &cp)) return false;
        append_utf16(cp, out);
    }
    return true;
}

// Never fails: each byte that starts no well-formed sequence becomes U+FFFD.
inline std::u16string utf8_to_utf16_replacing(const std::string& in) {
    std::u16string out;
    out.reserve(in.size());
    size_t i = 0;
    char32_t cp;
    while (i < in.size()) {
        append_ascii_run(in, &i, &out);
        if (i == in.size()) break;
        if (decode_utf8(in, &i, &cp)) {
            append_utf16(cp, &out);
        } else {
            out.push_back(0xFFFD);
            ++i;
        }
    }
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
