/*
 * Checks how import configuration JSON is turned into a request, which input is refused with which
 * message, and which input quietly falls back to a default. The early tests work in memory:
 * config() merges a few members into a minimal valid configuration and parse() hands it to
 * parseImportConfig with a fixed base folder. The path tests use temporary folders, since
 * canonical paths and links need real files. The last ones climb the layers above the parser,
 * loadImportConfigFile for reading from disk and importFromConfigFile for a full import, and
 * expect the same messages to pass through unchanged.
 */
#include "ImportTestSupport.h"
#include "core/StationDefinition.h"
#include "import/ImportConfigReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using qirdata::ArchiveImportRequest;
using qirdata::parseImportConfig;
using importtest::writeText;

namespace {

// A slip in one of the many raw strings would otherwise turn into an empty object and a puzzling
// failure later on. The expectation reports it here, with the text that caused it.
QJsonObject object(const char* json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// A valid configuration with `extra` members merged in (and `mapping` members in its one mapping).
QJsonObject config(const char* extra = "{}", const char* mapping = "{}")
{
    // The blanks around the name are deliberate: the tests that expect "Line" also prove that the
    // field name is trimmed.
    QJsonObject m = object(R"({"role":"LineId","fieldName":" Line "})");
    const QJsonObject mappingExtra = object(mapping);
    for (auto it = mappingExtra.begin(); it != mappingExtra.end(); ++it)
        m.insert(it.key(), it.value());
    QJsonObject c = object(R"({"sourcePath":"data.csv"})");
    // The mapping list goes in before the extra members, and insert() replaces an existing key. An
    // extra object can therefore swap the whole list, for instance for an empty one. It cannot
    // take a member away, so tests that need one missing remove it themselves.
    c.insert("columnMappings", QJsonArray{m});
    const QJsonObject more = object(extra);
    for (auto it = more.begin(); it != more.end(); ++it)
        c.insert(it.key(), it.value());
    return c;
}

// Nothing is created under this folder. The expected paths are formed by joining text to it, which
// works because a path that does not exist is cleaned but not otherwise resolved.
const QString kBase = QStringLiteral("/surveys/block7");

// The empty third argument means that the caller names no output folder. The error pointer may
// stay null, and the error table runs each case that way as well.
std::optional<ArchiveImportRequest> parse(const QJsonObject& c, QString* error = nullptr)
{
    return parseImportConfig(c, kBase, QString(), error);
}


}  // namespace

TEST(ImportConfigReader, ErrorTable)
{
    // One refused configuration with the exact text expected for it. The texts are compared in
    // full, so any change of wording in the reader has to be repeated here.
    struct ErrorCase {
        QJsonObject config;
        QString message;
    };
    const QString sign = "Import JSON uses fieldName and optional 1-based column, not columnNo/sourceIndex/sourceLabel.";
    // This message belongs to the station parser. It is fetched by calling that parser with the
    // same value, so the test requires the reader to pass it on unchanged without fixing its
    // wording. It must not be empty, or the case would prove nothing.
    QString stationError;
    QJsonObject perLine = config();
    perLine.insert("stationDefinition", object(R"({"mode":"perLine"})"));
    core::parseStationDefinition(perLine.value("stationDefinition"), &stationError);
    ASSERT_FALSE(stationError.isEmpty());
    QJsonObject noSource = config();
    noSource.remove("sourcePath");
    QJsonObject noMappings = config();
    noMappings.remove("columnMappings");

    // Types count as well as values: a version or a column number given as text is refused even if
    // it spells a valid number. The count 3000000000 is a whole number but exceeds 2147483647, the
    // largest 32-bit integer. Gate times must rise strictly, so [0.1,0.1] fails at index 1, and
    // the index in a message counts from 0.
    const std::vector<ErrorCase> cases = {
        {config(R"({"version":"1"})"), "Unsupported import config version: 1"},
        {config(R"({"version":2})"), "Unsupported import config version: 2"},
        {config(R"({"version":1.5})"), "Unsupported import config version: 1"},
        {config(R"({"version":-7})"), "Unsupported import config version: -7"},
        {config(R"({"version":1e12})"), "Unsupported import config version: 1"},
        {config(R"({"lineMatchMode":1})"), "Line matching mode must be Exact or Numeric."},
        {config(R"({"lineMatchMode":""})"), "Invalid line matching mode: "},
        {config(R"({"lineMatchMode":" Fuzzy "})"), "Invalid line matching mode: Fuzzy"},
        {noSource, "Import config is missing sourcePath"},
        {config(R"({"sourcePath":"   "})"), "Import config is missing sourcePath"},
        {config(R"({"sourcePath":7})"), "Import config is missing sourcePath"},
        {config(R"({"expectedColumnCount":12.5})"), "expectedColumnCount must be a positive integer."},
        {config(R"({"expectedColumnCount":0})"), "expectedColumnCount must be a positive integer."},
        {config(R"({"expectedColumnCount":"12"})"), "expectedColumnCount must be a positive integer."},
        {config(R"({"expectedColumnCount":3000000000})"), "expectedColumnCount must be a positive integer."},
        {noMappings, "Import config contains no column mappings"},
        {config(R"({"columnMappings":[]})"), "Import config contains no column mappings"},
        {config(R"({"columnMappings":{"role":"LineId"}})"), "Import config contains no column mappings"},
        {config(R"({"columnMappings":[5]})"), "Each column mapping must be an object."},
        {config("{}", R"({"role":"Elevation"})"), "Unknown import role 'Elevation'."},
        {config("{}", R"({"role":" Bogus "})"), "Unknown import role ' Bogus '."},
        {config(R"({"columnMappings":[{"fieldName":"Line"}]})"), "Unknown import role ''."},
        {config("{}", R"({"fieldName":3})"), "fieldName must be a string."},
        {config("{}", R"({"column":0})"), "column must be a positive 1-based integer."},
        {config("{}", R"({"column":1.5})"), "column must be a positive 1-based integer."},
        {config("{}", R"({"column":"2"})"), "column must be a positive 1-based integer."},
        {config("{}", R"({"sourceIndex":2})"), sign},
        {config("{}", R"({"columnNo":2,"column":2})"), sign},
        {config("{}", R"({"sourceLabel":"Line"})"), sign},
        {config("{}", R"({"fieldName":"  "})"), "Each mapping needs fieldName or column."},
        {config("{}", R"({"temLastChannel":5})"), "temLastChannel must be a string."},
        {config("{}", R"({"temLastChannelColumn":0})"), "temLastChannelColumn must be a positive 1-based integer."},
        // Gate times that cannot be trusted are refused, never replaced by channel numbers.
        {config("{}", R"({"temTimesMs":[0.1,"x"]})"), "temTimesMs[1] is not a finite time in milliseconds."},
        {config("{}", R"({"temTimesMs":0.1})"), "temTimesMs must be an array of finite times in milliseconds."},
        {config("{}", R"({"temTimesMs":"0.1,0.2"})"), "temTimesMs must be an array of finite times in milliseconds."},
        {config("{}", R"({"temTimesMs":[0.1,0.2,"inf"]})"), "temTimesMs[2] is not a finite time in milliseconds."},
        {config("{}", R"({"temTimesMs":[-0.01,0.2]})"), "temTimesMs[0] is a negative time."},
        {config("{}", R"({"temTimesMs":[0.1,0.3,0.2]})"), "temTimesMs[2] is not later than the time before it."},
        {config("{}", R"({"temTimesMs":[0.1,0.1]})"), "temTimesMs[1] is not later than the time before it."},
        {config("{}", R"({"temStartTimesMs":[0.1,"x"]})"), "temStartTimesMs[1] is not a finite time in milliseconds."},
        {config("{}", R"({"temEndTimesMs":0.2})"), "temEndTimesMs must be an array of finite times in milliseconds."},
        {config("{}", R"({"temEndTimesMs":[null]})"), "temEndTimesMs[0] is not a finite time in milliseconds."},
        {config("{}", R"({"temEndTimesMs":[0.4,0.2]})"), "temEndTimesMs[1] is not later than the time before it."},
        {perLine, stationError},
        // The first problem in reading order is the one reported.
        {config(R"({"version":2,"sourcePath":""})"), "Unsupported import config version: 2"},
        {config(R"({"expectedColumnCount":0,"columnMappings":[]})"), "expectedColumnCount must be a positive integer."},
    };
    for (const ErrorCase& c : cases) {
        // The trace adds the compact JSON to each failure in this pass, since the table entries
        // have no names of their own.
        SCOPED_TRACE(QJsonDocument(c.config).toJson(QJsonDocument::Compact).toStdString());
        // The old text must be replaced by the message, not kept or extended.
        QString error = "stale";
        EXPECT_FALSE(parse(c.config, &error).has_value());
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(parse(c.config).has_value());  // without an error text too
    }
}

TEST(ImportConfigReader, UnknownCdiDataTypeIsRefused)
{
    // An unknown data type is refused, unlike an unknown target mode, which falls back to Append.
    // With a silent fallback the values would be imported as the wrong quantity.
    QString error;
    EXPECT_FALSE(parse(config(R"({"cdiDataType":"Conductance"})"), &error));
    EXPECT_EQ(error, "Unknown cdiDataType 'Conductance'. Use Resistivity, LogResistivity, Conductivity or "
                     "LogConductivity.");
    // The member has to be a name. Even 2, the code that stands for Conductivity in the request,
    // is refused as a number.
    EXPECT_FALSE(parse(config(R"({"cdiDataType":2})"), &error));
    // Outer blanks and the case of letters do not matter, so this gives code 3. An absent member
    // gives 2.
    EXPECT_EQ(parse(config(R"({"cdiDataType":" logconductivity "})"))->cdiDataType, 3);
    EXPECT_EQ(parse(config(R"({"cdiDataType":"Resistivity"})"))->cdiDataType, 0);
    EXPECT_EQ(parse(config())->cdiDataType, 2);
}

TEST(ImportConfigReader, AcceptedValuesAndDefaults)
{
    // A successful parse has to clear the error text, so a caller may reuse one string over
    // several calls.
    QString error = "stale";
    const std::optional<ArchiveImportRequest> defaults = parse(config(), &error);
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(defaults->sourcePath, kBase + "/data.csv");
    // Without an output folder in the file or from the caller, the output goes into the folder of
    // the configuration itself.
    EXPECT_EQ(defaults->outputDirectory, kBase);
    // The parser is given an object and no file name, so it can only use a fixed name for the
    // append-points file. The file loader is what names it after the configuration.
    EXPECT_EQ(defaults->appendPointLogPath, kBase + "/tessaron_import.append-points.csv");
    EXPECT_EQ(defaults->targetMode, qirdata::ImportTargetMode::Append);
    EXPECT_EQ(defaults->lineMatchMode, qirdata::LineMatchMode::Exact);
    EXPECT_EQ(defaults->textDelimiter, u',');
    EXPECT_TRUE(defaults->textHasHeader);
    EXPECT_EQ(defaults->textHeaderRow, 1);
    EXPECT_EQ(defaults->cdiDataScalar, 1.0);
    EXPECT_FALSE(defaults->auxiliaryNullValue);
    EXPECT_FALSE(defaults->stationDefinition);
    ASSERT_EQ(defaults->columnMappings.size(), 1);
    const core::archive::ColumnMapping& m0 = defaults->columnMappings[0];
    EXPECT_EQ(m0.fieldName, "Line");
    // In the request -1 stands for "no column given". Valid indexes start at 0, because the
    // 1-based number of the file is lowered by one.
    EXPECT_EQ(m0.column, -1);
    EXPECT_EQ(m0.temFactor, 1.0);
    EXPECT_FALSE(m0.auxNullValue);

    // Most members here are unusual but must not stop the import: padded text, other spellings,
    // and values of the wrong type, which give way to a default or an empty value. The
    // expectations below show which of these happens for each member.
    const auto request = parse(config(R"json({
        "version": 1, "projectLabel": "Block 7", "coordinateReference": "EPSG:28350",
        "appendSnapMode": " nearest ", "lineIdAsInteger": true, "lineMatchMode": " numeric ",
        "defnPath": "hdr/../data.dfn", "useGdf2": "yes", "expectedColumnCount": 12,
        "textDelimiter": ";x", "textHasHeader": false, "textHeaderRow": 2.5, "textIgnorePrefix": "/",
        "columnLabels": ["a", 5], "cdiDepthMode": "value", "cdiDepthConstantValue": "3",
        "cdiDepthValues": [1, "x", 3], "depthFieldType": "RL (bottom of layer)",
        "depthSignConvention": "negativedown", "cdiInputLayout": "SinglePoint", "cdiDataScalar": -2,
        "writeLegacyOutputs": true, "geosoftUseLineDirectionForStation": true,
        "stationDefinition": {"mode": "alongLineDistance", "startStation": 500},
        "targetMode": "extend", "appendToExisting": false, "auxiliaryNullValue": " -1 "
    })json",
                                      R"({"column": 1, "temComponentId": " Z ", "temFactor": "-2",
        "temLastChannel": " Z_40 ", "temLastChannelColumn": 41, "temSignalType": " dBdt ", "temUnits": " pV/A ",
        "temTimesMs": [0.1, "0.3"], "temStartTimesMs": [0.1, "0.2"], "temEndTimesMs": [0.2, 0.4],
        "auxNullEnabled": true, "auxNullValue": "-9999", "groupTag": " g "})"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->projectLabel, "Block 7");
    EXPECT_EQ(request->coordinateReference, "EPSG:28350");
    // "nearest" is accepted as another word for Closest, padded or not.
    EXPECT_EQ(request->appendSnapMode, qirdata::AppendSnapMode::Closest);
    EXPECT_TRUE(request->lineIdAsInteger);
    EXPECT_EQ(request->lineMatchMode, qirdata::LineMatchMode::Numeric);
    EXPECT_EQ(request->defnPath, kBase + "/data.dfn");
    // Only a JSON boolean counts. The text "yes" leaves the flag off.
    EXPECT_FALSE(request->useGdf2);
    EXPECT_EQ(request->expectedColumnCount, 12);
    // The delimiter is a single character, so of ";x" only the first one is taken.
    EXPECT_EQ(request->textDelimiter, u';');
    EXPECT_FALSE(request->textHasHeader);
    // A row of 2.5 is not a whole number and becomes 1, not 2.
    EXPECT_EQ(request->textHeaderRow, 1);
    EXPECT_EQ(request->textIgnorePrefix, "/");
    // The label that is not text becomes an empty one and is not dropped. Labels go by position,
    // so leaving one out would shift those after it to the wrong column.
    EXPECT_EQ(request->columnLabels, QStringList({"a", ""}));
    EXPECT_EQ(request->cdiDepthMode, qirdata::CdiDepthMode::Values);
    // Text is not converted for this member, so "3" yields 0. Compare the column factor and the
    // null values below, where a number given as text is read.
    EXPECT_EQ(request->cdiDepthConstantValue, 0.0);
    // An entry that is not a number becomes 0 and keeps its place in the list. Gate times are
    // treated more strictly, where the same "x" refuses the whole configuration.
    EXPECT_EQ(request->cdiDepthValues, QList<double>({1, 0, 3}));
    EXPECT_EQ(request->depthFieldType, qirdata::DepthFieldType::RlBottomOfLayer);
    EXPECT_EQ(request->depthSignConvention, qirdata::DepthSignConvention::BelowGroundNegative);
    EXPECT_EQ(request->cdiInputLayout, qirdata::CdiInputLayout::SinglePointPerRecord);
    // A scalar of -2 is not taken over and gives way to 1. The factor of a column is different:
    // there a negative value is kept.
    EXPECT_EQ(request->cdiDataScalar, 1.0);
    EXPECT_TRUE(request->writeLegacyOutputs);
    EXPECT_TRUE(request->useLineDirectionForStation);
    ASSERT_TRUE(request->stationDefinition);
    // A single definition that is not split by line is stored under the empty key, so it is looked
    // up with an empty string.
    EXPECT_EQ(request->stationDefinition->value(QString()).mode, core::StationDefinition::ModeAlongLineDistance);
    EXPECT_EQ(request->stationDefinition->value(QString()).startStation, 500.0);
    // The file also says "appendToExisting": false, which on its own would mean Overwrite. A
    // target mode that is given takes precedence.
    EXPECT_EQ(request->targetMode, qirdata::ImportTargetMode::Extend);
    EXPECT_EQ(request->auxiliaryNullValue, -1.0);
    const core::archive::ColumnMapping& m = request->columnMappings[0];
    EXPECT_EQ(m.column, 0);
    EXPECT_EQ(m.fieldName, "Line");
    // The component id, the last channel and the group tag keep their outer blanks, while the
    // field name, the signal type and the units lose theirs. A change to the trimming has to
    // respect this split.
    EXPECT_EQ(m.temComponentId, " Z ");
    EXPECT_EQ(m.temFactor, -2.0);
    // The sign is recorded in a flag of its own besides the factor, which stays -2.
    EXPECT_TRUE(m.temFactorNegative);
    EXPECT_EQ(m.temLastChannel, " Z_40 ");
    // The file counts from 1 and the request from 0, for this column just as for the main one: 41
    // becomes 40.
    EXPECT_EQ(m.temLastChannelColumn, 40);
    EXPECT_EQ(m.temSignalType, "dBdt");
    EXPECT_EQ(m.temUnits, "pV/A");
    EXPECT_EQ(m.temTimesMs, QList<double>({0.1, 0.3}));
    EXPECT_EQ(m.temStartTimesMs, QList<double>({0.1, 0.2}));
    EXPECT_EQ(m.temEndTimesMs, QList<double>({0.2, 0.4}));
    EXPECT_TRUE(m.auxNullEnabled);
    EXPECT_EQ(m.auxNullValue, -9999.0);
    EXPECT_EQ(m.groupTag, " g ");
}

