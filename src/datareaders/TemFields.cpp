/*
 * Handles the text of TEM files: splitting rows into fields, reading header pairs and timing
 * lists, and finding columns by label. The header and timing parsers build on splitTemFields,
 * whose results are views into the caller's text, so that text must outlive them. Labels and keys
 * are compared without regard to case. loadChannelTimes reads a companion timing file, or makes up
 * times when there is none. Invalid timings and missing row fields are thrown as
 * std::runtime_error.
 */
#include "datareaders/TemFields.h"
#include "core/Paths.h"

#include "core/NumberParse.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qirdata {

void splitTemFields(std::string_view text, std::vector<std::string_view>& fields, std::size_t maxFields)
{
    // Clearing keeps the vector's capacity, so a caller that passes the same vector for row after
    // row avoids new allocations.
    fields.clear();
    if (text.empty() || maxFields == 0)
        return;
    const char* data = text.data();
    const std::size_t size = text.size();
    // One comma anywhere makes the whole text comma-separated: "1 2,3" gives "1 2" and "3", and
    // "a,,b" keeps its empty middle field. Without a comma, runs of white space separate and no
    // empty field can arise.
    if (std::memchr(data, ',', size) != nullptr) {
        // Fields are short: a plain scan beats a library call per field.
        std::size_t start = 0;
        // Running on to i == size closes the last field inside the loop, so "a," gives "a" and an
        // empty field.
        for (std::size_t i = 0; i <= size; ++i) {
            if (i < size && data[i] != ',')
                continue;
            fields.push_back(trimTemField(std::string_view(data + start, i - start)));
            if (fields.size() >= maxFields)
                return;
            start = i + 1;
        }
        return;
    }
    std::size_t i = 0;
    while (i < size) {
        while (i < size && isTemWhiteSpace(data[i]))
            ++i;
        if (i >= size)
            return;
        const std::size_t start = i;
        while (i < size && !isTemWhiteSpace(data[i]))
            ++i;
        fields.emplace_back(data + start, i - start);
        if (fields.size() >= maxFields)
            return;
    }
}

std::vector<std::string_view> splitTemFields(std::string_view text)
{
    std::vector<std::string_view> fields;
    splitTemFields(text, fields);
    return fields;
}

}  // namespace qirdata

namespace qirdata {

namespace {

constexpr qint64 kMaxChannelFileBytes = 1024 * 1024;

QList<double> syntheticTimes(int count)
{
    QList<double> times;
    // Each time is 1.25 times the one before: 0.05, 0.0625, 0.078125 and so on. A count of zero or
    // less gives an empty list.
    double t = 0.05;
    for (int i = 0; i < count; ++i) {
        times.append(t);
        t *= 1.25;
    }
    return times;
}

}  // namespace

std::optional<double> parseTemNumber(std::string_view field)
{
    return core::parseDoubleLikeStrtod(field);
}

TemHeaderFields parseTemHeaderLine(std::string_view line)
{
    TemHeaderFields header;
    for (const std::string_view field : splitTemFields(line)) {
        // The first colon divides key from value, so "A:B:C" gives key "A" and value "B:C". Fields
        // without a colon or with an empty key are ignored.
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = trimTemField(field.substr(0, colon));
        if (key.empty())
            continue;
        const std::string_view value = trimTemField(field.substr(colon + 1));
        // Key and value are copied, because the views point into the caller's line while the
        // header is returned.
        const QByteArray valueBytes(value.data(), qsizetype(value.size()));
        header.fields.insert(QByteArray(key.data(), qsizetype(key.size())), valueBytes);
        if (temEqualsIgnoringCase(key, "ChannelFile"))
            header.channelFile = valueBytes;
    }
    return header;
}

void parseTemTimingDeclaration(std::string_view line, QList<double>& target)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !target.isEmpty())
        throw std::runtime_error("Invalid or duplicate TEM timing declaration");
    // Collected apart from target, which therefore stays unchanged when a value is refused.
    QList<double> values;
    for (const std::string_view field : splitTemFields(line.substr(equals + 1))) {
        const std::optional<double> value = parseTemNumber(field);
        if (!value || !std::isfinite(*value) || *value <= 0.0)
            throw std::runtime_error("TEM timing values must be finite and positive");
        values.append(*value);
    }
    if (values.isEmpty())
        throw std::runtime_error("TEM timing declaration is empty");
    target = std::move(values);
}

