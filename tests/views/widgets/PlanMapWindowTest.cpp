/*
 * Drives a real PlanMapWindow through its public calls, its named child widgets and the signals of
 * its raster, and checks the outcome in the reported settings, the raster's cells, the signal
 * spies and the visible texts. The fixture provides a shown window and a small sample grid whose
 * values can be followed by hand, so expected ranges, hover results and cell counts are worked out
 * rather than recorded. Hover and drilling gestures are emitted directly from the raster, while
 * clicks, wheel turns and drops are sent as events. Application settings and the environment are
 * shared by the whole process, so the fixture resets the settings that tests change, and the one
 * test that changes an environment variable restores it. The flow layout, the colour equalisation
 * and the first fit are tested without the fixture.
 */
#include "PlanMapTestData.h"

#include "common/Screenshot.h"

#include "core/PerfLog.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "settings/AppSettings.h"
#include "settings/KeyDescriptors.h"
#include "ui/common/LutColourMath.h"
#include "ui/common/LutPalettes.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "views/widgets/FlowLayout.h"
#include "views/widgets/PlanMapWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using planmap::kNaN;
using planmaptest::sample;
using Sample = PlanMapWindow::PlanMapSample;

namespace {

// Looks up by type and object name together, so a widget of another class under the same name
// counts as missing. EXPECT is used because ASSERT needs a function that returns void; the name is
// printed and null goes back to the caller.
template <typename T>
T* namedChild(QObject* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Serves buttons that are found by their caption instead of an object name. The first match in
// child order wins, and null means there is none, so callers check the result.
QToolButton* toolButtonWithText(QWidget* parent, const QString& text)
{
    for (QToolButton* b : parent->findChildren<QToolButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Left-panel widgets are shown only while the panel slides out; this asks whether they would be.
bool shownInPanel(QWidget* w)
{
    // isVisibleTo ignores whether the panel itself is on screen and only asks whether something
    // between the widget and the panel is hidden. Without such a panel the answer is false.
    QWidget* panel = w->window()->findChild<QWidget*>(QStringLiteral("PlanMapLeftPanel"));
    return panel && w->isVisibleTo(panel);
}

// Writes to the application-wide settings object, so the value outlasts the window and the test.
// Keys changed this way must be put back by the fixture or by the test.
void setAppKey(settings::KeyId id, const QVariant& value)
{
    settings::AppSettings::instance().setTypedValue(id, value);
}

// Each test gets its own shown window of 1000 x 700. The accessors below look the widgets up anew
// on each call, so they hold no pointer that could go stale.
class PlanMapWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These two settings are changed by the wheel test and the palette test. They are reset
        // before the window is built, so the window starts from the same values whichever test ran
        // before.
        setAppKey(settings::KeyId::WheelZoomRequiresCtrl, false);
        settings::AppSettings::instance().setDefaultSectionLut(QString());
        window = std::make_unique<PlanMapWindow>();
        window->resize(1000, 700);
        window->show();
        // Layout and show events are handled now, so the tests find a raster with its final
        // geometry.
        QApplication::processEvents();
    }

    void TearDown() override { window.reset(); }

    heatmap::PlanMapRasterWidget* raster() const { return window->rasterWidget(); }
    QDoubleSpinBox* minSpin() const { return namedChild<QDoubleSpinBox>(window.get(), "PlanMapMinValue"); }
    QDoubleSpinBox* maxSpin() const { return namedChild<QDoubleSpinBox>(window.get(), "PlanMapMaxValue"); }

    // A 3 x 3 block of RL values 1..9 on a 100 m grid.
    static QList<Sample> gridSamples()
    {
        QList<Sample> out;
        // Eastings run fastest: sample 4 lies at E 1100, N 5100 with RL 5 on "/p/L1" at station
        // 40, and sample 8 at E 1200, N 5200 with RL 9 on "/p/L2" at station 80. Samples with the
        // same northing share a line.
        for (int i = 0; i < 9; ++i)
            out.append(sample(1000 + 100 * (i % 3), 5000 + 100 * (i / 3), i + 1, QStringLiteral("/p/L%1").arg(i / 3),
                              10.0 * i));
        return out;
    }

    // An empty field name is allowed and leaves the choice of the core field to the window.
    static PlanMapWindow::Settings coreSettings(const QString& field)
    {
        PlanMapWindow::Settings s;
        s.valueSource = planmap::CoreSource;
        s.coreField = field;
        return s;
    }

    std::unique_ptr<PlanMapWindow> window;
};

// --- Shell ---------------------------------------------------------------------------------

TEST_F(PlanMapWindowTest, ShellLayoutNamesAndSize)
{
    // A second window is needed because the fixture has resized its own; this one still has the
    // size set by its constructor.
    PlanMapWindow fresh;
    EXPECT_EQ(fresh.objectName(), QStringLiteral("PlanMapWindow"));
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Plan Map"));
    EXPECT_EQ(fresh.size(), QSize(960, 720));
    EXPECT_TRUE(fresh.acceptDrops());
    for (const char* name : {"PlanMapView", "PlanMapLeftPanelScroll", "PlanMapLeftPanel", "PlanMapToolPanels",
                             "PlanMapLoadingOverlay", "PlanMapLoadingLabel", "PlanMapCursorLabel",
                             "PlanMapStatusToggleLeftPanel", "PlanMapStatusZoomOut", "PlanMapStatusZoomIn",
                             "PlanMapStatusFit", "PlanMapStatusToggleRightPanel"})
        EXPECT_NE(fresh.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(namedChild<QLabel>(&fresh, "PlanMapLoadingLabel")->text(), QStringLiteral("Preparing plan map..."));
    EXPECT_EQ(namedChild<QScrollArea>(&fresh, "PlanMapLeftPanelScroll")->minimumWidth(), 300);
    // Both status buttons carry the same tool tip because the right one also switches the left
    // panel, which LeftPanelToggleEmitsOnlyOnChange confirms with a click.
    for (const char* name : {"PlanMapStatusToggleLeftPanel", "PlanMapStatusToggleRightPanel"})
        EXPECT_EQ(namedChild<QToolButton>(&fresh, name)->toolTip(), QStringLiteral("Show/hide left panel"));
}

TEST_F(PlanMapWindowTest, GpuSwitchChoosesTheRasterClass)
{
    // qgetenv gives a null array for an unset variable and a non-null one for an empty value, so
    // the end of the test can tell whether to unset it or to write it back.
    const QByteArray saved = qgetenv("TESSARON_PLANMAP_GPU");
    // " Yes " shows that spaces and letter case do not matter. "2" and "y" show that only known
    // words switch the GPU class on, not any number or a first letter.
    const std::pair<const char*, const char*> cases[] = {{" Yes ", "heatmap::GpuPlanMapRasterWidget"},
                                                         {"2", "heatmap::PlanMapRasterWidget"},
                                                         {"y", "heatmap::PlanMapRasterWidget"},
                                                         {nullptr, "heatmap::PlanMapRasterWidget"}};
    for (const auto& [value, className] : cases) {
        if (value)
            qputenv("TESSARON_PLANMAP_GPU", value);
        else
            qunsetenv("TESSARON_PLANMAP_GPU");
        // The window is built after the variable is set, because the raster class is chosen during
        // construction and does not change later.
        PlanMapWindow w;
        // The meta object names the class the raster was really created as, although the accessor
        // returns the base type.
        EXPECT_STREQ(w.rasterWidget()->metaObject()->className(), className) << (value ? value : "unset");
    }
    if (saved.isNull())
        qunsetenv("TESSARON_PLANMAP_GPU");
    else
        qputenv("TESSARON_PLANMAP_GPU", saved);
}

TEST_F(PlanMapWindowTest, AppliedSettingsAreSanitisedAndReportedBack)
{
    // Each value here breaks a rule of its own: a name with spaces, a width that is not a number,
    // a height below 1, two full turns, and a range with its ends swapped.
    PlanMapWindow::Settings s;
    s.valueSource = planmap::AuxSource;
    s.valueField = planmap::RlField;
    s.auxChannel = QStringLiteral(" mag ");
    s.tauChannel = QStringLiteral("Z Tau 3-9");
    s.defaultPointWidth = kNaN;
    s.defaultPointHeight = 0.2;
    s.footprintRotation = 720;
    s.fieldColours[4].min = 8;
    s.fieldColours[4].max = 2;
    s.fieldColours[4].autoRange = false;
    window->applySettings(s);
    // RL is not a field of the auxiliary source, so the source decides and the auxiliary field
    // becomes active.
    EXPECT_EQ(window->activeField(), planmap::AuxField);
    PlanMapWindow::Settings out = window->currentSettings();
    EXPECT_EQ(out.valueSource, 1);
    EXPECT_EQ(out.valueField, 0);
    // Tau is off, yet the Tau channel below is still reported back: each of the two modes
    // remembers its own channel.
    EXPECT_FALSE(out.tau);
    EXPECT_EQ(out.auxChannel, QStringLiteral("mag"));
    EXPECT_EQ(out.tauChannel, QStringLiteral("Z Tau 3-9"));
    // NaN falls back to the default of 30, while 0.2 is a usable number and is raised to the
    // minimum of 1.
    EXPECT_EQ(out.defaultPointWidth, 30);
    EXPECT_EQ(out.defaultPointHeight, 1);
    // 720 degrees is two full turns and is reported as 0.
    EXPECT_EQ(out.footprintRotation, 0);
    // Swapped limits are put in order, 8 and 2 becoming 2 and 8, rather than being rejected.
    EXPECT_EQ(out.fieldColours[4].min, 2);
    EXPECT_EQ(out.fieldColours[4].max, 8);
    EXPECT_EQ(namedChild<QLineEdit>(window.get(), "PlanMapPointWidth")->text(), QStringLiteral("30"));
    EXPECT_EQ(namedChild<QLineEdit>(window.get(), "PlanMapPointHeight")->text(), QStringLiteral("1"));
    EXPECT_TRUE(namedChild<QRadioButton>(window.get(), "PlanMapAuxSourceRadio")->isChecked());

    // Tau mode: the remembered auxiliary channel and the active Tau channel.
    s.tau = true;
    // A negative angle keeps its sign: -90 is neither turned into 270 nor raised to 0.
    s.footprintRotation = -90;
    window->applySettings(s);
    out = window->currentSettings();
    EXPECT_TRUE(out.tau);
    EXPECT_EQ(out.auxChannel, QStringLiteral("mag"));
    EXPECT_EQ(out.tauChannel, QStringLiteral("Z Tau 3-9"));
    EXPECT_EQ(out.footprintRotation, -90);
    EXPECT_TRUE(namedChild<QRadioButton>(window.get(), "PlanMapTauSourceRadio")->isChecked());
    EXPECT_EQ(namedChild<QDoubleSpinBox>(window.get(), "PlanMapFootprintRotation")->value(), -90);
}

TEST_F(PlanMapWindowTest, BusyOverlay)
{
    auto* overlay = namedChild<QWidget>(window.get(), "PlanMapLoadingOverlay");
    auto* label = namedChild<QLabel>(window.get(), "PlanMapLoadingLabel");
    window->setBusyMessage(true, QStringLiteral("Working"));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Working"));
    // The overlay has to follow the raster's rectangle, so that nothing of the map under it stays
    // uncovered.
    EXPECT_EQ(overlay->geometry(), raster()->rect());
    // An empty message means that the text is unchanged, not that the label is cleared.
    window->setBusyMessage(true, QString());
    EXPECT_EQ(label->text(), QStringLiteral("Working"));
    window->setBusyMessage(false, QString());
    EXPECT_FALSE(overlay->isVisible());

    // With the data display off the overlay never shows, and switching it off hides it.
    window->setBusyMessage(true, QStringLiteral("Again"));
    QSignalSpy display(window.get(), &PlanMapWindow::dataDisplayVisibilityChanged);
    // Switching the display off while busy must hide the overlay at once and announce the change a
    // single time with false.
    namedChild<QCheckBox>(window.get(), "PlanMapShowDataDisplayCheck")->setChecked(false);
    EXPECT_FALSE(overlay->isVisible());
    ASSERT_EQ(display.count(), 1);
    EXPECT_FALSE(display.at(0).at(0).toBool());
    // A busy message that arrives while the display is off must not bring the overlay back. The
    // source choice is disabled as well, because it has nothing to act on.
    window->setBusyMessage(true, QStringLiteral("Hidden"));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(namedChild<QRadioButton>(window.get(), "PlanMapCoreSourceRadio")->isEnabled());
}

TEST_F(PlanMapWindowTest, LeftPanelToggleEmitsOnlyOnChange)
{
    QSignalSpy spy(window.get(), &PlanMapWindow::leftPanelVisibilityChanged);
    window->setLeftPanelVisible(true);
    // How many signals the first opening sends is not fixed here; the checks below count from this
    // value and ask only for the changes that follow.
    const int opened = spy.count();
    EXPECT_TRUE(window->isLeftPanelVisible());
    window->setLeftPanelVisible(true);
    EXPECT_EQ(spy.count(), opened);
    window->setLeftPanelVisible(false);
    EXPECT_FALSE(window->isLeftPanelVisible());
    EXPECT_EQ(spy.count(), opened + 1);
    window->setLeftPanelVisible(false);
    EXPECT_EQ(spy.count(), opened + 1);
    // The button named for the right panel opens the left one and sends the same signal as the
    // direct call.
    namedChild<QToolButton>(window.get(), "PlanMapStatusToggleRightPanel")->click();
    EXPECT_TRUE(window->isLeftPanelVisible());
    EXPECT_EQ(spy.count(), opened + 2);
}

TEST_F(PlanMapWindowTest, ZoomAndResetNeedContent)
{
    QSignalSpy views(window.get(), &PlanMapWindow::viewRectChanged);
    // Without content there is no view to scale or reset, so both calls must pass without a
    // signal.
    window->zoomBy(0.7);
    window->resetView();
    EXPECT_EQ(views.count(), 0);

    window->setSamples(gridSamples());
    const QRectF before = raster()->viewRect();
    views.clear();
    window->zoomBy(0.7);
    ASSERT_GE(views.count(), 1);
    // The factor multiplies the visible width, so 0.7 shows 70 % of the former width, and the next
    // check has the centre stay in place. The tolerance is relative because the width depends on
    // the window's shape.
    EXPECT_NEAR(raster()->viewRect().width(), before.width() * 0.7, before.width() * 1e-6);
    EXPECT_NEAR(raster()->viewRect().center().x(), before.center().x(), 1e-6);
    // A factor that is negative or not a number is ignored. The view must still be at 0.7 of the
    // first width, neither mirrored nor filled with NaN.
    window->zoomBy(-1);
    window->zoomBy(kNaN);
    EXPECT_NEAR(raster()->viewRect().width(), before.width() * 0.7, before.width() * 1e-6);
    views.clear();
    window->resetView();
    // A reset sends exactly one signal, even though it changes both the size and the position of
    // the view.
    EXPECT_EQ(views.count(), 1);
}

TEST_F(PlanMapWindowTest, HoverAndLeave)
{
    window->setSamples(gridSamples());
    QSignalSpy hover(window.get(), &PlanMapWindow::hoverPointChanged);
    // The point lies 1 m east and 2 m north of sample 4, so the signal must carry that sample's
    // line "/p/L1", station 40 and value 5.
    emit raster()->hoverDataChanged(QPointF(1101, 5102));
    ASSERT_EQ(hover.count(), 1);
    EXPECT_TRUE(hover.at(0).at(0).toBool());
    EXPECT_EQ(hover.at(0).at(2).toString(), QStringLiteral("/p/L1"));
    EXPECT_EQ(hover.at(0).at(4).toDouble(), 40.0);
    EXPECT_EQ(hover.at(0).at(5).toDouble(), 5.0);
    auto* readout = namedChild<QLabel>(window.get(), "PlanMapCursorLabel");
    EXPECT_TRUE(readout->isVisible());
    // The coordinates are those of the pointer, 1101 and 5102, while RL comes from the sample that
    // was found. One decimal is shown for each.
    EXPECT_EQ(readout->text(), QStringLiteral("E: 1101.0   N: 5102.0   RL: 5.0"));

    // A position of NaN is the raster's way of saying that the pointer is off the map. Listeners
    // still get a signal, with false, an empty path and a NaN station, so that they can clear
    // their own marks.
    emit raster()->hoverDataChanged(QPointF(kNaN, kNaN));
    ASSERT_EQ(hover.count(), 2);
    EXPECT_FALSE(hover.at(1).at(0).toBool());
    EXPECT_TRUE(hover.at(1).at(2).toString().isEmpty());
    EXPECT_TRUE(std::isnan(hover.at(1).at(4).toDouble()));
    EXPECT_FALSE(readout->isVisible());

    emit raster()->hoverDataChanged(QPointF(1000, 5000));
    EXPECT_TRUE(readout->isVisible());
    // A Leave event alone must hide the readout too, without a NaN position being sent first.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(raster(), &leave);
    EXPECT_FALSE(readout->isVisible());
}

TEST_F(PlanMapWindowTest, DoubleClickActivatesTheSampleUnderThePoint)
{
    window->setSamples(gridSamples());
    QSignalSpy activated(window.get(), &PlanMapWindow::sampleActivated);
    const auto m = raster()->viewportMetrics();
    ASSERT_TRUE(m.isValid());
    // Converts the place of sample 8 to widget pixels. Rounding to a whole pixel is harmless,
    // because the next sample is 100 m away.
    const QPointF pos = raster()->mapFromData(QPointF(1200, 5200), m);
    QTest::mouseDClick(raster(), Qt::LeftButton, Qt::NoModifier, pos.toPoint());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("/p/L2"));
    // Station 80 comes from 10.0 * 8, which tells sample 8 apart from samples 6 and 7 on the same
    // line.
    EXPECT_EQ(activated.at(0).at(2).toDouble(), 80.0);

    // Alt and other buttons are left to the raster.
    QTest::mouseDClick(raster(), Qt::LeftButton, Qt::AltModifier, pos.toPoint());
    QTest::mouseDClick(raster(), Qt::RightButton, Qt::NoModifier, pos.toPoint());
    EXPECT_EQ(activated.count(), 1);
}

TEST_F(PlanMapWindowTest, DoubleClickOffTheMapActivatesNothing)
{
    // Samples without a value for the shown field give no raster, so no point can be mapped.
    QList<Sample> samples = gridSamples();
    for (Sample& s : samples)
        s.rl = kNaN;
    window->setSamples(samples);
    // The window holds nine samples at this point. It is the missing raster content that stops the
    // activation, not an empty list.
    ASSERT_FALSE(raster()->hasContent());
    QSignalSpy activated(window.get(), &PlanMapWindow::sampleActivated);
    QTest::mouseDClick(raster(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(activated.count(), 0);
}

TEST_F(PlanMapWindowTest, DoubleClickOnTheAttributionIsSwallowed)
{
    window->setSamples(gridSamples());
    ui::MapTile tile;
    // The tile spans E 900..1300 and N 4900..5300, the sample grid with 100 m around it. Northing
    // grows upward, so the top corners take 5300, while the bounds rectangle starts at its
    // smallest coordinates.
    tile.bounds = QRectF(900, 4900, 400, 400);
    tile.topLeft = QPointF(900, 5300);
    tile.topRight = QPointF(1300, 5300);
    tile.bottomRight = QPointF(1300, 4900);
    tile.bottomLeft = QPointF(900, 4900);
    tile.image = QPixmap(8, 8);
    tile.image.fill(Qt::gray);
    raster()->setMapTiles({tile}, 1.0);
    raster()->setTileAttribution(QStringLiteral("Tiles (c) example"), QStringLiteral("https://example.org"));
    // The plot area is only offered in global coordinates, so its corner is mapped back to the
    // raster, where the click will be sent.
    const QRectF global = raster()->plotAreaGlobalRect();
    const QRectF plot(QPointF(raster()->mapFromGlobal(global.topLeft().toPoint())), global.size());
    const QRectF box = ui::tileAttributionRect(raster()->tileAttribution(), plot, 1.0);
    // An empty box would put the click somewhere else, and the test would then pass or fail for
    // the wrong reason.
    ASSERT_FALSE(box.isEmpty());
    QSignalSpy activated(window.get(), &PlanMapWindow::sampleActivated);
    QTest::mouseDClick(raster(), Qt::LeftButton, Qt::NoModifier, box.center().toPoint());
    // The click lies inside the plot and the map has content, so only the attribution can keep a
    // sample from being activated.
    EXPECT_EQ(activated.count(), 0);
}

TEST_F(PlanMapWindowTest, WheelNeedsCtrlWhenTheSettingSaysSo)
{
    window->setSamples(gridSamples());
    const QPointF centre = QRectF(raster()->rect()).center();
    auto wheel = [&](Qt::KeyboardModifiers modifiers) {
        // An angle delta of 240 is two notches of a common wheel, at 120 per notch. The pixel
        // delta is left empty, as with a mouse that reports steps only.
        QWheelEvent event(centre, raster()->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(raster(), &event);
    };
    const QRectF start = raster()->viewRect();
    // The setting is changed while the window exists and must apply to the very next wheel event,
    // with no new window.
    setAppKey(settings::KeyId::WheelZoomRequiresCtrl, true);
    wheel(Qt::NoModifier);
    EXPECT_EQ(raster()->viewRect(), start);
    wheel(Qt::ControlModifier);
    EXPECT_NE(raster()->viewRect(), start);
    const QRectF zoomed = raster()->viewRect();
    setAppKey(settings::KeyId::WheelZoomRequiresCtrl, false);
    wheel(Qt::NoModifier);
    // Compared with the view after the Ctrl zoom, so this shows that the plain wheel moves the
    // view again, not that the earlier zoom is still there.
    EXPECT_NE(raster()->viewRect(), zoomed);
}

// Drops reach the window the way the drag manager delivers them.
class DropTarget : public PlanMapWindow {
public:
    using PlanMapWindow::dragEnterEvent;
    using PlanMapWindow::dropEvent;
};

// Stands in for the model of spatial files. It separates the two answers the window depends on:
// isDroppable decides by the ending before the drop, and addEntry may still refuse the file
// afterwards with a reason.
class FakeSink : public planmap::SpatialFileSink {
public:
    bool isDroppable(const QString& path) const override { return path.endsWith(QLatin1String(".gpkg")); }
    bool addEntry(const QString& path, QString* error) override
    {
        // "bad" anywhere in the path causes the refusal, so such a file passes isDroppable and
        // fails only on adding. The error pointer is written without a test, so the caller has to
        // supply one.
        if (path.contains(QLatin1String("bad"))) {
            *error = QStringLiteral("Cannot read %1").arg(QFileInfo(path).fileName());
            return false;
        }
        // Only accepted files are recorded, in the order in which they were offered.
        added.append(path);
        return true;
    }
    QStringList added;
};

TEST_F(PlanMapWindowTest, DroppedSpatialFiles)
{
    // Declared before the window, so it is destroyed after it and the pointer given to
    // setSpatialFileSink stays valid for the window's whole life.
    FakeSink sink;
    DropTarget target;
    // Runs a full drag for a list of files and returns whether it was accepted. The mime data is a
    // local that outlives both events, which only point to it.
    auto drop = [&](const QStringList& files) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& f : files)
            urls.append(QUrl::fromLocalFile(f));
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Both events start as not accepted, so an accepted state at the end can only come from
        // the handler.
        enter.setAccepted(false);
        target.dragEnterEvent(&enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        target.dropEvent(&event);
        // Entering and dropping must agree, or the cursor would promise a drop that is then
        // refused, or the other way round.
        EXPECT_EQ(enter.isAccepted(), event.isAccepted());
        return event.isAccepted();
    };
    // Without a model everything goes to the base class.
    EXPECT_FALSE(drop({QStringLiteral("/data/a.gpkg")}));
    target.setSpatialFileSink(&sink);
    // A text file is no spatial file, so the drop is left alone. That is not an error, and no
    // message may appear.
    EXPECT_FALSE(drop({QStringLiteral("/data/notes.txt")}));
    EXPECT_TRUE(target.statusBar()->currentMessage().isEmpty());
    // One usable file is enough for the drop to be accepted; the text file beside it is passed
    // over and never reaches addEntry.
    EXPECT_TRUE(drop({QStringLiteral("/data/a.gpkg"), QStringLiteral("/data/notes.txt")}));
    EXPECT_EQ(sink.added, QStringList{QStringLiteral("/data/a.gpkg")});
    // The drop counts as accepted although the sink refuses the file, because its ending made it
    // droppable. The refusal is told through the status bar.
    EXPECT_TRUE(drop({QStringLiteral("/data/bad.gpkg")}));
    EXPECT_EQ(target.statusBar()->currentMessage(), QStringLiteral("Cannot read bad.gpkg"));
    // The message has to survive the events that follow a drop, so it is read again after the
    // event loop has run for a while.
    QTest::qWait(100);
    EXPECT_EQ(target.statusBar()->currentMessage(), QStringLiteral("Cannot read bad.gpkg"));
}

// A refusal shown while the pointer is on the map is seen whole: the readout makes room for it
// while it lasts and comes back after; it ends when the pointer leaves the map.
TEST_F(PlanMapWindowTest, AMessageShowsWhileThePointerIsOnTheMap)
{
    FakeSink sink;
    DropTarget target;
    target.setSpatialFileSink(&sink);
    target.resize(1000, 700);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    target.setSamples(gridSamples());
    auto* readout = namedChild<QLabel>(&target, "PlanMapCursorLabel");
    auto* shown = target.statusBar()->findChild<QLabel*>(QStringLiteral("StatusMessageLabel"));
    ASSERT_TRUE(readout && shown);
    emit target.rasterWidget()->hoverDataChanged(QPointF(1101, 5102));
    ASSERT_TRUE(readout->isVisible());

    QMimeData mime;
    // The long name makes the message wide enough to compete with the readout for room, and the
    // "bad" in it makes the sink refuse the file.
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/data/a-rather-long-name-of-a-bad-overlay-file.gpkg"))});
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    target.dropEvent(&event);
    const QString refused = QStringLiteral("Cannot read a-rather-long-name-of-a-bad-overlay-file.gpkg");
    ASSERT_EQ(target.statusBar()->currentMessage(), refused);
    // The label may take the text later than currentMessage reports it, so the check waits for up
    // to 5 seconds instead of looking once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->isVisible() && shown->text() == refused; }, 5000)) << shown->text().toStdString();
    // The label's inner width must hold the whole text as measured in its own font, which rules
    // out a message cut off at the end.
    EXPECT_GE(shown->contentsRect().width(), shown->fontMetrics().horizontalAdvance(refused));
    EXPECT_FALSE(readout->isVisible());
    // The navigation buttons stay where they are.
    EXPECT_TRUE(namedChild<QToolButton>(&target, "PlanMapStatusZoomIn")->isVisible());
    QApplication::processEvents();
    testsupport::saveScreenshot(target.statusBar(), QStringLiteral("planmap-status-message-over-map"));

    // The readout returns as soon as the message is gone, without another hover signal, because
    // the pointer is still on the map.
    target.statusBar()->clearMessage();
    EXPECT_TRUE(readout->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(target.rasterWidget(), &leave);
    EXPECT_FALSE(readout->isVisible());
}

// --- Sample display ------------------------------------------------------------------------

TEST_F(PlanMapWindowTest, CoreFieldsKeepTheFirstSpelling)
{
    // "Cond_1" and "COND_1 " differ only in case and a trailing space, so they are one field, and
    // the first spelling met is the one that is listed and stored.
    QList<Sample> samples = gridSamples();
    samples[0].coreValues.insert(QStringLiteral("Cond_1"), 1);
    samples[1].coreValues.insert(QStringLiteral("COND_1 "), 2);
    samples[2].coreValues.insert(QStringLiteral("core:dem"), 3);
    window->applySettings(coreSettings(QString()));
    window->setSamples(samples);
    auto* combo = namedChild<QComboBox>(window.get(), "PlanMapValueCombo");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemData(0).toString(), QStringLiteral("Cond_1"));
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Cond_1"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("DEM"));
    // The settings named no field, so the window took the first entry of the combo.
    EXPECT_EQ(window->currentSettings().coreField, QStringLiteral("Cond_1"));
    EXPECT_EQ(raster()->cells().size(), 2);  // two samples carry the field, either spelling
}

TEST_F(PlanMapWindowTest, AuxiliarySelectionFollowsTheChannels)
{
    PlanMapWindow::Settings s;
    s.valueSource = planmap::AuxSource;
    // A stored channel that the samples do not have must not stay selected; the window moves on to
    // one that exists.
    s.auxChannel = QStringLiteral("gone");
    window->applySettings(s);
    QList<Sample> samples = gridSamples();
    for (int i = 0; i < samples.size(); ++i) {
        // The leading space is part of the key in the samples, while the combo shows the trimmed
        // name. Finding the values must therefore work by the cleaned name as well.
        samples[i].auxValues.insert(QStringLiteral(" MAG"), 100.0 + i);
        samples[i].auxValues.insert(QStringLiteral("Z Tau 3-9"), 0.5);
    }
    // The Tau label is given in lower case, yet it has to take "Z Tau 3-9" out of the auxiliary
    // channels.
    window->setTauChannels({QStringLiteral("z tau 3-9")}, 30, {QStringLiteral("Z")});
    window->setSamples(samples);
    auto* combo = namedChild<QComboBox>(window.get(), "PlanMapAuxiliaryCombo");
    ASSERT_EQ(combo->count(), 1);  // the Tau label is not an auxiliary channel
    EXPECT_EQ(combo->itemText(0), QStringLiteral("MAG"));
    EXPECT_EQ(window->currentSettings().auxChannel, QStringLiteral("MAG"));
    // The values run from 100 + 0 to 100 + 8, so a range of 100 to 108 proves that the nine values
    // were read.
    EXPECT_EQ(raster()->valueRange(), qMakePair(100.0, 108.0));  // " MAG" found through "MAG"

    // These samples carry no auxiliary values, so the list, the selection and the enabled state
    // must all be given up together.
    window->setSamples(gridSamples());
    EXPECT_EQ(combo->count(), 0);
    EXPECT_TRUE(window->currentSettings().auxChannel.isEmpty());
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->toolTip(), QStringLiteral("No auxiliary channels found in loaded plan map samples"));
}

TEST_F(PlanMapWindowTest, TauChannelsKeepTheirOrder)
{
    // The third label repeats the first in other letter case and is dropped. The other two keep
    // the given order, Z before X, where sorting would put X first.
    const QStringList labels{QStringLiteral("Z Tau 5-12"), QStringLiteral("X Tau 3-9"), QStringLiteral("z tau 5-12")};
    window->setTauChannels(labels, 30, {QStringLiteral("Z"), QStringLiteral("X")});
    PlanMapWindow::Settings s;
    s.valueSource = planmap::AuxSource;
    s.tau = true;
    window->applySettings(s);
    QList<Sample> samples = gridSamples();
    // Only one of the two labels has values in the samples; the combo still lists both, since it
    // follows the labels that were set.
    for (Sample& x : samples)
        x.auxValues.insert(QStringLiteral("X Tau 3-9"), 0.2);
    window->setSamples(samples);
    auto* combo = namedChild<QComboBox>(window.get(), "PlanMapAuxiliaryCombo");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Z Tau 5-12"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("X Tau 3-9"));
    EXPECT_EQ(namedChild<QWidget>(window.get(), "PlanMapAuxiliaryCombo")->toolTip(),
              QStringLiteral("Tau computed live from the TEM decays using the project Tau ranges and algorithm "
                             "options (same as Export Tau)"));
    EXPECT_TRUE(shownInPanel(namedChild<QToolButton>(window.get(), "PlanMapTauSettingsButton")));
}

TEST_F(PlanMapWindowTest, FootprintsOfSamplesWithTheirOwnSize)
{
    QList<Sample> samples = gridSamples();
    samples[0].useDefaultFootprint = false;
    // A width of 0.2 is raised to 1, while a height that is not a number takes the default of 30.
    // The two sides are decided separately.
    samples[0].footprintWidth = 0.2;
    samples[0].footprintHeight = kNaN;
    samples[1].useDefaultFootprint = false;
    samples[1].footprintWidth = 12;
    samples[2].footprintWidth = 500;  // replaced by the default size
    window->setSamples(samples);
    ASSERT_EQ(raster()->cells().size(), 9);
    EXPECT_EQ(raster()->cells()[0].width, 1);
    EXPECT_EQ(raster()->cells()[0].height, 30);
    EXPECT_EQ(raster()->cells()[1].width, 12);
    EXPECT_EQ(raster()->cells()[1].height, 30);
    EXPECT_EQ(raster()->cells()[2].width, 30);

    // A new default size reaches the samples that take it; the others keep their own.
    auto* width = namedChild<QLineEdit>(window.get(), "PlanMapPointWidth");
    width->setText(QStringLiteral("50"));
    // setText does not send editingFinished by itself, so it is emitted here to apply the width at
    // once.
    emit width->editingFinished();
    ASSERT_EQ(raster()->cells().size(), 9);
    EXPECT_EQ(raster()->cells()[0].width, 1);
    EXPECT_EQ(raster()->cells()[1].width, 12);
    EXPECT_EQ(raster()->cells()[2].width, 50);
    EXPECT_EQ(raster()->cells()[2].height, 30);
}

TEST_F(PlanMapWindowTest, FlightPathAnchorsAndEmptyLists)
{
    QList<Sample> flat = gridSamples();
    for (Sample& s : flat)
        s.rl = 7;
    // Of the first path one point is valid, of the second its only point, and of the third none.
    window->setFlightPaths({{QPointF(0, 0), QPointF(kNaN, 1)}, {QPointF(5000, 9000)}, {QPointF(kNaN, kNaN)}});
    window->setSamples(flat);
    // Nine sample cells are followed by one anchor for each path with a valid point, so the
    // anchors sit at 9 and 10. Their value is NaN, so they widen the map's extent without giving
    // it a value to colour.
    ASSERT_EQ(raster()->cells().size(), 11);
    EXPECT_EQ(raster()->cells()[9].x, 0);
    EXPECT_EQ(raster()->cells()[10].y, 9000);
    EXPECT_TRUE(std::isnan(raster()->cells()[10].value));
    // The path without a valid point is left out, so two of the three remain.
    EXPECT_EQ(raster()->linePaths().size(), 2);

    // Flight paths do not belong to the samples: clearing the samples leaves the two anchors, and
    // these count as content.
    window->clearSamples();
    EXPECT_EQ(raster()->cells().size(), 2);
    EXPECT_TRUE(raster()->hasContent());

    window->setFlightPaths({});
    // Clearing again after the paths are gone leaves neither samples nor anchors, and only now is
    // the map empty.
    window->clearSamples();
    EXPECT_FALSE(raster()->hasContent());

    // Without anchors equal values keep their own (degenerate) range.
    window->setSamples(flat);
    EXPECT_EQ(raster()->cells().size(), 9);
}

TEST_F(PlanMapWindowTest, RebuildKeepsTheUsersView)
{
    window->setSamples(gridSamples());
    window->zoomBy(0.5);
    const QRectF zoomed = raster()->viewRect();
    QList<Sample> more = gridSamples();
    // The added sample lies kilometres outside the grid, so a fresh fit would change the view
    // clearly. Having zoomed, the user must keep the view as it was.
    more.append(sample(9000, 9000, 3));
    window->setSamples(more);
    EXPECT_EQ(raster()->viewRect(), zoomed);

    // A stored view waits for content.
    PlanMapWindow other;
    other.resize(800, 600);
    other.show();
    QSignalSpy views(&other, &PlanMapWindow::viewRectChanged);
    // With no content yet the rectangle is only remembered, and no signal is sent for a view that
    // cannot be shown.
    other.setPendingViewRect(QRectF(1000, 5000, 50, 40));
    EXPECT_EQ(views.count(), 0);
    other.setSamples(gridSamples());
    ASSERT_GE(views.count(), 1);
    // Only the centre is checked, which leaves the window free to widen the stored rectangle to
    // the shape of its plot.
    EXPECT_TRUE(other.rasterWidget()->viewRect().contains(QRectF(1000, 5000, 50, 40).center()));
}

TEST_F(PlanMapWindowTest, TheCallersListIsNotCopied)
{
    // The main window keeps the same list in its cache; reading it must not make a second copy.
    const planmap::SampleList cached = gridSamples();
    window->setSamples(cached);
    // Hovering, double-clicking and zooming are the readers of the list. A call that is not const
    // on a shared Qt list would detach it and make the copy this test forbids.
    emit raster()->hoverDataChanged(QPointF(1000, 5000));
    QTest::mouseDClick(raster(), Qt::LeftButton, Qt::NoModifier, QRectF(raster()->rect()).center().toPoint());
    window->zoomBy(0.7);
    // Equal data pointers mean that both lists still share one block of memory; equal contents
    // alone would not show that.
    EXPECT_EQ(window->samples().records().constData(), cached.records().constData());

    // A new footprint size reaches the cells and copies no sample.
    auto* width = namedChild<QLineEdit>(window.get(), "PlanMapPointWidth");
    width->setText(QStringLiteral("50"));
    emit width->editingFinished();
    EXPECT_EQ(window->samples().records().constData(), cached.records().constData());
    // The caller's sample still says 30 while its cell says 50, so the default size is put in when
    // the cells are built and is not written back to the samples.
    EXPECT_EQ(cached[0].footprintWidth, 30);
    ASSERT_FALSE(raster()->cells().isEmpty());
    EXPECT_EQ(raster()->cells()[0].width, 50);
}

TEST_F(PlanMapWindowTest, DrillingDesignGestures)
{
    QSignalSpy points(window.get(), &PlanMapWindow::drillingDesignPointActivated);
    QSignalSpy drags(window.get(), &PlanMapWindow::drillingDesignHoleDragged);
    // Design mode is off at first, so the raster's gestures must end in the window and not be
    // passed on.
    emit raster()->digitizePointActivated(QPointF(1, 2), Qt::NoModifier);
    emit raster()->drillingHoleDragged(QStringLiteral("DH1"), QPointF(3, 4), true);
    EXPECT_EQ(points.count(), 0);
    EXPECT_EQ(drags.count(), 0);
    window->setDrillingDesignEnabled(true);
    emit raster()->digitizePointActivated(QPointF(1, 2), Qt::NoModifier);
    emit raster()->drillingHoleDragged(QStringLiteral("DH1"), QPointF(3, 4), true);
    // One signal each also shows that the gestures made before the mode was switched on were not
    // kept and sent later.
    ASSERT_EQ(points.count(), 1);
    EXPECT_EQ(points.at(0).at(0).toPointF(), QPointF(1, 2));
    ASSERT_EQ(drags.count(), 1);
    EXPECT_EQ(drags.at(0).at(0).toString(), QStringLiteral("DH1"));
    // Spaces around the path are removed, so the stored path can be compared with other paths.
    window->setDrillingDesignPath(QStringLiteral("  /p/design.gpkg "));
    EXPECT_EQ(window->drillingDesignPath(), QStringLiteral("/p/design.gpkg"));
}

TEST_F(PlanMapWindowTest, SampleChangesAreLoggedWithTheirTags)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("perf.csv"));
    // The log file is set just before the samples are given and taken away right after, so its
    // rows come from this one update.
    perf::setPerfCsvPath(csv);
    QList<Sample> samples = gridSamples();
    samples[0].auxValues.insert(QStringLiteral("mag"), 1);
    window->setSamples(samples);
    perf::setPerfCsvPath(QString());
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString rows = QString::fromUtf8(file.readAll());
    for (const char* tag : {"ui.planMap.setSamples", "ui.planMap.rebuildAuxChannels", "ui.planMap.auxChannels",
                            "ui.planMap.recomputeAuxStats", "ui.planMap.rebuildHeatmap",
                            "app.memory.planmap.heatmap.cells.ready"})
        EXPECT_TRUE(rows.contains(QString::fromLatin1(tag))) << tag;
    // The channel counts once although only one of the nine samples has a value for it.
    EXPECT_TRUE(rows.contains(QStringLiteral("samples=9 channels=1")));
    EXPECT_TRUE(rows.contains(QStringLiteral("lut_mode=linear")));
}

// --- Left panel ----------------------------------------------------------------------------

TEST_F(PlanMapWindowTest, LeftPanelControls)
{
    // Pairs of object name and tool tip, checked in one loop. They hold for a window without
    // samples, which is why the export button still asks for surfaces here.
    struct Tip {
        const char* name;
        const char* toolTip;
    } const tips[] = {
        {"PlanMapExportButton", "Load digitised surfaces to enable export"},
        {"PlanMapShowDataDisplayCheck", "Show or hide the selected channel on the plan map"},
        {"PlanMapTauSettingsButton", "Edit the project Tau ranges and algorithm options"},
        {"PlanMapInvertColours", "Invert the active colour ramp"},
        {"PlanMapZoomOutButton", "Zoom out"},
        {"PlanMapZoomInButton", "Zoom in"},
        {"PlanMapResetButton", "Reset view"},
        {"PlanMapUpdateProfileOnHover",
         "When enabled, hovering the plan map updates the linked profile station and cursor"},
        {"PlanMapShowFlightPath", "Draw the flight path lines behind the plan map values"},
        {"PlanMapShowGridOverlay", "Draw East/North square grid lines with automatic spacing and coordinate labels"},
    };
    for (const Tip& t : tips)
        EXPECT_EQ(namedChild<QWidget>(window.get(), t.name)->toolTip(), QString::fromLatin1(t.toolTip)) << t.name;
    for (const char* name : {"PlanMapCoreSourceRadio", "PlanMapAuxSourceRadio", "PlanMapDigitisedSourceRadio",
                             "PlanMapTauSourceRadio", "PlanMapValueCombo", "PlanMapAuxiliaryCombo",
                             "PlanMapLinearMapRadio", "PlanMapHistogramMapRadio", "PlanMapRangeResetButton",
                             "PlanMapRangeClip999Button", "PlanMapRangeClip99Button", "PlanMapRangeViewResetButton",
                             "PlanMapHistogram", "PlanMapShowCurrentViewExtent", "PlanMapShowAnnotations",
                             "PlanMapShowAnnotationLabels", "PlanMapMinValue", "PlanMapMaxValue"})
        EXPECT_NE(window->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    // Without samples there is no data range to clip or to return to, so these buttons start
    // disabled, and so does the export.
    for (const char* name : {"PlanMapRangeResetButton", "PlanMapRangeClip999Button", "PlanMapRangeClip99Button"})
        EXPECT_FALSE(namedChild<QWidget>(window.get(), name)->isEnabled()) << name;
    EXPECT_FALSE(namedChild<QWidget>(window.get(), "PlanMapExportButton")->isEnabled());

    auto* width = namedChild<QLineEdit>(window.get(), "PlanMapPointWidth");
    // The validator takes whole numbers only, from 1 to 1000000, which matches the minimum of 1
    // that applySettings enforces.
    const auto* validator = qobject_cast<const QIntValidator*>(width->validator());
    ASSERT_NE(validator, nullptr);
    EXPECT_EQ(validator->bottom(), 1);
    EXPECT_EQ(validator->top(), 1000000);
    EXPECT_EQ(width->placeholderText(), QStringLiteral(">= 1"));
    auto* rotation = namedChild<QDoubleSpinBox>(window.get(), "PlanMapFootprintRotation");
    EXPECT_EQ(rotation->minimum(), -360);
    EXPECT_EQ(rotation->maximum(), 360);
    EXPECT_EQ(rotation->decimals(), 1);
    // Wrapping lets the arrows step past either end of -360..360 and go on from the other end.
    EXPECT_TRUE(rotation->wrapping());
    EXPECT_EQ(rotation->suffix(), QStringLiteral(" deg"));

    window->setSamples(gridSamples());
    EXPECT_TRUE(namedChild<QWidget>(window.get(), "PlanMapExportButton")->isEnabled());
    // The tool tip changes with the state: it names what is missing while the button is disabled
    // and what it does once samples are there.
    EXPECT_EQ(namedChild<QWidget>(window.get(), "PlanMapExportButton")->toolTip(),
              QStringLiteral("Export all loaded plan map samples to CSV"));
}

TEST_F(PlanMapWindowTest, FootprintWidthAppliesAfterTypingOrAtEditingEnd)
{
    window->setSamples(gridSamples());
    auto* width = namedChild<QLineEdit>(window.get(), "PlanMapPointWidth");
    QSignalSpy changed(window.get(), &PlanMapWindow::settingsChanged);
    width->setFocus();
    // With the old text selected, the first key replaces it, so the field reads 45 and not the
    // default with 45 added.
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("45"));
    QElapsedTimer typed;
    typed.start();
    // Two keys have been typed and nothing is applied yet, so a width of 4 is never used on the
    // way to 45.
    EXPECT_EQ(changed.count(), 0);
    (void)QTest::qWaitFor([&] { return changed.count() == 1; }, 20000);
    // Not before the pause after the last key however busy the machine (the bound leaves room
    // for the clock starting late).
    EXPECT_GE(typed.elapsed(), 300);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(window->currentSettings().defaultPointWidth, 45);
    EXPECT_EQ(raster()->cells()[0].width, 45);

    // Cleared: the previous width comes back.
    width->selectAll();
    // An empty field is no width. After the pause the last applied one is written back, and
    // settingsChanged stays at one because nothing has changed.
    QTest::keyClick(width, Qt::Key_Backspace);
    EXPECT_TRUE(width->text().isEmpty());
    (void)QTest::qWaitFor([&] { return width->text() == QStringLiteral("45"); }, 1000);
    ASSERT_EQ(width->text(), QStringLiteral("45"));
    EXPECT_EQ(changed.count(), 1);

    // Editing finished applies at once.
    auto* height = namedChild<QLineEdit>(window.get(), "PlanMapPointHeight");
    height->setText(QStringLiteral("12"));
    emit height->editingFinished();
    // The second signal comes straight from editingFinished, without the pause that typing has.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(window->currentSettings().defaultPointHeight, 12);
}

TEST_F(PlanMapWindowTest, RotationStepsWrapAtFullTurns)
{
    auto* plus = toolButtonWithText(window.get(), QStringLiteral("+45"));
    auto* minus = toolButtonWithText(window.get(), QStringLiteral("-45"));
    ASSERT_TRUE(plus && minus);
    auto* spin = namedChild<QDoubleSpinBox>(window.get(), "PlanMapFootprintRotation");
    for (int i = 0; i < 4; ++i)
        plus->click();
    // Four steps of 45 make 180, and the next one gives 225 rather than -135, so the angle is not
    // folded into half turns.
    EXPECT_EQ(window->currentSettings().footprintRotation, 180);
    plus->click();
    EXPECT_EQ(window->currentSettings().footprintRotation, 225);
    // From 225 the steps reach 270, 315 and 360, and the full turn is stored as 0.
    for (int i = 0; i < 3; ++i)
        plus->click();
    EXPECT_EQ(window->currentSettings().footprintRotation, 0);
    minus->click();
    EXPECT_EQ(window->currentSettings().footprintRotation, -45);
    // Entering 360 directly has to give the same 0 as the steps do, in the settings and in the
    // spin box itself.
    spin->setValue(360);
    EXPECT_EQ(window->currentSettings().footprintRotation, 0);
    EXPECT_EQ(spin->value(), 0);

    window->setSamples(gridSamples());
    spin->setValue(30);
    EXPECT_EQ(raster()->rotation(), 30);
}

TEST_F(PlanMapWindowTest, MaximumAtTheMinimumBecomesMinimumPlusOne)
{
    window->setSamples(gridSamples());
    QSignalSpy changed(window.get(), &PlanMapWindow::settingsChanged);
    // The grid gives a range of 1 to 9, so this sets the maximum to 1. It is then moved to 1 + 1 =
    // 2, because a range without width cannot be coloured.
    maxSpin()->setValue(minSpin()->value());
    // The correction writes to the spin box a second time, yet listeners must hear of one change
    // only.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(maxSpin()->value(), minSpin()->value() + 1);
    const auto& c = window->activeColourSettings();
    // Editing a limit by hand ends the automatic range, or the next samples would overwrite it.
    EXPECT_FALSE(c.autoRange);
    EXPECT_EQ(c.min, 1);
    EXPECT_EQ(c.max, 2);
    EXPECT_EQ(raster()->valueRange(), qMakePair(1.0, 2.0));
}

TEST_F(PlanMapWindowTest, FocusLimitsClippingAndEqualisation)
{
    QList<Sample> samples;
    // The values are unsorted, and 100 is an outlier. Six of the nine lie within 10 to 20, and
    // those are the ones that focus must keep.
    const double values[] = {0, 10, 12, 15, 20, 30, 100, 11, 19};
    for (int i = 0; i < 9; ++i)
        samples.append(sample(100.0 * i, 0, values[i]));
    window->setSamples(samples);
    minSpin()->setValue(10);
    maxSpin()->setValue(20);
    namedChild<QPushButton>(window.get(), "PlanMapRangeViewResetButton");
    // The samples' own "Focus" comes first; the relief controls of the tile section have another.
    QPushButton* focus = nullptr;
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Focus") && !focus)
            focus = b;
    }
    ASSERT_NE(focus, nullptr);
    focus->click();
    const auto& c = window->activeColourSettings();
    EXPECT_TRUE(c.histogramFocus);
    EXPECT_EQ(c.focusMin, 10);
    EXPECT_EQ(c.focusMax, 20);
    // A clip of 100 % cuts nothing off, so it returns the full range of the values in focus: 10 to
    // 20 here, and not 0 to 100.
    EXPECT_EQ(window->percentileClipRange(100), std::make_pair(10.0, 20.0));

