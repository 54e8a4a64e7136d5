/*
 * Reads a TEM profile file whole and parses it front to back with one LineCursor: the description
 * and header lines, the '/' timing lines, the column line, then the data rows. The stages hand on
 * string_views into the file's buffer, so that buffer must stay alive and unchanged until the rows
 * are read. Rows are gathered into one entry per component and station text, with a reading per
 * row. A broken rule ends the read with std::runtime_error, so a caller gets a complete profile or
 * none.
 */
#include "datareaders/TemProfile.h"
#include "core/Paths.h"

#include "datareaders/TemFields.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace qirdata {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

// Lines of an in-memory file; LF, CR and CR LF all end a line.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : m_text(text) {}

    // The next physical line; false at the end.
    bool next(std::string_view& line)
    {
        // Text that ends in a line break gives no extra empty line: "a" and one LF give "a" and
        // then the end.
        if (m_pos >= m_text.size())
            return false;
        std::size_t end = m_pos;
        while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r')
            ++end;
        line = m_text.substr(m_pos, end - m_pos);
        // CR LF is stepped over as one break; otherwise it would give an extra empty line and
        // throw off the line numbers in messages.
        if (end < m_text.size() && m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n')
            ++end;
        // After a last line without a break this is one past the size, which the >= test above
        // covers.
        m_pos = end + 1;
        ++m_lineNumber;
        return true;
    }

    // The next line with any characters at all.
    bool nextNonEmpty(std::string_view& line)
    {
        // Skipped lines still count in lineNumber. A line of spaces is returned, which is why the
        // callers test the trimmed line as well.
        while (next(line)) {
            if (!line.empty())
                return true;
        }
        return false;
    }

    // A reference, not a value: TemRowReader keeps it and so sees the number of the row being
    // read.
    const int& lineNumber() const { return m_lineNumber; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_lineNumber = 0;
};

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && temEqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (QString refusal; !core::checkRegularFile(path, &refusal, QStringLiteral("Unable to open %1: not a regular file").arg(path)))
        fail(refusal);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Unable to open %1: %2").arg(path, file.errorString()));
    QByteArray content = file.readAll();
    if (content.isEmpty())
        fail(QStringLiteral("File is empty: %1").arg(path));
    return content;
}

// The factor makes the order matter: a plain XOR of the two hashes would be the same for ("A",
// "B") and ("B", "A").
struct StationKeyHash {
    std::size_t operator()(const std::pair<std::string, std::string>& key) const
    {
        return std::hash<std::string>()(key.first) * 31u ^ std::hash<std::string>()(key.second);
    }
};

}  // namespace

