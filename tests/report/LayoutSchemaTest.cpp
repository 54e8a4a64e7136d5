/*
 * Pins the layout schema embedded in the program as a resource, so that a change to the parts
 * compared here has to be made in both places. The first test compares kOptionRows with the
 * schema's attributes in both directions, so neither side can hold an option the other lacks. The
 * second uses the option rules as schemas and sends chosen values through
 * ui::validateJsonAgainstSchema. The third reads the resource bytes directly, because the order of
 * the top-level members is lost once Qt has parsed them, and then checks further tables, among
 * them the designer's property groups against the attributes.
 */
#include "LayoutTestData.h"

#include "report/LayoutJsonChecks.h"
#include "report/SectionMapLayout.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using layouttest::json;

// What the schema has to say about one option. Type and key together find the rule under
// attributes; the remaining fields are compared with that rule's members.
struct OptionRow {
    const char* type;
    const char* key;
    const char* jsonType;
    // Parsed before comparing, so text needs its own quotes: "#004477" is a string, 999 a number.
    const char* defaultValue;  // JSON
    // An option with a setting is refreshed from the project when a template is adapted; one
    // without keeps the template's value.
    const char* setting;       // empty: none
    const char* label;
    // False marks an option whose label says it is not yet supported; its rule and default are
    // checked like the others.
    bool supported;
};

