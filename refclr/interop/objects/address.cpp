// The one reader of address texts, the rule of what an address is, and the address object.
#include "objects/address.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../../common/case_fold.h"
#include "core/interner.h"
#include "core/mail_types.h"
#include "objects/model.h"
#include "objects/property_store.h"

namespace tarvex_ref {
namespace keep {
namespace {

// The specials of RFC 5322 3.2.3 but the backslash (which callers test alone): ( ) < > @ , : ; . " [ ]
inline bool special(char16_t u) {
    constexpr uint64_t kBelow64 = (1ull << '(') | (1ull << ')') | (1ull << '<') | (1ull << '>') | (1ull << ',') |
                                  (1ull << ':') | (1ull << ';') | (1ull << '.') | (1ull << '"');
    constexpr uint64_t kFrom64 = (1ull << ('@' - 64)) | (1ull << ('[' - 64)) | (1ull << (']' - 64));
    return u < 64 ? (kBelow64 >> u) & 1 : u < 128 && ((kFrom64 >> (u - 64)) & 1);
}

bool dot_atom(std::u16string_view t);

// An address list read the way mail readers read an address header (RFC 5322 with its
// obsolete forms): addresses are separated by commas or semicolons; a phrase of words and
// quoted strings before `<...>` is the display name (its words joined by one blank); comments
// in parentheses are dropped from the address; the comments of a bare address become its
// display name, and those of one in angle brackets (before the phrase, in it, or inside the
// brackets) follow its phrase in parentheses; a group `name: a, b;` gives its members. Malformed input never fails: what cannot be read as an address is skipped.
class AddressReader {
public:
    AddressReader(const std::u16string& field, bool phrase_comments, std::vector<EmptyGroup>* empty)
        : f_(field), phrase_comments_(phrase_comments), empty_(empty) {}

    // Groups are counted, not entered, so nested group names cost no stack: inside a group a
    // ';' ends the innermost one (and what follows it is read as after an address).
    std::vector<Address> all() {
        std::vector<Address> out;
        while (pos_ < f_.size()) {
            std::size_t before = pos_;
            if (groups_ > 0) {
                skip();
                if (at(u';')) {
                    ++pos_;
                    if (--groups_ == 0) closed(out.size());
                    separator();
                    continue;
                }
                if (pos_ >= f_.size()) break;
            }
            std::size_t had = out.size();
            address(&out);
            for (std::size_t i = had; groups_ > 0 && i < out.size(); ++i) {
                out[i].group = group_number_;
                out[i].group_name = group_name_;
            }
            if (pos_ == before) ++pos_;  // never stalls on a unit no rule takes
        }
        if (groups_ > 0) closed(out.size());  // a group the text ends in
        return out;
    }

private:
    static bool lws(char16_t u) { return u == u' ' || u == u'\t'; }
    static bool fws(char16_t u) { return lws(u) || u == u'\r' || u == u'\n'; }
    static bool atom_end(char16_t u) { return special(u) || fws(u); }
    static bool phrase_end(char16_t u) { return u != u'.' && atom_end(u); }
    bool at(char16_t u) const { return pos_ < f_.size() && f_[pos_] == u; }
    // the outermost group ends with `count` addresses read: kept when it had no member
    void closed(std::size_t count) {
        if (empty_ && count == group_start_) empty_->push_back(EmptyGroup{count, group_name_});
    }

    static std::u16string joined(const std::vector<std::u16string>& words) {
        std::u16string out;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i) out += u' ';
            out += words[i];
        }
        return out;
    }

    // Skips white space and comments (kept in comments_); gives the blanks and tabs skipped.
    std::u16string skip() {
        std::u16string ws;
        while (pos_ < f_.size()) {
            char16_t u = f_[pos_];
            if (fws(u)) {
                if (lws(u)) ws += u;
                ++pos_;
            } else if (u == u'(') {
                comments_.push_back(comment());
            } else {
                break;
            }
        }
        return ws;
    }

    // A delimited fragment without its delimiters (at the opening one): a backslash takes the
    // next unit as it is; a carriage return ends it as the closing delimiter does.
    std::u16string delimited(char16_t close) {
        std::u16string out;
        ++pos_;
        bool escaped = false;
        for (; pos_ < f_.size(); ++pos_) {
            char16_t u = f_[pos_];
            if (escaped) {
                out += u;
                escaped = false;
            } else if (u == close || u == u'\r') {
                ++pos_;
                break;
            } else if (u == u'\\') {
                escaped = true;
            } else {
                out += u;
            }
        }
        return out;
    }

