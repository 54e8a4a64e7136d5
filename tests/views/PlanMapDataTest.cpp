/*
 * Exercises the data behind the plan map: cleaning settings, finding the sample under a point or
 * at a station, swapping one line's samples, collecting names and value ranges, and holding
 * samples in a compact list. Plain Sample values serve as the reference, and the compact list has
 * to give back and show exactly what they do. Channel names are matched trimmed and without regard
 * to case, with the first spelling kept for display, whereas paths are compared case-sensitively
 * once cleaned. Each test builds its own samples, so the tests can run in any order.
 */
#include "views/PlanMapData.h"

#include "core/StationDefinition.h"

#include <gtest/gtest.h>

#include <QDir>

#include <bit>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>

using namespace planmap;

namespace {

// An omitted station is NaN, since 0 would be a real station that a search could match. Fields not
// set here keep the defaults of Sample.
Sample sampleAt(double e, double n, const QString& path = QString(), const QString& key = QString(),
                double station = kNaN)
{
    Sample s;
    s.easting = e;
    s.northing = n;
    s.linePath = path;
    s.lineKey = key;
    s.station = station;
    return s;
}

TEST(PlanMapData, SwitchAndAngleTables)
{
    // Text is trimmed and case is ignored, but just the listed words switch on: "2" and "y" count
    // as off, so a nonzero number is not enough.
    const std::pair<const char*, bool> switches[] = {
        {" Yes ", true}, {"1", true}, {"TRUE", true}, {"on", true}, {"2", false}, {"y", false}, {"", false}};
    for (const auto& [raw, on] : switches)
        EXPECT_EQ(isGpuSwitchOn(QString::fromLatin1(raw)), on) << raw;

    // Whole turns are removed and the sign is kept: -405 + 360 = -45, while 180 stays 180 instead
    // of turning into -180. EXPECT_DOUBLE_EQ tolerates a few units in the last place at most, so
    // 1e-10 has to be snapped to zero to pass.
    const std::pair<double, double> angles[] = {{720, 0}, {-90, -90}, {360, 0}, {405, 45}, {-405, -45},
                                                {kNaN, 0}, {1e-10, 0}, {180, 180}};
    for (const auto& [in, out] : angles)
        EXPECT_DOUBLE_EQ(normaliseAngle(in), out) << in;
}

TEST(PlanMapData, SanitisedSettings)
{
    // One settings object breaks several rules at once: reversed colour limits are swapped, the
    // path is trimmed, a NaN width falls back to 30, a height of 0.2 is raised to 1 and two full
    // turns become 0.
    Settings s;
    s.fieldColours[2].min = 9;
    s.fieldColours[2].max = 3;
    s.fieldColours[2].lutPath = QStringLiteral("  a.lut ");
    s.defaultPointWidth = kNaN;
    s.defaultPointHeight = 0.2;
    s.footprintRotation = 720;
    s.valueSource = DigitisedSource;
    s.tau = true;
    const Settings out = sanitisedSettings(s);
    EXPECT_EQ(out.fieldColours[2].min, 3);
    EXPECT_EQ(out.fieldColours[2].max, 9);
    EXPECT_EQ(out.fieldColours[2].lutPath, QStringLiteral("a.lut"));
    EXPECT_EQ(out.defaultPointWidth, 30);
    EXPECT_EQ(out.defaultPointHeight, 1);
    EXPECT_EQ(out.footprintRotation, 0);
    EXPECT_FALSE(out.tau);  // Tau only through the auxiliary source

    // The input still holds tau = true because cleaning returns a new object, so changing the
    // source is enough for tau to survive this time.
    s.footprintRotation = -90;
    s.valueSource = AuxSource;
    EXPECT_EQ(sanitisedSettings(s).footprintRotation, -90);
    EXPECT_TRUE(sanitisedSettings(s).tau);
}

TEST(PlanMapData, FieldKeys)
{
    // The keys of fields 0 to 3 must survive a round trip, or a field stored by key would come
    // back as another one.
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(valueFieldFromKey(surfaceFieldKey(f)), f);
    // An index past the last surface field and a key that is not recognised both fall back to the
    // first field, so neither lookup can fail.
    EXPECT_EQ(surfaceFieldKey(4), QStringLiteral("Rl"));
    EXPECT_EQ(valueFieldFromKey(QStringLiteral(" Depth ")), 1);
    EXPECT_EQ(valueFieldFromKey(QStringLiteral("depth")), 0);  // case-sensitive
    EXPECT_EQ(surfaceFieldChoices(DigitisedSource).size(), 4);
    EXPECT_TRUE(surfaceFieldChoices(CoreSource).isEmpty());
    EXPECT_TRUE(surfaceFieldChoices(AuxSource).isEmpty());
}

TEST(PlanMapData, ChannelLookupIsTrimmedAndCaseInsensitive)
{
    // The wanted name folds to "cond". The second entry is spelled exactly so and wins with 2.0,
    // although "COND " was inserted earlier and would also match after folding.
    ValueTable direct;
    direct.insert(QStringLiteral("COND "), 1.0);
    direct.insert(QStringLiteral("cond"), 2.0);
    EXPECT_EQ(findChannelValue(direct, QStringLiteral(" Cond ")), 2.0);  // exact folded key first

    // No key here is exactly "cond", as " cond" has a leading space, so the entries are scanned in
    // insertion order and "COND " gives 1.0.
    ValueTable scanned;
    scanned.insert(QStringLiteral("x"), 5.0);
    scanned.insert(QStringLiteral("COND "), 1.0);
    scanned.insert(QStringLiteral(" cond"), 3.0);
    EXPECT_EQ(findChannelValue(scanned, QStringLiteral(" Cond ")), 1.0);  // first in order
    EXPECT_FALSE(findChannelValue(scanned, QStringLiteral("  ")));
    EXPECT_FALSE(findChannelValue(scanned, QStringLiteral("other")));

    // Inserting an existing key overwrites its value and adds no second entry. A missing key reads
    // as NaN, so a caller can't tell it from a stored NaN by value alone.
    ValueTable replaced;
    replaced.insert(QStringLiteral("a"), 1.0);
    replaced.insert(QStringLiteral("a"), 4.0);
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_EQ(replaced.value(QStringLiteral("a")), 4.0);
    EXPECT_TRUE(std::isnan(replaced.value(QStringLiteral("b"))));
}

// The first entry lives inside the table and later ones move it to the heap: copies, moves and
// assignments between tables of each kind keep their entries in order and their own storage.
TEST(PlanMapData, ValueTablesKeepTheirEntriesThroughCopiesAndMoves)
{
    auto table = [](int n) {
        ValueTable t;
        for (int i = 0; i < n; ++i)
            t.insert(QStringLiteral("k%1").arg(i), 10.0 + i);
        return t;
    };
    auto entries = [](const ValueTable& t) {
        QStringList out;
        for (const ValueTable::Entry& e : t)
            out.append(QStringLiteral("%1=%2").arg(e.first).arg(e.second));
        return out;
    };
    const QStringList expected[] = {{}, {"k0=10"}, {"k0=10", "k1=11"}, {"k0=10", "k1=11", "k2=12", "k3=13", "k4=14"}};
    // The sizes cover an empty table, the single entry held inside the object, the step to the
    // heap and growth beyond it. The index expression maps size 5 to the fourth expected list.
    for (int n : {0, 1, 2, 5}) {
        const QStringList& want = expected[n == 5 ? 3 : n];
        const ValueTable original = table(n);
        EXPECT_EQ(entries(original), want) << n;
        EXPECT_EQ(original.size(), n);
        EXPECT_EQ(original.isEmpty(), n == 0);
        EXPECT_EQ(original.keys().size(), n);

        // Inserting into the copy would show up in the original if the two shared storage. At n =
        // 1 this insert also forces the copy, and not the original, onto the heap.
        ValueTable copy(original);
        copy.insert(QStringLiteral("extra"), 1.0);
        EXPECT_EQ(entries(original), want) << "a copy's insert reaches the original, " << n;
        EXPECT_EQ(copy.size(), n + 1);
        EXPECT_EQ(copy.value(QStringLiteral("extra")), 1.0);
        EXPECT_FALSE(copy == original);

        // The source must be empty after the move and not merely valid, and it must accept new
        // entries without disturbing the table that took over its storage.
        ValueTable moved(std::move(copy));
        EXPECT_EQ(moved.size(), n + 1);
        EXPECT_TRUE(copy.isEmpty());
        copy.insert(QStringLiteral("again"), 2.0);  // a moved-from table is usable
        EXPECT_EQ(entries(copy), QStringList{"again=2"});

        // Pairing each old size with each new one makes assignment replace inline storage by heap
        // storage and the reverse, where old entries could leak or linger.
        for (int m : {0, 1, 2, 5}) {
            ValueTable target = table(m);
            target = original;
            EXPECT_EQ(entries(target), want) << m << " <- " << n;
            EXPECT_TRUE(target == original);
            ValueTable source = table(m);
            // The target has n entries before this and must end with exactly m, so a move
            // assignment replaces the contents and does not merge them.
            target = std::move(source);
            EXPECT_EQ(target.size(), m);
            // An assignment that released its own storage before copying would lose the entries
            // here.
            const ValueTable& self = target;
            target = self;  // self-assignment keeps the entries
            EXPECT_EQ(target.size(), m);
        }
    }

    // Overwriting leaves an entry at its place, which matters because scans by folded name depend
    // on insertion order. Plain key tests are case-sensitive, so "K1" is absent.
    ValueTable replaced = table(3);
    replaced.insert(QStringLiteral("k0"), -1.0);
    replaced.insert(QStringLiteral("k2"), -3.0);
    EXPECT_EQ(entries(replaced), (QStringList{"k0=-1", "k1=11", "k2=-3"}));
    EXPECT_TRUE(replaced.contains(QStringLiteral("k1")));
    EXPECT_FALSE(replaced.contains(QStringLiteral("K1")));
}

TEST(PlanMapData, HitTestPrefersTheContainingFootprint)
{
    // A long thin footprint rotated 90 degrees reaches the point; the other centre is nearer.
    Sample a = sampleAt(0, 0);
    a.footprintWidth = 100;
    a.footprintHeight = 4;
    Sample b = sampleAt(0, 30);
    b.footprintWidth = 4;
    b.footprintHeight = 4;
    // The order is deliberate: b has index 0 and a has index 1, so the expected indices below tell
    // which of them was hit.
    const QList<Sample> samples{b, a};
    const QPointF point(0, 40);
    // Unrotated, a reaches 2 north of its centre and the point is 40 away. It is also outside b,
    // so the nearest centre decides: b at 10 against a at 40.
    EXPECT_EQ(sampleIndexAt(samples, point, 0), 0);   // unrotated: nothing contains it, b is nearest
    // Turned by 90 degrees, a reaches 50 northwards and covers the point at 40. 450 degrees is the
    // same rotation after a full turn.
    EXPECT_EQ(sampleIndexAt(samples, point, 90), 1);  // rotated: a's footprint contains it
    EXPECT_EQ(sampleIndexAt(samples, point, 450), 1);

    // Two containing footprints: the smaller normalised distance wins over metres.
    Sample wide = sampleAt(0, 0);
    wide.footprintWidth = 200;
    wide.footprintHeight = 200;
    Sample small = sampleAt(8, 0);
    small.footprintWidth = 20;
    small.footprintHeight = 20;
    // Both footprints contain the point. It lies 3 from wide's centre with a half width of 100,
    // and 5 from small's with a half width of 10, so wide is closer relative to its size.
    EXPECT_EQ(sampleIndexAt({small, wide}, QPointF(3, 0), 0), 1);

    // A default size given: samples that take the default use it, the others keep their own.
    EXPECT_EQ(sampleIndexAt(samples, point, 90, std::make_pair(4.0, 4.0)), 0);
    // With its own size kept, the long footprint covers the point again.
    Sample own = a;
    own.useDefaultFootprint = false;
    EXPECT_EQ(sampleIndexAt({b, own}, point, 90, std::make_pair(4.0, 4.0)), 1);
    // Now wide shrinks to a half width of 2 and misses the point at 3, while small keeps its 20 by
    // 20 and still contains it.
    small.useDefaultFootprint = false;
    EXPECT_EQ(sampleIndexAt({small, wide}, QPointF(3, 0), 0, std::make_pair(4.0, 4.0)), 0);

    // Ties go to the first; unplaced samples are skipped; no samples give -1.
    EXPECT_EQ(sampleIndexAt({sampleAt(0, 0), sampleAt(0, 0)}, QPointF(0, 0), 0), 0);
    // The result is an index into the given list, so the skipped sample still counts and the
    // placed one is 1.
    EXPECT_EQ(sampleIndexAt({sampleAt(kNaN, 0), sampleAt(500, 0)}, QPointF(0, 0), 0), 1);
    EXPECT_EQ(sampleIndexAt({}, QPointF(0, 0), 0), -1);
}

TEST(PlanMapData, StationPositionByPathOrKey)
{
    // Nothing is created under this folder, so the matching has to work from the path text alone.
    const QString base = QDir::tempPath() + QStringLiteral("/survey");
    const QList<Sample> samples{
        sampleAt(1, 1, base + "/L100.qirline", QStringLiteral("l100"), 10),
        sampleAt(2, 2, base + "/L100.qirline", QStringLiteral("l100"), 20),
        sampleAt(3, 3, base + "/L100.qirline", QStringLiteral("l100"), 30),
        sampleAt(9, 9, base + "/L200.qirline", QStringLiteral("L200"), 15),
    };
    // Key only, trimmed and case-insensitive; equal distances pick the first.
    EXPECT_EQ(mapPositionForStation(samples, QString(), QStringLiteral("L100 "), 15), QPointF(1, 1));
    // Station 29 is 1 away from 30 and 9 away from 20. In the check before, 15 is 5 away from both
    // 10 and 20, and the earlier sample wins.
    EXPECT_EQ(mapPositionForStation(samples, QString(), QStringLiteral("L100 "), 29), QPointF(3, 3));
    // Paths are cleaned and compared with '/' separators, case-sensitively.
    EXPECT_EQ(mapPositionForStation(samples, base + "/./L200.qirline", QString(), 0), QPointF(9, 9));
    // L200 has one sample at station 15, and asking for station 0 still finds it: the nearest
    // station is taken even when it is 15 away.
    EXPECT_EQ(mapPositionForStation(samples, base + "\\L200.qirline", QString(), 0), QPointF(9, 9));
    EXPECT_FALSE(mapPositionForStation(samples, base + "/l200.qirline", QString(), 0));
    // A NaN station has no distance to anything, so no position comes back even though the line
    // exists.
    EXPECT_FALSE(mapPositionForStation(samples, base + "/L100.qirline", QString(), kNaN));
    EXPECT_FALSE(mapPositionForStation({}, base + "/L100.qirline", QString(), 1));
}

TEST(PlanMapData, ReplacingOneLineKeepsTheOthersInOrder)
{
    const QString base = QDir::tempPath() + QStringLiteral("/survey");
    // Line B appears twice with C between its samples, so both must go even though they are not
    // adjacent.
    const QList<Sample> current{sampleAt(1, 0, base + "/A"), sampleAt(2, 0, base + "/B"),
                                sampleAt(3, 0, base + "/C"), sampleAt(4, 0, base + "/B")};
    // The new samples carry no path. The replacement has to stamp the line's path on them, or they
    // could not be found and replaced the next time.
    const QList<Sample> fresh{sampleAt(7, 0), sampleAt(8, 0)};
    const SampleList out = replacedLineSamples(current, base + "\\B", fresh);
    // An ASSERT stops the test here on a wrong size, since the element checks below would
    // otherwise index out of range.
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(out[0].easting, 1);
    EXPECT_EQ(out[1].easting, 3);
    EXPECT_EQ(out[2].easting, 7);
    EXPECT_EQ(out[2].linePath, base + "\\B");  // the given text, not its comparison form
    EXPECT_EQ(out[3].easting, 8);

    // Another case is another file here.
    EXPECT_EQ(replacedLineSamples(current, base + "/b", fresh).size(), 6);
    // An empty path replaces everything.
    EXPECT_EQ(replacedLineSamples(current, QStringLiteral("  "), fresh).size(), 2);
}

TEST(PlanMapData, FieldAndChannelLists)
{
    // The two samples spell one core channel differently, pad another with spaces and include a
    // blank name. Names are merged without regard to case, trimmed for display, and blank ones are
    // dropped.
    Sample s1;
    s1.coreValues.insert(QStringLiteral("Cond_1"), 1);
    s1.coreValues.insert(QStringLiteral(" core:dem "), 1);
    s1.auxValues.insert(QStringLiteral("mag"), 1);
    s1.auxValues.insert(QStringLiteral("Z Tau 3-9"), 1);
    Sample s2;
    s2.coreValues.insert(QStringLiteral("cond_1"), 2);
    s2.coreValues.insert(QStringLiteral(""), 2);
    s2.auxValues.insert(QStringLiteral("Alt"), 2);
    const QStringList core = coreFieldNames({s1, s2});
    EXPECT_EQ(core, (QStringList{QStringLiteral("Cond_1"), QStringLiteral("core:dem")}));

    // The list of tau channels is used in two ways: without tau its names are removed from the
    // choices, so "Z Tau 3-9" disappears although a sample carries it, and with tau it is the list
    // of choices itself, in its given order and without repeats or blanks.
    const QStringList tau{QStringLiteral("Z Tau 3-9"), QStringLiteral(" "), QStringLiteral("X Tau 1-4"),
                          QStringLiteral("z tau 3-9")};
    // The configured names come before those of the samples when spellings are merged, so "ALT" is
    // shown and not "Alt".
    EXPECT_EQ(auxChannelChoices({s1, s2}, {QStringLiteral(" ALT"), QStringLiteral("gps")}, tau, false),
              (QStringList{QStringLiteral("ALT"), QStringLiteral("gps"), QStringLiteral("mag")}));
    EXPECT_EQ(auxChannelChoices({s1, s2}, {}, tau, true),
              (QStringList{QStringLiteral("Z Tau 3-9"), QStringLiteral("X Tau 1-4")}));

    // "A" and "a " are one name and the first spelling stays. The result is sorted, which puts "b"
    // last although it was given first.
    EXPECT_EQ(normalisedChannelNames({QStringLiteral(" b"), QStringLiteral("A"), QStringLiteral("a "),
                                      QStringLiteral("  ")}),
              (QStringList{QStringLiteral("A"), QStringLiteral("b")}));

    // A selection matched by another case keeps its own spelling. One that is no longer offered
    // gives way to the first choice, or to an empty text when there are none.
    EXPECT_EQ(keptSelection(QStringLiteral("MAG"), {QStringLiteral("alt"), QStringLiteral("mag")}),
              QStringLiteral("MAG"));
    EXPECT_EQ(keptSelection(QStringLiteral("gone"), {QStringLiteral("alt")}), QStringLiteral("alt"));
    EXPECT_EQ(keptSelection(QStringLiteral("gone"), {}), QString());
}

// The summary's range of a name is the range of the value each sample shows for it, as the
// map's lookup picks it: an exact spelling before an earlier case variant, blank names and
// values that are not finite left out. Samples share name strings as the builders make them.
TEST(PlanMapData, SummaryRangesFollowTheLookupOfEachSample)
{
    const QString upper = QStringLiteral("Cond");
    const QString lower = QStringLiteral("cond");
    const QString padded = QStringLiteral(" COND ");
    const struct {
        QList<std::pair<QString, double>> entries;
    } rows[] = {
        {{{upper, 5.0}, {lower, 1.0}}},    // the exact "cond" wins over the earlier "Cond"
        {{{upper, 7.0}, {padded, -3.0}}},  // no exact spelling: the first variant
        {{{padded, 2.0}}},
        {{{lower, core::kNaN}, {upper, 50.0}}},  // exact but NaN: the sample has no value
        {{{QStringLiteral("  "), 99.0}, {QStringLiteral("Mag"), 4.0}}},
        {{}},
    };
    QList<Sample> samples;
    for (const auto& row : rows) {
        Sample s;
        // RL takes the sample's index, 0 to 5, and depth ten times that, with a NaN at index 2.
        // The expected surface ranges are therefore 0 to 5 and 0 to 50.
        s.rl = double(samples.size());
        s.depth = samples.size() == 2 ? core::kNaN : 10.0 * double(samples.size());
        // Auxiliary values are offset by 100, so reading the wrong table gives a clearly different
        // range.
        for (const auto& [name, value] : row.entries) {
            s.coreValues.insert(name, value);
            s.auxValues.insert(name, value + 100.0);
        }
        samples.append(s);
    }
    const SampleSummary summary = summariseSamples(samples);
    for (const QString& key : {QStringLiteral("cond"), QStringLiteral("mag"), QStringLiteral("none")}) {
        for (const bool aux : {false, true}) {
            // Infinity down to minus infinity is the empty range: the first finite value replaces
            // both ends, and a name without finite values stays at this pair.
            std::pair<double, double> expected{core::kInf, -core::kInf};
            for (const Sample& s : samples) {
                // The expected range is built from the lookup for one sample at a time, so the
                // faster summary is held to the same choice among spellings as the map.
                const std::optional<double> v = findFoldedChannelValue(aux ? s.auxValues : s.coreValues, key);
                if (v && std::isfinite(*v))
                    expected = {std::min(expected.first, *v), std::max(expected.second, *v)};
            }
            const auto& ranges = aux ? summary.auxRanges : summary.coreRanges;
            EXPECT_EQ(ranges.value(key, {core::kInf, -core::kInf}), expected) << key.toStdString() << " aux " << aux;
        }
    }
    // The samples show 1, 7 and 2 for this name. The 5 is hidden behind the exact spelling, and
    // the 50 is left out because the exact "cond" beside it is NaN.
    EXPECT_EQ(summary.coreRanges.value(QStringLiteral("cond")), std::make_pair(1.0, 7.0));
    EXPECT_FALSE(summary.coreRanges.contains(QString()));
    EXPECT_EQ(summary.coreFieldNames, (QStringList{upper, QStringLiteral("Mag")}));
    EXPECT_EQ(summary.auxNames, (QStringList{upper, QStringLiteral("Mag")}));
    EXPECT_EQ(summary.surfaceRanges[0], std::make_pair(0.0, 5.0));
    EXPECT_EQ(summary.surfaceRanges[1], std::make_pair(0.0, 50.0));
    // No sample sets this field, so the empty range is what remains.
    EXPECT_EQ(summary.surfaceRanges[2], std::make_pair(core::kInf, -core::kInf));
}

// Compares bit patterns because == treats -0.0 and 0.0 as equal and a NaN as different from
// itself, and both would blur a read-back check.
bool sameBits(double a, double b) { return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b); }

