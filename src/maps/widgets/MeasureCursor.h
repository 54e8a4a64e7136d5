#pragma once

#include "maps/MeasureCursorMetrics.h"

#include <QObject>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <functional>

class QFontMetricsF;
class QPainter;

namespace ui {

// Middle-button measuring tool of a view that shows data at a known scale. Holding the middle
// button still for the hold time shows a compass, distance rings and a read-out; a short click or
// an immediate drag is handed back to the target untouched. A child of its target.
class MeasureCursor : public QObject {
    Q_OBJECT
public:
    enum State { Idle = 0, Armed = 1, Measuring = 2 };

    // The transparent drawing surface over the target.
    class Overlay : public QWidget {
    public:
        explicit Overlay(QWidget* parent);

        QPointF anchor;
        QPointF current;
        bool hasCurrent = false;
        MeasureCursorMetrics metrics;

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    MeasureCursor(QWidget* target, std::function<MeasureCursorMetrics()> metricsProvider, int holdMs);

    bool eventFilter(QObject* object, QEvent* event) override;

    State state() const { return m_state; }
    Overlay* overlay() const { return m_overlay; }
    int holdMs() const { return m_holdTimer.interval(); }
    MeasureCursorMetrics currentMetrics() const
    {
        return m_metricsProvider ? m_metricsProvider() : MeasureCursorMetrics{};
    }

    static bool isValid(const MeasureCursorMetrics& metrics);
    // Distance between rings in data units for a tenth of the smaller extent, rounded down in
    // the 1-2-5 series; 1 when that is not a positive number.
    static double ringStep(double tenthOfExtent);
    // "<distance><suffix>  Az <azimuth>°" in azimuth mode, else the slope "…°".
    static QString readout(const QPointF& anchor, const QPointF& current, const MeasureCursorMetrics& metrics);
    // The box of a tag whose bottom-left corner is at point, moved back inside area.
    static QRectF tagRect(const QFontMetricsF& fontMetrics, const QString& text, const QPointF& point,
                          const QRectF& area);
    static void paintMeasurement(QPainter& painter, const QRectF& rect, const QPointF& anchor,
                                 const QPointF& current, bool hasCurrent, const MeasureCursorMetrics& metrics);

private:
    void holdElapsed();
    void cancel();
    void abortAndReplay();

    QWidget* m_target = nullptr;
    Overlay* m_overlay = nullptr;
    std::function<MeasureCursorMetrics()> m_metricsProvider;
    QTimer m_holdTimer;
    State m_state = Idle;
    bool m_replaying = false;
    QPointF m_pressPosition;
    QPointF m_pressGlobalPosition;
    Qt::MouseButtons m_pressButtons;
    Qt::KeyboardModifiers m_pressModifiers;
};

}  // namespace ui