    // A comment's text (at its '('): nested comments keep their text without their
    // parentheses. Counted, not recursive, so deep nesting costs no stack.
    std::u16string comment() {
        std::u16string out;
        ++pos_;
        std::size_t depth = 1;
        bool escaped = false;
        for (; pos_ < f_.size(); ++pos_) {
            char16_t u = f_[pos_];
            if (escaped) {
                out += u;
                escaped = false;
            } else if (u == u')' || u == u'\r') {
                if (--depth == 0) {
                    ++pos_;
                    break;
                }
            } else if (u == u'(') {
                ++depth;
            } else if (u == u'\\') {
                escaped = true;
            } else {
                out += u;
            }
        }
        return out;
    }

    template <typename End>
    std::u16string atom(End end) {
        std::size_t b = pos_;
        while (pos_ < f_.size() && !end(f_[pos_])) ++pos_;
        return f_.substr(b, pos_ - b);
    }

    // Words (atoms, dotted atoms and quoted strings) up to the first special but '.'.
    std::vector<std::u16string> phrase() {
        std::vector<std::u16string> words;
        while (pos_ < f_.size()) {
            char16_t u = f_[pos_];
            if (fws(u)) ++pos_;
            else if (u == u'"') words.push_back(delimited(u'"'));
            else if (u == u'(') comments_.push_back(comment());
            else if (phrase_end(u)) break;
            else words.push_back(atom(phrase_end));
        }
        return words;
    }

    std::u16string domain() {
        std::u16string out;
        while (pos_ < f_.size()) {
            char16_t u = f_[pos_];
            if (lws(u)) {
                ++pos_;
            } else if (u == u'(') {
                comments_.push_back(comment());
            } else if (u == u'[') {
                out += u'[';
                out += delimited(u']');
                out += u']';
            } else if (u == u'.') {
                ++pos_;
                out += u'.';
            } else if (u == u'@') {
                return std::u16string();  // a second '@': no domain
            } else if (atom_end(u)) {
                break;
            } else {
                out += atom(atom_end);
            }
        }
        return out;
    }

    // local [@ domain]; a quoted local part keeps its quotes (its quotes and backslashes
    // escaped again). An '@' with no domain after it gives no address.
    std::u16string bare_address() {
        std::vector<std::u16string> parts;
        std::vector<bool> blank;
        auto push = [&](std::u16string p, bool is_blank) {
            parts.push_back(std::move(p));
            blank.push_back(is_blank);
        };
        auto drop_blank = [&] {
            if (!parts.empty() && blank.back()) {
                parts.pop_back();
                blank.pop_back();
            }
        };
        skip();
        while (pos_ < f_.size()) {
            char16_t u = f_[pos_];
            bool keep_ws = true;
            if (u == u'.') {
                drop_blank();
                push(u".", false);
                ++pos_;
                keep_ws = false;
            } else if (u == u'"') {
                std::u16string q = u"\"";
                for (char16_t c : delimited(u'"')) {
                    if (c == u'\\' || c == u'"') q += u'\\';
                    q += c;
                }
                q += u'"';
                push(std::move(q), false);
            } else if (atom_end(u)) {
                drop_blank();
                break;
            } else {
                push(atom(atom_end), false);
            }
            std::u16string ws = skip();
            if (keep_ws && !ws.empty()) push(std::move(ws), true);
        }
        std::u16string local;
        for (const std::u16string& p : parts) local += p;
        if (!at(u'@')) return local;
        ++pos_;
        skip();
        std::u16string d = domain();
        if (d.empty()) return d;
        return local + u"@" + d;
    }

    // <[@relay,@relay:] local@domain>: the relay list before the colon is skipped.
    std::u16string angle_address() {
        ++pos_;
        skip();
        std::u16string found;
        bool relays = false;
        while (pos_ < f_.size()) {
            if (relays) {
                domain();
                relays = false;
            } else if (at(u'>')) {
                ++pos_;
                break;
            } else if (at(u'@')) {
                ++pos_;
                relays = true;
            } else if (at(u':')) {
                ++pos_;
            } else {
                found = bare_address();
                ++pos_;
                break;
            }
            skip();
        }
        return found;
    }

    // `shown`: the mailbox's text as a name, when it holds no full address
    // (a phrase read where an address stands, `phrased`, is none)
    static void add(std::vector<Address>* out, std::u16string address, std::u16string name, std::u16string shown,
                    bool phrased = false) {
        if (address.empty()) return;
        std::size_t at = address.rfind(u'@');
        bool full = !phrased && at != std::u16string::npos && at > 0 && at + 1 < address.size();
        out->push_back(Address{std::move(address), std::move(name), full, full ? std::u16string() : std::move(shown)});
    }

