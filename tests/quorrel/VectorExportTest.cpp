/*
 * Exports table rows as point layers and groups them into flight-path lines, then checks what came
 * out. Point files are read back through GDAL into a plain view of fields, values, reference and
 * coordinates, so the checks see what another program would. The tests also pin which rows are
 * skipped, how field names are made unique, and that a refused or failed export leaves the folder
 * as it was. Flight paths are checked in memory, on the dataset built from the table.
 */
#include "core/ProjectDataset.h"
#include "quorrel/CompactRows.h"
#include "quorrel/VectorExport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

using namespace quorrel;

namespace {

// The defaults tell failures apart: opened stays false if the file cannot be read, and features
// stays -1 if the layer is not found.
struct LayerView {
    bool opened = false;
    QString driver;
    qint64 features = -1;
    QStringList fields;  // "name:type"
    QString authority;   // "EPSG:n", empty without a reference
    QList<QStringList> values;
    QList<QPointF> points;
};

// Copies everything out before the dataset closes, since the layer and its definition belong to
// it. A null layerName takes the first layer.
LayerView readLayer(const QString& path, const char* layerName)
{
    LayerView view;
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!ds)
        return view;
    view.opened = true;
    view.driver = QString::fromUtf8(GDALGetDriverShortName(GDALGetDatasetDriver(ds)));
    OGRLayerH layer = layerName ? GDALDatasetGetLayerByName(ds, layerName) : GDALDatasetGetLayer(ds, 0);
    if (layer) {
        view.features = OGR_L_GetFeatureCount(layer, TRUE);
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
            OGRFieldDefnH f = OGR_FD_GetFieldDefn(defn, i);
            view.fields << QStringLiteral("%1:%2").arg(QString::fromUtf8(OGR_Fld_GetNameRef(f)),
                                                       QString::fromUtf8(OGR_GetFieldTypeName(OGR_Fld_GetType(f))));
        }
        if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer)) {
            // A reference may be stored without its code, so GDAL is asked to identify it before
            // the code is read.
            OSRAutoIdentifyEPSG(srs);
            if (const char* code = OSRGetAuthorityCode(srs, nullptr))
                view.authority = QStringLiteral("EPSG:%1").arg(QString::fromUtf8(code));
            else
                view.authority = QStringLiteral("other");
        }
        OGR_L_ResetReading(layer);
        // The caller owns a feature returned here and must destroy it, while its geometry belongs
        // to the feature and has to be read before that.
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            QStringList row;
            // A null cell gets a marker of its own, so it cannot pass for an empty string.
            for (int i = 0; i < OGR_F_GetFieldCount(feature); ++i)
                row << (OGR_F_IsFieldSetAndNotNull(feature, i) ? QString::fromUtf8(OGR_F_GetFieldAsString(feature, i))
                                                                : QStringLiteral("<null>"));
            view.values << row;
            // Features without a plain 2D point add no entry, so points can be shorter than
            // values.
            if (OGRGeometryH g = OGR_F_GetGeometryRef(feature); g && OGR_G_GetGeometryType(g) == wkbPoint)
                view.points << QPointF(OGR_G_GetX(g, 0), OGR_G_GetY(g, 0));
            OGR_F_Destroy(feature);
        }
    }
    GDALClose(ds);
    return view;
}

CompactRows table(std::initializer_list<QStringList> rows)
{
    CompactRows out;
    for (const QStringList& row : rows)
        out.append(row);
    return out;
}

}  // namespace

TEST(QuorrelVectorExport, FieldNamesAreSafeAndUnique)
{
    const QString forty = QStringLiteral("A").repeated(40);
    const struct {
        const char* header;
        const char* name;
    } cases[] = {
        {"Easting (m)", "Easting_m_"}, {"easting_m", "easting_m"}, {"  ", "field_3"}, {"X", "X"},
        {"x", "x_2"},                  {"2nd", "f_2nd"},          {"a--b", "a_b"},    {"Ünïcode", "Ünïcode"},
    };
    // The set carries over from case to case, so their order matters: "x" becomes "x_2" because
    // "X" came before it, which also shows that names are compared without case. A blank header
    // takes its name from the column index, 2 giving "field_3".
    QSet<QString> used;
    int column = 0;
    for (const auto& c : cases)
        EXPECT_EQ(vectorFieldName(QString::fromUtf8(c.header), column++, used), QString::fromUtf8(c.name)) << c.header;
    // Names stop at 30 characters. The second long one is cut to 28 to make room for "_2" within
    // the same limit.
    EXPECT_EQ(vectorFieldName(forty, 8, used), forty.left(30));
    EXPECT_EQ(vectorFieldName(forty, 9, used), forty.left(28) + QStringLiteral("_2"));
}

