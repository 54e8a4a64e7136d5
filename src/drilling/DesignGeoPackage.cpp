/*
 * Stores designed drill holes as point features in one GeoPackage layer and reads them back. A
 * write replaces the whole set of features. A new file is built in a staging folder and renamed
 * into place, while an existing one is updated inside a transaction; both paths share writeLayer.
 * Datasets are held by DatasetCloser so that each return closes them. Failures return false
 * through designError with a message for the caller.
 */
#include "drilling/DesignGeoPackage.h"
#include "gdalenv/GdalDataPaths.h"
#include "platform/PublishFiles.h"
#include "platform/SafeWrite.h"

#include "core/Paths.h"
#include "grid/GridGdal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cpl_error.h>
#include <ogrsf_frmts.h>

#include <cmath>

namespace core::drilling {

namespace {

// Called by writeLayer once all features are written but not yet committed; null means no call.
void (*g_writeInterruption)() = nullptr;

// Reader and writer find the layer by this name. With another name, existing files would read as
// having no holes.
const char* const kLayerName = "drill_plan";

struct PlanField {
    const char* name;
    OGRFieldType type;
    int width;
};

// The order is relied on by index: entries 0 to 3 are the texts and 4 to 7 the reals, in the same
// order as the arrays in writeLayer and readDesignGeoPackage. A width of 0 sets no width.
constexpr PlanField kFields[] = {{"hole_id", OFTString, 128}, {"line_no", OFTString, 128}, {"label", OFTString, 256},
                                 {"comment", OFTString, 1024}, {"rl", OFTReal, 0},         {"azimuth", OFTReal, 0},
                                 {"dip", OFTReal, 0},          {"depth", OFTReal, 0}};

// Returns false so that a caller can report and leave in one statement; error may be null.
bool designError(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// Reads GDAL's last error, which lasts until it is reset, so a caller should reset it before the
// call it wants to report on.
QString lastGdalError()
{
    const QString message = gdalMessageText(CPLGetLastErrorMsg());
    // GDAL says nothing for a file no driver of the list recognises.
    return message.isEmpty() ? QStringLiteral("not a GeoPackage that can be opened") : message;
}

// GDALClose also flushes what is still pending, so where the scope ends decides when the file is
// complete.
struct DatasetCloser {
    GDALDataset* dataset = nullptr;
    ~DatasetCloser()
    {
        if (dataset)
            GDALClose(GDALDataset::ToHandle(dataset));
    }
};

// Only the GeoPackage driver may claim the file, so another format under this name fails to open.
// Returns null on failure; the caller owns the dataset.
GDALDataset* openGeoPackage(const QString& path, bool update)
{
    static const char* const drivers[] = {"GPKG", nullptr};
    const std::string native = core::toFsPath(QDir::toNativeSeparators(path)).string();
    const unsigned flags = GDAL_OF_VECTOR | (update ? GDAL_OF_UPDATE : GDAL_OF_READONLY);
    return GDALDataset::FromHandle(GDALOpenEx(native.c_str(), flags, drivers, nullptr, nullptr));
}

bool ensureLayerField(OGRLayer* layer, const char* name, OGRFieldType type, int width)
{
    // An existing field is kept with the type and width it has, so a layer that already has other
    // columns can still be used.
    if (layer->GetLayerDefn()->GetFieldIndex(name) >= 0)
        return true;
    OGRFieldDefn field(name, type);
    if (width > 0)
        field.SetWidth(width);
    return layer->CreateField(&field, TRUE) == OGRERR_NONE;
}

// A value that is not finite leaves the field unset, and the reader then keeps the default of
// DesignedHole.
void setRealField(OGRFeature* feature, int index, double value)
{
    if (index >= 0 && std::isfinite(value))
        feature->SetField(index, value);
}

// Layer, fields, and the features of the list in one transaction.
bool writeLayer(GDALDataset* dataset, const QList<DesignedHole>& holes, QString* error)
{
    OGRLayer* layer = dataset->GetLayerByName(kLayerName);
    if (!layer)
        layer = dataset->CreateLayer(kLayerName, nullptr, wkbPoint, nullptr);
    if (!layer)
        return designError(error, QStringLiteral("Could not create drill-design layer."));
    // The layer and its fields are prepared before the transaction starts, so a later rollback
    // restores the features but does not undo this step.
    for (const PlanField& field : kFields) {
        if (!ensureLayerField(layer, field.name, field.type, field.width))
            return designError(error, QStringLiteral("Could not prepare drill-design GeoPackage fields."));
    }
    if (dataset->StartTransaction(FALSE) != OGRERR_NONE)
        return designError(error, QStringLiteral("Could not start drill-design write."));
    // Each failure after this point must leave through here, or the transaction would stay open.
    const auto rollback = [&](const QString& message) {
        dataset->RollbackTransaction();
        return designError(error, message);
    };

    // The ids are collected first and deleted afterwards, so the layer is not changed while it is
    // being read through.
    QList<GIntBig> ids;
    layer->ResetReading();
    while (OGRFeature* feature = layer->GetNextFeature()) {
        ids.append(feature->GetFID());
        OGRFeature::DestroyFeature(feature);
    }
    for (const GIntBig id : ids) {
        if (layer->DeleteFeature(id) != OGRERR_NONE)
            return rollback(QStringLiteral("Could not clear existing drill-design features."));
    }
    OGRFeatureDefn* definition = layer->GetLayerDefn();
    if (!definition)
        return rollback(QStringLiteral("Drill-design layer definition is unavailable."));
    // Positions are looked up by name because an existing layer may order its columns differently:
    // hole_id may sit at 3. A missing field gives -1 and is skipped.
    int index[std::size(kFields)];
    for (size_t i = 0; i < std::size(kFields); ++i)
        index[i] = definition->GetFieldIndex(kFields[i].name);

    for (const DesignedHole& hole : holes) {
        OGRFeature* feature = OGRFeature::CreateFeature(definition);
        OGRPoint point(hole.east, hole.north);
        // SetGeometry copies the point, so the local one may go out of scope.
        if (feature->SetGeometry(&point) != OGRERR_NONE) {
            OGRFeature::DestroyFeature(feature);
            return rollback(QStringLiteral("Could not set drill-design geometry."));
        }
        const QString texts[] = {hole.id, hole.line, hole.label, hole.comment};
        for (int i = 0; i < 4; ++i) {
            if (index[i] >= 0)
                feature->SetField(index[i], texts[i].toUtf8().constData());
        }
        setRealField(feature, index[4], hole.rl);
        setRealField(feature, index[5], hole.azimuth);
        setRealField(feature, index[6], hole.dip);
        setRealField(feature, index[7], hole.depth);
        // The result is kept so that the feature can be destroyed once, before success and failure
        // part ways.
        const OGRErr created = layer->CreateFeature(feature);
        OGRFeature::DestroyFeature(feature);
        if (created != OGRERR_NONE)
            return rollback(QStringLiteral("Could not write drill-design feature."));
    }
    if (g_writeInterruption)
        g_writeInterruption();
    if (dataset->CommitTransaction() != OGRERR_NONE)
        return rollback(QStringLiteral("Could not commit drill-design write."));
    return true;
}

// A name beside `path` that nothing uses yet.
bool writeNewGeoPackage(const QString& path, const QList<DesignedHole>& holes, QString* error)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    if (!driver)
        return designError(error, QStringLiteral("GDAL GPKG driver is unavailable."));
    // Made in a private folder beside the target that names its writer (GDAL's side files with it),
    // so that what a kill leaves is settled by the next writer there.
    platform::StagingFolder stage(QFileInfo(path).absolutePath(), QStringLiteral(".drill-design-"));
    if (!stage.isValid())
        return designError(error, QStringLiteral("Could not create drill-design GeoPackage: %1").arg(stage.errorString()));
    const QString staging = stage.filePath(QFileInfo(path).fileName());
    const std::string native = core::toFsPath(QDir::toNativeSeparators(staging)).string();
    bool ok = false;
    {
        // The inner block closes the dataset before the rename below; until then GDAL may hold
        // unwritten data and keep the file open.
        DatasetCloser closer{driver->Create(native.c_str(), 0, 0, 0, GDT_Unknown, nullptr)};
        if (!closer.dataset) {
            designError(error, QStringLiteral("Could not create drill-design GeoPackage: %1").arg(lastGdalError()));
        } else {
            ok = writeLayer(closer.dataset, holes, error);
        }
    }
    // QFile::rename does not overwrite, so a file that has appeared at path in the meantime is
    // kept and the write fails.
    if (ok && !QFile::rename(staging, path)) {
        ok = designError(error, QStringLiteral("Could not create drill-design GeoPackage: %1")
                                 .arg(QStringLiteral("cannot rename the new file into place")));
    }
    if (!ok)
        QFile::remove(staging);
    return ok;
}

}  // namespace

namespace seams {
void setDesignWriteInterruption(void (*hook)())
{
    g_writeInterruption = hook;
}
}  // namespace seams

// Only the collar position must be finite; other numbers that are not finite are stored as unset.
// Holes are checked before any file is touched, so a bad one leaves an existing file as it was.
bool writeDesignGeoPackage(const QString& path, const QList<DesignedHole>& holes, QString* error)
{
    if (path.trimmed().isEmpty())
        return designError(error, QStringLiteral("Design GeoPackage path is empty."));
    for (const DesignedHole& hole : holes) {
        if (!std::isfinite(hole.east) || !std::isfinite(hole.north))
            return designError(error, QStringLiteral("Designed hole collar, orientation and depth must be finite."));
    }
    initialiseGridGdal();
    // Create deletes whatever lies at its path, so it is used only where nothing exists.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return writeNewGeoPackage(path, holes, error);
    // Updated in place by GDAL: never through a link or into a FIFO at the name.
    if (const QString refusal = platform::notRegularFileText(path, platform::FollowLinks::No); !refusal.isEmpty())
        return designError(error, refusal);
    // A hard link out of the project (`cp -al`) would take the change with it: the file and
    // SQLite's side files are made the project's own first.
    for (const char* side : {"", "-wal", "-journal"}) {
        // Filled by the helper on failure, which stops the write before GDAL opens the file.
        QString unshared;
        if (!platform::unshareHardLinkedFile(path + QLatin1String(side), &unshared))
            return designError(error, QStringLiteral("Could not open drill-design GeoPackage: %1").arg(unshared));
    }
    // Clears the message of any earlier GDAL call, which lastGdalError would otherwise report for
    // this open.
    CPLErrorReset();
    DatasetCloser closer{openGeoPackage(path, true)};
    if (!closer.dataset)
        return designError(error, QStringLiteral("Could not open drill-design GeoPackage: %1").arg(lastGdalError()));
    return writeLayer(closer.dataset, holes, error);
}

bool readDesignGeoPackage(const QString& path, QList<DesignedHole>* holes, QString* error)
{
    if (!holes)
        return designError(error, QStringLiteral("No drill-design destination."));
    // Cleared before any check, so the list holds no earlier holes even when reading fails. A
    // blank path, a missing file and a file without the layer all succeed with an empty list.
    holes->clear();
    if (path.trimmed().isEmpty() || !QFileInfo::exists(path))
        return true;
    initialiseGridGdal();
    CPLErrorReset();
    DatasetCloser closer{openGeoPackage(path, false)};
    if (!closer.dataset)
        return designError(error, QStringLiteral("Could not open drill-design GeoPackage: %1").arg(lastGdalError()));
    OGRLayer* layer = closer.dataset->GetLayerByName(kLayerName);
    if (!layer)
        return true;
    OGRFeatureDefn* definition = layer->GetLayerDefn();
    if (!definition)
        return designError(error, QStringLiteral("Drill-design layer definition is unavailable."));
    int index[std::size(kFields)];
    for (size_t i = 0; i < std::size(kFields); ++i)
        index[i] = definition->GetFieldIndex(kFields[i].name);

    layer->ResetReading();
    while (OGRFeature* feature = layer->GetNextFeature()) {
        const OGRGeometry* geometry = feature->GetGeometryRef();
        // Flattening the type lets points with a Z or M value pass as points. Other geometry, and
        // points without finite coordinates, are skipped without an error.
        if (!geometry || wkbFlatten(geometry->getGeometryType()) != wkbPoint || geometry->IsEmpty()) {
            OGRFeature::DestroyFeature(feature);
            continue;
        }
        const auto* point = geometry->toPoint();
        if (!std::isfinite(point->getX()) || !std::isfinite(point->getY())) {
            OGRFeature::DestroyFeature(feature);
            continue;
        }
        DesignedHole hole;
        hole.east = point->getX();
        hole.north = point->getY();
        QString* texts[] = {&hole.id, &hole.line, &hole.label, &hole.comment};
        for (int i = 0; i < 4; ++i) {
            // The returned text belongs to the feature, so it is copied into the hole before the
            // feature is destroyed.
            if (index[i] >= 0)
                *texts[i] = QString::fromUtf8(feature->GetFieldAsString(index[i])).trimmed();
        }
        double* reals[] = {&hole.rl, &hole.azimuth, &hole.dip, &hole.depth};
        for (int i = 0; i < 4; ++i) {
            // Reals start at index 4, so i = 2 reads index[6], the dip. The null check matters
            // because GDAL returns 0 for an unset real, which would look like a real value.
            if (index[4 + i] >= 0 && feature->IsFieldSetAndNotNull(index[4 + i]))
                *reals[i] = feature->GetFieldAsDouble(index[4 + i]);
        }
        OGRFeature::DestroyFeature(feature);
        // Numbered by the holes kept so far, not by features read: after two kept holes the next
        // one without an id becomes PLAN-3.
        if (hole.id.isEmpty())
            hole.id = QStringLiteral("PLAN-%1").arg(holes->size() + 1);
        // A missing direction gets a usable value: azimuth 0 here, and dip 90 below.
        if (!std::isfinite(hole.azimuth))
            hole.azimuth = 0.0;
        if (!std::isfinite(hole.dip))
            hole.dip = 90.0;
        // Records the RL as it was in the file, apart from the rl field that may change later.
        hole.fileRl = hole.rl;
        holes->append(std::move(hole));
    }
    return true;
}

}  // namespace core::drilling
