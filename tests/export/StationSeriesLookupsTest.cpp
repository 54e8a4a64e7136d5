/*
 * Checks how an auxiliary channel gets its display name and its null marker from a series and its
 * metadata, and how close two numbers must be to count as equal.
 */
#include "core/StationSeries.h"
#include "export/StationSeriesLookups.h"

#include <gtest/gtest.h>

using namespace exporting;

TEST(StationSeriesLookups, AuxChannelNamesFallBackInOrder)
{
    struct Case {
        QString name, component, channel;
        int index;
        QString expected;
    };
    // Later sources stay filled in the upper rows to prove the order: name, component, channel,
    // then a number. A blank text counts as missing, and index 2 gives Aux 3 because the number
    // starts at one.
    const Case cases[] = {
        {QStringLiteral(" DOI "), QStringLiteral("Z"), QStringLiteral("3"), 0, QStringLiteral("DOI")},
        {QStringLiteral(" "), QStringLiteral(" Z "), QStringLiteral("3"), 0, QStringLiteral("Z")},
        {QString(), QString(), QStringLiteral("Ch7"), 0, QStringLiteral("Ch7")},
        {QString(), QString(), QString(), 2, QStringLiteral("Aux 3")},
    };
    for (const Case& c : cases) {
        core::StationSeries s;
        s.kind = 2;
        s.name = c.name;
        // A null string leaves the key out altogether, while a blank one is stored.
        if (!c.component.isNull())
            s.metadata.insert(QStringLiteral("component"), c.component);
        if (!c.channel.isNull())
            s.metadata.insert(QStringLiteral("channel"), c.channel);
        EXPECT_EQ(auxChannelDisplayName(s, c.index), c.expected);
    }
}

TEST(StationSeriesLookups, NullValuesAndFuzzyEquality)
{
    core::StationSeries s;
    EXPECT_FALSE(auxChannelNullValue(s));
    s.metadata.insert(QStringLiteral("null_value"), QStringLiteral("abc"));
    EXPECT_FALSE(auxChannelNullValue(s));
    s.metadata.insert(QStringLiteral("null_value"), QStringLiteral("-99999"));
    EXPECT_EQ(auxChannelNullValue(s), -99999.0);
    s.metadata.insert(QStringLiteral("null_value"), QStringLiteral("inf"));
    EXPECT_FALSE(auxChannelNullValue(s));

    // The gap of 0.05 is about 5e-7 of the value and passes, while 1e-5 of the value in the last
    // check does not. Next to zero, a gap of 5e-7 still passes.
    EXPECT_TRUE(fuzzyEqualsRelative(-99999.0, -99999.05));
    EXPECT_TRUE(fuzzyEqualsRelative(0.0000005, 0.0));
    EXPECT_FALSE(fuzzyEqualsRelative(1.00001, 1.0));
}
