// The collection entries over list storage (elements.h), once per element
// codec: the generic tables register ListOps<codec of the hash's element kind>,
// the runtime adapter tables ListOps<VariantCodec, their flavour>.
//
// The bodies are plain functions (list_ops.cpp) over a constant CodecRecord
// per codec; ListOps<C, F> only gives each of them the entry's exact C type.
// Arguments reach a body as a pointer to the entry's argument, results leave
// through a pointer to the entry's out slot.
//
// Every entry logs its call (handle, then each argument), returns its failure
// value after a scripted raise, then takes a scripted "int" result, which it
// returns without acting (pointer results: null; DateTime fills: {value, 0}).
// Result codes: -1 after a raise (or a failed Python callback, its error left
// pending); SqGetItem, SqSetItem, RemoveAt 2 for an index outside 0..n-1; Pop
// 1 for an empty list and 2 for an index outside.
#ifndef TARVEX_REFCLR_LIST_OPS_H
#define TARVEX_REFCLR_LIST_OPS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "objects/elements.h"
#include "list_entries.h"

namespace tarvex_ref {
namespace lists {

// ---- codecs: how one element kind crosses -------------------------------------------------------
// In: the argument type; Out: the out slot / NoCheck result; in() and out()
// convert (false after a raise); neutral(): the failure result; scripted(v):
// the result of an "int" script; store(): the enumerator's out area.

struct HandleCodec {
    using In = ManagedHandle;
    using Out = ManagedHandle;
    static void log(Call& c, In v) { c.handle(v); }
    static bool in(In v, Element* e) { return element_from_handle(v, e); }
    static bool out(const Element& e, Out* o) { return element_to_handle(e, o); }
    static Out neutral() { return nullptr; }
    static Out scripted(long long) { return nullptr; }
    static void store(void* area, Out v) { std::memcpy(area, &v, sizeof v); }
};

// Python objects out, new references: the shared part of the string and object codecs.
struct PyOutCodec {
    using Out = PyObjectRef;
    static Out neutral() { return nullptr; }
    static Out scripted(long long) { return nullptr; }
    static void store(void* area, Out v) { std::memcpy(area, &v, sizeof v); }
};

struct StringCodec : PyOutCodec {
    using In = const UnicodeView*;
    static void log(Call& c, In v) { c.view(v); }
    static bool in(In v, Element* e) { return element_from_view(v, e); }
    static bool out(const Element& e, Out* o) { return element_to_str(e, o); }
};

struct VariantCodec : PyOutCodec {
    using In = const VariantRecord*;
    static void log(Call& c, In v) { c.variant(v); }
    static bool in(In v, Element* e) { return element_from_variant(v, e); }
    static bool out(const Element& e, Out* o) { return element_to_py(e, o); }
};

// Byte arrays: the payload's bytes copied in (length -1: null), a new
// bytearray (bytes builder) out.
struct BytesCodec : PyOutCodec {
    using In = const ByteArrayPayload*;
    static void log(Call& c, In v) { c.bytes(v); }
    static bool in(In v, Element* e) { return element_from_bytes(v, e); }
    static bool out(const Element& e, Out* o) { return element_to_bytes(e, o); }
};

struct Int32Codec {
    using In = int32_t;
    using Out = int32_t;
    static void log(Call& c, In v) { c.i64(v); }
    static bool in(In v, Element* e) {
        *e = int_element(v);
        return true;
    }
    static bool out(const Element& e, Out* o) {
        int64_t v = 0;
        bool ok = element_to_int(e, INT32_MIN, INT32_MAX, "Int32", &v);
        *o = static_cast<int32_t>(v);
        return ok;
    }
    static Out neutral() { return 0; }
    static Out scripted(long long v) { return static_cast<int32_t>(v); }
    // One 64-bit word, the value in its low half.
    static void store(void* area, Out v) {
        uint64_t word = static_cast<uint32_t>(v);
        std::memcpy(area, &word, sizeof word);
    }
};

// Enumeration members: their int32 value both ways, stored as an integer. A
// codec of its own (not Int32Codec itself), so the kind has bodies of its own.
struct EnumCodec : Int32Codec {
    static bool out(const Element& e, Out* o) {
        int64_t v = 0;
        bool ok = element_to_int(e, INT32_MIN, INT32_MAX, "Enum", &v);
        *o = static_cast<int32_t>(v);
        return ok;
    }
};

struct Int64Codec {
    using In = int64_t;
    using Out = int64_t;
    static void log(Call& c, In v) { c.i64(v); }
    static bool in(In v, Element* e) {
        *e = int_element(v);
        return true;
    }
    static bool out(const Element& e, Out* o) {
        return element_to_int(e, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                              "Int64", o);
    }
    static Out neutral() { return 0; }
    static Out scripted(long long v) { return v; }
    static void store(void* area, Out v) { std::memcpy(area, &v, sizeof v); }
};

struct DateTimeCodec {
    using In = int64_t;
    using Out = DateTimeRecord;
    static void log(Call& c, In v) { c.datetime(v); }
    static bool in(In v, Element* e) {
        *e = datetime_element(v);
        return true;
    }
    static bool out(const Element& e, Out* o) { return element_to_datetime(e, o); }
    static Out neutral() { return DateTimeRecord{0, 0}; }
    static Out scripted(long long v) { return DateTimeRecord{v, 0}; }
    static void store(void* area, const Out& v) { std::memcpy(area, &v, sizeof v); }
};

// Interface elements: a record's object in (null handle: null), out
// {a new handle, the type key of the object's dynamic type}; the enumerator
// writes the whole TypedHandle.
struct InterfaceCodec {
    using In = const ObjectArg*;
    using Out = TypedHandle;
    static void log(Call& c, In v) { c.object_arg(v); }
    static bool in(In v, Element* e) { return element_from_record(v, e); }
    static bool out(const Element& e, Out* o) { return element_to_typed(e, o); }
    static Out neutral() { return TypedHandle{nullptr, nullptr}; }
    static Out scripted(long long) { return neutral(); }
    static void store(void* area, const Out& v) { std::memcpy(area, &v, sizeof v); }
};

// ---- flavours: what differs between tables of one codec ---------------------------------------
struct GenericFlavor {
    static constexpr const char* kSetNoCheck = "SqSetItemNoChek";
    static constexpr bool kLowestFirstRange = false;
};
// Tarvex.Glimmex.Interop.SiApiCntList spells the entry out.
struct CntListFlavor {
    static constexpr const char* kSetNoCheck = "SqSetItemNoCheck";
    static constexpr bool kLowestFirstRange = false;
};
// Tarvex.Glimmex.Interop.SiApiArrayList and the List tables
// Tarvex.Glimmex.Generic.SiApiList_<H>: MpRemoveItems with step -1 names the
// contiguous range [start, start + count).
struct ArrayListFlavor {
    static constexpr const char* kSetNoCheck = "SqSetItemNoChek";
    static constexpr bool kLowestFirstRange = true;
};

// The entry body after the log line: a scripted raise gives `failed`, or
// from_script(value) of a "raised" script (a result with the error pending); a
// scripted "int" gives from_script(value); else body(). No C++ exception escapes.
template <typename R, typename S, typename B>
R run_entry(Call& c, R failed, S&& from_script, B&& body) {
    if (c.begin()) {
        ResultScript script;
        return take_result_script(c.entry(), "raised", &script) ? from_script(script.value) : failed;
    }
    return guarded<R>(failed, [&]() -> R {
        ResultScript script;
        if (take_result_script(c.entry(), "int", &script)) return from_script(script.value);
        return body();
    });
}

template <typename B>
int32_t run_code(Call& c, B&& body) {
    return run_entry<int32_t>(c, -1, [](long long v) { return static_cast<int32_t>(v); }, body);
}

// Python's reading of an index argument of list.index: absent -> dflt;
// negative counts from the end; clamped to 0..n.
inline int64_t slice_bound(int32_t has, int32_t value, int64_t dflt, int64_t n) {
    if (!has) return dflt;
    int64_t v = value;
    if (v < 0) v += n;
    return std::min<int64_t>(std::max<int64_t>(v, 0), n);
}

// ---- one codec as data ---------------------------------------------------------------------------
// `in` points to the entry's argument (C::In), `out` to its out slot (C::Out).
struct CodecRecord {
    void (*log)(Call& c, const void* in);
    bool (*in)(const void* in, Element* e);
    bool (*out)(const Element& e, void* out);
    void (*neutral)(void* out);
    void (*scripted)(long long v, void* out);
    void (*store)(void* area, const void* out);
};

template <typename C>
struct CodecRecordOf {
    using In = typename C::In;
    using Out = typename C::Out;
    static void log(Call& c, const void* in) { C::log(c, *static_cast<const In*>(in)); }
    static bool in(const void* in, Element* e) { return C::in(*static_cast<const In*>(in), e); }
    static bool out(const Element& e, void* out) { return C::out(e, static_cast<Out*>(out)); }
    static void neutral(void* out) { *static_cast<Out*>(out) = C::neutral(); }
    static void scripted(long long v, void* out) { *static_cast<Out*>(out) = C::scripted(v); }
    static void store(void* area, const void* out) { C::store(area, *static_cast<const Out*>(out)); }
    static constexpr CodecRecord kRecord{&log, &in, &out, &neutral, &scripted, &store};
};

// ---- the bodies (list_ops.cpp) -----------------------------------------------------------------
// A null `out` is refused where the entry needs one; `set_no_check` is the
// entry name the flavour logs.
namespace ops {
int32_t sq_length(ManagedHandle h);
int32_t sq_get_item(const CodecRecord& c, ManagedHandle h, int32_t index, void* out);
void sq_get_item_no_check(const CodecRecord& c, ManagedHandle h, int32_t index, void* result);
void sq_get_item_no_check_into(const CodecRecord& c, ManagedHandle h, int32_t index, void* out);
int32_t sq_set_item(const CodecRecord& c, ManagedHandle h, int32_t index, const void* value);
int32_t sq_set_item_no_check(const CodecRecord& c, const char* set_no_check, ManagedHandle h, int32_t index,
                             const void* value);
int32_t insert(const CodecRecord& c, ManagedHandle h, int32_t index, const void* value);
int32_t add(const CodecRecord& c, ManagedHandle h, const void* value);
int32_t remove_at(ManagedHandle h, int32_t index);
int32_t pop(const CodecRecord& c, ManagedHandle h, int32_t has_index, int32_t index, void* out);
int32_t clear(ManagedHandle h);
int32_t remove(const CodecRecord& c, ManagedHandle h, const void* value);
int32_t contains(const CodecRecord& c, ManagedHandle h, const void* value);
int32_t count_of(const CodecRecord& c, ManagedHandle h, const void* value);
int32_t index_by(const CodecRecord& c, ManagedHandle h, int32_t has_start, int32_t start, int32_t has_stop,
                 int32_t stop, const void* value);
int32_t concat(ManagedHandle h, const ObjectArg* other);
int32_t repeat(ManagedHandle h, int32_t count);
int32_t mp_set_items(ManagedHandle h, const ObjectArg* source, int32_t start, int32_t count, int32_t step);
int32_t mp_remove_items(bool lowest_first_range, ManagedHandle h, int32_t start, int32_t count, int32_t step);
int32_t reverse(ManagedHandle h);
int32_t sort(ManagedHandle h, int32_t reverse_flag);
int32_t ensure_capacity(ManagedHandle h, int32_t capacity);
int32_t move_next(const CodecRecord& c, ManagedHandle h, void* out);
}  // namespace ops

// What each entry does (the bodies' comments in list_ops.cpp say more):
// SqGetItem 0 / 2 outside 0..n-1; SqGetItemNoCheck the element or, outside,
// ArgumentOutOfRangeException and the neutral value; Insert as list.insert
// (negative from the end, clamped to 0..n); Pop has_index 0: the last element;
// Remove 1 removed / 0 none; IndexBy the first equal position in the
// list.index reading of start/stop, -1 when none; SqInplaceConcat appends a
// snapshot of the other's storage (x += x doubles x), 1, or 0 when the other
// holds none; SqInplaceRepeat count <= 0 clears; MpSetItems copies a
// snapshot of `count` source elements to start + k*step, 1, or 0 when the
// source holds no storage of exactly `count`; MpRemoveItems removes start,
// start + step, ... (the lowest-first flavour reads step -1 as [start,
// start + count)); Sort is stable ascending (element_less), a flag reverses;
// EnsureCapacity only logs; MoveNext stores the next element (C::store), 0,
// or 1 at the end.
template <typename C, typename F = GenericFlavor>
struct ListOps {
    using In = typename C::In;
    using Out = typename C::Out;
    static constexpr const CodecRecord& kCodec = CodecRecordOf<C>::kRecord;

