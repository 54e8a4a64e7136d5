#pragma once

#include <limits>

namespace core {

// One model layer of a station: RL of its upper and lower boundary and the stored CDI value.
struct CdiLayer {
    double top = std::numeric_limits<double>::quiet_NaN();
    double bottom = std::numeric_limits<double>::quiet_NaN();
    double value = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace core
