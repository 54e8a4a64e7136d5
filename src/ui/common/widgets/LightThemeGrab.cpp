/*
 * Takes a picture under a temporary Light theme: it records style and palette, switches, grabs and
 * restores both, processing pending events after each switch.
 */
#include "ui/common/widgets/LightThemeGrab.h"

#include "ui/common/widgets/ApplicationTheme.h"

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

namespace {

void processPaintEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

QPixmap grabWithLightTheme(QApplication* application, const std::function<QPixmap()>& grab)
{
    if (!application)
        return grab();
    const QStyle* style = QApplication::style();
    // The name is kept, not the pointer, because QApplication deletes the old style when a new one
    // is set.
    const QString styleName = style ? style->name() : QString();
    const QPalette palette = QApplication::palette();

    applyApplicationTheme(application, ApplicationThemeMode::Light);
    processPaintEvents();
    const QPixmap pixmap = grab();

    const QStyle* now = QApplication::style();
    if (!styleName.isEmpty() && (!now || now->name().compare(styleName, Qt::CaseInsensitive) != 0)) {
        if (QStyle* restored = QStyleFactory::create(styleName))
            QApplication::setStyle(restored);
    }
    // Comes after the style, since setStyle() can change the palette.
    QApplication::setPalette(palette);
    processPaintEvents();
    return pixmap;
}
