/*
 * Writes colour legends, histograms and RGB composite legends as SVG into temporary folders and
 * checks the text that lands on disk. Most checks pick lines out of the file with linesMatching()
 * and compare them literally, so coordinates, number formats and attribute order are all part of
 * what is fixed here. Refused or failed writes must return false, set a message and leave the
 * target as it was. The tick helpers behind the labels are also tested directly.
 */
#include "processing/LegendFiles.h"
#include "processing/RgbCompositeLegend.h"

#include "export/ColourBarTicks.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace processing;

QString svgText(const QString& path)
{
    return QString::fromUtf8(sectiontest::fileBytes(path));
}

// The document parses as XML and its root is an svg element.
bool isSvgXml(const QString& text)
{
    QXmlStreamReader reader(text);
    bool root = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && !root)
            root = reader.name() == QStringLiteral("svg");
    }
    // atEnd() is true after a parse error as well, so the loop ends on malformed text too and
    // hasError() tells the two cases apart.
    return root && !reader.hasError();
}

// The pattern may match anywhere in a line unless it is anchored, and hits keep their order in the
// file, so callers can rely on the first hit being the first one drawn.
QStringList linesMatching(const QString& text, const QString& pattern)
{
    QStringList found;
    const QRegularExpression expression(pattern);
    for (const QString& line : text.split(u'\n')) {
        if (expression.match(line).hasMatch())
            found << line;
    }
    return found;
}

// Compares the whole file, so a change of layout, wording or blanks in the writer needs the same
// change here. Three colours give stops at 0, 50 and 100 percent, and the gradient runs from y = 1
// to y = 0, which puts the first colour at the bottom.
TEST(LegendFiles, ThreeColourVerticalLegendLineByLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("legend.svg");
    // The old text must be gone after a successful write.
    QString error = QStringLiteral("old");
    ASSERT_TRUE(writeLegendSvg(path, {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}, 0, 100, QString(), 0,
                               {1.0, std::nan("")}, &error, QStringLiteral("A & B"), QString()));
    EXPECT_TRUE(error.isEmpty());
    // Stands in for FONT in the expected lines; the replacement is made once, after they are
    // joined.
    const QString font = QStringLiteral("Segoe UI, Arial, sans-serif");
    QStringList expected{
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"520\" viewBox=\"0 0 320 520\">",
        "  <defs>",
        "    <linearGradient id=\"lut\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">",
        "      <stop offset=\"0.0000%\" stop-color=\"#ff0000\"/>",
        "      <stop offset=\"50.0000%\" stop-color=\"#00ff00\"/>",
        "      <stop offset=\"100.0000%\" stop-color=\"#0000ff\"/>",
        "    </linearGradient>",
        "  </defs>",
        "  <rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"white\"/>",
        "  <!-- Font size control: edit font-size on #font-root. -->",
        "  <g id=\"font-root\" font-size=\"22\" font-family=\"Segoe UI, Arial, sans-serif\">",
        "  <!-- Editable labels are grouped here near the top of the SVG source for easy editing. -->",
        "  <!-- #grid-title is visible by default. -->",
        "  <text id=\"grid-title\" x=\"160\" y=\"30\" text-anchor=\"middle\" font-family=\"FONT\" font-size=\"1.167em\" "
        "font-weight=\"600\" fill=\"#222222\">A &amp; B</text>",
        "  <!-- #data-type (for example, Grid value) is hidden by default. -->",
        "  <!-- Remove style=\"display:none\" on #data-type to show it. -->",
        "  <text id=\"data-type\" x=\"160\" y=\"488\" text-anchor=\"middle\" font-family=\"FONT\" font-size=\"0.917em\" "
        "fill=\"#333333\" style=\"display:none\">Data Type</text>",
        "  <!-- #units-label is hidden by default. -->",
        "  <!-- Remove style=\"display:none\" on #units-label to show units. -->",
        "  <text id=\"units-label\" x=\"160\" y=\"506\" text-anchor=\"middle\" font-family=\"FONT\" font-size=\"0.917em\" "
        "fill=\"#333333\" style=\"display:none\">[Units]</text>",
        "  <rect x=\"80\" y=\"52\" width=\"40\" height=\"400\" fill=\"url(#lut)\" stroke=\"black\" stroke-width=\"1\"/>",
    };
    // The bar starts at y = 52 and is 400 high, so the low end sits at 452 and each quarter of the
    // range moves a tick up by 100: the label 25 is at 452 - 0.25 * 400 = 352.
    const int ys[5] = {452, 352, 252, 152, 52};
    const char* labels[5] = {"0", "25", "50", "75", "100"};
    for (int k = 0; k < 5; ++k) {
        expected << QStringLiteral("  <line x1=\"120\" y1=\"%1\" x2=\"128\" y2=\"%1\" stroke=\"black\"/>").arg(ys[k]);
        expected << QStringLiteral("  <text x=\"134\" y=\"%1\" dominant-baseline=\"middle\" font-family=\"FONT\" "
                                   "font-size=\"1em\">%2</text>")
                        .arg(ys[k])
                        .arg(QLatin1String(labels[k]));
    }
    // The empty last entry makes join() put a line end after the closing tag.
    expected << "  </g>" << "</svg>" << "";
    EXPECT_EQ(svgText(path), expected.join(u'\n').replace(QStringLiteral("FONT"), font));
    EXPECT_TRUE(isSvgXml(svgText(path)));
}

