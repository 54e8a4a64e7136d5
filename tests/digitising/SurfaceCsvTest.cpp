/*
 * Checks the CSV form of a digitised surface: the file name made from a CDI path, the header
 * rules, the reading of untidy files, and the text written from nodes. Reading and writing are
 * tested apart against fixed text and then joined in a round trip, where nodes are written, read
 * and written again to the same bytes. Files are made in temporary folders, and cells that hold no
 * number are expected back as NaN.
 */
#include "digitising/SurfaceCsv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using core::kNaN;
using namespace core::digitising;

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// The default path matters for the result: nodes without a line name are written with its base
// name, L7.
QString rowsText(const QList<Node>& nodes, const QString& cdiPath = QStringLiteral("/p/L7.cdi"))
{
    return QString::fromUtf8(surfaceCsvText(nodes, nullptr, cdiPath, 0, 1.0));
}

TEST(SurfaceCsv, FileNamesFromTheCdiPath)
{
    // Characters that are not fit for file names become one underscore each, so "<>" gives two.
    // Only the last suffix is cut, which keeps the ".x" in the last case, and an empty path falls
    // back to line_1.
    const struct {
        const char* cdi;
        int surface;
        const char* expected;
    } cases[] = {
        {"/data/L1001.cdi", 2, "L1001-inter2.csv"},
        {"/data/<>.cdi", 1, "__-inter1.csv"},
        {"", 1, "line_1-inter1.csv"},
        {"L20", 3, "L20-inter3.csv"},  // an archive line id
        {"/data/a:b|c.x.cdi", 1, "a_b_c.x-inter1.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(surfaceCsvPath(QString::fromUtf8(c.cdi), c.surface), QString::fromUtf8(c.expected)) << c.cdi;
}

TEST(SurfaceCsv, HeaderNeedsLineStationAndRl)
{
    SurfaceCsvColumns c;
    EXPECT_FALSE(parseSurfaceCsvHeader({}, c));
    EXPECT_FALSE(parseSurfaceCsvHeader({"Station", "RL", "East"}, c));
    // Names match without regard to case, outer blanks or separators, and an empty cell is
    // skipped. RL appears at 2 and 5, so 5 is kept; a column that is not found, like Original,
    // stays at -1.
    ASSERT_TRUE(parseSurfaceCsvHeader({"Line Key", " AUTO_PICK_MODE", "  rl ", "Station", "", "RL"}, c));
    EXPECT_EQ(c.line, 0);
    EXPECT_EQ(c.autoPickMode, 1);
    EXPECT_EQ(c.rl, 5);  // the later cell wins
    EXPECT_EQ(c.original, -1);

    for (const char* yes : {"1", " TRUE", "yes"})
        EXPECT_TRUE(parseCsvBool(QString::fromLatin1(yes))) << yes;
    // Words outside the accepted ones count as false without an error, even "y" and "2".
    for (const char* no : {"", "0", "y", "2"})
        EXPECT_FALSE(parseCsvBool(QString::fromLatin1(no))) << no;
}

TEST(SurfaceCsv, ReadsCommentsShortRowsAndDerivedCells)
{
    QTemporaryDir dir;
    // Comments and blank lines before the header are skipped, and so is the "#" line after it. A
    // line with blanks before the "#" is data, so four nodes come out.
    const QString path = writeFile(dir, "a.csv",
                                   "# written by hand\n"
                                   "\n"
                                   "Line,Station,RL,Resistivity,LogRes,AutoPickMode,AutoPickPrimary,AutoPickSecondary\n"
                                   "#comment\n"
                                   "L1,10,100,,2,FixedDepth,25,3\n"
                                   "L1,20\n"
                                   "  #read as data\n"
                                   "L1,x,5,,,ConductiveTop,1.2,\n");
    QList<Node> nodes;
    ASSERT_EQ(readSurfaceCsvFile(path, nodes), SurfaceCsvRead::Read);
    ASSERT_EQ(nodes.size(), 4);
    // The Resistivity cell is empty, so the value comes from LogRes: 10 to the power 2 is 100.
    EXPECT_DOUBLE_EQ(nodes[0].resistivity, 100);
    EXPECT_EQ(nodes[0].autoPickRule.mode, AutoPickFixedDepth);
    EXPECT_TRUE(std::isnan(nodes[0].autoPickRule.primary));  // derived from the node's position
    EXPECT_DOUBLE_EQ(nodes[0].autoPickRule.secondary, 3);
    EXPECT_FALSE(nodes[0].original);  // no Original column
    // The row ends after the station; the cells it lacks read as unset instead of making the file
    // unreadable.
    EXPECT_DOUBLE_EQ(nodes[1].station, 20);
    EXPECT_TRUE(std::isnan(nodes[1].rl));
    EXPECT_EQ(nodes[2].line, "#read as data");
    // A cell that is not a number gives NaN, but the row is kept. Its primary value 1.2 is kept
    // too, since only FixedDepth drops that cell.
    EXPECT_TRUE(std::isnan(nodes[3].station));
    EXPECT_DOUBLE_EQ(nodes[3].autoPickRule.primary, 1.2);

    // An empty file or a bare header is a valid surface without nodes. Only a header lacking a
    // required column is Unreadable, the result that must stay apart from Missing so that a file
    // with foreign content is not taken for a new one.
    const struct {
        const char* name;
        QByteArray text;
        SurfaceCsvRead expected;
        int nodes;
    } files[] = {
        {"refused.csv", "Station,RL,East\nL1,10,100\n", SurfaceCsvRead::Unreadable, 0},
        {"header.csv", "Line,Station,RL\n", SurfaceCsvRead::Read, 0},
        {"empty.csv", "", SurfaceCsvRead::Read, 0},
    };
    for (const auto& f : files) {
        QList<Node> read;
        EXPECT_EQ(readSurfaceCsvFile(writeFile(dir, f.name, f.text), read), f.expected) << f.name;
        EXPECT_EQ(read.size(), f.nodes) << f.name;
    }
    QList<Node> none;
    EXPECT_EQ(readSurfaceCsvFile(dir.filePath("missing.csv"), none), SurfaceCsvRead::Missing);
    EXPECT_EQ(readSurfaceCsvFile(dir.path(), none), SurfaceCsvRead::Unreadable);  // a folder in its place
}

TEST(SurfaceCsv, WrittenFileReadsBackNodeForNodeAndWritesAgainByteForByte)
{
    // The values have more digits than the file keeps, and the two line names need quoting, one
    // for its comma and one for its quotes.
    Node a;
    a.station = 100.26;
    a.rl = 250.04;
    a.east = 500000.06;
    a.north = 7000000.0;
    a.resistivity = 0;  // no line: LogRes of the floor
    a.depth = 12.3;
    a.layer = 2;
    a.conductance = 1.5;
    a.line = QStringLiteral("A,B");
    a.endPoint = true;
    a.autoPickRule = {AutoPickFixedDepth, 25, kNaN, kNaN, false};
    Node b;
    b.station = 200;
    b.rl = 240;
    b.resistivity = 1000;
    b.line = QStringLiteral("say \"x\"");
    b.original = false;
    b.autoPickStop = true;
    b.autoPickRule = {AutoPickConductiveTop, 1.25, 0.5, kNaN, true};
    Node c;
    c.station = 300;  // no line name: the file's line name

    const QString text = rowsText({a, b, c});
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], QString::fromLatin1(kSurfaceCsvHeader));
    // Lengths are rounded to one decimal, 100.26 to 100.3 and 250.04 to 250.0. A resistivity of 0
    // has no logarithm, so LogRes is that of 1e-12, which is -12. The primary value 25 is left
    // empty because the mode is FixedDepth.
    EXPECT_EQ(lines[1], "\"A,B\",100.3,500000.1,7000000.0,250.0,100.3,,0.000,12.3,2.000,1.500,1,1,-12.000000,FixedDepth,,,,0,0");
    // Unset numbers become empty cells, not "nan", and the missing line name becomes L7.
    EXPECT_EQ(lines[3], "L7,300.0,,,,300.0,,,,,,0,1,,None,,,,0,0");

    QTemporaryDir dir;
    const QString path = writeFile(dir, "round.csv", text.toUtf8());
    QList<Node> read;
    ASSERT_EQ(readSurfaceCsvFile(path, read), SurfaceCsvRead::Read);
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[0].line, "A,B");
    EXPECT_EQ(read[1].line, "say \"x\"");
    EXPECT_EQ(read[2].line, "L7");
    EXPECT_TRUE(std::isnan(read[0].autoPickRule.primary));
    EXPECT_EQ(read[1].autoPickRule.mode, AutoPickConductiveTop);
    EXPECT_TRUE(read[1].autoPickStop);
    EXPECT_TRUE(read[1].autoPickRule.interpolate);
    EXPECT_FALSE(read[1].original);
    EXPECT_DOUBLE_EQ(read[1].autoPickRule.secondary, 0.5);
    // Holds because rounding happens once: 100.3 read back is written as 100.3 again. Saving an
    // unedited surface therefore does not alter its file.
    EXPECT_EQ(rowsText(read), text);
}

}  // namespace
