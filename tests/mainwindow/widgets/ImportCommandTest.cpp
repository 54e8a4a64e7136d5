/*
 * Runs the main window's import command from start to finish and checks what it leaves in the
 * report, the status bar, the archive on disk and the settings. The command blocks in nested modal
 * loops, so a test first creates a ModalWatcher whose callback fills the dialog, presses Import
 * Data and answers the boxes, then starts the command and checks the captured values once it
 * returns. One fixture reads reloads and digitising calls from fakes; the other works with real
 * project loading, including line reads held in flight and subprojects. Free helpers shared by
 * both find the dialog's combo boxes and choose its columns.
 */
#include "mainwindow/commands/ImportCommands.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "mainwindow/widgets/WindowTaskbar.h"
#include "ModalWatcher.h"
#include "SurveyWindowFixture.h"

#include "common/Screenshot.h"
#include "common/FileBytes.h"
#include "common/TestSupport.h"
#include "common/SurveyProject.h"
#include "datareaders/DatasetReader.h"
#include "mainwindow/project/ProjectController.h"
#include "platform/SafeWrite.h"
#include "platform/TaskbarProgress.h"
#include "core/Paths.h"
#include "core/archive/Manifest.h"
#include "mainwindow/AuxiliaryRecords.h"
#include "settings/ProjectValues.h"
#include "settings/SettingsLocation.h"
#include "ui/import/ImportDialog.h"
#include "ui/import/ImportProgressDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

using core::archive::ImportRole;
using shelltest::answerBox;
using shelltest::ModalWatcher;
using shelltest::SurveyWindowTest;
using shelltest::WindowTest;

namespace {

// Searches the required rows before the optional ones, so a caller need not know in which group
// the dialog puts a role. The result is null when no row has the role.
QComboBox* fieldCombo(const ui::ImportDialog& dialog, ImportRole role)
{
    // The braced list holds its own copies of both row lists for the length of the loop. Returning
    // a combo from it is still fine, because a row only carries a pointer to a widget that lives
    // outside these copies.
    for (const auto& rows : {dialog.requiredFieldRows(), dialog.optionalFieldRows()})
        for (const ui::ImportDialog::FieldRow& row : rows)
            if (row.role == role)
                return row.combo;
    return nullptr;
}

// The dialog on `source` with its preview read: the line, coordinates and the station column.
void fillLineAndStations(ui::ImportDialog& dialog, const QString& source, const QString& stationColumn)
{
    // The order matters: the path is set, the preview is read, and the columns are picked only
    // when loading has finished, since they are chosen by the names found in the source.
    dialog.setSourcePath(source);
    dialog.reloadPreview();
    EXPECT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.isPreviewLoading(); }, 5000));
    dialog.selectColumnByName(fieldCombo(dialog, ImportRole::LineId), QStringLiteral("Line"));
    dialog.selectColumnByName(fieldCombo(dialog, ImportRole::Easting), QStringLiteral("Easting"));
    dialog.selectColumnByName(fieldCombo(dialog, ImportRole::Northing), QStringLiteral("Northing"));
    // The station column named by the caller is meant to count, so automatic stations are switched
    // off before it is selected.
    if (auto* automatic = dialog.findChild<QCheckBox*>(QStringLiteral("stationAuto")))
        automatic->setChecked(false);
    dialog.selectColumnByName(dialog.findChild<QComboBox*>(QStringLiteral("stationColumn")), stationColumn);
}

// A Geosoft database of two short lines, standing in for the runtime; counts the full-line reads.
class FakeGdbReader final : public datareaders::DatasetReader {
public:
    // The counter belongs to the test and must outlive the reader. It is a pointer because the
    // dialog's factory makes a new reader on each call, and the full reads of all of them have to
    // add up in one place.
    explicit FakeGdbReader(int* fullReads) : m_fullReads(fullReads) {}
    datareaders::DatasetDescription inspect(const QString&, QString& error) override
    {
        // None of the three overrides has a failing path, so each clears the caller's string
        // first; a message left there by an earlier call cannot be taken for its own.
        error.clear();
        datareaders::DatasetDescription d;
        // Both lines declare the 12 samples that readChannels delivers for a full read, so the
        // description and the data agree.
        d.lines = {{QStringLiteral("L10"), kSamples}, {QStringLiteral("L20"), kSamples}};
        d.channels = {{QStringLiteral("x"), 1}, {QStringLiteral("y"), 1}, {QStringLiteral("fid"), 0},
                      {QStringLiteral("mag"), 2}};
        // The metadata names x and y as the coordinate channels, and both are in the channel list
        // above.
        d.metadata = {{QStringLiteral("xyz.easting"), QStringLiteral("x")},
                      {QStringLiteral("xyz.northing"), QStringLiteral("y")}};
        return d;
    }
    datareaders::ChannelReadResult readChannels(const datareaders::ChannelReadRequest& request, QString& error) override
    {
        error.clear();
        // A negative sample count asks for the whole line, and only such requests are counted.
        // Bounded reads leave the counter alone, so it tells full reads from partial ones.
        if (request.sampleCount < 0)
            ++*m_fullReads;
        // A request is capped at the line's length: 5 gives 5 samples, 50 gives 12, and -1 gives
        // 12 as a full read.
        const qint64 count = request.sampleCount < 0 ? kSamples : std::min<qint64>(request.sampleCount, kSamples);
        // L10 lies at 7380000 and any other name at 7380200, so the two lines run parallel, 200
        // apart. scanLineEndpoints uses the same rule and has to be changed together with this
        // one.
        const double northing = request.line == QLatin1String("L10") ? 7380000.0 : 7380200.0;
        datareaders::ChannelReadResult result;
        result.sampleCount = count;
        // Channels come back in the order in which they were asked for. At sample 3, x is 500030,
        // fid is 3 and mag is 56003; a name that is not x, y or fid gets the mag values.
        for (const QString& name : request.channels) {
            QVector<double> values;
            for (qint64 i = 0; i < count; ++i)
                values.append(name == QLatin1String("x")     ? 500000.0 + 10.0 * double(i)
                              : name == QLatin1String("y")   ? northing
                              : name == QLatin1String("fid") ? double(i)
                                                             : 56000.0 + double(i));
            result.channels.append({name, values, std::nullopt});
        }
        return result;
    }
    QList<qirdata::LineEndpointHint> scanLineEndpoints(const QString&, const QStringList& lines, const QString&,
                                                       const QString&, QString& error) override
    {
        error.clear();
        QList<qirdata::LineEndpointHint> out;
        for (const QString& line : lines) {
            qirdata::LineEndpointHint hint;
            hint.lineName = line;
            const double northing = line == QLatin1String("L10") ? 7380000.0 : 7380200.0;
            // The end point is the last sample that readChannels would give: 500000 + 10 * 11 =
            // 500110 for 12 samples. The northing is the same at both ends, as the lines run due
            // east.
            hint.endpoints = {true, true, 500000.0, northing, 500000.0 + 10.0 * (kSamples - 1), northing};
            out.append(hint);
        }
        return out;
    }

private:
    // The one length for the description, the channel data and the end points; changing it here
    // keeps the three consistent.
    static constexpr qint64 kSamples = 12;
    int* m_fullReads;
};

