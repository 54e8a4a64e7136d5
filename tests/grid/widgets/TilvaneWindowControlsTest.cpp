/*
 * Drives the controls of a TilvaneWindow and checks what they change in the window, in its map
 * views and in the settings. The tests find widgets by object name, so renaming a widget makes its
 * lookup return null. Most drawing tests start from windowWithHill, which puts a small synthetic
 * grid on screen, then act through check boxes, spin boxes, buttons or the window's own setters.
 * Results are read back from the first map view or from settings in application or project scope.
 * Persistence is checked by closing one window and opening another on the same settings. Sun
 * shading and overlay files finish later, on timers or a worker, so those tests wait on a
 * condition with a time limit.
 */
#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "LatticeGridRecord.h"
#include "common/SurveyGrids.h"

#include "grid/widgets/GridWindowHelpers.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridWindowRules.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "maps/overlays/SpatialOverlayModel.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"
#include "settings/SettingsLocation.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/SunDirectionPad.h"
#include "views/TerrariumRendering.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using Options = TilvaneWindow::Options;

// A loaded hill of 40 x 30 cells of 10 m, as a complete raster so it can be shaded.
grid::GridRecord hill()
{
    // Values are stored row by row, so the cell at row r and column c sits at index r * 40 + c.
    QList<float> values(40 * 30);
    // The peak is 100 at column 20, row 15, where the exponent is 0. Ten columns to the side it is
    // 100 * exp(-100 / 60), about 18.9. The slopes face every direction, so a change of light
    // direction changes the shaded picture.
    for (int row = 0; row < 30; ++row)
        for (int col = 0; col < 40; ++col)
            values[row * 40 + col] = float(100.0 * std::exp(-((col - 20) * (col - 20) + (row - 15) * (row - 15)) / 60.0));
    // 2300 is the upper y edge: 30 rows of 10 m reach down to 2000, and 40 columns reach from 1000
    // to 1400. Other tests rely on that extent, for example the fit check after a reset and the
    // coordinates of the overlay lines.
    return gridtest::latticeGridRecord(QStringLiteral("hill"), 1000.0, 2300.0, 10.0, 40, 30, values);
}

// Adds to the project settings fixture the lookups and window setup shared by the tests below. The
// helpers are static where they need no project, and storedProjectValue is not, because it reads
// projectFolder.
class TilvaneWindowControlsTest : public testsupport::ProjectSettingsTest {
protected:
    // Writes in application scope, which a standalone window reads for its shading defaults. It
    // has to run before the window is constructed, because the controls take their starting values
    // then.
    static void setAppValue(const QString& key, const QVariant& v) { io().setValue(settings::Scope::Application, key, v); }

    // Searches the whole widget tree below w and returns null when no child has both this name and
    // type T. The section test uses that null to prove a control is absent; other tests
    // dereference the result directly and so need the control to exist.
    template <typename T>
    static T* child(const QObject& w, const char* name)
    {
        return w.findChild<T*>(QString::fromLatin1(name));
    }

    // A shown window with the hill drawn in its one view.
    static std::unique_ptr<TilvaneWindow> windowWithHill(const Options& options)
    {
        // Showing comes before adding the grid, so the view has its real size when the hill is
        // fitted and drawn. The caller owns the window, and view pointers taken from it are valid
        // only as long as it lives.
        auto w = std::make_unique<TilvaneWindow>(options);
        w->resize(900, 700);
        w->show();
        // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->addGridRecord(hill(), true);
        w->setCurrentGridIndex(0);
        w->renderVisibleGrids();
        // Runs the events queued by showing and rendering, so a caller can read the view straight
        // away.
        QCoreApplication::processEvents();
        return w;
    }

    QVariant storedProjectValue(const QString& key) const
    {
        // Saves first and then opens the project's ini file by path, so the result shows what
        // reached the file and not only what AppSettings holds in memory. A key that was not
        // written gives an invalid QVariant, which toBool() turns into false.
        settings::AppSettings::instance().save();
        return QSettings(settings::projectSettingsFilePath(projectFolder), QSettings::IniFormat).value(key);
    }
};

// --- Navigation and overlays ------------------------------------------------------------------

TEST_F(TilvaneWindowControlsTest, SectionsOfTheStandaloneAndDockedWindows)
{
    // Declared before the windows that receive its address, so it is destroyed after them.
    core::SpatialOverlayModel model;
    const struct {
        const char* name;
        Options options;
        bool docked, overlayList;
    } cases[] = {
        {"standalone", TilvaneWindow::standaloneOptions(QString(), QString(), false), false, true},
        {"docked", TilvaneWindow::dockedOptions(&model), true, true},
        {"docked without a model", TilvaneWindow::dockedOptions(nullptr), true, false},
    };
    for (const auto& c : cases) {
        TilvaneWindow w(c.options);
        for (const char* name : {"TilvaneZoomOut", "TilvaneZoomIn", "TilvaneReset"})
            EXPECT_TRUE(child<QToolButton>(w, name)) << c.name << " " << name;
        // These five boxes must exist in the docked window and must be missing from the standalone
        // one, so presence is compared with the docked flag.
        for (const char* name : {"TilvaneUpdateProfileOnHover", "TilvaneShowFlightPath", "TilvaneShowCurrentViewExtent",
                                 "TilvaneShowAnnotations", "TilvaneShowAnnotationLabels"})
            EXPECT_EQ(child<QCheckBox>(w, name) != nullptr, c.docked) << c.name << " " << name;
        EXPECT_TRUE(child<QCheckBox>(w, "TilvaneShowGridOverlay")) << c.name;
        auto* list = child<ui::SpatialOverlayPanel>(w, "TilvaneSpatialOverlayPanel");
        // A docked window without a model has no list to show, so the panel is missing there while
        // the collapsible section around it still exists.
        ASSERT_EQ(list != nullptr, c.overlayList) << c.name;
        auto* overlays = child<ui::CollapsiblePanel>(w, "TilvaneOverlaysPanel");
        ASSERT_TRUE(overlays) << c.name;
        // Only the standalone section takes vector files dropped anywhere on it.
        EXPECT_EQ(overlays->acceptDrops(), !c.docked) << c.name;
        if (list) {
            EXPECT_EQ(list->toolTip().contains(QStringLiteral("shared with the Plan Map")), c.docked) << c.name;
        }
        auto* host = w.drillingPanelHost();
        ASSERT_TRUE(host) << c.name;
        // isHidden() tells an explicitly hidden widget from one whose parent is merely not shown.
        // These windows are never shown, so isVisible() would be false for every child and prove
        // nothing.
        EXPECT_TRUE(host->isHidden()) << c.name;
        EXPECT_EQ(host->parentWidget(), overlays->contentWidget()) << c.name;
    }
}

