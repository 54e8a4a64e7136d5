#pragma once

#include "mainwindow/CursorBridge.h"

#include <QObject>
#include <QPointer>
#include <QString>

class MainWindow;
class QAction;

namespace mainwindow {

// The cursor bridge: the local server that shares the cursor with external programs, its
// settings dialog and the Tools menu entries that switch it.
class WindowCursorBridge : public QObject {
public:
    explicit WindowCursorBridge(MainWindow& window);
    ~WindowCursorBridge() override;

    void setupCursorBridge();
    const CursorBridgeConfig& cursorBridgeConfig() const { return m_cursorBridgeConfig; }
    bool cursorBridgeEnabled() const { return m_cursorBridgeEnabled; }
    bool cursorBridgePublishWhenActive() const { return m_cursorBridgePublishWhenActive; }
    ui::CursorBridgeServer* cursorBridgeServer() const { return m_cursorBridgeServer; }
    QAction* cursorBridgeAction() const { return m_cursorBridgeAction; }
    // The Tools menu's "Cursor Bridge" entry, made with the menus.
    void setCursorBridgeAction(QAction* action) { m_cursorBridgeAction = action; }
    CursorBridgeConfig loadCursorBridgeConfig() const;
    bool startCursorBridge(const CursorBridgeConfig& config, QString* error);
    QString cursorBridgeSessionId() const;
    void setCursorBridgeEnabled(bool on);
    void showCursorBridgeSettings();

private:
    MainWindow& m_window;
    QAction* m_cursorBridgeAction = nullptr;
    bool m_cursorBridgeEnabled = false;
    CursorBridgeConfig m_cursorBridgeConfig;
    QPointer<ui::CursorBridgeServer> m_cursorBridgeServer;
    bool m_cursorBridgePublishWhenActive = true;
    QString m_cursorBridgeSessionIdOverride;
    QString m_cursorBridgeSessionToken;  // made when the bridge first starts without tokens; never stored
};

}  // namespace mainwindow
