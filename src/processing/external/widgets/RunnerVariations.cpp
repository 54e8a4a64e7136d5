/*
 * Turns up to two pairs of a parameter name and a multi-line values text into a bounded set of
 * Jobs. checkVariations validates the pairs into specs and a Job count; expandVariationJobs takes
 * those specs and copies the Job once per combination, rewriting the matching bindings and
 * extending the labels. The 1-based index in a label's suffix keeps apart values that sanitise to
 * the same text.
 */
#include "RunnerVariations.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace ui {

namespace {

// Values of more characters than this name nothing beyond their index.
constexpr qsizetype kShortValueLength = 10;

// A blank parameter name skips the pair and still succeeds, whatever its values text holds. On
// failure the new spec isn't appended.
bool addSpec(const QString& parameter, const QString& valuesText, VariationCheck& check)
{
    const QString name = parameter.trimmed();
    if (name.isEmpty())
        return true;
    for (const VariationSpec& spec : std::as_const(check.specs)) {
        if (spec.name == name) {
            check.error = QStringLiteral("Parameter \"%1\" is selected more than once.").arg(name);
            return false;
        }
    }
    VariationSpec spec;
    spec.name = name;
    const QStringList lines = valuesText.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString value = lines.at(i).trimmed();
        if (value.isEmpty()) {
            check.error = QStringLiteral("Blank line at line %1 for parameter %2.").arg(i + 1).arg(name);
            return false;
        }
        if (spec.values.contains(value)) {
            // Both texts go into one arg() call, so a value that itself contains "%2" isn't taken
            // for the place of the name.
            check.error = QStringLiteral("Duplicate value \"%1\" for parameter %2.").arg(value, name);
            return false;
        }
        spec.values.append(value);
    }
    // The product is taken in 64 bits before the test, so it can't wrap past the limit. After 40
    // values in the first pair, 25 in the second give 1000 and pass; 26 give 1040 and are refused.
    const qint64 count = qint64(check.jobCount) * spec.values.size();
    if (count > kMaxVariationJobs) {
        check.error = QStringLiteral("The variation combination exceeds the maximum supported Job count.");
        return false;
    }
    check.jobCount = int(count);
    check.specs.append(spec);
    return true;
}

QJsonObject variationRecord(const VariationSpec& spec, int position)
{
    return QJsonObject{{QStringLiteral("parameter"), spec.name},
                       {QStringLiteral("value"), spec.values.at(position)},
                       {QStringLiteral("index"), position + 1},
                       {QStringLiteral("count"), int(spec.values.size())}};
}

QString withSuffix(const QString& text, const QString& suffix)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? suffix : trimmed + QLatin1Char('_') + suffix;
}

}  // namespace

VariationCheck checkVariations(const QString& parameter1, const QString& values1, const QString& parameter2,
                               const QString& values2)
{
    VariationCheck check;
    if (!addSpec(parameter1, values1, check) || !addSpec(parameter2, values2, check)) {
        // A valid first pair must not outlive a failure of the second, so just the error is kept.
        check.specs.clear();
        check.jobCount = 1;
        return check;
    }
    check.active = !check.specs.isEmpty();
    return check;
}

// Edges are stripped last because the replacements can leave underscores there: "Depth (m)"
// becomes "Depth_m_" and then "Depth_m". A name with nothing usable left becomes "variation".
QString sanitizeVariationName(const QString& name)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_\\-]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    static const QRegularExpression edges(QStringLiteral("^_+|_+$"));
    QString text = name.trimmed();
    text.replace(unsafe, QStringLiteral("_"));
    text.replace(underscores, QStringLiteral("_"));
    text = text.trimmed();
    text.remove(edges);
    return text.isEmpty() ? QStringLiteral("variation") : text;
}

// Unlike in names, inner dots survive: "1.5 m/s" becomes "1.5_m_s". Dots at the edges go, so ".5"
// gives "5", and the result may be empty.
QString sanitizeVariationValue(const QString& value)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._\\-]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    static const QRegularExpression edges(QStringLiteral("^[_\\.]+|[_\\.]+$"));
    QString text = value.trimmed();
    text.replace(blanks, QStringLiteral("_"));
    text.replace(unsafe, QStringLiteral("_"));
    text.replace(underscores, QStringLiteral("_"));
    text.remove(edges);
    return text;
}

