/*
 * Checks the grid analysis behind `--analyze-hst`, partly by calling runHstAnalysis in this
 * process and partly by starting the program as a child. The fixture builds four small grids in a
 * temporary folder; the tests then read the CSV and JSON Lines reports back and compare them, the
 * summary and stderr with worked figures and exact wording. Report names carry a stamp that is not
 * known beforehand, so they are found by wildcard and must match exactly once. The current
 * directory and the report path map are process-wide state, which TearDown restores after each
 * test.
 */
#include "CliFixtures.h"

#include "apps/tilvane/cli/HstAnalysis.h"
#include "apps/tilvane/cli/TilvaneOptions.h"
#include "grid/GridGdal.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace {

// A file that cannot be opened gives an empty list, so the size assertions that follow a call fail
// instead of the test reading past the end.
QByteArrayList lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList all = file.readAll().split('\n');
    // A report ends with a newline, which split turns into one extra empty entry: "h\nr\n" gives
    // "h", "r" and "". Dropping it makes the list size the number of lines.
    if (!all.isEmpty() && all.back().isEmpty())
        all.pop_back();
    return all;
}

// Zero matches and several matches both give an empty path. Passed on to lines(), that gives an
// empty list, so a doubled report fails a test just as an absent one does.
QString only(const QString& folder, const QString& pattern)
{
    const QStringList found = QDir(folder).entryList({pattern}, QDir::Files);
    return found.size() == 1 ? QDir(folder).filePath(found.first()) : QString();
}

// Four ER Mapper grids in F, only a.ers with a sidecar that spans its values.
class HstAnalysis : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialiseGridGdal();
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("F"));
        QDir().mkpath(folder);
        for (const char* name : {"a", "b", "c", "d"})
            ASSERT_TRUE(tilvanetest::writeRaster(QDir(folder).filePath(QString::fromLatin1(name) + ".ers"), "ERS", 3,
                                                 2, {1, 2, 3, 4, 5, 6}));
        // The range 0.5 to 6.5 encloses the grid values 1 to 6, so nothing is clipped for a.ers.
        // The other three grids stay without a sidecar and supply the "No .hst sidecar" rows.
        ASSERT_TRUE(tilvanetest::writeSidecarBytes(QDir(folder).filePath("a.hst"), 1, 0.5f, 6.5f,
                                                   tilvanetest::ascendingIndices(), tilvanetest::flatCounts()));
        // DefaultPlacesOfTheReports moves the whole process into a folder below dir. The old
        // directory is kept so that TearDown can leave that folder before the temporary tree is
        // deleted.
        previousFolder = QDir::currentPath();
    }
    void TearDown() override
    {
        QDir::setCurrent(previousFolder);
        // The map outlives a test object. Clearing it here also covers a test that an assertion
        // ended before its own reset.
        tilvane::setHstReportPathMapForTests({});
    }
    // An empty `out` leaves analysisOut empty, which is how a test asks for the default report
    // place.
    static tilvane::TilvaneCommandLineOptions request(const QStringList& inputs, const QString& out = QString())
    {
        tilvane::TilvaneCommandLineOptions options;
        options.analyzeHst = true;
        options.inputs = inputs;
        options.analysisOut = out;
        return options;
    }
    // Cleaned of ".." and doubled separators, so that the result can be compared as text with the
    // paths the program prints.
    QString at(const QString& relative) const { return QDir::cleanPath(dir.filePath(relative)); }

    QTemporaryDir dir;
    QString folder;
    QString previousFolder;
};

