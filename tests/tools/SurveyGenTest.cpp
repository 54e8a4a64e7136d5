/*
 * Generates small surveys into temporary folders, reads the files back and checks them against
 * each other and against the model. Options go through generateSurvey, which writes CSV, DAT, DFN
 * and import configurations, while a SurveyModel built from the same Options supplies the expected
 * columns, gate times and values. Some tests skip the files and ask the model for one station at a
 * time. Column positions are shared knowledge throughout: 11 leading columns, then kCdiLayers
 * conductivities, kCdiLayers depths, and the gates of each component.
 */
#include "survey-gen/SurveyGen.h"

#include "datareaders/Gdf2Definition.h"
#include "datareaders/Gdf2Records.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace surveygen;

namespace {

// A file that cannot be opened looks the same as an empty one, so a comparison of two results says
// something only when one of them is known to hold data.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Treats end as a terminator, not a separator: "a\nb\n" gives two lines with no empty one after
// them, and a last piece without a terminator is still kept. The terminator must not be empty, or
// the search would never advance.
std::vector<std::string> splitLines(const QByteArray& bytes, const char* end)
{
    std::vector<std::string> lines;
    const std::string text = bytes.toStdString();
    const std::size_t step = std::strlen(end);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t stop = text.find(end, start);
        if (stop == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, stop - start));
        start = stop + step;
    }
    return lines;
}

