/*
 * Checks how an import request becomes configuration JSON and how that JSON becomes a request
 * again. One group of tests fills a request, passes it to buildImportConfigJson and looks at which
 * members appear, since many are written only for certain modes, roles or sources. A second group
 * goes through disk: loadImportConfigFile must bring a written request back, and
 * loadImportRequestWithOverrides must lay the caller's values over a loaded one and report what it
 * applied. richRequest feeds the fixture comparison, the round trip and the override test, so a
 * change to it touches all three and the stored rich.import.json. The remaining tests start from a
 * default request and set just the members they look at.
 */
#include "import/ImportConfigFile.h"
#include "import/ImportConfigReader.h"

#include "ImportTestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using core::archive::ColumnMapping;
using core::archive::ImportRole;
using importtest::mapping;

namespace {

using importtest::dataFile;

// Parse errors are dropped here: malformed or empty text gives a null document, whose object is
// empty. A caller therefore has to check for an empty object before it compares anything.
QJsonObject readJsonObject(const QString& path)
{
    return QJsonDocument::fromJson(importtest::readFile(path)).object();
}

// A request that sets every member the configuration file stores.
qirdata::ArchiveImportRequest richRequest(const QString& folder)
{
    qirdata::ArchiveImportRequest r;
    r.sourcePath = QDir(folder).filePath(QStringLiteral("survey.csv"));
    r.defnPath = QString();
    r.expectedColumnCount = 12;
    // Eleven labels stand against an expected count of twelve, so index 11 has no label at all.
    // "Dup" and "dup" differ only in case, which makes that name ambiguous for a lookup that
    // ignores case.
    r.headerLabels = {"Line", "Fid", "X", "Y", "Z", "EM_1", "EM_2", "EM_3", "Mag", "Dup", "dup"};
    r.textDelimiter = QLatin1Char(';');
    r.textHasHeader = true;
    r.textHeaderRow = 2;
    r.textIgnorePrefix = QStringLiteral("#");
    r.columnMappings = {mapping(ImportRole::LineId, "Line", 0), mapping(ImportRole::Station, "Fid", 1),
                        mapping(ImportRole::Easting, "X", 2), mapping(ImportRole::Northing, "Y", 3),
                        mapping(ImportRole::Dem, "Z", 4)};
    // The component runs over columns 5 to 7, EM_1 to EM_3, which is three channels. The three
    // time lists below have three entries each to match.
    ColumnMapping tem = mapping(ImportRole::TemComponent, "EM_1", 5);
    tem.temComponentId = QStringLiteral("Z");
    tem.temFactor = 2.5;
    tem.temLastChannel = QStringLiteral("EM_3");
    tem.temLastChannelColumn = 7;
    tem.temTimesMs = {0.01, 0.02, 0.04};
    // Within each list the times rise strictly, because the reader refuses a time that is not
    // later than the one before it. A careless edit here would make the round trip fail while
    // loading, before any member is compared.
    tem.temStartTimesMs = {0.005, 0.015, 0.03};
    tem.temEndTimesMs = {0.015, 0.03, 0.05};
    tem.temSignalType = QStringLiteral("dB/dt");
    tem.temUnits = QStringLiteral("pV/A/m^4");
    r.columnMappings.append(tem);
    ColumnMapping aux = mapping(ImportRole::Auxiliary, "Mag", 8);
    aux.auxNullEnabled = true;
    aux.auxNullValue = -9999.0;
    aux.groupTag = QStringLiteral("magnetics");
    r.columnMappings.append(aux);
    // Names that do not single out one column: these keep their numbers in the file.
    r.columnMappings.append(mapping(ImportRole::Auxiliary, "Dup", 10));
    // "Cond" is not among the labels and 11 is one past the last labelled index, so only the
    // number can lead back to the column. In the file it stands as 12.
    r.columnMappings.append(mapping(ImportRole::CdiConductivity, "Cond", 11));
    r.outputDirectory = QDir(folder).filePath(QStringLiteral("project"));
    r.projectLabel = QStringLiteral("North Block");
    r.coordinateReference = QStringLiteral("EPSG:28350");
    // The path is built from the output folder because the reader refuses an append-points file
    // that lies outside it.
    r.appendPointLogPath = QDir(r.outputDirectory).filePath(QStringLiteral("points.append-points.csv"));
    r.appendSnapMode = qirdata::AppendSnapMode::Forward;
    r.lineIdAsInteger = true;
    r.lineMatchMode = qirdata::LineMatchMode::Numeric;
    r.cdiDepthMode = qirdata::CdiDepthMode::Values;
    r.cdiDepthValues = {5.0, 10.0, 20.0};
    r.depthFieldType = qirdata::DepthFieldType::Thickness;
    r.depthSignConvention = qirdata::DepthSignConvention::BelowGroundNegative;
    r.cdiInputLayout = qirdata::CdiInputLayout::SinglePointPerRecord;
    r.cdiDataType = settings::section::LogResistivity;
    r.cdiDataScalar = 0.001;
    r.writeLegacyOutputs = true;
    r.targetMode = qirdata::ImportTargetMode::Extend;
    r.auxiliaryNullValue = -99999.0;
    // The definition goes in under the empty key, which holds the default entry, as opposed to an
    // entry named after a line.
    auto definitions = std::make_shared<core::StationDefinitionSet>();
    core::StationDefinition custom;
    custom.mode = core::StationDefinition::ModeCustom;
    custom.originEast = 500000.0;
    custom.originNorth = 7000000.0;
    custom.azimuthDegrees = 30.0;
    definitions->insert(QString(), custom);
    r.stationDefinition = definitions;
    return r;
}

}  // namespace

