#pragma once

#include <QList>

#include <optional>

namespace core {
struct Station;
}

namespace core::digitising {

// One CDI layer of a station as depths below its ground RL, with its linear resistivity.
struct LayerInterval {
    double top = 0.0;
    double bottom = 0.0;
    double resistivity = 0.0;
};

// The station's CDI layers as depth intervals below its ground RL, sorted by top then bottom.
// Layers thinner than 1e-6 or without a positive decoded resistivity are left out; empty when
// the ground RL is not finite.
QList<LayerInterval> buildStationLayers(const core::Station& station, int cdiDataType, double dataScalar);

// Conductance (siemens) of the layers between the depths below referenceRl of the upper RL
// (referenceRl itself when none) and of lowerRl; maxLayers < 0 uses every layer. NaN for
// non-finite input, 0 for an empty depth range.
double conductanceBetweenDepths(const QList<LayerInterval>& layers, double referenceRl,
                                std::optional<double> upperRl, double lowerRl, int maxLayers);

}  // namespace core::digitising