TEST(ImportConfigReader, NullValuesThatAreNotNumbersLeaveNoNullValue)
{
    // A non-numeric column null of 0 would blank every zero reading of the column.
    for (const char* mapping : {R"({"auxNullEnabled":true,"auxNullValue":"n/a"})", R"({"auxNullValue":null})",
                                R"({"auxNullValue":true})", R"({"auxNullValue":"inf"})"}) {
        // The configuration is still accepted. Only the unusable null value is left out, even
        // where the mapping has null handling switched on.
        const auto request = parse(config("{}", mapping));
        ASSERT_TRUE(request) << mapping;
        EXPECT_FALSE(request->columnMappings[0].auxNullValue.has_value()) << mapping;
    }
    EXPECT_FALSE(parse(config(R"({"auxiliaryNullValue":"n/a"})"))->auxiliaryNullValue);
    EXPECT_EQ(parse(config("{}", R"({"auxNullValue":-99999})"))->columnMappings[0].auxNullValue, -99999.0);
    // A factor that cannot be read becomes 1, which leaves the readings as they are. A factor of 0
    // would wipe them out.
    EXPECT_EQ(parse(config("{}", R"({"temFactor":"x"})"))->columnMappings[0].temFactor, 1.0);
}

TEST(ImportConfigReader, TargetModeAndLineDirectionKeys)
{
    struct ModeCase {
        const char* extra;
        qirdata::ImportTargetMode mode;
    };
    // The target mode decides when it is present, and "appendToExisting" counts only without it.
    // An unknown word such as "Replace" leads to Append, the mode that does not replace what is
    // already there.
    const ModeCase cases[] = {
        {R"({"targetMode":" extend "})", qirdata::ImportTargetMode::Extend},
        {R"({"targetMode":"Replace"})", qirdata::ImportTargetMode::Append},
        {R"({"targetMode":"overwrite","appendToExisting":true})", qirdata::ImportTargetMode::Overwrite},
        {R"({"appendToExisting":false})", qirdata::ImportTargetMode::Overwrite},
        {R"({"appendToExisting":true})", qirdata::ImportTargetMode::Append},
        {R"({})", qirdata::ImportTargetMode::Append},
    };
    for (const ModeCase& c : cases)
        EXPECT_EQ(parse(config(c.extra))->targetMode, c.mode) << c.extra;
    // With both keys present the plain one wins, even though it is false and the prefixed one is
    // true. The prefixed key counts only when it stands alone.
    EXPECT_FALSE(parse(config(R"({"useLineDirectionForStation":false,"geosoftUseLineDirectionForStation":true})"))
                     ->useLineDirectionForStation);
    EXPECT_TRUE(parse(config(R"({"geosoftUseLineDirectionForStation":true})"))->useLineDirectionForStation);
}

