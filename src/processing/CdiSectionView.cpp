/*
 * Paints CDI cells into an RGBA picture, treats what lies below the DOI line, finds the
 * geotransform that lays the picture on a map, and packs finished files into a ZIP. The picture
 * steps share one frame: bounds and size together map section units to columns and rows counted
 * from the top, so painting, the DOI line and the geotransform need the same pair. The DOI
 * treatment edits a picture that is already painted. The archive is built in a staging folder and
 * published last, and its failures come back as text.
 */
#include "processing/CdiSectionView.h"
#include "gdalenv/GdalDataPaths.h"

#include "core/Paths.h"
#include "core/ZipEntryTimes.h"

#include "core/CdiValues.h"
#include "core/Line.h"
#include "core/HeatmapCell.h"
#include "grid/PublishStagedOutputs.h"
#include "processing/SectionGeometry.h"
#include "processing/SectionRaster.h"
#include "platform/PublishFiles.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cpl_conv.h>
#include <cpl_error.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace processing {

namespace {

// Caps the memory as well: 12000 by 12000 pixels take 576 million bytes of RGBA.
constexpr int kMaxPictureSide = 12000;

QString trView(const char* text)
{
    return QCoreApplication::translate("CdiSectionView", text);
}

// Rounds up, so that a partly covered last cell still gets its pixel. The clamp works on the
// double, as casting one beyond int's range is undefined: 0.2 gives 1, 100.1 gives 101 and 1e12
// gives 12000. NaN and infinity, as from a cell size of zero, give 1.
int pictureSide(double units)
{
    if (!std::isfinite(units))
        return 1;
    return int(std::clamp(std::ceil(units), 1.0, double(kMaxPictureSide)));
}

}  // namespace

QSize sectionPictureSize(const QRectF& bounds, double horizontalCell, double verticalCell, double exaggeration)
{
    // Only the height is exaggerated: 50 units of elevation at exaggeration 2 with a vertical cell
    // of 5 give 20 rows.
    return {pictureSide(bounds.width() / horizontalCell), pictureSide(bounds.height() * exaggeration / verticalCell)};
}

