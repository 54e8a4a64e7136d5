// The layers pushed into the plan map: annotations, viewed ranges, flight paths and drill holes.
#include "PlanMapTestData.h"

#include "common/Screenshot.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/dock/AutoHidePanels.h"
#include "views/widgets/PlanMapDrilling.h"
#include "views/widgets/PlanMapSpatialOverlays.h"
#include "maps/overlays/widgets/OverlayFileReads.h"
#include "maps/OverlayRenderer.h"
#include "core/ReadWatch.h"
#include "views/widgets/PlanMapWindow.h"

#include <QApplication>
#include <QTest>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QPushButton>
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using planmaptest::sample;

namespace {

class FakeDrillingPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
signals:
    void setupRequested();
};

// Drilling source whose state the tests set directly. Changing the fields notifies nobody; the
// window sees the new state when it asks again, which a test triggers by emitting changed().
class FakeDrilling : public planmap::DrillingSource {
public:
    core::drilling::DrillingOverlay overlay;
    bool showMap = true;
    int previewClears = 0;

    core::drilling::DrillingOverlay planOverlay() const override
    {
        // Hiding is expressed as an empty overlay, so the window needs no separate notion of a
        // hidden plan.
        return showMap ? overlay : core::drilling::DrillingOverlay{};
    }
    // Counted and not just flagged, so a test can demand exactly one clear per cancelled drag.
    void clearDesignPreview() override { ++previewClears; }
    // The parent passed in owns the panel. No object name is set here, so the name the tests
    // search for has to be given by the window.
    QWidget* createPlanPanel(QWidget* parent) override { return new FakeDrillingPanel(parent); }
};

// An overlay list over real files; a file whose text starts with "bad" does not parse.
bool readFakeOverlay(const QString& path, const QString&, maps::OverlayShapes* shapes, QString* error, core::ReadWatch&)
{
    QFile f(path);
    // The open comes first because peeking needs an open file. peek() leaves the read position
    // alone, and a file that cannot be opened fails with the same error as one that does not
    // parse.
    if (!f.open(QIODevice::ReadOnly) || f.peek(3) == "bad") {
        *error = QStringLiteral("no layers");
        return false;
    }
    // The shapes are the same for every readable file; the point (50, 10) is what the test looks
    // for in the raster.
    shapes->lines = {QPolygonF({QPointF(0, 0), QPointF(100, 100)})};
    shapes->points = {QPointF(50, 10)};
    return true;
}

// Overlay source over a plain list, with the file reader passed in so that a test decides what a
// read yields. Tests edit the list directly and then have to emit entryChanged or entriesReset
// themselves, as the window is not told otherwise.
class FakeOverlays : public planmap::SpatialOverlaySource {
public:
    explicit FakeOverlays(ui::OverlayFileReader reader = readFakeOverlay) : SpatialOverlaySource(nullptr, reader) {}
    QList<planmap::SpatialOverlayEntry> list;

    QList<planmap::SpatialOverlayEntry> entries() const override { return list; }
    bool markEntryUnavailable(int index, const QString& reason) override
    {
        // Refuses a bad index, and also an entry already marked with the same reason, so repeating
        // a failure does not signal again. A different reason is still recorded and announced.
        if (index < 0 || index >= list.size() || (!list[index].available && list[index].unreadable == reason))
            return false;
        // Both fields are set before the signal, because a listener may call entries() from within
        // it and must see the new state.
        list[index].available = false;
        list[index].unreadable = reason;
        emit entryChanged(index);
        return true;
    }
    QString targetReference() const override { return {}; }
    // Counts reads started, so a file that fails to parse counts too, while one that never reaches
    // the reader stays at 0.
    int readCount(const QString& path) const { return reads()->readsStarted(path); }
    // Every read asked for has ended and been taken in.
    bool settled() const
    {
        // Results from the worker arrive as events, so they are delivered first; asking before
        // that could report a finished state with shapes still waiting.
        QCoreApplication::processEvents();
        return !reads()->isReading();
    }
};

// Two collars 30 m apart, one with a 40 m trace running north-east.
core::drilling::DrillingOverlay twoHoles()
{
    core::drilling::DrillingOverlay o;
    o.collars = {QPointF(1000.0, 2000.0), QPointF(1030.0, 2000.0)};
    o.holeIds = {QStringLiteral("DH001"), QStringLiteral("DH002")};
    core::drilling::OverlayLine trace;
    // The trace runs 28 m east and 28 m north, about 39.6 m long. Together with the collars the
    // holes cover x 1000 to 1058 and y 2000 to 2028. The last point is not finite and must not
    // affect that extent.
    trace.points = {QPointF(1030.0, 2000.0), QPointF(1058.0, 2028.0), QPointF(std::nan(""), 0.0)};
    trace.holeId = QStringLiteral("DH002");
    o.lines.append(trace);
    return o;
}

