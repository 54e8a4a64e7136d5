#pragma once

// Report plots: off-screen QCustomPlot objects set up alike so that the plot areas of all panels
// of a page line up, labelled along the line and recorded as vector pictures.

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

class QCPAxis;
class QColor;
class QCPGraph;
class QCustomPlot;
class QPainter;
class QPicture;

namespace core {
struct Line;
}

namespace heatmap {
struct HeatmapCell;
}

namespace ui {

struct ProfileSeries;
struct SectionMapLayoutItem;

// The tick positions QCustomPlot's readable ticker picks for lower..upper, inside the range.
QList<double> niceTickValues(double lower, double upper, int tickCount);

// X tick positions: nice values of the range when x is already metres along the line, else the
// station values at round distances along the line.
bool xAxisTickPositions(const core::Line& line, double lower, double upper, bool distance, int tickCount,
                        QList<double>* positions, QString* error = nullptr);

// "<easting> E", "<northing> N" and the distance, one per line as asked; empty when the line
// cannot place x.
QString reportXAxisTickLabel(const core::Line& line, double x, bool distance, bool showDistance,
                             bool showCoordinates);

void setupReportPlot(QCustomPlot& plot, const QSize& size, double xMin, double xMax, double yMin, double yMax,
                     const QString& yLabel, int rightMargin);

// X label and tick labels from an item's showDistance and showCoordinates.
bool applyReportXAxisLabels(QCustomPlot& plot, const QJsonObject& options, const core::Line* line, bool distance,
                            QString* error = nullptr);

// The graph's data, points already sorted by x.
void setGraphPoints(QCPGraph& graph, const QList<QPointF>& points);

// A graph with a filled circle of the colour and size at every point, drawn as one path: each
// circle its own ellipse reaches a PDF as four curves and a colour change.
QCPGraph* addDiscGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, const QColor& colour, double size);

QPicture renderPlotToPicture(QCustomPlot& plot, const QSize& size);
// The picture at the rectangle's top-left corner, then the plot area's outline when asked.
void drawPlotPicture(QCustomPlot& plot, const QPicture& picture, QPainter& painter, const QRect& rect,
                     bool drawBounds);
void drawPlotIntoItem(QCustomPlot& plot, QPainter& painter, const QRect& rect, bool drawBounds);

// The height a scaled "section" item needs for equal metres per pixel on both axes, times its
// vertical exaggeration.
bool computeScaledSectionHeight(const SectionMapLayoutItem& item, double xMin, double xMax, double yMin,
                                double yMax, int rightMargin, const core::Line* line, int* height,
                                QString* error = nullptr);

// Cells and the points of profile series from station values to metres along the line.
bool convertToLineDistance(const core::Line& line, QList<heatmap::HeatmapCell>* cells,
                           QList<ProfileSeries>* series, QString* error = nullptr);

}  // namespace ui
