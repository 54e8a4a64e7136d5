#include "ReprocessWindowFixture.h"

#include "common/FileBytes.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/TemValueStates.h"
#include "common/SurveyProject.h"
#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/ArchiveWriteHook.h"
#include "core/archive/Manifest.h"
#include "platform/TaskbarProgress.h"
#include "mainwindow/widgets/WindowTaskbar.h"
#include "mainwindow/project/ProjectController.h"
#include "export/ui/UpdateTemDataDialog.h"
#include "ui/import/TemTimesDialog.h"
#include "common/MessageBoxButtons.h"

#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

namespace shelltest {
namespace {

class TemTimesWindowTest : public ReprocessWindowTest {
protected:
    static QAction* entry(MainWindow* window)
    {
        auto* menu = window->findChild<QMenu*>(QStringLiteral("ProcessingMenu"));
        for (QAction* action : menu ? menu->actions() : QList<QAction*>())
            if (action->text() == QStringLiteral("Update TEM Times..."))
                return action;
        return nullptr;
    }
    // Ticks the first component, types the gate centres and presses OK; records every box.
    void answer(const QString& gateText)
    {
        testsupport::onModals([this, gateText](QWidget* modal) {
            if (auto* dialog = qobject_cast<ui::TemTimesDialog*>(modal)) {
                if (dialog->property("answered").toBool())
                    return false;
                dialog->setProperty("answered", true);
                dialogSeen = true;
                auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("temTimesComponentTree"));
                tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
                dialog->findChild<QPlainTextEdit*>(QStringLiteral("temTimesInputEdit"))->setPlainText(gateText);
                QCoreApplication::processEvents();
                testsupport::saveScreenshot(dialog, QStringLiteral("update-tem-times-dialog"));
                QDialogButtonBox* buttons = dialog->findChild<QDialogButtonBox*>();
                QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
                QTimer::singleShot(0, ok->isEnabled() ? ok : buttons->button(QDialogButtonBox::Cancel), &QPushButton::click);
                return false;
            }
            if (auto* dialog = qobject_cast<ui::UpdateTemDataDialog*>(modal)) {
                if (dialog->property("answered").toBool())
                    return false;
                dialog->setProperty("answered", true);
                dialogSeen = true;
                dialog->findChildren<QCheckBox*>().value(0)->setChecked(true);
                testsupport::saveScreenshot(dialog, QStringLiteral("update-tem-data-dialog"));
                QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
                QTimer::singleShot(0, ok, &QPushButton::click);
                return false;
            }
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || box->property("answered").toBool())
                return false;
            box->setProperty("answered", true);
            boxes.append(box->text());
            if (onBox)
                onBox(box);
            testsupport::clickButtonLater(box, {QMessageBox::Yes, QMessageBox::Ok});
            return false;
        });
    }
    static QString centres(int gates)
    {
        QStringList values;
        for (int g = 0; g < gates; ++g)
            values.append(QString::number(0.01 * (g + 1) + 0.005 * g * g, 'g', 10));
        return values.join(QLatin1Char('\n'));
    }
    QStringList boxes;
    // Sees each box before it is answered (a second poller could miss a box answered first).
    std::function<void(QMessageBox*)> onBox;
    bool dialogSeen = false;
};

