/*
 * Fixes the contract of the import settings: how their enumerations are read from and written to
 * text, how a mapping is reduced to a hash, which numbers count as missing data, and which columns
 * of a request take effect. The enumeration tests go from text to value, from value to text and
 * round again. The hash tests start from one shared mapping and change copies of it, so a
 * difference in the hash comes from the changed field. The last part builds requests with Station
 * columns and compares the column names that remain.
 */
#include "import/ImportMapping.h"
#include "import/ImportRequest.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#include <cmath>
#include <limits>

using core::archive::ColumnMapping;
using core::archive::ImportMapping;
using core::archive::ImportRole;
using namespace qirdata;

// Parsing ignores case, outer blanks and, in depth types, brackets, spaces and underscores. Where
// a text should be recognised, the fallback passed in differs from the expected value, so a parser
// that merely returned its fallback would fail.
TEST(ImportEnumerations, ParseAcceptsCanonicalNamesAliasesAndFallsBack)
{
    EXPECT_EQ(parseAppendSnapMode(QStringLiteral(" closest "), AppendSnapMode::Back), AppendSnapMode::Closest);
    EXPECT_EQ(parseAppendSnapMode(QStringLiteral("NEAREST"), AppendSnapMode::Back), AppendSnapMode::Closest);
    EXPECT_EQ(parseAppendSnapMode(QStringLiteral("reverse"), AppendSnapMode::None), AppendSnapMode::Back);
    EXPECT_EQ(parseAppendSnapMode(QStringLiteral("off"), AppendSnapMode::Back), AppendSnapMode::None);
    EXPECT_EQ(parseAppendSnapMode(QString(), AppendSnapMode::Forward), AppendSnapMode::Forward);
    EXPECT_EQ(parseAppendSnapMode(QStringLiteral("sideways"), AppendSnapMode::Forward), AppendSnapMode::Forward);

    EXPECT_EQ(parseImportRole(QStringLiteral("DTM")), ImportRole::Dem);
    EXPECT_EQ(parseImportRole(QStringLiteral("param")), ImportRole::Auxiliary);
    EXPECT_EQ(parseImportRole(QStringLiteral(" cdirl ")), ImportRole::CdiRl);
    // Roles have no fallback argument: an unknown or empty name gives an empty optional, and the
    // caller has to decide what that means.
    EXPECT_FALSE(parseImportRole(QStringLiteral("Elevation")).has_value());
    EXPECT_FALSE(parseImportRole(QString()).has_value());

    EXPECT_EQ(parseDepthFieldType(QStringLiteral("RL (bottom of layer)"), DepthFieldType::TopDepth),
              DepthFieldType::RlBottomOfLayer);
    EXPECT_EQ(parseDepthFieldType(QStringLiteral("RLTopOfLayer"), DepthFieldType::TopDepth),
              DepthFieldType::RlTopOfLayer);
    EXPECT_EQ(parseDepthFieldType(QStringLiteral("rltop"), DepthFieldType::TopDepth), DepthFieldType::RlTopOfLayer);
    EXPECT_EQ(parseDepthFieldType(QStringLiteral("Top_Depth"), DepthFieldType::Thickness), DepthFieldType::TopDepth);
    EXPECT_EQ(parseDepthFieldType(QStringLiteral("depth"), DepthFieldType::Thickness), DepthFieldType::Thickness);

    EXPECT_EQ(parseCdiDepthMode(QStringLiteral("column"), CdiDepthMode::Values), CdiDepthMode::Field);
    EXPECT_EQ(parseCdiDepthMode(QStringLiteral("Value"), CdiDepthMode::Field), CdiDepthMode::Values);
    EXPECT_EQ(parseDepthSignConvention(QStringLiteral("negativedown"), DepthSignConvention::BelowGroundPositive),
              DepthSignConvention::BelowGroundNegative);
    EXPECT_EQ(parseCdiInputLayout(QStringLiteral("ScalarPerRecord"), CdiInputLayout::ArrayPerRecord),
              CdiInputLayout::SinglePointPerRecord);
    EXPECT_EQ(parseCdiInputLayout(QStringLiteral("array"), CdiInputLayout::SinglePointPerRecord),
              CdiInputLayout::ArrayPerRecord);

    EXPECT_EQ(parseImportTargetMode(QStringLiteral(" extend "), ImportTargetMode::Append), ImportTargetMode::Extend);
    // "Replace" is not an alias of Overwrite. Like any unknown name it gives the fallback, here
    // Update, so adding it as an alias would change how such settings are read.
    EXPECT_EQ(parseImportTargetMode(QStringLiteral("Replace"), ImportTargetMode::Update), ImportTargetMode::Update);
}

