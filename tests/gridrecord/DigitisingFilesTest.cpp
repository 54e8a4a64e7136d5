// Polygon files of the grid window's Digitising panel: the OGR formats read back with OGR, the
// DXF bytes, the subset JSON reader, the save command's name rules and replacing files whole.
#include "gridrecord/DigitisingFiles.h"

#include "grid/PublishStagedOutputs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <limits>
#include <memory>

namespace {

using grid::DigitisingPath;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A file that cannot be opened and an empty file both give an empty array, so a comparison shows
// that a file exists only when the expected bytes are not empty.
QByteArray digitisingBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failure here ends
// the helper but not the calling test. The file is closed, and so flushed, when `f` goes out of
// scope, before the caller reads it.
void writeDigitisingText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A closed triangle given with its closing point, an open two-point path, a closed path of two
// points (too short), and a closed square with a NaN point.
QList<DigitisingPath> mixedPaths()
{
    // The second member is `open`, so false marks a closed path. Three of the four paths are fit
    // to write: the triangle with three distinct corners, the line with two points, and the
    // square, which still has four corners once the NaN point is gone.
    return {{{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, false},
            {{{1, 1}, {5, 6}}, true},
            {{{3, 3}, {4, 4}}, false},
            {{{20, 20}, {30, 20}, {kNan, 25}, {30, 30}, {20, 30}}, false}};
}

// Plain values copied from an OGR feature, so that they stay valid after the feature and its
// dataset are gone.
struct ReadFeature {
    int id = 0;
    OGRwkbGeometryType type = wkbUnknown;
    int points = 0;  // of the line or the exterior ring, closing point included
    bool closedOnFirst = false;
};

// The defaults for the types differ from what the tests expect of a written file (wkbNone and
// OFTString against wkbUnknown or wkbLineString and OFTInteger), so a file that did not open fails
// those checks. `hasReference` false is also the default and says nothing by itself about whether
// the file was read. `epsg` is 0 when the reference carries no code.
struct ReadLayer {
    QString name;
    OGRwkbGeometryType type = wkbNone;
    OGRFieldType idType = OFTString;
    bool hasReference = false;
    bool local = false;
    QString localName;
    double linearUnits = 0;
    int epsg = 0;
    std::vector<ReadFeature> features;
};

// Reads the first layer with GDAL directly and not with the grid readers, so that a writer is not
// checked by its own counterpart. The layer, its reference and its geometries belong to the
// dataset, which closes on return; everything the tests need is therefore copied into `out` as
// plain values.
ReadLayer readLayer(const QString& path)
{
    ReadLayer out;
    std::unique_ptr<GDALDataset> ds(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
    if (!ds || ds->GetLayerCount() < 1)
        return out;
    OGRLayer* layer = ds->GetLayer(0);
    out.name = QString::fromUtf8(layer->GetName());
    out.type = wkbFlatten(layer->GetGeomType());
    // GetFieldIndex gives -1 when there is no such field; `idType` then keeps its default and the
    // ids read as 0.
    const int idIndex = layer->GetLayerDefn()->GetFieldIndex("id");
    if (idIndex >= 0)
        out.idType = layer->GetLayerDefn()->GetFieldDefn(idIndex)->GetType();
    // GeoPackage ("Undefined geographic SRS") and TAB (non-earth) describe "no reference" with a
    // system of their own.
    const OGRSpatialReference* srs = layer->GetSpatialRef();
    if (srs && QString::fromUtf8(srs->GetName()).startsWith(QLatin1String("Undefined")))
        srs = nullptr;
    // With the pointer cleared above, a layer whose system only says "undefined" ends up like one
    // with no system at all: no reference, no units and code 0.
    if (srs) {
        out.local = srs->IsLocal();
        if (out.local)
            out.localName = QString::fromUtf8(srs->GetAttrValue("LOCAL_CS"));
        // A local system counts as a reference only under the name "Local Metres", so the
        // non-earth system of a TAB file does not pass for one. `localName` has to be filled
        // before this line.
        out.hasReference = srs->IsProjected() || srs->IsGeographic() || out.localName == "Local Metres";
        out.linearUnits = srs->GetLinearUnits();
        // A null key asks for the code of the whole system, not of one of its parts. The result is
        // null when there is none, which std::atoi must not be given.
        const char* code = srs->GetAuthorityCode(nullptr);
        out.epsg = code ? std::atoi(code) : 0;
    }
    // Each feature is owned by the loop variable and freed at the next step, so only values from
    // it go into `f`.
    for (auto& feature : *layer) {
        ReadFeature f;
        f.id = idIndex >= 0 ? feature->GetFieldAsInteger(idIndex) : 0;
        const OGRGeometry* g = feature->GetGeometryRef();
        // Flattening removes the Z and M variants, so the comparisons below need only the plain 2D
        // types. A feature without geometry is recorded as wkbUnknown with no points.
        f.type = g ? wkbFlatten(g->getGeometryType()) : wkbUnknown;
        const OGRSimpleCurve* curve = nullptr;
        // toPolygon and toLineString are downcasts that rely on the real type, which is why the
        // type is tested first. For polygons only the exterior ring is looked at. Any other type
        // leaves `curve` null and the point count at 0.
        if (f.type == wkbPolygon)
            curve = g->toPolygon()->getExteriorRing();
        else if (f.type == wkbLineString)
            curve = g->toLineString();
        if (curve) {
            f.points = curve->getNumPoints();
            // Exact comparison is right here, because a closing point repeats the first one and
            // both go through the same storage.
            f.closedOnFirst = curve->getX(0) == curve->getX(f.points - 1) && curve->getY(0) == curve->getY(f.points - 1);
        }
        out.features.push_back(f);
    }
    return out;
}

// Each test gets an instance of its own and with it a new temporary folder, which QTemporaryDir
// deletes at the end. Tests can therefore reuse file names without seeing each other's output.
class DigitisingFiles : public ::testing::Test {
protected:
    // GDAL can open and create nothing until its drivers are registered. Calling this again for
    // later tests does not register a driver twice.
    void SetUp() override { GDALAllRegister(); }
    // The publish hooks outlive a single test. gtest runs TearDown even after a failed ASSERT, so
    // a test that stops while its failing hook is set does not break the saves of the next one.
    void TearDown() override { processing::polygonclip::setPublishTestHooks({}); }
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

TEST_F(DigitisingFiles, OgrFormatsNumberWrittenPathsAndKeepTheirShapes)
{
    struct Case {
        const char* name;
        bool lines;  // every path a line string closed on its first point
        bool unknownType;
    };
    // A shapefile holds one geometry type per file, so closed paths and open lines have to share
    // line strings there, while the other two formats can mix polygons and lines under an unknown
    // layer type. The name q.SHP checks that the format is chosen without regard to the case of
    // the suffix.
    const Case cases[] = {{"p.gpkg", false, true}, {"p.tab", false, true}, {"p.shp", true, false},
                          {"q.SHP", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        int count = -1;
        ASSERT_TRUE(grid::exportDigitisingPaths(mixedPaths(), file(c.name), QString(), false, std::nullopt, &error,
                                                &count))
            << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(count, 3);
        const ReadLayer layer = readLayer(file(c.name));
        // Only the GeoPackage layer has a fixed name to check; in the other two formats the layer
        // is named after the file.
        if (QByteArray(c.name).endsWith(".gpkg")) {
            EXPECT_EQ(layer.name, "digitised_polygons");
        }
        EXPECT_EQ(layer.type, c.unknownType ? wkbUnknown : wkbLineString);
        EXPECT_EQ(layer.idType, OFTInteger);
        EXPECT_FALSE(layer.hasReference);
        ASSERT_EQ(layer.features.size(), 3u);
        // The short path takes no number; the closing repeat is written once; the NaN point is gone.
        const int ids[] = {1, 2, 3};
        const OGRwkbGeometryType closed = c.lines ? wkbLineString : wkbPolygon;
        const OGRwkbGeometryType types[] = {closed, wkbLineString, closed};
        const int points[] = {4, 2, 5};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(layer.features[i].id, ids[i]) << i;
            EXPECT_EQ(layer.features[i].type, types[i]) << i;
            EXPECT_EQ(layer.features[i].points, points[i]) << i;
        }
        EXPECT_TRUE(layer.features[0].closedOnFirst);
        EXPECT_FALSE(layer.features[1].closedOnFirst);
    }
}

TEST_F(DigitisingFiles, CoordinateReferencesAndRefusals)
{
    const QList<DigitisingPath> triangle{{{{0, 0}, {10, 0}, {10, 10}}, false}};
    QString error;
    ASSERT_TRUE(grid::exportDigitisingPaths(triangle, file("mga.gpkg"), QStringLiteral("EPSG:28355"), false,
                                            std::nullopt, &error));
    EXPECT_EQ(readLayer(file("mga.gpkg")).epsg, 28355);
    // The number passed beside the text takes priority: 7855 ends up in the file, and the text
    // "whatever", which names no code, causes no refusal.
    ASSERT_TRUE(grid::exportDigitisingPaths(triangle, file("given.gpkg"), QStringLiteral("whatever"), false, 7855,
                                            &error));
    EXPECT_EQ(readLayer(file("given.gpkg")).epsg, 7855);
    // The local flag works with an empty reference text and writes a named local system whose unit
    // is one metre.
    ASSERT_TRUE(grid::exportDigitisingPaths(triangle, file("local.gpkg"), QString(), true, std::nullopt, &error));
    const ReadLayer local = readLayer(file("local.gpkg"));
    EXPECT_TRUE(local.local);
    EXPECT_EQ(local.localName, "Local Metres");
    EXPECT_DOUBLE_EQ(local.linearUnits, 1.0);

    // A text that names no code fails before anything is written; so do empty and too short sets.
    struct Refusal {
        QList<DigitisingPath> paths;
        const char* name;
        QString crs;
        QString message;
    };
    // Each path falls short in its own way: a closed one with two points where three are needed,
    // an open one with a single point, and an open one with two points of which one is NaN. The
    // last shows that points are counted after the non-finite ones are removed.
    const QList<DigitisingPath> shortOnes{{{{0, 0}, {1, 1}}, false}, {{{5, 5}}, true}, {{{kNan, 1}, {2, 2}}, true}};
    // The message for the unknown reference quotes the text without its outer spaces. A list with
    // no paths and a list with no usable path give different messages, and the second is checked
    // for every format because the writers differ.
    const Refusal refusals[] = {
        {triangle, "nocode.gpkg", QStringLiteral(" GRS 1980 datum "),
         QStringLiteral("Unable to use coordinate reference: GRS 1980 datum")},
        {{}, "empty.gpkg", QString(), QStringLiteral("No digitising paths to export.")},
        {shortOnes, "short.gpkg", QString(), QStringLiteral("No valid polygons were exported.")},
        {shortOnes, "short.shp", QString(), QStringLiteral("No valid polygons were exported.")},
        {shortOnes, "short.tab", QString(), QStringLiteral("No valid polygons were exported.")},
        {shortOnes, "short.dxf", QString(), QStringLiteral("No valid polygons were exported.")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(grid::exportDigitisingPaths(r.paths, file(r.name), r.crs, false, std::nullopt, &error));
        // `error` is reused from row to row, so the exact match also shows that a refusal replaces
        // the earlier text and does not add to it.
        EXPECT_EQ(error, r.message);
        EXPECT_FALSE(QFileInfo::exists(file(r.name)));
    }
    // Nothing staged is left behind by the refusals.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".tessaron-stage-*")}, QDir::Dirs | QDir::Hidden).isEmpty());
}

TEST_F(DigitisingFiles, DxfBytesAndReadBack)
{
    // The first path repeats its start at the end. The writer must drop that point, because the
    // closed flag of the polyline already stands for it.
    const QList<DigitisingPath> paths{{{{0, 0}, {2.5, 0}, {2.5, -0.75}, {0, 0}}, false}, {{{0.1, 12.5}, {100, 1}}, true}};
    QString error;
    int count = 0;
    // The capital suffix still goes to the own writer, and no reference is asked of it.
    ASSERT_TRUE(grid::exportDigitisingPaths(paths, file("d.DXF"), QStringLiteral("not a code"), false, std::nullopt,
                                            &error, &count))
        << error.toStdString();
    EXPECT_EQ(count, 2);
    // Comparing bytes pins the line ends, the order of the groups and the text of the numbers. The
    // extents span both paths: the smallest y, -0.75, comes from the first, while the largest x,
    // 100, and the largest y, 12.5, come from the second. Flag 70 is 1 for the closed path, which
    // has three vertices, and 0 for the open one.
    const QByteArray expected = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n"
                                "9\n$EXTMIN\n10\n0\n20\n-0.75\n30\n0.0\n9\n$EXTMAX\n10\n100\n20\n12.5\n30\n0.0\n"
                                "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
                                "0\nPOLYLINE\n8\n0\n66\n1\n70\n1\n"
                                "0\nVERTEX\n8\n0\n10\n0\n20\n0\n30\n0.0\n"
                                "0\nVERTEX\n8\n0\n10\n2.5\n20\n0\n30\n0.0\n"
                                "0\nVERTEX\n8\n0\n10\n2.5\n20\n-0.75\n30\n0.0\n"
                                "0\nSEQEND\n8\n0\n"
                                "0\nPOLYLINE\n8\n0\n66\n1\n70\n0\n"
                                "0\nVERTEX\n8\n0\n10\n0.1\n20\n12.5\n30\n0.0\n"
                                "0\nVERTEX\n8\n0\n10\n100\n20\n1\n30\n0.0\n"
                                "0\nSEQEND\n8\n0\n"
                                "0\nENDSEC\n0\nEOF\n";
    EXPECT_EQ(digitisingBytes(file("d.DXF")), expected);

    // The polylines read back: the closed one as a ring of three corners.
    const QList<DigitisingPath> read = grid::readDigitisingFile(file("d.DXF"), &error);
    ASSERT_EQ(read.size(), 2) << error.toStdString();
    EXPECT_FALSE(read[0].open);
    EXPECT_EQ(read[0].points, (QList<QPointF>{{0, 0}, {2.5, 0}, {2.5, -0.75}}));
    EXPECT_TRUE(read[1].open);
    EXPECT_EQ(read[1].points.size(), 2);

    // Numbers carry no trailing zeros and no exponent. -1e-14 is below half of the twelfth
    // decimal, so it rounds to zero and must also lose its sign.
    const struct {
        double value;
        const char* text;
    } numbers[] = {{0.1, "0.1"}, {2, "2"}, {2.50, "2.5"}, {-0.75, "-0.75"}, {12.5, "12.5"}, {100, "100"},
                   {0, "0"},     {-3.25, "-3.25"}, {-1e-14, "0"}, {1234567.125, "1234567.125"}};
    for (const auto& n : numbers)
        EXPECT_EQ(grid::formatDxfNumber(n.value), QLatin1String(n.text)) << n.value;
}

// The fast number path against the general conversion it stands for: survey coordinates,
// small and negative values, values one rounding step either side of a decimal, and exact ties
// at the twelfth decimal (2^-13 = 0.0001220703125), which round to the even digit.
TEST_F(DigitisingFiles, DxfNumbersMatchTheGeneralConversion)
{
    // Formats with twelve fixed decimals and then trims. 400 characters are enough for any double:
    // the largest has 309 digits before the point, plus a sign, the point and the decimals.
    const auto reference = [](double value) {
        char buffer[400];
        char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 12).ptr;
        // The point is always there and stops this loop, so zeros of the whole part survive:
        // 100.000000000000 is cut to "100." and then to "100".
        while (end > buffer && end[-1] == '0')
            --end;
        if (end > buffer && end[-1] == '.')
            --end;
        QString text = QString::fromLatin1(buffer, end - buffer);
        // A tiny negative value is trimmed to "-0" and has to come out as "0".
        return text == QLatin1String("-0") ? QStringLiteral("0") : text;
    };
    // These are edges picked by hand: both zeros, values at and just under half of the last
    // decimal (5e-13), a carry through all the nines into the whole part (0.9999999999995), and
    // sizes up to 1e300, whose whole part does not fit in 64 bits.
    std::vector<double> values{0.0, -0.0, 1e-13, -1e-13, 5e-13, 4.9999999999e-13, 0.9999999999995, 0.99999999999949,
                               999999999999999.9, 1e15, -1e15, 123456789012345678.0, 1e300, -2.5e-300,
                               std::numeric_limits<double>::denorm_min(), 7000000.000000000931, 0.1, 0.3};
    // The numerators are the odd numbers from -39 to 41. An odd multiple of 2^-13 has exactly
    // thirteen decimals and ends in 5, hence a tie. An even one would need twelve decimals at most
    // and test no rounding.
    for (int k = -20; k <= 20; ++k)
        values.push_back(std::ldexp(double(2 * k + 1), -13));
    // The fixed seed gives the same engine output on every run, so a failing value comes up again.
    std::mt19937_64 engine(0x9E3779B97F4A7C15ULL);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto random = [&] { return unit(engine); };
    for (int i = 0; i < 20000; ++i) {
        // The power of ten runs from -6 to 13, so values range from tiny ones to just under 5e12
        // in size, with either sign. Each is followed by its next larger double and by a copy
        // rounded to four decimals, which is how typed coordinates look.
        const double v = (random() - 0.5) * std::pow(10.0, int(random() * 20) - 6);
        values.push_back(v);
        values.push_back(std::nextafter(v, 1e300));
        values.push_back(std::round(v * 1e4) / 1e4);
    }
    // Stops at the first difference, since thousands of similar failures would follow. The
    // hexadecimal form shows the exact double, which a rounded decimal could hide.
    for (double v : values)
        ASSERT_EQ(grid::formatDxfNumber(v), reference(v)) << std::hexfloat << v;
}

// Our own DXF files are read without GDAL; what comes back must be what GDAL's reader gives.
TEST_F(DigitisingFiles, OwnDxfReaderMatchesGdal)
{
    // The second set has a later use: the loop writes it as own1.dxf, and the foreign files
    // further down are made from that file. Keep it at index 1.
    const QList<QList<DigitisingPath>> sets{
        mixedPaths(),
        // Repeated inner points, an open path ending on its first point, survey coordinates with
        // long decimals, negative and tiny values.
        {{{{500000.123456789, 7000000.987654321}, {500010.5, 7000000.25}, {500010.5, 7000000.25}, {500003, 7000020}},
          false},
         {{{1, 1}, {2, 3}, {4, 1}, {1, 1}}, true},
         {{{-0.000001, -1e-9}, {-12345.678, 0.5}, {3e-13, 8}}, true},
         {{{7, 7}, {7, 7}}, true}},
    };
    for (qsizetype s = 0; s < sets.size(); ++s) {
        SCOPED_TRACE(s);
        const QString path = file(QStringLiteral("own%1.dxf").arg(s));
        QString error;
        ASSERT_TRUE(grid::writeDigitisingDxf(sets[s], path, &error)) << error.toStdString();
        // An empty optional means "not a file of our own writer" and is different from an empty
        // list of paths.
        const std::optional<QList<DigitisingPath>> own = grid::readWrittenDigitisingDxf(path);
        ASSERT_TRUE(own);
        // Calls the GDAL reader by name. readDigitisingFile may choose the fast reader for this
        // file, and the fast reader would then be compared with itself.
        const QList<DigitisingPath> gdal = grid::readDigitisingVectorFile(path, &error);
        ASSERT_EQ(own->size(), gdal.size());
        for (qsizetype i = 0; i < gdal.size(); ++i) {
            EXPECT_EQ((*own)[i].open, gdal[i].open) << i;
            // QPointF compares with a small tolerance, so this is agreement up to rounding and not
            // bit for bit.
            EXPECT_EQ((*own)[i].points, gdal[i].points) << i;
        }
        EXPECT_EQ(grid::readDigitisingFile(path, &error).size(), gdal.size());
    }

    // Any other DXF goes to GDAL: line ends of another system, a lightweight polyline, a layer
    // of another name, a file cut short.
    QByteArray ours;
    {
        QFile f(file(QStringLiteral("own1.dxf")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ours = f.readAll();
    }
    const QByteArray lw = "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n0\n90\n3\n70\n1\n10\n0\n20\n0\n10\n4\n20\n0\n"
                          "10\n4\n20\n3\n0\nENDSEC\n0\nEOF\n";
    // Each row changes one thing that the fast reader relies on. -1 means that the result from
    // GDAL is left open and only the refusal of the fast reader is checked; this is the row cut
    // off before the end mark of the first polyline. The two rows made from the whole file expect
    // three paths, although the set behind it lists four.
    const struct {
        const char* name;
        QByteArray bytes;
        qsizetype gdalPaths;
    } foreign[] = {
        {"crlf.dxf", QByteArray(ours).replace("\n", "\r\n"), 3},
        {"lw.dxf", lw, 1},
        {"layer.dxf", QByteArray(ours).replace("POLYLINE\n8\n0\n", "POLYLINE\n8\nEDGE\n"), 3},
        {"cut.dxf", ours.left(ours.indexOf("SEQEND")), -1},
    };
    for (const auto& f : foreign) {
        SCOPED_TRACE(f.name);
        writeDigitisingText(file(f.name), f.bytes);
        // The fast reader has to refuse the whole file. If it returned the paths read so far,
        // readDigitisingFile could not tell that GDAL should take over.
        EXPECT_FALSE(grid::readWrittenDigitisingDxf(file(f.name)));
        QString error;
        const QList<DigitisingPath> read = grid::readDigitisingFile(file(f.name), &error);
        if (f.gdalPaths >= 0) {
            EXPECT_EQ(read.size(), f.gdalPaths) << error.toStdString();
        }
    }
}

TEST_F(DigitisingFiles, OgrRoundTripKeepsPointsAndFlags)
{
    // The closed path is given without a closing point. The writer adds one and the reader takes
    // it off again, so three points are expected back for both paths, and only the flag tells them
    // apart.
    const QList<DigitisingPath> paths{{{{500000, 7000000}, {500100, 7000000}, {500100, 7000100}}, false},
                                      {{{500010, 7000010}, {500050, 7000060}, {500090, 7000020}}, true}};
    for (const char* name : {"r.gpkg", "r.tab", "r.shp"}) {
        SCOPED_TRACE(name);
        QString error;
        ASSERT_TRUE(grid::exportDigitisingPaths(paths, file(name), QStringLiteral("EPSG:28355"), false, std::nullopt,
                                                &error))
            << error.toStdString();
        const QList<DigitisingPath> read = grid::readDigitisingFile(file(name), &error);
        ASSERT_EQ(read.size(), 2) << error.toStdString();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(read[i].open, paths[i].open) << i;
            ASSERT_EQ(read[i].points.size(), 3) << i;
            for (int k = 0; k < 3; ++k) {
                // The tolerance of a millionth of a unit leaves a format room to round a
                // coordinate when it stores it.
                EXPECT_NEAR(read[i].points[k].x(), paths[i].points[k].x(), 1e-6);
                EXPECT_NEAR(read[i].points[k].y(), paths[i].points[k].y(), 1e-6);
            }
        }
    }
}

TEST_F(DigitisingFiles, ReplacingAFileIsWholeOrNothing)
{
    const QList<DigitisingPath> first{{{{0, 0}, {10, 0}, {10, 10}}, false}};
    const QList<DigitisingPath> second{{{{0, 0}, {20, 0}, {20, 20}}, false}, {{{1, 1}, {2, 2}}, true}};
    QString error;
    for (const char* name : {"keep.gpkg", "keep.shp", "keep.tab"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(grid::exportDigitisingPaths(first, file(name), QStringLiteral("EPSG:28355"), false, std::nullopt,
                                                &error));
        // The three names share the base "keep", so from the second pass on the snapshot also
        // holds the files of the formats saved before. A failed save must leave those alone as
        // well.
        const QString base = QFileInfo(file(name)).completeBaseName();
        // Keyed by file name, so the comparison below also notices a file that was added or went
        // missing, not only changed bytes.
        QMap<QString, QByteArray> before;
        for (const QString& f : QDir(dir.path()).entryList({base + QStringLiteral(".*")}, QDir::Files))
            before.insert(f, digitisingBytes(file(f)));
        // The move into place fails: the earlier set stays byte for byte, nothing temporary is left.
        processing::polygonclip::setPublishTestHooks(
            {{}, [](const QString& from, const QString&) { return from.contains(QLatin1String(".tessaron-stage-")); }});
        // The hook above answers true for a move out of a staging folder, and that makes the move
        // fail. By then the new files have been written in full, so this tests the last step of a
        // save and not the writing.
        EXPECT_FALSE(grid::exportDigitisingPaths(second, file(name), QString(), false, std::nullopt, &error));
        EXPECT_FALSE(error.isEmpty());
        // The real replacement below publishes through the same hook and would fail too if it were
        // still set.
        processing::polygonclip::setPublishTestHooks({});
        QMap<QString, QByteArray> after;
        for (const QString& f : QDir(dir.path()).entryList({base + QStringLiteral(".*")}, QDir::Files))
            after.insert(f, digitisingBytes(file(f)));
        EXPECT_EQ(after, before);
        // Hidden folders are listed as well, because the name of a staging folder starts with a
        // dot.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        // A successful replacement drops the old set's .prj when the new one has no reference.
        ASSERT_TRUE(grid::exportDigitisingPaths(second, file(name), QString(), false, std::nullopt, &error));
        // Two features can only come from `second`, as `first` has a single path.
        EXPECT_EQ(readLayer(file(name)).features.size(), 2u);
        EXPECT_FALSE(readLayer(file(name)).hasReference);
    }

    // The DXF writer commits whole: a folder where its file must go fails and leaves the folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.dxf")));
    EXPECT_FALSE(grid::writeDigitisingDxf(first, file("taken.dxf"), &error));
    EXPECT_EQ(error, QStringLiteral("Unable to create output: %1").arg(QDir::toNativeSeparators(file("taken.dxf"))));
    EXPECT_TRUE(QFileInfo(file("taken.dxf")).isDir());
}

TEST_F(DigitisingFiles, SavesReplaceOnlyTheirOwnEarlierSet)
{
    const QList<DigitisingPath> triangle{{{{0, 0}, {10, 0}, {10, 10}}, false}};
    // Used as the content of every file that was there before the save. It is not valid content
    // for a companion file such as .dbf or .shx, and its exact bytes show afterwards whether a
    // file was touched.
    const QByteArray gdf = "DATA 800010 1.0 2.0\n";
    const QString mga = QStringLiteral("EPSG:28355");
    struct Case {
        const char* output;
        QStringList present;  // files of someone else, there before the save
        QStringList foreign;  // what the save must refuse to replace
    };
    // Only files that the save itself would write count as foreign: .dat for a TAB, and .dbf, .shx
    // and .prj for a shapefile. Neighbours with the same base name, such as .ind, .qix, .cpg or
    // .prj.bak, do not clash and must survive. The last row shows that the case of the target name
    // matters: for LINES.SHP the clash is LINES.SHX and not lines.shx.
    const Case cases[] = {
        {"survey.tab", {"survey.dat"}, {"survey.dat"}},
        {"survey.tab", {"survey.ind", "survey.txt"}, {}},
        {"lines.shp", {"lines.dbf", "lines.qix"}, {"lines.dbf"}},
        {"lines.shp", {"lines.prj", "lines.qix", "lines.cpg", "lines.prj.bak"}, {"lines.prj"}},
        {"LINES.SHP", {"LINES.SHX", "lines.shx"}, {"LINES.SHX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // The rows share base names, so files left from one row would look like an earlier set in
        // the next. The folder itself is removed too and has to be made again, since QTemporaryDir
        // creates it only once.
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        for (const QString& name : c.present)
            writeDigitisingText(file(name), gdf);
        QStringList foreignPaths;
        for (const QString& name : c.foreign)
            foreignPaths << file(name);
        // Joining the full paths compares their order as well, and std::string lets gtest print
        // them in readable form.
        EXPECT_EQ(grid::digitisingSaveClashes(file(c.output)).foreign.join(" ").toStdString(),
                  foreignPaths.join(" ").toStdString());

        QString error;
        // Without consent the refusal comes before any change: every file present keeps its bytes,
        // including those that do not clash, and the main file is not created.
        if (!c.foreign.isEmpty()) {
            EXPECT_FALSE(grid::exportDigitisingPaths(triangle, file(c.output), mga, false, std::nullopt, &error));
            EXPECT_TRUE(error.startsWith(QStringLiteral("Not saved: these files are not part of an earlier ")))
                << error.toStdString();
            for (const QString& name : c.present)
                EXPECT_EQ(digitisingBytes(file(name)), gdf) << name.toStdString();
            EXPECT_FALSE(QFileInfo::exists(file(c.output)));
        }
        // Agreed to (or nothing foreign): the save goes ahead and removes nothing it does not write.
        ASSERT_TRUE(grid::exportDigitisingPaths(triangle, file(c.output), mga, false, std::nullopt, &error, nullptr,
                                                foreignPaths))
            << error.toStdString();
        // The list passed as the last argument is the consent to replace exactly these files.
        // Reading one feature back shows that the planted text in a companion file has given way
        // to real content.
        EXPECT_EQ(readLayer(file(c.output)).features.size(), 1u);
        for (const QString& name : c.present) {
            // The foreign files are left out here because the caller agreed to lose them.
            if (!c.foreign.contains(name)) {
                EXPECT_EQ(digitisingBytes(file(name)), gdf) << name.toStdString();
            }
        }
        // The earlier set of the same format is ours to replace: no question, no refusal.
        EXPECT_TRUE(grid::digitisingSaveClashes(file(c.output)).foreign.isEmpty());
        // `existing` still reports the files about to be replaced, so a caller can mention them
        // even when nothing is foreign.
        EXPECT_FALSE(grid::digitisingSaveClashes(file(c.output)).existing.isEmpty());
        EXPECT_TRUE(grid::exportDigitisingPaths(triangle, file(c.output), mga, false, std::nullopt, &error))
            << error.toStdString();
        // Beside an earlier set, an index or other file the save does not write stays too.
        for (const QString& name : c.present) {
            if (!c.foreign.contains(name)) {
                EXPECT_EQ(digitisingBytes(file(name)), gdf) << "after replacing: " << name.toStdString();
            }
        }
    }
}

TEST_F(DigitisingFiles, SubsetJsonTable)
{
    // A missing schema is accepted, and a given one is trimmed but compared with regard to case.
    // The "points" list is used when "polygons" is empty. A repeated closing point is dropped, so
    // four points become three. In string.json the coordinate "0" is text and not a number; that
    // point is lost, two remain, and the file has no valid polygon. Rows with 0 polygons are the
    // ones expected to fail.
    const struct {
        const char* name;
        QByteArray json;
        int polygons;
        int firstPoints;
        QString error;  // %1 is the file's path
    } cases[] = {
        {"noschema.json", R"({"polygons":[[[0,0],[1,0],[1,1]]]})", 1, 3, {}},
        {"schema.json",
         R"({"schema":" tessaron.project-subset.polygon.v1 ","polygons":[[{"east":0,"north":0},{"east":5,"north":0},{"east":5,"north":5}],[[9,9],[10,9],[10,10]]]})",
         2, 3, {}},
        {"case.json", R"({"schema":"Tessaron.project-subset.polygon.v1","polygons":[[[0,0],[1,0],[1,1]]]})", 0, 0,
         QStringLiteral("Unsupported subset schema in %1: Tessaron.project-subset.polygon.v1")},
        {"points.json", R"({"polygons":[],"points":[[0,0],[2,0],[2,2]]})", 1, 3, {}},
        {"closing.json", R"({"polygons":[[[0,0],[4,0],[4,4],[0,0]]]})", 1, 3, {}},
        {"string.json", R"({"polygons":[[[0,0],[4,"0"],[4,4]]]})", 0, 0,
         QStringLiteral("Subset JSON must contain at least one polygon with three or more valid points.")},
        {"array.json", R"([1,2,3])", 0, 0, QStringLiteral("Invalid subset JSON in %1: ")},
        {"broken.json", R"({"polygons":)", 0, 0, QStringLiteral("Invalid subset JSON in %1: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeDigitisingText(file(c.name), c.json);
        QString error;
        const QList<DigitisingPath> read = grid::readDigitisingFile(file(c.name), &error);
        // Has to be an ASSERT, because first() below must not be called on an empty list.
        ASSERT_EQ(read.size(), c.polygons);
        if (c.polygons > 0) {
            EXPECT_EQ(read.first().points.size(), c.firstPoints);
            EXPECT_FALSE(read.first().open);
            EXPECT_TRUE(error.isEmpty());
        } else {
            // Only the texts with a %1 take the path, as QString::arg warns when there is no
            // marker to fill. Comparing just the start lets the "Invalid subset JSON" rows ignore
            // the detail that follows the colon.
            const QString expected =
                c.error.contains(QLatin1String("%1")) ? c.error.arg(QDir::toNativeSeparators(file(c.name))) : c.error;
            EXPECT_TRUE(error.startsWith(expected)) << error.toStdString();
        }
    }
    QString error;
    // The capital suffix still leads to the JSON reader, as the wording of the message shows.
    EXPECT_TRUE(grid::readDigitisingFile(file("missing.JSON"), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Failed to open subset JSON: %1").arg(QDir::toNativeSeparators(file("missing.JSON"))));
}

TEST(DigitisingSaveNames, TypesFiltersAndExtensions)
{
    // The type is trimmed and compared without regard to case. An unknown or empty type falls back
    // to GeoPackage, so a bad stored setting still gives a usable one.
    const struct {
        const char* text;
        const char* type;
    } normal[] = {{" TAB ", "tab"}, {"shp", "shp"}, {"Dxf", "dxf"}, {"kml", "gpkg"}, {"", "gpkg"}};
    for (const auto& n : normal)
        EXPECT_EQ(grid::normalizeDigitisingSaveType(QLatin1String(n.text)), QLatin1String(n.type)) << n.text;
    // The chosen type moves to the front, the others keep their usual order, and "All files" stays
    // last.
    EXPECT_EQ(grid::digitisingSaveFilters(QStringLiteral("shp")),
              (QStringList{"ESRI Shapefile (*.shp)", "GeoPackage (*.gpkg)", "MapInfo TAB (*.tab)", "AutoCAD DXF (*.dxf)",
                           "All files (*)"}));
    // A suffix that can be saved wins over the filter: x.SHP stays a shapefile under the
    // GeoPackage filter. Any other suffix leaves the choice to the filter, and so does .json,
    // which can be read but not saved. "All files" names no format and gives .gpkg.
    const struct {
        const char* path;
        const char* filter;
        const char* extension;
    } names[] = {{"/d/x", "MapInfo TAB (*.tab)", ".tab"},
                 {"/d/x.SHP", "GeoPackage (*.gpkg)", ".shp"},
                 {"/d/x.txt", "GeoPackage (*.gpkg)", ".gpkg"},
                 {"/d/x.json", "GeoPackage (*.gpkg)", ".gpkg"},
                 {"/d/x", "AutoCAD DXF (*.dxf)", ".dxf"},
                 {"/d/x", "All files (*)", ".gpkg"}};
    for (const auto& n : names)
        EXPECT_EQ(grid::digitisingSaveExtension(QLatin1String(n.path), QLatin1String(n.filter)),
                  QLatin1String(n.extension))
            << n.path << " " << n.filter;
    // The space after the suffix is ignored, as it is in a type name.
    EXPECT_EQ(grid::digitisingSaveTypeFromPath(QStringLiteral("/d/a.TAB ")), QStringLiteral("tab"));
    // This question is about reading, so .json counts here although it is not a type for saving.
    EXPECT_TRUE(grid::isDigitisingFilePath(QStringLiteral("/d/a.JSON")));
    EXPECT_FALSE(grid::isDigitisingFilePath(QStringLiteral("/d/a.grd")));
}

}  // namespace
