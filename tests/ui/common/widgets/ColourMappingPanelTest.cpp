/*
 * Exercises the colour mapping panel builder and the palette combo that sits in it, checking them
 * through the pointers the builder fills in and through the item data stored on the combo. The
 * panel tests switch options on and off and compare which widgets exist, in what order, and what
 * their callbacks report. The palette tests fill a combo from a folder, a selected path and a
 * default path, then look at item order, tooltips, previews and refills. Favourites sit in the
 * shared application settings, so tests that depend on them hold a guard that sets the list and
 * empties it again on exit. The last test puts panel, palette and real conductivity data together
 * for a dark screenshot.
 */
#include "ui/common/widgets/ColourMappingPanel.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/LutPresetCombo.h"

#include "core/PerfLog.h"
#include "heatmap/ColourTable.h"
#include "settings/AppSettings.h"
#include "ui/common/LutPalettes.h"

#include "ThemedScreenshot.h"
#include "common/Screenshot.h"
#include "common/TestSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using ui::ColourMappingPanelOptions;
using ui::ColourMappingPanelWidgets;

// Starts from the default options and forces the listed switches to one value. The title is not
// touched, so both all-on and all-off panels keep the default heading.
ColourMappingPanelOptions everyOption(bool on)
{
    ColourMappingPanelOptions o;
    o.paletteRow = o.rangeTools = o.focusButton = o.resetButton = o.extraPercentiles = on;
    o.autoButton = o.secondButtonRow = o.histogramArea = o.rangeModeButtons = on;
    o.histogramFileButtons = o.saveHistogramButton = on;
    return o;
}

ColourMappingPanelOptions allOff() { return everyOption(false); }
ColourMappingPanelOptions allOn() { return everyOption(true); }

// Button texts of one row, in layout order.
QStringList rowTexts(QWidget* row)
{
    // The row must already have a layout. Spacers and nested layouts give a null widget, which
    // qobject_cast passes through as null, so they drop out of the list and only push buttons
    // count.
    QStringList texts;
    for (int i = 0; i < row->layout()->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(row->layout()->itemAt(i)->widget()))
            texts << button->text();
    }
    return texts;
}

TEST(ColourMappingPanel, AllOptionsOffBuildsOnlyTheOptionsAndRangeRows)
{
    QWidget parent;
    ColourMappingPanelWidgets w;
    ui::CollapsiblePanel* panel = ui::buildColourMappingPanel(&parent, allOff(), w);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->toggleButton()->text(), QStringLiteral("Colour Mapping"));
    // Two layout items remain: the invert/linear/histogram options and the min/max row. An
    // optional row that left an empty container behind would raise this count.
    EXPECT_EQ(panel->contentLayout()->count(), 2);
    EXPECT_NE(w.invertCheck, nullptr);
    EXPECT_TRUE(w.linearRadio->isChecked());
    EXPECT_NE(w.histogramRadio, nullptr);
    EXPECT_NE(w.minimumSpin, nullptr);
    EXPECT_NE(w.maximumSpin, nullptr);
    // Converting to const void* lets pointers to unrelated widget classes share one loop. The
    // index streamed after the expectation tells which entry was unexpectedly built.
    const void* absent[] = {w.paletteCombo, w.paletteRow, w.browseButton, w.clearButton,
                            w.saveHistogramButton, w.globalRadio, w.individualRadio,
                            w.histogramFileResetButton, w.histogramFileBrowseButton,
                            w.rangeResetButton, w.percent100Button, w.percent98Button,
                            w.percent96Button, w.percent94Button, w.percent99_9Button,
                            w.percent99Button, w.autoButton, w.focusButton, w.resetButton,
                            w.histogramStack, w.histogram, w.categoricalTable};
    for (size_t i = 0; i < std::size(absent); ++i)
        EXPECT_EQ(absent[i], nullptr) << i;
}

