/*
 * Builds real TilvaneWindow objects and checks, from outside, what they show, emit and store. Most
 * tests share one fixture that gives access to project and application settings; the usual path is
 * to store a setting or set an environment variable, construct a window, act on it through its
 * methods, child widgets or view signals, and read the result back. That order matters, because
 * many of the checked values are picked up while the window is being built. Small local classes
 * serve as view handlers and drilling sources, recording calls or supplying one known hole. The
 * last tests exercise two helpers from the grid namespace without such a window.
 */
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"

#include "ui/common/widgets/ApplicationTheme.h"
#include "core/PerfLog.h"
#include "grid/widgets/GridViewHandlers.h"
#include "grid/widgets/GridWindowHelpers.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridWindowRules.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/dock/AutoHidePanels.h"
#include "ui/dock/DockPanel.h"
#include "views/widgets/PlanMapDrilling.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Options = TilvaneWindow::Options;
using View = heatmap::PlanMapRasterWidget;

// Fixture for the window tests. The project side of the settings (setProjectValue, projectValue,
// projectFolder) comes from the base class; this class adds the application side, the environment
// clean-up and a ready-made grid record.
class TilvaneWindowTest : public testsupport::ProjectSettingsTest {
protected:
    // Environment variables belong to the whole process, so a value left set would steer the
    // windows of later tests. Clearing them here rather than in the test bodies also covers a test
    // that a failed ASSERT leaves early, since gtest still runs TearDown then.
    void TearDown() override
    {
        qunsetenv("TESSARON_TILVANE_HYDRATION_MAX_THREADS");
        qunsetenv("TESSARON_TILVANE_GPU");
        qunsetenv("TESSARON_PLANMAP_GPU");
        ProjectSettingsTest::TearDown();
    }
    // Application-scope counterparts of projectValue and setProjectValue. They go straight to the
    // store without passing through a window, so a test can change a value behind a window's back
    // or see exactly what the window wrote.
    static QVariant appValue(const QString& key) { return io().value(settings::Scope::Application, key); }
    static void setAppValue(const QString& key, const QVariant& v) { io().setValue(settings::Scope::Application, key, v); }

    // Makes a record that counts as loaded although no file is read: the path, such as
    // /data/mag.grd for "mag", is only text. recordId is not set here, so tests that need an id
    // read it back from w.records() after adding the record.
    static grid::GridRecord record(const QString& name, bool visible = true)
    {
        grid::GridRecord r;
        r.name = name;
        r.path = QStringLiteral("/data/%1.grd").arg(name);
        r.visible = visible;
        r.loaded = true;
        return r;
    }
};

// Separators become "-", so one list comparison checks the grouping of a menu along with its
// entries and their order. The menu must not be null; a caller that passes the result of topMenu
// relies on the title being found.
QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions())
        texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// Finds a menu by its exact title, mnemonic included, so "&File" matches and "File" does not. Null
// means either that the window has no menu bar or that no title matches.
QMenu* topMenu(TilvaneWindow& w, const QString& title)
{
    // menuWidget() only reports what is there, whereas QMainWindow::menuBar() would create an
    // empty bar when none exists and so change the window under test.
    auto* bar = qobject_cast<QMenuBar*>(w.menuWidget());
    if (!bar)
        return nullptr;
    for (QAction* a : bar->actions()) {
        if (a->text() == title)
            return a->menu();
    }
    return nullptr;
}

// Returns the first action with exactly this text, ampersand and ellipsis included, or null.
// Submenus are not searched.
QAction* findAction(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// --- Construction -------------------------------------------------------------------------------

TEST_F(TilvaneWindowTest, ConstructionWithTheThreeOptionSets)
{
    // One row per option set: the name labels failures, and the four flags are the expected
    // outcome. deferred means that the constructor leaves isInitialised() false until
    // ensureInitialised() is called.
    struct Case {
        const char* name;
        Options options;
        bool menuBar, addRemove, rightPanel, deferred;
    } cases[] = {
        {"default", Options{}, true, false, true, false},
        {"docked", TilvaneWindow::dockedOptions(nullptr), false, true, false, true},
        {"standalone", TilvaneWindow::standaloneOptions(QString(), QString(), false), true, false, true, false},
    };
    for (const Case& c : cases) {
        TilvaneWindow w(c.options);
        EXPECT_EQ(w.objectName(), "TilvaneWindow") << c.name;
        EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("Tilvane"))) << c.name;
        EXPECT_EQ(w.size(), QSize(960, 720)) << c.name;
        EXPECT_TRUE(w.acceptDrops()) << c.name;
        auto* bar = qobject_cast<QMenuBar*>(w.menuWidget());
        // These windows are never shown, so isVisible() would be false for every child. isHidden()
        // tells whether the bar itself was hidden, which is what the options decide.
        EXPECT_EQ(bar && !bar->isHidden() && !bar->actions().isEmpty(), c.menuBar) << c.name;
        auto* add = w.findChild<QPushButton*>(QString(), Qt::FindChildrenRecursively);
        Q_UNUSED(add);
        // Stays false both when there is no "Add" button and when there is one that is hidden; the
        // table treats the two alike.
        bool addShown = false;
        for (QPushButton* b : w.findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Add"))
                addShown = !b->isHidden();
        }
        EXPECT_EQ(addShown, c.addRemove) << c.name;
        EXPECT_EQ(w.rightPanel() != nullptr, c.rightPanel) << c.name;
        EXPECT_EQ(w.isInitialised(), !c.deferred) << c.name;
        // The tool panels must be the central widget itself, not a child somewhere inside it.
        EXPECT_EQ(w.findChild<ui::AutoHidePanels*>(QStringLiteral("TilvaneToolPanels")), w.centralWidget()) << c.name;
    }
    // The options can be checked without building a window. Here a folder, a file and the last
    // flag are all given, unlike the empty arguments in the table above.
    const Options standalone = TilvaneWindow::standaloneOptions(QStringLiteral("/f"), QStringLiteral("/f/a.grd"), true);
    EXPECT_FALSE(standalone.persistLayout);
    EXPECT_EQ(standalone.settingsScope, 1);
    EXPECT_TRUE(standalone.acceptFolderDrops && standalone.workingFolderMode && standalone.openWorkingFolderAtStart);
}

// Numeric overrides are clamped to the range 2 to 64: "1" gives 2 and "100" gives 64. Text that is
// not a plain decimal number is ignored and the cap for this machine is used.
TEST_F(TilvaneWindowTest, HydrationCapFromTheEnvironmentIsLogged)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("perf.csv"));
    struct Case {
        const char* env;
        int cap;
        const char* override;
    } cases[] = {{"1", 2, "1"}, {"100", 64, "100"}};
    for (const Case& c : cases) {
        qputenv("TESSARON_TILVANE_HYDRATION_MAX_THREADS", c.env);
        TilvaneWindow w(Options{});
        EXPECT_EQ(w.hydrationCap(), c.cap);
    }
    // Computed with no override and this machine's thread count, so the expectation holds whatever
    // the number of cores.
    const int machine = grid::hydrationThreadLimit(nullptr, QThread::idealThreadCount()).cap;
    // Logging is directed to the file only after the numeric cases, so the rows read below come
    // from the windows with unusable values. That is why they must say override=none.
    perf::setPerfCsvPath(csv);
    // "0x10" must not be read as hexadecimal 16; it falls back just as "abc" does.
    for (const char* env : {"abc", "0x10"}) {
        qputenv("TESSARON_TILVANE_HYDRATION_MAX_THREADS", env);
        TilvaneWindow w(Options{});
        EXPECT_EQ(w.hydrationCap(), machine) << env;
    }
    perf::setPerfCsvPath(QString());
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString rows = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(rows.contains(QStringLiteral("ui.tilvane.hydration.cap")));
    EXPECT_TRUE(rows.contains(QStringLiteral("base=%1 min=2 defaultMax=6 absoluteMax=64 override=none").arg(machine)));
    EXPECT_TRUE(rows.contains(QStringLiteral("ui.tilvane.renderer")));
}

