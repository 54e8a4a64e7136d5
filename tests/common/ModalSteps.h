#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

inline int& modalStepsGeneration()
{
    static int generation = 0;
    return generation;
}

// Drops every step still waiting for a modal widget, so that a step armed for a box that never
// came cannot answer the next test's boxes.
inline void disarmModalSteps()
{
    ++modalStepsGeneration();
}

// Points the file dialog at the path, as a user typing it would. selectFile alone leaves the name
// field alone while it has focus, which a loaded machine can give it before the answer comes; the
// dialog then answers with what the field held before, or finds nothing to accept.
inline void chooseFile(QFileDialog* dialog, const QString& path)
{
    dialog->selectFile(path);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(path);
}

// Runs the steps one after another on whatever modal widget is up at the time.
inline void actOnModals(std::vector<std::function<void(QWidget*)>> steps)
{
    auto shared = std::make_shared<std::vector<std::function<void(QWidget*)>>>(std::move(steps));
    auto index = std::make_shared<size_t>(0);
    auto poll = std::make_shared<std::function<void()>>();
    const int generation = modalStepsGeneration();
    *poll = [shared, index, poll, generation] {
        if (*index >= shared->size() || generation != modalStepsGeneration())
            return;
        if (QWidget* modal = QApplication::activeModalWidget())
            (*shared)[(*index)++](modal);
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(10, *poll);
}

// Runs the action on each modal widget that comes up, until it returns true; unlike the steps
// above, a window the action passes over (a progress window) uses up nothing.
inline void onModals(std::function<bool(QWidget*)> action)
{
    auto poll = std::make_shared<std::function<void()>>();
    const int generation = modalStepsGeneration();
    *poll = [poll, action, generation] {
        if (generation != modalStepsGeneration())
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && action(modal))
            return;
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(10, *poll);
}

}  // namespace testsupport