TEST(ColourMappingPanel, PercentileRowsInOrder)
{
    // The three panels share this parent, but each block has its own widgets struct, so a pointer
    // left null by one build cannot be hidden by an earlier one.
    QWidget parent;
    {
        ColourMappingPanelWidgets w;
        // Default options leave out the 94, 96 and 98 percent buttons and Auto, yet still include
        // Focus and Reset.
        ui::buildColourMappingPanel(&parent, ColourMappingPanelOptions{}, w);
        EXPECT_EQ(rowTexts(w.percent99Button->parentWidget()),
                  (QStringList{"99%", "99.9%", "100%", "Focus", "Reset"}));
        EXPECT_EQ(w.percent94Button, nullptr);
        EXPECT_EQ(w.autoButton, nullptr);
    }
    {
        ColourMappingPanelOptions options = allOn();
        // Without the second row, Auto, Focus and Reset are appended to the percentile row instead
        // of being dropped. With it, the same three move to a row of their own, as the next block
        // checks.
        options.secondButtonRow = false;
        ColourMappingPanelWidgets w;
        ui::buildColourMappingPanel(&parent, options, w);
        EXPECT_EQ(rowTexts(w.percent99Button->parentWidget()),
                  (QStringList{"94%", "96%", "98%", "99%", "99.9%", "100%", "Auto", "Focus", "Reset"}));
    }
    {
        ColourMappingPanelWidgets w;
        ui::buildColourMappingPanel(&parent, allOn(), w);
        EXPECT_EQ(rowTexts(w.percent99Button->parentWidget()),
                  (QStringList{"94%", "96%", "98%", "99%", "99.9%", "100%"}));
        EXPECT_EQ(rowTexts(w.autoButton->parentWidget()), (QStringList{"Auto", "Focus", "Reset"}));

        // The percentiles and Auto are one exclusive choice; Focus and Reset are plain buttons.
        QButtonGroup* group = w.percent99Button->group();
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(group->exclusive());
        // Six percentiles plus Auto make seven. Auto belongs to the group even though it sits in
        // another row, so exclusivity cannot come from a shared parent widget.
        EXPECT_EQ(group->buttons().size(), 7);
        EXPECT_EQ(w.autoButton->group(), group);
        EXPECT_FALSE(w.focusButton->isCheckable());
        EXPECT_TRUE(w.percent99Button->styleSheet().contains(QLatin1String("palette(highlight)")));
        // The width is measured with the row's font metrics, not the button's own, and adds 10
        // pixels to the text.
        EXPECT_EQ(w.percent99_9Button->width(),
                  w.percent99_9Button->parentWidget()->fontMetrics().horizontalAdvance(QStringLiteral("99.9%")) + 10);
    }
}

TEST(ColourMappingPanel, RangeModeRowNeedsTheHistogramArea)
{
    QWidget parent;
    // The file buttons depend on the range mode row, which in turn depends on the histogram area.
    // In the third case the row and its file buttons are both requested but there is no histogram,
    // so neither appears; in the fourth the file buttons are requested without their row and are
    // left out as well.
    const struct {
        bool histogram, rangeMode, fileButtons;
        bool expectRow, expectFileButtons;
    } cases[] = {
        {true, true, true, true, true},
        {true, true, false, true, false},
        {false, true, true, false, false},
        {true, false, true, false, false},
    };
    for (const auto& c : cases) {
        ColourMappingPanelOptions options;
        options.histogramArea = c.histogram;
        options.rangeModeButtons = c.rangeMode;
        options.histogramFileButtons = c.fileButtons;
        ColourMappingPanelWidgets w;
        ui::buildColourMappingPanel(&parent, options, w);
        EXPECT_EQ(w.individualRadio != nullptr, c.expectRow);
        EXPECT_EQ(w.globalRadio != nullptr, c.expectRow);
        EXPECT_EQ(w.histogramFileBrowseButton != nullptr, c.expectFileButtons);
        if (c.expectRow) {
            EXPECT_TRUE(w.individualRadio->isChecked());
            EXPECT_TRUE(w.linearRadio->isChecked());  // separate groups
        }
        if (c.expectFileButtons) {
            // The icon's source path is kept in a dynamic property, so the test can identify the
            // icon without comparing pixels.
            EXPECT_EQ(w.histogramFileResetButton->property("themedIconPath").toString(),
                      QStringLiteral(":/app/icons/rotate-ccw.svg"));
            EXPECT_EQ(w.histogramFileBrowseButton->property("themedIconPath").toString(),
                      QStringLiteral(":/app/icons/file-search.svg"));
        }
    }
}

