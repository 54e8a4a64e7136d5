#pragma once

#include <QString>

#include <optional>

namespace core {
struct StationSeries;
}

namespace exporting {

// The label of an auxiliary channel: its name, else "component", else "channel" (all
// trimmed), else "Aux n" with n the 1-based position among the station's auxiliary series.
QString auxChannelDisplayName(const core::StationSeries& series, int index);

// The channel's "null_value" when it converts to a finite number.
std::optional<double> auxChannelNullValue(const core::StationSeries& series);

// |a - b| <= max(|b|, 1) * 1e-6.
bool fuzzyEqualsRelative(double a, double b);

}  // namespace exporting
