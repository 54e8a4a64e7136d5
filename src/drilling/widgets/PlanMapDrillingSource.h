#pragma once

// A map view's drilling source over the drilling model: the plan overlay while the model's
// display for that view is on, and the model's panel for it. `view` is 0 for the plan map, 1 for
// the grid window.

#include "views/widgets/PlanMapDrilling.h"

#include <QPointer>

namespace core::drilling {
class Model;
}

namespace ui {

class PlanMapDrillingSource : public planmap::DrillingSource {
    Q_OBJECT
public:
    PlanMapDrillingSource(core::drilling::Model* model, int view, QObject* parent = nullptr);

    core::drilling::DrillingOverlay planOverlay() const override;
    void clearDesignPreview() override;
    QWidget* createPlanPanel(QWidget* parent) override;

private:
    QPointer<core::drilling::Model> m_model;
    int m_view = 0;
};

}  // namespace ui