// Splits at every comma with no support for quotes. Empty fields are kept, so n commas always give
// n + 1 fields, and an empty line gives one empty field.
std::vector<std::string> splitCsv(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

// Succeeds only if the whole text is a number: "12x" is refused although from_chars reads 12 and
// stores it. from_chars ignores the locale, so the decimal point is always a dot.
bool parseDouble(const std::string& text, double* value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Gives 21 stations with 60 gate columns, using the lowest gate count that validation accepts.
// Fields not set here keep their defaults, with which both output formats are written.
Options smallOptions(const QString& folder, std::uint64_t seed = 5)
{
    Options options;
    options.seed = seed;
    options.lines = 3;
    options.stations = 7;
    options.components = 3;
    options.gates = 20;
    options.outputDirectory = folder;
    return options;
}

// Uses EXPECT because the ASSERT macros return without a value and so cannot be used in a function
// that returns an Outcome. A failed run is reported, and the calling test goes on.
Outcome generate(const Options& options)
{
    const Outcome outcome = generateSurvey(options);
    EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
    return outcome;
}

// Hidden and system files are included so that a leftover working file would show up in the
// comparisons. Sorting by name lets callers compare with a fixed list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

TEST(SurveyGen, SameSeedGivesByteIdenticalFilesAndOtherSeedsDiffer)
{
    QTemporaryDir a;
    QTemporaryDir b;
    QTemporaryDir c;
    const Outcome first = generate(smallOptions(a.path()));
    generate(smallOptions(b.path()));
    generate(smallOptions(c.path(), 6));
    const QStringList expected = {"survey-csv.import.json", "survey-gdf2.import.json", "survey.csv", "survey.dat",
                                  "survey.dfn"};
    ASSERT_EQ(filesIn(a.path()), expected);
    ASSERT_EQ(filesIn(b.path()), expected);
    EXPECT_EQ(first.files.size(), 5);
    for (const QString& name : expected) {
        const QByteArray bytes = readAll(QDir(a.path()).filePath(name));
        EXPECT_FALSE(bytes.isEmpty()) << name.toStdString();
        EXPECT_EQ(bytes, readAll(QDir(b.path()).filePath(name))) << name.toStdString();
    }
    // Only the data files have to change with the seed. The definition and the import
    // configurations are not compared across seeds.
    for (const char* name : {"survey.csv", "survey.dat"})
        EXPECT_NE(readAll(QDir(a.path()).filePath(name)), readAll(QDir(c.path()).filePath(name))) << name;
}

// Lines are computed independently: a longer survey of the same seed begins with the shorter one.
TEST(SurveyGen, LineCountDoesNotChangeEarlierLines)
{
    QTemporaryDir shortDir;
    QTemporaryDir longDir;
    Options options = smallOptions(shortDir.path());
    options.writeGdf2 = false;
    generate(options);
    options.outputDirectory = longDir.path();
    options.lines = 5;
    generate(options);
    const QByteArray shortCsv = readAll(QDir(shortDir.path()).filePath("survey.csv"));
    const QByteArray longCsv = readAll(QDir(longDir.path()).filePath("survey.csv"));
    ASSERT_FALSE(shortCsv.isEmpty());
    // The prefix includes the header row, which depends on components and gates but not on the
    // line count. It also means that no earlier row may change when lines are added.
    EXPECT_TRUE(longCsv.startsWith(shortCsv));
    EXPECT_GT(longCsv.size(), shortCsv.size());
}

TEST(SurveyGen, CsvHasOneRowPerStationWithTheExpectedColumns)
{
    struct Case {
        int lines, stations, components, gates;
    };
    // The cases cover each component count once, gate counts at both limits and in between, and a
    // survey of a single station.
    for (const Case& c : {Case{2, 9, 1, 20}, Case{4, 6, 3, 40}, Case{1, 1, 2, 33}}) {
        SCOPED_TRACE(testing::Message() << c.components << " components, " << c.gates << " gates");
        QTemporaryDir dir;
        Options options = smallOptions(dir.path());
        options.lines = c.lines;
        options.stations = c.stations;
        options.components = c.components;
        options.gates = c.gates;
        options.writeGdf2 = false;
        const Outcome outcome = generate(options);
        EXPECT_EQ(outcome.lines, c.lines);
        EXPECT_EQ(outcome.stations, c.lines * c.stations);
        EXPECT_EQ(filesIn(dir.path()), QStringList({"survey-csv.import.json", "survey.csv"}));

        const std::vector<std::string> rows = splitLines(readAll(QDir(dir.path()).filePath("survey.csv")), "\n");
        ASSERT_EQ(rows.size(), std::size_t(1 + c.lines * c.stations));
        const std::vector<std::string> header = splitCsv(rows[0]);
        // For 3 components and 40 gates the last term is 120, for 2 components and 33 gates it is
        // 66.
        const int expectedColumns = 11 + 2 * kCdiLayers + c.components * c.gates;
        ASSERT_EQ(int(header.size()), expectedColumns);
        EXPECT_EQ(header[0], "Line");
        EXPECT_EQ(header[2], "Easting");
        EXPECT_EQ(header[11], "COND_1");
        EXPECT_EQ(header[11 + kCdiLayers], "DEPTH_1");
        EXPECT_EQ(header[11 + 2 * kCdiLayers], "EMZ_1");
        // Components come in the order Z, X, Y, so the last column shows how many were written:
        // EMZ_20, EMY_40 and EMX_33 for the three cases.
        EXPECT_EQ(header.back(), (c.components == 1 ? "EMZ_" : c.components == 2 ? "EMX_" : "EMY_") + std::to_string(c.gates));
        const SurveyModel model(options);
        EXPECT_EQ(QString::fromStdString(rows[0]).split(','), model.layout().columnNames());

        std::map<std::string, int> stationsPerLine;
        std::set<std::string> fiducials;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::vector<std::string> fields = splitCsv(rows[r]);
            ASSERT_EQ(int(fields.size()), expectedColumns) << "row " << r;
            std::vector<double> v(fields.size());
            // Every field must be a finite number in plain text, the line and fiducial included;
            // an empty field or "nan" fails here.
            for (std::size_t i = 0; i < fields.size(); ++i)
                ASSERT_TRUE(parseDouble(fields[i], &v[i]) && std::isfinite(v[i])) << fields[i];
            ++stationsPerLine[fields[0]];
            // insert reports false for a text already in the set, so a fiducial may not repeat
            // anywhere in the survey, not just within its line.
            EXPECT_TRUE(fiducials.insert(fields[1]).second);
            // GDA94 / MGA zone 52 ranges.
            EXPECT_GT(v[2], 166000.0);
            EXPECT_LT(v[2], 834000.0);
            EXPECT_GT(v[3], 6000000.0);
            EXPECT_LT(v[3], 8500000.0);
            for (int i = 0; i < kCdiLayers; ++i) {
                EXPECT_GT(v[11 + i], 0.0);
                const double depth = v[11 + kCdiLayers + i];
                // Each depth must exceed the one before it and the first must be above zero, so no
                // layer has zero thickness.
                EXPECT_GT(depth, i == 0 ? 0.0 : v[11 + kCdiLayers + i - 1]);
            }
            for (int g = 0; g < 5; ++g)
                EXPECT_GT(v[11 + 2 * kCdiLayers + g], 0.0) << "early Z gates decay from positive values";
        }
        EXPECT_EQ(int(stationsPerLine.size()), c.lines);
        for (const auto& [line, count] : stationsPerLine)
            EXPECT_EQ(count, c.stations) << line;
    }
}

TEST(SurveyGen, DecaysAreSmoothlyDecreasingWithNoisyLateGates)
{
    for (std::uint64_t seed : {1u, 5u, 14u}) {
        SCOPED_TRACE(seed);
        Options options = smallOptions(QString("unused"), seed);
        options.lines = 8;
        options.stations = 50;
        options.components = 1;
        options.gates = 30;
        const SurveyModel model(options);
        // One buffer serves every station: it is sized to the layout's value count, and each call
        // to station fills it again.
        std::vector<Number> values(std::size_t(model.layout().valueCount));
        const int first = 11 + 2 * kCdiLayers;
        int negativeLate = 0;
        int negativeEarly = 0;
        int late = 0;
        for (int line = 0; line < options.lines; ++line) {
            for (int s = 0; s < options.stations; ++s) {
                model.station(line, s, values.data());
                // Reads the station currently in the buffer, since values is captured by
                // reference. The style and decimals must match those the gate values were
                // quantized with.
                auto gate = [&](int g) { return toDouble(values[std::size_t(first + g)], NumberStyle::Scientific, 5); };
                // The three steps multiply: gate 0 must be more than 5 * 5 * 5 = 125 times gate
                // 20. Widely spaced gates are compared so that noise between neighbours does not
                // matter.
                EXPECT_GT(gate(0), 5.0 * gate(10));
                EXPECT_GT(gate(10), 5.0 * gate(15));
                EXPECT_GT(gate(15), 5.0 * gate(20));
                for (int g = 0; g < options.gates; ++g) {
                    // The sign can be read from the mantissa without converting the value.
                    const bool negative = values[std::size_t(first + g)].mantissa < 0;
                    if (g < options.gates / 2) {
                        negativeEarly += negative ? 1 : 0;
                    } else {
                        negativeLate += negative ? 1 : 0;
                        ++late;
                    }
                }
            }
        }
        EXPECT_EQ(negativeEarly, 0);
        EXPECT_GT(negativeLate, 0);
        // With 30 gates the late half is gates 15 to 29. 8 lines of 50 stations give 6000 late
        // values per seed, so fewer than 300 may be negative, while at least one must be, to show
        // that noise is present.
        EXPECT_LT(negativeLate, late / 20) << "only a few late gates drop below zero";
        const std::vector<double>& times = model.gateTimesMs();
        ASSERT_EQ(times.size(), 30u);
        for (std::size_t g = 1; g < times.size(); ++g)
            EXPECT_GT(times[g], times[g - 1]);
        EXPECT_GT(times.front(), 0.005);
        EXPECT_LT(times.back(), 15.0);
    }
}

// Neighbouring stations (about 12 m apart) see nearly the same earth; the survey as a whole
// spans a real range of conductivity, depth and elevation.
TEST(SurveyGen, EarthModelIsSmoothInSpace)
{
    Options options = smallOptions(QString("unused"), 21);
    options.lines = 4;
    options.stations = 400;
    const SurveyModel model(options);
    std::vector<Number> previous(std::size_t(model.layout().valueCount));
    std::vector<Number> current(previous.size());
    double lowest = 1e300;
    double highest = -1e300;
    double lowGround = 1e300;
    double highGround = -1e300;
    // Works in decades, so a limit on a difference is a limit on a ratio: 0.05 allows neighbouring
    // stations to differ by about 12 percent, whatever the conductivity.
    auto conductivity = [](const std::vector<Number>& v, int layer) {
        return std::log10(toDouble(v[std::size_t(11 + layer)], NumberStyle::Scientific, 5));
    };
    for (int line = 0; line < options.lines; ++line) {
        for (int s = 0; s < options.stations; ++s) {
            model.station(line, s, current.data());
            const double ground = toDouble(current[4], NumberStyle::Fixed, 2);
            lowGround = std::min(lowGround, ground);
            highGround = std::max(highGround, ground);
            for (int layer = 0; layer < kCdiLayers; ++layer) {
                lowest = std::min(lowest, conductivity(current, layer));
                highest = std::max(highest, conductivity(current, layer));
            }
            // The first station of a line has no neighbour to compare with; the other buffer then
            // holds the last station of the line before, or nothing yet.
            if (s > 0) {
                const double spacing = std::hypot(toDouble(current[2], NumberStyle::Fixed, 2) - toDouble(previous[2], NumberStyle::Fixed, 2),
                                                  toDouble(current[3], NumberStyle::Fixed, 2) - toDouble(previous[3], NumberStyle::Fixed, 2));
                EXPECT_GT(spacing, 5.0);
                EXPECT_LT(spacing, 25.0);
                EXPECT_LT(std::fabs(ground - toDouble(previous[4], NumberStyle::Fixed, 2)), 3.0);
                for (int layer = 0; layer < kCdiLayers; ++layer) {
                    EXPECT_LT(std::fabs(conductivity(current, layer) - conductivity(previous, layer)), 0.05)
                        << "line " << line << " station " << s << " layer " << layer;
                    const double depth = toDouble(current[std::size_t(11 + kCdiLayers + layer)], NumberStyle::Fixed, 2);
                    const double before = toDouble(previous[std::size_t(11 + kCdiLayers + layer)], NumberStyle::Fixed, 2);
                    // The limit is one percent of the depth plus a constant. Each depth is rounded
                    // to two decimals, which alone can shift a difference by 0.01, and near the
                    // surface one percent would be too small to absorb that.
                    EXPECT_LT(std::fabs(depth - before), 0.01 * before + 0.02);
                }
            }
            // Exchanges the buffers instead of copying them. What is left in current is stale
            // until the next call to station overwrites it.
            std::swap(previous, current);
        }
    }
    // Half a decade means that the highest conductivity is more than three times the lowest.
    // Without these lower limits a constant earth would pass the smoothness checks.
    EXPECT_GT(highest - lowest, 0.5);
    EXPECT_GT(highGround - lowGround, 10.0);
}

TEST(SurveyGen, DatRowsFollowTheDefinitionAndHoldTheCsvValues)
{
    QTemporaryDir dir;
    const Options options = smallOptions(dir.path());
    generate(options);
    const QByteArray dfn = readAll(QDir(dir.path()).filePath("survey.dfn"));
    gdf2::Definition definition;
    definition.parseDefnText(dfn.toStdString());
    const gdf2::RecordType* type = definition.defaultRecordType();
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(definition.recordTypeCount(), 1u);
    int width = 0;
    int columns = 0;
    for (const gdf2::Field& field : type->fields) {
        // A field with a repeat count stands for that many columns of equal width. The sum has to
        // equal the full row length, so there is no room for separators between fields.
        width += field.width * field.repeat;
        columns += field.repeat;
    }
    const SurveyModel model(options);
    EXPECT_EQ(columns, model.layout().valueCount);
    EXPECT_EQ(width, model.layout().datRowWidth());

    const QByteArray dat = readAll(QDir(dir.path()).filePath("survey.dat"));
    // Checked before splitting because splitLines would accept a last row without its terminator.
    ASSERT_TRUE(dat.endsWith("\r\n"));
    const std::vector<std::string> rows = splitLines(dat, "\r\n");
    ASSERT_EQ(rows.size(), std::size_t(options.lines * options.stations));
    for (const std::string& row : rows) {
        ASSERT_EQ(int(row.size()), width);
        // A line feed left inside a row would mean that some row ended without the carriage
        // return.
        EXPECT_EQ(row.find('\n'), std::string::npos);
    }

    // Decoded with the project's record decoder, every value equals the CSV's.
    const std::vector<std::string> csv = splitLines(readAll(QDir(dir.path()).filePath("survey.csv")), "\n");
    gdf2::RecordDecoder decoder(definition);
    std::size_t record = 0;
    const bool complete = gdf2::openDataFile(
        decoder, QFile::encodeName(QDir(dir.path()).filePath("survey.dat")).toStdString(), [&](const gdf2::Record& r) {
            // The CSV has a header row and the DAT has none, so record 0 belongs to CSV row 1.
            const std::vector<std::string> fields = splitCsv(csv.at(record + 1));
            std::size_t column = 0;
            for (const gdf2::Field& field : type->fields) {
                // Values are looked up by field name, while column keeps counting across fields:
                // an array field with repeat 20 uses up 20 CSV columns before the next field
                // starts.
                const std::vector<gdf2::Value>& decoded = r.values.at(field.name);
                EXPECT_EQ(int(decoded.size()), field.repeat);
                for (const gdf2::Value& value : decoded) {
                    double expected = 0.0;
                    EXPECT_TRUE(parseDouble(fields.at(column), &expected));
                    // Integer fields decode to int64 and the others to double. Both are brought to
                    // double to be compared with the CSV number, exactly and without a tolerance.
                    const double got = std::holds_alternative<std::int64_t>(value) ? double(std::get<std::int64_t>(value))
                                                                                      : std::get<double>(value);
                    EXPECT_EQ(got, expected) << field.name << " record " << record;
                    ++column;
                }
            }
            ++record;
            return true;
        });
    EXPECT_TRUE(complete);
    // Guards against a decoder that stops early: the comparisons inside the callback would all
    // pass if it were never called.
    EXPECT_EQ(record, rows.size());
}

TEST(SurveyGen, FastDatEqualsTheProjectDatWriterOutput)
{
    QTemporaryDir fastDir;
    QTemporaryDir projectDir;
    Options options = smallOptions(fastDir.path());
    options.writeCsv = false;
    generate(options);
    options.outputDirectory = projectDir.path();
    // The two runs differ only in the folder and the DAT writer, so any difference in the bytes
    // comes from the writer.
    options.useProjectDatWriter = true;
    generate(options);
    const QByteArray fast = readAll(QDir(fastDir.path()).filePath("survey.dat"));
    ASSERT_FALSE(fast.isEmpty());
    EXPECT_EQ(fast, readAll(QDir(projectDir.path()).filePath("survey.dat")));
    EXPECT_EQ(readAll(QDir(fastDir.path()).filePath("survey.dfn")), readAll(QDir(projectDir.path()).filePath("survey.dfn")));
}

TEST(SurveyGen, ImportConfigurationsMapEveryQuantity)
{
    QTemporaryDir dir;
    Options options = smallOptions(dir.path());
    options.gates = 25;
    generate(options);
    const QStringList header = QString::fromUtf8(readAll(QDir(dir.path()).filePath("survey.csv"))).section('\n', 0, 0).split(',');
    const SurveyModel model(options);

    for (const char* name : {"survey-csv.import.json", "survey-gdf2.import.json"}) {
        SCOPED_TRACE(name);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(readAll(QDir(dir.path()).filePath(name)), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        ASSERT_TRUE(document.isObject());
        const QJsonObject config = document.object();
        const bool gdf2 = QString(name).contains("gdf2");
        EXPECT_EQ(config.value("version").toInt(), 1);
        EXPECT_EQ(config.value("coordinateReference").toString(), "EPSG:28352");
        // Both configurations expect the CSV's column count, because the DAT holds the same
        // columns in the same order.
        EXPECT_EQ(config.value("expectedColumnCount").toInt(), header.size());
        EXPECT_EQ(config.value("targetMode").toString(), "Overwrite");
        EXPECT_EQ(config.value("cdiDataType").toString(), "Conductivity");
        EXPECT_EQ(config.value("depthFieldType").toString(), "BottomDepth");
        EXPECT_FALSE(config.contains("stationDefinition"));
        const QString source = config.value("sourcePath").toString();
        // The source path is resolved against the folder of the configuration. The checks below
        // require the bare file name, so the folder can be moved as a whole.
        EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath(source))) << source.toStdString();
        if (gdf2) {
            EXPECT_EQ(source, "survey.dat");
            EXPECT_TRUE(config.value("useGdf2").toBool());
            EXPECT_EQ(config.value("defnPath").toString(), "survey.dfn");
            EXPECT_FALSE(config.contains("textDelimiter"));
        } else {
            EXPECT_EQ(source, "survey.csv");
            EXPECT_FALSE(config.contains("useGdf2"));
            EXPECT_EQ(config.value("textDelimiter").toString(), ",");
            EXPECT_TRUE(config.value("textHasHeader").toBool());
            EXPECT_EQ(config.value("textHeaderRow").toInt(), 1);
        }
        EXPECT_NE(config.value("outputDirectory").toString(), "");

        // Collects field names by role in the order of the mappings, so the component order Z, X,
        // Y is checked too.
        std::map<QString, QStringList> fieldsByRole;
        for (const QJsonValue& value : config.value("columnMappings").toArray()) {
            ASSERT_TRUE(value.isObject());
            const QJsonObject mapping = value.toObject();
            const QString role = mapping.value("role").toString();
            const QString field = mapping.value("fieldName").toString();
            EXPECT_TRUE(header.contains(field)) << field.toStdString();
            // Mappings must refer to columns by name alone; a stored position could disagree with
            // the name.
            EXPECT_FALSE(mapping.contains("column") || mapping.contains("sourceIndex") || mapping.contains("columnNo"));
            fieldsByRole[role].append(field);
            if (role == "TemComponent") {
                EXPECT_TRUE(header.contains(mapping.value("temLastChannel").toString()));
                // The last channel is built from the first: "EMZ_1" gives "EMZ" and, with the 25
                // gates set above, "EMZ_25".
                EXPECT_EQ(mapping.value("temLastChannel").toString(),
                          field.section('_', 0, 0) + "_25");
                const QJsonArray times = mapping.value("temTimesMs").toArray();
                ASSERT_EQ(times.size(), 25);
                for (int g = 0; g < times.size(); ++g) {
                    EXPECT_TRUE(times[g].isDouble());
                    // The times must survive the JSON text unchanged, so they are compared for
                    // equality and not within a tolerance.
                    EXPECT_EQ(times[g].toDouble(), model.gateTimesMs()[std::size_t(g)]);
                }
                EXPECT_FALSE(mapping.value("temUnits").toString().isEmpty());
            }
            if (field == "MagTMI") {
                EXPECT_TRUE(mapping.value("auxNullEnabled").toBool());
                EXPECT_EQ(mapping.value("auxNullValue").toDouble(), -99999.0);
            }
        }
        // Looking up a role that is absent adds an empty list, so a missing mapping fails the
        // comparison instead of crashing.
        EXPECT_EQ(fieldsByRole["LineId"], QStringList{"Line"});
        EXPECT_EQ(fieldsByRole["Station"], QStringList{"Fiducial"});
        EXPECT_EQ(fieldsByRole["Easting"], QStringList{"Easting"});
        EXPECT_EQ(fieldsByRole["Northing"], QStringList{"Northing"});
        EXPECT_EQ(fieldsByRole["Dem"], QStringList{"Elevation"});
        // An array quantity is mapped by its first column only; the layers after it get no mapping
        // of their own.
        EXPECT_EQ(fieldsByRole["CdiConductivity"], QStringList{"COND_1"});
        EXPECT_EQ(fieldsByRole["CdiDepth"], QStringList{"DEPTH_1"});
        EXPECT_EQ(fieldsByRole["TemComponent"], QStringList({"EMZ_1", "EMX_1", "EMY_1"}));
        // Five of the eleven leading columns have a role of their own above, which leaves six.
        EXPECT_EQ(fieldsByRole["Auxiliary"].size(), 6);
    }
}

