#pragma once

#include "drilling/DrillingOverlay.h"
#include "heatmap/ColourTable.h"
#include "core/HeatmapCell.h"
#include "settings/DisplayDataType.h"
#include "views/ProfileSeries.h"
#include "views/profile/DecayAnalysis.h"

#include <QList>
#include <QPainterPath>
#include <QPicture>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace core {
struct Line;
struct ProjectDataset;
}  // namespace core

namespace ui {

struct MapTile;
struct SectionMapLayout;

// Section cells as page rectangles in drawing order, each with its colour, filled without a pen
// or antialiasing inside a clip rectangle and, when it is not empty, a clip path.
struct ReportCellPass {
    QRect clipRect;
    QPainterPath clipPath;
    QList<QRectF> rects;
    QList<QRgb> colours;
};

// Cells drawn over what the recording holds so far, then the recording that follows them. The
// cells stay out of the recording: replayed from it, each reaches a PDF as a five-point path
// rather than a rectangle, and recording and replaying them cost more than drawing them.
struct ReportCellLayer {
    QList<ReportCellPass> passes;
    QPicture after;
};

// One rendered page: a vector recording in page pixels, with vector section cells between its
// parts. The empty report (every failure) has a null picture, size -1 x -1 and 150 dpi.
struct SectionMapReport {
    // QPicture's default constructor is explicit: `return {};` needs this initializer.
    QPicture picture = QPicture();
    QList<ReportCellLayer> cellLayers;
    QSize pixelSize{-1, -1};
    int dpi = 150;
    QStringList warnings;
};

// What the export command fills once per export; the renderer only reads it.
struct LayoutRenderContext {
    settings::section::DisplayDataType cdiDataType = settings::section::Conductivity;
    double cdiDataScalar = 1.0;
    ProfileAnalysisSettings decayAnalysisSettings;
    LutColourTable sectionColourTable;
    // (map rectangle, image size, allow lower resolution, tiles, notes, error): the line context
    // background; returns only once the tiles are ready, failed or cancelled.
    std::function<bool(const QRectF&, const QSize&, bool, QList<MapTile>*, QList<QString>*, QString*)> tileProvider;
    QString tileAttribution;
    QString tileAttributionUrl;
    core::drilling::DrillingOverlay sectionDrillingOverlay;
    core::drilling::DrillingOverlay lineContextDrillingOverlay;
    core::drilling::DrillingOverlay flightPathDrillingOverlay;
};

// From the project's "cdi_data/" settings, decay-analysis settings and section palette; no tile
// source and empty drilling overlays.
LayoutRenderContext initLayoutRenderContext();

// Project-wide range of CDI display values; both 0 when unknown.
struct SectionMapDisplayRange {
    double minimum = 0.0;
    double maximum = 0.0;
};
using SectionMapDisplayRangeCallback = std::function<SectionMapDisplayRange(settings::section::DisplayDataType)>;

bool layoutHasLineContextMap(const SectionMapLayout& layout);

// One line's page. Cells are the line's section cells in station values (a scaled page converts
// them once); profile series and the DOI path arrive in the page's X units. A cancel answer stops
// the page with "Export cancelled."; the status sink receives progress notes of long items.
SectionMapReport renderSectionMapReport(const SectionMapLayout& layout, const QString& lineName,
                                        const QString& projectName, const QList<heatmap::HeatmapCell>& cells,
                                        const QList<ProfileSeries>& profileSeries, QString* error,
                                        const core::ProjectDataset* dataset, int lineIndex,
                                        const QList<QPointF>& doiPath,
                                        const SectionMapDisplayRangeCallback& displayRange,
                                        const LayoutRenderContext& context,
                                        const std::function<bool()>& cancelled = {},
                                        const std::function<void(const QString&)>& status = {});

}  // namespace ui
