#pragma once

#include <QWidget>

// Vertical lines over the whole window for checking panel alignment by eye.
class AlignmentDiagnosticOverlay : public QWidget {
    Q_OBJECT
public:
    AlignmentDiagnosticOverlay(int minorSpacing, int majorSpacing, QWidget* parent);

    int minorSpacing() const { return m_minorSpacing; }
    int majorSpacing() const { return m_majorSpacing; }

    // TESSARON_ALIGNMENT_GRID_MINOR / _MAJOR: unset, not an integer or below 1 give the fallback.
    static int spacingFromEnvironment(const char* name, int fallback);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_minorSpacing;
    int m_majorSpacing;
};
