#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class MainWindow;
class QCloseEvent;
class QWidget;

namespace mainwindow {

// Shut-down and restart: the close checks and the save, project memory released, a restart on
// another project, the recent-project list and the start-up mode's first action.
class WindowShutdown : public QObject {
public:
    explicit WindowShutdown(MainWindow& window) : m_window(window) {}

    bool confirmDiscardCalculatedFields(bool switchingProjects);
    void persistWindowState();
    // The window's close: false when a check kept it open (the event is ignored then).
    void handleClose(QCloseEvent* event);
    void releaseProjectMemory();
    bool projectMemoryReleased() const { return m_projectMemoryReleased; }
    // Without close checks the restart neither asks nor saves, and the quit writes nothing.
    // beforeLaunch runs after the checks and the save; false from it stops the restart, and once
    // it succeeded nothing of this instance writes the project settings again.
    static bool restartApplication(QWidget* parent, const QString& folder, bool showError, const QString& message,
                                   bool runCloseChecks = true, const std::function<bool()>& beforeLaunch = {});
    // After packaging in place: nothing may write project files while the program ends.
    void quiesceForPackagerRestart();
    void quitWithoutSaving();
    // Starts a program detached; tests replace it. The default is QProcess::startDetached.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    static void setLauncher(Launcher launcher);
    static bool startDetached(const QString& program, const QStringList& arguments);
    void rememberRecentProject(const QString& path);
    void runStartModeAction();

private:
    // The checks and the save that must pass before the window may go; false keeps it open.
    bool runCloseChecks(bool askAboutSettings);

    MainWindow& m_window;
    // The close checks and the save already ran for a restart.
    bool m_closePrepared = false;
    bool m_closingDown = false;
    bool m_projectMemoryReleased = false;
};

}  // namespace mainwindow
