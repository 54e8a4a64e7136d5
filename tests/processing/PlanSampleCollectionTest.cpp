#include "processing/PlanFields.h"

#include "core/archive/LineSequence.h"

#include "common/PlanSamples.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace processing::plangrid;
using core::digitising::Node;

// Makes one sample per value, with the value's index as the first number of the pair. An empty
// list gives a series without samples, and an invalid null leaves the "null_value" metadata out
// altogether.
core::StationSeries series(const QString& name, int kind, const QList<double>& values, QVariant null = {})
{
    core::StationSeries s;
    s.kind = kind;
    s.name = name;
    for (int i = 0; i < values.size(); ++i)
        s.samples.append({double(i), values[i]});
    if (null.isValid())
        s.metadata.insert(QStringLiteral("null_value"), null);
    return s;
}

// A NaN easting or northing makes a station without a position.
core::Station at(double station, double e, double n)
{
    core::Station s;
    s.station = station;
    s.easting = e;
    s.northing = n;
    return s;
}

Node node(double station, double rl, double depth)
{
    Node n;
    n.station = station;
    n.rl = rl;
    n.depth = depth;
    return n;
}

// Surfaces by line path and index; records the paths asked for.
class CollectionDigitising : public core::digitising::DigitisingService {
public:
    QList<core::digitising::SurfaceDescriptor> surfaces;
    QHash<QPair<QString, int>, core::digitising::DigitisedLine> lines;
    QList<core::digitising::SurfaceDescriptor> surfaceDescriptors() const override { return surfaces; }
    std::optional<core::digitising::DigitisedLine> surface(const QString& path, int index) const override
    {
        // The match on path and index is exact, with no path cleaning here, so a line is found
        // only if the caller has already normalised its path.
        const auto it = lines.find({path, index});
        if (it == lines.end())
            return std::nullopt;
        return *it;
    }
};

// Two lines of four stations along y = 0 and y = 100, one station without a position.
core::ProjectDataset collectionSurvey()
{
    core::ProjectDataset d;
    for (int l = 0; l < 2; ++l) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(l);
        for (int i = 0; i < 4; ++i) {
            core::Station s = at(100.0 + 50 * i, 1000.0 + 50 * i, 100.0 * l);
            s.series.append(series(QString(), 0, {}));  // no entries: still counts for "Channel %1"
            s.series.append(series(QStringLiteral("EM"), 0, {1.0 + i, 2.0 + l, 3.0}));
            // The second station holds a value 0.00001 away from the declared null, which must
            // still count as null.
            s.series.append(series(QStringLiteral("Cond"), 2, {i == 1 ? -99999.00001 : 10.0 + i}, -99999));
            s.series.append(series(QStringLiteral("core:dem"), 0, {5.0}));
            // Two finite values over the whole survey: collected, but not offered.
            s.series.append(series(QStringLiteral("Sparse"), 0, {(l == 0 && i < 2) ? 1.0 : NAN}));
            line.stations.append(s);
        }
        // The fifth station of each line has no easting, so ten stations give eight points.
        line.stations.append(at(500, NAN, 0));
        d.lines.append(line);
    }
    // The second path is padded and holds a redundant "./" so that lookups succeed only through
    // its cleaned form, /data/L1.csv.
    d.linePaths() = {QStringLiteral("/data/L0.csv"), QStringLiteral(" /data/./L1.csv ")};
    return d;
}

