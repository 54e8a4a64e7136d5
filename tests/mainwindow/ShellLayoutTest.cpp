/*
 * Checks the functions that turn stored settings, palettes and layout measurements into panel
 * orders, heights, style sheets, titles and log text. Most tests build their input by hand and
 * compare the result exactly, so a change in wording, spacing or rounding shows up as a failure.
 * The snapshots are plain structs filled field by field, and no window is created. The last test
 * works on process state, an environment variable and a log file, so its steps depend on their
 * order.
 */
#include "mainwindow/DockDiagnostics.h"
#include "mainwindow/ShellLayout.h"

#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVariant>

#include <gtest/gtest.h>

#include <limits>

using namespace mainwindow;

TEST(FixedShellPanels, StoredOrderIsReadLeniently)
{
    // Names are trimmed and matched without regard to case. Blanks, unknown names and repeats are
    // dropped, and panels not named follow in the default order: the first row keeps section and
    // profile, then gains lineplot and linecontext.
    const struct {
        const char* stored;
        QStringList order;
    } cases[] = {
        {"Section, ,PROFILE,bogus,section", {"section", "profile", "lineplot", "linecontext"}},
        {"", {"profile", "lineplot", "linecontext", "section"}},
        {"linecontext,lineplot,section,profile", {"linecontext", "lineplot", "section", "profile"}},
        {",,,", {"profile", "lineplot", "linecontext", "section"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsePanelOrder(QString::fromLatin1(c.stored)), c.order) << c.stored;
    EXPECT_EQ(fixedShellPanelTitle("linecontext"), "Line context map");
    EXPECT_EQ(fixedShellPanelTitle("anything"), "Line plot");
}

TEST(FixedShellPanels, EnsurePanelHeightTakesFromTheLargestAndCapsAt300)
{
    // Four visible panels in 1000 px with 4 px handles: the share is 247.
    auto sizes = ensurePanelHeightSizes({600, 300, 60, 28}, {true, true, true, true}, 3, 1000, 4);
    // The panel at index 3 has 28 and needs 219 more to reach 247. All of it comes from the
    // largest: 600 - 219 = 381.
    ASSERT_TRUE(sizes);
    EXPECT_EQ(*sizes, (QList<int>{381, 300, 60, 247}));

    // Two visible panels in 1000 px: min(498, 300) = 300; the hidden one gives nothing.
    sizes = ensurePanelHeightSizes({0, 900, 500, 40}, {false, true, false, true}, 3, 1000, 4);
    // The panel needs 260 more, so 900 becomes 640. The 500 belongs to a hidden panel and stays as
    // it was.
    ASSERT_TRUE(sizes);
    EXPECT_EQ(*sizes, (QList<int>{0, 640, 500, 300}));

    // Nobody above the target: the panel grows, the others keep their size.
    sizes = ensurePanelHeightSizes({250, 250, 100}, {true, true, true}, 2, 800, 4);
    // The target is (800 - 8) / 3 = 264. The result adds up to 764, so the sizes need not fill the
    // splitter.
    ASSERT_TRUE(sizes);
    EXPECT_EQ(*sizes, (QList<int>{250, 250, 264}));

    // An empty result means there is nothing to apply: the panel already has 400, above the cap of
    // 300. The next call gets the same answer for an index outside the lists.
    EXPECT_FALSE(ensurePanelHeightSizes({400, 400}, {true, true}, 1, 804, 4));
    EXPECT_FALSE(ensurePanelHeightSizes({400, 400}, {true, true}, 5, 804, 4));
}

TEST(SplitterStyle, OneMarkerBlockWhateverTheRepeats)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(242, 244, 247));
    light.setColor(QPalette::Highlight, QColor(10, 20, 30));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(34, 37, 42));
    // The lightness of the window colour decides the handle colour; the highlight colour goes into
    // the block with an alpha of 120.
    EXPECT_EQ(splitterHandleColour(light), "palette(mid)");
    EXPECT_EQ(splitterHandleColour(dark), "transparent");
    EXPECT_TRUE(splitterStyleBlock(light).contains("rgba(10, 20, 30, 120)"));

    QString sheet = QStringLiteral("QLabel { color: red; }");
    // Each pass feeds the previous sheet back in, so the old block has to be replaced, not joined
    // by another. The last pass, i = 4, uses the light palette.
    for (int i = 0; i < 5; ++i)
        sheet = withSplitterStyleBlock(sheet, splitterStyleBlock(i % 2 ? dark : light));
    EXPECT_EQ(sheet.count(kSplitterStyleBegin), 1);
    EXPECT_EQ(sheet.count(kSplitterStyleEnd), 1);
    EXPECT_TRUE(sheet.startsWith("QLabel { color: red; }\n"));
    EXPECT_TRUE(sheet.contains("background: palette(mid);"));  // the last one was light
    EXPECT_EQ(withSplitterStyleBlock(sheet, splitterStyleBlock(light)), sheet);
}