// The whole file of a request that uses every member, against a file checked by hand.
TEST(ImportConfigFile, WritesEveryMemberOfARequest)
{
    // The folder is a literal and not a temporary one, because the stored file contains the full
    // paths and has to match on each run.
    qirdata::ArchiveImportRequest request = richRequest(QStringLiteral("/data/job"));
    const QJsonObject written = qirdata::buildImportConfigJson(request);
    const QJsonObject expected = readJsonObject(dataFile(QStringLiteral("rich.import.json")));
    // A fixture that is missing or malformed arrives as an empty object. Stopping here reports
    // that as such and not as a long difference between two JSON texts.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(written, expected) << QJsonDocument(written).toJson().toStdString();
    // Indented with four spaces, keys sorted: the form the run driver writes.
    const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Indented);
    // QJsonObject keeps its keys sorted, so the first key of the text is known:
    // "appendPointLogPath" comes before "appendSnapMode" and "appendToExisting". The check on the
    // start of the text covers both the indent and the order.
    EXPECT_TRUE(text.startsWith("{\n    \"appendPointLogPath\": ")) << text.left(60).toStdString();
}

// The request is rooted in a temporary folder, written with buildImportConfigJson, loaded from
// there and compared with the original. What the file leaves out on purpose is first taken out of
// the expectation, so any other difference is a loss in writing or in reading.
TEST(ImportConfigFile, WrittenFileReadsBackIntoTheSameRequest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qirdata::ArchiveImportRequest original = richRequest(dir.path());
    const QString path = importtest::writeFile(
        dir, "rich.import.json", QJsonDocument(qirdata::buildImportConfigJson(original)).toJson());

    QString error;
    // The empty second argument means that the caller names no output folder, so the one stored in
    // the file has to come back.
    const std::optional<qirdata::ArchiveImportRequest> read = qirdata::loadImportConfigFile(path, QString(), &error);
    ASSERT_TRUE(read) << error.toStdString();

    // The source field names are not stored. A mapping whose name finds its column comes back
    // without the number; the others keep theirs.
    core::archive::ImportMapping expectedMapping = original;
    expectedMapping.headerLabels.clear();
    // The first seven mappings are the five coordinate fields, EM_1 and Mag, whose names each
    // match one label at their own index. Entries 7 and 8, "Dup" and "Cond", are left alone and
    // must return with columns 10 and 11. The last channel "EM_3" is a unique label too, so its
    // column 7 is also expected to be gone.
    for (qsizetype i = 0; i < 7; ++i) {
        expectedMapping.columnMappings[i].column = -1;
        expectedMapping.columnMappings[i].temLastChannelColumn = -1;
    }
    // An ImportMapping takes over only part of the request. The members beyond it are compared
    // further down, one by one.
    core::archive::ImportMapping readMapping = *read;
    readMapping.headerLabels.clear();
    EXPECT_TRUE(readMapping == expectedMapping);
    // The loop below indexes the expected list with the size of the list that was read. The
    // assertion keeps it in range, and the loop then tells which mapping differs, which the single
    // comparison above cannot.
    ASSERT_EQ(read->columnMappings.size(), expectedMapping.columnMappings.size());
    for (qsizetype i = 0; i < read->columnMappings.size(); ++i)
        EXPECT_TRUE(read->columnMappings[i] == expectedMapping.columnMappings[i]) << "mapping " << i;

    // A new request member needs a line here and a value in richRequest that differs from its
    // default. With a default value the comparison would also pass if the member were never
    // written.
    EXPECT_EQ(read->outputDirectory, original.outputDirectory);
    EXPECT_EQ(read->projectLabel, original.projectLabel);
    EXPECT_EQ(read->coordinateReference, original.coordinateReference);
    EXPECT_EQ(read->appendPointLogPath, original.appendPointLogPath);
    EXPECT_EQ(read->appendSnapMode, original.appendSnapMode);
    EXPECT_EQ(read->lineIdAsInteger, original.lineIdAsInteger);
    EXPECT_EQ(read->lineMatchMode, original.lineMatchMode);
    EXPECT_EQ(read->cdiDepthMode, original.cdiDepthMode);
    EXPECT_EQ(read->cdiDepthValues, original.cdiDepthValues);
    EXPECT_EQ(read->depthFieldType, original.depthFieldType);
    EXPECT_EQ(read->depthSignConvention, original.depthSignConvention);
    EXPECT_EQ(read->cdiInputLayout, original.cdiInputLayout);
    EXPECT_EQ(read->cdiDataType, original.cdiDataType);
    EXPECT_EQ(read->cdiDataScalar, original.cdiDataScalar);
    EXPECT_EQ(read->writeLegacyOutputs, original.writeLegacyOutputs);
    EXPECT_EQ(read->targetMode, original.targetMode);
    EXPECT_EQ(read->auxiliaryNullValue, original.auxiliaryNullValue);
    // The pointer has to be checked before it is followed. The two sets are compared by content,
    // since loading builds a set of its own and the pointers differ.
    ASSERT_TRUE(read->stationDefinition);
    EXPECT_EQ(*read->stationDefinition, *original.stationDefinition);
}

