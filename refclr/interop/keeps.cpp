#include "keeps.h"

#include <mutex>
#include <string>
#include <vector>

#include "behaviour_support.h"
#include "elements.h"
#include "mapi_model.h"
#include "model.h"

namespace tarvex_ref {
namespace keep {
namespace {

bool white(char16_t u) { return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == u'\v' || u == u'\f'; }

std::u16string trimmed(const std::u16string& t) {
    std::size_t b = 0, e = t.size();
    while (b < e && white(t[b])) ++b;
    while (e > b && white(t[e - 1])) --e;
    return t.substr(b, e - b);
}

// The items of an address list: cut at commas outside double quotes (a backslash inside
// quotes escapes the next unit) and outside <...>.
std::vector<std::u16string> address_items(const std::u16string& text) {
    std::vector<std::u16string> items;
    std::u16string item;
    bool quoted = false, angled = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (quoted && u == u'\\' && i + 1 < text.size()) {
            item += u;
            item += text[++i];
            continue;
        }
        if (u == u'"' && !angled) quoted = !quoted;
        else if (u == u'<' && !quoted) angled = true;
        else if (u == u'>' && !quoted) angled = false;
        else if (u == u',' && !quoted && !angled) {
            items.push_back(std::move(item));
            item.clear();
            continue;
        }
        item += u;
    }
    items.push_back(std::move(item));
    return items;
}

// A display name as written: the quotes around it taken off and the escapes inside undone.
std::u16string unquoted(const std::u16string& name) {
    if (name.size() < 2 || name.front() != u'"' || name.back() != u'"') return name;
    std::u16string out;
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        if (name[i] == u'\\' && i + 2 < name.size()) ++i;
        out += name[i];
    }
    return out;
}

// One trimmed item: `Name <address>` (the last '<' outside quotes, the item ending in '>'),
// else the whole item as the address.
Address parse_item(const std::u16string& item) {
    Address a;
    std::size_t lt = std::u16string::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < item.size(); ++i) {
        if (quoted && item[i] == u'\\') {
            ++i;
            continue;
        }
        if (item[i] == u'"') quoted = !quoted;
        else if (item[i] == u'<' && !quoted) lt = i;
    }
    if (lt == std::u16string::npos || item.back() != u'>') {
        a.address = item;
        return a;
    }
    a.address = trimmed(item.substr(lt + 1, item.size() - lt - 2));
    a.name = unquoted(trimmed(item.substr(0, lt)));
    return a;
}

}  // namespace

std::vector<Address> parse_addresses(const std::u16string& text) {
    std::vector<Address> out;
    for (const std::u16string& raw : address_items(text)) {
        std::u16string item = trimmed(raw);
        if (item.empty()) continue;
        Address a = parse_item(item);
        if (!a.address.empty()) out.push_back(std::move(a));
    }
    return out;
}

ObjectPtr address_object(const char* type, const char* address_prop, const char* name_prop, const Address& a) {
    ObjectPtr o = new_object(type);
    model::put_text(*o, address_prop, &a.address);
    if (name_prop && !a.name.empty()) model::put_text(*o, name_prop, &a.name);
    return o;
}

bool text(Object& o, const char* prop, const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    model::put_text(o, prop, none ? nullptr : &t);
    return true;
}

bool object(Object& o, const char* prop, ManagedHandle h) {
    if (!h) return true;
    ObjectPtr p = require(h);
    if (!p) return false;
    model::put_object(o, prop, p);
    return true;
}

bool record(Object& o, const char* prop, const ObjectArg* r) {
    return object(o, prop, r ? r->handle : nullptr);
}

bool text_object(Object& o, const char* prop, const char* type, const char* text_prop, const char* name_prop,
                 const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    if (none) return true;
    if (!name_prop) {
        std::u16string text = trimmed(t);
        ObjectPtr p = new_object(type);
        model::put_text(*p, text_prop, &text);
        model::put_object(o, prop, p);
        return true;
    }
    std::vector<Address> found = parse_addresses(t);
    if (!found.empty()) model::put_object(o, prop, address_object(type, text_prop, name_prop, found.front()));
    return true;
}

bool text_list(Object& o, const char* prop, const char* list_type, const char* type, const char* text_prop,
               const char* name_prop, const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    if (none) return true;
    ObjectPtr list = model::child_of(o, prop, list_type);
    if (!list) return false;
    if (name_prop) {
        for (const Address& a : parse_addresses(t)) behaviour::append(*list, address_object(type, text_prop, name_prop, a));
        return true;
    }
    for (const std::u16string& raw : address_items(t)) {
        std::u16string item = trimmed(raw);
        if (!item.empty()) behaviour::append(*list, address_object(type, text_prop, nullptr, Address{item, {}}));
    }
    return true;
}

bool object_list(Object& o, const char* prop, const char* list_type, ManagedHandle h) {
    if (!h) return true;
    ObjectPtr item = require(h);
    if (!item) return false;
    ObjectPtr list = model::child_of(o, prop, list_type);
    if (!list) return false;
    behaviour::append(*list, item);
    return true;
}

bool stream(Object& o, const char* prop, const StreamArg* s) {
    if (!s || !s->value) return true;
    if (s->kind == 0) return object(o, prop, s->value);
    ObjectPtr m = new_object("System.IO.MemoryStream");
    if (!model::keep_stream_source(*m, s)) return false;
    model::put_object(o, prop, m);
    return true;
}

