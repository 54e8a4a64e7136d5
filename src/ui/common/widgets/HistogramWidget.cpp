/*
 * Draws a histogram of numeric samples with a marked value range that the user can drag, pan or
 * reselect, plus a transfer curve across that range. Data enters as raw samples, which are binned
 * here, or as ready-made bins; both routes set the data bounds, then the marked range, then
 * cumulative counts, and finish by resetting the view to the whole data range. Pointer handling
 * and painting share one pair of conversions between values and pixels, based on the current view
 * window. Pointer moves report a provisional range, and the button release settles it, re-centres
 * the focus view and reports the final range if it really changed. A feed that cannot be drawn
 * empties the widget and leaves a message in place of the plot.
 */
#include "ui/common/widgets/HistogramWidget.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace ui {

namespace {

// Smallest width, in data units, accepted for a marked range. It also serves as the tolerance
// below which two reported ranges count as the same.
constexpr double kMinSpan = 1e-6;
constexpr double kLeftRightInset = 8.0;
constexpr double kTopBottomInset = 24.0;
// Handles can be caught up to 6 pixels to either side, and up to 10 pixels above or below the
// plot.
constexpr double kHandleGrab = 6.0;
constexpr double kHandleReach = 10.0;
// 97 points make 96 equal steps along the transfer curve, both ends included.
constexpr int kCurvePoints = 97;

// Copies the bit pattern, since reading a double through an integer pointer would be undefined
// behaviour. Values that compare equal can still differ here: 0.0 and -0.0 have different bits.
quint64 bitsOf(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}


// Inverts each channel of the background, so a white base gives black lines and labels and a dark
// theme gives light ones.
QColor outlineColour(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Base);
    return QColor(255 - base.red(), 255 - base.green(), 255 - base.blue());
}

}  // namespace

std::pair<QString, QString> histogramRangeTexts(double low, double high)
{
    // Four significant digits at least; more when the pair's span needs them to show the two
    // ends apart, and whole numbers below ten million without an exponent.
    const auto order = [](double v) { return v != 0.0 && std::isfinite(v) ? int(std::floor(std::log10(std::abs(v)))) : 0; };
    // The larger end decides the magnitude. Zero and non-finite ends count as order 0, because
    // their logarithm could not be converted to an int.
    const int magnitude = std::max(order(low), order(high));
    // The 'g' format switches to an exponent once the magnitude reaches the digit count, so
    // 1234567 (magnitude 6) needs 7 digits to stay whole. Small magnitudes fall back to four.
    int digits = std::max(4, std::min(magnitude, 6) + 1);
    const double span = std::abs(high - low);
    // For 1000.25 and 1000.5 the magnitude is 3 and the span 0.25 has order -1, so 3 + 1 + 2 = 6
    // digits are used and the ends read 1000.25 and 1000.5. Four digits would print 1000 for the
    // first.
    if (span > 0.0 && std::isfinite(span))
        digits = std::max(digits, magnitude - order(span) + 2);
    // 17 significant digits already tell any two doubles apart, so more would add nothing.
    digits = std::min(digits, 17);
    return {QString::number(low, 'g', digits), QString::number(high, 'g', digits)};
}

// Hashes the samples by bit pattern and position, so setValues can tell whether a buffer at a
// known address still holds the same content. All arithmetic is unsigned and wraps by definition.
quint64 histogramFingerprint(const double* values, qsizetype count)
{
    constexpr quint64 kPrime = 0x100000001b3ull;
    constexpr quint64 kGolden = 0x9e3779b97f4a7c15ull;
    // Must stay odd: only an odd factor keeps the multiplication reversible modulo 2^64, which the
    // lanes below depend on.
    constexpr quint64 kMul = 0xff51afd7ed558ccdull;
    // The count seeds every lane, so buffers of different length start from different states.
    quint64 h = static_cast<quint64>(count) * kPrime;
    if (!values || count <= 0)
        return h;

    // Four independent lanes keep the multiplies overlapping; each step is a bijection of the
    // lane, so changing any single value always changes the result.
    quint64 lane[4] = {h ^ kGolden, h + kGolden, h ^ kMul, h + kMul};
    qsizetype i = 0;
    for (; i + 4 <= count; i += 4) {
        for (int k = 0; k < 4; ++k)
            lane[k] = (lane[k] ^ bitsOf(values[i + k])) * kMul;
    }
    // Takes the one to three values left over when the count is not a multiple of four; k restarts
    // at lane 0 and cannot pass lane 2.
    for (int k = 0; i < count; ++i, ++k)
        lane[k] = (lane[k] ^ bitsOf(values[i])) * kMul;
    for (int k = 0; k < 4; ++k) {
        const quint64 l = lane[k] ^ (lane[k] >> 29);
        h ^= (l + h * 64 + h / 4 + kGolden) + static_cast<quint64>(k);
    }
    // Reading the first and last value is valid because the early return has ruled out a count
    // below one.
    h ^= (h / 4) + bitsOf(values[0]) + h * 64 + kGolden;
    h ^= (h / 4) + bitsOf(values[count - 1]) + h * 64 + kGolden;
    return h;
}

