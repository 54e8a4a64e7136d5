/*
 * Replaces the button's whole style sheet; the selector matches only QToolButton, and name() gives
 * the colour without alpha.
 */
#include "ui/common/widgets/ColourButtonSwatch.h"

#include <QColor>
#include <QWidget>

namespace ui {

void setColourButtonSwatch(QWidget* button, const QColor& colour)
{
    if (!button)
        return;
    button->setStyleSheet(QStringLiteral("QToolButton { background-color: %1; border: 1px solid palette(mid); }")
                              .arg(colour.name()));
}

}  // namespace ui
