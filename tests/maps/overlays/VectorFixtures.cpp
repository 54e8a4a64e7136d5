/*
 * Writes small vector datasets through GDAL for the reader tests, turning each layer description
 * into a layer with text fields and features in the given order. A failed driver lookup, creation
 * or geometry parse ends the work with false and GDAL's last message. The dataset is closed as the
 * function returns, so callers can open the path afterwards.
 */
#include "VectorFixtures.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>

namespace testsupport {

bool writeVectorFile(const QString& path, const char* driverName, const std::vector<VectorLayer>& layers,
                     QString* error)
{
    // Drivers can be found by name once they are registered.
    GDALAllRegister();
    auto failed = [error] {
        if (error)
            *error = QString::fromUtf8(CPLGetLastErrorMsg());
        return false;
    };
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    if (!driver)
        return failed();
    std::unique_ptr<GDALDataset> dataset(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset)
        return failed();
    for (const VectorLayer& spec : layers) {
        OGRSpatialReference reference;
        // An epsg of 0 writes the layer without a reference; otherwise coordinates are given as
        // longitude, latitude.
        if (spec.epsg > 0) {
            reference.importFromEPSG(spec.epsg);
            reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        }
        // wkbUnknown lets one layer mix points, lines and polygons where the format allows it.
        OGRLayer* layer = dataset->CreateLayer(spec.name.toUtf8().constData(), spec.epsg > 0 ? &reference : nullptr,
                                               wkbUnknown, nullptr);
        if (!layer)
            return failed();
        for (const QString& field : spec.fields) {
            OGRFieldDefn definition(field.toUtf8().constData(), OFTString);
            if (layer->CreateField(&definition) != OGRERR_NONE)
                return failed();
        }
        for (const VectorFeature& f : spec.features) {
            OGRFeature feature(layer->GetLayerDefn());
            // Values match fields by position, and an empty one leaves its field unset.
            for (int i = 0; i < f.values.size(); ++i)
                if (!f.values[i].isEmpty())
                    feature.SetField(i, f.values[i].toUtf8().constData());
            if (!f.wkt.isEmpty()) {
                OGRGeometry* geometry = nullptr;
                const QByteArray wkt = f.wkt.toUtf8();
                if (OGRGeometryFactory::createFromWkt(wkt.constData(), nullptr, &geometry) != OGRERR_NONE)
                    return failed();
                // The feature takes ownership of the geometry, so it is not freed here.
                feature.SetGeometryDirectly(geometry);
            }
            if (layer->CreateFeature(&feature) != OGRERR_NONE)
                return failed();
        }
    }
    return true;
}

}  // namespace testsupport
