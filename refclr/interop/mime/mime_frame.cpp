// The frame of a kept multipart (mime_tree.h): the text before its first delimiter and after its
// closing one, as a save of a kept tree places a preamble or an epilogue set since the read.
#include <string>
#include <string_view>

#include "core/registry.h"
#include "mime/mime_internal.h"
#include "mime/mime_tree.h"

namespace tarvex_ref {
namespace mime {

namespace {

// A delimiter line of the multipart that opens a part (not the closing one).
bool opens_part(const Node& n, std::string_view line) {
    const std::string delimiter = "--" + n.boundary;
    return line.compare(0, delimiter.size(), delimiter) == 0 &&
           line.find_first_not_of(" \t", delimiter.size()) == std::string_view::npos;
}

}  // namespace

// Python's email reads a closing delimiter that follows a delimiter line as a line of the part
// that line opens: such a multipart has no close, so no epilogue, to Python's email.
bool frame_refused(const Node& top, const std::string& name, const KeptLines& kept) {
    std::string_view before_close = top.close > top.body && top.close < top.end ? kept.line(top.close - 1) : "";
    // a multipart read with no part (its first delimiter the closing one, or only empty parts)
    // is no multipart to Python's email, which reads the text before the close as the body: a
    // preamble or epilogue given to it would read as content, or not at all
    const char* shape = !top.multipart ? nullptr
                        : top.children.empty() ? "a multipart body holding no part"
                        : name == "Epilogue" && top.close < top.end && opens_part(top, before_close)
                            ? "a multipart body whose closing delimiter follows a delimiter line"
                            : nullptr;
    if (!shape) return false;
    raise_managed("NotSupportedException", "The reference managed side does not write " +
                                               std::string(name == "Preamble" ? "a preamble" : "an epilogue") + " on " +
                                               shape + " in " + format_now() + " text.");
    return true;
}

std::string frame_closing(const Node& top, const KeptLines& kept, const std::string& epilogue) {
    // a multipart read without its closing delimiter: the delimiter goes after its last part
    // (whose last line break is then the delimiter's, as it was the missing one's), then the
    // epilogue; after a delimiter line that ends the text, an empty line first (the empty part
    // Python's email reads there stays one)
    if (top.close < top.end || epilogue.empty()) return epilogue;
    return (top.end > top.body && opens_part(top, kept.line(top.end - 1)) ? "\n--" : "--") + top.boundary + "--\n" + epilogue;
}

// A reader takes the text's last line break as no line of the epilogue: the epilogue's last line
// is ended where the text read ended with a line break, or where it is an empty one (which no
// break would leave out).
std::string epilogue_lines(std::string_view text, const std::string& epilogue) {
    bool ended = !text.empty() && (text.back() == '\n' || text.back() == '\r');
    return epilogue.empty() || !(ended || epilogue.back() == '\n') ? epilogue : epilogue + "\n";
}

}  // namespace mime
}  // namespace tarvex_ref
