/*
 * Checks the project details rows, their summary text and the dialog that shows them, against
 * small surveys generated into the fixture's temporary folder. Three tests build ProjectDetails
 * straight from a dataset, an optional manifest and a project folder, and read it without a
 * window. The other two put the same kind of data into a window's data model, run the command and
 * work on the dialog through a hook. The hook and the modal steps have to be in place before the
 * command is called.
 */
#include "WindowFixture.h"
#include "mainwindow/widgets/ProjectDialogHook.h"
#include "mainwindow/commands/ProjectDialogCommands.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/Manifest.h"
#include "mainwindow/ProjectDetails.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <cmath>

namespace shelltest {
namespace {

using mainwindow::ProjectDetails;

// Pins the locale and keeps one generated survey. GoogleTest makes a new fixture object for each
// test, so the survey and the changes made to its files never reach another test.
class ProjectDetailsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The expected texts group thousands with a comma and use a decimal point. Without a fixed
        // default locale they could depend on the machine's settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        // The hooks set by the tests capture locals of the test body by reference. Clearing the
        // hook here keeps a later dialog from calling into a stack frame that is gone.
        mainwindow::setProjectDialogHook({});
        // This leaves the C locale as the default, not the one that was active before SetUp.
        QLocale::setDefault(QLocale::c());
        WindowTest::TearDown();
    }
    // A three-line project written by the import, read back whole.
    const testsupport::SurveyDataset& survey()
    {
        // Generated on the first call and then reused. A failed attempt leaves ok false, so the
        // next call tries again. Callers get a reference to the member and copy the manifest or
        // dataset before changing it.
        if (!m_survey.ok) {
            // The tests below rely on these numbers: three lines, 60 stations on a line and three
            // TEM components.
            m_survey = testsupport::makeSurveyDataset(temp.filePath(QStringLiteral("survey")), {20261217, 3, 60, 3, 20, false});
            EXPECT_TRUE(m_survey.ok) << m_survey.error.toStdString();
        }
        return m_survey;
    }
    // Names the folder without creating it; survey() must have run before any files are there.
    QString surveyFolder() const { return temp.filePath(QStringLiteral("survey/project")); }
    // Index in the full table, or -1 for a header that is not spelled exactly so. The label column
    // has no entry in a row's numbers, hence the "- 1" at the uses: "Stations" is column 1 and
    // numbers[0].
    static int column(const QString& header) { return int(ProjectDetails::columnHeaders().indexOf(header)); }
    testsupport::SurveyDataset m_survey;
};

TEST_F(ProjectDetailsTest, RowsComeFromTheManifestBlobHeadersAndLoadedLines)
{
    const testsupport::SurveyDataset& s = survey();
    ASSERT_EQ(s.manifest.lines.size(), 3u);
    // ProjectDetails gets a pointer to this copy, and the edits further down show up in its later
    // answers. The copy therefore has to outlive details.
    core::archive::Manifest manifest = s.manifest;
    const ProjectDetails details(s.dataset, &manifest, surveyFolder());
    EXPECT_EQ(ProjectDetails::columnHeaders().size(), 17);
    EXPECT_EQ(details.headerText(),
              QStringLiteral("Lines: 3 | Archive lines: 3 | Archive version: %1").arg(manifest.formatVersion));
    const mainwindow::ProjectDetailsRow first = details.row(0);
    EXPECT_EQ(first.label, QString::fromStdString(manifest.lines[0].lineId));
    EXPECT_EQ(first.numbers[column("Stations") - 1], 60.0);
    EXPECT_EQ(first.numbers[column("Blob ver") - 1], double(core::archive::kBlobFormatVersion));
    EXPECT_TRUE(first.numbers[column("East min") - 1].has_value());
    EXPECT_EQ(first.numbers[column("TEM components") - 1], 3.0);

    // A blob whose magic is wrong, and a name that is not bare (even one naming a good blob),
    // leave the version empty.
    const QString blob = QDir(surveyFolder()).filePath(QString::fromStdString(manifest.lines[1].blobFilename));
    QFile::copy(blob, temp.filePath(QStringLiteral("outside.qirline")));
    QFile file(blob);
    // ReadWrite keeps the existing content, while WriteOnly alone would truncate the file. Just
    // the first four bytes change.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("XXXX");
    file.close();
    // Two steps up from survey/project is the temporary folder, so this path does resolve to the
    // good copy.
    manifest.lines[2].blobFilename = "../../outside.qirline";
    EXPECT_FALSE(details.row(1).numbers[column("Blob ver") - 1].has_value());
    EXPECT_FALSE(details.row(2).numbers[column("Blob ver") - 1].has_value());
    // Rules out a missing file as the explanation for the empty version of row 2.
    EXPECT_TRUE(QFile::exists(temp.filePath(QStringLiteral("outside.qirline"))));

    // Version 0: no version in the header, "unknown" in the summary.
    manifest.formatVersion = 0;
    EXPECT_EQ(details.headerText(), QStringLiteral("Lines: 3 | Archive lines: 3"));
    EXPECT_TRUE(details.summaryText().contains(QStringLiteral("\nArchive version: unknown\n")));
    // A null manifest is a valid argument and reads differently from version 0: the header says
    // there is no archive instead of giving a line count.
    const ProjectDetails noArchive(s.dataset, nullptr, surveyFolder());
    EXPECT_EQ(noArchive.headerText(), QStringLiteral("Lines: 3 | Archive: none"));
    EXPECT_TRUE(noArchive.summaryText().contains(QStringLiteral("Archive version: N/A (no archive loaded)")));
}

