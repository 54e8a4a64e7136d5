// The cursor bridge: its server, settings and menu entries.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowCursorBridge.h"
#include "mainwindow/widgets/WindowViewFeeds.h"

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


void mainwindow::WindowCursorBridge::setupCursorBridge()
{
    m_cursorBridgeConfig = loadCursorBridgeConfig();
    m_cursorBridgeSessionIdOverride =
        store().io().value(settings::Scope::Project, QStringLiteral("cursorBridge/sessionId"), QString()).toString().trimmed();
    m_cursorBridgePublishWhenActive = envFlag(
        "TESSARON_CURSOR_BRIDGE_PUBLISH_ACTIVE_ONLY",
        store().io().value(settings::Scope::Application, QStringLiteral("cursorBridge/publishWhenActive"), true).toBool());
    m_cursorBridgeEnabled = false;
    setCheckedQuietly(m_cursorBridgeAction, false);
    qDebug().noquote() << "Cursor bridge disabled by settings.";
}

mainwindow::CursorBridgeConfig mainwindow::WindowCursorBridge::loadCursorBridgeConfig() const
{
    return mainwindow::loadCursorBridgeConfig(store());
}

QString mainwindow::WindowCursorBridge::cursorBridgeSessionId() const
{
    if (const QString env = qEnvironmentVariable("TESSARON_CURSOR_BRIDGE_SESSION_ID").trimmed(); !env.isEmpty())
        return env;
    if (!m_cursorBridgeSessionIdOverride.trimmed().isEmpty())
        return m_cursorBridgeSessionIdOverride.trimmed();
    return mainwindow::defaultCursorBridgeSessionId(settings::AppSettings::instance().projectFolder());
}

