// Blocks of the object model: room for objects and what they hold (property stores, stored
// texts), carved from large chunks shared by every size, and an allocator that puts an object
// and its shared count in one block.
#ifndef TARVEX_REFCLR_BLOCKS_H
#define TARVEX_REFCLR_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <new>

namespace tarvex_ref {

// Small blocks are carved in the order they are asked for from chunks shared by every size, so
// what is made together lies together in memory, and a freed block is reused by the next of its
// size. Thread-safe; kModelBlockAlign-byte aligned; the memory is kept for reuse. model_block
// throws std::bad_alloc; free_model_block takes null.
constexpr std::size_t kModelBlockAlign = 16;
void* model_block(std::size_t size);
void free_model_block(void* p);

// Objects and their shared count in one model block (std::allocate_shared).
template <typename T>
struct BlockAllocator {
    using value_type = T;
    BlockAllocator() = default;
    template <typename U>
    BlockAllocator(const BlockAllocator<U>&) {}
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= kModelBlockAlign, "model blocks are 16-byte aligned");
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(model_block(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) { free_model_block(p); }
    template <typename U>
    bool operator==(const BlockAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const BlockAllocator<U>&) const { return false; }
};

}  // namespace tarvex_ref

#endif
