// Tests of the managed collections of the reference interop assembly: the
// generic tables (one per element hash and kind) called through the resolver
// over list storage: binding, every element kind, index walks and object
// elements (the stand-in Python side is collection_fixture.h).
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

// ---- every table binds -------------------------------------------------------------------------

TEST_F(Lists, EveryBoundNameResolvesToTheBodyOfItsElementKind) {
    // Per (entry name, element kind): the one body every table of that kind shares.
    std::map<std::pair<std::string, int>, void*> bodies;
    for (size_t i = 0; i < tarvex::kGenericTableCount; ++i) {
        const tarvex::GenericTableDef& def = tarvex::kGenericTables[i];
        const std::string type = std::string(tarvex::generic_type_prefix(def.kind)) + def.hash;
        const char* const* names = tarvex::generic_entry_names(def);
        ASSERT_NE(names, nullptr) << type;
        for (size_t k = 0; k < def.variant; ++k) {
            void* fn = entry<void*>(type, names[k]);
            const std::string name = names[k];
            if (name.rfind("btp_", 0) == 0 || name == "GetEnumerator") continue;  // per table
            // The List tables' range removal reads step -1 from the lowest index.
            if (name == "MpRemoveItems" && def.kind == tarvex::GenericKind::List) continue;
            auto key = std::make_pair(name, static_cast<int>(tarvex::element_kind_of(def.hash)));
            auto it = bodies.emplace(key, fn).first;
            EXPECT_EQ(it->second, fn) << type << "/" << name << " differs from its element kind's body";
        }
    }
    // Different element kinds have different bodies.
    for (const auto& a : bodies) {
        for (const auto& b : bodies) {
            if (a.first.first == b.first.first && a.first.second != b.first.second) {
                EXPECT_NE(a.second, b.second) << a.first.first;
            }
        }
    }

    const struct {
        const char* type;
        std::vector<const char*> names;
    } adapters[] = {
        {"SiApiCntCollection", {"SqLength", "SqContains", "CountOf", "CreateInstanceFromPyList"}},
        {"SiApiCntList",
         {"SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoCheck", "Add", "Insert", "Remove", "RemoveAt",
          "Pop", "Clear", "SqInplaceConcat", "SqInplaceRepeat", "MpSetItems", "MpRemoveItems", "Reverse", "Sort",
          "IndexBy", "SqContains", "CountOf", "CreateInstanceFromPySequence"}},
        {"SiApiArray",
         {"SqLength", "SqContains", "SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoChek", "MpSetItems",
          "Reverse", "Sort", "IndexBy", "CountOf", "btp_ReInterpretObj"}},
        {"SiApiArrayList",
         {"SqLength", "Add", "Remove", "Clear", "SqContains", "SqGetItem", "SqGetItemNoCheck", "SqSetItem",
          "SqSetItemNoChek", "Insert", "RemoveAt", "Pop", "SqInplaceConcat", "SqInplaceRepeat", "MpSetItems",
          "MpRemoveItems", "Reverse", "Sort", "IndexBy", "CountOf", "EnsureCapacity"}},
    };
    for (const auto& a : adapters)
        for (const char* n : a.names) entry<void*>(adapter(a.type), n);
    // The spellings of the NoCheck setter are the tables' own.
    EXPECT_EQ(entry_if<void*>(adapter("SiApiCntList"), "SqSetItemNoChek"), nullptr);
    EXPECT_EQ(entry_if<void*>(adapter("SiApiArrayList"), "SqSetItemNoCheck"), nullptr);
}

// ---- index walks (Int32 elements) -------------------------------------------------------------------

