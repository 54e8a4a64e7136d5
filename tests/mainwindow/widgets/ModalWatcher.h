#pragma once

#include "common/ModalSteps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace shelltest {

// Acts once on every modal window that comes up while it runs (a box, a dialog, a progress
// window), and keeps what it saw: "title|text" for a box, the class name otherwise.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QWidget*)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(5);
    }
    void stop() { m_timer.stop(); }
    QStringList seen;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        for (const QPointer<QWidget>& done : std::as_const(m_done))
            if (done == modal)
                return;
        m_done.append(modal);
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            seen.append(box->windowTitle() + QLatin1Char('|') + box->text());
        else
            seen.append(QString::fromLatin1(modal->metaObject()->className()));
        m_act(modal);
    }

    std::function<void(QWidget*)> m_act;
    QList<QPointer<QWidget>> m_done;
    QTimer m_timer;
};

// Presses the button, or closes a box without it.
inline void answerBox(QMessageBox* box, QMessageBox::StandardButton button)
{
    if (QAbstractButton* pressed = box->button(button))
        pressed->click();
    else
        box->close();
}

// Answers the next message box that comes up with the button, keeping "title|text".
inline void answerNextBox(QMessageBox::StandardButton button, QString* seen = nullptr)
{
    testsupport::onModals([button, seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        if (seen)
            *seen = box->windowTitle() + QLatin1Char('|') + box->text();
        answerBox(box, button);
        return true;
    });
}

}  // namespace shelltest
