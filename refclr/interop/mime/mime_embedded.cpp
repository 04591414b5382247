// An embedded message a save writes anew around (mime_tree.h): its entity as it was read.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry.h"
#include "mime/mime_internal.h"
#include "mime/mime_tree.h"

namespace tarvex_ref {
namespace mime {

// Whether Python's email reads the message `text` as a multipart of no part: a multipart/* type
// with no boundary parameter, or one no line of its body delimits, or a message/* holding one. It
// reads such a body as text to the delimiter after it, the delimiter's line break with it.
bool partless_multipart(std::string_view text) {
    for (;;) {  // a message/* holding a message: each level in turn
        std::string type;
        std::size_t at = 0, body = text.size();
        bool in_type = false;
        while (at < text.size()) {  // the header lines, to the empty line or the first that is none
            std::size_t eol = text.find_first_of("\r\n", at);
            std::size_t end = eol == std::string_view::npos ? text.size() : eol;
            std::size_t next = end == text.size() ? end : end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
            std::string_view line = text.substr(at, end - at);
            std::size_t colon = line.find(':');
            if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
                if (in_type) type += std::string(line);
            } else if (colon != std::string_view::npos && colon > 0 &&
                       std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                                   [](char c) { return c > ' ' && c < 127; })) {
                bool first = type.empty() && !in_type;
                in_type = first && lower(std::string(line.substr(0, colon))) == "content-type";
                if (in_type) type = std::string(line.substr(colon + 1));
            } else {
                body = line.empty() ? next : at;
                break;
            }
            at = next;
        }
        // the media type, as Python's email takes it: its text before ";", of one "/"
        std::string media = lower(trim(type.substr(0, type.find(';'))));
        if (std::count(media.begin(), media.end(), '/') != 1) return false;
        // a message/* type (its subtype unknown or none) holds a message of its own, read by the same
        // rule; message/delivery-status holds blocks of fields, each ending at an empty line
        if (media.compare(0, 8, "message/") == 0 && media != "message/delivery-status") {
            text = text.substr(std::min(body, text.size()));
            continue;
        }
        if (media.compare(0, 10, "multipart/") != 0) return false;
        std::string boundary;
        for (std::size_t from = type.find(';'); from != std::string::npos;) {
            std::size_t to = type.find(';', from + 1);
            std::string piece = type.substr(from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
            std::size_t eq = piece.find('=');
            if (eq != std::string::npos && lower(trim(piece.substr(0, eq))) == "boundary") {
                boundary = trim(piece.substr(eq + 1));
                if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
                    boundary = boundary.substr(1, boundary.size() - 2);
                break;
            }
            from = to;
        }
        if (boundary.empty()) return true;
        const std::string delimiter = "--" + boundary;
        for (std::size_t i = body; i < text.size();) {
            std::size_t eol = text.find_first_of("\r\n", i);
            std::string_view line = text.substr(i, (eol == std::string_view::npos ? text.size() : eol) - i);
            if (line.compare(0, delimiter.size(), delimiter) == 0) {
                std::string_view rest = line.substr(delimiter.size());
                if (rest.compare(0, 2, "--") == 0) rest.remove_prefix(2);
                if (rest.find_first_not_of(" \t") == std::string_view::npos) return false;
            }
            if (eol == std::string_view::npos) break;
            i = eol + 1;
        }
        return true;
    }
}

bool refuse_partless() {
    raise_managed("NotSupportedException",
                  "The reference managed side does not write an embedded message read as a multipart of no part, "
                  "but as read with a last line break, before a delimiter in " + std::string(format_now()) +
                      " text; a reader takes that delimiter's line break as the message's own.");
    return false;
}

bool embedded_as_read(const std::vector<Node>& nodes, const KeptLines& kept, int k, std::string* out, bool* refused) {
    if (k < 0 || lower(nodes[static_cast<std::size_t>(k)].media).compare(0, 8, "message/") != 0) return false;
    const Node& n = nodes[static_cast<std::size_t>(k)];
    std::string text;
    // the header lines: the message's own content headers alone (the others are the message's),
    // each with its folded lines; a part's all. A part of a digest, a message by default, is given
    // the Content-Type line of its type, which the multipart it is placed in does not default to
    bool content = false, typed = false;
    for (std::size_t i = n.head; i < n.head_end; ++i) {
        std::string_view l = kept.line(i);
        if (l.empty() || (l[0] != ' ' && l[0] != '\t')) {
            std::string name = trim(std::string(l.substr(0, std::min(l.size(), l.find(':')))));
            content = entity_header(name);
            typed = typed || same_name_ci(name, "content-type");
        }
        if (content && k == 0) text += kept.span(i, i + 1);
    }
    // a message Python reads as a multipart of no part takes the delimiter's line break after it
    // as its own: written without its last line break, or refused where it has none
    std::string_view own = kept.span(n.body, n.end);
    bool partless = partless_multipart(own);
    if (partless && (own.empty() || (own.back() != '\n' && own.back() != '\r'))) {
        *refused = true;
        return refuse_partless();
    }
    if (k == 0) {
        text += kept.span(n.head_end, n.end);
        if (partless) text.resize(text.size() - (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 ? 2 : 1));
    } else {
        // a part's last line break is the delimiter's after it, which the writer writes
        text = (typed ? std::string() : "Content-Type: " + n.media + "\n") + std::string(kept.span(n.head, n.end));
        std::size_t cut = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 ? 2
                          : !text.empty() && (text.back() == '\n' || text.back() == '\r') ? 1 : 0;
        text.resize(text.size() - cut);
    }
    *out = std::move(text);
    return true;
}

}  // namespace mime
}  // namespace tarvex_ref
