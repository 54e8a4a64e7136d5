/*
 * Checks how rules choose a display preset from a grid's file name, how presets go to and from
 * JSON and the settings store, and how IPD point files are found and read. Loading turns the
 * stored text into presets, an active index and the rules of that preset; saving writes the first
 * two back. Loading must leave the store alone, and text it cannot read is put aside when saving.
 * MapSettings stands in for the store, so a test can plant values and see precisely what was
 * written. The point tests write raw bytes, since encodings and line ends are part of what they
 * check.
 */
#include "grid/IpPresets.h"
#include "grid/IpdPoints.h"

#include "common/MessageCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fields not named here keep the defaults of IpRule.
grid::IpRule rule(const QString& mask, grid::IpStretch stretch = grid::IpStretch::Linear, bool enabled = true)
{
    grid::IpRule r;
    r.mask = mask;
    r.stretch = stretch;
    r.enabled = enabled;
    return r;
}

// Settings held in a map, as the window's store holds them.
struct MapSettings {
    QVariantMap values;
    grid::IpSettingsAccess access()
    {
        // Both functions refer to this object, so it must outlive them and stay where it is. A key
        // that is absent reads as an invalid QVariant.
        return {[this](const QString& key) { return values.value(key); },
                [this](const QString& key, const QVariant& v) { values.insert(key, v); }};
    }
};

