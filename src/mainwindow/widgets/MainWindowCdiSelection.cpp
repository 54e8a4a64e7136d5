// The CDI line selector, which follows the active line, and the station CDI panel, which follows
// the station last hovered or picked.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"
#include "mainwindow/widgets/WindowSectionHistogram.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/MainWindowState.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "heatmap/widgets/StationCdiWidget.h"
#include "mainwindow/CdiLineSelection.h"
#include "mainwindow/LineContextFeed.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/ProfileSeries.h"
#include "mainwindow/SectionSlotPlan.h"
#include "mainwindow/ViewRefresh.h"
#include "mainwindow/widgets/WindowCdiLineSelector.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "mainwindow/widgets/WindowProjectHost.h"
#include "mainwindow/widgets/WindowStationCdi.h"
#include "settings/AppSettings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace {

using mainwindow::windowhelpers::store;

// Keeps the line selector, the line context map and the station CDI panel in step with the active
// line and the station under the cursor. A pick in the menu bar's combo goes to the CDI line
// selector, while refreshLineContextMap builds a feed from the dataset and gives the map its line
// before the ranges and overlays. Stations enter through showCursorStation, which stores the value
// and calls show; refresh replays that value after colours or data change. show remembers the
// record it last displayed, so repeated reports of one station end early.
QString selectionText(const char* text) { return QCoreApplication::translate("MainWindow", text); }

}  // namespace

// Created on first use and then kept in the window's state, so the reference stays good as long as
// that state holds the pointer.
mainwindow::WindowCdiLineSelector& MainWindow::cdiLineSelector()
{
    if (!d->m_cdiLineSelector)
        d->m_cdiLineSelector = std::make_shared<mainwindow::WindowCdiLineSelector>(*this);
    return *d->m_cdiLineSelector;
}

// The combo must exist before this runs, since without it no connection is made and nothing here
// tries again. The lambda looks the selector up at each signal, so the selector need not exist
// yet.
void MainWindow::buildCdiSelectionWidgets()
{
    // The menu bar places the selector; it lists the line order here.
    if (QComboBox* combo = menuBarLineSelector().lineCombo())
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this](int index) { cdiLineSelector().selectEntry(index); });

    controlColumns().right().updateStationDetails(selectionText("Select a station"));
}

void MainWindow::refreshLineContextMap()
{
    mainwindow::MapServicesPort& maps = *d->m_neighbours.maps;
    if (!maps.lineContextMapVisible())
        return;
    // Stands in when there is no data model. It is declared first because the reference below may
    // bind to it for the rest of the method.
    const core::ProjectDataset empty;
    const core::ProjectDataset& dataset = d->m_dataModel ? d->m_dataModel->dataset() : empty;
    // Without an active line in the dataset, the selector's line stands in.
    int selectorLine = -1;
    const QList<int> entries = lineOrder().order();
    if (!entries.isEmpty()) {
        const int entry = mainwindow::clampSelectorEntry(std::max(0, d->m_neighbours.sections->activeSelectorIndex()),
                                                         int(entries.size()));
        selectorLine = entries.at(entry);
    }
    const mainwindow::LineContextFeed feed = mainwindow::buildLineContextFeed(dataset, store().activeLine(), selectorLine);
    // An unchanged feed ends the refresh here, so the ranges and overlays below are not sent again
    // either.
    if (feed.unchanged)
        return;
    QString name;
    QStringList others;
    // A feed with a message carries no names to the map. Otherwise the names follow the order of
    // feed.otherLines, so the two lists match by position.
    if (feed.message.isEmpty()) {
        name = d->m_neighbours.projectLoad->lineDisplayName(*this, feed.activeIndex);
        for (const mainwindow::LineContextOtherLine& other : feed.otherLines)
            others.append(d->m_neighbours.projectLoad->lineDisplayName(*this, other.index));
    }
    maps.setLineContext(feed, name, others);
    if (!feed.message.isEmpty())
        return;
    // Ranges and overlays go in after setLineContext, once the map holds the line they are drawn
    // against.
    maps.setLineContextViewedRanges(d->m_neighbours.sections->collectViewedRanges());
    d->m_neighbours.digitising->refreshAnnotationOverlays(true);
    d->m_neighbours.drilling->refreshLineContextDrillingOverlay();
    maps.scheduleLineContextRefresh(0);
    viewRefresh().scheduleViewedRangeRefresh();
}

