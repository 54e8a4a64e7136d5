/*
 * Turns the rows of a finished decay scan into CSV text and writes it, with a JSON record of the
 * parameters, for one selected component after another. For each component the writer counts its
 * rows, derives the file path from its label, lets worker threads format blocks of rows into
 * separate buffers, and writes those buffers in row order from the calling thread. The CSV is
 * committed before its sidecar is begun, so a sidecar is not written for a table that failed.
 * Cancellation is polled between blocks, and files committed earlier stay in place.
 */
#include "mainwindow/reprocessing/DecayAnalysisCsv.h"

#include "core/Paths.h"
#include "core/QuotedText.h"
#include "mainwindow/reprocessing/DecayAnalysisRun.h"
#include "core/WorkerThreads.h"
#include "views/profile/DecayAnalysis.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "platform/SafeWrite.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace mainwindow {

namespace {

// The column order is repeated by hand in appendRow(), so a column added or moved here has to
// change there as well.
constexpr const char kHeader[] =
    "Line,Station,East,North,Value,IntegratedNegativeMagnitude,FiniteSamplesInWindow,StrongNegativeSamples,"
    "NegativeFractionPercent,MaxConsecutiveStrongNegative,MinAmplitude,MaxAbsNegativeAmplitude,"
    "FirstStrongNegativeTimeMs,LastStrongNegativeTimeMs\n";

// The comma goes out before the value is looked at, so a NaN or infinite value leaves an empty
// field and later columns keep their places. The same happens when the text does not fit the
// buffer: 1e60 with 6 decimals needs 68 characters. std::to_chars ignores the locale, so the
// decimal mark is a point and cannot be taken for a separator.
void appendFixed(std::string& out, double value, int decimals)
{
    out += ',';
    if (!std::isfinite(value))
        return;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc())
        out.append(buffer, result.ptr);
}

void appendInt(std::string& out, int value)
{
    out += ',';
    // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion cannot run out
    // of room and its error code is not looked at.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The line text must arrive already quoted for CSV. It is the only field without a leading comma,
// as the other fields bring their own.
void appendRow(std::string& out, const QByteArray& line, const DecayScanRow& row)
{
    out.append(line.constData(), std::size_t(line.size()));
    appendFixed(out, row.station, 3);
    appendFixed(out, row.easting, 3);
    appendFixed(out, row.northing, 3);
    // A row that missed the thresholds gets 0 here but keeps its magnitude in the later column: an
    // unmatched row with magnitude 5 shows 0.000000 here and 5.000000 there.
    appendFixed(out, row.matched ? row.maxStrongMagnitude : 0.0, 6);
    appendFixed(out, row.integrated, 6);
    appendInt(out, row.finiteSamples);
    appendInt(out, row.strongSamples);
    // 3 strong samples of 8 finite ones give 37.50; the test avoids dividing by zero.
    appendFixed(out, row.finiteSamples > 0 ? double(row.strongSamples) / double(row.finiteSamples) * 100.0 : 0.0, 2);
    appendInt(out, row.maxRun);
    appendFixed(out, row.minimumAmplitude, 6);
    appendFixed(out, row.maxStrongMagnitude, 6);
    appendFixed(out, row.firstStrongTimeMs, 4);
    appendFixed(out, row.lastStrongTimeMs, 4);
    out += '\n';
}

QByteArray sidecarJson(const ui::DecayAnalysisOptions& options, const QString& key, const QString& label,
                       const QString& integratedChannel, const QStringList& selected, const QString& csvFile, qint64 rows)
{
    QJsonObject object;
    object.insert(QStringLiteral("action"), QStringLiteral("DecayAnalysis"));
    object.insert(QStringLiteral("componentKey"), key);
    object.insert(QStringLiteral("componentLabel"), label);
    object.insert(QStringLiteral("minTimeMs"), options.minTimeMs);
    // Without an upper limit the key is left out, so a reader has to take its absence as an open
    // window.
    if (options.maxTimeMs)
        object.insert(QStringLiteral("maxTimeMs"), *options.maxTimeMs);
    object.insert(QStringLiteral("minAbsAmplitude"), options.minAbsAmplitude);
    object.insert(QStringLiteral("minConsecutiveNegative"), options.minConsecutiveNegative);
    object.insert(QStringLiteral("minStrongNegativeSamples"), options.minStrongNegativeSamples);
    object.insert(QStringLiteral("minNegativeFraction"), options.minNegativeFraction);
    object.insert(QStringLiteral("writeToAuxChannel"), options.writeToAuxChannel);
    object.insert(QStringLiteral("auxChannelName"), options.auxChannelName);
    object.insert(QStringLiteral("integratedAuxChannelName"), integratedChannel);
    object.insert(QStringLiteral("selectedComponents"), QJsonArray::fromStringList(selected));
    object.insert(QStringLiteral("csvPath"), csvFile);
    object.insert(QStringLiteral("rowCount"), rows);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

}  // namespace

QString sanitizeComponentFileName(const QString& label)
{
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("component");
    QString out;
    out.reserve(trimmed.size());
    // An underscore in the label takes the same path as a replaced character, so both kinds merge
    // into one run: "Hz (off-time)" becomes "Hz_off-time_", and "a_ b" becomes "a_b". A label of
    // symbols alone gives "_".
    for (const QChar c : trimmed) {
        const bool kept = c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!kept || c == QLatin1Char('_')) {
            if (!out.endsWith(QLatin1Char('_')))
                out += QLatin1Char('_');
            continue;
        }
        out += c;
    }
    return out;
}