    // One address and the separator after it, or the start of a group.
    void address(std::vector<Address>* out) {
        comments_.clear();
        skip();
        std::size_t start = pos_;
        std::vector<std::u16string> words = phrase();
        skip();
        if (pos_ >= f_.size()) {
            if (!words.empty()) add(out, words.front(), joined(comments_), joined(words), true);
        } else if (f_[pos_] == u'.' || f_[pos_] == u'@') {
            pos_ = start;  // read again as a bare address; the comments seen stay (read twice)
            std::u16string found = bare_address();
            std::u16string shown = found;
            add(out, std::move(found), joined(comments_), std::move(shown));
        } else if (f_[pos_] == u':') {
            ++pos_;  // a group: its members follow, up to its ';'
            if (groups_++ == 0) {  // the outermost group names its members
                ++group_number_;
                group_name_ = joined(words);
                group_start_ = out->size();
            }
            return;
        } else if (f_[pos_] == u'<') {
            std::u16string found = angle_address();  // its comments join those before it
            std::u16string name = joined(words);
            if (phrase_comments_ && !comments_.empty()) name += u" (" + joined(comments_) + u")";
            // a local part alone in the brackets is the mailbox's address whatever the name before
            // it holds (`"x <y>" <Ann>`); any other text there is judged by the name
            bool local = dot_atom(found) && found.find(u"=?") == std::u16string::npos;
            std::u16string shown = name.empty() || local ? found : name;
            add(out, std::move(found), std::move(name), std::move(shown));
        } else if (!words.empty()) {
            add(out, words.front(), joined(comments_), joined(words), true);
        } else if (special(f_[pos_])) {
            ++pos_;
        }
        separator();
    }

    void separator() {
        skip();
        if (at(u',')) ++pos_;
    }

    const std::u16string& f_;
    bool phrase_comments_;
    std::size_t pos_ = 0;
    std::size_t groups_ = 0;
    int group_number_ = -1;
    std::u16string group_name_;
    std::size_t group_start_ = 0;  // the addresses read when the outermost group opened
    std::vector<EmptyGroup>* empty_;
    std::vector<std::u16string> comments_;
};

// A text that is one plain address: no white space or control character, none of the
// characters that structure an address list but '.', and at most one '@', not its last
// character. It reads as itself, so it skips the reader.
bool plain_address(const std::u16string& t) {
    std::size_t at = std::u16string::npos;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char16_t u = t[i];
        if (u == u'@') {
            if (at != std::u16string::npos) return false;
            at = i;
        } else if (u <= u' ' || u == u'\\' || (u != u'.' && special(u))) {
            return false;
        }
    }
    return at == std::u16string::npos || at + 1 < t.size();
}

// The one Address of a plain address text, made in place (a list of one would copy it).
std::vector<Address> plain_one(std::u16string text) {
    std::size_t at = text.find(u'@');
    std::vector<Address> one(1);
    one[0].full = at != std::u16string::npos && at > 0;
    if (!one[0].full) one[0].shown = text;
    one[0].address = std::move(text);
    return one;
}

// A text that is one mailbox of a display name and a plain address in angle brackets, as
// programs write one (`Ann Lee <ann@x.org>`, `"Lee, Ann" <ann@x.org>`), read in one pass to
// what the reader gives for it: blanks and tabs between words, words that are atoms (dots
// allowed) or quoted strings with no backslash or carriage return, then `<local@domain>` of
// letters, digits and `.-_+` ending the text. The name is the words joined by one blank. Any
// other text (a comment, an escape, a line break, a second mailbox, a group) is left to the
// reader: false, *out untouched.
bool named_one(const std::u16string& t, std::vector<Address>* out) {
    std::size_t n = t.size(), i = 0;
    if (n < 5 || t[n - 1] != u'>') return false;
    std::u16string name;
    bool words = false;
    while (i < n) {
        char16_t u = t[i];
        if (u == u' ' || u == u'\t') {
            ++i;
            continue;
        }
        if (u == u'<') break;
        std::size_t b = i;
        if (u == u'"') {
            ++b;
            for (++i; i < n && t[i] != u'"'; ++i)
                if (t[i] == u'\\' || t[i] == u'\r') return false;
            if (i == n) return false;
        } else {
            while (i < n && t[i] > u' ' && t[i] != u'\\' && (t[i] == u'.' || !special(t[i]))) ++i;
            if (i == b) return false;  // a special or a control character outside a quoted string
        }
        if (words) name += u' ';
        name.append(t, b, i - b);
        words = true;
        if (u == u'"') ++i;
    }
    if (i >= n) return false;
    std::size_t start = ++i, at = std::u16string::npos;
    for (; i + 1 < n; ++i) {
        char16_t u = t[i];
        char16_t low = u | 0x20;
        if (u == u'@') {
            if (at != std::u16string::npos) return false;
            at = i;
        } else if (!(low >= u'a' && low <= u'z') && !(u >= u'0' && u <= u'9') && u != u'.' && u != u'-' &&
                   u != u'_' && u != u'+') {
            return false;
        }
    }
    if (at == std::u16string::npos || at == start || at + 2 >= n) return false;
    out->resize(1);
    Address& a = out->front();
    a.address.assign(t, start, n - 1 - start);
    a.name = std::move(name);
    return true;
}