// Checks field by field with EXPECT, so one run reports all differences of a sample. A field added
// to Sample must be added here too, or its loss in the compact form goes unnoticed.
void expectSameSample(const Sample& actual, const Sample& expected, const std::string& what)
{
    EXPECT_EQ(actual.linePath, expected.linePath) << what;
    EXPECT_EQ(actual.lineKey, expected.lineKey) << what;
    // The position in this table is the field number printed on failure, counted from 0.
    const std::pair<double, double> doubles[] = {
        {actual.station, expected.station},
        {actual.easting, expected.easting},
        {actual.northing, expected.northing},
        {actual.rl, expected.rl},
        {actual.customStation, expected.customStation},
        {actual.depth, expected.depth},
        {actual.logResistivity, expected.logResistivity},
        {actual.conductance, expected.conductance},
        {actual.resistivity, expected.resistivity},
        {actual.layer, expected.layer},
        {actual.autoPickPrimary, expected.autoPickPrimary},
        {actual.autoPickSecondary, expected.autoPickSecondary},
        {actual.autoPickTertiary, expected.autoPickTertiary},
        {actual.footprintWidth, expected.footprintWidth},
        {actual.footprintHeight, expected.footprintHeight},
    };
    for (size_t i = 0; i < std::size(doubles); ++i)
        EXPECT_TRUE(sameBits(doubles[i].first, doubles[i].second))
            << what << " field " << i << ": " << doubles[i].first << " against " << doubles[i].second;
    EXPECT_EQ(actual.autoPickMode, expected.autoPickMode) << what;
    EXPECT_EQ(actual.endPoint, expected.endPoint) << what;
    EXPECT_EQ(actual.original, expected.original) << what;
    EXPECT_EQ(actual.autoPickStop, expected.autoPickStop) << what;
    EXPECT_EQ(actual.autoPickInterpolate, expected.autoPickInterpolate) << what;
    EXPECT_EQ(actual.useDefaultFootprint, expected.useDefaultFootprint) << what;
    for (const bool aux : {false, true}) {
        const ValueTable& a = aux ? actual.auxValues : actual.coreValues;
        const ValueTable& e = aux ? expected.auxValues : expected.coreValues;
        // The form of std::equal with both ends also fails on tables of different length, and it
        // compares in order, so a reordered table does not pass.
        EXPECT_TRUE(std::equal(a.begin(), a.end(), e.begin(), e.end(), [](const auto& x, const auto& y) {
            return x.first == y.first && sameBits(x.second, y.second);
        })) << what << " aux " << aux << ": " << a.keys().join(',').toStdString();
    }
}

