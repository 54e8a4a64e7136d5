#pragma once

// Menu entries of the command modules and the one place that decides when each is enabled.

#include "mainwindow/commands/CommandContext.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;

namespace mainwindow {

// What an entry needs before its command can run; combined with |.
enum class Needs : unsigned {
    Nothing = 0,
    Project = 1u << 0,  // a project is loaded
    Lines = 1u << 1,    // the project holds lines
    Idle = 1u << 2,     // no load is running
    Line = 1u << 3,     // a line is selected
    SeveralLines = 1u << 4,  // the line order holds more than one line
    SubProjects = 1u << 5,   // the sub-project selector lists sub-projects
};
constexpr Needs operator|(Needs a, Needs b)
{
    return Needs(unsigned(a) | unsigned(b));
}

// True when the state meets every need.
bool needsMet(Needs needs, const CommandState& state);

class CommandRegistry : public QObject {
    Q_OBJECT
public:
    explicit CommandRegistry(CommandContext& context, QObject* parent = nullptr);

    // Appends an entry to the menu; run is called on trigger only while the needs are met. The
    // shortcut works from every window of the program.
    QAction* add(QMenu* menu, const QString& text, const QKeySequence& shortcut, Needs needs,
                 std::function<void()> run);
    // Every entry enabled or disabled from the context's state now.
    void refresh();

private:
    struct Entry {
        QPointer<QAction> action;
        Needs needs = Needs::Nothing;
    };
    CommandContext& m_context;
    QList<Entry> m_entries;
};

}  // namespace mainwindow