TEST_F(HstAnalysis, ALinkIsAcceptedByItsOwnNameAsInAFolder)
{
    const QString store = dir.filePath(QStringLiteral("store"));
    QDir().mkpath(store);
    ASSERT_TRUE(tilvanetest::writeRaster(QDir(store).filePath("line7.bin"), "GSBG", 3, 2, {1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(QFile::link(QDir(store).filePath("line7.bin"), dir.filePath("line7.grd")));
    // The child starts in the temporary folder, so "line7.grd" and "O" resolve there. The link's
    // target ends in .bin, so acceptance can rest only on the link's own .grd name.
    const tilvanetest::ProgramRun run =
        tilvanetest::runTilvane({"--analyze-hst", "line7.grd", "--analysis-out", "O"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("Analyzed 1 grid(s); .hst found 0, parsed 0, grid-read failures 0\n"))
        << run.out.toStdString();
}

TEST_F(HstAnalysis, ReportsOneRowPerGridIntoAnExplicitFolder)
{
    const QString out = at("O/deep/x");
    QString summary;
    // The same grids named several ways are analysed once; an input that names no grid is
    // reported after the rows and fails the run.
    ::testing::internal::CaptureStderr();
    // The inputs mention grids six times: a.ers, the four in the folder, and b.ers through "..".
    // The summary must still count four.
    EXPECT_FALSE(tilvane::runHstAnalysis(
        request({folder + "/a.ers", folder, folder + "/../F//b.ers", "/no/such/grid.ers"}, out), &summary));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Not a .grd or .ers file or folder: /no/such/grid.ers\n");
    EXPECT_TRUE(summary.startsWith("Analyzed 4 grid(s); .hst found 1, parsed 1, grid-read failures 0\nRun folder: "
                                   + QDir::toNativeSeparators(out) + "\nCSV: "))
        << summary.toStdString();

    const QByteArrayList csv = lines(only(out, "grid_hst_summary_*.csv"));
    const QByteArrayList jsonl = lines(only(out, "grid_hst_details_*.jsonl"));
    // The CSV has a header line above its four rows, while the JSON Lines file has one object per
    // grid and no header.
    ASSERT_EQ(csv.size(), 5);
    ASSERT_EQ(jsonl.size(), 4);
    EXPECT_EQ(csv.front().split(',').size(), 57);
    EXPECT_TRUE(csv.front().startsWith("grid_path,hst_path,hst_present,"));
    EXPECT_TRUE(csv.front().endsWith(",hist_cdf_mid_percent,error"));
    // Worked from the values 1 to 6. A percentile p is interpolated at 1 + 5p, so 1% is 1.05, 50%
    // is 3.5 and 99.9% is 5.995. The sidecar's range of 6 over 4096 bins puts the middle of the
    // first bin at 0.5 + 3/4096 = 0.500732421875, and one count of 4096 is the share
    // 0.000244140625. The 5.0048828125 is 205 of 4096 as a percentage.
    EXPECT_EQ(csv[1], "\"" + (folder + "/a.ers").toUtf8() + "\",\"" + (folder + "/a.hst").toUtf8()
                          + "\",1,1,1,0.5,6.5,1,4096,1,4096,gdal,3,2,6,1,6,3.5,6,1.05,1.1,1.15,1.25,1.5,3.5,5.5,5.75,"
                            "5.85,5.9,5.95,5.975,5.995,100,0,0,0,100,0,0,,100,0,\"no_clip_100\",4090,1,0,0,0,0,1,0,"
                            "0.500732421875,0.000244140625,5.0048828125,5.0048828125,50,\"\"");

    // Keyed by file name, so the checks do not depend on the order of the JSON lines. The size
    // check below then shows that no grid was written twice.
    QHash<QString, QJsonObject> byName;
    for (const QByteArray& line : jsonl) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        byName.insert(QFileInfo(object.value("gridPath").toString()).fileName(), object);
    }
    ASSERT_EQ(byName.size(), 4);
    EXPECT_EQ(byName["a.ers"].value("clipMode").toString(), "no_clip_100");
    EXPECT_EQ(byName["a.ers"].value("hstCountSum").toInteger(), 4096);
    // Nothing is clipped at either end, so a low-to-high ratio would be 0/0. The key is left out
    // instead of holding an invented number.
    EXPECT_FALSE(byName["a.ers"].contains("clipTailRatioLowToHigh"));
    EXPECT_FALSE(byName["a.ers"].contains("warning") || byName["a.ers"].contains("error"));
    const QJsonObject b = byName["b.ers"];
    EXPECT_EQ(b.value("warning").toString(), "No .hst sidecar");
    EXPECT_EQ(b.value("hstPresent"), QJsonValue(false));
    EXPECT_EQ(b.value("hstHeader"), QJsonValue(0));
    // Without a sidecar the plain header fields are still written as 0, while the figures derived
    // from a histogram are absent altogether. A reader has to look at hstPresent before using
    // hstMin.
    EXPECT_EQ(b.value("hstMin"), QJsonValue(0));
    EXPECT_FALSE(b.contains("clipMode") || b.contains("hstKeptPercent") || b.contains("hstCountSum")
                 || b.contains("histPeakBin") || b.contains("hstIndexMonotonic"));
    EXPECT_EQ(b.value("gridValidCount"), QJsonValue(6));
    // Skips the header and the a.ers row, which the check above has already fixed as the first
    // one.
    for (const QByteArray& row : csv.mid(2)) {
        EXPECT_TRUE(row.contains(",0,0,,0,0,0,,,,gdal,3,2,6,")) << row.constData();
        EXPECT_TRUE(row.endsWith(",\"\",,,,,,,,,,,,,,\"No .hst sidecar\"")) << row.constData();
    }
}

TEST_F(HstAnalysis, DefaultPlacesOfTheReports)
{
    const QString other = at("other");
    QDir().mkpath(other);
    // Both the relative input "../F/c.ers" and the third case's report root depend on this
    // directory.
    QDir::setCurrent(other);
    struct Case {
        QStringList inputs;
        QString root;
    } cases[] = {
        {{folder}, folder + "/_grid-analysis"},
        {{"../F/c.ers"}, folder + "/_grid-analysis"},
        {{folder + "/a.ers", folder + "/b.ers"}, other + "/_grid-analysis"},
    };
    // A single input, folder or grid, puts the reports beside the grids; two named grids put them
    // under the current directory, even though both lie in the same folder.
    for (const Case& c : cases) {
        // The first two cases share a root. Without the removal the second would find two run
        // folders and fail the size check.
        QDir(c.root).removeRecursively();
        ASSERT_TRUE(tilvane::runHstAnalysis(request(c.inputs))) << c.inputs.join(' ').toStdString();
        const QStringList runs = QDir(c.root).entryList({"run_*"}, QDir::Dirs);
        ASSERT_EQ(runs.size(), 1) << c.root.toStdString();
        const QString run = QDir(c.root).filePath(runs.first());
        // Drops the four characters of "run_". What remains must reappear in both report names,
        // which ties the files to their folder.
        const QString stamp = runs.first().mid(4);
        EXPECT_TRUE(QFileInfo::exists(run + "/grid_hst_summary_" + stamp + ".csv"));
        EXPECT_TRUE(QFileInfo::exists(run + "/grid_hst_details_" + stamp + ".jsonl"));
    }
}

TEST_F(HstAnalysis, FaultyGridsAndSidecarsAreRowsAndOddPathsOneCell)
{
    // The comma and the quote are the two characters that would break an unquoted CSV cell.
    const QString odd = at("we,ird\"name");
    QDir().mkpath(odd);
    QFile junk(odd + "/junk.GRD");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a grid");
    junk.close();
    ASSERT_TRUE(tilvanetest::writeRaster(odd + "/ok.ers", "ERS", 2, 1, {1, 2}));
    QFile shortSidecar(odd + "/ok.hst");
    ASSERT_TRUE(shortSidecar.open(QIODevice::WriteOnly));
    shortSidecar.write("tiny");
    shortSidecar.close();
    // A FIFO where a sidecar is expected would hold the run for ever.
    ASSERT_TRUE(tilvanetest::writeRaster(odd + "/piped.ers", "ERS", 2, 1, {1, 2}));
    ASSERT_EQ(::mkfifo(QFile::encodeName(odd + "/piped.hst").constData(), 0600), 0);

    // Every row is written, but a grid that could not be read fails the run.
    QString summary;
    ::testing::internal::CaptureStderr();
    // The four-byte sidecar and the FIFO both count as found, and neither as parsed. Bad sidecars
    // do not fail the run; the single failure is junk.GRD, the grid itself.
    EXPECT_FALSE(tilvane::runHstAnalysis(request({odd}, at("out")), &summary));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "1 of 3 grid(s) could not be read\n");
    EXPECT_TRUE(summary.startsWith("Analyzed 3 grid(s); .hst found 2, parsed 0, grid-read failures 1\n"))
        << summary.toStdString();
    QByteArrayList csv = lines(only(at("out"), "*.csv"));
    ASSERT_EQ(csv.size(), 4);
    // The piped row has its own expected ending, so it is checked first and then taken out.
    // Erasing it invalidates the iterator, so its check has to come before the erase.
    const auto piped = std::find_if(csv.begin(), csv.end(), [](const QByteArray& row) { return row.contains("piped"); });
    ASSERT_NE(piped, csv.end());
    EXPECT_TRUE(piped->endsWith(",\"Failed to open " + (odd + "/piped.hst").toUtf8().replace("\"", "\"\"")
                                + ": not a regular file\""))
        << piped->constData();
    csv.erase(piped);
    // There is no closing quote because the path goes on with the file name. The quote inside the
    // folder name is doubled, as CSV requires.
    const QByteArray quoted = "\"" + odd.toUtf8().replace("\"", "\"\"");
    for (const QByteArray& row : csv.mid(1))
        EXPECT_TRUE(row.startsWith(quoted + "/")) << row.constData();
    // The header and two rows are left, and the order of junk and ok is not assumed.
    const QByteArray junkRow = csv[1].contains("junk") ? csv[1] : csv[2];
    const QByteArray okRow = csv[1].contains("junk") ? csv[2] : csv[1];
    EXPECT_TRUE(junkRow.contains(",0,0,,0,0,0,,,,,,,,")) << junkRow.constData();
    EXPECT_TRUE(junkRow.contains(",\"GDAL: ")) << junkRow.constData();
    EXPECT_TRUE(okRow.contains(",1,0,,0,0,0,,,,gdal,2,1,2,")) << okRow.constData();
    EXPECT_TRUE(okRow.endsWith(",\"Histogram sidecar too small to contain legacy layout\"")) << okRow.constData();
}

TEST_F(HstAnalysis, RunsThatCannotStartOrFinishFail)
{
    const QString empty = at("empty");
    QDir().mkpath(empty);
    QFile notes(empty + "/notes.tif");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    // Neither input yields a grid: the folder holds just a .tif and the other path does not exist.
    // The listing below shows that the refused run left no report folder behind.
    EXPECT_FALSE(tilvane::runHstAnalysis(request({empty, at("missing.grd")})));
    EXPECT_EQ(QDir(empty).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"notes.tif"});
    EXPECT_FALSE(tilvane::runHstAnalysis(request({})));

    // A file where the output folder must go.
    ::testing::internal::CaptureStderr();
    // a.ers is a regular file, so no folder can be made beneath it.
    EXPECT_FALSE(tilvane::runHstAnalysis(request({folder}, folder + "/a.ers/out")));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Unable to create output root: " + (folder + "/a.ers/out").toStdString() + "\n");

    // A FIFO in the place of either report: never written into; the run fails, naming it.
    const QString fifo = at("report.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const char* report : {"grid_hst_summary_", "grid_hst_details_"}) {
        // Redirects one of the two reports to the FIFO and leaves the other path alone, so each
        // report's opening is tried on its own. Opening a FIFO for writing with no reader would
        // normally block.
        tilvane::setHstReportPathMapForTests([report, fifo](const QString& path) {
            return QFileInfo(path).fileName().startsWith(QLatin1String(report)) ? fifo : path;
        });
        const QString out = at(QStringLiteral("fifo-") + report);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(tilvane::runHstAnalysis(request({folder}, out))) << report;
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(": Not a regular file (a FIFO): " + fifo.toStdString()), std::string::npos) << message;
    }
    tilvane::setHstReportPathMapForTests({});
}

