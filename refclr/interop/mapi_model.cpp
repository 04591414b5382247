// The in-memory MAPI message of the reference side (see mapi_model.h).
#include "mapi_model.h"
#include "mail_types.h"

#include "keeps.h"
#include "mail_fields.h"
#include "civil_time.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../common/text.h"
#include "elements.h"

namespace tarvex_ref {
namespace mapi {
namespace {

// Raising leaves a managed error pending and then comes back here, so a caller has to return its
// own failure value straight after the call, as add_message_attachment does.
void raise_null(const char* parameter) {
    raise_managed("ArgumentNullException", std::string("Value cannot be null. (Parameter '") + parameter + "')");
}

// Tags travel as int64_t, so the mask keeps the low 32 bits. A tag that was sign-extended from a
// negative int still prints as eight hex digits instead of sixteen.
std::string hex_tag(int64_t tag) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(tag) & 0xFFFFFFFFULL);
    return buf;
}

void raise_kind(Object& p, const char* wanted) {
    int64_t tag = tag_of(p);
    char type[8];
    std::snprintf(type, sizeof type, "0x%04X", type_of_tag(tag));
    raise_managed("InvalidCastException", "The property " + hex_tag(tag) + " of type " + type + " holds no " +
                                              wanted + " value.");
}

// Bytes a value of the type needs (0: any length).
std::size_t need_of(uint16_t type) {
    // These are minimum lengths, and longer data passes. A kBoolean needs one byte here although
    // encode_bool writes two, so read_bool has to check the size before it looks at the second
    // byte. Types that fall to the default, such as the string types, have no minimum.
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
    // The type is checked before the data, so a property of the wrong type reports a cast error
    // even when its data is also too short.
    bool known = false;
    for (uint16_t t : types) known = known || t == *type;
    if (!known) {
        raise_kind(p, wanted);
        return false;
    }
    // Once this check has passed, the readers can index the first `need` bytes without a test of
    // their own. A property without data fails here even when its type accepts any length, because
    // bytes_of then returns false.
    std::size_t need = need_of(*type);
    if (!model::bytes_of(p, "Data", data) || data->size() < need) {
        raise_managed("InvalidOperationException", "The property " + hex_tag(tag_of(p)) + " holds " +
                                                       std::to_string(data->size()) + " bytes of data where " +
                                                       std::to_string(need) + " are needed.");
        return false;
    }
    return true;
}

// Walks from the highest byte down, so each shift makes room for the next lower one: {0x34, 0x12}
// with n = 2 gives 0x12, then 0x1234. The data must hold at least n bytes, which data_of has
// checked for the callers. The result is unsigned, and the caller narrows it to restore a sign.
uint64_t little_endian(const std::vector<uint8_t>& d, std::size_t n) {
    uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | d[i];
    return v;
}

std::size_t width_of(uint16_t type) {
    // Tells read_long and read_int32 how many bytes to decode and therefore which signed type to
    // narrow to. Any type not named here counts as eight bytes wide.
    switch (type) {
        case kShort: case kBoolean: return 2;
        case kInt32: case kFloat: return 4;
        default: return 8;
    }
}

// Shared list storage access: a snapshot of the objects (read outside the lock).
std::vector<ObjectPtr> objects_in(Object& list) {
    // The pointers collected here keep the objects alive after the lock is gone, so callers can
    // loop over the result while they append to the same list. Elements that are not objects are
    // left out, so a position in the result need not be a position in the list.
    std::vector<ObjectPtr> out;
    lists::with_items(list, [&](lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Object) out.push_back(e.object());
    });
    return out;
}

bool append_object(Object& list, const ObjectPtr& obj) {
    // The element is made before with_items is entered, so that only the push runs inside it.
    lists::Element e = lists::object_element(obj);
    return lists::with_items(list, [&](lists::Items& items) { items.push_back(std::move(e)); });
}

// The extension of a file name (from its last dot), or none.
bool extension_of(const std::u16string& name, std::u16string* out) {
    // A dot counts only when it comes after the last slash or backslash: "a.b/c" has no extension,
    // while "dir/c.txt" gives ".txt" with its dot. A name that ends in a dot gives ".".
    std::size_t dot = name.rfind(u'.');
    std::size_t slash = name.find_last_of(u"/\\");
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return false;
    *out = name.substr(dot);
    return true;
}

// A new attachment under that name (none: a nameless one, whose read-only names and
// extension then read None: the model knows it has none).
ObjectPtr new_attachment(const std::u16string* name) {
    ObjectPtr att = new_object(kAttachmentType);
    model::put_text(*att, "FileName", name);
    model::put_text(*att, "LongFileName", name);
    // Unlike the two file names, the display name is left unset when there is no name, rather than
    // being stored as None.
    if (name) model::put_text(*att, "DisplayName", name);
    std::u16string ext;
    // `ext` is filled by extension_of inside the condition, before its address is chosen. A name
    // without an extension stores None, just as a missing name does.
    model::put_text(*att, "Extension", name && extension_of(*name, &ext) ? &ext : nullptr);
    return att;
}

ObjectPtr message_attachment(const std::u16string* name, const ObjectPtr& message) {
    ObjectPtr att = new_attachment(name);
    ObjectPtr data = new_object(kObjectPropertyType);
    model::set_bool(*data, "IsOutlookMessage", 1);
    // The message goes in through copy_graph, so the attachment does not hold the caller's own
    // message object, and later changes to that object are not made to the attachment.
    model::put_object(*data, "Message", model::copy_graph(*message));
    model::put_object(*att, "ObjectData", data);
    return att;
}

void copy_text(Object& from, const char* from_prop, Object& to, const char* to_prop) {
    // A source text that is missing leaves the target as it was; nothing is overwritten with None.
    std::u16string t;
    if (model::text_of(from, from_prop, &t)) model::put_text(to, to_prop, &t);
}

std::u16string joined(const std::vector<std::u16string>& texts) {
    std::u16string out;
    // The separator goes in only once there is some output: {"Red", "Blue"} becomes "Red;Blue".
    // split reads this form back.
    for (const auto& t : texts) out += (out.empty() ? u"" : u";") + t;
    return out;
}

std::vector<std::u16string> split(const std::u16string& text) {
    std::vector<std::u16string> out;
    std::size_t start = 0;
    // The bound is inclusive so that the part after the last semicolon is visited too. It ends
    // because that part sets end to size() and start to size() + 1. "Red; Blue;;" gives the parts
    // "Red", " Blue", "" and "", of which {"Red", "Blue"} are kept.
    while (start <= text.size()) {
        std::size_t end = text.find(u';', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string part = text.substr(start, end - start);
        // Only spaces are trimmed. A part that is empty or all spaces has no first non-space
        // character and is dropped.
        std::size_t a = part.find_first_not_of(u' '), b = part.find_last_not_of(u' ');
        if (a != std::u16string::npos) out.push_back(part.substr(a, b - a + 1));
        start = end + 1;
    }
    return out;
}

}  // namespace

// ---- values <-> bytes ------------------------------------------------------------------

