#pragma once

#include <QBrush>
#include <QColor>
#include <QList>
#include <QMap>
#include <QPen>
#include <QPointF>
#include <QString>

#include <limits>

struct ProfileRowSettings;

namespace ui {

struct ProfileAnalysisSettings;
struct ProfileSeries;

// One Tau overlay curve: (station, Tau in ms), NaN where no estimate exists.
struct TauSeries {
    QString label;
    QColor colour;
    QList<QPointF> points;
    double startTimeMs = std::numeric_limits<double>::quiet_NaN();
    double endTimeMs = std::numeric_limits<double>::quiet_NaN();
};

struct ProfileLegendEntry {
    QString label;
    QPen pen;
    QBrush brush;
};

// The translucent red the analysis intervals are shaded with.
QColor decayAnalysisShadeColour();
ProfileLegendEntry decayAnalysisLegendEntry(const ProfileAnalysisSettings& settings);

// Tau at every station of the mapped gate series, fitted over gates first..last (0-based).
// A station whose fit fails keeps its point with a NaN Tau.
QList<QPointF> computeTauProfile(const QMap<int, const ProfileSeries*>& gates, int first, int last,
                                 const ProfileAnalysisSettings& settings);
// The Tau curves of a row: per visible, enabled component with gate times, one per Tau range
// (or one over all its gates when the project has none).
QList<TauSeries> buildTauSeries(const QList<ProfileSeries>& series, const ProfileRowSettings& row,
                                const ProfileAnalysisSettings& settings);

}  // namespace ui