// A number outside the enumeration still gets a name, fixed per enumeration. It is not simply the
// first entry: DepthFieldType falls back to BottomDepth. For roles, 12 is the first number past
// the valid range 0 to 11.
TEST(ImportEnumerations, NamesAreCanonicalAndOutOfRangeValuesGetTheTableFallback)
{
    EXPECT_EQ(depthFieldTypeName(static_cast<DepthFieldType>(9)), QStringLiteral("BottomDepth"));
    EXPECT_EQ(depthFieldTypeName(DepthFieldType::RlTopOfLayer), QStringLiteral("RlTopOfLayer"));
    EXPECT_EQ(appendSnapModeName(static_cast<AppendSnapMode>(7)), QStringLiteral("None"));
    EXPECT_EQ(appendSnapModeName(AppendSnapMode::Back), QStringLiteral("Back"));
    EXPECT_EQ(importTargetModeName(static_cast<ImportTargetMode>(9)), QStringLiteral("Append"));
    EXPECT_EQ(importTargetModeName(ImportTargetMode::Overwrite), QStringLiteral("Overwrite"));
    EXPECT_EQ(importRoleName(static_cast<ImportRole>(12)), QStringLiteral("Unknown"));
    EXPECT_EQ(importRoleName(ImportRole::Dem), QStringLiteral("Dem"));
    EXPECT_EQ(cdiDepthModeName(static_cast<CdiDepthMode>(5)), QStringLiteral("Field"));
    EXPECT_EQ(depthSignConventionName(static_cast<DepthSignConvention>(4)), QStringLiteral("BelowGroundPositive"));
    EXPECT_EQ(depthSignConventionName(DepthSignConvention::BelowGroundNegative), QStringLiteral("BelowGroundNegative"));
    EXPECT_EQ(cdiInputLayoutName(static_cast<CdiInputLayout>(3)), QStringLiteral("ArrayPerRecord"));
    EXPECT_EQ(lineMatchModeName(LineMatchMode::Numeric), QStringLiteral("Numeric"));
    EXPECT_EQ(lineMatchModeName(static_cast<LineMatchMode>(4)), QStringLiteral("Exact"));

    // Every name parses back to its value.
    for (int v = 0; v < 4; ++v) {
        // The loop bounds are written by hand, so a new enumerator is covered only once its bound
        // is raised. Numbers past the range would take the fallback name and fail to parse back to
        // themselves.
        const auto mode = static_cast<AppendSnapMode>(v);
        EXPECT_EQ(parseAppendSnapMode(appendSnapModeName(mode), AppendSnapMode::None), mode);
        const auto target = static_cast<ImportTargetMode>(v);
        EXPECT_EQ(parseImportTargetMode(importTargetModeName(target), ImportTargetMode::Append), target);
    }
    for (int v = 0; v < 6; ++v) {
        const auto type = static_cast<DepthFieldType>(v);
        EXPECT_EQ(parseDepthFieldType(depthFieldTypeName(type), DepthFieldType::BottomDepth), type);
    }
    for (int v = 0; v < 12; ++v)
        EXPECT_EQ(parseImportRole(importRoleName(static_cast<ImportRole>(v))), static_cast<ImportRole>(v));
}

namespace {

// The shared mapping behind the hash tests. One column leaves its TEM fields at their defaults and
// the other fills them, so the digest covers both the empty and the filled form of a column.
ImportMapping goldenMapping()
{
    ImportMapping m;
    m.sourcePath = QStringLiteral("data/survey.csv");
    m.defnPath = QStringLiteral("hdr.dfn");
    m.textDelimiter = QLatin1Char(';');
    m.textHeaderRow = 2;
    m.textIgnorePrefix = QStringLiteral("/");
    m.columnLabels = {QStringLiteral("Line"), QStringLiteral("Fid")};
    ColumnMapping line;
    line.role = ImportRole::LineId;
    line.fieldName = QStringLiteral("Line");
    // A resolved column index; it does not appear in the hashed bytes, while the last TEM
    // channel's column further down does.
    line.column = 0;
    ColumnMapping tem;
    tem.role = ImportRole::TemComponent;
    tem.fieldName = QStringLiteral("Z_1");
    tem.temComponentId = QStringLiteral("Z");
    tem.temFactor = -0.5;
    tem.temFactorNegative = true;
    tem.temLastChannel = QStringLiteral("Z_3");
    tem.temLastChannelColumn = 4;
    tem.temSignalType = QStringLiteral("step");
    tem.temUnits = QStringLiteral("pV/A");
    tem.temTimesMs = {0.1, 1.0};
    tem.temStartTimesMs = {0.1};
    tem.auxNullEnabled = true;
    tem.auxNullValue = -99999.0;
    tem.groupTag = QStringLiteral("g");
    m.columnMappings = {line, tem};
    return m;
}

}  // namespace

