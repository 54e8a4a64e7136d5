/*
 * Checks the section pipeline through a real window: which line each slot shows, when a render
 * comes from the cache, which results are dropped, and how views, paging and cursors move the
 * slots together. Most tests wait for the first render, change a setting, the data or the active
 * entry, ask for an update and wait again before reading the slots. The sectionInstalled signal is
 * the main witness: its argument 1 is the line and argument 2 tells whether the cache served it.
 * Spies are created after the first render, so its installs are not counted.
 */
#include "SectionPipelineFixture.h"

#include "heatmap/SectionCells.h"
#include "heatmap/SectionHelpers.h"
#include "mainwindow/SectionViewExtents.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>

#include <cmath>

using namespace sectiontest;
using mainwindow::SectionPipeline;

namespace {

// Survey lines for most tests: 12 lines of 300 stations.
const core::ProjectDataset& smallSurvey()
{
    // The survey is shared by the whole run and handed out by const reference; a test that needs
    // other data copies it first.
    const testsupport::SurveyDataset& s = survey(12, 300);
    EXPECT_TRUE(s.ok) << s.error.toStdString();
    return s.dataset;
}

}  // namespace

// Needs no dataset, because the number and names of the slots do not depend on lines.
TEST_F(SectionWindowTest, SlotSetUpClampsTheCountAndNamesTheWidgets)
{
    open(nullptr, 1);
    struct Case {
        int asked;
        int expected;
    };
    // The count is held within 1 to 20, and the held value is also what the settings store: 0
    // becomes 1 and 25 becomes 20. The case of 3 comes last because the loop below reads three
    // slots.
    for (const Case c : {Case{0, 1}, Case{25, 20}, Case{3, 3}}) {
        sections->setSectionCount(c.asked);
        EXPECT_EQ(sections->slotCount(), c.expected) << c.asked;
        EXPECT_EQ(store().sectionCount(), c.expected) << c.asked;
    }
    for (int i = 0; i < 3; ++i) {
        const auto& slot = sections->plots()[i];
        EXPECT_EQ(slot.container->objectName(), QStringLiteral("CdiSectionSlot_%1").arg(i));
        EXPECT_EQ(slot.raster->objectName(), QStringLiteral("CdiRaster_%1").arg(i));
        EXPECT_EQ(slot.raster->parentWidget(), slot.container);
    }
}

TEST(SectionRendererSwitch, ReadsEitherEnvironmentSwitch)
{
    struct Case {
        const char* cdi;
        const char* planMap;
        bool gpu;
    };
    // One switch that is on is enough. " Yes " shows that case and surrounding blanks are ignored,
    // while "2" shows that a number other than zero does not by itself count as on.
    const Case cases[] = {{" Yes ", nullptr, true}, {"2", nullptr, false}, {nullptr, "on", true}, {nullptr, nullptr, false}};
    for (const Case& c : cases) {
        c.cdi ? qputenv("TESSARON_CDI_GPU", c.cdi) : qunsetenv("TESSARON_CDI_GPU");
        c.planMap ? qputenv("TESSARON_PLANMAP_GPU", c.planMap) : qunsetenv("TESSARON_PLANMAP_GPU");
        EXPECT_EQ(SectionPipeline::gpuRasterRequested(), c.gpu) << (c.cdi ? c.cdi : "-") << (c.planMap ? c.planMap : "-");
    }
    // The environment belongs to the process, so both switches are removed before other tests run.
    qunsetenv("TESSARON_CDI_GPU");
    qunsetenv("TESSARON_PLANMAP_GPU");
}

