#pragma once

#include <limits>

namespace core {

// One model layer of a station: RL of its upper and lower boundary and the stored CDI value.
// Project files hold bottoms and values as floats, so they are kept as floats (half the memory
// of a line's layers); the top stays a double because the first layer's top is the station's
// elevation unless the file gives one.
struct CdiLayer {
    double top = std::numeric_limits<double>::quiet_NaN();
    float bottom = std::numeric_limits<float>::quiet_NaN();
    float value = std::numeric_limits<float>::quiet_NaN();
};

}  // namespace core