    namedChild<QRadioButton>(window.get(), "PlanMapHistogramMapRadio")->setChecked(true);
    EXPECT_TRUE(window->activeColourSettings().histogramEqualized);
    const LutColourTable plain = loadLut(QString(), false);
    // The expected table is built from the six focused values alone, so values outside the focus
    // must not weigh in the equalisation.
    EXPECT_EQ(raster()->colourTable(), ui::equalisedLutStops(plain, {10, 12, 15, 20, 11, 19}, 10, 20));

    namedChild<QPushButton>(window.get(), "PlanMapRangeViewResetButton")->click();
    EXPECT_FALSE(window->activeColourSettings().histogramFocus);
    // The colour range stays at 10 to 20 when the focus ends. Only the set of values behind the
    // equalisation grows, from six to nine.
    EXPECT_EQ(raster()->colourTable(), ui::equalisedLutStops(plain, {0, 10, 12, 15, 20, 30, 100, 11, 19}, 10, 20));
}

TEST_F(PlanMapWindowTest, SameCoreFieldAgainIsQuiet)
{
    QList<Sample> samples = gridSamples();
    for (Sample& s : samples) {
        s.coreValues.insert(QStringLiteral("core:dem"), s.rl * 10);
        s.coreValues.insert(QStringLiteral("cond_1"), s.rl);
    }
    window->applySettings(coreSettings(QStringLiteral("core:dem")));
    window->setSamples(samples);
    auto* combo = namedChild<QComboBox>(window.get(), "PlanMapValueCombo");
    auto* overlay = namedChild<QWidget>(window.get(), "PlanMapLoadingOverlay");
    QSignalSpy changed(window.get(), &PlanMapWindow::settingsChanged);
    // Emits the signal for the entry that is already chosen. The window must notice that the field
    // is the same and neither report a change nor start loading.
    emit combo->currentIndexChanged(combo->currentIndex());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(overlay->isVisible());
    combo->setCurrentIndex(combo->findData(QStringLiteral("cond_1")));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<PlanMapWindow::Settings>().coreField, QStringLiteral("cond_1"));
    // The window raises the overlay by itself when another core field is picked; the test makes no
    // setBusyMessage call before this.
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(namedChild<QLabel>(window.get(), "PlanMapLoadingLabel")->text(),
              QStringLiteral("Loading selected core channel..."));
}

