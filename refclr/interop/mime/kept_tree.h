// The tree a loaded message keeps, as the save (mime_tree.cpp) and the copy of a message
// (kept_tree.cpp) see it: the lines read, the entities they make and the stamps of the message's
// properties and items as read. Private to those two files.
#ifndef TARVEX_REFCLR_MIME_KEPT_TREE_H
#define TARVEX_REFCLR_MIME_KEPT_TREE_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mime/fields_stamp.h"
#include "mime/mime_tree.h"
#include "objects/model.h"

namespace tarvex_ref {
namespace mime {
namespace kept_tree {

using Marks = std::vector<model::PropertyStamp>;
// Items as read carry the stamp of each; the items a save finds carry none.
using Items = std::vector<std::pair<ObjectPtr, model::GraphStamp>>;

struct Tree final : ObjectExtension {
    std::string envelope;           // an .eml's first line, an MBOX "From " line, kept as read
    std::shared_ptr<const KeptLines> kept;  // the lines read, each with its line break
    std::string_view text;          // all of them
    std::vector<Node> nodes;        // line numbers from the message's first line
    std::string kept_only;          // a shape the writer of the whole message cannot write
    std::string eol = "\n";         // the first line break: the one of the lines written anew
    Marks marks;                    // the message's properties as read (but its attachments)
    Items attached;                 // its attachments as read, each with its stamp
    Items views, resources;         // its alternate views (each but its resources) and linked resources
    std::vector<std::pair<ObjectPtr, Items>> view_resources;  // each view's linked resources
    std::vector<CollectionHeader> headers;  // its header collection as read
    std::vector<int64_t> headers_read;      // by headers: the values read from a field's own lines
    FieldsStamp stamp;  // what the collection was last in step with the fields by

    explicit Tree(std::shared_ptr<const KeptLines> k) : kept(std::move(k)), text(kept->all()) {}

    std::string_view lines(std::size_t a, std::size_t b) const { return kept->span(a, b); }
    std::string_view line(std::size_t i) const { return kept->line(i); }
    // text written with "\n" as the lines read end; an LF after a CR (of a part's bytes as they
    // stand, an embedded message's) is a CR LF already, and stays one
    std::string ends(const std::string& s) const {
        if (eol == "\n") return s;
        std::string out;
        out.reserve(s.size() + s.size() / 16);
        for (char c : s) {
            if (c == '\n' && (out.empty() || out.back() != '\r')) out += eol;
            else out += c;
        }
        return out;
    }
};

// The lists of items a save places one by one: the message's attachments, alternate views and
// linked resources, and each view's linked resources.
struct Lists {
    Items attached, views, resources;
    std::vector<std::pair<ObjectPtr, Items>> view_resources;
};

// The tree a message keeps, or null.
Tree* tree_of(Object& mail);
// Whether a property of the message is one of the lists placed item by item.
bool listed(const std::string& name);
// The property a view's stamp leaves out (its linked resources, stamped one by one).
const std::string* view_skip();
// The items of an owner's list, each stamped where `stamped`.
Items items_of(Object& owner, const char* name, bool views, bool stamped);
// The message's properties (but its lists) and items as read, each stamped; or, with `marks`
// null, the items a save finds, unstamped.
void marks_of(Object& mail, Marks* marks, Lists* lists);

}  // namespace kept_tree
}  // namespace mime
}  // namespace tarvex_ref

#endif
