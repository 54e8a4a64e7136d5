// The IP tools of the standalone grid window: the panel's combo, Auto, Revert and Manage, the
// Alt+1..9 shortcuts, the preset manager and the IPD crosses, driven through the real window.
#include "LatticeGridRecord.h"
#include "LoadedGridRecord.h"

#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"

#include "grid/IpPresets.h"
#include "grid/widgets/IpPresetManager.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridComputations.h"
#include "gridrecord/IpRuleApply.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "settings/AppSettings.h"
#include "ui/common/ColourRangeMath.h"
#include "views/SunShadingSettings.h"
#include "common/MessageBoxButtons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gdal.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>

namespace {

using grid::IpPreset;
using grid::IpRule;

// Hands out the store inside the AppSettings singleton, so a test and the windows it opens work on
// the same values. A window keeps its own copy of the presets, which is why tests store them
// before openWindow() or call loadIpToolSettings() afterwards.
settings::SettingsIO& ipSettings()
{
    return settings::AppSettings::instance().io();
}

// Reads the stored value and not the window's copy, which lets a test tell "changed in the window"
// from "saved". A key that was never written gives an invalid QVariant.
QVariant ipAppValue(const QString& key)
{
    return ipSettings().value(settings::Scope::Application, key);
}

void setIpAppValue(const QString& key, const QVariant& value)
{
    ipSettings().setValue(settings::Scope::Application, key, value);
}

// Fields not named here keep the defaults of IpRule. Tests that need a disabled, inverted or
// sun-shaded rule, or one with extras, change the returned copy before storing it.
IpRule ipRule(const QString& mask, grid::IpStretch stretch = grid::IpStretch::Linear)
{
    IpRule r;
    r.mask = mask;
    r.stretch = stretch;
    return r;
}

// The rules come in by value so that a braced list can be moved into the preset. autoShowIpd stays
// at its default, and the IPD test relies on that default being off for its "Hides" preset.
IpPreset ipPreset(const QString& name, QList<IpRule> rules)
{
    IpPreset p;
    p.name = name;
    p.rules = std::move(rules);
    return p;
}

// Writes the presets as JSON text together with the zero-based index of the active one. The two
// keys belong together: an index left over from an earlier list could point at another preset. A
// window that is already open sees neither until loadIpToolSettings().
void storeIpPresets(const QList<IpPreset>& presets, int active)
{
    setIpAppValue(grid::kIpPresetsKey, QString::fromUtf8(grid::ipPresetsJson(presets)));
    setIpAppValue(grid::kIpActivePresetIndexKey, active);
}

// Success means that the file opened and that the whole text was accepted. The QFile closes when
// it goes out of scope, so the content can be read by the window as soon as this returns.
bool writeIpText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Every message box that comes up is noted ("title|text") and closed with OK, until disarmed.
struct IpToolBoxes {
    // Grows over several arm() calls, since arming does not clear it. A test that arms the same
    // object again either looks at last() or clears the list first.
    QStringList seen;
    // The handler keeps a pointer to this object, so it has to be disarmed before the object goes
    // out of scope.
    void arm()
    {
        testsupport::onModals([this](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                seen << box->windowTitle() + QLatin1Char('|') + box->text();
                testsupport::clickButton(box, QMessageBox::Ok);
            }
            // False also after a box was closed: the handler stays in force and catches the next
            // one as well. Returning true would end it after the first box.
            return false;
        });
    }
};

// GoogleTest builds a new fixture for each test, so the folder starts empty and the same file
// names can be used again in the next test.
class GridIpTools : public testsupport::ProjectSettingsTest {
protected:
    void TearDown() override
    {
        // Comes first because the armed handler may point at locals of the test body, which are
        // gone by now. It also covers a test that a failed ASSERT left before its own disarm call.
        testsupport::disarmModalSteps();
        ProjectSettingsTest::TearDown();
    }

