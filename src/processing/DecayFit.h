#pragma once

#include <QList>
#include <QString>

namespace core {
struct StationSeries;
}
namespace ui {
struct TauFitOptions;
}

namespace processing {

inline constexpr double kNoTau = -99999.0;

enum class TemSignalType : int { Unknown = 0, BField = 1, DbDt = 2 };

// ln(amplitude) = intercept + slope * x, x the gate time (ln of it for the power law).
struct DecayFitResult {
    int lastGate = 0;
    double tau = kNoTau;  // kNoTau: no fit was made
    int method = 0;
    double intercept = 0.0;
    double slope = 0.0;
    double windowStartTime = 0.0;
    double windowEndTime = 0.0;
    int pointCount = 0;

    double modelAmplitude(double time) const;
};

struct LineFit {
    bool ok = false;
    double intercept = 0.0;
    double slope = 0.0;
    double meanX = 0.0;
};

// Tau of one component over gates firstGate..lastGate (1-based, inclusive). Gate times replace
// the points' own times only when the list is as long as the points.
DecayFitResult estimateDecayTau(const core::StationSeries& component, const QList<double>& gateTimes,
                                int firstGate, int lastGate, const ui::TauFitOptions& options);
TemSignalType detectTemSignalType(const core::StationSeries& component);
QString temSignalTypeName(TemSignalType type);
QString tauMethodToken(int method);
// Three robust deviations of the last five raw amplitudes; NaN when there is no floor.
double estimateDecayNoiseFloor(const core::StationSeries& component);
LineFit fitLeastSquaresLine(const QList<double>& xs, const QList<double>& ys);
double medianOf(QList<double> values);

}  // namespace processing
