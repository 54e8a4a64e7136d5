/*
 * Drives the import dialog through its named child widgets, as a user would, and checks what it
 * shows and what it hands back. Tests of the frame and field rows read widget state directly,
 * while the request tests go through loadSurvey and then buildImportRequest, which returns either
 * a request or an error text. The accept tests press the import button for real. Because the
 * dialog and its message boxes block in their own event loops, those tests queue the click and set
 * up the answer to a message box before they start waiting.
 */
#include "ui/import/ImportDialog.h"

#include "common/Screenshot.h"
#include "../common/QtPrinters.h"
#include "ImportDialogFixtures.h"
#include "settings/DisplayDataType.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "common/MessageBoxButtons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using core::archive::ImportRole;
using ui::ImportDialog;
using namespace importtest;

namespace {

// A dialog on the survey with Line, Easting and Northing mapped and an output folder typed.
void loadSurvey(ImportDialog& dialog, const QString& output = QString())
{
    // The source must be set before reloadPreview reads it, and the column pickers can be filled
    // from a file's columns only once the preview has loaded. The ASSERT leaves this helper but
    // not the calling test, so after a failure the caller carries on with an unmapped dialog and
    // reports further failures.
    dialog.setSourcePath(survey().csv);
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    // Columns are zero-based positions in the file. Column 1 is skipped here because it holds the
    // survey's Fiducial; it lies between Line at 0 and Easting at 2.
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::LineId), 0);
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::Easting), 2);
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::Northing), 3);
    // With no output given the edit is left untouched, so a test that never builds a request can
    // skip the folder.
    if (!output.isEmpty())
        child<QLineEdit>(dialog, "outputPathEdit")->setText(output);
}

// Registers a handler for a message box that is still to come, so call it before the event loop
// runs that will open the box. The step is copied into the closure, but whatever the step captures
// by reference must still be alive when the box appears.
void onMessageBox(std::function<void(QMessageBox*)> step)
{
    // The static_cast is unchecked and relies on the class name passed here matching the widget
    // that is handed over.
    importtest::onModal("QMessageBox", [step](QWidget* modal) { step(static_cast<QMessageBox*>(modal)); });
}

// Joins title and text as "title: text" so that one comparison covers both. A null widget, or one
// that is not a message box, gives an empty string, because qobject_cast returns null for either.
QString messageOf(QWidget* modal)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    return box ? box->windowTitle() + QStringLiteral(": ") + box->text() : QString();
}

}  // namespace

// Pins the state of a dialog that has no file yet; several later tests start from these defaults,
// such as the checked radios and the single empty component row.
TEST(ImportDialogFrame, FreshDialog)
{
    ImportDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import Data"));
    EXPECT_EQ(dialog.size(), QSize(860, 658));
    auto* tabs = child<QTabWidget>(dialog, "mainTabs");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Input"));
    EXPECT_EQ(child<QLabel>(dialog, "previewStatusLabel")->text(), QStringLiteral("Select a file to preview."));
    EXPECT_EQ(child<QLabel>(dialog, "previewLoadingLabel")->text(), QStringLiteral("Select a file to load preview."));
    auto* previewTabs = child<QTabWidget>(dialog, "previewTabs");
    // Tabs 1 and 2 exist from the start and are merely hidden, so tab indexes stay the same
    // whether or not they are shown.
    EXPECT_TRUE(previewTabs->isTabVisible(0));
    EXPECT_FALSE(previewTabs->isTabVisible(1));
    EXPECT_FALSE(previewTabs->isTabVisible(2));
    // isHidden is used and not isVisible, because the dialog has not been shown yet. Until then
    // isVisible is false for every child, while isHidden is true just for a widget that was itself
    // hidden.
    EXPECT_TRUE(child<QLabel>(dialog, "headerRowLabel")->isHidden());
    EXPECT_TRUE(child<QWidget>(dialog, "fieldsArrayModeRow")->isHidden());
    EXPECT_TRUE(child<QLineEdit>(dialog, "ignorePrefixEdit")->isHidden());
    // Adding rows is refused until there are columns to choose from, although one component row
    // and one auxiliary row are already present.
    for (const char* name : {"addComponentButton", "addAllComponentsButton", "addAuxiliaryButton"})
        EXPECT_FALSE(child<QToolButton>(dialog, name)->isEnabled()) << name;
    EXPECT_EQ(dialog.temComponentRows().size(), 1);
    EXPECT_EQ(dialog.auxiliaryRows().size(), 1);
    EXPECT_TRUE(child<QLabel>(dialog, "auxiliaryHintLabel")->isHidden());
    EXPECT_TRUE(child<QRadioButton>(dialog, "appendRadio")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(dialog, "snapNoneRadio")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(dialog, "cdiArrayPerRecordRadio")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(dialog, "cdiDepthFieldRadio")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(dialog, "legacyOutputsCheck")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(dialog, "verboseCheck")->isChecked());
    EXPECT_TRUE(child<QLabel>(dialog, "outputStatusLabel")->text().isEmpty());

    // The dialog is shown only after the state checks, so nothing that a show event sets off can
    // affect them.
    dialog.show();
    testsupport::saveScreenshot(&dialog, QStringLiteral("import-dialog-input-fresh"));
    tabs->setCurrentIndex(1);
    testsupport::saveScreenshot(&dialog, QStringLiteral("import-dialog-fields-fresh"));
    tabs->setCurrentIndex(2);
    testsupport::saveScreenshot(&dialog, QStringLiteral("import-dialog-output-fresh"));
}

// The header row label, its spin box and the prefix edit must appear and disappear together. They
// are visible for index 1 alone.
TEST(ImportDialogFrame, HeaderModeShowsRowControlsOnlyForAnExplicitHeaderRow)
{
    ImportDialog dialog;
    auto* mode = child<QComboBox>(dialog, "headerModeCombo");
    // Index 1 comes first and last. The first step shows controls that start hidden, the two after
    // it hide them, and the last proves that they come back after having been hidden.
    const struct {
        int index;
        bool shown;
    } cases[] = {{1, true}, {0, false}, {2, false}, {1, true}};
    for (const auto& c : cases) {
        mode->setCurrentIndex(c.index);
        EXPECT_EQ(!child<QLabel>(dialog, "headerRowLabel")->isHidden(), c.shown) << c.index;
        EXPECT_EQ(!child<QSpinBox>(dialog, "headerRowSpin")->isHidden(), c.shown) << c.index;
        EXPECT_EQ(!child<QLineEdit>(dialog, "ignorePrefixEdit")->isHidden(), c.shown) << c.index;
    }
}