TEST_F(TilvaneWindowControlsTest, OverlaySwitchesAreStoredAndReadByTheNextWindow)
{
    // Set before the window exists, because the project has no tilvane key for viewed ranges yet
    // and the box then starts from this plan map value.
    settings::AppSettings::instance().setShowCurrentViewExtent(true);
    {
        // No keys yet: flight paths and annotations on, labels and the grid off, viewed ranges
        // from the plan map.
        TilvaneWindow w(TilvaneWindow::dockedOptions(nullptr));
        EXPECT_TRUE(child<QCheckBox>(w, "TilvaneShowFlightPath")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(w, "TilvaneShowCurrentViewExtent")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(w, "TilvaneShowAnnotations")->isChecked());
        EXPECT_FALSE(child<QCheckBox>(w, "TilvaneShowAnnotationLabels")->isChecked());
        EXPECT_FALSE(child<QCheckBox>(w, "TilvaneShowGridOverlay")->isChecked());
        // Building the window only reads the defaults. If it also wrote them, a later change to
        // the plan map switch could no longer reach a project whose user never touched this box.
        EXPECT_FALSE(projectValue(QStringLiteral("tilvane/showFlightPathOverlay")).isValid());

        const std::pair<const char*, const char*> switches[] = {
            {"TilvaneShowFlightPath", "tilvane/showFlightPathOverlay"},
            {"TilvaneShowCurrentViewExtent", "tilvane/showCurrentViewExtentOverlay"},
            {"TilvaneShowAnnotations", "tilvane/showAnnotationsOverlay"},
            {"TilvaneShowAnnotationLabels", "tilvane/showAnnotationLabelsOverlay"},
        };
        // Flipping from the current state guarantees a real change, since setChecked() with the
        // same value emits nothing and would store nothing. The first three boxes go from on to
        // off and the labels box from off to on, so both stored values are covered.
        for (const auto& [name, key] : switches) {
            QCheckBox* box = child<QCheckBox>(w, name);
            const bool flipped = !box->isChecked();
            box->setChecked(flipped);
            EXPECT_EQ(storedProjectValue(QString::fromLatin1(key)).toBool(), flipped) << key;
        }
        // The viewed range switch is shared in this direction too: turning it off here also writes
        // the plan map key, and the AppSettings copy in memory follows.
        EXPECT_EQ(storedProjectValue(QStringLiteral("plan_map/showCurrentViewExtent")).toBool(), false);
        EXPECT_FALSE(settings::AppSettings::instance().planMapGroup().showCurrentViewExtent);
        EXPECT_FALSE(w.showsFlightPathOverlay());
        EXPECT_TRUE(w.showsAnnotationLabelsOverlay());

        auto* hover = child<QCheckBox>(w, "TilvaneUpdateProfileOnHover");
        EXPECT_FALSE(hover->isChecked());
        // Turned on here so that the check on the next window can tell a forgotten state from a
        // default that was never changed.
        hover->setChecked(true);
        EXPECT_TRUE(w.updatesProfileOnHover());
    }
    // Built after the first window has been destroyed, so its boxes can only get these states from
    // the settings. Each expected state is the opposite of the first window's default.
    TilvaneWindow next(TilvaneWindow::dockedOptions(nullptr));
    EXPECT_FALSE(child<QCheckBox>(next, "TilvaneShowFlightPath")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(next, "TilvaneShowCurrentViewExtent")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(next, "TilvaneShowAnnotations")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(next, "TilvaneShowAnnotationLabels")->isChecked());
    // Never stored: off in every new window.
    EXPECT_FALSE(child<QCheckBox>(next, "TilvaneUpdateProfileOnHover")->isChecked());
    EXPECT_FALSE(next.updatesProfileOnHover());
}

TEST_F(TilvaneWindowControlsTest, SwitchesDecideTheLinesOverEveryGrid)
{
    auto w = windowWithHill(TilvaneWindow::dockedOptions(nullptr));
    heatmap::PlanMapRasterWidget* view = w->mapViews().first();
    // One polyline of each kind, so the number of lines on the view tells which kinds are drawn: 1
    // for either alone, 2 for both.
    w->setFlightPathPolylines({{{1000, 2000}, {1400, 2300}}});
    w->setViewedRangePolylines({{{1100, 2100}, {1200, 2200}}});
    auto* flight = child<QCheckBox>(*w, "TilvaneShowFlightPath");
    auto* ranges = child<QCheckBox>(*w, "TilvaneShowCurrentViewExtent");
    const struct {
        bool flight, ranges;
        int lines;
    } cases[] = {{true, false, 1}, {true, true, 2}, {false, true, 1}, {false, false, 0}};
    // The cases run in order on the same window, so each step also checks that lines from the
    // previous state are removed, down to 0 when both boxes are off.
    for (const auto& c : cases) {
        flight->setChecked(c.flight);
        ranges->setChecked(c.ranges);
        EXPECT_EQ(view->overlayPolylines().size(), c.lines) << c.flight << c.ranges;
    }
}