// Feeds the list in 100 bins. The whole list is hashed on each call, and the binning is skipped
// only when address, length and hash all match the previous feed. An empty list ends in the "No
// samples" message; a null widget is ignored.
void updateHistogramFromSamples(HistogramWidget* widget, const QList<double>& samples,
                                const LutColourTable& colours, std::optional<double> low,
                                std::optional<double> high, const QColor& lowColour, const QColor& highColour,
                                bool equalised)
{
    if (!widget)
        return;
    const double* data = samples.constData();
    widget->setValues(data, samples.size(), histogramFingerprint(data, samples.size()), 100, colours, low, high,
                      lowColour, highColour, equalised);
}

HistogramWidget::HistogramWidget(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumHeight(180);
    // Without tracking, Qt sends move events only while a button is held, and the cursor could not
    // change when the pointer hovers over a handle.
    setMouseTracking(true);
}

// The area for bars and curve, leaving room for a line of labels above and below. A 200 by 180
// widget gives a plot of 184 by 132. A widget smaller than its insets yields zero width or height,
// not a negative size, and callers test for that before dividing.
QRectF HistogramWidget::plotRect() const
{
    const QRectF r = QRectF(rect()).adjusted(kLeftRightInset, kTopBottomInset, -kLeftRightInset, -kTopBottomInset);
    return QRectF(r.topLeft(), QSizeF(std::max(0.0, r.width()), std::max(0.0, r.height())));
}

// Drops any gesture in progress without emitting a signal. If new data arrives in the middle of a
// drag, later moves are treated as hovering and the release no longer reports a range.
void HistogramWidget::resetInteraction()
{
    m_panning = false;
    m_selecting = false;
    m_draggingLow = false;
    m_draggingHigh = false;
    m_selection = QRectF();
    m_hoveredHandle = NoHandle;
    unsetCursor();
}

// Bins raw samples and shows them. The scan and binning run only when the buffer differs from the
// cached one, while colours, marks and the equalised flag are applied on each call. The samples
// are read during the call; afterwards the stored pointer is only compared.
void HistogramWidget::setValues(const double* values, qsizetype count, quint64 fingerprint, int binCount,
                                const LutColourTable& colours, std::optional<double> low,
                                std::optional<double> high, const QColor& lowColour, const QColor& highColour,
                                bool equalised)
{
    resetInteraction();
    if (!values || count <= 0 || binCount < 1) {
        clearWithMessage(tr("No samples"));
        return;
    }

    // The address alone would miss a buffer refilled in place, so the caller's fingerprint must
    // reflect the content. On a match the bins, totals and data bounds of the earlier feed are
    // reused as they stand.
    const bool cached = m_cache.valid && m_cache.address == values && m_cache.count == count
                        && m_cache.fingerprint == fingerprint && m_cache.binCount == binCount;
    if (!cached) {
        // Starting with inverted bounds means that input without a single finite value leaves lo
        // above hi, which the test after the loop detects.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        for (qsizetype i = 0; i < count; ++i) {
            const double v = values[i];
            if (std::isfinite(v)) {
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
        }
        if (!(lo <= hi)) {
            clearWithMessage(tr("Invalid values"));
            return;
        }
        // Samples that are all equal would give a zero span and a division by zero. Widening by
        // kMinSpan on both sides turns a constant 5 into 4.999999 to 5.000001 and puts it near the
        // middle of the plot.
        if (hi - lo > kMinSpan) {
            m_dataMin = lo;
            m_dataMax = hi;
        } else {
            m_dataMin = lo - kMinSpan;
            m_dataMax = hi + kMinSpan;
        }

        // Four partial histograms so runs of one bin do not wait on each other's stores.
        std::vector<int> partial(static_cast<size_t>(binCount) * 4, 0);
        const double span = m_dataMax - m_dataMin;
        const double binsD = binCount;
        // Keeps the maximum out of a bin past the end: with 100 bins it gives 99.9999, hence bin
        // 99, where a u of 1.0 would give 100.
        const double lastU = 0.999999;
        for (qsizetype i = 0; i < count; ++i) {
            const double v = values[i];
            // NaN and infinite samples are skipped here as in the scan above, so the totals count
            // finite samples only.
            if (!std::isfinite(v))
                continue;
            // A division, not a reciprocal: values on a bin edge stay in the upper bin.
            const double u = std::clamp((v - m_dataMin) / span, 0.0, lastU);
            const int bin = std::min(static_cast<int>(binsD * u), binCount - 1);
            ++partial[static_cast<size_t>(bin) * 4 + static_cast<size_t>(i & 3)];
        }
        m_bins.resize(binCount);
        for (int b = 0; b < binCount; ++b) {
            const int* p = &partial[static_cast<size_t>(b) * 4];
            m_bins[b] = p[0] + p[1] + p[2] + p[3];
        }
        recomputeTotals();
        // Recorded only once bins and totals are complete, so a hit can rely on both.
        m_cache = {values, count, fingerprint, binCount, true};
    }

    if (m_largest < 1 || m_total < 1) {
        clearWithMessage(tr("No samples"));
        return;
    }
    if (!applyDisplayState(colours, low, high, lowColour, highColour, equalised)) {
        clearWithMessage(tr("Invalid values"));
        return;
    }
    finishFeed();
}

