// The generic tables' tests once per element kind, written once as
// type-parameterised tests (each kind: its codec, hash, argument values and
// tokens); the collection_*_kind_tests.cpp units instantiate them for two
// kinds each, so no unit grows long.
#ifndef TARVEX_REFCLR_COLLECTION_KINDS_H
#define TARVEX_REFCLR_COLLECTION_KINDS_H

#include "collection_fixture.h"

namespace coltest {



// ---- per element kind ------------------------------------------------------------------------------
// Each kind: its hash, four distinct argument values (j = 0..3; j = -1 the
// null value where the kind has one), their list_text tokens, and got()
// turning a result back into a token (giving back what it owns).

struct HandleKind {
    using Codec = lists::HandleCodec;
    static constexpr const char* kHash = "B80952C0";
    static constexpr bool kHasNull = true;
    static constexpr const char* kNeutral = "null";
    using In = ManagedHandle;
    using Out = ManagedHandle;
    std::vector<ManagedHandle> objects;
    HandleKind() {
        for (int j = 0; j < 4; ++j) objects.push_back(tarvex_ref_new_object("T.Element"));
    }
    ~HandleKind() {
        for (ManagedHandle h : objects) tarvex_ref_release_handle(h);
    }
    In value(int j) { return j < 0 ? nullptr : objects[j]; }
    std::string token(int j) { return j < 0 ? "null" : handle_token(objects[j]); }
    std::string got(Out v) {
        if (!v) return "null";
        std::string t = handle_token(v);
        EXPECT_EQ(std::find(objects.begin(), objects.end(), v), objects.end()) << "not a new handle";
        tarvex_ref_release_handle(v);
        return t;
    }
};

struct StringKind {
    using Codec = lists::StringCodec;
    static constexpr const char* kHash = "CBE911FC";
    static constexpr bool kHasNull = true;
    static constexpr const char* kNeutral = "NULL";
    using In = const UnicodeView*;
    using Out = PyObjectRef;
    std::vector<std::unique_ptr<View>> views;
    StringKind() {
        views.emplace_back(new View(1, U"a\xe9"));
        views.emplace_back(new View(2, U"b"));
        views.emplace_back(new View(4, U"\U0001F600"));
        views.emplace_back(new View(2, U"d"));
        views.emplace_back(new View(2, U""));
        views.back()->v.length = -1;
    }
    In value(int j) { return &views[j < 0 ? 4 : j]->v; }
    std::string token(int j) {
        static const char* const t[] = {"\"a\xc3\xa9\"", "\"b\"", "\"\xf0\x9f\x98\x80\"", "\"d\""};
        return j < 0 ? "null" : t[j];
    }
    std::string got(Out v) {
        std::string s = take(v);
        if (s == "None") return "null";
        return s.rfind("str:", 0) == 0 ? "\"" + s.substr(4) + "\"" : s;
    }
};

struct ObjectKind {
    using Codec = lists::VariantCodec;
    static constexpr const char* kHash = "F372CE9B";
    static constexpr bool kHasNull = true;
    static constexpr const char* kNeutral = "NULL";
    using In = const VariantRecord*;
    using Out = PyObjectRef;
    std::vector<Fake*> fakes;
    std::vector<VariantRecord> records;
    ObjectKind() {
        for (int j = 0; j < 4; ++j) fakes.push_back(fake_int(10 + j));
        for (Fake* f : fakes) records.push_back(VariantRecord{6, f});
        records.push_back(VariantRecord{0, nullptr});
    }
    ~ObjectKind() {
        for (Fake* f : fakes) release(f);
    }
    In value(int j) { return &records[j < 0 ? 4 : j]; }
    std::string token(int j) { return j < 0 ? "null" : std::to_string(10 + j); }
    std::string got(Out v) {
        std::string s = take(v);
        if (s == "None") return "null";
        return s.rfind("int:", 0) == 0 ? s.substr(4) : s;
    }
};

struct Int32Kind {
    static constexpr const char* kHash = "A4A29720";
    using Codec = lists::Int32Codec;
    static constexpr bool kHasNull = false;
    static constexpr const char* kNeutral = "0";
    using In = int32_t;
    using Out = int32_t;
    static constexpr int32_t kValues[] = {7, -3, INT32_MAX, 42};
    In value(int j) { return kValues[j]; }
    std::string token(int j) { return std::to_string(kValues[j]); }
    std::string got(Out v) { return std::to_string(v); }
};

struct Int64Kind {
    using Codec = lists::Int64Codec;
    static constexpr const char* kHash = "E7C32114";
    static constexpr bool kHasNull = false;
    static constexpr const char* kNeutral = "0";
    using In = int64_t;
    using Out = int64_t;
    static constexpr int64_t kValues[] = {int64_t(1) << 40, -(int64_t(1) << 41), INT64_MIN, 6};
    In value(int j) { return kValues[j]; }
    std::string token(int j) { return std::to_string(kValues[j]); }
    std::string got(Out v) { return std::to_string(v); }
};

struct DateTimeKind {
    using Codec = lists::DateTimeCodec;
    static constexpr const char* kHash = "9F8DCB2C";
    static constexpr bool kHasNull = false;
    static constexpr const char* kNeutral = "dt:0";
    using In = int64_t;
    using Out = DateTimeRecord;
    static constexpr int64_t kValues[] = {630822816000000000, (int64_t(1) << 62) | 5, 1, 0};
    In value(int j) { return kValues[j]; }
    std::string token(int j) { return "dt:" + std::to_string(kValues[j]); }
    std::string got(Out v) { return "dt:" + std::to_string(v.value) + (v.offset ? "+" + std::to_string(v.offset) : ""); }
};

struct BytesKind {
    using Codec = lists::BytesCodec;
    static constexpr const char* kHash = "292EBAD0";
    static constexpr bool kHasNull = true;
    static constexpr const char* kNeutral = "NULL";
    using In = const ByteArrayPayload*;
    using Out = PyObjectRef;
    static const std::vector<uint8_t>& bytes(int j) {
        static const std::vector<uint8_t> b[] = {{0x00, 0xff, 0x07}, {}, {'a'}, {'b', 'c'}};
        return b[j];
    }
    // A fresh copy per call, so equality is by the bytes and never by the buffer.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> buffers;
    std::vector<std::unique_ptr<ByteArrayPayload>> payloads;
    In value(int j) {
        if (j < 0) {
            payloads.emplace_back(new ByteArrayPayload{0, -1, nullptr});
        } else {
            buffers.emplace_back(new std::vector<uint8_t>(bytes(j)));
            const std::vector<uint8_t>& b = *buffers.back();
            payloads.emplace_back(new ByteArrayPayload{1, static_cast<int32_t>(b.size()), b.empty() ? nullptr : b.data()});
        }
        return payloads.back().get();
    }
    std::string token(int j) { return j < 0 ? "null" : "bytes:" + hex(bytes(j)); }
    std::string got(Out v) {
        std::string s = take(v);
        return s == "None" ? "null" : s;
    }
};

struct EnumKind {
    using Codec = lists::EnumCodec;
    static constexpr const char* kHash = "91518E67";
    static constexpr bool kHasNull = false;
    static constexpr const char* kNeutral = "0";
    using In = int32_t;
    using Out = int32_t;
    static constexpr int32_t kValues[] = {3, -1, INT32_MAX, INT32_MIN};
    In value(int j) { return kValues[j]; }
    std::string token(int j) { return std::to_string(kValues[j]); }
    std::string got(Out v) { return std::to_string(v); }
};

template <typename K>
class KindTest : public Lists {
protected:
    using In = typename K::In;
    using Out = typename K::Out;
    using T = tarvex::ListEntryTypes<In, Out>;
    void SetUp() override {
        Lists::SetUp();
        k.reset(new K);
        list = make(list_type(K::kHash));
    }
    void TearDown() override {
        k.reset();
        Lists::TearDown();
    }
    // The entry of the hash's list, collection or array table. Kinds bound
    // only by fixed-size arrays (byte arrays, enumerations) take Add, Insert,
    // Remove and Pop from their kind's shared body, as a resizable table of
    // the kind would bind it; null otherwise.
    template <typename F>
    F op(const char* name) {
        for (const char* kind : {"SiApiCntList", "SiApiCntCollection", "SiApiList", "SiApiArray"})
            if (F f = entry_if<F>(table(kind, K::kHash), name)) return f;
        using Ops = lists::ListOps<typename K::Codec>;
        const std::map<std::string, void*> bodies = {
            {"Add", exactly<typename T::ElementEntry>(&Ops::add)},
            {"Insert", exactly<typename T::Insert>(&Ops::insert)},
            {"Remove", exactly<typename T::ElementEntry>(&Ops::remove)},
            {"Pop", exactly<typename T::Pop>(&Ops::pop)},
        };
        auto it = bodies.find(name);
        return it == bodies.end() ? nullptr : reinterpret_cast<F>(it->second);
    }
    // Elements j (in order) added through Add.
    void add(std::initializer_list<int> js) {
        auto add_fn = op<typename T::ElementEntry>("Add");
        ASSERT_NE(add_fn, nullptr);
        for (int j : js) ASSERT_EQ(add_fn(list, k->value(j)), 0);
    }
    std::string tokens(std::initializer_list<int> js) {
        std::string out;
        for (int j : js) out += (out.empty() ? "" : " ") + k->token(j);
        return out;
    }
    // The NoCheck getter's result as a token (DateTime's fills its third argument).
    std::string no_check(int32_t index) {
        void* fn = op<void*>("SqGetItemNoCheck");
        if constexpr (std::is_same<Out, DateTimeRecord>::value) {
            DateTimeRecord r{-1, -1};
            reinterpret_cast<tarvex::DateTimeNoCheckEntry>(fn)(list, index, &r);
            return k->got(r);
        } else {
            return k->got(reinterpret_cast<Out (*)(ManagedHandle, int32_t)>(fn)(list, index));
        }
    }
    // The token of the neutral result: NULL for Python objects, else the null/zero element.
    std::string neutral() { return K::kNeutral; }

