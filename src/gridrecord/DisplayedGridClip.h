#pragma once

// Clip grid and Set null inside of the grid window's Digitising panel without widgets: the
// output names and the run over the displayed grids, one after another.

#include "gridrecord/GridClipping.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace grid {

// <base><digits and rest of the folder name from its last digit run><suffix>.<lower-case suffix>:
// .../Block7/zip_a.GRD with "C" gives zip_a7C.grd.
QString autoClipOutputName(const QString& sourcePath, const QString& suffix);
// <base><trimmed suffix>.<lower-case suffix>.
QString customClipOutputName(const QString& sourcePath, const QString& suffix);
// A suffix that keeps the output a plain name in the source's folder: no '/', '\', control
// character, and not "." or "..".
bool isSafeClipSuffix(const QString& suffix);

struct DisplayedGridSource {
    QString recordPath;  // as the window lists it
    QString gridPath;    // the grid behind it (a contour sidecar's grid); empty when none
};

struct DisplayedGridClipRequest {
    QList<DisplayedGridSource> sources;
    ClipPolygons polygons;
    bool nullInside = false;
    bool autoNaming = true;
    QString customSuffix;  // trimmed; used when autoNaming is off
};

struct DisplayedGridClipResult {
    QStringList outputs;
    QStringList failures;  // "<path>: <reason>"
};

// Runs the request's operation on each source in order. `step` (may be empty) is told before
// each grid how many are done; returning false stops the run before that grid.
DisplayedGridClipResult clipDisplayedGrids(const DisplayedGridClipRequest& request,
                                           const std::function<bool(int done, int total)>& step = {});

}  // namespace grid