// A docked window holds back its initial view title until ensureInitialised(), while a window with
// default options shows it straight from the constructor.
TEST_F(TilvaneWindowTest, DeferredInitialisationRunsOnce)
{
    TilvaneWindow w(TilvaneWindow::dockedOptions(nullptr));
    EXPECT_FALSE(w.isInitialised());
    EXPECT_NE(w.mapViews().first()->title(), QStringLiteral("Add a grid file to begin"));
    w.ensureInitialised();
    EXPECT_TRUE(w.isInitialised());
    EXPECT_EQ(w.mapViews().first()->title(), QStringLiteral("Add a grid file to begin"));
    // With false as second argument the added record does not become current, so currentIndex() is
    // still -1 when the second call is made. Had that call run the initialisation again, it could
    // have picked this record.
    w.addGridRecord(record(QStringLiteral("mag")), false);
    w.ensureInitialised();
    EXPECT_EQ(w.currentIndex(), -1);  // a second call makes nothing current

    TilvaneWindow now(Options{});
    EXPECT_EQ(now.mapViews().first()->title(), QStringLiteral("Add a grid file to begin"));
}

// Checks the empty state twice for each kind of window: as first built, and again after a record
// has been added, made current and cleared. Both must give the same placeholder text, no current
// grid and a disabled remove button.
TEST_F(TilvaneWindowTest, FreshSettingsStartEmptyAndClearingReturnsThere)
{
    const QString empty = QStringLiteral("Add a grid file to begin");
    // The expected title follows the version of the running test program. A program without one is
    // expected to show "Tilvane vdev".
    QString version = QCoreApplication::applicationVersion().trimmed();
    if (version.isEmpty())
        version = QStringLiteral("dev");
    // The standalone program opens its working folder at start and names it in the title.
    const QString folder = QDir::cleanPath(temp.filePath(QStringLiteral("no grids")));
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct Case {
        const char* name;
        Options options;
        QString title;
    } cases[] = {{"project", Options{}, QString()},
                 {"standalone", TilvaneWindow::standaloneOptions(folder, QString(), false), folder},
                 {"docked", TilvaneWindow::dockedOptions(nullptr), QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TilvaneWindow w(c.options);
        // Needed for the docked case, whose initialisation is deferred; the other two are already
        // initialised by their constructors.
        w.ensureInitialised();
        EXPECT_TRUE(w.records().isEmpty());
        EXPECT_EQ(w.currentIndex(), -1);
        EXPECT_EQ(w.mapViews().first()->title(), empty);
        if (w.infoLabel()) {  // only windows with a right panel
            EXPECT_EQ(w.infoLabel()->text(), empty);
        }
        const QString title = QStringLiteral("Tilvane v%1").arg(version);
        // The folder follows the version after one space, and only the standalone case has one.
        EXPECT_EQ(w.windowTitle(), c.title.isEmpty() ? title : title + QLatin1Char(' ') + c.title);
        auto* remove = w.findChild<QPushButton*>(QStringLiteral("TilvaneRemoveGrids"));
        ASSERT_TRUE(remove);
        EXPECT_FALSE(remove->isEnabled());
        // The box is not required in every kind of window, but where it exists it has to start
        // unchecked.
        if (auto* hover = w.findChild<QCheckBox*>(QStringLiteral("TilvaneUpdateProfileOnHover"))) {
            EXPECT_FALSE(hover->isChecked());
        }

        // Gives the window a record and a current grid, so that clearing has something to undo.
        // Without this the checks below would only repeat the ones above.
        w.addGridRecord(record(QStringLiteral("mag")), false);
        w.setCurrentGridIndex(0);
        ASSERT_EQ(w.records().size(), 1);
        w.clearGridRecords();
        EXPECT_TRUE(w.records().isEmpty());
        EXPECT_EQ(w.currentIndex(), -1);
        EXPECT_EQ(w.gridTable()->rowCount(), 0);
        EXPECT_FALSE(remove->isEnabled());
        EXPECT_EQ(w.mapViews().first()->title(), empty);
        if (w.infoLabel()) {
            EXPECT_EQ(w.infoLabel()->text(), empty);
        }
    }
}

// The label shows the bare file name, while the setting behind it keeps a path. Each stored value
// is checked with a newly built window.
TEST_F(TilvaneWindowTest, LastSavedDigitisingFileShowsTheFileNameOnly)
{
    {
        TilvaneWindow w(Options{});
        EXPECT_EQ(w.digitisingSavedLabel()->text(), QStringLiteral("Last saved: none"));
    }
    // The blanks around the path are deliberate: neither the label nor the path returned by
    // settingValue may contain them.
    setProjectValue(QStringLiteral("tilvane/digitisingLastSavedPath"), QStringLiteral(" digitised/outline.gpkg "));
    {
        TilvaneWindow w(Options{});
        EXPECT_EQ(w.digitisingSavedLabel()->text(), QStringLiteral("Last saved: outline.gpkg"));
        // The project scope keeps this path relative to the project.
        EXPECT_EQ(w.settingValue(QStringLiteral("tilvane/digitisingLastSavedPath")).toString(),
                  QDir(projectFolder).filePath(QStringLiteral("digitised/outline.gpkg")));
        // The opposite direction: an absolute path inside the project folder goes in, and the
        // store must hold the relative "out/plan.shp".
        w.setSettingValue(QStringLiteral("tilvane/digitisingLastSavedPath"),
                          QDir(projectFolder).filePath(QStringLiteral("out/plan.shp")));
        EXPECT_EQ(projectValue(QStringLiteral("tilvane/digitisingLastSavedPath")).toString(),
                  QStringLiteral("out/plan.shp"));
    }
    setAppValue(QStringLiteral("tilvane/digitisingLastSavedPath"), QStringLiteral("/abs/dir/plan.shp"));
    TilvaneWindow app(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    EXPECT_EQ(app.digitisingSavedLabel()->text(), QStringLiteral("Last saved: plan.shp"));
}

// --- Map views ----------------------------------------------------------------------------------

TEST_F(TilvaneWindowTest, GpuSwitchChoosesTheViewKind)
{
    // Either variable is enough to turn the GPU view on. " Yes " shows that blanks and letter case
    // do not matter, while "2" and "enabled" show that not every non-empty value counts as on.
    struct Case {
        const char* variable;
        const char* value;
        bool gpu;
    } cases[] = {{"TESSARON_TILVANE_GPU", " Yes ", true}, {"TESSARON_PLANMAP_GPU", "on", true},
                 {"TESSARON_TILVANE_GPU", "2", false},   {"TESSARON_TILVANE_GPU", "enabled", false}};
    for (const Case& c : cases) {
        qputenv(c.variable, c.value);
        TilvaneWindow w(Options{});
        View* view = w.mapViews().first();
        EXPECT_EQ(view->objectName(), "TilvaneMap");
        // Both casts are checked, so a view that is of neither kind, or a missing switch, fails
        // the test.
        EXPECT_EQ(qobject_cast<heatmap::GpuPlanMapRasterWidget*>(view) != nullptr, c.gpu) << c.value;
        EXPECT_EQ(qobject_cast<heatmap::UniformGridPlanMapRasterWidget*>(view) != nullptr, !c.gpu) << c.value;
        // Has to happen inside the loop. If the first variable kept its " Yes ", the second case
        // would get a GPU view without the other variable being looked at.
        qunsetenv(c.variable);
    }
}

// Notes the name of each handler in the order of the calls and ignores the arguments. A signal
// wired to the wrong handler, wired twice or not wired at all therefore shows up as a different
// list.
struct RecordingHandlers : grid::GridViewHandlers {
    QStringList calls;
    void handleGridHover(View*, QPointF) override { calls << "hover"; }
    void handleDigitisingMapClick(View*, QPointF) override { calls << "click"; }
    void selectDigitisingNodesInRect(QRectF) override { calls << "select"; }
    void eraseDigitisingNodesInRect(QRectF) override { calls << "erase"; }
    void moveDigitisingNode(double, double, double, double) override { calls << "move"; }
    void previewDigitisingNodeDrag(double, double, double, double) override { calls << "preview"; }
    void finishDigitisingEdit() override { calls << "finish"; }
    void handleDigitisingNodeClicked(double, double, Qt::KeyboardModifiers) override { calls << "node"; }
    void deleteDigitisingNodes() override { calls << "delete"; }
};

// Emits the view signals by hand instead of simulating the mouse, so only the wiring between view,
// window and handlers is under test.
TEST_F(TilvaneWindowTest, EveryViewSignalReachesItsHandler)
{
    TilvaneWindow w(Options{});
    RecordingHandlers handlers;
    // The handlers are set before the second panel is asked for, and that second view does the
    // emitting. The wiring therefore has to reach views beyond the first one.
    w.setViewHandlers(&handlers);
    w.setPanelCount(2);
    View* view = w.mapViews()[1];
    emit view->hoverDataChanged(QPointF(1, 2));
    emit view->digitizePointActivated(QPointF(1, 2), Qt::NoModifier);
    emit view->digitizeSelectionMade(QRectF(0, 0, 1, 1));
    emit view->digitizeEraserSelectionMade(QRectF(0, 0, 1, 1));
    emit view->digitizeNodeDragged(1, 2, 3, 4);
    emit view->digitizeNodeDragPreview(1, 2, 3, 4);
    emit view->digitizeDragPreviewCleared();
    emit view->digitizeNodeClicked(1, 2, Qt::NoModifier);
    emit view->digitizeDeleteRequested(Qt::NoModifier);
    // The list is read without running the event loop, so the calls must arrive synchronously,
    // during the emit.
    EXPECT_EQ(handlers.calls, QStringList({"hover", "click", "select", "erase", "move", "preview", "finish", "node",
                                           "delete"}));

    QSignalSpy activated(&w, &TilvaneWindow::drillingHoleActivated);
    QSignalSpy point(&w, &TilvaneWindow::drillingDesignPointActivated);
    QSignalSpy dragged(&w, &TilvaneWindow::drillingDesignHoleDragged);
    // Activating a hole is passed on without placement mode; the drag on the next line is not.
    emit view->drillingHoleActivated(QStringLiteral("DH1"));
    emit view->drillingHoleDragged(QStringLiteral("DH1"), QPointF(5, 6), true);  // not placing: dropped
    w.setDesignPlacementMode(true);
    // The same signal that produced "click" above now has to come out as
    // drillingDesignPointActivated, carrying the clicked point.
    emit view->digitizePointActivated(QPointF(7, 8), Qt::NoModifier);
    emit view->drillingHoleDragged(QStringLiteral("DH1"), QPointF(5, 6), true);
    // The size is asserted first because the next line indexes the spy; going on with an empty one
    // would read out of range.
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0][0].toString(), "DH1");
    ASSERT_EQ(point.size(), 1);
    EXPECT_EQ(point[0][0].toPointF(), QPointF(7, 8));
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(handlers.calls.size(), 9);  // the placement click went to the drilling signal only

    // While markers are being placed, hover from the views is not taken.
    w.setViewHandlers(nullptr);
    emit view->hoverDataChanged(QPointF(1, 2));
    EXPECT_EQ(handlers.calls.size(), 9);
}