// Every form a list keeps a sample in (a bare station, one value of either table, several values,
// node details, an own footprint) reads back bit for bit, and shows what the sample shows.
TEST(PlanMapData, SampleListsReadBackEachSampleAndTheValuesItShows)
{
    // The line key is the last part of the path, and each coordinate is derived from one number,
    // so samples of the same line still differ from each other.
    const auto station = [](const char* path, double e) {
        Sample s = sampleAt(e, -2.5 * e, QString::fromLatin1(path), QString::fromLatin1(path).section('/', -1), e / 10);
        s.rl = 100.0 + e;
        return s;
    };
    QList<std::pair<const char*, Sample>> cases;
    cases.append({"bare station", station("/p/L1", 1)});
    // This sample has neither path nor key. Its -0.0 and infinite RL would be changed by storage
    // that treats unusual values as missing.
    Sample noLine = sampleAt(-0.0, 7);
    noLine.rl = core::kInf;
    cases.append({"no line, -0 easting, infinite RL", noLine});
    Sample core = station("/p/L1", 2);
    core.coreValues.insert(QStringLiteral("core:dem"), -0.0);
    cases.append({"one core value", core});
    // A stored NaN is not the same as no entry: the name must still be in the table after reading
    // back.
    Sample coreNaN = station("/p/L1", 3);
    coreNaN.coreValues.insert(QStringLiteral("core:dem"), core::kNaN);
    cases.append({"one NaN core value", coreNaN});
    Sample aux = station("/p/L2", 4);
    aux.auxValues.insert(QStringLiteral(" Cond "), 1e-300);
    cases.append({"one auxiliary value", aux});
    Sample both = station("/p/L2", 5);
    both.coreValues.insert(QStringLiteral("core:dem"), 5.5);
    both.auxValues.insert(QStringLiteral("cond"), 6.5);
    cases.append({"a value in each table", both});
    // The first three names fold to the same channel but stay separate entries. Each value is the
    // table size before the insert plus 0.25, that is 0.25, 1.25, 2.25 and 3.25.
    Sample several = station("/p/L2", 6);
    for (const char* name : {"Cond", "cond", " COND ", "mag"})
        several.coreValues.insert(QString::fromLatin1(name), double(several.coreValues.size()) + 0.25);
    cases.append({"several core values", several});
    // The numeric details all differ from one another, so two fields swapped in storage can't pass
    // as equal.
    Sample node = station("/p/L3", 7);
    node.customStation = 1234.5;
    node.depth = 40.0;
    node.resistivity = 100.0;
    node.logResistivity = 2.0;
    node.conductance = -0.0;
    node.layer = 3.0;
    node.autoPickPrimary = 0.1;
    node.autoPickSecondary = 0.2;
    node.autoPickTertiary = 0.3;
    node.autoPickMode = 2;
    node.endPoint = true;
    node.original = false;
    node.autoPickStop = true;
    node.autoPickInterpolate = true;
    node.auxValues.insert(QStringLiteral("cond"), 9.0);
    cases.append({"digitised node", node});
    // A sample's own size has to come back as given: 0.2 is below the 1 that the settings enforce
    // for the default height.
    Sample footprint = station("/p/L3", 8);
    footprint.useDefaultFootprint = false;
    footprint.footprintWidth = 0.2;
    footprint.footprintHeight = 500.0;
    footprint.coreValues.insert(QStringLiteral("core:dem"), 8.0);
    cases.append({"own footprint", footprint});
    Sample keyOnly = sampleAt(9, 9, QString(), QStringLiteral("L9"), 90);
    cases.append({"key without path", keyOnly});

    QList<Sample> given;
    for (const auto& c : cases)
        given.append(c.second);
    const SampleList list(given);
    ASSERT_EQ(list.size(), cases.size());
    // L1, L2, L3 and the line known only by its key L9 make four. The sample with neither path nor
    // key adds no record.
    EXPECT_EQ(list.lines().size(), 4) << "one record per line, however many samples it has";

    // Besides two real names, an empty key and one that no sample has check that both routes agree
    // when there is nothing to find.
    const QString keys[] = {QStringLiteral("core:dem"), QStringLiteral("cond"), QString(), QStringLiteral("none")};
    for (qsizetype i = 0; i < list.size(); ++i) {
        const std::string what = cases[i].first;
        const Sample& expected = cases[i].second;
        expectSameSample(list.at(i), expected, what);
        EXPECT_EQ(list.linePath(i), expected.linePath) << what;
        EXPECT_EQ(list.lineKey(i), expected.lineKey) << what;
        EXPECT_TRUE(sameBits(list.customStation(i), expected.customStation)) << what;
        // The default width and height differ, so exchanging them would show.
        EXPECT_EQ(sampleFootprint(list, list.record(i), 40, 50), sampleFootprint(expected, 40, 50)) << what;
        for (const int source : {int(CoreSource), int(AuxSource), int(DigitisedSource)})
            for (const int field : {int(RlField), int(DepthField), int(LogResField), int(ConductanceField), int(AuxField)})
                for (const QString& key : keys) {
                    // The list's reader and the lookup on a plain sample are separate routes to
                    // one value, compared for each source, field and key.
                    const double shown = SampleValues(list, source, field, key).at(i);
                    const double own = sampleValue(expected, source, field, key);
                    // NaN means no value to show here, so any two NaNs agree even if their bits
                    // differ. All other results must match exactly.
                    EXPECT_TRUE(sameBits(shown, own) || (std::isnan(shown) && std::isnan(own)))
                        << what << " source " << source << " field " << field << " key '" << key.toStdString()
                        << "': " << shown << " against " << own;
                }
    }
    // Copies share everything; a list read element by element gives the same list again.
    const SampleList copy = list;
    // Equal data pointers prove that the copy shares the records and did not duplicate them.
    EXPECT_EQ(copy.records().constData(), list.records().constData());
    const QList<Sample> back = SampleList(list.toList()).toList();
    for (qsizetype i = 0; i < back.size(); ++i)
        expectSameSample(back[i], given[i], std::string("again: ") + cases[i].first);
}

