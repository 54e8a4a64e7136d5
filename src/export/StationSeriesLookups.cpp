/*
 * Answers questions about a station's series: the name a component goes by, whether its times are
 * real gate times, which series to use for a name and which null value it declares.
 * findTemComponentByName combines the name and time checks to choose a series. The functions only
 * read their arguments, and the pointer it returns points into the station it was given, so it
 * lasts no longer than that station's series list.
 */
#include "export/StationSeriesLookups.h"

#include "core/Station.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace exporting {
namespace {

const QString kComponentKey = QStringLiteral("component");

bool isIndexSequence(const QList<double>& times, int base)
{
    // Non-finite entries are skipped but keep their position, so 0, NaN, 2 still counts as a
    // sequence from 0.
    for (qsizetype i = 0; i < times.size(); ++i)
        if (std::isfinite(times[i]) && std::abs(times[i] - double(i + base)) > 1e-6)
            return false;
    return true;
}

}  // namespace

QList<double> variantToDoubleList(const QVariant& value)
{
    const QVariantList list = value.toList();
    QList<double> out;
    out.reserve(list.size());
    for (const QVariant& element : list) {
        bool ok = false;
        // Strings are trimmed and read in the C locale, with a point as the decimal sign whatever
        // the user's language.
        const double number = element.typeId() == QMetaType::QString
                                  ? QLocale::c().toDouble(element.toString().trimmed(), &ok)
                                  : element.toDouble(&ok);
        // A failed element keeps its place, so positions still match those of the input list.
        out.append(ok ? number : std::numeric_limits<double>::quiet_NaN());
    }
    return out;
}

QList<double> temComponentPointTimes(const core::StationSeries& series)
{
    QList<double> times;
    times.reserve(series.samples.size());
    for (const QPointF& point : series.samples)
        times.append(point.x());
    return times;
}

bool hasTemGateTimes(const core::StationSeries& series)
{
    if (series.samples.isEmpty())
        return false;
    QList<double> times = variantToDoubleList(series.metadata.value(QStringLiteral("times_msec")));
    // The metadata is used only when it holds one time per sample; otherwise the x values of the
    // samples take its place.
    if (times.size() != series.samples.size())
        times = temComponentPointTimes(series);
    int finite = 0;
    double previous = 0.0;
    for (const double t : times) {
        if (!std::isfinite(t))
            continue;
        // Compared with the last finite time: 1, NaN, 2 rises, while 1, 1 is refused.
        if (finite > 0 && !(t > previous))
            return false;
        previous = t;
        ++finite;
    }
    if (finite < 2)
        return false;
    // 1, 2, 3 is refused here, while 1, 2, 4 passes both tests.
    return !isIndexSequence(times, 0) && !isIndexSequence(times, 1);
}

QString temComponentName(const core::StationSeries& series)
{
    QString name = series.metadata.value(kComponentKey).toString().trimmed();
    if (name.isEmpty())
        name = series.name.trimmed();
    return name.isEmpty() ? QStringLiteral("TEM") : name;
}

QString sanitiseTemComponentName(const QString& name)
{
    static const QRegularExpression invalid(QStringLiteral("[^A-Za-z0-9_-]+"));
    QString token = name.trimmed();
    if (token.isEmpty())
        return QStringLiteral("TEM");
    token.replace(invalid, QStringLiteral("_"));
    token = token.trimmed();
    // A replaced run can land beside an underscore already there: "a_ b" turns into "a__b" and is
    // folded to "a_b".
    while (token.contains(QLatin1String("__")))
        token.replace(QLatin1String("__"), QLatin1String("_"));
    return token.isEmpty() ? QStringLiteral("TEM") : token;
}

const core::StationSeries* findTemComponentByName(const core::Station& station, const QString& name)
{
    const core::StationSeries* best = nullptr;
    for (const core::StationSeries& series : station.series) {
        if (series.kind != 0 || series.samples.isEmpty())
            continue;
        // The size test comes before the costlier name and time checks, and on a tie the earlier
        // series stays.
        if (best && series.samples.size() <= best->samples.size())
            continue;
        if (temComponentName(series).compare(name, Qt::CaseInsensitive) != 0 || !hasTemGateTimes(series))
            continue;
        best = &series;
    }
    return best;
}


QString auxChannelDisplayName(const core::StationSeries& series, int index, const QString& prefix)
{
    QString name = series.name.trimmed();
    if (name.isEmpty())
        name = series.metadata.value(QStringLiteral("component")).toString().trimmed();
    if (name.isEmpty())
        name = series.metadata.value(QStringLiteral("channel")).toString().trimmed();
    // The index counts from zero, so index 0 with prefix "Aux" reads "Aux 1".
    if (name.isEmpty())
        name = QStringLiteral("%1 %2").arg(prefix).arg(index + 1);
    return name;
}

std::optional<double> auxChannelNullValue(const core::StationSeries& series)
{
    const QVariant value = series.metadata.value(QStringLiteral("null_value"));
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<double> firstFiniteValue(const core::StationSeries& series)
{
    for (const QPointF& point : series.samples)
        if (std::isfinite(point.y()))
            return point.y();
    return std::nullopt;
}

bool fuzzyEqualsRelative(double a, double b)
{
    // b sets the scale: for b = 1000 the tolerance is 0.001, and below 1 it stays at 1e-6, so
    // values near zero can match. A NaN on either side gives false.
    return std::abs(a - b) <= std::max(std::abs(b), 1.0) * 1e-6;
}

}  // namespace exporting
