/*
 * Checks how a station definition compares, converts map points to local coordinates and travels
 * through JSON. A definition has a mode and a set of numbers, and the mode decides which numbers
 * count for equality. A set maps line names to definitions, with the empty name standing for the
 * default, and is written either as one definition or as a perLine object. Because equality skips
 * fields, the JSON tests compare with sameFields, which looks at all seven.
 */
#include "core/StationDefinition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "ModelFixtures.h"

namespace {

using modeltest::NaN;
using SD = core::StationDefinition;

// The default start of 1000 matches that of a default-constructed definition, so make(mode)
// differs from SD() at most in its mode.
SD make(qint32 mode, double oE = 0, double oN = 0, double az = 0, double lE = 0, double lN = 0,
        double start = 1000)
{
    SD d;
    d.mode = mode;
    d.originEast = oE;
    d.originNorth = oN;
    d.azimuthDegrees = az;
    d.localEast = lE;
    d.localNorth = lN;
    d.startStation = start;
    return d;
}

// Stricter than operator==, which skips the numbers a mode does not use. A NaN in a field makes
// the result false, even for two copies of one definition.
bool sameFields(const SD& a, const SD& b)
{
    return a.mode == b.mode && a.originEast == b.originEast && a.originNorth == b.originNorth
           && a.azimuthDegrees == b.azimuthDegrees && a.localEast == b.localEast
           && a.localNorth == b.localNorth && a.startStation == b.startStation;
}

void expectSameSet(const core::StationDefinitionSet& expected, const core::StationDefinitionSet& actual)
{
    // Different keys end the check here, so the loop does not compare against a value made up for
    // a missing key.
    ASSERT_EQ(expected.keys(), actual.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_TRUE(sameFields(it.value(), actual.value(it.key()))) << it.key().toStdString();
}

// Malformed text does not fail here: the document is then no object, and array() returns an empty
// array.
QJsonValue json(const char* text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text));
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

}  // namespace

TEST(StationDefinition, Defaults)
{
    const SD d;
    EXPECT_EQ(d.mode, 0);
    EXPECT_EQ(d.originEast, 0);
    EXPECT_EQ(d.azimuthDegrees, 0);
    EXPECT_EQ(d.localNorth, 0);
    // The parser test further down expects the same 1000 where the text gives no startStation.
    EXPECT_EQ(d.startStation, 1000);
}

