// The MAPI model's properties: values to and from their bytes, MapiProperty objects and
// the tag-indexed property collections (see mapi_model.h).
#include "mapi/mapi_model.h"

#include "mapi/typed_tags.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../../common/text.h"
#include "objects/elements.h"
#include "mapi_tags.h"
#include "objects/model_helpers.h"
#include "objects/property_store.h"
#include "core/interner.h"


namespace tarvex_ref {
namespace mapi {
namespace {

// The mask keeps the low 32 bits, so a tag held as a negative int64 still prints as eight hex
// digits instead of sixteen.
std::string hex_tag(int64_t tag) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(tag) & 0xFFFFFFFFULL);
    return buf;
}

// Only formats and raises; the caller still has to return false itself. A property with no "Tag"
// shows up here as tag 0x00000000 of type 0x0000.
void raise_kind(Object& p, const char* wanted) {
    int64_t tag = tag_of(p);
    char type[8];
    std::snprintf(type, sizeof type, "0x%04X", type_of_tag(tag));
    raise_managed("InvalidCastException", "The property " + hex_tag(tag) + " of type " + type + " holds no " +
                                              wanted + " value.");
}

// Bytes a value of the type needs (0: any length).
std::size_t need_of(uint16_t type) {
    // These are minimums for reading, not the widths written: a Boolean is accepted from one byte
    // although encode_bool writes two. Text and binary fall to 0, so empty data passes the length
    // check for them.
    switch (type) {
        case kBoolean: return 1;
        case kShort: return 2;
        case kInt32: case kFloat: return 4;
        case kInt64: case kDouble: case kCurrency: case kTime: return 8;
        case kGuid: return 16;
        default: return 0;
    }
}

// The property's data when its type is one of `types` and the data is long
// enough for that type; false after raising.
bool data_of(Object& p, std::initializer_list<uint16_t> types, const char* wanted, std::vector<uint8_t>* data,
             uint16_t* type) {
    *type = type_of_tag(tag_of(p));
    // The type is checked before the data is fetched, so a property of the wrong type raises
    // InvalidCastException even when it also has no data.
    bool known = false;
    for (uint16_t t : types) known = known || t == *type;
    if (!known) {
        raise_kind(p, wanted);
        return false;
    }
    std::size_t need = need_of(*type);
    // A failed bytes_of raises even where need is 0, so a text property without data is an error
    // while one with empty data reads as "". Data longer than needed is accepted, and the readers
    // of fixed-size values use only its first bytes.
    if (!model::bytes_of(p, "Data", data) || data->size() < need) {
        raise_managed("InvalidOperationException", "The property " + hex_tag(tag_of(p)) + " holds " +
                                                       std::to_string(data->size()) + " bytes of data where " +
                                                       std::to_string(need) + " are needed.");
        return false;
    }
    return true;
}

// Reads from the highest byte down, so {0x34, 0x12} with n = 2 goes 0x12, then 0x1234. The caller
// must have checked that d holds n bytes, which data_of does for the fixed-size types. The result
// is not sign-extended; callers cast it to the width they read.
uint64_t little_endian(const std::vector<uint8_t>& d, std::size_t n) {
    uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | d[i];
    return v;
}

std::size_t width_of(uint16_t type) {
    switch (type) {
        case kShort: case kBoolean: return 2;
        case kInt32: case kFloat: return 4;
        default: return 8;
    }
}

}  // namespace

// ---- values <-> bytes ------------------------------------------------------------------

std::vector<uint8_t> encode_int(int64_t value, std::size_t width) {
    // Keeps the low `width` bytes of the two's complement form: -2 at width 4 gives FE FF FF FF.
    // Higher bits are dropped without an error, so range checks belong to the caller. Shifting the
    // unsigned copy brings in zeros whatever the sign was.
    std::vector<uint8_t> out(width);
    uint64_t u = static_cast<uint64_t>(value);
    for (std::size_t i = 0; i < width; ++i, u >>= 8) out[i] = static_cast<uint8_t>(u & 0xFF);
    return out;
}

