// The MBOX readers (mbox_reader.h).
#include "behaviours/mbox_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// reader holds one message at a time whatever the size of the text, and where each begins. The
// first message the scan read whole (scan_mbox) is held from the scan to the first read.
constexpr std::size_t kMboxChunk = 64 * 1024;

// Up to `max` bytes of the reader's text at `offset` (*out replaced); false after a raise or a
// failed callback.
// With `keep`, the first `keep` bytes of *out stay and the bytes read follow them.
bool mbox_piece(Object& reader, int64_t offset, std::string* out, std::size_t max = kMboxChunk, std::size_t keep = 0) {
    std::u16string path;
    if (model::text_of(reader, "SourcePath", &path))
        return model::read_file_at(tarvex_ref_text::utf8_of(path), offset, max, out, keep);
    if (ObjectPtr stream = model::object_of(reader, "BaseStream")) {
        if (!keep) return model::read_object_stream_at(*stream, offset, max, out);
        std::string more;
        if (!model::read_object_stream_at(*stream, offset, max, &more)) return false;
        out->resize(keep);
        *out += more;
        return true;
    }
    if (PyObjectRef file = reader.kept_stream.load()) return model::read_python_at(file, offset, max, out, keep);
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

// The scan's answer kept on the reader: where each message begins, and the bytes it read at
// `at` (the first message's, `end` when they run to the end of the text) for the first read.
void set_starts(Object& reader, std::vector<int64_t>&& starts, int64_t at, std::string&& bytes, bool end) {
    std::lock_guard<std::mutex> lock(state_mutex());
    if (!reader.ext) reader.ext = std::make_unique<MboxAhead>();
    if (auto* kept = dynamic_cast<MboxAhead*>(reader.ext.get())) {
        kept->starts = std::move(starts);
        kept->at = at;
        kept->bytes = std::move(bytes);
        kept->end = end;
    }
}

// The length of the reader's text where its source tells it without a read (a file, a Python
// file object that seeks), else -1; false after a raise or a failed callback.
bool told_length(Object& reader, int64_t* out) {
    *out = -1;
    std::u16string path;
    if (model::text_of(reader, "SourcePath", &path)) {
        if (std::FILE* f = std::fopen(tarvex_ref_text::utf8_of(path).c_str(), "rb")) {
            if (std::fseek(f, 0, SEEK_END) == 0) *out = static_cast<int64_t>(std::ftell(f));
            std::fclose(f);
        }
        return true;  // a file that cannot be opened is refused by its first read
    }
    if (model::object_of(reader, "BaseStream")) return true;
    PyObjectRef file = reader.kept_stream.load();
    const model::streams_detail::PyStreamCallbacks* cb = file ? model::streams_detail::py_stream_callbacks() : nullptr;
    if (!cb || !cb->length) return true;
    int64_t n = cb->length(file);
    if (n == -1) return false;
    *out = n < 0 ? -1 : n;
    return true;
}

// Where message `at` ends as the scan found it, when it found it to begin at `offset`; -1 else.
int64_t scanned_end(Object& reader, int64_t at, int64_t offset) {
    std::lock_guard<std::mutex> lock(state_mutex());
    auto* kept = dynamic_cast<MboxAhead*>(reader.ext.get());
    if (!kept || at < 0 || static_cast<std::size_t>(at) + 1 >= kept->starts.size()) return -1;
    return kept->starts[static_cast<std::size_t>(at)] == offset ? kept->starts[static_cast<std::size_t>(at) + 1] : -1;
}

// Where "\nFrom " begins in [p, e) for each line break it begins with, its "From " from
// `base` on (the offset of p) pushed to `starts`: 64 bytes at a time, a bit for each LF
// followed by "F", so that the lines of a message cost an instruction or two each.
void find_from_lines(const char* p, const char* e, int64_t base, std::vector<int64_t>* starts) {
    const char* const b = p;
    auto at = [&](const char* q) {  // an LF at q
        if (e - q >= 6 && std::memcmp(q + 1, "From ", 5) == 0) starts->push_back(base + (q + 1 - b));
    };
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), f = _mm_set1_epi8('F');
    auto hits = [&](const char* q) {  // an LF before an F at q + i: bit i
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
        return _mm_and_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(y, f));
    };
    for (; e - p >= 65; p += 64) {
        const __m128i h0 = hits(p), h1 = hits(p + 16), h2 = hits(p + 32), h3 = hits(p + 48);
        if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3)))) continue;
        const __m128i h[4] = {h0, h1, h2, h3};
        for (int k = 0; k < 4; ++k)
            for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(h[k])); m; m &= m - 1)
                at(p + 16 * k + __builtin_ctz(m));
    }