// With only some lines in memory, every line is read first, stamped, installed and written
// back: each blob reads back whole with the times, the station counts are unchanged, and the
// archive counts as freshly loaded with the new manifest.
TEST_F(TemTimesWindowTest, StampsEveryLineAndWritesTheArchiveBack)
{
    MainWindow* window = openSurvey(8, 20);
    ASSERT_FALSE(folder.isEmpty());
    std::error_code ec;
    const core::archive::Manifest before = core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
    ASSERT_FALSE(ec);
    QAction* action = entry(window);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isEnabled());
    unloadFrom(window, 3);

    answer(centres(20));
    action->trigger();

    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Exported project archive to ") + folder);
    core::ProjectDataset readBack;
    core::archive::Manifest written;
    ASSERT_TRUE(core::archive::loadArchiveDataset(core::toFsPath(folder), readBack, written, ec)) << ec.message();
    ASSERT_EQ(written.lines.size(), before.lines.size());
    qint64 stamped = 0;
    for (std::size_t i = 0; i < written.lines.size(); ++i)
        EXPECT_EQ(written.lines[i].stationCount, before.lines[i].stationCount) << i;
    for (const core::Line& line : readBack.lines) {
        ASSERT_FALSE(line.stations.isEmpty());
        bool lineStamped = false;
        for (const core::Station& station : line.stations)
            for (const core::StationSeries& series : station.series)
                if (series.metadata.value(QStringLiteral("times_msec_override")).toBool()) {
                    EXPECT_EQ(series.metadata.value(QStringLiteral("times_msec")).toList().size(), 20);
                    lineStamped = true;
                    ++stamped;
                }
        EXPECT_TRUE(lineStamped) << line.id.toStdString();
    }
    EXPECT_EQ(stamped, qint64(8) * 24);
    const auto* controller = window->projectController();
    EXPECT_TRUE(controller->archiveLoaded());
    ASSERT_TRUE(controller->archiveManifest());
    EXPECT_EQ(controller->archiveManifest()->lines.size(), before.lines.size());
    EXPECT_TRUE(window->dataModel()->hasManifest());
}

// A line that must be read first but cannot be stops the command before the dialog: the user
// is told which line, nothing on disk or in memory changes.
TEST_F(TemTimesWindowTest, RefusesBeforeAnyChange)
{
    MainWindow* window = openSurvey(6, 20);
    ASSERT_FALSE(folder.isEmpty());
    const quint64 revision = window->dataModel()->datasetRevision();

    // A damaged blob of a line not in memory stops the command before the dialog.
    ASSERT_FALSE(damageLineBlob(4).isEmpty());
    const QHash<QString, QByteArray> damaged = archiveFiles();
    unloadFrom(window, 2);
    const quint64 unloaded = window->dataModel()->datasetRevision();
    boxes.clear();
    answer(centres(20));
    entry(window)->trigger();
    EXPECT_FALSE(dialogSeen);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Line "))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("could not be loaded"))) << boxes[0].toStdString();
    EXPECT_EQ(archiveFiles(), damaged);
    EXPECT_TRUE(window->dataModel()->dataset().lines[4].stations.isEmpty());
    EXPECT_EQ(window->dataModel()->datasetRevision(), unloaded);
    EXPECT_GT(unloaded, revision);
}

// A project without an archive manifest keeps the edit in memory and says how to keep it.
TEST_F(TemTimesWindowTest, ProjectNotFromAnArchiveKeepsTheEditInMemory)
{
    MainWindow* window = openSurvey(3, 20);
    ASSERT_FALSE(folder.isEmpty());
    window->dataModel()->setManifest(std::nullopt);
    const QHash<QString, QByteArray> files = archiveFiles();
    answer(centres(20));
    entry(window)->trigger();

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Project was not opened from an archive; export the project archive to persist "
                                       "changes.\n\nUse Export Project Archive to persist the updated times."));
    EXPECT_EQ(archiveFiles(), files);
    bool stamped = false;
    for (const core::StationSeries& series : window->dataModel()->dataset().lines[0].stations[0].series)
        stamped = stamped || series.metadata.value(QStringLiteral("times_msec_override")).toBool();
    EXPECT_TRUE(stamped);
    const QString history = QString::fromUtf8(testsupport::readFileBytes(QDir(folder).filePath(QStringLiteral("project.log"))));
    EXPECT_TRUE(history.contains(QStringLiteral("; session-only: Project was not opened from an archive")))
        << history.toStdString();
}

