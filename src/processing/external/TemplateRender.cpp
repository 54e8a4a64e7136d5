/*
 * Fills the placeholders of a template text from a token table in one pass from left to right, and
 * formats doubles for text. What lies between the matches goes both to the result and to a
 * remainder, which shows at the end whether a "${" was left that the pattern did not accept.
 * Values go in as they are and are not searched again, so a token whose value is "${X}" stays
 * literal. The output is written only on success.
 */
#include "RunPackage.h"

#include "Failure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include <charconv>

namespace processing::external {

using detail::fail;

namespace {

const QRegularExpression& placeholderPattern(bool labelMode)
{
    // Group 1 is the name and group 2 the default of "${name:default}"; group 3 is the name of a
    // bare upper-case "{NAME}", which exists only in label mode. The lookbehind keeps the brace of
    // a "${" from being taken for a bare label.
    static const QRegularExpression withLabels(QStringLiteral(
        R"(\$\{([A-Za-z_][A-Za-z0-9_]*)(?::([^}\r\n]*))?\}|(?<!\$)\{([A-Z][A-Z0-9_]*)\})"));
    static const QRegularExpression namesOnly(QStringLiteral(R"(\$\{([A-Za-z_][A-Za-z0-9_]*)(?::([^}\r\n]*))?\})"));
    return labelMode ? withLabels : namesOnly;
}

QString tokenText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return value.toVariant().toString();
    }
}

bool holdsLineBreak(const QString& text, bool lineFeedsAllowed)
{
    for (const QChar c : text) {
        // A carriage return or NUL is refused even for tokens that may span lines.
        if (c == u'\r' || c == u'\0' || (c == u'\n' && !lineFeedsAllowed))
            return true;
    }
    return false;
}

}  // namespace

bool renderTemplate(QString text, const QJsonObject& tokens, QString* output, QString* error, bool labelMode,
                    const QSet<QString>& lineTokens)
{
    const QRegularExpression& pattern = placeholderPattern(labelMode);
    QString rendered;
    rendered.reserve(text.size());
    // The text with every valid placeholder removed: a "${" left in it is malformed.
    QString remainder;
    qsizetype previousEnd = 0;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QStringView name = match.capturedView(1).isEmpty() ? match.capturedView(3) : match.capturedView(1);
        const QString key = name.toString();
        const auto found = tokens.constFind(key);
        // The start is -1 when the group took no part, so "${A:}" has an empty default while
        // "${A}" has none and needs a token.
        const bool hasDefault = match.capturedStart(2) >= 0;
        if (found == tokens.constEnd() && !hasDefault)
            return fail(error, QStringLiteral("Unresolved template label {%1}.").arg(key));
        const QStringView gap = QStringView(text).mid(previousEnd, match.capturedStart(0) - previousEnd);
        rendered.append(gap);
        remainder.append(gap);
        const QString value = found != tokens.constEnd() ? tokenText(*found) : match.captured(2);
        // A line break would let a value start a new command in a script.
        if (holdsLineBreak(value, found != tokens.constEnd() && lineTokens.contains(key)))
            return fail(error, QStringLiteral("Value of ${%1} contains a line break; it cannot be written into a "
                                              "playbook file.")
                                   .arg(key));
        rendered.append(value);
        previousEnd = match.capturedEnd(0);
    }
    const QStringView tail = QStringView(text).mid(previousEnd);
    rendered.append(tail);
    remainder.append(tail);
    if (remainder.contains(QLatin1String("${")))
        return fail(error, QStringLiteral("Malformed ${name} placeholder."));
    if (output)
        *output = std::move(rendered);
    return true;
}

QString formatNumber17(double value)
{
    // 17 significant digits let a double be read back exactly, and to_chars ignores the locale, so
    // the decimal sign is a point everywhere. The longest result, with sign, point and exponent,
    // fits well within the buffer.
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

}  // namespace processing::external
