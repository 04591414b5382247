// The MBOX readers (mbox_reader.h).
#include "behaviours/mbox_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../../common/text.h"
#include "core/refusal_texts.h"
#include "mime/mbox_framing.h"
#include "objects/model.h"
#include "objects/streams.h"

namespace tarvex_ref {
namespace mbox_reader {

namespace {

// A reader keeps where its MBOX text is, not the text: a file ("SourcePath"), a managed stream
// ("BaseStream"; a Python file object that cannot seek is read into one), or a kept Python file
// object; "Offset" is where the next message begins there, "Position" how many were read,
// "Count" how many there are. Each message is read when it is asked for, at once at the size the
// scan found it to have (in pieces of kMboxChunk bytes where the text no longer reads so), so a
// reader holds one message at a time whatever the size of the text, and where each begins.
constexpr std::size_t kMboxChunk = 64 * 1024;

// Up to `max` bytes of the reader's text at `offset` (*out replaced); false after a raise or a
// failed callback.
bool mbox_piece(Object& reader, int64_t offset, std::string* out, std::size_t max = kMboxChunk) {
    std::u16string path;
    if (model::text_of(reader, "SourcePath", &path))
        return model::read_file_at(tarvex_ref_text::utf8_of(path), offset, max, out);
    if (ObjectPtr stream = model::object_of(reader, "BaseStream"))
        return model::read_object_stream_at(*stream, offset, max, out);
    if (PyObjectRef file = reader.kept_stream.load()) return model::read_python_at(file, offset, max, out);
    raise_managed("ObjectDisposedException", "Cannot access a disposed object.");
    return false;
}

// What a reader has read ahead of its next message: the bytes from `at` on, `end` when they run
// to the end of the text. Kept on the reader (its `ext`) between reads, with where the scan
// found each message to begin and the text to end (`starts`, one more than the messages).
struct MboxAhead : ObjectExtension {
    int64_t at = 0;
    std::string bytes;
    bool end = false;
    std::vector<int64_t> starts;
};

void set_starts(Object& reader, std::vector<int64_t>&& starts) {
    std::lock_guard<std::mutex> lock(state_mutex());
    if (!reader.ext) reader.ext = std::make_unique<MboxAhead>();
    if (auto* kept = dynamic_cast<MboxAhead*>(reader.ext.get())) kept->starts = std::move(starts);
}

// Where message `at` ends as the scan found it, when it found it to begin at `offset`; -1 else.
int64_t scanned_end(Object& reader, int64_t at, int64_t offset) {
    std::lock_guard<std::mutex> lock(state_mutex());
    auto* kept = dynamic_cast<MboxAhead*>(reader.ext.get());
    if (!kept || at < 0 || static_cast<std::size_t>(at) + 1 >= kept->starts.size()) return -1;
    return kept->starts[static_cast<std::size_t>(at)] == offset ? kept->starts[static_cast<std::size_t>(at) + 1] : -1;
}

// Counts the messages from `start` on (lines beginning "From "), a piece at a time, and keeps
// where each begins. Text that does not begin with a "From " line, as every text the writer
// writes does, is refused.
bool scan_mbox(Object& reader, int64_t start) {
    int64_t offset = start;
    std::vector<int64_t> starts;
    std::string head;  // the first bytes of the current line, up to 5
    bool head_done = false, first_line = true, refused = false, any = false;
    std::string piece;  // one text for every piece: read into without a fill
    for (;;) {
        if (!mbox_piece(reader, offset, &piece)) return false;
        any = any || !piece.empty();
        const char* p = piece.data();
        const char* e = p + piece.size();
        while (p < e) {
            if (head_done) {  // the rest of a line read: to its line break
                p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
                if (!p) break;
            } else if (head.empty() && e - p >= 5) {  // a line's first bytes all in this piece: read in place
                std::size_t k = 0;
                while (k < 5 && p[k] != '\n') ++k;
                if (k == 5) {
                    head_done = true;
                    if (std::memcmp(p, "From ", 5) == 0) {
                        starts.push_back(offset + (p - piece.data()));
                    } else if (first_line) {
                        refused = true;
                        break;
                    }
                    p += 5;
                    continue;
                }
            }
            char c = *p++;
            if (c == '\n') {
                if (first_line && !head_done) {
                    refused = true;  // a first line shorter than "From "
                    break;
                }
                first_line = false;
                head.clear();
                head_done = false;
                continue;
            }
            head.push_back(c);
            if (head.size() < 5) continue;
            head_done = true;
            if (head == "From ") {
                starts.push_back(offset + (p - piece.data()) - 5);
            } else if (first_line) {
                refused = true;
                break;
            }
        }
        if (refused) break;
        offset += static_cast<int64_t>(piece.size());
        if (piece.size() < kMboxChunk) break;
    }
    if (refused || (any && first_line && !head_done)) {
        raise_managed("NotSupportedException", model::kForeignDataMessage);
        return false;
    }
    int64_t count = static_cast<int64_t>(starts.size());
    starts.push_back(offset);
    set_starts(reader, std::move(starts));
    model::set_int(reader, "Offset", start);
    model::set_int(reader, "Position", 0);
    model::set_int(reader, "Count", count);
    return true;
}

}  // namespace

// A reader of the mboxrd form (one ">" taken from quoted "From " lines) or the mboxo form
// (kept as they are), over a file name or a stream argument.
ManagedHandle new_reader(bool by_path, const UnicodeView* path, const StreamArg* s, const char* type) {
    ObjectPtr r;
    int64_t start = 0;
    if (by_path) {
        std::string name;
        if (!model::path_text(path, &name)) return nullptr;
        r = new_object(type);
        std::u16string name16 = tarvex_ref_text::utf8_to_utf16(name);
        model::put_text(*r, "SourcePath", &name16);
    } else if (!s || !s->value) {
        model::streams_detail::raise_null("stream");
        return nullptr;
    } else if (s->kind == 0) {
        ObjectPtr stream = require(s->value);
        if (!stream || (start = model::stream_position(s)) < 0) return nullptr;
        r = new_object(type);
        model::put_object(*r, "BaseStream", stream);
    } else if (s->kind == 2) {
        int32_t seekable = model::python_can_seek(s->value);
        if (seekable < 0) return nullptr;
        if (seekable) {
            if ((start = model::stream_position(s)) < 0) return nullptr;
            ManagedHandle h = model::construct_keeping_stream(type, s);
            r = h ? live_object_of(h) : nullptr;
            if (!h || !r) return nullptr;
            if (!scan_mbox(*r, start)) {
                free_handle(h);
                return nullptr;
            }
            return h;
        }
        // read once into a managed stream: it cannot be read again at an offset
        std::string data;
        if (!model::read_stream_bytes(s, &data)) return nullptr;
        r = new_object(type);
        ObjectPtr copy = new_object("System.IO.MemoryStream");
        if (!model::put_stream_bytes(*copy, std::vector<uint8_t>(data.begin(), data.end()))) return nullptr;
        model::put_object(*r, "BaseStream", copy);
    } else {
        raise_managed("ArgumentException", "The stream argument has kind " + std::to_string(s->kind) + ".");
        return nullptr;
    }
    if (!scan_mbox(*r, start)) return nullptr;
    return new_handle(r);
}

namespace {

void swap_ahead(Object& reader, MboxAhead* local) {
    std::lock_guard<std::mutex> lock(state_mutex());
    if (!reader.ext) reader.ext = std::make_unique<MboxAhead>();
    if (auto* kept = dynamic_cast<MboxAhead*>(reader.ext.get())) {
        std::swap(kept->at, local->at);
        kept->bytes.swap(local->bytes);
        std::swap(kept->end, local->end);
    }
}

}  // namespace

// The next message of the reader (null at the end or after a raise) and its "From " line.
ObjectPtr next_mail(Object& reader, std::u16string* marker) {
    int64_t at = 0, count = 0, offset = 0;
    model::int_of(reader, "Position", &at);
    model::int_of(reader, "Count", &count);
    model::int_of(reader, "Offset", &offset);
    if (at < 0 || at >= count) return nullptr;
    MboxAhead ahead;
    swap_ahead(reader, &ahead);
    if (offset < ahead.at || offset > ahead.at + static_cast<int64_t>(ahead.bytes.size())) {
        ahead.at = offset;
        ahead.bytes.clear();
        ahead.end = false;
    }
    // the message runs to the next line beginning "From " or the end of the text; where the scan
    // found it to end, it is read at once with the next line's "From " (one text, moved on as
    // the message's own), else piece by piece
    int64_t scanned = ahead.bytes.empty() ? scanned_end(reader, at, offset) : -1;
    std::size_t begin = static_cast<std::size_t>(offset - ahead.at), searched = begin, stop = std::string::npos;
    for (;;) {
        // where the scan found the next "From " line, it is looked for there alone
        std::size_t scanned_at = scanned > ahead.at ? static_cast<std::size_t>(scanned - ahead.at) : 0;
        if (scanned_at > begin && ahead.bytes.size() >= scanned_at + 5 &&
            ahead.bytes.compare(scanned_at - 1, 6, "\nFrom ") == 0) {
            stop = scanned_at;
            break;
        }
        if (scanned_at > begin && ahead.end && ahead.bytes.size() == scanned_at) {
            stop = scanned_at;
            break;
        }
        std::size_t from = ahead.bytes.find("\nFrom ", searched);
        if (from != std::string::npos) {
            stop = from + 1;
            break;
        }
        if (ahead.end) {
            stop = ahead.bytes.size();
            break;
        }
        // keep the message begun, read the next piece after it
        ahead.bytes.erase(0, begin);
        ahead.at += static_cast<int64_t>(begin);
        begin = 0;
        searched = ahead.bytes.size() >= 5 ? ahead.bytes.size() - 5 : 0;
        int64_t from_at = ahead.at + static_cast<int64_t>(ahead.bytes.size());
        std::size_t want = scanned > from_at ? static_cast<std::size_t>(scanned - from_at) + 5 : kMboxChunk;
        if (ahead.bytes.empty()) {
            if (!mbox_piece(reader, from_at, &ahead.bytes, want)) {
                swap_ahead(reader, &ahead);
                return nullptr;
            }
            ahead.end = ahead.bytes.size() < want;
            continue;
        }
        std::string piece;
        if (!mbox_piece(reader, from_at, &piece, want)) {
            swap_ahead(reader, &ahead);
            return nullptr;
        }
        ahead.end = piece.size() < want;
        ahead.bytes += piece;
    }
    std::string text;
    // the message read alone, into a text of its size: that text moved on
    if (begin == 0 && ahead.bytes.size() - stop <= 5 && ahead.bytes.capacity() - stop <= 64 + stop / 16) {
        text = std::move(ahead.bytes);
        text.resize(stop);
        ahead.bytes.clear();  // the next "From " is read again with the next message
        ahead.at = offset + static_cast<int64_t>(stop);
        ahead.end = false;
    } else {
        text = ahead.bytes.substr(begin, stop - begin);
    }
    swap_ahead(reader, &ahead);
    // a message refused is passed: the next read reads the one after it
    model::set_int(reader, "Offset", offset + static_cast<int64_t>(text.size()));
    model::set_int(reader, "Position", at + 1);
    mbox::Message parsed;
    if (!mbox::read_message(std::move(text), reader.type() != kMboxoReaderType, &parsed)) return nullptr;
    *marker = tarvex_ref_text::utf8_to_utf16(parsed.marker);
    return parsed.mail;
}

// next_mail as a handle, the "From " line in slot 0 (nothing there at the end).
ManagedHandle next_message(Object& reader, PyObjectRef* slots) {
    std::u16string marker;
    ObjectPtr mail = next_mail(reader, &marker);
    if (!mail) return nullptr;
    if (slots) {
        slots[0] = make_py_str_u16(marker);
        if (!slots[0]) return nullptr;
    }
    return new_handle(mail);
}

int64_t reader_count(Object& reader) {
    int64_t count = 0;
    model::int_of(reader, "Count", &count);
    return count;
}

}  // namespace mbox_reader
}  // namespace tarvex_ref