TEST_F(Lists, IndexArgumentsReadLikePythonLists) {
    auto insert = entry<I32::Insert>(kIntList, "Insert");
    const struct {
        int32_t index;
        const char* after;
    } inserts[] = {{0, "9 1 2 3"},  {1, "1 9 2 3"},  {3, "1 2 3 9"},    {100, "1 2 3 9"},
                   {-1, "1 2 9 3"}, {-3, "9 1 2 3"}, {-100, "9 1 2 3"}, {INT32_MIN, "9 1 2 3"}};
    for (const auto& c : inserts) {
        ManagedHandle h = ints(kInt, {1, 2, 3});
        EXPECT_EQ(insert(h, c.index, 9), 0);
        EXPECT_EQ(list_text(h), c.after) << "insert at " << c.index;
    }

    auto pop = entry<I32::Pop>(kIntList, "Pop");
    const struct {
        std::vector<long long> before;
        int32_t has_index, index, rc, popped;
        const char* after;
    } pops[] = {
        {{1, 2, 3}, 0, 0, 0, 3, "1 2"},      {{1, 2, 3}, 0, 1, 0, 3, "1 2"},  // no index: the last
        {{1, 2, 3}, 1, 0, 0, 1, "2 3"},      {{1, 2, 3}, 1, -1, 0, 3, "1 2"},
        {{1, 2, 3}, 1, -3, 0, 1, "2 3"},     {{1, 2, 3}, 1, 1, 0, 2, "1 3"},
        {{1, 2, 3}, 1, 3, 2, 0, "1 2 3"},    {{1, 2, 3}, 1, -4, 2, 0, "1 2 3"},
        {{}, 0, 0, 1, 0, ""},                {{}, 1, 0, 1, 0, ""},
        {{}, 1, -1, 1, 0, ""},
    };
    for (const auto& c : pops) {
        ManagedHandle h = ints(kInt, c.before);
        int32_t out = -7;
        EXPECT_EQ(pop(h, c.has_index, c.index, &out), c.rc) << c.has_index << " " << c.index;
        EXPECT_EQ(out, c.popped) << c.has_index << " " << c.index;
        EXPECT_EQ(list_text(h), c.after) << c.has_index << " " << c.index;
    }

    auto index_by = entry<I32::IndexBy>(kIntList, "IndexBy");
    ManagedHandle h = ints(kInt, {5, 6, 5, 6, 5});
    const struct {
        int32_t has_start, start, has_stop, stop, value, expected;
    } finds[] = {
        {0, 0, 0, 0, 5, 0},    {0, 0, 0, 0, 6, 1},     {1, 1, 0, 0, 5, 2},   {1, -2, 0, 0, 5, 4},
        {1, -100, 0, 0, 6, 1}, {1, 100, 0, 0, 5, -1},  {1, 5, 0, 0, 5, -1},  {0, 0, 1, 1, 6, -1},
        {0, 0, 1, 2, 6, 1},    {0, 0, 1, 0, 5, -1},    {1, 1, 1, -1, 5, 2},  {1, 3, 1, 4, 5, -1},
        {0, 0, 1, -100, 5, -1}, {0, 0, 1, 100, 6, 1},  {0, 7, 0, 9, 6, 1},   {1, 3, 1, 1, 6, -1},
        {1, 0, 1, 5, 7, -1},
    };
    for (const auto& c : finds) {
        EXPECT_EQ(index_by(h, c.has_start, c.start, c.has_stop, c.stop, c.value), c.expected)
            << c.value << " in [" << c.has_start << ":" << c.start << ", " << c.has_stop << ":" << c.stop << ")";
    }
    EXPECT_EQ(list_text(h), "5 6 5 6 5");
}

TEST_F(Lists, SliceAssignmentWalksItsPositions) {
    auto set_items = entry<tarvex::MpSetItemsEntry>(kIntList, "MpSetItems");
    const struct {
        int32_t start, count, step;
        std::vector<long long> source;
        int32_t rc;
        const char* after;
        const char* raised;
    } cases[] = {
        {0, 2, 1, {8, 9}, 1, "8 9 3 4 5", ""},
        {1, 2, 2, {8, 9}, 1, "1 8 3 9 5", ""},
        {4, 3, -2, {7, 8, 9}, 1, "9 2 8 4 7", ""},
        {4, 5, -1, {9, 8, 7, 6, 5}, 1, "5 6 7 8 9", ""},
        {2, 0, 1, {}, 1, "1 2 3 4 5", ""},
        {0, 2, 1, {8, 9, 10}, 0, "1 2 3 4 5", ""},  // the source does not hold `count` elements
        {0, 3, 1, {8, 9}, 0, "1 2 3 4 5", ""},
        {4, 2, 1, {8, 9}, -1, "1 2 3 4 5", "ArgumentOutOfRangeException"},  // position 5
        {1, 3, -1, {7, 8, 9}, -1, "1 2 3 4 5", "ArgumentOutOfRangeException"},  // position -1
        {-1, 1, 1, {8}, -1, "1 2 3 4 5", "ArgumentOutOfRangeException"},
    };
    for (const auto& c : cases) {
        ManagedHandle h = ints(kInt, {1, 2, 3, 4, 5});
        ObjectArg source{0, ints(kInt, c.source)};
        EXPECT_EQ(set_items(h, &source, c.start, c.count, c.step), c.rc) << c.start << " " << c.count << " " << c.step;
        EXPECT_EQ(list_text(h), c.after) << c.start << " " << c.count << " " << c.step;
        EXPECT_EQ(raised(), c.raised) << c.start << " " << c.count << " " << c.step;
    }

    // A snapshot of the source: x[::-1] = x.
    ManagedHandle x = ints(kInt, {1, 2, 3, 4, 5});
    ObjectArg self{0, x};
    EXPECT_EQ(set_items(x, &self, 4, 5, -1), 1);
    EXPECT_EQ(list_text(x), "5 4 3 2 1");

    // Sources that hold no list storage change nothing, even for an empty slice.
    ManagedHandle pair = ints(kInt, {8, 9});
    const ObjectArg refused[] = {{0, nullptr}, {2, pair}, {3, pair}, {0, make("T.Element")}};
    for (const ObjectArg& r : refused) {
        ObjectArg arg = r;
        EXPECT_EQ(set_items(x, &arg, 0, r.handle == pair ? 2 : 0, 1), 0) << r.kind;
    }
    ObjectArg value_kind{1, pair};
    ObjectPtr read;
    ASSERT_EQ(handle_state(pair, &read), HandleState::Live);
    uint32_t changes = read->changes.load();
    EXPECT_EQ(set_items(x, &value_kind, 3, 2, 1), 1);
    EXPECT_EQ(list_text(x), "5 4 3 8 9");
    EXPECT_EQ(read->changes.load(), changes);  // the source is read, not changed
}