// Rows with one source missing: first a manifest without any loaded line, then loaded lines whose
// manifest entries carry no counts.
TEST_F(ProjectDetailsTest, ManifestWithoutLoadedLinesAndLinesWithoutEntries)
{
    const testsupport::SurveyDataset& s = survey();
    const core::ProjectDataset empty;
    const ProjectDetails manifestOnly(empty, &s.manifest, surveyFolder());
    ASSERT_EQ(manifestOnly.rowCount(), 3);
    const mainwindow::ProjectDetailsRow row = manifestOnly.row(0);
    EXPECT_EQ(row.numbers[0], double(s.manifest.lines[0].stationCount));
    // No station is loaded here, so the spacing cannot have been worked out from the dataset.
    EXPECT_TRUE(row.numbers[column("Min spacing (m)") - 1].has_value());
    const QString summary = manifestOnly.summaryText();
    EXPECT_TRUE(summary.contains(QStringLiteral("Station bounds: N/A"))) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QStringLiteral("- None")));

    // Two manifest ids differing in case both find the first loaded line of that name.
    core::archive::Manifest twins = s.manifest;
    twins.lines.resize(2);
    twins.lines[0].lineId = "L100";
    twins.lines[1].lineId = "l100";
    // With counts at zero and the name lists empty, the manifest has nothing to offer for these
    // columns. The figures checked below must come from scanning the loaded line.
    twins.lines[0].temSeriesCount = 0;
    twins.lines[1].temSeriesCount = 0;
    for (auto& entry : twins.lines) {
        entry.temComponentNames.clear();
        entry.auxiliaryFieldNames.clear();
        entry.stationCount = 0;
    }
    core::ProjectDataset named = s.dataset;
    // Just this one line gets the name, so both rows report the same 60 stations.
    named.lines[0].name = QStringLiteral("L100");
    const ProjectDetails matched(named, &twins, surveyFolder());
    for (int i = 0; i < 2; ++i) {
        const mainwindow::ProjectDetailsRow twin = matched.row(i);
        EXPECT_TRUE(twin.scannedContent);
        EXPECT_EQ(twin.numbers[0], 60.0) << i;
        EXPECT_EQ(twin.numbers[column("TEM series") - 1], 180.0) << "three components at 60 stations";
    }
}

