/*
 * Checks that icons follow a theme change without being applied again. Two buttons get their icons
 * under the light theme, the dark theme is switched on, and the colour of their pixels is compared
 * before and after.
 */
#include "ui/common/widgets/ApplicationTheme.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QApplication>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QRgb opaqueColourOf(const QIcon& icon)
{
    const QImage image = icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return image.pixel(x, y) & 0xffffff;
    // Zero stands for no opaque pixel. The colours expected below are not black, so the two cannot
    // be confused.
    return 0;
}

// A theme switch alone redraws the themed icons of an open window.
TEST(ThemedIconTheme, ApplyingAThemeRedrawsTheButtonsOfAHookedWindow)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    applyApplicationTheme(application, ApplicationThemeMode::Light);
    QWidget window;
    auto* reset = new QToolButton(&window);
    auto* browse = new QToolButton(&window);
    ui::applyThemedIcon(reset, QStringLiteral(":/app/icons/rotate-ccw.svg"));
    ui::applyThemedIcon(browse, QStringLiteral(":/app/icons/file-search.svg"));
    window.show();
    EXPECT_TRUE(window.property("qirThemePaletteHooked").toBool());
    EXPECT_EQ(opaqueColourOf(reset->icon()), QColor(24, 28, 33).rgb() & 0xffffff);

    applyApplicationTheme(application, ApplicationThemeMode::Dark);
    EXPECT_EQ(opaqueColourOf(reset->icon()), QColor(230, 234, 240).rgb() & 0xffffff);
    EXPECT_EQ(opaqueColourOf(browse->icon()), QColor(230, 234, 240).rgb() & 0xffffff);

    // The theme belongs to the whole application, so it is put back for later tests.
    applyApplicationTheme(application, ApplicationThemeMode::System);
}

}  // namespace
