#pragma once

#include "ui/common/widgets/ApplicationTheme.h"

#include <QApplication>

namespace testsupport {

// Applies a theme for the life of a picture and goes back to the platform look afterwards.
class ScopedTheme {
public:
    explicit ScopedTheme(ApplicationThemeMode mode)
    {
        applyApplicationTheme(qobject_cast<QApplication*>(QCoreApplication::instance()), mode);
    }
    ~ScopedTheme()
    {
        applyApplicationTheme(qobject_cast<QApplication*>(QCoreApplication::instance()),
                              ApplicationThemeMode::System);
    }
    ScopedTheme(const ScopedTheme&) = delete;
    ScopedTheme& operator=(const ScopedTheme&) = delete;
};

}  // namespace testsupport
