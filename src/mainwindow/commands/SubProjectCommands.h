#pragma once

// The parent project's sub-projects: the list kept in its settings, the menu-bar selector that
// switches between them, and the list's management.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QMenu;

namespace mainwindow {

class CommandRegistry;

class SubProjectCommands : public QObject {
    Q_OBJECT
public:
    SubProjectCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    // The selector and its label, made once with the given parent; hidden until the parent lists
    // sub-projects.
    void createSelector(QWidget* parent);
    QComboBox* selector() const { return m_selector; }
    QLabel* label() const { return m_label; }
    // Lists the enabled sub-projects after the parent ("Self") and shows the active one.
    void refreshSelector();
    // Switches to the selector's entry; false when the switch was refused or not possible.
    bool selectEntry(int index);
    // Moves the selector by `step` entries, wrapping; nothing while it is hidden or lists fewer
    // than two entries.
    void step(int step);

    // The listed entries without blanks and the parent itself, and those in use (none while
    // disabled).
    QStringList folders() const;
    QStringList enabledFolders() const;
    QString resolvePath(const QString& entry) const;

    // The sub-project list dialog: what it returned, and who runs it (tests put a double in; an
    // empty runner is the real dialog).
    struct DialogResult {
        bool accepted = false;
        QStringList references;
        bool disabled = false;
    };
    using CopyParentSettings = std::function<void(const QStringList& references, QWidget* parent)>;
    using DialogRunner = std::function<DialogResult(const QString& parentFolder, const QStringList& references,
                                                    bool disabled, QWidget* parent, const CopyParentSettings& copy)>;
    static void setDialogRunner(DialogRunner runner);
    void manage();
    // Project > "Manage subprojects...".
    void addManageEntry(QMenu* menu);
    // A folder added to the list elsewhere: the selector is rebuilt and laid out again.
    void publishListChange();
    // Writes the parent's settings into each listed folder, after asking.
    void copyParentSettings(const QStringList& references, QWidget* parent);

signals:
    // The list was edited: the menu-bar selector is laid out again.
    void listChanged();

private:
    // Commits and saves what the open project holds; false when the switch must not happen.
    bool prepareProjectSwitch();

    CommandContext& m_context;
    CommandRegistry& m_registry;
    QComboBox* m_selector = nullptr;
    QLabel* m_label = nullptr;
};

}  // namespace mainwindow
