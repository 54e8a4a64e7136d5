#pragma once

#include "core/StationSeries.h"

#include <optional>

namespace testsupport {

// A one-value auxiliary channel, with its own null value when given.
inline core::StationSeries auxSeries(const QString& name, double value, std::optional<double> null = {})
{
    core::StationSeries s;
    s.kind = 2;
    s.name = name;
    s.samples = {{0.0, value}};
    if (null)
        s.metadata.insert("null_value", *null);
    return s;
}

}  // namespace testsupport