// Gives every test a window of its own that is already on screen. Being visible matters, since a
// hidden window does not read overlay files.
class PlanMapOverlays : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<PlanMapWindow>();
        window->resize(900, 600);
        window->show();
        // Lets the show and resize events run, so the raster has its real size before a test looks
        // at its view.
        QApplication::processEvents();
    }
    heatmap::PlanMapRasterWidget* raster() const { return window->rasterWidget(); }
    // Left-panel widgets show only while the panel slides out; this asks whether they would.
    bool shownInPanel(QWidget* w) const
    {
        // isVisibleTo() ignores whether the panel itself is on screen and asks only about the
        // widgets between the two.
        return w->isVisibleTo(window->findChild<QWidget*>(QStringLiteral("PlanMapLeftPanel")));
    }
    // Returns null for an unknown name, and the tests dereference the result directly, so these
    // object names have to change together with the window's.
    QCheckBox* box(const char* name) const { return window->findChild<QCheckBox*>(QString::fromLatin1(name)); }

    // Outlives the locals of a test body, so sources and models handed to the window are destroyed
    // before it.
    std::unique_ptr<PlanMapWindow> window;
};

TEST_F(PlanMapOverlays, AnnotationsAreKeptWhileOffAndDrawnWhenSwitchedOn)
{
    // Switched off before any data arrives, so the checks that follow separate what the window
    // keeps from what the raster draws.
    box("PlanMapShowAnnotations")->setChecked(false);
    // The second point is not finite; the third has no label of its own.
    window->setAnnotationPoints({QPointF(1, 2), QPointF(std::nan(""), 5), QPointF(7, 8)},
                                {QStringLiteral("A"), QStringLiteral("B")});
    window->setAnnotationLinks({{QPointF(1, 2), QPointF(7, 8)}});
    EXPECT_EQ(window->annotationPoints(), (QList<QPointF>{QPointF(1, 2), QPointF(7, 8)}));
    // Labels belong to points by index. Dropping the non-finite second point drops "B" with it,
    // and (7, 8) gets an empty label; it must not inherit "B".
    EXPECT_EQ(window->annotationLabels(), (QStringList{QStringLiteral("A"), QString()}));
    EXPECT_TRUE(raster()->markers().isEmpty());
    EXPECT_TRUE(raster()->markerPaths().isEmpty());

    box("PlanMapShowAnnotations")->setChecked(true);
    // Stops here on a wrong count, because the next lines index both markers.
    ASSERT_EQ(raster()->markers().size(), 2);
    EXPECT_EQ(raster()->markers()[0].label, QStringLiteral("A"));
    EXPECT_EQ(raster()->markers()[1].position, QPointF(7, 8));
    EXPECT_EQ(raster()->markers()[1].label, QString());
    EXPECT_EQ(raster()->markerPaths().size(), 1);
    // Marker labels have a switch of their own that starts off, although the markers already carry
    // their texts.
    EXPECT_FALSE(raster()->showMarkerLabels());
    box("PlanMapShowAnnotationLabels")->setChecked(true);
    EXPECT_TRUE(raster()->showMarkerLabels());
}

// Size and colour are repaired independently: a size that is not a positive finite number becomes
// 8, an invalid colour becomes the palette's text colour. So -3 with red gives 8 and still red.
TEST_F(PlanMapOverlays, AnnotationStyleFallsBackToUsableValues)
{
    struct Case {
        double size;
        QColor colour;
        double storedSize;
        QColor storedColour;
    };
    // Read from the window at run time, as the text colour depends on the style and platform the
    // test runs under.
    const QColor text = window->palette().color(QPalette::Text);
    const Case cases[] = {{0.0, QColor(), 8.0, text},
                          {-3.0, QColor(Qt::red), 8.0, QColor(Qt::red)},
                          {std::nan(""), QColor(Qt::blue), 8.0, QColor(Qt::blue)},
                          {12.5, QColor(10, 20, 30), 12.5, QColor(10, 20, 30)}};
    for (const Case& c : cases) {
        window->setAnnotationStyle(c.size, c.colour);
        EXPECT_DOUBLE_EQ(window->annotationMarkerSize(), c.storedSize) << c.size;
        EXPECT_EQ(window->annotationColour(), c.storedColour) << c.size;
        // The raster is checked as well as the window, so a repaired value that is stored but not
        // passed on is noticed.
        EXPECT_DOUBLE_EQ(raster()->markerSize(), c.storedSize) << c.size;
        EXPECT_EQ(raster()->markerColour(), c.storedColour) << c.size;
    }
}

