#pragma once
// Processing > "Update TEM Times...": gate times stamped on chosen TEM components across every
// line, then written back into the project archive.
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
    QAction* addTimesEntry(QMenu* menu);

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