// parse_addresses of a text its caller gives up: a plain address is moved into its Address.
std::vector<Address> owned_addresses(std::u16string&& text) {
    if (!text.empty() && plain_address(text)) return plain_one(std::move(text));
    return parse_addresses(text, true, nullptr);
}

}  // namespace

std::vector<Address> parse_addresses(const std::u16string& text, bool phrase_comments, std::vector<EmptyGroup>* empty) {
    if (text.empty()) return {};
    if (plain_address(text)) return plain_one(text);
    std::vector<Address> one;
    if (named_one(text, &one)) return one;
    return AddressReader(text, phrase_comments, empty).all();
}

std::vector<Address> parse_addresses(const std::u16string& text, bool phrase_comments) {
    return parse_addresses(text, phrase_comments, nullptr);
}

namespace {

// The characters of an atom beside letters and digits (RFC 5322 3.2.3).
bool atext_sign(char16_t u) {
    switch (u) {
        case u'!': case u'#': case u'$': case u'%': case u'&': case u'\'': case u'*': case u'+': case u'-':
        case u'/': case u'=': case u'?': case u'^': case u'_': case u'`': case u'{': case u'|': case u'}':
        case u'~': case u'.': return true;
        default: return false;
    }
}

// A dot-atom (RFC 5322 3.2.3; characters past ASCII allowed, as RFC 6532 allows them).
bool dot_atom(std::u16string_view t) {
    if (t.empty() || t.front() == u'.' || t.back() == u'.') return false;
    char16_t prev = 0;
    for (char16_t u : t) {
        bool alnum = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u >= 0x80;
        if ((u == u'.' && prev == u'.') || (!alnum && !atext_sign(u))) return false;
        prev = u;
    }
    return true;
}

// A domain of dot-separated non-empty labels with no blank and no encoded word, and no
// backslash but in a literal (`[a\]]`): a quoted pair stands in no dot-atom, so `x.\org` reads
// as no domain. The controls VT, FF and FS to US are blanks too: readers that split a domain
// at white space drop them from it (`a@x.org<RS>` reads as `a@x.org`).
bool readable_domain(std::u16string_view d) {
    if (d.empty() || d.front() == u'.' || d.back() == u'.') return false;
    bool literal = d.size() >= 2 && d.front() == u'[' && d.back() == u']';
    char16_t prev = 0;
    for (char16_t u : d) {
        bool blank = u == u' ' || u == u'\t' || u == 0x0B || u == 0x0C || (u >= 0x1C && u <= 0x1F);
        if ((u == u'.' && prev == u'.') || blank || (u == u'?' && prev == u'=') || (u == u'\\' && !literal))
            return false;
        prev = u;
    }
    return true;
}

// Calls `unit` with each unit of `a` outside quoted strings and its index, `quoted` with the
// index past each quoted string (quoted strings are passed whole, backslash pairs and all; a
// quote that no quote closes is a unit).
template <typename Unit, typename Quoted>
void outside_quotes(std::u16string_view a, Unit unit, Quoted quoted) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::size_t end = i + 1;
        if (a[i] == u'"')
            while (end < a.size() && a[end] != u'"') end += a[end] == u'\\' ? 2 : 1;
        if (a[i] != u'"' || end >= a.size()) {
            unit(a[i], i);
            continue;
        }
        quoted(end + 1);
        i = end;
    }
}

// Where an address's domain's '@' is (npos: none) and what the address is: the rule of
// address_parts, read in place.
struct Split {
    std::size_t at;
    AddressForm form;
};

