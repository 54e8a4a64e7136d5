#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

namespace exporting {

// The request stores these as ints, the form its configuration files and dialogs use.
enum class GridExportFormat : int { Ers = 0, NetCdf = 1, Geosoft = 2 };
enum class GridInterpolation : int { MinimumCurvature = 0, NearestNeighbour = 1 };
enum class LineSelectionMode : int { All = 0, Selection = 1, Filtered = 2 };

// Which survey lines contribute samples; any mode other than All and Selection filters.
struct LineSelection {
    int mode = int(LineSelectionMode::All);
    QStringList selectedLines;
    QString lineFilter;
};

// One plan-grid export: what to grid, how, and where the files go.
struct GridExportRequest {
    QString baseOutput;
    int format = int(GridExportFormat::Ers);
    int interpolation = int(GridInterpolation::MinimumCurvature);
    int workerThreads = 1;
    double cellSize = 0.0;
    bool directionalGridding = false;
    double cellSizeX = 0.0;
    double cellSizeY = 0.0;
    double griddingAzimuth = 0.0;
    double searchRadius = 0.0;
    double noData = -99999.0;
    QRectF region;
    QStringList selectedChannels;
    bool filterEnabled = false;
    double filterBlockSpacing = 0.0;
    QString filterSuffix;
    LineSelection lineSelection;
};

// The file extension of a grid format with its dot: ".ers", ".nc" or ".grd".
QString gridFormatSuffix(int format);

// The base output named for its format: an extension the format's files carry is kept (a netCDF
// grid may be ".nc" or ".grd"), another grid format's extension is replaced, and any other name
// gains the format's extension.
QString baseOutputForFormat(const QString& baseOutput, int format);

} // namespace exporting
