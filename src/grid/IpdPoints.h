#pragma once

// IPD point files: the (Splt, Zplt) positions listed in an ".ipd" file beside a grid, marked over
// that grid by the IP tools. No widgets.

#include <QList>
#include <QPointF>
#include <QString>

namespace grid {

// The file read for a grid: the first by name of the files in the grid's folder named "*.ipd" or
// "*.IPD"; empty when there is none.
QString ipdFileForGrid(const QString& gridPath);
// The points of that file, in file order: the first two numbers of each line (C locale, both
// finite); blank lines, lines starting with a backslash and lines that do not start with two
// numbers are skipped. Empty when there is no file, it cannot be read or no line gives a point.
QList<QPointF> readIpdPoints(const QString& gridPath);
// The points of one IPD file.
QList<QPointF> readIpdFile(const QString& ipdPath);
// The points with `offset` added to each y when it is finite and larger than 1e-12 in magnitude.
QList<QPointF> shiftIpdPoints(QList<QPointF> points, double offset);

}  // namespace grid
