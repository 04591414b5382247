// Tests of the object-graph state (save_state / load_state), file save and
// load, and the in-memory MAPI message (mapi_model.h) with the entry
// functions behind it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "objects/elements.h"
#include "mapi/mapi_model.h"
#include "mapi/typed_tags.h"
#include "mime/mime.h"
#include "objects/model_helpers.h"
#include "store/query_model.h"
#include "store/storage_model.h"
#include "objects/model.h"
#include "../common/text.h"
#include "unicode_view.h"

extern "C" {
// Called by SetUp before each test, so queued scripts do not reach from one test into the next;
// the reader test also uses it to drop a script.
void tarvex_ref_reset(void);
// The fixture reads the counter named live at both ends of a test, so what a test makes and does
// not give back shows as a difference.
long long tarvex_ref_counter(const char* name);
// Gives back one handle. TearDown calls it for the handles recorded with own(), so a test must not
// also release those itself.
void tarvex_ref_release_handle(void* handle);
// Queues a scripted result for the entry of that name; has_result_script then answers true for
// that entry and not for others.
void tarvex_ref_script_next(const char* entry, const char* what, long long value, const char* text);
}

namespace tarvex_ref {
namespace behave {
// Entry functions under test (mapi_behaviours.cpp).
int32_t container_get_int32(Object&, ManagedHandle, int64_t, int32_t*);
// The get readers report through the int32_t whether there was a value. An absent tag gives 0
// there and raises nothing; a tag that is present but of another kind gives 0 and raises.
int64_t container_get_long(Object&, ManagedHandle, int64_t, int32_t*);
void container_get_datetime(Object&, ManagedHandle, int64_t, int32_t*, DateTimeRecord*);
// The try readers return 1 or 0 and store a result either way: the value when found, else the
// default passed in. A tag of another kind counts as not found and raises nothing, unlike with the
// get readers.
uint8_t container_try_long(Object&, ManagedHandle, int64_t, int64_t, int64_t*);
uint8_t container_try_int32(Object&, ManagedHandle, int64_t, int32_t, int32_t*);
uint8_t container_try_datetime(Object&, ManagedHandle, int64_t, int64_t, DateTimeRecord*);
void container_set_property(Object&, ManagedHandle, ManagedHandle);
// Returns 1 when the tag is found and 0 when not. The first out handle then names the property or
// the default, and is null when the default is null too.
uint8_t collection_try_get_value(Object&, ManagedHandle, int64_t, ManagedHandle, ManagedHandle*, ManagedHandle*);
// Returns 0 when the item was stored and 2 when the index is outside the collection. The index is
// pointer-sized, so it must not be narrowed before it is compared.
int32_t collection_get_item(Object&, ManagedHandle, intptr_t, ManagedHandle*);
// Fails with a null handle when the file is missing, although the content is read only when
// reader_read_message is called.
ManagedHandle reader_from_path(const UnicodeView*);
ManagedHandle reader_read_message(Object&, ManagedHandle);
}  // namespace behave
}  // namespace tarvex_ref

namespace {

using namespace tarvex_ref;
using lists::Element;
using lists::ElementType;

// ---- a stand-in for the Python side: exception texts only -----------------------------------
struct Raised {
    // Both texts are already UTF-8 copies, so nothing here refers to the string objects the
    // callback was given.
    std::string type, message;
};
// Filled by fake_raise in the order of raising and emptied by SetUp. A test that checks several
// failures one by one must clear it between them, as raised() joins whatever it holds.
std::vector<Raised> g_raised;

// What the string builder callback hands out in place of a Python string. It lives on the heap
// under an untyped reference, and take_text is what frees it.
struct FakeStr {
    std::u16string s;
};

// The length is taken from n and not from a terminator, so the text need not end in a null
// character.
PyObjectRef fake_str(const char16_t* d, int32_t n) { return new FakeStr{std::u16string(d, static_cast<size_t>(n))}; }

// Consumes the reference: the string is deleted here, so each one may be taken only once. A null
// reference becomes the visible text <NULL>, which makes a failed expectation readable.
std::string take_text(PyObjectRef ref) {
    if (!ref) return "<NULL>";
    auto* s = static_cast<FakeStr*>(ref);
    std::string out;
    tarvex_ref_text::utf16_to_utf8(s->s.c_str(), &out);
    delete s;
    return out;
}

// Takes ownership of both strings by way of take_text, type first. It only records and returns, so
// the code that raised runs on and its return value can be checked as well.
void fake_raise(PyObjectRef type, PyObjectRef message) { g_raised.push_back({take_text(type), take_text(message)}); }


std::string text(Object& o, const char* prop) {
    std::u16string t;
    if (!model::text_of(o, prop, &t)) return "<none>";
    std::string out;
    tarvex_ref_text::utf16_to_utf8(t.c_str(), &out);
    return out;
}

// The start value -999 comes back when int_of stores nothing, so a missing property is not
// mistaken for a 0 or a false that is really there.
int64_t integer(Object& o, const char* prop) {
    int64_t v = -999;
    model::int_of(o, prop, &v);
    return v;
}

// Copies the object references out in list order, so a test can index them and change the list
// after the read_items callback has ended.
std::vector<ObjectPtr> objects(Object& list) {
    std::vector<ObjectPtr> out;
    lists::read_items(list, [&](const lists::Items& items) {
        for (const Element& e : items) out.push_back(e.object());
    });
    return out;
}

// Gives each test the fake callbacks, a directory of its own and a check that nothing stays alive.
// Objects held by a test's local variables are released when its body returns, before TearDown
// counts; handles have to go through own().
class MapiModel : public ::testing::Test {
protected:
    void SetUp() override {
        // The callbacks are set before anything else, so an exception raised from here on ends up
        // in g_raised.
        set_callback("SetExceptionCallback", reinterpret_cast<const void*>(&fake_raise));
        set_callback("SetPyStrBuilderCallback", reinterpret_cast<const void*>(&fake_str));
        tarvex_ref_reset();
        g_raised.clear();
        // The baseline is taken after the reset and before the test makes its first object. Taken
        // earlier, it could include things the reset changes.
        live0_ = tarvex_ref_counter("live");
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char dir[] = "/tmp/tarvex-mapi-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        // The handles must go before the count is compared, since a handle still open would keep
        // the count above its starting value.
        for (ManagedHandle h : owned_) tarvex_ref_release_handle(h);
        EXPECT_EQ(tarvex_ref_counter("live"), live0_);
        // The quotes hold because the directory name consists of the fixed prefix and the
        // characters mkdtemp puts in.
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Records a handle for release in TearDown and passes it through, so a call can be wrapped in
    // place. Null is let through unrecorded. The same handle must not be recorded twice, as it
    // would then be released twice.
    ManagedHandle own(ManagedHandle h) {
        if (h) owned_.push_back(h);
        return h;
    }
    // Joins what was raised as "type: message", with a bar between entries, so one comparison
    // checks number, order and wording. An empty result means nothing was raised. Reading does not
    // clear the record.
    std::string raised() const {
        std::string out;
        for (const Raised& r : g_raised) out += (out.empty() ? "" : "|") + r.type + ": " + r.message;
        return out;
    }
    // A reloaded copy of the graph of o (through the text).
    ObjectPtr reload(const Object& o) {
        // The placeholder type is replaced below: load_state hands the saved type back through its
        // out argument and leaves the type of the target object alone, so the caller has to set
        // it.
        ObjectPtr copy = new_object("Fresh");
        std::string saved;
        EXPECT_TRUE(model::load_state(copy, model::save_state(o), &saved));
        copy->set_type(saved);
        return copy;
    }
    // Builds a message with one recipient, three attachments and one integer property. Tests rely
    // on the order of the attachments: 0 is the embedded message, 1 the data and 2 the reference.
    ObjectPtr message_with_everything() {
        std::u16string from = u"from@x", to = u"to@x", subject = u"Subject", body = u"Body";
        ObjectPtr m = mapi::new_message(&from, &to, &subject, &body);
        std::u16string a = u"a@x", an = u"A";
        // The null argument leaves the address type open; the message test expects it to come out
        // as SMTP because an address is given. The last argument, 1, is the recipient type of a TO
        // recipient.
        EXPECT_TRUE(mapi::add_recipient(*mapi::recipients_of(*m), &a, nullptr, &an, 1));
        std::u16string inner_subject = u"inner";
        ObjectPtr inner = mapi::new_message(nullptr, nullptr, &inner_subject, nullptr);
        std::u16string n1 = u"embedded.msg", n2 = u"data.bin", n3 = u"link";
        std::vector<uint8_t> data = {1, 2, 3};
        ObjectPtr atts = mapi::attachments_of(*m);
        EXPECT_TRUE(mapi::add_message_attachment(*atts, &n1, inner));
        EXPECT_TRUE(mapi::add_data_attachment(*atts, &n2, &data));
        std::u16string s = u"shared", url = u"url", p = u"provider";
        EXPECT_TRUE(mapi::add_reference_attachment(*atts, &n3, &s, &url, &p));
        // Four bytes, because the low 16 bits of the tag below, 0x0003, are the type of a 32-bit
        // integer. The two have to agree or read_int32 would refuse the property.
        std::vector<uint8_t> v = mapi::encode_int(42, 4);
        EXPECT_TRUE(mapi::put_property(*mapi::properties_of(*m), mapi::new_property(0x0E080003, &v), false));
        return m;
    }
    // Widens the name byte by byte, which is right only for ASCII. The fixed directory prefix and
    // the names used in the tests keep to that.
    View path(const std::string& name) {
        std::string full = dir_ + "/" + name;
        return View(1, std::u32string(full.begin(), full.end()));
    }

    // The live counter at the end of SetUp's reset; TearDown expects the same number again.
    long long live0_ = 0;
    std::string dir_;
    // Handles to release at the end, each listed once.
    std::vector<ManagedHandle> owned_;
};

// ---- object graphs ------------------------------------------------------------------------------

TEST_F(MapiModel, GraphStateKeepsNestedSharedAndCyclicObjectsAndListElements) {
    // root is object 0 of the saved text, and the checks below follow each reference from it.
    // child is reachable by three roads: A, B and the list.
    ObjectPtr root = new_object("G.Root");
    ObjectPtr child = new_object("G.Child");
    ObjectPtr list = new_object("G.List");
    std::u16string name = u"child";
    model::put_text(*child, "Name", &name);
    model::put_object(*root, "A", child);
    model::put_object(*root, "B", child);  // shared
    model::put_object(*child, "Back", root);  // a cycle to the root
    model::put_object(*root, "Items", list);
    // A property set to null is still a property: it is saved as null and not left out.
    model::put_object(*root, "Nothing", nullptr);
    std::vector<uint8_t> bytes = {0, 255};
    // One element of each kind used here, in a fixed order that the checks by index below depend
    // on. The bytes 0 and 255 are the ends of the byte range, and the last element is the null
    // one.
    lists::edit_items(*list, [&](lists::Items& items) {
        items.push_back(lists::int_element(-5));
        items.push_back(lists::datetime_element(7));
        items.push_back(lists::text_element(u"t\u00e9"));
        items.push_back(lists::bytes_element(bytes.data(), bytes.size()));
        items.push_back(lists::object_element(child));
        items.push_back(Element());
    });
    std::string first = model::save_state(*root);
    ObjectPtr copy = reload(*root);
    EXPECT_EQ(copy->type(), "G.Root");
    ObjectPtr a = model::object_of(*copy, "A");
    ASSERT_TRUE(a);
    // The loaded child must be a new object, but the same one under A and B. Two equal copies
    // would pass a comparison of values and still have lost the sharing.
    EXPECT_NE(a, child);
    EXPECT_EQ(a, model::object_of(*copy, "B"));
    EXPECT_EQ(model::object_of(*a, "Back"), copy);
    EXPECT_EQ(text(*a, "Name"), "child");
    EXPECT_FALSE(model::object_of(*copy, "Nothing"));
    std::vector<Element> items;
    // The items are copied out so that they can be examined after read_items has returned.
    lists::read_items(*model::object_of(*copy, "Items"), [&](const lists::Items& i) { items = i; });
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].type(), ElementType::Int);
    EXPECT_EQ(items[0].value(), -5);
    // Only the kind is looked at here; a lost or changed value would show in the comparison of the
    // two saved texts below.
    EXPECT_EQ(items[1].type(), ElementType::DateTime);
    EXPECT_EQ(items[2].text(), u"t\u00e9");
    EXPECT_EQ(items[3].bytes(), bytes);
    // The list refers to the very object that A does, so identity is kept across properties and
    // list elements alike.
    EXPECT_EQ(items[4].object(), a);
    EXPECT_EQ(items[5].type(), ElementType::Null);
    // deterministic: the reloaded graph saves to the same text
    EXPECT_EQ(model::save_state(*copy), first);
    // the cycles are broken by hand, as the model does not collect them
    model::put_object(*child, "Back", nullptr);
    // The copy has a cycle of its own, from a back to copy. Left in place, it would keep both
    // alive and the live count in TearDown would not match.
    model::put_object(*a, "Back", nullptr);
    EXPECT_EQ(raised(), "");
}