// Reloads are counted through fakes.load and calls into other parts of the window through
// fakes.log. What an import really stored is checked by reading the project folder from disk.
class ImportCommandTest : public WindowTest {
protected:
    // A generated survey project is the open project (its CSV source beside it).
    void SetUp() override
    {
        // The base comes first because everything below works with its temporary folder and its
        // settings store.
        WindowTest::SetUp();
        testsupport::SurveyProjectOptions options;
        // 3 lines of 40 stations make the 120 stations that the first test expects in the status
        // message, and the line count also decides how many station definitions the dialog offers.
        // Change these numbers together with those expectations.
        options.lines = 3;
        options.stations = 40;
        QString error;
        surveyProject = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("survey")), options, &error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // both paths being filled in.
        ASSERT_FALSE(surveyProject.isEmpty()) << error.toStdString();
        const QStringList csvs = QDir(temp.filePath(QStringLiteral("survey"))).entryList({QStringLiteral("*.csv")}, QDir::Files);
        ASSERT_FALSE(csvs.isEmpty());
        surveyCsv = QDir(temp.filePath(QStringLiteral("survey"))).filePath(csvs.first());
        // The project is chosen and saved before a test calls makeWindow, so the window starts on
        // it.
        store().setProjectFolder(surveyProject);
        store().save();
    }

    void TearDown() override
    {
        testsupport::disarmModalSteps();
        WindowTest::TearDown();
    }

    // Fills the dialog with the survey's line, station, coordinates, CDI and one auxiliary
    // channel with a null value, as a user would.
    void fillDialog(ui::ImportDialog& dialog)
    {
        // The source is taken from surveyCsv at the time of the call. A test that wants another
        // file imported assigns that member before it starts the command.
        fillLineAndStations(dialog, surveyCsv, QStringLiteral("Fiducial"));
        dialog.selectColumnByName(fieldCombo(dialog, ImportRole::CdiConductivity), QStringLiteral("COND_1"));
        dialog.selectColumnByName(dialog.findChild<QComboBox*>(QStringLiteral("cdiDepthField")), QStringLiteral("DEPTH_1"));
        // Row 0 is used below, so one is added when the dialog starts without auxiliary rows.
        if (dialog.auxiliaryRows().isEmpty())
            dialog.addAuxiliaryRow();
        const ui::ImportDialog::AuxiliaryRow& aux = dialog.auxiliaryRows().at(0);
        // The channel is stored under a name that differs from its column: MagTMI is read and
        // Res_DOI is recorded. The DOI flag checked later is not set here by any control of its
        // own.
        dialog.selectColumnByName(aux.columnCombo, QStringLiteral("MagTMI"));
        aux.nameEdit->setText(QStringLiteral("Res_DOI"));
        aux.nullCheck->setChecked(true);
        aux.nullValueSpin->setValue(-9999.0);
    }

    // Runs Import... with the filled dialog, changed by `adjust` before Import Data; every box
    // is closed. Returns the modals seen.
    QStringList importThroughTheDialog(MainWindow* window, const std::function<void(ui::ImportDialog&)>& adjust)
    {
        // adjust runs after fillDialog and before the click, so it can override any of the
        // standard choices. The callback uses the caller's function by reference, which works
        // because the watcher does not outlive this call.
        ModalWatcher watcher([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<ui::ImportDialog*>(modal)) {
                fillDialog(*dialog);
                adjust(*dialog);
                dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                answerBox(box, QMessageBox::Close);
            }
        });
        window->commandModules().importCommands().handleImportData();
        // Lets the event loop run a little longer while the watcher still exists, so a box that
        // arrives late is also closed and listed.
        settle(50);
        return watcher.seen;
    }

    // Folder of the project that is open in the window, which the imports write into unless a test
    // names another output folder.
    QString surveyProject;
    // The file that fillDialog imports. It starts as the survey's own CSV, and some tests replace
    // it with a derived file.
    QString surveyCsv;
};

