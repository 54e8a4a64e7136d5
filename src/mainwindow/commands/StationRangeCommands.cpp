/*
 * Takes a station range that one view reports after a pan or zoom and moves the others to match.
 * The three handlers first pass the range through incomingRange, which drops unusable ranges and
 * those reported during a push. They then map it between plots by global pixel position, so that
 * equal stations line up on screen. The map and line plot handlers work through the section slot
 * when the panel shows one; the profile handler moves the slot and the plots separately.
 */
#include "mainwindow/commands/StationRangeCommands.h"

#include "mainwindow/SectionViewExtents.h"
#include "mainwindow/commands/ShellNeighbours.h"

#include <QRectF>
#include <QWidget>

#include <cmath>
#include <tuple>
#include <utility>

namespace mainwindow {

namespace {

// The view with its station edges replaced, keeping its aspect and its bottom RL.
QRectF withStationSpan(const QRectF& view, double left, double right)
{
    // Height scales with the new width, so the aspect holds: a view 100 wide and 50 high that is
    // given stations 0 to 200 becomes 100 high. The division needs a view of non-zero width, which
    // usableSlotView checks for the callers. setHeight moves the bottom edge, hence the final
    // moveBottom.
    QRectF next = view;
    next.setLeft(left);
    next.setRight(right);
    next = next.normalized();
    const double bottom = view.bottom();
    next.setHeight(view.height() * next.width() / view.width());
    next.moveBottom(bottom);
    return next;
}

// A station range a view hands in, ascending; none while a range is being pushed out, or when it
// is not finite or empty.
std::optional<std::pair<double, double>> incomingRange(const SectionPipelinePort& sections, double first,
                                                       double last)
{
    // Dropping ranges during a push keeps the views that follow from starting another round of
    // updates.
    if (sections.stationRangePushInProgress() || !std::isfinite(first) || !std::isfinite(last))
        return std::nullopt;
    if (first > last)
        std::swap(first, last);
    // Equal ends are refused because callers divide by the span. (300, 100) comes back as (100,
    // 300), while (120, 120) gives none.
    if (!(first < last))
        return std::nullopt;
    return std::make_pair(first, last);
}

bool usableSlotView(const QRectF& view)
{
    return view.isValid() && std::isfinite(view.top()) && std::isfinite(view.bottom());
}

}  // namespace

StationRangeCommands::StationRangeCommands(CommandContext& context, QObject* parent)
    : QObject(parent), m_context(context)
{
}

bool StationRangeCommands::sectionPanelVisible() const
{
    const QWidget* panel = m_context.sectionPanel();
    return panel && panel->isVisible();
}

void StationRangeCommands::lineContextRangeChanged(double first, double last)
{
    // The range is remembered before the slot is looked at, so lastLineContextRange is updated
    // even when an unusable slot view ends the call early.
    SectionPipelinePort& sections = m_context.sections();
    const auto incoming = incomingRange(sections, first, last);
    if (!incoming)
        return;
    std::tie(first, last) = *incoming;
    m_lastLineContextRange = qMakePair(first, last);

    const QRectF mapPlot(m_context.maps().lineContextPlotGlobalRect());
    // Pixels per station unit. A map plot 1000 pixels wide showing 0 to 500 has scale 2, so a
    // reference plot starting 100 pixels further right begins at station 50.
    const double scale = mapPlot.width() / (last - first);
    const bool scaleUsable = std::isfinite(scale) && scale > 0.0 && mapPlot.isValid();
    // The map's range, moved to the stations under the reference plot's left and right edges.
    auto translated = [&](const QRectF& reference) {
        return qMakePair(first + (reference.left() - mapPlot.left()) / scale,
                         first + (reference.right() - mapPlot.left()) / scale);
    };

    const std::optional<SectionSlotView> target =
        sectionPanelVisible() ? sections.firstPopulatedSlot() : std::nullopt;
    if (target) {
        const QRectF view = target->viewRect;
        if (!usableSlotView(view))
            return;
        QPair<double, double> range(first, last);
        const QRectF sectionPlot(target->plotAreaGlobal);
        if (scaleUsable && sectionPlot.isValid())
            range = translated(sectionPlot);
        // The plots receive the view that the port returns, which need not be the one requested;
        // without a returned view they stay as they are.
        if (const auto shown = sections.setFirstSectionViewRect(withStationSpan(view, range.first, range.second)))
            sections.applySectionStationRange(*shown);
        m_context.schedulePanelAlignment();
        return;
    }
    // With no section slot to follow, the profile is the reference, and the line plot only when
    // the profile is hidden. If neither gives a valid rectangle, the map's range is passed on
    // untranslated.
    QRectF reference;
    if (m_context.views().profileWindowVisible())
        reference = QRectF(m_context.views().profilePlotAreaGlobalRect());
    else if (m_context.views().linePlotWindowVisible())
        reference = QRectF(m_context.views().linePlotAreaGlobalRect());
    if (scaleUsable && reference.isValid()) {
        const auto range = translated(reference);
        if (range.first < range.second) {
            first = range.first;
            last = range.second;
        }
    }
    sections.applyStationRangeToPlots(first, last);
}

void StationRangeCommands::profileRangeChanged(double first, double last)
{
    // Until the profile shows a line its axis spans the demonstration curve, not stations of this survey.
    if (m_context.profileLinePath().isEmpty())
        return;
    SectionPipelinePort& sections = m_context.sections();
    const auto incoming = incomingRange(sections, first, last);
    if (!incoming)
        return;
    std::tie(first, last) = *incoming;
    // Panel visibility is not asked here, unlike in the other two handlers, so a populated slot
    // moves even while its panel is hidden.
    const std::optional<SectionSlotView> slot = sections.firstPopulatedSlot();
    if (slot && usableSlotView(slot->viewRect)) {
        // The slot shows the stations under its own plot area.
        const auto range = stationRangeForPlotArea(m_context.views().profilePlotAreaGlobalRect(), first,
                                                               last, slot->plotAreaGlobal);
        sections.setFirstSectionViewRect(withStationSpan(slot->viewRect, range.first, range.second));
    }
    // The line plot follows; the profile keeps the range it chose.
    sections.applyStationRangeToPlots(first, last);
    m_context.schedulePanelAlignment();
}

void StationRangeCommands::linePlotRangeChanged(double first, double last)
{
    SectionPipelinePort& sections = m_context.sections();
    const auto incoming = incomingRange(sections, first, last);
    if (!incoming)
        return;
    std::tie(first, last) = *incoming;
    const QRect plot = m_context.views().linePlotAreaGlobalRect();
    const std::optional<SectionSlotView> slot =
        sectionPanelVisible() ? sections.firstPopulatedSlot() : std::nullopt;
    // A populated slot takes over completely: the plots then follow the view it returns, and an
    // unusable slot view ends the call with nothing moved.
    if (slot) {
        if (!usableSlotView(slot->viewRect))
            return;
        const auto range = stationRangeForPlotArea(plot, first, last, slot->plotAreaGlobal);
        if (const auto shown = sections.setFirstSectionViewRect(withStationSpan(slot->viewRect, range.first, range.second)))
            sections.applySectionStationRange(*shown);
        m_context.schedulePanelAlignment();
        return;
    }
    // Without sections the profile takes the stations under its plot, the line plot follows it.
    if (m_context.views().profileWindowVisible()) {
        const auto range =
            stationRangeForPlotArea(plot, first, last, m_context.views().profilePlotAreaGlobalRect());
        if (range.first < range.second) {
            first = range.first;
            last = range.second;
        }
    }
    sections.applyStationRangeToPlots(first, last);
}

}  // namespace mainwindow
