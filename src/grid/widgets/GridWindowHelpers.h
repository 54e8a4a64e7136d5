#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QApplication;
class QDoubleSpinBox;
class QMainWindow;
class QMenu;
class QPoint;
class QWidget;

namespace grid {

// Ends a busy state when the scope ends: hides the progress widget, restores the override cursor
// and, unless asked to keep it, clears the window's status message.
struct BusyStateGuard {
    BusyStateGuard(QMainWindow* window, QWidget* progress, bool keepStatusMessage);
    ~BusyStateGuard();
    BusyStateGuard(const BusyStateGuard&) = delete;
    BusyStateGuard& operator=(const BusyStateGuard&) = delete;

    bool active = true;
    QPointer<QMainWindow> window;
    QPointer<QWidget> progress;
    bool keepStatusMessage = false;
};

// Stores a theme id ("system", "fusion-system", "light", "dark") under the application-scope
// key and, when there is an application, applies it to the whole application.
void storeAndApplyThemeMode(const QString& key, const QString& themeId, QApplication* application);

// The context menu of a control with one more entry, `label`: a spin box's own edit menu, else
// an empty one. The entry is disabled when the predicate says so. The caller owns the menu.
QMenu* buildSetForAllMenu(QWidget* target, const QString& label, const std::function<bool()>& enabled,
                          QAction** added);
// Runs that menu at `position` (target coordinates) and calls `action` when the entry was chosen.
void showSetForAllMenu(QWidget* target, const QPoint& position, const QString& label,
                       const std::function<void()>& action, const std::function<bool()>& enabled = {});

// "description\nRange: min to max\nDefault: value", each number with the box's decimals and the
// unit suffix; 0 with 2 decimals without a box.
QString spinBoxRangeToolTip(const QString& description, const QDoubleSpinBox* box, const QString& suffix);

}  // namespace grid
