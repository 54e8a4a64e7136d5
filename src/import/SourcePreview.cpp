/*
 * Builds the previews of a delimited text file or a Geosoft database. For a database it inspects
 * the file for lines and channels, picks the lines to show, then reads each chosen line and adds
 * its samples both as text rows and as numbers per channel. Both outputs apply the same null test,
 * so a blank cell in `rows` goes with a NaN in `channelValues`. `previewGeosoftDatabase` only
 * makes a reader and hands over to `previewGeosoftDatabaseWith`, which does the work.
 */
#include "import/SourcePreview.h"

#include "core/ColumnLabels.h"
#include "core/Nan.h"
#include "datareaders/LineIdMatching.h"
#include "import/ImportRequest.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace qirdata {

namespace {

using core::kNaN;

QString previewText(const char* text)
{
    return QCoreApplication::translate("qirdata::SourcePreview", text);
}

// Returns false so that a failing caller can set the message and leave in one statement.
bool previewFails(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// NaN and infinities count as null even when the channel declares no null value; a declared one is
// compared with a tolerance, not bit for bit.
bool isChannelNull(double value, const std::optional<double>& nullValue)
{
    return !std::isfinite(value) || (nullValue && numericIdMatches(value, nullValue, 1e-12));
}

// 17 significant digits identify a double exactly but show 0.1 as 0.10000000000000001. With
// channel decimals on, 1.5 at 2 decimals gives "1.50", and a count outside 0 to 15, such as the -1
// used for an unknown channel, falls back to 15 significant digits and gives "1.5".
QString previewCell(double value, int decimals, bool useChannelDecimals)
{
    if (!useChannelDecimals)
        return QString::number(value, 'g', 17);
    if (decimals >= 0 && decimals <= 15)
        return QString::number(value, 'f', decimals);
    return QString::number(value, 'g', 15);
}

QString matchColumn(const QStringList& columns, const QString& name)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return {};
    for (const QString& column : columns) {
        if (column.compare(wanted, Qt::CaseInsensitive) == 0)
            return column;
    }
    return {};
}

}  // namespace

// Every input keeps its place, blank or not, so the labels still line up with the cells of the
// rows.
QStringList normalizeHeaderLabels(const QStringList& labels)
{
    QStringList out;
    out.reserve(labels.size());
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString label = labels.at(i).trimmed();
        out.append(label.isEmpty() ? core::defaultColumnLabel(int(i)) : label);
    }
    return out;
}

TextSourcePreview previewTextSource(const QString& path, const DelimitedTextOptions& options, QString* error)
{
    TextSourcePreview preview;
    DelimitedTextSample sample;
    QString message;
    // A failure returns the default preview, without labels or rows, so only `error` tells it from
    // an empty source.
    if (!sniffDelimitedText(path, options, &sample, &message)) {
        if (error)
            *error = message;
        return preview;
    }
    if (error)
        error->clear();
    preview.delimiter = sample.delimiter;
    preview.hasHeader = sample.hasHeader;
    preview.rows = sample.rows;
    preview.truncated = sample.truncated;
    if (sample.hasHeader)
        preview.labels = normalizeHeaderLabels(sample.headers);
    else
        preview.labels = core::synthesizeColumnLabels(sample.rows.isEmpty() ? 0 : int(sample.rows.first().size()));
    return preview;
}

bool previewGeosoftDatabase(const QString& path, const GeosoftPreviewOptions& options, GeosoftDatabasePreview* preview,
                            QString* error, const datareaders::DatasetReaderFactory& factory)
{
    if (!preview)
        return previewFails(error, previewText("Geosoft preview target is null."));
    // The runtime location comes from the environment start-up prepared; nothing is set here.
    const std::unique_ptr<datareaders::DatasetReader> reader = datareaders::makeDatasetReader(factory);
    return previewGeosoftDatabaseWith(*reader, path, options, preview, error);
}