TEST_F(TilvaneWindowControlsTest, ZoomInThenOutRestoresTheViewAndResetFits)
{
    auto w = windowWithHill(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    heatmap::PlanMapRasterWidget* view = w->mapViews().first();
    ASSERT_TRUE(view->hasContent());
    const QRectF before = view->viewRect();
    child<QToolButton>(*w, "TilvaneZoomIn")->click();
    const QRectF zoomed = view->viewRect();
    // One zoom step keeps 0.7 of the width around the same centre, so a view 500 wide becomes 350.
    // Zooming out divides by the same factor and gives 500 again; the tolerance only absorbs
    // floating point error.
    EXPECT_NEAR(zoomed.width(), before.width() * 0.7, before.width() * 1e-6);
    EXPECT_NEAR(zoomed.center().x(), before.center().x(), 1e-6);
    child<QToolButton>(*w, "TilvaneZoomOut")->click();
    const QRectF after = view->viewRect();
    EXPECT_NEAR(after.left(), before.left(), 1e-6);
    EXPECT_NEAR(after.width(), before.width(), 1e-6);
    EXPECT_NEAR(after.height(), before.height(), 1e-6);
    // Zooms in first so that the reset has something to undo.
    child<QToolButton>(*w, "TilvaneZoomIn")->click();
    child<QToolButton>(*w, "TilvaneReset")->click();
    // The hill covers 1000 to 1400 by 2000 to 2300. It is shrunk by one unit on each side so that
    // rounding at the edges cannot fail the check, while a view that cuts off part of the hill
    // still does.
    EXPECT_TRUE(view->viewRect().contains(QRectF(1000, 2000, 400, 300).adjusted(1, 1, -1, -1)));
}

// --- Sun shading ------------------------------------------------------------------------------

TEST_F(TilvaneWindowControlsTest, SunControlsStartFromTheStoredDefaults)
{
    // In the clamped case 372 is limited to 360, 33 goes to the nearest multiple of five, 35, a
    // relief of 0.5 is raised to 1 and a snow cap of 150 is lowered to 100. A snow cap of 0 is
    // shown as "Off" instead of a percentage.
    const struct {
        const char* name;
        QVariantMap stored;
        double azimuth, elevation, relief, snowCap;
        bool visible, enabled;
        QString snowText;
    } cases[] = {
        {"none", {}, 45, 45, 40, 0, true, false, QStringLiteral("Off")},
        {"clamped",
         {{"tilvane/defaultSunShadeAzimuth", 372},
          {"tilvane/defaultSunShadeElevation", 33},
          {"tilvane/defaultSunShadeVerticalExaggeration", 0.5},
          {"tilvane/defaultSunShadeSnowCap", 150},
          {"tilvane/defaultSunShadeEnabled", true}},
         360, 35, 1, 100, true, true, QStringLiteral("100%")},
        // A hidden section starts with shading off whatever the stored switch says.
        {"hidden",
         {{"tilvane/defaultSunShadePanelVisible", false}, {"tilvane/defaultSunShadeEnabled", true}},
         45, 45, 40, 0, false, false, QStringLiteral("Off")},
    };
    for (const auto& c : cases) {
        // Settings outlive each window in this loop, so all six keys are removed first. Otherwise
        // values from the clamped case would leak into the hidden one, which expects defaults for
        // the angles.
        for (const char* key : {"tilvane/defaultSunShadeAzimuth", "tilvane/defaultSunShadeElevation",
                                "tilvane/defaultSunShadeVerticalExaggeration", "tilvane/defaultSunShadeSnowCap",
                                "tilvane/defaultSunShadeEnabled", "tilvane/defaultSunShadePanelVisible"})
            io().remove(settings::Scope::Application, QString::fromLatin1(key));
        for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it)
            setAppValue(it.key(), it.value());
        TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        EXPECT_EQ(child<QDoubleSpinBox>(w, "TilvaneSunAzimuth")->value(), c.azimuth) << c.name;
        EXPECT_EQ(child<QDoubleSpinBox>(w, "TilvaneSunElevation")->value(), c.elevation) << c.name;
        EXPECT_EQ(child<QDoubleSpinBox>(w, "TilvaneSunRelief")->value(), c.relief) << c.name;
        auto* snow = child<QDoubleSpinBox>(w, "sunShadeSnowCapSpin");
        EXPECT_EQ(snow->value(), c.snowCap) << c.name;
        EXPECT_EQ(snow->text(), c.snowText) << c.name;
        // The window is not shown here, so the panel's own hidden flag is read rather than its
        // visibility on screen.
        EXPECT_EQ(!child<QWidget>(w, "TilvaneSunShadePanel")->isHidden(), c.visible) << c.name;
        EXPECT_EQ(child<QCheckBox>(w, "TilvaneSunShadeEnable")->isChecked(), c.enabled) << c.name;
        // The window's shading state must agree with the box from the start, without a toggle
        // having happened.
        EXPECT_EQ(w.sunShading().enabled, c.enabled) << c.name;
        auto* pad = child<ui::SunDirectionPadWidget>(w, "TilvaneSunDirectionPad");
        EXPECT_EQ(pad->azimuth(), int(c.azimuth) % 360) << c.name;  // the pad shows 360 as north, 0
        EXPECT_EQ(pad->elevation(), int(c.elevation)) << c.name;
    }
    // The tool tip holds the value the box started with.
    setAppValue(QStringLiteral("tilvane/defaultSunShadeAzimuth"), 45);
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    auto* azimuth = child<QDoubleSpinBox>(w, "TilvaneSunAzimuth");
    const QString tip = QStringLiteral(
        "Compass direction of incoming light (0\u00b0/360\u00b0 = north, 90\u00b0 = east).\nRange: 0\u00b0 to "
        "360\u00b0\nDefault: 45\u00b0");
    EXPECT_EQ(azimuth->toolTip(), tip);
    // Moving the box to 90 must leave "Default: 45" in the tool tip, so the text is built once
    // from the starting value and does not follow the current one.
    azimuth->setValue(90);
    EXPECT_EQ(azimuth->toolTip(), tip);
    // Without a spin box the helper still returns a complete text, with zeros printed to two
    // decimals for range and default.
    EXPECT_EQ(grid::spinBoxRangeToolTip(QStringLiteral("d"), nullptr, QString()),
              QStringLiteral("d\nRange: 0.00 to 0.00\nDefault: 0.00"));
}

