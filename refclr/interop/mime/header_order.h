// The order a message written anew gives the values of its header collection: the collection
// holds each name's values together, the text read held them among other lines.
#ifndef TARVEX_REFCLR_HEADER_ORDER_H
#define TARVEX_REFCLR_HEADER_ORDER_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tarvex_ref {
namespace mime {

// The values to write, as (name, value) indexes: `names` the collection's names in lower case,
// in its order, `counts` the values of each; `read` the names of the header lines read (lower
// case, a line each, in order; empty for a message read from no text). The k-th value of a
// name stands where the k-th line of that name was read, so that lines no edit named keep
// their places; the values past those read follow the name's last line read, and the names
// read on no line come last, each in the collection's order.
std::vector<std::pair<std::size_t, std::size_t>> values_in_read_order(const std::vector<std::string>& read,
                                                                      const std::vector<std::string>& names,
                                                                      const std::vector<std::size_t>& counts);

}  // namespace mime
}  // namespace tarvex_ref

#endif