// The option tables of the layout format.
const OptionRow kOptionRows[] = {
    {"profile", "invertLut", "boolean", "false", "section/invertLut", "Invert LUT (live uses section inversion)", true},
    {"profile", "showTau", "boolean", "false", "", "Tau lines (project ranges and fit options)", true},
    {"profile", "showAnalysis", "boolean", "false", "profile/showDecayAnalysis",
     "Analysis shading (project decay-analysis settings)", true},
    {"profile", "showDistance", "boolean", "true", "", "Distance", true},
    {"profile", "showCoordinates", "boolean", "false", "", "Coordinates (E / N)", true},
    {"profile", "scaleMode", "string", "\"LogLinear\"", "profile/scaleMode", "Amplitude scale", true},
    {"profile", "linearLimit", "number", "1", "profile/linearLimit", "Log reference / linear limit", true},
    {"profile", "startChannel", "integer", "1", "profile/startChannel", "First channel (1-based)", true},
    {"profile", "endChannel", "integer", "999", "profile/endChannel", "Last channel (1-based)", true},
    {"profile", "amplitudeAutoRange", "boolean", "true", "profile/amplitudeAutoRange", "Automatic amplitude range", true},
    {"profile", "amplitudeMin", "number", "-1", "profile/amplitudeMin", "Minimum amplitude (raw units)", true},
    {"profile", "amplitudeMax", "number", "1", "profile/amplitudeMax", "Maximum amplitude (raw units)", true},
    {"profile", "colourMode", "string", "\"ColourLUT\"", "profile/colourMode", "Channel colours", true},
    {"profile", "lineColourLutPath", "string", "\"\"", "profile/lineColourLutPath", "Channel LUT", true},
    {"profile", "lineStrokeWidth", "number", "1.2", "profile/lineStrokeWidth", "Line width (pixels)", true},
    {"profile", "hiddenComponents", "array", "[]", "profile/hiddenComponents", "Hidden components (JSON string array)",
     true},
    {"profile", "componentStyles", "array", "[]", "profile/componentStyles", "Component line styles (not yet supported)",
     false},
    {"profile", "emphasiseEveryNthChannel", "integer", "0", "profile/emphasiseEveryNthChannel",
     "Emphasise every Nth channel", true},
    {"profile", "showLegend", "boolean", "false", "profile/showLegend", "Show legend", true},
    {"section", "txHeightField", "string", "\"\"", "", "Tx height channel (empty = off, metres above DEM)", true},
    {"section", "txHeightColour", "string", "\"#004477\"", "", "Tx height line colour", true},
    {"section", "txHeightNullEnabled", "boolean", "false", "", "Exclude null height", true},
    {"section", "txHeightNullValue", "number", "-99999", "", "Null height value", true},
    {"section", "rasterCells", "boolean", "false", "", "Render CDI cells as an image (avoids PDF hairlines)", true},
    {"section", "showDistance", "boolean", "true", "", "Distance", true},
    {"section", "showCoordinates", "boolean", "false", "", "Coordinates (E / N)", true},
    {"section", "doiMode", "string", "\"Off\"", "", "Below DOI (if available)", true},
    {"section", "displayDataType", "string", "\"LogResistivity\"", "section/displayDataType", "Display data", true},
    {"section", "colourLutPath", "string", "\"\"", "section/colourLutPath", "Colour LUT", true},
    {"section", "invertLut", "boolean", "false", "section/invertLut", "Invert LUT", true},
    {"section", "dataMin", "number", "0", "section/dataMin", "Minimum display value", true},
    {"section", "dataMax", "number", "0", "section/dataMax", "Maximum display value (<= minimum: auto)", true},
    {"section", "stationWidthAdjust", "number", "0", "section/stationWidthAdjust",
     "Station width adjustment (source station units)", true},
    {"section", "maxSectionDepth", "number", "0", "project/maxSectionDepth", "Maximum depth (0: unlimited)", true},
    {"section", "histogramEqualized", "boolean", "false", "section/histogramEqualized", "Histogram equalisation", true},
    {"section", "histogramGlobal", "boolean", "true", "section/histogramGlobal",
     "Use project min/max (linear; no equalisation)", true},
    {"section", "stnDecimation", "integer", "1", "section/stnDecimation", "Station decimation (not yet supported)", false},
    {"section", "verticalExaggeration", "number", "1", "project/verticalExaggeration", "Vertical exaggeration", true},
    {"auxiliary", "channels", "array", "[]", "", "Selected channels (automatic range per Y-axis side and line)", true},
    {"auxiliary", "showDistance", "boolean", "true", "", "Distance", true},
    {"auxiliary", "showCoordinates", "boolean", "false", "", "Coordinates (E / N)", true},
    {"auxiliary", "lineStrokeWidth", "number", "1.5", "", "Line width (pixels)", true},
    {"linecontextmap", "background", "string", "\"Current XYZ source\"", "", "Background", true},
    {"linecontextmap", "showGrid", "boolean", "true", "", "Show grid", true},
    {"linecontextmap", "showNorthArrow", "boolean", "true", "", "Show north arrow", true},
    {"linecontextmap", "allowLowerResolution", "boolean", "true", "", "Allow lower-resolution background", true},
    {"flightpath", "showAllLines", "boolean", "true", "", "Show all project flight paths", true},
    {"flightpath", "eastingLabels", "string", "\"Bottom\"", "", "Easting labels", true},
    {"flightpath", "northingLabels", "string", "\"Left\"", "", "Northing labels", true},
    {"flightpath", "rotateNorthingLabels", "boolean", "true", "", "Rotate northing labels", true},
    {"colourbar", "sectionId", "string", "\"CDI section\"", "", "Source CDI section", true},
    {"colourbar", "orientation", "string", "\"Horizontal\"", "", "Orientation", true},
    {"colourbar", "tickCount", "integer", "5", "", "Labelled ticks (including endpoints)", true},
    {"colourbar", "units", "string", "\"\"", "", "Units (empty = display-type units)", true},
    {"profilelegend", "profileId", "string", "\"Profile\"", "", "Source profile", true},
    {"profilelegend", "fontSize", "number", "9", "", "Font size (points)", true},
    {"profilelegend", "includeTau", "boolean", "true", "", "Include source profile Tau ranges", true},
    {"auxiliarylegend", "auxiliaryId", "string", "\"\"", "", "Source auxiliary plot", true},
    {"auxiliarylegend", "fontSize", "number", "9", "", "Font size (points)", true},
    {"cdihistogram", "sectionId", "string", "\"CDI section\"", "", "Source CDI section", true},
    {"cdihistogram", "binCount", "integer", "32", "", "Histogram bins", true},
    {"cdihistogram", "units", "string", "\"\"", "", "Units (empty = display-type units)", true},
};