TEST_F(HstAnalysis, ASidecarOfARangeTheWriterRefusesIsUnreadableWithItsReason)
{
    const QString odd = at("ranges");
    QDir().mkpath(odd);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* grid;
        // Both limits go into the sidecar as they stand, including not-a-number and infinity.
        float minimum, maximum;
        QString reason;  // empty: parsed
    } cases[] = {
        {"nanlow", nan, 6.5f, QStringLiteral("Histogram sidecar range is invalid: its minimum is not a number")},
        {"nanhigh", 0.5f, nan, QStringLiteral("Histogram sidecar range is invalid: its maximum is not a number")},
        {"infhigh", 0.5f, inf, QStringLiteral("Histogram sidecar range is invalid: its maximum is infinite")},
        {"inflow", -inf, 6.5f, QStringLiteral("Histogram sidecar range is invalid: its minimum is infinite")},
        {"reversed", 6.5f, 0.5f,
         QStringLiteral("Histogram sidecar range is invalid: its minimum 6.5 is above its maximum 0.5")},
        {"empty", 3.25f, 3.25f, QStringLiteral("Histogram sidecar range is invalid: its minimum and maximum are both 3.25")},
        {"fine", 0.5f, 6.5f, {}},
    };
    for (const Case& c : cases) {
        const QString stem = QDir(odd).filePath(QString::fromLatin1(c.grid));
        ASSERT_TRUE(tilvanetest::writeRaster(stem + ".ers", "ERS", 3, 2, {1, 2, 3, 4, 5, 6}));
        ASSERT_TRUE(tilvanetest::writeSidecarBytes(stem + ".hst", 1, c.minimum, c.maximum,
                                                   tilvanetest::ascendingIndices(), tilvanetest::flatCounts()));
    }
    const tilvanetest::ProgramRun run =
        tilvanetest::runTilvane({"--analyze-hst", odd, "--analysis-out", at("out")}, dir.path());
    // Six of the seven sidecars are refused, yet the run succeeds, because every grid could be
    // read.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("Analyzed 7 grid(s); .hst found 7, parsed 1, grid-read failures 0\n"))
        << run.out.toStdString();
    QHash<QString, QJsonObject> byName;
    for (const QByteArray& line : lines(only(at("out"), "grid_hst_details_*.jsonl"))) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        byName.insert(QFileInfo(object.value("gridPath").toString()).completeBaseName(), object);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        const QJsonObject row = byName.value(QString::fromLatin1(c.grid));
        EXPECT_EQ(row.value("hstPresent"), QJsonValue(true));
        EXPECT_EQ(row.value("hstParsed"), QJsonValue(c.reason.isEmpty()));
        // An absent "warning" reads as an empty string, so the same comparison also covers the
        // case that parses.
        EXPECT_EQ(row.value("warning").toString(), c.reason);
        // Without a usable range the grid is not measured against one.
        EXPECT_EQ(row.contains("clipMode"), c.reason.isEmpty());
    }
}

}  // namespace
