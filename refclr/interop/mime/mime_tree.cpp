// The MIME tree a loaded message keeps, and the save that writes it back (mime_tree.h).
//
// The reader keeps the lines it read (each with its line break) and the entities they make; the
// objects it made for the model (attachments, views, resources) are remembered by the entity
// they stand for, and a stamp of every property and item of the message (model::stamp_graph: the
// change counts of the objects each reaches) is taken once the message is read. A save asks
// whether each is still as stamped: nothing changed, and the text read is written as it stands; a changed field rewrites its header line in place; a changed body
// rewrites its entity's content and keeps its other headers; an attachment, alternate view or
// linked resource removed removes its entity, one changed is written anew in its place, one
// added adds a part to the multipart it belongs in (the outermost multipart/mixed, the
// bodies' multipart/alternative, the multipart/related around the HTML body or the view),
// made around the entity when there is none; a header of the collection added, changed or
// removed changes its own lines (one under a field's name a line of its own after the field's).
// Any other change writes the whole message anew, and a message holding a shape the writer
// cannot write (a signed body, say) is then refused rather than written otherwise. A copy of
// the message (Clone) gets a copy of the tree, mapped to its own items (copy_tree).
#include "mime/mime_tree.h"

#include "mime/kept_tree.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/interner.h"
#include "core/mail_fields.h"
#include "mime/fields_stamp.h"
#include "objects/model.h"
#include "objects/model_helpers.h"

namespace tarvex_ref {
namespace mime {
namespace {

using namespace kept_tree;


// Whether the items found now are the ones read, each as read.
bool same_items(const Items& read, const Items& now, const std::string* skip = nullptr) {
    if (read.size() != now.size()) return false;
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i].first != now[i].first || !model::as_read(read[i].second, skip)) return false;
    return true;
}

// The names of the message's properties (but its lists) changed since the read.
std::vector<std::string> changed_fields(Object& mail, const Marks& read) {
    std::vector<const std::string*> names;
    model::changed_properties(mail, read, &names, listed);
    std::vector<std::string> out;
    for (const std::string* n : names) out.push_back(*n);
    return out;
}

// One header field of an entity: its first line and the line after its last.
struct Field {
    std::string_view name;
    std::size_t from, to;
};

std::vector<Field> fields_of(const Tree& t, const Node& n) {
    std::vector<Field> out;
    for (std::size_t i = n.head; i < n.head_end; ++i) {
        std::string_view l = t.line(i);
        if (!out.empty() && !l.empty() && (l[0] == ' ' || l[0] == '\t')) {
            out.back().to = i + 1;
            continue;
        }
        out.push_back(Field{l.substr(0, l.find(':')), i, i + 1});
    }
    return out;
}

// What a save changes in the tree.
struct Edit {
    std::vector<const mail_fields::Field*> fields;  // the message's header fields rewritten
    // the headers of the collection changed, by lower-case name: their new lines ("" for none),
    // and whether written yet
    std::vector<std::pair<std::string, std::string>> headers;
    mutable std::vector<bool> headers_done;
    // the headers of the collection given values after those read, by lower-case name: the
    // new lines, written after the name's last line read (the read ones stay where they stand)
    std::vector<std::pair<std::string, std::string>> appended_headers;
    std::vector<std::string> replaced;              // by node: its lines written anew ("" none)
    std::vector<bool> removed;                      // by node
    std::vector<bool> bare;                         // by node: its Content-Type and transfer encoding are the new part's
    std::string added;                              // the parts added to the outermost multipart/mixed
    bool wrap = false;                              // a multipart/mixed made around the message's content
    bool preamble = false, epilogue = false;        // the outermost multipart's preamble, epilogue written anew
    std::string preamble_text, epilogue_text;       // as lines (the preamble's last line break the delimiter's)
    std::string boundary;                           // its boundary
    std::string wrap_kind = "mixed", wrap_more;     // the multipart made around the message's content
    std::vector<std::string> appended;              // by node: parts added before its closing delimiter
    std::vector<std::pair<std::string, std::string>> wraps;  // by node: a multipart made around it (before, after)
    std::vector<std::string> wrap_boundaries;       // by node: that multipart's boundary
    std::string used;                               // the boundaries chosen
    std::string extra;                              // lines added at the end of the message's header block
    std::string text_type;                          // the Content-Type line of a message read as text though
                                                    // it says multipart, for the content wrapped ("" none)

    // while the text is written: the boundaries of the multiparts around what is written now,
    // and whether a text written anew in an entity's place (a body, a part changed, the
    // preamble) holds a delimiter line of one (the message is then written anew, with
    // boundaries of its own); parts added are checked as they are made (add_parts)
    mutable Boundaries open;
    mutable bool collided = false;
    // a part of no lines left last before its closing delimiter by a removal: Python's email
    // reads that delimiter as the part's and the multipart as unclosed, so the message is
    // written anew
    mutable bool empty_last = false;

