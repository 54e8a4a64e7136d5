#include "grid/GdalFileGuard.h"
#include "core/Paths.h"
#include "core/ReadWatch.h"

#include "grid/ErsHeader.h"
#include "grid/GridGdal.h"
#include "platform/PublishFiles.h"

#include <QCoreApplication>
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

namespace {

// Whether GDAL's ER Mapper driver is the one that opens the path (a regular file).
bool isErsRaster(const QString& path)
{
    initialiseGridGdal();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDriverH driver = GDALIdentifyDriverEx(QFile::encodeName(path).constData(), GDAL_OF_RASTER,
                                              projectRasterDrivers(), nullptr);
    CPLPopErrorHandler();
    CPLErrorReset();
    return driver && std::strcmp(GDALGetDriverShortName(driver), "ERS") == 0;
}

// Even telling which driver reads a file opens it: a pipe or device named as the grid would hold
// the caller. A folder (a coverage some drivers read) opens at once.
QString pathFault(const QString& path)
{
    if (QFileInfo(path).isDir())
        return {};
    return core::notRegularFileText(path);
}

// GDAL looks beside every raster for its .aux (by two names), overviews and mask, and opens one
// that is there: on a pipe it would wait for a writer. A folder of such a name it passes over.
QString companionFault(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString stem = info.completeBaseName();
    QStringList companions{name + QStringLiteral(".aux"), name + QStringLiteral(".ovr"), name + QStringLiteral(".OVR"),
                           name + QStringLiteral(".msk"), name + QStringLiteral(".MSK")};
    if (!stem.isEmpty() && stem != name)
        companions.prepend(stem + QStringLiteral(".aux"));
    for (const QString& companion : companions) {
        const QString file = info.dir().filePath(companion);
        if (!pathFault(file).isEmpty())
            return QCoreApplication::translate("QObject", "%1 is not read: its companion file %2 is not a regular file.")
                .arg(QDir::toNativeSeparators(QDir::cleanPath(path)), QDir::toNativeSeparators(QDir::cleanPath(file)));
    }
    return {};
}

// A file GDAL would wait on, the grid's own or a companion's; an ER Mapper data file is its
// header check's.
QString waitingFileFault(const QString& path)
{
    if (QString fault = pathFault(path); !fault.isEmpty())
        return fault;
    return companionFault(path);
}

}  // namespace

QString rasterHeaderFault(const QString& path)
{
    if (QString fault = waitingFileFault(path); !fault.isEmpty())
        return fault;
    return isErsRaster(path) ? grid::ersHeaderDataFault(path) : QString();
}

QString rasterFilesFault(const QString& path)
{
    if (QString fault = waitingFileFault(path); !fault.isEmpty())
        return fault;
    return isErsRaster(path) ? grid::ersDataFileFault(path) : QString();
}