TEST(PlanSampleCollection, PointsValuesNamesAndProgress)
{
    const core::ProjectDataset d = collectionSurvey();
    CollectionDigitising digitising;
    // The padded name must be trimmed to Base, and the empty one falls back to its index as
    // Surface_3. No digitised lines are stored, so the surfaces' fields must be listed even when
    // they have no values.
    digitising.surfaces = {{0, QStringLiteral(" Base "), {}}, {3, QString(), {}}};
    QStringList messages;
    QList<QPair<int, int>> steps;
    const PlanMapSampleSet set =
        collectPlanMapSamplesWithProgress(d, &digitising, [&](int done, int total, const QString& message) {
            steps.append({done, total});
            messages.append(message);
        });
    // Asserted, not just expected, because later checks index up to point 7.
    ASSERT_EQ(set.points.size(), 8);
    EXPECT_EQ(set.lineIndices, (QList<int>{0, 0, 0, 0, 1, 1, 1, 1}));
    // Eastings run from 1000 to 1150 and northings from 0 to 100; the rectangle holds left, top,
    // width and height.
    EXPECT_EQ(set.bounds, QRectF(1000, 0, 150, 100));
    // The names are checked in plain string order on a copy, since the set's own order follows the
    // locale and is checked separately below.
    QStringList sortedNames = set.fieldNames;
    sortedNames.sort();
    EXPECT_EQ(sortedNames,
              (QStringList{QStringLiteral("Base_Conductance"), QStringLiteral("Base_Depth"), QStringLiteral("Base_LogRes"),
                           QStringLiteral("Base_RL"), QStringLiteral("Cond"), QStringLiteral("EM_CH01"),
                           QStringLiteral("EM_CH02"), QStringLiteral("EM_CH03"), QStringLiteral("Surface_3_Conductance"),
                           QStringLiteral("Surface_3_Depth"), QStringLiteral("Surface_3_LogRes"),
                           QStringLiteral("Surface_3_RL"), QStringLiteral("core:easting"),
                           QStringLiteral("core:northing"), QStringLiteral("core:station")}));
    for (qsizetype k = 1; k < set.fieldNames.size(); ++k)
        EXPECT_LE(QString::localeAwareCompare(set.fieldNames[k - 1], set.fieldNames[k]), 0);
    EXPECT_EQ(set.values[QStringLiteral("EM_CH02")], (QList<double>{2, 2, 2, 2, 3, 3, 3, 3}));
    const QList<double>& cond = set.values[QStringLiteral("Cond")];
    EXPECT_TRUE(std::isnan(cond[1]));  // the null within its tolerance
    EXPECT_EQ(cond[2], 12.0);
    // Series kind 2 is reported as field kind 1; field kind 2 belongs to digitised fields such as
    // Base_RL.
    EXPECT_EQ(set.fieldKinds.value(QStringLiteral("Cond")), 1);
    EXPECT_EQ(set.fieldKinds.value(QStringLiteral("EM_CH01")), 0);
    EXPECT_EQ(set.fieldKinds.value(QStringLiteral("Base_RL")), 2);
    EXPECT_FALSE(set.values.contains(QStringLiteral("core:dem")));  // the channel of that name adds nothing
    EXPECT_TRUE(set.values.contains(QStringLiteral("Sparse")));
    EXPECT_FALSE(set.fieldKinds.contains(QStringLiteral("Sparse")));
    // Progress counts survey lines, from 0 of 2 to 2 of 2.
    EXPECT_EQ(steps.first(), qMakePair(0, 2));
    EXPECT_EQ(steps.last(), qMakePair(2, 2));
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Collecting plan map points and values..."),
                                     QStringLiteral("Scanning line 1 of 2..."), QStringLiteral("Scanning line 2 of 2..."),
                                     QStringLiteral("Finalising field list...")}));

    // The whole set's values agree with the value lookup for the same names.
    const QStringList names{QStringLiteral("EM_CH01"), QStringLiteral("Cond"), QStringLiteral("core:station")};
    const auto values = collectPlanFieldValues(d, nullptr, names, set.fieldKinds);
    for (const QString& name : names) {
        for (int k = 0; k < 8; ++k) {
            const double a = values[name][k], b = set.values[name][k];
            EXPECT_TRUE((std::isnan(a) && std::isnan(b)) || a == b) << name.toStdString() << k;
        }
    }

    // One east-west line leaves the bounds null.
    core::ProjectDataset one = d;
    one.lines.removeLast();
    // QRectF::isNull needs both width and height to be zero, so a rectangle of 150 by 0 would fail
    // here. The collector has to leave the default rectangle when the points span no height.
    EXPECT_TRUE(collectPlanMapSamplesWithProgress(one, nullptr, {}).bounds.isNull());
}

