// The MIME reader (mime.h): a message's text into a MailMessage, its headers, bodies,
// attachments, alternate views and linked resources.
#include "mime.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../common/text.h"
#include "behaviour_support.h"
#include "keeps.h"
#include "list_ops.h"
#include "mail_fields.h"
#include "mail_types.h"
#include "mime_internal.h"
#include "model.h"

namespace tarvex_ref {
namespace mime {

namespace {

constexpr const char* kHeaderCollectionType = "Tarvex.Email.Mime.HeaderCollection";
constexpr const char* kStreamType = "System.IO.MemoryStream";

std::string header(const Headers& h, const char* name) {
    for (const auto& kv : h)
        if (same_name(kv.first, name)) return kv.second;
    return std::string();
}

// The headers from line `at` to the first empty line (unfolded: a line beginning with white
// space continues the one before it), the body after it. False after raising.
bool read_entity(const Lines& lines, std::size_t at, std::size_t end, Entity* out) {
    for (; at < end && !lines[at].empty(); ++at) {
        std::string_view l = lines[at];
        if ((l[0] == ' ' || l[0] == '\t') && !out->headers.empty()) {
            out->headers.back().second += l;
            continue;
        }
        std::size_t colon = l.find(':');
        std::string name = colon == std::string::npos ? std::string() : std::string(l.substr(0, colon));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        bool named = !name.empty();
        for (unsigned char c : name) named = named && c > 0x20 && c < 0x7F;
        if (!named) return refuse("the header line \"" + std::string(l.substr(0, 40)) + "\"");
        out->headers.emplace_back(name, l.substr(colon + 1));
    }
    // the white space after the colon is not the value's; the value keeps the rest. The value
    // kept in the header collection drops only the one blank a writer puts after the colon.
    auto blank = [](const std::string& v, std::size_t i) { return v.size() > i && (v[i] == ' ' || v[i] == '\t'); };
    for (std::size_t i = 0; i < out->headers.size(); ++i) {
        std::string& v = out->headers[i].second;
        if (blank(v, 0) && blank(v, 1)) out->raw.emplace_back(i, v.substr(1));
        v.erase(0, v.find_first_not_of(" \t"));
    }
    out->body = at < end ? at + 1 : end;
    out->end = end;
    return true;
}

std::string joined(const Lines& lines, std::size_t b, std::size_t e) {
    std::string out;
    for (std::size_t i = b; i < e; ++i) {
        if (i > b) out += '\n';
        out += lines[i];
    }
    return out;
}

// The body of a leaf entity as bytes, its transfer encoding undone. False after raising.
bool leaf_bytes(const Lines& lines, const Entity& e, std::string* out) {
    std::string raw = joined(lines, e.body, e.end);
    if (e.terminated && e.body < e.end) raw += '\n';
    std::string cte = lower(header(e.headers, "content-transfer-encoding"));
    if (cte.empty() || cte == "7bit" || cte == "8bit" || cte == "binary") {
        *out = raw;
        return true;
    }
    if (cte == "base64") return decode_base64(raw, out);
    if (cte == "quoted-printable") {
        *out = decode_quoted_printable(raw, false);
        return true;
    }
    return refuse("the transfer encoding \"" + cte + "\"");
}

// The headers into the object's new header collection (the HeaderCollection layout: the
// names in the order first met as list storage, each value in "Header.<name in lower case>",
// a repeated name's values joined with commas there and kept apart in "Values.<name>").
// The values kept are the raw ones where `raw` has them (leading blanks).
void keep_headers(Object& o, const Headers& h, const std::vector<std::pair<std::size_t, std::string>>& raw) {
    if (h.empty()) return;
    auto value_of = [&](std::size_t i) -> const std::string& {
        for (const auto& r : raw)
            if (r.first == i) return r.second;
        return h[i].second;
    };
    struct Name {
        std::string key;          // lower case
        std::size_t first;        // the header giving its spelling
        std::vector<std::size_t> more;  // the headers repeating it
    };
    std::vector<Name> names;
    names.reserve(h.size());
    for (std::size_t i = 0; i < h.size(); ++i) {
        std::string key = lower(h[i].first);
        Name* found = nullptr;
        for (Name& n : names)
            if (n.key == key) found = &n;
        if (found) found->more.push_back(i);
        else names.push_back(Name{std::move(key), i, {}});
    }
    // the value properties of the headers most messages have, as names that stay put (the
    // interner finds them by address)
    static constexpr std::string_view kCommon[] = {"Header.from", "Header.to", "Header.cc", "Header.subject", "Header.date",
                                          "Header.message-id", "Header.mime-version", "Header.content-type",
                                          "Header.content-transfer-encoding", "Header.content-disposition",
                                          "Header.received", "Header.sender", "Header.reply-to"};
    ObjectPtr headers = model::child_of(o, "Headers", kHeaderCollectionType);
    lists::with_items(*headers, [&](lists::Items& items) {
        for (const Name& n : names) items.push_back(lists::text_element(text16(h[n.first].first)));
    });
    for (const Name& n : names) {
        std::string joined_value = value_of(n.first);
        for (std::size_t i : n.more) joined_value += "," + value_of(i);
        std::u16string v = text16(joined_value);
        std::string prop = "Header." + n.key;
        const char* name = prop.c_str();
        for (std::string_view c : kCommon)
            if (c == prop) name = c.data();  // a literal's: NUL-terminated
        model::put_text(*headers, name, &v);
        if (n.more.empty()) continue;
        ObjectPtr values = model::child_of(*headers, ("Values." + n.key).c_str(), mail_types::kStringList);
        lists::with_items(*values, [&](lists::Items& items) {
            items.push_back(lists::text_element(text16(value_of(n.first))));
            for (std::size_t i : n.more) items.push_back(lists::text_element(text16(value_of(i))));
        });
    }
}

// What a message is made of as its entities are read.
struct Reading {
    const Lines& lines;
    Object& mail;
    bool has_text = false, has_html = false;
    int depth = 0;  // multipart bodies open around the entity read now
};

// Multipart bodies nested deeper than this are refused, so that text made to nest without end
// cannot exhaust the stack.
constexpr int kMaxDepth = 32;

bool read_part(Reading& r, const Entity& e, const std::string& within);

bool text_of_leaf(Reading& r, const Entity& e, const Parameters& type, std::u16string* out) {
    std::string bytes;
    if (!leaf_bytes(r.lines, e, &bytes)) return false;
    const std::string* charset = type.get("charset");
    return decode_charset(bytes, charset ? *charset : std::string(), out);
}

// The name a part's headers give it: the disposition's file name, else the type's name
// (encoded words decoded, as mail programs write them there). False after raising.
bool part_name(const Parameters& type, const Parameters& disposition, std::u16string* out, bool* named) {
    const std::string* name = disposition.get("filename");
    if (!name) name = type.get("name");
    *named = name != nullptr;
    return !name || decode_words(*name, out);
}

// A leaf part as an attachment, an alternate view or a linked resource: its content type,
// its content id and its bytes. False after raising.
bool content_part(Reading& r, const Entity& e, const Parameters& type, const char* type_name, ObjectPtr* out) {
    std::string bytes;
    if (!leaf_bytes(r.lines, e, &bytes)) return false;
    ObjectPtr o = new_object(type_name);
    ObjectPtr ct;
    if (!content_type_object(type, &ct)) return false;
    model::put_object(*o, "ContentType", ct);
    static const char* const kEncodings[] = {"quoted-printable", "base64", "7bit", "8bit", "binary"};
    std::string cte = lower(trim(header(e.headers, "content-transfer-encoding")));
    if (cte.empty()) cte = "7bit";  // MIME's default
    for (int64_t k = 0; k < 5; ++k)
        if (cte == kEncodings[k]) model::set_int(*o, "TransferEncoding", k);
    std::string id = header(e.headers, "content-id");
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    if (!id.empty()) {
        std::u16string id16 = text16(id);
        model::put_text(*o, "ContentId", &id16);
    }
    ObjectPtr stream = new_object(kStreamType);
    if (!model::put_stream_bytes(*stream, std::vector<uint8_t>(bytes.begin(), bytes.end()))) return false;
    model::put_object(*o, "ContentStream", stream);
    *out = o;
    return true;
}

// A message/* part that is a whole message of its own (kept as its text, an embedded message).
bool embedded_type(const std::string& media) { return media == "message/rfc822" || media == "message/global"; }

// The message/* parts read as an attachment holding their text: the embedded messages and
// the reports a delivery or a read notice carries.
bool message_leaf(const std::string& media) {
    return embedded_type(media) || media == "message/delivery-status" || media == "message/global-delivery-status" ||
           media == "message/disposition-notification" || media == "message/feedback-report";
}

bool add_attachment(Reading& r, const Entity& e, const Parameters& type) {
    Parameters disposition;
    std::string disposition_text = header(e.headers, "content-disposition");
    if (!parse_parameters(disposition_text, &disposition)) return false;
    std::u16string n;
    bool named = false;
    if (!part_name(type, disposition, &n, &named)) return false;
    ObjectPtr a;
    if (!content_part(r, e, type, mail_types::kAttachment, &a)) return false;
    if (named) {
        model::put_text(*a, "Name", &n);
        model::put_text(*model::object_of(*a, "ContentType"), "Name", &n);
    }
    if (!disposition_text.empty()) {
        ObjectPtr d;
        if (!disposition_object(disposition, &d)) return false;
        model::put_object(*a, "ContentDisposition", d);
    }
    if (embedded_type(type.value)) model::set_bool(*a, "IsEmbeddedMessage", 1);
    keep_headers(*a, e.headers, e.raw);
    behaviour::append(*model::child_of(r.mail, "Attachments", mail_types::kAttachmentCollection), a);
    return true;
}

// The parts of a multipart entity, each read as an entity: the line of the first delimiter
// in *first, of the closing one (or the end) in *close; a body with no delimiter, or only
// the closing one, has no part (all of it before the close is the preamble). False after
// raising.
bool parts_of(Reading& r, const Entity& e, const Parameters& type, std::vector<Entity>* parts, std::size_t* first,
              std::size_t* close) {
    if (r.depth >= kMaxDepth) return refuse("multipart bodies nested deeper than " + std::to_string(kMaxDepth));
    const std::string* boundary = type.get("boundary");
    if (!boundary || boundary->empty()) return refuse("a " + type.value + " body without a boundary");
    std::string delimiter = "--" + *boundary;
    auto kind = [&](std::string_view l) {  // 0 no delimiter, 1 a delimiter, 2 the closing one
        if (l.compare(0, delimiter.size(), delimiter) != 0) return 0;
        std::size_t at = delimiter.size();
        bool closing = l.compare(at, 2, "--") == 0;
        if (closing) at += 2;
        if (l.find_first_not_of(" \t", at) != std::string::npos) return 0;
        return closing ? 2 : 1;
    };
    std::size_t i = e.body;
    while (i < e.end && kind(r.lines[i]) == 0) ++i;
    *first = *close = i;
    if (i == e.end || kind(r.lines[i]) == 2) return true;
    bool closed = false;
    while (i < e.end && !closed) {
        std::size_t start = ++i;
        while (i < e.end && kind(r.lines[i]) == 0) ++i;
        closed = i == e.end || kind(r.lines[i]) == 2;
        parts->emplace_back();
        if (!read_entity(r.lines, start, i, &parts->back())) return false;
    }
    *close = i;
    return true;
}

// The parts of a multipart/mixed, multipart/alternative or multipart/report entity (a report
// reads as mixed: its text, then the report and the message it is about as attachments),
// each read as an entity. False after raising.
bool read_multipart(Reading& r, const Entity& e, const Parameters& type, bool top) {
    std::vector<Entity> parts;
    std::size_t first = 0, close = 0;
    if (!parts_of(r, e, type, &parts, &first, &close)) return false;
    std::u16string preamble = text16(joined(r.lines, e.body, first));
    if (top && !preamble.empty()) model::put_text(r.mail, "Preamble", &preamble);
    const std::string& within = type.value == "multipart/alternative" ? type.value : std::string("multipart/mixed");
    for (const Entity& part : parts) {
        ++r.depth;
        bool ok = read_part(r, part, within);
        --r.depth;
        if (!ok) return false;
    }
    std::u16string epilogue = text16(joined(r.lines, std::min(close + 1, e.end), e.end));
    if (top && !epilogue.empty()) model::put_text(r.mail, "Epilogue", &epilogue);
    return true;
}

// A part of multipart/related other than its root, as a linked resource of `owner`'s
// collection. False after raising.
bool add_resource(Reading& r, const Entity& e, Object& owner) {
    Parameters type, disposition;
    if (!parse_parameters(header(e.headers, "content-type"), &type) ||
        !parse_parameters(header(e.headers, "content-disposition"), &disposition))
        return false;
    if (type.value.empty()) type.value = "text/plain";
    if (type.value.compare(0, 10, "multipart/") == 0 || type.value.compare(0, 8, "message/") == 0)
        return refuse("the media type \"" + type.value + "\" in multipart/related");
    ObjectPtr o;
    std::u16string n;
    bool named = false;
    if (!part_name(type, disposition, &n, &named) || !content_part(r, e, type, mail_types::kLinkedResource, &o))
        return false;
    if (named) model::put_text(*model::object_of(*o, "ContentType"), "Name", &n);
    behaviour::append(*model::child_of(owner, "LinkedResources", mail_types::kLinkedResourceCollection), o);
    return true;
}

// multipart/related in multipart/alternative after the HTML body: an alternate view (the
// first part) with its linked resources (the others). False after raising.
bool read_view(Reading& r, const Entity& e, const Parameters& type) {
    std::vector<Entity> parts;
    std::size_t first = 0, close = 0;
    if (!parts_of(r, e, type, &parts, &first, &close)) return false;
    if (parts.empty()) return true;
    Parameters view_type;
    if (!parse_parameters(header(parts[0].headers, "content-type"), &view_type)) return false;
    if (view_type.value.compare(0, 10, "multipart/") == 0 || view_type.value.compare(0, 8, "message/") == 0)
        return refuse("the media type \"" + view_type.value + "\" in multipart/related");
    ObjectPtr view;
    if (!content_part(r, parts[0], view_type, mail_types::kAlternateView, &view)) return false;
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (!add_resource(r, parts[i], *view)) return false;
    behaviour::append(*model::child_of(r.mail, "AlternateViews", mail_types::kAlternateViewCollection), view);
    return true;
}

// multipart/related elsewhere: its root (the part whose Content-ID the start parameter
// names, else the first) read as the part it is, so HTML gives the HTML body and
// multipart/alternative the bodies; the other parts are the message's linked resources.
bool read_related(Reading& r, const Entity& e, const Parameters& type, bool top) {
    std::vector<Entity> parts;
    std::size_t first = 0, close = 0;
    if (!parts_of(r, e, type, &parts, &first, &close)) return false;
    std::u16string preamble = text16(joined(r.lines, e.body, first));
    std::u16string epilogue = text16(joined(r.lines, std::min(close + 1, e.end), e.end));
    if (top && !preamble.empty()) model::put_text(r.mail, "Preamble", &preamble);
    if (top && !epilogue.empty()) model::put_text(r.mail, "Epilogue", &epilogue);
    std::size_t root = 0;
    if (const std::string* start = type.get("start"))
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (trim(header(parts[i].headers, "content-id")) == trim(*start)) root = i;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        ++r.depth;
        bool ok = i == root ? read_part(r, parts[i], type.value) : add_resource(r, parts[i], r.mail);
        --r.depth;
        if (!ok) return false;
    }
    return true;
}

// One entity of the message. `within` is the media type of the multipart holding it ("" at
// the top): text parts fill the bodies, other parts (and text that is an attachment, or a
// second text of a kind) become attachments; in multipart/alternative the plain text and the
// HTML are the bodies, and another text (text/enriched, a second HTML) an alternate view.
bool read_part(Reading& r, const Entity& e, const std::string& within) {
    Parameters type;
    if (!parse_parameters(header(e.headers, "content-type"), &type)) return false;
    if (type.value.empty()) type.value = "text/plain";
    bool in_alternative = within == "multipart/alternative";
    if (type.value == "multipart/mixed" || type.value == "multipart/alternative" || type.value == "multipart/report") {
        if (in_alternative) return refuse(type.value + " inside multipart/alternative");
        if (type.value == "multipart/alternative" && (r.has_text || r.has_html))
            return refuse("a second multipart/alternative body");
        return read_multipart(r, e, type, within.empty());
    }
    if (type.value == "multipart/related")
        return in_alternative && r.has_html ? read_view(r, e, type) : read_related(r, e, type, within.empty());
    if (type.value.compare(0, 10, "multipart/") == 0 || (type.value.compare(0, 8, "message/") == 0 && !message_leaf(type.value)))
        return refuse("the media type \"" + type.value + "\"");
    Parameters disposition;
    if (!parse_parameters(header(e.headers, "content-disposition"), &disposition)) return false;
    bool named = disposition.get("filename") || type.get("name");
    bool attached = disposition.value == "attachment" || named;
    bool plain = type.value == "text/plain", html = type.value == "text/html";
    if (in_alternative) {
        if (type.value.compare(0, 5, "text/") != 0 || attached)
            return refuse("the part of media type \"" + type.value + "\" in multipart/alternative");
        if (!(plain && !r.has_text) && !(html && !r.has_html)) {
            ObjectPtr view;
            if (!content_part(r, e, type, mail_types::kAlternateView, &view)) return false;
            behaviour::append(*model::child_of(r.mail, "AlternateViews", mail_types::kAlternateViewCollection), view);
            return true;
        }
    }
    if (!attached && ((plain && !r.has_text) || (html && !r.has_html))) {
        std::u16string text;
        if (!text_of_leaf(r, e, type, &text)) return false;
        if (plain) {
            model::put_text(r.mail, "Body", &text);
            r.has_text = true;
        } else {
            model::put_text(r.mail, "HtmlBody", &text);
            model::set_bool(r.mail, "IsBodyHtml", 1);
            r.has_html = true;
        }
        return true;
    }
    return add_attachment(r, e, type);
}

// A noncharacter, put between the "=" and "?" of each "=?" inside a quoted string so that no
// encoded word is read there (RFC 2047 section 5), and taken out again after decoding; an
// address header holding it is refused.
constexpr char16_t kNotAWord = u'\uFFFF';

std::u16string quoted_words_kept(const std::u16string& t) {
    std::u16string out;
    out.reserve(t.size());
    bool quoted = false;
    int comment = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char16_t c = t[i];
        out += c;
        if (c == u'\\' && (quoted || comment) && i + 1 < t.size()) {
            out += t[++i];
        } else if (c == u'"' && !comment) {
            quoted = !quoted;
        } else if (c == u'(' && !quoted) {
            ++comment;
        } else if (c == u')' && !quoted && comment) {
            --comment;
        } else if (quoted && c == u'=' && i + 1 < t.size() && t[i + 1] == u'?') {
            out += kNotAWord;
        }
    }
    return out;
}

bool read_addresses(Object& mail, const std::string& raw, const char* property, bool one) {
    std::u16string text = text16(raw);
    bool marked = text.find(u"=?") != std::u16string::npos && text.find(u'"') != std::u16string::npos;
    if (marked && text.find(kNotAWord) != std::u16string::npos) return refuse("the character U+FFFF in an address header");
    std::vector<keep::Address> found = keep::parse_addresses(marked ? quoted_words_kept(text) : text);
    for (keep::Address& a : found) {
        std::u16string name;
        if (!decode_words(tarvex_ref_text::utf8_of(a.name), &name)) return false;
        if (marked) {
            name.erase(std::remove(name.begin(), name.end(), kNotAWord), name.end());
            a.address.erase(std::remove(a.address.begin(), a.address.end(), kNotAWord), a.address.end());
        }
        a.name = name;
        ObjectPtr address = keep::address_object(mail_types::kAddress, "Address", "DisplayName", a);
        if (one) {
            model::put_object(mail, property, address);
            return true;
        }
        behaviour::append(*model::child_of(mail, property, mail_types::kAddressCollection), address);
    }
    return true;
}

}  // namespace

