// Tests of the managed collections of the reference interop assembly: result
// and raise scripts, bad input, the runtime adapter tables, the read-only
// string collection and the cast families (the stand-in Python side is
// collection_fixture.h).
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

// ---- scripts -----------------------------------------------------------------------------------------------

TEST_F(Lists, ScriptedResultsAreReturnedWithoutActing) {
    ManagedHandle h = ints(kInt, {1, 2});
    ObjectArg self{0, h};
    int32_t out = -7;
    auto length = entry<tarvex::HandleEntry>(kIntCollection, "SqLength");
    auto concat = entry<tarvex::ConcatEntry>(kIntCollection, "SqInplaceConcat");
    auto repeat = entry<tarvex::HandleIntEntry>(kIntCollection, "SqInplaceRepeat");
    auto add = entry<I32::ElementEntry>(kIntCollection, "Add");
    auto clear = entry<tarvex::HandleEntry>(kIntCollection, "Clear");
    auto remove = entry<I32::ElementEntry>(kIntCollection, "Remove");
    auto get = entry<I32::SqGetItem>(kIntList, "SqGetItem");
    auto insert = entry<I32::Insert>(kIntList, "Insert");
    auto pop = entry<I32::Pop>(kIntList, "Pop");
    auto set_no_check = entry<I32::SqSetItemNoCheck>(kIntList, "SqSetItemNoChek");
    auto no_check = entry<tarvex::Int32NoCheckEntry>(kIntList, "SqGetItemNoCheck");
    auto remove_items = entry<tarvex::MpRemoveItemsEntry>(kIntList, "MpRemoveItems");
    auto index_by = entry<I32::IndexBy>(kIntList, "IndexBy");
    auto sort = entry<tarvex::HandleIntEntry>(kIntList, "Sort");
    auto cast_to = entry<BtpCastRecordEntry>(table("SiApiCntList", "B80952C0"), "btp_CastTo");
    auto ensure = entry<tarvex::HandleIntEntry>(adapter("SiApiArrayList"), "EnsureCapacity");
    const std::string str_list = table("SiApiList", "CBE911FC");
    auto list_ensure = entry<tarvex::HandleIntEntry>(str_list, "EnsureCapacity");
    auto class_cast_as = entry<BtpCastHandleEntry>(str_list, "btp_CastAs");
    auto array_length = entry<tarvex::HandleEntry>(table("SiApiArray", "292EBAD0"), "SqLength");
    auto enum_no_check = entry<tarvex::Int32NoCheckEntry>(table("SiApiArray", "91518E67"), "SqGetItemNoCheck");
    const struct {
        const char* entry;
        long long value;
        std::function<long long()> call;
    } cases[] = {
        {"SqLength", 3, [&] { return length(h); }},
        {"SqInplaceConcat", 0, [&] { return concat(h, &self); }},  // forces element-by-element extends
        {"SqInplaceRepeat", 0, [&] { return repeat(h, 3); }},
        {"Add", 0, [&] { return add(h, 9); }},
        {"Clear", 0, [&] { return clear(h); }},
        {"Remove", 1, [&] { return remove(h, 1); }},
        {"SqGetItem", 7, [&] { return get(h, 0, &out); }},  // a failing code without an error
        {"Insert", 0, [&] { return insert(h, 0, 9); }},
        {"Pop", 1, [&] { return pop(h, 0, 0, &out); }},
        {"SqSetItemNoChek", 0, [&] { return set_no_check(h, 5, 9); }},
        {"SqGetItemNoCheck", 42, [&] { return no_check(h, 5); }},
        {"MpRemoveItems", 0, [&] { return remove_items(h, 1, 2, -1); }},
        {"IndexBy", 9, [&] { return index_by(h, 0, 0, 0, 0, 1); }},
        {"Sort", -1, [&] { return sort(h, 1); }},
        {"EnsureCapacity", 4, [&] { return ensure(h, 10); }},
        {"EnsureCapacity", -2, [&] { return list_ensure(h, 10); }},
        {"SqLength", 9, [&] { return array_length(h); }},
        {"SqGetItemNoCheck", -5, [&] { return enum_no_check(h, 7); }},
        {"btp_CastAs", 1, [&] {  // the class form: out stays null
             ManagedHandle cast = nullptr;
             long long rc = class_cast_as(h, &cast);
             EXPECT_EQ(cast, nullptr);
             return rc;
         }},
        {"btp_CastTo", 0, [&] {
             ManagedHandle cast = nullptr;
             long long rc = cast_to(&self, &cast);
             EXPECT_EQ(cast, nullptr);
             return rc;
         }},
    };
    for (const auto& c : cases) {
        tarvex_ref_script_next(c.entry, "int", c.value, nullptr);
        EXPECT_EQ(c.call(), c.value) << c.entry;
        EXPECT_EQ(list_text(h), "1 2") << c.entry;
        EXPECT_EQ(raised(), "") << c.entry;
    }
    EXPECT_EQ(out, 0);  // out slots hold the neutral value

    // Pointer results: null, no error. DateTime fills: {value, 0}.
    auto no_check_str = entry<tarvex::ObjectNoCheckEntry>(table("SiApiCntList", "CBE911FC"), "SqGetItemNoCheck");
    auto no_check_handle = entry<tarvex::HandleNoCheckEntry>(table("SiApiCntList", "B80952C0"), "SqGetItemNoCheck");
    auto no_check_date = entry<tarvex::DateTimeNoCheckEntry>(table("SiApiCntList", "9F8DCB2C"), "SqGetItemNoCheck");
    ManagedHandle strs = make(list_type("CBE911FC"));
    const char* items[] = {"x"};
    tarvex_ref_set_list_items(strs, items, 1);
    tarvex_ref_script_next("SqGetItemNoCheck", "int", 0, nullptr);
    EXPECT_EQ(no_check_str(strs, 0), nullptr);
    tarvex_ref_script_next("SqGetItemNoCheck", "int", 0, nullptr);
    EXPECT_EQ(no_check_handle(strs, 0), nullptr);
    DateTimeRecord record{1, 1};
    tarvex_ref_script_next("SqGetItemNoCheck", "int", 7, nullptr);
    no_check_date(strs, 0, &record);
    EXPECT_EQ(record.value, 7);
    EXPECT_EQ(record.offset, 0);
    EXPECT_EQ(raised(), "");
}