TEST(ImportConfigFile, TargetModeAndAppendFlag)
{
    // Code 7 belongs to none of the four modes and must come out as "Append", with the append flag
    // on. Of the known modes only Overwrite switches the flag off.
    const struct {
        qint32 code;
        const char* name;
        bool append;
    } cases[] = {{0, "Append", true}, {1, "Update", true}, {2, "Overwrite", false}, {3, "Extend", true}, {7, "Append", true}};
    for (const auto& c : cases) {
        qirdata::ArchiveImportRequest request;
        request.targetMode = static_cast<qirdata::ImportTargetMode>(c.code);
        const QJsonObject config = qirdata::buildImportConfigJson(request);
        EXPECT_EQ(config.value("targetMode").toString(), QLatin1String(c.name)) << c.code;
        // The fallback is the opposite of the expected value, so a missing key fails as well. For
        // Overwrite the expectation is false, and an absent member would read as true.
        EXPECT_EQ(config.value("appendToExisting").toBool(!c.append), c.append) << c.code;
    }
}

TEST(ImportConfigFile, HeaderRowAndDepthModeMembers)
{
    qirdata::ArchiveImportRequest request;
    // Header rows count from 1, so anything below is raised to 1: 0 and -3 both become 1, while 2
    // and 14 pass unchanged. The first element spells out std::pair because the plain braces after
    // it take their type from it.
    for (const auto& [stored, written] : {std::pair{0, 1}, {1, 1}, {-3, 1}, {2, 2}, {14, 14}}) {
        request.textHeaderRow = stored;
        EXPECT_EQ(qirdata::buildImportConfigJson(request).value("textHeaderRow").toInt(), written) << stored;
    }

    // The constant and the list are both filled before any mode is chosen, and neither is cleared
    // later. What appears in the JSON therefore depends on the mode alone: nothing for Field, the
    // constant for Constant, the list for Values.
    request.cdiDepthConstantValue = 12.5;
    request.cdiDepthValues = {1.0, 2.0};
    request.cdiDepthMode = qirdata::CdiDepthMode::Field;
    QJsonObject config = qirdata::buildImportConfigJson(request);
    EXPECT_EQ(config.value("cdiDepthMode").toString(), "Field");
    EXPECT_FALSE(config.contains("cdiDepthConstantValue"));
    EXPECT_FALSE(config.contains("cdiDepthValues"));

    request.cdiDepthMode = qirdata::CdiDepthMode::Constant;
    config = qirdata::buildImportConfigJson(request);
    EXPECT_EQ(config.value("cdiDepthConstantValue").toDouble(), 12.5);
    EXPECT_FALSE(config.contains("cdiDepthValues"));

    request.cdiDepthMode = qirdata::CdiDepthMode::Values;
    config = qirdata::buildImportConfigJson(request);
    EXPECT_FALSE(config.contains("cdiDepthConstantValue"));
    EXPECT_EQ(config.value("cdiDepthValues").toArray(), QJsonArray({1.0, 2.0}));

    // Members written only when they hold something.
    EXPECT_FALSE(config.contains("expectedColumnCount"));
    EXPECT_FALSE(config.contains("auxiliaryNullValue"));
    EXPECT_FALSE(config.contains("appendPointLogPath"));
    // A path made only of blanks counts as no path, so the member is left out just as for an empty
    // string.
    request.appendPointLogPath = QStringLiteral("   ");
    EXPECT_FALSE(qirdata::buildImportConfigJson(request).contains("appendPointLogPath"));
}