    explicit Edit(std::size_t count)
        : replaced(count), removed(count, false), bare(count, false), appended(count), wraps(count),
          wrap_boundaries(count) {}
    void check(std::string_view text) const { collided = collided || holds_delimiter(text, open); }
};

// The text written so far ended with a line break, so that a line written after it is a line
// of its own (a text read may end inside its header block, its last line without one).
void line_ended(const Tree& t, std::string& out) {
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += t.eol;
}

// Text appended to what is written: a CR that ends what is written, before a text that begins
// with LF (a line read after a line written, or after a line removed), gets an LF of its own, so
// that the two line breaks stay two and an empty line stays a line (the header block's end).
void put(std::string& out, std::string_view s) {
    if (!s.empty() && s[0] == '\n' && !out.empty() && out.back() == '\r') out += '\n';
    out += s;
}

// A line break written after the text so far: after a CR that ends it, a CR LF where the line
// break written begins with LF, so that the two stay two and the CR read stays as read (a body's
// last line break, which a CR LF after it would change).
void line_break(const Tree& t, std::string& out) {
    out += !out.empty() && out.back() == '\r' && t.eol[0] == '\n' ? std::string("\r\n") : t.eol;
}

// A part's text and the line break before the delimiter after it, in the text's line ends: a
// part whose bytes end in a CR (a message/* part as it stands) keeps that CR a line break of its own.
std::string part_ended(const Tree& t, const std::string& s) {
    std::string out = t.ends(s);
    line_break(t, out);
    return out;
}

// The header lines of node k: the message's fields rewritten, and the content headers dropped
// (`content` 0), kept alone (1) or kept with the others (2).
void emit_headers(const Tree& t, const Edit& ed, Object& mail, int k, int content, std::string& out, bool* failed) {
    const Node& n = t.nodes[static_cast<std::size_t>(k)];
    std::vector<Field> fields = fields_of(t, n);
    std::vector<bool> done(ed.fields.size(), false);
    auto add = [&](const std::string& lines) {
        if (lines.empty()) return;
        line_ended(t, out);
        put(out, lines);
    };
    // for each header given values after those read: the last of its fields
    std::vector<std::size_t> last(ed.appended_headers.size(), fields.size());
    for (std::size_t i = 0; k == 0 && content != 1 && i < ed.appended_headers.size(); ++i)
        for (std::size_t j = 0; j < fields.size(); ++j)
            if (same_name_ci(fields[j].name, ed.appended_headers[i].first)) last[i] = j;
    for (std::size_t j = 0; j < fields.size(); ++j) {
        const Field& f = fields[j];
        for (std::size_t i = 0; i < last.size(); ++i)
            if (j > 0 && last[i] == j - 1) add(ed.appended_headers[i].second);
        bool is_content = entity_header(f.name);
        if ((content == 0 && is_content) || (content == 1 && !is_content)) continue;
        bool replaced = false;
        for (std::size_t i = 0; k == 0 && content != 1 && i < ed.headers.size() && !replaced; ++i) {
            if (!same_name_ci(f.name, ed.headers[i].first)) continue;
            replaced = true;  // its lines go, the new ones where the first stood
            if (!ed.headers_done[i]) add(ed.headers[i].second);
            ed.headers_done[i] = true;
        }
        if (replaced) continue;
        if (ed.bare[static_cast<std::size_t>(k)] &&
            (same_name_ci(f.name, "content-type") || same_name_ci(f.name, "content-transfer-encoding")))
            continue;
        if (k == 0 && content == 1 && !ed.text_type.empty() && same_name_ci(f.name, "content-type")) {
            put(out, ed.text_type);  // the content as the load read it
            continue;
        }
        bool written = false;
        for (std::size_t i = 0; k == 0 && content != 1 && i < ed.fields.size() && !written; ++i) {
            const mail_fields::Field& row = *ed.fields[i];
            if (!same_name_ci(f.name, row.header)) continue;
            written = true;
            if (done[i]) {
                if (row.kind != mail_fields::Kind::Addresses) written = false;  // a later line the field did not read
                continue;
            }
            done[i] = true;
            // addresses added to a list read on one line: its lines as read, the new ones after
            std::string body, added;
            std::size_t lines_named = 0;
            for (const Field& g : fields) lines_named += same_name_ci(g.name, row.header) ? 1 : 0;
            std::string_view read = t.lines(f.from, f.to);
            if (lines_named == 1 && appended_mailboxes(mail, row, read, &body, &added, failed)) {
                put(out, body + t.ends(added) + std::string(read.substr(body.size())));
                continue;
            }
            if (*failed) continue;
            std::string text;
            bool line = false;
            if (!field_line_text(mail, row, &text, &line)) *failed = true;
            if (line) add(t.ends(text + "\n"));
        }
        if (!written) put(out, t.lines(f.from, f.to));
    }
    for (std::size_t i = 0; i < last.size(); ++i)
        if (!fields.empty() && last[i] == fields.size() - 1) add(ed.appended_headers[i].second);
    for (std::size_t i = 0; k == 0 && content != 1 && i < ed.headers.size(); ++i)
        if (!ed.headers_done[i]) add(ed.headers[i].second);  // added
    for (std::size_t i = 0; k == 0 && content != 1 && i < ed.fields.size(); ++i) {
        if (done[i]) continue;
        std::string text;
        bool line = false;
        if (!field_line_text(mail, *ed.fields[i], &text, &line)) *failed = true;
        if (line) add(t.ends(text + "\n"));
    }
    if (k == 0 && content != 1) add(ed.extra);
}

void emit(const Tree& t, const Edit& ed, Object& mail, int k, std::string& out, bool* failed);
void emit_entity(const Tree& t, const Edit& ed, Object& mail, int k, std::string& out, bool* failed);

// Whether the text's last line (its line break taken off) is a delimiter of the boundary.
bool delimiter_last(const std::string& text, const std::string& boundary) {
    std::size_t end = text.size();
    if (end && text[end - 1] == '\n') --end;
    if (end && text[end - 1] == '\r') --end;
    std::size_t from = text.find_last_of("\r\n", end ? end - 1 : 0);
    from = from == std::string::npos || from >= end ? 0 : from + 1;
    std::string_view line(text.data() + from, end - from);
    if (line.compare(0, 2 + boundary.size(), "--" + boundary) != 0) return false;
    return line.find_first_not_of(" \t", 2 + boundary.size()) == std::string_view::npos;
}

// The body lines of node k, its parts emitted one by one.
void emit_body(const Tree& t, const Edit& ed, Object& mail, int k, std::string& out, bool* failed) {
    const Node& n = t.nodes[static_cast<std::size_t>(k)];
    if (!n.multipart) {
        put(out, t.lines(n.body, n.end));
        return;
    }
    std::size_t at = n.body;
    ed.open.push_back(n.boundary);
    if (k == 0 && ed.preamble) {
        ed.check(ed.preamble_text);
        put(out, ed.preamble_text);
        at = n.first;
    }
    bool removed = false;
    for (int c : n.children) {
        const Node& ch = t.nodes[static_cast<std::size_t>(c)];
        if (ed.removed[static_cast<std::size_t>(c)]) {
            // its delimiter line and its lines go, and the empty parts read before it: a
            // delimiter line left before the next one, or before the closing one, would be
            // taken with it for a run of delimiters (Python's email reads no close then)
            put(out, t.lines(at, c == n.children.front() ? n.first : at));
            removed = true;
        } else {
            put(out, t.lines(at, ch.head));
            emit(t, ed, mail, c, out, failed);
        }
        at = ch.end;
    }
    if (removed && n.close < n.end && ed.appended[static_cast<std::size_t>(k)].empty() &&
        (k != 0 || ed.wrap || ed.added.empty()))
        ed.empty_last = ed.empty_last || delimiter_last(at < n.close ? out + std::string(t.lines(at, n.close)) : out,
                                                        n.boundary);
    if (k == 0 && !ed.wrap && !ed.added.empty()) {
        put(out, t.lines(at, n.close));
        put(out, ed.added);
        at = n.close;
    }
    if (!ed.appended[static_cast<std::size_t>(k)].empty()) {
        put(out, t.lines(at, n.close));
        put(out, ed.appended[static_cast<std::size_t>(k)]);
        at = n.close;
    }
    ed.open.pop_back();
    if (k == 0 && ed.epilogue) {  // the closing delimiter, then the epilogue
        ed.check(ed.epilogue_text);
        put(out, t.lines(at, std::min(n.close + 1, n.end)));
        if (n.close >= n.end && !ed.epilogue_text.empty()) line_ended(t, out);  // a closing delimiter written
        else if (!ed.epilogue_text.empty() && break_after(t.line(n.close)).empty()) out += t.eol;
        put(out, ed.epilogue_text);
        return;
    }
    put(out, t.lines(at, n.end));
}

void emit(const Tree& t, const Edit& ed, Object& mail, int k, std::string& out, bool* failed) {
    const auto& wrap = ed.wraps[static_cast<std::size_t>(k)];
    if (!wrap.first.empty()) {  // a multipart made around the entity: it, then the parts added
        ed.open.push_back(ed.wrap_boundaries[static_cast<std::size_t>(k)]);
        put(out, wrap.first);
        emit_entity(t, ed, mail, k, out, failed);
        line_ended(t, out);  // an entity read at the text's end may end without a line break
        put(out, wrap.second);
        ed.open.pop_back();
        return;
    }
    emit_entity(t, ed, mail, k, out, failed);
}

void emit_entity(const Tree& t, const Edit& ed, Object& mail, int k, std::string& out, bool* failed) {
    const Node& n = t.nodes[static_cast<std::size_t>(k)];
    const std::string& r = ed.replaced[static_cast<std::size_t>(k)];
    if (ed.bare[static_cast<std::size_t>(k)]) {  // a body written anew under its other headers
        emit_headers(t, ed, mail, k, 2, out, failed);
        line_ended(t, out);  // a text read may end inside its header block
        ed.check(r);
        put(out, r);
        return;
    }
    if (!r.empty()) {
        ed.check(r);
        put(out, r);
        return;
    }
    if (k == 0 && (!ed.fields.empty() || !ed.headers.empty() || !ed.appended_headers.empty() || !ed.extra.empty()))
        emit_headers(t, ed, mail, k, 2, out, failed);
    else put(out, t.lines(n.head, n.head_end));
    put(out, t.lines(n.head_end, n.body));
    emit_body(t, ed, mail, k, out, failed);
}

// A boundary no line of the text, of the parts added or of a text written anew so far holds,
// nor one chosen before.
std::string new_boundary(const Tree& t, const std::string& parts, Edit* ed) {
    auto in_edit = [ed](const std::string& b) {
        for (const std::string& r : ed->replaced)
            if (r.find(b) != std::string::npos) return true;
        for (const std::string& a : ed->appended)
            if (a.find(b) != std::string::npos) return true;
        for (const auto& w : ed->wraps)
            if (w.second.find(b) != std::string::npos) return true;
        return ed->added.find(b) != std::string::npos || ed->preamble_text.find(b) != std::string::npos ||
               ed->epilogue_text.find(b) != std::string::npos;
    };
    for (int i = 0;; ++i) {
        std::string b = "=_mbox_part_" + std::to_string(i);
        if (t.text.find(b) == std::string::npos && parts.find(b) == std::string::npos &&
            ed->used.find(b + "\n") == std::string::npos && !in_edit(b)) {
            ed->used += b + "\n";
            return b;
        }
    }
}

int node_of(const Tree& t, const ObjectPtr& item) {
    for (std::size_t i = 0; i < t.nodes.size(); ++i)
        if (t.nodes[i].item == item) return static_cast<int>(i);
    return -1;
}

int role_node(const Tree& t, const char* role) {
    for (std::size_t i = 0; i < t.nodes.size(); ++i)
        if (t.nodes[i].role && std::strcmp(t.nodes[i].role, role) == 0) return static_cast<int>(i);
    return -1;
}

// The whole message is written anew: refused for a tree holding a shape that writing cannot
// give back.
Kept rewrite(const Tree& t) {
    if (t.kept_only.empty()) return Kept::Rewrite;
    raise_managed("NotSupportedException", "The reference managed side does not write a changed message holding " +
                                               t.kept_only + " in " + format_now() +
                                               " text; it writes such a message back only as it was read.");
    return Kept::Failed;
}

// The changes of the header collection since the read, as lines of the message's header block:
// each header whose values changed rewritten where its first line stood, one removed dropped,
// one added at the end. 1 when placed; 0 for a header that a field or the body's structure
// writes (Subject, Content-Type, ...), which is not placed so; -1 after raising (a line refused).
int collection_edit(const Tree& t, Object& mail, Edit* ed) {
    std::vector<CollectionHeader> now = collection_headers(mail);
    // the headers the body's structure writes, whatever the collection holds under their names
    auto structure = [](const std::string& key) {
        return key == "mime-version" || key == "content-type" || key == "content-transfer-encoding" ||
               key == "content-disposition";
    };
    auto field_of = [](const std::string& key) -> const mail_fields::Field* {
        for (const mail_fields::Field& f : mail_fields::kFields)
            if (f.header && same_name_ci(key, f.header)) return &f;
        return nullptr;
    };
    ObjectPtr collection = model::object_of(mail, "Headers");
    auto find = [](const std::vector<CollectionHeader>& in, const std::string& key) -> const CollectionHeader* {
        for (const CollectionHeader& h : in)
            if (h.key == key) return &h;
        return nullptr;
    };
    // the values read from a field's own lines, as read (before) and now: a read of the
    // collection after the field changed brings its values in step, one line of the field's
    auto own_of = [&](const mail_fields::Field& f, int64_t read) -> std::size_t {
        return read <= 0 ? 0 : f.kind == mail_fields::Kind::Addresses ? static_cast<std::size_t>(read) : 1;
    };
    std::vector<std::string> keys;
    for (const CollectionHeader& h : t.headers) keys.push_back(h.key);
    for (const CollectionHeader& h : now)
        if (!find(t.headers, h.key)) keys.push_back(h.key);
    for (const std::string& key : keys) {
        const CollectionHeader* before = find(t.headers, key);
        const CollectionHeader* after = find(now, key);
        if (before && after && before->values == after->values) continue;
        if (structure(key)) continue;
        if (const mail_fields::Field* f = field_of(key)) {
            // the values read from the field's own lines are the field's, which writes them; the
            // others are lines of their own: those added after them are added, as the writer of
            // the whole message writes them (but for the first that reads as the field's own line
            // where none was read)
            int64_t read = 0;
            if (collection) model::int_of(*collection, ("Read." + key).c_str(), &read);
            std::size_t own = own_of(*f, read), own_before = own;
            if (before) {
                std::size_t at = static_cast<std::size_t>(before - t.headers.data());
                own_before = at < t.headers_read.size() ? own_of(*f, t.headers_read[at]) : own;
            }
            std::vector<std::u16string> was, is;
            if (before && before->values.size() > own_before)
                was.assign(before->values.begin() + own_before, before->values.end());
            if (after && after->values.size() > own) is.assign(after->values.begin() + own, after->values.end());
            if (is.size() < was.size() || !std::equal(was.begin(), was.end(), is.begin())) return 0;
            if (is.size() == was.size()) continue;
            CollectionHeader more{after->name, key, std::vector<std::u16string>(is.begin() + was.size(), is.end())};
            if (read <= 0 && was.empty() && !more.values.empty()) {
                std::string value;
                bool line = false;
                if (!field_header_text(mail, *f, &value, &line)) return -1;
                if (line && header_value(more.values[0]) == value) more.values.erase(more.values.begin());
            }
            std::string lines;
            if (!more.values.empty() && !collection_lines(more, &lines)) return -1;
            ed->extra += t.ends(lines);
            continue;
        }
        std::string lines;
        if (before && after && after->values.size() > before->values.size() &&
            std::equal(before->values.begin(), before->values.end(), after->values.begin())) {
            // values added after those read: their lines after the name's last
            CollectionHeader more{after->name, key,
                                  std::vector<std::u16string>(after->values.begin() + before->values.size(), after->values.end())};
            if (!collection_lines(more, &lines)) return -1;
            ed->appended_headers.emplace_back(key, t.ends(lines));
            continue;
        }
        if (after && !collection_lines(*after, &lines)) return -1;
        ed->headers.emplace_back(key, t.ends(lines));
    }
    ed->headers_done.assign(ed->headers.size(), false);
    return 1;
}


// A multipart read with its closing delimiter, after which parts can be added.
bool closed(const Tree& t, int k) {
    const Node& n = t.nodes[static_cast<std::size_t>(k)];
    return n.multipart && n.close < n.end && t.line(n.close).compare(0, n.boundary.size() + 4, "--" + n.boundary + "--") == 0;
}

bool media_is(const Tree& t, int k, const char* media) {
    return k >= 0 && lower(t.nodes[static_cast<std::size_t>(k)].media) == media;
}

int parent_of(const Tree& t, int k) { return k < 0 ? -1 : t.nodes[static_cast<std::size_t>(k)].parent; }

// The most multipart bodies nested in entity k, itself included (0 for a leaf).
int levels(const Tree& t, int k) {
    const Node& n = t.nodes[static_cast<std::size_t>(k)];
    int most = 0;
    for (int c : n.children) most = std::max(most, levels(t, c));
    return most + (n.multipart ? 1 : 0);
}

// A multipart made around entity k keeps the bodies within the reader's depth; false after
// raising where it would not (the text saved would be one the load refuses).
bool nests(const Tree& t, int k) {
    int above = 0;
    for (int p = parent_of(t, k); p >= 0; p = parent_of(t, p)) above += t.nodes[static_cast<std::size_t>(p)].multipart ? 1 : 0;
    if (above + 1 + levels(t, k) <= kMaxDepth) return true;
    raise_managed("NotSupportedException", "The reference managed side does not write multipart bodies nested deeper than " +
                                               std::to_string(kMaxDepth) + " in " + format_now() +
                                               " text; the part added needs a multipart around bodies nested " +
                                               std::to_string(kMaxDepth) + " deep.");
    return false;
}

// The boundaries of the multiparts read around entity k (and its own, with `self`): a part
// written anew there holds no delimiter line of them.
Boundaries around(const Tree& t, int k, bool self) {
    Boundaries out;
    for (int p = self ? k : parent_of(t, k); p >= 0; p = parent_of(t, p))
        if (t.nodes[static_cast<std::size_t>(p)].multipart) out.push_back(t.nodes[static_cast<std::size_t>(p)].boundary);
    return out;
}

enum class Listed { Attachment, View, Resource };

// One list of items as read (`was`) against now: each changed item written anew in its place,
// each removed one's entity removed (a view read with its resources, their multipart/related),
// the ones added after the last into *added. Rewrite when one moved or was added between.
Kept list_edit(const Tree& t, Edit& ed, const Items& was, const Items& now, Listed kind, std::vector<ObjectPtr>* added) {
    std::vector<bool> kept(was.size(), false);
    std::size_t last = 0;
    // each item read by its object, and each entity by its item (found once, not by a walk)
    std::unordered_map<const Object*, std::size_t> read_at;
    read_at.reserve(was.size());
    for (std::size_t i = 0; i < was.size(); ++i) read_at.emplace(was[i].first.get(), i);
    std::unordered_map<const Object*, int> nodes;
    auto entity = [&](const ObjectPtr& item) {
        if (nodes.empty())
            for (std::size_t i = 0; i < t.nodes.size(); ++i)
                if (t.nodes[i].item) nodes.emplace(t.nodes[i].item.get(), static_cast<int>(i));
        auto it = nodes.find(item.get());
        return it == nodes.end() ? -1 : it->second;
    };
    const std::string* skip = kind == Listed::View ? view_skip() : nullptr;
    for (const auto& item : now) {
        auto found = read_at.find(item.first.get());
        if (found == read_at.end()) {
            added->push_back(item.first);
            continue;
        }
        std::size_t at = found->second;
        if (!added->empty() || at < last || kept[at]) return rewrite(t);  // moved, or added between
        last = at + 1;
        kept[at] = true;
        if (model::as_read(was[at].second, skip)) continue;
        int k = entity(item.first);
        if (k <= 0) return rewrite(t);
        std::string part;
        if (!part_text(*item.first, kind == Listed::Attachment, &part, around(t, k, false), t.eol)) return Kept::Failed;
        ed.replaced[static_cast<std::size_t>(k)] = part_ended(t, part);
    }
    for (std::size_t i = 0; i < was.size(); ++i) {
        if (kept[i]) continue;
        int k = entity(was[i].first);
        if (k <= 0) return rewrite(t);
        int p = parent_of(t, k);
        if (kind == Listed::View && p > 0 && media_is(t, p, "multipart/related")) k = p;
        else if (media_is(t, p, "multipart/related") && t.nodes[static_cast<std::size_t>(p)].children[0] == k)
            return rewrite(t);  // its root removed: the next part would be read as the root
        ed.removed[static_cast<std::size_t>(k)] = true;
    }
    return Kept::Written;
}

// The boundaries around the parts add_parts places into `into` or around `around`.
Boundaries placed_in(const Tree& t, const Edit& ed, int into, int around_node) {
    if (into >= 0 && closed(t, into) && !ed.removed[static_cast<std::size_t>(into)]) return around(t, into, true);
    return around_node > 0 ? around(t, around_node, false) : Boundaries();
}

// The parts added into multipart `into` (before its closing delimiter), or around entity
// `around` as a new multipart of that kind (the message's content, for the message); -1 for
// neither, which rewrites the message.
Kept add_parts(const Tree& t, Edit& ed, int into, int around, const char* kind, const std::vector<std::string>& parts) {
    if (parts.empty()) return Kept::Written;
    std::string all;
    for (const std::string& p : parts) all += p;
    // a part that holds a delimiter line of a multipart around it (one that must go as lines,
    // a message/rfc822) writes the message anew
    if (holds_delimiter(all, placed_in(t, ed, into, around))) return rewrite(t);
    if (into >= 0 && closed(t, into) && !ed.removed[static_cast<std::size_t>(into)]) {
        const std::string& b = t.nodes[static_cast<std::size_t>(into)].boundary;
        for (const std::string& p : parts) ed.appended[static_cast<std::size_t>(into)] += part_ended(t, "--" + b + "\n" + p);
        return Kept::Written;
    }
    // a multipart of the kind read unclosed: one made inside it would be read as a part of it
    if (into >= 0) return rewrite(t);
    if (around < 0 || ed.removed[static_cast<std::size_t>(around)]) return rewrite(t);
    const Node& n = t.nodes[static_cast<std::size_t>(around)];
    std::string more = n.media.empty() || std::strcmp(kind, "related") != 0 ? std::string() : "; type=\"" + lower(n.media) + "\"";
    if (!nests(t, around)) return Kept::Failed;
    if (around == 0) {  // the message's content, as attachments added to a message of one part
        if (ed.wrap || !ed.added.empty()) return rewrite(t);
        ed.wrap = true;
        ed.wrap_kind = kind;
        ed.wrap_more = more;
        ed.boundary = new_boundary(t, all, &ed);
        for (const std::string& p : parts) ed.added += part_ended(t, "--" + ed.boundary + "\n" + p);
        return Kept::Written;
    }
    auto& wrap = ed.wraps[static_cast<std::size_t>(around)];
    if (!wrap.first.empty()) return rewrite(t);
    std::string b = new_boundary(t, all, &ed);
    ed.wrap_boundaries[static_cast<std::size_t>(around)] = b;
    wrap.first = t.ends(std::string("Content-Type: multipart/") + kind + "; boundary=\"" + b + "\"" + more + "\n\n--" + b + "\n");
    for (const std::string& p : parts) wrap.second += part_ended(t, "--" + b + "\n" + p);
    wrap.second += t.ends("--" + b + "--\n");
    return Kept::Written;
}

// The alternate views and linked resources: each list placed as the attachments are; a view
// added goes into the multipart/alternative of the bodies (made around the body when there is
// none), a resource of the message into the multipart/related around its HTML body (or its
// text, without one), one of a
// view into the multipart/related around that view (made when there is none).
Kept views_edit(const Tree& t, Object& mail, const Lists& now, Edit& ed) {
    int body = role_node(t, "Body"), html = role_node(t, "HtmlBody");
    std::vector<ObjectPtr> added;
    Kept placed = list_edit(t, ed, t.views, now.views, Listed::View, &added);
    if (placed != Kept::Written) return placed;
    if (!added.empty()) {
        int alternative = -1;
        // an HTML body or a view that is the root of a multipart/related stands for that related
        // in the multipart/alternative (a multipart/alternative inside a related is no shape of mail)
        auto standing = [&](int k) {
            return k != body && media_is(t, parent_of(t, k), "multipart/related") ? parent_of(t, k) : k;
        };
        for (int k : {body, html, t.views.empty() ? -1 : node_of(t, t.views[0].first)}) {
            int p = parent_of(t, standing(k));
            if (alternative < 0 && media_is(t, p, "multipart/alternative")) alternative = p;
        }
        // the views added go after every view read: into the multipart of the last read when that
        // is not inside the one found (the bodies' nested in the alternative the views stand in)
        int last = -1;
        for (const auto& v : t.views) {
            int k = standing(node_of(t, v.first));
            if (k >= 0 && (last < 0 || t.nodes[static_cast<std::size_t>(k)].head > t.nodes[static_cast<std::size_t>(last)].head))
                last = k;
        }
        bool inside = false;
        for (int k = last; k >= 0 && !inside; k = parent_of(t, k)) inside = k == alternative;
        if (last >= 0 && alternative >= 0 && !inside) {
            alternative = parent_of(t, last);
            if (!media_is(t, alternative, "multipart/alternative") || !closed(t, alternative)) return rewrite(t);
        }
        int around = body >= 0 && html >= 0 ? -1 : body >= 0 ? body : standing(html);
        Boundaries in = placed_in(t, ed, alternative, around);
        std::vector<std::string> parts;
        for (const ObjectPtr& v : added) {
            parts.emplace_back();
            if (!view_part_text(*v, &parts.back(), in, t.eol)) return Kept::Failed;
        }
        placed = add_parts(t, ed, alternative, around, "alternative", parts);
        if (placed != Kept::Written) return placed;
    }
    // the message's resources
    added.clear();
    placed = list_edit(t, ed, t.resources, now.resources, Listed::Resource, &added);
    if (placed != Kept::Written) return placed;
    if (!added.empty()) {
        int related = parent_of(t, html);
        if (!media_is(t, related, "multipart/related") && !t.resources.empty())
            related = parent_of(t, node_of(t, t.resources[0].first));
        if (!media_is(t, related, "multipart/related")) related = -1;
        // without an HTML body, around the bodies' multipart/alternative (a multipart/related
        // inside it would be read as an alternate view), as the writer of the whole message
        int around = html >= 0 ? html : media_is(t, parent_of(t, body), "multipart/alternative") ? parent_of(t, body) : body;
        Boundaries in = placed_in(t, ed, related, around);
        std::vector<std::string> parts;
        for (const ObjectPtr& r : added) {
            parts.emplace_back();
            if (!part_text(*r, false, &parts.back(), in, t.eol)) return Kept::Failed;
        }
        placed = add_parts(t, ed, related, around, "related", parts);
        if (placed != Kept::Written) return placed;
    }
    // each view's resources (a view added or removed carries its own)
    for (const auto& v : t.view_resources) {
        bool still = false;
        for (const auto& n : now.views) still = still || n.first == v.first;
        if (!still) continue;
        Items resources;
        for (const auto& n : now.view_resources)
            if (n.first == v.first) resources = n.second;
        added.clear();
        placed = list_edit(t, ed, v.second, resources, Listed::Resource, &added);
        if (placed != Kept::Written) return placed;
        if (added.empty()) continue;
        int k = node_of(t, v.first);
        int related = parent_of(t, k);
        if (!media_is(t, related, "multipart/related") || t.nodes[static_cast<std::size_t>(related)].children.empty() ||
            t.nodes[static_cast<std::size_t>(related)].children[0] != k)
            related = -1;
        Boundaries in = placed_in(t, ed, related, k);
        std::vector<std::string> parts;
        for (const ObjectPtr& r : added) {
            parts.emplace_back();
            if (!part_text(*r, false, &parts.back(), in, t.eol)) return Kept::Failed;
        }
        placed = add_parts(t, ed, related, k, "related", parts);
        if (placed != Kept::Written) return placed;
    }
    return Kept::Written;
}

// The preamble or the epilogue changed: the outermost multipart's, between its first and after
// its closing delimiter.
Kept frame_edit(const Tree& t, Object& mail, const std::string& name, Edit& ed) {
    const Node& top = t.nodes[0];
    std::u16string text;
    model::text_of(mail, name.c_str(), &text);
    if (!top.multipart) {
        // a message of one part has none (MIME gives them to a multipart body): an empty
        // one is as read, another is refused rather than left out
        if (text.empty()) return Kept::Written;
        raise_managed("NotSupportedException",
                      "The reference managed side does not write " + std::string(name == "Preamble" ? "a preamble" : "an epilogue") +
                          " on a message of one part in " + format_now() +
                          " text; only a multipart body has one.");
        return Kept::Failed;
    }
    // a preamble goes before the first delimiter, which a multipart read unclosed has too; an
    // epilogue after the closing one, written where it was not read
    if (frame_refused(top, name, *t.kept)) return Kept::Failed;
    if (top.first < top.body) return rewrite(t);
    std::string lines = tarvex_ref_text::utf8_of(text);
    if (name == "Preamble") {
        ed.preamble = true;
        ed.preamble_text = lines.empty() ? lines : t.ends(lines + "\n");
    } else {
        ed.epilogue = true;
        ed.epilogue_text = t.ends(frame_closing(top, *t.kept, epilogue_lines(t.text, lines)));
    }
    return Kept::Written;
}

bool text_type_line(const Tree& t, std::string* out);
bool says_multipart(const Tree& t);

// The text or HTML body changed: its entity's content written anew under its other headers.
// An HTML body read with none is added beside the text body (html_body_edit): *html_added.
Kept body_edit(const Tree& t, Object& mail, const std::string& name, Edit& ed, bool* html_added) {
    int k = role_node(t, name.c_str());
    if (k < 0 && name == "HtmlBody") {
        *html_added = true;
        return Kept::Written;
    }
    if (k < 0) return rewrite(t);
    // (a message read as text though it says multipart keeps its disposition over the new text)
    std::string type;
    if (k == 0 && !t.nodes[0].multipart && says_multipart(t) && !text_type_line(t, &type))
        return Kept::Failed;
    std::u16string text;
    model::text_of(mail, name.c_str(), &text);
    std::string part = body_part_text(name == "Body" ? "text/plain" : "text/html", text, k == 0, around(t, k, false));
    // the message's own body ends with a line break; a part's is the delimiter's, as the
    // writer of the whole message writes a part
    if (k == 0 && (part.empty() || part.back() != '\n')) part += '\n';
    if (k != 0) part += '\n';
    ed.replaced[static_cast<std::size_t>(k)] = t.ends(part);
    ed.bare[static_cast<std::size_t>(k)] = true;
    return Kept::Written;
}

// Whether a change of the message's property rewrites the header lines of the row of the field
// table: its own, and the time zone offset the Date line's, whose zone says it.
bool rewrites(const mail_fields::Field& f, const std::string& name) {
    return (f.header && f.kind != mail_fields::Kind::Own && name == f.mail) ||
           (name == "TimeZoneOffset" && std::strcmp(f.mail, "Date") == 0);
}

// The properties changed since the read, each a field (its header line), the header collection,
// the preamble or epilogue, a body, or a change not placed here (the message written anew).
Kept property_edits(const Tree& t, Object& mail, const std::vector<std::string>& changed, Edit& ed, bool* html_added) {
    for (const std::string& name : changed) {
        const mail_fields::Field* row = nullptr;
        for (const mail_fields::Field& f : mail_fields::kFields)
            if (f.header && f.kind != mail_fields::Kind::Own && name == f.mail) row = &f;
        Kept placed = Kept::Written;
        // a delivery status request has no line in mail (the SMTP envelope's); the time zone
        // offset is said by the Date line's zone, so it rewrites that line
        if (name == "DeliveryNotificationOptions") continue;
        if (row || name == "TimeZoneOffset") {
            for (const mail_fields::Field& f : mail_fields::kFields)
                if (rewrites(f, name) && std::find(ed.fields.begin(), ed.fields.end(), &f) == ed.fields.end())
                    ed.fields.push_back(&f);
        } else if (name == "Headers") {
            int edited = collection_edit(t, mail, &ed);
            if (edited < 0) return Kept::Failed;
            if (edited == 0) return rewrite(t);
        } else if (name == "Preamble" || name == "Epilogue") {
            placed = frame_edit(t, mail, name, ed);
        } else if (name == "IsBodyHtml") {
            // placed with the HTML body (html_body_edit)
        } else if (name == "Body" || name == "HtmlBody") {
            placed = body_edit(t, mail, name, ed, html_added);
        } else {
            return rewrite(t);
        }
        if (placed != Kept::Written) return placed;
    }
    return Kept::Written;
}

// The attachments: kept in their order, changed in place, removed, or added at the end (of the
// outermost multipart/mixed, or of one made around the message's content).
Kept attachments_edit(const Tree& t, const Lists& now, Edit& ed) {
    std::vector<ObjectPtr> added;
    Kept placed = list_edit(t, ed, t.attached, now.attached, Listed::Attachment, &added);
    if (placed != Kept::Written || added.empty()) return placed;
    const Node& top = t.nodes[0];
    bool mixed = top.multipart && lower(top.media) == "multipart/mixed" && closed(t, 0);
    ed.wrap = !mixed;
    if (ed.wrap && !nests(t, 0)) return Kept::Failed;
    std::vector<std::string> parts;
    std::string all;
    for (const ObjectPtr& a : added) {
        parts.emplace_back();
        if (!part_text(*a, true, &parts.back(), mixed ? Boundaries{top.boundary} : Boundaries(), t.eol)) return Kept::Failed;
        all += parts.back();
    }
    ed.boundary = mixed ? top.boundary : new_boundary(t, all, &ed);
    if (mixed && holds_delimiter(all, {top.boundary})) return rewrite(t);  // a part that must go as lines
    std::string delimited;
    for (const std::string& part : parts) delimited += part_ended(t, "--" + ed.boundary + "\n" + part);
    ed.added = delimited;
    return Kept::Written;
}

// IsBodyHtml changed says what the HTML body now does: there is one (as a read gives it). An
// HTML body given to a message read with a text body alone: a part after the text in its
// multipart/alternative, as the writer of the whole message orders them (made around the text
// when there is none).
Kept html_body_edit(const Tree& t, Object& mail, const std::vector<std::string>& changed, bool html_added, Edit& ed) {
    if (std::find(changed.begin(), changed.end(), "IsBodyHtml") != changed.end()) {
        std::u16string html;
        int64_t is_html = 0;
        model::int_of(mail, "IsBodyHtml", &is_html);
        bool has_html = model::text_of(mail, "HtmlBody", &html);
        if (std::find(changed.begin(), changed.end(), "HtmlBody") == changed.end() || !is_html != !has_html)
            return rewrite(t);
    }
    std::u16string html;
    if (!html_added || !model::text_of(mail, "HtmlBody", &html)) return Kept::Written;
    int body = role_node(t, "Body");
    if (body < 0) return rewrite(t);
    int p = parent_of(t, body), into = media_is(t, p, "multipart/alternative") ? p : -1;
    return add_parts(t, ed, into, body, "alternative", {body_part_text("text/html", html, false, placed_in(t, ed, into, body))});
}

// The multiparts whose every part an edit removed (and that get none): one nested goes too, as a
// part of the multipart around it; the outermost gets an empty text part, so that no multipart
// is written holding no part.
void emptied_edit(const Tree& t, Edit& ed) {
    for (std::size_t k = t.nodes.size(); k-- > 0;) {
        const Node& n = t.nodes[k];
        if (!n.multipart || n.children.empty() || ed.removed[k] || !ed.appended[k].empty() ||
            (k == 0 && !ed.wrap && !ed.added.empty()))
            continue;
        bool every = true;
        for (int c : n.children) every = every && ed.removed[static_cast<std::size_t>(c)];
        if (!every) continue;
        if (k > 0) ed.removed[k] = true;
        else ed.appended[0] = t.ends("--" + n.boundary + "\n" + body_part_text("text/plain", u"", false) + "\n");
    }
}

// Whether the message's Content-Type says multipart to a reader that looks at its major type
// alone ("multipart/" with no subtype, say), whatever the load made of it; or says message where
// the load read text ("message/": such a reader reads a message held in it).
bool says_multipart(const Tree& t) {
    if (lower(t.nodes[0].media).compare(0, 10, "multipart/") == 0) return true;
    bool message = lower(t.nodes[0].media).compare(0, 8, "message/") == 0;
    for (const Field& f : fields_of(t, t.nodes[0])) {
        if (!same_name_ci(f.name, "content-type")) continue;
        std::string value;
        for (std::size_t i = f.from; i < f.to; ++i) value += std::string(t.line(i));
        value = lower(trim(value.substr(value.find(':') + 1)));
        return value.compare(0, 10, "multipart/") == 0 || (!message && value.compare(0, 8, "message/") == 0);
    }
    return false;
}

// The Content-Type line of the message's content read as text: text/plain in its charset.
// A disposition that makes a part an attachment (which the load did not follow for the message's
// text) is refused: the part made of the text would not read as the body. So is a name the
// Content-Type gives (the load read the text as an attachment of that name). False after
// raising.
bool text_type_line(const Tree& t, std::string* out) {
    std::string line = "Content-Type: text/plain";
    bool typed = false;
    for (const Field& f : fields_of(t, t.nodes[0])) {
        bool type = same_name_ci(f.name, "content-type");
        if ((!type || typed) && !same_name_ci(f.name, "content-disposition")) continue;
        std::string value;
        for (std::size_t i = f.from; i < f.to; ++i) value += std::string(t.line(i));
        Parameters p;
        if (!parse_parameters(value.substr(value.find(':') + 1), &p)) return false;
        if (!type && (lower(p.value) == "attachment" || p.get("filename"))) {
            raise_managed("NotSupportedException",
                          "The reference managed side does not change a message whose text, read as its body, has the "
                          "Content-Disposition of an attachment in " + std::string(format_now()) +
                              " text; written anew, the text would be read as an attachment.");
            return false;
        }
        if (!type) continue;
        typed = true;
        if (p.get("name")) {  // the load read the text as an attachment of that name
            raise_managed("NotSupportedException",
                          "The reference managed side does not write a message whose text, read as an attachment for "
                          "the name its Content-Type gives, says multipart in " + std::string(format_now()) +
                              " text; written anew, the text would be read as the body.");
            return false;
        }
        if (const std::string* charset = p.get("charset")) line += "; charset=\"" + *charset + "\"";
    }
    *out = t.ends(line + "\n");
    return true;
}

// The message's text with the edits placed: the tree emitted, or its content wrapped as the
// first part of the multipart made around it; with the envelope line and the ending read.
Kept edited_text(const Tree& t, Edit& ed, Object& mail, std::string* out) {
    // a content header of the collection changed stands in the message's header block, which a
    // multipart made around the content splits
    for (const auto* list : {&ed.headers, &ed.appended_headers})
        for (const auto& h : *list)
            if (ed.wrap && entity_header(h.first)) return rewrite(t);
    const Node& top = t.nodes[0];
    bool failed = false;
    std::string text;
    text.reserve(t.text.size() + ed.added.size() + 256);
    if (ed.wrap) {
        ed.open.push_back(ed.boundary);
        emit_headers(t, ed, mail, 0, 0, text, &failed);
        bool versioned = false;
        for (const Field& f : fields_of(t, top)) versioned = versioned || same_name_ci(f.name, "mime-version");
        line_ended(t, text);
        if (!versioned) text += t.ends("MIME-Version: 1.0\n");
        // a multipart wrapped keeps its preamble and epilogue as read; the message's are the new one's
        std::u16string pre, epi;
        if (top.multipart && model::text_of(mail, "Preamble", &pre) && !pre.empty()) pre += u'\n';
        if (top.multipart) model::text_of(mail, "Epilogue", &epi);
        std::string preamble = tarvex_ref_text::utf8_of(pre), epilogue = tarvex_ref_text::utf8_of(epi);
        epilogue = epilogue_lines(t.text, epilogue);
        ed.check(preamble);
        ed.check(epilogue);
        text += t.ends("Content-Type: multipart/" + ed.wrap_kind + "; boundary=\"" + ed.boundary + "\"" + ed.wrap_more +
                       "\n\n" + preamble + "--" + ed.boundary + "\n");
        // the message's content as the first part: its content headers, then its body (a
        // multipart whose delimiter never appears was read as text, and is wrapped as such)
        if (!top.multipart && says_multipart(t) && !text_type_line(t, &ed.text_type))
            return Kept::Failed;
        std::size_t part_at = text.size();
        emit_headers(t, ed, mail, 0, 1, text, &failed);
        // a part of no header and no text is none to a reader: an empty content keeps its place
        // (a multipart/related's root) with MIME's default type said
        bool empty = top.end <= top.body || (top.end == top.body + 1 && t.line(top.body).empty());
        if (text.size() == part_at && !ed.bare[0] && empty) put(text, t.ends("Content-Type: text/plain\n"));
        line_ended(t, text);
        if (ed.bare[0]) {
            put(text, ed.replaced[0]);
        } else {
            std::string_view blank = t.lines(top.head_end, top.body);  // the empty line as read
            if (blank.empty()) line_break(t, text);
            else put(text, blank);
            emit_body(t, ed, mail, 0, text, &failed);
        }
        // the line break before the delimiter is the delimiter's: a body's own last one is kept
        // (but an embedded message Python reads as a multipart of no part takes it as its text's)
        bool ended = !text.empty() && (text.back() == '\n' || text.back() == '\r');
        if (lower(top.media).compare(0, 8, "message/") == 0 && partless_multipart(t.lines(top.body, top.end))) {
            if (!ended) {
                refuse_partless();
                return Kept::Failed;
            }
        } else if (!top.multipart || !ended) {
            line_break(t, text);
        }
        put(text, ed.added + t.ends("--" + ed.boundary + "--\n" + epilogue));
    } else {
        emit(t, ed, mail, 0, text, &failed);
    }
    if (failed) return Kept::Failed;
    if (ed.collided || ed.empty_last) return rewrite(t);
    if (!t.envelope.empty() && std::strcmp(format_now(), "EML") == 0) {
        // an envelope line read as the whole text, without its line break, gets one before
        // the lines written after it
        bool open = t.envelope.back() != '\n' && t.envelope.back() != '\r';
        text = t.envelope + (open && !text.empty() ? t.eol : std::string()) + text;
    }
    // the text ends as the one read: with a line break where that did, without one where not
    bool read_ended = t.text.empty() || t.text.back() == '\n' || t.text.back() == '\r';
    if (read_ended && !text.empty() && text.back() != '\n' && text.back() != '\r') text += t.eol;
    *out = std::move(text);
    return Kept::Written;
}

}  // namespace

