#pragma once

#include "core/Line.h"
#include "digitising/DigitisingService.h"
#include "mainwindow/ChannelNames.h"
#include "views/PlanMapData.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace core {
struct ProjectDataset;
}

namespace mainwindow {

struct AuxiliaryRecord;

using PlanMapSample = planmap::Sample;
using PlanMapSampleList = planmap::SampleList;
// Auxiliary field name (trimmed) to the null value its record row enables.
using AuxNullValueTable = QHash<QString, double>;
// (done, total), before line i when i is 0, the last or a multiple of 8, and once more at the end.
using PlanMapProgress = std::function<void(int, int)>;

// One line carrying nodes of the active surface.
struct DigitisedLineInput {
    QString linePath;
    QString lineKey;
    QList<core::digitising::Node> nodes;  // a copy the build may fill from the section
    std::optional<core::Line> line;       // when loaded with stations
    bool needsSectionFill = false;
};

// The loaded line's trimmed name, else the dataset entry's name, else the path's complete base
// name, its file name or the path itself.
QString planMapLineKey(const core::ProjectDataset& dataset, int index);
AuxNullValueTable auxNullValueTable(const QList<AuxiliaryRecord>& rows);

QString corePlanMapCacheKey(const QString& coreField);
QString auxPlanMapCacheKey(const QString& auxChannel);
QString digitisedPlanMapCacheKey(int surface, bool includeAux, const QString& auxChannel, int dataType, double scalar);
QString tauPlanMapCacheKey(const TauProduct& product, const ui::TauFitOptions& options);

// Stores the station's first usable value of the auxiliary channel (matched by display name,
// ignoring case) in the sample's auxValues; channel and record null values are skipped.
void appendAuxiliaryValue(const core::Station& station, PlanMapSample& sample, const AuxNullValueTable& nulls,
                          const QString& channel);

PlanMapSampleList buildCorePlanMapSamples(const core::ProjectDataset& dataset,
                                          const core::digitising::DigitisingService* digitising,
                                          const QString& coreField);
// The same from the digitised surfaces' descriptors (they name the fields the first sample lists);
// reads nothing else, so it runs on a worker.
PlanMapSampleList buildCorePlanMapSamples(const core::ProjectDataset& dataset,
                                          const QList<core::digitising::SurfaceDescriptor>& surfaces,
                                          const QString& coreField);
PlanMapSampleList buildAuxPlanMapSamples(const core::ProjectDataset& dataset, const AuxNullValueTable& nulls,
                                         const QString& channel, const PlanMapProgress& progress);
PlanMapSampleList buildDigitisedPlanMapSamples(QList<DigitisedLineInput> inputs, int dataType, double scalar,
                                               const AuxNullValueTable& nulls, const QString& auxChannel,
                                               bool includeAux, const PlanMapProgress& progress);
PlanMapSampleList buildTauPlanMapSamples(const core::ProjectDataset& dataset, const TauProduct& product,
                                         const ui::TauFitOptions& options, const PlanMapProgress& progress);

// Fills non-finite east, north, depth and resistivity of the nodes from the line's section.
void fillNodesFromSection(const core::Line& line, QList<core::digitising::Node>& nodes, int dataType, double scalar);
bool nodeNeedsSectionFill(const core::digitising::Node& node);
// A digitised node as a sample (position and values from the node); NaN position stays NaN.
PlanMapSample digitisedNodeSample(const core::digitising::Node& node, const QString& linePath,
                                  const QString& lineKey, const core::Line* line);

}  // namespace mainwindow
