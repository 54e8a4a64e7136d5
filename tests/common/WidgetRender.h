#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QResizeEvent>
#include <QWidget>

namespace testsupport {

// Resizes a widget that is not shown; such widgets get no resize event of their own.
inline void resizeTo(QWidget& w, int width, int height)
{
    w.resize(width, height);
    QResizeEvent event(QSize(width, height), QSize(width, height));
    QCoreApplication::sendEvent(&w, &event);
}

// What the widget paints, on a transparent image of its size.
inline QImage renderOf(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image);
    return image;
}

}  // namespace testsupport