TEST(ColourMappingPanel, RangeRowAndHistogramArea)
{
    QWidget parent;
    ColourMappingPanelWidgets w;
    ColourMappingPanelOptions options;
    options.title = QStringLiteral("Colour mapping");
    auto* panel = ui::buildColourMappingPanel(&parent, options, w);
    EXPECT_EQ(panel->toggleButton()->text(), QStringLiteral("Colour mapping"));
    for (QDoubleSpinBox* box : {w.minimumSpin, w.maximumSpin}) {
        // Three decimals shown, or six significant digits below 0.01; twelve kept.
        EXPECT_EQ(box->decimals(), 12);
        // The first value needs six significant digits: 5.32486556e-05 becomes 0.0000532487.
        // Trailing zeros are dropped in that form, so -0.00062 stays short, while 1250.5 is padded
        // to three decimals. Zero is below 0.01 too, but is shown as 0.000.
        for (const auto& [value, text] : {std::pair{5.32486556039657e-05, "0.0000532487"}, std::pair{-0.00062, "-0.00062"},
                                          std::pair{1250.5, "1250.500"}, std::pair{0.0, "0.000"},
                                          std::pair{-0.004, "-0.004"}}) {
            box->setValue(value);
            EXPECT_EQ(box->text(), QString::fromLatin1(text)) << value;
            // The box rounds to twelve decimals, an error of at most 5e-13, so 1e-12 is enough.
            // The shortened text must not reduce the stored value: 5.32486556039657e-05 is kept as
            // 0.000053248656.
            EXPECT_NEAR(box->value(), value, 1e-12);
        }
        EXPECT_EQ(box->minimum(), -1e12);
        EXPECT_EQ(box->maximum(), 1e12);
        EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
        // With tracking off, typing a number reports one change when editing ends rather than one
        // for each keystroke.
        EXPECT_FALSE(box->keyboardTracking());
        // Only the right-align bit is tested; the vertical alignment may be anything.
        EXPECT_TRUE(box->alignment() & Qt::AlignRight);
        EXPECT_EQ(box->width(),
                  box->parentWidget()->fontMetrics().horizontalAdvance(QStringLiteral("-9999999999.999")) + 18);
    }
    EXPECT_EQ(w.rangeResetButton->toolTip(), QStringLiteral("Reset the min/max to the data limits"));
    // The button shows an icon and no text, so the tooltip doubles as the name that screen readers
    // announce.
    EXPECT_EQ(w.rangeResetButton->accessibleName(), w.rangeResetButton->toolTip());
    EXPECT_TRUE(w.rangeResetButton->text().isEmpty());
    EXPECT_EQ(w.rangeResetButton->width(), 24);

    EXPECT_EQ(w.paletteCombo->objectName(), QStringLiteral("LutPresetCombo"));
    EXPECT_EQ(w.clearButton->property("themedIconPath").toString(), QStringLiteral(":/app/icons/rotate-ccw.svg"));
    EXPECT_EQ(w.browseButton->property("themedIconPath").toString(), QStringLiteral(":/app/icons/file-search.svg"));
    EXPECT_EQ(w.histogram->objectName(), QStringLiteral("ColourHistogramWidget"));
    // The stack has to start on the histogram, not on the categorical table.
    EXPECT_EQ(w.histogramStack->currentWidget(), w.histogram);
    EXPECT_EQ(w.categoricalTable->objectName(), QStringLiteral("ColourCategoricalTable"));
    EXPECT_EQ(w.categoricalTable->horizontalHeaderItem(0)->text(), QStringLiteral("Value"));
    EXPECT_EQ(w.categoricalTable->horizontalHeaderItem(1)->text(), QStringLiteral("Colour"));
    EXPECT_EQ(w.categoricalTable->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(w.categoricalTable->minimumHeight(), 180);
}

TEST(ColourMappingPanel, EachCallbackFiresOnceWithItsValue)
{
    QWidget parent;
    ColourMappingPanelWidgets w;
    ui::buildColourMappingPanel(&parent, allOn(), w);
    // The items go in before the callbacks are connected. Filling an empty combo makes its first
    // item current and signals that change, which would otherwise be recorded as an extra palette
    // entry.
    w.paletteCombo->addItems({QStringLiteral("Default"), QStringLiteral("CET-L08")});

    QStringList calls;
    QList<double> percentiles;
    // Makes a handler that records a fixed name. The name is captured by value because the
    // parameter is gone by the time the handler runs, while the list is captured by reference so
    // that all handlers append to the same one.
    const auto note = [&calls](const QString& name) { return [&calls, name] { calls << name; }; };
    ui::ColourMappingPanelCallbacks c;
    c.paletteChosen = [&](int i) { calls << QStringLiteral("palette:%1").arg(i); };
    c.clearPalette = note(QStringLiteral("clear"));
    c.browsePalette = note(QStringLiteral("browse"));
    // QString::arg writes a bool as 1 or 0, which is why the expected entries read invert:1 and
    // linear:0.
    c.invertToggled = [&](bool on) { calls << QStringLiteral("invert:%1").arg(on); };
    c.linearToggled = [&](bool on) { calls << QStringLiteral("linear:%1").arg(on); };
    c.histogramToggled = [&](bool on) { calls << QStringLiteral("histogram:%1").arg(on); };
    c.minimumChanged = [&](double v) { calls << QStringLiteral("min:%1").arg(v); };
    c.maximumChanged = [&](double v) { calls << QStringLiteral("max:%1").arg(v); };
    c.resetRange = note(QStringLiteral("resetRange"));
    // Percentiles go to a separate list and are compared as numbers, so their order among the
    // other calls is not checked.
    c.percentile = [&](double p) { percentiles << p; };
    c.autoRange = note(QStringLiteral("auto"));
    c.focus = note(QStringLiteral("focus"));
    c.reset = note(QStringLiteral("reset"));
    c.rangeAdjusting = [&](double a, double b) { calls << QStringLiteral("adjusting:%1,%2").arg(a).arg(b); };
    c.rangeAdjustFinished = [&](double a, double b) { calls << QStringLiteral("finished:%1,%2").arg(a).arg(b); };
    w.connectCallbacks(c);

    w.paletteCombo->setCurrentIndex(1);
    w.clearButton->click();
    w.browseButton->click();
    w.invertCheck->setChecked(true);
    // One click on the exclusive pair yields two entries. Qt unchecks the previously checked
    // button before the new one reports its own change, so linear:0 comes before histogram:1.
    w.histogramRadio->setChecked(true);  // also unchecks Linear
    // A spin box signals only when its value really changes, so the values used here must differ
    // from the ones the panel starts with.
    w.minimumSpin->setValue(12.5);
    w.maximumSpin->setValue(480.25);
    w.rangeResetButton->click();
    for (QPushButton* b : {w.percent94Button, w.percent96Button, w.percent98Button, w.percent99Button,
                           w.percent99_9Button, w.percent100Button})
        b->click();
    w.autoButton->click();
    w.focusButton->click();
    w.resetButton->click();
    // The histogram's signals are emitted directly, which tests the wiring without simulating a
    // mouse drag.
    emit w.histogram->rangeAdjusting(1.5, 2.5);
    emit w.histogram->rangeAdjustFinished(3, 4);

    // Comparing the whole list at once catches missing, repeated and reordered calls alike.
    EXPECT_EQ(calls, (QStringList{"palette:1", "clear", "browse", "invert:1", "linear:0", "histogram:1",
                                  "min:12.5", "max:480.25", "resetRange", "auto", "focus", "reset",
                                  "adjusting:1.5,2.5", "finished:3,4"}));
    EXPECT_EQ(percentiles, (QList<double>{94, 96, 98, 99, 99.9, 100}));

    // Empty handlers are skipped.
    ColourMappingPanelWidgets other;
    ui::buildColourMappingPanel(&parent, allOn(), other);
    other.connectCallbacks(ui::ColourMappingPanelCallbacks{});
    other.percent99Button->click();
}

// Favourites live in the application settings; each test leaves them empty.
struct Favourites {
    explicit Favourites(const QStringList& paths) { set(paths); }
    // Runs on every way out of a test, including an early return from a failed ASSERT, so one
    // test's favourites do not reach the next.
    ~Favourites() { set({}); }
    // Static, so a test can replace the list halfway through while its guard object stays in
    // charge of the final clean-up.
    static void set(const QStringList& paths)
    {
        saveFavouriteLutPaths(settings::AppSettings::instance().io(), paths);
    }
};

const QString kBundled = QStringLiteral(":/app/lut");

QString itemTip(const QComboBox& combo, int index)
{
    return combo.itemData(index, Qt::ToolTipRole).toString();
}

TEST(LutPresetCombo, DefaultItemAndFolderEntries)
{
    Favourites none({});
    QComboBox combo;
    ui::populateLutCombo(&combo, kBundled, QString(), QString());
    // A loose lower bound that guards the lookups below; the folder scan test checks the exact
    // number of bundled palettes.
    ASSERT_GT(combo.count(), 80);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("Default"));
    EXPECT_EQ(itemTip(combo, 0), QStringLiteral("Use default palette\nUses built-in pseudocolor palette"));
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_TRUE(combo.isEnabled());
    EXPECT_EQ(combo.toolTip(), itemTip(combo, 0));
    EXPECT_EQ(combo.iconSize(), QSize(96, 14));
    const int l08 = combo.findText(QStringLiteral("CET-L08"));
    // findText gives -1 when nothing matches, and index 0 is the Default item, so a real folder
    // entry has to be above 0 before its data is read.
    ASSERT_GT(l08, 0);
    // The stored path is relative to the folder and is what gets saved; the resolved path is the
    // full location the palette is read from.
    EXPECT_EQ(combo.itemData(l08, ui::kLutStoredPathRole).toString(), QStringLiteral("CET-L08.csv"));
    EXPECT_EQ(combo.itemData(l08, ui::kLutResolvedPathRole).toString(), QStringLiteral(":/app/lut/CET-L08.csv"));
    EXPECT_EQ(itemTip(combo, l08), QStringLiteral("CET-L08\n:/app/lut/CET-L08.csv"));

    // The last argument is the default palette, the third is the selected one. The spaces around
    // the name check that it is trimmed before it is stored and resolved.
    ui::populateLutCombo(&combo, kBundled, QString(), QStringLiteral(" CET-L08.csv "));
    EXPECT_EQ(itemTip(combo, 0), QStringLiteral("Use default palette\nStored: CET-L08.csv\n"
                                                 "Resolved: :/app/lut/CET-L08.csv"));
    EXPECT_EQ(combo.itemData(0, ui::kLutDefaultPathRole).toString(), QStringLiteral("CET-L08.csv"));
    // Compares the left end of both previews at mid height. Column 0 lies outside the outline, so
    // it holds the plain first colour of the palette.
    EXPECT_EQ(combo.itemIcon(0).pixmap(QSize(96, 14)).toImage().pixel(0, 7),
              combo.itemIcon(l08).pixmap(QSize(96, 14)).toImage().pixel(0, 7));

    ui::populateLutCombo(&combo, kBundled, QString(), QStringLiteral("gone.lut"));
    // A default that cannot be found keeps its Stored line and simply has no Resolved line.
    EXPECT_EQ(itemTip(combo, 0), QStringLiteral("Use default palette\nStored: gone.lut"));

    // A folder with no palettes leaves "Default" alone, and the combo disabled.
    QTemporaryDir empty;
    ui::populateLutCombo(&combo, empty.path(), QString(), QString());
    EXPECT_EQ(combo.count(), 1);
    EXPECT_FALSE(combo.isEnabled());
}