TEST_F(Lists, SliceDeletionWalksItsPositions) {
    const std::string cnt_list = adapter("SiApiCntList"), array_list = adapter("SiApiArrayList");
    const std::string list = table("SiApiList", "CBE911FC");
    const char* same = "0 1 2 3 4 5";
    const char* aoore = "ArgumentOutOfRangeException";
    const struct {
        const std::string* type;
        int32_t start, count, step, rc;
        const char* after;
        const char* raised;
    } cases[] = {
        {&kIntList, 5, 3, -2, 0, "0 2 4", ""},       {&kIntList, 2, 3, -1, 0, "3 4 5", ""},
        {&kIntList, 5, 1, -1, 0, "0 1 2 3 4", ""},   {&kIntList, 5, 6, -1, 0, "", ""},
        {&kIntList, 3, 0, -1, 0, same, ""},          {&kIntList, 9, 0, -1, 0, same, ""},
        {&kIntList, 6, 1, -1, -1, same, aoore},      {&kIntList, 1, 3, -1, -1, same, aoore},
        {&kIntList, 3, -1, -1, -1, same, aoore},     {&kIntList, 4, 2, 0, -1, same, aoore},
        {&kIntList, 0, 2, 2, 0, "1 3 4 5", ""},      // a positive step walks upwards
        // The List`1 tables read step -1 as the array list does (the lowest index).
        {&list, 2, 3, -1, 0, "0 1 5", ""},           {&list, 5, 3, -2, 0, "0 2 4", ""},
        {&list, 4, 6, -1, -1, same, aoore},          {&list, 0, 6, -1, 0, "", ""},
        // The runtime adapter list reads step -1 as the generic lists do ...
        {&cnt_list, 2, 3, -1, 0, "3 4 5", ""},
        // ... the array list as the lowest index of [start, start + count).
        {&array_list, 2, 3, -1, 0, "0 1 5", ""},     {&array_list, 0, 6, -1, 0, "", ""},
        {&array_list, 4, 3, -1, -1, same, aoore},    {&array_list, -1, 2, -1, -1, same, aoore},
        {&array_list, 5, 3, -2, 0, "0 2 4", ""},     {&array_list, 1, 0, -1, 0, same, ""},
    };
    for (const auto& c : cases) {
        auto remove_items = entry<tarvex::MpRemoveItemsEntry>(*c.type, "MpRemoveItems");
        ManagedHandle h = ints(kInt, {0, 1, 2, 3, 4, 5});
        EXPECT_EQ(remove_items(h, c.start, c.count, c.step), c.rc) << *c.type << " " << c.start << " " << c.count;
        EXPECT_EQ(list_text(h), c.after) << *c.type << " " << c.start << " " << c.count << " " << c.step;
        EXPECT_EQ(raised(), c.raised) << *c.type << " " << c.start << " " << c.count << " " << c.step;
    }
}

TEST_F(Lists, ConcatenationAppendsASnapshotAndRepetitionRepeats) {
    auto concat = entry<tarvex::ConcatEntry>(kIntCollection, "SqInplaceConcat");
    auto repeat = entry<tarvex::HandleIntEntry>(kIntCollection, "SqInplaceRepeat");
    ManagedHandle x = ints(kInt, {1, 2});
    ObjectArg self{0, x};
    EXPECT_EQ(concat(x, &self), 1);  // x.extend(x) doubles x
    EXPECT_EQ(list_text(x), "1 2 1 2");
    ManagedHandle y = ints(kInt, {3});
    ObjectArg value_kind{1, y};
    ObjectPtr read;
    ASSERT_EQ(handle_state(y, &read), HandleState::Live);
    uint32_t changes = read->changes.load();
    EXPECT_EQ(concat(x, &value_kind), 1);
    EXPECT_EQ(list_text(x), "1 2 1 2 3");
    EXPECT_EQ(list_text(y), "3");
    EXPECT_EQ(read->changes.load(), changes);  // the source is read, not changed

    // Not a list: the caller extends element by element.
    const ObjectArg refused[] = {{0, nullptr}, {2, y}, {3, y}, {0, make("T.Element")}};
    for (const ObjectArg& r : refused) {
        ObjectArg arg = r;
        EXPECT_EQ(concat(x, &arg), 0) << r.kind;
    }
    EXPECT_EQ(list_text(x), "1 2 1 2 3");
    EXPECT_EQ(concat(x, nullptr), -1);
    EXPECT_EQ(raised(), "ArgumentNullException");

    const struct {
        int32_t count;
        const char* after;
    } repeats[] = {{3, "1 2 1 2 1 2"}, {1, "1 2"}, {0, ""}, {-5, ""}, {INT32_MIN, ""}};
    for (const auto& c : repeats) {
        ManagedHandle h = ints(kInt, {1, 2});
        EXPECT_EQ(repeat(h, c.count), 0) << c.count;
        EXPECT_EQ(list_text(h), c.after) << c.count;
    }
    ManagedHandle h = ints(kInt, {1, 2});
    EXPECT_EQ(repeat(h, INT32_MAX), -1);  // 2^32 - 2 elements
    EXPECT_EQ(raised(), "OutOfMemoryException");
    EXPECT_EQ(list_text(h), "1 2");
    ManagedHandle empty = ints(kInt, {});
    EXPECT_EQ(repeat(empty, INT32_MAX), 0);
    EXPECT_EQ(list_text(empty), "");
}

