// The MIME reader (mime.h): a message's text into a MailMessage, its headers, bodies,
// attachments, alternate views and linked resources.
#include "mime/mime.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../../common/text.h"
#include "core/civil_time.h"
#include "objects/model_helpers.h"
#include "objects/address.h"
#include "objects/list_ops.h"
#include "core/mail_fields.h"
#include "core/mail_types.h"
#include "mime/mime_internal.h"
#include "mime/mime_tree.h"
#include "objects/model.h"

namespace tarvex_ref {
namespace mime {

Seal seal_of(const std::string& media) {
    if (media == "multipart/signed") return Seal::Signed;
    if (media == "multipart/encrypted") return Seal::Encrypted;
    if (media == "application/pkcs7-mime" || media == "application/x-pkcs7-mime") return Seal::OnePart;
    return Seal::None;
}

namespace {

constexpr const char* kHeaderCollectionType = "Tarvex.Email.Mime.HeaderCollection";
constexpr const char* kStreamType = "System.IO.MemoryStream";

// The headers an entity is asked for, found once by read_entity (Entity::content).
enum ContentHeader { kType, kTransferEncoding, kDisposition, kId };
constexpr std::string_view kContentHeaders[] = {"content-type", "content-transfer-encoding", "content-disposition",
                                                "content-id"};

// The value of the entity's first header `k`; empty with none.
const std::string& header(const Entity& e, ContentHeader k) {
    static const std::string none;
    return e.content[k] == SIZE_MAX ? none : e.headers[e.content[k]].second;
}

// The parameters of the entity's header `k`. A parameter given twice is refused (mail
// readers take the first, the last or both joined), and so is a name that is no token or
// whose section is no number (readers drop it, or read it into its neighbour). False after
// raising.
bool header_parameters(const Entity& e, ContentHeader k, Parameters* out) {
    if (!parse_parameters(header(e, k), out)) return false;
    if (!out->odd.empty()) {
        std::string shown = out->odd.substr(0, 40);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
        return refuse("the parameter name \"" + shown + "\"");
    }
    return out->twice.empty() || refuse("the parameter \"" + out->twice + "\" given twice");
}

// The headers from line `at` to the first empty line (unfolded: a line beginning with white
// space continues the one before it), the body after it. False after raising.
bool read_entity(const Lines& lines, std::size_t at, std::size_t end, Entity* out) {
    out->head = at;
    for (; at < end && !lines[at].empty(); ++at) {
        std::string_view l = lines[at];
        if ((l[0] == ' ' || l[0] == '\t') && !out->headers.empty()) {
            out->headers.back().second += l;
            continue;
        }
        std::size_t colon = l.find(':');
        std::string name = colon == std::string::npos ? std::string() : std::string(l.substr(0, colon));
        // a name is printable ASCII up to the colon: blanks before it (obsolete syntax) end the
        // header block for other readers, so such a line is refused with the others
        bool named = !name.empty();
        for (unsigned char c : name) named = named && c > 0x20 && c < 0x7F;
        if (!named) return refuse("the header line \"" + std::string(l.substr(0, 40)) + "\"");
        for (std::size_t k = 0; k < 4; ++k)
            if (out->content[k] == SIZE_MAX && same_name(name, kContentHeaders[k])) out->content[k] = out->headers.size();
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
    out->head_end = at;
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

// The body lines [body, end) of a leaf entity as bytes, its transfer encoding `cte` (in lower
// case) undone: base64 and quoted-printable decoded (their line breaks are no data), 7bit, 8bit
// and binary bytes as they stand, CR and LF in any order, but that in `text` a CR LF reads as LF
// (MIME's line break in text), where it follows no CR: after a line ended by a bare CR an LF would
// join that CR into one line break, so there the CR LF stays. `terminated`: the last line's line
// break is the body's. Bytes is std::string or std::vector<uint8_t>. False after raising.
template <class Bytes>
bool leaf_bytes(const Lines& lines, std::size_t body, std::size_t end, bool terminated, const std::string& cte,
                bool text, Bytes* out) {
    out->clear();
    if (cte.empty() || cte == "7bit" || cte == "8bit" || cte == "binary") {
        std::size_t size = 0;
        for (std::size_t i = body; i < end; ++i) size += lines[i].size() + 2;
        out->reserve(size);
        for (std::size_t i = body; i < end; ++i) {
            std::string_view l = lines[i], eol = break_after(l);
            out->insert(out->end(), l.begin(), l.end());
            if (i + 1 == end && !terminated) break;  // a part's last line break is the delimiter's
            bool after_cr = !out->empty() && out->back() == '\r';
            if (eol.size() == 1 || (text && eol.size() == 2 && !after_cr)) out->push_back(eol.back());
            else out->insert(out->end(), eol.begin(), eol.end());
        }
        return true;
    }
    if (cte == "base64") {
        std::size_t chars = 0;
        for (std::size_t i = body; i < end; ++i) chars += lines[i].size();
        out->resize(Base64Decoder::most(chars));
        Base64Decoder d(reinterpret_cast<unsigned char*>(&(*out)[0]));
        for (std::size_t i = body; i < end; ++i)
            if (!d.feed(lines[i])) return false;
        out->resize(d.written());
        return d.finish();
    }
    if (cte == "quoted-printable") {
        std::string raw = joined(lines, body, end);
        if (terminated && body < end) raw += '\n';
        std::string decoded = decode_quoted_printable(raw, false);
        out->assign(decoded.begin(), decoded.end());
        return true;
    }
    return refuse("the transfer encoding \"" + cte + "\"");
}

std::string transfer_encoding(const Entity& e) { return lower(header(e, kTransferEncoding)); }

template <class Bytes>
bool leaf_bytes(const Lines& lines, const Entity& e, bool text, Bytes* out) {
    return leaf_bytes(lines, e.body, e.end, e.terminated, transfer_encoding(e), text, out);
}

// The bytes of a leaf part whose lines [body, end) the kept lines hold, decoded when the part
// is first read. Its transfer encoding was read at the load, and base64 checked then
// (check_leaf), so that nothing is refused now.
void decode_kept(const KeptLines& k, std::size_t body, std::size_t end, bool terminated, const std::string& cte,
                 bool text, std::vector<uint8_t>* out) {
    if (cte == "base64") {  // the lines with their line breaks, which the decoder passes over
        std::string_view span = k.span(body, end);
        out->resize(Base64Decoder::most(span.size()));
        Base64Decoder d(out->data());
        d.feed(span);
        out->resize(d.written());
        return;
    }
    Lines lines;
    lines.reserve(end - body);
    for (std::size_t i = body; i < end; ++i) lines.push_back(k.line(i));
    leaf_bytes(lines, 0, lines.size(), terminated, cte, text, out);
}

// What a leaf part's bytes would refuse, refused at the load: a transfer encoding not read, and
// base64 holding a character that is none of it or ending one digit into a group. False after
// raising.
bool check_leaf(const KeptLines& k, std::size_t body, std::size_t end, const std::string& cte) {
    if (cte.empty() || cte == "7bit" || cte == "8bit" || cte == "binary" || cte == "quoted-printable") return true;
    if (cte != "base64") return refuse("the transfer encoding \"" + cte + "\"");
    Base64Decoder d(nullptr);
    return d.check(k.span(body, end)) && d.finish();
}

// Media types whose bytes are text (read with LF line breaks): text/* and the message/*
// parts kept as their text.
bool text_media(const std::string& media) {
    return media.compare(0, 5, "text/") == 0 || media.compare(0, 8, "message/") == 0;
}

// An entity's Content-Type: with none `absent` (text/plain, message/rfc822 in a digest), and
// text/plain when the value is no media type (RFC 2045 section 5.2). False after raising.
bool entity_type(const Entity& e, const char* absent, Parameters* type) {
    bool given = e.content[kType] != SIZE_MAX;
    if (!header_parameters(e, kType, type)) return false;
    if (!given) type->value = absent;
    else if (!media_type(type->value)) type->value = "text/plain";
    return true;
}

// The headers into the object's new header collection (the HeaderCollection layout: the
// names in the order first met as list storage, each value in "Header.<name in lower case>",
// a repeated name's values joined with commas there and kept apart in "Values.<name>").
// The values kept are the raw ones where `raw` has them (leading blanks).
void keep_headers(Object& o, const Headers& h, const std::vector<std::pair<std::size_t, std::string>>& raw) {
    if (h.empty()) return;
    // the raw values by header, found without a walk of them all for each header
    std::unordered_map<std::size_t, const std::string*> raw_of;
    if (raw.size() > 8)
        for (const auto& r : raw) raw_of.emplace(r.first, &r.second);
    auto value_of = [&](std::size_t i) -> const std::string& {
        if (!raw_of.empty()) {
            auto it = raw_of.find(i);
            return it == raw_of.end() ? h[i].second : *it->second;
        }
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
    std::unordered_map<std::string, std::size_t> name_at;  // each name's place in `names`, for many
    bool mapped = h.size() > 16;
    for (std::size_t i = 0; i < h.size(); ++i) {
        std::string key = lower(h[i].first);
        Name* found = nullptr;
        if (mapped) {
            auto at = name_at.find(key);
            if (at != name_at.end()) found = &names[at->second];
        } else {
            for (Name& n : names)
                if (n.key == key) found = &n;
        }
        if (found) {
            found->more.push_back(i);
        } else {
            if (mapped) name_at.emplace(key, names.size());
            names.push_back(Name{std::move(key), i, {}});
        }
    }
    // the value properties of the headers most messages have, as names that stay put (the
    // interner finds them by address)
    static constexpr std::string_view kCommon[] = {"Header.from", "Header.to", "Header.cc", "Header.subject", "Header.date",
                                          "Header.message-id", "Header.mime-version", "Header.content-type",
                                          "Header.content-transfer-encoding", "Header.content-disposition",
                                          "Header.received", "Header.sender", "Header.reply-to"};
    ObjectPtr headers = model::child_of(o, "Headers", kHeaderCollectionType);
    lists::edit_items(*headers, [&](lists::Items& items) {
        for (const Name& n : names) items.push_back(lists::text_element(text16(h[n.first].first)));
    });
    // the values, stored together (a message of many fields is not one insertion a field)
    std::vector<std::pair<const std::string*, model::Value>> values_of;
    if (names.size() > 16) values_of.reserve(names.size());
    for (const Name& n : names) {
        std::string joined_value = value_of(n.first);
        for (std::size_t i : n.more) joined_value += "," + value_of(i);
        std::u16string v = text16(joined_value);
        std::string prop = "Header." + n.key;
        const char* name = prop.c_str();
        for (std::string_view c : kCommon)
            if (c == prop) name = c.data();  // a literal's: NUL-terminated
        if (names.size() > 16) values_of.emplace_back(intern_name(name), model::Value::of_text(v));
        else model::put_text(*headers, name, &v);
    }
    model::put_values(*headers, std::move(values_of));
    for (const Name& n : names) {
        if (n.more.empty()) continue;
        ObjectPtr values = model::child_of(*headers, ("Values." + n.key).c_str(), mail_types::kStringList);
        lists::edit_items(*values, [&](lists::Items& items) {
            items.push_back(lists::text_element(text16(value_of(n.first))));
            for (std::size_t i : n.more) items.push_back(lists::text_element(text16(value_of(i))));
        });
    }
}

// The content headers of the message's own entity (Content-Type, Content-Disposition, ...) into
// the header collection of the attachment it is (a message of one part that is an attachment):
// its other header lines are the message's.
void keep_content_headers(Object& o, const Entity& e) {
    Headers h;
    std::vector<std::pair<std::size_t, std::string>> raw;
    for (std::size_t i = 0; i < e.headers.size(); ++i) {
        if (!entity_header(e.headers[i].first)) continue;
        for (const auto& r : e.raw)
            if (r.first == i) raw.emplace_back(h.size(), r.second);
        h.push_back(e.headers[i]);
    }
    keep_headers(o, h, raw);
}

// What a message is made of as its entities are read.
struct Reading {
    const Lines& lines;
    Object& mail;
    TreeBuilder& tree;
    std::shared_ptr<const KeptLines> kept;  // lines [first, end) as the tree keeps them
    std::size_t first = 0;
    bool has_text = false, has_html = false;
    int depth = 0;  // multipart bodies open around the entity read now
};

bool read_part(Reading& r, const Entity& e, const std::string& within);

// A text leaf's bytes in its charset (`charset` null for none named). With none it is
// us-ascii, MIME's (RFC 2046 section 4.1.2), and a byte that charset has not (0x80 and above)
// reads as U+FFFD, as in every charset and as Python's email reads it. False after raising.
bool text_in_charset(const std::string& bytes, const std::string* charset, std::u16string* out) {
    std::string name = charset ? lower(trim(*charset)) : std::string();
    if (name.empty() || name == "us-ascii" || name == "ascii") {
        out->resize(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            (*out)[i] = c < 0x80 ? static_cast<char16_t>(c) : u'\uFFFD';
        }
        return true;
    }
    return decode_charset(bytes, *charset, out);
}

// The text of a text leaf in its charset. False after raising.
bool text_of_leaf(Reading& r, const Entity& e, const Parameters& type, std::u16string* out) {
    std::string bytes;
    if (!leaf_bytes(r.lines, e, true, &bytes)) return false;
    return text_in_charset(bytes, type.get("charset"), out);
}

// The text of a body leaf made from the lines the message keeps, when it is first read: the
// body is not held decoded beside the text it was read from until then.
class KeptBodyText : public model::TextSource {
public:
    KeptBodyText(std::shared_ptr<const KeptLines> kept, std::size_t body, std::size_t end, bool terminated,
                 std::string cte, const std::string* charset)
        : kept_(std::move(kept)), body_(body), end_(end), terminated_(terminated), cte_(std::move(cte)),
          named_(charset != nullptr), charset_(charset ? *charset : std::string()) {}
    // The transfer encoding was checked at the load (check_leaf) and the charset is one
    // decode_charset reads itself (direct_charset): nothing here refuses.
    Units make() const override {
        // the common body, ASCII text as it stands: widened in one pass, CR LF read as LF (a
        // text's line break) but after a CR (leaf_bytes), and the last line's break the
        // delimiter's unless `terminated`
        if ((cte_.empty() || cte_ == "7bit" || cte_ == "8bit" || cte_ == "binary") && body_ < end_) {
            std::string_view span = kept_->span(body_, end_);
            if (!terminated_) {
                std::string_view last = kept_->line(end_ - 1);
                span = span.substr(0, static_cast<std::size_t>(last.data() + last.size() - span.data()));
            }
            std::u16string text(span.size(), u'\0');
            std::size_t n = 0, i = 0;
            for (; i < span.size(); ++i) {
                unsigned char c = static_cast<unsigned char>(span[i]);
                if (c >= 0x80) break;
                if (c == '\r' && i + 1 < span.size() && span[i + 1] == '\n' && (n == 0 || text[n - 1] != u'\r')) continue;
                text[n++] = c;
            }
            if (i == span.size()) {
                text.resize(n);
                return text;
            }
        }
        Lines lines;
        lines.reserve(end_ - body_);
        for (std::size_t i = body_; i < end_; ++i) lines.push_back(kept_->line(i));
        std::string bytes;
        leaf_bytes(lines, 0, lines.size(), terminated_, cte_, true, &bytes);
        std::u16string text;
        text_in_charset(bytes, named_ ? &charset_ : nullptr, &text);
        return text;
    }
    // made again at each read: the message holds the text it keeps, not the body beside it
    bool remakes() const override { return true; }

private:
    std::shared_ptr<const KeptLines> kept_;
    std::size_t body_, end_;
    bool terminated_;
    std::string cte_;
    bool named_;
    std::string charset_;
};

// A body leaf's text into the message's `role` property ("Body", "HtmlBody"). A text whose
// reading cannot refuse later (its transfer encoding checked now, a charset read directly) is
// made from the kept lines when first read; any other is decoded now. False after raising.
bool put_body_text(Reading& r, const Entity& e, const Parameters& type, const char* role) {
    const std::string* charset = type.get("charset");
    if (r.kept && direct_charset(charset ? lower(trim(*charset)) : std::string()) != DirectCharset::None) {
        std::string cte = transfer_encoding(e);
        std::size_t body = e.body - r.first, end = e.end - r.first;
        if (!check_leaf(*r.kept, body, end, cte)) return false;
        model::put_deferred_text(r.mail, role,
                                 std::make_unique<KeptBodyText>(r.kept, body, end, e.terminated, std::move(cte), charset));
        return true;
    }
    std::u16string text;
    if (!text_of_leaf(r, e, type, &text)) return false;
    model::put_text(r.mail, role, &text);
    return true;
}

// A leaf part as an attachment, an alternate view or a linked resource: its content type,
// its content id and its bytes. False after raising.
bool content_part(Reading& r, const Entity& e, const Parameters& type, const char* type_name, ObjectPtr* out) {
    std::string encoding = transfer_encoding(e);
    std::size_t body = e.body - r.first, end = e.end - r.first;
    if (!check_leaf(*r.kept, body, end, encoding)) return false;
    ObjectPtr o = new_object(type_name);
    ObjectPtr ct;
    if (!content_type_object(type, &ct)) return false;
    model::put_object(*o, "ContentType", ct);
    static const char* const kEncodings[] = {"quoted-printable", "base64", "7bit", "8bit", "binary"};
    std::string cte = lower(trim(header(e, kTransferEncoding)));
    if (cte.empty()) cte = "7bit";  // MIME's default
    for (int64_t k = 0; k < 5; ++k)
        if (cte == kEncodings[k]) model::set_int(*o, "TransferEncoding", k);
    // the id between its angle brackets; a comment after them (RFC 2045 allows one) is none of it
    std::string id = trim(header(e, kId));
    std::size_t close = id.find('>');
    if (!id.empty() && id.front() == '<' && close != std::string::npos) {
        std::string rest = trim(id.substr(close + 1));
        if (rest.empty() || (rest.front() == '(' && rest.back() == ')')) id = id.substr(1, close - 1);
    }
    if (!id.empty()) {
        std::u16string id16 = text16(id);
        model::put_text(*o, "ContentId", &id16);
    }
    // its bytes are decoded when they are first read: a part never read costs no decode
    ObjectPtr stream = new_object(kStreamType);
    std::shared_ptr<const KeptLines> kept = r.kept;
    bool terminated = e.terminated, text = text_media(type.value);
    // made again at each read to their end: the message holds the part's text, not its bytes beside it
    if (!model::put_stream_source(*stream, [kept, body, end, terminated, encoding, text](std::vector<uint8_t>* bytes) {
            decode_kept(*kept, body, end, terminated, encoding, text, bytes);
        }, true))
        return false;
    model::put_object(*o, "ContentStream", stream);
    if (e.node >= 0) r.tree.nodes[static_cast<std::size_t>(e.node)].item = o;
    *out = o;
    return true;
}

// A message/* part that is a whole message of its own (kept as its text, an embedded message).
bool embedded_type(const std::string& media) { return media == "message/rfc822" || media == "message/global"; }

// The message/* parts read as an attachment holding their text: the embedded messages and
// the reports a delivery or a read notice carries.
bool message_leaf(const std::string& media) {
    return embedded_type(media) || media == "message/delivery-status" || media == "message/global-delivery-status" ||
           media == "message/disposition-notification" || media == "message/feedback-report" ||
           media == "message/partial" || media == "message/external-body";
}

bool add_attachment(Reading& r, const Entity& e, const Parameters& type) {
    Parameters disposition;
    if (!header_parameters(e, kDisposition, &disposition)) return false;
    ObjectPtr a;
    if (!content_part(r, e, type, mail_types::kAttachment, &a) ||
        !part_names(*a, true, type, disposition, !header(e, kDisposition).empty()))
        return false;
    if (embedded_type(type.value)) model::set_bool(*a, "IsEmbeddedMessage", 1);
    if (e.node == 0) keep_content_headers(*a, e);
    else keep_headers(*a, e.headers, e.raw);
    behaviour::append(*model::child_of(r.mail, "Attachments", mail_types::kAttachmentCollection), a);
    return true;
}

// The lines of an entity into its node of the tree.
void set_node(Reading& r, const Entity& e) {
    if (e.node < 0) return;
    Node& n = r.tree.nodes[static_cast<std::size_t>(e.node)];
    n.head = e.head;
    n.head_end = e.head_end;
    n.body = e.body;
    n.end = e.end;
}

// A shape of the message that the tree keeps and the writer of a whole message would not give
// back (the first one met is named).
void kept_only(Reading& r, const std::string& shape) {
    if (r.tree.kept_only.empty()) r.tree.kept_only = shape;
}

// The entity that gave a body.
void body_node(Reading& r, const Entity& e, const char* role) {
    if (e.node >= 0) r.tree.nodes[static_cast<std::size_t>(e.node)].role = role;
}

// What a line of a multipart body is to its delimiter ("--" and the boundary): 0 none, 1 a
// delimiter, 2 the closing one. Blanks may follow either (RFC 2046 section 5.1.1).
int delimiter_kind(std::string_view l, const std::string& delimiter) {
    if (l.empty() || l[0] != '-' || l.compare(0, delimiter.size(), delimiter) != 0) return 0;
    std::size_t at = delimiter.size();
    bool closing = l.compare(at, 2, "--") == 0;
    if (closing) at += 2;
    if (l.find_first_not_of(" \t", at) != std::string::npos) return 0;
    return closing ? 2 : 1;
}

// A boundary as its delimiter lines give it: a boundary ends in no blank (RFC 2046 section
// 5.1.1), and blanks after a delimiter are padding, so trailing blanks of the parameter are not
// the boundary's (a boundary of blanks only is kept: it is no boundary to trim).
std::string delimiter_boundary(const std::string& boundary) {
    std::size_t end = boundary.find_last_not_of(" \t");
    return end == std::string::npos ? boundary : boundary.substr(0, end + 1);
}

// True when a line of the entity's body is a delimiter of the boundary `type` gives (or
// there is no boundary to look for, which parts_of refuses).
bool delimited(const Reading& r, const Entity& e, const Parameters& type) {
    const std::string* boundary = type.get("boundary");
    if (!boundary || boundary->empty()) return true;
    std::string delimiter = "--" + delimiter_boundary(*boundary);
    for (std::size_t i = e.body; i < e.end; ++i)
        if (delimiter_kind(r.lines[i], delimiter)) return true;
    return false;
}

// The parts of a multipart entity, each read as an entity: the line of the first delimiter
// in *first, of the closing one (or the end) in *close; a body with no delimiter, or only
// the closing one, has no part (all of it before the close is the preamble). A part with no
// header and no byte (two delimiters with at most an empty line between) is none. False
// after raising.
bool parts_of(Reading& r, const Entity& e, const Parameters& type, std::vector<Entity>* parts, std::size_t* first,
              std::size_t* close) {
    if (r.depth >= kMaxDepth) return refuse("multipart bodies nested deeper than " + std::to_string(kMaxDepth));
    const std::string* boundary = type.get("boundary");
    if (!boundary || boundary->empty()) return refuse("a " + type.value + " body without a boundary");
    std::string delimiter = "--" + delimiter_boundary(*boundary);
    auto kind = [&](std::string_view l) { return delimiter_kind(l, delimiter); };
    std::size_t i = e.body;
    while (i < e.end && kind(r.lines[i]) == 0) ++i;
    *first = *close = i;
    bool closed = i == e.end || kind(r.lines[i]) == 2;  // a closing delimiter first: no part
    while (i < e.end && !closed) {
        std::size_t start = ++i;
        while (i < e.end && kind(r.lines[i]) == 0) ++i;
        closed = i == e.end || kind(r.lines[i]) == 2;
        if (i - start <= 2 && (i == start || r.lines[start].empty()) && (i - start < 2 || r.lines[start + 1].empty()))
            continue;  // an empty part
        parts->emplace_back();
        if (!read_entity(r.lines, start, i, &parts->back())) return false;
        parts->back().node = r.tree.add(e.node, start);
        set_node(r, parts->back());
    }
    *close = i;
    if (e.node >= 0) {
        Node& n = r.tree.nodes[static_cast<std::size_t>(e.node)];
        n.multipart = true;
        n.boundary = delimiter.substr(2);
        n.first = *first;
        n.close = *close;
    }
    return true;
}

// The parts of a multipart/mixed, multipart/alternative, multipart/report or multipart/digest
// entity (a report reads as mixed: its text, then the report and the message it is about as
// attachments; a digest too, its parts messages unless they say otherwise), each read as an
// entity. False after raising.
bool read_multipart(Reading& r, const Entity& e, const Parameters& type, bool top) {
    std::vector<Entity> parts;
    std::size_t first = 0, close = 0;
    if (!parts_of(r, e, type, &parts, &first, &close)) return false;
    std::u16string preamble = text16(joined(r.lines, e.body, first));
    if (top && !preamble.empty()) model::put_text(r.mail, "Preamble", &preamble);
    bool own = type.value == "multipart/alternative" || type.value == "multipart/digest";
    const std::string& within = own ? type.value : std::string("multipart/mixed");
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
    if (!entity_type(e, "text/plain", &type) || !header_parameters(e, kDisposition, &disposition))
        return false;
    if (type.value.compare(0, 10, "multipart/") == 0 || type.value.compare(0, 8, "message/") == 0)
        return refuse("the media type \"" + type.value + "\" in multipart/related");
    // a part the sender marked as an attachment is one, as mail programs show it; another
    // disposition (inline, its file name and parameters) is the resource's
    if (disposition.value == "attachment") return add_attachment(r, e, type);
    ObjectPtr o;
    if (!content_part(r, e, type, mail_types::kLinkedResource, &o) ||
        !part_names(*o, false, type, disposition, !header(e, kDisposition).empty()))
        return false;
    keep_headers(*o, e.headers, e.raw);
    behaviour::append(*model::child_of(owner, "LinkedResources", mail_types::kLinkedResourceCollection), o);
    return true;
}

// The parts of multipart/related in multipart/alternative read as an alternate view (the
// root) with its linked resources (the others). False after raising.
bool read_view(Reading& r, const std::vector<Entity>& parts, std::size_t root) {
    Parameters view_type;
    if (!entity_type(parts[root], "text/plain", &view_type)) return false;
    if (view_type.value.compare(0, 10, "multipart/") == 0 || view_type.value.compare(0, 8, "message/") == 0)
        return refuse("the media type \"" + view_type.value + "\" in multipart/related");
    // an alternative of the message is a text: a root of another type (its text part lost to
    // an edit) would be saved as an alternative no reader reads as one
    if (!text_media(view_type.value))
        return refuse("a multipart/related view whose root has the media type \"" + view_type.value + "\"");
    ObjectPtr view;
    if (!content_part(r, parts[root], view_type, mail_types::kAlternateView, &view)) return false;
    keep_headers(*view, parts[root].headers, parts[root].raw);
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (i != root && !add_resource(r, parts[i], *view)) return false;
    behaviour::append(*model::child_of(r.mail, "AlternateViews", mail_types::kAlternateViewCollection), view);
    return true;
}

// multipart/related: its root is the part whose Content-ID the start parameter names, else
// the first. Read as the part it is, so HTML gives the HTML body and multipart/alternative the
// bodies; the other parts are the message's linked resources. In multipart/alternative, where
// it stands, a root that is not the first HTML makes it an alternate view (read_view).
bool read_related(Reading& r, const Entity& e, const Parameters& type, bool top, bool in_alternative) {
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
            if (trim(header(parts[i], kId)) == trim(*start)) root = i;
    if (in_alternative && !parts.empty()) {
        Parameters root_type;
        if (!entity_type(parts[root], "text/plain", &root_type)) return false;
        if (root_type.value != "text/html" || r.has_html) return read_view(r, parts, root);
    }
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
    if (!entity_type(e, within == "multipart/digest" ? "message/rfc822" : "text/plain", &type)) return false;
    if (e.node >= 0) r.tree.nodes[static_cast<std::size_t>(e.node)].media = type.value;
    bool in_alternative = within == "multipart/alternative";
    bool top = within.empty();
    bool related = type.value == "multipart/related";
    Seal seal = seal_of(type.value);
    bool multipart = related || type.value == "multipart/mixed" || type.value == "multipart/alternative" ||
                     type.value == "multipart/report" || type.value == "multipart/digest" ||
                     seal == Seal::Signed || seal == Seal::Encrypted || type.value == "multipart/parallel";
    if (multipart && !delimited(r, e, type)) {
        // no line of the body is a delimiter: at the top, the body is the message's text (as
        // Python's email reads it); a part that holds no part cannot be kept as one
        if (!top) return refuse("a " + type.value + " part whose boundary line never appears");
        if (!put_body_text(r, e, type, "Body")) return false;
        body_node(r, e, "Body");
        r.has_text = true;
        return true;
    }
    if (related) return read_related(r, e, type, top, in_alternative);
    if (multipart) {
        // shapes the model shows in part (a mail program shows the first text as the body, the
        // rest as attachments or views): the tree keeps them, and they are written back as read
        if (in_alternative) kept_only(r, "a " + type.value + " part inside multipart/alternative");
        else if (type.value == "multipart/alternative" && (r.has_text || r.has_html))
            kept_only(r, "a second multipart/alternative body");
        else if (seal != Seal::None || type.value == "multipart/parallel")
            kept_only(r, "a " + type.value + " body");
        return read_multipart(r, e, type, top);
    }
    if (top && (type.value == "message/partial" || type.value == "message/external-body"))
        kept_only(r, "a " + type.value + " message");
    // a signed or encrypted message in one part (S/MIME) is not read: its content is not
    // the message's own
    if (type.value.compare(0, 10, "multipart/") == 0 || (type.value.compare(0, 8, "message/") == 0 && !message_leaf(type.value)) ||
        (seal == Seal::OnePart && top))
        return refuse("the media type \"" + type.value + "\"");
    Parameters disposition;
    if (!header_parameters(e, kDisposition, &disposition)) return false;
    bool named = disposition.get("filename") || type.get("name");
    bool attached = disposition.value == "attachment" || named;
    bool plain = type.value == "text/plain", html = type.value == "text/html";
    if (in_alternative) {
        if (type.value.compare(0, 5, "text/") != 0 || attached)
            return refuse("the part of media type \"" + type.value + "\" in multipart/alternative");
        if (!(plain && !r.has_text) && !(html && !r.has_html)) {
            ObjectPtr view;
            if (!content_part(r, e, type, mail_types::kAlternateView, &view)) return false;
            keep_headers(*view, e.headers, e.raw);
            behaviour::append(*model::child_of(r.mail, "AlternateViews", mail_types::kAlternateViewCollection), view);
            return true;
        }
    }
    if (!attached && ((plain && !r.has_text) || (html && !r.has_html))) {
        if (!put_body_text(r, e, type, plain ? "Body" : "HtmlBody")) return false;
        if (plain) {
            body_node(r, e, "Body");
            r.has_text = true;
        } else {
            body_node(r, e, "HtmlBody");
            model::set_bool(r.mail, "IsBodyHtml", 1);
            r.has_html = true;
        }
        return true;
    }
    // a text part that names nothing and holds no byte (an empty part whose header block an
    // edit left, or a writer put) adds nothing, as the empty parts between delimiters
    bool empty = e.body >= e.end || (e.end - e.body == 1 && r.lines[e.body].empty() && !e.terminated);
    if (empty && plain && header(e, kDisposition).empty() && !named &&
        header(e, kId).empty())
        return true;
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

// An address as an address list item of read mail holds it: one that reads back as it stands
// (keep::address_parts: no encoded word and no white space outside a quoted local part, a domain
// of non-empty labels). Python's email reads other items otherwise from one version to the
// next (it drops them, or the rest of the list).
bool plain_address(const std::u16string& a) {
    keep::AddressForm form = keep::address_parts(a).form;
    return form != keep::AddressForm::Quoted && form != keep::AddressForm::Unreadable;
}

// Whether an encoded word outside quoted strings and comments of an address header decodes to
// a text that opens with a comma: a list folded with the comma between two mailboxes inside an
// encoded word, which is no list separator (RFC 2047 section 5) and which no reading keeps
// whole. False after raising (*found then unset).
bool comma_word(const std::string& raw, bool* found) {
    *found = false;
    bool quoted = false;
    int comment = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && (quoted || comment)) {
            ++i;
        } else if (c == '"' && !comment) {
            quoted = !quoted;
        } else if (c == '(' && !quoted) {
            ++comment;
        } else if (c == ')' && !quoted && comment) {
            --comment;
        } else if (!quoted && !comment && c == '=' && i + 1 < raw.size() && raw[i + 1] == '?') {
            std::size_t q1 = raw.find('?', i + 2);
            if (q1 == std::string::npos || q1 + 2 >= raw.size() || raw[q1 + 2] != '?') continue;
            std::size_t e = raw.find("?=", q1 + 3);
            if (e == std::string::npos) return true;
            std::u16string decoded;
            if (!decode_words(raw.substr(i, e + 2 - i), &decoded)) return false;
            std::size_t k = decoded.find_first_not_of(u" \t");
            if (k != std::u16string::npos && decoded[k] == u',') {
                *found = true;
                return true;
            }
            i = e + 1;
        }
    }
    return true;
}

// An address header whose words, one of them an address, make no mailbox (`a@x.org b@y.org`):
// refused by its text, rather than kept as a name or an address it does not hold (a comma in an
// encoded word between mailboxes, which reads so, named first). False.
bool refuse_words(const std::string& raw, const std::u16string& text) {
    bool comma = false;
    if (!comma_word(raw, &comma)) return false;
    if (comma) return refuse("a comma in an encoded word between mailboxes");
    std::string line = trim(tarvex_ref_text::utf8_of(text));
    line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }), line.end());
    return refuse("the address \"" + line + "\"");
}

// Whether the word of `shown` that holds an "@" stands in `text` outside its quoted strings (one
// never closed runs to the end): then it was written as an address, not inside a name.
bool address_word_unquoted(const std::u16string& shown, const std::u16string& text) {
    std::size_t at = shown.find(u'@');
    if (at == std::u16string::npos) return false;
    std::size_t blank = shown.rfind(u' ', at), to = shown.find(u' ', at);
    std::size_t from = blank == std::u16string::npos ? 0 : blank + 1;
    std::u16string word = shown.substr(from, to == std::u16string::npos ? std::u16string::npos : to - from);
    std::u16string outside;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (quoted && text[i] == u'\\' && i + 1 < text.size()) {
            ++i;
        } else if (text[i] == u'"') {
            quoted = !quoted;
            outside += u' ';
        } else if (!quoted) {
            outside += text[i];
        }
    }
    return outside.find(word) != std::u16string::npos;
}

// The addresses of an address header into the message: a list's into its collection, the one
// of a single-address header (`one` names it) into its property; a single-address header of
// two or more mailboxes is refused rather than kept in part. False after raising.
bool read_addresses(Object& mail, const std::string& raw, const char* property, const char* one) {
    std::u16string text = text16(raw);
    bool marked = text.find(u"=?") != std::u16string::npos && text.find(u'"') != std::u16string::npos;
    if (marked && text.find(kNotAWord) != std::u16string::npos) return refuse("the character U+FFFF in an address header");
    std::vector<keep::EmptyGroup> empty;
    std::vector<keep::Address> found = keep::parse_addresses(marked ? quoted_words_kept(text) : text, false, &empty);
    if (!one && !empty.empty()) {
        // the groups of no member, kept on the list by the count of addresses before each
        // (those of the lines read before this one too), which a write of its line keeps
        ObjectPtr list = model::child_of(mail, property, mail_types::kAddressCollection);
        std::u16string kept;
        model::text_of(*list, kEmptyGroups, &kept);
        std::size_t had = behaviour::objects_in(*list).size();
        for (const keep::EmptyGroup& g : empty) {
            std::u16string name;
            if (!decode_words(tarvex_ref_text::utf8_of(g.name), &name)) return false;
            kept += text16(std::to_string(had + g.before)) + u':' + name + u'\0';
        }
        model::put_text(*list, kEmptyGroups, &kept);
    }
    if (one && found.size() > 1) return refuse(std::string("a ") + one + " header of two or more mailboxes");
    // the addresses stand in the text in the order found: each is looked for from where the one
    // before it was (the whole text only when it is not there), so n addresses cost the text once
    std::size_t from = 0;
    for (keep::Address& a : found) {
        if (!keep::is_address(a)) {  // a mailbox without an address (`"Doe, Jane"`): its text is a name
            // but words of which one is an address (`a@x.org b@y.org`) are no name: refused
            // rather than kept in part
            if (address_word_unquoted(a.shown, text)) return refuse_words(raw, text);
            a.name = a.shown;
            a.address.clear();
        } else if (!a.address.empty() && a.address.find(u'"') == std::u16string::npos) {
            std::size_t at = text.find(a.address, from);
            if (at == std::u16string::npos && (at = text.find(a.address)) == std::u16string::npos)
                return refuse_words(raw, text);  // an address joined from words (`a@x.org b`): none of them
            from = std::max(from, at);
        }
        if (!a.address.empty() && !plain_address(a.address))
            return refuse("the address \"" + tarvex_ref_text::utf8_of(a.address) + "\"");
        std::u16string name;
        if (!decode_words(tarvex_ref_text::utf8_of(a.name), &name)) return false;
        if (marked) {
            name.erase(std::remove(name.begin(), name.end(), kNotAWord), name.end());
            a.address.erase(std::remove(a.address.begin(), a.address.end(), kNotAWord), a.address.end());
        }
        a.name = name;
        ObjectPtr address = keep::address_object(mail_types::kAddress, "Address", "DisplayName", a);
        if (a.group >= 0) {  // the group it was read in, which a write of its line keeps
            std::u16string group;
            if (!decode_words(tarvex_ref_text::utf8_of(a.group_name), &group)) return false;
            model::set_int(*address, kGroup, a.group);
            model::put_text(*address, kGroupName, &group);
        }
        if (one) {
            model::put_object(mail, property, address);
            break;
        }
        behaviour::append(*model::child_of(mail, property, mail_types::kAddressCollection), address);
    }
    // and how many addresses the list read, after which a list emptied writes no group, and
    // where each address stood, before which the groups read before it are written
    std::u16string groups;
    ObjectPtr list = one ? nullptr : model::object_of(mail, property);
    if (list && model::text_of(*list, kEmptyGroups, &groups)) {
        std::vector<ObjectPtr> all = behaviour::objects_in(*list);
        model::set_int(*list, kEmptyGroupsRead, static_cast<int64_t>(all.size()));
        for (std::size_t i = 0; i < all.size(); ++i) model::set_int(*all[i], kReadAt, static_cast<int64_t>(i));
    }
    // (after the addresses, so that an address that is none is named first)
    bool comma = false;
    if (!comma_word(raw, &comma)) return false;
    return !comma || refuse("a comma in an encoded word between mailboxes");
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
            return model::object_of(mail, f.mail) || read_addresses(mail, raw, f.mail, f.header);
        case Kind::Addresses:
            return read_addresses(mail, raw, f.mail, nullptr);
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

// What the message's other headers say of two fields: the offset of the Date's zone is its
// TimeZoneOffset (unless this side's own header gave one), and Importance, Priority and
// X-MSMail-Priority give its priority where no X-Priority does.
void read_offset_and_priority(Object& mail, const Headers& headers) {
    int64_t v = 0;
    for (const auto& kv : headers) {
        if (!same_name(kv.first, "date")) continue;
        int64_t when = 0, minutes = 0;
        if (!model::int_of(mail, "TimeZoneOffset", &v) && date_value(kv.second, &when, &minutes) &&
            civil::kind_of(when) == civil::kUtc && minutes != 0)
            model::set_int(mail, "TimeZoneOffset", minutes * 60 * civil::kTicksPerSecond);
        break;
    }
    if (model::int_of(mail, "Priority", &v)) return;
    static const struct { const char* header; const char* high; const char* low; } kNames[] = {
        {"importance", "high", "low"}, {"priority", "urgent", "non-urgent"}, {"x-msmail-priority", "high", "low"}};
    for (const auto& k : kNames)
        for (const auto& kv : headers) {
            if (!same_name(kv.first, k.header)) continue;
            std::string t = lower(trim(kv.second));
            if (t == k.high || t == k.low || t == "normal") {
                model::set_int(mail, "Priority", t == k.high ? 2 : t == k.low ? 1 : 0);
                return;
            }
        }
}

Lines lines_of(const std::string& text) {
    Lines lines;
    lines.reserve(text.size() / 64 + 1);  // room for lines of base64 text, the longest part most messages have
    const char* q = text.data();
    const char* const end = q + text.size();
    const char* start = q;  // the line read now
    auto at_break = [&](const char* b) {  // a CR or LF at b ends the line, but the LF of a CR LF
        if (b < start) return;
        lines.emplace_back(start, static_cast<std::size_t>(b - start));
        start = b + (*b == '\r' && b + 1 < end && b[1] == '\n' ? 2 : 1);
    };
#if defined(__SSE2__)
    // sixteen bytes at a time, a bit for each CR or LF among them
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; end - q >= 16; q += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr))));
        for (; m; m &= m - 1) at_break(q + __builtin_ctz(m));
    }
