#pragma once

// The PROJ and GDAL data search has run in this process (once; concurrent first callers wait).
void ensureGridGdalDataPaths();
// ensureGridGdalDataPaths, the ER Mapper names, and every GDAL driver registered.
void initialiseGridGdal();
