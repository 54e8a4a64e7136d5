#pragma once

#include "mainwindow/commands/ViewWindows.h"

class ProfileWindow;

namespace mainwindow {

// The program's profile view: the profile window inside the view the main window docks.
class ProfileWindowView : public ProfileView {
    Q_OBJECT
public:
    explicit ProfileWindowView(QWidget* parent = nullptr);

    // The window itself, for what the view interface does not carry (series, line choices,
    // station data, the cursor description, reloading a project's settings).
    ProfileWindow* profileWindow() const { return m_window; }

    void setLineSelectorVisible(bool visible) override;
    void setDecayPlotAvailable(bool available) override;
    QWidget* takeLeftPanel() override;
    QWidget* takeDecayPlotPanel() override;
    void setLinkedCursor(double station, double east, double north) override;
    void updateStationReadout() override;
    void rebuildPlots() override;
    void handleDecayAnalysisPreviewChanged() override;
    QList<ui::ProfileLegendEntry> legendEntries() const override;
    ui::WorkspaceCursorView cursorView() override;

private:
    ProfileWindow* m_window = nullptr;
};

}  // namespace mainwindow
