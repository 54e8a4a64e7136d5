/*
 * Checks what an import carries over into the project: the station definitions offered from a
 * manifest, the null values of auxiliary channels taken from a request, and the merging of such
 * nulls into existing records. The helpers build the smallest manifest, definition and column
 * mapping that the functions need. The last two steps form a chain, as the field and value pairs
 * that importedAuxiliaryNulls returns have the form that mergeAuxiliaryNulls takes.
 */
#include "core/ArchiveRecords.h"
#include "import/ImportRequest.h"
#include "mainwindow/ImportCarryOver.h"

#include <gtest/gtest.h>

#include <cmath>

using core::StationDefinition;

namespace {

StationDefinition definition(qint32 mode, double start = 1000.0, double azimuth = 0.0)
{
    StationDefinition d;
    d.mode = mode;
    d.startStation = start;
    d.azimuthDegrees = azimuth;
    return d;
}

// Keeps the lines in the order given; std::nullopt makes a line without a definition of its own.
core::archive::Manifest manifestOf(const QList<QPair<const char*, std::optional<StationDefinition>>>& lines)
{
    core::archive::Manifest manifest;
    for (const auto& [id, d] : lines) {
        core::archive::ManifestLine line;
        line.lineId = id;
        line.stationDefinition = d;
        manifest.lines.push_back(line);
    }
    return manifest;
}

// The enabled flag follows from whether a null is given, so the two can't disagree in a test
// mapping.
core::archive::ColumnMapping auxiliary(const char* field, const char* group = "", std::optional<double> null = {})
{
    core::archive::ColumnMapping m;
    m.role = core::archive::ImportRole::Auxiliary;
    m.fieldName = QString::fromLatin1(field);
    m.groupTag = QString::fromLatin1(group);
    m.auxNullEnabled = null.has_value();
    m.auxNullValue = null;
    return m;
}

}  // namespace

// The project-wide entry sits under the empty key. It takes the definition the lines share, or a
// custom one if present, and falls back to automatic when they differ or have none.
TEST(ImportCarryOverTest, ProjectWideStationDefinitionOffered)
{
    const StationDefinition easting = definition(StationDefinition::ModeEasting, 500.0);
    const StationDefinition northing = definition(StationDefinition::ModeNorthing, 500.0);
    const StationDefinition custom = definition(StationDefinition::ModeCustom, 2000.0, 45.0);
    const StationDefinition automatic = definition(StationDefinition::ModeAuto);
    const struct {
        const char* name;
        core::archive::Manifest manifest;
        StationDefinition expected;
        int keys;  // including the project-wide entry
    } rows[] = {
        {"no definitions", manifestOf({{"100", std::nullopt}}), automatic, 1},
        {"all alike", manifestOf({{"100", easting}, {"200", easting}}), easting, 3},
        {"two differ", manifestOf({{"100", easting}, {"200", northing}}), automatic, 3},
        {"a custom one is offered", manifestOf({{"100", easting}, {"200", custom}}), custom, 3},
        {"blank ids skipped", manifestOf({{"  ", northing}, {"100", easting}}), easting, 2},
    };
    for (const auto& row : rows) {
        const core::StationDefinitionSet set = mainwindow::importStationDefinitions(row.manifest);
        ASSERT_TRUE(set.contains(QString())) << row.name;
        EXPECT_TRUE(set.value(QString()) == row.expected) << row.name;
        // Compared separately, so the start is checked whatever the equality operator takes into
        // account. For the automatic rows this is the helper's default of 1000.
        EXPECT_EQ(set.value(QString()).startStation, row.expected.startStation) << row.name;
        EXPECT_EQ(set.size(), row.keys) << row.name;
    }
    // Ids are trimmed before they become keys.
    EXPECT_TRUE(mainwindow::importStationDefinitions(manifestOf({{" 100 ", easting}})).contains(QStringLiteral("100")));
}