TEST(ImportDialogFrame, OutputStatusFollowsThePathAfterTheTyping)
{
    // The temporary folder is removed with its contents when the test ends. It supplies an
    // existing folder and, through the empty file made below, a path that exists but is not a
    // folder.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("file.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ImportDialog dialog;
    auto* edit = child<QLineEdit>(dialog, "outputPathEdit");
    auto* status = child<QLabel>(dialog, "outputStatusLabel");
    // The two paths that do not exist differ in their parent. For "new" the parent is the
    // temporary folder, so it can be created; for "missing/new" the parent is absent too, so it is
    // reported as invalid. An empty path clears both text and colour.
    const struct {
        QString path;
        QString text;
        QString style;
    } cases[] = {
        {dir.path(), QStringLiteral("Output folder exists."), QStringLiteral("color: #2e7d32;")},
        {file.fileName(), QStringLiteral("Path points to an existing file, not a folder."),
         QStringLiteral("color: #d9534f;")},
        {dir.filePath(QStringLiteral("new")), QStringLiteral("Output folder will be created during import."),
         QStringLiteral("color: #8a6d3b;")},
        {dir.filePath(QStringLiteral("missing/new")), QStringLiteral("Output path is invalid (parent folder not found)."),
         QStringLiteral("color: #d9534f;")},
        {QString(), QString(), QString()},
    };
    // The status is refreshed by a direct call here, so the table does not have to wait out the
    // typing pause once per row.
    for (const auto& c : cases) {
        edit->setText(c.path);
        dialog.updateOutputFolderStatus();
        EXPECT_EQ(status->text(), c.text) << c.path.toStdString();
        EXPECT_EQ(status->styleSheet(), c.style) << c.path.toStdString();
    }

    // A burst of keystrokes updates the status once, 300 ms after the last.
    edit->clear();
    // Resets the status to empty at once, so that any text seen after the typing must come from
    // the delayed update.
    dialog.updateOutputFolderStatus();
    edit->setFocus();
    QTest::keyClicks(edit, dir.path());
    QElapsedTimer typed;
    typed.start();
    // The full path is already in the edit at this point, so an empty status shows that the keys
    // did not trigger the check themselves.
    EXPECT_TRUE(status->text().isEmpty());
    (void)QTest::qWaitFor([&] { return status->text() == QStringLiteral("Output folder exists."); }, 20000);
    // Not before the pause after the last key however busy the machine (the bound leaves room
    // for the clock starting late).
    EXPECT_GE(typed.elapsed(), 200);
    // The result of the wait is dropped because this line decides. On a timeout it also prints the
    // text that was actually shown.
    ASSERT_EQ(status->text(), QStringLiteral("Output folder exists."));
}

