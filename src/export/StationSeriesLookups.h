#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace core {
struct Station;
struct StationSeries;
}  // namespace core

namespace exporting {

// Elements that do not convert become NaN.
QList<double> variantToDoubleList(const QVariant& value);
QList<double> temComponentPointTimes(const core::StationSeries& series);
// True when the component has samples and real gate times: at least two finite, strictly rising
// times that are not the channel-index placeholders 0, 1, 2, ... or 1, 2, 3, ....
bool hasTemGateTimes(const core::StationSeries& series);
// "component" metadata, else the name (both trimmed), else "TEM".
QString temComponentName(const core::StationSeries& series);
// A token for file and channel names: runs outside [A-Za-z0-9_-] become "_".
QString sanitiseTemComponentName(const QString& name);
// The usable TEM component of that name (ignoring case) with the most samples; null when none.
const core::StationSeries* findTemComponentByName(const core::Station& station, const QString& name);
std::optional<double> firstFiniteValue(const core::StationSeries& series);

// The label of an auxiliary channel: its name, else "component", else "channel" (all
// trimmed), else "<prefix> n" with n the 1-based position among the station's series of its
// kind ("Aux" for auxiliary series, "TEM" for TEM series).
QString auxChannelDisplayName(const core::StationSeries& series, int index,
                              const QString& prefix = QStringLiteral("Aux"));

// The channel's "null_value" when it converts to a finite number.
std::optional<double> auxChannelNullValue(const core::StationSeries& series);

// |a - b| <= max(|b|, 1) * 1e-6.
bool fuzzyEqualsRelative(double a, double b);

}  // namespace exporting
