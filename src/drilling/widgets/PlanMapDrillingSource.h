#pragma once

// The plan map's drilling source over the drilling model: the plan overlay while the model's
// plan-map display is on, and the model's view-0 panel.

#include "views/widgets/PlanMapDrilling.h"

#include <QPointer>

namespace core::drilling {
class Model;
}

namespace ui {

class PlanMapDrillingSource : public planmap::DrillingSource {
    Q_OBJECT
public:
    explicit PlanMapDrillingSource(core::drilling::Model* model, QObject* parent = nullptr);

    core::drilling::DrillingOverlay planOverlay() const override;
    void clearDesignPreview() override;
    QWidget* createPlanPanel(QWidget* parent) override;

private:
    QPointer<core::drilling::Model> m_model;
};

}  // namespace ui