TEST(SectionMapLayoutSchema, OptionRulesMatchTheFormat)
{
    const QJsonObject schema = ui::embeddedLayoutSchema();
    // An empty schema would make the lookups below return empty objects, so the test stops here
    // instead of going on to the rows.
    ASSERT_FALSE(schema.isEmpty());
    const QJsonObject attributes = schema.value(QLatin1String("attributes")).toObject();
    // Collects names such as profile.showTau for the reverse check. The type is part of the name
    // because keys repeat: showDistance occurs under profile, section and auxiliary.
    QSet<QString> listed;
    for (const OptionRow& row : kOptionRows) {
        SCOPED_TRACE(std::string(row.type) + "." + row.key);
        listed.insert(QStringLiteral("%1.%2").arg(QLatin1String(row.type), QLatin1String(row.key)));
        const QJsonObject rule =
            attributes.value(QLatin1String(row.type)).toObject().value(QLatin1String(row.key)).toObject();
        // A fatal check: the first row without a rule ends the whole test, and the rows after it
        // are not compared.
        ASSERT_FALSE(rule.isEmpty());
        EXPECT_EQ(rule.value(QLatin1String("type")).toString(), QLatin1String(row.jsonType));
        EXPECT_EQ(rule.value(QLatin1String("default")), json(row.defaultValue));
        // A rule without a setting reads as an empty string here, the same as the empty field in
        // the table.
        EXPECT_EQ(rule.value(QLatin1String("setting")).toString(), QString::fromUtf8(row.setting));
        EXPECT_EQ(rule.value(QLatin1String("label")).toString(), QString::fromUtf8(row.label));
        // Compared as a value and not through toBool(), which would turn a missing member into
        // false.
        EXPECT_EQ(rule.value(QLatin1String("supported")), QJsonValue(row.supported));
        // Every default passes its own rule, so generated layouts parse.
        QString error;
        EXPECT_TRUE(ui::validateJsonAgainstSchema(rule.value(QLatin1String("default")), rule, &error, QStringLiteral("d")))
            << error.toStdString();
    }
    // The way back from schema to table, which catches a rule added to the schema without a row.
    for (auto type = attributes.constBegin(); type != attributes.constEnd(); ++type) {
        const QJsonObject rules = type->toObject();
        for (auto key = rules.constBegin(); key != rules.constEnd(); ++key)
            EXPECT_TRUE(listed.contains(type.key() + QLatin1Char('.') + key.key())) << "unlisted rule " << key.key().toStdString();
    }
}

// One value tried against one option's rule. The value is JSON text, so quotes decide between a
// string and a number.
struct RuleCase {
    const char* type;
    const char* key;
    const char* value;
    bool valid;
};