TEST_F(TilvaneWindowControlsTest, DirectionSnapsToFivesInTheBoxesAndOnThePad)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    // The pad is clicked by position further down, so the window must be shown and laid out for
    // the pad to have a real size.
    w.resize(900, 1400);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* azimuth = child<QDoubleSpinBox>(w, "TilvaneSunAzimuth");
    auto* elevation = child<QDoubleSpinBox>(w, "TilvaneSunElevation");
    auto* pad = child<ui::SunDirectionPadWidget>(w, "TilvaneSunDirectionPad");
    // Typed values go to the nearest multiple of five, also at the ends of the range: 358 becomes
    // 360 rather than 0, 2 becomes 0, and 88 becomes 90.
    const struct {
        QDoubleSpinBox* box;
        double typed, expected;
    } cases[] = {{azimuth, 47, 45}, {azimuth, 358, 360}, {azimuth, 2, 0}, {elevation, 88, 90}, {elevation, 12, 10}};
    for (const auto& c : cases) {
        c.box->setValue(c.typed);
        EXPECT_EQ(c.box->value(), c.expected) << c.typed;
        // Both angles are compared after every entry, so a change to one that disturbs the other
        // on the pad is noticed. The box may hold 360 while the pad holds 0, hence the remainder.
        EXPECT_EQ(pad->azimuth(), int(azimuth->value()) % 360) << c.typed;
        EXPECT_EQ(pad->elevation(), int(elevation->value())) << c.typed;
        EXPECT_EQ(w.sunShading().azimuth, azimuth->value());
    }
    azimuth->setValue(360);
    // 360 and 0 are the same direction, so a step up from 360 goes to 5. Stopping at 360 or
    // landing on 0 would leave the light where it was.
    azimuth->stepBy(1);
    EXPECT_EQ(azimuth->value(), 5.0);

    // A pick on the pad lands on multiples of five in the boxes and on the pad.
    ASSERT_GT(pad->width(), 60);
    // The point is right of the centre and above the middle of the pad, which is the eastern half.
    // The azimuth must therefore lie strictly between 0 and 180, and the checks below need no
    // remainder by 360.
    QTest::mouseClick(pad, Qt::LeftButton, Qt::NoModifier, QPoint(pad->width() * 5 / 6, pad->height() / 3));
    EXPECT_EQ(std::fmod(azimuth->value(), 5.0), 0.0);
    EXPECT_EQ(std::fmod(elevation->value(), 5.0), 0.0);
    EXPECT_EQ(pad->azimuth(), int(azimuth->value()));
    EXPECT_EQ(pad->elevation(), int(elevation->value()));
    EXPECT_GT(azimuth->value(), 0.0);
    EXPECT_LT(azimuth->value(), 180.0);
}

TEST_F(TilvaneWindowControlsTest, ResetRestoresTheBuiltInAdvancedValuesOnly)
{
    // A stored relief of 60 differs from the built-in 40, so the reset can show which of the two
    // it goes back to.
    setAppValue(QStringLiteral("tilvane/defaultSunShadeVerticalExaggeration"), 60);
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    auto* enable = child<QCheckBox>(w, "TilvaneSunShadeEnable");
    enable->setChecked(true);
    child<QDoubleSpinBox>(w, "TilvaneSunAzimuth")->setValue(120);
    child<QDoubleSpinBox>(w, "TilvaneSunElevation")->setValue(30);
    EXPECT_EQ(child<QDoubleSpinBox>(w, "TilvaneSunRelief")->value(), 60.0);
    // Each value differs from the one expected after the reset, so a control that the reset misses
    // keeps its changed value and fails the comparison.
    const std::pair<const char*, double> changed[] = {{"TilvaneSunStrength", 0.5}, {"TilvaneSunAmbient", 0.9},
                                                      {"TilvaneSunGamma", 1.1},    {"TilvaneSunVibrance", 0.5},
                                                      {"sunShadeSnowCapSpin", 25}};
    for (const auto& [name, value] : changed)
        child<QDoubleSpinBox>(w, name)->setValue(value);
    // Created after shading was switched on, so it records only toggles caused by the reset. An
    // off and on again would end in the right state but still be caught here.
    QSignalSpy toggles(enable, &QCheckBox::toggled);
    child<QPushButton>(w, "resetAdvancedSunShadeButton")->click();
    // Relief returns to 40 and not to the stored 60. Azimuth 120 and elevation 30 are listed as
    // well, because the reset must leave the direction as the user set it.
    const std::pair<const char*, double> reset[] = {
        {"TilvaneSunStrength", 0.85}, {"TilvaneSunAmbient", 0.35},  {"TilvaneSunRelief", 40},
        {"TilvaneSunGamma", 0.88},    {"TilvaneSunVibrance", 0.18}, {"sunShadeSnowCapSpin", 0},
        {"TilvaneSunAzimuth", 120},   {"TilvaneSunElevation", 30},
    };
    for (const auto& [name, value] : reset)
        EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(w, name)->value(), value) << name;
    EXPECT_TRUE(enable->isChecked());
    EXPECT_TRUE(toggles.isEmpty());
    // Read from the window too, since the reset must reach the shading that is rendered and not
    // just the boxes.
    EXPECT_EQ(w.sunShading().relief, 40.0);
    EXPECT_TRUE(w.sunShading().enabled);
}

