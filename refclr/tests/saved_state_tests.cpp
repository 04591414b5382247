// Tests of saved state read back: repeated texts, a source read in pieces of any size, and the
// hex form of bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "objects/elements.h"
#include "objects/model.h"
#include "../common/text.h"

using namespace tarvex_ref;

namespace {
std::string unit_hex_of(const std::u16string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "u";
    for (char16_t u : text)
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(u >> shift) & 15];
    return out;
}
}  // namespace

// Saved state read back: texts that repeat (and texts that only share a hash slot) keep their
// own values, also where a later line of the same name replaces one, which lets its block go
// while an equal text may still be met again; more distinct texts than the loader keeps in mind.
TEST(SavedState, RepeatedTextsLoadBackAsTheyWere) {
    std::vector<std::pair<std::string, std::u16string>> props;
    for (int i = 0; i < 1200; ++i) {
        std::u16string text = i % 3 == 0 ? u"same text" : i % 3 == 1 ? u"t" + tarvex_ref_text::utf8_to_utf16(std::to_string(i % 700)) : u"";
        char name[16];
        std::snprintf(name, sizeof name, "P%04d", i);
        props.emplace_back(name, text);
    }
    std::string text = "TarvexRefObject 2\nobject 0 System.Object\n";
    text += "s A " + unit_hex_of(u"replaced") + "\n";  // replaced by the next line of its name
    text += "s A " + unit_hex_of(u"kept") + "\n";
    for (const auto& p : props) text += "s " + p.first + " " + unit_hex_of(p.second) + "\n";
    text += "s Z " + unit_hex_of(u"replaced") + "\n";  // the replaced text met again
    text += "end\n";
    ObjectPtr root = new_object("System.Object");
    std::string saved_type;
    ASSERT_TRUE(model::load_state(root, text, &saved_type));
    std::u16string got;
    ASSERT_TRUE(model::text_of(*root, "A", &got));
    EXPECT_EQ(got, u"kept");
    ASSERT_TRUE(model::text_of(*root, "Z", &got));
    EXPECT_EQ(got, u"replaced");
    for (const auto& p : props) {
        ASSERT_TRUE(model::text_of(*root, p.first.c_str(), &got)) << p.first;
        EXPECT_EQ(got, p.second) << p.first;
    }
    // and the whole state saves back to the same text, but for the replaced line
    std::string expected = text;
    expected.erase(expected.find("s A " + unit_hex_of(u"replaced") + "\n"), 4 + unit_hex_of(u"replaced").size() + 1);
    EXPECT_EQ(model::save_state(*root), expected);
}

namespace {

// Gives a text in pieces of the given sizes, taken in turn (a short read, as a Python file may
// give, ends a piece early).
class PieceSource final : public model::StateSource {
public:
    PieceSource(const std::string& text, std::vector<std::size_t> sizes) : text_(text), sizes_(std::move(sizes)) {}
    int64_t read(char* to, std::size_t cap) override {
        std::size_t n = std::min({cap, sizes_[turn_++ % sizes_.size()], text_.size() - at_});
        std::memcpy(to, text_.data() + at_, n);
        at_ += n;
        return static_cast<int64_t>(n);
    }
    std::size_t at() const { return at_; }

private:
    const std::string& text_;
    std::vector<std::size_t> sizes_;
    std::size_t turn_ = 0;
    std::size_t at_ = 0;
};

}  // namespace

// Saved state read from a source as it arrives: lines many times longer than a piece (which
// the reader's buffer must grow for, and whose newline is searched for across pieces), between
// short ones, load as the whole text does for any way of cutting the text into pieces; the
// same text cut inside a long line, or without its last newline, is refused, the source read to
// its end and the root left as it was.
TEST(SavedState, ASourceReadInPiecesOfAnySizeLoadsAsTheWholeText) {
    std::u16string long_text;
    for (int i = 0; i < 60000; ++i) long_text += static_cast<char16_t>(0x41 + i % 26 + (i % 7 == 0 ? 0x4e00 : 0));
    std::string text = "TarvexRefObject 2\nobject 0 System.Object\n";
    text += "s A " + unit_hex_of(long_text) + "\n";  // 240 KB: past three pieces of reading
    for (int i = 0; i < 400; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%03d", i);
        text += std::string("s ") + name + " " + unit_hex_of(u"short" + std::u16string(i % 5, u'x')) + "\n";
    }
    text += "s Z " + unit_hex_of(long_text.substr(0, 33000)) + "\n";
    text += "end\n";
    const std::size_t kPiece = std::size_t(64) << 10;
    const std::vector<std::vector<std::size_t>> cuts = {
        {kPiece}, {1}, {7}, {kPiece - 1, 1}, {1, kPiece, 3, 300, 4096}, {kPiece + 1000}};
    const std::size_t in_long = text.find("s A ") + 150000;
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"whole", text},
        {"without its last newline", text.substr(0, text.size() - 1)},
        {"cut inside a long line", text.substr(0, in_long)},
        {"a long last line without its newline", text.substr(0, text.size() - 4) + unit_hex_of(long_text)},
    };
    for (const auto& t : texts) {
        for (const auto& sizes : cuts) {
            SCOPED_TRACE(std::string(t.first) + ", first piece " + std::to_string(sizes[0]));
            ObjectPtr root = new_object("System.Object");
            PieceSource source(t.second, sizes);
            std::string saved_type;
            model::SourceLoad got = model::load_state_from(root, source, &saved_type);
            EXPECT_EQ(source.at(), t.second.size());
            std::u16string value;
            if (t.second == text) {
                ASSERT_EQ(got, model::SourceLoad::Loaded);
                EXPECT_EQ(saved_type, "System.Object");
                ASSERT_TRUE(model::text_of(*root, "A", &value));
                EXPECT_TRUE(value == long_text);
                ASSERT_TRUE(model::text_of(*root, "P399", &value));
                EXPECT_TRUE(value == u"shortxxxx");
                EXPECT_TRUE(model::save_state(*root) == text);
            } else {
                EXPECT_EQ(got, model::SourceLoad::Refused);
                EXPECT_FALSE(model::text_of(*root, "A", &value));
            }
        }
    }
}

