#include "grid/ErsHeader.h"

#include "core/Paths.h"
#include "core/ReadWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>

#include <charconv>
#include <cmath>
#include <limits>

namespace grid {

namespace {

QString ersText(const char* text)
{
    return QCoreApplication::translate("ErsHeader", text);
}

// The header as fields and blocks keyed by their lower-case dotted path
// ("datasetheader.rasterinfo.celltype"), values without their quotes.
struct HeaderTree {
    QHash<QByteArray, QByteArray> values;
    QSet<QByteArray> blocks;
    QByteArray unclosedBlock;  // the first block without its End, as written
};

QByteArray unquoted(QByteArray value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// A line "<name> Begin" or "<name> End": the name, else empty.
QByteArray blockName(const QByteArray& line, const char* word)
{
    qsizetype space = line.size();
    while (space > 0 && line.at(space - 1) != ' ' && line.at(space - 1) != '\t')
        --space;
    if (space <= 1 || line.mid(space).compare(word, Qt::CaseInsensitive) != 0)
        return {};
    return line.left(space).trimmed();
}

HeaderTree parseHeader(const QByteArray& text)
{
    HeaderTree tree;
    QList<QByteArray> path;  // as written
    QByteArray prefix;       // lower case, with a trailing dot
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) {
            const QByteArray key = line.left(equals).trimmed().toLower();
            QByteArray value = line.mid(equals + 1).trimmed();
            // A list value runs over lines up to its closing brace.
            if (value.startsWith('{')) {
                while (!value.contains('}') && i + 1 < lines.size())
                    value += ' ' + lines[++i].trimmed();
            }
            if (!tree.values.contains(prefix + key))  // the first one counts
                tree.values.insert(prefix + key, unquoted(value));
            continue;
        }
        if (const QByteArray name = blockName(line, "Begin"); !name.isEmpty()) {
            path.append(name);
            prefix += name.toLower() + '.';
            tree.blocks.insert(prefix.left(prefix.size() - 1));
            continue;
        }
        if (const QByteArray name = blockName(line, "End"); !name.isEmpty() && !path.isEmpty()) {
            // An End of an outer block closes the inner one too, as GDAL reads it: that inner
            // block lost its End.
            if (name.compare(path.last(), Qt::CaseInsensitive) != 0 && tree.unclosedBlock.isEmpty())
                tree.unclosedBlock = path.last();
            prefix.chop(path.takeLast().size() + 1);
        }
    }
    if (!path.isEmpty() && tree.unclosedBlock.isEmpty())
        tree.unclosedBlock = path.last();
    return tree;
}

bool has(const HeaderTree& tree, const char* key)
{
    return tree.values.contains(QByteArray(key));
}

QByteArray valueOf(const HeaderTree& tree, const char* key)
{
    return tree.values.value(QByteArray(key));
}

// The name of a field as a header writes it: the last part of its path.
QString fieldName(const char* key)
{
    static const QHash<QByteArray, QString> names = {
        {"byteorder", QStringLiteral("ByteOrder")},
        {"headeroffset", QStringLiteral("HeaderOffset")},
        {"celltype", QStringLiteral("CellType")},
        {"nroflines", QStringLiteral("NrOfLines")},
        {"nrofcellsperline", QStringLiteral("NrOfCellsPerLine")},
        {"nrofbands", QStringLiteral("NrOfBands")},
        {"xdimension", QStringLiteral("Xdimension")},
        {"ydimension", QStringLiteral("Ydimension")},
        {"eastings", QStringLiteral("Eastings")},
        {"northings", QStringLiteral("Northings")},
        {"metersx", QStringLiteral("MetersX")},
        {"metersy", QStringLiteral("MetersY")},
        {"longitude", QStringLiteral("Longitude")},
        {"latitude", QStringLiteral("Latitude")},
        {"registrationcellx", QStringLiteral("RegistrationCellX")},
        {"registrationcelly", QStringLiteral("RegistrationCellY")},
        {"nullcellvalue", QStringLiteral("NullCellValue")},
    };
    QByteArray last(key);
    last = last.mid(last.lastIndexOf('.') + 1);
    return names.value(last, QString::fromLatin1(last));
}

QString missing(const char* key)
{
    return ersText("%1 is missing").arg(fieldName(key));
}

QString garbled(const char* key, const QByteArray& value, const char* what)
{
    return ersText("%1 \"%2\" is %3").arg(fieldName(key), QString::fromUtf8(value), ersText(what));
}

// Reads the whole trimmed text (a leading '+' allowed) as one number: what from_chars says of
// it, or invalid_argument where it is empty or has more after the number.
template <typename Number>
std::errc readAll(const QByteArray& text, Number* value)
{
    const QByteArray t = text.trimmed();
    const char* begin = t.constData();
    const char* end = begin + t.size();
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return std::errc::invalid_argument;
    const auto [ptr, ec] = std::from_chars(begin, end, *value);
    return ptr == end ? ec : std::errc::invalid_argument;
}

// A whole text that is a finite number; `beyondRange` also takes one past the range of a double
// (a null value written as -1.79769313486232E+308 from the rounded largest double).
bool readNumber(const QByteArray& text, double* value, bool beyondRange = false)
{
    const std::errc ec = readAll(text, value);
    if (beyondRange && ec == std::errc::result_out_of_range)
        return true;
    return ec == std::errc() && std::isfinite(*value);
}

bool readWhole(const QByteArray& text, qint64* value)
{
    return readAll(text, value) == std::errc();
}

// An angle as degrees, or degrees:minutes[:seconds].
bool readAngle(const QByteArray& text, double* degrees)
{
    const QList<QByteArray> parts = text.trimmed().split(':');
    if (parts.size() > 3)
        return false;
    double sum = 0.0;
    double scale = 1.0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        double part = 0.0;
        if (!readNumber(parts[i], &part) || (i > 0 && part < 0.0))
            return false;
        sum += std::abs(part) / scale;
        scale *= 60.0;
    }
    *degrees = parts.first().trimmed().startsWith('-') ? -sum : sum;
    return true;
}