TEST_F(ProjectDetailsTest, ComponentTimesSummaryNamesGatesAndVariation)
{
    // Builds a TEM series whose gate times rise by 0.01 from the given first value: 2 gates from
    // 0.01 give 0.01 and 0.02, printed below as "0.010000, 0.020000".
    auto temSeries = [](const QString& component, int gates, double first) {
        core::StationSeries series;
        series.kind = core::kTemSeriesKind;
        // An unnamed series lacks the key altogether. The summary then names it by its place in
        // the station, "TEM 2" for the second.
        if (!component.isEmpty())
            series.metadata.insert(QStringLiteral("component"), component);
        QVariantList times;
        for (int g = 0; g < gates; ++g) {
            times.append(first + 0.01 * g);
            series.samples.append({double(g), 1.0});
        }
        series.metadata.insert(QStringLiteral("times_msec"), times);
        return series;
    };
    core::ProjectDataset dataset;
    core::Line line;
    for (int i = 0; i < 2; ++i) {
        core::Station station;
        station.station = 100.0 * i;
        station.easting = 1000.0 + i;
        station.northing = 7000000.0 + i;
        // Z has 20 gates at the first station and 30 at the second, which gives "gates: 20, 30"
        // and the note that times vary. The unnamed series is the same at both, so its times are
        // listed once.
        station.series = {temSeries(QStringLiteral("Z"), i == 0 ? 20 : 30, 0.01), temSeries(QString(), 2, 0.01)};
        line.stations.append(station);
    }
    line.name = QStringLiteral("L1");
    dataset.lines.append(line);
    const QString summary = ProjectDetails(dataset, nullptr, QString()).summaryText();
    EXPECT_TRUE(summary.contains(QStringLiteral("- Z: 2 series (2 valid), gates: 20, 30 | times (ms): ")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral(" (varies by line/station)")));
    // The unnamed second series of every station shares one summary.
    EXPECT_TRUE(summary.contains(QStringLiteral("- TEM 2: 2 series (2 valid), gates: 2 | times (ms): 0.010000, 0.020000\n")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("East bounds: 1000.0 to 1001.0")));
    EXPECT_TRUE(summary.contains(QStringLiteral("North bounds: 7000000.0 to 7000001.0")));
    EXPECT_TRUE(summary.contains(QStringLiteral("Station bounds: 0.0 to 100.0")));

    EXPECT_EQ(mainwindow::formatNumberList({0.01, 0.1}), QStringLiteral("0.010000, 0.100000"));
    EXPECT_EQ(mainwindow::formatNumberList({}), QStringLiteral("N/A"));
    // 5678.25 is exact in binary, so one decimal is a true tie and must go up to .3. The last
    // argument, when true, leaves out the thousands separator.
    EXPECT_EQ(mainwindow::formatValueRange(1234.5, 5678.25, 1, false), QStringLiteral("1,234.5 to 5,678.3"));
    EXPECT_EQ(mainwindow::formatValueRange(1234.5, 5678.25, 2, true), QStringLiteral("1234.50 to 5678.25"));
    // One end that is not finite turns the whole range into N/A, whichever end it is.
    EXPECT_EQ(mainwindow::formatValueRange(std::nan(""), 1.0, 1, true), QStringLiteral("N/A"));
    EXPECT_EQ(mainwindow::formatValueRange(0.0, INFINITY, 1, true), QStringLiteral("N/A"));
}