SectionPicture paintSectionPicture(const QList<heatmap::HeatmapCell>& cells, const QRectF& bounds, QSize size,
                                   const QList<QRgb>& colours, double lo, double hi, int storageKind,
                                   int displayKind, double scalar)
{
    SectionPicture picture;
    picture.columns = std::max(size.width(), 0);
    picture.rows = std::max(size.height(), 0);
    const std::size_t pixels = std::size_t(picture.columns) * std::size_t(picture.rows);
    picture.rgba.assign(pixels * 4, 255);
    for (std::size_t i = 0; i < pixels; ++i)
        picture.rgba[i * 4 + 3] = 0;
    // The negated comparisons refuse a NaN extent too. The blank picture returned here still has
    // its full size.
    if (pixels == 0 || !(bounds.width() > 0.0) || !(bounds.height() > 0.0))
        return picture;

    const double left = bounds.left();
    // QRectF calls its larger y the bottom; with y as elevation, that edge is where row 0 starts.
    const double top = bounds.bottom();  // the highest elevation
    const double xScale = double(picture.columns) / bounds.width();
    const double yScale = double(picture.rows) / bounds.height();
    const int last = std::max(int(colours.size()) - 1, 0);
    // Keeps the division below defined when lo equals hi.
    const double range = std::max(hi - lo, 1e-12);
    for (const heatmap::HeatmapCell& cell : cells) {
        const double value = core::cdiDisplayValue(cell, storageKind, displayKind, scalar);
        if (!std::isfinite(value) || !std::isfinite(cell.x) || !std::isfinite(cell.y))
            continue;
        const double a = std::abs(cell.width) / 2.0;
        const double b = std::abs(cell.height) / 2.0;
        const double x0 = (heatmap::cellCentreX(cell) - a - left) * xScale;
        const double x1 = (heatmap::cellCentreX(cell) + a - left) * xScale;
        // Rows grow downwards while elevation grows upwards. With top at 100 and 2 pixels a unit,
        // a cell centred at 90 and 10 high runs from 10 to 30.
        const double y0 = (top - (cell.y + b)) * yScale;
        const double y1 = (top - (cell.y - b)) * yScale;
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
            continue;
        // The corner is floored and the size rounded up on its own: a cell from 10.4 to 12.6
        // starts at 10, is 3 wide and fills columns 10 to 12.
        const double px = std::floor(std::min(x0, x1));
        const double py = std::floor(std::min(y0, y1));
        const double pw = std::max(1.0, std::ceil(std::abs(x1 - x0)));
        const double ph = std::max(1.0, std::ceil(std::abs(y1 - y0)));
        // Clamped while still double, so the casts cannot overflow. c1 and r1 are exclusive, and a
        // cell wholly outside the picture collapses to an empty range and is skipped.
        const int c0 = int(std::clamp(px, 0.0, double(picture.columns)));
        const int c1 = int(std::clamp(px + pw, 0.0, double(picture.columns)));
        const int r0 = int(std::clamp(py, 0.0, double(picture.rows)));
        const int r1 = int(std::clamp(py + ph, 0.0, double(picture.rows)));
        if (c0 >= c1 || r0 >= r1)
            continue;
        QRgb colour = qRgba(255, 255, 255, 255);
        if (last > 0) {
            // Picks the nearest table entry: with 5 colours, t = 0.6 gives int(2.9) = 2. Values
            // beyond lo or hi take the end colours.
            const double t = std::clamp((value - lo) / range, 0.0, 1.0);
            colour = colours[std::min(int(t * last + 0.5), last)];
        }
        // The table's own alpha is not used. Painted pixels are opaque, so alpha 0 keeps marking
        // those that no cell reached.
        const unsigned char rgba[4] = {static_cast<unsigned char>(qRed(colour)),
                                       static_cast<unsigned char>(qGreen(colour)),
                                       static_cast<unsigned char>(qBlue(colour)), 255};
        // Overlapping cells are not blended; the later one in the list wins.
        for (int r = r0; r < r1; ++r) {
            unsigned char* pixel = picture.rgba.data() + (std::size_t(r) * std::size_t(picture.columns) + c0) * 4;
            for (int c = c0; c < c1; ++c, pixel += 4)
                std::copy(rgba, rgba + 4, pixel);
        }
    }
    return picture;
}

QList<QPointF> doiLineInPicture(const QList<QPointF>& doiLine, const QRectF& bounds, QSize size)
{
    QList<QPointF> points;
    if (!(bounds.width() > 0.0) || !(bounds.height() > 0.0))
        return points;
    // Points outside the bounds are kept with coordinates beyond the picture, so that a segment
    // crossing its edge still has the right slope. Dropping a non-finite point joins its
    // neighbours by a straight segment.
    for (const QPointF& p : doiLine) {
        const QPointF pixel((p.x() - bounds.left()) / bounds.width() * size.width(),
                            (bounds.bottom() - p.y()) / bounds.height() * size.height());
        if (std::isfinite(pixel.x()) && std::isfinite(pixel.y()))
            points << pixel;
    }
    return points;
}

