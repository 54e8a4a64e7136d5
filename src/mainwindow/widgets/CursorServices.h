#pragma once

#include "mainwindow/commands/ShellNeighbours.h"

#include <QObject>
#include <QPointer>

#include <optional>

class CursorStateBus;
class QTimer;

namespace ui {
class WorkspaceCursorController;
}

namespace mainwindow {

// The program's cursor services: the workspace cursor controller and the cursor bus (views to
// window), the window's 3D section viewer and the cursor bridge server.
class CursorServices : public QObject, public CursorServicesPort {
    Q_OBJECT
public:
    CursorServices();
    ~CursorServices() override;

    void attach(MainWindow& window) override;
    bool hasViewOfKind(int kind) const override;
    bool hasActiveSourceView() const override;
    void publishCursor(MainWindow& window, const CursorPayload& payload) override;
    bool viewer3DRunning() const override;
    void setViewer3DCursor(const CursorPayload& payload, bool onSurface) override;
    void applyLinkedCursor(const CursorPayload& payload) override;
    ui::CursorBridgeServer* createCursorBridgeServer(const ui::CursorBridgeServer::Config& config,
                                                     QObject* parent) override;
    void registerCursorView(const ui::WorkspaceCursorView& view, std::function<void(CursorPayload&)> complete) override;
    void clearCursor() override;

    ui::WorkspaceCursorController* controller() const { return m_controller; }
    CursorStateBus* bus() const { return m_bus; }

    // A position from the controller: its line name completed, then on the bus; section moves
    // reach the bus at most once per 16 ms, always the latest.
    void handleWorkspaceCursorMoved(CursorPayload payload);
    void flushPendingSectionCursor();
    void dropPendingSectionCursor();

private:
    QPointer<MainWindow> m_window;
    ui::WorkspaceCursorController* m_controller;
    CursorStateBus* m_bus;
    std::optional<CursorPayload> m_pendingSectionCursor;
    QTimer* m_sectionCursorTimer = nullptr;
};

}  // namespace mainwindow