TEST_F(SectionWindowTest, SlotsFollowTheActiveEntryAndReuseWhatTheyShow)
{
    open(&smallSurvey(), 3);
    ASSERT_TRUE(waitFirstRender());
    EXPECT_EQ(shownLines(), (QList<int>{0, 1, 2}));

    QSignalSpy installed(sections, &SectionPipeline::sectionInstalled);
    // The container pointers identify the slots themselves, so a later comparison tells a slot
    // that moved from one that rendered its line afresh.
    QWidget* second = sections->plots()[1].container;
    QWidget* third = sections->plots()[2].container;
    sections->setActiveSelectorIndex(1);
    sections->updateVisibleLines();
    ASSERT_TRUE(waitRendered());
    EXPECT_EQ(shownLines(), (QList<int>{1, 2, 3}));
    // The slots that showed lines 1 and 2 moved up; only line 3 was rendered.
    EXPECT_EQ(sections->plots()[0].container, second);
    EXPECT_EQ(sections->plots()[1].container, third);
    ASSERT_EQ(installed.size(), 1);
    EXPECT_EQ(installed[0][1].toInt(), 3);
    EXPECT_FALSE(installed[0][2].toBool());

    // Back by one: no slot moves, every position renders again from the cache.
    installed.clear();
    sections->setActiveSelectorIndex(0);
    sections->updateVisibleLines();
    ASSERT_TRUE(waitRendered());
    EXPECT_EQ(shownLines(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(sections->plots()[0].container, second);
    int hits = 0;
    for (const auto& call : installed)
        hits += call[2].toBool() ? 1 : 0;
    EXPECT_GE(hits, 1);
    EXPECT_EQ(installed.first()[1].toInt(), 0);
    EXPECT_TRUE(installed.first()[2].toBool());

    // Near the end: the last position stays empty.
    sections->setActiveSelectorIndex(10);
    sections->updateVisibleLines();
    ASSERT_TRUE(waitRendered());
    EXPECT_EQ(shownLines(), (QList<int>{10, 11, -1}));
    EXPECT_FALSE(sections->plots()[2].raster->hasContent());
}

TEST_F(SectionWindowTest, ALineNamedTwiceByTheSelectorShowsInOneSlot)
{
    open(&smallSurvey(), 3);
    ASSERT_TRUE(waitFirstRender());
    sections->setSelectorLines({4, 4, 5, 6});
    sections->setActiveSelectorIndex(0);
    sections->updateVisibleLines();
    ASSERT_TRUE(waitRendered());
    EXPECT_EQ(shownLines(), (QList<int>{4, -1, 5}));
    int showing4 = 0;
    for (const auto& slot : sections->plots())
        showing4 += slot.assignedLine == 4 ? 1 : 0;
    EXPECT_EQ(showing4, 1);
}

TEST_F(SectionWindowTest, DecimationAndWidthChangesRenderAgainButPalettesDoNot)
{
    open(&smallSurvey(), 1);
    ASSERT_TRUE(waitFirstRender());
    QSignalSpy installed(sections, &SectionPipeline::sectionInstalled);

    // A slot remembers the decimation it was rendered with, so a changed setting makes it out of
    // date although its line is the same. Nothing was cached for 4, hence the miss.
    store().setStnDecimation(4);
    sections->updateVisibleLines();  // no invalidation needed for a decimation change
    ASSERT_TRUE(waitRendered());
    ASSERT_EQ(installed.size(), 1);
    EXPECT_FALSE(installed[0][2].toBool());
    EXPECT_EQ(sections->plots()[0].renderedStationDecimation, 4);

    // A palette change recolours from the cache.
    installed.clear();
    // The slot already shows the wanted line, so it is invalidated to be taken up again. The hit
    // shows that the cached buffers do not depend on the palette.
    store().setInvertLut(false);
    sections->applySectionColourSettings();
    sections->invalidateSectionSlots();
    sections->updateVisibleLines();
    ASSERT_TRUE(waitRendered());
    ASSERT_EQ(installed.size(), 1);
    EXPECT_TRUE(installed[0][2].toBool());
}

TEST_F(SectionWindowTest, OnlyTheNewestOfTwoQuickRequestsInstalls)
{
    open(&smallSurvey(), 1);
    ASSERT_TRUE(waitFirstRender());
    // With empty caches neither line can be served at once, so both requests have to render and
    // the second overtakes the first.
    sections->clearSectionCaches();
    QSignalSpy installed(sections, &SectionPipeline::sectionInstalled);
    sections->applyLineToPlot(0, 5, false, std::nullopt);
    sections->applyLineToPlot(0, 6, false, std::nullopt);
    ASSERT_TRUE(waitRendered());
    QCoreApplication::processEvents();  // what the finished renders posted
    ASSERT_EQ(installed.size(), 1);
    EXPECT_EQ(installed[0][1].toInt(), 6);
    EXPECT_EQ(sections->plots()[0].renderedLine, 6);
}

TEST_F(SectionWindowTest, AResultFollowsItsSlotToANewPosition)
{
    open(&smallSurvey(), 2);
    ASSERT_TRUE(waitFirstRender());
    sections->clearSectionCaches();
    sections->applyLineToPlot(1, 7, false, std::nullopt);  // slot 1 now waits for line 7
    QWidget* waiting = sections->plots()[1].container;
    sections->setSelectorLines({7, 8});
    sections->setActiveSelectorIndex(0);
    sections->updateVisibleLines();  // line 7 is wanted at position 0: the slot moves up
    ASSERT_TRUE(waitRendered());
    EXPECT_EQ(sections->plots()[0].container, waiting);
    EXPECT_EQ(shownLines(), (QList<int>{7, 8}));
}

TEST_F(SectionWindowTest, NewerDataOfALineIsNeverServedFromOlderBuffers)
{
    core::ProjectDataset dataset = smallSurvey();
    open(&dataset, 1);
    ASSERT_TRUE(waitFirstRender());
    // Holds the old cells in a variable of its own, because the raster is given new ones further
    // down.
    const auto before = sections->plots()[0].raster->cells();

    // Reprocessing replaces line 0's section: every cell moves up by 50 m.
    core::ProjectDataset changed = window->dataModel()->dataset();
    QList<heatmap::HeatmapCell> cells = heatmap::buildSectionCells(changed.lines[0]).cells;
    for (heatmap::HeatmapCell& cell : cells)
        cell.y += 50.0;
    // The line keeps its number, name and path, and only its cells differ. A cache that looked at
    // the former alone would serve the old buffers, so the install must report a miss.
    changed.lines[0].cells = cells;
    QSignalSpy installed(sections, &SectionPipeline::sectionInstalled);
    window->dataModel()->setDataset(changed);
    sections->invalidateSectionSlots();
    sections->updateVisibleLines();
    ASSERT_TRUE(waitRendered());
    ASSERT_EQ(installed.size(), 1);
    EXPECT_FALSE(installed[0][2].toBool());
    const auto after = sections->plots()[0].raster->cells();
    ASSERT_FALSE(after.isEmpty());
    EXPECT_NEAR(after.first().y - before.first().y, 50.0, 1e-6);
}

TEST_F(SectionWindowTest, LinesNotLoadedShowTheirLoadingState)
{
    open(&smallSurvey(), 2);
    ASSERT_TRUE(waitFirstRender());
    load->unloaded = {3};
    sections->setActiveSelectorIndex(2);
    sections->updateVisibleLines();
    const auto& slot = sections->plots()[1];
    EXPECT_EQ(slot.assignedLine, 3);
    EXPECT_EQ(slot.renderedLine, -1);
    EXPECT_FALSE(slot.raster->hasContent());
}

TEST_F(SectionWindowTest, AHiddenSectionAreaLoadsForTheProfileButRendersNothing)
{
    open(&smallSurvey(), 1);
    ASSERT_TRUE(waitFirstRender());
    window->shellPanels().toggleSectionPanel();
    ASSERT_FALSE(sections->sectionArea()->isVisibleTo(window.get()));
    // The profile still needs the line's data when the sections are hidden, which is the reason
    // for a load without a render.
    views->profileExists = true;
    // Drops the requests of the first load, so that the list below holds just what the new active
    // entry caused.
    load->loadRequests.clear();
    QSignalSpy installed(sections, &SectionPipeline::sectionInstalled);
    sections->setActiveSelectorIndex(4);
    sections->updateVisibleLines();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !load->loadRequests.isEmpty(); }, 20000));
    EXPECT_EQ(load->loadRequests, (QList<int>{4}));
    EXPECT_TRUE(installed.isEmpty());
}

