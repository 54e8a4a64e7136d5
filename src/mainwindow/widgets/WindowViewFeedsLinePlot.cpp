// Feeds the line plot: the line it follows, the channel names each source offers, and the
// curves it asks for.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/SharedCursor.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "mainwindow/ChannelNames.h"
#include "mainwindow/LinePlotData.h"
#include "mainwindow/PlanMapSamples.h"
#include "mainwindow/widgets/LinePlotWindowView.h"
#include "mainwindow/widgets/ProfileWindowView.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowViewWindows.h"
#include "settings/AppSettings.h"
#include "ui/common/TauSettings.h"
#include "views/lineplot/widgets/LinePlotWindow.h"
#include "views/widgets/ProfileWindow.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

LinePlotWindow* linePlotOf(mainwindow::LinePlotView* view)
{
    auto* adapter = qobject_cast<mainwindow::LinePlotWindowView*>(view);
    return adapter ? adapter->linePlotWindow() : nullptr;
}

LinePlotWindow::Curve toWindowCurve(const mainwindow::LinePlotCurve& curve)
{
    return {curve.points, curve.units};
}

}  // namespace

void mainwindow::WindowViewFeeds::installLinePlotCurveProvider()
{
    LinePlotWindow* window = linePlotOf(m_linePlotWindow);
    if (!window)
        return;
    window->setCurveProvider([this](const LinePlotWindow::Channel& channel) -> LinePlotWindow::Curve {
        if (!m_window.dataModel() || m_linePlotLinePath.isEmpty())
            return {};
        const std::shared_ptr<const core::ProjectDataset> dataset = m_window.dataModel()->sharedDataset();
        const int index = dataset ? int(dataset->linePaths().indexOf(m_linePlotLinePath)) : -1;
        if (index < 0 || index >= dataset->lines.size())
            return {};
        const core::Line& line = dataset->lines.at(index);
        switch (channel.source) {
        case LinePlotWindow::Core:
            return toWindowCurve(mainwindow::coreChannelCurve(line, channel.name));
        case LinePlotWindow::Aux:
            return toWindowCurve(mainwindow::auxiliaryChannelCurve(
                line, channel.name, mainwindow::auxNullValueTable(m_window.auxiliaryRecords())));
        case LinePlotWindow::Tau: {
            // The products last taken in: a curve never waits for a scan of every TEM record.
            const mainwindow::TauProductSet* held = m_linePlotTau ? m_linePlotTau->held() : nullptr;
            for (const mainwindow::TauProduct& product : held ? held->products : QList<mainwindow::TauProduct>()) {
                if (product.label == channel.name)
                    return toWindowCurve(mainwindow::tauCurve(line, product, ui::loadTauFitOptions()));
            }
            return {};
        }
        case LinePlotWindow::Digitised: {
            const settings::CdiDataSettings cdi = mainwindow::windowhelpers::store().cdiDataGroup();
            return toWindowCurve(mainwindow::digitisedSurfaceCurve(line, m_linePlotLinePath,
                                                                   m_window.neighbours().digitising->service(), channel.name,
                                                                   int(cdi.dataType), cdi.dataScalar));
        }
        default:
            return {};
        }
    });
}

mainwindow::TauProductCache& mainwindow::WindowViewFeeds::linePlotTau()
{
    if (!m_linePlotTau) {
        m_linePlotTau = std::make_shared<mainwindow::TauProductCache>();
        // The plan map walks the same lines: each is scanned once for both.
        m_linePlotTau->shareLineScans(m_window.planMapRefresher().tauProducts());
    }
    return *m_linePlotTau;
}

bool mainwindow::WindowViewFeeds::linePlotTauScanning() const { return m_linePlotTau && m_linePlotTau->isScanning(); }

void mainwindow::WindowViewFeeds::refreshLinePlotTau(const std::shared_ptr<const core::ProjectDataset>& dataset)
{
    // A line step asks again for the same data: the scan of every TEM record runs once per data state.
    mainwindow::TauProductCache& cache = linePlotTau();
    const auto apply = [this](const mainwindow::TauProductSet& set) {
        LinePlotWindow* window = linePlotOf(m_linePlotWindow);
        if (!window)
            return;
        QStringList tau;
        tau.reserve(set.products.size());
        for (const mainwindow::TauProduct& product : set.products)
            tau.append(product.label);
        window->setFieldChoices(LinePlotWindow::Tau, tau);
        // Answered later, from a worker: the Tau curves follow the new products (with the rest,
        // while the curves wait for the first section).
        if (m_linePlotRefreshing)
            return;
        if (linePlotDrawHeld())
            m_linePlotRefreshHeld = true;
        else
            window->refreshCurves();
    };
    const core::DataModel* model = m_window.dataModel();
    if (!model) {
        apply(cache.products(*dataset, 0));
        return;
    }
    // A new data state rescans only the lines that changed (a line load, the end of hydration); a
    // large rescan runs on a worker and the plot keeps its Tau fields until it arrives.
    QList<quint64> revisions;
    revisions.reserve(dataset->lines.size());
    for (int i = 0; i < int(dataset->lines.size()); ++i)
        revisions.append(model->lineRevision(i));
    cache.refresh(dataset, model->datasetRevision(), std::move(revisions), apply);
}