void keep_tree(Object& mail, std::shared_ptr<const KeptLines> kept, std::size_t first, TreeBuilder&& built) {
    auto t = std::make_unique<Tree>(std::move(kept));
    for (std::size_t i = 0, n = t->kept->count(); i < n; ++i) {
        std::string_view b = break_after(t->line(i));  // the first line break
        if (b.empty()) continue;
        // CR line ends: lines written anew end CR LF, which a body's content reads as a line break
        t->eol = b == "\r" ? std::string("\r\n") : std::string(b);
        break;
    }
    t->nodes = std::move(built.nodes);
    auto shift = [&](std::size_t& v) { v = v >= first ? v - first : 0; };
    for (Node& node : t->nodes) {
        shift(node.head), shift(node.head_end), shift(node.body), shift(node.end), shift(node.first), shift(node.close);
    }
    t->kept_only = std::move(built.kept_only);
    t->envelope = std::move(built.envelope);
    Lists lists;
    marks_of(mail, &t->marks, &lists);
    t->attached = std::move(lists.attached);
    t->views = std::move(lists.views);
    t->resources = std::move(lists.resources);
    t->view_resources = std::move(lists.view_resources);
    t->headers = collection_headers(mail);
    if (ObjectPtr h = model::object_of(mail, "Headers")) {
        for (const CollectionHeader& c : t->headers) {
            int64_t read = 0;
            model::int_of(*h, ("Read." + c.key).c_str(), &read);
            t->headers_read.push_back(read);
        }
        t->stamp.take(mail, *h);  // in step as read
    }
    std::lock_guard<std::mutex> lock(state_mutex());
    if (!mail.ext) mail.ext = std::move(t);
}

