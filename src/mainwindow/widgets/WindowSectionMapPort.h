/*
 * Declares the adapter through which section map code reads profile rows, line data, load status
 * and value ranges from the main window without depending on the window class itself.
 */
#pragma once

#include "mainwindow/commands/SectionMapPort.h"

class MainWindow;

namespace mainwindow {

// The main window's side of the section map export.
class WindowSectionMapPort : public SectionMapPort {
public:
    explicit WindowSectionMapPort(MainWindow& window) : m_window(window) {}

    QList<ProfileRowSettings> profileRows() override;
    bool profileLegendShown() const override;
    QStringList profileComponentNames() const override;
    QList<ui::ProfileSeries> profileSeries(int lineIndex) override;
    bool ensureLineLoaded(int lineIndex) override;
    bool lineLoadPending(int lineIndex) const override;
    QString lineLoadError(int lineIndex) const override;
    std::optional<std::pair<double, double>> globalDataRange(int displayDataType) override;
    QStringList auxiliaryChannelNames() const override;
    QList<AuxiliaryRecord> reloadAuxiliaryRecords() override;
    core::drilling::Model* drillingModel() override;

private:
    // Borrowed, not owned. Each override reads through it when called, so the window must outlive
    // this port.
    MainWindow& m_window;
};

}  // namespace mainwindow
