/*
 * Saves an import dialog's settings to JSON configuration files and loads them back, checking that
 * a second dialog ends up in the same state. The helpers drive the dialog through its named child
 * widgets: they copy the sample survey into a temporary folder, map its columns, save, and give
 * back JSON or a flat list of mapped columns to compare. A saved file returns either through an
 * explicit load or through the automatic lookup of default names in the output folder, which runs
 * after the preview. The later tests skip files altogether and hand station definitions and column
 * mappings straight to the dialog.
 */
#include "ui/import/ImportDialog.h"

#include "ImportDialogFixtures.h"
#include "common/Screenshot.h"
#include "import/ImportConfigReader.h"
#include "import/SourceColumns.h"
#include "ui/common/widgets/EpsgSelectorWidget.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using core::archive::ImportRole;
using ui::ImportDialog;
using namespace importtest;

namespace {

// The survey CSV copied into its own folder, so configuration files written beside it stay
// with this test.
QString copySurvey(const QTemporaryDir& dir)
{
    // The base name "survey" matters to the tests: it becomes the default project label, and it
    // makes survey.import.json one of the default names looked up in the output folder.
    // QFile::copy does not overwrite, so this works once per temporary folder.
    const QString path = dir.filePath(QStringLiteral("survey.csv"));
    EXPECT_TRUE(QFile::copy(survey().csv, path));
    return path;
}

// Line, Station (Fiducial), Easting, Northing, Elevation, CDI arrays, EMZ with times and
// two auxiliary channels, a constant CDI thickness and an output folder.
void setUpSurvey(ImportDialog& dialog, const QString& csv, const QString& output)
{
    // The source must be previewed before any column is picked, because the pickers choose from
    // the previewed columns. The ASSERT only leaves this helper, so after a failure the calling
    // test still runs on with a half-configured dialog.
    dialog.setSourcePath(csv);
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::LineId), 0);
    child<QCheckBox>(dialog, "stationAuto")->setChecked(false);
    dialog.selectColumnByIndex(child<QComboBox>(dialog, "stationColumn"), 1);
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::Easting), 2);
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::Northing), 3);
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::Dem), 4);
    dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::CdiConductivity), 11);
    child<QRadioButton>(dialog, "cdiDepthConstantRadio")->setChecked(true);
    child<QLineEdit>(dialog, "cdiConstantThicknessEdit")->setText(QStringLiteral("12.5"));
    const ImportDialog::TemComponentRow& tem = dialog.temComponentRows().at(0);
    dialog.selectColumnByIndex(tem.startCombo, kEmzColumn);
    tem.unitsCombo->setCurrentText(QStringLiteral("pV"));
    // Thirty evenly spaced times, from 0.0101 up to 30 * 0.0101 = 0.303. The load test checks that
    // the same count of 30 comes back for this component.
    QList<double> times;
    for (int i = 0; i < 30; ++i)
        times.append(0.0101 * (i + 1));
    dialog.setComponentTimes(0, times);
    // One call is enough for the two rows used below, since the dialog already holds one. Row 0
    // keeps its null box unchecked and row 1 has it checked, so a load that mixes up the rows is
    // noticed.
    dialog.addAuxiliaryRow();
    dialog.selectColumnByIndex(dialog.auxiliaryRows().at(0).columnCombo, 5);
    dialog.selectColumnByIndex(dialog.auxiliaryRows().at(1).columnCombo, 8);
    dialog.auxiliaryRows().at(1).nullCheck->setChecked(true);
    child<QLineEdit>(dialog, "outputPathEdit")->setText(output);
}

// The source previewed with the output folder typed, so a default-named file there is looked up.
void previewWithOutputFolder(ImportDialog& dialog, const QString& csv, const QString& output)
{
    // QLineEdit::setText does not emit textEdited, so the signal is emitted by hand to make the
    // text count as typed by the user. This has to happen before the preview is loaded, because
    // the lookup that follows the preview needs the folder.
    dialog.setSourcePath(csv);
    child<QLineEdit>(dialog, "outputPathEdit")->setText(output);
    child<QLineEdit>(dialog, "outputPathEdit")->textEdited(output);
    dialog.reloadPreview();
}

// If the file cannot be opened, the failure is recorded and the function goes on: the empty data
// parses to a null document, and the caller gets an empty object instead of a crash.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// WriteOnly truncates an existing file, which lets the looping tests rewrite the same
// default-named file for each case. The QFile closes when the helper returns, so the content is on
// disk before a dialog looks for it.
void writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(object).toJson());
}

// The configuration of the set-up survey, with the output folder made.
QJsonObject savedSurveyConfig(const QTemporaryDir& dir, const QString& csv, const QString& output)
{
    // The folder is created here because the callers go on to write their edited copies into it
    // with writeJson, which creates no folders. The base file itself is saved outside that folder,
    // where the automatic lookup does not find it.
    QDir().mkpath(output);
    ImportDialog source;
    setUpSurvey(source, csv, output);
    QString error;
    const QString path = dir.filePath(QStringLiteral("good.import.json"));
    EXPECT_TRUE(source.saveConfigFile(path, &error)) << error.toStdString();
    return readJson(path);
}

QString statusText(const ImportDialog& dialog) { return child<QLabel>(dialog, "previewStatusLabel")->text(); }

// Flattens the mapping into one list in a fixed order: required fields, optional fields,
// components, auxiliary channels. The last two are written as "name=column", so comparing two
// lists also catches a changed id, a changed channel name, or rows in another order.
QStringList mappedColumns(const ImportDialog& dialog)
{
    QStringList out;
    for (const auto& rows : {dialog.requiredFieldRows(), dialog.optionalFieldRows()}) {
        for (const ImportDialog::FieldRow& row : rows)
            out.append(dialog.selectedColumnName(row.combo));
    }
    for (const ImportDialog::TemComponentRow& row : dialog.temComponentRows())
        out.append(row.idEdit->text() + QLatin1Char('=') + dialog.selectedColumnName(row.startCombo));
    for (const ImportDialog::AuxiliaryRow& row : dialog.auxiliaryRows())
        out.append(row.nameEdit->text() + QLatin1Char('=') + dialog.selectedColumnName(row.columnCombo));
    return out;
}

