#pragma once

// The line order's commands: F3 and F4 step through the line selector (with "Auto fit" the
// sections are fitted to the new line once it is drawn), and "Reorder Lines...".

#include "mainwindow/commands/CommandContext.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

namespace mainwindow {

class CommandRegistry;

class LineOrderCommands : public QObject {
    Q_OBJECT
public:
    LineOrderCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    // "Previous Line", "Next Line" and the "Auto fit" switch.
    void addStepEntries(QMenu* menu);
    void addReorderEntry(QMenu* menu);

    // The line before or after the selected one in the line selector (the first when none is
    // selected); nothing at either end.
    void selectPreviousLine();
    void selectNextLine();
    // Fits the sections once they show the stepped-to line; false while waiting or when no fit
    // is owed.
    bool applyPendingAutoFit();

private:
    void stepActiveLine(int step);

    CommandContext& m_context;
    CommandRegistry& m_registry;
    QPointer<QAction> m_autoFit;
    bool m_autoFitRequested = false;
    int m_autoFitWaits = 0;
};

}  // namespace mainwindow
