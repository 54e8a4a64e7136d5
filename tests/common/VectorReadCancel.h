#pragma once

// Clicks Cancel in the vector read progress window (ui::runVectorReadInWindow) once it shows a
// label holding `labelPart`, calling `shown` with the window first (for its text and pictures).
// It looks with posted calls, not a timer: Qt holds back some timers while a nested event loop
// runs. Watching ends with the click or when the object goes.

#include "maps/overlays/widgets/VectorReadInWindow.h"

#include <QApplication>
#include <QMetaObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

namespace testsupport {

class VectorReadCancel {
public:
    VectorReadCancel(QString labelPart, std::function<void(QProgressDialog*)> shown)
        : m_state(std::make_shared<State>(State{std::move(labelPart), std::move(shown), true}))
    {
        post(m_state);
    }
    ~VectorReadCancel() { m_state->watching = false; }
    bool clicked() const { return !m_state->watching; }

private:
    struct State {
        QString labelPart;
        std::function<void(QProgressDialog*)> shown;
        bool watching;
    };
    static void post(const std::shared_ptr<State>& state)
    {
        QMetaObject::invokeMethod(qApp, [state] { look(state); }, Qt::QueuedConnection);
    }
    static void look(const std::shared_ptr<State>& state)
    {
        if (!state->watching)
            return;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(top);
            if (!dialog || dialog->objectName() != QLatin1String(ui::kVectorReadProgressDialogName)
                || !dialog->isVisible() || !dialog->labelText().contains(state->labelPart))
                continue;
            auto* cancel = dialog->findChild<QPushButton*>();
            if (!cancel)
                continue;
            if (state->shown)
                state->shown(dialog);
            QTest::mouseClick(cancel, Qt::LeftButton);
            state->watching = false;
            return;
        }
        QThread::msleep(5);
        post(state);
    }
    std::shared_ptr<State> m_state;
};

}  // namespace testsupport
