// GDF2 sources through the import run: definition plus data file into a project archive.

#include "ImportTestSupport.h"

#include "common/WriterProcesses.h"

#include "core/Paths.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/Manifest.h"
#include "import/ImportConfigReader.h"
#include "import/ImportRun.h"
#include "survey-gen/SurveyGen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <charconv>
#include <limits>
#include <cmath>
#include <map>

using core::archive::ImportRole;
using core::archive::LinePayload;
using core::archive::StationPayload;
using importtest::mapping;
using importtest::stationValues;
using importtest::writeFile;
using namespace qirdata;

namespace {

// The path has no extension; ".dfn" and ".dat" are appended where it is used.
const QString kMusgrave = QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2/Mugrave_WB_MGA52");

using importtest::fixture;

// Column mappings are left empty for each test to fill. Overwrite lets a test run the same request
// twice into one folder.
ArchiveImportRequest gdf2Request(const QString& defn, const QString& dat, const QString& output)
{
    ArchiveImportRequest r;
    r.useGdf2 = true;
    r.defnPath = defn;
    r.sourcePath = dat;
    r.outputDirectory = output;
    r.targetMode = ImportTargetMode::Overwrite;
    return r;
}

// A project read back from disk. The manifest keeps the archive's line order, whereas the map
// sorts by id, so order has to be checked on the manifest.
struct Archive {
    core::archive::Manifest manifest;
    std::map<std::string, LinePayload> lines;
};

// Reads through the manifest and then each line's blob, so the tests judge what was stored rather
// than what the import reported. Failures here are non-fatal, and a line that cannot be read is
// left out; a later at() on its id then throws and ends the test.
Archive readArchive(const QString& folder)
{
    Archive archive;
    std::error_code ec;
    archive.manifest = core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
    EXPECT_FALSE(ec) << ec.message();
    core::archive::ArchiveReader reader(core::toFsPath(folder), archive.manifest);
    for (const auto& entry : archive.manifest.lines) {
        std::optional<LinePayload> line = reader.readLineBlob(entry.lineId, ec);
        EXPECT_TRUE(line.has_value()) << entry.lineId << ": " << ec.message();
        if (line)
            archive.lines.emplace(entry.lineId, std::move(*line));
    }
    return archive;
}


// The values of a field of the Musgrave data file, read from its fixed columns.
std::vector<double> musgraveColumn(int record, int offset, int width, int count)
{
    // Cuts the text directly, without the GDF2 definition or reader, so the expected values are
    // independent of the code under test. Records count from 0.
    QFile file(kMusgrave + QStringLiteral(".dat"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // A record past the end gives an empty line, and then every value below stays NaN.
    const QByteArray line = lines.value(record);
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        // Value i starts at offset + i * width: with offset 500 and width 15 the third begins at
        // 530. Trimming is required because from_chars does not skip leading blanks.
        const QByteArray chunk = line.mid(offset + i * width, width).trimmed();
        // from_chars leaves its target untouched on failure. Starting from NaN makes an unreadable
        // field fail any equality check, where a zero might pass.
        double v = std::nan("");
        std::from_chars(chunk.constData(), chunk.constData() + chunk.size(), v);
        values.push_back(v);
    }
    return values;
}

// Layer values are stored as floats, so the expected doubles must be rounded the same way before
// they are compared for equality.
std::vector<float> asFloats(const std::vector<double>& values)
{
    return std::vector<float>(values.begin(), values.end());
}

}  // namespace

TEST(Gdf2Import, MusgraveSurveyWithPositionsDemAndLayerArrays)
{
    QTemporaryDir dir;
    ArchiveImportRequest r = gdf2Request(kMusgrave + ".dfn", kMusgrave + ".dat", dir.filePath("project"));
    // The Elev field holds the elevation of each layer's top, not a depth below ground.
    r.depthFieldType = DepthFieldType::RlTopOfLayer;
    // Naming the first column of an array field, Con_1 or Elev_1, brings in the whole array, as
    // the 30 layers checked below show.
    r.columnMappings = {mapping(ImportRole::LineId, "LINE"),        mapping(ImportRole::Station, "Fiducial"),
                        mapping(ImportRole::Easting, "Easting"),    mapping(ImportRole::Northing, "NORTH"),
                        mapping(ImportRole::Dem, "DTM_AHD"),        mapping(ImportRole::CdiConductivity, "Con_1"),
                        mapping(ImportRole::CdiDepth, "Elev_1")};
    QString error;
    const ImportSummary summary = importToArchive(r, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(summary.linesWritten, 2);
    EXPECT_EQ(summary.stations, 38);
    EXPECT_TRUE(summary.hasCdi);
    EXPECT_FALSE(summary.warnings.contains(QStringLiteral("No lines were imported")));

    const Archive archive = readArchive(r.outputDirectory);
    ASSERT_EQ(archive.manifest.lines.size(), 2u);
    EXPECT_EQ(archive.manifest.lines[0].lineId, "112601");
    EXPECT_EQ(archive.manifest.lines[1].lineId, "912002");
    const LinePayload& first = archive.lines.at("112601");
    const LinePayload& second = archive.lines.at("912002");
    ASSERT_EQ(first.stations.size(), 16u);
    ASSERT_EQ(second.stations.size(), 22u);
    EXPECT_EQ(stationValues(first).front(), 3621109.0);
    EXPECT_EQ(stationValues(second).back(), 1404721.0);

    // Record 1 and the last record: positions, ground and the 30 layers as written in the file.
    const struct {
        const LinePayload* line;
        std::size_t station;
        int record;
    } samples[] = {{&first, 0, 0}, {&first, 15, 15}, {&second, 21, 37}};
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.record);
        const StationPayload& s = sample.line->stations[sample.station];
        EXPECT_EQ(s.easting, musgraveColumn(sample.record, 63, 12, 1)[0]);
        EXPECT_EQ(s.northing, musgraveColumn(sample.record, 75, 15, 1)[0]);
        EXPECT_EQ(s.elevation, musgraveColumn(sample.record, 90, 10, 1)[0]);
        ASSERT_EQ(s.cdiLayers.size(), 1u);
        EXPECT_EQ(s.cdiLayers[0].conductivity, asFloats(musgraveColumn(sample.record, 500, 15, 30)));
        // A layer's bottom is the top of the next one, so break i is compared with tops[i + 1].
        // The first top is not a break, and the thirtieth break has no top below it in the file,
        // which is why the loop stops after 29.
        const std::vector<double> tops = musgraveColumn(sample.record, 140, 12, 30);
        ASSERT_EQ(s.cdiLayers[0].depthBreaks.size(), 30u);
        for (std::size_t i = 0; i + 1 < 30; ++i)
            EXPECT_FLOAT_EQ(s.cdiLayers[0].depthBreaks[i], float(tops[i + 1])) << i;
    }
    // Plain literals tie the test down in case the column offsets above were themselves wrong.
    EXPECT_EQ(first.stations[0].easting, 948001.60);
    EXPECT_EQ(first.stations[0].elevation, 354.10);