    // The window reads the IP settings while it is set up, so whatever a test wants it to start
    // with must be stored before this call. The caller owns the window, and it goes away at the
    // end of the test body, before the fixture's folder.
    std::unique_ptr<TilvaneWindow> openWindow()
    {
        auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        w->resize(1300, 860);
        w->show();
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
        // cannot stand in a function that returns the window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }

    // A small loaded grid at `path` (the file itself need not exist).
    static int addGrid(TilvaneWindow& w, const QString& path, bool visible = true)
    {
        // Four columns by three rows, hence the twelve values. They are already in memory, so an
        // apply can work on them without reading a file.
        grid::GridRecord r = gridtest::latticeGridRecord(QFileInfo(path).completeBaseName(), 1000, 2000, 10, 4, 3,
                                                        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        // The path is set by hand because the rule masks are tried against the file name:
        // "a_zip_1.grd" is what "*zip_*" has to match.
        r.path = path;
        r.visible = visible;
        return w.addGridRecord(r, false);
    }

    // Looks at the visible flag of the records, not at the check boxes of the table, and lists
    // names in record order. Comparisons with this list therefore also check the order in which
    // the grids were added.
    static QStringList checkedGrids(const TilvaneWindow& w)
    {
        QStringList names;
        for (const grid::GridRecord& r : w.records()) {
            if (r.visible)
                names << QFileInfo(r.path).fileName();
        }
        return names;
    }

    // A rule giving the zrs grids a central 98 % clip: values 0..100 clip to 1..99.
    static void storeCentralClipPreset()
    {
        // A central 98 % leaves out (100 - 98) / 2 = 1 % at either end. The stretch stays linear,
        // so the effect to look for is the fixed range in rangeMin and rangeMax.
        IpRule clipped = ipRule("*zrs_*");
        clipped.extras.insert(grid::kIpClipPercentExtra, 98.0);
        storeIpPresets({ipPreset("Clip", {clipped})}, 0);
    }

    // Every read gives the values 0..100 in one row, stamped with the file's time.
    static void readRampOfValues(TilvaneWindow& w)
    {
        // Replaces the window's reader, so the content of the file does not matter and the file
        // may even be absent. It has to be installed before the window reads its first grid.
        w.setGridLoader([](const QString& path, grid::GridRecord* record, QString*, grid::GrdFlavor,
                           const grid::LoadOptions&) {
            // 101 values make 100 equal steps, so one percent of the way in is exactly 1 and
            // ninety-nine percent is exactly 99. That allows the tests to compare the clip limits
            // without a tolerance.
            QList<float> values(101);
            std::iota(values.begin(), values.end(), 0.0f);
            *record = gridtest::latticeGridRecord("ramp", 0, 10, 1, 101, 1, values);
            record->path = path;
            // The stamp ties the loaded values to the modification time of the file. The test that
            // rewrites a file depends on it: there a later time alone must make the folder refresh
            // drop the values.
            record->fileStamps = {{path, QFileInfo(path).lastModified()}};
            return true;
        });
    }

    // Builds a path inside the temporary folder and creates nothing. Tests that need a real file
    // copy or write it there themselves.
    QString file(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

// Runs the default preset over real files: three names match its rules and two do not. It then
// follows the result through the records, the table's check boxes and the map views, because a
// change could reach one of them and miss another.
TEST_F(GridIpTools, AutoChecksAndStylesTheMatchingSurveyGridsWithTheirIpdCrosses)
{
    // GDAL can open no raster until its drivers are registered. Registering them again in another
    // test of the same process does no harm.
    GDALAllRegister();
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(grids.ok) << grids.error.toStdString();
    const QStringList names = {"L10_zip_n1.grd", "L10_zrs_n1.grd", "L10_zlogres_n1.grd", "L10_mag.tif", "L10_elev.nc"};
    // Runs in parallel with names: sources[1] is copied to L10_zrs_n1.grd, for instance. What
    // counts for the rules is the new name, so one source file can serve under several of them.
    const QStringList sources = {grids.magGeosoft, grids.elevationNc, grids.magGeosoft, grids.magTif,
                                 grids.elevationNc};
    for (int i = 0; i < names.size(); ++i)
        ASSERT_TRUE(QFile::copy(sources[i], file(names[i])));
    // The older switch keys turn the IPD crosses on and the polygon reload off for the default preset.
    setIpAppValue(QStringLiteral("tilvane/ipTools/autoShowIpd"), true);
    // Both switches must be stored before openWindow(). No preset list is stored here, so the
    // window falls back to the default preset, and it is this preset that takes the switches over.
    setIpAppValue(QStringLiteral("tilvane/ipTools/loadLastPolygon"), false);

    auto w = openWindow();
    ASSERT_TRUE(w->ipPresetCombo());
    EXPECT_EQ(w->ipPresetCombo()->currentText(), "Default");
    EXPECT_EQ(w->ipRulesSummaryLabel()->text(), "Rules: 3 total (3 enabled)");
    for (const QString& name : names)
        w->addGridRecord(gridtest::loadedGridRecord(file(name), false), false);
    // Makes the zrs grid current. Auto hides and shows grids around it, and the check further down
    // expects it to be current still.
    w->setCurrentGridIndex(1);
    w->refreshGridTable();

    // IPD points over the zrs grid's middle, after a title line.
    grid::GridRecord* zrs = w->record(1);
    // The points are placed relative to the extent as read, so the test does not depend on where
    // the sample grid lies. Without an extent the positions below would mean nothing, hence the
    // ASSERT.
    const grid::GridStatistics& extent = grid::recordStatistics(zrs, {});
    ASSERT_TRUE(extent.hasExtent);
    QByteArray ipd = "Splt Zplt Value\n";
    QList<QPointF> points;
    for (int i = 1; i <= 5; ++i) {
        for (int j = 1; j <= 3; ++j) {
            // Dividing by 6 and 4 while i runs to 5 and j to 3 keeps all 15 points off the edges.
            // With an extent of 0..60 by 0..40 the first point would be (10, 10) and the last (50,
            // 30).
            const QPointF p(extent.minX + (extent.maxX - extent.minX) * i / 6.0,
                            extent.minY + (extent.maxY - extent.minY) * j / 4.0);
            points << p;
            // Two decimals in the file mean a coordinate can be off by up to 0.005 when it is read
            // back, which is why the comparison below allows 0.01.
            ipd += QByteArray::number(p.x(), 'f', 2) + ' ' + QByteArray::number(p.y(), 'f', 2) + " 1.0\n";
        }
    }
    // The file name carries the line and the n1 part but no grid type. One file is thus expected
    // to serve both L10_zrs_n1.grd and L10_zip_n1.grd, which the last check on record 0 confirms.
    ASSERT_TRUE(writeIpText(file("L10_n1.ipd"), ipd));
    // Climbs three levels from the Auto button to get the whole panel into the picture. Another
    // layout level around the button would change what is captured.
    testsupport::saveScreenshot(w->ipAutoButton()->parentWidget()->parentWidget()->parentWidget(),
                                QStringLiteral("grid-ip-tools-panel"));

    IpToolBoxes boxes;
    boxes.arm();
    w->ipAutoButton()->click();
    testsupport::disarmModalSteps();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();  // a polygon file is not asked for
    EXPECT_EQ(checkedGrids(*w), (QStringList{"L10_zip_n1.grd", "L10_zrs_n1.grd", "L10_zlogres_n1.grd"}));
    for (int row = 0; row < w->gridTable()->rowCount(); ++row) {
        // Table rows need not be in record order, so the row is led back to its record through the
        // record id before the two states are compared.
        const int index = w->indexOfRecordId(w->recordIdForRow(row));
        EXPECT_EQ(w->gridTable()->item(row, 0)->checkState() == Qt::Checked, w->records()[index].visible) << row;
    }
    // These are the default rules as seen from outside: zrs is equalised and inverted, zip is not
    // equalised, and zlogres is inverted.
    EXPECT_TRUE(w->records()[1].equalize);
    EXPECT_TRUE(w->records()[1].invert);
    EXPECT_FALSE(w->records()[0].equalize);
    EXPECT_TRUE(w->records()[2].invert);
    EXPECT_TRUE(w->ipTools().rulesApplied);
    EXPECT_EQ(w->currentIndex(), 1);
    // A record that is not drawn has no map view and gives a negative slot, so this is checked
    // before the slot is used as an index.
    const int slot = w->slotOfRecord(1);
    ASSERT_GE(slot, 0);
    const heatmap::PlanMapRasterWidget* view = w->mapViews()[slot];
    // An ASSERT because the loop below indexes both lists by the same i.
    ASSERT_EQ(view->points().size(), points.size());
    for (int i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(view->points()[i].x(), points[i].x(), 0.01);
        EXPECT_NEAR(view->points()[i].y(), points[i].y(), 0.01);
    }
    EXPECT_TRUE(w->mapViews()[w->slotOfRecord(0)]->points().size() == points.size());
    testsupport::saveScreenshot(w.get(), QStringLiteral("grid-ip-tools-auto"));
}

// Covers the apply with an empty grid list. The Auto button reports the empty list, while the same
// apply called with false stays silent, and in both cases the rules count as applied from then on.
TEST_F(GridIpTools, ApplyingWithoutGridsReloadsThePolygonAndSpeaksOnlyForAuto)
{
    auto w = openWindow();
    IpToolBoxes boxes;
    boxes.arm();
    w->ipAutoButton()->click();
    testsupport::disarmModalSteps();
    // The default preset reloads the last polygon, but none was ever saved: nothing to say about it.
    EXPECT_EQ(boxes.seen, (QStringList{"IP tools|No loaded files are available in the list."}));
    // The flag is set although there was nothing to style. Grids that arrive later depend on it,
    // as the test of grids read on demand shows.
    EXPECT_TRUE(w->ipTools().rulesApplied);

    // A saved polygon file is read back by the apply; Revert without grids keeps the rules on.
    const QString polygons = file("last.json");
    ASSERT_TRUE(writeIpText(polygons, R"({"polygons":[[[0,0],[10,0],[10,10],[0,10]]]})"));
    // Written through the first window and picked up by the second, so the path has to travel
    // through the stored settings and not through a member of one window.
    w->setSettingValue(QStringLiteral("tilvane/digitisingLastSavedPath"), polygons);
    auto reopened = openWindow();
    // A second recorder, because the first one already holds the message from Auto and could not
    // show that nothing was said here.
    IpToolBoxes silent;
    silent.arm();
    // With false the apply opens no message box, although the list is just as empty as it was for
    // the button above.
    reopened->applyIpRulesToLoadedGrids(false);
    reopened->revertIpStyling();
    testsupport::disarmModalSteps();
    EXPECT_TRUE(silent.seen.isEmpty()) << silent.seen.join('\n').toStdString();
    EXPECT_TRUE(reopened->hasDigitisingContent());
    EXPECT_TRUE(reopened->ipTools().rulesApplied);
}

// Three stages in one window: rules that match nothing hide all grids, a preset without a usable
// rule changes nothing, and a styling apply can be undone completely. Revert is tried after each
// of them.
TEST_F(GridIpTools, AutoExplainsWhenNothingMatchesAndRevertRestoresWhatWasShown)
{
    // The mask asks for .ers files while both grids end in .grd, so an enabled rule exists but
    // finds nothing.
    storeIpPresets({ipPreset("Only ers", {ipRule("*.ers")})}, 0);
    auto w = openWindow();
    addGrid(*w, file("a_zip_1.grd"));
    addGrid(*w, file("b.grd"));
    IpToolBoxes boxes;
    boxes.arm();
    w->ipAutoButton()->click();
    testsupport::disarmModalSteps();
    EXPECT_EQ(boxes.seen.last(), "IP tools|No loaded files matched enabled IP rules.");
    // An apply whose rules match nothing is still an apply: both grids were unchecked, and the
    // state from before was remembered for Revert.
    EXPECT_TRUE(checkedGrids(*w).isEmpty());
    // Revert shows again what Auto hid.
    w->ipRevertButton()->click();
    EXPECT_EQ(checkedGrids(*w), (QStringList{"a_zip_1.grd", "b.grd"}));
    EXPECT_FALSE(w->ipTools().rulesApplied);

    // This mask would match both grids, so only the cleared enabled flag keeps the rule from
    // working.
    IpRule off = ipRule("*.grd");
    off.enabled = false;
    // The second rule is enabled but its mask is blank, and that does not count as a rule either.
    // The preset therefore has two rules and none that can be used.
    storeIpPresets({ipPreset("Off", {off, ipRule("   ")})}, 0);
    // Needed after each change to the store, since the open window goes on using the presets it
    // loaded before.
    w->loadIpToolSettings();
    // With b.grd hidden by hand, "left alone" looks different from "all shown" and from "all
    // hidden", so the checks below can tell the three apart.
    w->setRecordVisible(1, false);
    boxes.seen.clear();
    boxes.arm();
    w->ipAutoButton()->click();
    testsupport::disarmModalSteps();
    EXPECT_EQ(boxes.seen.last(), "IP tools|No enabled IP rules are configured.");
    EXPECT_EQ(checkedGrids(*w), QStringList{"a_zip_1.grd"});  // nothing applied
    // Nothing was applied, so there is nothing to revert.
    w->ipRevertButton()->click();
    EXPECT_EQ(checkedGrids(*w), QStringList{"a_zip_1.grd"});

    // A styling apply, twice over, then Revert: the visibility and colour mapping from before the
    // first apply, and the picture with them.
    IpRule zip = ipRule("*zip_*", grid::IpStretch::Histogram);
    zip.invert = true;
    // A 50 % clip of the values 1..12 cuts well into the data. The record must leave its automatic
    // range for that, which gives Revert a range to restore as well as the flags.
    zip.extras.insert(grid::kIpClipPercentExtra, 50.0);
    storeIpPresets({ipPreset("Zip", {zip})}, 0);
    w->loadIpToolSettings();
    w->setRecordVisible(1, true);
    w->renderVisibleGrids();
    // A copy and not a reference, since the applies below change the record in place.
    const grid::GridRecord before = w->records()[0];
    // Taken after renderVisibleGrids(), so the picture shows the unstyled grids as drawn and not
    // an older state of the view.
    const QImage picture = w->mapViews()[w->slotOfRecord(0)]->grab().toImage();
    w->ipAutoButton()->click();
    // The second apply starts from an already styled grid. If it remembered that state anew,
    // Revert would bring back the styled grid with b.grd hidden.
    w->ipAutoButton()->click();
    EXPECT_EQ(checkedGrids(*w), QStringList{"a_zip_1.grd"});
    ASSERT_TRUE(w->records()[0].equalize && w->records()[0].invert && !w->records()[0].autoRange);
    // Makes sure that the styling was visible at all. Without it the equal pictures at the end
    // would prove nothing.
    EXPECT_NE(w->mapViews()[w->slotOfRecord(0)]->grab().toImage(), picture);
    w->ipRevertButton()->click();
    ASSERT_EQ(checkedGrids(*w), (QStringList{"a_zip_1.grd", "b.grd"}));
    const grid::GridRecord& after = w->records()[0];
    EXPECT_EQ(after.equalize, before.equalize);
    EXPECT_EQ(after.invert, before.invert);
    EXPECT_EQ(after.autoRange, before.autoRange);
    // Compared exactly, as Revert should put back the remembered numbers and not work out a new
    // range.
    EXPECT_EQ(after.rangeMin, before.rangeMin);
    EXPECT_EQ(after.rangeMax, before.rangeMax);
    EXPECT_EQ(w->mapViews()[w->slotOfRecord(0)]->grab().toImage(), picture);
    EXPECT_EQ(w->gridTable()->item(1, 0)->checkState(), Qt::Checked);
    EXPECT_FALSE(w->ipTools().rulesApplied);
}

// The keys count from one and the presets from zero, so Alt+2 stands for index 1. Expected of a
// key are the choice in the combo, the stored index and an apply.
TEST_F(GridIpTools, AltDigitsChooseThePresetAndApplyItAgain)
{
    storeIpPresets({ipPreset("Zip", {ipRule("*zip_*")}), ipPreset("Zrs", {ipRule("*zrs_*")}), ipPreset("All", {ipRule("*.grd")})}, 0);
    auto w = openWindow();
    addGrid(*w, file("a_zip_1.grd"));
    addGrid(*w, file("a_zrs_1.grd"));
    // A window shortcut is triggered only in the active window, so the key presses would go
    // nowhere without this.
    QApplication::setActiveWindow(w.get());
    const auto press = [&w](Qt::Key key) {
        QTest::keyClick(w.get(), key, Qt::AltModifier);
        // Lets work that the shortcut may have queued run before the test looks at the result.
        QCoreApplication::processEvents();
    };

    press(Qt::Key_2);
    EXPECT_EQ(w->ipTools().activeIndex, 1);
    EXPECT_EQ(w->ipPresetCombo()->currentIndex(), 1);
    EXPECT_EQ(checkedGrids(*w), QStringList{"a_zrs_1.grd"});
    EXPECT_EQ(ipAppValue(grid::kIpActivePresetIndexKey).toInt(), 1);

    // The active preset's key applies it again.
    w->setRecordVisible(0, true);
    press(Qt::Key_2);
    EXPECT_EQ(checkedGrids(*w), QStringList{"a_zrs_1.grd"});

    // No fifth preset: nothing happens.
    w->setRecordVisible(0, true);
    press(Qt::Key_5);
    EXPECT_EQ(w->ipTools().activeIndex, 1);
    EXPECT_EQ(checkedGrids(*w), (QStringList{"a_zip_1.grd", "a_zrs_1.grd"}));
}

// Follows the points along their way: read from the .ipd file at the apply, kept in
// ipStationPoints of the record, and handed to the map view that draws the record.
TEST_F(GridIpTools, IpdCrossesFollowThePresetAndTheDrawnGrid)
{
    IpRule zip = ipRule("*zip_*");
    // Added to the y value of each point read: the file says -30, so the cross is expected at -30
    // + 2.5 = -27.5, with x unchanged.
    zip.extras.insert(grid::kIpdYOffsetExtra, 2.5);
    IpPreset shows = ipPreset("Shows", {zip});
    shows.autoShowIpd = true;
    IpPreset hides = ipPreset("Hides", {zip});
    storeIpPresets({shows, hides}, 0);
    ASSERT_TRUE(writeIpText(file("points.ipd"), "100 -30\n"));
    auto w = openWindow();
    addGrid(*w, file("a_zip_1.grd"));
    addGrid(*w, file("other.grd"));
    w->setCurrentGridIndex(0);
    w->applyIpRulesToLoadedGrids(false);
    const heatmap::PlanMapRasterWidget* view = w->mapViews()[w->slotOfRecord(0)];
    EXPECT_EQ(view->points(), (QList<QPointF>{{100, -27.5}}));
    // The apply hid this grid and gave it no points. The next step shows it by hand to make sure
    // that the view does not borrow those of its neighbour.
    EXPECT_TRUE(w->records()[1].ipStationPoints.isEmpty());

    // A grid no rule matches shows none, even when visible.
    w->setRecordVisible(1, true);
    w->renderVisibleGrids();
    EXPECT_TRUE(w->mapViews()[w->slotOfRecord(1)]->points().isEmpty());
    EXPECT_EQ(w->mapViews()[w->slotOfRecord(0)]->points(), (QList<QPointF>{{100, -27.5}}));

    // Another preset without IPD display clears them at its apply; an emptied list clears the view.
    w->ipPresetCombo()->setCurrentIndex(1);
    EXPECT_TRUE(w->records()[0].ipStationPoints.isEmpty());
    EXPECT_TRUE(w->mapViews()[w->slotOfRecord(0)]->points().isEmpty());
    w->ipPresetCombo()->setCurrentIndex(0);
    EXPECT_FALSE(w->mapViews().first()->points().isEmpty());
    w->clearGridRecords();
    for (const heatmap::PlanMapRasterWidget* v : w->mapViews()) {
        // Views that are hidden after the list was emptied are passed over, because the user
        // cannot see what they still hold.
        if (!v->isHidden()) {
            EXPECT_TRUE(v->points().isEmpty());
        }
    }
}

// The same rule matches both grids, but sun shading is one switch for the window. It must
// therefore follow the grid that is current, while equalising is decided per record.
TEST_F(GridIpTools, AByteCompositeAsCurrentGridTurnsSunShadingOff)
{
    IpRule shaded = ipRule("*", grid::IpStretch::Histogram);
    shaded.sunShade = true;
    storeIpPresets({ipPreset("Shade", {shaded})}, 0);
    auto w = openWindow();
    auto* sun = w->findChild<QCheckBox*>(QStringLiteral("TilvaneSunShadeEnable"));
    ASSERT_TRUE(sun);
    addGrid(*w, file("a.grd"));
    w->setCurrentGridIndex(0);
    // Starts from off, so that the checked box below can only come from the apply.
    sun->setChecked(false);
    w->applyIpRulesToLoadedGrids(false);
    EXPECT_TRUE(sun->isChecked());
    EXPECT_TRUE(w->sunShading().enabled);

    grid::GridRecord rgb = gridtest::latticeGridRecord("photo", 0, 10, 1, 2, 1, {1, 2});
    rgb.path = file("photo.tif");
    // Two pixels with three byte bands, each with its own values and a 0..255 range, plus the
    // finished picture. This makes the record a colour composite and not a grid of single values.
    rgb.imageRaster = rgb.rgbComposite = true;
    rgb.rasterBandCount = 3;
    rgb.bandValues = {{0, 255}, {0, 255}, {0, 255}};
    rgb.bandRangeMin = {0, 0, 0};
    rgb.bandRangeMax = {255, 255, 255};
    rgb.rasterImage = QImage(2, 1, QImage::Format_RGB32);
    rgb.rasterImage.fill(Qt::darkCyan);
    // addGridRecord() returns the index of the new record, which makes the composite current
    // before the rules are applied again.
    w->setCurrentGridIndex(w->addGridRecord(rgb, true));
    w->applyIpRulesToLoadedGrids(false);
    EXPECT_FALSE(sun->isChecked());
    // The mask "*" matches the photo too, yet it is not equalised. The plain grid keeps its
    // equalising in the same apply.
    EXPECT_FALSE(w->records()[1].equalize);
    EXPECT_TRUE(w->records()[0].equalize);
}

TEST_F(GridIpTools, GridsAFolderRefreshAddsAreStyledWhileTheRulesAreInEffect)
{
    GDALAllRegister();
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(grids.ok) << grids.error.toStdString();
    ASSERT_TRUE(QFile::copy(grids.magGeosoft, file("L1_zip_a.grd")));
    auto w = openWindow();
    w->openWorkingFolder(folder.path(), QString(), true);
    ASSERT_EQ(w->records().size(), 1);
    w->applyIpRulesToLoadedGrids(false);
    // Hidden by hand after the apply. A refresh that styled all grids again would show it once
    // more, as its name matches the zip rule.
    w->setRecordVisible(0, false);

    ASSERT_TRUE(QFile::copy(grids.elevationNc, file("L1_zrs_a.grd")));
    ASSERT_TRUE(QFile::copy(grids.magGeosoft, file("L1_other.grd")));
    w->refreshWorkingFolder();
    // Looked up by path, because the position of a newly found file in the list is not something
    // to rely on.
    const int zrs = w->indexOfGridPath(file("L1_zrs_a.grd"));
    const int other = w->indexOfGridPath(file("L1_other.grd"));
    ASSERT_GE(zrs, 0);
    ASSERT_GE(other, 0);
    EXPECT_TRUE(w->records()[zrs].visible);
    EXPECT_TRUE(w->records()[zrs].equalize);
    EXPECT_FALSE(w->records()[0].visible);  // not added: left alone
}

// The simple case: the values are in memory when the rules run, so the percentiles can be taken
// right there. The next test has the same clip with values that come later.
TEST_F(GridIpTools, ACentralClipIsAppliedOnceTheValuesAreLoaded)
{
    QList<float> values(101);
    std::iota(values.begin(), values.end(), 0.0f);
    storeCentralClipPreset();
    auto w = openWindow();
    grid::GridRecord r = gridtest::latticeGridRecord("a_zrs_1", 0, 10, 1, 101, 1, values);
    r.path = file("a_zrs_1.grd");
    w->addGridRecord(r, true);
    w->applyIpRulesToLoadedGrids(false);
    // A clip sets fixed limits, so the automatic range has to be off; otherwise the two limits
    // below would have no effect on the picture.
    EXPECT_FALSE(w->records()[0].autoRange);
    EXPECT_EQ(w->records()[0].rangeMin, 1.0);
    EXPECT_EQ(w->records()[0].rangeMax, 99.0);
}

TEST_F(GridIpTools, AGridWhoseValuesArriveAfterTheApplyGetsItsClipThen)
{
    storeCentralClipPreset();
    auto w = openWindow();
    readRampOfValues(*w);
    // Has a path and nothing else. There are no values to take a percentile from, so the apply can
    // only show the grid, and the clip must follow once the reader has delivered.
    grid::GridRecord unloaded;
    unloaded.path = file("a_zrs_1.grd");
    w->addGridRecord(unloaded, true);
    w->applyIpRulesToLoadedGrids(false);
    // Waits until the window is no longer busy as well as for the loaded flag, so the range is not
    // checked halfway through. After ten seconds without a result the test fails here and does not
    // hang.
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w->records()[0].loaded && !w->isHydrationBusy(); }, 10000));
    EXPECT_FALSE(w->records()[0].autoRange);
    EXPECT_EQ(w->records()[0].rangeMin, 1.0);
    EXPECT_EQ(w->records()[0].rangeMax, 99.0);
}

// Three records that match the same mask and differ in their state: a new one gets the clip, one
// with carried-over settings keeps its own, and a hidden one is not styled by being read.
TEST_F(GridIpTools, AGridReadOnDemandIsStyledUnlessItsSettingsWereCarriedOver)
{
    storeCentralClipPreset();
    auto w = openWindow();
    readRampOfValues(*w);
    w->applyIpRulesToLoadedGrids(false);  // no grids yet: the rules are now in effect
    grid::GridRecord fresh;
    fresh.path = file("a_zrs_1.grd");
    grid::GridRecord carried;
    carried.path = file("b_zrs_1.grd");
    carried.keepDisplaySettings = true;  // a re-read that keeps the user's colours
    carried.autoRange = false;
    carried.rangeMin = 5.0;
    carried.rangeMax = 50.0;
    carried.lutPath = QStringLiteral("/palettes/mine.lut");
    grid::GridRecord hidden;
    hidden.path = file("c_zrs_1.grd");
    hidden.visible = false;
    for (const grid::GridRecord& r : {fresh, carried, hidden})
        w->addGridRecord(r, false);

    // hydrateGridRecord() reads the values within the call and reports failure through its result
    // and the error text, so no waiting is needed here.
    for (int i = 0; i < 3; ++i) {
        QString error;
        ASSERT_TRUE(w->hydrateGridRecord(i, &error)) << error.toStdString();
    }
    EXPECT_EQ(w->records()[0].rangeMin, 1.0);
    EXPECT_EQ(w->records()[0].rangeMax, 99.0);
    // The name b_zrs_1.grd matches the rule, so without keepDisplaySettings the limits would have
    // become 1 and 99 as for the first record.
    EXPECT_EQ(w->records()[1].rangeMin, 5.0);
    EXPECT_EQ(w->records()[1].rangeMax, 50.0);
    EXPECT_EQ(w->records()[1].lutPath, QStringLiteral("/palettes/mine.lut"));
    EXPECT_NE(w->records()[2].rangeMin, 1.0);  // hidden grids wait for the next apply
}

TEST_F(GridIpTools, AFileRewrittenUnderTheRulesIsReReadWithTheUsersColoursAndItsIpdPoints)
{
    storeCentralClipPreset();
    // The reader installed below ignores this text. The file has to exist so that the folder scan
    // finds it and it has a modification time.
    ASSERT_TRUE(writeIpText(file("a_zrs_1.grd"), "first"));
    auto w = openWindow();
    readRampOfValues(*w);
    w->openWorkingFolder(folder.path(), QString(), true);
    ASSERT_EQ(w->records().size(), 1);
    w->setCurrentGridIndex(0);
    w->applyIpRulesToLoadedGrids(false);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w->records()[0].loaded && !w->isHydrationBusy(); }, 10000));
    ASSERT_EQ(w->records()[0].rangeMax, 99.0);
    // The user's own range and the crosses the last apply placed.
    w->record(0)->rangeMin = 20.0;
    w->record(0)->rangeMax = 30.0;
    w->record(0)->ipStationPoints = {{3, 0.5}};

    QFile rewritten(file("a_zrs_1.grd"));
    ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
    // Only the time changes, not the content. A full minute ahead makes it differ from the first
    // stamp even where the file system keeps coarse times, and Qt needs the file open to set it.
    ASSERT_TRUE(rewritten.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    rewritten.close();
    w->refreshWorkingFolder();
    // The old values must be gone at this point. If they were still loaded, the wait below would
    // succeed at once and the test would check the first read again.
    ASSERT_FALSE(w->records()[0].loaded);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w->records()[0].loaded && !w->isHydrationBusy(); }, 10000));
    EXPECT_EQ(w->records()[0].rangeMin, 20.0);
    EXPECT_EQ(w->records()[0].rangeMax, 30.0);
    EXPECT_EQ(w->records()[0].ipStationPoints, (QList<QPointF>{{3, 0.5}}));
}