TEST_F(TilvaneWindowControlsTest, ShadingTogglesRendersAndPadReleaseFiresTheFinalRenderAtOnce)
{
    auto w = windowWithHill(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    heatmap::PlanMapRasterWidget* view = w->mapViews().first();
    // Kept as the unshaded reference. QImage compares by pixel content, so the later checks detect
    // a changed picture and not merely a new image object.
    const QImage plain = view->colouredImage();
    ASSERT_FALSE(plain.isNull());

    // Strength while shading is off changes nothing on screen.
    child<QDoubleSpinBox>(*w, "TilvaneSunStrength")->setValue(0.3);
    EXPECT_EQ(view->colouredImage(), plain);
    // The settle timer does not exist until a direction change needs it, so code that uses the
    // accessor has to allow for null.
    EXPECT_EQ(w->sunShadingSettleTimer(), nullptr);

    child<QCheckBox>(*w, "TilvaneSunShadeEnable")->setChecked(true);
    // No events are processed between the toggle and this read, so the shaded picture must have
    // been made within the call. The strength set while shading was off is used now.
    const QImage shaded = view->colouredImage();
    EXPECT_NE(shaded, plain);
    EXPECT_EQ(w->sunShading().strength, 0.3);

    // Strength while shading is on re-shades at once.
    child<QDoubleSpinBox>(*w, "TilvaneSunStrength")->setValue(1.0);
    const QImage stronger = view->colouredImage();
    EXPECT_NE(stronger, shaded);

    // A direction change arms the two timers; the pad's release brings the settle render forward.
    child<QDoubleSpinBox>(*w, "TilvaneSunAzimuth")->setValue(270);
    // Unlike strength, a direction change is delayed: the final render waits at least 180 ms, so
    // dragging the light does not run a full render for every step.
    ASSERT_TRUE(w->sunShadingSettleTimer());
    EXPECT_TRUE(w->sunShadingSettleTimer()->isActive());
    EXPECT_GE(w->sunShadingSettleTimer()->interval(), 180);
    auto* pad = child<ui::SunDirectionPadWidget>(*w, "TilvaneSunDirectionPad");
    // Emits the pad's signal directly, as a mouse release would. The pending preview is dropped
    // and the settle timer is set to 0 ms, so the final render comes with the next pass of the
    // event loop and not inside this call.
    pad->released();
    EXPECT_FALSE(w->sunShadingPreviewTimer()->isActive());
    EXPECT_TRUE(w->sunShadingSettleTimer()->isActive());
    EXPECT_EQ(w->sunShadingSettleTimer()->interval(), 0);
    // Runs the event loop until the timer has fired. Only then can the picture for azimuth 270
    // replace the one taken before the direction change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->sunShadingSettleTimer()->isActive(); }, 1000));
    EXPECT_NE(view->colouredImage(), stronger);

    // A release with nothing pending does nothing; switching off stops the timers and draws plain.
    pad->released();
    EXPECT_FALSE(w->sunShadingSettleTimer()->isActive());
    // Arms the timers again so that switching off has pending work to cancel. A timer left running
    // would render after shading had been turned off.
    child<QDoubleSpinBox>(*w, "TilvaneSunAzimuth")->setValue(90);
    child<QCheckBox>(*w, "TilvaneSunShadeEnable")->setChecked(false);
    EXPECT_FALSE(w->sunShadingSettleTimer()->isActive());
    EXPECT_FALSE(w->sunShadingPreviewTimer()->isActive());
    EXPECT_FALSE(w->sunShading().enabled);
}

TEST_F(TilvaneWindowControlsTest, PictureOfTheSurveyElevationHillShaded)
{
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(grids.ok) << grids.error.toStdString();
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(1300, 1000);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The record is first set up from the path, which fills in the grdFlavor that the load below
    // needs.
    grid::GridRecord r = grid::initialiseRecordForPath(grids.elevationErs, false);
    QString error;
    grid::LoadOptions options;
    // Keeps the load from generating a histogram sidecar for the shared survey grid.
    options.generateHistogramSidecar = false;
    ASSERT_TRUE(grid::loadGridFile(grids.elevationErs, &r, &error, r.grdFlavor, options)) << error.toStdString();
    r.visible = true;
    r.lutPath = QStringLiteral(":/app/lut/CET-L08.csv");
    w.addGridRecord(r, true);
    w.setCurrentGridIndex(0);
    w.renderVisibleGrids();
    QCoreApplication::processEvents();
    heatmap::PlanMapRasterWidget* view = w.mapViews().first();
    ASSERT_TRUE(view->hasContent());
    const QImage plain = view->colouredImage();
    child<QCheckBox>(w, "TilvaneSunShadeEnable")->setChecked(true);
    child<QDoubleSpinBox>(w, "TilvaneSunAzimuth")->setValue(315);
    // The timer is dereferenced without a null check. That holds because 315 differs from the
    // starting azimuth of 45 while shading is on, so the change has created the timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.sunShadingSettleTimer()->isActive(); }, 3000));
    EXPECT_NE(view->colouredImage(), plain);
    child<ui::CollapsiblePanel>(w, "TilvaneSunShadePanel")->setExpanded(true);
    // Gives the expanded panel time to be laid out and painted before the picture is taken.
    QTest::qWait(50);
    testsupport::saveScreenshot(&w, QStringLiteral("grid-sun-shading"));
}

}  // namespace

