/*
 * Answers the 3D scene's questions about drill holes from its own copies of the holes and
 * configuration. Records are matched to holes by id through an index of list positions, so the
 * hole list must keep its order after construction.
 */
#include "mainwindow/viewer3d/DrillingSceneRules.h"

#include "drilling/DrillingModel.h"
#include "drilling/DrillingTrace.h"
#include "drilling/PlanOverlay.h"

#include <limits>

namespace mainwindow {

DrillingSceneRules::DrillingSceneRules(const QList<core::drilling::Hole>& holes,
                                       core::drilling::Configuration configuration)
    : m_holes(holes), m_configuration(std::move(configuration))
{
    for (qsizetype i = 0; i < m_holes.size(); ++i)
        m_index.insert(m_holes.at(i).id, i);  // a later hole of the same id wins, as in the model's list
}

std::shared_ptr<const DrillingSceneRules> DrillingSceneRules::of(const core::drilling::Model& model)
{
    return std::make_shared<const DrillingSceneRules>(model.holes(), model.configuration());
}

QString DrillingSceneRules::colourName() const
{
    return m_configuration.colour.name(QColor::HexRgb);
}

// The pointer leads into m_holes and lives no longer than this object; an unknown id gives null,
// which both callers test.
const core::drilling::Hole* DrillingSceneRules::find(const DrillHoleRecord& record) const
{
    const auto found = m_index.constFind(record.id);
    return found == m_index.cend() ? nullptr : &m_holes.at(*found);
}

bool DrillingSceneRules::matchesHoleFilter(const DrillHoleRecord& record) const
{
    const core::drilling::Hole* hole = find(record);
    return hole && core::drilling::holePassesFilter(*hole, m_configuration);
}

std::array<double, 3> DrillingSceneRules::positionAtDepth(const DrillHoleRecord& record, double depth) const
{
    const core::drilling::Hole* hole = find(record);
    // NaN coordinates stand for "no position"; the drill trace builder drops them with its finite
    // test, so an unknown hole adds no points.
    if (!hole) {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan};
    }
    const core::drilling::TracePoint p = core::drilling::positionAtDepth(*hole, depth);
    return {p.east, p.north, p.elevation};
}

}  // namespace mainwindow
