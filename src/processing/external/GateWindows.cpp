/*
 * Turns the gate timing of one component into the text of a single setting, for the 1-based gates
 * first to last. Gate limits come from stored starts and ends, or from centres combined with
 * widths that are typed in or stored as metadata. The sources are checked first, then a loop
 * derives centre, width, start and end in milliseconds for each gate and formats what the mode
 * asks for. Any failure returns false with a message and leaves the output untouched, since it is
 * assigned only at the end.
 */
#include "RunPackage.h"

#include "Failure.h"

#include "core/StationSeries.h"

#include <QLocale>
#include <QRegularExpression>
#include <QVariantList>

#include <cmath>
#include <optional>

namespace processing::external {

using detail::fail;

namespace {

// Treats a value that does not convert, and also infinity and NaN, as missing, so callers have a
// single case to test.
std::optional<double> numberOf(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

}  // namespace

bool computeGateWindowValue(const core::StationSeries& component, int first, int last, const QString& widthsText,
                            const QString& mode, QString* output, QString* error)
{
    const QString& name = component.name;
    const qsizetype n = component.samples.size();
    const QVariantList starts = component.metadata.value(QStringLiteral("starts_msec")).toList();
    const QVariantList ends = component.metadata.value(QStringLiteral("ends_msec")).toList();
    const bool widthsGiven = !widthsText.trimmed().isEmpty();
    // Typed widths take precedence: stored starts and ends are then ignored. One non-empty list is
    // enough to count as bounds, so a component with starts but no ends fails the count test
    // below.
    const bool hasBounds = !widthsGiven && (!starts.isEmpty() || !ends.isEmpty());
    if (hasBounds && (starts.size() != n || ends.size() != n))
        return fail(error, QStringLiteral("Component '%1' has mismatched start/end gate counts.").arg(name));

    QList<double> widths;
    if (widthsGiven) {
        // Commas separate entries and the C locale reads a point as the decimal sign, so "1,5"
        // means two widths, 1 and 5.
        static const QRegularExpression separators(QStringLiteral(R"([,;\s]+)"));
        const QLocale c = QLocale::c();
        for (const QString& part : widthsText.split(separators, Qt::SkipEmptyParts)) {
            bool ok = false;
            const double width = c.toDouble(part, &ok);
            if (!ok || !std::isfinite(width) || width <= 0)
                return fail(error, QStringLiteral("Window widths must be finite positive milliseconds."));
            widths.append(width);
        }
    } else if (!hasBounds) {
        for (const QVariant& entry : component.metadata.value(QStringLiteral("widths_msec")).toList()) {
            const auto width = numberOf(entry);
            if (!width || *width <= 0)
                return fail(error, QStringLiteral("Component '%1' has invalid widths_msec metadata.").arg(name));
            widths.append(*width);
        }
    }

    // Typed widths may cover just the requested gates or the whole component. With first 3, last 5
    // and three widths, gate 4 takes entry 1; with one width per sample it takes entry 3.
    const bool perRange = widthsGiven && widths.size() == last - first + 1;
    // Modes that write only centres work without any widths.
    const bool needsWidths = mode != QLatin1String("windowCentres") && mode != QLatin1String("windowCentresMs");
    if (needsWidths && !hasBounds && !perRange && widths.size() != n)
        return fail(error, QStringLiteral("Component '%1' has centres but no matching gate widths. Supply widths in "
                                          "milliseconds in the timing row's value column; widths are not inferred "
                                          "from centre spacing.")
                               .arg(name));

    QVariantList overrides;
    // Overridden times replace the sample positions as centres. An empty list falls back to the
    // samples.
    if (component.metadata.value(QStringLiteral("times_msec_override")).toBool()) {
        overrides = component.metadata.value(QStringLiteral("times_msec")).toList();
        if (!overrides.isEmpty() && overrides.size() != n)
            return fail(error, QStringLiteral("Component '%1' has mismatched overridden gate centres.").arg(name));
    }
    auto storedCentre = [&](qsizetype index) -> std::optional<double> {
        if (!overrides.isEmpty())
            return numberOf(overrides.at(index));
        const double time = component.samples.at(index).x();
        return std::isfinite(time) ? std::optional<double>(time) : std::nullopt;
    };

    const QString separator = mode == QLatin1String("windowTimes") || mode == QLatin1String("windowCentreWidths")
                                  ? QStringLiteral("\n")
                              : mode.endsWith(QLatin1String("Ms")) ? QStringLiteral(", ")
                                                                    : QStringLiteral(" ");
    const QString beforeZero = QStringLiteral("A window starts before time zero for component '%1'.").arg(name);
    QString text;
    double previousCentre = 0;
    // Starts at gate 1 even when first is larger, so the earlier centres are checked for order
    // too. Gates beyond the sample count are not visited.
    for (int gate = 1; gate <= last && gate <= n; ++gate) {
        const qsizetype index = gate - 1;
        double centre = 0;
        double width = 0;
        double start = 0;
        double end = 0;
        if (hasBounds) {
            const auto s = numberOf(starts.at(index));
            const auto e = numberOf(ends.at(index));
            // A start of exactly 0 is allowed, an empty or reversed window is not.
            if (!s || !e || *s < 0 || !(*s < *e))
                return fail(error, QStringLiteral("Component '%1' has invalid start/end gate times.").arg(name));
            start = *s;
            end = *e;
            const double midpoint = start + (end - start) * 0.5;
            const auto stored = storedCentre(index);
            // The tolerance is relative: a midpoint of 10 ms allows a difference of about 2.4e-6
            // ms. Starts and ends of 2 and 6 need a stored centre of 4 and give a width of 4.
            if (!stored || std::abs(*stored - midpoint) > 2.384185791015625e-07 * std::abs(midpoint))
                return fail(error, QStringLiteral("Component '%1' has gate boundaries inconsistent with its centres. "
                                                  "Set its start/end timing again.")
                                       .arg(name));
            centre = midpoint;
            width = end - start;
        } else {
            const auto stored = storedCentre(index);
            if (!stored)
                return fail(error,
                            QStringLiteral("Component '%1' needs increasing positive gate centres in milliseconds.")
                                .arg(name));
            centre = *stored;
            if (needsWidths && gate >= first)
                width = perRange ? widths.at(gate - first) : widths.at(index);
        }
        // previousCentre begins at 0 and must be strictly exceeded, so equal neighbours are
        // refused.
        if (!std::isfinite(centre) || centre <= 0 || centre <= previousCentre)
            return fail(error,
                        QStringLiteral("Component '%1' needs increasing positive gate centres in milliseconds.").arg(name));
        previousCentre = centre;
        if (gate < first)
            continue;
        // Without stored limits the window is laid evenly around its centre: centre 10 and width 4
        // give 8 to 12, which windowTimes writes in seconds as 0.008 and 0.012.
        if (!hasBounds) {
            start = centre - width * 0.5;
            end = centre + width * 0.5;
        }
        QString item;
        if (mode == QLatin1String("windowTimes")) {
            // A wide window on an early gate can reach below zero: centre 1 and width 3 would
            // start at -0.5.
            if (start < 0)
                return fail(error, beforeZero);
            item = formatNumber17(start * 0.001) + u'\t' + formatNumber17(end * 0.001);
        } else if (mode == QLatin1String("windowCentreWidths")) {
            item = formatNumber17(centre * 0.001) + u'\t' + formatNumber17(width * 0.001);
        } else if (mode == QLatin1String("windowCentresMs")) {
            item = formatNumber17(centre);
        } else if (mode == QLatin1String("windowStartsMs")) {
            if (start < 0)
                return fail(error, beforeZero);
            item = formatNumber17(start);
        } else if (mode == QLatin1String("windowEndsMs")) {
            if (end < 0)
                return fail(error, beforeZero);
            item = formatNumber17(end);
        } else {
            // Here windowCentres writes the centre and any other remaining mode the width, both in
            // seconds.
            item = formatNumber17((needsWidths ? width : centre) * 0.001);
        }
        // Placing the separator before every gate but the first leaves none at the end.
        if (gate > first)
            text += separator;
        text += item;
    }
    if (output)
        *output = text;
    return true;
}

}  // namespace processing::external
