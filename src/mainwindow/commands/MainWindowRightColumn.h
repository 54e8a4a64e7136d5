/*
 * Gathers pointers to the widgets of a second control column in one struct, and defines a small
 * value struct for the annotation style. Neither has behaviour: the widget pointers start null,
 * are filled in from outside and are not deleted here.
 */
#pragma once

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class QWidget;

namespace ui {
class CdiDiagnosticsTable;
class CollapsiblePanel;
class FloatInputWidget;
class StationCdiWidget;
}

namespace mainwindow {

// The right control column's widgets: annotation tools, digitising tools and the model of the
// picked station.
struct RightColumn {
    QWidget* root = nullptr;
    QWidget* panels = nullptr;
    QWidget* hostHolder = nullptr;

    // Annotation.
    ui::CollapsiblePanel* annotationPanel = nullptr;
    QToolButton* annotationEdit = nullptr;
    QToolButton* annotationEraser = nullptr;
    QToolButton* annotationUndo = nullptr;
    QToolButton* annotationRedo = nullptr;
    QToolButton* annotationDelete = nullptr;
    QLineEdit* annotationFile = nullptr;
    QTableWidget* annotationTypes = nullptr;
    QLineEdit* annotationLabel = nullptr;
    QLineEdit* annotationKind = nullptr;
    QLineEdit* annotationLinkGroup = nullptr;
    QLineEdit* annotationLinkOrder = nullptr;
    QPlainTextEdit* annotationDescription = nullptr;
    ui::FloatInputWidget* annotationSize = nullptr;
    ui::FloatInputWidget* annotationStroke = nullptr;
    ui::FloatInputWidget* annotationSnap = nullptr;
    QComboBox* annotationRecent = nullptr;

    // Digitising.
    QToolButton* digitisingEdit = nullptr;
    QToolButton* digitisingEraser = nullptr;
    // A QPointer, unlike the raw pointers around it, becomes null when the table is destroyed.
    // Test it before use; the raw pointers would be left dangling in the same case.
    QPointer<QTableWidget> surfaces;
    QPushButton* autoPickAll = nullptr;
    QPushButton* convertToManual = nullptr;
    ui::FloatInputWidget* digitisingSize = nullptr;
    ui::FloatInputWidget* digitisingStroke = nullptr;
    ui::FloatInputWidget* digitisingSnap = nullptr;
    QCheckBox* showNodes = nullptr;
    QCheckBox* showInterpolatedNodes = nullptr;

    // Model.
    ui::StationCdiWidget* stationCdi = nullptr;
    ui::CdiDiagnosticsTable* diagnostics = nullptr;
};

// The annotation style kept with the project, clamped to what the views can draw.
struct AnnotationStyle {
    // These are plain doubles that check nothing themselves, so the clamping has to happen where
    // values are assigned. The initializers are the style used until something else is set.
    double nodeDiameter = 8.0;
    double strokeWidth = 1.5;
    double snapTolerance = 12.0;
};

}  // namespace mainwindow