std::vector<uint8_t> encode_int(int64_t value, std::size_t width) {
    std::vector<uint8_t> out(width);
    // The shift is done on an unsigned copy, so a negative value goes out as its two's complement
    // bytes: -2 at width 4 gives FE FF FF FF. A value too wide for the width loses its high bytes
    // without an error: 0x12345 at width 2 gives 45 23.
    uint64_t u = static_cast<uint64_t>(value);
    for (std::size_t i = 0; i < width; ++i, u >>= 8) out[i] = static_cast<uint8_t>(u & 0xFF);
    return out;
}

std::vector<uint8_t> encode_double(double value) {
    uint64_t bits;
    // memcpy takes the bit pattern without converting the number, so 1.0 is stored as six zero
    // bytes followed by F0 3F. read_double reverses this.
    std::memcpy(&bits, &value, sizeof bits);
    return encode_int(static_cast<int64_t>(bits), 8);
}

std::vector<uint8_t> encode_float(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The bits are unsigned, so widening them to 64 bits adds no sign bits. 1.0f becomes 00 00 80
    // 3F.
    return encode_int(bits, 4);
}

// Written as two bytes, 01 00 for true. read_bool accepts this form and a single byte as well.
std::vector<uint8_t> encode_bool(bool value) { return encode_int(value ? 1 : 0, 2); }

// Each UTF-16 unit goes out low byte first, so "A" becomes 41 00 and a surrogate pair becomes four
// bytes. No terminating zero is added; read_string accepts text with or without one.
std::vector<uint8_t> encode_unicode(const std::u16string& text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2);
    for (char16_t u : text) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

std::vector<uint8_t> encode_time(int64_t datetime_value) {
    // The top two bits of a DateTime value hold its kind and not time, so they are cleared before
    // the epoch is subtracted. The kind is therefore lost in the tag, and fields_to_mail gets it
    // back from DeliveryTime. An instant before the file time epoch gives a negative number, which
    // read_datetime adds back correctly.
    int64_t ticks = static_cast<int64_t>(static_cast<uint64_t>(datetime_value) & ((uint64_t(1) << 62) - 1));
    return encode_int(ticks - kFileTimeEpochTicks, 8);
}

bool encode_from_long(int64_t tag, int64_t value, std::vector<uint8_t>* out) {
    // The value is read according to the tag's type. For kCurrency it is the raw count of
    // ten-thousandths, so 10000 reads back as 1.0000; for kTime it is a DateTime value, not a file
    // time. Types without an integer form, such as strings and GUIDs, raise an error and leave
    // *out untouched.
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

ObjectPtr new_property(int64_t tag, const std::vector<uint8_t>* data) {
    ObjectPtr p = new_object(kPropertyType);
    // put_property takes its index key from this tag, and the collection's index relies on it
    // staying the same for the life of the property.
    model::set_int(*p, "Tag", tag);
    model::put_bytes(*p, "Data", data);
    return p;
}

int64_t tag_of(Object& property) {
    // A property without an integer Tag reads as 0. The read takes the property's own lock, so it
    // must not be made from a with_tag_index callback, which runs under state_mutex().
    int64_t tag = 0;
    model::int_of(property, "Tag", &tag);
    return tag;
}

bool read_long(Object& p, int64_t* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    // Narrower integer types are accepted and widened with their sign: a kShort holding FF FF
    // decodes to 0xFFFF, narrows to int16_t -1 and is returned as -1. Without the narrowing it
    // would read as 65535.
    if (!data_of(p, {kInt64, kInt32, kShort}, "Int64", &d, &type)) return false;
    std::size_t w = width_of(type);
    uint64_t v = little_endian(d, w);
    *out = w == 8 ? static_cast<int64_t>(v) : w == 4 ? static_cast<int32_t>(v) : static_cast<int16_t>(v);
    return true;
}

bool read_int32(Object& p, int32_t* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    // A kInt64 property is refused, even when its value would fit, so no value is ever cut down to
    // 32 bits here.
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
    // Either of the first two bytes being nonzero means true, so 00 01 reads as true just as 01 00
    // does. Further bytes are ignored.
    if (!data_of(p, {kBoolean}, "Boolean", &d, &type)) return false;
    *out = d[0] != 0 || (d.size() > 1 && d[1] != 0);
    return true;
}

bool read_double(Object& p, double* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kDouble, kFloat}, "Double", &d, &type)) return false;
    // A kFloat is handed to read_float, which reads the property again, because its four bytes
    // have to be taken as a float before they are widened. Copying them into a double would give
    // an unrelated number.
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
    // A kDouble is refused here, although read_double does accept a kFloat: widening loses
    // nothing, while narrowing could.
    if (!data_of(p, {kFloat}, "Single", &d, &type)) return false;
    uint32_t bits = static_cast<uint32_t>(little_endian(d, 4));
    std::memcpy(out, &bits, sizeof bits);
    return true;
}

bool read_datetime(Object& p, int64_t* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kTime}, "DateTime", &d, &type)) return false;
    int64_t ft = static_cast<int64_t>(little_endian(d, 8));
    int64_t ticks = 0;
    // The stored file time is arbitrary data, so the addition is checked for overflow before the
    // range is tested. The upper limit is the last tick of the year 9999, DateTime's maximum. A
    // result in range has its two kind bits clear, so it carries an unspecified kind.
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
    // data_of has made sure of at least 16 bytes. They are copied in stored order, with no field
    // swapped.
    std::memcpy(out->bytes, d.data(), 16);
    return true;
}

bool read_currency(Object& p, DecimalValue* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kCurrency}, "Currency", &d, &type)) return false;
    int64_t v = static_cast<int64_t>(little_endian(d, 8));
    // The magnitude is negated as an unsigned number, because the most negative int64_t has no
    // positive counterpart and negating it signed would overflow.
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    out->lo = static_cast<int32_t>(static_cast<uint32_t>(mag & 0xFFFFFFFFu));
    out->mid = static_cast<int32_t>(static_cast<uint32_t>(mag >> 32));
    out->hi = 0;
    // A System.Decimal keeps its scale in bits 16 to 23 and its sign in bit 31 of the flags. A
    // scale of 4 turns the integer into ten-thousandths: a stored -12345 has the magnitude 12345
    // and reads as -1.2345.
    out->flags = static_cast<int32_t>((uint32_t(4) << 16) | (v < 0 ? 0x80000000u : 0u));
    return true;
}

bool read_string(Object& p, int32_t codepage, std::u16string* out) {
    std::vector<uint8_t> d;
    uint16_t type = 0;
    if (!data_of(p, {kUnicode, kString8}, "String", &d, &type)) return false;
    out->clear();
    if (type == kUnicode) {
        // Stopping at i + 1 < size() drops an odd last byte instead of reading past the end. The
        // codepage has no effect on kUnicode text.
        for (std::size_t i = 0; i + 1 < d.size(); i += 2) out->push_back(static_cast<char16_t>(d[i] | (d[i + 1] << 8)));
    } else if (codepage == 65001) {
        *out = tarvex_ref_text::utf8_to_utf16(std::string(d.begin(), d.end()));
    } else {
        for (uint8_t b : d) out->push_back(b);  // Latin-1
    }
    while (!out->empty() && out->back() == 0) out->pop_back();
    return true;
}

// ---- property collections ------------------------------------------------------------------

