/*
 * Each test drives the section and line-context commands of a window made by makeWindow(false),
 * either through the real controls or by calling the command directly, then checks three results:
 * the stored project value, what the control shows, and the calls recorded by the fakes. The
 * recorded lists keep growing, so tests clear them before a step whose exact calls matter. Steps
 * within a test build on each other: a repeated value is only a no-op because an earlier step
 * stored it. Signal spies show where a control must be updated silently.
 */
#include "ColumnFixture.h"
#include "mainwindow/commands/LineContextCommands.h"
#include "mainwindow/commands/SectionDisplayCommands.h"

#include "ui/common/widgets/HistogramWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include <cmath>

using columntest::ColumnTest;

TEST_F(ColumnTest, DepthIsClampedStoredAndRendered)
{
    MainWindow* window = makeWindow(false);
    auto* spin = child<QDoubleSpinBox>(window, "MaxSectionDepthSpin");
    ASSERT_TRUE(spin);
    QSignalSpy changes(spin, &QDoubleSpinBox::valueChanged);

    // 6000 lies above the upper limit, so 5000 is stored, shown and rendered. The spin box must
    // end on the clamped number without emitting valueChanged, so that writing it back cannot look
    // like another edit.
    window->commandModules().sectionDisplayCommands().maxDepthChanged(6000.0);
    EXPECT_EQ(projectValue("project/maxSectionDepth").toDouble(), 5000.0);
    EXPECT_EQ(spin->value(), 5000.0);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(sections->commands, QStringList{QStringLiteral("rerenderSectionSlots")});

    // The lower limit is 0, so a negative depth is stored as 0 rather than refused.
    window->commandModules().sectionDisplayCommands().maxDepthChanged(-3.0);
    EXPECT_EQ(projectValue("project/maxSectionDepth").toDouble(), 0.0);

    // The same depth again stores nothing new but still renders; the editingFinished that
    // follows a committed value finds nothing pending.
    sections->commands.clear();
    // Saving clears the dirty flag, so the isDirty check below sees only what the repeated depth
    // does.
    ASSERT_TRUE(store().save());
    window->commandModules().sectionDisplayCommands().maxDepthChanged(0.0);
    EXPECT_FALSE(store().isDirty());
    EXPECT_EQ(sections->commands.size(), 1);
    window->commandModules().sectionDisplayCommands().commitMaxDepth();
    EXPECT_EQ(sections->commands.size(), 1);
    // NaN needs handling of its own: every ordered comparison with it is false, so a plain clamp
    // would hand it on unchanged. The stored depth has to remain 0.
    window->commandModules().sectionDisplayCommands().maxDepthChanged(std::nan(""));
    EXPECT_EQ(projectValue("project/maxSectionDepth").toDouble(), 0.0);
}

TEST_F(ColumnTest, ExaggerationAndGridStoreOnlyRealChanges)
{
    MainWindow* window = makeWindow(false);
    auto* combo = child<QComboBox>(window, "VerticalExaggerationCombo");
    ASSERT_TRUE(combo);
    window->commandModules().sectionDisplayCommands().verticalExaggerationChosen(combo->findData(1.0));  // the current value
    EXPECT_TRUE(sections->commands.isEmpty());
    // This goes through the combo's own signal, so it covers the connection as well as the
    // command. One choice must give exactly one command, with the factor taken from the item's
    // data and not from its index.
    combo->setCurrentIndex(combo->findData(3.0));
    EXPECT_EQ(sections->commands, QStringList{QStringLiteral("applyVerticalExaggeration 3")});
    EXPECT_EQ(projectValue("project/verticalExaggeration").toDouble(), 3.0);
    EXPECT_EQ(window->controlColumns().left().currentVerticalExaggeration(), 3.0);
    // An index of -1 is what a QComboBox reports when it has no current item. There is no factor
    // to read then, so the command list must keep its single entry.
    window->commandModules().sectionDisplayCommands().verticalExaggerationChosen(-1);
    EXPECT_EQ(sections->commands.size(), 1);

    fakes.log->calls.clear();
    // setChecked emits toggled only when the state changes, so the expected call also relies on
    // the box starting unchecked. The direct call further down skips that filter and shows that
    // the command itself ignores a value already stored.
    child<QCheckBox>(window, "SectionShowGridOverlay")->setChecked(true);
    EXPECT_TRUE(projectValue("section/showGridOverlay").toBool());
    EXPECT_EQ(fakes.log->calls, QStringList{QStringLiteral("applySectionGridOverlay 1")});
    window->commandModules().sectionDisplayCommands().gridOverlayToggled(true);
    EXPECT_EQ(fakes.log->calls.size(), 1);
}

