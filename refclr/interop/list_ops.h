// The collection entries over list storage (elements.h), once per element
// codec: the generic tables register ListOps<codec of the hash's element kind>,
// the runtime adapter tables ListOps<VariantCodec, their flavour>.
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

#include "elements.h"
#include "runtime/list_entries.h"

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

// The entry body after the log line: a scripted raise gives `failed`; a
// scripted "int" gives from_script(value); else body(). No C++ exception escapes.
template <typename R, typename S, typename B>
R run_entry(Call& c, R failed, S&& from_script, B&& body) {
    if (c.begin()) return failed;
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

template <typename C, typename F = GenericFlavor>
struct ListOps {
    using In = typename C::In;
    using Out = typename C::Out;

    static int32_t sq_length(ManagedHandle h) {
        Call c("SqLength");
        c.handle(h);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o = require(h);
            if (!o) return -1;
            int32_t n = 0;
            if (!with_items(*o, [&](Items& items) { n = size_of(items); })) return -1;
            return n;
        });
    }

    static int32_t sq_get_item(ManagedHandle h, int32_t index, Out* out) {
        if (out) *out = C::neutral();
        Call c("SqGetItem");
        c.handle(h).i64(index);
        return run_code(c, [&]() -> int32_t {
            if (!out) return raise_null_argument("item"), -1;
            Element e;
            int32_t rc = read_at(h, index, &e);
            if (rc != 0) return rc;
            return C::out(e, out) ? 0 : -1;
        });
    }

    // The NoCheck getter of every codec but DateTime's.
    static Out sq_get_item_no_check(ManagedHandle h, int32_t index) {
        Call c("SqGetItemNoCheck");
        c.handle(h).i64(index);
        return run_entry<Out>(c, C::neutral(), &C::scripted, [&]() -> Out {
            Element e;
            Out v = C::neutral();
            if (!read_checked(h, index, &e) || !C::out(e, &v)) return C::neutral();
            return v;
        });
    }

    // DateTime's NoCheck getter fills its third argument.
    static void sq_get_item_no_check_into(ManagedHandle h, int32_t index, Out* out) {
        if (out) *out = C::neutral();
        Call c("SqGetItemNoCheck");
        c.handle(h).i64(index);
        run_entry<int32_t>(
            c, -1,
            [&](long long v) -> int32_t {
                if (out) *out = C::scripted(v);
                return 0;
            },
            [&]() -> int32_t {
                if (!out) return raise_null_argument("item"), -1;
                Element e;
                if (!read_checked(h, index, &e) || !C::out(e, out)) {
                    *out = C::neutral();
                    return -1;
                }
                return 0;
            });
    }

    static int32_t sq_set_item(ManagedHandle h, int32_t index, In value) {
        Call c("SqSetItem");
        c.handle(h).i64(index);
        C::log(c, value);
        return run_code(c, [&]() -> int32_t { return write_at(h, index, value, false); });
    }

    static int32_t sq_set_item_no_check(ManagedHandle h, int32_t index, In value) {
        Call c(F::kSetNoCheck);
        c.handle(h).i64(index);
        C::log(c, value);
        return run_code(c, [&]() -> int32_t { return write_at(h, index, value, true); });
    }

    // As Python's list.insert: a negative index counts from the end; clamped to 0..n.
    static int32_t insert(ManagedHandle h, int32_t index, In value) {
        Call c("Insert");
        c.handle(h).i64(index);
        C::log(c, value);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o;
            Element e;
            if (!object_and_element(h, value, &o, &e)) return -1;
            bool full = false;
            if (!with_items(*o, [&](Items& items) {
                    if (items.size() >= kMaxItems) {
                        full = true;
                        return;
                    }
                    int64_t n = size_of(items);
                    int64_t at = index < 0 ? index + n : index;
                    at = std::min<int64_t>(std::max<int64_t>(at, 0), n);
                    items.insert(items.begin() + at, std::move(e));
                }))
                return -1;
            if (full) return raise_too_large(), -1;
            return 0;
        });
    }

    static int32_t add(ManagedHandle h, In value) {
        Call c("Add");
        c.handle(h);
        C::log(c, value);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o;
            Element e;
            if (!object_and_element(h, value, &o, &e)) return -1;
            bool full = false;
            if (!with_items(*o, [&](Items& items) {
                    if (items.size() >= kMaxItems) full = true;
                    else items.push_back(std::move(e));
                }))
                return -1;
            if (full) return raise_too_large(), -1;
            return 0;
        });
    }

    static int32_t remove_at(ManagedHandle h, int32_t index) {
        Call c("RemoveAt");
        c.handle(h).i64(index);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o = require(h);
            if (!o) return -1;
            Trash trash;
            bool inside = false;
            if (!with_items(*o, [&](Items& items) {
                    if (index < 0 || index >= size_of(items)) return;
                    trash.push_back(std::move(items[index]));
                    items.erase(items.begin() + index);
                    inside = true;
                }))
                return -1;
            return inside ? 0 : 2;
        });
    }

    // has_index 0: the last element; else the index (negative counts from the end).
    static int32_t pop(ManagedHandle h, int32_t has_index, int32_t index, Out* out) {
        if (out) *out = C::neutral();
        Call c("Pop");
        c.handle(h).i64(has_index).i64(index);
        return run_code(c, [&]() -> int32_t {
            if (!out) return raise_null_argument("item"), -1;
            ObjectPtr o = require(h);
            if (!o) return -1;
            Element e;
            int32_t rc = 0;
            std::size_t at = 0;
            if (!with_items(*o, [&](Items& items) {
                    const int64_t n = size_of(items);
                    const int64_t k = has_index ? (index < 0 ? index + n : index) : n - 1;
                    if (n == 0) {
                        rc = 1;
                    } else if (k < 0 || k >= n) {
                        rc = 2;
                    } else {
                        at = static_cast<std::size_t>(k);
                        e = items[at];
                    }
                }))
                return -1;
            if (rc != 0) return rc;
            // Converted before it is removed: an element the table cannot hand out stays.
            if (!C::out(e, out)) return -1;
            Trash trash;
            with_items(*o, [&](Items& items) {
                if (at >= items.size()) return;
                trash.push_back(std::move(items[at]));
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
            });
            return 0;
        });
    }

    static int32_t clear(ManagedHandle h) {
        Call c("Clear");
        c.handle(h);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o = require(h);
            if (!o) return -1;
            Trash trash;
            if (!with_items(*o, [&](Items& items) { trash.swap(items); })) return -1;
            return 0;
        });
    }

    // The first equal element: 1 removed, 0 none.
    static int32_t remove(ManagedHandle h, In value) {
        Call c("Remove");
        c.handle(h);
        C::log(c, value);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o;
            Element e;
            if (!object_and_element(h, value, &o, &e)) return -1;
            Trash trash;
            int32_t removed = 0;
            if (!with_items(*o, [&](Items& items) {
                    for (auto it = items.begin(); it != items.end(); ++it) {
                        if (!same_element(*it, e)) continue;
                        trash.push_back(std::move(*it));
                        items.erase(it);
                        removed = 1;
                        return;
                    }
                }))
                return -1;
            return removed;
        });
    }

    static int32_t contains(ManagedHandle h, In value) {
        Call c("SqContains");
        c.handle(h);
        C::log(c, value);
        return run_code(c, [&]() -> int32_t {
            int64_t at = find(h, 0, 0, 0, 0, value);
            return at < -1 ? -1 : (at >= 0 ? 1 : 0);
        });
    }

    static int32_t count_of(ManagedHandle h, In value) {
        Call c("CountOf");
        c.handle(h);
        C::log(c, value);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o;
            Element e;
            if (!object_and_element(h, value, &o, &e)) return -1;
            int32_t n = 0;
            if (!with_items(*o, [&](Items& items) {
                    n = static_cast<int32_t>(std::count_if(items.begin(), items.end(),
                                                           [&](const Element& x) { return same_element(x, e); }));
                }))
                return -1;
            return n;
        });
    }

    // The first equal position in [start, stop) read as Python's list.index does; -1 when none.
    static int32_t index_by(ManagedHandle h, int32_t has_start, int32_t start, int32_t has_stop, int32_t stop,
                            In value) {
        Call c("IndexBy");
        c.handle(h).i64(has_start).i64(start).i64(has_stop).i64(stop);
        C::log(c, value);
        return run_code(c, [&]() -> int32_t {
            int64_t at = find(h, has_start, start, has_stop, stop, value);
            return at < 0 ? -1 : static_cast<int32_t>(at);
        });
    }

    // Appends a snapshot of the other object's list storage (so x += x doubles
    // x): 1; 0 (nothing changed) when the other holds no list storage.
    static int32_t concat(ManagedHandle h, const ObjectArg* other) {
        Call c("SqInplaceConcat");
        c.handle(h).object_arg(other);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o = require(h);
            if (!o) return -1;
            ObjectPtr src;
            if (!source_object(other, "other", &src)) return -1;
            if (!src) return 0;
            int32_t done = 0;
            bool too_large = false;
            if (!with_items(*o, [&](Items& items) {
                    ListStorage* s = list_locked(*src, false);
                    if (!s) return;
                    if (s->items.size() > kMaxItems - items.size()) {
                        too_large = true;
                        return;
                    }
                    Items snapshot = s->items;  // copies: never the last owners
                    items.insert(items.end(), std::make_move_iterator(snapshot.begin()),
                                 std::make_move_iterator(snapshot.end()));
                    done = 1;
                }))
                return -1;
            if (too_large) return raise_too_large(), -1;
            return done;
        });
    }

    // count <= 0 clears; otherwise the contents repeated count times.
    static int32_t repeat(ManagedHandle h, int32_t count) {
        Call c("SqInplaceRepeat");
        c.handle(h).i64(count);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o = require(h);
            if (!o) return -1;
            Trash trash;
            bool too_large = false;
            if (!with_items(*o, [&](Items& items) {
                    if (count <= 0) {
                        trash.swap(items);
                        return;
                    }
                    const std::size_t n = items.size();
                    if (n == 0) return;
                    if (static_cast<std::size_t>(count) > kMaxItems / n) {
                        too_large = true;
                        return;
                    }
                    items.reserve(n * static_cast<std::size_t>(count));
                    for (int32_t r = 1; r < count; ++r)
                        for (std::size_t k = 0; k < n; ++k) items.push_back(items[k]);
                }))
                return -1;
            if (too_large) return raise_too_large(), -1;
            return 0;
        });
    }

    // Copies a snapshot of the source's `count` elements to start + k*step: 1;
    // 0 (nothing changed) when the source holds no list storage of exactly
    // `count` elements. A position outside 0..n-1 raises.
    static int32_t mp_set_items(ManagedHandle h, const ObjectArg* source, int32_t start, int32_t count,
                                int32_t step) {
        Call c("MpSetItems");
        c.handle(h).object_arg(source).i64(start).i64(count).i64(step);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o = require(h);
            if (!o) return -1;
            ObjectPtr src;
            if (!source_object(source, "source", &src)) return -1;
            if (!src) return 0;
            Trash trash;
            int32_t done = 0;
            bool outside = false;
            if (!with_items(*o, [&](Items& items) {
                    ListStorage* s = list_locked(*src, false);
                    if (!s || count < 0 || s->items.size() != static_cast<std::size_t>(count)) return;
                    const int64_t n = size_of(items);
                    for (int64_t k = 0; k < count; ++k) {
                        int64_t p = start + k * step;
                        if (p < 0 || p >= n) {
                            outside = true;
                            return;
                        }
                    }
                    Items snapshot = s->items;
                    for (int64_t k = 0; k < count; ++k) {
                        Element& slot = items[static_cast<std::size_t>(start + k * step)];
                        trash.push_back(std::move(slot));
                        slot = std::move(snapshot[static_cast<std::size_t>(k)]);
                    }
                    done = 1;
                }))
                return -1;
            if (outside) return raise_index_out_of_range(), -1;
            return done;
        });
    }

    // Removes the `count` positions start, start + step, ... (step negative,
    // start the highest); with the lowest-first flavour, step -1 removes
    // [start, start + count). A position outside 0..n-1 raises.
    static int32_t mp_remove_items(ManagedHandle h, int32_t start, int32_t count, int32_t step) {
        Call c("MpRemoveItems");
        c.handle(h).i64(start).i64(count).i64(step);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o = require(h);
            if (!o) return -1;
            if (count < 0) return raise_index_out_of_range("count"), -1;
            if (step == 0 && count > 1) return raise_index_out_of_range("step"), -1;
            Trash trash;
            bool outside = false;
            if (!with_items(*o, [&](Items& items) {
                    const int64_t n = size_of(items);
                    if (count == 0) return;
                    std::vector<bool> gone(items.size(), false);
                    if (F::kLowestFirstRange && step == -1) {
                        if (start < 0 || int64_t(start) + count > n) {
                            outside = true;
                            return;
                        }
                        std::fill(gone.begin() + start, gone.begin() + start + count, true);
                    } else {
                        for (int64_t k = 0; k < count; ++k) {
                            int64_t p = start + k * step;
                            if (p < 0 || p >= n) {
                                outside = true;
                                return;
                            }
                            gone[static_cast<std::size_t>(p)] = true;
                        }
                    }
                    std::size_t kept = 0;
                    for (std::size_t i = 0; i < items.size(); ++i) {
                        if (gone[i]) trash.push_back(std::move(items[i]));
                        else if (kept != i) items[kept++] = std::move(items[i]);
                        else ++kept;
                    }
                    items.resize(kept);
                }))
                return -1;
            if (outside) return raise_index_out_of_range(), -1;
            return 0;
        });
    }

    static int32_t reverse(ManagedHandle h) {
        Call c("Reverse");
        c.handle(h);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o = require(h);
            if (!o) return -1;
            if (!with_items(*o, [&](Items& items) { std::reverse(items.begin(), items.end()); })) return -1;
            return 0;
        });
    }

    // Stable ascending sort (element_less); a non-zero flag then reverses the order.
    static int32_t sort(ManagedHandle h, int32_t reverse_flag) {
        Call c("Sort");
        c.handle(h).i64(reverse_flag);
        return run_code(c, [&]() -> int32_t {
            ObjectPtr o = require(h);
            if (!o) return -1;
            if (!with_items(*o, [&](Items& items) {
                    std::stable_sort(items.begin(), items.end(), element_less);
                    if (reverse_flag) std::reverse(items.begin(), items.end());
                }))
                return -1;
            return 0;
        });
    }

    // Logs and does nothing else.
    static int32_t ensure_capacity(ManagedHandle h, int32_t capacity) {
        Call c("EnsureCapacity");
        c.handle(h).i64(capacity);
        return run_code(c, []() -> int32_t { return 0; });
    }

    // The enumerator's next element into the out area (C::store): 0; 1 at the end.
    static int32_t move_next(ManagedHandle h, void* out) {
        Call c("MoveNext");
        c.handle(h);
        return run_code(c, [&]() -> int32_t {
            if (!out) return raise_null_argument("item"), -1;
            ObjectPtr o = require(h);
            if (!o) return -1;
            Element e;
            switch (enumerator_step(*o, &e)) {
                case Step::NotEnumerator:
                    raise_managed("InvalidCastException", "The object is not an enumerator.");
                    return -1;
                case Step::End: return 1;
                case Step::Item: break;
            }
            Out v = C::neutral();
            if (!C::out(e, &v)) return -1;
            C::store(out, v);
            return 0;
        });
    }

