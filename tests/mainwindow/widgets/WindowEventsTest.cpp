/*
 * Drives a MainWindow through events, timers and palette changes and checks what it does to its
 * own widgets and to the recording fakes around it. Most of the work under test is deferred to
 * timers, so the tests turn the event loop between a trigger and its check. Opening a window also
 * leaves entries in the fakes, which is why logs are cleared or the window settled before anything
 * is counted. Later expectations in a test often build on counts left by earlier steps, so the
 * order of steps matters.
 */
#include "WindowFixture.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowStartupOverlay.h"
#include "mainwindow/commands/StationRangeCommands.h"

#include "GeometryFixtures.h"

#include "mainwindow/ShellLayout.h"

#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QSplitterHandle>

#include <limits>

using namespace shelltest;

TEST_F(WindowTest, SplitterStyleKeepsOneMarkerBlock)
{
    MainWindow* window = makeWindow(false);
    window->setStyleSheet(QStringLiteral("QLabel#Custom { color: red; }"));
    window->applySplitterStyle();
    // Alternating the two colours makes each palette differ from the previous round's, so the
    // rounds are real changes. Rounds 0 to 4 use indexes 0, 1, 0, 1, 0 and so end on the light
    // one.
    const QColor windows[] = {QColor(242, 244, 247), QColor(34, 37, 42)};
    for (int i = 0; i < 5; ++i) {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, windows[i % 2]);
        window->setPalette(palette);  // PaletteChange reaches event()
    }
    const QString sheet = window->styleSheet();
    // One begin and one end marker after an explicit call and five palette changes show that the
    // block is replaced, not appended. The caller's own rule must survive in front of it.
    EXPECT_EQ(sheet.count(mainwindow::kSplitterStyleBegin), 1);
    EXPECT_EQ(sheet.count(mainwindow::kSplitterStyleEnd), 1);
    EXPECT_TRUE(sheet.startsWith("QLabel#Custom { color: red; }"));
    EXPECT_TRUE(sheet.contains("background: palette(mid);"));  // the last palette was light
}

TEST_F(WindowTest, SplitterHandlesTakeTheirWidthAndHover)
{
    MainWindow* window = makeWindow(false);
    // Only a usable positive number is taken as the width: 4 gives 4, while 0, text and an unset
    // property all fall back to 8.
    const struct {
        QVariant property;
        int width;
    } cases[] = {{QVariant(0), 8}, {QVariant("wide"), 8}, {QVariant(4), 4}, {QVariant(), 8}};
    QList<QSplitter*> splitters;
    for (const auto& c : cases) {
        auto* splitter = new QSplitter(window->centralWidget());
        // Two children are needed for a handle the user can grab: handle(0) is always hidden in
        // Qt, and handle(1) lies between the two widgets.
        splitter->addWidget(new QWidget);
        splitter->addWidget(new QWidget);
        if (c.property.isValid())
            splitter->setProperty("qirSplitHandleWidth", c.property);
        splitters.append(splitter);
    }
    window->applySplitterStyle();
    for (int i = 0; i < splitters.size(); ++i)
        EXPECT_EQ(splitters[i]->handleWidth(), cases[i].width) << i;
    EXPECT_EQ(window->centerPanelsSplitter()->handleWidth(), 4);

    QSplitterHandle* handle = splitters[0]->handle(1);
    EXPECT_TRUE(handle->property("qirSplitHoverTarget").toBool());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(handle, &enter);
    const QColor highlight = window->palette().color(QPalette::Highlight);
    // The expected colour is built from the window's own palette, since the highlight differs
    // between platforms and themes.
    EXPECT_EQ(handle->styleSheet(), QStringLiteral("background-color: rgba(%1, %2, %3, 120); border: none;")
                                        .arg(highlight.red())
                                        .arg(highlight.green())
                                        .arg(highlight.blue()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(handle, &leave);
    EXPECT_TRUE(handle->styleSheet().startsWith("background: "));
}

TEST_F(WindowTest, AlignmentReportWithTheSectionHidden)
{
    MainWindow* window = makeWindow();
    settle();
    fakes.views->profileExists = true;
    fakes.sections->populated = mainwindow::SectionSlotView{};
    window->shellPanels().fixedShellPanelByName("section")->hide();
    // Drops whatever opening the window or hiding the panel reported, so the single report counted
    // below comes from the explicit alignment.
    fakes.sections->reports.clear();
    window->shellPanels().alignSidePanels();
    ASSERT_EQ(fakes.sections->reports.size(), 1);
    const QStringList lines = fakes.sections->reports.first().split('\n');
    EXPECT_TRUE(lines[0].contains("sv=0"));
    EXPECT_TRUE(lines[1].endsWith("ok=0"));
    EXPECT_EQ(lines[2], "inL=0 | inR=0");
    EXPECT_TRUE(fakes.log->calls.contains("publishAlignmentReport 1"));

    // profileExists stays true, so the emptied section slot alone is what suppresses the report.
    // The list is not cleared, hence a count still at 1.
    fakes.sections->populated.reset();
    window->shellPanels().alignSidePanels();
    EXPECT_EQ(fakes.sections->reports.size(), 1);  // nothing shows data: no report
}

TEST_F(WindowTest, StartupOverlayStaysUntilLoadsSettle)
{
    fakes.log->calls.clear();
    MainWindow* window = makeWindow(false);
    // Set before the window is shown: the first load waits for the event loop, which
    // makeWindow(false) does not turn.
    fakes.load->overrideState = mainwindow::ProjectLoadState{true, false, false, true};  // a line still loading
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle(150);
    ASSERT_NE(window->startup().startupOverlay(), nullptr);
    EXPECT_TRUE(window->startup().startupOverlay()->isVisible());
    EXPECT_EQ(window->startup().startupOverlay()->text(), "Loading workspace...");
    EXPECT_EQ(window->startup().startupOverlay()->geometry().size(), window->centerPanelsSplitter()->size());
    EXPECT_TRUE(window->startupRefreshPending());

    // The load completes and asks for the visible lines: the next settle check removes it.
    fakes.load->overrideState = mainwindow::ProjectLoadState{true, false, false, false};
    // Starts the visible lines' timer, so the direct refresh that follows finds work still pending
    // and must leave the overlay up, even though the load state already reads as finished.
    window->viewRefresh().scheduleVisibleLinesUpdate();
    window->viewRefresh().refreshVisibleViews();  // the timer is still running: not settled
    EXPECT_NE(window->startup().startupOverlay(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->startup().startupOverlay() == nullptr; }, 2000));
    EXPECT_FALSE(window->startupRefreshPending());
    EXPECT_TRUE(fakes.log->calls.contains("updateVisibleLines"));
}

TEST_F(WindowTest, LinePlotRefreshOncePerBurst)
{
    MainWindow* window = makeWindow();
    settle();
    fakes.views->linePlotExists = true;
    fakes.log->calls.clear();
    // A burst with events delivered between, well within the refresh's delay on any machine.
    for (int i = 0; i < 5; ++i) {
        window->viewRefresh().scheduleLinePlotRefresh();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return fakes.log->count("refreshLinePlotData") > 0; }, 20000));
    QTest::qWait(100);
    QCoreApplication::processEvents();  // a second refresh due by now has run
    EXPECT_EQ(fakes.log->count("refreshLinePlotData"), 1);

    window->shellPanels().fixedShellPanelByName("lineplot")->hide();
    // The count is carried over from the burst, so a value still at 1 means that scheduling for a
    // hidden line plot refreshed nothing.
    window->viewRefresh().scheduleLinePlotRefresh();
    QTest::qWait(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(fakes.log->count("refreshLinePlotData"), 1);
}