TEST_F(PlanMapWindowTest, EachAuxiliaryChannelKeepsItsOwnColours)
{
    QList<Sample> samples = gridSamples();
    for (Sample& s : samples) {
        s.auxValues.insert(QStringLiteral("alt"), s.rl);
        // The second channel holds the negated values, so the two channels have different ranges
        // as well as separate colour settings.
        s.auxValues.insert(QStringLiteral("mag"), -s.rl);
    }
    PlanMapWindow::Settings s;
    s.valueSource = planmap::AuxSource;
    s.auxChannel = QStringLiteral("alt");
    window->applySettings(s);
    window->setSamples(samples);
    auto* invert = namedChild<QCheckBox>(window.get(), "PlanMapInvertColours");
    auto* combo = namedChild<QComboBox>(window.get(), "PlanMapAuxiliaryCombo");
    invert->setChecked(true);
    EXPECT_TRUE(window->activeColourSettings().invert);
    // The spy is made after the inversion, so the one signal counted below belongs to the change
    // of channel.
    QSignalSpy changed(window.get(), &PlanMapWindow::settingsChanged);
    combo->setCurrentIndex(combo->findData(QStringLiteral("mag")));
    EXPECT_EQ(changed.count(), 1);
    // Inverting was chosen for "alt" only. "mag" starts with its own untouched record, and going
    // back to "alt" brings the inversion back.
    EXPECT_FALSE(window->activeColourSettings().invert);
    combo->setCurrentIndex(combo->findData(QStringLiteral("alt")));
    EXPECT_TRUE(window->activeColourSettings().invert);
    // Only the Auxiliary record is stored; the channel's choice is not.
    EXPECT_FALSE(window->currentSettings().fieldColours[4].invert);

    // While a surface field shows, the auxiliary channel changes nothing visible.
    window->setBusyMessage(false, QString());
    window->applySettings(PlanMapWindow::Settings{});
    window->setSamples(samples);
    changed.clear();
    combo->setCurrentIndex(combo->findData(QStringLiteral("mag")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(namedChild<QWidget>(window.get(), "PlanMapLoadingOverlay")->isVisible());
}

TEST_F(PlanMapWindowTest, ColourBarData)
{
    QList<QRgb> colours;
    double lo = 0;
    double hi = 0;
    QList<double> ticks;
    QString label;
    // Without samples there is no colour bar, and the call says so through its result, also when
    // it is given a null pointer for the colours.
    EXPECT_FALSE(window->colourBarData(&colours, &lo, &hi, &ticks, &label));
    EXPECT_FALSE(window->colourBarData(nullptr, &lo, &hi, &ticks, &label));
    window->setSamples(gridSamples());
    ASSERT_TRUE(window->colourBarData(&colours, &lo, &hi, &ticks, &label));
    EXPECT_GE(colours.size(), 2);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 9);
    // The range from 1 to 9 is divided in steps of 2, with a tick on each end.
    EXPECT_EQ(ticks, (QList<double>{1, 3, 5, 7, 9}));
    EXPECT_EQ(label, QStringLiteral("RL"));
}

TEST(PlanMapFlowLayout, WrapsAndMeasures)
{
    QWidget host;
    // The layout belongs to the host, and the two widgets become the host's children when they are
    // added, so the host on the stack cleans up all of them.
    auto* layout = new planmap::FlowLayout(&host);
    auto* a = new QWidget;
    a->setFixedSize(50, 20);
    auto* b = new QWidget;
    b->setFixedSize(60, 24);
    layout->addWidget(a);
    layout->addWidget(b);
    EXPECT_EQ(layout->count(), 2);
    // A position outside the list gives null for both reading and taking, which is how Qt walks
    // and empties a layout.
    EXPECT_EQ(layout->itemAt(5), nullptr);
    EXPECT_EQ(layout->takeAt(-1), nullptr);
    EXPECT_TRUE(layout->hasHeightForWidth());
    // Side by side the widgets need 50 + 6 + 60 = 116, which is more than 100, so the second one
    // wraps. The height is both rows and the gap of 6 between them, 50 in total.
    EXPECT_EQ(layout->heightForWidth(100), 20 + 6 + 24);
    // At 116 both fit exactly, so the limit itself still counts as fitting, and the row is as high
    // as the taller widget.
    EXPECT_EQ(layout->heightForWidth(116), 24);
    // The minimum is the largest single width and height, since in the worst case each widget gets
    // a row of its own.
    EXPECT_EQ(layout->minimumSize(), QSize(60, 24));
    layout->setGeometry(QRect(0, 0, 100, 200));
    // The second row starts below the first row and the gap, at 20 + 6 = 26.
    EXPECT_EQ(b->geometry(), QRect(0, 26, 60, 24));
}

// --- Colour mapping ------------------------------------------------------------------------

TEST_F(PlanMapWindowTest, RangeButtonsNeedSamplesAndRealChanges)
{
    QSignalSpy changed(window.get(), &PlanMapWindow::settingsChanged);
    namedChild<QPushButton>(window.get(), "PlanMapRangeClip99Button")->click();  // disabled
    // Emitting the signal gets past the disabled state of the button, so the handler has to find
    // out for itself that there are no samples.
    emit namedChild<QPushButton>(window.get(), "PlanMapRangeClip99Button")->clicked();
    emit namedChild<QPushButton>(window.get(), "PlanMapRangeResetButton")->clicked();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(minSpin()->value(), 0);
    EXPECT_EQ(maxSpin()->value(), 1);

    window->setSamples(gridSamples());
    EXPECT_EQ(minSpin()->value(), 1);
    EXPECT_EQ(maxSpin()->value(), 9);
    namedChild<QPushButton>(window.get(), "PlanMapRangeResetButton")->click();
    EXPECT_EQ(changed.count(), 0);  // already the data range

    namedChild<QPushButton>(window.get(), "PlanMapRangeClip99Button")->click();
    EXPECT_EQ(changed.count(), 1);
    // The clip leaves 0.5 % off at each end. Between nine ordered values there are 8 steps, so the
    // low limit lies 0.005 * 8 = 0.04 above 1, and the high one as far below 9.
    EXPECT_NEAR(minSpin()->value(), 1.04, 1e-9);
    EXPECT_NEAR(maxSpin()->value(), 8.96, 1e-9);
    // Clipping sets fixed limits, so the automatic range ends; the reset below turns it on again.
    EXPECT_FALSE(window->activeColourSettings().autoRange);
    EXPECT_NEAR(raster()->valueRange().first, 1.04, 1e-9);
    namedChild<QPushButton>(window.get(), "PlanMapRangeResetButton")->click();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(window->activeColourSettings().autoRange);

    // All values equal: no data range, so reset does nothing.
    QList<Sample> flat = gridSamples();
    for (Sample& s : flat)
        s.rl = 4;
    window->setSamples(flat);
    changed.clear();
    emit namedChild<QPushButton>(window.get(), "PlanMapRangeResetButton")->clicked();
    EXPECT_EQ(changed.count(), 0);
}

TEST(PlanMapEqualisedColours, SpreadAndLowestBin)
{
    const LutColourTable ramp{qRgb(0, 0, 0), qRgb(64, 0, 0), qRgb(128, 0, 0), qRgb(192, 0, 0), qRgb(255, 0, 0)};
    QList<double> even;
    // 1001 evenly spaced values already have an even distribution, so equalising them must give
    // back nearly the same ramp. The tolerance of 3 covers the rounding from sorting them into
    // bins.
    for (int i = 0; i <= 1000; ++i)
        even.append(i / 1000.0);
    const LutColourTable spread = ui::equalisedLutStops(ramp, even, 0.0, 1.0);
    ASSERT_EQ(spread.size(), ramp.size());
    for (qsizetype i = 0; i < ramp.size(); ++i)
        EXPECT_NEAR(qRed(spread[i]), qRed(ramp[i]), 3) << i;
    // Every value in the lowest bin: the whole table takes the last colour.
    const LutColourTable low = ui::equalisedLutStops(ramp, {0.0, 0.0001, 0.0}, 0.0, 1.0);
    for (QRgb c : low)
        EXPECT_EQ(c, ramp.last());
    // A range without width and a table of one colour cannot be spread, so the table comes back as
    // it was.
    EXPECT_EQ(ui::equalisedLutStops(ramp, even, 1.0, 1.0), ramp);
    EXPECT_EQ(ui::equalisedLutStops({qRgb(1, 2, 3)}, even, 0.0, 1.0), LutColourTable{qRgb(1, 2, 3)});
}

TEST_F(PlanMapWindowTest, DefaultPaletteToolTip)
{
    auto* combo = window->findChild<QComboBox*>(QStringLiteral("LutPresetCombo"));
    if (!combo) {
        // Without a combo of that object name, the palette combo is found by ruling out the two
        // channel combos. The loop does not stop at a match, so the last one left counts.
        for (QComboBox* c : window->findChildren<QComboBox*>()) {
            if (c->objectName() != QLatin1String("PlanMapValueCombo")
                && c->objectName() != QLatin1String("PlanMapAuxiliaryCombo"))
                combo = c;
        }
    }
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(0);
    const QString own = combo->toolTip();
    EXPECT_FALSE(own.contains(QStringLiteral("Using application default palette")));

    settings::AppSettings::instance().setDefaultSectionLut(QStringLiteral("no-such-palette.lut"));
    // The default palette is set before this window is built, so its combo starts with the stored
    // name, although no such palette exists.
    PlanMapWindow other;
    auto* otherCombo = other.findChild<QComboBox*>(combo->objectName());
    ASSERT_NE(otherCombo, nullptr);
    const QString tip = otherCombo->toolTip();
    // The combo already names the stored default, so the window adds nothing to it.
    EXPECT_EQ(tip.count(QStringLiteral("Stored: no-such-palette.lut")), 1) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("Resolved:")));
    // Tests that run without the fixture do not reset this setting, so it is cleared here.
    settings::AppSettings::instance().setDefaultSectionLut(QString());
}

