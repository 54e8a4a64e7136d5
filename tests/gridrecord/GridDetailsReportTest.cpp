#include "gridrecord/GridDetailsReport.h"
#include "gridrecord/GridRecord.h"
#include "GridFixtures.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>

#include <limits>

namespace {

grid::GridRecord detailsLattice(const QString& path, int columns, int rows, const QList<float>& values)
{
    grid::GridRecord r;
    r.name = QFileInfo(path).fileName();
    r.path = path;
    r.rasterCells = gridtest::northUpLattice(1000.0, 5000.0, 10.0, 20.0, columns, rows, values);
    r.cells = r.rasterCells.validCells();
    r.columns = columns;
    r.rows = rows;
    r.loaded = true;
    return r;
}

QString detailsBlock(grid::GridRecord* r, const std::optional<QString>& error = std::nullopt)
{
    QString text;
    QTextStream out(&text);
    grid::appendGridDetails(out, r, error);
    out.flush();
    return text;
}

// The value of the "  name;   value" line or the "name : value" statistics line.
QString detailsField(const QString& text, const QString& name)
{
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.startsWith(name + QLatin1Char(';')))
            return t.mid(name.size() + 1).trimmed();
        if (t.startsWith(name) && t.mid(name.size()).trimmed().startsWith(QLatin1Char(':')))
            return t.mid(t.indexOf(QLatin1Char(':')) + 1).trimmed();
    }
    return QStringLiteral("<missing>");
}

QByteArray geosoftHeader(quint32 elementWord, quint32 typeWord)
{
    QByteArray bytes(512, '\0');
    const quint32 words[5] = {elementWord, typeWord, 100, 3, 0};
    for (int i = 0; i < 5; ++i)
        qToLittleEndian<quint32>(words[i], bytes.data() + 4 * i);
    return bytes;
}

}  // namespace

TEST(GridDetailsReportTest, DetailLinesPadNamesToSixteenColumnsAndNumbersShowNa)
{
    QString text;
    QTextStream out(&text);
    grid::writeGridDetailLine(out, QStringLiteral("FifteenCharName"), QStringLiteral("v"));
    grid::writeGridDetailLine(out, QStringLiteral("XOrigin"), QStringLiteral("12"));
    grid::writeGridDetailLine(out, QStringLiteral("AVeryLongNameThatOverflows"), QStringLiteral("x"));
    out.flush();
    EXPECT_EQ(text, QStringLiteral("  FifteenCharName; v\n"
                                   "  XOrigin;         12\n"
                                   "  AVeryLongNameThatOverflows; x\n"));
    EXPECT_EQ(grid::formatGridDetailNumber(std::numeric_limits<double>::quiet_NaN(), 3), "n/a");
    EXPECT_EQ(grid::formatGridDetailNumber(-std::numeric_limits<double>::infinity(), 3), "n/a");
    EXPECT_EQ(grid::formatGridDetailNumber(12.7, 0), "13");
    EXPECT_EQ(grid::formatGridDetailNumber(1.5, 3), "1.500");
}

TEST(GridDetailsReportTest, StatisticsOfEmptySingleAndSmallGrids)
{
    const float nan = gridtest::kNaNf;
    struct Case {
        const char* name;
        QList<float> values;
        QString calcMin, mean, sd, cv, median, count, nulls;
    } cases[] = {
        // Decimals follow the values' spread: about five significant digits of the range.
        {"all empty", {nan, nan, nan, nan}, "n/a", "0.000", "0.000", "n/a", "n/a", "0", "4"},
        {"one value", {nan, 7.0f, nan, nan}, "7.000000000000", "7.000", "0.000", "0.00", "7.000", "1", "3"},
        {"one zero", {0.0f, nan, nan, nan}, "0.000000000000", "0.000", "0.000", "n/a", "0.000", "1", "3"},
        {"odd count", {10.0f, 20.0f, 30.0f, nan}, "10.000000000000", "20.000", "10.000", "50.00", "20.000", "3", "1"},
        {"even count", {10.0f, 20.0f, 30.0f, 40.0f}, "10.000000000000", "25.000", "12.910", "51.64", "25.000", "4", "0"},
        {"narrow spread", {195.936f, 213.848f, 205.0f, nan}, "195.936004638672", "204.928", "8.956", "4.37", "205.000",
         "3", "1"},
    };
    for (const Case& c : cases) {
        grid::GridRecord r = detailsLattice(QStringLiteral("/data/a.ers"), 2, 2, c.values);
        const QString text = detailsBlock(&r);
        EXPECT_EQ(detailsField(text, "CalcMinVal"), c.calcMin) << c.name;
        EXPECT_EQ(detailsField(text, "mean"), c.mean) << c.name;
        EXPECT_EQ(detailsField(text, "sd"), c.sd) << c.name;
        EXPECT_EQ(detailsField(text, "cv"), c.cv) << c.name;
        EXPECT_EQ(detailsField(text, "median"), c.median) << c.name;
        EXPECT_EQ(detailsField(text, "count"), c.count) << c.name;
        EXPECT_EQ(detailsField(text, "nulls"), c.nulls) << c.name;
    }
}