QJsonObject parseObject(const char* json)
{
    // Text that is no valid JSON object gives an empty object, so a slip in a test's text acts
    // like missing fields.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as a failure, and the file is closed when the function returns.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

TEST(IpPresets, MasksMatchAnywhereInTheNameWithoutRegardToCase)
{
    // A mask may match any part of the name. So zrs is found inside L10_ZRS_n1.ers, and *zip_*.grd
    // still matches when .xml follows. The question mark stands for one character, as with the 1
    // in L10_, and brackets for one of a set.
    const struct {
        const char* mask;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.grd", "a.grd", true},
        {"*.grd", "A.GRD", true},
        {"*.grd", "a.grd.bak", true},  // unanchored
        {"zrs", "L10_ZRS_n1.ers", true},
        {"zrs", "L10_zip_n1.grd", false},
        {"*zip_*.grd", "L10_ZIP_n1.grd.xml", true},
        {"L?0_*", "L10_zip.grd", true},
        {"[ab].grd", "c.grd", false},
        {"[ab].grd", "b.grd", true},
        {"[z-a].grd", "z.grd", false},  // not a valid expression: matches nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid::ipRuleMatchesFileName(rule(c.mask), c.name), c.matches) << c.mask << " on " << c.name;
}

TEST(IpPresets, FirstUsableRuleWinsOnTheFileNameOnly)
{
    // The same two rules in both orders, and both match the file. Index 0 wins each time, so list
    // order decides and not how specific the mask is.
    const QList<grid::IpRule> zrsFirst = {rule("*zrs_*.grd", grid::IpStretch::Histogram), rule("*.grd")};
    const QList<grid::IpRule> grdFirst = {rule("*.grd"), rule("*zrs_*.grd", grid::IpStretch::Histogram)};
    EXPECT_EQ(grid::firstMatchingIpRule(zrsFirst, "/data/L1_zrs_a.grd"), 0);
    EXPECT_EQ(grid::firstMatchingIpRule(grdFirst, "/data/L1_zrs_a.grd"), 0);
    EXPECT_EQ(grdFirst[0].stretch, grid::IpStretch::Linear);

    // Disabled and blank rules never match, even first; the folder is not part of the name.
    const QList<grid::IpRule> guarded = {rule("*.grd", grid::IpStretch::Linear, false), rule("   "), rule("zrs")};
    // The index counts the skipped rules too: disabled is 0, blank is 1, and zrs is 2.
    EXPECT_EQ(grid::firstMatchingIpRule(guarded, "/data/L1_zrs_a.grd"), 2);
    EXPECT_EQ(grid::firstMatchingIpRule(guarded, "/zrs/L1_zip_a.grd"), -1);
    // A path that ends in a slash has an empty file name, and no rule is found.
    EXPECT_EQ(grid::firstMatchingIpRule(guarded, "/data/"), -1);
}

TEST(IpPresets, StretchTextAndDefaults)
{
    EXPECT_EQ(grid::parseIpStretch("HISTOGRAM"), grid::IpStretch::Histogram);
    EXPECT_EQ(grid::parseIpStretch("histogram"), grid::IpStretch::Histogram);
    // The full word is needed; a shortened one falls back to linear, as empty text does.
    EXPECT_EQ(grid::parseIpStretch("hist"), grid::IpStretch::Linear);
    EXPECT_EQ(grid::parseIpStretch(""), grid::IpStretch::Linear);

    const QList<grid::IpRule> d = grid::defaultIpRules();
    ASSERT_EQ(d.size(), 3);
    // Order matters here as well. A name such as a_zrs_1.grd passes over the first rule and takes
    // the second, which means histogram and inverted.
    EXPECT_EQ(d[0], rule("*zip_*.grd"));
    grid::IpRule zrs = rule("*zrs_*.grd", grid::IpStretch::Histogram);
    zrs.invert = true;
    EXPECT_EQ(d[1], zrs);
    grid::IpRule logres = rule("*zlogres_*.grd");
    logres.invert = true;
    EXPECT_EQ(d[2], logres);
}

TEST(IpPresets, RulesAndPresetsRoundTripThroughJsonWithTheirExtras)
{
    grid::IpPreset p;
    p.name = "Deep";
    // All three switches are the opposite of what a preset gets when they are missing, so one lost
    // on the way would change the result.
    p.loadLastPolygon = false;
    p.autoShowContours = false;
    p.autoShowIpd = true;
    grid::IpRule a = rule("*zrs_*.grd", grid::IpStretch::Histogram);
    a.invert = true;
    a.sunShade = true;
    // Extras may hold numbers, negative ones too, and keys with no meaning to the program; all
    // must come back.
    a.extras = {{"clipPercent", 98.0}, {"ipdYOffsetMetres", -2.5}, {"note", "kept"}};
    grid::IpRule b = rule("*.grd", grid::IpStretch::Linear, false);
    p.rules = {a, b};

    const QByteArray json = grid::ipPresetsJson({p});
    // Works because no name, mask or extra above contains a space. Adding one to the sample would
    // fail this check although the JSON is still compact.
    EXPECT_FALSE(json.contains(' '));
    EXPECT_FALSE(json.contains('\n'));
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    ASSERT_EQ(array.size(), 1);
    const auto back = grid::ipPresetFromJson(array[0].toObject());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
    EXPECT_EQ(grid::ipRuleToJson(b).value("stretch").toString(), "linear");
    EXPECT_EQ(grid::ipRuleToJson(b).value("extras").toObject(), QJsonObject());
}

TEST(IpPresets, JsonReadingDropsWhatIsIncompleteAndFillsDefaults)
{
    EXPECT_FALSE(grid::ipRuleFromJson(parseObject(R"({"stretch":"histogram"})")));
    EXPECT_FALSE(grid::ipRuleFromJson(parseObject(R"({"mask":"   "})")));
    // One rule collects the repairs: mask and stretch are trimmed, the stretch ignores case, and
    // fields of the wrong type are treated as absent, so they do not make the rule unusable.
    const auto r = grid::ipRuleFromJson(parseObject(R"({"mask":" *.grd ","stretch":" HISTOGRAM ","invert":"yes",
                                                      "enabled":0,"extras":[1]})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mask, "*.grd");
    EXPECT_EQ(r->stretch, grid::IpStretch::Histogram);
    EXPECT_FALSE(r->invert);  // not a boolean
    EXPECT_TRUE(r->enabled);  // not a boolean
    EXPECT_TRUE(r->extras.isEmpty());

    EXPECT_FALSE(grid::ipPresetFromJson(parseObject(R"({"rules":[{"mask":"*.grd"}]})")));
    EXPECT_FALSE(grid::ipPresetFromJson(parseObject(R"({"name":" ","rules":[{"mask":"*.grd"}]})")));
    // None of its rules is usable, so the whole preset is dropped.
    EXPECT_FALSE(grid::ipPresetFromJson(parseObject(R"({"name":"A","rules":[{"stretch":"linear"},3]})")));
    // Bad entries are dropped one at a time: 3 is no object and the empty mask is refused, which
    // leaves the rule x.
    const auto p = grid::ipPresetFromJson(parseObject(R"({"name":" A ","rules":[3,{"mask":""},{"mask":"x"}]})"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "A");
    ASSERT_EQ(p->rules.size(), 1);
    // The values a preset takes when it does not name the switches.
    EXPECT_TRUE(p->loadLastPolygon);
    EXPECT_TRUE(p->autoShowContours);
    EXPECT_FALSE(p->autoShowIpd);
}

TEST(IpPresets, EmptyOrUnusableSettingsGiveTheDefaultPreset)
{
    // In turn: nothing, blanks, broken JSON, an object where a list is needed, an empty list, and
    // a list whose one preset has no rules.
    for (const char* stored : {"", "   ", "{not json", "{\"name\":\"A\"}", "[]", "[{\"name\":\"A\",\"rules\":[]}]"}) {
        MapSettings s;
        s.values.insert(grid::kIpPresetsKey, QString::fromUtf8(stored));
        grid::IpToolState state;
        grid::loadIpToolSettings(&state, s.access());
        ASSERT_EQ(state.presets.size(), 1) << stored;
        EXPECT_EQ(state.presets[0], grid::defaultIpPreset()) << stored;
        EXPECT_EQ(state.activeIndex, 0);
        EXPECT_EQ(state.activeRules, grid::defaultIpRules());
        // The one entry is the text planted above.
        EXPECT_TRUE(s.values.size() == 1) << "loading writes nothing";
    }
}

TEST(IpPresets, StoredActiveIndexIsHeldInsideTheList)
{
    const struct {
        int stored;
        // With two presets the valid indexes are 0 and 1, so 7 becomes 1 and -3 becomes 0.
        int expected;
    } cases[] = {{7, 1}, {-3, 0}, {1, 1}};
    for (const auto& c : cases) {
        MapSettings s;
        s.values.insert(grid::kIpPresetsKey,
                        R"([{"name":"A","rules":[{"mask":"a"}]},{"name":"B","rules":[{"mask":"b"}]}])");
        s.values.insert(grid::kIpActivePresetIndexKey, c.stored);
        grid::IpToolState state;
        grid::loadIpToolSettings(&state, s.access());
        EXPECT_EQ(state.activeIndex, c.expected) << c.stored;
        ASSERT_EQ(state.activeRules.size(), 1);
        // The rules must come from the corrected index, not from the stored one.
        EXPECT_EQ(state.activeRules[0].mask, c.expected == 0 ? "a" : "b");
    }
}

TEST(IpPresets, OlderSwitchKeysMigrateOnlyIntoPresetsWithoutSwitches)
{
    const char* noSwitches = R"([{"name":"A","rules":[{"mask":"a"}]},{"name":"B","rules":[{"mask":"b"}]}])";
    {
        MapSettings s;
        s.values.insert(grid::kIpPresetsKey, noSwitches);
        // Stored as text here and as a boolean further down; both forms must be understood.
        s.values.insert("tilvane/ipTools/autoShowIpd", "true");
        grid::IpToolState state;
        grid::loadIpToolSettings(&state, s.access());
        for (const grid::IpPreset& p : state.presets) {
            EXPECT_TRUE(p.autoShowIpd);
            // The older store has no key for these two, so they keep their defaults.
            EXPECT_TRUE(p.loadLastPolygon);
            EXPECT_TRUE(p.autoShowContours);
        }
    }
    {
        // The default preset takes them too when nothing is stored.
        MapSettings s;
        s.values.insert("tilvane/ipTools/loadLastPolygon", false);
        s.values.insert("tilvane/ipTools/autoShowContours", false);
        grid::IpToolState state;
        grid::loadIpToolSettings(&state, s.access());
        EXPECT_FALSE(state.presets[0].loadLastPolygon);
        EXPECT_FALSE(state.presets[0].autoShowContours);
        EXPECT_FALSE(state.presets[0].autoShowIpd);
    }
    {
        // One preset naming a switch stops the migration for all.
        MapSettings s;
        // The switch is named with the value it would have anyway; being named is what counts.
        s.values.insert(grid::kIpPresetsKey, R"([{"name":"A","autoShowIpd":false,"rules":[{"mask":"a"}]},
                                               {"name":"B","rules":[{"mask":"b"}]}])");
        s.values.insert("tilvane/ipTools/autoShowIpd", true);
        grid::IpToolState state;
        grid::loadIpToolSettings(&state, s.access());
        EXPECT_FALSE(state.presets[0].autoShowIpd);
        // Preset B names no switch, yet the older value of true is not given to it.
        EXPECT_FALSE(state.presets[1].autoShowIpd);
    }
}

TEST(IpPresets, SavingWritesCompactPresetsAndTheActiveIndexThatReadBack)
{
    MapSettings s;
    grid::IpToolState state;
    state.presets = {grid::defaultIpPreset(), grid::defaultIpPreset()};
    state.presets[1].name = "Second";
    state.presets[1].rules = {rule("*.ers", grid::IpStretch::Histogram)};
    state.activeIndex = 1;
    grid::saveIpPresets(&state, s.access());
    EXPECT_EQ(s.values.value(grid::kIpActivePresetIndexKey).toInt(), 1);
    // The state was built by hand and nothing unreadable was stored, so there is nothing to put
    // aside.
    EXPECT_FALSE(s.values.contains(grid::kIpPresetsUnreadableKey));
    grid::IpToolState back;
    grid::loadIpToolSettings(&back, s.access());
    EXPECT_EQ(back.presets, state.presets);
    EXPECT_EQ(back.activeIndex, 1);
}

TEST(IpPresets, UnreadableStoredPresetsAreKeptAsideOnceBeforeTheFirstSave)
{
    MapSettings s;
    const QString broken = QStringLiteral("[{\"name\":\"Mine\",\"rules\":[{\"mask\":\"*.grd\"}]}");  // no closing bracket
    // The blanks and line end around the text are trimmed from the copy kept later, which is
    // compared with the bare text.
    s.values.insert(grid::kIpPresetsKey, "  " + broken + "\n");
    grid::IpToolState state;
    QStringList warnings;
    {
        // Captures messages for the length of this block only; they are copied out before the
        // capture ends, so the checks below run without it.
        const testsupport::MessageCapture capture;
        grid::loadIpToolSettings(&state, s.access());
        warnings = capture.messages();
    }
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("tilvane/ipTools/presetsUnreadable"));
    ASSERT_EQ(state.presets.size(), 1);
    EXPECT_EQ(state.presets[0].name, "Default");
    EXPECT_FALSE(s.values.contains(grid::kIpPresetsUnreadableKey));  // nothing written while loading

    grid::saveIpPresets(&state, s.access());
    // Saving replaces the presets key, which would lose the user's text if it were not copied
    // first.
    EXPECT_EQ(s.values.value(grid::kIpPresetsUnreadableKey).toString(), broken);
    EXPECT_TRUE(QJsonDocument::fromJson(s.values.value(grid::kIpPresetsKey).toString().toUtf8()).isArray());

    // A later save keeps the kept text as it is.
    s.values.insert(grid::kIpPresetsUnreadableKey, "user moved it");
    grid::saveIpPresets(&state, s.access());
    EXPECT_EQ(s.values.value(grid::kIpPresetsUnreadableKey).toString(), "user moved it");
}