// --- Value modes ---------------------------------------------------------------------------

TEST_F(PlanMapWindowTest, CoreFieldLabelsAndReadout)
{
    QList<Sample> samples = gridSamples();
    for (int i = 0; i < samples.size(); ++i) {
        // The values run from 120.24 to 128.24, so the sample that was found can be read off the
        // text: 120.2 stands for sample 0 and 128.2 for sample 8, which is nearest to the far
        // corner.
        samples[i].coreValues.insert(QStringLiteral("core:dem"), 120.24 + i);
        samples[i].coreValues.insert(QStringLiteral("cond_1"), 0.5);
    }
    window->applySettings(coreSettings(QStringLiteral("core:dem")));
    window->setSamples(samples);
    auto* combo = namedChild<QComboBox>(window.get(), "PlanMapValueCombo");
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("cond_1"), QStringLiteral("DEM")}));
    EXPECT_EQ(combo->currentText(), QStringLiteral("DEM"));
    EXPECT_TRUE(namedChild<QRadioButton>(window.get(), "PlanMapCoreSourceRadio")->isChecked());
    emit raster()->hoverDataChanged(QPointF(1000, 5000));
    EXPECT_EQ(namedChild<QLabel>(window.get(), "PlanMapCursorLabel")->text().toStdString(),
              "E: 1000.0   N: 5000.0   Core (DEM): 120.2");
    // Far outside every footprint: the nearest sample by plain distance.
    emit raster()->hoverDataChanged(QPointF(5000, 9000));
    EXPECT_EQ(namedChild<QLabel>(window.get(), "PlanMapCursorLabel")->text().toStdString(),
              "E: 5000.0   N: 9000.0   Core (DEM): 128.2");

    // With no sample to ask, the readout keeps the pointer's coordinates and drops the value part
    // altogether.
    window->clearSamples();
    emit raster()->hoverDataChanged(QPointF(1, 2));
    EXPECT_EQ(namedChild<QLabel>(window.get(), "PlanMapCursorLabel")->text(), QStringLiteral("E: 1.0   N: 2.0"));
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->toolTip(), QStringLiteral("No Core channels found in loaded plan map samples"));
}

