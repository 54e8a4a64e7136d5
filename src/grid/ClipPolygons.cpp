/*
 * Loads the polygon areas of a vector file, tests grid cells against them, and checks coordinate
 * references. Loading walks the layers and features, collects polygons through
 * appendClipPolygons(), and ends with finish(), which derives the envelopes, prepared geometries
 * and edge lists that the tests need. Whole rows are tested by intersecting edges with the row and
 * filling between the crossings; only doubtful cells go to the slower exact test that single
 * points also use. Failures while loading or testing go out through throwMessage(). The last two
 * functions stand apart and build a transformation between two projected references.
 */
#include "grid/ClipPolygons.h"
#include "gdalenv/GdalDataPaths.h"

#include "core/ReadWatch.h"
#include "grid/GdalFileGuard.h"
#include "grid/GridGdal.h"

#include <QDir>
#include <QFileInfo>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <cmath>
#include <limits>

namespace processing::polygonclip {

// Data derived from the polygons, entry i belonging to polygon i, plus scratch buffers that keep
// their capacity from row to row. The const tests write to the scratch space, so two threads must
// not test the same set at once.
struct PolygonSet::Prepared {
    struct Edge {
        double x1, y1, x2, y2;
    };
    std::vector<OGRPreparedGeometryH> geometries;
    std::vector<std::vector<Edge>> edges;  // every ring's edges, per polygon
    double tolerance = 0.0;                // distance from an outline below which the exact test decides
    // Scratch space of the row test.
    std::vector<std::pair<double, double>> crossings;  // x and its tolerance
    std::vector<unsigned char> row;
    // One reusable point per set: the point test runs on the caller's single worker thread.
    OGRPoint point;
    ~Prepared()
    {
        for (OGRPreparedGeometryH geometry : geometries)
            OGRDestroyPreparedGeometry(geometry);
    }
};

namespace {
// An inverted box: the first std::min and std::max replace each side, and until then no finite
// point lies within it.
OGREnvelope emptyEnvelope()
{
    OGREnvelope envelope;
    envelope.MinX = envelope.MinY = std::numeric_limits<double>::infinity();
    envelope.MaxX = envelope.MaxY = -std::numeric_limits<double>::infinity();
    return envelope;
}

bool holds(const OGREnvelope& e, double x, double y)
{
    return !(x < e.MinX || x > e.MaxX || y < e.MinY || y > e.MaxY);
}

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};
}  // namespace

PolygonSet::PolygonSet() : bounds(emptyEnvelope()) {}
// These are defaulted here, after Prepared is defined, because destroying or replacing the owned
// object needs the complete type.
PolygonSet::~PolygonSet() = default;
PolygonSet::PolygonSet(PolygonSet&&) noexcept = default;
PolygonSet& PolygonSet::operator=(PolygonSet&&) noexcept = default;

// Rebuilds all derived data from the polygons. It must run after the last polygon is added, since
// the tests compare with bounds first and index envelopes, geometries and edges by polygon number.
void PolygonSet::finish()
{
    envelopes.clear();
    bounds = emptyEnvelope();
    m_prepared = std::make_unique<Prepared>();
    for (const auto& polygon : polygons) {
        OGREnvelope envelope;
        polygon->getEnvelope(&envelope);
        envelopes.push_back(envelope);
        bounds.MinX = std::min(bounds.MinX, envelope.MinX);
        bounds.MinY = std::min(bounds.MinY, envelope.MinY);
        bounds.MaxX = std::max(bounds.MaxX, envelope.MaxX);
        bounds.MaxY = std::max(bounds.MaxY, envelope.MaxY);
        m_prepared->geometries.push_back(
            OGRCreatePreparedGeometry(OGRGeometry::ToHandle(static_cast<OGRGeometry*>(polygon.get()))));
        std::vector<Prepared::Edge> edges;
        // Ring -1 stands for the exterior, 0 and up for the holes. Their edges share one list
        // because the row test only counts crossings and need not know which ring they belong to.
        for (int ring = -1; ring < polygon->getNumInteriorRings(); ++ring) {
            const OGRLinearRing* outline = ring < 0 ? polygon->getExteriorRing() : polygon->getInteriorRing(ring);
            if (!outline)
                continue;
            for (int i = 0; i + 1 < outline->getNumPoints(); ++i)
                edges.push_back({outline->getX(i), outline->getY(i), outline->getX(i + 1), outline->getY(i + 1)});
        }
        m_prepared->edges.push_back(std::move(edges));
    }
    // The tolerance follows the size of the coordinates, as their rounding error does: a largest
    // northing of 5,000,000 gives 0.005, and coordinates below 1 give 1e-9.
    const double scale = std::max({1.0, std::abs(bounds.MinX), std::abs(bounds.MaxX), std::abs(bounds.MinY),
                                   std::abs(bounds.MaxY)});
    m_prepared->tolerance = 1e-9 * scale;
}