TEST(IpPresets, ExtrasNumbersAreReadWithinTheirLimits)
{
    // Both ends of the range are refused, 0 as well as 100. A number stored as text is accepted.
    const struct {
        QVariant clip;
        std::optional<double> expected;
    } clips[] = {{98.0, 98.0}, {"99.5", 99.5}, {100.0, std::nullopt}, {0.0, std::nullopt},
                 {-5.0, std::nullopt}, {"abc", std::nullopt}, {QVariant(), std::nullopt}};
    for (const auto& c : clips) {
        grid::IpRule r = rule("*.grd");
        // The last row has no value, so its key is left out altogether and the missing case is
        // tested.
        if (c.clip.isValid())
            r.extras.insert(grid::kIpClipPercentExtra, c.clip);
        EXPECT_EQ(grid::ipRuleClipPercent(r), c.expected) << c.clip.toString().toStdString();
    }
    grid::IpRule r = rule("*.grd");
    // Unlike the clip percentage, an offset that is missing or unreadable gives 0 and not an empty
    // result.
    EXPECT_EQ(grid::ipRuleIpdYOffset(r), 0.0);
    r.extras.insert(grid::kIpdYOffsetExtra, "x");
    EXPECT_EQ(grid::ipRuleIpdYOffset(r), 0.0);
    r.extras.insert(grid::kIpdYOffsetExtra, 2.5);
    EXPECT_EQ(grid::ipRuleIpdYOffset(r), 2.5);
}

