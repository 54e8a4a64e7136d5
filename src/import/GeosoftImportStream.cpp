/*
 * Turns the lines of a Geosoft database into rows of text tokens and hands them to a sink.
 * streamGeosoftRows builds a GeosoftStream, whose run() settles the channels and lines, derives
 * line azimuths where the plan asks for them, screens the lines in the Extend mode and then reads
 * what is left. The azimuth and Extend steps share one endpoint table: hints from the request fill
 * it first, and the database is scanned only while it is still empty. Counts, end state and error
 * gather in one result object, which the step that ends the run returns.
 */
#include "import/GeosoftImportStream.h"

#include "core/Paths.h"
#include "core/archive/ArchiveReader.h"
#include "datareaders/DatasetReader.h"
#include "datareaders/LineIdMatching.h"
#include "import/EndpointMatch.h"
#include "import/ImportLogging.h"
#include "import/RowTokens.h"
#include "import/SourceColumns.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace qirdata {

namespace {

using core::archive::ImportRole;

// The skip message in screenExtend spells this distance out as 1m, so both have to change
// together.
constexpr double kEndpointToleranceMetres = 1.0;

// The columns whose channels are read, in column order, and their channel names.
void collectChannels(const ArchiveImportRequest& request, const QStringList& labels, QList<int>& columns,
                     QStringList& names)
{
    const int labelCount = int(labels.size());
    QSet<int> wanted;
    // Column 0 is the "LINE" label rather than a channel, so it is refused here; readLines fills
    // the line column from the line's name instead.
    const auto take = [&](int column) {
        if (column >= 1 && column < labelCount)
            wanted.insert(column);
    };
    for (const core::archive::ColumnMapping& m : request.columnMappings) {
        const int column = m.column;
        if (column < 0 || column >= labelCount)
            continue;
        QList<int> run;
        switch (m.role) {
        case ImportRole::TemComponent:
        case ImportRole::TemTime:
            run = findChannelRun(column, labels);
            // A mapped column that starts no run is still read, as a run of one.
            if (run.isEmpty())
                run = {column};
            truncateChannelRun(run, m.temLastChannelColumn);
            break;
        case ImportRole::CdiConductivity:
        case ImportRole::CdiDepth:
        case ImportRole::CdiRl:
            // With a single point per record the run is left empty on purpose, so the fallback
            // below takes the mapped column alone.
            if (request.cdiInputLayout != CdiInputLayout::SinglePointPerRecord)
                run = findChannelRun(column, labels);
            if (run.isEmpty())
                run = {column};
            break;
        default:
            run = {column};
            break;
        }
        for (int c : run)
            take(c);
    }
    // A blank label gets a made-up name, so that the names and columns lists stay parallel, entry
    // for entry.
    const auto nameOf = [&](int column) {
        const QString label = labels.at(column).trimmed();
        return label.isEmpty() ? syntheticColumnLabel(column) : label;
    };
    // Walking the columns instead of the set gives column order, which QSet does not promise.
    // Mappings on columns 4, 2 and 4 yield 2, 4. When no mapping produced a channel, the empty set
    // means that all channels are read.
    for (int column = 1; column < labelCount; ++column) {
        if (wanted.isEmpty() || wanted.contains(column)) {
            columns.append(column);
            names.append(nameOf(column));
        }
    }
}

QString columnLabel(const QStringList& labels, int column)
{
    return column >= 0 && column < labels.size() ? labels.at(column).trimmed() : QString();
}

// Serves a single run: the lists and counts in its members build up and are not reset. It holds
// references to the context and the sink, so both must outlive it.
class GeosoftStream {
public:
    GeosoftStream(GeosoftStreamContext& context, const ImportRowSink& sink) : c(context), m_sink(sink) {}