TEST_F(Lists, TypedListsTakeNoStorageOfAnotherElementType) {
    auto concat = entry<tarvex::ConcatEntry>(kIntCollection, "SqInplaceConcat");
    auto set_items = entry<tarvex::MpSetItemsEntry>(kIntList, "MpSetItems");
    auto obj_concat = entry<tarvex::ConcatEntry>(kObjCollection, "SqInplaceConcat");
    ManagedHandle x = ints(kInt, {1, 2});
    // Lists of String (CBE911FC) and of MailAddress (2DA0B2FA) elements, and an untyped list.
    const char* const foreign[] = {"System.Collections.Generic.List`1[CBE911FC]",
                                   "System.Collections.Generic.List`1[2DA0B2FA]", "System.Collections.ArrayList"};
    for (const char* type : foreign) {
        ManagedHandle y = make(type);
        tarvex_ref_list_append(y, "int", 7, nullptr, nullptr);
        ObjectArg source{0, y};
        EXPECT_EQ(concat(x, &source), 0) << type;  // declined: the caller converts element by element
        EXPECT_EQ(set_items(x, &source, 0, 1, 1), 0) << type;
        EXPECT_EQ(list_text(x), "1 2") << type;
        // A list of Object elements takes any.
        ManagedHandle o = make(list_type(kObj));
        EXPECT_EQ(obj_concat(o, &source), 1) << type;
        EXPECT_EQ(list_text(o), "7") << type;
    }
    // Another list of the same element type, and an IList of it, are taken whole.
    const char* const same[] = {"System.Collections.Generic.List`1[A4A29720]",
                                "System.Collections.Generic.IList`1[A4A29720]"};
    for (const char* type : same) {
        ManagedHandle y = make(type);
        tarvex_ref_list_append(y, "int", 9, nullptr, nullptr);
        ObjectArg source{0, y};
        EXPECT_EQ(set_items(x, &source, 1, 1, 1), 1) << type;
        EXPECT_EQ(concat(x, &source), 1) << type;
    }
    EXPECT_EQ(list_text(x), "1 9 9 9");
}

// ---- object elements -----------------------------------------------------------------------------------

