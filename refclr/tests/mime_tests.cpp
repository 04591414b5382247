// Tests of the MIME reader's pieces that a message hardly shows one by one: the base64
// decoder fed a part's lines in pieces, and the line breaks a message's text is split at.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/registry.h"
#include "mime/mime.h"
#include "mime/mime_internal.h"
#include "objects/model.h"
#include "objects/model_helpers.h"

extern "C" int32_t tarvex_interop_get_entry(const char* type, const char* method, void** out);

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

// What a load checks of a part's base64 (check) refuses what its decoding on the first read
// (feed, finish) would, with the same text: long runs of digits (read sixteen at a time), blanks,
// line breaks, "=" anywhere and characters that are no base64, fed in pieces of any length.
TEST(MimeBase64, TheCheckAtTheLoadRefusesWhatTheDecodingWould) {
    std::mt19937 rng(11);
    const std::string kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto outcome = [](const std::string& text, const std::vector<std::size_t>& cuts, bool check) {
        RaiseCapture capture;
        std::vector<unsigned char> out(mime::Base64Decoder::most(text.size()));
        mime::Base64Decoder d(out.data());
        bool ok = true;
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            std::string_view piece = std::string_view(text).substr(at, cut - at);
            ok = ok && (check ? d.check(piece) : d.feed(piece));
            at = cut;
        }
        ok = ok && d.finish();
        return std::make_pair(ok, capture.message);
    };
    // no base64, each beside a range of digits or blanks, or one of them but for one bit
    static const char kOdd[] = "-*.,:;@[`{\x7f\x08\x0b\x0c\x1f\x80\xff\xc1\xe1\xab\xaf\xb0";
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        unsigned odd = rng() % 3;  // how often a character is no digit: never, seldom, often
        for (int n = static_cast<int>(rng() % 300); n > 0; --n) {
            unsigned r = rng() % 1000;
            if (odd == 0 || r < (odd == 1 ? 990u : 850u)) text += kChars[rng() % 64];
            else if (r % 5 < 3) text += " \t\r\n"[rng() % 4];
            else if (r % 5 == 3) text += '=';
            else text += kOdd[rng() % (sizeof kOdd - 1)];
        }
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; at < text.size();) {
            at += rng() % (text.size() - at + 1);
            cuts.push_back(at);
        }
        cuts.push_back(text.size());
        auto decoded = outcome(text, cuts, false), checked = outcome(text, cuts, true);
        ASSERT_EQ(checked, decoded) << text;
        refused += !decoded.first;
    }
    EXPECT_GT(refused, 100);  // the refusals were met, not only the texts read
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
        // a CR LF across the end of a piece of sixteen bytes, and lines longer than one
        {"0123456789abcde\r\nx\r\r\n", {"0123456789abcde", "x", ""}},
        {"0123456789abcdef0123456789\rABCDEF0123456789abcdef\n\n", {"0123456789abcdef0123456789",
                                                                  "ABCDEF0123456789abcdef", ""}},
        {"0123456789abcdefghijklmnopqrstu\r", {"0123456789abcdefghijklmnopqrstu"}},
    };
    for (const Case& c : kCases) {
        std::string text = c.text;
        mime::Lines lines = mime::lines_of(text);
        std::vector<std::string> got(lines.begin(), lines.end());
        EXPECT_EQ(got, c.lines) << "text of " << text.size() << " bytes";
    }
}

}  // namespace