namespace {

// --- Section export ---------------------------------------------------------------------------

TEST_F(TilvaneWindowControlsTest, SectionExportRulesAreStoredOnceAndFailuresAreShown)
{
    const QString key = QStringLiteral("tilvane/sectionExport/descriptionRules");
    // Reads the setting anew on each call, so every check sees what the last edit stored.
    const auto stored = [&] { return io().value(settings::Scope::Application, key); };
    {
        TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        auto* rules = child<QPlainTextEdit>(w, "TilvaneSectionExportRulesEdit");
        ASSERT_TRUE(rules);
        EXPECT_EQ(rules->toPlainText(), grid::defaultDescriptionRules());
        // Opening the standalone window already stores the default rules, without any edit.
        EXPECT_EQ(stored().toString(), grid::defaultDescriptionRules());
        // The text is stored exactly as typed, including the blanks at both ends, so the editor
        // never rewrites what the user is still typing.
        rules->setPlainText(QStringLiteral("  mag | Magnetics "));
        EXPECT_EQ(stored().toString(), QStringLiteral("  mag | Magnetics "));
        rules->clear();
        EXPECT_EQ(stored().toString(), QString());
        // The docked window has no editor and stores nothing.
        TilvaneWindow docked(TilvaneWindow::dockedOptions(nullptr));
        EXPECT_FALSE(child<QPlainTextEdit>(docked, "TilvaneSectionExportRulesEdit"));
        EXPECT_FALSE(projectValue(key).isValid());
    }
    TilvaneWindow next(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    // The first window left an empty text in the settings. The next one treats that as no rules
    // and puts the defaults back, both in the editor and in the stored value.
    EXPECT_EQ(child<QPlainTextEdit>(next, "TilvaneSectionExportRulesEdit")->toPlainText(),
              grid::defaultDescriptionRules());
    EXPECT_EQ(stored().toString(), grid::defaultDescriptionRules());

    auto* button = child<QPushButton>(next, "TilvaneExportSections");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Export .sct for Displayed"));
    EXPECT_TRUE(button->isEnabled());  // the window's own export until one is set
    QStringList runs;
    // An exporter that fails both times: the first run gives a reason, the second only blanks. The
    // run is appended before the size is read, so the size is 1 during the first call.
    next.setSectionExporter([&](TilvaneWindow&, QString* error) {
        runs.append(QStringLiteral("run"));
        *error = runs.size() == 1 ? QStringLiteral("Could not write /x/a.sct") : QStringLiteral("  ");
        return false;
    });
    EXPECT_TRUE(button->isEnabled());
    QStringList boxes;
    // Registered before the clicks, because a modal message box blocks inside click() until
    // something closes it. The handler notes title and text, accepts the box, and returns false
    // for any other modal widget.
    testsupport::onModals([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.append(box->windowTitle() + QLatin1Char('|') + box->text());
            box->accept();
            return true;
        }
        return false;
    });
    button->click();
    button->click();  // a blank reason shows no box
    EXPECT_EQ(runs.size(), 2);
    // Two runs but one entry: the blank reason of the second run counts as no message, and the
    // first is shown unchanged under the title "Export Sections".
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Export Sections|Could not write /x/a.sct")});
}

}  // namespace

namespace {

// --- Operations the main window uses ----------------------------------------------------------

TEST_F(TilvaneWindowControlsTest, FlightPathsAreFilteredAndRedrawnOnlyWhenNew)
{
    auto w = windowWithHill(TilvaneWindow::dockedOptions(nullptr));
    heatmap::PlanMapRasterWidget* view = w->mapViews().first();
    const double nan = std::nan("");
    // The first path loses its middle point and stays as a line between the two finite ones. In
    // the second path both points have a NaN coordinate, so nothing is left to draw.
    const QList<QList<QPointF>> paths = {{{1000, 2000}, {nan, 2100}, {1400, 2300}}, {{nan, nan}, {1, nan}}};
    w->setFlightPathPolylines(paths);
    ASSERT_EQ(view->overlayPolylines().size(), 1);  // the all-NaN path is gone
    EXPECT_EQ(view->overlayPolylines()[0].points, (QList<QPointF>{{1000, 2000}, {1400, 2300}}));

    // The same lines again draw nothing; viewed ranges draw every time.
    view->clearOverlayPolylines();
    // The view was cleared behind the window's back, so an empty view afterwards proves that the
    // setter found the same lines and skipped the redraw.
    w->setFlightPathPolylines(paths);
    EXPECT_TRUE(view->overlayPolylines().isEmpty());
    w->setViewedRangePolylines({});
    // There are no viewed ranges, so the one line is the flight path: setting ranges redraws all
    // the lines, even when the list is the same empty one as before.
    EXPECT_EQ(view->overlayPolylines().size(), 1);
    view->clearOverlayPolylines();
    w->setViewedRangePolylines({});
    EXPECT_EQ(view->overlayPolylines().size(), 1);

    // A cursor from elsewhere is marked on every view and is not published back.
    QSignalSpy published(w.get(), &TilvaneWindow::cursorPositionChanged);
    // The position belongs to another view. Publishing it again could send it back and forth
    // between linked windows, which is why the spy must stay empty to the end.
    w->showLinkedCursor(QPointF(1200, 2150));
    EXPECT_TRUE(view->cursorMarker().visible);
    EXPECT_EQ(view->cursorMarker().dataPoint, QPointF(1200, 2150));
    w->showLinkedCursor(std::nullopt);
    EXPECT_FALSE(view->cursorMarker().visible);
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(TilvaneWindowControlsTest, AnnotationsAreFilteredStyledAndRedrawnOnlyWhenNew)
{
    auto w = windowWithHill(TilvaneWindow::dockedOptions(nullptr));
    heatmap::PlanMapRasterWidget* view = w->mapViews().first();
    const double nan = std::nan("");
    // A dropped point takes its label along; a point past the labels gets an empty one.
    const QList<QPointF> points = {{1100, 2100}, {nan, 2150}, {1200, 2200}};
    // Labels go with points by position before filtering: "A" belongs to the first point, "B" to
    // the one with NaN, and the third has none. After filtering, the point at 1200, 2200 must have
    // an empty label and not inherit "B".
    w->setAnnotationPoints(points, {"A", "B"});
    EXPECT_EQ(w->annotationPoints(), (QList<QPointF>{{1100, 2100}, {1200, 2200}}));
    EXPECT_EQ(w->annotationLabels(), (QStringList{"A", ""}));
    ASSERT_EQ(view->markers().size(), 2);
    EXPECT_EQ(view->markers()[0].label, QStringLiteral("A"));
    const QList<QList<QPointF>> links = {{{1100, 2100}, {1200, 2200}}};
    w->setAnnotationLinks(links);
    EXPECT_EQ(view->markerPaths(), links);
    // Fixes size 8 and the text colour as the current style, so that the identical call further
    // down counts as unchanged.
    w->setAnnotationStyle(8.0, w->palette().color(QPalette::Text));

    // The same input again draws nothing.
    view->clearMarkers();
    view->setMarkerPaths({});
    w->setAnnotationPoints(points, {"A", "B"});
    w->setAnnotationLinks(links);
    w->setAnnotationStyle(8.0, w->palette().color(QPalette::Text));
    EXPECT_TRUE(view->markers().isEmpty());
    EXPECT_TRUE(view->markerPaths().isEmpty());

    // Size 0 is 8, an invalid colour the text colour; a new style redraws.
    w->setAnnotationStyle(12.0, QColor(Qt::red));
    EXPECT_EQ(view->markers().size(), 2);
    EXPECT_EQ(view->markerColour(), QColor(Qt::red));
    EXPECT_EQ(view->markerSize(), 12.0);
    // The zero size and the invalid colour are replaced before they are kept, so the getters
    // return the values in use and not the ones passed in.
    w->setAnnotationStyle(0.0, QColor());
    EXPECT_EQ(w->annotationPointSize(), 8.0);
    EXPECT_EQ(w->annotationColour(), w->palette().color(QPalette::Text));

    // "Annotations" decides whether they are drawn, "Label" whether their labels are.
    auto* shown = child<QCheckBox>(*w, "TilvaneShowAnnotations");
    auto* labelled = child<QCheckBox>(*w, "TilvaneShowAnnotationLabels");
    ASSERT_TRUE(shown && labelled && shown->isChecked());
    labelled->setChecked(true);
    EXPECT_TRUE(view->showMarkerLabels());
    shown->setChecked(false);
    EXPECT_TRUE(view->markers().isEmpty());
    EXPECT_TRUE(view->markerPaths().isEmpty());
    // Hiding clears only the view. The window keeps its filtered points, so switching on again
    // draws both without a new call from the host.
    shown->setChecked(true);
    EXPECT_EQ(view->markers().size(), 2);
}

TEST_F(TilvaneWindowControlsTest, BandClipPercentsAndPendingViewExtents)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.addGridRecord(hill(), true);
    w.setCurrentGridIndex(0);
    // The hill has a single band. Setting index 1 extends the list to three entries, and the
    // untouched band 0 is filled with 0.
    w.setRgbBandClipPercent(1, 98.0);
    ASSERT_EQ(w.records()[0].bandClipPercent.size(), 3);  // a single band grows to three
    EXPECT_EQ(w.records()[0].bandClipPercent[0], 0.0);
    EXPECT_EQ(w.records()[0].bandClipPercent[1], 98.0);
    // Only indexes 0 to 2 are valid. Index 5 is ignored and does not lengthen the list.
    w.setRgbBandClipPercent(5, 99.0);
    EXPECT_EQ(w.records()[0].bandClipPercent.size(), 3);
    w.setRgbBandClipPercent(1, std::nullopt);
    // Clearing a band keeps its place and stores NaN, which stays distinct from a clip of 0
    // percent.
    EXPECT_TRUE(std::isnan(w.records()[0].bandClipPercent[1]));

    // A zero-width extent clears the one waiting before it: the grid is fitted instead.
    TilvaneWindow v(TilvaneWindow::dockedOptions(nullptr));
    v.resize(900, 700);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    // Both requests come before any grid exists, so there is nothing yet to apply them to and the
    // first one has to wait for a grid.
    v.requestViewRect(QRectF(1100, 2100, 20, 20));
    v.requestViewRect(QRectF(1100, 2100, 0, 20));
    v.addGridRecord(hill(), true);
    v.setCurrentGridIndex(0);
    v.renderVisibleGrids();
    QCoreApplication::processEvents();
    // The hill is 400 wide and the dropped request was 20 wide, so any width above 300 can only
    // come from fitting the grid.
    EXPECT_GT(v.mapViews().first()->viewRect().width(), 300.0);
}

}  // namespace

