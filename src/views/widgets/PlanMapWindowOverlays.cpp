// The vector layers of the plan map: annotations and their links and the viewed station ranges,
// each filtered by its Overlays switch, drill holes, and the project's spatial overlay files.
#include "views/widgets/PlanMapWindow.h"

#include <QBoxLayout>

#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "views/widgets/PlanMapDrilling.h"
#include "views/widgets/PlanMapSpatialOverlays.h"
#include "maps/overlays/widgets/OverlayFileReads.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <QStatusBar>
#include <QLayout>

#include <algorithm>

#include <cmath>
#include <limits>

void PlanMapWindow::setAnnotationPoints(const QList<QPointF>& points, const QStringList& labels)
{
    // The comparison and the members both use the lists finitePointsWithLabels returns, so a
    // repeated call with the same input ends here without a redraw.
    auto [kept, keptLabels] = heatmap::finitePointsWithLabels(points, labels);
    if (kept == m_annotationPoints && keptLabels == m_annotationLabels)
        return;
    m_annotationPoints = kept;
    m_annotationLabels = keptLabels;
    refreshAnnotationLayers();
}

void PlanMapWindow::setAnnotationLinks(const QList<Polyline>& links)
{
    if (links == m_annotationLinks)
        return;
    m_annotationLinks = links;
    refreshAnnotationLayers();
}

void PlanMapWindow::setAnnotationStyle(double markerSize, const QColor& colour)
{
    const auto [size, c] = heatmap::normalisedMarkerStyle(markerSize, colour, palette());
    // The tolerance is relative: for a size of 8 it is 8e-12, and two zero sizes compare 0 <= 0
    // and count as equal.
    const bool sameSize = std::abs(size - m_annotationMarkerSize)
                          <= 1e-12 * std::max(std::abs(size), std::abs(m_annotationMarkerSize));
    if (sameSize && c == m_annotationColour)
        return;
    m_annotationMarkerSize = size;
    m_annotationColour = c;
    refreshAnnotationLayers();
}

void PlanMapWindow::refreshAnnotationLayers()
{
    if (!m_raster)
        return;
    const bool annotations = m_settings.showAnnotations;
    // A layer that is switched off is sent as an empty list, not skipped, because the raster would
    // otherwise keep what it was given before.
    QList<heatmap::PlanMapRasterWidget::Marker> markers;
    if (annotations) {
        markers.reserve(m_annotationPoints.size());
        // value(i) gives an empty string past the end of the labels, so a label list shorter than
        // the points is allowed.
        for (qsizetype i = 0; i < m_annotationPoints.size(); ++i)
            markers.append({m_annotationPoints[i], m_annotationLabels.value(i)});
    }
    m_raster->setMarkers(markers);
    m_raster->setMarkerPaths(annotations ? m_annotationLinks : QList<Polyline>());
    m_raster->setMarkerStyle(m_annotationMarkerSize, m_annotationColour, m_settings.showAnnotationLabels);
    m_raster->setOverlayShapes(m_settings.showCurrentViewExtent ? m_viewedRanges : QList<Polyline>());
}

// The old model is disconnected before the new one is connected, so passing the same model twice
// does not double the refreshes. The plan panel was made by the old model and is deleted with the
// switch.
void PlanMapWindow::setDrillingModel(planmap::DrillingSource* model)
{
    if (m_drillingModel)
        disconnect(m_drillingModel, nullptr, this, nullptr);
    delete m_drillingPanel;
    m_drillingPanel = nullptr;
    m_drillingModel = model;
    if (model) {
        if (m_drillingContainer) {
            m_drillingPanel = model->createPlanPanel(m_drillingContainer);
            if (m_drillingPanel) {
                m_drillingPanel->setObjectName(QStringLiteral("PlanMapDrillingPanel"));
                m_drillingContainer->layout()->addWidget(m_drillingPanel);
                // The panel is known here as a plain QWidget, so its signal is looked up by name.
                // A panel without setupRequested() is left unconnected, which spares a runtime
                // warning from connect.
                if (m_drillingPanel->metaObject()->indexOfSignal("setupRequested()") >= 0)
                    connect(m_drillingPanel, SIGNAL(setupRequested()), this, SIGNAL(drillingSetupRequested()));
            }
        }
        connect(model, &planmap::DrillingSource::changed, this, &PlanMapWindow::refreshDrillingOverlay);
        connect(model, &planmap::DrillingSource::designPreviewChanged, this, &PlanMapWindow::refreshDrillingOverlay);
        connect(model, &planmap::DrillingSource::projectChanged, this, &PlanMapWindow::refreshDrillingOverlay);
        // Switching to null drops the panel and the pointer, so later refreshes send an empty
        // overlay instead of asking a destroyed model.
        connect(model, &QObject::destroyed, this, [this] { setDrillingModel(nullptr); });
    }
    if (m_drillingContainer)
        m_drillingContainer->setVisible(model != nullptr);
    refreshDrillingOverlay();
}

