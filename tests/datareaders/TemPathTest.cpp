#include "datareaders/TemPath.h"

#include <gtest/gtest.h>

TEST(TemPath, SuffixIgnoresLetterCase)
{
    const struct {
        const char* path;
        bool tem;
    } cases[] = {
        {"/data/survey/L100.tem", true}, {"/data/survey/L100.TEM", true}, {"L100.Tem ", true},
        {"/data/survey/L100.tem.bak", false}, {"/data/survey/L100.cdi", false},
        {"/data/survey/tem", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qirdata::isTemPath(QString::fromUtf8(c.path)), c.tem) << c.path;
}
