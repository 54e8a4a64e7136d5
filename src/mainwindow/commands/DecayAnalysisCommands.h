#pragma once
// Processing > "Decay Analysis...": flags the stations whose TEM decays go strongly negative,
// optionally as two session-only auxiliary channels and as CSV files with parameter sidecars.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>
#include <QPointer>

class QMenu;

namespace ui {
class DecayAnalysisDialog;
}

namespace mainwindow {

class CommandRegistry;

class DecayAnalysisCommands : public QObject {
    Q_OBJECT
public:
    DecayAnalysisCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    void addEntry(QMenu* processing);
    // Opens the dialog (without blocking); each Calculate press starts a run.
    void handleDecayAnalysis();
    void runDecayAnalysis(ui::DecayAnalysisDialog* dialog);

private:
    void inform(const QString& text);

    CommandContext& m_context;
    CommandRegistry& m_registry;
    bool m_running = false;
};

}  // namespace mainwindow
