#pragma once

#include "core/StationSeries.h"

#include <QString>

namespace core {
struct Station;
}

namespace mainwindow {

// Stores one value in the station's scalar auxiliary channel of that name (ignoring case; TEM
// series never match), appending the channel when missing. The matched entry takes the caller's
// name, the source text and kind 2 even when the value is unchanged. False, with nothing
// touched, when the first matching entry does not hold exactly one sample. `changed` is set
// when the value differs from the stored one (approximatelyEqual) and on creation.
bool writeStationAuxValue(core::Station& station, const QString& channel, double value,
                          const QString& source, bool* created = nullptr, bool* changed = nullptr);

// The same write for many stations: the new entry is described once and shared by every station
// that gains it.
class StationAuxWriter {
public:
    StationAuxWriter(const QString& channel, const QString& source);
    bool write(core::Station& station, double value, bool* created = nullptr, bool* changed = nullptr) const;

private:
    core::StationSeries m_entry;
};

}  // namespace mainwindow
