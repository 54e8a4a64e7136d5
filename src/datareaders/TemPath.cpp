#include "datareaders/TemPath.h"

namespace qirdata {

bool isTemPath(const QString& path)
{
    return path.trimmed().endsWith(QLatin1String(".tem"), Qt::CaseInsensitive);
}

}  // namespace qirdata
