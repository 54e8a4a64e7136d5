/*
 * Writes tiny grids through exportGridWithEpsg and writeGdalGrid and reads them back in several
 * ways: raw header bytes, GDAL in this process, readGeosoftGrid, and a separate gdalinfo process.
 * The last shows what a GDAL without our coordinate names makes of the files. The tests start from
 * the valid request built by request() and change single fields of it, sharing kValues as sample
 * data. Requests and bands hold pointers to their values, so the lists must outlive the writes.
 * Failure tests also compare file contents or folder listings, to show that nothing was replaced
 * or left over.
 */
#include "grid/GeosoftGrid.h"
#include "grid/GridWriters.h"
#include "grid/GridFileSets.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Lets unique_ptr close datasets through GDALClose. The deleter is not called for a null pointer,
// so a failed open needs no special care.
struct Closer {
    void operator()(GDALDataset* d) const { GDALClose(GDALDataset::ToHandle(d)); }
};
using Dataset = std::unique_ptr<GDALDataset, Closer>;

// Gives a null Dataset when GDAL cannot open the path, which is why callers assert it before use.
Dataset openGrid(const QString& path)
{
    return Dataset(GDALDataset::FromHandle(GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                                      nullptr, nullptr, nullptr)));
}

// 4 columns, 3 rows of 10 m cells; the centre cell of the northern row is empty.
GridWriteRequest request(const QString& path, quint32 format, const QList<float>* values)
{
    GridWriteRequest r;
    r.outputPath = path;
    // In these tests 0 stands for ER Mapper, 1 for netCDF and 2 for Geosoft.
    r.format = format;
    // West, east, south, north, cell size, columns, rows. The extents agree with the counts: 4 *
    // 10 = 40 across and 3 * 10 = 30 up.
    r.region = {500000.0, 500040.0, 6960000.0, 6960030.0, 10.0, 4, 3};
    r.epsg = 28356;
    // The pointer is stored, not a copy of the list.
    r.values = values;
    return r;
}

// Row by row from the north-west corner. Index 1 is the no-data value, and the last value has a
// fraction, so storage as whole numbers would show.
const QList<float> kValues = {1, -99999, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.5f};

// A file that cannot be opened reads as empty, so the header checks fail instead of crashing.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What Debian's own gdalinfo, in a process of its own that has none of our coordinate names,
// reads of a grid: its EPSG code (0 when none) and its band descriptions.
struct PlainGdalRead {
    // Also the result when gdalinfo does not run or fails, so a comparison with a real code then
    // fails.
    int epsg = 0;
    QStringList bands;
};

PlainGdalRead plainGdalInfo(const QString& path)
{
    QProcess gdalinfo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited GDAL_DATA could point the child at this program's own coordinate files, and the
    // check would prove nothing. The rest of the environment is kept, so that the program is still
    // found.
    env.remove(QStringLiteral("GDAL_DATA"));
    gdalinfo.setProcessEnvironment(env);
    gdalinfo.start(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), path});
    PlainGdalRead read;
    // waitForFinished is false after 60 seconds, and also when the program could not be started.
    if (!gdalinfo.waitForFinished(60000) || gdalinfo.exitCode() != 0)
        return read;
    const QJsonObject info = QJsonDocument::fromJson(gdalinfo.readAllStandardOutput()).object();
    const QString wkt = info.value(QStringLiteral("coordinateSystem")).toObject().value(QStringLiteral("wkt")).toString();
    OGRSpatialReference srs;
    // The order matters: the authority name may be null and is tested before it is compared. A
    // reference of another authority leaves the code at 0.
    if (!wkt.isEmpty() && srs.importFromWkt(wkt.toUtf8().constData()) == OGRERR_NONE && srs.GetAuthorityName(nullptr)
        && QByteArray(srs.GetAuthorityName(nullptr)) == "EPSG")
        read.epsg = QByteArray(srs.GetAuthorityCode(nullptr)).toInt();
    // A band without a description adds an empty string, so the list has one entry for each band.
    for (const QJsonValue& band : info.value(QStringLiteral("bands")).toArray())
        read.bands << band.toObject().value(QStringLiteral("description")).toString();
    return read;
}

}  // namespace

