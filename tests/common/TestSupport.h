#pragma once

#include <QByteArray>
#include <QString>

class QTemporaryDir;

namespace testsupport {

// Points every per-user folder (config, data, cache, runtime) at a private temporary
// folder, so no test can read or write the real user's settings. Called by the test mains
// before any Qt object exists.
void isolateUserFolders();

// The folder holding the real survey samples shipped beside the checkout.
QString sharedDataDir();

// The source tree (for small fixtures that live under tests/).
QString sourceDir();

// Writes a small fixture file into the folder; returns its path.
QString writeTestFile(const QTemporaryDir& dir, const char* name, const QByteArray& text);

}  // namespace testsupport