// Takes the points in the order given, joins each to the next and interpolates a row at the whole
// columns in between.
std::vector<double> doiRowPerColumn(int columns, const QList<QPointF>& pixelPoints)
{
    std::vector<double> rows(std::size_t(std::max(columns, 0)), std::numeric_limits<double>::quiet_NaN());
    if (columns <= 0 || pixelPoints.size() < 2)
        return rows;
    const int lastColumn = columns - 1;
    // Rows count from the top, so the smaller row is the higher one. A slot that is still NaN
    // takes the first row offered.
    auto mark = [&rows](int column, double row) {
        double& slot = rows[std::size_t(column)];
        if (!std::isfinite(slot) || row < slot)
            slot = row;
    };
    for (qsizetype k = 1; k < pixelPoints.size(); ++k) {
        const QPointF& a = pixelPoints[k - 1];
        const QPointF& b = pixelPoints[k];
        const double span = b.x() - a.x();
        if (!std::isfinite(span) || !std::isfinite(b.y() - a.y()))
            continue;
        // A nearly vertical segment would divide by almost zero below, so it marks just its
        // nearest column, at its middle row.
        if (std::abs(span) <= 1e-9) {
            const double column = std::clamp(std::round(a.x()), 0.0, double(lastColumn));
            mark(int(column), (a.y() + b.y()) / 2.0);
            continue;
        }
        // Floor and ceiling can take in a column just outside the segment, which the check on f
        // then drops. From (1.5, 10) to (3.5, 14) the candidates are 1 to 4; columns 2 and 3 pass,
        // with rows 11 and 13.
        const double from = std::max(std::floor(std::min(a.x(), b.x())), 0.0);
        const double to = std::min(std::ceil(std::max(a.x(), b.x())), double(lastColumn));
        // Counted in double because a segment may lie far beyond the range of int; one wholly
        // outside the picture gives an empty loop.
        for (double i = from; i <= to; i += 1.0) {
            const double f = (i - a.x()) / span;
            // The small tolerance keeps a column that lies exactly on an end point from being lost
            // to rounding. A segment running backwards works too, as its span is then negative.
            if (std::isfinite(f) && f >= -1e-6 && f <= 1.000001)
                mark(int(i), a.y() + f * (b.y() - a.y()));
        }
    }
    return rows;
}

