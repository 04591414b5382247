// The MIME tree a loaded MailMessage keeps (mime_tree.cpp): the message's text as read and its
// entities (header lines, body lines, the parts of a multipart), each entity knowing the item of
// the object model it stands for. The object model is a view of it: a save of a message that
// keeps one writes every entity whose item is unchanged as it was read and rewrites only what
// changed; a change it cannot place falls back to the writer of the whole message. Included only
// inside mime/: what other folders call of the tree is declared in mime.h.
#ifndef TARVEX_REFCLR_MIME_TREE_H
#define TARVEX_REFCLR_MIME_TREE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/registry.h"
#include "mime/mime_internal.h"

namespace tarvex_ref {
namespace mime {

// One entity, by line numbers of the message's lines.
struct Node {
    std::size_t head = 0, head_end = 0;  // its header lines; head_end is the empty line after them (or end)
    std::size_t body = 0, end = 0;       // its body lines
    int parent = -1;
    std::string media;                   // its media type as read
    bool multipart = false;
    std::string boundary;                // a multipart's
    std::size_t first = 0, close = 0;    // a multipart's first and closing delimiter lines
    std::vector<int> children;           // a multipart's parts, in order
    ObjectPtr item;                      // the attachment, view or resource it is
    const char* role = nullptr;          // "Body" or "HtmlBody" for the entity of a body
};

// The entities of a message as the reader meets them, and the shapes in it that the writer of
// the whole message cannot write again (a signed or encrypted body, a message in parts, ...).
struct TreeBuilder {
    std::vector<Node> nodes;
    std::string kept_only;  // the first such shape, "" for none
    std::string envelope;   // a first line kept apart (an .eml's "From " line), with its line break
    int add(int parent, std::size_t head) {
        nodes.emplace_back();
        nodes.back().parent = parent;
        nodes.back().head = head;
        if (parent >= 0) nodes[static_cast<std::size_t>(parent)].children.push_back(static_cast<int>(nodes.size() - 1));
        return static_cast<int>(nodes.size() - 1);
    }
};

// The lines of a message's text kept whole: the text with its line breaks, and where each line
// starts in it (a line's break follows it there; no line holds a CR or LF of its own). The kept
// message is lines [first, size): an .eml's own text, moved in as read, with a first line kept
// apart before it (first 1); a copy of an MBOX message's lines (first 0). The tree holds it,
// and so does each part decoded only when it is read (its bytes are in it, as read). A line's
// start is four bytes (eight in a text of 4 GiB or more), not a view of it: the lines of base64
// text are a fifth of its size as views.
struct KeptLines {
    std::string text;
    std::size_t first = 0;
    // Where each of `lines` (views of `text`, in order, each followed by its break) starts.
    void index(const Lines& lines);
    std::size_t count() const { return lines_ - first; }
    std::string_view line(std::size_t i) const {
        std::size_t at = start(first + i), end = first + i + 1 < lines_ ? start(first + i + 1) : text.size();
        // the line break taken off its end: CR LF, LF or CR
        if (end > at && text[end - 1] == '\n') --end;
        if (end > at && text[end - 1] == '\r') --end;
        return std::string_view(text.data() + at, end - at);
    }
    // the kept lines [a, b) with their line breaks
    std::string_view span(std::size_t a, std::size_t b) const {
        if (b <= a) return std::string_view();
        std::size_t at = start(first + a), end = b < count() ? start(first + b) : text.size();
        return std::string_view(text.data() + at, end - at);
    }
    std::string_view all() const { return span(0, count()); }

private:
    std::size_t start(std::size_t i) const { return wide_.empty() ? starts_[i] : wide_[i]; }
    std::vector<uint32_t> starts_;
    std::vector<std::size_t> wide_;
    std::size_t lines_ = 0;
};
// The lines [first, end) copied (an MBOX message's, which the mailbox's text holds).
std::shared_ptr<const KeptLines> keep_lines(const Lines& lines, std::size_t first, std::size_t end);
// The text itself, moved in, and all its lines (first 0); *lines: views of the kept text's lines,
// which the load reads.
std::shared_ptr<KeptLines> keep_text(std::string&& text, Lines* lines);

// The message of the kept lines [first, end) read into a new MailMessage that keeps them (an
// MBOX message's own text; no envelope), `lines` the views of them `kept` was indexed from;
// false after raising.
bool read_kept_text(std::shared_ptr<const KeptLines> kept, const Lines& lines, bool terminated, ObjectPtr* out);

// Keeps the tree on the message read from lines [first, end) (`kept` holds them from its own
// first line on): the entities, and a mark of every item of the model as read now.
void keep_tree(Object& mail, std::shared_ptr<const KeptLines> kept, std::size_t first, TreeBuilder&& built);

// The message as the text it was read from, with what changed since rewritten. Written: *out is
// the text; Rewrite: the message keeps no tree, or a change is not placed in it (the whole
// message is written anew); Failed: raised.
// With `rest`, a message saved as read is *out (its envelope line, or nothing), then *rest: a
// view of the text it was read from, which *hold keeps; *rest is empty for any other.
enum class Kept { Written, Rewrite, Failed };
Kept kept_text(Object& mail, std::string* out, std::string_view* rest = nullptr,
               std::shared_ptr<const void>* hold = nullptr);

// For the writer of the whole message: the parameters of the Content-Type read for the entity
// of a body (`role` "Body" or "HtmlBody") whose text is as read, but its charset, and its other header lines as read but its transfer encoding (with
// "\n" line ends; none for the message's own entity, whose lines are its fields'). False
// where the message keeps no such entity or the body changed since the read.
bool read_body_entity(Object& mail, const char* role, std::vector<std::pair<std::string, std::string>>* params,
                      std::string* lines);

// The lower-case names of the message's own header lines as read, a line each, in order; false
// where the message keeps no tree.
bool read_header_names(Object& mail, std::vector<std::string>* keys);
// The envelope line the message was read with (an .eml's leading "From " line, its line break
// as read), which a message written anew opens with too; "" for none.
std::string read_envelope(Object& mail);
// Whether Python's email reads the message `text` as a multipart of no part (mime_embedded.cpp):
// its body as text to the delimiter after it, that delimiter's line break too. refuse_partless
// raises, naming it, where such a message cannot be written before a delimiter; false.
bool partless_multipart(std::string_view text);
bool refuse_partless();
// The entity k of an embedded message (a message/* part, or the message's own content) as read
// (mime_embedded.cpp), for a part the writer of the whole message places: its content headers and
// body, without the line break that a delimiter after it takes. False for an entity of another type,
// or after raising (`refused` set) where no text before a delimiter reads as it was read.
bool embedded_as_read(const std::vector<Node>& nodes, const KeptLines& kept, int k, std::string* out, bool* refused);
// An attachment read as an embedded message and unchanged since, as read (embedded_as_read);
// false for another, or a message that keeps no tree, or after raising (`refused` set).
bool read_embedded_text(Object& mail, const Object& item, std::string* out, bool* refused);

// The frame of the outermost multipart (mime_frame.cpp). frame_refused: raises, naming it, where a
// preamble or epilogue (`name`) changed cannot be placed or written anew as set (true), `kept` the
// lines the node's numbers are of. frame_closing: the text written after the last part of a
// multipart for an epilogue ("\n" line ends). epilogue_lines: an epilogue (lines joined) as
// written at the end of a text read as `text`, its last line ended where that text ended so.
bool frame_refused(const Node& top, const std::string& name, const KeptLines& kept);
std::string frame_closing(const Node& top, const KeptLines& kept, const std::string& epilogue);
std::string epilogue_lines(std::string_view text, const std::string& epilogue);

}  // namespace mime
}  // namespace tarvex_ref

#endif