QList<double> loadChannelTimes(const QString& folder, const QByteArray& channelFile, int channelCount,
                               QString* warning)
{
    const QString name = QString::fromUtf8(channelFile);
    QString path;
    if (name.isEmpty())
        path = QDir(folder).filePath(QStringLiteral("synthetic.chn"));
    else if (QDir::isRelativePath(name))
        path = QDir(folder).filePath(name);
    else
        path = QDir::cleanPath(QDir::fromNativeSeparators(name));

    const QFileInfo info(path);
    // Only a file that does not exist leads to synthetic times; one that exists but cannot be read
    // throws.
    if (!info.exists()) {
        qWarning() << "Channel timing file not found at" << path << "- falling back to synthetic timing windows";
        if (warning)
            *warning = QStringLiteral("Channel timing file not found at \"%1\" - falling back to synthetic timing windows")
                           .arg(path);
        return syntheticTimes(channelCount);
    }
    // A FIFO or device named by a data file must not hang or flood the reader.
    QFile file(path);
    if (!core::checkRegularFile(path, nullptr) || info.size() > kMaxChannelFileBytes || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Unable to read channel timing file %1").arg(path).toStdString());
    // Asks for one byte more than the limit, so a file that grew after the size test is still
    // refused.
    const QByteArray bytes = file.read(kMaxChannelFileBytes + 1);
    if (bytes.size() > kMaxChannelFileBytes)
        throw std::runtime_error(QStringLiteral("Unable to read channel timing file %1").arg(path).toStdString());

    // Rows after "NUMTIMES=" (the whole file when it has none): the first field of each row
    // that starts with a number is a channel time.
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    const bool hasCount = bytes.toUpper().contains("NUMTIMES=");
    bool inTable = !hasCount;
    QList<double> times;
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    int lineNumber = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view row = trimTemField(text.substr(pos, end - pos));
        // CR LF counts as one line end, a lone CR or LF as one each. This keeps the line number in
        // the error message right.
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            ++end;
        pos = end + 1;
        ++lineNumber;
        if (!inTable) {
            inTable = row.size() >= 9 && temEqualsIgnoringCase(row.substr(0, 9), "NUMTIMES=");
            continue;
        }
        // The limit of one stops the split after the first field, the only one used.
        splitTemFields(row, fields, 1);
        if (fields.empty())
            continue;
        const std::optional<double> t = parseTemNumber(fields.front());
        // Headings and other text rows are passed over, but a first field that reads as a number
        // must be a valid time, or the whole file is refused.
        if (!t)
            continue;
        // The rule of the times a TEM file declares itself.
        if (!std::isfinite(*t) || *t <= 0.0)
            throw std::runtime_error(QStringLiteral("TEM timing values must be finite and positive (%1, line %2)")
                                         .arg(path)
                                         .arg(lineNumber)
                                         .toStdString());
        times.append(*t);
    }
    // channelCount plays no part here: the list can be shorter or longer than it, or empty.
    return times;
}

bool temEqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts are needed because std::tolower is undefined for negative values, which a
        // plain char above 127 can have.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool isTemChannelLabel(std::string_view label)
{
    // At least one digit must follow the prefix: "CH1" and "ch12" pass, "CH" and "CH1A" do not.
    if (label.size() < 3 || !temEqualsIgnoringCase(label.substr(0, 2), "CH"))
        return false;
    for (std::size_t i = 2; i < label.size(); ++i) {
        if (label[i] < '0' || label[i] > '9')
            return false;
    }
    return true;
}

int findTemColumn(const QList<QByteArray>& labels, std::string_view name)
{
    // The first match wins when labels repeat. The -1 for no match may be passed on to
    // TemRowFields::at, which reports it as a missing column.
    for (int i = 0; i < labels.size(); ++i) {
        if (temEqualsIgnoringCase(std::string_view(labels[i].constData(), std::size_t(labels[i].size())), name))
            return i;
    }
    return -1;
}

QByteArray temHeaderValue(const QHash<QByteArray, QByteArray>& header, std::string_view key)
{
    // Keys keep the case they had in the file, so a direct hash lookup could miss; hence the walk
    // over all entries. If two keys differ only in case, the hash order decides. An absent key and
    // an empty value both give an empty result.
    for (auto it = header.cbegin(); it != header.cend(); ++it) {
        if (temEqualsIgnoringCase(std::string_view(it.key().constData(), std::size_t(it.key().size())), key))
            return it.value();
    }
    return QByteArray();
}

std::string_view TemRowFields::at(int index, const char* column) const
{
    // The negative test must come before the cast, which would turn -1 into a huge index. A row
    // that ends early fails in the same way as an unknown column.
    if (index < 0 || std::size_t(index) >= fields.size())
        throw std::runtime_error(
            QStringLiteral("Row %1 is missing column %2").arg(lineNumber).arg(QLatin1String(column)).toStdString());
    return fields[std::size_t(index)];
}

}  // namespace qirdata