bool read_body_entity(Object& mail, const char* role, std::vector<std::pair<std::string, std::string>>* params,
                      std::string* lines) {
    Tree* t = tree_of(mail);
    int k = t ? role_node(*t, role) : -1;
    if (k < 0) return false;
    bool read = false;
    for (const auto& m : t->marks) read = read || *m.name == role;
    std::vector<std::string> changed = changed_fields(mail, t->marks);
    // a body written anew is the writer's alone
    if (!read || std::find(changed.begin(), changed.end(), role) != changed.end()) return false;
    bool typed = false;  // the first Content-Type line alone gives parameters, as the reader reads it
    for (const Field& f : fields_of(*t, t->nodes[static_cast<std::size_t>(k)])) {
        bool type = same_name_ci(f.name, "content-type");
        if (type && typed) continue;
        typed = typed || type;
        if (!type && (k == 0 || same_name_ci(f.name, "content-transfer-encoding") || same_name_ci(f.name, "mime-version")))
            continue;  // the message's own header lines are its fields' and its collection's
        std::string field;
        for (std::size_t i = f.from; i < f.to; ++i) field += std::string(t->line(i)) + (type ? "" : "\n");
        if (!type) {
            *lines += field;
            continue;
        }
        Parameters p;
        std::size_t colon = field.find(':');
        if (colon == std::string::npos || !parse_parameters(field.substr(colon + 1), &p)) continue;
        for (const auto& kv : p.params)
            if (kv.first != "charset") params->push_back(kv);
    }
    return true;
}

