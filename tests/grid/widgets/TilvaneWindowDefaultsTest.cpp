/*
 * Checks how TilvaneWindow keeps its defaults: single keys read and written through their rules,
 * the modal "Defaults…" dialog, and the effect on newly added grids. A value planted raw with
 * setSettingValue comes back through its typed getter, and one passed to a typed setter comes back
 * through settingValue, so reading and writing are checked separately. The dialog is driven by a
 * handler that must be armed before the menu action is triggered. After OK, the tests compare the
 * store, the open window and a window opened later.
 */
#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"

#include "grid/widgets/TilvaneWindow.h"
#include "settings/AppSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

class TilvaneWindowDefaultsTest : public testsupport::ProjectSettingsTest {
protected:
    // Looks one level deep: the direct actions of each menu on the menu bar, not those of
    // submenus. The text must match exactly, with the single ellipsis character U+2026; three full
    // stops would not match. Returns null when there is no such action, which runDialog turns into
    // a test failure.
    static QAction* defaultsAction(TilvaneWindow& w)
    {
        for (QAction* menu : w.menuBar()->actions())
            if (menu->menu())
                for (QAction* a : menu->menu()->actions())
                    if (a->text() == QStringLiteral("Defaults\u2026"))
                        return a;
        return nullptr;
    }
    // The widget type is part of the search, so a check box and a radio button with the same text
    // are told apart by T. The search goes through all levels below parent and takes the first
    // exact match.
    template <typename T>
    static T* byText(QWidget* parent, const QString& text)
    {
        for (T* child : parent->findChildren<T*>())
            if (child->text() == text)
                return child;
        return nullptr;
    }
    // Opens "Defaults…" from the File menu, lets `edit` change the dialog, then presses OK or
    // Cancel.
    static void runDialog(TilvaneWindow& w, const std::function<void(QDialog*)>& edit, bool ok)
    {
        QAction* action = defaultsAction(w);
        // A failed ASSERT leaves this helper but not the test that called it, so the checks after
        // the call still run.
        ASSERT_TRUE(action && action->isEnabled());
        // Set only when the handler meets the right dialog. Without it, an action that opened
        // nothing would go unnoticed in the Cancel case, where no change is the expected result.
        bool seen = false;
        testsupport::onModals([&](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (!dialog || dialog->windowTitle() != QStringLiteral("Tilvane defaults"))
                return false;
            seen = true;
            // The edit has to run before the button is clicked, since the click ends the dialog
            // and OK stores what the widgets hold at that moment.
            edit(dialog);
            auto* box = dialog->findChild<QDialogButtonBox*>();
            box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
            return true;
        });
        action->trigger();
        // The handler refers to locals of this function, so it is disarmed before they go out of
        // scope.
        testsupport::disarmModalSteps();
        EXPECT_TRUE(seen);
    }
};

