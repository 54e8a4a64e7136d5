// The import recipe and launcher of a Run Package, and its README summary.

#include "processing/external/RunPackage.h"

#include "RunFolderFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace processing::external;

namespace {

TEST(ImportLauncherTest, QuotesTheProgramAndRefusesLineBreaks)
{
    // Inside single quotes the shell expands nothing, but a single quote cannot appear there
    // itself. The path's own quote therefore closes the string, adds an escaped quote and opens it
    // again, which turns it's into it'\''s.
    EXPECT_EQ(importLauncherText("/opt/my apps/it's/tessaron"),
              QByteArray("#!/bin/sh\n"
                         "cd -- \"$(dirname -- \"$0\")\" || exit 1\n"
                         "# Made new (noclobber): whatever is at the name is never written through.\n"
                         "rm -f import-results.log || exit 1\n"
                         "(set -C; exec '/opt/my apps/it'\\''s/tessaron' --import-run \"$PWD\" >import-results.log 2>&1)\n"
                         "rc=$?\n"
                         "cat import-results.log\n"
                         "exit $rc\n"));
    // A refused path shows as an empty text; there is no separate error to read.
    EXPECT_TRUE(importLauncherText("/opt/a\nb/tessaron").isEmpty());
}

TEST(ImportLauncherTest, RunsTheProgramOnItsFolderAndKeepsItsExitCode)
{
    QTemporaryDir dir;
    // The folder name is full of text a shell would expand. If any of it were evaluated, a file
    // named pwned would appear, and the checks at the end look for one.
    const QString programFolder = dir.filePath("bin $x $(touch pwned) `touch pwned` 'q'");
    const QString program = programFolder + "/tessaron";
    const QString argumentsFile = dir.filePath("arguments.txt");
    ASSERT_TRUE(runfixture::writeBytes(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >'" + argumentsFile.toUtf8() +
                                                    "'\necho imported; echo oops >&2\nexit 7\n"));
    // The launcher executes the program directly, so it needs the execute bit. The launcher itself
    // is handed to /bin/sh and can do without one.
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    const QString runFolder = dir.filePath("runs/it's a run");
    const QString launcher = runFolder + "/import-results.sh";
    ASSERT_TRUE(runfixture::writeBytes(launcher, importLauncherText(program)));
    const QString log = runFolder + "/import-results.log";
    // Stands for a file outside the run folder that the links point at. Its content would change
    // if the log were written through either of them.
    const QString outside = dir.filePath("thesis.txt");

    // The log a run starts anew is made new: an earlier run's log, or a hard or symbolic link a
    // copied run folder left at its name, is never written through.
    const struct {
        const char* what;
        std::function<void()> plant;
    } rows[] = {
        {"nothing", [] {}},
        {"an earlier log", [&] { ASSERT_TRUE(runfixture::writeBytes(log, "earlier run\n")); }},
        {"a hard link out of the run folder",
         [&] { ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(log).constData()), 0); }},
        {"a link out of the run folder", [&] { ASSERT_TRUE(QFile::link(outside, log)); }},
    };
    // The order matters: the old log goes first, so that rewriting the outside file cannot pass
    // through a link left by the previous row, and the outside file must exist before a hard link
    // to it can be made.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QFile::remove(log);
        ASSERT_TRUE(runfixture::writeBytes(outside, "the thesis\n"));
        // An ASSERT inside the lambda only leaves the lambda. This wrapper ends the test when the
        // planting failed, so that no row runs against a setup it does not have.
        ASSERT_NO_FATAL_FAILURE(row.plant());
        QProcess shell;
        // The shell starts outside the run folder, so the log and the folder argument come out
        // right only if the launcher changes to its own folder first.
        shell.setWorkingDirectory(dir.path());
        shell.start("/bin/sh", {launcher});
        ASSERT_TRUE(shell.waitForFinished(-1));
        EXPECT_EQ(shell.exitCode(), 7);
        // Both streams go to the log, which the launcher then prints, so even the line sent to
        // standard error arrives on standard output.
        EXPECT_EQ(shell.readAllStandardOutput(), "imported\noops\n");
        EXPECT_EQ(runfixture::readBytes(log), "imported\noops\n");
        // Reading the log follows a link, so the content check alone could not tell a new file
        // from a link to one.
        EXPECT_FALSE(QFileInfo(log).isSymLink());
        EXPECT_EQ(runfixture::readBytes(outside), "the thesis\n");
        // Two arguments in total: the run folder arrives as one piece despite its blanks and its
        // quote.
        EXPECT_EQ(QString::fromUtf8(runfixture::readBytes(argumentsFile)), "2\n--import-run\n" + runFolder + "\n");
        // An expansion would have taken place either in the starting folder or, after the change
        // of folder, in the run folder, so both are checked.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("pwned")));
        EXPECT_FALSE(QFileInfo::exists(runFolder + "/pwned"));
    }
}

