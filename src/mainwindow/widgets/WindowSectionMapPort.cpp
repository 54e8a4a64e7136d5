/*
 * Answers the section map code's requests by forwarding each to the part of the main window that
 * holds the data: the profile window, the data model, the project's line loading, the section
 * histogram or the auxiliary table. Nothing is stored here, so answers reflect the window at the
 * moment of the call. Where a source may be absent, the result is an empty list, false, null or
 * nullopt instead of an error.
 */
#include "mainwindow/widgets/WindowSectionMapPort.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "heatmap/SectionHelpers.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowSectionHistogram.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/ProfileWindowView.h"
#include "mainwindow/widgets/WindowPlanMapHost.h"
#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"
#include "views/widgets/ProfileWindow.h"

namespace mainwindow {

namespace {

// qobject_cast yields null for a null pointer as well as for a view of another type, so one test
// covers both cases.
ProfileWindow* reportProfileWindow(const MainWindow& window)
{
    const auto* view = qobject_cast<const ProfileWindowView*>(window.viewFeeds().profileWindow());
    return view ? view->profileWindow() : nullptr;
}

}  // namespace

QList<ProfileRowSettings> WindowSectionMapPort::profileRows()
{
    ProfileWindow* profile = reportProfileWindow(m_window);
    return profile ? profile->reportRowSettings() : QList<ProfileRowSettings>{};
}

bool WindowSectionMapPort::profileLegendShown() const
{
    const ProfileWindow* profile = reportProfileWindow(m_window);
    return profile && profile->isLegendShown();
}

QStringList WindowSectionMapPort::profileComponentNames() const
{
    const ProfileWindow* profile = reportProfileWindow(m_window);
    return profile ? profile->componentNames() : QStringList{};
}

// Accepts indexes from 0 to lineCount() - 1; with three lines, 2 works while 3 and -1 give an
// empty list.
QList<ui::ProfileSeries> WindowSectionMapPort::profileSeries(int lineIndex)
{
    const core::DataModel* model = m_window.dataModel();
    if (!model || lineIndex < 0 || lineIndex >= model->lineCount())
        return {};
    return m_window.viewFeeds().buildProfileSeries(model->dataset().linePathAt(lineIndex));
}

bool WindowSectionMapPort::ensureLineLoaded(int lineIndex)
{
    return m_window.project().ensureLineLoaded(lineIndex);
}

// True while a load watcher is registered under this index; without a project controller nothing
// can be pending.
bool WindowSectionMapPort::lineLoadPending(int lineIndex) const
{
    const project::ProjectController* controller = m_window.projectController();
    return controller && controller->lineLoadWatchers().contains(lineIndex);
}

// An empty string means that no failure is recorded for the line or that there is no controller,
// since value() falls back to a default QString.
QString WindowSectionMapPort::lineLoadError(int lineIndex) const
{
    const project::ProjectController* controller = m_window.projectController();
    return controller ? controller->failedLineLoads().value(lineIndex) : QString();
}

// nullopt keeps "no valid histogram" apart from a real range, which may itself be 0 to 0.
std::optional<std::pair<double, double>> WindowSectionMapPort::globalDataRange(int displayDataType)
{
    const heatmap::SectionHistogram& histogram = m_window.sectionHistogram().globalSectionHistogram(displayDataType, false);
    if (!histogram.valid)
        return std::nullopt;
    return std::make_pair(histogram.minimum, histogram.maximum);
}

QStringList WindowSectionMapPort::auxiliaryChannelNames() const
{
    return const_cast<MainWindow&>(m_window).planMapHost().auxChannelNames();
}

core::drilling::Model* WindowSectionMapPort::drillingModel()
{
    return m_window.neighbours().drilling ? m_window.neighbours().drilling->ensureDrillingModel() : nullptr;
}

QList<AuxiliaryRecord> WindowSectionMapPort::reloadAuxiliaryRecords()
{
    // The reload must come first, or the returned list would hold the records from before it.
    m_window.commandModules().auxiliaryTable().reloadRecords();
    return m_window.commandModules().auxiliaryTable().records();
}

}  // namespace mainwindow