namespace {

// The description line and the header lines, continued while a line ends with '&'.
struct TemFileHead {
    QByteArray description;
    QStringList headerLines;
    TemHeaderFields header;
};

TemFileHead readFileHead(LineCursor& cursor)
{
    TemFileHead head;
    std::string_view line;
    if (!cursor.nextNonEmpty(line) || trimTemField(line).empty())
        fail("TEM profile file is missing description line");
    head.description = bytes(trimTemField(line));

    if (!cursor.nextNonEmpty(line))
        fail("TEM profile file is missing header line");
    head.headerLines = QStringList{utf8(line)};
    head.header = parseTemHeaderLine(line);
    std::string_view last = trimTemField(line);
    // The end of the line last read decides. An '&' with no line after it is accepted, and a line
    // of spaces trims to nothing and so ends the header.
    while (!last.empty() && last.back() == '&') {
        if (!cursor.nextNonEmpty(line))
            break;
        last = trimTemField(line);
        head.headerLines.append(utf8(last));
        TemHeaderFields more = parseTemHeaderLine(last);
        for (auto it = more.fields.cbegin(); it != more.fields.cend(); ++it) {
            // The first line to name a key wins: if the header line sets LINE to 10 and a
            // continuation line sets it to 20, 10 stays.
            if (!head.header.fields.contains(it.key()))
                head.header.fields.insert(it.key(), it.value());
        }
        // The channel file goes the other way: the last line that names one wins.
        if (!more.channelFile.isEmpty())
            head.header.channelFile = more.channelFile;
    }
    return head;
}

// The '/' lines before the column line: the declared channel times and widths.
struct TemTimingLines {
    QList<double> declaredTimes;
    QList<double> declaredWidths;
    QString timesText;
    QString widthsText;
    std::string_view columnLineRaw;
};

TemTimingLines readTimingLines(LineCursor& cursor)
{
    TemTimingLines timing;
    std::string_view line;
    for (;;) {
        if (!cursor.nextNonEmpty(line) || trimTemField(line).empty())
            fail("TEM profile file is missing column definition line");
        const std::string_view trimmed = trimTemField(line);
        // The first line that does not start with '/' is the column line; '/' lines that match
        // none of the tests below are passed over.
        if (trimmed.front() != '/') {
            timing.columnLineRaw = line;
            break;
        }
        if (trimmed.size() > 10 && startsWithIgnoringCase(trimmed, "/TIMES(ms)=")) {
            parseTemTimingDeclaration(trimmed, timing.declaredTimes);
            timing.timesText = utf8(trimmed);
        } else if (trimmed.size() > 15 && startsWithIgnoringCase(trimmed, "/TIMESWIDTH(ms)=")) {
            parseTemTimingDeclaration(trimmed, timing.declaredWidths);
            timing.widthsText = utf8(trimmed);
        } else if (trimmed.size() > 5 && startsWithIgnoringCase(trimmed, "/TIMES")) {
            // Comes after the two exact forms, so "/TIMES(us)=" fails here instead of being
            // skipped like other '/' lines, which would lose the declared times unnoticed.
            fail("Unsupported TEM timing declaration; expected milliseconds");
        }
    }
    return timing;
}

// Where each role sits among the column labels; -1 for a column that is not there.
struct TemColumns {
    // labelViews, labels and labelTexts run in parallel. The views keep the positions within the
    // file's buffer that recordTextFormat needs; the other two own their text.
    std::vector<std::string_view> labelViews;
    QList<QByteArray> labels;
    QStringList labelTexts;
    int line = -1;
    int station = -1;
    int east = -1;
    int north = -1;
    int elevation = -1;
    int altitude = -1;
    int component = -1;
    QList<int> channels;
    QList<int> auxiliary;
};

TemColumns findColumns(std::string_view columnLineRaw, const QByteArray& headerLineValue,
                       const QByteArray& headerComponent)
{
    TemColumns c;
    c.labelViews = splitTemFields(trimTemField(columnLineRaw));
    if (c.labelViews.empty())
        fail("Unable to parse column labels in TEM profile file");
    for (const std::string_view label : c.labelViews) {
        c.labels.append(bytes(label));
        c.labelTexts.append(utf8(label));
    }
    const QList<QByteArray>& labels = c.labels;
    c.line = findTemColumn(labels, "Line");
    c.station = findTemColumn(labels, "Station");
    c.east = findTemColumn(labels, "East");
    c.north = findTemColumn(labels, "North");
    c.elevation = findTemColumn(labels, "DTM");
    if (c.elevation < 0)
        c.elevation = findTemColumn(labels, "DEM");
    c.altitude = findTemColumn(labels, "RADAR");
    if (c.altitude < 0)
        c.altitude = findTemColumn(labels, "RADALT");
    for (int i = 0; i < labels.size() && c.component < 0; ++i) {
        const QByteArray upper = labels[i].toUpper();
        if (upper == "C" || upper == "COMP" || upper == "COMPONENT")
            c.component = i;
    }
    // Line and component may come from the header instead of a column, but station, east and north
    // must be columns. The row reader relies on this and uses those three indexes without a test
    // for -1.
    if ((c.line < 0 && headerLineValue.isEmpty()) || c.station < 0 || c.east < 0 || c.north < 0
        || (c.component < 0 && headerComponent.isEmpty()))
        fail("TEM profile file is missing required columns");

    for (int i = 0; i < labels.size(); ++i) {
        if (isTemChannelLabel(std::string_view(labels[i].constData(), std::size_t(labels[i].size()))))
            c.channels.append(i);
    }
    if (c.channels.isEmpty())
        fail("TEM profile file does not contain any CH columns");
    // The elevation and altitude columns are not among the roles, so a DTM column, for one, fills
    // entry.elevation and is also an auxiliary value of its entry.
    for (int i = 0; i < labels.size(); ++i) {
        // The first occurrence of a label holds its role; later copies are auxiliary.
        const bool role = i == c.line || i == c.station || i == c.east || i == c.north || i == c.component;
        if (!role && !c.channels.contains(i))
            c.auxiliary.append(i);
    }
    return c;
}

// The channel times: declared inline for consecutive CH1..CHn columns, else from the channel
// timing file the header names.
QList<double> channelTimes(const TemColumns& c, const TemTimingLines& timing, const QString& folder,
                           const QByteArray& channelFile, QString* warning)
{
    // A file without a component column must declare its times itself; falling back on
    // loadChannelTimes is left to files that have one.
    if (c.component < 0 && timing.declaredTimes.isEmpty())
        fail("Maxwell TEM file is missing /TIMES(ms)");
    QList<double> times;
    if (!timing.declaredTimes.isEmpty()) {
        for (int i = 0; i < c.channels.size(); ++i) {
            const QByteArray& label = c.labels[c.channels[i]];
            // isTemChannelLabel has accepted the label, so two letters are skipped and the rest is
            // digits: "ch07" gives 7.
            const std::optional<double> number =
                parseTemNumber(std::string_view(label.constData() + 2, std::size_t(label.size() - 2)));
            // Columns CH1 CH3 fail at i = 1, since 3 is not 2. Declared times carry no channel
            // number, so they can be matched to the columns by position alone.
            if (!number || *number != double(i + 1))
                fail("Inline TEM timings require consecutive CH1..CHn columns");
        }
        times = timing.declaredTimes;
    } else {
        times = loadChannelTimes(folder, channelFile, int(c.channels.size()), warning);
    }
    if (times.size() != c.channels.size())
        fail("Channel timing count does not match number of CH columns");
    if (!timing.declaredWidths.isEmpty() && timing.declaredWidths.size() != c.channels.size())
        fail("Channel width count does not match number of CH columns");
    // Times from a channel timing file follow the same rule as declared ones.
    for (qsizetype i = 1; i < times.size(); ++i) {
        // Written as a negated > so that a NaN fails too; the times 1, 2, 2 fail at the third.
        if (!(times[i] > times[i - 1]))
            fail("TEM channel times must be strictly increasing");
    }
    return times;
}

// The file's own text layout, so that it can be written back as it was.
void recordTextFormat(QVariantMap& format, const TemFileHead& head, const TemColumns& c, const TemTimingLines& timing)
{
    format.insert(QStringLiteral("description"), QString::fromUtf8(head.description));
    format.insert(QStringLiteral("headerLines"), head.headerLines);
    format.insert(QStringLiteral("columns"), c.labelTexts);
    QVariantList widths;
    const bool commaColumns = timing.columnLineRaw.find(',') != std::string_view::npos;
    std::size_t previousEnd = 0;
    for (const std::string_view label : c.labelViews) {
        // A width runs from the end of the previous label to the end of this one, gap included:
        // two spaces, CH1, three spaces and CH2 give 5 and 6. The subtraction needs label to point
        // into columnLineRaw itself, not into a copy. With commas the widths are all 0.
        const std::size_t end = std::size_t(label.data() - timing.columnLineRaw.data()) + label.size();
        widths.append(commaColumns ? 0 : int(end - previousEnd));
        previousEnd = end;
    }
    format.insert(QStringLiteral("columnWidths"), widths);
    format.insert(QStringLiteral("timesText"), timing.timesText);
    format.insert(QStringLiteral("widthsText"), timing.widthsText);
}

// The data rows: one station per component and station text, a reading per row.
class TemRowReader {
public:
    // Most arguments are kept by reference and must outlive the reader. m_row refers to this
    // object's own m_fields, so a copied reader would look at the fields of the first one.
    TemRowReader(TemProfile& profile, const TemColumns& columns, const QList<double>& times,
                 const QList<double>& widths, const QByteArray& headerLineValue, const QByteArray& headerComponent,
                 const int& lineNumber)
        : m_profile(profile), m_c(columns), m_times(times), m_widths(widths), m_headerLineValue(headerLineValue),
          m_headerComponent(headerComponent), m_lineNumber(lineNumber), m_row{m_fields, lineNumber},
          m_decimals(columns.labels.size(), -1)
    {
        m_index.reserve(2048);
    }

