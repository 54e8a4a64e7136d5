#include "gridrecord/GridRecord.h"
#include "gridrecord/GridWindowRules.h"

#include <QHash>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace grid;

TEST(GridTileShape, AutomaticTiling)
{
    const std::pair<int, int> expected[] = {{1, 1}, {1, 2}, {2, 2}, {2, 2}, {2, 3}, {2, 3}, {2, 4},
                                            {2, 4}, {3, 3}, {2, 5}, {3, 4}, {3, 4}, {2, 7}};
    for (int n = 1; n <= 13; ++n)
        EXPECT_EQ(gridTileShape(LayoutAuto, 1, n), expected[n - 1]) << n;
    EXPECT_EQ(gridTileShape(LayoutAuto, 1, 0), std::make_pair(1, 1));
}

TEST(GridTileShape, FixedRowsColumnsAndGrouped)
{
    struct Case {
        int mode, count, views, rows, columns;
    } cases[] = {
        {LayoutRows, 2, 5, 2, 3},   {LayoutRows, 4, 2, 2, 1},    {LayoutRows, 0, 3, 1, 3},
        {LayoutColumns, 4, 3, 1, 3}, {LayoutColumns, 2, 5, 3, 2}, {LayoutGrouped, 3, 9, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gridTileShape(c.mode, c.count, c.views), std::make_pair(c.rows, c.columns))
            << c.mode << " " << c.count << " " << c.views;
}

TEST(LayoutModeSetting, StoredTextsAndRewrite)
{
    struct Case {
        const char* text;
        int mode;
        bool rewrite;
    } cases[] = {{"ROWS", LayoutRows, false},   {" cols ", LayoutColumns, false}, {"grouped", LayoutAuto, true},
                 {"tiles", LayoutAuto, false},  {"", LayoutAuto, false},          {"auto", LayoutAuto, false}};
    for (const Case& c : cases) {
        bool rewrite = !c.rewrite;
        EXPECT_EQ(layoutModeFromSetting(QString::fromLatin1(c.text), &rewrite), c.mode) << c.text;
        EXPECT_EQ(rewrite, c.rewrite) << c.text;
    }
    EXPECT_EQ(layoutModeSettingText(LayoutRows), "rows");
    EXPECT_EQ(layoutModeSettingText(LayoutColumns), "cols");
    EXPECT_EQ(layoutModeSettingText(LayoutGrouped), "grouped");
    EXPECT_EQ(layoutModeSettingText(7), "auto");
}

TEST(HydrationCap, OverrideAndMachineFigure)
{
    struct Case {
        const char* env;  // null: unset
        int ideal;
        int cap;
        const char* override;
    } cases[] = {
        {"1", 8, 2, "1"},      {"100", 8, 64, "100"}, {"-5", 8, 2, "-5"},   {" 12 ", 8, 12, "12"},
        {"abc", 5, 5, "none"}, {"0x10", 8, 6, "none"}, {"", 12, 6, "none"}, {nullptr, 12, 6, "none"},
        {nullptr, 0, 4, "none"}, {nullptr, 1, 2, "none"}, {nullptr, 3, 3, "none"},
    };
    for (const Case& c : cases) {
        const QByteArray text(c.env ? c.env : "");
        const HydrationCap cap = hydrationThreadLimit(c.env ? &text : nullptr, c.ideal);
        EXPECT_EQ(cap.cap, c.cap) << (c.env ? c.env : "unset") << " " << c.ideal;
        EXPECT_EQ(cap.logMessage(), QStringLiteral("base=%1 min=2 defaultMax=6 absoluteMax=64 override=%2")
                                        .arg(c.cap)
                                        .arg(QLatin1String(c.override)));
    }
}

TEST(ThemeId, StoredTexts)
{
    struct Case {
        const char* stored;
        const char* id;
    } cases[] = {{"", "system"},           {" System ", "system"},          {"FUSION System", "fusion-system"},
                 {"fusion_system", "fusion-system"}, {"fusion-system", "fusion-system"}, {"Dark", "dark"},
                 {"light", "light"},       {"fusion", ""},                  {"solarized", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(normalisedThemeId(QString::fromLatin1(c.stored)), QLatin1String(c.id)) << c.stored;
}

TEST(DescriptionRules, DefaultRules)
{
    EXPECT_EQ(defaultDescriptionRules().size(), 237);
    const QList<DescriptionRule> rules = parseDescriptionRules(defaultDescriptionRules());
    ASSERT_EQ(rules.size(), 3);
    struct Case {
        const char* file;
        const char* description;
    } cases[] = {
        {"ab12zrs_final_4C.grd", "6AB12 Chargeability Model (mV/V) STD"},
        {"AB12ZRS_final_4c.ERS", "6AB12 Chargeability Model (mV/V) STD"},
        {"ab12zip_4_tvhC.ers", "6AB12 Chargeability Model (mV/V) LogRes seed"},
        {"ab12zip_4C.grd", "6AB12 Resistivity Model (ohm.m)"},
        {"mag_tmi.grd", ""},
        {"ab12zrs_final_4C.tif", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeByRules(QString::fromLatin1(c.file), rules), QString::fromUtf8(c.description)) << c.file;
}

TEST(DescriptionRules, LineSyntax)
{
    struct Case {
        const char* text;
        const char* subject;
        const char* description;
    } cases[] = {
        // No " | ": the last bar separates, so the pattern keeps its own bar.
        {"^(a|b)x|got $1", "bx", "got b"},
        // " | " splits at its first occurrence; the template keeps its bars.
        {"a|b | x|y", "b", "x|y"},
        // Broken lines are dropped; the good one still applies.
        {"| start\nend |\n# a | comment\n[unclosed | bad\nq(.) | ok $1", "qz", "ok z"},
        {"# a | comment", "a", ""},
        // Group 1 then a literal 0; $0 is not special.
        {"(k)(m) | $10 $0 ${U2}", "km", "k0 $0 M"},
        // A blank expansion tries the next rule.
        {"(x)?y | $1\ny | second", "y", "second"},
        // Windows line ends.
        {"nomatch | a\r\n(z) | got $1\r\n", "z", "got z"},
        // A capture that holds a later reference is replaced again.
        {"(\\$2)(w) | $1", "$2w", "w"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeByRules(QString::fromLatin1(c.subject), parseDescriptionRules(QString::fromLatin1(c.text))),
                  QString::fromLatin1(c.description))
            << c.text;
    EXPECT_EQ(parseDescriptionRules(QStringLiteral("| start\nend |\n[unclosed | bad\na | b")).size(), 1);
}

}  // namespace

namespace {

TEST(BandStretch, OnlyCompositesWithTheBand)
{
    grid::GridRecord five;
    five.rgbComposite = true;
    five.bandValues = QList<QList<float>>(5);
    grid::GridRecord three = five;
    three.bandValues = QList<QList<float>>(3);
    three.bandRangeMin = {1.0};
    grid::GridRecord single;
    single.bandValues = QList<QList<float>>(5);

    grid::applyBandStretchToRecord(&five, 4, -1.0, 2.0, 99.0);
    grid::applyBandStretchToRecord(&three, 4, -1.0, 2.0, 99.0);
    grid::applyBandStretchToRecord(&single, 4, -1.0, 2.0, 99.0);
    EXPECT_EQ(five.bandRangeMin, QList<double>({0, 0, 0, 0, -1.0}));
    EXPECT_EQ(five.bandRangeMax, QList<double>({0, 0, 0, 0, 2.0}));
    EXPECT_EQ(five.bandClipPercent, QList<double>({0, 0, 0, 0, 99.0}));
    EXPECT_EQ(three.bandRangeMin, QList<double>({1.0}));
    EXPECT_TRUE(single.bandRangeMin.isEmpty());

    grid::applyBandStretchToRecord(&three, 1, 5.0, 6.0, 100.0);
    EXPECT_EQ(three.bandRangeMin, QList<double>({1.0, 5.0, 0.0}));
}

}  // namespace

TEST(SnapToStep, RoundsHalfAwayAndClamps)
{
    const struct {
        double value, step, lo, hi, expected;
    } cases[] = {
        {47, 5, 0, 360, 45},    {358, 5, 0, 360, 360}, {372, 5, 0, 360, 360}, {2.5, 5, 0, 360, 5},
        {-2.5, 5, -90, 90, -5}, {12, 0, 0, 10, 10},    {std::nan(""), 5, 3, 9, 3}, {0.6, 1, 0, 100, 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(grid::snapToStep(c.value, c.step, c.lo, c.hi), c.expected) << c.value << " step " << c.step;
}

TEST(SunShadeDefaults, StoredValuesAreSnappedAndClamped)
{
    QHash<QString, QVariant> stored;
    const auto read = [&] {
        return grid::readSunShadeDefaults([&](const QString& key) { return stored.value(key); });
    };
    grid::SunShadeDefaults d = read();
    EXPECT_TRUE(d.panelVisible);
    EXPECT_FALSE(d.enabled);
    EXPECT_EQ(d.azimuth, 45.0);
    EXPECT_EQ(d.elevation, 45.0);
    EXPECT_EQ(d.verticalExaggeration, 40.0);
    EXPECT_EQ(d.snowCap, 0.0);

    stored = {{QStringLiteral("tilvane/defaultSunShadeAzimuth"), 372},
              {QStringLiteral("tilvane/defaultSunShadeElevation"), 47},
              {QStringLiteral("tilvane/defaultSunShadeVerticalExaggeration"), 0.5},
              {QStringLiteral("tilvane/defaultSunShadeSnowCap"), 150},
              {QStringLiteral("tilvane/defaultSunShadeEnabled"), true},
              {QStringLiteral("tilvane/defaultSunShadePanelVisible"), false}};
    d = read();
    EXPECT_EQ(d.azimuth, 360.0);
    EXPECT_EQ(d.elevation, 45.0);
    EXPECT_EQ(d.verticalExaggeration, 1.0);
    EXPECT_EQ(d.snowCap, 100.0);
    EXPECT_TRUE(d.enabled);
    EXPECT_FALSE(d.panelVisible);

    stored = {{QStringLiteral("tilvane/defaultSunShadeAzimuth"), std::nan("")},
              {QStringLiteral("tilvane/defaultSunShadeVerticalExaggeration"), 62.5},
              {QStringLiteral("tilvane/defaultSunShadeSnowCap"), QStringLiteral("lots")}};
    d = read();
    EXPECT_EQ(d.azimuth, 45.0);
    EXPECT_EQ(d.verticalExaggeration, 62.5);
    EXPECT_EQ(d.snowCap, 0.0);
}

TEST(ProbeTexts, NumbersBandsAndLabels)
{
    EXPECT_EQ(grid::formatProbeNumber(7.0, 2), QStringLiteral("7.00"));
    EXPECT_EQ(grid::formatProbeNumber(0.5, 4), QStringLiteral("0.5000"));
    EXPECT_EQ(grid::formatProbeNumber(std::nan(""), 4), QStringLiteral("n/a"));
    EXPECT_EQ(grid::formatProbeNumber(-std::numeric_limits<double>::infinity(), 2), QStringLiteral("n/a"));

    EXPECT_EQ(grid::formatBandValues({QStringLiteral("Red"), QString()}, {1.5, std::nullopt}, 2),
              QStringLiteral("Red=1.50; B2=n/a"));
    EXPECT_EQ(grid::formatBandValues({}, {1.0, std::nullopt, 3.25}, 4),
              QStringLiteral("B1=1.0000; B2=n/a; B3=3.2500"));
    EXPECT_EQ(grid::formatBandValues({QStringLiteral(" Nir ")}, {std::nan(""), 2.0, 3.0}, 1),
              QStringLiteral("Nir=n/a; B2=2.0; B3=3.0"));
    EXPECT_EQ(grid::formatBandValues({QStringLiteral("Red")}, {}, 4), QStringLiteral("n/a"));

    EXPECT_EQ(grid::rgbBandLabel(0), QStringLiteral("Red   B1:"));
    EXPECT_EQ(grid::rgbBandLabel(1), QStringLiteral("Green B2:"));
    EXPECT_EQ(grid::rgbBandLabel(-1), QStringLiteral("Red   B1:"));
    EXPECT_EQ(grid::rgbBandLabel(7), QStringLiteral("Blue  B3:"));
}

TEST(SampleFiniteValues, StepsAndSkipsNoData)
{
    QList<float> many(1000000);
    for (int i = 0; i < many.size(); ++i)
        many[i] = float(i);
    const QList<double> sampled = grid::sampleFiniteValues(many, std::nan(""), 300000);
    ASSERT_FALSE(sampled.isEmpty());
    EXPECT_EQ(sampled[0], 0.0);
    EXPECT_EQ(sampled[1], 3.0);
    EXPECT_EQ(sampled.last(), 999999.0);
    EXPECT_EQ(sampled.size(), 333334);

    const QList<float> withNull = {1.0f, -99999.0f, std::nanf(""), 2.0f, -99998.8f};
    EXPECT_EQ(grid::sampleFiniteValues(withNull, -99999.0, 10), (QList<double>{1.0, 2.0, double(-99998.8f)}));
    EXPECT_TRUE(grid::sampleFiniteValues({}, 0.0, 10).isEmpty());
    // A zero budget reads as one sample.
    EXPECT_EQ(grid::sampleFiniteValues({1.0f, 5.0f}, 0.0, 0), (QList<double>{1.0}));
}
