#include "import/ImportRun.h"

#include "core/ColumnLabels.h"
#include "core/Paths.h"
#include "core/PerfLog.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/Manifest.h"
#include "datareaders/Gdf2Header.h"
#include "import/AppendPointLog.h"
#include "import/ArchiveSink.h"
#include "import/ColumnPlan.h"
#include "import/DataRecordLayout.h"
#include "import/Gdf2ImportStream.h"
#include "import/GeosoftImportStream.h"
#include "datareaders/DatasetReader.h"
#include "datareaders/DelimitedText.h"
#include "import/ImportLogging.h"
#include "import/LegacyOutput.h"
#include "import/LineCommit.h"
#include "import/LinePipeline.h"
#include "import/RowInterpreter.h"
#include "import/RowPrefetch.h"
#include "import/RowTokens.h"
#include "import/SourceColumns.h"
#include "import/TextRowStream.h"
#include "platform/PublishFiles.h"

#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

namespace qirdata {

namespace detail {

namespace {
std::atomic<TextStreamStatistics*> g_textStatistics{nullptr};

std::function<void()>& archiveWriteOutWait()
{
    static std::function<void()> wait;
    return wait;
}
}

void setTextStreamStatistics(TextStreamStatistics* statistics)
{
    g_textStatistics.store(statistics);
}

void setArchiveWriteOutWaitForTests(std::function<void()> wait)
{
    archiveWriteOutWait() = std::move(wait);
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

// Everything one run keeps while it works, and its steps in order. A step that returns false
// has ended the run (the error text set and the abort logged, or a stop already reported).
class TextRowFeeder;

class Run {
public:
    Run(const ArchiveImportRequest& request, QString* errorText, const ImportExecutionOptions& executionOptions)
        : options(executionOptions), error(errorText), work(request), cancel(executionOptions.cancelRequested)
    {
    }

    ImportSummary execute();
    // One row in source order: interpreted here, or routed to the line pool.
    // The row's storage may be swapped for other storage.
    bool acceptRow(SourceRow& row, int rowNumber);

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

private:
    bool checkRequest();
    bool readSourceLabels();
    bool readTextHeader();
    bool readGdf2Layout();
    bool planColumns();
    bool openArchive();
    void startAssembly();
    bool streamRows();
    bool streamGeosoft();
    bool streamGdf2(TextRowFeeder& feeder);
    bool streamText(TextRowFeeder& feeder);
    void countLines();
    bool saveArchive();
    void logSummary(bool manifestSaved) const;
    void logPerformance() const;

    // With more than one thread: lines are interpreted on a pool and committed here in order.
    bool routeToPool(SourceRow& row, int rowNumber);
    void keepRouteNotes(int rowNumber);
    void openLine();
    void closeOpenLine();
    bool submitChunk();
    bool keepPipelineBounded(LinePool::Load load);
    bool drainPipeline();
    bool commitJob(LineJob& job);
    void finishOnWorker(LineJob& job) const;
    bool cancelPipeline();
    void warnAlways(const QString& text);
    void settleEarlierWrites();

    bool abort(const QString& message)
    {
        // A line file still being written in the background came before what stopped the run
        // (a cancel does not wait for them).
        if (m_archive && (!summary.cancelled || m_archive->writeFailed())) {
            const QString earlier = m_archive->waitForWrites();
            if (!earlier.isEmpty()) {
                summary.cancelled = false;
                reportImportAbort(error, earlier);
                return false;
            }
        }
        reportImportAbort(error, message);
        return false;
    }

    bool cancelled()
    {
        summary.cancelled = true;
        return abort(QStringLiteral("Import cancelled"));
    }

    Clock::time_point m_start;
    QString m_kindText;
    QString m_outputDirectory;
    std::filesystem::path m_folder;

    // The source. One dataset reader serves the column check and the stream of a Geosoft
    // database.
    std::unique_ptr<datareaders::DatasetReader> m_ownReader;
    datareaders::DatasetReader* m_reader = nullptr;
    std::optional<GeosoftStreamResult> m_geosoftStream;
    DelimitedRowStream m_textStream;
    QStringList m_firstRow;
    bool m_hasFirstRow = false;
    QList<qint32> m_arrayEnds;
    gdf2::Definition m_gdf2Definition;  // the GDF2 layout points into it
    std::optional<DataRecordLayout> m_gdf2Layout;

    // The archive and what the run found in it.
    std::unique_ptr<ArchiveSink> m_archive;
    core::archive::Manifest m_loadedManifest;
    bool m_archiveHasLines = false;
    QHash<QString, QStringList> m_numericIndex;
    QSet<QString> m_skippedLines;

    // Rows into lines, lines into the archive.
    std::unique_ptr<AppendDiagnosticsWriter> m_diagnostics;
    std::unique_ptr<LegacyOutputWriter> m_legacy;
    std::unique_ptr<TargetLineResolver> m_resolver;
    LineAccumulation m_accumulation;
    LineStationDefinitions m_lineDefinitions;
    std::unique_ptr<LineCommitter> m_committer;
    QSet<QString> m_linesFound;
    bool m_signViolationReported = false;
    const QString m_noGeosoftLine;  // the workers' (their sources have no Geosoft lines)
    QString m_geosoftLine;          // the Geosoft line whose rows are being read
    std::unique_ptr<RowInterpreter> m_interpreter;

    // The line pool, when there is one.
    std::unique_ptr<LinePool> m_pool;
    std::unique_ptr<RunNotes> m_directNotes;
    RunNotes m_routeNotes;  // what routing the current row reported
    LineJob* m_openJob = nullptr;
    QString m_openKey;
    RowChunk m_chunk;
    QSet<QString> m_closedKeys;  // Overwrite: lines whose rows were all handed over once
    bool m_archiveHasLinesAtStart = false;
    bool m_keepDiagnosticRows = false;  // the workers' merges keep their decisions' rows
    qint64 m_linesOpened = 0;
    qint64 m_linesCommitted = 0;  // taken back from the pool
};

// Rows handed to a worker at a time, rows (and their memory) waiting for workers and finished
// lines waiting for their commit at most: the bounds of the pool's memory. Enough rows wait
// for every worker to have a line of a few thousand stations.
constexpr std::size_t kRowsPerChunk = 64;
constexpr qsizetype kMaxPendingRows = 65536;
constexpr qsizetype kMaxPendingBytes = qsizetype(64) << 20;  // 64 MB held by rows: text and cell spans
constexpr int kMaxWaitingLinesPerThread = 2;

// Reads rows of a text source and hands them to the interpreter, holding back the first rows
// of a line while the line's direction is decided when stations follow it.
class TextRowFeeder {
public:
    explicit TextRowFeeder(Run& run)
        : m_run(run),
          m_holdBack(run.plan.useLineAxes && run.plan.lineColumn >= 0 && run.plan.eastingColumn >= 0
                     && run.plan.northingColumn >= 0),
          m_classifier(run.plan.lineColumn, run.plan.eastingColumn, run.plan.northingColumn, run.work.lineIdAsInteger)
    {
        m_statistics = detail::g_textStatistics.load();
    }

    bool feed(SourceRow& row, int rowNumber)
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
        if (m_classifier.hasAllPoints(key) || m_pending.size() >= kTextAxisHoldBackRows)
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
        QList<std::pair<SourceRow, int>> rows = std::move(m_pending);
        m_pending.clear();
        for (auto& [tokens, number] : rows) {
            if (!interpret(tokens, number))
                return false;
        }
        return true;
    }

private:
    bool interpret(SourceRow& row, int rowNumber)
    {
        const Clock::time_point start = Clock::now();
        const bool ok = m_run.acceptRow(row, rowNumber);
        m_run.rowNanoseconds += nanosecondsSince(start);
        return ok;
    }

    Run& m_run;
    bool m_holdBack;
    LineAxisClassifier m_classifier;
    QString m_pendingKey;
    bool m_hasPending = false;
    QList<std::pair<SourceRow, int>> m_pending;
    detail::TextStreamStatistics* m_statistics = nullptr;
};

ImportSummary Run::execute()
{
    if (error)
        error->clear();
    if (!checkRequest() || !readSourceLabels() || !planColumns() || !openArchive())
        return summary;
    startAssembly();
    if (!streamRows()) {
        settleEarlierWrites();
        return summary;
    }
    countLines();
    const bool saved = saveArchive();
    logSummary(saved);
    logPerformance();
    return summary;
}

// The mapping against the source's columns, the paths, and the kind of source.
bool Run::checkRequest()
{
    // A set that a killed export left half-published is finished before any of it is read, or refused.
    for (const QString& path : {work.defnPath.trimmed(), work.sourcePath.trimmed()}) {
        QString interrupted;
        if (!path.isEmpty() && !platform::finishInterruptedPublish(path, &interrupted))
            return abort(interrupted);
    }
    static_cast<core::archive::ImportMapping&>(work) = effectiveImportMapping(work);
    m_reader = options.reader;
    if (!m_reader && !work.useGdf2 && work.sourcePath.trimmed().endsWith(QLatin1String(".gdb"), Qt::CaseInsensitive)) {
        m_ownReader = std::make_unique<datareaders::GeosoftGdbReader>();
        m_reader = m_ownReader.get();
    }
    {
        // Every kind of source: a FIFO or device would block the reader for good.
        QString message;
        if (!checkRegularFile(work.sourcePath.trimmed(), &message))
            return abort(message);
        std::optional<SourceColumns> source = validateSourceColumns(work, &message, m_reader);
        if (source && !validateColumnMapping(*source, work, &message))
            source.reset();
        if (!source)
            return abort(message);
    }

    m_start = Clock::now();
    if (work.sourcePath.trimmed().isEmpty())
        return abort(QStringLiteral("No input file selected"));
    if (work.outputDirectory.trimmed().isEmpty())
        return abort(QStringLiteral("No output directory selected"));
    m_outputDirectory = work.outputDirectory;
    m_folder = core::toFsPath(m_outputDirectory);

    const QString trimmedSource = work.sourcePath.trimmed();
    if (work.useGdf2)
        kind = ImportSourceKind::Gdf2;
    else if (trimmedSource.toLower().endsWith(QLatin1String(".gdb")))
        kind = ImportSourceKind::GeosoftDatabase;
    m_kindText = kindText(kind);
    logImportInfo(QStringLiteral("Import starting: source=\"%1\" mode=%2 output=\"%3\"")
                      .arg(work.sourcePath, m_kindText, m_outputDirectory));

    if (trimmedSource.toLower().endsWith(QLatin1String(".dfn")))
        return abort(QStringLiteral("Selected source file %1 appears to be a DEFN; choose the data file instead")
                         .arg(work.sourcePath));
    if (!work.defnPath.trimmed().isEmpty() && sameFilePath(work.defnPath.trimmed(), trimmedSource))
        return abort(QStringLiteral("Source data file must differ from header file"));
    return true;
}

// The labels of the source's columns.
bool Run::readSourceLabels()
{
    const Clock::time_point prepStart = Clock::now();
    if (kind == ImportSourceKind::Text) {
        if (!readTextHeader())
            return false;
    } else if (kind == ImportSourceKind::Gdf2) {
        if (!readGdf2Layout())
            return false;
    } else {
        labels = work.columnLabels;
    }
    if (labels.isEmpty())
        labels = core::synthesizeColumnLabels(int(work.columnMappings.size()));
    prepNanoseconds = nanosecondsSince(prepStart);
    logImportInfo(QStringLiteral("Using %1 column labels: %2").arg(labels.size()).arg(labels.join(QStringLiteral(", "))));
    return true;
}

// Opens the text source, reads its header and first row, and takes the labels from the
// definition file, the header or the first row's width.
bool Run::readTextHeader()
{
    const int headerRow = work.textHeaderRow < 2 ? 1 : work.textHeaderRow;
    DelimitedRowStream::Options textOptions;
    textOptions.delimiter = work.textDelimiter.isNull() ? QLatin1Char(',') : work.textDelimiter;
    textOptions.hasHeader = work.textHasHeader;
    textOptions.headerLine = headerRow;
    textOptions.linePrefix = work.textIgnorePrefix;
    QString message;
    if (!m_textStream.open(work.sourcePath, textOptions, &message))
        return abort(message.isEmpty() ? QStringLiteral("Unable to open %1").arg(work.sourcePath) : message);
    if (cancel.poll(true))
        return cancelled();
    m_hasFirstRow = m_textStream.readRow(m_firstRow);
    if (!m_textStream.errorString().isEmpty())
        return abort(m_textStream.errorString());
    const QStringList headers = m_textStream.headers();
    QStringList names;
    if (!work.defnPath.trimmed().isEmpty()) {
        names = readDefinitionFieldNames(work.defnPath, &message);
        const qsizetype count = !headers.isEmpty() ? headers.size() : (m_hasFirstRow ? m_firstRow.size() : 0);
        if (message.isEmpty() && count != names.size())
            message = QStringLiteral("Header has %1 fields; source has %2 columns.").arg(names.size()).arg(count);
        if (!message.isEmpty())
            return abort(message);
    }
    labels = names.isEmpty() ? headers : names;
    if (m_textStream.headerUsed())
        logImportInfo(QStringLiteral("Detected header row %1 with %2 columns").arg(headerRow).arg(labels.size()));
    if (labels.isEmpty()) {
        labels = core::synthesizeColumnLabels(m_hasFirstRow ? int(m_firstRow.size()) : int(work.columnMappings.size()));
        logImportInfo(QStringLiteral("Synthesised %1 column labels from sample data").arg(labels.size()));
    }
    return true;
}

// The GDF2 header and the layout of its data record.
bool Run::readGdf2Layout()
{
    if (work.defnPath.trimmed().isEmpty())
        return abort(QStringLiteral("Import config requires a header file when GDF2 mode is enabled"));
    try {
        if (!gdf2::readHeader(m_gdf2Definition, work.defnPath))
            return abort(QStringLiteral("Failed to load header file %1: %2")
                             .arg(work.defnPath, QStringLiteral("Fixed-width import requires a format for every header field")));
        m_gdf2Layout = dataRecordType(m_gdf2Definition);
    } catch (const std::exception& e) {
        return abort(QStringLiteral("Failed to load header file %1: %2").arg(work.defnPath, QString::fromUtf8(e.what())));
    }
    if (!m_gdf2Layout)
        return abort(QStringLiteral("Header file %1 contains no usable data record").arg(work.defnPath));
    if (m_gdf2Layout->labels.isEmpty())
        return abort(QStringLiteral("Header file %1 produced no column labels").arg(work.defnPath));
    if (cancel.poll(true))
        return cancelled();
    labels = m_gdf2Layout->labels;
    m_arrayEnds = m_gdf2Layout->arrayEnds;
    logImportInfo(QStringLiteral("Loaded GDF2 plan: recordType=\"%1\" columns=%2")
                      .arg(m_gdf2Layout->recordType)
                      .arg(m_gdf2Layout->labels.size()));
    return true;
}

bool Run::planColumns()
{
    QString message;
    if (!buildColumnPlan(work, kind, labels, m_arrayEnds, plan, &message))
        return abort(message);
    if (m_gdf2Layout)
        plan.sourceNullValues = sourceNullValues(*m_gdf2Layout);
    return true;
}

// Locks the project, reads what it holds (unless it is overwritten) and prepares the manifest
// this run starts from.
bool Run::openArchive()
{
    const bool overwrite = work.targetMode == ImportTargetMode::Overwrite;
    core::archive::Manifest manifest;
    // Every mode replaces the project as a whole: a reader sees it as it was until the new index
    // is in place, whatever stops the run; the lines a merge leaves alone are carried over.
    m_archive = std::make_unique<ArchiveSink>(m_outputDirectory, core::archive::Manifest{});
    {
        std::error_code ec;
        if (!m_archive->lock(ec))
            return abort(QStringLiteral("Unable to create archive manifest: %1")
                             .arg(core::archive::archiveErrorText(m_folder / core::archive::kManifestLockFileName, ec)));
    }
    if (!overwrite) {
        std::error_code ec;
        core::archive::Manifest loaded = core::archive::loadManifest(m_folder / core::archive::kManifestFileName, ec);
        if (!ec) {
            manifest = std::move(loaded);
            m_archiveHasLines = true;
        } else if (ec != std::errc::no_such_file_or_directory) {
            return abort(QStringLiteral("Unable to load existing archive manifest: %1")
                             .arg(core::archive::archiveErrorText(m_folder / core::archive::kManifestFileName, ec)));
        }
    }
    if (work.lineMatchMode == LineMatchMode::Numeric)
        m_numericIndex = buildNumericLineIndex(manifest);

    const QString label = work.projectLabel.trimmed();
    const QString crs = work.coordinateReference.trimmed();
    const QString baseName = QFileInfo(work.sourcePath).completeBaseName();
    if (m_archiveHasLines) {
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
    m_loadedManifest = manifest;
    m_archiveHasLinesAtStart = m_archiveHasLines;

    m_archive->setManifest(std::move(manifest));
    {
        std::error_code ec;
        // What it makes is hidden inside the project: the project is named.
        if (!m_archive->prepare(ec))
            return abort(QStringLiteral("Unable to create archive manifest: %1")
                             .arg(core::archive::archiveErrorText(m_folder, ec)));
    }
    if (cancel.poll(true))
        return cancelled();
    return true;
}

// The side outputs, the line resolver, the committer and the row interpreter.
void Run::startAssembly()
{
    const bool overwrite = work.targetMode == ImportTargetMode::Overwrite;
    // Every merging mode records its station decisions.
    m_diagnostics = openAppendDiagnostics(work, summary);
    if (work.writeLegacyOutputs) {
        // The stations hold their values as the project stores them.
        const std::pair<int, double> stored =
            work.cdiProjectEncoding.value_or(std::pair<int, double>(int(work.cdiDataType), work.cdiDataScalar));
        m_legacy = std::make_unique<LegacyOutputWriter>(m_folder / "legacy", summary, stored.first, stored.second);
        if (!m_legacy->enabled())
            m_legacy.reset();
    }
    m_resolver = std::make_unique<TargetLineResolver>(work, m_loadedManifest, m_numericIndex, m_skippedLines, summary,
                                                      options);
    m_committer = std::make_unique<LineCommitter>(
        LineCommitContext{m_accumulation, m_lineDefinitions, summary, work, *m_archive, *m_resolver, !overwrite,
                          m_archiveHasLines, error, options, flushNanoseconds, m_diagnostics.get(), m_legacy.get()});
    // A Geosoft database is read line by line, each line's rows interpreted under its name.
    const bool pooled = usesThreads(options) && kind != ImportSourceKind::GeosoftDatabase;
    m_interpreter = std::make_unique<RowInterpreter>(
        RowInterpreterContext{rowsEvaluated, cancel, error, summary, work, plan, m_geosoftLine, m_linesFound,
                              *m_resolver, rowsSkippedMissingIds, m_accumulation, *m_committer, m_lineDefinitions,
                              kind, m_signViolationReported, rowsAccepted, pooled ? &m_routeNotes : nullptr});
    // The line files are synced while the next lines are read and routed.
    m_archive->writeInBackground();
    if (!pooled)
        return;
    m_keepDiagnosticRows = m_diagnostics && m_diagnostics->isEnabled() && m_diagnostics->isOpen();
    m_directNotes = std::make_unique<RunNotes>(summary, error, m_signViolationReported, &options);
    const int all = options.threads > 0 ? options.threads : QThread::idealThreadCount();
    // The reading thread and this one (routing and committing) run beside the workers.
    m_pool = std::make_unique<LinePool>(std::max(1, all - 1), [this](LineJob& job) {
        return std::make_unique<RowInterpreter>(RowInterpreterContext{
            job.rowsEvaluated, job.cancel, nullptr, job.counts, work, plan, m_noGeosoftLine, job.linesFound, *m_resolver,
            job.rowsSkipped, job.accumulation, *m_committer, job.definitions, kind, job.signViolationReported,
            job.rowsAccepted, &job.notes});
    }, [this](LineJob& job) { finishOnWorker(job); });
    openLine();
}

bool Run::acceptRow(SourceRow& row, int rowNumber)
{
    return m_pool ? routeToPool(row, rowNumber) : m_interpreter->interpretRow(row, rowNumber);
}

// The row's routing notes as an item of their own, in their place among the rows.
void Run::keepRouteNotes(int rowNumber)
{
    if (m_routeNotes.isEmpty())
        return;
    RoutedRow& item = m_chunk.next();
    item.number = rowNumber;
    item.station = false;
    item.notes = std::move(m_routeNotes);
    m_routeNotes = RunNotes();
}

bool Run::routeToPool(SourceRow& row, int rowNumber)
{
    m_routeNotes = RunNotes();
    RowRoute route;
    switch (m_interpreter->routeRow(row, rowNumber, route)) {
    case RowInterpreter::RouteOutcome::Stop:
        if (summary.cancelled)
            return cancelPipeline();
        // The lines before end as they would have; the open line ends with this row's message.
        keepRouteNotes(rowNumber);
        closeOpenLine();
        drainPipeline();
        return false;
    case RowInterpreter::RouteOutcome::Skip:
        keepRouteNotes(rowNumber);
        return m_chunk.count < kRowsPerChunk || submitChunk();
    case RowInterpreter::RouteOutcome::Station:
        break;
    }
    if (!m_openKey.isEmpty() && route.lineKey != m_openKey) {
        // What routing this row reported comes before the commit of the line it ends.
        keepRouteNotes(rowNumber);
        closeOpenLine();
        openLine();
    }
    m_openKey = route.lineKey;
    m_openJob->lineKey = m_openKey;
    RoutedRow& routed = m_chunk.next();
    std::swap(routed.tokens, row);  // the caller's row takes the chunk's old storage
    routed.route = std::move(route);
    routed.number = rowNumber;
    routed.station = true;
    routed.notes = std::move(m_routeNotes);
    m_routeNotes = RunNotes();
    return m_chunk.count < kRowsPerChunk || submitChunk();
}

void Run::openLine()
{
    ++m_linesOpened;
    m_openJob = &m_pool->open();
    m_openKey.clear();
}

void Run::closeOpenLine()
{
    m_pool->add(*m_openJob, m_chunk);
    // A line whose archive id is met for the first time needs nothing this run wrote: its
    // worker makes it ready for writing (Overwrite) or reads the archived line it merges with.
    bool prepare = false;
    if (!m_openKey.isEmpty()) {
        const QString target = m_resolver->resolve(m_openKey).value_or(m_openKey);
        prepare = !m_closedKeys.contains(target);
        m_closedKeys.insert(target);
        if (prepare && work.targetMode != ImportTargetMode::Overwrite)
            m_openJob->archivedId = target.toStdString();
    }
    m_pool->close(*m_openJob, prepare);
    m_openJob = nullptr;
}

bool Run::submitChunk()
{
    return keepPipelineBounded(m_pool->add(*m_openJob, m_chunk));
}

// Commits the finished lines at the front, and waits (committing, and asking whether to
// cancel) while too many rows or lines are in flight. `load` is the pool's as the last
// hand-off left it.
bool Run::keepPipelineBounded(LinePool::Load load)
{
    const int maxWaitingLines = kMaxWaitingLinesPerThread * std::max(1, QThread::idealThreadCount());
    while (true) {
        if (load.finishedFirst) {
            while (std::unique_ptr<LineJob> job = m_pool->takeFinished(std::chrono::milliseconds(0))) {
                if (!commitJob(*job))
                    return false;
            }
            load = m_pool->load();
        }
        if (load.pendingRows <= kMaxPendingRows && load.pendingBytes <= kMaxPendingBytes
            && load.waitingLines <= maxWaitingLines)
            return true;
        if (cancel.poll(true))
            return cancelPipeline();
        if (std::unique_ptr<LineJob> job = m_pool->takeFinished(std::chrono::milliseconds(20))) {
            if (!commitJob(*job))
                return false;
        }
        load = m_pool->load();
    }
}

// Commits every line left, in order.
bool Run::drainPipeline()
{
    while (!m_pool->empty()) {
        if (std::unique_ptr<LineJob> job = m_pool->takeFinished(std::chrono::milliseconds(20))) {
            if (!commitJob(*job)) {
                m_pool.reset();
                return false;
            }
        } else if (cancel.poll(true)) {
            return cancelPipeline();
        }
    }
    return true;
}

// A finished line as the one-thread run would have met it: its notes, counts and station
// definitions, then its commit (or the message that stopped the run inside it).
bool Run::commitJob(LineJob& job)
{
    ++m_linesCommitted;
    job.notes.replayInto(*m_directNotes);
    summary.stations += job.counts.stations;
    rowsAccepted += job.rowsAccepted;
    for (auto it = job.definitions.cbegin(); it != job.definitions.cend(); ++it) {
        const auto known = m_lineDefinitions.find(it.key());
        if (known == m_lineDefinitions.end())
            m_lineDefinitions.insert(it.key(), *it);
        else if (known->has_value() && (!it->has_value() || !(**known == **it)))
            known->reset();
    }
    if (job.notes.stopped()) {
        m_pool.reset();
        return abort(job.notes.stopMessage());
    }
    if (job.prepared) {
        if (m_committer->commitPrepared(*job.prepared))
            return true;
        m_pool.reset();
        return false;
    }
    m_accumulation = std::move(job.accumulation);
    m_accumulation.currentLineKey = job.lineKey;
    if (m_committer->commitLine(QString()))
        return true;
    m_pool.reset();
    return false;
}

// The lines before the cancelled row are committed, as the one-thread run had them; the open
// line is dropped. What is left to commit is bounded, so the run still stops promptly.
void Run::finishOnWorker(LineJob& job) const
{
    if (work.targetMode == ImportTargetMode::Overwrite) {
        job.prepared = std::make_unique<PreparedLine>(
            prepareNewLine(job.accumulation, job.lineKey, job.definitions.value(job.lineKey)));
    } else {
        // Merged with the archived line as the run found it (the index read under the lock,
        // this line not written since); the decisions wait for the commit.
        LineBuild how;
        how.mode = work.targetMode;
        how.snapMode = work.appendSnapMode;
        how.merge = m_archiveHasLinesAtStart;
        how.readArchived = [&] {
            ArchivedLine archived;
            core::archive::Manifest entry;
            if (const core::archive::ManifestLine* line = core::archive::findLine(m_loadedManifest, job.archivedId))
                entry.lines.push_back(*line);
            const core::archive::ArchiveReader reader(m_folder, std::move(entry));
            archived.file = reader.manifest().lines.empty() ? m_folder
                                                            : m_folder / reader.manifest().lines.front().blobFilename;
            archived.payload = reader.readLineBlob(job.archivedId, archived.ec);
            return archived;
        };
        std::unique_ptr<AppendDiagnosticsWriter> diagnostics;
        if (m_diagnostics) {
            diagnostics = AppendDiagnosticsWriter::collector(m_keepDiagnosticRows);
            how.diagnostics = diagnostics.get();
        }
        job.prepared = std::make_unique<PreparedLine>(buildLine(
            takeLinePayload(job.accumulation, job.archivedId, job.definitions.value(job.lineKey)), job.lineKey, how));
        job.prepared->diagnostics = std::move(diagnostics);
    }
    // The stations are freed here, by the thread that made them, unless the plain outputs
    // still need them.
    if (!work.writeLegacyOutputs)
        job.prepared->payload = core::archive::LinePayload();
}

bool Run::cancelPipeline()
{
    if (m_pool) {
        if (m_openJob)
            closeOpenLine();
        while (m_linesOpened - m_linesCommitted > 1) {
            if (std::unique_ptr<LineJob> job = m_pool->takeFinished(std::chrono::milliseconds(20))) {
                if (!commitJob(*job))
                    return false;  // that line's failure came first
            }
        }
        m_pool.reset();
    }
    summary.cancelled = true;
    return abort(QStringLiteral("Import cancelled"));
}

// A run stopped by a row: a line file still being written in the background came before
// that row, and its failure is the one reported (a cancel does not wait for the files).
void Run::settleEarlierWrites()
{
    if (!m_archive || (summary.cancelled && !m_archive->writeFailed()))
        return;
    const QString earlier = m_archive->waitForWrites();
    if (earlier.isEmpty() || !error || *error == earlier)
        return;
    summary.cancelled = false;
    reportImportAbort(error, earlier);
}

// A warning the one-thread run adds after the rows read so far: with a pool it waits for them.
void Run::warnAlways(const QString& text)
{
    if (!m_pool) {
        summary.warnings.append(text);
        return;
    }
    RoutedRow& item = m_chunk.next();
    item.station = false;
    item.notes = RunNotes();
    item.notes.always(text);
}

// Rows, in source order, into lines; the last line committed.
bool Run::streamRows()
{
    TextRowFeeder feeder(*this);
    if (kind == ImportSourceKind::GeosoftDatabase && !streamGeosoft())
        return false;
    if (kind == ImportSourceKind::Gdf2 && !streamGdf2(feeder))
        return false;
    if (!streamText(feeder))
        return false;
    if (!feeder.flush())
        return false;
    if (m_pool) {
        closeOpenLine();
        if (!drainPipeline())
            return false;
        m_pool.reset();
    }
    if (detail::TextStreamStatistics* statistics = detail::g_textStatistics.load())
        statistics->bytesRead += m_textStream.bytesRead();
    if (!m_accumulation.stations.isEmpty() && !m_committer->commitLine(QString()))
        return false;
    // A run that wrote nothing and gave no other warning says so rather than pass in silence.
    if (summary.linesWritten == 0 && summary.warnings.isEmpty())
        summary.warnings.append(QStringLiteral("No lines were imported"));
    return true;
}

bool Run::streamGeosoft()
{
    GeosoftStreamContext context{work,
                                 labels,
                                 plan,
                                 *m_reader,
                                 cancel,
                                 options,
                                 m_archiveHasLines ? &m_loadedManifest : nullptr,
                                 m_outputDirectory,
                                 *m_resolver,
                                 m_geosoftLine};
    m_geosoftStream = streamGeosoftRows(context, [&](const QStringList& tokens, int rowNumber) {
        const Clock::time_point start = Clock::now();
        const bool ok = m_interpreter->interpretRow(tokens, rowNumber);
        rowNanoseconds += nanosecondsSince(start);
        return ok;
    });
    switch (m_geosoftStream->end) {
    case GeosoftStreamResult::End::Completed:
        return true;
    case GeosoftStreamResult::End::Stopped:
        return false;
    case GeosoftStreamResult::End::Cancelled:
        return cancelled();
    case GeosoftStreamResult::End::Failed:
        break;
    }
    return abort(m_geosoftStream->error);
}

bool Run::streamGdf2(TextRowFeeder& feeder)
{
    // Numbers reach the interpreter as the decoder read them; the line and station ids are
    // taken as text.
    const Gdf2StreamResult streamed = streamGdf2Rows(
        m_gdf2Definition, *m_gdf2Layout, work.sourcePath, {plan.lineColumn, plan.stationColumn},
        [&](SourceRow& row, int rowNumber) { return feeder.feed(row, rowNumber); }, [&] { return feeder.flush(); },
        usesThreads(options));
    if (streamed.end == Gdf2StreamResult::End::Failed)
        return abort(streamed.error);
    if (streamed.end == Gdf2StreamResult::End::Stopped)
        return false;
    for (const QString& warning : streamed.warnings)
        warnAlways(warning);
    // A file cut inside its last record would keep the cut numbers without a word.
    if (const auto& cut = streamed.cutRecord) {
        QString where = QStringLiteral("Line %1").arg(cut->tokens.value(plan.lineColumn).trimmed());
        if (plan.fiducialColumn >= 0)
            where += QStringLiteral(", fiducial %1").arg(cut->tokens.value(plan.fiducialColumn).trimmed());
        warnAlways(QStringLiteral("%1 (file line %2): the last record is shorter than its definition (file may be "
                                  "truncated)")
                       .arg(where)
                       .arg(cut->fileLine));
    }
    return true;
}

// The text rows (nothing for other sources, whose text stream stays closed).
bool Run::streamText(TextRowFeeder& feeder)
{
    if (!m_hasFirstRow)
        return true;
    int rowNumber = m_textStream.headerUsed() ? std::max(work.textHeaderRow, 1) + 1 : 1;
    // A row with more or fewer fields than the header would put its values under the wrong
    // columns: it is skipped and counted instead.
    const qsizetype fieldCount = labels.size();
    qint64 raggedRows = 0;
    QStringList firstRaggedRows;
    const auto feedText = [&](SourceRow& row, int number) {
        if (row.size() == fieldCount)
            return feeder.feed(row, number);
        if (++raggedRows <= 5)
            firstRaggedRows.append(QString::number(number));
        return true;
    };
    SourceRow row(m_firstRow);
    if (!feedText(row, rowNumber++))
        return false;
    if (usesThreads(options) && m_textStream.canSplitInBlocks()) {
        // Splitting rows costs about as much as routing them: two threads share it.
        SplitRowReader rows(m_textStream, 2);
        while (SourceRow* next = rows.next()) {
            if (!feedText(*next, rowNumber++))
                return false;
        }
    } else if (usesThreads(options)) {
        SourceRowPrefetcher rows([this](SourceRowPrefetcher::Output& out) {
            while (m_textStream.readRow(out.slot())) {
                if (!out.commit(0))
                    return;
            }
        });
        int unused = 0;
        while (SourceRow* next = rows.next(unused)) {
            if (!feedText(*next, rowNumber++))
                return false;
        }
    } else {
        while (m_textStream.readRow(row)) {
            if (!feedText(row, rowNumber++))
                return false;
        }
    }
    if (!m_textStream.errorString().isEmpty())
        return abort(m_textStream.errorString());
    if (raggedRows > 0)
        warnAlways(QStringLiteral("%1 rows skipped because their field count differs from the header's %2 "
                                               "fields (rows %3%4)")
                                    .arg(raggedRows)
                                    .arg(fieldCount)
                                    .arg(firstRaggedRows.join(QStringLiteral(", ")),
                                         raggedRows > 5 ? QStringLiteral(", ...") : QString()));
    return true;
}

// Counts. A text source without line keys found no lines, whatever its number of rows.
void Run::countLines()
{
    summary.linesFound = qint32(m_linesFound.size());
    summary.linesSkipped = qint32(m_skippedLines.size());
    summary.linesImported = summary.linesWritten;
    if (m_geosoftStream) {
        summary.linesFound = m_geosoftStream->linesChosen;
        summary.linesSkipped += m_geosoftStream->linesSkipped;
        summary.linesImported = m_geosoftStream->linesToRead;
    }
    if (summary.linesFound <= 0)
        summary.linesFound = summary.linesWritten;
    if (summary.linesImported <= 0 || !m_skippedLines.isEmpty())
        summary.linesImported = summary.linesWritten;
    if (m_diagnostics)
        copyAppendCounters(*m_diagnostics, summary);
}

bool Run::saveArchive()
{
    if (const std::function<void()>& wait = detail::archiveWriteOutWait())
        wait();
    const QString failedWrite = m_archive->waitForWrites();
    if (!failedWrite.isEmpty())
        return abort(failedWrite);
    std::error_code ec;
    if (m_archive->finish(ec))
        return true;
    reportImportAbort(error, QStringLiteral("Unable to finalise archive manifest: %1")
                                 .arg(core::archive::archiveErrorText(m_folder / core::archive::kManifestFileName, ec)));
    return false;
}

void Run::logSummary(bool manifestSaved) const
{
    logImportInfo(QStringLiteral("Import summary: linesFound=%1 linesSkipped=%2 linesImported=%3 stations=%4 "
                                 "rowsEvaluated=%5 rowsAccepted=%6 rowsSkippedMissingIds=%7 warnings=%8 manifest=%9")
                      .arg(summary.linesFound)
                      .arg(summary.linesSkipped)
                      .arg(summary.linesImported)
                      .arg(summary.stations)
                      .arg(rowsEvaluated)
                      .arg(rowsAccepted)
                      .arg(rowsSkippedMissingIds)
                      .arg(summary.warnings.size())
                      .arg(manifestSaved ? QStringLiteral("ok") : QStringLiteral("failed"))
                  + QStringLiteral(" appendMatched=%1 appendSnapped=%2 appendNew=%3 appendClaimedSkips=%4")
                        .arg(summary.appendMatched)
                        .arg(summary.appendSnapped)
                        .arg(summary.appendNew)
                        .arg(summary.appendClaimedSkips));
}

void Run::logPerformance() const
{
    const bool perfLog = perf::consoleEnabled() || !perf::logFilePath().isEmpty();
    if (importPerfEnabled() || perfLog) {
        const qint64 total = nanosecondsSince(m_start);
        const qint64 other = std::max<qint64>(0, total - prepNanoseconds - rowNanoseconds - flushNanoseconds);
        if (importPerfEnabled())
            qInfo().noquote() << QStringLiteral("IMPORT_PERF mode=%1 total_ms=%2 prep_ms=%3 row_ms=%4 flush_ms=%5 "
                                                "other_ms=%6 rows=%7 lines=%8 stations=%9")
                                     .arg(m_kindText, milliseconds(total), milliseconds(prepNanoseconds),
                                          milliseconds(rowNanoseconds), milliseconds(flushNanoseconds),
                                          milliseconds(other))
                                     .arg(rowsEvaluated)
                                     .arg(summary.linesWritten)
                                     .arg(summary.stations);
        if (perfLog) {
            perf::logEvent(QStringLiteral("import.pipeline.perf"),
                           QStringLiteral("mode=%1 | total_ms=%2 | prep_ms=%3 | row_ms=%4 | flush_ms=%5 | other_ms=%6")
                               .arg(m_kindText, milliseconds(total), milliseconds(prepNanoseconds),
                                    milliseconds(rowNanoseconds), milliseconds(flushNanoseconds),
                                    milliseconds(other)));
            perf::logEvent(QStringLiteral("import.pipeline.counts"),
                           QStringLiteral("rows_evaluated=%1 | rows_accepted=%2 | rows_skipped_missing_ids=%3 | "
                                          "lines_found=%4 | lines_imported=%5 | lines_skipped=%6 | stations=%7 | warnings=%8")
                               .arg(rowsEvaluated)
                               .arg(rowsAccepted)
                               .arg(rowsSkippedMissingIds)
                               .arg(summary.linesFound)
                               .arg(summary.linesImported)
                               .arg(summary.linesSkipped)
                               .arg(summary.stations)
                               .arg(summary.warnings.size()));
        }
    }
}

}  // namespace

ImportSummary importToArchive(const ArchiveImportRequest& request, QString* error, const ImportExecutionOptions& options)
{
    Run run(request, error, options);
    return run.execute();
}

}  // namespace qirdata