    void readRows(LineCursor& cursor)
    {
        std::string_view line;
        while (cursor.next(line)) {
            const std::string_view trimmed = trimTemField(line);
            if (trimmed.empty() || trimmed.front() == '/')
                continue;
            // The steps below all read m_fields, so the split comes first. The line check precedes
            // stationOfRow, so a row of another line adds no station.
            splitTemFields(trimmed, m_fields);
            noteDecimals();
            checkLineNumber();
            // The reference points into the profile's station list and holds only until a later
            // row adds a station.
            TemProfileStation& entry = stationOfRow();
            appendReading(entry);
            fillAuxiliary(entry);
        }
    }

    // The most decimals written in each column.
    const QList<int>& decimals() const { return m_decimals; }

private:
    void noteDecimals()
    {
        const std::size_t decimalFields = std::min(m_fields.size(), std::size_t(m_c.labels.size()));
        for (std::size_t i = 0; i < decimalFields; ++i) {
            const std::string_view f = m_fields[i];
            const std::size_t dot = f.find('.');
            if (dot == std::string_view::npos || f.find_first_of("eE") != std::string_view::npos)
                continue;
            // "12.50" gives 5 - 2 - 1 = 2 and "7." gives 0; a column where no field has a decimal
            // point stays at -1. Fields with an exponent are passed over above, as the digits
            // after their point do not tell the decimals.
            m_decimals[qsizetype(i)] = std::max(m_decimals[qsizetype(i)], int(f.size() - dot - 1));
        }
    }

