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
        if (m_pos >= m_text.size())
            return false;
        std::size_t end = m_pos;
        while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r')
            ++end;
        line = m_text.substr(m_pos, end - m_pos);
        if (end < m_text.size() && m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n')
            ++end;
        m_pos = end + 1;
        ++m_lineNumber;
        return true;
    }

    // The next line with any characters at all.
    bool nextNonEmpty(std::string_view& line)
    {
        while (next(line)) {
            if (!line.empty())
                return true;
        }
        return false;
    }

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

struct StationKeyHash {
    std::size_t operator()(const std::pair<std::string, std::string>& key) const
    {
        return std::hash<std::string>()(key.first) * 31u ^ std::hash<std::string>()(key.second);
    }
};

}  // namespace

TemProfile readTemProfile(const QByteArray& utf8Path)
{
    const QString path = QString::fromUtf8(utf8Path);
    const QString folder = QFileInfo(path).absolutePath();
    // Read into memory: a mapped file truncated by another program would kill the process.
    const QByteArray content = readWholeFile(path);
    LineCursor cursor(std::string_view(content.constData(), std::size_t(content.size())));
    const int& lineNumber = cursor.lineNumber();

    std::string_view line;
    if (!cursor.nextNonEmpty(line) || trimTemField(line).empty())
        fail("TEM profile file is missing description line");
    const QByteArray description = bytes(trimTemField(line));

    if (!cursor.nextNonEmpty(line))
        fail("TEM profile file is missing header line");
    QStringList headerLines{utf8(line)};
    TemHeaderFields header = parseTemHeaderLine(line);
    std::string_view last = trimTemField(line);
    while (!last.empty() && last.back() == '&') {
        if (!cursor.nextNonEmpty(line))
            break;
        last = trimTemField(line);
        headerLines.append(utf8(last));
        TemHeaderFields more = parseTemHeaderLine(last);
        for (auto it = more.fields.cbegin(); it != more.fields.cend(); ++it) {
            if (!header.fields.contains(it.key()))
                header.fields.insert(it.key(), it.value());
        }
        if (!more.channelFile.isEmpty())
            header.channelFile = more.channelFile;
    }

    QList<double> declaredTimes;
    QList<double> declaredWidths;
    QString timesText;
    QString widthsText;
    std::string_view columnLineRaw;
    for (;;) {
        if (!cursor.nextNonEmpty(line) || trimTemField(line).empty())
            fail("TEM profile file is missing column definition line");
        const std::string_view trimmed = trimTemField(line);
        if (trimmed.front() != '/') {
            columnLineRaw = line;
            break;
        }
        if (trimmed.size() > 10 && startsWithIgnoringCase(trimmed, "/TIMES(ms)=")) {
            parseTemTimingDeclaration(trimmed, declaredTimes);
            timesText = utf8(trimmed);
        } else if (trimmed.size() > 15 && startsWithIgnoringCase(trimmed, "/TIMESWIDTH(ms)=")) {
            parseTemTimingDeclaration(trimmed, declaredWidths);
            widthsText = utf8(trimmed);
        } else if (trimmed.size() > 5 && startsWithIgnoringCase(trimmed, "/TIMES")) {
            fail("Unsupported TEM timing declaration; expected milliseconds");
        }
    }

    const std::vector<std::string_view> labelViews = splitTemFields(trimTemField(columnLineRaw));
    if (labelViews.empty())
        fail("Unable to parse column labels in TEM profile file");
    QList<QByteArray> labels;
    QStringList labelTexts;
    for (const std::string_view label : labelViews) {
        labels.append(bytes(label));
        labelTexts.append(utf8(label));
    }

    const int lineCol = findTemColumn(labels, "Line");
    const int stationCol = findTemColumn(labels, "Station");
    const int eastCol = findTemColumn(labels, "East");
    const int northCol = findTemColumn(labels, "North");
    int elevationCol = findTemColumn(labels, "DTM");
    if (elevationCol < 0)
        elevationCol = findTemColumn(labels, "DEM");
    int altitudeCol = findTemColumn(labels, "RADAR");
    if (altitudeCol < 0)
        altitudeCol = findTemColumn(labels, "RADALT");
    int componentCol = -1;
    for (int i = 0; i < labels.size() && componentCol < 0; ++i) {
        const QByteArray upper = labels[i].toUpper();
        if (upper == "C" || upper == "COMP" || upper == "COMPONENT")
            componentCol = i;
    }
    const QByteArray headerLineValue = temHeaderValue(header.fields, "LINE");
    const QByteArray headerComponent = temHeaderValue(header.fields, "COMPONENT");
    if ((lineCol < 0 && headerLineValue.isEmpty()) || stationCol < 0 || eastCol < 0 || northCol < 0
        || (componentCol < 0 && headerComponent.isEmpty()))
        fail("TEM profile file is missing required columns");

    QList<int> channelCols;
    QList<int> auxiliaryCols;
    for (int i = 0; i < labels.size(); ++i) {
        if (isTemChannelLabel(std::string_view(labels[i].constData(), std::size_t(labels[i].size()))))
            channelCols.append(i);
    }
    if (channelCols.isEmpty())
        fail("TEM profile file does not contain any CH columns");
    for (int i = 0; i < labels.size(); ++i) {
        // The first occurrence of a label holds its role; later copies are auxiliary.
        const bool role = i == lineCol || i == stationCol || i == eastCol || i == northCol || i == componentCol;
        if (!role && !channelCols.contains(i))
            auxiliaryCols.append(i);
    }

    if (componentCol < 0 && declaredTimes.isEmpty())
        fail("Maxwell TEM file is missing /TIMES(ms)");
    QList<double> times;
    QString timesWarning;
    if (!declaredTimes.isEmpty()) {
        for (int i = 0; i < channelCols.size(); ++i) {
            const QByteArray& label = labels[channelCols[i]];
            const std::optional<double> number =
                parseTemNumber(std::string_view(label.constData() + 2, std::size_t(label.size() - 2)));
            if (!number || *number != double(i + 1))
                fail("Inline TEM timings require consecutive CH1..CHn columns");
        }
        times = declaredTimes;
    } else {
        times = loadChannelTimes(folder, header.channelFile, int(channelCols.size()), &timesWarning);
    }
    if (times.size() != channelCols.size())
        fail("Channel timing count does not match number of CH columns");
    if (!declaredWidths.isEmpty() && declaredWidths.size() != channelCols.size())
        fail("Channel width count does not match number of CH columns");
    // Times from a channel timing file follow the same rule as declared ones.
    for (qsizetype i = 1; i < times.size(); ++i) {
        if (!(times[i] > times[i - 1]))
            fail("TEM channel times must be strictly increasing");
    }

    TemProfile profile;
    if (!timesWarning.isEmpty())
        profile.warnings.append(timesWarning);
    profile.description = description;
    profile.header = header.fields;
    QVariantMap& format = profile.textFormat;
    format.insert(QStringLiteral("description"), QString::fromUtf8(description));
    format.insert(QStringLiteral("headerLines"), headerLines);
    format.insert(QStringLiteral("columns"), labelTexts);
    QVariantList widths;
    const bool commaColumns = columnLineRaw.find(',') != std::string_view::npos;
    std::size_t previousEnd = 0;
    for (const std::string_view label : labelViews) {
        const std::size_t end = std::size_t(label.data() - columnLineRaw.data()) + label.size();
        widths.append(commaColumns ? 0 : int(end - previousEnd));
        previousEnd = end;
    }
    format.insert(QStringLiteral("columnWidths"), widths);
    format.insert(QStringLiteral("timesText"), timesText);
    format.insert(QStringLiteral("widthsText"), widthsText);
    QList<int> decimals(labels.size(), -1);

    std::unordered_map<std::pair<std::string, std::string>, int, StationKeyHash> index;
    index.reserve(2048);
    std::vector<std::string_view> fields;
    const TemRowFields row{fields, lineNumber};
    bool haveLine = false;
    QList<double> values;
    while (cursor.next(line)) {
        const std::string_view trimmed = trimTemField(line);
        if (trimmed.empty() || trimmed.front() == '/')
            continue;
        splitTemFields(trimmed, fields);

        const std::size_t decimalFields = std::min(fields.size(), std::size_t(labels.size()));
        for (std::size_t i = 0; i < decimalFields; ++i) {
            const std::string_view f = fields[i];
            const std::size_t dot = f.find('.');
            if (dot == std::string_view::npos || f.find_first_of("eE") != std::string_view::npos)
                continue;
            decimals[qsizetype(i)] = std::max(decimals[qsizetype(i)], int(f.size() - dot - 1));
        }

        const std::string_view lineText = lineCol >= 0
            ? row.at(lineCol, "Line")
            : std::string_view(headerLineValue.constData(), std::size_t(headerLineValue.size()));
        const std::optional<double> lineValue = parseTemNumber(lineText);
        if (!lineValue || !std::isfinite(*lineValue) || *lineValue < -2147483648.0 || *lineValue > 2147483647.0)
            fail(QStringLiteral("Row %1 has invalid Line value").arg(lineNumber));
        const double rounded = std::round(*lineValue);
        if (rounded < -2147483648.0 || rounded > 2147483647.0)
            fail(QStringLiteral("Row %1 has invalid Line value").arg(lineNumber));
        const qint32 number = qint32(rounded);
        if (!haveLine) {
            profile.lineNumber = number;
            haveLine = true;
        } else if (number != profile.lineNumber) {
            fail("Multiple line numbers detected in single TEM file");
        }

        const std::string_view stationText = trimTemField(row.at(stationCol, "Station"));
        const std::optional<double> station = parseTemNumber(stationText);
        if (!station || !std::isfinite(*station))
            fail(QStringLiteral("Row %1 has invalid Station value").arg(lineNumber));
        const std::optional<double> east = parseTemNumber(row.at(eastCol, "East"));
        const std::optional<double> north = parseTemNumber(row.at(northCol, "North"));
        if (!east || !north || !std::isfinite(*east) || !std::isfinite(*north))
            fail(QStringLiteral("Row %1 has invalid East/North values").arg(lineNumber));
        const auto optionalField = [&](int col) -> std::optional<double> {
            if (col < 0 || std::size_t(col) >= fields.size())
                return std::nullopt;
            return parseTemNumber(fields[std::size_t(col)]);
        };
        const std::optional<double> elevation = optionalField(elevationCol);
        const std::optional<double> altitude = optionalField(altitudeCol);

        const std::string_view component = componentCol >= 0
            ? trimTemField(row.at(componentCol, "Component"))
            : trimTemField(std::string_view(headerComponent.constData(), std::size_t(headerComponent.size())));
        if (component.empty())
            fail(QStringLiteral("Row %1 has empty component value").arg(lineNumber));

        std::string upper(component);
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        auto [it, inserted] = index.try_emplace({std::move(upper), std::string(stationText)}, int(profile.stations.size()));
        if (inserted) {
            TemProfileStation& entry = profile.stations.emplace_back();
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
            TemProfileStation& entry = profile.stations[it->second];
            if (std::abs(entry.east - *east) > 0.5 || std::abs(entry.north - *north) > 0.5)
                fail(QStringLiteral("Row %1 coordinates do not match existing station entry").arg(lineNumber));
            if (elevation && !std::isfinite(entry.elevation))
                entry.elevation = *elevation;
            if (altitude && !std::isfinite(entry.altitude))
                entry.altitude = *altitude;
        }
        TemProfileStation& entry = profile.stations[it->second];

        values.clear();
        values.reserve(channelCols.size());
        for (const int col : channelCols) {
            if (std::size_t(col) >= fields.size())
                fail(QStringLiteral("Row %1 is missing channel value").arg(lineNumber));
            const std::string_view f = fields[std::size_t(col)];
            if (const std::optional<double> v = parseTemNumber(f))
                values.append(*v);
            else if (f == "*")
                values.append(std::numeric_limits<double>::quiet_NaN());
            else
                fail(QStringLiteral("Row %1 has invalid channel value").arg(lineNumber));
        }
        entry.readings.append(TemProfileReading{times, values, declaredWidths});

        for (const int col : auxiliaryCols) {
            if (std::size_t(col) >= fields.size())
                fail("TEM row is missing auxiliary values");
            const std::string_view f = fields[std::size_t(col)];
            double value = std::numeric_limits<double>::quiet_NaN();
            if (const std::optional<double> v = parseTemNumber(f))
                value = *v;
            else if (f != "*")
                fail(QStringLiteral("Invalid TEM auxiliary value: ") + utf8(f));
            entry.auxiliary.insert(labels[col], value);
        }
    }
    if (profile.stations.isEmpty())
        fail("TEM file contains no stations");
    QVariantList decimalList;
    for (const int d : decimals)
        decimalList.append(d);
    format.insert(QStringLiteral("columnDecimals"), decimalList);
    return profile;
}

}  // namespace qirdata
