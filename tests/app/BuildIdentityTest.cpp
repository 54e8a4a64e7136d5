/*
 * Checks how build details are worded in the version line, what the real program prints for
 * --version and --help, and which properties the application object carries. The first test feeds
 * made-up identities to the formatter, the second starts the executable named by TESSARON_EXE, and
 * the third works on the application object of the test process itself.
 */
#include "app/BuildIdentity.h"
#include "app/CliApplication.h"

#include <QCoreApplication>

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(BuildIdentity, VersionLineDetails)
{
    struct Case {
        BuildIdentity id;
        QString expected;
    };
    // The values follow the member order of BuildIdentity, ending with the dirty flag, the time
    // and a build number. The number "9" shows up only in fullLabel, where it is appended to the
    // version: 1.2.3 and 9 give v1.2.3.9.
    const Case cases[] = {
        {{"1.2.3", "v1.2.3", "abc1234", "v1.2.3-4-gabc1234", false, "2026-01-02T03:04:05Z", "9"},
         "Tessaron 1.2.3 (tag v1.2.3 | commit abc1234 | v1.2.3-4-gabc1234 | dirty=false | 2026-01-02T03:04:05Z)"},
        // describe equal to the commit (other case) shows the commit once
        {{"1.2.3", "v1.2.3", "abc1234", "ABC1234", true, "", "9"},
         "Tessaron 1.2.3 (tag v1.2.3 | commit abc1234 | dirty=true)"},
        // describe equal to the tag shows both
        {{"1.2.3", "v1.2.3", "abc1234", "v1.2.3", false, "unknown", "9"},
         "Tessaron 1.2.3 (tag v1.2.3 | commit abc1234 | v1.2.3 | dirty=false)"},
        // unknown values are left out; the comparison with "unknown" is case-sensitive
        {{"1.2.3", "unknown", "unknown", "Unknown", false, "", "9"},
         "Tessaron 1.2.3 (Unknown | dirty=false)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.id.versionLine(), c.expected);
    EXPECT_EQ(cases[0].id.fullLabel(), "v1.2.3.9 (v1.2.3)");
}

TEST(TessaronProgram, VersionAndHelp)
{
    QProcess version;
    version.start(QStringLiteral(TESSARON_EXE), {QStringLiteral("--version")});
    // The output and exit code mean something only once the process has ended, so a timeout of 30
    // seconds stops the test here.
    ASSERT_TRUE(version.waitForFinished(30000));
    EXPECT_EQ(version.exitCode(), 0);
    const QString versionText = QString::fromUtf8(version.readAllStandardOutput());
    EXPECT_EQ(versionText.count(QLatin1Char('\n')), 1);
    // The opening bracket ends the match: without it, version 1.2.3 would also accept a program
    // that prints 1.2.30.
    EXPECT_TRUE(versionText.startsWith(QStringLiteral("Tessaron ") + buildIdentity().version + " ("));

    // --help with --version prints only the version line
    QProcess both;
    both.start(QStringLiteral(TESSARON_EXE), {QStringLiteral("--help"), QStringLiteral("--version")});
    ASSERT_TRUE(both.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(both.readAllStandardOutput()), versionText);

    QProcess help;
    help.start(QStringLiteral(TESSARON_EXE), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString helpText = QString::fromUtf8(help.readAllStandardOutput());
    // versionText already holds its newline, so the second one demands an empty line before the
    // help body.
    EXPECT_TRUE(helpText.startsWith(versionText + "\n"));
    EXPECT_TRUE(helpText.contains("--version"));
    EXPECT_TRUE(helpText.trimmed().endsWith("Run without arguments to launch the GUI."));
}

TEST(BuildIdentity, ApplicationProperties)
{
    // The test's own application exists already, so no second one is made.
    int argc = 1;
    char name[] = "tessaron";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(createCliCoreApplication(argc, argv), nullptr);

    setBuildIdentityProperties(QCoreApplication::instance());
    const QCoreApplication* app = QCoreApplication::instance();
    EXPECT_EQ(buildVersionTag(), buildIdentity().tag);
    EXPECT_EQ(app->property("qir.gitTag").toString(), buildVersionTag());
    // Both properties hold the tag; the longer describe text is not what qir.gitDescribe carries.
    EXPECT_EQ(app->property("qir.gitDescribe").toString(), buildVersionTag());
    // The type is checked apart from the value because toBool also converts text and gives false
    // for a property that was never set.
    EXPECT_EQ(app->property("qir.dirtyBuild").metaType().id(), QMetaType::Bool);
    EXPECT_EQ(app->property("qir.dirtyBuild").toBool(), buildIdentity().dirty);
}