private:
    static bool object_and_element(ManagedHandle h, In value, ObjectPtr* o, Element* e) {
        *o = require(h);
        return *o && C::in(value, e);
    }

    // 0 and the element at index; 2 outside 0..n-1; -1 after a raise.
    static int32_t read_at(ManagedHandle h, int32_t index, Element* e) {
        ObjectPtr o = require(h);
        if (!o) return -1;
        bool inside = false;
        if (!with_items(*o, [&](Items& items) {
                if (index < 0 || index >= size_of(items)) return;
                *e = items[static_cast<std::size_t>(index)];
                inside = true;
            }))
            return -1;
        return inside ? 0 : 2;
    }

    // As read_at, an index outside raising ArgumentOutOfRangeException.
    static bool read_checked(ManagedHandle h, int32_t index, Element* e) {
        int32_t rc = read_at(h, index, e);
        if (rc == 2) raise_index_out_of_range();
        return rc == 0;
    }

    // 0 stored; 2 (or a raise when `checked`) outside 0..n-1; -1 after a raise.
    static int32_t write_at(ManagedHandle h, int32_t index, In value, bool checked) {
        ObjectPtr o;
        Element e;
        if (!object_and_element(h, value, &o, &e)) return -1;
        Trash trash;
        bool inside = false;
        if (!with_items(*o, [&](Items& items) {
                if (index < 0 || index >= size_of(items)) return;
                Element& slot = items[static_cast<std::size_t>(index)];
                trash.push_back(std::move(slot));
                slot = std::move(e);
                inside = true;
            }))
            return -1;
        if (inside) return 0;
        if (!checked) return 2;
        raise_index_out_of_range();
        return -1;
    }

    // The first position of value in the list.index reading of start/stop;
    // -1 when none; -2 after a raise.
    static int64_t find(ManagedHandle h, int32_t has_start, int32_t start, int32_t has_stop, int32_t stop,
                        In value) {
        ObjectPtr o;
        Element e;
        if (!object_and_element(h, value, &o, &e)) return -2;
        int64_t at = -1;
        if (!with_items(*o, [&](Items& items) {
                const int64_t n = size_of(items);
                const int64_t lo = slice_bound(has_start, start, 0, n);
                const int64_t hi = slice_bound(has_stop, stop, n, n);
                for (int64_t i = lo; i < hi; ++i) {
                    if (same_element(items[static_cast<std::size_t>(i)], e)) {
                        at = i;
                        return;
                    }
                }
            }))
            return -2;
        return at;
    }

    // The object of a source record (kind 0 or 1): *src null (true) for None or
    // another kind; false after a raise.
    static bool source_object(const ObjectArg* arg, const char* parameter, ObjectPtr* src) {
        src->reset();
        if (!arg) return raise_null_argument(parameter), false;
        if ((arg->kind != 0 && arg->kind != 1) || !arg->handle) return true;
        *src = require(arg->handle);
        return *src != nullptr;
    }
};

}  // namespace lists
}  // namespace tarvex_ref

#endif
