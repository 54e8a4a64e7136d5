/*
 * Checks how tau settings are loaded, cleaned up and saved, and how labels and component names are
 * treated. The fixture points the process-wide store at a temporary project, and the tests write
 * raw values with put or go through the savers before loading. Ranges and components are kept as a
 * list of ids, with the fields of an entry under its id, so that list decides which entries count
 * and in what order. The TauLabels tests work without the fixture.
 */
#include "ui/common/TauSettings.h"

#include "settings/AppSettings.h"
#include "settings/SettingsLocation.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

using settings::Scope;

class TauSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        settings::AppSettings& store = settings::AppSettings::instance();
        store.setProjectFolder(temp.filePath(QStringLiteral("project")));
        store.save();
        QSettings app(settings::applicationSettingsFilePath(), QSettings::IniFormat);
        app.clear();
        app.sync();
    }
    void TearDown() override
    {
        settings::AppSettings::instance().save();
        // The store lets go of the project folder before temp deletes it.
        settings::AppSettings::instance().io().setProjectFolder(QString());
    }
    // Writes straight to the project scope and not through the savers, so tests can store values
    // that a saver would leave out.
    static void put(const QString& key, const QVariant& value)
    {
        settings::AppSettings::instance().io().setValue(Scope::Project, key, value);
    }

    QTemporaryDir temp;
};

TEST_F(TauSettingsTest, RangesLoadInStoredOrderWithoutInvalidOrRepeatedEntries)
{
    // The second id is blank and is skipped.
    put("tau/ranges", QStringList{"a", " ", "b", "c", "d", "e", "f", "g"});
    // Of these only a, e and g survive. b starts at channel 0, c has equal ends, d has text for a
    // number, and f repeats the range of a.
    const struct { const char* id; QVariant from; QVariant to; } rows[] = {
        {"a", 11, 20}, {"b", 0, 5}, {"c", 7, 7}, {"d", "x", 9}, {"e", 3, 10}, {"f", 11, 20}, {"g", 1, 2},
    };
    for (const auto& row : rows) {
        put(QStringLiteral("tau/ranges/%1/fromChannel").arg(row.id), row.from);
        put(QStringLiteral("tau/ranges/%1/toChannel").arg(row.id), row.to);
    }
    const QList<ui::TauChannelRange> expected{{11, 20}, {3, 10}, {1, 2}};
    EXPECT_EQ(ui::loadTauRanges(), expected);
}

TEST_F(TauSettingsTest, FitOptionsClampAndFallBackToStoredDefaults)
{
    // Nothing is stored yet, so this shows the defaults of the settings. They differ from those of
    // a newly made TauFitOptions.
    const ui::TauFitOptions stored = ui::loadTauFitOptions();
    EXPECT_EQ(stored.method, 0);
    EXPECT_TRUE(stored.stopAtRise);
    EXPECT_FALSE(stored.positiveOnly);
    EXPECT_FALSE(stored.adaptiveNoise);
    EXPECT_EQ(stored.minPoints, 3);
    EXPECT_DOUBLE_EQ(stored.v37TolerancePercent, 5.0);
    EXPECT_FALSE(stored == ui::TauFitOptions{});  // a default record has 2 points, no stop at rise

    // Points are kept within 2-50, so 1 becomes 2 and 99 becomes 50. The tolerance is kept within
    // 0-100. Method names are trimmed and matched without regard to case, and an unknown name such
    // as "Spline" gives method 0.
    const struct { QVariant minPoints; int points; QVariant tolerance; double percent; QVariant method; int m; } rows[] = {
        {1, 2, -3, 0.0, " v37 ", 3},
        {99, 50, 250, 100.0, "LogLinear", 1},
        {7, 7, 12.5, 12.5, "Spline", 0},
    };
    // Every row sets all three keys, so nothing carries over from the row before.
    for (const auto& row : rows) {
        put("tau/tauMinPoints", row.minPoints);
        put("tau/tauV37TolerancePercent", row.tolerance);
        put("tau/tauMethod", row.method);
        const ui::TauFitOptions o = ui::loadTauFitOptions();
        EXPECT_EQ(o.minPoints, row.points) << row.minPoints.toString().toStdString();
        EXPECT_DOUBLE_EQ(o.v37TolerancePercent, row.percent);
        EXPECT_EQ(o.method, row.m) << row.method.toString().toStdString();
    }
}

