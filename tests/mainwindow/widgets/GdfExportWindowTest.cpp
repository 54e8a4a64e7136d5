/*
 * Drives the GDF export from its menu entry through the dialog, the background writer and the
 * closing message boxes. Each test first parks the writer with a hook and arms a callback that
 * answers the modals, then triggers the entry, acts while the writer is held and finally releases
 * it. The outcome is judged by the recorded box texts or the status message and by the files in
 * the survey's export folder. One test also replays the saved configuration in a separate process
 * and compares the bytes.
 */
#include "SurveyExportFixture.h"

#include "common/FileBytes.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "export/ui/GdfExportDialog.h"
#include "mainwindow/commands/GdfExportCommands.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"
#include "common/MessageBoxButtons.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace shelltest {
namespace {

// Holds the writer at its start until released, so a test can act while the export runs.
struct HeldExport {
    // The hook flags the start first and then polls every 5 ms, so a test that waits for `started`
    // knows the writer is parked and stays so until `released` is set. It captures this object,
    // which is why the destructor takes the hook away.
    HeldExport()
    {
        mainwindow::GdfExportCommands::setTaskStartHookForTests([this] {
            started = true;
            while (!released)
                QThread::msleep(5);
        });
    }
    ~HeldExport() { mainwindow::GdfExportCommands::setTaskStartHookForTests(nullptr); }
    // Both flags are atomic because the hook runs on the export's thread while the test reads and
    // sets them from its own.
    std::atomic_bool started{false};
    std::atomic_bool released{false};
};

class GdfExportWindowTest : public SurveyExportWindowTest {
protected:
    void TearDown() override
    {
        // The armed callback writes through a pointer to a list local to the test body, which is
        // gone by now, so it is disarmed before the base class tears down.
        testsupport::disarmModalSteps();
        SurveyExportWindowTest::TearDown();
    }

    // Answers "Export GDF" with CDI_COND, two auxiliary fields and one TEM array, and every box
    // after it with its accept button (their texts go to `boxes`).
    void answerDialogAndBoxes(MainWindow* window, QStringList* boxes, bool picture = false)
    {
        const QList<mainwindow::GdfFieldEntry> catalog = mainwindow::buildGdfFieldCatalog(
            window->findChild<core::DataModel*>() ? window->findChild<core::DataModel*>()->dataset() : core::ProjectDataset(),
            {}, nullptr);
        QStringList chosen{QStringLiteral("CDI_COND")};
        int aux = 0;
        int tem = 0;
        for (const mainwindow::GdfFieldEntry& entry : catalog) {
            // The increment sits last in the condition, so it counts only entries that are taken:
            // `aux` goes 0, 1, 2 and a third auxiliary entry fails on `aux < 2`. The incremented
            // value is never zero, so it does not turn the condition false.
            if (entry.kind == ui::GdfExportDialog::Auxiliary && aux < 2 && ++aux)
                chosen << entry.name;
            if (entry.kind == ui::GdfExportDialog::TemArray && tem < 1 && ++tem)
                chosen << entry.name;
        }
        testsupport::onModals([boxes, chosen, picture](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // The property marks a box as handled, so its text is recorded once even if the
                // callback sees the same box again before it closes.
                if (box->property("answered").toBool())
                    return false;
                box->setProperty("answered", true);
                *boxes << box->text();
                testsupport::clickButtonLater(box, QMessageBox::Ok);
                return false;
            }
            auto* dialog = qobject_cast<ui::GdfExportDialog*>(modal);
            if (!dialog || dialog->property("answered").toBool())
                return false;
            dialog->setProperty("answered", true);
            dialog->findChild<ui::ChannelSelectionWidget*>()->setSelectedChannels(chosen);
            if (picture) {
                // Selection mode starts with every line chosen.
                dialog->findChild<QRadioButton*>(QStringLiteral("gdfSelectedLines"))->setChecked(true);
                testsupport::saveScreenshot(dialog, QStringLiteral("gdf-export-window-dialog"));
            }
            // The click is queued so that the callback has returned before the dialog starts to
            // close; with the dialog as context, the click is dropped if the dialog is destroyed
            // first.
            QTimer::singleShot(0, dialog, [dialog] {
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            });
            return false;
        });
    }

