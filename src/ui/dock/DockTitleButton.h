#pragma once

class QString;
class QToolButton;
class QWidget;

namespace ui {

// A small icon button of a title bar (pin, minimise, close, menu), its icon in palette colours.
QToolButton* makeDockTitleButton(QWidget* parent, const char* objectName, const QString& iconPath,
                                 const QString& toolTip);

}  // namespace ui
