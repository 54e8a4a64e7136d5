#pragma once

#include <QList>
#include <QPointF>
#include <QRgb>
#include <QString>

#include <array>
#include <vector>

namespace core {
struct Line;
}
namespace heatmap {
struct HeatmapCell;
}

namespace processing {

struct SectionRaster;

struct SectionTiffOptions {
    bool useGcps = true;   // three ground control points; else a geotransform in section units
    int belowDoiMode = 0;  // 1: transparent below the DOI line; else muted colours
};

// Where the raster's corners stand in space: its left and right edges at the line's ends, its top
// and bottom edges at the given elevations.
struct SectionGcpParameters {
    int columns = 0;
    int rows = 0;
    double startEast = 0.0;
    double startNorth = 0.0;
    double endEast = 0.0;
    double endNorth = 0.0;
    double topElevation = 0.0;
    double bottomElevation = 0.0;
    bool available = false;
    // The project's coordinate reference (EPSG code or WKT text) the control points are given in.
    QString coordinateReference;
};

// Colours the raster over lo..hi, fades or blanks the pixels below the DOI line (station,
// elevation points; null for none), and writes a georeferenced RGBA GeoTIFF. The file is made
// complete beside the target and only then put in place, so a failure keeps an earlier file.
bool saveSectionTiff(const QString& path, const SectionRaster& raster, const QList<QRgb>& colours, double lo,
                     double hi, const SectionTiffOptions& options, const SectionGcpParameters& gcps,
                     QString* error, const QList<QPointF>* doiLine);
// RGBA bytes (straight alpha, rows from the top) written as a four-band TIFF with an alpha band.
bool writeRgbaTiff(const QString& path, const std::vector<unsigned char>& rgba, int columns, int rows);
// Three GCPs on an existing TIFF: top-left, top-right and bottom-left corners.
bool writeSectionGcps(const QString& path, const SectionGcpParameters& parameters, QString* error);
// A geotransform (origin moved by a registration offset in metres) and a coordinate reference
// on an existing TIFF. True with a warning in *message when the reference cannot be resolved.
bool embedTiffGeoreference(const QString& path, const std::array<double, 6>& geoTransform,
                           const QString& coordinateReference, QString* message, double offsetEast,
                           double offsetNorth);
// The raster as an ER Mapper grid in section units (station, RL), published whole or not at all.
bool writeSectionErMapperGrid(const QString& path, const SectionRaster& raster, QString* error);

// A default cell size: 1 for unusable sizes, else rounded down to a multiple of 5 (below 10) or
// 10, at least 1.
double roundSectionCellSize(double size);
// The line's id, else its name, else index + 1, made safe for file names.
QString sectionFileStem(const core::Line& line, int index);
// The first number in the line's id, else in its name, else index + 1.
int sectionLineNumber(const core::Line& line, int index);
// 0, 2 and 3 are kept; anything else is 1 (log resistivity).
int normaliseSectionValueKind(int kind);

}  // namespace processing
