#pragma once

// The Reassign Stations dialog: the lines, the station source and its parameters (an auxiliary
// field, a start station, or a custom axis that may be picked on the plan map).

#include "core/ProjectDataset.h"
#include "mainwindow/reprocessing/StationAxisReassign.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QWidget;

namespace processing {
struct LineCatalogEntry;
}
namespace ui {
class FloatInputWidget;
class LineSelectionWidget;
}  // namespace ui

namespace mainwindow {

// The line index of every selected entry in the widget's order, without negative ones.
QList<int> selectedLineIndices(const ui::LineSelectionWidget& lines);

class ReassignStationsDialog : public QDialog {
    Q_OBJECT
public:
    ReassignStationsDialog(core::ProjectDataset dataset, const QList<processing::LineCatalogEntry>& catalog,
                           const QStringList& auxFields, StationAxis source, double startStation,
                           const CustomStationAxisInput& custom, QWidget* parent = nullptr);

    QList<int> chosenLines() const;
    StationAxis source() const;
    QString auxField() const;              // trimmed
    CustomStationAxisInput customAxis() const;  // the azimuth as shown
    double startStation() const;           // 1000 when the field does not parse
    // The first rule the choices break, or empty when they may be accepted.
    QString validateReassignStationsDialog() const;

private:
    void pickOnMap();

    core::ProjectDataset m_dataset;
    ui::LineSelectionWidget* m_lines = nullptr;
    QButtonGroup* m_sources = nullptr;
    ui::FloatInputWidget* m_start = nullptr;
    QComboBox* m_auxField = nullptr;
    QWidget* m_customPanel = nullptr;
    QDoubleSpinBox* m_originEast = nullptr;
    QDoubleSpinBox* m_originNorth = nullptr;
    QDoubleSpinBox* m_azimuth = nullptr;
    QDoubleSpinBox* m_localEast = nullptr;
    QDoubleSpinBox* m_localNorth = nullptr;
};

}  // namespace mainwindow
