// Python-free parts of the host: directory searches, path joining, texts, UTF-16.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "../../common/utf16.h"
#include "../../refclr/common/text.h"
#include "binding.h"
#include "platform.h"
#include "runtime_host.h"

using namespace tarvex;

namespace {

// Checks the parts of the host that run without Python: version folder names and the search among
// them, assembly folder scanning, path joining, environment and listing helpers, failure texts,
// binding status and the UTF-8/UTF-16 converters. Tests that need real folders build a small tree
// under a TempDir, pass its root to the helper and compare the paths that come back; the tree is
// removed when the object leaves scope. Several tests preload an output with "unchanged" or
// "stale" to notice what a call does to it. The binding status test feeds its computation through
// small query functions that share one file-level table.
class TempDir {
public:
    TempDir() {
        // mkdtemp rewrites the trailing X's in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/tarvex-host-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }
    // Makes one level only, so a nested folder needs its parent first: the debug scan test makes
    // "A" before "A/debug".
    std::string mkdir(const std::string& rel) const {
        std::string p = path_ + "/" + rel;
        ::mkdir(p.c_str(), 0755);
        return p;
    }
    // The temporary stream creates or truncates the file and closes it at the end of the
    // statement; inserting an empty text adds no bytes.
    void touch(const std::string& rel) const { std::ofstream(path_ + "/" + rel) << ""; }

private:
    std::string path_;
};

}  // namespace

TEST(NetcoreDirectoryName, ParsesOnlyExactVersionNames) {
    // The accepted form is the lower-case prefix, digits, one dot and digits, with nothing before
    // or after. Leading zeros pass and read as decimal, so "netcore08.00" gives 8 and 0, while a
    // sign, a space, an absent part or a third part is refused.
    struct Case {
        const char* name;
        bool ok;
        int major, minor;
    } cases[] = {
        {"netcore8.0", true, 8, 0},     {"netcore10.12", true, 10, 12},
        {"netcore08.00", true, 8, 0},   {"netcore8", false, 0, 0},
        {"netcore8.0.1", false, 0, 0},  {"netcore.5", false, 0, 0},
        {"netcore8.", false, 0, 0},     {"NetCore8.0", false, 0, 0},
        {"netcore8.0-rc", false, 0, 0}, {"netcore+8.0", false, 0, 0},
        {"netcore 8.0", false, 0, 0},   {"xnetcore8.0", false, 0, 0},
    };
    for (const auto& c : cases) {
        VersionDirectory v;
        EXPECT_EQ(parse_netcore_directory_name(c.name, &v), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(v.major, c.major) << c.name;
            EXPECT_EQ(v.minor, c.minor) << c.name;
        }
    }
}

TEST(NetcoreDirectoryName, VersionOutOfRangeFailsTheStart) {
    VersionDirectory v;
    // 2147483647 is the largest 32-bit int and still parses; one more overflows, and the parser
    // then throws instead of returning false.
    EXPECT_TRUE(parse_netcore_directory_name("netcore2147483647.0", &v));
    try {
        parse_netcore_directory_name("netcore2147483648.0", &v);
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "stoi argument out of range");
    }
}

TEST(FindNetcoreDirectory, GreatestVersionHoldingTheFileWins) {
    TempDir t;
    const std::string file = "tarvex.embed.coreclrwrap.so";
    for (const char* d : {"netcore6.0", "netcore8.0", "netcore9.0", "netcore10.0", "other"}) t.mkdir(d);
    std::string out;
    // The version folders exist, but none holds the file yet, so a matching name alone must not be
    // enough.
    EXPECT_FALSE(find_netcore_directory(t.path(), file, &out));

    t.touch(std::string("netcore6.0/") + file);
    ASSERT_TRUE(find_netcore_directory(t.path(), file, &out));
    EXPECT_EQ(out, t.path() + "/netcore6.0");

    // Now 6.0, 9.0 and 10.0 all hold the file. As text "netcore9.0" sorts after "netcore10.0", so
    // only a comparison of numbers picks 10.
    t.touch(std::string("netcore9.0/") + file);
    t.touch(std::string("netcore10.0/") + file);
    ASSERT_TRUE(find_netcore_directory(t.path(), file, &out));
    EXPECT_EQ(out, t.path() + "/netcore10.0");  // numeric, not textual order

    // A plain file named like a version folder is not a candidate.
    t.touch("netcore11.0");
    ASSERT_TRUE(find_netcore_directory(t.path(), file, &out));
    EXPECT_EQ(out, t.path() + "/netcore10.0");
}

