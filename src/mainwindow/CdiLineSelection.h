#pragma once

#include <QString>
#include <QStringList>

namespace core {
struct ProjectDataset;
}
namespace settings {
struct SectionSettings;
}

namespace mainwindow {

// The selector text of entry `entry` showing dataset line `datasetIndex` (-1 when none): the
// line's name, else its path's file name, else "CDI <n>".
QString cdiSelectorText(const core::ProjectDataset& dataset, int entry, int datasetIndex);

// The selector item of a line path: the first exact match, else the first naming the same file
// (canonical paths, case-sensitive as the file system is); -1 when none.
int cdiSelectorItemForPath(const QStringList& itemPaths, const QString& path);

// Global histogram mode follows "section/histogramGlobal" alone, whatever the colour mapping.
bool sectionHistogramGlobalMode(const settings::SectionSettings& section);

}  // namespace mainwindow