TEST(LutPresetCombo, FavouritesComeFirstAndKeepUnresolvableOnes)
{
    // The first path resolves in the bundled folder and the second resolves nowhere, which gives
    // one favourite of each kind.
    Favourites favourites({QStringLiteral("CET-R1.csv"), QStringLiteral("nowhere/missing.lut")});
    QComboBox combo;
    ui::populateLutCombo(&combo, kBundled, QString(), QString());
    // Favourites follow Default in their saved order, so they take indexes 1 and 2, ahead of the
    // folder entries.
    EXPECT_EQ(combo.itemText(1), QStringLiteral("CET-R1"));
    EXPECT_EQ(combo.itemText(2), QStringLiteral("missing"));
    EXPECT_EQ(combo.itemData(2, ui::kLutStoredPathRole).toString(), QStringLiteral("nowhere/missing.lut"));
    EXPECT_TRUE(combo.itemData(2, ui::kLutResolvedPathRole).toString().isEmpty());
    const QImage builtIn = ui::lutPreviewPixmap(heatmap::buildDefaultColourTable()).toImage();
    // An unresolvable favourite shows the built-in table. Passing through the icon may change the
    // image format, so it is converted back before the pixels are compared.
    EXPECT_EQ(combo.itemIcon(2).pixmap(QSize(96, 14)).toImage().convertToFormat(builtIn.format()), builtIn);
    EXPECT_EQ(combo.property("lutFavourites").toStringList(),
              (QStringList{"CET-R1.csv", "nowhere/missing.lut"}));
    // The favourite is also a folder entry: it appears twice, the favourite matches first.
    ui::populateLutCombo(&combo, kBundled, QStringLiteral("CET-R1.csv"), QString());
    EXPECT_EQ(combo.currentIndex(), 1);
}

