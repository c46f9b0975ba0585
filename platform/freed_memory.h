#pragma once

namespace tavu {

// Gives the pages of memory the process has freed back to the system: the allocator keeps them
// otherwise, so a start's or a load's passing buffers (files read, parsed texts, the first
// frames) would stay in the process's resident size for its whole life. Takes a few
// milliseconds on a heap of tens of megabytes: call it once the burst of work is over.
void returnFreedMemory();

} // namespace tavu