ObjectPtr properties_of(Object& container) {
    // This must come before sync_tags: it brings DisplayTo, DisplayCc and DisplayBcc in line with
    // the recipients, and sync_tags would otherwise add tags from outdated texts. Containers that
    // are not messages, such as attachments, have no such texts and skip the step.
    if (model::is_assignable(container.type(), kMessageType)) refresh_display_names(container);
    ObjectPtr collection = model::child_of(container, "Properties", kPropertyCollectionType);
    if (collection) keep::sync_tags(container, *collection);  // typed values stored by name only
    return collection;
}

namespace {

// Each tag's first position, in one array of slots probed linearly from the tag's hash (no
// block per tag, one probe for most lookups); never more than half full.
class TagPositions {
public:
    // This value also marks a free slot. Emptiness is judged by the position and not by the tag,
    // so a tag of 0 can be stored like any other.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The first position of tag, or kNone.
    std::size_t find(int64_t tag) const {
        // Without slots, the mask size() - 1 would wrap around to the largest number and index
        // nothing valid. With slots, the loop below ends because at least half of them are free.
        if (slots_.empty()) return kNone;
        for (std::size_t i = slot_of(tag);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].pos == kNone) return kNone;
            if (slots_[i].tag == tag) return slots_[i].pos;
        }
    }
    // Records pos for tag unless the tag has a position already (the first one wins).
    void add(int64_t tag, std::size_t pos) {
        // Growth comes before placing, so that place finds a free slot. 16 slots take 8 tags; for
        // the ninth, (8 + 1) * 2 = 18 exceeds 16 and the table doubles to 32. An empty table fails
        // the same test and starts at 16.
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
        std::size_t pos;
    };
    std::size_t slot_of(int64_t tag) const {
        // The final mask picks a slot only because the number of slots is a power of two, which
        // grow keeps by starting at 16 and doubling.
        uint64_t x = static_cast<uint64_t>(tag);  // tags differ in their high bits: mix them down
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        return static_cast<std::size_t>(x) & (slots_.size() - 1);
    }
    void place(int64_t tag, std::size_t pos) {
        // Follows the same probe sequence as find, so a stored tag is met before the first free
        // slot. Slots are never freed one by one, since that would break the sequence; a removal
        // rebuilds the table instead.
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
        std::vector<Slot> old(slots_.size() ? slots_.size() * 2 : 16, Slot{0, kNone});
        // After the swap `old` holds the previous slots and slots_ the larger empty table. Every
        // tag has to be placed again because its slot depends on the table size, and place counts
        // used_ up again from zero.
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
    // This runs parallel to the collection's elements, as does `keyed`, so any callback that adds
    // or removes an element must change both at the same position.
    std::vector<int64_t> tags;    // per element
    // An element that is not an object has 0 in `tags`, which tag_of can also return for a
    // property. This flag is what tells the two apart.
    std::vector<uint8_t> keyed;   // per element: 1 for an object element
    TagPositions first;
    std::size_t objects = 0;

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
    // Each round either uses an installed index or builds one and tries to install it. When the
    // elements changed in between, the new index is thrown away and the loop starts over. On
    // success fn has run exactly once, so a callback may move its captured values out.
    for (;;) {
        // Declared outside the locked block so that, if these pointers turn out to be the last
        // ones to their objects, the objects are destroyed after state_mutex() is released.
        std::vector<std::pair<std::size_t, ObjectPtr>> snapshot;  // dies outside the lock
        std::size_t size = 0;
        bool foreign = false, done = false;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            // This access keeps the index in place, unlike other changes to the list, so a
            // callback that changes the items must update the index in the same call.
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
        // Positions that are missing from the snapshot keep tag 0 and keyed 0, which marks them as
        // not being objects.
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
            // An index found here was installed by another thread while the tags were being read.
            // This one is then dropped, and the next round uses the installed one.
            bool same = s && !s->index && s->items.size() == size;
            for (std::size_t k = 0; same && k < snapshot.size(); ++k) {
                const lists::Element& e = s->items[snapshot[k].first];
                same = e.type() == lists::ElementType::Object && e.object() == snapshot[k].second;
            }
            // The loop above checked only the positions that held objects. Counting the objects
            // again catches an element that was something else in the snapshot and has since
            // become an object, which the index would wrongly list as not keyed.
            if (same && s->items.size() == size) {
                std::size_t objects = 0;
                for (const lists::Element& e : s->items)
                    objects += e.type() == lists::ElementType::Object && e.object() ? 1 : 0;
                same = objects == snapshot.size();
            }
            if (same) {
                // The reference is taken before the move. Moving the unique_ptr leaves the index
                // itself at its address, so the reference stays good for fn while `index` is
                // already null.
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
    // The pointer is copied out while the lock is held, so the property stays alive for the caller
    // even if it is removed from the collection right afterwards. It stays null when the tag is
    // absent or the collection raised an error.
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
    // The low 16 bits of a tag are its type, so replacing them asks for the same property in the
    // other string form: 0x3001001F falls back to 0x3001001E. The exact tag wins when both are
    // present. A caller must decode by the type of the property it gets, as read_string does.
    if (!p && (type == kUnicode || type == kString8))
        p = find_property(collection, (tag & ~int64_t(0xFFFF)) | (type == kUnicode ? kString8 : kUnicode));
    return p;
}

std::vector<ObjectPtr> property_list(Object& collection) {
    // The result keeps the collection's order and includes every object element, also a second one
    // with the same tag that find_property would not return.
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
    // Counts object elements and not distinct tags, which makes it the upper bound for the
    // positions property_at accepts.
    with_tag_index(collection, [&](lists::Items&, TagIndex& index) { n = index.objects; });
    return static_cast<int32_t>(n);
}

ObjectPtr property_at(Object& collection, std::size_t position) {
    ObjectPtr found;
    with_tag_index(collection, [&](lists::Items& items, TagIndex& index) {
        // Positions count object elements only. One past the end gives null and raises nothing
        // here.
        if (position >= index.objects) return;
        // When every element is an object, the two ways of counting agree and the element can be
        // taken directly.
        if (index.objects == items.size()) {
            found = items[position].object();
            return;
        }
        // k advances on keyed elements only. With the elements object A, text, object B, position
        // 1 passes A (k becomes 1), skips the text and returns B.
        for (std::size_t i = 0, k = 0; i < items.size(); ++i)
            if (index.keyed[i] && k++ == position) {
                found = items[i].object();
                return;
            }
    });
    return found;
}

bool put_property(Object& collection, const ObjectPtr& p, bool replace) {
    // Read before with_tag_index is entered, because tag_of takes the property's own lock and must
    // not run under state_mutex().
    int64_t tag = tag_of(*p);
    // Displaced elements are moved here and destroyed when the function returns, after the lock is
    // released. Destroying a property inside the callback could run its cleanup under
    // state_mutex().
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
                trash.push_back(std::move(items[at]));
                items[at] = std::move(e);  // same tag: the index stays right
                return;
            }
            // A new property goes to the end, and the items, both parallel arrays, the position
            // table and the count all change in this one locked step. Leaving one out would make
            // later lookups return the wrong element.
            items.push_back(std::move(e));
            index.tags.push_back(tag);
            index.keyed.push_back(1);
            index.first.add(tag, items.size() - 1);
            ++index.objects;
        }))
        return false;
    // The callback only notes the duplicate, and the error is raised here, once the lock is
    // released. The collection is unchanged in that case.
    if (duplicate) {
        raise_managed("ArgumentException", "An item with the same key has already been added. Key: " +
                                               std::to_string(tag));
        return false;
    }
    return true;
}