// Paths are case-sensitive: another spelling is another file, shown as a custom palette.
TEST(LutPresetCombo, SelectionMatchesPathsCaseSensitively)
{
    Favourites none({});
    QComboBox combo;
    ui::populateLutCombo(&combo, kBundled, QStringLiteral("CET-L08.csv"), QString());
    EXPECT_EQ(combo.currentText(), QStringLiteral("CET-L08"));

    ui::populateLutCombo(&combo, kBundled, QStringLiteral(":/app/lut/CET-L08.csv"), QString());
    EXPECT_EQ(combo.currentText(), QStringLiteral("CET-L08"));  // by its resolved path

    // Counted while a folder entry is selected, so no custom item is included.
    const int entries = combo.count();
    // Filling twice with the same unknown path checks that the custom item is replaced and not
    // piled up: the count is entries + 1 on both passes.
    for (int fill = 0; fill < 2; ++fill) {
        ui::populateLutCombo(&combo, kBundled, QStringLiteral("cet-l08.csv"), QString());
        EXPECT_EQ(combo.count(), entries + 1);
        EXPECT_EQ(combo.currentIndex(), combo.count() - 1);
        EXPECT_EQ(combo.currentText(), QString::fromUtf8("Custom \u2013 cet-l08"));
        EXPECT_EQ(itemTip(combo, combo.currentIndex()), QStringLiteral("Custom palette\nStored: cet-l08.csv"));
    }
    // The combo has been filled four times by now, yet it may carry only one refresh filter.
    EXPECT_EQ(combo.findChildren<ui::LutFavouritesRefreshFilter*>().size(), 1);
    EXPECT_TRUE(combo.property("lutRefreshInstalled").toBool());

    // A palette outside the folder that exists: custom, with its resolved path.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Survey ramp.csv"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("0,0,255\n255,0,0\n");
    // Closing flushes the two colours to disk, so the file is complete before the combo reads it.
    out.close();
    ui::populateLutCombo(&combo, kBundled, file, QString());
    EXPECT_EQ(combo.currentText(), QString::fromUtf8("Custom \u2013 Survey ramp"));
    // Both %1 markers are replaced by the one argument. An absolute path resolves to itself, so
    // the two lines show the same file.
    EXPECT_EQ(itemTip(combo, combo.currentIndex()),
              QStringLiteral("Custom palette\nStored: %1\nResolved: %1").arg(file));
}

