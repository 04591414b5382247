// The name interner (interner.h): one table of views of never-freed strings.
#include "interner.h"

#include <mutex>
#include <unordered_map>

namespace tarvex_ref {

const std::string* intern_name(std::string_view name) {
    struct Names {
        std::mutex mu;
        std::unordered_map<std::string_view, const std::string*> index;  // views of the names
    };
    static Names* names = new Names;  // never destroyed: entries may run during finalisation
    std::lock_guard<std::mutex> lock(names->mu);
    auto it = names->index.find(name);
    if (it != names->index.end()) return it->second;
    const std::string* interned = new std::string(name);
    names->index.emplace(std::string_view(*interned), interned);
    return interned;
}

}  // namespace tarvex_ref
