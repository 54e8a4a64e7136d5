#pragma once

#include <QList>
#include <QPointF>
#include <QString>

class QTextStream;

namespace processing {

// The finite ticks (0, 20, ..., 100 when fewer than two), reversed when needed so that they run
// downwards (descending) or upwards.
QList<double> orientAxisTicks(const QList<double>& ticks, bool descending);

// One side of the colour triangle: tick marks and labels along it, pushed out along the normal,
// and the axis name at its middle.
void writeTernaryAxis(QTextStream& out, QPointF start, QPointF end, QPointF normal, const QList<double>& ticks,
                      double angleDegrees, const QString& name, const QString& colour);

// The key of an RGB composite as an SVG colour triangle: red, green and blue corners, the mixes
// between them in 324 small triangles, and each band's value scale along one side.
bool writeRgbCompositeLegendSvg(const QString& path, const QList<double>& redTicks, const QList<double>& greenTicks,
                                const QList<double>& blueTicks, const QString& band1, const QString& band2,
                                const QString& band3, bool equalised, QString* error, const QString& title);

}  // namespace processing
