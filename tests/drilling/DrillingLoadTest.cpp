/*
 * Runs load() on small text files in a temporary folder and checks the holes, per-source counts,
 * diagnostics and error that come back. Two levels of trouble are kept apart: a bad row is
 * rejected with a diagnostic and loading goes on, while a problem such as a duplicate collar sets
 * error and leaves no holes. Line numbers in expected messages count from 1 in those files, so
 * moving a row changes them. sourceStatistics follows the order of the configured sources, and the
 * checks rely on those indexes.
 */
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"

#include "DrillingFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace core::drilling;

// GoogleTest builds a new fixture for each test, so tests share no files. Within one test the same
// file names are written repeatedly, and a configuration built earlier would then read the newer
// text.
class DrillingLoadTest : public ::testing::Test {
protected:
    // The text is taken as a C string and ends at its first zero byte. The result is the path to
    // put into a source.
    QString file(const char* name, const char* text)
    {
        return drilltest::writeFile(m_dir.filePath(QLatin1String(name)), QByteArray(text));
    }
    // A collar file and, when given, a survey file and an interval log file with Cu and Lith.
    Configuration configuration(const char* collars, const char* surveys = nullptr, const char* logs = nullptr)
    {
        Configuration c;
        c.sources.append(drilltest::collarSource(file("collars.csv", collars)));
        // Source indexes depend on what is given: logs are source 2 after a survey file, but
        // source 1 when surveys is null.
        if (surveys)
            c.sources.append(drilltest::surveySource(file("surveys.csv", surveys)));
        if (logs)
            c.sources.append(drilltest::intervalLogSource(
                file("logs.csv", logs),
                {drilltest::channel(QStringLiteral("Cu")), drilltest::channel(QStringLiteral("Lith"), false)}));
        return c;
    }
    // Gives the path without writing, so a check knows where the collar file is even after a case
    // has changed the path in the source.
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    // The folder is deleted with the fixture, so the paths are of use only during the test.
    QTemporaryDir m_dir;
};

namespace {

// Seven columns; a row placed under it needs seven cells, or it is rejected for its column count.
const char* kHeader = "HoleID,East,North,RL,Depth,Azimuth,Dip\n";

QByteArray collars(const char* rows)
{
    return QByteArray(kHeader) + rows;
}

}  // namespace

