/*
 * Reduces the samples of each manifest line to two end points or a summed heading and turns that
 * into an azimuth. scanLineDirections builds the line map first, runs one of three scans (stored
 * stations, a database, or the rows of a file) and then collects the results. The scans pass their
 * samples through feed or feedNumbers, which drop unusable ones and fold the rest into the line's
 * Accumulator, so no list of samples is held. A scan that fails or is cancelled leaves its reason
 * in the shared error string, and the caller gets an empty list. applyLineDirections is a separate
 * step that copies finite azimuths into a manifest.
 */
#include "import/LineDirectionScan.h"

#include "core/Nan.h"
#include "core/NumberParse.h"
#include "core/Paths.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveReader.h"
#include "import/EndpointMatch.h"
#include "import/ImportSourceRows.h"
#include "import/RowTokens.h"
#include "import/SourceColumns.h"

#include <QDateTime>
#include <QHash>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qirdata {

namespace {

using core::kNaN;

// Samples fetched per request while looking for the first or last usable sample of a database
// line; a line with good ends needs only one block from each end.
constexpr qint64 kEndpointBlock = 100;
// Stations or rows handled between two calls of the progress and cancel callbacks, so that long
// input stays responsive without a callback for each row.
constexpr int kPollEvery = 1000;

QString cancelledText()
{
    return QStringLiteral("Line direction scan cancelled. No changes were made.");
}

// 17 significant digits are enough for a double to survive the trip through text: 0.1 prints as
// 0.10000000000000001 and parses back to the same value. Stored and database numbers rely on this,
// because they go through feed as text.
QString numberText(double value)
{
    return QString::number(value, 'g', 17);
}

// Running state of one line. The order and position fields serve FileOrder and OrderedByValue, the
// two sums serve HeadingMean, and count is the number of accepted samples in all three methods.
struct Accumulator {
    qint64 count = 0;
    double firstOrder = 0.0;
    double lastOrder = 0.0;
    double firstEasting = 0.0;
    double firstNorthing = 0.0;
    double lastEasting = 0.0;
    double lastNorthing = 0.0;
    // Sums of unit vectors, not of degrees, so that headings on both sides of north average
    // correctly: 350 and 10 give 0, where a plain mean would give 180.
    double sumSin = 0.0;
    double sumCos = 0.0;
};

// Holds references to the request and the error string, so both must outlive the object.
// buildLineMap has to succeed before a scan, since samples of lines that are not in the map are
// dropped.
class DirectionScan {
public:
    DirectionScan(const LineDirectionRequest& request, QString& error) : r(request), m_error(error) {}

    // Writes the cancel text as a side effect, so a caller only has to return false. An unset
    // callback means the scan cannot be cancelled.
    bool cancelled()
    {
        if (r.cancelRequested && r.cancelRequested()) {
            m_error = cancelledText();
            return true;
        }
        return false;
    }

    void progress(qint32 current, qint32 total)
    {
        if (r.progress)
            r.progress(current, total);
    }

    // Manifest IDs and source line names both pass through here, which is what makes them
    // comparable. With numeric matching on, a name that yields no numeric key falls back to its
    // trimmed text instead of sharing an empty key with others.
    QString matchingKey(const QString& lineId) const
    {
        const QString trimmed = lineId.trimmed();
        if (!r.numericLineMatching)
            return trimmed;
        const QString key = numericLineKey(trimmed);
        return key.isEmpty() ? trimmed : key;
    }

    // Refuses the whole scan when two manifest lines reduce to the same key, because a source
    // sample could then belong to either. This can happen with exact matching too: IDs that differ
    // only in outer spaces collide after trimming.
    bool buildLineMap(const core::archive::Manifest& manifest)
    {
        for (const core::archive::ManifestLine& line : manifest.lines) {
            const QString id = QString::fromStdString(line.lineId);
            const QString key = matchingKey(id);
            if (m_lines.contains(key)) {
                m_error = QStringLiteral("Line matching is ambiguous for %1. Use exact line IDs.").arg(id);
                return false;
            }
            m_lines.insert(key, id);
            m_order.append(id);
            // An accumulator is created for every line up front, so a line that never receives a
            // sample still has a state with count 0.
            m_accumulators.insert(id, Accumulator{});
        }
        return true;
    }

    // Lets the database scan skip a line before any of its channels are read.
    bool knowsLine(const QString& lineId) const { return m_lines.contains(matchingKey(lineId)); }

