#pragma once

// The window's drilling: one model for every view, the drilling window made on first need, and
// the project's drilling.json read when a project opens and rewritten after every change.

#include "mainwindow/widgets/ShellNeighbours.h"

#include <QPointer>

namespace ui {
class PlanMapDrillingSource;
}

namespace mainwindow {

class WindowDrilling : public DrillingPort {
public:
    WindowDrilling();
    ~WindowDrilling() override;

    void attach(MainWindow& window) override;
    void attachView(ToolPanelView& view) override;
    void showDrillingHole(const QString& id) override;
    core::drilling::Model* ensureDrillingModel() override;
    ui::DrillingWindow* ensureDrillingWindow() override;
    void showDrillingWindow() override;
    void loadDrillingSetup(const QString& projectFolder) override;
    void saveDrillingSetup() override;

private:
    MainWindow* m_window = nullptr;
    QPointer<core::drilling::Model> m_model;
    QPointer<ui::DrillingWindow> m_drillingWindow;
    QPointer<ui::PlanMapDrillingSource> m_planSource;
    QMetaObject::Connection m_autosave;
    bool m_suppressAutosave = false;
};

}  // namespace mainwindow