TEST_F(DrillingLoadTest, FixtureGivesExactSummaryCountsAndJoins)
{
    const Configuration c = configuration(
        "HoleID,East,North,RL,Depth,Azimuth,Dip\n"
        "DH1,1000,2000,300,100,90,60\n"
        "DH2,1100,2000,,80,0,90\n"
        "DH3,1200,2000,310,abc,0,90\n"
        ",1300,2000,300,50,0,90\n"
        "DH4,1400,2000,305,120,45,70,extra\n",
        "HoleID,Depth,Azimuth,Dip\n"
        "DH1,50,92,62\n"
        "DH1,0,90,60\n"
        "DH9,10,0,90\n"
        "DH2,40,,90\n",
        "HoleID,From,To,Cu,Lith\n"
        "DH1,0,5,1.5,GRAN\n"
        "DH1,5,10,-999.25,\"SCH,IST\"\n"
        "dh2 ,0,4,2,\n"
        "DH1,10,5,1,X\n"
        "DH2,4,8,abc,Y\n");
    const LoadResult r = load(c);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    // Totals are sums over the three files: rows 5 + 4 + 5 = 14, accepted 2 + 2 + 3 = 7, rejected
    // 3 + 1 + 2 = 6, nulls 1 + 1 + 2 = 4. The numeric values are 1.5 and 2, the text ones GRAN and
    // SCH,IST; cells of rejected rows are left out.
    EXPECT_EQ(r.summary(), QStringLiteral("2 holes; 14 rows: 7 accepted, 6 rejected, 1 unmatched; 4 null cells; "
                                          "2 numeric and 2 text values; 1 holes without RL."));
    struct Counts {
        qint64 rows, accepted, rejected, unmatched, nulls;
    };
    // In each source, rows equals accepted plus rejected plus unmatched. Nulls are counted in
    // rejected rows too: the one survey null is the empty azimuth of DH2, whose row is rejected.
    const Counts expected[] = {{5, 2, 3, 0, 1}, {4, 2, 1, 1, 1}, {5, 3, 2, 0, 2}};
    ASSERT_EQ(r.sourceStatistics.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const SourceStatistics& s = r.sourceStatistics[i];
        EXPECT_EQ(s.source, c.sources[i].path);
        // Only positions are compared, so both arrays must list the counts in the same order.
        EXPECT_EQ((std::array{s.rows, s.accepted, s.rejected, s.unmatched, s.nulls}),
                  (std::array{expected[i].rows, expected[i].accepted, expected[i].rejected, expected[i].unmatched,
                              expected[i].nulls}))
            << "source " << i;
    }
    const QString collarPath = c.sources[0].path;
    const QString logPath = c.sources[2].path;
    // The whole list in order: row messages source by source, then notes on holes. DH1 is last
    // surveyed at 50 and ends at 100, which gives the final note; DH2 has no accepted survey and
    // gets none.
    EXPECT_EQ(r.diagnostics,
              (QStringList{collarPath + QStringLiteral(":3: hole DH2: missing file RL; still visible on maps."),
                           collarPath + QStringLiteral(":4: invalid collar coordinates, RL, depth or orientation; "
                                                       "depth must be nonnegative."),
                           collarPath + QStringLiteral(":5: missing hole ID."),
                           collarPath + QStringLiteral(":6: wrong column count; check delimiter/quoting."),
                           c.sources[1].path + QStringLiteral(":4: hole DH9: no matching collar; row ignored."),
                           c.sources[1].path + QStringLiteral(":5: invalid survey depth/azimuth/dip; depth must be "
                                                              "nonnegative."),
                           logPath + QStringLiteral(":5: invalid log interval; require 0 <= from <= to."),
                           logPath + QStringLiteral(":6: invalid numeric value in Cu; choose text channel or correct "
                                                    "the data."),
                           QStringLiteral("Hole DH1: trace beyond last survey extends along its last tangent.")}));

    ASSERT_EQ(r.holes.size(), 2);
    const Hole& dh1 = r.holes[0];
    EXPECT_EQ(dh1.surveys.size(), 2);
    EXPECT_EQ(dh1.surveys[0].depth, 0.0);  // sorted
    EXPECT_EQ(dh1.rl, 300.0);
    ASSERT_EQ(dh1.logs.size(), 2);
    EXPECT_EQ(dh1.logs[0].channelIndex, 0);
    // The -999.25 cell reads as null, but its sample stays as NaN. Index 1 is therefore the
    // interval from 5 to 10 in both channels.
    EXPECT_TRUE(std::isnan(dh1.logs[0].samples[1].value));
    EXPECT_EQ(dh1.logs[1].samples[1].text, QStringLiteral("SCH,IST"));
    // The log row names the hole "dh2 ", so IDs are joined trimmed and without regard to case.
    EXPECT_EQ(r.holes[1].logs[0].samples[0].value, 2.0);
    // A missing RL is NaN and not 0, because 0 is a valid elevation.
    EXPECT_TRUE(std::isnan(r.holes[1].rl));
}

