// Closing the window, releasing the project, restarting on another project, the recent list.
#include "mainwindow/widgets/WindowShutdown.h"

#include "app/CommandLineOptions.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/SectionViewRect.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowLineGeometry.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/ProjectSpatialOverlays.h"
#include "mainwindow/commands/ViewWindows.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/WindowWorkspace.h"
#include "mainwindow/commands/ProjectCommands.h"

#include "app/ui/JumpListManager.h"
#include "ui/common/widgets/ProjectSelection.h"
#include "core/DataModel.h"
#include "core/EnvFlag.h"
#include "core/PerfLog.h"
#include "mainwindow/commands/ArchiveExportCommands.h"
#include "mainwindow/commands/GdfExportCommands.h"
#include "mainwindow/commands/ImportCommands.h"
#include "platform/HandOver.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <cstdlib>
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

using mainwindow::windowhelpers::store;

// Decides whether the window may go, saves its state and ends the process, or replaces it with a
// new process on another project. A close and a restart share runCloseChecks, and m_closePrepared
// tells handleClose that the checks and the save are not to be repeated. Programs start through
// the launcher held here when one is set, else through QProcess or a HandOverListener that reports
// when the new window is up. handleClose first settles exports and background work, then flushes
// the digitising edits, and last either exits at once or releases the project's memory step by
// step.
mainwindow::WindowShutdown::Launcher& launcher()
{
    static mainwindow::WindowShutdown::Launcher instance;
    return instance;
}

bool launchDetached(const QString& program, const QStringList& arguments)
{
    if (launcher())
        return launcher()(program, arguments);
    return QProcess::startDetached(program, arguments, QString());
}

// Starts the program that replaces this window and waits, the window disabled but drawn, until
// its window reports up; false with the reason in *why when it could not start, ended first, or
// took longer than the wait. Tests' launcher stands for the start and the new window both.
bool launchReplacement(QWidget* window, const QString& program, const QStringList& arguments, QString* why)
{
    // The launcher's result is final: no listener, event loop or timeout takes part, and *why
    // stays as the caller passed it.
    if (launcher())
        return launcher()(program, arguments);
    platform::HandOverListener listener;
    // Without a private folder there is nothing to wait on: started as before.
    if (!listener.listen())
        return QProcess::startDetached(program, arguments, QString());
    // The poll below needs the process id to tell a slow start from a process that has already
    // ended.
    qint64 pid = 0;
    if (!listener.startDetached(program, arguments, &pid)) {
        *why = MainWindow::tr("%1 could not be started.").arg(QDir::toNativeSeparators(program));
        return false;
    }
    // A local loop holds this function back but keeps events flowing, so the window repaints and
    // the listener and both timers can report. Only the windowUp handler sets up to true; the two
    // other ways out leave it false and fill *why.
    QEventLoop loop;
    bool up = false;
    QObject::connect(&listener, &platform::HandOverListener::windowUp, &loop, [&] {
        up = true;
        loop.quit();
    });
    // Looking every 200 ms, five times a second, notices a new process that dies at its start
    // almost at once instead of after the whole wait.
    QTimer ended;
    ended.setInterval(200);
    QObject::connect(&ended, &QTimer::timeout, &loop, [&] {
        if (!platform::processRunning(pid)) {
            *why = MainWindow::tr("The new Tessaron process ended before its window opened.");
            loop.quit();
        }
    });
    // The last way out of the loop. With kNewWindowWaitMs at 60000 the message names 60000 / 1000
    // = 60 seconds.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        *why = MainWindow::tr("The new Tessaron window did not open within %1 seconds.")
                   .arg(mainwindow::WindowShutdown::kNewWindowWaitMs / 1000);
        loop.quit();
    });
    ended.start();
    deadline.start(mainwindow::WindowShutdown::kNewWindowWaitMs);
    // The earlier state is remembered and put back, not simply set to true, so a window that was
    // already disabled stays disabled. A null window is allowed: the wait is the same without it.
    const bool wasEnabled = window && window->isEnabled();
    if (window)
        window->setEnabled(false);
    loop.exec();
    if (window)
        window->setEnabled(wasEnabled);
    return up;
}

}  // namespace