TEST(ImportConfigReader, PathsResolveAgainstTheConfigurationFolder)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    // The working folder belongs to the whole process, so it has to be put back for the tests that
    // follow, also when an assertion leaves this one early. The object is declared after the
    // temporary folders and so is destroyed first, which moves the process out of "elsewhere"
    // before that folder is removed.
    struct RestoreCurrent {
        QString path = QDir::currentPath();
        ~RestoreCurrent() { QDir::setCurrent(path); }
    } restore;
    // The process now stands in an unrelated folder. A path that was resolved against the working
    // folder, and not against the configuration's, would give a visibly different result.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    // The temporary folder may itself be reached through a link. Existing paths are made
    // canonical, so the expected ones have to start from the canonical form too.
    const QString base = QDir(dir.path()).canonicalPath();
    writeText(base + "/real/data.csv", "x");
    ASSERT_TRUE(QFile::link(base + "/real", base + "/alias"));

    // Neither "sub" nor this data.csv exists, so the path can only be cleaned as text:
    // "./sub/../data.csv" becomes "data.csv" under the base folder.
    QJsonObject c = config(R"({"sourcePath":"./sub/../data.csv","defnPath":"","outputDirectory":"out//p"})");
    c.insert("appendPointLogPath", base + "/out/p/logs/../a.csv");
    std::optional<ArchiveImportRequest> request = parseImportConfig(c, base, QString());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->sourcePath, base + "/data.csv");
    // An empty path has to stay empty. Joined to the base folder it would name the folder itself
    // and look like a definition file that was given.
    EXPECT_TRUE(request->defnPath.isEmpty());
    EXPECT_EQ(request->outputDirectory, base + "/out/p");
    EXPECT_EQ(request->appendPointLogPath, base + "/out/p/a.csv");

    // An existing absolute path is made canonical.
    c.insert("sourcePath", base + "/alias/data.csv");
    EXPECT_EQ(parseImportConfig(c, base, QString())->sourcePath, base + "/real/data.csv");
    // A caller's relative output folder is resolved inside the configuration's folder too.
    c.remove("appendPointLogPath");
    request = parseImportConfig(c, base, QStringLiteral("override"));
    EXPECT_EQ(request->outputDirectory, base + "/override");
    EXPECT_EQ(request->appendPointLogPath, base + "/override/tessaron_import.append-points.csv");
    // A blank path gives an empty result, not the base folder. The next line shows that an
    // absolute path ignores the base and is cleaned even when nothing exists there.
    EXPECT_EQ(qirdata::resolveConfigPath("  ", base), QString());
    EXPECT_EQ(qirdata::resolveConfigPath("/no/such/../file", base), "/no/file");
}

