#pragma once

// The layer column of one CDI record: whatever form its depth values arrive in (tops,
// bottoms, thicknesses or reduced levels, depths in either sign convention), a complete and
// consistent description of every layer, with a flag for each kind of repair that was needed.
// Thicknesses and reduced levels are read as given whatever the convention.

#include "import/ImportMapping.h"

#include <QList>

#include <vector>

namespace qirdata {

struct CdiLayerDepths {
    // One entry per layer each. Depths are positive below ground; RLs are in the unit of the
    // ground level.
    std::vector<double> topDepth;
    std::vector<double> bottomDepth;
    std::vector<double> thickness;
    std::vector<double> topRl;
    std::vector<double> bottomRl;
    std::vector<double> midDepth;
    std::vector<double> midRl;

    bool signViolation = false;       // a depth lay on the wrong side of the sign convention
    bool invalidValues = false;       // a value was missing, not finite or absurd and was replaced
    bool nonMonotonic = false;        // depths or RLs ran the wrong way and were repaired
    bool negativeThickness = false;   // a bottom above its top was moved to it, or a thickness below 0 made 0
    bool inferredLastBottom = false;  // the last layer's bottom had to be inferred
    bool aboveGround = false;         // a layer top above ground was clamped to the surface
    bool extraValues = false;         // more values than layers
};

// Never fails; a layerCount of 0 or less gives empty lists and no flags. Values of magnitude
// 1e6 or more and non-finite values are invalid in every form. Thicknesses have no upper cap:
// deep CDI layers and constant thicknesses well above 100 are real.
CdiLayerDepths buildCdiLayerDepths(int layerCount, const QList<double>& values, DepthFieldType depthFieldType,
                                   DepthSignConvention signConvention, double groundLevel);
// The same into `out`, reusing its lists' memory (one per station otherwise).
void buildCdiLayerDepths(int layerCount, const QList<double>& values, DepthFieldType depthFieldType,
                         DepthSignConvention signConvention, double groundLevel, CdiLayerDepths& out);

// The bottom elevations of the layers as stored in a station's depth breaks. A bottom that is
// not finite as a float is reset to the ground level (to 0 when that is not finite either);
// *reset tells whether that happened.
std::vector<float> cdiDepthBreaks(const CdiLayerDepths& depths, double groundLevel, bool* reset = nullptr);

}  // namespace qirdata