TEST(SplitterStyle, HandleWidthTable)
{
    // A value that does not convert to a positive integer falls back to 8, while numeric text such
    // as "6" is accepted.
    const struct {
        QVariant property;
        int width;
    } cases[] = {{QVariant(), 8}, {QVariant(0), 8}, {QVariant(-3), 8}, {QVariant("wide"), 8},
                 {QVariant(4), 4}, {QVariant("6"), 6}};
    for (const auto& c : cases)
        EXPECT_EQ(splitHandleWidth(c.property), c.width) << c.property.toString().toStdString();
}

TEST(AlignmentReport, SectionHiddenIsNeverOk)
{
    AlignmentMeasurement m;
    m.profileWindow = m.profileVisible = m.profileWindowVisible = true;
    m.sectionVisible = false;
    m.overlap = 0.9;
    const QStringList lines = alignmentReport(m).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "align | pw=1 | pd=0 | sd=0 | fix=1 | pv=1 | sv=0 | wv=1 | tab=0");
    EXPECT_EQ(lines[1], "ov=0.90 | above=0 | ok=0");
    // The differences dL, dR and dC are left out until rectsValid is set.
    EXPECT_EQ(lines[2], "inL=0 | inR=0");

    m.sectionVisible = true;
    m.above = true;
    m.rectsValid = true;
    m.dL = 2.0;
    m.dR = -1.5;
    m.dC = 1.75;
    EXPECT_EQ(alignmentReport(m).split('\n').at(2), "rectValid=1 | dL=2.0 | dR=-1.5 | dC=1.8 | wm=1 | inL=0 | inR=0");
    // NaN has to be printed as such and must not pass as a good overlap, even though the section
    // is visible by now.
    m.overlap = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(alignmentReport(m).split('\n').at(1), "ov=nan | above=1 | ok=0");
}

TEST(LayoutStage, FieldsBeforeAndAfterData)
{
    LayoutStageSnapshot s;
    s.stage = "showEvent.begin";
    s.count = 1;
    s.windowWidth = 1280;
    s.windowHeight = 720;
    s.centerVisible = true;
    s.centerWidth = 600;
    s.centerHeight = 500;
    s.profileHostVisible = true;
    // False and unset are different states: this one prints 0, while the section host, which is
    // not assigned, prints na.
    s.linePlotHostVisible = false;
    EXPECT_EQ(layoutStageFields(s),
              "stage=showEvent.begin n=1 fixed=1 winVisible=0 winSize=1280x720 leftCollapsed=0 rightCollapsed=0 "
              "centerVisible=1 centerSize=600x500 profileHostVisible=1 sectionHostVisible=na linePlotHostVisible=0 "
              "profileWin=0 linePlotWin=0 viewValid=0");
    // Clearing the visibility also drops centerSize from the text, although the width and height
    // still hold 600 and 500.
    s.centerVisible.reset();
    s.view = LayoutStageSnapshot::View{true, 100, 2100, -300, 120.5, 62, 12};
    EXPECT_TRUE(layoutStageFields(s).endsWith(
        "centerVisible=na profileHostVisible=1 sectionHostVisible=na linePlotHostVisible=0 profileWin=0 linePlotWin=0 "
        "viewValid=1 viewL=100.000 viewR=2100.000 viewT=-300.000 viewB=120.500 insetL=62 insetR=12"));
}

TEST(WindowTitle, Parts)
{
    EXPECT_EQ(windowTitleText("4.1.14", " Musgrave ", "/data/p1"), "Tessaron v4.1.14 Musgrave /data/p1");
    // With an empty project name, the last part of the path stands in for it.
    EXPECT_EQ(windowTitleText("4.1.14", "", "/data/p1"), "Tessaron v4.1.14 p1 /data/p1");
    EXPECT_EQ(windowTitleText("4.1.14", "", ""), "Tessaron v4.1.14");
}

// The switch is read once per process: this is the only test here that asks for it.
TEST(DockDiagnostics, SwitchIsReadOnceAndLinesCarryTimeAndThread)
{
    // The variable must be set before the first query, because that answer is kept for the rest of
    // the process. Spaces and case in the value are ignored.
    qputenv("TESSARON_DOCK_DIAG", " Yes ");
    EXPECT_TRUE(dockDiagnosticsEnabled());
    qputenv("TESSARON_DOCK_DIAG", "0");
    EXPECT_TRUE(dockDiagnosticsEnabled());
    qunsetenv("TESSARON_DOCK_DIAG");

    const QString path = dockDiagnosticsLogPath();
    EXPECT_TRUE(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)));
    EXPECT_TRUE(path.endsWith("/dock_diagnostics.log"));
    // Lines are appended to the log, so one left by an earlier run would break the count of two
    // below.
    QFile::remove(path);
    logDockDiagnostic("first");
    logDockDiagnostic("second");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\S* \[tid=\d+\] first$)")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
}
