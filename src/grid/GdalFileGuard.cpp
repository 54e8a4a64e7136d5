#include "grid/GdalFileGuard.h"
#include "core/Paths.h"

#include "grid/GridGdal.h"
#include "platform/PublishFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

const char* const* projectRasterDrivers()
{
    static const char* const drivers[] = {"GTiff", "ERS",  "netCDF", "AAIGrid", "HFA", "ENVI", "GSBG",
                                          "GS7BG", "GSAG", "EHdr",   "AIG",     "GMT", nullptr};
    return drivers;
}

const char* const* polygonVectorDrivers()
{
    static const char* const drivers[] = {"GPKG", "ESRI Shapefile", "MapInfo File", "DXF", nullptr};
    return drivers;
}

bool isOpenableGdalFile(const QString& path, QString* why)
{
    const QString trimmed = path.trimmed();
    QString reason;
    if (trimmed.startsWith(QLatin1String("/vsi"), Qt::CaseInsensitive) || trimmed.contains(QLatin1String("://")))
        reason = QStringLiteral("only local files can be opened");
    else if (!QFileInfo::exists(path) || !core::checkRegularFile(path, nullptr))
        reason = QStringLiteral("not a regular file");
    if (reason.isEmpty())
        return true;
    if (why)
        *why = reason;
    return false;
}

GDALDatasetH openGdalRasterWithFallbackDrivers(const QByteArray& utf8Path)
{
    initialiseGridGdal();
    CPLErrorReset();
    QString refused;
    // A set that a killed writer left half-published is finished before it is read, or refused.
    // First: a file such a set's writer moved aside is held by it, not missing.
    const bool openable = platform::finishInterruptedPublish(QString::fromUtf8(utf8Path), &refused)
                          && isOpenableGdalFile(QString::fromUtf8(utf8Path), &refused);
    // Errors stay in GDAL's last-error state for the caller's message, not on the console.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = nullptr;
    if (openable)
        dataset = GDALOpenEx(utf8Path.constData(), GDAL_OF_RASTER | GDAL_OF_VERBOSE_ERROR, projectRasterDrivers(),
                             nullptr, nullptr);
    else
        CPLError(CE_Failure, CPLE_OpenFailed, "%s", refused.toUtf8().constData());
    CPLPopErrorHandler();
    return dataset;
}

namespace {

// Whether the text holds a CR not followed by an LF (a CR that ends the file counts).
bool holdsLoneCarriageReturn(QFile& file)
{
    constexpr qint64 kChunk = 1 << 20;
    std::vector<char> chunk(static_cast<std::size_t>(kChunk));
    bool pendingCr = false;
    for (;;) {
        const qint64 read = file.read(chunk.data(), kChunk);
        if (read < 0)
            return false;
        if (read == 0)
            return pendingCr;
        if (pendingCr && chunk[0] != '\n')
            return true;
        const char* at = chunk.data();
        const char* const end = at + read;
        while ((at = static_cast<const char*>(std::memchr(at, '\r', size_t(end - at))))) {
            if (at + 1 == end)
                break;
            if (at[1] != '\n')
                return true;
            at += 2;
        }
        pendingCr = chunk[size_t(read - 1)] == '\r';
    }
}

// The whole file with every line ending made an LF, as a private in-memory file; empty when
// the file is not a DXF with a lone CR line ending anywhere, or cannot be read.
QByteArray lineFeedCopyOfCrDxf(const QString& path)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("dxf"), Qt::CaseInsensitive) != 0)
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !holdsLoneCarriageReturn(file) || !file.seek(0))
        return QByteArray();
    qint64 size = file.size();
    auto* buffer = static_cast<char*>(VSIMalloc(size_t(std::max<qint64>(size, 1))));
    if (!buffer || file.read(buffer, size) != size) {
        VSIFree(buffer);
        return QByteArray();
    }
    // CR LF and a lone CR both become one LF.
    qint64 kept = 0;
    for (qint64 i = 0; i < size; ++i) {
        if (buffer[i] != '\r')
            buffer[kept++] = buffer[i];
        else if (i + 1 >= size || buffer[i + 1] != '\n')
            buffer[kept++] = '\n';
    }
    size = kept;
    static std::atomic<unsigned> serial{0};
    const QByteArray memPath = "/vsimem/tessaron-lf-" + QByteArray::number(serial++) + ".dxf";
    VSILFILE* mem = VSIFileFromMemBuffer(memPath.constData(), reinterpret_cast<GByte*>(buffer), vsi_l_offset(size),
                                         TRUE);
    if (!mem) {
        VSIFree(buffer);
        return QByteArray();
    }
    VSIFCloseL(mem);
    return memPath;
}

}  // namespace

GDALDatasetH openGdalVectorFile(const QString& path)
{
    const QByteArray copy = lineFeedCopyOfCrDxf(path);
    const QByteArray name = copy.isEmpty() ? QDir::toNativeSeparators(path).toUtf8() : copy;
    GDALDatasetH dataset = GDALOpenEx(name.constData(), GDAL_OF_VECTOR, polygonVectorDrivers(), nullptr, nullptr);
    if (copy.isEmpty())
        return dataset;
    // An open dataset keeps the in-memory text alive; nothing else can reach it.
    VSIUnlink(copy.constData());
    if (!dataset && CPLGetLastErrorType() != CE_None) {
        // The message names the user's file, not the private copy.
        QByteArray message(CPLGetLastErrorMsg());
        message.replace(copy, QDir::toNativeSeparators(path).toUtf8());
        const CPLErr type = CPLGetLastErrorType();
        const CPLErrorNum number = CPLGetLastErrorNo();
        CPLErrorReset();
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLError(type, number, "%s", message.constData());
        CPLPopErrorHandler();
    }
    return dataset;
}