// Covers the plain path into the open project: dialog, progress window, report, auxiliary records,
// digitising, status message and reload.
TEST_F(ImportCommandTest, AnImportIntoTheOpenProjectRunsReportsAndCarriesTheNullValues)
{
    MainWindow* window = makeWindow();
    settle(100);
    ASSERT_TRUE(window->dataModel()->hasManifest());
    // Taken after the window has settled, so loads from its start are not counted and the import
    // must add exactly one.
    const int loadsBefore = fakes.load->loads;
    QStringList statuses;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [&statuses](const QString& text) { statuses.append(text); });

    // The dialog and the report are open only while the command runs, so the callback copies what
    // the checks need into these locals.
    QString dialogTitle;
    QStringList offeredDefinitions;
    QString progressStatus;
    bool progressHidden = false;
    QString informative;
    QMessageBox::StandardButtons standardButtons;
    QStringList otherButtons;
    ModalWatcher watcher([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<ui::ImportDialog*>(modal)) {
            dialogTitle = dialog->windowTitle();
            if (const auto definitions = dialog->stationDefinitions())
                offeredDefinitions = definitions->keys();
            fillDialog(*dialog);
            testsupport::saveScreenshot(dialog, QStringLiteral("import-into-current-project-dialog"));
            dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // The progress window is looked up while the report is showing. If it could not be
            // found, the status would stay empty and the flag false, and the checks below would
            // fail rather than pass unnoticed.
            if (auto* progress = window->findChild<ui::ImportProgressDialog*>(QStringLiteral("ImportProgressDialog"))) {
                progressStatus = progress->statusText();
                progressHidden = !progress->isVisible();
            }
            informative = box->informativeText();
            standardButtons = box->standardButtons();
            // Collects buttons that are neither standard nor in the action role. Qt's own button
            // for showing details has the action role and is left out, while a "Load Now" button
            // would be expected to turn up here.
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) != QMessageBox::ActionRole && !box->standardButton(button))
                    otherButtons.append(button->text());
            testsupport::saveScreenshot(box, QStringLiteral("import-complete-box"));
            answerBox(box, QMessageBox::Close);
        }
    });
    window->commandModules().importCommands().handleImportData();
    settle(50);

    // At least the dialog and the report must have been seen. Whether the progress window is also
    // listed is left open, and only the first and last entries are pinned down.
    ASSERT_GE(watcher.seen.size(), 2) << watcher.seen.join(u'\n').toStdString();
    EXPECT_EQ(watcher.seen.first(), QStringLiteral("ui::ImportDialog"));
    EXPECT_TRUE(watcher.seen.last().startsWith(QStringLiteral("Import Complete|"))) << watcher.seen.join(u'\n').toStdString();
    EXPECT_EQ(dialogTitle, QStringLiteral("Import Data into Current Project"));
    // Every line's stored definition, and the project-wide one under the empty key.
    EXPECT_EQ(offeredDefinitions.size(), 4) << offeredDefinitions.join(u',').toStdString();
    // With the 3 lines from SetUp the definitions number 3 + 1 = 4. A default-constructed QString
    // compares equal to any empty key, so this finds the project-wide entry.
    EXPECT_TRUE(offeredDefinitions.contains(QString()));

    // The progress window ran the import to its end and was gone before the report.
    EXPECT_EQ(progressStatus, QStringLiteral("Import completed."));
    EXPECT_TRUE(progressHidden);
    // The text is checked only when there is one, as an import without warnings has nothing to put
    // here. A matching example is "12 warnings were recorded during import (showing first 10)."
    if (!informative.isEmpty()) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ warnings were recorded during import \\(showing first \\d+\\)\\.$"))
                        .match(informative)
                        .hasMatch())
            << informative.toStdString();
    }
    // Into the open project: Close only, no "Load Now".
    EXPECT_EQ(standardButtons, QMessageBox::Close);
    EXPECT_TRUE(otherButtons.isEmpty()) << otherButtons.join(u',').toStdString();

    // The channel's null value is in the auxiliary records, with its DOI flag.
    const QList<MainWindow::AuxiliaryRecord>& records = window->auxiliaryRecords();
    // The record is looked up by the name typed in the dialog, not by the source column MagTMI.
    const auto doi = std::find_if(records.begin(), records.end(),
                                  [](const auto& r) { return r.field == QLatin1String("Res_DOI"); });
    ASSERT_NE(doi, records.end());
    EXPECT_TRUE(doi->doi);
    EXPECT_TRUE(doi->nullEnabled);
    EXPECT_EQ(doi->nullValue, -9999.0);
    EXPECT_EQ(fakes.log->count(QStringLiteral("refreshDigitisingOverlays 1")), 1);

    // CDI data: digitising takes the project's CDI settings; then the report and a reload.
    const settings::CdiDataSettings cdi = store().cdiDataGroup();
    // The expected log entry is built from the stored settings rather than from fixed values, so
    // the check holds for whatever type and scale the generated project has. It must occur exactly
    // once.
    EXPECT_EQ(fakes.log->count(QStringLiteral("setCdiDataType %1 %2").arg(int(cdi.dataType)).arg(cdi.dataScalar)), 1)
        << fakes.log->calls.join(u'\n').toStdString();
    ASSERT_FALSE(statuses.isEmpty());
    // 120 is 3 lines times 40 stations. The folder appears in its canonical form with native
    // separators, so the expected text is built in the same way.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Imported %1 stations (%2 lines) into %3")
                                      .arg(120)
                                      .arg(3)
                                      .arg(QDir::toNativeSeparators(QFileInfo(surveyProject).canonicalFilePath()))))
        << statuses.join(u'\n').toStdString();
    EXPECT_FALSE(statuses.contains(QStringLiteral("Unable to save import log; see application output for details.")));
    EXPECT_EQ(fakes.load->loads, loadsBefore + 1);
}

// A CDI scale given for an appended import applies to the line it brings in: the lines already
// in the project and the project's own scale stay as they were.
TEST_F(ImportCommandTest, AnAppendedCdiScaleLeavesTheEarlierLinesAndTheProjectScaleAlone)
{
    // Collects the layer values of each line in station order, so equal vectors mean the same
    // values in the same places. A line without layers gets no entry, which lets the size check
    // below also prove that all 3 lines carry CDI data.
    const auto cdiByLine = [](const QString& folder) {
        std::map<QString, std::vector<float>> out;
        const testsupport::SurveyDataset read = testsupport::loadSurveyDataset(folder);
        EXPECT_TRUE(read.ok) << read.error.toStdString();
        for (const core::Line& line : read.dataset.lines)
            for (const core::Station& station : line.stations)
                for (const core::CdiLayer& layer : station.layers)
                    out[line.id].push_back(layer.value);
        return out;
    };
    // Opens the settings file anew on each call instead of asking the store, so it shows what is
    // on disk. As text, a missing value is an empty string and cannot be confused with 0.
    const auto storedScalar = [this] {
        return QSettings(settings::projectSettingsFilePath(surveyProject), QSettings::IniFormat)
            .value(QStringLiteral("cdi_data/dataScalar"))
            .toString();
    };
    const std::map<QString, std::vector<float>> before = cdiByLine(surveyProject);
    ASSERT_EQ(before.size(), 3u);
    const QString scalarBefore = storedScalar();
    const double windowScalarBefore = store().cdiDataGroup().dataScalar;

    // The rows of the survey's first line under a new line id.
    QFile survey(surveyCsv);
    ASSERT_TRUE(survey.open(QIODevice::ReadOnly));
    // Row 0 is the header and row 1 the first reading, whose first field gives the line id to
    // copy.
    const QList<QByteArray> rows = survey.readAll().split('\n');
    const QByteArray firstLine = rows.value(1).split(',').value(0);
    QByteArray text = rows.first() + '\n';
    // Only the id is exchanged: with a first id of 100, "100,5,..." becomes "990,5,...". The empty
    // piece after the file's last newline has an empty first field, so it does not match and is
    // dropped.
    for (const QByteArray& row : rows.mid(1))
        if (row.split(',').value(0) == firstLine)
            text += "990" + row.mid(firstLine.size()) + '\n';
    const QString source = temp.filePath(QStringLiteral("line-990.csv"));
    QFile out(source);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    // From here on fillDialog offers the new file instead of the survey's own CSV.
    surveyCsv = source;

    MainWindow* window = makeWindow();
    settle(100);
    const QStringList seen = importThroughTheDialog(window, [](ui::ImportDialog& dialog) {
        dialog.findChild<QRadioButton*>(QStringLiteral("appendRadio"))->setChecked(true);
        dialog.findChild<QLineEdit*>(QStringLiteral("cdiScaleEdit"))->setText(QStringLiteral("0.001"));
    });
    ASSERT_FALSE(seen.isEmpty());
    ASSERT_TRUE(seen.last().startsWith(QStringLiteral("Import Complete|"))) << seen.join(u'\n').toStdString();

    EXPECT_EQ(store().cdiDataGroup().dataScalar, windowScalarBefore);
    // The store is written out before the file is compared; otherwise a scale changed only in
    // memory would go unnoticed.
    store().save();
    EXPECT_EQ(storedScalar(), scalarBefore);
    const std::map<QString, std::vector<float>> after = cdiByLine(surveyProject);
    ASSERT_EQ(after.size(), 4u);
    // The earlier lines must be equal bit for bit, since they are not to be rewritten with the new
    // scale.
    for (const auto& [id, values] : before)
        EXPECT_EQ(after.at(id), values) << id.toStdString();
    ASSERT_TRUE(after.count(QStringLiteral("990")));
    // The new line was copied from the survey's first line, so that line's values before the
    // import are the reference: a source value of 250 must be stored as 0.25.
    const std::vector<float>& source990 = before.at(QString::fromUtf8(firstLine));
    const std::vector<float>& stored990 = after.at(QStringLiteral("990"));
    ASSERT_EQ(stored990.size(), source990.size());
    for (std::size_t i = 0; i < source990.size(); ++i)
        EXPECT_FLOAT_EQ(stored990[i], source990[i] * 0.001f) << i;
}

