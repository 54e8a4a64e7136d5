/*
 * Runs estimateDecayTau over synthetic decays whose constant is known beforehand, then checks the
 * noise floor, median, line fit and signal type helpers around it. The number given to method()
 * picks the way tau is found: 0 uses two points, 1 a log-linear fit, 2 a power law and 3 the drop
 * to 1/e. Windows are given as a first and last gate counted from 1, whereas the samples in the
 * series are indexed from 0. A window that cannot be fitted yields kNoTau instead of an error.
 */
#include "processing/DecayFit.h"

#include "core/StationSeries.h"
#include "ui/common/TauSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include "core/Nan.h"

namespace {

using processing::estimateDecayTau;
using processing::kNoTau;

using core::kNaN;

// The first gate lies at t0 + dt, not at t0, so with the default t0 all times are positive and
// their logarithms exist.
core::StationSeries decay(int gates, double dt, const std::function<double(double)>& amplitude, double t0 = 0.0)
{
    core::StationSeries s;
    for (int i = 0; i < gates; ++i) {
        const double t = t0 + dt * (i + 1);
        s.samples.append({t, amplitude(t)});
    }
    return s;
}

ui::TauFitOptions method(int m)
{
    ui::TauFitOptions o;
    o.method = m;
    return o;
}

TEST(DecayFit, RecoversKnownDecayConstantsWithEachMethod)
{
    const double tau = 0.5;
    const core::StationSeries exponential = decay(80, 0.01, [&](double t) { return 1000.0 * std::exp(-t / tau); });
    // Method 3 looks for a crossing between gates 0.01 apart instead of fitting all points, hence
    // its wider tolerances. Method 2 is missing because it assumes a power law and gets its own
    // data below.
    const struct { int method; double tolerance; } rows[] = {{0, 1e-9}, {1, 1e-9}, {3, 2e-3}};
    for (const auto& row : rows) {
        const auto r = estimateDecayTau(exponential, {}, 1, 80, method(row.method));
        EXPECT_NEAR(r.tau, tau, row.tolerance) << row.method;
        EXPECT_EQ(r.method, row.method);
        EXPECT_NEAR(r.modelAmplitude(0.2), 1000.0 * std::exp(-0.2 / tau), row.method == 3 ? 2.0 : 1e-6) << row.method;
    }
    // V37 ends at the first gate at or below 1/e of the start.
    const auto v37 = estimateDecayTau(exponential, {}, 1, 80, method(3));
    // The window starts at 0.01 and the amplitude has dropped to 1/e at 0.01 + 0.5 = 0.51, which
    // is gate 51. The crossing falls right on a gate, so rounding may move it by one.
    EXPECT_NEAR(v37.lastGate, 51, 1);
    EXPECT_NEAR(v37.windowEndTime - v37.windowStartTime, 0.5, 0.011);

    // A power law V = t^-2 has the local decay constant t / 2 at the window's geometric mean time.
    const core::StationSeries power = decay(10, 0.1, [](double t) { return 1.0 / (t * t); });
    const auto p = estimateDecayTau(power, {}, 1, 10, method(2));
    // The mean of the logarithms gives the geometric mean time, about 0.453 for gates 0.1 to 1.0,
    // so tau is about 0.226.
    double logSum = 0.0;
    for (int i = 1; i <= 10; ++i)
        logSum += std::log(0.1 * i);
    EXPECT_NEAR(p.tau, std::exp(logSum / 10.0) / 2.0, 1e-9);
    EXPECT_EQ(p.pointCount, 10);
    // 1 / 0.5^2 = 4: for this method the model is the power law itself, not an exponential with
    // the reported tau.
    EXPECT_NEAR(p.modelAmplitude(0.5), 4.0, 1e-9);
}

TEST(DecayFit, WindowsOutsideThePointsGiveNoFit)
{
    const core::StationSeries s = decay(10, 0.1, [](double t) { return std::exp(-t); });
    // In turn: a single gate, a first gate below 1, a window past the ten points, a negative first
    // gate, and a reversed window.
    const struct { int first; int last; } rows[] = {{3, 3}, {0, 5}, {11, 14}, {-2, 4}, {6, 2}};
    for (const auto& row : rows) {
        const auto r = estimateDecayTau(s, {}, row.first, row.last, method(1));
        EXPECT_EQ(r.tau, kNoTau) << row.first << "-" << row.last;
        // Without a fit the requested last gate comes back as given, even when it lies beyond the
        // points.
        EXPECT_EQ(r.lastGate, row.last);
        EXPECT_TRUE(std::isnan(r.modelAmplitude(0.5)));
    }
    // A last gate beyond the points is cut to the last point.
    const auto cut = estimateDecayTau(s, {}, 1, 99, method(1));
    EXPECT_EQ(cut.lastGate, 10);
    EXPECT_NEAR(cut.tau, 1.0, 1e-9);
}

TEST(DecayFit, GateTimesReplacePointTimesOnlyWhenTheyMatch)
{
    core::StationSeries s = decay(5, 1.0, [](double) { return 0.0; });
    const QList<double> times{0.1, 0.2, 0.3, 0.4, 0.5};
    // The amplitudes follow the separate times list with tau 0.25. Read against the points' own
    // times, which are ten times longer, the same values give 2.5.
    for (int i = 0; i < 5; ++i)
        s.samples.setValue(i, std::exp(-times[i] / 0.25));
    EXPECT_NEAR(estimateDecayTau(s, times, 1, 5, method(1)).tau, 0.25, 1e-9);
    // Another length: the points' own times (1..5) are used.
    EXPECT_NEAR(estimateDecayTau(s, times.mid(0, 4), 1, 5, method(1)).tau, 0.25 / 0.1, 1e-9);
    // A non-finite entry falls back to that point's own time only.
    QList<double> holed = times;
    holed[4] = kNaN;
    // The fifth point's own time becomes 0.5, the value hidden by the NaN. The other own times are
    // still 1 to 4, so falling back for all of them would spoil the result.
    s.samples.replace(4, QPointF(0.5, s.samples[4].y()));
    EXPECT_NEAR(estimateDecayTau(s, holed, 1, 5, method(1)).tau, 0.25, 1e-9);
}

TEST(DecayFit, DbDtUsesMagnitudesUnlessPositiveOnly)
{
    core::StationSeries s = decay(8, 0.1, [](double t) { return -std::exp(-t / 0.3); });
    s.metadata.insert("tem_signal_type", "dB/dt");
    ui::TauFitOptions o = method(1);
    EXPECT_NEAR(estimateDecayTau(s, {}, 1, 8, o).tau, 0.3, 1e-9);
    // All amplitudes are negative, so keeping only positive ones leaves no point to fit.
    o.positiveOnly = true;
    EXPECT_EQ(estimateDecayTau(s, {}, 1, 8, o).tau, kNoTau);
    s.metadata.clear();  // unknown type: negative amplitudes are invalid
    EXPECT_EQ(estimateDecayTau(s, {}, 1, 8, method(1)).tau, kNoTau);
}

TEST(DecayFit, TwoPointWalksBackToAPositiveTau)
{
    core::StationSeries s = decay(6, 0.1, [](double t) { return std::exp(-t / 0.2); });
    // Index 5 is gate 6. Together with the NaN at gate 5 this forces the walk from gate 6 past 5
    // to gate 4.
    s.samples.setValue(5, 5.0);  // last gate above the first: negative tau
    s.samples.setValue(4, kNaN);
    const auto r = estimateDecayTau(s, {}, 1, 6, method(0));
    EXPECT_EQ(r.lastGate, 4);
    EXPECT_NEAR(r.tau, 0.2, 1e-9);
    EXPECT_EQ(r.pointCount, 4);

    ui::TauFitOptions strict = method(0);
    strict.minPoints = 5;  // only windows of five or more gates may be used
    EXPECT_EQ(estimateDecayTau(s, {}, 1, 6, strict).tau, kNoTau);

    // Stop at rise trims the window at the first rise before walking back.
    core::StationSeries rise = decay(6, 0.1, [](double t) { return std::exp(-t / 0.2); });
    // Gate 4 becomes one and a half times gate 3, so the trimmed window ends at gate 3. Without
    // the option gate 6 would do, being still below the first gate.
    rise.samples.setValue(3, rise.samples[2].y() * 1.5);
    ui::TauFitOptions stop = method(0);
    stop.stopAtRise = true;
    EXPECT_EQ(estimateDecayTau(rise, {}, 1, 6, stop).lastGate, 3);
}

TEST(DecayFit, RisingOrUnusableWindowsGiveNoFit)
{
    const core::StationSeries rising = decay(6, 0.1, [](double t) { return std::exp(t); });
    EXPECT_EQ(estimateDecayTau(rising, {}, 1, 6, method(1)).tau, kNoTau);

    // Starting at -0.1 puts the first gate at time 0, which has no logarithm for the power law.
    const core::StationSeries fromZero = decay(6, 0.1, [](double t) { return std::exp(-t); }, -0.1);
    EXPECT_EQ(estimateDecayTau(fromZero, {}, 1, 6, method(2)).tau, kNoTau);

    // Falls only from 0.999 to 0.994 within the window, so 1/e of the start is never reached.
    const core::StationSeries flat = decay(6, 0.1, [](double t) { return 1.0 - 0.01 * t; });
    EXPECT_EQ(estimateDecayTau(flat, {}, 1, 6, method(3)).tau, kNoTau);

    // A crossing exactly at the target is accepted.
    core::StationSeries exact;
    exact.samples = {{1.0, 1.0}, {2.0, 0.6}, {3.0, std::exp(-1.0)}, {4.0, 0.1}};
    const auto r = estimateDecayTau(exact, {}, 1, 4, method(3));
    EXPECT_EQ(r.lastGate, 3);
    // The start is at time 1 and the crossing at time 3, so tau is 3 - 1 = 2.
    EXPECT_NEAR(r.tau, 2.0, 1e-12);

    // V37 refuses a rise above the tolerance.
    core::StationSeries bump = exact;
    bump.samples.setValue(1, 1.2);
    EXPECT_EQ(estimateDecayTau(bump, {}, 1, 4, method(3)).tau, kNoTau);
}

TEST(DecayFit, NoiseFloorNeedsThreeValuesAndSpread)
{
    core::StationSeries s;
    s.samples = {{1, 10}, {2, 5}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}};
    // Equal values have a median absolute deviation of zero, and a floor of zero is reported as
    // NaN.
    EXPECT_TRUE(std::isnan(processing::estimateDecayNoiseFloor(s)));  // all five equal: 0
    s.samples = {{1, 10}, {2, 5}, {3, 1}, {4, 2}, {5, 3}, {6, kNaN}, {7, kNaN}};
    // Last five: 1, 2, 3 (NaNs dropped): median 2, deviations 1, 0, 1 -> MAD 1.
    EXPECT_NEAR(processing::estimateDecayNoiseFloor(s), 3.0 * 1.4826, 1e-12);
    // Two finite values remain, one short of the three that the estimate needs.
    s.samples = {{1, 10}, {2, kNaN}, {3, 2}};
    EXPECT_TRUE(std::isnan(processing::estimateDecayNoiseFloor(s)));