TEST_F(GridIpTools, ManagerEditsReachTheWindowOnlyWhenConfirmed)
{
    auto w = openWindow();
    addGrid(*w, file("L1_zip_1.grd"));
    addGrid(*w, file("L1_zrs_1.grd"));
    EXPECT_EQ(w->ipRulesSummaryLabel()->text(), "Rules: 3 total (3 enabled)");
    // Whatever is stored at this point, even nothing at all: the check after the cancel asks for
    // the same value, not for a certain one.
    const QVariant storedBefore = ipAppValue(grid::kIpPresetsKey);

    // Cancel after edits: nothing changes, not even the settings.
    testsupport::actOnModals({[](QWidget* modal) {
        auto* dialog = qobject_cast<grid::IpPresetManagerDialog*>(modal);
        ASSERT_TRUE(dialog);
        dialog->rulesTable()->item(0, 0)->setCheckState(Qt::Unchecked);
        dialog->autoShowIpdCheck()->setChecked(true);
        dialog->reject();
    }});
    w->ipManageButton()->click();
    EXPECT_EQ(w->ipRulesSummaryLabel()->text(), "Rules: 3 total (3 enabled)");
    EXPECT_EQ(ipAppValue(grid::kIpPresetsKey), storedBefore);
    EXPECT_FALSE(w->ipTools().presets[0].autoShowIpd);

    // OK with the first rule disabled and a second preset selected: it becomes active and applies.
    testsupport::actOnModals({[](QWidget* modal) {
        auto* dialog = qobject_cast<grid::IpPresetManagerDialog*>(modal);
        ASSERT_TRUE(dialog);
        dialog->rulesTable()->item(0, 0)->setCheckState(Qt::Unchecked);
        // The copy takes over the unchecked rule and becomes the selected preset, so accept()
        // makes index 1 the active one. Both presets then have two of three rules enabled.
        dialog->duplicatePreset();
        dialog->accept();
    }});
    w->ipManageButton()->click();
    ASSERT_EQ(w->ipTools().presets.size(), 2);
    EXPECT_EQ(w->ipTools().activeIndex, 1);
    EXPECT_EQ(w->ipPresetCombo()->currentText(), "Default copy");
    EXPECT_EQ(w->ipRulesSummaryLabel()->text(), "Rules: 3 total (2 enabled)");
    EXPECT_FALSE(w->ipTools().presets[0].rules[0].enabled);
    // The disabled first rule is the one for zip, so the apply that follows OK leaves only the zrs
    // grid checked.
    EXPECT_EQ(checkedGrids(*w), QStringList{"L1_zrs_1.grd"});
    EXPECT_EQ(ipAppValue(grid::kIpActivePresetIndexKey).toInt(), 1);
    const QJsonDocument stored = QJsonDocument::fromJson(ipAppValue(grid::kIpPresetsKey).toString().toUtf8());
    EXPECT_EQ(stored.array().size(), 2);
}

