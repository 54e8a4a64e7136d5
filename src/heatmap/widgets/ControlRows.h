#pragma once

// Builders for the control rows of plot windows: each adds its widgets to the row's layout,
// parented to the row's widget, and hands the new widget back through `out` when given.

#include <QString>

#include <functional>

class QComboBox;
class QHBoxLayout;
class QObject;
class QToolButton;

namespace ui {

// A label, then a disabled combo box sized to its contents whose index changes run `slot`.
QComboBox* addLabelledComboBox(QHBoxLayout* row, const QString& labelText, QComboBox** out, QObject* window,
                               const std::function<void()>& slot);

// An auto-raised tool button whose clicks run `slot`.
QToolButton* addToolButton(QHBoxLayout* row, QToolButton** out, const QString& text, const QString& toolTip,
                           QObject* window, const std::function<void()>& slot);

}  // namespace ui