TEST(FindNetcoreDirectory, MissingRootFindsNothing) {
    std::string out = "unchanged";
    EXPECT_FALSE(find_netcore_directory("/nonexistent/tarvex", "x", &out));
    // An empty root counts as finding nothing, like a root that does not exist, and neither call
    // may write to the output.
    EXPECT_FALSE(find_netcore_directory("", "x", &out));
    EXPECT_EQ(out, "unchanged");
}

TEST(FindNetcoreDirectory, PathTooLongToJoinFindsNothing) {
    TempDir t;
    t.mkdir("netcore8.0");
    // The name alone has max_path() characters, so no folder can be joined to it within the limit.
    // The search has to treat that as a miss, without an exception and without writing the output.
    std::string long_name(platform::max_path(), 'x');
    std::string out = "unchanged";
    EXPECT_FALSE(find_netcore_directory(t.path(), long_name, &out));
    EXPECT_EQ(out, "unchanged");
}

TEST(ScanAssemblyDirectories, ReverseOrderWithPylumbardLast) {
    TempDir t;
    for (const char* d : {"A", "B", "pylumbard", "C"}) t.mkdir(d);
    t.touch("file");
    std::vector<std::string> list;
    scan_assembly_directories(t.path(), false, &list);
    // Sorted, the folders are A, B, C, pylumbard; the result walks A to C backwards and then puts
    // pylumbard last. The plain file is left out.
    std::vector<std::string> expected = {t.path() + "/C", t.path() + "/B", t.path() + "/A",
                                         t.path() + "/pylumbard"};
    EXPECT_EQ(list, expected);
}

TEST(ScanAssemblyDirectories, DebugTakesOnlyExistingDebugFolders) {
    TempDir t;
    t.mkdir("A");
    t.mkdir("A/debug");
    t.mkdir("B");
    t.mkdir("pylumbard");
    t.mkdir("pylumbard/debug");
    // This spelling and the lower-case one are two folders only on a case-sensitive file system,
    // which the test relies on.
    t.mkdir("Pylumbard");
    t.mkdir("Pylumbard/debug");
    std::vector<std::string> list;
    scan_assembly_directories(t.path(), true, &list);
    // B has no debug child and drops out. Only the exact lower-case name moves to the end:
    // "Pylumbard" sorts after "A" and so leads the reversed list.
    std::vector<std::string> expected = {t.path() + "/Pylumbard/debug", t.path() + "/A/debug",
                                         t.path() + "/pylumbard/debug"};
    EXPECT_EQ(list, expected);
}

