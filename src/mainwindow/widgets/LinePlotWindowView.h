#pragma once

#include "mainwindow/commands/ViewWindows.h"

class LinePlotWindow;

namespace mainwindow {

// The program's line plot view: the line plot window inside the panel the main window gives it.
class LinePlotWindowView : public LinePlotView {
    Q_OBJECT
public:
    explicit LinePlotWindowView(QWidget* parent = nullptr);

    // The window itself, for the curve provider, field names, title and reloads.
    LinePlotWindow* linePlotWindow() const { return m_window; }

    QWidget* takeLeftPanel() override;
    void setStationRange(double left, double right) override;
    void setCursorStation(double station) override;
    ui::WorkspaceCursorView cursorView() override;

private:
    LinePlotWindow* m_window = nullptr;
};

}  // namespace mainwindow
