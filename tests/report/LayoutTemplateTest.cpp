/*
 * Tests ui::adaptLayoutTemplate, which combines a template with a layout generated from the
 * current project and writes a new layout. The fixture builds the generated layout from two
 * differing profile rows; the tests alter the embedded default template with small JSON helpers
 * and pass both to the function, mostly through adapt(). A list of row numbers says which
 * generated profile supplies the settings for which template profile. The tests cover what is
 * kept, what is refreshed, what is repaired with a note, and that a failure leaves the caller's
 * output alone.
 */
#include "LayoutTestData.h"

#include "common/ProjectSettingsTest.h"
#include "report/DefaultLayouts.h"
#include "report/LayoutTemplate.h"
#include "report/SectionMapLayout.h"
#include "views/ProfileRowSettings.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace layouttest;

// Reports a failed open with EXPECT because ASSERT needs a function returning void. The empty
// bytes would then parse to an empty object.
QJsonObject embeddedTemplate()
{
    QFile file(QStringLiteral(":/layout-designer/default-layout.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The template's items with the one of the given id changed.
QJsonObject changeItem(QJsonObject layoutObject, const QString& id, const std::function<QJsonObject(QJsonObject)>& change)
{
    // toArray() yields a separate array, so the replacements reach the layout through the insert
    // at the end. An id that isn't found leaves the content as it was.
    QJsonArray items = layoutObject.value(QLatin1String("items")).toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).toObject().value(QLatin1String("id")).toString() == id)
            items.replace(i, change(items.at(i).toObject()));
    }
    layoutObject.insert(QLatin1String("items"), items);
    return layoutObject;
}

// Takes the layout by value, so the caller's object keeps the items removed here. Unknown ids are
// ignored.
QJsonObject removeItems(QJsonObject layoutObject, const QStringList& ids)
{
    QJsonArray kept;
    for (const QJsonValue entry : layoutObject.value(QLatin1String("items")).toArray()) {
        if (!ids.contains(entry.toObject().value(QLatin1String("id")).toString()))
            kept.append(entry);
    }
    layoutObject.insert(QLatin1String("items"), kept);
    return layoutObject;
}

QJsonObject findItem(const QJsonObject& layoutObject, const QString& id)
{
    for (const QJsonValue entry : layoutObject.value(QLatin1String("items")).toArray()) {
        if (entry.toObject().value(QLatin1String("id")).toString() == id)
            return entry.toObject();
    }
    return {};
}

// A missing item, options object or key gives an undefined value instead of an error, and that
// differs from the QJsonValue constants the tests compare with.
QJsonValue option(const QJsonObject& layoutObject, const QString& id, const char* key)
{
    return findItem(layoutObject, id).value(QLatin1String("options")).toObject().value(QLatin1String(key));
}

class SectionMapLayoutTemplate : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        // Scale mode and channels mark the first row, the monochrome mode the second, so a result
        // shows which row it was made from.
        ProfileRowSettings first;
        first.scaleMode = ProfileScaleLinear;
        first.startChannel = 2;
        first.endChannel = 9;
        ProfileRowSettings second;
        second.colourMode = ProfileColourMonochrome;
        generated = ui::buildGeneratedSectionMapLayout({first, second}, true);
    }

    // Uses the fixture's generated layout and clears the outputs beforehand, so a test can call it
    // twice without leftovers. mapping[i] is the index of the generated profile that serves the
    // template's i-th profile.
    bool adapt(const QJsonObject& source, const QList<int>& mapping, bool doi = true)
    {
        result = {};
        notes.clear();
        error.clear();
        return ui::adaptLayoutTemplate(source, generated, mapping, doi, &result, &error, &notes);
    }

    QJsonObject generated;
    QJsonObject result;
    QString error;
    QStringList notes;
};

