#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <limits>

#include "digitising/StationLayers.h"

namespace core {
struct Line;
struct ProjectDataset;
struct Station;
}  // namespace core

namespace processing {

// One CDI layer of a station as depths below its ground, with its log10 resistivity.
struct SliceLayer {
    double top = 0.0;
    double bottom = 0.0;
    double logRes = std::numeric_limits<double>::quiet_NaN();
};

// A station's model for plan slices.
struct StationSliceModel {
    const core::Line* line = nullptr;
    const core::Station* station = nullptr;
    QList<SliceLayer> layers;
    double groundRl = std::numeric_limits<double>::quiet_NaN();  // DEM, else the first layer bound
    QList<core::digitising::LayerInterval> conductanceLayers;
};

// One slice at one station; conductanceStep is left NaN for the caller to fill.
struct PlanSliceSample {
    double depth = std::numeric_limits<double>::quiet_NaN();
    double rl = std::numeric_limits<double>::quiet_NaN();
    double logRes = std::numeric_limits<double>::quiet_NaN();
    double conductanceToSurface = std::numeric_limits<double>::quiet_NaN();
    double conductanceStep = std::numeric_limits<double>::quiet_NaN();
};

struct RlRange {
    double minimum = 0.0;
    double maximum = 0.0;
    bool seen = false;
};

// Start, start + step, ... up to end (+1e-6); depths start at 0 at the earliest. Empty for a step
// not above 0.
QList<double> buildSliceValues(bool rlMode, double start, double end, double step);
StationSliceModel buildStationSliceModel(const core::Line& line, const core::Station& station, int cdiValueKind,
                                         double cdiScale);
PlanSliceSample sampleSliceAtDepth(const StationSliceModel& model, double depth, double stationDem);
PlanSliceSample sampleSliceAtRl(const StationSliceModel& model, double rl, double stationDem);

QStringList planSliceHeaderColumns(const QList<double>& sliceValues, bool rlMode);
QString planSliceLineLabel(const core::Line& line);
QString planSliceStationLabel(const core::Station& station, int index);
// "005m": the rounded depth padded with zeros to the width.
QString depthSliceLabel(double depth, int width);
// "p100mRL", "n050mRL".
QString rlSliceLabel(double rl, int width);
// Digits of the largest rounded absolute slice value, at least 1.
int sliceLabelWidth(const QList<double>& sliceValues);
QString planSliceSourceTag(bool rlMode);

// The sample's four values as auxiliary channels of the station.
void storePlanSliceChannels(core::Station* station, bool rlMode, double sliceValue, int labelWidth,
                            const PlanSliceSample& sample);
// One slice channel: reused (any letter case) or added, holding the single (slice, value) pair.
void storePlanSliceChannel(core::Station* station, bool rlMode, double sliceValue, double value, const QString& name,
                           const QString& quantity);

// The deepest layer bound below the ground over every station; 0 when there is none.
double maximumLayerDepth(const core::ProjectDataset* dataset, int cdiValueKind, double cdiScale);
// The range of the DEMs and layer bounds over every station.
RlRange projectRlRange(const core::ProjectDataset* dataset);

}  // namespace processing
