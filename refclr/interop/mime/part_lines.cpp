// A part's names and disposition as its headers give them, and its Content-Type and
// Content-Disposition lines as read where its object still says what they said (mime_internal.h).
// The reader names an attachment or a linked resource by part_names; the writer of a part takes
// its lines from part_content_lines, which writes the lines read where the writer makes of the
// object the lines (or the refusal) it makes of the part the reader makes of them: a part that no
// edit named keeps a disposition read in a form the writer does not make (an encoded word, a value
// that is no token, no disposition at all) and a Content-Type without the name its disposition gives.
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/mail_types.h"
#include "core/registry.h"
#include "mime/mime_internal.h"
#include "objects/model.h"
#include "objects/model_helpers.h"

namespace tarvex_ref {
namespace mime {

bool media_type(const std::string& v) {
    std::size_t slash = v.find('/');
    if (slash == 0 || slash == std::string::npos || slash + 1 == v.size()) return false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        if (i != slash && (c <= 0x20 || c >= 0x7F || std::strchr("()<>@,;:\\\"/[]?=", c))) return false;
    }
    return true;
}

namespace {

bool part_name(const Parameters& type, const Parameters& disposition, std::u16string* out, bool* named) {
    const Parameters& with = disposition.get("filename") ? disposition : type;
    const char* name = &with == &disposition ? "filename" : "name";
    *named = with.get(name) != nullptr;
    return parameter_text(with, name, out);
}

}  // namespace

bool part_names(Object& o, bool attached, const Parameters& type, const Parameters& disposition, bool has_disposition) {
    std::u16string n, type_name;
    bool named = false;
    if (!part_name(type, disposition, &n, &named)) return false;
    // an attachment's content type keeps its own name when the disposition names the file otherwise
    const std::string* given = attached ? type.get("name") : nullptr;
    if (given && !parameter_text(type, "name", &type_name)) return false;
    if (named) {
        if (attached) model::put_text(o, "Name", &n);
        model::put_text(*model::object_of(o, "ContentType"), "Name", given ? &type_name : &n);
    }
    if (has_disposition) {
        ObjectPtr d;
        if (!disposition_object(disposition, &d)) return false;
        model::put_object(o, "ContentDisposition", d);
    }
    return true;
}

namespace {

// The first value the part's header collection holds under `key` ("" with none), the one the
// reader reads (as Python's email does), false for one that is not printable ASCII (a value whose
// bytes the collection may not give back).
bool one_value(Object& part, const char* key, std::u16string* name, std::u16string* value) {
    value->clear();
    ObjectPtr headers = model::object_of(part, "Headers");
    std::u16string all;
    if (!headers || !model::text_of(*headers, (std::string("Header.") + key).c_str(), &all)) return true;
    std::vector<std::u16string> values = behaviour::header_values(*headers, key, all);
    if (values.empty()) return true;
    for (char16_t c : values[0])
        if ((c < 0x20 && c != u'\t') || c >= 0x7F) return false;
    *value = values[0];
    for (const CollectionHeader& h : collection_headers(part))
        if (h.key == key && name->empty()) *name = text16(h.name);
    return !name->empty();
}

}  // namespace

ReadParameters read_parameters(Object& part, const char* key) {
    ReadParameters out;
    std::u16string name, value;
    if (!one_value(part, key, &name, &value) || name.empty()) return out;
    std::string text = tarvex_ref_text::utf8_of(value);
    // each name's pieces (plain, or RFC 2231's sections), in the order given
    std::vector<std::pair<std::string, std::vector<std::string>>> pieces;
    std::unordered_map<std::string, std::size_t> at;
    std::unordered_set<std::string> lost;  // a name with a piece that is no name=value
    // the pieces between the semicolons outside quoted strings; the first is the value's own
    std::size_t start = text.size();
    bool quoted = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : ';';
        if (quoted && c == '\\') {
            ++i;
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c != ';' || (quoted && i < text.size())) continue;
        if (start < i) {
            std::string piece = trim(text.substr(start, i - start));
            std::size_t eq = piece.find('=');
            std::string n = lower(trim(piece.substr(0, eq)));
            std::string base = n.substr(0, n.find('*'));
            if (!base.empty()) {
                auto known = at.emplace(base, pieces.size());
                if (known.second) pieces.emplace_back(base, std::vector<std::string>());
                pieces[known.first->second].second.push_back(piece);
                if (eq == std::string::npos) lost.insert(base);
            }
        }
        start = i + 1;
    }
    // a name given once, in one piece or in sections, is kept as its pieces read together
    // (the sections in the order given, which a reader sorts by number); one given twice is not
    for (const auto& [base, texts] : pieces) {
        std::string joined;
        for (const std::string& t : texts) joined += (joined.empty() ? "" : "; ") + t;
        Parameters p;
        RaiseCapture refused;  // pieces the reader refuses (a charset it does not read) are none to keep
        if (!lost.count(base) && parse_parameters("x; " + joined, &p) && !refused.raised && p.twice.empty() &&
            p.params.size() == 1 && p.params[0].first == base)
            out.emplace(base, std::make_pair(joined, p.params[0].second));
    }
    return out;
}