    // In force, the floor ends the fitted window.
    core::StationSeries noisy = decay(12, 0.1, [](double t) { return 100.0 * std::exp(-t / 0.2); });
    // The median is 1.0 and the deviations 0.5, 0, 0.5, 0.3 and 0.2 have median 0.3, so the floor
    // is about 1.33. Gate 7 is about 3.02 and stays; gate 8 at 0.5 ends the window, although gate
    // 10 at 1.5 is above the floor again.
    const double tail[] = {0.5, 1.0, 1.5, 0.7, 1.2};  // floor 3 * 0.3 * 1.4826
    for (int i = 7; i < 12; ++i)
        noisy.samples.setValue(i, tail[i - 7]);
    ui::TauFitOptions o = method(1);
    o.adaptiveNoise = true;
    const auto r = estimateDecayTau(noisy, {}, 1, 12, o);
    EXPECT_EQ(r.lastGate, 7);
    EXPECT_NEAR(r.tau, 0.2, 1e-9);
}

TEST(DecayFit, SmallHelpers)
{
    EXPECT_TRUE(std::isnan(processing::medianOf({})));
    EXPECT_DOUBLE_EQ(processing::medianOf({3, 1, 2}), 2.0);
    EXPECT_DOUBLE_EQ(processing::medianOf({4, 1, 3, 2}), 2.5);
    EXPECT_FALSE(processing::fitLeastSquaresLine({1}, {1}).ok);
    // Two points with the same x have no finite slope.
    EXPECT_FALSE(processing::fitLeastSquaresLine({2, 2}, {1, 3}).ok);
    const auto fit = processing::fitLeastSquaresLine({0, 1, 2}, {1, 3, 5});
    EXPECT_TRUE(fit.ok);
    EXPECT_DOUBLE_EQ(fit.slope, 2.0);
    EXPECT_DOUBLE_EQ(fit.intercept, 1.0);

    // The first row shows that blanks and letter case are ignored. Among units, a field per second
    // counts as DbDt and a plain field as BField.
    const struct { const char* key; const char* value; processing::TemSignalType type; } rows[] = {
        {"tem_signal_type", " DBDT ", processing::TemSignalType::DbDt},
        {"tem_signal_type", "b_field", processing::TemSignalType::BField},
        {"tem_magnitude_units", "pV/A/m^4", processing::TemSignalType::DbDt},
        {"units", "nT", processing::TemSignalType::BField},
        {"units", "fT/s", processing::TemSignalType::DbDt},
        {"units", "Tesla/s", processing::TemSignalType::DbDt},
        {"units", "ohm.m", processing::TemSignalType::Unknown},
    };
    for (const auto& row : rows) {
        core::StationSeries s;
        s.metadata.insert(row.key, row.value);
        EXPECT_EQ(processing::detectTemSignalType(s), row.type) << row.value;
    }
    EXPECT_EQ(processing::temSignalTypeName(processing::TemSignalType::DbDt), "dbdt");
    EXPECT_EQ(processing::tauMethodToken(1), "loglin");
    EXPECT_EQ(processing::tauMethodToken(9), "unknown");
}

}  // namespace
