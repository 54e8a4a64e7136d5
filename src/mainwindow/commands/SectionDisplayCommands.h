#pragma once

// The section display's commands: the section tools' controls (count, depth, exaggeration, grid,
// decimation, palette, colour stretch and range) and the fit entries of the View menu. Each
// control compares with the stored value first, then stores, then refreshes the sections.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>
#include <QPair>

#include <optional>

class QMenu;

namespace mainwindow {

class CommandRegistry;

class SectionDisplayCommands : public QObject {
    Q_OBJECT
public:
    SectionDisplayCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    // "Fit All Sections" (F2) and "Fit Current Section" (Alt+F2).
    void addFitEntries(QMenu* menu);

    // Depth, exaggeration, grid.
    void maxDepthChanged(double value);
    void commitMaxDepth();
    void verticalExaggerationChosen(int index);
    void gridOverlayToggled(bool enabled);
    // Reads the project's grid switch; the caller applies it.
    bool readStoredGridOverlay();
    bool gridOverlayShown() const { return m_gridOverlay; }

    // Palette and stretch.
    void invertToggled(bool checked);
    void histogramMappingToggled(bool checked);
    void histogramGlobalToggled(bool checked);
    void recalculateHistogram();
    void selectHistogramFile();
    void refreshLutCombo();
    void setLutPath(const QString& path);
    void updateLutToolTip();
    void browseForLut();
    void clearLut();
    void lutPresetChosen(int index);
    void updateHistogramControlsEnabled();

    // Colour range.
    void dataMinChanged(double value);
    void dataMaxChanged(double value);
    // True when a stored bound changed.
    bool applyDataRange(double minimum, double maximum, bool refreshStationView);
    void rangeAdjusting(double minValue, double maxValue);
    void rangeAdjusted(double minValue, double maxValue);
    void resetRangeToHistogramData();
    void clipRange(double percentile);
    // The range of the values behind the section histogram; the range buttons work while it is set.
    void setHistogramDataRange(const std::optional<QPair<double, double>>& range);

    // Section count and decimation.
    void sectionCountChosen(int index);
    void sectionCountEdited();
    void stationDecimationChosen(int index);
    void syncSectionCountCombo();
    void syncStationDecimationCombo();

    void fitAllSections();

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
    bool m_gridOverlay = false;
};

}  // namespace mainwindow