std::vector<uint8_t> encode_double(double value) {
    uint64_t bits;
    // memcpy takes the bit pattern without breaking the aliasing rules. encode_int then fixes the
    // byte order, so the stored bytes do not depend on the host's.
    std::memcpy(&bits, &value, sizeof bits);
    return encode_int(static_cast<int64_t>(bits), 8);
}

std::vector<uint8_t> encode_float(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return encode_int(bits, 4);
}

std::vector<uint8_t> encode_bool(bool value) { return encode_int(value ? 1 : 0, 2); }

std::vector<uint8_t> encode_unicode(std::u16string_view text) {
    // Two bytes per UTF-16 unit, sized up front so the loop writes through a bare pointer.
    // Surrogates are copied as they stand, and an empty text gives empty data, not missing data.
    std::vector<uint8_t> out(text.size() * 2);
    uint8_t* p = out.data();
    for (char16_t u : text) {
        *p++ = static_cast<uint8_t>(u & 0xFF);
        *p++ = static_cast<uint8_t>(u >> 8);
    }
    return out;
}

std::vector<uint8_t> encode_time(int64_t datetime_value) {
    // The top two bits of a DateTime value carry its kind, so they are masked off before the epoch
    // is subtracted. 504912096000000000 ticks (1601-01-02) become 864000000000. Earlier dates than
    // 1601 give a negative number, which read_datetime turns back into the same ticks.
    int64_t ticks = static_cast<int64_t>(static_cast<uint64_t>(datetime_value) & ((uint64_t(1) << 62) - 1));
    return encode_int(ticks - kFileTimeEpochTicks, 8);
}

// Besides the types listed at the declaration, double and float are taken too, converted from the
// integer. A short or int32 keeps only the value's low 2 or 4 bytes, and `out` is left alone when
// the type is refused.
bool encode_from_long(int64_t tag, int64_t value, std::vector<uint8_t>* out) {
    switch (type_of_tag(tag)) {
        case kShort: *out = encode_int(value, 2); return true;
        case kInt32: *out = encode_int(value, 4); return true;
        case kInt64: case kCurrency: *out = encode_int(value, 8); return true;
        case kBoolean: *out = encode_bool(value != 0); return true;
        case kTime: *out = encode_time(value); return true;
        case kDouble: *out = encode_double(static_cast<double>(value)); return true;
        case kFloat: *out = encode_float(static_cast<float>(value)); return true;
    }
    char type[8];
    std::snprintf(type, sizeof type, "0x%04X", type_of_tag(tag));
    raise_managed("ArgumentException", std::string("The property type ") + type + " takes no integer value.");
    return false;
}

// ---- MapiProperty objects ----------------------------------------------------------------

namespace {

ObjectPtr property_of(int64_t tag, model::Value data) {
    // the new object's store made whole, its two entries in name order
    static const std::string* const kData = intern_name("Data");
    // PropertyStore::make gets the entries already sorted, "Data" before "Tag"; an entry added
    // here has to keep that order.
    static const std::string* const kTag = intern_name("Tag");
    ObjectPtr p = new_object(kPropertyType);
    model::Entry entries[2] = {{kData, std::move(data)}, {kTag, model::Value::scalar(model::Kind::Int, tag)}};
    std::unique_ptr<model::PropertyStore> store = model::PropertyStore::make(2, entries, entries + 2);
    std::lock_guard<std::mutex> lock(p->mu);
    p->props = std::move(store);
    return p;
}

// The UTF-16LE bytes of a text, made from it at the first read of them.
class UnicodeBytes : public model::BytesSource {
public:
    // The value must hold a non-null text, since make() reads through its pointer unchecked.
    // Holding the Value keeps the text alive until the bytes are asked for, however long that
    // takes.
    explicit UnicodeBytes(const model::Value& text) : text_(text) {}
    Units make() const override { return encode_unicode(std::u16string_view(text_.text->data(), text_.text->size())); }

private:
    model::Value text_;  // shared, never changed
};

}  // namespace

