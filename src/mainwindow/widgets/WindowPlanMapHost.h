#pragma once

#include "mainwindow/PlanMapRefresh.h"

#include <QPointF>
#include <QString>

#include <cmath>
#include <optional>

class MainWindow;

namespace mainwindow {

class PlanMapWindowView;

// What the plan-map refresh asks of the window, the hovers and picks made on the maps, and a
// pick waiting for its line to load.
class WindowPlanMapHost : public PlanMapRefreshHost {
public:
    explicit WindowPlanMapHost(MainWindow& window);

    PlanMapRefresher& refresher() { return m_refresher; }

    // The sample lists and flight paths are built from one dataset; a replaced one drops them.
    void forgetStaleSamples();

    // A hover over the plan map: the sections, the station CDI panel (when the map follows the
    // profile) and the shared cursor follow it.
    void hoverPoint(bool hasPoint, const QPointF& position, const QString& linePath, const QString& lineKey,
                    double station, double rl);
    // A pick on a map or view: the picked line becomes active and its station focused once the
    // line is in memory.
    void activateSample(const QString& linePath, const QString& lineKey, double station, double rl,
                        const QPointF& mapPosition);
    // Focuses the line and station a pick asked for once its line is in memory.
    void applyPendingFocus();
    // A pick waiting for its line is forgotten (another project is coming).
    void dropPendingFocus() { m_pendingFocus.reset(); }

    bool isSettlingAfterLoad() const override;
    bool hasPlanMap() const override { return view() != nullptr; }
    bool planMapVisible() const override;
    bool planMapDataDisplayOn() const override;
    std::shared_ptr<const core::ProjectDataset> datasetSnapshot() const override;
    QList<quint64> lineRevisions() const override;
    const core::digitising::DigitisingService* digitising() const override;
    int activeSurfaceIndex() const override;
    bool ensureLineLoaded(int index) override;
    bool isLineLoadInFlight(int index) const override;
    planmap::Settings planMapSettings() const override;
    // The channels the loaded lines carry, not the fields the auxiliary table happens to list.
    QStringList auxChannelNames() const override;
    AuxNullValueTable auxNullValues() const override;
    void processEvents() override;
    void setBusyMessage(bool show, const QString& text) override;
    void setRasterOverlayHidden(bool hidden) override;
    void setFlightPaths(const QList<QList<QPointF>>& paths) override;
    void setAuxChannelNames(const QStringList& names) override;
    void setTauChannels(const QStringList& labels, int maxGateCount, const QStringList& components) override;
    void setSamples(const PlanMapSampleList& samples,
                    const std::shared_ptr<const planmap::SampleSummary>& summary) override;
    void clearSamples() override;

private:
    struct PendingFocus {
        QString path;
        int index = -1;
        double station = std::nan("");
        double rl = std::nan("");
        // The RL the pick itself carried: a point picked on a map has none, and then the
        // sections keep their depth window instead of centring on the ground.
        double pickedRl = std::nan("");
    };

    // Null while the plan map is a test's stand-in.
    PlanMapWindowView* view() const;

    MainWindow& m_window;
    PlanMapRefresher m_refresher;
    quint64 m_datasetRevision = 0;
    std::optional<PendingFocus> m_pendingFocus;
};

}  // namespace mainwindow