void applyBelowDoiTreatment(SectionPicture* picture, QList<QPointF> pixelPoints, int mode)
{
    if (!picture || picture->columns <= 0 || picture->rows <= 0 || pixelPoints.size() < 2)
        return;
    // doiRowPerColumn joins neighbours in the list, so they must be neighbours along the section
    // as well. The list is this function's own copy, and the caller's order stays.
    std::sort(pixelPoints.begin(), pixelPoints.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    const std::vector<double> doiRows = doiRowPerColumn(picture->columns, pixelPoints);
    // A section has few distinct colours: each is faded once.
    QHash<QRgb, QRgb> faded;
    for (int c = 0; c < picture->columns; ++c) {
        const double doiRow = doiRows[std::size_t(c)];
        // Columns the line does not reach stay as painted.
        if (!std::isfinite(doiRow))
            continue;
        // The first row strictly below the line: 10.0 and 10.7 both give 11. A line above the
        // picture gives 0, so the whole column is treated; one below it gives the row count, so
        // nothing is.
        const int first = int(std::clamp(std::floor(doiRow) + 1.0, 0.0, double(picture->rows)));
        for (int r = first; r < picture->rows; ++r) {
            if (!(double(r) > doiRow))
                continue;
            unsigned char* pixel = picture->rgba.data() + (std::size_t(r) * std::size_t(picture->columns) + c) * 4;
            if (mode == 1) {
                // The same four bytes as a pixel that no cell reached.
                pixel[0] = pixel[1] = pixel[2] = 255;
                pixel[3] = 0;
                continue;
            }
            if (pixel[3] == 0)
                continue;
            const QRgb colour = qRgba(pixel[0], pixel[1], pixel[2], pixel[3]);
            auto found = faded.constFind(colour);
            if (found == faded.constEnd())
                found = faded.insert(colour, mutedColour(QColor::fromRgba(colour)).rgba());
            // Alpha stays as it was; the alpha of the muted colour is not taken over.
            pixel[0] = static_cast<unsigned char>(qRed(*found));
            pixel[1] = static_cast<unsigned char>(qGreen(*found));
            pixel[2] = static_cast<unsigned char>(qBlue(*found));
        }
    }
}

// The six numbers are in GDAL's order: x = g0 + column * g1 + row * g2 and y = g3 + column * g4 +
// row * g5, with the origin at the outer corner of the top left pixel. On success *problem is
// cleared.
std::optional<std::array<double, 6>> sectionPictureGeoTransform(const core::Line& line, const QRectF& bounds,
                                                                QSize size, double exaggeration, QString* problem)
{
    const auto fail = [problem](const QString& text) -> std::optional<std::array<double, 6>> {
        if (problem)
            *problem = text;
        return std::nullopt;
    };
    const SectionEndpoints ends = sectionEndpoints(line, std::nullopt, std::nullopt);
    if (!ends.valid)
        return fail(trView("insufficient station coordinates for georeference"));
    const double dEast = ends.endEast - ends.startEast;
    const double dNorth = ends.endNorth - ends.startNorth;
    const double length = std::hypot(dEast, dNorth);
    const double width = bounds.width();
    const double height = bounds.height();
    // A line whose ends coincide has no direction, and dividing by its length below would fail.
    if (!std::isfinite(length) || !(length > 0.0) || !(width > 0.0) || size.width() <= 0 || size.height() <= 0)
        return fail(trView("invalid line geometry for georeference"));

    const double stationSpan = std::abs(ends.endStation - ends.startStation);
    const double scale = std::isfinite(stationSpan) && stationSpan > 0.0 ? length / stationSpan : length / width;
    // Where stations fall from start to end, the sign turns the unit vector round, so that it
    // points towards growing station, as the columns do.
    const double sign = ends.endStation >= ends.startStation ? 1.0 : -1.0;
    const double ux = dEast / length * sign;
    const double uy = dNorth / length * sign;
    const bool eastWest = lineRunsEastWest(line, dEast, dNorth);
    // The direction across the line, a quarter turn anticlockwise from u: east (1, 0) gives north
    // (0, 1). On an east-west line with u pointing west this would be south, so it is flipped to
    // keep the top of the picture on the north side.
    double px = -uy;
    double py = ux;
    if (eastWest && ux < 0.0) {
        px = uy;
        py = -ux;
    }
    const double left = bounds.left();
    const double top = bounds.bottom();
    // While this stays 0, the picture's upper edge lies on the line itself. Only an east-west line
    // with a known mean elevation is moved off it.
    double shift = 0.0;
    if (eastWest) {
        const std::optional<double> mean = meanStationElevation(line);
        if (mean && std::isfinite(*mean) && std::isfinite(top))
            shift = *mean - top;
    }
    // Map units for one column and one row: a width of 200 in 100 columns at scale 2 gives 4.
    // Exaggeration stretches the rows alone.
    const double along = width / size.width() * scale;
    const double down = height / size.height() * scale * exaggeration;
    const double start = std::isfinite(ends.startStation) ? ends.startStation : left;
    if (problem)
        problem->clear();
    // A section that begins before the start station is moved back along the line: left 10 and
    // start 20 at scale 1 put the corner 10 units behind the start point. The row terms are
    // negative because rows descend against the across direction.
    return std::array<double, 6>{(left - start) * ux * scale + ends.startEast + shift * px,
                                 along * ux,
                                 -px * down,
                                 (left - start) * uy * scale + ends.startNorth + shift * py,
                                 along * uy,
                                 -py * down};
}

// An exaggeration within 1e-9 of 1 is left out of the name, and a depth that is zero, negative,
// NaN or infinite counts as full depth.
QString defaultCdiSectionsName(double exaggeration, double maxDepth, const QString& kindName)
{
    QStringList parts{QStringLiteral("cdi_sections")};
    if (std::abs(exaggeration - 1.0) > 1e-9)
        parts << QStringLiteral("VE%1x").arg(formatCompactNumber(exaggeration));
    parts << (std::isfinite(maxDepth) && maxDepth > 0.0 ? formatCompactNumber(maxDepth) + QLatin1Char('m')
                                                        : QStringLiteral("FullDepth"));
    parts << kindName;
    return parts.join(QLatin1Char('_')) + QStringLiteral(".zip");
}

QString cdiSectionTiffName(int count, int position, const QString& stem)
{
    // Positions count from 0: of 12 lines, position 0 gives 0012 and position 11 gives 0001. The
    // stem goes in last, so that a percent sign in it is not taken for a placeholder.
    return QStringLiteral("%1_%2.tif").arg(count - position, 4, 10, QLatin1Char('0')).arg(stem);
}

bool writeLineOrderFile(const QString& path, const QStringList& names)
{
    QByteArray text;
    for (const QString& name : names)
        text += name.toUtf8() + '\n';
    // The publishing call answers with a message, and an empty one means success.
    return polygonclip::publishFileBytes(path, text).isEmpty();
}

bool writeZipArchive(const QString& zipPath, const QDir& folder, const QStringList& names, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QFileInfo target(zipPath);
    // Written in a private folder beside the target that names its writer, so that what a kill
    // leaves is settled by the next writer there.
    platform::StagingFolder stage(target.absolutePath(), QStringLiteral(".cdi-zip-"));
    if (!stage.isValid())
        return fail(trView("Cannot create %1").arg(QDir::toNativeSeparators(target.absoluteFilePath())));
    const QString partial = stage.filePath(target.fileName());
    // The handle is closed before the file goes, since closing still writes the archive's
    // directory to it.
    const auto abandon = [&partial](void* zip) {
        if (zip)
            CPLCloseZip(zip);
        QFile::remove(partial);
    };
    // Keeps a message from an earlier GDAL call out of the failures reported below.
    CPLErrorReset();
    void* zip = CPLCreateZip(partial.toUtf8().constData(), nullptr);
    if (!zip) {
        abandon(nullptr);
        return fail(gdalMessageText(CPLGetLastErrorMsg()));
    }
    // One buffer serves all files, so none is held whole in memory, and each count fits the int
    // that GDAL takes.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const QString& name : names) {
        // Checked before the name is used to read from the folder or stored in the archive. One
        // refused name gives up the whole archive.
        if (!core::isSafeArchiveEntryName(name)) {
            abandon(zip);
            return fail(trView("Unsafe ZIP entry name: %1").arg(name));
        }
        QFile in(folder.filePath(name));
        if (!in.open(QIODevice::ReadOnly)) {
            abandon(zip);
            return fail(trView("Cannot read %1").arg(QDir::toNativeSeparators(in.fileName())));
        }
        if (CPLCreateFileInZip(zip, name.toUtf8().constData(), nullptr) != CE_None) {
            abandon(zip);
            return fail(gdalMessageText(CPLGetLastErrorMsg()));
        }
        for (;;) {
            // A short read does not end the file: only 0 does, and a negative count is an error.
            const qint64 got = in.read(buffer.data(), buffer.size());
            if (got < 0) {
                abandon(zip);
                return fail(trView("Cannot read %1").arg(QDir::toNativeSeparators(in.fileName())));
            }
            if (got == 0)
                break;
            if (CPLWriteFileInZip(zip, buffer.constData(), int(got)) != CE_None) {
                abandon(zip);
                return fail(gdalMessageText(CPLGetLastErrorMsg()));
            }
        }
        if (CPLCloseFileInZip(zip) != CE_None) {
            abandon(zip);
            return fail(gdalMessageText(CPLGetLastErrorMsg()));
        }
    }
    // Closing writes the directory and so can fail on its own, for instance on a full disk. The
    // abandon helper is not used from here on, as it would close the handle a second time.
    if (CPLCloseZip(zip) != CE_None) {
        QFile::remove(partial);
        return fail(gdalMessageText(CPLGetLastErrorMsg()));
    }
    // GDAL's writer leaves every entry's date empty; the files' own times go in.
    QHash<QByteArray, QDateTime> times;
    // Keyed by the same UTF-8 bytes under which the entries were stored.
    for (const QString& name : names)
        times.insert(name.toUtf8(), QFileInfo(folder.filePath(name)).lastModified());
    QString stampError;
    if (!core::setZipEntryTimes(partial, times, &stampError)) {
        QFile::remove(partial);
        return fail(stampError);
    }
    // One rename replaces an earlier archive; what killed writers left there is settled first.
    const QString published = platform::publishFiles({{partial, target.absoluteFilePath()}}, {}, nullptr);
    if (!published.isEmpty())
        return fail(published);
    if (error)
        error->clear();
    return true;
}

}  // namespace processing
