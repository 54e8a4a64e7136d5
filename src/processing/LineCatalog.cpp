/*
 * Lists a project's survey lines with key, label and plan bounds, and derives from them the
 * choices an export needs: which lines take part, typical spacings and cell sizes, and output file
 * names. The catalog is built once from the dataset, and the line spacing, united bounds and line
 * selection then work on that list alone. Station spacing and section cell sizes go back to the
 * dataset. The estimates all end in positiveMedian, so a few odd lines or repeated stations shift
 * them little. Selections match on the key, not on the label shown to the user.
 */
#include "processing/LineCatalog.h"

#include "core/ProjectDataset.h"
#include "heatmap/SectionCells.h"
#include "processing/GridExportRequest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace processing {
namespace {

QString pathBaseName(const core::ProjectDataset& dataset, int index)
{
    const QString path = dataset.linePathAt(index).trimmed();
    return path.isEmpty() ? QString() : QFileInfo(path).completeBaseName().trimmed();
}

QString trPlanGridExport(const char* text)
{
    return QCoreApplication::translate("PlanGridExport", text);
}

}  // namespace

// Tries name, id and path base name in that order, each trimmed, so a name of blanks counts as
// missing. An index outside dataset.lines gets the numbered fallback at once: index 4 gives
// "line_5".
QString lineKeyAt(const core::ProjectDataset& dataset, int index)
{
    const QString fallback = QStringLiteral("line_%1").arg(index + 1);
    if (index < 0 || index >= dataset.lines.size())
        return fallback;
    const core::Line& line = dataset.lines[index];
    for (const QString& candidate : {line.name.trimmed(), line.id.trimmed(), pathBaseName(dataset, index)}) {
        if (!candidate.isEmpty())
            return candidate;
    }
    return fallback;
}

QList<LineCatalogEntry> collectLineCatalog(const core::ProjectDataset& dataset)
{
    QList<LineCatalogEntry> catalog;
    // Paths can outnumber loaded lines. The extra entries get a key and a label but no azimuth or
    // bounds.
    const int count = int(std::max(dataset.lines.size(), dataset.linePaths().size()));
    catalog.reserve(count);
    for (int j = 0; j < count; ++j) {
        LineCatalogEntry entry;
        entry.index = j;
        entry.key = lineKeyAt(dataset, j);
        const bool isLine = j < dataset.lines.size();
        if (isLine)
            entry.label = dataset.lines[j].name.trimmed();
        if (entry.label.isEmpty())
            entry.label = pathBaseName(dataset, j);
        if (entry.label.isEmpty())
            entry.label = entry.key;
        if (isLine) {
            const core::Line& line = dataset.lines[j];
            entry.azimuthDegrees = line.azimuthDegrees;
            // Inverted infinities let the first located station set all four limits. Without one
            // they stay infinite, so `any` keeps them out of the rectangle.
            double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
            bool any = false;
            for (const core::Station& s : line.stations) {
                if (!std::isfinite(s.easting) || !std::isfinite(s.northing))
                    continue;
                any = true;
                minX = std::min(minX, s.easting);
                maxX = std::max(maxX, s.easting);
                minY = std::min(minY, s.northing);
                maxY = std::max(maxY, s.northing);
            }
            if (any) {
                entry.bounds = QRectF(QPointF(minX, minY), QPointF(maxX, maxY)).normalized();
                // QRectF::isValid needs a width and a height above zero. A line with one located
                // station, or one running exactly along an axis, therefore keeps boundsValid
                // false.
                entry.boundsValid = entry.bounds.isValid();
            }
        }
        catalog.append(entry);
    }
    return catalog;
}

QRectF unitedLineBounds(const QList<LineCatalogEntry>& catalog)
{
    QRectF united;
    for (const LineCatalogEntry& entry : catalog) {
        const QRectF b = entry.bounds.normalized();
        if (!entry.boundsValid || !(b.width() > 0) || !(b.height() > 0))
            continue;
        // A null rectangle marks that nothing has been united yet, so the first valid bounds are
        // taken as they are and the origin does not enter the union.
        united = united.isNull() ? b : united.united(b);
    }
    return united.normalized();
}

// Any regular-expression character other than * and ? makes the whole filter a regular expression.
// "L1*" is a wildcard and must cover the whole key, while "L1.*" is an expression and also matches
// inside "XL10". Plain "L1" is an expression too and so finds "L10".
QRegularExpression lineFilterExpression(const QString& filter)
{
    static const QRegularExpression regexCharacters(QStringLiteral("[\\[\\]\\(\\)\\{\\}\\+\\|\\\\\\.\\^\\$]"));
    const bool wildcard = (filter.contains(QLatin1Char('*')) || filter.contains(QLatin1Char('?')))
                          && !filter.contains(regexCharacters);
    if (wildcard)
        return QRegularExpression(QRegularExpression::wildcardToRegularExpression(filter),
                                  QRegularExpression::CaseInsensitiveOption);
    return QRegularExpression(filter, QRegularExpression::CaseInsensitiveOption);
}