    GeosoftStreamResult run()
    {
        QElapsedTimer inspection;
        inspection.start();
        collectChannels(c.request, c.labels, m_channelColumns, m_channelNames);
        const QString path = c.request.sourcePath.trimmed();

        QString error;
        const datareaders::DatasetDescription description = c.reader.inspect(path, error);
        // Reader failures are recognised by the error text throughout this class, so `error` has
        // to be empty before a call.
        if (!error.isEmpty())
            return failed(error);
        QStringList chosen;
        for (const QString& line : c.request.selectedLines)
            chosen.append(line);
        // Without a selection, the database's own lines are taken in its order. Blank names are
        // dropped, but the others are kept untrimmed because the reader is asked for them by that
        // spelling.
        if (chosen.isEmpty()) {
            for (const datareaders::DatasetLine& line : description.lines) {
                if (!line.name.trimmed().isEmpty())
                    chosen.append(line.name);
            }
        }
        if (chosen.isEmpty())
            return failed(QStringLiteral("Geosoft import did not return any lines"));
        m_result.linesChosen = qint32(chosen.size());
        m_chosen = chosen;

        // The table is keyed by trimmed line name; for two hints with the same name the later one
        // replaces the earlier.
        for (const LineEndpointHint& hint : c.request.lineEndpoints) {
            const QString name = hint.lineName.trimmed();
            if (!name.isEmpty())
                m_endpoints.insert(name, hint.endpoints);
        }
        m_eastingLabel = columnLabel(c.labels, c.plan.eastingColumn);
        m_northingLabel = columnLabel(c.labels, c.plan.northingColumn);
        const bool haveCoordinates = validColumn(c.plan.eastingColumn) && validColumn(c.plan.northingColumn);

        // Azimuths already in the plan are left alone. When the request brought endpoint hints,
        // scanEndpoints returns at once and the azimuths come from those hints.
        if (c.plan.useLineAzimuths && c.plan.lineAzimuths.isEmpty() && haveCoordinates) {
            if (!scanEndpoints(error))
                return failed(error);
            for (auto it = m_endpoints.cbegin(); it != m_endpoints.cend(); ++it) {
                const LineEndpoints& ends = it.value();
                if (!ends.hasStart || !ends.hasEnd)
                    continue;
                const double azimuth =
                    lineAzimuthDegrees(ends.startEasting, ends.startNorthing, ends.endEasting, ends.endNorthing);
                // A line whose azimuth is not finite gets no entry, so the plan holds no NaN that
                // would pass for a direction.
                if (std::isfinite(azimuth))
                    c.plan.lineAzimuths.insert(it.key(), azimuth);
            }
        }

        // Starts as the full choice, because screenExtend may return early without touching it,
        // and then all chosen lines must be read.
        QStringList toRead = chosen;
        if (c.request.targetMode == ImportTargetMode::Extend && c.existingManifest && haveCoordinates) {
            const std::optional<GeosoftStreamResult::End> stop = screenExtend(toRead, error);
            // No value means carry on with whatever is left in toRead; a value ends the run. After
            // a cancel, `error` is still empty.
            if (stop) {
                m_result.end = *stop;
                m_result.error = error;
                return m_result;
            }
        }
        m_result.linesToRead = qint32(toRead.size());
        logImportInfo(QStringLiteral("Geosoft inspection complete in %1 ms: lines=%2 channels=%3")
                          .arg(inspection.elapsed())
                          .arg(chosen.size())
                          .arg(m_channelNames.size()));
        logImportInfo(QStringLiteral("Geosoft import uses a single reader session: the open database is reused "
                                     "across line reads"));
        return readLines(toRead);
    }

private:
    bool validColumn(int column) const { return column >= 0 && column < c.labels.size(); }

    GeosoftStreamResult failed(const QString& message)
    {
        m_result.end = GeosoftStreamResult::End::Failed;
        m_result.error = message;
        return m_result;
    }

    GeosoftStreamResult cancelled()
    {
        m_result.end = GeosoftStreamResult::End::Cancelled;
        return m_result;
    }

    // Fills the endpoint table from the database unless it already holds endpoints or a
    // coordinate channel is unnamed.
    bool scanEndpoints(QString& error)
    {
        // A single hint is enough to prevent the scan. Lines without an entry then get no azimuth
        // here, and screenExtend keeps them for reading.
        if (!m_endpoints.isEmpty() || m_eastingLabel.isEmpty() || m_northingLabel.isEmpty())
            return true;
        const QList<LineEndpointHint> scanned = c.reader.scanLineEndpoints(
            c.request.sourcePath.trimmed(), m_chosen, m_eastingLabel, m_northingLabel, error);
        if (!error.isEmpty())
            return false;
        for (const LineEndpointHint& hint : scanned) {
            const QString name = hint.lineName.trimmed();
            if (!name.isEmpty())
                m_endpoints.insert(name, hint.endpoints);
        }
        return true;
    }

