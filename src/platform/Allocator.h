#pragma once

namespace platform {

// Surveys are held as many medium-sized arrays that are freed and allocated again on every
// reload and rebuild. glibc hands such blocks back to the kernel and takes them again through
// fresh page faults, which costs more than the work itself; this keeps freed memory in the
// process for reuse instead. Called once at start-up, before threads exist. True when every
// setting was accepted.
bool tuneAllocatorForLargeData();

}  // namespace platform
