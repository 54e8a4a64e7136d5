#pragma once

#include "views/ProfileSeries.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <tuple>

namespace core {
struct Line;
struct ProjectDataset;
struct Station;
struct StationSeries;
}  // namespace core

namespace mainwindow {

// "<component> #<decay + 1> CH<gate + 1> (<time> ms)"; the decay part only for a decay index
// of 0 or more, the time only when finite (three decimals below 1 ms, else two).
QString profileSeriesLabel(const QString& component, int decayIndex, int gateIndex, double timeMs);
// 10^floor(log10) of the lower-quartile magnitude, within [1e-6, 1e6]; 1 without magnitudes.
double profileSeriesScale(const QList<QPointF>& points);

// The TEM channel series of a loaded line, or its elevation profile when it has none.
QList<ui::ProfileSeries> buildLineProfileSeries(const core::Line& line, const QString& displayName,
                                                int* elevationPoints = nullptr, int* temPoints = nullptr);

using StationTemDecay = ui::StationTemDecay;

struct StationProfile {
    QString linePath;
    QString lineKey;
    QString lineName;
    QString stationLabel;
    double station = 0.0;
    double easting = 0.0;
    double northing = 0.0;
    double referenceRl = 0.0;
    QList<std::tuple<double, double, double>> layers;  // top RL, bottom RL, display value
    QList<const core::StationSeries*> doiChannels;      // into the station; valid while the dataset is
    QList<StationTemDecay> temDecays;
    bool valid = false;
};

QList<StationTemDecay> buildStationTemDecays(const core::Station& station);
// The station's layers in RL with display values, and the reference RL they hang from.
QList<std::tuple<double, double, double>> stationCdiLayers(const core::Station& station, int dataType, double scalar,
                                                           int displayDataType, double* referenceRl);
// DOI channel entries of a station, in the fixed name order, only those carrying "doiMethod".
QList<const core::StationSeries*> stationDoiChannels(const core::Station& station);

// One station's readout: the station of the line nearest to `station` (among those with CDI
// layers when the line has any), its layers in RL with display values, TEM decays and DOI
// channels. Invalid when the path is not a dataset line or no station is found.
StationProfile buildStationProfile(const core::ProjectDataset& dataset, const QString& linePath, double station,
                                   const QString& lineName, int dataType, double scalar, int displayDataType);
// The station of the line nearest to `station`, among those with CDI layers when any has them.
const core::Station* nearestStationRecord(const core::Line& line, double station);

// What the profile series need of the main window.
class ProfileSeriesHost {
public:
    virtual ~ProfileSeriesHost() = default;
    virtual std::shared_ptr<const core::ProjectDataset> datasetSnapshot() const = 0;
    virtual QString activeLinePath() const = 0;
    virtual QString cdiSelectionLinePath() const = 0;
    virtual QString lineDisplayName(const core::Line& line, int index) const = 0;
    // The line's TEM series file; empty when there is none.
    virtual QString temPathForLine(int index) const = 0;
    // Loads the file's series onto the line; the number of series attached.
    virtual int attachTemSeries(const QString& temPath, core::Line& line) = 0;
    // Installs the dataset; the dataset-change handlers run before it returns.
    virtual void replaceDataset(const core::ProjectDataset& dataset, int index, const core::Line& line,
                                const QString& linePath) = 0;
};

// A line resolved for its series: the dataset it is read from stays alive with the request.
struct ProfileSeriesRequest {
    std::shared_ptr<const core::ProjectDataset> dataset;
    int index = -1;
    QString path;
    QString displayName;
};

// The request's series; reads only the request, so it runs on any thread. Empty without a line.
QList<ui::ProfileSeries> buildRequestedProfileSeries(const ProfileSeriesRequest& request);

class ProfileSeriesBuilder {
public:
    explicit ProfileSeriesBuilder(ProfileSeriesHost& host) : m_host(host) {}

    // Attaches the line's TEM file once per path; false without a dataset, path or line entry.
    bool ensureTemAttachment(const QString& linePath);
    // Attaches the line's TEM file and resolves the line (falling back to the active, then the CDI
    // selection line); no dataset in the request when none is found. GUI thread.
    ProfileSeriesRequest prepare(const QString& linePath);
    QList<ui::ProfileSeries> buildProfileSeries(const QString& linePath);
    void forgetAttachments() { m_checked.clear(); }

private:
    ProfileSeriesHost& m_host;
    QHash<QString, bool> m_checked;
};

}  // namespace mainwindow