// A line's station definition gives its samples' custom stations, so stations need no details.
TEST(PlanMapData, CustomStationsComeFromTheLinesDefinition)
{
    // The definition is shared by the line, so the custom station of each sample can be worked out
    // from its position when asked for.
    core::StationDefinition definition;
    definition.mode = core::StationDefinition::ModeCustom;
    definition.originEast = 100.0;
    definition.originNorth = 200.0;
    definition.azimuthDegrees = 30.0;
    SampleList list;
    const qint32 line = list.addLine({QStringLiteral("/p/L1"), QStringLiteral("L1"),
                                      std::make_shared<const core::StationDefinition>(definition)});
    // The record holds no custom station of its own, so the value read below can come just from
    // the line's definition and this easting and northing.
    list.appendRecord(SampleRecord::at(1.0, 150.0, 260.0, 5.0, line));
    EXPECT_TRUE(sameBits(list.customStation(0), definition.stationAt(150.0, 260.0)));
    // Two NaNs with the same bits would satisfy the check above, so the result must also be
    // finite.
    ASSERT_TRUE(std::isfinite(list.customStation(0)));

    // A sample appended to that line keeps the custom station it was given, matching or not.
    Sample matching = list.at(0);
    // Starting from the sample read back gives the new ones the same path and key, which is how
    // appending finds the existing line.
    matching.easting = 170.0;
    matching.customStation = definition.stationAt(170.0, 260.0);
    Sample other = matching;
    // -1 is not what the definition gives at this position, so it has to be stored with the sample
    // to survive.
    other.customStation = -1.0;
    list.append(matching);
    list.append(other);
    EXPECT_TRUE(list.extras().size() == 1) << "only the sample whose custom station differs needs details";
    EXPECT_TRUE(sameBits(list.customStation(1), matching.customStation));
    EXPECT_EQ(list.customStation(2), -1.0);
    EXPECT_EQ(list.at(2).linePath, QStringLiteral("/p/L1"));
}

