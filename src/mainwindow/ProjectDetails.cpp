/*
 * Describes a project as table rows and as a summary text, drawing on the loaded dataset and, if
 * given, the archive manifest. The constructor picks the mode: with a manifest that lists lines,
 * the rows follow the manifest, otherwise the dataset. It also builds two lower-case name indexes,
 * which row() and summaryText() use to pair a manifest entry with its loaded line. Those indexes
 * hold pointers into both line lists, so neither list may change while the object is in use.
 */
#include "mainwindow/ProjectDetails.h"

#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/Manifest.h"
#include "export/StationSeriesLookups.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace mainwindow {

namespace {

using core::archive::ManifestLine;

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// Turns NaN and infinity into an empty cell, so that a missing statistic is not shown as a number.
std::optional<double> finiteOrNone(double value)
{
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A QSet has no defined order; sorting by the default locale's collation makes the lists readable
// and repeatable.
QStringList localeSorted(const QSet<QString>& names)
{
    QStringList sorted(names.cbegin(), names.cend());
    QCollator collator;
    std::sort(sorted.begin(), sorted.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return sorted;
}

// Running minimum and maximum that start inverted at infinity, so the first finite value sets
// both. If nothing finite is added they stay infinite and text() gives "N/A".
struct Bounds {
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    void add(double value)
    {
        if (!std::isfinite(value))
            return;
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
    }
    QString text(bool omitGroups) const { return formatValueRange(minimum, maximum, 1, omitGroups); }
};

// What summaryText gathers for one component name. The field times holds the gate times of the
// first valid series, and varies is set once a later one differs from them. The set keeps the
// distinct gate counts in ascending order.
struct ComponentTimesSummary {
    int seriesCount = 0;
    int validCount = 0;
    std::set<int> gateCounts;
    QList<double> times;
    bool hasTimes = false;
    bool varies = false;
};

}  // namespace

// With one decimal and an English locale, 1234.5 and 5678 give "1,234.5 to 5,678.0", or "1234.5 to
// 5678.0" without group separators. A single non-finite end makes the whole range "N/A".
QString formatValueRange(double minimum, double maximum, int decimals, bool omitGroupSeparators)
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return QObject::tr("N/A");
    QLocale locale;
    // Added to the options already set, so the locale's other number options stay in force.
    if (omitGroupSeparators)
        locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return QStringLiteral("%1 to %2").arg(locale.toString(minimum, 'f', decimals), locale.toString(maximum, 'f', decimals));
}

// Six decimals match the 1e-6 tolerance with which summaryText compares gate times.
QString formatNumberList(const QList<double>& values)
{
    if (values.isEmpty())
        return QObject::tr("N/A");
    const QLocale locale;
    QStringList parts;
    parts.reserve(values.size());
    for (double value : values)
        parts.append(locale.toString(value, 'f', 6));
    return parts.join(QStringLiteral(", "));
}

// Tries the source path, its base name, its file name and the line name, in that order. A path
// such as "data/L100.cdi" also yields "L100" and "L100.cdi". The index may be null or empty; the
// manifest is then searched directly. The result points into the manifest, and is null when
// nothing matches.
const ManifestLine* findManifestLineForDatasetLine(const core::archive::Manifest& manifest, const core::Line& line,
                                                    const QString& sourcePath,
                                                    const QHash<QString, const ManifestLine*>* index)
{
    QStringList candidates;
    const QFileInfo info(sourcePath.trimmed());
    for (const QString& candidate : {sourcePath.trimmed(), info.completeBaseName().trimmed(),
                                     info.fileName().trimmed(), line.name.trimmed()})
        if (!candidate.isEmpty())
            candidates.append(candidate);
    for (const QString& candidate : candidates) {
        if (index && !index->isEmpty()) {
            // The index keys are trimmed and lower-case, so the candidate must be lowered to
            // match.
            if (const ManifestLine* found = index->value(candidate.toLower()))
                return found;
        }
        if (const ManifestLine* found = core::archive::findLine(manifest, candidate.toStdString()))
            return found;
    }
    // Last resort, comparing trimmed ids without regard to case. Here the order of the manifest
    // decides, not that of the candidates.
    for (const ManifestLine& entry : manifest.lines) {
        const QString id = fromStd(entry.lineId).trimmed();
        for (const QString& candidate : candidates)
            if (id.compare(candidate, Qt::CaseInsensitive) == 0)
                return &entry;
    }
    return nullptr;
}

// The list is built and translated on the first call and then kept, so a translator installed
// afterwards does not change it. The first header belongs to the row label and the last to the aux
// names; those between match the numbers array in row().
const QStringList& ProjectDetails::columnHeaders()
{
    static const QStringList headers{
        QObject::tr("Line No"),      QObject::tr("Stations"),       QObject::tr("Min spacing (m)"),
        QObject::tr("Max spacing (m)"), QObject::tr("East min"),    QObject::tr("East max"),
        QObject::tr("North min"),    QObject::tr("North max"),      QObject::tr("RL min"),
        QObject::tr("RL max"),       QObject::tr("Azimuth (deg)"),  QObject::tr("Blob (KB)"),
        QObject::tr("Blob ver"),     QObject::tr("TEM series"),     QObject::tr("TEM components"),
        QObject::tr("Aux fields"),   QObject::tr("Aux names")};
    return headers;
}

ProjectDetails::ProjectDetails(const core::ProjectDataset& dataset, const core::archive::Manifest* manifest,
                               const QString& projectFolder)
    : m_dataset(dataset), m_manifest(manifest), m_folder(projectFolder.trimmed())
{
    // A manifest without lines leaves the dataset in charge of the rows, though m_manifest is
    // still set and its version is still reported.
    m_archiveMode = m_manifest && !m_manifest->lines.empty();
    if (m_manifest) {
        for (const ManifestLine& entry : m_manifest->lines) {
            const QString id = fromStd(entry.lineId).trimmed().toLower();
            // The first entry with a given id wins; later duplicates cannot be reached through the
            // index.
            if (!id.isEmpty() && !m_manifestIndex.contains(id))
                m_manifestIndex.insert(id, &entry);
        }
    }
    // A line read from the archive may carry only its id; the id is its key then.
    for (const core::Line& line : m_dataset.lines) {
        QString name = line.name.trimmed().toLower();
        if (name.isEmpty())
            name = line.id.trimmed().toLower();
        if (!name.isEmpty() && !m_lineIndex.contains(name))
            m_lineIndex.insert(name, &line);
    }
}

// In archive mode a loaded line that has no manifest entry gets no row of its own.
int ProjectDetails::rowCount() const
{
    return m_archiveMode ? int(m_manifest->lines.size()) : int(m_dataset.lines.size());
}

QString ProjectDetails::headerText() const
{
    QString text = QObject::tr("Lines: %1").arg(rowCount());
    if (m_manifest) {
        text += QObject::tr(" | Archive lines: %1").arg(m_manifest->lines.size());
        // Format version 0 is treated as unknown and left out; summaryText writes "unknown" for
        // it.
        if (m_manifest->formatVersion != 0)
            text += QObject::tr(" | Archive version: %1").arg(m_manifest->formatVersion);
    } else {
        text += QObject::tr(" | Archive: none");
    }
    return text;
}

// The index must lie between 0 and rowCount() - 1. The method first pairs the manifest entry with
// the loaded line, either of which may be missing, then gathers names and extents, and fills the
// numbers last.
ProjectDetailsRow ProjectDetails::row(int index) const
{
    ProjectDetailsRow row;
    const core::Line* line = nullptr;
    const ManifestLine* entry = nullptr;
    if (m_archiveMode) {
        entry = &m_manifest->lines.at(size_t(index));
        row.label = fromStd(entry->lineId).trimmed();
        if (row.label.isEmpty())
            row.label = QObject::tr("Line %1").arg(index + 1);
        // Null when the archive line is not loaded; the row then rests on the manifest alone.
        line = m_lineIndex.value(row.label.toLower());
    } else {
        line = &m_dataset.lines.at(index);
        // The file list may be shorter than the line list. An empty source leaves the line's own
        // name, or failing that the numbered label.
        const QString source = index < m_dataset.cdiFiles.size() ? m_dataset.cdiFiles.at(index) : QString();
        const QFileInfo info(source);
        row.label = line->name.trimmed();
        if (row.label.isEmpty())
            row.label = info.completeBaseName().trimmed();
        if (row.label.isEmpty())
            row.label = info.fileName().trimmed();
        if (row.label.isEmpty())
            row.label = QObject::tr("Line %1").arg(index + 1);
        if (m_manifest)
            entry = findManifestLineForDatasetLine(*m_manifest, *line, source, &m_manifestIndex);
    }

    core::archive::LineStatistics stats;
    int temSeries = 0;
    QSet<QString> temNames;
    QSet<QString> auxNames;
    if (entry) {
        stats = core::archive::lineStatisticsFromManifest(*entry);
        temSeries = entry->temSeriesCount;
        for (const std::string& name : entry->temComponentNames)
            if (const QString text = fromStd(name).trimmed(); !text.isEmpty())
                temNames.insert(text);
        for (const std::string& name : entry->auxiliaryFieldNames)
            if (const QString text = fromStd(name).trimmed(); !text.isEmpty())
                auxNames.insert(text);
    }
    // The stations are scanned only when the manifest tells nothing about TEM or aux content,
    // which avoids walking every series of a line already described. The flag marks rows filled
    // this way.
    if (temSeries == 0 && temNames.isEmpty() && auxNames.isEmpty() && line) {
        row.scannedContent = true;
        const QString tem = QObject::tr("TEM");
        const QString aux = QObject::tr("Aux");
        for (const core::Station& station : line->stations) {
            // Each kind has its own index that restarts at every station, so the second TEM series
            // is given index 1 at each of them, however many aux series lie between.
            int temIndex = 0;
            int auxIndex = 0;
            for (const core::StationSeries& series : station.series) {
                if (series.kind == core::kTemSeriesKind) {
                    // Counts records over all stations: 50 stations with two TEM series each give
                    // 100 series, but just two names if these repeat.
                    ++temSeries;
                    temNames.insert(exporting::auxChannelDisplayName(series, temIndex++, tem));
                } else {
                    auxNames.insert(exporting::auxChannelDisplayName(series, auxIndex++, aux));
                }
            }
        }
    }

    const int loadedStations = line ? int(line->stations.size()) : 0;
    std::optional<double> eastMin, eastMax, northMin, northMax;
    // Takes the extent from the two end stations; finite manifest values replace it further down.
    if (line && !line->stations.isEmpty()) {
        // Orders the two ends, since a line may run towards lower coordinates: 500200 to 500100
        // gives minimum 500100 and maximum 500200. With one finite end both cells get that value,
        // with none they stay empty.
        auto span = [](double a, double b, std::optional<double>& lo, std::optional<double>& hi) {
            Bounds bounds;
            bounds.add(a);
            bounds.add(b);
            if (std::isfinite(bounds.minimum)) {
                lo = bounds.minimum;
                hi = bounds.maximum;
            }
        };
        span(line->stations.constFirst().easting, line->stations.constLast().easting, eastMin, eastMax);
        span(line->stations.constFirst().northing, line->stations.constLast().northing, northMin, northMax);
    }
    // Works cell by cell, so a manifest that lacks one bound still leaves the loaded station's
    // value in that cell.
    auto replace = [](std::optional<double>& cell, double value) {
        if (std::isfinite(value))
            cell = value;
    };
    replace(eastMin, stats.minEasting);
    replace(eastMax, stats.maxEasting);
    replace(northMin, stats.minNorthing);
    replace(northMax, stats.maxNorthing);

    // Stays empty without a blob name or project folder, and also when the read fails; the error
    // is not reported. The file is opened on every call of row(), so repeated calls cost disk
    // access.
    std::optional<double> blobVersion;
    if (entry && !entry->blobFilename.empty() && !m_folder.isEmpty()
        && core::archive::isBareBlobFilename(entry->blobFilename)) {
        // Only a bare name inside the project folder is read.
        std::uint32_t version = 0;
        std::error_code ec;
        const QString path = QDir(m_folder).filePath(fromStd(entry->blobFilename));
        if (core::archive::readLineBlobVersion(core::toFsPath(path), version, ec))
            blobVersion = double(version);
    }

    // Index k fills the column under header k + 1, because the label takes header 0. Reordering
    // one side means reordering the other.
    auto& n = row.numbers;
    // The larger count wins, so an archive line with 120 stations of which none is loaded still
    // shows 120.
    n[0] = double(std::max(loadedStations, entry ? int(entry->stationCount) : 0));
    n[1] = finiteOrNone(stats.minStationSpacing);
    n[2] = finiteOrNone(stats.maxStationSpacing);
    n[3] = eastMin;
    n[4] = eastMax;
    n[5] = northMin;
    n[6] = northMax;
    n[7] = finiteOrNone(stats.minRl);
    n[8] = finiteOrNone(stats.maxRl);
    n[9] = finiteOrNone(stats.azimuthDegrees);
    // Bytes to KB: 1536 gives 1.5. Without a manifest entry the cell stays empty instead of
    // showing zero.
    if (entry)
        n[10] = double(entry->blobSize) / 1024.0;
    n[11] = blobVersion;
    n[12] = double(temSeries);
    n[13] = double(temNames.size());
    n[14] = double(auxNames.size());
    row.auxNames = localeSorted(auxNames).join(QStringLiteral(", "));
    return row;
}

// Makes one pass over the loaded lines, a second over the manifest in archive mode, and then
// writes the text. Component times, aux names and station bounds come from loaded stations in
// either mode.
QString ProjectDetails::summaryText() const
{
    const QLocale locale;
    qint64 totalStations = 0;
    Bounds station, east, north, rl;
    QSet<QString> auxNames;
    std::map<QString, ComponentTimesSummary> components;
    int timedSeries = 0;
    int invalidTimes = 0;
    const QString tem = QObject::tr("TEM");
    const QString aux = QObject::tr("Aux");
    for (int i = 0; i < m_dataset.lines.size(); ++i) {
        const core::Line& line = m_dataset.lines.at(i);
        totalStations += line.stations.size();
        if (!line.stations.isEmpty()) {
            // Only the end stations feed these bounds; with a single station both pointers are the
            // same, which does no harm.
            for (const core::Station* s : {&line.stations.constFirst(), &line.stations.constLast()}) {
                station.add(s->station);
                east.add(s->easting);
                north.add(s->northing);
            }
        }
        // RL bounds are taken from manifest entries alone, so without a manifest that line of the
        // summary reads "N/A".
        if (m_manifest) {
            const QString source = i < m_dataset.cdiFiles.size() ? m_dataset.cdiFiles.at(i) : QString();
            if (const ManifestLine* entry = findManifestLineForDatasetLine(*m_manifest, line, source, &m_manifestIndex)) {
                rl.add(entry->minRl);
                rl.add(entry->maxRl);
            }
        }
        for (const core::Station& s : line.stations) {
            int temIndex = 0;
            int auxIndex = 0;
            for (const core::StationSeries& series : s.series) {
                if (series.kind != core::kTemSeriesKind) {
                    auxNames.insert(exporting::auxChannelDisplayName(series, auxIndex++, aux));
                    continue;
                }
                // Creates the summary at the first series of a name, so a component whose times
                // are all invalid is still listed, with zero valid series.
                ComponentTimesSummary& summary = components[exporting::auxChannelDisplayName(series, temIndex++, tem)];
                ++summary.seriesCount;
                if (!exporting::hasTemGateTimes(series)) {
                    ++invalidTimes;
                    continue;
                }
                ++summary.validCount;
                ++timedSeries;
                const QList<double> times =
                    exporting::variantToDoubleList(series.metadata.value(QStringLiteral("times_msec")));
                summary.gateCounts.insert(int(times.size()));
                // The first valid series becomes the reference for all later ones of that
                // component. Once a difference is found, further comparisons are skipped.
                if (!summary.hasTimes) {
                    summary.times = times;
                    summary.hasTimes = true;
                } else if (!summary.varies) {
                    // Sizes are compared first, because the loop below reads both lists with the
                    // same index.
                    if (times.size() != summary.times.size()) {
                        summary.varies = true;
                    } else {
                        for (qsizetype t = 0; t < times.size(); ++t)
                            if (std::abs(times.at(t) - summary.times.at(t)) > 1e-6) {
                                summary.varies = true;
                                break;
                            }
                    }
                }
            }
        }
    }
    // The manifest covers lines that are not loaded, so its totals replace the ones gathered
    // above. Without the reset, loaded stations would be counted twice. Station bounds are kept,
    // as no manifest value is read for them.
    if (m_archiveMode) {
        east = Bounds();
        north = Bounds();
        rl = Bounds();
        totalStations = 0;
        for (const ManifestLine& entry : m_manifest->lines) {
            east.add(entry.minEasting);
            east.add(entry.maxEasting);
            north.add(entry.minNorthing);
            north.add(entry.maxNorthing);
            rl.add(entry.minRl);
            rl.add(entry.maxRl);
            totalStations += entry.stationCount;
        }
    }

    QStringList lines;
    lines << QObject::tr("Total lines: %1").arg(locale.toString(rowCount()));
    lines << QObject::tr("Total stations: %1").arg(locale.toString(totalStations));
    if (m_manifest)
        lines << (m_manifest->formatVersion != 0 ? QObject::tr("Archive version: %1").arg(m_manifest->formatVersion)
                                                 : QObject::tr("Archive version: unknown"));
    else
        lines << QObject::tr("Archive version: N/A (no archive loaded)");
    lines << QObject::tr("Source files: %1").arg(locale.toString(m_dataset.cdiFiles.size()));
    lines << QObject::tr("Imported at: %1")
                 .arg(m_dataset.timestamp.isValid() ? locale.toString(m_dataset.timestamp, QLocale::ShortFormat)
                                                    : QObject::tr("N/A"));
    // Coordinates are written without group separators, station and RL bounds with them.
    lines << QObject::tr("Station bounds: %1").arg(station.text(false));
    lines << QObject::tr("East bounds: %1").arg(east.text(true));
    lines << QObject::tr("North bounds: %1").arg(north.text(true));
    lines << QObject::tr("RL bounds: %1").arg(rl.text(false));
    lines << QObject::tr("Aux fields (%1): %2")
                 .arg(locale.toString(auxNames.size()),
                      auxNames.isEmpty() ? QObject::tr("None") : localeSorted(auxNames).join(QStringLiteral(", ")));
    lines << QString();
    lines << QObject::tr("TEM profile component times");
    lines << QObject::tr("Timed series: %1 | Invalid/missing times: %2")
                 .arg(locale.toString(timedSeries), locale.toString(invalidTimes));
    // The map orders names by character code; collecting them in a set lets localeSorted give the
    // same order as for the aux names.
    QSet<QString> componentNames;
    for (const auto& [name, summary] : components)
        componentNames.insert(name);
    if (componentNames.isEmpty())
        lines << QObject::tr("- None");
    for (const QString& name : localeSorted(componentNames)) {
        // The lookup cannot fail, since each name was taken from this map.
        const ComponentTimesSummary& summary = components.at(name);
        QStringList gates;
        for (int count : summary.gateCounts)
            gates.append(locale.toString(count));
        // Reads for example "- HZ: 240 series (238 valid), gates: 20, 25" when two gate counts
        // occur.
        QString text = QObject::tr("- %1: %2 series (%3 valid), gates: %4")
                           .arg(name, locale.toString(summary.seriesCount), locale.toString(summary.validCount),
                                gates.isEmpty() ? QObject::tr("N/A") : gates.join(QStringLiteral(", ")));
        // Prints the times of the first valid series; the note added below tells the reader that
        // others differ from it.
        if (summary.hasTimes) {
            text += QObject::tr(" | times (ms): %1").arg(formatNumberList(summary.times));
            if (summary.varies)
                text += QObject::tr(" (varies by line/station)");
        } else {
            text += QObject::tr(" | times (ms): N/A");
        }
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace mainwindow
