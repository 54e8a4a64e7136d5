#pragma once

#include "core/SampleList.h"

#include <QString>
#include <QVariantMap>

namespace core {

// Every per-station array lives here: TEM components (kind 0), auxiliary and derived
// channels, DOI layer arrays and section products (any other kind; writers use 2).
struct StationSeries {
    qint32 kind = 0;
    QString name;
    QString source;           // producer tag, e.g. "tau_export"; empty when not derived
    SampleList samples;       // (position, value) pairs; a scalar channel has one pair
    QVariantMap metadata;
};

using AuxChannel = StationSeries;
using SectionProduct = StationSeries;

inline constexpr qint32 kTemSeriesKind = 0;
inline constexpr qint32 kDerivedSeriesKind = 2;

}  // namespace core