// The exact test for one polygon, with points on the outline counted as inside. It needs
// m_prepared and a valid index, and falls back to the plain geometry where no prepared one could
// be made.
bool PolygonSet::polygonHolds(size_t index, double x, double y) const
{
    OGRPoint& point = m_prepared->point;
    point.setX(x);
    point.setY(y);
    // The return value cannot tell "outside" from "failed", so the error state is cleared first
    // and inspected afterwards; an older error would otherwise be blamed on this test.
    CPLErrorReset();
    const bool hit = m_prepared->geometries[index]
        ? OGRPreparedGeometryIntersects(m_prepared->geometries[index], OGRGeometry::ToHandle(&point))
        : polygons[index]->Intersects(&point);
    if (CPLGetLastErrorType() >= CE_Failure)
        throwMessage(QStringLiteral("Polygon intersection failed: %1").arg(lastGdalMessage()));
    return hit;
}

// Sets keep[c] to 1 for each cell c whose position x0 + c * dx on the line y lies in at least one
// polygon, and to 0 for the others. The caller provides room for n cells, and dx must be positive
// because the ranges below assume x grows with the index.
void PolygonSet::includesRow(double y, double x0, double dx, int n, unsigned char* keep) const
{
    std::fill(keep, keep + n, 0);
    if (n <= 0 || y < bounds.MinY || y > bounds.MaxY)
        return;
    if (!m_prepared)
        const_cast<PolygonSet*>(this)->finish();
    Prepared& p = *m_prepared;
    const double eps = p.tolerance;
    p.row.resize(size_t(n));
    // Cell index range [first, last] of x positions in [from, to], clamped to the row.
    auto cellRange = [&](double from, double to, int* first, int* last) {
        // With x0 = 100 and dx = 10, the span 125 to 161 gives ceil(2.5) = 3 and floor(6.1) = 6,
        // so cells 3 to 6. The span 121 to 128 holds no cell and gives first 3, last 2, which
        // callers read as empty. Clamping comes before the conversion to int, which could not
        // represent far-off values.
        const double a = std::ceil((from - x0) / dx);
        const double b = std::floor((to - x0) / dx);
        *first = int(std::clamp(a, 0.0, double(n)));
        *last = int(std::clamp(b, -1.0, double(n - 1)));
    };
    for (size_t i = 0; i < polygons.size(); ++i) {
        const OGREnvelope& e = envelopes[i];
        if (y < e.MinY || y > e.MaxY)
            continue;
        int envelopeFirst = 0, envelopeLast = -1;
        cellRange(e.MinX, e.MaxX, &envelopeFirst, &envelopeLast);
        if (envelopeFirst > envelopeLast + 1)
            continue;
        // One cell more on each side, so rounding cannot drop a cell on the envelope's edge.
        envelopeFirst = std::max(0, envelopeFirst - 1);
        envelopeLast = std::min(n - 1, envelopeLast + 1);
        bool throughVertex = false;
        p.crossings.clear();
        for (const Prepared::Edge& edge : p.edges[i]) {
            // A row through a vertex may meet two edges at one point or run along a horizontal
            // edge, so counting crossings becomes unreliable. Such a row is left to the exact
            // test.
            if (std::abs(y - edge.y1) <= eps || std::abs(y - edge.y2) <= eps) {
                throughVertex = true;
                break;
            }
            // Both ends lie on the same side of the row, so this edge does not cross it. Edges
            // that pass have different y values, which keeps the division below away from zero.
            if ((edge.y1 < y) == (edge.y2 < y))
                continue;
            const double slope = (edge.x2 - edge.x1) / (edge.y2 - edge.y1);
            const double x = edge.x1 + (y - edge.y1) * slope;
            // Rounding of the crossing grows with the edge's flatness.
            const double tolerance = eps + 1e-12 * (std::abs(x) + std::abs(slope) * (std::abs(y) + std::abs(edge.y1)));
            p.crossings.emplace_back(x, tolerance);
        }
        unsigned char* row = p.row.data();
        // A closed outline crosses a line an even number of times, so an odd count cannot be
        // paired. Each cell in the envelope range is then tested exactly.
        if (throughVertex || p.crossings.size() % 2 != 0) {
            for (int c = envelopeFirst; c <= envelopeLast; ++c) {
                if (!keep[c] && polygonHolds(i, x0 + c * dx, y))
                    keep[c] = 1;
            }
            continue;
        }
        std::sort(p.crossings.begin(), p.crossings.end());
        // The buffer still holds marks from earlier polygons or rows; only the envelope range is
        // read later, so only that part is cleared.
        std::fill(row + envelopeFirst, row + envelopeLast + 1, 0);
        // Sorted crossings alternate between entering and leaving. With crossings at 10, 20, 30
        // and 40, the spans 10 to 20 and 30 to 40 are filled, and the hole between 20 and 30 stays
        // 0.
        for (size_t k = 0; k + 1 < p.crossings.size(); k += 2) {
            int first = 0, last = -1;
            cellRange(p.crossings[k].first, p.crossings[k + 1].first, &first, &last);
            if (first <= last)
                std::fill(row + first, row + last + 1, 1);
        }
        // Cells near a crossing get the exact answer (value 2 marks them for it).
        for (const auto& [x, tolerance] : p.crossings) {
            // A crossing at x = 161 with tolerance 0.005, x0 = 100 and dx = 10 gives floor(6.0995)
            // - 1 = 5 and ceil(6.1005) + 1 = 8, so cells 5 to 8 are tested exactly. This runs
            // after the fill so that the marks replace its result.
            const int first = std::max(envelopeFirst, int(std::clamp(std::floor((x - tolerance - x0) / dx) - 1, -1.0, double(n))));
            const int last = std::min(envelopeLast, int(std::clamp(std::ceil((x + tolerance - x0) / dx) + 1, -1.0, double(n))));
            for (int c = std::max(first, 0); c <= last; ++c)
                row[c] = 2;
        }
        for (int c = envelopeFirst; c <= envelopeLast; ++c) {
            // The polygons form a union: a cell already inside an earlier one stays kept and needs
            // no further test.
            if (keep[c])
                continue;
            if (row[c] == 2)
                keep[c] = polygonHolds(i, x0 + c * dx, y) ? 1 : 0;
            else
                keep[c] = row[c];
        }
    }
}

