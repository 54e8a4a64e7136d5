/*
 * Checks the text files written for a resistivity section: the grid specification, the station
 * list, the baseline list and the CSV. The layout tests compare exact bytes, fields and column
 * positions, because readers depend on them. The last test runs the whole chain: a generated line
 * becomes cells, the cells a raster, the raster and line three files, and the SCT import turns
 * those back into a line that must match the raster. All output goes to a QTemporaryDir, which
 * removes it when the test ends.
 */
#include "processing/SectionFiles.h"

#include "core/Line.h"
#include "core/Nan.h"
#include "datareaders/SctSection.h"
#include "heatmap/SectionCells.h"
#include "processing/SectionGeometry.h"
#include "processing/SectionRaster.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using core::kNaN;
using namespace processing;
using sectiontest::fileBytes;

// Splitting text that ends in a line feed leaves an empty last element, which is checked and
// dropped. An empty file also splits into one empty element, so last() is valid there and the
// result is an empty list.
QList<QByteArray> fileLines(const QString& path)
{
    QList<QByteArray> lines = fileBytes(path).split('\n');
    EXPECT_TRUE(lines.last().isEmpty()) << "every line ends in a line feed";
    lines.removeLast();
    return lines;
}

// Fields of a line split at runs of blanks.
QStringList fieldsOf(const QByteArray& line)
{
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

// The raster covers x from 100 to 100 + 50 × 10 = 600 and elevations from 300 down to 300 - 40 × 5
// = 100. The specification test expects these four limits.
SectionRaster exampleRaster()
{
    SectionRaster raster;
    raster.originX = 100;
    raster.columns = 50;
    raster.cellWidth = 10;
    raster.originY = 300;
    raster.rows = 40;
    raster.cellHeight = 5;
    return raster;
}

// A generated line: 60 stations 25 m apart on a bearing of 60 degrees, a rolling ground and
// 12 CDI layers whose resistivity grows with depth and varies along the line.
core::Line generatedLine()
{
    // Bearings run clockwise from north, so the sine gives the easting and the cosine the
    // northing: each 25 m step moves about 21.65 m east and 12.5 m north.
    core::Line line;
    line.name = QStringLiteral("Line 1020");
    line.id = QStringLiteral("L1020");
    for (int i = 0; i < 60; ++i) {
        core::Station s;
        s.station = 5000 + 25.0 * i;
        s.easting = 400000 + 25.0 * i * std::sin(M_PI / 3);
        s.northing = 7000000 + 25.0 * i * std::cos(M_PI / 3);
        s.rl = 320 + 8 * std::sin(i / 9.0);
        // The running top stays a double while each bottom is stored as a float, so rounding does
        // not add up from layer to layer.
        double top = s.rl;
        for (int k = 0; k < 12; ++k) {
            const double thickness = 4 + 1.5 * k;
            s.layers.append(core::CdiLayer{top, float(top - thickness), float(10 + 3 * k + 20 * std::cos(i / 7.0 + k))});
            top -= thickness;
        }
        line.stations.append(s);
    }
    line.updateGeometry();
    return line;
}

TEST(SectionFiles, SpecificationLayout)
{
    QTemporaryDir dir;
    core::Line line;
    // Without an azimuth on the line, the expected 180 can come only from the end points.
    line.azimuthDegrees = kNaN;
    SectionEndpoints endpoints;
    endpoints.startEast = 1234567.123456789;
    endpoints.startNorth = 7000000;
    endpoints.endEast = 1234567.123456789;
    endpoints.endNorth = 6999000;  // due south
    endpoints.valid = true;
    const QString path = dir.filePath("a.sct");
    // The old text shows that a successful write clears the message.
    QString error = QStringLiteral("old");
    // Day and month names stay English whatever the user's locale.
    const QLocale previous;
    // The default locale belongs to the whole process. The result is kept in a variable and the
    // locale restored before the first ASSERT, since a failing ASSERT returns from the test at
    // once and would leave later tests in German.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const bool written = writeSectionGridSpecifications(path, QStringLiteral("L1 resistivity"), QStringLiteral("a.grd"),
                                               QStringLiteral("a.stn"), exampleRaster(), line, endpoints, 2, true, &error);
    QLocale::setDefault(previous);
    ASSERT_TRUE(written);
    EXPECT_TRUE(error.isEmpty());
    const QList<QByteArray> lines = fileLines(path);
    ASSERT_EQ(lines.size(), 10);
    const QString date = QLocale(QLocale::English).toString(QDate::currentDate(), QStringLiteral("dddd, d MMMM yyyy"));
    EXPECT_EQ(QString::fromUtf8(lines[0]), QStringLiteral("[Section Grid Specifications] Version 5.3 ") + date);
    EXPECT_EQ(lines[1], QByteArray("1             1             -99999        -99999        -99999        -99999        "
                                   "2             1             0             2             16777088      "));
    // Eleven fields of 14 characters make 154: the last field is padded too.
    EXPECT_EQ(lines[1].size(), 154);
    EXPECT_EQ(lines[2], "L1 resistivity");
    EXPECT_EQ(lines[3], "a.grd");
    EXPECT_TRUE(lines[4].isEmpty());
    EXPECT_TRUE(lines[5].isEmpty());
    EXPECT_EQ(lines[6], " |  | ");
    // The easting is cut to 15 significant digits, which makes 16 characters with the point. It
    // starts at column 28 and ends at 44, past the stop at 42, so the northing begins at 56. The
    // bearing is 180 because the northing falls while the easting stays the same.
    EXPECT_EQ(fieldsOf(lines[7]), (QStringList{"100", "600", "1234567.12345679", "7000000", "180", "300", "100", "300",
                                               "0", "1", "90"}));
    // A 16-character field pushes the next one to the following 14-column stop.
    EXPECT_EQ(lines[7].indexOf("7000000"), 56);
    EXPECT_EQ(lines[8], "a.stn");
    EXPECT_EQ(lines[9], QByteArray("2             1             2             3             4             1             "
                                   "0             0             0             0             1             0             "
                                   "1             1"));
    // Thirteen padded fields of 14 characters and a single last digit make 183; here the last
    // field is not padded.
    EXPECT_EQ(lines[9].size(), 183);

    // Without end points, station origin or located station: -99999 origins and the line's azimuth or 0.
    endpoints.valid = false;
    ASSERT_TRUE(writeSectionGridSpecifications(path, {}, {}, {}, exampleRaster(), line, endpoints, 1, false, &error));
    EXPECT_EQ(fieldsOf(fileLines(path)[7]).mid(2, 3), (QStringList{"-99999", "-99999", "0"}));
    line.azimuthDegrees = 42.5;
    core::Station located;
    located.easting = 10;
    located.northing = 20;
    // The first station has no coordinates, so the origin is taken from the second, the first one
    // located.
    line.stations = {core::Station{}, located};
    ASSERT_TRUE(writeSectionGridSpecifications(path, {}, {}, {}, exampleRaster(), line, endpoints, 1, false, &error));
    EXPECT_EQ(fieldsOf(fileLines(path)[7]).mid(2, 3), (QStringList{"10", "20", "42.5"}));
    EXPECT_EQ(formatSpecNumber(kNaN), QStringLiteral("-99999"));
}