    // NaN is the single mark for "no value": unparsable text, infinities and the request's null
    // value all become NaN. The null value is compared exactly, without a tolerance.
    double parse(const QString& text) const
    {
        const std::optional<double> value = core::parseDouble(QStringView(text));
        if (!value || !std::isfinite(*value) || (r.nullValue && *value == *r.nullValue))
            return kNaN;
        return *value;
    }

    // Tries a plain number first, then an ISO date and time, then a time of day. Digits alone
    // therefore stay a number: 103000 is not read as a time. Dates become milliseconds since the
    // epoch and times milliseconds since midnight, so 01:00:00 gives 3600000. The three scales
    // differ, and values compare meaningfully only within one form.
    double orderValue(const QString& text) const
    {
        const double number = parse(text);
        if (std::isfinite(number))
            return number;
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return kNaN;
        const QDateTime when = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
        if (when.isValid())
            return double(when.toMSecsSinceEpoch());
        const QTime time = QTime::fromString(trimmed, Qt::ISODateWithMs);
        if (time.isValid())
            return double(time.msecsSinceStartOfDay());
        return kNaN;
    }

    // A number of the source, as parse reads its text.
    double number(std::optional<double> value) const
    {
        if (!value || !std::isfinite(*value) || (r.nullValue && *value == *r.nullValue))
            return kNaN;
        return *value;
    }

    // True when the sample was accepted.
    bool feed(const QString& lineId, const QString& easting, const QString& northing, const QString& value,
              const QString& require)
    {
        // The method decides how the value text is read: a heading must be a number, while an
        // order value may also be a date or a time. The require text is parsed only when a require
        // field is named.
        const bool heading = r.method == LineDirectionMethod::HeadingMean;
        return feedNumbers(lineId, parse(easting), parse(northing), heading ? parse(value) : orderValue(value),
                           r.requireField.isEmpty() || std::isfinite(parse(require)));
    }

    // The same with the numbers read: `value` is the heading or the order value by method.
    bool feedNumbers(const QString& lineId, double e, double n, double value, bool required)
    {
        // The lookup comes before the accumulator is touched, because indexing m_accumulators with
        // an unknown ID would insert a new entry. A mapped ID is present there, as buildLineMap
        // fills both tables together.
        const auto mapped = m_lines.constFind(matchingKey(lineId));
        if (mapped == m_lines.cend())
            return false;
        if (!required)
            return false;
        Accumulator& a = m_accumulators[*mapped];
        if (r.method == LineDirectionMethod::HeadingMean) {
            if (!std::isfinite(value))
                return false;
            // Reducing to one turn first keeps the sine and cosine arguments small; a heading of
            // 370 counts as 10, and -90 points the same way as 270.
            const double radians = std::fmod(value, 360.0) * std::numbers::pi / 180.0;
            a.sumSin += std::sin(radians);
            a.sumCos += std::cos(radians);
            ++a.count;
            return true;
        }
        const double order = value;  // the order value
        const bool byValue = r.method == LineDirectionMethod::OrderedByValue;
        // Testing for NaN is enough, since parse and number have already turned infinities into
        // NaN. FileOrder ignores a missing order value.
        if (std::isnan(e) || std::isnan(n) || (byValue && std::isnan(order)))
            return false;
        // The comparisons here and below are strict, so among equal order values the sample fed
        // earliest is kept. Orders 5, 3, 9, 9 leave the sample with 3 as the first end and the
        // earlier of the two 9s as the last.
        if (a.count == 0 || (byValue && order < a.firstOrder)) {
            a.firstOrder = order;
            a.firstEasting = e;
            a.firstNorthing = n;
        }
        // In FileOrder every accepted sample replaces the last end, so the order of feeding alone
        // decides the direction. In that method the stored order may be NaN, which does no harm
        // because azimuthOf reads it only for OrderedByValue.
        if (a.count == 0 || !byValue || order > a.lastOrder) {
            a.lastOrder = order;
            a.lastEasting = e;
            a.lastNorthing = n;
        }
        ++a.count;
        return true;
    }

    // Follows m_order rather than the hash tables, whose iteration order is arbitrary. Lines
    // without a direction are listed as well, with a NaN azimuth and a status that says why.
    QList<LineDirectionResult> results() const
    {
        QList<LineDirectionResult> out;
        out.reserve(m_order.size());
        for (const QString& id : m_order) {
            const Accumulator& a = m_accumulators.value(id);
            LineDirectionResult result;
            result.lineId = id;
            result.validSamples = a.count;
            result.azimuthDegrees = azimuthOf(a);
            result.status = std::isfinite(result.azimuthDegrees)
                ? QStringLiteral("Ready")
                : QStringLiteral("No usable direction (missing data, coincident endpoints or ambiguous heading)");
            out.append(result);
        }
        return out;
    }