bool PolygonSet::includesPoint(double x, double y) const
{
    if (!holds(bounds, x, y))
        return false;
    if (!m_prepared)
        const_cast<PolygonSet*>(this)->finish();
    for (size_t i = 0; i < polygons.size(); ++i) {
        // The cheap envelope check comes first, so the exact test runs only for polygons that can
        // contain the point.
        if (holds(envelopes[i], x, y) && polygonHolds(i, x, y))
            return true;
    }
    return false;
}

// Adds the areas found in a geometry to the set. Polygons are cloned, as the feature that owns
// them is destroyed after the call; closed lines become polygons, collections are walked
// recursively, and other types such as points are ignored.
void appendClipPolygons(const OGRGeometry* geometry, PolygonSet* set)
{
    if (!geometry || geometry->IsEmpty())
        return;
    // Flattening drops the Z and M variants, so a 3D polygon is handled like a flat one.
    const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
    if (type == wkbPolygon) {
        if (!geometry->IsValid())
            throwMessage(QStringLiteral("Invalid polygon geometry."));
        set->polygons.emplace_back(geometry->toPolygon()->clone());
        return;
    }
    if (type == wkbLineString || type == wkbLinearRing) {
        const OGRSimpleCurve* line = geometry->toSimpleCurve();
        // The smallest area needs four points, a triangle whose first point is repeated at the
        // end. Open or shorter lines are skipped without an error, since drawings may mix them
        // with outlines.
        if (line->getNumPoints() <= 3 || !line->get_IsClosed())
            return;
        auto ring = std::make_unique<OGRLinearRing>();
        ring->setNumPoints(line->getNumPoints(), FALSE);
        for (int i = 0; i < line->getNumPoints(); ++i)
            ring->setPoint(i, line->getX(i), line->getY(i));
        auto polygon = std::make_unique<OGRPolygon>();
        // The polygon takes ownership of the ring, hence the release().
        polygon->addRingDirectly(ring.release());
        if (!polygon->IsValid())
            throwMessage(QStringLiteral("Invalid closed polygon outline."));
        set->polygons.push_back(std::move(polygon));
        return;
    }
    // Multipolygons and multilines count as collections here, so their parts come back through
    // this function one by one.
    if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
        const OGRGeometryCollection* collection = geometry->toGeometryCollection();
        for (int i = 0; i < collection->getNumGeometries(); ++i)
            appendClipPolygons(collection->getGeometryRef(i), set);
    }
}