// The recipe goes to a file of its own, and the output entry then names that file in place of
// holding the recipe.
TEST(ImportLauncherTest, WritesRecipeLauncherAndJobOnlyForAnOutput)
{
    QTemporaryDir dir;
    const QJsonObject recipe = runfixture::recipe();
    QJsonObject job = runfixture::job();
    QJsonObject output = job.value("output").toObject();
    output.insert("import", recipe);
    job.insert("output", output);

    QJsonObject first{{"job", job}};
    QJsonObject second{{"job", job}};
    QString error;
    ASSERT_TRUE(writeImportLauncher(dir.filePath("a"), first, recipe, &error)) << error.toStdString();
    ASSERT_TRUE(writeImportLauncher(dir.filePath("b"), second, recipe, &error)) << error.toStdString();
    // Read from the record that was passed in, since the call updates it in place as well as
    // writing job.json.
    const QJsonObject written = first.value("job").toObject().value("output").toObject();
    const QString name = written.value("importJson").toString();
    EXPECT_TRUE(QRegularExpression("^import-recipe-[0-9a-f]{16}\\.json$").match(name).hasMatch()) << name.toStdString();
    EXPECT_FALSE(written.contains("import"));
    // The same recipe gets the same file name in a different folder, so the name does not depend
    // on where it is written.
    EXPECT_EQ(second.value("job").toObject().value("output").toObject().value("importJson").toString(), name);
    EXPECT_EQ(runfixture::readJson(dir.filePath("a/" + name)), recipe);
    EXPECT_EQ(runfixture::readJson(dir.filePath("a/job.json")), first.value("job").toObject());
    const auto mode = QFile::permissions(dir.filePath("a/import-results.sh"));
    EXPECT_TRUE(mode & QFileDevice::ExeOwner);
    EXPECT_TRUE(mode & QFileDevice::ExeOther);

    // Without an output there is nothing to import. The call still succeeds, but it creates no
    // folder and leaves the record as it was.
    job.remove("output");
    QJsonObject plain{{"job", job}};
    ASSERT_TRUE(writeImportLauncher(dir.filePath("c"), plain, recipe, &error));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("c")));
    EXPECT_EQ(plain, (QJsonObject{{"job", job}}));
}