Object* child(Object& o, const char* prop, const char* type) {
    ObjectPtr c = model::child_of(o, prop, type);
    return c.get();  // the property keeps it alive
}

}  // namespace keep
}  // namespace tarvex_ref

// ---- typed MAPI properties and their tags --------------------------------------------------

namespace tarvex_ref {
namespace keep {
namespace {

struct Row {
    std::string type, prop;
    int64_t tag;
};

std::mutex& rows_mutex() {
    static std::mutex mu;
    return mu;
}

std::vector<Row>& rows() {
    static std::vector<Row> all;
    return all;
}

// The rows that apply to the item's type.
std::vector<Row> rows_of(const Object& item) {
    std::string type = item.type();
    std::vector<Row> out;
    std::lock_guard<std::mutex> lock(rows_mutex());
    for (const Row& r : rows())
        if (model::is_assignable(type, r.type)) out.push_back(r);
    return out;
}

// The property value as the tag's bytes; false when the property is not set (or None).
bool encoded(Object& item, const char* prop, int64_t tag, std::vector<uint8_t>* out) {
    uint16_t type = mapi::type_of_tag(tag);
    if (type == mapi::kUnicode || type == mapi::kString8) {
        std::u16string t;
        if (!model::text_of(item, prop, &t)) return false;
        if (type == mapi::kUnicode) {
            *out = mapi::encode_unicode(t);
        } else {
            std::string u = behaviour::utf8(t);
            out->assign(u.begin(), u.end());
        }
        return true;
    }
    int64_t v = 0;
    if (!model::int_of(item, prop, &v)) return false;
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

void put_tag(Object& item, Object& collection, const char* prop, int64_t tag) {
    std::vector<uint8_t> data;
    if (encoded(item, prop, tag, &data))
        mapi::put_property(collection, mapi::new_property(tag, &data), true);
    else
        mapi::remove_property(collection, tag);
}

}  // namespace

void register_typed_tags(const TypedTag* defs, std::size_t count) {
    std::lock_guard<std::mutex> lock(rows_mutex());
    for (std::size_t i = 0; i < count; ++i) rows().push_back(Row{defs[i].type, defs[i].prop, defs[i].tag});
}

void pull(Object& item, const char* prop, int64_t tag) {
    ObjectPtr collection = collection_of(item, false);
    if (!collection) return;
    ObjectPtr p = mapi::type_of_tag(tag) == mapi::kUnicode || mapi::type_of_tag(tag) == mapi::kString8
                      ? mapi::find_string_property(*collection, tag)
                      : mapi::find_property(*collection, tag);
    if (!p) return;
    uint16_t type = mapi::type_of_tag(mapi::tag_of(*p));
    if (type == mapi::kUnicode || type == mapi::kString8) {
        std::u16string t;
        if (mapi::read_string(*p, 65001, &t)) model::put_text(item, prop, &t);
        return;
    }
    if (type != mapi::type_of_tag(tag)) return;  // a value of another type stays the tag's own
    int64_t v = 0;
    bool b = false;
    int32_t i = 0;
    switch (type) {
        case mapi::kTime: if (mapi::read_datetime(*p, &v)) model::set_datetime(item, prop, v); break;
        case mapi::kBoolean: if (mapi::read_bool(*p, &b)) model::set_bool(item, prop, b ? 1 : 0); break;
        case mapi::kShort:
        case mapi::kInt32: if (mapi::read_int32(*p, &i)) model::set_int(item, prop, i); break;
        case mapi::kInt64: if (mapi::read_long(*p, &v)) model::set_int(item, prop, v); break;
        default: break;
    }
}

void push(Object& item, const char* prop, int64_t tag) {
    ObjectPtr collection = collection_of(item, true);
    if (collection) put_tag(item, *collection, prop, tag);
}

void sync_tags(Object& item, Object& collection) {
    for (const Row& r : rows_of(item)) {
        std::vector<uint8_t> data;
        bool present = mapi::type_of_tag(r.tag) == mapi::kUnicode ? mapi::find_string_property(collection, r.tag) != nullptr
                                                                  : mapi::find_property(collection, r.tag) != nullptr;
        if (!present && encoded(item, r.prop.c_str(), r.tag, &data))
            mapi::put_property(collection, mapi::new_property(r.tag, &data), true);
    }
}

void push_named(Object& item, const char* prop) {
    for (const Row& r : rows_of(item))
        if (r.prop == prop) push(item, prop, r.tag);
}

void follow_tag(Object& item, int64_t tag) {
    for (const Row& r : rows_of(item)) {
        if (r.tag != tag) continue;
        ObjectPtr collection = collection_of(item, false);
        ObjectPtr p = collection ? mapi::find_property(*collection, tag) : nullptr;
        if (p) {
            pull(item, r.prop.c_str(), r.tag);
        } else if (mapi::type_of_tag(tag) == mapi::kUnicode || mapi::type_of_tag(tag) == mapi::kString8) {
            model::put_text(item, r.prop.c_str(), nullptr);  // a removed text reads None again
        }
    }
}

}  // namespace keep
}  // namespace tarvex_ref
