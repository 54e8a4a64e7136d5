#pragma once

#include "maps/MeasureCursorMetrics.h"

#include <QObject>

#include <functional>

class QWidget;

namespace ui {

// Measuring tool of a view that shows data at a known scale. A child of its target, owned by Qt
// parenthood. For now it measures nothing and every event of the target passes through.
class MeasureCursor : public QObject {
    Q_OBJECT
public:
    MeasureCursor(QWidget* target, std::function<MeasureCursorMetrics()> metrics, int holdMs);

    MeasureCursorMetrics currentMetrics() const;
    int holdMs() const { return m_holdMs; }

private:
    std::function<MeasureCursorMetrics()> m_metrics;
    int m_holdMs = 0;
};

}  // namespace ui