TEST(SectionFiles, StationFileAndBaselineList)
{
    QTemporaryDir dir;
    core::Line line;
    core::Station a;
    a.station = 5000;
    a.easting = 400000.24;
    a.northing = 7000000;
    a.rl = 320.04;
    core::Station b = a;
    // A missing station number is replaced by the position in the list counted from 1, here 2.0,
    // and a missing elevation by -99999.9. The specification file writes -99999 without a decimal
    // for its missing numbers.
    b.station = kNaN;
    b.rl = kNaN;
    line.stations = {a, b};
    const QString stn = dir.filePath("a.stn");
    QString error;
    ASSERT_TRUE(writeSectionStationFile(stn, line, &error));
    EXPECT_EQ(fileBytes(stn), QByteArray("Stn East North Elev\n"
                                        "5000.0 400000.2 7000000.0 320.0\n"
                                        "2.0 400000.2 7000000.0 -99999.9\n"));

    const QString list = dir.filePath("section_grids_res.lst");
    // An empty list still gives a file with its heading line.
    ASSERT_TRUE(writeSectionBaselineList(list, {}, &error));
    const QString date = QLocale(QLocale::English).toString(QDate::currentDate(), QStringLiteral("d-MMM-yyyy"));
    EXPECT_EQ(fileBytes(list), ("[Section baseline definition list] Version; 1.0 " + date + "\n").toUtf8());
    ASSERT_TRUE(writeSectionBaselineList(list, {QStringLiteral("/x/a.sct"), QStringLiteral("b.sct")}, &error));
    EXPECT_EQ(fileLines(list).mid(1), (QList<QByteArray>{"/x/a.sct", "b.sct"}));
}