TEST_F(ColumnTest, HistogramDragPreviewsAndTheFinishedDragStores)
{
    MainWindow* window = makeWindow(false);
    // A null preview means that no command may be sent. Equal ends are widened by 1, so 2 and 2
    // preview as 2 to 3; reversed ends are swapped, so 5 and 1 preview as 1 to 5; a NaN or
    // infinite end drops the preview.
    const struct {
        double lo;
        double hi;
        const char* preview;
    } cases[] = {{2.0, 2.0, "previewSectionValueRange 2 3"},
                 {5.0, 1.0, "previewSectionValueRange 1 5"},
                 {NAN, 1.0, nullptr},
                 {0.0, INFINITY, nullptr}};
    for (const auto& c : cases) {
        sections->commands.clear();
        window->commandModules().sectionDisplayCommands().rangeAdjusting(c.lo, c.hi);
        if (c.preview) {
            EXPECT_EQ(sections->commands, QStringList{QString::fromLatin1(c.preview)});
        } else {
            EXPECT_TRUE(sections->commands.isEmpty());
        }
    }
    // Tests for the key itself rather than its value, because a default read back could hide that
    // a preview had been written.
    EXPECT_FALSE(store().io().contains(settings::Scope::Project, QStringLiteral("section/dataMin")));

    auto* minSpin = child<QDoubleSpinBox>(window, "ColourDataMinSpin");
    QSignalSpy minChanges(minSpin, &QDoubleSpinBox::valueChanged);
    sections->commands.clear();
    // The two ends are clamped separately: -2000000 becomes -1000000 while 5 is kept. The return
    // value tells whether a new range was stored.
    EXPECT_TRUE(window->commandModules().sectionDisplayCommands().applyDataRange(-2000000.0, 5.0, true));
    EXPECT_EQ(projectValue("section/dataMin").toDouble(), -1000000.0);
    EXPECT_EQ(projectValue("section/dataMax").toDouble(), 5.0);
    EXPECT_EQ(minSpin->value(), -1000000.0);
    EXPECT_EQ(minChanges.count(), 0);
    EXPECT_EQ(sections->commands, QStringList{QStringLiteral("refreshSectionColourScales")});

    sections->commands.clear();
    EXPECT_FALSE(window->commandModules().sectionDisplayCommands().applyDataRange(-1000000.0, 5.0, true));  // already stored
    // Equal ends are refused here, whereas a preview widens them. In the next call 2e6 and 3e6
    // both clamp to 1000000, so the comparison of the ends has to come after the clamping.
    EXPECT_FALSE(window->commandModules().sectionDisplayCommands().applyDataRange(5.0, 5.0, true));
    EXPECT_FALSE(window->commandModules().sectionDisplayCommands().applyDataRange(2e6, 3e6, true));  // equal once clamped
    // Unlike rangeAdjusting, the finished drag does not swap its ends: 9 and 1 remain a reversed
    // range, which is refused, and the stored maximum stays 5.
    window->commandModules().sectionDisplayCommands().rangeAdjusted(9.0, 1.0);  // a finished drag is taken unordered
    EXPECT_TRUE(sections->commands.isEmpty());
    EXPECT_EQ(projectValue("section/dataMax").toDouble(), 5.0);
}

TEST_F(ColumnTest, RangeButtonsFollowTheHistogramData)
{
    MainWindow* window = makeWindow(false);
    auto* reset = child<QPushButton>(window, "DataRangeResetButton");
    auto* clip99 = child<QPushButton>(window, "DataRangeClip99Button");
    EXPECT_FALSE(reset->isEnabled());
    window->commandModules().sectionDisplayCommands().resetRangeToHistogramData();  // no data yet
    EXPECT_TRUE(sections->commands.isEmpty());

    auto* histogram = child<ui::HistogramWidget>(window, "SectionHistogramWidget");
    ASSERT_TRUE(histogram);
    QList<double> values;
    // Gives 1001 evenly spaced values from 0.0 to 100.0, so a value equals its own percentile and
    // the clip results below can be judged directly.
    for (int i = 0; i <= 1000; ++i)
        values.append(i / 10.0);
    histogram->setValues(values.constData(), values.size(), 1, 100, {0xff000000u, 0xffffffffu}, std::nullopt,
                         std::nullopt, QColor(), QColor(), false);
    window->commandModules().sectionDisplayCommands().setHistogramDataRange(QPair<double, double>(0.0, 100.0));
    // QPushButton::click does nothing on a disabled button, so the clicks below mean something
    // only once both buttons are enabled.
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_TRUE(clip99->isEnabled());
    reset->click();
    EXPECT_EQ(projectValue("section/dataMin").toDouble(), 0.0);
    EXPECT_EQ(projectValue("section/dataMax").toDouble(), 100.0);
    sections->commands.clear();
    reset->click();  // already at the data range
    EXPECT_TRUE(sections->commands.isEmpty());

    clip99->click();
    const double lo = projectValue("section/dataMin").toDouble();
    const double hi = projectValue("section/dataMax").toDouble();
    // The clip has to move both ends inward, but by less than 2 each, which on this data is less
    // than 2 percent of the samples per side. Bounds are used so the test does not depend on how
    // exactly the percentile is worked out.
    EXPECT_GT(lo, 0.0);
    EXPECT_LT(hi, 100.0);
    EXPECT_LT(lo, 2.0);
    EXPECT_GT(hi, 98.0);
    // The widget still holds its values here, so the button's state follows the range passed to
    // the command and not the widget's content.
    window->commandModules().sectionDisplayCommands().setHistogramDataRange(std::nullopt);
    EXPECT_FALSE(reset->isEnabled());
}

