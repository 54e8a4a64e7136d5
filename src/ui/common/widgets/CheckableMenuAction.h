#pragma once

class QAction;
class QActionGroup;
class QMenu;
class QString;

namespace ui {

// A checkable action in an exclusive group, carrying its stored value as data.
QAction* addCheckableMenuAction(QMenu* menu, QActionGroup* group, const QString& text, const QString& data);

}  // namespace ui