TEST(LegendFiles, TickTables)
{
    // Without quantiles the ticks divide lo to hi evenly and the values play no part: 0 to 10 with
    // five ticks steps by 10 / 4 = 2.5. An empty range such as 5 to 5 gives 0 to 100. With
    // quantiles the ticks interpolate between the sorted values: for 1, 2, 3, 4 the second tick is
    // at position 0.25 * 3 = 0.75, hence 1.75. The value 20 is held to hi, 10. A count below two
    // still gives both ends, and quantiles without values fall back to the even division.
    struct Case {
        QList<double> values;
        double lo;
        double hi;
        bool quantile;
        int count;
        QList<double> ticks;
    } cases[] = {
        {{}, 0, 10, false, 5, {0, 2.5, 5, 7.5, 10}},
        {{}, 5, 5, false, 5, {0, 25, 50, 75, 100}},
        {{1, 2, 3, 4}, 0, 10, true, 5, {1, 1.75, 2.5, 3.25, 4}},
        {{1, 2, 3, 20}, 0, 10, true, 2, {1, 10}},
        {{1, std::nan("")}, 0, 10, false, 0, {0, 10}},
        {{}, 0, 10, true, 1, {0, 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exporting::computeColourBarTickValues(c.values, c.lo, c.hi, c.quantile, c.count), c.ticks);
}

TEST(LegendFiles, RefusalsCreateNoFileAndFailedCommitsKeepTheOldOne)
{
    QTemporaryDir dir;
    const QString legend = dir.filePath("l.svg");
    const QString histogram = dir.filePath("h.svg");
    QString error;
    // Each case breaks a single condition, so the message shows which check refused the call. The
    // range must be finite and lo must be below hi; equal ends are refused as well.
    struct LegendCase {
        QList<QRgb> colours;
        double lo;
        double hi;
        const char* message;
    } legends[] = {
        {{}, 0, 1, "Legend was not written because the colour LUT is empty."},
        {{qRgb(1, 2, 3)}, 1, 1, "Legend was not written because the data range is invalid."},
        {{qRgb(1, 2, 3)}, 0, INFINITY, "Legend was not written because the data range is invalid."},
    };
    for (const LegendCase& c : legends) {
        EXPECT_FALSE(writeLegendSvg(legend, c.colours, c.lo, c.hi, {}, 1, {}, &error, {}, {}));
        EXPECT_EQ(error, QString::fromUtf8(c.message));
    }
    // An empty value list and a list without one finite number are different refusals with
    // different messages. A reversed range, 1 to 0, is refused and not swapped.
    struct HistogramCase {
        QList<double> values;
        QList<QRgb> colours;
        double lo;
        double hi;
        const char* message;
    } histograms[] = {
        {{}, {qRgb(1, 2, 3)}, 0, 1, "Histogram was not written because there are no values."},
        {{1}, {}, 0, 1, "Histogram was not written because the colour LUT is empty."},
        {{1}, {qRgb(1, 2, 3)}, 1, 0, "Histogram was not written because the data range is invalid."},
        {{std::nan(""), INFINITY}, {qRgb(1, 2, 3)}, 0, 1, "Histogram was not written because all values were invalid."},
    };
    for (const HistogramCase& c : histograms) {
        EXPECT_FALSE(writeHistogramSvg(histogram, c.values, c.colours, c.lo, c.hi, {}, false, &error, {}, {}));
        EXPECT_EQ(error, QString::fromUtf8(c.message));
    }
    // Checked once after both loops, since all refused calls used the same two paths. Hidden files
    // are listed too, so that a temporary file left behind would show.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A folder that cannot be opened for writing: nothing is written, the message names the path.
    ASSERT_TRUE(QFile(dir.filePath("blocker")).open(QIODevice::WriteOnly));
    // "blocker" is a plain file, so no path can lead through it, whatever rights the user has.
    // That makes the failure the same on each platform.
    const QString blocked = dir.filePath("blocker/l.svg");
    EXPECT_FALSE(writeLegendSvg(blocked, {qRgb(1, 2, 3)}, 0, 1, {}, 1, {}, &error, {}, {}));
    // Just the start of the message is compared, because the reason after the colon comes from the
    // system and differs between platforms.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to write %1: ").arg(QDir::toNativeSeparators(blocked))));
    EXPECT_FALSE(writeHistogramSvg(blocked, {1}, {qRgb(1, 2, 3)}, 0, 1, {}, false, &error, {}, {}));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to write %1: ").arg(QDir::toNativeSeparators(blocked))))
        << error.toStdString();

    // A commit that cannot replace the target (a folder in its place) keeps what is there.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.svg"));
    const QString taken = dir.filePath("taken.svg");
    EXPECT_FALSE(writeLegendSvg(taken, {qRgb(1, 2, 3)}, 0, 1, {}, 1, {}, &error, {}, {}));
    // The folder must survive the failed commit, so the writer may not clear the way by deleting
    // what is there.
    EXPECT_TRUE(QFileInfo(taken).isDir());
    EXPECT_FALSE(writeRgbCompositeLegendSvg(taken, {}, {}, {}, {}, {}, {}, false, &error, {}));
    EXPECT_TRUE(QFileInfo(taken).isDir());

    // A title of blanks counts as none and becomes "Grid". This good file is also the starting
    // point for the refusal that follows, which must leave its text unchanged.
    ASSERT_TRUE(writeLegendSvg(legend, {qRgb(1, 2, 3)}, 0, 1, {}, 1, {}, &error, QStringLiteral("  "), {}));
    const QString before = svgText(legend);
    EXPECT_TRUE(before.contains(QStringLiteral("font-weight=\"600\" fill=\"#222222\">Grid</text>")));
    EXPECT_FALSE(writeLegendSvg(legend, {}, 0, 1, {}, 1, {}, &error, {}, {}));
    EXPECT_EQ(svgText(legend), before);
}

TEST(LegendFiles, HistogramBinsCurveAndLabels)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("h.svg");
    QString error;
    // 0 and values below lo fall into the first bin, hi into the last; one colour for every bar.
    ASSERT_TRUE(writeHistogramSvg(path, {-5, 0, 0.5, 1000000, 1000000, std::nan("")}, {qRgb(0x12, 0x34, 0x56)}, 0,
                                  1000000, QString(), false, &error, QStringLiteral("   "), QString()));
    const QString text = svgText(path);
    EXPECT_TRUE(isSvgXml(text));
    // The bins are 1000000 / 100 = 10000 wide. Bin 0 gets -5, 0 and 0.5, the last bin gets both
    // 1000000s, and the NaN is dropped. The fullest bin is 180 high, so two values against three
    // give 120, with the top at 220 - 120 = 100. Bars are 4 wide, which puts bin 99 at x = 8 + 99
    // * 4 = 404. Empty bins draw no bar.
    EXPECT_EQ(linesMatching(text, QStringLiteral("^  <rect x=\"\\d+\" y")),
              (QStringList{"  <rect x=\"8\" y=\"40\" width=\"4\" height=\"180\" fill=\"#123456\"/>",
                           "  <rect x=\"404\" y=\"100\" width=\"4\" height=\"120\" fill=\"#123456\"/>"}));
    // The title element is the second line that mentions grid-title, hence index 1. value()
    // returns an empty string when there is no such line, so the comparison fails instead of
    // reading past the end.
    EXPECT_EQ(linesMatching(text, QStringLiteral("grid-title")).value(1),
              QStringLiteral("  <text id=\"grid-title\" x=\"215\" y=\"26\" text-anchor=\"middle\" font-family=\"Segoe UI, "
                             "Arial, sans-serif\" font-size=\"1.167em\" font-weight=\"600\" fill=\"#111111\">Grid "
                             "histogram</text>"));
    // The labels below the axis share the height y = 246, which is enough to pick them out.
    const QStringList labels = linesMatching(text, QStringLiteral("y=\"246\""));
    ASSERT_EQ(labels.size(), 5);
    // The outer labels are anchored at their outer edges, start at 8 and end at 408, so their text
    // does not run past the plot.
    EXPECT_TRUE(labels[0].contains(QStringLiteral("x=\"8.00\" y=\"246\" text-anchor=\"start\"")));
    EXPECT_TRUE(labels[0].endsWith(QStringLiteral(">0</text>")));
    // Seven digits at the end would touch "750000": four significant digits instead.
    EXPECT_TRUE(labels[1].endsWith(QStringLiteral(">2.5e+05</text>"))) << labels[1].toStdString();
    // With four significant digits a number of 10000 or more turns to exponent form, so 1000000
    // reads 1e+06.
    EXPECT_TRUE(labels[4].contains(QStringLiteral("x=\"408.00\" y=\"246\" text-anchor=\"end\"")));
    EXPECT_TRUE(labels[4].endsWith(QStringLiteral(">1e+06</text>"))) << labels[4].toStdString();
    // Linear: the curve is the diagonal from the bottom left to the top right.
    const QString curve = linesMatching(text, QStringLiteral("<polyline")).value(0);
    // The plot is 400 wide and 180 high: the curve begins at (8, 220), the value 0, and ends at
    // (408, 40), the full count.
    EXPECT_TRUE(curve.contains(QStringLiteral("points=\"8.00,220.00 12.17,")));
    EXPECT_TRUE(curve.contains(QStringLiteral(" 408.00,40.00\"")));

    // Labels that cannot fit at any decimals fall back to four significant digits.
    ASSERT_TRUE(writeHistogramSvg(path, {1}, {qRgb(0, 0, 0)}, 0, 1e12, {}, false, &error, {}, {}));
    QStringList texts;
    // The first section() drops all up to the first '>', the second cuts at the next '<', and the
    // label text remains.
    for (const QString& line : linesMatching(svgText(path), QStringLiteral("y=\"246\"")))
        texts << line.section(u'>', 1).section(u'<', 0, 0);
    EXPECT_EQ(texts, (QStringList{"0", "2.5e+11", "5e+11", "7.5e+11", "1e+12"}));

    // Equalised: the curve follows the cumulative counts (half the values in bin 0, half in bin 99).
    ASSERT_TRUE(writeHistogramSvg(path, {0, 0, 1, 1}, {qRgb(0, 0, 0), qRgb(255, 255, 255)}, 0, 1, {}, true, &error, {},
                                  {}));
    const QString equalised = linesMatching(svgText(path), QStringLiteral("<polyline")).value(0);
    // Two of four values lie in bin 0, so the curve starts at half height: 220 - 0.5 * 180 = 130.
    EXPECT_TRUE(equalised.contains(QStringLiteral("points=\"8.00,130.00 ")));
    EXPECT_TRUE(equalised.contains(QStringLiteral(" 408.00,40.00\"")));
    // Both bins hold two values, so both bars have the full height. With two colours the first bin
    // takes the first colour and the last bin the second.
    EXPECT_EQ(linesMatching(svgText(path), QStringLiteral("^  <rect x=\"\\d+\" y")),
              (QStringList{"  <rect x=\"8\" y=\"40\" width=\"4\" height=\"180\" fill=\"#000000\"/>",
                           "  <rect x=\"404\" y=\"40\" width=\"4\" height=\"180\" fill=\"#ffffff\"/>"}));
}

TEST(RgbCompositeLegend, TriangleCellsAxesAndKey)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rgb.svg");
    QString error = QStringLiteral("old");
    // The three tick lists cover the possible inputs: ascending, descending and empty. The names
    // do the same with one that needs escaping, one that is empty and one that is plain.
    ASSERT_TRUE(writeRgbCompositeLegendSvg(path, {0, 25, 50, 75, 100}, {9, 6, 3}, {}, QStringLiteral("Ch <1>"),
                                           QString(), QStringLiteral("Mag"), false, &error, QStringLiteral("  ")));
    EXPECT_TRUE(error.isEmpty());
    const QString text = svgText(path);
    EXPECT_TRUE(isSvgXml(text));
    const QStringList cells = linesMatching(text, QStringLiteral("<polygon .*stroke-width=\"0.25\""));
    // The triangle is cut into 18 rows that hold 1, 3, 5 and so on up to 35 cells, which makes 18
    // * 18 = 324.
    ASSERT_EQ(cells.size(), 324);
    // The first cell is the one at the top corner, where blue is full. A row is 380 / 18 = 21.11
    // high and a cell 440 / 18 = 24.44 wide, which gives the corners at y = 161.11 and x = 327.78
    // and 352.22.
    EXPECT_EQ(cells.first(), QStringLiteral("  <polygon points=\"340.00,140.00 327.78,161.11 352.22,161.11\" "
                                            "fill=\"#0e0eff\" stroke=\"#b0b0b0\" stroke-opacity=\"0.30\" "
                                            "stroke-width=\"0.25\"/>"));
    EXPECT_TRUE(cells.first().contains(QStringLiteral("fill=\"#0e0eff\"")));
    // The red corner mirrors the blue one with the two channels exchanged, and no other cell has
    // this colour.
    EXPECT_EQ(linesMatching(text, QStringLiteral("fill=\"#ff0e0e\"")).size(), 1);
    EXPECT_EQ(linesMatching(text, QStringLiteral("points=\"120.00,520.00 560.00,520.00 340.00,140.00\" fill=\"none\"")).size(), 1);

    // Tick labels of one side share a rotation, so the angle selects the axis. The opening bracket
    // in the pattern keeps 62.0 from also matching -62.0.
    auto labelsOf = [&text](const QString& angle) {
        QStringList found;
        for (const QString& line : linesMatching(text, QStringLiteral("font-size=\"0.917em\".*rotate\\(%1 ").arg(angle)))
            found << line.section(u'>', 1).section(u'<', 0, 0);
        return found;
    };
    // Two sides turn their list round: 0 to 100 is written from 100 down, and 9, 6, 3 is written
    // as 3, 6, 9. The side without ticks gets 0 to 100 in steps of 20.
    EXPECT_EQ(labelsOf(QStringLiteral("0.0")), (QStringList{"100", "75", "50", "25", "0"}));
    EXPECT_EQ(labelsOf(QStringLiteral("62.0")), (QStringList{"3", "6", "9"}));
    EXPECT_EQ(labelsOf(QStringLiteral("-62.0")), (QStringList{"0", "20", "40", "60", "80", "100"}));
    EXPECT_EQ(linesMatching(text, QStringLiteral("font-size=\"1.25em\"")).size(), 3);
    // A blank title falls back to this text, and the unnamed green channel to its band number,
    // while the angle brackets in the red name are escaped.
    EXPECT_TRUE(text.contains(QStringLiteral(">RGB composite</text>")));
    EXPECT_TRUE(text.contains(QStringLiteral(">RGB L stretch</text>")));
    EXPECT_TRUE(text.contains(QStringLiteral(">Red : Ch &lt;1&gt;</text>")));
    EXPECT_TRUE(text.contains(QStringLiteral(">Green : Band 2</text>")));
    EXPECT_TRUE(text.contains(QStringLiteral(">Blue : Mag</text>")));

    // The flag asks for descending order. NaN is dropped first; then a list that runs the wrong
    // way is reversed as a whole. It is not sorted, which is why 1, 9, 5 stays as it is.
    EXPECT_EQ(orientAxisTicks({}, true), (QList<double>{100, 80, 60, 40, 20, 0}));
    EXPECT_EQ(orientAxisTicks({5, std::nan(""), 1}, false), (QList<double>{1, 5}));
    EXPECT_EQ(orientAxisTicks({1, 9, 5}, false), (QList<double>{1, 9, 5}));
}

}  // namespace