// Names and values are trimmed, and blank values are dropped: "1", " 2 " and "" count as two. The
// values of beta come out as none, because one is blank and the other is a number, not a string.
TEST(RunSummaryTest, LinesOfAVariationRun)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("project");
    const QString playbook = dir.filePath("library/inverter");
    const QString run = project + "/playbook-inv/runs/20260131-140509-123";
    const QJsonObject job{
        {"name", " inv "},
        {"runLabel", ""},
        {"variations", QJsonObject{{"parameters", QJsonArray{QJsonObject{{"parameter", "alpha"}, {"values", QJsonArray{"1", " 2 ", ""}}},
                                                             QJsonObject{{"parameter", "beta"}, {"values", QJsonArray{" ", 3}}}}}}},
        {"activeVariation", QJsonObject{{"parameters", QJsonArray{QJsonObject{{"parameter", "alpha"}, {"value", "2"}, {"index", 2}, {"count", 2}}}},
                                        {"index", 3},
                                        {"count", 4}}},
    };
    QString error;
    ASSERT_TRUE(writeRunPackageSummary(run + "/result", run, project, playbook, job, "Append", &error));
    const QString text = QString::fromUtf8(runfixture::readBytes(run + "/README.md"));
    QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 31) << text.toStdString();
    EXPECT_TRUE(lines[2].startsWith("Generated during Prepare Job on `"));
    // The line holds the time of writing, so only its start is checked and the rest is blanked
    // before the full comparison.
    lines[2].clear();
    // Links start at the run folder, where the README lies. Two levels up is playbook-inv with the
    // saved job.json, and four levels up is the temporary folder that holds both the project and
    // the library.
    const QStringList expected{
        "# Run Package setup summary", "", "", "", "## Context",
        "- Source project: `" + project + "`",
        "- Library folder: `" + dir.filePath("library") + "`",
        "- Playbook: `inv`",
        "- Playbook folder: `" + playbook + "`",
        "- Run folder: `" + run + "`",
        "- Result folder: `" + run + "/result`",
        "- Result mode: `Append`",
        "- Job label: `(none)`",
        "", "## Variation setup",
        "- Configured variation parameters: `alpha`, `beta`",
        "- Configured variation values for `alpha` (2): `1`, `2`",
        "- Configured variation values for `beta`: (none)",
        "- Active combination: 3 of 4",
        "- Active variation 1: `alpha` = `2` (value 2 of 2)",
        "", "## Useful links",
        "- [Run Package folder](.)",
        "- [Planned Result folder](result)",
        "- [Run Package run.json](run.json)",
        "- [Run Package job.json](job.json)",
        "- [Run Package input.dat](input.dat)",
        "- [Run Package import.json](import.json)",
        "- [Playbook definition (playbook.json)](../../../../library/inverter/playbook.json)",
        "- [Saved Job defaults (job.json)](../../job.json)",
        "",
    };
    EXPECT_EQ(lines, expected);
}

TEST(RunSummaryTest, NoVariationsAndOneParameter)
{
    QTemporaryDir dir;
    QString error;
    // Each call rewrites the same README and returns only the lines between the two headings.
    auto variationLines = [&](const QJsonObject& job) {
        EXPECT_TRUE(writeRunPackageSummary(dir.path(), dir.path(), dir.path(), dir.filePath("pb"), job, "", &error));
        const QStringList lines = QString::fromUtf8(runfixture::readBytes(dir.filePath("README.md"))).split('\n');
        const qsizetype from = lines.indexOf("## Variation setup") + 1;
        // The extra 1 leaves out the blank line before the next heading. With the first line at 15
        // and the heading at 21, five lines are taken.
        return lines.mid(from, lines.indexOf("## Useful links") - from - 1);
    };
    EXPECT_EQ(variationLines({}), (QStringList{"- Configured variation parameter: `(none)`",
                                               "- Configured variation values: (none)",
                                               "- Active variation for this run: (none)"}));
    const QJsonObject one{
        {"variations", QJsonObject{{"parameters", QJsonArray{QJsonObject{{"parameter", " a "}, {"values", QJsonArray{"x"}}},
                                                             QJsonObject{{"parameter", " "}, {"values", QJsonArray{"y"}}}}}}},
        {"activeVariation", QJsonObject{{"parameter", "a"}, {"value", " x "}, {"index", 1}}}};
    // The second parameter has a blank name and is ignored, so the wording for a single parameter
    // applies.
    EXPECT_EQ(variationLines(one), (QStringList{"- Configured variation parameter: `a`",
                                                "- Configured variation values (1): `x`",
                                                "- Active variation parameter: `a`", "- Active variation index: `1`",
                                                "- Active variation value: `x`"}));
    // Reads the README of the last call. Its run, result and project folders are one and the same,
    // hence the link to "." for the result, and its job has no name, hence the bare "playbook-"
    // folder.
    const QStringList all = QString::fromUtf8(runfixture::readBytes(dir.filePath("README.md"))).split('\n');
    EXPECT_TRUE(all.contains("- [Planned Result folder](.)"));
    EXPECT_TRUE(all.contains("- [Saved Job defaults (job.json)](playbook-/job.json)"));
}

}  // namespace
