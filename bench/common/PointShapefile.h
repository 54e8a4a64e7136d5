#pragma once

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace benchsupport {

// A point shapefile of `points` features with an integer ID and a 12-character NAME
// (`prefix` then the number modulo 100,000), each placed where `place` says.
inline bool writePointShapefile(const QString& path, const char* layerName, qint64 points, const char* prefix,
                                const std::function<OGRPoint(qint64)>& place)
{
    GDALAllRegister();
    std::unique_ptr<GDALDataset> dataset(GetGDALDriverManager()->GetDriverByName("ESRI Shapefile")->Create(
        path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRLayer* layer = dataset ? dataset->CreateLayer(layerName, nullptr, wkbPoint, nullptr) : nullptr;
    if (!layer)
        return false;
    OGRFieldDefn id("ID", OFTInteger);
    OGRFieldDefn name("NAME", OFTString);
    name.SetWidth(12);
    layer->CreateField(&id);
    layer->CreateField(&name);
    OGRFeature feature(layer->GetLayerDefn());
    for (qint64 i = 0; i < points; ++i) {
        feature.SetFID(OGRNullFID);
        feature.SetField(0, int(i));
        feature.SetField(1, QByteArray(prefix + QByteArray::number(i % 100000)).constData());
        OGRPoint point = place(i);
        feature.SetGeometry(&point);
        layer->CreateFeature(&feature);
    }
    return true;
}

}  // namespace benchsupport
