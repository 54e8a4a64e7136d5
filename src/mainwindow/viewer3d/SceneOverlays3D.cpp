/*
 * Turns drill holes and vector overlay files into the JSON point lists of the 3D scene. Drill
 * traces are sampled along depth through the drilling rules, while overlays are read through the
 * request's callback and share one vertex budget.
 */
#include "mainwindow/viewer3d/SectionScene3D.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

constexpr int kVectorVertexBudget = 200000;

}  // namespace

QList<ui::SectionViewer3DService::DrillTrace> buildSectionViewer3DDrillTraces(const QList<DrillHoleRecord>& holes,
                                                                              const DrillingRules& rules)
{
    QList<ui::SectionViewer3DService::DrillTrace> traces;
    for (const DrillHoleRecord& hole : holes) {
        // An infinite depth has to be refused here, because the sampling loop below ends only on
        // reaching the depth; the negated comparison also refuses NaN.
        if (!rules.matchesHoleFilter(hole) || !std::isfinite(hole.collarEast) || !std::isfinite(hole.collarNorth)
            || !std::isfinite(hole.collarRl) || !(hole.depth > 0.0) || !std::isfinite(hole.depth))
            continue;
        // About 128 steps per hole, held between 1 and 25: depth 640 gives step 5 and 129 samples,
        // depth 50 gives step 1 and 51 samples.
        const double step = std::max(1.0, std::min(25.0, hole.depth / 128.0));
        QJsonArray points;
        for (qint64 k = 0;; ++k) {
            // Multiplying instead of adding up steps avoids drift, and the clamp makes the last
            // sample fall exactly on the hole's depth.
            const double d = std::min(double(k) * step, hole.depth);
            const std::array<double, 3> p = rules.positionAtDepth(hole, d);
            if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
                points.append(QJsonArray{p[0], p[1], p[2]});
            if (d >= hole.depth)
                break;
        }
        if (points.size() > 1)
            traces.append({hole.id, points});
    }
    return traces;
}

void buildSectionViewer3DVectors(const SectionViewer3DSceneRequest& request, ui::SectionViewer3DService::Scene& scene)
{
    if (!request.readOverlay)
        return;
    // Shared by the overlays in list order, so early ones can use it up and later files are then
    // not opened.
    int budget = kVectorVertexBudget;
    for (const VectorOverlayEntry& entry : request.overlays) {
        if (budget <= 0)
            break;
        if (!entry.visible || !entry.enabled)
            continue;
        const VectorOverlayFile file = request.readOverlay(entry.path);
        if (!file.ok) {
            qWarning().noquote() << file.error;
            continue;
        }
        ui::SectionViewer3DService::VectorOverlay overlay;
        overlay.name = entry.displayName;
        overlay.colour = entry.colour.isValid() ? entry.colour.name(QColor::HexRgb) : QStringLiteral("#ffcc00");
        for (const QList<QPointF>& part : file.lines) {
            if (budget <= 0)
                break;
            if (part.size() < 2)
                continue;
            QJsonArray polyline;
            for (const QPointF& v : part) {
                if (std::isfinite(v.x()) && std::isfinite(v.y()))
                    polyline.append(QJsonArray{v.x(), v.y()});
            }
            if (polyline.size() > 1) {
                // A part is charged after it is built and is not cut: with 10 vertices left, a
                // part of 500 still goes in whole and ends the reading.
                budget -= int(polyline.size());
                overlay.lines.append(polyline);
            }
        }
        for (const QPointF& p : file.points) {
            if (budget <= 0)
                break;
            if (std::isfinite(p.x()) && std::isfinite(p.y())) {
                overlay.points.append(QJsonArray{p.x(), p.y()});
                --budget;
            }
        }
        if (!overlay.lines.isEmpty() || !overlay.points.isEmpty())
            scene.vectors.append(overlay);
    }
}

}  // namespace mainwindow
