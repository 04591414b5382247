// An embedded message a save writes anew around (mime_tree.h): its entity as it was read.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "mime/mime_internal.h"
#include "mime/mime_tree.h"

namespace tarvex_ref {
namespace mime {

bool embedded_as_read(const std::vector<Node>& nodes, const KeptLines& kept, int k, std::string* out) {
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
    if (k == 0) {
        text += kept.span(n.head_end, n.end);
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
