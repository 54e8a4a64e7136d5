#pragma once

// The grids a command-line run chose, for the desktop's recent-documents list.

#include <QString>
#include <QStringList>

namespace tilvane {

// True for the grid suffixes "grd", "ers", "nc", "tif" and "tiff" (trimmed, any case).
bool isRecentGridFile(const QString& fileName);

// The existing grid files among the paths, absolute and with native separators, in order: what
// goes to the recent-documents list. Empty when TESSARON_DISABLE_JUMP_LIST is 1. This desktop
// keeps no such list, so nothing is published beyond the filter.
QStringList addGridsToRecentDocuments(const QStringList& paths);

}  // namespace tilvane