TEST(ImportConfigReader, AppendLogMustLieInsideTheOutputFolder)
{
    QTemporaryDir dir;
    const QString base = QDir(dir.path()).canonicalPath();
    QDir(base).mkpath("out");
    QDir(base).mkpath("outside");
    // Read as text, a path through this link lies inside "out", but the file would be created in
    // "outside". The check must therefore follow links and cannot just compare the beginnings of
    // the two paths.
    ASSERT_TRUE(QFile::link(base + "/outside", base + "/out/escape"));
    const QString message = "appendPointLogPath %1 lies outside the output folder %2.";
    // What counts is the resolved place: "out/../victim.csv" starts with the folder's name but
    // ends up beside it. In the last case the file is inside the configured folder, but the
    // caller's "other" is the folder in force, so it is refused. loadImportRequestWithOverrides
    // treats a new output folder differently and takes the file along.
    const struct {
        QString log;
        QString override;
        bool accepted;
    } cases[] = {
        {"out/run.append-points.csv", "", true},
        {"out/deeper/run.csv", "", true},
        {base + "/out/x.csv", "", true},
        {"../../etc/passwd", "", false},
        {base + "/elsewhere.csv", "", false},
        {"out/../victim.csv", "", false},
        {"out", "", false},                      // the folder itself is no file inside it
        {"out/escape/x.csv", "", false},         // through a link that leaves the folder
        {"out/run.csv", "other", false},         // the caller moved the output folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log.toStdString());
        QJsonObject json = config(R"({"outputDirectory":"out"})");
        json.insert("appendPointLogPath", c.log);
        QString error;
        const std::optional<ArchiveImportRequest> request = parseImportConfig(json, base, c.override, &error);
        EXPECT_EQ(request.has_value(), c.accepted);
        if (!c.accepted) {
            // The message shows both paths resolved and with the separators of the platform, so
            // the expectation is built by the same resolver. If the caller named an output folder,
            // that one appears and not the configured one.
            const QString log = qirdata::resolveConfigPath(c.log, base);
            const QString out = qirdata::resolveConfigPath(c.override.isEmpty() ? "out" : c.override, base);
            EXPECT_EQ(error, message.arg(QDir::toNativeSeparators(log), QDir::toNativeSeparators(out)));
        }
    }
}

