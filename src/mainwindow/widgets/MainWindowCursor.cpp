// The shared cursor in the main window and the cursor bridge commands.
#include "mainwindow/widgets/MainWindowCursorPort.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/WindowStationCdi.h"
#include "mainwindow/widgets/LineContextMapView.h"

#include "core/DataModel.h"
#include "settings/AppSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/EnvFlag.h"
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

using mainwindow::windowhelpers::store;

using mainwindow::windowhelpers::setCheckedQuietly;

}  // namespace

// --- Port over the window ---------------------------------------------------------------------

bool MainWindow::CursorPort::hasViewOfKind(int kind) const { return w.d->m_neighbours.cursor->hasViewOfKind(kind); }
bool MainWindow::CursorPort::hasActiveSourceView() const { return w.d->m_neighbours.cursor->hasActiveSourceView(); }
bool MainWindow::CursorPort::planMapExists() const { return w.viewFeeds().planMapWindow() != nullptr; }
bool MainWindow::CursorPort::planMapUpdatesProfileOnHover() const
{
    return w.viewFeeds().planMapWindow() && w.viewFeeds().planMapWindow()->currentSettings().updateProfileOnHover;
}
bool MainWindow::CursorPort::gridWindowExists() const { return w.viewFeeds().tilvaneWindow() != nullptr; }
bool MainWindow::CursorPort::gridWindowVisible() const { return w.viewFeeds().tilvaneWindow() && w.viewFeeds().tilvaneWindow()->isVisible(); }
bool MainWindow::CursorPort::gridUpdatesProfileOnHover() const
{
    return w.viewFeeds().tilvaneWindow() && w.viewFeeds().tilvaneWindow()->updatesProfileOnHover();
}
bool MainWindow::CursorPort::lineContextShowsMultipleLines() const
{
    return w.d->m_shell.lineContextPanel && !w.d->m_shell.lineContextPanel->isHidden()
        && store().io().value(settings::Scope::Project, QStringLiteral("lineContext/showMultipleLines"), false).toBool();
}
bool MainWindow::CursorPort::hasProjectDataset() const { return !w.d->m_dataModel->dataset().lines.isEmpty(); }
QStringList MainWindow::CursorPort::sectionLinePaths() const
{
    // The section slots report their lines once the section pipeline draws them.
    const QString current = w.d->m_neighbours.sections->currentLineKey();
    return current.isEmpty() ? QStringList() : QStringList{current};
}
std::optional<QPointF> MainWindow::CursorPort::planMapPositionForStation(const QString& path, const QString& name,
                                                                          double station) const
{
    return w.viewFeeds().planMapWindow() ? w.viewFeeds().planMapWindow()->positionForStation(path, name, station) : std::nullopt;
}
void MainWindow::CursorPort::showViewHoverStatus(const QString& text)
{
    w.setDigitisingCursorStatus(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}
bool MainWindow::CursorPort::viewer3DRunning() const { return w.d->m_neighbours.cursor->viewer3DRunning(); }
void MainWindow::CursorPort::setViewer3DCursor(const CursorPayload& payload, bool onSurface)
{
    w.d->m_neighbours.cursor->setViewer3DCursor(payload, onSurface);
}
void MainWindow::CursorPort::applyLinkedCursor(const CursorPayload& payload)
{
    w.d->m_neighbours.cursor->applyLinkedCursor(payload);
}
void MainWindow::CursorPort::setPlanMapLinkedCursor(const std::optional<QPointF>& position)
{
    w.viewFeeds().planMapWindow()->setLinkedCursorPosition(position);
}
void MainWindow::CursorPort::showGridLinkedCursor(const std::optional<QPointF>& position)
{
    w.viewFeeds().tilvaneWindow()->showLinkedCursor(position);
}
void MainWindow::CursorPort::clearSectionCursorMarkers()
{
    w.d->m_neighbours.sections->clearSectionCursorMarkers();
}
void MainWindow::CursorPort::showCursorOnSections(const QString& path, double station, double rl)
{
    w.d->m_neighbours.sections->showSectionCursor(path, station, rl);
}
void MainWindow::CursorPort::clearDigitisingCursorLabels()
{
    for (const char* name : {"DigitisingCursorDepthLabel", "DigitisingCursorValueLabel", "DigitisingCursorAuxLabel"}) {
        if (auto* label = w.findChild<QLabel*>(QLatin1String(name)))
            label->clear();
    }
}
void MainWindow::CursorPort::moveLinkedPlotCursors(double station, double east, double north, double rl)
{
    (void)rl;
    // The view the pointer is over draws its own cursor and hover marker; an echo would hide them.
    if (w.viewFeeds().profileWindow() && w.viewFeeds().profileWindow()->isVisible() && w.d->m_cursorEchoSource != int(CursorSource::Profile))
        w.viewFeeds().profileWindow()->setLinkedCursor(station, east, north);
    if (w.viewFeeds().linePlotWindow() && w.viewFeeds().linePlotWindow()->isVisible())
        w.viewFeeds().linePlotWindow()->setCursorStation(station);
    if (w.d->m_lineContextMap && w.d->m_lineContextMap->isVisible()) {
        w.d->m_lineContextMap->setCursorStation(station);
        w.d->m_lineContextMap->setCursorMapPoint(east, north);
    }
}
void MainWindow::CursorPort::selectStationOnLine(const QString& path, double station)
{
    if (path.isEmpty() || !std::isfinite(station)) {
        clearSelectedStation();
        return;
    }
    w.showCursorStationCdi(path, station);
}
void MainWindow::CursorPort::clearSelectedStation()
{
    w.showStationCdi(QString(), std::nan(""));
}
ui::CursorBridgeServer* MainWindow::CursorPort::cursorBridge() const { return w.d->m_cursorBridgeServer; }
bool MainWindow::CursorPort::bridgePublishAllowed() const
{
    return !w.d->m_cursorBridgePublishWhenActive || w.isActiveWindow();
}
QString MainWindow::CursorPort::cursorBridgeSessionId() const { return w.cursorBridgeSessionId(); }
QString MainWindow::CursorPort::projectCoordinateReference() const { return w.projectCoordinateReference(); }
void MainWindow::CursorPort::rebuildLineGeometry() { w.rebuildLineGeometryCache(); }

// --- Shared cursor ----------------------------------------------------------------------------

void MainWindow::resetLinkedCursor()
{
    d->m_sharedCursor->reset();
    d->m_stationCdi->clearCursorStation();
    d->m_neighbours.cursor->clearCursor();
    d->m_neighbours.sections->clearSectionCursorMarkers();
    d->m_cursorPort->clearDigitisingCursorLabels();
    d->m_cursorPort->clearSelectedStation();
    if (viewFeeds().planMapWindow())
        viewFeeds().planMapWindow()->setLinkedCursorPosition(std::nullopt);
    if (viewFeeds().tilvaneWindow())
        viewFeeds().tilvaneWindow()->showLinkedCursor(std::nullopt);
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (viewFeeds().profileWindow())
        viewFeeds().profileWindow()->setLinkedCursor(none, none, none);
    if (viewFeeds().linePlotWindow())
        viewFeeds().linePlotWindow()->setCursorStation(none);
}

void MainWindow::setLinkedCursorOnPlots(double station, double east, double north, double rl)
{
    d->m_sharedCursor->setLinkedCursorOnPlots(station, east, north, rl);
}

double MainWindow::elevationAtStation(const LineGeometry& line, double station) const
{
    return mainwindow::elevationAtStation(line, station);
}

std::optional<QPointF> MainWindow::positionAtStation(const LineGeometry& line, double station) const
{
    return mainwindow::positionAtStation(line, station);
}

mainwindow::LineStationMatch MainWindow::nearestLineStation(QPointF mapPoint, double tolerance) const
{
    return mainwindow::nearestLineStation(d->m_lineGeometry.index(), mapPoint, tolerance);
}

void MainWindow::publishPlanMapCursor(const QString& linePath, const QString& lineName, double station, double rl,
                                      const std::optional<QPointF>& mapPoint)
{
    CursorPayload payload;
    payload.kind = int(CursorSource::PlanMap);
    payload.sourcePath = linePath;
    payload.lineName = lineName;
    payload.station = station;
    payload.rl = rl;
    if (mapPoint) {
        payload.east = mapPoint->x();
        payload.north = mapPoint->y();
    }
    d->m_neighbours.cursor->publishCursor(*this, payload);
}

// --- Cursor bridge ----------------------------------------------------------------------------

void MainWindow::setupCursorBridge()
{
    d->m_cursorBridgeConfig = loadCursorBridgeConfig();
    d->m_cursorBridgeSessionIdOverride =
        store().io().value(settings::Scope::Project, QStringLiteral("cursorBridge/sessionId"), QString()).toString().trimmed();
    d->m_cursorBridgePublishWhenActive = envFlag(
        "TESSARON_CURSOR_BRIDGE_PUBLISH_ACTIVE_ONLY",
        store().io().value(settings::Scope::Application, QStringLiteral("cursorBridge/publishWhenActive"), true).toBool());
    d->m_cursorBridgeEnabled = false;
    setCheckedQuietly(d->m_cursorBridgeAction, false);
    qDebug().noquote() << "Cursor bridge disabled by settings.";
}

mainwindow::CursorBridgeConfig MainWindow::loadCursorBridgeConfig() const
{
    return mainwindow::loadCursorBridgeConfig(store());
}

QString MainWindow::cursorBridgeSessionId() const
{
    if (const QString env = qEnvironmentVariable("TESSARON_CURSOR_BRIDGE_SESSION_ID").trimmed(); !env.isEmpty())
        return env;
    if (!d->m_cursorBridgeSessionIdOverride.trimmed().isEmpty())
        return d->m_cursorBridgeSessionIdOverride.trimmed();
    return mainwindow::defaultCursorBridgeSessionId(projectFolder());
}

bool MainWindow::startCursorBridge(const mainwindow::CursorBridgeConfig& config, QString* error)
{
    if (ui::CursorBridgeServer* old = d->m_cursorBridgeServer) {
        d->m_cursorBridgeServer = nullptr;
        delete old;
    }
    mainwindow::CursorBridgeConfig effective = config;
    // Without configured tokens a session token guards the bridge: any local user could read the
    // cursor otherwise. It lives only in memory.
    if (effective.authTokens.isEmpty()) {
        if (d->m_cursorBridgeSessionToken.isEmpty())
            d->m_cursorBridgeSessionToken = mainwindow::makeSessionToken();
        effective.authTokens = QStringList{d->m_cursorBridgeSessionToken};
    }
    ui::CursorBridgeServer* server = d->m_neighbours.cursor->createCursorBridgeServer(effective, this);
    d->m_cursorBridgeServer = server;
    QString startError;
    if (!server->start(&startError)) {
        d->m_cursorBridgeServer = nullptr;
        delete server;
        if (error)
            *error = startError;
        return false;
    }
    qDebug().noquote().nospace() << "Cursor bridge ready health " << server->healthUrl() << " state "
                                 << server->stateUrl() << " debug " << server->debugUrl() << " log_file "
                                 << (effective.logFilePath.isEmpty() ? QStringLiteral("(disabled)") : effective.logFilePath)
                                 << " auth_required yes";
    if (error)
        error->clear();
    return true;
}

void MainWindow::setCursorBridgeEnabled(bool on)
{
    if (on == d->m_cursorBridgeEnabled)
        return;
    d->m_cursorBridgeEnabled = on;
    if (!on) {
        if (ui::CursorBridgeServer* old = d->m_cursorBridgeServer) {
            d->m_cursorBridgeServer = nullptr;
            delete old;
        }
        return;
    }
    d->m_cursorBridgeConfig = loadCursorBridgeConfig();
    QString error;
    if (!startCursorBridge(d->m_cursorBridgeConfig, &error)) {
        d->m_cursorBridgeEnabled = false;
        setCheckedQuietly(d->m_cursorBridgeAction, false);
        QMessageBox::warning(this, tr("Cursor Bridge"), tr("Failed to enable Cursor Bridge:\n%1").arg(error));
        return;
    }
    QMessageBox box(QMessageBox::Information, tr("Cursor Bridge"), tr("Cursor Bridge enabled."), QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("CursorBridgeEnabledBox"));
    QString details = tr("Session ID: %1\nUse this value in the plugin session field.").arg(cursorBridgeSessionId());
    if (d->m_cursorBridgeConfig.authTokens.isEmpty())
        details += tr("\n\nAccess token for this session: %1").arg(d->m_cursorBridgeSessionToken);
    box.setInformativeText(details);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* copy = box.addButton(tr("Copy Session ID"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Ok);
    box.exec();
    if (box.clickedButton() == copy)
        QApplication::clipboard()->setText(cursorBridgeSessionId());
}

void MainWindow::showCursorBridgeSettings()
{
    d->m_cursorBridgeConfig = loadCursorBridgeConfig();
    // The dialog edits what is stored; values the environment imposes are shown, never saved.
    const mainwindow::CursorBridgeConfig stored = mainwindow::loadStoredCursorBridgeConfig(store());
    const bool envTokens = !qEnvironmentVariable("TESSARON_CURSOR_BRIDGE_TOKENS").trimmed().isEmpty();
    const bool envPort = d->m_cursorBridgeConfig.port != stored.port;

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("CursorBridgeSettingsDialog"));
    dialog.setWindowTitle(tr("Cursor Bridge Settings"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    auto* enabled = new QCheckBox(&dialog);
    enabled->setObjectName(QStringLiteral("CursorBridgeEnabled"));
    enabled->setChecked(d->m_cursorBridgeEnabled);
    form->addRow(tr("Enabled"), enabled);
    auto* publishActive = new QCheckBox(&dialog);
    publishActive->setObjectName(QStringLiteral("CursorBridgePublishActive"));
    publishActive->setChecked(d->m_cursorBridgePublishWhenActive);
    publishActive->setToolTip(tr("When enabled, cursor updates publish only while Tessaron is the active window."));
    form->addRow(tr("Publish only while active"), publishActive);
    auto* session = new QLineEdit(d->m_cursorBridgeSessionIdOverride, &dialog);
    session->setObjectName(QStringLiteral("CursorBridgeSessionId"));
    session->setPlaceholderText(mainwindow::defaultCursorBridgeSessionId(projectFolder()));
    session->setToolTip(tr("Leave blank to use the project-name-based default session ID."));
    form->addRow(tr("Session ID override"), session);
    auto* port = new QSpinBox(&dialog);
    port->setObjectName(QStringLiteral("CursorBridgePort"));
    port->setRange(0, 65535);
    port->setSpecialValueText(tr("0 (any free port)"));
    port->setValue(stored.port);
    form->addRow(tr("Port"), port);
    auto* rate = new QSpinBox(&dialog);
    rate->setObjectName(QStringLiteral("CursorBridgeRate"));
    rate->setRange(1, 500);
    rate->setValue(d->m_cursorBridgeConfig.rateLimit);
    form->addRow(tr("Rate limit (msg/sec)"), rate);
    auto* tokens = new QLineEdit(stored.authTokens.join(u';'), &dialog);
    tokens->setObjectName(QStringLiteral("CursorBridgeTokens"));
    tokens->setEchoMode(QLineEdit::Password);
    tokens->setPlaceholderText(tr("optional;semicolon-separated"));
    tokens->setToolTip(tr("Leave blank for a token made for each session."));
    form->addRow(tr("Auth tokens"), tokens);
    if (envTokens || envPort) {
        QStringList notes;
        if (envPort)
            notes.append(tr("port %1").arg(d->m_cursorBridgeConfig.port));
        if (envTokens)
            notes.append(tr("access tokens"));
        auto* note = new QLabel(tr("Set by the environment for this session: %1").arg(notes.join(QStringLiteral(", "))),
                                &dialog);
        note->setObjectName(QStringLiteral("CursorBridgeEnvironmentNote"));
        note->setEnabled(false);
        form->addRow(QString(), note);
    }
    auto* debug = new QCheckBox(&dialog);
    debug->setObjectName(QStringLiteral("CursorBridgeDebug"));
    debug->setChecked(d->m_cursorBridgeConfig.debugLogging);
    form->addRow(tr("Debug logging"), debug);
    auto* log = new QLineEdit(d->m_cursorBridgeConfig.logFilePath, &dialog);
    log->setObjectName(QStringLiteral("CursorBridgeLogFile"));
    form->addRow(tr("Log file path"), log);
    if (d->m_cursorBridgeServer) {
        auto endpoint = [&](const QString& label, const QString& url) {
            auto* text = new QLabel(url, &dialog);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            form->addRow(label, text);
        };
        endpoint(tr("Health endpoint"), d->m_cursorBridgeServer->healthUrl());
        endpoint(tr("State endpoint"), d->m_cursorBridgeServer->stateUrl());
        endpoint(tr("Debug endpoint"), d->m_cursorBridgeServer->debugUrl());
        if (!d->m_cursorBridgeSessionToken.isEmpty() && d->m_cursorBridgeConfig.authTokens.isEmpty()) {
            auto* token = new QLineEdit(d->m_cursorBridgeSessionToken, &dialog);
            token->setReadOnly(true);
            token->setObjectName(QStringLiteral("CursorBridgeSessionToken"));
            form->addRow(tr("Session token"), token);
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(560, dialog.sizeHint().height());

    if (dialog.exec() != QDialog::Accepted)
        return;
    settings::SettingsIO& io = store().io();
    io.setValue(settings::Scope::Application, QStringLiteral("cursorBridge/publishWhenActive"), publishActive->isChecked());
    io.setValue(settings::Scope::Project, QStringLiteral("cursorBridge/sessionId"), session->text().trimmed());
    io.setValue(settings::Scope::Application, QStringLiteral("cursorBridge/port"), uint(port->value()));
    io.setValue(settings::Scope::Application, QStringLiteral("cursorBridge/rateLimit"), rate->value());
    if (!mainwindow::storeCursorBridgeTokens(store(), tokens->text().trimmed()))
        QMessageBox::warning(this, tr("Cursor Bridge"), tr("The access tokens could not be stored."));
    io.setValue(settings::Scope::Application, QStringLiteral("cursorBridge/debugLogging"), debug->isChecked());
    io.setValue(settings::Scope::Application, QStringLiteral("cursorBridge/logFilePath"), log->text().trimmed());
    d->m_cursorBridgePublishWhenActive = publishActive->isChecked();
    d->m_cursorBridgeSessionIdOverride = session->text().trimmed();
    d->m_cursorBridgeConfig = loadCursorBridgeConfig();

    if (d->m_cursorBridgeAction && enabled->isChecked() != d->m_cursorBridgeAction->isChecked()) {
        d->m_cursorBridgeAction->setChecked(enabled->isChecked());
    } else if (d->m_cursorBridgeEnabled && enabled->isChecked()) {
        QString error;
        if (!startCursorBridge(d->m_cursorBridgeConfig, &error)) {
            d->m_cursorBridgeEnabled = false;
            setCheckedQuietly(d->m_cursorBridgeAction, false);
            QMessageBox::warning(this, tr("Cursor Bridge"), tr("Failed to apply Cursor Bridge settings:\n%1").arg(error));
        }
    }
}
