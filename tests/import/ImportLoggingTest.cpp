/*
 * Checks how the import's logging category is switched by rules and how the performance switch is
 * read from the environment. The tests change process-wide state, so each saves the variable it
 * touches and restores it at the end.
 */
#include "import/ImportLogging.h"

#include <gtest/gtest.h>

#include <QtGlobal>

using namespace qirdata;

namespace {

// Restores QT_LOGGING_RULES and the installed rules after a test.
class LoggingRulesGuard {
public:
    // had_ is kept beside the value because qgetenv returns an empty array both for an unset
    // variable and for one set to nothing.
    LoggingRulesGuard() : saved_(qgetenv("QT_LOGGING_RULES")), had_(qEnvironmentVariableIsSet("QT_LOGGING_RULES")) {}
    ~LoggingRulesGuard()
    {
        if (had_)
            qputenv("QT_LOGGING_RULES", saved_);
        else
            qunsetenv("QT_LOGGING_RULES");
        QLoggingCategory::setFilterRules(QString());
    }

private:
    QByteArray saved_;
    bool had_;
};

}  // namespace

TEST(ImportLogging, RulesFollowTheUserRulesAndDoNotStack)
{
    LoggingRulesGuard guard;
    qunsetenv("QT_LOGGING_RULES");
    EXPECT_EQ(importLoggingRules(true), QStringLiteral("tessaron.import.info=true"));
    configureImportLogging(true);
    EXPECT_TRUE(importLoggingCategory().isInfoEnabled());
    EXPECT_TRUE(importInfoEnabled());

    // In Qt a later rule wins over an earlier one, so the import's rule has to follow the user's
    // text.
    qputenv("QT_LOGGING_RULES", "foo.debug=true");
    EXPECT_EQ(importLoggingRules(true), QStringLiteral("foo.debug=true\ntessaron.import.info=true"));

    // Switching on and then off must end with info disabled: the second call replaces the first.
    configureImportLogging(true);
    configureImportLogging(false);
    EXPECT_FALSE(importLoggingCategory().isInfoEnabled());
    EXPECT_TRUE(importLoggingCategory().isWarningEnabled());
    EXPECT_EQ(QString::fromLatin1(importLoggingCategory().categoryName()), QStringLiteral("tessaron.import"));
}

TEST(ImportLogging, PerfSwitchReadsCIntegerNotation)
{
    const QByteArray saved = qgetenv("TESSARON_IMPORT_PERF");
    // "0x10" reads as 16 and the octal "010" as 8, both non-zero and so on; "abc" is no number and
    // counts as off.
    const std::pair<const char*, bool> cases[] = {{"1", true}, {"0x10", true}, {"010", true}, {"0", false}, {"abc", false}};
    for (const auto& [value, on] : cases) {
        qputenv("TESSARON_IMPORT_PERF", value);
        EXPECT_EQ(importPerfFromEnvironment(), on) << value;
    }
    qunsetenv("TESSARON_IMPORT_PERF");
    EXPECT_FALSE(importPerfFromEnvironment());
    if (!saved.isEmpty())
        qputenv("TESSARON_IMPORT_PERF", saved);
}