    QDir exportFolder() const { return QDir(QDir(folder).filePath(QStringLiteral("export"))); }
};

// Export > "GDF..." writes DAT, DFN and the configuration JSON in the background; a second run
// meanwhile is refused; the command line on that JSON writes the same bytes.
TEST_F(GdfExportWindowTest, ExportRunsInTheBackgroundAndReplaysOnTheCommandLine)
{
    MainWindow* window = openSurvey(3, false, 3);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("GDF..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());

    HeldExport held;
    QStringList boxes;
    answerDialogAndBoxes(window, &boxes, true);
    entry->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started.load(); }, 10000));
    auto* progress = window->findChild<QProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("Export GDF"));
    testsupport::saveScreenshot(progress, QStringLiteral("gdf-export-window-progress"));

    // The refusal is shown and answered within trigger(), so its text is already in `boxes` on the
    // next line. It is the only one there, since the held first run cannot have finished.
    entry->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), QStringLiteral("A GDF export is already running."));

    held.released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 2; }, 30000));
    EXPECT_TRUE(boxes.last().startsWith(QStringLiteral("Exported 120 station records\nDAT: "))) << boxes.last().toStdString();
    EXPECT_TRUE(boxes.last().contains(QStringLiteral("\nConfig: "))) << boxes.last().toStdString();

    const QDir out = exportFolder();
    const QString dat = out.filePath(QStringLiteral("project.dat"));
    const QString dfn = out.filePath(QStringLiteral("project.dfn"));
    ASSERT_TRUE(QFileInfo::exists(dat));
    ASSERT_TRUE(QFileInfo::exists(dfn));
    // Exactly one configuration also shows that the refused second run left none of its own.
    const QStringList configs = out.entryList({QStringLiteral("project_*.export-gdf.json")}, QDir::Files);
    ASSERT_EQ(configs.size(), 1);
    const QByteArray datBytes = testsupport::readFileBytes(dat);
    const QByteArray dfnBytes = testsupport::readFileBytes(dfn);
    EXPECT_TRUE(dfnBytes.contains("CDI_COND")) << dfnBytes.left(600).toStdString();

    // With both files gone, whatever is read after the command line run must have been written by
    // that run.
    ASSERT_TRUE(QFile::remove(dat) && QFile::remove(dfn));
    QProcess cli;
    cli.start(QStringLiteral(TESSARON_EXE), {QStringLiteral("--export-gdf-json"), out.filePath(configs.first()), folder});
    ASSERT_TRUE(cli.waitForFinished(120000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files whole.
    EXPECT_TRUE(testsupport::readFileBytes(dat) == datBytes);
    EXPECT_TRUE(testsupport::readFileBytes(dfn) == dfnBytes);
}

// Cancel shows no box, only the status message; no DAT or DFN appears, the JSON stays.
TEST_F(GdfExportWindowTest, CancelLeavesOnlyTheConfiguration)
{
    MainWindow* window = openSurvey(2);
    ASSERT_FALSE(folder.isEmpty());
    HeldExport held;
    QStringList boxes;
    answerDialogAndBoxes(window, &boxes);
    exportMenuEntry(window, QStringLiteral("GDF..."))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started.load(); }, 10000));
    auto* progress = window->findChild<QProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    // Cancel is pressed while the writer is still parked at its start, so the request is in place
    // before the task can go on. Only the release below lets the task run on and end.
    progress->findChild<QPushButton*>()->click();
    held.released = true;
    (void)QTest::qWaitFor(
        [&] { return window->statusBar()->currentMessage() == QStringLiteral("GDF export cancelled"); }, 30000);
    // The result of the wait is dropped because this comparison repeats the condition and, on a
    // timeout, prints the message actually shown.
    ASSERT_EQ(window->statusBar()->currentMessage(), QStringLiteral("GDF export cancelled"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
    const QDir out = exportFolder();
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("project.dat"))));
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("project.dfn"))));
    EXPECT_EQ(out.entryList({QStringLiteral("*.export-gdf.json")}, QDir::Files).size(), 1);
}

}  // namespace
}  // namespace shelltest