// RLs are elevations and thicknesses lengths: neither has a sign convention, depths have one.
TEST(ImportDialogFrame, OnlyDepthTypesOfferTheSignConvention)
{
    const QString rlTip = QStringLiteral("Not applicable for RL depth field types. RL values are interpreted directly.");
    const QString thicknessTip =
        QStringLiteral("Not applicable for thicknesses. Thicknesses are layer lengths and are read as given.");
    // Types 3 and 4 are RL types and 2 is thickness. Types 0, 1 and 5 are depths, for which the
    // sign control must stay usable.
    const struct {
        int type;
        QString tip;  // empty: the sign is the user's to choose
    } cases[] = {{3, rlTip}, {4, rlTip}, {2, thicknessTip}, {0, {}}, {1, {}}, {5, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case needs a new dialog, because an RL or thickness type leaves the sign at 0 and
        // the next case expects to start from 1.
        ImportDialog dialog;
        auto* type = child<QComboBox>(dialog, "cdiDepthFieldType");
        auto* sign = child<QComboBox>(dialog, "cdiDepthSign");
        ASSERT_EQ(sign->currentData().toInt(), 1);
        // The spy counts changes announced by the sign combo. For types 2, 3 and 4 its value goes
        // from 1 to 0 with no signal, so code listening to this combo is not told about a change
        // the user did not make.
        QSignalSpy spy(sign, &QComboBox::currentIndexChanged);
        // The type code is stored as item data and need not equal the item's position, hence the
        // lookup through findData.
        type->setCurrentIndex(type->findData(c.type));
        EXPECT_EQ(spy.count(), 0);
        if (c.tip.isEmpty()) {
            EXPECT_TRUE(sign->isEnabled());
            EXPECT_EQ(sign->currentData().toInt(), 1);
            continue;
        }
        EXPECT_EQ(sign->currentData().toInt(), 0);
        EXPECT_FALSE(sign->isEnabled());
        EXPECT_EQ(sign->toolTip(), c.tip);
        // Back to a depth: the control is offered again, on the sign the field type left.
        type->setCurrentIndex(type->findData(5));
        // The earlier choice is not restored: the sign was 1 at the start, the field type moved it
        // to 0, and it stays 0 when the control is enabled again.
        EXPECT_TRUE(sign->isEnabled());
        EXPECT_EQ(sign->currentData().toInt(), 0);
    }
}

// The secondary RL picker needs three things at once: depth type 5, depth taken from a field and
// no elevation column. The test brings them together and then breaks the last two in turn.
TEST(ImportDialogFrame, SecondaryRlOnlyForBottomDepthWithRlAndNoElevation)
{
    ImportDialog dialog;
    loadSurvey(dialog);
    auto* type = child<QComboBox>(dialog, "cdiDepthFieldType");
    auto* rl = child<QComboBox>(dialog, "cdiRlField");
    // The survey's Elevation field is mapped on preview; without it RL may set the DEM.
    fieldPicker(dialog, ImportRole::Dem)->setCurrentIndex(0);
    // Elevation is now unassigned and the depth source is a field, but the type is still the
    // default, so two of the three conditions are not enough.
    EXPECT_TRUE(rl->isHidden());
    type->setCurrentIndex(type->findData(5));
    EXPECT_FALSE(rl->isHidden());
    EXPECT_TRUE(rl->isEnabled());
    // Switching to a constant thickness hides the picker although the type is still 5. Switching
    // back shows it again without the type being chosen anew.
    child<QRadioButton>(dialog, "cdiDepthConstantRadio")->click();
    EXPECT_TRUE(rl->isHidden());
    child<QRadioButton>(dialog, "cdiDepthFieldRadio")->click();
    EXPECT_FALSE(rl->isHidden());
    // The item data of a field picker is the column index, and column 4 is the survey's Elevation.
    // Mapping it again both hides and disables the RL picker, so the two sources of elevation are
    // never offered together.
    fieldPicker(dialog, ImportRole::Dem)->setCurrentIndex(fieldPicker(dialog, ImportRole::Dem)->findData(4));
    EXPECT_TRUE(rl->isHidden());
    EXPECT_FALSE(rl->isEnabled());
}

TEST(ImportDialogFrame, PreviewTableKeepsAMinimumHeight)
{
    ImportDialog dialog;
    auto* table = child<QTableWidget>(dialog, "previewTable");
    EXPECT_EQ(table->rowCount(), 0);
    // Checked on an empty table, so the height cannot come from rows. Without a minimum the layout
    // could squeeze the table away.
    EXPECT_GE(table->minimumHeight(), 140);
}

// The preview is loaded here by the event loop alone; reloadPreview is deliberately not called.
// Setting the path schedules nothing, and the first show event arms the load.
TEST(ImportDialogFrame, ShowEventsArmOneDeferredPreview)
{
    ImportDialog dialog;
    dialog.setSourcePath(survey().csv);
    EXPECT_FALSE(dialog.isPreviewScheduled());
    dialog.show();
    EXPECT_TRUE(dialog.isPreviewScheduled());
    // These repeated show events arrive before the event loop has run, so the load armed by the
    // first one is still pending.
    dialog.hide();
    dialog.show();
    dialog.hide();
    dialog.show();
    // Once the preview has loaded nothing may remain scheduled, otherwise the file would be read a
    // second time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isPreviewLoaded(); }, 2000));
    EXPECT_FALSE(dialog.isPreviewScheduled());
    // Pins the whole status line: the detected delimiter, the header row counted from 1, the
    // column count and the limit of 20 preview rows, with a note that the file goes on beyond
    // them.
    EXPECT_EQ(child<QLabel>(dialog, "previewStatusLabel")->text().toStdString(),
              std::string("Delimiter: Comma | Header row present (row 1) | 161 columns | Preview rows: 20 | "
                          "Preview truncated"));
}

// Checks the order, labels and roles of the field rows, and that building them again adds nothing.
TEST(ImportDialogFieldRows, SevenRowsBuiltOnce)
{
    ImportDialog dialog;
    const QList<std::tuple<QString, ImportRole, bool>> expected = {
        {QStringLiteral("Line"), ImportRole::LineId, true},
        {QStringLiteral("Station distance (m)"), ImportRole::Station, true},
        {QStringLiteral("Easting"), ImportRole::Easting, true},
        {QStringLiteral("Northing"), ImportRole::Northing, true},
        {QStringLiteral("Elevation"), ImportRole::Dem, false},
        {QStringLiteral("Fiducial (FID)"), ImportRole::Fiducial, false},
        {QStringLiteral("CDI conductivity"), ImportRole::CdiConductivity, false},
    };
    // Required rows come first and optional ones after, which is the order of the expected table,
    // so both can be walked with one index.
    QList<ImportDialog::FieldRow> rows = dialog.requiredFieldRows() + dialog.optionalFieldRows();
    // The sizes must match before the loop, because at(i) on a shorter list would stop the
    // program.
    ASSERT_EQ(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows.at(i).label, std::get<0>(expected.at(i)));
        EXPECT_EQ(rows.at(i).role, std::get<1>(expected.at(i)));
        EXPECT_EQ(rows.at(i).required, std::get<2>(expected.at(i)));
        EXPECT_FALSE(rows.at(i).combo->isEnabled());
    }
    // The first item stands for no choice and is worded by kind: a required row asks for a column,
    // while an optional one offers None. Selecting index 0 is therefore how other tests unassign a
    // field.
    EXPECT_EQ(rows.at(0).combo->itemText(0), QStringLiteral("Select column"));
    EXPECT_EQ(rows.at(4).combo->itemText(0), QStringLiteral("None"));
    // Counts the combos in the whole dialog, so a second set of pickers would be noticed even if
    // the row lists themselves still held 4 and 3 entries.
    const int widgets = dialog.findChildren<QComboBox*>().size();
    dialog.buildFieldRows();
    EXPECT_EQ(dialog.requiredFieldRows().size(), 4);
    EXPECT_EQ(dialog.optionalFieldRows().size(), 3);
    EXPECT_EQ(dialog.findChildren<QComboBox*>().size(), widgets);
}

// At most one of the three station options is on, but unlike radio buttons all may be off. In that
// state the station comes from a column, and only then is the column picker enabled.
TEST(ImportDialogFieldRows, StationOptionsAreExclusiveAndDriveThePicker)
{
    ImportDialog dialog;
    loadSurvey(dialog);
    auto* picker = child<QComboBox>(dialog, "stationColumn");
    auto* autoBox = child<QCheckBox>(dialog, "stationAuto");
    auto* custom = child<QCheckBox>(dialog, "stationCustom");
    auto* along = child<QCheckBox>(dialog, "stationAlongLineDistance");
    auto* start = child<ui::FloatInputWidget>(dialog, "stationStart");
    EXPECT_TRUE(autoBox->isChecked());
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_EQ(picker->toolTip(),
              QStringLiteral("Derived using the selected station definition. Uncheck all station options to use a column."));
    EXPECT_FALSE(start->isEnabled());

    // The spy is attached before the custom option is checked, so it would catch a toggled signal
    // from the automatic box.
    QSignalSpy autoSpy(autoBox, &QCheckBox::toggled);
    custom->setChecked(true);
    EXPECT_FALSE(autoBox->isChecked());
    EXPECT_EQ(autoSpy.count(), 0);  // unchecked with its signals blocked
    EXPECT_FALSE(child<QWidget>(dialog, "stationCustomFields")->isHidden());
    EXPECT_FALSE(picker->isEnabled());

    // Turning off the active option does not bring the automatic one back. No option is left, so
    // the picker opens and its explanation disappears.
    custom->setChecked(false);
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_TRUE(picker->toolTip().isEmpty());
    EXPECT_FALSE(dialog.usesDerivedStation());

    // The start station belongs to the along-line option, so its input is enabled together with it
    // and holds 1000 until it is changed.
    along->setChecked(true);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(start->value(), 1000.0);
}