TEST_F(DrillingLoadTest, RecordsFollowPhysicalLinesAndQuotes)
{
    // Lines before the header row may hold anything, even an open quote.
    Configuration c = configuration("\"junk\nmore\" \"\n" "HoleID,East,North,RL,Depth,Azimuth,Dip\n"
                                    "DH1,0,0,10,50,0,90\n"
                                    "DH2,0,0,10,-5,0,90\n");
    c.sources[0].headerRow = 3;
    LoadResult r = load(c);
    ASSERT_EQ(r.holes.size(), 1) << r.error.toStdString();
    EXPECT_TRUE(r.diagnostics.contains(c.sources[0].path + QStringLiteral(":5: invalid collar coordinates, RL, depth or "
                                                                          "orientation; depth must be nonnegative.")));

    // A blank line at the header row: the next record is the header.
    c = configuration("\n   \n" "HoleID,East,North,RL,Depth,Azimuth,Dip\nDH1,0,0,10,50,0,90\n");
    EXPECT_EQ(load(c).holes.size(), 1);

    // A quoted line break joins two physical lines; later rows keep their own numbers.
    c = configuration(collars("DH1,0,0,10,50,0,90\n"),
                      nullptr,
                      "HoleID,From,To,Cu,Lith\n"
                      "DH1,0,5,1,\"two\nlines\"\n"
                      "DH1,6,5,1,x\n");
    r = load(c);
    ASSERT_EQ(r.holes.size(), 1) << r.error.toStdString();
    EXPECT_EQ(r.holes[0].logs[1].samples[0].text, QStringLiteral("two\nlines"));
    EXPECT_TRUE(r.diagnostics.contains(c.sources[1].path
                                       + QStringLiteral(":4: invalid log interval; require 0 <= from <= to.")));

    // A quoted field left open on line 7 ends the load with its row.
    c = configuration(collars("DH1,0,0,10,50,0,90\nDH2,0,0,10,50,0,90\nDH3,0,0,10,50,0,90\n"
                              "DH4,0,0,10,50,0,90\nDH5,0,0,10,50,0,90\n\"DH6,0,0,10,50,0,90\nDH7\n"));
    r = load(c);
    EXPECT_EQ(r.error, c.sources[0].path + QStringLiteral(":7: unterminated quoted CSV field."));
    EXPECT_TRUE(r.holes.isEmpty());
    // Counts survive the failure although the holes do not: five rows stay accepted, and the
    // unfinished record is not counted as a row.
    EXPECT_TRUE(r.summary().endsWith(QStringLiteral("0 holes; 5 rows: 5 accepted, 0 rejected, 0 unmatched; 0 null "
                                                    "cells; 0 numeric and 0 text values; 0 holes without RL. Load "
                                                    "failed: ")
                                     + r.error));

    // Space-delimited files split on runs of white space.
    c = configuration("HoleID East  North RL Depth Azimuth Dip\n  DH1   5 6 7 8 0 90\n");
    // Leading and doubled spaces must not make empty cells; they would shift the columns and give
    // the row a wrong column count.
    c.sources[0].delimiter = QLatin1Char(' ');
    r = load(c);
    ASSERT_EQ(r.holes.size(), 1) << r.error.toStdString();
    EXPECT_EQ(r.holes[0].north, 6.0);
}

