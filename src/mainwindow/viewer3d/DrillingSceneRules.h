#pragma once

// The 3D scene's drilling rules over a copy of the drilling model's holes and configuration,
// taken on the GUI thread and read by the scene build on any thread.

#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "mainwindow/viewer3d/SectionScene3D.h"

#include <QHash>

#include <memory>

namespace core::drilling {
class Model;
}

namespace mainwindow {

class DrillingSceneRules : public DrillingRules {
public:
    DrillingSceneRules(const QList<core::drilling::Hole>& holes, core::drilling::Configuration configuration);
    static std::shared_ptr<const DrillingSceneRules> of(const core::drilling::Model& model);

    QString colourName() const override;
    // A hole the copy does not know passes nothing and has no positions.
    bool matchesHoleFilter(const DrillHoleRecord& hole) const override;
    std::array<double, 3> positionAtDepth(const DrillHoleRecord& hole, double depth) const override;

private:
    const core::drilling::Hole* find(const DrillHoleRecord& record) const;

    QList<core::drilling::Hole> m_holes;
    QHash<QString, qsizetype> m_index;
    core::drilling::Configuration m_configuration;
};

}  // namespace mainwindow
