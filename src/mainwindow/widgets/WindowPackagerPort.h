/*
 * Gives the packager command a narrow way into the main window: flush pending edits and state,
 * list the sub-projects, record history, then restart or quit. It holds no state beyond the window
 * reference, which must stay valid throughout.
 */
#pragma once

// The main window as the packager command's port.

#include "mainwindow/commands/PackagerPort.h"

class MainWindow;

namespace mainwindow {

class WindowPackagerPort : public PackagerPort {
public:
    explicit WindowPackagerPort(MainWindow& window) : m_window(window) {}

    bool applyAnnotationEdits() override;
    bool confirmDiscardCalculatedFields() override;
    bool flushDigitising(QString* error) override;
    void flushWindowState() override;
    QStringList enabledSubProjectFolders() const override;
    void appendProjectHistory(const QString& action, const QString& details) override;
    void quiesceForRestart() override;
    bool restartWithoutSaving(const QString& folder, const QString& message) override;
    void quitWithoutSaving() override;

private:
    MainWindow& m_window;
};

}  // namespace mainwindow
