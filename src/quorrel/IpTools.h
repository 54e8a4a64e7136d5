#pragma once

#include <QString>

#include <optional>

namespace quorrel {

// One row's pseudo-section values from its electrode positions.
struct IpPseudoSection {
    double plotPoint = 0.0;
    double n = 0.0;
    double pseudoDepth = 0.0;
    QString sense;  // "C>P", "C<P" or "Ovr"
};

// None when neither dipole has a length.
std::optional<IpPseudoSection> computeIpPseudoSection(double c1, double c2, double p1, double p2);

}  // namespace quorrel