TEST(SectionFiles, CsvQuotesLabelsAndLeavesMissingValuesEmpty)
{
    QTemporaryDir dir;
    // The local north is left unset and must come out as an empty field, like the NaN value of the
    // second record. The argument 3 sets the decimals of the coordinates; the value has six
    // regardless. Only the label with a comma is quoted.
    SectionCsvRecord record;
    record.line = QStringLiteral("L 1, north");
    record.east = 400000.12345;
    record.north = 7000000;
    record.rl = 250.5;
    record.localEast = 5000;
    record.value = 1.23456789;
    SectionCsvRecord masked = record;
    masked.line = QStringLiteral("Plain");
    masked.value = kNaN;
    const QString path = dir.filePath("s.csv");
    QString error;
    ASSERT_TRUE(writeSectionCsv(path, {record, masked}, 3, &error));
    EXPECT_EQ(fileBytes(path), QByteArray("Line,East,North,RL,LocalEast,LocalNorth,Log Conductivity\n"
                                         "\"L 1, north\",400000.123,7000000.000,250.500,5000.000,,1.234568\n"
                                         "Plain,400000.123,7000000.000,250.500,5000.000,,\n"));
}

TEST(SectionFiles, FailuresKeepTheEarlierFile)
{
    QTemporaryDir dir;
    // A plain file cannot act as a directory, so opening a path beneath it fails whatever rights
    // the user has. The temporary QFile closes at the end of the statement but leaves the file on
    // disk.
    ASSERT_TRUE(QFile(dir.filePath("blocker")).open(QIODevice::WriteOnly));
    const QString unopenable = dir.filePath("blocker/a.txt");
    const QString native = QDir::toNativeSeparators(unopenable);
    core::Line line;
    QString error;
    EXPECT_FALSE(writeSectionStationFile(unopenable, line, &error));
    EXPECT_EQ(error, QStringLiteral("Unable to open %1 for writing.").arg(native));
    EXPECT_FALSE(writeSectionBaselineList(unopenable, {}, &error));
    EXPECT_EQ(error, QStringLiteral("Unable to open %1 for writing.").arg(native));
    EXPECT_FALSE(writeSectionGridSpecifications(unopenable, {}, {}, {}, exampleRaster(), line, {}, 1, false, &error));
    EXPECT_EQ(error, QStringLiteral("Unable to open %1 for writing.").arg(native));
    // The CSV writer words its message differently from the other three, so the expected text
    // changes here.
    EXPECT_FALSE(writeSectionCsv(unopenable, {}, 0, &error));
    EXPECT_EQ(error, QStringLiteral("Failed to open %1 for writing.").arg(native));
    EXPECT_FALSE(QFileInfo::exists(unopenable));
}

