/*
 * Declares the dockable view that holds a plan map window and answers the PlanMapView interface,
 * so the main window can drive the map without naming the window class. Two free functions convert
 * the settings between the stored form and the map's own form, one for each direction.
 * PlanMapWindow and planmap::Settings are only forward declared here, so code that reaches into
 * either must include its definition too.
 */
#pragma once

#include "mainwindow/commands/ViewWindows.h"

class PlanMapWindow;

namespace planmap {
struct Settings;
}

namespace mainwindow {

// The plan map settings as the window stores them and as the plan map window holds them.
planmap::Settings toPlanMapSettings(const PlanMapViewSettings& settings);
PlanMapViewSettings toViewSettings(const planmap::Settings& settings);

// The program's plan map: the plan map window inside the view the main window docks.
class PlanMapWindowView : public PlanMapView {
    Q_OBJECT
public:
    explicit PlanMapWindowView(QWidget* parent = nullptr);

    // Hands out the view's own pointer, non-const even from a const view, so a caller can change
    // the map through it.
    PlanMapWindow* planMap() const { return m_map; }
    bool dataDisplayOn() const { return m_dataDisplayOn; }

    bool isLeftPanelVisible() const override;
    void setLeftPanelVisible(bool visible) override;
    QByteArray saveToolState() const override;
    bool restoreToolState(const QByteArray& state) override;
    void restoreDefaultToolState() override;
    void setToolsAutoHide(bool enabled) override;
    void setDrillingDesignPath(const QString& path) override;
    void restoreViewRect(const std::optional<QRectF>& rect) override;
    void applySettings(const PlanMapViewSettings& settings) override;
    PlanMapViewSettings currentSettings() const override;
    void setDrillingDesignEnabled(bool enabled) override;
    void setProjectCoordinateReference(const QString& text) override;
    void exportTerrariumGrid() override;
    void setBusyMessage(bool visible, const QString& text) override;
    void setLinkedCursorPosition(const std::optional<QPointF>& position) override;
    // The result can be empty, so callers must test it before they use the point.
    std::optional<QPointF> positionForStation(const QString& path, const QString& name, double station) const override;
    bool colourbarState(QList<QRgb>* colours, double* minimum, double* maximum, QList<double>* ticks,
                        QString* dataType) override;

private:
    // Null until a window is assigned; planMap() passes on whatever is stored here.
    PlanMapWindow* m_map = nullptr;
    bool m_dataDisplayOn = true;
};

}  // namespace mainwindow
