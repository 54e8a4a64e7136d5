#pragma once

#include "heatmap/SectionHelpers.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace core {
struct Line;
}

namespace mainwindow {

// "res", "logres", "cond", "logcond" for the display types 0..3, else "histogram".
QString sectionHistogramModeName(int displayDataType);

// Two passes over every section cell: the finite display range (single precision), then 4096
// bins; invalid when there is no range.
heatmap::SectionHistogram computeSectionHistogram(const QList<core::Line>& lines, int storedDataType,
                                                  int displayDataType, double dataScalar);

// Writes the histogram file in one piece; false with the file's error text.
bool writeSectionHistogramFile(const QString& path, const heatmap::SectionHistogram& histogram,
                               int displayDataType, int storedDataType, QString* error);

// The "section/histogramFile" text for a chosen file: relative inside the project folder, the
// cleaned full path outside it.
QString histogramFileSetting(const QString& projectFolder, const QString& chosenPath);

// The global section histograms, one per display type, with their files beside the project.
class SectionHistogramStore {
public:
    struct Inputs {
        const QList<core::Line>* lines = nullptr;
        bool allLinesLoaded = true;
        QString file;  // the type's histogram file; empty without a project folder
        int storedDataType = 0;
        double dataScalar = 1.0;
    };

    // The cached histogram, else the accepted file, else a computation. A computation only
    // creates a missing file: an existing file is never overwritten here, and nothing is written
    // while lines are still loading or when the project holds DOI section products.
    const heatmap::SectionHistogram& histogram(int displayDataType, bool recompute, const Inputs& inputs);

    struct RecalculateHooks {
        std::function<void(const QString& title, const QString& text)> inform;
        std::function<bool(const QString& title, const QString& text)> ask;  // true for Yes
    };
    // The Recalculate command: asks before replacing a file, recomputes and writes. Returns the
    // status-bar text, or an empty text when it stopped.
    QString recalculate(int displayDataType, const Inputs& inputs, const RecalculateHooks& hooks);

    void clear() { m_cache.clear(); m_incomplete.clear(); }
    // The last line arrived: histograms of a partial project are dropped.
    void lineLoadsCompleted();
    bool contains(int displayDataType) const { return m_cache.contains(displayDataType); }
    // The kept histogram of the type, or null; reads and computes nothing.
    const heatmap::SectionHistogram* cached(int displayDataType) const
    {
        const auto it = m_cache.constFind(displayDataType);
        return it == m_cache.cend() ? nullptr : &it.value();
    }

private:
    heatmap::SectionHistogram compute(int displayDataType, const Inputs& inputs) const;

    QHash<int, heatmap::SectionHistogram> m_cache;
    QHash<int, bool> m_incomplete;
};

}  // namespace mainwindow