    // Every row is of the one line the file holds.
    void checkLineNumber()
    {
        const int lineNumber = m_lineNumber;
        const std::string_view lineText = m_c.line >= 0
            ? m_row.at(m_c.line, "Line")
            : std::string_view(m_headerLineValue.constData(), std::size_t(m_headerLineValue.size()));
        const std::optional<double> lineValue = parseTemNumber(lineText);
        // The bounds are those of qint32; casting a double outside them, or a NaN, would be
        // undefined behaviour.
        if (!lineValue || !std::isfinite(*lineValue) || *lineValue < -2147483648.0 || *lineValue > 2147483647.0)
            fail(QStringLiteral("Row %1 has invalid Line value").arg(lineNumber));
        const double rounded = std::round(*lineValue);
        if (rounded < -2147483648.0 || rounded > 2147483647.0)
            fail(QStringLiteral("Row %1 has invalid Line value").arg(lineNumber));
        const qint32 number = qint32(rounded);
        // A flag is needed because 0 is a valid line number, as is any other qint32, so no number
        // could mean "not set yet".
        if (!m_haveLine) {
            m_profile.lineNumber = number;
            m_haveLine = true;
        } else if (number != m_profile.lineNumber) {
            fail("Multiple line numbers detected in single TEM file");
        }
    }

    // The row's station entry, made on its first row; later rows must stand at its place.
    TemProfileStation& stationOfRow()
    {
        const int lineNumber = m_lineNumber;
        const std::string_view stationText = trimTemField(m_row.at(m_c.station, "Station"));
        const std::optional<double> station = parseTemNumber(stationText);
        if (!station || !std::isfinite(*station))
            fail(QStringLiteral("Row %1 has invalid Station value").arg(lineNumber));
        const std::optional<double> east = parseTemNumber(m_row.at(m_c.east, "East"));
        const std::optional<double> north = parseTemNumber(m_row.at(m_c.north, "North"));
        if (!east || !north || !std::isfinite(*east) || !std::isfinite(*north))
            fail(QStringLiteral("Row %1 has invalid East/North values").arg(lineNumber));
        // Gives no value for a column that is absent, a row that is too short or text that is not
        // a number, such as "*"; elevation and altitude do not fail a row here.
        const auto optionalField = [&](int col) -> std::optional<double> {
            if (col < 0 || std::size_t(col) >= m_fields.size())
                return std::nullopt;
            return parseTemNumber(m_fields[std::size_t(col)]);
        };
        const std::optional<double> elevation = optionalField(m_c.elevation);
        const std::optional<double> altitude = optionalField(m_c.altitude);

        const std::string_view component = m_c.component >= 0
            ? trimTemField(m_row.at(m_c.component, "Component"))
            : trimTemField(std::string_view(m_headerComponent.constData(), std::size_t(m_headerComponent.size())));
        if (component.empty())
            fail(QStringLiteral("Row %1 has empty component value").arg(lineNumber));

        // The key ignores the component's letter case, so "z" and "Z" at one station share an
        // entry, and entry.component keeps the spelling of its first row. The station text is
        // compared as written.
        std::string upper(component);
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        // The size before the append is the index of the new entry. Rows Z, X and Z at station 100
        // give 0, 1 and 0, so the last adds a second reading to entry 0.
        auto [it, inserted] =
            m_index.try_emplace({std::move(upper), std::string(stationText)}, int(m_profile.stations.size()));
        if (inserted) {
            TemProfileStation& entry = m_profile.stations.emplace_back();
            entry.east = *east;
            entry.north = *north;
            entry.station = *station;
            entry.component = bytes(component);
            entry.stationText = bytes(stationText);
            if (elevation)
                entry.elevation = *elevation;
            if (altitude)
                entry.altitude = *altitude;
            entry.readings.reserve(4);
        } else {
            TemProfileStation& entry = m_profile.stations[it->second];
            // Compared with the place from the entry's first row, which later rows do not move:
            // 0.4 away passes, 0.6 fails.
            if (std::abs(entry.east - *east) > 0.5 || std::abs(entry.north - *north) > 0.5)
                fail(QStringLiteral("Row %1 coordinates do not match existing station entry").arg(lineNumber));
            if (elevation && !std::isfinite(entry.elevation))
                entry.elevation = *elevation;
            if (altitude && !std::isfinite(entry.altitude))
                entry.altitude = *altitude;
        }
        return m_profile.stations[it->second];
    }