TEST_F(SectionMapLayoutTemplate, KeepsGeometryAndRefreshesSettingBoundOptions)
{
    QJsonObject source = embeddedTemplate();
    // Log is a valid scale mode, so its replacement by Linear below is a refresh from the project
    // and not a repair.
    source = changeItem(source, QStringLiteral("Profile 1"), [](QJsonObject item) {
        return withOption(with(item, QStringLiteral("x"), 131), QStringLiteral("scaleMode"), QStringLiteral("Log"));
    });
    // Both profiles and the section move to the same X, because validateScaledLayout refuses a
    // scaled layout whose plots differ in it.
    source = changeItem(source, QStringLiteral("Profile 2"), [](QJsonObject item) { return with(item, QStringLiteral("x"), 131); });
    source = changeItem(source, QStringLiteral("CDI section"), [](QJsonObject item) { return with(item, QStringLiteral("x"), 131); });
    ASSERT_TRUE(adapt(source, {0, 1})) << error.toStdString();
    // Refreshing setting-bound values leaves no note; notes are for repairs.
    EXPECT_TRUE(notes.isEmpty()) << notes.join('|').toStdString();
    // Geometry and options without a setting are the template's.
    EXPECT_EQ(findItem(result, QStringLiteral("Profile 1")).value(QLatin1String("x")).toDouble(), 131);
    EXPECT_EQ(option(result, QStringLiteral("Profile 1"), "showDistance"), QJsonValue(true));
    EXPECT_EQ(option(result, QStringLiteral("CDI section"), "verticalExaggeration").toDouble(), 1.0)
        << "project/verticalExaggeration has a setting, so the project's value wins";
    EXPECT_EQ(option(result, QStringLiteral("CDI section"), "stationWidthAdjust").toDouble(), 0.0);
    // Differs from the schema default #004477, so an option without a setting is kept and not
    // reset to its default.
    EXPECT_EQ(option(result, QStringLiteral("CDI section"), "txHeightColour"), QJsonValue("#1e88e5"));
    // Setting-bound options come from the mapped rows.
    EXPECT_EQ(option(result, QStringLiteral("Profile 1"), "scaleMode"), QJsonValue("Linear"));
    // Rows count channels from 0 and the layout from 1: 2 and 9 in the first row become 3 and 10.
    EXPECT_EQ(option(result, QStringLiteral("Profile 1"), "startChannel").toInt(), 3);
    EXPECT_EQ(option(result, QStringLiteral("Profile 1"), "endChannel").toInt(), 10);
    EXPECT_EQ(option(result, QStringLiteral("Profile 1"), "hiddenComponents"), QJsonValue(QJsonArray()));
    EXPECT_EQ(option(result, QStringLiteral("Profile 2"), "colourMode"), QJsonValue("Monochrome"));
    EXPECT_EQ(option(result, QStringLiteral("Profile 2"), "showLegend"), QJsonValue(true));

    // A row may serve twice, in any order.
    ASSERT_TRUE(adapt(source, {1, 1})) << error.toStdString();
    // Profile 1 now follows the second row, whose scale mode was left at its default, so Linear
    // gives way to LogLinear.
    EXPECT_EQ(option(result, QStringLiteral("Profile 1"), "scaleMode"), QJsonValue("LogLinear"));
}

