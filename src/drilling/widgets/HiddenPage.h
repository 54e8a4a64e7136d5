#pragma once

#include <QWidget>

namespace ui {

// Whether the widget or one of its parents was hidden on purpose (a tab not shown, a window
// closed): a refresh can wait for the next show. A widget never shown at all is not waiting.
inline bool hiddenOnPage(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return true;
    return false;
}

}  // namespace ui
