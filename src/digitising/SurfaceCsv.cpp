/*
 * Converts the digitised nodes of a surface to CSV text and back. Reading goes from raw bytes
 * through splitRow to nodeFromCells, and the header row decides which position feeds which field,
 * so a file may order its columns freely. Writing follows the fixed order of kSurfaceCsvHeader and
 * fills a node's gaps from the line's section. An unset number is an empty cell in the text and
 * NaN in memory, in both directions.
 */
#include "digitising/SurfaceCsv.h"

#include "core/CdiValues.h"
#include "core/Line.h"
#include "core/NumberParse.h"
#include "core/Paths.h"
#include "core/QuotedText.h"
#include "datareaders/DelimitedText.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace core::digitising {

// surfaceCsvText writes its cells by position, so this order must match its appends. LocalEast and
// LocalNorth have no entry in parseSurfaceCsvHeader and are ignored on reading.
const char* const kSurfaceCsvHeader =
    "Line,Station,East,North,RL,LocalEast,LocalNorth,Resistivity,Depth,Layer,Conductance,EndPoint,Original,"
    "LogRes,AutoPickMode,AutoPickPrimary,AutoPickSecondary,AutoPickTertiary,AutoPickStop,AutoPickInterpolate";

namespace {


// For these modes the primary value is left out of the file: the writer blanks the cell and the
// reader sets NaN even if the cell holds a number. Both sides must use the same test.
bool primaryIsDerived(int mode)
{
    return mode == AutoPickFixedDepth || mode == AutoPickFixedRl || mode == AutoPickDem;
}

using Cells = std::vector<QByteArrayView>;

// An absent column (-1) and a row shorter than the header both give an empty view, so the cell
// parsers must accept empty input.
QByteArrayView cellAt(const Cells& cells, int column)
{
    return column >= 0 && size_t(column) < cells.size() ? cells[size_t(column)] : QByteArrayView();
}

double numberCell(QByteArrayView cell)
{
    cell = cell.trimmed();
    if (cell.isEmpty())
        return core::kNaN;
    // Text that does not parse leaves the field unset; it does not reject the row.
    return core::parseDouble(std::string_view(cell.data(), size_t(cell.size()))).value_or(core::kNaN);
}

bool boolCell(QByteArrayView cell)
{
    cell = cell.trimmed();
    return cell == "1" || cell.compare("true", Qt::CaseInsensitive) == 0 || cell.compare("yes", Qt::CaseInsensitive) == 0;
}

QString textCell(QByteArrayView cell)
{
    return QString::fromUtf8(cell).trimmed();
}

// Fixed notation with a '.' whatever the locale; an empty cell for a value that is not finite.
void appendNumber(QByteArray& out, double value, int decimals)
{
    // The separator goes first, even for a blank value, so later cells keep their column. The
    // caller therefore writes the first cell of a row itself.
    out.append(',');
    if (!std::isfinite(value))
        return;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ptr - buffer);
}