// Damages the template in five places; the adaptation mends them, reports them and still succeeds.
TEST_F(SectionMapLayoutTemplate, RepairsWithNotes)
{
    QJsonObject source = with(embeddedTemplate(), QStringLiteral("version"), 3);
    source.insert(QLatin1String("settings"), QStringLiteral("lost"));
    source = changeItem(source, QStringLiteral("Profile 1"),
                        [](QJsonObject item) { return withoutOption(item, QStringLiteral("showTau")); });
    source = changeItem(source, QStringLiteral("Profile 2"),
                        [](QJsonObject item) { return withOption(item, QStringLiteral("showTau"), QStringLiteral("yes")); });
    source = changeItem(source, QStringLiteral("Flight paths"),
                        [](QJsonObject item) { return without(item, QStringLiteral("options")); });
    ASSERT_TRUE(adapt(source, {0, 1})) << error.toStdString();
    EXPECT_EQ(result.value(QLatin1String("version")).toInt(), 4);
    EXPECT_EQ(result.value(QLatin1String("settings")), generated.value(QLatin1String("settings")));
    // Missing and wrongly typed options end alike, at false, which is also the schema default of
    // showTau.
    EXPECT_EQ(option(result, QStringLiteral("Profile 1"), "showTau"), QJsonValue(false));
    EXPECT_EQ(option(result, QStringLiteral("Profile 2"), "showTau"), QJsonValue(false));
    EXPECT_EQ(option(result, QStringLiteral("Flight paths"), "eastingLabels"), QJsonValue("Bottom"));
    // Compared in order: notes on the whole layout first, then those on items. The absent options
    // object of Flight paths gives five notes, one for the object and one for each of its four
    // options, with the keys in alphabetical order.
    EXPECT_EQ(notes, (QStringList{"Updated the development schema marker.", "Restored editor settings.",
                                  "Flight paths: restored the rendering options object.",
                                  "Flight paths: restored missing/invalid option eastingLabels.",
                                  "Flight paths: restored missing/invalid option northingLabels.",
                                  "Flight paths: restored missing/invalid option rotateNorthingLabels.",
                                  "Flight paths: restored missing/invalid option showAllLines.",
                                  "Profile 1: restored missing/invalid option showTau.",
                                  "Profile 2: restored missing/invalid option showTau."}));
}

// One source is adapted twice, without and with depth of investigation, so the change in doiMode
// comes from the flag alone.
TEST_F(SectionMapLayoutTemplate, ReportDataAndDepthOfInvestigation)
{
    QJsonObject source = embeddedTemplate();
    QJsonObject data = source.value(QLatin1String("reportData")).toObject();
    data.insert(QLatin1String("dateFormat"), QStringLiteral("dd/MM/yyyy"));
    data.insert(QLatin1String("client"), QStringLiteral("Client Pty Ltd"));
    source.insert(QLatin1String("reportData"), data);
    source = changeItem(source, QStringLiteral("CDI section"),
                        [](QJsonObject item) { return withOption(item, QStringLiteral("doiMode"), QStringLiteral("Fade")); });

    ASSERT_TRUE(adapt(source, {0, 1}, false)) << error.toStdString();
    // doiMode has no setting and would otherwise keep the template's Fade; the unavailable data
    // overrides that.
    EXPECT_EQ(option(result, QStringLiteral("CDI section"), "doiMode"), QJsonValue("Off"));
    const QJsonObject adapted = result.value(QLatin1String("reportData")).toObject();
    const QJsonObject fresh = generated.value(QLatin1String("reportData")).toObject();
    // The template's date format and client stay, while project, lineNumber and coordinateSystem
    // are renewed, as templateGeneration in the schema lists them.
    EXPECT_EQ(adapted.value(QLatin1String("dateFormat")), QJsonValue("dd/MM/yyyy"));
    EXPECT_EQ(adapted.value(QLatin1String("client")), QJsonValue("Client Pty Ltd"));
    EXPECT_EQ(adapted.value(QLatin1String("project")), fresh.value(QLatin1String("project")));
    EXPECT_EQ(adapted.value(QLatin1String("lineNumber")), QJsonValue("Selected line"));
    EXPECT_EQ(adapted.value(QLatin1String("coordinateSystem")), QJsonValue(""));

    ASSERT_TRUE(adapt(source, {0, 1}, true)) << error.toStdString();
    EXPECT_EQ(option(result, QStringLiteral("CDI section"), "doiMode"), QJsonValue("Fade"));
}

// No auxiliary option in the schema has a setting, so nothing has to be refreshed from a generated
// item. A section is different: without a generated one the call fails, as the next test shows.
TEST_F(SectionMapLayoutTemplate, AuxiliaryItemWithoutGeneratedCounterpart)
{
    QJsonObject source = embeddedTemplate();
    QJsonArray items = source.value(QLatin1String("items")).toArray();
    QJsonObject aux = withOption(item(QStringLiteral("auxiliary"), QStringLiteral("Aux"), 130, 10, 160, 40, 11),
                                 QStringLiteral("channels"), QJsonArray{auxChannel(QStringLiteral("mag"))});
    // A scaled layout refuses plots that don't grow with the line length.
    items.append(with(aux, QStringLiteral("stretch"), true));
    source.insert(QLatin1String("items"), items);
    ASSERT_TRUE(adapt(source, {0, 1})) << error.toStdString();
    EXPECT_EQ(option(result, QStringLiteral("Aux"), "channels").toArray().size(), 1);
}

