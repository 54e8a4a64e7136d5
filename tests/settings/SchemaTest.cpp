/*
 * Checks the settings schema as data, without building a dialog. A recursive walk flattens the
 * group tree into a map from "group/field" to its metadata, which the tests compare with
 * hand-written expectations and with the key descriptors. The tau group and the list of top-level
 * groups are read straight from the tree, because their order matters and the map sorts by key.
 */
#include "settings/KeyDescriptors.h"
#include "settings/SettingsSchema.h"

#include <gtest/gtest.h>

#include <QMap>

using settings::GroupSchema;
using settings::ParamMeta;
using settings::ParamType;
using settings::Scope;

namespace {

// Every field of the schema by full key, walking nested, optional and variant groups as the
// project packager does.
void collect(const GroupSchema& group, QMap<QString, ParamMeta>& out)
{
    // The key uses the group's own key and not those of its parents: group tau with field
    // tauMethod gives "tau/tauMethod". Should two groups yield the same full key, the one visited
    // later replaces the earlier.
    for (const ParamMeta& field : group.fields)
        out.insert(group.key + QLatin1Char('/') + field.key, field);
    for (const GroupSchema& nested : group.groups)
        collect(nested, out);
    // Optional groups and all variants are included whether or not they would be active, so the
    // map describes what can occur and not one configuration.
    for (const auto& optional : group.optionalGroups)
        collect(optional.group, out);
    for (const auto& variants : group.variantGroups) {
        for (const auto& variant : variants.variants)
            collect(variant.group, out);
    }
}

// Builds the schema anew on each call and returns copies, so the map does not depend on the group
// list staying alive.
QMap<QString, ParamMeta> schemaFields()
{
    QMap<QString, ParamMeta> fields;
    for (const GroupSchema& group : settings::buildSettingsSchema())
        collect(group, fields);
    return fields;
}

}  // namespace

TEST(SettingsSchema, ProjectPathAndPaletteKeysArePresentWithTheirType)
{
    const QMap<QString, ParamMeta> fields = schemaFields();
    // Written out by hand on purpose to be independent of the descriptor table: a key lost from
    // both the schema and the table would slip past the loop further down, but not past this list.
    const QMap<QString, ParamType> required{
        {QStringLiteral("section/colourLutPath"), ParamType::Palette},
        {QStringLiteral("section/histogramFile"), ParamType::Path},
        {QStringLiteral("project/demPath"), ParamType::Path},
        {QStringLiteral("plan_map/rlLutPath"), ParamType::Palette},
        {QStringLiteral("plan_map/depthLutPath"), ParamType::Palette},
        {QStringLiteral("plan_map/logResLutPath"), ParamType::Palette},
        {QStringLiteral("plan_map/conductanceLutPath"), ParamType::Palette},
        {QStringLiteral("plan_map/auxiliaryLutPath"), ParamType::Palette},
        {QStringLiteral("profile/lineColourLutPath"), ParamType::Palette},
    };
    for (auto it = required.cbegin(); it != required.cend(); ++it) {
        // Fatal, because looking up a missing key in the const map would give default metadata and
        // follow-up failures that mislead.
        ASSERT_TRUE(fields.contains(it.key())) << qPrintable(it.key());
        EXPECT_EQ(fields[it.key()].type, it.value()) << qPrintable(it.key());
        EXPECT_EQ(fields[it.key()].scope, Scope::Project) << qPrintable(it.key());
    }
    // And every project-scope descriptor edited as a path or palette, including any added later.
    for (const settings::KeyDescriptor& d : settings::keyDescriptors()) {
        // Application-scope paths are not required by this check.
        if (d.scope != Scope::Project)
            continue;
        if (d.widget == settings::Widget::Path || d.widget == settings::Widget::Palette) {
            ASSERT_TRUE(fields.contains(d.key)) << qPrintable(d.key);
            // The descriptor's widget decides the expected schema type, so the two tables cannot
            // drift apart for these keys, and the line below holds their defaults together as
            // well.
            EXPECT_EQ(fields[d.key].type, d.widget == settings::Widget::Path ? ParamType::Path : ParamType::Palette);
            EXPECT_EQ(fields[d.key].defaultValue, d.def);
        }
    }
}

TEST(SettingsSchema, TauGroupIsExact)
{
    // Kept in a named list because the iterator found next points into it.
    const QList<GroupSchema> groups = settings::buildSettingsSchema();
    const auto tau = std::find_if(groups.begin(), groups.end(), [](const GroupSchema& g) { return g.key == "tau"; });
    ASSERT_NE(tau, groups.end());
    QStringList labels;
    for (const ParamMeta& field : tau->fields)
        labels << field.label;
    EXPECT_EQ(labels, (QStringList{"Tau fit method", "Positive values only", "Adaptive noise floor",
                                   "Stop at first rising gate", "Minimum points", "V37 rise tolerance (%)"}));
    // Fields are picked by position from here on: 0 is the method, 4 the minimum points and 5 the
    // tolerance, matching the label order checked above. Inserting a field means adjusting these
    // indexes.
    const ParamMeta& method = tau->fields[0];
    EXPECT_EQ(method.key, "tauMethod");
    EXPECT_EQ(method.type, ParamType::Choice);
    const QList<QPair<QString, QString>> choices{
        {"TwoPoint", "Two-point (first/last)"},
        {"LogLinear", "Log-linear least squares"},
        {"PowerLaw", "Power law (t/alpha)"},
        {"V37", "V37 (time to 37% of start)"},
    };
    // Both the pairs and their order count. The first of each pair is the name that gets stored,
    // the second is the text shown to the user.
    EXPECT_EQ(method.choices, choices);
    const ParamMeta& minPoints = tau->fields[4];
    EXPECT_EQ(minPoints.type, ParamType::Int);
    EXPECT_EQ(minPoints.min, 2);
    EXPECT_EQ(minPoints.max, 50);
    EXPECT_EQ(minPoints.step, 1);
    const ParamMeta& tolerance = tau->fields[5];
    EXPECT_EQ(tolerance.type, ParamType::Double);
    EXPECT_EQ(tolerance.min, 0);
    EXPECT_EQ(tolerance.max, 100);
    EXPECT_EQ(tolerance.step, 1);
    for (const ParamMeta& field : tau->fields)
        EXPECT_EQ(field.scope, Scope::Project);
}

TEST(SettingsSchema, GroupsAreTheSettingsGroupsAndLeaveStateKeysOut)
{
    QStringList keys;
    for (const GroupSchema& group : settings::buildSettingsSchema()) {
        keys << group.key;
        EXPECT_FALSE(group.label.isEmpty());
    }
    // An ordered comparison, so moving a group fails as much as adding or removing one.
    EXPECT_EQ(keys, (QStringList{"application", "project", "cdi_data", "section", "plan_map", "profile", "tau",
                                 "digitising"}));
    const QMap<QString, ParamMeta> fields = schemaFields();
    // These keys must stay out of the schema even where their group is in it: plan_map is listed
    // above, but plan_map/rlMin may not appear among its fields.
    for (const char* state : {"project/windowX", "project/lineOrder", "application/recentProjectFolders",
                              "parentProject/subProjects", "plan_map/rlMin"})
        EXPECT_FALSE(fields.contains(QString::fromLatin1(state))) << state;
    EXPECT_EQ(fields.value(QStringLiteral("application/lutDirectory")).scope, Scope::Application);
    EXPECT_EQ(fields.value(QStringLiteral("application/lutDirectory")).defaultValue.toString(), ":/app/lut");
}
