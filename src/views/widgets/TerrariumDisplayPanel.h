#pragma once

// The controls that turn Terrarium elevation tiles into a coloured, optionally sun-shaded
// basemap: display switch, colour mapping with histogram, and sun shading. The panel owns no
// tiles; its owner asks it to render them and re-renders when tilesUpdateRequested is emitted.

#include "maps/MapTiles.h"
#include "views/TerrariumRendering.h"

#include <QList>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class QCheckBox;
class QDoubleSpinBox;
class QPushButton;

namespace ui {

class SunAzimuthSpinBox;
class SunDirectionPadWidget;
struct ColourMappingPanelWidgets;

class TerrariumDisplayPanel : public QWidget {
    Q_OBJECT
public:
    explicit TerrariumDisplayPanel(const QString& objectNamePrefix, QWidget* parent = nullptr);
    ~TerrariumDisplayPanel() override;

    bool isDisplayEnabled() const;
    TerrariumDisplayOptions displayOptions() const;
    SunShadingSettings shadingSettings() const;
    // Replaces the tiles' images by their relief; false with the reason in *error, nothing changed.
    bool renderTiles(QList<MapTile>& tiles, QString* error);
    void clearElevationValues();
    void setSourceAvailable(bool available);
    QVariantMap saveState() const;
    void restoreState(const QVariantMap& state);

    const QList<double>& sampleValues() const { return m_samples; }
    std::optional<std::pair<double, double>> manualRange() const { return m_manualRange; }

signals:
    void tilesUpdateRequested();

private:
    void selectPalette(const QString& path);
    void browsePalette();
    void applyPercentile(double percentage);
    void applyAutoRange();
    QList<double> rangeValues() const;
    void setManualRange(double low, double high);

    QString m_prefix;
    QCheckBox* m_displayCheck = nullptr;
    QWidget* m_content = nullptr;
    std::unique_ptr<ColourMappingPanelWidgets> m_colour;
    QCheckBox* m_shadeCheck = nullptr;
    SunAzimuthSpinBox* m_azimuth = nullptr;
    QDoubleSpinBox* m_elevation = nullptr;
    SunDirectionPadWidget* m_pad = nullptr;
    QList<QDoubleSpinBox*> m_advanced;  // strength, ambient, relief, gamma, vibrance, snowCap
    QPushButton* m_resetAdvanced = nullptr;
    QList<double> m_samples;
    std::optional<std::pair<double, double>> m_manualRange;
};

}  // namespace ui
