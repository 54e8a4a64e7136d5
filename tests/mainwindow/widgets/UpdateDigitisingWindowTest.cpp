/*
 * Runs the Update Digitising action of a main window on a generated survey, with the file dialog,
 * the message boxes and the restart launcher answered from the fixture. open() comes first, as it
 * sets the folder, the action and the launcher; writeFile() then makes the CSV file from the
 * loaded dataset and answer() arms the dialog handler, which must stand before the action is
 * triggered. The outcome is judged by the bytes of the file, the recorded box texts, the recorded
 * launches and the project log.
 */
#include "SurveyWindowFixture.h"
#include "mainwindow/widgets/WindowShutdown.h"

#include "common/FifoRescue.h"
#include "common/FileBytes.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "common/MessageBoxButtons.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <sys/stat.h>

namespace {

using testsupport::readFileBytes;

class UpdateDigitisingWindowTest : public shelltest::SurveyWindowTest {
protected:
    void TearDown() override
    {
        // The modal handler and the launcher both capture this fixture, and both are held outside
        // it, so they are dropped before it goes away.
        testsupport::disarmModalSteps();
        mainwindow::WindowShutdown::setLauncher({});
        SurveyWindowTest::TearDown();
    }
    MainWindow* open()
    {
        // Symbolic links are resolved so that the folder has one spelling: the FIFO test compares
        // a whole message with a path built from it.
        folder = QFileInfo(makeSurvey(2, 12)).canonicalFilePath();
        MainWindow* window = openSurveyFolder(folder, QSize(1000, 650));
        action = window->findChild<QAction*>("actionUpdateDigitising");
        // Records the program and its arguments as one list. The result is read from the member at
        // the time of the call, so a test may change launchSucceeds after open().
        mainwindow::WindowShutdown::setLauncher([this](const QString& program, const QStringList& arguments) {
            launched.append(QStringList{program} + arguments);
            return launchSucceeds;
        });
        return window;
    }
    // A digitising file of the first line: one row a metre off its station, one on it, one with a
    // quoted comma, each with its own line end kept.
    QString writeFile(MainWindow* window, bool offByAMetre)
    {
        // The dataset must be loaded, with at least eight stations on its first line for at(7);
        // open() asks for 12.
        const core::ProjectDataset& dataset = window->dataModel()->dataset();
        const core::Line& line = dataset.lines.at(0);
        const core::Station& a = line.stations.at(4);
        const core::Station& b = line.stations.at(7);
        // The coordinates are those of the station itself, to three decimals, whatever station
        // number is written beside them. The five texts are put in by one arg() call, so a percent
        // sign in a name or note is not taken for a marker.
        const auto row = [](const QString& lineName, double station, const core::Station& at, const QString& note) {
            return QStringLiteral("%1,%2,%3,%4,%5\r\n")
                .arg(lineName, QString::number(station, 'f', 1), QString::number(at.easting, 'f', 3),
                     QString::number(at.northing, 'f', 3), note)
                .toUtf8();
        };
        // With a station at 100 and offByAMetre set, the row says 101.0 beside the coordinates of
        // 100, and rightStation is "100.0". Without it both rows already agree with the survey.
        wrongStation = a.station + (offByAMetre ? 1.0 : 0.0);
        rightStation = QString::number(a.station, 'f', 1);
        QByteArray bytes = "# digitised surface\r\nLine,Station,East,North,Note\r\n";
        bytes += row(line.name, wrongStation, a, "\"top, of conductor\"");
        bytes += row(line.name, b.station, b, "plain");
        const QString path = folder + "/surface.csv";
        EXPECT_TRUE(testsupport::writeFileBytes(path, bytes));
        return path;
    }
    void answer(const QString& path, const QString& picture = {})
    {
        testsupport::disarmModalSteps();
        testsupport::onModals([this, path, picture](QWidget* modal) {
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                // The handler can meet the same dialog again before the queued close has run; the
                // property keeps it from being answered twice.
                if (files->property("answered").toBool())
                    return false;
                files->setProperty("answered", true);
                EXPECT_EQ(files->windowTitle(), "Select digitising CSV files");
                files->findChild<QLineEdit*>("fileNameEdit")->setText(path);
                // The close is queued so that it runs after this handler has returned, and is
                // dropped if the dialog dies first. done() is protected in QFileDialog but public
                // in QDialog, hence the cast; the call is still virtual.
                QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->done(QDialog::Accepted); });
                return false;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (!picture.isEmpty())
                    testsupport::saveScreenshot(box, picture);
                // Title and text are kept in one string, so a test can compare both at once.
                boxes << box->windowTitle() + '|' + box->text();
                testsupport::clickButton(box, QMessageBox::Ok);
                return true;
            }
            return false;
        });
    }
    QString history() const { return QString::fromUtf8(readFileBytes(folder + "/project.log")); }

    QString folder;
    QAction* action = nullptr;
    QStringList boxes;
    QList<QStringList> launched;
    bool launchSucceeds = true;
    double wrongStation = 0.0;
    QString rightStation;
};