TEST_F(TilvaneWindowDefaultsTest, StoredValuesReadThroughTheirRules)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    // An empty store.
    EXPECT_TRUE(w.defaultGenerateHistogramSidecar());
    EXPECT_FALSE(w.defaultHistogramEqualized());
    EXPECT_FALSE(w.defaultLegendOrientation());
    EXPECT_EQ(w.defaultSunShadeAzimuth(), 45.0);
    EXPECT_EQ(w.defaultSunShadeElevation(), 45.0);
    EXPECT_FALSE(w.defaultSunShadeEnabled());
    EXPECT_TRUE(w.defaultSunShadePanelVisible());
    EXPECT_EQ(w.defaultSunShadeSnowCap(), 0.0);
    EXPECT_EQ(w.defaultSunShadeVerticalExaggeration(), 40.0);
    EXPECT_EQ(w.digitisingDefaultSaveType(), QStringLiteral("gpkg"));
    // Without its own key the colour mapping follows the sections' setting.
    settings::AppSettings::instance().io().setValue(settings::Scope::Application,
                                                    QStringLiteral("section/histogramEqualized"), true);
    // The same getter gave false a few lines up. The window sees a value written through
    // AppSettings after it was built, so the fallback is looked up at the time of the call.
    EXPECT_TRUE(w.defaultHistogramEqualized());

    using Getter = std::function<QVariant(const TilvaneWindow&)>;
    // Each getter wraps its result in a QVariant, so numbers, flags and strings fit in one table
    // and one comparison.
    const Getter azimuth = [](const TilvaneWindow& t) { return t.defaultSunShadeAzimuth(); };
    const Getter elevation = [](const TilvaneWindow& t) { return t.defaultSunShadeElevation(); };
    const Getter relief = [](const TilvaneWindow& t) { return t.defaultSunShadeVerticalExaggeration(); };
    const Getter snow = [](const TilvaneWindow& t) { return t.defaultSunShadeSnowCap(); };
    const Getter legend = [](const TilvaneWindow& t) { return t.defaultLegendOrientation(); };
    const Getter saveType = [](const TilvaneWindow& t) { return t.digitisingDefaultSaveType(); };
    // Each row plants a raw value and names what the getter must make of it. Azimuth is limited
    // and rounded: 362 reads as 360, -3 as 0 and 47.5 as 50. Relief is limited but not rounded, so
    // 0.2 becomes 1 while 12.5 stays. Text that is no number reads as 0, not as the 45 that an
    // empty store gives for azimuth. The two text settings ignore case and outer spaces, and an
    // unknown save type falls back to gpkg.
    const struct {
        const char* key;
        QVariant stored;
        Getter read;
        QVariant expected;
    } stored[] = {
        {"tilvane/defaultSunShadeAzimuth", 362.0, azimuth, 360.0},
        {"tilvane/defaultSunShadeAzimuth", 47.5, azimuth, 50.0},
        {"tilvane/defaultSunShadeAzimuth", -3.0, azimuth, 0.0},
        {"tilvane/defaultSunShadeAzimuth", QStringLiteral("north"), azimuth, 0.0},
        {"tilvane/defaultSunShadeElevation", 92.0, elevation, 90.0},
        {"tilvane/defaultSunShadeVerticalExaggeration", 0.2, relief, 1.0},
        {"tilvane/defaultSunShadeVerticalExaggeration", 12.5, relief, 12.5},
        {"tilvane/defaultSunShadeSnowCap", 33.4, snow, 33.0},
        {"tilvane/defaultSunShadeSnowCap", QStringLiteral("lots"), snow, 0.0},
        {"tilvane/defaultLegendOrientation", QStringLiteral("  Horizontal "), legend, true},
        {"tilvane/defaultLegendOrientation", QStringLiteral("left"), legend, false},
        {"tilvane/digitisingDefaultSaveType", QStringLiteral(" TAB "), saveType, QStringLiteral("tab")},
        {"tilvane/digitisingDefaultSaveType", QStringLiteral("kml"), saveType, QStringLiteral("gpkg")},
    };
    for (const auto& c : stored) {
        // Goes past the typed setters, so the getter alone has to bring the value into range.
        w.setSettingValue(QString::fromLatin1(c.key), c.stored);
        EXPECT_EQ(c.read(w), c.expected) << c.key << " " << c.stored.toString().toStdString();
    }

    // NaN compares false with every number, so a limit written as plain comparisons can let it
    // through. The row that uses it expects the lower bound, 1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The other direction: a typed setter receives the value and the raw setting is read back,
    // which shows that the limits apply before storing. Relief 250 is stored as 100 and 0.5 as 1,
    // elevation 7.5 as 10, and snow cap 33.5 as 34.
    const struct {
        std::function<void(TilvaneWindow&, double)> set;
        const char* key;
        double value;
        double expected;
    } setters[] = {
        {&TilvaneWindow::setDefaultSunShadeElevation, "tilvane/defaultSunShadeElevation", 92.0, 90.0},
        {&TilvaneWindow::setDefaultSunShadeElevation, "tilvane/defaultSunShadeElevation", 7.5, 10.0},
        {&TilvaneWindow::setDefaultSunShadeAzimuth, "tilvane/defaultSunShadeAzimuth", 362.0, 360.0},
        {&TilvaneWindow::setDefaultSunShadeVerticalExaggeration, "tilvane/defaultSunShadeVerticalExaggeration", 0.5, 1.0},
        {&TilvaneWindow::setDefaultSunShadeVerticalExaggeration, "tilvane/defaultSunShadeVerticalExaggeration", 250.0, 100.0},
        {&TilvaneWindow::setDefaultSunShadeVerticalExaggeration, "tilvane/defaultSunShadeVerticalExaggeration", nan, 1.0},
        {&TilvaneWindow::setDefaultSunShadeSnowCap, "tilvane/defaultSunShadeSnowCap", 33.5, 34.0},
    };
    for (const auto& c : setters) {
        c.set(w, c.value);
        EXPECT_EQ(w.settingValue(QString::fromLatin1(c.key)).toDouble(), c.expected) << c.key << " " << c.value;
    }
    w.setDigitisingDefaultSaveType(QStringLiteral(" SHP "));
    EXPECT_EQ(w.settingValue(QStringLiteral("tilvane/digitisingDefaultSaveType")).toString(), QStringLiteral("shp"));
}