TEST(PlanSampleCollection, DigitisedValuesInterpolateBetweenNodesOnly)
{
    const core::ProjectDataset d = collectionSurvey();
    CollectionDigitising digitising;
    // The descriptor with index 0 has its lines stored under 1 below, while the one with index 2
    // has them under 2. The expected values hold only if the lookup asks for those numbers.
    digitising.surfaces = {{0, QStringLiteral("Base"), {}}, {2, QStringLiteral("My_RL"), {}}};
    // Line 0 (stations 100, 150, 200, 250): nodes at 100 (RL 10), 200 (RL 20) and 150 with a NaN depth.
    digitising.lines.insert({QStringLiteral("/data/L0.csv"), 1},
                            {{node(200, 20, 8), node(100, 10, 4), node(150, NAN, NAN), node(NAN, 99, 99)}});
    // Line 1's path is found through its cleaned form.
    digitising.lines.insert({QStringLiteral("/data/L1.csv"), 1}, {{node(100, 1, 1), node(250, 4, 4)}});
    digitising.lines.insert({QStringLiteral("/data/L0.csv"), 2}, {{node(100, 0, 7), node(250, 0, 10)}});

    const QList<double> rl = materializeDigitisedChannelValues(d, &digitising, QStringLiteral("Base_RL"));
    ASSERT_EQ(rl.size(), 8);
    EXPECT_DOUBLE_EQ(rl[0], 10);
    EXPECT_TRUE(std::isnan(rl[1]));   // exactly on the NaN node: no value, no interpolation
    EXPECT_DOUBLE_EQ(rl[2], 20);
    EXPECT_TRUE(std::isnan(rl[3]));   // beyond the last node
    EXPECT_DOUBLE_EQ(rl[5], 2);       // line 1 at 150 between (100, 1) and (250, 4)

    const QList<Node> base{node(100, 10, 0), node(200, 20, 0)};
    auto rlOf = [](const Node& n) { return n.rl; };
    // Halfway between the nodes gives 10 + (20 - 10) * 50 / 100 = 15. Stations outside the nodes,
    // or NaN, give an empty result instead of an extrapolated value.
    EXPECT_DOUBLE_EQ(*interpolateNodeValue(base, 150, rlOf), 15);
    EXPECT_FALSE(interpolateNodeValue(base, 99, rlOf));
    EXPECT_FALSE(interpolateNodeValue(base, NAN, rlOf));

    // "My_RL_Depth" is the depth of the surface named My_RL.
    const QList<double> depth = materializeDigitisedChannelValues(d, &digitising, QStringLiteral("My_RL_Depth"));
    ASSERT_EQ(depth.size(), 8);
    // Station 150 lies a third of the way from 100 to 250, so the depth is 7 + (10 - 7) * 50 / 150
    // = 8.
    EXPECT_DOUBLE_EQ(depth[1], 8);
    EXPECT_TRUE(std::isnan(depth[4]));  // no surface 2 on line 1

    // In turn: no suffix, no surface name, an unknown surface, and a suffix in the wrong case. An
    // unresolved name gives an empty list, unlike a known surface missing from one line, which
    // gives NaN at that line's points.
    for (const char* unresolved : {"Base", "_RL", "Top_RL", "Base_rl"})
        EXPECT_TRUE(materializeDigitisedChannelValues(d, &digitising, QLatin1String(unresolved)).isEmpty()) << unresolved;
    EXPECT_TRUE(materializeDigitisedChannelValues(d, nullptr, QStringLiteral("Base_RL")).isEmpty());

    // Through the value lookup a digitised field is materialised, under its trimmed name.
    const auto values = collectPlanFieldValues(d, &digitising, {QStringLiteral(" Base_RL ")},
                                               {{QStringLiteral("Base_RL"), 2}});
    ASSERT_TRUE(values.contains(QStringLiteral("Base_RL")));
    EXPECT_DOUBLE_EQ(values[QStringLiteral("Base_RL")][0], 10);
}

// Channels as columns give the set that stations carrying them as single-entry series give:
// blank, padded, repeated and core names, a sparse column, infinities, a short column, and
// stations with and without a position.
TEST(PlanSampleCollection, ColumnsGiveTheSamplesOfStationSeries)
{
    // Position matters: the blank name is the second channel and becomes "Channel 2". Short must
    // stay last, because the loop below recognises it by being the final index.
    const QStringList names{QStringLiteral("MAG"), QString(), QStringLiteral(" Rad "), QStringLiteral("MAG"),
                            QStringLiteral("core:dem"), QStringLiteral("Sparse"), QStringLiteral("Inf"),
                            QStringLiteral("Short")};
    auto value = [](int column, int line, int i) -> double {
        switch (column) {
        case 0: return i == 2 ? NAN : 10.0 * line + i;
        case 3: return i == 1 ? 50.0 + line : NAN;  // the second MAG wins where it has a value
        case 5: return line == 0 && i < 2 ? 1.0 : NAN;
        case 6: return i == 0 ? INFINITY : 3.0 + i;
        default: return 100.0 * column + i - line;
        }
    };
    for (const bool unplaced : {false, true}) {
        core::ProjectDataset laden, bare;
        QList<PlanChannelColumn> columns;
        for (const QString& name : names)
            columns.append({name, {}});
        for (int l = 0; l < 2; ++l) {
            core::Line line;
            line.name = QStringLiteral("L%1").arg(l);
            core::Line plain = line;
            for (int i = 0; i < 4; ++i) {
                core::Station s = at(i, unplaced && i == 3 ? NAN : 1000.0 + 50 * i, 100.0 * l);
                // Copied before any series is added, so the bare survey holds the same positions
                // without channel data.
                plain.stations.append(s);
                for (int c = 0; c < names.size(); ++c) {
                    const bool past = c == names.size() - 1 && l == 1;  // the short column ends early
                    s.series.append(series(names[c], 0, {past ? NAN : value(c, l, i)}));
                    if (!past)
                        columns[c].values.append(value(c, l, i));
                }
                line.stations.append(s);
            }
            laden.lines.append(line);
            bare.lines.append(plain);
        }
        SCOPED_TRACE(unplaced ? "a station without a position" : "every station placed");
        const PlanMapSampleSet fromSeries = collectPlanMapSamplesWithProgress(laden, nullptr, {});
        const PlanMapSampleSet fromColumns = collectPlanMapSamplesFromColumns(bare, columns);
        testsupport::expectSamePlanSamples(fromColumns, fromSeries);
        EXPECT_TRUE(fromColumns.fieldNames.contains(QStringLiteral("Channel 2")));
        EXPECT_TRUE(fromColumns.fieldNames.contains(QStringLiteral("Rad")));
        EXPECT_FALSE(fromColumns.fieldNames.contains(QStringLiteral("Sparse")));
        // At point 1 the first MAG holds 1 and the second holds 50, and the later channel wins.
        EXPECT_EQ(fromColumns.values.value(QStringLiteral("MAG")).value(1), 50.0);
    }
}

}  // namespace

