#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace benchsupport {

// Clears a benchmark's own scratch folder. An invalid QTemporaryDir hands out empty paths, and an
// empty path names the working folder (often the build folder): an empty path, the root, or the
// working folder or one holding it stops the run instead. Relative scratch paths are fine.
inline void clearScratchFolder(const QString& path)
{
    const QString folder = path.isEmpty() ? QString() : QDir::cleanPath(QDir(path).absolutePath());
    const QString working = QDir::cleanPath(QDir::currentPath());
    if (folder.isEmpty() || QDir(folder).isRoot() || working == folder
        || working.startsWith(folder + QLatin1Char('/'))) {
        std::fprintf(stderr, "refusing to clear \"%s\": not a scratch folder\n", qUtf8Printable(path));
        std::exit(2);
    }
    QDir(folder).removeRecursively();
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
