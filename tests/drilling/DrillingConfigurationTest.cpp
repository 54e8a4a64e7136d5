/*
 * Checks Configuration::validate against a table of small edits. The loop at the end builds a
 * fresh configuration with one collar source, applies a row's edit and validates the result. A row
 * with a message must be refused with exactly that text; a row with an empty one must be accepted
 * and leave the caller's error string alone. Messages number sources from 1, so a log or survey
 * appended after the collar is reported as Source 2.
 */
#include "drilling/DrillingConfiguration.h"

#include "DrillingFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace core::drilling;

namespace {

struct ValidateCase {
    const char* name;
    // Takes a reference so that the edit lands on the very object the loop validates. A plain
    // function pointer would not do, because the infinite end margin row uses a lambda with a
    // capture default.
    std::function<void(Configuration&)> change;
    const char* message;  // empty: valid
};

// Gives log rows a valid starting point: holeId, from and to mapped, and one numeric channel, Cu,
// with its other settings at Channel's defaults. A row then spoils just what it is about.
Source validLog()
{
    return drilltest::intervalLogSource(QStringLiteral("/data/log.csv"), {drilltest::channel(QStringLiteral("Cu"))});
}

}  // namespace

TEST(DrillingConfiguration, ValidateReportsTheFirstProblemWithItsMessage)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Shared by several display settings: a negative foreground, an infinite end margin, a zero
    // marker size and an invalid colour all yield this one text.
    const char* display = "Display distances must be finite and nonnegative; marker size must be positive.";
    const char* labels = "Plan label azimuth must be 0-360 degrees; section label angle must be 0-180 degrees.";
    const char* pathRow = "Source 1: provide a path, positive header row and valid delimiter.";
    const char* range = "Source 1: invalid channel width/range (logarithmic limits must be positive).";
    const ValidateCase cases[] = {
        {"default", [](Configuration&) {}, ""},
        {"negative foreground", [](Configuration& c) { c.foreground = -1; }, display},
        {"infinite end margin", [&](Configuration& c) { c.endMargin = inf; }, display},
        {"marker size 0", [](Configuration& c) { c.markerSize = 0; }, display},
        {"invalid colour", [](Configuration& c) { c.colour = QColor(); }, display},
        {"policy 7", [](Configuration& c) { c.elevationPolicy = static_cast<ElevationPolicy>(7); },
         "Unknown elevation policy."},
        {"search mode 2", [](Configuration& c) { c.searchMode = static_cast<SectionSearchMode>(2); },
         "Unknown section search mode."},
        {"tick 1", [](Configuration& c) { c.depthTickSpacing = 1; }, ""},
        {"tick 0.999", [](Configuration& c) { c.depthTickSpacing = 0.999; },
         "Depth tick spacing must be finite and at least 1 metre."},
        {"azimuth 360 angle 180",
         [](Configuration& c) {
             // Both upper limits are inclusive, so 360 and 180 pass together, while 360.0001 and
             // 180.5 are refused in the rows below.
             c.planLabelAzimuth = 360;
             c.sectionLabelAngle = 180;
         },
         ""},
        {"azimuth 360.0001", [](Configuration& c) { c.planLabelAzimuth = 360.0001; }, labels},
        {"azimuth -0.0001", [](Configuration& c) { c.planLabelAzimuth = -0.0001; }, labels},
        {"angle 180.5", [](Configuration& c) { c.sectionLabelAngle = 180.5; }, labels},
        {"terrain policy blank path", [](Configuration& c) { c.elevationPolicy = ElevationPolicy::FileThenTerrain; },
         "Select a terrain raster for the terrain elevation policy."},
        {"file policy blank path", [](Configuration& c) { c.terrainPath = QStringLiteral("  "); }, ""},
        {"blank design", [](Configuration& c) { c.designGeoPackage = QStringLiteral(" "); },
         "Design GeoPackage path is required."},
        {"blank prefix", [](Configuration& c) { c.designHolePrefix.clear(); }, "Design hole prefix is required."},
        {"unknown role", [](Configuration& c) { c.sources[0].role = static_cast<SourceRole>(3); },
         "Source 1: unknown role."},
        {"tab delimiter", [](Configuration& c) { c.sources[0].delimiter = QLatin1Char('\t'); }, ""},
        {"quote delimiter", [](Configuration& c) { c.sources[0].delimiter = QLatin1Char('"'); }, pathRow},
        {"blank path", [](Configuration& c) { c.sources[0].path = QStringLiteral(" "); }, pathRow},
        {"header row 0", [](Configuration& c) { c.sources[0].headerRow = 0; }, pathRow},
        {"NaN null value", [](Configuration& c) { c.sources[0].nullValue = std::nan(""); },
         "Source 1: null value and orientation defaults must be finite."},
        {"azimuth 1000 has no range check", [](Configuration& c) { c.sources[0].defaultAzimuth = 1000; }, ""},
        {"dip convention 3", [](Configuration& c) { c.sources[0].dipConvention = static_cast<DipConvention>(3); },
         "Source 1: unknown dip convention."},
        {"dip 120 from vertical",
         [](Configuration& c) {
             // The dip limit depends on the convention: 120 passes here, and the next row sets the
             // same 120 without touching the convention and is refused.
             c.sources[0].dipConvention = DipConvention::FromVertical;
             c.sources[0].defaultDip = 120;
         },
         ""},
        {"dip 120 positive down", [](Configuration& c) { c.sources[0].defaultDip = 120; },
         "Source 1: default dip is outside its convention's valid range."},
        {"survey without dip",
         [](Configuration& c) {
             c.sources.append(drilltest::surveySource(QStringLiteral("/data/survey.csv")));
             // The fixture maps holeId, depth, azimuth and dip, so removing this key leaves dip as
             // the one mapping to ask for.
             c.sources[1].fields.remove(QStringLiteral("dip"));
         },
         "Source 2: map dip"},
        {"log depth and to",
         [](Configuration& c) {
             c.sources.append(validLog());
             // Replaces the whole mapping. One end of an interval beside depth already counts as
             // mixing the two layouts, so the message is about the choice and does not ask for
             // from.
             c.sources[1].fields = {{"holeId", "HoleID"}, {"depth", "Depth"}, {"to", "To"}};
         },
         "Source 2: choose depth points OR from/to intervals, not both."},
        {"log only from",
         [](Configuration& c) {
             c.sources.append(validLog());
             // With from mapped and no depth, the source is taken as an interval log, so the
             // missing end is requested.
             c.sources[1].fields = {{"holeId", "HoleID"}, {"from", "From"}};
         },
         "Source 2: map to"},
        {"log without channels and an unknown key",
         [](Configuration& c) {
             c.sources.append(validLog());
             c.sources[1].channels.clear();
             // A second problem on top of the empty channel list. The expected message names the
             // channels, which fixes the order of the two checks; an unknown key by itself is
             // covered by the next row.
             c.sources[1].fields.insert(QStringLiteral("grade"), QStringLiteral("Grade"));
         },
         "Source 2: select at least one log channel."},
        {"unknown key", [](Configuration& c) { c.sources[0].fields.insert(QStringLiteral("Depth"), QString()); },
         "Source 1: unknown mapping key Depth"},
        {"one field two roles",
         [](Configuration& c) {
             c.sources[0].fields[QStringLiteral("east")] = QStringLiteral("EAST");
             // Matches EAST once case and surrounding spaces are ignored, so two roles share one
             // column. The message quotes this name as written, trailing space included.
             c.sources[0].fields[QStringLiteral("north")] = QStringLiteral("east ");
         },
         "Source 1: one CSV field is mapped to multiple roles: east "},
        {"collar without north", [](Configuration& c) { c.sources[0].fields[QStringLiteral("north")] = QStringLiteral(" "); },
         "Source 1: map north"},
        {"manual log minimum 0",
         [](Configuration& c) {
             c.sources.append(validLog());
             Channel& ch = c.sources[1].channels[0];
             // Both flags are needed for the refusal. The next row sets logarithmic alone and
             // passes, since limits that are not manual need not be positive.
             ch.manualRange = ch.logarithmic = true;
         },
         "Source 2: invalid channel width/range (logarithmic limits must be positive)."},
        {"automatic log minimum 0",
         [](Configuration& c) {
             c.sources.append(validLog());
             c.sources[1].channels[0].logarithmic = true;
         },
         ""},
        {"manual minimum above maximum",
         [](Configuration& c) {
             // Goes in ahead of the collar, so the log becomes Source 1 and the shared range text
             // fits: numbering follows list position, not role.
             c.sources.insert(0, validLog());
             Channel& ch = c.sources[0].channels[0];
             ch.manualRange = true;
             // The maximum stays at Channel's default, so this row relies on that default being
             // below 200.
             ch.minimum = 200;
         },
         range},
        {"fields differing in case",
         [](Configuration& c) {
             c.sources.append(validLog());
             // Differs from Cu by a leading space and case, yet counts as the same field.
             c.sources[1].channels.append(drilltest::channel(QStringLiteral(" cu")));
         },
         "Source 2: log channel fields must be nonempty and unique."},
        {"duplicate among disabled",
         [](Configuration& c) {
             c.sources.append(validLog());
             c.sources[1].channels.append(drilltest::channel(QStringLiteral("Cu")));
             // An exact duplicate is tolerated once disabled. The first Cu stays enabled, as a log
             // needs at least one enabled channel.
             c.sources[1].channels[1].enabled = false;
         },
         ""},
        {"border width 0.4",
         [](Configuration& c) {
             c.sources.append(validLog());
             c.sources[1].channels[0].borderWidth = 0.4;
         },
         "Source 2: border colour must be valid; border width must be 0.5 to 100 pixels."},
        {"style 9",
         [](Configuration& c) {
             c.sources.append(validLog());
             c.sources[1].channels[0].style = static_cast<ChannelStyle>(9);
         },
         "Source 2: unknown channel style."},
        {"text channel left curve",
         [](Configuration& c) {
             c.sources.append(validLog());
             c.sources[1].channels[0].numeric = false;
             // The next row differs only in style and passes, so it is the curve that a text
             // channel may not have.
             c.sources[1].channels[0].style = ChannelStyle::LeftCurve;
         },
         "Source 2: text channels require colour style without logarithms."},
        {"text channel right colour",
         [](Configuration& c) {
             c.sources.append(validLog());
             c.sources[1].channels[0].numeric = false;
             c.sources[1].channels[0].style = ChannelStyle::RightColour;
         },
         ""},
        {"only channel disabled",
         [](Configuration& c) {
             c.sources.append(validLog());
             c.sources[1].channels[0].enabled = false;
         },
         "Source 2: select at least one enabled log channel."},
    };
    for (const ValidateCase& test : cases) {
        Configuration configuration;
        // Must precede the edit, because many rows index sources[0] directly.
        configuration.sources.append(drilltest::collarSource(QStringLiteral("/data/collars.csv")));
        test.change(configuration);
        // A marker value: if validate cleared or wrote the string on success, the comparison for
        // valid rows would fail.
        QString error = QStringLiteral("untouched");
        const bool valid = configuration.validate(&error);
        if (*test.message) {
            EXPECT_FALSE(valid) << test.name;
            EXPECT_EQ(error, QString::fromUtf8(test.message)) << test.name;
        } else {
            EXPECT_TRUE(valid) << test.name << ": " << error.toStdString();
            EXPECT_EQ(error, QStringLiteral("untouched")) << test.name;
        }
    }
    // A default configuration without sources is valid, and a caller that wants no message may
    // pass null, here on the success path.
    EXPECT_TRUE(Configuration().validate(nullptr));
}
