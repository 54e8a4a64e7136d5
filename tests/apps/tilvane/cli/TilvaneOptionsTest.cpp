/*
 * Pins down how tilvane arguments and the JSON file behind --advanced become one
 * TilvaneCommandLineOptions record. The command-line tests send tables of arguments through
 * parse() and compare either the error text or the filled fields. The AdvancedFile tests write
 * JSON into a temporary folder; refusals go straight to parseAdvancedOptionsJson, while accepted
 * files go in through --advanced, so that path resolution and the precedence of command-line
 * values are covered too. Error texts are compared in full nearly everywhere, so rewording a
 * message means changing its row here.
 */
#include "apps/tilvane/cli/TilvaneOptions.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using tilvane::TilvaneCommandLineOptions;

// The parser expects the program name as the first element, as in argv. Adding it here lets the
// table rows hold just what a user would type.
TilvaneCommandLineOptions parse(QStringList arguments)
{
    arguments.prepend(QStringLiteral("tilvane"));
    return tilvane::parseTilvaneCommandLine(arguments);
}

// Shared by the rows whose value is present but unusable: 0, 101, a word, nan and an empty value
// after "=". Zero is outside the range and 100 inside it, which the accepted " 100 " row confirms.
// A --percent with nothing after it gets a different message.
const QString kPercentMessage = QStringLiteral("--percent must be a number in the range (0, 100]");

TEST(TilvaneCommandLine, RefusedCommandLinesNameTheirFault)
{
    // Each row pairs arguments with the complete expected error. Several rows sit next to an
    // accepted form: a plural or longer option name must not match its shorter neighbour, and
    // "-4326" is taken as the value of --epsg and refused there, not reported as an unknown
    // option.
    struct Case {
        QStringList arguments;
        QString error;
    } cases[] = {
        {{"--percent", "0"}, kPercentMessage},
        {{"--percent", "101"}, kPercentMessage},
        {{"--percent", "many"}, kPercentMessage},
        {{"--percent", "nan"}, kPercentMessage},
        {{"--percent="}, kPercentMessage},
        {{"--percent"}, "Missing value for option: --percent"},
        // One letter more is another option, not the option with an empty value.
        {{"--percentx", "5"}, "Unknown option: --percentx"},
        {{"--export-geotiffs"}, "Unknown option: --export-geotiffs"},
        {{"--ip-presets", "x"}, "Unknown option: --ip-presets"},
        {{"--epsg", "-4326"}, "--epsg must be a positive integer"},
        {{"--epsg=1.5"}, "--epsg must be a positive integer"},
        {{"--ip-preset-index", "0"}, "--ip-preset-index must be a positive integer"},
        {{"--ip-preset", " "}, "--ip-preset requires a non-empty value"},
        {{"--analysis-out="}, "--analysis-out requires a non-empty directory path"},
        {{"--bogus"}, "Unknown option: --bogus"},
        {{"--advanced"}, "--advanced requires a JSON file path"},
        {{"--ip-preset-index", "2", "--ip-preset", "Chargeability"},
         "Use either --ip-preset-index or --ip-preset, not both"},
        {{"--linear", "--histogram"}, "Use either --linear or --histogram, not both"},
        {{"a.ers", "--combine-multiband"}, "--combine-multiband requires at least two positional grids"},
        {{"--version", "--strip-prefix"}, "--strip-prefix is currently only valid with --combine-multiband"},
        {{"--analyze-hst", "--invert", "F"}, "--analyze-hst cannot be combined with export/display operation options"},
        {{"--analyze-hst", "--epsg", "4326", "F"},
         "--analyze-hst cannot be combined with export/display operation options"},
    };
    // EXPECT keeps the loop going after a failing row, and the joined arguments in the failure
    // text tell which row it was.
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.arguments).error, c.error) << c.arguments.join(' ').toStdString();
}