TEST_F(MapiModel, GraphStateListsPropertiesInNameOrderWhateverTheOrderTheyWereSet) {
    // Bytewise name order: "AA" before "B", "Z" before "a", "P10" before "P2".
    ObjectPtr o = new_object("G.Root");
    // The names mix capitals, digits, an underscore and prefixes of each other, so an order that
    // ignores case or compares numbers by value would give another text than bytewise order does.
    const char* names[] = {"a", "P2", "B", "Z", "P10", "AA", "P1", "b_"};
    for (const char* name : names) model::put_text(*o, name, nullptr);  // None first
    std::u16string t = u"T";
    // From here three names are set a second time. The new value replaces the old one together
    // with its kind, so each name still has a single line below.
    model::put_text(*o, "B", &t);              // None, then text
    model::put_object(*o, "P10", nullptr);     // text None, then a null object
    std::vector<uint8_t> y = {0xAB};
    model::put_bytes(*o, "Z", &y);             // text None, then bytes
    // Each line is a kind letter, a name and a value, with "-" for null. B shows u0054, the hex
    // code of T; P10 has turned from s to o and Z from s to y. P1, P10, P2 is the bytewise order,
    // as the character 0 sorts before 2.
    EXPECT_EQ(model::save_state(*o),
              "TarvexRefObject 2\nobject 0 G.Root\n"
              "s AA -\ns B u0054\ns P1 -\no P10 -\ns P2 -\ny Z xab\ns a -\ns b_ -\nend\n");
    // Loaded text out of order, a name twice (the later line wins): saved in name order again.
    ObjectPtr loaded = new_object("Fresh");
    // Receives the saved type, G.Root. It is not applied here, which is why the text expected
    // below still says Fresh.
    std::string saved;
    ASSERT_TRUE(model::load_state(loaded,
                                  "TarvexRefObject 2\nobject 0 G.Root\ni Zed 1\ni A 2\ns Zed -\nb Mid 1\nend\n",
                                  &saved));
    // Zed came first as the integer 1 and later as a null text, so only the null text remains, and
    // it moves to the end behind A and Mid.
    EXPECT_EQ(model::save_state(*loaded), "TarvexRefObject 2\nobject 0 Fresh\ni A 2\nb Mid 1\ns Zed -\nend\n");
    EXPECT_EQ(raised(), "");
}

TEST_F(MapiModel, GraphStateReadsTheOneObjectTextAndRefusesMalformedText) {
    ObjectPtr o = new_object("X");
    std::string saved;
    // The older form names the type on a line of its own and holds a single object without a
    // number. It must stay readable, with u0041 giving A.
    ASSERT_TRUE(model::load_state(o, "TarvexRefObject 1\ntype T.Old\ns Subject u0041\ni N 5\nend\n", &saved));
    EXPECT_EQ(saved, "T.Old");
    EXPECT_EQ(text(*o, "Subject"), "A");
    EXPECT_EQ(integer(*o, "N"), 5);
    // Each text breaks one rule of the format. The first two stop before any object: no header at
    // all, and a header with nothing after it.
    const char* bad[] = {
        "",
        "TarvexRefObject 2\n",
        "TarvexRefObject 2\nobject 0 T\n",                          // no end
        "TarvexRefObject 2\nobject 1 T\nend\n",                     // numbered out of order
        "TarvexRefObject 2\nobject 0 T\no P 1\nend\n",              // a reference past the objects
        "TarvexRefObject 2\nobject 0 T\ne i 1\nend\n",              // an element outside a list
        "TarvexRefObject 2\nobject 0 T\nlist\ni N 1\nend\n",        // a property after the list
        "TarvexRefObject 2\nobject 0 T\nlist\ne q 1\nend\n",        // an unknown element
        "TarvexRefObject 2\nobject 0 T\nend\nobject 1 U\nend",      // no final newline
        "TarvexRefObject 1\ntype T\no P 0\nend\n",                  // no references in the old text
    };
    // The object still holds what the good text above put in. A refused text must change nothing,
    // even when the fault comes after lines that could be read.
    for (const char* t : bad) {
        EXPECT_FALSE(model::load_state(o, t, &saved)) << t;
        EXPECT_EQ(text(*o, "Subject"), "A") << t;  // unchanged
    }
}

