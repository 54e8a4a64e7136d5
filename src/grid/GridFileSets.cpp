/*
 * Works out which files on disk belong to a grid. For an existing grid, GDAL's file list is turned
 * into resolved absolute paths, so two spellings of one file compare equal. For an ER Mapper
 * output the names come from the path text alone, without looking at the disk. Datasets are opened
 * just to be listed and are closed again before the function returns.
 */
#include "grid/GridFileSets.h"

#include "core/Paths.h"
#include "grid/GdalFileGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

namespace grid {

namespace {

QStringList datasetFiles(GDALDatasetH dataset, const QString& path)
{
    QStringList files;
    // The list belongs to this function and is freed below; a null list leaves the result empty.
    if (char** list = GDALGetFileList(dataset)) {
        for (char** entry = list; *entry; ++entry) {
            const QString name = QString::fromUtf8(*entry);
            // Virtual file system entries and URLs name nothing on the local disk that a path
            // could be compared with.
            if (name.startsWith(QLatin1String("/vsi")) || name.contains(QLatin1String("://")))
                continue;
            // A relative entry is taken against the grid's folder, not the working directory; an
            // absolute one stays as it is.
            const QString resolved =
                core::resolvedAbsolutePath(QFileInfo(QFileInfo(path).absoluteDir(), name).absoluteFilePath());
            if (!files.contains(resolved))
                files << resolved;
        }
        CSLDestroy(list);
    }
    return files;
}

}  // namespace

QStringList ersOutputFiles(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Both "/d/a.ers" and "/d/a" give "/d/a.ers", "/d/a" and "/d/a.ers.aux.xml".
    if (clean.endsWith(QLatin1String(".ers"), Qt::CaseInsensitive))
        return {clean, clean.left(clean.size() - 4), clean + QStringLiteral(".aux.xml")};
    return {clean + QStringLiteral(".ers"), clean, clean + QStringLiteral(".ers.aux.xml")};
}

QStringList gridDatasetFiles(const QString& path)
{
    QStringList files{core::resolvedAbsolutePath(path)};
    if (!QFileInfo(path).isFile())
        return files;
    GDALDatasetH dataset = openGdalRasterForItsFiles(QFile::encodeName(path));
    if (!dataset)
        return files;
    for (const QString& file : datasetFiles(dataset, path)) {
        if (!files.contains(file))
            files << file;
    }
    GDALClose(dataset);
    return files;
}

bool isFileOfErsGrid(const QString& headerPath, const QString& file)
{
    // A header or data file on a pipe would keep GDAL waiting; it is no earlier combine's.
    if (!isOpenableGdalFile(headerPath, nullptr) || !rasterFilesFault(headerPath).isEmpty())
        return false;
    // With ERS as the single driver allowed, a file of another format fails to open and the answer
    // is false.
    const char* const drivers[] = {"ERS", nullptr};
    // Failing to open is an ordinary answer here, so GDAL's messages are silenced; the handler
    // must be popped before any return.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset =
        GDALOpenEx(QFile::encodeName(headerPath).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!dataset)
        return false;
    const bool found = datasetFiles(dataset, headerPath).contains(core::resolvedAbsolutePath(file));
    GDALClose(dataset);
    return found;
}

QString strayGridFileRefusal(const QString& path, const QString& kind)
{
    return QStringLiteral("%1 already exists and is not part of an earlier %2 of that name. Remove it or choose another "
                          "name.")
        .arg(QDir::toNativeSeparators(path), kind);
}

}  // namespace grid