bool mainwindow::WindowCursorBridge::startCursorBridge(const mainwindow::CursorBridgeConfig& config, QString* error)
{
    if (ui::CursorBridgeServer* old = m_cursorBridgeServer) {
        m_cursorBridgeServer = nullptr;
        delete old;
    }
    mainwindow::CursorBridgeConfig effective = config;
    // Without configured tokens a session token guards the bridge: any local user could read the
    // cursor otherwise. It lives only in memory.
    if (effective.authTokens.isEmpty()) {
        if (m_cursorBridgeSessionToken.isEmpty())
            m_cursorBridgeSessionToken = mainwindow::makeSessionToken();
        effective.authTokens = QStringList{m_cursorBridgeSessionToken};
    }
    ui::CursorBridgeServer* server = m_window.neighbours().cursor->createCursorBridgeServer(effective, &m_window);
    m_cursorBridgeServer = server;
    QString startError;
    if (!server->start(&startError)) {
        m_cursorBridgeServer = nullptr;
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

void mainwindow::WindowCursorBridge::setCursorBridgeEnabled(bool on)
{
    if (on == m_cursorBridgeEnabled)
        return;
    m_cursorBridgeEnabled = on;
    if (!on) {
        if (ui::CursorBridgeServer* old = m_cursorBridgeServer) {
            m_cursorBridgeServer = nullptr;
            delete old;
        }
        return;
    }
    m_cursorBridgeConfig = loadCursorBridgeConfig();
    QString error;
    if (!startCursorBridge(m_cursorBridgeConfig, &error)) {
        m_cursorBridgeEnabled = false;
        setCheckedQuietly(m_cursorBridgeAction, false);
        QMessageBox::warning(&m_window, MainWindow::tr("Cursor Bridge"), MainWindow::tr("Failed to enable Cursor Bridge:\n%1").arg(error));
        return;
    }
    QMessageBox box(QMessageBox::Information, MainWindow::tr("Cursor Bridge"), MainWindow::tr("Cursor Bridge enabled."), QMessageBox::NoButton, &m_window);
    box.setObjectName(QStringLiteral("CursorBridgeEnabledBox"));
    QString details = MainWindow::tr("Session ID: %1\nUse this value in the plugin session field.").arg(cursorBridgeSessionId());
    if (m_cursorBridgeConfig.authTokens.isEmpty())
        details += MainWindow::tr("\n\nAccess token for this session: %1").arg(m_cursorBridgeSessionToken);
    box.setInformativeText(details);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* copy = box.addButton(MainWindow::tr("Copy Session ID"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Ok);
    box.exec();
    if (box.clickedButton() == copy)
        QApplication::clipboard()->setText(cursorBridgeSessionId());
}

void mainwindow::WindowCursorBridge::showCursorBridgeSettings()
{
    m_cursorBridgeConfig = loadCursorBridgeConfig();
    // The dialog edits what is stored; values the environment imposes are shown, never saved.
    const mainwindow::CursorBridgeConfig stored = mainwindow::loadStoredCursorBridgeConfig(store());
    const bool envTokens = !qEnvironmentVariable("TESSARON_CURSOR_BRIDGE_TOKENS").trimmed().isEmpty();
    const bool envPort = m_cursorBridgeConfig.port != stored.port;

    QDialog dialog(&m_window);
    dialog.setObjectName(QStringLiteral("CursorBridgeSettingsDialog"));
    dialog.setWindowTitle(MainWindow::tr("Cursor Bridge Settings"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    auto* enabled = new QCheckBox(&dialog);
    enabled->setObjectName(QStringLiteral("CursorBridgeEnabled"));
    enabled->setChecked(m_cursorBridgeEnabled);
    form->addRow(MainWindow::tr("Enabled"), enabled);
    auto* publishActive = new QCheckBox(&dialog);
    publishActive->setObjectName(QStringLiteral("CursorBridgePublishActive"));
    publishActive->setChecked(m_cursorBridgePublishWhenActive);
    publishActive->setToolTip(MainWindow::tr("When enabled, cursor updates publish only while Tessaron is the active window."));
    form->addRow(MainWindow::tr("Publish only while active"), publishActive);
    auto* session = new QLineEdit(m_cursorBridgeSessionIdOverride, &dialog);
    session->setObjectName(QStringLiteral("CursorBridgeSessionId"));
    session->setPlaceholderText(mainwindow::defaultCursorBridgeSessionId(settings::AppSettings::instance().projectFolder()));
    session->setToolTip(MainWindow::tr("Leave blank to use the project-name-based default session ID."));
    form->addRow(MainWindow::tr("Session ID override"), session);
    auto* port = new QSpinBox(&dialog);
    port->setObjectName(QStringLiteral("CursorBridgePort"));
    port->setRange(0, 65535);
    port->setSpecialValueText(MainWindow::tr("0 (any free port)"));
    port->setValue(stored.port);
    form->addRow(MainWindow::tr("Port"), port);
    auto* rate = new QSpinBox(&dialog);
    rate->setObjectName(QStringLiteral("CursorBridgeRate"));
    rate->setRange(1, 500);
    rate->setValue(m_cursorBridgeConfig.rateLimit);
    form->addRow(MainWindow::tr("Rate limit (msg/sec)"), rate);
    auto* tokens = new QLineEdit(stored.authTokens.join(u';'), &dialog);
    tokens->setObjectName(QStringLiteral("CursorBridgeTokens"));
    tokens->setEchoMode(QLineEdit::Password);
    tokens->setPlaceholderText(MainWindow::tr("optional;semicolon-separated"));
    tokens->setToolTip(MainWindow::tr("Leave blank for a token made for each session."));
    form->addRow(MainWindow::tr("Auth tokens"), tokens);
    if (envTokens || envPort) {
        QStringList notes;
        if (envPort)
            notes.append(MainWindow::tr("port %1").arg(m_cursorBridgeConfig.port));
        if (envTokens)
            notes.append(MainWindow::tr("access tokens"));
        auto* note = new QLabel(MainWindow::tr("Set by the environment for this session: %1").arg(notes.join(QStringLiteral(", "))),
                                &dialog);
        note->setObjectName(QStringLiteral("CursorBridgeEnvironmentNote"));
        note->setEnabled(false);
        form->addRow(QString(), note);
    }
    auto* debug = new QCheckBox(&dialog);
    debug->setObjectName(QStringLiteral("CursorBridgeDebug"));
    debug->setChecked(m_cursorBridgeConfig.debugLogging);
    form->addRow(MainWindow::tr("Debug logging"), debug);
    auto* log = new QLineEdit(m_cursorBridgeConfig.logFilePath, &dialog);
    log->setObjectName(QStringLiteral("CursorBridgeLogFile"));
    form->addRow(MainWindow::tr("Log file path"), log);
    if (m_cursorBridgeServer) {
        auto endpoint = [&](const QString& label, const QString& url) {
            auto* text = new QLabel(url, &dialog);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            form->addRow(label, text);
        };
        endpoint(MainWindow::tr("Health endpoint"), m_cursorBridgeServer->healthUrl());
        endpoint(MainWindow::tr("State endpoint"), m_cursorBridgeServer->stateUrl());
        endpoint(MainWindow::tr("Debug endpoint"), m_cursorBridgeServer->debugUrl());
        if (!m_cursorBridgeSessionToken.isEmpty() && m_cursorBridgeConfig.authTokens.isEmpty()) {
            auto* token = new QLineEdit(m_cursorBridgeSessionToken, &dialog);
            token->setReadOnly(true);
            token->setObjectName(QStringLiteral("CursorBridgeSessionToken"));
            form->addRow(MainWindow::tr("Session token"), token);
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
        QMessageBox::warning(&m_window, MainWindow::tr("Cursor Bridge"), MainWindow::tr("The access tokens could not be stored."));
    io.setValue(settings::Scope::Application, QStringLiteral("cursorBridge/debugLogging"), debug->isChecked());
    io.setValue(settings::Scope::Application, QStringLiteral("cursorBridge/logFilePath"), log->text().trimmed());
    m_cursorBridgePublishWhenActive = publishActive->isChecked();
    m_cursorBridgeSessionIdOverride = session->text().trimmed();
    m_cursorBridgeConfig = loadCursorBridgeConfig();

    if (m_cursorBridgeAction && enabled->isChecked() != m_cursorBridgeAction->isChecked()) {
        m_cursorBridgeAction->setChecked(enabled->isChecked());
    } else if (m_cursorBridgeEnabled && enabled->isChecked()) {
        QString error;
        if (!startCursorBridge(m_cursorBridgeConfig, &error)) {
            m_cursorBridgeEnabled = false;
            setCheckedQuietly(m_cursorBridgeAction, false);
            QMessageBox::warning(&m_window, MainWindow::tr("Cursor Bridge"), MainWindow::tr("Failed to apply Cursor Bridge settings:\n%1").arg(error));
        }
    }
}

mainwindow::WindowCursorBridge::WindowCursorBridge(MainWindow& window) : m_window(window)
{
}

mainwindow::WindowCursorBridge::~WindowCursorBridge() = default;