TEST(IpdPoints, TheFirstIpdFileByNameIsReadLineByLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    // Sorts after a.IPD, so its point (1, 1) must not appear.
    ASSERT_TRUE(writeBytes(folder + "/b.ipd", "1 1\n"));
    // A line gives a point when its first two fields are finite numbers; a third field is ignored.
    // The heading, lines starting with a backslash even after blanks, the lone 12.5, and the lines
    // with abc and nan give none. Tabs, repeated blanks, a carriage return, a plus sign and 1e2
    // are all accepted.
    ASSERT_TRUE(writeBytes(folder + "/a.IPD",
                           "Splt Zplt value\n"
                           "\\ comment 1 2\n"
                           "   \\ 3 4\n"
                           "\n"
                           "12.5\n"
                           "12.5\t-30\t7\n"
                           "  100   -30  \r\n"
                           "+5 1e2\n"
                           "6 abc\n"
                           "7 nan\n"
                           "12.5 -30\n"
                           "8 9"));  // no final line end
    ASSERT_TRUE(QDir(folder).mkdir("c.ipd"));  // a folder is never read
    // The grid need not exist; its path just tells which folder to look in.
    EXPECT_EQ(grid::ipdFileForGrid(folder + "/L1_zip.grd"), folder + "/a.IPD");
    // The point (12.5, -30) appears twice, since duplicates are kept and file order is preserved.
    const QList<QPointF> expected = {{12.5, -30}, {100, -30}, {5, 100}, {12.5, -30}, {8, 9}};
    EXPECT_EQ(grid::readIpdPoints(folder + "/L1_zip.grd"), expected);
}

