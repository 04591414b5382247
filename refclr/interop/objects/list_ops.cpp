// The collection entry bodies of list_ops.h, once for every codec: the codec
// record converts the element argument and the out slot.
//
// Every body logs its call (handle, then each argument), returns its failure
// value after a scripted raise, then takes a scripted "int" result, which it
// returns without acting (pointer results: null; DateTime fills: {value, 0}).
#include "objects/list_ops.h"

#include <set>
#include <string>

#include "../../common/case_fold.h"
#include "generic_tables.h"
#include "objects/address.h"
#include "objects/model.h"

namespace tarvex_ref {
namespace lists {
namespace ops {
namespace {

bool object_and_element(const CodecRecord& c, ManagedHandle h, const void* value, ObjectPtr* o, Element* e) {
    *o = require(h);
    return *o && c.in(value, e);
}

// 0 and the element at index; 2 outside 0..n-1; -1 after a raise.
int32_t read_at(ManagedHandle h, int32_t index, Element* e) {
    ObjectPtr o = require(h);
    if (!o) return -1;
    bool inside = false;
    if (!read_items(*o, [&](const Items& items) {
            if (index < 0 || index >= size_of(items)) return;
            *e = items[static_cast<std::size_t>(index)];
            inside = true;
        }))
        return -1;
    return inside ? 0 : 2;
}

// As read_at, an index outside raising ArgumentOutOfRangeException.
bool read_checked(ManagedHandle h, int32_t index, Element* e) {
    int32_t rc = read_at(h, index, e);
    if (rc == 2) raise_index_out_of_range();
    return rc == 0;
}

// 0 stored; 2 (or a raise when `checked`) outside 0..n-1; -1 after a raise.
int32_t write_at(const CodecRecord& c, ManagedHandle h, int32_t index, const void* value, bool checked) {
    ObjectPtr o;
    Element e;
    if (!object_and_element(c, h, value, &o, &e)) return -1;
    Trash trash;
    bool inside = false;
    if (!edit_items(*o, [&](Items& items) {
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

// How a collection compares an element with the ones it holds, as the managed Contains,
// IndexOf and Remove do: an element whose type models Equals (a MailAddress) by that Equals;
// a text in a collection whose keys compare without case (a name-value collection's, the
// header collection) by its case folding; every other element by same_element.
enum class Compare { Same, ByEquals, TextWithoutCase };

// The collections whose keys compare without case.
constexpr const char* kKeysWithoutCase[] = {"Tarvex.Email.Mime.HeaderCollection"};

Compare compare_mode(Object& list, const Element& e) {
    if (e.type() == ElementType::Object && e.object() && keep::has_address(*e.object())) return Compare::ByEquals;
    if (e.type() != ElementType::Text) return Compare::Same;
    for (const char* type : kKeysWithoutCase)
        if (model::is_assignable(list.type(), type)) return Compare::TextWithoutCase;
    return Compare::Same;
}

bool equal_element(const Element& item, const Element& e, Compare how) {
    if (same_element(item, e)) return true;
    switch (how) {
        case Compare::ByEquals:
            return item.type() == ElementType::Object && item.object() &&
                   keep::address_equals(*e.object(), *item.object()) == 1;
        case Compare::TextWithoutCase:
            return item.type() == ElementType::Text && item.text().size() == e.text().size() &&
                   tarvex_ref_text::fold_case(item.text()) == tarvex_ref_text::fold_case(e.text());
        default: return false;
    }
}

// The positions of the elements equal to e. An Equals reads properties, so it runs on a copy
// taken under the lock (the copy shares the elements and is let go after the lock).
bool equal_positions(Object& o, const Element& e, std::vector<int64_t>* at, int32_t has_start, int32_t start,
                     int32_t has_stop, int32_t stop, bool first_only) {
    const Compare how = compare_mode(o, e);
    const bool by_equals = how != Compare::Same;
    Items copy;
    int64_t lo = 0, hi = 0;
    if (!read_items(o, [&](const Items& items) {
            const int64_t n = size_of(items);
            lo = slice_bound(has_start, start, 0, n);
            hi = slice_bound(has_stop, stop, n, n);
            if (by_equals) {
                copy = items;
                return;
            }
            for (int64_t i = lo; i < hi; ++i) {
                if (!same_element(items[static_cast<std::size_t>(i)], e)) continue;
                at->push_back(i);
                if (first_only) return;
            }
        }))
        return false;
    if (!by_equals) return true;
    for (int64_t i = lo; i < hi; ++i) {
        if (!equal_element(copy[static_cast<std::size_t>(i)], e, how)) continue;
        at->push_back(i);
        if (first_only) break;
    }
    return true;
}

// The first position of value in the list.index reading of start/stop;
// -1 when none; -2 after a raise.
int64_t find(const CodecRecord& c, ManagedHandle h, int32_t has_start, int32_t start, int32_t has_stop,
             int32_t stop, const void* value) {
    ObjectPtr o;
    Element e;
    if (!object_and_element(c, h, value, &o, &e)) return -2;
    std::vector<int64_t> at;
    if (!equal_positions(*o, e, &at, has_start, start, has_stop, stop, true)) return -2;
    return at.empty() ? -1 : at.front();
}

// The object of a source record (kind 0 or 1): *src null (true) for None or
// another kind; false after a raise.
bool source_object(const ObjectArg* arg, const char* parameter, ObjectPtr* src) {
    src->reset();
    if (!arg) return raise_null_argument(parameter), false;
    if ((arg->kind != 0 && arg->kind != 1) || !arg->handle) return true;
    *src = require(arg->handle);
    return *src != nullptr;
}

// "System.Collections.Generic.IEnumerable`1[<H>]" of every element hash but
// Object's (a collection of Object takes any element).
const std::vector<std::string>& typed_enumerables() {
    static const std::vector<std::string> names = [] {
        std::set<std::string> hashes;
        for (const tarvex::GenericTableDef& def : tarvex::kGenericTables)
            if (tarvex::element_kind_of(def.hash) != tarvex::ElementKind::Object) hashes.insert(def.hash);
        std::vector<std::string> v;
        for (const std::string& h : hashes) v.push_back("System.Collections.Generic.IEnumerable`1[" + h + "]");
        return v;
    }();
    return names;
}

// Whether a collection takes another one's storage as its own elements: a
// typed collection only from one that enumerates its element type too (each
// typed enumerable the target is, the source is); an untyped one from any.
bool takes_elements_of(const Object& target, const Object& source) {
    const std::string to = target.type(), from = source.type();
    if (to == from) return true;
    for (const std::string& enumerable : typed_enumerables())
        if (model::is_assignable(to, enumerable) && !model::is_assignable(from, enumerable)) return false;
    return true;
}

// fn(Items&) on the list storage of a live handle: 0, or -1 after a raise.
template <typename F>
int32_t on_items(ManagedHandle h, F&& fn) {
    ObjectPtr o = require(h);
    if (!o) return -1;
    return edit_items(*o, fn) ? 0 : -1;
}

// Appends e unless the list is full: 0, or -1 after raising.
int32_t append_or_insert(const CodecRecord& c, ManagedHandle h, const void* value, bool at_end, int32_t index) {
    ObjectPtr o;
    Element e;
    if (!object_and_element(c, h, value, &o, &e)) return -1;
    bool full = false;
    if (!edit_items(*o, [&](Items& items) {
            if (items.size() >= kMaxItems) {
                full = true;
                return;
            }
            if (at_end) {
                items.push_back(std::move(e));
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
}

}  // namespace

int32_t sq_length(ManagedHandle h) {
    Call c("SqLength");
    c.handle(h);
    return run_code(c, [&]() -> int32_t {
        ObjectPtr o = require(h);
        if (!o) return -1;
        int32_t n = 0;
        if (!read_items(*o, [&](const Items& items) { n = size_of(items); })) return -1;
        return n;
    });
}

int32_t sq_get_item(const CodecRecord& codec, ManagedHandle h, int32_t index, void* out) {
    if (out) codec.neutral(out);
    Call c("SqGetItem");
    c.handle(h).i64(index);
    return run_code(c, [&]() -> int32_t {
        if (!out) return raise_null_argument("item"), -1;
        Element e;
        int32_t rc = read_at(h, index, &e);
        if (rc != 0) return rc;
        return codec.out(e, out) ? 0 : -1;
    });
}

// *result: the neutral value after a raise or a failure, the scripted value
// after an "int" script, else the element.
void sq_get_item_no_check(const CodecRecord& codec, ManagedHandle h, int32_t index, void* result) {
    codec.neutral(result);
    Call c("SqGetItemNoCheck");
    c.handle(h).i64(index);
    run_entry<int32_t>(
        c, -1,
        [&](long long v) -> int32_t {
            codec.scripted(v, result);
            return 0;
        },
        [&]() -> int32_t {
            Element e;
            if (!read_checked(h, index, &e) || !codec.out(e, result)) {
                codec.neutral(result);
                return -1;
            }
            return 0;
        });
}

void sq_get_item_no_check_into(const CodecRecord& codec, ManagedHandle h, int32_t index, void* out) {
    if (out) codec.neutral(out);
    Call c("SqGetItemNoCheck");
    c.handle(h).i64(index);
    run_entry<int32_t>(
        c, -1,
        [&](long long v) -> int32_t {
            if (out) codec.scripted(v, out);
            return 0;
        },
        [&]() -> int32_t {
            if (!out) return raise_null_argument("item"), -1;
            Element e;
            if (!read_checked(h, index, &e) || !codec.out(e, out)) {
                codec.neutral(out);
                return -1;
            }
            return 0;
        });
}

int32_t sq_set_item(const CodecRecord& codec, ManagedHandle h, int32_t index, const void* value) {
    Call c("SqSetItem");
    c.handle(h).i64(index);
    codec.log(c, value);
    return run_code(c, [&]() -> int32_t { return write_at(codec, h, index, value, false); });
}

int32_t sq_set_item_no_check(const CodecRecord& codec, const char* set_no_check, ManagedHandle h, int32_t index,
                             const void* value) {
    Call c(set_no_check);
    c.handle(h).i64(index);
    codec.log(c, value);
    return run_code(c, [&]() -> int32_t { return write_at(codec, h, index, value, true); });
}

// As Python's list.insert: a negative index counts from the end; clamped to 0..n.
int32_t insert(const CodecRecord& codec, ManagedHandle h, int32_t index, const void* value) {
    Call c("Insert");
    c.handle(h).i64(index);
    codec.log(c, value);
    return run_code(c, [&]() -> int32_t { return append_or_insert(codec, h, value, false, index); });
}

int32_t add(const CodecRecord& codec, ManagedHandle h, const void* value) {
    Call c("Add");
    c.handle(h);
    codec.log(c, value);
    return run_code(c, [&]() -> int32_t { return append_or_insert(codec, h, value, true, 0); });
}

int32_t remove_at(ManagedHandle h, int32_t index) {
    Call c("RemoveAt");
    c.handle(h).i64(index);
    return run_code(c, [&]() -> int32_t {
        ObjectPtr o = require(h);
        if (!o) return -1;
        Trash trash;
        bool inside = false;
        if (!edit_items(*o, [&](Items& items) {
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
int32_t pop(const CodecRecord& codec, ManagedHandle h, int32_t has_index, int32_t index, void* out) {
    if (out) codec.neutral(out);
    Call c("Pop");
    c.handle(h).i64(has_index).i64(index);
    return run_code(c, [&]() -> int32_t {
        if (!out) return raise_null_argument("item"), -1;
        ObjectPtr o = require(h);
        if (!o) return -1;
        Element e;
        int32_t rc = 0;
        std::size_t at = 0;
        if (!read_items(*o, [&](const Items& items) {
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
        if (!codec.out(e, out)) return -1;
        Trash trash;
        edit_items(*o, [&](Items& items) {
            if (at >= items.size()) return;
            trash.push_back(std::move(items[at]));
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
        });
        return 0;
    });
}

int32_t clear(ManagedHandle h) {
    Call c("Clear");
    c.handle(h);
    Trash trash;
    return run_code(c, [&]() -> int32_t { return on_items(h, [&](Items& items) { trash.swap(items); }); });
}

// The first equal element: 1 removed, 0 none.
int32_t remove(const CodecRecord& codec, ManagedHandle h, const void* value) {
    Call c("Remove");
    c.handle(h);
    codec.log(c, value);
    return run_code(c, [&]() -> int32_t {
        ObjectPtr o;
        Element e;
        if (!object_and_element(codec, h, value, &o, &e)) return -1;
        // the element removed: the value itself, or by Equals the first element equal to it,
        // found on a copy (an Equals reads properties) and then removed by identity
        Element found = e;
        const Compare how = compare_mode(*o, e);
        if (how != Compare::Same) {
            Items copy;
            if (!read_items(*o, [&](const Items& items) { copy = items; })) return -1;
            auto it = std::find_if(copy.begin(), copy.end(), [&](const Element& x) { return equal_element(x, e, how); });
            if (it == copy.end()) return 0;
            found = *it;
        }
        Trash trash;
        int32_t removed = 0;
        if (!edit_items(*o, [&](Items& items) {
                for (auto it = items.begin(); it != items.end(); ++it) {
                    if (!same_element(*it, found)) continue;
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

int32_t contains(const CodecRecord& codec, ManagedHandle h, const void* value) {
    Call c("SqContains");
    c.handle(h);
    codec.log(c, value);
    return run_code(c, [&]() -> int32_t {
        int64_t at = find(codec, h, 0, 0, 0, 0, value);
        return at < -1 ? -1 : (at >= 0 ? 1 : 0);
    });
}

int32_t count_of(const CodecRecord& codec, ManagedHandle h, const void* value) {
    Call c("CountOf");
    c.handle(h);
    codec.log(c, value);
    return run_code(c, [&]() -> int32_t {
        ObjectPtr o;
        Element e;
        if (!object_and_element(codec, h, value, &o, &e)) return -1;
        std::vector<int64_t> at;
        if (!equal_positions(*o, e, &at, 0, 0, 0, 0, false)) return -1;
        return static_cast<int32_t>(at.size());
    });
}

// The first equal position in [start, stop) read as Python's list.index does; -1 when none.
int32_t index_by(const CodecRecord& codec, ManagedHandle h, int32_t has_start, int32_t start, int32_t has_stop,
                 int32_t stop, const void* value) {
    Call c("IndexBy");
    c.handle(h).i64(has_start).i64(start).i64(has_stop).i64(stop);
    codec.log(c, value);
    return run_code(c, [&]() -> int32_t {
        int64_t at = find(codec, h, has_start, start, has_stop, stop, value);
        return at < 0 ? -1 : static_cast<int32_t>(at);
    });
}

// Appends a snapshot of the other object's list storage (so x += x doubles
// x): 1; 0 (nothing changed) when the other holds no list storage or
// another element type (takes_elements_of).
int32_t concat(ManagedHandle h, const ObjectArg* other) {
    Call c("SqInplaceConcat");
    c.handle(h).object_arg(other);
    return run_code(c, [&]() -> int32_t {
        ObjectPtr o = require(h);
        if (!o) return -1;
        ObjectPtr src;
        if (!source_object(other, "other", &src)) return -1;
        if (!src || !takes_elements_of(*o, *src)) return 0;
        int32_t done = 0;
        bool too_large = false;
        if (!edit_items(*o, [&](Items& items) {
                const ListStorage* s = list_keeping_index(*src, false);  // read: no change of the source's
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
int32_t repeat(ManagedHandle h, int32_t count) {
    Call c("SqInplaceRepeat");
    c.handle(h).i64(count);
    return run_code(c, [&]() -> int32_t {
        ObjectPtr o = require(h);
        if (!o) return -1;
        Trash trash;
        bool too_large = false;
        if (!edit_items(*o, [&](Items& items) {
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
// `count` elements or another element type (takes_elements_of). A position outside 0..n-1 raises.
int32_t mp_set_items(ManagedHandle h, const ObjectArg* source, int32_t start, int32_t count, int32_t step) {
    Call c("MpSetItems");
    c.handle(h).object_arg(source).i64(start).i64(count).i64(step);
    return run_code(c, [&]() -> int32_t {
        ObjectPtr o = require(h);
        if (!o) return -1;
        ObjectPtr src;
        if (!source_object(source, "source", &src)) return -1;
        if (!src || !takes_elements_of(*o, *src)) return 0;
        Trash trash;
        int32_t done = 0;
        bool outside = false;
        if (!edit_items(*o, [&](Items& items) {
                const ListStorage* s = list_keeping_index(*src, false);  // read: no change of the source's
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
int32_t mp_remove_items(bool lowest_first_range, ManagedHandle h, int32_t start, int32_t count, int32_t step) {
    Call c("MpRemoveItems");
    c.handle(h).i64(start).i64(count).i64(step);
    return run_code(c, [&]() -> int32_t {
        ObjectPtr o = require(h);
        if (!o) return -1;
        if (count < 0) return raise_index_out_of_range("count"), -1;
        if (step == 0 && count > 1) return raise_index_out_of_range("step"), -1;
        Trash trash;
        bool outside = false;
        if (!edit_items(*o, [&](Items& items) {
                const int64_t n = size_of(items);
                if (count == 0) return;
                std::vector<bool> gone(items.size(), false);
                if (lowest_first_range && step == -1) {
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

int32_t reverse(ManagedHandle h) {
    Call c("Reverse");
    c.handle(h);
    return run_code(c, [&]() -> int32_t {
        return on_items(h, [](Items& items) { std::reverse(items.begin(), items.end()); });
    });
}

// Stable ascending sort (element_less); a non-zero flag then reverses the order.
int32_t sort(ManagedHandle h, int32_t reverse_flag) {
    Call c("Sort");
    c.handle(h).i64(reverse_flag);
    return run_code(c, [&]() -> int32_t {
        return on_items(h, [&](Items& items) {
            std::stable_sort(items.begin(), items.end(), element_less);
            if (reverse_flag) std::reverse(items.begin(), items.end());
        });
    });
}

// Logs and does nothing else.
int32_t ensure_capacity(ManagedHandle h, int32_t capacity) {
    Call c("EnsureCapacity");
    c.handle(h).i64(capacity);
    return run_code(c, []() -> int32_t { return 0; });
}

// The enumerator's next element into the out area (the codec's store): 0; 1 at the end.
int32_t move_next(const CodecRecord& codec, ManagedHandle h, void* out) {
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
        // The largest out slot of any codec (TypedHandle, DateTimeRecord).
        alignas(16) unsigned char v[32];
        static_assert(sizeof(TypedHandle) <= sizeof v && sizeof(DateTimeRecord) <= sizeof v, "out slot");
        codec.neutral(v);
        if (!codec.out(e, v)) return -1;
        codec.store(out, v);
        return 0;
    });
}

}  // namespace ops
}  // namespace lists
}  // namespace tarvex_ref
