/*
 * Carries the line context map's switches and tile settings between the controls, the project
 * settings and the map. A handler passes its new value to the map and stores it under a project
 * key; tile changes also schedule a redraw, and some refresh the 3D section viewer. On a project
 * load the way is reversed: restoreTileChoice reads the tile choice into the members, then
 * applyControlStates sets the controls quietly and gives the map the same values. The keys written
 * by the handlers must therefore match those read back there.
 */
#include "mainwindow/commands/LineContextCommands.h"
#include "mainwindow/panels/QuietControls.h"

#include "mainwindow/ViewRefresh.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace mainwindow {

namespace {

using Overlay = MapServicesPort::LineContextOverlay;

}  // namespace

LineContextCommands::LineContextCommands(CommandContext& context, QObject* parent)
    : QObject(parent), m_context(context)
{
}

// Writes to the project scope, the same one projectValue reads, so a switch follows the project
// and not the user.
void LineContextCommands::storeProjectValue(const QString& key, const QVariant& value)
{
    m_context.settings().io().setValue(settings::Scope::Project, key, value);
}

QVariant LineContextCommands::projectValue(const QString& key, const QVariant& fallback) const
{
    return m_context.settings().io().value(settings::Scope::Project, key, fallback);
}

// The key is repeated in the table of applyControlStates, as are those of the other switches;
// renaming it in one place would lose the stored state on the next load.
void LineContextCommands::flightPathToggled(bool checked)
{
    m_context.maps().setLineContextOverlay(Overlay::FlightPath, checked);
    storeProjectValue(QStringLiteral("lineContext/showFlightPath"), checked);
}

void LineContextCommands::gridToggled(bool checked)
{
    m_context.maps().setLineContextOverlay(Overlay::Grid, checked);
    storeProjectValue(QStringLiteral("lineContext/showGrid"), checked);
}

void LineContextCommands::viewedRangesToggled(bool checked)
{
    m_context.maps().setLineContextOverlay(Overlay::ViewedRanges, checked);
    storeProjectValue(QStringLiteral("lineContext/showViewedRanges"), checked);
}

void LineContextCommands::annotationsToggled(bool checked)
{
    m_context.maps().setLineContextOverlay(Overlay::Annotations, checked);
    storeProjectValue(QStringLiteral("lineContext/showAnnotations"), checked);
}

void LineContextCommands::annotationLabelsToggled(bool checked)
{
    m_context.maps().setLineContextOverlay(Overlay::AnnotationLabels, checked);
    storeProjectValue(QStringLiteral("lineContext/showAnnotationLabels"), checked);
}

void LineContextCommands::multipleLinesToggled(bool checked)
{
    // The cursor changes meaning (a station or a map point): the old one must not linger.
    m_context.clearSharedCursor();
    // The switch reaches the map before the two refreshes are scheduled, so they work with the new
    // mode.
    m_context.maps().setLineContextOverlay(Overlay::MultipleLines, checked);
    storeProjectValue(QStringLiteral("lineContext/showMultipleLines"), checked);
    m_context.scheduleViewedRangeRefresh();
    m_context.maps().scheduleLineContextRefresh(0);
}

void LineContextCommands::tilesUpdateRequested()
{
    m_context.maps().scheduleLineContextRefresh(0);
}

// When the port returns false, nothing is reloaded. Otherwise the tile settings are reloaded
// first, then the server list is refilled, and the redraw comes last.
void LineContextCommands::configureTileServers()
{
    if (!m_context.maps().configureTileServers(m_context.dialogParent(),
                                               m_context.projectCoordinateReference().trimmed()))
        return;
    m_context.views().reloadXyzTileSettings();
    m_context.refillLineContextXyzServers();
    m_context.maps().scheduleLineContextRefresh(0);
}

void LineContextCommands::xyzToggled(bool checked)
{
    storeProjectValue(QString(settings::keys::LineContextXyzEnabled), checked);
    const LeftColumn* c = m_context.controlColumn();
    // White needs both boxes: with tiles on and the white box ticked it is true, with either one
    // off it is false. A missing control column or box counts as off.
    const bool white = checked && c && c->xyzWhiteBackground && c->xyzWhiteBackground->isChecked();
    m_context.maps().setLineContextWhiteBackground(white);
    m_context.refillLineContextXyzServers();
    m_context.maps().scheduleLineContextRefresh(0);
}

void LineContextCommands::whiteBackgroundToggled(bool checked)
{
    // The box's own state is stored even while tiles are off. The map stays without white then,
    // and xyzToggled applies it once tiles are switched on.
    storeProjectValue(QStringLiteral("lineContext/xyzWhiteBackground"), checked);
    const LeftColumn* c = m_context.controlColumn();
    const bool tiles = c && c->xyzEnabled && c->xyzEnabled->isChecked();
    m_context.maps().setLineContextWhiteBackground(checked && tiles);
}

void LineContextCommands::xyzOpacityChanged(int value)
{
    // The slider counts in percent and the map in fractions: 65 becomes 0.65, and anything outside
    // 0 to 100 is held at the nearer end.
    m_xyzOpacity = std::clamp(value / 100.0, 0.0, 1.0);
    const LeftColumn* c = m_context.controlColumn();
    if (c && c->xyzOpacityLabel)
        c->xyzOpacityLabel->setText(tr("%1%").arg(value));
    storeProjectValue(QStringLiteral("lineContext/xyzOpacity"), m_xyzOpacity);
    m_context.maps().setLineContextTileOpacity(m_xyzOpacity);
    m_context.sendSectionViewer3DColours(std::nullopt);
    m_context.scheduleSectionViewer3DRefresh();
}

