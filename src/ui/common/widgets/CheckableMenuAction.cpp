/*
 * Makes one checkable menu entry, owned by the menu; a null menu yields null, and without a group
 * the entry toggles independently.
 */
#include "ui/common/widgets/CheckableMenuAction.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace ui {

QAction* addCheckableMenuAction(QMenu* menu, QActionGroup* group, const QString& text, const QString& data)
{
    if (!menu)
        return nullptr;
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    action->setData(data);
    if (group)
        group->addAction(action);
    return action;
}

}  // namespace ui