TEST_F(DrillingLoadTest, CollarRules)
{
    // change edits the configuration after its file is written. check gets the path of that file
    // as written, so a case that alters the source path adds the same suffix to the text it
    // expects.
    struct Case {
        const char* name;
        QByteArray text;
        std::function<void(Configuration&)> change;
        std::function<void(const LoadResult&, const QString& collarPath)> check;
    };
    const Case cases[] = {
        {"duplicate header names the field as written", "HoleID,East,east ,North\n", nullptr,
         [](const LoadResult& r, const QString& p) {
             // This header lacks Dip as well, which the mapping requires, so duplicates must be
             // looked for before mapped fields. The comparison trims and folds case, yet the
             // message prints "east " with its space.
             EXPECT_EQ(r.error, p + QStringLiteral(":1: duplicate CSV header east ; rename columns."));
         }},
        {"mapping matches trimmed, case-folded header", "Hole ID ,East,North\nDH1,1,2\n",
         [](Configuration& c) {
             // The mapping says "hole id" and the file "Hole ID ". The new mapping also drops the
             // other fields, so the header need not have them.
             c.sources[0].fields = {{"holeId", "hole id"}, {"east", "East"}, {"north", "North"}};
         },
         [](const LoadResult& r, const QString&) { ASSERT_EQ(r.holes.size(), 1) << r.error.toStdString(); }},
        {"mapped field missing", "HoleID,East,North,RL,Depth,Azimuth\n", nullptr,
         [](const LoadResult& r, const QString& p) {
             // The absent column is an error just because the field is mapped; the unmapped RL
             // case below drops the mapping and loads.
             EXPECT_EQ(r.error, p + QStringLiteral(":1: mapped field not found: Dip"));
         }},
        {"duplicate collar ID after trimming and case", collars("DH1,0,0,1,5,0,90\ndh1 ,0,0,1,5,0,90\n"), nullptr,
         [](const LoadResult& r, const QString& p) {
             // A repeated ID ends the load instead of costing one row, since survey and log rows
             // name a hole by ID alone and could not be assigned. DH1 was read before the clash,
             // but it is not returned either.
             EXPECT_EQ(r.error, p + QStringLiteral(":3: duplicate collar hole ID dh1 (trimmed/case-insensitive); "
                                                   "resolve duplicate sources."));
             EXPECT_TRUE(r.holes.isEmpty());
         }},
        {"duplicate collar ID across collar sources", collars("DH1,0,0,1,5,0,90\n"),
         [](Configuration& c) { c.sources.append(c.sources[0]); },
         [](const LoadResult& r, const QString& p) {
             EXPECT_EQ(r.error, p + QStringLiteral(":2: duplicate collar hole ID DH1 (trimmed/case-insensitive); "
                                                   "resolve duplicate sources."));
         }},
        {"unmapped RL: diagnostic without a null", "HoleID,East,North\nDH1,0,0\n",
         [](Configuration& c) {
             // This mapping has no RL, depth, azimuth or dip, so the orientation comes from the
             // defaults set below.
             c.sources[0].fields = {{"holeId", "HoleID"}, {"east", "East"}, {"north", "North"}};
             c.sources[0].defaultAzimuth = -90;
             c.sources[0].defaultDip = 30;
             c.sources[0].dipConvention = DipConvention::FromVertical;
         },
         [](const LoadResult& r, const QString& p) {
             ASSERT_EQ(r.holes.size(), 1);
             // A null is an empty cell in a mapped column. Without a mapping there is no cell to
             // count, though the RL message still appears.
             EXPECT_EQ(r.sourceStatistics[0].nulls, 0);
             // Defaults are converted like values from the file: -90 + 360 = 270, and 30 from
             // vertical is 90 - 30 = 60.
             EXPECT_EQ(r.holes[0].azimuth, 270.0);
             EXPECT_EQ(r.holes[0].dip, 60.0);
             // Three scopes in order: the row with its line number, the source without one, then
             // the hole.
             EXPECT_EQ(r.diagnostics,
                       (QStringList{p + QStringLiteral(":2: hole DH1: missing file RL; still visible on maps."),
                                    p + QStringLiteral(": collars use configured orientation defaults for unmapped "
                                                       "azimuth/dip."),
                                    QStringLiteral("Hole DH1: missing collar end depth; collar remains visible on "
                                                   "maps only.")}));
         }},
        {"azimuths normalised, from-vertical dips", collars("A,0,0,1,5,-90,0\nB,0,0,1,5,720,30\nC,0,0,1,5,0,200\n"),
         [](Configuration& c) { c.sources[0].dipConvention = DipConvention::FromVertical; },
         [](const LoadResult& r, const QString&) {
             // Row C has a dip of 200 and is rejected, leaving A and B. Azimuth -90 becomes 270
             // and 720 wraps to 0; dips 0 and 30 from vertical become 90 and 60.
             ASSERT_EQ(r.holes.size(), 2);
             EXPECT_EQ(r.holes[0].azimuth, 270.0);
             EXPECT_EQ(r.holes[0].dip, 90.0);
             EXPECT_EQ(r.holes[1].azimuth, 0.0);
             EXPECT_EQ(r.holes[1].dip, 60.0);
             EXPECT_EQ(r.sourceStatistics[0].rejected, 1);
         }},
        {"empty collar azimuth takes the default", collars("DH1,0,0,1,5,,45\n"),
         [](Configuration& c) { c.sources[0].defaultAzimuth = 33; },
         [](const LoadResult& r, const QString&) {
             ASSERT_EQ(r.holes.size(), 1);
             // The default fills in, but the empty cell still counts as a null. A survey row with
             // an empty azimuth is rejected instead.
             EXPECT_EQ(r.holes[0].azimuth, 33.0);
             EXPECT_EQ(r.sourceStatistics[0].nulls, 1);
         }},
        {"header only", QByteArray(kHeader), nullptr,
         [](const LoadResult& r, const QString&) {
             // The file itself is well formed; the load fails because no collar is left for
             // anything to join.
             EXPECT_EQ(r.error, QStringLiteral("No valid collars were accepted; review rejected collar rows and "
                                               "mappings."));
         }},
        {"header row never reached", collars(""), [](Configuration& c) { c.sources[0].headerRow = 5; },
         [](const LoadResult& r, const QString& p) {
             EXPECT_EQ(r.error, p + QStringLiteral(": missing header/data."));
             // The fatal error is also entered in the diagnostics, so a reader of that list alone
             // sees why the load failed.
             EXPECT_EQ(r.diagnostics, QStringList{r.error});
         }},
        {"a folder where the file should be", QByteArray(),
         [](Configuration& c) {
             // The folder is made beside the collar file, so p still names collars.csv while the
             // source points to collars.csv.d.
             c.sources[0].path += QStringLiteral(".d");
             QDir().mkpath(c.sources[0].path);
         },
         [](const LoadResult& r, const QString& p) {
             EXPECT_EQ(r.error, p + QStringLiteral(".d: not a regular file"));
         }},
        {"missing file", QByteArray(), [](Configuration& c) { c.sources[0].path += QStringLiteral(".gone"); },
         [](const LoadResult& r, const QString& p) {
             // Only the start is compared, because the reason after it can differ between
             // platforms.
             EXPECT_TRUE(r.error.startsWith(p + QStringLiteral(".gone: "))) << r.error.toStdString();
         }},
    };
    for (const Case& test : cases) {
        Configuration c = configuration(test.text.constData());
        // An empty std::function tests false, so cases with nullptr load the configuration as
        // built.
        if (test.change)
            test.change(c);
        // The assertions inside the checks do not name their case; the trace adds the name to any
        // failure.
        SCOPED_TRACE(test.name);
        // A failed ASSERT returns from the check lambda only, so the remaining cases still run.
        test.check(load(c), path("collars.csv"));
    }
}