// An address of ASCII letters, digits, '.', '-' and '_' around one '@', no part empty and no
// dot at a part's ends or beside another: the sound form, read in one pass (the reading
// below finds the same for such a text; most addresses a program gives are of this kind).
bool plain_address(std::u16string_view a, std::size_t* at) {
    *at = std::u16string_view::npos;
    char16_t prev = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t u = a[i];
        char16_t low = u | 0x20;
        if (u == u'@') {
            if (*at != std::u16string_view::npos || i == 0 || prev == u'.') return false;
            *at = i;
        } else if (u == u'.') {
            if (prev == 0 || prev == u'.' || prev == u'@') return false;
        } else if (!(low >= u'a' && low <= u'z') && !(u >= u'0' && u <= u'9') && u != u'-' && u != u'_') {
            return false;
        }
        prev = u;
    }
    return *at != std::u16string_view::npos && *at + 1 < a.size() && prev != u'.';
}

Split split_address(std::u16string_view a) {
    std::size_t plain_at;
    if (plain_address(a, &plain_at)) return {plain_at, AddressForm::Sound};
    std::size_t at = std::u16string_view::npos, strings = 0, quoted_to = 0;
    outside_quotes(a, [&](char16_t u, std::size_t i) { if (u == u'@') at = i; },
                   [&](std::size_t end) { ++strings, quoted_to = end; });
    bool blank = false, word = false, special_unit = false;
    std::u16string_view local = a.substr(0, at);
    outside_quotes(local, [&](char16_t u, std::size_t i) {
        if (u == u' ' || u == u'\t') blank = true;
        else if (u == u'=' && i + 1 < local.size() && local[i + 1] == u'?') word = true;
        else if (u == u'\\' || u == u'\r' || u == u'\n' || (u != u'.' && special(u))) special_unit = true;
    }, [](std::size_t) {});
    if (at == std::u16string_view::npos) return {at, blank || word ? AddressForm::Unreadable : AddressForm::Local};
    bool one_string = strings == 1 && local.front() == u'"' && quoted_to == at && a[at - 1] == u'"';
    if (word || at == 0 || quoted_to > at || !readable_domain(a.substr(at + 1))) return {at, AddressForm::Unreadable};
    if (blank || special_unit) return {at, AddressForm::Quoted};
    if (!one_string && (strings > 0 || !dot_atom(local))) return {at, AddressForm::AsRead};
    return {at, AddressForm::Sound};
}

}  // namespace

AddressParts address_parts(const std::u16string& a) {
    Split s = split_address(a);
    if (s.at == std::u16string::npos) return {a, {}, s.form};
    return {a.substr(0, s.at), a.substr(s.at + 1), s.form};
}

AddressForm address_form(const std::u16string& a) { return split_address(a).form; }

bool host_name(std::u16string_view name) {
    if (name.empty() || name.size() > 255) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t end = name.find(u'.', start);
        std::u16string_view label = name.substr(start, end == std::u16string_view::npos ? end : end - start);
        if (label.empty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') return false;
        for (char16_t u : label) {
            char16_t low = u | 0x20;
            if (!(low >= u'a' && low <= u'z') && !(u >= u'0' && u <= u'9') && u != u'-') return false;
        }
        if (end == std::u16string_view::npos) return true;
        start = end + 1;
    }
}

// (an encoded word, `=?utf-8?b?...?=`, is a name, not a local part)
bool is_address(const Address& a) {
    const std::u16string& t = a.shown;
    bool word = t.size() >= 4 && t.compare(0, 2, u"=?") == 0 && t.compare(t.size() - 2, 2, u"?=") == 0;
    return a.full || (dot_atom(t) && !word);
}

namespace {

// A full address not in its sound form refuses (a text with no full address is kept as read).
bool sound(const Address& a) {
    if (!a.full) return true;
    AddressForm form = address_form(a.address);
    if (!a.full || form == AddressForm::Sound || form == AddressForm::Local) return true;
    raise_managed("FormatException", "The specified string is not in the form required for an e-mail address.");
    return false;
}

}  // namespace

bool one_address(std::u16string text, bool need_full, Address* out, bool* found) {
    std::vector<Address> all = owned_addresses(std::move(text));
    *found = !all.empty();
    if (all.size() > 1 || (need_full && *found && !is_address(all.front()))) {
        raise_managed("FormatException", "The specified string is not in the form required for an e-mail address.");
        return false;
    }
    if (need_full && *found && !sound(all.front())) return false;
    if (*found) *out = std::move(all.front());
    return true;
}