ObjectPtr new_property(int64_t tag, const std::vector<uint8_t>* data) {
    // A null pointer stores a None of kind Bytes, which the typed readers report as missing data;
    // a pointer to an empty vector stores empty bytes, which read_string accepts as "".
    return property_of(tag, data ? model::Value::of_bytes(data->data(), data->size()) : model::Value::none(model::Kind::Bytes));
}

ObjectPtr new_unicode_property(int64_t tag, const model::Value& text) {
    return property_of(tag, model::Value::of_deferred_bytes(std::make_unique<UnicodeBytes>(text)));
}

int64_t tag_of(Object& property) {
    // An object without an integer "Tag" answers 0, whose type 0x0000 no typed reader takes, so
    // reading such an object ends in InvalidCastException.
    int64_t tag = 0;
    model::int_of(property, "Tag", &tag);
    return tag;
}

bool read_long(Object& p, int64_t* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kInt64, kInt32, kShort}, "Int64", &d, &type)) return false;
    // The width follows the stored type, not the result's, because the cast must sign-extend from
    // the stored size: a short FE FF is read as 0xFFFE, cast to int16_t as -2, and widened to -2.
    // Widening without that cast would give 65534.
    std::size_t w = width_of(type);
    uint64_t v = little_endian(d, w);
    *out = w == 8 ? static_cast<int64_t>(v) : w == 4 ? static_cast<int32_t>(v) : static_cast<int16_t>(v);
    return true;
}

bool read_int32(Object& p, int32_t* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kInt32, kShort}, "Int32", &d, &type)) return false;
    std::size_t w = width_of(type);
    uint64_t v = little_endian(d, w);
    *out = w == 4 ? static_cast<int32_t>(v) : static_cast<int16_t>(v);
    return true;
}

bool read_short(Object& p, int16_t* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kShort}, "Int16", &d, &type)) return false;
    *out = static_cast<int16_t>(little_endian(d, 2));
    return true;
}

bool read_bool(Object& p, bool* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    // Only one byte is guaranteed here, so the second is looked at only when present. Any non-zero
    // byte of the two counts as true, not just the value 1.
    if (!data_of(p, {kBoolean}, "Boolean", &d, &type)) return false;
    *out = d[0] != 0 || (d.size() > 1 && d[1] != 0);
    return true;
}

bool read_double(Object& p, double* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kDouble, kFloat}, "Double", &d, &type)) return false;
    // A float property is only known to hold 4 bytes, so it must leave before the 8-byte read
    // below. read_float fetches the data again, and the value is then widened to double.
    if (type == kFloat) {
        float f = 0;
        if (!read_float(p, &f)) return false;
        *out = f;
        return true;
    }
    uint64_t bits = little_endian(d, 8);
    std::memcpy(out, &bits, sizeof bits);
    return true;
}

bool read_float(Object& p, float* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kFloat}, "Single", &d, &type)) return false;
    uint32_t bits = static_cast<uint32_t>(little_endian(d, 4));
    std::memcpy(out, &bits, sizeof bits);
    return true;
}

bool read_datetime(Object& p, int64_t* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kTime}, "DateTime", &d, &type)) return false;
    // The file time is taken as signed, so a stored negative one stands for a date before 1601:
    // the epoch's negation gives ticks 0, the earliest date accepted.
    int64_t ft = static_cast<int64_t>(little_endian(d, 8));
    int64_t ticks = 0;
    // The overflow check has to come first, as adding the epoch to a huge stored value would
    // otherwise be signed overflow. The upper bound is the last tick of the year 9999, the largest
    // a DateTime holds.
    if (__builtin_add_overflow(ft, kFileTimeEpochTicks, &ticks) || ticks < 0 || ticks > 3155378975999999999LL) {
        raise_managed("ArgumentOutOfRangeException",
                      "Not a valid Win32 FileTime. (Parameter 'fileTime')");
        return false;
    }
    *out = ticks;
    return true;
}