TEST(ImportConfigReader, LoaderNamesTheAppendLogAfterTheConfiguration)
{
    QTemporaryDir dir;
    const QString base = QDir(dir.path()).canonicalPath();
    const QByteArray body = R"({"sourcePath":"d.csv","outputDirectory":"out",
                                "columnMappings":[{"role":"LineId","column":1}]})";
    // The name is what remains of the file name without its ending: ".import.json" in any case of
    // letters, ".json" alone or ".import" alone. A name with no such ending is used whole.
    const struct {
        const char* file;
        const char* log;
    } names[] = {{"A.IMPORT.json", "A"}, {"run7.import.json", "run7"}, {"survey.json", "survey"},
                 {"x.import", "x"}, {"plain", "plain"}};
    for (const auto& n : names) {
        writeText(base + "/" + n.file, body);
        QString error;
        const auto request = qirdata::loadImportConfigFile(base + "/" + n.file, QString(), &error);
        ASSERT_TRUE(request) << error.toStdString();
        EXPECT_EQ(request->appendPointLogPath, base + "/out/" + n.log + ".append-points.csv") << n.file;
        EXPECT_EQ(request->sourcePath, base + "/d.csv");
    }
    // An empty path that is written in the file is not the same as an absent one. It leads to the
    // parser's fixed name and not to a name taken from the file, "empty-log".
    writeText(base + "/empty-log.json",
              R"({"sourcePath":"d.csv","appendPointLogPath":"","columnMappings":[{"role":"LineId","column":1}]})");
    EXPECT_EQ(qirdata::loadImportConfigFile(base + "/empty-log.json", "o2")->appendPointLogPath,
              base + "/o2/tessaron_import.append-points.csv");
}