// Byte values in saved state are lower-case hex digit pairs: each of the 256 byte values reads
// back, and a line holding anything else there (an upper-case digit, a byte next to a digit
// range, one with the high bit set, an odd count of digits) is refused.
TEST(SavedState, BytesAreReadOnlyFromLowerCaseHexPairs) {
    const std::string head = "TarvexRefObject 2\nobject 0 System.Object\ny B x";
    std::string all;
    std::vector<uint8_t> every;
    for (int b = 0; b < 256; ++b) {
        static const char digits[] = "0123456789abcdef";
        all += digits[b >> 4];
        all += digits[b & 15];
        every.push_back(static_cast<uint8_t>(b));
    }
    ObjectPtr root = new_object("System.Object");
    std::string saved_type;
    ASSERT_TRUE(model::load_state(root, head + all + "\nend\n", &saved_type));
    std::vector<uint8_t> got;
    ASSERT_TRUE(model::bytes_of(*root, "B", &got));
    EXPECT_EQ(got, every);
    ASSERT_TRUE(model::load_state(root, head + "\nend\n", &saved_type));  // no byte at all
    ASSERT_TRUE(model::bytes_of(*root, "B", &got));
    EXPECT_TRUE(got.empty());
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"upper-case digit", "0A"}, {"'/' before '0'", "/0"}, {"':' after '9'", "9:"},
        {"'`' before 'a'", "`a"}, {"'g' after 'f'", "fg"}, {"a space", "0 "},
        {"NUL", std::string("0\0", 2)}, {"high bit", "0\xb0"}, {"high bit, low nibble of a digit", "\xe1" "1"},
        {"odd count", "abc"}, {"a bad pair after good ones", all + "0G"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.first);
        ObjectPtr fresh = new_object("System.Object");
        EXPECT_FALSE(model::load_state(fresh, head + b.second + "\nend\n", &saved_type));
        EXPECT_FALSE(model::bytes_of(*fresh, "B", &got));
    }
}

// A graph copy past the objects it finds by scanning: a ring of 40 objects linked both ways,
// each also holding one shared object, and a list holding two of the ring and a text. The copy is new objects
// throughout, the ring closes on the copy's root, the shared object is one copy, the list's
// elements are the copies, and the copy saves as the source does.
TEST(SavedState, AGraphCopyKeepsSharingAndCycles) {
    std::vector<ObjectPtr> ring;
    for (int i = 0; i < 40; ++i) ring.push_back(new_object("System.Object"));
    ObjectPtr shared = new_object("System.Object");
    std::u16string name = u"shared";
    model::put_text(*shared, "Name", &name);
    for (int i = 0; i < 40; ++i) {
        model::put_object(*ring[i], "Next", ring[(i + 1) % 40]);
        model::put_object(*ring[i], "Prev", ring[(i + 39) % 40]);
        model::put_object(*ring[i], "Shared", shared);
    }
    lists::edit_items(*ring[0], [&](lists::Items& items) {
        items.push_back(lists::object_element(ring[5]));
        items.push_back(lists::text_element(u"t"));
        items.push_back(lists::object_element(ring[30]));
    });
    ObjectPtr copy = model::copy_graph(*ring[0]);
    std::vector<ObjectPtr> copies{copy};
    for (int i = 1; i < 40; ++i) copies.push_back(model::object_of(*copies.back(), "Next"));
    EXPECT_EQ(model::object_of(*copies.back(), "Next"), copy);
    ObjectPtr shared_copy = model::object_of(*copy, "Shared");
    ASSERT_TRUE(shared_copy);
    EXPECT_NE(shared_copy, shared);
    for (int i = 0; i < 40; ++i) {
        EXPECT_NE(copies[i], ring[i]) << i;
        EXPECT_EQ(model::object_of(*copies[i], "Shared"), shared_copy) << i;
        EXPECT_EQ(model::object_of(*copies[i], "Prev"), copies[(i + 39) % 40]) << i;
    }
    std::vector<ObjectPtr> listed;
    lists::read_items(*copy, [&](const lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Object) listed.push_back(e.object());
    });
    EXPECT_EQ(listed, (std::vector<ObjectPtr>{copies[5], copies[30]}));
    EXPECT_EQ(model::save_state(*copy), model::save_state(*ring[0]));
    for (const std::vector<ObjectPtr>* g : {&ring, &copies})
        for (const ObjectPtr& o : *g) {  // the rings let go
            model::put_object(*o, "Next", nullptr);
            model::put_object(*o, "Prev", nullptr);
        }
}