bool given_addresses(std::u16string text, std::vector<Address>* out) {
    *out = owned_addresses(std::move(text));
    for (const Address& a : *out)
        if (!sound(a)) return false;
    return true;
}

ObjectPtr address_object(const char* type, const char* address_prop, const char* name_prop, const Address& a) {
    ObjectPtr o = new_object(type);
    if (!a.address.empty()) model::put_text(*o, address_prop, &a.address);
    if (name_prop && !a.name.empty()) model::put_text(*o, name_prop, &a.name);
    return o;
}

namespace {

// The simple case folding of a unit outside the surrogates: ASCII and Latin-1 by their rule
// (the capitals U+00C0-U+00DE but U+00D7 fold 32 on, the micro sign to mu), the rest by the table.
inline char32_t fold_unit(char16_t u) {
    if (u < 0x80) return u >= u'A' && u <= u'Z' ? u + 32 : u;
    if (u < 0x100) return u == 0xB5 ? 0x3BC : u >= 0xC0 && u <= 0xDE && u != 0xD7 ? u + 32 : u;
    return tarvex_ref_text::fold_case(static_cast<char32_t>(u));
}

// Two texts equal by Unicode simple case folding, compared in place unit by unit; the texts
// are folded whole only at the first surrogate that differs (a pair folds as one code point).
bool same_ignoring_case(const char16_t* p, std::size_t n, const char16_t* q, std::size_t m) {
    if (n != m) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = p[i], d = q[i];
        if (c == d) continue;
        if ((c | d) < 0x80) {  // ASCII: a letter and its capital differ by 32 alone
            if ((c ^ d) != 0x20) return false;
            char16_t low = c | 0x20;
            if (low < u'a' || low > u'z') return false;
            continue;
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || (d >= 0xD800 && d <= 0xDFFF))
            return tarvex_ref_text::fold_case(std::u16string(p, n)) == tarvex_ref_text::fold_case(std::u16string(q, m));
        if (fold_unit(c) != fold_unit(d)) return false;
    }
    return true;
}

// The address and display name of a MailAddress with an address.
bool parts(Object& a, std::u16string* address, std::u16string* name) {
    if (!model::is_assignable(a.type(), mail_types::kAddress)) return false;
    if (!model::text_of(a, "Address", address) || address->empty()) return false;
    if (!model::text_of(a, "DisplayName", name)) name->clear();
    return true;
}

// The stored address and display name of a MailAddress with an address, shared with its
// store: `address` and `name` hold them while they are compared (a name not set reads empty).
struct StoredParts {
    model::Value address, name;
    const char16_t* name_units = u"";
    std::size_t name_size = 0;
};

// A String entry's text, shared with the store: false when absent, None or of another kind.
bool stored_entry(model::PropertyStore* s, const std::string* name, model::Value* out) {
    const model::Entry* e = model::find_entry(s->begin(), s->end(), name);
    if (!e || e->value.kind != model::Kind::String || e->value.null || !e->value.text) return false;
    *out = e->value;
    return true;
}

bool stored_parts(Object& a, StoredParts* out) {
    // the type's own name first: no text is made for it
    if (a.type() != mail_types::kAddress && !model::is_assignable(a.type(), mail_types::kAddress)) return false;
    // both read under one lock, by their interned names
    static const std::string* const kAddressName = intern_name("Address");
    static const std::string* const kDisplayName = intern_name("DisplayName");
    std::lock_guard<std::mutex> lock(a.mu);
    model::PropertyStore* s = model::store_of(a);
    if (!s || !stored_entry(s, kAddressName, &out->address) || !out->address.text->size()) return false;
    if (stored_entry(s, kDisplayName, &out->name)) {
        out->name_units = out->name.text->data();
        out->name_size = out->name.text->size();
    }
    return true;
}

}  // namespace

bool has_address(Object& a) {
    std::u16string address, name;
    return parts(a, &address, &name);
}

int address_equals(Object& a, Object& b) {
    StoredParts x, y;
    if (!stored_parts(a, &x)) return -1;
    if (!stored_parts(b, &y)) return 0;
    return same_ignoring_case(x.address.text->data(), x.address.text->size(), y.address.text->data(),
                              y.address.text->size()) &&
                   same_ignoring_case(x.name_units, x.name_size, y.name_units, y.name_size)
               ? 1
               : 0;
}

}  // namespace keep
}  // namespace tarvex_ref
