#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class MainWindow;
class QCloseEvent;
class QWidget;

namespace platform {
class HandOverListener;
}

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
    // Starts a program that may take this window's place: when a window it leads to reports that
    // it is up, this window closes as a user closes it. Tests' launcher stands in for it too.
    bool startHandingOver(const QString& program, const QStringList& arguments);
    // How long a restart waits for the new window before this one stays and says why.
    static constexpr int kNewWindowWaitMs = 60000;
    void rememberRecentProject(const QString& path);
    void runStartModeAction();

private:
    // The checks and the save that must pass before the window may go; false keeps it open.
    bool runCloseChecks(bool askAboutSettings);

    MainWindow& m_window;
    platform::HandOverListener* m_handOver = nullptr;
    // The close checks and the save already ran for a restart.
    bool m_closePrepared = false;
    bool m_closingDown = false;
    bool m_projectMemoryReleased = false;
};

}  // namespace mainwindow
