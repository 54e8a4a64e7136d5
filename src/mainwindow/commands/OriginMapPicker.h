#pragma once

// The plan map on which a custom station axis gets its origin: a left click snaps to the nearest
// junction of an XY grid, an orange arrow shows the direction of increasing stations.

#include "mainwindow/archive_export/LineMapPreview.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPointF>

#include <functional>
#include <optional>

class QDoubleSpinBox;

namespace core {
struct ProjectDataset;
}
namespace heatmap {
class PlanMapRasterWidget;
struct OverlayPolyline;
}  // namespace heatmap

namespace mainwindow {

struct OriginMapSelection {
    double originEast = 0.0;
    double originNorth = 0.0;
    double azimuthDegrees = 0.0;  // [0, 360)
    double localEast = 0.0;
    double localNorth = 0.0;
};

// Shaft A→B, a break, then the head's two wings through B; no points when A and B coincide.
heatmap::OverlayPolyline buildDirectionArrow(const QPointF& start, const QPointF& tip, const QColor& colour,
                                             double headLength);

class OriginMapDialog : public QDialog {
    Q_OBJECT
public:
    // The preview must hold points.
    OriginMapDialog(LineMapPreview preview, const QPointF& initialOrigin, double azimuthDegrees, double localEast,
                    double localNorth, QWidget* parent = nullptr);

    void setPickedOrigin(const QPointF& point, bool snap);
    void updateDirectionArrow(const QPointF& origin, double azimuthDegrees);
    std::optional<OriginMapSelection> selection() const;
    heatmap::PlanMapRasterWidget* mapView() const { return m_map; }

private:
    void acceptOrigin();

    LineMapPreview m_preview;
    heatmap::PlanMapRasterWidget* m_map = nullptr;
    QDoubleSpinBox* m_snap = nullptr;
    QDoubleSpinBox* m_east = nullptr;
    QDoubleSpinBox* m_north = nullptr;
    QDoubleSpinBox* m_azimuth = nullptr;
    QDoubleSpinBox* m_localEast = nullptr;
    QDoubleSpinBox* m_localNorth = nullptr;
    QPointF m_rawPick;
    bool m_rawPickValid = false;
    QPointF m_origin;
    bool m_originValid = false;
};

// Left clicks without modifiers on the map view, in data coordinates; never consumes the event.
class MapClickFilter : public QObject {
    Q_OBJECT
public:
    MapClickFilter(heatmap::PlanMapRasterWidget* map, std::function<void(const QPointF&)> onClick, QObject* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    heatmap::PlanMapRasterWidget* m_map;
    std::function<void(const QPointF&)> m_onClick;
};

// Empty `lineIndices` means every line; none when the dialog was cancelled or nothing has a
// position (after telling the user).
std::optional<OriginMapSelection> pickCustomOriginOnMap(QWidget* parent, const core::ProjectDataset& dataset,
                                                        const QList<int>& lineIndices, const QPointF& initialOrigin,
                                                        double azimuthDegrees, double localEast, double localNorth);

}  // namespace mainwindow