#endif
    for (; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)))) != nullptr; ++p) at(p);
}

// A first message longer than a piece, in a text whose source tells its length, is read by
// the scan into a text of its own, in reads that double, up to this size: the first read then
// finds it read (once, not again after the scan), and the scan holds no more of the mailbox than
// about twice that message.
constexpr std::size_t kKeepFirst = 16 * 1024 * 1024;

// Counts the messages from `start` on (lines beginning "From "), a piece at a time, and keeps
// where each begins. Text that does not begin with a "From " line, as every text the writer
// writes does, is refused.
bool scan_mbox(Object& reader, int64_t start) {
    int64_t offset = start, length = -1;
    if (!told_length(reader, &length)) return false;
    std::vector<int64_t> starts;
    // the last bytes before (up to 5): a "From " line begun there is looked for across the reads
    char carry[10];
    std::size_t carried = 0;
    auto scan = [&](const char* p, std::size_t n) {
        if (carried) {
            std::size_t k = std::min<std::size_t>(n, 5);
            std::memcpy(carry + carried, p, k);
            for (std::size_t i = 0; i < carried; ++i)
                if (carry[i] == '\n' && carried + k - i >= 6 && std::memcmp(carry + i + 1, "From ", 5) == 0)
                    starts.push_back(offset - static_cast<int64_t>(carried - i - 1));
        }
        find_from_lines(p, p + n, offset, &starts);
        std::size_t keep = std::min<std::size_t>(carried + n, 5);  // the last bytes of carry and p
        if (n >= keep) {
            std::memcpy(carry, p + n - keep, keep);
        } else {
            std::memmove(carry, carry + carried + n - keep, keep - n);
            std::memcpy(carry + keep - n, p, n);
        }
        carried = keep;
        offset += static_cast<int64_t>(n);
    };
    std::string first;  // the bytes read first, from start on: the first message's while it is read whole
    if (!mbox_piece(reader, offset, &first)) return false;
    if (!first.empty() && first.compare(0, 5, "From ") != 0) {
        raise_managed("NotSupportedException", model::kForeignDataMessage);
        return false;
    }
    if (!first.empty()) starts.push_back(offset);
    scan(first.data(), first.size());
    bool ended = first.size() < kMboxChunk;
    // the first message longer than the piece: read on into its text while it is within the limit
    std::size_t limit = length > start ? static_cast<std::size_t>(std::min<int64_t>(length - start + 1, kKeepFirst)) : 0;
    bool whole = ended || starts.size() > 1;
    if (!whole && limit > first.size()) {
        first.reserve(limit);  // room for the reads to come: none moves the text
        while (!ended && starts.size() < 2) {
            std::size_t have = first.size(), want = std::min(have, limit - have);
            if (want == 0) break;
            if (!mbox_piece(reader, offset, &first, want, have)) return false;
            scan(first.data() + have, first.size() - have);
            ended = first.size() - have < want;
        }
        whole = ended || starts.size() > 1;
    }
    if (!whole) {
        first.clear();
        first.shrink_to_fit();
    }
    // the rest a piece at a time, into one text read into without a fill
    std::string piece;
    while (!ended) {
        if (!mbox_piece(reader, offset, &piece)) return false;
        scan(piece.data(), piece.size());
        ended = piece.size() < kMboxChunk;
    }
    int64_t count = static_cast<int64_t>(starts.size());
    starts.push_back(offset);
    // the first message read whole, with the next one's "From " (which the first read looks
    // for), at its size, so that the reader holds no more than it
    bool at_end = false;
    if (whole && count > 0) {
        std::size_t kept = static_cast<std::size_t>(std::min<int64_t>(starts[1] - start + 5, first.size()));
        at_end = count == 1 || kept == static_cast<std::size_t>(offset - start);
        if (kept + 64 + kept / 16 < first.capacity()) first = first.substr(0, kept);
        first.resize(kept);
    } else {
        first.clear();
    }
    set_starts(reader, std::move(starts), start, std::move(first), at_end);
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
    int64_t scanned = scanned_end(reader, at, offset);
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
