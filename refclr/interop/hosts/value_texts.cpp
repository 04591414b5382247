// ToString, Equals and GetHashCode of the value objects (see value_texts.h).
#include "hosts/value_texts.h"

#include <string>
#include <vector>

#include "../../common/case_fold.h"
#include "../../common/text.h"
#include "objects/model_helpers.h"
#include "objects/address.h"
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
    return token ? v : tarvex_ref_text::quoted_string(v);
}

// The keys of a Parameters dictionary, in the order added (mime.h's layout).
std::vector<std::u16string> parameter_keys(Object& d) {
    std::vector<std::u16string> keys;
    if (ObjectPtr list = model::object_of(d, "Keys"))
        lists::read_items(*list, [&](const lists::Items& items) {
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

// The type, then its parameters; without a type (a new object) the parameters alone, so a new
// empty one reads as the empty text.
std::u16string typed_text(const std::u16string& type, const std::u16string& parameters) {
    if (!type.empty() || parameters.empty()) return type + parameters;
    return parameters.substr(2);  // without the "; " before the first
}

bool content_type_text(Object& o, std::u16string* out) {
    std::u16string media;
    model::text_of(o, "MediaType", &media);
    static const std::vector<Named> kNamed = {
        {u"charset", "CharSet", Named::Text}, {u"boundary", "Boundary", Named::Text}, {u"name", "Name", Named::Text}};
    *out = typed_text(media, parameters_text(o, kNamed));
    return true;
}

bool disposition_text(Object& o, std::u16string* out) {
    std::u16string type;
    int64_t is_inline = 0;
    if (!model::text_of(o, "DispositionType", &type) || type.empty()) {
        type.clear();
        if (model::int_of(o, "Inline", &is_inline) && is_inline) type = u"inline";
    }
    static const std::vector<Named> kNamed = {{u"filename", "FileName", Named::Text},
                                              {u"creation-date", "CreationDate", Named::Date},
                                              {u"modification-date", "ModificationDate", Named::Date},
                                              {u"read-date", "ReadDate", Named::Date},
                                              {u"size", "Size", Named::Number}};
    *out = typed_text(type, parameters_text(o, kNamed));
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

int equals(Object& a, Object& b) { return keep::address_equals(a, b); }

bool hash_of(Object& o, int32_t* out) {
    std::u16string t;
    if (!of_type(o, mail_types::kAddress) || !address_text(o, &t)) return false;
    uint32_t h = 2166136261u;  // FNV-1a over the case-folded text's code units
    for (char16_t c : tarvex_ref_text::fold_case(t)) {
        h = (h ^ (c & 0xFF)) * 16777619u;
        h = (h ^ (c >> 8)) * 16777619u;
    }
    *out = static_cast<int32_t>(h);
    return true;
}

}  // namespace values
}  // namespace tarvex_ref