// The line context map's station range moves the section to the stations under its own plot.
TEST_F(WindowTest, LineContextRangeCarriedToTheSection)
{
    MainWindow* window = makeWindow();
    settle();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // An empty range and one with a NaN end are both dropped before being remembered, so
    // lastLineContextRange stays unset.
    window->commandModules().stationRanges().lineContextRangeChanged(500, 500);
    window->commandModules().stationRanges().lineContextRangeChanged(nan, 500);
    EXPECT_FALSE(window->commandModules().stationRanges().lastLineContextRange());
    // While the sections are pushing their own range, a change from the map is ignored, even a
    // valid one.
    fakes.sections->pushing = true;
    window->commandModules().stationRanges().lineContextRangeChanged(0, 1000);
    EXPECT_FALSE(window->commandModules().stationRanges().lastLineContextRange());
    fakes.sections->pushing = false;

    // Map plot 500 px wide from x = 50 over stations 0..1000 (0.5 px per station); the section's
    // plot runs from x = 100 to 700.
    fakes.maps->lineContextPlot = QRect(50, 400, 500, 120);
    mainwindow::SectionSlotView slot;
    // The bottom of this view is -300 + 400 = 100, the edge that has to stay put when the view is
    // rescaled.
    slot.viewRect = QRectF(1000, -300, 2000, 400);
    slot.plotAreaGlobal = QRect(100, 600, 600, 200);
    fakes.sections->populated = slot;
    window->commandModules().stationRanges().lineContextRangeChanged(1000, 0);  // reversed: ordered first
    ASSERT_EQ(window->commandModules().stationRanges().lastLineContextRange(), qMakePair(0.0, 1000.0));
    ASSERT_EQ(fakes.sections->appliedRects.size(), 1);
    // At 2 stations per pixel the section's left edge is (100 - 50) * 2 = 100 and its right edge
    // (700 - 50) * 2 = 1300, so the width is 1200. That is 0.6 of the old 2000, so the height
    // becomes 400 * 0.6 = 240 and the top 100 - 240 = -140.
    EXPECT_EQ(fakes.sections->appliedRects.first(), QRectF(100, -140, 1200, 240));  // bottom kept, height scaled
    EXPECT_EQ(fakes.sections->syncedRects, fakes.sections->appliedRects);
    EXPECT_TRUE(fakes.sections->plotRanges.isEmpty());

    // With the section hidden the profile plot is the reference.
    window->shellPanels().fixedShellPanelByName("section")->hide();
    fakes.views->profileExists = true;
    fakes.views->profilePlot = QRect(150, 100, 300, 200);
    window->commandModules().stationRanges().lineContextRangeChanged(0, 1000);
    ASSERT_EQ(fakes.sections->plotRanges.size(), 1);
    // The same mapping for a plot from x = 150 to 450: (150 - 50) * 2 = 200 and (450 - 50) * 2 =
    // 800. It arrives as a plain range, and no further view rectangle is applied.
    EXPECT_EQ(fakes.sections->plotRanges.first(), qMakePair(200.0, 800.0));
    EXPECT_EQ(fakes.sections->appliedRects.size(), 1);
}
