// The text of an address line's mailboxes (an address, its display name as a phrase), and
// whether the mailboxes of an address field, when its line is written anew, read back as the
// message holds them (mime_internal.h).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "../../common/text.h"
#include "core/mail_fields.h"
#include "core/mail_types.h"
#include "mime/mime.h"
#include "mime/mime_internal.h"
#include "objects/model.h"
#include "objects/keeps.h"
#include "objects/model_helpers.h"

namespace tarvex_ref {
namespace mime {

namespace {

// Whether the text holds a run of octets without a blank longer than folding at blanks can put
// on a line within the 998 octets RFC 5322 allows, beside a header's name and the quotes and
// brackets around a name: such a name goes in encoded words, which fold between them.
bool unfoldable(const std::string& text) {
    constexpr std::size_t kLongestRun = 900;
    std::size_t run = 0;
    for (char c : text) {
        run = c == ' ' || c == '\t' ? 0 : run + 1;
        if (run > kLongestRun) return true;
    }
    return false;
}

// A display name as header text: encoded_words, but one word for the whole name. Readers join
// the encoded words of a phrase differently (with a blank between each, or none), so a name
// split into several would read back otherwise by one of them; a name too long for its line
// is refused by the line's writer.
std::string phrase_words(const std::string& utf8) {
    std::string words = encoded_words(utf8, unfoldable(utf8));
    if (words == utf8 || words.find("?= =?") == std::string::npos) return words;
    std::string b64 = base64_lines(std::vector<uint8_t>(utf8.begin(), utf8.end()));
    b64.erase(std::remove(b64.begin(), b64.end(), '\n'), b64.end());  // one word: no line breaks in it
    return "=?utf-8?b?" + b64 + "?=";
}

// An address written as local@domain: a local part that reads back as one address only when
// quoted (`john doe`, `a,b`: keep::address_parts) quoted, any other address as it stands.
std::string addr_spec(const std::u16string& address, keep::AddressForm form) {
    if (form != keep::AddressForm::Quoted) return header_value(address);
    keep::AddressParts parts = keep::address_parts(address);
    std::string out = "\"";
    for (char c : header_value(parts.local)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"@" + header_value(parts.domain);
}

}  // namespace

// A display name as a phrase: as it stands when it is words of atom characters, else as
// encoded words or a quoted string.
std::string phrase_text(const std::u16string& name) {
    std::string v = header_value(name), words = phrase_words(v), quoted;
    bool atoms = words == v && !v.empty() && v.front() != ' ' && v.back() != ' ' && v.find("  ") == std::string::npos;
    for (unsigned char c : v) atoms = atoms && (std::isalnum(c) || c == ' ' || (c && std::strchr("!#$%&'*+-/^_`{|}~", c)));
    if (atoms) return v;
    if (words != v) return words;
    for (char c : v) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "\"" + quoted + "\"";
}

// An address as header text; "" for an address object that holds neither an address nor a
// name (one made by a first read of the property).
std::string address_text(Object& address) {
    std::u16string a, name;
    bool has_address = model::text_of(address, "Address", &a) && !a.empty();
    bool named = model::text_of(address, "DisplayName", &name) && !name.empty();
    if (!has_address && !named) return std::string();
    keep::AddressForm form = keep::address_form(a);
    std::string value = addr_spec(a, form);
    // a local part alone in quotes reads as a name but in angle brackets
    if (!named) return value[0] == '"' && form == keep::AddressForm::Local ? "<" + value + ">" : value;
    // the name as encoded words (not quoted) or a quoted string; a name without an address
    // (a mailbox read without one) is written alone, as it was read
    std::string shown = header_value(name), words = phrase_words(shown), phrase;
    if (words != shown) {
        phrase = std::move(words);
    } else {
        phrase.reserve(shown.size() + value.size() + 5);
        phrase += '"';
        for (char c : shown) {
            if (c == '"' || c == '\\') phrase += '\\';
            phrase += c;
        }
        phrase += '"';
    }
    if (has_address) {
        phrase += " <";
        phrase += value;
        phrase += '>';
    }
    return phrase;
}

bool phrase_in_words(const std::u16string& name) {
    std::string v = header_value(name);
    return encoded_words(v, unfoldable(v)) != v;
}

bool mailboxes_written(Object& mail, const mail_fields::Field& f) {
    std::vector<ObjectPtr> all;
    if (ObjectPtr o = model::object_of(mail, f.mail))
        all = f.kind == mail_fields::Kind::Addresses ? behaviour::objects_in(*o) : std::vector<ObjectPtr>{o};
    for (const ObjectPtr& a : all) {
        std::u16string address, name;
        bool has_address = model::text_of(*a, "Address", &address) && !address.empty();
        // U+FFFD stands for bytes the load read as no character: written anew, the address
        // would hold that character in their place
        if (address.find(u'\uFFFD') != std::u16string::npos) {
            raise_managed("NotSupportedException", "The reference managed side does not write the address \"" +
                                                       shown(tarvex_ref_text::utf8_of(address)) +
                                                       "\" read from bytes that are no text in " + format_now() +
                                                       " text.");
            return false;
        }
        if (!model::text_of(*a, "DisplayName", &name)) continue;
        // a control character (but the blanks and line breaks a header value turns into
        // spaces) is no text of a phrase: in an encoded word a reader takes it for a defect
        bool control = false;
        for (char16_t u : name) control = control || (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || u == 0x7F;
        // a name read with no address is written alone, where a reader takes it for a local
        // part: encoded words are no text of a local part, so in them it reads as none; it is
        // refused rather than given back as another address
        bool alone = !has_address && phrase_in_words(name);
        if (!control && !alone) continue;
        raise_managed("NotSupportedException",
                      "The reference managed side does not write " +
                          std::string(control ? "the display name \"" : "the mailbox \"") +
                          shown(tarvex_ref_text::utf8_of(name)) +
                          (control ? "\" holding a control character in " : "\" of no address in ") + format_now() +
                          " text.");
        return false;
    }
    return true;
}

namespace {

// An address list's text as its readers take it but for the folding, blanks beside the list's
// separators and a display name's quotes where they hold words of atoms alone: two texts the
// same by it read as the same mailboxes.
std::string list_shape(std::string_view v) {
    std::string flat;
    for (char c : v) {
        if (c == '\r' || c == '\n') continue;
        bool white = c == ' ' || c == '\t';
        if (white && (flat.empty() || flat.back() == ' ' || flat.back() == ',' || flat.back() == ';' ||
                      flat.back() == ':'))
            continue;
        if ((c == ',' || c == ';' || c == ':') && !flat.empty() && flat.back() == ' ') flat.pop_back();
        flat += white ? ' ' : c;
    }
    while (!flat.empty() && (flat.back() == ' ' || flat.back() == ',')) flat.pop_back();
    std::string out;
    for (std::size_t i = 0; i < flat.size(); ++i) {
        std::size_t end = flat[i] == '"' ? flat.find('"', i + 1) : std::string::npos;
        if (end != std::string::npos && flat.compare(end + 1, 2, " <") == 0) {
            std::string words = flat.substr(i + 1, end - i - 1);
            bool atoms = !words.empty() && words.front() != ' ' && words.back() != ' ';
            for (unsigned char c : words)
                atoms = atoms && (std::isalnum(c) || c == ' ' || (c && std::strchr("!#$%&'*+-/^_`{|}~", c)));
            if (atoms) {
                out += words;
                i = end;
                continue;
            }
        }
        out += flat[i];
    }
    return out;
}

}  // namespace

bool appended_mailboxes(Object& mail, const mail_fields::Field& f, std::string_view read, std::string* body,
                        std::string* added, bool* failed) {
    *failed = false;
    if (f.kind != mail_fields::Kind::Addresses) return false;
    std::size_t colon = read.find(':');
    if (colon == std::string_view::npos) return false;
    // the field's value as the reader takes it: the folding undone
    auto unfolded = [](std::string_view v) {
        std::string out;
        for (char c : v)
            if (c != '\r' && c != '\n') out += c;
        return out;
    };
    std::string before, now;
    bool line = false, now_line = false;
    ObjectPtr scratch = new_object(mail_types::kMessage);
    if (!read_field(*scratch, f, unfolded(read.substr(colon + 1))) ||
        !field_header_text(*scratch, f, &before, &line) || !field_header_text(mail, f, &now, &now_line)) {
        *failed = true;
        return false;
    }
    // the message holds the addresses read, written as they are, and more after them; and the
    // lines read are what the writer gives those (but their folding), so that every reader
    // takes them as the message holds them
    if (!line || !now_line || before.empty() || now.size() <= before.size() + 2 ||
        now.compare(0, before.size() + 2, before + ", ") != 0 ||
        list_shape(read.substr(colon + 1)) != list_shape(before))
        return false;
    if (!mailboxes_written(mail, f)) {
        *failed = true;
        return false;
    }
    std::string more = now.substr(before.size() + 2);
    std::size_t end = read.size();
    while (end > 0 && (read[end - 1] == '\n' || read[end - 1] == '\r')) --end;
    std::size_t brk = end == 0 ? std::string_view::npos : read.find_last_of("\r\n", end - 1);
    std::size_t start = brk == std::string_view::npos ? 0 : brk + 1;
    std::string_view last = read.substr(start, end - start);
    std::size_t text_end = last.find_last_not_of(" \t");
    if (text_end == std::string_view::npos || last.size() > 998) return false;  // a blank last line: written anew
    bool comma = last[text_end] == ',';
    std::string same_line = (comma ? " " : ", ") + more;
    // on the last line where it stays within a line of 78, else on a line of its own
    if (last.size() + same_line.size() <= 78) {
        *added = same_line;
    } else {
        if (more.size() + 1 > 998) return false;
        *added = std::string(comma ? "" : ",") + "\n " + more;
    }
    *body = std::string(read.substr(0, end));
    // the lines so written read as the message holds the field
    std::string again, value(read.substr(colon + 1, end - colon - 1));
    ObjectPtr check = new_object(mail_types::kMessage);
    if (!read_field(*check, f, unfolded(value) + unfolded(*added)) || !field_header_text(*check, f, &again, &line)) {
        *failed = true;
        return false;
    }
    return again == now;
}

}  // namespace mime
}  // namespace tarvex_ref