// Shift alone does not move the combo's selection, so any change seen afterwards comes from a
// refill. sendEvent delivers at once and passes through installed event filters, so the result can
// be checked on the next line.
void pressKey(QComboBox& combo)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(&combo, &press);
}

TEST(LutPresetCombo, RefillsOnInputOnlyAfterTheFavouritesChanged)
{
    Favourites favourites({});
    QComboBox combo;
    ui::populateLutCombo(&combo, kBundled, QStringLiteral("CET-L08.csv"), QString());
    const int count = combo.count();
    // Overwrites the Default text as a probe: a refill would write Default again, so a surviving
    // marker proves that none took place.
    combo.setItemText(0, QStringLiteral("marker"));
    pressKey(combo);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("marker"));  // not refilled

    Favourites::set({QStringLiteral("CET-R2.csv")});
    pressKey(combo);
    // The new favourite adds one item because its folder entry stays in the list as well.
    EXPECT_EQ(combo.count(), count + 1);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("Default"));
    EXPECT_EQ(combo.itemText(1), QStringLiteral("CET-R2"));
    // The selected entry has moved down by one, so it must be found again by its path and not by
    // its old index.
    EXPECT_EQ(combo.currentText(), QStringLiteral("CET-L08"));  // the selection survives
}

TEST(LutPresetCombo, PreviewRamp)
{
    const QImage two = ui::lutPreviewPixmap({qRgb(255, 0, 0), qRgb(0, 0, 255)}).toImage();
    EXPECT_EQ(two.size(), QSize(96, 14));
    EXPECT_EQ(QColor(two.pixel(0, 7)), QColor(255, 0, 0));
    // The corner pixel has the pure end colour, which shows that the outline does not touch the
    // image edge.
    EXPECT_EQ(QColor(two.pixel(0, 0)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(two.pixel(95, 7)), QColor(0, 0, 255));
    const QColor middle(two.pixel(48, 7));
    // The ramp spans columns 0 to 95. At column 48, 255 * 48 / 95 gives 128 in integer arithmetic,
    // so red should be 127, give or take one for rounding.
    EXPECT_NEAR(middle.red(), 255 - 255 * 48 / 95, 1);
    // The outline sits one pixel inside the edges, black at alpha 60.
    EXPECT_LT(QColor(two.pixel(1, 7)).red(), 255);
    // Black at alpha 60 leaves 195/255 of the colour beneath, so full red becomes 195. The ramp
    // has already dropped slightly at column 1, which the tolerance of 2 absorbs.
    EXPECT_NEAR(QColor(two.pixel(1, 7)).red(), 255 * (255 - 60) / 255, 2);

    // A single colour has nothing to blend with and fills the ramp; an empty table gives a dark
    // grey one. Column 50 of row 7 lies inside the outline.
    const QImage one = ui::lutPreviewPixmap({qRgb(10, 200, 30)}).toImage();
    EXPECT_EQ(QColor(one.pixel(50, 7)), QColor(10, 200, 30));
    const QImage none = ui::lutPreviewPixmap({}).toImage();
    EXPECT_EQ(QColor(none.pixel(50, 7)), QColor(Qt::darkGray));
}

TEST(LutPresetCombo, FolderScanAndPreviewPaths)
{
    QTemporaryDir dir;
    // A failed ASSERT here leaves only the lambda, not the test. The file is closed when the local
    // QFile goes out of scope, so its content is on disk before the scan.
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write(QStringLiteral("b.lut"), "0 0 0 0\n1 255 255 255\n");
    write(QStringLiteral("A.csv"), "0,0,255\n255,255,0\n");
    write(QStringLiteral("c.txt"), "not a palette\n");
    write(QStringLiteral("notes.md"), "# palettes\n");
    // A directory with a palette extension must be skipped, just as notes.md is for its extension.
    QDir(dir.path()).mkdir(QStringLiteral("nested.csv"));

    const QList<ui::LutPreviewEntry> entries = ui::scanLutFolder(dir.path());
    QStringList names, stored;
    for (const auto& e : entries) {
        names << e.displayName;
        stored << e.storedPath;
        EXPECT_EQ(e.preview.size(), QSize(96, 14));
    }
    // The files were written as b, A, c, so this order comes from the scan's sorting.
    EXPECT_EQ(names, (QStringList{"A", "b", "c"}));
    EXPECT_EQ(stored, (QStringList{"A.csv", "b.lut", "c.txt"}));
    EXPECT_EQ(entries.first().resolvedPath, QDir::cleanPath(dir.filePath(QStringLiteral("A.csv"))));
    // Unreadable palettes still appear, with the built-in table as preview.
    EXPECT_EQ(entries.last().preview.toImage(),
              ui::lutPreviewPixmap(heatmap::buildDefaultColourTable()).toImage());

    // An empty path and a folder that does not exist both give an empty list.
    EXPECT_TRUE(ui::scanLutFolder(QString()).isEmpty());
    EXPECT_TRUE(ui::scanLutFolder(dir.filePath(QStringLiteral("missing"))).isEmpty());
    EXPECT_EQ(ui::scanLutFolder(kBundled).size(), 87);

    EXPECT_EQ(ui::resolveLutPreviewPath(QStringLiteral(" A.csv "), dir.path()),
              QDir::cleanPath(dir.filePath(QStringLiteral("A.csv"))));
    EXPECT_TRUE(ui::resolveLutPreviewPath(QStringLiteral("   "), dir.path()).isEmpty());
    // The name is not in the temporary folder, so the lookup falls back to the bundled palettes.
    EXPECT_EQ(ui::resolveLutPreviewPath(QStringLiteral("CET-L08.csv"), dir.path()),
              QStringLiteral(":/app/lut/CET-L08.csv"));
    EXPECT_FALSE(ui::lutPreviewIcon(QStringLiteral("A.csv"), dir.path()).isNull());
}

TEST(LutPresetCombo, ResourcePalettesAreReadOncePerRun)
{
    // The cache is a child of the application object and outlives single tests. Removing it makes
    // the first call below a miss whichever tests ran before; deleting null does nothing if it was
    // never created.
    delete QCoreApplication::instance()->findChild<QObject*>(QStringLiteral("BundledLutCache"));
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("perf.csv"));
    setPerfCsvPath(csv);
    const auto first = ui::collectLutEntries(kBundled);
    const auto second = ui::collectLutEntries(kBundled);
    // The three calls fix the expected log: the first reads the resources, the second finds them
    // cached, and the last scans an ordinary folder, which counts as not bundled.
    ui::collectLutEntries(dir.path());
    setPerfCsvPath(QString());
    EXPECT_EQ(first.size(), 87);
    EXPECT_EQ(second.size(), 87);
    EXPECT_NE(QCoreApplication::instance()->findChild<QObject*>(QStringLiteral("BundledLutCache")), nullptr);

    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList details;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.contains("ui.lut.collectEntries"))
            continue;
        for (const char* detail : {"bundled=1 cache=miss", "bundled=1 cache=hit", "bundled=0 cache=miss"}) {
            if (line.contains(detail))
                details << QString::fromLatin1(detail);
        }
    }
    // Exact list equality also fails if a collection ran more often than expected or was logged in
    // another order.
    EXPECT_EQ(details, (QStringList{"bundled=1 cache=miss", "bundled=1 cache=hit", "bundled=0 cache=miss"}));
}

