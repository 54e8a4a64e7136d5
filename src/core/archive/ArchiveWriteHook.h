#pragma once

// A seam for tests: the in-place rewrite of an archive fails at a chosen line, as a full disk or
// a lost share would make it.

#include <functional>
#include <system_error>

namespace core::archive {

// Called before each line of a replacement write; an error stops the write there. Empty = none.
using LineWriteFailure = std::function<std::error_code(int lineIndex)>;
void setLineWriteFailureForTests(LineWriteFailure failure);

}  // namespace core::archive