TEST_F(MapiModel, FilesSaveAndLoadTheGraphAndRefuseBadNames) {
    ObjectPtr m = message_with_everything();
    View file = path("m.msg");
    model::save_to_path(*m, &file);
    ObjectPtr loaded = model::read_object_from_path(&file, mapi::kMessageType);
    ASSERT_TRUE(loaded);
    // Comparing the saved texts compares the whole graph at once: recipients, attachments, the
    // embedded message and the property.
    EXPECT_EQ(model::save_state(*loaded), model::save_state(*m));
    EXPECT_EQ(raised(), "");
    // A null name and an empty name are different cases: none is no string at all, while empty is
    // a string of length zero. They raise different exceptions.
    View missing = path("none.msg"), no_dir = path("no/such.msg"), none = View::none(), empty(1, U"");
    std::string base = dir_ + "/";
    // One failing call: save picks save_to_path or load_from_path, and expected is the complete
    // text of what it raises.
    struct Case {
        const UnicodeView* name;
        bool save;
        std::string expected;
    } cases[] = {
        {&missing, false, "FileNotFoundException: Could not find file '" + base + "none.msg'."},
        {&no_dir, true, "DirectoryNotFoundException: Could not find a part of the path '" + base + "no/such.msg'."},
        {&none, true, "ArgumentNullException: Value cannot be null. (Parameter 'path')"},
        {&none, false, "ArgumentNullException: Value cannot be null. (Parameter 'path')"},
        {&empty, false, "ArgumentException: The value cannot be an empty string. (Parameter 'path')"},
    };
    for (const Case& c : cases) {
        // Without this, raised() would return the earlier cases' exceptions joined in front of
        // this one.
        g_raised.clear();
        if (c.save) {
            model::save_to_path(*m, c.name);
        } else {
            // A failed load answers null in addition to raising; both are checked.
            EXPECT_EQ(model::load_from_path(c.name, mapi::kMessageType), nullptr);
        }
        EXPECT_EQ(raised(), c.expected);
    }
    // An empty file holds nothing: an empty object of the declared type. A file of
    // another program, or saved state damaged since, is refused.
    const char* foreign = "NotSupportedException: The reference managed side reads only data it saved itself; "
                          "this data was not saved by it.";
    // The three contents are nothing at all, a plain mail, and a saved text that lacks its final
    // end line.
    for (const char* content : {"", "From: a@x\r\n\r\nbody", "TarvexRefObject 2\nobject 0 T\n"}) {
        std::string other = dir_ + "/mail.eml";
        // Opened for writing from scratch, so each pass replaces the previous content of the same
        // file.
        std::FILE* f = std::fopen(other.c_str(), "wb");
        std::fputs(content, f);
        std::fclose(f);
        View mail(1, std::u32string(other.begin(), other.end()));
        g_raised.clear();
        ObjectPtr plain = model::read_object_from_path(&mail, mapi::kMessageType);
        // True for any content but the empty one, as its first character is then not the
        // terminator.
        if (*content) {
            EXPECT_FALSE(plain) << content;
            EXPECT_EQ(raised(), foreign) << content;
        } else {
            ASSERT_TRUE(plain);
            EXPECT_EQ(plain->type(), mapi::kMessageType);
            EXPECT_EQ(text(*plain, "Subject"), "<none>");
            EXPECT_EQ(raised(), "");
        }
    }
}

// ---- property values ----------------------------------------------------------------------------

TEST_F(MapiModel, TypedReadersDecodeEachPropertyType) {
    // The data comes in by value so that it has an address to pass on. The property returned is a
    // temporary that lives to the end of the full expression, long enough for the reader it is
    // dereferenced for.
    auto prop = [](int64_t tag, std::vector<uint8_t> d) { return mapi::new_property(tag, &d); };
    int64_t l = 0;
    int32_t i = 0;
    int16_t s = 0;
    bool b = false;
    double d = 0;
    float f = 0;
    ASSERT_TRUE(mapi::read_long(*prop(0x00010014, mapi::encode_int(-2, 8)), &l));
    EXPECT_EQ(l, -2);
    // The sign has to be extended from 32 to 64 bits: filling with zeros would give 4294967293 in
    // place of -3.
    ASSERT_TRUE(mapi::read_long(*prop(0x00010003, mapi::encode_int(-3, 4)), &l));  // widened, sign kept
    EXPECT_EQ(l, -3);
    // 70000 does not fit in 16 bits, so a reader that used only the lower two bytes would return
    // 4464.
    ASSERT_TRUE(mapi::read_int32(*prop(0x00010003, mapi::encode_int(70000, 4)), &i));
    EXPECT_EQ(i, 70000);
    ASSERT_TRUE(mapi::read_short(*prop(0x00010002, {0xFF, 0xFF}), &s));
    EXPECT_EQ(s, -1);
    ASSERT_TRUE(mapi::read_bool(*prop(0x0001000B, mapi::encode_bool(true)), &b));
    EXPECT_TRUE(b);
    ASSERT_TRUE(mapi::read_double(*prop(0x00010005, mapi::encode_double(2.5)), &d));
    EXPECT_EQ(d, 2.5);
    // An exact comparison is right here, because the four bytes of the float are stored and read
    // back without any arithmetic.
    ASSERT_TRUE(mapi::read_float(*prop(0x00010004, mapi::encode_float(0.1f)), &f));
    EXPECT_EQ(f, 0.1f);
    // The expected value is the float widened, not the double 0.1: the two differ from about the
    // ninth decimal on.
    ASSERT_TRUE(mapi::read_double(*prop(0x00010004, mapi::encode_float(0.1f)), &d));  // widened exactly
    EXPECT_EQ(d, static_cast<double>(0.1f));
    // FILETIME 0 is 1601-01-01; a DateTime's kind bits do not reach the data
    int64_t t = 0;
    ASSERT_TRUE(mapi::read_datetime(*prop(0x00010040, mapi::encode_int(0, 8)), &t));
    EXPECT_EQ(t, mapi::kFileTimeEpochTicks);
    // Ticks of 100 ns since the year 1: 730119 days of 864000000000 ticks make 2000-01-01. A
    // DateTime keeps its kind in the top two bits, so the value with bit 62 set below is the same
    // moment.
    int64_t y2000 = 630822816000000000LL;
    ASSERT_TRUE(mapi::read_datetime(*prop(0x00010040, mapi::encode_time(y2000 | (int64_t(1) << 62))), &t));
    EXPECT_EQ(t, y2000);
    std::vector<uint8_t> g(16);
    // Sixteen different values, so a byte put in another place would be noticed.
    for (int k = 0; k < 16; ++k) g[k] = static_cast<uint8_t>(k);
    GuidValue guid{};
    ASSERT_TRUE(mapi::read_guid(*prop(0x00010048, g), &guid));
    EXPECT_EQ(std::memcmp(guid.bytes, g.data(), 16), 0);
    DecimalValue money{};
    // The type holds ten-thousandths as a 64-bit integer. The decimal therefore gets the magnitude
    // 12345, the scale 4 in bits 16 to 23 and the sign in bit 31, which together make the flags
    // 0x80040000.
    ASSERT_TRUE(mapi::read_currency(*prop(0x00010006, mapi::encode_int(-12345, 8)), &money));  // -1.2345
    EXPECT_EQ(money.lo, 12345);
    EXPECT_EQ(money.mid, 0);
    EXPECT_EQ(static_cast<uint32_t>(money.flags), 0x80040000u);
    std::u16string str;
    ASSERT_TRUE(mapi::read_string(*prop(0x0037001F, mapi::encode_unicode(u"Sub\u00e9\0")), 0, &str));
    EXPECT_EQ(str, u"Sub\u00e9");  // the terminator is dropped
    ASSERT_TRUE(mapi::read_string(*prop(0x0037001E, {'c', 0xC3, 0xA9}), 0, &str));
    EXPECT_EQ(str, u"c\u00c3\u00a9");  // 8-bit text as Latin-1
    // The bytes are the same as above; only the code page argument changes the result, from three
    // characters to two.
    ASSERT_TRUE(mapi::read_string(*prop(0x0037001E, {'c', 0xC3, 0xA9}), 65001, &str));
    EXPECT_EQ(str, u"c\u00e9");  // or UTF-8 with that code page
    EXPECT_EQ(raised(), "");
}

TEST_F(MapiModel, ReadersRefuseOtherTypesAndShortData) {
    // Two bytes are too few for the integer types tried below, which need 4 or 8.
    std::vector<uint8_t> two = {1, 0};
    // The local name hides the helper text() for the rest of this test.
    ObjectPtr text = mapi::new_property(0x0037001F, &two);
    ObjectPtr short_long = mapi::new_property(0x00010014, &two);
    ObjectPtr no_data = mapi::new_property(0x00010003, nullptr);
    int64_t l = 0;
    int32_t i = 0;
    // The type is checked before the size: this property is too short as well, yet what it raises
    // is the cast exception.
    EXPECT_FALSE(mapi::read_long(*text, &l));
    EXPECT_FALSE(mapi::read_long(*short_long, &l));
    EXPECT_FALSE(mapi::read_int32(*no_data, &i));
    // Three refusals, three exceptions in the order of the calls. A property made with null data
    // counts as holding 0 bytes.
    EXPECT_EQ(raised(),
              "InvalidCastException: The property 0x0037001F of type 0x001F holds no Int64 value.|"
              "InvalidOperationException: The property 0x00010014 holds 2 bytes of data where 8 are needed.|"
              "InvalidOperationException: The property 0x00010003 holds 0 bytes of data where 4 are needed.");
    std::vector<uint8_t> out;
    g_raised.clear();
    // The encoder refuses by type too, with false and an exception of its own, since a string type
    // has no integer form.
    EXPECT_FALSE(mapi::encode_from_long(0x0037001F, 5, &out));
    EXPECT_EQ(raised(), "ArgumentException: The property type 0x001F takes no integer value.");
}

