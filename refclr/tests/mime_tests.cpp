// Tests of the MIME reader's pieces that a message hardly shows one by one: the base64
// decoder fed a part's lines in pieces, and the line breaks a message's text is split at.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "mime/mime_internal.h"

namespace {

using namespace tarvex_ref;

// Base64 read one character at a time by the digit's place in its group of four: digits
// give six bits each, blanks and line breaks are passed over, "=" ends the data where it
// completes a group (one after three digits, two after two) and is passed over elsewhere.
std::string base64_by_hand(const std::string& in) {
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0, place = 0, pads = 0;
    for (char c : in) {
        if (c == '=') {
            if (place == 3 || (place == 2 && ++pads == 2)) break;
            continue;
        }
        std::size_t v = kDigits.find(c);
        if (v == std::string::npos) continue;
        place = (place + 1) % 4;
        pads = 0;
        acc = acc << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

TEST(MimeBase64, PiecesOfAnyLengthDecodeAsTheWholeText) {
    std::mt19937 rng(7);
    const std::string kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = static_cast<int>(rng() % 60); n > 0; --n) {
            unsigned r = rng() % 100;
            text += r < 85 ? kChars[rng() % 64] : r < 97 ? " \t\r\n"[rng() % 4] : '=';
        }
        std::vector<unsigned char> out(mime::Base64Decoder::most(text.size()));
        mime::Base64Decoder d(out.data());
        for (std::size_t at = 0; at < text.size();) {
            std::size_t n = rng() % (text.size() - at + 1);
            ASSERT_TRUE(d.feed(std::string_view(text).substr(at, n)));
            at += n;
        }
        ASSERT_LE(d.written(), out.size());
        ASSERT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(d.written())), base64_by_hand(text))
            << text;
    }
}

TEST(MimeLines, ALineEndsAtLfCrLfOrACrAlone) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case kCases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"\n\r\r\n\r", {"", "", "", ""}},
        {"a\n\rb\r\nc\rd", {"a", "", "b", "c", "d"}},
    };
    for (const Case& c : kCases) {
        std::string text = c.text;
        mime::Lines lines = mime::lines_of(text);
        std::vector<std::string> got(lines.begin(), lines.end());
        EXPECT_EQ(got, c.lines) << "text of " << text.size() << " bytes";
    }
}

}  // namespace
