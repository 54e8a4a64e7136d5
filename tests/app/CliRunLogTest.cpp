#include "app/BuildIdentity.h"
#include "app/CliConsole.h"

#include <QRegularExpression>
#include <QTextStream>

#include <unistd.h>
#include <gtest/gtest.h>

TEST(CliRunLog, DurationHasTwoDecimals)
{
    const QList<std::pair<qint64, QString>> cases = {
        {1234, "1.23"}, {0, "0.00"}, {-5, "0.00"}, {999, "1.00"}, {61005, "61.01"}, {1000, "1.00"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(CliRunLog::formatDurationSeconds(ms), text) << ms;
}

namespace {
// A command that gives up before its work, as the commands do on bad input.
int commandThatReturnsEarly(QTextStream* out, bool succeed)
{
    CliRunLog log(out, QStringLiteral("rebuild"), QStringLiteral("project=/data/p"));
    if (!succeed)
        return 1;
    log.status = QStringLiteral("ok");
    return 0;
}
}  // namespace

TEST(CliRunLog, StartAndEndLines)
{
    for (const bool succeed : {false, true}) {
        QString text;
        QTextStream out(&text);
        commandThatReturnsEarly(&out, succeed);
        const QStringList lines = text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 4) << text.toStdString();  // three lines and the final line end
        EXPECT_EQ(lines[0], "Tessaron " + buildIdentity().fullLabel());
        const QString stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})";
        EXPECT_TRUE(QRegularExpression("^CLI rebuild start: " + stamp + R"( \| project=/data/p$)")
                        .match(lines[1])
                        .hasMatch())
            << lines[1].toStdString();
        const QString status = succeed ? "ok" : "error";
        EXPECT_TRUE(QRegularExpression("^CLI rebuild end: " + stamp + R"( \| duration_s=\d+\.\d\d \| status=)" +
                                       status + "$")
                        .match(lines[2])
                        .hasMatch())
            << lines[2].toStdString();
        EXPECT_TRUE(lines[3].isEmpty());
    }

    // no stream, no output and no crash
    CliRunLog silent(nullptr, QStringLiteral("rebuild"), QString());
    silent.status = QStringLiteral("ok");
}

// A standard stream the parent left closed is bound to /dev/null, so a file opened later cannot
// take its number and receive console text.
TEST(CliConsole, BindFillsAClosedStandardOutput)
{
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ::close(STDOUT_FILENO);
    QString error = "stale";
    const bool bound = bindCliConsoleOutput(&error);
    char target[256] = {};
    const ssize_t n = ::readlink("/proc/self/fd/1", target, sizeof(target) - 1);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);

    EXPECT_TRUE(bound);
    EXPECT_TRUE(error.isEmpty());
    ASSERT_GT(n, 0);
    EXPECT_STREQ(target, "/dev/null");

    // open streams are left as they are
    EXPECT_TRUE(bindCliConsoleOutput(nullptr));
}
