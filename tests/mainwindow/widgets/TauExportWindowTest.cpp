/*
 * Runs the Tau export from its menu entry on a generated survey and checks the CSV file, the
 * report text and the values kept in the dataset. One modal handler plays the user: it fills in
 * the export dialog, passes the progress window to the test and closes the report. It has to be
 * armed before the entry is triggered, since trigger() returns after the last box is closed. Two
 * tests hold the worker at its start with a hook, so that a project change or a cancel is sure to
 * come before the export does its work.
 */
#include "SurveyExportFixture.h"
#include "mainwindow/widgets/WindowProjectLoad.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "mainwindow/commands/TauExportCommands.h"
#include "ui/common/widgets/TauRangeEditor.h"
#include "views/widgets/PlanMapWindow.h"
#include "ui/dock/DockPanel.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "common/MessageBoxButtons.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cmath>

#include <atomic>

namespace shelltest {
namespace {

// First and last channel of each range. {2, 5} appears as CH02_CH05 in the CSV header and as
// CH02-CH05 on the plan map.
const QList<ui::TauChannelRange> kRanges{{2, 5}, {5, 10}, {10, 15}};

// Counts stored series over all stations, not distinct names: one Tau series on each of 80
// stations counts as 80.
int tauChannels(const core::ProjectDataset& dataset)
{
    int count = 0;
    for (const core::Line& line : dataset.lines)
        for (const core::Station& station : line.stations)
            for (const core::StationSeries& series : station.series)
                count += series.name.startsWith(QStringLiteral("Tau_")) ? 1 : 0;
    return count;
}

class TauExportWindowTest : public SurveyExportWindowTest {
protected:
    // The start hook refers to a flag local to the test, and the modal handler to its lists. Both
    // are dropped before the base class closes the windows.
    void TearDown() override
    {
        mainwindow::TauExportCommands::setTaskStartHookForTests(nullptr);
        testsupport::disarmModalSteps();
        SurveyExportWindowTest::TearDown();
    }