    static int32_t sq_length(ManagedHandle h) { return ops::sq_length(h); }
    static int32_t sq_get_item(ManagedHandle h, int32_t index, Out* out) {
        return ops::sq_get_item(kCodec, h, index, out);
    }
    // The NoCheck getter of every codec but DateTime's.
    static Out sq_get_item_no_check(ManagedHandle h, int32_t index) {
        Out v = C::neutral();
        ops::sq_get_item_no_check(kCodec, h, index, &v);
        return v;
    }
    // DateTime's NoCheck getter fills its third argument.
    static void sq_get_item_no_check_into(ManagedHandle h, int32_t index, Out* out) {
        ops::sq_get_item_no_check_into(kCodec, h, index, out);
    }
    static int32_t sq_set_item(ManagedHandle h, int32_t index, In value) {
        return ops::sq_set_item(kCodec, h, index, &value);
    }
    static int32_t sq_set_item_no_check(ManagedHandle h, int32_t index, In value) {
        return ops::sq_set_item_no_check(kCodec, F::kSetNoCheck, h, index, &value);
    }
    static int32_t insert(ManagedHandle h, int32_t index, In value) { return ops::insert(kCodec, h, index, &value); }
    static int32_t add(ManagedHandle h, In value) { return ops::add(kCodec, h, &value); }
    static int32_t remove_at(ManagedHandle h, int32_t index) { return ops::remove_at(h, index); }
    static int32_t pop(ManagedHandle h, int32_t has_index, int32_t index, Out* out) {
        return ops::pop(kCodec, h, has_index, index, out);
    }
    static int32_t clear(ManagedHandle h) { return ops::clear(h); }
    static int32_t remove(ManagedHandle h, In value) { return ops::remove(kCodec, h, &value); }
    static int32_t contains(ManagedHandle h, In value) { return ops::contains(kCodec, h, &value); }
    static int32_t count_of(ManagedHandle h, In value) { return ops::count_of(kCodec, h, &value); }
    static int32_t index_by(ManagedHandle h, int32_t has_start, int32_t start, int32_t has_stop, int32_t stop,
                            In value) {
        return ops::index_by(kCodec, h, has_start, start, has_stop, stop, &value);
    }
    static int32_t concat(ManagedHandle h, const ObjectArg* other) { return ops::concat(h, other); }
    static int32_t repeat(ManagedHandle h, int32_t count) { return ops::repeat(h, count); }
    static int32_t mp_set_items(ManagedHandle h, const ObjectArg* source, int32_t start, int32_t count,
                                int32_t step) {
        return ops::mp_set_items(h, source, start, count, step);
    }
    static int32_t mp_remove_items(ManagedHandle h, int32_t start, int32_t count, int32_t step) {
        return ops::mp_remove_items(F::kLowestFirstRange, h, start, count, step);
    }
    static int32_t reverse(ManagedHandle h) { return ops::reverse(h); }
    static int32_t sort(ManagedHandle h, int32_t reverse_flag) { return ops::sort(h, reverse_flag); }
    static int32_t ensure_capacity(ManagedHandle h, int32_t capacity) { return ops::ensure_capacity(h, capacity); }
    static int32_t move_next(ManagedHandle h, void* out) { return ops::move_next(kCodec, h, out); }
};

}  // namespace lists
}  // namespace tarvex_ref

#endif