// Rectangle changes from a view are collected and passed on a little later as one sync. An empty
// rectangle, or one that differs only by rounding, must not cause any.
TEST_F(TilvaneWindowTest, ViewRectanglesSyncOnceAndIgnoreRepeatsAndEmptyRects)
{
    TilvaneWindow w(Options{});
    w.addGridRecord(record(QStringLiteral("a")), true);
    w.setPanelCount(2);
    // Both views show record 0, so a change of rectangle in one of them concerns the other as
    // well.
    w.setViewRecordIndex({0, 0});
    View* source = w.mapViews()[0];
    QSignalSpy synced(&w, &TilvaneWindow::viewRectChanged);

    emit source->viewRectChanged(QRectF(0, 0, 0, 10));  // zero width: ignored
    // That nothing is emitted can only be shown by waiting. Checking straight away would pass even
    // if a delayed sync were on its way.
    QTest::qWait(30);
    QCoreApplication::processEvents();  // a sync due by now has come
    EXPECT_EQ(synced.size(), 0);

    emit source->viewRectChanged(QRectF(0, 0, 10, 10));
    // Follows the first rectangle with no event processing between, so the two must merge: one
    // signal, carrying the later (1, 1, 10, 10).
    emit source->viewRectChanged(QRectF(1, 1, 10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return synced.size() > 0; }));
    QTest::qWait(30);
    QCoreApplication::processEvents();  // a sync due by now has come
    ASSERT_EQ(synced.size(), 1);
    EXPECT_EQ(synced[0][0].toRectF(), QRectF(1, 1, 10, 10));
    // The sync also writes the rectangle into the record the view shows and marks it as valid.
    EXPECT_TRUE(w.records()[0].viewStateValid);
    EXPECT_EQ(w.records()[0].viewRect, QRectF(1, 1, 10, 10));

    // Differs from the stored rectangle by 1e-7 in x and in height, which counts as unchanged, so
    // the signal count stays at 1. An exact comparison would sync again.
    emit source->viewRectChanged(QRectF(1 + 1e-7, 1, 10, 10 - 1e-7));
    QTest::qWait(30);
    QCoreApplication::processEvents();  // a sync due by now has come
    EXPECT_EQ(synced.size(), 1);
}

// Space has two meanings depending on the focus: in the filter it is text, in the table it toggles
// the selected rows.
TEST_F(TilvaneWindowTest, SpaceTogglesRowsOnlyWithTheFocusInTheTable)
{
    TilvaneWindow w(Options{});
    w.addGridRecord(record(QStringLiteral("a")), false);
    w.addGridRecord(record(QStringLiteral("b")), false);
    w.show();
    w.activateWindow();
    // Keyboard focus only takes effect in the active window, so the key tests cannot start before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTableWidget* table = w.gridTable();
    table->selectAll();

    // All rows are selected at this point, so a shortcut that worked throughout the window would
    // hide both grids here. record() made them visible, and they must stay so.
    w.gridFilterEdit()->setFocus();
    QTest::keyClick(w.gridFilterEdit(), Qt::Key_Space);
    EXPECT_TRUE(w.records()[0].visible && w.records()[1].visible);
    EXPECT_EQ(w.gridFilterEdit()->text(), " ");
    w.gridFilterEdit()->clear();

    // The filter text has just changed twice, which affects the listed rows, so the selection is
    // made afresh before the key is pressed.
    table->selectAll();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_FALSE(w.records()[0].visible);  // every selected row, not the current one only
    EXPECT_FALSE(w.records()[1].visible);
}

// geometryChanged and windowClosed carry a rectangle and a maximised flag. The rectangle must be
// the size to return to, not the size of the maximised window.
TEST_F(TilvaneWindowTest, MaximisedWindowReportsItsNormalGeometry)
{
    TilvaneWindow w(Options{});
    w.setGeometry(100, 120, 800, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Read back after the window is on screen rather than assumed to be 800 by 600, because the
    // window system may adjust the request.
    const QRect normal = w.geometry();
    w.showMaximized();
    // Maximising is carried out by the window system and may come late, hence the long limit of 20
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMaximized(); }, 20000));
    ASSERT_TRUE(w.isMaximized());
    QSignalSpy changed(&w, &TilvaneWindow::geometryChanged);
    QSignalSpy closed(&w, &TilvaneWindow::windowClosed);
    w.emitGeometryChanged();
    ASSERT_EQ(changed.size(), 1);
    // Only the size is compared; the position may be moved by the window system.
    EXPECT_EQ(changed[0][0].toRect().size(), normal.size());
    EXPECT_TRUE(changed[0][1].toBool());
    w.close();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0][0].toRect().size(), normal.size());
    EXPECT_TRUE(closed[0][1].toBool());
}

// Smallest useful drilling source: one hole and no panel. It also counts how often the window asks
// for the design preview to be cleared.
class OneCollar : public planmap::DrillingSource {
public:
    core::drilling::DrillingOverlay planOverlay() const override
    {
        core::drilling::DrillingOverlay o;
        // Collars and hole ids are parallel lists: entry 0 of one belongs to entry 0 of the other,
        // so both need the same length.
        o.collars = {QPointF(1000, 2000)};
        o.holeIds = {QStringLiteral("DH1")};
        return o;
    }
    void clearDesignPreview() override { ++cleared; }
    // Null means that this source has no panel to offer, which the window has to accept.
    QWidget* createPlanPanel(QWidget*) override { return nullptr; }
    int cleared = 0;
};

