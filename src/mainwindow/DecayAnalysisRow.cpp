#include "mainwindow/DecayAnalysisRow.h"

#include <cmath>

namespace mainwindow {

bool decayMatchLess(const DecayAnalysisRow& a, const DecayAnalysisRow& b)
{
    if (const int byLine = QString::localeAwareCompare(a.line, b.line); byLine != 0)
        return byLine < 0;
    const bool aFinite = std::isfinite(a.station);
    const bool bFinite = std::isfinite(b.station);
    if (aFinite != bFinite)
        return aFinite;
    if (aFinite && a.station != b.station)
        return a.station < b.station;
    if (const int byLabel = QString::localeAwareCompare(a.componentLabel, b.componentLabel); byLabel != 0)
        return byLabel < 0;
    if (const int byKey = QString::localeAwareCompare(a.componentKey, b.componentKey); byKey != 0)
        return byKey < 0;
    return a.maxStrongMagnitude > b.maxStrongMagnitude;
}

}  // namespace mainwindow
