#pragma once

#include <QString>

namespace qirdata {

// An existing regular file whose suffix is "tem" in any letter case (a folder named "x.tem" is not).
bool isTemPath(const QString& path);

}  // namespace qirdata
