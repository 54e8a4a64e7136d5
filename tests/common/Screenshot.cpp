#include "Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace testsupport {

QString screenshotDir()
{
    return qEnvironmentVariable("TESSARON_SCREENSHOT_DIR");
}

QString saveScreenshot(QWidget* widget, const QString& name)
{
    const QString dir = screenshotDir();
    if (dir.isEmpty() || !widget)
        return QString();
    QDir().mkpath(dir);
    widget->ensurePolished();
    QApplication::processEvents();
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(path, "PNG"))
        return QString();
    return path;
}

}  // namespace testsupport