bool read_embedded_text(Object& mail, const Object& item, std::string* out, bool* refused) {
    Tree* t = tree_of(mail);
    for (std::size_t i = 0; t && i < t->attached.size(); ++i)
        if (t->attached[i].first.get() == &item && model::as_read(t->attached[i].second))
            return embedded_as_read(t->nodes, *t->kept, node_of(*t, t->attached[i].first), out, refused);
    return false;
}

bool read_header_value(Object& mail, const char* name, std::string* value) {
    Tree* t = tree_of(mail);
    if (!t || t->nodes.empty()) return false;
    for (const Field& f : fields_of(*t, t->nodes[0])) {
        if (!same_name_ci(f.name, name)) continue;
        std::string v;
        for (std::size_t i = f.from; i < f.to; ++i) v += std::string(t->line(i));
        v = v.substr(std::min(v.size(), v.find(':') + 1));
        std::size_t a = v.find_first_not_of(" \t"), b = v.find_last_not_of(" \t");
        *value = a == std::string::npos ? std::string() : v.substr(a, b + 1 - a);
        return true;
    }
    return false;
}

bool read_header_names(Object& mail, std::vector<std::string>* keys) {
    Tree* t = tree_of(mail);
    if (!t || t->nodes.empty()) return false;
    for (const Field& f : fields_of(*t, t->nodes[0])) keys->push_back(lower(std::string(f.name)));
    return true;
}