// Shows bins counted elsewhere, taken as equal slices of minimum to maximum. totalCount is only
// checked to be positive; the total used for quantiles and the curve is summed from the bins.
void HistogramWidget::setSampleValues(const QList<int>& binCounts, double minimum, double maximum,
                                      qint64 totalCount, const LutColourTable& colours, std::optional<double> low,
                                      std::optional<double> high, const QColor& lowColour,
                                      const QColor& highColour, bool equalised)
{
    resetInteraction();
    // Bins and bounds are about to be replaced, so a later setValues with the earlier buffer must
    // bin again.
    m_cache.valid = false;
    // Written as a negated comparison so that a NaN bound is rejected too.
    if (binCounts.isEmpty() || !(minimum < maximum) || totalCount <= 0) {
        clearWithMessage(tr("No samples"));
        return;
    }
    // Infinite bounds would give every bin an infinite width.
    if (!std::isfinite(minimum) || !std::isfinite(maximum)) {
        clearWithMessage(tr("Invalid values"));
        return;
    }
    m_dataMin = minimum;
    m_dataMax = maximum;
    if (!applyDisplayState(colours, low, high, lowColour, highColour, equalised)) {
        clearWithMessage(tr("Invalid values"));
        return;
    }
    m_bins = binCounts;
    // Negative counts become zero, since the cumulative counts must never decrease for the binary
    // search in quantile to work.
    for (int& c : m_bins)
        c = std::max(c, 0);
    recomputeTotals();
    if (m_largest > 0 && m_total > 0)
        finishFeed();
    else
        clearWithMessage(tr("No samples"));
}

// Rebuilds the figures derived from m_bins and must run after each change to it. Entry i of
// m_cumulative includes bin i itself: bins 2, 0, 3 give 2, 2, 5, with a total of 5 and a largest
// bin of 3. The running sum is 64-bit, so it can exceed what a single bin holds.
void HistogramWidget::recomputeTotals()
{
    m_cumulative.resize(m_bins.size());
    qint64 running = 0;
    int largest = 0;
    for (qsizetype i = 0; i < m_bins.size(); ++i) {
        running += m_bins[i];
        m_cumulative[i] = running;
        largest = std::max(largest, m_bins[i]);
    }
    m_total = running;
    m_largest = largest;
}

// Last step of a successful feed. It turns the focus view off, even when the bins came from the
// cache, so an owner that wants it must call setFocusEnabled again after feeding.
void HistogramWidget::finishFeed()
{
    m_focus = false;
    m_viewLow = m_dataMin;
    m_viewHigh = m_dataMax;
    m_message.clear();
    m_hasData = true;
    update();
}

// Stores colours and marked range for the current data bounds, which must be set beforehand.
// Returns false when those bounds enclose nothing, and both feeds then clear the widget.
bool HistogramWidget::applyDisplayState(const LutColourTable& colours, std::optional<double> low,
                                        std::optional<double> high, const QColor& lowColour,
                                        const QColor& highColour, bool equalised)
{
    m_equalised = equalised;
    if (!(m_dataMax > m_dataMin))
        return false;
    // A table with fewer than two entries cannot form a gradient, so the two end colours replace
    // it, with black and white standing in for invalid ones.
    if (colours.size() >= 2) {
        m_colours = colours;
    } else {
        m_colours = {lowColour.isValid() ? lowColour.rgb() : qRgb(0, 0, 0),
                     highColour.isValid() ? highColour.rgb() : qRgb(255, 255, 255)};
    }

    double lo = m_dataMin;
    double hi = m_dataMax;
    // Both ends must be given and lie far enough apart; otherwise the whole data range is marked.
    // A NaN end fails the comparison and takes the same path.
    if (low && high && *high - *low > kMinSpan) {
        lo = *low;
        hi = *high;
    }
    lo = std::clamp(lo, m_dataMin, m_dataMax);
    hi = std::clamp(hi, m_dataMin, m_dataMax);
    // Clamping can collapse the range. With data from 0 to 10, a request for -20 to -10 becomes 0
    // to 0 and is reopened to 0 to 0.000001.
    if (!(hi - lo > kMinSpan))
        hi = std::min(m_dataMax, lo + kMinSpan);
    m_markedLow = lo;
    m_markedHigh = hi;
    m_hasMarkedRange = true;
    // A range set by the owner is never reported back as the user's adjustment.
    m_lastReportedValid = true;
    m_lastReportedLow = lo;
    m_lastReportedHigh = hi;
    refreshViewWindow();
    return true;
}