// Works on a dialog that is never run modally, calling its slots directly. The table shows one
// preset at a time, and the point of most steps is when its unsaved edits are written back and to
// which preset.
TEST_F(GridIpTools, ManagerNamePromptsAndPresetDeletion)
{
    auto w = openWindow();
    grid::IpPresetManagerDialog dialog({ipPreset("A", {ipRule("a")}), ipPreset("B", {ipRule("b")}), ipPreset("C", {ipRule("c")})},
                                       1, w.get(), w.get());
    EXPECT_EQ(dialog.rulesTable()->item(0, 1)->text(), "b");

    // Unsaved edits of the deleted preset go with it; the others keep their own rules.
    dialog.rulesTable()->item(0, 1)->setText("edited");
    // Removing B at row 1 moves C up into that row. If the table were written back by row number
    // after the removal, "edited" would end up in C.
    dialog.deletePreset();
    ASSERT_EQ(dialog.workingPresets().size(), 2);
    EXPECT_EQ(dialog.presetList()->currentRow(), 1);
    EXPECT_EQ(dialog.rulesTable()->item(0, 1)->text(), "c");
    EXPECT_EQ(dialog.workingPresets()[0].rules[0].mask, "a");
    EXPECT_EQ(dialog.workingPresets()[1].rules[0].mask, "c");

    // Add proposes the next number; a blank or cancelled name changes nothing.
    const auto answer = [](const QString& text, bool ok) {
        // Sets up one modal step and returns before the prompt exists, so text and ok are captured
        // by value.
        testsupport::actOnModals({[text, ok](QWidget* modal) {
            auto* prompt = qobject_cast<QInputDialog*>(modal);
            ASSERT_TRUE(prompt);
            if (ok) {
                prompt->setTextValue(text);
                prompt->accept();
            } else {
                prompt->reject();
            }
        }});
    };
    answer("   ", true);
    dialog.addPreset();
    answer("x", false);
    dialog.addPreset();
    EXPECT_EQ(dialog.workingPresets().size(), 2);
    QString proposed;
    testsupport::actOnModals({[&proposed](QWidget* modal) {
        auto* prompt = qobject_cast<QInputDialog*>(modal);
        ASSERT_TRUE(prompt);
        // The proposed name is read before it is replaced. With two presets in the list the next
        // number is 3, so the blank and the cancelled attempt did not use one up.
        proposed = prompt->textValue();
        // The spaces are there to be trimmed: the preset is expected to be called "Deep".
        prompt->setTextValue(" Deep ");
        prompt->accept();
    }});
    dialog.addPreset();
    ASSERT_EQ(dialog.workingPresets().size(), 3);
    EXPECT_EQ(proposed, "Preset 3");
    EXPECT_EQ(dialog.workingPresets()[2].name, "Deep");
    EXPECT_EQ(dialog.workingPresets()[2].rules, grid::defaultIpRules());
    EXPECT_EQ(dialog.presetList()->currentRow(), 2);

    // Duplicate carries the shown preset's unsaved edits.
    dialog.rulesTable()->item(0, 1)->setText("*edited*");
    dialog.autoShowIpdCheck()->setChecked(true);
    dialog.duplicatePreset();
    ASSERT_EQ(dialog.workingPresets().size(), 4);
    EXPECT_EQ(dialog.workingPresets()[3].name, "Deep copy");
    // The edits went into the original as well as the copy, since duplicating first takes over
    // what the table shows.
    EXPECT_EQ(dialog.workingPresets()[3].rules, dialog.workingPresets()[2].rules);
    EXPECT_EQ(dialog.workingPresets()[3].rules[0].mask, "*edited*");
    EXPECT_TRUE(dialog.workingPresets()[3].autoShowIpd);
    EXPECT_EQ(dialog.presetList()->currentItem()->text(), "Deep copy");

    answer("Renamed", true);
    dialog.renamePreset();
    EXPECT_EQ(dialog.workingPresets()[3].name, "Renamed");
    EXPECT_EQ(dialog.presetList()->item(3)->text(), "Renamed");
    testsupport::disarmModalSteps();

    // Delete never removes the last preset.
    grid::IpPresetManagerDialog single({ipPreset("Only", {ipRule("a")})}, 0, w.get(), w.get());
    single.deletePreset();
    EXPECT_EQ(single.workingPresets().size(), 1);
}

