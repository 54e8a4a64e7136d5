/*
 * Gives the command-line tests their input files and a way to run the program. The raster and
 * sidecar writers return false on failure and do not assert, so the calling test decides how to
 * report it. ascendingIndices and flatCounts build full tables of 4096 entries that suit
 * writeSidecarBytes.
 */
#pragma once

// Small rasters made with GDAL, .hst sidecars written byte by byte, and runs of the program.

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gdal.h>

#include <optional>

namespace tilvanetest {

// The exit code stays -1 and both texts stay empty unless the program ended normally.
struct ProgramRun {
    int exitCode = -1;
    QString out, err;
};

// The built program, with no display and no platform plug-in named.
inline ProgramRun runTilvane(const QStringList& arguments, const QString& folder = QString(),
                             QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    // The environment is taken by value, so removing entries does not touch the caller's copy.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(QStringLiteral(TILVANE_PROGRAM), arguments);
    ProgramRun run;
    // A crash, a failed start or a run beyond 30 seconds returns the untouched result; output
    // gathered up to then is dropped.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A one-band Float64 raster of `values` (row by row) written by `driver` through a copy.
inline bool writeRaster(const QString& path, const char* driver, int width, int height, const QList<double>& values,
                        std::optional<double> noData = std::nullopt, GDALDataType type = GDT_Float32)
{
    GDALAllRegister();
    // The raster is built in memory first because not every GDAL driver can create a file
    // directly, while many can copy a finished dataset.
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDatasetH source = GDALCreate(mem, "", width, height, 1, type, nullptr);
    if (!source)
        return false;
    // The top left corner is at 1000, 2000 with cells of 10 by 10 and rows running downwards: a 2
    // by 2 raster covers 1000 to 1020 and 2000 to 1980.
    const double transform[6] = {1000.0, 10.0, 0.0, 2000.0, 0.0, -10.0};
    GDALSetGeoTransform(source, const_cast<double*>(transform));
    GDALRasterBandH band = GDALGetRasterBand(source, 1);
    if (noData)
        GDALSetRasterNoDataValue(band, *noData);
    // GDALRasterIO takes a pointer to writable data even when it writes to the band. The list must
    // hold width times height values, since that many are read from it.
    QList<double> copy = values;
    bool ok = GDALRasterIO(band, GF_Write, 0, 0, width, height, copy.data(), width, height, GDT_Float64, 0, 0)
              == CE_None;
    GDALDatasetH written =
        ok ? GDALCreateCopy(GDALGetDriverByName(driver), path.toUtf8().constData(), source, FALSE, nullptr, nullptr,
                            nullptr)
           : nullptr;
    ok = written != nullptr;
    // Closing flushes the copy to disk, so the file is complete when the function returns.
    if (written)
        GDALClose(written);
    GDALClose(source);
    return ok;
}

// A sidecar: header, minimum and maximum as floats, 4096 indices, then 4096 counts when given.
inline bool writeSidecarBytes(const QString& path, qint16 header, float minimum, float maximum,
                              const QList<qint32>& indices, const QList<qint32>& counts)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    // QDataStream defaults to big-endian and would write floats as 8-byte doubles, so both
    // settings must come before the first value. A sidecar then has 10 bytes ahead of the tables,
    // 16394 with the indices and 32778 with counts as well.
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << header << minimum << maximum;
    // The lengths are not checked: a shorter list simply gives a shorter file.
    for (qint32 v : indices)
        out << v;
    for (qint32 v : counts)
        out << v;
    return out.status() == QDataStream::Ok;
}

inline QList<qint32> ascendingIndices()
{
    QList<qint32> indices(4096);
    // Entries count from 1, so bin 0 holds 1 and bin 4095 holds 4096.
    for (int i = 0; i < 4096; ++i)
        indices[i] = i + 1;
    return indices;
}

inline QList<qint32> flatCounts(qint32 each = 1)
{
    return QList<qint32>(4096, each);
}

}  // namespace tilvanetest
