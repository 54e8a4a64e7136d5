/*
 * Tests the rows and pages of the import dialog: the output folder and its mode, the TEM component
 * rows with their gate times, the auxiliary rows, and the mapping of header names to fields.
 * TemTimesDialog is tested both through the import dialog and by itself. Most checks load a
 * generated survey or a small CSV, select columns by position and read the rows back. Modal
 * windows block the call that opens them, so their handler is set up with onModal() before the
 * click.
 */
#include "ui/import/ImportDialog.h"
#include "ui/import/TemTimesDialog.h"

#include "../common/QtPrinters.h"
#include "common/Screenshot.h"
#include "common/TestSupport.h"
#include "ImportDialogFixtures.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <locale>
#include <memory>

using core::archive::ImportRole;
using ui::ImportDialog;
using ui::TemTimesDialog;
using namespace importtest;

namespace {

// An ASSERT here returns from this helper alone; the calling test goes on, with the failure
// recorded.
void loadRowsSurvey(ImportDialog& dialog)
{
    dialog.setSourcePath(survey().csv);
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
}

}  // namespace

TEST(ImportDialogDestination, SuggestedOutputFolders)
{
    QTemporaryDir dir;
    // The folders exist before the calls, so the suggestions are made for real directories.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("survey")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("tessaron")));
    // A source file suggests a "Tessaron" folder beside it. If the file already lies in a folder
    // of that name, in whatever case, that folder is taken and none is nested in it. Without a
    // source the base folder is used.
    const struct {
        QString source;
        QString base;
        QString expected;
    } cases[] = {
        {dir.filePath(QStringLiteral("survey/a.csv")), QString(), dir.filePath(QStringLiteral("survey/Tessaron"))},
        {dir.filePath(QStringLiteral("tessaron/a.csv")), QString(), dir.filePath(QStringLiteral("tessaron"))},
        {QString(), dir.filePath(QStringLiteral("survey")), dir.filePath(QStringLiteral("survey/Tessaron"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::suggestedOutputFolder(c.source, c.base), c.expected) << c.source.toStdString();
}

TEST(ImportDialogDestination, TypedFolderSurvivesANewProjectFolder)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("one"));
    QDir(dir.path()).mkpath(QStringLiteral("two"));
    ImportDialog dialog;
    auto* output = child<QLineEdit>(dialog, "outputPathEdit");
    dialog.setProjectFolder(dir.filePath(QStringLiteral("one")));
    EXPECT_EQ(output->text(), dir.filePath(QStringLiteral("one/Tessaron")));
    dialog.setProjectFolder(dir.filePath(QStringLiteral("two")));
    EXPECT_EQ(output->text(), dir.filePath(QStringLiteral("two/Tessaron")));  // the old suggestion moves on
    // Text that differs from the last suggestion counts as the user's own and is kept from here
    // on.
    output->setText(dir.filePath(QStringLiteral("mine")));
    dialog.setProjectFolder(dir.filePath(QStringLiteral("one")));
    EXPECT_EQ(output->text(), dir.filePath(QStringLiteral("mine")));
}

// Follows the rules between the radio buttons: the modes need an output folder, and the choice of
// Update rules out snapping to the closest.
TEST(ImportDialogDestination, RadioRules)
{
    ImportDialog dialog;
    auto* output = child<QLineEdit>(dialog, "outputPathEdit");
    auto* append = child<QRadioButton>(dialog, "appendRadio");
    auto* update = child<QRadioButton>(dialog, "updateRadio");
    auto* overwrite = child<QRadioButton>(dialog, "overwriteRadio");
    auto* none = child<QRadioButton>(dialog, "snapNoneRadio");
    auto* closest = child<QRadioButton>(dialog, "snapClosestRadio");
    EXPECT_FALSE(append->isEnabled());
    output->setFocus();
    // Key clicks go through the line edit as typing does, unlike setText(), which does not emit
    // textEdited.
    QTest::keyClicks(output, QStringLiteral("/tmp/x"));
    for (QRadioButton* r : {append, update, overwrite, child<QRadioButton>(dialog, "extendRadio")})
        EXPECT_TRUE(r->isEnabled());
    closest->setChecked(true);
    update->setChecked(true);
    // Update switches the closest option off, and since a disabled button must not stay checked,
    // the choice falls back to none.
    EXPECT_FALSE(closest->isEnabled());
    EXPECT_TRUE(none->isChecked());
    append->setChecked(true);
    EXPECT_TRUE(closest->isEnabled());
    // Append makes the option available again but does not bring back the earlier choice.
    EXPECT_TRUE(none->isChecked());
    overwrite->setChecked(true);
    output->selectAll();
    // With the folder gone, the mode returns to Append and the others are disabled, so Overwrite
    // can't remain chosen unseen.
    QTest::keyClick(output, Qt::Key_Delete);
    EXPECT_TRUE(append->isChecked());
    EXPECT_FALSE(overwrite->isChecked());
    EXPECT_FALSE(overwrite->isEnabled());
    EXPECT_FALSE(none->isEnabled());
}

TEST(ImportDialogDestination, CurrentProjectModeAndStationDefinitions)
{
    QTemporaryDir dir;
    ImportDialog dialog;
    loadRowsSurvey(dialog);
    // The temporary path may contain a symbolic link. With the canonical path the comparison below
    // holds whether or not the dialog resolves it.
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    // Called after a preview is loaded, so it also has to replace the label and folder that the
    // preview may have filled in.
    dialog.configureForCurrentProject(folder, QStringLiteral("Open project"), QStringLiteral("EPSG:28352"),
                                      std::make_shared<core::StationDefinitionSet>());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import Data into Current Project"));
    EXPECT_EQ(child<QLineEdit>(dialog, "outputPathEdit")->text(), folder);
    EXPECT_FALSE(child<QLineEdit>(dialog, "outputPathEdit")->isEnabled());
    EXPECT_FALSE(child<QToolButton>(dialog, "browseOutputButton")->isEnabled());
    EXPECT_TRUE(child<QLabel>(dialog, "outputStatusLabel")->isHidden());
    EXPECT_TRUE(child<QRadioButton>(dialog, "overwriteRadio")->isHidden());
    EXPECT_TRUE(child<QCheckBox>(dialog, "legacyOutputsCheck")->isHidden());
    // A later preview keeps the fixed label and folder.
    dialog.setSourcePath(survey().csv);
    // Reloading normally refreshes suggestions, but in this mode the label and the folder belong
    // to the open project.
    dialog.reloadPreview();
    EXPECT_EQ(child<QLineEdit>(dialog, "projectLabelEdit")->text(), QStringLiteral("Open project"));
    EXPECT_EQ(child<QLineEdit>(dialog, "outputPathEdit")->text(), folder);
    child<QTabWidget>(dialog, "mainTabs")->setCurrentIndex(2);
    dialog.show();
    testsupport::saveScreenshot(&dialog, QStringLiteral("import-dialog-output-current-project"));

    // Station definitions: an empty start station gives 1000, an azimuth of 370 gives 10.
    child<QCheckBox>(dialog, "stationAlongLineDistance")->setChecked(true);
    child<ui::FloatInputWidget>(dialog, "stationStart")->lineEdit()->clear();
    EXPECT_EQ(dialog.stationDefinitions()->value(QString()).startStation, 1000.0);
    child<QCheckBox>(dialog, "stationCustom")->setChecked(true);
    auto* azimuth = child<QDoubleSpinBox>(dialog, "stationAzimuth");
    azimuth->setRange(0.0, 720.0);  // the wrapping box keeps 0..360; the reader must fold larger angles too
    azimuth->setValue(370.0);
    // 370 is folded into one turn: 370 - 360 = 10.
    EXPECT_DOUBLE_EQ(dialog.stationDefinitions()->value(QString()).azimuthDegrees, 10.0);
}

// Walks one component row through its states: the channel count follows the start and end columns,
// and the look of the times button follows the comparison between that count and the number of
// times.
TEST(ImportDialogTemRows, ChannelCountsTimesAndButtons)
{
    ImportDialog dialog;
    loadRowsSurvey(dialog);
    const ImportDialog::TemComponentRow& row = dialog.temComponentRows().at(0);
    dialog.selectColumnByIndex(row.startCombo, kEmzColumn);
    EXPECT_EQ(row.idEdit->text(), QStringLiteral("EMZ"));  // untyped ids follow the array base
    // The arrays are collapsed, so the start column alone stands for the 30 gates of EMZ.
    EXPECT_EQ(dialog.componentChannelCount(row), 30);
    child<QRadioButton>(dialog, "expandArraysRadio")->setChecked(true);
    dialog.selectColumnByIndex(row.endCombo, kEmzColumn + 10);
    // Both ends count: columns 71 to 81 are 11 channels.
    EXPECT_EQ(dialog.componentChannelCount(row), 11);
    dialog.selectColumnByIndex(row.endCombo, kEmzColumn - 3);
    // An end before the start, here 68 against 71, is not taken as a range; the count falls back
    // to the whole array.
    EXPECT_EQ(dialog.componentChannelCount(row), 30);
    // Back to no end column, so that the row has 30 channels again for the checks of the times.
    dialog.selectColumnByIndex(row.endCombo, -1);

    // 20 times against 30 channels: the button turns red and copying is barred, but the times can
    // still be viewed.
    dialog.setComponentTimes(0, QList<double>(20, 0.1));
    EXPECT_EQ(row.timesButton->text(), QStringLiteral("Times (20)"));
    EXPECT_EQ(row.timesButton->styleSheet(), QStringLiteral("color: #b71c1c;"));
    EXPECT_FALSE(row.copyTimesButton->isEnabled());
    EXPECT_TRUE(row.viewTimesButton->isEnabled());
    // Columns 71 to 100 are 30 channels as before, yet the times go, because they were given for
    // another choice of columns.
    dialog.selectColumnByIndex(row.endCombo, kEmzColumn + 29);  // a new end column empties the times
    EXPECT_EQ(row.timesButton->text(), QStringLiteral("Times..."));
    EXPECT_TRUE(dialog.temComponentRows().at(0).timesMs.isEmpty());

    // A typed id stays when the start column changes.
    row.idEdit->setFocus();
    QTest::keyClicks(row.idEdit, QStringLiteral("Hz"));
    dialog.selectColumnByIndex(row.startCombo, kEmxColumn);
    // The keys were added to the "EMZ" already in the field. From then on the id counts as typed,
    // so the new start column does not turn it into EMX.
    EXPECT_EQ(row.idEdit->text(), QStringLiteral("EMZHz"));
}

TEST(ImportDialogTemRows, InvertFlipsTheFactorText)
{
    ImportDialog dialog;
    loadRowsSurvey(dialog);
    const ImportDialog::TemComponentRow& row = dialog.temComponentRows().at(0);
    const struct {
        // The sign is changed in the text itself, so 1e12 keeps its exponent form. Empty text,
        // zero and text that is no number have no sign worth flipping and give -1.
        QString in;
        QString out;
    } cases[] = {{"1e12", "-1e12"}, {"-0.5", "0.5"}, {"+2", "-2"}, {"", "-1"}, {"0", "-1"}, {"abc", "-1"}};
    for (const auto& c : cases) {
        row.factorEdit->setText(c.in);
        row.invertButton->click();
        EXPECT_EQ(row.factorEdit->text(), c.out) << c.in.toStdString();
    }
}

TEST(ImportDialogTemRows, CopyAndViewTimes)
{
    ImportDialog dialog;
    loadRowsSurvey(dialog);
    dialog.show();
    // Adding a row opens the panel it lands in.
    auto* panel = child<ui::CollapsiblePanel>(dialog, "temComponentsPanel");
    // Closed first, so that the check after the click proves that adding a row opens it.
    panel->setExpanded(false);
    child<QToolButton>(dialog, "addComponentButton")->click();
    EXPECT_TRUE(panel->isExpanded());
    child<QToolButton>(dialog, "addComponentButton")->click();
    child<QToolButton>(dialog, "addComponentButton")->click();
    const QList<ImportDialog::TemComponentRow>& rows = dialog.temComponentRows();
    // The row the dialog starts with and the three added ones.
    ASSERT_EQ(rows.size(), 4);
    dialog.selectColumnByIndex(rows.at(0).startCombo, kEmzColumn);
    dialog.selectColumnByIndex(rows.at(1).startCombo, kEmxColumn);
    dialog.selectColumnByIndex(rows.at(2).startCombo, kEmyColumn);
    // The end column of the last row lies inside the EMY array and has no entry of its own while
    // arrays are collapsed.
    child<QRadioButton>(dialog, "expandArraysRadio")->setChecked(true);
    dialog.selectColumnByIndex(rows.at(3).startCombo, kEmyColumn);
    // Columns 131 to 140: 10 channels, so this row does not fit the 30 times of the first.
    dialog.selectColumnByIndex(rows.at(3).endCombo, kEmyColumn + 9);
    QList<double> times;
    for (int i = 0; i < 30; ++i)
        times.append(0.01 * (i + 1));
    dialog.setComponentTimes(0, times);

    // Two targets with 30 channels; unchecking both reports it.
    QStringList offered;
    QString reported;
    // Set up before the click on the copy button, which does not return until the chooser closes.
    // The handler runs from a timer inside the chooser's event loop.
    onModal("QDialog", [&](QWidget* chooser) {
        testsupport::saveScreenshot(chooser, QStringLiteral("import-dialog-copy-times"));
        for (QCheckBox* box : chooser->findChildren<QCheckBox*>()) {
            offered.append(box->text());
            box->setChecked(false);
        }
        // Nested for the same reason: the click on OK opens the message box and waits for it, so
        // its handler must be pending by then.
        onModal("QMessageBox", [&](QWidget* box) {
            reported = static_cast<QMessageBox*>(box)->text();
            box->close();
        });
        chooser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    rows.at(0).copyTimesButton->click();
    // EMY stands here once, for row 2. Row 3 also reads EMY but has 10 channels and is not
    // offered.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("EMX"), QStringLiteral("EMY")}));
    EXPECT_EQ(reported, QStringLiteral("No target components selected."));

    // onModal() serves one window, so the second chooser needs a new handler. This time the boxes
    // stay as they come, checked, and both targets receive the times.
    onModal("QDialog", [](QWidget* chooser) {
        chooser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    rows.at(0).copyTimesButton->click();
    EXPECT_EQ(rows.at(1).timesMs, times);
    EXPECT_EQ(rows.at(2).timesMs, times);
    // Not offered, so the copy leaves it without times.
    EXPECT_TRUE(rows.at(3).timesMs.isEmpty());

    QString shown;
    onModal("QMessageBox", [&](QWidget* box) {
        shown = static_cast<QMessageBox*>(box)->text();
        box->close();
    });
    // The lists are centres, starts and ends, in this order. The width is worked out from the last
    // two: 0.15 - 0.05 = 0.1.
    dialog.setComponentTimes(3, {0.1, 0.25}, {0.05, 0.2}, {0.15, 0.3});
    rows.at(3).viewTimesButton->click();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("EMY\n\nCentre (ms)\tStart (ms)\tEnd (ms)\tWidth (ms)\n0.1\t0.05\t0.15\t0.1")))
        << shown.toStdString();
    // With centres alone there are no gate edges to show, so the view is a plain list and not a
    // table.
    dialog.setComponentTimes(3, {0.1, 0.25});
    onModal("QMessageBox", [&](QWidget* box) {
        shown = static_cast<QMessageBox*>(box)->text();
        box->close();
    });
    rows.at(3).viewTimesButton->click();
    EXPECT_EQ(shown, QStringLiteral("EMY\n\n0.1, 0.25"));
}

// Covers both ways into the times dialog, from a row's own button and from the button for all
// components, after the case where no samples column is chosen.
TEST(ImportDialogTemRows, SetTimesThroughTheTimesDialog)
{
    ImportDialog dialog;
    QString reported;
    onModal("QMessageBox", [&](QWidget* box) {
        reported = static_cast<QMessageBox*>(box)->text();
        box->close();
    });
    // No source is loaded, so no row has a start column. The dialog must say so instead of opening
    // an empty times dialog.
    dialog.setTimesForAllComponents();
    EXPECT_EQ(reported, QStringLiteral("Select a TEM samples column before setting times."));

    loadRowsSurvey(dialog);
    dialog.selectColumnByIndex(dialog.temComponentRows().at(0).startCombo, kEmzColumn);
    // inherits() compares names as the meta-object gives them, so the namespace is part of the
    // name.
    onModal("ui::TemTimesDialog", [](QWidget* times) {
        EXPECT_EQ(times->windowTitle(), QStringLiteral("Set TEM Times"));
        QStringList values;
        // 30 values, one for each gate of EMZ: 0.01, 0.02 and so on up to 0.3.
        for (int i = 0; i < 30; ++i)
            values.append(QString::number(0.01 * (i + 1)));
        times->findChild<QPlainTextEdit*>(QStringLiteral("temTimesInputEdit"))->setPlainText(values.join(' '));
        times->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    dialog.temComponentRows().at(0).timesButton->click();
    EXPECT_EQ(dialog.temComponentRows().at(0).timesMs.size(), 30);
    // The count now matches the channels, so copying is allowed and the red colour is gone.
    EXPECT_TRUE(dialog.temComponentRows().at(0).copyTimesButton->isEnabled());
    EXPECT_TRUE(dialog.temComponentRows().at(0).timesButton->styleSheet().isEmpty());

    // "Set Times..." sets them for every component.
    onModal("ui::TemTimesDialog", [](QWidget* times) {
        QStringList values;
        for (int i = 0; i < 30; ++i)
            values.append(QString::number(0.02 * (i + 1)));
        times->findChild<QPlainTextEdit*>(QStringLiteral("temTimesInputEdit"))->setPlainText(values.join(' '));
        times->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    child<QToolButton>(dialog, "setTimesButton")->click();
    ASSERT_EQ(dialog.temComponentRows().at(0).timesMs.size(), 30);
    // The earlier first time was 0.01; 0.02 shows that the new list replaced the old one.
    EXPECT_EQ(dialog.temComponentRows().at(0).timesMs.at(0), 0.02);
}

// Fills the pages with a realistic survey and takes pictures of them. Apart from one name check it
// relies on the picture for its result.
TEST(ImportDialogPictures, FieldsAndOutputOnASurvey)
{
    QTemporaryDir out;
    ImportDialog dialog;
    loadRowsSurvey(dialog);
    // Columns 0, 2, 3 and 4 of the survey are Line, Easting, Northing and Elevation.
    dialog.selectColumnByIndex(dialog.requiredFieldRows().at(0).combo, 0);
    dialog.selectColumnByIndex(dialog.requiredFieldRows().at(2).combo, 2);
    dialog.selectColumnByIndex(dialog.requiredFieldRows().at(3).combo, 3);
    dialog.selectColumnByIndex(dialog.optionalFieldRows().at(0).combo, 4);
    // Two more rows beside the one the dialog starts with, for EMZ, EMX and EMY.
    dialog.addTemComponentRow();
    dialog.addTemComponentRow();
    for (int i = 0; i < 3; ++i)
        dialog.selectColumnByIndex(dialog.temComponentRows().at(i).startCombo, QList<int>{kEmzColumn, kEmxColumn, kEmyColumn}.at(i));
    // 20 times for 30 channels, so that the second row shows the mismatch colour in the picture.
    dialog.setComponentTimes(1, QList<double>(20, 0.1));
    // Starts at 1 because one auxiliary row is already there; six are needed for columns 5 to 10.
    for (int i = 1; i < 6; ++i)
        dialog.addAuxiliaryRow();
    for (int i = 0; i < 6; ++i)
        dialog.selectColumnByIndex(dialog.auxiliaryRows().at(i).columnCombo, 5 + i);
    // Nothing was typed here: the name follows the header of column 8.
    EXPECT_EQ(dialog.auxiliaryRows().at(3).nameEdit->text(), QStringLiteral("MagTMI"));
    dialog.show();
    child<QTabWidget>(dialog, "mainTabs")->setCurrentIndex(1);
    testsupport::saveScreenshot(&dialog, QStringLiteral("import-dialog-fields-survey"));
    auto* scroll = dialog.findChild<QScrollArea*>();
    // ensureWidgetVisible() scrolls no further than it must, so the order of these two calls
    // decides the final position: the TEM panel is in view last.
    scroll->ensureWidgetVisible(child<QWidget>(dialog, "auxiliaryPanel"), 0, 0);
    scroll->ensureWidgetVisible(child<QWidget>(dialog, "temComponentsPanel"), 0, 0);
    testsupport::saveScreenshot(&dialog, QStringLiteral("import-dialog-fields-tem-auxiliary"));
    child<QLineEdit>(dialog, "outputPathEdit")->setText(out.filePath(QStringLiteral("new-project")));
    // Brings the folder status up to date for the picture. The folder "new-project" has not been
    // created.
    dialog.updateOutputFolderStatus();
    child<QTabWidget>(dialog, "mainTabs")->setCurrentIndex(2);
    testsupport::saveScreenshot(&dialog, QStringLiteral("import-dialog-output-new-folder"));
    child<QTabWidget>(dialog, "mainTabs")->setCurrentIndex(0);
    testsupport::saveScreenshot(&dialog, QStringLiteral("import-dialog-input-survey"));
}

// Checks how sample counts are written, which components start out checked, and how the status
// sums up problems of several components.
TEST(TemTimesDialogTest, ComponentsAreSortedAndOnlyALoneOneIsChecked)
{
    EXPECT_EQ(ui::formatSampleCounts({}), QStringLiteral("N/A"));
    EXPECT_EQ(ui::formatSampleCounts({30}), QStringLiteral("30"));
    // Four counts are listed; the rest is cut to an ellipsis.
    EXPECT_EQ(ui::formatSampleCounts({1, 2, 3, 4, 5}), QStringLiteral("Varies (1, 2, 3, 4, …)"));

    TemTimesDialog single({{QStringLiteral("0"), QStringLiteral("Z"), 0, 0, 0, {3}}});
    auto* input = child<QPlainTextEdit>(single, "temTimesInputEdit");
    auto* status = child<QLabel>(single, "temTimesStatusLabel");
    input->setPlainText(QStringLiteral("0.1 0.2 0.3"));
    // The single component needed no click to be included: with nothing else to choose, it starts
    // out checked.
    EXPECT_EQ(status->text(), QStringLiteral("Parsed 3 gate times (ms). Applying to 1 component(s)."));
    EXPECT_TRUE(status->styleSheet().isEmpty());

    TemTimesDialog several({{QStringLiteral("b"), QStringLiteral("beta"), 0, 0, 0, {3}},
                            {QStringLiteral("a"), QStringLiteral("Alpha"), 0, 0, 0, {2, 3}},
                            {QStringLiteral("c"), QStringLiteral("alpha"), 0, 0, 0, {}}});
    auto* tree = several.findChild<QTreeWidget*>(QStringLiteral("temTimesComponentTree"));
    ASSERT_NE(tree, nullptr);
    QStringList order;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        order.append(tree->topLevelItem(i)->text(0));
        // With several components the user has to pick, so none is checked at first.
        EXPECT_EQ(tree->topLevelItem(i)->checkState(0), Qt::Unchecked);
    }
    // Sorted by name without regard to case: both spellings of alpha come before beta, although
    // beta was given first.
    EXPECT_EQ(order, (QStringList{QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral("beta")}));
    child<QPlainTextEdit>(several, "temTimesInputEdit")->setPlainText(QStringLiteral("1 2"));
    // The two times are valid, but there is nothing to apply them to, and that message comes
    // first.
    EXPECT_EQ(child<QLabel>(several, "temTimesStatusLabel")->text(),
              QStringLiteral("Select at least one TEM component to update."));
    // Checking an item refreshes the status, so the text need not be entered again.
    for (int i = 0; i < 3; ++i)
        tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
    // One sentence for each component, in tree order. Two times are given: Alpha was recorded with
    // 2 and with 3 samples, alpha with none, and beta with 3.
    EXPECT_EQ(child<QLabel>(several, "temTimesStatusLabel")->text(),
              QStringLiteral("Alpha has varying sample counts (Varies (2, 3)).  alpha has no samples recorded.  beta "
                             "expects 3 samples, got 2."));
}

// Runs a table of inputs through one dialog; the last entry is valid, and the parsed view is
// checked on it afterwards.
TEST(TemTimesDialogTest, ParseErrorsAndPairs)
{
    TemTimesDialog dialog({{QStringLiteral("0"), QStringLiteral("Z"), 0, 0, 0, {2}}});
    auto* input = child<QPlainTextEdit>(dialog, "temTimesInputEdit");
    auto* format = child<QComboBox>(dialog, "temTimesFormatCombo");
    auto* units = child<QComboBox>(dialog, "temTimesUnitsCombo");
    auto* status = child<QLabel>(dialog, "temTimesStatusLabel");
    auto* view = child<QPlainTextEdit>(dialog, "temTimesParsedView");
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    // The format is matched with the combo's data, not its visible text. The expected status also
    // decides whether OK is enabled: it is for texts that start with "Parsed".
    const struct {
        const char* format;
        QString text;
        QString status;
    } cases[] = {
        {"centres", QString(), QStringLiteral("Enter numeric gate times to continue.")},
        {"centres", QStringLiteral("abc"), QStringLiteral("Enter at least one numeric time value.")},
        {"startEnd", QStringLiteral("1 2 3"), QStringLiteral("Start + end mode requires pairs of values.")},
        {"centreWidths", QStringLiteral("1 2 3"), QStringLiteral("Centre + width mode requires pairs of values.")},
        {"startEnd", QStringLiteral("2 1 3 4"), QStringLiteral("Each gate requires finite times with 0 <= start < end.")},
        {"centreWidths", QStringLiteral("0.1 0.4 1 0.1"),
         QStringLiteral("Each gate requires a positive centre and width, finite times, and centre - width/2 >= 0.")},
        {"startEnd", QStringLiteral("0.1 0.5 0.2 0.3"), QStringLiteral("Gate centres must be strictly increasing.")},
        {"startEnd", QStringLiteral("0.156 0.186\n0.186 0.225"),
         QStringLiteral("Parsed 2 gate times (ms). Applying to 1 component(s).")},
    };
    for (const auto& c : cases) {
        // Set before the text, so that the pairs are read in the format of this case. In
        // centreWidths, 0.1 0.4 would begin at 0.1 - 0.2 = -0.1 and is refused; in startEnd, 0.1
        // 0.5 and 0.2 0.3 have centres 0.3 and 0.25, which fall.
        format->setCurrentIndex(format->findData(QString::fromLatin1(c.format)));
        input->setPlainText(c.text);
        EXPECT_EQ(status->text(), c.status) << c.text.toStdString();
        EXPECT_EQ(ok->isEnabled(), c.status.startsWith(QStringLiteral("Parsed"))) << c.text.toStdString();
    }
    // Still the last case. Centres and widths come from the pairs: (0.156 + 0.186) / 2 = 0.171 and
    // 0.186 - 0.156 = 0.03. The gates share the edge 0.186, which is allowed.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("Index\tCentre (ms)\tStart (ms)\tEnd (ms)\tWidth (ms)\n"
                                                  "1\t0.171\t0.156\t0.186\t0.03\n2\t0.2055\t0.186\t0.225\t0.039"));
    format->setCurrentIndex(format->findData(QStringLiteral("centres")));
    // Data 0 stands for seconds: 0.000171 is shown as 0.171 ms. The input also has a comma between
    // its values, which is read as a separator.
    units->setCurrentIndex(units->findData(0));
    input->setPlainText(QStringLiteral("0.000171, 0.0002055"));
    EXPECT_EQ(view->toPlainText(), QStringLiteral("Index\tTime (ms)\n1\t0.171\n2\t0.2055"));
}

TEST(TemTimesDialogTest, GateTimesIgnoreTheUserLocale)
{
    // Under German rules "." groups thousands; the gate pattern fixes "." as the decimal point.
    const QLocale previous;
    // The default locale holds for the whole process, so it must be put back at the end or later
    // tests would run under German rules. The inner block destroys the dialog before that.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        TemTimesDialog dialog({{QStringLiteral("0"), QStringLiteral("Z"), 0, 0, 0, {2}}});
        child<QPlainTextEdit>(dialog, "temTimesInputEdit")->setPlainText(QStringLiteral("0.171 0.2055"));
        EXPECT_EQ(child<QPlainTextEdit>(dialog, "temTimesParsedView")->toPlainText(),
                  QStringLiteral("Index\tTime (ms)\n1\t0.171\n2\t0.2055"));
    }
    QLocale::setDefault(previous);
}

TEST(TemTimesDialogTest, Picture)
{
    TemTimesDialog dialog({{QStringLiteral("0"), QStringLiteral("EMZ"), 0, 0, 0, {20}},
                           {QStringLiteral("1"), QStringLiteral("EMX"), 0, 0, 0, {20}}});
    dialog.setWindowTitle(QStringLiteral("Set TEM Times"));
    auto* format = child<QComboBox>(dialog, "temTimesFormatCombo");
    format->setCurrentIndex(format->findData(QStringLiteral("startEnd")));
    QStringList lines;
    double start = 0.0085;
    for (int i = 0; i < 20; ++i) {
        // A gate ends at 1.32 times its start and the next one begins there, so the centres rise
        // strictly, as the parser demands. The first gate runs from 0.0085 to 0.01122.
        const double end = start * 1.32;
        // Four significant digits for both numbers: an end and the start that follows it are the
        // same double and give the same text.
        lines.append(QStringLiteral("%1 %2").arg(start, 0, 'g', 4).arg(end, 0, 'g', 4));
        start = end;
    }
    child<QPlainTextEdit>(dialog, "temTimesInputEdit")->setPlainText(lines.join('\n'));
    auto* tree = dialog.findChild<QTreeWidget*>();
    // Two components start out unchecked, so both have to be checked for the status to count them.
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(child<QLabel>(dialog, "temTimesStatusLabel")->text(),
              QStringLiteral("Parsed 20 gate times (ms). Applying to 2 component(s)."));
    dialog.show();
    testsupport::saveScreenshot(&dialog, QStringLiteral("tem-times-dialog-start-end"));
}

// Small source with two arrays of two gates and two single columns, to follow "Add All" for
// components first and for auxiliary channels afterwards. The order matters: the second leaves out
// what the first has taken.
TEST(ImportDialogAddAll, ComponentsThenAuxiliaryChannels)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("small.csv"));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Line,X,Y,Hz_1,Hz_2,Hx_1,Hx_2,Mag,Alt\n1,10,20,1,2,3,4,5,6\n");
    // Writes out the buffered text; the dialog opens the file by its path while this QFile still
    // exists.
    file.close();
    ImportDialog dialog;
    dialog.setSourcePath(csv);
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    // Line, X and Y are taken by required rows, so they are no candidates for either "Add All".
    dialog.selectColumnByIndex(dialog.requiredFieldRows().at(0).combo, 0);
    dialog.selectColumnByIndex(dialog.requiredFieldRows().at(2).combo, 1);
    dialog.selectColumnByIndex(dialog.requiredFieldRows().at(3).combo, 2);
    // A row whose id was typed is never reused.
    const ImportDialog::TemComponentRow& typed = dialog.temComponentRows().at(0);
    typed.idEdit->setFocus();
    QTest::keyClicks(typed.idEdit, QStringLiteral("mine"));

    child<QToolButton>(dialog, "addAllComponentsButton")->click();
    QStringList ids;
    for (const ImportDialog::TemComponentRow& row : dialog.temComponentRows())
        ids.append(row.idEdit->text() + QLatin1Char('=') + dialog.selectedColumnName(row.startCombo));
    // The typed row keeps its id and stays without a column, and two new rows follow it. They are
    // in order of name, Hx before Hz, although Hz comes first in the file. The id is the column
    // name without its gate number.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("mine="), QStringLiteral("Hx=Hx_1"), QStringLiteral("Hz=Hz_1")}));
    child<QToolButton>(dialog, "addAllComponentsButton")->click();  // nothing left to add
    EXPECT_EQ(dialog.temComponentRows().size(), 3);

    auto* auxiliaryPanel = child<ui::CollapsiblePanel>(dialog, "auxiliaryPanel");
    auxiliaryPanel->setExpanded(false);
    child<QToolButton>(dialog, "addAllAuxiliaryButton")->click();
    EXPECT_TRUE(auxiliaryPanel->isExpanded());
    QStringList aux;
    for (const ImportDialog::AuxiliaryRow& row : dialog.auxiliaryRows())
        aux.append(row.nameEdit->text() + QLatin1Char('=') + dialog.selectedColumnName(row.columnCombo));
    // What remains after the required fields and the components, in file order.
    EXPECT_EQ(aux, (QStringList{QStringLiteral("Mag=Mag"), QStringLiteral("Alt=Alt")}));
}

namespace {

// One "id=start column" text for each component row, so a test can compare ids, columns and order
// at once. A row without a column ends in "=".
QStringList componentPicks(const ImportDialog& dialog)
{
    QStringList picks;
    for (const ImportDialog::TemComponentRow& row : dialog.temComponentRows())
        picks.append(row.idEdit->text() + QLatin1Char('=') + dialog.selectedColumnName(row.startCombo));
    return picks;
}

}  // namespace

// A preview maps the fields named as the Line, Easting, Northing and Elevation rows, in any
// case, for text and GDF2 sources alike, before any other spelling of them.
TEST(ImportDialogFieldNames, RowsTakeTheFieldsNamedAsTheyAre)
{
    for (const QString& source : {survey().csv, gdf2Survey().dat}) {
        SCOPED_TRACE(source.toStdString());
        ImportDialog dialog;
        dialog.setSourcePath(source);
        dialog.reloadPreview();
        ASSERT_TRUE(dialog.isPreviewLoaded());
        EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::LineId)), QStringLiteral("Line"));
        EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::Easting)), QStringLiteral("Easting"));
        EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::Northing)), QStringLiteral("Northing"));
        EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::Dem)), QStringLiteral("Elevation"));
        // No header is named for the station. The Fiducial column is not taken in its place.
        EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::Station)), QString());
        // One picture is enough, and both sources would write to the same name.
        if (source == survey().csv) {
            dialog.show();
            child<QTabWidget>(dialog, "mainTabs")->setCurrentIndex(1);
            testsupport::saveScreenshot(&dialog, QStringLiteral("import-dialog-fields-named-as-rows"));
        }
    }

    QTemporaryDir dir;
    ImportDialog dialog;
    // X, Y and East are rivals that would also do for the coordinates; the exact names must win
    // although X and Y come earlier in the file.
    dialog.setSourcePath(testsupport::writeTestFile(dir, "case.csv", "line,X,Y,EASTING,northing,East\n1,2,3,4,5,6\n"));
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::LineId)), QStringLiteral("line"));
    EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::Easting)), QStringLiteral("EASTING"));
    EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::Northing)), QStringLiteral("northing"));
    EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::Dem)), QString());


    // Without exact names, other known spellings are accepted.
    ImportDialog other;
    other.setSourcePath(testsupport::writeTestFile(dir, "other.csv", "LineNo,East,North,Z\n1,2,3,4\n"));
    other.reloadPreview();
    ASSERT_TRUE(other.isPreviewLoaded());
    const std::pair<ImportRole, const char*> picks[] = {
        {ImportRole::LineId, "LineNo"}, {ImportRole::Easting, "East"}, {ImportRole::Northing, "North"},
        {ImportRole::Dem, ""}};  // "Z" names no ground elevation
    for (const auto& [role, name] : picks)
        EXPECT_EQ(other.selectedColumnName(fieldPicker(other, role)), QLatin1String(name)) << int(role);
}