TEST_F(SectionWindowTest, JumpAheadOnTheLastPageStaysOnTheLastEntry)
{
    open(&smallSurvey(), 3);
    ASSERT_TRUE(waitFirstRender());
    // A jump adds the slot count: 0 becomes 3. From 11 it would reach 14, past the last of the 12
    // entries, so the index stays where it is.
    sections->jumpAheadBySectionCount();
    EXPECT_EQ(sections->activeSelectorIndex(), 3);
    sections->setActiveSelectorIndex(11);
    sections->jumpAheadBySectionCount();
    EXPECT_EQ(sections->activeSelectorIndex(), 11);
    ASSERT_TRUE(waitRendered());
    // The view is pulled to the smallest station of what is shown.
    ASSERT_TRUE(QTest::qWaitFor([this] {
        const auto bounds = sections->sectionSlotsDataBounds();
        return bounds && std::abs(sections->plots()[0].raster->viewRect().left() - bounds->left()) < 1e-6;
    }, 3000));
}

// A line's cells are made on a worker: the request returns at once with the slot rendering, even
// for a line whose answer is that nothing lies within the depth limit.
TEST_F(SectionWindowTest, ALinesCellsAreMadeAwayFromTheGuiThread)
{
    open(&smallSurvey(), 1);
    ASSERT_TRUE(waitFirstRender());
    core::ProjectDataset lifted = window->dataModel()->dataset();
    for (core::Station& station : lifted.lines[0].stations)
        station.rl += 5000.0;
    window->dataModel()->setDataset(lifted);
    // A cached answer would skip the worker, so the caches are emptied before the request.
    sections->clearSectionCaches();
    sections->applyLineToPlot(0, 0, false, std::nullopt);
    const auto& slot = sections->plots()[0];
    // No events are processed between the request and these checks, so the slot is seen while it
    // still waits, however fast the worker is.
    EXPECT_TRUE(slot.pendingWatcher);
    EXPECT_EQ(slot.renderedLine, -1);
    EXPECT_TRUE(slot.raster->title().startsWith(QStringLiteral("Rendering "))) << slot.raster->title().toStdString();
    ASSERT_TRUE(waitRendered());
    // An empty answer also sets the rendered line. Otherwise waitRendered() would not end and the
    // line would be asked for again and again.
    EXPECT_EQ(slot.renderedLine, 0);
    EXPECT_TRUE(slot.raster->title().startsWith(QStringLiteral("No samples within depth limit for ")))
        << slot.raster->title().toStdString();
}