// ---- property collections and the container's readers -----------------------------------------

TEST_F(MapiModel, CollectionsKeyPropertiesByTag) {
    ObjectPtr c = new_object(mapi::kPropertyCollectionType);
    std::vector<uint8_t> v1 = mapi::encode_int(1, 4), v2 = mapi::encode_int(2, 4);
    ObjectPtr p1 = mapi::new_property(0x10000003, &v1), p2 = mapi::new_property(0x10000003, &v2);
    ObjectPtr s8 = mapi::new_property(0x0037001E, &v1);
    EXPECT_TRUE(mapi::put_property(*c, p1, false));
    // With false as the last argument an existing tag is refused and p1 stays. The message gives
    // the key in decimal: 0x10000003 is 268435456 + 3 = 268435459.
    EXPECT_FALSE(mapi::put_property(*c, p2, false));
    EXPECT_EQ(raised(), "ArgumentException: An item with the same key has already been added. Key: 268435459");
    EXPECT_EQ(mapi::find_property(*c, 0x10000003), p1);
    EXPECT_TRUE(mapi::put_property(*c, p2, true));  // replaced in place
    EXPECT_TRUE(mapi::put_property(*c, s8, false));
    // p2 took over the place of p1 and did not move behind s8, so replacing keeps the order of the
    // list.
    EXPECT_EQ(objects(*c), (std::vector<ObjectPtr>{p2, s8}));
    // The search for strings accepts 0x001E where 0x001F was asked for, as long as the upper half,
    // 0x0037, is the same. The plain search on the next line compares the whole tag.
    EXPECT_EQ(mapi::find_string_property(*c, 0x0037001F), s8);  // the other string type
    EXPECT_EQ(mapi::find_property(*c, 0x0037001F), nullptr);
    EXPECT_TRUE(mapi::remove_property(*c, 0x10000003));
    EXPECT_FALSE(mapi::remove_property(*c, 0x10000003));
    mapi::clear_properties(*c);
    EXPECT_TRUE(mapi::property_list(*c).empty());
}

TEST_F(MapiModel, ManyTagsAreFoundAfterTheIndexGrowsAndAfterRemovals) {
    ObjectPtr c = new_object(mapi::kPropertyCollectionType);
    std::vector<uint8_t> v = mapi::encode_int(1, 4);
    // Tags alike in their low bits, tags differing in the top bit, and tag 0.
    std::vector<int64_t> tags;
    // The shift binds tighter than the bitwise or, so these run from 0x80000003 in steps of
    // 0x10000 and share their low 16 bits.
    for (int64_t k = 0; k < 300; ++k) tags.push_back((0x8000 + k) << 16 | 3);
    // These 40 differ only above bit 31. An index that looked at the low 32 bits alone would take
    // them for one and the same tag.
    for (int64_t k = 0; k < 40; ++k) tags.push_back(static_cast<int64_t>(0x8000000000000003ull) + (k << 32));
    // Tag 0 is a key like the others, so it must not be confused with a free place in the index.
    tags.push_back(0);
    std::vector<ObjectPtr> props;
    for (int64_t tag : tags) {
        props.push_back(mapi::new_property(tag, &v));
        // The assertion stops at the first tag refused, and the streamed tag tells which one it
        // was.
        ASSERT_TRUE(mapi::put_property(*c, props.back(), false)) << tag;
    }
    EXPECT_EQ(mapi::property_count(*c), static_cast<int32_t>(tags.size()));
    for (std::size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(mapi::find_property(*c, tags[i]), props[i]) << tags[i];
    // The tag that would have come next in the first group: close to 300 stored ones, but absent.
    EXPECT_EQ(mapi::find_property(*c, (0x8000 + 300) << 16 | 3), nullptr);
    // Duplicates are still recognised after the growth. The exception this raises is expected, so
    // it is dropped on the next line.
    EXPECT_FALSE(mapi::put_property(*c, mapi::new_property(tags[150], &v), false));
    g_raised.clear();
    // Every third removed: the rest keep their order and are found where they now are.
    std::vector<ObjectPtr> kept;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // Positions 0, 3, 6 and so on go, which is 114 of the 341. The test macro is built so that
        // the else below belongs to this if.
        if (i % 3 == 0) EXPECT_TRUE(mapi::remove_property(*c, tags[i])) << tags[i];
        else kept.push_back(props[i]);
    }
    // The list must close up without changing the order, since the index has to point at the new
    // positions.
    EXPECT_EQ(mapi::property_list(*c), kept);
    for (std::size_t i = 0; i < tags.size(); ++i)
        EXPECT_EQ(mapi::find_property(*c, tags[i]), i % 3 == 0 ? nullptr : props[i]) << tags[i];
    // Position 0 was removed, so what remains starts with props[1] and props[2], and the second of
    // them stands at position 1.
    EXPECT_EQ(mapi::property_at(*c, 1), props[2]);
    EXPECT_TRUE(mapi::put_property(*c, props[0], false));  // a removed tag may come back, at the end
    // 227 properties were left at positions 0 to 226, so the returning one is found at 227, not at
    // its former place 0.
    EXPECT_EQ(mapi::property_at(*c, kept.size()), props[0]);
    EXPECT_EQ(raised(), "");
}

TEST_F(MapiModel, ContainerReadersAnswerNoValueTheDefaultOrTheValue) {
    ObjectPtr m = new_object(mapi::kMessageType);
    ManagedHandle mh = own(new_handle(m));
    // Made without data, which is put in afterwards through the handle; what the container reads
    // later is this same property with its value.
    ManagedHandle p = own(new_handle(mapi::new_property(0x0E080003, nullptr)));
    std::vector<uint8_t> v = mapi::encode_int(42, 4);
    model::put_bytes(*require(p), "Data", &v);
    behave::container_set_property(*m, mh, p);
    std::vector<uint8_t> t = mapi::encode_time(630822816000000000LL);
    mapi::put_property(*mapi::properties_of(*m), mapi::new_property(0x00390040, &t), false);
    // Neither 0 nor 1, so the check below fails if the entry leaves the flag untouched.
    int32_t has = 7;
    EXPECT_EQ(behave::container_get_int32(*m, mh, 0x0E080003, &has), 42);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(behave::container_get_long(*m, mh, 0x0E080003, &has), 42);  // an int32 read widened
    EXPECT_EQ(behave::container_get_int32(*m, mh, 0x12340003, &has), 0);
    EXPECT_EQ(has, 0);  // absent: no value, nothing raised
    // Filled with 9s for the same reason: only a value written by the reader can satisfy the
    // check.
    DateTimeRecord dt{9, 9};
    behave::container_get_datetime(*m, mh, 0x00390040, &has, &dt);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(dt.value, 630822816000000000LL);
    EXPECT_EQ(raised(), "");
    // "try": the out value is stored whether found or not (the default when not)
    int64_t l = 0;
    int32_t i = 0;
    EXPECT_EQ(behave::container_try_long(*m, mh, 0x0E080003, 5, &l), 1);
    EXPECT_EQ(l, 42);
    EXPECT_EQ(behave::container_try_long(*m, mh, 0x12340014, 5, &l), 0);
    EXPECT_EQ(l, 5);
    // The tag is there but holds a time. The try form treats this as not found, gives -1 and stays
    // silent, while the get form at the end of the test raises for the same tag.
    EXPECT_EQ(behave::container_try_int32(*m, mh, 0x00390040, -1, &i), 0);  // another kind: the default
    EXPECT_EQ(i, -1);
    EXPECT_EQ(behave::container_try_datetime(*m, mh, 0x12340040, 77, &dt), 0);
    EXPECT_EQ(dt.value, 77);
    EXPECT_EQ(raised(), "");
    // a reader of the wrong kind on a present tag raises
    behave::container_get_long(*m, mh, 0x00390040, &has);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(raised(), "InvalidCastException: The property 0x00390040 of type 0x0040 holds no Int64 value.");
}