// A window without grids has no extent to show, so the views take theirs from the drilling
// overlay.
TEST_F(TilvaneWindowTest, DrillingOverlayGivesAnExtentToViewsWithoutOne)
{
    TilvaneWindow w(Options{});
    // Declared after the window and therefore destroyed before it, so the window must cope with a
    // source that goes away first.
    OneCollar drilling;
    w.setPanelCount(2);
    w.setDrillingSource(&drilling);
    for (View* view : w.mapViews()) {
        EXPECT_EQ(view->drillingOverlay().collars.size(), 1);
        // The extent, widened on one axis to the view's shape.
        const QRectF r = view->viewRect();
        EXPECT_NEAR(r.center().x(), 1000, 1e-6);
        EXPECT_NEAR(r.center().y(), 2000, 1e-6);
        // A single collar has no extent of its own, so 50 units are expected on each side: 950 to
        // 1050 in x and 1950 to 2050 in y.
        EXPECT_TRUE(r.contains(QRectF(QPointF(950, 1950), QPointF(1050, 2050))));
        // One side has to stay at exactly 100. Only the other may grow to fit the view's shape, so
        // a rectangle enlarged on both axes fails.
        EXPECT_TRUE(std::abs(r.width() - 100) < 1e-6 || std::abs(r.height() - 100) < 1e-6);
    }
    // Sent by the second view, while the call arrives at the one source they share, and exactly
    // once.
    emit w.mapViews()[1]->drillingHoleDragCancelled();
    EXPECT_EQ(drilling.cleared, 1);
    w.setPanelCount(3);  // a view made later gets the overlay too
    EXPECT_EQ(w.mapViews()[2]->drillingOverlay().collars.size(), 1);
}

// Placement mode and the selected hole are window-wide state: they go to the views that exist and
// are handed to those made afterwards.
TEST_F(TilvaneWindowTest, PlacementAndTheSelectedPlannedHoleReachEveryView)
{
    TilvaneWindow w(Options{});
    OneCollar drilling;
    w.setPanelCount(2);
    w.setDrillingSource(&drilling);
    w.setDesignPlacementMode(true);
    // The blanks around the id must be removed, or it would not equal the "DH1" of the overlay.
    w.setSelectedDesignedHole(QStringLiteral(" DH1 "));
    w.setPanelCount(3);  // a view made later takes both
    for (View* view : w.mapViews()) {
        EXPECT_TRUE(view->drillingHoleDragEnabled());
        EXPECT_TRUE(view->digitizeEditEnabled());
        EXPECT_EQ(view->drillingOverlay().highlightedHoleId, QStringLiteral("DH1"));
    }
    // Switching off has to reach the third view as well, although that one was made after the mode
    // had been switched on.
    w.setDesignPlacementMode(false);
    w.setSelectedDesignedHole(QString());
    for (View* view : w.mapViews()) {
        EXPECT_FALSE(view->drillingHoleDragEnabled());
        EXPECT_FALSE(view->digitizeEditEnabled());
        EXPECT_TRUE(view->drillingOverlay().highlightedHoleId.isEmpty());
    }
}

// A source whose panel is a plain widget named after it.
class PanelSource : public OneCollar {
public:
    explicit PanelSource(const QString& name) : m_name(name) {}
    // The new panel belongs to the parent it is given, so Qt deletes it with that parent. The
    // source keeps no pointer to it and may be destroyed earlier.
    QWidget* createPlanPanel(QWidget* parent) override
    {
        auto* panel = new QWidget(parent);
        panel->setObjectName(m_name);
        return panel;
    }

private:
    // Used as the object name of the panel, which lets a test tell by findChildren whose panel is
    // in place.
    QString m_name;
};

// Follows the panel through three states: no source, one source replaced by another, and the
// current source destroyed without notice to the window by the test.
TEST_F(TilvaneWindowTest, DrillingPanelFollowsItsSourceUntilTheSourceIsGone)
{
    TilvaneWindow w(TilvaneWindow::dockedOptions(nullptr));
    QWidget* host = w.drillingPanelHost();
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->isHidden());
    // Held by a smart pointer so that the test decides when each source dies, independently of the
    // order of declaration.
    auto first = std::make_unique<PanelSource>(QStringLiteral("first"));
    w.setDrillingSource(first.get());
    ASSERT_TRUE(w.drillingPanel());
    EXPECT_EQ(w.drillingPanel()->objectName(), QStringLiteral("first"));
    EXPECT_EQ(w.drillingPanel()->parentWidget(), host);
    EXPECT_FALSE(host->isHidden());

    // Replaced: one panel, the new source's; the old source no longer redraws the views.
    auto second = std::make_unique<PanelSource>(QStringLiteral("second"));
    w.setDrillingSource(second.get());
    // Checked with no event processing since the replacement, so the old panel has to leave the
    // host at once. One merely marked for later deletion would still be found here.
    EXPECT_EQ(host->findChildren<QWidget*>(QStringLiteral("first")).size(), 0);
    EXPECT_EQ(host->findChildren<QWidget*>(QStringLiteral("second")).size(), 1);
    // Destroying the source that was replaced must not clear the overlay, which by now belongs to
    // the second one.
    first.reset();
    EXPECT_EQ(w.mapViews().first()->drillingOverlay().collars.size(), 1);

    // The source destroyed first: no panel, a hidden host, no holes.
    second.reset();
    // Gives any clean-up queued by the destruction a chance to run before the window is examined.
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.drillingPanel());
    EXPECT_TRUE(host->isHidden());
    EXPECT_TRUE(w.mapViews().first()->drillingOverlay().collars.isEmpty());
}

// The same double click is made twice at the same spot, with node editing on and then off, so the
// mode is the only difference between the results.
TEST_F(TilvaneWindowTest, DoubleClickActivatesASampleUnlessEditingNodes)
{
    TilvaneWindow w(Options{});
    w.resize(800, 600);
    w.show();
    // The view gets its real size when the window is laid out and shown; both its centre and the
    // mapping to data coordinates depend on that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    View* view = w.mapViews().first();
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    // Spreads a 10 by 10 pixel image over the data range 0 to 100. The view is then set to the
    // same range, so its centre falls on data.
    view->setRasterImage(image, 0, 100, 0, 100, 0);
    view->setViewRect(QRectF(0, 0, 100, 100), false, 1);
    QSignalSpy activated(&w, &TilvaneWindow::sampleActivated);
    const QPoint centre = view->rect().center();
    // Guards the comparison at the end: if the centre did not map to a finite position, NaN would
    // never compare equal and the failure would be misleading. The view's width is printed as a
    // hint.
    ASSERT_TRUE(std::isfinite(view->mapToData(centre).x())) << view->width();

    w.setDigitisingEditMode(true);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(activated.size(), 0);

    w.setDigitisingEditMode(false);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_EQ(activated.size(), 1);
    // No grid record was added, so the sample has an empty first argument and NaN as its value,
    // yet its position is still reported.
    EXPECT_TRUE(activated[0][0].toString().isEmpty());
    EXPECT_TRUE(std::isnan(activated[0][2].toDouble()));
    EXPECT_EQ(activated[0][4].toPointF(), view->mapToData(centre));
}

// --- View array ---------------------------------------------------------------------------------

TEST_F(TilvaneWindowTest, PanelCountTilesAndReusesViews)
{
    // Shapes are rows by columns: 4 panels give 2 by 2, 2 give 1 by 2, and 7 give 2 by 4 with one
    // cell to spare.
    TilvaneWindow w(Options{});
    w.setPanelCount(4);
    // A copy of the pointers, to prove further down that growing the array again brings back the
    // same views in the same order.
    const QList<View*> four = w.mapViews();
    EXPECT_EQ(w.laidOutShape(), std::make_pair(2, 2));
    w.setPanelCount(2);
    // Surplus views are hidden, not deleted, so mapViews() still has 4 entries while
    // viewRecordIndex() shrinks to 2. The two lists can thus differ in length.
    EXPECT_EQ(w.mapViews().size(), 4);
    EXPECT_EQ(w.laidOutShape(), std::make_pair(1, 2));
    EXPECT_TRUE(four[2]->isHidden() && four[3]->isHidden());
    EXPECT_EQ(w.viewRecordIndex().size(), 2);
    w.setPanelCount(4);
    EXPECT_EQ(w.mapViews(), four);
    EXPECT_FALSE(four[3]->isHidden());
    w.setPanelCount(7);
    EXPECT_EQ(w.laidOutShape(), std::make_pair(2, 4));
    // A count of 0 is raised to 1, so at least one view stays visible.
    w.setPanelCount(0);
    EXPECT_EQ(w.laidOutShape(), std::make_pair(1, 1));
    EXPECT_FALSE(w.mapViews()[0]->isHidden());
    EXPECT_TRUE(w.mapViews()[1]->isHidden());
}

// The palette is set on the window alone and the colours are then refreshed by an explicit call.
// Both entries of the colour pair must be equal, which gives a plain background.
TEST_F(TilvaneWindowTest, BackgroundFollowsTheTheme)
{
    TilvaneWindow w(Options{});
    w.setPanelCount(3);
    const struct {
        QPalette palette;
        QColor expected;
    } cases[] = {{buildDarkPalette(), Qt::black}, {buildLightPalette(), Qt::white}};
    for (const auto& c : cases) {
        w.setPalette(c.palette);
        w.applyPanelBackgroundForTheme();
        for (View* view : w.mapViews())
            EXPECT_EQ(view->backgroundColours(), qMakePair(c.expected, c.expected));
    }
}