// The value of a header that a row of the field table names, into the message. The first of
// a repeated single-valued header is the one read; address lists gather every line's.
bool read_field(Object& mail, const mail_fields::Field& f, const std::string& raw) {
    using mail_fields::Kind;
    int64_t v = 0;
    switch (f.kind) {
        case Kind::Text: {  // every line decoded (one not read is refused), the first kept
            std::u16string t, first;
            if (!decode_words(raw, &t)) return false;
            if (!model::text_of(mail, f.mail, &first)) model::put_text(mail, f.mail, &t);
            return true;
        }
        case Kind::Date:
            if (!model::int_of(mail, f.mail, &v) && date_value(raw, &v)) model::set_datetime(mail, f.mail, v);
            return true;
        case Kind::Priority: {
            std::string t = trim(raw);
            char d = t.empty() ? '3' : t[0];
            if (!model::int_of(mail, f.mail, &v)) model::set_int(mail, f.mail, d == '1' || d == '2' ? 2 : d == '4' || d == '5' ? 1 : 0);
            return true;
        }
        case Kind::Sensitivity: {
            static const char* const kNames[] = {"normal", "personal", "private", "company-confidential"};
            std::string t = lower(trim(raw));
            for (int i = 0; i < 4; ++i)
                if (t == kNames[i] && !model::int_of(mail, f.mail, &v)) model::set_int(mail, f.mail, i + 1);
            return true;
        }
        case Kind::Draft:
            if (trim(raw) == "1") model::set_bool(mail, f.mail, 1);
            return true;
        case Kind::Address:
            return model::object_of(mail, f.mail) || read_addresses(mail, raw, f.mail, true);
        case Kind::Addresses:
            return read_addresses(mail, raw, f.mail, false);
        case Kind::Number: {
            std::string t = trim(raw);
            char* end = nullptr;
            long long n = std::strtoll(t.c_str(), &end, 10);
            if (!t.empty() && end && !*end && !model::int_of(mail, f.mail, &v)) model::set_int(mail, f.mail, n);
            return true;
        }
        case Kind::Own:
            return true;
    }
    return true;
}