// A dangling link where the run's log goes is replaced by the log, never followed: nothing is
// made where it points, and the import and its log stand.
TEST_F(ImportCommandTest, ALinkWhereTheLogGoesIsReplacedNeverFollowed)
{
    MainWindow* window = makeWindow();
    settle(100);
    QStringList statuses;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [&statuses](const QString& text) { statuses.append(text); });
    QStringList planted;
    // The parent folder does not exist either. Should anything be made there, the check on that
    // folder further down would show it.
    const QString pointedAt = temp.filePath(QStringLiteral("no-such-folder/log"));
    const QStringList seen = importThroughTheDialog(window, [&](ui::ImportDialog& dialog) {
        // The run's files are named after the label and the second the run starts: a dangling
        // link where the log of each coming second would go, so the name still looks free.
        dialog.findChild<QLineEdit*>(QStringLiteral("projectLabelEdit"))->setText(QStringLiteral("logtest"));
        const QDateTime now = QDateTime::currentDateTime();
        // The name depends on the second in which the run starts, which is not known here. Links
        // from one second before now to 119 seconds after cover a slow start, 121 names in all.
        for (int second = -1; second < 120; ++second) {
            const QString name = QStringLiteral("logtest_%1.import.log")
                                     .arg(now.addSecs(second).toString(QStringLiteral("yyMMdd_HHmmss")));
            planted << QDir(surveyProject).filePath(name);
            QFile::link(pointedAt, planted.last());
        }
    });
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.last().startsWith(QStringLiteral("Import Complete|"))) << seen.join(u'\n').toStdString();
    EXPECT_FALSE(statuses.contains(QStringLiteral("Unable to save import log; see application output for details.")))
        << statuses.join(u'\n').toStdString();
    // Looks at the folder and not at the link's target, so it also catches a folder made just to
    // hold the log.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(pointedAt).path()));
    // A dangling link does not count as a file, so the only planted path that can match is one
    // where a regular file took the link's place.
    const auto written = std::find_if(planted.begin(), planted.end(), [](const QString& path) {
        return QFileInfo(path).isFile() && !QFileInfo(path).isSymLink();
    });
    ASSERT_NE(written, planted.end()) << "the log took the place of a link";
    EXPECT_GT(QFileInfo(*written).size(), 0);
}

// Project, Import... onto a disk that is full (the write primitive's seam: every write fails as on a
// full file system): the report names the file and the system's reason, the project stays as it
// was, and the same import with room brings its lines in.
TEST_F(ImportCommandTest, AnImportOnAFullDiskNamesTheFileAndTheReasonAndKeepsTheProject)
{
    MainWindow* window = makeWindow();
    settle(100);
    const QString index = QDir(surveyProject).filePath(QStringLiteral("project.archive"));
    // The index is compared byte by byte, which also shows a rewrite that would leave the number
    // of lines the same.
    const QByteArray before = testsupport::readFileBytes(index);
    ASSERT_FALSE(before.isEmpty());
    // Loads the manifest from disk on each call, so the count reflects what the import stored and
    // not what the window holds.
    const auto linesIn = [&] {
        std::error_code ec;
        return core::archive::loadManifest(core::toFsPath(index), ec).lines.size();
    };
    const std::size_t linesBefore = linesIn();
    QString report;
    QString detail;
    QStringList seen;
    {
        // The limit stays in force until it is changed again. It is lifted with -1 at the end of
        // this block, because the second import below needs to be able to write.
        platform::setWriteSpaceForTesting(0);
        ModalWatcher watcher([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<ui::ImportDialog*>(modal)) {
                fillDialog(*dialog);
                dialog->findChild<QLineEdit*>(QStringLiteral("projectLabelEdit"))->setText(QStringLiteral("fulldisk"));
                dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                report = box->text();
                // The reason or the path may stand in any of the box's three texts, so all of them
                // are joined and searched as one.
                detail = box->informativeText() + QLatin1Char('\n') + box->detailedText();
                testsupport::saveScreenshot(box, QStringLiteral("import-on-a-full-disk"));
                // The test does not fix which kind of box reports the failure, so it presses Close
                // where that is offered and OK otherwise.
                answerBox(box, box->standardButtons() & QMessageBox::Close ? QMessageBox::Close : QMessageBox::Ok);
            }
        });
        window->commandModules().importCommands().handleImportData();
        settle(50);
        platform::setWriteSpaceForTesting(-1);
        seen = watcher.seen;
    }
    const QString said = report + QLatin1Char('\n') + detail;
    EXPECT_TRUE(said.contains(QStringLiteral("No space left on device"))) << seen.join(u'\n').toStdString();
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(surveyProject)) || said.contains(surveyProject))
        << said.toStdString();
    // The general wording must not take the place of the system's own reason.
    EXPECT_FALSE(said.contains(QStringLiteral("write failed"))) << said.toStdString();
    EXPECT_EQ(testsupport::readFileBytes(index), before) << "the index changed";
    EXPECT_EQ(linesIn(), linesBefore);

    const QStringList again = importThroughTheDialog(window, [](ui::ImportDialog&) {});
    ASSERT_FALSE(again.isEmpty());
    EXPECT_TRUE(again.last().startsWith(QStringLiteral("Import Complete|"))) << again.join(u'\n').toStdString();
    // Looks for entries whose name begins with a dot. As it runs after both imports, it covers
    // what the failed one might have left as well as the successful one.
    const QStringList hidden = QDir(surveyProject).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                   .filter(QRegularExpression(QStringLiteral("^\\.")));
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(u' ').toStdString();
}