bool remove_property(Object& collection, int64_t tag) {
    lists::Trash trash;
    bool removed = false;
    with_tag_index(collection, [&](lists::Items& items, TagIndex& index) {
        // One call removes one element, the first with this tag. With the tags {A, B, A}, removing
        // A leaves {B, A}, and the next lookup of A finds position 1.
        std::size_t at = index.first.find(tag);
        if (at == TagPositions::kNone) return;
        trash.push_back(std::move(items[at]));
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
        index.tags.erase(index.tags.begin() + static_cast<std::ptrdiff_t>(at));
        index.keyed.erase(index.keyed.begin() + static_cast<std::ptrdiff_t>(at));
        index.index_positions();  // later positions moved, and a later element may hold the tag
        removed = true;
    });
    return removed;
}

void clear_properties(Object& collection) {
    lists::Trash trash;
    with_tag_index(collection, [&](lists::Items& items, TagIndex& index) {
        for (auto& e : items) trash.push_back(std::move(e));
        items.clear();
        index.tags.clear();
        index.keyed.clear();
        // On empty arrays this resets the position table and the object count, so the index stays
        // installed and matches the empty collection.
        index.index_positions();
    });
}

// ---- items ------------------------------------------------------------------------------------

ObjectPtr new_message(const std::u16string* sender, const std::u16string* to, const std::u16string* subject,
                      const std::u16string* body) {
    // Texts that are not given stay unset instead of being stored as None. Only the named members
    // are written here; their tags are added when properties_of runs sync_tags.
    ObjectPtr m = new_object(kMessageType);
    if (sender) model::put_text(*m, "SenderEmailAddress", sender);
    // This makes no recipient. The text holds while the message has no Recipients collection;
    // after that refresh_display_names recomputes it from the recipients.
    if (to) model::put_text(*m, "DisplayTo", to);
    if (subject) model::put_text(*m, "Subject", subject);
    if (body) model::put_text(*m, "Body", body);
    return m;
}

// Used where something is to be added, since child_of supplies a collection to write to. Steps
// that only read, such as display_names, call object_of and handle a null result.
ObjectPtr recipients_of(Object& item) { return model::child_of(item, "Recipients", kRecipientCollectionType); }
ObjectPtr attachments_of(Object& item) { return model::child_of(item, "Attachments", kAttachmentCollectionType); }

bool add_recipient(Object& collection, const std::u16string* address, const std::u16string* address_type,
                   const std::u16string* display_name, int32_t recipient_type) {
    ObjectPtr r = new_object(kRecipientType);
    static const std::u16string kSmtp = u"SMTP";
    model::put_text(*r, "EmailAddress", address);
    // The condition groups as (address_type || !address): a given type is kept, an address without
    // a type becomes SMTP, and with neither the type is stored as None.
    model::put_text(*r, "AddressType", address_type || !address ? address_type : &kSmtp);
    // A missing name repeats the address, so the display texts have something to show.
    // to_mail_message leaves out a name that equals the address, which undoes this on the way
    // back.
    model::put_text(*r, "DisplayName", display_name ? display_name : address);
    model::set_int(*r, "RecipientType", recipient_type);
    return append_object(collection, r);
}

std::u16string display_names(Object& item, int32_t recipient_type) {
    std::u16string out;
    ObjectPtr recipients = model::object_of(item, "Recipients");
    for (const ObjectPtr& r : recipients ? objects_in(*recipients) : std::vector<ObjectPtr>()) {
        int64_t type = 0;
        // A recipient without a type is passed over, as is one of another type. The rest are
        // joined in collection order, for example "Ann; Bob".
        if (!model::int_of(*r, "RecipientType", &type) || type != recipient_type) continue;
        std::u16string name;
        model::text_of(*r, "DisplayName", &name);
        if (!out.empty()) out += u"; ";
        out += name;
    }
    return out;
}

int64_t importance_of(Object& message) {
    // The collection is read directly instead of through properties_of, so asking for the
    // importance neither adds a collection nor synchronises any tags.
    ObjectPtr collection = model::object_of(message, "Properties");
    ObjectPtr p = collection ? find_property(*collection, kImportanceTag) : nullptr;
    int32_t v = 1;
    // An absent property or a value outside 0 to 2, such as 5, counts as 1, the normal importance.
    // Callers can therefore map the three values without a range check.
    if (!p || !read_int32(*p, &v) || v < 0 || v > 2) return 1;
    return v;
}

void refresh_display_names(Object& message) {
    static const struct {
        const char* prop;
        int32_t type;
    } kShown[] = {{"DisplayTo", 1}, {"DisplayCc", 2}, {"DisplayBcc", 3}};
    // Without a Recipients collection there is nothing to compute from, so texts set directly, for
    // instance by new_message, are left alone.
    if (!model::object_of(message, "Recipients")) return;
    for (const auto& d : kShown) {
        std::u16string shown = display_names(message, d.type), now;
        bool has = model::text_of(message, d.prop, &now);
        // An existing text is rewritten only when it differs, and a missing one only when there is
        // something to show. When the last recipient of a type is removed, an old "Ann" differs
        // from "" and is replaced by the empty text.
        if (has ? now == shown : shown.empty()) continue;  // nothing shown stays unset
        model::put_text(message, d.prop, &shown);
        // Has to follow put_text, because it copies the member's current value to the tag. Without
        // it a read by tag would still give the old names.
        keep::push_named(message, d.prop);
    }
}

bool add_message_attachment(Object& collection, const std::u16string* name, const ObjectPtr& message) {
    if (!message) {
        raise_null("msg");
        return false;
    }
    return append_object(collection, message_attachment(name, message));
}

bool add_data_attachment(Object& collection, const std::u16string* name, const std::vector<uint8_t>* data) {
    ObjectPtr att = new_attachment(name);
    model::put_bytes(*att, "BinaryData", data);
    return append_object(collection, att);
}

bool add_reference_attachment(Object& collection, const std::u16string* name, const std::u16string* shared_link,
                              const std::u16string* url, const std::u16string* provider_name) {
    // Gathers the three texts in an options object and hands it to the overload below, so both
    // forms build the attachment in the same way.
    ObjectPtr options = new_object(kReferenceOptionsType);
    model::put_text(*options, "SharedLink", shared_link);
    model::put_text(*options, "Url", url);
    model::put_text(*options, "ProviderName", provider_name);
    return add_reference_attachment(collection, name, options);
}

bool add_reference_attachment(Object& collection, const std::u16string* name, const ObjectPtr& options) {
    if (!options) {
        raise_null("options");
        return false;
    }
    ObjectPtr att = new_attachment(name);
    model::set_bool(*att, "IsReference", 1);
    // The options are passed through copy_graph, so the attachment does not share the caller's
    // options object.
    model::put_object(*att, "ReferenceOptions", model::copy_graph(*options));
    return append_object(collection, att);
}