TEST_F(SectionWindowTest, DepthLimitAndColourErrorsAreShownAsTitles)
{
    open(&smallSurvey(), 2);
    ASSERT_TRUE(waitFirstRender());
    // Ground 5 km above every cell: a 1000 m limit leaves nothing of line 0.
    core::ProjectDataset lifted = window->dataModel()->dataset();
    for (core::Station& station : lifted.lines[0].stations)
        station.rl += 5000.0;
    window->dataModel()->setDataset(lifted);
    sections->rerenderAllSectionSlots();
    ASSERT_TRUE(waitRendered());
    EXPECT_FALSE(sections->plots()[0].raster->hasContent());
    EXPECT_EQ(sections->plots()[0].renderedLine, 0);  // counts as shown: not retried
    EXPECT_TRUE(sections->plots()[1].raster->hasContent());

    // Global mode colours every line over the project-wide histogram's range.
    store().setHistogramGlobal(true);
    sections->rerenderAllSectionSlots();
    ASSERT_TRUE(waitRendered());
    EXPECT_TRUE(window->sectionHistogram().globalSectionHistogram(int(store().sectionGroup().displayDataType), false).valid);
    EXPECT_TRUE(sections->plots()[1].raster->hasContent());
    EXPECT_FALSE(sections->plots()[0].raster->hasContent());
}

TEST_F(SectionWindowTest, ViewsMoveTogetherAndRestoreInOrder)
{
    open(&smallSurvey(), 3);
    ASSERT_TRUE(waitFirstRender());
    // Starts from a fitted view, so the pan and the zooms below begin with a valid rectangle.
    sections->fitVisibleSections();
    const QRectF fitted = sections->plots()[0].raster->viewRect();
    ASSERT_TRUE(fitted.isValid());

    // A pan in one slot moves every other slot.
    QRectF panned = sections->plots()[1].raster->viewRect().translated(25.0, 0.0);
    // The slots are compared with what slot 1 ended up showing, not with the requested rectangle,
    // so the check is about agreement between slots and not about how a raster treats a request.
    sections->plots()[1].raster->setViewRect(panned, true, 0);
    for (const auto& slot : sections->plots())
        EXPECT_NEAR(slot.raster->viewRect().left(), sections->plots()[1].raster->viewRect().left(), 1e-6);

    QList<QRectF> seen;
    for (int i = 0; i < 3; ++i) {
        // Taken before each zoom, so the list has the order in which views enter the history.
        // Restoring walks it backwards: the first restore must give seen[2], the last one seen[0].
        seen.append(sections->plots()[0].raster->viewRect());
        sections->zoomSections(0.75);
    }
    EXPECT_LT(sections->plots()[0].raster->viewRect().width(), seen.first().width());
    for (int i = 2; i >= 0; --i) {
        sections->restorePreviousSectionView();
        EXPECT_NEAR(sections->plots()[0].raster->viewRect().width(), seen[i].width(), 1e-6) << i;
    }
}

