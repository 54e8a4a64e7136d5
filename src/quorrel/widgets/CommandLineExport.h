#pragma once

namespace quorrel {

struct QuorrelCommandLineOptions;

// The command line's exports: loads the input into a headless window, exports, and gives the
// process exit code. Progress goes to standard output, errors to standard error.
int runCommandLineExport(const QuorrelCommandLineOptions& options);

}  // namespace quorrel
