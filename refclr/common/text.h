// Small text helpers shared by the reference libraries (header-only, so each
// library keeps its own copy and none depends on another).
#ifndef TARVEX_REFCLR_TEXT_H
#define TARVEX_REFCLR_TEXT_H

#include <cstdint>
#include <string>

namespace tarvex_ref_text {

// NUL-terminated UTF-16 to UTF-8. False on an unpaired surrogate.
inline bool utf16_to_utf8(const char16_t* s, std::string* out) {
    out->clear();
    for (; *s; ++s) {
        uint32_t cp = *s;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t lo = s[1];
            if (lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            ++s;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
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
    return true;
}

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD, so it never fails.
inline std::u16string utf8_to_utf16(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else { out.push_back(0xFFFD); ++i; continue; }
        bool ok = i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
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