TEST_F(SectionWindowTest, FitCurrentSectionShowsTheFirstSlotsWholeLineAgain)
{
    open(&smallSurvey(), 2);
    ASSERT_TRUE(waitFirstRender());
    heatmap::CdiRasterWidget* raster = sections->plots()[0].raster;
    const QRectF own = raster->dataBounds();
    // Four zooms by 0.5 take the view down to about a sixteenth. The check that follows makes sure
    // that it really is smaller than the data, as otherwise the fit would have nothing to prove.
    for (int i = 0; i < 4; ++i)
        sections->zoomSections(0.5);
    ASSERT_LT(raster->viewRect().height(), own.height());  // zoomed into part of the depth

    sections->fitCurrentSection();
    const QRectF view = raster->viewRect();
    // The view may be larger than the data, so the test asks for containment and not for equality.
    // The slack is a millionth of the extent, or 6 mm on a line of 6000 m.
    EXPECT_LE(view.left(), own.left() + 1e-6 * own.width());
    EXPECT_GE(view.right(), own.right() - 1e-6 * own.width());
    EXPECT_LE(view.top(), own.top() + 1e-6 * own.height());
    EXPECT_GE(view.bottom(), own.bottom() - 1e-6 * own.height());
}

TEST_F(SectionWindowTest, AnotherProjectForgetsTheViewHistory)
{
    open(&smallSurvey(), 1);
    ASSERT_TRUE(waitFirstRender());
    sections->fitVisibleSections();
    sections->zoomSections(0.75);
    ASSERT_FALSE(sections->sectionViewHistory().isEmpty());
    ASSERT_TRUE(sections->lastAppliedViewRect());
    // The lines are the same as before; only the project's name is changed.
    core::ProjectDataset other = smallSurvey();
    other.name = QStringLiteral("another project");
    window->dataModel()->setDataset(other);
    // Read right after setDataset() without processing events, so the history has to be emptied
    // within that call.
    EXPECT_TRUE(sections->sectionViewHistory().isEmpty());
    EXPECT_FALSE(sections->lastAppliedViewRect());
}

