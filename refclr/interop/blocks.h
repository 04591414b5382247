// Blocks of the object model: room for what an object holds (property stores, stored texts)
// with the size known only at run time.
#ifndef TARVEX_REFCLR_BLOCKS_H
#define TARVEX_REFCLR_BLOCKS_H

#include <cstddef>

namespace tarvex_ref {

// Room of `size` bytes from the system allocator, kModelBlockAlign-byte aligned. model_block
// throws std::bad_alloc; free_model_block takes null. Thread-safe.
constexpr std::size_t kModelBlockAlign = 16;
void* model_block(std::size_t size);
void free_model_block(void* p);

}  // namespace tarvex_ref

#endif
