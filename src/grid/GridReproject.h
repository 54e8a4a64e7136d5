#pragma once

// One grid file turned into a new grid file in another projected coordinate reference.

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>

struct GridReprojectRequest {
    QString inputPath;   // a file GDAL opens, or a Geosoft grid only the native reader reads
    QString outputPath;  // its folder receives the result
    QString sourceCrs;   // assumed when the source carries none ("EPSG:%1" or empty)
    QString targetCrs;
    QByteArray driverName = "ERS";  // GDAL short name; "GSBG" or "GEOSOFT" select the native Geosoft writer
};

// Nearest-neighbour reprojection keeping the source's cell size, the extent snapped to 1 mm of
// the target's units. Everything is written in a staging folder beside the output and published
// only when complete, so a failed or cancelled run leaves the output folder as it was. `progress`
// gets each GDAL step's completed fraction and returns false to stop; it is asked once more with
// 1.0 before publishing. False with one message in `error` on failure.
bool reprojectGridFile(const GridReprojectRequest& request, QString* error = nullptr,
                       const std::function<bool(double)>& progress = {});

// The output lattice from the source geotransform `s`, GDAL's default warp geometry `w` with its
// size, and both references' linear units in metres: the source cell size unless GDAL's differs
// by more than a rounding error, the top-left corner on the 1 mm lattice. xmin, ymin, xmax, ymax,
// cell width, cell height.
std::array<double, 6> alignedWarpGeometry(const std::array<double, 6>& s, const std::array<double, 6>& w, int xSize,
                                          int ySize, double sourceUnit, double targetUnit);