Node nodeFromCells(const Cells& cells, const SurfaceCsvColumns& c)
{
    Node node;
    node.line = textCell(cellAt(cells, c.line));
    node.station = numberCell(cellAt(cells, c.station));
    node.rl = numberCell(cellAt(cells, c.rl));
    node.east = numberCell(cellAt(cells, c.east));
    node.north = numberCell(cellAt(cells, c.north));
    node.resistivity = numberCell(cellAt(cells, c.resistivity));
    node.depth = numberCell(cellAt(cells, c.depth));
    node.layer = numberCell(cellAt(cells, c.layer));
    node.conductance = numberCell(cellAt(cells, c.conductance));
    node.endPoint = boolCell(cellAt(cells, c.endPoint));
    node.original = boolCell(cellAt(cells, c.original));
    const double logRes = numberCell(cellAt(cells, c.logRes));
    // LogRes steps in only when Resistivity is blank or unreadable: a LogRes of 2 then gives 10^2
    // = 100.
    if (!std::isfinite(node.resistivity) && std::isfinite(logRes))
        node.resistivity = std::pow(10.0, logRes);
    const QByteArrayView mode = cellAt(cells, c.autoPickMode);
    if (!mode.isEmpty())
        node.autoPickRule.mode = autoPickModeFromName(QString::fromUtf8(mode));
    const QByteArrayView primary = cellAt(cells, c.autoPickPrimary);
    // Depends on the mode read just above: a primary cell of 25 gives NaN for FixedDepth but 25
    // for ConductiveTop. An empty cell keeps the rule's default.
    if (!primary.isEmpty())
        node.autoPickRule.primary = primaryIsDerived(node.autoPickRule.mode) ? core::kNaN : numberCell(primary);
    const QByteArrayView secondary = cellAt(cells, c.autoPickSecondary);
    if (!secondary.isEmpty())
        node.autoPickRule.secondary = numberCell(secondary);
    const QByteArrayView tertiary = cellAt(cells, c.autoPickTertiary);
    if (!tertiary.isEmpty())
        node.autoPickRule.tertiary = numberCell(tertiary);
    node.autoPickStop = boolCell(cellAt(cells, c.autoPickStop));
    node.autoPickRule.interpolate = boolCell(cellAt(cells, c.autoPickInterpolate));
    return node;
}

// Only a quoted line name needs the quote-aware split; plain rows split at every comma.
void splitRow(QByteArrayView trimmed, Cells& cells, QList<QByteArray>& storage)
{
    // The cells are views, into storage for a quoted row and otherwise into the caller's buffer.
    // The next call reuses storage, so a row must be turned into a node before the next one is
    // split.
    cells.clear();
    if (trimmed.contains('"')) {
        storage.clear();
        for (const QString& cell : qirdata::splitDelimitedLine(QString::fromUtf8(trimmed), QLatin1Char(',')))
            storage.append(cell.toUtf8());
        for (const QByteArray& cell : std::as_const(storage))
            cells.push_back(cell);
        return;
    }
    qsizetype from = 0;
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        // Running one step past the end closes the last cell, which has no comma after it: "a,,b"
        // gives a, empty, b, and "a," gives a and an empty cell.
        if (i == trimmed.size() || trimmed[i] == ',') {
            cells.push_back(trimmed.sliced(from, i - from));
            from = i + 1;
        }
    }
}

}  // namespace

