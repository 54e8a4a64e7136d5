#pragma once

#include <QString>

// On Linux the command-line modes write to the process's own stdout and stderr.
void attachCliConsole();
bool bindCliConsoleOutput(QString* error);

// "Tessaron <version> (<details>)" on standard output.
void printVersion();
// The version line, an empty line, the option help and a hint.
void printCliHelp();