void mainwindow::WindowViewFeeds::releaseHeldLinePlotRefresh()
{
    if (!m_linePlotRefreshHeld || linePlotDrawHeld())
        return;
    m_linePlotRefreshHeld = false;
    // A refresh already on its way draws the curves; drawn now as well, they would be drawn twice.
    if (!m_window.viewRefresh().linePlotRefreshPending())
        refreshLinePlotData();
}

bool mainwindow::WindowViewFeeds::linePlotDrawHeld() const
{
    if (profileDrawHeld())
        return true;
    // Rows without channels draw no curves: nothing to wait for.
    const LinePlotWindow* window = linePlotOf(m_linePlotWindow);
    const bool curves = window && std::any_of(window->rows().cbegin(), window->rows().cend(),
                                              [](const LinePlotWindow::Row& row) { return !row.channels.isEmpty(); });
    return curves && m_linePlotLinePath.isEmpty() && !m_linePlotHoldOver
           && m_window.neighbours().sections->leadingSectionPending();
}

void mainwindow::WindowViewFeeds::refreshLinePlotData()
{
    LinePlotWindow* window = linePlotOf(m_linePlotWindow);
    if (!window || (m_window.shellPanels().fixedShell().linePlotPanel && !m_window.shellPanels().fixedShell().linePlotPanel->isVisible()))
        return;
    // Refreshed once the first section brings their range: now it would draw its curves at the
    // profile's or the line's span, then again at the section's.
    if (linePlotDrawHeld()) {
        if (!m_linePlotRefreshHeld) {
            // A section that never comes (its line cannot be read) leaves the curves drawn anyway.
            QTimer::singleShot(2000, this, [this] {
                m_linePlotHoldOver = true;
                releaseHeldLinePlotRefresh();
            });
        }
        m_linePlotRefreshHeld = true;
        return;
    }
    QString path;
    QString title;
    const std::shared_ptr<const core::ProjectDataset> dataset =
        m_window.dataModel() && m_window.dataModel()->lineCount() > 0 ? m_window.dataModel()->sharedDataset() : nullptr;
    if (dataset) {
        const QStringList& paths = dataset->linePaths();
        const QString active = mainwindow::windowhelpers::store().activeLine();
        // The profile shows the active line; the line plot follows the same one.
        path = paths.contains(active) ? active : QString();
        if (path.isEmpty() && !paths.isEmpty())
            path = paths.first();
        title = mainwindow::linePlotTitle(*dataset, path);
        const int index = int(paths.indexOf(path));
        const QStringList core =
            index >= 0 && index < dataset->lines.size() ? mainwindow::coreChannelNames(dataset->lines.at(index)) : QStringList();
        window->setFieldChoices(LinePlotWindow::Core, core);
        window->setFieldChoices(LinePlotWindow::Aux, m_window.commandModules().auxiliaryTable().channelNames());
        window->setFieldChoices(LinePlotWindow::Digitised,
                                mainwindow::digitisedChannelNames(m_window.neighbours().digitising->service()));
        m_linePlotRefreshing = true;
        refreshLinePlotTau(dataset);
        m_linePlotRefreshing = false;
    }
    const bool newLine = path != m_linePlotLinePath;
    m_linePlotLinePath = path;
    window->setLineLabel(title);
    window->refreshCurves();
    // A line of its own, or a new one: the station axis spans what the profile shows of that line,
    // or the whole line, so the plot never keeps another line's stations (or none) until Fit line.
    if (dataset && !path.isEmpty() && (newLine || !window->hasStationRange())) {
        QPair<double, double> span(std::nan(""), std::nan(""));
        if (path == profileLinePath())
            span = profileStationSpan();
        const int index = int(dataset->linePaths().indexOf(path));
        if (!(std::isfinite(span.first) && std::isfinite(span.second) && span.first < span.second) && index >= 0
            && index < dataset->lines.size() && !dataset->lines.at(index).stations.isEmpty()) {
            const core::Line& line = dataset->lines.at(index);
            span = {line.stations.first().station, line.stations.last().station};
        }
        window->setStationRange(span.first, span.second);
    }
    m_window.neighbours().sections->syncStationRangeFromSections();
    if (const double station = m_window.sharedCursor().linkedCursorStation(); std::isfinite(station))
        window->setCursorStation(station);
}
