#pragma once

#include <QString>

namespace testsupport {

// Points every per-user folder (config, data, cache, runtime) at a private temporary
// folder, so no test can read or write the real user's settings. Called by the test mains
// before any Qt object exists.
void isolateUserFolders();

// The folder holding the real survey samples shipped beside the checkout.
QString sharedDataDir();

// The source tree (for small fixtures that live under tests/).
QString sourceDir();

}  // namespace testsupport