// The two switches start in opposite positions: the view extent is off and the flight paths are
// on. In both cases the window keeps the data and the switch only decides whether the raster gets
// it.
TEST_F(PlanMapOverlays, ViewedRangesAndFlightPathsFollowTheirSwitches)
{
    const QList<QList<QPointF>> ranges = {{QPointF(0, 0), QPointF(10, 0)}};
    window->setViewedRanges(ranges);
    EXPECT_TRUE(raster()->overlayShapes().isEmpty());
    box("PlanMapShowCurrentViewExtent")->setChecked(true);
    EXPECT_EQ(raster()->overlayShapes(), ranges);
    box("PlanMapShowCurrentViewExtent")->setChecked(false);
    EXPECT_TRUE(raster()->overlayShapes().isEmpty());

    window->setFlightPaths({{QPointF(0, 0), QPointF(std::nan(""), 1), QPointF(5, 5)}, {QPointF(std::nan(""), 1)}});
    // The first path loses its middle point and joins (0, 0) to (5, 5). The second has no finite
    // point left and disappears, so two paths in give one path out.
    EXPECT_EQ(raster()->linePaths(), (QList<QList<QPointF>>{{QPointF(0, 0), QPointF(5, 5)}}));
    box("PlanMapShowFlightPath")->setChecked(false);
    EXPECT_TRUE(raster()->linePaths().isEmpty());
    // Nothing is set again here, so the path can only come back from what the window kept.
    box("PlanMapShowFlightPath")->setChecked(true);
    EXPECT_EQ(raster()->linePaths().size(), 1);
}

// Follows read counts through the life of four entries: one good, one corrupt, one missing and one
// switched off. A count that grows without a change on disk means the cache is not used; one that
// fails to grow means a stale file is drawn.
TEST_F(PlanMapOverlays, SpatialFilesAreReadOncePerVersionAndFailuresMarkedUnavailable)
{
    QTemporaryDir dir;
    // The file object closes when the lambda returns, so the text is on disk before any reader
    // opens the path.
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return dir.filePath(name);
    };
    const QString roads = write(QStringLiteral("roads.gpkg"), "good");
    const QString broken = write(QStringLiteral("broken.shp"), "bad");
    const QString gone = write(QStringLiteral("gone.tab"), "good");
    FakeOverlays overlays;
    overlays.list = {{roads, QColor(Qt::red), true, true},
                     {broken, QColor(Qt::blue), true, true},
                     {gone, QColor(Qt::green), true, true},
                     {dir.filePath(QStringLiteral("off.dxf")), QColor(Qt::black), false, true}};
    // Removed after being listed as available, so the window has to discover the loss itself.
    QFile::remove(gone);
    window->setSpatialOverlaySource(&overlays);
    // Polls for up to 20 seconds and returns as soon as no read is running, so the time is a limit
    // and not a delay.
    const auto drawn = [&] { return QTest::qWaitFor([&] { return overlays.settled(); }, 20000); };

    // Read on a worker: the map shows at once and the files come in after it.
    ASSERT_TRUE(drawn());
    // The missing file silently, the corrupt one with one message; both stay listed, unavailable.
    EXPECT_FALSE(overlays.list[2].available);
    EXPECT_FALSE(overlays.list[1].available);
    // Being unavailable is kept apart from the user's switch: a failed file stays enabled.
    EXPECT_TRUE(overlays.list[1].enabled);
    // The message gives the bare file name followed by the reader's own error text.
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Could not load broken.shp: no layers"));
    ASSERT_EQ(raster()->vectorOverlays().size(), 1);
    EXPECT_EQ(raster()->vectorOverlays()[0].colour, QColor(Qt::red));
    EXPECT_EQ(raster()->vectorOverlays()[0].points, (QList<QPointF>{QPointF(50, 10)}));

    // Later passes read nothing again until a file changes on disk.
    emit overlays.entriesReset();
    emit overlays.entriesReset();
    ASSERT_TRUE(drawn());
    EXPECT_EQ(overlays.readCount(roads), 1);
    // A failed read is remembered like a good one, so a corrupt file is not tried again on every
    // pass.
    EXPECT_EQ(overlays.readCount(broken), 1);
    // The missing file is noticed before a read is started, so the reader never sees it.
    EXPECT_EQ(overlays.readCount(gone), 0);
    QFile touched(roads);
    // Opened for reading and writing, which leaves the content in place; setFileTime() needs an
    // open file.
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // Only the time changes, not the content. Moving it 60 seconds ahead makes the difference
    // visible even on file systems with coarse time stamps.
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    touched.close();
    emit overlays.entriesReset();
    ASSERT_TRUE(drawn());
    EXPECT_EQ(overlays.readCount(roads), 2);

    // Switched off: drawn no more, and not held; a project load forgets what was parsed.
    overlays.list[0].enabled = false;
    emit overlays.entryChanged(0);
    // Checked without waiting, since removing an overlay needs no read.
    EXPECT_TRUE(raster()->vectorOverlays().isEmpty());
    overlays.list[0].enabled = true;
    window->reloadSpatialOverlays();
    ASSERT_TRUE(drawn());
    // The file has not changed since the second read, so the step from 2 to 3 comes from what was
    // forgotten.
    EXPECT_EQ(overlays.readCount(roads), 3);
    EXPECT_EQ(raster()->vectorOverlays().size(), 1);

    // A hidden window reads nothing.
    window->hide();
    window->reloadSpatialOverlays();
    ASSERT_TRUE(drawn());
    EXPECT_EQ(overlays.readCount(roads), 3);
}

