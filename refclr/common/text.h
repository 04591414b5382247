// Small text helpers shared by the reference libraries (header-only, so each
// library keeps its own copy and none depends on another).
#ifndef TARVEX_REFCLR_TEXT_H
#define TARVEX_REFCLR_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "../../common/utf16.h"

namespace tarvex_ref_text {

// NUL-terminated UTF-16 to UTF-8. False on an unpaired surrogate.
inline bool utf16_to_utf8(const char16_t* s, std::string* out) {
    return tarvex_utf16::utf16_to_utf8(s, std::char_traits<char16_t>::length(s), out);
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, so it never fails.
inline std::string utf8_of(const std::u16string& t) {
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        char32_t cp = t[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = tarvex_utf16::surrogate_pair(t.data(), i, t.size());
            if (cp) ++i;
            else cp = 0xFFFD;
        }
        tarvex_utf16::append_utf8(cp, &out);
    }
    return out;
}

// The text with its ASCII capitals in lower case (names, keys and media types compare so).
inline std::u16string ascii_lower(std::u16string t) {
    for (char16_t& u : t)
        if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u - u'A' + u'a');
    return t;
}

// The same for UTF-8 text.
inline std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The text without the blanks and tabs at its ends.
inline std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD, so it never fails.
// A quoted string of a mail header (RFC 5322 3.2.4): the text between double quotes, each quote
// and backslash in it taken by a backslash.
inline std::u16string quoted_string(const std::u16string& t) {
    std::u16string q = u"\"";
    for (char16_t c : t) {
        if (c == u'"' || c == u'\\') q += u'\\';
        q += c;
    }
    return q + u"\"";
}

inline std::u16string utf8_to_utf16(const std::string& s) { return tarvex_utf16::utf8_to_utf16_replacing(s); }

// A text as HTML character data (or, `attribute`, a quoted attribute value): '&', '<', '>' and,
// in an attribute, '"' as their character references.
inline std::u16string html_escaped(const std::u16string& text, bool attribute) {
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += attribute ? u"&quot;" : u"\""; break;
            default: out += c;
        }
    }
    return out;
}

// A status code as the test knobs write it: decimal with an optional sign, or
// "0x"/"0X" followed by at most eight hex digits (the 32-bit pattern, so
// "0x80004005" reads as a negative int32). Surrounding blanks are allowed.
// False when the text is not one whole number in the int32/uint32 range.
inline bool parse_status_code(const char* text, int32_t* out) {
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const char* end = p;
    while (*end) ++end;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t')) --end;
    if (p == end) return false;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (end - p > 8) return false;
        uint32_t v = 0;
        for (; p < end; ++p) {
            char c = *p;
            uint32_t d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            v = (v << 4) | d;
        }
        *out = static_cast<int32_t>(v);
        return true;
    }
    bool neg = false;
    if (*p == '-' || *p == '+') { neg = *p == '-'; ++p; }
    if (p == end) return false;
    int64_t v = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > 0xFFFFFFFFLL) return false;
    }
    if (neg) {
        if (v > 0x80000000LL) return false;
        *out = static_cast<int32_t>(-v);
    } else {
        if (v > 0xFFFFFFFFLL) return false;
        *out = static_cast<int32_t>(static_cast<uint32_t>(v));
    }
    return true;
}

// Copies text into buf the way the test exports report text: at most cap-1
// bytes plus a NUL when cap > 0; returns the full length (capped at INT32_MAX).
inline int copy_out(const std::string& text, char* buf, int cap) {
    if (buf && cap > 0) {
        size_t n = text.size() < static_cast<size_t>(cap - 1) ? text.size() : static_cast<size_t>(cap - 1);
        for (size_t i = 0; i < n; ++i) buf[i] = text[i];
        buf[n] = '\0';
    }
    return text.size() > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(text.size());
}

}  // namespace tarvex_ref_text

#endif
