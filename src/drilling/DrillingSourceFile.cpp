/*
 * Reads one delimited source file record by record and turns its rows into drill holes, survey
 * stations or log samples in a shared LoadResult. readSourceFile joins physical lines into records
 * and passes the split fields to a visitor; SourceReading::visit has the matching signature, takes
 * its first record as the header and sends later rows to the collar, survey or log handler by the
 * source's role. Survey and log rows attach to holes through the index that collar rows fill, so
 * collar sources have to be read first. A bad row is counted and reported while reading goes on.
 */
#include "drilling/DrillingConfiguration.h"
#include "core/Paths.h"
#include "drilling/DrillingLoad.h"
#include "drilling/DrillingSourceRows.h"

#include "core/Nan.h"
#include "core/NumberParse.h"
#include "datareaders/DelimitedText.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>
#include <QStringConverter>
#include <QTextStream>

#include <cmath>
#include <limits>

namespace core::drilling {

namespace {

using core::kNaN;

// Carries the quote state over one more physical line of a record.
bool scanQuotes(QStringView line, bool inQuotes)
{
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (line[i] != QLatin1Char('"'))
            continue;
        // A doubled quote inside a quoted field is a literal quote and leaves the state alone:
        // a,"b ""c opens at the first quote, skips the pair and ends still open, so the record
        // goes on to the next line.
        if (inQuotes && i + 1 < size && line[i + 1] == QLatin1Char('"'))
            ++i;
        else
            inQuotes = !inQuotes;
    }
    return inQuotes;
}

bool isBlank(QStringView text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// The names are indexed by the numeric value of MappingKey, so their order must follow that enum,
// and key must lie within the array.
const char* mappingKeyName(int key)
{
    static const char* const names[] = {"holeId", "east", "north", "rl", "depth", "azimuth", "dip", "from", "to"};
    return names[key];
}

}  // namespace

// Returns false both when the file can't be read and when the visitor stops the reading. Only the
// first case writes error, so after a stop by the visitor the reason has to come from wherever the
// visitor recorded it.
bool readSourceFile(const Source& source, const RowVisitor& visitor, QString* error)
{
    const auto failRead = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    QFile file(source.path);
    if (QString refusal; !core::checkRegularFile(source.path, &refusal, QStringLiteral("%1: not a regular file").arg(source.path)))
        return failRead(refusal);
    if (!file.open(QIODevice::ReadOnly))
        return failRead(QStringLiteral("%1: %2").arg(source.path, file.errorString()));
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    // A byte order mark for UTF-16 or UTF-32 overrides the UTF-8 set above.
    stream.setAutoDetectUnicode(true);

    qint64 lineNumber = 0;
    QString line;
    while (stream.readLineInto(&line)) {
        ++lineNumber;
        // Line numbers count from 1, so a headerRow of 3 skips two lines. Skipped lines aren't
        // scanned for quotes, so a stray quote in a preamble can't swallow the header.
        if (lineNumber < source.headerRow)
            continue;
        // A record spanning several lines is reported under the line it starts on.
        const qint64 recordRow = lineNumber;
        if (scanQuotes(line, false)) {
            QString record = line;
            bool inQuotes = true;
            while (inQuotes) {
                if (!stream.readLineInto(&line))
                    return failRead(QStringLiteral("%1:%2: unterminated quoted CSV field.")
                                        .arg(source.path)
                                        .arg(recordRow));
                ++lineNumber;
                // readLineInto strips the line end, so it is put back here as part of the quoted
                // field's text.
                record += QLatin1Char('\n');
                record += line;
                inQuotes = scanQuotes(line, true);
            }
            line = std::move(record);
        }
        // Tested on the joined record, so an empty line within a quoted field is kept and only
        // blank records are dropped. Their lines still count in the row numbers.
        if (isBlank(line))
            continue;
        if (!visitor(qirdata::splitDelimitedLine(line, source.delimiter), recordRow))
            return false;
    }
    // A read error ends the loop just as the end of the file does, so the two are told apart here.
    if (stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError)
        return failRead(source.path + QStringLiteral(": error reading CSV."));
    return true;
}

// Keeps a pointer to this source's statistics, so result must already hold that entry and must not
// move it while this object is in use.
SourceReading::SourceReading(const Source& source, int sourceIndex, LoadResult* result,
                             QHash<QString, int>* holeIndex)
    : m_source(source),
      m_result(result),
      m_statistics(&result->sourceStatistics[sourceIndex]),
      m_role(source.role),
      m_holeIndex(holeIndex),
      m_sourceIndex(sourceIndex)
{
    // -1 marks a key with no column.
    m_mappedColumns.fill(-1);
}

QString SourceReading::prefix() const
{
    return m_source.path + QLatin1Char(':') + QString::number(m_row) + QStringLiteral(": ");
}

// Returns true so that the reader carries on with the next row; false from a visitor would end the
// whole file.
bool SourceReading::rejectRow(const QString& message)
{
    ++m_statistics->rejected;
    m_result->addDiagnostic(prefix() + message);
    return true;
}

// True with NaN in value means an optional cell was unmapped, empty or the source's null value; a
// required one gives false in these cases. Text that doesn't parse, or an infinite number, gives
// false even when the cell is optional.
bool SourceReading::readNumericCell(MappingKey key, double* value, bool required)
{
    *value = kNaN;
    const int column = m_mappedColumns[static_cast<int>(key)];
    if (column < 0)
        return !required;
    const QStringView cell = QStringView(m_fields->at(column)).trimmed();
    if (cell.isEmpty()) {
        ++m_statistics->nulls;
        return !required;
    }
    const std::optional<double> number = core::parseDouble(cell);
    if (!number)
        return false;
    if (*number == m_source.nullValue) {
        ++m_statistics->nulls;
        return !required;
    }
    if (!std::isfinite(*number))
        return false;
    *value = *number;
    return true;
}

// With required set, a missing angle has already failed in readNumericCell, so the configured
// defaults only ever fill in for optional angles.
bool SourceReading::readOrientation(double* azimuth, double* dip, bool required)
{
    if (!readNumericCell(MappingKey::Azimuth, azimuth, required) || !readNumericCell(MappingKey::Dip, dip, required))
        return false;
    if (std::isnan(*azimuth))
        *azimuth = m_source.defaultAzimuth;
    // The default dip passes through the same convention conversion as a value from the file.
    // Azimuths are then wrapped into 0 to below 360: -30 becomes 330, 360 becomes 0 and 725
    // becomes 5.
    if (std::isnan(*dip))
        *dip = m_source.defaultDip;
    *dip = dipFromConvention(*dip, m_source.dipConvention);
    *azimuth = std::fmod(std::fmod(*azimuth, 360.0) + 360.0, 360.0);
    // A dip that is still NaN fails both comparisons and is refused too.
    return *dip >= -90.0 && *dip <= 90.0;
}

bool SourceReading::visitHeader(const QStringList& fields, qint64 row)
{
    m_headerSeen = true;
    m_expectedColumns = static_cast<int>(fields.size());
    m_row = row;
    for (int i = 0; i < fields.size(); ++i) {
        const QString key = fields.at(i).trimmed().toCaseFolded();
        if (key.isEmpty())
            continue;
        // Names are compared trimmed and case-folded, so " East" and "EAST" clash. Empty headers
        // were passed over above and may repeat.
        if (m_headerColumns.contains(key))
            return m_result->fail(prefix() + QStringLiteral("duplicate CSV header ") + fields.at(i)
                                  + QStringLiteral("; rename columns."));
        m_headerColumns.insert(key, i);
    }
    for (int k = 0; k < kMappingKeyCount; ++k) {
        const QString value = m_source.fields.value(QLatin1String(mappingKeyName(k)));
        if (value.trimmed().isEmpty())
            continue;
        const auto found = m_headerColumns.constFind(value.trimmed().toCaseFolded());
        if (found == m_headerColumns.cend())
            return m_result->fail(prefix() + QStringLiteral("mapped field not found: ") + value);
        m_mappedColumns[k] = found.value();
    }
    for (const Channel& channel : m_source.channels) {
        if (!channel.enabled) {
            // The placeholder keeps m_channelColumns parallel to the source's channels, which
            // visitLog relies on when it indexes both with one counter.
            m_channelColumns.append(-1);
            continue;
        }
        const auto found = m_headerColumns.constFind(channel.field.trimmed().toCaseFolded());
        if (found == m_headerColumns.cend())
            return m_result->fail(prefix() + QStringLiteral("channel field not found: ") + channel.field);
        m_channelColumns.append(found.value());
    }
    return true;
}

// Each data row adds one to rows and then one to accepted, rejected or unmatched, except a row
// that ends in the duplicate collar failure.
bool SourceReading::visit(const QStringList& fields, qint64 row)
{
    if (!m_headerSeen)
        return visitHeader(fields, row);
    // Points at the caller's list, so it is valid only during this call.
    m_fields = &fields;
    m_row = row;
    ++m_statistics->rows;
    // Column numbers were taken from the header, so a row of the same width has a field for each
    // mapped column and the handlers can index without checking again.
    if (fields.size() != m_expectedColumns) {
        ++m_statistics->rejected;
        m_result->addDiagnostic(prefix() + QStringLiteral("wrong column count; check delimiter/quoting."));
        return true;
    }
    const QString id = fields.at(m_mappedColumns[static_cast<int>(MappingKey::HoleId)]).trimmed();
    if (id.isEmpty()) {
        ++m_statistics->rejected;
        m_result->addDiagnostic(prefix() + QStringLiteral("missing hole ID."));
        return true;
    }
    if (m_role == SourceRole::Collar)
        return visitCollar(id, id.toCaseFolded());
    // Consecutive rows of one hole skip the case folding and lookup. The cache compares the exact
    // spelling, so "dh1" after "DH1" is looked up again and finds the same hole.
    if (m_lastHole < 0 || id != m_lastId) {
        const auto found = m_holeIndex->constFind(id.toCaseFolded());
        if (found == m_holeIndex->cend()) {
            ++m_statistics->unmatched;
            m_result->addDiagnostic(prefix() + QStringLiteral("hole ") + id
                                    + QStringLiteral(": no matching collar; row ignored."));
            return true;
        }
        m_lastId = id;
        m_lastHole = found.value();
    }
    Hole& hole = m_result->holes[m_lastHole];
    return m_role == SourceRole::Survey ? visitSurvey(hole) : visitLog(hole);
}

bool SourceReading::visitCollar(const QString& id, const QString& key)
{
    Hole hole;
    hole.id = id;
    double rl = kNaN;
    const bool ok = readNumericCell(MappingKey::East, &hole.east, true)
                    && readNumericCell(MappingKey::North, &hole.north, true)
                    && readNumericCell(MappingKey::Rl, &rl, false)
                    && readNumericCell(MappingKey::Depth, &hole.depth, false)
                    && readOrientation(&hole.azimuth, &hole.dip, false);
    // A missing depth stays NaN and is accepted; only a known negative one is refused.
    if (!ok || (std::isfinite(hole.depth) && hole.depth < 0.0))
        return rejectRow(
            QStringLiteral("invalid collar coordinates, RL, depth or orientation; depth must be nonnegative."));
    // Checked after validation, so a repeated ID on an invalid row merely rejects that row, while
    // a valid repeat goes through LoadResult::fail.
    if (m_holeIndex->contains(key))
        return m_result->fail(prefix() + QStringLiteral("duplicate collar hole ID ") + id
                              + QStringLiteral(" (trimmed/case-insensitive); resolve duplicate sources."));
    hole.rl = rl;
    hole.fileRl = rl;
    if (!std::isfinite(rl))
        m_result->addDiagnostic(prefix() + QStringLiteral("hole ") + id
                                + QStringLiteral(": missing file RL; still visible on maps."));
    // accepted is still zero only until the first collar gets through, so this note appears at
    // most once per source.
    if (m_statistics->accepted == 0
        && (m_mappedColumns[static_cast<int>(MappingKey::Azimuth)] < 0
            || m_mappedColumns[static_cast<int>(MappingKey::Dip)] < 0))
        m_result->addDiagnostic(m_source.path + QStringLiteral(": collars use configured orientation defaults for "
                                                               "unmapped azimuth/dip."));
    // The size before the append is the index the new hole is about to get.
    m_holeIndex->insert(key, static_cast<int>(m_result->holes.size()));
    m_result->holes.append(std::move(hole));
    ++m_statistics->accepted;
    return true;
}

// Stations are appended in file order, without sorting or a check for repeated depths.
bool SourceReading::visitSurvey(Hole& hole)
{
    SurveyStation station;
    if (!readNumericCell(MappingKey::Depth, &station.depth, true) || station.depth < 0.0
        || !readOrientation(&station.azimuth, &station.dip, true))
        return rejectRow(QStringLiteral("invalid survey depth/azimuth/dip; depth must be nonnegative."));
    hole.surveys.append(station);
    ++m_statistics->accepted;
    return true;
}

bool SourceReading::visitLog(Hole& hole)
{
    double from = kNaN;
    double to = kNaN;
    // A mapped depth column takes precedence over from and to, and gives a point sample with both
    // ends equal. Intervals of zero length are accepted as well.
    if (m_mappedColumns[static_cast<int>(MappingKey::Depth)] >= 0) {
        if (!readNumericCell(MappingKey::Depth, &from, true) || from < 0.0)
            return rejectRow(QStringLiteral("invalid log depth."));
        to = from;
    } else if (!readNumericCell(MappingKey::From, &from, true) || !readNumericCell(MappingKey::To, &to, true)
               || from < 0.0 || from > to) {
        return rejectRow(QStringLiteral("invalid log interval; require 0 <= from <= to."));
    }

    const qsizetype channelCount = m_source.channels.size();
    // Samples and counts are gathered here first, so that a bad value in a later channel rejects
    // the row before the hole has received part of it.
    QVarLengthArray<LogSample, 8> samples(channelCount);
    qint64 numeric = 0;
    qint64 text = 0;
    for (qsizetype i = 0; i < channelCount; ++i) {
        LogSample& sample = samples[i];
        sample.from = from;
        sample.to = to;
        const int column = m_channelColumns.at(i);
        if (column < 0)
            continue;
        const Channel& channel = m_source.channels.at(i);
        const QStringView cell = QStringView(m_fields->at(column)).trimmed();
        // An empty or null cell leaves the sample without a value, but it is still appended below,
        // so each enabled channel gets one sample per accepted row.
        if (cell.isEmpty()) {
            ++m_statistics->nulls;
            continue;
        }
        const std::optional<double> number = core::parseDouble(cell);
        // This comes before the channel type is looked at, so with a null value of -999 the cell
        // "-999" is null in a text channel too.
        if (number && *number == m_source.nullValue) {
            ++m_statistics->nulls;
            continue;
        }
        if (channel.numeric) {
            if (!number || !std::isfinite(*number))
                return rejectRow(QStringLiteral("invalid numeric value in ") + channel.field
                                 + QStringLiteral("; choose text channel or correct the data."));
            // The value is reported but still stored, and the row stays accepted.
            if (channel.logarithmic && *number <= 0.0)
                m_result->addDiagnostic(prefix() + channel.field
                                        + QStringLiteral(": nonpositive value excluded from log10 display."));
            sample.value = *number;
            ++numeric;
        } else {
            sample.text = cell.toString();
            ++text;
        }
    }
    for (qsizetype i = 0; i < channelCount; ++i) {
        if (m_channelColumns.at(i) < 0)
            continue;
        // Looked up anew for each channel, because appending a series to hole.logs may move the
        // ones already there.
        LogSeries* series = nullptr;
        for (LogSeries& candidate : hole.logs) {
            if (candidate.sourceIndex == m_sourceIndex && candidate.channelIndex == i) {
                series = &candidate;
                break;
            }
        }
        if (!series) {
            hole.logs.append(LogSeries{m_sourceIndex, static_cast<int>(i), {}});
            series = &hole.logs.last();
        }
        series->samples.append(std::move(samples[i]));
    }
    m_result->numericValues += numeric;
    m_result->textValues += text;
    ++m_statistics->accepted;
    return true;
}

}  // namespace core::drilling