// When "column" is written: a table over the kinds of source and the label situations.
TEST(ImportConfigFile, ColumnNumberRule)
{
    // Index 2 has an empty label, and "Mag" and "mag " are the same name once case and outer
    // blanks are ignored. The cases below lean on these positions, so the list cannot be reordered
    // without changing them.
    const QStringList labels = {"Line", "Fid", "", "Mag", "mag "};
    // With a header, the number is left out when the name finds one column and the label at the
    // index does not contradict it. "Line" at index 1 is contradicted by the label "Fid", so
    // column 2 is written. "Fid" at index 2 meets an empty label, which contradicts nothing, so
    // the name is enough. An index of -1 never yields a number.
    const struct {
        const char* label;
        bool useGdf2;
        const char* sourcePath;
        bool hasHeader;
        const char* field;
        qint32 index;
        bool columnWritten;
    } cases[] = {
        {"headerless: every known index", false, "a.csv", false, "Line", 0, true},
        {"headerless: no index", false, "a.csv", false, "Line", -1, false},
        {"header: name at its own index", false, "a.csv", true, "line", 0, false},
        {"header: label differs at index", false, "a.csv", true, "Line", 1, true},
        {"header: empty name", false, "a.csv", true, "", 1, true},
        {"header: name twice (case, blanks)", false, "a.csv", true, "MAG", 3, true},
        // The name is nowhere among the labels: only the number can find the column again.
        {"header: unknown name, index past labels", false, "a.csv", true, "Cond", 7, true},
        {"header: unknown name, empty label at index", false, "a.csv", true, "Cond", 2, true},
        {"header: unique name, empty label at index", false, "a.csv", true, "Fid", 2, false},
        {"header: unique name, no index", false, "a.csv", true, "Fid", -1, false},
        {"GDF2 carries names", true, "a.dat", false, "Fid", 1, false},
        {".GDB in capitals carries names", false, "/x/survey.GDB", false, "FID", 1, false},
    };
    for (const auto& c : cases) {
        qirdata::ArchiveImportRequest request;
        // Either this flag or a .gdb ending, in any case of letters, marks a source whose fields
        // have names of their own. Such a source follows the name rule even though the header flag
        // is false.
        request.useGdf2 = c.useGdf2;
        request.sourcePath = QString::fromLatin1(c.sourcePath);
        request.textHasHeader = c.hasHeader;
        request.headerLabels = labels;
        request.columnMappings = {mapping(ImportRole::Auxiliary, QString::fromLatin1(c.field), c.index)};
        const QJsonObject written =
            qirdata::buildImportConfigJson(request).value("columnMappings").toArray().at(0).toObject();
        EXPECT_EQ(written.contains("column"), c.columnWritten) << c.label;
        if (c.columnWritten) {
            // The request counts columns from 0 and the file from 1: "MAG" at index 3 is written
            // as column 4.
            EXPECT_EQ(written.value("column").toInt(), c.index + 1) << c.label;
        }
        // The field name is written whether or not the number is, except when it is blank. In this
        // table that is the one case with an empty name, where the number alone identifies the
        // column.
        EXPECT_EQ(written.contains("fieldName"), !QString::fromLatin1(c.field).trimmed().isEmpty()) << c.label;
    }
}