TEST(SectionMapLayoutSchema, OptionRangesEnumsAndPatterns)
{
    const QJsonObject attributes = ui::embeddedLayoutSchema().value(QLatin1String("attributes")).toObject();
    // Several rows sit on both sides of a limit. For colourbar.tickCount 2 and 11 pass while 1 and
    // 12 fail, so the range is 2 to 11 with both ends included. linearLimit refuses 0 but takes
    // 0.001, so zero itself is excluded. For txHeightColour #1e88e5 passes, #1e88e is one digit
    // short, and a colour name fails. An auxiliary channel without nullValue is refused even
    // though its other members are valid.
    const RuleCase cases[] = {
        {"profile", "scaleMode", "\"Log\"", true},           {"profile", "scaleMode", "\"log\"", false},
        {"profile", "colourMode", "\"Monochrome\"", true},   {"profile", "colourMode", "\"Grey\"", false},
        {"profile", "linearLimit", "0", false},              {"profile", "linearLimit", "0.001", true},
        {"profile", "startChannel", "0", false},             {"profile", "startChannel", "1.5", false},
        {"profile", "endChannel", "1", true},                {"profile", "lineStrokeWidth", "0", false},
        {"profile", "emphasiseEveryNthChannel", "-1", false}, {"profile", "hiddenComponents", "[\"hmz\"]", true},
        {"profile", "hiddenComponents", "[1]", false},       {"profile", "componentStyles", "\"hmz=1\"", false},
        {"section", "txHeightColour", "\"#1e88e5\"", true},  {"section", "txHeightColour", "\"#1e88e\"", false},
        {"section", "txHeightColour", "\"red\"", false},     {"section", "doiMode", "\"NoData\"", true},
        {"section", "doiMode", "\"None\"", false},           {"section", "displayDataType", "\"LogConductivity\"", true},
        {"section", "displayDataType", "\"Depth\"", false},  {"section", "maxSectionDepth", "-1", false},
        {"section", "stnDecimation", "0", false},            {"section", "verticalExaggeration", "0", false},
        {"auxiliary", "lineStrokeWidth", "0", false},
        {"auxiliary", "channels",
         R"([{"field": "mag", "rightAxis": false, "colour": "#00ff00", "nullEnabled": true, "nullValue": -1}])", true},
        {"auxiliary", "channels", R"([{"field": "mag", "rightAxis": false, "colour": "#00ff00", "nullEnabled": true}])",
         false},
        {"auxiliary", "channels",
         R"([{"field": "mag", "rightAxis": false, "colour": "green", "nullEnabled": true, "nullValue": -1}])", false},
        {"linecontextmap", "background", "\"None\"", true},  {"linecontextmap", "background", "\"OSM\"", false},
        {"flightpath", "eastingLabels", "\"Top\"", true},    {"flightpath", "eastingLabels", "\"Left\"", false},
        {"flightpath", "northingLabels", "\"Right\"", true}, {"flightpath", "northingLabels", "\"Bottom\"", false},
        {"colourbar", "orientation", "\"Vertical\"", true},  {"colourbar", "orientation", "\"vertical\"", false},
        {"colourbar", "tickCount", "2", true},               {"colourbar", "tickCount", "11", true},
        {"colourbar", "tickCount", "1", false},              {"colourbar", "tickCount", "12", false},
        {"profilelegend", "fontSize", "6", true},            {"profilelegend", "fontSize", "24.5", false},
        {"auxiliarylegend", "fontSize", "5.9", false},       {"cdihistogram", "binCount", "4", true},
        {"cdihistogram", "binCount", "257", false},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "." + c.key + " = " + c.value);
        const QJsonObject rule =
            attributes.value(QLatin1String(c.type)).toObject().value(QLatin1String(c.key)).toObject();
        // An empty rule accepts whatever it is given, so a misspelt key would otherwise let the
        // rows expecting true pass unnoticed.
        ASSERT_FALSE(rule.isEmpty());
        EXPECT_EQ(ui::validateJsonAgainstSchema(json(c.value), rule, nullptr, QStringLiteral("o")), c.valid);
    }
}