// The request is made when the progress window shows up as a modal, so the run has already begun
// by then.
TEST_F(ImportCommandTest, CancellingTheRunLeavesTheProjectAndPausesTheTaskbar)
{
    MainWindow* window = makeWindow();
    settle(100);
    const int loadsBefore = fakes.load->loads;
    bool cancelled = false;
    ModalWatcher watcher([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<ui::ImportDialog*>(modal)) {
            fillDialog(*dialog);
            dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
        } else if (auto* progress = qobject_cast<ui::ImportProgressDialog*>(modal)) {
            progress->reject();  // Escape: a cancel request while the run goes on
            cancelled = true;
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            answerBox(box, QMessageBox::Ok);
        }
    });
    window->commandModules().importCommands().handleImportData();
    settle(50);
    // If the run ended before the watcher met the progress window, no request was made and the
    // checks below would mean nothing; the list of modals is printed to show this.
    ASSERT_TRUE(cancelled) << watcher.seen.join(u'\n').toStdString();
    // The watcher lists a message box as its title and text joined by a bar, hence the two parts
    // here.
    EXPECT_EQ(watcher.seen.last(), QStringLiteral("Import Cancelled|Import cancelled"));
    ASSERT_NE(window->taskbar().progress(), nullptr);
    EXPECT_EQ(window->taskbar().progress()->state(), TaskbarProgressState::Paused);
    // A cancelled import must not reload the project, so the count stays where it was before the
    // command.
    EXPECT_EQ(fakes.load->loads, loadsBefore);
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Import cancelled"));
}

TEST_F(ImportCommandTest, ANewProjectImportOffersLoadNowAndRestartsOnIt)
{
    MainWindow* window = makeWindow();
    settle(100);
    // Not a CSV name: the dialog comes first, without a direct load.
    const QString source = temp.filePath(QStringLiteral("survey-copy.txt"));
    ASSERT_TRUE(QFile::copy(surveyCsv, source));
    // fillDialog sets the source path again, so it has to name the same copy that the command is
    // started with.
    surveyCsv = source;
    const QString output = temp.filePath(QStringLiteral("new project"));
    // The open project's auxiliary records, as shown and as stored.
    const auto recordsText = [](const QList<MainWindow::AuxiliaryRecord>& records) {
        QStringList out;
        for (const MainWindow::AuxiliaryRecord& r : records)
            out.append(QStringLiteral("%1 %2 %3 %4").arg(r.field).arg(r.nullEnabled).arg(r.nullValue).arg(r.doi));
        return out;
    };
    // Both copies are kept because a record could leak into the window's list without reaching the
    // stored settings, or the other way round.
    const QStringList shownBefore = recordsText(window->auxiliaryRecords());
    const QStringList storedBefore = recordsText(mainwindow::readAuxiliaryRecords(store().io()));
    QStringList launched;
    // Replaces the start of a new process: the arguments are noted and true reports a successful
    // launch, so no second program runs during the test.
    mainwindow::WindowShutdown::setLauncher([&launched](const QString&, const QStringList& arguments) {
        launched.append(arguments.join(u'|'));
        return true;
    });
    QStringList buttonTexts;
    ModalWatcher watcher([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<ui::ImportDialog*>(modal)) {
            fillDialog(*dialog);
            dialog->findChild<QLineEdit*>(QStringLiteral("outputPathEdit"))->setText(output);
            dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Any box before the report is accepted and not examined further, so buttonTexts holds
            // the buttons of the report alone.
            if (box->windowTitle() != QLatin1String("Import Complete")) {
                answerBox(box, QMessageBox::Ok);  // the overwrite question
                return;
            }
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) != QMessageBox::ActionRole)
                    buttonTexts.append(button->text());
            // The report's default button is clicked without looking at its text. That "Load Now"
            // is offered is checked afterwards from the collected texts, and that the click
            // restarts the program from the launcher's record.
            QAbstractButton* loadNow = box->defaultButton();
            ASSERT_TRUE(loadNow);
            loadNow->click();
        }
    });
    window->commandModules().importCommands().handleImportDataWithSourcePath(source, false);
    settle(50);
    // The launcher is static and its lambda refers to the local list, so it has to be removed
    // before this test ends.
    mainwindow::WindowShutdown::setLauncher({});

    ASSERT_FALSE(watcher.seen.isEmpty());
    EXPECT_EQ(watcher.seen.first(), QStringLiteral("ui::ImportDialog"));
    EXPECT_TRUE(buttonTexts.contains(QStringLiteral("Load Now"))) << buttonTexts.join(u',').toStdString();
    EXPECT_TRUE(buttonTexts.contains(QStringLiteral("Close"))) << buttonTexts.join(u',').toStdString();
    ASSERT_EQ(launched.size(), 1);
    EXPECT_TRUE(launched.first().contains(QDir::cleanPath(output))) << launched.first().toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(output).filePath(QStringLiteral("project.archive"))));

    // The null value declared for the new project's channel stays out of the open project's records.
    EXPECT_EQ(recordsText(window->auxiliaryRecords()), shownBefore);
    EXPECT_EQ(recordsText(mainwindow::readAuxiliaryRecords(store().io())), storedBefore);
    // The counterpart to the import into the open project, where the same entry must appear once.
    EXPECT_EQ(fakes.log->count(QStringLiteral("refreshDigitisingOverlays 1")), 0);
    // Saving first gives a record that leaked into memory the chance to reach the file, so the
    // search below can find it.
    store().save();
    QFile settingsFile(settings::projectSettingsFilePath(surveyProject));
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settingsFile.readAll().contains("Res_DOI"));
}