namespace mainwindow {

// Passing an empty Launcher brings the normal start back, because each place that uses it tests it
// before calling.
void WindowShutdown::setLauncher(Launcher launch)
{
    launcher() = std::move(launch);
}

bool WindowShutdown::startDetached(const QString& program, const QStringList& arguments)
{
    return launchDetached(program, arguments);
}

// Returns as soon as the program is started, unlike launchReplacement. The listener is a child of
// this object and outlives the call, so the report can arrive at any later time.
bool WindowShutdown::startHandingOver(const QString& program, const QStringList& arguments)
{
    if (launcher())
        return launcher()(program, arguments);
    // Made and connected on first use only; connecting again on each start would call close()
    // several times for one report.
    if (!m_handOver) {
        m_handOver = new platform::HandOverListener(this);
        // This is an ordinary close, so the checks run and the user can still keep the window
        // open. m_closingDown drops a report that comes in while a close is under way, for example
        // while its warning box is open.
        QObject::connect(m_handOver, &platform::HandOverListener::windowUp, &m_window, [this] {
            if (!m_closingDown)
                m_window.close();
        });
    }
    // If the listener cannot listen, the program is started all the same, but nothing reports back
    // and this window stays open.
    if (!m_handOver->listen())
        return launchDetached(program, arguments);
    return m_handOver->startDetached(program, arguments);
}

// True means go on: either no calculated fields are in memory or the user chose Discard.
// switchingProjects changes the wording only.
bool WindowShutdown::confirmDiscardCalculatedFields(bool switchingProjects)
{
    if (!m_window.project().calculatedFieldsInMemory())
        return true;
    QMessageBox box(QMessageBox::Warning, MainWindow::tr("Discard Calculated Fields?"),
                    switchingProjects
                        ? MainWindow::tr("Calculated auxiliary channels are currently in memory and will be lost if you switch projects.")
                        : MainWindow::tr("Calculated auxiliary channels are currently in memory and will be lost if you exit."),
                    QMessageBox::NoButton, &m_window);
    box.setObjectName(QStringLiteral("DiscardCalculatedFieldsBox"));
    box.setInformativeText(MainWindow::tr("To keep the calculated fields, use Export > Project Archive... before continuing."));
    QPushButton* discard = box.addButton(MainWindow::tr("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(MainWindow::tr("Cancel"), QMessageBox::RejectRole);
    // Cancel answers both Enter and Escape, so a hasty key press keeps the fields.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Compared with Discard, not with Cancel, so that a box ended in any other way counts as a
    // refusal.
    return box.clickedButton() == discard;
}

void WindowShutdown::persistWindowState()
{
    m_window.workspace().persistWorkspaceState();
    m_window.neighbours().sections->flushPendingViewRectSave();
    // An invalid rectangle or one without area is passed over, so it does not replace a usable one
    // kept earlier.
    if (const auto slot = m_window.neighbours().sections->firstPopulatedSlot();
        slot && slot->viewRect.isValid() && slot->viewRect.width() > 0 && slot->viewRect.height() > 0)
        mainwindow::persistSectionViewRect(settings::AppSettings::instance(), slot->viewRect, slot->metrics);
    // geometry() leaves out the window's frame and frameGeometry() includes it, so the numbers
    // kept for a maximized window cover the frame too. A rectangle without area is replaced by the
    // frame's before it is stored.
    const bool maximized = m_window.isMaximized();
    QRect rect = maximized ? m_window.frameGeometry() : m_window.geometry();
    if (!rect.isValid() || rect.width() <= 0 || rect.height() <= 0)
        rect = m_window.frameGeometry();
    {
        // The braces end the guard after the five window values, so the shell's state below is
        // persisted outside this batch.
        settings::AppSettings::UpdateGuard batch(store());
        store().setWindowMaximized(maximized);
        store().setWindowX(rect.x());
        store().setWindowY(rect.y());
        store().setWindowWidth(rect.width());
        store().setWindowHeight(rect.height());
    }
    m_window.shellPanels().persistFixedShellState();
}

// The checks and the save that must pass before the window may go; false keeps it open.
bool WindowShutdown::runCloseChecks(bool askAboutSettings)
{
    // Both steps that can refuse come before anything of the window's state is persisted, so a
    // refused close has not touched the stored geometry or layout.
    if (!m_window.neighbours().digitising->applyAnnotationEdits())
        return false;
    if (!confirmDiscardCalculatedFields(false))
        return false;
    perf::logProcessSnapshot(QStringLiteral("app.memory.close.before"), QString());
    persistWindowState();
    store().save();
    // The status is read after the save, because QSettings reports an access or format error only
    // once it has tried the file. Without askAboutSettings a failed save does not hold up the
    // close.
    if (!askAboutSettings || store().io().projectStatus() == QSettings::NoError)
        return true;
    QMessageBox box(QMessageBox::Warning, MainWindow::tr("Project Settings"),
                    MainWindow::tr("Unable to save project settings in %1.")
                        .arg(QDir(store().projectFolder()).filePath(QStringLiteral("tessaron.ini"))),
                    QMessageBox::NoButton, &m_window);
    box.setObjectName(QStringLiteral("ProjectSettingsCloseBox"));
    box.setInformativeText(MainWindow::tr("The project folder or settings file may be read-only or unavailable. Close without "
                              "saving the unsaved project settings, or cancel to keep the application open."));
    QPushButton* close = box.addButton(MainWindow::tr("Close Without Saving"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(MainWindow::tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == close;
}

void WindowShutdown::handleClose(QCloseEvent* event)
{
    // A restart has already run the checks and saved; its close neither asks nor writes again.
    const bool prepared = m_closePrepared;
    // Ignoring the event keeps the window open. m_closingDown is still false here, so a later
    // attempt starts again from the checks.
    if (!prepared && !runCloseChecks(true)) {
        event->ignore();
        return;
    }
    m_closingDown = true;
    // An export being written finishes first: the exit below would cut it off.
    m_window.commandModules().archiveExportCommands().waitForExport();
    // A GDF export still writing is cancelled, and ends before the data it reads goes.
    if (m_window.commandModules().gdfExportCommands())
        m_window.commandModules().gdfExportCommands()->cancelAndWait();
    m_window.neighbours().projectLoad->cancelBackgroundWork();
    QString flushError;
    // A failed flush is reported but no longer stops the close: the checks that could keep the
    // window open have already passed.
    if (!m_window.neighbours().digitising->flushAll(&flushError))
        QMessageBox::warning(&m_window, MainWindow::tr("Digitising"), MainWindow::tr("Some digitised surfaces could not be saved:\n%1").arg(flushError));
    m_window.neighbours().digitising->closeAnnotationStore();

    if (envFlag("TESSARON_FAST_SHUTDOWN", true)) {
        perf::logEvent(QStringLiteral("app.shutdown.fast"), QString());
        // A close that was not prepared saves again, since the work ended and flushed above came
        // after the save in runCloseChecks. A prepared one leaves the settings alone, as the new
        // process may already be using them.
        if (!prepared)
            store().save();
        perf::logProcessSnapshot(QStringLiteral("app.memory.close.fast_exit"), QString());
        event->accept();
        // _Exit runs no destructors and no atexit handlers, so whatever must reach the disk has to
        // be written above this point. The C streams are flushed by hand because _Exit need not do
        // it.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    m_window.neighbours().digitising->resetAnnotationRuntime(false);
    releaseProjectMemory();
    perf::logProcessSnapshot(QStringLiteral("app.memory.close.after"), QString());
    event->accept();
}

// Caches are dropped and the digitised surfaces flushed and detached before the data model is
// emptied, so those steps still run with the old dataset in place.
void WindowShutdown::releaseProjectMemory()
{
    if (m_projectMemoryReleased)
        return;
    // Set before the work, not after it, so that a call made while events are processed at the end
    // returns at once.
    m_projectMemoryReleased = true;
    m_window.statusBar()->showMessage(MainWindow::tr("Releasing project memory..."));
    if (m_window.viewFeeds().planMapWindow())
        m_window.viewFeeds().planMapWindow()->setBusyMessage(false, QString());
    if (m_window.viewFeeds().profileWindow())
        m_window.viewFeeds().profileWindow()->updateStationReadout();
    if (m_window.viewFeeds().tilvaneWindow())
        m_window.viewFeeds().tilvaneWindow()->showLinkedCursor(std::nullopt);
    m_window.neighbours().projectLoad->releaseProjectCaches();
    m_window.neighbours().sections->clearSectionCaches();
    m_window.viewRefresh().forgetFlightPaths();
    m_window.releasePlanMapSamples();
    m_window.lineGeometry().clear();
    // A failure is only logged here; on the way from handleClose a flush has already been tried
    // and its error shown.
    QString flushError;
    if (!m_window.neighbours().digitising->flushAll(&flushError))
        qWarning().noquote() << "Digitised surfaces not saved:" << flushError;
    m_window.neighbours().digitising->detachFromProject();
    {
        // The model is briefly half cleared, with the manifest gone and the dataset still there.
        // Blocking its signals keeps connected slots from running on that state; the braces end
        // the block.
        const QSignalBlocker blocker(m_window.dataModel());
        m_window.dataModel()->setManifest(std::nullopt);
        m_window.dataModel()->setDataset(core::ProjectDataset());
    }
    // Gives pending events such as repaints up to 25 ms, so the status message can appear. User
    // input is held back, because the project behind the views is already gone.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 25);
}

// The signals blocked here are not unblocked again, so this suits only a process that is about to
// end.
void WindowShutdown::quiesceForPackagerRestart()
{
    if (m_window.viewFeeds().tilvaneWindow()) {
        m_window.viewFeeds().tilvaneWindow()->cancelGridRecordSave();
        m_window.viewFeeds().tilvaneWindow()->blockSignals(true);
    }
    if (m_window.viewFeeds().spatialOverlays())
        m_window.viewFeeds().spatialOverlays()->blockSignals(true);
}

void WindowShutdown::quitWithoutSaving()
{
    // Set before the quit is queued, so a close event that reaches handleClose on the way out
    // skips the checks and the save.
    m_closePrepared = true;
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

bool WindowShutdown::restartApplication(QWidget* parent, const QString& folder, bool showError, const QString& message,
                                    bool runCloseChecks, const std::function<bool()>& beforeLaunch)
{
    const QString target = mainwindow::normalizedProjectFolderPath(folder);
    auto* window = parent ? qobject_cast<MainWindow*>(parent->window()) : nullptr;
    // The old process must know it may close before a new one starts on the same project.
    if (!runCloseChecks) {
        if (window)
            window->shutdown().m_closePrepared = true;
    } else if (window) {
        if (!window->shutdown().runCloseChecks(true))
            return false;
    } else {
        // Without a main window, either because parent is null or because it belongs to another
        // window, there are no checks to run and only the settings are saved.
        store().save();
    }
    // Read now because the folder is cleared below once beforeLaunch has succeeded. The new
    // process needs it in its arguments, and a failed start needs it to put the folder back.
    const QString settingsFolder = store().projectFolder();
    const QStringList arguments = mainwindow::restartArguments(target, settingsFolder, QCoreApplication::arguments(),
                                                                   carriedRunOptions());
    if (beforeLaunch) {
        if (!beforeLaunch())
            return false;
        // The step has written the project settings: this instance only reads them from here on.
        store().io().setProjectFolder(QString());
    }
    QString why;
    if (!launchReplacement(window, QCoreApplication::applicationFilePath(), arguments, &why)) {
        // The start failed and this window stays, so the settings get their folder back, but only
        // where it was cleared above.
        if (beforeLaunch)
            store().io().setProjectFolder(settingsFolder);
        if (showError) {
            // A message of blanks counts as none and gives way to the standard text. The reason
            // follows after an empty line when there is one; a start through the launcher or plain
            // QProcess leaves it empty.
            QString text = message.trimmed().isEmpty()
                ? MainWindow::tr("Unable to restart Tessaron automatically. Please relaunch it manually.")
                : message;
            if (!why.isEmpty())
                text += QStringLiteral("\n\n") + why;
            QMessageBox::warning(parent, MainWindow::tr("Restart failed"), text, QMessageBox::Ok);
        }
        return false;
    }
    // For a restart with checks the flag waits until the start has succeeded. Set earlier, it
    // would let an ordinary close after a failed start skip its questions and its save.
    if (window)
        window->shutdown().m_closePrepared = true;
    // Queued for the next turn of the event loop, so the caller gets its result before the
    // application quits.
    QTimer::singleShot(0, parent ? static_cast<QObject*>(parent) : qApp, [] { QCoreApplication::quit(); });
    return true;
}

// Start mode 2 leads to opening a project; any other value goes on to the import with the initial
// path, trimmed of blanks around it.
void WindowShutdown::runStartModeAction()
{
    if (m_window.startMode() == 2) {
        m_window.commandModules().projectCommands().openProject();
        return;
    }
    m_window.commandModules().importCommands().handleImportDataWithSourcePath(m_window.initialPath().trimmed(), false);
}

// When withRecentProject gives no list, neither the setting nor the jump list is touched.
// Otherwise the jump list receives the list's front entry, not path itself, so both name the
// folder alike.
void WindowShutdown::rememberRecentProject(const QString& path)
{
    const auto list = mainwindow::withRecentProject(store().recentProjectFolders(), path);
    if (!list)
        return;
    store().setRecentProjectFolders(*list);
    if (JumpListManager* jumpList = JumpListManager::instance())
        jumpList->addRecentFolder(list->front());
}

}  // namespace mainwindow
