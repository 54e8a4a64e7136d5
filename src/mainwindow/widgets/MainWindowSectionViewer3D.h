/*
 * Declares the adapter through which the 3D section viewer's controller reaches the main window,
 * without the controller having to include MainWindow itself.
 */
#pragma once

// The main window as the 3D section viewer's host: owns the viewer controller and answers it
// from the window's state.

#include "mainwindow/widgets/SectionViewer3DController.h"

#include <QObject>

// MainWindow lives in the global namespace, so this declaration has to stay outside the mainwindow
// block; inside it would name a different class.
class MainWindow;

namespace mainwindow {

// One object plays both roles: a QObject whose lifetime follows the window, and the host interface
// its own controller calls back into.
class MainWindowSectionViewer3D : public QObject, public SectionViewer3DHost {
    Q_OBJECT
public:
    explicit MainWindowSectionViewer3D(MainWindow& window);
    // The reference is valid only as long as this host lives.
    SectionViewer3DController& controller() { return m_controller; }

    QWidget* window() override;
    core::DataModel* dataModel() override;
    QString projectPath() const override;
    QString coordinateReference() const override;
    double verticalExaggeration() const override;
    bool ensureLineLoaded(int lineIndex) override;
    bool lineLoadsPending() const override;
    bool lineLoadFailed(int lineIndex) const override;
    LutColourTable sectionColourTable() const override;
    QList<AuxiliaryRecord> auxiliaryRecords() const override;
    QList<SectionColourOutcome> sectionColourMappings(const QList<int>& lineIndices) const override;
    void showStatus(const QString& text, int timeoutMs) override;
    void publishCursor(const CursorPayload& payload) override;
    void activateSection(const QString& linePath, double station, double rl) override;
    std::optional<QPointF> linePositionAt(const QString& linePath, double station) const override;
    QList<VectorOverlayEntry> overlayEntries() const override;
    VectorOverlayReader overlayReader() const override;
    std::shared_ptr<const DrillingRules> drillingRules() const override;
    QList<DrillHoleRecord> drillHoles() const override;
    std::optional<std::pair<double, double>> cachedGlobalSectionRange() const override;
    const core::digitising::DigitisingService* digitisingService() const override;
    ui::SectionViewer3DService* createService() override;

private:
    // Keep this before m_controller: members are built in declaration order, and the controller is
    // handed a host whose overrides all depend on the window or its settings being reachable.
    MainWindow& m_window;
    SectionViewer3DController m_controller;
};

}  // namespace mainwindow