TEST_F(GridIpTools, RuleTableReadsBackOnlyNumbersWithinTheirLimits)
{
    QTableWidget table(0, 7);
    // One row of input and what should be read back. An empty QVariant stands for "no entry in the
    // extras". A clip counts above 0 and below 100, so 99.5 is kept while 0, 100 and -1 are not.
    // An offset may be negative, but zero or next to zero, like 1e-10, is not stored, and the
    // blanks around " 3 " do not matter.
    const struct {
        const char* clip;
        const char* offset;
        QVariant storedClip;
        QVariant storedOffset;
    } cases[] = {
        {"100", "0", {}, {}},
        {"0", "1e-10", {}, {}},
        {"-1", "-2.5", {}, -2.5},
        {"abc", "", {}, {}},
        {"99.5", " 3 ", 99.5, 3.0},
    };
    for (const auto& c : cases) {
        grid::addIpRuleRow(&table, ipRule("*.grd"));
        // New rows go to the end, so the last row is the one just added, and the rules read back
        // line up with the cases by index.
        const int row = table.rowCount() - 1;
        table.item(row, 5)->setText(c.clip);
        table.item(row, 6)->setText(c.offset);
    }
    const QList<IpRule> back = grid::readIpRulesFromTable(&table);
    ASSERT_EQ(back.size(), int(std::size(cases)));
    for (int i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].extras.value(grid::kIpClipPercentExtra), cases[i].storedClip) << cases[i].clip;
        EXPECT_EQ(back[i].extras.value(grid::kIpdYOffsetExtra), cases[i].storedOffset) << cases[i].offset;
    }

    // Shown with six significant digits; stretch, checks and other extras as the table holds them.
    IpRule shown = ipRule("*zrs_*", grid::IpStretch::Histogram);
    shown.invert = true;
    shown.enabled = false;
    // The clip is far above 100: it is shown but not read back. The note has no column in the
    // table and is lost for that reason, which leaves the offset as the one surviving extra.
    shown.extras = {{grid::kIpClipPercentExtra, 2500000.0}, {grid::kIpdYOffsetExtra, 99.5}, {"note", "dropped"}};
    QTableWidget one(0, 7);
    grid::addIpRuleRow(&one, shown);
    EXPECT_EQ(one.item(0, 5)->text(), "2.5e+06");
    EXPECT_EQ(one.item(0, 6)->text(), "99.5");
    const QList<IpRule> again = grid::readIpRulesFromTable(&one);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].stretch, grid::IpStretch::Histogram);
    EXPECT_TRUE(again[0].invert);
    EXPECT_FALSE(again[0].enabled);
    EXPECT_EQ(again[0].extras, (QVariantMap{{grid::kIpdYOffsetExtra, 99.5}}));

    // No rule left: the default rules.
    one.item(0, 1)->setText("  ");
    EXPECT_EQ(grid::readIpRulesFromTable(&one), grid::defaultIpRules());
}

