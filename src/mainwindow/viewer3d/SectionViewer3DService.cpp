/*
 * Keeps a copy of the last scene handed over; the members here that are not pure virtual hold no
 * serving logic.
 */
#include "mainwindow/viewer3d/SectionViewer3DService.h"

namespace ui {

SectionViewer3DService::SectionViewer3DService(QObject* parent) : QObject(parent) {}

SectionViewer3DService::~SectionViewer3DService() = default;

const SectionViewer3DService::Scene& SectionViewer3DService::scene() const
{
    return m_scene;
}

void SectionViewer3DService::setScene(const Scene& scene)
{
    m_scene = scene;
}

}  // namespace ui