bool read_guid(Object& p, GuidValue* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kGuid}, "Guid", &d, &type)) return false;
    // The 16 bytes are copied in stored order with no swapping of the GUID's fields; data_of has
    // already made sure that many are there.
    std::memcpy(out->bytes, d.data(), 16);
    return true;
}

bool read_currency(Object& p, DecimalValue* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kCurrency}, "Currency", &d, &type)) return false;
    int64_t v = static_cast<int64_t>(little_endian(d, 8));
    // The negation is done unsigned so that the most negative int64 also has a magnitude.
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    out->lo = static_cast<int32_t>(static_cast<uint32_t>(mag & 0xFFFFFFFFu));
    out->mid = static_cast<int32_t>(static_cast<uint32_t>(mag >> 32));
    out->hi = 0;
    // A decimal keeps its scale in bits 16 to 23 and its sign in bit 31. Scale 4 matches the
    // 1/10000 units: a stored -12345 gives lo 12345 and flags 0x80040000, which is -1.2345.
    out->flags = static_cast<int32_t>((uint32_t(4) << 16) | (v < 0 ? 0x80000000u : 0u));
    return true;
}

// The code page matters only for 8-bit text; Unicode data ignores it. More than one trailing NUL
// is dropped, while a NUL inside the text stays.
bool read_string(Object& p, int32_t codepage, std::u16string* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kUnicode, kString8}, "String", &d, &type)) return false;
    out->clear();
    if (type == kUnicode) {
        // An odd last byte is ignored: 5 bytes give 2 units, and the loop stops at i = 4 because i
        // + 1 is not below 5.
        out->resize(d.size() / 2);
        char16_t* u = &(*out)[0];
        for (std::size_t i = 0; i + 1 < d.size(); i += 2) *u++ = static_cast<char16_t>(d[i] | (d[i + 1] << 8));
    } else if (codepage == 65001) {
        *out = tarvex_ref_text::utf8_to_utf16(std::string(d.begin(), d.end()));
    } else {
        for (uint8_t b : d) out->push_back(b);  // Latin-1
    }
    while (!out->empty() && out->back() == 0) out->pop_back();
    return true;
}

// ---- property collections ------------------------------------------------------------------

namespace {

// The tags whose values follow from what a message or attachment holds, as a store gives them:
// HASATTACH (whether a message holds an attachment, once it has an attachment collection),
// ATTACH_METHOD (1, by value, for an attachment of data; 5, an embedded message, for one
// holding a message) and ATTACH_SIZE (an attachment of data: its bytes' count, while the tag
// holds what this rule last gave it; a size set by tag is kept).
void put_if_changed(Object& collection, int64_t tag, const std::vector<uint8_t>& data) {
    // Equal data leaves the stored property object in place, so repeated refreshes neither
    // allocate nor replace an object a caller may still hold. A missing property, or one without
    // data, is written.
    ObjectPtr p = find_property(collection, tag);
    std::vector<uint8_t> now;
    if (p && model::bytes_of(*p, "Data", &now) && now == data) return;
    put_property(collection, new_property(tag, &data), true);
}

// Works on the collection it is handed and must not ask properties_of for it, since properties_of
// calls this function and the two would recurse.
void refresh_derived_tags(Object& container, Object& collection) {
    if (model::is_assignable(container.type(), kMessageType)) {
        ObjectPtr attachments = model::object_of(container, "Attachments");
        // Without an attachment collection nothing is known about attachments, so a HASATTACH
        // value already stored is kept.
        if (!attachments) return;
        bool held = !behaviour::objects_in(*attachments).empty();
        // An empty collection writes false only over an existing tag; a message that never had
        // attachments does not gain the tag just by being read.
        if (held || find_property(collection, tags::HASATTACH)) put_if_changed(collection, tags::HASATTACH, encode_bool(held));
    } else if (model::is_assignable(container.type(), kAttachmentType)) {
        // An embedded message wins over data when both are present. With neither, method is 0 and
        // ATTACH_METHOD stays as it was set.
        int64_t method = model::object_of(container, "ObjectData") ? 5 : model::written(container, "BinaryData") ? 1 : 0;
        if (method) put_if_changed(collection, tags::ATTACH_METHOD, encode_int(method, 4));
        model::Value data;
        if (method != 1 || model::read(container, "BinaryData", model::Kind::Bytes, &data) != model::Found::Ok ||
            data.null)
            return;
        static constexpr const char* kGiven = "AttachSize.Derived";  // the size this rule last gave the tag
        int64_t size = static_cast<int64_t>(data.bytes->size()), given = -1;
        int32_t now = 0;
        ObjectPtr p = find_property(collection, tags::ATTACH_SIZE);
        // The tag counts as derived when it is absent or still equals the size recorded on the
        // container. Data of 100 bytes gives tag 100 and record 100; if the data grows to 250,
        // both still agree at 100 and are updated. If a caller has set the tag to 999, it differs
        // from the record and is kept.
        bool derived = !p || (model::int_of(container, kGiven, &given) && read_int32(*p, &now) && now == given);
        // When the tag is gone, `given` was never read and the size is written again even if the
        // data has not changed. A size beyond int32 cannot be held by the tag and is not written.
        if (!derived || (p && given == size) || size > INT32_MAX) return;
        std::vector<uint8_t> encoded = encode_int(size, 4);
        put_property(collection, new_property(tags::ATTACH_SIZE, &encoded), true);
        model::set_int(container, kGiven, size);
    }
}

}  // namespace