// The list is taken by value because it is filtered and sorted in place. For {5, NaN, -1, 3} the
// values 3 and 5 remain and their mean, 4, is returned; an odd count returns the middle value
// itself.
double positiveMedian(QList<double> values, double fallback)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v) || !(v > 0); }),
                 values.end());
    if (values.isEmpty())
        return fallback;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Finds the largest group of roughly parallel lines, takes the distance from each of its lines to
// the nearest parallel one, and returns the median. North-south lines centred at eastings 0, 100
// and 300 have nearest distances 100, 100 and 200, so the result is 100.
double estimateLineSpacing(const QList<LineCatalogEntry>& catalog)
{
    struct Placed {
        QPointF centre;
        double azimuth;  // radians, clockwise from north, folded into [0, pi)
    };
    QList<Placed> placed;
    for (const LineCatalogEntry& entry : catalog) {
        if (!entry.boundsValid || !entry.bounds.isValid())
            continue;
        double azimuth = entry.azimuthDegrees;
        // Without a recorded azimuth the bounds' longer side is the line's way.
        if (!std::isfinite(azimuth))
            azimuth = entry.bounds.width() >= entry.bounds.height() ? 90.0 : 0.0;
        // std::fmod keeps the sign of its first argument, hence the added 180 and the second fmod:
        // -10 becomes 170 and 190 becomes 10. A line and its reverse thus share one azimuth.
        placed.append({entry.bounds.center(), std::fmod(std::fmod(azimuth, 180.0) + 180.0, 180.0) * M_PI / 180.0});
    }
    // Spacing is a property of the survey lines: tie lines across them keep to themselves.
    const auto parallel = [](const Placed& a, const Placed& b) {
        const double turn = std::abs(a.azimuth - b.azimuth);
        // Directions wrap at pi, so the shorter turn counts: 175 and 5 degrees differ by 170 one
        // way but by 10 the other, and are parallel.
        return std::min(turn, M_PI - turn) <= 20.0 * M_PI / 180.0;
    };
    qsizetype mostParallel = 0;
    const Placed* survey = nullptr;
    for (const Placed& a : placed) {
        const qsizetype count = std::count_if(placed.cbegin(), placed.cend(), [&](const Placed& b) { return parallel(a, b); });
        // The strict comparison lets the first line win a tie. The pointer stays valid because
        // `placed` is not changed after this point.
        if (count > mostParallel) {
            mostParallel = count;
            survey = &a;
        }
    }
    QList<double> spacings;
    for (const Placed& a : placed) {
        if (!survey || !parallel(a, *survey))
            continue;
        // The unit vector square to the line, with x east and y north. Azimuth 0 gives (1, 0), so
        // a neighbour offset by (100, 500) is 100 away however far it is shifted along the line.
        const QPointF across(std::cos(a.azimuth), -std::sin(a.azimuth));
        double nearest = std::numeric_limits<double>::infinity();
        for (const Placed& b : placed) {
            if (!parallel(a, b))
                continue;
            const QPointF offset = b.centre - a.centre;
            const double distance = std::abs(offset.x() * across.x() + offset.y() * across.y());
            // Leaves out the line itself and lines on the same track, such as one line flown in
            // two pieces, whose distance across is zero.
            if (distance > 1e-6)
                nearest = std::min(nearest, distance);
        }
        if (std::isfinite(nearest))
            spacings.append(nearest);
    }
    return positiveMedian(std::move(spacings), std::numeric_limits<double>::quiet_NaN());
}

// A NaN spacing passes through the division, so callers must test the result before using it as a
// cell size.
double defaultPlanGridCellSize(const QList<LineCatalogEntry>& catalog)
{
    return estimateLineSpacing(catalog) / 4.0;
}

// Only direct neighbours in the station list are measured. A station without a position breaks the
// pairs on both sides of it instead of being bridged, which would count a double step. Repeated
// positions give a distance of 0, which positiveMedian drops.
double estimateStationSpacing(const core::ProjectDataset& dataset)
{
    QList<double> distances;
    for (const core::Line& line : dataset.lines) {
        for (qsizetype i = 1; i < line.stations.size(); ++i) {
            const core::Station& a = line.stations[i - 1];
            const core::Station& b = line.stations[i];
            if (!std::isfinite(a.easting) || !std::isfinite(a.northing) || !std::isfinite(b.easting)
                || !std::isfinite(b.northing))
                continue;
            distances.append(std::hypot(b.easting - a.easting, b.northing - a.northing));
        }
    }
    return positiveMedian(std::move(distances), 25.0);
}

