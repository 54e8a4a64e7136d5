// The line context tools' handlers: each stores its project key and hands the switch to the map.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/commands/SectionDisplayCommands.h"
#include "mainwindow/widgets/MainWindowLeftColumn.h"

#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/ViewRefresh.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

using Overlay = mainwindow::MapServicesPort::LineContextOverlay;

using mainwindow::windowhelpers::io;

// Writes in the project scope, so the switches stored through here belong to the open project and
// not to the program as a whole.
void storeProjectValue(const QString& key, const QVariant& value)
{
    io().setValue(settings::Scope::Project, key, value);
}

using mainwindow::windowhelpers::projectValue;

void setCheckedQuietly(QCheckBox* box, bool checked)
{
    if (!box)
        return;
    // blockSignals returns the earlier state. Restoring that, instead of plain false, keeps a
    // block set by a caller in force.
    const bool blocked = box->blockSignals(true);
    box->setChecked(checked);
    box->blockSignals(blocked);
}

}  // namespace

void MainWindow::handleLineContextFlightPathToggled(bool checked)
{
    m_neighbours.maps->setLineContextOverlay(Overlay::FlightPath, checked);
    setLineContextShowFlightPath(checked);
}

void MainWindow::handleLineContextGridToggled(bool checked)
{
    m_neighbours.maps->setLineContextOverlay(Overlay::Grid, checked);
    setLineContextShowGrid(checked);
}

void MainWindow::handleLineContextViewedRangesToggled(bool checked)
{
    m_neighbours.maps->setLineContextOverlay(Overlay::ViewedRanges, checked);
    // applyLineContextControlStates reads this same key back. If the two spellings drift apart,
    // the switch returns to its fallback the next time the controls are filled. The same holds for
    // the other keys stored by these handlers.
    storeProjectValue(QStringLiteral("lineContext/showViewedRanges"), checked);
}

void MainWindow::handleLineContextAnnotationsToggled(bool checked)
{
    m_neighbours.maps->setLineContextOverlay(Overlay::Annotations, checked);
    storeProjectValue(QStringLiteral("lineContext/showAnnotations"), checked);
}

void MainWindow::handleLineContextAnnotationLabelsToggled(bool checked)
{
    m_neighbours.maps->setLineContextOverlay(Overlay::AnnotationLabels, checked);
    storeProjectValue(QStringLiteral("lineContext/showAnnotationLabels"), checked);
}

void MainWindow::handleLineContextMultipleLinesToggled(bool checked)
{
    // The cursor changes meaning (a station or a map point): the old one must not linger.
    m_neighbours.cursor->clearCursor();
    m_neighbours.maps->setLineContextOverlay(Overlay::MultipleLines, checked);
    storeProjectValue(QStringLiteral("lineContext/showMultipleLines"), checked);
    // The timer may not exist yet; starting one that is already running begins its interval again.
    if (m_viewedRangeTimer)
        m_viewedRangeTimer->start();
    m_neighbours.maps->scheduleLineContextRefresh(0);
}

void MainWindow::handleLineContextTilesUpdateRequested()
{
    m_neighbours.maps->scheduleLineContextRefresh(0);
}

void MainWindow::handleConfigureLineContextTileServers()
{
    // A false result ends the command here, with the tile settings, the server list and the map
    // left alone.
    if (!m_neighbours.maps->configureTileServers(this, projectCoordinateReference().trimmed()))
        return;
    // The settings are reloaded before the list is refilled and the map refreshed, so that both
    // follow the new configuration.
    m_neighbours.views->reloadXyzTileSettings();
    m_neighbours.maps->populateLineContextXyzServers(*this);
    m_neighbours.maps->scheduleLineContextRefresh(0);
}

void MainWindow::handleLineContextXyzToggled(bool checked)
{
    storeProjectValue(QString(settings::keys::LineContextXyzEnabled), checked);
    // White needs the tiles switched on and the background box ticked; a missing control counts as
    // not ticked. Switching the tiles off therefore turns white off too, whatever the box says.
    const bool white = checked && m_leftColumn && m_leftColumn->xyzWhiteBackground
        && m_leftColumn->xyzWhiteBackground->isChecked();
    m_neighbours.maps->setLineContextWhiteBackground(white);
    m_neighbours.maps->populateLineContextXyzServers(*this);
    m_neighbours.maps->scheduleLineContextRefresh(0);
}

void MainWindow::handleLineContextWhiteBackgroundToggled(bool checked)
{
    // The user's choice is stored as it is, even while the tiles are off. The map gets it combined
    // with the tile switch, and handleLineContextXyzToggled reads the box again when the tiles
    // come back on.
    storeProjectValue(QStringLiteral("lineContext/xyzWhiteBackground"), checked);
    const bool tiles = m_leftColumn && m_leftColumn->xyzEnabled && m_leftColumn->xyzEnabled->isChecked();
    m_neighbours.maps->setLineContextWhiteBackground(checked && tiles);
}

void MainWindow::handleLineContextXyzOpacityChanged(int value)
{
    // The slider counts in percent while the setting and the map use a fraction: 45 becomes 0.45,
    // and 130 would be held at 1.0.
    m_lineContextXyzOpacity = std::clamp(value / 100.0, 0.0, 1.0);
    if (m_leftColumn && m_leftColumn->xyzOpacityLabel)
        m_leftColumn->xyzOpacityLabel->setText(tr("%1%").arg(value));
    storeProjectValue(QStringLiteral("lineContext/xyzOpacity"), m_lineContextXyzOpacity);
    m_neighbours.maps->setLineContextTileOpacity(m_lineContextXyzOpacity);
    sendSectionViewer3DColours(std::nullopt);
    scheduleSectionViewer3DRefresh();
}

