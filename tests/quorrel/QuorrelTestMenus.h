#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QString>
#include <QTest>
#include <QTimer>

#include "quorrel/RowOrderProxyModel.h"

#include <QAbstractItemModel>

namespace quorreltest {

// Picks an enabled entry of the next context menu once it is open; closes the menu otherwise.
inline void chooseInNextMenu(const QString& text)
{
    QTimer::singleShot(0, [text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == text && action->isEnabled()) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        menu->close();
    });
}

// The table orders on a worker: waits until the sort asked for is in place.
inline bool waitForSort(const QAbstractItemModel* model)
{
    const auto* proxy = qobject_cast<const quorrel::RowOrderProxyModel*>(model);
    return proxy && QTest::qWaitFor([proxy] { return !proxy->sortPending(); }, 20000);
}

}  // namespace quorreltest
