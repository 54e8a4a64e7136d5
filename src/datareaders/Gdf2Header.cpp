/*
 * Turns a header file or text into the record types of a Definition. readHeader checks the path
 * and size, reads the bytes as UTF-8 and hands them to parseHeaderText, which chooses a route by
 * content: a DEFN line sends the whole text to the definition's own parser, a title row selects
 * readHdrTable, and anything else goes to readFieldList. The last two return a field list that
 * becomes the definition's single record type.
 */
#include "datareaders/Gdf2Header.h"

#include "core/NumberParse.h"
#include "core/Paths.h"
#include "datareaders/DelimitedText.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace gdf2 {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

void applyHeaderFormat(Field& field, QString text)
{
    // One outer pair of brackets is removed, so "(F10.2)" is read as "F10.2"; an unpaired "(F10.2"
    // keeps its bracket and is refused as an unknown type.
    if (text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')')))
        text = text.mid(1, text.size() - 2);
    const Format format = parseFortranFormat(text.toStdString());
    // parseFortranFormat lets "A0" and "0F8" through. A width of 0 has to stay reserved for fields
    // without a format, because parseHeaderText reads it that way.
    if (format.width <= 0 || format.repeat <= 0)
        fail(QStringLiteral("Header field formats require positive widths and repeats."));
    field.setFormat(format);
}

// The Undefined column only gives a null value when it holds a number; a word there is a
// description running into the column, not a marker of missing data.
bool isFiniteNumberText(const QString& text)
{
    const std::string bytes = text.trimmed().toStdString();
    std::string_view view(bytes);
    if (view.empty())
        return false;
    // One leading plus is dropped, so "+99" counts as a number; a second plus, as in "++9", is
    // refused below.
    if (view.front() == '+')
        view.remove_prefix(1);
    if (view.empty() || view.front() == '+')
        return false;
    const std::optional<double> value = core::parseDoubleGeneral(view);
    return value && std::isfinite(*value);
}

QList<Field> readHdrTable(const QStringList& lines, qsizetype titleIndex, const QString& text)
{
    // The description is matched lazily and the last two words are split off: "3 MAG Total field
    // (nT) -9999 F10.2" gives 3, MAG, "Total field (nT)", -9999 and F10.2. The unit is still part
    // of the description at this point.
    static const QRegularExpression row(
        QStringLiteral("^\\s*(\\d+)\\s+(\\S+)\\s+(.*?)\\s+(\\S+)\\s+(\\S+)\\s*$"));
    // Takes "(nT)" off the end of "Total field (nT)", brackets included. Whitespace must come
    // before it, so a description that is nothing but "(nT)" stays a description.
    static const QRegularExpression unitAtEnd(
        QStringLiteral("\\s+(\\([^()]+\\)|ddmmyyyy)\\s*$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fieldCount(
        QStringLiteral("Number of fields\\s*:\\s*(\\d+)"), QRegularExpression::CaseInsensitiveOption);

    QList<Field> fields;
    for (qsizetype i = titleIndex + 1; i < lines.size(); ++i) {
        QString line = lines.at(i).trimmed();
        // The table may be carried in comment lines: "COMM 1 LINE ..." is read as "1 LINE ...".
        if (line.startsWith(QLatin1String("COMM"), Qt::CaseInsensitive))
            line = line.mid(4).trimmed();
        // Blank lines and dashed rules are skipped. Any other line below the title has to be a
        // field row, so text after the table makes the header fail.
        if (line.isEmpty() || line.startsWith(QLatin1Char('-')))
            continue;
        const QRegularExpressionMatch match = row.match(line);
        if (!match.hasMatch())
            fail(QStringLiteral("Invalid HDR field definition on line %1.").arg(i + 1));
        // fields.size() counts the rows read so far, so the numbers 1, 2, 4 fail at the third row,
        // where 3 is expected.
        if (match.captured(1).toLongLong() != fields.size() + 1)
            fail(QStringLiteral("HDR field numbers must be consecutive, starting at 1."));

        Field field;
        field.name = match.captured(2).toStdString();
        QString description = match.captured(3);
        const QRegularExpressionMatch unit = unitAtEnd.match(description);
        if (unit.hasMatch()) {
            field.unit = unit.captured(1).toStdString();
            description = description.left(unit.capturedStart(0)).trimmed();
        }
        field.description = description.toStdString();
        if (isFiniteNumberText(match.captured(4)))
            field.nullValue = match.captured(4).toStdString();
        applyHeaderFormat(field, match.captured(5));
        fields.append(std::move(field));
    }
    // The declared count is optional. It is looked for in the whole text because it can only stand
    // above the title row; below it, the line would fail as an invalid row.
    const QRegularExpressionMatch declared = fieldCount.match(text);
    if (declared.hasMatch() && declared.captured(1).toLongLong() != fields.size())
        fail(QStringLiteral("HDR field count does not match its field table."));
    return fields;
}

QList<Field> readFieldList(const QStringList& lines)
{
    // Matches an optional number, a name, an optional separator and an optional format. The name
    // is greedy: "MAG F10.2" gives MAG and F10.2, while "MAGF10" is a name without a format.
    static const QRegularExpression fieldExpression(QStringLiteral(
        "^(?:\\d+\\s+)?([A-Za-z_][A-Za-z0-9_.\\[\\]-]*)(?:\\s*[:=]\\s*|\\s+)?(\\(?\\d*[A-Za-z]\\d+(?:\\.\\d+)?\\)?)?$"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));

    QStringList entries;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("//")))
            continue;
        QChar separator;
        if (line.contains(QLatin1Char(',')))
            separator = QLatin1Char(',');
        else if (line.contains(QLatin1Char('\t')))
            separator = QLatin1Char('\t');
        if (!separator.isNull()) {
            const QStringList parts = qirdata::splitDelimitedLine(line, separator);
            // Two columns may be a name with its format or two names. "MAG,F10.2" joined as "MAG
            // F10.2" matches and becomes one entry; "LINE,FID" does not match when joined and
            // gives two.
            if (parts.size() == 2) {
                const QString joined = parts.at(0) + QLatin1Char(' ') + parts.at(1);
                if (fieldExpression.match(joined.trimmed()).hasMatch()) {
                    entries.append(joined);
                    continue;
                }
            }
            entries.append(parts);
        } else if (fieldExpression.match(line).hasMatch()) {
            // Must be tried before splitting at blanks, or "MAG F10.2" would become two fields,
            // the second named "F10.2".
            entries.append(line);
        } else {
            entries.append(line.split(blanks, Qt::SkipEmptyParts));
        }
    }

    QList<Field> fields;
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = fieldExpression.match(entry.trimmed());
        if (!match.hasMatch())
            fail(QStringLiteral("Unrecognised header field: %1").arg(entry));
        Field field;
        field.name = match.captured(1).toStdString();
        if (!match.captured(2).isEmpty())
            applyHeaderFormat(field, match.captured(2));
        fields.append(std::move(field));
    }
    return fields;
}

}  // namespace

