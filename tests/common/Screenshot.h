#pragma once

#include <QString>

class QImage;
class QPainter;
class QPoint;
class QSize;
class QWidget;

namespace testsupport {

// The folder named by TESSARON_SCREENSHOT_DIR, or empty when pictures are not wanted.
QString screenshotDir();

// Renders the widget (shown or not) and writes it as "<name>.png" into the screenshot folder.
// Does nothing and returns an empty string when no folder is set. Pending events are processed
// first so layouts and deferred paints settle. Returns the written file's path.
QString saveScreenshot(QWidget* widget, const QString& name);

// Draws the image scaled to `size` at `at` over a grey checkerboard, so transparent cells show.
void drawOverCheckerboard(QPainter& painter, const QPoint& at, const QSize& size, const QImage& image);

}  // namespace testsupport
