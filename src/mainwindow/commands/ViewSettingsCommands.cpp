/*
 * Reacts to settings edited in the view windows by storing them and refreshing what depends on
 * them. The channel selection last shown is remembered, so that a change of samples can be told
 * from a change of appearance.
 */
#include "mainwindow/commands/ViewSettingsCommands.h"

#include "mainwindow/commands/ShellNeighbours.h"
#include "mainwindow/commands/ViewWindows.h"
#include "settings/AppSettings.h"

namespace mainwindow {

namespace {

// The plan map's value source that shows Tau products.
constexpr int kTauValueSource = 3;

}  // namespace

ViewSettingsCommands::ViewSettingsCommands(CommandContext& context, QObject* parent)
    : QObject(parent), m_context(context)
{
}

void ViewSettingsCommands::planMapCreated(const PlanMapViewSettings& settings)
{
    m_channels = channelSelection(settings);
}

void ViewSettingsCommands::planMapSettingsChanged(const PlanMapViewSettings& settings)
{
    // Compared with the channels of the previous settings, so m_channels must be replaced after
    // this call, not before.
    const bool rebuild = storePlanMapSettings(m_context.settings(), settings, m_channels);
    m_channels = channelSelection(settings);
    m_context.sections().refreshViewedRangeOverlays();
    if (rebuild)
        m_context.sections().refreshPlanMapData();
}

void ViewSettingsCommands::tauSettingsEdited()
{
    if (ProfileView* profile = m_context.profileView())
        profile->rebuildPlots();
    // The costly map refresh is skipped when no map exists or it shows another source.
    if (m_context.planMapView() && m_context.settings().planMapGroup().valueSource == kTauValueSource)
        m_context.sections().refreshPlanMapData();
    m_context.scheduleLinePlotRefresh();
}

}  // namespace mainwindow