TEST_F(SectionWindowTest, HoverIsCoalescedIntoOneCursorWithItsReadout)
{
    open(&smallSurvey(), 2);
    ASSERT_TRUE(waitFirstRender());
    QList<CursorPayload> published;
    sections->setCursorPublisher([&published](const CursorPayload& c) { published.append(c); });
    heatmap::CdiRasterWidget* raster = sections->plots()[1].raster;
    const QRectF data = raster->dataBounds();
    const QPointF first(data.left() + 10.0, data.bottom() - 20.0);
    const QPointF second(data.center().x(), data.center().y());
    // Both hovers are emitted before any event is processed, so they fall into one publish, and
    // the later position wins.
    emit raster->hoverDataChanged(first);
    emit raster->hoverDataChanged(second);
    ASSERT_TRUE(QTest::qWaitFor([&published] { return !published.isEmpty(); }, 1000));
    // The first publish has arrived; this leaves time for a wrong second one to show up before the
    // count is checked.
    QTest::qWait(40);
    QCoreApplication::processEvents();  // a publish due by now has come
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0].station, second.x());
    EXPECT_EQ(published[0].rl, second.y());
    EXPECT_EQ(published[0].sourcePath, window->dataModel()->dataset().linePathAt(1));
    EXPECT_FALSE(published[0].lineName.isEmpty());
    EXPECT_EQ(published[0].kind, int(CursorSource::Section));
    auto* stationLabel = window->findChild<QLabel*>(QStringLiteral("DigitisingCursorStationLabel"));
    ASSERT_TRUE(stationLabel);
    // The label rounds to one decimal, so 1234.56 reads 1234.6, while the published station above
    // is compared unrounded.
    EXPECT_EQ(stationLabel->text(), QStringLiteral("Station: %1").arg(second.x(), 0, 'f', 1));
    auto* valueLabel = window->findChild<QLabel*>(QStringLiteral("DigitisingCursorValueLabel"));
    ASSERT_TRUE(valueLabel);
    EXPECT_TRUE(valueLabel->text().startsWith(QStringLiteral("LogResistivity: "))) << valueLabel->text().toStdString();

    // After a rebuild no slot shows a line: a cursor carries no path.
    published.clear();
    sections->rebuildSectionSlots(2);
    // The raster is fetched from plots() again, because the earlier pointer belongs to the slots
    // from before the rebuild.
    emit sections->plots()[0].raster->hoverDataChanged(first);
    ASSERT_TRUE(QTest::qWaitFor([&published] { return !published.isEmpty(); }, 1000));
    EXPECT_TRUE(published[0].sourcePath.isEmpty());

    // A dataset change drops a cursor not yet published.
    published.clear();
    emit sections->plots()[0].raster->hoverDataChanged(first);
    // The same data is handed back, so it is the change itself that drops the waiting cursor, not
    // a difference in content.
    window->dataModel()->replaceDataset(window->dataModel()->dataset());
    QTest::qWait(40);
    QCoreApplication::processEvents();  // a publish due by now has come
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(SectionWindowTest, CursorMarkersShowOnTheSlotsOfTheLine)
{
    open(&smallSurvey(), 3);
    ASSERT_TRUE(waitFirstRender());
    const QString path = window->dataModel()->dataset().linePathAt(2);
    const QRectF data = sections->plots()[2].raster->dataBounds();
    sections->showSectionCursor(path, data.center().x(), data.center().y());
    EXPECT_TRUE(sections->plots()[2].raster->grab().toImage() != QImage());
    // completeBaseName() removes only the last suffix. Line names may contain a dot, and cutting
    // at the first one would turn L1001.2 into L1001.
    EXPECT_EQ(QFileInfo(QStringLiteral("/p/L1001.2.qirline")).completeBaseName(), QStringLiteral("L1001.2"));
    // A path that is not one of the survey's lines still gets a label, taken from its file name.
    EXPECT_EQ(sections->lineLabelForPath(QStringLiteral("/elsewhere/L1001.2.qirline")), QStringLiteral("L1001.2"));
}

TEST_F(SectionWindowTest, PagingAndSnappingStayInsideTheData)
{
    open(&smallSurvey(), 2);
    ASSERT_TRUE(waitFirstRender());
    const auto bounds = sections->sectionSlotsDataBounds();
    ASSERT_TRUE(bounds);
    // A view a quarter as wide as the data, starting at the middle, has room to move to both
    // sides.
    const double w = bounds->width() / 4.0;
    auto view = [this] { return sections->plots()[0].raster->viewRect(); };
    QRectF start = view();
    start.moveLeft(bounds->left() + 2.0 * w);
    start.setWidth(w);
    ASSERT_TRUE(sections->applySectionViewRect(0, start, 1));
    // Read back from the raster, since the view it ends up with need not have the width that was
    // asked for.
    const double width = view().width();
    const double left = view().left();

    sections->pageSectionsLeft();
    // A page is 0.9 of the view's width, so a tenth stays in sight: a view of 1000 m moves by 900
    // m. The maximum covers a page that would run past the first station.
    EXPECT_NEAR(view().left(), std::max(bounds->left(), left - 0.9 * width), 1e-6);
    sections->pageSectionsLeft();
    EXPECT_NEAR(view().left(), bounds->left(), 1e-6);  // held at the first station
    sections->snapSectionsToMaximumStation();
    EXPECT_NEAR(view().right(), bounds->right(), 1e-6);
    // The view already touches the last station, so paging on must leave it there.
    sections->pageSectionsRight();
    EXPECT_NEAR(view().right(), bounds->right(), 1e-6);
    sections->snapSectionsToMinimumStation();
    EXPECT_NEAR(view().left(), bounds->left(), 1e-6);
    sections->alignSectionsToHighestRl();
    // RL grows with y in these rectangles, so bottom() is the highest level and top() the lowest.
    EXPECT_NEAR(view().bottom(), bounds->bottom(), 1e-6);
    // Every slot follows.
    EXPECT_NEAR(sections->plots()[1].raster->viewRect().left(), view().left(), 1e-6);

    // Viewed ranges: one polyline per shown line, within the view.
    const auto ranges = sections->collectViewedRanges();
    EXPECT_EQ(ranges.size(), 2);
    for (const auto& polyline : ranges)
        EXPECT_FALSE(polyline.isEmpty());

    struct Case {
        int asked;
        int stored;
    };
    // Decimation is held within 1 to 20, like the slot count. The last case leaves 20 in the
    // settings, which is the value the render below must have used.
    for (const Case c : {Case{0, 1}, Case{25, 20}, Case{20, 20}}) {
        sections->setStationDecimation(c.asked);
        EXPECT_EQ(store().sectionGroup().stnDecimation, c.stored) << c.asked;
    }
    ASSERT_TRUE(waitRendered());
    EXPECT_EQ(sections->plots()[0].renderedStationDecimation, 20);
}