TEST_F(Lists, SortOrdersByElementTypeThenValue) {
    auto sort = entry<tarvex::HandleIntEntry>(kObjList, "Sort");
    auto reverse = entry<tarvex::HandleEntry>(kObjList, "Reverse");
    auto get = entry<Var::SqGetItem>(kObjList, "SqGetItem");
    // Objects sort by creation, not by address: three objects whose creation
    // order follows neither address order (a freed block reused makes one).
    std::vector<ManagedHandle> pool;
    for (int i = 0; i < 4; ++i) pool.push_back(tarvex_ref_new_object("T.Element"));
    tarvex_ref_release_handle(pool[1]);
    pool.erase(pool.begin() + 1);
    for (int i = 0; i < 2; ++i) pool.push_back(tarvex_ref_new_object("T.Element"));
    auto address = [](ManagedHandle h) {
        ObjectPtr o;
        handle_state(h, &o);
        return reinterpret_cast<uintptr_t>(o.get());
    };
    ManagedHandle o1 = nullptr, o2 = nullptr, o3 = nullptr;  // in creation order
    for (size_t a = 0; a < pool.size() && !o1; ++a)
        for (size_t b = a + 1; b < pool.size() && !o1; ++b)
            for (size_t c = b + 1; c < pool.size() && !o1; ++c) {
                uintptr_t x = address(pool[a]), y = address(pool[b]), z = address(pool[c]);
                if ((x < y) != (y < z)) o1 = pool[a], o2 = pool[b], o3 = pool[c];
            }
    for (ManagedHandle p : pool) own(p);
    if (!o1) {  // an allocator that does not reuse blocks soon (a sanitizer's): creation order only
        o1 = pool[0];
        o2 = pool[1];
        o3 = pool[2];
    }
    Fake* p2 = keep(fresh(Fake::Other));
    Fake* p1 = keep(fresh(Fake::Other));
    ManagedHandle h = make(list_type(kObj));
    tarvex_ref_list_append(h, "text", 0, "b", nullptr);
    tarvex_ref_list_append(h, "int", 3, nullptr, nullptr);
    tarvex_ref_list_append(h, "py", 0, nullptr, p2);  // retained first
    tarvex_ref_list_append(h, "null", 0, nullptr, nullptr);
    tarvex_ref_list_append(h, "object", 0, nullptr, o2);
    tarvex_ref_list_append(h, "object", 0, nullptr, o3);
    tarvex_ref_list_append(h, "datetime", 5, nullptr, nullptr);
    tarvex_ref_list_append(h, "text", 0, "B", nullptr);
    tarvex_ref_list_append(h, "object", 0, nullptr, o1);
    tarvex_ref_list_append(h, "py", 0, nullptr, p1);
    tarvex_ref_list_append(h, "int", -1, nullptr, nullptr);
    const std::string objects = handle_token(o1) + " " + handle_token(o2) + " " + handle_token(o3);
    auto py_at = [&](int32_t i) {
        PyObjectRef out = nullptr;
        EXPECT_EQ(get(h, i, &out), 0);
        if (out) release(out);
        return out;
    };

    EXPECT_EQ(sort(h, 0), 0);
    EXPECT_EQ(list_text(h), "null -1 3 dt:5 \"B\" \"b\" " + objects + " py py");
    EXPECT_EQ(py_at(9), p2);
    EXPECT_EQ(py_at(10), p1);
    EXPECT_EQ(sort(h, 1), 0);  // the ascending order reversed
    EXPECT_EQ(list_text(h), "py py " + handle_token(o3) + " " + handle_token(o2) + " " + handle_token(o1) +
                                " \"b\" \"B\" dt:5 3 -1 null");
    EXPECT_EQ(py_at(0), p1);
    EXPECT_EQ(reverse(h), 0);
    EXPECT_EQ(list_text(h), "null -1 3 dt:5 \"B\" \"b\" " + objects + " py py");
}

TEST_F(Lists, VariantRecordsBecomeElementsAndComeBackAsPythonObjects) {
    auto add = entry<Var::ElementEntry>(kObjCollection, "Add");
    auto get = entry<Var::SqGetItem>(kObjList, "SqGetItem");
    ManagedHandle obj = make("T.Element");
    Fake* s = keep(fake_str(u"s\u00e9"));
    Fake* five = keep(fake_int(5));
    Fake* wide = keep(fake_int(int64_t(1) << 40));
    Fake* big = keep(fake_int(0, true));
    Fake* other = keep(fresh(Fake::Other));
    ManagedHandle h = tarvex_ref_new_object(list_type(kObj).c_str());  // freed below
    const VariantRecord records[] = {{0, nullptr}, {1, obj}, {2, obj},  {3, s},
                                     {6, five},    {6, wide}, {6, big}, {7, other}, {5, other}};
    for (const VariantRecord& r : records) EXPECT_EQ(add(h, &r), 0) << r.code;
    const std::string o = handle_token(obj);
    EXPECT_EQ(list_text(h), "null " + o + " " + o + " \"s\xc3\xa9\" 5 1099511627776 py py py");
    EXPECT_EQ(big->refs, 2);
    EXPECT_EQ(other->refs, 3);
    EXPECT_EQ(s->refs, 1);  // texts and ints are copied

    const char* expected[] = {"None", nullptr, nullptr, "str:s\xc3\xa9", "int:5", "int:1099511627776"};
    for (int32_t i = 0; i < 6; ++i) {
        PyObjectRef out = nullptr;
        ASSERT_EQ(get(h, i, &out), 0) << i;
        if (expected[i]) {
            EXPECT_EQ(take(out), expected[i]) << i;
        } else {
            // A wrapper made from a new handle and the key of the dynamic type.
            EXPECT_NE(static_cast<Fake*>(out)->handle, obj);
            EXPECT_EQ(take(out), "wrap:T.Element" + o) << i;
        }
    }
    for (int32_t i : {6, 7, 8}) {
        PyObjectRef out = nullptr;
        ASSERT_EQ(get(h, i, &out), 0);
        EXPECT_EQ(out, i == 6 ? static_cast<PyObjectRef>(big) : static_cast<PyObjectRef>(other));
        release(out);
    }
    tarvex_ref_set_object_type(obj, "T.Other");
    PyObjectRef out = nullptr;
    ASSERT_EQ(get(h, 1, &out), 0);
    EXPECT_EQ(take(out), "wrap:T.Other" + o);

    // A reader that fails leaves its Python error pending and raises nothing.
    const VariantRecord unreadable[] = {{3, five}, {6, s}};
    for (const VariantRecord& r : unreadable) {
        EXPECT_EQ(add(h, &r), -1) << r.code;
        EXPECT_NE(g_py_error, "") << r.code;
        g_py_error.clear();
    }
    EXPECT_EQ(raised(), "");

    // The list's death gives the retained references back.
    tarvex_ref_release_handle(h);
    EXPECT_EQ(big->refs, 1);
    EXPECT_EQ(other->refs, 1);
}