// The fake reader supplies the whole database, so the test needs no Geosoft runtime.
TEST_F(ImportCommandTest, AGeosoftImportReadsThroughTheDialogsReader)
{
    MainWindow* window = makeWindow();
    settle(100);
    const QString gdb = temp.filePath(QStringLiteral("DB.gdb"));
    // Creates an empty file; the temporary QFile closes it at once. Its content is irrelevant,
    // because the fake reader ignores the path that it is given.
    QFile(gdb).open(QIODevice::WriteOnly);
    int fullReads = 0;
    QString failure;
    QPointer<ui::ImportDialog> openDialog;
    ModalWatcher watcher([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<ui::ImportDialog*>(modal)) {
            // Set before the source path, so that the preview as well as the import gets its data
            // from the fake reader.
            dialog->setGeosoftReaderFactory([&fullReads] { return std::make_unique<FakeGdbReader>(&fullReads); });
            dialog->setSourcePath(gdb);
            dialog->reloadPreview();
            // No line column is chosen here, unlike in the CSV imports, because a database lists
            // its lines itself.
            dialog->selectColumnByName(fieldCombo(*dialog, ImportRole::Easting), QStringLiteral("x"));
            dialog->selectColumnByName(fieldCombo(*dialog, ImportRole::Northing), QStringLiteral("y"));
            if (auto* automatic = dialog->findChild<QCheckBox*>(QStringLiteral("stationAuto")))
                automatic->setChecked(false);
            dialog->selectColumnByName(dialog->findChild<QComboBox*>(QStringLiteral("stationColumn")), QStringLiteral("fid"));
            openDialog = dialog;
            // Accepting may ask questions of its own: clicked once this watcher's turn is over.
            QTimer::singleShot(0, dialog, [dialog] { dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click(); });
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Here any box other than the report counts as a failure. Its text is kept and the
            // dialog is rejected, because an open dialog would keep handleImportData from
            // returning.
            if (box->windowTitle() != QLatin1String("Import Complete")) {
                failure = box->windowTitle() + QLatin1Char('|') + box->text();
                if (openDialog)
                    QTimer::singleShot(0, openDialog, [&openDialog] { openDialog->reject(); });
            }
            // The box is answered before the queued rejection can run, so the inner modal closes
            // first and the dialog after it.
            answerBox(box, QMessageBox::Close);
        }
    });
    window->commandModules().importCommands().handleImportData();
    settle(50);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_FALSE(watcher.seen.isEmpty());
    EXPECT_TRUE(watcher.seen.last().startsWith(QStringLiteral("Import Complete|"))) << watcher.seen.join(u'\n').toStdString();
    // Both lines were read in full by the dialog's reader, not by a runtime of the run's own.
    EXPECT_GE(fullReads, 2);
}

// "Import..." on an open archive project whose lines are still being read: the reads stop
// before the import writes the archive, and the reload shows the project with its new lines.

QAction* projectMenuEntry(MainWindow* window, const QString& text)
{
    // The menu is found by its object name and the entry by its exact text, dots included. The
    // result is null if either is missing, so callers test it before use.
    for (QAction* menuAction : window->menuBar()->actions())
        if (QMenu* menu = menuAction->menu(); menu && menu->objectName() == QLatin1String("ProjectMenu"))
            for (QAction* action : menu->actions())
                if (action->text() == text)
                    return action;
    return nullptr;
}

// Works with real project loading, so reads in flight, reloads and the loaded subproject can be
// observed.
class ImportCommandReadsTest : public SurveyWindowTest {
protected:
    void TearDown() override
    {
        // The order is needed: the flag lets readers waiting in the hook go on, the hook is
        // removed because it refers to this fixture, and only then does the base tear down. With
        // the flag unset, a waiting reader could hold things up for about 5 seconds.
        released = true;
        mainwindow::project::detail::setTaskFaultHook({});
        SurveyWindowTest::TearDown();
    }

