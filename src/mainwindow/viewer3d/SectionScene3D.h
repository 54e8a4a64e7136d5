#pragma once

// Building the 3D viewer's scene from a snapshot of the project: value-coded section textures
// along each line's track, terrain from the project DEM or the stations, drill traces, vector
// overlays. Everything here reads only its arguments (and the DEM and overlay files), so the
// build runs on any thread.

#include "core/ProjectDataset.h"
#include "heatmap/ColourTable.h"
#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/viewer3d/SectionViewer3DService.h"
#include "settings/SettingsGroups.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct SectionColourScale;

namespace heatmap {
struct HeatmapBuffers;
}

namespace mainwindow {

// A drill hole as the scene reads it.
struct DrillHoleRecord {
    QString id;
    double collarEast = 0.0;
    double collarNorth = 0.0;
    double collarRl = 0.0;
    double depth = 0.0;
};

// The drilling configuration as the scene uses it: its colour, its hole filter and the hole
// paths. The drilling model supplies a copy; nothing here is shared with the GUI thread.
class DrillingRules {
public:
    virtual ~DrillingRules() = default;
    // "#rrggbb".
    virtual QString colourName() const = 0;
    virtual bool matchesHoleFilter(const DrillHoleRecord& hole) const = 0;
    // (east, north, rl) at a measured depth along the hole.
    virtual std::array<double, 3> positionAtDepth(const DrillHoleRecord& hole, double depth) const = 0;
};

// One entry of the spatial overlay list.
struct VectorOverlayEntry {
    QString displayName;
    QString path;
    QColor colour;
    bool visible = true;
    bool enabled = true;
};

// What a vector overlay file holds, in project coordinates.
struct VectorOverlayFile {
    bool ok = false;
    QString error;
    QList<QList<QPointF>> lines;
    QList<QPointF> points;
};
using VectorOverlayReader = std::function<VectorOverlayFile(const QString& path)>;

// Everything the scene build reads, copied on the GUI thread (the containers share their data).
struct SectionViewer3DSceneRequest {
    core::ProjectDataset dataset;
    ui::SectionViewer3DService::Scene sceneTemplate;
    settings::SectionSettings section;
    settings::CdiDataSettings cdi;
    LutColourTable colourTable;
    QList<AuxiliaryRecord> auxiliary;
    QList<DrillHoleRecord> drillHoles;
    std::shared_ptr<const DrillingRules> drilling;  // null: no drilling
    QList<VectorOverlayEntry> overlays;
    VectorOverlayReader readOverlay;  // null: overlays are not read
    QString demPath;
    QString histogramPath;
    std::optional<std::pair<double, double>> globalRange;
    double maxDepth = 0.0;
    double basemapOpacity = 1.0;
};

// Percent and text; false stops the build.
using SceneProgress = std::function<bool(int percent, const QString& text)>;

// The scene as far as it got when the progress function said stop.
ui::SectionViewer3DService::Scene buildSectionViewer3DScene(const SectionViewer3DSceneRequest& request,
                                                            const SceneProgress& progress);

// The buffers as a PNG whose pixels hold the value (24 bits, red most significant) and, in the
// alpha, no data (0), below the fade curve (0x80) or plain (0xff). Empty when there is no image.
QByteArray encodeSectionTexture(const heatmap::HeatmapBuffers& buffers, const QList<QPointF>& fadeCurve);

// (station, elevation) below which a line's section is shown faded: from the first visible
// auxiliary row drawn against the DEM with a negative scale that gives two points on the line.
QList<QPointF> sectionFadeCurve(const core::Line& line, const QList<AuxiliaryRecord>& auxiliary);

void buildSectionViewer3DTerrain(const SectionViewer3DSceneRequest& request, ui::SectionViewer3DService::Scene& scene);

// Heights of a columns x rows vertex grid over the extent, from the DEM, appended to heights
// (null where there is none). Columns and rows change only on success. A DEM that is named and
// exists but gives no heights leaves why in refusal (also logged).
bool sampleDemTerrain(const QString& demPath, double minEast, double maxEast, double minNorth, double maxNorth,
                      int& columns, int& rows, QJsonArray& heights, QString* refusal = nullptr);

QList<ui::SectionViewer3DService::DrillTrace> buildSectionViewer3DDrillTraces(const QList<DrillHoleRecord>& holes,
                                                                              const DrillingRules& rules);

void buildSectionViewer3DVectors(const SectionViewer3DSceneRequest& request, ui::SectionViewer3DService::Scene& scene);

// {"minimum", "maximum", "lutRgba"}: the table's colours, then the same faded.
QJsonObject sectionColoursJson(const SectionColourScale& scale);

QJsonObject sectionViewer3DDisplayJson(const settings::SectionSettings& section, const settings::CdiDataSettings& cdi,
                                       double maxDepth);

// The range a global colour mapping uses, (0, 0) outside global mode.
std::pair<double, double> sectionViewer3DGlobalRange(const SectionViewer3DSceneRequest& request);

}  // namespace mainwindow