namespace {

// A read message's parts keep their encoded bytes: each is decoded when it is read, to the
// bytes the decoding at the load gave, and a part never read is never decoded. The stream
// holds no decoded bytes beside the kept text once a read is done: stream_bytes makes them for
// its caller, and a read through the stream holds them only until it reaches their end. The
// mark of the message's items is the same before and after (a save sees no change); a write
// makes the bytes the stream's own.
TEST(MimeParts, APartIsDecodedAtEachReadAndNotHeldBesideItsText) {
    const std::string text =
        "From: a@example.com\nSubject: s\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nbody\n"
        "--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\nMDEyMw==\n"
        "--b\nContent-Type: text/plain; name=\"q.txt\"\nContent-Transfer-Encoding: quoted-printable\n\n"
        "caf=C3=A9 =\nand more\r\nend\n"
        "--b\nContent-Type: application/x-seven; name=\"s\"\n\nline one\r\nline two\n--b--\n";
    ObjectPtr mail;
    ASSERT_TRUE(mime::read_mime(text, &mail));
    ObjectPtr list = model::object_of(*mail, "Attachments");
    ASSERT_TRUE(list);
    std::vector<ObjectPtr> parts = behaviour::objects_in(*list);
    ASSERT_EQ(parts.size(), 3u);
    model::GraphStamp before;
    model::stamp_graph(mail, &before);
    std::vector<ObjectPtr> streams;
    for (const ObjectPtr& a : parts) {
        streams.push_back(model::object_of(*a, "ContentStream"));
        ASSERT_TRUE(streams.back());
        EXPECT_TRUE(model::stream_source_pending(*streams.back()));
    }
    std::string b64;
    for (int i = 0; i < 52; ++i) b64 += static_cast<char>(i);
    const std::string kBytes[] = {b64, "caf\xc3\xa9 and more\nend", "line one\r\nline two"};
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < 3; ++i) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(model::content_bytes(*streams[i], &bytes));
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kBytes[i]) << i;
            EXPECT_TRUE(model::stream_source_pending(*streams[i])) << i;  // the caller's alone
        }
    // through the stream's entries, in pieces, twice: the bytes are held while the read is under
    // way, and let go at their end; the length is known without them then
    using ReadFn = int32_t (*)(ManagedHandle, uint8_t*, int32_t);
    using SeekFn = int64_t (*)(ManagedHandle, int64_t, int32_t);
    using LengthFn = int64_t (*)(ManagedHandle);
    const char* kStream = "Tarvex.Glimmex.Interop.SiApiStream";
    void *read = nullptr, *seek = nullptr, *length = nullptr;
    ASSERT_EQ(tarvex_interop_get_entry(kStream, "Read", &read), 0);
    ASSERT_EQ(tarvex_interop_get_entry(kStream, "Seek", &seek), 0);
    ASSERT_EQ(tarvex_interop_get_entry(kStream, "Length", &length), 0);
    ManagedHandle h = new_handle(streams[0]);
    for (int round = 0; round < 2; ++round) {
        std::string got;
        uint8_t piece[20];
        for (int32_t n; (n = reinterpret_cast<ReadFn>(read)(h, piece, sizeof piece)) > 0;) {
            got.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(n));
            EXPECT_EQ(model::stream_source_pending(*streams[0]), got.size() == b64.size()) << got.size();
        }
        EXPECT_EQ(got, b64);
        EXPECT_TRUE(model::stream_source_pending(*streams[0]));
        EXPECT_EQ(reinterpret_cast<LengthFn>(length)(h), 52);
        EXPECT_EQ(reinterpret_cast<SeekFn>(seek)(h, -2, 2), 50);
        EXPECT_TRUE(model::stream_source_pending(*streams[0]));
        EXPECT_EQ(reinterpret_cast<SeekFn>(seek)(h, 0, 0), 0);
    }
    EXPECT_TRUE(model::as_read(before));  // reading a part, once or again, is no change
    EXPECT_TRUE(model::write_object_stream_bytes(*streams[0], "more"));
    EXPECT_FALSE(model::stream_source_pending(*streams[0]));  // the stream's own bytes now
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(model::content_bytes(*streams[0], &bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "more" + b64.substr(4));
    EXPECT_FALSE(model::as_read(before));
    free_handle(h);
}

// A read message's bodies are made from the text it keeps at each read, to the text the
// decoding at the load gave, and are no change: the message keeps no units of them beside that
// text. A body in a charset read through iconv is decoded at the load (its refusal is the
// load's), and kept.
TEST(MimeParts, ABodyIsDecodedAtEachReadAndNotHeldBesideItsText) {
    struct Case {
        const char* text;
        const char* role;
        std::u16string body;
        bool deferred;
    };
    const Case kCases[] = {
        {"Subject: a\n\nplain ascii\r\nand \xe9\n", "Body", u"plain ascii\nand \uFFFD\n", true},
        {"Subject: u\nContent-Type: text/plain; charset=UTF-8\n\ncaf\xc3\xa9\n", "Body", u"caf\u00e9\n", true},
        {"Subject: q\nContent-Type: text/plain; charset=\"iso-8859-1\"\nContent-Transfer-Encoding: quoted-printable\n\n"
         "caf=E9 =\nsoft\n",
         "Body", u"caf\u00e9 soft\n", true},
        {"Subject: m\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=b\n\n--b\n"
         "Content-Type: text/plain\n\nplain\n--b\nContent-Type: text/html; charset=utf-8\n"
         "Content-Transfer-Encoding: base64\n\nPHA+w6k8L3A+\n--b--\n",
         "HtmlBody", u"<p>\u00e9</p>", true},
        {"Subject: k\nContent-Type: text/plain; charset=koi8-r\n\n\xc1\n", "Body", u"\u0430\n", false},
    };
    for (const Case& c : kCases) {
        ObjectPtr mail;
        ASSERT_TRUE(mime::read_mime(std::string(c.text), &mail)) << c.text;
        model::GraphStamp before;
        model::stamp_graph(mail, &before);
        EXPECT_EQ(model::text_pending(*mail, c.role), c.deferred) << c.text;
        for (int round = 0; round < 2; ++round) {
            std::u16string body;
            ASSERT_TRUE(model::text_of(*mail, c.role, &body));
            EXPECT_TRUE(body == c.body) << c.text;
            EXPECT_EQ(model::text_pending(*mail, c.role), c.deferred) << c.text;  // no units kept
        }
        EXPECT_FALSE(model::save_state(*mail).empty());  // a saved state (an MSG save) writes the text, keeps none
        EXPECT_EQ(model::text_pending(*mail, c.role), c.deferred) << c.text;
        EXPECT_TRUE(model::as_read(before)) << c.text;
    }
}

}  // namespace