QString decayCsvPathFor(const QString& csvPath, int selectedCount, const QString& componentLabel)
{
    if (selectedCount == 1)
        return csvPath;
    const QFileInfo info(csvPath);
    // Only the last suffix is removed, and ".csv" replaces it whatever it was: "run.v2.txt" with
    // the label "Z" gives "run.v2-Z.csv". A path such as ".csv" has an empty base and needs the
    // fallback.
    QString base = info.completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("decay-analysis");
    return info.absoluteDir().filePath(QStringLiteral("%1-%2.csv").arg(base, sanitizeComponentFileName(componentLabel)));
}

QString decaySidecarPathFor(const QString& csvFile)
{
    const QFileInfo info(csvFile);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".params.json");
}

DecayCsvOutcome writeDecayCsvFiles(const DecayScan& scan, const ui::DecayAnalysisOptions& options,
                                   const QString& integratedChannel, const std::atomic_bool& cancel,
                                   const std::function<void(qint64, int)>& rowDone)
{
    DecayCsvOutcome outcome;
    const QString csvPath = options.csvOutputPath.trimmed();
    const int selectedCount = int(scan.selectedKeys.size());
    // Rows are formatted block by block on a few threads, a wave of blocks at a time, and
    // written in their order.
    std::vector<QByteArray> lineFields;
    // Each line key is quoted and encoded once, not once per row; row.line indexes this list, so
    // it must keep the order of scan.lineKeys.
    lineFields.reserve(std::size_t(scan.lineKeys.size()));
    for (const QString& key : scan.lineKeys)
        lineFields.push_back(core::quoteCsvField(key).toUtf8());
    constexpr std::size_t kBlockRows = 32768;
    // Rounds up so that a last partial block counts: 70000 rows make 3 blocks, the third holding
    // 4464 rows.
    const std::size_t blockCount = (scan.rows.size() + kBlockRows - 1) / kBlockRows;
    const int threads = core::workerThreadsFor(qint64(scan.rows.size()), 2 * qint64(kBlockRows));
    // The wave limits how much formatted text is held at once: with 4 threads it is 8 blocks, at
    // most 262144 rows. Two blocks per thread leave work for a thread that finishes early.
    const std::size_t wave = std::size_t(threads) * 2;
    std::vector<std::string> blockText(wave);
    std::vector<qint64> blockRows(wave, 0);
    qint64 done = 0;
    const std::string header(kHeader);
    for (int i = 0; i < selectedCount; ++i) {
        // Starting a component adds one to the count, even if it is then skipped, so the final
        // figure is the rows written plus the number of selected components.
        if (rowDone)
            rowDone(++done, i);
        if (cancel) {
            outcome.failure = DecayCsvOutcome::Cancelled;
            return outcome;
        }
        const QString& key = scan.selectedKeys.at(i);
        int component = -1;
        for (int c = 0; c < scan.components.size() && component < 0; ++c)
            if (scan.components.at(c).key == key)
                component = c;
        const QString label = component >= 0 ? scan.components.at(component).label : key;
        qint64 rowCount = 0;
        // Counted before any file is opened, so that a component without rows leaves no empty CSV
        // behind; the sidecar records the same number.
        for (const DecayScanRow& row : scan.rows)
            rowCount += row.component == component ? 1 : 0;
        if (component < 0 || rowCount == 0)
            continue;

        const QString file = decayCsvPathFor(csvPath, selectedCount, label);
        // The default path lies in a folder of the project that need not exist yet.
        core::ensureParentDirectory(file);
        platform::SafeFile csv(file);
        if (!csv.open(QIODevice::WriteOnly | QIODevice::Text)) {
            outcome.failure = DecayCsvOutcome::OpenFailed;
            outcome.failedPath = file;
            return outcome;
        }
        csv.write(header.data(), qint64(header.size()));
        for (std::size_t firstBlock = 0; firstBlock < blockCount; firstBlock += wave) {
            const std::size_t blocks = std::min(wave, blockCount - firstBlock);
            std::atomic<std::size_t> nextBlock = 0;
            core::runOnWorkerThreads(int(std::min<std::size_t>(std::size_t(threads), blocks)), [&](int) {
                // The shared counter hands each block index to one thread, so the buffers and row
                // counts need no lock.
                for (std::size_t b = nextBlock++; b < blocks && !cancel; b = nextBlock++) {
                    std::string& text = blockText[b];
                    // The buffers are reused from wave to wave and between components, so old text
                    // and counts must be cleared before a block is filled.
                    text.clear();
                    blockRows[b] = 0;
                    const std::size_t begin = (firstBlock + b) * kBlockRows;
                    const std::size_t end = std::min(begin + kBlockRows, scan.rows.size());
                    for (std::size_t r = begin; r < end; ++r) {
                        const DecayScanRow& row = scan.rows[r];
                        if (row.component != component)
                            continue;
                        appendRow(text, lineFields[std::size_t(row.line)], row);
                        ++blockRows[b];
                    }
                }
            });
            // After a cancellation some buffers may be half filled or still hold an earlier wave's
            // text, so none of this wave is written.
            if (!cancel)
                for (std::size_t b = 0; b < blocks; ++b) {
                    csv.write(blockText[b].data(), qint64(blockText[b].size()));
                    done += blockRows[b];
                }
            if (rowDone)
                rowDone(done, i);
            // Tested after the progress call, so a callback that sets the flag stops the work
            // before another wave is formatted.
            if (cancel) {
                csv.cancelWriting();
                outcome.failure = DecayCsvOutcome::Cancelled;
                return outcome;
            }
        }
        // A failure here ends the whole run, but the files of earlier components remain committed
        // and listed in `saved`.
        if (!csv.commit()) {
            outcome.failure = DecayCsvOutcome::CommitFailed;
            outcome.failedPath = file;
            return outcome;
        }

        const QString sidecarPath = decaySidecarPathFor(file);
        platform::SafeFile sidecar(sidecarPath);
        if (sidecar.open(QIODevice::WriteOnly | QIODevice::Text)) {
            sidecar.write(sidecarJson(options, key, label, integratedChannel, scan.selectedKeys, file, rowCount));
            if (!sidecar.commit()) {
                outcome.failure = DecayCsvOutcome::SidecarCommitFailed;
                outcome.failedPath = sidecarPath;
                // The CSV itself was committed above, so it is listed as saved although the
                // outcome names a failure.
                outcome.saved << file;
                return outcome;
            }
        }
        outcome.saved << file;
    }
    return outcome;
}

}  // namespace mainwindow