namespace {

// Loads a file completely or fails: an invalid outline, a cancel, a read error or a file without
// areas ends the load, and no partial set is returned.
PolygonSet loadClipPolygonsNow(const QString& path, const std::function<bool()>& cancelRequested)
{
    const QString native = QDir::toNativeSeparators(path);
    QString refused;
    if (!isOpenableGdalFile(path, &refused))
        throwMessage(QStringLiteral("Cannot open polygon file %1: %2").arg(native, refused));
    CPLErrorReset();
    std::unique_ptr<GDALDataset, DatasetCloser> dataset(GDALDataset::FromHandle(openGdalVectorFile(path)));
    if (!dataset)
        throwMessage(QStringLiteral("Cannot open polygon file %1: %2").arg(native, lastGdalMessage()));
    PolygonSet set;
    // GDAL reads a DXF cut short up to where it stops without a word.
    const bool cutDxf = QFileInfo(path).suffix().compare(QLatin1String("dxf"), Qt::CaseInsensitive) == 0
                        && !dxfEndsWithEofGroup(path);
    qint64 features = 0;
    for (int index = 0; index < dataset->GetLayerCount(); ++index) {
        OGRLayer* layer = dataset->GetLayer(index);
        if (!layer)
            throwMessage(QStringLiteral("Cannot read layer in %1.").arg(native));
        // The first layer with a usable reference decides for the whole file; later layers are not
        // compared with it.
        if (set.crsWkt.isEmpty()) {
            const OGRSpatialReference* reference = layer->GetSpatialRef();
            // A GeoPackage layer stored without a reference reports one of these placeholders.
            if (reference && reference->GetName()
                && (qstrcmp(reference->GetName(), "Undefined geographic SRS") == 0
                    || qstrcmp(reference->GetName(), "Undefined cartesian SRS") == 0))
                reference = nullptr;
            if (reference) {
                char* wkt = nullptr;
                if (reference->exportToWkt(&wkt) == OGRERR_NONE && wkt)
                    set.crsWkt = QByteArray(wkt);
                CPLFree(wkt);
            }
        }
        layer->ResetReading();
        // GetNextFeature() returns null both at the end of a layer and on failure. Clearing the
        // error state here lets the check after the loop tell them apart.
        CPLErrorReset();
        while (OGRFeature* raw = layer->GetNextFeature()) {
            std::unique_ptr<OGRFeature, void (*)(OGRFeature*)> feature(raw, OGRFeature::DestroyFeature);
            if (cancelRequested())
                throwMessage(QStringLiteral("Cancelled while loading polygons."));
            ++features;
            if (const OGRGeometry* geometry = feature->GetGeometryRef())
                appendClipPolygons(geometry, &set);
        }
        if (CPLGetLastErrorType() >= CE_Failure)
            throwMessage(QStringLiteral("Reading %1: %2").arg(native, lastGdalMessage()));
    }
    // Reported only now because the message includes the number of features read. A cut file is
    // refused even if it yielded polygons, since missing areas would change the clip without
    // notice.
    if (cutDxf)
        throwMessage(QStringLiteral("Reading %1: %2").arg(native, damagedVectorFileText(path, features, 0, dxfWithoutEofCause())));
    if (set.polygons.empty())
        throwMessage(QStringLiteral("No polygon areas found in %1.").arg(native));
    set.finish();
    return set;
}

}  // namespace

