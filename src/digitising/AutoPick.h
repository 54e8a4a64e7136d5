#pragma once

#include "digitising/Surfaces.h"

#include <QStringList>

#include <optional>

namespace core {
struct CdiLayer;
struct Line;
struct Station;
struct StationSeries;
}

namespace core::digitising {

struct AutoPickContext {
    int dataType = 0;
    double dataScalar = 1.0;
    double fallbackRl = core::kNaN;
};

struct AutoPickResult {
    bool ok = false;
    double rl = core::kNaN;
    QString message;
};

struct LineThresholdPick {
    QList<Node> nodes;
    int picked = 0;
    int withoutCrossing = 0;
    QStringList messages;
};

AutoPickResult evaluateAutoPickRule(const core::Station& station, const AutoPickRule& rule, const AutoPickContext& context);
AutoPickResult pickFixedDepth(const core::Station& station, const AutoPickRule& rule, const AutoPickContext& context);
AutoPickResult pickDemSurface(const core::Station& station, const AutoPickRule& rule, const AutoPickContext& context);
AutoPickResult pickConductiveTop(const core::Station& station, const AutoPickRule& rule, const AutoPickContext& context);
AutoPickResult pickResistiveBasementTop(const core::Station& station, const AutoPickRule& rule,
                                        const AutoPickContext& context);
AutoPickResult pickCdiThreshold(const core::Station& station, const AutoPickRule& rule);
// The RL where the threshold is crossed between the centres of two stacked layers.
std::optional<double> interpolateLayerCrossing(const core::CdiLayer& upper, const core::CdiLayer& lower,
                                               double upperValue, double lowerValue, double threshold);
bool isDoiCdiArrayName(const QString& name);
const core::StationSeries* findCalculatedDoiArray(const core::Station& station);
bool stationHasUsableLayer(const core::Station& station);
LineThresholdPick pickCdiThresholdAlongLine(const core::Line& line, double threshold);

// The station nearest to x within the range of the counted stations (the usable ones when
// preferUsable and the line has any); null outside that range.
const core::Station* findAutoPickStation(const core::Line& line, double x, bool preferUsable);
// Fixed-depth and fixed-RL anchors take their rule value from their own position.
bool refreshLockedRuleValues(const core::Line& line, QList<Node>& nodes);
// The line's identifier, else its name, else a name formed from the label or path.
QString resolveLineKey(const core::Line* line, const QString& path);
// Rebuilds the interpolated nodes between the anchors (original nodes) in place; true when the
// list changed.
bool rebuildInterpolatedNodes(const core::Line& line, QList<Node>& nodes, double snapTolerance, int dataType,
                              double dataScalar, const QString& lineLabel);
// "Auto: ..." naming a surface after the rule that built it.
QString autoPickSurfaceDescription(const AutoPickRule& rule);

}  // namespace core::digitising