TEST(ImportDialogFieldRows, TypedStartStationDropsPerLineDefinitions)
{
    ImportDialog dialog;
    auto definitions = std::make_shared<core::StationDefinitionSet>();
    core::StationDefinition perLine;
    perLine.mode = core::StationDefinition::ModeEasting;
    // The entry under a null key is the general definition, which is also the one the request test
    // reads back. The entry under "100" applies to that line only.
    definitions->insert(QString(), perLine);
    definitions->insert(QStringLiteral("100"), perLine);
    dialog.configureForCurrentProject(QDir::tempPath(), QStringLiteral("Label"), QString(), definitions);
    EXPECT_FALSE(child<QLabel>(dialog, "perLineStationLabel")->isHidden());
    EXPECT_EQ(dialog.stationDefinitions()->size(), 2);
    child<ui::FloatInputWidget>(dialog, "stationStart")->lineEdit()->setText(QStringLiteral("5"));
    EXPECT_TRUE(child<QLabel>(dialog, "perLineStationLabel")->isHidden());
    EXPECT_EQ(dialog.stationDefinitions()->size(), 1);
}

// Fills in each kind of mapping once and checks the request as a whole, including the order of its
// column mappings, which the lookups by position further down rely on.
TEST(ImportDialogRequest, SurveyCsvBecomesACompleteRequest)
{
    QTemporaryDir out;
    ImportDialog dialog;
    loadSurvey(dialog, out.filePath(QStringLiteral("project")));
    // The automatic station must be switched off before a column is chosen, since the picker is
    // disabled while a station option is on and the station would be derived instead.
    child<QCheckBox>(dialog, "stationAuto")->setChecked(false);
    dialog.selectColumnByIndex(child<QComboBox>(dialog, "stationColumn"), 1);
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::Dem), 4);
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::CdiConductivity), 11);
    dialog.selectColumnByIndex(child<QComboBox>(dialog, "cdiDepthField"), 41);
    const ImportDialog::TemComponentRow& tem = dialog.temComponentRows().at(0);
    dialog.selectColumnByIndex(tem.startCombo, kEmzColumn);
    tem.unitsCombo->setCurrentText(QStringLiteral("pV"));
    tem.signalCombo->setCurrentIndex(1);
    // Gives component row 0 thirty channel times. They must come back as 30 entries in the TEM
    // mapping, independent of the column choice made above.
    dialog.setComponentTimes(0, QList<double>(30, 0.5));
    const ImportDialog::AuxiliaryRow& aux = dialog.auxiliaryRows().at(0);
    dialog.selectColumnByIndex(aux.columnCombo, 8);
    // Just the check box is set, so the null value expected at the end, -99999, is the default of
    // the row's input.
    aux.nullCheck->setChecked(true);
    child<QRadioButton>(dialog, "lineMatchNumeric")->setChecked(true);

    QString error;
    const std::optional<qirdata::ArchiveImportRequest> request = dialog.buildImportRequest(&error);
    ASSERT_TRUE(request) << error.toStdString();
    EXPECT_EQ(request->sourcePath, survey().csv);
    EXPECT_EQ(request->textDelimiter, QLatin1Char(','));
    EXPECT_TRUE(request->textHasHeader);
    EXPECT_EQ(request->columnLabels.size(), 161);
    EXPECT_EQ(request->outputDirectory, out.filePath(QStringLiteral("project")));
    EXPECT_EQ(request->projectLabel, QStringLiteral("survey"));
    EXPECT_EQ(request->lineMatchMode, qirdata::LineMatchMode::Numeric);
    // With all station options off the mode becomes ModeColumn, matching the Station mapping to
    // column 1 below.
    EXPECT_EQ(request->stationDefinition->value(QString()).mode, core::StationDefinition::ModeColumn);

    // Reduces each mapping to role, column and name so that a single comparison covers count,
    // order and content.
    QList<std::tuple<ImportRole, int, QString>> mapped;
    for (const core::archive::ColumnMapping& m : request->columnMappings)
        mapped.append({m.role, m.column, m.fieldName});
    // The fields come first, then the CDI depth, the auxiliary column and the TEM component.
    // Column 1 appears twice, as Station by choice and as Fiducial by its name, so one column may
    // serve two roles.
    const QList<std::tuple<ImportRole, int, QString>> expected = {
        {ImportRole::LineId, 0, QStringLiteral("Line")},
        {ImportRole::Station, 1, QStringLiteral("Fiducial")},
        {ImportRole::Easting, 2, QStringLiteral("Easting")},
        {ImportRole::Northing, 3, QStringLiteral("Northing")},
        {ImportRole::Dem, 4, QStringLiteral("Elevation")},
        {ImportRole::Fiducial, 1, QStringLiteral("Fiducial")},  // recognised by its name
        {ImportRole::CdiConductivity, 11, QStringLiteral("COND_1")},
        {ImportRole::CdiDepth, 41, QStringLiteral("DEPTH_1")},
        {ImportRole::Auxiliary, 8, QStringLiteral("MagTMI")},
        {ImportRole::TemComponent, kEmzColumn, QStringLiteral("EMZ_1")},
    };
    EXPECT_EQ(mapped, expected);
    // TEM components come after everything else, so the last mapping is the TEM one. Its component
    // id is EMZ although the column is named EMZ_1: the channel number is dropped.
    const core::archive::ColumnMapping& temMapping = request->columnMappings.last();
    EXPECT_EQ(temMapping.temComponentId, QStringLiteral("EMZ"));
    EXPECT_EQ(temMapping.temSignalType, QStringLiteral("dbdt"));
    EXPECT_EQ(temMapping.temUnits, QStringLiteral("pV"));
    EXPECT_EQ(temMapping.temTimesMs.size(), 30);
    // No last channel column was chosen, and -1 is how the mapping says so.
    EXPECT_EQ(temMapping.temLastChannelColumn, -1);
    // Index 8 is the ninth entry of the expected list above, the auxiliary column.
    const core::archive::ColumnMapping& auxMapping = request->columnMappings.at(8);
    EXPECT_EQ(auxMapping.groupTag, QStringLiteral("MagTMI"));
    EXPECT_TRUE(auxMapping.auxNullEnabled);
    EXPECT_EQ(auxMapping.auxNullValue, -99999.0);
}

