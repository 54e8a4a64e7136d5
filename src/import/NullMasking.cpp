#include "import/NullMasking.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qirdata {

namespace {


template <typename T>
void maskList(QList<T>* values, const core::archive::ColumnMapping* mapping, bool dummiesAreNull,
              std::optional<double> nullValue)
{
    if (!values)
        return;
    std::optional<double> null = nullValue;
    if (mapping && mapping->auxNullEnabled && mapping->auxNullValue && std::isfinite(*mapping->auxNullValue))
        null = mapping->auxNullValue;
    const bool testNull = null && std::isfinite(*null);
    if (!testNull && !dummiesAreNull)
        return;  // nothing can match: leave a shared list unshared
    const double n = testNull ? *null : 0.0;
    constexpr T nan = std::numeric_limits<T>::quiet_NaN();
    for (T& element : *values) {
        const double v = static_cast<double>(element);
        if (!std::isfinite(v))
            continue;
        bool masked = dummiesAreNull && v <= kDummyThreshold;
        if (!masked && testNull)
            masked = matchesNullValue(v, n);
        if (masked)
            element = nan;
    }
}

}  // namespace

void maskNullValues(QList<float>* values, const core::archive::ColumnMapping* mapping, bool dummiesAreNull,
                    std::optional<double> nullValue)
{
    maskList(values, mapping, dummiesAreNull, nullValue);
}

void maskNullValues(QList<double>* values, const core::archive::ColumnMapping* mapping, bool dummiesAreNull,
                    std::optional<double> nullValue)
{
    maskList(values, mapping, dummiesAreNull, nullValue);
}

}  // namespace qirdata
