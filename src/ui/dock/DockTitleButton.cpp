/*
 * Creates flat 16x16 icon buttons for title bars, owned by the parent widget passed in.
 */
#include "ui/dock/DockTitleButton.h"

#include "ui/common/widgets/ThemedIconButtons.h"

#include <QToolButton>

namespace ui {

QToolButton* makeDockTitleButton(QWidget* parent, const char* objectName, const QString& iconPath,
                                 const QString& toolTip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setIconSize(QSize(16, 16));
    // A click must not take the keyboard focus away from the panel's content.
    button->setFocusPolicy(Qt::NoFocus);
    applyThemedIcon(button, iconPath);
    return button;
}

}  // namespace ui