// Recomputes the window that xOfValue and valueAtX map onto the plot. Moves do not call it, so the
// scale stays still under the pointer until the gesture ends.
void HistogramWidget::refreshViewWindow()
{
    if (m_focus) {
        const auto [lo, hi] = focusWindow();
        m_viewLow = lo;
        m_viewHigh = hi;
    } else {
        m_viewLow = m_dataMin;
        m_viewHigh = m_dataMax;
    }
}

// A window a quarter as wide as the marked range, around its centre: marks 20 and 60 in data from
// 0 to 100 give 35 to 45. At a data edge the window is shifted, not narrowed.
std::pair<double, double> HistogramWidget::focusWindow() const
{
    const double span = m_dataMax - m_dataMin;
    if (!(span > 0.0))
        return {m_dataMin, m_dataMax};
    const double centre = (m_markedLow + m_markedHigh) / 2.0;
    const double width = std::min(std::max(kMinSpan, (m_markedHigh - m_markedLow) / 4.0), span);
    const double start = std::max(centre - width / 2.0, m_dataMin);
    if (start + width > m_dataMax)
        return {m_dataMax - width, m_dataMax};
    return {start, start + width};
}

// Empties the widget and leaves the text for paintEvent to show. The data bounds keep their old
// values, so code that uses them has to check m_hasData or the bins first.
void HistogramWidget::clearWithMessage(const QString& text)
{
    resetInteraction();
    m_message = text;
    m_focus = false;
    m_bins.clear();
    m_cumulative.clear();
    m_total = 0;
    m_largest = 0;
    m_hasData = false;
    m_hasMarkedRange = false;
    m_markedLow = m_markedHigh = 0.0;
    m_viewLow = m_viewHigh = 0.0;
    m_lastReportedLow = m_lastReportedHigh = 0.0;
    m_lastReportedValid = false;
    // The bins are gone, so a repeat of the same buffer must not count as a cache hit.
    m_cache.valid = false;
    update();
}

// Turning the focus view on has no effect without data and a marked range of some width, and the
// refused request is not remembered.
void HistogramWidget::setFocusEnabled(bool on)
{
    const bool effective = on && m_hasMarkedRange && m_hasData && m_markedHigh > m_markedLow;
    if (effective == m_focus)
        return;
    m_focus = effective;
    refreshViewWindow();
    update();
}

// Gives the zoomed window while the focus view is active. On false, low and high are left
// untouched.
bool HistogramWidget::focusViewRange(double& low, double& high) const
{
    if (!m_focus || !m_hasData || !m_hasMarkedRange || !std::isfinite(m_viewLow) || !std::isfinite(m_viewHigh)
        || !(m_viewLow < m_viewHigh))
        return false;
    low = m_viewLow;
    high = m_viewHigh;
    return true;
}

// Value below which the given fraction of samples lies, assuming samples are spread evenly inside
// each bin. Needs at least one bin and a positive total, which percentileRange checks. With bins
// 2, 0, 3 over 0 to 3, fraction 0.5 gives target 2, lands in the third bin with part 0 and returns
// 2.
double HistogramWidget::quantile(double fraction) const
{
    const qsizetype bins = m_bins.size();
    fraction = std::clamp(fraction, 0.0, 1.0);
    const qint64 target = static_cast<qint64>(std::floor(static_cast<double>(m_total - 1) * fraction));
    // The first bin whose cumulative count exceeds the zero-based target holds that sample. Empty
    // bins repeat the count before them, so the search passes over them.
    const auto it = std::upper_bound(m_cumulative.begin(), m_cumulative.end(), target);
    if (it == m_cumulative.end())
        return m_dataMax;
    const qsizetype i = it - m_cumulative.begin();
    const qint64 before = i > 0 ? m_cumulative[i - 1] : 0;
    const int count = m_bins[i];
    const double part =
        std::clamp(static_cast<double>(target - before) / (count < 2 ? 1.0 : static_cast<double>(count)), 0.0, 1.0);
    const double width = (m_dataMax - m_dataMin) / static_cast<double>(bins);
    return m_dataMin + static_cast<double>(i) / static_cast<double>(bins) * (m_dataMax - m_dataMin) + part * width;
}

// Central range holding the given percentage of samples, with the rest split evenly between both
// tails: 95 uses the quantiles 0.025 and 0.975. A percentage of 0 makes both ends equal and
// returns false. The outputs are written only on success.
bool HistogramWidget::percentileRange(double percentage, double& low, double& high) const
{
    if (m_bins.isEmpty() || m_cumulative.isEmpty() || m_total <= 0 || !(m_dataMax > m_dataMin)
        || std::isnan(percentage))
        return false;
    const double q = std::clamp(percentage / 100.0, 0.0, 1.0);
    const double t = (1.0 - q) / 2.0;
    const double lo = quantile(t);
    const double hi = quantile(1.0 - t);
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi))
        return false;
    low = lo;
    high = hi;
    return true;
}

