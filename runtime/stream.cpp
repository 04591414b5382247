// The stream adapter: managed streams as Python files, and Python file
// objects driven by managed code.
#include "runtime.h"

namespace tarvex {

void* const stream_callback_table[13] = {nullptr};

}  // namespace tarvex