TEST(TilvaneCommandLine, AcceptedCommandLinesFillTheRecord)
{
    using Check = std::function<void(const TilvaneCommandLineOptions&)>;
    // A check per row lets each case look just at the fields it is about. Note the preset index:
    // it counts from one on the command line and from zero in the record, so "3" is stored as 2,
    // which is also why 0 is refused.
    struct Case {
        QStringList arguments;
        Check check;
    } cases[] = {
        {{}, [](const auto& o) {
             EXPECT_FALSE(o.help || o.version || o.analyzeHst || o.exportGeoTiff || o.inputsFromCommandLine);
             EXPECT_TRUE(o.inputs.isEmpty());
         }},
        {{"--percent", "50"}, [](const auto& o) { EXPECT_EQ(o.percent, 50.0); }},
        {{"--percent=50"}, [](const auto& o) { EXPECT_EQ(o.percent, 50.0); }},
        {{"--percent", " 100 "}, [](const auto& o) { EXPECT_EQ(o.percent, 100.0); }},
        {{"--export-geotiff", "out.tif", "a.ers"}, [](const auto& o) {
             // The name after --export-geotiff is optional. A following word that is not an option
             // is consumed as the name, so "out.tif" does not show up among the inputs.
             EXPECT_TRUE(o.exportGeoTiff);
             EXPECT_EQ(o.geoTiffName, "out.tif");
             EXPECT_EQ(o.inputs, QStringList{"a.ers"});
         }},
        {{"a.ers", "--export-geotiff", "--invert"}, [](const auto& o) {
             // Here another option follows, so the export is on with no name. QString comparison
             // treats null and empty as equal, so this does not tell the two apart.
             EXPECT_TRUE(o.exportGeoTiff);
             EXPECT_EQ(o.geoTiffName, QString());
             EXPECT_EQ(o.invert, true);
         }},
        {{"--epsg", "4326"}, [](const auto& o) { EXPECT_EQ(o.epsg, 4326); }},
        {{"--ip-preset-index", "3"}, [](const auto& o) { EXPECT_EQ(o.ipPresetIndex, 2); }},
        {{"--ip-preset=Chargeability"}, [](const auto& o) { EXPECT_EQ(o.ipPresetName, "Chargeability"); }},
        {{"-x", "-V", "b.grd"}, [](const auto& o) {
             // An unrecognised single-dash word such as "-x" is kept as an input, unlike
             // "--bogus", which is refused. The -V after it is still recognised as an option.
             EXPECT_TRUE(o.version);
             EXPECT_EQ(o.inputs, (QStringList{"-x", "b.grd"}));
             EXPECT_TRUE(o.inputsFromCommandLine);
         }},
        {{"a.grd", "b.grd", "--combine-multiband", "--strip-prefix"}, [](const auto& o) {
             // The two grids before the option meet its minimum of two. Since --strip-prefix
             // follows directly, no combined name is taken.
             EXPECT_TRUE(o.combineMultiband && o.stripPrefix);
             EXPECT_EQ(o.combineName, QString());
         }},
        {{"--analyze-hst", "--analysis-out", "out", "F"}, [](const auto& o) {
             EXPECT_TRUE(o.analyzeHst);
             EXPECT_EQ(o.analysisOut, "out");
             EXPECT_EQ(o.inputs, QStringList{"F"});
         }},
        {{"--linear", "-h"}, [](const auto& o) {
             // --linear has no field of its own here: it shows as false in histogramStretch, the
             // field that the JSON key "histogram" sets to true.
             EXPECT_TRUE(o.help);
             EXPECT_EQ(o.histogramStretch, false);
         }},
    };
    for (const Case& c : cases) {
        // The expectations live in lambdas shared by one loop, so without this trace a failure
        // would not say which arguments caused it.
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const TilvaneCommandLineOptions o = parse(c.arguments);
        EXPECT_EQ(o.error, QString());
        c.check(o);
    }
}

// Non-ASCII file names survive whatever the locale says.
TEST(TilvaneCommandLine, ArgumentsAreDecodedAsFileNames)
{
    // The bytes c3 bc are the UTF-8 form of "ü". The arrays give the writable char pointers that
    // argv needs and must outlive the call below.
    QByteArray program("tilvane"), grid("Gr\xc3\xbcn.ers");
    char* argv[] = {program.data(), grid.data()};
    EXPECT_EQ(tilvane::parseTilvaneCommandLine(2, argv).inputs, QStringList{QString::fromUtf8("Grün.ers")});
}