// Share of samples up to a value, from 0 to 1, rising linearly inside each bin. With bins 2, 0, 3
// over 0 to 3, the value 2.5 lies halfway through the third bin and gives (3 * 0.5 + 2) / 5 = 0.7.
double HistogramWidget::cumulativeAt(double value) const
{
    const qsizetype bins = m_bins.size();
    if (bins == 0 || m_total <= 0)
        return 0.0;
    const double span = m_dataMax - m_dataMin;
    value = std::clamp(value, m_dataMin, m_dataMax);
    const double u = std::clamp((value - m_dataMin) / span, 0.0, 0.999999);
    const qsizetype m = std::clamp<qsizetype>(static_cast<qsizetype>(static_cast<double>(bins) * u), 0, bins - 1);
    const double before = m > 0 ? static_cast<double>(m_cumulative[m - 1]) : 0.0;
    const double total = static_cast<double>(m_total);
    // An empty bin adds nothing, so the curve stays flat across it.
    if (m_bins[m] == 0)
        return before / total;
    const double binLow = m_dataMin + static_cast<double>(m) / static_cast<double>(bins) * span;
    const double position = std::clamp((value - binLow) / (span / static_cast<double>(bins)), 0.0, 1.0);
    return (m_bins[m] * position + before) / total;
}