    std::unique_ptr<K> k;
    ManagedHandle list = nullptr;
};

TYPED_TEST_SUITE_P(KindTest);


TYPED_TEST_P(KindTest, ElementsRoundTripThroughAddGetSetAndInsert) {
    using T = typename TestFixture::T;
    using Out = typename TestFixture::Out;
    auto& k = *this->k;
    const bool has_null = TypeParam::kHasNull;
    auto length = this->template op<tarvex::HandleEntry>("SqLength");
    ASSERT_NE(length, nullptr);
    this->add({0, 1, 2});
    if (has_null) this->add({-1});
    const int32_t n = has_null ? 4 : 3;
    EXPECT_EQ(length(this->list), n);
    EXPECT_EQ(list_text(this->list), has_null ? this->tokens({0, 1, 2, -1}) : this->tokens({0, 1, 2}));

    auto get = this->template op<typename T::SqGetItem>("SqGetItem");
    if (!get) return;  // no list table binds this kind's item access
    const int order[] = {0, 1, 2, -1};
    for (int32_t i = 0; i < n; ++i) {
        Out out{};
        ASSERT_EQ(get(this->list, i, &out), 0) << i;
        EXPECT_EQ(k.got(out), k.token(order[i])) << i;
        EXPECT_EQ(this->no_check(i), k.token(order[i])) << i;
    }
    for (int32_t i : {-1, n, INT32_MIN}) {
        Out out{};
        EXPECT_EQ(get(this->list, i, &out), 2) << i;
        EXPECT_EQ(k.got(out), this->neutral()) << i;
    }

    auto set = this->template op<typename T::SqSetItem>("SqSetItem");
    EXPECT_EQ(set(this->list, 1, k.value(3)), 0);
    EXPECT_EQ(set(this->list, n, k.value(3)), 2);
    EXPECT_EQ(set(this->list, -1, k.value(3)), 2);
    auto insert = this->template op<typename T::Insert>("Insert");
    EXPECT_EQ(insert(this->list, -1, k.value(1)), 0);  // before the last
    EXPECT_EQ(insert(this->list, 0, k.value(2)), 0);
    EXPECT_EQ(list_text(this->list), has_null ? this->tokens({2, 0, 3, 2, 1, -1}) : this->tokens({2, 0, 3, 1, 2}));
}

TYPED_TEST_P(KindTest, NoCheckEntriesRaiseOutsideTheList) {
    using T = typename TestFixture::T;
    auto& k = *this->k;
    auto set = this->template op<typename T::SqSetItemNoCheck>("SqSetItemNoChek");
    if (!set) return;
    this->add({0, 1});
    for (int32_t i : {-1, 2, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(this->no_check(i), this->neutral()) << i;
        EXPECT_EQ(raised(), "ArgumentOutOfRangeException") << i;
        EXPECT_EQ(set(this->list, i, k.value(2)), -1) << i;
        EXPECT_EQ(raised(), "ArgumentOutOfRangeException") << i;
    }
    EXPECT_EQ(list_text(this->list), this->tokens({0, 1}));
    EXPECT_EQ(set(this->list, 1, k.value(2)), 0);
    EXPECT_EQ(list_text(this->list), this->tokens({0, 2}));
}

TYPED_TEST_P(KindTest, SearchesAndRemovalsCompareByValue) {
    using T = typename TestFixture::T;
    using Out = typename TestFixture::Out;
    auto& k = *this->k;
    auto count = this->template op<typename T::ElementEntry>("CountOf");
    auto contains = this->template op<typename T::ElementEntry>("SqContains");
    auto remove = this->template op<typename T::ElementEntry>("Remove");
    ASSERT_TRUE(count && contains && remove);
    this->add({0, 1, 0, 2});
    EXPECT_EQ(count(this->list, k.value(0)), 2);
    EXPECT_EQ(count(this->list, k.value(3)), 0);
    EXPECT_EQ(contains(this->list, k.value(2)), 1);
    EXPECT_EQ(contains(this->list, k.value(3)), 0);
    if (TypeParam::kHasNull) {
        EXPECT_EQ(contains(this->list, k.value(-1)), 0);
        this->add({-1});
        EXPECT_EQ(count(this->list, k.value(-1)), 1);
        EXPECT_EQ(remove(this->list, k.value(-1)), 1);
    }
    EXPECT_EQ(remove(this->list, k.value(0)), 1);  // the first equal one
    EXPECT_EQ(remove(this->list, k.value(3)), 0);
    EXPECT_EQ(list_text(this->list), this->tokens({1, 0, 2}));

    auto index_by = this->template op<typename T::IndexBy>("IndexBy");
    auto pop = this->template op<typename T::Pop>("Pop");
    if (!index_by || !pop) return;
    EXPECT_EQ(index_by(this->list, 0, 0, 0, 0, k.value(2)), 2);
    EXPECT_EQ(index_by(this->list, 1, 2, 0, 0, k.value(0)), -1);
    EXPECT_EQ(index_by(this->list, 0, 0, 0, 0, k.value(3)), -1);
    Out out{};
    EXPECT_EQ(pop(this->list, 0, 0, &out), 0);
    EXPECT_EQ(k.got(out), k.token(2));
    EXPECT_EQ(pop(this->list, 1, -2, &out), 0);
    EXPECT_EQ(k.got(out), k.token(1));
    EXPECT_EQ(list_text(this->list), this->tokens({0}));
}

TYPED_TEST_P(KindTest, EnumeratorsWriteOneElementPerStep) {
    using Out = typename TestFixture::Out;
    auto& k = *this->k;
    const char* hash = TypeParam::kHash;
    auto get_enumerator = entry<tarvex::GetEnumeratorEntry>(table("SiApiEnumerable", hash), "GetEnumerator");
    auto move_next = entry_if<tarvex::MoveNextEntry>(table("SiApiEnumerator", hash), "MoveNext");
    // No enumerator table of the Int32 element is bound: its body is tested as it is.
    if (!move_next) move_next = &lists::ListOps<typename TypeParam::Codec>::move_next;
    this->add({0, 1, 2});
    TypedHandle e{};
    ASSERT_EQ(get_enumerator(this->list, &e), 0);
    this->own(e.handle);
    EXPECT_EQ(model::type_key_name(e.type_key), std::string("System.Collections.Generic.List`1+Enumerator[") + hash + "]");

    // One 64-bit word (a DateTimeRecord for DateTime elements); an int32 in its low half.
    const size_t written = std::is_same<Out, DateTimeRecord>::value ? sizeof(DateTimeRecord) : 8;
    auto step = [&](int32_t expected_rc) -> std::string {
        unsigned char area[32];
        std::memset(area, 0xAB, sizeof area);
        EXPECT_EQ(move_next(e.handle, area), expected_rc);
        if (expected_rc != 0) {
            for (unsigned char b : area) EXPECT_EQ(b, 0xAB) << "the out area was written at the end";
            return "";
        }
        for (size_t i = written; i < sizeof area; ++i) EXPECT_EQ(area[i], 0xAB) << "byte " << i;
        if (std::is_same<Out, int32_t>::value) {
            uint32_t high = 1;
            std::memcpy(&high, area + 4, 4);
            EXPECT_EQ(high, 0u);
        }
        Out v{};
        std::memcpy(&v, area, sizeof v);
        return k.got(v);
    };
    for (int j = 0; j < 3; ++j) EXPECT_EQ(step(0), k.token(j)) << j;
    step(1);
    this->add({3});  // the enumerator reads the live storage by position
    EXPECT_EQ(step(0), k.token(3));
    step(1);
}

REGISTER_TYPED_TEST_SUITE_P(KindTest, ElementsRoundTripThroughAddGetSetAndInsert, NoCheckEntriesRaiseOutsideTheList, SearchesAndRemovalsCompareByValue, EnumeratorsWriteOneElementPerStep);

}  // namespace coltest

#endif
