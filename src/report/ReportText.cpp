/*
 * Expands placeholders in a single pass from left to right, copying the literal text between them
 * in runs. Values come from the report data with the project, line number and date laid over it,
 * while azimuth and direction are worked out separately because they have fallbacks. Replaced text
 * is not scanned again, so a value that itself contains a placeholder appears as it is.
 */
#include "report/ReportText.h"

#include "core/StationReassign.h"

#include <QDate>
#include <QJsonValue>
#include <QStringView>
#include <QVariant>

#include <cmath>
#include <optional>

namespace ui {

namespace {

// A number format: an optional leading zero asking for padding, an optional number, an
// optional point and decimals, an optional "f".
struct NumberFormat {
    bool zeroPad = false;
    // The number before the point: a minimum width when zeroPad is set, otherwise the number of
    // decimals if none follow a point.
    std::optional<int> first;
    std::optional<int> decimals;
};

// Digits too large for an int give nullopt, which makes the whole format invalid.
std::optional<int> digitsValue(QStringView digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Accepts ASCII digits only, whereas QChar::isDigit also takes the digits of other scripts.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// "08.2f" gives zeroPad, first 8 and decimals 2; "2" gives first 2 alone; ".3f" gives decimals 3
// alone. An empty format parses with nothing set.
std::optional<NumberFormat> parseNumberFormat(QStringView format)
{
    NumberFormat result;
    result.zeroPad = format.startsWith(QLatin1Char('0'));
    qsizetype i = 0;
    while (i < format.size() && isDigit(format[i]))
        ++i;
    QStringView lead = format.left(i);
    // The padding zero is dropped only when digits follow it, so a lone "0" still reads as the
    // number 0.
    if (lead.size() > 1 && lead.front() == QLatin1Char('0'))
        lead = lead.mid(1);
    if (!lead.isEmpty()) {
        result.first = digitsValue(lead);
        if (!result.first)
            return std::nullopt;
    }
    if (i < format.size() && format[i] == QLatin1Char('.')) {
        const qsizetype start = ++i;
        while (i < format.size() && isDigit(format[i]))
            ++i;
        // A point needs at least one digit after it, so "5." is refused.
        if (i == start)
            return std::nullopt;
        result.decimals = digitsValue(format.mid(start, i - start));
        if (!result.decimals)
            return std::nullopt;
    }
    if (i < format.size() && format[i] == QLatin1Char('f'))
        ++i;
    if (i != format.size())
        return std::nullopt;
    return result;
}

// The width is a minimum for the whole text, point included: 7.5 with 2 decimals and width 6 gives
// "007.50". Longer text is not cut.
QString fixed(double value, int decimals, int width)
{
    return QString::number(value, 'f', decimals).rightJustified(width, QLatin1Char('0'));
}

QString variantText(const QJsonValue& value)
{
    return value.toVariant().toString();
}

// Steps into one object per dotted part and gives nullopt when a part is missing or its parent is
// not an object. A member that exists but is null counts as found, so its placeholder is replaced.
std::optional<QJsonValue> lookUp(const QJsonObject& context, QStringView name)
{
    QJsonValue current(context);
    for (const QStringView part : name.split(QLatin1Char('.'))) {
        if (!current.isObject())
            return std::nullopt;
        const QJsonObject object = current.toObject();
        const auto it = object.constFind(part.toString());
        if (it == object.constEnd())
            return std::nullopt;
        current = *it;
    }
    return current;
}

QString formatValue(const QJsonValue& value, QStringView format)
{
    // A format applies to numbers only; text and other values ignore it.
    if (!value.isDouble() || format.isEmpty())
        return variantText(value);
    const std::optional<NumberFormat> parsed = parseNumberFormat(format);
    if (!parsed)
        return variantText(value);
    std::optional<int> decimals = parsed->decimals;
    // A lone number means decimals, so "2" turns 3.14159 into "3.14". With a leading zero it is a
    // width, and "08" without decimals falls back to the plain text.
    if (!decimals && parsed->first && !parsed->zeroPad)
        decimals = parsed->first;
    if (!decimals)
        return variantText(value);
    const int width = parsed->zeroPad ? parsed->first.value_or(0) : 0;
    return fixed(value.toDouble(), *decimals, width);
}

// Unlike formatValue, this always settles on a number of decimals: an absent or invalid format
// gives one. With "05" an azimuth of 45 becomes "045.0".
QString formatAzimuth(double azimuth, QStringView format)
{
    int decimals = 1;
    int width = 0;
    if (!format.isEmpty()) {
        if (const std::optional<NumberFormat> parsed = parseNumberFormat(format)) {
            if (parsed->decimals)
                decimals = *parsed->decimals;
            else if (parsed->first && !parsed->zeroPad)
                decimals = *parsed->first;
            if (parsed->zeroPad && parsed->first)
                width = *parsed->first;
        }
    }
    return fixed(azimuth, decimals, width);
}

// The two bracket kinds are not paired up: either closing bracket ends a placeholder, whichever
// one opened it.
bool isOpening(QChar c)
{
    return c == QLatin1Char('{') || c == QLatin1Char('(');
}

bool isClosing(QChar c)
{
    return c == QLatin1Char('}') || c == QLatin1Char(')');
}

}  // namespace

QString expandReportText(const QString& text, const QJsonObject& reportData, const QString& project,
                         const QString& lineName, const QDate& date, double lineAzimuth,
                         const QString& lineDirection)
{
    QJsonObject context = reportData;
    // Inserting after the copy lets these three names win over report data entries of the same
    // name.
    context.insert(QLatin1String("project"), project);
    context.insert(QLatin1String("lineNumber"), lineName);
    context.insert(QLatin1String("date"), date.toString(reportData.value(QLatin1String("dateFormat")).toString()));

    double azimuth = lineAzimuth;
    if (!std::isfinite(azimuth)) {
        const QJsonValue stored = reportData.value(QLatin1String("lineAz"));
        if (stored.isDouble())
            azimuth = stored.toDouble();
    }
    QString direction = lineDirection;
    if (direction.isEmpty())
        direction = reportData.value(QLatin1String("lineDirection")).toString();
    // This comes after the azimuth fallback, so a stored lineAz can also supply the arrow.
    if (direction.isEmpty() && std::isfinite(azimuth))
        direction = core::lineDirectionArrow(azimuth);

    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    qsizetype copied = 0;
    for (qsizetype i = 0; i + 2 < size; ++i) {
        // Testing the third character leaves an empty "${}" in the text as written.
        if (text[i] != QLatin1Char('$') || !isOpening(text[i + 1]) || isClosing(text[i + 2]))
            continue;
        qsizetype close = i + 2;
        while (close < size && !isClosing(text[close]))
            ++close;
        if (close == size)
            continue;
        out.append(QStringView(text).mid(copied, i - copied));
        // In "Line ${lineNumber}!" i is 5 and close is 17, so the name is the 10 characters from 7
        // on, and copying resumes at 18.
        const QStringView inside = QStringView(text).mid(i + 2, close - i - 2).trimmed();
        const qsizetype colon = inside.indexOf(QLatin1Char(':'));
        const QStringView name = colon < 0 ? inside : inside.left(colon).trimmed();
        const QStringView format = colon < 0 ? QStringView() : inside.mid(colon + 1).trimmed();
        if (name == QLatin1String("lineAz")) {
            // With no finite azimuth from either source the placeholder is replaced by nothing.
            if (std::isfinite(azimuth))
                out.append(formatAzimuth(azimuth, format));
        } else if (name == QLatin1String("lineDirection")) {
            out.append(direction);
        } else if (const std::optional<QJsonValue> value = lookUp(context, name)) {
            out.append(formatValue(*value, format));
        } else {
            out.append(QStringView(text).mid(i, close + 1 - i));
        }
        copied = close + 1;
        i = close;
    }
    // Adds what follows the last placeholder, or the whole text when none was replaced, including
    // any placeholder that was never closed.
    out.append(QStringView(text).mid(copied));
    return out;
}

}  // namespace ui
