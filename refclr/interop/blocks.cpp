// The model-block allocator (blocks.h): size classes carved from shared chunks, and the freed
// blocks of each class kept for reuse.
#include "blocks.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

#include "registry.h"

// Builds with the address sanitizer run the same pool: a block is poisoned while it is free
// (and a chunk until it is carved), so a use after free or a read past a block's end is still
// reported; the header before each block stays poisoned to a user of the block.
#if defined(__SANITIZE_ADDRESS__)
#define TARVEX_REF_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEX_REF_ASAN 1
#endif
#endif
#ifdef TARVEX_REF_ASAN
#include <sanitizer/asan_interface.h>
#define TARVEX_REF_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TARVEX_REF_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TARVEX_REF_POISON(p, n) ((void)(p), (void)(n))
#define TARVEX_REF_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tarvex_ref {

namespace {
// Small blocks are carved, in the order they are asked for, from large chunks that every size
// shares, and a freed block is reused by the next block of its size class.
// A block is a 16-byte header holding its size class (0: from operator new), then the room.
constexpr std::size_t kHeader = kModelBlockAlign;
constexpr std::size_t kGrain = 16;
constexpr std::size_t kLargestPooled = 512;  // header included
constexpr std::size_t kClasses = kLargestPooled / kGrain + 1;
// A chunk is one large page where the system offers them (transparent huge pages on request):
// a model of many objects then takes few address-translation entries.
constexpr std::size_t kChunkBytes = std::size_t(2) << 20;

char* new_chunk() {
    void* p = ::operator new(kChunkBytes, std::align_val_t(kChunkBytes));
#ifdef MADV_HUGEPAGE
    madvise(p, kChunkBytes, MADV_HUGEPAGE);  // a hint: without it the chunk is ordinary pages
#endif
    TARVEX_REF_POISON(p, kChunkBytes);
    return static_cast<char*>(p);
}

// A size class's freed blocks are kept as an array of their addresses, not a list threaded
// through them: taking one reads the array's top, which is in cache, instead of the freed
// block itself, which at large sizes is not, so that making many objects is not a chain of
// dependent misses. Each array has room for every block of its class carved so far, so that
// giving a block back never allocates.
struct BlockPool {
    std::mutex mu;  // a leaf lock
    std::vector<void*> free[kClasses];
    std::size_t carved[kClasses] = {};
    char* next = nullptr;
    char* end = nullptr;
};

BlockPool& block_pool() {
    static BlockPool* p = new BlockPool;  // never destroyed, as state()
    return *p;
}

constexpr std::size_t kTakeAhead = 8;

void* take_block(std::size_t cls) {
    BlockPool& pool = block_pool();
    std::lock_guard<std::mutex> lock(pool.mu);
    std::vector<void*>& freed = pool.free[cls];
    if (!freed.empty()) {
        void* p = freed.back();
        freed.pop_back();
        // the block handed out a few takes from now is fetched meanwhile, every line of it
        if (freed.size() >= kTakeAhead) prefetch_lines(freed[freed.size() - kTakeAhead], cls * kGrain);
        return p;
    }
    if (freed.capacity() <= pool.carved[cls]) freed.reserve(std::max<std::size_t>(64, 2 * pool.carved[cls]));
    std::size_t bytes = cls * kGrain;
    if (static_cast<std::size_t>(pool.end - pool.next) < bytes) {
        // The rest of the chunk is left unused: at most one largest block.
        pool.next = new_chunk();
        pool.end = pool.next + kChunkBytes;
    }
    void* p = pool.next;
    pool.next += bytes;
    ++pool.carved[cls];
    return p;
}

void give_block(void* p, std::size_t cls) {
    BlockPool& pool = block_pool();
    std::lock_guard<std::mutex> lock(pool.mu);
    pool.free[cls].push_back(p);  // within the room reserved when it was carved
    TARVEX_REF_POISON(p, cls * kGrain);
}
}  // namespace

void* model_block(std::size_t size) {
    if (size > SIZE_MAX - 2 * kHeader) throw std::bad_alloc();
    std::size_t total = size + kHeader;
    std::size_t cls = total <= kLargestPooled ? (total + kGrain - 1) / kGrain : 0;
    char* block = static_cast<char*>(cls ? take_block(cls) : ::operator new(total));
    TARVEX_REF_UNPOISON(block, kHeader);
    *reinterpret_cast<std::size_t*>(block) = cls;
    TARVEX_REF_POISON(block, kHeader);
    TARVEX_REF_UNPOISON(block + kHeader, size);
    return block + kHeader;
}

void free_model_block(void* p) {
    if (!p) return;
    char* block = static_cast<char*>(p) - kHeader;
    TARVEX_REF_UNPOISON(block, kHeader);
    std::size_t cls = *reinterpret_cast<std::size_t*>(block);
    if (cls) give_block(block, cls);
    else ::operator delete(block);
}

}  // namespace tarvex_ref
