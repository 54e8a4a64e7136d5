#pragma once

// The grid probe's arithmetic: the line, the sample steps, the smooth curve through a profile and
// the coordinate ticks of its distance axis. Pure functions, no widgets.

#include <QList>
#include <QPointF>
#include <QString>

namespace grid {

enum ProbeSamplingMode { ProbeSamplingMinimum = 0, ProbeSamplingIndividual = 1, ProbeSamplingSet = 2 };
enum ProbeInterpolationMode {
    ProbeInterpolationOff = 0,
    ProbeInterpolationNearest = 1,
    ProbeInterpolationLinear = 2,
    ProbeInterpolationCubic = 3,
    ProbeInterpolationMonotoneCubic = 4,
};

inline constexpr int kProbeMaxSamples = 5000;

double clampProbeLineThickness(double value);
double sanitiseProbeSpacing(double value, double fallback);
// A stored interpolation mode: 0..3 kept, anything else Monotone Cubic.
int probeInterpolationModeFromStored(int stored);

// One segment's curve appended to the outputs, 1 + (n - 1) * subdivisions points.
void naturalCubicSplineCurve(const QList<double>& xs, const QList<double>& ys, QList<double>* outXs,
                             QList<double>* outYs, int subdivisions);
void monotoneCubicCurve(const QList<double>& xs, const QList<double>& ys, QList<double>* outXs,
                        QList<double>* outYs, int subdivisions);
// The whole curve: runs of finite, increasing samples each get their curve, separated by a NaN.
void interpolateProbeSeries(const QList<double>& xs, const QList<double>& ys, bool monotone, QList<double>* outXs,
                            QList<double>* outYs);

// Finite nodes only; the length counts finite, positive segments.
double probeLineLength(const QList<QPointF>& nodes);
bool pointAtProbeDistance(const QList<QPointF>& nodes, double distance, QPointF* out);

struct ProbeSteps {
    QList<double> gridSteps;  // one per grid, in the order given
    double minStep = 0.0;
    double median = 0.0;
};
// `smallestCellSizes`: per visible grid the smallest finite, positive cell width or height, NaN
// when it has none.
ProbeSteps computeProbeSteps(const QList<double>& smallestCellSizes, double lineLength);
// The spacing the probe uses in `mode`, from the current spacing.
double probeSpacingForMode(int mode, double spacing, const ProbeSteps& steps);
// The step of one series: the spacing in Set, the grid's own in Individual, else the minimum.
double probeSeriesStep(int mode, double spacing, double gridStep, double minStep);
// Samples along a line of `length` at `step`: between 2 and kProbeMaxSamples.
int probeSampleCount(double length, double step);
// Distance of sample j of `count` along a line of `length`.
inline double probeSampleDistance(int j, int count, double length)
{
    return double(j) * (1.0 / double(count - 1)) * length;
}

// The sample nearest to distance `d` in ascending `distances`; ties go to the smaller distance.
// -1 when there are none.
qsizetype probeNearestSampleIndex(const QList<double>& distances, double d);

struct ProbeCsvSeries {
    QString name;
    QList<double> distances;  // ascending
    QList<double> values;
};
// The profile as CSV text: distance, easting, northing, then one field per series. With
// `individual` the rows are the union of all series' distances and each row holds only the
// values sampled exactly there.
QString probeProfileCsvText(const QList<QPointF>& nodes, const QList<ProbeCsvSeries>& series, bool individual);

struct ProbeDistanceTicks {
    QList<double> distances;
    QList<QPointF> points;
    int eastDecimals = 0;
    int northDecimals = 0;
    bool valid() const { return distances.size() >= 2; }
    QString label(int i) const;  // "<E> E\n<N> N"
};
// Ticks for the visible range [lower, upper] of a line; invalid when the axis shows plain distances.
ProbeDistanceTicks computeProbeDistanceTicks(const QList<QPointF>& nodes, double lower, double upper);

}  // namespace grid