// Every ER Mapper grid keeps its header names and carries its reference in its PAM side file too,
// so that a GDAL without an ER Mapper dictionary reads its EPSG code; band names GDAL keeps there
// stay; the side file of an earlier grid of that name is replaced, a stray one is refused.
TEST(GridWriters, ErMapperGridsCarryTheirEpsgCodeForEveryGdal)
{
    QTemporaryDir dir;
    // Codes with ER Mapper names get those, for example 32605 gives WGS84 and NUTM05 with a
    // two-digit zone. For 7855 and 3577 the code itself stands in both the Datum and the
    // Projection entry.
    const struct {
        int epsg;
        const char* datum;
        const char* projection;
    } cases[] = {{28356, "GDA94", "MGA56"},   {32755, "WGS84", "SUTM55"},    {32605, "WGS84", "NUTM05"},
                 {20355, "AGD84", "SUTM55"},  {7855, "EPSG:7855", "EPSG:7855"}, {3577, "EPSG:3577", "EPSG:3577"}};
    for (const auto& c : cases) {
        GridWriteRequest r = request(dir.filePath(QStringLiteral("g%1.ers").arg(c.epsg)), 0, &kValues);
        r.epsg = c.epsg;
        QString error;
        ASSERT_TRUE(exportGridWithEpsg(r, &error)) << qPrintable(error);
        const QByteArray header = readAll(r.outputPath);
        EXPECT_TRUE(header.contains(QByteArray("Datum\t= \"") + c.datum + '"')) << c.epsg << header.constData();
        EXPECT_TRUE(header.contains(QByteArray("Projection\t= \"") + c.projection + '"')) << c.epsg;
        EXPECT_TRUE(QFileInfo(r.outputPath + QStringLiteral(".aux.xml")).isFile()) << c.epsg;
        // This process lacks our dictionary, so names such as MGA56 alone would not be enough to
        // give the code.
        EXPECT_EQ(plainGdalInfo(r.outputPath).epsg, c.epsg);
    }

    // Two named bands: GDAL's own side file keeps the names and gains the reference.
    const QString combined = dir.filePath(QStringLiteral("combined.ers"));
    const QList<float> second = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    GdalGridWrite write;
    write.outputPath = combined;
    write.driver = "ERS";
    write.columns = 4;
    write.rows = 3;
    // Starts at the north-west corner and covers the same area as request().
    write.geoTransform = std::array<double, 6>{500000.0, 10.0, 0.0, 6960030.0, 0.0, -10.0};
    OGRSpatialReference mga;
    mga.importFromEPSG(28352);
    char* wkt = nullptr;
    mga.exportToWkt(&wkt);
    // The QByteArray copies the text, so the buffer allocated by GDAL can be freed straight away.
    write.wkt = QByteArray(wkt);
    CPLFree(wkt);
    GdalGridBand band;
    // Appending copies the band, so one object can be filled twice. The values pointer is only
    // borrowed, and both lists have to live until the last write.
    band.values = kValues.constData();
    band.description = QStringLiteral("Tau 1");
    write.bands << band;
    band.values = second.constData();
    band.description = QStringLiteral("Tau 2");
    write.bands << band;
    QString error;
    ASSERT_TRUE(writeGdalGrid(write, &error)) << qPrintable(error);
    PlainGdalRead read = plainGdalInfo(combined);
    EXPECT_EQ(read.epsg, 28352);
    EXPECT_EQ(read.bands, (QStringList{QStringLiteral("Tau 1"), QStringLiteral("Tau 2")}));
    EXPECT_TRUE(readAll(combined).contains("Projection\t= \"MGA52\""));
    // The side file belongs to the grid's file set, so code that handles the grid by that set
    // takes it along.
    EXPECT_TRUE(grid::ersOutputFiles(combined).contains(QDir::cleanPath(combined + QStringLiteral(".aux.xml"))));

    // Written again in another zone: the earlier grid's side file is replaced.
    mga.importFromEPSG(28353);
    mga.exportToWkt(&wkt);
    write.wkt = QByteArray(wkt);
    CPLFree(wkt);
    // Nothing but the reference has changed, so a side file kept from the first write would still
    // give 28352.
    ASSERT_TRUE(writeGdalGrid(write, &error)) << qPrintable(error);
    read = plainGdalInfo(combined);
    EXPECT_EQ(read.epsg, 28353);
    EXPECT_EQ(read.bands.size(), 2);

    // A side file of no grid there is not ours to replace.
    const QString strayGrid = dir.filePath(QStringLiteral("stray.ers"));
    const QByteArray strayText = "<PAMDataset><Metadata/></PAMDataset>\n";
    {
        // The inner scope closes the file, so that its text is on disk before the export looks at
        // it.
        QFile stray(strayGrid + QStringLiteral(".aux.xml"));
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        stray.write(strayText);
    }
    GridWriteRequest r = request(strayGrid, 0, &kValues);
    EXPECT_FALSE(exportGridWithEpsg(r, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("%1.aux.xml already exists and is not part of an earlier grid of that name. Remove it or "
                                                  "choose another name.")
                                   .arg(strayGrid)))
        << qPrintable(error);
    // The refusal comes before any output: the stray text is untouched and no header appears.
    EXPECT_EQ(readAll(strayGrid + QStringLiteral(".aux.xml")), strayText);
    EXPECT_FALSE(QFileInfo::exists(strayGrid));
}