TEST_F(MapiModel, TryGetValueAndItemAccessOfACollection) {
    ObjectPtr c = new_object(mapi::kPropertyCollectionType);
    ManagedHandle ch = own(new_handle(c));
    ObjectPtr p = mapi::new_property(0x10000003, nullptr);
    mapi::put_property(*c, p, false);
    ManagedHandle dflt = own(new_handle(mapi::new_property(1, nullptr)));
    ManagedHandle found = nullptr, outs[1] = {nullptr};
    EXPECT_EQ(behave::collection_try_get_value(*c, ch, 0x10000003, dflt, &found, outs), 1);
    // A returned handle belongs to the caller, so it goes through own() before it is resolved to
    // its object.
    EXPECT_EQ(require(own(found)), p);
    EXPECT_EQ(behave::collection_try_get_value(*c, ch, 5, dflt, &found, outs), 0);
    // Both dflt and found are recorded for release, so the default has to come back under a handle
    // of its own and not as dflt itself.
    EXPECT_EQ(require(own(found)), require(dflt));  // not found: the default comes back
    EXPECT_EQ(behave::collection_try_get_value(*c, ch, 5, nullptr, &found, outs), 0);
    EXPECT_EQ(found, nullptr);
    ManagedHandle item = nullptr;
    EXPECT_EQ(behave::collection_get_item(*c, ch, 0, &item), 0);
    EXPECT_EQ(require(own(item)), p);
    // There is one item, so index 1 is the first past the end.
    EXPECT_EQ(behave::collection_get_item(*c, ch, 1, &item), 2);
    EXPECT_EQ(behave::collection_get_item(*c, ch, -1, &item), 2);
    // the index is pointer-sized: 2**32 is no alias of 0
    EXPECT_EQ(behave::collection_get_item(*c, ch, static_cast<intptr_t>(1) << 32, &item), 2);
    // A failed access leaves no item in the out handle, although an earlier call had stored one
    // there.
    EXPECT_EQ(item, nullptr);
}

// ---- messages ---------------------------------------------------------------------------------