TEST(ImportConfigReader, LoaderFailures)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("none.import.json");
    QString error;
    EXPECT_FALSE(qirdata::loadImportConfigFile(missing, QString(), &error));
    EXPECT_EQ(error, "Unable to open import config " + missing);
    // A folder is an existing path but cannot be opened as a file, so it gets the same message as
    // a missing one.
    EXPECT_FALSE(qirdata::loadImportConfigFile(dir.path(), QString(), &error));
    EXPECT_EQ(error, "Unable to open import config " + dir.path());

    writeText(dir.filePath("bad.json"), "{\"sourcePath\": ");
    EXPECT_FALSE(qirdata::loadImportConfigFile(dir.filePath("bad.json"), QString(), &error));
    // The same broken text is given to Qt directly and its own description is used. The test then
    // does not depend on how Qt words the error.
    QJsonParseError parseError;
    QJsonDocument::fromJson("{\"sourcePath\": ", &parseError);
    EXPECT_EQ(error, "Failed to parse import config: " + parseError.errorString());

    // An array is valid JSON but no configuration. The parser has no error to report for it, so
    // the text after the colon is that of a QJsonParseError nobody has filled in.
    writeText(dir.filePath("array.json"), "[1, 2]");
    EXPECT_FALSE(qirdata::loadImportConfigFile(dir.filePath("array.json"), QString(), &error));
    EXPECT_EQ(error, "Failed to parse import config: " + QJsonParseError().errorString());

    // The source and the mappings are missing as well, but the version is checked before them, so
    // it is the one reported.
    writeText(dir.filePath("v2.json"), R"({"version":2})");
    EXPECT_FALSE(qirdata::loadImportConfigFile(dir.filePath("v2.json"), QString(), &error));
    EXPECT_EQ(error, "Unsupported import config version: 2");
}