// adapt() is not used here, since it clears the outputs, and these have to hold earlier content to
// show that a failure leaves it alone.
TEST_F(SectionMapLayoutTemplate, FailuresLeaveDestinationAndNotesUntouched)
{
    const QJsonObject source = embeddedTemplate();
    QJsonObject threeProfiles = source;
    QJsonArray items = threeProfiles.value(QLatin1String("items")).toArray();
    QJsonObject third = findItem(source, QStringLiteral("Profile 2"));
    third.insert(QLatin1String("id"), QStringLiteral("Profile 3"));
    third.insert(QLatin1String("name"), QStringLiteral("Profile 3"));
    items.append(third);
    threeProfiles.insert(QLatin1String("items"), items);
    const QJsonObject oneProfile = removeItems(source, {QStringLiteral("Profile 2"), QStringLiteral("rect-2")});
    QJsonObject noSection = removeItems(generated, {QStringLiteral("CDI section"), QStringLiteral("CDI colour bar")});

    // Source and generated layout belong to the case because the fault can lie on either side. The
    // last case has a sound mapping and fails on the adapted result, through a legend that names
    // an absent profile.
    struct Case {
        const char* name;
        QJsonObject source;
        QJsonObject generated;
        // -1 means that no row was chosen, and with two generated profiles 2 is already out of
        // range. The length counts too: two entries for one profile are refused, and with three
        // profiles the third has no entry.
        QList<int> mapping;
        const char* message;
    } cases[] = {
        {"third profile without a row", threeProfiles, generated, {0, 1},
         "Choose a current project profile row for Profile 3."},
        {"more rows than profiles", oneProfile, generated, {0, 1},
         "Profile mapping does not match the template's profile rows."},
        {"no row chosen", source, generated, {-1, 1}, "Choose a current project profile row for Profile 1."},
        {"row beyond the generated profiles", source, generated, {0, 2},
         "Choose a current project profile row for Profile 2."},
        {"no generated section", source, noSection, {0, 1}, "Current project has no section settings for CDI section."},
        {"not a layout", without(source, QStringLiteral("page")), generated, {0, 1},
         "Template must be an Tessaron millimetre layout with page and items."},
        {"generated layout that does not parse", source, without(generated, QStringLiteral("reportData")), {0, 1},
         "Missing layout.reportData."},
        {"result that does not parse",
         changeItem(source, QStringLiteral("rect-1"),
                    [](QJsonObject item) { return withOption(item, QStringLiteral("profileId"), QStringLiteral("gone")); }),
         generated, {0, 1}, "Profile legend must reference a visible profile."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject destination{{QLatin1String("before"), 1}};
        QStringList kept{QStringLiteral("earlier note")};
        QString message;
        // A version 3 template would add a note before failing.
        EXPECT_FALSE(ui::adaptLayoutTemplate(with(c.source, QStringLiteral("version"), 3), c.generated, c.mapping,
                                             true, &destination, &message, &kept));
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        // The version note falls due before the failure, so notes and layout have to be held back
        // until the whole adaptation has succeeded.
        EXPECT_EQ(destination, (QJsonObject{{QLatin1String("before"), 1}}));
        EXPECT_EQ(kept, QStringList{QStringLiteral("earlier note")});
    }
    // Template, generated layout and mapping are those of a working call, so the null destination
    // is what makes it fail. The notes pointer is null as well.
    QString message;
    EXPECT_FALSE(ui::adaptLayoutTemplate(source, generated, {0, 1}, true, nullptr, &message, nullptr));
    EXPECT_EQ(message, QStringLiteral("Missing generated layout destination."));
}

}  // namespace