int cellTypeBytes(const QByteArray& type)
{
    static const struct {
        const char* name;
        int bytes;
    } types[] = {{"Unsigned8BitInteger", 1},  {"Signed8BitInteger", 1},  {"Unsigned16BitInteger", 2},
                 {"Signed16BitInteger", 2},   {"Unsigned32BitInteger", 4}, {"Signed32BitInteger", 4},
                 {"IEEE4ByteReal", 4},        {"IEEE8ByteReal", 8}};
    for (const auto& t : types) {
        if (type.compare(t.name, Qt::CaseInsensitive) == 0)
            return t.bytes;
    }
    return 0;
}

QString countFault(const HeaderTree& tree, const char* key, qint64* count)
{
    if (!has(tree, key))
        return missing(key);
    if (!readWhole(valueOf(tree, key), count) || *count < 1)
        return garbled(key, valueOf(tree, key), "not a whole number above 0");
    return {};
}

QString numberFault(const HeaderTree& tree, const char* key, bool positive, bool beyondRange = false)
{
    double value = 0.0;
    if (!readNumber(valueOf(tree, key), &value, beyondRange))
        return garbled(key, valueOf(tree, key), "not a number");
    if (positive && !(value > 0.0))
        return garbled(key, valueOf(tree, key), "not a number above 0");
    return {};
}

// The pair of a registration point, both there and readable, or the fault of the first that is not.
QString pairFault(const HeaderTree& tree, const char* first, const char* second, bool angles)
{
    for (const char* key : {first, second}) {
        if (!has(tree, key))
            return missing(key);
        double value = 0.0;
        if (angles ? !readAngle(valueOf(tree, key), &value) : !readNumber(valueOf(tree, key), &value))
            return garbled(key, valueOf(tree, key), angles ? "not an angle" : "not a number");
    }
    return {};
}