// A view's label is the record's name, followed by a bar and a description when a rule matches.
// The current grid's view is marked by a border.
TEST_F(TilvaneWindowTest, TitlesWithAndWithoutARuleAndTheHighlight)
{
    TilvaneWindow w(Options{});
    // Name and path differ on purpose: the label begins with the name, and the path supplies the
    // file name of a grid that has a matching rule.
    grid::GridRecord chargeability = record(QStringLiteral("ab12 chargeability"));
    chargeability.path = QStringLiteral("/data/ab12zrs_final_4C.grd");
    w.addGridRecord(chargeability, false);
    w.addGridRecord(record(QStringLiteral("mag_tmi")), false);
    w.setPanelCount(3);
    // Entry n names the record shown in view n, and -1 leaves a view without one. The third view
    // must therefore have an empty label and no border.
    w.setViewRecordIndex({0, 1, -1});
    // The rules are stored before the current grid changes, and the labels are read only after
    // that change.
    setProjectValue(QStringLiteral("tilvane/sectionExport/descriptionRules"), grid::defaultDescriptionRules());
    w.setCurrentGridIndex(1);
    const QList<View*> views = w.mapViews();
    EXPECT_EQ(views[0]->valueLabel(), QStringLiteral("ab12 chargeability | 6AB12 Chargeability Model (mV/V) STD"));
    EXPECT_EQ(views[1]->valueLabel(), QStringLiteral("mag_tmi"));
    EXPECT_EQ(views[2]->valueLabel(), QString());
    // Taken from the window's own palette, so the expected border colour is right under any theme.
    const QColor h = w.palette().color(QPalette::Highlight);
    EXPECT_EQ(views[1]->styleSheet(),
              QStringLiteral("border: 3px solid rgba(%1,%2,%3,255);").arg(h.red()).arg(h.green()).arg(h.blue()));
    EXPECT_TRUE(views[0]->styleSheet().isEmpty());
    EXPECT_TRUE(views[2]->styleSheet().isEmpty());
}

// The marker repeats the cursor position from one view on the others. The view named as the source
// is left out.
TEST_F(TilvaneWindowTest, CursorMarkerOnEveryViewButTheSource)
{
    TilvaneWindow w(Options{});
    w.setPanelCount(3);
    const QList<View*> views = w.mapViews();
    w.setCursorMarkerOnViews(QPointF(5, 6), views[1]);
    EXPECT_TRUE(views[0]->cursorMarker().visible);
    EXPECT_EQ(views[0]->cursorMarker().dataPoint, QPointF(5, 6));
    EXPECT_FALSE(views[1]->cursorMarker().visible);
    EXPECT_TRUE(views[2]->cursorMarker().visible);
    // The flag covers only the time of the update and must be down again when the call returns.
    EXPECT_FALSE(w.isCursorMarkerUpdating());
    // No position removes the marker everywhere; with a null source no view is left out.
    w.setCursorMarkerOnViews(std::nullopt, nullptr);
    for (View* view : views)
        EXPECT_FALSE(view->cursorMarker().visible);
}

// --- Stored layout ------------------------------------------------------------------------------

TEST_F(TilvaneWindowTest, StoredLayoutModeAndCount)
{
    // Each row gives what is stored beforehand, what the window makes of it and what the store
    // holds afterwards. "ROWS" is understood despite its case and left as written; "grouped" opens
    // as auto and is rewritten; the unknown "tiles" opens as auto but stays stored. Counts are
    // limited to 1 to 32, so 0 becomes 1 and 40 becomes 32.
    struct Case {
        const char* mode;
        QVariant count;
        int expectedMode;
        int expectedCount;
        const char* storedAfter;
    } cases[] = {
        {"ROWS", 0, grid::LayoutRows, 1, "ROWS"},
        {"grouped", 40, grid::LayoutAuto, 32, "auto"},
        {"tiles", QVariant(), grid::LayoutAuto, 1, "tiles"},
        {"cols", 5, grid::LayoutColumns, 5, "cols"},
    };
    for (const Case& c : cases) {
        setProjectValue(QStringLiteral("tilvane/layoutMode"), QString::fromLatin1(c.mode));
        // An invalid count stands for a key that is absent. The key has to be removed, since the
        // 40 stored by the case before would otherwise still be there.
        if (c.count.isValid())
            setProjectValue(QStringLiteral("tilvane/layoutCount"), c.count);
        else
            io().remove(settings::Scope::Project, QStringLiteral("tilvane/layoutCount"));
        TilvaneWindow w(Options{});
        EXPECT_EQ(w.layoutMode(), c.expectedMode) << c.mode;
        EXPECT_EQ(w.layoutCount(), c.expectedCount) << c.mode;
        EXPECT_EQ(projectValue(QStringLiteral("tilvane/layoutMode")).toString(), QLatin1String(c.storedAfter)) << c.mode;
        // Takes the first spin box found in the window, so the check relies on that being the
        // layout count.
        auto* spin = w.findChild<QSpinBox*>();
        ASSERT_TRUE(spin);
        EXPECT_EQ(spin->value(), c.expectedCount);
    }
}

// "Grouped" is saved like the other modes, but a window opened afterwards starts in auto.
TEST_F(TilvaneWindowTest, LayoutRadiosSaveTheirModeAndGroupedIsNotRestored)
{
    TilvaneWindow w(Options{});
    QRadioButton* grouped = nullptr;
    for (QRadioButton* r : w.findChildren<QRadioButton*>()) {
        if (r->text() == QLatin1String("Grouped"))
            grouped = r;
    }
    ASSERT_TRUE(grouped);
    grouped->click();
    EXPECT_EQ(w.layoutMode(), grid::LayoutGrouped);
    EXPECT_EQ(projectValue(QStringLiteral("tilvane/layoutMode")).toString(), "grouped");
    TilvaneWindow next(Options{});
    EXPECT_EQ(next.layoutMode(), grid::LayoutAuto);

    auto* spin = w.findChild<QSpinBox*>();
    // Beyond the upper limit, so 32 is what reaches the store.
    spin->setValue(40);
    EXPECT_EQ(projectValue(QStringLiteral("tilvane/layoutCount")).toInt(), 32);
}

TEST_F(TilvaneWindowTest, RightPanelStateAndFirstStandaloneStart)
{
    {
        // First standalone start: panels pinned, the right one open.
        TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        EXPECT_TRUE(w.isRightPanelOpen());
        ASSERT_EQ(w.toolPanels()->panels().size(), 2);
        for (ui::DockPanel* p : w.toolPanels()->panels())
            EXPECT_FALSE(p->isAutoHide());
        w.close();
        // Closing saves the panel state, and for the standalone window it goes to the application
        // scope.
        EXPECT_TRUE(appValue(QStringLiteral("tilvane/autoHideState")).isValid());
    }
    // The stored wish for an open right panel must have no effect on a docked window, which has no
    // such panel.
    setProjectValue(QStringLiteral("tilvane/rightPanelVisible"), true);
    TilvaneWindow docked(TilvaneWindow::dockedOptions(nullptr));
    EXPECT_FALSE(docked.isRightPanelOpen());
    EXPECT_TRUE(docked.toolPanels()->panels().first()->isAutoHide());  // only the standalone window starts pinned
    setProjectValue(QStringLiteral("tilvane/rightPanelVisible"), QVariant());
    // The key is removed so that the check below can tell whether saving writes it again. A window
    // without a right panel must leave it absent.
    io().remove(settings::Scope::Project, QStringLiteral("tilvane/rightPanelVisible"));
    docked.saveLayoutSettings();
    EXPECT_FALSE(projectValue(QStringLiteral("tilvane/rightPanelVisible")).isValid());
}

TEST_F(TilvaneWindowTest, RefusedToolLayoutIsReportedAndReplaced)
{
    // Bytes that cannot be a panel layout. The window has to come up all the same and report the
    // problem in its status bar.
    setProjectValue(QStringLiteral("tilvane/autoHideState"), QByteArray("not a layout"));
    TilvaneWindow w(Options{});
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Could not restore Grid tool layout"));
    // Building the window must not overwrite the stored bytes.
    EXPECT_EQ(projectValue(QStringLiteral("tilvane/autoHideState")).toByteArray(), QByteArray("not a layout"));
}

