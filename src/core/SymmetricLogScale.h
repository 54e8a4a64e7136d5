#pragma once

#include <QList>
#include <QPointF>

namespace core {

// Log scale that is linear within +-threshold and symmetric about zero.
struct SymmetricLogScale {
    double threshold = 1.0;
    double offset = 1.0;

    SymmetricLogScale() = default;
    explicit SymmetricLogScale(double linearLimit);

    double forward(double value) const;
    double inverse(double scaled) const;
    double smoothForward(double value) const;
    double smoothInverse(double scaled) const;
};

}  // namespace core

// A linear limit for a symmetric log axis over these samples' values.
double suggestLinearLimit(const QList<QPointF>& samples);