// Each case changes one thing in an otherwise valid survey dialog and names the exact error, or
// none if the request must still build. Cases without an error may also inspect the request.
TEST(ImportDialogRequest, ErrorsInTheirOrder)
{
    QTemporaryDir out;
    QFile file(out.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A null check means that the outcome alone matters. The setup runs after loadSurvey, so it
    // may override anything set there.
    struct Case {
        const char* name;
        std::function<void(ImportDialog&)> setup;
        QString error;  // empty: the request builds
        std::function<void(const qirdata::ArchiveImportRequest&)> check = nullptr;
    };
    // These helpers return closures that run later, inside the loop, so they capture their
    // arguments by value; references to the parameters would be dangling by then.
    const auto text = [](const char* name, const QString& value) {
        return [name, value](ImportDialog& d) { d.findChild<QLineEdit*>(QLatin1String(name))->setText(value); };
    };
    // The radio has to be clicked as well as the text set, because a fresh dialog takes its CDI
    // depths from a field and not from a constant.
    const auto constant = [](const QString& value) {
        return [value](ImportDialog& d) {
            d.findChild<QRadioButton*>(QStringLiteral("cdiDepthConstantRadio"))->click();
            d.findChild<QLineEdit*>(QStringLiteral("cdiConstantThicknessEdit"))->setText(value);
        };
    };
    const auto values = [](const QString& value) {
        return [value](ImportDialog& d) {
            d.findChild<QRadioButton*>(QStringLiteral("cdiDepthValuesRadio"))->click();
            d.findChild<QLineEdit*>(QStringLiteral("cdiThicknessValuesEdit"))->setText(value);
        };
    };
    // Column -1 leaves the row without a start column. A factor of "abc" then goes unreported
    // because the row is ignored, whereas "x" on a row with a start column is an error.
    const auto factor = [](int column, const QString& value) {
        return [column, value](ImportDialog& d) {
            const ImportDialog::TemComponentRow& row = d.temComponentRows().at(0);
            d.selectColumnByIndex(row.startCombo, column);
            row.factorEdit->setText(value);
        };
    };
    const auto depthType = [](int type) {
        return [type](ImportDialog& d) {
            auto* combo = d.findChild<QComboBox*>(QStringLiteral("cdiDepthFieldType"));
            combo->setCurrentIndex(combo->findData(type));
        };
    };
    const QString scaleError = QStringLiteral("Enter a valid positive CDI scale factor.");
    // Commas and spaces both separate values and runs of them count once, so "1, 2.5  3,,4" gives
    // 1, 2.5, 3 and 4. Text made up of separators alone has its own message, distinct from empty
    // text. Zero is a valid thickness but not a valid scale, and an empty scale means 1.
    const QList<Case> cases = {
        {"scale 0", text("cdiScaleEdit", QStringLiteral("0")), scaleError},
        {"scale -1", text("cdiScaleEdit", QStringLiteral("-1")), scaleError},
        {"scale abc", text("cdiScaleEdit", QStringLiteral("abc")), scaleError},
        {"scale empty", text("cdiScaleEdit", QString()), QString(),
         [](const auto& r) { EXPECT_EQ(r.cdiDataScalar, 1.0); }},
        {"constant empty", constant(QString()), QStringLiteral("Enter a constant CDI depth thickness in metres.")},
        {"constant negative", constant(QStringLiteral("-2")),
         QStringLiteral("Enter a valid non-negative CDI depth thickness in metres.")},
        {"constant zero", constant(QStringLiteral("0")), QString(),
         [](const auto& r) { EXPECT_EQ(r.cdiDepthMode, qirdata::CdiDepthMode::Constant); }},
        {"values mixed separators", values(QStringLiteral("1, 2.5  3,,4")), QString(),
         [](const auto& r) { EXPECT_EQ(r.cdiDepthValues, (QList<double>{1.0, 2.5, 3.0, 4.0})); }},
        {"values negative", values(QStringLiteral("1 -2 3")),
         QStringLiteral("Enter only non-negative numeric CDI depth thickness values.")},
        {"values zero", values(QStringLiteral("0")), QString(),
         [](const auto& r) { EXPECT_EQ(r.cdiDepthValues, QList<double>{0.0}); }},
        {"values only separators", values(QStringLiteral(", ,")),
         QStringLiteral("Enter at least one CDI depth thickness value.")},
        {"values empty", values(QString()),
         QStringLiteral("Enter comma- or space-delimited CDI depth thickness values in metres.")},
        {"tem row without start ignored", factor(-1, QStringLiteral("abc")), QString(),
         [](const auto& r) {
             // Looks through every mapping, since the skipped row must leave no TEM entry anywhere
             // and not just at the end.
             for (const auto& m : r.columnMappings)
                 EXPECT_NE(m.role, ImportRole::TemComponent);
         }},
        {"tem factor 1e12", factor(kEmzColumn, QStringLiteral("1e12")), QString(),
         [](const auto& r) {
             // A very large factor must come through as the same number, neither clamped nor
             // rounded, and without the negative flag that a factor of -1 sets.
             EXPECT_EQ(r.columnMappings.last().temFactor, 1e12);
             EXPECT_FALSE(r.columnMappings.last().temFactorNegative);
         }},
        {"tem factor -1", factor(kEmzColumn, QStringLiteral("-1")), QString(),
         [](const auto& r) { EXPECT_TRUE(r.columnMappings.last().temFactorNegative); }},
        {"tem factor bad", factor(kEmzColumn, QStringLiteral("x")), QStringLiteral("Enter a valid TEM factor for EMZ.")},
        {"bottom depth with RL needs both",
         [depthType](ImportDialog& d) {
             // depthType(5) only creates the step, and the second pair of parentheses runs it.
             // Elevation then has to be unassigned because the survey maps it on preview; with it
             // mapped, as in the next case, the same type needs no secondary RL.
             depthType(5)(d);
             fieldPicker(d, ImportRole::Dem)->setCurrentIndex(0);
         },
         QStringLiteral("Assign both primary depth and secondary RL fields to derive DEM.")},
        {"bottom depth with RL and elevation",
         [depthType](ImportDialog& d) {
             depthType(5)(d);
             d.selectColumnByIndex(fieldPicker(d, ImportRole::Dem), 4);
         },
         QString()},
        {"RL type forces positive",
         [depthType](ImportDialog& d) {
             // Choosing the type disables the sign combo, but code can still move it to index 1.
             // The request must ignore that and report the positive convention, so the rule holds
             // when the request is built and not just in the widget.
             depthType(4)(d);
             d.findChild<QComboBox*>(QStringLiteral("cdiDepthSign"))->setCurrentIndex(1);
         },
         QString(),
         [](const auto& r) {
             EXPECT_EQ(r.depthFieldType, qirdata::DepthFieldType::RlBottomOfLayer);
             EXPECT_EQ(r.depthSignConvention, qirdata::DepthSignConvention::BelowGroundPositive);
         }},
        {"thickness forces positive",
         [depthType](ImportDialog& d) {
             // The same rule for a thickness, which is a length and has no direction, so a sign
             // left in the combo must not reach the request.
             depthType(2)(d);
             d.findChild<QComboBox*>(QStringLiteral("cdiDepthSign"))->setCurrentIndex(1);
         },
         QString(),
         [](const auto& r) {
             EXPECT_EQ(r.depthFieldType, qirdata::DepthFieldType::Thickness);
             EXPECT_EQ(r.depthSignConvention, qirdata::DepthSignConvention::BelowGroundPositive);
         }},
        {"output is a file", text("outputPathEdit", file.fileName()), QStringLiteral("Output path is not a folder.")},
        {"no output", text("outputPathEdit", QString()), QStringLiteral("Choose an output folder.")},
        {"line unassigned", [](ImportDialog& d) { fieldPicker(d, ImportRole::LineId)->setCurrentIndex(0); },
         QStringLiteral("Assign a column to Line.")},
        {"station column when no option",
         [](ImportDialog& d) { d.findChild<QCheckBox*>(QStringLiteral("stationAuto"))->setChecked(false); },
         QStringLiteral("Assign a column to Station distance (m).")},
        {"bad along-line start",
         [](ImportDialog& d) {
             // The option is checked first because the start station input belongs to it and is
             // disabled otherwise. Clearing the text then leaves the option without a usable
             // start.
             d.findChild<QCheckBox*>(QStringLiteral("stationAlongLineDistance"))->setChecked(true);
             d.findChild<ui::FloatInputWidget*>(QStringLiteral("stationStart"))->lineEdit()->setText(QString());
         },
         QStringLiteral("Enter a valid along line start station.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog per case keeps a bad value from one case out of the next. The trace above
        // names the case in any failure, including one inside its check.
        ImportDialog dialog;
        loadSurvey(dialog, out.filePath(QStringLiteral("project")));
        c.setup(dialog);
        QString error;
        const std::optional<qirdata::ArchiveImportRequest> request = dialog.buildImportRequest(&error);
        EXPECT_EQ(error, c.error);
        // Ties the two results together: a request is returned exactly when the case expects no
        // error text.
        EXPECT_EQ(request.has_value(), c.error.isEmpty());
        if (request && c.check)
            c.check(*request);
    }
}

// Columns whose labels clash cannot be told apart by name, so they get keys based on position, and
// the mapping has to carry the column index.
TEST(ImportDialogRequest, DuplicateLabelsMapByColumnIndex)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("dup.csv"));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first and fourth labels, "Line" and " line ", differ only in case and surrounding
    // spaces, which is enough to count as duplicates.
    file.write("Line,X,Y, line \n1,10,20,5\n1,11,21,6\n");
    file.close();
    ImportDialog dialog;
    dialog.setSourcePath(csv);
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    child<QLineEdit>(dialog, "outputPathEdit")->setText(dir.filePath(QStringLiteral("out")));
    // Both duplicates lose their name, not just the second one. The keys count from 1, so index 3
    // becomes "Column 4", while X and Y are unique and keep their labels.
    EXPECT_EQ(dialog.fieldKeys(), (QStringList{QStringLiteral("Column 1"), QStringLiteral("X"), QStringLiteral("Y"),
                                               QStringLiteral("Column 4")}));
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::LineId), 3);
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::Easting), 1);
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::Northing), 2);
    QString error;
    const auto request = dialog.buildImportRequest(&error);
    ASSERT_TRUE(request) << error.toStdString();
    // The fourth column was chosen for Line. A lookup by name could have found the first one and
    // returned 0.
    EXPECT_EQ(request->columnMappings.at(0).column, 3);

}

