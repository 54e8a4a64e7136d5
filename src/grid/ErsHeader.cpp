#include "grid/ErsHeader.h"

#include "core/Paths.h"
#include "core/ReadWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>

#include <charconv>
#include <cmath>
#include <limits>

namespace grid {

namespace {

QString ersText(const char* text)
{
    return QCoreApplication::translate("ErsHeader", text);
}

// The header as ER Mapper's grammar (and GDAL's reader) has it: items in the order written, each
// a field with its value or a block of items. The root holds the DatasetHeader block.
struct HeaderNode {
    struct Item {
        QByteArray name;
        QByteArray value;
        int child = -1;  // the block's node, -1 for a field
    };
    QList<Item> items;
};

struct HeaderTree {
    QList<HeaderNode> nodes{HeaderNode()};  // nodes[0] is the root
    // The first block left without its End (GDAL reads no header of that kind), as written.
    QByteArray unclosedBlock;
    // A line that is neither a field, a Begin nor an End (GDAL reads no header with one): its
    // number from 1 and its text.
    int unreadableLine = 0;
    QByteArray unreadableText;
};

// The text's physical lines as GDAL reads them: CR, LF, CR LF and LF CR each end one.
class HeaderLines {
public:
    explicit HeaderLines(const QByteArray& text)
        : m_text(text)
    {
    }

    // The number (from 1) of the line read last.
    int lineNumber() const { return m_line; }

    bool next(QByteArray* line)
    {
        if (m_at >= m_text.size())
            return false;
        ++m_line;
        const qsizetype start = m_at;
        while (m_at < m_text.size() && m_text.at(m_at) != '\n' && m_text.at(m_at) != '\r')
            ++m_at;
        *line = m_text.mid(start, m_at - start);
        if (m_at < m_text.size()) {
            const char end = m_text.at(m_at++);
            if (m_at < m_text.size() && (m_text.at(m_at) == '\n' || m_text.at(m_at) == '\r')
                && m_text.at(m_at) != end)
                ++m_at;
        }
        return true;
    }