TEST(PlanMapData, RangesAndPercentiles)
{
    // NaN is skipped, and a range needs two different values: a constant list or an empty one
    // gives none.
    EXPECT_EQ(finiteRange({3, kNaN, 1, 2}), std::make_pair(1.0, 3.0));
    EXPECT_FALSE(finiteRange({2, 2}));
    EXPECT_FALSE(finiteRange({}));

    const QList<double> values{0, 10, 12, 15, 20, 30, 100};
    EXPECT_EQ(percentileClipRange(values, 100), std::make_pair(0.0, 100.0));
    // A percentage above 100 counts as 100, while 0 and NaN give no range.
    EXPECT_EQ(percentileClipRange(values, 250), std::make_pair(0.0, 100.0));
    EXPECT_FALSE(percentileClipRange(values, 0));
    EXPECT_FALSE(percentileClipRange(values, kNaN));
    EXPECT_FALSE(percentileClipRange({5, 5, 5}, 99));
    // The middle 50 percent leaves out 25 percent at each end: 0.25 * 4 = 1 and 0.75 * 4 = 3, and
    // in this list each value equals its position.
    const Range mid = percentileClipRange({0, 1, 2, 3, 4}, 50);  // positions 1 and 3
    EXPECT_EQ(mid, std::make_pair(1.0, 3.0));

    // The focus keeps values from 10 to 20 with both ends included. Filtering comes before the
    // percentile clip, so the outlier 100 no longer stretches the range.
    FieldColourSettings focus;
    focus.histogramFocus = true;
    focus.focusMin = 10;
    focus.focusMax = 20;
    EXPECT_EQ(focusedValues(values, focus), (QList<double>{10, 12, 15, 20}));
    EXPECT_EQ(percentileClipRange(focusedValues(values, focus), 100), std::make_pair(10.0, 20.0));
    focus.focusMax = 10;  // not an increasing range: focus ignored
    EXPECT_EQ(focusedValues(values, focus), values);

    // Equal limits are widened by 1 and reversed ones are swapped. A NaN on either end can't be
    // repaired from the other, so NaN and 3 give 0 to 1 and not a range built around 3.
    const std::tuple<double, double, double, double> ranges[] = {
        {5, 5, 5, 6}, {9, 3, 3, 9}, {kNaN, 3, 0, 1}, {0, 0, 0, 1}, {2, 4, 2, 4}};
    for (const auto& [lo, hi, wantLo, wantHi] : ranges)
        EXPECT_EQ(sanitisedRange(lo, hi), std::make_pair(wantLo, wantHi)) << lo << " " << hi;
}

}  // namespace