// One dialog serves every row, so each choice is made on top of the state left by the row before.
// After Back was chosen under Append, the Update row must again report no snap.
TEST(ImportDialogRequest, EachMergeRadioBuildsItsTargetModeAndSnap)
{
    using Mode = qirdata::ImportTargetMode;
    using Snap = qirdata::AppendSnapMode;
    QTemporaryDir out;
    ImportDialog dialog;
    loadSurvey(dialog, out.filePath(QStringLiteral("project")));
    struct Case {
        const char* mode;
        const char* snap;  // clicked after the mode; none when null
        Mode expectedMode;
        Snap expectedSnap;
    };
    // In order: a snap chosen under Append must not travel with the modes after it.
    const Case cases[] = {
        {"updateRadio", nullptr, Mode::Update, Snap::None},
        {"extendRadio", nullptr, Mode::Extend, Snap::None},
        {"overwriteRadio", nullptr, Mode::Overwrite, Snap::None},
        {"appendRadio", "snapClosestRadio", Mode::Append, Snap::Closest},
        {"appendRadio", "snapForwardRadio", Mode::Append, Snap::Forward},
        {"appendRadio", "snapBackRadio", Mode::Append, Snap::Back},
        {"updateRadio", nullptr, Mode::Update, Snap::None},
        {"appendRadio", "snapNoneRadio", Mode::Append, Snap::None},
        {"extendRadio", nullptr, Mode::Extend, Snap::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + (c.snap ? c.snap : ""));
        auto* mode = child<QRadioButton>(dialog, c.mode);
        // click does nothing on a disabled button, so without this check a disabled radio would
        // only show up later as a wrong mode.
        ASSERT_TRUE(mode->isEnabled());
        mode->click();
        // A snap is clicked after its mode, once Append is selected, and must be enabled by then.
        // Rows for the other modes leave the snap radios alone.
        if (c.snap) {
            auto* snap = child<QRadioButton>(dialog, c.snap);
            ASSERT_TRUE(snap->isEnabled());
            snap->click();
        }
        QString error;
        const std::optional<qirdata::ArchiveImportRequest> request = dialog.buildImportRequest(&error);
        ASSERT_TRUE(request) << error.toStdString();
        EXPECT_EQ(request->targetMode, c.expectedMode);
        EXPECT_EQ(request->appendSnapMode, c.expectedSnap);
    }
}