    // Reads the lines from the archive one at a time and feeds their stations in stored order,
    // which is what FileOrder means here. The first unreadable line ends the scan with an error,
    // so no partial result comes out.
    bool scanProject(const core::archive::Manifest& manifest, const QString& folder)
    {
        const core::archive::ArchiveReader archive(core::toFsPath(folder), manifest);
        const qint32 n = qint32(manifest.lines.size());
        for (qint32 i = 0; i < n; ++i) {
            const core::archive::ManifestLine& entry = manifest.lines.at(std::size_t(i));
            const QString id = QString::fromStdString(entry.lineId);
            progress(i, n);
            if (cancelled())
                return false;
            std::error_code ec;
            const std::optional<core::archive::LinePayload> payload = archive.readLineBlob(entry.lineId, ec);
            if (ec || !payload) {
                // A missing payload without an error code is reported as an I/O error, so that the
                // message still names a cause.
                const std::error_code why = ec ? ec : std::make_error_code(std::errc::io_error);
                m_error = QStringLiteral("Cannot read line %1: %2")
                              .arg(id, core::archive::archiveErrorText(archive.folder() / entry.blobFilename, why));
                return false;
            }
            const std::string valueName = r.valueField.toStdString();
            const std::string requireName = r.requireField.toStdString();
            qint64 seen = 0;
            for (const core::archive::StationPayload& station : payload->stations) {
                // Polls inside a line as well as between lines, since one line may hold many
                // thousands of stations. The progress figure stays at the same line.
                if (++seen % kPollEvery == 0) {
                    progress(i, n);
                    if (cancelled())
                        return false;
                }
                // Going through text gives stored numbers the same null value and finiteness rules
                // as the other sources.
                feed(id, numberText(station.easting), numberText(station.northing), auxText(station, valueName),
                     auxText(station, requireName));
            }
        }
        return true;
    }

    // Only a channel with exactly one value can serve as a field. A channel of the right name with
    // several values is passed over and the search goes on; an empty result counts as a missing
    // value.
    static QString auxText(const core::archive::StationPayload& station, const std::string& name)
    {
        if (name.empty())
            return {};
        for (const core::archive::AuxChannelPayload& channel : station.auxChannels) {
            if (channel.name == name && channel.values.size() == 1)
                return numberText(double(channel.values.front()));
        }
        return {};
    }

    bool scanDatabase(datareaders::DatasetReader& reader)
    {
        const QString path = r.sourcePath.trimmed();
        QString message;
        const datareaders::DatasetDescription description = reader.inspect(path, message);
        if (!message.isEmpty()) {
            m_error = message;
            return false;
        }
        QStringList channels;
        // Empty names are left out and a field used in two roles is requested once. readBlock
        // looks channels up by name, so both roles still find it.
        for (const QString& field : {r.eastingField, r.northingField, r.valueField, r.requireField}) {
            if (!field.isEmpty() && !channels.contains(field))
                channels.append(field);
        }
        const qint32 m = qint32(description.lines.size());
        for (qint32 i = 0; i < m; ++i) {
            const datareaders::DatasetLine& line = description.lines.at(i);
            progress(i, m);
            if (cancelled())
                return false;
            if (!knowsLine(line.name))
                continue;
            // FileOrder needs only the two ends of a line, so it avoids reading the middle. The
            // other methods must see samples along the whole line, thinned by the sampling
            // interval.
            const bool ok = r.method == LineDirectionMethod::FileOrder
                ? scanEndpointsOf(reader, path, line, channels)
                : scanSampled(reader, path, line, channels);
            if (!ok)
                return false;
        }
        return true;
    }

