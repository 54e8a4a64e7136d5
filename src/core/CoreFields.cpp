/*
 * Looks up a core station field by its key in a small fixed table.
 */
#include "core/CoreFields.h"

namespace core {

const CoreFieldDescriptor* findCoreFieldDescriptor(const QString& key)
{
    // Static, so the returned pointers stay valid after the call; callers share these entries.
    static const CoreFieldDescriptor fields[] = {
        {QLatin1StringView("core:easting"), QLatin1StringView("Easting"), 0},
        {QLatin1StringView("core:northing"), QLatin1StringView("Northing"), 1},
        {QLatin1StringView("core:station"), QLatin1StringView("Station distance"), 2},
        {QLatin1StringView("core:dem"), QLatin1StringView("DEM"), 3},
    };
    for (const CoreFieldDescriptor& field : fields) {
        if (key == field.key)
            return &field;
    }
    return nullptr;
}

}  // namespace core
