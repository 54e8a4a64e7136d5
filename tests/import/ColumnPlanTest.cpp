/*
 * Turns import requests and header labels into column plans, and compares the resulting columns,
 * flags and refusal texts. Both plan tests go through planError, which runs buildColumnPlan and
 * hands back its error text, so an empty string stands for a plan that was built. The refusal test
 * edits one request step by step, and each expectation therefore depends on the mappings and
 * options left by the steps before it. The last test calls detectLineAxes directly on small rows
 * of line key, easting and northing.
 */
#include "ImportTestSupport.h"

#include "import/ColumnPlan.h"

#include <gtest/gtest.h>

using core::StationDefinition;
using core::archive::ColumnMapping;
using core::archive::ImportRole;
using importtest::mapping;
using namespace qirdata;

namespace {

QString planError(const ArchiveImportRequest& request, const QStringList& labels, ImportColumnPlan* out = nullptr,
                  ImportSourceKind kind = ImportSourceKind::Text)
{
    ImportColumnPlan plan;
    QString error;
    const bool ok = buildColumnPlan(request, kind, labels, {}, plan, &error);
    // Success and an error text must exclude each other. Without this check a refusal that set no
    // message would look like a built plan to the tests, which see only the text.
    EXPECT_EQ(ok, error.isEmpty());
    // The plan is copied out after a refusal too, so read it only once the error is known to be
    // empty.
    if (out)
        *out = plan;
    return error;
}

std::shared_ptr<const core::StationDefinitionSet> single(qint32 mode, const QString& key = QString())
{
    auto set = std::make_shared<core::StationDefinitionSet>();
    StationDefinition d;
    d.mode = mode;
    set->insert(key, d);
    return set;
}

}  // namespace

TEST(ColumnPlan, RolesChannelGroupsAndNames)
{
    // A label's position is its column number: "Z_01" to "Z_03" are 6 to 8 and "Con1" to "Con3"
    // are 11 to 13.
    const QStringList labels = {"Line", "Line2", "Fid", "E", "N", "Gamma", "Z_01", "Z_02", "Z_03", "DEM", "DEM2", "Con1", "Con2", "Con3"};
    ArchiveImportRequest r;
    ColumnMapping tem = mapping(ImportRole::TemComponent, QStringLiteral("Z_01"), 6);
    ColumnMapping named = mapping(ImportRole::TemComponent, QString(), 6);
    named.temComponentId = QStringLiteral(" Hz ");
    named.temLastChannelColumn = 7;
    ColumnMapping gamma = mapping(ImportRole::Auxiliary, QString(), 5);
    ColumnMapping tagged = mapping(ImportRole::Auxiliary, QStringLiteral("Gamma"), 5);
    tagged.groupTag = QStringLiteral(" K ");
    r.columnMappings = {mapping(ImportRole::LineId, "Line", 0), mapping(ImportRole::LineId, "Line2", 1),
                        mapping(ImportRole::Fiducial, "Fid", 2), mapping(ImportRole::Station, "Fid", 2),
                        mapping(ImportRole::Easting, "E", 3), mapping(ImportRole::Northing, "N", 4),
                        tem, named, gamma, tagged,
                        mapping(ImportRole::Dem, "DEM", 9), mapping(ImportRole::Dem, "DEM2", 10),
                        mapping(ImportRole::CdiConductivity, "Con1", 11)};
    ImportColumnPlan plan;
    ASSERT_EQ(planError(r, labels, &plan), QString());
    EXPECT_EQ(plan.lineColumn, 1);  // the later LineId mapping counts
    EXPECT_EQ(plan.stationColumn, 2);
    EXPECT_EQ(plan.eastingColumn, 3);
    EXPECT_EQ(plan.northingColumn, 4);
    ASSERT_EQ(plan.temSampleGroups.size(), 2);
    // The test gives this mapping no component id and no last channel, so "Z" comes from "Z_01"
    // without its channel number, and the group runs on from 6 through 8, stopping at "DEM".
    EXPECT_EQ(plan.temSampleGroups[0].componentId, QStringLiteral("Z"));
    EXPECT_EQ(plan.temSampleGroups[0].columns, QList<int>({6, 7, 8}));
    EXPECT_EQ(plan.temSampleGroups[1].componentId, QStringLiteral("Hz"));
    // An explicit last channel is inclusive and ends the group at 7, although "Z_03" would
    // continue the run.
    EXPECT_EQ(plan.temSampleGroups[1].columns, QList<int>({6, 7}));
    // Both auxiliary mappings read column 5 and stay separate entries. The one with empty text
    // takes the header label, while a group tag, trimmed, wins over the mapping's own "Gamma".
    EXPECT_EQ(plan.auxiliaryNames, QStringList({"Gamma", "K"}));
    EXPECT_EQ(plan.auxiliaryColumns, QList<int>({5, 5}));
    // Repeated Dem mappings add up, whereas a repeated LineId replaces the earlier one.
    EXPECT_EQ(plan.elevationColumns, QList<int>({9, 10}));
    ASSERT_EQ(plan.cdiConductivityColumns.size(), 1);
    EXPECT_EQ(plan.cdiConductivityColumns[0], QList<int>({11, 12, 13}));
    EXPECT_FALSE(plan.useLineAxes);
    EXPECT_FALSE(plan.deriveElevationFromRl);

    // With one point per record the numbered neighbours are no longer layers of the same sounding,
    // so "Con1" stands alone instead of growing to 11, 12, 13.
    r.cdiInputLayout = CdiInputLayout::SinglePointPerRecord;
    ASSERT_EQ(planError(r, labels, &plan), QString());
    EXPECT_EQ(plan.cdiConductivityColumns[0], QList<int>({11}));
}