// Strings are run together without lengths or separators, labels end in "|" and each column
// mapping in ";". Any change to the order, the number format or the separators gives another
// digest, and hashes computed earlier would no longer compare equal.
TEST(MappingHash, GoldenDigestFollowsTheByteRecipe)
{
    // The bytes written out by hand from the recipe; the digest was computed from them once.
    QByteArray bytes;
    bytes += "data/survey.csv" "hdr.dfn" "0";
    // The length is given because a plain literal would end at its first zero byte and the high
    // byte of the delimiter would be lost. The four-byte numbers below need it for the same
    // reason.
    bytes += QByteArray("\x3b\x00", 2);  // ';' as a UTF-16 unit, low byte first
    bytes += "1";
    bytes += QByteArray("\x02\x00\x00\x00", 4);  // header row 2
    bytes += "/|" "Line|" "Fid|";
    bytes += QByteArray("\x00\x00\x00\x00", 4);  // LineId
    // The defaults in written form: factor 1, not negative, last channel column -1. Without TEM
    // times there is a single bar, against two in the next column, and with the null test off "F"
    // stands without a value.
    bytes += "Line" "1" "F" "-1" "|" "F" ";";
    bytes += QByteArray("\x08\x00\x00\x00", 4);  // TemComponent
    // Numbers are written with 17 significant digits, so 0.1 becomes 0.10000000000000001 while 1.0
    // is just "1" and -0.5 stays short. List entries each end in a comma, the last one too.
    bytes += "Z_1" "Z" "-0.5" "T" "Z_3" "4" "step" "pV/A" "0.10000000000000001," "1,"
             "|0.10000000000000001," "|" "T" "-99999" "g" ";";
    const QString expected = QStringLiteral("69089555a6d50494e20871207cdd52c2ba695f4a8c0677de9f2145f12b6c251f");
    // Tests the handwritten bytes against the digest first. If this stops the test, the bytes or
    // the digest above were edited wrongly; if the comparison after it fails, computeMappingHash
    // has changed.
    ASSERT_EQ(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()), expected);

    const QString hash = computeMappingHash(goldenMapping());
    EXPECT_EQ(hash, expected);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(hash).hasMatch());
}

// Two mappings that differ just in what was found in a particular file must hash the same. The
// header labels are left out for that reason, unlike columnLabels, which are part of the digest.
TEST(MappingHash, IgnoresResolvedColumnsCountsAndHeaderLabels)
{
    const ImportMapping base = goldenMapping();
    const QString reference = computeMappingHash(base);

    ImportMapping changed = base;
    changed.columnMappings[0].column = 7;
    changed.expectedColumnCount = 12;
    changed.headerLabels = {QStringLiteral("x")};
    EXPECT_EQ(computeMappingHash(changed), reference);

    // Header rows 0 and 1 count as the same setting, whereas row 2 enters the digest as 2.
    ImportMapping row0 = base;
    ImportMapping row1 = base;
    row0.textHeaderRow = 0;
    row1.textHeaderRow = 1;
    EXPECT_EQ(computeMappingHash(row0), computeMappingHash(row1));

    // With the null test switched off the value beside it has no effect, so a leftover -99999 must
    // hash like no value at all.
    ImportMapping nullOff = base;
    nullOff.columnMappings[1].auxNullEnabled = false;
    ImportMapping nullOffNoValue = nullOff;
    nullOffNoValue.columnMappings[1].auxNullValue.reset();
    EXPECT_EQ(computeMappingHash(nullOff), computeMappingHash(nullOffNoValue));

    // Fields that are hashed do change it.
    ImportMapping other = base;
    other.columnMappings[1].temFactor = -0.25;
    EXPECT_NE(computeMappingHash(other), reference);
    ImportMapping reordered = base;
    // Columns are hashed in list order, so the same two mappings in another order are a different
    // mapping.
    std::swap(reordered.columnMappings[0], reordered.columnMappings[1]);
    EXPECT_NE(computeMappingHash(reordered), reference);
}