TEST_F(DrillingLoadTest, SurveyAndLogRules)
{
    // DH1 ends at 200 and DH2 has no end depth. Both collars point straight down with dip 90,
    // which the cases with an opposite station depend on.
    const QByteArray twoHoles = collars("DH1,0,0,100,200,0,90\nDH2,0,0,100,,0,90\n");
    const char* cuLith = "HoleID,From,To,Cu,Lith\n";
    struct Case {
        const char* name;
        const char* surveys;
        QByteArray logs;
        std::function<void(Configuration&)> change;
        std::function<void(const LoadResult&)> check;
    };
    const Case cases[] = {
        {"survey azimuth is required", "HoleID,Depth,Azimuth,Dip\nDH1,10,,90\n", {}, nullptr,
         [](const LoadResult& r) { EXPECT_EQ(r.sourceStatistics[1].rejected, 1); }},
        {"unknown hole is unmatched", "HoleID,Depth,Azimuth,Dip\nDH7,10,0,90\n", QByteArray(cuLith) + "DH7,0,1,1,a\n",
         nullptr,
         [](const LoadResult& r) {
             // A well-formed row for an unknown hole is counted as unmatched and not as rejected,
             // in surveys and logs alike.
             EXPECT_EQ(r.sourceStatistics[1].unmatched, 1);
             EXPECT_EQ(r.sourceStatistics[2].unmatched, 1);
             EXPECT_EQ(r.sourceStatistics[2].rejected, 0);
         }},
        {"duplicate survey depth", "HoleID,Depth,Azimuth,Dip\nDH1,10,0,90\nDH1,10,0,89\n", {}, nullptr,
         [](const LoadResult& r) {
             // Dips of 90 and 89 at the same depth leave no way to choose, so the whole load
             // fails. The next case keeps 10 and 10.0001 as two separate stations.
             EXPECT_EQ(r.error, QStringLiteral("Hole DH1: duplicate survey depth; remove duplicate/competing survey "
                                               "rows."));
             EXPECT_TRUE(r.holes.isEmpty());
         }},
        {"near survey depths", "HoleID,Depth,Azimuth,Dip\nDH1,10,0,90\nDH1,10.0001,0,89\n", {}, nullptr,
         [](const LoadResult& r) { EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString(); }},
        {"opposite station at the collar", "HoleID,Depth,Azimuth,Dip\nDH1,0,0,-90\n", {}, nullptr,
         [](const LoadResult& r) { EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString(); }},
        {"opposite station below the collar", "HoleID,Depth,Azimuth,Dip\nDH1,5,0,-90\n", {}, nullptr,
         [](const LoadResult& r) {
             // The collar direction acts as the station at depth 0. It points down and the survey
             // at 5 points up, so countless arcs could join them. The case before puts the same
             // survey at depth 0, where no length is left for an arc, and loads.
             EXPECT_EQ(r.error, QStringLiteral("Hole DH1: antipodal survey tangents cannot define a unique "
                                               "minimum-curvature arc."));
         }},
        {"intervals and points", nullptr,
         QByteArray(cuLith) + "DH1,10,5,1,a\nDH1,5,5,1,a\nDH1,6,7,abc,a\nDH2,0,1,abc,a\nDH2,1,2,0,-999.25\n", nullptr,
         [](const LoadResult& r) {
             const SourceStatistics& s = r.sourceStatistics[2];
             // Row by row: 10 to 5 is rejected, 5 to 5 is accepted as a point, both abc rows are
             // rejected, and DH2 from 1 to 2 is accepted with -999.25 in Lith as the one null.
             EXPECT_EQ((std::array{s.rows, s.accepted, s.rejected, s.nulls}), (std::array<qint64, 4>{5, 2, 3, 1}));
             EXPECT_EQ(r.holes[0].logs[0].samples.size(), 1);
             EXPECT_EQ(r.holes[0].logs[1].samples[0].text, QStringLiteral("a"));
             // A bad Cu cell costs the whole row, so the Lith text beside it is not counted
             // either. The numeric values left are 1 and 0, the text value a single "a".
             EXPECT_EQ(r.numericValues, 2);
             EXPECT_EQ(r.textValues, 1);
         }},
        {"text channel keeps letters", nullptr, QByteArray(cuLith) + "DH1,0,1,1,abc\n", nullptr,
         [](const LoadResult& r) { EXPECT_EQ(r.holes[0].logs[1].samples[0].text, QStringLiteral("abc")); }},
        {"depth points", nullptr, "HoleID,Depth,Cu,Lith\nDH1,12,1,a\nDH1,-1,1,a\n",
         [](Configuration& c) {
             // Mapping depth in place of from and to makes the rows points.
             c.sources[2].fields = {{"holeId", "HoleID"}, {"depth", "Depth"}};
         },
         [](const LoadResult& r) {
             const LogSample& s = r.holes[0].logs[0].samples[0];
             // A point is stored as an interval of no length, with from and to both 12. The row at
             // -1 is rejected with the message for depths, not the one for intervals.
             EXPECT_EQ(s.from, 12.0);
             EXPECT_EQ(s.to, 12.0);
             EXPECT_TRUE(r.diagnostics.contains(r.sourceStatistics[2].source + QStringLiteral(":3: invalid log depth.")));
         }},
        {"logarithmic zero kept with a note", nullptr, QByteArray(cuLith) + "DH1,0,1,0,a\n",
         [](Configuration& c) { c.sources[2].channels[0].logarithmic = true; },
         [](const LoadResult& r) {
             // log10 of 0 is undefined, yet the value stays in the data and the row is accepted;
             // the note concerns display alone.
             EXPECT_EQ(r.holes[0].logs[0].samples[0].value, 0.0);
             EXPECT_TRUE(r.diagnostics.contains(r.sourceStatistics[2].source
                                                + QStringLiteral(":2: Cu: nonpositive value excluded from log10 "
                                                                 "display.")));
         }},
        {"logs beyond end depth and missing end depth", nullptr,
         QByteArray(cuLith) + "DH1,100,220,1,a\nDH2,0,5,1,a\n", nullptr,
         [](const LoadResult& r) {
             EXPECT_TRUE(r.error.isEmpty());
             // 100 to 220 runs past the end depth of 200 and is still stored whole, so code that
             // draws it must do the clipping.
             EXPECT_EQ(r.holes[0].logs[0].samples[0].to, 220.0);
             // DH1 has no survey here, so the note on extending along the last tangent must not
             // appear.
             EXPECT_EQ(r.diagnostics,
                       (QStringList{QStringLiteral("Hole DH1: survey/log data extends beyond collar end depth; "
                                                   "display clipped to the supplied end depth."),
                                    QStringLiteral("Hole DH2: missing collar end depth; collar remains visible on "
                                                   "maps only.")}));
         }},
        {"channel field missing from header", nullptr, "HoleID,From,To,Cu\n", nullptr,
         [](const LoadResult& r) {
             // The statistics entry already names its source although the load stopped at that
             // header. Channel columns have a message of their own, apart from mapped fields.
             EXPECT_EQ(r.error, r.sourceStatistics[2].source + QStringLiteral(":1: channel field not found: Lith"));
         }},
    };
    for (const Case& test : cases) {
        // A file the case leaves out is replaced by one with just a header. That keeps surveys at
        // index 1 and logs at index 2; a null for surveys would move the logs to 1.
        Configuration c = configuration(twoHoles.constData(),
                                        test.surveys ? test.surveys : "HoleID,Depth,Azimuth,Dip\n",
                                        test.logs.isEmpty() ? cuLith : test.logs.constData());
        if (test.change)
            test.change(c);
        SCOPED_TRACE(test.name);
        test.check(load(c));
    }
}

