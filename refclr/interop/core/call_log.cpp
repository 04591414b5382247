// The call log, the counters and the scripts of the reference interop assembly (registry.h):
// the line each entry appends, the texts of its arguments, the counts tests read, and the raises
// and results tests queue for an entry. All of it is guarded by state_mutex(), the handle table's
// lock (registry.cpp).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/registry.h"
#include "../../common/text.h"

namespace tarvex_ref {

// Follows one entry call from its arguments to its log line. A Call is built on entry, its add_
// methods turn the arguments into text, and begin() then appends the finished line and takes the
// next raise queued for that entry. Results travel separately: script_result() queues them by
// entry and category, and take_result_script() hands them out oldest first. Log, counters and
// queues sit in one Record under one lock, while atomic counts of the queued items let calls with
// nothing scripted skip it. The Calls of a thread form a stack, so they must end in reverse order
// of construction.
std::atomic<long long> g_created_objects{0};

namespace {

// The call log keeps the newest lines up to this count.
constexpr std::size_t kLogLines = 200000;

// The has_ flags keep a null type or message apart from an empty one, so that begin() can pass
// null on to raise_managed().
struct ScriptedRaise {
    bool has_type = false;
    std::string type;
    bool has_message = false;
    std::string message;
};

// A queue in scripts or results is erased as soon as its last item is taken, so a key that is
// found has at least one item and front() needs no check.
struct Record {
    std::deque<std::string> log;
    std::map<std::string, long long, std::less<>> counters;  // found by a C string, no copy
    std::unordered_map<std::string, std::deque<ScriptedRaise>> scripts;
    // Key: entry name, NUL, category.
    std::unordered_map<std::string, std::deque<ResultScript>> results;
    // Queued raises and result scripts, readable without the lock, so that a
    // call with nothing scripted does not take it.
    std::atomic<long long> raise_count{0};

    // These names exist from the start, so counter() reports 0 for them before their first count()
    // rather than the -1 of an unknown name.
    Record() {
        for (const char* name : {"FreeInstance", "Dispose", "ForeignRelease", "InitServices"}) {
            counters[name] = 0;
        }
    }
};

// Never destroyed, as the handle table: entries run during Python's finalisation.
Record& record() {
    static Record* r = new Record;
    return *r;
}

// The caller holds state_mutex(). One line goes in and at most one comes out, so the log stays
// within kLogLines by losing its oldest line.
void append_locked(Record& s, std::string line) {
    s.log.push_back(std::move(line));
    if (s.log.size() > kLogLines) s.log.pop_front();
}

// Top of this thread's stack of Calls, linked through previous_; null outside any Call.
thread_local TARVEX_REF_HOT_TLS const Call* t_current_call = nullptr;

// TARVEX_REF_CALL_LOG=0 turns the call log off; read once, at load.
bool read_call_log_switch() {
    // Only the exact text "0" turns the log off: unset, empty or "00" leaves it on.
    const char* env = std::getenv("TARVEX_REF_CALL_LOG");
    return !(env && std::strcmp(env, "0") == 0);
}

std::atomic<bool> g_call_log_on{read_call_log_switch()};

}  // namespace

// Result scripts queued over all entries. It changes only with state_mutex() held, together with
// the queues, but take_result_script() reads it without the lock.
std::atomic<long long> g_result_scripts{0};

bool call_log_on() { return g_call_log_on.load(std::memory_order_relaxed); }
// A Call copies the switch when it is constructed, so a change here does not affect Calls already
// under way.
void set_call_log(bool on) { g_call_log_on.store(on, std::memory_order_relaxed); }

// ---- text of bridge arguments ---------------------------------------------------------

namespace {
// Zero-padded upper-case hex: prefix \x, value 0x1F and 2 digits give \x1F.
void append_hex_escape(std::string& out, const char* prefix, uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%0*X", prefix, digits, v);
    out += buf;
}
}  // namespace

// Quoted UTF-8; backslash, quote, control characters and lone surrogates are
// escaped (\\, \", \n, \r, \t, \xNN, \uDXXX) so that one call stays one line.
std::string view_token(const UnicodeView* v) {
    // Length -1 marks a null string, which prints as a bare null, without the quotes that the text
    // "null" would have.
    if (v && v->length == -1) return "null";
    std::u16string units;
    // A view that does not decode still gives a token, so a bad argument shows in the log instead
    // of stopping the call.
    if (decode_view(v, &units) != ViewDecode::Ok) return v ? "?view" : "null";
    std::string out = "\"";
    for (std::size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (char32_t pair = tarvex_utf16::surrogate_pair(units.data(), i, units.size())) {
                cp = pair;
                ++i;
            } else {
                append_hex_escape(out, "\\u", cp, 4);
                continue;
            }
        }
        switch (cp) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (cp < 0x20 || cp == 0x7F) append_hex_escape(out, "\\x", cp, 2);
                else tarvex_utf16::append_utf8(cp, &out);
        }
    }
    out += '"';
    return out;
}