// Besides giving the picture, it checks how stored numbers are shown: 98.0 as "98" without
// decimals, and a negative offset with its sign.
TEST_F(GridIpTools, ManagerPictureWithTwoPresets)
{
    IpRule clipped = ipRule("*zrs_*.grd", grid::IpStretch::Histogram);
    clipped.invert = true;
    clipped.extras = {{grid::kIpClipPercentExtra, 98.0}, {grid::kIpdYOffsetExtra, -2.5}};
    IpPreset deep = ipPreset("Deep section", {ipRule("*zip_*.grd"), clipped, ipRule("*zlogres_*.grd")});
    deep.autoShowIpd = true;
    auto w = openWindow();
    grid::IpPresetManagerDialog dialog({grid::defaultIpPreset(), deep}, 1, w.get(), w.get());
    dialog.show();
    dialog.resize(1120, 400);  // every column in the picture
    EXPECT_EQ(dialog.rulesTable()->item(1, 5)->text(), "98");
    EXPECT_EQ(dialog.rulesTable()->item(1, 6)->text(), "-2.5");
    EXPECT_EQ(qobject_cast<QComboBox*>(dialog.rulesTable()->cellWidget(1, 2))->currentText(), "Histogram");
    testsupport::saveScreenshot(&dialog, QStringLiteral("grid-ip-tools-manager"));

    // Adding a rule selects its row; removing the selected row drops it.
    dialog.addRule();
    EXPECT_EQ(dialog.rulesTable()->rowCount(), 4);
    EXPECT_EQ(dialog.rulesTable()->currentRow(), 3);
    EXPECT_EQ(dialog.rulesTable()->item(3, 1)->text(), "*.grd");
    dialog.removeSelectedRule();
    EXPECT_EQ(dialog.rulesTable()->rowCount(), 3);
}