// Gives each test its own temporary folder, removed with the fixture, and helpers to put an
// advanced file there and to build expected paths.
class AdvancedFile : public ::testing::Test {
protected:
    // The file is closed when the local QFile goes out of scope, so its content is on disk once
    // the caller has the path. Calls with the default name overwrite the same adv.json: parse one
    // text before writing the next. A subfolder in the name must already exist. EXPECT is used
    // because ASSERT cannot be used in a function that returns a value.
    QString write(const QByteArray& json, const QString& name = QStringLiteral("adv.json"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        return path;
    }
    QString in(const QString& relative) const { return QDir::cleanPath(dir.filePath(relative)); }
    QTemporaryDir dir;
};

TEST_F(AdvancedFile, FaultyFilesAreRefusedWholeWithTheirMessage)
{
    // Rows worth knowing: range [5,5] fails because the minimum must be strictly smaller; azimuth
    // 47 lies within [0, 360] but is not a multiple of 5; strength 0.855 has three decimals. Of
    // the unknown keys rangeX and colour, the expected message names colour, which sorts first
    // though it is written last.
    struct Case {
        QByteArray json;
        QString message;
    } cases[] = {
        {"[1]", "Expected a JSON object"},
        {R"({"Display":{}})", "Unknown option: Display"},
        {R"({"display":{"percent":50,"rangeX":1,"colour":1}})", "Unknown option: colour"},
        {R"({"display":3})", "display must be an object"},
        {R"({"display":{"invert":1}})", "invert must be a boolean"},
        {R"({"display":{"percent":0}})", "percent must be in (0, 100]"},
        {R"({"display":{"percent":100.5}})", "percent must be in (0, 100]"},
        {R"({"display":{"percent":"50"}})", "percent must be in (0, 100]"},
        {R"({"display":{"range":[5,5]}})", "range must be [minimum, maximum] with minimum < maximum"},
        {R"({"display":{"range":[10,2]}})", "range must be [minimum, maximum] with minimum < maximum"},
        {R"({"display":{"focusRange":[1]}})", "focusRange must be [minimum, maximum] with minimum < maximum"},
        {R"({"display":{"range":[1,"2"]}})", "range must be [minimum, maximum] with minimum < maximum"},
        {R"({"display":{"percent":50,"range":[1,2]}})", "Use display.percent or display.range, not both"},
        {R"({"display":{"lut":""}})", "lut must be a non-empty path or Qt resource path"},
        {R"({"sunShade":[]})", "sunShade must be an object"},
        {R"({"sunShade":{"azimuth":400}})", "azimuth must be a number in [0, 360]"},
        {R"({"sunShade":{"gamma":1.5}})", "gamma must be a number in [0.6, 1.2]"},
        {R"({"sunShade":{"azimuth":47}})",
         "Sun angles must be multiples of 5 degrees; relief and snowCap must be integers"},
        {R"({"sunShade":{"relief":40.5}})",
         "Sun angles must be multiples of 5 degrees; relief and snowCap must be integers"},
        {R"({"sunShade":{"strength":0.855}})", "Advanced shading values support at most two decimal places"},
        {R"({"ipPreset":"A","ipPresetIndex":1})", "Use ipPreset or ipPresetIndex, not both"},
        {R"({"exportSct":"yes"})", "exportSct must be a boolean"},
        {R"({"epsg":4326.5})", "epsg must be a positive integer"},
        {R"({"epsg":0})", "epsg must be a positive integer"},
        {R"({"exportGeoTiff":false})", "exportGeoTiff must be a string"},
        {R"({"ipPreset":""})", "ipPreset must be a string"},
        {R"({"analysisOut":""})", "analysisOut must be a string"},
        {R"({"inputs":"a.ers"})", "inputs must be an array of paths"},
        {R"({"inputs":["a.ers",""]})", "inputs must contain non-empty paths"},
    };
    for (const Case& c : cases) {
        const QString path = write(c.json);
        tilvane::GridDisplayOptions display;
        QJsonObject rest;
        QString error;
        EXPECT_FALSE(tilvane::parseAdvancedOptionsJson(path, &display, &rest, &error)) << c.json.constData();
        // The message is prefixed with the path exactly as it was passed in.
        EXPECT_EQ(error, path + QStringLiteral(": ") + c.message) << c.json.constData();
    }
    tilvane::GridDisplayOptions display;
    QJsonObject rest;
    QString error;
    // For a file that cannot be opened just the path prefix is checked, leaving the reason after
    // it open.
    EXPECT_FALSE(tilvane::parseAdvancedOptionsJson(in("missing.json"), &display, &rest, &error));
    EXPECT_TRUE(error.startsWith(in("missing.json") + QStringLiteral(": "))) << error.toStdString();
}

TEST_F(AdvancedFile, AcceptedValuesReachTheRecord)
{
    // Opening a file does not create its folder, so D is made first. Placing the JSON in D shows
    // that relative paths are resolved against the file's own folder.
    QDir(dir.path()).mkpath(QStringLiteral("D"));
    const QString path = write(R"({"display":{"histogram":true,"lut":"palettes/x.csv","focusRange":[-1.5,2]},
        "sunShade":{"enabled":true,"azimuth":45.0000000001,"strength":0.85},
        "epsg":4326.0,"exportGeoTiff":"","writeProcessingSidecar":true,"ipPresetIndex":3,
        "inputs":["a.ers","sub/b.ers","/abs/c.grd"]})",
                               QStringLiteral("D/adv.json"));
    const TilvaneCommandLineOptions o = parse({QStringLiteral("--advanced"), path});
    ASSERT_EQ(o.error, QString());
    EXPECT_TRUE(o.advancedLoaded);
    EXPECT_EQ(o.histogramStretch, true);
    EXPECT_EQ(o.display.lut, in("D/palettes/x.csv"));
    EXPECT_EQ(o.display.focusRange, tilvane::ValueRange(-1.5, 2.0));
    // Must stop the test when unset, since the next lines dereference it.
    ASSERT_TRUE(o.display.sunShade);
    EXPECT_TRUE(o.display.sunShade->enabled);
    // Elevation, relief and gamma are absent from the JSON, so these are the defaults a partial
    // sunShade object keeps.
    EXPECT_EQ(o.display.sunShade->elevation, 45.0);
    EXPECT_EQ(o.display.sunShade->relief, 40.0);
    EXPECT_EQ(o.display.sunShade->gamma, 0.88);
    EXPECT_EQ(o.epsg, 4326);
    // The key's presence turns the export on; its empty string just means that no name was given.
    EXPECT_TRUE(o.exportGeoTiff);
    EXPECT_EQ(o.geoTiffName, QString());
    EXPECT_TRUE(o.writeProcessingSidecar);
    EXPECT_EQ(o.ipPresetIndex, 2);
    EXPECT_EQ(o.inputs, (QStringList{in("D/a.ers"), in("D/sub/b.ers"), "/abs/c.grd"}));
    EXPECT_FALSE(o.inputsFromCommandLine);

    // Command-line values win: positional grids replace the file's inputs, --percent drops its range,
    // --ip-preset its index.
    const QString ranged = write(R"({"display":{"range":[1,2]},"inputs":["a.ers"],"ipPresetIndex":1})");
    // --advanced stands between the two grids to show that both still count as positional.
    const TilvaneCommandLineOptions over =
        parse({"x.ers", "--advanced=" + ranged, "y.ers", "--percent", "50", "--ip-preset", "Res"});
    ASSERT_EQ(over.error, QString());
    EXPECT_EQ(over.inputs, (QStringList{"x.ers", "y.ers"}));
    EXPECT_EQ(over.percent, 50.0);
    // Percent and range together are refused inside one file, but across the two sources the
    // file's range is dropped without an error.
    EXPECT_FALSE(over.display.range);
    EXPECT_FALSE(over.ipPresetIndex);
    EXPECT_EQ(over.ipPresetName, "Res");

    // A colour-table name and a resource path stay as written; an empty file changes nothing.
    const QString named = write(R"({"display":{"lut":"Rainbow"}})");
    EXPECT_EQ(parse({"--advanced", named}).display.lut, "Rainbow");
    const QString resource = write(R"({"display":{"lut":":/luts/x.csv"}})");
    EXPECT_EQ(parse({"--advanced", resource}).display.lut, ":/luts/x.csv");
    const QString empty = write("{}");
    const TilvaneCommandLineOptions nothing = parse({"--advanced", empty});
    EXPECT_TRUE(nothing.advancedLoaded);
    EXPECT_FALSE(nothing.display.lut || nothing.display.sunShade || nothing.percent || nothing.exportGeoTiff);

    // The second --advanced is refused after the first was read.
    EXPECT_EQ(parse({"--advanced", empty, "--advanced=" + empty}).error,
              QStringLiteral("--advanced may only be specified once"));
    // A file asking for the analysis conflicts with its own display settings.
    const QString analyse = write(R"({"analyzeHistogramBatch":true,"display":{"lut":"Rainbow"},"inputs":["F"]})");
    // The JSON key leads to the same conflict check, and the same wording, as the --analyze-hst
    // option.
    EXPECT_EQ(parse({"--advanced", analyse}).error,
              QStringLiteral("--analyze-hst cannot be combined with export/display operation options"));
}

}  // namespace
