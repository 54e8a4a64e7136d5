#pragma once
// The Tau CSV: per station its position and, for each chosen TEM component and channel range,
// the fit's last channel and Tau in milliseconds.

#include "ui/common/TauSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace core {
struct Line;
}

namespace processing {

struct TauExportSettings {
    QStringList components;                  // as chosen, in the editor's order
    QList<std::pair<int, int>> ranges;       // valid ranges (0 < From < To), in the editor's order
    ui::TauFitOptions options;
    bool keepTaus = false;                   // also return the values per station
};

// "CH05", "CH123".
QString tauChannelLabel(int channel);
// The columns, with a component prefix only when several components are chosen.
QByteArray tauCsvHeader(const QStringList& components, const QList<std::pair<int, int>>& ranges);
// "<method>_tau_<components>.csv" in `folder`, or the first free "<base>_<n>.csv" (n from 2).
QString freeTauCsvPath(const QString& folder, int method, const QStringList& components);

struct TauLineRows {
    QByteArray rows;
    int count = 0;
    // Per station, per component: the taus of the ranges, empty where the station lacks it.
    QList<QList<QList<double>>> taus;
};
TauLineRows tauLineRows(const core::Line& line, const TauExportSettings& tauSettings);

}  // namespace processing