TEST_F(PlanMapOverlays, DrillingOnAnEmptyMapFitsTheHolesWithAMargin)
{
    FakeDrilling drilling;
    drilling.overlay = twoHoles();
    // Connected before the model is set, so it would catch a signal sent by the fit. The count of
    // 0 below means the view moves to the holes without viewRectChanged.
    QSignalSpy views(raster(), &heatmap::CdiRasterWidget::viewRectChanged);
    window->setDrillingModel(&drilling);
    EXPECT_EQ(raster()->drillingOverlay().collars.size(), 2);
    // 58 x 28 m of holes: the 50 m floor of the margin applies.
    const QRectF view = raster()->viewRect();
    EXPECT_LE(view.left(), 950.0 + 1e-6);
    EXPECT_GE(view.right(), 1108.0 - 1e-6);
    EXPECT_LE(view.top(), 1950.0 + 1e-6);
    EXPECT_GE(view.bottom(), 2078.0 - 1e-6);
    EXPECT_LT(view.width(), 400.0);
    EXPECT_EQ(views.count(), 0);

    auto* panel = window->findChild<QWidget*>(QStringLiteral("PlanMapDrillingPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(shownInPanel(panel->parentWidget()));
    QSignalSpy setup(window.get(), &PlanMapWindow::drillingSetupRequested);
    // The cast holds because the panel under this name is the one FakeDrilling created. The window
    // is expected to pass the request on as its own signal.
    emit static_cast<FakeDrillingPanel*>(panel)->setupRequested();
    EXPECT_EQ(setup.count(), 1);

    // Emitted by hand in place of a real mouse drag.
    emit raster()->drillingHoleDragCancelled();
    EXPECT_EQ(drilling.previewClears, 1);

    // The plan display switched off empties the layer at the model's next notification.
    drilling.showMap = false;
    emit drilling.changed();
    EXPECT_TRUE(raster()->drillingOverlay().collars.isEmpty());
}

// Covers two rules: holes must not move a view that already has samples to show, and a model may
// be destroyed while the window still uses it.
TEST_F(PlanMapOverlays, DrillingLeavesAMapWithSamplesAloneAndADestroyedModelDetaches)
{
    // The samples lie hundreds of kilometres from the holes near (1000, 2000), so a fit to the
    // holes could not go unnoticed.
    window->setSamples({sample(500000, 6960000, 10), sample(502000, 6961000, 20)});
    window->resetView();
    const QRectF before = raster()->viewRect();
    // Held by a unique_ptr so that the test can destroy it while the window lives.
    auto drilling = std::make_unique<FakeDrilling>();
    drilling->overlay = twoHoles();
    window->setDrillingModel(drilling.get());
    EXPECT_EQ(raster()->viewRect(), before);
    EXPECT_EQ(raster()->drillingOverlay().collars.size(), 2);

    QWidget* panel = window->findChild<QWidget*>(QStringLiteral("PlanMapDrillingPanel"));
    ASSERT_NE(panel, nullptr);
    // Fetched beforehand, because the panel goes away with the model while its container stays and
    // has to be hidden.
    QWidget* slot = panel->parentWidget();
    EXPECT_TRUE(shownInPanel(slot));
    drilling.reset();
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("PlanMapDrillingPanel")), nullptr);
    EXPECT_FALSE(shownInPanel(slot));
    EXPECT_TRUE(raster()->drillingOverlay().collars.isEmpty());
}

