#pragma once

#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QToolButton;
class QWidget;

namespace ui {

class CollapsiblePanel;
class HistogramWidget;

// What a window asks of its Colour Mapping panel.
struct ColourMappingPanelOptions {
    QString title;  // empty: "Colour Mapping"
    bool paletteRow = true;
    bool rangeTools = true;  // the range reset button and the percentile buttons
    bool focusButton = true;
    bool resetButton = true;
    bool extraPercentiles = false;  // "94%", "96%", "98%"
    bool autoButton = false;
    bool secondButtonRow = false;  // "Auto", "Focus" and "Reset" on a row of their own
    bool histogramArea = true;
    bool rangeModeButtons = false;  // "Individual" and "Global"; only with the histogram area
    bool histogramFileButtons = false;
    bool saveHistogramButton = false;
};

// The handlers a window connects; empty ones are skipped.
struct ColourMappingPanelCallbacks {
    std::function<void(int)> paletteChosen;
    std::function<void()> clearPalette;
    std::function<void()> browsePalette;
    std::function<void(bool)> invertToggled;
    std::function<void(bool)> linearToggled;
    std::function<void(bool)> histogramToggled;
    std::function<void(double)> minimumChanged;
    std::function<void(double)> maximumChanged;
    std::function<void()> resetRange;
    std::function<void(double)> percentile;
    std::function<void()> autoRange;
    std::function<void()> focus;
    std::function<void()> reset;
    std::function<void(double, double)> rangeAdjusting;
    std::function<void(double, double)> rangeAdjustFinished;
};

// The widgets that were built; those of parts not asked for stay null.
struct ColourMappingPanelWidgets {
    QComboBox* paletteCombo = nullptr;
    QWidget* paletteRow = nullptr;
    QToolButton* browseButton = nullptr;
    QToolButton* clearButton = nullptr;
    QCheckBox* invertCheck = nullptr;
    QRadioButton* linearRadio = nullptr;
    QRadioButton* histogramRadio = nullptr;
    QPushButton* saveHistogramButton = nullptr;
    QRadioButton* globalRadio = nullptr;
    QRadioButton* individualRadio = nullptr;
    QToolButton* histogramFileResetButton = nullptr;
    QToolButton* histogramFileBrowseButton = nullptr;
    QDoubleSpinBox* minimumSpin = nullptr;
    QDoubleSpinBox* maximumSpin = nullptr;
    QPushButton* rangeResetButton = nullptr;
    QPushButton* percent100Button = nullptr;
    QPushButton* percent98Button = nullptr;
    QPushButton* percent96Button = nullptr;
    QPushButton* percent94Button = nullptr;
    QPushButton* percent99_9Button = nullptr;
    QPushButton* percent99Button = nullptr;
    QPushButton* autoButton = nullptr;
    QPushButton* focusButton = nullptr;
    QPushButton* resetButton = nullptr;
    QStackedWidget* histogramStack = nullptr;
    HistogramWidget* histogram = nullptr;
    QTableWidget* categoricalTable = nullptr;

    // "Save .hst", the range-mode radios and the histogram-file buttons are the owner's to connect.
    void connectCallbacks(const ColourMappingPanelCallbacks& callbacks) const;
};

CollapsiblePanel* buildColourMappingPanel(QWidget* parent, const ColourMappingPanelOptions& options,
                                          ColourMappingPanelWidgets& widgets);
QWidget* buildLutPresetRow(CollapsiblePanel* panel, ColourMappingPanelWidgets& widgets);
// Any out pointer may be null; the reset button is made only with withReset.
QWidget* buildColourRangeRow(CollapsiblePanel* panel, bool withReset, QDoubleSpinBox** minimum,
                             QDoubleSpinBox** maximum, QPushButton** reset);

}  // namespace ui
