#pragma once

#include <QString>
#include <QStringList>

namespace grid {

// The files an ER Mapper grid of ours has for `path`: a name ending ".ers" is the header and the
// data file is that name without it; any other name is the data file and the header adds ".ers";
// then the header's PAM side file "<header>.aux.xml", which carries the reference. Header first.
QStringList ersOutputFiles(const QString& path);

// Every file of the grid at `path` as GDAL lists it (header, data, sidecars), links resolved;
// just the path itself when GDAL cannot open it.
QStringList gridDatasetFiles(const QString& path);

// True when `headerPath` is an ER Mapper header that GDAL opens and whose files include `file`:
// a file an earlier combine wrote, which the next one may replace.
bool isFileOfErsGrid(const QString& headerPath, const QString& file);

// The refusal of a file in the way of a grid's output that no earlier grid of that name wrote:
// "<path> already exists and is not part of an earlier <kind> of that name. Remove it or choose
// another name." (`kind` "grid" or "ER Mapper grid").
QString strayGridFileRefusal(const QString& path, const QString& kind = QStringLiteral("grid"));

}  // namespace grid
