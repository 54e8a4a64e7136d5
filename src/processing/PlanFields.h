#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace core {
struct ProjectDataset;
struct Station;
struct StationSeries;
namespace digitising {
class DigitisingService;
struct Node;
struct SurfaceDescriptor;
}  // namespace digitising
}  // namespace core

namespace core::archive {
class LineSequence;
}

namespace processing {

// A series' name, else its "channel", else its "component" metadata (trimmed), else
// "Channel <index + 1>".
QString channelDisplayName(const core::StationSeries& series, int index);
// "<base>_CH<n>" with n (1-based) padded to two digits.
QString seriesChannelName(const QString& base, int oneBasedEntry);
// The trimmed name, else "Surface_<index>" (index > 0), else "Surface_<position + 1>".
QString surfaceDisplayName(const core::digitising::SurfaceDescriptor& surface, int position);
// The four fields of a digitised surface, in their fixed order.
QStringList digitisedSurfaceFieldNames(const QString& surfaceName);

namespace plangrid {

enum PlanFieldKind : int { CoreOrTemField = 0, DerivedField = 1, DigitisedField = 2 };

struct PlanMapSampleSet {
    QList<QPointF> points;
    QList<int> lineIndices;
    QRectF bounds;
    QStringList fieldNames;
    QHash<QString, QList<double>> values;
    QHash<QString, int> fieldKinds;
};

// The four station fields every plan map offers, in their fixed order.
const QStringList& corePlanFieldKeys();
// A station's value of the core field corePlanFieldKeys()[row]; rlDem as corePlanFieldsTakeDemFromRl
// says for the dataset.
double corePlanFieldValue(const core::Station& station, int row, bool rlDem);
// Whether the RL stands in for the DEM: in a survey without any DEM value.
bool corePlanFieldsTakeDemFromRl(const core::ProjectDataset& dataset);

// The field catalogue only (names and kinds): core fields with a value somewhere, every channel
// of each line's first station with channels, and four fields per digitised surface.
PlanMapSampleSet collectPlanMapSamples(const core::ProjectDataset& dataset,
                                       const core::digitising::DigitisingService* digitising);
// The same from the digitised surfaces' descriptors, read beforehand (the service is GUI-thread only).
PlanMapSampleSet collectPlanMapSamples(const core::ProjectDataset& dataset,
                                       const QList<core::digitising::SurfaceDescriptor>& surfaces);

// One value per plan point (stations with a finite position, lines then stations in order), NaN
// where a station has none. Digitised fields (kind 2) are not filled here. With lineStarts, and a
// field asked for, it receives where each line's values start and, last, their count.
QHash<QString, QList<double>> collectPlanFieldValues(const core::ProjectDataset& dataset,
                                                     const core::digitising::DigitisingService* digitising,
                                                     const QStringList& fieldNames,
                                                     const QHash<QString, int>& fieldKinds,
                                                     std::vector<qsizetype>* lineStarts = nullptr);

// The full sample set: points, line indices, bounds, values of every field and the offered
// field names (fields with fewer than 3 finite values are left out, digitised fields never).
// `progress` (may be empty) gets lines done, line total and a message.
PlanMapSampleSet collectPlanMapSamplesWithProgress(
    const core::ProjectDataset& dataset, const core::digitising::DigitisingService* digitising,
    const std::function<void(int done, int total, const QString& message)>& progress);
// The same from the digitised surfaces' descriptors, read beforehand: callable away from the GUI thread.
PlanMapSampleSet collectPlanMapSamplesWithProgress(
    const core::ProjectDataset& dataset, const QList<core::digitising::SurfaceDescriptor>& surfaces,
    const std::function<void(int done, int total, const QString& message)>& progress);
// The same with the channels read line by line from `lines`; `positions` holds the same lines
// with their stations' positions and scalars (see planPositionsDataset). Empty, with the reason
// in *error, when a line cannot be read. With `keptFields`, `values` holds only those fields'
// lists (the memory of a survey's many channels), while names and kinds are those of the whole set.
PlanMapSampleSet collectPlanMapSamplesWithProgress(
    const core::ProjectDataset& positions, const core::archive::LineSequence& lines,
    const core::digitising::DigitisingService* digitising,
    const std::function<void(int done, int total, const QString& message)>& progress, QString* error = nullptr,
    const QStringList* keptFields = nullptr);
// The lines with their stations but without the stations' channels and CDI layers: what the
// plan grids need of a project beside the samples.
core::ProjectDataset planPositionsDataset(const core::archive::LineSequence& lines, QString* error = nullptr);

// A channel given whole: one value per station, lines then stations, placed or not.
struct PlanChannelColumn {
    QString name;
    QList<double> values;
};

// The set collectPlanMapSamplesWithProgress makes when every station carries, in column order,
// one single-entry series per column (kind 0, no null value), without building those series.
// Values beyond a column's end are NaN.
PlanMapSampleSet collectPlanMapSamplesFromColumns(const core::ProjectDataset& dataset,
                                                  QList<PlanChannelColumn> columns);

// Leaves out of the set's names and kinds the digitised fields that no node of a line gives a
// value: a surface never digitised would only fail as a grid. Reads each surface's lines until
// every one of its fields has a value.
void dropDigitisedFieldsWithoutValues(PlanMapSampleSet& set, const core::ProjectDataset& dataset,
                                      const core::digitising::DigitisingService* digitising);

// One value per plan point of a digitised field ("<surface>_RL", "_LogRes", "_Depth",
// "_Conductance") read from the surface's nodes on each line; empty when it cannot be resolved.
QList<double> materializeDigitisedChannelValues(const core::ProjectDataset& dataset,
                                                const core::digitising::DigitisingService* digitising,
                                                const QString& fieldName);

// The value at station `x` from nodes sorted by station: an exact node decides alone, else linear
// between the bracketing nodes; nothing beyond the first or last node.
std::optional<double> interpolateNodeValue(const QList<core::digitising::Node>& nodes, double x,
                                           double (*value)(const core::digitising::Node&));

}  // namespace plangrid
}  // namespace processing
