#pragma once

#include "ui/common/TauSettings.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace core {
struct Line;
struct ProjectDataset;
struct Station;
struct StationSeries;
namespace digitising {
class DigitisingService;
}
}  // namespace core

namespace mainwindow {

// One Tau channel: a component fitted over one channel range; an end-channel product maps the
// channel where the fit ended instead of tau.
struct TauProduct {
    QString label;
    QString component;
    int fromChannel = 0;
    int toChannel = 0;
    bool endChannel = false;
};

// Calls fn(series, entry, name) for every channel name of the station's TEM records ("<name>" for
// one sample, "<name>_CHnn" per sample otherwise), counting records with samples for the display
// name; fn returns false to stop.
void forEachTemChannelName(const core::Station& station,
                           const std::function<bool(const core::StationSeries&, int, const QString&)>& fn);

// Core field keys with a finite value on the line, then the TEM channel names of its stations;
// distinct and sorted locale-aware.
QStringList coreChannelNames(const core::Line& line);
// Four fields per surface of the service; empty without one.
QStringList digitisedChannelNames(const core::digitising::DigitisingService* digitising);
// Products of the enabled components with real gate times, per component, then plain before
// end-channel, then per range. maxChannelCount and componentNames cover every component seen.
QList<TauProduct> collectTauProducts(const core::ProjectDataset& dataset,
                                     const QList<ui::TauChannelRange>& ranges,
                                     const QList<ui::TauComponentSetting>& components,
                                     int* maxChannelCount = nullptr, QStringList* componentNames = nullptr);

// The Tau products of one data state and the Tau settings they were built with. They scan every
// TEM record of the project, so views keep them until the data (its key) or the settings change.
struct TauProductSet {
    QList<ui::TauChannelRange> ranges;
    QList<ui::TauComponentSetting> components;
    quint64 dataKey = 0;
    QList<TauProduct> products;
    int maxGates = 0;
    QStringList componentNames;
};

class TauProductCache {
public:
    using Done = std::function<void(const TauProductSet& set)>;

    TauProductCache();
    ~TauProductCache();
    TauProductCache(const TauProductCache&) = delete;
    TauProductCache& operator=(const TauProductCache&) = delete;

    // The products for the current Tau settings; scans again only when the key or the settings differ.
    // Given the dataset's line revisions, a new key rescans only the lines whose revision changed.
    const TauProductSet& products(const core::ProjectDataset& dataset, quint64 dataKey,
                                  const QList<quint64>& lineRevisions = {});
    // As products, but a rescan of at least the background threshold of stations runs on a worker
    // over the snapshot, and `done` gets the products on this thread when they arrive; the products
    // held before stay until then. Below it `done` is called before this returns. Asked again while
    // a worker scans, the newest request runs once after it (with the newest `done`).
    void refresh(std::shared_ptr<const core::ProjectDataset> dataset, quint64 dataKey, QList<quint64> lineRevisions,
                 Done done);
    bool isScanning() const { return m_background; }
    void setBackgroundThreshold(qint64 stations) { m_backgroundThreshold = stations; }
    // The products last built or taken in from a worker, whatever data they were for; null before any.
    const TauProductSet* held() const { return m_set ? &*m_set : nullptr; }
    // A worker's scan of the earlier data is never taken in after these.
    void clear()
    {
        m_set.reset();
        m_lines->clear();
        ++m_generation;
    }
    // The products go; each line's scan stays for the next call with line revisions.
    void clearProducts()
    {
        m_set.reset();
        ++m_generation;
    }
    // Keeps its lines' scans with other's from now on, so views of one dataset scan each line once.
    // Keys stay each cache's own.
    void shareLineScans(const TauProductCache& other) { m_lines = other.m_lines; }

    // Each component's longest decay with gate times on one line.
    struct LineDecays {
        quint64 revision = 0;
        QStringList components;
        std::vector<int> longest;
    };
    using Lines = QHash<QString, LineDecays>;

private:
    // A scan's products and the lines' scans it ends with, built apart from the cache so a worker
    // never writes the scans shared with other views.
    struct Scan {
        TauProductSet set;
        std::optional<Lines> lines;  // none: a scan without line revisions, which keeps no line
    };
    static Scan scan(const core::ProjectDataset& dataset, const QList<quint64>& lineRevisions, const Lines& previous,
                     QList<ui::TauChannelRange> ranges, QList<ui::TauComponentSetting> components, quint64 dataKey);
    static qint64 rescanStations(const core::ProjectDataset& dataset, const QList<quint64>& lineRevisions,
                                 const Lines& previous);
    bool holds(quint64 dataKey, const QList<ui::TauChannelRange>& ranges,
               const QList<ui::TauComponentSetting>& components) const;
    void finishBackground(quint64 generation, Scan scanned);

    std::optional<TauProductSet> m_set;
    // By line position and path.
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
    quint64 m_generation = 0;
    bool m_background = false;
    qint64 m_backgroundThreshold = 100000;
    // The request owed while a worker scans.
    struct Request {
        std::shared_ptr<const core::ProjectDataset> dataset;
        quint64 dataKey = 0;
        QList<quint64> lineRevisions;
    };
    std::optional<Request> m_owed;
    Done m_done;
    // Held weakly by the worker's queued result: a cache gone meanwhile takes nothing.
    std::shared_ptr<TauProductCache*> m_self;
};

}  // namespace mainwindow
