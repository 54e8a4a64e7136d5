#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QMetaEnum>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace testsupport {

inline QString standardButtonNames(const std::vector<QMessageBox::StandardButton>& buttons)
{
    const QMetaObject& meta = QMessageBox::staticMetaObject;
    const QMetaEnum names = meta.enumerator(meta.indexOfEnumerator("StandardButtons"));
    QStringList text;
    for (QMessageBox::StandardButton button : buttons) {
        const char* key = names.isValid() ? names.valueToKey(button) : nullptr;
        text << (key ? QString::fromLatin1(key) : QStringLiteral("0x%1").arg(uint(button), 0, 16));
    }
    return text.join(QStringLiteral(" or "));
}

// Clicks the first of the buttons that the box has. A box with none of them is one the test did
// not expect: the test fails naming the box's title and text, and the box is closed unanswered,
// instead of a click on a null button.
inline bool clickButton(QMessageBox* box, const std::vector<QMessageBox::StandardButton>& buttons)
{
    for (QMessageBox::StandardButton which : buttons) {
        if (QAbstractButton* button = box->button(which)) {
            button->click();
            return true;
        }
    }
    std::vector<QMessageBox::StandardButton> present;
    for (QAbstractButton* button : box->buttons())
        present.push_back(box->standardButton(button));
    ADD_FAILURE() << "the message box \"" << box->windowTitle().toStdString() << "\" has no "
                  << standardButtonNames(buttons).toStdString() << " button (it has "
                  << standardButtonNames(present).toStdString() << "): " << box->text().toStdString();
    box->reject();
    return false;
}

inline bool clickButton(QMessageBox* box, QMessageBox::StandardButton button)
{
    return clickButton(box, std::vector<QMessageBox::StandardButton>{button});
}

// The same once the event loop turns: the code that showed the box is back in its exec() first.
// A box gone by then is left alone.
inline void clickButtonLater(QMessageBox* box, const std::vector<QMessageBox::StandardButton>& buttons)
{
    QTimer::singleShot(0, box, [box, buttons] { clickButton(box, buttons); });
}

inline void clickButtonLater(QMessageBox* box, QMessageBox::StandardButton button)
{
    clickButtonLater(box, std::vector<QMessageBox::StandardButton>{button});
}

}  // namespace testsupport