// Update TEM Data with only some lines in memory: every line is read, the first component's
// sign is flipped on every line after a confirmation, and every blob reads back negated.
TEST_F(TemTimesWindowTest, FlipsSignOnEveryLineAndWritesTheArchiveBack)
{
    MainWindow* window = openSurvey(5, 20);
    ASSERT_FALSE(folder.isEmpty());
    std::error_code ec;
    core::ProjectDataset before;
    core::archive::Manifest manifest;
    ASSERT_TRUE(core::archive::loadArchiveDataset(core::toFsPath(folder), before, manifest, ec)) << ec.message();
    unloadFrom(window, 2);
    QAction* action = nullptr;
    for (QAction* candidate : window->findChild<QMenu*>(QStringLiteral("ProcessingMenu"))->actions())
        if (candidate->text() == QStringLiteral("Update TEM Data..."))
            action = candidate;
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());

    answer(QString());
    action->trigger();

    EXPECT_TRUE(dialogSeen);
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Apply updates to 1 components across "))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral(": flip sign"))) << boxes[0].toStdString();
    EXPECT_TRUE(window->statusBar()->currentMessage().endsWith(QStringLiteral(" Exported project archive to ") + folder))
        << window->statusBar()->currentMessage().toStdString();

    core::ProjectDataset after;
    ASSERT_TRUE(core::archive::loadArchiveDataset(core::toFsPath(folder), after, manifest, ec)) << ec.message();
    ASSERT_EQ(after.lines.size(), before.lines.size());
    int flippedLines = 0;
    for (int l = 0; l < after.lines.size(); ++l) {
        ASSERT_EQ(after.lines[l].stations.size(), before.lines[l].stations.size());
        bool flipped = false;
        for (int s = 0; s < after.lines[l].stations.size(); ++s)
            for (int k = 0; k < after.lines[l].stations[s].series.size(); ++k) {
                const core::SampleList& now = after.lines[l].stations[s].series[k].samples;
                const core::SampleList& was = before.lines[l].stations[s].series[k].samples;
                ASSERT_EQ(now.size(), was.size());
                if (!now.isEmpty() && now[0].y() != was[0].y() && now[0].y() == -was[0].y())
                    flipped = true;
            }
        flippedLines += flipped ? 1 : 0;
    }
    EXPECT_EQ(flippedLines, 5);
    EXPECT_TRUE(window->projectController()->archiveLoaded());
}

// A rewrite failing at the seventh of ten lines leaves every archive file as it was, reports
// the failure with its code, and the taskbar shows the error while the warning is up.
TEST_F(TemTimesWindowTest, WriteFailingHalfWayLeavesTheArchiveAsItWas)
{
    MainWindow* window = openSurvey(10, 20);
    ASSERT_FALSE(folder.isEmpty());
    const QHash<QString, QByteArray> files = archiveFiles();
    core::archive::setLineWriteFailureForTests([](int line) {
        return line == 6 ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
    });
    std::optional<TaskbarProgressState> stateDuringWarning;
    onBox = [&](QMessageBox* box) {
        if (box->icon() == QMessageBox::Warning && !stateDuringWarning && window->taskbar().progress())
            stateDuringWarning = window->taskbar().progress()->state();
    };
    answer(centres(20));
    entry(window)->trigger();
    core::archive::setLineWriteFailureForTests({});

    ASSERT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('|')).toStdString();
    const QString expected = QStringLiteral("Failed to export project archive: %1 (%2)")
                                 .arg(QString::fromStdString(std::make_error_code(std::errc::no_space_on_device).message()))
                                 .arg(int(std::errc::no_space_on_device));
    EXPECT_TRUE(boxes[0].startsWith(expected)) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("Changes remain in memory; export the project archive manually to persist.")));
    EXPECT_EQ(archiveFiles(), files);
    ASSERT_TRUE(stateDuringWarning.has_value());
    EXPECT_EQ(*stateDuringWarning, TaskbarProgressState::Error);
}