TEST_F(DrillingLoadTest, ChannelsAcrossSourcesAndSourceOrder)
{
    const QByteArray twoHoles = collars("DH1,0,0,100,200,0,90\n");
    // Surveys listed first still join collars of a later source.
    Configuration c;
    c.sources.append(drilltest::surveySource(file("s.csv", "HoleID,Depth,Azimuth,Dip\nDH1,10,0,90\n")));
    c.sources.append(drilltest::collarSource(file("c.csv", twoHoles.constData())));
    // A survey row can be matched only once its collar is known, so collars have to be read first
    // whatever their place in the list.
    LoadResult r = load(c);
    ASSERT_EQ(r.holes.size(), 1) << r.error.toStdString();
    EXPECT_EQ(r.holes[0].surveys.size(), 1);

    c.sources.removeAt(1);
    // Surveys without any collar source are an error, while a configuration with no sources at all
    // loads as empty without one.
    EXPECT_EQ(load(c).error, QStringLiteral("Load collars before surveys/logs: configure a collar source."));
    EXPECT_TRUE(load(Configuration()).error.isEmpty());

    // first and second are the From and To cells of the one DH1 row in each log file.
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        const char* units;  // of the second source's channel
        bool secondNumeric;
        const char* error;
    };
    // 0 to 5 and 5 to 10 share a bound without overlapping, 4 to 10 overlaps, and two points at 5
    // clash although they have no length. With ppm the second channel is a separate one, so
    // neither the equal interval nor the text type is a conflict.
    const Case cases[] = {
        {"touching intervals", "0,5", "5,10", "", true, ""},
        {"overlapping intervals", "0,5", "4,10", "", true,
         "Hole DH1, channel cu: duplicate depths or overlapping log intervals across sources; separate competing "
         "runs/channels."},
        {"same point", "5,5", "5,5", "", true,
         "Hole DH1, channel cu: duplicate depths or overlapping log intervals across sources; separate competing "
         "runs/channels."},
        {"numeric and text", "0,5", "5,10", "", false,
         "Channel cu: competing numeric/text definitions across sources; use distinct channel names."},
        {"other units are another channel", "0,5", "0,5", "ppm", false, ""},
    };
    for (const Case& test : cases) {
        Configuration two;
        two.sources.append(drilltest::collarSource(file("c.csv", twoHoles.constData())));
        two.sources.append(drilltest::intervalLogSource(
            file("a.csv", (QByteArray("HoleID,From,To,Cu\nDH1,") + test.first + ",1\n").constData()),
            {drilltest::channel(QStringLiteral("Cu"))}));
        // " cu " and "Cu" are one channel once trimmed and case-folded, which is why the messages
        // say cu. Without that, the clashes in the table would go unnoticed.
        Channel second = drilltest::channel(QStringLiteral(" cu "), test.secondNumeric);
        second.units = QLatin1String(test.units);
        two.sources.append(drilltest::intervalLogSource(
            file("b.csv", (QByteArray("HoleID,From,To, cu \nDH1,") + test.second + ",7\n").constData()), {second}));
        const LoadResult result = load(two);
        EXPECT_EQ(result.error, QString::fromUtf8(test.error)) << test.name;
        // The first character is zero just for an empty string, so holes must be missing exactly
        // where an error is expected.
        EXPECT_EQ(result.holes.isEmpty(), *test.error != 0) << test.name;
    }
}

