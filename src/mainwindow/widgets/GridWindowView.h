#pragma once

#include "mainwindow/commands/ViewWindows.h"

class TilvaneWindow;

namespace mainwindow {

// Tessaron's grid window: the docked Tilvane window inside the view the main window floats. Its
// grids live with the project.
class GridWindowView : public GridView {
    Q_OBJECT
public:
    // `overlays`: the program's spatial overlay files, drawn on every grid (may be null).
    explicit GridWindowView(QWidget* parent = nullptr, core::SpatialOverlayModel* overlays = nullptr,
                            planmap::SpatialOverlaySource* reader = nullptr);

    TilvaneWindow* gridWindow() const { return m_window; }

    bool isLeftPanelVisible() const override;
    void setLeftPanelVisible(bool visible) override;
    QByteArray saveToolState() const override;
    bool restoreToolState(const QByteArray& state) override;
    void restoreDefaultToolState() override;
    void setToolsAutoHide(bool enabled) override;
    void restoreViewRect(const std::optional<QRectF>& rect) override;
    void setDesignPlacementMode(bool enabled) override;
    void setDrillingDesignPath(const QString& path) override;
    void showLinkedCursor(const std::optional<QPointF>& position) override;
    bool updatesProfileOnHover() const override;
    void saveAutoHideState() override;
    void runDeferredStartupLoad() override;
    bool recordsLoading() const override;
    void setFlightPaths(const QList<QList<QPointF>>& paths) override;
    void setViewedRanges(const QList<QList<QPointF>>& ranges) override;
    void setAnnotationPoints(const QList<QPointF>& points, const QStringList& labels) override;
    void setAnnotationLinks(const QList<QList<QPointF>>& links) override;
    void setAnnotationStyle(double size, const QColor& colour) override;
    void setDrillingSource(planmap::DrillingSource* source) override;
    void flushGridRecordSettings() override;
    void cancelGridRecordSave() override;

private:
    TilvaneWindow* m_window = nullptr;
};

}  // namespace mainwindow