ObjectPtr properties_of(Object& container) {
    // The refreshes run before sync_tags so that the names and address type it carries over to
    // tags are current. This work is repeated on each call, so a loop should fetch the collection
    // once and keep it.
    if (model::is_assignable(container.type(), kMessageType)) {
        refresh_display_names(container);
        refresh_sender_address_type(container);
    }
    give_kind_class(container);  // its tag reads what message_class answers
    ObjectPtr collection = model::child_of(container, "Properties", kPropertyCollectionType);
    if (collection) {
        keep::sync_tags(container, *collection);  // typed values stored by name only
        refresh_derived_tags(container, *collection);
    }
    return collection;
}

ObjectPtr stored_properties(Object& container) {
    return model::child_of(container, "Properties", kPropertyCollectionType);
}

namespace {

// Each tag's first position, in one array of slots probed linearly from the tag's hash (no
// block per tag, one probe for most lookups); never more than half full.
class TagPositions {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The first position of tag, or kNone.
    std::size_t find(int64_t tag) const {
        // An empty table must be caught first: slot_of masks with the size minus one, which for
        // size 0 would give an index into nothing. After that the probe ends because at least half
        // of the slots are free.
        if (slots_.empty()) return kNone;
        for (std::size_t i = slot_of(tag);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].pos == kNone) return kNone;
            if (slots_[i].tag == tag) return slots_[i].pos;
        }
    }
    // Records pos for tag unless the tag has a position already (the first one wins).
    void add(int64_t tag, std::size_t pos) {
        // Growing before placing keeps the half-full limit: 16 slots take 8 tags, and the ninth
        // call, with (8 + 1) * 2 = 18 over 16, doubles them to 32. The check also runs for a tag
        // already present, which at worst grows the table early.
        if ((used_ + 1) * 2 > slots_.size()) grow();
        place(tag, pos);
    }
    void clear() {
        slots_.clear();
        used_ = 0;
    }