TEST(StationDefinition, EqualityTable)
{
    // Easting, auto and column compare by mode alone, so even NaN fields do not matter there.
    // Custom compares the five frame numbers and leaves out the start station, while the
    // along-line mode does the reverse. Where a number does count, a NaN makes the definition
    // unequal even to an identical one.
    const struct {
        const char* name;
        SD a, b;
        bool equal;
    } cases[] = {
        {"defaults", SD(), SD(), true},
        {"modes differ", make(SD::ModeColumn), make(SD::ModeEasting), false},
        {"easting ignores every number", make(SD::ModeEasting, 1, 2, 3, 4, 5, 6), make(SD::ModeEasting), true},
        {"auto ignores every number", make(SD::ModeAuto, 1), make(SD::ModeAuto, 2), true},
        {"column ignores NaN fields", make(SD::ModeColumn, NaN), make(SD::ModeColumn, NaN), true},
        {"custom same frame", make(SD::ModeCustom, 1, 2, 3, 4, 5), make(SD::ModeCustom, 1, 2, 3, 4, 5), true},
        {"custom ignores start station", make(SD::ModeCustom, 1, 2, 3, 4, 5, 0), make(SD::ModeCustom, 1, 2, 3, 4, 5, 9), true},
        {"custom origin east", make(SD::ModeCustom, 1, 2, 3, 4, 5), make(SD::ModeCustom, 9, 2, 3, 4, 5), false},
        {"custom origin north", make(SD::ModeCustom, 1, 2, 3, 4, 5), make(SD::ModeCustom, 1, 9, 3, 4, 5), false},
        {"custom azimuth", make(SD::ModeCustom, 1, 2, 3, 4, 5), make(SD::ModeCustom, 1, 2, 9, 4, 5), false},
        {"custom local east", make(SD::ModeCustom, 1, 2, 3, 4, 5), make(SD::ModeCustom, 1, 2, 3, 9, 5), false},
        {"custom local north", make(SD::ModeCustom, 1, 2, 3, 4, 5), make(SD::ModeCustom, 1, 2, 3, 4, 9), false},
        {"custom NaN never equals", make(SD::ModeCustom, NaN), make(SD::ModeCustom, NaN), false},
        {"along-line start", make(SD::ModeAlongLineDistance, 0, 0, 0, 0, 0, 10), make(SD::ModeAlongLineDistance, 0, 0, 0, 0, 0, 10), true},
        {"along-line start differs", make(SD::ModeAlongLineDistance, 0, 0, 0, 0, 0, 10), make(SD::ModeAlongLineDistance, 0, 0, 0, 0, 0, 11), false},
        {"along-line ignores the frame", make(SD::ModeAlongLineDistance, 1, 2, 3), make(SD::ModeAlongLineDistance, 7, 8, 9), true},
        {"along-line NaN start", make(SD::ModeAlongLineDistance, 0, 0, 0, 0, 0, NaN), make(SD::ModeAlongLineDistance, 0, 0, 0, 0, 0, NaN), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        // Swapping the operands guards against a comparison that looks at the mode of one side
        // only.
        EXPECT_EQ(c.b == c.a, c.equal) << c.name;
        EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
    }
}

TEST(StationDefinition, LocalCoordinatesAgainstHandComputedPoints)
{
    // Axis to the east from (100, 200); along-line offset 10, across-line offset 5.
    const SD east = make(SD::ModeCustom, 100, 200, 90, 10, 5);
    // With the axis to the east, along is the easting difference plus the offset, 30 + 10 = 40,
    // and across is the northing difference plus its offset, 10 + 5 = 15.
    EXPECT_NEAR(east.localEastAt(130, 210), 40, 1e-9);
    EXPECT_NEAR(east.localNorthOf(130, 210), 15, 1e-9);
    EXPECT_NEAR(east.stationAt(130, 210), 15, 1e-9);

    // Axis to the north: along = dN + 10, across = -dE + 5.
    const SD north = make(SD::ModeCustom, 100, 200, 0, 10, 5);
    EXPECT_NEAR(north.localEastAt(130, 210), 20, 1e-9);
    EXPECT_NEAR(north.localNorthOf(130, 210), -25, 1e-9);

    // 30 degrees: sin = 0.5, cos = sqrt(3)/2.
    const SD tilted = make(SD::ModeCustom, 0, 0, 30, 0, 0);
    // In general along is sin * dE + cos * dN and across is sin * dN - cos * dE, before the
    // offsets. The point (2, 4) gives about 4.464 and 0.268.
    EXPECT_NEAR(tilted.localEastAt(2, 4), 0.5 * 2 + std::sqrt(3.0) / 2 * 4, 1e-9);
    EXPECT_NEAR(tilted.localNorthOf(2, 4), 0.5 * 4 - std::sqrt(3.0) / 2 * 2, 1e-9);

    // The free functions take an optional definition and answer NaN when there is none, so callers
    // need no check of their own.
    const std::optional<SD> present = east;
    const std::optional<SD> absent;
    EXPECT_NEAR(core::localNorthAt(present, 130, 210), 15, 1e-9);
    EXPECT_NEAR(core::stationAt(present, 130, 210), 15, 1e-9);
    EXPECT_TRUE(std::isnan(core::localNorthAt(absent, 130, 210)));
    EXPECT_TRUE(std::isnan(core::stationAt(absent, 130, 210)));

    // Not custom, or a non-finite point: NaN.
    const SD notCustom = make(SD::ModeAlongLineDistance, 100, 200, 90, 10, 5);
    // The first entry has a good point but the wrong mode; the other two have the right mode but
    // one bad coordinate. A single bad coordinate spoils both results, although on an eastward
    // axis each depends mainly on one of them.
    for (const auto& [e, n, def] : {std::tuple{130.0, 210.0, notCustom}, std::tuple{NaN, 210.0, east},
                                    std::tuple{130.0, double(INFINITY), east}}) {
        EXPECT_TRUE(std::isnan(def.localEastAt(e, n)));
        EXPECT_TRUE(std::isnan(def.localNorthOf(e, n)));
        EXPECT_TRUE(std::isnan(def.stationAt(e, n)));
        EXPECT_TRUE(std::isnan(core::localNorthAt(def, e, n)));
    }
}

TEST(StationDefinition, JsonRoundTrips)
{
    const SD custom = make(SD::ModeCustom, 1.5, -2.25, 123.5, 10, -5, 1000);
    const SD along = make(SD::ModeAlongLineDistance, 0, 0, 0, 0, 0, 250);
    const SD easting = make(SD::ModeEasting);

    // The set read back is listed separately because it can differ from the one written: two equal
    // entries A and B come back as a single default. With northing 5 and 6 the entries are equal
    // by mode, and the first one's 5 is what gets written. The names L1 and l1 stay apart, so keys
    // are case-sensitive.
    const struct {
        const char* name;
        core::StationDefinitionSet set;
        const char* mode;      // of the written object
        bool hasDefaultKey;
        core::StationDefinitionSet readBack;
    } cases[] = {
        {"single", {{QString(), custom}}, "custom", false, {{QString(), custom}}},
        {"per line with default",
         {{QString(), easting}, {QStringLiteral("L1"), custom}, {QStringLiteral("L2"), along}},
         "perLine", true,
         {{QString(), easting}, {QStringLiteral("L1"), custom}, {QStringLiteral("L2"), along}}},
        {"per line without default",
         {{QStringLiteral("L1"), custom}, {QStringLiteral("l1"), along}}, "perLine", false,
         {{QStringLiteral("L1"), custom}, {QStringLiteral("l1"), along}}},
        // Equal entries collapse to the single form, which reads back as the default.
        {"equal entries collapse", {{QStringLiteral("A"), custom}, {QStringLiteral("B"), custom}},
         "custom", false, {{QString(), custom}}},
        {"equal by mode alone collapse",
         {{QStringLiteral("A"), make(SD::ModeNorthing, 5)}, {QStringLiteral("B"), make(SD::ModeNorthing, 6)}},
         "northing", false, {{QString(), make(SD::ModeNorthing, 5)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject written = core::writeStationDefinition(c.set);
        EXPECT_EQ(written.value(QStringLiteral("mode")).toString(), QLatin1String(c.mode));
        EXPECT_EQ(written.contains(QStringLiteral("default")), c.hasDefaultKey);
        // The default has its own key beside lines and must not also appear there under the empty
        // name, a combination the parser rejects as a duplicate.
        if (QLatin1String(c.mode) == QLatin1String("perLine")) {
            EXPECT_FALSE(written.value(QStringLiteral("lines")).toObject().contains(QString()));
        }
        // Through text, as a configuration file would carry it.
        const QJsonDocument doc = QJsonDocument::fromJson(QJsonDocument(written).toJson());
        // Starts out non-empty to show that a successful parse clears the text left by an earlier
        // one.
        QString error = QStringLiteral("stale");
        const auto parsed = core::parseStationDefinition(doc.object(), &error);
        ASSERT_NE(parsed, nullptr) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        // Compares all the numbers, including those the mode ignores, so a field dropped in
        // writing is noticed.
        expectSameSet(c.readBack, *parsed);
    }
    // An empty set gives an empty object, without even a mode.
    EXPECT_TRUE(core::writeStationDefinition({}).isEmpty());
}

TEST(StationDefinition, ParseErrorsCarryTheirTexts)
{
    // One text covers lines that is absent, empty, an array or a string, as long as there is no
    // default either.
    const QString perLine = QStringLiteral(
        "Per-line stationDefinition requires a lines object and at least one line or a default.");
    // Used when the default is not an object, and also when lines has an entry under the empty
    // name beside a default, as both would claim the same key.
    const QString badDefault = QStringLiteral("Invalid or duplicate station definition default.");
    const struct {
        const char* json;
        QString error;
    } cases[] = {
        {R"({"mode":"perLine"})", perLine},
        {R"({"mode":"perLine","lines":{}})", perLine},
        {R"({"mode":"perLine","lines":[{"mode":"easting"}]})", perLine},
        {R"({"mode":"perLine","lines":"L1"})", perLine},
        {R"({"mode":"perLine","lines":{},"default":5})", badDefault},
        {R"({"mode":"perLine","lines":{"L1":{"mode":"easting"}},"default":"column"})", badDefault},
        {R"({"mode":"perLine","lines":{"":{"mode":"easting"}},"default":{"mode":"column"}})", badDefault},
        {R"({"mode":"sideways"})", QStringLiteral("Invalid station definition mode: sideways")},
        {R"({"mode":3})", QStringLiteral("Invalid station definition mode: 3")},
        {R"({"mode":"perLine","lines":{"L1":{"mode":"zigzag"}}})", QStringLiteral("Invalid station definition mode: zigzag")},
        {R"({"mode":"custom","originEast":"12"})", QStringLiteral("Invalid station definition value: originEast")},
        {R"(["custom"])", QStringLiteral("Station definition must be a JSON object.")},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(core::parseStationDefinition(json(c.json), &error), nullptr) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
        // Without an error pointer it must still fail cleanly.
        EXPECT_EQ(core::parseStationDefinition(json(c.json)), nullptr) << c.json;
    }
}

TEST(StationDefinition, ParseNormalisesInput)
{
    // Modes are matched without regard to case or surrounding blanks. A null number counts as not
    // given, and an empty default object stands for a default-constructed definition.
    const auto set = core::parseStationDefinition(
        json(R"({"mode":"perline","lines":{"A":{"mode":" CUSTOM ","azimuthDegrees":-90,"originEast":null},
                 "B":{"mode":"alongLineDistance","azimuthDegrees":720}},
                 "default":{}})"));
    ASSERT_NE(set, nullptr);
    // The lines A and B, plus the default under the empty name.
    ASSERT_EQ(set->size(), 3);
    const SD a = set->value(QStringLiteral("A"));
    EXPECT_EQ(a.mode, SD::ModeCustom);
    // Azimuths are brought into one turn from 0 up to 360: -90 + 360 = 270, and 720 becomes 0.
    EXPECT_EQ(a.azimuthDegrees, 270);
    EXPECT_EQ(a.originEast, 0);
    EXPECT_EQ(a.startStation, 1000);
    // The angle is normalised even though the along-line mode does not use it.
    EXPECT_EQ(set->value(QStringLiteral("B")).azimuthDegrees, 0);
    EXPECT_TRUE(sameFields(set->value(QString()), SD()));

    // A "perLine" with only a default is valid.
    const auto onlyDefault =
        core::parseStationDefinition(json(R"({"mode":"perLine","lines":{},"default":{"mode":"northing"}})"));
    ASSERT_NE(onlyDefault, nullptr);
    EXPECT_EQ(onlyDefault->value(QString()).mode, SD::ModeNorthing);
}