    // A project of one line of 20 stations in <temp>/child, to load as a subproject.
    QString makeSubproject()
    {
        testsupport::SurveyProjectOptions options;
        options.lines = 1;
        options.stations = 20;
        options.seed = 7;
        QString error;
        // The generator leaves the CSV source next to the project in <temp>/child; a test below
        // reads it from there as child/survey.csv.
        const QString child = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("child")), options, &error);
        EXPECT_FALSE(child.isEmpty()) << error.toStdString();
        return child;
    }

    // Runs Project > Import... with the dialog filled by `fill` and appending, every box closed;
    // the modals seen, the import's report last when it ran.
    static QStringList importAppending(MainWindow* window, const std::function<void(ui::ImportDialog&)>& fill)
    {
        // Append is selected after fill has run, so it is chosen for the source that fill has just
        // set.
        ModalWatcher watcher([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<ui::ImportDialog*>(modal)) {
                fill(*dialog);
                dialog->findChild<QRadioButton*>(QStringLiteral("appendRadio"))->setChecked(true);
                dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                answerBox(box, QMessageBox::Close);
            }
        });
        // If the entry is missing, nothing runs and the list stays empty, which the callers catch
        // by asserting that it is not.
        if (QAction* import = projectMenuEntry(window, QStringLiteral("Import...")))
            import->trigger();
        return watcher.seen;
    }

    // Two new lines of 30 readings, and 12 rows without a line id (one warning each).
    QString writeNewLinesCsv()
    {
        QByteArray text = "Line,Fid,Easting,Northing,Mag\n";
        for (int line = 0; line < 2; ++line)
            for (int i = 0; i < 30; ++i)
                text += QByteArray::number(900 + 10 * line) + ',' + QByteArray::number(i) + ','
                        + QByteArray::number(500000.0 + 20.0 * i, 'f', 1) + ','
                        + QByteArray::number(7001000.0 + 250.0 * line, 'f', 1) + ','
                        + QByteArray::number(56000.0 + i, 'f', 1) + '\n';
        // An empty first field means no line id. There are 12 such rows so that the warnings
        // exceed the 10 that the report shows.
        for (int i = 0; i < 12; ++i)
            text += "," + QByteArray::number(100 + i) + ",500000.0,7000000.0,1.0\n";
        const QString path = temp.filePath(QStringLiteral("new-lines.csv"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // Line reads stop at their start until released.
    void holdLineReads()
    {
        // The hook is called with the name of each task, and only those named "line" are held. A
        // read is counted before it waits, so a test can tell that one is in flight. The wait ends
        // after 1000 steps of 5 ms, about 5 seconds, even if nobody releases it.
        mainwindow::project::detail::setTaskFaultHook([this](const char* task) {
            if (QByteArray(task) != "line")
                return;
            ++lineReads;
            for (int i = 0; i < 1000 && !released.load(); ++i)
                QThread::msleep(5);
        });
    }

    // Set by the test and read in the waiting tasks, hence atomic. Once true it stays so, and
    // later reads pass straight through.
    std::atomic<bool> released{false};
    // Number of line reads that have reached the hook, including those that have since gone on.
    std::atomic<int> lineReads{0};
};

// Starts an import while line reads are held in flight and checks that none of them disturbs it.
TEST_F(ImportCommandReadsTest, ReadsInFlightStopBeforeTheImportAndTheReloadShowsTheNewLines)
{
    const QString folder = makeSurvey(3, 40);
    const QString csv = writeNewLinesCsv();
    // The hook is in place before the window exists, so the very first line reads are caught.
    holdLineReads();
    shelltest::Fakes::uninstall();
    store().setWindowMaximized(false);
    windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
    MainWindow* window = windows.back().get();
    window->resize(1280, 800);
    window->show();
    mainwindow::project::ProjectController* controller = window->projectController();
    // Open, still hydrating, with a line load of its own under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->firstLoadCompleted() && lineReads.load() > 0; }, 20000));
    ASSERT_TRUE(controller->hydrationRunning());
    // Asks for one line directly, besides the hydration already running, so both kinds of read are
    // in flight when the import starts.
    window->project().ensureLineLoaded(0);
    ASSERT_FALSE(controller->lineLoadWatchers().isEmpty());

    QStringList statusesDuringImport;
    bool importing = false;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, [&](const QString& text) {
        // Messages outside the import are ignored, since the reads before it and the reload after
        // it may report loaded lines.
        if (importing)
            statusesDuringImport.append(text);
    });
    bool heldAtReport = false;
    bool idleAtReport = false;
    QString informative;
    QMessageBox::StandardButtons reportButtons;
    ModalWatcher watcher([&](QWidget* modal) {
        if (qobject_cast<ui::ImportProgressDialog*>(modal))
            importing = true;
        if (auto* dialog = qobject_cast<ui::ImportDialog*>(modal)) {
            fillLineAndStations(*dialog, csv, QStringLiteral("Fid"));
            // The reads in flight may end now; whatever they bring must not be installed once
            // the run is under way.
            released = true;
            dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->windowTitle() == QLatin1String("Import Complete")) {
                // Set here as well in case the progress window came and went without the watcher
                // seeing it.
                importing = true;
                // Sampled while the report is open: the archive is already written, but the reload
                // has not yet started reading again.
                heldAtReport = controller->archiveReadsHeld();
                idleAtReport = controller->lineLoadWatchers().isEmpty() && !controller->hydrationRunning();
                informative = box->informativeText();
                reportButtons = box->standardButtons();
                testsupport::saveScreenshot(box, QStringLiteral("import-into-current-project-complete-12-warnings"));
            }
            answerBox(box, QMessageBox::Close);
        }
    });
    QAction* import = projectMenuEntry(window, QStringLiteral("Import..."));
    ASSERT_TRUE(import);
    ASSERT_TRUE(import->isEnabled());
    import->trigger();
    // The command has returned, so messages from here on belong to the reload and are no longer
    // collected.
    importing = false;

    const QString seen = watcher.seen.join(u'\n');
    ASSERT_TRUE(watcher.seen.last().startsWith(QStringLiteral("Import Complete|"))) << seen.toStdString();
    // No index-refresh question: nothing read the archive while it changed.
    EXPECT_FALSE(seen.contains(QStringLiteral("Refresh project index"))) << seen.toStdString();
    EXPECT_TRUE(heldAtReport);
    EXPECT_TRUE(idleAtReport);
    for (const QString& status : std::as_const(statusesDuringImport))
        EXPECT_FALSE(status.startsWith(QStringLiteral("Loaded archive line")) || status.startsWith(QStringLiteral("Failed to load")))
            << status.toStdString();
    // The 12 warnings come from the 12 rows without a line id that writeNewLinesCsv adds.
    EXPECT_EQ(informative, QStringLiteral("12 warnings were recorded during import (showing first 10)."));
    EXPECT_EQ(reportButtons, QMessageBox::Close);

    // The reload: the three lines and the two new ones, all read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The dataset counts as reloaded only when 3 old and 2 new lines are listed and each
            // of them has its stations. The list of paths alone could be complete while lines are
            // still being read.
            const core::ProjectDataset& dataset = window->dataModel()->dataset();
            if (!controller->firstLoadCompleted() || controller->hydrationRunning() || dataset.linePaths().size() != 5)
                return false;
            for (const core::Line& line : dataset.lines)
                if (line.stations.isEmpty())
                    return false;
            return dataset.lines.size() == 5;
        },
        20000))
        << window->dataModel()->dataset().linePaths().join(u',').toStdString();
    // The hold seen at the report must have been lifted again, or later reads of the archive would
    // stay blocked.
    EXPECT_FALSE(controller->archiveReadsHeld());
    EXPECT_TRUE(window->dataModel()->dataset().linePaths().contains(QStringLiteral("900")))
        << window->dataModel()->dataset().linePaths().join(u',').toStdString();
}

// The Musgrave file appended into the open project with Auto E/N kept: its north-south lines
// 112601 and 912002 take the northing for their stations, as the line direction says, though the
// project's own lines took the easting; those keep theirs.
TEST_F(ImportCommandReadsTest, AutoStationsOfAppendedMusgraveLinesFollowEachLinesDirection)
{
    // A project whose lines took their stations from the easting, as derived stations do.
    testsupport::SurveyProjectOptions options;
    options.lines = 2;
    options.stations = 30;
    // Gives the existing lines a station rule that differs from what the appended lines need, so a
    // rule taken over from the project would show up as wrong stations.
    options.stationFromEasting = true;
    QString error;
    const QString project = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("east")), options, &error);
    ASSERT_FALSE(project.isEmpty()) << error.toStdString();
    store().setProjectFolder(project);
    const QString musgrave = testsupport::testDataDir() + QStringLiteral("/gdf2/Mugrave_WB_MGA52.dat");
    ASSERT_TRUE(QFileInfo::exists(musgrave)) << musgrave.toStdString();
    MainWindow* window = openSurveyFolder(project, QSize(1280, 800));
    const QStringList seen = importAppending(window, [&](ui::ImportDialog& dialog) {
        dialog.setSourcePath(musgrave);
        // The header is looked up before the preview is read, so the columns can be found by name.
        dialog.autoDetectHeaderFile();
        dialog.reloadPreview();
        EXPECT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.isPreviewLoading(); }, 5000));
        dialog.selectColumnByName(fieldCombo(dialog, ImportRole::LineId), QStringLiteral("LINE"));
        dialog.selectColumnByName(fieldCombo(dialog, ImportRole::Easting), QStringLiteral("Easting"));
        dialog.selectColumnByName(fieldCombo(dialog, ImportRole::Northing), QStringLiteral("NORTH"));
        EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("stationAuto"))->isChecked());
        testsupport::saveScreenshot(&dialog, QStringLiteral("import-musgrave-append-auto-stations"));
    });
    ASSERT_FALSE(seen.isEmpty());
    ASSERT_TRUE(seen.last().startsWith(QStringLiteral("Import Complete|"))) << seen.join(u'\n').toStdString();

    // Reads the project from disk, so the check covers the stored stations and not those shown in
    // the window.
    const testsupport::SurveyDataset read = testsupport::loadSurveyDataset(project);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    QStringList ids;
    for (const core::Line& line : read.dataset.lines) {
        ids << line.id;
        ASSERT_FALSE(line.stations.isEmpty()) << line.id.toStdString();
        // The first station is enough to tell the two rules apart, because easting and northing
        // differ widely in size.
        const core::Station& first = line.stations.first();
        // Both Musgrave lines run north-south (over 400 m of northing, a few metres of easting).
        if (line.id == QLatin1String("112601") || line.id == QLatin1String("912002"))
            EXPECT_DOUBLE_EQ(first.station, first.northing) << line.id.toStdString() << " " << first.easting;
        else
            EXPECT_DOUBLE_EQ(first.station, first.easting) << line.id.toStdString() << " " << first.northing;
    }
    // The loop above checks only the lines that it meets. Without these two expectations it would
    // also pass if the appended lines were missing.
    EXPECT_TRUE(ids.contains(QStringLiteral("112601"))) << ids.join(u',').toStdString();
    EXPECT_TRUE(ids.contains(QStringLiteral("912002"))) << ids.join(u',').toStdString();
}

