#pragma once

// The CDI section panel of a report page and the state the renderer keeps per section.

#include "core/HeatmapCell.h"
#include "report/widgets/SectionMapRenderer.h"

#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRgb>
#include <QString>

#include <functional>
#include <limits>
#include <memory>

class QCustomPlot;
class QPainter;

namespace core {
struct Line;
struct ProjectDataset;
}  // namespace core

namespace ui {

class LineContextMapWidget;
struct SectionMapLayout;
struct SectionMapLayoutItem;

struct SectionGeometry {
    double elevationMin = std::numeric_limits<double>::infinity();
    double elevationMax = -std::numeric_limits<double>::infinity();
    QList<QPointF> txHeightPoints;
};

struct SectionPanelState {
    QList<heatmap::HeatmapCell> cells;  // values are display values
    QList<QRgb> colours;
    double displayMin = 0.0;
    double displayMax = 1.0;
    double elevationMin = std::numeric_limits<double>::infinity();
    double elevationMax = -std::numeric_limits<double>::infinity();
    QList<QPointF> txHeightPoints;
};

// Everything the panels of one page share while it is rendered.
struct ReportPage {
    const SectionMapLayout* layout = nullptr;  // the effective layout
    const LayoutRenderContext* context = nullptr;
    const core::Line* line = nullptr;
    const core::ProjectDataset* dataset = nullptr;  // every line, for the maps
    int lineIndex = -1;
    QList<heatmap::HeatmapCell> givenCells;
    QList<ProfileSeries> profileSeries;  // in the page's X units
    QList<QPointF> doiPath;
    SectionMapDisplayRangeCallback displayRange;
    QString lineName;
    QString projectName;
    int dpi = 150;
    bool scaled = false;
    bool drawBounds = false;
    int rightMargin = 8;
    double xMin = 0.0;
    double xMax = 0.0;
    QHash<QString, SectionGeometry> geometry;
    QHash<QString, SectionPanelState> states;
    // Takes a section's vector cells out of the recording: they are drawn over what it holds so
    // far, and the recording goes on after them with the item's drawing state.
    std::function<void(QList<ReportCellPass>)> addCellLayer;
    // The line context maps by item id, alive until the page is drawn.
    QHash<QString, std::shared_ptr<LineContextMapWidget>> lineContextMaps;
};

// The item's "id".
QString reportItemId(const SectionMapLayoutItem& item);

// Page position of a data point (x, elevation) of a plot laid out at the item's size.
struct SectionPlotMapper {
    static QPointF toPage(const QCustomPlot& plot, const SectionMapLayoutItem& item, const QPointF& point);
};

double interpolateDoiElevation(const QList<QPointF>& doiPath, double x);
QPainterPath buildDoiRegionPath(const QRect& plotRect, const QCustomPlot& plot, const SectionMapLayoutItem& item,
                                double xMin, double xMax, const QList<QPointF>& doiPath, bool top);

// Fixes the section's elevation range and, on a scaled page, its height; items at or below its
// old bottom edge move down with it.
bool sectionPrePass(ReportPage& page, SectionMapLayout& layout, int itemIndex, QString* error);
bool buildSectionPanelState(ReportPage& page, const SectionMapLayoutItem& item, QString* error);
bool drawSectionItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error);

}  // namespace ui
