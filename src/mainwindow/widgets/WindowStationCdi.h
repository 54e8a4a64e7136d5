#pragma once

#include <QString>

#include <limits>

class MainWindow;

namespace core {
struct Station;
}

namespace mainwindow {

// The station CDI panel of the right column and the station the profile window reads out: both
// follow the station last hovered or picked.
class WindowStationCdi {
public:
    explicit WindowStationCdi(MainWindow& window) : m_window(window) {}

    // Shows the station nearest the given one on the line; an empty path or a NaN station asks
    // for a station.
    void show(const QString& linePath, double station);
    // The cursor's station moves to the given one and the panel shows it.
    void showCursorStation(const QString& linePath, double station);
    // The colours or values changed: the panel shows the cursor's station anew.
    void refresh();
    // The panel draws its station anew at its next showing (new data or colours).
    void forgetShownStation() { m_shownRecord = nullptr; }
    void clearCursorStation() { m_cursorStation = std::numeric_limits<double>::quiet_NaN(); }

    double cursorStation() const { return m_cursorStation; }
    const QString& profileStationLine() const { return m_profileStationLine; }
    double profileStationValue() const { return m_profileStationValue; }

private:
    MainWindow& m_window;
    const core::Station* m_shownRecord = nullptr;
    double m_cursorStation = std::numeric_limits<double>::quiet_NaN();
    QString m_profileStationLine;
    double m_profileStationValue = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace mainwindow