TEST(ImportConfigFile, HeaderlessSourceWritesItsColumnLabels)
{
    qirdata::ArchiveImportRequest request;
    request.sourcePath = QStringLiteral("a.xyz");
    request.textHasHeader = false;
    request.columnLabels = {"Column 1", "Column 2"};
    // The first mapping has no name and the second has a name equal to its column label. Both must
    // get a number, because a source without a header has no names in the data to search for.
    request.columnMappings = {mapping(ImportRole::LineId, "", 0), mapping(ImportRole::Station, "Column 2", 1)};
    QJsonObject config = qirdata::buildImportConfigJson(request);
    EXPECT_EQ(config.value("columnLabels").toArray(), QJsonArray({"Column 1", "Column 2"}));
    const QJsonArray mappings = config.value("columnMappings").toArray();
    EXPECT_EQ(mappings.at(0).toObject().value("column").toInt(), 1);
    EXPECT_EQ(mappings.at(1).toObject().value("column").toInt(), 2);

    // The labels stay in the request, and only the header switch changes. That alone must keep
    // them out of the file.
    request.textHasHeader = true;
    EXPECT_FALSE(qirdata::buildImportConfigJson(request).contains("columnLabels"));
}

// The last-channel column follows the same rule, with the labels of the source field names.
TEST(ImportConfigFile, TemMembersOnlyForTheirRoles)
{
    qirdata::ArchiveImportRequest request;
    // Three mappings with different roles use these labels, and each is given a last channel, so
    // the role decides which of the TEM members reach the file.
    request.headerLabels = {"EM_1", "EM_2", "EM_3"};
    ColumnMapping component = mapping(ImportRole::TemComponent, "EM_1", 0);
    // "EM_X" is no label, and index 2 carries "EM_3", so the name could not lead back to the
    // column. The number is needed and is written as 3.
    component.temLastChannel = QStringLiteral("EM_X");
    component.temLastChannelColumn = 2;
    ColumnMapping time = mapping(ImportRole::TemTime, "EM_1", 0);
    // Here the name is the label at index 2 itself, so the number adds nothing and must be absent.
    time.temLastChannel = QStringLiteral("EM_3");
    time.temLastChannelColumn = 2;
    ColumnMapping aux = mapping(ImportRole::Auxiliary, "EM_2", 1);
    aux.temLastChannel = QStringLiteral("EM_3");
    aux.auxNullEnabled = true;  // no value: nothing written
    request.columnMappings = {component, time, aux};
    const QJsonArray mappings = qirdata::buildImportConfigJson(request).value("columnMappings").toArray();

    const QJsonObject c = mappings.at(0).toObject();
    EXPECT_EQ(c.value("temLastChannelColumn").toInt(), 3);  // "EM_X" is not a label
    EXPECT_EQ(c.value("temLastChannel").toString(), "EM_X");
    // None of these members was set on the component, yet each key must be there. For this role
    // defaults and empty time lists are written out too.
    for (const char* key : {"temComponentId", "temFactor", "temSignalType", "temUnits", "temTimesMs", "temStartTimesMs",
                            "temEndTimesMs"})
        EXPECT_TRUE(c.contains(key)) << key;

    const QJsonObject t = mappings.at(1).toObject();
    EXPECT_FALSE(t.contains("temLastChannelColumn"));
    EXPECT_EQ(t.value("temLastChannel").toString(), "EM_3");
    EXPECT_FALSE(t.contains("temComponentId"));
    EXPECT_FALSE(t.contains("temTimesMs"));

    const QJsonObject a = mappings.at(2).toObject();
    // keys() returns the names in sorted order, so the list is complete and its order is fixed.
    // "column" is missing because "EM_2" is the label at its own index 1, and the last channel is
    // missing because an auxiliary field has no use for it.
    EXPECT_EQ(a.keys(), QStringList({"fieldName", "role"}));
}

