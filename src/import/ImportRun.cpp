#include "import/ImportRun.h"

#include "core/ColumnLabels.h"
#include "core/Paths.h"
#include "core/PerfLog.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/Manifest.h"
#include "datareaders/Gdf2Header.h"
#include "import/AppendPointLog.h"
#include "import/ArchiveSink.h"
#include "import/ColumnPlan.h"
#include "import/DataRecordLayout.h"
#include "import/Gdf2ImportStream.h"
#include "import/GeosoftImportStream.h"
#include "datareaders/DatasetReader.h"
#include "import/ImportLogging.h"
#include "import/LegacyOutput.h"
#include "import/LineCommit.h"
#include "import/RowInterpreter.h"
#include "import/RowPrefetch.h"
#include "import/RowTokens.h"
#include "import/SourceColumns.h"
#include "import/TextRowStream.h"

#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>

namespace qirdata {

namespace detail {

namespace {
std::atomic<TextStreamStatistics*> g_textStatistics{nullptr};
}

void setTextStreamStatistics(TextStreamStatistics* statistics)
{
    g_textStatistics.store(statistics);
}

}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

qint64 nanosecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

QString milliseconds(qint64 nanoseconds)
{
    return QString::number(double(nanoseconds) / 1e6, 'f', 2);
}

// Paths name the same file: equal as written (case-sensitive, as the file system is) or
// resolving to the same existing file.
bool sameFilePath(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

QString kindText(ImportSourceKind kind)
{
    switch (kind) {
    case ImportSourceKind::Gdf2:
        return QStringLiteral("GDF2");
    case ImportSourceKind::GeosoftDatabase:
        return QStringLiteral("GeosoftGDB");
    case ImportSourceKind::Text:
        break;
    }
    return QStringLiteral("Text");
}

// More than one thread: the text rows are read and split ahead of their interpretation.
bool usesThreads(const ImportExecutionOptions& options)
{
    return options.threads > 1 || (options.threads <= 0 && QThread::idealThreadCount() > 1);
}

// Everything one run keeps while it works.
struct Run {
    const ImportExecutionOptions& options;
    QString* error;
    ArchiveImportRequest work;
    ImportSummary summary;
    CancelPoll cancel;
    ImportSourceKind kind = ImportSourceKind::Text;
    QStringList labels;
    ImportColumnPlan plan;
    qint64 prepNanoseconds = 0;
    qint64 rowNanoseconds = 0;
    qint64 flushNanoseconds = 0;
    int rowsEvaluated = 0;
    int rowsAccepted = 0;
    int rowsSkippedMissingIds = 0;

    Run(const ArchiveImportRequest& request, QString* errorText, const ImportExecutionOptions& executionOptions)
        : options(executionOptions), error(errorText), work(request), cancel(executionOptions.cancelRequested)
    {
    }

    ImportSummary abort(const QString& message)
    {
        reportImportAbort(error, message);
        return summary;
    }

    ImportSummary cancelled()
    {
        summary.cancelled = true;
        return abort(QStringLiteral("Import cancelled"));
    }
};

// Reads rows of a text source and hands them to the interpreter, holding back the first rows
// of a line while the line's direction is decided when stations follow it.
class TextRowFeeder {
public:
    TextRowFeeder(Run& run, RowInterpreter& interpreter)
        : m_run(run),
          m_interpreter(interpreter),
          m_holdBack(run.plan.useLineAxes && run.plan.lineColumn >= 0 && run.plan.eastingColumn >= 0
                     && run.plan.northingColumn >= 0),
          m_classifier(run.plan.lineColumn, run.plan.eastingColumn, run.plan.northingColumn, run.work.lineIdAsInteger)
    {
        m_statistics = detail::g_textStatistics.load();
    }

    bool feed(const QStringList& row, int rowNumber)
    {
        if (m_statistics)
            ++m_statistics->rowsStreamed;
        if (!m_holdBack)
            return interpret(row, rowNumber);
        const QString key = normaliseLineKey(row.value(m_run.plan.lineColumn), m_run.work.lineIdAsInteger);
        if (m_hasPending && key != m_pendingKey && !flush())
            return false;
        if (m_run.plan.lineAxes.contains(key))
            return interpret(row, rowNumber);
        m_pendingKey = key;
        m_hasPending = true;
        m_classifier.addRow(row);
        m_pending.append({row, rowNumber});
        if (m_statistics)
            m_statistics->peakHeldRows = std::max(m_statistics->peakHeldRows, int(m_pending.size()));
        if (m_pending.size() >= kTextAxisHoldBackRows)
            return flush();
        return true;
    }

    bool flush()
    {
        m_hasPending = false;
        if (m_pending.isEmpty())
            return true;
        if (!m_run.plan.lineAxes.contains(m_pendingKey))
            m_run.plan.lineAxes.insert(m_pendingKey, m_classifier.axisOf(m_pendingKey));
        const QList<std::pair<QStringList, int>> rows = std::move(m_pending);
        m_pending.clear();
        for (const auto& [tokens, number] : rows) {
            if (!interpret(tokens, number))
                return false;
        }
        return true;
    }

private:
    bool interpret(const QStringList& row, int rowNumber)
    {
        const Clock::time_point start = Clock::now();
        const bool ok = m_interpreter.interpretRow(row, rowNumber);
        m_run.rowNanoseconds += nanosecondsSince(start);
        return ok;
    }

    Run& m_run;
    RowInterpreter& m_interpreter;
    bool m_holdBack;
    LineAxisClassifier m_classifier;
    QString m_pendingKey;
    bool m_hasPending = false;
    QList<std::pair<QStringList, int>> m_pending;
    detail::TextStreamStatistics* m_statistics = nullptr;
};

}  // namespace

ImportSummary importToArchive(const ArchiveImportRequest& request, QString* error, const ImportExecutionOptions& options)
{
    if (error)
        error->clear();
    Run run(request, error, options);
    ArchiveImportRequest& work = run.work;
    static_cast<core::archive::ImportMapping&>(work) = effectiveImportMapping(request);

    // One reader serves the column check and the stream of a Geosoft database.
    std::unique_ptr<datareaders::DatasetReader> ownReader;
    datareaders::DatasetReader* reader = options.reader;
    if (!reader && !work.useGdf2 && work.sourcePath.trimmed().endsWith(QLatin1String(".gdb"), Qt::CaseInsensitive)) {
        ownReader = std::make_unique<datareaders::GeosoftGdbReader>();
        reader = ownReader.get();
    }
    {
        QString message;
        std::optional<SourceColumns> source = validateSourceColumns(work, &message, reader);
        if (source && !validateColumnMapping(*source, work, &message))
            source.reset();
        if (!source) {
            reportImportAbort(error, message);
            return ImportSummary{};
        }
    }

    const Clock::time_point runStart = Clock::now();
    ImportSummary& summary = run.summary;

    if (work.sourcePath.trimmed().isEmpty())
        return run.abort(QStringLiteral("No input file selected"));
    if (work.outputDirectory.trimmed().isEmpty())
        return run.abort(QStringLiteral("No output directory selected"));
    const QString outputDirectory = work.outputDirectory;

    const QString trimmedSource = work.sourcePath.trimmed();
    if (work.useGdf2)
        run.kind = ImportSourceKind::Gdf2;
    else if (trimmedSource.toLower().endsWith(QLatin1String(".gdb")))
        run.kind = ImportSourceKind::GeosoftDatabase;
    const QString kind = kindText(run.kind);
    logImportInfo(QStringLiteral("Import starting: source=\"%1\" mode=%2 output=\"%3\"")
                      .arg(work.sourcePath, kind, outputDirectory));

    if (trimmedSource.toLower().endsWith(QLatin1String(".dfn")))
        return run.abort(QStringLiteral("Selected source file %1 appears to be a DEFN; choose the data file instead")
                             .arg(work.sourcePath));
    if (!work.defnPath.trimmed().isEmpty() && sameFilePath(work.defnPath.trimmed(), trimmedSource))
        return run.abort(QStringLiteral("Source data file must differ from header file"));

    // Source preparation: the labels of the source's columns.
    const Clock::time_point prepStart = Clock::now();
    const QChar delimiter = work.textDelimiter.isNull() ? QLatin1Char(',') : work.textDelimiter;
    const int headerRow = work.textHeaderRow < 2 ? 1 : work.textHeaderRow;
    DelimitedRowStream textStream;
    QStringList firstRow;
    bool hasFirstRow = false;
    QList<qint32> arrayEnds;
    gdf2::Definition gdf2Definition;  // the GDF2 layout points into it
    std::optional<DataRecordLayout> gdf2Layout;
    if (run.kind == ImportSourceKind::Text) {
        DelimitedRowStream::Options textOptions;
        textOptions.delimiter = delimiter;
        textOptions.hasHeader = work.textHasHeader;
        textOptions.headerLine = headerRow;
        textOptions.linePrefix = work.textIgnorePrefix;
        QString message;
        if (!textStream.open(work.sourcePath, textOptions, &message))
            return run.abort(message.isEmpty() ? QStringLiteral("Unable to open %1").arg(work.sourcePath) : message);
        if (run.cancel.poll(true))
            return run.cancelled();
        hasFirstRow = textStream.readRow(firstRow);
        if (!textStream.errorString().isEmpty())
            return run.abort(textStream.errorString());
        const QStringList headers = textStream.headers();
        QStringList names;
        if (!work.defnPath.trimmed().isEmpty()) {
            names = readDefinitionFieldNames(work.defnPath, &message);
            const qsizetype count = !headers.isEmpty() ? headers.size() : (hasFirstRow ? firstRow.size() : 0);
            if (message.isEmpty() && count != names.size())
                message = QStringLiteral("Header has %1 fields; source has %2 columns.").arg(names.size()).arg(count);
            if (!message.isEmpty())
                return run.abort(message);
        }
        run.labels = names.isEmpty() ? headers : names;
        if (textStream.headerUsed())
            logImportInfo(QStringLiteral("Detected header row %1 with %2 columns").arg(headerRow).arg(run.labels.size()));
        if (run.labels.isEmpty()) {
            run.labels = core::synthesizeColumnLabels(hasFirstRow ? int(firstRow.size()) : int(work.columnMappings.size()));
            logImportInfo(QStringLiteral("Synthesised %1 column labels from sample data").arg(run.labels.size()));
        }
    } else if (run.kind == ImportSourceKind::Gdf2) {
        if (work.defnPath.trimmed().isEmpty())
            return run.abort(QStringLiteral("Import config requires a header file when GDF2 mode is enabled"));
        try {
            if (!gdf2::readHeader(gdf2Definition, work.defnPath))
                return run.abort(QStringLiteral("Failed to load header file %1: %2")
                                     .arg(work.defnPath, QStringLiteral("Fixed-width import requires a format for every header field")));
            gdf2Layout = dataRecordType(gdf2Definition);
        } catch (const std::exception& e) {
            return run.abort(QStringLiteral("Failed to load header file %1: %2").arg(work.defnPath, QString::fromUtf8(e.what())));
        }
        const std::optional<DataRecordLayout>& layout = gdf2Layout;
        if (!layout)
            return run.abort(QStringLiteral("Header file %1 contains no usable data record").arg(work.defnPath));
        if (layout->labels.isEmpty())
            return run.abort(QStringLiteral("Header file %1 produced no column labels").arg(work.defnPath));
        if (run.cancel.poll(true))
            return run.cancelled();
        run.labels = layout->labels;
        arrayEnds = layout->arrayEnds;
        logImportInfo(QStringLiteral("Loaded GDF2 plan: recordType=\"%1\" columns=%2")
                          .arg(layout->recordType)
                          .arg(layout->labels.size()));
    } else {
        run.labels = work.columnLabels;
    }
    if (run.labels.isEmpty())
        run.labels = core::synthesizeColumnLabels(int(work.columnMappings.size()));
    run.prepNanoseconds = nanosecondsSince(prepStart);
    logImportInfo(QStringLiteral("Using %1 column labels: %2").arg(run.labels.size()).arg(run.labels.join(QStringLiteral(", "))));

    {
        QString message;
        if (!buildColumnPlan(work, run.kind, run.labels, arrayEnds, run.plan, &message))
            return run.abort(message);
        if (gdf2Layout)
            run.plan.sourceNullValues = sourceNullValues(*gdf2Layout);
    }
    // The manifest this run starts from.
    const bool overwrite = work.targetMode == ImportTargetMode::Overwrite;
    core::archive::Manifest manifest;
    bool archiveHasLines = false;
    const std::filesystem::path folder = core::toFsPath(outputDirectory);
    ArchiveSink archive(outputDirectory, core::archive::Manifest{},
                        overwrite ? ArchiveSink::Mode::Replacement : ArchiveSink::Mode::InPlace);
    {
        std::error_code ec;
        if (!archive.lock(ec))
            return run.abort(QStringLiteral("Unable to create archive manifest: %1")
                                 .arg(core::archive::archiveErrorText(folder / core::archive::kManifestLockFileName, ec)));
    }
    if (!overwrite) {
        std::error_code ec;
        core::archive::Manifest loaded = core::archive::loadManifest(folder / core::archive::kManifestFileName, ec);
        if (!ec) {
            manifest = std::move(loaded);
            archiveHasLines = true;
        } else if (ec != std::errc::no_such_file_or_directory) {
            return run.abort(QStringLiteral("Unable to load existing archive manifest: %1")
                                 .arg(core::archive::archiveErrorText(folder / core::archive::kManifestFileName, ec)));
        }
    }
    const QHash<QString, QStringList> numericIndex =
        work.lineMatchMode == LineMatchMode::Numeric ? buildNumericLineIndex(manifest) : QHash<QString, QStringList>();
    QSet<QString> skippedLines;

    const QString label = work.projectLabel.trimmed();
    const QString crs = work.coordinateReference.trimmed();
    const QString baseName = QFileInfo(work.sourcePath).completeBaseName();
    if (archiveHasLines) {
        if (!label.isEmpty())
            manifest.projectLabel = label.toStdString();
        else if (manifest.projectLabel.empty())
            manifest.projectLabel = baseName.toStdString();
        if (!crs.isEmpty())
            manifest.coordinateReference = crs.toStdString();
    } else {
        manifest.projectLabel = (label.isEmpty() ? baseName : label).toStdString();
        manifest.coordinateReference = crs.toStdString();
    }
    manifest.mappingHash = computeMappingHash(work).toStdString();
    manifest.importedAt = core::archive::archiveTimeNow();
    const core::archive::Manifest loadedManifest = manifest;

    archive.setManifest(manifest);
    {
        std::error_code ec;
        if (!archive.prepare(ec))
            return run.abort(QStringLiteral("Unable to create archive manifest: %1")
                                 .arg(core::archive::archiveErrorText(folder / core::archive::kManifestFileName, ec)));
    }
    if (run.cancel.poll(true))
        return run.cancelled();

    // Every merging mode records its station decisions.
    const std::unique_ptr<AppendDiagnosticsWriter> diagnostics = openAppendDiagnostics(work, summary);

    std::unique_ptr<LegacyOutputWriter> legacy;
    if (work.writeLegacyOutputs) {
        legacy = std::make_unique<LegacyOutputWriter>(core::toFsPath(outputDirectory) / "legacy", summary,
                                                      int(work.cdiDataType), work.cdiDataScalar);
        if (!legacy->enabled())
            legacy.reset();
    }

    TargetLineResolver resolver(work, loadedManifest, numericIndex, skippedLines, summary, options);
    LineAccumulation accumulation;
    LineStationDefinitions lineDefinitions;
    LineCommitter committer(LineCommitContext{accumulation, lineDefinitions, summary, work, archive, resolver,
                                              !overwrite, archiveHasLines, error, options, run.flushNanoseconds,
                                              diagnostics.get(), legacy.get()});
    QSet<QString> linesFound;
    std::optional<GeosoftStreamResult> geosoftStream;
    bool signViolationReported = false;
    QString geosoftLine;  // the Geosoft line whose rows are being read
    RowInterpreter interpreter(RowInterpreterContext{run.rowsEvaluated, run.cancel, error, summary, work, run.plan,
                                                     geosoftLine, linesFound, resolver, run.rowsSkippedMissingIds,
                                                     accumulation, committer, lineDefinitions, run.kind,
                                                     signViolationReported, run.rowsAccepted});

    // Rows, in source order.
    {
        TextRowFeeder feeder(run, interpreter);
        if (run.kind == ImportSourceKind::GeosoftDatabase) {
            GeosoftStreamContext context{work, run.labels, run.plan, *reader, run.cancel, options,
                                         archiveHasLines ? &loadedManifest : nullptr, outputDirectory, resolver,
                                         geosoftLine};
            geosoftStream = streamGeosoftRows(context, [&](const QStringList& tokens, int rowNumber) {
                const Clock::time_point start = Clock::now();
                const bool ok = interpreter.interpretRow(tokens, rowNumber);
                run.rowNanoseconds += nanosecondsSince(start);
                return ok;
            });
            switch (geosoftStream->end) {
            case GeosoftStreamResult::End::Completed:
                break;
            case GeosoftStreamResult::End::Stopped:
                return summary;
            case GeosoftStreamResult::End::Cancelled:
                return run.cancelled();
            case GeosoftStreamResult::End::Failed:
                return run.abort(geosoftStream->error);
            }
        } else if (run.kind == ImportSourceKind::Gdf2) {
            const Gdf2StreamResult streamed = streamGdf2Rows(
                gdf2Definition, *gdf2Layout, work.sourcePath,
                [&](const QStringList& tokens, int rowNumber) { return feeder.feed(tokens, rowNumber); },
                [&] { return feeder.flush(); }, usesThreads(options));
            if (streamed.end == Gdf2StreamResult::End::Failed)
                return run.abort(streamed.error);
            if (streamed.end == Gdf2StreamResult::End::Stopped)
                return summary;
            summary.warnings += streamed.warnings;
        }
        int rowNumber = textStream.headerUsed() ? std::max(work.textHeaderRow, 1) + 1 : 1;
        // A row with more or fewer fields than the header would put its values under the wrong
        // columns: it is skipped and counted instead.
        const qsizetype fieldCount = run.labels.size();
        qint64 raggedRows = 0;
        QStringList firstRaggedRows;
        const auto feedText = [&](const QStringList& row, int number) {
            if (row.size() == fieldCount)
                return feeder.feed(row, number);
            if (++raggedRows <= 5)
                firstRaggedRows.append(QString::number(number));
            return true;
        };
        if (hasFirstRow) {
            if (!feedText(firstRow, rowNumber++))
                return summary;
            if (usesThreads(options)) {
                RowPrefetcher rows([&textStream](RowPrefetcher::Output& out) {
                    while (textStream.readRow(out.slot())) {
                        if (!out.commit(0))
                            return;
                    }
                });
                int unused = 0;
                while (const QStringList* row = rows.next(unused)) {
                    if (!feedText(*row, rowNumber++))
                        return summary;
                }
            } else {
                QStringList row = std::move(firstRow);
                while (textStream.readRow(row)) {
                    if (!feedText(row, rowNumber++))
                        return summary;
                }
            }
            if (!textStream.errorString().isEmpty())
                return run.abort(textStream.errorString());
        }
        if (raggedRows > 0)
            summary.warnings.append(QStringLiteral("%1 rows skipped because their field count differs from the header's %2 "
                                                   "fields (rows %3%4)")
                                        .arg(raggedRows)
                                        .arg(fieldCount)
                                        .arg(firstRaggedRows.join(QStringLiteral(", ")),
                                             raggedRows > 5 ? QStringLiteral(", ...") : QString()));
        if (!feeder.flush())
            return summary;
        if (detail::TextStreamStatistics* statistics = detail::g_textStatistics.load())
            statistics->bytesRead += textStream.bytesRead();
    }
    if (!accumulation.stations.isEmpty() && !committer.commitLine(QString()))
        return summary;
    // A run that wrote nothing and gave no other warning says so rather than pass in silence.
    if (summary.linesWritten == 0 && summary.warnings.isEmpty())
        summary.warnings.append(QStringLiteral("No lines were imported"));

    // Counts. A text source without line keys found no lines, whatever its number of rows.
    summary.linesFound = qint32(linesFound.size());
    summary.linesSkipped = qint32(skippedLines.size());
    summary.linesImported = summary.linesWritten;
    if (geosoftStream) {
        summary.linesFound = geosoftStream->linesChosen;
        summary.linesSkipped += geosoftStream->linesSkipped;
        summary.linesImported = geosoftStream->linesToRead;
    }
    if (summary.linesFound <= 0)
        summary.linesFound = summary.linesWritten;
    if (summary.linesImported <= 0 || !skippedLines.isEmpty())
        summary.linesImported = summary.linesWritten;
    if (diagnostics)
        copyAppendCounters(*diagnostics, summary);

    bool manifestSaved = true;
    {
        std::error_code ec;
        if (!archive.finish(ec)) {
            manifestSaved = false;
            reportImportAbort(error, QStringLiteral("Unable to finalise archive manifest: %1")
                                         .arg(core::archive::archiveErrorText(folder / core::archive::kManifestFileName, ec)));
        }
    }

    logImportInfo(QStringLiteral("Import summary: linesFound=%1 linesSkipped=%2 linesImported=%3 stations=%4 "
                                 "rowsEvaluated=%5 rowsAccepted=%6 rowsSkippedMissingIds=%7 warnings=%8 manifest=%9")
                      .arg(summary.linesFound)
                      .arg(summary.linesSkipped)
                      .arg(summary.linesImported)
                      .arg(summary.stations)
                      .arg(run.rowsEvaluated)
                      .arg(run.rowsAccepted)
                      .arg(run.rowsSkippedMissingIds)
                      .arg(summary.warnings.size())
                      .arg(manifestSaved ? QStringLiteral("ok") : QStringLiteral("failed"))
                  + QStringLiteral(" appendMatched=%1 appendSnapped=%2 appendNew=%3 appendClaimedSkips=%4")
                        .arg(summary.appendMatched)
                        .arg(summary.appendSnapped)
                        .arg(summary.appendNew)
                        .arg(summary.appendClaimedSkips));

    const bool perfLog = perf::consoleEnabled() || !perf::logFilePath().isEmpty();
    if (importPerfEnabled() || perfLog) {
        const qint64 total = nanosecondsSince(runStart);
        const qint64 other = std::max<qint64>(0, total - run.prepNanoseconds - run.rowNanoseconds - run.flushNanoseconds);
        if (importPerfEnabled())
            qInfo().noquote() << QStringLiteral("IMPORT_PERF mode=%1 total_ms=%2 prep_ms=%3 row_ms=%4 flush_ms=%5 "
                                                "other_ms=%6 rows=%7 lines=%8 stations=%9")
                                     .arg(kind, milliseconds(total), milliseconds(run.prepNanoseconds),
                                          milliseconds(run.rowNanoseconds), milliseconds(run.flushNanoseconds),
                                          milliseconds(other))
                                     .arg(run.rowsEvaluated)
                                     .arg(summary.linesWritten)
                                     .arg(summary.stations);
        if (perfLog) {
            perf::logEvent(QStringLiteral("import.pipeline.perf"),
                           QStringLiteral("mode=%1 | total_ms=%2 | prep_ms=%3 | row_ms=%4 | flush_ms=%5 | other_ms=%6")
                               .arg(kind, milliseconds(total), milliseconds(run.prepNanoseconds),
                                    milliseconds(run.rowNanoseconds), milliseconds(run.flushNanoseconds),
                                    milliseconds(other)));
            perf::logEvent(QStringLiteral("import.pipeline.counts"),
                           QStringLiteral("rows_evaluated=%1 | rows_accepted=%2 | rows_skipped_missing_ids=%3 | "
                                          "lines_found=%4 | lines_imported=%5 | lines_skipped=%6 | stations=%7 | warnings=%8")
                               .arg(run.rowsEvaluated)
                               .arg(run.rowsAccepted)
                               .arg(run.rowsSkippedMissingIds)
                               .arg(summary.linesFound)
                               .arg(summary.linesImported)
                               .arg(summary.linesSkipped)
                               .arg(summary.stations)
                               .arg(summary.warnings.size()));
        }
    }
    return summary;
}

}  // namespace qirdata
