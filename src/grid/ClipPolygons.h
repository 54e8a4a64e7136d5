#pragma once

#include "grid/PolygonClipRecords.h"

#include <QByteArray>
#include <QString>

#include <ogr_core.h>

#include <memory>
#include <vector>

class OGRGeometry;
class OGRPolygon;
class OGRCoordinateTransformation;
struct _OGRPreparedGeometry;

namespace processing::polygonclip {

// The areas of a polygon file, with an exact point test. The tests reuse scratch space of the
// set: one thread tests a set at a time.
struct PolygonSet {
    PolygonSet();
    ~PolygonSet();
    PolygonSet(PolygonSet&&) noexcept;
    PolygonSet& operator=(PolygonSet&&) noexcept;

    std::vector<std::unique_ptr<OGRPolygon>> polygons;
    std::vector<OGREnvelope> envelopes;
    OGREnvelope bounds;  // empty (min +inf, max -inf) before the first polygon
    // The coordinate reference of the first layer that declares one, as WKT; empty when none.
    QByteArray crsWkt;

    // Inside a polygon or on its boundary; holes excluded. Throws when GDAL reports a failure.
    bool includesPoint(double x, double y) const;
    // includesPoint for the n points (x0 + i * dx, y), dx > 0, written as 0 or 1 into keep. The
    // same answer, found by crossing the row with the outlines; points near an outline or on a
    // row through a vertex go through includesPoint.
    void includesRow(double y, double x0, double dx, int n, unsigned char* keep) const;
    // The envelopes and bounds from the polygons; also prepares the exact tests.
    void finish();

private:
    bool polygonHolds(size_t index, double x, double y) const;
    struct Prepared;
    std::unique_ptr<Prepared> m_prepared;
};

PolygonSet loadClipPolygons(const QString& path, const RasterRunHooks& hooks);
void appendClipPolygons(const OGRGeometry* geometry, PolygonSet* set);

// Fails with "Polygon file %1 and grid %2 use different coordinate references." when both carry
// a reference and GDAL does not find them the same; a missing one on either side passes.
void checkPolygonGridCrs(const PolygonSet& polygons, const QString& polygonPath, const char* gridWkt,
                         const QString& gridPath);

}  // namespace processing::polygonclip

using OgrTransformHolder = std::unique_ptr<OGRCoordinateTransformation, void (*)(OGRCoordinateTransformation*)>;
OgrTransformHolder emptyOgrTransformHolder();

// Sets up a transformation between two projected references; false with the error text otherwise.
bool checkProjectedCrsPair(OgrTransformHolder* transformation, const QString& sourceReference,
                           const QString& targetReference, QString* error);
