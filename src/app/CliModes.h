#pragma once

struct CommandLineOptions;

// Whether the options ask for one of the window-less command-line modes.
bool commandLineModeRequested(const CommandLineOptions& options);

// Runs the one requested mode on a window-less core application and returns its exit code.
int runCommandLineMode(const CommandLineOptions& options, int& argc, char** argv);
