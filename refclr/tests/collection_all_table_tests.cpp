// Tests of the managed collections of the reference interop assembly: every
// table of every kind (the List`1 and array tables too), the byte-array,
// enumeration and interface elements, the call log and the control API (the
// stand-in Python side is collection_fixture.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "collection_fixture.h"

namespace {

using namespace coltest;

// ---- every table of every kind, and the List`1 and array tables ----------------------------------------------

// The names every variant of a kind may bind (the contract's lists).
std::set<std::string> names_of_kind(tarvex::GenericKind kind) {
    using tarvex::GenericKind;
    // A pointer and a length per list, so that arrays of different sizes go through the one loop
    // at the end.
    std::vector<std::pair<const char* const*, size_t>> lists;
// A macro rather than a function, because sizeof yields the length only where the array itself is
// named; passed as a pointer, the array would lose it.
#define TARVEX_TEST_LIST(a) lists.emplace_back(tarvex::a, sizeof tarvex::a / sizeof tarvex::a[0])
    // A kind with several variants adds the lists of all of them, so that a name of one variant
    // can be asked of a table of another and found absent there. A kind without a case would give
    // an empty set.
    switch (kind) {
        case GenericKind::CntList:
            TARVEX_TEST_LIST(kCntList19Entries);
            TARVEX_TEST_LIST(kCntList16Entries);
            TARVEX_TEST_LIST(kCntList1Entries);
            break;
        case GenericKind::CntCollection: TARVEX_TEST_LIST(kCntCollection12Entries); break;
        case GenericKind::Enumerable:
            TARVEX_TEST_LIST(kEnumerable5Entries);
            TARVEX_TEST_LIST(kEnumerable2Entries);
            break;
        case GenericKind::Enumerator: TARVEX_TEST_LIST(kEnumerator5Entries); break;
        case GenericKind::ReadOnlyCollection: TARVEX_TEST_LIST(kReadOnlyCollection11Entries); break;
        case GenericKind::List: TARVEX_TEST_LIST(kList26Entries); break;
        case GenericKind::Array:
            TARVEX_TEST_LIST(kArray16Entries);
            TARVEX_TEST_LIST(kArray1Entries);
            break;
    }
#undef TARVEX_TEST_LIST
    // The set merges names that several variants share, so a name is probed once per table.
    std::set<std::string> names;
    for (const auto& l : lists) names.insert(l.first, l.first + l.second);
    return names;
}

// Asks each table for the names of its whole kind and expects success for just those of its own
// variant. Mismatches are collected in `wrong` instead of asserted one by one, so a single failing
// run names them all, as "type/Name bound" for one too many and "type/Name missing" for one too
// few.
TEST_F(Lists, EveryTableResolvesExactlyTheNamesOfItsVariant) {
    std::vector<std::string> wrong;
    std::set<int> kinds;
    for (size_t i = 0; i < tarvex::kGenericTableCount; ++i) {
        const tarvex::GenericTableDef& def = tarvex::kGenericTables[i];
        const std::string type = std::string(tarvex::generic_type_prefix(def.kind)) + def.hash;
        const char* const* names = tarvex::generic_entry_names(def);
        // A table without a name list cannot be probed; it is reported, and its kind is not
        // counted from this table.
        if (!names) {
            wrong.push_back(type + ": no entry list for variant " + std::to_string(def.variant));
            continue;
        }
        kinds.insert(static_cast<int>(def.kind));
        // The variant is the number of names in the table's list, so it also gives the end of the
        // range.
        const std::set<std::string> bound(names, names + def.variant);
        std::set<std::string> probed = names_of_kind(def.kind);
        // The table's own names are added so that one that names_of_kind does not list is still
        // probed.
        probed.insert(bound.begin(), bound.end());
        for (const std::string& name : probed) {
            // The result counts as resolved when the call returns 0 and leaves a non-null pointer,
            // so a success that writes null is a mismatch for a bound name.
            void* fn = reinterpret_cast<void*>(1);
            const bool resolves = tarvex_interop_get_entry(type.c_str(), name.c_str(), &fn) == 0 && fn;
            if (resolves != (bound.count(name) != 0)) wrong.push_back(type + "/" + name + (resolves ? " bound" : " missing"));
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
    // With no tables, the loop above would pass without a single probe. The two counts rule that
    // out; 7 is the number of cases in names_of_kind.
    EXPECT_GE(tarvex::kGenericTableCount, 276u);
    EXPECT_EQ(kinds.size(), 7u) << "every table kind has tables";
}

// The first half compares addresses: a shared name must resolve to the very same function through
// both tables, so the behaviour tested for one holds for the other. The second half runs entries
// of the List`1 table on a real list and checks the log.
TEST_F(Lists, ListTablesBindTheCollectionBodiesAndEnsureCapacity) {
    // The collection entries of a List`1 table are those of its hash's list and collection tables.
    for (const char* hash : {"CBE911FC", "9DFA7BB7", "B80952C0"}) {
        const std::string list = table("SiApiList", hash);
        for (const char* name : tarvex::kList26Entries) {
            const std::string n = name;
            // rfind with position 0 can match at the start alone, so this is a prefix test. The
            // cast entries aim at the table's own type and are covered by
            // ListAndArrayTablesCastInTheClassForms.
            if (n.rfind("btp_", 0) == 0 || n == "EnsureCapacity" || n == "MpRemoveItems") continue;
            // The list table is asked first and the collection table for what it lacks. A name
            // found in neither stops the test, as there would be nothing to compare with.
            void* cnt = entry_if<void*>(table("SiApiCntList", hash), name);
            if (!cnt) cnt = entry_if<void*>(table("SiApiCntCollection", hash), name);
            ASSERT_NE(cnt, nullptr) << hash << "/" << name;
            EXPECT_EQ(entry<void*>(list, name), cnt) << hash << "/" << name;
        }
    }

    using S = tarvex::ListEntryTypes<const UnicodeView*, PyObjectRef>;
    const std::string list = table("SiApiList", "CBE911FC");
    ManagedHandle h = make(list_type("CBE911FC"));
    const View a(1, U"a"), b(2, U"b"), c(4, U"c");
    auto add = entry<S::ElementEntry>(list, "Add");
    auto ensure = entry<tarvex::HandleIntEntry>(list, "EnsureCapacity");
    ASSERT_EQ(add(h, &a.v), 0);
    ASSERT_EQ(add(h, &b.v), 0);
    // A negative index counts from the end: -1 in a list of two is index 1, so "c" goes between
    // "a" and "b".
    EXPECT_EQ(entry<S::Insert>(list, "Insert")(h, -1, &c.v), 0);
    // Drops the log lines of the calls so far, so that the expected log can begin with the first
    // EnsureCapacity; the list itself keeps its elements.
    tarvex_ref_reset();
    // A capacity below the present length, a negative one and the largest int32 all return 0 and
    // leave the three elements alone.
    const struct {
        int32_t capacity;
        ManagedHandle target;
    } capacities[] = {{100, h}, {0, h}, {-1, h}, {INT32_MAX, nullptr}};
    for (const auto& k : capacities) {
        EXPECT_EQ(ensure(k.target, k.capacity), 0) << k.capacity;  // logs, nothing else (no handle check)
        EXPECT_EQ(list_text(h), "\"a\" \"c\" \"b\"") << k.capacity;
    }
    PyObjectRef out = nullptr;
    // The first number says whether an index is given. With 0 the last element goes, here "b",
    // which leaves "a" and "c" and a length of 2.
    EXPECT_EQ(entry<S::Pop>(list, "Pop")(h, 0, 0, &out), 0);
    EXPECT_EQ(take(out), "str:b");
    EXPECT_EQ(entry<tarvex::HandleEntry>(list, "SqLength")(h), 2);
    const std::string id = handle_token(h);
    const std::vector<std::string> expected = {
        "EnsureCapacity " + id + " 100", "EnsureCapacity " + id + " 0", "EnsureCapacity " + id + " -1",
        "EnsureCapacity null 2147483647", "Pop " + id + " 0 0",       "SqLength " + id,
    };
    // The whole log is compared, which also shows that the list_text calls made in between add no
    // lines of their own.
    EXPECT_EQ(log_lines(), expected);
}

// Checks first which names an array table lacks and that the others share the list and collection
// functions, then follows one array of four through reads, writes in place, a sort and a reversal.
TEST_F(Lists, ArrayTablesRewriteInPlaceAndDoNotResize) {
    const char* hash = "CBE911FC";
    const std::string array = table("SiApiArray", hash);
    // Adding, removing and repeating would change the length, which an array cannot do;
    // enumeration belongs to tables of other kinds. Sort, Reverse and MpSetItems stay bound
    // because they keep the length.
    for (const char* name : {"Add", "Insert", "Remove", "RemoveAt", "Pop", "Clear", "SqInplaceConcat",
                             "SqInplaceRepeat", "MpRemoveItems", "EnsureCapacity", "GetEnumerator", "MoveNext"})
        EXPECT_EQ(entry_if<void*>(array, name), nullptr) << name;
    for (const char* name : tarvex::kArray16Entries) {
        if (std::strncmp(name, "btp_", 4) == 0) continue;
        void* cnt = entry_if<void*>(table("SiApiCntList", hash), name);
        if (!cnt) cnt = entry_if<void*>(table("SiApiCntCollection", hash), name);
        ASSERT_NE(cnt, nullptr) << name;
        EXPECT_EQ(entry<void*>(array, name), cnt) << name;
    }

    using S = tarvex::ListEntryTypes<const UnicodeView*, PyObjectRef>;
    ManagedHandle h = make(std::string("System.Array`1[") + hash + "]");
    const char* items[] = {"c", nullptr, "a", "b"};
    // The array table has no Add, so the control API fills the storage; the null pointer becomes a
    // null element at index 1.
    ASSERT_EQ(tarvex_ref_set_list_items(h, items, 4), 1);
    const View a(1, U"a"), b(2, U"b"), d(2, U"d");
    View none(2, U"");
    // A length of -1 makes the view a null string instead of an empty one, which is why CountOf
    // finds the null element and returns 1.
    none.v.length = -1;
    EXPECT_EQ(entry<tarvex::HandleEntry>(array, "SqLength")(h), 4);
    EXPECT_EQ(entry<S::ElementEntry>(array, "SqContains")(h, &a.v), 1);
    EXPECT_EQ(entry<S::ElementEntry>(array, "SqContains")(h, &d.v), 0);
    EXPECT_EQ(entry<S::ElementEntry>(array, "CountOf")(h, &none.v), 1);
    // 1 and -2 give a start, 0 and 0 leave the stop open. The start becomes 4 - 2 = 2, "b" is
    // found at 3, and the result is counted from the start of the array, not from where the search
    // began.
    EXPECT_EQ(entry<S::IndexBy>(array, "IndexBy")(h, 1, -2, 0, 0, &b.v), 3);
    PyObjectRef out = nullptr;
    EXPECT_EQ(entry<S::SqGetItem>(array, "SqGetItem")(h, 1, &out), 0);
    EXPECT_EQ(take(out), "None");
    EXPECT_EQ(take(entry<tarvex::ObjectNoCheckEntry>(array, "SqGetItemNoCheck")(h, 0)), "str:c");
    EXPECT_EQ(entry<S::SqSetItem>(array, "SqSetItem")(h, 1, &d.v), 0);
    // Index 4 is one past the end. The checked entry reports it by returning 2 and raises nothing,
    // while the unchecked one below returns -1 and raises; the single exception in the list proves
    // both.
    EXPECT_EQ(entry<S::SqSetItem>(array, "SqSetItem")(h, 4, &d.v), 2);
    EXPECT_EQ(entry<S::SqSetItemNoCheck>(array, "SqSetItemNoChek")(h, 4, &d.v), -1);
    EXPECT_EQ(raised(), "ArgumentOutOfRangeException");
    EXPECT_EQ(list_text(h), "\"c\" \"d\" \"a\" \"b\"");
    ManagedHandle source = make(list_type(hash));
    const char* pair[] = {"x", "y"};
    tarvex_ref_set_list_items(source, pair, 2);
    ObjectArg src{0, source};
    // Starts at index 3 and takes two steps of -2: "x" goes to index 3 and "y" to index 1, so "c"
    // "d" "a" "b" becomes "c" "y" "a" "x".
    EXPECT_EQ(entry<tarvex::MpSetItemsEntry>(array, "MpSetItems")(h, &src, 3, 2, -2), 1);
    EXPECT_EQ(list_text(h), "\"c\" \"y\" \"a\" \"x\"");
    EXPECT_EQ(entry<tarvex::HandleIntEntry>(array, "Sort")(h, 0), 0);
    EXPECT_EQ(list_text(h), "\"a\" \"c\" \"x\" \"y\"");
    EXPECT_EQ(entry<tarvex::HandleEntry>(array, "Reverse")(h), 0);
    EXPECT_EQ(list_text(h), "\"y\" \"x\" \"c\" \"a\"");
}

// Runs the cast entries of List`1 and array tables against a matching object, one of the other
// class with the same hash, a null handle and a released one. As the negative case shares the
// hash, a check that compared hashes alone would fail here.
TEST_F(Lists, ListAndArrayTablesCastInTheClassForms) {
    const struct {
        const char* kind;
        const char* hash;
        const char* target;
        const char* other;  // a type of the same hash that is no target
        bool whole_family;  // else the 1-entry array table: btp_IsAssignable only
    } cases[] = {
        {"SiApiList", "CBE911FC", "System.Collections.Generic.List`1[CBE911FC]", "System.Array`1[CBE911FC]", true},
        {"SiApiList", "9DFA7BB7", "System.Collections.Generic.List`1[9DFA7BB7]", "System.Array`1[9DFA7BB7]", true},
        {"SiApiArray", "292EBAD0", "System.Array`1[292EBAD0]", "System.Collections.Generic.List`1[292EBAD0]", true},
        {"SiApiArray", "CBE911FC", "System.Array`1[CBE911FC]", "System.Collections.Generic.List`1[CBE911FC]", true},
        {"SiApiArray", "A4A29720", "System.Array`1[A4A29720]", "System.Collections.Generic.List`1[A4A29720]", false},
        {"SiApiArray", "F372CE9B", "System.Array`1[F372CE9B]", "System.Collections.Generic.List`1[F372CE9B]", false},
    };
    for (const auto& c : cases) {
        const std::string t = table(c.kind, c.hash);
        ManagedHandle yes = make(c.target), no = make(c.other);
        // Released at once, so the handle is not null but no longer stands for an object. The
        // entries must raise for it, where a null handle quietly gives 0.
        ManagedHandle freed = tarvex_ref_new_object(c.target);
        tarvex_ref_release_handle(freed);
        auto is_assignable = entry<BtpIsAssignableHandleEntry>(t, "btp_IsAssignable");
        EXPECT_EQ(is_assignable(yes), 1) << t;
        EXPECT_EQ(is_assignable(no), 0) << t;
        EXPECT_EQ(is_assignable(nullptr), 0) << t;
        EXPECT_EQ(is_assignable(freed), 0) << t;
        // One exception in the list means that the mismatched and the null handle above raised
        // nothing.
        EXPECT_EQ(raised(), "ObjectDisposedException") << t;
        // A scripted answer takes the place of the type check: the same object that gave 0 above
        // now gives 1.
        tarvex_ref_script_next("btp_IsAssignable", "assignable", 1, nullptr);
        EXPECT_EQ(is_assignable(no), 1) << t;
        // These tables bind the one cast entry. The names of the wider tables must be absent, and
        // there is nothing more to call.
        if (!c.whole_family) {
            for (const char* name : {"btp_TypeOf", "btp_CastTo", "btp_CastAs", "btp_ReInterpretObj", "SqLength"})
                EXPECT_EQ(entry_if<void*>(t, name), nullptr) << t << "/" << name;
            continue;
        }
        ManagedHandle out = reinterpret_cast<ManagedHandle>(1);
        auto cast_as = entry<BtpCastHandleEntry>(t, "btp_CastAs");
        EXPECT_EQ(cast_as(yes, &out), 1) << t;
        // A successful cast gives a second handle to the same object: the handles differ while
        // their tokens agree. The caller owns the new one, hence own().
        EXPECT_NE(out, yes) << t << ": not a new handle";
        EXPECT_EQ(handle_token(own(out)), handle_token(yes)) << t;
        EXPECT_EQ(cast_as(no, &out), 0) << t;
        // `out` still held the handle of the earlier cast, so null here shows that a refusal
        // writes it too.
        EXPECT_EQ(out, nullptr) << t;
        EXPECT_EQ(cast_as(nullptr, &out), 0) << t;
        EXPECT_EQ(cast_as(freed, &out), -1) << t;
        EXPECT_EQ(raised(), "ObjectDisposedException") << t;
        // A missing place for the result is an error even when the cast itself would succeed.
        EXPECT_EQ(cast_as(yes, nullptr), -1) << t;
        EXPECT_EQ(raised(), "ArgumentException") << t;

        auto cast_to = entry<BtpCastRecordEntry>(t, "btp_CastTo");
        ObjectArg yes_arg{0, yes}, no_arg{1, no}, none{0, nullptr};
        EXPECT_EQ(cast_to(&yes_arg, &out), 1) << t;
        EXPECT_EQ(handle_token(own(out)), handle_token(yes)) << t;
        // The record form refuses without raising as well; otherwise the check after
        // btp_ReInterpretObj would find more than its own exception.
        EXPECT_EQ(cast_to(&no_arg, &out), 0) << t;
        EXPECT_EQ(cast_to(&none, &out), 0) << t;

        auto reinterpret = entry<BtpReInterpretEntry>(t, "btp_ReInterpretObj");
        EXPECT_EQ(reinterpret(yes, &out), 1) << t;
        EXPECT_EQ(handle_token(own(out)), handle_token(yes)) << t;
        // Returns 0 like the other casts, but this one also raises for a mismatch.
        EXPECT_EQ(reinterpret(no, &out), 0) << t;
        EXPECT_EQ(out, nullptr) << t;
        EXPECT_EQ(raised(), "InvalidCastException") << t;

        ManagedHandle type = nullptr;
        ASSERT_EQ(entry<BtpTypeOfEntry>(t, "btp_TypeOf")(&type), 1) << t;
        ObjectPtr described;
        // The type comes back as a handle to an object that describes it, so the name is read from
        // the object behind the handle.
        ASSERT_EQ(handle_state(own(type), &described), HandleState::Live);
        EXPECT_EQ(described->described_type(), c.target) << t;
    }
    // The array class is an array and a generic list of its element, not a List`1.
    const std::string array = "System.Array`1[292EBAD0]";
    for (const char* base : {"System.Array", "System.Collections.IList", "System.Collections.Generic.IList`1[292EBAD0]",
                             "System.Collections.Generic.IEnumerable`1[292EBAD0]"})
        EXPECT_TRUE(model::is_assignable(array, base)) << base;
    EXPECT_FALSE(model::is_assignable(array, "System.Collections.Generic.List`1[292EBAD0]"));
    // The generic name matches but the element hash does not, so the element type has to take part
    // in the check.
    EXPECT_FALSE(model::is_assignable(array, "System.Collections.Generic.IList`1[CBE911FC]"));
    // Starts as the other kind, so that kClass can come only from find_type.
    model::TypeKind kind = model::kInterface;
    ASSERT_TRUE(model::find_type(array, &kind));
    EXPECT_EQ(kind, model::kClass);
}

// ---- byte array, enumeration and interface elements ---------------------------------------------------------------
const std::string kBytesArray = table("SiApiArray", "292EBAD0");
using Bytes = tarvex::ListEntryTypes<const ByteArrayPayload*, PyObjectRef>;

TEST_F(Lists, ByteArrayElementsAreCopiesThatComeBackAsNewBytearrays) {
    ManagedHandle h = make("System.Array`1[292EBAD0]");
    // SqSetItem needs an existing index and the table has no Add, so a null element makes the
    // slot.
    tarvex_ref_list_append(h, "null", 0, nullptr, nullptr);
    std::vector<uint8_t> buffer = {1, 2};
    const ByteArrayPayload payload{1, 2, buffer.data()};
    EXPECT_EQ(entry<Bytes::SqSetItem>(kBytesArray, "SqSetItem")(h, 0, &payload), 0);
    buffer[0] = 9;  // the element holds a copy
    EXPECT_EQ(list_text(h), "bytes:0102");

    auto get = entry<Bytes::SqGetItem>(kBytesArray, "SqGetItem");
    PyObjectRef first = nullptr, second = nullptr;
    ASSERT_EQ(get(h, 0, &first), 0);
    // Both results are held at the same time. Were the first given back before the second read,
    // its address could be used again and the comparison would prove nothing.
    ASSERT_EQ(get(h, 0, &second), 0);
    EXPECT_NE(first, second) << "each read builds a new bytearray";
    EXPECT_EQ(static_cast<Fake*>(first)->kind, Fake::Bytes);
    EXPECT_EQ(take(first), "bytes:0102");
    EXPECT_EQ(take(second), "bytes:0102");

    // Equal bytes at another address are equal; a prefix is not.
    const std::vector<uint8_t> same = {1, 2}, prefix = {1};
    // The first field is 0 here and 1 in the stored payload, and CountOf still finds a match, so
    // it takes no part in the comparison.
    const ByteArrayPayload same_payload{0, 2, same.data()}, prefix_payload{0, 1, prefix.data()};
    EXPECT_EQ(entry<Bytes::ElementEntry>(kBytesArray, "CountOf")(h, &same_payload), 1);
    EXPECT_EQ(entry<Bytes::ElementEntry>(kBytesArray, "SqContains")(h, &prefix_payload), 0);

    // Bad payloads raise and change nothing.
    const ByteArrayPayload negative{1, -5, buffer.data()}, no_data{1, 2, nullptr};
    const struct {
        const ByteArrayPayload* payload;
        const char* raised;
    } bad[] = {{nullptr, "ArgumentNullException"}, {&negative, "ArgumentException"}, {&no_data, "ArgumentException"}};
    for (const auto& c : bad) {
        EXPECT_EQ(entry<Bytes::SqSetItemNoCheck>(kBytesArray, "SqSetItemNoChek")(h, 0, c.payload), -1) << c.raised;
        EXPECT_EQ(raised(), c.raised);
    }
    EXPECT_EQ(list_text(h), "bytes:0102");

    // Without a bytes builder: InvalidOperationException, no element.
    set_callback("SetPyBytesBuilderCallback", nullptr);
    // Starts as a non-null pointer, so that the null checked below must have been written by the
    // failed read.
    PyObjectRef none = reinterpret_cast<PyObjectRef>(&h);
    EXPECT_EQ(get(h, 0, &none), -1);
    EXPECT_EQ(entry<tarvex::ObjectNoCheckEntry>(kBytesArray, "SqGetItemNoCheck")(h, 0), nullptr);
    // Put back before the checks go on, because the later reads of this test need a builder again.
    set_callback("SetPyBytesBuilderCallback", reinterpret_cast<const void*>(&build_bytes));
    EXPECT_EQ(none, nullptr);
    // One exception for the checked read and one for the unchecked read, which has no return code
    // and answers null instead.
    EXPECT_EQ(raised(), "InvalidOperationException,InvalidOperationException");
    // Exceptions go to the call log too, after a "! ", with their message.
    EXPECT_EQ(log_lines().back(), "! InvalidOperationException: No bytes builder is registered.");

    // Read through the Object kind a byte array is a bytearray too; as a string it is refused.
    PyObjectRef any = nullptr;
    ASSERT_EQ(entry<Var::SqGetItem>(kObjList, "SqGetItem")(h, 0, &any), 0);
    EXPECT_EQ(take(any), "bytes:0102");
    using S = tarvex::ListEntryTypes<const UnicodeView*, PyObjectRef>;
    PyObjectRef str = nullptr;
    EXPECT_EQ(entry<S::SqGetItem>(table("SiApiCntList", "CBE911FC"), "SqGetItem")(h, 0, &str), -1);
    EXPECT_EQ(raised(), "InvalidCastException");
    EXPECT_EQ(list_text(h), "bytes:0102");
}

// Appends elements of four sorts in mixed order and expects null, text, byte arrays, object. Among
// the byte arrays, the empty one comes first, 00 comes before 00ff because a prefix is smaller,
// and ff comes last, which needs unsigned bytes: as a signed byte it would be -1 and sort before
// 00.
TEST_F(Lists, ByteArraysSortByUnsignedBytesBetweenTextsAndObjects) {
    ManagedHandle h = make("System.Array`1[292EBAD0]");
    ManagedHandle obj = make("T.Element");
    const struct {
        std::vector<uint8_t> bytes;
    } arrays[] = {{{0xff}}, {{0x00, 0xff}}, {{}}, {{0x01}}, {{0x00}}};
    tarvex_ref_list_append(h, "object", 0, nullptr, obj);
    for (const auto& a : arrays)
        tarvex_ref_list_append(h, "bytes", static_cast<long long>(a.bytes.size()), nullptr,
                               const_cast<uint8_t*>(a.bytes.data()));
    tarvex_ref_list_append(h, "text", 0, "b", nullptr);
    tarvex_ref_list_append(h, "null", 0, nullptr, nullptr);
    EXPECT_EQ(entry<tarvex::HandleIntEntry>(kBytesArray, "Sort")(h, 0), 0);
    EXPECT_EQ(list_text(h), "null \"b\" bytes: bytes:00 bytes:00ff bytes:01 bytes:ff " + handle_token(obj));
    // The 1 asks for descending order. No two elements are equal, so the result is the exact
    // mirror of the first.
    EXPECT_EQ(entry<tarvex::HandleIntEntry>(kBytesArray, "Sort")(h, 1), 0);
    EXPECT_EQ(list_text(h), handle_token(obj) + " bytes:ff bytes:01 bytes:00ff bytes:00 bytes: \"b\" null");
}

// Fills one object with elements of different sorts through the control API, then reads them
// through tables of kinds that cannot represent them. A refused read must raise with a message
// naming both sides and leave the storage as it was.
TEST_F(Lists, ElementsTheNewKindsCannotHandOutAreRefusedAndStay) {
    ManagedHandle h = make("T.Element");
    ManagedHandle obj = make("T.Element");
    const uint8_t raw[] = {7};
    tarvex_ref_list_append(h, "text", 0, "a", nullptr);
    // 2 to the 40th fits the stored 64-bit integer but not an int32. Its low 32 bits are zero, so
    // a plain narrowing would hand out a believable 0 instead of an error.
    tarvex_ref_list_append(h, "int", int64_t(1) << 40, nullptr, nullptr);
    tarvex_ref_list_append(h, "bytes", 1, nullptr, const_cast<uint8_t*>(raw));
    tarvex_ref_list_append(h, "object", 0, nullptr, obj);
    const std::string before = list_text(h);
    auto enum_get = entry<I32::SqGetItem>(table("SiApiArray", "91518E67"), "SqGetItem");
    auto bytes_get = entry<Bytes::SqGetItem>(kBytesArray, "SqGetItem");
    // The calls are wrapped in functions because their out parameters differ in type; the loop
    // then needs the return code alone. The first case also checks that a refused read sets its
    // out value to 0.
    const struct {
        const char* what;
        std::function<int32_t()> call;
        const char* message;
    } cases[] = {
        {"a text as an enumeration member", [&] { int32_t v = 1; int32_t rc = enum_get(h, 0, &v); EXPECT_EQ(v, 0); return rc; },
         "The collection holds a string element where a Enum element is read."},
        {"an int beyond int32 as a member", [&] { int32_t v = 1; return enum_get(h, 1, &v); },
         "The collection holds a integer element where a Enum element is read."},
        {"a byte array as a member", [&] { int32_t v = 1; return enum_get(h, 2, &v); },
         "The collection holds a byte array element where a Enum element is read."},
        {"a text as a byte array", [&] { PyObjectRef v = nullptr; return bytes_get(h, 0, &v); },
         "The collection holds a string element where a byte array element is read."},
        {"an object as a byte array", [&] { PyObjectRef v = nullptr; return bytes_get(h, 3, &v); },
         "The collection holds a object element where a byte array element is read."},
        {"a byte array as a handle", [&] {
             ManagedHandle v = nullptr;
             return entry<tarvex::ListEntryTypes<ManagedHandle, ManagedHandle>::SqGetItem>(
                 table("SiApiArray", "9DFA7BB7"), "SqGetItem")(h, 2, &v);
         }, "The collection holds a byte array element where a object element is read."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), -1) << c.what;
        // g_raised is read directly because the message matters here as well as the type. It is
        // cleared by hand, so the next round again expects exactly one.
        ASSERT_EQ(g_raised.size(), 1u) << c.what;
        EXPECT_EQ(g_raised[0].type, "InvalidCastException") << c.what;
        EXPECT_EQ(g_raised[0].message, c.message) << c.what;
        g_raised.clear();
        EXPECT_EQ(list_text(h), before) << c.what;
    }
    // The same storage read through the kinds that hold it.
    int32_t member = 0;
    // Goes to index 4, after the four elements above. A negative value that fits int32 is read
    // back whole, unlike the large one.
    tarvex_ref_list_append(h, "int", -7, nullptr, nullptr);
    EXPECT_EQ(enum_get(h, 4, &member), 0);
    EXPECT_EQ(member, -7);
    PyObjectRef b = nullptr;
    EXPECT_EQ(bytes_get(h, 2, &b), 0);
    EXPECT_EQ(take(b), "bytes:07");
}

// Walks a list of object, null, object, text, object with the enumerator of an interface kind and
// checks the bytes of each step. After that it adds elements through the codec's own operations,
// to cover the argument side of the same kind.
TEST_F(Lists, InterfaceEnumeratorsWriteATypedHandlePerStep) {
    const char* hash = "5A85320B";
    auto get_enumerator = entry<tarvex::GetEnumeratorEntry>(table("SiApiEnumerable", hash), "GetEnumerator");
    auto move_next = entry<tarvex::MoveNextEntry>(table("SiApiEnumerator", hash), "MoveNext");
    ManagedHandle h = make(list_type(hash));
    ManagedHandle a = make("T.Element"), b = make("T.Element");
    tarvex_ref_list_append(h, "object", 0, nullptr, a);
    tarvex_ref_list_append(h, "null", 0, nullptr, nullptr);
    tarvex_ref_list_append(h, "object", 0, nullptr, b);
    tarvex_ref_list_append(h, "text", 0, "x", nullptr);
    tarvex_ref_list_append(h, "object", 0, nullptr, a);
    ASSERT_EQ(tarvex_ref_set_object_type(b, "T.Derived"), 1);  // the key follows the dynamic type

    TypedHandle e{};
    ASSERT_EQ(get_enumerator(h, &e), 0);
    own(e.handle);
    EXPECT_EQ(model::type_key_name(e.type_key), std::string("System.Collections.Generic.List`1+Enumerator[") + hash + "]");
    // A whole TypedHandle, nothing after it; the area untouched at the end and after a refusal.
    auto step = [&](int32_t rc) -> std::string {
        unsigned char area[32];
        std::memset(area, 0xAB, sizeof area);
        EXPECT_EQ(move_next(e.handle, area), rc);
        // After a success the check begins behind the record; after the end or a refusal it begins
        // at byte 0, as then nothing may have been written.
        for (size_t i = rc == 0 ? sizeof(TypedHandle) : 0; i < sizeof area; ++i) EXPECT_EQ(area[i], 0xAB) << i;
        if (rc != 0) return "";
        TypedHandle t{};
        // Copied rather than read through a cast pointer, since a byte array need not be aligned
        // for a TypedHandle.
        std::memcpy(&t, area, sizeof t);
        // A null element must come with a null type key; a leftover key gives a text that no
        // expectation matches.
        if (!t.handle) return t.type_key ? "null with a key" : "null";
        EXPECT_NE(t.handle, a);
        EXPECT_NE(t.handle, b);
        // The text is made before the release, as the token has to be read from a live handle.
        std::string s = model::type_key_name(t.type_key) + handle_token(t.handle);
        tarvex_ref_release_handle(t.handle);
        return s;
    };
    EXPECT_EQ(step(0), "T.Element" + handle_token(a));
    EXPECT_EQ(step(0), "null");
    EXPECT_EQ(step(0), "T.Derived" + handle_token(b));
    // The refused step still moves on: the next one gives the element behind the text, not the
    // same refusal again.
    step(-1);  // a text is no interface element
    EXPECT_EQ(raised(), "InvalidCastException");
    EXPECT_EQ(step(0), "T.Element" + handle_token(a));
    // All five elements are used up, and 1 reports the end.
    step(1);

    // The element argument of the kind: a record's object, whatever its kind.
    using Ops = lists::ListOps<lists::InterfaceCodec>;
    ManagedHandle freed = tarvex_ref_new_object("T.Element");
    tarvex_ref_release_handle(freed);
    ManagedHandle g = make(list_type(hash));
    // The first number of a record differs between the first two and both are accepted. A record
    // with a null handle adds a null element, whereas a null pointer to a record is an error, and
    // so is a record with a released handle.
    const ObjectArg ref_arg{0, a}, value_arg{1, b}, none{0, nullptr}, gone{0, freed};
    EXPECT_EQ(Ops::add(g, &ref_arg), 0);
    EXPECT_EQ(Ops::add(g, &value_arg), 0);
    EXPECT_EQ(Ops::add(g, &none), 0);
    EXPECT_EQ(Ops::add(g, nullptr), -1);
    EXPECT_EQ(raised(), "ArgumentNullException");
    EXPECT_EQ(Ops::add(g, &gone), -1);
    EXPECT_EQ(raised(), "ObjectDisposedException");
    // Three elements from five calls: the two that raised added nothing.
    EXPECT_EQ(list_text(g), handle_token(a) + " " + handle_token(b) + " null");
    const std::vector<std::string> lines = log_lines();
    // Searched for instead of compared as a whole, since the log also holds the lines of the
    // enumeration above. The line shows the record's first number together with its object.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Add " + handle_token(g) + " {1:" + handle_token(b) + "}"),
              lines.end());
}

// Reads the same two elements, an object of a changed type and a null, through three entries that
// write a typed record, and checks that the key follows the dynamic type in each of them.
TEST_F(Lists, InterfaceListsHandOutTypedHandles) {
    // "SqGetItemNoCheck" writes a {handle; type key} record to its third argument, as
    // "SqGetItem" and "Pop" write their out element; nothing after the record.
    const char* hash = "5A85320B";
    const std::string list = table("SiApiCntList", hash);
    auto no_check = entry<tarvex::InterfaceNoCheckEntry>(list, "SqGetItemNoCheck");
    auto get_item = entry<int32_t (*)(ManagedHandle, int32_t, TypedHandle*)>(list, "SqGetItem");
    auto pop = entry<int32_t (*)(ManagedHandle, int32_t, int32_t, TypedHandle*)>(list, "Pop");
    auto length = entry<tarvex::HandleEntry>(table("SiApiCntCollection", hash), "SqLength");
    ManagedHandle h = make(list_type(hash));
    ManagedHandle a = make("T.Element");
    ASSERT_EQ(tarvex_ref_set_object_type(a, "T.Derived"), 1);
    tarvex_ref_list_append(h, "object", 0, nullptr, a);
    tarvex_ref_list_append(h, "null", 0, nullptr, nullptr);
    auto token = [&](const TypedHandle& t) -> std::string {
        if (!t.handle) return t.type_key ? "null with a key" : "null";
        // A read must give a new handle, not the one the list was filled with; the lambda releases
        // it once its text is made.
        EXPECT_NE(t.handle, a);
        std::string s = model::type_key_name(t.type_key) + handle_token(t.handle);
        tarvex_ref_release_handle(t.handle);
        return s;
    };
    // The bytes behind the record act as a guard: filled with 0xAB and checked after the call,
    // they show a write that goes past the record.
    struct Area {
        TypedHandle record;
        unsigned char after[16];
    };
    for (int32_t i : {0, 1}) {
        Area area;
        std::memset(&area, 0xAB, sizeof area);
        no_check(h, i, &area.record);
        for (unsigned char c : area.after) EXPECT_EQ(c, 0xAB);
        EXPECT_EQ(token(area.record), i == 0 ? "T.Derived" + handle_token(a) : "null");
    }
    TypedHandle t{};
    EXPECT_EQ(get_item(h, 0, &t), 0);
    EXPECT_EQ(token(t), "T.Derived" + handle_token(a));
    // The list has two elements, so index 2 is just past the end and gives the code 2.
    EXPECT_EQ(get_item(h, 2, &t), 2);
    // With the first number 1 the index counts: element 0 goes out and the null stays, which
    // leaves a length of 1.
    EXPECT_EQ(pop(h, 1, 0, &t), 0);
    EXPECT_EQ(token(t), "T.Derived" + handle_token(a));
    EXPECT_EQ(length(h), 1);
}

// ---- call log and control API --------------------------------------------------------------------------------------

TEST_F(Lists, CallLogLinesShowEveryArgument) {
    ManagedHandle h = ints(kInt, {1, 2, 3});
    ManagedHandle other = ints(kInt, {4});
    ManagedHandle strs = make(list_type("CBE911FC"));
    ManagedHandle objs = make(list_type(kObj));
    ManagedHandle dates = make(list_type("9F8DCB2C"));
    ManagedHandle handles = make(list_type("B80952C0"));
    ManagedHandle element = make("T.Element");
    const View text(2, U"a\"b");
    View none(2, U"");
    none.v.length = -1;
    // The log shows the 6 of this record and not the value behind it, hence variant{6} below.
    const VariantRecord five{6, keep(fake_int(5))};
    ObjectArg ref_arg{0, other}, value_arg{1, other};
    int32_t out = 0;
    TypedHandle typed{};
    ManagedHandle cast = nullptr;
    const std::string list19 = table("SiApiCntList", "B80952C0");
    const std::string list26 = table("SiApiList", "B80952C0");
    ManagedHandle byte_arrays = make(list_type("292EBAD0"));
    // Makes a slot for the SqSetItem at index 0 further down; the integer is replaced there, as
    // the list text at the end shows.
    tarvex_ref_list_append(byte_arrays, "int", 0, nullptr, nullptr);
    const uint8_t raw[] = {1, 2, 3};
    // Two payloads for two log forms: a length of 3 is logged as bytes[3] without the contents, a
    // length of -1 as null.
    const ByteArrayPayload three{1, 3, raw}, no_bytes{0, -1, nullptr};
    // Clears what the set-up has logged, so that the expected lines match the calls below one to
    // one.
    tarvex_ref_reset();

    // The calls really change the list. From 1 2 3, the insert at -2 gives 1 9 2 3, the pop 1 9 2,
    // the concatenation 1 9 2 4, the slice write 4 9 2 4, the removal at index 2 gives 4 9 4, the
    // descending sort 9 4 4, and the repeat 9 4 4 9 4 4. Remove takes the first 9 away, which
    // leaves 4 4 9 4 4.
    entry<I32::Insert>(kIntList, "Insert")(h, -2, 9);
    entry<I32::Pop>(kIntList, "Pop")(h, 1, -1, &out);
    entry<I32::IndexBy>(kIntList, "IndexBy")(h, 1, -2, 0, 0, 5);
    entry<tarvex::ConcatEntry>(kIntList, "SqInplaceConcat")(h, &ref_arg);
    entry<tarvex::MpSetItemsEntry>(kIntList, "MpSetItems")(h, &value_arg, 0, 1, 1);
    entry<tarvex::MpRemoveItemsEntry>(kIntList, "MpRemoveItems")(h, 2, 1, -1);
    entry<tarvex::HandleIntEntry>(kIntList, "Sort")(h, 1);
    entry<tarvex::HandleIntEntry>(kIntList, "SqInplaceRepeat")(h, 2);
    entry<I32::ElementEntry>(kIntCollection, "Remove")(h, 9);
    using S = tarvex::ListEntryTypes<const UnicodeView*, PyObjectRef>;
    entry<S::ElementEntry>(table("SiApiCntCollection", "CBE911FC"), "Add")(strs, &text.v);
    entry<S::IndexBy>(table("SiApiCntList", "CBE911FC"), "IndexBy")(strs, 0, 0, 0, 0, &none.v);
    entry<Var::ElementEntry>(kObjCollection, "SqContains")(objs, &five);
    entry<tarvex::ListEntryTypes<int64_t, DateTimeRecord>::Insert>(table("SiApiCntList", "9F8DCB2C"), "Insert")(
        dates, 0, 5);
    entry<tarvex::ListEntryTypes<ManagedHandle, ManagedHandle>::ElementEntry>(
        table("SiApiCntCollection", "B80952C0"), "Add")(handles, element);
    // Replaces the element added before with null, so the MoveNext further down writes no handle
    // that someone would have to release.
    entry<tarvex::ListEntryTypes<ManagedHandle, ManagedHandle>::SqSetItem>(list19, "SqSetItem")(handles, 0, nullptr);
    entry<tarvex::GetEnumeratorEntry>(table("SiApiEnumerable", "B80952C0"), "GetEnumerator")(handles, &typed);
    own(typed.handle);
    unsigned char area[8];
    entry<tarvex::MoveNextEntry>(table("SiApiEnumerator", "B80952C0"), "MoveNext")(typed.handle, area);
    entry<BtpTypeOfEntry>(list19, "btp_TypeOf")(&cast);
    // `cast` is used for several results, so each handle is given to own() before the next call
    // overwrites it.
    own(cast);
    ObjectArg arg{0, handles};
    entry<BtpCastRecordEntry>(list19, "btp_CastTo")(&arg, &cast);
    own(cast);
    using B = tarvex::ListEntryTypes<const ByteArrayPayload*, PyObjectRef>;
    entry<B::SqSetItem>(table("SiApiArray", "292EBAD0"), "SqSetItem")(byte_arrays, 0, &three);
    entry<B::ElementEntry>(table("SiApiArray", "292EBAD0"), "CountOf")(byte_arrays, &no_bytes);
    // An enumeration member is passed as a plain int32, so this table works on the integer list
    // too and the log shows the bare number.
    entry<I32::ElementEntry>(table("SiApiArray", "91518E67"), "SqContains")(h, -4);
    entry<tarvex::HandleIntEntry>(list26, "EnsureCapacity")(handles, 100);
    entry<BtpCastHandleEntry>(list26, "btp_CastAs")(handles, &cast);
    own(cast);
    entry<BtpIsAssignableHandleEntry>(list26, "btp_IsAssignable")(nullptr);

    const std::string hh = handle_token(h), o = handle_token(other);
    const std::vector<std::string> expected = {
        "Insert " + hh + " -2 9",
        "Pop " + hh + " 1 -1",
        "IndexBy " + hh + " 1 -2 0 0 5",
        "SqInplaceConcat " + hh + " {0:" + o + "}",
        "MpSetItems " + hh + " {1:" + o + "} 0 1 1",
        "MpRemoveItems " + hh + " 2 1 -1",
        "Sort " + hh + " 1",
        "SqInplaceRepeat " + hh + " 2",
        "Remove " + hh + " 9",
        "Add " + handle_token(strs) + " \"a\\\"b\"",
        "IndexBy " + handle_token(strs) + " 0 0 0 0 null",
        "SqContains " + handle_token(objs) + " variant{6}",
        "Insert " + handle_token(dates) + " 0 dt:5",
        "Add " + handle_token(handles) + " " + handle_token(element),
        "SqSetItem " + handle_token(handles) + " 0 null",
        "GetEnumerator " + handle_token(handles),
        "MoveNext " + handle_token(typed.handle),
        "btp_TypeOf",
        "btp_CastTo {0:" + handle_token(handles) + "}",
        "SqSetItem " + handle_token(byte_arrays) + " 0 bytes[3]",
        "CountOf " + handle_token(byte_arrays) + " null",
        "SqContains " + hh + " -4",
        "EnsureCapacity " + handle_token(handles) + " 100",
        "btp_CastAs " + handle_token(handles),
        "btp_IsAssignable null",
    };
    // Compares the complete log, so an exception raised by any of these calls would show up as an
    // extra line.
    EXPECT_EQ(log_lines(), expected);
    EXPECT_EQ(list_text(byte_arrays), "bytes:010203");
    EXPECT_EQ(list_text(h), "4 4 9 4 4");
}

TEST_F(Lists, ControlApiFillsAndShowsListStorage) {
    ManagedHandle h = make("T.Element");
    ManagedHandle obj = make("T.Element");
    Fake* p = keep(fresh(Fake::Other));
    // An object without storage has its own text, which tells it apart from a list with no
    // elements.
    EXPECT_EQ(list_text(h), "<no list>");
    // Refusals add nothing (and make no storage).
    EXPECT_EQ(tarvex_ref_list_append(h, "bogus", 0, nullptr, nullptr), 0);
    EXPECT_EQ(tarvex_ref_list_append(h, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(tarvex_ref_list_append(h, "text", 0, nullptr, nullptr), 0);
    // The address of a local variable is no handle, so the object form refuses it.
    EXPECT_EQ(tarvex_ref_list_append(h, "object", 0, nullptr, &p), 0);
    EXPECT_EQ(tarvex_ref_list_append(h, "py", 0, nullptr, nullptr), 0);
    EXPECT_EQ(tarvex_ref_list_append(h, "bytes", 2, nullptr, nullptr), 0);  // no data
    // The pointer is not null here, so the negative length alone is the reason for the refusal.
    EXPECT_EQ(tarvex_ref_list_append(h, "bytes", -1, nullptr, p), 0);
    EXPECT_EQ(tarvex_ref_list_append(nullptr, "null", 0, nullptr, nullptr), 0);
    EXPECT_EQ(list_text(h), "<no list>");

    EXPECT_EQ(tarvex_ref_list_append(h, "null", 0, nullptr, nullptr), 1);
    EXPECT_EQ(tarvex_ref_list_append(h, "int", -5, nullptr, nullptr), 1);
    EXPECT_EQ(tarvex_ref_list_append(h, "datetime", 9, nullptr, nullptr), 1);
    // The quote and the line feed come out escaped, which keeps the list text on one line and its
    // strings unambiguous.
    EXPECT_EQ(tarvex_ref_list_append(h, "text", 0, "t\"q\n", nullptr), 1);
    EXPECT_EQ(tarvex_ref_list_append(h, "object", 0, nullptr, obj), 1);
    EXPECT_EQ(tarvex_ref_list_append(h, "py", 0, nullptr, p), 1);
    const uint8_t raw[] = {0x00, 0xab, 0x10};
    EXPECT_EQ(tarvex_ref_list_append(h, "bytes", 3, nullptr, const_cast<uint8_t*>(raw)), 1);
    // Null data is accepted when the length is 0 and gives an empty byte array; with a length of 2
    // it was refused above.
    EXPECT_EQ(tarvex_ref_list_append(h, "bytes", 0, nullptr, nullptr), 1);
    EXPECT_EQ(list_text(h), "null -5 dt:9 \"t\\\"q\\n\" " + handle_token(obj) + " py bytes:00ab10 bytes:");
    // One reference is the test's own and one belongs to the list, which takes it when the element
    // is added.
    EXPECT_EQ(p->refs, 2);
    char small[4];
    // The full length is returned even when the buffer is too small. Four bytes hold three
    // characters and the terminator, so the text is cut to "nul".
    EXPECT_EQ(tarvex_ref_list_text(h, small, sizeof small), static_cast<int>(list_text(h).size()));
    EXPECT_STREQ(small, "nul");

    // set_list_items replaces the storage, giving back what it held.
    const char* items[] = {"z"};
    EXPECT_EQ(tarvex_ref_set_list_items(h, items, 1), 1);
    EXPECT_EQ(list_text(h), "\"z\"");
    // The list's reference went back together with the old storage, so the test's own is the only
    // one left.
    EXPECT_EQ(p->refs, 1);

    // An object holding other state takes no elements.
    TypedHandle typed{};
    ASSERT_EQ(entry<tarvex::GetEnumeratorEntry>(table("SiApiEnumerable", kObj), "GetEnumerator")(h, &typed), 0);
    own(typed.handle);
    // The enumerator object already carries its enumeration state, so it cannot become a list as
    // well and the call is refused.
    EXPECT_EQ(tarvex_ref_list_append(typed.handle, "null", 0, nullptr, nullptr), 0);
    EXPECT_EQ(list_text(typed.handle), "<no list>");
    ManagedHandle freed = tarvex_ref_new_object("T.Element");
    tarvex_ref_release_handle(freed);
    // A released handle gives -1 and not the "<no list>" text, so a caller can tell a dead handle
    // from an object without elements.
    EXPECT_EQ(tarvex_ref_list_text(freed, nullptr, 0), -1);
}

}  // namespace