private:
    struct Slot {
        int64_t tag;
        // kNone here marks a free slot; the tag cannot, since 0 is what tag_of answers for an
        // object without one. There is no removal of a single tag, as freeing a slot could cut the
        // probe path of another.
        std::size_t pos;
    };
    std::size_t slot_of(int64_t tag) const {
        uint64_t x = static_cast<uint64_t>(tag);  // tags differ in their high bits: mix them down
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        return static_cast<std::size_t>(x) & (slots_.size() - 1);
    }
    void place(int64_t tag, std::size_t pos) {
        for (std::size_t i = slot_of(tag);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].pos == kNone) {
                slots_[i] = Slot{tag, pos};
                ++used_;
                return;
            }
            if (slots_[i].tag == tag) return;
        }
    }
    void grow() {
        // After the swap `old` holds the previous slots and slots_ the larger empty array. Sizes
        // start at 16 and double, which keeps the mask in slot_of valid. Entries go back through
        // place, not add, because their slots change with the mask and the new room is sufficient.
        std::vector<Slot> old(slots_.size() ? slots_.size() * 2 : 16, Slot{0, kNone});
        old.swap(slots_);
        used_ = 0;
        for (const Slot& s : old)
            if (s.pos != kNone) place(s.tag, s.pos);
    }
    std::vector<Slot> slots_;  // a power of two of them
    std::size_t used_ = 0;
};

// The tag index of a property collection: each element's tag (object elements only), the
// first position of each tag and the number of object elements. A property's tag is fixed
// when it is made, so tags read once stay right for as long as the elements do; any other
// change of the elements (through list_locked) drops the index and the next use builds it
// again.
struct TagIndex : lists::ListIndex {
    // tags and keyed run parallel to the list's items; code that inserts or erases an item through
    // with_tag_index must change both in step.
    std::vector<int64_t> tags;    // per element
    // Needed because tag 0 is ambiguous: an element that is no object has 0 in tags, and so does
    // an object without a "Tag".
    std::vector<uint8_t> keyed;   // per element: 1 for an object element
    TagPositions first;
    std::size_t objects = 0;

    // Rebuilds `first` and `objects` from the two vectors alone, without reading any property, so
    // it can run under state_mutex().
    void index_positions() {
        first.clear();
        objects = 0;
        for (std::size_t i = 0; i < tags.size(); ++i) {
            if (!keyed[i]) continue;
            ++objects;
            first.add(tags[i], i);  // the first element of a tag wins
        }
    }
};

// Runs fn(items, index) under state_mutex() with the collection's tag index made. Tags are
// read through the properties' own locks, so an index is built outside state_mutex() from a
// snapshot, and installed only when the elements are still those of the snapshot. False
// after raising for an object holding another extension.
template <typename F>
bool with_tag_index(Object& collection, F&& fn) {
    // fn runs once on success, in either the first or the second locked block, so a callback may
    // move its captures away. It runs with state_mutex() held: callbacks here leave raising and
    // the release of elements to the code after the call.
    for (;;) {
        // The pointers held here keep the objects alive while their tags are read, and also make
        // the later comparison by address sound, since no new object can take the address of one
        // still held.
        std::vector<std::pair<std::size_t, ObjectPtr>> snapshot;  // dies outside the lock
        std::size_t size = 0;
        bool foreign = false, done = false;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            lists::ListStorage* s = lists::list_keeping_index(collection, true, &foreign);
            if (s) {
                if (auto* index = dynamic_cast<TagIndex*>(s->index.get())) {
                    fn(s->items, *index);
                    done = true;
                } else {
                    size = s->items.size();
                    for (std::size_t i = 0; i < size; ++i)
                        if (s->items[i].type() == lists::ElementType::Object && s->items[i].object())
                            snapshot.emplace_back(i, s->items[i].object());
                }
            }
        }
        if (foreign) {
            lists::raise_no_list(collection);
            return false;
        }
        if (done) return true;
        auto index = std::make_unique<TagIndex>();
        // Room for eight entries even when the list is empty, the same number put_property
        // reserves for the items of a new collection.
        std::size_t room = std::max<std::size_t>(size, 8);  // a new collection's first few properties
        index->tags.reserve(room);
        index->keyed.reserve(room);
        index->tags.assign(size, 0);
        index->keyed.assign(size, 0);
        for (const auto& entry : snapshot) {
            index->tags[entry.first] = tag_of(*entry.second);
            index->keyed[entry.first] = 1;
        }
        index->index_positions();
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            lists::ListStorage* s = lists::list_keeping_index(collection, true, &foreign);
            // An index already present means another thread installed one in between. This one is
            // then dropped, and the next pass finds and uses the other.
            bool same = s && !s->index && s->items.size() == size;
            for (std::size_t k = 0; same && k < snapshot.size(); ++k) {
                const lists::Element& e = s->items[snapshot[k].first];
                same = e.type() == lists::ElementType::Object && e.object() == snapshot[k].second;
            }
            if (same && s->items.size() == size) {
                // The loop above only proves that the snapshot's objects are still in their
                // places. Counting the object elements also catches a position that held none
                // before and holds one now.
                std::size_t objects = 0;
                for (const lists::Element& e : s->items)
                    objects += e.type() == lists::ElementType::Object && e.object() ? 1 : 0;
                same = objects == snapshot.size();
            }
            if (same) {
                // The reference is taken before the move, after which `index` is null; the
                // TagIndex itself stays where it is on the heap.
                TagIndex& installed = *index;
                s->index = std::move(index);
                fn(s->items, installed);
                done = true;
            }
        }
        if (done) return true;
        // the elements changed while the tags were read: read them again
    }
}

}  // namespace

