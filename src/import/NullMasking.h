#pragma once

// Sentinels of missing readings (a column's null value, the large negative dummies of GDF2
// and Geosoft sources) become NaN before parsed values enter a station.

#include "import/ImportMapping.h"

#include <QList>

#include <optional>

namespace qirdata {

// What marks one value of a column missing: its null value (when finite) and, with
// dummiesAreNull, every value at or below kDummyThreshold. Non-finite values are never masked.
struct NullTest {
    bool dummies = false;
    bool testNull = false;
    double null = 0.0;

    // The null value is the caller's; a mapping with its own enabled, finite auxNullValue
    // overrides it.
    static NullTest of(const core::archive::ColumnMapping* mapping, bool dummiesAreNull, std::optional<double> nullValue)
    {
        if (mapping && mapping->auxNullEnabled && mapping->auxNullValue && std::isfinite(*mapping->auxNullValue))
            nullValue = mapping->auxNullValue;
        NullTest test;
        test.dummies = dummiesAreNull;
        test.testNull = nullValue && std::isfinite(*nullValue);
        test.null = test.testNull ? *nullValue : 0.0;
        return test;
    }
    bool active() const { return dummies || testNull; }
    bool masks(double value) const
    {
        if (!std::isfinite(value))
            return false;
        return (dummies && value <= kDummyThreshold) || (testNull && matchesNullValue(value, null));
    }
};

// Masks in place; the list keeps its length and non-finite elements stay as they are.
// The null value is the caller's (the column's own or the source's); a mapping with its own
// enabled, finite auxNullValue overrides it. Nulls match as matchesNullValue says; with
// dummiesAreNull every value at or below kDummyThreshold is a dummy. Single precision
// elements are widened before they are compared. A null list is left alone.
void maskNullValues(QList<float>* values, const core::archive::ColumnMapping* mapping, bool dummiesAreNull,
                    std::optional<double> nullValue);
void maskNullValues(QList<double>* values, const core::archive::ColumnMapping* mapping, bool dummiesAreNull,
                    std::optional<double> nullValue);

}  // namespace qirdata