    // Passes over the chosen lines whose ends match an archived line. Returns an end when the
    // run must stop.
    std::optional<GeosoftStreamResult::End> screenExtend(QStringList& toRead, QString& error)
    {
        sendProgress(c.options, ImportProgressKind::Message,
                     QStringLiteral("Extend mode: checking existing output lines..."));
        if (m_eastingLabel.isEmpty() || m_northingLabel.isEmpty())
            return std::nullopt;

        // Keyed by archived line id, unlike m_endpoints, which is keyed by the source line's
        // trimmed name. The resolver links the two below.
        QHash<QString, LineEndpoints> existing;
        const core::archive::ArchiveReader archive(core::toFsPath(c.outputDirectory), *c.existingManifest);
        int visited = 0;
        for (const core::archive::ManifestLine& entry : c.existingManifest->lines) {
            if (c.cancel.poll(true))
                return GeosoftStreamResult::End::Cancelled;
            if (++visited % 25 == 0)
                sendProgress(c.options, ImportProgressKind::Message,
                             QStringLiteral("Extend mode: checked %1 existing archive lines...").arg(visited));
            // The manifest's own endpoints are tried first because the fallback has to load the
            // line's whole payload to find its first and last stations.
            std::optional<LineEndpoints> ends = manifestLineEndpoints(entry);
            if (!ends) {
                std::error_code ec;
                const std::optional<core::archive::LinePayload> payload = archive.readLineBlob(entry.lineId, ec);
                // An archived line that cannot be read is left out of the table rather than ending
                // the run; a source line that resolves to it is then read as usual.
                if (ec || !payload)
                    continue;
                ends = stationListEndpoints(*payload);
                if (!ends)
                    continue;
            }
            existing.insert(QString::fromStdString(entry.lineId), *ends);
        }
        // With nothing to compare against, the source scan is spared and toRead still holds all
        // chosen lines.
        if (existing.isEmpty())
            return std::nullopt;

        sendProgress(c.options, ImportProgressKind::Message,
                     QStringLiteral("Extend mode: scanning source line endpoints..."));
        if (!scanEndpoints(error))
            return GeosoftStreamResult::End::Failed;

        sendProgress(c.options, ImportProgressKind::Message,
                     QStringLiteral("Extend mode: comparing source and existing line endpoints..."));
        // Cleared only now, after the last early return that means "read everything".
        toRead.clear();
        for (const QString& line : m_chosen) {
            if (c.cancel.poll(true))
                return GeosoftStreamResult::End::Cancelled;
            const std::optional<QString> target =
                c.resolver.resolve(normaliseLineKey(line, c.request.lineIdAsInteger));
            // A line that resolves to no target is reported as processed but neither read nor
            // counted as skipped. Of 10 requested lines the log may therefore show 3 skipped and 6
            // to import, with 1 unresolved.
            if (!target) {
                sendProgress(c.options, ImportProgressKind::LineProcessed, QString(), line);
                continue;
            }
            const auto archived = existing.constFind(*target);
            const auto source = m_endpoints.constFind(line.trimmed());
            // Doubt falls on the side of reading: a line is passed over only when both sides have
            // endpoints and the source has both of its ends.
            if (archived == existing.cend() || source == m_endpoints.cend() || !source->hasStart || !source->hasEnd) {
                toRead.append(line);
                continue;
            }
            if (endpointsMatch(*archived, *source, kEndpointToleranceMetres)) {
                ++m_result.linesSkipped;
                sendProgress(c.options, ImportProgressKind::LineProcessed, QString(), line);
                logImportInfo(QStringLiteral("Extend mode skipped existing line %1 (endpoint match within 1m)").arg(line));
                continue;
            }
            toRead.append(line);
        }
        logImportInfo(QStringLiteral("Extend mode endpoint scan: requested=%1 skipped=%2 import=%3")
                          .arg(m_chosen.size())
                          .arg(m_result.linesSkipped)
                          .arg(toRead.size()));
        return std::nullopt;
    }

