#include "mainwindow/DecayAnalysisRow.h"

#include <cmath>

namespace mainwindow {

int compareDecayStations(double a, double b)
{
    const bool aFinite = std::isfinite(a);
    const bool bFinite = std::isfinite(b);
    if (aFinite != bFinite)
        return aFinite ? -1 : 1;
    if (!aFinite || a == b)
        return 0;
    return a < b ? -1 : 1;
}

bool decayMatchLess(const DecayAnalysisRow& a, const DecayAnalysisRow& b)
{
    if (const int byLine = QString::localeAwareCompare(a.line, b.line); byLine != 0)
        return byLine < 0;
    if (const int byStation = compareDecayStations(a.station, b.station); byStation != 0)
        return byStation < 0;
    if (const int byLabel = QString::localeAwareCompare(a.componentLabel, b.componentLabel); byLabel != 0)
        return byLabel < 0;
    if (const int byKey = QString::localeAwareCompare(a.componentKey, b.componentKey); byKey != 0)
        return byKey < 0;
    return a.maxStrongMagnitude > b.maxStrongMagnitude;
}

}  // namespace mainwindow
