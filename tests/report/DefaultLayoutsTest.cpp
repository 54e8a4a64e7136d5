/*
 * Checks the section map layouts that are built as JSON when the user has none of their own, and
 * the list of auxiliary channel names. Two builders are compared: one generates a layout from
 * nothing, the other fills in an embedded template with the profile rows, the legend switch and
 * the stored settings. Small helpers read items, ids and options out of the JSON, and several
 * tests pass the result to the layout parser to show that it is accepted. The settings tests write
 * to the project or application scope first, because the builders read those values when they are
 * called.
 */
#include "common/MessageCapture.h"
#include "common/ProjectSettingsTest.h"
#include "core/Line.h"
#include "core/ArchiveRecords.h"
#include "report/DefaultLayouts.h"
#include "report/SectionMapLayout.h"
#include "views/ProfileRowSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

// An empty type selects every item. The layout's own order is kept, and a layout without an items
// array gives an empty list.
QList<QJsonObject> itemsOf(const QJsonObject& layout, const QString& type = QString())
{
    QList<QJsonObject> items;
    for (const QJsonValue entry : layout.value(QLatin1String("items")).toArray()) {
        const QJsonObject item = entry.toObject();
        if (type.isEmpty() || item.value(QLatin1String("type")).toString() == type)
            items << item;
    }
    return items;
}

QJsonObject itemWithId(const QJsonObject& layout, const QString& id)
{
    for (const QJsonObject& item : itemsOf(layout)) {
        if (item.value(QLatin1String("id")).toString() == id)
            return item;
    }
    // The failure is recorded without stopping the test. The caller goes on with an empty object,
    // whose numbers read as 0.
    ADD_FAILURE() << "no item " << id.toStdString();
    return {};
}

// A missing key or a value that is not a number reads as 0, so a check against 0 would not prove
// that the key is there.
double number(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toDouble();
}

// Order and repeats are kept, so comparing the result checks the number and order of the items as
// well as their ids.
QStringList ids(const QList<QJsonObject>& items)
{
    QStringList result;
    for (const QJsonObject& item : items)
        result << item.value(QLatin1String("id")).toString();
    return result;
}

QJsonObject optionsOf(const QJsonObject& item)
{
    return item.value(QLatin1String("options")).toObject();
}

using SectionMapLayoutDefaults = testsupport::ProjectSettingsTest;

TEST_F(SectionMapLayoutDefaults, NoRows)
{
    // Without rows there is still one profile, with the unnumbered id Profile. Given rows, the ids
    // count from 1, as RowValuesInGeneratedProfiles shows.
    const QJsonObject generated = ui::buildGeneratedSectionMapLayout({}, false);
    const QList<QJsonObject> generatedProfiles = itemsOf(generated, QStringLiteral("profile"));
    ASSERT_EQ(ids(generatedProfiles), QStringList{QStringLiteral("Profile")});
    EXPECT_EQ(number(generatedProfiles.at(0), "y"), 10);
    EXPECT_EQ(number(itemWithId(generated, QStringLiteral("CDI section")), "y"), 85);
    EXPECT_EQ(number(generated.value(QLatin1String("page")).toObject(), "height"), 210);
    ui::SectionMapLayout parsed;
    QString error;
    EXPECT_TRUE(ui::parseSectionMapLayout(generated, &parsed, &error)) << error.toStdString();

    // The template has its own geometry: the section lies at 75 on a page 285 high, against 85 and
    // 210 in the generated layout.
    const QJsonObject layout = ui::generateDefaultSectionMapLayout({}, true);
    ASSERT_FALSE(layout.isEmpty());
    EXPECT_EQ(ids(itemsOf(layout, QStringLiteral("profile"))), QStringList{QStringLiteral("Profile 1")});
    EXPECT_EQ(ids(itemsOf(layout, QStringLiteral("profilelegend"))), QStringList{QStringLiteral("rect-1")});
    const QJsonObject section = itemWithId(layout, QStringLiteral("CDI section"));
    EXPECT_EQ(number(section, "y"), 75);
    // From here z runs on without gaps: section 5, colour bar 6, legend 7, text 8. Each further
    // profile pushes all four up.
    EXPECT_EQ(number(section, "z"), 5);
    EXPECT_EQ(number(itemWithId(layout, QStringLiteral("CDI colour bar")), "z"), 6);
    EXPECT_EQ(number(itemWithId(layout, QStringLiteral("rect-1")), "z"), 7);
    EXPECT_EQ(number(itemWithId(layout, QStringLiteral("text-3")), "z"), 8);
    EXPECT_EQ(number(layout.value(QLatin1String("page")).toObject(), "height"), 285);
}

