/*
 * Runs envFlag over a table of texts, setting or unsetting one environment variable before each
 * row and reading it through a literal name and a QString name.
 */
#include "core/EnvFlag.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(EnvFlag, WordsTrimmedInAnyCaseElseTheDefault)
{
    struct Case {
        const char* value;  // nullptr: unset
        bool defaultValue;
        bool expected;
    };
    // Recognised words are paired with the opposite default, which proves that the text was read.
    // Unset, empty and unknown texts such as "2" return the default.
    const Case cases[] = {
        {nullptr, true, true},  {nullptr, false, false}, {"", true, true},      {"1", false, true},
        {" TRUE ", false, true}, {"Yes", false, true},   {"on", false, true},   {"0", true, false},
        {"False", true, false}, {" no\t", true, false},  {"OFF", true, false},  {"2", true, true},
        {"maybe", false, false}, {"enabled", true, true},
    };
    for (const Case& c : cases) {
        if (c.value)
            ::setenv("TESSARON_TEST_SWITCH", c.value, 1);
        else
            ::unsetenv("TESSARON_TEST_SWITCH");
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(envFlag("TESSARON_TEST_SWITCH", c.defaultValue), c.expected);
        EXPECT_EQ(envFlag(QStringLiteral("TESSARON_TEST_SWITCH"), c.defaultValue), c.expected);
    }
    ::unsetenv("TESSARON_TEST_SWITCH");
}
