#pragma once

#include "processing/GridExportRequest.h"
#include "grid/GridRegion.h"

#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace core {
struct ProjectDataset;
namespace digitising {
class DigitisingService;
}
}  // namespace core

namespace processing::plangrid {

struct PlanMapSampleSet;

// Counts, edges and cell size describe a grid that can be computed and written.
inline bool isValidGridRegion(const GridRegion& g)
{
    return g.nx > 0 && g.ny > 0 && g.xmax > g.xmin && g.ymax > g.ymin && g.cellSize > 0;
}

struct PlanGridExportChannelResult {
    QString channel;
    bool succeeded = false;
    bool skipped = false;
    bool cancelled = false;
    QString status;
    qint64 elapsedMs = 0;
    QString details;
    QString outputPath;
};

struct PlanGridExportRunnerInput {
    const core::ProjectDataset* dataset = nullptr;
    const core::digitising::DigitisingService* digitising = nullptr;
    const PlanMapSampleSet* samples = nullptr;
    exporting::GridExportRequest request;
    GridRegion region;
    QList<int> sampleIndices;
    QList<QPointF> samplePositions;
    QStringList channels;
    int epsg = 0;
};

// Every hook runs on the thread that called the runner; an empty one is skipped.
struct PlanGridExportRunnerHooks {
    std::function<void(const QString&)> log;
    std::function<void(int done, int total, const QString& message)> progress;
    std::function<void(const PlanGridExportChannelResult&, int done, int total)> channelFinished;
    std::function<bool()> cancelRequested;
    // When set, `progress` counts the stages of every channel (collect, block, grid, mask, write:
    // kPlanGridStagesPerChannel per channel) instead of whole channels, so a bar moves within a
    // channel; done and total are then in stages.
    bool progressByStage = false;
};

inline constexpr int kPlanGridStagesPerChannel = 5;

struct PlanGridExportRunnerResult {
    int succeededCount = 0;
    int failedCount = 0;
    int skippedCount = 0;
    int cancelledCount = 0;
    bool cancelled = false;
    QList<PlanGridExportChannelResult> channels;
    QStringList producedFiles;
};

// The whole-cell region covering `extent`; the default region when the extent or cell is unusable.
GridRegion computeGridRegion(const QRectF& extent, double cellSize);

// The bytes a run holds at its peak: the survey footprint (1 byte a cell) and, for each channel
// gridded at once, its grid here and in the worker (4 bytes a cell each) and the worker's cell
// flags (1 byte a cell).
quint64 estimatePlanGridRunBytes(const GridRegion& region, int channelsAtOnce);

// Empty when the run's estimate fits in `limitBytes` (the machine's memory); else the refusal:
// "The grids need about <estimate> of memory (<nx> × <ny> cells, <n> at once), more than the
// <limit> this machine has. Choose a larger cell size or a smaller region."
QString planGridMemoryRefusal(const GridRegion& region, int channelsAtOnce, quint64 limitBytes);

// The survey footprint: indices and positions of the samples of the chosen lines that lie in the
// region, edges included, appended to the input in sample order.
void selectFootprintSamples(const PlanMapSampleSet& samples, const QSet<int>& lineIndices, const GridRegion& region,
                            PlanGridExportRunnerInput& input);

// "CANCELLED", "SKIPPED", "OK" or "FAIL".
QString channelResultWord(const PlanGridExportChannelResult& result);

// "[i/n] channel=… result=… status=… elapsed_ms=…" plus " details=…" when there are details.
QString formatChannelResultLog(const PlanGridExportChannelResult& result, int index, int total);

}  // namespace processing::plangrid