// The placement: no cell size and no registration is a grid without a place (read as such);
// either of them asks for the other whole.
QString placementFault(const HeaderTree& tree)
{
    constexpr const char* eastings = "datasetheader.rasterinfo.registrationcoord.eastings";
    constexpr const char* northings = "datasetheader.rasterinfo.registrationcoord.northings";
    constexpr const char* metersX = "datasetheader.rasterinfo.registrationcoord.metersx";
    constexpr const char* metersY = "datasetheader.rasterinfo.registrationcoord.metersy";
    constexpr const char* longitude = "datasetheader.rasterinfo.registrationcoord.longitude";
    constexpr const char* latitude = "datasetheader.rasterinfo.registrationcoord.latitude";
    constexpr const char* xDimension = "datasetheader.rasterinfo.cellinfo.xdimension";
    constexpr const char* yDimension = "datasetheader.rasterinfo.cellinfo.ydimension";
    const bool registration = tree.blocks.contains("datasetheader.rasterinfo.registrationcoord");
    const bool cellInfo = tree.blocks.contains("datasetheader.rasterinfo.cellinfo") || has(tree, xDimension)
                          || has(tree, yDimension);
    if (!registration && !cellInfo)
        return {};
    for (const char* key : {xDimension, yDimension}) {
        if (!has(tree, key))
            return missing(key);
        if (const QString fault = numberFault(tree, key, true); !fault.isEmpty())
            return fault;
    }
    if (!registration)
        return ersText("RegistrationCoord is missing");
    if (has(tree, metersX) || has(tree, metersY))
        return pairFault(tree, metersX, metersY, false);
    if (has(tree, eastings) || has(tree, northings))
        return pairFault(tree, eastings, northings, false);
    if (has(tree, longitude) || has(tree, latitude))
        return pairFault(tree, longitude, latitude, true);
    return missing(eastings);
}

}  // namespace

ErsRasterLayout readErsRasterLayout(const QByteArray& headerText)
{
    ErsRasterLayout layout;
    const HeaderTree tree = parseHeader(headerText);
    auto fail = [&layout](const QString& fault) {
        layout.fault = fault;
        return layout;
    };
    if (!tree.blocks.contains("datasetheader"))
        return fail(ersText("DatasetHeader is missing"));
    if (!tree.unclosedBlock.isEmpty())
        return fail(ersText("%1 End is missing").arg(QString::fromUtf8(tree.unclosedBlock)));
    if (!tree.blocks.contains("datasetheader.rasterinfo"))
        return fail(ersText("RasterInfo is missing"));

    constexpr const char* cellType = "datasetheader.rasterinfo.celltype";
    if (!has(tree, cellType))
        return fail(missing(cellType));
    layout.cellBytes = cellTypeBytes(valueOf(tree, cellType));
    if (layout.cellBytes == 0)
        return fail(garbled(cellType, valueOf(tree, cellType), "not an ER Mapper cell type"));

    // The byte order matters only for cells wider than a byte, but a written one must be one.
    constexpr const char* byteOrder = "datasetheader.byteorder";
    if (has(tree, byteOrder)) {
        const QByteArray order = valueOf(tree, byteOrder);
        if (order.compare("MSBFirst", Qt::CaseInsensitive) != 0 && order.compare("LSBFirst", Qt::CaseInsensitive) != 0)
            return fail(garbled(byteOrder, order, "neither MSBFirst nor LSBFirst"));
    } else if (layout.cellBytes > 1) {
        return fail(missing(byteOrder));
    }

    if (const QString fault = countFault(tree, "datasetheader.rasterinfo.nroflines", &layout.lines); !fault.isEmpty())
        return fail(fault);
    if (const QString fault = countFault(tree, "datasetheader.rasterinfo.nrofcellsperline", &layout.cellsPerLine);
        !fault.isEmpty())
        return fail(fault);
    if (const QString fault = countFault(tree, "datasetheader.rasterinfo.nrofbands", &layout.bands); !fault.isEmpty())
        return fail(fault);

    if (const QString fault = placementFault(tree); !fault.isEmpty())
        return fail(fault);
    for (const char* key : {"datasetheader.rasterinfo.registrationcellx", "datasetheader.rasterinfo.registrationcelly",
                            "datasetheader.rasterinfo.nullcellvalue"}) {
        if (has(tree, key)) {
            const bool nullValue = QByteArray(key).endsWith("nullcellvalue");
            if (const QString fault = numberFault(tree, key, false, nullValue); !fault.isEmpty())
                return fail(fault);
        }
    }
    constexpr const char* headerOffset = "datasetheader.headeroffset";
    if (has(tree, headerOffset)
        && (!readWhole(valueOf(tree, headerOffset), &layout.headerOffset) || layout.headerOffset < 0))
        return fail(garbled(headerOffset, valueOf(tree, headerOffset), "not a whole number of 0 or more"));

    layout.rawData = valueOf(tree, "datasetheader.datasettype").compare("Translated", Qt::CaseInsensitive) != 0;
    layout.dataFile = QString::fromUtf8(valueOf(tree, "datasetheader.datafile"));
    return layout;
}