    // Reads samples [first, first + count) and feeds them from `from` towards `to` (either way
    // round); stops at the first accepted one when asked. `accepted` tells whether one was.
    bool readBlock(datareaders::DatasetReader& reader, const QString& path, const QString& line,
                   const QStringList& channels, qint64 first, qint64 count, int stride, bool backwards,
                   bool stopAtFirst, bool& accepted)
    {
        datareaders::ChannelReadRequest request;
        request.path = path;
        request.line = line;
        request.channels = channels;
        request.firstSample = first;
        request.sampleCount = count;
        request.stride = stride;
        QString message;
        const datareaders::ChannelReadResult read = reader.readChannels(request, message);
        if (!message.isEmpty()) {
            m_error = message;
            return false;
        }
        // Gives empty text for an unset field, an absent channel, an index past the channel's end,
        // and a non-finite or null value; feed then treats them all alike as missing. The
        // channel's own null value is tested here, the request's null value later in parse.
        const auto textAt = [&](const QString& field, qint64 index) -> QString {
            if (field.isEmpty())
                return {};
            for (const datareaders::ChannelValues& channel : read.channels) {
                if (channel.name != field)
                    continue;
                if (index >= channel.values.size())
                    return {};
                const double value = channel.values.at(index);
                if (!std::isfinite(value) || (channel.nullValue && value == *channel.nullValue))
                    return {};
                return numberText(value);
            }
            return {};
        };
        // Channels may differ in length, so the longest one sets the row count and the shorter
        // ones read as missing beyond their end.
        qint64 rows = std::max<qint64>(read.sampleCount, 0);
        for (const datareaders::ChannelValues& channel : read.channels)
            rows = std::max<qint64>(rows, channel.values.size());
        for (qint64 k = 0; k < rows; ++k) {
            const qint64 index = backwards ? rows - 1 - k : k;
            const bool ok = feed(line, textAt(r.eastingField, index), textAt(r.northingField, index),
                                 textAt(r.valueField, index), textAt(r.requireField, index));
            if (ok) {
                // The flag is only ever raised here, never lowered, so a caller has to reset it
                // before starting a new search.
                accepted = true;
                if (stopAtFirst)
                    return true;
            }
        }
        return true;
    }

    // Searches forward for the first usable sample, then backward from the end for the last. With
    // 250 samples the forward blocks start at 0, 100 and 200, and the backward blocks cover
    // 150-249, 50-149 and 0-49. Either search stops at its first hit, so one database line adds at
    // most 2 to the sample count, however many good samples it holds.
    bool scanEndpointsOf(datareaders::DatasetReader& reader, const QString& path, const datareaders::DatasetLine& line,
                         const QStringList& channels)
    {
        const qint64 samples = line.sampleCount;
        if (samples <= 0)
            return true;
        bool found = false;
        for (qint64 first = 0; first < samples && !found; first += kEndpointBlock) {
            if (cancelled())
                return false;
            if (!readBlock(reader, path, line.name, channels, first, std::min(kEndpointBlock, samples - first), 1,
                           false, true, found))
                return false;
        }
        // The forward pass has then covered the whole line without a usable sample, so a backward
        // pass could not find one either. This is no error; the line simply adds nothing.
        if (!found)
            return true;
        // Must be cleared, or the hit of the forward pass would keep the backward loop from
        // running. If the line has a single usable sample, both passes find it and the two ends
        // coincide.
        found = false;
        for (qint64 end = samples; end > 0 && !found; end -= kEndpointBlock) {
            if (cancelled())
                return false;
            const qint64 first = std::max<qint64>(0, end - kEndpointBlock);
            if (!readBlock(reader, path, line.name, channels, first, end - first, 1, true, true, found))
                return false;
        }
        return true;
    }

    bool scanSampled(datareaders::DatasetReader& reader, const QString& path, const datareaders::DatasetLine& line,
                     const QStringList& channels)
    {
        // Intervals of 0, 1 or less all mean that every sample is read; this also keeps the modulo
        // below from dividing by zero.
        const int stride = r.gdbSampleInterval < 2 ? 1 : r.gdbSampleInterval;
        bool accepted = false;
        if (!readBlock(reader, path, line.name, channels, 0, -1, stride, false, false, accepted))
            return false;
        const qint64 last = line.sampleCount - 1;
        // Adds the final sample when the stride steps over it, so that the end of the line is
        // represented. With 25 samples and a stride of 10 the steps land on 0, 10 and 20, and
        // sample 24 is read separately; with 21 samples the last step is already the end.
        if (line.sampleCount > 1 && last % stride != 0)
            return readBlock(reader, path, line.name, channels, last, 1, 1, false, false, accepted);
        return true;
    }

