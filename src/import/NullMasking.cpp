/*
 * Replaces values that count as missing by NaN, in place. Both overloads forward to one template,
 * so float and double lists follow the same rule, which NullTest builds once per call and then
 * applies to each element.
 */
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
    const NullTest test = NullTest::of(mapping, dummiesAreNull, nullValue);
    if (!test.active())
        return;  // nothing can match: leave a shared list unshared
    constexpr T nan = std::numeric_limits<T>::quiet_NaN();
    for (T& element : *values) {
        // An element that is already NaN is never masked, so a second pass over the list changes
        // nothing.
        if (test.masks(static_cast<double>(element)))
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
