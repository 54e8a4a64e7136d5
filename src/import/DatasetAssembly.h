#pragma once

#include "core/ProjectDataset.h"

#include <QString>

namespace qirdata {

// The file name without its last extension; the whole file name when that leaves nothing.
QString fileBaseName(const QString& path);

// Puts a loaded or rebuilt line at its index, growing the list with empty lines as needed,
// and fills in a missing id, name and per-station line id. A negative index drops the line.
core::ProjectDataset placeLineInDataset(core::ProjectDataset dataset, int index, core::Line line,
                                        const QString& sourcePath);

} // namespace qirdata
