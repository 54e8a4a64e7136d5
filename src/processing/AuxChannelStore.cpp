/*
 * Gives a station one non-TEM series to write into for a name, reusing the first match.
 */
#include "processing/AuxChannelStore.h"

#include "core/Station.h"

#include <algorithm>

namespace processing {

core::StationSeries& reuseOrAppendAuxChannel(core::Station& station, const QString& name)
{
    auto it = std::find_if(station.series.begin(), station.series.end(), [&name](const core::StationSeries& s) {
        return s.kind != core::kTemSeriesKind && s.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (it == station.series.end()) {
        station.series.append(core::StationSeries{});
        // Taken anew, because append may reallocate the list and leave the old iterator dangling.
        it = station.series.end() - 1;
    }
    it->kind = core::kDerivedSeriesKind;
    it->name = name;
    return *it;
}

}  // namespace processing