TEST(GridDetailsReportTest, StorageParserAndCompressionFromFileAndRecord)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString compressed = dir.filePath("comp.grd");
    const QString plain = dir.filePath("plain.grd");
    const QString odd = dir.filePath("odd.grd");
    ASSERT_TRUE(gridtest::writeFile(compressed, geosoftHeader(1028, 2)));
    ASSERT_TRUE(gridtest::writeFile(plain, geosoftHeader(4, 5)));
    ASSERT_TRUE(gridtest::writeFile(odd, geosoftHeader(2, 7)));
    struct Case {
        QString path;
        grid::GrdFlavor flavor;
        bool generated;
        QString note;
        QString storage, dataType, compression, type, parser;
    } cases[] = {
        {compressed, grid::GrdFlavor::Geosoft, false, {}, "4 (raw=1028)", "float (Geosoft real)", "Geosoft compressed",
         "Geosoft", "Geosoft GX API (compressed decode)"},
        {plain, grid::GrdFlavor::Geosoft, false, {}, "4", "double", "Geosoft uncompressed", "Geosoft", "GDAL"},
        {odd, grid::GrdFlavor::Geosoft, false, "Read by the LEGACY Geosoft fallback parser", "2", "type=7",
         "Geosoft uncompressed", "Geosoft", "Legacy Geosoft parser"},
        // A header that cannot be read keeps the defaults.
        {dir.filePath("missing.grd"), grid::GrdFlavor::Geosoft, false, {}, "4", "float", "n/a", "Geosoft", "GDAL"},
        {"/data/b.NC", grid::GrdFlavor::ErMapper, false, {}, "4", "float", "n/a", "netCDF", "GDAL"},
        {"/data/b.ers", grid::GrdFlavor::ErMapper, false, {}, "4", "float", "n/a", "ERMapper", "GDAL"},
        {"/data/b.grd", grid::GrdFlavor::Undetermined, false, {}, "4", "float", "n/a", "Unknown", "GDAL"},
        {"/data/b.nc", grid::GrdFlavor::NetCdf, true, {}, "4", "float", "n/a", "In-memory", "In-memory raster cache"},
    };
    for (const Case& c : cases) {
        grid::GridRecord r = detailsLattice(c.path, 2, 2, {1.0f, 2.0f, 3.0f, 4.0f});
        r.grdFlavor = c.flavor;
        r.generated = c.generated;
        r.loadNote = c.note;
        const QString text = detailsBlock(&r);
        EXPECT_EQ(detailsField(text, "cellStorage"), c.storage) << c.path.toStdString();
        EXPECT_EQ(detailsField(text, "dataType"), c.dataType) << c.path.toStdString();
        EXPECT_EQ(detailsField(text, "Compression"), c.compression) << c.path.toStdString();
        EXPECT_EQ(detailsField(text, "Storage Type"), c.type) << c.path.toStdString();
        EXPECT_EQ(detailsField(text, "Parser Used"), c.parser) << c.path.toStdString();
    }
}

TEST(GridDetailsReportTest, GeneratedGridReportMatchesGoldenText)
{
    grid::GridRecord r = detailsLattice(QStringLiteral("/data/mag.ers"), 3, 2, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, -99.0f});
    r.nullValues = {-99.0};
    r.grdFlavor = grid::GrdFlavor::ErMapper;
    r.dataMin = 1.0;
    r.dataMax = 5.0;
    r.rangeMin = 1.5;
    r.rangeMax = 4.5;
    QString blocks = detailsBlock(&r);
    grid::GridRecord failed = detailsLattice(QStringLiteral("/data/bad.grd"), 1, 1, {1.0f});
    blocks += detailsBlock(&failed, QStringLiteral("  cannot open  "));
    const QString expected = QStringLiteral(
        "GRID DETAILS\n"
        "------------\n"
        "Grid File Name:  mag.ers\n"
        "  Full Path;       /data/mag.ers\n"
        "  cellStorage;     4\n"
        "  dataType;        float\n"
        "  cellsPerLine;    3\n"
        "  NoLines;         2\n"
        "  Storage Type;    ERMapper\n"
        "  Parser Used;     GDAL\n"
        "  Compression;     n/a\n"
        "  xCellSize;       10.000000\n"
        "  yCellSize;       20.000000\n"
        "  XOrigin;         1000.000000\n"
        "  YOrigin;         4960.000000\n"
        "  ReadMinVal;      1.000000000000\n"
        "  ReadMaxVal;      5.000000000000\n"
        "  CalcMinVal;      1.000000000000\n"
        "  CalcMaxVal;      5.000000000000\n"
        "  Histogram File;  n/a\n"
        "  Hist Min Val;    1.500000000000\n"
        "  Hist Max Val;    4.500000000000\n"
        "\n"
        "Grid Ranges\n"
        "\tMin East: 1000.000000\tMax East: 1030.000000\n"
        "\tMin North: 4960.000000\tMax North: 5000.000000\n"
        "Image Ranges\n"
        "\tMin East: 995.000000\tMax East: 1035.000000\n"
        "\tMin North: 4950.000000\tMax North: 5010.000000\n"
        "\n---------------\n"
        "STATISTICS\n"
        "sum      :      15.0000\n"
        "sd       :       1.5811\n"
        "cv       :        52.70\n"
        "mean     :       3.0000\n"
        "median   :       3.0000\n"
        "min      :       1.0000\n"
        "max      :       5.0000\n"
        "range    :       4.0000\n"
        "outliers :            0\n"
        "count    :            5\n"
        "nulls    :            1\n"
        "\n---------------\n"
        "Grid File Name:  bad.grd\n"
        "  Full Path;       /data/bad.grd\n"
        "  LoadError;      cannot open\n"
        "\n---------------\n");
    EXPECT_EQ(grid::gridDetailsText(blocks), expected);
    EXPECT_EQ(grid::gridDetailsText(QString()),
              "GRID DETAILS\n------------\nNo visible grids are currently enabled in the list.\n");
}
