#pragma once

#include "heatmap/ColourTable.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

namespace ui {

// The value histogram of a Colour Mapping panel: bars in the display's palette, the colour
// range as two draggable handles (right button pans the range, left button draws a new one),
// the transfer curve (linear or equalised) and a focus view on the middle of the range.
class HistogramWidget : public QWidget {
    Q_OBJECT

public:
    explicit HistogramWidget(QWidget* parent = nullptr);

    // Bins raw values. The histogram is rebuilt only when the array, count, fingerprint or bin
    // count differ from the last call; otherwise only colours and range are applied again.
    void setValues(const double* values, qsizetype count, quint64 fingerprint, int binCount,
                   const LutColourTable& colours, std::optional<double> low, std::optional<double> high,
                   const QColor& lowColour, const QColor& highColour, bool equalised);
    // Takes counts already binned over [minimum, maximum].
    void setSampleValues(const QList<int>& binCounts, double minimum, double maximum, qint64 totalCount,
                         const LutColourTable& colours, std::optional<double> low, std::optional<double> high,
                         const QColor& lowColour, const QColor& highColour, bool equalised);
    void clearWithMessage(const QString& text);
    void setFocusEnabled(bool on);

    // The range holding the given percentage of the counts, centred on the median.
    bool percentileRange(double percentage, double& low, double& high) const;
    // The value window the focus view shows; false when the focus view is off.
    bool focusViewRange(double& low, double& high) const;

    // State, for owners and tests.
    const QList<int>& binCounts() const { return m_bins; }
    double dataMinimum() const { return m_dataMin; }
    double dataMaximum() const { return m_dataMax; }
    QString message() const { return m_message; }
    bool hasData() const { return m_hasData; }
    bool hasMarkedRange() const { return m_hasMarkedRange; }
    double markedLow() const { return m_markedLow; }
    double markedHigh() const { return m_markedHigh; }
    bool isFocusEnabled() const { return m_focus; }
    // The colours the bars are drawn in.
    const LutColourTable& colourTable() const { return m_colours; }
    QRectF plotRect() const;

signals:
    void rangeAdjusting(double minValue, double maxValue);
    void rangeAdjustFinished(double minValue, double maxValue);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum Handle { NoHandle = 0, LowHandle = 1, HighHandle = 2 };

    void resetInteraction();
    bool applyDisplayState(const LutColourTable& colours, std::optional<double> low, std::optional<double> high,
                           const QColor& lowColour, const QColor& highColour, bool equalised);
    void finishFeed();
    void recomputeTotals();
    void refreshViewWindow();
    std::pair<double, double> focusWindow() const;
    double quantile(double fraction) const;
    double cumulativeAt(double value) const;
    QColor barColour(double value) const;
    bool markedIsWholeRange() const;
    int hitHandle(const QPointF& pos) const;
    double valueAtX(double x) const;
    double xOfValue(double value) const;
    void finishAdjustment();

    QList<int> m_bins;
    QList<qint64> m_cumulative;
    qint64 m_total = 0;
    int m_largest = 0;
    double m_dataMin = 0.0;
    double m_dataMax = 0.0;
    LutColourTable m_colours;
    QString m_message;
    bool m_hasData = false;
    double m_markedLow = 0.0;
    double m_markedHigh = 0.0;
    bool m_hasMarkedRange = false;
    bool m_panning = false;
    bool m_selecting = false;
    QPointF m_pressPoint;
    double m_panStartLow = 0.0;
    double m_panStartHigh = 0.0;
    QRectF m_selection;
    bool m_lastReportedValid = false;
    double m_lastReportedLow = 0.0;
    double m_lastReportedHigh = 0.0;
    int m_hoveredHandle = NoHandle;
    bool m_draggingLow = false;
    bool m_draggingHigh = false;
    bool m_equalised = false;
    bool m_focus = false;
    double m_viewLow = 0.0;
    double m_viewHigh = 0.0;

    struct InputCache {
        const double* address = nullptr;
        qsizetype count = 0;
        quint64 fingerprint = 0;
        int binCount = 0;
        bool valid = false;
    } m_cache;
};

// The texts of a pair of range ends the histogram shows (the value window above it, the marked
// range below): as many digits as tell the two apart, at least four, no exponent below ten million.
std::pair<QString, QString> histogramRangeTexts(double low, double high);

// A fingerprint of every value of an array: a change to any one value changes it.
quint64 histogramFingerprint(const double* values, qsizetype count);

// Feeds the histogram 100 bins of the samples, fingerprinted so that an unchanged list is not
// binned again.
void updateHistogramFromSamples(HistogramWidget* widget, const QList<double>& samples,
                                const LutColourTable& colours, std::optional<double> low,
                                std::optional<double> high, const QColor& lowColour, const QColor& highColour,
                                bool equalised);

}  // namespace ui
