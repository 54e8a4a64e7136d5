#pragma once

#include "mainwindow/commands/ShellNeighbours.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>

class MainWindow;
class QRectF;

namespace core {
struct ProjectDataset;
}

namespace ui {
struct ProfileSeries;
}

namespace mainwindow {

class MainWindowProfileFeed;
class ProjectSpatialOverlays;
class TauProductCache;
struct TauProduct;

// The window's view windows: the plan map, the grid window, the profile and the line plot, made
// on first use, placed as the project last had them, and fed the window's data.
class WindowViewFeeds : public QObject {
public:
    explicit WindowViewFeeds(MainWindow& window);
    ~WindowViewFeeds() override;

    // View windows, created on first use.
    void ensurePlanMapWindow();
    void ensureTilvaneWindow();
    // The project's spatial overlay list shared by the maps and the 3D view; restored on project loads.
    ProjectSpatialOverlays* ensureSpatialOverlayModel();
    void restoreSpatialOverlays();
    // The grid window is a real one, not the stand-in (its entry and dock are usable).
    bool gridWindowBuilt() const;
    void ensureProfileWindow();
    // Sends the active line's series to the profile window (reloading its settings first when
    // the project folder moved).
    // datasetChangeOnly: called for new data or a new line list; builds nothing when the shown line is unchanged.
    void feedProfileWindow(bool datasetChangeOnly = false);
    // The line's TEM channels from its separate TEM file, once per line (as the profile does).
    bool attachLineTemSeries(const QString& linePath);
    // A line's series as the profile window builds them, on this thread.
    QList<ui::ProfileSeries> buildProfileSeries(const QString& linePath);
    // True while the profile's series are built on a worker, or wait for the first section to
    // be drawn.
    bool profileSeriesBuilding() const;
    // The profile's and the line plot's first curves, whose draw waited for the leading
    // section, are drawn now (the line plot's once the section is no longer awaited).
    void releaseHeldProfileDraw();
    bool profileDrawHeld() const;
    // The profile's or the line plot's first curves wait for the leading section.
    bool firstDrawsHeld() const { return profileDrawHeld() || m_linePlotRefreshHeld; }
    // The series are built on a worker; only the newest request's reach the window.
    void startProfileSeriesBuild(quint64 generation, const QString& shown, const QString& shownName);
    void finishProfileSeriesBuild(quint64 generation, const QString& shown, const QString& shownName,
                                  const QList<ui::ProfileSeries>& series);
    // Hands the profile window the picked station's values and decays when it shows that line.
    void feedProfileStation();
    void ensureLinePlotWindow();
    // Chooses the line plot's line and hands the window its channel names, title and curves.
    void refreshLinePlotData();
    // The line plot's Tau products, made on first use.
    TauProductCache& linePlotTau();
    // True while the line plot's Tau products are scanned on a worker.
    bool linePlotTauScanning() const;
    PlanMapView* planMapWindow() const { return m_planMapWindow; }
    GridView* tilvaneWindow() const { return m_tilvaneWindow; }
    ProfileView* profileWindow() const { return m_profileWindow; }
    LinePlotView* linePlotWindow() const { return m_linePlotWindow; }
    PlanMapViewSettings buildPlanMapSettings() const;
    void storePlanMapViewRect(const QRectF& rect);
    void storeTilvaneViewRect(const QRectF& rect);
    void publishGridCursor(double east, double north);
    void saveProfileWindowGeometry(const QRect& rect, bool maximized);

    // The line the profile window shows; empty before it shows one.
    QString profileLinePath() const;
    // The station span the profile gave its line; invalid before it shows one.
    QPair<double, double> profileStationSpan() const;
    // The profile and line plot share the cursor; their payloads carry the line each shows.
    void registerProfileCursorView();
    void registerLinePlotCursorView();
    ProjectSpatialOverlays* spatialOverlays() const { return m_spatialOverlays; }

    // The view publishing the cursor now (it draws its own cursor); 0 when none.
    int cursorEchoSource() const { return m_cursorEchoSource; }

private:
    // Hands the line plot its Tau fields, now or when a worker's scan arrives.
    void refreshLinePlotTau(const std::shared_ptr<const core::ProjectDataset>& dataset);
    void installLinePlotCurveProvider();
    // The line plot's first curves wait with the profile's, or alone for the leading section.
    bool linePlotDrawHeld() const;
    // The line plot's held refresh runs once its first section is no longer awaited.
    void releaseHeldLinePlotRefresh();

    MainWindow& m_window;
    int m_cursorEchoSource = 0;  // the view publishing the cursor now draws its own cursor
    PlanMapView* m_planMapWindow = nullptr;
    ProjectSpatialOverlays* m_spatialOverlays = nullptr;
    GridView* m_tilvaneWindow = nullptr;
    QPointer<ProfileView> m_profileWindow;
    std::shared_ptr<MainWindowProfileFeed> m_profileFeed;
    QPointer<LinePlotView> m_linePlotWindow;
    QString m_linePlotLinePath;  // the line whose curves the line plot shows
    std::shared_ptr<TauProductCache> m_linePlotTau;  // the line plot's Tau products
    bool m_linePlotRefreshing = false;  // the line plot's curves are refreshed by the caller
    bool m_linePlotRefreshHeld = false;  // waits with the profile's first draw for the first section
    bool m_linePlotHoldOver = false;  // the first section did not come in time: no longer waited for
};

}  // namespace mainwindow