QString variationSuffix(const QString& name, int index, const QString& value)
{
    QString suffix = QStringLiteral("%1_%2").arg(sanitizeVariationName(name)).arg(index);
    const QString trimmed = value.trimmed();
    // The length is measured before sanitising. As second value of "depth", "1.5 m" gives
    // "depth_2_1.5_m", while one of 11 characters gives "depth_2".
    if (trimmed.size() <= kShortValueLength) {
        const QString part = sanitizeVariationValue(trimmed);
        if (!part.isEmpty())
            suffix += QLatin1Char('_') + part;
    }
    return suffix;
}

// Takes at most two specs, since positions below holds two entries, and relies on checkVariations
// for the Job limit. An empty spec list returns an empty list too, but leaves the error untouched.
QList<QJsonObject> expandVariationJobs(const QJsonObject& job, const QList<VariationSpec>& specs, QString* error)
{
    const QJsonArray bindings = job.value(QLatin1String("bindings")).toArray();
    QList<int> bindingOf;
    for (const VariationSpec& spec : specs) {
        int found = -1;
        for (int i = 0; i < bindings.size() && found < 0; ++i) {
            if (bindings.at(i).toObject().value(QLatin1String("name")).toString() == spec.name)
                found = i;
        }
        if (found < 0) {
            if (error)
                *error = QStringLiteral("Variation parameter %1 is not available in current mappings.").arg(spec.name);
            return {};
        }
        bindingOf.append(found);
    }
    if (specs.isEmpty())
        return {};

    const int outer = int(specs.at(0).values.size());
    const int inner = specs.size() > 1 ? int(specs.at(1).values.size()) : 1;
    const int total = outer * inner;
    QList<QJsonObject> jobs;
    jobs.reserve(total);
    for (int combination = 0; combination < total; ++combination) {
        // The second spec runs fastest. With 3 outer and 2 inner values, combination 3 gives
        // positions 1 and 1, the second value of both. With one spec, inner is 1 and the position
        // is the combination itself.
        const int positions[2] = {combination / inner, combination % inner};
        QJsonObject variation = job;
        QJsonArray changed = bindings;
        QStringList suffixes;
        for (int s = 0; s < specs.size(); ++s) {
            const VariationSpec& spec = specs.at(s);
            const int position = positions[s];
            QJsonObject binding = changed.at(bindingOf.at(s)).toObject();
            binding.insert(QStringLiteral("mode"), QStringLiteral("text"));
            binding.insert(QStringLiteral("source"), QString());
            binding.insert(QStringLiteral("value"), spec.values.at(position));
            changed.replace(bindingOf.at(s), binding);
            suffixes.append(variationSuffix(spec.name, position + 1, spec.values.at(position)));
        }
        const QString suffix = suffixes.join(QLatin1Char('_'));
        variation.insert(QStringLiteral("bindings"), changed);
        variation.insert(QStringLiteral("runLabel"), withSuffix(job.value(QLatin1String("runLabel")).toString(), suffix));
        variation.insert(QStringLiteral("resultName"),
                         withSuffix(job.value(QLatin1String("resultName")).toString(), suffix));
        // A single spec stores its record directly; two store both records plus the overall index
        // and count, such as index 4 of 6 for combination 3 above.
        if (specs.size() == 1) {
            variation.insert(QStringLiteral("activeVariation"), variationRecord(specs.at(0), positions[0]));
        } else {
            variation.insert(QStringLiteral("activeVariation"),
                             QJsonObject{{QStringLiteral("parameters"),
                                          QJsonArray{variationRecord(specs.at(0), positions[0]),
                                                     variationRecord(specs.at(1), positions[1])}},
                                         {QStringLiteral("index"), combination + 1},
                                         {QStringLiteral("count"), total}});
        }
        jobs.append(variation);
    }
    return jobs;
}

}  // namespace ui
