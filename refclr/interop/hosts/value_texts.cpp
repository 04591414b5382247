// ToString, Equals and GetHashCode of the value objects (see value_texts.h).
#include "hosts/value_texts.h"

#include <string>
#include <vector>

#include "../../common/text.h"
#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "core/mail_types.h"
#include "mime/mime.h"
#include "objects/model.h"
#include "objects/property_store.h"

namespace tarvex_ref {
namespace values {
namespace {

constexpr const char* kContentDisposition = "Tarvex.Email.Mime.ContentDisposition";

// The object's own type answers first (a compare of names), then its assignability.
bool of_type(Object& o, const char* type) { return o.type() == type || model::is_assignable(o.type(), type); }

// `"Name" <address>` (the name's quotes and backslashes escaped), or the bare address.
bool address_text(Object& a, std::u16string* out) {
    std::u16string address, name;
    if (!model::text_of(a, "Address", &address) || address.empty()) return false;
    if (!model::text_of(a, "DisplayName", &name) || name.empty()) {
        *out = address;
        return true;
    }
    std::u16string quoted;
    for (char16_t c : name) {
        if (c == u'"' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    *out = u"\"" + quoted + u"\" <" + address + u">";
    return true;
}

bool addresses_text(Object& list, std::u16string* out) {
    out->clear();
    for (const ObjectPtr& a : behaviour::objects_in(list)) {
        std::u16string one;
        if (!address_text(*a, &one)) continue;
        if (!out->empty()) *out += u", ";
        *out += one;
    }
    return true;
}

// A parameter value as a token, or quoted when it is not one (RFC 2045).
std::u16string parameter_value(const std::u16string& v) {
    bool token = !v.empty();
    for (char16_t c : v)
        token = token && c > 0x20 && c < 0x7F && std::u16string(u"()<>@,;:\\\"/[]?=").find(c) == std::u16string::npos;
    if (token) return v;
    std::u16string quoted = u"\"";
    for (char16_t c : v) {
        if (c == u'"' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    return quoted + u"\"";
}

// The keys of a Parameters dictionary, in the order added (mime.h's layout).
std::vector<std::u16string> parameter_keys(Object& d) {
    std::vector<std::u16string> keys;
    if (ObjectPtr list = model::object_of(d, "Keys"))
        lists::with_items(*list, [&](lists::Items& items) {
            for (const lists::Element& e : items)
                if (e.type() == lists::ElementType::Text) keys.push_back(e.text());
        });
    return keys;
}

// A property that stands for a parameter: its value wins over the dictionary's text.
struct Named {
    const char16_t* key;
    const char* property;
    enum { Text, Number, Date } kind;
};

bool named_value(Object& o, const Named& n, std::u16string* out) {
    int64_t v = 0;
    switch (n.kind) {
        case Named::Text: return model::text_of(o, n.property, out);
        case Named::Number:
            if (!model::int_of(o, n.property, &v)) return false;
            *out = tarvex_ref_text::utf8_to_utf16(std::to_string(v));
            return true;
        case Named::Date:
            if (!model::int_of(o, n.property, &v)) return false;
            *out = tarvex_ref_text::utf8_to_utf16(mime::date_header(v));
            return true;
    }
    return false;
}

// `; key=value` for each parameter: the dictionary's keys in order, then the named properties
// set whose key it lacks; a named property's value stands for its key.
std::u16string parameters_text(Object& o, const std::vector<Named>& named) {
    std::u16string out;
    ObjectPtr d = model::object_of(o, "Parameters");
    std::vector<std::u16string> keys = d ? parameter_keys(*d) : std::vector<std::u16string>();
    auto add = [&](const std::u16string& key, const std::u16string& value) {
        out += u"; " + key + u"=" + parameter_value(value);
    };
    for (const std::u16string& key : keys) {
        const Named* n = nullptr;
        for (const Named& m : named) n = n ? n : (key == m.key ? &m : nullptr);
        std::u16string v;
        if (n ? named_value(o, *n, &v) : model::text_of(*d, ("Value." + tarvex_ref_text::utf8_of(key)).c_str(), &v))
            add(key, v);
    }
    for (const Named& m : named) {
        bool listed = false;
        for (const std::u16string& key : keys) listed = listed || key == m.key;
        std::u16string v;
        if (!listed && named_value(o, m, &v)) add(m.key, v);
    }
    return out;
}

bool content_type_text(Object& o, std::u16string* out) {
    std::u16string media;
    if (!model::text_of(o, "MediaType", &media) || media.empty()) return false;
    static const std::vector<Named> kNamed = {
        {u"charset", "CharSet", Named::Text}, {u"boundary", "Boundary", Named::Text}, {u"name", "Name", Named::Text}};
    *out = media + parameters_text(o, kNamed);
    return true;
}

bool disposition_text(Object& o, std::u16string* out) {
    std::u16string type;
    int64_t is_inline = 0;
    if (!model::text_of(o, "DispositionType", &type) || type.empty()) {
        if (!model::int_of(o, "Inline", &is_inline) || !is_inline) return false;
        type = u"inline";
    }
    static const std::vector<Named> kNamed = {{u"filename", "FileName", Named::Text},
                                              {u"creation-date", "CreationDate", Named::Date},
                                              {u"modification-date", "ModificationDate", Named::Date},
                                              {u"read-date", "ReadDate", Named::Date},
                                              {u"size", "Size", Named::Number}};
    *out = type + parameters_text(o, kNamed);
    return true;
}

}  // namespace

bool text_of(Object& o, std::u16string* out) {
    if (of_type(o, mail_types::kAddress)) return address_text(o, out);
    if (of_type(o, mail_types::kAddressCollection)) return addresses_text(o, out);
    if (of_type(o, mail_types::kContentType)) return content_type_text(o, out);
    if (of_type(o, kContentDisposition)) return disposition_text(o, out);
    return false;
}

namespace {

// A String property's stored text, shared with the store (no copy); false when never set,
// None, of another kind or empty.
bool shared_text(Object& o, const char* prop, model::Value* out) {
    return model::read(o, prop, model::Kind::String, out) == model::Found::Ok && !out->null && out->text->size();
}

bool same_ignoring_ascii_case(const model::Value& x, const model::Value& y) {
    std::size_t n = x.text->size();
    if (n != y.text->size()) return false;
    const char16_t *p = x.text->data(), *q = y.text->data();
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = p[i], d = q[i];
        if (c == d) continue;
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (d >= u'A' && d <= u'Z') d = static_cast<char16_t>(d + 32);
        if (c != d) return false;
    }
    return true;
}

}  // namespace

// The header texts of two addresses are the same, ignoring ASCII case, when their addresses
// are and either neither has a display name or both have the same one (the quoting of a name
// changes no letter and keeps names apart), so those are compared in place; an address with a
// name and one without compare by their texts.
int equals(Object& a, Object& b) {
    model::Value address_a, address_b, name_a, name_b;
    if (!of_type(a, mail_types::kAddress) || !shared_text(a, "Address", &address_a)) return -1;
    if (!of_type(b, mail_types::kAddress) || !shared_text(b, "Address", &address_b)) return 0;
    bool named_a = shared_text(a, "DisplayName", &name_a), named_b = shared_text(b, "DisplayName", &name_b);
    if (named_a == named_b)
        return same_ignoring_ascii_case(address_a, address_b) && (!named_a || same_ignoring_ascii_case(name_a, name_b));
    // the named one's text is `"name" <address>`: the other's bare address can only be that
    // text when it starts with a quote and ends with '>'
    const model::SharedText& bare = *(named_a ? address_b : address_a).text;
    if (bare.data()[0] != u'"' || bare.data()[bare.size() - 1] != u'>') return 0;
    std::u16string x, y;
    if (!of_type(a, mail_types::kAddress) || !address_text(a, &x)) return -1;
    if (!of_type(b, mail_types::kAddress) || !address_text(b, &y)) return 0;
    return tarvex_ref_text::ascii_lower(x) == tarvex_ref_text::ascii_lower(y) ? 1 : 0;
}

bool hash_of(Object& o, int32_t* out) {
    std::u16string t;
    if (!of_type(o, mail_types::kAddress) || !address_text(o, &t)) return false;
    uint32_t h = 2166136261u;  // FNV-1a over the lower-cased text's code units
    for (char16_t c : tarvex_ref_text::ascii_lower(t)) {
        h = (h ^ (c & 0xFF)) * 16777619u;
        h = (h ^ (c >> 8)) * 16777619u;
    }
    *out = static_cast<int32_t>(h);
    return true;
}

}  // namespace values
}  // namespace tarvex_ref