// An import with CDI data into a loaded subproject: digitising then reads the CDI type and scale
// of that subproject, which the import went into, not those of the parent the settings stay on.
TEST_F(ImportCommandReadsTest, AfterACdiImportIntoALoadedSubprojectDigitisingReadsItsCdiSettings)
{
    // The parent is given Resistivity and a scale of 1000 while the child has Conductivity, so
    // reading the settings of the wrong project cannot go unnoticed. The inner scope makes
    // QSettings write its file before the window opens.
    const QString parent = makeSurvey(2, 30);
    {
        QSettings ini(settings::projectSettingsFilePath(parent), QSettings::IniFormat);
        ini.setValue(QStringLiteral("cdi_data/dataType"), QStringLiteral("Resistivity"));
        ini.setValue(QStringLiteral("cdi_data/dataScalar"), 1000.0);
    }
    const QString child = makeSubproject();
    ASSERT_FALSE(child.isEmpty());
    const auto [childType, childScalar] = settings::loadProjectCdiEncoding(child);
    ASSERT_EQ(childType, int(settings::section::Conductivity));
    // The child is registered and made active, then saved, so that opening the parent folder loads
    // the child.
    store().setSubProjects({child});
    store().setActiveSubProject(child);
    store().save();
    // The child's survey rows under a new line id.
    QFile survey(temp.filePath(QStringLiteral("child/survey.csv")));
    ASSERT_TRUE(survey.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = survey.readAll().split('\n');
    QByteArray text = rows.first() + '\n';
    // The child has a single line, so every row that is not blank gets the new id: everything
    // before the first comma is replaced by 990. Blank rows have no id to replace and are left
    // out.
    for (const QByteArray& row : rows.mid(1))
        if (!row.trimmed().isEmpty())
            text += "990" + row.mid(row.indexOf(',')) + '\n';
    const QString csv = temp.filePath(QStringLiteral("line-990.csv"));
    QFile out(csv);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();

    MainWindow* window = openSurveyFolder(parent, QSize(1280, 800));
    // The service is fetched before the import and read after it, so the test shows that this same
    // object takes over the new settings.
    const core::digitising::DigitisingService* service = window->neighbours().digitising->service();
    ASSERT_TRUE(service);
    const QStringList seen = importAppending(window, [&](ui::ImportDialog& dialog) {
        fillLineAndStations(dialog, csv, QStringLiteral("Fiducial"));
        dialog.selectColumnByName(fieldCombo(dialog, ImportRole::CdiConductivity), QStringLiteral("COND_1"));
        dialog.selectColumnByName(dialog.findChild<QComboBox*>(QStringLiteral("cdiDepthField")), QStringLiteral("DEPTH_1"));
    });
    ASSERT_FALSE(seen.isEmpty());
    ASSERT_TRUE(seen.last().startsWith(QStringLiteral("Import Complete|"))) << seen.join(u'\n').toStdString();
    EXPECT_EQ(service->cdiDataType(), childType);
    EXPECT_EQ(service->dataScalar(), childScalar);
}

// With a subproject loaded, "Import..." writes into that subproject, the project the window
// shows and reloads; the parent project's lines stay as they were.
TEST_F(ImportCommandReadsTest, AnImportIntoALoadedSubprojectGoesIntoThatSubproject)
{
    const QString parent = makeSurvey(2, 30);
    const QString child = makeSubproject();
    ASSERT_FALSE(child.isEmpty());
    // Describes each line as id and number of stations, for example "900:30", so one comparison
    // shows lines that were added, lost or cut short.
    const auto lineIds = [](const QString& folder) {
        QStringList ids;
        const testsupport::SurveyDataset read = testsupport::loadSurveyDataset(folder);
        EXPECT_TRUE(read.ok) << read.error.toStdString();
        for (const core::Line& line : read.dataset.lines)
            ids.append(QStringLiteral("%1:%2").arg(line.id).arg(line.stations.size()));
        return ids;
    };
    const QStringList parentBefore = lineIds(parent);
    const QStringList childBefore = lineIds(child);
    store().setSubProjects({child});
    store().setActiveSubProject(child);
    store().save();
    const QString csv = writeNewLinesCsv();

    MainWindow* window = openSurveyFolder(parent, QSize(1280, 800));
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    ASSERT_EQ(QFileInfo(window->project().loadedProjectFolder()).canonicalFilePath().toStdString(),
              QFileInfo(child).canonicalFilePath().toStdString());

    QString summary;
    // importAppending is not used here because it selects Append; this test leaves the dialog's
    // own mode as it is.
    ModalWatcher watcher([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<ui::ImportDialog*>(modal)) {
            fillLineAndStations(*dialog, csv, QStringLiteral("Fid"));
            dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->windowTitle() == QLatin1String("Import Complete"))
                summary = box->text();
            answerBox(box, QMessageBox::Close);
        }
    });
    QAction* import = projectMenuEntry(window, QStringLiteral("Import..."));
    ASSERT_TRUE(import);
    import->trigger();
    ASSERT_FALSE(summary.isEmpty()) << watcher.seen.join(u'\n').toStdString();
    EXPECT_TRUE(summary.contains(QDir::toNativeSeparators(QFileInfo(child).canonicalFilePath()))) << summary.toStdString();

    EXPECT_EQ(lineIds(parent), parentBefore);
    // The new lines follow the existing ones in the order of the file, with 30 stations each. The
    // 12 rows without an id add neither a line nor a station.
    const QStringList childExpected = childBefore + QStringList{QStringLiteral("900:30"), QStringLiteral("910:30")};
    EXPECT_EQ(lineIds(child), childExpected);
}

}  // namespace