TEST(ImportConfigFile, StationDefinitionAndItsCollapse)
{
    core::StationDefinition automatic;
    automatic.mode = core::StationDefinition::ModeAuto;
    core::StationDefinition easting;
    easting.mode = core::StationDefinition::ModeEasting;
    core::StationDefinition column;
    column.mode = core::StationDefinition::ModeColumn;

    qirdata::ArchiveImportRequest request;
    // This flag stays on for the whole test. It is written only while no station definition is, so
    // its presence also shows whether a definition was counted as given.
    request.useLineDirectionForStation = true;
    QJsonObject config = qirdata::buildImportConfigJson(request);
    EXPECT_FALSE(config.contains("stationDefinition"));
    EXPECT_TRUE(config.value("useLineDirectionForStation").toBool());

    const auto set = [](std::initializer_list<std::pair<QString, core::StationDefinition>> entries) {
        auto definitions = std::make_shared<core::StationDefinitionSet>();
        for (const auto& [key, definition] : entries)
            definitions->insert(key, definition);
        return definitions;
    };
    // The expected JSON comes from the core function itself. The test thus fixes which definition
    // is written and leaves its form to that function.
    const QJsonObject automaticJson = core::stationDefinitionToJson(automatic);

    // An empty set counts as none.
    request.stationDefinition = set({});
    EXPECT_TRUE(qirdata::buildImportConfigJson(request).contains("useLineDirectionForStation"));

    request.stationDefinition = set({{"", automatic}, {"L100", easting}});
    config = qirdata::buildImportConfigJson(request);
    EXPECT_FALSE(config.contains("useLineDirectionForStation"));
    EXPECT_EQ(config.value("stationDefinition").toObject().value("mode").toString(), "perLine");

    // Collapsing replaces the per-line form by the plain automatic default, and the easting entry
    // of L100 is dropped. The switch stays on below, where the definitions must resist it.
    request.collapseStationDefinition = true;
    EXPECT_EQ(qirdata::buildImportConfigJson(request).value("stationDefinition").toObject(), automaticJson);

    // A column entry, or a default that is not automatic, keeps the whole definition.
    request.stationDefinition = set({{"", automatic}, {"L100", column}});
    EXPECT_EQ(qirdata::buildImportConfigJson(request).value("stationDefinition").toObject().value("mode").toString(),
              "perLine");
    request.stationDefinition = set({{"", easting}, {"L100", automatic}});
    EXPECT_EQ(qirdata::buildImportConfigJson(request).value("stationDefinition").toObject().value("mode").toString(),
              "perLine");
    // L100 is automatic but there is no entry under the empty key. Without a default there is
    // nothing to collapse to, so the per-line form stays.
    request.stationDefinition = set({{"L100", automatic}, {"L200", easting}});
    EXPECT_EQ(qirdata::buildImportConfigJson(request).value("stationDefinition").toObject().value("mode").toString(),
              "perLine");
}

