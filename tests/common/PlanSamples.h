/*
 * Compares two sample sets member by member and reports each difference as a test failure in the
 * running test.
 */
#pragma once

#include "processing/PlanFields.h"

#include <gtest/gtest.h>

#include <cmath>

namespace testsupport {

// Two plan-grid sample sets hold the same points, names, kinds and values (NaN equal to NaN).
inline void expectSamePlanSamples(const processing::plangrid::PlanMapSampleSet& got,
                                  const processing::plangrid::PlanMapSampleSet& expected)
{
    EXPECT_EQ(got.points, expected.points);
    EXPECT_EQ(got.lineIndices, expected.lineIndices);
    EXPECT_EQ(got.bounds, expected.bounds);
    EXPECT_EQ(got.fieldNames, expected.fieldNames);
    EXPECT_EQ(got.fieldKinds, expected.fieldKinds);
    // Both key lists are sorted because the order in which the containers yield keys is no part of
    // the comparison.
    QStringList gotKeys = got.values.keys(), expectedKeys = expected.values.keys();
    gotKeys.sort();
    expectedKeys.sort();
    EXPECT_EQ(gotKeys, expectedKeys);
    for (auto it = expected.values.cbegin(); it != expected.values.cend(); ++it) {
        const QList<double> values = got.values.value(it.key());
        // Stops at the first list of a different length, since the loop below indexes both lists
        // with one counter. A key absent from `got` yields an empty list and fails here too.
        ASSERT_EQ(values.size(), it.value().size()) << it.key().toStdString();
        for (qsizetype i = 0; i < values.size(); ++i)
            EXPECT_TRUE(values[i] == it.value()[i] || (std::isnan(values[i]) && std::isnan(it.value()[i])))
                << it.key().toStdString() << " " << i;
    }
}

}  // namespace testsupport
