// What the views take from the digitised surfaces, and the profile and line plot shared as
// cursor views.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/MainWindowState.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "mainwindow/DigitisedLineSamples.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/SectionSlotPlan.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "mainwindow/widgets/WindowViewWindows.h"
#include "settings/AppSettings.h"
#include "views/widgets/PlanMapWindow.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <algorithm>

namespace mainwindow {

namespace {

// Until a digitising service is attached no surface has nodes.
class EmptyDigitisingService : public core::digitising::DigitisingService {
public:
    // With no descriptors, code that walks the surfaces has nothing to visit.
    QList<core::digitising::SurfaceDescriptor> surfaceDescriptors() const override { return {}; }
    std::optional<core::digitising::DigitisedLine> surface(const QString&, int) const override { return std::nullopt; }
};

}  // namespace

// Hands out one shared instance, created on first use and kept until the program ends. Callers get
// a valid pointer they must not delete, and need no null check for the unattached state.
const core::digitising::DigitisingService* DigitisingStandIn::service() const
{
    static const EmptyDigitisingService none;
    return &none;
}

}  // namespace mainwindow

// Gathers the dataset, the digitising service, the CDI settings and the plan map's auxiliary
// choice, and leaves the sampling to the free function of the same name. Without a data model the
// list is empty.
planmap::SampleList MainWindow::buildDigitisedLineSamples(const QString& linePath, int surface) const
{
    if (!d->m_dataModel)
        return {};
    const settings::CdiDataSettings cdi = mainwindow::windowhelpers::store().cdiDataGroup();
    QString auxChannel;
    bool includeAux = false;
    // The cast gives null for a missing window as well as for one of another type. In both cases
    // no auxiliary values are asked for and the channel stays empty.
    if (auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(viewFeeds().planMapWindow())) {
        const planmap::Settings map = view->planMap()->currentSettings();
        // Auxiliary values are included only while the map is coloured by that field; the channel
        // name is passed on either way.
        includeAux = map.valueField == planmap::AuxField;
        auxChannel = map.auxChannel;
    }
    return mainwindow::buildDigitisedLineSamples(d->m_dataModel->dataset(), d->m_neighbours.digitising->service(), linePath,
                                                 surface, int(cdi.dataType), cdi.dataScalar,
                                                 mainwindow::auxNullValueTable(auxiliaryRecords()), auxChannel,
                                                 includeAux);
}

// Finds the line for a payload in three steps: the path given, then the active line in the
// settings, then the line chosen in the section selector. If all three fail, the payload gets an
// empty path.
void MainWindow::fillPayloadLinePath(CursorPayload& payload, const QString& linePath)
{
    QString path = linePath;
    if (path.isEmpty())
        path = mainwindow::windowhelpers::store().activeLine();
    if (path.isEmpty() && d->m_dataModel) {
        const QList<int> entries = lineOrder().order();
        if (!entries.isEmpty()) {
            // A negative index, such as -1 for no selection, is raised to 0 before it is clamped
            // to the list.
            const int entry = mainwindow::clampSelectorEntry(
                std::max(0, d->m_neighbours.sections->activeSelectorIndex()), int(entries.size()));
            path = d->m_dataModel->dataset().linePathAt(entries.at(entry));
        }
    }
    payload.sourcePath = path;
}

namespace {

// A view without plots has nothing to share.
void registerCursorViewOf(mainwindow::CursorServicesPort& cursor, const ui::WorkspaceCursorView& view,
                          std::function<void(CursorPayload&)> complete)
{
    if (view.view)
        cursor.registerCursorView(view, std::move(complete));
}

}  // namespace

void mainwindow::WindowViewFeeds::registerProfileCursorView()
{
    // The line path is looked up when the callback runs, not at registration, so a later change of
    // line is picked up. An empty path still goes through the fallbacks of fillPayloadLinePath.
    if (m_profileWindow)
        registerCursorViewOf(*m_window.neighbours().cursor, m_profileWindow->cursorView(),
                             [this](CursorPayload& payload) { m_window.fillPayloadLinePath(payload, profileLinePath()); });
}

void mainwindow::WindowViewFeeds::registerLinePlotCursorView()
{
    // Unlike the profile, the line plot uses its own path as it stands, without a fallback. The
    // callback holds a pointer to this object, which must therefore live as long as the callback
    // can be called.
    if (m_linePlotWindow)
        registerCursorViewOf(*m_window.neighbours().cursor, m_linePlotWindow->cursorView(),
                             [this](CursorPayload& payload) { payload.sourcePath = m_linePlotLinePath; });
}
