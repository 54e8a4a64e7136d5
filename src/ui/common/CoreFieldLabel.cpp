#include "ui/common/CoreFieldLabel.h"

namespace ui {

QString coreFieldLabel(const QString& key)
{
    static const struct {
        QLatin1StringView key;
        QLatin1StringView label;
    } labels[] = {
        {QLatin1StringView("core:easting"), QLatin1StringView("Easting")},
        {QLatin1StringView("core:northing"), QLatin1StringView("Northing")},
        {QLatin1StringView("core:station"), QLatin1StringView("Station distance")},
        {QLatin1StringView("core:dem"), QLatin1StringView("DEM")},
    };
    for (const auto& entry : labels) {
        if (key == entry.key)
            return QString(entry.label);
    }
    return key;
}

}  // namespace ui