std::string read_envelope(Object& mail) {
    Tree* t = tree_of(mail);
    return t ? t->envelope : std::string();
}

Seal message_seal(Object& mail) {
    Tree* t = tree_of(mail);
    return !t || t->nodes.empty() ? Seal::None : seal_of(lower(t->nodes[0].media));
}

bool headers_as_stamped(Object& mail, Object& headers, bool* kept) {
    Tree* t = tree_of(mail);
    *kept = t != nullptr;
    return t && t->stamp.holds(mail, headers);
}

void stamp_headers(Object& mail, Object& headers, bool in_step) {
    Tree* t = tree_of(mail);
    if (t && in_step) t->stamp.take(mail, headers);
    else if (t) t->stamp.drop();
}

bool fields_rewritten(Object& mail, std::vector<const mail_fields::Field*>* out) {
    Tree* t = tree_of(mail);
    if (!t) return false;
    for (const std::string& name : changed_fields(mail, t->marks))
        for (const mail_fields::Field& f : mail_fields::kFields)
            if (rewrites(f, name) && std::find(out->begin(), out->end(), &f) == out->end()) out->push_back(&f);
    return true;
}

bool kept_only_shape(Object& mail, std::string* shape) {
    Tree* t = tree_of(mail);
    if (!t || t->kept_only.empty()) return false;
    *shape = t->kept_only;
    return true;
}