// Each CDI choice on the Fields tab reaches the request as the value its text names.
TEST(ImportDialogRequest, EachCdiChoiceBuildsTheValueItNames)
{
    using Depth = qirdata::DepthFieldType;
    using Sign = qirdata::DepthSignConvention;
    namespace section = settings::section;
    QTemporaryDir out;
    ImportDialog dialog;
    loadSurvey(dialog, out.filePath(QStringLiteral("project")));
    // Uses EXPECT and not ASSERT because the lambda returns a value and ASSERT can only leave a
    // void function. If building fails, a default request is returned and the failure is already
    // recorded.
    const auto built = [&dialog] {
        QString error;
        const std::optional<qirdata::ArchiveImportRequest> request = dialog.buildImportRequest(&error);
        EXPECT_TRUE(request) << error.toStdString();
        return request.value_or(qirdata::ArchiveImportRequest{});
    };
    // Finds the item by its visible text, which is what ties the wording to the value in the
    // request. The check on the index matters because findText returns -1 for an unknown text, and
    // setting that would clear the combo. It leaves this lambda, not the test.
    const auto pick = [&dialog](const char* name, const char* text) {
        auto* combo = child<QComboBox>(dialog, name);
        const int index = combo->findText(QString::fromUtf8(text));
        ASSERT_GE(index, 0) << text;
        combo->setCurrentIndex(index);
    };
    const std::pair<const char*, section::DisplayDataType> types[] = {
        {"Resistivity", section::Resistivity},
        {"LogResistivity", section::LogResistivity},
        {"Conductivity", section::Conductivity},
        {"LogConductivity", section::LogConductivity},
    };
    for (const auto& [text, type] : types) {
        SCOPED_TRACE(text);
        pick("cdiValueTypeCombo", text);
        EXPECT_EQ(built().cdiDataType, type);
    }
    const std::pair<const char*, Depth> depths[] = {
        {"Depth (top of layer)", Depth::TopDepth},
        {"Depth (bottom of layer)", Depth::BottomDepth},
        {"Depth (bottom of layer), secondary is RL", Depth::BottomDepthWithRl},
        {"Thickness", Depth::Thickness},
        {"RL (top of layer)", Depth::RlTopOfLayer},
        {"RL (bottom of layer)", Depth::RlBottomOfLayer},
    };
    // The type with a secondary RL builds here without an RL column because the survey's Elevation
    // is still mapped from the preview.
    for (const auto& [text, type] : depths) {
        SCOPED_TRACE(text);
        pick("cdiDepthFieldType", text);
        EXPECT_EQ(built().depthFieldType, type);
    }
    // The loop above ends on an RL type, which disables the sign combo and forces the positive
    // convention. Without going back to a depth type the negative convention could not reach the
    // request.
    pick("cdiDepthFieldType", "Depth (top of layer)");
    const std::pair<const char*, Sign> signs[] = {
        {"Depth is below ground when positive", Sign::BelowGroundPositive},
        {"Depth is below ground when negative", Sign::BelowGroundNegative},
    };
    for (const auto& [text, sign] : signs) {
        SCOPED_TRACE(text);
        pick("cdiDepthSign", text);
        EXPECT_EQ(built().depthSignConvention, sign);
    }
    // The array layout is the default, so the single-point one is chosen first; checking the array
    // layout afterwards then tests a real change back.
    child<QRadioButton>(dialog, "cdiSinglePointRadio")->click();
    EXPECT_EQ(built().cdiInputLayout, qirdata::CdiInputLayout::SinglePointPerRecord);
    child<QRadioButton>(dialog, "cdiArrayPerRecordRadio")->click();
    EXPECT_EQ(built().cdiInputLayout, qirdata::CdiInputLayout::ArrayPerRecord);
}

// An import attempt on an empty dialog must name all missing fields in one message and not stop at
// the first. The station is listed only when it has to come from a column.
TEST(ImportDialogAccept, MissingFieldsAreListedTogether)
{
    for (const bool autoStation : {true, false}) {
        ImportDialog dialog;
        child<QCheckBox>(dialog, "stationAuto")->setChecked(autoStation);
        QString shown;
            // The handler is registered before the click, stores the message and closes the box.
            // Until the box is closed the click that opened it cannot return.
            onMessageBox([&](QMessageBox* box) {
            shown = messageOf(box);
            if (autoStation)
                testsupport::saveScreenshot(box, QStringLiteral("import-dialog-not-ready"));
            box->close();
        });
        dialog.show();
        // The click is queued and not made directly, so the blocking message box opens during the
        // wait below and not inside this statement.
        QTimer::singleShot(0, child<QPushButton>(dialog, "importButton"), &QPushButton::click);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 2000));
        // With automatic stations there is nothing to fill in, so the line is left out. Otherwise
        // it stands between Line and Easting, the order of the field rows.
        const QString station = autoStation ? QString() : QStringLiteral("\n- Station distance (m)");
        EXPECT_EQ(shown, QStringLiteral("Import Not Ready: Fill in the required fields:\n- Data file\n- Line") + station
                             + QStringLiteral("\n- Easting\n- Northing"));
        // A refused import leaves the dialog open so that the fields can be filled in.
        EXPECT_TRUE(dialog.isVisible());
    }
}

