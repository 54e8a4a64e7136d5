#pragma once

#include "datareaders/Gdf2Definition.h"

#include <QString>

namespace gdf2 {

// Reads a header file: a DEFN text, a survey HDR field table or a plain field list, told apart
// by content. Returns true when every field has a width (the data can be read as fixed-width
// records). Throws std::runtime_error with the user-facing message (UTF-8).
bool readHeader(Definition& definition, const QString& path);
bool parseHeaderText(Definition& definition, const QString& text);

}  // namespace gdf2