TEST_F(GridIpTools, UnreadableStoredPresetsSurviveTheFirstSave)
{
    // JSON that breaks off in the middle. It cannot be parsed, so the window starts with the
    // default preset and does not fail.
    setIpAppValue(grid::kIpPresetsKey, "[{\"name\":");
    auto w = openWindow();
    EXPECT_EQ(w->ipPresetCombo()->count(), 1);
    EXPECT_EQ(w->ipPresetCombo()->currentText(), "Default");
    // Opening the window only reads. The broken text stays where it is until a save is about to
    // replace it.
    EXPECT_FALSE(ipAppValue(grid::kIpPresetsUnreadableKey).isValid());
    w->saveIpPresets();
    // The old text was moved to a key of its own, character for character, while the main key now
    // holds a valid array. Nothing the user had stored is lost by the first save.
    EXPECT_EQ(ipAppValue(grid::kIpPresetsUnreadableKey).toString(), "[{\"name\":");
    EXPECT_TRUE(QJsonDocument::fromJson(ipAppValue(grid::kIpPresetsKey).toString().toUtf8()).isArray());
}

TEST_F(GridIpTools, TheDockedGridWindowHasNoIpTools)
{
    // Checks for absence in two ways, through the accessor and by object name among the children,
    // as a label could exist without the accessor knowing of it.
    TilvaneWindow docked(TilvaneWindow::dockedOptions(nullptr));
    EXPECT_EQ(docked.ipPresetCombo(), nullptr);
    EXPECT_EQ(docked.findChild<QLabel*>(QStringLiteral("TilvaneIpRulesSummary")), nullptr);
    auto w = openWindow();
    EXPECT_TRUE(w->rightPanel()->isAncestorOf(w->ipPresetCombo()));
}

}  // namespace
