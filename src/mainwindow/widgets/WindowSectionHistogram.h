#pragma once

#include <QObject>

#include <memory>

class MainWindow;
class QString;

namespace heatmap {
struct SectionHistogram;
}

namespace mainwindow {

class SectionHistogramFeed;

// The section histogram panel: the hovered or active line's histogram, or in global mode the
// project-wide one kept beside the project.
class WindowSectionHistogram : public QObject {
public:
    explicit WindowSectionHistogram(MainWindow& window);
    ~WindowSectionHistogram() override;

    void refreshSectionHistogramPanel();
    const heatmap::SectionHistogram& globalSectionHistogram(int displayDataType, bool recompute);
    // The project-wide histogram already kept for the type (null when none); computes nothing.
    const heatmap::SectionHistogram* cachedGlobalSectionHistogram(int displayDataType) const;
    void recalculateSectionHistogram();
    // The line a section hover shows in the histogram; empty for the active line.
    void setHoverLineOverride(const QString& linePath);
    bool allLinesInMemory() const;
    // A section hover over a slot showing the dataset line (negative: no line) and its end; the
    // histogram returns to the active line one event-loop turn after the hover ends.
    void hoverSectionLine(int datasetLine);
    void endSectionHover();
    // Another histogram file: asks for it, then stores it (relative inside the project folder).
    void selectSectionHistogramFile();
    // Stores the chosen file and redraws with it; false when it is the configured one already.
    bool useSectionHistogramFile(const QString& chosenPath);

private:
    SectionHistogramFeed& histogramFeed();

    MainWindow& m_window;
    std::unique_ptr<SectionHistogramFeed> m_histogramFeed;
};

}  // namespace mainwindow