TEST_F(Lists, EnumeratorScripts) {
    const std::string enumerable = table("SiApiEnumerable", kObj);
    auto get_enumerator = entry<tarvex::GetEnumeratorEntry>(enumerable, "GetEnumerator");
    auto move_next = entry<tarvex::MoveNextEntry>(table("SiApiEnumerator", kObj), "MoveNext");
    ManagedHandle h = ints(kInt, {1});

    TypedHandle e{reinterpret_cast<ManagedHandle>(1), reinterpret_cast<void*>(1)};
    tarvex_ref_script_next("GetEnumerator", "int", -1, nullptr);
    EXPECT_EQ(get_enumerator(h, &e), -1);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0].message, "Collection was modified.");
    raised();
    EXPECT_EQ(e.handle, nullptr);
    tarvex_ref_script_next("GetEnumerator", "int", 3, nullptr);
    EXPECT_EQ(get_enumerator(h, &e), 3);  // a null enumerator with that result
    EXPECT_EQ(e.handle, nullptr);
    EXPECT_EQ(e.type_key, nullptr);
    tarvex_ref_script_next("GetEnumerator", "type", 0, "T.Element");
    ASSERT_EQ(get_enumerator(h, &e), 0);
    own(e.handle);
    EXPECT_EQ(model::type_key_name(e.type_key), "T.Element");

    // MoveNext: the value, the out area untouched.
    PyObjectRef item = reinterpret_cast<PyObjectRef>(&e);
    for (long long v : {0LL, 1LL, 5LL}) {
        tarvex_ref_script_next("MoveNext", "int", v, nullptr);
        EXPECT_EQ(move_next(e.handle, &item), v);
        EXPECT_EQ(item, reinterpret_cast<PyObjectRef>(&e));
    }
    EXPECT_EQ(move_next(e.handle, &item), 0);  // the enumerator has not moved
    EXPECT_EQ(take(item), "int:1");
    EXPECT_EQ(raised(), "");
}