    void appendReading(TemProfileStation& entry)
    {
        m_values.clear();
        m_values.reserve(m_c.channels.size());
        for (const int col : m_c.channels) {
            if (std::size_t(col) >= m_fields.size())
                fail(QStringLiteral("Row %1 is missing channel value").arg(m_lineNumber));
            const std::string_view f = m_fields[std::size_t(col)];
            // Text such as "nan" counts as a number, so "*" is the one non-numeric field accepted.
            // It is kept as NaN rather than dropped, so that value i stays with time i.
            if (const std::optional<double> v = parseTemNumber(f))
                m_values.append(*v);
            else if (f == "*")
                m_values.append(std::numeric_limits<double>::quiet_NaN());
            else
                fail(QStringLiteral("Row %1 has invalid channel value").arg(m_lineNumber));
        }
        // The copies of m_times and m_widths share their buffers across all rows, which saves
        // memory and lets SeriesMetadata in TemLine.cpp recognise the timing by address. Clearing
        // m_values for the next row leaves this reading's copy untouched.
        entry.readings.append(TemProfileReading{m_times, m_values, m_widths});
    }

    void fillAuxiliary(TemProfileStation& entry)
    {
        for (const int col : m_c.auxiliary) {
            // A row must reach as far as the last channel or auxiliary column; a shorter one ends
            // the read, even if its channels are complete.
            if (std::size_t(col) >= m_fields.size())
                fail("TEM row is missing auxiliary values");
            const std::string_view f = m_fields[std::size_t(col)];
            double value = std::numeric_limits<double>::quiet_NaN();
            if (const std::optional<double> v = parseTemNumber(f))
                value = *v;
            else if (f != "*")
                fail(QStringLiteral("Invalid TEM auxiliary value: ") + utf8(f));
            entry.auxiliary.insert(m_c.labels[col], value);
        }
    }

    TemProfile& m_profile;
    const TemColumns& m_c;
    const QList<double>& m_times;
    const QList<double>& m_widths;
    const QByteArray& m_headerLineValue;
    const QByteArray& m_headerComponent;
    const int& m_lineNumber;
    std::vector<std::string_view> m_fields;
    const TemRowFields m_row;
    QList<int> m_decimals;
    std::unordered_map<std::pair<std::string, std::string>, int, StationKeyHash> m_index;
    bool m_haveLine = false;
    QList<double> m_values;
};

}  // namespace

TemProfile readTemProfile(const QByteArray& utf8Path)
{
    const QString path = QString::fromUtf8(utf8Path);
    const QString folder = QFileInfo(path).absolutePath();
    // Read into memory: a mapped file truncated by another program would kill the process.
    const QByteArray content = readWholeFile(path);
    LineCursor cursor(std::string_view(content.constData(), std::size_t(content.size())));

    // This call and the next both advance the cursor, so their order is fixed, and the row reader
    // carries on right after the column line.
    const TemFileHead head = readFileHead(cursor);
    const TemTimingLines timing = readTimingLines(cursor);
    const QByteArray headerLineValue = temHeaderValue(head.header.fields, "LINE");
    const QByteArray headerComponent = temHeaderValue(head.header.fields, "COMPONENT");
    const TemColumns columns = findColumns(timing.columnLineRaw, headerLineValue, headerComponent);
    QString timesWarning;
    const QList<double> times = channelTimes(columns, timing, folder, head.header.channelFile, &timesWarning);

    TemProfile profile;
    if (!timesWarning.isEmpty())
        profile.warnings.append(timesWarning);
    profile.description = head.description;
    profile.header = head.header.fields;
    recordTextFormat(profile.textFormat, head, columns, timing);

    TemRowReader rows(profile, columns, times, timing.declaredWidths, headerLineValue, headerComponent,
                      cursor.lineNumber());
    rows.readRows(cursor);
    if (profile.stations.isEmpty())
        fail("TEM file contains no stations");
    QVariantList decimalList;
    for (const int d : rows.decimals())
        decimalList.append(d);
    // Added apart from the rest of the text format, because the decimals are known only once the
    // last row has been read.
    profile.textFormat.insert(QStringLiteral("columnDecimals"), decimalList);
    return profile;
}

}  // namespace qirdata