TEST_F(ColumnTest, TypedSectionCountsAreClampedOrRestored)
{
    MainWindow* window = makeWindow(false);
    auto* combo = child<QComboBox>(window, "SectionCountCombo");
    ASSERT_TRUE(combo);
    // Counts are limited to 1 to 20: "0" becomes 1 and "25" becomes 20. Blanks around a number are
    // ignored. Text that is no number sends nothing, and the box returns to 1, not to the 7 of the
    // case before, so the restored count is not simply the last one typed.
    const struct {
        const char* typed;
        const char* call;
        const char* shown;
    } cases[] = {{"0", "setSectionCount 1", "1"}, {"25", "setSectionCount 20", "20"}, {" 7 ", "setSectionCount 7", "7"},
                 {"abc", nullptr, "1"}};
    for (const auto& c : cases) {
        sections->commands.clear();
        // QLineEdit::setText does not emit editingFinished, so the handler is called by hand on
        // the next line.
        combo->lineEdit()->setText(QString::fromLatin1(c.typed));
        window->commandModules().sectionDisplayCommands().sectionCountEdited();
        if (c.call)
            EXPECT_EQ(sections->commands, QStringList{QString::fromLatin1(c.call)}) << c.typed;
        else
            EXPECT_TRUE(sections->commands.isEmpty()) << c.typed;
        EXPECT_EQ(combo->currentText(), QString::fromLatin1(c.shown)) << c.typed;
    }
    sections->commands.clear();
    // A choice from the list reaches the same command as typed text, with the count read from the
    // item's data.
    combo->setCurrentIndex(combo->findData(4));
    EXPECT_EQ(sections->commands, QStringList{QStringLiteral("setSectionCount 4")});

    auto* decimation = child<QComboBox>(window, "StationDecimationCombo");
    sections->commands.clear();
    decimation->setCurrentIndex(decimation->findData(5));
    EXPECT_EQ(sections->commands, QStringList{QStringLiteral("setStationDecimation 5")});
}

TEST_F(ColumnTest, PaletteAndStretchRerenderOnlyOnChange)
{
    MainWindow* window = makeWindow(false);
    auto* invert = child<QCheckBox>(window, "InvertColoursCheck");
    ASSERT_TRUE(invert->isChecked());  // the default
    fakes.log->calls.clear();
    invert->setChecked(false);
    EXPECT_FALSE(projectValue("section/invertLut").toBool());
    // Comparing the whole log fixes the order as well as the calls: the colour settings are
    // applied first, then the slots are invalidated, then the visible lines are updated.
    EXPECT_EQ(fakes.log->calls, (QStringList{QStringLiteral("applySectionColourSettings"),
                                             QStringLiteral("invalidateSectionSlots"), QStringLiteral("updateVisibleLines")}));
    sections->commands.clear();
    window->commandModules().sectionDisplayCommands().invertToggled(false);
    EXPECT_TRUE(sections->commands.isEmpty());

    window->commandModules().sectionDisplayCommands().setLutPath(QStringLiteral("cet-l08.csv"));
    EXPECT_EQ(projectValue("section/colourLutPath").toString(), QStringLiteral("cet-l08.csv"));
    EXPECT_EQ(sections->commands.size(), 2);
    sections->commands.clear();
    // The path is trimmed before it is compared with the stored one, so surrounding blanks do not
    // count as a change and nothing is rendered again.
    window->commandModules().sectionDisplayCommands().setLutPath(QStringLiteral("  cet-l08.csv "));
    EXPECT_TRUE(sections->commands.isEmpty());
    window->commandModules().sectionDisplayCommands().clearLut();
    EXPECT_EQ(projectValue("section/colourLutPath").toString(), QString());

    sections->commands.clear();
    window->commandModules().sectionDisplayCommands().histogramMappingToggled(true);
    // Changing the mapping only invalidates the slots, whereas the palette change above sent two
    // section commands.
    EXPECT_EQ(sections->commands, QStringList{QStringLiteral("invalidateSectionSlots")});
    EXPECT_TRUE(projectValue("section/histogramEqualized").toBool());
    window->commandModules().sectionDisplayCommands().recalculateHistogram();
    window->commandModules().sectionDisplayCommands().selectHistogramFile();
    EXPECT_TRUE(sections->commands.contains(QStringLiteral("recalculateSectionHistogram")));
    EXPECT_TRUE(sections->commands.contains(QStringLiteral("selectSectionHistogramFile")));
}

