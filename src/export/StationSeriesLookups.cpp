#include "export/StationSeriesLookups.h"

#include "core/StationSeries.h"

#include <algorithm>
#include <cmath>

namespace exporting {

QString auxChannelDisplayName(const core::StationSeries& series, int index)
{
    QString name = series.name.trimmed();
    if (name.isEmpty())
        name = series.metadata.value(QStringLiteral("component")).toString().trimmed();
    if (name.isEmpty())
        name = series.metadata.value(QStringLiteral("channel")).toString().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Aux %1").arg(index + 1);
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

bool fuzzyEqualsRelative(double a, double b)
{
    return std::abs(a - b) <= std::max(std::abs(b), 1.0) * 1e-6;
}

}  // namespace exporting