bool part_content_lines(Object& part, bool attached, std::string* type_line, std::string* disposition_line) {
    std::string type_raised, message;
    {
        RaiseCapture now;  // a disposition the writer refuses to write anew may be one to keep
        if (!content_lines(part, attached, type_line, disposition_line) && !now.raised) return false;
        if (now.raised) type_raised = now.type, message = now.message;
    }
    if (!kept_part_lines(part, attached, type_line, disposition_line, message) && !type_raised.empty()) {
        raise_managed(type_raised.c_str(), message);
        return false;
    }
    return true;
}

bool kept_part_lines(Object& part, bool attached, std::string* type_line, std::string* disposition_line,
                     const std::string& refusal) {
    std::u16string type_name, type_value, disposition_name, disposition_value;
    if (!one_value(part, "content-type", &type_name, &type_value) ||
        !one_value(part, "content-disposition", &disposition_name, &disposition_value))
        return false;
    bool has_type = !type_name.empty(), has_disposition = !disposition_name.empty();
    if (!has_type && !has_disposition) return false;
    RaiseCapture refused;  // lines read that the reader refuses are none to keep
    Parameters type, disposition;
    if (!parse_parameters(tarvex_ref_text::utf8_of(type_value), &type) ||
        !parse_parameters(tarvex_ref_text::utf8_of(disposition_value), &disposition) || refused.raised)
        return false;
    if (has_type && !media_type(type.value)) type.value = "text/plain";  // as the reader reads it
    // the part as the reader makes it of those lines: its content type, names and disposition
    ObjectPtr read = new_object(part.type());
    ObjectPtr ct;
    if (!content_type_object(type, &ct) || refused.raised) return false;
    model::put_object(*read, "ContentType", ct);
    std::u16string encoding;
    if (model::text_of(part, "NameEncoding", &encoding)) model::put_text(*read, "NameEncoding", &encoding);
    bool named_kind = part.type() == mail_types::kAttachment || part.type() == mail_types::kLinkedResource;
    if (named_kind && (!part_names(*read, attached, type, disposition, has_disposition) || refused.raised)) return false;
    // the writer's lines of it, or its refusal of them: the same as the part's now, or not
    std::string read_type, read_disposition;
    bool written = content_lines(*read, attached, &read_type, &read_disposition, &part);
    if (refused.raised ? refused.message != refusal : !written || !refusal.empty()) return false;
    auto line = [](const std::u16string& name, const std::u16string& value) {
        return tarvex_ref_text::utf8_of(name) + ": " + tarvex_ref_text::utf8_of(value) + "\n";
    };
    // a refused disposition is kept only on a part that still says what its lines said: one
    // renamed is refused rather than named by its Content-Type beside a disposition kept
    bool type_same = read_type == *type_line;
    if (!refusal.empty() && !type_same) return false;
    if (has_type && type_same) {
        std::string l = line(type_name, type_value);
        if (l.size() <= 999) *type_line = l;
    }
    // a part read without a Content-Type line gets one without the name its disposition gives,
    // which a reader may read otherwise than that file name
    ObjectPtr bare_type;
    if (!has_type && type_same && named_kind && content_type_object(type, &bare_type) && !refused.raised) {
        ObjectPtr bare = new_object(part.type());
        model::put_object(*bare, "ContentType", bare_type);
        std::string bare_line, ignored;
        if (content_lines(*bare, attached, &bare_line, &ignored, &part) && !refused.raised) *type_line = bare_line;
    }
    // a text part named by nothing but its disposition reads as a body without it: its line stays
    bool body_like = !has_disposition && attached && (type.value == "text/plain" || type.value == "text/html" ||
                                                      type.value.empty());
    if ((!refusal.empty() || read_disposition == *disposition_line) && !body_like) {
        std::string l = has_disposition ? line(disposition_name, disposition_value) : std::string();
        if (l.size() > 999) return false;
        *disposition_line = l;
        return true;
    }
    return refusal.empty();
}

}  // namespace mime
}  // namespace tarvex_ref
