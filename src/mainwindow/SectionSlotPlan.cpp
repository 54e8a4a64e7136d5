/*
 * Assigns dataset lines to section slots and keeps selector and count values in range.
 */
#include "mainwindow/SectionSlotPlan.h"

#include <QSet>

#include <algorithm>

namespace mainwindow {

QList<int> wantedSectionLines(int activeEntry, int slotCount, const QList<int>& selectorLines, int lineCount)
{
    QList<int> wanted(std::max(0, slotCount), -1);
    QSet<int> taken;
    for (int i = 0; i < wanted.size(); ++i) {
        const int entry = activeEntry + i;
        if (entry < 0 || entry >= selectorLines.size())
            continue;
        const int line = selectorLines.at(entry);
        if (line < 0 || line >= lineCount || taken.contains(line))
            continue;
        taken.insert(line);
        wanted[i] = line;
    }
    return wanted;
}

int clampSelectorEntry(int entry, int entryCount)
{
    // std::clamp needs an upper bound that is not below the lower one.
    if (entryCount <= 0)
        return 0;
    return std::clamp(entry, 0, entryCount - 1);
}

int clampSectionCount(int count)
{
    return std::clamp(count, 1, 20);
}

}  // namespace mainwindow
