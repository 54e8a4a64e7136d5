#pragma once

// The project's spatial overlay list behind the seams of the views that draw it: the plan map
// (source and drop sink), the line context map (source) and the 3D viewer (entries and reader).
// It stores the list in the project settings as it changes and loads it when a project opens.

#include "mainwindow/viewer3d/SectionScene3D.h"
#include "views/widgets/PlanMapSpatialOverlays.h"
#include "views/widgets/PlanMapWindow.h"

#include <functional>

namespace core {
class SpatialOverlayModel;
}

namespace mainwindow {

class ProjectSpatialOverlays : public planmap::SpatialOverlaySource, public planmap::SpatialFileSink {
    Q_OBJECT
public:
    // projectCrs gives the reference the files are drawn in.
    ProjectSpatialOverlays(std::function<QString()> projectCrs, QObject* parent);

    core::SpatialOverlayModel* model() const { return m_model; }

    // Loads "planMap/spatialOverlays" of the current project; writes nothing back meanwhile.
    void restore();

    QList<planmap::SpatialOverlayEntry> entries() const override;
    bool markEntryUnavailable(int index, const QString& reason) override;
    QString targetReference() const override;
    bool isDroppable(const QString& path) const override;
    bool addEntry(const QString& path, QString* error) override;

    QList<VectorOverlayEntry> sceneEntries() const;
    // Safe to call off the GUI thread: it reads only its path and the reference captured now.
    VectorOverlayReader sceneReader() const;

    // Gives the plan map the list, its drops and an overlay panel in its Overlays section.
    void attachPlanMap(PlanMapWindow* map);

private:
    void persist();

    core::SpatialOverlayModel* m_model = nullptr;
    std::function<QString()> m_projectCrs;
    bool m_restoring = false;
};

}  // namespace mainwindow