void MainWindow::handleLineContextXyzServerChanged(int index)
{
    // A combo box reports index -1 when it is emptied; acting on that would overwrite the stored
    // server with an empty id.
    if (index < 0 || !m_leftColumn || !m_leftColumn->xyzServer)
        return;
    m_lineContextXyzServerId = m_leftColumn->xyzServer->currentData().toString();
    // A theme id means something only within its server, so it is emptied and stored empty
    // together with the new server id. Both are in place before the list is refilled.
    m_lineContextXyzThemeId.clear();
    storeProjectValue(QString(settings::keys::LineContextXyzServerId), m_lineContextXyzServerId);
    storeProjectValue(QString(settings::keys::LineContextXyzThemeId), m_lineContextXyzThemeId);
    m_neighbours.maps->populateLineContextXyzServers(*this);
    m_neighbours.maps->scheduleLineContextRefresh(0);
    sendSectionViewer3DColours(std::nullopt);
    scheduleSectionViewer3DRefresh();
}

void MainWindow::handleLineContextXyzThemeChanged(int index)
{
    // As with the server, index -1 from an emptied list must not erase the stored theme.
    if (index < 0 || !m_leftColumn || !m_leftColumn->xyzTheme)
        return;
    m_lineContextXyzThemeId = m_leftColumn->xyzTheme->currentData().toString();
    storeProjectValue(QString(settings::keys::LineContextXyzThemeId), m_lineContextXyzThemeId);
    m_neighbours.maps->scheduleLineContextRefresh(0);
    sendSectionViewer3DColours(std::nullopt);
    scheduleSectionViewer3DRefresh();
}

void MainWindow::handleLineContextXyzRefresh()
{
    // The tile switch is read from the box itself, and a missing box counts as off.
    const bool tiles = m_leftColumn && m_leftColumn->xyzEnabled && m_leftColumn->xyzEnabled->isChecked();
    m_neighbours.maps->refreshLineContextTiles(tiles);
}

// The stored line context switches and the grid switch, pushed into the controls without
// running their handlers.
void MainWindow::applyLineContextControlStates()
{
    if (!m_leftColumn || !m_leftColumn->lineContextPage)
        return;
    QWidget* page = m_leftColumn->lineContextPage;
    // The order matters: the first six rows pair by position with the overlays array below, and
    // the last two are read as on[6] and on[7]. A row added or moved here needs the same change
    // there. The fallback applies when the project has no stored value.
    const struct {
        const char* name;
        const char* key;
        bool fallback;
    } checks[] = {
        {"LineContextShowFlightPathOverlay", "lineContext/showFlightPath", true},
        {"LineContextShowGridOverlay", "lineContext/showGrid", true},
        {"LineContextShowViewedStationRanges", "lineContext/showViewedRanges", false},
        {"LineContextShowAnnotations", "lineContext/showAnnotations", true},
        {"LineContextShowAnnotationLabels", "lineContext/showAnnotationLabels", false},
        {"LineContextShowMultipleLines", "lineContext/showMultipleLines", false},
        {"LineContextXyzEnabled", "lineContext/xyzEnabled", false},
        {"LineContextXyzWhiteBackground", "lineContext/xyzWhiteBackground", true},
    };
    bool on[std::size(checks)] = {};
    for (std::size_t i = 0; i < std::size(checks); ++i) {
        on[i] = projectValue(QString::fromLatin1(checks[i].key), checks[i].fallback).toBool();
        // A box that is not on the page gives null, which setCheckedQuietly ignores; its stored
        // switch still reaches the map.
        setCheckedQuietly(page->findChild<QCheckBox*>(QString::fromLatin1(checks[i].name)), on[i]);
    }
    // The boxes changed without their signals: the map is given the stored switches here.
    const Overlay overlays[] = {Overlay::FlightPath,  Overlay::Grid,           Overlay::ViewedRanges,
                                Overlay::Annotations, Overlay::AnnotationLabels, Overlay::MultipleLines};
    for (std::size_t i = 0; i < std::size(overlays); ++i)
        m_neighbours.maps->setLineContextOverlay(overlays[i], on[i]);
    // The same rule as in the handlers: with the tiles stored as off and white as on, the result
    // is off.
    m_neighbours.maps->setLineContextWhiteBackground(on[6] && on[7]);
    m_neighbours.maps->setLineContextTileOpacity(m_lineContextXyzOpacity);
    if (QSlider* slider = m_leftColumn->xyzOpacity) {
        // Rounded because a plain cast can lose a percent: 0.29 * 100.0 comes out just below 29
        // and would be cut to 28.
        const int value = int(std::lround(std::clamp(m_lineContextXyzOpacity, 0.0, 1.0) * 100.0));
        const bool blocked = slider->blockSignals(true);
        slider->setValue(value);
        slider->blockSignals(blocked);
        // With the slider's signal blocked, the handler that normally updates this label does not
        // run, so the text is set here.
        if (m_leftColumn->xyzOpacityLabel)
            m_leftColumn->xyzOpacityLabel->setText(tr("%1%").arg(value));
    }
    // This box follows the section display's own grid state and not one of the project keys in the
    // table above.
    setCheckedQuietly(m_leftColumn->gridOverlay, m_sectionDisplayCommands->gridOverlayShown());
}

