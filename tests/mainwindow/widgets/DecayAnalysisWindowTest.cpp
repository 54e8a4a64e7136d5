/*
 * Runs the decay analysis from the menu action to its results on small surveys made for each test.
 * A test opens the survey in a window, triggers the action, fills in the dialog's fields, arms a
 * handler for the message boxes and clicks the calculate button. That click returns once the boxes
 * are answered, so the dataset, the files and the status messages can be checked directly
 * afterwards. The tests cover lines not read yet, the default output folder, and the question
 * before imported values are replaced.
 */
#include "SurveyWindowFixture.h"

#include "common/FileBytes.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/UrlRecorder.h"
#include "core/DataModel.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "views/profile/widgets/DecayAnalysisDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTreeWidget>

#include <cstring>

namespace {

class DecayAnalysisWindowTest : public shelltest::SurveyWindowTest {
protected:
    // The modal handlers refer to locals of the test body, so they are disarmed before the base
    // tears down the window, also when an assertion ended the test early.
    void TearDown() override
    {
        testsupport::disarmModalSteps();
        SurveyWindowTest::TearDown();
    }
};

// How many stations of the dataset hold a one-value channel of that name.
int stationsWith(const core::ProjectDataset& dataset, const QString& channel)
{
    int count = 0;
    for (const core::Line& line : dataset.lines)
        for (const core::Station& station : line.stations)
            for (const core::StationSeries& series : station.series)
                count += series.name == channel && series.samples.size() == 1 ? 1 : 0;
    return count;
}

TEST_F(DecayAnalysisWindowTest, TheProcessingEntryScansEveryLineAndReportsTheMatches)
{
    const QString folder = QFileInfo(makeSurvey(3, 40)).canonicalFilePath();
    MainWindow* window = openSurveyFolder(folder, QSize(1100, 700));
    QStringList statuses;
    // Collects the messages as they come, since the one looked for may have been replaced by the
    // time the run is over.
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window,
                     [&statuses](const QString& text) { statuses << text; });
    // The last two lines back to placeholders, as an archive project holds lines not read yet.
    core::ProjectDataset partial = window->dataModel()->dataset();
    const int lineCount = int(partial.lines.size());
    qint64 stations = 0;
    for (int i = 0; i < lineCount; ++i) {
        // Added up before the line is emptied, so the total covers all lines and can later show
        // that the emptied ones were read again.
        stations += partial.lines[i].stations.size();
        if (i > 0)
            partial.lines[i].stations.clear(), partial.lines[i].cells.clear();
    }
    window->dataModel()->replaceDataset(partial);

