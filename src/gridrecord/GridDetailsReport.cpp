/*
 * Turns one grid record into a block of fixed-width text lines, and joins finished blocks under a
 * heading. A block starts with the name and path and ends there with the message if a load error
 * was passed. Otherwise the statistics are fetched, the storage facts are read again from the head
 * of the file on disk, and both feed the listing, the range lines and the statistics table.
 * Numbers that do not exist are printed as n/a, so the layout stays the same for incomplete grids.
 * A file that cannot be opened only leaves the storage defaults in place.
 */
#include "gridrecord/GridDetailsReport.h"

#include "gridrecord/GridComputations.h"
#include "gridrecord/GridFileKind.h"
#include "gridrecord/GridRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace grid {

namespace {

// The defaults are what a grid without a readable Geosoft header reports; they are fixed text, not
// measured from the file. geosoftCompressed also decides the parser name in parserUsed, so it has
// to be filled before that call.
struct StorageDetails {
    QString cellStorage = QStringLiteral("4");
    QString dataType = QStringLiteral("float");
    QString compression = QStringLiteral("n/a");
    bool geosoftCompressed = false;
};

// Assembles four bytes, lowest first, so the result does not depend on the machine's byte order:
// 04 04 00 00 gives 0x404, which is 1028. The bytes are read as unsigned because a signed one
// above 0x7f would spill into the higher bits. The caller must guarantee that offset + 4 bytes
// exist.
quint32 littleEndianWord(const QByteArray& bytes, int offset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + offset);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// A Geosoft grid's element size and type from its header; the defaults for anything else.
StorageDetails storageDetails(const GridRecord& record)
{
    StorageDetails d;
    if (record.grdFlavor != GrdFlavor::Geosoft)
        return d;
    QFile file(record.path);
    if (!file.open(QIODevice::ReadOnly))
        return d;
    const QByteArray header = file.read(64);
    // A short read or a header that fails the plausibility test keeps the defaults, even though
    // the record is marked Geosoft. The size test also covers both word reads below.
    if (header.size() < 64 || !looksLikeGeosoftGridHeader(header))
        return d;
    const quint32 e = littleEndianWord(header, 0);
    const quint32 t = littleEndianWord(header, 4);
    constexpr quint32 kCompressedBit = 0x400;
    d.geosoftCompressed = (e & kCompressedBit) != 0;
    // The compression flag shares a word with the element size. For e = 1028 the flag is set, size
    // becomes 4 and the text reads "4 (raw=1028)"; for e = 4 it is just "4".
    const quint32 size = d.geosoftCompressed ? (e & ~kCompressedBit) : e;
    if (size < 1)
        d.cellStorage = QString::number(e);
    else if (d.geosoftCompressed)
        d.cellStorage = QStringLiteral("%1 (raw=%2)").arg(e & 0x3ff).arg(e);
    else
        d.cellStorage = QString::number(e);
    switch (t) {
    case 0: d.dataType = QStringLiteral("byte"); break;
    case 1: d.dataType = QStringLiteral("short"); break;
    case 2: d.dataType = QStringLiteral("float (Geosoft real)"); break;
    case 3: d.dataType = QStringLiteral("long"); break;
    case 5: d.dataType = QStringLiteral("double"); break;
    default: d.dataType = QStringLiteral("type=%1").arg(t); break;
    }
    d.compression = d.geosoftCompressed ? QStringLiteral("Geosoft compressed") : QStringLiteral("Geosoft uncompressed");
    return d;
}

// The first match wins: a generated record is settled before its path is looked at, and an nc
// suffix in any letter case outranks the flavour stored in the record.
QString storageType(const GridRecord& record)
{
    if (record.generated)
        return QStringLiteral("In-memory");
    if (QFileInfo(record.path).suffix().trimmed().compare(QLatin1String("nc"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("netCDF");
    switch (record.grdFlavor) {
    case GrdFlavor::ErMapper: return QStringLiteral("ERMapper");
    case GrdFlavor::NetCdf: return QStringLiteral("netCDF");
    case GrdFlavor::Geosoft: return QStringLiteral("Geosoft");
    default: return QStringLiteral("Unknown");
    }
}

// Compression found in the header outranks the load note, and GDAL is the answer when nothing else
// matched. The note is searched for a fixed phrase, so rewording it where the note is written
// would silently turn this line into GDAL.
QString parserUsed(const GridRecord& record, const StorageDetails& storage)
{
    if (record.generated)
        return QStringLiteral("In-memory raster cache");
    if (storage.geosoftCompressed)
        return QStringLiteral("Geosoft GX API (compressed decode)");
    if (record.loadNote.contains(QLatin1String("legacy Geosoft fallback parser"), Qt::CaseInsensitive))
        return QStringLiteral("Legacy Geosoft parser");
    return QStringLiteral("GDAL");
}

// Without an extent all four numbers become n/a, whatever the arguments hold, so the caller may
// pass values computed from an unset extent.
void writeRangeLines(QTextStream& out, bool has, double minEast, double maxEast, double minNorth, double maxNorth)
{
    auto n = [has](double v) { return has ? formatGridDetailNumber(v, 6) : QStringLiteral("n/a"); };
    out << "\tMin East: " << n(minEast) << "\tMax East: " << n(maxEast) << '\n';
    out << "\tMin North: " << n(minNorth) << "\tMax North: " << n(maxNorth) << '\n';
}

}  // namespace

// The semicolon counts towards the 16 columns: "cellStorage;" has 12 characters and gets 4 spaces,
// then the separating one. A longer name is not cut but pushes its value to the right.
void writeGridDetailLine(QTextStream& out, const QString& name, const QString& value)
{
    out << "  " << (name + QLatin1Char(';')).leftJustified(16, QLatin1Char(' ')) << ' ' << value << '\n';
}

QString formatGridDetailNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("n/a");
    return QString::number(value, 'f', decimals);
}

void appendGridDetails(QTextStream& out, GridRecord* record, const std::optional<QString>& loadError)
{
    out << "Grid File Name:  " << record->name << '\n';
    writeGridDetailLine(out, QStringLiteral("Full Path"), QDir::toNativeSeparators(record->path));
    if (loadError) {
        // A load error that is set but blank still counts as a failure and gets a general text.
        const QString error = loadError->trimmed();
        out << "  LoadError;      " << (error.isEmpty() ? QStringLiteral("unknown load error") : error) << '\n';
        out << "\n---------------\n";
        return;
    }
    GridStatisticsOptions options;
    options.computeMedian = true;
    options.computeOutliers = true;
    const GridStatistics& s = recordStatistics(record, options);
    // The cell size is taken from the first cell alone, with its sign dropped. Without cells it
    // stays 0, and the image ranges then equal the grid ranges.
    const heatmap::CellArray& cells = record->rasterCells.isEmpty() ? record->cells : record->rasterCells;
    double xCell = 0.0;
    double yCell = 0.0;
    if (!cells.isEmpty()) {
        const heatmap::HeatmapCell first = cells.first();
        xCell = std::abs(first.width);
        yCell = std::abs(first.height);
    }
    const StorageDetails storage = storageDetails(*record);
    auto n = [](double v, int decimals) { return formatGridDetailNumber(v, decimals); };
    const QString histogram = record->histogramSidecarPath.trimmed().isEmpty()
                                  ? QStringLiteral("n/a")
                                  : QDir::toNativeSeparators(record->histogramSidecarPath);
    // The array order is the order of the printed lines. The Read pair is stored in the record,
    // the Calc pair comes from the statistics and the Hist pair from the record's range, so the
    // three may differ.
    const std::pair<const char*, QString> lines[] = {
        {"cellStorage", storage.cellStorage},
        {"dataType", storage.dataType},
        {"cellsPerLine", QString::number(record->columns)},
        {"NoLines", QString::number(record->rows)},
        {"Storage Type", storageType(*record)},
        {"Parser Used", parserUsed(*record, storage)},
        {"Compression", storage.compression},
        {"xCellSize", n(xCell, 6)},
        {"yCellSize", n(yCell, 6)},
        {"XOrigin", s.hasExtent ? n(s.minX, 6) : QStringLiteral("n/a")},
        {"YOrigin", s.hasExtent ? n(s.minY, 6) : QStringLiteral("n/a")},
        {"ReadMinVal", n(record->dataMin, 12)},
        {"ReadMaxVal", n(record->dataMax, 12)},
        {"CalcMinVal", n(s.min, 12)},
        {"CalcMaxVal", n(s.max, 12)},
        {"Histogram File", histogram},
        {"Hist Min Val", n(record->rangeMin, 12)},
        {"Hist Max Val", n(record->rangeMax, 12)},
    };
    for (const auto& [name, value] : lines)
        writeGridDetailLine(out, QString::fromLatin1(name), value);

    out << "\nGrid Ranges\n";
    writeRangeLines(out, s.hasExtent, s.minX, s.maxX, s.minY, s.maxY);
    out << "Image Ranges\n";
    // The extent is widened by half a cell on each side: a minX of 100 with cells 50 wide gives
    // 75.
    writeRangeLines(out, s.hasExtent, s.minX - xCell / 2.0, s.maxX + xCell / 2.0, s.minY - yCell / 2.0,
                    s.maxY + yCell / 2.0);

    out << "\n---------------\n" << "STATISTICS\n";
    auto stat = [&out](const char* label, const QString& value) {
        out << label << value.rightJustified(12, QLatin1Char(' ')) << '\n';
    };
    // Whole numbers hid a grid's values (195.9 to 213.8 read as mean 205, sd 5): about five
    // significant digits of the range, so values a few units apart stay apart.
    const double spread = std::abs(s.range());
    // A range of 17.9 has floor(log10) = 1, giving 4 - 1 = 3 decimals; 0.02 gives 6, and 250000
    // gives -1, which is clamped to 0. A zero or non-finite range has no usable logarithm and
    // falls back to 3.
    const int decimals =
        spread > 0.0 && std::isfinite(spread) ? std::clamp(4 - int(std::floor(std::log10(spread))), 0, 8) : 3;
    stat("sum      : ", n(s.sum, decimals));
    stat("sd       : ", n(s.standardDeviation(), decimals));
    // This ratio does not scale with the grid's units, so it keeps two decimals whatever the
    // range.
    stat("cv       : ", n(s.coefficientOfVariation(), 2));
    stat("mean     : ", n(s.mean, decimals));
    stat("median   : ", n(s.median, decimals));
    stat("min      : ", n(s.min, decimals));
    stat("max      : ", n(s.max, decimals));
    stat("range    : ", n(s.range(), decimals));
    stat("outliers : ", QString::number(s.outlierCount));
    stat("count    : ", QString::number(s.validCount));
    stat("nulls    : ", QString::number(s.nullCount()));
    out << "\n---------------\n";
}

QString gridDetailsText(const QString& blocks)
{
    QString text = QStringLiteral("GRID DETAILS\n------------\n");
    if (blocks.isEmpty())
        text += QStringLiteral("No visible grids are currently enabled in the list.\n");
    else
        text += blocks;
    return text;
}

}  // namespace grid