// --- Grid list ----------------------------------------------------------------------------------

TEST_F(TilvaneWindowTest, GridTableSetUpAndFilter)
{
    // The first part checks the fixed set-up of the table; the rest follows four grids through
    // filtering, check boxes and the header menu.
    TilvaneWindow w(Options{});
    QTableWidget* table = w.gridTable();
    EXPECT_EQ(table->objectName(), "TilvaneFileTable");
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Grid");
    EXPECT_EQ(table->horizontalHeaderItem(0)->toolTip(), "Visible");
    EXPECT_FALSE(table->horizontalHeaderItem(0)->icon().isNull());
    EXPECT_EQ(table->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(table->horizontalHeader()->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(w.gridFilterEdit()->placeholderText(), "Filter grids (comma separated)");

    // The comparison makes "elevation" the one grid that starts hidden. MAG_rtp is in capitals to
    // test the filter's handling of case.
    for (const char* name : {"mag_tmi", "elevation", "MAG_rtp", "conductance"})
        w.addGridRecord(record(QString::fromLatin1(name), QLatin1String(name) != QLatin1String("elevation")), false);
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(table->item(1, 0)->toolTip(), "Toggle visibility");
    EXPECT_EQ(table->item(0, 1)->toolTip(), QDir::toNativeSeparators(QStringLiteral("/data/mag_tmi.grd")));
    // Each row carries the id of its record, because row numbers stop matching record positions as
    // soon as a filter is set.
    EXPECT_EQ(table->item(2, 1)->data(Qt::UserRole).toInt(), w.records()[2].recordId);

    // A grid is listed if one of the terms occurs in its name, ignoring case and surrounding
    // blanks. The piece after the last comma is blank and must be dropped; if it matched
    // everything, "elevation" would be listed too.
    w.gridFilterEdit()->setText(QStringLiteral("mag, cond ,"));
    QStringList shown;
    for (int r = 0; r < table->rowCount(); ++r)
        shown << table->item(r, 1)->text();
    EXPECT_EQ(shown, QStringList({"mag_tmi", "MAG_rtp", "conductance"}));
    w.gridFilterEdit()->clear();
    EXPECT_EQ(table->rowCount(), 4);

    // Unchecking a row hides its grid.
    table->item(0, 0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(w.records()[0].visible);

    // The header's menu acts on the listed rows only.
    std::unique_ptr<QMenu> menu(w.buildVisibleColumnMenu());
    EXPECT_EQ(actionTexts(menu.get()), QStringList({"All Visible", "None Visible", "Toggle Visible"}));
    // Reads all records in their own order, whether or not they are listed, so effects on rows
    // outside the filter are noticed as well.
    auto visibility = [&] {
        QList<bool> v;
        for (const grid::GridRecord& r : w.records())
            v.append(r.visible);
        return v;
    };
    w.gridFilterEdit()->setText(QStringLiteral("mag"));
    // Only records 0 and 2 are listed. The state before is false, false, true, true; flipping
    // those two gives true, false, false, true.
    menu->actions()[2]->trigger();  // toggle
    EXPECT_EQ(visibility(), QList<bool>({true, false, false, true}));
    menu->actions()[0]->trigger();
    EXPECT_EQ(visibility(), QList<bool>({true, false, true, true}));
    w.gridFilterEdit()->clear();
    menu->actions()[1]->trigger();
    EXPECT_EQ(visibility(), QList<bool>({false, false, false, false}));

    // A right click on the header opens that menu.
    QStringList offered;
    // The header's menu runs its own event loop, so the sendEvent call below does not return while
    // it is open. The timer has to be started first: it fires inside that loop, notes the entries,
    // triggers one and closes the menu.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup)
            return;
        poll.stop();
        offered = actionTexts(popup);
        popup->actions().value(0)->trigger();
        popup->close();
    });
    poll.start();
    QWidget* header = table->horizontalHeader()->viewport();
    // Aimed at the header's viewport, the widget that receives such events in an item view. The
    // event needs the position in both local and screen coordinates.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), header->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(header, &click);
    poll.stop();
    EXPECT_EQ(offered, QStringList({"All Visible", "None Visible", "Toggle Visible"}));
    // All grids were hidden before, so this shows that the entry triggered in the opened menu
    // really took effect.
    EXPECT_EQ(visibility(), QList<bool>({true, true, true, true}));
}

// A step to another grid locks navigation until the target has loaded or can no longer be shown.
TEST_F(TilvaneWindowTest, StandaloneNavigationWaitsForTheTargetToLoad)
{
    TilvaneWindow w(Options{});
    // Taken before the record is added, so it is the position that record will get.
    const int slow = w.records().size();
    grid::GridRecord loading = record(QStringLiteral("slow"));
    loading.loaded = false;
    w.addGridRecord(loading, false);
    const int id = w.records()[slow].recordId;

    ASSERT_TRUE(w.beginNavigationStep(id));
    EXPECT_FALSE(w.beginNavigationStep(id));  // a step while waiting is ignored
    QTest::qWait(50);
    EXPECT_TRUE(w.isNavigationPending());
    // The signal says that some loading has finished, not which record it was. The window has to
    // check its target, which is still unloaded here, and keep waiting.
    emit w.recordLoadingFinished();
    QTest::qWait(50);
    EXPECT_TRUE(w.isNavigationPending());  // still loading
    // Set before the signal is emitted, as the window looks at the record in response to it.
    w.record(slow)->loaded = true;
    emit w.recordLoadingFinished();
    // The release may come after the signal has returned, so it is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isNavigationPending(); }));

    // A target that was hidden or removed meanwhile releases the lock too.
    w.record(slow)->loaded = false;
    ASSERT_TRUE(w.beginNavigationStep(id));
    w.record(slow)->visible = false;
    emit w.recordLoadingFinished();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isNavigationPending(); }));
    // No record has this id. The lock is released without a loading signal, which would otherwise
    // never be due for such a target.
    ASSERT_TRUE(w.beginNavigationStep(9999));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isNavigationPending(); }));

    // A docked window does not lock: two steps in a row to the same unloaded grid are both
    // accepted.
    TilvaneWindow docked(TilvaneWindow::dockedOptions(nullptr));
    docked.addGridRecord(loading, false);
    EXPECT_TRUE(docked.beginNavigationStep(docked.records()[0].recordId));
    EXPECT_TRUE(docked.beginNavigationStep(docked.records()[0].recordId));
    EXPECT_FALSE(docked.isNavigationPending());
}

// --- Menus, corner, status bar ------------------------------------------------------------------

