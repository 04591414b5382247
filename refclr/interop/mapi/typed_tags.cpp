// The typed MAPI properties that are tags of the property store.
#include "mapi/typed_tags.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/civil_time.h"
#include "core/interner.h"
#include "objects/model_helpers.h"
#include "mapi/mapi_model.h"
#include "mapi_tags.h"
#include "objects/model.h"
#include "objects/property_store.h"

namespace tarvex_ref {
namespace keep {
namespace {

struct Row {
    std::string type, prop;
    int64_t tag;
    bool bytes;
};

std::mutex& rows_mutex() {
    static std::mutex mu;
    return mu;
}

// Every registered row; a deque, so the rows a type's index points to never move.
std::deque<Row>& rows() {
    static std::deque<Row> all;
    return all;
}

// The property value as the tag's bytes; false when the property is not set (or None).
// A value has one kind, so the tag type's own kind is read first and a byte array only when
// that fails (`text_read`: a Unicode tag's stored text was looked for already).
bool encoded(Object& item, const char* prop, int64_t tag, std::vector<uint8_t>* out, bool text_read = false) {
    uint16_t type = mapi::type_of_tag(tag);
    if (type == mapi::kUnicode && !text_read) {  // the stored text encoded in place, not copied first
        model::Value v;
        if (model::read(item, prop, model::Kind::String, &v) == model::Found::Ok && !v.null) {
            *out = mapi::encode_unicode(std::u16string_view(v.text->data(), v.text->size()));
            return true;
        }
    }
    if (type == mapi::kUnicode || type == mapi::kString8) {
        std::u16string t;
        if (!model::text_of(item, prop, &t)) return model::bytes_of(item, prop, out);
        if (type == mapi::kUnicode) {
            *out = mapi::encode_unicode(t);
        } else {
            std::string u = tarvex_ref_text::utf8_of(t);
            out->assign(u.begin(), u.end());
        }
        return true;
    }
    int64_t v = 0;
    if (!model::int_of(item, prop, &v)) return model::bytes_of(item, prop, out);  // a byte array's bytes are the tag's
    switch (type) {
        case mapi::kTime: *out = mapi::encode_time(v); return true;
        case mapi::kBoolean: *out = mapi::encode_bool(v != 0); return true;
        case mapi::kShort: *out = mapi::encode_int(v, 2); return true;
        case mapi::kInt32: *out = mapi::encode_int(v, 4); return true;
        case mapi::kInt64: *out = mapi::encode_int(v, 8); return true;
        default: return false;
    }
}

ObjectPtr collection_of(Object& item, bool create) {
    return create ? model::child_of(item, "Properties", mapi::kPropertyCollectionType)
                  : model::object_of(item, "Properties");
}

// Typed properties that an item holds in a child object (a contact's names in its NameInfo,
// its company in its ProfessionalInfo) and that are the item's values of their published tags:
// the tag given, or (0) the tag another container registers for a property of that name, such
// as a recipient's DisplayName.
struct NestedRow {
    const char* type;
    const char* child;
    const char* child_type;
    const char* prop;
    int64_t tag;
};
constexpr const char* kContact = "Tarvex.Email.Mapi.MapiContact";
constexpr const char* kNames = "Tarvex.Email.Mapi.MapiContactNamePropertySet";
constexpr const char* kProfession = "Tarvex.Email.Mapi.MapiContactProfessionalPropertySet";
constexpr NestedRow kNested[] = {
    {kContact, "NameInfo", kNames, "DisplayName", 0},
    {kContact, "NameInfo", kNames, "DisplayNamePrefix", 0},
    {kContact, "NameInfo", kNames, "GivenName", mapi::tags::GIVEN_NAME},
    {kContact, "NameInfo", kNames, "Surname", mapi::tags::SURNAME},
    {kContact, "ProfessionalInfo", kProfession, "CompanyName", mapi::tags::COMPANY_NAME},
    {kContact, "ProfessionalInfo", kProfession, "Title", mapi::tags::TITLE},
};

// The rows that apply to one type, found once per type. The rows are registered as the
// library loads (the generated tables' constructors) and the type graph is fixed, so what
// applies to a type never changes after the first call; an index entry is never removed,
// so a reference to it stays valid without the lock.
struct TypeRows {
    std::vector<const Row*> all;                                              // in registration order
    std::unordered_map<std::string_view, std::vector<const Row*>> by_prop;  // all, by property name
    std::vector<std::pair<const NestedRow*, int64_t>> nested;                // kNested rows with their tags
};

std::unordered_map<const std::string*, TypeRows>& index() {
    static std::unordered_map<const std::string*, TypeRows> by_type;  // by interned type name
    return by_type;
}

bool tag_named(const char* prop, int64_t* tag) {
    for (const Row& r : rows())
        if (r.prop == prop) {
            *tag = r.tag;
            return true;
        }
    return false;
}

const TypeRows& rows_of(const Object& item) {
    const std::string& type = item.type();
    std::lock_guard<std::mutex> lock(rows_mutex());
    auto found = index().find(&type);
    if (found != index().end()) return found->second;
    TypeRows made;
    for (const Row& r : rows())
        if (model::is_assignable(type, r.type)) {
            made.all.push_back(&r);
            made.by_prop[r.prop].push_back(&r);
        }
    int64_t tag = 0;
    for (const NestedRow& n : kNested)
        if (model::is_assignable(type, n.type) && (n.tag ? (tag = n.tag) : tag_named(n.prop, &tag)))
            made.nested.emplace_back(&n, tag);
    return index().emplace(&type, std::move(made)).first->second;
}

// Moved by each registration, so that no remembered answer outlives the index.
std::atomic<uint32_t> g_generation{0};

// A remembered answer of rows_named: made once for a type, name and generation and never
// freed (each is kept in answers()), so a slot's answer can be read without the lock.
struct Answer {
    const std::string* type;
    const char* name;  // a text that lives as long as the process (the index's or interned)
    const std::vector<const Row*>* rows;
    uint32_t generation;
};
constexpr std::size_t kAnswers = 256;
std::atomic<const Answer*> g_answers[kAnswers];

std::map<std::tuple<const std::string*, std::string_view, uint32_t>, std::unique_ptr<Answer>>& answers() {
    static std::map<std::tuple<const std::string*, std::string_view, uint32_t>, std::unique_ptr<Answer>> all;
    return all;  // under rows_mutex()
}

// The rows of the item's type for one property (none: an empty list). Recent answers are
// remembered by interned type and name, the name compared by text (a caller's buffer may hold
// another name later), so a conversion's many steps look neither up again.
const std::vector<const Row*>& rows_named(const Object& item, const char* prop) {
    static const std::vector<const Row*> none;
    const std::string* type = &item.type();
    uint64_t h = (reinterpret_cast<std::uintptr_t>(type) * 0x9E3779B97F4A7C15ull) ^
                 (reinterpret_cast<std::uintptr_t>(prop) * 0xC2B2AE3D27D4EB4Full);
    std::atomic<const Answer*>* pair = &g_answers[(h >> 57) * 2];  // the newer answer first
    uint32_t generation = g_generation.load(std::memory_order_acquire);
    for (int i = 0; i < 2; ++i) {
        const Answer* seen = pair[i].load(std::memory_order_acquire);
        if (seen && seen->type == type && seen->generation == generation && std::strcmp(seen->name, prop) == 0)
            return *seen->rows;
    }
    const TypeRows& t = rows_of(item);
    auto found = t.by_prop.find(std::string_view(prop));
    const char* name = found == t.by_prop.end() ? intern_name(prop)->c_str() : found->first.data();
    const std::vector<const Row*>* rows = found == t.by_prop.end() ? &none : &found->second;
    {
        std::lock_guard<std::mutex> lock(rows_mutex());
        std::unique_ptr<Answer>& a = answers()[std::make_tuple(type, std::string_view(name), generation)];
        if (!a) a.reset(new Answer{type, name, rows, generation});
        pair[1].store(pair[0].load(std::memory_order_acquire), std::memory_order_release);
        pair[0].store(a.get(), std::memory_order_release);
    }
    return *rows;
}

void put_tag(Object& item, Object& collection, const char* prop, int64_t tag) {
    // a text an 8-bit property holds stays 8-bit (an ASCII-format message's)
    int64_t narrow = (tag & ~int64_t(0xFFFF)) | mapi::kString8;
    if (mapi::type_of_tag(tag) == mapi::kUnicode && mapi::find_property(collection, narrow)) tag = narrow;
    std::vector<uint8_t> data;
    bool unicode = mapi::type_of_tag(tag) == mapi::kUnicode;
    if (unicode) {  // the stored text encoded in place; one not made yet stays so, and so do the tag's bytes
        model::Value v;
        if (model::read(item, prop, model::Kind::String, &v) == model::Found::Ok && !v.null) {
            if (v.text->pending()) {
                mapi::put_property(collection, mapi::new_unicode_property(tag, v), true, tag);
            } else {
                data = mapi::encode_unicode(std::u16string_view(v.text->data(), v.text->size()));
                mapi::put_property(collection, mapi::new_property(tag, &data), true, tag);
            }
            return;
        }
    }
    if (encoded(item, prop, tag, &data, unicode))
        mapi::put_property(collection, mapi::new_property(tag, &data), true, tag);
    else
        mapi::remove_property(collection, tag);
}

}  // namespace

void register_typed_tags(const TypedTag* defs, std::size_t count) {
    std::lock_guard<std::mutex> lock(rows_mutex());
    for (std::size_t i = 0; i < count; ++i) rows().push_back(Row{defs[i].type, defs[i].prop, defs[i].tag, defs[i].bytes});
    index().clear();  // at load, before any call: no index entry is held yet
    g_generation.fetch_add(1, std::memory_order_release);
}

namespace {

void pull_from(Object& item, Object& collection, const char* prop, int64_t tag) {
    ObjectPtr p = mapi::type_of_tag(tag) == mapi::kUnicode || mapi::type_of_tag(tag) == mapi::kString8
                      ? mapi::find_string_property(collection, tag)
                      : mapi::find_property(collection, tag);
    if (!p) return;
    uint16_t type = mapi::type_of_tag(mapi::tag_of(*p));
    if (type == mapi::kUnicode || type == mapi::kString8) {
        std::u16string t;
        if (!mapi::read_string(*p, 65001, &t)) return;
        model::Value now;  // a text the property holds already is left in place
        if (model::read(item, prop, model::Kind::String, &now) == model::Found::Ok && !now.null &&
            std::u16string_view(now.text->data(), now.text->size()) == t)
            return;
        model::put_text(item, prop, &t);
        return;
    }
    if (type != mapi::type_of_tag(tag)) return;  // a value of another type stays the tag's own
    int64_t v = 0;
    bool b = false;
    int32_t i = 0;
    switch (type) {
        case mapi::kTime: {
            // the tag holds the instant alone: a value of the same instant keeps its kind (UTC, local)
            int64_t held = 0;
            if (!mapi::read_datetime(*p, &v)) break;
            if (model::int_of(item, prop, &held) && (held & civil::kTickMask) == v) break;
            model::set_datetime(item, prop, v);
            break;
        }
        case mapi::kBoolean: if (mapi::read_bool(*p, &b)) model::set_bool(item, prop, b ? 1 : 0); break;
        case mapi::kShort:
        case mapi::kInt32: if (mapi::read_int32(*p, &i)) model::set_int(item, prop, i); break;
        case mapi::kInt64: if (mapi::read_long(*p, &v)) model::set_int(item, prop, v); break;
        default: break;
    }
}

void pull_bytes_from(Object& item, Object& collection, const char* prop, int64_t tag) {
    ObjectPtr p = mapi::find_property(collection, tag);
    std::vector<uint8_t> data;
    if (p && model::bytes_of(*p, "Data", &data)) model::put_bytes(item, prop, &data);
}

}  // namespace

void pull(Object& item, const char* prop, int64_t tag) {
    ObjectPtr collection = collection_of(item, false);
    if (collection) pull_from(item, *collection, prop, tag);
}

void pull_bytes(Object& item, const char* prop, int64_t tag) {
    ObjectPtr collection = collection_of(item, false);
    if (collection) pull_bytes_from(item, *collection, prop, tag);
}


void push(Object& item, const char* prop, int64_t tag) {
    ObjectPtr collection = collection_of(item, true);
    if (collection) put_tag(item, *collection, prop, tag);
}

void sync_tags(Object& item, Object& collection) {
    // a child's text is the tag's value whenever it is set (the child may have changed since)
    const TypeRows& rows = rows_of(item);
    for (const auto& n : rows.nested) {
        ObjectPtr child = model::object_of(item, n.first->child);
        std::u16string now, tagged;
        if (!child || !model::text_of(*child, n.first->prop, &now)) continue;
        ObjectPtr p = mapi::find_string_property(collection, n.second);
        if (p && mapi::read_string(*p, 65001, &tagged) && tagged == now) continue;
        std::vector<uint8_t> data = mapi::encode_unicode(now);
        mapi::put_property(collection, mapi::new_property(n.second, &data), true);
    }
    for (const Row* r : rows.all) {
        std::vector<uint8_t> data;
        bool present = mapi::type_of_tag(r->tag) == mapi::kUnicode ? mapi::find_string_property(collection, r->tag) != nullptr
                                                                   : mapi::find_property(collection, r->tag) != nullptr;
        if (!present && encoded(item, r->prop.c_str(), r->tag, &data))
            mapi::put_property(collection, mapi::new_property(r->tag, &data), true);
    }
}

void push_named(Object& item, const char* prop) {
    for (const Row* r : rows_named(item, prop)) push(item, prop, r->tag);
}

void pull_named(Object& item, const char* prop) {
    for (const Row* r : rows_named(item, prop)) r->bytes ? pull_bytes(item, prop, r->tag) : pull(item, prop, r->tag);
}

void push_named(Object& item, const char* prop, TagCollection& collection) {
    for (const Row* r : rows_named(item, prop)) {
        if (!collection.found) collection.found = collection_of(item, true);
        collection.looked = true;
        if (collection.found) put_tag(item, *collection.found, prop, r->tag);
    }
}

void pull_named(Object& item, const char* prop, TagCollection& collection) {
    for (const Row* r : rows_named(item, prop)) {
        if (!collection.looked) collection.found = collection_of(item, false);
        collection.looked = true;
        if (!collection.found) return;
        r->bytes ? pull_bytes_from(item, *collection.found, prop, r->tag) : pull_from(item, *collection.found, prop, r->tag);
    }
}

void follow_tag(Object& item, int64_t tag) {
    const TypeRows& rows = rows_of(item);
    for (const auto& n : rows.nested) {
        if (n.second != tag) continue;
        ObjectPtr collection = collection_of(item, false);
        ObjectPtr p = collection ? mapi::find_string_property(*collection, tag) : nullptr;
        std::u16string t;
        if (p && !mapi::read_string(*p, 65001, &t)) continue;
        ObjectPtr child = model::child_of(item, n.first->child, n.first->child_type);
        if (child) model::put_text(*child, n.first->prop, p ? &t : nullptr);
    }
    for (const Row* r : rows.all) {
        if (r->tag != tag) continue;
        ObjectPtr collection = collection_of(item, false);
        ObjectPtr p = collection ? mapi::find_property(*collection, tag) : nullptr;
        if (p && r->bytes) {
            pull_bytes(item, r->prop.c_str(), r->tag);
        } else if (p) {
            pull(item, r->prop.c_str(), r->tag);
        } else if (r->bytes) {
            model::put_bytes(item, r->prop.c_str(), nullptr);  // a removed byte array reads None again
        } else if (mapi::type_of_tag(tag) == mapi::kUnicode || mapi::type_of_tag(tag) == mapi::kString8) {
            model::put_text(item, r->prop.c_str(), nullptr);  // a removed text reads None again
        }
    }
}

}  // namespace keep
}  // namespace tarvex_ref