TEST_F(TilvaneWindowDefaultsTest, OkStoresTheDialogAndAppliesSunShadingCancelChangesNothing)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(1000, 700);
    // The window must really be on screen: isVisible() is false for every child of a hidden
    // window, so the later check that the sun shade panel has gone would pass for the wrong
    // reason.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.setSettingValue(QStringLiteral("tilvane/digitisingDefaultSaveType"), QStringLiteral("DXF"));
    auto* enableShading = w.findChild<QCheckBox*>(QStringLiteral("TilvaneSunShadeEnable"));
    ASSERT_TRUE(enableShading);
    // Shading is switched on first so that both outcomes can be seen: Cancel must leave it on, and
    // OK must switch it off.
    enableShading->setChecked(true);
    ASSERT_TRUE(w.sunShading().enabled);

    // Cancel: nothing stored, nothing changed.
    runDialog(w, [](QDialog* d) { byText<QRadioButton>(d, QStringLiteral("Histogram"))->setChecked(true); }, false);
    // The raw key is checked because the getter also gives false when nothing is stored. An
    // invalid QVariant shows that Cancel did not write the key at all.
    EXPECT_FALSE(w.settingValue(QStringLiteral("tilvane/defaultHistogramEqualized")).isValid());
    EXPECT_TRUE(enableShading->isChecked());

    // What the handler reads from the dialog is kept in these locals and compared after runDialog
    // returns.
    QString comboText;
    bool rowsFollowTheShowBox = false;
    runDialog(
        w,
        [&](QDialog* d) {
            comboText = d->findChild<QComboBox*>()->currentText();
            byText<QRadioButton>(d, QStringLiteral("Histogram"))->setChecked(true);
            byText<QRadioButton>(d, QStringLiteral("Horizontal"))->setChecked(true);
            byText<QCheckBox>(d, QStringLiteral("Generate histogram .hst file when missing"))->setChecked(false);
            byText<QCheckBox>(d, QStringLiteral("Enable sun shade"))->setChecked(true);
            auto* snowCap = d->findChild<QDoubleSpinBox*>(QStringLiteral("defaultSunShadeSnowCapSpin"));
            snowCap->setValue(20.0);
            // The azimuth box is taken by position, so it has to stay the first spin box that
            // findChildren returns. The snow cap box has an object name and does not depend on the
            // order.
            QList<QDoubleSpinBox*> spins = d->findChildren<QDoubleSpinBox*>();
            spins[0]->setValue(135.0);  // azimuth
            d->adjustSize();
            testsupport::saveScreenshot(d, QStringLiteral("grid-tilvane-defaults-shown"));
            auto* show = byText<QCheckBox>(d, QStringLiteral("Show sun shade controls"));
            // Unticked after the other values are set, so that the test also covers settings whose
            // rows are disabled when OK is pressed. The snow cap of 20 and the azimuth of 135 must
            // still be stored.
            show->setChecked(false);
            rowsFollowTheShowBox = !snowCap->isEnabled()
                                   && !byText<QCheckBox>(d, QStringLiteral("Enable sun shade"))->isEnabled();
            testsupport::saveScreenshot(d, QStringLiteral("grid-tilvane-defaults"));
        },
        true);
    // A stored type in capitals still selects its item.
    EXPECT_EQ(comboText, QStringLiteral("AutoCAD DXF"));
    EXPECT_TRUE(rowsFollowTheShowBox);
    EXPECT_TRUE(w.defaultHistogramEqualized());
    EXPECT_FALSE(w.defaultGenerateHistogramSidecar());
    EXPECT_TRUE(w.defaultLegendOrientation());
    EXPECT_EQ(w.digitisingDefaultSaveType(), QStringLiteral("dxf"));
    EXPECT_FALSE(w.defaultSunShadePanelVisible());
    // Hidden controls store shading off even with "Enable sun shade" ticked.
    EXPECT_FALSE(w.defaultSunShadeEnabled());
    EXPECT_EQ(w.defaultSunShadeAzimuth(), 135.0);
    EXPECT_EQ(w.defaultSunShadeSnowCap(), 20.0);
    // OK also acts on the window that is already open: its panel is hidden, the enable box ticked
    // at the start is cleared, and the shading state takes the new azimuth and snow cap.
    auto* section = w.findChild<QWidget*>(QStringLiteral("TilvaneSunShadePanel"));
    ASSERT_TRUE(section);
    EXPECT_FALSE(section->isVisible());
    EXPECT_FALSE(enableShading->isChecked());
    EXPECT_FALSE(w.sunShading().enabled);
    EXPECT_EQ(w.sunShading().azimuth, 135.0);
    EXPECT_EQ(w.sunShading().snowCap, 20.0);
    // The summary gives the resulting state and not the ticks: "Enable sun shade" was ticked, yet
    // it reads "sun shade off" because the controls are hidden. Elevation 45 and relief 40 were
    // not touched and are the values of an empty store.
    EXPECT_EQ(w.statusBar()->currentMessage(),
              QStringLiteral("Saved Tilvane defaults: colouring Histogram; histogram .hst generation off; digitising "
                             "save AutoCAD DXF; colour bar horizontal; sun shade controls hidden; sun shade off (Az "
                             "135, El 45, relief 40, snow cap 20%)"));

    // A window opened afterwards starts from the stored defaults.
    TilvaneWindow next(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    EXPECT_FALSE(next.sunShading().enabled);
    // This is the telling check, since shading is off with an empty store too, while the azimuth
    // would then be 45.
    EXPECT_EQ(next.sunShading().azimuth, 135.0);
}

