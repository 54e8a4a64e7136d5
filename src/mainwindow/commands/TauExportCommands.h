#pragma once
// Export > "Tau...": Tau per station for chosen TEM components and channel ranges into a CSV in
// the project's "Tau" folder, optionally kept as auxiliary fields for the session.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace core {
class DataModel;
struct ProjectDataset;
}
namespace processing {
struct TauExportSettings;
}

namespace mainwindow {

class CommandRegistry;

// What the dialog remembers between runs of one process.
struct TauExportSessionState {
    QStringList ranges;  // "From:To" of the last accepted run
    bool storeAsAuxiliaryFields = false;
};
TauExportSessionState& tauExportSessionState();

class TauExportCommands : public QObject {
    Q_OBJECT
public:
    // `refreshTauViews` redraws the views that show Tau after the project's Tau settings changed.
    TauExportCommands(CommandContext& context, CommandRegistry& registry, std::function<void()> refreshTauViews,
                      QObject* parent = nullptr);
    QAction* addEntry(QMenu* menu);

    void handleExportTauValues();

    // Runs on the worker thread before the first line is fitted.
    static void setTaskStartHookForTests(std::function<void()> hook);

private:
    std::optional<processing::TauExportSettings> chooseTauSettings(const QStringList& names,
                                                                   const std::shared_ptr<const core::ProjectDataset>& dataset);
    QList<int> loadedTemLines(core::DataModel* model, QStringList& warnings);

    CommandContext& m_context;
    CommandRegistry& m_registry;
    std::function<void()> m_refreshTauViews;
    bool m_running = false;
};

}  // namespace mainwindow
