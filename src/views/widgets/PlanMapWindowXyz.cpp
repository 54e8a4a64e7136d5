// The plan map's tile basemap: the "XYZ map tiles" section, the project settings behind it, the
// projected-CRS prompt and the debounced refresh that hands the service's tiles to the raster.
#include "views/widgets/PlanMapWindow.h"

#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "maps/tiles/XyzTileService.h"
#include "maps/tiles/widgets/XyzTileServersDialog.h"
#include "settings/AppSettings.h"
#include "ui/common/EpsgCatalog.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/EpsgPickerDialog.h"
#include "views/widgets/FlowLayout.h"
#include "views/widgets/TerrariumDisplayPanel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// These names are the keys in the project settings. Renaming one makes projects fall back to the
// default for that setting.
const QString kXyzEnabledKey = QStringLiteral("planMap/xyzTilesEnabled");
const QString kXyzWhiteKey = QStringLiteral("planMap/xyzWhiteBackground");
const QString kXyzOpacityKey = QStringLiteral("planMap/xyzOpacity");
const QString kXyzServerKey = QStringLiteral("planMap/xyzServerId");
// Maps each server id to its chosen theme, so that switching servers does not lose the choice made
// for another.
const QString kXyzThemesKey = QStringLiteral("planMap/xyzThemes");
// Maps each server id to the saved state of its elevation panel, in the same way as the themes.
const QString kTerrariumDisplayKey = QStringLiteral("planMap/xyzTerrariumDisplay");

// Both delays start the same single-shot timer, and each start replaces the one before. Ten tiles
// arriving 5 ms apart therefore cause one refresh, 30 ms after the last.
constexpr int kViewRefreshDelayMs = 50;
constexpr int kTileRefreshDelayMs = 30;

QVariant xyzValue(const QString& key, const QVariant& def)
{
    return settings::AppSettings::instance().io().value(settings::Scope::Project, key, def);
}

void storeXyzValue(const QString& key, const QVariant& value)
{
    settings::AppSettings::instance().io().setValue(settings::Scope::Project, key, value);
}

// Not numeric reads as 0; everything lands in [0, 1].
double clampedOpacity(const QVariant& value)
{
    // Text such as abc gives 0, 1.7 gives 1 and -0.2 gives 0. NaN has to be caught before the
    // clamp, which would let it through.
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

// A project that never stored an opacity gets 1.0, whereas a stored value that is not a number
// gets 0.
double storedXyzOpacity()
{
    return clampedOpacity(xyzValue(kXyzOpacityKey, 1.0));
}

QString crsPromptStatus()
{
    // A free function has no translation context of its own, so it borrows the window's.
    return PlanMapWindow::tr("Project CRS is not set. XYZ tiles require a valid projected CRS.");
}

// The parent owns the row and the row owns its layout. The layout pointer is always written, so it
// must not be null.
QWidget* xyzRow(QWidget* parent, QHBoxLayout** layout)
{
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    *layout = l;
    return row;
}

// Used where the code sets a box, so that the toggled handlers neither store the value nor open
// the coordinate system prompt. The previous blocking state is put back, which keeps an outer
// block intact.
void setCheckedSilently(QCheckBox* box, bool checked)
{
    const bool blocked = box->blockSignals(true);
    box->setChecked(checked);
    box->blockSignals(blocked);
}

}  // namespace

