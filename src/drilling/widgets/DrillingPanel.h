#pragma once

// The options through which one view shows and styles drill holes. It keeps no drilling state:
// it shows the model's configuration and writes every change back to the model, so panels on one
// model stay in step.

#include "ui/common/widgets/CollapsiblePanel.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QPushButton;

namespace core::drilling {
class Model;
}

namespace ui {

class DrillingPanel : public CollapsiblePanel {
    Q_OBJECT
public:
    // view: 0 plan map, 1 grid window, 2 line context map, 3 sections.
    DrillingPanel(core::drilling::Model* model, int view, QWidget* parent = nullptr);

    void setSetupButtonVisible(bool visible);

signals:
    void setupRequested();

private slots:
    void applyToModel();
    void refreshFromModel();
    void chooseColour();

private:
    QDoubleSpinBox* addSpinRow(QFormLayout* form, const QString& label, const char* objectName, double minimum,
                               double maximum, const QString& toolTip = {});

    QPointer<core::drilling::Model> m_model;
    int m_view = 0;
    bool m_updating = false;
    QCheckBox* m_show = nullptr;
    QCheckBox* m_labels = nullptr;
    QCheckBox* m_planTraces = nullptr;
    QCheckBox* m_logs = nullptr;
    QCheckBox* m_depths = nullptr;
    QDoubleSpinBox* m_foreground = nullptr;
    QDoubleSpinBox* m_background = nullptr;
    QDoubleSpinBox* m_endMargin = nullptr;
    QComboBox* m_searchMode = nullptr;
    QDoubleSpinBox* m_depthTickSpacing = nullptr;
    QDoubleSpinBox* m_markerSize = nullptr;
    QDoubleSpinBox* m_angle = nullptr;
    QPushButton* m_colour = nullptr;
    QPushButton* m_setup = nullptr;
};

}  // namespace ui