void PlanMapWindow::refreshDrillingOverlay()
{
    if (!m_raster)
        return;
    core::drilling::DrillingOverlay overlay =
        m_drillingModel ? m_drillingModel->planOverlay() : core::drilling::DrillingOverlay{};
    // The planned hole chosen in the drilling window stands out.
    if (!m_drillingDesignPath.isEmpty())
        overlay.highlightedHoleId = m_drillingDesignPath;
    m_raster->setDrillingOverlay(overlay);
    // Holes move the view only while the raster has no data bounds and there are no samples;
    // otherwise a design change would pull the user away from the data.
    if (!m_raster->dataBounds().isNull() || !m_samples.isEmpty())
        return;
    // An empty map fits the holes.
    const QRectF extent = core::drilling::overlayViewExtent(overlay);
    if (!extent.isNull())
        m_raster->setViewRect(extent, false, 0);
}

void PlanMapWindow::addSpatialOverlayPanel(QWidget* panel)
{
    auto* layout = m_drillingContainer ? qobject_cast<QBoxLayout*>(m_drillingContainer->parentWidget()->layout()) : nullptr;
    if (!panel || !layout)
        return;
    // Inserting at the container's index puts the panel directly above the drilling controls, and
    // the layout takes over its parenting.
    layout->insertWidget(layout->indexOf(m_drillingContainer), panel);
}

void PlanMapWindow::setSpatialOverlaySource(planmap::SpatialOverlaySource* source)
{
    // The reads object is a sender of its own, so it needs its own disconnect, made while the old
    // source is still at hand.
    if (m_spatialOverlays) {
        disconnect(m_spatialOverlays, nullptr, this, nullptr);
        disconnect(m_spatialOverlays->reads(), nullptr, this, nullptr);
    }
    m_spatialOverlays = source;
    if (source) {
        connect(source, &planmap::SpatialOverlaySource::entriesReset, this, &PlanMapWindow::refreshSpatialOverlays);
        connect(source, &planmap::SpatialOverlaySource::entryChanged, this, &PlanMapWindow::refreshSpatialOverlays);
        connect(source->reads(), &ui::OverlayFileReads::fileRead, this, &PlanMapWindow::refreshSpatialOverlays);
    }
    refreshSpatialOverlays();
}

void PlanMapWindow::reloadSpatialOverlays()
{
    // The reads are cleared before the refresh, so the load that follows does not start from the
    // old ones.
    if (m_spatialOverlays)
        m_spatialOverlays->reads()->clear();
    refreshSpatialOverlays();
}

void PlanMapWindow::refreshSpatialOverlays()
{
    // A hidden window loads nothing, so a refresh requested while hidden has to be repeated once
    // the window is shown.
    if (!isVisible() || !m_raster)
        return;
    if (!m_spatialOverlays) {
        m_raster->setVectorOverlays({});
        return;
    }
    const auto loaded = m_spatialOverlayCache.load(
        *m_spatialOverlays, [this](const QString& text) { statusBar()->showMessage(text, 8000); });
    // Without a result the raster keeps its present overlays. The fileRead connection brings
    // control back here when a file has been read.
    if (!loaded)
        return;
    QList<heatmap::PlanMapRasterWidget::VectorOverlay> overlays;
    for (const planmap::LoadedSpatialOverlay& overlay : *loaded)
        overlays.append(heatmap::vectorOverlayOf(*overlay.shapes, overlay.colour));
    m_raster->setVectorOverlays(overlays);
}
