#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace core {
struct Station;
}

namespace processing {

// Keeps one Tau value per channel range (From, To; 1-based gates) on the station as the auxiliary
// series "Tau_<token>_CHnn_CHnn_TauMs"; a series of that name (any letter case, never a TEM
// component) is reused. Ranges and values pair up to the shorter list; a failed fit (-99999)
// is stored as it is.
void storeTauAuxChannels(core::Station* station, const QString& componentToken, const QString& componentName,
                         const QList<std::pair<int, int>>& channelRanges, const QList<double>& taus);

}  // namespace processing
