// The mail message's headers, report requests and attachment parts on the MAPI road (mail_parts.h).
#include "mapi/mail_parts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../../common/text.h"
#include "core/mail_fields.h"
#include "core/mail_types.h"
#include "mapi/mapi_model.h"
#include "mapi/typed_tags.h"
#include "mapi_tags.h"
#include "mime/mime.h"
#include "objects/address.h"
#include "objects/elements.h"
#include "objects/model_helpers.h"

namespace tarvex_ref {
namespace mapi {
namespace parts {

namespace {

constexpr const char* kHeaderCollectionType = "Tarvex.Email.Mime.HeaderCollection";
constexpr int64_t kOnSuccess = 1, kOnFailure = 2;  // DeliveryNotificationOptions
// The units of names and values from which the transport headers text waits for its first read.
constexpr std::size_t kDeferredHeaders = 512;

std::u16string lower(const std::u16string& t) { return tarvex_ref_text::ascii_lower(t); }

// The names of a header collection in order, and the values of one name in order: the values
// added one by one while they still join to its value, else that value alone.
std::vector<std::u16string> header_names(Object& headers) {
    std::vector<std::u16string> names;
    lists::read_items(headers, [&](const lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text) names.push_back(e.text());
    });
    return names;
}

std::vector<std::u16string> header_values(Object& headers, const std::u16string& name) {
    std::string prop = "Header.";  // the name's property: its lower case text after "Header."
    prop.reserve(prop.size() + name.size());
    bool ascii = true;
    for (char16_t c : name) ascii = ascii && c < 0x80;
    if (ascii)
        for (char16_t c : name) prop += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
    else
        prop += tarvex_ref_text::utf8_of(lower(name));
    std::u16string joined;
    if (!model::text_of(headers, prop.c_str(), &joined)) return {};
    return behaviour::header_values(headers, prop.substr(7), joined);
}

// Whether two names are the same but for ASCII case.
bool same_name(std::u16string_view a, std::u16string_view b) {
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// One name's part of the transport headers text, taken from a header collection as it is now:
// the name, its value and the values added one by one, shared with the collection (a text or a
// list element is never changed, only replaced), so a later edit of the collection changes none.
struct HeaderLines {
    std::u16string name;
    model::Value joined;
    std::vector<lists::Element> values;
};

// A name's part, false when the collection holds no value for it.
bool header_lines(Object& headers, const std::u16string& name, HeaderLines* out) {
    std::string key;  // the name in lower case, as header_values makes it
    bool ascii = true;
    for (char16_t c : name) ascii = ascii && c < 0x80;
    if (ascii)
        for (char16_t c : name) key += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
    else
        key = tarvex_ref_text::utf8_of(lower(name));
    if (model::read(headers, ("Header." + key).c_str(), model::Kind::String, &out->joined) != model::Found::Ok ||
        out->joined.null)
        return false;
    out->name = name;
    out->values.clear();
    if (ObjectPtr values = model::object_of(headers, ("Values." + key).c_str()))
        lists::read_items(*values, [&](const lists::Items& items) { out->values.assign(items.begin(), items.end()); });
    return true;
}

// "Name: value" and CR LF appended for each value of a name: the values added one by one while
// they still join to the value, else the value alone (as header_values gives them).
void append_header_lines(const HeaderLines& h, std::u16string* text) {
    std::u16string_view value(h.joined.text->data(), h.joined.text->size());
    auto line = [&](std::u16string_view v) { text->append(h.name).append(u": ").append(v).append(u"\r\n"); };
    std::size_t at = 0;
    bool same = true, any = false;
    for (const lists::Element& e : h.values) {
        if (e.type() != lists::ElementType::Text) continue;
        const std::u16string& v = e.text();
        if (any) same = same && at < value.size() && value[at++] == u',';
        same = same && at + v.size() <= value.size() && value.compare(at, v.size(), v) == 0;
        at += v.size();
        any = true;
    }
    if (!any || !same || at != value.size()) {
        line(value);
        return;
    }
    for (const lists::Element& e : h.values)
        if (e.type() == lists::ElementType::Text) line(e.text());
}

std::u16string transport_text(const std::u16string& first, const std::vector<HeaderLines>& lines) {
    std::u16string text = first;
    for (const HeaderLines& h : lines) append_header_lines(h, &text);
    return text;
}

// The transport headers text of a message, made when it is first read (a message converted
// and saved, or read back, without it costs neither the text nor its tag's bytes).
class TransportHeadersText : public model::TextSource {
public:
    TransportHeadersText(std::u16string first, std::vector<HeaderLines> lines)
        : first_(std::move(first)), lines_(std::move(lines)) {}
    Units make() const override { return transport_text(first_, lines_); }

private:
    std::u16string first_;  // a line that goes before those of the headers
    std::vector<HeaderLines> lines_;
};

// Whether the collection holds the name (ASCII case ignored), read from its names alone: the
// common miss costs no property look-up by a made name.
bool holds_name(Object& headers, const char16_t* name) {
    std::u16string_view want(name);
    bool found = false;
    lists::read_items(headers, [&](const lists::Items& items) {
        for (const lists::Element& e : items) {
            if (found || e.type() != lists::ElementType::Text) continue;
            const std::u16string& t = e.text();
            if (t.size() != want.size()) continue;
            auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
            std::size_t i = 0;
            while (i < t.size() && fold(t[i]) == fold(want[i])) ++i;
            found = i == t.size();
        }
    });
    return found;
}

bool first_value(Object* headers, const char16_t* name, std::u16string* out) {
    if (!headers || !holds_name(*headers, name)) return false;
    std::vector<std::u16string> v = header_values(*headers, name);
    if (v.empty()) return false;
    *out = v.front();
    return true;
}

// A value added to a header collection as HeaderCollection.Add adds it.
void add_header(Object& headers, const std::u16string& name, const std::u16string& value) {
    std::u16string key16 = lower(name);
    bool known = false;
    lists::edit_items(headers, [&](lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text && lower(e.text()) == key16) known = true;
        if (!known) items.push_back(lists::text_element(name));
    });
    std::string key = tarvex_ref_text::utf8_of(key16);
    std::string prop = "Header." + key;
    std::u16string joined;
    bool had = model::text_of(headers, prop.c_str(), &joined);
    ObjectPtr values = model::child_of(headers, ("Values." + key).c_str(), mail_types::kStringList);
    if (had && values)  // a value kept without its own list (one a reader kept) goes first in the list
        lists::edit_items(*values, [&](lists::Items& items) {
            if (items.empty()) items.push_back(lists::text_element(joined));
        });
    joined = had ? joined + u"," + value : value;
    model::put_text(headers, prop.c_str(), &joined);
    if (values) lists::edit_items(*values, [&](lists::Items& items) { items.push_back(lists::text_element(value)); });
}

// Whether a header name is the ASCII name given, case aside.
bool same_ascii_ci(const std::u16string& name, const char* ascii) {
    std::size_t n = std::strlen(ascii);
    if (name.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t a = name[i], b = static_cast<unsigned char>(ascii[i]);
        if ((a >= u'A' && a <= u'Z' ? a + 32 : a) != (b >= u'A' && b <= u'Z' ? b + 32 : b)) return false;
    }
    return true;
}

void put_text_tag(Object& container, int64_t tag, const std::u16string& text) {
    std::vector<uint8_t> data = encode_unicode(text);
    put_property(*stored_properties(container), new_property(tag, &data), true);
}

bool bool_tag(Object& container, int64_t tag, keep::TagCollection& collection) {
    if (!collection.looked) collection.found = model::object_of(container, "Properties");
    collection.looked = true;
    ObjectPtr p = collection.found ? find_property(*collection.found, tag) : nullptr;
    std::vector<uint8_t> data;
    if (!p || !model::bytes_of(*p, "Data", &data)) return false;
    for (uint8_t b : data)
        if (b) return true;
    return false;
}

}  // namespace

void headers_to_mapi(Object& mail, Object* headers, Object* reverse, Object& message, keep::TagCollection& tags) {
    std::u16string first, value;
    std::vector<HeaderLines> lines;
    HeaderLines part;
    bool has_return_path = false;
    for (const std::u16string& name : headers ? header_names(*headers) : std::vector<std::u16string>()) {
        has_return_path = has_return_path || same_name(name, u"return-path");
        if (header_lines(*headers, name, &part)) lines.push_back(std::move(part));
        for (const mail_fields::HeaderTag& h : mail_fields::kHeaderTags)  // a field a tag holds too
            if (same_ascii_ci(name, h.header)) {
                std::vector<std::u16string> values = header_values(*headers, name);
                if (!values.empty()) put_text_tag(message, h.tag, values.front());
            }
    }
    // a reverse path given by the API, not read from a header
    if (!has_return_path && reverse && model::text_of(*reverse, "Address", &value))
        first = u"Return-Path: <" + value + u">\r\n";
    if (!first.empty() || !lines.empty()) {  // each name's part holds a line
        // a text of a few short lines is made now: deferring it would cost more than making it
        std::size_t units = first.size();
        for (const HeaderLines& l : lines) units += l.name.size() + l.joined.text->size();
        if (units < kDeferredHeaders) {
            std::u16string text = transport_text(first, lines);
            model::put_text(message, "TransportMessageHeaders", &text);
        } else {
            model::put_deferred_text(message, "TransportMessageHeaders",
                                     std::make_unique<TransportHeadersText>(std::move(first), std::move(lines)));
        }
        keep::push_named(message, "TransportMessageHeaders", tags);
    }
    int64_t options = 0;
    model::int_of(mail, "DeliveryNotificationOptions", &options);
    bool delivery = (options & kOnSuccess) || first_value(headers, u"Return-Receipt-To", &value);
    if (delivery) {
        std::vector<uint8_t> yes = encode_bool(true);
        put_property(*stored_properties(message), new_property(tags::ORIGINATOR_DELIVERY_REPORT_REQUESTED, &yes), true);
    }
    if (options & kOnFailure) {
        std::vector<uint8_t> yes = encode_bool(true);
        put_property(*stored_properties(message), new_property(tags::ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED, &yes), true);
    }
}

void headers_to_mail(Object& message, Object& mail, ObjectPtr& headers, keep::TagCollection& collection) {
    std::u16string text;
    if (!headers) keep::pull_named(message, "TransportMessageHeaders", collection);
    if (!headers && model::text_of(message, "TransportMessageHeaders", &text)) {
        std::vector<std::vector<std::pair<std::string, std::string>>> blocks;
        if (mime::header_blocks(tarvex_ref_text::utf8_of(text), &blocks) && !blocks.empty()) {
            headers = model::child_of(mail, "Headers", kHeaderCollectionType);
            for (const auto& h : blocks.front())
                add_header(*headers, tarvex_ref_text::utf8_to_utf16(h.first), tarvex_ref_text::utf8_to_utf16(h.second));
        }
    }
    std::u16string path;
    if (!model::object_of(mail, "ReversePath") && first_value(headers.get(), u"Return-Path", &path)) {
        std::vector<keep::Address> found = keep::parse_addresses(path);
        if (found.size() == 1 && !found.front().address.empty())
            model::put_object(mail, "ReversePath", keep::address_object(mail_types::kAddress, "Address", "DisplayName",
                                                                        found.front()));
    }
    // the requests of a message that did not come from a mail message (a Return-Receipt-To
    // header already asks for the delivery report)
    int64_t options = 0;
    std::u16string asked;
    if (!model::int_of(mail, "DeliveryNotificationOptions", &options)) {
        bool by_header = first_value(headers.get(), u"Return-Receipt-To", &asked);
        options = (!by_header && bool_tag(message, tags::ORIGINATOR_DELIVERY_REPORT_REQUESTED, collection) ? kOnSuccess : 0) |
                  (bool_tag(message, tags::ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED, collection) ? kOnFailure : 0);
        if (options) model::set_int(mail, "DeliveryNotificationOptions", options);
    }
}

void part_to_mapi(Object& mail_attachment, Object& mapi_attachment, shared::NewValues& values) {
    static const std::pair<const char*, const char*> kKept[] = {
        {"ContentType", "MailContentType"}, {"ContentDisposition", "MailContentDisposition"}, {"Headers", "MailHeaders"}};
    ObjectPtr headers;  // the last of them
    for (const auto& k : kKept) {
        ObjectPtr o = model::object_of(mail_attachment, k.first);
        if (o) values.object(k.second, model::copy_graph(*o));
        if (&k == &kKept[2]) headers = std::move(o);
    }
    std::u16string location;
    if (first_value(headers.get(), u"Content-Location", &location) && !location.empty())
        put_text_tag(mapi_attachment, tags::ATTACH_CONTENT_LOCATION_W, location);
}

void part_to_mail(Object& mapi_attachment, Object* mapi_properties, Object& mail_attachment, shared::NewValues& values) {
    if (ObjectPtr kept = model::object_of(mapi_attachment, "MailContentDisposition"))
        values.object("ContentDisposition", model::copy_graph(*kept));
    ObjectPtr headers;
    if (ObjectPtr kept = model::object_of(mapi_attachment, "MailHeaders")) {
        headers = model::copy_graph(*kept);
        values.object("Headers", headers);
    }
    std::u16string location, had;
    ObjectPtr p = mapi_properties ? find_string_property(*mapi_properties, tags::ATTACH_CONTENT_LOCATION_W) : nullptr;
    if (p && read_string(*p, 65001, &location) &&
        !first_value(headers.get(), u"Content-Location", &had)) {
        if (!headers) headers = model::child_of(mail_attachment, "Headers", kHeaderCollectionType);
        add_header(*headers, u"Content-Location", location);
    }
}

namespace {

// The keywords of the Keywords lines: split at commas outside quoted strings, a quoted string
// read as its text (a backslash quoting the next character), white space outside them around
// a keyword dropped, empty keywords skipped.
std::vector<std::u16string> keywords_of(Object* headers) {
    std::vector<std::u16string> out;
    if (!headers || !holds_name(*headers, u"Keywords")) return out;  // the common case: none
    for (const std::u16string& line : header_values(*headers, u"Keywords")) {
        std::u16string k;
        std::size_t kept = 0;  // the length without the white space after the last character that counts
        bool quoted = false, had = false;
        for (std::size_t i = 0; i <= line.size(); ++i) {
            char16_t c = i < line.size() ? line[i] : u',';
            if (quoted && c == u'\\' && i + 1 < line.size()) {
                k += line[++i];
                kept = k.size();
            } else if (c == u'"' && i < line.size()) {
                quoted = !quoted;
                had = true;
            } else if (c == u',' && (!quoted || i == line.size())) {
                k.resize(kept);
                if (had || !k.empty()) out.push_back(k);
                k.clear();
                kept = 0;
                quoted = had = false;
            } else if (quoted || (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')) {
                k += c;
                kept = k.size();
            } else if (!k.empty()) {
                k += c;
            }
        }
    }
    return out;
}

// A category as a keyword: a quoted string when it holds what would split or change it.
std::u16string keyword_text(const std::u16string& category) {
    bool plain = !category.empty() && category.find_first_of(u",\"\\") == std::u16string::npos &&
                 category.front() != u' ' && category.back() != u' ' && category.front() != u'\t' &&
                 category.back() != u'\t';
    return plain ? category : tarvex_ref_text::quoted_string(category);
}

}  // namespace

void keywords_to_mapi(Object* mail_headers, Object& message) {
    for (const std::u16string& k : keywords_of(mail_headers)) add_text(message, "Categories", k);
}

void keywords_to_mail(Object& message, Object& mail) {
    if (!model::object_of(message, "Categories")) return;  // never given: the headers say what they say
    std::vector<std::u16string> categories = texts_of(message, "Categories");
    ObjectPtr headers = model::object_of(mail, "Headers");
    if (keywords_of(headers.get()) == categories) return;
    if (headers) {  // the lines that no longer say the categories go, values and all
        lists::edit_items(*headers, [&](lists::Items& items) {
            items.erase(std::remove_if(items.begin(), items.end(), [](const lists::Element& e) {
                            return e.type() == lists::ElementType::Text && lower(e.text()) == u"keywords";
                        }),
                        items.end());
        });
        model::put_text(*headers, "Header.keywords", nullptr);
        if (ObjectPtr values = model::object_of(*headers, "Values.keywords")) {
            lists::Trash trash;
            lists::edit_items(*values, [&](lists::Items& items) { trash.swap(items); });
        }
    }
    if (categories.empty()) return;
    std::u16string joined;
    for (const std::u16string& c : categories) joined += (joined.empty() ? u"" : u", ") + keyword_text(c);
    if (!headers) headers = model::child_of(mail, "Headers", kHeaderCollectionType);
    add_header(*headers, u"Keywords", joined);
}

}  // namespace parts
}  // namespace mapi
}  // namespace tarvex_ref