// Finds the fewest significant digits that read back as the same double; 17 are enough for any
// finite one. The %g form shows through: 0.1 gives 0.1, but 100 already matches at one digit and
// gives 1e+02, and 1500 gives 1.5e+03.
std::string f64_token(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[40];
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

// The first three groups are stored low byte first and are reversed here, the rest is printed in
// order: bytes 00 01 02 up to 0f give 03020100-0504-0706-0809-0a0b0c0d0e0f.
std::string guid_token(const GuidValue* g) {
    if (!g) return "null";
    const uint8_t* b = g->bytes;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12],
                  b[13], b[14], b[15]);
    return buf;
}

// The value is a 96-bit integer (hi, mid, lo) divided by ten to the scale, which sits in bits 16
// to 23 of flags; bit 31 is the sign. The casts to uint32_t keep a part with its top bit set from
// sign-extending into the parts above it.
std::string decimal_token(const DecimalValue* d) {
    if (!d) return "null";
    const uint32_t flags = static_cast<uint32_t>(d->flags);
    const unsigned scale = (flags >> 16) & 0xFF;
    if (scale > 28) return "?decimal";
    unsigned __int128 coef = (static_cast<unsigned __int128>(static_cast<uint32_t>(d->hi)) << 64) |
                             (static_cast<unsigned __int128>(static_cast<uint32_t>(d->mid)) << 32) |
                             static_cast<uint32_t>(d->lo);
    std::string digits;
    // The body runs at least once, so a zero coefficient still gives the digit 0.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(coef % 10)));
        coef /= 10;
    } while (coef);
    // Pads so that a digit stands before the point: coefficient 5 with scale 3 becomes 0005, then
    // 0.005. Trailing zeros are kept, so 150 with scale 2 prints as 1.50.
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    if (scale) digits.insert(digits.size() - scale, 1, '.');
    if (flags & 0x80000000u) digits.insert(0, 1, '-');
    return digits;
}

// ---- call log ---------------------------------------------------------------------------

Call::Call(const char* entry)
    : entry_(entry), log_(g_call_log_on.load(std::memory_order_relaxed)), previous_(t_current_call) {
    // The entry name opens the line, and each add_ method puts a space before its own token.
    if (log_) line_ = entry;
    t_current_call = this;
}

// Makes the enclosing Call current again when one entry runs inside another on the same thread.
Call::~Call() { t_current_call = previous_; }

// Gives an empty string, not null, when no Call is active on this thread.
const char* current_entry() { return t_current_call ? t_current_call->entry() : ""; }
const Call* current_call() { return t_current_call; }

Call& Call::add_handle(ManagedHandle h) {
    line_ += ' ';
    line_ += handle_token(h);
    return *this;
}

Call& Call::add_i64(long long v) {
    line_ += ' ';
    line_ += std::to_string(v);
    return *this;
}

// Shows only whether the pointer is null, so the line does not change with addresses from run to
// run.
Call& Call::add_ptr(const void* p) {
    line_ += p ? " ptr" : " null";
    return *this;
}

Call& Call::add_object_arg(const ObjectArg* arg) {
    if (!arg) {
        line_ += " null";
    } else {
        line_ += " {" + std::to_string(arg->kind) + ":" + handle_token(arg->handle) + "}";
    }
    return *this;
}

Call& Call::add_view(const UnicodeView* v) { return add_token(view_token(v)); }

Call& Call::add_boolean(uint8_t v) { return add_token(v ? "true" : "false"); }

Call& Call::add_f64(double v) { return add_token(f64_token(v)); }

