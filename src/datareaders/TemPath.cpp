/*
 * Accepts a path as TEM by file type and suffix, ignoring outer white space.
 */
#include "datareaders/TemPath.h"

#include <QFileInfo>

namespace qirdata {

bool isTemPath(const QString& path)
{
    const QFileInfo info(path.trimmed());
    return info.isFile() && info.suffix().compare(QLatin1String("tem"), Qt::CaseInsensitive) == 0;
}

}  // namespace qirdata