TEST(ImportConfigReader, FixtureReadsWhole)
{
    // The macro has to expand to a string literal, since QStringLiteral accepts nothing else.
    const QString path = QStringLiteral(TESSARON_IMPORT_TEST_DATA) + "/import2/block7.import.json";
    QString error;
    const auto request = qirdata::loadImportConfigFile(path, QString(), &error);
    ASSERT_TRUE(request) << error.toStdString();
    const QString folder = QFileInfo(path).absolutePath();
    EXPECT_EQ(request->sourcePath, folder + "/block7.csv");
    EXPECT_EQ(request->outputDirectory, folder + "/block7-project");
    EXPECT_EQ(request->appendPointLogPath, folder + "/block7-project/block7.append-points.csv");
    EXPECT_EQ(request->targetMode, qirdata::ImportTargetMode::Update);
    EXPECT_EQ(request->cdiDataType, 2);
    // The number of mappings is asserted because the next lines index entries 5 and 6, which a
    // shorter list would not have.
    ASSERT_EQ(request->columnMappings.size(), 7);
    EXPECT_EQ(request->columnMappings[5].temLastChannel, "Con_2");
    EXPECT_EQ(request->columnMappings[6].auxNullValue, -9999.0);
}

TEST(ImportConfigReader, ImportFromAMissingConfigurationWritesNothing)
{
    QTemporaryDir dir;
    // This folder is named but not created, so its existence afterwards would show that the import
    // had begun to write before it had a valid configuration.
    const QString output = dir.filePath("project");
    QString error = "stale";
    const qirdata::ImportSummary summary =
        qirdata::importFromConfigFile(dir.filePath("missing.import.json"), output, &error);
    EXPECT_EQ(error, "Unable to open import config " + dir.filePath("missing.import.json"));
    EXPECT_EQ(summary.linesWritten, 0);
    EXPECT_EQ(summary.stations, 0);
    EXPECT_TRUE(summary.warnings.isEmpty());
    EXPECT_TRUE(summary.appendPointsCsvPath.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(output));
    // The whole temporary folder is listed, hidden entries included, so a leftover working file
    // anywhere in it would fail the test as well.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST(ImportConfigReader, ImportFromConfigurationRunsTheImport)
{
    QTemporaryDir dir;
    // Three records on two lines: 1001 has stations 100 and 110, and 1002 has station 100. The
    // summary must therefore count 2 lines and 3 stations, with the repeated station number
    // counted once for each line.
    writeText(dir.filePath("in/lines.csv"), "Line,Station,East,North\n"
                                            "1001,100,500000,6000000\n"
                                            "1001,110,500010,6000000\n"
                                            "1002,100,500000,6000100\n");
    // The source is named relative to "in", the folder of this file, while the output goes to a
    // folder beside it that the caller passes. The import thus has to combine both kinds of path.
    writeText(dir.filePath("in/run.import.json"), R"({"version":1,"sourcePath":"lines.csv","targetMode":"Overwrite",
        "columnMappings":[{"role":"LineId","fieldName":"Line"},{"role":"Station","fieldName":"Station"},
                          {"role":"Easting","fieldName":"East"},{"role":"Northing","fieldName":"North"}]})");
    QString error;
    const qirdata::ImportSummary summary =
        qirdata::importFromConfigFile(dir.filePath("in/run.import.json"), dir.filePath("project"), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(summary.linesWritten, 2);
    EXPECT_EQ(summary.stations, 3);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("project/project.archive")));
}