// Survey headers as they come (a GDF2 survey with its DEFN, a CSV): every row with a name of its
// own takes its column, and a column serves one row.
TEST(ImportDialogFieldNames, SurveyHeadersFillEveryNamedRow)
{
    // Reads the six rows in a fixed order: line, station, easting, northing, elevation, fiducial.
    // The expected lists below follow it, with an empty text for a row without a column.
    const auto picks = [](const ImportDialog& dialog) {
        QStringList names;
        for (ImportRole role : {ImportRole::LineId, ImportRole::Station, ImportRole::Easting, ImportRole::Northing,
                                ImportRole::Dem, ImportRole::Fiducial})
            names << dialog.selectedColumnName(fieldPicker(dialog, role));
        return names;
    };
    ImportDialog musgrave;
    musgrave.setSourcePath(testsupport::testDataDir() + QStringLiteral("/gdf2/Mugrave_WB_MGA52.dat"));
    // Finds the DEFN header that belongs to the data file. It has to come before the reload, which
    // needs the header to split and name the columns.
    musgrave.autoDetectHeaderFile();
    musgrave.reloadPreview();
    ASSERT_TRUE(musgrave.isPreviewLoaded());
    ASSERT_TRUE(musgrave.isDefnControlled());
    EXPECT_EQ(picks(musgrave), (QStringList{"LINE", "", "Easting", "NORTH", "DTM_AHD", "Fiducial"}));
    musgrave.show();
    child<QTabWidget>(musgrave, "mainTabs")->setCurrentIndex(1);
    testsupport::saveScreenshot(&musgrave, QStringLiteral("import-dialog-fields-musgrave"));

    QTemporaryDir dir;
    ImportDialog csv;
    // DTM, Elev_1 and Elev_2 could each serve as elevation; DTM is taken and the other two stay
    // unused, since the row holds one column.
    csv.setSourcePath(testsupport::writeTestFile(
        dir, "survey.csv", "FID,Line,X,Y,DTM,Distance,Elev_1,Elev_2\n1,10,500000,7000000,300,0,299,250\n"));
    csv.reloadPreview();
    ASSERT_TRUE(csv.isPreviewLoaded());
    EXPECT_EQ(picks(csv), (QStringList{"Line", "Distance", "X", "Y", "DTM", "FID"}));
}

