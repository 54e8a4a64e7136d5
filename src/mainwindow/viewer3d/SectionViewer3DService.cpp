#include "mainwindow/viewer3d/SectionViewer3DService.h"

#include <QCoreApplication>

namespace ui {

SectionViewer3DService::SectionViewer3DService(QObject* parent) : QObject(parent) {}

SectionViewer3DService::~SectionViewer3DService() = default;

bool SectionViewer3DService::start(QString* error)
{
    if (error)
        *error = QCoreApplication::translate("MainWindow", "The 3D section viewer is not available in this build.");
    return false;
}

bool SectionViewer3DService::isRunning() const
{
    return false;
}

QUrl SectionViewer3DService::pageUrl() const
{
    return {};
}

const SectionViewer3DService::Scene& SectionViewer3DService::scene() const
{
    return m_scene;
}

void SectionViewer3DService::setScene(const Scene& scene)
{
    m_scene = scene;
}

void SectionViewer3DService::setColours(const QList<QJsonObject>& colours)
{
    (void)colours;
}

void SectionViewer3DService::setCursor(const CursorPayload& payload, bool onSurface)
{
    (void)payload, (void)onSurface;
}

void SectionViewer3DService::setDrilling(const QList<DrillTrace>& traces, const QString& colour)
{
    (void)traces, (void)colour;
}

void SectionViewer3DService::setDigitising(const QList<DigitisedSurface>& surfaces)
{
    (void)surfaces;
}

void SectionViewer3DService::updateDigitisingLine(int surfaceIndex, const DigitisedLine& line)
{
    (void)surfaceIndex, (void)line;
}

void SectionViewer3DService::setVerticalExaggeration(double exaggeration)
{
    (void)exaggeration;
}

}  // namespace ui