TEST_F(UpdateDigitisingWindowTest, RewritesTheDifferingStationAndRestarts)
{
    MainWindow* window = open();
    ASSERT_TRUE(action && action->isEnabled());
    const QString path = writeFile(window, true);
    const QByteArray before = readFileBytes(path);
    answer(path, "update-digitising-report");
    action->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes.isEmpty(); }, 5000));

    QByteArray expected = before;
    // Builds the expected file from the earlier bytes, so comment line, quoting and line ends must
    // survive untouched. "101.0," becomes "100.0,"; a coordinate cannot match, as it has three
    // decimals before its comma.
    expected.replace(QString::number(wrongStation, 'f', 1).toUtf8() + ",", rightStation.toUtf8() + ",");
    EXPECT_EQ(readFileBytes(path), expected);
    EXPECT_EQ(boxes.value(0), "Update Digitising|Updated 1 file and 1 station value.\n\nUnchanged rows: 1\n"
                              "Skipped (missing East/North): 0\nSkipped (unmatched line): 0\n"
                              "Skipped (no station match): 0");
    EXPECT_TRUE(history().contains("Update Digitising: Updated 1 file and 1 station value.")) << history().toStdString();
    ASSERT_EQ(launched.size(), 1);
}

// A FIFO chosen as input would block the window in its open: it is refused at once, by name, and
// nothing is read, written or restarted.
TEST_F(UpdateDigitisingWindowTest, AFifoChosenAsInputIsRefusedAtOnce)
{
    open();
    ASSERT_TRUE(action && action->isEnabled());
    const QString path = folder + "/surface.csv";
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const testsupport::FifoRescue rescue(path);
    answer(path);
    action->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes.isEmpty(); }, 30000));
    EXPECT_FALSE(rescue.readerCameBy()) << "the FIFO was opened";
    // The whole list is compared, so a second box would fail the test as well.
    EXPECT_EQ(boxes, QStringList{"Update Digitising|Not a regular file (a FIFO): " + path});
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_FALSE(history().contains("Update Digitising"));
}

TEST_F(UpdateDigitisingWindowTest, NothingToChangeWritesNothingAndStays)
{
    MainWindow* window = open();
    const QString path = writeFile(window, false);
    const QByteArray before = readFileBytes(path);
    answer(path);
    action->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes.isEmpty(); }, 5000));
    // The file was written with the right station, so both rows count as unchanged. The skipped
    // counts that follow in the text are left open here.
    EXPECT_TRUE(boxes.value(0).startsWith("Update Digitising|Updated 0 files and 0 station values.\n\nUnchanged rows: 2\n"))
        << boxes.value(0).toStdString();
    EXPECT_EQ(readFileBytes(path), before);
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_FALSE(history().contains("Update Digitising"));
}

TEST_F(UpdateDigitisingWindowTest, AFailedRestartReadsTheProjectAgainInPlace)
{
    MainWindow* window = open();
    const QString path = writeFile(window, true);
    launchSucceeds = false;
    // Taken before the action, so that a higher number afterwards proves a new load.
    const int generation = window->projectController()->loadGeneration();
    answer(path);
    action->trigger();
    // No wait stands here: the dialogs run inside trigger(), and the launch must have been tried
    // by the time it returns.
    ASSERT_EQ(launched.size(), 1) << boxes.join('\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->projectController()->loadGeneration() > generation; }, 5000));
    // A risen generation shows that the load has begun, not that it is done, so its end is awaited
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->projectController()->firstLoadCompleted()
                                             && !window->projectController()->projectLoadInProgress(); }, 20000));
    // The corrected file stays written although the restart failed.
    EXPECT_TRUE(readFileBytes(path).contains("," + rightStation.toUtf8() + ","));
}

}  // namespace