    bool scanRows()
    {
        QString message;
        const std::optional<SourceColumns> source = validateSourceColumns(r, &message);
        if (!source) {
            m_error = message;
            return false;
        }
        const int columnCount = int(source->columnNames.size());
        if (r.lineColumn < 0 || r.lineColumn >= columnCount) {
            m_error = QStringLiteral("Line direction scan requires a line column.");
            return false;
        }
        // An explicit column index wins over the field name. An index beyond the source gives -1
        // and does not fall back to the name; a name that is not among the header labels gives -1
        // too.
        const auto resolve = [&](int explicitColumn, const QString& field) {
            if (explicitColumn >= 0)
                return explicitColumn < columnCount ? explicitColumn : -1;
            return field.isEmpty() ? -1 : int(source->headerLabels.indexOf(field));
        };
        const int eastingColumn = resolve(r.eastingColumn, r.eastingField);
        const int northingColumn = resolve(r.northingColumn, r.northingField);
        const int valueColumn = resolve(r.valueColumn, r.valueField);
        const int requireColumn = resolve(r.requireColumn, r.requireField);
        // A field the method needs but the source lacks would leave every line without a direction.
        const auto absent = [&](int column, int explicitColumn, const QString& field) {
            // Reached only for a column that did not resolve, because the conditions below test
            // that first; the message therefore names the first missing field. Without a name it
            // shows the column counted from one, so index 7 appears as '8'.
            m_error = QStringLiteral("Mapped field '%1' is absent from the source.")
                          .arg(field.isEmpty() ? QString::number(explicitColumn + 1) : field);
            return column < 0;
        };
        // A mean heading needs no coordinates and file order needs no value, so a mapping may
        // leave those unset.
        const bool needsPosition = r.method != LineDirectionMethod::HeadingMean;
        const bool needsValue = r.method != LineDirectionMethod::FileOrder;
        if ((needsPosition && eastingColumn < 0 && absent(eastingColumn, r.eastingColumn, r.eastingField))
            || (needsPosition && northingColumn < 0 && absent(northingColumn, r.northingColumn, r.northingField))
            || (needsValue && valueColumn < 0 && absent(valueColumn, r.valueColumn, r.valueField))
            || (!r.requireField.isEmpty() && requireColumn < 0
                && absent(requireColumn, r.requireColumn, r.requireField)))
            return false;

        qint64 rows = 0;
        bool stopped = false;
        // Called at the start of each row. It records in `stopped` that the user ended the visit,
        // because the visitor's own return value does not tell a cancellation from a read failure.
        const auto goOn = [&] {
            if (++rows % kPollEvery == 0) {
                // The scan keeps no total of rows, so it reports zeros; the call only shows that
                // work goes on.
                progress(0, 0);
                if (cancelled()) {
                    stopped = true;
                    return false;
                }
            }
            return true;
        };
        message.clear();
        bool complete = false;
        if (r.useGdf2) {
            // Number fields are read as numbers, not printed and read back.
            const bool heading = r.method == LineDirectionMethod::HeadingMean;
            const auto text = [](const Gdf2SourceCells& cells, int column) {
                return column >= 0 ? cells.text(column) : QString();
            };
            const auto numberAt = [&](const Gdf2SourceCells& cells, int column) {
                if (column < 0)
                    return kNaN;
                return cells.isNumber(column) ? number(cells.number(column)) : parse(cells.text(column));
            };
            complete = visitGdf2SourceCells(
                r, {r.lineColumn},
                [&](const Gdf2SourceCells& cells) {
                    if (!goOn())
                        return false;
                    double value = kNaN;
                    // Numeric cells and headings are taken as numbers. Only a text cell used as an
                    // order value goes through orderValue, which lets dates and times work there.
                    if (valueColumn >= 0)
                        value = heading || cells.isNumber(valueColumn) ? numberAt(cells, valueColumn)
                                                                       : orderValue(cells.text(valueColumn));
                    const bool required = r.requireField.isEmpty() || std::isfinite(numberAt(cells, requireColumn));
                    feedNumbers(text(cells, r.lineColumn), numberAt(cells, eastingColumn),
                                numberAt(cells, northingColumn), value, required);
                    return true;
                },
                &message);
        } else {
            // Rows may be shorter than the header; a cell that is not there reads as empty and so
            // as a missing value.
            const auto cell = [](const QStringList& row, int column) {
                return column >= 0 && column < row.size() ? row.at(column) : QString();
            };
            complete = visitImportSourceRows(
                r,
                [&](const QStringList& row) {
                    if (!goOn())
                        return false;
                    feed(cell(row, r.lineColumn), cell(row, eastingColumn), cell(row, northingColumn),
                         cell(row, valueColumn), cell(row, requireColumn));
                    return true;
                },
                &message);
        }
        if (complete)
            return true;
        if (stopped)
            m_error = cancelledText();
        else
            m_error = message.isEmpty() ? QStringLiteral("Line direction scan cancelled.") : message;
        return false;
    }

private:
    double azimuthOf(const Accumulator& a) const
    {
        if (r.method == LineDirectionMethod::HeadingMean) {
            if (a.count < 1)
                return kNaN;
            // The length of the mean vector shows how well the headings agree: near 1 when they
            // are alike, near 0 when they cancel. Headings 90 and 270 cancel, and the angle left
            // over would be rounding noise, so no direction is given.
            if (std::hypot(a.sumSin, a.sumCos) / double(a.count) <= 1e-6)
                return kNaN;
            double degrees = std::atan2(a.sumSin, a.sumCos) * 180.0 / std::numbers::pi;
            if (degrees < 0.0)
                degrees += 360.0;
            // A tiny negative angle plus 360 can round to exactly 360; the remainder brings it
            // back to 0 and keeps the result below 360.
            degrees = std::fmod(degrees, 360.0);
            return degrees;
        }
        // A direction takes two accepted samples.
        if (a.count < 2)
            return kNaN;
        // When all order values are equal there is no telling which end comes first.
        if (r.method == LineDirectionMethod::OrderedByValue && !(a.lastOrder > a.firstOrder))
            return kNaN;
        return lineAzimuthDegrees(a.firstEasting, a.firstNorthing, a.lastEasting, a.lastNorthing);
    }