TEST(QuorrelVectorExport, PointsCarryEveryCellAsText)
{
    QTemporaryDir dir;
    const QStringList headers{"Line", "Easting (m)", "Y", "Note"};
    // Six rows, of which four have usable coordinates. "1,5" reads as 1.5 and the spaces around
    // 500020 are ignored, but "1,500.0" mixes both separators and is refused, as is the empty Y.
    const CompactRows rows = table({{"L1", "1,5", "7000000", "a"},
                                    {"L1", "500010", "7000000", "b"},
                                    {"L1", "1,500.0", "7000000", "skipped"},
                                    {"L2", "500000", "7000010"},  // short: null note
                                    {"L2", "500010", ""},
                                    {"L2", " 500020 ", "7000010", "0.10"}});
    // The request holds pointers to the headers and rows, so both must outlive the export calls
    // that use it.
    const PointExportRequest request{&headers, &rows, 1, 2};
    const QString gpkg = dir.filePath("in_points.gpkg");
    QString error;
    QStringList warnings;
    ASSERT_TRUE(exportPointsToVector(request, QStringLiteral("EPSG = 28355"), gpkg, true, &error, &warnings))
        << error.toStdString();
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Skipped 2 row(s) with missing/invalid X or Y.")});
    LayerView view = readLayer(gpkg, "points");
    ASSERT_TRUE(view.opened);
    EXPECT_EQ(view.driver, QStringLiteral("GPKG"));
    EXPECT_EQ(view.features, 4);
    EXPECT_EQ(view.fields, (QStringList{"Line:String", "Easting_m_:String", "Y:String", "Note:String"}));
    EXPECT_EQ(view.authority, QStringLiteral("EPSG:28355"));
    ASSERT_EQ(view.values.size(), 4);
    EXPECT_EQ(view.values.at(0), (QStringList{"L1", "1,5", "7000000", "a"}));
    EXPECT_EQ(view.values.at(2), (QStringList{"L2", "500000", "7000010", "<null>"}));
    // A numeric field would have lost the trailing zero.
    EXPECT_EQ(view.values.at(3).at(3), QStringLiteral("0.10"));
    // The point uses the parsed number 1.5, while the field above keeps the cell's text "1,5".
    EXPECT_EQ(view.points.at(0), QPointF(1.5, 7000000));

    // Written again over the GeoPackage: replaced, not appended to.
    const CompactRows two = table({{"L9", "1", "2", "x"}, {"L9", "3", "4", "y"}});
    ASSERT_TRUE(exportPointsToVector({&headers, &two, 1, 2}, QStringLiteral("28355"), gpkg, true, &error, &warnings))
        << error.toStdString();
    EXPECT_EQ(readLayer(gpkg, "points").features, 2);

    // A failure after the file was begun leaves the earlier one and nothing else.
    const CompactRows none = table({{"L9", "x", "y", "z"}});
    EXPECT_FALSE(exportPointsToVector({&headers, &none, 1, 2}, QString(), gpkg, true, &error, &warnings));
    EXPECT_EQ(error, QStringLiteral("No point features were exported."));
    EXPECT_EQ(readLayer(gpkg, "points").features, 2);
    // Hidden entries are listed too, so a leftover temporary file would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("in_points.gpkg")});

    // MapInfo, unreferenced.
    const QString tab = dir.filePath("pts.tab");
    // The flag before the error pointer picks the format: true for GeoPackage, false for MapInfo.
    ASSERT_TRUE(exportPointsToVector(request, QStringLiteral("unreferenced"), tab, false, &error, &warnings))
        << error.toStdString();
    view = readLayer(tab, nullptr);
    EXPECT_EQ(view.driver, QStringLiteral("MapInfo File"));
    EXPECT_EQ(view.features, 4);
}

