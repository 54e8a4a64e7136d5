#pragma once

// What the packager command needs of the window beyond the common context: writing everything
// the window holds for the project, the project history, and the restart after packaging.

#include <QString>
#include <QStringList>

namespace mainwindow {

class PackagerPort {
public:
    virtual ~PackagerPort() = default;
    // Commits an annotation edit still open; false stops the command.
    virtual bool applyAnnotationEdits() = 0;
    // Asks about calculated channels that exist only in memory (the exit wording); false stops.
    virtual bool confirmDiscardCalculatedFields() = 0;
    // Writes every digitised surface; false with the service's last persistence error.
    virtual bool flushDigitising(QString* error) = 0;
    // Writes the grid window's records and the window and view geometry to the settings.
    virtual void flushWindowState() = 0;
    // Each enabled subproject's folder, resolved, in the window's order.
    virtual QStringList enabledSubProjectFolders() const = 0;
    virtual void appendProjectHistory(const QString& action, const QString& details) = 0;
    // Stops everything that would write project files while the program restarts.
    virtual void quiesceForRestart() = 0;
    // Starts a new instance on the folder and ends this one without writing anything; false
    // (after the warning with message) when no new instance started.
    virtual bool restartWithoutSaving(const QString& folder, const QString& message) = 0;
    // Ends the program without writing anything.
    virtual void quitWithoutSaving() = 0;
};

}  // namespace mainwindow