Kept kept_text(Object& mail, std::string* out, std::string_view* rest, std::shared_ptr<const void>* hold) {
    if (rest) *rest = std::string_view();
    Tree* tp = tree_of(mail);
    if (!tp || tp->nodes.empty()) return Kept::Rewrite;
    const Tree& t = *tp;
    Lists now;
    marks_of(mail, nullptr, &now);
    // the properties changed since the read: each a field, a body, or a change not placed here
    std::vector<std::string> changed = changed_fields(mail, t.marks);
    auto same_view_resources = [&]() {
        if (now.view_resources.size() != t.view_resources.size()) return false;
        for (std::size_t i = 0; i < now.view_resources.size(); ++i)
            if (now.view_resources[i].first != t.view_resources[i].first ||
                !same_items(t.view_resources[i].second, now.view_resources[i].second))
                return false;
        return true;
    };
    if (rest && hold && changed.empty() && same_items(t.attached, now.attached) &&
        same_items(t.views, now.views, view_skip()) && same_items(t.resources, now.resources) && same_view_resources()) {
        // nothing changed since the read: the text read, handed on where it stands
        *out = std::strcmp(format_now(), "EML") == 0 ? t.envelope : std::string();
        *rest = t.text;
        *hold = t.kept;
        return Kept::Written;
    }
    Edit ed(t.nodes.size());
    bool html_added = false;
    Kept placed = property_edits(t, mail, changed, ed, &html_added);
    if (placed == Kept::Written) placed = attachments_edit(t, now, ed);
    if (placed == Kept::Written) placed = html_body_edit(t, mail, changed, html_added, ed);
    if (placed == Kept::Written) placed = views_edit(t, mail, now, ed);
    if (placed == Kept::Written) emptied_edit(t, ed);
    if (placed == Kept::Written) placed = edited_text(t, ed, mail, out);
    return placed;
}

}  // namespace mime
}  // namespace tarvex_ref