// Read to the end however long the file takes; the run's cancel is asked between features.
PolygonSet loadClipPolygons(const QString& path, const RasterRunHooks& hooks)
{
    core::ReadWatch watch;
    return loadClipPolygonsNow(path, [&hooks, &watch] {
        // A false from watch.step() stops the load just as the run's own cancel does; the hook is
        // optional and is called only when set.
        return !watch.step() || (hooks.cancelRequested && hooks.cancelRequested());
    });
}

void checkPolygonGridCrs(const PolygonSet& polygons, const QString& polygonPath, const char* gridWkt,
                         const QString& gridPath)
{
    // With a reference missing on either side there is nothing to compare, so the pair is
    // accepted.
    if (polygons.crsWkt.isEmpty() || !gridWkt || !*gridWkt)
        return;
    OGRSpatialReference polygonCrs;
    OGRSpatialReference gridCrs;
    // A reference that cannot be parsed is treated like a different one, because a match cannot be
    // shown.
    if (polygonCrs.importFromWkt(polygons.crsWkt.constData()) != OGRERR_NONE
        || gridCrs.importFromWkt(gridWkt) != OGRERR_NONE || !polygonCrs.IsSame(&gridCrs))
        throwMessage(QStringLiteral("Polygon file %1 and grid %2 use different coordinate references.")
                         .arg(QDir::toNativeSeparators(polygonPath), QDir::toNativeSeparators(gridPath)));
}

}  // namespace processing::polygonclip

// The holder starts empty but already carries its deleter, so a transformation put in later with
// reset() is released through DestroyCT().
OgrTransformHolder emptyOgrTransformHolder()
{
    return OgrTransformHolder(nullptr, [](OGRCoordinateTransformation* t) { OGRCoordinateTransformation::DestroyCT(t); });
}

// Creates the transformation for two projected references. The holder is emptied first, so after a
// false return it never contains an earlier pair's transformation; error may be null, the holder
// may not.
bool checkProjectedCrsPair(OgrTransformHolder* transformation, const QString& sourceReference,
                           const QString& targetReference, QString* error)
{
    transformation->reset();
    initialiseGridGdal();
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    OGRSpatialReference source;
    OGRSpatialReference target;
    // The limited form reads no file and makes no network request named by the text.
    const char* const* limits = OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get();
    if (source.SetFromUserInput(sourceReference.toUtf8().constData(), limits) != OGRERR_NONE
        || target.SetFromUserInput(targetReference.toUtf8().constData(), limits) != OGRERR_NONE)
        return fail(QStringLiteral("Unable to read the selected coordinate reference."));
    if (!source.IsProjected() || !target.IsProjected())
        return fail(QStringLiteral("Both coordinate references must be projected CRSs."));
    // Fixes the order to x then y, easting before northing. Some references define northing first,
    // and without this their coordinates would be swapped.
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationOptions options;
    // A ballpark transformation may ignore the datum shift. Refusing it makes creation fail
    // instead of giving coordinates that are off unnoticed.
    options.SetBallparkAllowed(false);
    CPLErrorReset();
    OGRCoordinateTransformation* created = OGRCreateCoordinateTransformation(&source, &target, options);
    if (!created)
        return fail(QStringLiteral("Unable to create coordinate transformation: %1")
                        .arg(gdalMessageText(CPLGetLastErrorMsg())));
    transformation->reset(created);
    return true;
}
