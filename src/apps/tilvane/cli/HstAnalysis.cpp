/*
 * Batch-compares grid files with the .hst sidecars beside them and writes one CSV row and one JSON
 * line per grid. runHstAnalysis expands the inputs into a list of distinct grids, picks the output
 * folder, then for each grid reads the sidecar first, because its limits set the window that the
 * grid pass counts against. clipMetrics turns those counts into percentages, and gridRow puts
 * everything into a Row that builds both outputs side by side. Each ReportFile remembers a failed
 * write, and the run stops at the first one. An unreadable grid does not stop the run: it still
 * gets its row and is counted as a failure.
 */
#include "apps/tilvane/cli/HstAnalysis.h"
#include "platform/SafeWrite.h"

#include "app/CommandLineOptions.h"
#include "apps/tilvane/cli/GridStats.h"
#include "apps/tilvane/cli/TilvaneInfo.h"
#include "apps/tilvane/cli/TilvaneOptions.h"
#include "core/QuotedText.h"
#include "gridrecord/HistogramSidecar.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tilvane {

namespace {

// A function-local static returned by reference, so the setter below and the ReportFile
// constructor share one map. While it is empty, reports go to their intended paths.
std::function<QString(const QString&)>& reportPathMap()
{
    static std::function<QString(const QString&)> map;
    return map;
}

// The header row. These names are matched to the cells by position alone, so their order must
// follow the order of the calls in gridRow; a column added, moved or removed here needs the same
// change there.
const char* const kCsvColumns[] = {
    "grid_path", "hst_path", "hst_present", "hst_parsed", "hst_header", "hst_min", "hst_max", "hst_has_counts",
    "hst_count_sum", "hst_index_min", "hst_index_max", "parser_used", "grid_width", "grid_height",
    "grid_valid_count", "grid_min", "grid_max", "grid_mean", "sample_count", "p01", "p02", "p03", "p05", "p10", "p50",
    "p90", "p95", "p97", "p98", "p99", "p995", "p999", "hst_kept_percent", "hst_below_percent", "hst_above_percent",
    "hst_min_percentile", "hst_max_percentile", "clip_total_percent", "clip_tail_asymmetry_percent",
    "clip_tail_ratio_low_to_high", "clip_nearest_preset_keep_percent", "clip_nearest_preset_abs_error", "clip_mode",
    "hst_count_vs_inrange_delta", "hst_index_monotonic", "hst_index_fit_mae", "hst_index_fit_max_abs_error",
    "hst_index_below_1_count", "hst_index_above_4096_count", "hst_index_saturated_high_bins", "hist_peak_bin",
    "hist_peak_value", "hist_peak_fraction", "hist_low_tail_mass_percent", "hist_high_tail_mass_percent",
    "hist_cdf_mid_percent", "error"};

// A percent to look up among the samples, with the JSON key it is stored under.
struct Percentile {
    double percent;
    const char* key;
};
// gridRow writes one cell per entry in this order, so the list has to agree with the run p01 to
// p999 in kCsvColumns.
const Percentile kPercentiles[] = {{1, "p01"},  {2, "p02"},  {3, "p03"},  {5, "p05"},    {10, "p10"},
                                   {50, "p50"}, {90, "p90"}, {95, "p95"}, {97, "p97"},  {98, "p98"},
                                   {99, "p99"}, {99.5, "p995"}, {99.9, "p999"}};

// One CSV row and its JSON object, built column by column.
class Row {
public:
    // The value is quoted in the CSV even when empty, so commas and quotes in a path cannot split
    // the row.
    void text(const QString& value, const char* key, bool inJson)
    {
        cell(core::quoteCsvField(value, core::CsvQuoting::Always).toUtf8());
        if (inJson)
            m_json.insert(QLatin1String(key), value);
    }
    // With inCsv false the cell is left empty but still written, which keeps the later columns in
    // place. Empty means not known, as distinct from 0 for false.
    void flag(bool value, const char* key, bool inCsv = true, bool inJson = true)
    {
        cell(inCsv ? QByteArray(value ? "1" : "0") : QByteArray());
        if (inJson)
            m_json.insert(QLatin1String(key), value);
    }
    // When the value is absent the CSV gets an empty cell and the JSON gets no key, so a
    // placeholder 0 is never taken for a measured zero.
    void integer(qint64 value, const char* key, bool present)
    {
        cell(present ? QByteArray::number(value) : QByteArray());
        if (present)
            m_json.insert(QLatin1String(key), value);
    }
    // A decimal in the CSV when finite; in the JSON when finite and `inJson`.
    void decimal(double value, const char* key, bool inJson = true)
    {
        // JSON has no NaN or infinity, so a value that is not finite drops its key there and
        // leaves an empty cell in the CSV.
        const bool finite = std::isfinite(value);
        cell(finite ? general15(value) : QByteArray());
        if (finite && inJson)
            m_json.insert(QLatin1String(key), value);
    }
    // Adds a JSON key without a CSV cell; paired with plain() where the two outputs differ.
    void json(const char* key, const QJsonValue& value) { m_json.insert(QLatin1String(key), value); }
    // Adds a CSV cell without a JSON key. Nothing is quoted or escaped, so the value must hold no
    // comma, quote or line break.
    void plain(const QByteArray& value) { cell(value); }