namespace {

// --- Spatial overlays -------------------------------------------------------------------------

bool writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // Succeeds only if every byte was accepted. The file is closed when f goes out of scope on
    // return, so a caller can have it read straight afterwards.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// A DXF holding one line.
QByteArray lineDxf(double x0, double y0, double x1, double y1)
{
    // DXF is a sequence of group codes, each followed by its value on the next line. Codes 10 and
    // 20 hold the start of the line, 11 and 21 its end, and 8 its layer.
    return QStringLiteral("0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n%1\n20\n%2\n11\n%3\n21\n%4\n0\nENDSEC\n0\nEOF\n")
        .arg(x0)
        .arg(y0)
        .arg(x1)
        .arg(y1)
        .toUtf8();
}

TEST_F(TilvaneWindowControlsTest, OverlayFilesAreDrawnOnEveryGridAndReadOncePerChange)
{
    // Deletes the folder with the files when destroyed. It is declared before the window, so the
    // files are there as long as the window may read them.
    QTemporaryDir dir;
    const QString road = dir.filePath(QStringLiteral("road.dxf"));
    const QString broken = dir.filePath(QStringLiteral("broken.dxf"));
    ASSERT_TRUE(writeText(road, lineDxf(1000, 2000, 1400, 2300)));
    ASSERT_TRUE(writeText(broken, "not a drawing at all"));

    auto w = windowWithHill(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w->addGridRecord(hill(), false);
    w->renderVisibleGrids();
    ASSERT_GE(w->mapViews().size(), 2);
    auto* panel = child<ui::SpatialOverlayPanel>(*w, "TilvaneSpatialOverlayPanel");
    ASSERT_TRUE(panel);
    panel->addFiles({road});
    // Read on a worker: each grid draws it once it arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->mapViews()[0]->vectorOverlays().size() == 1; }, 20000));
    // Hidden views are skipped, because only views that show a grid are expected to carry the
    // overlay.
    for (heatmap::PlanMapRasterWidget* view : w->mapViews()) {
        if (view->isHidden())
            continue;
        ASSERT_EQ(view->vectorOverlays().size(), 1);
        EXPECT_EQ(view->vectorOverlays()[0].paths.size(), 1);
    }

    // A file that does not read is reported and marked unavailable; the other stays drawn.
    panel->addFiles({broken});
    // The message is shown once the worker has given up on the file, so it is waited for. The
    // prefix is compared without the reason, which comes from the reader.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w->statusBar()->currentMessage().startsWith(QStringLiteral("Could not load broken.dxf: ")); }, 20000));
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith(QStringLiteral("Could not load broken.dxf: ")))
        << w->statusBar()->currentMessage().toStdString();
    // The panel now lists two files, but only the one that could be read is drawn.
    EXPECT_EQ(w->mapViews()[0]->vectorOverlays().size(), 1);
    testsupport::saveScreenshot(w.get(), QStringLiteral("grid-overlays-two-files-one-unavailable"));

    // A rewritten file is read again (a new modification time); the same one is not.
    ASSERT_TRUE(writeText(road, lineDxf(1000, 2000, 1100, 2100)));
    QFile(road).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    w->applySpatialOverlays();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto overlays = w->mapViews()[0]->vectorOverlays();
            // The old line ends at 1400, 2300 and the new one at 1100, 2100, so the end point
            // tells the two contents apart. The size is tested first, so no index is used while
            // the list is empty.
            return overlays.size() == 1 && overlays[0].paths[0].last() == QPointF(1100, 2100);
        },
        20000));
}

