#pragma once

#include "grid/widgets/TilvaneWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace testsupport {

// An entry of the window's Processing menu; null when the window has no such entry.
inline QAction* processingAction(TilvaneWindow& w, const QString& text)
{
    auto* bar = qobject_cast<QMenuBar*>(w.menuWidget());
    if (!bar)
        return nullptr;
    for (QAction* top : bar->actions())
        if (top->text() == QStringLiteral("&Processing"))
            for (QAction* a : top->menu()->actions())
                if (a->text() == text)
                    return a;
    return nullptr;
}

}  // namespace testsupport
