// Header values with parameters (RFC 2045, RFC 2231), the ContentType and
// ContentDisposition objects made of them, and the parameter dictionary (mime.h).
#include "mime/mime.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <iconv.h>

#include "../../common/text.h"
#include "objects/model_helpers.h"
#include "objects/list_ops.h"
#include "core/mail_types.h"
#include "mime/mime_internal.h"
#include "objects/model.h"

namespace tarvex_ref {
namespace mime {

namespace {

// Where a key stands in a list of (key, value) pairs [first, end): found by a scan (from the
// end: a key's last place) while the list is short, as most header values' are (one or two
// parameters), and through a map once it holds more than 16, so a value of many stays linear.
// `noted` keeps the map in step with a place given to a key after it is made.
template <typename Key>
class FewKeys {
public:
    template <typename Pairs>
    std::size_t find(const Pairs& list, std::size_t first, const Key& key) {
        if (!indexed_ && list.size() - first > 16) {
            for (std::size_t k = first; k < list.size(); ++k) places_[list[k].first] = k;
            indexed_ = true;
        }
        if (indexed_) {
            auto known = places_.find(key);
            return known == places_.end() ? std::string::npos : known->second;
        }
        for (std::size_t k = list.size(); k-- > first;)
            if (list[k].first == key) return k;
        return std::string::npos;
    }
    void noted(const Key& key, std::size_t at) {
        if (indexed_) places_[key] = at;
    }

private:
    std::unordered_map<Key, std::size_t> places_;
    bool indexed_ = false;
};

}  // namespace

bool parse_parameters(const std::string& text, Parameters* out) {
    std::size_t i = 0, n = text.size();
    auto skip = [&]() {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    std::size_t semi = text.find(';');
    out->value = lower(trim(text.substr(0, semi)));
    if (semi == std::string::npos) return true;
    i = semi + 1;
    // extended (RFC 2231) pieces by name, then section: (encoded, text); each name holds the
    // place in params where it was first met (a plain parameter of that name gives it up)
    std::map<std::string, std::map<int, std::pair<bool, std::string>>> pieces;
    std::vector<std::pair<std::string, std::size_t>> extended;  // name, its place in params
    // each name's last place in params
    const std::size_t first = out->params.size();
    FewKeys<std::string> places;
    auto place_of = [&](const std::string& name) { return places.find(out->params, first, name); };
    auto set_place = [&](const std::string& name, std::size_t at) { places.noted(name, at); };
    std::size_t eq = 0;  // the next '=' at or after i, found again only once i has passed it
    while (i < n) {
        skip();
        if (eq != std::string::npos && eq < i) eq = text.find('=', i);
        std::size_t next = text.find(';', i);
        if (eq == std::string::npos) break;
        if (next < eq) {  // a name with no value ("text/plain; format; ...") or none: passed over
            i = next + 1;
            continue;
        }
        std::string name = lower(trim(text.substr(i, eq - i)));
        bool token = !name.empty();
        for (unsigned char c : name) token = token && c > 0x20 && c < 0x7F && !std::strchr("()<>@,;:\\\"/[]?=", c);
        if (!token && out->odd.empty()) out->odd = name;
        i = eq + 1;
        skip();
        std::string value;
        if (i < n && text[i] == '"') {
            for (++i; i < n && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < n) ++i;
                value += text[i];
            }
            ++i;
            while (i < n && text[i] != ';') ++i;
        } else {
            std::size_t e = text.find(';', i);
            value = trim(text.substr(i, e == std::string::npos ? std::string::npos : e - i));
            i = e == std::string::npos ? n : e;
        }
        ++i;  // the ';'
        std::size_t star = name.find('*');
        if (star == std::string::npos) {
            if (place_of(name) != std::string::npos && out->twice.empty()) out->twice = name;
            set_place(name, out->params.size());
            out->params.emplace_back(name, value);
            continue;
        }
        std::string base = name.substr(0, star), middle = name.substr(star + 1);
        bool encoded = name.back() == '*';
        if (encoded && !middle.empty()) middle.pop_back();
        if (middle.find_first_not_of("0123456789") != std::string::npos && out->odd.empty()) out->odd = name;
        // the section's number; a longer one is held past a billion (a section never reached)
        int section = 0;
        for (char c : middle) {
            if (c < '0' || c > '9') section = -1;
            if (section < 0) break;
            if (section <= 99999999) section = section * 10 + (c - '0');
        }
        auto& sections = pieces[base];
        if (sections.empty()) {
            std::size_t known = place_of(base);
            std::size_t at = known == std::string::npos ? out->params.size() : known;
            if (known == std::string::npos) {
                set_place(base, at);
                out->params.emplace_back(base, std::string());
            } else if (out->twice.empty()) {
                out->twice = base;
            }
            extended.emplace_back(base, at);
            out->extended.push_back(base);
        }
        if (!sections.emplace(section, std::make_pair(encoded, value)).second && out->twice.empty()) out->twice = base;
    }
    // the pieces of each name joined in section order (up to the first one missing), the
    // encoded ones decoded in the charset the first names
    for (const auto& [name, at] : extended) {
        std::string charset, bytes;
        int expected = 0;
        for (const auto& sp : pieces[name]) {
            if (sp.first != expected++) break;
            bool encoded = sp.second.first;
            std::string t = sp.second.second;
            if (encoded && sp.first == 0) {
                std::size_t a = t.find('\''), b = a == std::string::npos ? a : t.find('\'', a + 1);
                if (b == std::string::npos) return refuse("the parameter value \"" + t + "\"");
                charset = lower(t.substr(0, a));
                t = t.substr(b + 1);
            }
            if (encoded) {
                std::string d;
                for (std::size_t k = 0; k < t.size(); ++k) {
                    int h = k + 2 < t.size() && t[k] == '%' ? hex_digit(t[k + 1]) : -1;
                    int l = h >= 0 ? hex_digit(t[k + 2]) : -1;
                    if (h >= 0 && l >= 0) {
                        d += static_cast<char>(h * 16 + l);
                        k += 2;
                    } else {
                        d += t[k];
                    }
                }
                t = d;
            }
            bytes += t;
        }
        std::u16string text16;
        if (!decode_charset(bytes, charset, &text16)) return false;
        out->params[at].second = tarvex_ref_text::utf8_of(text16);
    }
    return true;
}

bool parameter_text(const Parameters& p, const char* name, std::u16string* out) {
    const std::string* v = p.get(name);
    if (!v) return true;
    if (std::find(p.extended.begin(), p.extended.end(), name) == p.extended.end()) return decode_words(*v, out);
    *out = text16(*v);
    return true;
}

namespace {

constexpr const char* kContentDispositionType = "Tarvex.Email.Mime.ContentDisposition";
constexpr const char* kParametersType = "Tarvex.Email.Mime.TrackingStringDictionary";

std::string value_key(const std::u16string& key) { return "Value." + tarvex_ref_text::utf8_of(key); }

// The parameters as the object's Parameters dictionary (parameters_put's layout): each key
// once, in the order first given, with the last value given. Linear in the parameters: the
// keys are added to the list in one step, found again by a hash, and the values are written
// in the order of their property names, so each lands at the end of the sorted store.
void put_parameters(Object& o, const Parameters& p) {
    if (p.params.empty()) return;
    ObjectPtr d = model::child_of(o, "Parameters", kParametersType);
    // each key met (listed before, or given now) and its row in `rows` (SIZE_MAX: none yet)
    std::vector<std::pair<std::u16string, std::size_t>> at;
    FewKeys<std::u16string> places;
    auto find = [&](const std::u16string& k) { return places.find(at, 0, k); };
    auto add = [&](std::u16string k) {
        at.emplace_back(std::move(k), SIZE_MAX);
        places.noted(at.back().first, at.size() - 1);
        return at.size() - 1;
    };
    std::vector<std::pair<std::string, std::u16string>> rows;  // property name, value
    std::vector<std::u16string> keys;
    if (ObjectPtr listed = model::object_of(*d, "Keys"))
        lists::read_items(*listed, [&](const lists::Items& items) {
            for (const lists::Element& e : items)
                if (e.type() == lists::ElementType::Text && find(e.text()) == SIZE_MAX) add(e.text());
        });
    for (const auto& kv : p.params) {
        std::u16string k = tarvex_ref_text::ascii_lower(text16(kv.first));
        std::size_t i = find(k);
        if (i == SIZE_MAX) {
            keys.push_back(k);
            i = add(std::move(k));
        }
        if (at[i].second == SIZE_MAX) {
            at[i].second = rows.size();
            rows.emplace_back(value_key(at[i].first), std::u16string());
        }
        rows[at[i].second].second = text16(kv.second);
    }
    if (!keys.empty()) {
        ObjectPtr list = model::child_of(*d, "Keys", mail_types::kStringList);
        lists::edit_items(*list, [&](lists::Items& items) {
            for (std::u16string& k : keys) items.push_back(lists::text_element(std::move(k)));
        });
    }
    std::sort(rows.begin(), rows.end(),
              [](const std::pair<std::string, std::u16string>& a, const std::pair<std::string, std::u16string>& b) {
                  return a.first < b.first;
              });
    for (const auto& row : rows) model::put_text(*d, row.first.c_str(), &row.second);
}

}  // namespace

// The ContentType of parsed parameters: the media type, the charset, name and boundary
// parameters (the name's encoded words decoded) and every parameter in its dictionary.
// False after raising.
bool content_type_object(const Parameters& p, ObjectPtr* out) {
    ObjectPtr ct = new_object(mail_types::kContentType);
    std::u16string media = text16(p.value.empty() ? "text/plain" : p.value);
    model::put_text(*ct, "MediaType", &media);
    static const struct { const char* param; const char* property; } kNamed[] = {
        {"charset", "CharSet"}, {"name", "Name"}, {"boundary", "Boundary"}};
    for (const auto& n : kNamed) {
        const std::string* v = p.get(n.param);
        if (!v) continue;
        std::u16string t;
        if (n.param[0] == 'n' ? !parameter_text(p, n.param, &t) : (t = text16(*v), false)) return false;
        model::put_text(*ct, n.property, &t);
    }
    put_parameters(*ct, p);
    *out = ct;
    return true;
}

// The ContentDisposition of parsed parameters (RFC 2183): the type, inline for "inline", the
// file name (encoded words decoded), the three dates that read as dates, a size of digits,
// and every parameter in its dictionary. False after raising.
bool disposition_object(const Parameters& p, ObjectPtr* out) {
    ObjectPtr d = new_object(kContentDispositionType);
    std::u16string type = text16(p.value);
    if (!p.value.empty()) model::put_text(*d, "DispositionType", &type);
    model::set_bool(*d, "Inline", p.value == "inline");
    if (p.get("filename")) {
        std::u16string n;
        if (!parameter_text(p, "filename", &n)) return false;
        model::put_text(*d, "FileName", &n);
    }
    static const struct { const char* param; const char* property; } kDates[] = {
        {"creation-date", "CreationDate"}, {"modification-date", "ModificationDate"}, {"read-date", "ReadDate"}};
    for (const auto& k : kDates) {
        int64_t when = 0;
        const std::string* v = p.get(k.param);
        if (v && date_value(*v, &when)) model::set_datetime(*d, k.property, when);
    }
    const std::string* size = p.get("size");
    if (size && !size->empty() && size->size() <= 18 && size->find_first_not_of("0123456789") == std::string::npos)
        model::set_int(*d, "Size", std::atoll(size->c_str()));
    put_parameters(*d, p);
    *out = d;
    return true;
}

// ---- the parameter dictionary, content types and dispositions --------------------------------

namespace {

// The text a refusal names while a constructor's header value is parsed: that value's own
// ("... in ContentType text."), not a mail format's; the call's format comes back after.
class NamedText {
  public:
    explicit NamedText(const char* what) {
        const Call* c = current_call();
        was_ = c ? c->format : nullptr;
        set_format(what);
    }
    ~NamedText() {
        if (const Call* c = current_call()) c->format = was_;
    }
    NamedText(const NamedText&) = delete;
    NamedText& operator=(const NamedText&) = delete;