// What the user or a loaded configuration chose stays; the dialog's own guesses follow the file.
TEST(ImportDialogFieldNames, ChoicesOutliveANewPreviewAndGuessesFollowTheFile)
{
    QTemporaryDir dir;
    const QString first = testsupport::writeTestFile(
        dir, "first.csv", "Line,Fiducial,Easting,NORTH,DTM_AHD,Elev_1,Chainage\n1,2,3,4,5,6,7\n");
    ImportDialog dialog;
    dialog.setSourcePath(first);
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    QComboBox* dem = fieldPicker(dialog, ImportRole::Dem);
    QComboBox* fiducial = fieldPicker(dialog, ImportRole::Fiducial);
    ASSERT_EQ(dialog.selectedColumnName(dem), QStringLiteral("DTM_AHD"));
    // findData() looks for the column position, which is not the entry's index because of the
    // leading entry.
    dem->setCurrentIndex(dem->findData(5));  // the user's Elev_1
    // Choosing the leading entry is a choice too: the reload must not fill the row with Fiducial
    // again.
    fiducial->setCurrentIndex(0);            // and no fiducial
    dialog.reloadPreview();
    EXPECT_EQ(dialog.selectedColumnName(dem), QStringLiteral("Elev_1"));
    EXPECT_EQ(dialog.selectedColumnName(fiducial), QString());
    EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::Northing)), QStringLiteral("NORTH"));

    // Another file: the guessed rows take its columns, or none; the chosen ones keep their place.
    ASSERT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::Station)), QStringLiteral("Chainage"));
    // Has the same seven columns in number but other names, so it shows whether a row followed the
    // name or kept the position.
    dialog.setSourcePath(
        testsupport::writeTestFile(dir, "second.csv", "Easting,Northing,Line,A,B,C,D\n1,2,3,4,5,6,7\n"));
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::LineId)), QStringLiteral("Line"));
    EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::Easting)), QStringLiteral("Easting"));
    EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::Northing)), QStringLiteral("Northing"));
    // Chainage was a guess, and this file has nothing like it, so the row is emptied instead of
    // keeping position 6.
    EXPECT_EQ(dialog.selectedColumnName(fieldPicker(dialog, ImportRole::Station)), QString()) << "no station here";
    // The user's choice was position 5, which was Elev_1 and is C in this file.
    EXPECT_EQ(dialog.selectedColumnName(dem), QStringLiteral("C"));
    EXPECT_EQ(dialog.selectedColumnName(fiducial), QString());

    // A configuration decides every row it restores, also the ones it leaves empty: the
    // generator's maps Fiducial to the station and gives the Fiducial row nothing.
    ImportDialog configured;
    QString error;
    // The generator leaves this configuration beside the CSV, so it is found from the path of the
    // survey.
    ASSERT_TRUE(configured.loadConfigFile(QFileInfo(survey().csv).dir().filePath(QStringLiteral("survey-csv.import.json")),
                                          &error))
        << error.toStdString();
    configured.reloadPreview();
    ASSERT_TRUE(configured.isPreviewLoaded());
    // The Fiducial header would match the Fiducial row by name, but the configuration gave the
    // column to the station, and a restored row that is empty stays empty.
    EXPECT_EQ(configured.selectedColumnName(fieldPicker(configured, ImportRole::Station)), QStringLiteral("Fiducial"));
    EXPECT_EQ(configured.selectedColumnName(fieldPicker(configured, ImportRole::Fiducial)), QString());
    EXPECT_EQ(configured.selectedColumnName(fieldPicker(configured, ImportRole::Dem)), QStringLiteral("Elevation"));
}

