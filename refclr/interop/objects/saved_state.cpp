// The saved state of an object graph (saved_state.h): its text format, the save, the load from
// a whole text or read in pieces from a source, and save and load through a stream argument or
// a file name.
#include "objects/saved_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "objects/elements.h"
#include "objects/model.h"
#include "objects/property_store.h"
#include "objects/streams.h"
#include "objects/file_beside.h"

namespace tarvex_ref {
namespace model {

// ---- state serialisation ---------------------------------------------------------------

namespace {

constexpr const char* kStateHeader = "TarvexRefObject 2";
constexpr const char* kStateHeaderV1 = "TarvexRefObject 1";  // one object, still read

const char kHexDigits[] = "0123456789abcdef";

void put_hex(std::string& out, const uint8_t* p, std::size_t n) {
    std::size_t at = out.size();
    out.resize(at + 2 * n);
    char* d = &out[at];
    for (std::size_t i = 0; i < n; ++i) {
        *d++ = kHexDigits[p[i] >> 4];
        *d++ = kHexDigits[p[i] & 15];
    }
}

// UTF-16 units as four hex digits each, high byte first.
void append_unit_hex(std::string& out, const char16_t* units, std::size_t n) {
    std::size_t at = out.size();
    out.resize(at + 4 * n);
    char* d = &out[at];
    for (std::size_t i = 0; i < n; ++i) {
        unsigned u = units[i];
        *d++ = kHexDigits[(u >> 12) & 15];
        *d++ = kHexDigits[(u >> 8) & 15];
        *d++ = kHexDigits[(u >> 4) & 15];
        *d++ = kHexDigits[u & 15];
    }
}

// The value of each lower-case hex digit, -1 for every other byte.
struct HexValues {
    int8_t of[256];
    HexValues() {
        std::memset(of, -1, sizeof of);
        for (int d = 0; d < 16; ++d) of[static_cast<unsigned char>(kHexDigits[d])] = static_cast<int8_t>(d);
    }
};

bool get_hex(std::string_view text, std::vector<uint8_t>* out) {
    static const HexValues hex;
    if (text.size() % 2) return false;
    out->resize(text.size() / 2);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
    uint8_t* to = out->data();
    for (std::size_t i = 0, n = out->size(); i < n; ++i) {
        int hi = hex.of[in[2 * i]], lo = hex.of[in[2 * i + 1]];
        if ((hi | lo) < 0) return false;
        to[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

bool get_int64(std::string_view digits, int64_t* out) {
    if (digits.empty()) return false;
    const std::string text(digits);  // short: no heap block
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end) return false;
    *out = v;
    return true;
}

// Appends the property line "<tag> <name> <value>"; false (nothing appended) when the kind is
// not written.
bool append_state_line(std::string& out, const std::string& name, const Value& v) {
    char tag;
    switch (v.kind) {
        case Kind::String: tag = 's'; break;
        case Kind::Bytes: tag = 'y'; break;
        case Kind::Bool: tag = 'b'; break;
        case Kind::Int: tag = 'i'; break;
        case Kind::DateTime: tag = 't'; break;
        case Kind::Double: tag = 'd'; break;
        case Kind::Guid: tag = 'g'; break;
        case Kind::Decimal: tag = 'm'; break;
        default: return false;
    }
    out += tag;
    out += ' ';
    out += name;
    out += ' ';
    switch (v.kind) {
        case Kind::String:
            if (v.null) {
                out += '-';
            } else {
                out += 'u';
                Value units = v;  // a remaking block's units made for this write alone
                hand_out(&units);
                append_unit_hex(out, units.text->data(), units.text->size());
            }
            break;
        case Kind::Bytes:
            if (v.null) {
                out += '-';
            } else {
                out += 'x';
                put_hex(out, v.bytes->data(), v.bytes->size());
            }
            break;
        case Kind::Double: {
            uint64_t bits;
            std::memcpy(&bits, &v.d, sizeof bits);
            out += std::to_string(bits);
            break;
        }
        case Kind::Guid: put_hex(out, v.guid.bytes, sizeof v.guid.bytes); break;
        case Kind::Decimal: {
            const int32_t parts[4] = {v.dec.lo, v.dec.mid, v.dec.hi, v.dec.flags};
            for (int32_t part : parts) {
                uint32_t u = static_cast<uint32_t>(part);
                uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                                static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
                put_hex(out, b, 4);
            }
            break;
        }
        default: out += std::to_string(v.i); break;  // Bool, Int, DateTime
    }
    out += '\n';
    return true;
}

// Buffers a loader reuses from one value to the next, so that decoding makes no heap block
// per value.
struct DecodeScratch {
    std::vector<uint8_t> raw;
    std::u16string units;

    // Texts read lately, by a hash of their units. A text met again (an address, a message
    // class, a store key) shares the block made for it first, as copies of a value do: a
    // large state then makes and frees fewer blocks. Each slot holds a reference.
    static constexpr std::size_t kRecent = 256;
    const SharedText* recent[kRecent] = {};
    DecodeScratch() = default;
    DecodeScratch(const DecodeScratch&) = delete;
    DecodeScratch& operator=(const DecodeScratch&) = delete;
    ~DecodeScratch() {
        for (const SharedText* t : recent)
            if (t) t->release();
    }
    // The text of units as a value, shared with the same text read lately.
    Value text() {
        uint64_t h = 1469598103934665603ull ^ units.size();
        for (char16_t u : units) h = (h ^ u) * 1099511628211ull;
        const SharedText*& slot = recent[(h ^ (h >> 29)) % kRecent];
        if (!slot || slot->size() != units.size() ||
            std::memcmp(slot->data(), units.data(), units.size() * sizeof(char16_t)) != 0) {
            Value made = Value::of_text(units.data(), units.size());
            if (slot) slot->release();
            slot = made.text;
            slot->retain();
            return made;
        }
        Value v;
        v.kind = Kind::String;
        v.text = slot;
        slot->retain();
        return v;
    }
};

// The UTF-16 units of a "u<hex>" text into scratch.units; false when it is not one.
bool get_units(std::string_view text, DecodeScratch& scratch) {
    std::vector<uint8_t>& raw = scratch.raw;
    if (text.empty() || text[0] != 'u' || !get_hex(text.substr(1), &raw) || raw.size() % 2) return false;
    std::u16string& units = scratch.units;
    units.resize(raw.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>((raw[2 * i] << 8) | raw[2 * i + 1]);
    return true;
}

bool parse_state_value(char tag, std::string_view text, Value* v, DecodeScratch& scratch) {
    std::vector<uint8_t>& raw = scratch.raw;
    switch (tag) {
        case 's':
            if (text == "-") {
                *v = Value::none(Kind::String);
                return true;
            }
            if (!get_units(text, scratch)) return false;
            *v = scratch.text();
            return true;
        case 'y':
            if (text == "-") {
                *v = Value::none(Kind::Bytes);
                return true;
            }
            if (text.empty() || text[0] != 'x' || !get_hex(text.substr(1), &raw)) return false;
            *v = Value::of_bytes(raw.data(), raw.size());
            return true;
        case 'b': v->kind = Kind::Bool; return get_int64(text, &v->i);
        case 'i': v->kind = Kind::Int; return get_int64(text, &v->i);
        case 't': v->kind = Kind::DateTime; return get_int64(text, &v->i);
        case 'd': {
            v->kind = Kind::Double;
            char* end = nullptr;
            errno = 0;
            const std::string digits(text);
            unsigned long long bits = digits.empty() ? 0 : std::strtoull(digits.c_str(), &end, 10);
            if (digits.empty() || errno || *end) return false;
            uint64_t b = bits;
            std::memcpy(&v->d, &b, sizeof b);
            return true;
        }
        case 'g':
            v->kind = Kind::Guid;
            if (!get_hex(text, &raw) || raw.size() != sizeof v->guid.bytes) return false;
            std::memcpy(v->guid.bytes, raw.data(), raw.size());
            return true;
        case 'm': {
            v->kind = Kind::Decimal;
            if (!get_hex(text, &raw) || raw.size() != 16) return false;
            int32_t parts[4];
            for (int k = 0; k < 4; ++k) {
                uint32_t u = (uint32_t(raw[4 * k]) << 24) | (uint32_t(raw[4 * k + 1]) << 16) |
                             (uint32_t(raw[4 * k + 2]) << 8) | uint32_t(raw[4 * k + 3]);
                parts[k] = static_cast<int32_t>(u);
            }
            v->dec = DecimalValue{parts[0], parts[1], parts[2], parts[3]};
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- object graphs: every object reached from the root through object
// properties and object elements of list storage, numbered in the order they
// are first met (properties in name order, then elements in list order) ------------------

// Each object's lines are written while its own lock is held (its properties) and then while
// state_mutex() is held (its elements), one object at a time, so nothing is copied out of it
// first; the objects it refers to are numbered as they are met and kept alive until written.
// With `put`, the text made so far is handed to it once it reaches `piece` bytes, between
// objects (no lock held), and at the end; out then holds at most one piece and an object.
namespace {
bool make_state(const Object& o, std::string& out, std::size_t piece, const StatePut* put) {
    struct Pending {
        const Object* object;
        ObjectPtr keep;  // null for the root (the caller holds it)
    };
    std::vector<Pending> graph{{&o, nullptr}};
    std::unordered_map<const Object*, std::size_t> index{{&o, 0}};
    out = std::string(kStateHeader) + "\n";
    // Appends the number of a stored object, found or added ("-" for none).
    auto ref = [&](const ObjectPtr& p) {
        if (!p) {
            out += '-';
            return;
        }
        auto it = index.emplace(p.get(), graph.size());
        if (it.second) graph.push_back({p.get(), p});
        out += std::to_string(it.first->second);
    };
    // Appends the "list" lines of a list storage's elements.
    auto append_items = [&](const lists::Items& items) {
        out += "list\n";
        for (const lists::Element& e : items) {
            switch (e.type()) {
                case lists::ElementType::Int: out += "e i " + std::to_string(e.value()) + "\n"; break;
                case lists::ElementType::DateTime: out += "e t " + std::to_string(e.value()) + "\n"; break;
                case lists::ElementType::Text:
                    out += "e s u";
                    append_unit_hex(out, e.text().data(), e.text().size());
                    out += '\n';
                    break;
                case lists::ElementType::Bytes:
                    out += "e y x";
                    put_hex(out, e.bytes().data(), e.bytes().size());
                    out += '\n';
                    break;
                case lists::ElementType::Object:
                    out += "e o ";
                    ref(e.object());
                    out += '\n';
                    break;
                // a Python object lives only in this process: it is saved as null
                default: out += "e n\n"; break;
            }
        }
    };
    std::vector<uint8_t> stream;
    bool ok = true;
    for (std::size_t k = 0; k < graph.size(); ++k) {
        const Object& obj = *graph[k].object;
        const std::string& type = obj.type();
        out += "object ";
        out += std::to_string(k);
        out += ' ';
        out += type;
        out += '\n';
        {
            std::lock_guard<std::mutex> lock(obj.mu);
            // the store keeps its entries in name order (bytewise, as std::string compares)
            if (PropertyStore* store = store_of(obj)) {
                for (const Entry& e : *store) {
                    if (e.value.kind == Kind::Object) {
                        out += "o ";
                        out += *e.name;
                        out += ' ';
                        if (e.value.null) out += '-';
                        else ref(e.value.obj);
                        out += '\n';
                    } else {
                        append_state_line(out, *e.name, e.value);
                    }
                }
            }
        }
        TypeKind kind = kClass;
        if (find_type(type, &kind) && kind == kEnum) out += "v " + std::to_string(obj.enum_value) + "\n";
        if (stream_bytes(obj, &stream)) {
            out += "x x";
            put_hex(out, stream.data(), stream.size());
            out += '\n';
        }
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            if (lists::ListStorage* ls = lists::list_keeping_index(const_cast<Object&>(obj), false))
                append_items(ls->items);
        }
        out += "end\n";
        if (put && (out.size() >= piece || k + 1 == graph.size())) {
            if (!(*put)(out)) {
                ok = false;
                break;
            }
            out.clear();
        }
    }
    // the objects kept are let go outside the locks
    for (std::size_t k = 0; k < graph.size(); ++k) graph[k].keep.reset();
    return ok;
}
}  // namespace

std::string save_state(const Object& o) {
    std::string out;
    make_state(o, out, 0, nullptr);
    return out;
}

bool save_state_in_pieces(const Object& o, std::size_t piece, const StatePut& put) {
    std::string out;
    return make_state(o, out, piece, &put);
}

namespace {

constexpr std::size_t kNoRef = static_cast<std::size_t>(-1);

bool get_ref(std::string_view text, std::size_t* out) {
    if (text == "-") {
        *out = kNoRef;
        return true;
    }
    int64_t v = 0;
    if (!get_int64(text, &v) || v < 0) return false;
    *out = static_cast<std::size_t>(v);
    return true;
}

// Whether a load declared to give `declared` reads state saved from `saved`: its own kind or
// one derived from it; a MAPI message load also reads any MAPI item's save (a calendar, a
// contact, ...) as a message holding the item's properties, as an MSG file holds any item.
bool reads_as(const std::string& saved, const char* declared) {
    static const std::string kMapiMessage = "Tarvex.Email.Mapi.MapiMessage";
    static const std::string kMapiItem = "Tarvex.Email.Mapi.MapiMessageItemBase";
    if (saved == declared || is_assignable(saved, declared)) return true;
    return declared == kMapiMessage && is_assignable(saved, kMapiItem);
}

// Reads saved state straight into the objects it describes, one line at a time: no list of
// the lines and no copy of the graph, so a large state is read once and its objects written
// once. Objects are numbered in the order they are first met, so a reference usually names an
// object whose own lines come later: it is made when first named and gets its type when its
// lines are reached. The root's own state is kept aside and given to it only when the whole
// text has been read, so a refused text leaves the root as it was.
class StateReader {
public:
    // The whole text, or (text empty) what the source gives.
    // With a declared type, a root saved as a type not assignable to it is refused (other_kind()).
    StateReader(const ObjectPtr& root, std::string_view text, StateSource* source, const char* declared = nullptr)
        : root_(root), text_(text), source_(source), declared_(declared) {}
    ~StateReader() {
        if (!done_) unlink();
        for (std::size_t k = 0; k < made_.size(); ++k) made_[k].reset();
    }

    bool read(std::string* saved_type) {
        if (!header()) return false;
        bool ok = v1_ ? read_v1() : read_v2();
        if (!ok || bad_ || failed_) return false;
        if (declared_ && !reads_as(root_type_, declared_)) {
            other_kind_ = true;
            *saved_type = std::move(root_type_);
            return false;
        }
        commit();
        *saved_type = std::move(root_type_);
        return true;
    }
    bool empty() const { return !failed_ && !got_any_ && text_.empty(); }
    bool failed() const { return failed_; }
    bool other_kind() const { return other_kind_; }
    // Reads the rest of the source, its bytes dropped; false when a read fails.
    bool drain() {
        std::vector<char> piece(kPiece);
        while (source_ && !ended_) {
            int64_t n = source_->read(piece.data(), piece.size());
            if (n <= 0) {
                ended_ = true;
                failed_ = n < 0;
            }
        }
        return !failed_;
    }

private:
    static constexpr std::size_t kPiece = std::size_t(64) << 10;

    // The source's next piece after what is left of the text; false at its end. The unread
    // text is moved to the buffer's front, and the buffer doubles when a piece does not fit,
    // so a long line costs a few copies of itself and no byte is written before it is read.
    bool more() {
        if (!source_ || ended_) return false;
        std::size_t kept = len_ - pos_;
        if (pos_ && kept) std::memmove(buf_.get(), buf_.get() + pos_, kept);
        len_ = kept;
        pos_ = 0;
        if (cap_ - len_ < kPiece) {
            std::size_t cap = std::max(cap_ * 2, len_ + kPiece);
            std::unique_ptr<char[]> grown(new char[cap]);
            if (len_) std::memcpy(grown.get(), buf_.get(), len_);
            buf_ = std::move(grown);
            cap_ = cap;
        }
        int64_t n = source_->read(buf_.get() + len_, kPiece);
        if (n > static_cast<int64_t>(kPiece)) n = static_cast<int64_t>(kPiece);
        if (n > 0) len_ += static_cast<std::size_t>(n);
        text_ = std::string_view(buf_.get(), len_);
        if (n <= 0) {
            ended_ = true;
            failed_ = n < 0;
            return false;
        }
        got_any_ = true;
        return true;
    }

    // The header line of either version.
    bool header() {
        const std::size_t n = std::strlen(kStateHeader);
        static_assert(sizeof("TarvexRefObject 1") == sizeof("TarvexRefObject 2"), "headers of one length");
        while (text_.size() - pos_ <= n && more()) {
        }
        if (text_.size() - pos_ <= n || text_[pos_ + n] != '\n') return false;
        std::string_view line = text_.substr(pos_, n);
        v1_ = line == kStateHeaderV1;
        if (!v1_ && line != kStateHeader) return false;
        pos_ += n + 1;
        return true;
    }

    // The next line without its newline; false at the end of the text or for a last line
    // that has no newline (which makes the text bad).
    bool next(std::string_view* line) {
        // How much of the line's text is known to hold no newline: a line longer than a piece
        // is searched once, not again from its start after every piece (more() keeps the
        // unread text's offsets from pos_).
        std::size_t searched = 0;
        for (;;) {
            std::size_t rest = text_.size() - pos_;
            const char* start = text_.data() + pos_;
            const void* nl = rest > searched ? std::memchr(start + searched, '\n', rest - searched) : nullptr;
            searched = rest;
            if (nl) {
                std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
                *line = std::string_view(start, len);
                pos_ += len + 1;
                return true;
            }
            if (!more()) {
                if (text_.size() > pos_) bad_ = true;
                pos_ = text_.size();
                return false;
            }
        }
    }
    bool at_end() {
        while (pos_ >= text_.size()) {
            if (!more()) return true;
        }
        return false;
    }

    // The object numbered n, made on first use (its type comes with its own lines). Numbers
    // near those met so far are kept in order; one far beyond them (only a damaged text has
    // that) is kept apart, so that it cannot make the table large.
    ObjectPtr* object_at(std::size_t n) {
        static constexpr std::size_t kReach = std::size_t(1) << 16;
        if (n >= made_.size() && n - made_.size() >= kReach) {
            ObjectPtr& p = far_[n];
            if (!p) p = new_object(std::string());
            return &p;
        }
        if (n >= made_.size()) {
            std::size_t from = made_.size();
            made_.resize(n + 1);
            if (!far_.empty()) {
                for (std::size_t k = from; k <= n; ++k) {
                    auto it = far_.find(k);
                    if (it == far_.end()) continue;
                    made_[k] = std::move(it->second);
                    far_.erase(it);
                }
            }
        }
        if (!made_[n]) made_[n] = n == 0 ? root_ : new_object(std::string());
        return &made_[n];
    }

    // Version 1: one object without nested state.
    bool read_v1() {
        std::string_view l;
        if (!next(&l) || l.compare(0, 5, "type ") != 0 || l.size() == 5) return false;
        root_type_ = std::string(l.substr(5));
        made_.push_back(root_);
        count_ = 1;
        while (next(&l)) {
            if (l == "end") {
                if (!at_end()) return false;
                root_store_ = make_store();
                return true;
            }
            if (l.compare(0, 2, "o ") == 0 || !property(l)) return false;
        }
        return false;
    }

    bool read_v2() {
        std::string_view l;
        while (next(&l)) {
            std::string head = "object " + std::to_string(count_) + " ";
            if (l.compare(0, head.size(), head) != 0 || l.size() == head.size()) return false;
            std::string_view type = l.substr(head.size());
            std::size_t k = count_++;
            ObjectPtr* target = object_at(k);
            if (!target) return false;
            if (k == 0) root_type_ = std::string(type);
            else (*target)->set_type(std::string(type));
            if (!object_lines(k, **target)) return false;
        }
        // every object named by a reference has lines of its own
        return count_ > 0 && made_.size() <= count_ && far_.empty();
    }

    // The lines of object k after its head, through its "end".
    bool object_lines(std::size_t k, Object& target) {
        bool has_list = false, has_stream = false, is_enum = false;
        int64_t enum_value = 0;
        std::vector<uint8_t> stream;
        items_.clear();
        std::string_view l;
        for (;;) {
            if (!next(&l)) return false;
            if (l == "end") break;
            if (l == "list") {
                // an object holds list storage or stream bytes, never both
                if (has_list || has_stream) return false;
                has_list = true;
            } else if (l.compare(0, 2, "e ") == 0) {
                if (!has_list || !element(l)) return false;
            } else if (l.compare(0, 3, "x x") == 0) {
                if (has_list || has_stream || !get_hex(l.substr(3), &stream)) return false;
                has_stream = true;
            } else if (l.compare(0, 2, "v ") == 0) {
                if (has_list || !get_int64(l.substr(2), &enum_value)) return false;
                is_enum = true;
            } else if (has_list || !property(l)) {
                return false;
            }
        }
        std::unique_ptr<ObjectExtension> store = make_store();
        if (k == 0) {
            root_store_ = std::move(store);
            root_has_list_ = has_list;
            root_items_.swap(items_);
            root_is_enum_ = is_enum;
            root_enum_value_ = enum_value;
        } else {
            // A made object is this reader's alone until the load ends.
            {
                std::lock_guard<std::mutex> lock(target.mu);
                target.props = std::move(store);
            }
            if (has_list) {
                std::lock_guard<std::mutex> lock(state_mutex());
                lists::ListStorage* ls = lists::list_locked(target, true);
                if (ls) ls->items.swap(items_);
            }
            if (is_enum) target.enum_value = enum_value;
        }
        if (has_stream) streams_.emplace_back(k, std::move(stream));
        return true;
    }

    // The entries read for one object, moved into its store (null when there are none).
    std::unique_ptr<ObjectExtension> make_store() {
        std::unique_ptr<ObjectExtension> store;
        if (!values_.empty()) store = PropertyStore::make(0, values_.data(), values_.data() + values_.size());
        values_.clear();
        return store;
    }

    // "<tag> <name> <value>"
    bool property(std::string_view l) {
        std::size_t gap = l.find(' ', 2);
        if (l.size() < 4 || l[1] != ' ' || gap == std::string_view::npos || gap == 2) return false;
        std::string_view name = l.substr(2, gap - 2);
        Value v, old;
        if (l[0] == 'o') {
            std::size_t r = 0;
            if (!get_ref(l.substr(gap + 1), &r)) return false;
            if (r == kNoRef) {
                v = Value::none(Kind::Object);
            } else {
                ObjectPtr* p = object_at(r);
                if (!p) return false;
                v = Value::of_object(*p);
            }
        } else if (!parse_state_value(l[0], l.substr(gap + 1), &v, scratch_)) {
            return false;
        }
        put_entry(values_, name, std::move(v), &old);
        return true;
    }

    // "e <tag>[ <value>]"
    bool element(std::string_view l) {
        if (l.size() < 3 || l[1] != ' ') return false;
        char tag = l[2];
        std::string_view value = l.size() > 4 && l[3] == ' ' ? l.substr(4) : std::string_view();
        if (l.size() > 3 && l[3] != ' ') return false;
        lists::Element e;
        int64_t number = 0;
        switch (tag) {
            case 'n': if (!value.empty()) return false; break;
            case 'i': if (!get_int64(value, &number)) return false; e = lists::int_element(number); break;
            case 't': if (!get_int64(value, &number)) return false; e = lists::datetime_element(number); break;
            case 's':
                if (!get_units(value, scratch_)) return false;
                e = lists::text_element(scratch_.units);
                break;
            case 'y': {
                std::vector<uint8_t> raw;
                if (value.empty() || value[0] != 'x' || !get_hex(value.substr(1), &raw)) return false;
                e = lists::bytes_element(std::move(raw));
                break;
            }
            case 'o': {
                std::size_t r = 0;
                if (!get_ref(value, &r)) return false;
                if (r != kNoRef) {
                    ObjectPtr* p = object_at(r);
                    if (!p) return false;
                    e = lists::object_element(*p);
                }
                break;
            }
            default: return false;
        }
        items_.push_back(std::move(e));
        return true;
    }

    // The root takes what was read for it; the stream objects their bytes.
    void commit() {
        Object& o = *root_;
        {
            std::lock_guard<std::mutex> lock(o.mu);
            o.props.swap(root_store_);
        }
        note_change(o);
        lists::Trash trash;
        if (root_has_list_) {
            std::lock_guard<std::mutex> lock(state_mutex());
            lists::ListStorage* ls = lists::list_locked(o, true);
            if (ls) {
                for (auto& e : ls->items) trash.push_back(std::move(e));
                ls->items.swap(root_items_);
            }
        }
        for (auto& s : streams_) {
            Object& target = *made_[s.first];
            if (is_assignable(target.type(), kStreamTypeName)) put_stream_bytes(target, s.second);
        }
        if (root_is_enum_) o.enum_value = root_enum_value_;
        done_ = true;
    }  // the root's replaced properties and elements die here, outside the locks

    // A refused text: what the made objects hold is dropped, so that objects referring to
    // each other do not keep each other alive.
    void unlink() {
        for (std::size_t k = 1; k < made_.size(); ++k)
            if (made_[k]) drop_state(*made_[k]);
    }
    static void drop_state(Object& o) {
        std::unique_ptr<ObjectExtension> props, ext;
        {
            std::lock_guard<std::mutex> lock(o.mu);
            props.swap(o.props);
        }
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            ext.swap(o.ext);
        }
    }

    const ObjectPtr& root_;
    std::string_view text_;  // the whole text, or what buf_ holds
    StateSource* source_;
    const char* declared_;
    std::unique_ptr<char[]> buf_;  // the source's unread text from pos_ to len_
    std::size_t cap_ = 0;
    std::size_t len_ = 0;
    std::size_t pos_ = 0;
    bool v1_ = false;
    bool ended_ = false;
    bool failed_ = false;
    bool got_any_ = false;
    bool bad_ = false;  // a line without its newline
    bool done_ = false;
    bool other_kind_ = false;  // whole, but saved as a type not assignable to declared_
    std::vector<ObjectPtr> made_;  // by number; [0] is the root
    std::unordered_map<std::size_t, ObjectPtr> far_;
    std::size_t count_ = 0;        // objects whose lines have begun
    std::string root_type_;
    // what is read for the root, given to it by commit()
    std::unique_ptr<ObjectExtension> root_store_;
    bool root_has_list_ = false;
    lists::Items root_items_;
    bool root_is_enum_ = false;
    int64_t root_enum_value_ = 0;
    std::vector<std::pair<std::size_t, std::vector<uint8_t>>> streams_;
    // reused from one object to the next
    Entries values_;
    lists::Items items_;
    DecodeScratch scratch_;
};

}  // namespace

bool load_state(const ObjectPtr& root, const std::string& text, std::string* saved_type) {
    if (!root) return false;
    StateReader reader(root, text, nullptr);
    return reader.read(saved_type);
}

SourceLoad load_state_as(const ObjectPtr& root, const std::string& text, const char* declared_type,
                         std::string* saved_type) {
    if (!root) return SourceLoad::Refused;
    if (text.empty()) return SourceLoad::Empty;
    if (!has_state_header(text)) return SourceLoad::Refused;
    StateReader reader(root, text, nullptr, declared_type);
    if (reader.read(saved_type)) return SourceLoad::Loaded;
    return reader.other_kind() ? SourceLoad::OtherKind : SourceLoad::Refused;
}

SourceLoad load_state_from(const ObjectPtr& root, StateSource& source, std::string* saved_type,
                           const char* declared_type) {
    StateReader reader(root, std::string_view(), &source, declared_type);
    if (root && reader.read(saved_type)) return SourceLoad::Loaded;
    if (reader.other_kind()) return SourceLoad::OtherKind;  // read whole: nothing left to drain
    if (reader.failed()) return SourceLoad::Failed;
    bool empty = reader.empty();
    if (!reader.drain()) return SourceLoad::Failed;
    return empty ? SourceLoad::Empty : SourceLoad::Refused;
}

const char* const kForeignDataMessage =
    "The reference managed side reads only data it saved itself; this data was not saved by it.";

std::string other_kind_message(const std::string& saved_type, const std::string& declared_type) {
    return "The data holds a saved '" + saved_type + "', which is not a '" + declared_type +
           "'; the reference managed side loads saved state only as the kind of object it was saved from.";
}

bool has_state_header(const std::string& data) {
    for (const char* header : {kStateHeader, kStateHeaderV1}) {
        std::size_t n = std::strlen(header);
        if (data.size() > n && data.compare(0, n, header) == 0 && data[n] == '\n') return true;
    }
    return false;
}

bool saved_root_type(const std::string& data, std::string* type) {
    if (!has_state_header(data)) return false;
    ObjectPtr scratch = new_object("System.Object");  // a throwaway root
    return load_state(scratch, data, type);
}

// The graph a save and a load would make, copied object by object without the text between
// them: each object reached through an object property or a list element is copied once (so
// shared objects stay shared and cycles stay cycles), with its properties (texts and bytes
// shared, being immutable), its list's elements (a Python object, which a save writes as
// null, becomes a null element), its stream's bytes and its enumeration value.
ObjectPtr copy_graph(const Object& o) {
    ObjectPtr root = new_object_like(o);
    // the objects met and their copies: a graph of a few is searched in order, a larger one by a map
    constexpr std::size_t kScanned = 16;
    std::vector<std::pair<const Object*, ObjectPtr>> graph;
    graph.reserve(4);
    graph.emplace_back(&o, root);
    std::unordered_map<const Object*, std::size_t> index;
    std::vector<ObjectPtr> keep;  // the sources met, alive until their copies are made
    keep.reserve(4);
    auto copy_of = [&](const ObjectPtr& p) -> ObjectPtr {
        if (graph.size() <= kScanned) {
            for (const auto& g : graph)
                if (g.first == p.get()) return g.second;
        } else {
            if (index.empty())
                for (std::size_t i = 0; i < graph.size(); ++i) index.emplace(graph[i].first, i);
            auto it = index.find(p.get());
            if (it != index.end()) return graph[it->second].second;
            index.emplace(p.get(), graph.size());
        }
        graph.emplace_back(p.get(), new_object_like(*p));
        keep.push_back(p);
        return graph.back().second;
    };
    std::vector<uint8_t> stream;
    for (std::size_t k = 0; k < graph.size(); ++k) {
        const Object& from = *graph[k].first;
        ObjectPtr to_ptr = graph[k].second;  // graph may grow (and move) while this object is copied
        Object& to = *to_ptr;
        std::unique_ptr<PropertyStore> store;
        {
            std::lock_guard<std::mutex> lock(from.mu);
            PropertyStore* s = store_of(from);
            if (s && s->size()) {
                store = PropertyStore::copy(s->begin(), s->end());
                for (Entry* e = store->begin(); e != store->end(); ++e)
                    if (e->value.kind == Kind::Object && !e->value.null) e->value = Value::of_object(copy_of(e->value.obj));
            }
        }
        if (store) {
            std::lock_guard<std::mutex> lock(to.mu);
            to.props = std::move(store);
        }
        TypeKind kind = kClass;
        if (from.enum_value != 0 && find_type(from.type(), &kind) && kind == kEnum) to.enum_value = from.enum_value;
        // a list's elements and a stream's bytes live in the extension (a stream's perhaps in a
        // kept file object), which holds one or the other
        lists::Items items;
        bool has_list = false, other = false;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            if (lists::ListStorage* ls = lists::list_keeping_index(const_cast<Object&>(from), false)) {
                has_list = true;
                items = ls->items;
            } else {
                other = from.ext != nullptr;
            }
        }
        if ((other || from.kept_stream.load()) && stream_bytes(from, &stream) && is_assignable(to.type(), kStreamTypeName))
            put_stream_bytes(to, stream);
        if (!has_list) continue;
        for (lists::Element& e : items) {
            if (e.type() == lists::ElementType::Py || (e.type() == lists::ElementType::Object && !e.object()))
                e = lists::Element();
            else if (e.type() == lists::ElementType::Object)
                e = lists::object_element(copy_of(e.object()));
        }
        std::lock_guard<std::mutex> lock(state_mutex());
        if (lists::ListStorage* ls = lists::list_locked(to, true)) ls->items.swap(items);
    }
    root->enum_value = o.enum_value;
    return root;
}

// ---- save and load through a stream argument or a file ----------------------------------

using streams_detail::path_of;
using streams_detail::py_stream_callbacks;
using streams_detail::PyStreamCallbacks;
using streams_detail::python_readable;
using streams_detail::raise_null;
using streams_detail::raise_path_error;
using streams_detail::read_file;
using streams_detail::store_bytes;
using streams_detail::stream_of;
using streams_detail::StreamStorage;

namespace {

// The object of saved state. No data at all (an empty stream or file) holds
// nothing and loads as a new object with no properties; any other data that is
// not state this side saved (a mail file of another program, say, or a saved
// text damaged since) is refused, so that it never loads as a silently empty
// object; so is the state of another kind of object (a saved store read as a
// message), which would load as an object of the declared type holding nothing
// of its own. The object obj of a load that ended with `result` (saved: the
// root's saved type); null after the refusal's raise or a failed read.
ObjectPtr loaded_object(SourceLoad result, ObjectPtr obj, const std::string& saved, const char* declared_type) {
    switch (result) {
        case SourceLoad::Empty: return obj;
        case SourceLoad::Failed: return nullptr;
        case SourceLoad::Refused:
            raise_managed("NotSupportedException", kForeignDataMessage);
            return nullptr;
        case SourceLoad::OtherKind:
            raise_managed("NotSupportedException", other_kind_message(saved, declared_type));
            return nullptr;
        case SourceLoad::Loaded: break;
    }
    if (saved != declared_type && is_assignable(saved, declared_type)) obj->set_type(saved);
    return obj;
}

ObjectPtr object_from_state(const std::string& data, const char* declared_type) {
    ObjectPtr obj = new_object(declared_type);
    std::string saved;
    SourceLoad result = load_state_as(obj, data, declared_type, &saved);
    return loaded_object(result, obj, saved, declared_type);
}

// A Python file object's bytes, read for the loader as it parses ("Read").
class PythonStateSource final : public StateSource {
public:
    PythonStateSource(const PyStreamCallbacks& cb, PyObjectRef file) : cb_(cb), file_(file) {}
    int64_t read(char* to, std::size_t cap) override {
        int32_t ask = static_cast<int32_t>(std::min<std::size_t>(cap, INT32_MAX));
        int32_t n = cb_.read(file_, reinterpret_cast<uint8_t*>(to), ask);
        return n < 0 ? -1 : std::min(n, ask);
    }

private:
    const PyStreamCallbacks& cb_;
    PyObjectRef file_;
};

// object_from_state over a Python file object, read as the state is parsed: the state is not
// first copied whole. Null after a raise or a failed callback.
ObjectPtr object_from_python(PyObjectRef file, const char* declared_type) {
    const PyStreamCallbacks* cb = py_stream_callbacks();
    if (!cb || !python_readable(*cb, file)) return nullptr;
    ObjectPtr obj = new_object(declared_type);
    PythonStateSource source(*cb, file);
    std::string saved;
    SourceLoad result = load_state_from(obj, source, &saved, declared_type);
    return loaded_object(result, obj, saved, declared_type);
}

// A source that gives the bytes already read first, then the rest of the file's.
class HeadThenSource final : public StateSource {
public:
    HeadThenSource(const std::string& head, StateSource& rest) : head_(head), rest_(rest) {}
    int64_t read(char* to, std::size_t cap) override {
        if (at_ == head_.size()) return rest_.read(to, cap);
        std::size_t n = std::min(cap, head_.size() - at_);
        std::memcpy(to, head_.data() + at_, n);
        at_ += n;
        return static_cast<int64_t>(n);
    }

private:
    const std::string& head_;
    StateSource& rest_;
    std::size_t at_ = 0;
};

}  // namespace

ObjectPtr read_object_or_other(const StreamArg* s, const char* declared_type, const OtherData& other) {
    return guarded<ObjectPtr>(nullptr, [&]() -> ObjectPtr {
        if (!(s && s->value && s->kind == 2)) {
            std::string data;
            if (!read_stream_bytes(s, &data)) return nullptr;
            return data.empty() || has_state_header(data) ? object_from_state(data, declared_type) : other(data);
        }
        const PyStreamCallbacks* cb = py_stream_callbacks();
        if (!cb || !python_readable(*cb, s->value)) return nullptr;
        PythonStateSource source(*cb, s->value);
        // the first piece (more while it is too short to hold the header line), then either
        // the state parsed as the rest arrives or the whole data for `other`
        constexpr std::size_t kPiece = std::size_t(1) << 16;
        constexpr int64_t kMaxTold = INT32_MAX;  // a length beyond is not taken as the text's size
        std::string head;
        int64_t n = 0;
        // pieces read into storage not filled first and appended at the size read: a message
        // that fits in the first piece is neither zero-filled nor copied to a smaller text after
        std::unique_ptr<char[]> piece(new char[kPiece]);
        auto read_piece = [&] {
            n = source.read(piece.get(), kPiece);
            if (n > 0) head.append(piece.get(), static_cast<std::size_t>(n));
        };
        do read_piece();
        while (n > 0 && head.size() < 64);
        if (n < 0) return nullptr;
        if (head.empty()) return object_from_state(head, declared_type);
        if (has_state_header(head)) {
            ObjectPtr obj = new_object(declared_type);
            HeadThenSource whole(head, source);
            std::string saved;
            SourceLoad result = load_state_from(obj, whole, &saved, declared_type);
            return loaded_object(result, obj, saved, declared_type);
        }
        // the rest of a file that tells its length (a seekable one: an io.BytesIO, a file on
        // disk) read into a text of that size at once; of another, piece by piece
        bool told = false;
        if (n > 0 && head.size() >= kPiece) {
            int64_t end = cb->length(s->value);
            int64_t at = end >= 0 ? cb->position(s->value) : 0;
            if (end == -1 || at < 0) return nullptr;
            if (end > at && end - at <= kMaxTold) {
                std::size_t have = head.size();
                head.reserve(have + static_cast<std::size_t>(end - at) + 256);  // and the read that finds the end
                head.resize(have + static_cast<std::size_t>(end - at));
                while (have < head.size() && (n = source.read(&head[have], head.size() - have)) > 0)
                    have += static_cast<std::size_t>(n);
                head.resize(have);
                told = n > 0;
            }
        }
        while (n > 0) {
            if (told) {  // one more read finds the end (or what the file holds beyond its length)
                char more[256];
                n = source.read(more, sizeof more);
                if (n > 0) head.append(more, static_cast<std::size_t>(n));
                told = false;
                continue;
            }
            read_piece();
        }
        if (n < 0) return nullptr;
        // the text is kept as read (a message's tree): at its size, not a first piece's room
        if (head.capacity() > head.size() + head.size() / 4) head.shrink_to_fit();
        return other(head);
    });
}

void save_to_stream(Object& o, const StreamArg* s) {
    guarded_void([&] {
        if (!s || (s->kind != 2 && !s->value)) {
            raise_null("stream");
            return;
        }
        std::string data;
        if (s->kind == 0) {
            ObjectPtr keep;
            StreamStorage* storage = stream_of(s->value, &keep, true);
            if (!storage || !state_text(o, &data)) return;
            store_bytes(*storage, reinterpret_cast<const uint8_t*>(data.data()), data.size());
        } else if (s->kind == 2) {
            if (!s->value) {
                raise_null("stream");
                return;
            }
            write_state_python(s->value, o, kStateWriteChunk, nullptr, nullptr);
        } else {
            raise_managed("ArgumentException", "The stream argument has kind " + std::to_string(s->kind) + ".");
        }
    });
}

ObjectPtr read_object_from_stream(const StreamArg* s, const char* declared_type) {
    return guarded<ObjectPtr>(nullptr, [&]() -> ObjectPtr {
        if (!declared_type) {
            raise_null("type");
            return nullptr;
        }
        if (s && s->value && s->kind == 2) return object_from_python(s->value, declared_type);
        std::string data;
        if (!read_stream_bytes(s, &data)) return nullptr;
        return object_from_state(data, declared_type);
    });
}

ManagedHandle load_from_stream(const StreamArg* s, const char* declared_type) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        ObjectPtr obj = read_object_from_stream(s, declared_type);
        return obj ? new_handle(obj) : nullptr;
    });
}

void save_to_path(Object& o, const UnicodeView* path) {
    guarded_void([&] {
        std::string name;
        if (!path_of(path, &name)) return;
        // beside the file, renamed over it: a save that fails leaves the old file whole
        files::save_by_name(name, [&](const std::function<std::FILE*()>& open, std::FILE** f, int* err) {
            return write_state_file(o, open, f, err);
        });
    });
}

ObjectPtr read_object_from_path(const UnicodeView* path, const char* declared_type) {
    return guarded<ObjectPtr>(nullptr, [&]() -> ObjectPtr {
        if (!declared_type) {
            raise_null("type");
            return nullptr;
        }
        std::string name, data;
        if (!path_of(path, &name) || !read_file(name, &data)) return nullptr;
        return object_from_state(data, declared_type);
    });
}

ObjectPtr object_from_data(const std::string& data, const char* declared_type) {
    return guarded<ObjectPtr>(nullptr, [&]() -> ObjectPtr {
        if (!declared_type) {
            raise_null("type");
            return nullptr;
        }
        return object_from_state(data, declared_type);
    });
}

ManagedHandle load_from_path(const UnicodeView* path, const char* declared_type) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        ObjectPtr obj = read_object_from_path(path, declared_type);
        return obj ? new_handle(obj) : nullptr;
    });
}
}  // namespace model
}  // namespace tarvex_ref