// Writes the raw 64-bit value, kind bits included. In the layout of civil_time.h a local time has
// bit 63 set and so prints as a negative number.
Call& Call::add_datetime(int64_t value) { return add_token("dt:" + std::to_string(value)); }

Call& Call::add_guid(const GuidValue* g) { return add_token(guid_token(g)); }

Call& Call::add_decimal(const DecimalValue* d) { return add_token(decimal_token(d)); }

// Logs the length, not the contents; length -1 counts as null, as it does for views.
Call& Call::add_bytes(const ByteArrayPayload* b) {
    return add_token(b && b->length != -1 ? "bytes[" + std::to_string(b->length) + "]" : "null");
}

Call& Call::add_stream(const StreamArg* a) {
    return add_token(a ? "stream{" + std::to_string(a->kind) + "}" : "null");
}

Call& Call::add_variant(const VariantRecord* v) {
    return add_token(v ? "variant{" + std::to_string(v->code) + "}" : "null");
}

// Kinds 0 and 1 carry a managed handle, shown when there is one; 2 and 3 a Python object.
Call& Call::add_generic(const GenericArg* g) {
    if (!g) return add_token("null");
    std::string t = "generic{" + std::to_string(g->kind);
    if ((g->kind == 0 || g->kind == 1) && g->value) t += ":" + handle_token(static_cast<ManagedHandle>(g->value));
    return add_token(t + "}");
}

Call& Call::add_token(const std::string& t) {
    line_ += ' ';
    line_ += t;
    return *this;
}

// Call it once, after the arguments are added, since the line is moved into the log. True means a
// scripted raise was made through raise_managed(), so the entry's own work should not go ahead.
bool Call::begin() {
    Record& s = record();
    // The count is read without the lock, so a raise that another thread is queuing at this moment
    // may be left for the next call.
    if (!log_ && s.raise_count.load(std::memory_order_relaxed) == 0) return false;
    ScriptedRaise script;
    bool scripted = false;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        // The line is logged before the raise is looked up, so a call that is made to raise still
        // appears in the log.
        if (log_) append_locked(s, std::move(line_));
        if (!s.scripts.empty()) {
            auto it = s.scripts.find(entry_);
            if (it != s.scripts.end()) {
                script = std::move(it->second.front());
                it->second.pop_front();
                if (it->second.empty()) s.scripts.erase(it);
                s.raise_count.fetch_sub(1, std::memory_order_relaxed);
                scripted = true;
            }
        }
    }
    // The script was moved out above, so raise_managed() runs with state_mutex() released.
    if (scripted) {
        raise_managed(script.has_type ? script.type.c_str() : nullptr,
                      script.has_message ? script.message.c_str() : nullptr);
    }
    return scripted;
}

void append_log_line(const std::string& line) {
    if (!call_log_on()) return;
    Record& s = record();
    std::lock_guard<std::mutex> lock(state_mutex());
    append_locked(s, line);
}

// Copies the whole log under the lock, with a newline after every line; an empty log gives an
// empty string.
std::string call_log_text() {
    Record& s = record();
    std::lock_guard<std::mutex> lock(state_mutex());
    std::string text;
    for (const std::string& line : s.log) {
        text += line;
        text += '\n';
    }
    return text;
}

// ---- counters -----------------------------------------------------------------------

void count(const char* name, long long delta) {
    Record& s = record();
    // The created count is a separate atomic, so counting an object takes no lock.
    if (std::strcmp(name, "created") == 0) {
        g_created_objects.fetch_add(delta, std::memory_order_relaxed);
        return;
    }
    std::lock_guard<std::mutex> lock(state_mutex());
    auto it = s.counters.find(std::string_view(name));
    if (it == s.counters.end()) it = s.counters.emplace(name, 0).first;
    it->second += delta;
}

long long counter(const char* name) {
    Record& s = record();
    std::lock_guard<std::mutex> lock(state_mutex());
    // These three names are not kept in the counters map: live and objects are asked for at the
    // time of the call, and created is read from its atomic.
    if (std::strcmp(name, "live") == 0) return static_cast<long long>(live_handles_locked());
    if (std::strcmp(name, "objects") == 0) return live_objects();
    if (std::strcmp(name, "created") == 0) return g_created_objects.load(std::memory_order_relaxed);
    auto it = s.counters.find(std::string_view(name));
    return it == s.counters.end() ? -1 : it->second;
}

