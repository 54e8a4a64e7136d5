#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

namespace settingstest {

// Runs action on the modal dialog once it is shown by a blocking exec(). If no dialog appears,
// every modal widget is rejected so the test cannot hang.
inline void whenModalDialogShows(std::function<void(QDialog*)> action, int triesLeft = 500)
{
    QTimer::singleShot(10, [action = std::move(action), triesLeft] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            action(dialog);
            return;
        }
        if (triesLeft > 0) {
            whenModalDialogShows(action, triesLeft - 1);
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
        }
    });
}

}  // namespace settingstest
