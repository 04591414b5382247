// The MBOX framing of one message (mbox_framing.h): its "From " line, and the quoting of the
// lines of its MIME text that read as one.
#include "mime/mbox_framing.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <memory>

#include "core/civil_time.h"
#include "mime/mime_internal.h"
#include "mime/mime_tree.h"
#include "objects/file_beside.h"
#include "objects/model.h"

namespace tarvex_ref {
namespace mbox {

namespace {

// A line that reads as a "From " line after `first` and any ">" characters.
bool quoted_from(std::string_view line, std::size_t first) {
    std::size_t i = first;
    while (i < line.size() && line[i] == '>') ++i;
    return line.compare(i, 5, "From ") == 0;
}

// The line break after a line of a text ("" for none).
std::string_view break_of(std::string_view line) {
    const char* q = line.data() + line.size();
    if (*q == '\n') return std::string_view(q, 1);
    if (*q == '\r') return std::string_view(q, q[1] == '\n' ? 2 : 1);
    return std::string_view();
}

// read_message of a text that ends with the empty line ending the message (`separated`), or
// of one cut before the mailbox's LF, whose last line is the message's own.
bool read_framed(std::string&& given, bool unquote, bool separated, Message* out) {
    auto kept = std::make_shared<mime::KeptLines>();
    kept->text = std::move(given);  // the lines are views of the kept string
    const std::string& text = kept->text;
    mime::Lines lines = mime::lines_of(text);
    if (lines.empty()) return false;
    // one ">" taken from each line after the first reading ">From ", ">>From ", ...
    bool unquoted = false;
    if (unquote)
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (!lines[i].empty() && lines[i][0] == '>' && quoted_from(lines[i], 1)) {
                lines[i].remove_prefix(1);
                unquoted = true;
            }
    std::size_t end = lines.size();
    if (separated && end > 1 && lines[end - 1].empty()) --end;  // the empty line that ends the message
    // an MBOX line ends with LF: in a message of CR line ends, a last line ending in CR LF
    // ends with its own CR, and the LF is the mailbox's
    if (end > 2 && break_of(lines[1]) == "\r" && break_of(lines[end - 1]) == "\r\n") {
        const char* lf = lines[end - 1].data() + lines[end - 1].size() + 1;
        return read_framed(std::string(text.data(), static_cast<std::size_t>(lf - text.data())), unquote, false, out);
    }
    out->marker = lines[0];
    bool terminated = text.back() == '\n' || text.back() == '\r';
    // the lines of a message with unquoted lines no longer follow each other: copied
    if (unquoted) return mime::read_lines(lines, 1, end, terminated, &out->mail);
    // else the message keeps the text it was read from: cut after its last line (no copy),
    // the "From " line its first line, kept apart
    if (end < lines.size()) kept->text.resize(static_cast<std::size_t>(lines[end].data() - text.data()));
    lines.resize(end);
    kept->index(lines);
    kept->first = 1;
    return mime::read_kept_text(std::move(kept), lines, terminated, &out->mail);
}

}  // namespace

bool is_from_line(const std::string& line) { return line.compare(0, 5, "From ") == 0; }

bool read_message(std::string&& text, bool unquote, Message* out) {
    return read_framed(std::move(text), unquote, true, out);
}

bool message_text(Object& mail, const std::string& marker, std::string* out, bool escape) {
    mime::set_format("MBOX");
    std::string text;
    if (!mime::entity_text(mail, &text)) return false;
    // each line reading as a "From " line is quoted; an empty line ends the message
    std::string result;
    result.reserve(marker.size() + text.size() + 64);
    result += marker + "\n";
    for (std::size_t start = 0; start < text.size();) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        std::string_view line(text.data() + start, end - start);
        if (escape && quoted_from(line, 0)) result += '>';
        result.append(line.data(), line.size());
        result += '\n';
        start = end + 1;
    }
    result += '\n';
    *out = std::move(result);
    return true;
}

bool message_size(Object& mail, int64_t* out) {
    mime::set_format("MBOX");
    std::string text;
    std::string_view rest;
    std::shared_ptr<const void> hold;
    if (!mime::entity_text(mail, &text, &rest, &hold)) return false;
    // each line as message_text writes it: a ">" before one reading as a "From " line, and a
    // line break after the last when the text has none; a line across the two pieces is read whole
    std::size_t size = text.size() + rest.size();
    std::string across;
    auto count = [&](std::string_view piece, bool last) {
        for (std::size_t start = 0; start < piece.size();) {
            std::size_t nl = piece.find('\n', start);
            std::string_view line = piece.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
            if (nl == std::string_view::npos && !last) {
                across.assign(line.data(), line.size());
                return;
            }
            if (!across.empty()) {
                across.append(line.data(), line.size());
                line = across;
            }
            if (quoted_from(line, 0)) ++size;
            across.clear();
            if (nl == std::string_view::npos) ++size;
            start = nl == std::string_view::npos ? piece.size() : nl + 1;
        }
    };
    count(text, rest.empty());
    if (!rest.empty()) count(rest, true);
    *out = static_cast<int64_t>(size);
    return true;
}

std::string marker_for(Object& mail, const std::u16string* given) {
    if (given) {
        std::string g = mime::header_value(*given);
        if (is_from_line(g)) return g;
    }
    std::u16string address;
    if (ObjectPtr from = model::object_of(mail, "From")) model::text_of(*from, "Address", &address);
    std::string a = mime::header_value(address);
    for (char& c : a) {
        if (c == ' ') c = '_';
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) a = "MAILER-DAEMON";
        if (a == "MAILER-DAEMON") break;
    }
    // the date in the asctime form: the message's, else (no date known) the Unix epoch, so that
    // the same message always gives the same line
    int64_t when = 0;
    if (!model::int_of(mail, "Date", &when) || (when & civil::kTickMask) == 0)
        when = civil::days_of(1970, 1, 1) * civil::kTicksPerDay;
    civil::Time t = civil::time_of(when);
    char date[64];
    std::snprintf(date, sizeof date, " %s %s %2d %02d:%02d:%02d %04d", civil::kDayNames[t.weekday],
                  civil::kMonthNames[t.month - 1], static_cast<int>(t.day), static_cast<int>(t.hour),
                  static_cast<int>(t.minute), static_cast<int>(t.second), static_cast<int>(t.year));
    return "From " + (a.empty() ? std::string("-") : a) + date;
}

