// The model blocks (blocks.h): the system allocator's room, so that the sanitizer builds check
// the allocator the ordinary build ships.
#include "blocks.h"

#include <new>

namespace tarvex_ref {

static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kModelBlockAlign, "operator new gives model-block alignment");

void* model_block(std::size_t size) { return ::operator new(size); }

void free_model_block(void* p) { ::operator delete(p); }

}  // namespace tarvex_ref