bool replace_attachment(Object& collection, int32_t index, const std::u16string* name, const ObjectPtr& message) {
    if (!message) {
        raise_null("msg");
        return false;
    }
    // The new attachment, with its copy of the message, is complete before the list is entered, so
    // the locked step is only a swap of elements.
    ObjectPtr att = message_attachment(name, message);
    lists::Trash trash;
    bool inside = false;
    lists::Element e = lists::object_element(att);
    if (!lists::with_items(collection, [&](lists::Items& items) {
            // The range is tested inside the callback against the current size, because a check
            // made before it could be outdated by then. The error for a bad index is raised after
            // with_items has returned.
            if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return;
            inside = true;
            trash.push_back(std::move(items[static_cast<std::size_t>(index)]));
            items[static_cast<std::size_t>(index)] = std::move(e);
        }))
        return false;
    if (!inside)
        raise_managed("ArgumentOutOfRangeException",
                      "Index was out of range. Must be non-negative and less than the size of the collection. "
                      "(Parameter 'index')");
    return inside;
}

ObjectPtr embedded_message(Object& object_property) { return model::object_of(object_property, "Message"); }

// ---- conversion ---------------------------------------------------------------------------------

namespace {

// The address collections of a MailMessage and the recipient type each stands for.
struct AddressList {
    const char* property;
    int32_t recipient_type;
};
// The numbers must agree with those in refresh_display_names, which shows type 1 in DisplayTo, 2
// in DisplayCc and 3 in DisplayBcc. Both directions of the conversion use this table.
constexpr AddressList kAddressLists[] = {{"To", 1}, {"CC", 2}, {"Bcc", 3}};
constexpr const char16_t* kEmbeddedMediaType = u"application/vnd.ms-outlook";

// The header collection, copied whole (names, order and values), when there is one.
void copy_headers(Object& from, Object& to) {
    if (ObjectPtr headers = model::object_of(from, "Headers")) model::put_object(to, "Headers", model::copy_graph(*headers));
}

// The bytes of a mail attachment's content stream (none: empty); false when reading a kept
// file object failed (its error is pending).
// The private property that marks a MAPI attachment made from a linked resource.
constexpr const char* kResourceMark = "MailLinkedResource";

bool content_bytes(Object& attachment, std::vector<uint8_t>* out) {
    out->clear();
    ObjectPtr stream = model::object_of(attachment, "ContentStream");
    if (!stream) return true;
    bool kept = stream->kept_stream.load() != nullptr;
    if (model::stream_bytes(*stream, out)) return true;
    out->clear();
    // When the bytes cannot be read, the result depends on whether the stream stands on a kept
    // file object: if it does, this is a failure and the conversion stops; if not, the attachment
    // simply counts as empty.
    return !kept;
}

// A mail attachment's name, bytes and media type as a MAPI data attachment.
bool attachment_to_mapi(Object& mail_attachment, Object& collection) {
    std::vector<uint8_t> data;
    if (!content_bytes(mail_attachment, &data)) return false;
    std::u16string name, media_type;
    bool named = model::text_of(mail_attachment, "Name", &name);
    ObjectPtr type = model::object_of(mail_attachment, "ContentType");
    // The attachment's own name comes first, and the name in its content type is used only when it
    // has none.
    if (!named && type) named = model::text_of(*type, "Name", &name);
    ObjectPtr att = new_attachment(named ? &name : nullptr);
    model::put_bytes(*att, "BinaryData", &data);
    if (type && model::text_of(*type, "MediaType", &media_type)) model::put_text(*att, "MimeTag", &media_type);
    std::u16string id;
    bool has_id = model::text_of(mail_attachment, "ContentId", &id) && !id.empty();
    if (has_id) {
        std::vector<uint8_t> data16 = encode_unicode(id);
        // The content id is stored as a tagged property, where attachment_to_mail looks for it
        // with kContentIdTag.
        put_property(*properties_of(*att), new_property(kContentIdTag, &data16), true);
    }
    // inline: shown in the body by its content id, or given an inline disposition
    ObjectPtr disposition = model::object_of(mail_attachment, "ContentDisposition");
    int64_t shown = 0;
    // IsInline is written in both cases, so an ordinary attachment holds an explicit false. A
    // content id alone is enough for true, whatever the disposition says.
    model::set_bool(*att, "IsInline", has_id || (disposition && model::int_of(*disposition, "Inline", &shown) && shown));
    for (const mail_fields::AttachmentField& f : mail_fields::kAttachmentFields) {
        ObjectPtr from = f.part ? model::object_of(mail_attachment, f.part) : nullptr;
        // A row with a part reads its value from that sub-object, and a mail attachment that lacks
        // the part skips the row. Without a part the value comes from the attachment itself.
        if (f.part && !from) continue;
        Object& source = f.part ? *from : mail_attachment;
        std::u16string t;
        int64_t v = 0;
        if (f.text && model::text_of(source, f.mail, &t)) model::put_text(*att, f.mapi, &t);
        else if (!f.text && model::int_of(source, f.mail, &v)) model::set_int(*att, f.mapi, v);
    }
    // Added last, so a conversion that fails earlier leaves no half-filled attachment in the
    // collection.
    return append_object(collection, att);
}

// A MAPI attachment as a mail attachment: its name, media type (MimeTag) and bytes; an
// embedded message's bytes are its saved state (MapiMessage.load reads them back).
bool attachment_to_mail(Object& mapi_attachment, Object& collection) {
    std::u16string name, media_type;
    // The first name found wins, from the long file name to the display name, and is used for both
    // the attachment and its content type.
    bool named = model::text_of(mapi_attachment, "LongFileName", &name) ||
                 model::text_of(mapi_attachment, "FileName", &name) ||
                 model::text_of(mapi_attachment, "DisplayName", &name);
    std::vector<uint8_t> data;
    ObjectPtr object_data = model::object_of(mapi_attachment, "ObjectData");
    ObjectPtr embedded = object_data ? embedded_message(*object_data) : nullptr;
    if (embedded) {
        std::string state;
        if (!model::state_text(*embedded, &state)) return false;
        data.assign(state.begin(), state.end());
        media_type = kEmbeddedMediaType;
    } else {
        model::bytes_of(mapi_attachment, "BinaryData", &data);
    }
    // An embedded message already has its media type, and the short circuit keeps MimeTag from
    // replacing it. When neither source gives a type, the general octet-stream type is used below.
    bool typed = !media_type.empty() || model::text_of(mapi_attachment, "MimeTag", &media_type);
    ObjectPtr a = new_object(mail_types::kAttachment);
    if (named) model::put_text(*a, "Name", &name);
    ObjectPtr stream = new_object("System.IO.MemoryStream");
    if (!model::put_stream_bytes(*stream, data)) return false;
    model::put_object(*a, "ContentStream", stream);
    ObjectPtr type = new_object(mail_types::kContentType);
    static const std::u16string kOctets = u"application/octet-stream";
    model::put_text(*type, "MediaType", typed ? &media_type : &kOctets);
    if (named) model::put_text(*type, "Name", &name);
    model::put_object(*a, "ContentType", type);
    ObjectPtr props = model::object_of(mapi_attachment, "Properties");
    ObjectPtr id = props ? find_string_property(*props, kContentIdTag) : nullptr;
    std::u16string id_text;
    // The property may be either string type, since find_string_property looks for both. 65001
    // matters for the 8-bit form only and makes read_string decode it as UTF-8.
    if (id && read_string(*id, 65001, &id_text)) model::put_text(*a, "ContentId", &id_text);
    for (const mail_fields::AttachmentField& f : mail_fields::kAttachmentFields) {
        Object& target = f.part ? *type : *a;  // the one part named is the ContentType made above
        std::u16string t;
        int64_t v = 0;
        if (f.text && model::text_of(mapi_attachment, f.mapi, &t)) model::put_text(target, f.mail, &t);
        else if (!f.text && model::int_of(mapi_attachment, f.mapi, &v)) model::set_int(target, f.mail, v);
    }
    return append_object(collection, a);
}

// The message's linked resources (the images its HTML body shows) as MAPI attachments with
// their content ids, each marked so that the way back gives it back as a linked resource.
bool resources_to_mapi(Object& mail, Object& m) {
    ObjectPtr list = model::object_of(mail, "LinkedResources");
    if (!list) return true;
    ObjectPtr collection = attachments_of(m);
    for (const ObjectPtr& r : objects_in(*list)) {
        if (!attachment_to_mapi(*r, *collection)) return false;
        // attachment_to_mapi appends to the end, so the last object is the attachment just made.
        // The mark must be set on it before the next resource is converted.
        model::set_bool(*objects_in(*collection).back(), kResourceMark, 1);
    }
    return true;
}

bool is_resource(Object& mapi_attachment) {
    int64_t v = 0;
    return model::int_of(mapi_attachment, kResourceMark, &v) && v;
}

// A marked MAPI attachment back as a linked resource of the mail message: its content type,
// bytes and content id.
bool resource_to_mail(Object& mapi_attachment, Object& mail) {
    // attachment_to_mail can only append to a collection, so a temporary one receives its result.
    // The content type, stream and id are then taken over, and the rest of the attachment is
    // dropped.
    ObjectPtr scratch = new_object(mail_types::kAttachmentCollection);
    if (!attachment_to_mail(mapi_attachment, *scratch)) return false;
    ObjectPtr a = objects_in(*scratch).back();
    ObjectPtr r = new_object(mail_types::kLinkedResource);
    for (const char* prop : {"ContentType", "ContentStream"}) model::put_object(*r, prop, model::object_of(*a, prop));
    copy_text(*a, "ContentId", *r, "ContentId");
    return append_object(*model::child_of(mail, "LinkedResources", mail_types::kLinkedResourceCollection), r);
}

}  // namespace