TEST(SectionFiles, GeneratedSectionReadsBackThroughTheSctImport)
{
    QTemporaryDir dir;
    const core::Line line = generatedLine();
    const QList<heatmap::HeatmapCell> cells = heatmap::buildSectionCells(line).cells;
    SectionRaster raster;
    QString error;
    ASSERT_TRUE(rasteriseSectionCells(cells, 10, 2.5, -99999.9f, 0, 1, &raster, &error, nullptr, 1.0))
        << error.toStdString();
    // The line is 59 × 25 = 1475 m long, so 10 m cells need well over 100 columns. The two limits
    // keep the comparison below from passing on a tiny raster.
    ASSERT_GT(raster.columns, 100);
    ASSERT_GT(raster.rows, 50);

    // The specification refers to the grid and station files by bare name, so all three must lie
    // in one directory and exist before the import reads them.
    const QString grd = dir.filePath("L1020_log_resistivity.grd");
    const QString stn = dir.filePath("L1020_log_resistivity.stn");
    const QString sct = dir.filePath("L1020_log_resistivity.sct");
    ASSERT_TRUE(writeSectionGridGeosoft(grd, raster, &error)) << error.toStdString();
    ASSERT_TRUE(writeSectionStationFile(stn, line, &error)) << error.toStdString();
    // The end points belong to the outer edges of the raster, not to the first and last station;
    // the right edge is the origin plus all column widths.
    const SectionEndpoints ends = sectionEndpoints(line, raster.originX, raster.originX + raster.columns * raster.cellWidth);
    ASSERT_TRUE(writeSectionGridSpecifications(sct, QStringLiteral("L1020 log resistivity"),
                                               QStringLiteral("L1020_log_resistivity.grd"),
                                               QStringLiteral("L1020_log_resistivity.stn"), raster, line, ends, 1, true,
                                               &error))
        << error.toStdString();

    const qirdata::SctSection section = qirdata::readSctSection(sct);
    ASSERT_TRUE(section.error.isEmpty()) << section.error.toStdString();
    EXPECT_EQ(section.colourStyle, 1);
    EXPECT_TRUE(section.invertColour);
    const qirdata::LineLoadResult loaded = qirdata::buildSctLine(section);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    const core::Line& back = *loaded.line;
    // Each raster column comes back as a station and each row as a layer, counted from the top
    // down.
    ASSERT_EQ(back.stations.size(), raster.columns);
    qsizetype checked = 0;
    for (int c = 0; c < raster.columns; ++c) {
        const core::Station& s = back.stations[c];
        // Stations stand at cell centres, half a cell in from the column's left edge.
        ASSERT_NEAR(s.station, raster.originX + (c + 0.5) * raster.cellWidth, 1e-6) << c;
        ASSERT_EQ(s.layers.size(), raster.rows);
        for (int r = 0; r < raster.rows; ++r) {
            const core::CdiLayer& layer = s.layers[r];
            // Bottoms are floats: within half a float step at these elevations.
            ASSERT_NEAR((layer.top + layer.bottom) / 2.0, raster.originY - (r + 0.5) * raster.cellHeight, 2e-5);
            // Values are stored row by row; widening r first keeps the product from overflowing an
            // int.
            const float expected = raster.values[qsizetype(r) * raster.columns + c];
            // Exact comparison works because null cells hold the null value itself. They return as
            // NaN, which equals nothing, so they need their own check.
            if (expected == raster.nullValue) {
                ASSERT_TRUE(std::isnan(layer.value)) << r << "," << c;
            } else {
                ASSERT_FLOAT_EQ(float(layer.value), expected) << r << "," << c;
                ++checked;
            }
        }
    }
    // An average of more than ten filled cells per column is required, or a raster of nulls would
    // pass the loop without comparing a value.
    EXPECT_GT(checked, qsizetype(raster.columns) * 10);
    // The imported stations stand where the line's stations are.
    const StationPosition mid = sectionPositionAtStation(line, back.stations[60].station);
    EXPECT_NEAR(back.stations[60].easting, mid.east, 1e-3);
    EXPECT_NEAR(back.stations[60].northing, mid.north, 1e-3);
}

}  // namespace
