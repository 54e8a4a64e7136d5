/*
 * Builds the reorder menu from a shared entry list and turns the picked action back into a choice.
 * The link between the two is an index stored on each action, so building and decoding must see
 * the same list in the same order.
 */
#include "mainwindow/widgets/ReorderLinesMenu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace mainwindow {

namespace {

const char* const kEntryProperty = "reorderLinesEntry";

}  // namespace

QMenu* buildReorderLinesMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setTitle(QStringLiteral("Reorder Lines"));
    menu->setObjectName(QStringLiteral("ReorderLinesMenu"));
    const QList<ReorderLinesMenuEntry> entries = reorderLinesMenuEntries();
    for (int i = 0; i < int(entries.size()); ++i) {
        if (entries.at(i).separatorBefore)
            menu->addSeparator();
        QAction* action = menu->addAction(entries.at(i).text);
        // The index counts entries, not menu rows: separators take no number, so entry 3 stays 3
        // with a separator above it.
        action->setProperty(kEntryProperty, i);
    }
    return menu;
}

std::optional<LineReorderChoice> reorderChoiceOf(const QAction* action)
{
    if (!action)
        return std::nullopt;
    bool ok = false;
    const int index = action->property(kEntryProperty).toInt(&ok);
    const QList<ReorderLinesMenuEntry> entries = reorderLinesMenuEntries();
    // An action without the property fails the conversion, so actions from other menus give
    // nothing rather than entry 0.
    if (!ok || index < 0 || index >= entries.size())
        return std::nullopt;
    return entries.at(index).choice;
}

std::optional<LineReorderChoice> execReorderLinesMenu(QWidget* parent, const QPoint& globalPos)
{
    QPointer<QMenu> menu = buildReorderLinesMenu(parent);
    const QAction* chosen = menu->exec(globalPos);
    // The window may have gone while the menu's loop ran, and the menu with it.
    if (!menu)
        return std::nullopt;
    // The action belongs to the menu, so it is read only after the check above and before the menu
    // is released.
    const std::optional<LineReorderChoice> choice = reorderChoiceOf(chosen);
    menu->deleteLater();
    return choice;
}

}  // namespace mainwindow
