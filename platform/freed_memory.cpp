#include "freed_memory.h"

#include <malloc.h>

namespace tavu {

void returnFreedMemory() {
    // Every arena, and the free pages inside the heap as well as at its end.
    malloc_trim(0);
}

} // namespace tavu
