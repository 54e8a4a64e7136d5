/*
 * Turns a raster into per-station values in two stages that are joined by a list of hits. The
 * raster object opens and checks a dataset once, keeps its band, mask and no-data list, and then
 * looks up one cell per station without changing the project. The free functions work from the
 * hits alone: one counts the finite values that would be replaced, the other writes the RL or the
 * auxiliary channel and rebuilds the section cells of changed lines. Hits name their station by
 * line and station index, so the order of lines and stations must not change between sampling and
 * applying.
 */
#include "mainwindow/reprocessing/GridSample.h"

#include "core/ProjectDataset.h"
#include "gdalenv/GdalDataPaths.h"
#include "grid/GdalFileGuard.h"
#include "grid/GridGdal.h"
#include "heatmap/SectionCells.h"
#include "mainwindow/KeyMatching.h"
#include "mainwindow/StationAuxValues.h"

#include <QFileInfo>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace mainwindow {

namespace {

// Missing items, text that doesn't parse and "nan" or "inf" are dropped, so metadata such as
// "none" adds nothing to the list.
void appendFiniteNumber(QList<double>& values, const char* text)
{
    if (!text)
        return;
    bool ok = false;
    const double value = QString::fromUtf8(text).trimmed().toDouble(&ok);
    if (ok && std::isfinite(value))
        values.append(value);
}

// The tolerance grows with the listed value, because cells are read as 32-bit floats and a large
// marker rarely survives that exactly. For m = -9999 it is about 0.01, so -9999.005 matches; for m
// = 0 the floor of 1e-9 applies, which keeps small real values such as 0.001.
bool nearNoDataValue(double value, const QList<double>& noData)
{
    return std::any_of(noData.cbegin(), noData.cend(), [value](double m) {
        return std::isfinite(m) && std::abs(value - m) <= std::max(std::abs(m) * 1e-6, 1e-9);
    });
}

// False only when both references are known and differ.
bool sameCoordinateReference(GDALDatasetH dataset, const QString& projectReference)
{
    const OGRSpatialReference* grid = OGRSpatialReference::FromHandle(GDALGetSpatialRef(dataset));
    // An unknown reference on either side counts as a match, as does project text that can't be
    // parsed below; only a proven difference refuses the grid.
    if (!grid || grid->IsEmpty() || projectReference.trimmed().isEmpty())
        return true;
    OGRSpatialReference project;
    // The limited form reads no file and makes no network request named by the text.
    if (project.SetFromUserInput(projectReference.trimmed().toUtf8().constData(),
                                 OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get())
        != OGRERR_NONE)
        return true;
    // Axis order is left out of the comparison, so a geographic reference listed latitude first
    // equals the same one listed longitude first.
    const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                   "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
    return grid->IsSame(&project, options);
}

// The result points into the station's own series and lasts only until that list changes. A match
// has exactly one sample, which lets callers take the first one unchecked.
const core::StationSeries* firstScalarChannel(const core::Station& station, const QString& name)
{
    for (const core::StationSeries& series : station.series)
        if (series.kind != core::kTemSeriesKind && series.samples.size() == 1
            && series.name.compare(name, Qt::CaseInsensitive) == 0)
            return &series;
    return nullptr;
}

}  // namespace

QList<double> collectGridNoDataValues(GDALDatasetH dataset, GDALRasterBandH band)
{
    QList<double> values;
    if (!band)
        return values;
    // The returned number alone can't tell whether the band has a no-data value; only this flag
    // does.
    int declared = 0;
    const double own = GDALGetRasterNoDataValue(band, &declared);
    if (declared && std::isfinite(own))
        values.append(own);
    for (const char* key : {"NODATA", "NoData", "NoDataValue", "nullCellValue", "NullCellValue", "nullcellvalue"}) {
        appendFiniteNumber(values, GDALGetMetadataItem(band, key, nullptr));
        if (dataset)
            appendFiniteNumber(values, GDALGetMetadataItem(dataset, key, nullptr));
    }
    return values;
}

