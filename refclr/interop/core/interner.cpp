// The name interner (interner.h): one table of views of never-freed strings, and the copies
// last found for the addresses of C strings.
#include "core/interner.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace tarvex_ref {

namespace {
struct Names {
    std::mutex mu;
    std::unordered_map<std::string_view, const std::string*> index;  // views of the names
};

Names& names() {
    static Names* n = new Names;  // never destroyed: entries may run during finalisation
    return *n;
}

// The copy last found for a C string, by its address. A slot holds only names that came from
// C strings (no NUL inside), so equal C-string text means the same name; a slot overwritten by
// another thread still holds a valid name, which the compare accepts or refuses.
constexpr std::size_t kRecent = 1024;
std::atomic<const std::string*> recent[kRecent];

std::atomic<const std::string*>& recent_slot(const char* p) {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    return recent[(a ^ (a >> 10)) % kRecent];
}
}  // namespace

const std::string* intern_name(std::string_view name) {
    Names& n = names();
    std::lock_guard<std::mutex> lock(n.mu);
    auto it = n.index.find(name);
    if (it != n.index.end()) return it->second;
    const std::string* interned = new std::string(name);
    n.index.emplace(std::string_view(*interned), interned);
    return interned;
}

const std::string* intern_name(const char* name) {
    std::atomic<const std::string*>& slot = recent_slot(name);
    const std::string* seen = slot.load(std::memory_order_acquire);
    if (seen && std::strcmp(seen->c_str(), name) == 0) return seen;
    const std::string* found = intern_name(std::string_view(name));
    slot.store(found, std::memory_order_release);
    return found;
}

}  // namespace tarvex_ref
