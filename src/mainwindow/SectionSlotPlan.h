#pragma once

// Which line each stacked section slot should show.

#include <QList>
#include <QString>

namespace mainwindow {

// One wanted dataset line per slot position: entry active + i of the selector, -1 where there
// is none or it names no line of the dataset. A line named again by a later entry is wanted
// only at its first position, so no two slots ever show one line.
QList<int> wantedSectionLines(int activeEntry, int slotCount, const QList<int>& selectorLines, int lineCount);

// The selector entry clamped into the entries (0 when there are none).
int clampSelectorEntry(int entry, int entryCount);

// The section count as stored: 1 to 20.
int clampSectionCount(int count);

}  // namespace mainwindow
