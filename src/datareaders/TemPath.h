#pragma once

#include <QString>

namespace qirdata {

// A native TEM file by its name: the suffix "tem" in any letter case. Folders whose name ends
// in ".tem" are the caller's to rule out; this looks at the text only.
bool isTemPath(const QString& path);

}  // namespace qirdata