// Replaces characters that Windows forbids in file names, path separators included, so a:b/c
// becomes a_b_c. The result is empty when name and fallback are both blank; surfaceCsvPath covers
// that case.
QString sanitiseFileName(const QString& name, const QString& fallback)
{
    QString text = name.trimmed();
    if (text.isEmpty())
        text = fallback.trimmed();
    for (QChar& ch : text) {
        switch (ch.unicode()) {
        case '\\': case '/': case '<': case '>': case ':': case '"': case '|': case '?': case '*':
            ch = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    return text.trimmed();
}

// Returns a bare file name without a folder. For survey/L10.v2.cdi and surface 3 it is
// L10.v2-inter3.csv; an empty path gives line_3-inter3.csv.
QString surfaceCsvPath(const QString& cdiPath, int surfaceIndex)
{
    QString base = sanitiseFileName(QFileInfo(cdiPath).completeBaseName(), lineNameFromPath(cdiPath));
    if (base.isEmpty())
        base = QStringLiteral("line_%1").arg(surfaceIndex);
    return QStringLiteral("%1-inter%2.csv").arg(base).arg(surfaceIndex);
}

// Lets headers differ in case, spaces and underscores: "Auto_Pick Mode" becomes autopickmode. The
// name table in parseSurfaceCsvHeader must hold this form.
QString normaliseCsvHeaderCell(const QString& text)
{
    QString cell = text.trimmed().toLower();
    cell.remove(QLatin1Char('_'));
    cell.remove(QLatin1Char(' '));
    return cell;
}

bool parseCsvBool(const QString& text)
{
    return boolCell(text.toUtf8());
}

// Unknown names are skipped, and when a column or its alias occurs twice the later position wins.
// Line, Station and RL are required; on failure the positions may be partly filled.
bool parseSurfaceCsvHeader(const QStringList& cells, SurfaceCsvColumns& c)
{
    if (cells.isEmpty())
        return false;
    c = SurfaceCsvColumns{};
    const std::pair<const char*, int SurfaceCsvColumns::*> names[] = {
        {"station", &SurfaceCsvColumns::station},
        {"rl", &SurfaceCsvColumns::rl},
        {"line", &SurfaceCsvColumns::line},
        {"linekey", &SurfaceCsvColumns::line},
        {"east", &SurfaceCsvColumns::east},
        {"north", &SurfaceCsvColumns::north},
        {"resistivity", &SurfaceCsvColumns::resistivity},
        {"depth", &SurfaceCsvColumns::depth},
        {"layer", &SurfaceCsvColumns::layer},
        {"conductance", &SurfaceCsvColumns::conductance},
        {"endpoint", &SurfaceCsvColumns::endPoint},
        {"original", &SurfaceCsvColumns::original},
        {"logres", &SurfaceCsvColumns::logRes},
        {"autopickmode", &SurfaceCsvColumns::autoPickMode},
        {"autopickprimary", &SurfaceCsvColumns::autoPickPrimary},
        {"autopicksecondary", &SurfaceCsvColumns::autoPickSecondary},
        {"autopicktertiary", &SurfaceCsvColumns::autoPickTertiary},
        {"autopickstop", &SurfaceCsvColumns::autoPickStop},
        {"autopickinterpolate", &SurfaceCsvColumns::autoPickInterpolate},
    };
    for (int i = 0; i < cells.size(); ++i) {
        const QString cell = normaliseCsvHeaderCell(cells.at(i));
        if (cell.isEmpty())
            continue;
        for (const auto& [name, member] : names)
            if (cell == QLatin1String(name))
                c.*member = i;
    }
    return c.line >= 0 && c.station >= 0 && c.rl >= 0;
}

// Rows gather in a local list that is handed over only at the end, so nodes stays untouched unless
// the result is Read.
SurfaceCsvRead readSurfaceCsvFile(const QString& filePath, QList<Node>& nodes)
{
    QFile file(filePath);
    if (!file.exists())
        return SurfaceCsvRead::Missing;
    if (!core::checkRegularFile(filePath, nullptr) || !file.open(QIODevice::ReadOnly))
        return SurfaceCsvRead::Unreadable;
    const QByteArray data = file.readAll();
    // On a failed read readAll returns the bytes it has so far, so without this check a cut-off
    // file would pass as complete.
    if (file.error() != QFileDevice::NoError)
        return SurfaceCsvRead::Unreadable;
    QByteArrayView rest(data);
    // Dropping the UTF-8 byte order mark lets a # at the very start of the file still count as a
    // comment.
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    SurfaceCsvColumns columns;
    bool haveHeader = false;
    Cells cells;
    QList<QByteArray> storage;
    QList<Node> read;
    read.reserve(rest.count('\n') + 1);
    while (!rest.isEmpty()) {
        // Rows are cut at newlines before quotes are looked at, so a quoted cell cannot span
        // lines.
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView text = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (text.endsWith('\r'))
            text.chop(1);
        const QByteArrayView trimmed = text.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Before the header an indented # still starts a comment. After it only a # in the first
        // column does, so a row with blanks before the # is kept as data.
        if (haveHeader ? text.startsWith('#') : trimmed.startsWith('#'))
            continue;
        splitRow(trimmed, cells, storage);
        if (!haveHeader) {
            QStringList header;
            for (QByteArrayView cell : cells)
                header.append(QString::fromUtf8(cell));
            if (!parseSurfaceCsvHeader(header, columns))
                return SurfaceCsvRead::Unreadable;
            haveHeader = true;
            continue;
        }
        read.append(nodeFromCells(cells, columns));
    }
    // A file with nothing in it holds no nodes to lose; one with text but no header is refused above.
    if (nodes.isEmpty())
        nodes = std::move(read);
    else
        nodes.append(read);
    return SurfaceCsvRead::Read;
}

// Drops the status, so a missing and an unreadable file look alike here, and nodes already in the
// list make the result true whatever the file held.
bool readSurfaceCsv(const QString& filePath, QList<Node>& nodes)
{
    readSurfaceCsvFile(filePath, nodes);
    return !nodes.isEmpty();
}

QByteArray surfaceCsvText(const QList<Node>& nodes, const core::Line* line, const QString& cdiPath, int cdiDataType,
                          double dataScalar)
{
    QByteArray out;
    out.reserve(64 + nodes.size() * 160);
    out.append(kSurfaceCsvHeader).append('\n');
    const QByteArray fallbackName = core::quoteCsvField(lineNameForCdi(line, cdiPath)).toUtf8();
    // Built once for all rows. The loop uses it only when line is set, and runs only when there
    // are nodes, so it holds a sampler whenever it is dereferenced.
    std::optional<core::SectionSampler> sampler;
    if (line && !nodes.isEmpty())
        sampler.emplace(*line, cdiDataType, dataScalar);
    for (const Node& node : nodes) {
        double east = node.east, north = node.north, resistivity = node.resistivity, depth = node.depth;
        double logRes = core::kNaN;
        // A CdiThreshold node without an RL keeps its row, but Resistivity, Depth and LogRes are
        // written blank whatever the node holds, and the section is not sampled.
        const bool blankThreshold = node.autoPickRule.mode == AutoPickCdiThreshold && !std::isfinite(node.rl);
        if (blankThreshold) {
            resistivity = core::kNaN;
            depth = core::kNaN;
        } else if (line) {
            const core::SectionSample sample = sampler->at(node.station, node.rl);
            if (sample.valid) {
                if (!std::isfinite(east))
                    east = sample.east;
                if (!std::isfinite(north))
                    north = sample.north;
                if (!std::isfinite(depth))
                    depth = sample.depth;
                if (!std::isfinite(resistivity))
                    resistivity = sample.value;
                logRes = sample.log10Value;
            }
        }
        // Zero and negative values have no logarithm, so they are floored at 1e-12: 100 gives 2
        // and 0 gives -12.
        if (std::isfinite(resistivity) && !std::isfinite(logRes))
            logRes = std::log10(resistivity > 0.0 ? resistivity : 1e-12);

        const QString name = node.line.trimmed();
        out.append(name.isEmpty() ? fallbackName : core::quoteCsvField(name).toUtf8());
        appendNumber(out, node.station, 1);
        appendNumber(out, east, 1);
        appendNumber(out, north, 1);
        appendNumber(out, node.rl, 1);
        // LocalEast repeats the station; LocalNorth is computed from the completed east and north
        // and stays blank without a line.
        appendNumber(out, node.station, 1);
        appendNumber(out, line ? core::stationAt(line->stationDefinition, east, north) : core::kNaN, 1);
        appendNumber(out, resistivity, 3);
        appendNumber(out, depth, 1);
        appendNumber(out, node.layer, 3);
        appendNumber(out, node.conductance, 3);
        out.append(node.endPoint ? ",1" : ",0").append(node.original ? ",1" : ",0");
        appendNumber(out, logRes, 6);
        out.append(',').append(autoPickModeName(node.autoPickRule.mode).toLatin1());
        appendNumber(out, primaryIsDerived(node.autoPickRule.mode) ? core::kNaN : node.autoPickRule.primary, 6);
        appendNumber(out, node.autoPickRule.secondary, 6);
        appendNumber(out, node.autoPickRule.tertiary, 6);
        out.append(node.autoPickStop ? ",1" : ",0").append(node.autoPickRule.interpolate ? ",1\n" : ",0\n");
    }
    return out;
}

}  // namespace core::digitising