// Covers what the option table leaves out: top-level members, constants, and the groups under
// which the designer lists the options.
TEST(SectionMapLayoutSchema, TablesOfTheProgramAndTheDesigner)
{
    // Opened as a file and not through embeddedLayoutSchema(), because the member order has to be
    // read from the text.
    QFile file(QStringLiteral(":/layout-designer/layout.schema.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QJsonObject schema = QJsonDocument::fromJson(bytes).object();

    // Members in their documented order (the designer shows the file as it is).
    QStringList topLevel;
    // Finds top-level members by their indentation. With MultilineOption, ^ matches at the start
    // of each line, and the quote has to follow exactly two spaces: "title": after two spaces
    // yields title, while a member four spaces in has a space where the quote is expected and is
    // passed over. Giving the file another indentation width would therefore break the list.
    const QRegularExpression member(QStringLiteral("^  \"([^\"]+)\":"), QRegularExpression::MultilineOption);
    for (auto it = member.globalMatch(QString::fromUtf8(bytes)); it.hasNext();)
        topLevel << it.next().captured(1);
    // QJsonObject hands out its keys sorted, so this comparison needs the list gathered from the
    // text.
    EXPECT_EQ(topLevel, (QStringList{"$schema", "title", "contract", "version", "units", "renderPixelLimits",
                                     "templateGeneration", "itemTypes", "propertyGroups", "common", "attributes",
                                     "properties", "required", "additionalProperties"}));
    // Ties the text search to the parsed object: a top-level member with other indentation is
    // missing from the list but counted in schema, and a name written twice is counted once there.
    EXPECT_EQ(topLevel.size(), schema.size());

    EXPECT_EQ(schema.value(QLatin1String("title")), QJsonValue("Tessaron Layout"));
    EXPECT_EQ(schema.value(QLatin1String("contract")), QJsonValue("tessaron-layout"));
    // The number that an adapted template ends up with; LayoutTemplateTest.cpp expects a template
    // marked 3 to become 4.
    EXPECT_EQ(schema.value(QLatin1String("version")), QJsonValue(4));
    EXPECT_EQ(schema.value(QLatin1String("units")), QJsonValue("mm"));
    EXPECT_EQ(schema.value(QLatin1String("renderPixelLimits")),
              json(R"({"minimumSide": 200, "maximumSide": 16000, "maximumTotal": 64000000})"));
    // The policy that LayoutTemplateTest.cpp tests in action: options with a setting follow the
    // project, the others keep the template's value, three report fields are renewed, and doiMode
    // becomes Off where no depth of investigation is available.
    EXPECT_EQ(schema.value(QLatin1String("templateGeneration")),
              json(R"({"attributesWithSetting": "refreshFromProject", "attributesWithoutSetting": "preserve",
                       "reportDataRefresh": ["project", "lineNumber", "coordinateSystem"], "doiUnavailableValue": "Off"})"));
    // Array comparison depends on order, so a new type has to take the same position here. Nine of
    // these twelve types have rules under attributes; the three without are checked below.
    EXPECT_EQ(schema.value(QLatin1String("itemTypes")),
              json(R"(["text", "rectangle", "image", "profile", "section", "flightpath", "colourbar", "profilelegend",
                       "cdihistogram", "auxiliary", "auxiliarylegend", "linecontextmap"])"));
    // Object comparison ignores member order but not extra members, so a further common property
    // has to be added here as well.
    EXPECT_EQ(schema.value(QLatin1String("common")),
              json(R"({"stretch": {"default": false, "label": "Grow with line length"},
                       "visible": {"default": true, "label": "Visible"},
                       "locked": {"default": false, "label": "Locked"}})"));
    // Only data types have rules.
    for (const char* type : {"text", "rectangle", "image"})
        EXPECT_FALSE(schema.value(QLatin1String("attributes")).toObject().contains(QLatin1String(type))) << type;

    // The designer's groups name every option of their type once, in the documented order.
    const QJsonObject groups = schema.value(QLatin1String("propertyGroups")).toObject();
    EXPECT_EQ(groups.value(QLatin1String("profile")).toArray().at(4),
              json(R"({"label": "Line appearance", "keys": ["colourMode", "lineColourLutPath", "invertLut",
                       "lineStrokeWidth", "componentStyles", "emphasiseEveryNthChannel", "showLegend"]})"));
    EXPECT_EQ(groups.value(QLatin1String("linecontextmap")),
              json(R"([{"label": "Background", "keys": ["background", "allowLowerResolution"]},
                       {"label": "Map overlays", "keys": ["showGrid", "showNorthArrow"]}])"));
    const QJsonObject attributes = schema.value(QLatin1String("attributes")).toObject();
    // keys() is sorted, hence the alphabetical list. Types such as flightpath and colourbar have
    // rules but no groups.
    EXPECT_EQ(groups.keys(), (QStringList{"auxiliary", "linecontextmap", "profile", "section"}));
    for (auto type = groups.constBegin(); type != groups.constEnd(); ++type) {
        // A list and not a set, so an option named in two groups stays in twice and makes the
        // comparison fail.
        QStringList keys;
        for (const QJsonValue group : type->toArray()) {
            for (const QJsonValue key : group.toObject().value(QLatin1String("keys")).toArray())
                keys << key.toString();
        }
        // The attribute keys come sorted, so the gathered names have to be as well. For
        // linecontextmap the groups give background, allowLowerResolution, showGrid,
        // showNorthArrow; sorting moves allowLowerResolution to the front. Order is lost here, and
        // is compared above for the groups spelled out there.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, attributes.value(type.key()).toObject().keys()) << type.key().toStdString();
    }
}

}  // namespace