// "Add All" leaves out arrays already given to another picker: the CDI conductivity row, the
// depth and RL pickers, an auxiliary row.
TEST(ImportDialogAddAll, ArraysAllocatedElsewhereAreNoComponents)
{
    {
        ImportDialog dialog;
        loadRowsSurvey(dialog);
        // Naming the first element gives the whole COND array to this row while arrays are
        // collapsed.
        dialog.selectColumnByName(fieldPicker(dialog, ImportRole::CdiConductivity), QStringLiteral("COND_1"));
        dialog.selectColumnByName(child<QComboBox>(dialog, "cdiDepthField"), QStringLiteral("DEPTH_1"));
        child<QToolButton>(dialog, "addAllComponentsButton")->click();
        // Five arrays less the two allocated ones. They come in order of name, while the file has
        // EMZ first. The empty row of the dialog was used for the first, so there are three rows
        // and not four.
        EXPECT_EQ(componentPicks(dialog), (QStringList{QStringLiteral("EMX=EMX_1"), QStringLiteral("EMY=EMY_1"),
                                                       QStringLiteral("EMZ=EMZ_1")}));
        dialog.show();
        child<QTabWidget>(dialog, "mainTabs")->setCurrentIndex(1);
        testsupport::saveScreenshot(&dialog, QStringLiteral("import-dialog-add-all-components"));
    }

    QTemporaryDir dir;
    ImportDialog dialog;
    // Five arrays of two columns: Con, D, RL and Tilt are given to other pickers below, and Hz is
    // left over.
    dialog.setSourcePath(testsupport::writeTestFile(dir, "arrays.csv",
                                  "Line,Easting,Northing,Con_1,Con_2,D_1,D_2,RL_1,RL_2,Tilt_1,Tilt_2,Hz_1,Hz_2\n"
                                  "1,2,3,4,5,6,7,8,9,10,11,12,13\n"));
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    dialog.selectColumnByName(fieldPicker(dialog, ImportRole::CdiConductivity), QStringLiteral("Con_1"));
    dialog.selectColumnByName(child<QComboBox>(dialog, "cdiDepthField"), QStringLiteral("D_1"));
    dialog.selectColumnByName(child<QComboBox>(dialog, "cdiRlField"), QStringLiteral("RL_1"));
    child<QToolButton>(dialog, "addAuxiliaryButton")->click();
    ASSERT_FALSE(dialog.auxiliaryRows().isEmpty());
    // The second element is named here, not the first; it still marks the whole Tilt array as
    // taken, so Tilt_1 is not offered as a component either.
    dialog.selectColumnByName(dialog.auxiliaryRows().last().columnCombo, QStringLiteral("Tilt_2"));
    child<QToolButton>(dialog, "addAllComponentsButton")->click();
    // A single row: Hz went into the one the dialog started with.
    EXPECT_EQ(componentPicks(dialog), QStringList{QStringLiteral("Hz=Hz_1")});
}
