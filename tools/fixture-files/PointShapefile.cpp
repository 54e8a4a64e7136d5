/*
 * Creates a point shapefile through GDAL, one feature for each index, with the caller's callback
 * giving the position.
 */
#include "fixture-files/PointShapefile.h"

#include <QByteArray>

#include <memory>

namespace fixturefiles {

bool writePointShapefile(const QString& path, const char* layerName, qint64 points, const char* prefix,
                         const std::function<OGRPoint(qint64)>& place)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    std::unique_ptr<GDALDataset> dataset(
        driver ? driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
    OGRLayer* layer = dataset ? dataset->CreateLayer(layerName, nullptr, wkbPoint, nullptr) : nullptr;
    // A missing driver or a failed dataset also leaves the layer null, so this one check covers
    // all three steps.
    if (!layer)
        return false;
    OGRFieldDefn id("ID", OFTInteger);
    OGRFieldDefn name("NAME", OFTString);
    name.SetWidth(12);
    if (layer->CreateField(&id) != OGRERR_NONE || layer->CreateField(&name) != OGRERR_NONE)
        return false;
    OGRFeature feature(layer->GetLayerDefn());
    for (qint64 i = 0; i < points; ++i) {
        // The feature object is reused and CreateFeature() stores the new ID in it. Without this
        // reset, the next call would carry the previous record's ID.
        feature.SetFID(OGRNullFID);
        feature.SetField(0, int(i));
        // At most five digits, so prefixes up to seven characters fit the width of 12.
        feature.SetField(1, QByteArray(prefix + QByteArray::number(i % 100000)).constData());
        OGRPoint point = place(i);
        feature.SetGeometry(&point);
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return true;
}

}  // namespace fixturefiles