// Saves the survey set up in a dialog (changed by `adjust` first) and returns its mapped columns.
QStringList saveSurveyConfig(const QString& file, const QString& csv, const QString& output,
                             const std::function<void(ImportDialog&)>& adjust = {})
{
    // The dialog lives only inside this function, so a dialog loaded later can share nothing with
    // it but the file. The test on adjust is needed because calling an empty std::function throws.
    ImportDialog source;
    setUpSurvey(source, csv, output);
    if (adjust)
        adjust(source);
    QString error;
    EXPECT_TRUE(source.saveConfigFile(file, &error)) << error.toStdString();
    return mappedColumns(source);
}

}  // namespace

// The proposed name comes from the project label, then from the base name of the source, then from
// a fixed fallback. Only the label is set in the request; the source name is read from the
// dialog's own edit.
TEST(ImportDialogConfigNames, ProposedFileNames)
{
    struct Case {
        QString label;
        QString source;
        QString file;
    };
    // Each run of spaces, brackets or underscores becomes a single underscore: in "Survey 2024
    // (final)" the pair " (" gives one and the closing bracket gives the last, hence
    // "Survey_2024_final_". The first three cases also have a source, which shows that the label
    // wins over it. A label of blanks counts as empty.
    const std::vector<Case> cases = {
        {QStringLiteral("Survey 2024 (final)"), QStringLiteral("/data/any.csv"), QStringLiteral("Survey_2024_final_.import.json")},
        {QStringLiteral("a  b"), QStringLiteral("/data/any.csv"), QStringLiteral("a_b.import.json")},
        {QStringLiteral("x__y"), QStringLiteral("/data/any.csv"), QStringLiteral("x_y.import.json")},
        {QString(), QStringLiteral("/data/line_12.csv"), QStringLiteral("line_12.import.json")},
        {QStringLiteral("   "), QString(), QStringLiteral("tessaron_import.import.json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        ImportDialog dialog;
        child<QLineEdit>(dialog, "sourcePathEdit")->setText(c.source);
        qirdata::ArchiveImportRequest request;
        request.projectLabel = c.label;
        EXPECT_EQ(QFileInfo(dialog.proposedConfigPath(request)).fileName(), c.file);
    }
}

// Candidates are listed from the most specific to the least: project label, source base name,
// fixed name. The order matters because it decides which file is tried first.
TEST(ImportDialogConfigNames, DefaultCandidates)
{
    // The label "L1" and the source L1.csv lead to the same file name, so it is listed once and
    // two candidates remain instead of three.
    ImportDialog dialog;
    child<QLineEdit>(dialog, "outputPathEdit")->setText(QStringLiteral("/out"));
    child<QLineEdit>(dialog, "projectLabelEdit")->setText(QStringLiteral("L1"));
    child<QLineEdit>(dialog, "sourcePathEdit")->setText(QStringLiteral("/x/L1.csv"));
    EXPECT_EQ(dialog.defaultConfigCandidates(),
              (QStringList{QStringLiteral("/out/L1.import.json"), QStringLiteral("/out/tessaron_import.import.json")}));
    // Now that the label and the source differ, both appear, with the label first and its space
    // turned into an underscore as in a proposed file name.
    child<QLineEdit>(dialog, "projectLabelEdit")->setText(QStringLiteral("Survey A"));
    EXPECT_EQ(dialog.defaultConfigCandidates(),
              (QStringList{QStringLiteral("/out/Survey_A.import.json"), QStringLiteral("/out/L1.import.json"),
                           QStringLiteral("/out/tessaron_import.import.json")}));
    // An empty label and an empty source add no entry, which leaves the fixed name alone.
    child<QLineEdit>(dialog, "projectLabelEdit")->clear();
    child<QLineEdit>(dialog, "sourcePathEdit")->clear();
    EXPECT_EQ(dialog.defaultConfigCandidates(), QStringList{QStringLiteral("/out/tessaron_import.import.json")});
    // An output folder of blanks counts as no folder, so there is nowhere to look and the list is
    // empty, without even the fixed name.
    child<QLineEdit>(dialog, "outputPathEdit")->setText(QStringLiteral("  "));
    EXPECT_TRUE(dialog.defaultConfigCandidates().isEmpty());
}

// Builds the request directly from the dialog and again from the saved file, then compares the
// two. The direct one is the reference, so it has to be built before the dialog is changed further
// down.
TEST(ImportDialogConfigSave, SavedFileReadsBackAsTheSameRequest)
{
    QTemporaryDir dir;
    const QString csv = copySurvey(dir);
    ImportDialog dialog;
    setUpSurvey(dialog, csv, dir.filePath(QStringLiteral("out")));
    QString error;
    const std::optional<qirdata::ArchiveImportRequest> built = dialog.buildImportRequest(&error);
    ASSERT_TRUE(built) << error.toStdString();

    // The name is given without an extension, and the save adds ".import.json" to it. The next
    // check therefore looks for mine.import.json.
    ASSERT_TRUE(dialog.saveConfigFile(dir.filePath(QStringLiteral("mine")), &error)) << error.toStdString();
    const QString saved = dir.filePath(QStringLiteral("mine.import.json"));
    ASSERT_TRUE(QFileInfo::exists(saved));
    const QJsonObject json = readJson(saved);
    EXPECT_EQ(json.value(QStringLiteral("cdiDepthMode")).toString(), QStringLiteral("Constant"));
    // The import reads the number; the dialog gets the text back as typed.
    EXPECT_EQ(json.value(QStringLiteral("cdiDepthConstantValue")).toDouble(), 12.5);
    EXPECT_EQ(json.value(QStringLiteral("cdiConstantThicknessText")).toString(), QStringLiteral("12.5"));
    // Only the keys of the active depth mode are written. The Values part at the end of this test
    // checks the opposite case, where the constant's keys are the ones left out.
    EXPECT_FALSE(json.contains(QStringLiteral("cdiDepthValuesText")));
    EXPECT_EQ(json.value(QStringLiteral("headerRow")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("appendSnapMode")).toString(), QStringLiteral("None"));

    const std::optional<qirdata::ArchiveImportRequest> read = qirdata::loadImportConfigFile(saved, QString(), &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->cdiDepthMode, qirdata::CdiDepthMode::Constant);
    EXPECT_EQ(read->cdiDepthConstantValue, 12.5);
    // Both sides are dereferenced so that the definitions themselves are compared, not the objects
    // that hold them.
    EXPECT_EQ(*read->stationDefinition, *built->stationDefinition);
    // Every mapping finds its column again in the source.
    core::archive::ImportMapping resolved = *read;
    // The column checks work on a separate copy of the mapping, so the values read from the file
    // stay as they were for the comparison of the source path below.
    const std::optional<qirdata::SourceColumns> columns = qirdata::validateSourceColumns(resolved, &error);
    ASSERT_TRUE(columns) << error.toStdString();
    ASSERT_TRUE(qirdata::validateColumnMapping(*columns, resolved, &error)) << error.toStdString();
    // The sizes must agree before the loop starts, because it runs over the mappings of one
    // request and uses the same index in the other.
    ASSERT_EQ(resolved.columnMappings.size(), built->columnMappings.size());
    for (int i = 0; i < built->columnMappings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(resolved.columnMappings[i].role, built->columnMappings[i].role);
        EXPECT_EQ(resolved.columnMappings[i].column, built->columnMappings[i].column);
        EXPECT_EQ(resolved.columnMappings[i].temTimesMs, built->columnMappings[i].temTimesMs);
    }
    // The stored path is canonical. A temporary folder can be reached through a symbolic link, so
    // comparing with the path as the test wrote it could fail although both name the same file.
    EXPECT_EQ(read->sourcePath, QFileInfo(csv).canonicalFilePath());

    // A ".json" name is kept as typed; Values mode writes its text and no constant.
    child<QRadioButton>(dialog, "cdiDepthValuesRadio")->setChecked(true);
    child<QLineEdit>(dialog, "cdiThicknessValuesEdit")->setText(QStringLiteral(" 5, 10 20 "));
    ASSERT_TRUE(dialog.saveConfigFile(dir.filePath(QStringLiteral("other.json")), &error)) << error.toStdString();
    const QJsonObject values = readJson(dir.filePath(QStringLiteral("other.json")));
    // Only the outer blanks are trimmed; the mixed separators inside stay as typed. Comma and
    // space both separate numbers, so "5, 10 20" also gives the three entries counted below.
    EXPECT_EQ(values.value(QStringLiteral("cdiDepthValuesText")).toString(), QStringLiteral("5, 10 20"));
    EXPECT_FALSE(values.contains(QStringLiteral("cdiDepthConstantValue")));
    EXPECT_FALSE(values.contains(QStringLiteral("cdiConstantThicknessText")));
    EXPECT_EQ(values.value(QStringLiteral("cdiDepthValues")).toArray().size(), 3);
}

// Covers two ways for a save to fail: the dialog cannot build a request, and the target cannot be
// written.
TEST(ImportDialogConfigSave, FailuresWriteNothing)
{
    QTemporaryDir dir;
    const QString csv = copySurvey(dir);
    ImportDialog dialog;
    dialog.setSourcePath(csv);
    dialog.reloadPreview();
    // setCurrentIndex counts the entries of the combo box, whereas selectColumnByIndex counts
    // source columns, so the two are not interchangeable. The ASSERT_FALSE below confirms that the
    // dialog really is incomplete, and its message is the one the save must pass on unchanged.
    fieldPicker(dialog, ImportRole::LineId)->setCurrentIndex(0);
    QString incomplete;
    ASSERT_FALSE(dialog.buildImportRequest(&incomplete));
    QString error;
    EXPECT_FALSE(dialog.saveConfigFile(dir.filePath(QStringLiteral("a.import.json")), &error));
    EXPECT_EQ(error, incomplete);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a.import.json"))));

    setUpSurvey(dialog, csv, dir.filePath(QStringLiteral("out")));
    // The target lies "inside" survey.csv, which is a regular file, so opening it fails whatever
    // permissions the test runs with. The dialog is fully set up by now, so the path is the only
    // thing left that can fail.
    const QString below = dir.filePath(QStringLiteral("survey.csv/x.import.json"));
    EXPECT_FALSE(dialog.saveConfigFile(below, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to write %1: ").arg(QDir::toNativeSeparators(below))))
        << error.toStdString();
    // The copy still has the size of the fixture, so the failed save did not overwrite or truncate
    // the CSV that was part of its path.
    EXPECT_EQ(QFileInfo(csv).size(), QFileInfo(survey().csv).size());
}

// Two different configurations are prepared: a chosen one beside the survey and a default-named
// one in the output folder. The first dialog loads the chosen file explicitly; the second relies
// on the lookup, which proves that the default file could have been found.
TEST(ImportDialogConfigLoad, ChosenFileRestoresEveryControlAndWinsOverADefaultFile)
{
    QTemporaryDir dir;
    const QString csv = copySurvey(dir);
    const QString output = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(output);
    QStringList expected;
    {
        // The adjustments move two more controls away from what the common set-up gives, so the
        // checks further down show that the file restored them. The returned column list is the
        // expected state after loading.
        expected = saveSurveyConfig(dir.filePath(QStringLiteral("chosen.import.json")), csv, output, [](ImportDialog& source) {
            child<QRadioButton>(source, "lineMatchNumeric")->setChecked(true);
            child<QLineEdit>(source, "cdiScaleEdit")->setText(QStringLiteral("0.001"));
        });
        QString error;
        // A default-named file in the output folder maps only the line, positions and nothing else.
        ImportDialog other;
        other.setSourcePath(csv);
        other.reloadPreview();
        other.selectColumnByIndex(fieldPicker(other, ImportRole::LineId), 0);
        // Easting and Northing are deliberately swapped compared with the chosen file, 3 and 2
        // instead of 2 and 3. Which file was applied can then be read from a single picker: with
        // the default file, Easting shows the column named "Northing".
        other.selectColumnByIndex(fieldPicker(other, ImportRole::Easting), 3);
        other.selectColumnByIndex(fieldPicker(other, ImportRole::Northing), 2);
        child<QLineEdit>(other, "outputPathEdit")->setText(output);
        ASSERT_TRUE(other.saveConfigFile(output + QStringLiteral("/survey.import.json"), &error))
            << error.toStdString();
    }

    ImportDialog dialog;
    QString error;
    ASSERT_TRUE(dialog.loadConfigFile(dir.filePath(QStringLiteral("chosen.import.json")), &error))
        << error.toStdString();
    EXPECT_EQ(statusText(dialog), QStringLiteral("Loaded settings from chosen.import.json"));
    // The lookup must stay out of the way here, although the restored output folder holds a
    // matching survey.import.json. If it ran after the explicit load, its swapped columns would
    // also break the comparison on the next line.
    EXPECT_FALSE(dialog.isAutoConfigLoaded());
    EXPECT_EQ(mappedColumns(dialog), expected);
    EXPECT_TRUE(child<QRadioButton>(dialog, "lineMatchNumeric")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(dialog, "cdiDepthConstantRadio")->isChecked());
    EXPECT_EQ(child<QLineEdit>(dialog, "cdiConstantThicknessEdit")->text(), QStringLiteral("12.5"));
    EXPECT_EQ(child<QLineEdit>(dialog, "cdiScaleEdit")->text(), QStringLiteral("0.001"));
    EXPECT_EQ(child<QLineEdit>(dialog, "outputPathEdit")->text(), QFileInfo(output).canonicalFilePath());
    ASSERT_EQ(dialog.temComponentRows().size(), 1);
    EXPECT_EQ(dialog.temComponentRows().at(0).timesMs.size(), 30);
    EXPECT_EQ(dialog.temComponentRows().at(0).unitsCombo->currentText(), QStringLiteral("pV"));
    ASSERT_EQ(dialog.auxiliaryRows().size(), 2);
    EXPECT_TRUE(dialog.auxiliaryRows().at(1).nullCheck->isChecked());
    EXPECT_FALSE(dialog.auxiliaryRows().at(0).nullCheck->isChecked());
    QString rebuilt;
    EXPECT_TRUE(dialog.buildImportRequest(&rebuilt)) << rebuilt.toStdString();
    dialog.resize(900, 700);
    testsupport::saveScreenshot(&dialog, QStringLiteral("import_dialog_config_loaded"));

    // Without a chosen file, the default-named one is found after the preview.
    ImportDialog automatic;
    previewWithOutputFolder(automatic, csv, output);
    EXPECT_TRUE(automatic.isAutoConfigLoaded());
    EXPECT_EQ(automatic.selectedColumnName(fieldPicker(automatic, ImportRole::Easting)), QStringLiteral("Northing"));
}

// A default-named file that cannot be used must leave the dialog as if it had not been found, with
// no partly applied values. The refusal can come from the version, from parsing the request, or
// from matching the columns.
TEST(ImportDialogConfigLoad, ACandidateThatDoesNotFitChangesNothing)
{
    QTemporaryDir dir;
    const QString csv = copySurvey(dir);
    const QString output = dir.filePath(QStringLiteral("out"));
    QJsonObject good = savedSurveyConfig(dir, csv, output);

    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> spoil;
        QString status;  // prefix of the status text left behind; empty: untouched
    };
    const std::vector<Case> cases = {
        {"version 2", [](QJsonObject& o) { o.insert(QStringLiteral("version"), 2); }, QString()},
        {"a mapped column the source lacks",
         [](QJsonObject& o) {
             // Both the name and the number of the first mapping are replaced, so neither of them
             // can lead to a real column.
             QJsonArray mappings = o.value(QStringLiteral("columnMappings")).toArray();
             QJsonObject first = mappings.at(0).toObject();
             first.insert(QStringLiteral("fieldName"), QStringLiteral("NoSuchColumn"));
             first.insert(QStringLiteral("column"), 999);
             mappings.replace(0, first);
             o.insert(QStringLiteral("columnMappings"), mappings);
         },
         QStringLiteral("Cannot restore import mappings: ")},
        {"a request that does not parse",
         [](QJsonObject& o) { o.insert(QStringLiteral("columnMappings"), QStringLiteral("oops")); },
         QStringLiteral("Cannot restore import settings: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject spoiled = good;
        // These three values differ from those of a dialog without a configuration and are put
        // into each spoiled file. If the dialog applied settings before finding the fault, at
        // least one of them would show up in the checks below.
        spoiled.insert(QStringLiteral("projectLabel"), QStringLiteral("FromFile"));
        spoiled.insert(QStringLiteral("headerIgnorePrefix"), QStringLiteral("#"));
        spoiled.insert(QStringLiteral("lineMatchMode"), QStringLiteral("Numeric"));
        c.spoil(spoiled);
        // The fixed name is the last candidate, and it is reached because the output folder holds
        // no survey.import.json in this test. The loop overwrites the same file for each case.
        writeJson(output + QStringLiteral("/tessaron_import.import.json"), spoiled);
        ImportDialog dialog;
        previewWithOutputFolder(dialog, csv, output);
        ASSERT_TRUE(dialog.isPreviewLoaded());
        EXPECT_FALSE(dialog.isAutoConfigLoaded());
        // "survey" is the label derived from the source name; "FromFile" here would mean that the
        // rejected file had been applied.
        EXPECT_EQ(child<QLineEdit>(dialog, "projectLabelEdit")->text(), QStringLiteral("survey"));
        EXPECT_EQ(child<QLineEdit>(dialog, "ignorePrefixEdit")->text(), QString());
        EXPECT_TRUE(child<QRadioButton>(dialog, "lineMatchExact")->isChecked());
        // An unsupported version is passed over without a message about restoring, so for that
        // case only the absence of such a text is checked. The other two must tell the user which
        // stage failed: "settings" for the request, "mappings" for the columns.
        if (c.status.isEmpty())
            EXPECT_FALSE(statusText(dialog).startsWith(QStringLiteral("Cannot restore")));
        else
            EXPECT_TRUE(statusText(dialog).startsWith(c.status)) << statusText(dialog).toStdString();
    }

    // The manual load of a file whose source is gone stops with the reason and changes nothing.
    QJsonObject gone = good;
    gone.insert(QStringLiteral("sourcePath"), dir.filePath(QStringLiteral("missing.csv")));
    writeJson(dir.filePath(QStringLiteral("gone.import.json")), gone);
    ImportDialog dialog;
    QString error;
    EXPECT_FALSE(dialog.loadConfigFile(dir.filePath(QStringLiteral("gone.import.json")), &error));
    EXPECT_FALSE(error.isEmpty());
    // The source edit is still empty, so the missing path was not even shown. The load that
    // follows covers the other failure, where the configuration file itself does not exist.
    EXPECT_TRUE(child<QLineEdit>(dialog, "sourcePathEdit")->text().isEmpty());
    EXPECT_FALSE(dialog.loadConfigFile(dir.filePath(QStringLiteral("absent.import.json")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to load "))) << error.toStdString();
}

TEST(ImportDialogConfigLoad, MappingsAreRestoredOnceTheThreadedPreviewArrives)
{
    QTemporaryDir dir;
    const QString csv = copySurvey(dir);
    const QString output = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(output);
    const QStringList expected = saveSurveyConfig(dir.filePath(QStringLiteral("chosen.import.json")), csv, output);
    // Created only after the survey is saved, because setUpSurvey expects the preview to be loaded
    // as soon as reloadPreview returns. From here on the preview arrives later, and the object has
    // to outlive the wait below.
    ThreadedPreview threaded;
    ImportDialog dialog;
    QString error;
    ASSERT_TRUE(dialog.loadConfigFile(dir.filePath(QStringLiteral("chosen.import.json")), &error)) << error.toStdString();
    // A true result from loadConfigFile does not yet mean that the mappings are in place: the
    // preview is still running, and the pickers can be filled only once the columns are known.
    EXPECT_TRUE(dialog.isPreviewLoading());
    // qWaitFor keeps processing events while it waits, which a plain sleep would not do, so the
    // finished preview can reach the dialog. It gives up after 5000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isPreviewLoading(); }, 5000));
    EXPECT_EQ(statusText(dialog), QStringLiteral("Loaded settings from chosen.import.json"));
    EXPECT_EQ(mappedColumns(dialog), expected);
    EXPECT_FALSE(dialog.isAutoConfigLoaded());
}

// Each case removes or alters one setting in a good file and checks which other key, or which
// default, the dialog falls back to.
TEST(ImportDialogConfigLoad, AutomaticLookupReadsTheDialogKeysWithFallbacks)
{
    QTemporaryDir dir;
    const QString csv = copySurvey(dir);
    const QString output = dir.filePath(QStringLiteral("out"));
    const QJsonObject good = savedSurveyConfig(dir, csv, output);

    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        std::function<void(ImportDialog&)> check;
    };
    const std::vector<Case> cases = {
        {"header row from textHeaderRow",
         [](QJsonObject& o) {
             // textHeaderRow counts from 0 while the spin box counts from 1, so a stored 0 has to
             // show as 1. headerRow is removed first so that the fallback key is the one that
             // decides.
             o.remove(QStringLiteral("headerRow"));
             o.insert(QStringLiteral("textHeaderRow"), 0);
         },
         [](ImportDialog& d) { EXPECT_EQ(child<QSpinBox>(d, "headerRowSpin")->value(), 1); }},
        {"numeric in lower case",
         [](QJsonObject& o) { o.insert(QStringLiteral("lineMatchMode"), QStringLiteral("numeric")); },
         [](ImportDialog& d) { EXPECT_TRUE(child<QRadioButton>(d, "lineMatchNumeric")->isChecked()); }},
        {"data type by name when the index is out of range",
         [](QJsonObject& o) {
             // Index 7 is past the end of the combo box, so the name decides instead. It is
             // matched without regard to case: "logresistivity" selects the entry
             // "LogResistivity".
             o.insert(QStringLiteral("dataTypeComboIndex"), 7);
             o.insert(QStringLiteral("cdiDataType"), QStringLiteral("logresistivity"));
         },
         [](ImportDialog& d) {
             EXPECT_EQ(child<QComboBox>(d, "cdiValueTypeCombo")->currentText(), QStringLiteral("LogResistivity"));
         }},
        {"negative scale gives 1",
         [](QJsonObject& o) {
             // The empty text sends the lookup on to the number, and -2 is not accepted as a
             // scale, so the edit shows 1.
             o.insert(QStringLiteral("cdiDataScalarText"), QString());
             o.insert(QStringLiteral("cdiDataScalar"), -2);
         },
         [](ImportDialog& d) { EXPECT_EQ(child<QLineEdit>(d, "cdiScaleEdit")->text(), QStringLiteral("1")); }},
        {"thickness from the number when the text is missing",
         [](QJsonObject& o) {
             o.remove(QStringLiteral("cdiConstantThicknessText"));
             o.insert(QStringLiteral("cdiDepthConstantValue"), 0.1);
         },
         [](ImportDialog& d) {
             // The number is written with 17 significant digits, enough to read back exactly the
             // same double, which is why 0.1 does not appear as "0.1".
             EXPECT_EQ(child<QLineEdit>(d, "cdiConstantThicknessEdit")->text(), QStringLiteral("0.10000000000000001"));
         }},
        {"thickness as text in the number's key",
         [](QJsonObject& o) {
             o.remove(QStringLiteral("cdiConstantThicknessText"));
             o.insert(QStringLiteral("cdiDepthConstantValue"), QStringLiteral("7.5"));
         },
         [](ImportDialog& d) {
             EXPECT_EQ(child<QLineEdit>(d, "cdiConstantThicknessEdit")->text(), QStringLiteral("7.5"));
         }},
        {"thickness values from the numbers when the text is missing",
         [](QJsonObject& o) {
             // The saved survey uses a constant thickness, yet the values edit is filled as well,
             // so the text of an inactive depth mode is restored too. The numbers are joined with
             // a comma and a space.
             o.remove(QStringLiteral("cdiDepthValuesText"));
             o.insert(QStringLiteral("cdiDepthValues"), QJsonArray{1, 2.5});
         },
         [](ImportDialog& d) {
             EXPECT_EQ(child<QLineEdit>(d, "cdiThicknessValuesEdit")->text(), QStringLiteral("1, 2.5"));
         }},
        {"null value as a string",
         [](QJsonObject& o) { o.insert(QStringLiteral("auxiliaryNullValue"), QStringLiteral("-99999")); },
         [](ImportDialog& d) {
             // This one value applies to all auxiliary rows: the first row was saved with its null
             // box unchecked and still ends up checked. A number given as a string is converted.
             for (const ImportDialog::AuxiliaryRow& row : d.auxiliaryRows()) {
                 EXPECT_TRUE(row.nullCheck->isChecked());
                 EXPECT_EQ(row.nullValueSpin->value(), -99999.0);
                 EXPECT_TRUE(row.nullValueSpin->isEnabled());
             }
         }},
        {"null value as an array",
         [](QJsonObject& o) { o.insert(QStringLiteral("auxiliaryNullValue"), QJsonArray{1, 2}); },
         [](ImportDialog& d) {
             // An array cannot be read as a number, so the rows show 0 instead of one of its
             // elements.
             for (const ImportDialog::AuxiliaryRow& row : d.auxiliaryRows())
                 EXPECT_EQ(row.nullValueSpin->value(), 0.0);
         }},
        {"ignored prefix from textIgnorePrefix",
         [](QJsonObject& o) {
             o.remove(QStringLiteral("headerIgnorePrefix"));
             o.insert(QStringLiteral("textIgnorePrefix"), QStringLiteral("/"));
         },
         [](ImportDialog& d) { EXPECT_EQ(child<QLineEdit>(d, "ignorePrefixEdit")->text(), QStringLiteral("/")); }},
        {"stations from a column when the file has no definition",
         [](QJsonObject& o) {
             o.remove(QStringLiteral("stationDefinition"));
             o.insert(QStringLiteral("useLineDirectionForStation"), false);
         },
         [](ImportDialog& d) {
             EXPECT_FALSE(child<QCheckBox>(d, "stationAuto")->isChecked());
             // The empty key holds the definition for lines that have none of their own.
             EXPECT_EQ(d.stationDefinitions()->value(QString()).mode, core::StationDefinition::ModeColumn);
         }},
        {"the output folder is never taken from the file",
         [](QJsonObject& o) { o.insert(QStringLiteral("outputDirectory"), QStringLiteral("/elsewhere")); },
         [output](ImportDialog& d) { EXPECT_EQ(child<QLineEdit>(d, "outputPathEdit")->text(), output); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits a fresh copy of the good object, so the changes of one case cannot leak
        // into the next.
        QJsonObject edited = good;
        c.edit(edited);
        writeJson(output + QStringLiteral("/tessaron_import.import.json"), edited);
        ImportDialog dialog;
        previewWithOutputFolder(dialog, csv, output);
        // If the lookup finds nothing, the controls keep their defaults and some checks could pass
        // by chance, so the test stops here and prints the status and the candidate names.
        ASSERT_TRUE(dialog.isAutoConfigLoaded()) << statusText(dialog).toStdString() << " | "
                                                 << dialog.defaultConfigCandidates().join(",").toStdString();
        EXPECT_EQ(dialog.auxiliaryRows().size(), 2);
        c.check(dialog);
    }

    // Stations from the Geosoft flag when neither other key is there.
    QJsonObject geosoft = good;
    // Both other keys have to go, because either one would be used before the Geosoft flag. With
    // the flag true, the automatic direction is checked and the station start shows 1000.
    geosoft.remove(QStringLiteral("stationDefinition"));
    geosoft.remove(QStringLiteral("useLineDirectionForStation"));
    geosoft.insert(QStringLiteral("geosoftUseLineDirectionForStation"), true);
    writeJson(output + QStringLiteral("/tessaron_import.import.json"), geosoft);
    ImportDialog dialog;
    previewWithOutputFolder(dialog, csv, output);
    ASSERT_TRUE(dialog.isAutoConfigLoaded()) << statusText(dialog).toStdString();
    EXPECT_TRUE(child<QCheckBox>(dialog, "stationAuto")->isChecked());
    EXPECT_EQ(dialog.findChild<ui::FloatInputWidget*>(QStringLiteral("stationStart"))->value(), 1000.0);
}

// A default-named file found in the output folder puts each value back in the control it came
// from; every control here differs from a fresh dialog's.
TEST(ImportDialogConfigLoad, AutomaticLookupPutsEachValueBackInItsControl)
{
    QTemporaryDir dir;
    const QString csv = copySurvey(dir);
    const QString output = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(output);
    // These small factories return a setter for a named control. The lambdas keep only the pointer
    // to the name, which stays valid because the names are string literals.
    const auto comboIndex = [](const char* name, int index) {
        return [name, index](ImportDialog& d) { child<QComboBox>(d, name)->setCurrentIndex(index); };
    };
    const auto checked = [](const char* name) {
        return [name](ImportDialog& d) { child<QAbstractButton>(d, name)->setChecked(true); };
    };
    const auto unchecked = [](const char* name) {
        return [name](ImportDialog& d) { child<QAbstractButton>(d, name)->setChecked(false); };
    };
    const auto typed = [](const char* name, const char* text) {
        return [name, text](ImportDialog& d) { child<QLineEdit>(d, name)->setText(QString::fromUtf8(text)); };
    };
    // Each control and how the saved set-up changes it; none: it follows from another one.
    struct Control {
        const char* name;
        std::function<void(ImportDialog&)> set;
    };
    // The setters run in list order on top of setUpSurvey. Entries with an empty setter are still
    // recorded and compared: checking lineMatchNumeric, for example, unchecks lineMatchExact, and
    // stationAuto was already unchecked by the common set-up.
    const std::vector<Control> controls = {
        {"delimiterCombo", comboIndex("delimiterCombo", 1)},
        {"headerModeCombo", comboIndex("headerModeCombo", 1)},
        {"ignorePrefixEdit", typed("ignorePrefixEdit", "/")},
        {"projectLabelEdit", typed("projectLabelEdit", "Block 7")},
        {"legacyOutputsCheck", checked("legacyOutputsCheck")},
        {"lineMatchIntCheck", checked("lineMatchIntCheck")},
        {"lineMatchNumeric", checked("lineMatchNumeric")},
        {"lineMatchExact", {}},
        {"stationAuto", {}},
        {"snapForwardRadio", checked("snapForwardRadio")},
        {"snapNoneRadio", {}},
        {"cdiValueTypeCombo", comboIndex("cdiValueTypeCombo", 1)},
        {"cdiScaleEdit", typed("cdiScaleEdit", "0.001")},
        {"cdiDepthValuesRadio", checked("cdiDepthValuesRadio")},
        {"cdiDepthFieldRadio", {}},
        {"cdiThicknessValuesEdit", typed("cdiThicknessValuesEdit", "1, 2.5 3")},
        {"cdiDepthFieldType", comboIndex("cdiDepthFieldType", 3)},
        {"cdiDepthSign", comboIndex("cdiDepthSign", 0)},
        {"cdiSinglePointRadio", checked("cdiSinglePointRadio")},
        {"cdiArrayPerRecordRadio", unchecked("cdiArrayPerRecordRadio")},
    };
    // Reduces a control to a string so that unlike widgets can be compared in one loop. A widget
    // of an unhandled type gives "?" for both dialogs, which makes the comparison with the fresh
    // dialog fail instead of passing unnoticed.
    const auto stateOf = [](const ImportDialog& d, const char* name) {
        QWidget* widget = child<QWidget>(d, name);
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            return combo->currentText();
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            return edit->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return QString::fromLatin1(button->isChecked() ? "checked" : "unchecked");
        return QStringLiteral("?");
    };

    QMap<QString, QString> saved;
    QString savedCrs;
    {
        ImportDialog source;
        setUpSurvey(source, csv, output);
        for (const Control& c : controls) {
            if (c.set)
                c.set(source);
        }
        source.findChild<ui::EpsgSelectorWidget*>(QStringLiteral("coordinateReferenceSelector"))
            ->setValue(QStringLiteral("EPSG:28355"));
        // The selector's value is read back instead of using the text passed in, so the comparison
        // holds even if the widget writes the code in another form.
        savedCrs = source.findChild<ui::EpsgSelectorWidget*>(QStringLiteral("coordinateReferenceSelector"))->value();
        // The states are recorded in a second loop, after all setters have run, because a later
        // setter can still change an earlier control.
        for (const Control& c : controls)
            saved.insert(QLatin1String(c.name), stateOf(source, c.name));
        QString error;
        // The file gets the fixed name because the label is now "Block 7". The loading dialog does
        // not know that label yet and would not look for a name built from it.
        ASSERT_TRUE(source.saveConfigFile(output + QStringLiteral("/tessaron_import.import.json"), &error))
            << error.toStdString();
    }

    // Guards the test itself: if a saved state equalled the default, a control that is not
    // restored at all would still pass the comparison below.
    ImportDialog fresh;
    for (const Control& c : controls)
        EXPECT_NE(stateOf(fresh, c.name), saved.value(QLatin1String(c.name))) << c.name << " is not changed by the set-up";
    ImportDialog dialog;
    previewWithOutputFolder(dialog, csv, output);
    ASSERT_TRUE(dialog.isAutoConfigLoaded()) << statusText(dialog).toStdString();
    for (const Control& c : controls)
        EXPECT_EQ(stateOf(dialog, c.name), saved.value(QLatin1String(c.name))) << c.name;
    EXPECT_EQ(dialog.findChild<ui::EpsgSelectorWidget*>(QStringLiteral("coordinateReferenceSelector"))->value(),
              savedCrs);
    EXPECT_NE(savedCrs, fresh.findChild<ui::EpsgSelectorWidget*>(QStringLiteral("coordinateReferenceSelector"))->value());
}

// Applies whole sets of station definitions and checks which one is displayed, whether the note
// about per-line stations appears, and what set the dialog hands back.
TEST(ImportDialogRestore, StationDefinitionSets)
{
    core::StationDefinition easting;
    easting.mode = core::StationDefinition::ModeEasting;
    core::StationDefinition custom;
    custom.mode = core::StationDefinition::ModeCustom;
    custom.originEast = 500;
    custom.azimuthDegrees = 30;
    core::StationDefinition along;
    along.mode = core::StationDefinition::ModeAlongLineDistance;
    along.startStation = 20;
    struct Case {
        const char* what;
        core::StationDefinitionSet set;
        const char* checked;  // nullptr: none
        bool perLine;
        double start;
    };
    // The displayed definition is the one under the empty key, or else the one with the smallest
    // key. Keys compare as text, so "L10" comes before "L20" and its start of 20 is shown,
    // although L20 is written first. The custom and easting definitions leave the start at 1000.
    const std::vector<Case> cases = {
        {"default plus two lines", {{QString(), easting}, {"L1", custom}, {"L2", along}}, "stationEasting", true, 1000},
        {"lines only, smallest key shown", {{"L20", custom}, {"L10", along}}, "stationAlongLineDistance", true, 20},
        {"default only", {{QString(), custom}}, "stationCustom", false, 1000},
        {"empty set", {}, nullptr, false, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportDialog dialog;
        dialog.show();
        dialog.applyStationDefinitions(std::make_shared<core::StationDefinitionSet>(c.set));
        for (const char* name :
             {"stationEasting", "stationNorthing", "stationAuto", "stationCustom", "stationAlongLineDistance"})
            EXPECT_EQ(child<QCheckBox>(dialog, name)->isChecked(), c.checked && qstrcmp(c.checked, name) == 0) << name;
        // isHidden looks at the label's own state, whereas isVisible would also depend on its
        // parents, such as a tab that is not in front.
        EXPECT_EQ(!child<QLabel>(dialog, "perLineStationLabel")->isHidden(), c.perLine);
        EXPECT_EQ(dialog.findChild<ui::FloatInputWidget*>(QStringLiteral("stationStart"))->value(), c.start);
        // The lines keep theirs; any other line takes the definition shown.
        const std::shared_ptr<const core::StationDefinitionSet> given = dialog.stationDefinitions();
        // With per-line definitions the result has one more entry if the default was missing: two
        // lines give 2 + 1 = 3, and a default plus two lines stays at 3. Otherwise a single
        // definition is returned, even for the empty set.
        EXPECT_EQ(given->size(), c.perLine ? c.set.size() + (c.set.contains(QString()) ? 0 : 1) : 1);
        if (c.perLine) {
            EXPECT_EQ(given->value(QString()).mode,
                      c.set.contains(QString()) ? c.set.value(QString()).mode : c.set.first().mode);
        }
        if (c.perLine) {
            child<QCheckBox>(dialog, "stationNorthing")->setChecked(true);  // the user's choice drops the set
            EXPECT_TRUE(child<QLabel>(dialog, "perLineStationLabel")->isHidden());
            EXPECT_EQ(dialog.stationDefinitions()->size(), 1);
        }
    }
}

TEST(ImportDialogRestore, ComponentAndAuxiliaryRowsFollowTheMappings)
{
    QTemporaryDir dir;
    const QString csv = copySurvey(dir);
    ImportDialog dialog;
    dialog.setSourcePath(csv);
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    child<QRadioButton>(dialog, "expandArraysRadio")->setChecked(true);  // end channels are listed one by one
    // Together with the row already there this makes five, more than the mappings need, so the
    // restore has to drop surplus rows as well as fill the ones it keeps.
    for (int i = 0; i < 4; ++i)
        dialog.addTemComponentRow();
    ASSERT_EQ(dialog.temComponentRows().size(), 5);

    // The last channel lies nine columns after the first, so each component spans ten channels.
    // That is the end column checked for the third row below.
    const auto tem = [](int column, const QString& id, const QString& field, double factor) {
        core::archive::ColumnMapping m;
        m.role = ImportRole::TemComponent;
        m.column = column;
        m.temComponentId = id;
        m.fieldName = field;
        m.temFactor = factor;
        m.temLastChannelColumn = column + 9;
        return m;
    };
    const auto aux = [](int column, const QString& tag, bool nullEnabled, std::optional<double> nullValue) {
        core::archive::ColumnMapping m;
        m.role = ImportRole::Auxiliary;
        m.column = column;
        m.groupTag = tag;
        m.auxNullEnabled = nullEnabled;
        m.auxNullValue = nullValue;
        return m;
    };
    qirdata::ArchiveImportRequest request;
    // Four component mappings give three rows, since the first two share column, id and field
    // name. The auxiliary entries cover a null flag without a value and an entry without a name.
    request.columnMappings = {
        tem(kEmzColumn, QString(), QStringLiteral("EMZ_1"), 2.0),
        tem(kEmzColumn, QString(), QStringLiteral("EMZ_1"), std::nan("")),  // same key: replaces the first
        tem(kEmyColumn, QString(), QString(), 1.0),
        tem(kEmxColumn, QStringLiteral("X"), QString(), -0.5),
        aux(5, QStringLiteral("Mag"), true, std::nullopt),
        aux(8, QString(), true, -1.0),
    };
    ASSERT_TRUE(dialog.restoreColumnMappings(request)) << statusText(dialog).toStdString();
    QApplication::processEvents();
    ASSERT_EQ(dialog.temComponentRows().size(), 3);
    const auto& rows = dialog.temComponentRows();
    EXPECT_EQ(dialog.selectedColumnIndex(rows[0].startCombo), kEmzColumn);
    EXPECT_EQ(rows[0].factorEdit->text(), QStringLiteral("1"));  // the second mapping's non-finite factor
    // An id made up by the dialog is not marked as edited, while one given in the mapping, such as
    // "X", is. The same distinction is checked for the auxiliary names below.
    EXPECT_FALSE(rows[0].idEdit->property("userEdited").toBool());
    EXPECT_EQ(dialog.selectedColumnIndex(rows[1].startCombo), kEmyColumn);
    EXPECT_EQ(rows[2].idEdit->text(), QStringLiteral("X"));
    EXPECT_TRUE(rows[2].idEdit->property("userEdited").toBool());
    EXPECT_EQ(rows[2].factorEdit->text(), QStringLiteral("-0.5"));
    EXPECT_EQ(dialog.selectedColumnIndex(rows[2].endCombo), kEmxColumn + 9);

    ASSERT_EQ(dialog.auxiliaryRows().size(), 2);
    const auto& auxRows = dialog.auxiliaryRows();
    EXPECT_EQ(auxRows[0].nameEdit->text(), QStringLiteral("Mag"));
    EXPECT_TRUE(auxRows[0].nameEdit->property("userEdited").toBool());
    // The mapping asks for a null value but gives none, so the box stays unchecked and the spin
    // box disabled. The second row has both the flag and -1, and is switched on.
    EXPECT_FALSE(auxRows[0].nullCheck->isChecked());
    EXPECT_FALSE(auxRows[0].nullValueSpin->isEnabled());
    // Without a name in the mapping, the row takes the name of its column from the preview.
    EXPECT_EQ(auxRows[1].nameEdit->text(), dialog.previewFields().at(8));
    EXPECT_FALSE(auxRows[1].nameEdit->property("userEdited").toBool());
    EXPECT_TRUE(auxRows[1].nullCheck->isChecked());
    EXPECT_EQ(auxRows[1].nullValueSpin->value(), -1.0);

    // One group into one row adds the missing rows.
    ImportDialog fresh;
    fresh.setSourcePath(csv);
    fresh.reloadPreview();
    // Removing the last two entries leaves only the component mappings. The new dialog starts with
    // fewer rows than the three it needs, so this time the restore has to add some.
    request.columnMappings.removeLast();
    request.columnMappings.removeLast();
    ASSERT_TRUE(fresh.restoreColumnMappings(request));
    EXPECT_EQ(fresh.temComponentRows().size(), 3);

    // Both indices lie just outside the valid range, one before the first row and one past the
    // last, and must be ignored. A negative row count, in contrast, is treated as zero and clears
    // the list.
    dialog.removeAuxiliaryRow(-1);
    dialog.removeAuxiliaryRow(int(dialog.auxiliaryRows().size()));
    EXPECT_EQ(dialog.auxiliaryRows().size(), 2);
    dialog.setAuxiliaryRowCount(-3);
    EXPECT_TRUE(dialog.auxiliaryRows().isEmpty());

    // Without a preview there are no columns to match the mappings against, so the restore reports
    // failure.
    ImportDialog unloaded;
    EXPECT_FALSE(unloaded.restoreColumnMappings(request));
}