// Stopped while the third of ten lines is being edited, by Cancel or by the project being
// replaced meanwhile: the lines already edited (installed one by one) are put back, so nothing in
// memory or on disk changes, and the views hear of it once more.
TEST_F(TemTimesWindowTest, StoppingAtTheThirdLineChangesNothing)
{
    struct Case {
        const char* name;
        bool cancel;  // else the dataset is replaced by another hand
        QString status;
        QStringList boxes;
    };
    const Case cases[] = {
        {"cancel", true, QStringLiteral("TEM data update cancelled."), {}},
        {"replaced", false, QString(),
         {QStringLiteral("The project changed while Update TEM Data was running; nothing was changed.")}},
    };
    MainWindow* window = openSurvey(10, 20);
    ASSERT_FALSE(folder.isEmpty());
    const QHash<QString, QByteArray> files = archiveFiles();
    const QList<QByteArray> before = testsupport::temValueStates(window->dataModel()->dataset());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->statusBar()->clearMessage();
        boxes.clear();
        // The line dialog is caught as it is shown, so the stop lands at the third line exactly.
        struct StopAtThirdLine : QObject {
            bool armed = false;
            bool cancel = true;
            core::DataModel* model = nullptr;
            QList<QByteArray> seen;
            bool heldElsewhere = true;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                auto* progress = qobject_cast<QProgressDialog*>(watched);
                if (event->type() == QEvent::Show && progress && !armed
                    && progress->labelText().startsWith(QStringLiteral("Updating "))) {
                    armed = true;
                    QObject::connect(progress->findChild<QProgressBar*>(), &QProgressBar::valueChanged, progress,
                                     [this, progress](int value) {
                                         if (value != 2 || !seen.isEmpty())
                                             return;
                                         seen = testsupport::temValueStates(model->dataset());
                                         // Nothing else holds the lines yet to be edited, so each
                                         // old line goes as its edit is installed.
                                         heldElsewhere = !model->dataset().lines.isDetached();
                                         for (int l = 2; l < model->lineCount(); ++l)
                                             heldElsewhere = heldElsewhere || !model->dataset().lines[l].stations.isDetached();
                                         if (cancel)
                                             progress->cancel();
                                         else
                                             model->replaceDataset(model->dataset());
                                     });
                }
                return false;
            }
        } filter;
        filter.cancel = c.cancel;
        filter.model = window->dataModel();
        QSignalSpy changed(window->dataModel(), &core::DataModel::projectDatasetChanged);
        qApp->installEventFilter(&filter);
        QAction* action = nullptr;
        for (QAction* candidate : window->findChild<QMenu*>(QStringLiteral("ProcessingMenu"))->actions())
            if (candidate->text() == QStringLiteral("Update TEM Data..."))
                action = candidate;
        ASSERT_NE(action, nullptr);
        // Work the window started on its own (a view's background read) may still share the lines
        // for a moment; the update's own sharing is what is measured.
        const auto nothingElseHoldsTheLines = [model = window->dataModel()] {
            if (!model->dataset().lines.isDetached())
                return false;
            for (int l = 0; l < model->lineCount(); ++l)
                if (!model->dataset().lines[l].stations.isDetached())
                    return false;
            return true;
        };
        // A view's refresh may be queued behind a timer that has not fired yet: the lines must stay
        // unshared for a while, not just at one moment, before the update starts.
        const auto linesStayUnshared = [&] {
            QElapsedTimer unshared;
            unshared.start();
            QElapsedTimer total;
            total.start();
            while (total.elapsed() < 10000) {
                if (!nothingElseHoldsTheLines())
                    unshared.restart();
                else if (unshared.elapsed() >= 500)
                    return true;
                QTest::qWait(20);
            }
            return false;
        };
        ASSERT_TRUE(linesStayUnshared());
        answer(QString());
        action->trigger();
        qApp->removeEventFilter(&filter);

        EXPECT_TRUE(filter.armed);
        // Mid-way the model held the first two lines edited whole and the rest as they were.
        ASSERT_EQ(filter.seen.size(), before.size());
        for (int l = 0; l < before.size(); ++l)
            EXPECT_EQ(filter.seen[l] == before[l], l >= 2) << l;
        EXPECT_FALSE(filter.heldElsewhere);
        EXPECT_EQ(window->statusBar()->currentMessage(), c.status);
        ASSERT_GE(boxes.size(), 1);
        EXPECT_EQ(boxes.mid(1), c.boxes);
        EXPECT_EQ(testsupport::temValueStates(window->dataModel()->dataset()), before);
        EXPECT_EQ(changed.count(), c.cancel ? 1 : 2);
        EXPECT_EQ(archiveFiles(), files);
    }
}

}  // namespace
}  // namespace shelltest