bool previewGeosoftDatabaseWith(datareaders::DatasetReader& reader, const QString& path,
                                const GeosoftPreviewOptions& options, GeosoftDatabasePreview* preview, QString* error)
{
    // The target is reset before anything is read, so that a reused one does not keep rows of an
    // earlier call. After a later failure it holds whatever was gathered up to that point.
    if (!preview)
        return previewFails(error, previewText("Geosoft preview target is null."));
    *preview = GeosoftDatabasePreview{};
    if (error)
        error->clear();

    QString message;
    const datareaders::DatasetDescription description = reader.inspect(path, message);
    if (!message.isEmpty())
        return previewFails(error, message);
    preview->notes = description.notes;
    preview->eastingChannel = description.metadata.value(QStringLiteral("xyz.easting")).trimmed();
    preview->northingChannel = description.metadata.value(QStringLiteral("xyz.northing")).trimmed();
    preview->elevationChannel = description.metadata.value(QStringLiteral("xyz.elevation")).trimmed();

    for (const datareaders::DatasetLine& line : description.lines) {
        const QString name = line.name.trimmed();
        if (!name.isEmpty())
            preview->lines.append(name);
    }
    if (preview->lines.isEmpty())
        return previewFails(error, previewText("Geosoft database preview returned no lines."));

    QStringList channels;
    for (const datareaders::DatasetChannel& channel : description.channels) {
        const QString name = channel.name.trimmed();
        if (name.isEmpty())
            continue;
        channels.append(name);
        preview->channelDecimals.insert(name, channel.decimals);
    }
    if (channels.isEmpty())
        return previewFails(error, previewText("Geosoft database preview returned no channels."));

    QStringList chosen;
    // The options are tried in order: all lines, a named line, the first line, and otherwise the
    // first line that has samples. With L10 holding 0 samples and L20 holding 500, the default
    // shows L20 and `useFirstLine` shows L10. If no line has samples, the first is taken.
    if (options.allLines) {
        chosen = preview->lines;
    } else if (!options.line.trimmed().isEmpty()) {
        chosen = {options.line.trimmed()};
    } else if (options.useFirstLine) {
        chosen = {preview->lines.first()};
    } else {
        for (const datareaders::DatasetLine& line : description.lines) {
            if (line.sampleCount > 0 && !line.name.trimmed().isEmpty()) {
                chosen = {line.name.trimmed()};
                break;
            }
        }
        if (chosen.isEmpty())
            chosen = {preview->lines.first()};
    }
    preview->selectedLine = chosen.first();
    preview->columns = QStringList{defaultLineColumnName()} + channels;

    // The limit counts per line, not in total: three chosen lines at a limit of 20 can give 60
    // rows.
    const bool limited = options.rowLimit >= 1;
    for (const QString& lineName : chosen) {
        // Stays 0 for a requested line that the database does not list; the line is still passed
        // to the reader.
        qint64 samples = 0;
        for (const datareaders::DatasetLine& line : description.lines) {
            if (line.name.trimmed().compare(lineName, Qt::CaseInsensitive) == 0) {
                samples = std::max<qint64>(line.sampleCount, 0);
                break;
            }
        }
        datareaders::ChannelReadRequest request;
        request.path = path;
        request.line = lineName;
        request.channels = channels;
        request.sampleCount = limited ? options.rowLimit : -1;
        const datareaders::ChannelReadResult read = reader.readChannels(request, message);
        if (!message.isEmpty())
            return previewFails(error, message);

        // The longest channel sets the number of rows, so channels of 20 and 18 values give 20
        // rows, the last two blank for the shorter one. If no channel returned values, the line's
        // sample count is used and the rows hold just the line name.
        qint64 rows = 0;
        for (const datareaders::ChannelValues& channel : read.channels)
            rows = std::max<qint64>(rows, channel.values.size());
        if (rows == 0)
            rows = samples;
        if (limited)
            rows = std::min<qint64>(rows, options.rowLimit);

        // One entry per requested channel, null where the reader returned none, so the loops below
        // do not depend on the order of the result. The pointers refer into `read` and are valid
        // only within this pass.
        QList<const datareaders::ChannelValues*> byChannel;
        for (const QString& name : channels) {
            const datareaders::ChannelValues* found = nullptr;
            for (const datareaders::ChannelValues& channel : read.channels) {
                if (channel.name.trimmed() == name) {
                    found = &channel;
                    break;
                }
            }
            byChannel.append(found);
        }
        for (qsizetype k = 0; k < channels.size(); ++k) {
            QList<double>& values = preview->channelValues[channels.at(k)];
            const datareaders::ChannelValues* channel = byChannel.at(k);
            for (qint64 r = 0; r < rows; ++r) {
                const bool present = channel && r < channel->values.size();
                const double value = present ? channel->values.at(r) : kNaN;
                // Missing samples are stored as NaN instead of being skipped, which keeps a short
                // channel's values in step with the rows, also when several lines follow each
                // other.
                values.append(present && !isChannelNull(value, channel->nullValue) ? value : kNaN);
            }
        }
        for (qint64 r = 0; r < rows; ++r) {
            QStringList row;
            row.reserve(channels.size() + 1);
            row.append(lineName);
            for (qsizetype k = 0; k < channels.size(); ++k) {
                const datareaders::ChannelValues* channel = byChannel.at(k);
                if (!channel || r >= channel->values.size() || isChannelNull(channel->values.at(r), channel->nullValue)) {
                    row.append(QString());
                    continue;
                }
                row.append(previewCell(channel->values.at(r), preview->channelDecimals.value(channels.at(k), -1),
                                       options.useChannelDecimals));
            }
            preview->rows.append(row);
        }
        // 500 samples at a limit of 20 set the flag. It is never cleared here, so one shortened
        // line marks the whole preview.
        if (rows < samples)
            preview->truncated = true;
    }
    return true;
}

PreviewColumns resolvePreviewColumns(const QStringList& columns, const QString& easting, const QString& northing,
                                     const QString& elevation)
{
    // The values fill `PreviewColumns` by position, so their order has to follow the order of its
    // members.
    return {matchColumn(columns, defaultLineColumnName()), matchColumn(columns, easting),
            matchColumn(columns, northing), matchColumn(columns, elevation)};
}

}  // namespace qirdata