TEST(IpdPoints, FoldersWithoutAFileOrWithOtherEncodingsAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(grid::readIpdPoints(dir.path() + "/g.grd").isEmpty());
    ASSERT_TRUE(writeBytes(dir.path() + "/x.Ipd", "1 2\n"));  // neither of the two spellings
    EXPECT_TRUE(grid::readIpdPoints(dir.path() + "/g.grd").isEmpty());

    // The mark at the start tells the reader that the text is UTF-16.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray wide = utf16(QStringLiteral("1 2\n\\ skip\n3.5 -4\n"));
    ASSERT_TRUE(writeBytes(dir.path() + "/p.ipd", wide));
    EXPECT_EQ(grid::readIpdPoints(dir.path() + "/g.grd"), (QList<QPointF>{{1, 2}, {3.5, -4}}));
    // The mark must be dropped, or it would stick to the 1 and the first line would be no number.
    // The literal is split because a hex escape takes in any hex digits that follow, so the 1
    // would become part of \xBF.
    ASSERT_TRUE(writeBytes(dir.path() + "/p.ipd", "\xEF\xBB\xBF" "1 2\n"));
    EXPECT_EQ(grid::readIpdPoints(dir.path() + "/g.grd"), (QList<QPointF>{{1, 2}}));
}

TEST(IpdPoints, OffsetsShiftYOnlyBeyondTheSmallestStep)
{
    const QList<QPointF> points = {{100, -30}};
    // The offset is added to y alone: -30 + 2.5 = -27.5.
    EXPECT_EQ(grid::shiftIpdPoints(points, 2.5), (QList<QPointF>{{100, -27.5}}));
    EXPECT_EQ(grid::shiftIpdPoints(points, 1e-13), points);
    // An offset that is not a number leaves the points as they are and does not spread into their
    // y values.
    EXPECT_EQ(grid::shiftIpdPoints(points, std::nan("")), points);
}