// Conductivity (mS/m) of every layer of the Musgrave SkyTEM lines, NULLs left out.
QVector<double> musgraveConductivity()
{
    // If the file cannot be opened the list comes back empty, which the caller's size check turns
    // into a failure.
    QVector<double> values;
    QFile file(testsupport::testDataDir() + QStringLiteral("/gdf2/Mugrave_WB_MGA52.dat"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    // Conductivities start at index 42 and fill the 30 fields up to index 71.
    constexpr int kFirstCon = 12 + 30;  // twelve scalars, then 30 layer elevations
    while (!file.atEnd()) {
        // simplified() trims the line and reduces runs of spaces to one, so splitting yields no
        // empty fields and the column indexes stay right.
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        for (int i = kFirstCon; i < kFirstCon + 30 && i < fields.size(); ++i) {
            const double value = fields[i].toDouble();
            // Exact comparison works because the file's NULL text and this literal parse to the
            // same double.
            if (value != -9999999.99999)
                values.append(value);
        }
    }
    return values;
}

TEST(ColourMappingPanel, DarkPanelWithEveryOption)
{
    const QVector<double> values = musgraveConductivity();
    ASSERT_GT(values.size(), 500);
    // Set before any widget is created, so the whole panel is built under the dark theme.
    testsupport::ScopedTheme theme(ApplicationThemeMode::Dark);
    Favourites none({});

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    ColourMappingPanelWidgets w;
    layout->addWidget(ui::buildColourMappingPanel(&window, allOn(), w));
    ui::populateLutCombo(w.paletteCombo, kBundled, QStringLiteral("CET-R1.csv"), QString());
    ASSERT_EQ(w.paletteCombo->currentText(), QStringLiteral("CET-R1"));
    const LutColourTable colours = readLutFile(QStringLiteral(":/app/lut/CET-R1.csv"));
    ASSERT_FALSE(colours.isEmpty());

    // The first call has no limits and only loads the data, because percentileRange needs values
    // to work on. The second passes the limits it returned.
    w.histogram->setValues(values.constData(), values.size(), 1, 100, colours, std::nullopt,
                           std::nullopt, QColor(), QColor(), false);
    double low = 0, high = 0;
    ASSERT_TRUE(w.histogram->percentileRange(99.0, low, high));
    w.histogram->setValues(values.constData(), values.size(), 1, 100, colours, low, high, QColor(),
                           QColor(), false);
    // No callbacks are connected in this test, so the spin boxes and the 99% button are set by
    // hand to agree with the histogram.
    w.minimumSpin->setValue(low);
    w.maximumSpin->setValue(high);
    w.percent99Button->setChecked(true);
    window.resize(400, 520);
    window.show();
    EXPECT_TRUE(w.linearRadio->isChecked());
    EXPECT_TRUE(w.percent99Button->isChecked());
    EXPECT_TRUE(w.histogram->hasData());
    testsupport::saveScreenshot(&window, QStringLiteral("colour-mapping-panel-dark"));
}

}  // namespace