TEST_F(PlanMapWindowTest, SourceRadiosSwitchTheField)
{
    QList<Sample> samples = gridSamples();
    for (Sample& s : samples) {
        s.logResistivity = 2.0 + s.rl / 10;
        s.auxValues.insert(QStringLiteral("mag"), 50);
    }
    window->setSamples(samples);
    auto* combo = namedChild<QComboBox>(window.get(), "PlanMapValueCombo");
    QSignalSpy changed(window.get(), &PlanMapWindow::settingsChanged);
    // LogRes is chosen here rather than RL, so that the return to the surface source later proves
    // that the choice was remembered and not just reset.
    combo->setCurrentIndex(combo->findData(QStringLiteral("LogRes")));
    EXPECT_EQ(window->activeField(), planmap::LogResField);
    EXPECT_EQ(changed.count(), 1);

    namedChild<QRadioButton>(window.get(), "PlanMapAuxSourceRadio")->setChecked(true);
    EXPECT_EQ(window->valueSource(), planmap::AuxSource);
    EXPECT_EQ(window->activeField(), planmap::AuxField);  // LogRes is not an auxiliary field
    EXPECT_EQ(changed.count(), 2);
    // The two sources have separate combos, and only the one that belongs to the active source may
    // show in the panel.
    EXPECT_FALSE(shownInPanel(namedChild<QWidget>(window.get(), "PlanMapValueCombo")));
    EXPECT_TRUE(shownInPanel(namedChild<QWidget>(window.get(), "PlanMapAuxiliaryCombo")));

    namedChild<QRadioButton>(window.get(), "PlanMapDigitisedSourceRadio")->setChecked(true);
    EXPECT_EQ(window->activeField(), planmap::LogResField);  // the last surface field comes back
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.last().at(0).value<PlanMapWindow::Settings>().valueField, planmap::LogResField);

    // Tau without Tau products: the channel choice is disabled and says why.
    namedChild<QRadioButton>(window.get(), "PlanMapTauSourceRadio")->setChecked(true);
    auto* aux = namedChild<QComboBox>(window.get(), "PlanMapAuxiliaryCombo");
    EXPECT_TRUE(window->currentSettings().tau);
    EXPECT_FALSE(aux->isEnabled());
    EXPECT_EQ(aux->toolTip(), QStringLiteral("No TEM decays with gate times found, or no project Tau ranges set"));
    EXPECT_TRUE(shownInPanel(namedChild<QWidget>(window.get(), "PlanMapTauSettingsButton")));
}