TEST(QuorrelVectorExport, RefusalsBeforeAnyFile)
{
    QTemporaryDir dir;
    const QStringList headers{"X", "Y"};
    const CompactRows rows = table({{"1", "2"}});
    const CompactRows empty;
    // Column index 2 is one past the two columns. The last reference contains numbers, 1942 and 4,
    // but neither may be taken for an EPSG code.
    const struct {
        PointExportRequest request;
        const char* crs;
        const char* path;
        const char* error;
    } cases[] = {
        {{&headers, &empty, 0, 1}, "", "a.gpkg", "Point export has no table data to write."},
        {{&headers, &rows, 0, 2}, "", "a.gpkg", "Point export requires valid X and Y column indexes."},
        {{&headers, &rows, 0, 1}, "", "a.shp", "Output path must end with .gpkg"},
        {{&headers, &rows, 0, 1}, "Pulkovo 1942 / Gauss-Kruger zone 4", "a.gpkg",
         "Unable to parse EPSG code from coordinate reference: Pulkovo 1942 / Gauss-Kruger zone 4"},
    };
    for (const auto& c : cases) {
        QString error;
        // Starts with an old entry to show that a refused export still clears the list.
        QStringList warnings{"stale"};
        EXPECT_FALSE(exportPointsToVector(c.request, QLatin1String(c.crs), dir.filePath(QLatin1String(c.path)), true,
                                          &error, &warnings));
        EXPECT_EQ(error, QLatin1String(c.error));
        EXPECT_TRUE(warnings.isEmpty());
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(QuorrelVectorExport, FlightPathDatasetFollowsTheTable)
{
    // Line names are trimmed, so " L1 " and "L1" are one line. The blank name, the "bad" Y and the
    // row with no coordinates make the three skipped rows.
    const CompactRows rows = table({{"L2", "10", "0"},
                                    {" L1 ", "0", "0"},
                                    {"", "5", "5"},
                                    {"L2", "20", "0"},
                                    {"L1", "0", "bad"},
                                    {"L1", "0", "10"},
                                    {"L2"}});
    core::ProjectDataset dataset;
    QString error;
    int skipped = -1;
    ASSERT_TRUE(buildFlightPathDataset(rows, 0, 1, 2, dataset, &error, &skipped));
    EXPECT_EQ(skipped, 3);
    ASSERT_EQ(dataset.lines.size(), 2);
    // Lines stand in the order they first appear in the table, not sorted by name.
    EXPECT_EQ(dataset.lines.at(0).name, QStringLiteral("L2"));
    EXPECT_EQ(dataset.lines.at(1).id, QStringLiteral("L1"));
    const core::Line& l1 = dataset.lines.at(1);
    ASSERT_EQ(l1.stations.size(), 2);
    EXPECT_EQ(l1.stations.at(0).station, 2.0);  // row numbers count skipped rows too
    EXPECT_EQ(l1.stations.at(1).station, 6.0);
    // Unlike the station, the fid counts kept points within the line from 0, so the "bad" row
    // between the two leaves no gap.
    EXPECT_EQ(l1.stations.at(1).fid, 1.0);
    // The spacing is the distance between (0, 0) and (0, 10), not the difference of the station
    // numbers, which is 4.
    EXPECT_DOUBLE_EQ(l1.minStationSpacing, 10.0);

    EXPECT_FALSE(buildFlightPathDataset(rows, -1, 1, 2, dataset, &error, &skipped));
    EXPECT_EQ(error, QStringLiteral("Set Line, X, and Y columns before exporting flight paths."));
    // The coordinates are valid here, so the blank line names alone leave nothing to build.
    const CompactRows noLines = table({{"", "1", "2"}, {" ", "3", "4"}});
    EXPECT_FALSE(buildFlightPathDataset(noLines, 0, 1, 2, dataset, &error, &skipped));
    EXPECT_EQ(error, QStringLiteral("No valid flight-path rows were found. Check Line/X/Y assignments and numeric values."));
}