    // Answers "Export Tau" with X and Z, three ranges and the values kept; boxes are recorded
    // and closed; `progress` acts on the progress window once.
    void answer(QStringList* boxes, std::function<void(QProgressDialog*)> progress = {}, bool picture = false)
    {
        // Each path returns false, which leaves the handler armed for the dialog, the progress
        // window and the report in turn. The lambda is mutable because it empties its own copy of
        // `progress`.
        testsupport::onModals([=](QWidget* modal) mutable {
            // Message boxes and progress windows are QDialogs too, so they have to be recognised
            // before the general cast further down.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // The handler can be given the same box more than once. The property makes sure
                // that its text is recorded once and one click is queued.
                if (!box->property("answered").toBool()) {
                    box->setProperty("answered", true);
                    *boxes << box->text();
                    testsupport::clickButtonLater(box, QMessageBox::Ok);
                }
                return false;
            }
            if (auto* bar = qobject_cast<QProgressDialog*>(modal)) {
                // Exchanged for an empty function before it is called, so a second sight of the
                // progress window does nothing.
                if (progress)
                    std::exchange(progress, nullptr)(bar);
                return false;
            }
            auto* dialog = qobject_cast<QDialog*>(modal);
            // The object name keeps other dialogs untouched, and the property stops the form from
            // being filled in twice.
            if (!dialog || dialog->objectName() != QStringLiteral("TauExportDialog") || dialog->property("answered").toBool())
                return false;
            dialog->setProperty("answered", true);
            auto* editor = dialog->findChild<ui::TauRangeEditor*>();
            // Y is offered but not ticked, so the export covers two of three components. The file
            // name ending in _tau_X_Z depends on this.
            editor->setComponents({"X", "Y", "Z"}, {{"X", true}, {"Y", false}, {"Z", true}});
            editor->setRanges(kRanges);
            emit editor->rangesChanged();  // as a user's edit does
            dialog->findChild<QCheckBox*>(QStringLiteral("tauStoreAuxiliary"))->setChecked(true);
            auto* save = dialog->findChild<QPushButton*>(QStringLiteral("tauSaveSettings"));
            // The edits above must have enabled the button, and saving them must disable it again.
            EXPECT_TRUE(save->isEnabled());
            save->click();
            EXPECT_FALSE(save->isEnabled());  // the editor now shows the stored settings
            if (picture)
                testsupport::saveScreenshot(dialog, QStringLiteral("tau-export-window-dialog"));
            // OK is clicked after this handler has returned. The click starts the export, whose
            // progress window and report come back to the same handler.
            QTimer::singleShot(0, dialog, [dialog] {
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            });
            return false;
        });
    }
    // The export's worker waits at its start until `released` is set.
    static void holdExportUntil(std::atomic_bool& released)
    {
        // The flag is held by reference and read on the worker's thread, so it must be atomic and
        // outlive the export. A test that never sets it would wait for ever.
        mainwindow::TauExportCommands::setTaskStartHookForTests([&released] {
            while (!released)
                QThread::msleep(5);
        });
    }
    core::DataModel* model(MainWindow* window) const { return window->findChild<core::DataModel*>(); }
    // A missing Tau folder gives an empty list, the same as a folder without CSV files.
    QStringList tauFiles() const { return QDir(QDir(folder).filePath("Tau")).entryList({"*.csv"}, QDir::Files); }
};

// Export > "Tau..." writes one row per station with two components' columns, keeps the values
// as session fields, and the next dialog starts from the last ranges and check box.
TEST_F(TauExportWindowTest, ExportKeepsValuesAndRemembersTheRun)
{
    // Two lines of 40 stations make the 80 rows expected below, with three components to choose
    // from.
    MainWindow* window = openSurvey(2, false, 3);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Tau..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    QStringList boxes;
    answer(&boxes, {}, true);
    entry->trigger();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    ASSERT_EQ(tauFiles().size(), 1);
    const QString csv = QDir(QDir(folder).filePath("Tau")).filePath(tauFiles().first());
    EXPECT_TRUE(tauFiles().first().endsWith(QStringLiteral("_tau_X_Z.csv"))) << tauFiles().first().toStdString();
    // The start and the end of the report are checked separately, leaving room for text between
    // them.
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("Exported 80 Tau rows to ") + QDir::toNativeSeparators(csv)))
        << boxes.first().toStdString();
    EXPECT_TRUE(boxes.first().endsWith(QStringLiteral("\n\nTau values were also stored as auxiliary fields for this session.")));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reading the header here also moves the file on, so the loop below starts at the first
    // station's row.
    const QByteArray header = file.readLine();
    // Seven fixed columns come first, then a ToCh and TauMs pair for each component and range.
    EXPECT_TRUE(header.startsWith("Line,Station,East,North,RL,LocalEast,LocalNorth,X_CH02_CH05_ToCh,X_CH02_CH05_TauMs,"))
        << header.toStdString();
    EXPECT_TRUE(header.trimmed().endsWith("Z_CH10_CH15_ToCh,Z_CH10_CH15_TauMs")) << header.toStdString();
    // Every row's LocalNorth is its station's offset across its line's own frame.
    int rows = 0;
    // readLine() returns an empty array at the end of the file; a blank line would still carry its
    // line break and be counted as a row.
    for (QByteArray row = file.readLine(); !row.isEmpty(); row = file.readLine(), ++rows) {
        bool ok = false;
        // Counted from zero, LocalNorth is column 6, the last of the fixed ones.
        const double localNorth = row.split(',').value(6).toDouble(&ok);
        ASSERT_TRUE(ok && std::isfinite(localNorth)) << row.toStdString();
        EXPECT_LT(std::abs(localNorth), 200.0) << row.toStdString();
    }
    EXPECT_EQ(rows, 80);
    EXPECT_TRUE(window->project().calculatedFieldsInMemory());
    // 80 stations, two components and three ranges give 480 series. The two CSV columns of a range
    // do not double the count.
    EXPECT_EQ(tauChannels(model(window)->dataset()), 80 * 2 * 3);

    // The next dialog shows the last run's ranges and check box.
    testsupport::disarmModalSteps();
    QList<ui::TauChannelRange> shownRanges;
    bool shownStore = false;
    // The values are read before the dialog is rejected, and no second export runs. Capturing by
    // reference works because trigger() ends before the locals do.
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog || dialog->objectName() != QStringLiteral("TauExportDialog"))
            return false;
        shownRanges = dialog->findChild<ui::TauRangeEditor*>()->ranges();
        shownStore = dialog->findChild<QCheckBox*>(QStringLiteral("tauStoreAuxiliary"))->isChecked();
        QTimer::singleShot(0, dialog, &QDialog::reject);
        return true;
    });
    entry->trigger();
    EXPECT_EQ(shownRanges, kRanges);
    EXPECT_TRUE(shownStore);
}

