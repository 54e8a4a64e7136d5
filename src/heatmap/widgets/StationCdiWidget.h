#pragma once

#include <QList>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QTableWidget>
#include <QWidget>

#include <limits>

namespace core {
struct StationSeries;
}

namespace ui {

// A layer as the panel shows it: depths below the station's reference RL, worked out in double
// precision from the station's layers.
struct DepthLayer {
    double top = std::numeric_limits<double>::quiet_NaN();
    double bottom = std::numeric_limits<double>::quiet_NaN();
    double value = std::numeric_limits<double>::quiet_NaN();
};

// One station's CDI layers as a depth column: a bar per layer whose length and colour follow
// its value, depth increasing downwards. Reports depth, RL and value under the pointer.
class StationCdiWidget : public QWidget {
    Q_OBJECT
public:
    explicit StationCdiWidget(QWidget* parent = nullptr);

    // Layers in depths (metres, positive down); RL = referenceElevation - depth.
    void setLayers(const QList<DepthLayer>& layers, double referenceElevation);
    void setColourMapping(const QList<QRgb>& colourTable, double valueMin, double valueMax, bool clamped,
                          const QString& valueLabel);
    void clear(const QString& message);

    const QList<DepthLayer>& layers() const { return m_layers; }
    bool hasData() const { return m_hasData; }
    QString message() const { return m_message; }
    double referenceElevation() const { return m_referenceElevation; }
    bool isPlotValid() const { return m_plotValid; }
    QRectF plotRect() const { return m_plotRect; }

signals:
    void hoverInfoChanged(bool hasValue, double depth, double rl, double displayValue);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void endHover();

    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    QList<DepthLayer> m_layers;
    QList<QRgb> m_colourTable;
    double m_valueMin = 0.0;
    double m_valueMax = 1.0;
    bool m_clamped = false;
    bool m_hasData = false;
    QString m_message;
    QString m_valueLabel;
    double m_referenceElevation = kNaN;
    bool m_plotValid = false;
    QRectF m_plotRect;
    double m_depthMin = 0.0, m_depthMax = 1.0;
    double m_plotValueMin = 0.0, m_plotValueMax = 1.0;
    bool m_hovering = false;
};

// The station's layers with their depths and its DOI diagnostic series, one column per series.
class CdiDiagnosticsTable : public QTableWidget {
    Q_OBJECT
public:
    explicit CdiDiagnosticsTable(QWidget* parent = nullptr);
};

// Refills the table: one row per layer or series point, whichever is more; hidden without series.
void fillCdiDiagnosticsTable(QTableWidget* table, const QList<core::StationSeries>& series,
                             const QList<DepthLayer>& layers);

}  // namespace ui