TEST(GridWriters, RefusesBadRequestsWithTheirMessages)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("g.ers"));
    // Three values against the 4 * 3 = 12 cells of the region. The list is captured by reference
    // and has to outlive the cases.
    const QList<float> tooFew = {1, 2, 3};
    struct Case {
        const char* what;
        // Applied to a fresh valid request, so each case has one reason to fail.
        std::function<void(GridWriteRequest&)> change;
        // The expected start of the message; for the missing folder a reason from the system
        // follows.
        QString error;
    };
    // The flipped x row makes both edges equal, so a width of zero is refused as well as a
    // negative one. The NaN row is needed because ordered comparisons with NaN are false, so a
    // plain test for a cell size of zero or less would let it through.
    const std::vector<Case> cases = {
        {"no values", [](GridWriteRequest& r) { r.values = nullptr; }, QStringLiteral("Invalid raster data request.")},
        {"no columns", [](GridWriteRequest& r) { r.region.nx = 0; }, QStringLiteral("Invalid raster data request.")},
        {"flipped x", [](GridWriteRequest& r) { r.region.xmax = r.region.xmin; }, QStringLiteral("Invalid raster data request.")},
        {"NaN cell", [](GridWriteRequest& r) { r.region.cellSize = std::nan(""); },
         QStringLiteral("Invalid raster data request.")},
        {"value count", [&](GridWriteRequest& r) { r.values = &tooFew; },
         QStringLiteral("Grid dimensions and value count do not match.")},
        {"no EPSG for ERS", [](GridWriteRequest& r) { r.epsg = 0; },
         QStringLiteral("A valid EPSG code is required for grid export.")},
        {"no EPSG for netCDF",
         [](GridWriteRequest& r) {
             r.epsg = -1;
             r.format = 1;
         },
         QStringLiteral("A valid EPSG code is required for grid export.")},
        {"missing folder",
         [&](GridWriteRequest& r) { r.outputPath = dir.filePath(QStringLiteral("absent/g.ers")); },
         QStringLiteral("Failed to create %1: ").arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("absent/g.ers"))))},
    };
    for (const Case& c : cases) {
        GridWriteRequest r = request(path, 0, &kValues);
        c.change(r);
        // Text left from an earlier call must be replaced, not kept or added to.
        QString error = QStringLiteral("stale");
        EXPECT_FALSE(exportGridWithEpsg(r, &error)) << c.what;
        EXPECT_TRUE(error.startsWith(c.error)) << c.what << ": " << qPrintable(error);
    }
    // Checked once after all the cases; hidden files count, so temporary output left by a refused
    // request shows too.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(GridWriters, ErMapperGridNamesItsCoordinatesAndReadsBack)
{
    QTemporaryDir dir;
    // The space tests that the header's Name entry keeps the full file name, while the data file
    // is the same name without its suffix.
    const QString path = dir.filePath(QStringLiteral("Tau survey.ers"));
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(exportGridWithEpsg(request(path, 0, &kValues), &error)) << qPrintable(error);
    // Success clears the old text as well as returning true.
    EXPECT_TRUE(error.isEmpty());
    const QString header = QString::fromUtf8(readAll(path));
    EXPECT_TRUE(header.contains(QLatin1String("Datum\t= \"GDA94\""))) << qPrintable(header);
    EXPECT_TRUE(header.contains(QLatin1String("Projection\t= \"MGA56\"")));
    EXPECT_TRUE(header.contains(QLatin1String("Name\t= \"Tau survey.ers\"")));
    EXPECT_TRUE(header.contains(QLatin1String("CellType\t= IEEE4ByteReal")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Tau survey"))));
    // Nothing temporary is left beside the grid, which is its header, data and PAM side file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);

    // Has to come before the grid is opened in this process, so that GDAL can look up the names in
    // the header.
    ensureErMapperDictionary();
    Dataset grid = openGrid(path);
    ASSERT_TRUE(grid);
    OGRSpatialReference expected;
    expected.importFromEPSG(28356);
    const OGRSpatialReference* read = grid->GetSpatialRef();
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsSame(&expected));
    double gt[6];
    ASSERT_EQ(grid->GetGeoTransform(gt), CE_None);
    // Elements 0 and 3 are the outer west and north edges, not cell centres. The negative step in
    // element 5 means that rows run south.
    EXPECT_DOUBLE_EQ(gt[0], 500000.0);
    EXPECT_DOUBLE_EQ(gt[3], 6960030.0);
    EXPECT_DOUBLE_EQ(gt[5], -10.0);
    // RasterIO writes into this buffer, so it must already have its 4 * 3 elements.
    QList<float> back(12);
    ASSERT_EQ(grid->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 4, 3, back.data(), 4, 3, GDT_Float32, 0, 0), CE_None);
    EXPECT_EQ(back, kValues);
    // GDAL returns a number even when a band declares no empty value; the flag tells the two cases
    // apart.
    int hasNoData = 0;
    EXPECT_DOUBLE_EQ(grid->GetRasterBand(1)->GetNoDataValue(&hasNoData), -99999.0);
    EXPECT_TRUE(hasNoData);

    // WGS 84 / UTM south and AGD84 names read back too.
    for (int epsg : {32755, 20355}) {
        GridWriteRequest r = request(dir.filePath(QStringLiteral("utm%1.ers").arg(epsg)), 0, &kValues);
        r.epsg = epsg;
        ASSERT_TRUE(exportGridWithEpsg(r, &error)) << qPrintable(error);
        Dataset utm = openGrid(r.outputPath);
        ASSERT_TRUE(utm && utm->GetSpatialRef()) << epsg;
        OGRSpatialReference want;
        want.importFromEPSG(epsg);
        // Compares the references without their axis mappings, which depend on how each object was
        // made. The option list must end in a null pointer, and the temporary vector lives until
        // the whole expression is done, so data() stays valid during the call.
        EXPECT_TRUE(utm->GetSpatialRef()->IsSame(&want, std::vector<const char*>{"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr}.data())) << epsg;
    }
}

TEST(GridWriters, NetCdfAndGeosoftGridsKeepTheirValues)
{
    QTemporaryDir dir;
    QString error;
    // The upper-case suffix checks that the format field decides, or at least that case does not
    // matter.
    const QString nc = dir.filePath(QStringLiteral("grid.NC"));
    ASSERT_TRUE(exportGridWithEpsg(request(nc, 1, &kValues), &error)) << qPrintable(error);
    Dataset grid = openGrid(nc);
    ASSERT_TRUE(grid);
    EXPECT_STREQ(grid->GetDriver()->GetDescription(), "netCDF");
    QList<float> back(12);
    ASSERT_EQ(grid->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 4, 3, back.data(), 4, 3, GDT_Float32, 0, 0), CE_None);
    // The values come back with the northern row first, the order in which they were given.
    EXPECT_EQ(back, kValues);
    ASSERT_TRUE(grid->GetSpatialRef());
    EXPECT_STREQ(grid->GetSpatialRef()->GetAuthorityCode(nullptr), "28356");

    const QString grd = dir.filePath(QStringLiteral("grid.grd"));
    GridWriteRequest geosoft = request(grd, 2, &kValues);
    // Unlike the other two formats, Geosoft accepts a request without a code.
    geosoft.epsg = 0;
    ASSERT_TRUE(exportGridWithEpsg(geosoft, &error)) << qPrintable(error);
    GeosoftRaster raster;
    ASSERT_TRUE(readGeosoftGrid(grd, &raster, &error)) << qPrintable(error);
    EXPECT_EQ(raster.columns, 4);
    EXPECT_EQ(raster.rows, 3);
    // Half a cell is added to the south-west corner, since this origin is a cell centre: 500000 +
    // 5 and 6960000 + 5.
    EXPECT_DOUBLE_EQ(raster.originX, 500005.0);
    EXPECT_DOUBLE_EQ(raster.originY, 6960005.0);
    // The writer's -99999 has become the Geosoft dummy, and at the same index, so the row order is
    // kept too.
    EXPECT_EQ(raster.values.at(1), kGeosoftDummy);
    EXPECT_EQ(raster.values.at(11), 12.5f);
}

TEST(GridWriters, FailedWriteLeavesTheExistingGridAsItWas)
{
    QTemporaryDir dir;
    QString error;
    const QString path = dir.filePath(QStringLiteral("keep.ers"));
    ASSERT_TRUE(exportGridWithEpsg(request(path, 0, &kValues), &error));
    // The bytes of the good grid are kept here and compared after the failed overwrite.
    const QByteArray header = readAll(path);
    const QByteArray data = readAll(dir.filePath(QStringLiteral("keep")));

    // A folder where the header must go makes the final step fail.
    const QString blocked = dir.filePath(QStringLiteral("blocked.NC"));
    // The folder inside makes the blocking folder non-empty, so it cannot simply be removed or
    // replaced by a file.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    EXPECT_FALSE(exportGridWithEpsg(request(blocked, 1, &kValues), &error));
    EXPECT_TRUE(error.startsWith(QLatin1String("Failed to finalize output: "))) << qPrintable(error);

    QList<float> other = kValues;
    // Differs from the stored grid, so a data file replaced by mistake would not compare equal.
    other[0] = 42.0f;
    GridWriteRequest bad = request(path, 0, &other);
    // A positive code gets past the check that turns away 0 and -1, and fails later, when the
    // reference is imported.
    bad.epsg = 999999;
    EXPECT_FALSE(exportGridWithEpsg(bad, &error));
    EXPECT_EQ(error, QStringLiteral("Failed to import EPSG:999999"));
    EXPECT_EQ(readAll(path), header);
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("keep"))), data);
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Files only, so the blocking folder is not listed; what remains are the three files of the
    // first grid.
    EXPECT_EQ(left, (QStringList{QStringLiteral("keep"), QStringLiteral("keep.ers"), QStringLiteral("keep.ers.aux.xml")}));
}