std::optional<double> sampleGridValueAt(GDALDatasetH dataset, GDALRasterBandH band, GDALRasterBandH mask,
                                        const QList<double>& noData, double x, double y, bool* outside, bool* nodata)
{
    if (outside)
        *outside = false;
    if (nodata)
        *nodata = false;
    double transform[6];
    double inverse[6];
    if (!dataset || !band || GDALGetGeoTransform(dataset, transform) != CE_None || !GDALInvGeoTransform(transform, inverse))
        return std::nullopt;
    // Floor rather than truncation keeps a point just left of the raster out: -0.1 becomes -1, not
    // column 0. With origin (500000, 7000000) and 10 m north-up cells, the point (500025, 6999985)
    // gives 2.5 and 1.5, hence column 2, row 1.
    const double pixel = std::floor(inverse[0] + inverse[1] * x + inverse[2] * y);
    const double line = std::floor(inverse[3] + inverse[4] * x + inverse[5] * y);
    // Compared as doubles first: a far-away point must not overflow the integer conversion.
    if (!(pixel >= 0 && pixel < GDALGetRasterBandXSize(band) && line >= 0 && line < GDALGetRasterBandYSize(band))) {
        if (outside)
            *outside = true;
        return std::nullopt;
    }
    const int column = int(pixel);
    const int row = int(line);
    if (mask) {
        // Starts as valid, so when the mask can't be read the decision falls to the cell value
        // below.
        GByte valid = 255;
        if (GDALRasterIO(mask, GF_Read, column, row, 1, 1, &valid, 1, 1, GDT_Byte, 0, 0) == CE_None && valid == 0) {
            if (nodata)
                *nodata = true;
            return std::nullopt;
        }
    }
    float cell = std::numeric_limits<float>::quiet_NaN();
    if (GDALRasterIO(band, GF_Read, column, row, 1, 1, &cell, 1, 1, GDT_Float32, 0, 0) != CE_None)
        return std::nullopt;
    const double value = cell;
    if (!std::isfinite(value) || nearNoDataValue(value, noData)) {
        if (nodata)
            *nodata = true;
        return std::nullopt;
    }
    return value;
}

GridSampleRaster::~GridSampleRaster()
{
    close();
}

void GridSampleRaster::close()
{
    // The band and mask handles belong to the dataset and die with it, so all three are cleared
    // together. That also makes a second call harmless.
    if (m_dataset)
        GDALClose(m_dataset);
    m_dataset = nullptr;
    m_band = nullptr;
    m_mask = nullptr;
    m_noData.clear();
}

bool GridSampleRaster::open(const QString& path, const QString& projectReference, QString* error)
{
    close();
    // Closing on failure means a refused raster leaves no half-opened state behind, nor the raster
    // held before this call.
    const auto fail = [&](const QString& text) {
        close();
        if (error)
            *error = text;
        return false;
    };
    QString refused;
    if (!isOpenableGdalFile(path, &refused))
        return fail(QStringLiteral("Failed to open raster dataset: %1").arg(refused));

    initialiseGridGdal();
    if (const QString fault = rasterHeaderFault(path); !fault.isEmpty())
        return fail(QStringLiteral("Failed to open raster dataset: %1").arg(fault));
    const QByteArray utf8 = path.toUtf8();
    // GDAL's complaints stay in its last-error state for the message, off the console.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Clears any earlier GDAL error, so that the message read after the attempts doesn't come from
    // unrelated work.
    CPLErrorReset();
    const unsigned flags = GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR;
    m_dataset = GDALOpenEx(utf8.constData(), flags, nullptr, nullptr, nullptr);
    if (!m_dataset) {
        static const char* const gridDrivers[] = {"GSBG", "GS7BG", "GSAG", "ERS",  "AIG",
                                                  "AAIGrid", "EHDR", "HFA", "GTiff", nullptr};
        m_dataset = GDALOpenEx(utf8.constData(), flags, gridDrivers, nullptr, nullptr);
    }
    if (!m_dataset) {
        // Drops the errors of the first two attempts; the reported reason is then that of the last
        // one.
        CPLErrorReset();
        m_dataset = GDALOpen(utf8.constData(), GA_ReadOnly);
    }
    CPLPopErrorHandler();
    if (!m_dataset) {
        const QString why = lastGdalErrorMessage();
        return fail(why.isEmpty() ? QStringLiteral("Failed to open raster dataset.")
                                  : QStringLiteral("Failed to open raster dataset: %1").arg(why));
    }
    m_band = GDALGetRasterCount(m_dataset) >= 1 ? GDALGetRasterBand(m_dataset, 1) : nullptr;
    if (!m_band)
        return fail(QStringLiteral("Raster has no readable band."));
    double transform[6];
    double inverse[6];
    if (GDALGetGeoTransform(m_dataset, transform) != CE_None)
        return fail(QStringLiteral("Raster is missing georeferencing (geotransform)."));
    if (!GDALInvGeoTransform(transform, inverse))
        return fail(QStringLiteral("Raster geotransform is invalid."));
    if (!sameCoordinateReference(m_dataset, projectReference))
        return fail(QStringLiteral("Grid %1 and the project use different coordinate references.")
                        .arg(QFileInfo(path).fileName()));
    // Without a mask handle, sampling skips one extra read per station, which is worthwhile when
    // the band declares every cell valid.
    if (!(GDALGetMaskFlags(m_band) & GMF_ALL_VALID))
        m_mask = GDALGetMaskBand(m_band);
    // Collected once here, so the metadata isn't searched again for each station.
    m_noData = collectGridNoDataValues(m_dataset, m_band);
    return true;
}