bool readHeader(Definition& definition, const QString& path)
{
    QString notRegular;
    if (!core::checkRegularFile(path, &notRegular))
        fail(notRegular);
    // Read whole: bounded as a project file is, far beyond any real definition file.
    if (!core::projectFileTooLargeText(path).isEmpty())
        fail(QStringLiteral("Cannot read header %1: larger than %2 MB").arg(path).arg(core::kProjectFileMaxBytes >> 20));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read header %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so only the error state tells a partial
    // read from a complete one.
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read header %1: %2").arg(path, file.errorString()));
    return parseHeaderText(definition, QString::fromUtf8(bytes));
}

bool parseHeaderText(Definition& definition, const QString& input)
{
    QString text = input;
    // A byte order mark is not whitespace to the patterns below, so left in place it would keep
    // the first line from matching.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    // Upper case only, and at the start of a line. One such line anywhere takes precedence over a
    // title row.
    static const QRegularExpression defnLine(QStringLiteral("(?:^|\\n)\\s*DEFN\\b"));
    if (defnLine.match(text).hasMatch()) {
        definition.parseDefnText(text.toStdString());
        if (definition.recordTypeCount() == 0)
            fail(QStringLiteral("DFN header contains no field definitions."));
        return true;
    }

    // With "\r\n" line ends each line keeps its "\r"; the title pattern's trailing whitespace and
    // the trimming in both readers absorb it.
    const QStringList lines = text.split(QLatin1Char('\n'));
    static const QRegularExpression title(
        QStringLiteral("^\\s*(?:COMM\\s+)?Field\\s+Channel\\s+Description\\s+Units\\s+Undefined\\s+Format\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    qsizetype titleIndex = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (title.match(lines.at(i)).hasMatch()) {
            titleIndex = i;
            break;
        }
    }
    const QList<Field> fields = titleIndex >= 0 ? readHdrTable(lines, titleIndex, text) : readFieldList(lines);
    if (fields.isEmpty())
        fail(QStringLiteral("Header contains no field definitions."));

    RecordType type;
    bool complete = true;
    for (const Field& field : fields) {
        // One field without a format makes the result false, but the record type is stored all the
        // same. Its empty name marks it as the default type.
        complete = complete && field.width > 0;
        type.fields.push_back(field);
    }
    definition.setSingleRecordType(std::move(type));
    return complete;
}

}  // namespace gdf2