TEST_F(MapiModel, AMessageKeepsRecipientsAttachmentsAndAnEmbeddedCopy) {
    ObjectPtr m = message_with_everything();
    EXPECT_EQ(text(*m, "SenderEmailAddress"), "from@x");
    // The message was created with the text to@x, but the result is the display name of the one TO
    // recipient.
    EXPECT_EQ(text(*m, "DisplayTo"), "A");  // the TO recipients as they are now, once properties were read
    std::vector<ObjectPtr> recipients = objects(*mapi::recipients_of(*m));
    ASSERT_EQ(recipients.size(), 1u);
    EXPECT_EQ(recipients[0]->type(), mapi::kRecipientType);
    EXPECT_EQ(text(*recipients[0], "EmailAddress"), "a@x");
    EXPECT_EQ(text(*recipients[0], "DisplayName"), "A");
    EXPECT_EQ(text(*recipients[0], "AddressType"), "SMTP");
    EXPECT_EQ(integer(*recipients[0], "RecipientType"), 1);
    std::vector<ObjectPtr> atts = objects(*mapi::attachments_of(*m));
    ASSERT_EQ(atts.size(), 3u);
    // The embedded message is not stored in the attachment directly: it sits behind the object in
    // ObjectData, from which embedded_message fetches it.
    ObjectPtr data = model::object_of(*atts[0], "ObjectData");
    ASSERT_TRUE(data);
    EXPECT_EQ(integer(*data, "IsOutlookMessage"), 1);
    ObjectPtr inner = mapi::embedded_message(*data);
    ASSERT_TRUE(inner);
    EXPECT_EQ(text(*inner, "Subject"), "inner");
    // Taken from the attachment name embedded.msg; no extension was passed in.
    EXPECT_EQ(text(*atts[0], "Extension"), ".msg");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(model::bytes_of(*atts[1], "BinaryData", &bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(integer(*atts[2], "IsReference"), 1);
    EXPECT_EQ(text(*model::object_of(*atts[2], "ReferenceOptions"), "ProviderName"), "provider");
    // The whole graph survives a save and a load.
    ObjectPtr copy = reload(*m);
    EXPECT_EQ(copy->type(), mapi::kMessageType);
    EXPECT_EQ(text(*objects(*mapi::recipients_of(*copy))[0], "EmailAddress"), "a@x");
    std::vector<ObjectPtr> copied = objects(*mapi::attachments_of(*copy));
    ASSERT_EQ(copied.size(), 3u);
    // Goes through two levels of the copy, so the message inside the attachment must have been
    // saved along with the outer one.
    EXPECT_EQ(text(*mapi::embedded_message(*model::object_of(*copied[0], "ObjectData")), "Subject"), "inner");
    int32_t v = 0;
    ASSERT_TRUE(mapi::read_int32(*mapi::find_property(*mapi::properties_of(*copy), 0x0E080003), &v));
    EXPECT_EQ(v, 42);
    EXPECT_EQ(raised(), "");
}

TEST_F(MapiModel, EmbeddingCopiesTheMessageAndRefusesNullsAndBadIndexes) {
    std::u16string subject = u"before", name = u"e.msg";
    ObjectPtr inner = mapi::new_message(nullptr, nullptr, &subject, nullptr);
    ObjectPtr atts = new_object(mapi::kAttachmentCollectionType);
    ASSERT_TRUE(mapi::add_message_attachment(*atts, &name, inner));
    std::u16string later = u"after";
    // Changed after the embedding, to tell a copy from a shared reference.
    model::put_text(*inner, "Subject", &later);
    ObjectPtr kept = mapi::embedded_message(*model::object_of(*objects(*atts)[0], "ObjectData"));
    EXPECT_EQ(text(*kept, "Subject"), "before");  // a copy, not the caller's message
    // Replacing embeds the message as it is now, so the text "after" appears; the earlier copy is
    // not reused.
    EXPECT_TRUE(mapi::replace_attachment(*atts, 0, &name, inner));
    kept = mapi::embedded_message(*model::object_of(*objects(*atts)[0], "ObjectData"));
    EXPECT_EQ(text(*kept, "Subject"), "after");
    EXPECT_EQ(raised(), "");
    // The collection holds one attachment, so index 1 is already out of range.
    EXPECT_FALSE(mapi::replace_attachment(*atts, 1, &name, inner));
    EXPECT_FALSE(mapi::add_message_attachment(*atts, &name, nullptr));
    // The typed null picks the overload that takes the options as an object; its refusal names the
    // parameter options.
    EXPECT_FALSE(mapi::add_reference_attachment(*atts, &name, ObjectPtr()));
    EXPECT_EQ(raised(),
              "ArgumentOutOfRangeException: Index was out of range. Must be non-negative and less than the size of "
              "the collection. (Parameter 'index')|"
              "ArgumentNullException: Value cannot be null. (Parameter 'msg')|"
              "ArgumentNullException: Value cannot be null. (Parameter 'options')");
    // None of the three refused calls may leave a half-made attachment behind.
    EXPECT_EQ(objects(*atts).size(), 1u);
    // no name, no data, no address: a nameless attachment, a recipient with no address
    g_raised.clear();
    EXPECT_TRUE(mapi::add_data_attachment(*atts, nullptr, nullptr));
    ObjectPtr nameless = objects(*atts)[1];
    EXPECT_EQ(text(*nameless, "DisplayName"), "<none>");
    std::vector<uint8_t> none;
    EXPECT_FALSE(model::bytes_of(*nameless, "BinaryData", &none));
    ObjectPtr recipients = new_object(mapi::kRecipientCollectionType);
    EXPECT_TRUE(mapi::add_recipient(*recipients, nullptr, nullptr, nullptr, 1));
    // The address type is filled in as SMTP only when there is an address, so it stays unset here.
    EXPECT_EQ(text(*objects(*recipients)[0], "AddressType"), "<none>");
    EXPECT_EQ(raised(), "");
}

TEST_F(MapiModel, ConversionCopiesSubjectBodyAndSender) {
    std::u16string from = u"from@x", subject = u"S", body = u"B";
    ObjectPtr m = mapi::new_message(&from, nullptr, &subject, &body);
    std::u16string name = u"From Name";
    // The name is set apart from the address because new_message takes only the latter. In the
    // mail both end up in the one address object under From, and the way back splits them again.
    model::put_text(*m, "SenderName", &name);
    ObjectPtr mail = mapi::to_mail_message(*m);
    EXPECT_EQ(mail->type(), mail_types::kMessage);
    EXPECT_EQ(text(*mail, "Subject"), "S");
    EXPECT_EQ(text(*mail, "Body"), "B");
    ObjectPtr address = model::object_of(*mail, "From");
    ASSERT_TRUE(address);
    EXPECT_EQ(text(*address, "Address"), "from@x");
    EXPECT_EQ(text(*address, "DisplayName"), "From Name");
    ObjectPtr back = mapi::from_mail_message(*mail);
    EXPECT_EQ(back->type(), mapi::kMessageType);
    EXPECT_EQ(text(*back, "Subject"), "S");
    EXPECT_EQ(text(*back, "SenderEmailAddress"), "from@x");
    EXPECT_EQ(text(*back, "SenderName"), "From Name");
    // A mail without a From has no address object to read; the conversion must cope and leave the
    // sender unset.
    ObjectPtr empty = mapi::from_mail_message(*new_object(mail_types::kMessage));
    EXPECT_EQ(text(*empty, "SenderEmailAddress"), "<none>");
}

// The transport headers text of a converted message and its tag's bytes are made when first
// read (a conversion that is saved or read back without them makes neither), the tag's bytes
// read first or the text; a text of a few short lines is made at once. The making is no change.
// The row the generated tables register for the message's transport headers (not linked here).
const keep::TypedTag kTransportHeadersRow[] = {{mapi::kMessageType, "TransportMessageHeaders", 0x007D001F, false}};
// An object at namespace scope, so the row is in place before the first test runs.
const keep::TypedTagTable kTransportHeadersTable(kTransportHeadersRow);

TEST_F(MapiModel, TheTransportHeadersAndTheirTagAreMadeWhenFirstRead) {
    // Hands out the value that holds the bytes without asking for the bytes, so the test can still
    // see whether they are pending. A missing tag, another kind or null data gives false.
    auto data_of = [](Object& message, model::Value* out) {
        ObjectPtr collection = model::object_of(message, "Properties");
        ObjectPtr p = collection ? mapi::find_property(*collection, 0x007D001F) : nullptr;  // PR_TRANSPORT_MESSAGE_HEADERS_W
        return p && model::read(*p, "Data", model::Kind::Bytes, out) == model::Found::Ok && !out->null;
    };
    std::string received;
    for (int i = 0; i < 12; ++i) received += "Received: from mx" + std::to_string(i) + ".example.net by mx.example.org; x\r\n";
    // Two sizes of headers times two orders of reading give four passes. With many set the text is
    // made late; the short one is made at once, so nothing is pending in it.
    for (bool many : {true, false}) {
        std::string head = (many ? received : std::string("Received: a\r\n")) + "From: a@x.org\r\nX-A: 1\r\n";
        ObjectPtr mail;
        ASSERT_TRUE(mime::read_mime(head + "\r\nbody\r\n", &mail));
        // The headers alone, up to and including the line end of the last one; the blank line and
        // the body do not belong to them.
        const std::u16string want = tarvex_ref_text::utf8_to_utf16(head);
        for (bool tag_first : {true, false}) {
            // Converted anew for each order, because a text or its bytes can be made for the first
            // time only once per message.
            ObjectPtr x = mapi::from_mail_message(*mail);
            model::Value data;
            ASSERT_TRUE(data_of(*x, &data));
            EXPECT_EQ(model::text_pending(*x, "TransportMessageHeaders"), many);
            EXPECT_EQ(data.bytes->pending(), many);
            model::GraphStamp before;
            // Stamped while things are still pending. The check at the end of the pass shows that
            // making them does not count as a change of the graph.
            model::stamp_graph(x, &before);
            std::u16string text;
            if (tag_first) {
                // Asking for data() is what makes the bytes. They come from the text, so the text
                // is made on the way and is no longer pending afterwards.
                EXPECT_EQ(std::vector<uint8_t>(data.bytes->data(), data.bytes->data() + data.bytes->size()),
                          mapi::encode_unicode(want));
                EXPECT_FALSE(model::text_pending(*x, "TransportMessageHeaders"));  // the bytes are made from it
            }
            ASSERT_TRUE(model::text_of(*x, "TransportMessageHeaders", &text));
            EXPECT_TRUE(text == want) << head;
            // Reading the text does not make the bytes: they stay pending if the text is long and
            // was read first. In the other three passes they exist by now.
            EXPECT_EQ(data.bytes->pending(), many && !tag_first);
            EXPECT_TRUE(model::as_read(before));
        }
    }
    EXPECT_EQ(raised(), "");
}

// A read message's part converted to MAPI and back is shared, not made: the MAPI attachment's
// bytes and the mail attachment's content come from the source the read message keeps, made
// when first read on either side, and a change on one side is that side's own. A conversion's
// tags of its own (a field a tag holds too) make no body the message has not read yet.
const keep::TypedTag kBodyRow[] = {{mapi::kMessageType, "Body", 0x1000001F, false}};  // PR_BODY_W
// Gives Body a tag as well, so the conversion below runs with a field that a tag holds too, and
// the test can see that this alone does not make the body.
const keep::TypedTagTable kBodyTable(kBodyRow);

TEST_F(MapiModel, AReadPartIsSharedByTheConversionsAndEachSideChangesItsOwn) {
    std::string payload;
    // Stepping by 7 modulo 256 meets every byte value within the first 256 steps, zeros and bytes
    // above 127 included, so a text conversion on the way would damage the content.
    for (int i = 0; i < 300; ++i) payload += static_cast<char>(i * 7);
    std::string b64;  // payload's base64, in lines of 76
    {
        static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string flat;
        for (std::size_t i = 0; i < payload.size(); i += 3) {
            // The casts to an unsigned byte matter: a negative char would be sign-extended and set
            // bits outside its own group.
            uint32_t n = static_cast<uint8_t>(payload[i]) << 16;
            if (i + 1 < payload.size()) n |= static_cast<uint8_t>(payload[i + 1]) << 8;
            if (i + 2 < payload.size()) n |= static_cast<uint8_t>(payload[i + 2]);
            flat += kDigits[n >> 18 & 63];
            flat += kDigits[n >> 12 & 63];
            // Shorter last groups are padded with "=". The 300 bytes here divide evenly by 3, so
            // they give 400 digits without padding.
            flat += i + 1 < payload.size() ? kDigits[n >> 6 & 63] : '=';
            flat += i + 2 < payload.size() ? kDigits[n & 63] : '=';
        }
        // 400 digits make five lines of 76 and a last one of 20.
        for (std::size_t i = 0; i < flat.size(); i += 76) b64 += flat.substr(i, 76) + "\r\n";
    }
    // Two parts: a quoted-printable text, which becomes the body, and the base64 part, which
    // becomes the only attachment. The In-Reply-To field is there because the conversion makes a
    // tag from it.
    const std::string text =
        "From: a@example.com\r\nIn-Reply-To: <r@example.com>\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=C3=A9\r\n"
        "--b\r\nContent-Type: application/octet-stream; name=\"d.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        b64 + "--b--\r\n";
    ObjectPtr mail;
    ASSERT_TRUE(mime::read_mime(text, &mail));
    // Null unless there is exactly one attachment, so a conversion that lost or doubled the part
    // fails at the assertions below.
    auto stream_of = [](Object& message) {
        std::vector<ObjectPtr> parts = objects(*model::object_of(message, "Attachments"));
        return parts.size() == 1 ? model::object_of(*parts[0], "ContentStream") : nullptr;
    };
    // The counterpart for the MAPI side. Like the helper in the headers test, it gives the holder
    // of the bytes and does not make them.
    auto data_of = [](Object& message, model::Value* out) {
        std::vector<ObjectPtr> atts = objects(*mapi::attachments_of(message));
        return atts.size() == 1 && model::read(*atts[0], "BinaryData", model::Kind::Bytes, out) == model::Found::Ok &&
               !out->null;
    };
    // Reads the stream to its full content, which makes it if it was pending; use it only after
    // the pending checks on that stream.
    auto content = [](Object& stream) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(model::content_bytes(stream, &bytes));
        return std::string(bytes.begin(), bytes.end());
    };
    // Goes by length, so the zero bytes in the payload are kept. It also makes bytes that are
    // still pending.
    auto bytes = [](const model::Value& v) {
        return std::string(reinterpret_cast<const char*>(v.bytes->data()), v.bytes->size());
    };
    ObjectPtr read_stream = stream_of(*mail);
    ASSERT_TRUE(read_stream);
    ObjectPtr x = mapi::from_mail_message(*mail);
    ASSERT_TRUE(x);
    EXPECT_TRUE(model::text_pending(*x, "Body"));  // the In-Reply-To tag made none of it
    model::Value data;
    ASSERT_TRUE(data_of(*x, &data));
    EXPECT_TRUE(data.bytes->pending());
    // the way back, twice, and there again from the way back: the same bytes, nothing made
    ObjectPtr back = mapi::to_mail_message(*x), other = mapi::to_mail_message(*x);
    ASSERT_TRUE(back && other);
    ObjectPtr back_stream = stream_of(*back), other_stream = stream_of(*other);
    ASSERT_TRUE(back_stream && other_stream);
    EXPECT_TRUE(data.bytes->pending());
    EXPECT_TRUE(model::stream_source_pending(*back_stream));
    ObjectPtr again = mapi::from_mail_message(*back);
    model::Value again_data;
    ASSERT_TRUE(again && data_of(*again, &again_data));
    // Compares the holders and not their contents: after a full round trip it is still the same
    // one, so nothing was copied.
    EXPECT_EQ(again_data.bytes, data.bytes);
    EXPECT_TRUE(data.bytes->pending());
    // the first read on the way back makes them, once for every side, and the stream keeps its own
    EXPECT_EQ(content(*back_stream), payload);
    EXPECT_FALSE(model::stream_source_pending(*back_stream));
    EXPECT_FALSE(data.bytes->pending());
    // The bytes exist now, but each stream notes for itself whether it has taken them, and this
    // one has not been read.
    EXPECT_TRUE(model::stream_source_pending(*other_stream));
    // a change of the mail attachment's content is its own
    EXPECT_TRUE(model::write_object_stream_bytes(*back_stream, "XY"));
    EXPECT_EQ(content(*back_stream), "XY" + payload.substr(2));
    // The other stream is read for the first time only now, after the change, and must still get
    // the original bytes.
    EXPECT_EQ(content(*other_stream), payload);
    EXPECT_EQ(content(*read_stream), payload);
    EXPECT_EQ(bytes(data), payload);
    // Converting the edited mail again has to use the stream's present content, not the source it
    // was once read from.
    ObjectPtr after_edit = mapi::from_mail_message(*back);
    model::Value edited;
    ASSERT_TRUE(after_edit && data_of(*after_edit, &edited));
    EXPECT_EQ(bytes(edited), "XY" + payload.substr(2));
    EXPECT_EQ(bytes(data), payload);
    // a change of the MAPI attachment's bytes is its own
    std::vector<uint8_t> given = {1, 2, 3};
    // Replaces the whole value in this message only. Until now it shared its holder with x, so the
    // old bytes must stay with the others.
    model::put_bytes(*objects(*mapi::attachments_of(*again))[0], "BinaryData", &given);
    // None of the three bytes is zero, so the plain literal has its full length for the
    // comparison.
    EXPECT_EQ(content(*stream_of(*mapi::to_mail_message(*again))), "\x01\x02\x03");
    EXPECT_EQ(content(*other_stream), payload);
    EXPECT_EQ(content(*stream_of(*back)), "XY" + payload.substr(2));
    EXPECT_EQ(raised(), "");
}

TEST_F(MapiModel, FollowUpFlagsCategoriesAndOptions) {
    ObjectPtr m = new_object(mapi::kMessageType);
    std::u16string flag = u"Follow up", rflag = u"Reply";
    int64_t start = 100, due = 200, reminder = 300;
    mapi::set_flag(*m, &flag, &start, &due);
    mapi::set_flag_for_recipients(*m, &rflag, &reminder);
    mapi::add_text(*m, "Categories", u"Red");
    mapi::add_text(*m, "Categories", u"Blue");
    mapi::add_text(*m, "Categories", u"Red");  // not twice
    mapi::add_text(*m, "VotingButtons", u"Yes");
    // The options are asked for again after each change below and not read from this object.
    ObjectPtr o = mapi::options_of(*m);
    EXPECT_EQ(text(*o, "FlagRequest"), "Follow up");
    EXPECT_EQ(integer(*o, "StartDate"), 100);
    EXPECT_EQ(integer(*o, "DueDate"), 200);
    EXPECT_EQ(text(*o, "RecipientsFlagRequest"), "Reply");
    EXPECT_EQ(integer(*o, "RecipientsReminderTime"), 300);
    // A real 0, since a missing property would read as -999.
    EXPECT_EQ(integer(*o, "IsCompleted"), 0);
    // Texts are joined with a semicolon in the order they were added; the second Red left the list
    // as it was.
    EXPECT_EQ(text(*o, "Categories"), "Red;Blue");
    EXPECT_EQ(text(*o, "VotingButtons"), "Yes");
    mapi::mark_completed(*m);
    EXPECT_EQ(integer(*mapi::options_of(*m), "IsCompleted"), 1);
    EXPECT_TRUE(mapi::remove_text(*m, "Categories", u"Red"));
    // Removing what is not there answers false and changes nothing.
    EXPECT_FALSE(mapi::remove_text(*m, "Categories", u"Green"));
    mapi::clear_flag(*m);
    ObjectPtr cleared = mapi::options_of(*m);
    EXPECT_EQ(text(*cleared, "FlagRequest"), "<none>");
    EXPECT_EQ(text(*cleared, "Categories"), "Blue");  // categories are not the flag
    // Contains a blank after a separator and an empty entry between two of them. Splitting trims
    // the one and drops the other, which leaves A, B and C.
    std::u16string request = u"Call", categories = u"A; B;;C";
    ObjectPtr given = new_object(mapi::kFollowUpOptionsType);
    model::put_text(*given, "FlagRequest", &request);
    model::put_text(*given, "Categories", &categories);
    mapi::set_options(*m, *given);
    EXPECT_EQ(text(*mapi::options_of(*m), "FlagRequest"), "Call");
    EXPECT_EQ(mapi::texts_of(*m, "Categories"), (std::vector<std::u16string>{u"A", u"B", u"C"}));
}

TEST_F(MapiModel, TheReaderReadsItsFileAtTheFirstReadAndScriptsStillWin) {
    ObjectPtr m = message_with_everything();
    View file = path("r.msg"), missing = path("none.msg");
    // The file has to exist for a reader to be made, so an empty message is saved first. If the
    // reader took its content then, the subject checked below would be missing.
    model::save_to_path(*new_object(mapi::kMessageType), &file);
    ManagedHandle r = own(behave::reader_from_path(&file));
    ASSERT_TRUE(r);
    model::save_to_path(*m, &file);  // written again after the reader was made
    ObjectPtr reader = require(r);
    // The reader's object and its handle are both passed, and the message comes back under a new
    // handle that the test has to release.
    ObjectPtr read = require(own(behave::reader_read_message(*reader, r)));
    EXPECT_EQ(text(*read, "Subject"), "Subject");
    EXPECT_EQ(objects(*mapi::attachments_of(*read)).size(), 3u);
    ObjectPtr again = require(own(behave::reader_read_message(*reader, r)));
    EXPECT_NE(again, read);  // each read a new message
    EXPECT_EQ(model::save_state(*again), model::save_state(*read));
    // A file that does not exist is refused when the reader is made, not at the first read.
    EXPECT_EQ(behave::reader_from_path(&missing), nullptr);  // a missing file: no reader
    EXPECT_EQ(raised(), "FileNotFoundException: Could not find file '" + dir_ + "/none.msg'.");
    // A generated entry with a behaviour asks whether a script is queued before it.
    EXPECT_FALSE(has_result_script("call_000_ReadMessage"));
    // A script that names a result type. It counts for this entry only, and the reset below
    // removes it before it was used for a call.
    tarvex_ref_script_next("call_000_ReadMessage", "type", 0, "T.Scripted");
    EXPECT_TRUE(has_result_script("call_000_ReadMessage"));
    EXPECT_FALSE(has_result_script("call_000_ReadAttachments"));
    tarvex_ref_reset();
    EXPECT_FALSE(has_result_script("call_000_ReadMessage"));
    // Asking uses the neutral script up: the first question is answered with true, the second with
    // false, and the entry's own behaviour applies again.
    tarvex_ref_script_next("call_000_ReadMessage", "neutral", 0, nullptr);  // one call's worth
    EXPECT_TRUE(has_result_script("call_000_ReadMessage"));
    EXPECT_FALSE(has_result_script("call_000_ReadMessage"));
}

}  // namespace