void GridSampleRaster::sampleLine(const core::Line& line, int lineIndex, QList<GridSampleHit>& hits,
                                  GridSampleCounts& counts) const
{
    for (int s = 0; s < line.stations.size(); ++s) {
        const core::Station& station = line.stations.at(s);
        if (!std::isfinite(station.easting) || !std::isfinite(station.northing)) {
            ++counts.invalidXy;
            continue;
        }
        bool outside = false;
        bool nodata = false;
        if (const std::optional<double> value = sampleGridValueAt(m_dataset, m_band, m_mask, m_noData, station.easting,
                                                                   station.northing, &outside, &nodata)) {
            // Hits and counts are added to, not reset, so one pair can gather the results of many
            // lines.
            hits.append({lineIndex, s, *value});
            ++counts.sampled;
        } else if (outside) {
            ++counts.outside;
        } else if (nodata) {
            ++counts.nodata;
        }
    }
}

qint64 countGridSampleOverwrites(const core::ProjectDataset& dataset, const QList<GridSampleHit>& hits,
                                 GridSampleTarget target, const QString& targetName)
{
    qint64 existing = 0;
    for (const GridSampleHit& hit : hits) {
        if (hit.lineIndex < 0 || hit.lineIndex >= dataset.lines.size())
            continue;
        const core::Line& line = dataset.lines.at(hit.lineIndex);
        if (hit.stationIndex < 0 || hit.stationIndex >= line.stations.size())
            continue;
        const core::Station& station = line.stations.at(hit.stationIndex);
        if (target == GridSampleTarget::Elevation) {
            // Counts a finite RL even if the hit would write the same number, so this can exceed
            // the number of values later changed. The target name plays no part for elevation.
            existing += std::isfinite(station.rl) ? 1 : 0;
        } else if (const core::StationSeries* channel = firstScalarChannel(station, targetName)) {
            existing += std::isfinite(channel->samples.constFirst().y()) ? 1 : 0;
        }
    }
    return existing;
}

GridSampleApplied applyGridSampleHits(core::ProjectDataset& dataset, const QList<GridSampleHit>& hits,
                                      GridSampleTarget target, const QString& targetName, const QString& source)
{
    GridSampleApplied applied;
    // The set keeps each line once and in ascending order, however many of its stations change.
    std::set<int> changedLines;
    const StationAuxWriter writer(targetName, source);
    for (const GridSampleHit& hit : hits) {
        if (hit.lineIndex < 0 || hit.lineIndex >= dataset.lines.size()
            || hit.stationIndex < 0 || hit.stationIndex >= dataset.lines.at(hit.lineIndex).stations.size())
            continue;
        core::Station& station = dataset.lines[hit.lineIndex].stations[hit.stationIndex];
        if (target == GridSampleTarget::Elevation) {
            const double old = station.rl;
            // An RL already equal to the hit within tolerance is left alone, so it neither counts
            // as a change nor causes its line to be rebuilt.
            if (approximatelyEqual(old, hit.value))
                continue;
            // Layer bounds move by the same amount as the RL, which keeps thicknesses: RL 100 to
            // 103.5 takes a layer of 100 to 90 to 103.5 to 93.5. Without a finite old RL there is
            // no known shift, so the RL is set and the layers stay put.
            const double shift = std::isfinite(old) ? hit.value - old : 0.0;
            station.rl = hit.value;
            if (std::isfinite(shift) && std::abs(shift) > 1e-12)
                for (core::CdiLayer& layer : station.layers) {
                    if (std::isfinite(layer.top))
                        layer.top += shift;
                    if (std::isfinite(layer.bottom))
                        layer.bottom += shift;
                }
        } else {
            bool changed = false;
            // A refused write is remembered for the caller and the remaining hits still go on; an
            // accepted write that changes nothing isn't counted.
            if (!writer.write(station, hit.value, nullptr, &changed)) {
                applied.nonScalarSkipped = true;
                continue;
            }
            if (!changed)
                continue;
        }
        ++applied.changedValues;
        changedLines.insert(hit.lineIndex);
    }
    // Runs after all hits are written, so each changed line is rebuilt once from its final values.
    for (int index : changedLines) {
        heatmap::storeSectionCells(dataset.lines[index]);
        applied.changedLines.append(index);
    }
    return applied;
}

}  // namespace mainwindow
