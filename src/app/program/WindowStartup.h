#pragma once

struct CommandLineOptions;

// The window program: timed start-up phases from the GDAL set-up to the shown main window, then
// the event loop. Returns the process exit code.
int runWindowProgram(const CommandLineOptions& options, int& argc, char** argv);