TEST_F(PlanMapWindowTest, ConfiguredAuxiliaryNames)
{
    PlanMapWindow::Settings s;
    s.valueSource = planmap::AuxSource;
    window->applySettings(s);
    // The names are trimmed, "a " is dropped as a repeat of "A", and the blank one disappears.
    // What is left is sorted, so "A" comes before "b" although "b" was given first.
    window->setAuxChannelNames({QStringLiteral(" b"), QStringLiteral("A"), QStringLiteral("a "), QStringLiteral(" ")});
    auto* combo = namedChild<QComboBox>(window.get(), "PlanMapAuxiliaryCombo");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("A"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("b"));
    // No samples have been given, so configured names alone are enough to make the combo usable.
    EXPECT_TRUE(combo->isEnabled());
}

TEST_F(PlanMapWindowTest, RangeInputsFromTheColourRecord)
{
    // No stored range and no data: 0 and 1.
    EXPECT_EQ(minSpin()->value(), 0);
    EXPECT_EQ(maxSpin()->value(), 1);
    PlanMapWindow::Settings s;
    // Equal stored limits follow the same rule as limits typed by hand: the maximum becomes the
    // minimum plus one, here 6.
    s.fieldColours[0].min = 5;
    s.fieldColours[0].max = 5;
    s.fieldColours[0].autoRange = false;
    window->applySettings(s);
    EXPECT_EQ(minSpin()->value(), 5);
    EXPECT_EQ(maxSpin()->value(), 6);
}

