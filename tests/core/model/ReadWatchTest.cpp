#include "core/ReadWatch.h"

#include <gtest/gtest.h>

// The status line of a long read, with and without a known total, and a cancel that the next
// step reports.
TEST(ReadWatch, CountsStepsAndStopsOnCancel)
{
    core::ReadWatch watch;
    EXPECT_EQ(core::readWatchProgressText(watch), QStringLiteral("0 features"));
    ASSERT_TRUE(watch.step());
    EXPECT_EQ(core::readWatchProgressText(watch), QStringLiteral("1 feature"));
    EXPECT_EQ(core::readWatchProgressText(0, 1), QStringLiteral("0 of 1 feature (0%)"));
    for (int i = 1; i < 12345; ++i)
        ASSERT_TRUE(watch.step());
    EXPECT_EQ(core::readWatchProgressText(watch), QStringLiteral("12,345 features"));
    watch.setTotal(6000000);
    EXPECT_EQ(core::readWatchProgressText(watch), QStringLiteral("12,345 of 6,000,000 features (0%)"));
    watch.setTotal(24690);
    EXPECT_EQ(core::readWatchProgressText(watch, QStringLiteral("row"), QStringLiteral("rows")), QStringLiteral("12,345 of 24,690 rows (50%)"));
    watch.cancel();
    EXPECT_FALSE(watch.step());
    EXPECT_EQ(watch.done(), 12346);
}
