#pragma once
// The auxiliary channel that carries the depth of investigation, and a line's DOI elevations
// from it, as the section exports use them.

#include "mainwindow/AuxiliaryRecord.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace core {
struct Line;
struct ProjectDataset;
}

namespace mainwindow {

struct DoiChannelSettings {
    QString field;
    int mode = 0;  // 0: value below the station's top elevation; 1 and 2: the value is the elevation
    double scale = 1.0;
    double offset = 0.0;
    bool nullEnabled = false;
    double nullValue = -99999.0;
};

// The first record flagged DOI with a field name and a DEM, RL or scale-and-offset style.
std::optional<DoiChannelSettings> findDoiChannelSettings(const QList<AuxiliaryRecord>& records);

// The DOI channel of the section exports: the Auxiliary table's record (findDoiChannelSettings),
// else a one-value channel named "DOI" (any case) on the loaded lines, read as the depth below
// the station's top (scale -1).
std::optional<DoiChannelSettings> sectionDoiChannel(const QList<AuxiliaryRecord>& records,
                                                    const core::ProjectDataset& dataset);

// (station, DOI elevation) points sorted by station; empty with fewer than two.
QList<QPointF> lineDoiElevations(const core::Line& line, const DoiChannelSettings& settings);

}  // namespace mainwindow