TEST_F(Lists, EqualityIsByValueForValuesAndByIdentityForObjects) {
    auto add = entry<Var::ElementEntry>(kObjCollection, "Add");
    auto contains = entry<Var::ElementEntry>(kObjCollection, "SqContains");
    auto count = entry<Var::ElementEntry>(kObjCollection, "CountOf");
    ManagedHandle h = make(list_type(kObj));
    ManagedHandle obj = make("T.Element");
    Fake* p = keep(fresh(Fake::Other));
    const VariantRecord stored[] = {{6, keep(fake_int(5))}, {3, keep(fake_str(u"s"))}, {7, p}, {1, obj}};
    for (const VariantRecord& r : stored) ASSERT_EQ(add(h, &r), 0);

    ObjectPtr o;
    ASSERT_EQ(handle_state(obj, &o), HandleState::Live);
    ManagedHandle second = own(new_handle(o));  // another handle of the same object
    const struct {
        VariantRecord probe;
        int32_t found;
    } cases[] = {
        {{6, keep(fake_int(5))}, 1},        // another int object of the same value
        {{3, keep(fake_str(u"s"))}, 1},     // another str of the same text
        {{3, keep(fake_str(u"S"))}, 0},
        {{7, p}, 1},                        // the same Python object
        {{7, keep(fresh(Fake::Other))}, 0}, // another one
        {{6, keep(fake_int(6))}, 0},
        {{0, nullptr}, 0},
        {{2, second}, 1},
        {{1, make("T.Element")}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contains(h, &c.probe), c.found) << show(c.probe.value);
        EXPECT_EQ(count(h, &c.probe), c.found) << show(c.probe.value);
    }

    // Handle elements: by object, whatever the handle.
    const std::string handles = table("SiApiCntCollection", "B80952C0");
    auto add_h = entry<tarvex::ListEntryTypes<ManagedHandle, ManagedHandle>::ElementEntry>(handles, "Add");
    auto count_h = entry<tarvex::ListEntryTypes<ManagedHandle, ManagedHandle>::ElementEntry>(handles, "CountOf");
    ManagedHandle hl = make(list_type("B80952C0"));
    EXPECT_EQ(add_h(hl, obj), 0);
    EXPECT_EQ(add_h(hl, nullptr), 0);
    EXPECT_EQ(count_h(hl, second), 1);
    EXPECT_EQ(count_h(hl, nullptr), 1);
    EXPECT_EQ(count_h(hl, make("T.Element")), 0);
}