    auto* action = window->findChild<QAction*>("actionDecayAnalysis");
    ASSERT_TRUE(action);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    auto* dialog = window->findChild<ui::DecayAnalysisDialog*>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTreeWidget* tree = dialog->componentTree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);  // Z, X, Y
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
    // Low limits, with runs and strong values of just one, so that this small survey yields the
    // matches the checks below need.
    dialog->scanFromField()->setValue(0.0);
    dialog->minAbsAmplitudeField()->setValue(0.001);
    dialog->minConsecutiveSpin()->setValue(1);
    dialog->minStrongSpin()->setValue(1);
    dialog->minFractionField()->setValue(1.0);
    dialog->auxOutputBox()->setChecked(true);
    dialog->labelEdit()->setText("DecayFlag");
    dialog->exportCsvBox()->setChecked(true);
    const QString csv = temp.filePath("decay/run.csv");
    // This folder is made beforehand; the case of a missing folder has its own test below.
    QDir().mkpath(temp.filePath("decay"));
    dialog->csvPathEdit()->setText(csv);
    testsupport::saveScreenshot(dialog, "decay-analysis-dialog");

    // The files are shown by their folder (no file manager on the bus here, so it is opened).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-bus");
    // Set up before the run so that the request to open a folder is recorded and can be compared.
    testsupport::UrlRecorder opened({QStringLiteral("file")});
    QString summary;
    // Returning false leaves the handler armed for the next modal, so windows other than the
    // message box are passed over; true ends its work.
    testsupport::onModals([&summary](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        summary = box->text();
        testsupport::saveScreenshot(box, "decay-analysis-summary");
        for (QAbstractButton* button : box->buttons())
            if (button->text() == "Show in File Manager")
                button->click();
        return true;
    });
    ASSERT_TRUE(dialog->calculateButton()->isEnabled()) << dialog->statusLabel()->text().toStdString();
    // Runs the whole analysis and comes back after the summary box is closed, so summary is filled
    // by the next line.
    dialog->calculateButton()->click();

    ASSERT_FALSE(summary.isEmpty());
    // Exactly one request is expected, for the folder that holds the files and not for a file in
    // it.
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(temp.filePath("decay"))});
    const QRegularExpressionMatch matched = QRegularExpression("Strong-negative matches: ([0-9,]+)").match(summary);
    ASSERT_TRUE(matched.hasMatch()) << summary.toStdString();
    // Kept as text with its thousands separators, for example "1,234", because the status message
    // must show the same form.
    const QString count = matched.captured(1);
    EXPECT_NE(count, "0") << summary.toStdString();
    EXPECT_TRUE(summary.contains("Top matches:\n")) << summary.toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("Decay analysis complete: %1 strong-negative matches.").arg(count)));

    // Every station was read and analysed, the placeholder lines too.
    const core::ProjectDataset& after = window->dataModel()->dataset();
    // Equal to the full total only if the two emptied lines were loaded and given a flag at each
    // station, matched or not.
    EXPECT_EQ(stationsWith(after, "DecayFlag"), stations);
    EXPECT_EQ(stationsWith(after, "DecayFlag_Integrated"), stations);
    // With three components checked, the name run.csv is extended by the component, one file for
    // each.
    for (const char* name : {"run-Z.csv", "run-X.csv", "run-Y.csv", "run-Z.params.json"})
        EXPECT_TRUE(QFile::exists(temp.filePath(QStringLiteral("decay/") + name))) << name;
    EXPECT_TRUE(QString::fromUtf8(testsupport::readFileBytes(folder + "/project.log")).contains("Decay Analysis"));

    // The dialog stays for another run.
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
}

}  // namespace

namespace {

// The dialog's own CSV path lies in a project folder that does not exist yet: the run makes it
// and writes whole files there.
TEST_F(DecayAnalysisWindowTest, TheDefaultCsvPathIsWrittenIntoAFolderMadeForIt)
{
    const QString folder = QFileInfo(makeSurvey(2, 30)).canonicalFilePath();
    MainWindow* window = openSurveyFolder(folder, QSize(1100, 700));
    // Must hold at the start, or the test would not show that the run makes the folder.
    ASSERT_FALSE(QFileInfo::exists(folder + "/artifacts-local"));
    auto* action = window->findChild<QAction*>("actionDecayAnalysis");
    ASSERT_TRUE(action && action->isEnabled());
    action->trigger();
    auto* dialog = window->findChild<ui::DecayAnalysisDialog*>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTreeWidget* tree = dialog->componentTree();
    ASSERT_GT(tree->topLevelItemCount(), 0);
    // Checks the first component alone, so the file is expected under the dialog's path as it
    // stands, without a component added.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tree->topLevelItem(i)->setCheckState(0, i == 0 ? Qt::Checked : Qt::Unchecked);
    dialog->scanFromField()->setValue(0.0);
    dialog->minAbsAmplitudeField()->setValue(0.001);
    dialog->minConsecutiveSpin()->setValue(1);
    dialog->minStrongSpin()->setValue(1);
    dialog->minFractionField()->setValue(1.0);
    dialog->exportCsvBox()->setChecked(true);
    // Read from the dialog and not set, since the default path is what is being tested.
    const QString csv = dialog->csvPathEdit()->text();
    ASSERT_TRUE(QDir::cleanPath(csv).startsWith(folder + "/artifacts-local/")) << csv.toStdString();

    QString summary;
    QString title;
    testsupport::onModals([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        summary = box->text();
        title = box->windowTitle();
        box->done(0);
        return true;
    });
    ASSERT_TRUE(dialog->calculateButton()->isEnabled()) << dialog->statusLabel()->text().toStdString();
    dialog->calculateButton()->click();
    EXPECT_FALSE(summary.contains("Failed to save CSV file")) << summary.toStdString();
    ASSERT_TRUE(QFileInfo(csv).isFile()) << csv.toStdString();
    // The file must be longer than the 5 bytes of "line,", so a file broken off at the start of
    // its header fails.
    EXPECT_GT(QFileInfo(csv).size(), qint64(std::strlen("line,")));
    // Looks at the files directly in the folder, so an empty one left beside the CSV is noticed
    // too.
    const QFileInfoList written = QDir(folder + "/artifacts-local").entryInfoList(QDir::Files);
    ASSERT_FALSE(written.isEmpty());
    for (const QFileInfo& file : written)
        EXPECT_GT(file.size(), 0) << file.fileName().toStdString();
    dialog->close();
}

}  // namespace

