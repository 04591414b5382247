// Constructor arguments kept in the properties that read them, the one address parser,
// and the typed MAPI properties that are tags of the property store.
#include "keeps.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "behaviour_support.h"
#include "elements.h"
#include "mapi_model.h"
#include "model.h"

namespace tarvex_ref {
namespace keep {
namespace {

bool white(char16_t u) { return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == u'\v' || u == u'\f'; }

std::u16string trimmed(const std::u16string& t) {
    std::size_t b = 0, e = t.size();
    while (b < e && white(t[b])) ++b;
    while (e > b && white(t[e - 1])) --e;
    return t.substr(b, e - b);
}

// The items of an address list: cut at commas outside double quotes (a backslash inside
// quotes escapes the next unit) and outside <...>.
std::vector<std::u16string> address_items(const std::u16string& text) {
    std::vector<std::u16string> items;
    std::u16string item;
    bool quoted = false, angled = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (quoted && u == u'\\' && i + 1 < text.size()) {
            item += u;
            item += text[++i];
            continue;
        }
        if (u == u'"' && !angled) quoted = !quoted;
        else if (u == u'<' && !quoted) angled = true;
        else if (u == u'>' && !quoted) angled = false;
        else if (u == u',' && !quoted && !angled) {
            items.push_back(std::move(item));
            item.clear();
            continue;
        }
        item += u;
    }
    items.push_back(std::move(item));
    return items;
}

bool special(char16_t u) {
    switch (u) {
        case u'(': case u')': case u'<': case u'>': case u'@': case u',': case u':':
        case u';': case u'.': case u'"': case u'[': case u']': return true;
        default: return false;
    }
}

// An address list read the way mail readers read an address header (RFC 5322 with its
// obsolete forms): addresses are separated by commas or semicolons; a phrase of words and
// quoted strings before `<...>` is the display name (its words joined by one blank); comments
// in parentheses are dropped from the address, and the comments of a bare address (or before
// the phrase of one in angle brackets) become its display name; a group `name: a, b;` gives
// its members. Malformed input never fails: what cannot be read as an address is skipped.
class AddressReader {
public:
    explicit AddressReader(const std::u16string& field) : f_(field) {}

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
                    --groups_;
                    separator();
                    continue;
                }
                if (pos_ >= f_.size()) break;
            }
            address(&out);
            if (pos_ == before) ++pos_;  // never stalls on a unit no rule takes
        }
        return out;
    }

private:
    static bool lws(char16_t u) { return u == u' ' || u == u'\t'; }
    static bool fws(char16_t u) { return lws(u) || u == u'\r' || u == u'\n'; }
    static bool atom_end(char16_t u) { return special(u) || fws(u); }
    static bool phrase_end(char16_t u) { return u != u'.' && atom_end(u); }
    bool at(char16_t u) const { return pos_ < f_.size() && f_[pos_] == u; }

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

    static void add(std::vector<Address>* out, std::u16string address, std::u16string name) {
        if (!address.empty()) out->push_back(Address{std::move(address), std::move(name)});
    }

    // One address and the separator after it, or the start of a group.
    void address(std::vector<Address>* out) {
        comments_.clear();
        skip();
        std::size_t start = pos_;
        std::vector<std::u16string> words = phrase();
        skip();
        if (pos_ >= f_.size()) {
            if (!words.empty()) add(out, words.front(), joined(comments_));
        } else if (f_[pos_] == u'.' || f_[pos_] == u'@') {
            pos_ = start;  // read again as a bare address; the comments seen stay (read twice)
            std::u16string found = bare_address();
            add(out, std::move(found), joined(comments_));
        } else if (f_[pos_] == u':') {
            ++pos_;  // a group: its members follow, up to its ';'
            ++groups_;
            return;
        } else if (f_[pos_] == u'<') {
            std::u16string name = joined(words);
            if (!comments_.empty()) name += u" (" + joined(comments_) + u")";
            std::u16string found = angle_address();
            add(out, std::move(found), std::move(name));
        } else if (!words.empty()) {
            add(out, words.front(), joined(comments_));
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
    std::size_t pos_ = 0;
    std::size_t groups_ = 0;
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

}  // namespace

std::vector<Address> parse_addresses(const std::u16string& text) {
    if (text.empty()) return {};
    if (plain_address(text)) return {Address{text, {}}};
    return AddressReader(text).all();
}

ObjectPtr address_object(const char* type, const char* address_prop, const char* name_prop, const Address& a) {
    ObjectPtr o = new_object(type);
    model::put_text(*o, address_prop, &a.address);
    if (name_prop && !a.name.empty()) model::put_text(*o, name_prop, &a.name);
    return o;
}

bool text(Object& o, const char* prop, const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    model::put_text(o, prop, none ? nullptr : &t);
    return true;
}

bool object(Object& o, const char* prop, ManagedHandle h) {
    if (!h) return true;
    ObjectPtr p = require(h);
    if (!p) return false;
    model::put_object(o, prop, p);
    return true;
}

bool record(Object& o, const char* prop, const ObjectArg* r) {
    return object(o, prop, r ? r->handle : nullptr);
}

bool text_object(Object& o, const char* prop, const char* type, const char* text_prop, const char* name_prop,
                 const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    if (none) return true;
    if (!name_prop) {
        std::u16string text = trimmed(t);
        ObjectPtr p = new_object(type);
        model::put_text(*p, text_prop, &text);
        model::put_object(o, prop, p);
        return true;
    }
    std::vector<Address> found = parse_addresses(t);
    if (!found.empty()) model::put_object(o, prop, address_object(type, text_prop, name_prop, found.front()));
    return true;
}

bool text_list(Object& o, const char* prop, const char* list_type, const char* type, const char* text_prop,
               const char* name_prop, const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    if (none) return true;
    ObjectPtr list = model::child_of(o, prop, list_type);
    if (!list) return false;
    if (name_prop) {
        for (const Address& a : parse_addresses(t)) behaviour::append(*list, address_object(type, text_prop, name_prop, a));
        return true;
    }
    for (const std::u16string& raw : address_items(t)) {
        std::u16string item = trimmed(raw);
        if (!item.empty()) behaviour::append(*list, address_object(type, text_prop, nullptr, Address{item, {}}));
    }
    return true;
}

bool object_list(Object& o, const char* prop, const char* list_type, ManagedHandle h) {
    if (!h) return true;
    ObjectPtr item = require(h);
    if (!item) return false;
    ObjectPtr list = model::child_of(o, prop, list_type);
    if (!list) return false;
    behaviour::append(*list, item);
    return true;
}

bool stream(Object& o, const char* prop, const StreamArg* s) {
    if (!s || !s->value) return true;
    if (s->kind == 0) return object(o, prop, s->value);
    ObjectPtr m = new_object("System.IO.MemoryStream");
    if (!model::keep_stream_source(*m, s)) return false;
    model::put_object(o, prop, m);
    return true;
}

Object* child(Object& o, const char* prop, const char* type) {
    ObjectPtr c = model::child_of(o, prop, type);
    return c.get();  // the property keeps it alive
}

}  // namespace keep
}  // namespace tarvex_ref

