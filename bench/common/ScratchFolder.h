#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace benchsupport {

// Clears a benchmark's own scratch folder. An invalid QTemporaryDir hands out empty paths, and an
// empty or relative path names the working folder (often the build folder): such a path stops
// the run instead.
inline void clearScratchFolder(const QString& path)
{
    if (path.isEmpty() || QDir::isRelativePath(path) || QDir(path).isRoot()) {
        std::fprintf(stderr, "refusing to clear \"%s\": not a scratch folder\n", qUtf8Printable(path));
        std::exit(2);
    }
    QDir(path).removeRecursively();
}

// Stops the run when a scratch temporary folder could not be made (a missing base folder, say).
inline void requireScratch(const QTemporaryDir& dir)
{
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a scratch folder: %s\n", qUtf8Printable(dir.errorString()));
        std::exit(2);
    }
}

}  // namespace benchsupport
