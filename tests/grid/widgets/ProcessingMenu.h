#pragma once

#include "grid/widgets/TilvaneWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace testsupport {

// A menu of the window's menu bar by its title ("&View"); null without one.
inline QMenu* windowMenu(TilvaneWindow& w, const QString& title)
{
    auto* bar = qobject_cast<QMenuBar*>(w.menuWidget());
    if (!bar)
        return nullptr;
    for (QAction* top : bar->actions())
        if (top->text() == title)
            return top->menu();
    return nullptr;
}

// An entry of a menu by its text; null for no menu or no such entry.
inline QAction* menuEntry(QMenu* menu, const QString& text)
{
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// An entry of the window's Processing menu; null when the window has no such entry.
inline QAction* processingAction(TilvaneWindow& w, const QString& text)
{
    return menuEntry(windowMenu(w, QStringLiteral("&Processing")), text);
}

}  // namespace testsupport