#include "PlanMapOverlaysTest.moc"

TEST_F(PlanMapOverlays, PictureOfTheLayersOverASurvey)
{
    QTemporaryDir surveyDir;
    testsupport::SurveyProjectOptions options;
    options.lines = 12;
    options.stations = 250;
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(surveyDir.path(), options);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    window->resize(1280, 800);
    // With auto-hide on, the left panel would be slid away and missing from the picture.
    window->findChild<ui::AutoHidePanels*>(QStringLiteral("PlanMapToolPanels"))->setAutoHideEnabled(false);
    window->setLeftPanelVisible(true);
    QList<QList<QPointF>> paths;
    for (const core::Line& line : survey.dataset.lines) {
        QList<QPointF> path;
        for (const core::Station& st : line.stations)
            path.append(QPointF(st.easting, st.northing));
        paths.append(path);
    }
    window->setFlightPaths(paths);
    window->setSamples(planmaptest::surveySamples(survey.dataset));
    // Frames the samples before the drilling model is set; as the map then has samples, the holes
    // do not change the view.
    window->resetView();

    // Annotations on three lines, two linked; the stations viewed in the sections of two lines.
    const QList<QPointF> points = {paths[2][40], paths[5][120], paths[9][200]};
    window->setAnnotationPoints(points, {QStringLiteral("Conductor A"), QStringLiteral("Fault?"), QStringLiteral("Re-fly")});
    // A link is given by coordinates, not by index, so the ends are copied from the points
    // themselves. The third annotation stays unlinked.
    window->setAnnotationLinks({{points[0], points[1]}});
    window->setAnnotationStyle(10.0, QColor(200, 0, 160));
    box("PlanMapShowAnnotationLabels")->setChecked(true);
    box("PlanMapShowCurrentViewExtent")->setChecked(true);
    window->setViewedRanges({paths[3].mid(60, 90), paths[7].mid(20, 120)});

    FakeDrilling drilling;
    for (int i = 0; i < 4; ++i) {
        const QPointF collar = paths[4 + 2 * i][80 + 30 * i] + QPointF(0.0, 60.0);
        drilling.overlay.collars.append(collar);
        // Pads the number to three digits, giving DDH001 to DDH004.
        drilling.overlay.holeIds.append(QStringLiteral("DDH%1").arg(i + 1, 3, 10, QLatin1Char('0')));
        core::drilling::OverlayLine trace;
        trace.points = {collar, collar + QPointF(120.0, -80.0)};
        trace.holeId = drilling.overlay.holeIds.last();
        drilling.overlay.lines.append(trace);
        drilling.overlay.labels.append({collar.x(), collar.y(), drilling.overlay.holeIds.last()});
    }
    window->setDrillingModel(&drilling);

    // One spatial file: a tenement outline around the middle of the survey.
    QTemporaryDir overlayDir;
    const QString tenement = overlayDir.filePath(QStringLiteral("tenement.gpkg"));
    // Leaves an empty file behind. It only has to exist, since a missing one would be marked
    // unavailable without calling the reader, and the reader below ignores the content.
    QFile(tenement).open(QIODevice::WriteOnly);
    const QPointF a = paths[3][50];
    const QPointF c = paths[8][190];
    // The corners run around the rectangle between the two stations and end at the first one
    // again, which closes the outline.
    const QPolygonF outline({a, QPointF(c.x(), a.y()), c, QPointF(a.x(), c.y()), a});
    // The outline is captured by value, so the reader has its own copy when it runs on the worker.
    FakeOverlays overlays([outline](const QString&, const QString&, maps::OverlayShapes* shapes, QString*,
                                    core::ReadWatch&) {
        shapes->lines = {outline};
        return true;
    });
    overlays.list = {{tenement, QColor(255, 140, 0), true, true}};
    window->setSpatialOverlaySource(&overlays);
    // Two things have to finish: the read itself and the image drawn from it. Waiting for the read
    // alone could take the picture before the outline is in it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlays.settled() && raster()->overlayImage()->isCurrent(); }, 20000));
    // The counts match what was pushed in above, one file, three annotations, two ranges and four
    // holes, so a layer missing from the picture also fails the test.
    EXPECT_EQ(raster()->vectorOverlays().size(), 1);
    EXPECT_EQ(raster()->markers().size(), 3);
    EXPECT_EQ(raster()->overlayShapes().size(), 2);
    EXPECT_EQ(raster()->drillingOverlay().collars.size(), 4);
    testsupport::saveScreenshot(window.get(), QStringLiteral("planmap-overlays"));
}

}  // namespace