TEST_F(TilvaneWindowControlsTest, OwnOverlayListIsStoredRestoredAndReloadedWithTheProject)
{
    // The same key serves two scopes: the project settings for a project window and the
    // application settings for a standalone one.
    const QString key = QStringLiteral("tilvane/spatialOverlays");
    ASSERT_TRUE(QDir().mkpath(projectFolder));
    const QString road = QDir(projectFolder).filePath(QStringLiteral("road.dxf"));
    ASSERT_TRUE(writeText(road, lineDxf(1000, 2000, 1400, 2300)));
    // Copied because openProject changes projectFolder, while this path must go on naming the
    // first project.
    const QString firstProject = projectFolder;
    // Returns -1, -1 unless exactly one overlay with one path is drawn. None of the lines here
    // ends there, so that value cannot pass for a real end point.
    const auto drawnLast = [](const TilvaneWindow& w) {
        const auto overlays = w.mapViews()[0]->vectorOverlays();
        return overlays.size() == 1 && overlays[0].paths.size() == 1 ? overlays[0].paths[0].last() : QPointF(-1, -1);
    };
    // The files are read on a worker: the last point drawn once the expected one has come.
    const auto lastPoint = [&drawnLast](const TilvaneWindow& w, QPointF expected = QPointF(-1, -1)) {
        // Waits up to 20 seconds and then returns what is really drawn, so a failed comparison in
        // the caller also prints the wrong point.
        EXPECT_TRUE(QTest::qWaitFor([&] { return drawnLast(w) == expected; }, 20000));
        return drawnLast(w);
    };

    // A project-scoped window stores the list below the project folder relative to it.
    {
        auto w = windowWithHill(Options{});
        auto* panel = child<ui::SpatialOverlayPanel>(*w, "TilvaneSpatialOverlayPanel");
        ASSERT_TRUE(panel);
        panel->addFiles({road});
        const QString stored = projectValue(key).toString();
        // The quotes are part of the search, so the entry must be the bare file name. A relative
        // path keeps the list valid when the project folder is moved.
        EXPECT_TRUE(stored.contains(QStringLiteral("\"road.dxf\""))) << stored.toStdString();
        EXPECT_FALSE(stored.contains(firstProject)) << stored.toStdString();
    }

    // The next window draws the stored list at once.
    auto w = windowWithHill(Options{});
    EXPECT_EQ(lastPoint(*w, QPointF(1400, 2300)), QPointF(1400, 2300));

    // A project switch brings that project's list; restoring does not write it back.
    openProject(QStringLiteral("other"));
    // From here projectFolder names the second project, whose folder has to exist before the file
    // is written into it.
    ASSERT_TRUE(QDir().mkpath(projectFolder));
    ASSERT_TRUE(writeText(QDir(projectFolder).filePath(QStringLiteral("river.dxf")), lineDxf(1000, 2000, 1200, 2250)));
    const QString riverList = QStringLiteral("[{\"path\":\"river.dxf\",\"colour\":\"#ff0000\",\"enabled\":true}]");
    // The list is stored before the reload, which reads it from the project that is open now. It
    // is compared later as a whole string, so even writing the same list back in another form
    // would fail.
    setProjectValue(key, riverList);
    w->reloadSpatialOverlays();
    EXPECT_EQ(lastPoint(*w, QPointF(1200, 2250)), QPointF(1200, 2250));
    EXPECT_EQ(projectValue(key).toString(), riverList);

    openProject(QStringLiteral("project"));
    w->reloadSpatialOverlays();
    // The first project's list was stored by the window that has since been closed. Getting its
    // road back shows that the reload in between did not overwrite it with the river.
    EXPECT_EQ(lastPoint(*w, QPointF(1400, 2300)), QPointF(1400, 2300));

    // The standalone program keeps absolute paths in the application settings.
    {
        auto standalone = windowWithHill(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        child<ui::SpatialOverlayPanel>(*standalone, "TilvaneSpatialOverlayPanel")->addFiles({road});
        // The standalone list goes to application scope, where no project folder exists to be
        // relative to, so the full path is stored.
        const QString stored = io().value(settings::Scope::Application, key).toString();
        EXPECT_TRUE(stored.contains(road)) << stored.toStdString();
    }

    // The docked window draws the host's list but never stores it.
    setProjectValue(key, QString());
    // Declared before the docked window, which keeps using its address, so the window is destroyed
    // first.
    core::SpatialOverlayModel shared;
    TilvaneWindow docked(TilvaneWindow::dockedOptions(&shared));
    docked.show();
    QString error;
    ASSERT_TRUE(shared.addEntry(road, &error)) << error.toStdString();
    // The entry was added to the model and not through the window, so the window must follow
    // changes of the shared list. No grid was added either: its first view has to exist and draw
    // overlays without one.
    EXPECT_EQ(lastPoint(docked, QPointF(1400, 2300)), QPointF(1400, 2300));
    // The project value was emptied before the window opened, so any text here would mean that the
    // docked window had stored the host's list.
    EXPECT_TRUE(projectValue(key).toString().isEmpty());
}

}  // namespace
