/*
 * Forwards the shell's requests to the profile, line plot, grid and plan map windows, reaching
 * them through the main window's view feeds on every call instead of keeping pointers to them.
 * attach has to supply the main window first; until then queries answer false or a null rectangle
 * and commands do nothing. Only the ensure calls and refreshLinePlotData leave it to the feeds
 * what happens when a view does not exist; other commands are dropped.
 */
#pragma once

#include "mainwindow/commands/ShellNeighbours.h"

namespace mainwindow {

// The window's own view windows as the shell reaches them: the plan map the window created.
class WindowViewWindows : public ViewWindowsPort {
public:
    // Passing null returns the object to its unattached state.
    void attach(MainWindow* window) { m_window = window; }

    void ensureProfileWindow() override;
    void ensureLinePlotWindow() override;
    bool profileWindowExists() const override;
    bool profileWindowVisible() const override;
    bool linePlotWindowExists() const override;
    bool linePlotWindowVisible() const override;
    void refreshLinePlotData() override;
    QRect profilePlotAreaGlobalRect() const override;
    QRect linePlotAreaGlobalRect() const override;
    void setProfileStationRange(double first, double last) override;
    void setLinePlotStationRange(double first, double last) override;
    void setDecayPlotAvailable(bool available) override;
    void setProfileCdiColourMapping(const QList<QRgb>& table, int displayType, double minimum, double maximum,
                                    bool usable) override;
    void setLinePlotHorizontalInsets(int left, int right) override;
    void reloadXyzTileSettings() override;
    bool gridWindowVisible() const override;
    void ensureGridWindowInitialised() override;
    bool gridWindowLoading() const override;
    void setGridFlightPaths(const QList<Polyline>& paths) override;
    void setGridViewedRanges() override;
    bool planMapExists() const override;
    bool planMapVisible() const override;
    bool planMapHasSamples() const override;
    void setProjectCoordinateReference(const QString& text) override;
    void setPlanMapBusyMessage(bool visible, const QString& text) override;
    void setPlanMapRasterOverlayHidden(bool hidden) override;
    void setPlanMapViewedRanges(const QList<Polyline>& ranges) override;
    void updateDigitisedPlanLine(const QString& lineKey, int surface) override;

private:
    // Not owned: nothing here deletes it, so it must stay alive for as long as calls are made.
    MainWindow* m_window = nullptr;
};

}  // namespace mainwindow
