/*
 * Ties one map view to the drilling model. The model's change signals come out as the source's
 * own, and requests for an overlay, a preview reset or a panel go back to the model, with the view
 * number picking the display setting.
 */
#include "drilling/widgets/PlanMapDrillingSource.h"

#include "drilling/DrillingModel.h"
#include "drilling/PlanOverlay.h"
#include "drilling/widgets/DrillingPanel.h"

namespace ui {

PlanMapDrillingSource::PlanMapDrillingSource(core::drilling::Model* model, int view, QObject* parent)
    : planmap::DrillingSource(parent), m_model(model), m_view(view)
{
    if (!model)
        return;
    connect(model, &core::drilling::Model::changed, this, &planmap::DrillingSource::changed);
    connect(model, &core::drilling::Model::designPreviewChanged, this, &planmap::DrillingSource::designPreviewChanged);
    connect(model, &core::drilling::Model::projectChanged, this, &planmap::DrillingSource::projectChanged);
}

core::drilling::DrillingOverlay PlanMapDrillingSource::planOverlay() const
{
    // m_model turns null by itself once the model is destroyed, so it is tested on each call. View
    // 1 follows showGrid and other values follow showMap.
    if (!m_model || !(m_view == 1 ? m_model->configuration().showGrid : m_model->configuration().showMap))
        return {};
    return core::drilling::buildPlanOverlay(m_model->holes(), m_model->configuration());
}

void PlanMapDrillingSource::clearDesignPreview()
{
    if (m_model)
        m_model->clearDesignPreview();
}

QWidget* PlanMapDrillingSource::createPlanPanel(QWidget* parent)
{
    auto* panel = new DrillingPanel(m_model, m_view, parent);
    panel->setObjectName(m_view == 1 ? QStringLiteral("TilvaneDrillingPanel") : QStringLiteral("PlanMapDrillingPanel"));
    return panel;
}

}  // namespace ui