TEST_F(SectionMapLayoutDefaults, ThreeRowsWithTheLegend)
{
    const QList<ProfileRowSettings> rows(3);
    const QJsonObject layout = ui::generateDefaultSectionMapLayout(rows, true);
    ASSERT_FALSE(layout.isEmpty());

    const QList<QJsonObject> profiles = itemsOf(layout, QStringLiteral("profile"));
    ASSERT_EQ(ids(profiles), (QStringList{"Profile 1", "Profile 2", "Profile 3"}));
    const QList<QJsonObject> legends = itemsOf(layout, QStringLiteral("profilelegend"));
    ASSERT_EQ(ids(legends), (QStringList{"rect-1", "rect-2", "Profile legend 3"}));
    EXPECT_EQ(legends.at(2).value(QLatin1String("name")).toString(), QStringLiteral("Profile legend 3"));
    // Each profile starts 65 below the one before it.
    const double ys[] = {10, 75, 140};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(number(profiles.at(i), "y"), ys[i]);
        // Profiles take z 4 to 6, so the section moves to 7, the colour bar to 8, the legends to 9
        // to 11 and the text to 12. If these stayed where they are with one profile, the second
        // profile would share z 5 with the section.
        EXPECT_EQ(number(profiles.at(i), "z"), 4 + i);
        EXPECT_EQ(number(legends.at(i), "y"), ys[i]);
        EXPECT_EQ(number(legends.at(i), "z"), 9 + i);
        // A legend finds its profile through this id and not through its own: rect-1 belongs to
        // Profile 1.
        EXPECT_EQ(optionsOf(legends.at(i)).value(QLatin1String("profileId")), profiles.at(i).value(QLatin1String("id")));
        EXPECT_TRUE(legends.at(i).value(QLatin1String("visible")).toBool());
        EXPECT_TRUE(optionsOf(profiles.at(i)).value(QLatin1String("showLegend")).toBool());
    }
    // The third profile copies the second one's geometry.
    EXPECT_EQ(number(profiles.at(2), "height"), number(profiles.at(1), "height"));
    const QJsonObject section = itemWithId(layout, QStringLiteral("CDI section"));
    // One more step of 65 below the third profile at 140.
    EXPECT_EQ(number(section, "y"), 205);
    EXPECT_EQ(number(section, "z"), 7);
    EXPECT_EQ(number(itemWithId(layout, QStringLiteral("CDI colour bar")), "z"), 8);
    EXPECT_EQ(number(itemWithId(layout, QStringLiteral("text-3")), "z"), 12);
    // The section has moved down by 130 from its place without rows, but the page has grown by
    // only 65, from 285 to 350.
    EXPECT_EQ(number(layout.value(QLatin1String("page")).toObject(), "height"), 350);
    // New profiles follow the colour bar in the file.
    EXPECT_EQ(ids(itemsOf(layout)),
              (QStringList{"Logo placeholder", "Title", "Flight paths", "Profile 1", "CDI section", "CDI colour bar",
                           "Profile 2", "Profile 3", "rect-1", "rect-2", "Profile legend 3", "text-3"}));

    ui::SectionMapLayout parsed;
    QString error;
    ASSERT_TRUE(ui::parseSectionMapLayout(layout, &parsed, &error)) << error.toStdString();
    // The page height of 350 becomes 2067 pixels, about 5.9 for each unit.
    EXPECT_EQ(parsed.pixelSize, QSize(1754, 2067));
    EXPECT_EQ(parsed.items.size(), 12);

    // The layout is written to disk only when this variable is set, so a normal run leaves no file
    // behind.
    const QString shots = qEnvironmentVariable("TESSARON_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        // QFile does not create missing directories when it opens a file, so the path has to exist
        // first.
        QDir().mkpath(shots);
        QFile file(QDir(shots).filePath(QStringLiteral("default-layout-3-rows.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(layout).toJson(QJsonDocument::Indented));
    }
}

// The rows' Tau and analysis switches reach the default page, also on a row the template lacks.
TEST_F(SectionMapLayoutDefaults, RowSwitchesReachTheDefaultProfiles)
{
    // Row 1 sets only Tau, row 2 only the analysis and row 3 both, so swapped switches or rows
    // would show up.
    QList<ProfileRowSettings> rows(3);
    rows[0].showTau = true;
    rows[1].showDecayAnalysis = true;
    rows[2].showTau = true;
    rows[2].showDecayAnalysis = true;
    const QJsonObject layout = ui::generateDefaultSectionMapLayout(rows, true);
    ASSERT_FALSE(layout.isEmpty());
    const QList<QJsonObject> profiles = itemsOf(layout, QStringLiteral("profile"));
    ASSERT_EQ(profiles.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(optionsOf(profiles.at(i)).value(QLatin1String("showTau")), QJsonValue(rows.at(i).showTau));
        // The row's showDecayAnalysis is stored under the shorter key showAnalysis.
        EXPECT_EQ(optionsOf(profiles.at(i)).value(QLatin1String("showAnalysis")), QJsonValue(rows.at(i).showDecayAnalysis));
    }
    ui::SectionMapLayout parsed;
    QString error;
    EXPECT_TRUE(ui::parseSectionMapLayout(layout, &parsed, &error)) << error.toStdString();
}

TEST_F(SectionMapLayoutDefaults, LegendSwitchOff)
{
    const QJsonObject layout = ui::generateDefaultSectionMapLayout(QList<ProfileRowSettings>(2), false);
    ASSERT_FALSE(layout.isEmpty());
    const QList<QJsonObject> legends = itemsOf(layout, QStringLiteral("profilelegend"));
    // Switching the legends off keeps their items in the layout and only clears their visible
    // flag, along with showLegend in each profile.
    ASSERT_EQ(legends.size(), 2);
    for (const QJsonObject& legend : legends)
        EXPECT_FALSE(legend.value(QLatin1String("visible")).toBool());
    for (const QJsonObject& profile : itemsOf(layout, QStringLiteral("profile")))
        EXPECT_FALSE(optionsOf(profile).value(QLatin1String("showLegend")).toBool());
    // Hidden legends are not drawn.
    ui::SectionMapLayout parsed;
    ASSERT_TRUE(ui::parseSectionMapLayout(layout, &parsed));
    // Three rows give twelve items. Without the third profile and its legend ten are left, and the
    // two hidden legends bring that down to eight.
    EXPECT_EQ(parsed.items.size(), 8);
}

TEST_F(SectionMapLayoutDefaults, RowValuesInGeneratedProfiles)
{
    ProfileRowSettings open;
    // Rows count channels from 0 and the layout from 1. A start of -1 comes out as 1, and the
    // largest int as 999. Adding 1 to that int before limiting it would overflow.
    open.startChannel = -1;
    open.endChannel = std::numeric_limits<int>::max();
    ProfileRowSettings styled;
    styled.startChannel = 4;
    styled.endChannel = -3;  // below the first channel: still a valid channel
    // The row holds a plain number here, while the layout stores the scale mode by name, as
    // LogLinear.
    styled.scaleMode = 7;
    styled.colourMode = ProfileColourMonochrome;
    styled.lineColourLutPath = QStringLiteral("lut/rainbow.csv");
    styled.linearLimit = 0.25;
    styled.lineStrokeWidth = 3.5;
    styled.emphasiseEveryNthChannel = 4;
    styled.amplitudeAutoRange = false;
    styled.amplitudeMin = -2;
    styled.amplitudeMax = 5;
    styled.showTau = true;
    styled.showDecayAnalysis = true;
    // Only the entries set to false end up in hiddenComponents, sorted: c and b become b, c. Names
    // differ by case, so the visible B does not bring back the hidden b.
    styled.componentVisibility = {{"c", false}, {"a", true}, {"B", true}, {"b", false}};
    styled.componentStyles = {{"hmz", 3}, {"bz", 1}};

    const QJsonObject generated = ui::buildGeneratedSectionMapLayout({open, styled}, true);
    const QList<QJsonObject> profiles = itemsOf(generated, QStringLiteral("profile"));
    ASSERT_EQ(ids(profiles), (QStringList{"Profile 1", "Profile 2"}));
    const QJsonObject first = optionsOf(profiles.at(0));
    EXPECT_EQ(first.value(QLatin1String("startChannel")).toInt(), 1);
    EXPECT_EQ(first.value(QLatin1String("endChannel")).toInt(), 999);
    const QJsonObject second = optionsOf(profiles.at(1));
    // Channel 4 counted from 0 is channel 5 counted from 1.
    EXPECT_EQ(second.value(QLatin1String("startChannel")).toInt(), 5);
    EXPECT_EQ(second.value(QLatin1String("endChannel")).toInt(), 1);
    EXPECT_EQ(second.value(QLatin1String("scaleMode")), QJsonValue("LogLinear"));
    EXPECT_EQ(second.value(QLatin1String("colourMode")), QJsonValue("Monochrome"));
    EXPECT_EQ(second.value(QLatin1String("lineColourLutPath")), QJsonValue("lut/rainbow.csv"));
    EXPECT_EQ(second.value(QLatin1String("linearLimit")).toDouble(), 0.25);
    EXPECT_EQ(second.value(QLatin1String("lineStrokeWidth")).toDouble(), 3.5);
    EXPECT_EQ(second.value(QLatin1String("emphasiseEveryNthChannel")).toInt(), 4);
    EXPECT_EQ(second.value(QLatin1String("amplitudeAutoRange")), QJsonValue(false));
    EXPECT_EQ(second.value(QLatin1String("amplitudeMin")).toDouble(), -2);
    EXPECT_EQ(second.value(QLatin1String("amplitudeMax")).toDouble(), 5);
    EXPECT_EQ(second.value(QLatin1String("showTau")), QJsonValue(true));
    EXPECT_EQ(second.value(QLatin1String("showAnalysis")), QJsonValue(true));
    EXPECT_EQ(second.value(QLatin1String("showLegend")), QJsonValue(true));
    EXPECT_EQ(second.value(QLatin1String("hiddenComponents")), QJsonValue(QJsonArray{"b", "c"}));
    // Each style is written as name=value text, sorted by name, so hmz follows bz although it was
    // given first.
    EXPECT_EQ(second.value(QLatin1String("componentStyles")), QJsonValue(QJsonArray{"bz=1", "hmz=3"}));
}

TEST_F(SectionMapLayoutDefaults, OptionsFromSettings)
{
    setProjectValue(QStringLiteral("section/displayDataType"), QStringLiteral("Conductivity"));
    // An empty project path counts as not set, so the application's default table set below is
    // used instead.
    setProjectValue(QStringLiteral("section/colourLutPath"), QString());
    setProjectValue(QStringLiteral("profile/hiddenComponents"), QStringList{"hmz", "lmz"});
    setProjectValue(QStringLiteral("project/maxSectionDepth"), 250.5);
    io().setValue(settings::Scope::Application, QStringLiteral("application/defaultSectionLut"),
                  QStringLiteral("luts/default.csv"));
    // This key is set in the application scope only, so the value can reach the options only if
    // the lookup falls back from the project.
    io().setValue(settings::Scope::Application, QStringLiteral("section/histogramGlobal"), false);

    const QJsonObject section = ui::defaultLayoutItemOptions(QStringLiteral("section"));
    EXPECT_EQ(section.value(QLatin1String("displayDataType")), QJsonValue("Conductivity"));
    EXPECT_EQ(section.value(QLatin1String("colourLutPath")), QJsonValue("luts/default.csv"));
    EXPECT_EQ(section.value(QLatin1String("maxSectionDepth")).toDouble(), 250.5);
    EXPECT_EQ(section.value(QLatin1String("histogramGlobal")), QJsonValue(false)) << "application scope fall-back";
    // Nothing in this test sets the colour, so this is the built-in default.
    EXPECT_EQ(section.value(QLatin1String("txHeightColour")), QJsonValue("#004477"));
    EXPECT_EQ(ui::defaultLayoutItemOptions(QStringLiteral("profile")).value(QLatin1String("hiddenComponents")),
              QJsonValue(QJsonArray{"hmz", "lmz"}));
    // An item type without settings of its own gets an empty object and no error.
    EXPECT_TRUE(ui::defaultLayoutItemOptions(QStringLiteral("text")).isEmpty());

    // The default layout's section takes the project's values over the template's.
    const QJsonObject layout = ui::generateDefaultSectionMapLayout({}, false);
    ASSERT_FALSE(layout.isEmpty());
    // The same values must come out of the finished layout, which shows that the builder writes
    // these options over those in the template.
    const QJsonObject options = optionsOf(itemWithId(layout, QStringLiteral("CDI section")));
    EXPECT_EQ(options.value(QLatin1String("displayDataType")), QJsonValue("Conductivity"));
    EXPECT_EQ(options.value(QLatin1String("colourLutPath")), QJsonValue("luts/default.csv"));
    EXPECT_EQ(options.value(QLatin1String("invertLut")), QJsonValue(false));
}

TEST_F(SectionMapLayoutDefaults, ProjectNameIsTheOpenProjectsFolder)
{
    // The startup path names a different folder, so a builder that took the project name from this
    // setting would return another-survey.
    io().setValue(settings::Scope::Application, QStringLiteral("application/startupProjectPath"),
                  temp.filePath(QStringLiteral("another-survey")));
    const QJsonObject generated = ui::buildGeneratedSectionMapLayout({}, false);
    EXPECT_EQ(generated.value(QLatin1String("reportData")).toObject().value(QLatin1String("project")),
              QJsonValue("project"));
    // Both builders fill in the report data, so the name is checked in each.
    const QJsonObject layout = ui::generateDefaultSectionMapLayout({}, false);
    const QJsonObject data = layout.value(QLatin1String("reportData")).toObject();
    EXPECT_EQ(data.value(QLatin1String("project")), QJsonValue("project"));
    EXPECT_EQ(data.value(QLatin1String("lineNumber")), QJsonValue("Selected line"));
    EXPECT_EQ(data.value(QLatin1String("coordinateSystem")), QJsonValue(""));
}

TEST_F(SectionMapLayoutDefaults, SettingOutsideTheSchemaIsLoggedNotReturned)
{
    // A negative limit is stored without complaint; it is turned down only when the layout is
    // built.
    setProjectValue(QStringLiteral("profile/linearLimit"), -1);
    // The capture has to exist before the builder runs, or the message would be missed.
    testsupport::MessageCapture messages;
    // One invalid option discards the whole layout. The caller gets an empty object, and the
    // reason, with the item type and key, goes to the log only.
    EXPECT_TRUE(ui::generateDefaultSectionMapLayout({}, false).isEmpty());
    EXPECT_TRUE(messages.messages().contains(
        QStringLiteral("Cannot generate default layout from embedded template: Invalid value at Profile.linearLimit.")))
        << messages.messages().join('\n').toStdString();
}

// Metadata is optional; the tests use it to give a series without a name a component to be listed
// by.
core::StationSeries series(qint32 kind, const QString& name, const QVariantMap& metadata = {})
{
    core::StationSeries s;
    s.kind = kind;
    s.name = name;
    s.metadata = metadata;
    return s;
}

TEST(SectionMapLayoutAuxiliaryNames, KnownManifestAndLoadedNames)
{
    core::archive::Manifest manifest;
    manifest.lines.resize(2);
    // Names are trimmed but keep their case, so Radar and radar are listed as two channels. The
    // empty name on the second line is dropped.
    manifest.lines[0].auxiliaryFieldNames = {"mag", " Radar "};
    manifest.lines[1].auxiliaryFieldNames = {"radar", ""};

    core::Line line;
    core::Station station;
    // The TEM series hmz is left out of the list. A series without a name is listed by its
    // component, here tilt, and one with neither as Aux and a number. That number, 3, fits both
    // its index in this list and its place among the series after hmz.
    station.series = {series(core::kTemSeriesKind, QStringLiteral("hmz")), series(1, QStringLiteral(" gps ")),
                      series(1, QString(), {{QStringLiteral("component"), QStringLiteral("tilt")}}),
                      series(1, QString())};
    line.stations = {station, station};
    // A line without stations adds no names, but is accepted next to one that has them.
    core::Line unloaded;

    // mag is both a known name and a manifest name but is listed once. Capitals sort before small
    // letters, so Aux 3 and Radar come ahead of gps.
    EXPECT_EQ(ui::availableAuxiliaryChannelNames({QStringLiteral(" mag"), QString(), QStringLiteral("  ")},
                                                 {line, unloaded}, &manifest),
              (QStringList{"Aux 3", "Radar", "gps", "mag", "radar", "tilt"}));
    // The manifest may be null and the lines empty; the known names are then just sorted.
    EXPECT_EQ(ui::availableAuxiliaryChannelNames({QStringLiteral("b"), QStringLiteral("a")}, {}, nullptr),
              (QStringList{"a", "b"}));
}

// Stations that repeat the one before add nothing, but a station anywhere in a line that differs
// from its neighbour (another name, another component, one series more) still adds its names.
TEST(SectionMapLayoutAuxiliaryNames, EveryStationThatDiffersFromItsNeighbourCounts)
{
    core::Station plain;
    plain.series = {series(1, QStringLiteral("mag"))};
    core::Station renamed = plain;
    renamed.series[0].name = QStringLiteral("alt");
    core::Station component;
    // The component station has as many series as plain and the same kind, so only the name and
    // the metadata tell them apart.
    component.series = {series(1, QString(), {{QStringLiteral("component"), QStringLiteral("tilt")}})};
    core::Station longer = plain;
    // The first series equals plain's, so a comparison that stopped at the shorter list would miss
    // radar.
    longer.series.append(series(1, QStringLiteral("radar")));
    core::Line line;
    // alt appears only at index 2, tilt at 4 and 5, and radar at 7. None of them is at either end,
    // so looking at the first and last station would find just mag.
    line.stations = {plain, plain, renamed, plain, component, component, plain, longer, plain};
    EXPECT_EQ(ui::availableAuxiliaryChannelNames({}, {line}, nullptr),
              (QStringList{"alt", "mag", "radar", "tilt"}));
}

}  // namespace
