#pragma once

#include <cstddef>

namespace platform {

// Surveys are held as many medium-sized arrays that are freed and allocated again on every
// reload and rebuild. glibc hands such blocks back to the kernel and takes them again through
// fresh page faults, which costs more than the work itself; this keeps freed memory in the
// process for reuse instead. Called once at start-up, before threads exist. True when every
// setting was accepted.
bool tuneAllocatorForLargeData();

// Hands the whole free pages of every heap back to the system (glibc's malloc_trim). The tuned
// allocator keeps freed memory for reuse; after a release that is not soon followed by as large
// allocations, that memory only weighs on the process. Locks each heap in turn: call it off the
// GUI thread. True when any memory went back.
bool returnFreeHeap();

// Asks for huge pages over the whole 2 MiB spans of a fresh buffer before it is first written:
// first touch of a large buffer then faults once per 2 MiB instead of once per 4 KiB. A hint
// only; nothing happens where the kernel does not offer them.
void adviseHugePages(void* data, std::size_t bytes);

}  // namespace platform