namespace {

GDALDatasetH openAllowedRaster(const QByteArray& utf8Path, bool checkHeader, QString* headerRefusal)
{
    initialiseGridGdal();
    CPLErrorReset();
    QString refused;
    const QString path = QString::fromUtf8(utf8Path);
    // A set that a killed writer left half-published is finished before it is read, or refused.
    // First: a file such a set's writer moved aside is held by it, not missing.
    bool openable = platform::finishInterruptedPublish(path, &refused) && isOpenableGdalFile(path, &refused);
    if (openable) {
        refused = checkHeader ? rasterHeaderFault(path) : rasterFilesFault(path);
        openable = refused.isEmpty();
        if (headerRefusal)
            *headerRefusal = refused;
    }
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

}  // namespace

GDALDatasetH openGdalRasterWithFallbackDrivers(const QByteArray& utf8Path, QString* refusal)
{
    if (refusal)
        refusal->clear();
    return openAllowedRaster(utf8Path, true, refusal);
}

GDALDatasetH openGdalRasterForItsFiles(const QByteArray& utf8Path)
{
    return openAllowedRaster(utf8Path, false, nullptr);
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

namespace {

bool isDxfWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0' || c == '\x1a';
}

// The text's last line before `end`, trimmed; `end` moves to where that line starts.
QByteArray previousLine(const QByteArray& text, qsizetype& end)
{
    while (end > 0 && isDxfWhitespace(text.at(end - 1)))
        --end;
    qsizetype start = end;
    while (start > 0 && text.at(start - 1) != '\n' && text.at(start - 1) != '\r')
        --start;
    const QByteArray line = text.mid(start, end - start).trimmed();
    end = start;
    return line;
}

}  // namespace

bool dxfEndsWithEofGroup(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    constexpr qint64 kTail = 512;
    const QByteArray head = file.read(22);
    const qint64 size = file.size();
    if (!file.seek(std::max<qint64>(0, size - kTail)))
        return true;
    const QByteArray tail = file.read(kTail);
    // Binary DXF: the group code (one or two bytes, 0) and the NUL-ended value.
    if (head.startsWith(QByteArrayLiteral("AutoCAD Binary DXF")))
        return tail.endsWith(QByteArrayView("\0EOF\0", 5));
    qsizetype end = tail.size();
    if (previousLine(tail, end).compare("EOF", Qt::CaseInsensitive) != 0)
        return false;
    return previousLine(tail, end) == "0";
}

QString damagedVectorFileText(const QString& path, qint64 read, qint64 expected, const QString& cause)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("QObject", text); };
    const QString file = QFileInfo(path).fileName();
    const QString one = tr("feature");
    const QString many = tr("features");
    const QString count = expected > read
                              ? tr("reading stopped after %1 of %2")
                                    .arg(core::readWatchCount(read), core::readWatchCountOf(expected, one, many))
                              : tr("reading stopped after %1").arg(core::readWatchCountOf(read, one, many));
    return cause.isEmpty() ? tr("%1 is damaged: %2.").arg(file, count) : tr("%1 is damaged: %2 (%3).").arg(file, count, cause);
}

QString dxfWithoutEofCause()
{
    return QCoreApplication::translate("QObject", "the file ends without its EOF group");
}

namespace {

// The size a shapefile part's header declares: .shp and .shx give it in 16-bit words, big-endian
// at byte 24; a .dbf its header and record sizes and record count. -1 when unreadable.
qint64 declaredShapefilePartSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.read(32);
    const auto byte = [&head](int i) { return quint32(quint8(head.at(i))); };
    if (path.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive)) {
        if (head.size() < 12)
            return -1;
        const qint64 records = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
        return qint64(byte(8) | byte(9) << 8) + records * qint64(byte(10) | byte(11) << 8);
    }
    if (head.size() < 28 || (byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)) != 9994)
        return -1;
    return qint64(byte(24) << 24 | byte(25) << 16 | byte(26) << 8 | byte(27)) * 2;
}

}  // namespace

QString vectorFileDamage(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("dxf"))
        return dxfEndsWithEofGroup(path)
                   ? QString()
                   : QCoreApplication::translate("QObject", "%1 is damaged: %2.").arg(info.fileName(), dxfWithoutEofCause());
    if (suffix != QLatin1String("shp"))
        return QString();
    const QDir folder = info.dir();
    for (const char* part : {"shp", "shx", "dbf"}) {
        // The part in the .shp's own case, else in capitals.
        const QString lower = QLatin1String(part);
        const bool capitals = info.suffix() == info.suffix().toUpper();
        QString name = info.completeBaseName() + QLatin1Char('.') + (capitals ? lower.toUpper() : lower);
        if (!QFileInfo(folder.filePath(name)).isFile())
            name = info.completeBaseName() + QLatin1Char('.') + (capitals ? lower : lower.toUpper());
        const QString partPath = folder.filePath(name);
        if (!QFileInfo(partPath).isFile())
            continue;
        const qint64 declared = declaredShapefilePartSize(partPath);
        const qint64 size = QFileInfo(partPath).size();
        if (declared > size)
            return QCoreApplication::translate("QObject", "%1 is damaged: the file holds %2 of the %3 bytes its header declares.")
                .arg(name, core::readWatchCount(size), core::readWatchCount(declared));
    }
    return QString();
}
