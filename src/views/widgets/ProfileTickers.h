#pragma once

#include <qcustomplot.h>

namespace ui {

// Plain numbers with just enough decimals for the tick step; never "-0" or a trailing point.
class FixedNumberTicker : public QCPAxisTicker {
public:
    ~FixedNumberTicker() override = default;
    int decimals() const { return m_decimals; }

protected:
    double getTickStep(const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    int m_decimals = 0;
};

}  // namespace ui

// Number format "f" and a new fixed-number ticker on the axis (a station axis).
void applyFixedNumberTicker(QCPAxis* axis);
// A new ticker for a value axis: amplitude ticks and labels for the log scales, QCustomPlot's
// plain ticker for Linear. A null axis is left alone.
void applyAmplitudeTicker(QCPAxis* axis, int scaleMode, double linearLimit);
// An amplitude ticker for any mode, not installed (Linear then gives the plain ticks).
QSharedPointer<QCPAxisTicker> makeAmplitudeAxisTicker(QCPAxis* axis, int scaleMode, double linearLimit);

// [lo, hi] widened by `widen` each way when it is empty, then padded by share of its width, at
// least minPad: the auto range of a plot axis.
QCPRange paddedAxisRange(double lo, double hi, double widen, double share, double minPad);
