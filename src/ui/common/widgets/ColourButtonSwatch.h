#pragma once

class QColor;
class QWidget;

namespace ui {

// Fills a colour-picking tool button with the colour it stands for.
void setColourButtonSwatch(QWidget* button, const QColor& colour);

}  // namespace ui