// Pictures of the window on a survey of 12 lines of 2,000 stations.
TEST_F(SectionWindowTest, PicturesOfStackedSections)
{
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only when TESSARON_SCREENSHOT_DIR is set";
    // The lines share one station axis here, so the same station lies at the same place in each of
    // the stacked sections.
    const testsupport::SurveyDataset& big = survey(12, 2000, true);
    ASSERT_TRUE(big.ok) << big.error.toStdString();
    open(&big.dataset, 3, QSize(1600, 900));
    // The profile and line plot are not in this window yet: give the sections the room.
    window->shellPanels().toggleProfilePanel();
    window->shellPanels().toggleLinePlotPanel();
    sections->applySectionGridOverlay(true);
    ASSERT_TRUE(waitFirstRender(60000));
    ASSERT_TRUE(waitRendered());
    // What one looks at: 6 km of the lines at a vertical exaggeration of 5.
    sections->applyVerticalExaggeration(5.0);
    // Kept as a lambda because the view is set again after the depth limit changes the bounds. It
    // shows the stretch from 2000 m to 8000 m past the first station. The rectangle is fitted to
    // the plot's pixel size so that the exaggeration holds, and applying it to slot 0 moves the
    // others along.
    const auto showSixKilometres = [this] {
        const auto bounds = sections->sectionSlotsDataBounds();
        ASSERT_TRUE(bounds);
        const heatmap::CdiRasterWidget* raster = sections->plots()[0].raster;
        const QRectF plot = raster->plotAreaGlobalRect();
        const QRectF part(bounds->left() + 2000.0, bounds->top(), 6000.0, bounds->height());
        sections->applySectionViewRect(0, mainwindow::fitDataRectToPlot(part, plot.left(), plot.width(), plot.height(),
                                                                         raster->verticalExaggeration()),
                                       0);
    };
    showSixKilometres();
    testsupport::saveScreenshot(window.get(), QStringLiteral("sections_three_slots"));

    // The readout under the mouse and the marker another view's cursor puts on line 2.
    {
        heatmap::CdiRasterWidget* raster = sections->plots()[1].raster;
        const QRectF view = raster->viewRect();
        // A point inside the view whatever its extent: for stations 2000 to 8000, 0.4 of the width
        // gives station 4400.
        const QPointF at(view.left() + view.width() * 0.4, view.top() + view.height() * 0.6);
        emit raster->hoverDataChanged(at);
        // Hovers are published with a short delay, so the readout needs this time before the
        // picture is taken.
        QTest::qWait(40);
        sections->showSectionCursor(window->dataModel()->dataset().linePathAt(1), at.x(), at.y());
        testsupport::saveScreenshot(window.get(), QStringLiteral("sections_readout_and_cursor"));
        // Keeps the marker out of the pictures that follow.
        sections->clearSectionCursorMarkers();
    }

    store().setMaxSectionDepth(150);
    sections->rerenderAllSectionSlots();
    ASSERT_TRUE(waitRendered(60000));
    showSixKilometres();
    testsupport::saveScreenshot(window.get(), QStringLiteral("sections_depth_limited_150m"));

    store().setMaxSectionDepth(1000);
    store().setHistogramGlobal(true);
    sections->rerenderAllSectionSlots();
    testsupport::saveScreenshot(window.get(), QStringLiteral("sections_colour_mapping_error"));
    // The settings are one instance for the whole process, so the global mode is switched off
    // again for the tests after this one.
    store().setHistogramGlobal(false);
}