// Keeping only the asked fields' values must not change what the set names and offers.
TEST(PlanSampleCollection, KeptFieldsHoldOnlyTheirValuesUnderTheWholeCatalogue)
{
    core::ProjectDataset d = collectionSurvey();
    // Stored twice on each of two stations: two points with a value, so not offered.
    for (int i = 0; i < 2; ++i)
        for (int copy = 0; copy < 2; ++copy)
            d.lines[0].stations[i].series.append(series(QStringLiteral("Twice"), 0, {7.0}));
    CollectionDigitising digitising;
    digitising.surfaces = {{0, QStringLiteral("Base"), {}}};
    const core::archive::DatasetLineSequence lines(d);
    // The positions and the channel data travel separately: this dataset supplies the stations'
    // places, and the line sequence supplies their series to the collector.
    const core::ProjectDataset positions = planPositionsDataset(lines);
    ASSERT_EQ(positions.lines.size(), 2);
    for (const core::Station& station : positions.lines[0].stations) {
        // Capacity is checked because a cleared list can have size 0 and still hold its memory.
        EXPECT_EQ(station.series.capacity(), 0);  // dropped, not only emptied
        EXPECT_EQ(station.layers.capacity(), 0);
    }

    const PlanMapSampleSet whole = collectPlanMapSamplesWithProgress(positions, lines, &digitising, {});
    // The choice covers an ordinary channel, a field with values that is not offered, a digitised
    // field, a core field, and a name that nothing carries. The last must add no key to the
    // values.
    const QStringList kept{QStringLiteral("EM_CH02"), QStringLiteral("Sparse"), QStringLiteral("Base_RL"),
                           QStringLiteral("core:station"), QStringLiteral("Absent")};
    const PlanMapSampleSet some = collectPlanMapSamplesWithProgress(positions, lines, &digitising, {}, nullptr, &kept);
    EXPECT_EQ(some.points, whole.points);
    EXPECT_EQ(some.lineIndices, whole.lineIndices);
    EXPECT_EQ(some.bounds, whole.bounds);
    // Names and kinds must match the full collection even for fields whose values are not kept,
    // such as EM_CH03.
    EXPECT_EQ(some.fieldNames, whole.fieldNames);
    EXPECT_EQ(some.fieldKinds, whole.fieldKinds);
    EXPECT_FALSE(whole.fieldNames.contains(QStringLiteral("Twice")));
    EXPECT_TRUE(whole.fieldNames.contains(QStringLiteral("EM_CH03")));
    QStringList keys = some.values.keys();
    // Sorted so that the comparison doesn't depend on the container's key order; capitals sort
    // before "core:station".
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("Base_RL"), QStringLiteral("EM_CH02"), QStringLiteral("Sparse"),
                                 QStringLiteral("core:station")}));
    for (const QString& name : std::as_const(keys)) {
        const QList<double>& a = some.values[name];
        const QList<double>& b = whole.values[name];
        // Stops before the loop if the lengths differ, since b is indexed by the size of a.
        ASSERT_EQ(a.size(), b.size()) << name.toStdString();
        for (qsizetype k = 0; k < a.size(); ++k)
            EXPECT_TRUE((std::isnan(a[k]) && std::isnan(b[k])) || a[k] == b[k]) << name.toStdString() << k;
    }
}