// Names are compared by their lower-cased letters and digits. " Z " and "z-" both reduce to "z",
// so c2 is dropped together with its disabled flag. c3 has a blank name and is dropped as well.
TEST_F(TauSettingsTest, ComponentsKeepTheFirstOfOneKeyAndDefaultToEnabled)
{
    put("tau/components", QStringList{"c1", "c2", "c3", "c4"});
    put("tau/components/c1/name", " Z ");
    put("tau/components/c2/name", "z-");
    put("tau/components/c2/enabled", false);
    put("tau/components/c3/name", "  ");
    put("tau/components/c4/name", "X");
    put("tau/components/c4/enabled", false);
    const QList<ui::TauComponentSetting> loaded = ui::loadTauComponents();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].name, "Z");
    // c1 has no stored flag, so it counts as enabled.
    EXPECT_TRUE(loaded[0].enabled);
    EXPECT_EQ(loaded[1].name, "X");
    EXPECT_FALSE(loaded[1].enabled);

    EXPECT_TRUE(ui::isTauComponentEnabled(loaded, "z"));
    EXPECT_FALSE(ui::isTauComponentEnabled(loaded, " x "));
    EXPECT_TRUE(ui::isTauComponentEnabled(loaded, "Y"));  // never listed
}

TEST_F(TauSettingsTest, SaversWriteNumberedIdsAndShorterListsHideOldEntries)
{
    ui::saveTauRanges({{1, 5}, {2, 6}, {3, 7}, {4, 8}, {5, 9}});
    ASSERT_EQ(ui::loadTauRanges().size(), 5);
    // Numbering skips invalid entries without leaving a gap: {3, 10} becomes range1 and {11, 20}
    // range2.
    ui::saveTauRanges({{9, 3}, {3, 10}, {11, 20}});  // the invalid one is skipped
    // The file is read below through a separate QSettings, so the store has to be written out
    // first.
    settings::AppSettings::instance().save();
    QSettings ini(settings::projectSettingsFilePath(temp.filePath("project")), QSettings::IniFormat);
    EXPECT_EQ(ini.value("tau/ranges").toStringList(), (QStringList{"range1", "range2"}));
    EXPECT_EQ(ini.value("tau/ranges/range5/toChannel").toInt(), 9);  // left behind, not named
    const QList<ui::TauChannelRange> expected{{3, 10}, {11, 20}};
    EXPECT_EQ(ui::loadTauRanges(), expected);

    // The name is stored trimmed, and the entry without a name doesn't come back on loading.
    ui::saveTauComponents({{" Z ", false}, {"", true}});
    EXPECT_EQ(settings::AppSettings::instance().io().value(Scope::Project, "tau/components/component1/name").toString(), "Z");
    ASSERT_EQ(ui::loadTauComponents().size(), 1);
    EXPECT_FALSE(ui::loadTauComponents()[0].enabled);
}

TEST(TauLabels, ChannelLabelsPaletteAndMethodNames)
{
    // Numbers are padded to two digits, and longer ones are not cut.
    EXPECT_EQ(ui::channelLabel(7), "CH07");
    EXPECT_EQ(ui::channelLabel(12), "CH12");
    EXPECT_EQ(ui::channelLabel(123), "CH123");
    EXPECT_EQ(ui::seriesPaletteColour(12), QColor(50, 110, 240));
    EXPECT_EQ(ui::seriesPaletteColour(-1), QColor(230, 40, 40));
    EXPECT_EQ(ui::seriesPaletteColour(9), QColor(130, 130, 130));
    EXPECT_EQ(ui::tauMethodName(3), "V37");
    EXPECT_EQ(ui::tauMethodName(8), "TwoPoint");

    const QVariant v = QVariant::fromValue(ui::TauChannelRange{3, 10});
    EXPECT_EQ(v.value<ui::TauChannelRange>(), (ui::TauChannelRange{3, 10}));
    // The range type is an alias of std::pair<int,int>, and the meta type carries that name.
    EXPECT_STREQ(QMetaType::fromType<ui::TauChannelRange>().name(), "std::pair<int,int>");
}

TEST(TauLabels, FitOptionsCompareTheToleranceFuzzily)
{
    ui::TauFitOptions a;
    ui::TauFitOptions b;
    // This is a different double from 5.0, as neighbouring doubles there are under 1e-15 apart,
    // yet the options must still compare equal. A difference of 0.01 must not be ignored.
    b.v37TolerancePercent = 5.0 + 1e-14;
    EXPECT_TRUE(a == b);
    b.v37TolerancePercent = 5.01;
    EXPECT_FALSE(a == b);
}

}  // namespace

// Spaces, slashes and dashes don't count, so "dB/dt-X" becomes "dbdtx". Digits do count, which
// keeps "Hz2" apart from "Hz".
TEST(TauLabels, ComponentNamesMatchOnTheirLowerCasedLettersAndDigits)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Z", " z ", true},          {"Z comp", "zcomp", true}, {"dB/dt-X", "DBDTX", true},
        {"dB/dt Z", "DBDTZ", true},  {"Z", "z-", true},         {"Z", "X", false},
        {"Hz2", "Hz", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::sameTemComponentKey(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same) << c.a << " / " << c.b;
}