TEST_F(ColumnTest, PaletteToolTipNamesTheApplicationDefault)
{
    MainWindow* window = makeWindow(false);
    auto* combo = child<QComboBox>(window, "LutPresetCombo");
    ASSERT_TRUE(combo);
    window->commandModules().sectionDisplayCommands().updateLutToolTip();
    const QString base = combo->toolTip();
    EXPECT_FALSE(base.contains(QStringLiteral("Using application default palette")));

    // The default changed since the combo was filled: the current entry's tip lacks it.
    store().setDefaultSectionLut(QStringLiteral("CET-L08.csv"));
    // Blanks the entry's own tip, so the default-palette lines can only come from the update that
    // follows.
    combo->setItemData(combo->currentIndex(), QString(), Qt::ToolTipRole);
    window->commandModules().sectionDisplayCommands().updateLutToolTip();
    const QStringList lines = combo->toolTip().split(u'\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.contains(QStringLiteral("Using application default palette")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Stored: CET-L08.csv")));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Resolved: ")));
    const QString once = combo->toolTip();
    // A second update must give the identical text. Appending to the tip already shown would
    // repeat the lines on every call.
    window->commandModules().sectionDisplayCommands().updateLutToolTip();
    EXPECT_EQ(combo->toolTip(), once);
    // Takes the default set above out of the store again, so it does not outlast the test.
    store().setDefaultSectionLut(QString());
}

TEST_F(ColumnTest, LineContextSwitchesStoreAndReachTheMap)
{
    MainWindow* window = makeWindow(false);
    auto* tiles = child<QCheckBox>(window, "LineContextXyzEnabled");
    auto* white = child<QCheckBox>(window, "LineContextXyzWhiteBackground");
    // White b/g without tiles: stored, but no white background.
    white->setChecked(false);
    // Unchecking first makes this a real change whatever the initial state was, since toggled is
    // not emitted for a state the box already has.
    white->setChecked(true);
    EXPECT_TRUE(projectValue("lineContext/xyzWhiteBackground").toBool());
    EXPECT_EQ(maps->calls.last(), QStringLiteral("white 0"));
    // The map receives the combination of both switches, so turning tiles on must send white 1
    // although the white box is not touched. The list is searched because this step may record
    // other calls after that one.
    tiles->setChecked(true);
    EXPECT_TRUE(projectValue("lineContext/xyzEnabled").toBool());
    EXPECT_TRUE(maps->calls.contains(QStringLiteral("white 1")));

    auto* server = child<QComboBox>(window, "LineContextXyzServer");
    auto* theme = child<QComboBox>(window, "LineContextXyzTheme");
    // Adding the first item to an empty QComboBox makes it current and emits the index change,
    // which is what stores the id here. The same holds for the server below.
    theme->addItem(QStringLiteral("Dark"), QStringLiteral("dark"));
    EXPECT_EQ(projectValue("lineContext/xyzThemeId").toString(), QStringLiteral("dark"));
    // Storing a new server also clears the theme id. The theme is set first so that there is
    // something to clear.
    server->addItem(QStringLiteral("OSM"), QStringLiteral("osm"));
    EXPECT_EQ(projectValue("lineContext/xyzServerId").toString(), QStringLiteral("osm"));
    EXPECT_EQ(projectValue("lineContext/xyzThemeId").toString(), QString());

    const struct {
        const char* box;
        const char* key;
    } checks[] = {{"LineContextShowFlightPathOverlay", "lineContext/showFlightPath"},
                  {"LineContextShowGridOverlay", "lineContext/showGrid"},
                  {"LineContextShowViewedStationRanges", "lineContext/showViewedRanges"},
                  {"LineContextShowAnnotations", "lineContext/showAnnotations"},
                  {"LineContextShowAnnotationLabels", "lineContext/showAnnotationLabels"},
                  {"LineContextShowMultipleLines", "lineContext/showMultipleLines"}};
    for (const auto& c : checks) {
        auto* box = child<QCheckBox>(window, c.box);
        // Flipping whatever state the box has guarantees a toggled signal without relying on the
        // defaults of the six boxes.
        const bool next = !box->isChecked();
        maps->calls.clear();
        box->setChecked(next);
        EXPECT_EQ(projectValue(c.key).toBool(), next) << c.box;
        // Stops the test on an empty list, since first() on the next line requires at least one
        // entry.
        ASSERT_FALSE(maps->calls.isEmpty()) << c.box;
        EXPECT_TRUE(maps->calls.first().startsWith(QStringLiteral("overlay "))) << c.box;
    }
    maps->calls.clear();
    window->commandModules().lineContextCommands().refreshTiles();
    EXPECT_EQ(maps->calls, QStringList{QStringLiteral("tiles 1")});
}

// Settings changed behind the column (the preferences dialog) show again, silently.
TEST_F(ColumnTest, StoredSectionSettingsShowAgainWithoutSignalsOrWrites)
{
    MainWindow* window = makeWindow(false);
    auto* invert = child<QCheckBox>(window, "InvertColoursCheck");
    auto* global = child<QRadioButton>(window, "SectionHistogramGlobalRadio");
    auto* histogram = child<QRadioButton>(window, "SectionHistogramMapRadio");
    auto* minSpin = child<QDoubleSpinBox>(window, "ColourDataMinSpin");
    auto* depth = child<QDoubleSpinBox>(window, "MaxSectionDepthSpin");
    auto* count = child<QComboBox>(window, "SectionCountCombo");
    auto* decimation = child<QComboBox>(window, "StationDecimationCombo");
    // The spies are attached before any setting changes, so they would also catch a signal sent
    // while the values are being stored.
    QSignalSpy invertSpy(invert, &QCheckBox::toggled);
    QSignalSpy globalSpy(global, &QRadioButton::toggled);
    QSignalSpy minSpy(minSpin, &QDoubleSpinBox::valueChanged);
    QSignalSpy countSpy(count, &QComboBox::currentIndexChanged);

    // An edit of the depth still pending is dropped.
    window->commandModules().sectionDisplayCommands().maxDepthChanged(300.0);
    // These values go straight into the store, past the commands, so the controls still show the
    // old ones. The depth of 6000 is deliberately beyond the limit that maxDepthChanged applies.
    setProjectValue("section/invertLut", false);
    setProjectValue("section/histogramEqualized", true);
    setProjectValue("section/histogramGlobal", true);
    setProjectValue("section/dataMin", -7.5);
    setProjectValue("project/sectionCount", 4);
    setProjectValue("section/stnDecimation", 6);
    setProjectValue("project/maxSectionDepth", 6000.0);
    // Saved so that the store is no longer dirty; a write made while the controls are refreshed
    // would then show up in isDirty.
    ASSERT_TRUE(store().save());
    sections->commands.clear();

    window->controlColumns().left().applySectionSettingsToControls();
    EXPECT_FALSE(invert->isChecked());
    EXPECT_TRUE(histogram->isChecked());
    EXPECT_TRUE(global->isChecked());
    EXPECT_TRUE(global->isEnabled());
    EXPECT_EQ(minSpin->value(), -7.5);
    EXPECT_EQ(count->currentText(), QStringLiteral("4"));
    EXPECT_EQ(decimation->currentText(), QStringLiteral("6"));
    // Only the display is limited: the box shows 5000 while the store keeps 6000, as the last
    // check confirms. Showing a setting must not rewrite it.
    EXPECT_EQ(depth->value(), 5000.0);
    // Counts cannot be negative, so a sum of 0 means that none of the four controls emitted.
    EXPECT_EQ(invertSpy.count() + globalSpy.count() + minSpy.count() + countSpy.count(), 0);
    EXPECT_TRUE(sections->commands.isEmpty());
    EXPECT_FALSE(store().isDirty());
    // The depth of 300 entered earlier must be forgotten by now. If it were still pending, this
    // commit would render again and replace the stored 6000.
    window->commandModules().sectionDisplayCommands().commitMaxDepth();
    EXPECT_TRUE(sections->commands.isEmpty());
    EXPECT_EQ(projectValue("project/maxSectionDepth").toDouble(), 6000.0);
}