TEST(SurveyGen, StationFromEastingAddsTheStationDefinition)
{
    QTemporaryDir dir;
    Options options = smallOptions(dir.path());
    options.stationFromEasting = true;
    const SurveyModel model(options);
    // Both configurations are built directly from the options and the model, so this test
    // generates no survey.
    for (const QJsonObject& config : {csvImportConfig(options, model), gdf2ImportConfig(options, model)})
        EXPECT_EQ(config.value("stationDefinition").toObject().value("mode").toString(), "easting");
}

TEST(SurveyGen, BadOptionsAreRefusedAndWriteNothing)
{
    QTemporaryDir dir;
    // This folder does not exist yet, so its absence after each case shows that options are
    // checked before anything is created.
    const QString folder = QDir(dir.path()).filePath("out");
    struct Case {
        void (*change)(Options&);
        const char* message;
    };
    // Numeric cases lie just outside the allowed range, such as 19 and 41 for gates from 20 to 40.
    // A folder name made of blanks counts as none. The lambdas capture nothing, which lets them
    // convert to plain function pointers.
    const Case cases[] = {
        {[](Options& o) { o.lines = 0; }, "Line count must be between 1 and 100000."},
        {[](Options& o) { o.stations = kMaxStations + 1; }, "Station count must be between 1 and 1000000."},
        {[](Options& o) { o.components = 4; }, "Component count must be between 1 and 3."},
        {[](Options& o) { o.gates = 19; }, "Gate count must be between 20 and 40."},
        {[](Options& o) { o.gates = 41; }, "Gate count must be between 20 and 40."},
        {[](Options& o) { o.outputDirectory = "  "; }, "No output folder given."},
        {[](Options& o) { o.writeCsv = o.writeGdf2 = false; }, "Choose at least one output format (csv, gdf2 or both)."},
        {[](Options& o) { o.baseName = "../escape"; }, "Base name must be a plain file name."},
        {[](Options& o) { o.baseName = ""; }, "Base name must be a plain file name."},
    };
    for (const Case& c : cases) {
        Options options = smallOptions(folder);
        c.change(options);
        EXPECT_EQ(validateOptions(options).toStdString(), c.message);
        // generateSurvey must validate on its own and give the same message, so a caller who skips
        // validateOptions gets the same refusal.
        const Outcome outcome = generateSurvey(options);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error.toStdString(), c.message);
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

TEST(SurveyGen, CancelledRunLeavesNoFile)
{
    QTemporaryDir dir;
    Options options = smallOptions(dir.path());
    options.lines = 2;
    options.stations = 300;
    int polls = 0;
    Callbacks callbacks;
    // The first poll lets the run go on and the second stops it. The count of exactly 2 checked
    // below shows that no further poll follows a cancel.
    callbacks.cancelRequested = [&polls] { return ++polls >= 2; };
    const Outcome outcome = generateSurvey(options, callbacks);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.error, "Generation cancelled");
    EXPECT_EQ(polls, 2);
    EXPECT_TRUE(filesIn(dir.path()).isEmpty()) << filesIn(dir.path()).join(' ').toStdString();

    // An earlier complete survey of the same name is left as it was.
    Options small = smallOptions(dir.path());
    generate(small);
    const QByteArray before = readAll(QDir(dir.path()).filePath("survey.csv"));
    // Without the reset the counter would already be past 2 and the run would be cancelled at its
    // first poll.
    polls = 0;
    EXPECT_TRUE(generateSurvey(options, callbacks).cancelled);
    EXPECT_EQ(readAll(QDir(dir.path()).filePath("survey.csv")), before);
    // The five files of the complete survey and nothing else: the cancelled run used the same
    // folder and base name and left no partial file beside them.
    EXPECT_EQ(filesIn(dir.path()).size(), 5);
}