namespace {

// The DOI values of every station, in order.
QList<double> doiValues(const core::ProjectDataset& dataset)
{
    QList<double> values;
    for (const core::Line& line : dataset.lines)
        for (const core::Station& station : line.stations)
            for (const core::StationSeries& series : station.series)
                if (series.name == "DOI" && series.samples.size() == 1)
                    values << series.samples.first().y();
    return values;
}

// Flags written under the name of an imported channel replace its values only when the user
// agrees, as Grid Sample asks; a channel an earlier run wrote is written again without a word.
TEST_F(DecayAnalysisWindowTest, WritingOverAnImportedChannelAsksFirst)
{
    const QString folder = QFileInfo(makeSurvey(2, 30)).canonicalFilePath();
    MainWindow* window = openSurveyFolder(folder, QSize(1100, 700));
    const QList<double> doiBefore = doiValues(window->dataModel()->dataset());
    ASSERT_FALSE(doiBefore.isEmpty());
    window->findChild<QAction*>("actionDecayAnalysis")->trigger();
    auto* dialog = window->findChild<ui::DecayAnalysisDialog*>();
    ASSERT_TRUE(dialog);
    QTreeWidget* tree = dialog->componentTree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
    dialog->scanFromField()->setValue(0.0);
    dialog->minConsecutiveSpin()->setValue(1);
    dialog->minStrongSpin()->setValue(1);
    dialog->minFractionField()->setValue(1.0);
    // Only the channel is written here, without CSV files, so the one question to expect is the
    // one about overwriting.
    dialog->auxOutputBox()->setChecked(true);
    dialog->exportCsvBox()->setChecked(false);

    // Answers the question (when one comes) and closes the summary; returns the question.
    const auto run = [&](const QString& channel, QMessageBox::StandardButton answer) {
        dialog->labelEdit()->setText(channel);
        // Stays empty when no question comes, which is how the last two runs are told apart from
        // the first two.
        QString question;
        testsupport::onModals([&question, answer](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            if (box->icon() == QMessageBox::Question) {
                question = box->text();
                testsupport::saveScreenshot(box, "decay-analysis-overwrite-question");
                box->button(answer)->click();
                // After No the run ends and no summary follows, so the handler is finished. After
                // Yes it stays armed to accept the summary.
                return answer == QMessageBox::No;
            }
            box->accept();
            return true;
        });
        dialog->calculateButton()->click();
        // The handler refers to question, which ends with this call, so it must not stay armed
        // past the return.
        testsupport::disarmModalSteps();
        return question;
    };
    // The count is written by the default locale, as the dialog does it, so the text matches
    // whatever the separators are.
    const QString asked = QStringLiteral("Write decay flags to aux channel: DOI\nExisting values to overwrite: %1\n\nContinue?")
                              .arg(QLocale().toString(doiBefore.size()));
    EXPECT_EQ(run("DOI", QMessageBox::No), asked);
    // A refusal must leave each value as it was.
    EXPECT_EQ(doiValues(window->dataModel()->dataset()), doiBefore);
    // The refused run changed nothing, so the same question with the same count comes again.
    EXPECT_EQ(run("DOI", QMessageBox::Yes), asked);
    EXPECT_NE(doiValues(window->dataModel()->dataset()), doiBefore);
    // The run's own channel, written again: no question.
    EXPECT_EQ(run("DecayFlag", QMessageBox::Yes), QString());
    EXPECT_EQ(run("DecayFlag", QMessageBox::Yes), QString());
    dialog->close();
}

}  // namespace
