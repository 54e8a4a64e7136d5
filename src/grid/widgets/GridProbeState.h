#pragma once

// The grid probe window's widgets and the choices it keeps for the life of the grid window.

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>

#include <optional>

class QCheckBox;
class QCPAxis;
class QCPGraph;
class QDialog;
class QDoubleSpinBox;
class QLabel;
class QPlotWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimer;

namespace ui {
class FloatInputWidget;
}

struct ProbeSeries {
    int recordId = 0;
    int band = -1;
    QString key;
    bool onY2 = false;
    bool visible = true;
    QString name;
    QColor colour;
    QList<double> distances;
    QList<double> values;
    QCPGraph* graph = nullptr;
    QCPGraph* marker = nullptr;  // the hover marker, on the same value axis
};

struct GridProbeState {
    QDialog* window = nullptr;
    QLabel* readout = nullptr;
    QTableWidget* table = nullptr;
    QPlotWidget* plot = nullptr;
    QCheckBox* profileMode = nullptr;
    QCheckBox* coordinates = nullptr;
    QList<QRadioButton*> samplingButtons;
    QList<QRadioButton*> interpolationButtons;
    ui::FloatInputWidget* spacingInput = nullptr;
    QTimer* spacingTimer = nullptr;
    QDoubleSpinBox* thicknessBox = nullptr;
    QPushButton* saveProfileButton = nullptr;
    QRadioButton* copyWhite = nullptr;

    int samplingMode = 1;
    int interpolationMode = 4;
    double spacing = 1.0;
    double lineThickness = 1.5;
    // The probe's own line on the map, apart from the digitised paths; a double click ends it and
    // the next click starts a new one.
    QList<QPointF> line;
    bool lineEnded = false;
    QList<QPointF> cachedNodes;
    QList<ProbeSeries> series;
    QList<double> curveXs;  // the last smooth curve; kept so rebuilds reuse their capacity
    QList<double> curveYs;
    std::optional<QPointF> hoverPoint;     // the map point of the plot hover
    std::optional<double> hoverDistance;  // its distance along the line
    QCPGraph* hoverLine = nullptr;
    // Every series has a value axis of its own; these are the ones added beside the plot's two.
    QList<QCPAxis*> extraAxes;
    int rebuildCount = 0;  // profile rebuilds so far, for the debounce's tests

    QHash<int, bool> y2ByRecord;
    QHash<int, bool> visibleByRecord;
    QHash<int, QColor> colourByRecord;
    QHash<QString, bool> y2ByKey;
    QHash<QString, bool> visibleByKey;
    QHash<QString, QColor> colourByKey;
};

// `r` moved and shrunk onto the screen it overlaps most.
QRect fitRectToScreens(QRect r);