// A store search keeps what it reads of a folder's entries in one table; a later change to a
// stored message, made by any road (here straight through the model, as a future member
// would), its recipients or the folder's entries is seen by the next search.
TEST_F(MapiModel, StoreSearchesSeeEveryChangeMadeAfterAnEarlierSearch) {
    ObjectPtr s = store::new_store(true);
    ASSERT_TRUE(store::adopt(s, nullptr, true));
    ObjectPtr root = model::object_of(*s, "RootFolder");
    std::u16string name = u"Q";
    ObjectPtr folder = store::add_sub_folder(*root, name, nullptr, false);
    ASSERT_TRUE(folder);
    // Added in this order, which is also the order in which entries and search results are listed.
    for (const char16_t* subject : {u"Plan", u"Budget"}) {
        std::u16string from = u"a@x.example", to = u"b@x.example", text = subject, body = u"body";
        ObjectPtr m = mapi::new_message(&from, &to, &text, &body);
        std::u16string b = u"B";
        ASSERT_TRUE(mapi::add_recipient(*mapi::recipients_of(*m), &to, nullptr, &b, 1));
        ASSERT_TRUE(store::add_message(*folder, *m));
    }
    // Runs one complete search, parsing included, and lists the subjects of the entries found.
    // These are the texts kept in the entries, which can differ from the subject of the stored
    // message that the condition is tested on.
    auto subjects = [&](const std::u16string& text) {
        ObjectPtr q = query::new_query(text);
        query::Node conditions;
        EXPECT_TRUE(store::parse_query(*q, "FolderInfo.GetContents", &conditions));
        std::vector<std::string> out;
        for (const ObjectPtr& entry : store::found(*folder, conditions))
            out.push_back(store::utf8(behaviour::text16(*entry, "Subject")));
        return out;
    };
    using Found = std::vector<std::string>;
    // This first search fills the table; from here on each change is followed by a search that
    // must not answer from old content.
    EXPECT_EQ(subjects(u"Subject contains 'Plan'"), Found{"Plan"});
    // Empty before the change, so the later hit for the same text can only come from the new
    // address.
    EXPECT_EQ(subjects(u"To contains 'c@x'"), Found{});
    std::vector<ObjectPtr> entries = store::messages(*folder);
    ASSERT_EQ(entries.size(), 2u);
    // The store's own message behind the second entry, Budget. The one passed to add_message is
    // not touched.
    ObjectPtr stored = model::object_of(*entries[1], "Message");
    std::u16string plan = u"Plan B";
    model::put_text(*stored, "Subject", &plan);  // the entry's own listing keeps "Budget"
    // The second hit is listed as Budget although it matched through its new subject, Plan B.
    EXPECT_EQ(subjects(u"Subject contains 'Plan'"), (Found{"Plan", "Budget"}));
    // Changed on the recipient itself, two steps below the message, without a call to the message
    // or the folder.
    ObjectPtr recipient = behaviour::objects_in(*mapi::recipients_of(*stored)).at(0);
    std::u16string other = u"c@x.example";
    model::put_text(*recipient, "EmailAddress", &other);
    EXPECT_EQ(subjects(u"To contains 'c@x'"), Found{"Budget"});
    // a recipient added to the stored list, then changed
    std::u16string d = u"d@x.example", dn = u"D";
    ASSERT_TRUE(mapi::add_recipient(*mapi::recipients_of(*stored), &d, nullptr, &dn, 1));
    // This search is needed between adding and changing: it makes the table read the new
    // recipient, so the change that follows meets content already kept.
    EXPECT_EQ(subjects(u"To contains 'd@x'"), Found{"Budget"});
    ObjectPtr added = behaviour::objects_in(*mapi::recipients_of(*stored)).back();
    std::u16string e = u"e@x.example";
    model::put_text(*added, "EmailAddress", &e);
    // The old address must be gone from the table, not merely joined by the new one.
    EXPECT_EQ(subjects(u"To contains 'd@x'"), Found{});
    EXPECT_EQ(subjects(u"To contains 'e@x'"), Found{"Budget"});
    // the folder's entries: one taken out by the store, one added
    ASSERT_TRUE(store::delete_message(*folder, behaviour::text16(*entries[0], "EntryIdString")));
    // The entry Plan has been deleted; Budget remains a hit because its message is now called Plan
    // B.
    EXPECT_EQ(subjects(u"Subject contains 'Plan'"), Found{"Budget"});
    std::u16string from = u"a@x.example", to = u"b@x.example", text = u"Plan C", body = u"body";
    ASSERT_TRUE(store::add_message(*folder, *mapi::new_message(&from, &to, &text, &body)));
    // The new entry comes last, and it is found without anything having told the table to start
    // over.
    EXPECT_EQ(subjects(u"Subject contains 'Plan'"), (Found{"Budget", "Plan C"}));
    EXPECT_EQ(raised(), "");
}