namespace {

// An address collection as the text "Name <address>, ..." (ReplyTo's form) and back.
std::u16string addresses_text(Object& list) {
    std::u16string out;
    for (const ObjectPtr& a : objects_in(list)) {
        std::u16string address, name;
        model::text_of(*a, "Address", &address);
        bool named = model::text_of(*a, "DisplayName", &name) && !name.empty();
        if (!out.empty()) out += u", ";
        // A name goes in quotes, with quotes and backslashes inside it escaped, so that a comma in
        // a name is not taken for the separator: "Lee, Ann" stays one entry. An entry without a
        // name is written as the bare address.
        if (named) {
            out += u'"';
            for (char16_t c : name) {
                if (c == u'"' || c == u'\\') out += u'\\';
                out += c;
            }
            out += u"\" <" + address + u">";
        } else {
            out += address;
        }
    }
    return out;
}

void text_addresses(const std::u16string& text, Object& mail, const char* prop) {
    // The parsed addresses are added after any that the list already holds; nothing is cleared
    // first.
    ObjectPtr list = model::child_of(mail, prop, mail_types::kAddressCollection);
    for (const keep::Address& a : keep::parse_addresses(text))
        append_object(*list, keep::address_object(mail_types::kAddress, "Address", "DisplayName", a));
}

// The typed MAPI property as it reads now (a value set by tag included).
bool mapi_int(Object& message, const char* prop, int64_t* out) {
    // Pulling first lets a value that was set by tag replace the member's older one before it is
    // read. This writes to the message, so reading through this helper can change it.
    keep::pull_named(message, prop);
    return model::int_of(message, prop, out);
}

void set_mapi_int(Object& message, const char* prop, int64_t value, bool date) {
    if (date) model::set_datetime(message, prop, value);
    else model::set_int(message, prop, value);
    // Comes after the member is stored, since the push takes the member's current value. DateTime
    // values go through set_datetime so that the member is kept as a date and not as a plain
    // number.
    keep::push_named(message, prop);
}

// The rows of mail_fields.h that a generic step carries, MailMessage -> MapiMessage.
void fields_to_mapi(Object& mail, Object& m) {
    using mail_fields::Kind;
    for (const mail_fields::Field& f : mail_fields::kFields) {
        // A row without a MAPI column has no counterpart to write, and the tests of f.mapi[0]
        // below rely on the name being there.
        if (!f.mapi) continue;
        int64_t v = 0;
        switch (f.kind) {
            case Kind::Text: {
                // a text the mail lacks is none on the converted message's member (a read-only
                // one, such as InternetMessageId, then reads None rather than refusing)
                std::u16string t;
                bool has = model::text_of(mail, f.mail, &t);
                if (!has && f.mapi[0] == 'M') break;  // kept for the way back only
                model::put_text(m, f.mapi, has ? &t : nullptr);
                keep::push_named(m, f.mapi);
                break;
            }
            case Kind::Date:
                if (!model::int_of(mail, f.mail, &v)) break;
                set_mapi_int(m, f.mapi, v, true);
                // DeliveryTime receives the same value, kind bits included. The tag loses the
                // kind, and fields_to_mail compares the two to recover it.
                set_mapi_int(m, "DeliveryTime", v, true);
                break;
            case Kind::Priority:  // MailPriority NORMAL 0, LOW 1, HIGH 2 -> MapiImportance NORMAL 1, LOW 0, HIGH 2
                if (model::int_of(mail, f.mail, &v) && v >= 0 && v <= 2) {
                    // Importance is stored as a tagged property and not as a member, because
                    // importance_of reads it from the collection. The two scales order their
                    // values differently, so 0 becomes 1, 1 becomes 0 and 2 stays 2.
                    std::vector<uint8_t> data = encode_int(v == 0 ? 1 : v == 1 ? 0 : 2, 4);
                    put_property(*properties_of(m), new_property(kImportanceTag, &data), true);
                }
                break;
            case Kind::Sensitivity:  // NONE leaves it unset, NORMAL .. COMPANY_CONFIDENTIAL are 0 .. 3
                // The mail values start one higher because 0 means that none is given: 1 is stored
                // as 0 and 4 as 3. fields_to_mail adds the one again.
                if (model::int_of(mail, f.mail, &v) && v > 0) set_mapi_int(m, f.mapi, v - 1, false);
                break;
            case Kind::Draft: {
                if (!model::int_of(mail, f.mail, &v) || !v) break;
                int64_t flags = 0;
                model::int_of(m, f.mapi, &flags);
                // The flag is added to those already set, so other message flags survive.
                model::set_int(m, f.mapi, flags | mail_fields::kUnsentFlag);
                break;
            }
            case Kind::Address:
                // A MAPI name that begins with M marks a member that holds the mail object
                // unchanged for the way back. Other rows turn the address into the sender's typed
                // properties and their tags.
                if (f.mapi[0] == 'M') {  // kept as given
                    if (ObjectPtr a = model::object_of(mail, f.mail)) model::put_object(m, f.mapi, model::copy_graph(*a));
                } else if (ObjectPtr from = model::object_of(mail, f.mail)) {
                    copy_text(*from, "Address", m, "SenderEmailAddress");
                    copy_text(*from, "DisplayName", m, "SenderName");
                    keep::push_named(m, "SenderEmailAddress");
                    keep::push_named(m, "SenderName");
                }
                break;
            case Kind::Addresses: {
                ObjectPtr list = model::object_of(mail, f.mail);
                // A Recipients row is left to from_mail_message, which knows the recipient type of
                // each list. An empty list writes nothing, so it does not count as a request for a
                // read receipt either.
                if (!list || objects_in(*list).empty() || std::string(f.mapi) == "Recipients") break;
                if (f.mapi[0] == 'M') {
                    model::put_object(m, f.mapi, model::copy_graph(*list));
                    if (std::string(f.mail) == "ReadReceiptTo") {
                        model::set_bool(m, "ReadReceiptRequested", 1);
                        keep::push_named(m, "ReadReceiptRequested");
                    }
                } else {
                    std::u16string t = addresses_text(*list);
                    model::put_text(m, f.mapi, &t);
                    keep::push_named(m, f.mapi);
                }
                break;
            }
            case Kind::Number:  // no row of this kind has a MAPI column
            case Kind::Own:
                break;
        }
    }
}

// The same rows, MapiMessage -> MailMessage.
void fields_to_mail(Object& m, Object& mail) {
    using mail_fields::Kind;
    for (const mail_fields::Field& f : mail_fields::kFields) {
        if (!f.mapi) continue;
        int64_t v = 0;
        switch (f.kind) {
            case Kind::Text: {
                std::u16string t;
                // The pull comes first so that a text stored by tag is the one converted. It
                // updates the member on the source message, so the conversion is not purely a
                // read.
                keep::pull_named(m, f.mapi);
                if (model::text_of(m, f.mapi, &t)) model::put_text(mail, f.mail, &t);
                break;
            }
            case Kind::Date: {
                // the tag keeps no kind: the delivery time's value, when it is the same instant, has it
                int64_t delivered = 0;
                // Looked up before the date's own value, since it serves two purposes: it lends
                // its kind when both are the same instant, and it stands in when the date is
                // missing.
                bool has_delivery = model::int_of(m, "DeliveryTime", &delivered);
                if (mapi_int(m, f.mapi, &v)) {
                    // Only the tick bits are compared, so a UTC delivery time matches a value with
                    // the same ticks and no kind. Taking `delivered` then restores UTC. When the
                    // ticks differ, the tag's value stands.
                    if (has_delivery && (v & civil::kTickMask) == (delivered & civil::kTickMask)) v = delivered;
                    model::set_datetime(mail, f.mail, v);
                } else if (has_delivery) {
                    model::set_datetime(mail, f.mail, delivered);
                }
                break;
            }
            case Kind::Priority:
                v = importance_of(m);
                // Reverses the mapping in fields_to_mapi: 1 becomes 0, 0 becomes 1, and 2 stays 2.
                // importance_of returns nothing outside that range, so the mail message receives a
                // priority in every case.
                model::set_int(mail, f.mail, v == 1 ? 0 : v == 0 ? 1 : 2);
                break;
            case Kind::Sensitivity:
                if (mapi_int(m, f.mapi, &v) && v >= 0 && v <= 3) model::set_int(mail, f.mail, v + 1);
                break;
            case Kind::Draft:
                if (model::int_of(m, f.mapi, &v) && (v & mail_fields::kUnsentFlag)) model::set_bool(mail, f.mail, 1);
                break;
            case Kind::Address:
                if (f.mapi[0] == 'M') {
                    if (ObjectPtr a = model::object_of(m, f.mapi)) model::put_object(mail, f.mail, model::copy_graph(*a));
                } else {
                    std::u16string sender;
                    keep::pull_named(m, "SenderEmailAddress");
                    keep::pull_named(m, "SenderName");
                    // The address decides whether there is a sender at all. A message with only a
                    // sender name gets no address object.
                    if (!model::text_of(m, "SenderEmailAddress", &sender)) break;
                    ObjectPtr from = new_object(mail_types::kAddress);
                    model::put_text(*from, "Address", &sender);
                    copy_text(m, "SenderName", *from, "DisplayName");
                    model::put_object(mail, f.mail, from);
                }
                break;
            case Kind::Addresses: {
                if (std::string(f.mapi) == "Recipients") break;
                if (f.mapi[0] == 'M') {
                    if (ObjectPtr list = model::object_of(m, f.mapi))
                        model::put_object(mail, f.mail, model::copy_graph(*list));
                } else {
                    std::u16string t;
                    keep::pull_named(m, f.mapi);
                    if (model::text_of(m, f.mapi, &t) && !t.empty()) text_addresses(t, mail, f.mail);
                }
                break;
            }
            case Kind::Number:  // no row of this kind has a MAPI column
            case Kind::Own:
                break;
        }
    }
}

}  // namespace