#endif
    for (; q < end; ++q)
        if (*q == '\n' || *q == '\r') at_break(q);
    if (start < end) lines.emplace_back(start, static_cast<std::size_t>(end - start));
    return lines;
}

namespace {

// The message of lines [first, end) into a new MailMessage, `kept` holding those lines from its
// own first on. False after raising.
bool read_kept(const Lines& lines, std::size_t first, std::size_t end, bool terminated, ObjectPtr* out,
               const std::string& envelope, std::shared_ptr<const KeptLines> kept) {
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
            // a field of one address is its first line's, as a reader of the header takes it
            // (the topmost Return-Path is the last hop's), even when that line holds no mailbox
            if (++lines_read[i] > 1 && f.kind == mail_fields::Kind::Address) continue;
            if (!read_field(mail, f, kv.second)) return false;
        }
    read_offset_and_priority(mail, top.headers);
    // the lines each field was read from, which a write of the message leaves to the field
    if (ObjectPtr headers = model::object_of(mail, "Headers"))
        for (std::size_t i = 0; i < kRows; ++i)
            if (lines_read[i]) model::set_int(*headers, ("Read." + lower(mail_fields::kFields[i].header)).c_str(), lines_read[i]);
    TreeBuilder tree;
    tree.envelope = envelope;
    top.node = tree.add(-1, first);
    Reading r{lines, mail, tree};
    r.kept = std::move(kept);
    r.first = first;
    set_node(r, top);
    if (!read_part(r, top, std::string())) return false;
    if (!r.has_text && !r.has_html) {
        std::u16string empty;
        model::put_text(mail, "Body", &empty);
    }
    keep_tree(mail, std::move(r.kept), first, std::move(tree));
    return true;
}

}  // namespace