// Every element kind, empty texts and byte arrays among them (their own type, not null),
// through copies, equality, sort and saved state.
TEST_F(Lists, ElementsOfEveryKindKeepTypeAndValueThroughCopiesSortAndSavedState) {
    ManagedHandle obj = make("T.Element");
    Fake* p = keep(fresh(Fake::Other));
    ManagedHandle h = make(list_type(kObj));
    const uint8_t raw[] = {0x00, 0xff};
    tarvex_ref_list_append(h, "py", 0, nullptr, p);
    tarvex_ref_list_append(h, "object", 0, nullptr, obj);
    tarvex_ref_list_append(h, "bytes", 2, nullptr, const_cast<uint8_t*>(raw));
    tarvex_ref_list_append(h, "bytes", 0, nullptr, nullptr);
    tarvex_ref_list_append(h, "text", 0, "t", nullptr);
    tarvex_ref_list_append(h, "text", 0, "", nullptr);
    tarvex_ref_list_append(h, "datetime", 4, nullptr, nullptr);
    tarvex_ref_list_append(h, "int", -3, nullptr, nullptr);
    tarvex_ref_list_append(h, "null", 0, nullptr, nullptr);
    ASSERT_EQ(p->refs, 2);
    auto times = [](int n, const std::string& s) {
        std::string out;
        for (int i = 0; i < n; ++i) out += (out.empty() ? "" : " ") + s;
        return out;
    };
    const std::string once = "py " + handle_token(obj) + " bytes:00ff bytes: \"t\" \"\" dt:4 -3 null";

    // Copies: x += x, then x *= 2.
    ObjectArg self{0, h};
    ASSERT_EQ(entry<tarvex::ConcatEntry>(kObjCollection, "SqInplaceConcat")(h, &self), 1);
    ASSERT_EQ(entry<tarvex::HandleIntEntry>(kObjCollection, "SqInplaceRepeat")(h, 2), 0);
    EXPECT_EQ(list_text(h), times(4, once));
    EXPECT_EQ(p->refs, 2) << "copies share the one retained reference";

    using S = tarvex::ListEntryTypes<const UnicodeView*, PyObjectRef>;
    using B = tarvex::ListEntryTypes<const ByteArrayPayload*, PyObjectRef>;
    using D = tarvex::ListEntryTypes<int64_t, DateTimeRecord>;
    auto count_var = entry<Var::ElementEntry>(kObjCollection, "CountOf");
    auto count_str = entry<S::ElementEntry>(table("SiApiCntCollection", "CBE911FC"), "CountOf");
    auto count_bytes = entry<B::ElementEntry>(table("SiApiArray", "292EBAD0"), "CountOf");
    auto count_date = entry<D::ElementEntry>(table("SiApiCntCollection", "9F8DCB2C"), "CountOf");
    const VariantRecord v_null{0, nullptr}, v_int{6, keep(fake_int(-3))}, v_py{7, p}, v_obj{1, obj},
        v_empty{3, keep(fake_str(u""))}, v_t{3, keep(fake_str(u"t"))}, v_four{6, keep(fake_int(4))};
    const UnicodeView s_empty{0, 2, u""}, s_null{-1, 2, nullptr};
    const ByteArrayPayload b_empty{0, 0, nullptr}, b_two{0, 2, raw}, b_null{0, -1, nullptr};
    const struct {
        const char* what;
        std::function<int32_t()> count;
        int32_t n;
    } counts[] = {
        {"null", [&] { return count_var(h, &v_null); }, 4},
        {"-3", [&] { return count_var(h, &v_int); }, 4},
        {"the Python object", [&] { return count_var(h, &v_py); }, 4},
        {"the object", [&] { return count_var(h, &v_obj); }, 4},
        {"str \"\"", [&] { return count_var(h, &v_empty); }, 4},
        {"str \"t\"", [&] { return count_var(h, &v_t); }, 4},
        {"int 4 (not the DateTime)", [&] { return count_var(h, &v_four); }, 0},
        {"view \"\"", [&] { return count_str(h, &s_empty); }, 4},
        {"null view", [&] { return count_str(h, &s_null); }, 4},
        {"no bytes", [&] { return count_bytes(h, &b_empty); }, 4},
        {"00ff", [&] { return count_bytes(h, &b_two); }, 4},
        {"null bytes", [&] { return count_bytes(h, &b_null); }, 4},
        {"DateTime 4", [&] { return count_date(h, 4); }, 4},
    };
    for (const auto& c : counts) EXPECT_EQ(c.count(), c.n) << c.what;

    ASSERT_EQ(entry<tarvex::HandleIntEntry>(kObjList, "Sort")(h, 0), 0);
    EXPECT_EQ(list_text(h), times(4, "null") + " " + times(4, "-3") + " " + times(4, "dt:4") + " " +
                                times(4, "\"\"") + " " + times(4, "\"t\"") + " " + times(4, "bytes:") + " " +
                                times(4, "bytes:00ff") + " " + times(4, handle_token(obj)) + " " + times(4, "py"));

    // Saved and loaded: the same elements, the object's copy in place of the object (one copy
    // for its four elements), null for the Python object, which lives in this process only.
    ObjectPtr list;
    ASSERT_EQ(handle_state(h, &list), HandleState::Live);
    ObjectPtr loaded = new_object(list_type(kObj));
    std::string saved_type;
    ASSERT_TRUE(model::load_state(loaded, model::save_state(*list), &saved_type));
    std::vector<ObjectPtr> copies;
    lists::read_items(*loaded, [&](const lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Object) copies.push_back(e.object());
    });
    ASSERT_EQ(copies.size(), 4u);
    ObjectPtr original;
    ASSERT_EQ(handle_state(obj, &original), HandleState::Live);
    EXPECT_NE(copies[0], original);
    EXPECT_EQ(copies[0]->type(), "T.Element");
    EXPECT_TRUE(std::all_of(copies.begin(), copies.end(), [&](const ObjectPtr& c) { return c == copies[0]; }));
    ManagedHandle copy_handle = own(new_handle(copies[0]));
    EXPECT_EQ(list_text(own(new_handle(loaded))),
              times(4, "null") + " " + times(4, "-3") + " " + times(4, "dt:4") + " " + times(4, "\"\"") + " " +
                  times(4, "\"t\"") + " " + times(4, "bytes:") + " " + times(4, "bytes:00ff") + " " +
                  times(4, handle_token(copy_handle)) + " " + times(4, "null"));
    EXPECT_EQ(p->refs, 2);
}