// The lines of a message's text, a carriage return before a line break dropped.
Lines lines_of(const std::string& text) {
    Lines lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

// The message of lines [first, end) into a new MailMessage. False after raising.
bool read_lines(const Lines& lines, std::size_t first, std::size_t end, bool terminated, ObjectPtr* out) {
    *out = new_object(mail_types::kMessage);
    Object& mail = **out;
    Entity top;
    if (!read_entity(lines, first, end, &top)) return false;
    top.terminated = terminated;
    keep_headers(mail, top.headers, top.raw);
    constexpr std::size_t kRows = sizeof(mail_fields::kFields) / sizeof(mail_fields::kFields[0]);
    int64_t lines_read[kRows] = {};
    for (const auto& kv : top.headers)
        for (std::size_t i = 0; i < kRows; ++i) {
            const mail_fields::Field& f = mail_fields::kFields[i];
            if (!f.header || !same_header(kv.first, f.header)) continue;
            ++lines_read[i];
            if (!read_field(mail, f, kv.second)) return false;
        }
    // the lines each field was read from, which a write of the message leaves to the field
    if (ObjectPtr headers = model::object_of(mail, "Headers"))
        for (std::size_t i = 0; i < kRows; ++i)
            if (lines_read[i]) model::set_int(*headers, ("Read." + lower(mail_fields::kFields[i].header)).c_str(), lines_read[i]);
    Reading r{lines, mail};
    if (!read_part(r, top, std::string())) return false;
    if (!r.has_text && !r.has_html) {
        std::u16string empty;
        model::put_text(mail, "Body", &empty);
    }
    return true;
}

bool read_mime(const std::string& text, ObjectPtr* out) {
    set_format("EML");
    Lines lines = lines_of(text);
    bool ok = read_lines(lines, 0, lines.size(), !text.empty() && text.back() == '\n', out);
    set_format("MBOX");
    return ok;
}

}  // namespace mime
}  // namespace tarvex_ref