TEST(SurveyGen, TargetSizePicksTheLineCount)
{
    QTemporaryDir dir;
    Options options = smallOptions(dir.path());
    options.stations = 20;
    options.lines = 1;
    options.writeGdf2 = false;
    const Outcome one = generate(options);
    // This size includes the header row, so a target of nine times perLine counts nine headers
    // while the file has one. The 5 percent tolerance below absorbs that difference.
    const std::uint64_t perLine = one.dataBytes;
    for (std::uint64_t lines : {1u, 4u, 9u}) {
        options.targetBytes = perLine * lines;
        const int picked = linesForTargetSize(options);
        EXPECT_EQ(std::uint64_t(picked), lines);
        // options.lines is still 1 here, so the line count in the outcome shows that a target size
        // takes precedence over it.
        const Outcome outcome = generate(options);
        EXPECT_EQ(std::uint64_t(outcome.lines), lines);
        const double ratio = double(outcome.dataBytes) / double(options.targetBytes);
        EXPECT_NEAR(ratio, 1.0, 0.05);
        EXPECT_EQ(std::uint64_t(QFileInfo(QDir(dir.path()).filePath("survey.csv")).size()), outcome.dataBytes);
    }
    // A target smaller than a single line still gives one line, never zero, which validation would
    // refuse.
    options.targetBytes = 1;
    EXPECT_EQ(linesForTargetSize(options), 1);

    // With both formats the target counts the CSV and the DAT together.
    options.writeGdf2 = true;
    // Only whole lines can be added, so the target has to be large compared with one line for the
    // result to come within 5 percent, here 300000 bytes.
    options.targetBytes = 6'000'000;
    const Outcome both = generate(options);
    EXPECT_NEAR(double(both.dataBytes) / 6e6, 1.0, 0.05);
    const std::uint64_t onDisk = std::uint64_t(QFileInfo(QDir(dir.path()).filePath("survey.csv")).size()
                                               + QFileInfo(QDir(dir.path()).filePath("survey.dat")).size());
    EXPECT_EQ(onDisk, both.dataBytes);
}