// The extra members can add keys and can also replace one that the request produced: the request
// says Update, and "Overwrite" from the extra object wins.
TEST(ImportConfigFile, ExtraMembersAreMergedLast)
{
    qirdata::ArchiveImportRequest request;
    request.targetMode = qirdata::ImportTargetMode::Update;
    const QJsonObject extra{{"targetMode", "Overwrite"}, {"delimiterComboIndex", 0}, {"headerComboIndex", 0}};
    const QJsonObject config = qirdata::buildImportConfigJson(request, extra);
    EXPECT_EQ(config.value("targetMode").toString(), "Overwrite");
    // Zero is a real value here. The fallback of -1 tells a stored 0 from a missing key, which
    // toInt() would also read as 0.
    EXPECT_EQ(config.value("delimiterComboIndex").toInt(-1), 0);
    EXPECT_EQ(config.value("headerComboIndex").toInt(-1), 0);
}

// The codes 0 to 3 follow the order of this list. A code outside it, on either side, is named
// "Conductivity", the same as code 2, which is also what the reader assumes when the member is
// absent.
TEST(ImportConfigFile, CdiValueTypeNames)
{
    const QStringList names = {"Resistivity", "LogResistivity", "Conductivity", "LogConductivity"};
    for (int code = 0; code < 4; ++code)
        EXPECT_EQ(qirdata::cdiValueTypeName(code), names[code]);
    EXPECT_EQ(qirdata::cdiValueTypeName(9), "Conductivity");
    EXPECT_EQ(qirdata::cdiValueTypeName(-1), "Conductivity");
}

TEST(ImportConfigFile, OverridesApplyOnlyWhatIsGiven)
{
    qirdata::ArchiveImportRequest request = richRequest(QStringLiteral("/data/job"));
    // The copy is taken before any override, and the two requests are compared through their JSON
    // form.
    const qirdata::ArchiveImportRequest before = request;

    // Blank texts and no flags change nothing.
    qirdata::ImportRequestOverrides blank;
    blank.sourcePath = QStringLiteral("  ");
    blank.projectLabel = QStringLiteral("\t");
    // The record starts with a leftover key to show that each call replaces it, even when the call
    // applies nothing.
    QJsonObject applied{{"stale", true}};
    qirdata::applyImportOverrides(&request, blank, &applied);
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_EQ(qirdata::buildImportConfigJson(request), qirdata::buildImportConfigJson(before));

    qirdata::ImportRequestOverrides all;
    // The blanks around these values must not reach the request or the record, so the expectations
    // below hold the trimmed text.
    all.sourcePath = QStringLiteral(" /in/b.csv ");
    all.outputDirectory = QStringLiteral("/out/p2 ");
    all.projectLabel = QStringLiteral(" South ");
    all.coordinateReference = QStringLiteral(" EPSG:7850");
    all.targetMode = 2;
    // An explicit false is not the same as no value: richRequest has this flag on, so it must
    // change to false and also appear in the record.
    all.lineIdAsInteger = false;
    qirdata::applyImportOverrides(&request, all, &applied);
    EXPECT_EQ(request.sourcePath, "/in/b.csv");
    EXPECT_EQ(request.outputDirectory, "/out/p2");
    EXPECT_EQ(request.projectLabel, "South");
    EXPECT_EQ(request.coordinateReference, "EPSG:7850");
    EXPECT_EQ(request.targetMode, qirdata::ImportTargetMode::Overwrite);
    EXPECT_FALSE(request.lineIdAsInteger);
    // The record uses the key names of the configuration file. "appendToExisting" has no override
    // of its own and follows from the target mode: false for Overwrite, true for Extend further
    // down.
    const QJsonObject expected{{"sourcePath", "/in/b.csv"},     {"outputDirectory", "/out/p2"},
                               {"projectLabel", "South"},       {"coordinateReference", "EPSG:7850"},
                               {"targetMode", "Overwrite"},     {"appendToExisting", false},
                               {"lineIdAsInteger", false}};
    EXPECT_EQ(applied, expected);

    all.targetMode = 3;
    qirdata::applyImportOverrides(&request, all, &applied);
    EXPECT_EQ(applied.value("targetMode").toString(), "Extend");
    EXPECT_TRUE(applied.value("appendToExisting").toBool());

    // No request: nothing happens, also not to the applied record.
    applied = QJsonObject{{"kept", 1}};
    qirdata::applyImportOverrides(nullptr, all, &applied);
    EXPECT_EQ(applied, QJsonObject({{"kept", 1}}));
}

