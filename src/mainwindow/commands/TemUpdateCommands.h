#pragma once
// Processing > "Update TEM Data..." (sign, signal type, units of whole components) and "Update TEM
// Times..." (gate times of chosen components) across every line, then written back into the
// project archive.
#include "mainwindow/commands/CommandContext.h"

#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QProgressDialog;

namespace core {
struct ProjectDataset;
}

namespace mainwindow {

class CommandRegistry;

class TemUpdateCommands : public QObject {
    Q_OBJECT
public:
    TemUpdateCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);
    QAction* addDataEntry(QMenu* menu);
    QAction* addTimesEntry(QMenu* menu);

    void handleFlipTemComponentSign();
    void handleUpdateTemTimes();

private:
    // A copy of the whole project with every line in memory and the revision it was taken at;
    // false (after telling the user) when there is nothing to update.
    bool takeWholeDataset(core::DataModel& model, const QString& title, core::ProjectDataset* dataset,
                          quint64* revision);
    void inform(const QString& title, const QString& text);
    enum class Walk { Done, Cancelled, Stopped };
    // Runs `edit` on each line under the progress dialog until it returns false (Stopped) or the
    // user cancels.
    Walk walkLines(QProgressDialog& progress, const QString& title, int lines, const std::function<bool(int)>& edit);

    CommandContext& m_context;
    CommandRegistry& m_registry;
    bool m_running = false;
};

}  // namespace mainwindow