// ---- typed MAPI properties and their tags --------------------------------------------------

namespace tarvex_ref {
namespace keep {
namespace {

struct Row {
    std::string type, prop;
    int64_t tag;
};

std::mutex& rows_mutex() {
    static std::mutex mu;
    return mu;
}

std::vector<Row>& rows() {
    static std::vector<Row> all;
    return all;
}

// The rows that apply to the item's type.
std::vector<Row> rows_of(const Object& item) {
    std::string type = item.type();
    std::vector<Row> out;
    std::lock_guard<std::mutex> lock(rows_mutex());
    for (const Row& r : rows())
        if (model::is_assignable(type, r.type)) out.push_back(r);
    return out;
}

// The property value as the tag's bytes; false when the property is not set (or None).
bool encoded(Object& item, const char* prop, int64_t tag, std::vector<uint8_t>* out) {
    uint16_t type = mapi::type_of_tag(tag);
    if (type == mapi::kUnicode || type == mapi::kString8) {
        std::u16string t;
        if (!model::text_of(item, prop, &t)) return false;
        if (type == mapi::kUnicode) {
            *out = mapi::encode_unicode(t);
        } else {
            std::string u = tarvex_ref_text::utf8_of(t);
            out->assign(u.begin(), u.end());
        }
        return true;
    }
    int64_t v = 0;
    if (!model::int_of(item, prop, &v)) return false;
    switch (type) {
        case mapi::kTime: *out = mapi::encode_time(v); return true;
        case mapi::kBoolean: *out = mapi::encode_bool(v != 0); return true;
        case mapi::kShort: *out = mapi::encode_int(v, 2); return true;
        case mapi::kInt32: *out = mapi::encode_int(v, 4); return true;
        case mapi::kInt64: *out = mapi::encode_int(v, 8); return true;
        default: return false;
    }
}

ObjectPtr collection_of(Object& item, bool create) {
    return create ? model::child_of(item, "Properties", mapi::kPropertyCollectionType)
                  : model::object_of(item, "Properties");
}

// Typed properties that an item holds in a child object (a contact's names in its NameInfo)
// and that are the item's values of the tags of their names (the tag another container
// registers for a property of that name, such as a recipient's DisplayName).
struct NestedRow {
    const char* type;
    const char* child;
    const char* child_type;
    const char* prop;
};
constexpr NestedRow kNested[] = {
    {"Tarvex.Email.Mapi.MapiContact", "NameInfo", "Tarvex.Email.Mapi.MapiContactNamePropertySet", "DisplayName"},
    {"Tarvex.Email.Mapi.MapiContact", "NameInfo", "Tarvex.Email.Mapi.MapiContactNamePropertySet",
     "DisplayNamePrefix"},
};

bool tag_named(const char* prop, int64_t* tag) {
    std::lock_guard<std::mutex> lock(rows_mutex());
    for (const Row& r : rows())
        if (r.prop == prop) {
            *tag = r.tag;
            return true;
        }
    return false;
}

std::vector<std::pair<const NestedRow*, int64_t>> nested_of(const Object& item) {
    std::vector<std::pair<const NestedRow*, int64_t>> out;
    int64_t tag = 0;
    for (const NestedRow& n : kNested)
        if (model::is_assignable(item.type(), n.type) && tag_named(n.prop, &tag)) out.emplace_back(&n, tag);
    return out;
}

void put_tag(Object& item, Object& collection, const char* prop, int64_t tag) {
    std::vector<uint8_t> data;
    if (encoded(item, prop, tag, &data))
        mapi::put_property(collection, mapi::new_property(tag, &data), true);
    else
        mapi::remove_property(collection, tag);
}

}  // namespace

void register_typed_tags(const TypedTag* defs, std::size_t count) {
    std::lock_guard<std::mutex> lock(rows_mutex());
    for (std::size_t i = 0; i < count; ++i) rows().push_back(Row{defs[i].type, defs[i].prop, defs[i].tag});
}

void pull(Object& item, const char* prop, int64_t tag) {
    ObjectPtr collection = collection_of(item, false);
    if (!collection) return;
    ObjectPtr p = mapi::type_of_tag(tag) == mapi::kUnicode || mapi::type_of_tag(tag) == mapi::kString8
                      ? mapi::find_string_property(*collection, tag)
                      : mapi::find_property(*collection, tag);
    if (!p) return;
    uint16_t type = mapi::type_of_tag(mapi::tag_of(*p));
    if (type == mapi::kUnicode || type == mapi::kString8) {
        std::u16string t;
        if (mapi::read_string(*p, 65001, &t)) model::put_text(item, prop, &t);
        return;
    }
    if (type != mapi::type_of_tag(tag)) return;  // a value of another type stays the tag's own
    int64_t v = 0;
    bool b = false;
    int32_t i = 0;
    switch (type) {
        case mapi::kTime: if (mapi::read_datetime(*p, &v)) model::set_datetime(item, prop, v); break;
        case mapi::kBoolean: if (mapi::read_bool(*p, &b)) model::set_bool(item, prop, b ? 1 : 0); break;
        case mapi::kShort:
        case mapi::kInt32: if (mapi::read_int32(*p, &i)) model::set_int(item, prop, i); break;
        case mapi::kInt64: if (mapi::read_long(*p, &v)) model::set_int(item, prop, v); break;
        default: break;
    }
}

void push(Object& item, const char* prop, int64_t tag) {
    ObjectPtr collection = collection_of(item, true);
    if (collection) put_tag(item, *collection, prop, tag);
}

void sync_tags(Object& item, Object& collection) {
    // a child's text is the tag's value whenever it is set (the child may have changed since)
    for (const auto& n : nested_of(item)) {
        ObjectPtr child = model::object_of(item, n.first->child);
        std::u16string now, tagged;
        if (!child || !model::text_of(*child, n.first->prop, &now)) continue;
        ObjectPtr p = mapi::find_string_property(collection, n.second);
        if (p && mapi::read_string(*p, 65001, &tagged) && tagged == now) continue;
        std::vector<uint8_t> data = mapi::encode_unicode(now);
        mapi::put_property(collection, mapi::new_property(n.second, &data), true);
    }
    for (const Row& r : rows_of(item)) {
        std::vector<uint8_t> data;
        bool present = mapi::type_of_tag(r.tag) == mapi::kUnicode ? mapi::find_string_property(collection, r.tag) != nullptr
                                                                  : mapi::find_property(collection, r.tag) != nullptr;
        if (!present && encoded(item, r.prop.c_str(), r.tag, &data))
            mapi::put_property(collection, mapi::new_property(r.tag, &data), true);
    }
}

void push_named(Object& item, const char* prop) {
    for (const Row& r : rows_of(item))
        if (r.prop == prop) push(item, prop, r.tag);
}

void pull_named(Object& item, const char* prop) {
    for (const Row& r : rows_of(item))
        if (r.prop == prop) pull(item, prop, r.tag);
}

void follow_tag(Object& item, int64_t tag) {
    for (const auto& n : nested_of(item)) {
        if (n.second != tag) continue;
        ObjectPtr collection = collection_of(item, false);
        ObjectPtr p = collection ? mapi::find_string_property(*collection, tag) : nullptr;
        std::u16string t;
        if (p && !mapi::read_string(*p, 65001, &t)) continue;
        ObjectPtr child = model::child_of(item, n.first->child, n.first->child_type);
        if (child) model::put_text(*child, n.first->prop, p ? &t : nullptr);
    }
    for (const Row& r : rows_of(item)) {
        if (r.tag != tag) continue;
        ObjectPtr collection = collection_of(item, false);
        ObjectPtr p = collection ? mapi::find_property(*collection, tag) : nullptr;
        if (p) {
            pull(item, r.prop.c_str(), r.tag);
        } else if (mapi::type_of_tag(tag) == mapi::kUnicode || mapi::type_of_tag(tag) == mapi::kString8) {
            model::put_text(item, r.prop.c_str(), nullptr);  // a removed text reads None again
        }
    }
}

}  // namespace keep
}  // namespace tarvex_ref
