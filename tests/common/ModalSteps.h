#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

// Runs the steps one after another on whatever modal widget is up at the time.
inline void actOnModals(std::vector<std::function<void(QWidget*)>> steps)
{
    auto shared = std::make_shared<std::vector<std::function<void(QWidget*)>>>(std::move(steps));
    auto index = std::make_shared<size_t>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [shared, index, poll] {
        if (*index >= shared->size())
            return;
        if (QWidget* modal = QApplication::activeModalWidget())
            (*shared)[(*index)++](modal);
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(10, *poll);
}

}  // namespace testsupport
