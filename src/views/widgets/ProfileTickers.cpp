/*
 * Decides where ticks fall and how they read on the profile plots' axes, and pads automatic
 * ranges. The fixed-number ticker works in two stages: the step choice stores a decimal count, and
 * the label step that follows prints with it, so the labels depend on the step having been
 * computed first. The amplitude ticker hands placement and text to the amplitude scale functions
 * in the log modes and falls back on the base ticker elsewhere. The apply functions give each axis
 * a ticker of its own, because these tickers hold state for one axis.
 */
#include "views/widgets/ProfileTickers.h"

#include "views/AmplitudeScale.h"
#include "views/ProfileRowSettings.h"

#include <QFontMetrics>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// The axis is held through a QPointer, so it reads as null once the axis is gone and the spacing
// step is skipped. A limit that is zero, negative or NaN becomes 1.0.
class AmplitudeAxisTicker : public QCPAxisTicker {
public:
    AmplitudeAxisTicker(QCPAxis* axis, int scaleMode, double linearLimit)
        : m_axis(axis), m_scaleMode(scaleMode), m_linearLimit(linearLimit > 0.0 ? linearLimit : 1.0)
    {
    }
    ~AmplitudeAxisTicker() override = default;

    double toAmplitude(double axisValue) const { return axisToAmplitude(axisValue, m_scaleMode, m_linearLimit); }

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar, int) override
    {
        return amplitudeTickLabel(tick, m_scaleMode, m_linearLimit, locale);
    }

    QVector<double> createTickVector(double tickStep, const QCPRange& range) override
    {
        const double lo = std::min(range.lower, range.upper);
        const double hi = std::max(range.lower, range.upper);
        if (!std::isfinite(lo) || !std::isfinite(hi) || hi <= lo)
            return {};
        if (m_scaleMode != ProfileScaleLogLinear && m_scaleMode != ProfileScaleLog)
            return QCPAxisTicker::createTickVector(tickStep, range);
        QVector<double> ticks = amplitudeTickValues(lo, hi, m_scaleMode, m_linearLimit);
        // A narrow zoom can fall between the amplitude ticks; with fewer than two of them the base
        // ticker fills the range instead.
        if (ticks.size() < 2)
            ticks = QCPAxisTicker::createTickVector(tickStep, range);
        if (m_axis && m_axis->axisRect()) {
            const int h = m_axis->axisRect()->height();
            if (h >= 1) {
                const int fontHeight = QFontMetrics(m_axis->tickLabelFont()).height();
                // The minimum gap is one text height plus 6 pixels, turned into axis units: a
                // range of 100 over 200 pixels with 14-pixel text gives 100 * 20 / 200 = 10.
                ticks = thinTicksBySpacing(ticks, (hi - lo) * (fontHeight + 6) / h);
            }
        }
        return ticks;
    }

private:
    QPointer<QCPAxis> m_axis;
    int m_scaleMode;
    double m_linearLimit;
};

}  // namespace

namespace ui {

double FixedNumberTicker::getTickStep(const QCPRange& range)
{
    const double step = QCPAxisTicker::getTickStep(range);
    m_decimals = 0;
    if (!std::isfinite(step) || step <= 0.0)
        return step;
    // The first guess comes from the magnitude: step 0.25 gives ceil(0.602) = 1 decimal, step 25
    // clamps to 0. The loop below then sees 2.5 is not whole and moves on to 2 decimals, where 25
    // is. The tolerance absorbs binary rounding.
    m_decimals = std::clamp(int(std::ceil(-std::log10(step))), 0, 15);
    if (m_decimals == 15)
        return step;
    double s = step * std::pow(10.0, m_decimals);
    while (std::abs(s - std::round(s)) > 1e-7 && m_decimals < 15) {
        ++m_decimals;
        s *= 10.0;
    }
    return step;
}

QString FixedNumberTicker::getTickLabel(double tick, const QLocale& locale, QChar, int)
{
    QString text = locale.toString(tick, 'f', m_decimals);
    // Without decimals the zeros are significant: stripping them would turn "100" into "1".
    if (m_decimals > 0) {
        const QString zero = locale.zeroDigit();
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(locale.decimalPoint()))
            text.chop(locale.decimalPoint().size());
    }
    // A tick a rounding error below zero prints as "-0" or, after the stripping above, ends up as
    // it.
    if (text == locale.negativeSign() + locale.zeroDigit())
        text = locale.zeroDigit();
    return text;
}

}  // namespace ui

void applyFixedNumberTicker(QCPAxis* axis)
{
    if (!axis)
        return;
    axis->setNumberFormat(QStringLiteral("f"));
    axis->setTicker(QSharedPointer<QCPAxisTicker>(new ui::FixedNumberTicker));
}

void applyAmplitudeTicker(QCPAxis* axis, int scaleMode, double linearLimit)
{
    if (!axis)
        return;
    if (scaleMode != ProfileScaleLogLinear && scaleMode != ProfileScaleLog)
        axis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    else
        axis->setTicker(makeAmplitudeAxisTicker(axis, scaleMode, linearLimit));
}

QSharedPointer<QCPAxisTicker> makeAmplitudeAxisTicker(QCPAxis* axis, int scaleMode, double linearLimit)
{
    return QSharedPointer<QCPAxisTicker>(new AmplitudeAxisTicker(axis, scaleMode, linearLimit));
}

QCPRange paddedAxisRange(double lo, double hi, double widen, double share, double minPad)
{
    // Written as a negation so that equal, reversed and NaN limits all take this branch. For lo =
    // hi = 5, widen 1, share 0.05 and minPad 0.5, the range becomes 4..6, the pad max(0.1, 0.5) =
    // 0.5 and the result 3.5..6.5.
    if (!(lo < hi)) {
        lo -= widen;
        hi += widen;
    }
    const double pad = std::max(share * (hi - lo), minPad);
    return QCPRange(lo - pad, hi + pad);
}