// A channel goes by its group tag, or by its field name when the tag is blank. The request-wide
// value steps in only if no auxiliary mapping has a usable null of its own.
TEST(ImportCarryOverTest, AuxiliaryNullsByChannelWithTheRequestWideFallback)
{
    qirdata::ArchiveImportRequest request;
    request.columnMappings = {auxiliary("Res_DOI", "", -9999.0), auxiliary("mag", "  "), auxiliary("raw", "Gamma", 1.0),
                              auxiliary("raw2", "Gamma", 2.0), auxiliary("nan", "", std::nan(""))};
    // Has a null but another role, so it must not show up among the channels.
    core::archive::ColumnMapping notAux = auxiliary("Elevation", "", 5.0);
    notAux.role = core::archive::ImportRole::TemTime;
    request.columnMappings.append(notAux);
    request.auxiliaryNullValue = -1.0;
    const auto nulls = mainwindow::importedAuxiliaryNulls(request);
    // Five auxiliary mappings leave two entries: the Gamma pair shares one, "nan" has no usable
    // value, and "mag" gets nothing, since the fallback of -1 is off while other channels have
    // nulls.
    ASSERT_EQ(nulls.size(), 2);
    EXPECT_EQ(nulls[0], qMakePair(QStringLiteral("Res_DOI"), -9999.0));
    EXPECT_EQ(nulls[1], qMakePair(QStringLiteral("Gamma"), 2.0));  // the later mapping wins

    // No channel null of its own: every auxiliary channel takes the request's value.
    request.columnMappings = {auxiliary(" mag "), auxiliary("cond", "Cond"), auxiliary("mag")};
    const auto fallback = mainwindow::importedAuxiliaryNulls(request);
    // " mag " and "mag" are one channel after trimming, so three mappings give two entries, in
    // order of first appearance.
    ASSERT_EQ(fallback.size(), 2);
    EXPECT_EQ(fallback[0], qMakePair(QStringLiteral("mag"), -1.0));
    EXPECT_EQ(fallback[1], qMakePair(QStringLiteral("Cond"), -1.0));
    // NaN can't serve as a null value, so the fallback gives nothing either.
    request.auxiliaryNullValue = std::nan("");
    EXPECT_TRUE(mainwindow::importedAuxiliaryNulls(request).isEmpty());
}

// Fields match whatever their case, and the return value tells whether a record changed or was
// added.
TEST(ImportCarryOverTest, NullsMergeIntoRecords)
{
    mainwindow::AuxiliaryRecord doi;
    doi.field = QStringLiteral("res_doi");
    doi.nullEnabled = true;
    doi.nullValue = -9999.00001;
    mainwindow::AuxiliaryRecord mag;
    mag.field = QStringLiteral("MAG");
    mag.nullEnabled = false;
    mag.nullValue = -5.0;
    QList<mainwindow::AuxiliaryRecord> records{doi, mag};

    // Within the tolerance: nothing changes.
    EXPECT_FALSE(mainwindow::mergeAuxiliaryNulls(records, {{QStringLiteral("Res_DOI"), -9999.0}}, Qt::red));
    // Exact on purpose: the stored value must not be nudged to the imported -9999.
    EXPECT_EQ(records[0].nullValue, -9999.00001);

    EXPECT_TRUE(mainwindow::mergeAuxiliaryNulls(
        records, {{QStringLiteral("mag"), -5.0}, {QStringLiteral("Depth_DOI_Std"), -9999.0}}, Qt::red));
    EXPECT_TRUE(records[1].nullEnabled);  // off before: switched on though the value matched
    ASSERT_EQ(records.size(), 3);
    // Refers into the list, so it is read before the next merge, which may change the list.
    const mainwindow::AuxiliaryRecord& added = records[2];
    EXPECT_EQ(added.field, QStringLiteral("Depth_DOI_Std"));
    // The new record is marked as doi from its field name alone; the call passes no such flag.
    EXPECT_TRUE(added.doi && added.visible && added.nullEnabled);
    EXPECT_EQ(added.nullValue, -9999.0);
    // The colour passed in goes to added records.
    EXPECT_EQ(added.colour, QColor(Qt::red));
    EXPECT_EQ(added.scale, 1.0);
    EXPECT_EQ(added.offset, 0.0);

    // A different value replaces the old one.
    EXPECT_TRUE(mainwindow::mergeAuxiliaryNulls(records, {{QStringLiteral("RES_DOI"), -1.0}}, Qt::red));
    EXPECT_EQ(records[0].nullValue, -1.0);
}
