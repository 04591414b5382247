// The order of the header collection's values in a message written anew (header_order.h).
#include "mime/header_order.h"

#include <unordered_map>

namespace tarvex_ref {
namespace mime {

// Walks the lines read once, taking the next value of each line's name through a cursor per name,
// so that no value comes twice or is left out; `counts` must be as long as `names`.
std::vector<std::pair<std::size_t, std::size_t>> values_in_read_order(const std::vector<std::string>& read,
                                                                      const std::vector<std::string>& names,
                                                                      const std::vector<std::size_t>& counts) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::vector<std::size_t> next(names.size(), 0);
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < names.size(); ++i) index.emplace(names[i], i);
    std::unordered_map<std::string, std::size_t> last;  // the last line read of each name
    for (std::size_t j = 0; j < read.size(); ++j) last[read[j]] = j;
    auto rest = [&](std::size_t i) {
        while (next[i] < counts[i]) out.emplace_back(i, next[i]++);
    };
    for (std::size_t j = 0; j < read.size(); ++j) {
        auto it = index.find(read[j]);
        if (it == index.end()) continue;
        std::size_t i = it->second;
        // A name now holding fewer values than lines read gives nothing at the surplus lines.
        if (next[i] < counts[i]) out.emplace_back(i, next[i]++);
        // Names a, b with 3 and 1 values, lines a, b, a read: the last line gives (0,1), then
        // (0,2) here.
        if (last[read[j]] == j) rest(i);
    }
    // Names met above have their cursor at the count already and add nothing.
    for (std::size_t i = 0; i < names.size(); ++i) rest(i);
    return out;
}

}  // namespace mime
}  // namespace tarvex_ref
