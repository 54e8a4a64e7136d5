/*
 * Gives the grid window a guard that undoes a busy display, theme storage, a context menu with one
 * extra entry, and range tooltips. None of them keeps state between calls. The menu passes from
 * the builder to the function that runs it and deletes it.
 */
#include "grid/widgets/GridWindowHelpers.h"

#include "ui/common/widgets/ApplicationTheme.h"
#include "settings/AppSettings.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>

namespace grid {

BusyStateGuard::BusyStateGuard(QMainWindow* w, QWidget* p, bool keep) : window(w), progress(p), keepStatusMessage(keep)
{
}

BusyStateGuard::~BusyStateGuard()
{
    // Clearing active skips only the hiding and the cursor; the status message is still handled
    // below. The restore pops one entry of Qt's override stack, so it needs one earlier
    // setOverrideCursor call, which the constructor does not make.
    if (active) {
        if (progress)
            progress->hide();
        QApplication::restoreOverrideCursor();
    }
    if (!keepStatusMessage && window)
        window->statusBar()->clearMessage();
}

void storeAndApplyThemeMode(const QString& key, const QString& themeId, QApplication* application)
{
    settings::AppSettings::instance().io().setValue(settings::Scope::Application, key, themeId);
    if (application)
        applyApplicationTheme(application, parseApplicationThemeMode(themeId));
}

QMenu* buildSetForAllMenu(QWidget* target, const QString& label, const std::function<bool()>& enabled,
                          QAction** added)
{
    QMenu* menu = nullptr;
    QLineEdit* edit = qobject_cast<QAbstractSpinBox*>(target) ? target->findChild<QLineEdit*>() : nullptr;
    menu = edit ? edit->createStandardContextMenu() : new QMenu(target);
    if (!menu->actions().isEmpty())
        menu->addSeparator();
    QAction* action = menu->addAction(label);
    action->setEnabled(!enabled || enabled());
    if (added)
        *added = action;
    return menu;
}

void showSetForAllMenu(QWidget* target, const QPoint& position, const QString& label,
                       const std::function<void()>& action, const std::function<bool()>& enabled)
{
    if (!target)
        return;
    QAction* added = nullptr;
    QMenu* menu = buildSetForAllMenu(target, label, enabled, &added);
    QAction* chosen = menu->exec(target->mapToGlobal(position));
    // exec also returns the edit menu's own entries, such as Copy, so only the added one may run
    // the action.
    if (chosen && chosen == added && added->isEnabled() && action)
        action();
    delete menu;
}

QString spinBoxRangeToolTip(const QString& description, const QDoubleSpinBox* box, const QString& suffix)
{
    const int decimals = box ? std::max(box->decimals(), 0) : 2;
    const auto number = [&](double v) { return QString::number(box ? v : 0.0, 'f', decimals); };
    // The default is the box's value at the time of the call. This arg overload fills all places
    // in one pass, so a "%2" inside the description stays as it is.
    return QStringLiteral("%1\nRange: %2%5 to %3%5\nDefault: %4%5")
        .arg(description, number(box ? box->minimum() : 0.0), number(box ? box->maximum() : 0.0),
             number(box ? box->value() : 0.0), suffix);
}

}  // namespace grid