TEST_F(TilvaneWindowTest, MenusOfTheThreeWindowKinds)
{
    // Most entries end in the single ellipsis character, but "Navigation settings..." has three
    // full stops. Texts are compared exactly, so the two must not be mixed up.
    const QString ellipsis = QStringLiteral("\u2026");
    TilvaneWindow standalone(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    EXPECT_EQ(actionTexts(topMenu(standalone, QStringLiteral("&File"))),
              QStringList({"&Open" + ellipsis, "Save grids to" + ellipsis, "Export GeoTIFF" + ellipsis,
                           "Copy view to clipboard", "Defaults" + ellipsis, "Navigation settings...",
                           "Show Folder in File Manager", "Details" + ellipsis}));
    EXPECT_EQ(actionTexts(topMenu(standalone, QStringLiteral("&Processing"))),
              QStringList({"&Range Clipping" + ellipsis, "&Clipping" + ellipsis}));
    QMenu* view = topMenu(standalone, QStringLiteral("&View"));
    EXPECT_EQ(actionTexts(view), QStringList({"Reset view", "Previous Grid", "Next Grid", "&Refresh", "-",
                                              "Reset Layout", "Auto-hide All Tools", "Pin All Tools", "-",
                                              "Save viewpoint" + ellipsis, "Load viewpoint" + ellipsis, "History"}));
    const std::pair<const char*, Qt::Key> keys[] = {
        {"Reset view", Qt::Key_F2}, {"Previous Grid", Qt::Key_F3}, {"Next Grid", Qt::Key_F4}, {"&Refresh", Qt::Key_F5}};
    for (const auto& [text, key] : keys) {
        QAction* a = findAction(view, QString::fromLatin1(text));
        ASSERT_TRUE(a) << text;
        EXPECT_EQ(a->shortcut(), QKeySequence(key)) << text;
        // Application-wide, so the keys also work while another window of the program has the
        // focus.
        EXPECT_EQ(a->shortcutContext(), Qt::ApplicationShortcut) << text;
        // The actions are attached to the window itself as well as to the menu, so the shortcuts
        // do not depend on the menu alone.
        EXPECT_TRUE(standalone.actions().contains(a)) << text;
    }
    // Entries whose handlers are not built yet are shown disabled; the frame's own ones work.
    const QStringList working = {"&Open\u2026", "Save grids to\u2026", "Defaults\u2026", "Navigation settings...", "Reset view", "Previous Grid", "Next Grid",
                                 "Reset Layout",          "Auto-hide All Tools", "Pin All Tools",
                                 "Show Folder in File Manager", "&Refresh", "Details\u2026",
                                 "Export GeoTIFF\u2026", "&Range Clipping\u2026", "&Clipping\u2026",
                                 "Copy view to clipboard", "Save viewpoint\u2026", "Load viewpoint\u2026", "History"};
    // Going by the menu texts checked above, each entry of the three menus is in the list and so
    // is expected to be enabled. A new entry that is not added to the list would be expected to be
    // disabled.
    for (const char* title : {"&File", "&Processing", "&View"}) {
        for (QAction* a : topMenu(standalone, QString::fromLatin1(title))->actions()) {
            if (!a->isSeparator()) {
                EXPECT_EQ(a->isEnabled(), working.contains(a->text())) << a->text().toStdString();
            }
        }
    }

    // Docked options with the menu bar switched on give a third variant: &Refresh moves from the
    // View menu to the File menu, and the Processing menu is not looked at here.
    Options embeddedWithMenus = TilvaneWindow::dockedOptions(nullptr);
    embeddedWithMenus.showMenuBar = true;
    TilvaneWindow embedded(embeddedWithMenus);
    EXPECT_EQ(actionTexts(topMenu(embedded, QStringLiteral("&File"))),
              QStringList({"&Open" + ellipsis, "Save grids to" + ellipsis, "Export GeoTIFF" + ellipsis,
                           "Copy view to clipboard", "Defaults" + ellipsis, "Navigation settings...", "&Refresh",
                           "Show Folder in File Manager"}));
    EXPECT_EQ(actionTexts(topMenu(embedded, QStringLiteral("&View"))),
              QStringList({"Reset Layout", "Auto-hide All Tools", "Pin All Tools", "-", "Save viewpoint" + ellipsis,
                           "Load viewpoint" + ellipsis, "History"}));
    EXPECT_FALSE(embedded.menuWidget()->findChild<QToolButton*>(QStringLiteral("TilvaneMenuBarTheme")));

    TilvaneWindow docked(TilvaneWindow::dockedOptions(nullptr));
    EXPECT_FALSE(topMenu(docked, QStringLiteral("&File")));
    // Without a menu bar the refresh action has to hang on the window directly, or F5 would do
    // nothing there.
    bool hasRefresh = false;
    for (QAction* a : docked.actions())
        hasRefresh = hasRefresh || (a->text() == QLatin1String("&Refresh") && a->shortcut() == QKeySequence(Qt::Key_F5));
    EXPECT_TRUE(hasRefresh);
}

// The object names are the contract between the window and these tests, so renaming a button
// breaks the look-ups. Each kind of window has to offer its own set.
TEST_F(TilvaneWindowTest, CornerButtonsAndStatusBarGroups)
{
    TilvaneWindow standalone(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    for (const char* name : {"TilvaneMenuBarToggleLeftPanel", "TilvaneMenuBarToggleRightPanel", "TilvaneMenuBarClipboard",
                             "TilvaneMenuBarTheme", "TilvaneStatusToggleLeftPanelLeftEdge",
                             "TilvaneStatusToggleRightPanelLeftEdge", "TilvaneStatusToggleLeftPanelRightEdge",
                             "TilvaneStatusToggleRightPanelRightEdge", "TilvaneStatusZoomOut", "TilvaneStatusZoomIn",
                             "TilvaneStatusFit"})
        EXPECT_TRUE(standalone.findChild<QToolButton*>(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(standalone.findChild<QLabel*>(QStringLiteral("TilvaneCursorLabel")));
    EXPECT_TRUE(standalone.findChild<QWidget*>(QStringLiteral("TilvaneStatusBarPanelToggleSpacer")));
    // Together with the last case below: these toggle buttons appear when a window with default
    // options has its menu bar turned off, since the corner of the bar is then not there to hold
    // them.
    EXPECT_FALSE(standalone.findChild<QToolButton*>(QStringLiteral("TilvaneToggleLeftPanel")));
    EXPECT_EQ(standalone.findChild<QToolButton*>(QStringLiteral("TilvaneStatusZoomIn"))->toolTip(), "Zoom in");
    QStringList clipboard = actionTexts(standalone.clipboardMenu());
    EXPECT_EQ(clipboard, QStringList({"Current view", "Current view - transparent", "Colourbar Horiz", "Colourbar Vert",
                                      "Histogram", "-", "Light theme on copy"}));
    EXPECT_EQ(actionTexts(standalone.themeMenu()),
              QStringList({"System", "Fusion (System colours)", "Light", "Dark"}));

    // There is no right panel in a docked window, so only the left panel's toggles remain, along
    // with the zoom and fit buttons.
    TilvaneWindow docked(TilvaneWindow::dockedOptions(nullptr));
    for (const char* name : {"TilvaneStatusToggleLeftPanelLeftEdge", "TilvaneStatusToggleLeftPanelRightEdge",
                             "TilvaneStatusZoomOut", "TilvaneStatusZoomIn", "TilvaneStatusFit"})
        EXPECT_TRUE(docked.findChild<QToolButton*>(QString::fromLatin1(name))) << name;
    for (const char* name : {"TilvaneStatusToggleRightPanelLeftEdge", "TilvaneStatusToggleRightPanelRightEdge",
                             "TilvaneMenuBarTheme", "TilvaneToggleLeftPanel"})
        EXPECT_FALSE(docked.findChild<QToolButton*>(QString::fromLatin1(name))) << name;

    Options bare;
    bare.showMenuBar = false;
    TilvaneWindow noMenus(bare);
    EXPECT_TRUE(noMenus.findChild<QToolButton*>(QStringLiteral("TilvaneToggleLeftPanel")));
    EXPECT_TRUE(noMenus.findChild<QToolButton*>(QStringLiteral("TilvaneToggleRightPanel")));
}

// Each command must both change the panels and store the new state at once, without the window
// being closed.
TEST_F(TilvaneWindowTest, PanelCommandsAndTheLeftPanelSetting)
{
    TilvaneWindow w(Options{});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* toggle = w.findChild<QToolButton*>(QStringLiteral("TilvaneStatusToggleLeftPanelLeftEdge"));
    // Opens the panel first, so that the first click is known to close it and the second to open
    // it again.
    w.setLeftPanelVisible(true);
    toggle->click();
    EXPECT_FALSE(w.isLeftPanelOpen());
    EXPECT_EQ(projectValue(QStringLiteral("tilvane/leftPanelVisible")), QVariant(false));
    toggle->click();
    EXPECT_TRUE(w.isLeftPanelOpen());
    EXPECT_EQ(projectValue(QStringLiteral("tilvane/leftPanelVisible")), QVariant(true));

    auto* right = w.findChild<QToolButton*>(QStringLiteral("TilvaneMenuBarToggleRightPanel"));
    // The starting state of the right panel is read rather than assumed; the click only has to
    // reverse it.
    const bool before = w.isRightPanelOpen();
    right->click();
    EXPECT_NE(w.isRightPanelOpen(), before);
    EXPECT_EQ(projectValue(QStringLiteral("tilvane/rightPanelVisible")), QVariant(w.isRightPanelOpen()));

    // Both panels are closed before the reset, so finding them open afterwards is the work of
    // Reset Layout.
    w.setLeftPanelVisible(false);
    if (w.isRightPanelOpen())
        right->click();
    findAction(topMenu(w, QStringLiteral("&View")), QStringLiteral("Reset Layout"))->trigger();
    EXPECT_TRUE(w.isLeftPanelOpen());
    EXPECT_TRUE(w.isRightPanelOpen());

    findAction(topMenu(w, QStringLiteral("&View")), QStringLiteral("Auto-hide All Tools"))->trigger();
    // The saved bytes are not interpreted; it is enough that hiding and pinning leave different
    // ones.
    const QByteArray hidden = projectValue(QStringLiteral("tilvane/autoHideState")).toByteArray();
    findAction(topMenu(w, QStringLiteral("&View")), QStringLiteral("Pin All Tools"))->trigger();
    const QByteArray pinned = projectValue(QStringLiteral("tilvane/autoHideState")).toByteArray();
    EXPECT_FALSE(hidden.isEmpty());
    EXPECT_NE(hidden, pinned);
}

// The action and the stored setting have to agree in both directions: a click writes the setting,
// and opening the menu reads it again.
TEST_F(TilvaneWindowTest, LightThemeOnCopyWritesAtOnceAndMirrorsOutsideChanges)
{
    setAppValue(QStringLiteral("appearance/lightThemeOnCopy"), true);
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    QAction* light = w.lightThemeOnCopyAction();
    EXPECT_TRUE(light->isChecked());
    light->trigger();
    EXPECT_EQ(appValue(QStringLiteral("appearance/lightThemeOnCopy")), QVariant(false));

    // Changes the setting without the window's knowledge, leaving the action out of date until its
    // menu is about to open.
    setAppValue(QStringLiteral("appearance/lightThemeOnCopy"), true);
    QSignalSpy toggled(light, &QAction::toggled);
    // Emitting the signal by hand runs the update without opening a menu, which would wait for
    // input.
    emit w.clipboardMenu()->aboutToShow();
    EXPECT_TRUE(light->isChecked());
    // The check mark changes from off to on without a toggled signal, so that bringing it up to
    // date cannot be taken for a choice by the user and written back.
    EXPECT_EQ(toggled.size(), 0);
}

TEST_F(TilvaneWindowTest, ThemeMenuMarksTheStoredTheme)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    // The stored theme is matched loosely: "Fusion System" and "FUSION_SYSTEM" mark the same
    // entry. A name that is not known, such as "neon", marks none, which the null pointer stands
    // for.
    struct Case {
        const char* stored;
        const char* checked;
    } cases[] = {{"Fusion System", "Fusion (System colours)"}, {"FUSION_SYSTEM", "Fusion (System colours)"},
                 {"", "System"}, {"dark", "Dark"}, {"neon", nullptr}};
    for (const Case& c : cases) {
        setAppValue(QStringLiteral("appearance/tilvane/themeMode"), QString::fromLatin1(c.stored));
        emit w.themeMenu()->aboutToShow();
        // All marked entries are collected rather than the first, so a mark left over from the
        // case before would make the lists differ.
        QStringList checked;
        for (QAction* a : w.themeMenu()->actions()) {
            if (a->isChecked())
                checked << a->text();
        }
        EXPECT_EQ(checked, c.checked ? QStringList{QString::fromLatin1(c.checked)} : QStringList()) << c.stored;
    }

    w.setPanelCount(2);
    findAction(w.themeMenu(), QStringLiteral("Dark"))->trigger();
    // Changes of palette reach widgets as events, which have to be handled before the views'
    // colours are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(appValue(QStringLiteral("appearance/tilvane/themeMode")), QVariant(QStringLiteral("dark")));
    for (View* view : w.mapViews())
        EXPECT_EQ(view->backgroundColours().first, QColor(Qt::black));
    testsupport::saveScreenshot(&w, QStringLiteral("grid-window-dark-theme-menu"));
    findAction(w.themeMenu(), QStringLiteral("System"))->trigger();
    EXPECT_EQ(appValue(QStringLiteral("appearance/tilvane/themeMode")), QVariant(QStringLiteral("system")));
}

// With a null application the mode is still stored, but nothing is applied. The palette before and
// after is compared to show that.
TEST_F(TilvaneWindowTest, ThemeIsStoredWithoutAnApplication)
{
    const QPalette before = QApplication::palette();
    grid::storeAndApplyThemeMode(QStringLiteral("appearance/quorrel/themeMode"), QStringLiteral("dark"), nullptr);
    EXPECT_EQ(appValue(QStringLiteral("appearance/quorrel/themeMode")), QVariant(QStringLiteral("dark")));
    EXPECT_EQ(QApplication::palette(), before);
}

TEST_F(TilvaneWindowTest, GridOverlayBoxWritesItsState)
{
    TilvaneWindow w(Options{});
    auto* box = w.findChild<QCheckBox*>(QStringLiteral("TilvaneShowGridOverlay"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Grid");
    // Checked first so that unchecking is a real change. QCheckBox emits nothing when told the
    // state it already has, and then there would be no false to store.
    box->setChecked(true);
    box->setChecked(false);
    EXPECT_EQ(projectValue(QStringLiteral("tilvane/showGridOverlay")), QVariant(false));
    box->setChecked(true);
    EXPECT_EQ(projectValue(QStringLiteral("tilvane/showGridOverlay")), QVariant(true));
    EXPECT_TRUE(w.showGridOverlay());
    // A second window has to pick up the stored state, while the first one is still open.
    TilvaneWindow next(Options{});
    EXPECT_TRUE(next.findChild<QCheckBox*>(QStringLiteral("TilvaneShowGridOverlay"))->isChecked());
}

// Column 1 has a header item and column 2 has none. The call for column 2 must leave it without
// one instead of creating it.
TEST_F(TilvaneWindowTest, HeaderColumnIconLeavesMissingHeadersAlone)
{
    TilvaneWindow w(Options{});
    QTableWidget table(1, 3);
    table.setHorizontalHeaderItem(1, new QTableWidgetItem(QStringLiteral("Colour")));
    w.setHeaderColumnIcon(&table, 1, QStringLiteral(":/app/icons/digitise-palette.svg"), QStringLiteral("Colour"));
    w.setHeaderColumnIcon(&table, 2, QStringLiteral(":/app/icons/digitise-palette.svg"), QStringLiteral("x"));
    // The icon takes the place of the text, which moves to the tool tip.
    EXPECT_TRUE(table.horizontalHeaderItem(1)->text().isEmpty());
    EXPECT_EQ(table.horizontalHeaderItem(1)->toolTip(), "Colour");
    EXPECT_FALSE(table.horizontalHeaderItem(1)->icon().isNull());
    EXPECT_EQ(table.horizontalHeaderItem(1)->textAlignment(), int(Qt::AlignCenter));
    EXPECT_FALSE(table.horizontalHeaderItem(2));
}

// The helper adds one entry to the widget's own context menu and enables it according to the
// predicate. The menu is handed to the caller, who deletes it, here through unique_ptr.
TEST(GridWindowHelpers, SetForAllMenuFollowsItsPredicate)
{
    QSpinBox spin;
    QLabel label;
    QAction* added = nullptr;
    std::unique_ptr<QMenu> menu(grid::buildSetForAllMenu(&spin, QStringLiteral("Set for All"), [] { return false; }, &added));
    ASSERT_TRUE(added);
    EXPECT_EQ(menu->actions().last(), added);
    EXPECT_GT(menu->actions().size(), 2);  // the edit's own entries, a separator, then ours
    EXPECT_TRUE(menu->actions()[menu->actions().size() - 2]->isSeparator());
    EXPECT_FALSE(added->isEnabled());

    // A label has no edit menu to start from, so the added entry stands alone without a separator.
    // An empty predicate counts as yes. The new menu is built before reset() deletes the old one,
    // and added then points into the new one.
    menu.reset(grid::buildSetForAllMenu(&label, QStringLiteral("Set for All"), {}, &added));
    EXPECT_EQ(menu->actions().size(), 1);
    EXPECT_TRUE(added->isEnabled());
}

// The guard's destructor ends the busy state: it takes back the wait cursor, hides the progress
// label and, unless told to keep it, clears the status text.
TEST(GridWindowHelpers, BusyStateGuardKeepsTheStatusTextWhenAsked)
{
    QMainWindow window;
    QLabel progress;
    progress.show();
    for (bool keep : {true, false}) {
        window.statusBar()->showMessage(QStringLiteral("Working"));
        // Set by the test, not by the guard. Override cursors are stacked, so with one pushed in
        // each round the guard has to remove exactly one for the check below to find none.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        {
            // The inner block exists only to end the guard's life before the checks.
            grid::BusyStateGuard guard(&window, &progress, keep);
        }
        EXPECT_FALSE(QApplication::overrideCursor());
        EXPECT_TRUE(progress.isHidden());
        // With keep the text "Working" must still be there, without it the message must be empty,
        // so isEmpty() is always the opposite of keep.
        EXPECT_EQ(window.statusBar()->currentMessage().isEmpty(), !keep);
    }
}

}  // namespace
