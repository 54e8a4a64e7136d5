#pragma once

// Cell helpers of the import preview table.

#include <QList>
#include <QString>

class QPainterPath;
class QRectF;

namespace ui {

// A polyline of the values across the area (minimum at the bottom); non-finite values make
// gaps. False when nothing can be drawn (no finite value, a single value, an empty area).
bool buildArrayPlotPath(const QList<double>& values, const QRectF& area, QPainterPath* path);

}  // namespace ui
