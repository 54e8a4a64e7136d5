/*
 * Recognises array elements in column names, groups neighbouring ones into channel arrays, and
 * derives component names and number texts from what the user typed. parseArrayFieldName is the
 * base of the array work: arrayFieldGroups runs it over all labels, arrayGroupStartColumn searches
 * those groups, and componentNameForField uses it on the key and then on the matching label.
 * Failed parses are reported through index -1, an empty string or an empty optional. The only
 * retained state is constant tables and compiled patterns.
 */
#include "ui/common/ImportFieldNames.h"

#include "core/ColumnLabels.h"
#include "import/RowTokens.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace ui {

namespace {

// The three element forms, tried in this order so that "EM_[3]" keeps the base "EM".
const QRegularExpression& elementPattern(int which)
{
    // The base is matched lazily but the pattern is anchored at the end, so "a_1_2" gives base
    // "a_1" and index 2.
    static const QRegularExpression patterns[3] = {
        QRegularExpression(QStringLiteral("^(.+?)_\\[([0-9]+)\\]$")),
        QRegularExpression(QStringLiteral("^(.+?)\\[([0-9]+)\\]$")),
        QRegularExpression(QStringLiteral("^(.+?)_([0-9]+)$")),
    };
    return patterns[which];
}

}  // namespace

ArrayFieldName parseArrayFieldName(const QString& name)
{
    ArrayFieldName out;
    out.baseName = name.trimmed();
    // Maps the order of trial to the pattern numbers callers see, which run the other way.
    static const int patternNumbers[3] = {3, 2, 1};
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch match = elementPattern(i).match(out.baseName);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const int index = match.captured(2).toInt(&ok, 10);
        const QString base = match.captured(1).trimmed();
        // An index too large for int fails the conversion. If no form fits, the whole trimmed name
        // stays as the base with index -1.
        if (!ok || index < 0 || base.isEmpty())
            continue;
        out.baseName = base;
        out.index = index;
        out.pattern = patternNumbers[i];
        return out;
    }
    return out;
}

// The first pass parses every label and notes where each base first occurs, ignoring case. The
// second extends a run from each such column. For X, EM_1, EM_2, EM_4 the result is one group with
// first column 1, count 2 and first index 1; EM_4 breaks the run and cannot start another.
QList<ArrayFieldGroup> arrayFieldGroups(const QStringList& labels)
{
    QList<ArrayFieldName> parsed;
    parsed.reserve(labels.size());
    QHash<QString, int> firstOccurrence;
    for (int i = 0; i < labels.size(); ++i) {
        parsed.append(parseArrayFieldName(labels.at(i)));
        const ArrayFieldName& p = parsed.constLast();
        if (p.index >= 0 && !p.baseName.isEmpty())
            firstOccurrence.insert(p.baseName.toLower(), firstOccurrence.value(p.baseName.toLower(), i));
    }
    QList<ArrayFieldGroup> groups;
    for (int i = 0; i < parsed.size(); ++i) {
        const ArrayFieldName& first = parsed.at(i);
        if (first.index < 0 || first.baseName.isEmpty() || firstOccurrence.value(first.baseName.toLower()) != i)
            continue;
        int end = i + 1;
        while (end < parsed.size()) {
            const ArrayFieldName& next = parsed.at(end);
            // A run needs the same bracket form throughout and indexes rising by exactly one, so
            // EM_1 followed by EM[2] ends it.
            if (next.index < 0 || next.pattern != first.pattern
                || next.baseName.compare(first.baseName, Qt::CaseInsensitive) != 0
                || next.index != parsed.at(end - 1).index + 1)
                break;
            ++end;
        }
        // A lone first element gives no group, and later runs of that base are not considered
        // either: EM_1, X, EM_2, EM_3 yields nothing.
        if (end - i >= 2)
            groups.append({first.baseName, i, end - i, first.index, first.pattern});
        // The loop's own increment then lands on the first column outside the run.
        i = end - 1;
    }
    return groups;
}

int arrayGroupStartColumn(const QStringList& labels, const QString& baseName)
{
    const QString base = baseName.trimmed();
    if (base.isEmpty())
        return -1;
    // Each base has at most one group, so the first match is the only one.
    for (const ArrayFieldGroup& group : arrayFieldGroups(labels)) {
        if (group.baseName.compare(base, Qt::CaseInsensitive) == 0)
            return group.firstColumn;
    }
    return -1;
}

// Compares the whole text, ignoring case and outer blanks: "dB/dt" gives "dbdt", while "dB/dt x"
// gives an empty string.
QString normalizeTemSignalType(const QString& text)
{
    const QString key = text.trimmed().toLower();
    static const QStringList derivative = {QStringLiteral("dbdt"), QStringLiteral("db/dt"),
                                           QStringLiteral("d b/d t"), QStringLiteral("derivative")};
    static const QStringList field = {QStringLiteral("b"),           QStringLiteral("bfield"),
                                      QStringLiteral("b_field"),     QStringLiteral("b-field"),
                                      QStringLiteral("magnetic_field"), QStringLiteral("magnetic field")};
    if (derivative.contains(key))
        return QStringLiteral("dbdt");
    if (field.contains(key))
        return QStringLiteral("b_field");
    return QString();
}

QString stripTrailingUnderscores(const QString& text)
{
    QString out = text.trimmed();
    while (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    return out;
}

namespace {

// "EM__3" parses to the base "EM_" and becomes "EM". A base made only of underscores, as in
// "_[3]", is kept so the name never ends up empty.
QString elementBaseName(const ArrayFieldName& parsed)
{
    const QString stripped = stripTrailingUnderscores(parsed.baseName);
    return stripped.isEmpty() ? parsed.baseName : stripped;
}

}  // namespace

// A key that is itself an array element is answered without looking at the labels. Otherwise the
// key is looked up as a column, whose label may in turn be an element; a key that matches no
// column is returned trimmed.
QString componentNameForField(const QString& key, const QStringList& labels)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const ArrayFieldName parsed = parseArrayFieldName(trimmed);
    if (parsed.index >= 0)
        return elementBaseName(parsed);
    const int column = core::findColumnByName(trimmed, labels);
    if (column < 0)
        return trimmed;
    const QString label = labels.at(column).trimmed();
    if (label.isEmpty())
        return core::defaultColumnLabel(column);
    const ArrayFieldName labelParsed = parseArrayFieldName(label);
    return labelParsed.index >= 0 ? elementBaseName(labelParsed) : label;
}

// Edits the sign in the text rather than printing the number again, so digits and exponent stay as
// typed: "+1.50" becomes "-1.50". Zero is refused, including negative zero, which compares equal
// to 0.0.
std::optional<QString> negatedNumberText(const QString& text)
{
    const QString trimmed = text.trimmed();
    const std::optional<double> value = parseFiniteNumber(trimmed);
    if (!value || *value == 0.0)
        return std::nullopt;
    if (trimmed.startsWith(QLatin1Char('+')))
        return QLatin1Char('-') + trimmed.mid(1);
    if (trimmed.startsWith(QLatin1Char('-')))
        return trimmed.mid(1);
    return QLatin1Char('-') + trimmed;
}

std::optional<double> parseFiniteNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The parsed value is checked separately for being finite, so infinity and NaN never reach the
    // caller.
    const std::optional<double> value = qirdata::parseNumberToken(trimmed);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

}  // namespace ui
