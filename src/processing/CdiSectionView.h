#pragma once
// A line's CDI section painted as a colour picture that lies flat along the flight line on a
// map, and the ZIP packaging of such pictures.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

class QDir;

namespace core {
struct Line;
}
namespace heatmap {
struct HeatmapCell;
}

namespace processing {

// RGBA bytes (straight alpha), rows from the top.
struct SectionPicture {
    int columns = 0;
    int rows = 0;
    std::vector<unsigned char> rgba;
};

// Columns at the horizontal cell size, rows at the vertical one in exaggerated units; each
// 1..12000.
QSize sectionPictureSize(const QRectF& bounds, double horizontalCell, double verticalCell, double exaggeration);

// Each cell a filled rectangle of at least one pixel over transparent white, coloured from the
// table over lo..hi (white with fewer than two colours); a cell without a finite value stays
// transparent. `bounds` is in section units with y the elevation (sectionCellBounds).
SectionPicture paintSectionPicture(const QList<heatmap::HeatmapCell>& cells, const QRectF& bounds, QSize size,
                                   const QList<QRgb>& colours, double lo, double hi, int storageKind,
                                   int displayKind, double scalar);

// The DOI line as picture pixels of the section bounds; non-finite points dropped.
QList<QPointF> doiLineInPicture(const QList<QPointF>& doiLine, const QRectF& bounds, QSize size);

// Row of the DOI line (pixel points) in each of `columns` columns, NaN where it does not pass,
// the highest where it passes twice.
std::vector<double> doiRowPerColumn(int columns, const QList<QPointF>& pixelPoints);

// Below the DOI line (pixel points, any order; fewer than two change nothing): mode 1 makes the
// pixels transparent white, any other mode fades them (mutedColour); transparent pixels stay.
void applyBelowDoiTreatment(SectionPicture* picture, QList<QPointF> pixelPoints, int mode);

// The geotransform laying the picture along its line: columns follow the line from its start
// station, rows run across it, stretched by the exaggeration. None with the reason in *problem
// ("insufficient station coordinates for georeference" or "invalid line geometry for
// georeference").
std::optional<std::array<double, 6>> sectionPictureGeoTransform(const core::Line& line, const QRectF& bounds,
                                                                QSize size, double exaggeration, QString* problem);

// "cdi_sections[_VE<e>x]_<depth>m|FullDepth_<kind>.zip".
QString defaultCdiSectionsName(double exaggeration, double maxDepth, const QString& kindName);
// "%1_%2.tif": the first chosen line takes the highest number (at least four digits).
QString cdiSectionTiffName(int count, int position, const QString& stem);

// The names, one a line ("\n"), as UTF-8 through a save file: false when it cannot be written
// or committed, and an earlier file then stays.
bool writeLineOrderFile(const QString& path, const QStringList& names);

// Packs the named files of `folder` at the root of a ZIP at zipPath. The archive is written
// under a temporary name beside it and takes the name only when complete, so a failure keeps
// an earlier file there.
bool writeZipArchive(const QString& zipPath, const QDir& folder, const QStringList& names, QString* error);

}  // namespace processing