// The widgets receive their stored values before their signals are connected, so building the
// section writes nothing back and asks nothing. The elevation controls and the service exist
// before the server combo is filled.
QWidget* PlanMapWindow::buildXyzTilesSection(QWidget* parent)
{
    auto* sec = new ui::CollapsiblePanel(tr("XYZ map tiles"), parent);
    sec->setObjectName(QStringLiteral("PlanMapXyzSection"));
    sec->contentLayout()->setContentsMargins(0, 0, 0, 0);
    sec->contentLayout()->setSpacing(6);

    QHBoxLayout* l1 = nullptr;
    QWidget* row1 = xyzRow(sec, &l1);
    m_xyzCheck = new QCheckBox(tr("XYZ tiles"), row1);
    m_xyzCheck->setObjectName(QStringLiteral("PlanMapXyzTilesCheck"));
    m_xyzCheck->setToolTip(tr("Display online XYZ map tiles (e.g. Google Maps, OpenStreetMap) behind plan data"));
    m_xyzCheck->setChecked(xyzValue(kXyzEnabledKey, false).toBool());
    l1->addWidget(m_xyzCheck);
    l1->addStretch(1);
    sec->contentLayout()->addWidget(row1);

    QHBoxLayout* l2 = nullptr;
    QWidget* row2 = xyzRow(sec, &l2);
    l2->addWidget(new QLabel(tr("Opacity:"), row2));
    m_xyzOpacitySlider = new QSlider(Qt::Horizontal, row2);
    m_xyzOpacitySlider->setObjectName(QStringLiteral("PlanMapXyzOpacitySlider"));
    m_xyzOpacitySlider->setRange(0, 100);
    m_xyzOpacitySlider->setMinimumWidth(40);
    m_xyzOpacitySlider->setToolTip(tr("XYZ tile opacity (applied in the app, not by the server)"));
    l2->addWidget(m_xyzOpacitySlider, 1);
    m_xyzOpacityLabel = new QLabel(row2);
    m_xyzOpacityLabel->setObjectName(QStringLiteral("PlanMapXyzOpacityValueLabel"));
    m_xyzOpacityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Fixed to the width of the longest text, so the slider beside it does not change size between
    // 5% and 100%.
    m_xyzOpacityLabel->setFixedWidth(m_xyzOpacityLabel->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    l2->addWidget(m_xyzOpacityLabel);
    m_xyzWhiteCheck = new QCheckBox(tr("White b/g"), row2);
    m_xyzWhiteCheck->setObjectName(QStringLiteral("PlanMapXyzWhiteBackground"));
    m_xyzWhiteCheck->setToolTip(tr("Use a white background underneath XYZ tiles"));
    m_xyzWhiteCheck->setChecked(xyzValue(kXyzWhiteKey, true).toBool());
    l2->addWidget(m_xyzWhiteCheck);
    sec->contentLayout()->addWidget(row2);
    // Needs both the slider and its label, so it cannot move further up.
    setXyzOpacity(storedXyzOpacity());

    QHBoxLayout* l3 = nullptr;
    QWidget* row3 = xyzRow(sec, &l3);
    l3->addWidget(new QLabel(tr("Server:"), row3));
    m_xyzServerCombo = new QComboBox(row3);
    m_xyzServerCombo->setObjectName(QStringLiteral("PlanMapXyzServerCombo"));
    m_xyzServerCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_xyzServerCombo->setMinimumContentsLength(8);
    l3->addWidget(m_xyzServerCombo, 1);
    auto* editServers = new QToolButton(row3);
    editServers->setObjectName(QStringLiteral("PlanMapXyzEditServersButton"));
    editServers->setText(QStringLiteral("..."));
    editServers->setToolTip(tr("Configure XYZ tile servers"));
    l3->addWidget(editServers);
    auto* refresh = new QToolButton(row3);
    refresh->setObjectName(QStringLiteral("PlanMapXyzRefreshTilesButton"));
    refresh->setText(tr("Refresh"));
    refresh->setToolTip(tr("Notify server to refresh tiles and reload visible tiles"));
    l3->addWidget(refresh);
    sec->contentLayout()->addWidget(row3);
    // Created before populateXyzServerCombo, which decides by the selected server whether these
    // controls are shown.
    sec->contentLayout()->addWidget(buildTerrariumControls(sec));

    m_xyzThemesContainer = new QWidget(sec);
    m_xyzThemesContainer->setObjectName(QStringLiteral("PlanMapXyzThemesContainer"));
    auto* themesLayout = new QVBoxLayout(m_xyzThemesContainer);
    themesLayout->setContentsMargins(0, 0, 0, 0);
    themesLayout->setSpacing(4);
    themesLayout->addWidget(new QLabel(tr("Themes:"), m_xyzThemesContainer));
    m_xyzThemeChoices = new QWidget(m_xyzThemesContainer);
    m_xyzThemeChoices->setObjectName(QStringLiteral("PlanMapXyzThemeChoices"));
    auto* flow = new planmap::FlowLayout(m_xyzThemeChoices);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(6);
    themesLayout->addWidget(m_xyzThemeChoices);
    // Stays hidden until rebuildXyzThemeChoices finds a server that offers themes.
    m_xyzThemesContainer->hide();
    sec->contentLayout()->addWidget(m_xyzThemesContainer);
    m_xyzThemeGroup = new QButtonGroup(m_xyzThemeChoices);
    m_xyzThemeGroup->setExclusive(true);
    connect(m_xyzThemeGroup, &QButtonGroup::idToggled, this, &PlanMapWindow::handleXyzThemeToggled);

    ensureXyzTileService();

    m_xyzStatusLabel = new QLabel(sec);
    m_xyzStatusLabel->setObjectName(QStringLiteral("PlanMapXyzStatusLabel"));
    m_xyzStatusLabel->setWordWrap(true);
    m_xyzStatusLabel->setStyleSheet(QStringLiteral("color: #888888; font-size: 11px;"));
    sec->contentLayout()->addWidget(m_xyzStatusLabel);

    // Connected to its handler only further down, so this first filling does not count as a change
    // of server.
    populateXyzServerCombo();

    connect(m_xyzCheck, &QCheckBox::toggled, this, &PlanMapWindow::handleXyzTilesToggled);
    connect(m_xyzWhiteCheck, &QCheckBox::toggled, this, [this](bool on) {
        storeXyzValue(kXyzWhiteKey, on);
        // The white background belongs to the tiles and is drawn only with both boxes ticked. The
        // choice itself is stored either way.
        if (m_raster)
            m_raster->setWhiteBackground(on && m_xyzCheck->isChecked());
    });
    connect(m_xyzOpacitySlider, &QSlider::valueChanged, this, [this](int v) {
        // The slider runs from 0 to 100 and the raster takes a fraction, so 35 becomes 0.35.
        m_xyzOpacity = std::clamp(v / 100.0, 0.0, 1.0);
        storeXyzValue(kXyzOpacityKey, m_xyzOpacity);
        m_xyzOpacityLabel->setText(QStringLiteral("%1%").arg(v));
        if (m_raster)
            m_raster->setMapTileOpacity(m_xyzOpacity);
    });
    connect(editServers, &QToolButton::clicked, this, &PlanMapWindow::handleEditXyzServers);
    connect(refresh, &QToolButton::clicked, this, &PlanMapWindow::handleRefreshXyzTiles);
    connect(m_xyzServerCombo, &QComboBox::currentIndexChanged, this, &PlanMapWindow::handleXyzServerChanged);
    return sec;
}

// Shows the opacity on the slider and its label without storing it again.
void PlanMapWindow::setXyzOpacity(double opacity)
{
    m_xyzOpacity = std::clamp(opacity, 0.0, 1.0);
    // Rounding matters here: 0.29 times 100 comes out just under 29, and cutting off the fraction
    // would show 28%.
    const int percent = int(std::lround(m_xyzOpacity * 100.0));
    // The slider's own handler would store the value again, so it is kept from running and the
    // label is set by hand below.
    const bool blocked = m_xyzOpacitySlider->blockSignals(true);
    m_xyzOpacitySlider->setValue(percent);
    m_xyzOpacitySlider->blockSignals(blocked);
    m_xyzOpacityLabel->setText(QStringLiteral("%1%").arg(percent));
}

// May be called repeatedly, as it creates only what does not exist yet. The timer comes first
// because the tile handler below starts it without checking.
void PlanMapWindow::ensureXyzTileService()
{
    if (!m_xyzTimer) {
        m_xyzTimer = new QTimer(this);
        m_xyzTimer->setObjectName(QStringLiteral("PlanMapXyzDebounceTimer"));
        m_xyzTimer->setSingleShot(true);
        connect(m_xyzTimer, &QTimer::timeout, this, &PlanMapWindow::refreshXyzTiles);
    }
    if (!m_xyzService) {
        m_xyzService = new ui::XyzTileService(this);
        m_xyzService->setObjectName(QStringLiteral("Plan Map XYZ"));
        // Each tile only restarts the timer, and the redraw follows when arrivals pause. A hidden
        // window ignores tiles, since showEvent runs the tile handler again later.
        connect(m_xyzService, &ui::XyzTileService::tileReady, this, [this] {
            if (isVisible() && m_xyzCheck && m_xyzCheck->isChecked())
                m_xyzTimer->start(kTileRefreshDelayMs);
        });
        connect(m_xyzService, &ui::XyzTileService::themeOptionsChanged, this, &PlanMapWindow::rebuildXyzThemeChoices);
        // The project's own reference, so that a project with a projected CRS never prompts.
        m_xyzService->setProjectCrs(settings::AppSettings::instance().coordinateReference());
    }
}

bool PlanMapWindow::xyzServiceReady() const
{
    // A server that is ready is not enough: the tiles are drawn only in a projected coordinate
    // system.
    return m_xyzService && m_xyzService->isReady() && m_xyzService->projectCrsProjected();
}

// Tiles and rectangle are dropped together, because the rectangle says for which views the tiles
// may be reused. Call this whenever the server, theme or coordinate system changes.
void PlanMapWindow::dropCachedElevationTiles()
{
    m_cachedElevationTiles.clear();
    m_cachedElevationRect = QRectF();
}

// During a pan each call restarts the 50 ms wait, so tiles are requested once after the movement
// ends. Before the timer exists the refresh runs at once.
void PlanMapWindow::scheduleXyzRefresh()
{
    if (!m_xyzCheck || !m_xyzCheck->isChecked())
        return;
    if (m_xyzTimer)
        m_xyzTimer->start(kViewRefreshDelayMs);
    else
        refreshXyzTiles();
}

void PlanMapWindow::setProjectCoordinateReference(const QString& text)
{
    ensureXyzTileService();
    // The cached tiles and their rectangle are in the old coordinates and would be drawn in the
    // wrong place.
    dropCachedElevationTiles();
    m_xyzService->setProjectCrs(text);
    if (m_xyzCheck && m_xyzCheck->isChecked()) {
        // The server is applied only when it can be used. The refresh below runs regardless,
        // because for an unprojected system it clears the tiles and shows the reason.
        if (isVisible() && xyzServiceReady())
            applySelectedXyzServer();
        refreshXyzTiles();
    }
    emit xyzSelectionChanged();
}

// Returns true at once when tiles can already be drawn, and otherwise asks the user in a modal
// dialog. Cancelling or an empty choice changes nothing.
bool PlanMapWindow::ensureProjectCoordinateReference()
{
    if (xyzServiceReady())
        return true;
    ui::EpsgPickerDialog dialog(this);
    dialog.setWindowTitle(tr("Set Project Coordinate Reference System"));
    dialog.setRecentSelections(recentCoordinateReferences());
    if (m_xyzService)
        dialog.setInitialText(settings::AppSettings::instance().coordinateReference());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString text = normalizedCoordinateReferenceText(dialog.selectedText());
    if (text.isEmpty())
        return false;
    settings::AppSettings::instance().setCoordinateReference(text);
    rememberCoordinateReference(text);
    ensureXyzTileService();
    dropCachedElevationTiles();
    m_xyzService->setProjectCrs(text);
    if (m_xyzCheck && m_xyzCheck->isChecked()) {
        if (isVisible() && xyzServiceReady())
            applySelectedXyzServer();
        refreshXyzTiles();
    }
    emit xyzSelectionChanged();
    emit coordinateReferenceChanged(text);
    // Reports whether tiles can be drawn now, not whether the dialog was accepted. A geographic
    // system is saved as the project's reference and still gives false.
    return xyzServiceReady();
}

// Serves more than the click on the box: showEvent, a change of server and an edited server list
// come through here to apply the current state again.
void PlanMapWindow::handleXyzTilesToggled(bool on)
{
    if (m_raster)
        m_raster->setWhiteBackground(on && m_xyzWhiteCheck && m_xyzWhiteCheck->isChecked());
    // In a hidden window only the background is updated. showEvent calls this again with the box's
    // state, and any prompt then appears over a visible window.
    if (!isVisible())
        return;
    if (on) {
        if (ensureProjectCoordinateReference()) {
            storeXyzValue(kXyzEnabledKey, true);
            applySelectedXyzServer();
            refreshXyzTiles();
            emit xyzSelectionChanged();
            return;
        }
        // Unticked silently, since a normal change would enter this handler a second time while it
        // is still running.
        setCheckedSilently(m_xyzCheck, false);
        if (m_raster) {
            m_raster->setWhiteBackground(false);
            m_raster->clearMapTiles();
        }
        // Stored as off, so that the user who declined is not asked again each time the window is
        // shown.
        storeXyzValue(kXyzEnabledKey, false);
        m_xyzStatusLabel->setText(crsPromptStatus());
        return;
    }
    // Elevation tiles and the values decoded from them belong to the layer being switched off, so
    // they go along with its images.
    dropCachedElevationTiles();
    clearTerrariumValues();
    storeXyzValue(kXyzEnabledKey, false);
    if (m_raster)
        m_raster->clearMapTiles();
    m_xyzStatusLabel->clear();
}

// Keeps the stored server if it is still in the list and otherwise selects the first, without
// storing that fallback. An empty list leaves the index at -1.
void PlanMapWindow::populateXyzServerCombo()
{
    const QString storedId = xyzValue(kXyzServerKey, QString()).toString();
    // Clearing and refilling move the current index, and each move would otherwise be stored as
    // the user's choice of server.
    const bool blocked = m_xyzServerCombo->blockSignals(true);
    m_xyzServerCombo->clear();
    int selected = -1;
    const QList<ui::XyzTileServer> servers = ui::loadXyzTileServers();
    for (const ui::XyzTileServer& server : servers) {
        m_xyzServerCombo->addItem(server.name, server.id);
        if (server.id == storedId)
            selected = m_xyzServerCombo->count() - 1;
    }
    if (selected < 0 && m_xyzServerCombo->count() > 0)
        selected = 0;
    m_xyzServerCombo->setCurrentIndex(selected);
    // The change handler is blocked, so the elevation controls have to be brought in line with the
    // selection here.
    restoreTerrariumDisplayForSelection();
    m_xyzServerCombo->blockSignals(blocked);
}

std::optional<ui::XyzTileServer> PlanMapWindow::selectedXyzServer() const
{
    if (!m_xyzServerCombo || m_xyzServerCombo->currentIndex() < 0)
        return std::nullopt;
    const QString id = m_xyzServerCombo->currentData().toString();
    // The list is loaded afresh and matched by id, so edited details are picked up and a server
    // that has been removed gives no result.
    for (const ui::XyzTileServer& server : ui::loadXyzTileServers()) {
        if (server.id == id)
            return server;
    }
    return std::nullopt;
}

void PlanMapWindow::handleXyzServerChanged()
{
    if (const std::optional<ui::XyzTileServer> server = selectedXyzServer())
        storeXyzValue(kXyzServerKey, server->id);
    restoreTerrariumDisplayForSelection();
    if (isVisible() && m_xyzCheck->isChecked()) {
        // Applies the server, redraws, and signals the change itself, so nothing is left to do
        // here. It also asks for a coordinate system if one is needed.
        handleXyzTilesToggled(true);
        return;
    }
    rebuildXyzThemeChoices();
    emit xyzSelectionChanged();
}

void PlanMapWindow::applySelectedXyzServer()
{
    const std::optional<ui::XyzTileServer> server = selectedXyzServer();
    if (!server || !m_xyzService)
        return;
    const QVariantMap themes = xyzValue(kXyzThemesKey, QVariantMap()).toMap();
    {
        // Setting the server could announce new themes while the old theme is still in place.
        // Signals are held back for both steps, but not for the capability refresh after this
        // scope, whose news is wanted.
        const QSignalBlocker blocker(m_xyzService);
        m_xyzService->setServer(*server);
        // A server without a stored theme gets an empty text, which stands for no theme.
        m_xyzService->setTheme(themes.value(server->id).toString());
    }
    m_xyzService->refreshCapabilities();
    rebuildXyzThemeChoices();
}

void PlanMapWindow::handleEditXyzServers()
{
    ensureXyzTileService();
    ui::XyzTileServersDialog dialog(this, settings::AppSettings::instance().coordinateReference());
    if (dialog.exec() != QDialog::Accepted)
        return;
    populateXyzServerCombo();
    // Applied again even if the same server is still selected, because its details may have been
    // edited in the dialog.
    if (m_xyzCheck->isChecked())
        handleXyzTilesToggled(true);
    emit xyzSelectionChanged();
}

void PlanMapWindow::reloadXyzServers()
{
    populateXyzServerCombo();
    if (m_xyzCheck->isChecked())
        handleXyzTilesToggled(true);
    emit xyzSelectionChanged();
}

void PlanMapWindow::handleRefreshXyzTiles()
{
    if (!isVisible() || !m_xyzCheck->isChecked())
        return;
    if (m_xyzService) {
        // Without this, refreshXyzTiles could answer a request for fresh tiles with the cached
        // elevation set.
        dropCachedElevationTiles();
        m_xyzService->refreshLocalServer();
        m_xyzService->refreshCapabilities();
    }
    refreshXyzTiles();
}

// Replaces all theme buttons and checks the one that matches the service's theme. Nothing is
// stored, so it can run at any time the options or the selection change.
void PlanMapWindow::rebuildXyzThemeChoices()
{
    if (!m_xyzThemeGroup)
        return;
    // Later, not now: a rebuild can run inside the toggle handler of one of these buttons.
    for (QAbstractButton* button : m_xyzThemeGroup->buttons()) {
        // Leaving the group, the view and the parent takes effect at once, so the old buttons do
        // not mix with the new ones. Only their deletion waits.
        m_xyzThemeGroup->removeButton(button);
        button->hide();
        button->setParent(nullptr);
        button->deleteLater();
    }
    QList<ui::XyzThemeOption> options;
    // After a change of server the service can still hold the previous one, whose themes must not
    // be offered under the new name.
    if (m_xyzService && m_xyzServerCombo->currentIndex() >= 0
        && m_xyzServerCombo->currentData().toString() == m_xyzService->server().id)
        options = m_xyzService->themeOptions();
    m_xyzThemesContainer->setVisible(!options.isEmpty());

    // Checking a button below would otherwise reach handleXyzThemeToggled and be stored as a
    // choice.
    const QSignalBlocker blocker(m_xyzThemeGroup);
    auto addButton = [this](const QString& text, const QString& themeId, int id) {
        auto* button = new QRadioButton(text, m_xyzThemeChoices);
        button->setProperty("xyzThemeId", themeId);
        m_xyzThemeChoices->layout()->addWidget(button);
        // Group ids are positions, with 0 for no theme and i + 1 for an option, so the second
        // option gets 2. They change with the list, which is why the lasting theme id is kept as a
        // property.
        m_xyzThemeGroup->addButton(button, id);
        return button;
    };
    // Stays checked when no theme is set or when the current one is no longer offered.
    QAbstractButton* checked = addButton(tr("No theme (current project)"), QString(), 0);
    const QString current = m_xyzService ? m_xyzService->theme() : QString();
    for (int i = 0; i < options.size(); ++i) {
        const ui::XyzThemeOption& option = options[i];
        const QString text = option.isDefault ? tr("%1 (default)").arg(option.label) : option.label;
        QAbstractButton* button = addButton(text, option.id, i + 1);
        if (!current.isEmpty() && option.id == current)
            checked = button;
    }
    checked->setChecked(true);
}

void PlanMapWindow::handleXyzThemeToggled(int id, bool checked)
{
    // Each change in an exclusive group reports twice, once for the button going off and once for
    // the one going on. Only the second is acted on.
    if (!checked || id < 0 || !m_xyzThemeGroup || !m_xyzService)
        return;
    QAbstractButton* button = m_xyzThemeGroup->button(id);
    if (!button)
        return;
    const QString theme = button->property("xyzThemeId").toString().trimmed();
    // The whole map is read, changed in one entry and written back, which keeps the themes of the
    // other servers.
    QVariantMap themes = xyzValue(kXyzThemesKey, QVariantMap()).toMap();
    themes.insert(m_xyzService->server().id, theme);
    storeXyzValue(kXyzThemesKey, themes);
    m_xyzService->setTheme(theme);
    dropCachedElevationTiles();
    if (m_xyzCheck->isChecked())
        refreshXyzTiles();
    emit xyzSelectionChanged();
}

// Brings the widgets and raster in line with the project settings without writing any back. Unlike
// handleXyzTilesToggled it never prompts: without a usable coordinate system it only sets the
// status text.
void PlanMapWindow::applyXyzSettings()
{
    const bool enabled = xyzValue(kXyzEnabledKey, false).toBool();
    const bool white = xyzValue(kXyzWhiteKey, true).toBool();
    setCheckedSilently(m_xyzCheck, enabled);
    setCheckedSilently(m_xyzWhiteCheck, white);
    setXyzOpacity(storedXyzOpacity());
    if (m_raster) {
        m_raster->setWhiteBackground(enabled && white);
        // Has to follow setXyzOpacity, which updates m_xyzOpacity but leaves the raster alone.
        m_raster->setMapTileOpacity(m_xyzOpacity);
    }
    populateXyzServerCombo();
    rebuildXyzThemeChoices();
    if (isVisible()) {
        if (enabled && m_xyzService) {
            if (xyzServiceReady()) {
                applySelectedXyzServer();
                refreshXyzTiles();
            } else {
                m_xyzStatusLabel->setText(crsPromptStatus());
            }
        } else if (!enabled) {
            if (m_raster)
                m_raster->clearMapTiles();
            m_xyzStatusLabel->clear();
        }
    }
    emit xyzSelectionChanged();
}

// Fetches the tiles for the current view, turns elevation into relief if the panel asks for it,
// and hands the result to the raster. Missing tiles come later through tileReady, which leads back
// here.
void PlanMapWindow::refreshXyzTiles()
{
    if (!isVisible() || !m_raster || !m_xyzService || !m_xyzCheck || !m_xyzCheck->isChecked())
        return;
    if (!xyzServiceReady()) {
        dropCachedElevationTiles();
        clearTerrariumValues();
        m_xyzStatusLabel->setText(tr("Requires a projected EPSG coordinate system (e.g. UTM/MGA)."));
        m_raster->clearMapTiles();
        return;
    }
    const QRectF view = m_raster->viewRect().normalized();
    // A raster without a usable view has nothing to ask for. The tiles and status text stay as
    // they are.
    if (!view.isValid() || view.isEmpty())
        return;
    QList<ui::XyzTile> tiles = m_xyzService->tilesForView(view, m_raster->size());
    const ui::XyzTileServer& server = m_xyzService->server();
    // Tiles count as raw elevation only while no theme is chosen, even when the server uses that
    // encoding.
    const bool elevation = server.encoding == ui::XyzTileServer::terrarium && m_xyzService->theme().isEmpty();
    // A tile without an image has not arrived yet. The test for an empty list is needed because
    // none_of is true for one, and an empty set must not replace the cache.
    const bool complete = elevation && !tiles.isEmpty()
                          && std::none_of(tiles.cbegin(), tiles.cend(),
                                          [](const ui::XyzTile& t) { return t.image.isNull(); });
    bool showingPrevious = false;
    if (complete) {
        m_cachedElevationTiles = tiles;
        m_cachedElevationRect = view;
    } else if (elevation && !m_cachedElevationTiles.isEmpty() && m_cachedElevationRect.contains(view)) {
        // Zooming in shows the earlier tiles while finer ones load. With 0 to 1000 cached, a view
        // from 200 to 600 is covered, while one from 800 to 1200 is not and the cache is dropped.
        tiles = m_cachedElevationTiles;
        showingPrevious = true;
    } else {
        dropCachedElevationTiles();
    }

    if (elevation && m_terrariumPanel && m_terrariumPanel->isDisplayEnabled()) {
        // Relief is drawn from a full set or not at all. Until then the map shows no tiles, and
        // the status gives the service's warning or says that they are loading.
        if (std::any_of(tiles.cbegin(), tiles.cend(), [](const ui::XyzTile& t) { return t.image.isNull(); })) {
            clearTerrariumValues();
            m_raster->clearMapTiles();
            const QString text = m_xyzService->lastWarning();
            m_xyzStatusLabel->setText(text.isEmpty() ? tr("Loading elevation tiles...") : text);
            return;
        }
        QString error;
        // The relief replaces the images of this copy only: the cached set keeps the raw elevations.
        if (!tiles.isEmpty() && !renderTerrariumTiles(tiles, &error)) {
            dropCachedElevationTiles();
            clearTerrariumValues();
            m_raster->clearMapTiles();
            m_xyzStatusLabel->setText(error);
            return;
        }
    } else {
        // Without relief there are no decoded elevations to go with the picture, so earlier ones
        // are removed.
        clearTerrariumValues();
    }
    m_raster->setMapTiles(tiles, m_xyzOpacity);
    m_raster->setTileAttribution(server.attribution, server.attributionLink);
    // Both branches that read the first tile imply a list that is not empty. In all other cases
    // the service's last warning is shown, and an empty one clears the label.
    if (showingPrevious)
        m_xyzStatusLabel->setText(tr("Showing previous elevation tiles (zoom %1).").arg(tiles.first().zoom));
    else if (complete)
        m_xyzStatusLabel->setText(tr("Elevation source zoom: %1").arg(tiles.first().zoom));
    else
        m_xyzStatusLabel->setText(m_xyzService->lastWarning());
}

QWidget* PlanMapWindow::buildTerrariumControls(QWidget* parent)
{
    m_terrariumControls = new QWidget(parent);
    m_terrariumControls->setObjectName(QStringLiteral("PlanMapTerrariumControls"));
    auto* layout = new QVBoxLayout(m_terrariumControls);
    layout->setContentsMargins(0, 0, 0, 0);
    m_terrariumPanel = new ui::TerrariumDisplayPanel(QStringLiteral("PlanMap"), m_terrariumControls);
    layout->addWidget(m_terrariumPanel);
    connect(m_terrariumPanel, &ui::TerrariumDisplayPanel::tilesUpdateRequested, this,
            &PlanMapWindow::saveTerrariumDisplayState);
    auto* exportButton = new QPushButton(tr("Export Terrarium elevation grid..."), m_terrariumControls);
    exportButton->setObjectName(QStringLiteral("PlanMapTerrariumExportButton"));
    exportButton->setToolTip(tr("Decode the selected Terrarium tile source over the current map view"));
    connect(exportButton, &QPushButton::clicked, this, &PlanMapWindow::exportTerrariumGridRequested);
    layout->addWidget(exportButton);
    // Starts hidden with an empty id. Filling the server combo then shows the controls if the
    // selected server delivers elevation.
    restoreTerrariumDisplay(QString());
    return m_terrariumControls;
}

void PlanMapWindow::saveTerrariumDisplayState()
{
    const QString id = m_xyzServerCombo ? m_xyzServerCombo->currentData().toString() : QString();
    // isHidden reports only whether the controls themselves were hidden, which
    // restoreTerrariumDisplay does for servers without elevation. A collapsed section or hidden
    // window does not count, so the state is still saved then.
    if (!id.isEmpty() && m_terrariumControls && !m_terrariumControls->isHidden()) {
        QVariantMap all = xyzValue(kTerrariumDisplayKey, QVariantMap()).toMap();
        all.insert(id, m_terrariumPanel->saveState());
        storeXyzValue(kTerrariumDisplayKey, all);
    }
    // The redraw goes through the timer, so a run of quick panel changes ends in a single refresh.
    scheduleXyzRefresh();
}

// An empty id means that the selected server has no elevation, and the controls are hidden. The
// cache is dropped in both cases, since it may belong to the server selected before.
void PlanMapWindow::restoreTerrariumDisplay(const QString& serverId)
{
    if (!m_terrariumControls)
        return;
    dropCachedElevationTiles();
    const bool available = !serverId.isEmpty();
    m_terrariumControls->setVisible(available);
    m_terrariumPanel->setSourceAvailable(available);
    // A server without a saved state passes an empty map to the panel.
    if (available)
        m_terrariumPanel->restoreState(xyzValue(kTerrariumDisplayKey, QVariantMap()).toMap().value(serverId).toMap());
}

// Elevation servers get their stored panel state; any other server hides the controls.
void PlanMapWindow::restoreTerrariumDisplayForSelection()
{
    const std::optional<ui::XyzTileServer> server = selectedXyzServer();
    restoreTerrariumDisplay(server && server->encoding == ui::XyzTileServer::terrarium ? server->id : QString());
}

bool PlanMapWindow::renderTerrariumTiles(QList<ui::MapTile>& tiles, QString* error)
{
    // Changes the tiles in place, so the caller passes a list it may alter. Without a panel this
    // returns false and leaves the error text untouched.
    return m_terrariumPanel && m_terrariumPanel->renderTiles(tiles, error);
}

void PlanMapWindow::clearTerrariumValues()
{
    if (m_terrariumPanel)
        m_terrariumPanel->clearElevationValues();
}

void PlanMapWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Put off until the event loop runs again, because the handler may open a modal prompt, which
    // should not happen inside the show event. The call is dropped if the window is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        refreshSpatialOverlays();
        // Checked again because the window may have been hidden in the meantime. Passing the box's
        // present state catches up on what was skipped while it was hidden.
        if (isVisible() && m_xyzCheck)
            handleXyzTilesToggled(m_xyzCheck->isChecked());
    });
}