void reset() {
    // Scripted objects are dropped after the lock is released.
    std::unordered_map<std::string, std::deque<ResultScript>> results;
    Record& s = record();
    std::lock_guard<std::mutex> lock(state_mutex());
    s.log.clear();
    // Set to zero but not erased, so a name counted before still reads 0 afterwards and not -1.
    for (auto& kv : s.counters) kv.second = 0;
    g_created_objects.store(0, std::memory_order_relaxed);
    s.scripts.clear();
    s.raise_count.store(0, std::memory_order_relaxed);
    results.swap(s.results);
    g_result_scripts.store(0, std::memory_order_relaxed);
}

// Each call queues one raise for one later call of the entry; several for the same entry are used
// in the order queued. A null entry is ignored.
void script_raise(const char* entry, const char* exc_type, const char* message) {
    if (!entry) return;
    ScriptedRaise script;
    script.has_type = exc_type != nullptr;
    if (exc_type) script.type = exc_type;
    script.has_message = message != nullptr;
    if (message) script.message = message;
    Record& s = record();
    std::lock_guard<std::mutex> lock(state_mutex());
    s.scripts[entry].push_back(std::move(script));
    s.raise_count.fetch_add(1, std::memory_order_relaxed);
}

namespace {
// What a test scripts -> the category an entry takes it by.
const char* const kResultCategories[][2] = {
    {"int", "int"}, {"type", "object"}, {"handle", "object"}, {"null", "object"},
    {"kind", "kind"}, {"assignable", "assignable"}, {"string", "string"}, {"raised", "raised"},
    {"neutral", "neutral"},
};

// Null for an unknown word, which makes script_result() return false and queue nothing. Since
// type, handle and null share the category object, they also share one queue and come out in the
// order they were scripted.
const char* result_category(const char* what) {
    for (const auto& m : kResultCategories) {
        if (std::strcmp(m[0], what) == 0) return m[1];
    }
    return nullptr;
}

// A C string cannot contain NUL, so the separator keeps the pairs ab, c and a, bc from forming the
// same key.
std::string result_key(const char* entry, const char* category) {
    std::string key(entry);
    key.push_back('\0');
    key += category;
    return key;
}
}  // namespace

bool script_result(const char* entry, const char* what, long long value, const char* text) {
    if (!entry || !what) return false;
    const char* category = result_category(what);
    if (!category) return false;
    ResultScript script;
    script.what = what;
    script.value = value;
    script.has_text = text != nullptr;
    if (text) script.text = text;
    if (script.what == "handle") {
        // The handle is resolved when the script is queued, not when it is taken, and before
        // state_mutex(), the handle table's lock, is held here.
        handle_state(reinterpret_cast<ManagedHandle>(static_cast<intptr_t>(value)), &script.object);
    }
    Record& s = record();
    std::lock_guard<std::mutex> lock(state_mutex());
    s.results[result_key(entry, category)].push_back(std::move(script));
    g_result_scripts.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Takes the oldest result for this entry and category. On false, out is left untouched.
bool take_result_script(const char* entry, const char* category, ResultScript* out) {
    Record& s = record();
    if (g_result_scripts.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard<std::mutex> lock(state_mutex());
    if (s.results.empty()) return false;
    auto it = s.results.find(result_key(entry, category));
    if (it == s.results.end()) return false;
    *out = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) s.results.erase(it);
    g_result_scripts.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

// Not a pure query: a queued neutral script is used up by the answer, while scripts of the other
// categories are only looked for and stay queued for take_result_script().
bool has_queued_result_script(const char* entry) {
    Record& s = record();
    if (!entry) return false;
    ResultScript neutral;  // dies after the lock
    std::lock_guard<std::mutex> lock(state_mutex());
    auto it = s.results.find(result_key(entry, "neutral"));
    if (it != s.results.end()) {  // taken here: it stands for one call
        neutral = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty()) s.results.erase(it);
        g_result_scripts.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }
    for (const auto& m : kResultCategories)
        if (s.results.count(result_key(entry, m[1]))) return true;
    return false;
}

}  // namespace tarvex_ref
