#pragma once

#include "core/Line.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/widgets/MainWindow.h"

#include <QTest>

#include <algorithm>
#include <limits>

namespace shelltest {

// A section framed on the lines' stations and their top 160 m, as a user zooms in for a picture.
inline void frameSectionForPicture(MainWindow* window, heatmap::CdiRasterWidget* raster, const QList<core::Line>& lines)
{
    window->resize(1400, 1300);
    QTest::qWait(100);
    double first = std::numeric_limits<double>::max(), last = -first, top = -first;
    for (const core::Line& l : lines)
        for (const core::Station& s : l.stations) {
            first = std::min(first, s.station);
            last = std::max(last, s.station);
            top = std::max(top, s.rl + 10.0);
        }
    const double span = last - first;
    raster->setVerticalExaggeration(0.9 * raster->height() * span / (raster->width() * 160.0));
    raster->setViewRect(QRectF(QPointF(first, top - 160.0), QPointF(last, top)), true, 0);
    QTest::qWait(300);
}

}  // namespace shelltest