namespace {
// Reads from the message beside the record. A record without one contributes no value and so
// matches no text.
void read_context_subject(Object&, query::Values* v) {
    if (v->context) query::add_stored_text(*v->context, "Subject", v);
}
// Reads from the record itself; has tells whether the property is there, which keeps a missing
// value apart from 0.
void read_own_bits(Object& record, query::Values* v) { v->has = model::int_of(record, "Bits", &v->value); }
// The two field lists differ only in the last member of Flags: here the bits are kept in the
// table, in the list below they are marked live. The test expects the same results from both.
const query::Field kKeptFields[] = {{u"Subject", query::Kind::Text, read_context_subject},
                                    {u"Flags", query::Kind::Flags, read_own_bits}};
const query::Field kLiveFields[] = {{u"Subject", query::Kind::Text, read_context_subject},
                                    {u"Flags", query::Kind::Flags, read_own_bits, true}};
}  // namespace

// The table kept beside a list of records (an IMAP folder's), whose rows read the message
// beside each record (the context) and the record's own bits (kept, or live), sees the next
// change to either and to the list; each found record is listed as what `listed` gives, given
// again while it lives, is not disposed and was not forgotten.
TEST_F(MapiModel, ListTablesSeeAChangeToWhatTheyWereReadFrom) {
    for (const query::Field* fields : {kKeptFields, kLiveFields}) {
        SCOPED_TRACE(fields == kLiveFields ? "live bits" : "kept bits");
        ObjectPtr list = new_object("System.Collections.ArrayList");
        std::vector<ObjectPtr> records, messages;
        for (const char16_t* subject : {u"one", u"two"}) {
            std::u16string text = subject;
            // The vectors keep records and messages alive for the whole pass, also after a record
            // has left the list.
            records.push_back(new_object("Record"));
            messages.push_back(new_object("Message"));
            model::put_text(*messages.back(), "Subject", &text);
            model::put_object(*records.back(), "Message", messages.back());
            // Bit value 1, so the condition "Flags has 2" does not match until 3 is set further
            // down.
            model::set_int(*records.back(), "Bits", 1);
            behaviour::append(*list, records.back());
        }
        // The 2 is the number of fields in the array and has to follow it if one is added.
        const query::Evaluator e{fields, 2, "Record.Search", false};
        // calls counts how often a search asks for a listing, made how often a new object had to
        // be created. The difference shows whether the table or the map below answered.
        int calls = 0, made = 0;
        std::map<Object*, ObjectPtr> kept;  // what each record is listed as, kept as an IMAP record keeps its own
        // Gives the same object again while it is not disposed, else makes another. The new one
        // refers to the message and not to a copy of its subject, so the names read from it are
        // current.
        const std::function<ObjectPtr(Object&)> listed = [&](Object& r) {
            ++calls;
            ObjectPtr& info = kept[&r];
            if (info && !info->disposed.load()) return info;
            ++made;
            info = new_object("Info");
            model::put_object(*info, "Record", model::object_of(r, "Message"));
            return info;
        };
        std::vector<ObjectPtr> out;
        auto subjects = [&](const std::u16string& text) {
            ObjectPtr q = query::new_query(text);
            query::Node n;
            EXPECT_TRUE(query::parse(e, *q, &n));
            // The lambda supplies the context for each record, the message that
            // read_context_subject looks at. out is shared by all searches, and the expectations
            // rely on it holding only the hits of the latest one.
            EXPECT_TRUE(
                query::found(e, n, *list, [](Object& r) { return model::object_of(r, "Message"); }, &listed, &out));
            std::vector<std::string> got;
            for (const ObjectPtr& info : out)
                got.push_back(store::utf8(behaviour::text16(*model::object_of(*info, "Record"), "Subject")));
            return got;
        };
        using Found = std::vector<std::string>;
        EXPECT_EQ(subjects(u"Subject contains 'o'"), (Found{"one", "two"}));
        ObjectPtr first = out.at(0);
        EXPECT_EQ(subjects(u"Subject contains 'o'"), (Found{"one", "two"}));
        // One call for each of the two records during the first search, and none during the
        // second.
        EXPECT_EQ(calls, 2);  // listed again as before, from the table
        EXPECT_EQ(out.at(0), first);
        // first still holds the old object, so it is disposed but not freed; the search has to
        // look at the flag and not hand it out again.
        first->disposed.store(true);
        EXPECT_EQ(subjects(u"Subject contains 'o'"), (Found{"one", "two"}));
        EXPECT_EQ(calls, 3);  // the disposed one asked for again, and made again
        // Two for the records and one in place of the disposed object.
        EXPECT_EQ(made, 3);
        query::forget_listed(*list, *records[1]);
        EXPECT_EQ(subjects(u"Subject contains 'o'"), (Found{"one", "two"}));
        // Only the table forgot it. The map still has the living object, so listed is called but
        // has no reason to make a new one.
        EXPECT_EQ(calls, 4);  // the forgotten one asked for again
        std::u16string other = u"three";
        model::put_text(*messages[0], "Subject", &other);  // what the record's row read, beside it
        // "three" has no o, so only the second record is left.
        EXPECT_EQ(subjects(u"Subject contains 'o'"), Found{"two"});
        EXPECT_EQ(subjects(u"Flags has 2"), Found{});
        model::set_int(*records[1], "Bits", 3);  // the record's own
        // 3 contains bit 2. With kept bits the table must notice the change to the record; with
        // live bits the value is read afresh.
        EXPECT_EQ(subjects(u"Flags has 2"), Found{"two"});
        lists::edit_items(*list, [&](lists::Items& items) { items.erase(items.begin() + 1); });
        // "two" contains a t as well, so its absence shows that the removed record is gone from
        // the table too.
        EXPECT_EQ(subjects(u"Subject contains 't'"), Found{"three"});
    }
    EXPECT_EQ(raised(), "");
}