bool read_lines(const Lines& lines, std::size_t first, std::size_t end, bool terminated, ObjectPtr* out,
                const std::string& envelope) {
    return read_kept(lines, first, end, terminated, out, envelope, keep_lines(lines, first, end));
}

bool read_kept_text(std::shared_ptr<const KeptLines> kept, const Lines& lines, bool terminated, ObjectPtr* out) {
    std::size_t first = kept->first;
    return read_kept(lines, first, lines.size(), terminated, out, std::string(), std::move(kept));
}

bool header_blocks(const std::string& text, std::vector<Headers>* out) {
    Lines lines = lines_of(text);
    for (std::size_t at = 0; at < lines.size();) {
        if (lines[at].empty()) {
            ++at;
            continue;
        }
        std::size_t end = at;
        for (; end < lines.size() && !lines[end].empty(); ++end) {
            std::string_view l = lines[end];
            bool folded = (l[0] == ' ' || l[0] == '\t') && end > at;
            std::size_t colon = l.find(':');
            bool named = colon != std::string_view::npos && colon > 0;
            for (std::size_t i = 0; named && i < colon; ++i)
                named = static_cast<unsigned char>(l[i]) > 0x20 && static_cast<unsigned char>(l[i]) < 0x7F;
            if (!folded && !named) return false;  // a line that is no field
        }
        Entity e;
        if (!read_entity(lines, at, end, &e)) return false;
        out->push_back(std::move(e.headers));
        at = end;
    }
    return true;
}

bool read_mime(const std::string& text, ObjectPtr* out) { return read_mime(std::string(text), out); }

bool read_mime(std::string&& text, ObjectPtr* out) {
    set_format("EML");
    bool terminated = !text.empty() && (text.back() == '\n' || text.back() == '\r');
    // the tree keeps the text itself, and the reader reads the lines it keeps
    Lines lines;
    std::shared_ptr<KeptLines> kept = keep_text(std::move(text), &lines);
    // a first line "From " is an MBOX envelope line (as Python's email reads it): kept apart
    kept->first = !lines.empty() && lines[0].compare(0, 5, "From ") == 0 ? 1 : 0;
    std::size_t first = kept->first;
    std::string envelope = first ? std::string(lines[0]) + std::string(break_after(lines[0])) : std::string();
    bool ok = read_kept(lines, first, lines.size(), terminated, out, envelope, kept);
    set_format("MBOX");
    return ok;
}

}  // namespace mime
}  // namespace tarvex_ref
