/*
 * Reads vector files through GDAL into flat overlay shapes with table rows, or into polygon
 * outlines. The public functions supply a ReadWatch where the caller has none and hand over to
 * readVectorOverlayFileNow or readPolygonFileNow. Both open the file, resolve the target
 * reference, then go layer by layer: make a transform, pull features through FeatureReadErrors,
 * place the geometry and flatten it. Cancelling, a failed transform or a damaged file discards the
 * shapes gathered so far, so a caller gets a complete result or none.
 */
#include "maps/overlays/VectorFileReaders.h"

#include "core/ErrorOut.h"
#include "core/ReadWatch.h"
#include "core/SpatialFiles.h"
#include "gdalenv/GdalDataPaths.h"
#include "grid/GdalFileGuard.h"
#include "import/EpsgCode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QHash>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <memory>
#include <vector>

namespace core {

namespace {

// Free functions have no tr of their own, so their texts are looked up under the "QObject"
// context.
QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// Layers belong to their dataset, so a Dataset has to outlive the OGRLayer pointers taken from it.
struct DatasetCloser {
    void operator()(GDALDatasetH dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

struct TransformDestroyer {
    void operator()(OGRCoordinateTransformation* t) const { OGRCoordinateTransformation::DestroyCT(t); }
};
using Transform = std::unique_ptr<OGRCoordinateTransformation, TransformDestroyer>;

// Geometries GDAL allocated go back through its factory, since the library may use another heap
// than this program.
struct GeometryDestroyer {
    void operator()(OGRGeometry* g) const { OGRGeometryFactory::destroyGeometry(g); }
};
using OwnedGeometry = std::unique_ptr<OGRGeometry, GeometryDestroyer>;

// Opens a local regular spatial file with the vector drivers of the allow-list. GDAL refuses an
// empty or unrecognised file without a word, so such a file gets a text naming its fault:
// emptyText for an empty file.
Dataset openVectorFile(const QString& path, const QString& emptyText, QString* error)
{
    QString refused;
    if (!isOpenableGdalFile(path, &refused) || !hasSpatialFileSuffix(path)) {
        if (refused.isEmpty())
            refused = QStringLiteral("not a supported spatial file");
        fail(error, tr("Unable to open vector file: %1").arg(refused));
        return Dataset();
    }
    GDALAllRegister();
    // Clears what an earlier call left, so that the reason fetched after a failed open belongs to
    // this one.
    CPLErrorReset();
    // GDAL's complaint reaches the user once, in the refusal below, not also on its own.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    Dataset dataset(openGdalVectorFile(path));
    CPLPopErrorHandler();
    if (dataset)
        return dataset;
    // The quiet handler stops the printing, but GDAL still records its last error, which can be
    // read after the handler is popped.
    QString reason = lastGdalErrorMessage();
    if (reason.isEmpty()) {
        if (QFileInfo(path).size() == 0) {
            fail(error, emptyText);
            return dataset;
        }
        reason = tr("%1 is not a supported spatial file.").arg(QDir::toNativeSeparators(path));
    }
    fail(error, tr("Unable to open vector file: %1").arg(reason));
    return dataset;
}

// The target reference named by project text, or none when the text is empty or unreadable.
std::unique_ptr<OGRSpatialReference> targetSpatialReference(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return nullptr;
    // A positive EPSG code is tried first; other text, or a code GDAL does not know, goes on to
    // the general parser.
    auto reference = std::make_unique<OGRSpatialReference>();
    bool resolved = false;
    if (const std::optional<int> code = qirdata::parseEpsgCode(trimmed); code && *code > 0)
        resolved = reference->importFromEPSG(*code) == OGRERR_NONE;
    if (!resolved) {
        // Drops whatever the failed import may have left before the object is used again.
        reference->Clear();
        // The limited form reads no file and makes no network request named by the text.
        resolved = reference->SetFromUserInput(trimmed.toUtf8().constData(),
                                               OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get())
            == OGRERR_NONE;
    }
    if (!resolved)
        return nullptr;
    // Puts x (easting or longitude) first. Under the authority's own order EPSG:4326 would take
    // latitude first and swap the axes.
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

// Transformation from a layer's reference to the target, when both are known and differ.
// False when it is needed but cannot be made.
bool layerTransform(OGRLayer* layer, const OGRSpatialReference* target, Transform* transform)
{
    transform->reset();
    // True with an empty transform means the coordinates stay as the file has them; here because
    // there is no target to go to.
    if (!target)
        return true;
    const OGRSpatialReference* source = layer->GetSpatialRef();
    // A GeoPackage layer stored without a reference reports one of these placeholders.
    if (!source || (source->GetName() && (qstrcmp(source->GetName(), "Undefined geographic SRS") == 0
                                          || qstrcmp(source->GetName(), "Undefined cartesian SRS") == 0)))
        return true;
    if (source->IsSame(target))
        return true;
    // The axis order is set on a copy because the layer owns its reference. Source and target must
    // both put x first, or the transform would swap coordinates.
    OGRSpatialReference gisSource(*source);
    gisSource.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    transform->reset(OGRCreateCoordinateTransformation(&gisSource, target));
    return bool(*transform);
}

QString transformError(const QString& path)
{
    return tr("Unable to transform %1 to the project coordinate reference.").arg(QDir::toNativeSeparators(path));
}

// Features in every layer, when each layer knows its count without a read; 0 otherwise.
qint64 expectedFeatures(GDALDatasetH dataset)
{
    // One layer without a cheap count makes the whole total 0, since a partial sum would mislead:
    // counts of 120 and -1 give 0, not 120. FeatureReadErrors and the damage text get the same
    // number.
    qint64 total = 0;
    for (int l = 0; l < GDALDatasetGetLayerCount(dataset); ++l) {
        OGRLayer* layer = OGRLayer::FromHandle(GDALDatasetGetLayer(dataset, l));
        const GIntBig count = layer ? layer->GetFeatureCount(FALSE) : -1;
        if (count < 0)
            return 0;
        total += count;
    }
    return total;
}

// GDAL's complaints while a file's features are read, kept for the reader's message instead of
// printed. A feature read under a failure is damaged and ends the read (a shapefile cut short
// gives every missing record without its geometry); a failure at a layer's end counts when the
// file said how many features it holds and fewer were read. A DXF knows no count: one without its
// closing group is cut short, whatever it gave up to there.
class FeatureReadErrors {
public:
    explicit FeatureReadErrors(qint64 expected) : m_expected(expected)
    {
        // GDAL's handler stack is per thread and last in, first out, so this object must be
        // created, used and destroyed on the reading thread, in step with other pushed handlers.
        CPLErrorReset();
        CPLPushErrorHandlerEx(&FeatureReadErrors::handle, this);
    }
    ~FeatureReadErrors() { CPLPopErrorHandler(); }
    // GDAL holds the address of this object, and a copy would pop a handler it had not pushed.
    FeatureReadErrors(const FeatureReadErrors&) = delete;
    FeatureReadErrors& operator=(const FeatureReadErrors&) = delete;

    // The layer's next feature, null at its end or at a damaged feature (the read stops there);
    // counted by what GDAL said while reading it.
    OGRFeature* next(OGRLayer* layer)
    {
        // Damage is final: later calls, for other layers too, return null at once, so the callers'
        // loops run out by themselves.
        if (m_damaged)
            return nullptr;
        // Reset per call, so a complaint raised between two reads is not held against the next
        // feature.
        m_pending = false;
        OGRFeature* feature = layer->GetNextFeature();
        // A feature delivered together with a failure is destroyed and left out of m_read.
        if (m_pending && feature) {
            m_damaged = true;
            OGRFeature::DestroyFeature(feature);
            return nullptr;
        }
        // A failure without a feature is merely noted; failed() weighs it against the expected
        // count.
        if (m_pending)
            m_endFailed = true;
        else if (feature)
            ++m_read;
        return feature;
    }
    // A DXF names no count and GDAL reads one cut short up to where it stops without a word:
    // only its missing closing group tells.
    void expectDxfEnd(const QString& path)
    {
        m_cutDxf = QFileInfo(path).suffix().compare(QLatin1String("dxf"), Qt::CaseInsensitive) == 0
                   && !dxfEndsWithEofGroup(path);
    }
    // With 100 expected, a failure at the end after 60 features counts as damage; after 100 it
    // does not. An expected count of 0 means unknown, so the comparison cannot hold and only the
    // other two flags decide.
    bool failed() const { return m_damaged || (m_endFailed && m_expected > m_read) || m_cutDxf; }
    // "<file> is damaged: reading stopped after N of M features (GDAL's first complaint)."
    QString text(const QString& path) const
    {
        // A DXF's missing end says more than GDAL's complaint about the line where it stopped.
        return damagedVectorFileText(path, m_read, m_expected, m_cutDxf ? dxfWithoutEofCause() : m_first);
    }

private:
    // GDAL calls a plain function, so the object comes back through the user data given to
    // CPLPushErrorHandlerEx.
    static void CPL_STDCALL handle(CPLErr type, CPLErrorNum, const char* message)
    {
        auto* self = static_cast<FeatureReadErrors*>(CPLGetErrorHandlerUserData());
        // Warnings and debug messages rank below CE_Failure and are dropped here without being
        // printed.
        if (!self || type < CE_Failure)
            return;
        self->m_pending = true;
        // Later complaints are often consequences of the first, so the first is the one kept for
        // the message.
        if (self->m_first.isEmpty())
            self->m_first = gdalMessageText(message).trimmed();
    }

    // Zero stands for an unknown count.
    qint64 m_expected = 0;
    bool m_pending = false;
    bool m_endFailed = false;
    bool m_damaged = false;
    bool m_cutDxf = false;
    qint64 m_read = 0;
    QString m_first;
};

// A watch for a read nobody waits for, so the loops have one form.
ReadWatch* watchOrOwn(ReadWatch* watch, ReadWatch* own)
{
    // The caller keeps own on its stack for the whole read, so the returned pointer stays valid.
    return watch ? watch : own;
}

// The feature's geometry in target coordinates: the file's own when no transform applies,
// else a transformed copy held in *owned. Null when the transform fails.
const OGRGeometry* placedGeometry(const OGRGeometry* geometry, OGRCoordinateTransformation* transform,
                                  OwnedGeometry* owned, bool* failed)
{
    *failed = false;
    // A feature without geometry also returns null, with *failed false, so callers must test
    // *failed and not the pointer. The result is borrowed from the feature or from *owned and must
    // not outlive either.
    if (!geometry || !transform)
        return geometry;
    // The feature keeps its own geometry; transforming works in place, hence the clone.
    owned->reset(geometry->clone());
    if ((*owned)->transform(transform) != OGRERR_NONE) {
        *failed = true;
        return nullptr;
    }
    return owned->get();
}

// A linear ring reports the same type code as a line string, so its name is what tells them apart.
bool isRingGeometry(const OGRGeometry* geometry)
{
    return EQUAL(geometry->getGeometryName(), "LINEARRING");
}

// One row's worth of coordinates. part counts the points and lines within a feature from 1; vertex
// is the 1-based position in the source curve.
struct VertexRecord {
    double x, y, z;
    bool hasZ;
    int part;
    int vertex;
};

// Flattens nested geometries into the output's points and polylines. The output grows over the
// whole file, while the vertex list and part number start again with each feature, so vertices()
// must be read before the next walkFeature.
class OverlayWalker {
public:
    OverlayWalker(VectorOverlayData* output, bool keepVertices) : m_output(output), m_keepVertices(keepVertices) {}

    void walkFeature(const OGRGeometry* geometry)
    {
        m_vertices.clear();
        m_part = 0;
        // True for a plain point but not for a multipoint. Its vertex is kept even without
        // m_keepVertices, so that the feature's single row can show coordinates.
        m_singlePoint = geometry && wkbFlatten(geometry->getGeometryType()) == wkbPoint;
        if (geometry)
            walk(geometry);
    }
    const std::vector<VertexRecord>& vertices() const { return m_vertices; }
    bool singlePoint() const { return m_singlePoint; }

private:
    void walk(const OGRGeometry* geometry)
    {
        // Arcs are replaced by chords spanning at most 4 degrees, about 90 for a full circle. The
        // second test keeps a result that still has curves from recursing without end.
        if (geometry->hasCurveGeometry()) {
            OwnedGeometry linear(geometry->getLinearGeometry(4.0));
            if (linear && !linear->hasCurveGeometry())
                walk(linear.get());
            return;
        }
        const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
        if (type == wkbPoint) {
            const OGRPoint* point = geometry->toPoint();
            // An empty or non-finite point takes no part number.
            if (point->IsEmpty() || !std::isfinite(point->getX()) || !std::isfinite(point->getY()))
                return;
            m_output->points.append(QPointF(point->getX(), point->getY()));
            ++m_part;
            if (m_keepVertices || m_singlePoint)
                m_vertices.push_back({point->getX(), point->getY(), point->getZ(), point->Is3D() != 0, m_part, 1});
            ++m_output->partCount;
            return;
        }
        if (type == wkbLineString || type == wkbLinearRing) {
            const OGRSimpleCurve* line = geometry->toSimpleCurve();
            const int count = line->getNumPoints();
            if (count < 2)
                return;
            // m_raw is a member so that its storage is reused from line to line.
            m_raw.resize(size_t(count));
            line->getPoints(m_raw.data(), nullptr);
            QPolygonF polyline;
            polyline.reserve(count + 1);
            for (const OGRRawPoint& p : m_raw)
                if (std::isfinite(p.x) && std::isfinite(p.y))
                    polyline.append(QPointF(p.x, p.y));
            // Tested again because non-finite points have been dropped: three points with two of
            // them NaN leave nothing to draw.
            if (polyline.size() < 2)
                return;
            // Closes the drawn outline only. A ring stored as A B C D becomes a polyline of five
            // points but still gives four vertex records, which are taken from m_raw.
            if (isRingGeometry(geometry) && polyline.first() != polyline.last())
                polyline.append(polyline.first());
            ++m_part;
            if (m_keepVertices) {
                const bool hasZ = line->Is3D() != 0;
                // Vertex numbers follow the file, gaps included: if the third point is not finite,
                // the records are numbered 1, 2, 4.
                for (int i = 0; i < count; ++i)
                    if (std::isfinite(m_raw[size_t(i)].x) && std::isfinite(m_raw[size_t(i)].y))
                        m_vertices.push_back(
                            {m_raw[size_t(i)].x, m_raw[size_t(i)].y, line->getZ(i), hasZ, m_part, i + 1});
            }
            m_output->polylines.append(std::move(polyline));
            ++m_output->partCount;
            return;
        }
        // The C interface gives the children of polygons and collections alike, so a polygon's
        // rings arrive at the line branch above. The const_cast is needed for the handle; the walk
        // changes nothing.
        const OGRGeometryH handle = OGRGeometry::ToHandle(const_cast<OGRGeometry*>(geometry));
        const int count = OGR_G_GetGeometryCount(handle);
        for (int i = 0; i < count; ++i)
            if (const OGRGeometryH sub = OGR_G_GetGeometryRef(handle, i))
                walk(OGRGeometry::FromHandle(sub));
    }

    VectorOverlayData* m_output;
    bool m_keepVertices;
    bool m_singlePoint = false;
    int m_part = 0;
    std::vector<VertexRecord> m_vertices;
    std::vector<OGRRawPoint> m_raw;
};

// Compares case-folded names: with a field "x" present, "X" becomes "X (2)", or "X (3)" if that is
// taken too.
QString uniqueColumnName(const QString& base, const QStringList& columns)
{
    auto taken = [&columns](const QString& name) {
        const QString folded = name.toCaseFolded();
        for (const QString& column : columns)
            if (column.toCaseFolded() == folded)
                return true;
        return false;
    };
    if (!taken(base))
        return base;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}

// The shortest text that reads back to the same double: 380540.08, not 380540.08000000002.
QString coordinateText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

QString vectorReadCancelled(const QString& path)
{
    return tr("Reading %1 was cancelled.").arg(QDir::toNativeSeparators(path));
}

namespace {

// Fills *output with shapes and, unless withRows is false, makes table rows, which go to sink when
// there is one and to output->rows otherwise. watch must not be null; the public functions see to
// that.
bool readVectorOverlayFileNow(const QString& path, VectorOverlayData* output, bool withVertexRows, QString* error,
                              const QString& targetReference, ReadWatch* watch, bool withRows = true,
                              const VectorRowSink& sink = {})
{
    if (error)
        error->clear();
    if (!output)
        return fail(error, tr("No vector dataset output was provided."));
    *output = VectorOverlayData();
    if (path.trimmed().isEmpty())
        return fail(error, tr("Vector file path is empty."));
    Dataset dataset = openVectorFile(path, tr("The vector file contains no readable layers."), error);
    if (!dataset)
        return false;

    struct LayerRecord {
        OGRLayer* layer;
        QString name;
        QList<int> fieldColumns;  // attribute column of each field, before the layer column
    };
    QList<LayerRecord> layers;
    QStringList attributeColumns;
    // Layers share a column when their field names differ just in case: "Name" and "NAME" make one
    // column, titled with the spelling met first.
    QHash<QString, int> columnByFoldedName;
    const int layerCount = GDALDatasetGetLayerCount(dataset.get());
    for (int l = 0; l < layerCount; ++l) {
        OGRLayer* layer = OGRLayer::FromHandle(GDALDatasetGetLayer(dataset.get(), l));
        if (!layer)
            continue;
        LayerRecord record{layer, QString::fromUtf8(layer->GetName()), {}};
        OGRFeatureDefn* definition = layer->GetLayerDefn();
        for (int f = 0; f < definition->GetFieldCount(); ++f) {
            const char* ref = definition->GetFieldDefn(f)->GetNameRef();
            QString name = ref ? QString::fromUtf8(ref) : QString();
            if (name.isEmpty())
                name = QStringLiteral("Field %1").arg(f + 1);
            const QString folded = name.toCaseFolded();
            auto found = columnByFoldedName.constFind(folded);
            if (found == columnByFoldedName.cend()) {
                found = columnByFoldedName.insert(folded, int(attributeColumns.size()));
                attributeColumns.append(name);
            }
            record.fieldColumns.append(*found);
        }
        layers.append(std::move(record));
    }
    if (layers.isEmpty())
        return fail(error, tr("The vector file contains no readable layers."));

    // A field already called "Layer" keeps its name, and this column becomes "Layer (source)",
    // lengthened again if that is taken as well.
    QString layerColumn = QStringLiteral("Layer");
    while (columnByFoldedName.contains(layerColumn.toCaseFolded()))
        layerColumn += QStringLiteral(" (source)");
    QStringList columns{layerColumn};
    columns += attributeColumns;
    const int firstCoordinate = int(columns.size());
    // The five columns must stay adjacent and in this order, since fillVertex reaches them by
    // offset from X. With three attribute columns, Layer is 0, the attributes 1 to 3, X is 4 and
    // Vertex 8.
    for (const char* base : {"X", "Y", "Z", "Part", "Vertex"})
        columns.append(uniqueColumnName(QString::fromLatin1(base), columns));
    const int xColumn = firstCoordinate;
    const std::unique_ptr<OGRSpatialReference> target = targetSpatialReference(targetReference);
    const qint64 expected = expectedFeatures(dataset.get());
    watch->setTotal(expected);
    // Declared after dataset, so its handler is popped before the dataset closes.
    FeatureReadErrors readErrors(expected);
    readErrors.expectDxfEnd(path);

    OverlayWalker walker(output, withVertexRows);
    auto fillVertex = [&](QStringList& row, const VertexRecord& v) {
        row[xColumn] = coordinateText(v.x);
        row[xColumn + 1] = coordinateText(v.y);
        // Without a Z the cell stays empty, which sets it apart from a height of 0.
        if (v.hasZ)
            row[xColumn + 2] = coordinateText(v.z);
        row[xColumn + 3] = QString::number(v.part);
        row[xColumn + 4] = QString::number(v.vertex);
    };
    for (const LayerRecord& record : layers) {
        // Made per layer, as layers of one file may have different references.
        Transform transform;
        if (!layerTransform(record.layer, target.get(), &transform)) {
            *output = VectorOverlayData();
            return fail(error, transformError(path));
        }
        record.layer->ResetReading();
        for (;;) {
            OGRFeature* raw = readErrors.next(record.layer);
            if (!raw)
                break;
            std::unique_ptr<OGRFeature, void (*)(OGRFeature*)> feature(raw, OGRFeature::DestroyFeature);
            if (!watch->step()) {
                *output = VectorOverlayData();
                return fail(error, vectorReadCancelled(path));
            }
            // Places the feature's geometry in the target reference and walks it; false when it cannot be placed.
            auto walkPlaced = [&]() {
                // The transformed copy ends with this call; the walker has taken the coordinates
                // by value.
                OwnedGeometry owned;
                bool failed = false;
                const OGRGeometry* geometry = placedGeometry(feature->GetGeometryRef(), transform.get(), &owned, &failed);
                if (failed) {
                    *output = VectorOverlayData();
                    return false;
                }
                walker.walkFeature(geometry);
                return true;
            };
            // The shapes-only path leaves before any attribute is turned into text.
            if (!withRows) {
                if (!walkPlaced())
                    return fail(error, transformError(path));
                continue;
            }
            QStringList row;
            row.reserve(columns.size());
            row.append(record.name);
            // Blank cells first, so a column belonging to another layer, or a null field, stays
            // empty.
            for (int c = 1; c < columns.size(); ++c)
                row.append(QString());
            // fieldColumns counts attributes from 0 and the layer name occupies cell 0, hence the
            // + 1. Real numbers go through coordinateText for the shortest exact text instead of
            // GDAL's own formatting.
            for (int f = 0; f < record.fieldColumns.size(); ++f)
                if (feature->IsFieldSetAndNotNull(f))
                    row[record.fieldColumns[f] + 1] =
                        feature->GetFieldDefnRef(f)->GetType() == OFTReal
                            ? coordinateText(feature->GetFieldAsDouble(f))
                            : QString::fromUtf8(feature->GetFieldAsString(f));
            if (!walkPlaced())
                return fail(error, transformError(path));
            // Each vertex gets its own row with the attributes repeated. A feature that left no
            // vertices falls through and still gets one row.
            if (withVertexRows && !walker.vertices().empty()) {
                for (const VertexRecord& v : walker.vertices()) {
                    QStringList vertexRow = row;
                    fillVertex(vertexRow, v);
                    if (sink)
                        sink(std::move(vertexRow));
                    else
                        output->rows.append(std::move(vertexRow));
                }
                continue;
            }
            // Lines and multipoints have no single position, so their coordinate cells stay blank
            // in a one-row feature.
            if (walker.singlePoint() && !walker.vertices().empty())
                fillVertex(row, walker.vertices().front());
            if (sink)
                sink(std::move(row));
            else
                output->rows.append(std::move(row));
        }
    }
    // Known only after the last layer. Rows given to sink cannot be called back, so a caller with
    // a sink must drop them when this returns false.
    if (readErrors.failed()) {
        *output = VectorOverlayData();
        return fail(error, readErrors.text(path));
    }
    // Set on success alone; after a failure the columns are empty like the rest of the output.
    output->columns = std::move(columns);
    return true;
}

// The finite points of a curve as an outline; false when too short to keep.
bool readOutline(const OGRSimpleCurve* curve, bool ring, QPolygonF* outline, bool* open)
{
    const int count = curve->getNumPoints();
    // A line needs two points, a ring three.
    if (count < (ring ? 3 : 2))
        return false;
    QPolygonF points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double x = curve->getX(i);
        const double y = curve->getY(i);
        if (std::isfinite(x) && std::isfinite(y))
            points.append(QPointF(x, y));
    }
    // The repeated closing point is removed and closure is told by *open instead: A B C A becomes
    // A B C with *open false.
    const bool closed = ring || (points.size() >= 2 && points.first() == points.last());
    if (closed)
        while (points.size() > 1 && points.last() == points.first())
            points.removeLast();
    // Dropped points may leave a single place, which is no outline.
    if (points.size() <= 1)
        return false;
    *outline = std::move(points);
    *open = !closed;
    return true;
}

// Appends outlines for polygons and lines, descending into collections; points add nothing. Curves
// are turned into chords first, as in OverlayWalker.
void collectPolygons(const OGRGeometry* geometry, QList<VectorPolygon>* result)
{
    if (geometry->hasCurveGeometry()) {
        OwnedGeometry linear(geometry->getLinearGeometry(4.0));
        if (linear && !linear->hasCurveGeometry())
            collectPolygons(linear.get(), result);
        return;
    }
    const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
    if (type == wkbPolygon) {
        const OGRPolygon* polygon = geometry->toPolygon();
        VectorPolygon outline;
        bool open = false;
        // Without a usable outer ring the polygon is dropped with its holes; an unusable hole is
        // left out by itself.
        if (!polygon->getExteriorRing() || !readOutline(polygon->getExteriorRing(), true, &outline.points, &open))
            return;
        for (int i = 0; i < polygon->getNumInteriorRings(); ++i) {
            QPolygonF hole;
            if (readOutline(polygon->getInteriorRing(i), true, &hole, &open))
                outline.holes.append(std::move(hole));
        }
        result->append(std::move(outline));
        return;
    }
    // A line that ends where it began is kept as a closed outline and can contain points; another
    // is kept with open set.
    if (type == wkbLineString || type == wkbLinearRing) {
        VectorPolygon line;
        if (readOutline(geometry->toSimpleCurve(), false, &line.points, &line.open))
            result->append(std::move(line));
        return;
    }
    // The subclass test covers multipolygons and multilines as well as plain collections, nested
    // ones included.
    if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
        const OGRGeometryCollection* collection = geometry->toGeometryCollection();
        for (int i = 0; i < collection->getNumGeometries(); ++i)
            collectPolygons(collection->getGeometryRef(i), result);
    }
}

}  // namespace

bool VectorPolygon::contains(const QPointF& point) const
{
    // Qt closes the outline implicitly, so the removed closing point is not missed here. An open
    // line contains nothing.
    if (open || !points.containsPoint(point, Qt::OddEvenFill))
        return false;
    // A point within a hole lies outside the polygon.
    for (const QPolygonF& hole : holes)
        if (hole.containsPoint(point, Qt::OddEvenFill))
            return false;
    return true;
}

namespace {

// An empty list is the sign of failure, with the cause in *error; a file that reads well but holds
// no outline is reported that way too.
QList<VectorPolygon> readPolygonFileNow(const QString& path, QString* error, const QString& targetReference,
                                        ReadWatch* watch)
{
    if (error)
        error->clear();
    QList<VectorPolygon> result;
    if (path.trimmed().isEmpty()) {
        fail(error, tr("Vector polygon path is empty."));
        return result;
    }
    Dataset dataset = openVectorFile(path, tr("No polygon geometries found in file."), error);
    if (!dataset)
        return result;
    const std::unique_ptr<OGRSpatialReference> target = targetSpatialReference(targetReference);
    const qint64 expected = expectedFeatures(dataset.get());
    watch->setTotal(expected);
    FeatureReadErrors readErrors(expected);
    readErrors.expectDxfEnd(path);
    const int layerCount = GDALDatasetGetLayerCount(dataset.get());
    for (int l = 0; l < layerCount; ++l) {
        OGRLayer* layer = OGRLayer::FromHandle(GDALDatasetGetLayer(dataset.get(), l));
        if (!layer)
            continue;
        Transform transform;
        if (!layerTransform(layer, target.get(), &transform)) {
            fail(error, transformError(path));
            // Outlines already gathered from earlier layers are dropped, so a partly placed file
            // is not returned.
            return {};
        }
        layer->ResetReading();
        for (;;) {
            OGRFeature* raw = readErrors.next(layer);
            if (!raw)
                break;
            std::unique_ptr<OGRFeature, void (*)(OGRFeature*)> feature(raw, OGRFeature::DestroyFeature);
            if (!watch->step()) {
                fail(error, vectorReadCancelled(path));
                return {};
            }
            OwnedGeometry owned;
            bool failed = false;
            const OGRGeometry* geometry = placedGeometry(feature->GetGeometryRef(), transform.get(), &owned, &failed);
            if (failed) {
                fail(error, transformError(path));
                return {};
            }
            if (geometry)
                collectPolygons(geometry, &result);
        }
    }
    // Checked before the empty result, so a file cut short before its first outline is reported as
    // damaged and not as having no polygons.
    if (readErrors.failed()) {
        fail(error, readErrors.text(path));
        return {};
    }
    if (result.isEmpty())
        fail(error, tr("No polygon geometries found in file."));
    return result;
}

}  // namespace

bool readVectorOverlayFile(const QString& path, VectorOverlayData* output, bool withVertexRows, QString* error,
                           const QString& targetReference, ReadWatch* watch)
{
    if (!output)
        return fail(error, tr("No vector dataset output was provided."));
    ReadWatch own;
    return readVectorOverlayFileNow(path, output, withVertexRows, error, targetReference, watchOrOwn(watch, &own));
}

bool readVectorOverlayFile(const QString& path, VectorOverlayData* output, bool withVertexRows,
                           const VectorRowSink& sink, QString* error, ReadWatch* watch)
{
    if (!output)
        return fail(error, tr("No vector dataset output was provided."));
    ReadWatch own;
    // The empty target reference leaves coordinates as the file stores them; true asks for rows,
    // which go to sink.
    return readVectorOverlayFileNow(path, output, withVertexRows, error, {}, watchOrOwn(watch, &own), true, sink);
}

bool readVectorOverlayShapes(const QString& path, VectorOverlayData* output, QString* error,
                             const QString& targetReference, ReadWatch* watch)
{
    if (!output)
        return fail(error, tr("No vector dataset output was provided."));
    ReadWatch own;
    // The two false arguments ask for no vertex rows and no rows at all; the column names are
    // still filled in.
    return readVectorOverlayFileNow(path, output, false, error, targetReference, watchOrOwn(watch, &own), false);
}

QList<VectorPolygon> readPolygonFile(const QString& path, QString* error, const QString& targetReference,
                                     ReadWatch* watch)
{
    ReadWatch own;
    return readPolygonFileNow(path, error, targetReference, watchOrOwn(watch, &own));
}

}  // namespace core