// After Export > Tau with the values kept, the plan map's Tau mode lists the Tau channels of the
// project's Tau settings; the stored values stay under Aux.
TEST_F(TauExportWindowTest, PlanMapTauModeListsTheTauChannelsAfterAnExport)
{
    MainWindow* window = openSurvey(2, false, 3);
    // The map is open (in its own colouring) while the export runs.
    window->workspace().setMapShown(true);
    QTest::qWait(200);
    QStringList boxes;
    answer(&boxes);
    exportMenuEntry(window, QStringLiteral("Tau..."))->trigger();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    testsupport::disarmModalSteps();

    auto* mapView = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
    ASSERT_NE(mapView, nullptr);
    PlanMapWindow* map = mapView->planMap();
    auto* tau = map->findChild<QRadioButton*>(QStringLiteral("PlanMapTauSourceRadio"));
    auto* channels = map->findChild<QComboBox*>(QStringLiteral("PlanMapAuxiliaryCombo"));
    ASSERT_TRUE(tau && channels);
    // click() goes the way of a user's choice and emits clicked(), which setChecked() would not.
    tau->click();
    const auto listed = [channels] {
        QStringList names;
        for (int i = 0; i < channels->count(); ++i)
            names << channels->itemText(i);
        return names;
    };
    // The list may fill after the click, so it is polled for up to 20 seconds and the wait ends at
    // the first entry.
    EXPECT_TRUE(QTest::qWaitFor([&] { return channels->count() > 0; }, 20000)) << "no Tau channel listed";
    const QStringList names = listed();
    EXPECT_TRUE(names.contains(QStringLiteral("X Tau CH02-CH05"))) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Z Tau end ch CH10-CH15"))) << names.join(", ").toStdString();
    // Stored series start with "Tau_", while this mode's names start with the component, as in "X
    // Tau CH02-CH05". The prefix is enough to tell them apart.
    for (const QString& name : names)
        EXPECT_FALSE(name.startsWith(QStringLiteral("Tau_"))) << "the stored values stay under Aux: " << name.toStdString();
}

// A project load during the export: the CSV is written, nothing is stored, the report says so.
TEST_F(TauExportWindowTest, ProjectChangeDuringTheExportStoresNothing)
{
    MainWindow* window = openSurvey(2, false, 3);
    ASSERT_FALSE(folder.isEmpty());
    std::atomic_bool released{false};
    // Set before the export starts, so the worker cannot run ahead of the progress window's
    // action.
    holdExportUntil(released);
    QStringList boxes;
    answer(&boxes, [&](QProgressDialog*) {
        // The same dataset is installed again, so its contents do not differ. The installation
        // itself has to count as a project change, and the worker is released after it.
        window->projectController()->installDetachedDataset(model(window)->dataset());
        released = true;
    });
    exportMenuEntry(window, QStringLiteral("Tau..."))->trigger();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_TRUE(boxes.first().endsWith(QStringLiteral("\n\nTau values were not stored: the project changed during the export.")))
        << boxes.first().toStdString();
    // The file is still written; the change affects just the values to be stored.
    EXPECT_EQ(tauFiles().size(), 1);
    EXPECT_EQ(tauChannels(model(window)->dataset()), 0);
}

// Cancel leaves no file and no channels.
TEST_F(TauExportWindowTest, CancelLeavesNothing)
{
    MainWindow* window = openSurvey(2, false, 3);
    ASSERT_FALSE(folder.isEmpty());
    std::atomic_bool released{false};
    holdExportUntil(released);
    QStringList boxes;
    answer(&boxes, [&](QProgressDialog* bar) {
        // Cancel is pressed while the worker is still held. Releasing it first could let the
        // export finish before the cancel arrives.
        bar->findChild<QPushButton*>()->click();
        released = true;
    });
    exportMenuEntry(window, QStringLiteral("Tau..."))->trigger();
    // The whole list is compared, so a success report next to the cancel notice would fail too.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Tau export cancelled.")});
    EXPECT_TRUE(tauFiles().isEmpty());
    EXPECT_EQ(tauChannels(model(window)->dataset()), 0);
    EXPECT_FALSE(window->project().calculatedFieldsInMemory());
}

}  // namespace
}  // namespace shelltest
