#pragma once

class QCoreApplication;

// The layout designer behind its bridge; returns the exit code.
int runDesignerHarness(QCoreApplication& app);
