#pragma once

#include <QTest>
#include <QWidget>

namespace testsupport {

// Presses the key on the window once it is the active window, as a user's key reaches it. A
// window's shortcuts (a progress dialog's Escape, which cancels) answer only then; before, QDialog
// takes Escape as a plain reject and hides the dialog with its work still running.
inline bool keyClickWhenActive(QWidget* window, Qt::Key key)
{
    if (!QTest::qWaitForWindowActive(window, 60000))
        return false;
    QTest::keyClick(window, key);
    return true;
}

}  // namespace testsupport