TEST_F(Lists, ElementsOfAnotherKindAreRefusedAndStay) {
    ManagedHandle h = make(list_type("B80952C0"));
    const char* items[] = {"a", nullptr};
    ASSERT_EQ(tarvex_ref_set_list_items(h, items, 2), 1);
    tarvex_ref_list_append(h, "int", int64_t(1) << 40, nullptr, nullptr);

    auto get_handle = entry<tarvex::ListEntryTypes<ManagedHandle, ManagedHandle>::SqGetItem>(
        table("SiApiCntList", "B80952C0"), "SqGetItem");
    ManagedHandle out = nullptr;
    EXPECT_EQ(get_handle(h, 0, &out), -1);
    EXPECT_EQ(raised(), "InvalidCastException");
    EXPECT_EQ(get_handle(h, 1, &out), 0);  // a null element reads as a null handle
    EXPECT_EQ(out, nullptr);

    auto get_int = entry<I32::SqGetItem>(kIntList, "SqGetItem");
    auto no_check_int = entry<tarvex::Int32NoCheckEntry>(kIntList, "SqGetItemNoCheck");
    auto pop_int = entry<I32::Pop>(kIntList, "Pop");
    int32_t value = -7;
    EXPECT_EQ(get_int(h, 2, &value), -1);  // beyond the int32 range
    EXPECT_EQ(raised(), "InvalidCastException");
    EXPECT_EQ(no_check_int(h, 0), 0);
    EXPECT_EQ(raised(), "InvalidCastException");
    EXPECT_EQ(pop_int(h, 0, 0, &value), -1);
    EXPECT_EQ(raised(), "InvalidCastException");
    EXPECT_EQ(list_text(h), "\"a\" null 1099511627776");  // the popped element stays

    auto get_date = entry<tarvex::ListEntryTypes<int64_t, DateTimeRecord>::SqGetItem>(
        table("SiApiCntList", "9F8DCB2C"), "SqGetItem");
    DateTimeRecord record{1, 1};
    EXPECT_EQ(get_date(h, 2, &record), -1);
    EXPECT_EQ(raised(), "InvalidCastException");
    EXPECT_EQ(record.value, 0);

    // Read through a kind that holds it, the same storage answers.
    auto get_str = entry<tarvex::ListEntryTypes<const UnicodeView*, PyObjectRef>::SqGetItem>(
        table("SiApiCntList", "CBE911FC"), "SqGetItem");
    PyObjectRef str = nullptr;
    EXPECT_EQ(get_str(h, 0, &str), 0);
    EXPECT_EQ(take(str), "str:a");
    EXPECT_EQ(get_str(h, 1, &str), 0);
    EXPECT_EQ(take(str), "None");
}

TEST_F(Lists, DisplacedElementsDieOutsideTheLock) {
    // Each entry drops the list's only reference to an object whose own list
    // storage holds a Python object: the object dies and gives it back.
    const VariantRecord null_record{0, nullptr};
    const struct {
        const char* what;
        std::function<int32_t(ManagedHandle)> call;
    } cases[] = {
        {"Clear", [](ManagedHandle h) { return entry<tarvex::HandleEntry>(kObjCollection, "Clear")(h); }},
        {"RemoveAt", [](ManagedHandle h) { return entry<tarvex::HandleIntEntry>(kObjList, "RemoveAt")(h, 0); }},
        {"Pop", [](ManagedHandle h) {
             PyObjectRef out = nullptr;
             int32_t rc = entry<Var::Pop>(kObjList, "Pop")(h, 0, 0, &out);
             take(out);  // the wrapper's handle goes with it
             return rc;
         }},
        {"SqSetItem", [&](ManagedHandle h) { return entry<Var::SqSetItem>(kObjList, "SqSetItem")(h, 0, &null_record); }},
        {"SqInplaceRepeat",
         [](ManagedHandle h) { return entry<tarvex::HandleIntEntry>(kObjCollection, "SqInplaceRepeat")(h, 0); }},
        {"MpRemoveItems",
         [](ManagedHandle h) { return entry<tarvex::MpRemoveItemsEntry>(kObjList, "MpRemoveItems")(h, 0, 1, -1); }},
        {"MpSetItems", [](ManagedHandle h) {
             ManagedHandle one = tarvex_ref_new_object("T.Element");
             tarvex_ref_list_append(one, "null", 0, nullptr, nullptr);
             ObjectArg source{0, one};
             int32_t rc = entry<tarvex::MpSetItemsEntry>(kObjList, "MpSetItems")(h, &source, 0, 1, 1);
             tarvex_ref_release_handle(one);
             return rc == 1 ? 0 : rc;
         }},
    };
    for (const auto& c : cases) {
        Fake* p = keep(fresh(Fake::Other));
        ManagedHandle inner = tarvex_ref_new_object("T.Element");
        tarvex_ref_list_append(inner, "py", 0, nullptr, p);
        ManagedHandle h = make(list_type(kObj));
        tarvex_ref_list_append(h, "object", 0, nullptr, inner);
        tarvex_ref_release_handle(inner);
        ASSERT_EQ(p->refs, 2) << c.what;
        EXPECT_EQ(c.call(h), 0) << c.what;
        EXPECT_EQ(p->refs, 1) << c.what << ": the object did not die";
    }
}

}  // namespace
