#include "digitising/SurfaceCsv.h"

#include "core/CdiValues.h"
#include "core/Line.h"
#include "core/NumberParse.h"
#include "core/QuotedText.h"
#include "datareaders/DelimitedText.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>

namespace core::digitising {

const char* const kSurfaceCsvHeader =
    "Line,Station,East,North,RL,LocalEast,LocalNorth,Resistivity,Depth,Layer,Conductance,EndPoint,Original,"
    "LogRes,AutoPickMode,AutoPickPrimary,AutoPickSecondary,AutoPickTertiary,AutoPickStop,AutoPickInterpolate";

namespace {


bool primaryIsDerived(int mode)
{
    return mode == AutoPickFixedDepth || mode == AutoPickFixedRl || mode == AutoPickDem;
}

QStringView cellAt(const QStringList& cells, int column)
{
    return column >= 0 && column < cells.size() ? QStringView(cells.at(column)) : QStringView();
}

double numberCell(QStringView cell)
{
    cell = cell.trimmed();
    if (cell.isEmpty())
        return core::kNaN;
    return core::parseDouble(cell).value_or(core::kNaN);
}

bool boolCell(QStringView cell)
{
    return parseCsvBool(cell.toString());
}

void writeNumber(QTextStream& out, double value, int decimals)
{
    out << ',';
    if (std::isfinite(value))
        out << QString::number(value, 'f', decimals);
}

Node nodeFromCells(const QStringList& cells, const SurfaceCsvColumns& c)
{
    Node node;
    node.line = cellAt(cells, c.line).trimmed().toString();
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
    if (!std::isfinite(node.resistivity) && std::isfinite(logRes))
        node.resistivity = std::pow(10.0, logRes);
    const QStringView mode = cellAt(cells, c.autoPickMode);
    if (!mode.isEmpty())
        node.autoPickRule.mode = autoPickModeFromName(mode.toString());
    const QStringView primary = cellAt(cells, c.autoPickPrimary);
    if (!primary.isEmpty())
        node.autoPickRule.primary = primaryIsDerived(node.autoPickRule.mode) ? core::kNaN : numberCell(primary);
    const QStringView secondary = cellAt(cells, c.autoPickSecondary);
    if (!secondary.isEmpty())
        node.autoPickRule.secondary = numberCell(secondary);
    const QStringView tertiary = cellAt(cells, c.autoPickTertiary);
    if (!tertiary.isEmpty())
        node.autoPickRule.tertiary = numberCell(tertiary);
    node.autoPickStop = boolCell(cellAt(cells, c.autoPickStop));
    node.autoPickRule.interpolate = boolCell(cellAt(cells, c.autoPickInterpolate));
    return node;
}

QStringList splitRow(const QString& trimmed)
{
    // Only a quoted line name needs the quote-aware split; plain rows split at every comma.
    if (trimmed.contains(QLatin1Char('"')))
        return qirdata::splitDelimitedLine(trimmed, QLatin1Char(','));
    return trimmed.split(QLatin1Char(','));
}

}  // namespace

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

QString surfaceCsvPath(const QString& cdiPath, int surfaceIndex)
{
    QString base = sanitiseFileName(QFileInfo(cdiPath).completeBaseName(), lineNameFromPath(cdiPath));
    if (base.isEmpty())
        base = QStringLiteral("line_%1").arg(surfaceIndex);
    return QStringLiteral("%1-inter%2.csv").arg(base).arg(surfaceIndex);
}

QString normaliseCsvHeaderCell(const QString& text)
{
    QString cell = text.trimmed().toLower();
    cell.remove(QLatin1Char('_'));
    cell.remove(QLatin1Char(' '));
    return cell;
}

bool parseCsvBool(const QString& text)
{
    const QString value = text.trimmed().toLower();
    return value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes");
}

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

SurfaceCsvRead readSurfaceCsvFile(const QString& filePath, QList<Node>& nodes)
{
    QFile file(filePath);
    if (!file.exists())
        return SurfaceCsvRead::Missing;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return SurfaceCsvRead::Unreadable;
    QTextStream in(&file);
    SurfaceCsvColumns columns;
    bool haveHeader = false;
    QString text;
    QList<Node> read;
    while (in.readLineInto(&text)) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (haveHeader ? text.startsWith(QLatin1Char('#')) : trimmed.startsWith(QLatin1Char('#')))
            continue;
        const QStringList cells = splitRow(trimmed);
        if (!haveHeader) {
            if (!parseSurfaceCsvHeader(cells, columns))
                return SurfaceCsvRead::Unreadable;
            haveHeader = true;
            continue;
        }
        read.append(nodeFromCells(cells, columns));
    }
    if (in.status() != QTextStream::Ok || file.error() != QFileDevice::NoError)
        return SurfaceCsvRead::Unreadable;
    // A file with nothing in it holds no nodes to lose; one with text but no header is refused above.
    nodes.append(read);
    return SurfaceCsvRead::Read;
}

bool readSurfaceCsv(const QString& filePath, QList<Node>& nodes)
{
    readSurfaceCsvFile(filePath, nodes);
    return !nodes.isEmpty();
}

void writeSurfaceCsvRows(QTextStream& out, const QList<Node>& nodes, const core::Line* line, const QString& cdiPath,
                         int cdiDataType, double dataScalar)
{
    out << kSurfaceCsvHeader << '\n';
    const QString fallbackName = core::quoteCsvField(lineNameForCdi(line, cdiPath));
    for (const Node& node : nodes) {
        double east = node.east, north = node.north, resistivity = node.resistivity, depth = node.depth;
        double logRes = core::kNaN;
        const bool blankThreshold = node.autoPickRule.mode == AutoPickCdiThreshold && !std::isfinite(node.rl);
        if (blankThreshold) {
            resistivity = core::kNaN;
            depth = core::kNaN;
        } else if (line) {
            const core::SectionSample sample =
                core::sampleSectionValueAt(*line, node.station, node.rl, cdiDataType, dataScalar);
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
        if (std::isfinite(resistivity) && !std::isfinite(logRes))
            logRes = std::log10(resistivity > 0.0 ? resistivity : 1e-12);

        const QString name = node.line.trimmed();
        out << (name.isEmpty() ? fallbackName : core::quoteCsvField(name));
        writeNumber(out, node.station, 1);
        writeNumber(out, east, 1);
        writeNumber(out, north, 1);
        writeNumber(out, node.rl, 1);
        writeNumber(out, node.station, 1);
        writeNumber(out, line ? core::stationAt(line->stationDefinition, east, north) : core::kNaN, 1);
        writeNumber(out, resistivity, 3);
        writeNumber(out, depth, 1);
        writeNumber(out, node.layer, 3);
        writeNumber(out, node.conductance, 3);
        out << ',' << (node.endPoint ? '1' : '0') << ',' << (node.original ? '1' : '0');
        writeNumber(out, logRes, 6);
        out << ',' << autoPickModeName(node.autoPickRule.mode);
        writeNumber(out, primaryIsDerived(node.autoPickRule.mode) ? core::kNaN : node.autoPickRule.primary, 6);
        writeNumber(out, node.autoPickRule.secondary, 6);
        writeNumber(out, node.autoPickRule.tertiary, 6);
        out << ',' << (node.autoPickStop ? '1' : '0') << ',' << (node.autoPickRule.interpolate ? '1' : '0') << '\n';
    }
}

}  // namespace core::digitising
