#pragma once

class QString;

namespace core {
struct Station;
struct StationSeries;
}  // namespace core

namespace processing {

// The station's auxiliary series of that name (compared ignoring case; TEM components are never
// taken), or a new one appended; either way it leaves with kind 2 and exactly that name. The
// reference is valid until the station's series list changes.
core::StationSeries& reuseOrAppendAuxChannel(core::Station& station, const QString& name);

}  // namespace processing