// Runs the command three times on one window: with nothing loaded, with a dialog that is sorted
// and copied, and with a scan that is cancelled.
TEST_F(ProjectDetailsTest, DialogSortsByValueCopiesCsvAndCanBeCancelled)
{
    const testsupport::SurveyDataset& s = survey();
    MainWindow* window = makeWindow(false);
    fakes.load->runStandIn = false;
    store().setProjectFolder(surveyFolder());

    // Nothing loaded.
    QStringList boxes;
    // Qt itself gives the text label of a QMessageBox this object name.
    testsupport::actOnModals({[&boxes](QWidget* modal) {
        boxes.append(modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text());
        modal->close();
    }});
    window->commandModules().projectDialogCommands().showProjectDetails();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("No dataset is currently loaded.")});

    core::ProjectDataset dataset = s.dataset;
    dataset.lines[1].stations.resize(5);  // 5 < 60 < 100 sorts apart from the text order
    // 60 stations plus 40 repeated ones make 100. Sorted as text, the counts would come out as
    // 100, 5, 60.
    dataset.lines[2].stations.append(dataset.lines[2].stations.mid(0, 40));
    window->dataModel()->setDataset(dataset);
    core::archive::Manifest manifest = s.manifest;
    // A count left in the manifest could hide the changed numbers of loaded stations.
    for (auto& entry : manifest.lines)
        entry.stationCount = 0;
    window->dataModel()->setManifest(manifest);

    QStringList stations;
    QString header, summary;
    mainwindow::setProjectDialogHook([&](QDialog* dialog) {
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("LineDetailsTable"));
        table->sortItems(column("Stations"), Qt::AscendingOrder);
        for (int row = 0; row < table->rowCount(); ++row)
            stations.append(table->item(row, column("Stations"))->text());
        // No name is given, so this takes the label Qt finds first; another label in the dialog
        // could break the header check.
        header = dialog->findChild<QLabel*>()->text();
        summary = dialog->findChild<QPlainTextEdit*>(QStringLiteral("ProjectDetailsSummary"))->toPlainText();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Copy CSV"))
                button->click();
        dialog->resize(1180, 700);
        // The zero timer fires from the event loop, after this hook has returned, so the picture
        // and the reject come last.
        QTimer::singleShot(0, dialog, [dialog] {
            testsupport::saveScreenshot(dialog, "project-details");
            dialog->reject();
        });
    });
    window->commandModules().projectDialogCommands().showProjectDetails();
    EXPECT_EQ(stations, (QStringList{"5", "60", "100"}));
    EXPECT_TRUE(header.startsWith(QStringLiteral("Lines: 3 | Archive lines: 3")));
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Total lines: 3\nTotal stations: ")));
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("Line No,Stations,Min spacing (m),")));

    // Cancelling the header scan ends the command without a dialog.
    core::archive::Manifest many = s.manifest;
    // The scan must last long enough for its progress dialog to appear and be cancelled. If it
    // finished first, the details dialog would open and shown would be 1.
    while (many.lines.size() < 4000) {
        many.lines.push_back(s.manifest.lines[0]);
        // The size is read after the push, so the ids run from "extra4" to "extra4000" without a
        // duplicate.
        many.lines.back().lineId = "extra" + std::to_string(many.lines.size());
    }
    window->dataModel()->setManifest(many);
    int shown = 0;
    mainwindow::setProjectDialogHook([&shown](QDialog* dialog) {
        ++shown;
        // If the dialog does open, it is closed again, so the test fails on the count instead of
        // waiting in the dialog.
        QTimer::singleShot(0, dialog, &QDialog::reject);
    });
    testsupport::actOnModals({[](QWidget* modal) {
        if (auto* progress = qobject_cast<QProgressDialog*>(modal))
            progress->cancel();
    }});
    window->commandModules().projectDialogCommands().showProjectDetails();
    EXPECT_EQ(shown, 0);
}

TEST_F(ProjectDetailsTest, PictureOfATwelveLineArchive)
{
    const testsupport::SurveyDataset twelve =
        testsupport::makeSurveyDataset(temp.filePath(QStringLiteral("twelve")), {20261218, 12, 80, 3, 20, false});
    ASSERT_TRUE(twelve.ok) << twelve.error.toStdString();
    MainWindow* window = makeWindow(false);
    fakes.load->runStandIn = false;
    store().setProjectFolder(temp.filePath(QStringLiteral("twelve/project")));
    core::ProjectDataset dataset = twelve.dataset;
    // Gives 20, 57, 34, 71 and so on: always between 20 and 79, so the 80 generated stations are
    // merely cut. 37 and 60 share no factor, so the twelve counts all differ and the sort has no
    // ties.
    for (int i = 0; i < dataset.lines.size(); ++i)
        dataset.lines[i].stations.resize(20 + (i * 37) % 60);
    window->dataModel()->setDataset(dataset);
    window->dataModel()->setManifest(twelve.manifest);
    int rows = 0;
    mainwindow::setProjectDialogHook([&rows](QDialog* dialog) {
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("LineDetailsTable"));
        table->sortItems(column("Stations"), Qt::DescendingOrder);
        rows = table->rowCount();
        QTimer::singleShot(0, dialog, [dialog] {
            testsupport::saveScreenshot(dialog, "project-details-12-lines");
            dialog->reject();
        });
    });
    window->commandModules().projectDialogCommands().showProjectDetails();
    EXPECT_EQ(rows, 12);
}

}  // namespace
}  // namespace shelltest
