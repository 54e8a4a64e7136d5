/*
 * Turns dataset lines into selector texts, finds the selector item for a line path, and reads the
 * histogram mode from the section settings.
 */
#include "mainwindow/CdiLineSelection.h"

#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "settings/SettingsGroups.h"

#include <QFileInfo>

namespace mainwindow {

QString cdiSelectorText(const core::ProjectDataset& dataset, int entry, int datasetIndex)
{
    QString text;
    QString path;
    if (datasetIndex >= 0 && datasetIndex < dataset.lines.size()) {
        path = dataset.linePathAt(datasetIndex);
        text = dataset.lines[datasetIndex].name;
    }
    if (text.isEmpty() && !path.isEmpty())
        text = QFileInfo(path).fileName();
    // Numbers count from one: dataset index 2 gives "CDI 3", and entry 0 without a line gives "CDI
    // 1".
    if (text.isEmpty())
        text = QStringLiteral("CDI %1").arg((datasetIndex < 0 ? entry : datasetIndex) + 1);
    return text;
}

int cdiSelectorItemForPath(const QStringList& itemPaths, const QString& path)
{
    if (path.isEmpty())
        return -1;
    const int exact = int(itemPaths.indexOf(path));
    if (exact >= 0)
        return exact;
    // The canonical path is empty when the file does not exist, so a missing file can match only
    // by its exact text above.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return -1;
    for (int i = 0; i < itemPaths.size(); ++i)
        if (!itemPaths[i].isEmpty() && core::samePath(itemPaths[i], path))
            return i;
    return -1;
}

bool sectionHistogramGlobalMode(const settings::SectionSettings& section) { return section.histogramGlobal; }

}  // namespace mainwindow