// Colour for a data value, interpolated in the table across the marked range; values outside it
// take the nearest end colour. With a black and white table, a value a quarter of the way in gives
// grey level 64.
QColor HistogramWidget::barColour(double value) const
{
    if (m_colours.isEmpty())
        return palette().color(QPalette::Highlight);
    // A range of zero width would divide by zero, so a width of 1 stands in.
    const double width = m_markedHigh - m_markedLow > 0.0 ? m_markedHigh - m_markedLow : 1.0;
    const double t = std::clamp((value - m_markedLow) / width, 0.0, 1.0);
    const int n = static_cast<int>(m_colours.size());
    const double x = (n - 1) * (std::isnan(t) ? 0.0 : t);
    const int i0 = std::clamp(static_cast<int>(std::floor(x)), 0, n - 1);
    // At the top end i0 is already the last entry, so its neighbour is capped to the same one.
    const int i1 = std::min(i0 + 1, n - 1);
    const double f = x - i0;
    const QRgb a = m_colours.at(i0);
    const QRgb b = m_colours.at(i1);
    auto mix = [f](int ca, int cb) { return static_cast<int>(std::lround(ca + (cb - ca) * f)); };
    return QColor(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
}

// When true, no handles are drawn and none can be grabbed, so a left drag across the plot starts a
// selection even at its edges. The tolerance is a millionth of the data range, but at least 1e-6.
bool HistogramWidget::markedIsWholeRange() const
{
    const double tolerance = std::max((m_dataMax - m_dataMin) * 1e-6, 1e-6);
    return std::abs(m_markedLow - m_dataMin) <= tolerance && std::abs(m_markedHigh - m_dataMax) <= tolerance;
}

// Plot positions follow the view window, so in the focus view the curve, the labels and the
// pointer all work in the zoomed scale the bars are drawn in. Without the focus view the window
// is the data range.
double HistogramWidget::xOfValue(double value) const
{
    const QRectF plot = plotRect();
    const double span = m_viewHigh - m_viewLow;
    if (!(span > 0.0))
        return plot.left();
    const double f = (value - m_viewLow) / span;
    // In the focus view the marks usually lie outside the window and must keep their true
    // distance, or the curve would bend at the plot edge. For a view of 35 to 45, a mark at 20
    // gives f = -1.5, well left of the plot.
    return plot.left() + (m_focus ? f : std::clamp(f, 0.0, 1.0)) * plot.width();
}

// Inverse of xOfValue for positions inside the plot; others count as the nearest edge. With the
// plot starting at 8 and 184 wide, x = 54 in a view of 0 to 100 gives 25. In the focus view the
// result therefore stays within the visible window.
double HistogramWidget::valueAtX(double x) const
{
    const QRectF plot = plotRect();
    if (!(plot.width() > 0.0))
        return m_dataMin;
    const double f = (std::clamp(x, plot.left(), plot.right()) - plot.left()) / plot.width();
    return std::clamp(m_viewLow + f * (m_viewHigh - m_viewLow), m_dataMin, m_dataMax);
}

int HistogramWidget::hitHandle(const QPointF& pos) const
{
    if (!m_hasMarkedRange || markedIsWholeRange() || !(m_dataMax > m_dataMin))
        return NoHandle;
    const QRectF plot = plotRect();
    if (pos.y() < plot.top() - kHandleReach || pos.y() > plot.bottom() + kHandleReach)
        return NoHandle;
    // The low handle is tested first and wins where both are within reach.
    if (std::abs(pos.x() - xOfValue(m_markedLow)) <= kHandleGrab)
        return LowHandle;
    if (std::abs(pos.x() - xOfValue(m_markedHigh)) <= kHandleGrab)
        return HighHandle;
    return NoHandle;
}

// Starts one of three gestures: the right button pans the marked range, the left button drags a
// handle or, elsewhere in the plot, opens a selection. Other presses go to the base class, which
// lets the parent widget have them.
void HistogramWidget::mousePressEvent(QMouseEvent* event)
{
    if (!m_hasData || !m_hasMarkedRange) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->position();
    const QRectF plot = plotRect();
    if (event->button() == Qt::RightButton && plot.contains(pos)) {
        m_panning = true;
        m_pressPoint = pos;
        // The pan is measured from these starting marks on each move, so after overshooting an
        // edge the range returns to its place when the pointer does.
        m_panStartLow = m_markedLow;
        m_panStartHigh = m_markedHigh;
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // Handles are tried before the plot area, since a press on one is normally inside the plot
        // as well and would otherwise begin a selection.
        const int handle = hitHandle(pos);
        if (handle != NoHandle) {
            m_draggingLow = handle == LowHandle;
            m_draggingHigh = handle == HighHandle;
            setCursor(Qt::SplitHCursor);
            event->accept();
            return;
        }
        if (plot.contains(pos)) {
            m_selecting = true;
            const double x = std::clamp(pos.x(), plot.left(), plot.right());
            m_pressPoint = QPointF(x, pos.y());
            m_selection = QRectF(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            setCursor(Qt::CrossCursor);
            update();
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void HistogramWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_hasData || !m_hasMarkedRange) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF pos = event->position();
    const QRectF plot = plotRect();
    if (m_draggingLow || m_draggingHigh) {
        const double value = valueAtX(pos.x());
        // Each handle stops kMinSpan short of the other, so they cannot cross. The inner max and
        // min keep the bounds given to std::clamp in order, which it requires.
        if (m_draggingLow)
            m_markedLow = std::clamp(value, m_dataMin, std::max(m_dataMin, m_markedHigh - kMinSpan));
        else
            m_markedHigh = std::clamp(value, std::min(m_dataMax, m_markedLow + kMinSpan), m_dataMax);
        // Provisional value, sent on each move. The last reported range stays as it was until
        // finishAdjustment, which compares against it.
        emit rangeAdjusting(m_markedLow, m_markedHigh);
        update();
    } else if (m_panning) {
        const double span = m_dataMax - m_dataMin;
        const double width = m_panStartHigh - m_panStartLow;
        if (plot.width() > 0.0 && width > 0.0 && span > 0.0) {
            // Pixels are scaled by the view span, so the range keeps pace with the pointer. With 0
            // to 100 shown on 200 pixels, moving 50 pixels right shifts a range of 20 to 60 to 45
            // to 85.
            const double shifted =
                m_panStartLow + (pos.x() - m_pressPoint.x()) / plot.width() * (m_viewHigh - m_viewLow);
            // The width is kept, so the range stops at the data edge without shrinking. A range as
            // wide as the data has no room to move, and clamping it could reverse the bounds.
            const double low = width >= span ? m_dataMin : std::clamp(shifted, m_dataMin, m_dataMax - width);
            m_markedLow = low;
            m_markedHigh = low + width;
            emit rangeAdjusting(m_markedLow, m_markedHigh);
            update();
        }
    } else if (m_selecting) {
        const double x = std::clamp(pos.x(), plot.left(), plot.right());
        // Normalised because the pointer may move left of the point where the press began.
        m_selection = QRectF(QPointF(m_pressPoint.x(), plot.top()), QPointF(x, plot.bottom())).normalized();
        update();
    } else {
        const int handle = hitHandle(pos);
        if (handle != m_hoveredHandle) {
            m_hoveredHandle = handle;
            if (handle != NoHandle)
                setCursor(Qt::SplitHCursor);
            else
                unsetCursor();
        }
    }
    event->accept();
}

void HistogramWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_hasData || !m_hasMarkedRange) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Remembered before the flags are cleared, as the cursor update below still needs it.
    const bool dragging = m_draggingLow || m_draggingHigh;
    if ((event->button() == Qt::LeftButton && dragging) || (event->button() == Qt::RightButton && m_panning)) {
        m_draggingLow = m_draggingHigh = false;
        m_panning = false;
        unsetCursor();
        finishAdjustment();
        if (dragging) {
            // The pointer normally still rests on the handle, so the split cursor is restored at
            // once without waiting for the next move.
            m_hoveredHandle = hitHandle(event->position());
            if (m_hoveredHandle != NoHandle)
                setCursor(Qt::SplitHCursor);
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        unsetCursor();
        // Both edges were kept inside the plot while moving.
        const QRectF chosen = m_selection.normalized();
        m_selection = QRectF();
        const double low = valueAtX(chosen.left());
        const double high = valueAtX(chosen.right());
        // A selection narrower than 4 pixels counts as a click and leaves the marked range alone.
        if (chosen.width() >= 4.0 && high - low > kMinSpan) {
            m_markedLow = low;
            m_markedHigh = high;
            finishAdjustment();
        } else {
            update();
        }
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HistogramWidget::leaveEvent(QEvent* event)
{
    // Qt keeps sending moves and the release to the pressed widget while a button is down, so a
    // gesture must survive the pointer leaving the widget.
    if (!m_panning && !m_selecting && !m_draggingLow && !m_draggingHigh) {
        m_selection = QRectF();
        m_hoveredHandle = NoHandle;
        unsetCursor();
        update();
    }
    QWidget::leaveEvent(event);
}

// Ends a gesture: brings the marks back inside the data with at least the minimum width, then
// reports them unless they match the last reported range.
void HistogramWidget::finishAdjustment()
{
    if (!m_hasMarkedRange)
        return;
    const double span = m_dataMax - m_dataMin;
    if (span > 0.0) {
        m_markedLow = std::clamp(m_markedLow, m_dataMin, m_dataMax);
        m_markedHigh = std::clamp(m_markedHigh, m_dataMin, m_dataMax);
        // The low end is moved down first when it sits too close to the maximum, so the widened
        // range still fits inside the data.
        if (m_markedHigh - m_markedLow < kMinSpan) {
            const double m = std::min(span, kMinSpan);
            m_markedLow = std::clamp(m_markedLow, m_dataMin, m_dataMax - m);
            m_markedHigh = m_markedLow + m;
        }
    } else {
        m_markedLow = m_dataMin;
        m_markedHigh = m_dataMax;
    }

    // Releasing a handle that was not moved, or was brought back to where it started, emits
    // nothing. The focus window is still refreshed, as the marks may have shifted by less than the
    // tolerance.
    if (m_lastReportedValid && std::abs(m_markedLow - m_lastReportedLow) <= kMinSpan
        && std::abs(m_markedHigh - m_lastReportedHigh) <= kMinSpan) {
        if (m_focus)
            refreshViewWindow();
    } else {
        // Stored before the signal, so a slot that feeds the widget again has its own range kept
        // as the last reported one. The view is refreshed first as well, so focusViewRange called
        // from a slot returns the new window.
        m_lastReportedValid = true;
        m_lastReportedLow = m_markedLow;
        m_lastReportedHigh = m_markedHigh;
        refreshViewWindow();
        emit rangeAdjustFinished(m_markedLow, m_markedHigh);
    }
    update();
}

// Paints back to front: bars, shading and handles, frame, curve, labels. Bars and curve are
// clipped to the plot because the focus view lets them run past it.
void HistogramWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    painter.setRenderHint(QPainter::Antialiasing, true);

    const bool drawable = m_message.isEmpty() && m_hasData && m_hasMarkedRange && !m_bins.isEmpty() && m_largest > 0;
    if (!drawable) {
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter, m_message.isEmpty() ? tr("No data") : m_message);
        return;
    }
    const QRectF plot = plotRect();
    if (!(plot.width() > 0.0) || !(plot.height() > 0.0)) {
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter, tr("Not enough space"));
        return;
    }

    const QColor highlight = pal.color(QPalette::Highlight);
    const QColor outline = outlineColour(pal);
    const int bins = static_cast<int>(m_bins.size());
    const double span = m_dataMax - m_dataMin;
    const double binSpan = span / bins;

    // Bars.
    painter.save();
    painter.setClipRect(plot);
    painter.setPen(Qt::NoPen);
    const double viewSpan = m_viewHigh - m_viewLow;
    for (int i = 0; i < bins; ++i) {
        const int count = m_bins[i];
        if (count < 1)
            continue;
        // Heights are relative to the fullest bin, which reaches the top of the plot.
        const double height = plot.height() * count / m_largest;
        const double lower = m_dataMin + i * binSpan;
        double left = 0.0;
        double width = 0.0;
        if (!m_focus) {
            // Half a pixel is left free on each side of a bar. With 100 bins on 200 pixels each
            // slot is 2 wide and its bar 1, which is also the minimum width.
            left = plot.left() + i * (plot.width() / bins) + 0.5;
            width = std::max(plot.width() / bins - 1.0, 1.0);
        } else {
            const double upper = lower + binSpan;
            // Bins wholly outside the window are skipped; those that straddle its edge are drawn
            // and cut by the clip.
            if (!(viewSpan > 0.0) || upper < m_viewLow || lower > m_viewHigh)
                continue;
            const double x0 = plot.left() + (lower - m_viewLow) / viewSpan * plot.width();
            const double x1 = plot.left() + (upper - m_viewLow) / viewSpan * plot.width();
            left = x0 + 0.5;
            width = std::max(x1 - 0.5 - left, 1.0);
        }
        painter.setBrush(barColour(lower + binSpan / 2.0));
        painter.drawRoundedRect(QRectF(left, plot.bottom() - height, width, height), 2.0, 2.0);
    }
    painter.restore();

    // Shading outside the range and the two handles.
    const double xLow = xOfValue(m_markedLow);
    const double xHigh = xOfValue(m_markedHigh);
    if (!m_focus && !markedIsWholeRange()) {
        QColor shade = highlight;
        shade.setAlpha(36);
        painter.fillRect(QRectF(QPointF(plot.left(), plot.top()), QPointF(xLow, plot.bottom())), shade);
        painter.fillRect(QRectF(QPointF(xHigh, plot.top()), QPointF(plot.right(), plot.bottom())), shade);
        painter.setPen(QPen(highlight, 1.0));
        painter.drawLine(QPointF(xLow, plot.top()), QPointF(xLow, plot.bottom()));
        painter.drawLine(QPointF(xHigh, plot.top()), QPointF(xHigh, plot.bottom()));
    }

    painter.setPen(QPen(outline, 1.0));
    painter.setBrush(Qt::NoBrush);
    // The right and bottom edges are drawn one pixel further in, keeping the frame inside the
    // plot.
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    // Transfer curve (in the focus view it runs past the window and is clipped).
    painter.save();
    painter.setClipRect(plot);
    if (xLow < xHigh) {
        const double c0 = cumulativeAt(m_markedLow);
        const double c1 = cumulativeAt(m_markedHigh);
        // With next to no samples between the marks, the division below would blow up, so the
        // straight line is drawn instead.
        const bool equalisedCurve = m_equalised && c1 - c0 > 1e-6;
        QPainterPath path;
        for (int i = 0; i < kCurvePoints; ++i) {
            const double s = static_cast<double>(i) / (kCurvePoints - 1);
            // The plain curve is a straight line from the bottom at the low mark to the top at the
            // high mark. The equalised one rescales the cumulative share to the same ends: with
            // shares 0.1 and 0.9 at the marks, a share of 0.7 is drawn at height 0.75.
            double h = s;
            if (equalisedCurve)
                h = std::clamp((cumulativeAt(m_markedLow + s * (m_markedHigh - m_markedLow)) - c0) / (c1 - c0), 0.0, 1.0);
            const QPointF p(xLow + s * (xHigh - xLow), plot.bottom() - h * plot.height());
            if (i == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        QColor curve = highlight;
        curve.setAlpha(215);
        painter.setPen(QPen(curve, 2.0));
        painter.drawPath(path);
    }
    painter.restore();

    // The value window above the plot.
    const QFontMetricsF metrics(font());
    painter.setPen(outline);
    const double topBaseline = plot.top() - 6.0;
    const auto [viewLowText, viewHighText] = histogramRangeTexts(m_viewLow, m_viewHigh);
    painter.drawText(QPointF(plot.left(), topBaseline), viewLowText);
    painter.drawText(QPointF(plot.right() - metrics.horizontalAdvance(viewHighText), topBaseline), viewHighText);

    if (m_selecting && !m_selection.isNull()) {
        const QRectF sel = m_selection.normalized();
        QColor fill = highlight;
        fill.setAlpha(48);
        painter.fillRect(sel, fill);
        painter.setPen(QPen(highlight, 1.0));
        painter.drawRect(sel);
    }

    // The marked range below the plot, labels kept apart and inside the plot.
    painter.setPen(outline);
    const double baseline = plot.bottom() + metrics.height();
    const auto [lowText, highText] = histogramRangeTexts(m_markedLow, m_markedHigh);
    const double lowWidth = metrics.horizontalAdvance(lowText);
    const double highWidth = metrics.horizontalAdvance(highText);
    // Shifts a label back inside the plot. One wider than the plot starts at its left edge, and
    // the max keeps the clamp bounds in order.
    auto inside = [&plot](double x, double width) {
        return std::clamp(x, plot.left(), std::max(plot.left(), plot.right() - width));
    };
    double lowX = inside(xLow - lowWidth / 2.0, lowWidth);
    double highX = inside(xHigh - highWidth / 2.0, highWidth);
    constexpr double gap = 6.0;
    // Overlapping labels are first separated by moving the high one right. With both 20 wide and
    // starting at 20 and 30, the high one moves to 46, if the plot reaches that far. When the
    // right edge stops it too early, the low label moves left.
    if (highX < lowX + lowWidth + gap) {
        highX = std::min(lowX + lowWidth + gap, plot.right() - highWidth);
        if (highX < lowX + lowWidth + gap)
            lowX = std::max(plot.left(), highX - (lowWidth + highWidth + gap));
    }
    // If there is still no room for two labels, they are joined into one text centred between the
    // marks.
    if (highX < lowX + lowWidth + gap) {
        const QString both = QStringLiteral("%1 - %2").arg(lowText, highText);
        const double width = metrics.horizontalAdvance(both);
        painter.drawText(QPointF(inside((xLow + xHigh) / 2.0 - width / 2.0, width), baseline), both);
    } else {
        painter.drawText(QPointF(lowX, baseline), lowText);
        painter.drawText(QPointF(highX, baseline), highText);
    }
}

}  // namespace ui
