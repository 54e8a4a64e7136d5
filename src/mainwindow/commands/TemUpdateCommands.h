#pragma once
// Processing > "Update TEM Data..." (sign, signal type, units of whole components) and "Update TEM
// Times..." (gate times of chosen components) across every line, then written back into the
// project archive.
#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QAction;
class QMenu;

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
    // Every line in memory and its TEM channels attached; false (after telling the user) when a
    // line cannot be read, before anything changed.
    bool bringAllLinesIn(const QString& title);

    CommandContext& m_context;
    CommandRegistry& m_registry;
    bool m_running = false;
};

}  // namespace mainwindow