    const LineDirectionRequest& r;
    QString& m_error;
    QHash<QString, QString> m_lines;  // matching key -> manifest line id
    QStringList m_order;
    QHash<QString, Accumulator> m_accumulators;
};

}  // namespace

QList<LineDirectionResult> scanLineDirections(const LineDirectionRequest& request,
                                              const core::archive::Manifest& manifest, const QString& projectFolder,
                                              QString* error, const datareaders::DatasetReaderFactory& factory)
{
    QString scratch;
    // Gives the scan a string to write to even when the caller passes no error pointer. It is
    // cleared first, so that text from an earlier call is not taken for a new failure.
    QString& message = error ? *error : scratch;
    message.clear();
    DirectionScan scan(request, message);
    if (!scan.buildLineMap(manifest) || scan.cancelled())
        return {};
    bool ok = false;
    // Project fields take precedence over the source path. Otherwise the path's ending chooses
    // between the database scan and the row scan, ignoring case and outer spaces.
    if (request.useProjectFields) {
        ok = scan.scanProject(manifest, projectFolder);
    } else if (request.sourcePath.trimmed().endsWith(QLatin1String(".gdb"), Qt::CaseInsensitive)) {
        const std::unique_ptr<datareaders::DatasetReader> reader = datareaders::makeDatasetReader(factory);
        ok = scan.scanDatabase(*reader);
    } else {
        ok = scan.scanRows();
    }
    // The last check catches a cancellation made after the scan's final poll; finished results are
    // then discarded as well.
    if (!ok || scan.cancelled())
        return {};
    return scan.results();
}

int applyLineDirections(core::archive::Manifest& manifest, const QList<LineDirectionResult>& results)
{
    int changed = 0;
    for (core::archive::ManifestLine& line : manifest.lines) {
        const QString id = QString::fromStdString(line.lineId);
        const LineDirectionResult* found = nullptr;
        // The first finite result with the line's ID wins. Lines without one, such as those whose
        // result is NaN, keep the azimuths they have.
        for (const LineDirectionResult& result : results) {
            if (result.lineId == id && std::isfinite(result.azimuthDegrees)) {
                found = &result;
                break;
            }
        }
        if (!found)
            continue;
        // A line whose azimuth already agrees within 1e-9 degrees is neither rewritten nor
        // counted, provided that it has an acquisition azimuth. One that lacks it is written even
        // if the angle is the same.
        if (line.acquisitionAzimuthDegrees && std::isfinite(line.azimuthDegrees)
            && std::abs(line.azimuthDegrees - found->azimuthDegrees) <= 1e-9)
            continue;
        line.azimuthDegrees = found->azimuthDegrees;
        line.acquisitionAzimuthDegrees = found->azimuthDegrees;
        ++changed;
    }
    return changed;
}

}  // namespace qirdata
