#pragma once
// The four station fields every plan map offers ("core:easting" and so on) and their labels.

#include <QLatin1StringView>
#include <QString>

namespace core {

struct CoreFieldDescriptor {
    QLatin1StringView key;
    QLatin1StringView label;
    int row = 0;  // 0 easting, 1 northing, 2 station, 3 DEM
};

// The row of that key (compared exactly); null for any other key.
const CoreFieldDescriptor* findCoreFieldDescriptor(const QString& key);

}  // namespace core