TEST(ImportConfigFile, LoaderPassesTheReadersMessageAndOverridesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("absent.import.json");
    qirdata::ImportRequestOverrides overrides;
    // The override is valid, but there is no request to apply it to, so the record must end up
    // empty and not mention the label.
    overrides.projectLabel = QStringLiteral("X");
    QJsonObject applied{{"stale", true}};
    QString error;
    EXPECT_FALSE(qirdata::loadImportRequestWithOverrides(missing, overrides, &applied, &error));
    EXPECT_EQ(error, "Unable to open import config " + missing);
    EXPECT_TRUE(applied.isEmpty());

    const QString broken = importtest::writeFile(dir, "broken.import.json", "{\"version\": 2}");
    EXPECT_FALSE(qirdata::loadImportRequestWithOverrides(broken, overrides, &applied, &error));
    EXPECT_EQ(error, "Unsupported import config version: 2");
}

TEST(ImportConfigFile, LoaderAppliesOverridesAndMovesTheAppendPointsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file names no append-points path, so the path has to be made from the output folder and
    // the file's own name, "run7". The relative paths count from the folder of the file.
    const QString path = importtest::writeFile(dir, "run7.import.json", R"({
        "sourcePath": "survey.csv", "outputDirectory": "p1", "targetMode": "Append",
        "columnMappings": [{"role": "LineId", "fieldName": "Line"}]})");
    const QString p1 = QDir::cleanPath(dir.filePath("p1"));
    const QString p2 = QDir::cleanPath(dir.filePath("p2"));

    QJsonObject applied;
    QString error;
    std::optional<qirdata::ArchiveImportRequest> request =
        qirdata::loadImportRequestWithOverrides(path, {}, &applied, &error);
    ASSERT_TRUE(request) << error.toStdString();
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_EQ(request->outputDirectory, p1);
    EXPECT_EQ(request->appendPointLogPath, p1 + "/run7.append-points.csv");

    // A new output folder takes the append-points file along: it must not land in p1.
    qirdata::ImportRequestOverrides overrides;
    overrides.outputDirectory = p2;
    overrides.targetMode = 1;
    request = qirdata::loadImportRequestWithOverrides(path, overrides, &applied, &error);
    ASSERT_TRUE(request) << error.toStdString();
    EXPECT_EQ(request->outputDirectory, p2);
    EXPECT_EQ(request->appendPointLogPath, p2 + "/run7.append-points.csv");
    EXPECT_EQ(request->targetMode, qirdata::ImportTargetMode::Update);
    // The move of the append-points file is not reported, since it follows from the new output
    // folder. Only what the caller asked for is listed, together with the append flag that goes
    // with the mode.
    EXPECT_EQ(applied, QJsonObject({{"outputDirectory", p2}, {"targetMode", "Update"}, {"appendToExisting", true}}));

    // A file in a subfolder of the configured output keeps its place relative to the output.
    const QString elsewhere = importtest::writeFile(dir, "b.import.json", R"({
        "sourcePath": "survey.csv", "outputDirectory": ".", "appendPointLogPath": "logs/points.csv",
        "columnMappings": [{"role": "LineId", "fieldName": "Line"}]})");
    // The record is optional: a null pointer is accepted with and without overrides.
    request = qirdata::loadImportRequestWithOverrides(elsewhere, {}, nullptr, &error);
    ASSERT_TRUE(request) << error.toStdString();
    const QString configured = request->appendPointLogPath;
    // The configured output "." is the folder of the file, so the log lies at logs/points.csv
    // below it. That part is kept and put under the new folder, which gives
    // p3/nested/logs/points.csv.
    overrides.outputDirectory = dir.filePath("p3/nested");
    request = qirdata::loadImportRequestWithOverrides(elsewhere, overrides, nullptr, &error);
    ASSERT_TRUE(request) << error.toStdString();
    EXPECT_EQ(request->appendPointLogPath, QDir::cleanPath(dir.filePath("p3/nested/logs/points.csv")));
    EXPECT_NE(request->appendPointLogPath, configured);
}
