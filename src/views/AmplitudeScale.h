#pragma once

#include <QString>
#include <QVector>

class QLocale;

// The axis value of an amplitude in a profile scale mode (LogLinear, Log, Linear); NaN for a
// non-finite amplitude. A limit of 0 or below, or NaN, counts as 1.
double amplitudeToAxis(double value, int scaleMode, double linearLimit);
// The amplitude behind an axis value, the inverse of amplitudeToAxis.
double axisToAmplitude(double axisValue, int scaleMode, double linearLimit);

// Axis values of the round amplitudes (decades times 1, 2, 5, zero and the linear region) within
// [lo, hi] in axis units, ascending. Empty for equal or non-finite bounds and for a linear scale,
// whose ticks are the plot's own.
QVector<double> amplitudeTickValues(double lo, double hi, int scaleMode, double linearLimit);
// Keeps ticks nearest zero first, dropping any closer than spacing to one already kept.
QVector<double> thinTicksBySpacing(const QVector<double>& ticks, double spacing);
// The amplitude behind an axis tick: "0", exponent form beyond 1e4 or below 0.01, else six
// significant digits; empty when it has no finite amplitude.
QString amplitudeTickLabel(double tick, int scaleMode, double linearLimit, const QLocale& locale);