    // One logical line: a braced list runs on over lines to its closing brace; a '#' outside a
    // quoted string starts a comment to the end of its line; a backslash in a string escapes the
    // next character. False at the end of the text, also within a list.
    bool nextLogical(QByteArray* line)
    {
        line->clear();
        int braces = 0;
        bool inQuote = false;
        bool escaped = false;
        qsizetype i = 0;
        QByteArray physical;
        do {
            if (!next(&physical))
                return false;
            *line += physical;
            for (; i < line->size(); ++i) {
                const char c = line->at(i);
                if (escaped) {
                    escaped = false;
                } else if (c == '"') {
                    inQuote = !inQuote;
                } else if (inQuote) {
                    escaped = c == '\\';
                } else if (c == '{') {
                    ++braces;
                } else if (c == '}') {
                    --braces;
                } else if (c == '#') {
                    line->truncate(i);
                    break;
                }
            }
        } while (braces > 0);
        return true;
    }

private:
    const QByteArray& m_text;
    qsizetype m_at = 0;
    int m_line = 0;
};

// Where " Begin" or " End" (any case) is in the line, -1 when it is not.
qsizetype keywordAt(const QByteArray& line, const char* keyword)
{
    return line.toLower().indexOf(QByteArray(keyword).toLower());
}

// Reads the items of the block at `node` up to its End. False when the text ends first or a line
// cannot be read.
bool parseBlock(HeaderLines& lines, HeaderTree& tree, int node, const QByteArray& name, int depth,
                QByteArray* mismatched)
{
    if (depth > 100)
        return false;
    QByteArray line;
    while (lines.nextLogical(&line)) {
        if (const qsizetype equals = line.indexOf('='); equals >= 0) {
            tree.nodes[node].items.append({line.left(equals).trimmed(), line.mid(equals + 1).trimmed(), -1});
        } else if (const qsizetype begin = keywordAt(line, " Begin"); begin >= 0) {
            const QByteArray childName = line.left(begin).trimmed();
            const int child = int(tree.nodes.size());
            tree.nodes.append(HeaderNode());
            tree.nodes[node].items.append({childName, {}, child});
            if (!parseBlock(lines, tree, child, childName, depth + 1, mismatched))
                return false;
        } else if (const qsizetype end = keywordAt(line, " End"); end >= 0) {
            // Any End closes the innermost block, as GDAL reads it; one naming an outer block
            // means this one lost its own, which shows when the text then ends inside a block.
            if (mismatched->isEmpty() && line.left(end).trimmed().compare(name, Qt::CaseInsensitive) != 0)
                *mismatched = name;
            return true;
        } else if (!line.trimmed().isEmpty()) {
            tree.unreadableLine = lines.lineNumber();
            tree.unreadableText = line.trimmed();
            return false;
        }
    }
    if (tree.unclosedBlock.isEmpty())
        tree.unclosedBlock = mismatched->isEmpty() ? name : *mismatched;
    return false;
}

HeaderTree parseHeader(const QByteArray& text)
{
    HeaderTree tree;
    HeaderLines lines(text);
    QByteArray line;
    while (lines.nextLogical(&line)) {
        const qsizetype begin = keywordAt(line, " Begin");
        if (begin < 0)
            continue;
        const QByteArray name = line.left(begin).trimmed();
        if (name.compare("DatasetHeader", Qt::CaseInsensitive) != 0)
            continue;
        tree.nodes.append(HeaderNode());
        tree.nodes[0].items.append({name, {}, 1});
        QByteArray mismatched;
        parseBlock(lines, tree, 1, name, 1, &mismatched);
        break;
    }
    return tree;
}

// The item a lower-case dotted path names, found as GDAL finds it: the first item of each name
// (any case) on the way, null when there is none or a field stands where a block should.
const HeaderNode::Item* findItem(const HeaderTree& tree, const char* key)
{
    const QList<QByteArray> parts = QByteArray(key).split('.');
    int node = 0;
    const HeaderNode::Item* found = nullptr;
    for (qsizetype p = 0; p < parts.size(); ++p) {
        if (node < 0)
            return nullptr;
        found = nullptr;
        for (const HeaderNode::Item& item : tree.nodes[node].items) {
            if (item.name.compare(parts[p], Qt::CaseInsensitive) == 0) {
                found = &item;
                break;
            }
        }
        if (!found)
            return nullptr;
        node = found->child;
    }
    return found;
}

bool hasBlock(const HeaderTree& tree, const char* key)
{
    const HeaderNode::Item* item = findItem(tree, key);
    return item && item->child >= 0;
}

bool has(const HeaderTree& tree, const char* key)
{
    const HeaderNode::Item* item = findItem(tree, key);
    return item && item->child < 0;
}

// A field's value; a quoted one without its quotes (the first and last character, as GDAL takes them).
QByteArray valueOf(const HeaderTree& tree, const char* key)
{
    const HeaderNode::Item* item = findItem(tree, key);
    if (!item || item->child >= 0)
        return {};
    if (item->value.startsWith('"'))
        return item->value.size() < 2 ? QByteArray() : item->value.mid(1, item->value.size() - 2);
    return item->value;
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
    const bool registration = hasBlock(tree, "datasetheader.rasterinfo.registrationcoord");
    const bool cellInfo = hasBlock(tree, "datasetheader.rasterinfo.cellinfo") || has(tree, xDimension)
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
    // In the order GDAL looks for them; MetersX/MetersY (a raw space) place nothing there.
    if (has(tree, eastings) || has(tree, northings))
        return pairFault(tree, eastings, northings, false);
    if (has(tree, longitude) || has(tree, latitude))
        return pairFault(tree, longitude, latitude, true);
    if (has(tree, metersX) || has(tree, metersY))
        return pairFault(tree, metersX, metersY, false);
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
    if (!hasBlock(tree, "datasetheader"))
        return fail(ersText("DatasetHeader is missing"));
    layout.rawData = valueOf(tree, "datasetheader.datasettype").compare("Translated", Qt::CaseInsensitive) != 0;
    layout.dataFile = QString::fromUtf8(valueOf(tree, "datasetheader.datafile"));
    if (tree.unreadableLine > 0)
        return fail(ersText("line %1 \"%2\" is not a field, a Begin or an End")
                        .arg(tree.unreadableLine)
                        .arg(QString::fromUtf8(tree.unreadableText)));
    if (!tree.unclosedBlock.isEmpty())
        return fail(ersText("%1 End is missing").arg(QString::fromUtf8(tree.unclosedBlock)));
    if (!hasBlock(tree, "datasetheader.rasterinfo"))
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

    return layout;
}

namespace {

// The header's layout and the path of the data file it names.
ErsRasterLayout layoutAt(const QString& headerPath, QString* dataPath, bool* read)
{
    QFile header(headerPath);
    *read = header.open(QIODevice::ReadOnly);
    if (!*read)
        return {};
    const ErsRasterLayout layout = readErsRasterLayout(header.readAll());
    const QFileInfo info(headerPath);
    *dataPath = info.dir().filePath(layout.dataFile.isEmpty() ? info.completeBaseName() : layout.dataFile);
    return layout;
}

QString refusalOf(const QString& headerPath, const QString& reason)
{
    return ersText("%1 does not describe its data: %2.").arg(QDir::toNativeSeparators(QDir::cleanPath(headerPath)), reason);
}

QString notRegularDataFile(const QString& dataPath)
{
    return ersText("its data file %1 is not a regular file").arg(QDir::toNativeSeparators(QDir::cleanPath(dataPath)));
}

}  // namespace

QString ersDataFileFault(const QString& headerPath)
{
    QString dataPath;
    bool read = false;
    const ErsRasterLayout layout = layoutAt(headerPath, &dataPath, &read);
    if (!read)
        return {};
    if (QFileInfo::exists(dataPath) && !core::notRegularFileText(dataPath).isEmpty())
        return refusalOf(headerPath, notRegularDataFile(dataPath));
    return {};
}

QString ersHeaderDataFault(const QString& headerPath)
{
    auto refuse = [&headerPath](const QString& reason) { return refusalOf(headerPath, reason); };
    QString dataPath;
    bool read = false;
    const ErsRasterLayout layout = layoutAt(headerPath, &dataPath, &read);
    if (!read)
        return {};  // the reader that opened it says why it cannot
    if (!layout.fault.isEmpty())
        return refuse(layout.fault);
    const QString dataShown = QDir::toNativeSeparators(QDir::cleanPath(dataPath));
    const QFileInfo data(dataPath);
    // A translated dataset's data file is another format's, opened by GDAL all the same.
    if (data.exists() && !core::notRegularFileText(dataPath).isEmpty())
        return refuse(notRegularDataFile(dataPath));
    if (!layout.rawData)
        return {};
    if (!data.exists())
        return refuse(ersText("its data file %1 is missing").arg(dataShown));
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
