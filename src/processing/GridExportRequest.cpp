#include "processing/GridExportRequest.h"

namespace exporting {
// The request is a plain record; this unit anchors the library.
static_assert(sizeof(GridExportRequest) > 0);
} // namespace exporting