// Runs the same dialog through several accepts: twice with nothing to replace, then with a file in
// the folder, answered first with Cancel and then with Ok, and finally after a reject.
TEST(ImportDialogAccept, OverwriteAsksOnlyWhenTheFolderHoldsSomething)
{
    QTemporaryDir out;
    // Neither "new" nor "project" exists yet, so the first pass also shows that accepting creates
    // both levels. The second pass then finds the folder present but empty.
    const QString target = out.filePath(QStringLiteral("new/project"));
    ImportDialog dialog;
    loadSurvey(dialog, target);
    child<QRadioButton>(dialog, "overwriteRadio")->setChecked(true);

    // A folder that does not exist yet, then one that is empty: nothing to replace, no question.
    for (int pass = 0; pass < 2; ++pass) {
        // The watcher's state is shared and captured by value, because a queued 10 ms shot can
        // still fire after this pass has ended and its local variables are gone.
        auto seen = std::make_shared<QStringList>();
        auto watching = std::make_shared<bool>(true);
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [seen, watching, poll] {
            // Ends the polling: a shot that arrives after the flag is cleared returns without
            // queuing another.
            if (!*watching)
                return;
            // The active modal widget may be the import dialog itself while execForRequest runs.
            // The cast skips it and picks out message boxes.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // An unexpected question is recorded and then answered, so the test fails with its
                // text instead of hanging in the box.
                seen->append(messageOf(box));
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->close();
            }
            // Each shot queues the next one, which keeps the watch going for as long as the dialog
            // runs.
            QTimer::singleShot(10, *poll);
        };
        QTimer::singleShot(10, *poll);
        // Must be queued before execForRequest, which blocks until the dialog is accepted or
        // rejected.
        QTimer::singleShot(0, child<QPushButton>(dialog, "importButton"), &QPushButton::click);
        const std::optional<qirdata::ArchiveImportRequest> request = dialog.execForRequest();
        *watching = false;
        ASSERT_TRUE(request) << pass;
        EXPECT_EQ(request->targetMode, qirdata::ImportTargetMode::Overwrite);
        EXPECT_TRUE(seen->isEmpty()) << pass << ": " << seen->join(' ').toStdString();
        // Accepting has created the folder, and that is what makes the second pass different from
        // the first.
        EXPECT_TRUE(QFileInfo(target).isDir());
    }

    // Once the folder holds a project, Overwrite asks first.
    QFile earlier(QDir(target).filePath(QStringLiteral("project.archive")));
    // The file has no content. Its presence alone makes the folder count as holding something.
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    QString asked;
    onMessageBox([&](QMessageBox* box) {
        asked = messageOf(box);
        testsupport::clickButton(box, QMessageBox::Cancel);
    });
    // Shown and not executed, because Cancel keeps the dialog open and execForRequest would then
    // not return.
    dialog.show();
    QTimer::singleShot(0, child<QPushButton>(dialog, "importButton"), &QPushButton::click);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 2000));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Overwrite target: Overwrite mode is selected.")));
    // Cancelling the question cancels only this attempt: the dialog stays open with Overwrite
    // still selected, so the user can pick another folder or mode.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(child<QRadioButton>(dialog, "overwriteRadio")->isChecked());

    // The answer is set up before the blocking call. This time Ok lets the accept go through, so
    // execForRequest returns a request.
    onMessageBox([](QMessageBox* box) { testsupport::clickButton(box, QMessageBox::Ok); });
    QTimer::singleShot(0, child<QPushButton>(dialog, "importButton"), &QPushButton::click);
    const std::optional<qirdata::ArchiveImportRequest> request = dialog.execForRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->targetMode, qirdata::ImportTargetMode::Overwrite);

    // Rejected: nothing comes back, and the dialog runs again.
    QTimer::singleShot(0, &dialog, &QDialog::reject);
    // A rejected run must give no request, even though the run before it on the same dialog
    // produced one.
    EXPECT_FALSE(dialog.execForRequest());
    QTimer::singleShot(0, child<QPushButton>(dialog, "importButton"), &QPushButton::click);
    // The folder still holds the earlier file, so the question comes up again and needs its own
    // handler.
    onMessageBox([](QMessageBox* box) { testsupport::clickButton(box, QMessageBox::Ok); });
    EXPECT_TRUE(dialog.execForRequest());
}

// Covers a folder that fails only when it is created: the path is well-formed text, but a file
// stands where its parent folder would have to be.
TEST(ImportDialogAccept, FolderThatCannotBeCreated)
{
    QTemporaryDir out;
    QFile file(out.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // "blocker" is a plain file, so no folder can be made beneath it.
    const QString target = out.filePath(QStringLiteral("blocker/project"));
    ImportDialog dialog;
    loadSurvey(dialog, target);
    QString shown;
    onMessageBox([&](QMessageBox* box) {
        shown = messageOf(box);
        box->close();
    });
    dialog.show();
    QTimer::singleShot(0, child<QPushButton>(dialog, "importButton"), &QPushButton::click);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 2000));
    // The path appears in the message with the platform's own separators, so the expected text is
    // converted the same way.
    EXPECT_EQ(shown, QStringLiteral("Import Not Ready: Unable to create output folder: %1")
                         .arg(QDir::toNativeSeparators(target)));
    // A failed creation counts as not ready, like a missing field: the dialog stays open and the
    // path can be corrected.
    EXPECT_TRUE(dialog.isVisible());
}

// In a dialog Enter normally also presses the default button, and a push button that has had the
// focus may be that one. Here Enter must just confirm the path and load the preview.
TEST(ImportDialogFrame, EnterInTheDataFileFieldConfirmsThePath)
{
    ImportDialog dialog;
    dialog.show();
    // Focus and key handling need a window that is really on screen, so the test waits for that
    // before it starts.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Collects the class name of any modal window that opens, so a failure says what appeared.
    QStringList modals;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The import dialog itself does not count. Any other modal dialog is rejected at once,
        // because a window left open would block the key press below and the test with it.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &dialog) {
            modals << QString::fromLatin1(modal->metaObject()->className());
            if (auto* other = qobject_cast<QDialog*>(modal))
                other->reject();
        }
    });
    watch.start(20);
    auto* edit = child<QLineEdit>(dialog, "sourcePathEdit");
    // As a user gets there: from the config buttons, then into the field.
    child<QPushButton>(dialog, "loadConfigButton")->setFocus();
    // The path is entered after the focus has moved, with the config button having just lost it.
    // That is the situation in which Enter could set off the wrong button.
    edit->setFocus();
    edit->setText(survey().csv);
    QTest::keyClick(edit, Qt::Key_Return);
    // Gives a window that opens late time to appear: 200 ms is about ten ticks of the 20 ms
    // watcher.
    QTest::qWait(200);
    watch.stop();
    EXPECT_TRUE(modals.isEmpty()) << modals.join(' ').toStdString();
    EXPECT_TRUE(dialog.isVisible());
    // Nothing here calls reloadPreview, so a loaded preview shows that the path was really taken
    // up, while the dialog stayed open.
    EXPECT_TRUE(dialog.isPreviewLoaded());
}