    // Every digit of a value reaches the archive: the decimal-day time as the station.
    r.columnMappings[1] = mapping(ImportRole::Station, "DATETIME");
    // Keeps line, station, easting and northing, and drops the ground and layer mappings, which
    // this second run does not need. It replaces the archive just read.
    r.columnMappings.resize(4);
    importToArchive(r, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Fifteen significant digits: a float on the way, or a rounded token, would change the value.
    EXPECT_EQ(readArchive(r.outputDirectory).lines.at("112601").stations[0].station, 42655.9109837963);
}

// A named data type whose data lines carry no record-type key (as many ASEG-GDF2 deliveries
// have it) imports every record rather than none.
TEST(Gdf2Import, UnkeyedNamedDataTypeImportsEveryRecord)
{
    QTemporaryDir dir;
    ArchiveImportRequest r = gdf2Request(fixture("aseg-unkeyed.dfn"), fixture("aseg-unkeyed.dat"), dir.filePath("p"));
    // Only the fields needed for position and ground are mapped, so the result depends on the
    // records being recognised and nothing else.
    r.columnMappings = {mapping(ImportRole::LineId, "LINE"), mapping(ImportRole::Station, "FIDUCIAL"),
                        mapping(ImportRole::Easting, "EAST_MGA"), mapping(ImportRole::Northing, "NORTH_MGA"),
                        mapping(ImportRole::Dem, "DEM")};
    QString error;
    const ImportSummary summary = importToArchive(r, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(summary.linesWritten, 2);
    EXPECT_EQ(summary.stations, 5);
    EXPECT_FALSE(summary.warnings.contains(QStringLiteral("No lines were imported")));

    const Archive archive = readArchive(r.outputDirectory);
    const LinePayload& line = archive.lines.at("10010");
    EXPECT_EQ(stationValues(line), std::vector<double>({8085.5, 8086.0, 8086.5}));
    EXPECT_EQ(line.stations[0].easting, 540024.19);
    // Written in the token form as 6201024; dropping the zeros does not change the number.
    EXPECT_EQ(line.stations[0].northing, 6201024.00);
    EXPECT_EQ(line.stations[0].elevation, 312.4);
    EXPECT_TRUE(std::isnan(line.stations[2].elevation));  // the declared null value
    EXPECT_EQ(archive.lines.at("10020").stations.size(), 2u);
}

TEST(Gdf2Import, ARunThatWritesNoLineSaysSo)
{
    QTemporaryDir dir;
    // Every record is of a type other than the data record type.
    const QString defn = writeFile(dir, "comm.dfn",
                                   "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A20\n"
                                   "DEFN 1 ST=RECD,RT=DATA;RT:A4;LINE:I6;FID:F8.1;X:F10.1;Y:F10.1\n"
                                   "DEFN 2 ST=RECD,RT=;END DEFN\n");
    // Both keys are COMM, so the file is readable and merely has no data record.
    const QString dat = writeFile(dir, "comm.dat", "COMMfirst\nCOMMsecond\n");
    ArchiveImportRequest gdf2 = gdf2Request(defn, dat, dir.filePath("gdf2"));
    gdf2.columnMappings = {mapping(ImportRole::LineId, "LINE"), mapping(ImportRole::Station, "FID")};

    // A text with a header and no rows.
    ArchiveImportRequest text;
    text.sourcePath = writeFile(dir, "header-only.csv", "Line,Fid\n");
    text.outputDirectory = dir.filePath("text");
    text.targetMode = ImportTargetMode::Overwrite;
    text.columnMappings = {mapping(ImportRole::LineId, "Line"), mapping(ImportRole::Station, "Fid")};

    // The warning must not depend on the source format, so the same expectations run on a GDF2
    // request and a text request.
    for (const ArchiveImportRequest& r : {gdf2, text}) {
        SCOPED_TRACE(r.sourcePath.toStdString());
        QString error;
        const ImportSummary summary = importToArchive(r, &error);
        // Importing nothing is a warning and not an error. Callers that look only at the error
        // text would take this run for a success.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(summary.linesWritten, 0);
        // Compares the whole list, so any further warning would fail as well.
        EXPECT_EQ(summary.warnings, QStringList{QStringLiteral("No lines were imported")});
    }
}

// An export killed after its new DAT went in and before its DFN did: the import finishes that
// publication first when it may write to the folder, and reads the whole new set; else it refuses
// naming the file.
TEST(Gdf2Import, AHalfPublishedSetIsFinishedOrRefused)
{
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "the folder may be written" : "the folder cannot be written");
        QTemporaryDir dir;
        const QDir out(dir.path());
        // The old set, still in place when the new files are staged: one line, 1, with two
        // stations.
        writeFile(dir, "s.dfn", "DEFN 1 ST=RECD,RT=;LINE:I6;FID:F8.1;END DEFN\n");
        writeFile(dir, "s.dat", "     1     1.0\n     1     2.0\n");
        ASSERT_TRUE(out.mkdir("stage"));
        // Read with the old definition, the new records give other lines.
        writeFile(dir, "stage/s.dfn", "DEFN 1 ST=RECD,RT=;X:F10.1;LINE:I6;FID:F8.1;END DEFN\n");
        writeFile(dir, "stage/s.dat", "     500.0     2     1.0\n     510.0     2     2.0\n     520.0     2     3.0\n");
        // The data file is listed before the definition, so an interruption between them leaves
        // new data beside an old definition.
        ASSERT_TRUE(testsupport::killedPublication({{out.filePath("stage/s.dat"), out.filePath("s.dat")},
                                                    {out.filePath("stage/s.dfn"), out.filePath("s.dfn")}},
                                                   4));
        ArchiveImportRequest r = gdf2Request(out.filePath("s.dfn"), out.filePath("s.dat"), dir.filePath("p"));
        // Positions 1 and 2 fit the new definition, where X is column 0. In the old one LINE and
        // FID are columns 0 and 1.
        r.columnMappings = {mapping(ImportRole::LineId, "LINE", 1), mapping(ImportRole::Station, "FID", 2)};
        // The hook makes publishing fail as it would in a folder that cannot be written, without
        // changing permissions on disk.
        if (!writable)
            platform::setPublishTestHooks({{}, [](const QString&, const QString&) { return true; }, {}});
        QString error;
        const ImportSummary summary = importToArchive(r, &error);
        // The hooks stay in force beyond this call, so they are cleared before any check can leave
        // the test and pass them on to the next one.
        platform::setPublishTestHooks({});
        if (writable) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            // Three stations can only come from the new data file, since the old one has two.
            EXPECT_EQ(summary.stations, 3);
            const Archive archive = readArchive(dir.filePath("p"));
            // A single line with id 2 shows that the new data was read with the new definition.
            EXPECT_EQ(archive.lines.size(), 1u);
            EXPECT_EQ(archive.lines.count("2"), 1u);
        } else {
            EXPECT_EQ(summary.linesWritten, 0);
            // The message shows the path with the platform's separators, so the expected text is
            // converted in the same way.
            EXPECT_TRUE(error.contains(QDir::toNativeSeparators(out.filePath("s.dfn")) + " is part of a set of files that "
                                       "an interrupted export of this account left half-published"))
                << error.toStdString();
        }
    }
}