ObjectPtr from_mail_message(Object& mail) {
    ObjectPtr m = new_object(kMessageType);
    copy_text(mail, "Body", *m, "Body");
    copy_text(mail, "HtmlBody", *m, "BodyHtml");
    copy_headers(mail, *m);
    if (ObjectPtr list = model::object_of(mail, "Attachments"))
        for (const ObjectPtr& a : objects_in(*list))
            if (!attachment_to_mapi(*a, *attachments_of(*m))) return nullptr;
    // Runs after the ordinary attachments, so the linked resources follow them in the same MAPI
    // collection. The mark on each is what separates the two groups again in to_mail_message.
    if (!resources_to_mapi(mail, *m)) return nullptr;
    if (ObjectPtr views = model::object_of(mail, "AlternateViews")) {
        if (!objects_in(*views).empty()) {
            // This copy can fail, and the whole conversion then returns null. An empty collection
            // of views is not carried over.
            ObjectPtr copy = model::copy_whole(*views, "The message could not be converted.");
            if (!copy) return nullptr;
            model::put_object(*m, "MailAlternateViews", copy);
        }
    }
    fields_to_mapi(mail, *m);
    // every address of To, CC and Bcc becomes a recipient of that type
    for (const AddressList& l : kAddressLists) {
        ObjectPtr list = model::object_of(mail, l.property);
        if (!list) continue;
        for (const ObjectPtr& a : objects_in(*list)) {
            std::u16string address, name;
            bool has_address = model::text_of(*a, "Address", &address);
            bool has_name = model::text_of(*a, "DisplayName", &name) && !name.empty();
            // No address type is passed, so add_recipient fills in SMTP when there is an address.
            // A missing or empty name is passed as null, which makes the address the display name.
            add_recipient(*recipients_of(*m), has_address ? &address : nullptr, nullptr, has_name ? &name : nullptr,
                          l.recipient_type);
        }
    }
    // Must come after all recipients are added, because DisplayTo, DisplayCc and DisplayBcc are
    // computed from them and pushed to their tags here.
    refresh_display_names(*m);
    return m;
}