void LineContextCommands::xyzServerChanged(int index)
{
    const LeftColumn* c = m_context.controlColumn();
    // A combo box reports index -1 when it has no current item, for instance after being cleared;
    // that must not overwrite the stored server with an empty id.
    if (index < 0 || !c || !c->xyzServer)
        return;
    m_xyzServerId = c->xyzServer->currentData().toString();
    // The old theme was chosen for the previous server, so it is dropped in memory and in the
    // settings before the lists are refilled.
    m_xyzThemeId.clear();
    storeProjectValue(QString(settings::keys::LineContextXyzServerId), m_xyzServerId);
    storeProjectValue(QString(settings::keys::LineContextXyzThemeId), m_xyzThemeId);
    m_context.refillLineContextXyzServers();
    m_context.maps().scheduleLineContextRefresh(0);
    m_context.sendSectionViewer3DColours(std::nullopt);
    m_context.scheduleSectionViewer3DRefresh();
}

// The server stays the same, so the lists need no refill, unlike in xyzServerChanged; the map and
// the 3D viewer are still refreshed.
void LineContextCommands::xyzThemeChanged(int index)
{
    const LeftColumn* c = m_context.controlColumn();
    if (index < 0 || !c || !c->xyzTheme)
        return;
    m_xyzThemeId = c->xyzTheme->currentData().toString();
    storeProjectValue(QString(settings::keys::LineContextXyzThemeId), m_xyzThemeId);
    m_context.maps().scheduleLineContextRefresh(0);
    m_context.sendSectionViewer3DColours(std::nullopt);
    m_context.scheduleSectionViewer3DRefresh();
}

// Reads the tile switch from its box, not from the settings; without the box the tiles count as
// off.
void LineContextCommands::refreshTiles()
{
    const LeftColumn* c = m_context.controlColumn();
    const bool tiles = c && c->xyzEnabled && c->xyzEnabled->isChecked();
    m_context.maps().refreshLineContextTiles(tiles);
}

// Call this before applyControlStates, which sends m_xyzOpacity to the map and slider: the member
// starts at 0.0, while a project with no stored value gets 1.0 here. Missing ids become empty
// strings.
void LineContextCommands::restoreTileChoice()
{
    m_xyzServerId = projectValue(QStringLiteral("lineContext/xyzServerId"), QString()).toString();
    m_xyzThemeId = projectValue(QStringLiteral("lineContext/xyzThemeId"), QString()).toString();
    m_xyzOpacity = clampedTileOpacity(projectValue(QStringLiteral("lineContext/xyzOpacity"), 1.0).toDouble());
}

// Sets and stores the id without scheduling a redraw, which xyzThemeChanged does for a choice made
// in the combo box.
void LineContextCommands::storeXyzThemeId(const QString& id)
{
    m_xyzThemeId = id;
    storeProjectValue(QString(settings::keys::LineContextXyzThemeId), id);
}

// Without the line context page nothing happens at all: the map is not given the stored switches
// either.
void LineContextCommands::applyControlStates(bool sectionGridOverlay)
{
    LeftColumn* c = m_context.controlColumn();
    if (!c || !c->lineContextPage)
        return;
    QWidget* page = c->lineContextPage;
    // Each row holds a check box's object name, its project key and the state used when the key is
    // absent. The row order matters, because the results are used by index below.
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
        setCheckedQuietly(page->findChild<QCheckBox*>(QString::fromLatin1(checks[i].name)), on[i]);
    }
    // The boxes changed without their signals: the map is given the stored switches here.
    const Overlay overlays[] = {Overlay::FlightPath,  Overlay::Grid,           Overlay::ViewedRanges,
                                Overlay::Annotations, Overlay::AnnotationLabels, Overlay::MultipleLines};
    MapServicesPort& maps = m_context.maps();
    for (std::size_t i = 0; i < std::size(overlays); ++i)
        maps.setLineContextOverlay(overlays[i], on[i]);
    maps.setLineContextWhiteBackground(on[6] && on[7]);
    maps.setLineContextTileOpacity(m_xyzOpacity);
    if (QSlider* slider = c->xyzOpacity) {
        // Rounded, not cut off: 0.29 * 100 comes out just under 29 in floating point, and a plain
        // cast would move the slider to 28.
        const int value = int(std::lround(std::clamp(m_xyzOpacity, 0.0, 1.0) * 100.0));
        // Blocked so that setting the value does not run xyzOpacityChanged and store the opacity
        // again; the label is therefore set by hand. The earlier blocking state is put back, not
        // simply switched off.
        const bool blocked = slider->blockSignals(true);
        slider->setValue(value);
        slider->blockSignals(blocked);
        if (c->xyzOpacityLabel)
            c->xyzOpacityLabel->setText(tr("%1%").arg(value));
    }
    // This state comes from the caller, not from a key read here.
    setCheckedQuietly(c->gridOverlay, sectionGridOverlay);
}

}  // namespace mainwindow