// Wide array fields, each within its own limits, that add up to a layout too large to import:
// the import refuses it at once, naming the header file, instead of building the columns.
TEST(Gdf2Import, ALayoutOfTooManyColumnsFailsNamingTheHeader)
{
    QTemporaryDir dir;
    // Forty arrays of 10000 columns plus LINE and FID make 400002 columns, four times the limit
    // named in the error.
    QByteArray text = "DEFN 1 ST=RECD,RT=;LINE:I6;FID:F8.1";
    for (int f = 0; f < 40; ++f)
        text += ";W" + QByteArray::number(f) + ":10000E1000.4";
    text += ";END DEFN\n";
    const QString defn = writeFile(dir, "wide.dfn", text);
    // The data record holds only LINE and FID; the refusal has to come from the definition alone,
    // before the short record matters.
    ArchiveImportRequest r = gdf2Request(defn, writeFile(dir, "wide.dat", "     1     1.0\n"), dir.filePath("p"));
    r.columnMappings = {mapping(ImportRole::LineId, "LINE"), mapping(ImportRole::Station, "FID")};
    QString error;
    EXPECT_EQ(importToArchive(r, &error).linesWritten, 0);
    EXPECT_TRUE(error.contains(defn)) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("more than 100000 columns"))) << error.toStdString();
    // A refused import must not leave an archive behind that could be opened as a project.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("p/project.archive")));
}

