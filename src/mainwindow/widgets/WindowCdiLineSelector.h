#pragma once

#include <QString>

class MainWindow;

namespace mainwindow {

// The CDI line selector in the menu bar: it lists the line order, and its current entry is the
// active line ("project/activeLine") the sections, histogram, line context map and profile follow.
class WindowCdiLineSelector {
public:
    explicit WindowCdiLineSelector(MainWindow& window) : m_window(window) {}

    // Lists the line order anew and selects the stored active line (else the kept entry);
    // returns the selected entry, -1 when none.
    int refresh(bool keepCurrentLine);
    // An entry chosen: an index beyond the entries selects the last one.
    void selectEntry(int index);
    // Selects the entry of a line path; an unknown path selects nothing.
    void selectLineByPath(const QString& linePath);

private:
    MainWindow& m_window;
};

}  // namespace mainwindow
