/*
 * Renders a widget to a PNG for tests and paints images over a checkerboard. Saving happens only
 * when the environment names a folder, so ordinary test runs skip the cost.
 */
#include "Screenshot.h"

#include <QApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPainter>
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
    // Map views draw their overlays on a worker for the frame a paint asks for: paint, then wait
    // until every such image is drawn.
    QPixmap picture = widget->grab();
    // Searches descendants at every depth. An object without the property gives an invalid
    // variant, which reads as false.
    const auto pending = [widget] {
        for (const QObject* child : widget->findChildren<QObject*>())
            if (child->property("overlayImagePending").toBool())
                return true;
        return false;
    };
    // After 20 seconds the latest picture is saved even if an overlay is still pending.
    QDeadlineTimer deadline(20000);
    while (pending() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Grabbing again paints the overlays finished since the last grab, and that paint can
        // itself request another.
        picture = widget->grab();
    }
    if (!picture.save(path, "PNG"))
        return QString();
    return path;
}

void drawOverCheckerboard(QPainter& painter, const QPoint& at, const QSize& size, const QImage& image)
{
    // Tiles alternate by the parity of column plus row: (16, 0) gives 1 and is darker, (16, 16)
    // gives 2 and is lighter.
    for (int y = 0; y < size.height(); y += 16)
        for (int x = 0; x < size.width(); x += 16)
            painter.fillRect(at.x() + x, at.y() + y, 16, 16,
                             ((x + y) / 16) % 2 ? QColor(220, 220, 220) : QColor(250, 250, 250));
    painter.drawImage(QRect(at, size), image);
}

}  // namespace testsupport