// Fixed-width fields read straight into a station's lists: dummies (at or below -99999) and a
// field's declared null become NaN, as do blank fields; values just above the dummies and
// every digit of the others stay as written.
TEST(Gdf2Import, DummiesNullsAndBlanksOfFixedFieldsBecomeMissing)
{
    QTemporaryDir dir;
    // MAG alone declares a null value. The dummies in CON and Z have to be recognised by size.
    const QString defn = writeFile(dir, "n.dfn",
                                   "DEFN 1 ST=RECD,RT=;LINE:I6;FID:F8.1;X:F10.1;Y:F11.1;MAG:F10.1:NULL=-999.5;"
                                   "CON:3E12.4;Z:3E12.4;END DEFN\n");
    // Each field right-aligned in its width; an empty text is a blank field.
    const auto record = [](std::initializer_list<std::pair<const char*, int>> fields) {
        QByteArray line;
        for (const auto& [text, width] : fields)
            line += QByteArray(text).rightJustified(width, ' ');
        return line + '\n';
    };
    // The two records swap roles: a field that is missing in one has a value in the other. A
    // missing value must leave a gap at its own position and not shorten the list.
    const QString dat = writeFile(dir, "n.dat",
                                  record({{"100", 6}, {"1.0", 8}, {"500000.0", 10}, {"6000000.0", 11},
                                          {"-999.5", 10}, {"1.2500E-02", 12}, {"-9.9999E+04", 12},
                                          {"3.1416E+00", 12}, {"-9.9999E+04", 12}, {"-1.000E+32", 12},
                                          {"2.5000E-03", 12}})
                                      + record({{"100", 6}, {"2.0", 8}, {"500010.0", 10}, {"6000000.0", 11},
                                                {"-99998.5", 10}, {"", 12}, {"-9.9998E+04", 12},
                                                {"1.0000E-40", 12}, {"7.7777E+05", 12}, {"4.4000E-01", 12},
                                                {"", 12}}));
    ArchiveImportRequest r = gdf2Request(defn, dat, dir.filePath("p"));
    r.columnMappings = {mapping(ImportRole::LineId, "LINE"),        mapping(ImportRole::Station, "FID"),
                        mapping(ImportRole::Easting, "X"),          mapping(ImportRole::Northing, "Y"),
                        mapping(ImportRole::Auxiliary, "MAG"),      mapping(ImportRole::CdiConductivity, "CON_1"),
                        mapping(ImportRole::TemComponent, "Z_1")};
    // A constant thickness supplies the layer depths, so no depth column has to be mapped.
    r.cdiDepthMode = CdiDepthMode::Constant;
    r.cdiDepthConstantValue = 10.0;
    QString error;
    importToArchive(r, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const LinePayload line = readArchive(r.outputDirectory).lines.at("100");
    ASSERT_EQ(line.stations.size(), 2u);
    const StationPayload& first = line.stations[0];
    const StationPayload& second = line.stations[1];
    using importtest::floats;
    using importtest::sameValues;
    // NaN never equals itself, so lists containing it go through sameValues instead of ==.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(first.auxChannels.size(), 1u);
    EXPECT_TRUE(sameValues(first.auxChannels[0].values, floats({nan})));  // the declared null
    // Just above the dummy limit of -99999 and different from the declared null, so it is kept.
    EXPECT_TRUE(sameValues(second.auxChannels[0].values, floats({-99998.5})));
    ASSERT_EQ(first.cdiLayers.size(), 1u);
    // The middle value is written as -9.9999E+04, which is exactly -99999; the limit itself counts
    // as missing.
    EXPECT_TRUE(sameValues(first.cdiLayers[0].conductivity, floats({1.25e-2, nan, 3.1416})));
    // -9.9998E+04 is -99998 and survives. 1e-40 is below the smallest normal float and must be
    // kept as a subnormal instead of becoming zero.
    EXPECT_TRUE(sameValues(second.cdiLayers[0].conductivity, floats({nan, -9.9998e4, 1e-40})));
    ASSERT_EQ(first.temComponents.size(), 1u);
    // The first gap is the dummy -99999 and the second is -1e32, far below the limit. Both become
    // NaN by the same rule.
    EXPECT_TRUE(sameValues(first.temComponents[0].samples, floats({nan, nan, 2.5e-3})));
    EXPECT_TRUE(sameValues(second.temComponents[0].samples, floats({7.7777e5, 0.44, nan})));
}

TEST(Gdf2Import, UpdateFoldsRecordsSharingAPositionIntoOneStation)
{
    QTemporaryDir dir;
    const QString defn = writeFile(dir, "u.dfn", "DEFN 1 ST=RECD,RT=;LINE:I6;FID:F8.1;X:F10.1;Y:F11.1;END DEFN\n");
    // Records 1 and 2 have different fiducials but the same easting and northing.
    const QString dat = writeFile(dir, "u.dat",
                                  "   100     1.0  500000.0  6000000.0\n"
                                  "   100     2.0  500000.0  6000000.0\n"
                                  "   100     3.0  500010.0  6000000.0\n"
                                  "   100     4.0  500020.0  6000000.0\n");
    ArchiveImportRequest r = gdf2Request(defn, dat, dir.filePath("overwrite"));
    r.columnMappings = {mapping(ImportRole::LineId, "LINE"), mapping(ImportRole::Station, "FID"),
                        mapping(ImportRole::Easting, "X"), mapping(ImportRole::Northing, "Y")};
    QString error;
    // Overwrite keeps one station for each record, even where positions repeat.
    EXPECT_EQ(importToArchive(r, &error).stations, 4);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    r.targetMode = ImportTargetMode::Update;
    // A folder of its own keeps the first archive out of the result, so the fold can only come
    // from the records themselves.
    r.outputDirectory = dir.filePath("update");
    importToArchive(r, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const LinePayload line = readArchive(r.outputDirectory).lines.at("100");
    // Four records become three stations: 500000 once, then 500010 and 500020.
    ASSERT_EQ(line.stations.size(), 3u);
    EXPECT_EQ(line.stations[0].easting, 500000.0);
    EXPECT_EQ(line.stations[1].easting, 500010.0);
}

// Stations follow the line direction: the first rows of each line wait until its direction is
// known, and reach the archive in their own order.
TEST(Gdf2Import, StationsFromTheLineDirection)
{
    QTemporaryDir dir;
    const QString defn = writeFile(dir, "dir.dfn",
                                   "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A20\n"
                                   "DEFN 1 ST=RECD,RT=DATA;RT:A4;LINE:I6;X:F10.1;Y:F11.1\n"
                                   "DEFN 2 ST=RECD,RT=;END DEFN\n");
    QByteArray data = "COMMeast-west, then north-south\n";
    // Easting grows by 10 from row to row while northing only switches between two values 1 apart,
    // so the line runs east-west despite the jitter.
    for (int i = 0; i < 30; ++i)
        data += QStringLiteral("DATA%1%2%3\n").arg(100, 6).arg(500000.0 + 10 * i, 10, 'f', 1)
                    .arg(6000000.0 + (i % 2), 11, 'f', 1).toLatin1();
    // Here northing falls by 10 each row and easting jitters by 1. With five rows, the line also
    // shows that a short one still gets its direction.
    for (int i = 0; i < 5; ++i)
        data += QStringLiteral("DATA%1%2%3\n").arg(200, 6).arg(501000.0 + (i % 2), 10, 'f', 1)
                    .arg(6000000.0 - 10 * i, 11, 'f', 1).toLatin1();
    ArchiveImportRequest r = gdf2Request(defn, writeFile(dir, "dir.dat", data), dir.filePath("p"));
    // Takes the place of a Station mapping, which is absent from the list below.
    r.useLineDirectionForStation = true;
    r.columnMappings = {mapping(ImportRole::LineId, "LINE"), mapping(ImportRole::Easting, "X"),
                        mapping(ImportRole::Northing, "Y")};
    QString error;
    importToArchive(r, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const Archive archive = readArchive(r.outputDirectory);
    const LinePayload& eastWest = archive.lines.at("100");
    const LinePayload& northSouth = archive.lines.at("200");
    ASSERT_EQ(eastWest.stations.size(), 30u);
    ASSERT_EQ(northSouth.stations.size(), 5u);
    // The station is the coordinate along the line: easting for this one, northing for the other.
    // Northing decreases there, and the station values keep it as it is instead of counting
    // upwards.
    for (const StationPayload& s : eastWest.stations)
        EXPECT_EQ(s.station, s.easting);
    for (const StationPayload& s : northSouth.stations)
        EXPECT_EQ(s.station, s.northing);
}

// The generator's CSV and GDF2 forms of one survey import into the same lines, stations and
// values.
TEST(Gdf2Import, GeneratedCsvAndGdf2FormsImportAlike)
{
    QTemporaryDir dir;
    surveygen::Options options;
    // A fixed seed gives the same survey on each run, so a difference between the two forms can be
    // repeated.
    options.seed = 20240611;
    options.lines = 3;
    options.stations = 40;
    options.components = 2;
    options.gates = 24;
    options.outputDirectory = dir.path();
    const surveygen::Outcome made = surveygen::generateSurvey(options);
    ASSERT_TRUE(made.ok) << made.error.toStdString();
    const surveygen::OutputFiles files = surveygen::outputFiles(options);

    Archive archives[2];
    // The order matters: index 1 is the GDF2 form in the useGdf2 check and in the archive folder
    // names.
    const QString configs[2] = {files.csvConfig, files.gdf2Config};
    for (int i = 0; i < 2; ++i) {
        QString error;
        // The request comes from the generated configuration file, so reading that file is part of
        // what is tested. The folder named here is opened again at the end.
        const std::optional<ArchiveImportRequest> request =
            loadImportConfigFile(configs[i], dir.filePath(QStringLiteral("archive-%1").arg(i)), &error);
        ASSERT_TRUE(request.has_value()) << error.toStdString();
        EXPECT_EQ(request->useGdf2, i == 1);
        const ImportSummary summary = importToArchive(*request, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(summary.linesWritten, 3);
        // Three lines of 40 stations.
        EXPECT_EQ(summary.stations, 120);
        archives[i] = readArchive(request->outputDirectory);
    }

    const Archive& csv = archives[0];
    const Archive& gdf2 = archives[1];
    ASSERT_EQ(csv.lines.size(), 3u);
    ASSERT_EQ(gdf2.lines.size(), csv.lines.size());
    for (const auto& [id, line] : csv.lines) {
        SCOPED_TRACE(id);
        // Checked before at(), which would throw on a missing id.
        ASSERT_EQ(gdf2.lines.count(id), 1u);
        const LinePayload& other = gdf2.lines.at(id);
        ASSERT_EQ(other.stations.size(), line.stations.size());
        EXPECT_EQ(other.temTimes.size(), line.temTimes.size());
        for (std::size_t k = 0; k < line.stations.size(); ++k) {
            const StationPayload& a = line.stations[k];
            const StationPayload& b = other.stations[k];
            // Stations are paired by position in the list. If they do not match here, comparing
            // the rest of the pair would only add noise, so this check is fatal.
            ASSERT_EQ(a.station, b.station) << k;
            EXPECT_EQ(a.easting, b.easting) << k;
            EXPECT_EQ(a.northing, b.northing) << k;
            EXPECT_EQ(a.elevation, b.elevation) << k;
            // The Elevation field is the stations' DEM in both forms.
            EXPECT_TRUE(std::isfinite(a.demElevation)) << k;
            // The finite check above is needed for a clear answer, because two NaN values would
            // fail this comparison without saying why.
            EXPECT_EQ(a.demElevation, a.elevation) << k;
            EXPECT_EQ(b.demElevation, b.elevation) << k;
            ASSERT_EQ(a.cdiLayers.size(), 1u);
            ASSERT_EQ(b.cdiLayers.size(), 1u);
            // Whole lists are compared exactly. Both forms have to yield identical floats, so no
            // tolerance is allowed for the different text layouts.
            EXPECT_EQ(a.cdiLayers[0].conductivity, b.cdiLayers[0].conductivity) << k;
            EXPECT_EQ(a.cdiLayers[0].depthBreaks, b.cdiLayers[0].depthBreaks) << k;
            EXPECT_EQ(a.cdiLayers[0].conductivity.size(), 30u);
            ASSERT_EQ(a.temComponents.size(), 2u);
            ASSERT_EQ(b.temComponents.size(), 2u);
            for (std::size_t c = 0; c < 2; ++c) {
                EXPECT_EQ(a.temComponents[c].id, b.temComponents[c].id);
                EXPECT_EQ(a.temComponents[c].samples, b.temComponents[c].samples) << k;
                // Checks the length against the requested gates, because two empty lists would
                // also be equal.
                EXPECT_EQ(a.temComponents[c].samples.size(), 24u);
            }
            ASSERT_EQ(a.auxChannels.size(), b.auxChannels.size());
            EXPECT_EQ(a.auxChannels.size(), 6u);
            for (std::size_t c = 0; c < a.auxChannels.size(); ++c) {
                EXPECT_EQ(a.auxChannels[c].name, b.auxChannels[c].name);
                // NaN where the channel holds its null value, in both forms alike.
                ASSERT_EQ(a.auxChannels[c].values.size(), b.auxChannels[c].values.size());
                for (std::size_t v = 0; v < a.auxChannels[c].values.size(); ++v) {
                    const float x = a.auxChannels[c].values[v];
                    const float y = b.auxChannels[c].values[v];
                    // The NaN case needs its own test, as x == y is false when both hold the null
                    // value.
                    EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << a.auxChannels[c].name << " " << k;
                }
            }
        }
    }

    // Opened as a project, each station's DEM is the archived one.
    for (int i = 0; i < 2; ++i) {
        core::ProjectDataset dataset;
        core::archive::Manifest manifest;
        std::error_code ec;
        core::archive::ArchiveLoadOptions load;
        // The comparison below needs the stations themselves and not just the list of lines.
        load.readLineData = true;
        ASSERT_TRUE(core::archive::openArchiveDataset(core::toFsPath(dir.filePath(QStringLiteral("archive-%1").arg(i))),
                                                      dataset, manifest, ec, load))
            << ec.message();
        ASSERT_EQ(dataset.lines.size(), 3);
        for (const core::Line& line : dataset.lines) {
            const LinePayload& archived = archives[i].lines.at(line.id.toStdString());
            ASSERT_EQ(std::size_t(line.stations.size()), archived.stations.size());
            // Comparing with a filled optional makes a station without a DEM fail, instead of
            // passing as some default number.
            for (qsizetype k = 0; k < line.stations.size(); ++k)
                EXPECT_EQ(line.stations[k].demElevation, std::optional<double>(archived.stations[std::size_t(k)].demElevation))
                    << line.id.toStdString() << " " << k;
        }
    }
}