namespace mainwindow {

// Stores the value even when it is not finite, because refresh reads NaN as no station. The line
// path is not stored.
void WindowStationCdi::showCursorStation(const QString& linePath, double station)
{
    m_cursorStation = station;
    show(linePath, station);
}

void WindowStationCdi::show(const QString& linePath, double station)
{
    // This is the clearing path, which refresh also takes by passing an empty line path. It resets
    // the panel and the profile window together, with an empty path and NaN standing for no
    // station.
    if (linePath.isEmpty() || !std::isfinite(station) || !m_window.dataModel()) {
        m_shownRecord = nullptr;
        m_window.controlColumns().right().updateStationDetails(selectionText("Select a station"));
        m_profileStationLine.clear();
        m_profileStationValue = std::nan("");
        m_window.viewFeeds().feedProfileStation();
        return;
    }
    const core::ProjectDataset& dataset = m_window.dataModel()->dataset();
    const int index = int(dataset.linePaths().indexOf(linePath));
    // An unknown path gives index -1 and thus no record. The upper bound covers a path list longer
    // than the list of lines.
    const core::Station* record =
        index >= 0 && index < dataset.lines.size() ? nearestStationRecord(dataset.lines.at(index), station)
                                                   : nullptr;
    // With stations 10 apart, cursor values 101 and 104 both find station 100, so the second call
    // stops here. A null record is not taken as a match.
    if (record && record == m_shownRecord)
        return;

    const settings::CdiDataSettings cdi = store().cdiDataGroup();
    const settings::SectionSettings section = store().sectionGroup();
    const QString name = index >= 0 ? m_window.neighbours().projectLoad->lineDisplayName(m_window, index) : QString();
    const StationProfile profile = buildStationProfile(
        dataset, linePath, station, name, int(cdi.dataType), cdi.dataScalar, int(section.displayDataType));
    // Forgotten until the panel is completely filled, so that a call ending in one of the messages
    // below does not make the next report of the same station return early.
    m_shownRecord = nullptr;
    if (!profile.valid) {
        m_window.controlColumns().right().updateStationDetails(selectionText("Station data unavailable"));
        return;
    }
    // The profile window reads out the same station.
    m_profileStationLine = linePath;
    m_profileStationValue = station;
    m_window.viewFeeds().feedProfileStation();
    if (profile.layers.isEmpty()) {
        m_window.controlColumns().right().updateStationDetails(selectionText("No CDI layers"));
        return;
    }
    // The panel and the table take depths below the station's reference RL.
    QList<ui::DepthLayer> layers;
    layers.reserve(profile.layers.size());
    // Levels become depths: with a reference RL of 250, a layer from 240 down to 225 gets depths
    // 10 and 25.
    for (const auto& [top, bottom, value] : profile.layers)
        layers.append({profile.referenceRl - top, profile.referenceRl - bottom, value});
    if (m_window.controlColumns().right().stationCdiWidget()) {
        QList<QRgb> colours;
        double minimum = 0.0;
        double maximum = 1.0;
        QString error;
        // When no mapping with at least two colours is available, the widget keeps its previous
        // colours but still receives the new layers.
        if (m_window.neighbours().sections->sectionColourMapping(index, &colours, &minimum, &maximum, &error)
            && colours.size() >= 2)
            m_window.controlColumns().right().stationCdiWidget()->setColourMapping(colours, minimum, maximum, section.dataMax > section.dataMin,
                                                 displayDataTypeLabel(int(section.displayDataType)));
        m_window.controlColumns().right().stationCdiWidget()->setLayers(layers, profile.referenceRl);
    }
    if (m_window.controlColumns().right().cdiDiagnosticsTable()) {
        QList<core::StationSeries> doi;
        for (const core::StationSeries* series : profile.doiChannels)
            doi.append(*series);
        ui::fillCdiDiagnosticsTable(m_window.controlColumns().right().cdiDiagnosticsTable(), doi, layers);
    }
    // The pointer serves only for the comparison above and is not read through here.
    m_shownRecord = record;
}

// Shows the stored station on the line that is active now, which need not be the line it was
// reported on.
void WindowStationCdi::refresh()
{
    m_window.sectionHistogram().refreshSectionHistogramPanel();
    // The colours or values changed: the panel shows the same station anew.
    m_shownRecord = nullptr;
    show(std::isfinite(m_cursorStation) ? settings::AppSettings::instance().activeLine() : QString(),
                   m_cursorStation);
}

void WindowProjectHost::refreshCdiLineCombo(bool keepSelection)
{
    m_window.cdiLineSelector().refresh(keepSelection);
}

}  // namespace mainwindow
