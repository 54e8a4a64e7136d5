/*
 * Keeps one overlay model for the project and serves it to the plan map and the 3D scene. Each
 * change signalled by the model is first written to the project settings and then passed on to the
 * views. Loading runs through the same signals, so a flag holds back the writing until the load is
 * done.
 */
#include "mainwindow/widgets/ProjectSpatialOverlays.h"

#include "maps/overlays/SpatialOverlayModel.h"
#include "maps/overlays/VectorFileReaders.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"

namespace mainwindow {

namespace {

const QString kOverlaysKey = QStringLiteral("planMap/spatialOverlays");

QString projectFolder()
{
    return settings::AppSettings::instance().projectFolder();
}

}  // namespace

// The reference is kept as a function, not a value, so each query sees the project's current one.
ProjectSpatialOverlays::ProjectSpatialOverlays(std::function<QString()> projectCrs, QObject* parent)
    : planmap::SpatialOverlaySource(parent), m_projectCrs(std::move(projectCrs))
{
    m_model = new core::SpatialOverlayModel(this);
    // Qt runs direct connections in the order they were made, so the list is stored before the
    // views hear of the change.
    connect(m_model, &core::SpatialOverlayModel::entriesReset, this, &ProjectSpatialOverlays::persist);
    connect(m_model, &core::SpatialOverlayModel::entryChanged, this, &ProjectSpatialOverlays::persist);
    connect(m_model, &core::SpatialOverlayModel::entriesReset, this, &planmap::SpatialOverlaySource::entriesReset);
    connect(m_model, &core::SpatialOverlayModel::entryChanged, this, &planmap::SpatialOverlaySource::entryChanged);
    restore();
}

void ProjectSpatialOverlays::restore()
{
    const QString stored = windowhelpers::projectValue(kOverlaysKey, QString()).toString();
    // Loading can make the model signal, and persist() would then write the list back while it is
    // still being read. The relays to the views are not held back.
    m_restoring = true;
    m_model->loadFromJson(stored, projectFolder());
    m_restoring = false;
}

void ProjectSpatialOverlays::persist()
{
    if (m_restoring)
        return;
    windowhelpers::io().setValue(settings::Scope::Project, kOverlaysKey, m_model->toJson(projectFolder()));
}

QList<planmap::SpatialOverlayEntry> ProjectSpatialOverlays::entries() const
{
    return m_model->entries();
}

// An empty reason only marks the entry as unavailable; any other text marks it as unreadable and
// keeps the reason.
bool ProjectSpatialOverlays::markEntryUnavailable(int index, const QString& reason)
{
    return reason.isEmpty() ? m_model->setEntryAvailable(index, false) : m_model->setEntryUnreadable(index, reason);
}

QString ProjectSpatialOverlays::targetReference() const
{
    return m_projectCrs ? m_projectCrs() : QString();
}

bool ProjectSpatialOverlays::isDroppable(const QString& path) const
{
    return core::SpatialOverlayModel::isDroppableSpatialFile(path);
}

bool ProjectSpatialOverlays::addEntry(const QString& path, QString* error)
{
    return m_model->addEntry(path, error);
}

QList<VectorOverlayEntry> ProjectSpatialOverlays::sceneEntries() const
{
    // A snapshot by value: later changes to the model do not reach a list already handed out.
    QList<VectorOverlayEntry> list;
    for (const core::SpatialOverlayEntry& e : m_model->entries())
        list.append({e.displayName(), e.path, e.colour, e.enabled, e.available});
    return list;
}

VectorOverlayReader ProjectSpatialOverlays::sceneReader() const
{
    // Asked for here, on the calling thread; the lambda holds its own copy, so a later change of
    // the project reference needs a new reader.
    const QString crs = m_projectCrs ? m_projectCrs() : QString();
    return [crs](const QString& path) {
        VectorOverlayFile file;
        core::VectorOverlayData data;
        file.ok = core::readVectorOverlayShapes(path, &data, &file.error, crs);
        // Lines and points are copied across even when the read reports failure, so callers should
        // look at ok and error first.
        for (const QPolygonF& line : std::as_const(data.polylines))
            file.lines.append(QList<QPointF>(line.cbegin(), line.cend()));
        file.points = std::move(data.points);
        return file;
    };
}

void ProjectSpatialOverlays::attachPlanMap(PlanMapWindow* map)
{
    if (!map)
        return;
    map->setSpatialOverlaySource(this);
    map->setSpatialFileSink(this);
    // The panel works on the same model, so an edit that makes the model signal is stored and
    // passed on like any other change.
    auto* panel = new ui::SpatialOverlayPanel(m_model);
    panel->setObjectName(QStringLiteral("PlanMapSpatialOverlayPanel"));
    panel->setToolTip(QObject::tr("Project spatial files drawn on the map. Drop supported files on the map or use "
                                  "Add spatial file..."));
    panel->setBrowseFolder(projectFolder());
    map->addSpatialOverlayPanel(panel);
}

}  // namespace mainwindow