TEST_F(TilvaneWindowDefaultsTest, NewGridsTakeTheMappingAndSidecarDefaults)
{
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(grids.ok) << grids.error.toStdString();
    QTemporaryDir dir;
    // Both values are needed, because an empty store gives mapping off and sidecar on. The false
    // pass therefore proves the sidecar setting and the true pass the mapping setting.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        // Both defaults are set before the file is added, because the new record already carries
        // the mapping right after addGridFilePaths.
        w.setDefaultHistogramEqualized(on);
        w.setDefaultGenerateHistogramSidecar(on);
        // A folder of its own: the window reopens the last one at start.
        const QString folder = dir.filePath(on ? QStringLiteral("on") : QStringLiteral("off"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/mag.tif");
        // Works on a copy, so the .hst file lands in the temporary folder and not beside the
        // shared survey grid. QFile::copy does not overwrite, so a target that already existed
        // would fail here.
        ASSERT_TRUE(QFile::copy(grids.magTif, path));
        w.addGridFilePaths({path});
        const int index = w.indexOfGridPath(path);
        ASSERT_GE(index, 0);
        EXPECT_EQ(w.records()[index].equalize, on);
        QString error;
        ASSERT_TRUE(w.hydrateGridRecord(index, &error)) << error.toStdString();
        // The sidecar sits beside the grid under its base name, so mag.tif gives mag.hst. It must
        // be there after hydration when the default is on and absent when it is off.
        EXPECT_EQ(QFileInfo::exists(QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName()
                                    + QStringLiteral(".hst")),
                  on);
    }
}

}  // namespace