  private:
    const char* was_;
};

// A header value given to a constructor, parsed by the reader's parameter parser. False
// after raising: an empty text, or one holding a line break, is no header value.
bool parameters_of_text(const std::u16string& text, const char* what, Parameters* out) {
    std::string t = tarvex_ref_text::utf8_of(text);
    if (trim(t).empty() || t.find_first_of("\r\n") != std::string::npos) {
        raise_managed("FormatException", std::string("The specified ") + what + " is invalid.");
        return false;
    }
    // a parameter given twice is refused, as the reader refuses it in a message's header
    if (!parse_parameters(t, out)) return false;
    return out->twice.empty() || refuse("the parameter \"" + out->twice + "\" given twice");
}

}  // namespace

bool parameters_has(Object& d, const std::u16string& key) {
    std::u16string k = tarvex_ref_text::ascii_lower(key);
    bool found = false;
    if (ObjectPtr keys = model::object_of(d, "Keys"))
        lists::read_items(*keys, [&](const lists::Items& items) {
            for (const lists::Element& e : items) found = found || (e.type() == lists::ElementType::Text && e.text() == k);
        });
    return found;
}

void parameters_put(Object& d, const std::u16string& key, const std::u16string* value) {
    std::u16string k = tarvex_ref_text::ascii_lower(key);
    if (!parameters_has(d, k)) {
        ObjectPtr keys = model::child_of(d, "Keys", mail_types::kStringList);
        lists::edit_items(*keys, [&](lists::Items& items) { items.push_back(lists::text_element(k)); });
    }
    model::put_text(d, value_key(k).c_str(), value);
}

bool parameters_remove(Object& d, const std::u16string& key) {
    std::u16string k = tarvex_ref_text::ascii_lower(key);
    bool found = false;
    if (ObjectPtr keys = model::object_of(d, "Keys"))
        lists::edit_items(*keys, [&](lists::Items& items) {
            for (std::size_t i = 0; i < items.size() && !found; ++i)
                if (items[i].type() == lists::ElementType::Text && items[i].text() == k) {
                    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                    found = true;
                }
        });
    if (found) model::put_text(d, value_key(k).c_str(), nullptr);
    return found;
}

void parameters_clear(Object& d) {
    ObjectPtr keys = model::object_of(d, "Keys");
    if (!keys) return;
    std::vector<std::u16string> all;
    lists::edit_items(*keys, [&](lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text) all.push_back(e.text());
        items.clear();
    });
    for (const std::u16string& k : all) model::put_text(d, value_key(k).c_str(), nullptr);
}

bool charset_known(const std::string& name) {
    std::string c = lower(trim(name));
    if (c.empty() || c == "utf-8" || c == "utf8" || c == "us-ascii" || c == "ascii") return true;
    if (!plain_charset_name(c)) return false;
    iconv_t cd = iconv_open("UTF-16LE", c.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

bool parse_content_type(const std::u16string& text, ObjectPtr* out) {
    NamedText named("ContentType");
    Parameters p;
    if (!parameters_of_text(text, "content type", &p)) return false;
    std::size_t slash = p.value.find('/');
    bool token = !p.value.empty() && p.value.find_first_of(" \t\"()<>@,;:\\[]?=") == std::string::npos;
    if (!token || slash == 0 || slash == std::string::npos || slash + 1 == p.value.size() ||
        p.value.find('/', slash + 1) != std::string::npos) {
        raise_managed("FormatException", "The specified content type is invalid.");
        return false;
    }
    const std::string* charset = p.get("charset");
    if (charset && !charset_known(*charset)) {
        raise_managed("NotSupportedException",
                      "The reference managed side does not model the charset \"" + shown(*charset) + "\".");
        return false;
    }
    return content_type_object(p, out);
}

bool parse_content_disposition(const std::u16string& text, ObjectPtr* out) {
    NamedText named("ContentDisposition");
    Parameters p;
    if (!parameters_of_text(text, "content disposition", &p)) return false;
    if (p.value.empty() || p.value.find_first_of(" \t\"()<>@,;:\\/[]?=") != std::string::npos) {
        raise_managed("FormatException", "The specified content disposition is invalid.");
        return false;
    }
    return disposition_object(p, out);
}

}  // namespace mime
}  // namespace tarvex_ref
