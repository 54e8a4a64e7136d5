#pragma once

#include <QByteArray>
#include <QString>

class QTemporaryDir;

namespace testsupport {

// Points every per-user folder (config, data, cache, runtime) at a private temporary
// folder, so no test can read or write the real user's settings. Called by the test mains
// before any Qt object exists.
void isolateUserFolders();

// The real survey samples the tests read (tests/data in the source tree).
QString testDataDir();

// The source tree (for small fixtures that live under tests/).
QString sourceDir();

// Writes a small fixture file into the folder; returns its path.
QString writeTestFile(const QTemporaryDir& dir, const char* name, const QByteArray& text);

}  // namespace testsupport