ObjectPtr find_property(Object& collection, int64_t tag) {
    ObjectPtr found;
    with_tag_index(collection, [&](lists::Items& items, TagIndex& index) {
        std::size_t at = index.first.find(tag);
        if (at != TagPositions::kNone) found = items[at].object();
    });
    return found;
}

ObjectPtr find_string_property(Object& collection, int64_t tag) {
    ObjectPtr p = find_property(collection, tag);
    uint16_t type = type_of_tag(tag);
    // The exact type is preferred; the other is tried only on a miss. Asking for 0x0037001F also
    // finds 0x0037001E, so the caller must go by the type of the property it gets.
    if (!p && (type == kUnicode || type == kString8))
        p = find_property(collection, (tag & ~int64_t(0xFFFF)) | (type == kUnicode ? kString8 : kUnicode));
    return p;
}

// Returns a copy in list order, so the caller can add to or remove from the collection while
// walking it, as narrow_strings does.
std::vector<ObjectPtr> property_list(Object& collection) {
    std::vector<ObjectPtr> out;
    with_tag_index(collection, [&](lists::Items& items, TagIndex& index) {
        out.reserve(index.objects);
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Object && e.object()) out.push_back(e.object());
    });
    return out;
}

int32_t property_count(Object& collection) {
    std::size_t n = 0;
    with_tag_index(collection, [&](lists::Items&, TagIndex& index) { n = index.objects; });
    return static_cast<int32_t>(n);
}

ObjectPtr property_at(Object& collection, std::size_t position) {
    ObjectPtr found;
    with_tag_index(collection, [&](lists::Items& items, TagIndex& index) {
        if (position >= index.objects) return;
        // With objects only, position and index are the same and the lookup is direct. Otherwise
        // the loop counts the keyed elements: with object, null, object and position 1, k is 1
        // when i reaches 2, and that element is returned.
        if (index.objects == items.size()) {
            found = items[position].object();
            return;
        }
        for (std::size_t i = 0, k = 0; i < items.size(); ++i)
            if (index.keyed[i] && k++ == position) {
                found = items[i].object();
                return;
            }
    });
    return found;
}

bool put_property(Object& collection, const ObjectPtr& p, bool replace) { return put_property(collection, p, replace, tag_of(*p)); }