// isNoDataValue knows the fixed dummies, the non-finite numbers and very large negative ones.
// isNullValue accepts those as well, even without a null value of its own, and adds the one given
// by the user. A NaN as null value matches no ordinary number.
TEST(NoDataTests, DummiesNullsAndTolerance)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(isNoDataValue(-99999.0));
    EXPECT_TRUE(isNoDataValue(nan));
    EXPECT_TRUE(isNoDataValue(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(isNoDataValue(-2e14));
    EXPECT_FALSE(isNoDataValue(-99998.9));
    EXPECT_FALSE(isNoDataValue(0.0));

    EXPECT_TRUE(isNullValue(1e-13, 0.0));
    EXPECT_FALSE(isNullValue(5.0, std::nullopt));
    EXPECT_TRUE(isNullValue(-99999.0, std::nullopt));
    EXPECT_TRUE(isNullValue(-9999.0, -9999.0));
    EXPECT_FALSE(isNullValue(-9999.0, nan));
    // One tolerance for every null test of the import.
    EXPECT_TRUE(isNullValue(1e6 * (1 + 0.5 * kNullTolerance), 1e6));
    // The tolerance scales with the size of the null value: at 1e6 a difference of half the scaled
    // tolerance passes and five times fails. Around 0 a purely relative limit would shrink to
    // nothing, so there it acts as an absolute one.
    EXPECT_FALSE(isNullValue(1e6 * (1 + 5 * kNullTolerance), 1e6));
    EXPECT_TRUE(matchesNullValue(0.5 * kNullTolerance, 0.0));
}

namespace {

// Two Station columns stand apart with Easting between them, so a test sees that both are dropped
// and that the rest keep their order.
ArchiveImportRequest stationRequest()
{
    ArchiveImportRequest r;
    const auto add = [&](ImportRole role, const char* name) {
        ColumnMapping m;
        m.role = role;
        m.fieldName = QString::fromLatin1(name);
        r.columnMappings.append(m);
    };
    add(ImportRole::LineId, "Line");
    add(ImportRole::Station, "Fid");
    add(ImportRole::Easting, "E");
    add(ImportRole::Station, "Fid2");
    add(ImportRole::Northing, "N");
    return r;
}

// An empty list still gives a set, not a null pointer. The two are separate cases for the caller,
// although they must lead to the same result.
std::shared_ptr<const core::StationDefinitionSet> definitions(
    std::initializer_list<std::pair<const char*, qint32>> entries)
{
    auto set = std::make_shared<core::StationDefinitionSet>();
    for (const auto& [key, mode] : entries) {
        core::StationDefinition d;
        d.mode = mode;
        set->insert(QString::fromLatin1(key), d);
    }
    return set;
}

QStringList fieldNames(const ImportMapping& m)
{
    QStringList names;
    for (const ColumnMapping& c : m.columnMappings)
        names << c.fieldName;
    return names;
}

}  // namespace

// If there are definitions, they decide: one in column mode keeps the Station columns, even with
// line direction switched on, and without one they are dropped, even with it off. With no
// definitions or an empty set the line direction flag decides.
TEST(EffectiveImportMapping, KeepsOrDropsStationColumns)
{
    using SD = core::StationDefinition;
    const QStringList all = {"Line", "Fid", "E", "Fid2", "N"};
    const QStringList withoutStations = {"Line", "E", "N"};
    struct Case {
        const char* name;
        std::shared_ptr<const core::StationDefinitionSet> defs;
        bool lineDirection;
        QStringList expected;
    };
    const Case cases[] = {
        {"no definitions, column stations", nullptr, false, all},
        {"no definitions, line direction", nullptr, true, withoutStations},
        {"empty map behaves as none", definitions({}), true, withoutStations},
        {"one column definition among others", definitions({{"", SD::ModeAuto}, {"L2", SD::ModeColumn}, {"L3", SD::ModeCustom}}), true, all},
        {"definitions without column", definitions({{"", SD::ModeCustom}}), false, withoutStations},
    };
    for (const Case& c : cases) {
        ArchiveImportRequest r = stationRequest();
        r.stationDefinition = c.defs;
        r.useLineDirectionForStation = c.lineDirection;
        // Copies the mapping part of the request alone, as ArchiveImportRequest converts to
        // ImportMapping. The cast in the check below selects the same part, so the comparison is
        // between two mappings.
        const ImportMapping before = r;
        EXPECT_EQ(fieldNames(effectiveImportMapping(r)), c.expected) << c.name;
        EXPECT_TRUE(static_cast<const ImportMapping&>(r) == before) << c.name;  // request unchanged
    }

    // A mapping without Station columns comes back equal, whatever the station source.
    ArchiveImportRequest plain = stationRequest();
    // Without Station columns there is nothing to drop, so the result must equal the input for
    // either setting of the flag.
    plain.columnMappings.removeIf([](const ColumnMapping& m) { return m.role == ImportRole::Station; });
    plain.sourcePath = QStringLiteral("a.csv");
    for (bool lineDirection : {false, true}) {
        plain.useLineDirectionForStation = lineDirection;
        EXPECT_TRUE(effectiveImportMapping(plain) == static_cast<const ImportMapping&>(plain));
    }
}