// Samples given while the window is hidden or at a passing size, then shown at its real size: the
// first fit is made for the widget as laid out, so no sample of a long line ends up outside the plot.
TEST(PlanMapWindowFirstFit, SamplesGivenBeforeTheRealSizeAreAllInsideThePlot)
{
    // One way in which a window can reach its real size: the size and visibility it has while the
    // samples arrive, and the size it is finally shown at.
    struct Case {
        const char* name;
        QSize before;  // window size while the samples arrive (empty: never resized)
        bool shownBefore;
        QSize shown;
    };
    const Case cases[] = {
        {"hidden, default size", QSize(), false, QSize(1200, 800)},
        {"hidden, larger", QSize(1900, 1000), false, QSize(900, 700)},
        {"hidden, small", QSize(300, 200), false, QSize(1200, 800)},
        {"shown larger, then laid out smaller", QSize(1900, 1000), true, QSize(900, 700)},
        {"shown small, then laid out larger", QSize(400, 300), true, QSize(1200, 800)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanMapWindow window;
        if (!c.before.isEmpty())
            window.resize(c.before);
        if (c.shownBefore) {
            // Waits until the window is really on screen and its events are handled, so that a
            // layout at the passing size has taken place before the samples come.
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QApplication::processEvents();
        }
        QList<Sample> samples;
        // Three lines of 61 samples each run from E 400000 to 403000. The whole set is 3000 m wide
        // but only 920 m high, so the width decides the fit and the line ends are the first to be
        // lost.
        for (int line = 0; line < 3; ++line) {
            for (int i = 0; i <= 60; ++i)
                samples.append(sample(400000.0 + 50.0 * i, 6500000.0 + 400.0 * line + 2.0 * i, i,
                                      QStringLiteral("/p/L%1").arg(line), 50.0 * i));
        }
        window.setSamples(samples);
        // The final size comes after the samples on purpose, so a fit made for the earlier size
        // would be wrong by now.
        window.resize(c.shown);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();

        heatmap::PlanMapRasterWidget* raster = window.rasterWidget();
        const auto metrics = raster->viewportMetrics();
        ASSERT_TRUE(metrics.isValid());
        // A sample must lie within both the widget and its plot. The half pixel on each side
        // allows for rounding at the edge.
        const QRectF shownArea = QRectF(raster->rect()).intersected(metrics.plotRect).adjusted(-0.5, -0.5, 0.5, 0.5);
        for (const Sample& s : samples) {
            const QPointF at = raster->mapFromData(QPointF(s.easting, s.northing), metrics);
            EXPECT_TRUE(shownArea.contains(at)) << s.easting << " " << s.northing << " at " << at.x() << ","
                                                << at.y() << " raster " << raster->width() << "x" << raster->height();
        }
        // The fit still follows the data, not the transient size: the line spans most of the plot.
        const double left = raster->mapFromData(QPointF(400000.0, 6500000.0), metrics).x();
        const double right = raster->mapFromData(QPointF(403000.0, 6500000.0), metrics).x();
        // Being inside is not enough, since a map zoomed far out would pass as well. The distance
        // between the two ends of a line has to take up more than 80 % of the plot's width.
        EXPECT_GT(right - left, 0.8 * metrics.plotRect.width());
    }
}

}  // namespace
