#pragma once

// Path rules of the packager and the scan of the files a linked dataset needs beside it.

#include <QList>
#include <QString>
#include <QStringList>

namespace ui::packager {

// The canonical absolute form of a path that may be relative, missing or hold "." and "..": the
// existing part is resolved on disk, the missing rest appended as written.
QString canonicalPath(const QString& path, const QString& baseFolder);
// True when the path is the folder or lies inside it (case-sensitive, as the file system is).
bool isWithinFolder(const QString& path, const QString& folder);
// The key every packager path map and set uses: '/' separators, case kept.
QString pathKey(const QString& path);
// The key of a place in a package: the path key in one letter case, as a package may be unpacked
// where names differ only in case. Sources stay keyed by pathKey.
QString destinationKey(const QString& path);
// While one lives on this thread, each folder the scan looks at is listed once: a plan scans
// many datasets of the same folders. scanDependencies' threads share it.
class FolderListingScope {
public:
    FolderListingScope();
    ~FolderListingScope();
    FolderListingScope(const FolderListingScope&) = delete;
    FolderListingScope& operator=(const FolderListingScope&) = delete;
};

// One of the fifteen dataset suffixes the scan knows.
bool isDatasetFile(const QString& path);
// The dataset's own files (as GDAL lists them) and its sidecars, absolute. error is cleared and
// then holds the last problem found. A file no allowed driver recognises has none: a plain file.
QStringList datasetDependencies(const QString& path, QString* error);
// False, with the message, for a GeoPackage that still has SQLite lock files beside it, unless
// it is a store this program holds open itself (isHeldGeoPackage).
bool checkGeoPackageClosed(const QString& path, QString* error);
// A GeoPackage this program holds open (the window's annotations): copied with backupStore,
// never opened as a plain file.
bool isHeldGeoPackage(const QString& path);

// What the scan finds for one linked file: a GeoPackage still open elsewhere (error holds the
// message, files is empty), or its dependencies with the scan's last problem.
struct DependencyScan {
    bool geoPackageClosed = true;
    QString error;
    QStringList files;
};
// checkGeoPackageClosed, then datasetDependencies, for each path, on several threads; the
// results in the order of the paths.
QList<DependencyScan> scanDependencies(const QStringList& paths);

}  // namespace ui::packager
