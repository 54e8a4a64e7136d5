/*
 * Gathers pointers to the widgets of one control column, with a few plain values that belong to
 * them, so that code elsewhere can reach them through one struct. It has no behaviour of its own:
 * the pointers start null, have to be filled in by whoever builds the column, and are not deleted
 * by the struct.
 */
#pragma once

#include <QPair>
#include <QPointer>

#include <optional>

// Forward declarations are enough for pointer members; code that calls into a widget must include
// its header.
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QTableWidget;
class QToolButton;
class QWidget;

namespace ui {
class CollapsiblePanel;
class HistogramWidget;
class HelpWindow;
class TerrariumDisplayPanel;
}

namespace mainwindow {

// The left control column's widgets, named as the window's slots find them, and the window
// values behind the section controls.
struct LeftColumn {
    QWidget* sectionPage = nullptr;
    QWidget* lineContextPage = nullptr;

    // Controls.
    QComboBox* sectionCount = nullptr;
    QDoubleSpinBox* maxDepth = nullptr;
    QComboBox* verticalExaggeration = nullptr;
    QCheckBox* gridOverlay = nullptr;
    QComboBox* stationDecimation = nullptr;

    // Colour mapping.
    QWidget* paletteRow = nullptr;
    QComboBox* paletteCombo = nullptr;
    QCheckBox* invert = nullptr;
    // Qt makes radio buttons under one parent mutually exclusive by default, so the parents or
    // button groups of these four decide which can be checked together.
    QRadioButton* linear = nullptr;
    QRadioButton* histogramMapping = nullptr;
    QRadioButton* individual = nullptr;
    QRadioButton* global = nullptr;
    QToolButton* recalculate = nullptr;
    QToolButton* selectFile = nullptr;
    QDoubleSpinBox* dataMin = nullptr;
    QDoubleSpinBox* dataMax = nullptr;
    QPushButton* rangeReset = nullptr;
    QPushButton* clip999 = nullptr;
    QPushButton* clip99 = nullptr;
    ui::HistogramWidget* histogram = nullptr;

    // Navigation and auxiliary channels.
    QToolButton* restoreView = nullptr;
    QPushButton* auxiliaryAdd = nullptr;
    QPushButton* auxiliaryRemove = nullptr;
    QTableWidget* auxiliaryTable = nullptr;

    // Line context tools.
    ui::CollapsiblePanel* lineContextOptions = nullptr;
    QCheckBox* xyzEnabled = nullptr;
    QCheckBox* xyzWhiteBackground = nullptr;
    QSlider* xyzOpacity = nullptr;
    QLabel* xyzOpacityLabel = nullptr;
    QComboBox* xyzServer = nullptr;
    QComboBox* xyzTheme = nullptr;
    QLabel* xyzStatus = nullptr;
    ui::TerrariumDisplayPanel* terrarium = nullptr;

    // Window values.
    double verticalExaggerationValue = 1.0;
    double pendingMaxDepth = 0.0;
    // Tells a waiting depth from none, which pendingMaxDepth cannot do alone because 0.0 is also
    // its initial value.
    bool maxDepthPending = false;
    // Empty means that no range is known, which differs from a range of 0 to 0.
    std::optional<QPair<double, double>> histogramDataRange;
};

}  // namespace mainwindow
