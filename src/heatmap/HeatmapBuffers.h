#pragma once

#include "core/HeatmapCell.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>

namespace heatmap {

class CellArray;

// A rasterised section or grid, ready for colouring: built on any thread, then moved into a
// raster widget. Row 0 of the images is the largest y.
struct HeatmapBuffers {
    QList<HeatmapCell> cells;  // the accepted cells, input order kept
    double buildMs = 0.0;
    double valueMin = 0.0;     // the values grey 0 and 255 stand for
    double valueMax = 1.0;
    double rotation = 0.0;     // degrees in [0, 360)
    double x0 = 0.0;
    double x1 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;
    bool hasBounds = false;
    QImage valueImage;         // Grayscale8
    QImage coverageMask;       // Alpha8: 0 where no cell covers the pixel
    QList<float> pixelValues;  // optional exact values, row by row from the top
};

// 0 when not finite, else reduced into [0, 360).
double normaliseRotation(double degrees);
// True for a non-finite rotation or one within 1e-6 of a multiple of 360.
bool isUnrotated(double degrees);
// 0 when the range ends are fuzzy-equal, else the value's place in the range, limited to [0, 1].
double normalisedValue(double value, double valueMin, double valueMax);
// Bounding rectangle of the rotated cell; null when an edge is not finite.
QRectF cellFootprint(const HeatmapCell& cell, double rotationDeg);
// Strokes a segment of the given width into both images with 4x4 supersampled coverage,
// keeping the larger byte where strokes overlap.
void drawCoverageSegment(QImage& valueImage, QImage& mask, QPointF p0, QPointF p1, double strokeWidth,
                         int grey);

// Half-open span [first, last) of the pixels an edge pair touches, at least one pixel, clamped
// to [0, limit].
void pixelSpan(double a, double b, int limit, int& first, int& last);

// The accepted cells and their bounds as buildHeatmapBuffers finds them, without the images:
// for views that draw the cells themselves and rasterise only when an image is asked for.
HeatmapBuffers buildHeatmapBounds(const QList<HeatmapCell>& cells, double valueMin, double valueMax,
                                  double rotationDeg);

// Pure: reads nothing but its arguments.
HeatmapBuffers buildHeatmapBuffers(const QList<HeatmapCell>& cells, double valueMin, double valueMax,
                                   double rotationDeg);
// The same over compactly stored cells.
HeatmapBuffers buildHeatmapBuffers(const CellArray& cells, double valueMin, double valueMax, double rotationDeg);

}  // namespace heatmap