TEST(ColumnPlan, Refusals)
{
    const QStringList labels = {"Line", "Fid", "E", "N", "Con_1", "Depth_1"};
    ArchiveImportRequest r;
    r.columnMappings = {mapping(ImportRole::Station, "Fid", 1)};
    EXPECT_EQ(planError(r, labels), QStringLiteral("Import mapping requires a line and station distance column"));

    r.columnMappings = {mapping(ImportRole::LineId, "Line", 0)};
    EXPECT_EQ(planError(r, labels), QStringLiteral("Import mapping requires a line and station distance column"));
    r.useLineDirectionForStation = true;  // derived stations need no Station column
    ImportColumnPlan plan;
    EXPECT_EQ(planError(r, labels, &plan), QString());
    EXPECT_TRUE(plan.useLineAxes);
    // The same request takes its direction from azimuths for a database source and from axes for
    // text; the two flags must not be set together.
    EXPECT_EQ(planError(r, labels, &plan, ImportSourceKind::GeosoftDatabase), QString());
    EXPECT_TRUE(plan.useLineAzimuths);
    EXPECT_FALSE(plan.useLineAxes);

    r.useLineDirectionForStation = false;
    // A mapping that is present but matches no label gets a different message from one that is
    // absent.
    r.columnMappings = {mapping(ImportRole::LineId, "Nope"), mapping(ImportRole::Station, "Fid", 1)};
    EXPECT_EQ(planError(r, labels), QStringLiteral("Unable to resolve mandatory line/station distance columns"));

    r.columnMappings = {mapping(ImportRole::LineId, "Line", 0), mapping(ImportRole::Northing, "N", 3)};
    r.stationDefinition = single(StationDefinition::ModeEasting);
    // Only Northing is mapped. In easting mode the missing coordinate is reported, not the missing
    // Station column.
    EXPECT_EQ(planError(r, labels), QStringLiteral("The station definition requires mapped Easting/Northing columns."));
    r.stationDefinition = single(StationDefinition::ModeColumn);
    r.columnMappings.append(mapping(ImportRole::Station, "Fid", 1));
    EXPECT_EQ(planError(r, labels), QString());  // column stations need no easting

    r.stationDefinition.reset();
    r.depthFieldType = DepthFieldType::BottomDepthWithRl;
    r.columnMappings.append(mapping(ImportRole::CdiConductivity, "Con_1", 4));
    EXPECT_EQ(planError(r, labels),
              QStringLiteral("Depth (bottom of layer), secondary is RL requires primary depth, secondary RL and CDI "
                             "conductivity fields when Elevation is not mapped."));
    r.columnMappings.append(mapping(ImportRole::CdiDepth, "Depth_1", 5));
    // Depth and RL may share column 5. Together with the conductivity they complete the three
    // fields that stand in for a mapped Elevation.
    r.columnMappings.append(mapping(ImportRole::CdiRl, "Depth_1", 5));
    EXPECT_EQ(planError(r, labels, &plan), QString());
    EXPECT_TRUE(plan.deriveElevationFromRl);
    EXPECT_EQ(plan.rlColumns, QList<int>({5}));
}

TEST(LineAxes, Classifier)
{
    const auto rows = [](std::initializer_list<std::tuple<const char*, double, double>> points) {
        QList<QStringList> out;
        for (const auto& [line, e, n] : points)
            out.append({QString::fromLatin1(line), QString::number(e), QString::number(n)});
        return out;
    };
    const auto accept = [](const QString&) { return true; };
    // The wider extent decides: A spans 20 by 1 and gives 1 (easting), B spans 1 by 20 and gives 2
    // (northing). C spans 20 both ways and D has a single point, so neither gets an entry.
    const QHash<QString, int> axes = detectLineAxes(
        rows({{"A", 0, 0}, {"A", 10, 1}, {"A", 20, 0},
              {"B", 0, 0}, {"B", 1, 10}, {"B", 0, 20},
              {"C", 0, 0}, {"C", 10, 10}, {"C", 20, 20},
              {"D", 5, 5}}),
        0, 1, 2, false, accept);
    EXPECT_EQ(axes.value("A"), 1);
    EXPECT_EQ(axes.value("B"), 2);
    EXPECT_FALSE(axes.contains("C"));
    EXPECT_FALSE(axes.contains("D"));

    // Rounded integer keys join "101.0" and "101"; the filter and short rows are respected.
    const QList<QStringList> mixed = {{"101.0", "0", "0"}, {"101", "10", "0"}, {"102", "0"}, {"102", "x", "1"}};
    const QHash<QString, int> rounded = detectLineAxes(mixed, 0, 1, 2, true, accept);
    EXPECT_EQ(rounded.value("101"), 1);
    EXPECT_EQ(rounded.size(), 1);
    EXPECT_TRUE(detectLineAxes(mixed, 0, 1, 2, true, [](const QString& k) { return k != "101"; }).isEmpty());
    // Without rounding, "101.0" and "101" are two lines of one point each, which is too little for
    // an axis.
    EXPECT_TRUE(detectLineAxes(mixed, 0, 1, 2, false, accept).isEmpty());
}
