#pragma once

#include <QObject>

class AlignmentDiagnosticOverlay;
class MainWindow;
class QLabel;
class QString;
class QWidget;

namespace mainwindow {

// The start-up overlay over the centre panels until the first load has settled, the layout
// stages logged while the window starts, and the alignment grid of the diagnostics.
class WindowStartupOverlay : public QObject {
public:
    explicit WindowStartupOverlay(MainWindow& window) : m_window(window) {}

    // "Loading workspace..." over the centre splitter, inside the container.
    void showStartupOverlay(QWidget* container, QWidget* centerSplitter);
    void dismissStartupOverlayWhenSettled();
    void positionStartupOverlay();
    QLabel* startupOverlay() const { return m_startupOverlay; }

    void logStartupLayoutStage(const QString& stage);
    // The samples logged after the first show, once.
    void armStartupSamples();
    void installAlignmentDiagnosticOverlay();
    // Over the whole window after a resize or a show.
    void placeAlignmentOverlay();
    AlignmentDiagnosticOverlay* alignmentOverlay() const { return m_alignmentOverlay; }

private:
    MainWindow& m_window;
    QLabel* m_startupOverlay = nullptr;
    AlignmentDiagnosticOverlay* m_alignmentOverlay = nullptr;
    bool m_startupLayoutLogging = true;
    int m_startupLayoutStageCount = 0;
    bool m_startupSamplesArmed = false;
};

}  // namespace mainwindow
