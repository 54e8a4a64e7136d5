#pragma once

#include "mainwindow/LineOrder.h"

#include <QPoint>

#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace mainwindow {

// The "Reorder Lines" menu; each action carries its entry's index in reorderLinesMenuEntries().
QMenu* buildReorderLinesMenu(QWidget* parent);
// The choice behind one of that menu's actions; nothing for any other action.
std::optional<LineReorderChoice> reorderChoiceOf(const QAction* action);
// Pops the menu up at a global position and waits; nothing when it is dismissed.
std::optional<LineReorderChoice> execReorderLinesMenu(QWidget* parent, const QPoint& globalPos);

}  // namespace mainwindow
