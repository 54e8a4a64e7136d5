/*
 * Checks how the command line is turned into options, an error text and paths, and what the
 * version and usage texts contain. Each test builds an argument list and looks at the returned
 * options. The parser doesn't throw or exit on bad input: it reports through the error text, and
 * other options may be set at the same time.
 */
#include "quorrel/CommandLine.h"
#include "platform/PublishFiles.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

using quorrel::parseQuorrelCommandLine;

namespace {
// Puts the program name first, as in argv, because the parser expects the arguments to start after
// it.
QStringList args(std::initializer_list<const char*> list)
{
    QStringList out{QStringLiteral("quorrel")};
    for (const char* a : list)
        out.append(QString::fromUtf8(a));
    return out;
}
// Resolves against the current folder, as the parser does, so the expected paths hold wherever the
// tests are run.
QString absolute(const char* path)
{
    return QDir::current().absoluteFilePath(QString::fromUtf8(path));
}
}  // namespace

TEST(QuorrelCommandLine, OptionErrors)
{
    // A value of blanks counts as missing, and so does a following argument that starts with a
    // dash. The last case also has two input paths, so it fixes that the conflict between the
    // exports is reported ahead of the surplus path.
    const struct {
        std::initializer_list<const char*> arguments;
        const char* error;
    } cases[] = {
        {{"a.csv", "b.csv"}, "Too many positional arguments."},
        {{"--export-plan-grids"}, "--export-plan-grids requires a JSON config path."},
        {{"--export-plan-grids=   "}, "--export-plan-grids requires a JSON config path."},
        {{"--export-plan-grids", "-x"}, "--export-plan-grids requires a JSON config path."},
        {{"x.csv", "y.csv", "--export-csv", "--export-plan-grids", "c.json"},
         "--export-csv and --export-plan-grids cannot be combined."},
    };
    for (const auto& c : cases) {
        const auto options = parseQuorrelCommandLine(args(c.arguments));
        EXPECT_EQ(options.errorText, QString::fromUtf8(c.error)) << c.error;
    }
    // Upper case passes the pre-scan but the parser matches names with case.
    const auto upper = parseQuorrelCommandLine(args({"--EXPORT-CSV"}));
    EXPECT_TRUE(upper.exportCsv);
    EXPECT_FALSE(upper.errorText.isEmpty());
}

TEST(QuorrelCommandLine, OptionsAndPaths)
{
    // Long names are accepted with a single dash too, so -header is one option and not a row of
    // short ones.
    auto o = parseQuorrelCommandLine(args({"-header", "survey.csv"}));
    EXPECT_TRUE(o.headerOnly);
    EXPECT_EQ(o.inputPath, absolute("survey.csv"));

    // Slash forms are paths here.
    o = parseQuorrelCommandLine(args({"/help"}));
    EXPECT_FALSE(o.help);
    EXPECT_EQ(o.inputPath, QStringLiteral("/help"));
    EXPECT_TRUE(parseQuorrelCommandLine(args({"-h"})).help);

    // The argument after --export-csv is taken as the output, so it doesn't count as a second
    // input path.
    o = parseQuorrelCommandLine(args({"in.csv", "--export-csv", "out.csv"}));
    EXPECT_TRUE(o.exportCsv);
    EXPECT_EQ(o.csvOutputPath, absolute("out.csv"));
    EXPECT_EQ(o.inputPath, absolute("in.csv"));

    // The output path is optional. An argument starting with two dashes is read as the next option
    // and leaves the path empty.
    o = parseQuorrelCommandLine(args({"in.csv", "--export-csv", "--no-channel-formatting"}));
    EXPECT_TRUE(o.exportCsv);
    EXPECT_TRUE(o.csvOutputPath.isEmpty());
    EXPECT_TRUE(o.noChannelFormatting);

    // A single dash, by contrast, is accepted as the start of an output name, unlike after
    // --export-plan-grids.
    o = parseQuorrelCommandLine(args({"in.csv", "--export-csv", "-odd.csv"}));
    EXPECT_EQ(o.csvOutputPath, absolute("-odd.csv"));

    // The last of two values wins. It is trimmed but stays relative, whereas the CSV paths are
    // made absolute.
    o = parseQuorrelCommandLine(args({"--export-plan-grids=a.json", "--export-plan-grids", " b.json "}));
    EXPECT_EQ(o.planGridConfigPath, QStringLiteral("b.json"));
    EXPECT_TRUE(o.errorText.isEmpty());

    o = parseQuorrelCommandLine(args({"--help", "--version", "--clipboard", "--last"}));
    EXPECT_TRUE(o.help && o.version && o.clipboard && o.last);
}

TEST(QuorrelCommandLine, VersionAndUsageTexts)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Quorrel v\\d+\\.\\d+\\.\\d+\\.\\S+ \\(v\\d+\\.\\d+\\.\\d+\\)$"))
                    .match(quorrel::quorrelVersionText())
                    .hasMatch())
        << quorrel::quorrelVersionText().toStdString();
    // The text ends with a line break, so the split gives an empty last entry. The closing lines
    // are counted from the end, which lets usage lines be added in the middle; the help on
    // interrupted publishing must stay a single line for this to work.
    const QStringList lines = quorrel::quorrelUsageText().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.at(0), quorrel::quorrelVersionText());
    EXPECT_EQ(lines.at(3), QStringLiteral("  quorrel [file]"));
    EXPECT_EQ(lines.at(lines.size() - 4), QStringLiteral("  quorrel --version"));
    EXPECT_EQ(lines.at(lines.size() - 3), QStringLiteral("The forms without --export-csv, --export-plan-grids or "
                                                         "--version open the window and need a display."));
    EXPECT_EQ(lines.at(lines.size() - 2), platform::interruptedPublishHelp());
    EXPECT_TRUE(lines.last().isEmpty());
}