    QByteArray csvLine() const { return m_csv + '\n'; }
    QByteArray jsonLine() const { return QJsonDocument(m_json).toJson(QJsonDocument::Compact) + '\n'; }

private:
    // Up to 15 significant digits, so 0.1 + 0.2 is written as 0.3 and 98.0 as 98. The decimal
    // point is a dot in every locale, which a comma-separated file depends on.
    static QByteArray general15(double value)
    {
        char buffer[32];
        // The longest result, with sign, 15 digits, point and exponent, takes well under 32
        // characters. to_chars adds no terminating null, so the length comes from the returned
        // pointer.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
        return QByteArray(buffer, int(result.ptr - buffer));
    }
    // Every CSV value passes through here, so one call is exactly one column.
    void cell(const QByteArray& value)
    {
        // A flag rather than a test for an empty m_csv, since an empty first cell would also leave
        // m_csv empty and the next separator would be lost.
        if (!m_first)
            m_csv += ',';
        m_first = false;
        m_csv += value;
    }

    QByteArray m_csv;
    QJsonObject m_json;
    bool m_first = true;
};

// How the sidecar's limits cut the grid's values. Each number starts as NaN and the mode as empty,
// which Row writes as blank cells, so whatever is not computed shows as unknown.
struct ClipMetrics {
    double kept = kNoValue, below = kNoValue, above = kNoValue;
    double minPercentile = kNoValue, maxPercentile = kNoValue, total = kNoValue;
    double asymmetry = kNoValue, ratio = kNoValue, preset = kNoValue, presetError = kNoValue;
    double countDelta = kNoValue;
    QString mode;
};

// Turns the window counts into percentages of the valid cells. With 1000 valid values, 980 in
// range, 15 below and 5 above: kept 98, below 1.5, above 0.5, percentiles 1.5 and 99.5, total 2,
// asymmetry 1, ratio 3, nearest preset 98 with error 0.
ClipMetrics clipMetrics(const GridStats& stats, bool gridRead, bool windowed, const grid::HistogramSidecar& sidecar)
{
    ClipMetrics m;
    // This also guards the divisions below against a zero count. Without a window the range counts
    // mean nothing, so the metrics stay NaN.
    if (!gridRead || stats.validCount <= 0 || !windowed)
        return m;
    const double valid = double(stats.validCount);
    m.kept = double(stats.inRangeCount) * 100.0 / valid;
    m.below = double(stats.belowCount) * 100.0 / valid;
    m.above = double(stats.aboveCount) * 100.0 / valid;
    m.minPercentile = m.below;
    m.maxPercentile = 100.0 - m.above;
    m.total = 100.0 - m.kept;
    m.asymmetry = std::fabs(m.below - m.above);
    // With nothing clipped at the top the ratio has no finite value and stays NaN, even when the
    // low tail is clipped.
    if (m.above > 0.0)
        m.ratio = m.below / m.above;
    m.preset = nearestClipPreset(m.kept, &m.presetError);
    m.mode = classifyClipMode(m.kept, m.below, m.above);
    // Positive when the sidecar counted more values than the grid has inside the window, negative
    // when fewer.
    if (sidecar.hasCounts)
        m.countDelta = double(sidecar.totalCount - stats.inRangeCount);
    return m;
}

// Builds the full row whether or not the grid or sidecar could be read: each call adds its cell
// even when there is no value, so the columns still line up with kCsvColumns.
Row gridRow(const QString& gridPath, const QString& sidecarPath, bool present, const grid::HistogramSidecar& sidecar,
            const QString& sidecarError, bool gridRead, const GridStats& stats, const QString& gridError,
            const ClipMetrics& clip, const SidecarHistogramSummary& summary)
{
    Row row;
    row.text(QDir::fromNativeSeparators(gridPath), "gridPath", true);
    row.text(QDir::fromNativeSeparators(sidecarPath), "hstPath", true);
    row.flag(present, "hstPresent");
    row.flag(sidecar.valid, "hstParsed");
    row.plain(sidecar.valid ? QByteArray::number(sidecar.version) : QByteArray());
    // The JSON always carries this key, as 0 without a valid sidecar, whereas the CSV cell is then
    // empty.
    row.json("hstHeader", sidecar.valid ? int(sidecar.version) : 0);
    row.decimal(sidecar.minimum, "hstMin");
    row.decimal(sidecar.maximum, "hstMax");
    row.flag(sidecar.hasCounts, "hstHasCounts");
    row.integer(sidecar.totalCount, "hstCountSum", sidecar.hasCounts);
    const QList<qint32>& index = sidecar.equalisationIndex;
    // min_element and max_element return the end iterator for an empty list, which must not be
    // dereferenced, so both lookups depend on this flag.
    const bool indices = sidecar.valid && !index.isEmpty();
    row.integer(indices ? *std::min_element(index.cbegin(), index.cend()) : 0, "hstIndexMin", indices);
    row.integer(indices ? *std::max_element(index.cbegin(), index.cend()) : 0, "hstIndexMax", indices);

    row.plain(gridRead ? stats.parserUsed.toUtf8() : QByteArray());
    if (gridRead)
        row.json("parserUsed", stats.parserUsed);
    row.integer(stats.width, "gridWidth", gridRead);
    row.integer(stats.height, "gridHeight", gridRead);
    row.integer(stats.validCount, "gridValidCount", gridRead);
    // The gridRead test keeps numbers out of the row when the read failed, whatever the stats then
    // hold.
    row.decimal(gridRead ? stats.minimum : kNoValue, "gridMin");
    row.decimal(gridRead ? stats.maximum : kNoValue, "gridMax");
    row.decimal(gridRead ? stats.mean : kNoValue, "gridMean");
    row.integer(stats.samples.size(), "sampleCount", gridRead);
    for (const Percentile& p : kPercentiles)
        row.decimal(gridRead ? percentileOfSamples(stats, p.percent) : kNoValue, p.key);

    row.decimal(clip.kept, "hstKeptPercent");
    row.decimal(clip.below, "hstBelowPercent");
    row.decimal(clip.above, "hstAbovePercent");
    row.decimal(clip.minPercentile, "hstMinPercentile");
    row.decimal(clip.maxPercentile, "hstMaxPercentile");
    row.decimal(clip.total, "clipTotalPercent");
    row.decimal(clip.asymmetry, "clipTailAsymmetryPercent");
    row.decimal(clip.ratio, "clipTailRatioLowToHigh");
    row.decimal(clip.preset, "clipNearestPresetKeepPercent");
    row.decimal(clip.presetError, "clipNearestPresetAbsError");
    // The CSV cell is written either way; the JSON key appears only when there is a mode.
    row.text(clip.mode, "clipMode", !clip.mode.isEmpty());
    row.decimal(clip.countDelta, "hstCountVsInRangeDelta");

    const bool valid = summary.valid;
    row.flag(summary.indexMonotonic, "hstIndexMonotonic", valid, valid);
    row.decimal(summary.indexFitMae, "hstIndexFitMae", valid);
    row.decimal(summary.indexFitMaxAbsError, "hstIndexFitMaxAbsError", valid);
    row.integer(summary.indexBelowOneCount, "hstIndexBelowOneCount", valid);
    row.integer(summary.indexAbove4096Count, "hstIndexAbove4096Count", valid);
    row.integer(summary.indexSaturatedHighBins, "hstIndexSaturatedHighBins", valid);
    row.integer(summary.peakBin, "histPeakBin", valid);
    row.decimal(summary.peakValue, "histPeakValue", valid);
    row.decimal(summary.peakFraction, "histPeakFraction", valid);
    row.decimal(summary.lowTailMassPercent, "histLowTailMassPercent", valid);
    row.decimal(summary.highTailMassPercent, "histHighTailMassPercent", valid);
    row.decimal(summary.cdfMidPercent, "histCdfMidPercent", valid);

    // The CSV has one message column, where a grid error takes precedence over a sidecar message.
    // The JSON separates them: a grid failure is an error, while a sidecar message on a readable
    // grid, such as a missing .hst, is a warning.
    row.text(gridError.isEmpty() ? sidecarError : gridError, "error", false);
    if (!gridError.isEmpty())
        row.json("error", gridError);
    else if (!sidecarError.isEmpty())
        row.json("warning", sidecarError);
    return row;
}

// Compares only the last suffix and ignores case, so SURVEY.GRD and a.b.ers both match.
bool isGridName(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().trimmed().toLower();
    return suffix == QLatin1String("grd") || suffix == QLatin1String("ers");
}

// Lists each grid once, in the order first met, even when a file is named directly and also lies
// in a named folder. Folders are searched through all their levels. A folder that holds no grids
// adds nothing to either list; only inputs that are neither a folder nor an existing grid file go
// into unusable, spelled as the user gave them.
QStringList expandGridInputs(const QStringList& inputs, QStringList* unusable)
{
    QStringList grids;
    QSet<QString> seen;
    auto add = [&](const QString& path) {
        const QString normalised = resolveCliPath(path);
        if (!normalised.isEmpty() && !seen.contains(normalised)) {
            seen.insert(normalised);
            grids.append(normalised);
        }
    };
    for (const QString& input : inputs) {
        const QString path = resolveCliPath(input);
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (info.isDir()) {
            QDirIterator it(path, {QStringLiteral("*.grd"), QStringLiteral("*.ers")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                add(it.next());
        } else if (info.exists() && (isGridName(QFileInfo(input.trimmed()).fileName()) || isGridName(info.fileName()))) {
            // The name given counts, as in a folder: a link x.grd to a file of another name is a grid.
            add(path);
        } else {
            unusable->append(input);
        }
    }
    return grids;
}

// Messages go to standard error, so standard output carries only the final summary.
void report(const QString& message)
{
    writeConsoleLine(stderr, message);
}

// A report file written line by line; any failed write or flush is remembered.
class ReportFile {
public:
    // m_path keeps the intended path for messages and the summary, while m_file may open a mapped
    // one.
    explicit ReportFile(const QString& path)
        : m_path(path), m_file(reportPathMap() ? reportPathMap()(path) : path)
    {
    }
    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    QString errorString() const { return m_file.errorString(); }
    const QString& path() const { return m_path; }
    bool write(const QByteArray& line)
    {
        // The && chain skips the write once anything has failed, so no later line can follow a
        // gap. A short write counts as a failure, and flushing after each line brings errors up at
        // that line.
        m_good = m_good && m_file.write(line) == line.size() && m_file.flush();
        return m_good;
    }
    bool close()
    {
        if (!m_good)
            m_file.cancelWriting();
        // commit() stands first so that it is called even after an earlier failure; with the
        // operands swapped it would be skipped.
        m_good = m_file.commit() && m_good;
        return m_good;
    }

private:
    QString m_path;
    platform::SafeFile m_file;
    bool m_good = true;
};

}  // namespace

void setHstReportPathMapForTests(std::function<QString(const QString&)> map)
{
    reportPathMap() = std::move(map);
}

bool runHstAnalysis(const TilvaneCommandLineOptions& options, QString* summary)
{
    if (options.inputs.isEmpty()) {
        report(QStringLiteral("--analyze-hst requires at least one grid file or folder input"));
        return false;
    }
    QStringList unusable;
    const QStringList grids = expandGridInputs(options.inputs, &unusable);
    if (grids.isEmpty()) {
        report(QStringLiteral("No .grd or .ers files found in inputs."));
        return false;
    }
    // Taken once, so the run folder and both report names carry the same stamp.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));

    const QString explicitRoot = options.analysisOut.trimmed();
    QString root;
    if (!explicitRoot.isEmpty()) {
        root = QDir::current().absoluteFilePath(explicitRoot);
    } else {
        // Without an explicit folder, a single input puts the output in that folder, or beside
        // that file; several inputs use the current directory.
        QString base = QDir::currentPath();
        if (options.inputs.size() == 1) {
            const QFileInfo only(resolveCliPath(options.inputs.first()));
            base = only.isDir() ? only.absoluteFilePath() : only.absolutePath();
        }
        root = QDir(base).filePath(QStringLiteral("_grid-analysis"));
    }
    root = QDir::cleanPath(root);
    if (!QFileInfo(root).isDir() && !QDir().mkpath(root)) {
        report(QStringLiteral("Unable to create output root: %1").arg(QDir::toNativeSeparators(root)));
        return false;
    }
    // An explicit folder receives the reports directly; only the default root gets a subfolder per
    // run.
    QString runFolder = root;
    if (explicitRoot.isEmpty()) {
        runFolder = QDir(root).filePath(QStringLiteral("run_%1").arg(stamp));
        if (!QDir().mkpath(runFolder)) {
            report(QStringLiteral("Unable to create run folder under output root: %1")
                       .arg(QDir::toNativeSeparators(root)));
            return false;
        }
    }

    ReportFile csv(QDir(runFolder).filePath(QStringLiteral("grid_hst_summary_%1.csv").arg(stamp)));
    if (!csv.open()) {
        report(QStringLiteral("Unable to create CSV output: %1").arg(csv.errorString()));
        return false;
    }
    ReportFile jsonl(QDir(runFolder).filePath(QStringLiteral("grid_hst_details_%1.jsonl").arg(stamp)));
    if (!jsonl.open()) {
        report(QStringLiteral("Unable to create JSONL output: %1").arg(jsonl.errorString()));
        return false;
    }
    // Returns false so that a caller can report the failure and leave in one statement.
    auto writeFailed = [&](const ReportFile& file) {
        report(QStringLiteral("Unable to write %1").arg(QDir::toNativeSeparators(file.path())));
        return false;
    };

    QByteArray header;
    for (const char* column : kCsvColumns)
        header += (header.isEmpty() ? "" : ",") + QByteArray(column);
    if (!csv.write(header + '\n'))
        return writeFailed(csv);

    // analysed counts every grid that got its rows, including those that could not be read, so
    // failures is a part of it.
    qint32 analysed = 0, found = 0, parsed = 0, failures = 0;
    for (const QString& gridPath : grids) {
        const QFileInfo info(gridPath);
        // Only the last suffix is replaced: a.b.grd looks for a.b.hst in the same folder.
        const QString sidecarPath = QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".hst"));
        grid::HistogramSidecar sidecar;
        QString sidecarError;
        const bool present = QFileInfo::exists(sidecarPath);
        if (present) {
            ++found;
            if (grid::readHistogramSidecar(sidecarPath, &sidecar, &sidecarError))
                ++parsed;
        } else {
            sidecarError = QStringLiteral("No .hst sidecar");
        }
        // Equal, reversed or non-finite limits give no usable window. The grid is then read
        // without limits and its clip columns stay blank.
        const bool windowed = sidecar.valid && std::isfinite(sidecar.minimum) && std::isfinite(sidecar.maximum)
                              && sidecar.minimum < sidecar.maximum;
        GridStats stats;
        QString gridError;
        const bool gridRead = readGridStats(gridPath, windowed ? std::optional(sidecar.minimum) : std::nullopt,
                                            windowed ? std::optional(sidecar.maximum) : std::nullopt, &stats,
                                            &gridError);
        if (!gridRead)
            ++failures;
        const Row row = gridRow(gridPath, sidecarPath, present, sidecar, sidecarError, gridRead, stats, gridError,
                                clipMetrics(stats, gridRead, windowed, sidecar), summariseSidecarHistogram(sidecar));
        if (!csv.write(row.csvLine()))
            return writeFailed(csv);
        if (!jsonl.write(row.jsonLine()))
            return writeFailed(jsonl);
        ++analysed;
    }
    if (!csv.close())
        return writeFailed(csv);
    if (!jsonl.close())
        return writeFailed(jsonl);

    // The three paths go through one arg() call, which substitutes them together, so a path
    // containing something like %7 is not itself filled in.
    const QString text = QStringLiteral("Analyzed %1 grid(s); .hst found %2, parsed %3, grid-read failures %4\n"
                                        "Run folder: %5\nCSV: %6\nJSONL: %7")
                             .arg(analysed)
                             .arg(found)
                             .arg(parsed)
                             .arg(failures)
                             .arg(QDir::toNativeSeparators(runFolder), QDir::toNativeSeparators(csv.path()),
                                  QDir::toNativeSeparators(jsonl.path()));
    writeConsoleLine(stdout, text);
    if (summary)
        *summary = text;
    // The report is written whole, but a grid that could not be read, or an input that names no
    // grid, is work not done.
    for (const QString& input : std::as_const(unusable))
        report(QStringLiteral("Not a .grd or .ers file or folder: %1").arg(QDir::toNativeSeparators(input)));
    if (failures > 0)
        report(QStringLiteral("%1 of %2 grid(s) could not be read").arg(failures).arg(analysed));
    // False here does not mean the reports are missing: both have been committed and the summary
    // has been handed out by this point.
    return failures == 0 && unusable.isEmpty();
}

}  // namespace tilvane