TEST_F(Lists, ScriptedRaisesReturnTheFailureValue) {
    ManagedHandle h = ints(kInt, {1, 2});
    ObjectArg arg{0, h};
    int32_t out = 0;
    ManagedHandle handle_out = nullptr;
    TypedHandle typed{};
    unsigned char area[16];
    auto get_enumerator = entry<tarvex::GetEnumeratorEntry>(table("SiApiEnumerable", kObj), "GetEnumerator");
    ASSERT_EQ(get_enumerator(h, &typed), 0);
    ManagedHandle enumerator = own(typed.handle);
    typed = TypedHandle{reinterpret_cast<ManagedHandle>(1), nullptr};
    const std::string list19 = table("SiApiCntList", "B80952C0");
    const std::string read_only = table("SiApiReadOnlyCollection", "CBE911FC");
    auto length = entry<tarvex::HandleEntry>(kIntCollection, "SqLength");
    auto add = entry<I32::ElementEntry>(kIntCollection, "Add");
    auto count = entry<I32::ElementEntry>(kIntCollection, "CountOf");
    auto get = entry<I32::SqGetItem>(kIntList, "SqGetItem");
    auto pop = entry<I32::Pop>(kIntList, "Pop");
    auto set_items = entry<tarvex::MpSetItemsEntry>(kIntList, "MpSetItems");
    auto index_by = entry<I32::IndexBy>(kIntList, "IndexBy");
    auto no_check = entry<tarvex::Int32NoCheckEntry>(kIntList, "SqGetItemNoCheck");
    auto no_check_str = entry<tarvex::ObjectNoCheckEntry>(read_only, "SqGetItemNoCheck");
    auto move_next = entry<tarvex::MoveNextEntry>(table("SiApiEnumerator", kObj), "MoveNext");
    auto type_of = entry<BtpTypeOfEntry>(list19, "btp_TypeOf");
    auto cast_as = entry<BtpCastRecordEntry>(list19, "btp_CastAs");
    auto is_assignable = entry<BtpIsAssignableRecordEntry>(list19, "btp_IsAssignable");
    auto reinterpret = entry<BtpReInterpretEntry>(read_only, "btp_ReInterpretObj");
    auto ensure = entry<tarvex::HandleIntEntry>(adapter("SiApiArrayList"), "EnsureCapacity");
    const std::string list26 = table("SiApiList", "B80952C0");
    auto list_ensure = entry<tarvex::HandleIntEntry>(list26, "EnsureCapacity");
    auto class_cast_as = entry<BtpCastHandleEntry>(list26, "btp_CastAs");
    auto class_is_assignable = entry<BtpIsAssignableHandleEntry>(list26, "btp_IsAssignable");
    auto array1_is_assignable = entry<BtpIsAssignableHandleEntry>(table("SiApiArray", "A4A29720"), "btp_IsAssignable");
    auto bytes_get = entry<tarvex::ListEntryTypes<const ByteArrayPayload*, PyObjectRef>::SqGetItem>(
        table("SiApiArray", "292EBAD0"), "SqGetItem");
    PyObjectRef py_out = reinterpret_cast<PyObjectRef>(&out);
    const struct {
        const char* entry;
        long long failed;
        std::function<long long()> call;
    } cases[] = {
        {"SqLength", -1, [&] { return length(h); }},
        {"Add", -1, [&] { return add(h, 3); }},
        {"CountOf", -1, [&] { return count(h, 1); }},
        {"SqGetItem", -1, [&] { return get(h, 0, &out); }},
        {"Pop", -1, [&] { return pop(h, 0, 0, &out); }},
        {"MpSetItems", -1, [&] { return set_items(h, &arg, 0, 2, 1); }},
        {"IndexBy", -1, [&] { return index_by(h, 0, 0, 0, 0, 1); }},
        {"SqGetItemNoCheck", 0, [&] { return no_check(h, 0); }},
        {"SqGetItemNoCheck", 0, [&] { return no_check_str(h, 0) != nullptr; }},
        {"MoveNext", -1, [&] { return move_next(enumerator, area); }},
        {"GetEnumerator", -1, [&] { return get_enumerator(h, &typed); }},
        {"btp_TypeOf", 0, [&] { return type_of(&handle_out); }},
        {"btp_CastAs", -1, [&] { return cast_as(&arg, &handle_out); }},
        {"btp_IsAssignable", 0, [&] { return is_assignable(&arg); }},
        {"btp_ReInterpretObj", 0, [&] { return reinterpret(h, &handle_out); }},
        {"EnsureCapacity", -1, [&] { return ensure(h, 1); }},
        {"EnsureCapacity", -1, [&] { return list_ensure(h, 1); }},
        {"btp_CastAs", -1, [&] { return class_cast_as(h, &handle_out); }},
        {"btp_IsAssignable", 0, [&] { return class_is_assignable(h); }},
        {"btp_IsAssignable", 0, [&] { return array1_is_assignable(h); }},
        {"SqGetItem", -1, [&] {
             long long rc = bytes_get(h, 0, &py_out);
             EXPECT_EQ(py_out, nullptr);
             return rc;
         }},
    };
    for (const auto& c : cases) {
        tarvex_ref_raise_next(c.entry, "InvalidOperationException", "scripted");
        EXPECT_EQ(c.call(), c.failed) << c.entry;
        EXPECT_EQ(raised(), "InvalidOperationException") << c.entry;
        EXPECT_EQ(list_text(h), "1 2") << c.entry;
    }
    EXPECT_EQ(handle_out, nullptr);
    EXPECT_EQ(typed.handle, nullptr);
    // The enumerator did not move.
    EXPECT_EQ(move_next(enumerator, area), 0);
    PyObjectRef first = nullptr;
    std::memcpy(&first, area, sizeof first);
    EXPECT_EQ(take(first), "int:1");
}

