#include "maps/widgets/MeasureCursor.h"

#include <QWidget>

namespace ui {

MeasureCursor::MeasureCursor(QWidget* target, std::function<MeasureCursorMetrics()> metrics, int holdMs)
    : QObject(target), m_metrics(std::move(metrics)), m_holdMs(holdMs)
{
}

MeasureCursorMetrics MeasureCursor::currentMetrics() const
{
    return m_metrics ? m_metrics() : MeasureCursorMetrics{};
}

}  // namespace ui