TEST(JoinPath, AddsOneSeparatorAndRefusesOverlongResults) {
    struct Case {
        // A separator already present on either side is not doubled, so "/a/" with "b" and "/a"
        // with "/b" both give "/a/b". An empty base adds none, and "x" stays relative.
        const char *base, *part, *expected;
    } cases[] = {
        {"", "x", "x"}, {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"},
        {"/", "b", "/b"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(platform::join_path(c.base, c.part, &out)) << c.base << " + " << c.part;
        EXPECT_EQ(out, c.expected);
    }
    std::string out = "unchanged";
    // max_path() - 2 characters, a separator and "bc" make max_path() + 1, which is refused. The
    // last check makes max_path() - 3 + 1 + 1 = max_path() - 1, which fits.
    std::string base(platform::max_path() - 2, 'a');
    EXPECT_FALSE(platform::join_path(base, "bc", &out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(platform::join_path(std::string(platform::max_path() - 3, 'a'), "b", &out));
}

TEST(Platform, EmptyEnvironmentVariableCountsAsUnset) {
    std::string value = "unchanged";
    // Removed first so that a value inherited from the calling shell cannot decide the test.
    unsetenv("TARVEX_HOST_TEST_VAR");
    EXPECT_FALSE(platform::read_environment("TARVEX_HOST_TEST_VAR", &value));
    setenv("TARVEX_HOST_TEST_VAR", "", 1);
    EXPECT_FALSE(platform::read_environment("TARVEX_HOST_TEST_VAR", &value));
    EXPECT_EQ(value, "unchanged");
    // The leading blank has to survive: the value is handed over as it is, without trimming.
    setenv("TARVEX_HOST_TEST_VAR", " 2", 1);
    EXPECT_TRUE(platform::read_environment("TARVEX_HOST_TEST_VAR", &value));
    EXPECT_EQ(value, " 2");
}

TEST(Platform, ListingIsSortedAndSkipsDots) {
    TempDir t;
    // Made in the order b, a, c so that creation order cannot pass for sorted order.
    t.touch("b");
    t.mkdir("a");
    t.touch("c");
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::list_directory(t.path(), &entries));
    // A wrong size has to stop the test here, since the lines below index up to 2.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_TRUE(entries[0].is_directory);
    EXPECT_EQ(entries[1].name, "b");
    EXPECT_FALSE(entries[1].is_directory);
    EXPECT_EQ(entries[2].name, "c");
}

TEST(Platform, ExecutablePathAndFileNamePart) {
    std::string exe = platform::executable_path();
    // Ties the test to the name of its own binary, so renaming the build target means changing
    // this text too.
    EXPECT_EQ(platform::file_name_part(exe), "host_tests");
    EXPECT_EQ(platform::file_name_part("/a/b/"), "");
    EXPECT_EQ(platform::file_name_part("name"), "name");
}

TEST(Texts, InitFailureMessageListsDomainExeAndEveryProperty) {
    const char* keys[] = {"TRUSTED_PLATFORM_ASSEMBLIES", "APP_PATHS"};
    const char* values[] = {"", "/x:/y"};
    // The code is printed as unsigned hexadecimal without padding: the cast makes 0x80004005 a
    // negative int that still prints with the same digits, and 5 prints as 0x5.
    EXPECT_EQ(build_init_failure_message(static_cast<int>(0x80004005u), "TarvexCLRHostDomain",
                                         "/usr/bin/python3", keys, values, 2),
              "coreclr_initialize failed (0x80004005) [<APP_DOMAIN_NAME>='TarvexCLRHostDomain',"
              "<HOST_EXE_PATH>='/usr/bin/python3',<TRUSTED_PLATFORM_ASSEMBLIES>='',"
              "<APP_PATHS>='/x:/y']");
    // The count decides, not the arrays: with 0 only the two fixed entries remain although both
    // arrays hold two items.
    EXPECT_EQ(build_init_failure_message(5, "D", "e", keys, values, 0),
              "coreclr_initialize failed (0x5) [<APP_DOMAIN_NAME>='D',<HOST_EXE_PATH>='e']");
}

TEST(Texts, BindingFailureMessage) {
    // The assembly is the first argument but comes after the type in the text, in brackets. The
    // error is printed as signed decimal, unlike the hexadecimal of the start failure message.
    EXPECT_EQ(binding_failure_message("VekInterop.Tarvex.Email",
                                      "VekNs_Tarvex.VekNs_Email.VekCs_MailMess_B80952C0",
                                      "btp_IsAssignable", -2146233069),
              "While initializing the host for the 'VekNs_Tarvex.VekNs_Email.VekCs_MailMess_B80952C0"
              " (Assembly=VekInterop.Tarvex.Email)' type, an error occurred - Method "
              "'btp_IsAssignable' not found (error=-2146233069)");
}

namespace {
// Plays the part of a referenced type's table. It lives at file level because a query receives
// only the output text, so query_failed has no other way to reach the state.
TableState g_failed_table;
// A query answers true for failure, so the one for a sound reference returns false and leaves the
// text alone.
bool query_ok(std::string*) { return false; }
bool query_failed(std::string* text) { return copy_table_status(g_failed_table, text); }
}  // namespace

TEST(BindingStatus, OwnFailureThenFirstFailingReference) {
    g_failed_table.failed = true;
    g_failed_table.text = "referenced failure";
    TableState own;
    StatusQuery queries[] = {query_ok, query_failed};
    BindingStatus s = compute_binding_status(own, queries, 2);
    EXPECT_TRUE(s.failed);
    EXPECT_TRUE(s.referenced_failed);
    EXPECT_EQ(s.text, "referenced failure");

    // The failing query is still in the list, so this shows precedence: the type's own failure
    // hides the referenced one and is not flagged as referenced.
    own.failed = true;
    own.text = "own failure";
    s = compute_binding_status(own, queries, 2);
    EXPECT_TRUE(s.failed);
    EXPECT_FALSE(s.referenced_failed);
    EXPECT_EQ(s.text, "own failure");

    TableState sound;
    StatusQuery fine[] = {query_ok};
    s = compute_binding_status(sound, fine, 1);
    EXPECT_FALSE(s.failed);
    EXPECT_TRUE(s.text.empty());
}

TEST(Binding, WithoutAStartedHostEveryTableFailsAtItsFirstEntry) {
    const char* entries[] = {"a", "b"};
    // Non-null start values show that a failed bind clears the slots; starting from null, the
    // checks below would pass even if nothing were written.
    void* slots[2] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(1)};
    TableState state;
    EXPECT_FALSE(bind_table("T", entries, 2, slots, &state));
    EXPECT_TRUE(state.failed);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[1], nullptr);
    EXPECT_NE(state.text.find("Method 'a' not found"), std::string::npos);
}

// The strict decoder (the host's) and the replacing one (the reference side's) read the same
// sequences as well-formed; where the strict one fails, the other puts U+FFFD per malformed run
// (the longest start of a sequence, or a byte that starts none), as Python decodes.
TEST(Utf16, StrictAndReplacingDecodersShareOneRule) {
    struct Case { const char* name; std::string in; bool well_formed; std::u16string replaced; };
    // U+FFFD counts follow from the rule above: E2 82 is a valid start of a sequence and gives
    // one, while after E0 the second byte must be A0 to BF, so E0 80 80 breaks into three bytes
    // that each give one.
    const Case cases[] = {
        {"ascii and two bytes", "a\xC3\xA9", true, u"a\u00E9"},
        {"four bytes to a pair", "\xF0\x9F\x98\x80", true, u"\U0001F600"},
        {"empty", "", true, u""},
        {"overlong", "\xC0\xAF", false, u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD"},
        {"truncated", "x\xE2\x82", false, u"x\uFFFD"},
        {"truncated before ascii", "\xE6\x97%", false, u"\uFFFD%"},
        {"a lead then a lead", "\xE6\xE6\x97\xA5", false, u"\uFFFD\u65E5"},
        {"a second byte out of its lead's range", "\xE0\x80\x80", false, u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"bad lead byte", "x\xFFy", false, u"x\uFFFDy"},
        {"bad continuation", "\xC3(", false, u"\uFFFD("},
    };
    for (const Case& c : cases) {
        // The stale start value shows that a successful decode replaces the output instead of
        // appending to it; the row with empty input would otherwise pass without any write.
        std::u16string strict = u"stale";
        EXPECT_EQ(tarvex_utf16::utf8_to_utf16(c.in, &strict), c.well_formed) << c.name;
        if (c.well_formed) {
            EXPECT_EQ(strict, c.replaced) << c.name;
        }
        EXPECT_EQ(tarvex_utf16::utf8_to_utf16_replacing(c.in), c.replaced) << c.name;
        EXPECT_EQ(tarvex_ref_text::utf8_to_utf16(c.in), c.replaced) << c.name;
    }
}

TEST(Utf16, ToUtf8RefusesUnpairedSurrogatesAndStopsAtTheCount) {
    // The characters take one, two, three and four UTF-8 bytes. The last is a surrogate pair, so a
    // count of 5 covers four characters, and the closing 0 serves the converter that stops at a
    // terminator.
    const char16_t text[] = {u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0};
    std::string out;
    EXPECT_TRUE(tarvex_utf16::utf16_to_utf8(text, 5, &out));
    EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_TRUE(tarvex_ref_text::utf16_to_utf8(text, &out));
    EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // a pair cut by the count, or by the terminator, is an unpaired surrogate
    EXPECT_FALSE(tarvex_utf16::utf16_to_utf8(text, 4, &out));
    const char16_t high_then_end[] = {u'a', 0xD83D, 0};
    EXPECT_FALSE(tarvex_ref_text::utf16_to_utf8(high_then_end, &out));
    const char16_t high_then_letter[] = {0xD83D, u'A'};
    EXPECT_FALSE(tarvex_utf16::utf16_to_utf8(high_then_letter, 2, &out));
    const char16_t lone_low[] = {u'a', 0xDE00};
    EXPECT_FALSE(tarvex_utf16::utf16_to_utf8(lone_low, 2, &out));
    // The terminated form stops at the inner NUL and gives one byte, while the counted form
    // converts it like any other unit and gives three.
    const char16_t inner_nul[] = {u'a', 0, u'b'};
    EXPECT_TRUE(tarvex_ref_text::utf16_to_utf8(inner_nul, &out));
    EXPECT_EQ(out, "a");
    EXPECT_TRUE(tarvex_utf16::utf16_to_utf8(inner_nul, 3, &out));
    // The explicit length is needed, as a std::string built from the literal alone would end at
    // the NUL.
    EXPECT_EQ(out, std::string("a\0b", 3));
}