QString ersHeaderDataFault(const QString& headerPath)
{
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(headerPath));
    auto refuse = [&shown](const QString& reason) { return ersText("%1 does not describe its data: %2.").arg(shown, reason); };
    QFile header(headerPath);
    if (!header.open(QIODevice::ReadOnly))
        return {};  // the reader that opened it says why it cannot
    const ErsRasterLayout layout = readErsRasterLayout(header.readAll());
    if (!layout.fault.isEmpty())
        return refuse(layout.fault);
    if (!layout.rawData)
        return {};
    const QFileInfo info(headerPath);
    const QString dataPath = info.dir().filePath(layout.dataFile.isEmpty() ? info.completeBaseName() : layout.dataFile);
    const QString dataShown = QDir::toNativeSeparators(QDir::cleanPath(dataPath));
    const QFileInfo data(dataPath);
    if (!data.exists())
        return refuse(ersText("its data file %1 is missing").arg(dataShown));
    if (!core::notRegularFileText(dataPath).isEmpty())
        return refuse(ersText("its data file %1 is not a regular file").arg(dataShown));
    // Overflow-safe: a header declaring more than a file can hold is a mismatch like any other.
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    qint64 declared = layout.cellBytes;
    bool fits = true;
    for (const qint64 factor : {layout.cellsPerLine, layout.lines, layout.bands}) {
        fits = fits && declared <= most / factor;
        if (fits)
            declared *= factor;
    }
    fits = fits && declared <= most - layout.headerOffset;
    if (fits)
        declared += layout.headerOffset;
    if (fits && data.size() == declared)
        return {};
    const QString cells = (layout.bands == 1 ? ersText("%1 × %2 cells of %3 bytes in %4 band")
                                             : ersText("%1 × %2 cells of %3 bytes in %4 bands"))
                              .arg(core::readWatchCount(layout.cellsPerLine), core::readWatchCount(layout.lines))
                              .arg(layout.cellBytes)
                              .arg(core::readWatchCount(layout.bands));
    if (!fits)
        return refuse(ersText("%1 take more bytes than a file can hold").arg(cells));
    const QString take = layout.headerOffset > 0
                             ? ersText("the %1 that a %2-byte HeaderOffset and %3 take")
                                   .arg(core::readWatchCount(declared), core::readWatchCount(layout.headerOffset), cells)
                             : ersText("the %1 that %2 take").arg(core::readWatchCount(declared), cells);
    return refuse(ersText("its data file %1 holds %2 bytes, not %3")
                      .arg(dataShown, core::readWatchCount(data.size()), take));
}

}  // namespace grid