namespace {

// The file text of a writer, kept on it (its `ext`) from its making to its dispose.
struct FileText : ObjectExtension {
    std::mutex mu;
    files::Beside file;
    bool failed = false;
};

FileText* file_text_of(Object& writer) {
    std::lock_guard<std::mutex> lock(state_mutex());
    return dynamic_cast<FileText*>(writer.ext.get());
}

}  // namespace

bool open_file_text(Object& writer, const std::string& name) {
    auto text = std::make_unique<FileText>();
    bool in_place = false;
    if (!text->file.start(name, &in_place)) return false;
    if (in_place) {
        std::u16string name16 = tarvex_ref_text::utf8_to_utf16(name);
        model::put_text(writer, "FilePath", &name16);
        return model::write_file_bytes(name, std::string(), false);
    }
    if (!text->file.open()) return false;
    std::lock_guard<std::mutex> lock(state_mutex());
    writer.ext = std::move(text);
    return true;
}

namespace {

// The message's text appended to the writer's file text; false after raising.
bool append_file_text(FileText& text, const std::string& data) {
    std::lock_guard<std::mutex> lock(text.mu);
    if (!text.file.f) {
        raise_managed("ObjectDisposedException", "Cannot access a disposed object.");
        return false;
    }
    if (text.failed) {
        raise_managed("IOException", "Could not write the file '" + text.file.name +
                                         "': a message before this one could not be written.");
        return false;
    }
    std::FILE* f = text.file.f;
    if ((data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size()) && std::fflush(f) == 0) return true;
    text.failed = true;
    raise_managed("IOException", "Could not write the file '" + text.file.name + "': " + std::strerror(errno));
    return false;
}

}  // namespace

bool append_text(Object& writer, const std::string& data) {
    std::u16string path;
    if (FileText* text = file_text_of(writer)) return append_file_text(*text, data);
    if (model::text_of(writer, "FilePath", &path))
        return model::write_file_bytes(tarvex_ref_text::utf8_of(path), data, true);
    if (ObjectPtr stream = model::object_of(writer, "BaseStream")) return model::write_object_stream_bytes(*stream, data);
    if (PyObjectRef file = writer.kept_stream.load()) return model::write_python_bytes(file, data);
    raise_managed("ObjectDisposedException", "Cannot access a disposed object.");
    return false;
}

void close_file_text(Object& writer) {
    FileText* text = file_text_of(writer);
    if (!text || writer.disposed.load()) return;
    std::lock_guard<std::mutex> lock(text->mu);
    if (!text->file.f) return;
    if (text->failed)
        text->file.drop();
    else
        text->file.finish();
}

}  // namespace mbox
}  // namespace tarvex_ref