TEST_F(DrillingLoadTest, DiagnosticsStopAtOneHundredWhileCountsGoOn)
{
    QByteArray text(kHeader);
    text += "DH1,0,0,1,5,0,90\n";
    // East is x, so each of these rows is rejected with a message: 150 messages for 100 places.
    for (int i = 0; i < 150; ++i)
        text += "BAD,x,0,1,5,0,90\n";
    const LoadResult r = load(configuration(text.constData()));
    EXPECT_EQ(r.diagnostics.size(), 100);
    // The good row plus 150 bad ones; a count taken from the diagnostics would stop at 100.
    EXPECT_EQ(r.sourceStatistics[0].rows, 151);
    EXPECT_EQ(r.sourceStatistics[0].rejected, 150);
    // The list does not show that it was cut, so the summary has to say it.
    EXPECT_EQ(r.summary(), QStringLiteral("1 holes; 151 rows: 1 accepted, 150 rejected, 0 unmatched; 0 null cells; "
                                          "0 numeric and 0 text values; 0 holes without RL. Diagnostics limited to "
                                          "the first 100; statistics are uncapped."));

    // A failure message that finds the list full still ends the load.
    text += "DH1,0,0,1,5,0,90\n";
    const LoadResult failed = load(configuration(text.constData()));
    EXPECT_EQ(failed.diagnostics.size(), 100);
    EXPECT_TRUE(failed.error.contains(QStringLiteral("duplicate collar hole ID DH1")));
}