ObjectPtr to_mail_message(Object& message) {
    ObjectPtr mail = new_object(mail_types::kMessage);
    copy_text(message, "Body", *mail, "Body");
    std::u16string html;
    if (model::text_of(message, "BodyHtml", &html)) {
        model::put_text(*mail, "HtmlBody", &html);
        // Set only when there is an HTML body, so a message with plain text alone leaves it unset.
        model::set_bool(*mail, "IsBodyHtml", 1);
    }
    copy_headers(message, *mail);
    if (ObjectPtr list = model::object_of(message, "Attachments")) {
        ObjectPtr mail_list = model::child_of(*mail, "Attachments", mail_types::kAttachmentCollection);
        // Marked attachments return to LinkedResources and the others to Attachments. The first
        // one that fails ends the conversion with null.
        for (const ObjectPtr& a : objects_in(*list))
            if (!(is_resource(*a) ? resource_to_mail(*a, *mail) : attachment_to_mail(*a, *mail_list))) return nullptr;
    }
    if (ObjectPtr views = model::object_of(message, "MailAlternateViews"))
        model::put_object(*mail, "AlternateViews", model::copy_graph(*views));
    fields_to_mail(message, *mail);
    // each recipient goes to the address collection of its type (a name that only repeats the
    // address is not kept)
    ObjectPtr recipients = model::object_of(message, "Recipients");
    for (const ObjectPtr& r : recipients ? objects_in(*recipients) : std::vector<ObjectPtr>()) {
        // Stays 0 when the recipient has no type. Neither 0 nor any other value outside 1 to 3
        // matches an address list, so such a recipient does not appear in the mail message.
        int64_t type = 0;
        model::int_of(*r, "RecipientType", &type);
        for (const AddressList& l : kAddressLists) {
            if (l.recipient_type != type) continue;
            ObjectPtr a = new_object(mail_types::kAddress);
            std::u16string address, name;
            bool has_address = model::text_of(*r, "EmailAddress", &address);
            model::put_text(*a, "Address", has_address ? &address : nullptr);
            if (model::text_of(*r, "DisplayName", &name) && !(has_address && name == address))
                model::put_text(*a, "DisplayName", &name);
            ObjectPtr list = model::child_of(*mail, l.property, mail_types::kAddressCollection);
            if (list) append_object(*list, a);
        }
    }
    return mail;
}

// ---- follow-up ----------------------------------------------------------------------------------

ObjectPtr follow_up_of(Object& item) { return model::child_of(item, "FollowUp", kFollowUpOptionsType); }

void set_flag(Object& item, const std::u16string* flag_request, const int64_t* start, const int64_t* due) {
    ObjectPtr f = follow_up_of(item);
    // A null request is passed on and replaces the earlier one, whereas a null start or due date
    // below leaves the earlier date in place.
    model::put_text(*f, "FlagRequest", flag_request);
    if (start) model::set_datetime(*f, "StartDate", *start);
    if (due) model::set_datetime(*f, "DueDate", *due);
    // Setting a flag again reopens an item that was marked completed.
    model::set_bool(*f, "IsCompleted", 0);
}

void set_flag_for_recipients(Object& item, const std::u16string* flag_request, const int64_t* reminder) {
    // Uses the same FollowUp object as set_flag but other members, so the item's own flag, dates
    // and completion are not touched.
    ObjectPtr f = follow_up_of(item);
    model::put_text(*f, "RecipientsFlagRequest", flag_request);
    if (reminder) model::set_datetime(*f, "RecipientsReminderTime", *reminder);
}

void mark_completed(Object& item) { model::set_bool(*follow_up_of(item), "IsCompleted", 1); }

// Drops the whole FollowUp object, including the request and reminder meant for recipients.
// Categories and voting buttons are lists on the item itself and stay.
void clear_flag(Object& item) { model::put_object(item, "FollowUp", nullptr); }

void add_text(Object& item, const char* list, const std::u16string& text) {
    ObjectPtr l = model::child_of(item, list, mail_types::kStringList);
    lists::with_items(*l, [&](lists::Items& items) {
        // The search and the push happen in one with_items call, so no other change to the list
        // can slip in between and leave a duplicate. The comparison is exact, so "Red" and "red"
        // are two entries.
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text && e.text() == text) return;
        lists::Element e = lists::text_element(text);
        items.push_back(std::move(e));
    });
}

bool remove_text(Object& item, const char* list, const std::u16string& text) {
    ObjectPtr l = model::object_of(item, list);
    bool removed = false;
    if (l)
        lists::with_items(*l, [&](lists::Items& items) {
            for (auto it = items.begin(); it != items.end(); ++it) {
                if (it->type() == lists::ElementType::Text && it->text() == text) {
                    // erase invalidates the iterator, so the callback returns at once. Only the
                    // first match is removed, and a missing list gives false without being
                    // created.
                    items.erase(it);
                    removed = true;
                    return;
                }
            }
        });
    return removed;
}

void clear_texts(Object& item, const char* list) {
    if (ObjectPtr l = model::object_of(item, list)) {
        // Declared before with_items so that the removed elements are destroyed after the list
        // access has ended.
        lists::Trash trash;
        lists::with_items(*l, [&](lists::Items& items) {
            for (auto& e : items) trash.push_back(std::move(e));
            items.clear();
        });
    }
}

std::vector<std::u16string> texts_of(Object& item, const char* list) {
    std::vector<std::u16string> out;
    if (ObjectPtr l = model::object_of(item, list))
        lists::with_items(*l, [&](lists::Items& items) {
            for (const lists::Element& e : items)
                if (e.type() == lists::ElementType::Text) out.push_back(e.text());
        });
    return out;
}

ObjectPtr options_of(Object& item) {
    ObjectPtr copy = new_object(kFollowUpOptionsType);
    // The properties are copied to a new object, so changing a member of the result does not
    // change the item until it is passed to set_options.
    if (ObjectPtr f = model::object_of(item, "FollowUp")) model::copy_properties(*f, *copy);
    std::vector<std::u16string> categories = texts_of(item, "Categories");
    std::vector<std::u16string> buttons = texts_of(item, "VotingButtons");
    // The item's lists are the source for these two texts, so they are written after
    // copy_properties and replace whatever it brought over.
    if (!categories.empty()) {
        std::u16string t = joined(categories);
        model::put_text(*copy, "Categories", &t);
    }
    if (!buttons.empty()) {
        std::u16string t = joined(buttons);
        model::put_text(*copy, "VotingButtons", &t);
    }
    return copy;
}

void set_options(Object& item, Object& options) {
    // A new object replaces the old FollowUp instead of being merged into it, so values that
    // `options` does not hold are gone afterwards.
    ObjectPtr f = new_object(kFollowUpOptionsType);
    model::copy_properties(options, *f);
    model::put_object(item, "FollowUp", f);
    for (const char* list : {"Categories", "VotingButtons"}) {
        std::u16string t;
        // A missing text leaves the item's list as it is, while an empty one clears it, because
        // split then gives no parts. "Red; Blue; Red" ends up as Red and Blue, since add_text
        // skips a text already in the list.
        if (!model::text_of(options, list, &t)) continue;
        clear_texts(item, list);
        for (const auto& part : split(t)) add_text(item, list, part);
    }
}

}  // namespace mapi
}  // namespace tarvex_ref