    GeosoftStreamResult readLines(const QStringList& toRead)
    {
        const int labelCount = int(c.labels.size());
        const int lineColumn = c.plan.lineColumn;
        // The line's name goes into the line column unless a channel being read already fills that
        // column.
        const bool writeLineName = validColumn(lineColumn) && !m_channelColumns.contains(lineColumn);
        QHash<QString, int> columnOfChannel;
        for (qsizetype i = 0; i < m_channelNames.size(); ++i)
            columnOfChannel.insert(m_channelNames.at(i), m_channelColumns.at(i));

        // One list serves all rows. Its size stays at the label count, so a token's index is its
        // column number.
        QStringList tokens;
        tokens.resize(labelCount);
        QList<int> written;  // columns filled for the previous row
        int rowNumber = 1;
        qint64 totalReadMs = 0;
        datareaders::ChannelReadRequest request;
        request.path = c.request.sourcePath.trimmed();
        request.channels = m_channelNames;
        request.firstSample = 0;
        request.sampleCount = -1;
        request.stride = 1;

        for (const QString& line : toRead) {
            // Polled before the read as well as per row, since the channel read below takes in the
            // whole line without a poll here.
            if (c.cancel.poll(true))
                return cancelled();
            c.currentLineName = line;
            request.line = line;
            QElapsedTimer timer;
            timer.start();
            QString error;
            const datareaders::ChannelReadResult result = c.reader.readChannels(request, error);
            const qint64 readMs = timer.elapsed();
            totalReadMs += readMs;
            if (!error.isEmpty())
                return failed(error);
            // The longest channel sets the row count, whatever the reader reports. A reported
            // count of 5 with a channel of 7 values gives 7 rows, and a negative count is taken as
            // 0.
            qint64 rowCount = std::max<qint64>(result.sampleCount, 0);
            for (const datareaders::ChannelValues& channel : result.channels)
                rowCount = std::max<qint64>(rowCount, channel.values.size());
            logImportInfo(QStringLiteral("Geosoft line %1 read in %2 ms: rows=%3 channels=%4")
                              .arg(line)
                              .arg(readMs)
                              .arg(rowCount)
                              .arg(result.channels.size()));

            // Where each returned channel's values go.
            QList<int> targets;
            // Parallel to result.channels and worked out once per line, which saves a name lookup
            // per sample. Matching by name allows channels to come back in another order; an
            // unknown name gets -1 and is ignored.
            targets.reserve(result.channels.size());
            for (const datareaders::ChannelValues& channel : result.channels)
                targets.append(columnOfChannel.value(channel.name, -1));

            for (int column : std::as_const(written))
                tokens[column].clear();
            written.clear();
            if (writeLineName)
                tokens[lineColumn] = line;
            for (qint64 r = 0; r < rowCount; ++r) {
                if (c.cancel.poll(true))
                    return cancelled();
                // Clears just what the previous row filled, so a dummy or a short channel leaves
                // an empty token instead of the last value. The line's name survives, because its
                // column is never among the written ones when writeLineName holds.
                for (int column : std::as_const(written))
                    tokens[column].clear();
                written.clear();
                for (qsizetype k = 0; k < result.channels.size(); ++k) {
                    const int column = targets.at(k);
                    if (column < 0 || column >= labelCount)
                        continue;
                    const datareaders::ChannelValues& channel = result.channels.at(k);
                    if (r >= channel.values.size())
                        continue;
                    const double value = channel.values.at(r);
                    // The token stays empty but the row is still handed on, even if all its
                    // channels are dummies, so row numbers keep in step with the samples.
                    if (isGeosoftDummy(value, channel.nullValue))
                        continue;
                    // Fifteen significant digits drop binary rounding noise: 0.30000000000000004
                    // becomes "0.3".
                    tokens[column] = QString::number(value, 'g', 15);
                    written.append(column);
                }
                if (!m_sink(tokens, rowNumber))
                    return stopped();
                ++rowNumber;
            }
            if (writeLineName)
                tokens[lineColumn].clear();
            // Sent once the sink has taken all rows of the line; a stopped or cancelled line is
            // not reported as processed.
            sendProgress(c.options, ImportProgressKind::LineProcessed, QString(), line);
        }
        logImportInfo(QStringLiteral("Geosoft line reads complete: total read time %1 ms").arg(totalReadMs));
        // The end state is still its default, Completed, because all other endings return earlier.
        return m_result;
    }

    GeosoftStreamResult stopped()
    {
        m_result.end = GeosoftStreamResult::End::Stopped;
        return m_result;
    }

    GeosoftStreamContext& c;
    const ImportRowSink& m_sink;
    GeosoftStreamResult m_result;
    // Parallel to m_channelNames: entry i is the label column of channel i.
    QList<int> m_channelColumns;
    QStringList m_channelNames;
    QStringList m_chosen;
    QHash<QString, LineEndpoints> m_endpoints;
    QString m_eastingLabel;
    QString m_northingLabel;
};

}  // namespace

bool isGeosoftDummy(double value, std::optional<double> channelDummy)
{
    // Comes first so that NaN and infinities are settled before the comparisons.
    if (!std::isfinite(value))
        return true;
    // Compared exactly and for all channels, whether or not they declare a dummy: -99999 gives no
    // token, while -99998.9 is data unless it matches the channel's own dummy.
    if (value == -99999.0 || value == -1e32)
        return true;
    return channelDummy && numericIdMatches(value, channelDummy, 1e-12);
}

GeosoftStreamResult streamGeosoftRows(GeosoftStreamContext& context, const ImportRowSink& sink)
{
    // The run writes back through the context: line azimuths into the plan and the current line's
    // name.
    return GeosoftStream(context, sink).run();
}

}  // namespace qirdata