// ---- bad input -------------------------------------------------------------------------------------------------

TEST_F(Lists, BadArgumentsRaiseAndChangeNothing) {
    ManagedHandle h = ints(kInt, {1, 2});
    ManagedHandle freed = tarvex_ref_new_object("T.Element");
    tarvex_ref_release_handle(freed);
    int junk = 0;
    TypedHandle typed{};
    auto get_enumerator = entry<tarvex::GetEnumeratorEntry>(table("SiApiEnumerable", kObj), "GetEnumerator");
    ASSERT_EQ(get_enumerator(h, &typed), 0);
    ManagedHandle enumerator = own(typed.handle);
    ManagedHandle strs = make(list_type("CBE911FC"));
    const char* items[] = {"x"};
    tarvex_ref_set_list_items(strs, items, 1);

    using S = tarvex::ListEntryTypes<const UnicodeView*, PyObjectRef>;
    using H = tarvex::ListEntryTypes<ManagedHandle, ManagedHandle>;
    auto length = entry<tarvex::HandleEntry>(kIntCollection, "SqLength");
    auto get = entry<I32::SqGetItem>(kIntList, "SqGetItem");
    auto pop = entry<I32::Pop>(kIntList, "Pop");
    auto concat = entry<tarvex::ConcatEntry>(kIntCollection, "SqInplaceConcat");
    auto set_items = entry<tarvex::MpSetItemsEntry>(kIntList, "MpSetItems");
    auto move_next = entry<tarvex::MoveNextEntry>(table("SiApiEnumerator", kObj), "MoveNext");
    auto add_str = entry<S::ElementEntry>(table("SiApiCntCollection", "CBE911FC"), "Add");
    auto get_str = entry<S::SqGetItem>(table("SiApiCntList", "CBE911FC"), "SqGetItem");
    auto add_var = entry<Var::ElementEntry>(kObjCollection, "Add");
    auto get_var = entry<Var::SqGetItem>(kObjList, "SqGetItem");
    auto add_handle = entry<H::ElementEntry>(table("SiApiCntCollection", "B80952C0"), "Add");
    auto no_check_date = entry<tarvex::DateTimeNoCheckEntry>(table("SiApiCntList", "9F8DCB2C"), "SqGetItemNoCheck");
    const View bad_kind(3, U"x");
    ObjectArg freed_arg{0, freed};
    const VariantRecord null_handle{1, nullptr}, null_str{3, nullptr}, freed_record{1, freed};
    PyObjectRef ref = nullptr;
    unsigned char area[16];
    const struct {
        const char* what;
        std::function<long long()> call;
        const char* raised;
    } cases[] = {
        {"null out of SqGetItem", [&] { return get(h, 0, nullptr); }, "ArgumentNullException"},
        {"null out of Pop", [&] { return pop(h, 0, 0, nullptr); }, "ArgumentNullException"},
        {"null out of MoveNext", [&] { return move_next(enumerator, nullptr); }, "ArgumentNullException"},
        {"null out of GetEnumerator", [&] { return get_enumerator(h, nullptr); }, "ArgumentNullException"},
        {"null DateTime out", [&] { return no_check_date(h, 0, nullptr), -1; }, "ArgumentNullException"},
        {"null handle", [&] { return length(nullptr); }, "ArgumentException"},
        {"unknown handle", [&] { return length(&junk); }, "ArgumentException"},
        {"freed handle", [&] { return length(freed); }, "ObjectDisposedException"},
        {"an enumerator is no list", [&] { return length(enumerator); }, "InvalidOperationException"},
        {"a list is no enumerator", [&] { return move_next(h, area); }, "InvalidCastException"},
        {"null view", [&] { return add_str(strs, nullptr); }, "ArgumentNullException"},
        {"view of kind 3", [&] { return add_str(strs, &bad_kind.v); }, "ArgumentException"},
        {"null record", [&] { return add_var(h, nullptr); }, "ArgumentNullException"},
        {"record without handle", [&] { return add_var(h, &null_handle); }, "ArgumentNullException"},
        {"record without str", [&] { return add_var(h, &null_str); }, "ArgumentNullException"},
        {"record of a freed handle", [&] { return add_var(h, &freed_record); }, "ObjectDisposedException"},
        {"freed element handle", [&] { return add_handle(h, freed); }, "ObjectDisposedException"},
        {"null concat source", [&] { return concat(h, nullptr); }, "ArgumentNullException"},
        {"freed concat source", [&] { return concat(h, &freed_arg); }, "ObjectDisposedException"},
        {"null slice source", [&] { return set_items(h, nullptr, 0, 0, 1); }, "ArgumentNullException"},
        {"no static tables", [&] {
             set_callback("SetPyStaticCallbacks", nullptr);
             long long rc = get_var(h, 0, &ref);
             set_callback("SetPyStaticCallbacks", kStaticTables);
             return rc;
         }, "InvalidOperationException"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(raised(), c.raised) << c.what;
        EXPECT_EQ(list_text(h), "1 2") << c.what;
    }
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(list_text(strs), "\"x\"");

    // Without a str builder the raise reaches the call log only.
    set_callback("SetPyStrBuilderCallback", nullptr);
    EXPECT_EQ(get_str(strs, 0, &ref), -1);
    set_callback("SetPyStrBuilderCallback", reinterpret_cast<const void*>(&build_str));
    EXPECT_EQ(log_lines().back(), "! InvalidOperationException: No str builder is registered.");
    EXPECT_EQ(ref, nullptr);
}

// ---- the runtime adapter tables ----------------------------------------------------------------------------------

TEST_F(Lists, AdapterTablesTakeVariantRecordsAndKeepTheirSpellings) {
    Fake* nine = keep(fake_int(9));
    const VariantRecord nine_record{6, nine};
    ManagedHandle h = ints(kInt, {1, 2, 3});
    const std::string cnt_list = adapter("SiApiCntList"), array_list = adapter("SiApiArrayList");
    const std::string array = adapter("SiApiArray"), collection = adapter("SiApiCntCollection");
    const std::string id = handle_token(h);
    tarvex_ref_reset();

    EXPECT_EQ(entry<Var::SqSetItemNoCheck>(cnt_list, "SqSetItemNoCheck")(h, 0, &nine_record), 0);
    EXPECT_EQ(entry<Var::SqSetItemNoCheck>(array_list, "SqSetItemNoChek")(h, 1, &nine_record), 0);
    EXPECT_EQ(entry<Var::SqSetItemNoCheck>(array, "SqSetItemNoChek")(h, 3, &nine_record), -1);
    EXPECT_EQ(raised(), "ArgumentOutOfRangeException");
    EXPECT_EQ(list_text(h), "9 9 3");
    EXPECT_EQ(entry<tarvex::HandleEntry>(collection, "SqLength")(h), 3);
    EXPECT_EQ(entry<Var::ElementEntry>(collection, "CountOf")(h, &nine_record), 2);
    EXPECT_EQ(entry<Var::IndexBy>(array, "IndexBy")(h, 1, 1, 0, 0, &nine_record), 1);
    EXPECT_EQ(entry<tarvex::HandleIntEntry>(array, "Sort")(h, 0), 0);
    EXPECT_EQ(list_text(h), "3 9 9");

    // Pop: argument count 0 pops the last, 1 the index.
    auto pop = entry<tarvex::VarPopEntry>(array_list, "Pop");
    PyObjectRef out = nullptr;
    EXPECT_EQ(pop(h, 0, 0, &out), 0);
    EXPECT_EQ(take(out), "int:9");
    EXPECT_EQ(pop(h, 1, 0, &out), 0);
    EXPECT_EQ(take(out), "int:3");
    EXPECT_EQ(list_text(h), "9");

    // EnsureCapacity logs and does nothing else.
    auto ensure = entry<tarvex::HandleIntEntry>(array_list, "EnsureCapacity");
    EXPECT_EQ(ensure(h, 100), 0);
    EXPECT_EQ(ensure(nullptr, -1), 0);
    EXPECT_EQ(list_text(h), "9");
    EXPECT_EQ(raised(), "");

    // The constructors from Python containers are not implemented.
    EXPECT_EQ(entry<tarvex::HandleEntry>(array, "CreateInstanceFromPyList")(nullptr), -1);
    EXPECT_EQ(raised(), "NotSupportedException");

    const std::vector<std::string> expected = {
        "SqSetItemNoCheck " + id + " 0 variant{6}",
        "SqSetItemNoChek " + id + " 1 variant{6}",
        "SqSetItemNoChek " + id + " 3 variant{6}",
        "! ArgumentOutOfRangeException: Index was out of range. Must be non-negative and less than the size of "
        "the collection. (Parameter 'index')",
        "SqLength " + id,
        "CountOf " + id + " variant{6}",
        "IndexBy " + id + " 1 1 0 0 variant{6}",
        "Sort " + id + " 0",
        "Pop " + id + " 0 0",
        "Pop " + id + " 1 0",
        "EnsureCapacity " + id + " 100",
        "EnsureCapacity null -1",
        "unsupported null",
        "! NotSupportedException: The reference side does not implement this collection entry.",
    };
    EXPECT_EQ(log_lines(), expected);
}

TEST_F(Lists, InteropEnumerationHandsOutPythonObjects) {
    auto get_enumerator = entry<tarvex::GetEnumeratorEntry>(adapter("SiApiEnumerable"), "GetEnumerator");
    auto move_next = entry<int32_t (*)(ManagedHandle, PyObjectRef*)>(adapter("SiApiEnumerator"), "MoveNext");
    ManagedHandle h = make("T.Element");
    ManagedHandle obj = make("T.Element");
    const char* items[] = {"a", nullptr};
    ASSERT_EQ(tarvex_ref_set_list_items(h, items, 2), 1);
    tarvex_ref_list_append(h, "object", 0, nullptr, obj);
    tarvex_ref_list_append(h, "int", 7, nullptr, nullptr);

    TypedHandle e{};
    ASSERT_EQ(get_enumerator(h, &e), 0);
    own(e.handle);
    EXPECT_EQ(model::type_key_name(e.type_key), "System.Collections.ArrayList+ArrayListEnumeratorSimple");
    std::vector<std::string> got;
    PyObjectRef item = nullptr;
    while (move_next(e.handle, &item) == 0) got.push_back(take(item));
    EXPECT_EQ(got, (std::vector<std::string>{"str:a", "None", "wrap:T.Element" + handle_token(obj), "int:7"}));
    EXPECT_EQ(item, nullptr);

    // A storage replaced under the enumerator is read on from the position.
    const char* more[] = {"p", "q", "r", "s", "t"};
    tarvex_ref_set_list_items(h, more, 5);
    ASSERT_EQ(move_next(e.handle, &item), 0);
    EXPECT_EQ(take(item), "str:t");
    EXPECT_EQ(move_next(e.handle, &item), 1);
}

// ---- the read-only string collection and the cast family --------------------------------------------------------

TEST_F(Lists, ReadOnlyStringCollectionReadsTheSameStorage) {
    const std::string ro = table("SiApiReadOnlyCollection", "CBE911FC");
    ManagedHandle h = make(list_type("CBE911FC"));
    const char* items[] = {"x", nullptr, "y", "x"};
    tarvex_ref_set_list_items(h, items, 4);
    const View x(1, U"x"), y(2, U"y"), z(4, U"z");
    View none(2, U"");
    none.v.length = -1;

    EXPECT_EQ(entry<tarvex::HandleEntry>(ro, "SqLength")(h), 4);
    auto contains = entry<int32_t (*)(ManagedHandle, const UnicodeView*)>(ro, "SqContains");
    EXPECT_EQ(contains(h, &y.v), 1);
    EXPECT_EQ(contains(h, &z.v), 0);
    EXPECT_EQ(contains(h, &none.v), 1);
    EXPECT_EQ(entry<int32_t (*)(ManagedHandle, const UnicodeView*)>(ro, "CountOf")(h, &x.v), 2);
    auto index_by = entry<tarvex::ListEntryTypes<const UnicodeView*, PyObjectRef>::IndexBy>(ro, "IndexBy");
    EXPECT_EQ(index_by(h, 1, 1, 0, 0, &x.v), 3);
    EXPECT_EQ(index_by(h, 0, 0, 1, -1, &y.v), 2);
    auto get = entry<int32_t (*)(ManagedHandle, int32_t, PyObjectRef*)>(ro, "SqGetItem");
    PyObjectRef out = nullptr;
    EXPECT_EQ(get(h, 1, &out), 0);
    EXPECT_EQ(take(out), "None");
    EXPECT_EQ(get(h, 4, &out), 2);
    auto no_check = entry<tarvex::ObjectNoCheckEntry>(ro, "SqGetItemNoCheck");
    EXPECT_EQ(take(no_check(h, 2)), "str:y");
    EXPECT_EQ(no_check(h, 4), nullptr);
    EXPECT_EQ(raised(), "ArgumentOutOfRangeException");

    // btp_ReInterpretObj: the object must be a read-only collection.
    auto reinterpret = entry<BtpReInterpretEntry>(ro, "btp_ReInterpretObj");
    ManagedHandle cast = nullptr;
    EXPECT_EQ(reinterpret(h, &cast), 0);
    EXPECT_EQ(raised(), "InvalidCastException");
    ASSERT_EQ(tarvex_ref_set_object_type(h, "System.Collections.ObjectModel.ReadOnlyCollection`1[CBE911FC]"), 1);
    EXPECT_EQ(reinterpret(h, &cast), 1);
    EXPECT_EQ(handle_token(own(cast)), handle_token(h));
    // btp_CastAs and btp_IsAssignable take the plain handle (the class form); btp_CastTo a record.
    EXPECT_EQ(entry<BtpIsAssignableHandleEntry>(ro, "btp_IsAssignable")(h), 1);
    EXPECT_EQ(entry<BtpCastHandleEntry>(ro, "btp_CastAs")(h, &cast), 1);
    EXPECT_EQ(handle_token(own(cast)), handle_token(h));
    ObjectArg arg{0, h};
    EXPECT_EQ(entry<BtpCastRecordEntry>(ro, "btp_CastTo")(&arg, &cast), 1);
    own(cast);
    ManagedHandle other = make("T.Element");
    EXPECT_EQ(entry<BtpIsAssignableHandleEntry>(ro, "btp_IsAssignable")(other), 0);
    EXPECT_EQ(entry<BtpCastHandleEntry>(ro, "btp_CastAs")(other, &cast), 0);
    EXPECT_EQ(cast, nullptr);
}

TEST_F(Lists, CastFamiliesTargetTheGenericInterfaces) {
    const char* hash = "B80952C0";
    ManagedHandle list = make(list_type(hash));
    ManagedHandle element = make("T.Element");
    TypedHandle typed{};
    ASSERT_EQ(entry<tarvex::GetEnumeratorEntry>(table("SiApiEnumerable", hash), "GetEnumerator")(list, &typed), 0);
    ManagedHandle enumerator = own(typed.handle);
    const struct {
        const char* kind;
        const char* target;
        ManagedHandle castable;
        ManagedHandle other;
    } cases[] = {
        {"SiApiCntList", "System.Collections.Generic.IList`1[B80952C0]", list, element},
        {"SiApiCntCollection", nullptr, list, enumerator},  // the 8-entry collection has no cast family
        {"SiApiEnumerable", "System.Collections.Generic.IEnumerable`1[B80952C0]", list, enumerator},
        {"SiApiEnumerator", "System.Collections.Generic.IEnumerator`1[B80952C0]", enumerator, list},
    };
    for (const auto& c : cases) {
        const std::string t = table(c.kind, hash);
        auto cast_to = entry_if<BtpCastRecordEntry>(t, "btp_CastTo");
        if (!c.target) {
            EXPECT_EQ(cast_to, nullptr) << t;
            continue;
        }
        ASSERT_NE(cast_to, nullptr) << t;
        ObjectArg yes{0, c.castable}, no{0, c.other}, none{0, nullptr};
        ManagedHandle out = nullptr;
        EXPECT_EQ(cast_to(&yes, &out), 1) << t;
        EXPECT_EQ(handle_token(own(out)), handle_token(c.castable)) << t;
        EXPECT_EQ(cast_to(&no, &out), 0) << t;
        EXPECT_EQ(cast_to(&none, &out), 0) << t;
        auto is_assignable = entry<BtpIsAssignableRecordEntry>(t, "btp_IsAssignable");
        EXPECT_EQ(is_assignable(&yes), 1) << t;
        EXPECT_EQ(is_assignable(&no), 0) << t;
        tarvex_ref_script_next("btp_IsAssignable", "assignable", 1, nullptr);
        EXPECT_EQ(is_assignable(&no), 1) << t;
        ManagedHandle type = nullptr;
        ASSERT_EQ(entry<BtpTypeOfEntry>(t, "btp_TypeOf")(&type), 1) << t;
        ObjectPtr described;
        ASSERT_EQ(handle_state(own(type), &described), HandleState::Live);
        EXPECT_EQ(described->described_type(), c.target);
    }
    // The generic list class is also a non-generic list.
    ObjectArg arg{0, list};
    ManagedHandle out = nullptr;
    EXPECT_EQ(entry<BtpCastRecordEntry>(adapter("SiApiCntList"), "btp_CastTo")(&arg, &out), 1);
    own(out);
    EXPECT_TRUE(model::is_assignable(list_type(hash), "System.Collections.Generic.ICollection`1[B80952C0]"));
}

}  // namespace