namespace {

// Median of one extent of every section cell of every line; NaN when none is positive.
double medianSectionCellExtent(const core::ProjectDataset& dataset, double heatmap::HeatmapCell::*extent)
{
    QList<double> values;
    for (const core::Line& line : dataset.lines) {
        // Stored cells are used when the line has them; otherwise they are built here for the
        // measurement and then dropped.
        const QList<heatmap::HeatmapCell> cells = line.cells.isEmpty() ? heatmap::buildSectionCells(line).cells
                                                                       : line.cells;
        for (const heatmap::HeatmapCell& cell : cells)
            values.append(std::abs(cell.*extent));
    }
    return positiveMedian(std::move(values), std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

double estimateSectionCellHeight(const core::ProjectDataset& dataset)
{
    return medianSectionCellExtent(dataset, &heatmap::HeatmapCell::height);
}

double estimateSectionCellWidth(const core::ProjectDataset& dataset)
{
    return medianSectionCellExtent(dataset, &heatmap::HeatmapCell::width);
}

namespace plangrid {

QSet<int> resolveLineSelection(const QList<LineCatalogEntry>& catalog, const exporting::LineSelection& selection,
                               QString* error)
{
    // Stays a set of catalog indices in all modes, so entries that share one key are chosen
    // together.
    QSet<int> chosen;
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return QSet<int>();
    };
    // An empty catalog yields an empty set here without an error, so emptiness alone does not mean
    // failure in this mode.
    if (selection.mode == int(exporting::LineSelectionMode::All)) {
        for (const LineCatalogEntry& entry : catalog)
            chosen.insert(entry.index);
        return chosen;
    }
    if (selection.mode == int(exporting::LineSelectionMode::Selection)) {
        // Names are trimmed and then compared with the key exactly, including case, unlike the
        // filter, which ignores case.
        QSet<QString> names;
        for (const QString& line : selection.selectedLines) {
            if (!line.trimmed().isEmpty())
                names.insert(line.trimmed());
        }
        QSet<QString> found;
        for (const LineCatalogEntry& entry : catalog) {
            if (names.contains(entry.key)) {
                chosen.insert(entry.index);
                found.insert(entry.key);
            }
        }
        if (chosen.isEmpty())
            return fail(trPlanGridExport("Line selection mode is set to Selection but no matching lines were found."));
        // Gridding the others would pass for the whole selection.
        QStringList unknown;
        // Walks the list as given, not the set, so the message names the unknown lines in the
        // caller's order and each of them once.
        for (const QString& line : selection.selectedLines) {
            const QString name = line.trimmed();
            if (!name.isEmpty() && !found.contains(name) && !unknown.contains(name))
                unknown.append(name);
        }
        if (!unknown.isEmpty())
            return fail(trPlanGridExport("Unknown lines in selected_lines: %1").arg(unknown.join(QStringLiteral(", "))));
        return chosen;
    }
    // Reached for every mode other than All and Selection, so an unexpected mode number is treated
    // as a filter.
    const QString filter = selection.lineFilter.trimmed();
    if (filter.isEmpty())
        return fail(trPlanGridExport("Line selection mode is Filtered but no filter pattern is set."));
    const QRegularExpression expression = lineFilterExpression(filter);
    if (!expression.isValid())
        return fail(trPlanGridExport("Line filter pattern is invalid: %1").arg(expression.errorString()));
    for (const LineCatalogEntry& entry : catalog) {
        if (expression.match(entry.key).hasMatch())
            chosen.insert(entry.index);
    }
    if (chosen.isEmpty())
        return fail(trPlanGridExport("Line filter '%1' matched no lines.").arg(filter));
    return chosen;
}

// "Gate 3/4: dB" becomes "Gate_3/4:_dB", then "Gate_3_4__dB", and at last "Gate_3_4_dB".
// Underscores are merged last because both earlier replacements can leave several side by side.
QString sanitizeChannelFileName(QString name)
{
    static const QRegularExpression unsafe(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1f\\x7f]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    name = name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Channel");
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.replace(unsafe, QStringLiteral("_"));
    name.replace(underscores, QStringLiteral("_"));
    name = name.trimmed();
    // A name of dots alone would step out of the output folder or name it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("Channel");
    return name;
}

QString channelOutputPath(const QString& baseOutput, const QString& channel)
{
    return channelOutputPath(baseOutput, channel, QString());
}

// With base "out/grid.v2.tif", channel "CH 1" and suffix "_log" the file is "grid.v2_CH_1_log.tif"
// in "out". Only the last extension is split off, and no separator is put before the suffix, so it
// has to bring its own.
QString channelOutputPath(const QString& baseOutput, const QString& channel, const QString& suffix)
{
    const QFileInfo base(baseOutput);
    const QString ext = base.suffix().isEmpty() ? QString() : QLatin1Char('.') + base.suffix();
    QString stem = base.completeBaseName().trimmed();
    if (stem.isEmpty())
        stem = QStringLiteral("grid");
    // The suffix comes from a configuration too, so it gets the same cleaning as the name.
    const QString cleanSuffix = suffix.trimmed().isEmpty() ? QString() : sanitizeChannelFileName(suffix);
    // One arg call fills all four places in a single pass, so a channel name that contains "%3" is
    // not taken for a placeholder.
    const QString fileName = QStringLiteral("%1_%2%3%4").arg(stem, sanitizeChannelFileName(channel), cleanSuffix, ext);
    return QDir(base.absolutePath()).filePath(fileName);
}

}  // namespace plangrid
}  // namespace processing