// The tag must be the one p really carries. It goes into the index unchecked, and a different one
// would make lookups answer wrongly until the index is built again.
bool put_property(Object& collection, const ObjectPtr& p, bool replace, int64_t tag) {
    // Declared outside the callback so that a replaced element is destroyed only after
    // state_mutex() is released; dropping the last reference to an object can run arbitrary
    // cleanup.
    lists::Trash trash;
    lists::Element e = lists::object_element(p);
    bool duplicate = false;
    if (!with_tag_index(collection, [&](lists::Items& items, TagIndex& index) {
            std::size_t at = index.first.find(tag);
            if (at != TagPositions::kNone) {
                if (!replace) {
                    duplicate = true;
                    return;
                }
                // The replacement takes the old property's place, so the order of the properties
                // does not change.
                trash.push_back(std::move(items[at]));
                items[at] = std::move(e);  // same tag: the index stays right
                return;
            }
            if (items.empty()) items.reserve(8);
            items.push_back(std::move(e));
            // The item, its tag, its keyed flag, its position and the object count go in together.
            // Leaving one out would put the index out of step with the list while it still counts
            // as valid.
            index.tags.push_back(tag);
            index.keyed.push_back(1);
            index.first.add(tag, items.size() - 1);
            ++index.objects;
        }))
        return false;
    // The duplicate is only noted under the lock and raised here, once the lock is gone.
    if (duplicate) {
        raise_managed("ArgumentException", "An item with the same key has already been added. Key: " +
                                               std::to_string(tag));
        return false;
    }
    return true;
}

void narrow_strings(Object& item) {
    ObjectPtr collection = properties_of(item);
    if (!collection) return;
    for (const ObjectPtr& p : property_list(*collection)) {
        int64_t tag = tag_of(*p);
        std::u16string t;
        if (type_of_tag(tag) != kUnicode || !read_string(*p, 65001, &t)) continue;
        std::string u = tarvex_ref_text::utf8_of(t);
        std::vector<uint8_t> data(u.begin(), u.end());
        // The type is part of the tag, so the 8-bit property has a different key and would not
        // replace the Unicode one; that has to be removed first. The new property goes to the end
        // of the list, or over an 8-bit one of the same id.
        remove_property(*collection, tag);
        put_property(*collection, new_property((tag & ~int64_t(0xFFFF)) | kString8, &data), true);
    }
    if (model::is_assignable(item.type(), kMessageType)) {
        // Both tags end in 0003, an int32, hence the width of 4. They are written for a message
        // only, not for the recipients and attachments reached by the recursion below.
        for (int64_t tag : {int64_t(0x3FFD0003), int64_t(0x3FDE0003)}) {  // PR_MESSAGE_CODEPAGE, PR_INTERNET_CPID
            std::vector<uint8_t> cp = encode_int(65001, 4);
            put_property(*collection, new_property(tag, &cp), true);
        }
        for (const char* child : {"Recipients", "Attachments"})
            if (ObjectPtr list = model::object_of(item, child))
                for (const ObjectPtr& o : behaviour::objects_in(*list)) narrow_strings(*o);
    }
}

bool remove_property(Object& collection, int64_t tag) {
    lists::Trash trash;
    bool removed = false;
    with_tag_index(collection, [&](lists::Items& items, TagIndex& index) {
        std::size_t at = index.first.find(tag);
        if (at == TagPositions::kNone) return;
        // Moved to the trash before the erase, so that the erase does not destroy the property
        // while the lock is held.
        trash.push_back(std::move(items[at]));
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
        index.tags.erase(index.tags.begin() + static_cast<std::ptrdiff_t>(at));
        index.keyed.erase(index.keyed.begin() + static_cast<std::ptrdiff_t>(at));
        // With tags A, B, A, removing A leaves B, A and the rebuild records A at position 1, so
        // the second one can now be found. The rebuild makes a removal linear in the list's size.
        index.index_positions();  // later positions moved, and a later element may hold the tag
        removed = true;
    });
    return removed;
}

void clear_properties(Object& collection) {
    lists::Trash trash;
    with_tag_index(collection, [&](lists::Items& items, TagIndex& index) {
        // The index stays installed and is emptied along with the items, so the next use finds a
        // valid empty index instead of building one.
        for (auto& e : items) trash.push_back(std::move(e));
        items.clear();
        index.tags.clear();
        index.keyed.clear();
        index.index_positions();
    });
}

}  // namespace mapi
}  // namespace tarvex_ref
