/*
 * Tests what the 3D scene draws besides the sections: drill traces, vector overlays and the fade
 * curve along a line. Drill holes go through a small rules class that filters by id and drops
 * straight down from the collar, so expected points can be worked out by hand. Overlay files come
 * from a callback that also notes which paths were read, which shows when loading stops. The fade
 * curve tests hang auxiliary series on fixture lines and check which style row is used and which
 * stations survive.
 */
#include "SceneFixtures.h"

#include "common/MessageCapture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace mainwindow;
using scene3dtest::makeLine;
using scene3dtest::makeRequest;

namespace {

// Vertical holes; ids containing "skip" are filtered out.
class VerticalHoles : public DrillingRules {
public:
    QString colourName() const override { return QStringLiteral("#12ab34"); }
    bool matchesHoleFilter(const DrillHoleRecord& hole) const override
    {
        return !hole.id.contains(QLatin1String("skip"));
    }
    std::array<double, 3> positionAtDepth(const DrillHoleRecord& hole, double depth) const override
    {
        depths.append(depth);
        return {hole.collarEast, hole.collarNorth, hole.collarRl - depth};
    }
    mutable QList<double> depths;
};

// North is fixed at 200 and the collar at 50, so a point at depth d has elevation 50 - d. East can
// be overridden to give a hole an unusable position.
DrillHoleRecord hole(const QString& id, double depth, double east = 100.0)
{
    return {id, east, 200.0, 50.0, depth};
}

}  // namespace

TEST(SceneDrillTraces3D, PointsEveryStepDownToTheFullDepth)
{
    VerticalHoles rules;
    const QList<DrillHoleRecord> holes{hole(QStringLiteral("DH1"), 10.0), hole(QStringLiteral("DH2"), 5000.0),
                                       hole(QStringLiteral("DH3"), 1000.0), hole(QStringLiteral("skip-me"), 100.0),
                                       hole(QStringLiteral("DH4"), 0.0), hole(QStringLiteral("DH5"), 80.0, std::nan(""))};
    const auto traces = buildSectionViewer3DDrillTraces(holes, rules);
    // Three of the six holes are dropped: skip-me by the rules' filter, DH4 for its zero depth and
    // DH5 for its NaN easting. The kept ones stay in input order.
    ASSERT_EQ(traces.size(), 3);
    EXPECT_EQ(traces[0].id, QStringLiteral("DH1"));
    // The point counts fit a step of depth / 128 held between 1 and 25. For depth 10 that is 0.08,
    // raised to 1, which gives 10 steps and 11 points.
    EXPECT_EQ(traces[0].points.size(), 11);  // every unit from 0 to 10
    EXPECT_EQ(traces[0].points.last().toArray(), (QJsonArray{100.0, 200.0, 40.0}));
    // 5000 / 128 is about 39, held at 25, so 200 steps and 201 points. The first step down from
    // the collar at 50 therefore ends at elevation 25.
    EXPECT_EQ(traces[1].points.size(), 201);  // every 25 units
    EXPECT_EQ(traces[1].points.at(1).toArray().at(2).toDouble(), 25.0);
    EXPECT_EQ(traces[1].points.last().toArray().at(2).toDouble(), 50.0 - 5000.0);
    // 1000 / 128 is not a whole step: the last point is the full depth.
    const QJsonArray dh3 = traces[2].points;
    EXPECT_EQ(dh3.size(), 129);
    // The step is 7.8125 units, and point 127 lies at depth 992.1875, one step short of the end.
    EXPECT_DOUBLE_EQ(dh3.at(127).toArray().at(2).toDouble(), 50.0 - 127 * 1000.0 / 128.0);
    EXPECT_DOUBLE_EQ(dh3.last().toArray().at(2).toDouble(), 50.0 - 1000.0);

    // Through the scene build: the configuration's colour and the traces.
    SectionViewer3DSceneRequest request = makeRequest({});
    // The scene build takes the rules through a shared pointer in the request, so this part needs
    // its own instance instead of the local one above.
    request.drilling = std::make_shared<VerticalHoles>();
    request.drillHoles = {hole(QStringLiteral("skip-2"), 10.0), hole(QStringLiteral("DH9"), 10.0)};
    const auto scene = buildSectionViewer3DScene(request, {});
    EXPECT_EQ(scene.drillColour, QStringLiteral("#12ab34"));
    ASSERT_EQ(scene.drillTraces.size(), 1);
    EXPECT_EQ(scene.drillTraces[0].id, QStringLiteral("DH9"));
}

TEST(SceneVectors3D, OverlaysShareOneVertexBudget)
{
    // Records the order of the reads, so the test can tell an overlay that was never opened from
    // one that was opened and gave nothing.
    QStringList read;
    SectionViewer3DSceneRequest request = makeRequest({});
    request.readOverlay = [&](const QString& path) {
        read.append(path);
        VectorOverlayFile file;
        if (path == QLatin1String("bad.shp")) {
            file.error = QStringLiteral("Could not load bad.shp: no layer");
            return file;
        }
        file.ok = true;
        // The two sizes are picked around the budget: 150000 vertices fit, and a further 100000
        // run past what is left.
        const int count = path == QLatin1String("big.gpkg") ? 150000 : 100000;
        QList<QPointF> line;
        for (int i = 0; i < count; ++i)
            line.append(QPointF(i, i % 7));
        line.append(QPointF(std::nan(""), 1.0));       // left out
        file.lines = {line, {QPointF(1, 1)}};          // a single vertex is no line
        file.points = {QPointF(5, 5), QPointF(std::nan(""), 2.0)};
        return file;
    };
    // Hidden and Off each have one of the two flags false, and either one is enough to keep the
    // file from being read. Roads has an invalid colour to bring out the default.
    request.overlays = {
        {QStringLiteral("Hidden"), QStringLiteral("hidden.gpkg"), QColor(Qt::red), false, true},
        {QStringLiteral("Bad"), QStringLiteral("bad.shp"), QColor(Qt::red), true, true},
        {QStringLiteral("Roads"), QStringLiteral("big.gpkg"), QColor(), true, true},
        {QStringLiteral("Off"), QStringLiteral("off.gpkg"), QColor(Qt::red), true, false},
        {QStringLiteral("Tracks"), QStringLiteral("second.gpkg"), QColor(0x10, 0x20, 0x30), true, true},
        {QStringLiteral("Late"), QStringLiteral("late.gpkg"), QColor(Qt::red), true, true},
    };
    testsupport::MessageCapture log;
    ui::SectionViewer3DService::Scene scene;
    buildSectionViewer3DVectors(request, scene);

    // Late is missing although both its flags are true: once Tracks has used up the budget, no
    // further file is opened.
    EXPECT_EQ(read, (QStringList{QStringLiteral("bad.shp"), QStringLiteral("big.gpkg"), QStringLiteral("second.gpkg")}));
    // An overlay that fails to load leaves its error in the log and does not stop those after it.
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Could not load bad.shp: no layer")));
    ASSERT_EQ(scene.vectors.size(), 2);
    EXPECT_EQ(scene.vectors[0].name, QStringLiteral("Roads"));
    EXPECT_EQ(scene.vectors[0].colour, QStringLiteral("#ffcc00"));
    // Two lines were supplied, but the one with a single vertex is gone, and the NaN vertex has
    // been cut from the other, leaving 150000.
    ASSERT_EQ(scene.vectors[0].lines.size(), 1);
    EXPECT_EQ(scene.vectors[0].lines.at(0).toArray().size(), 150000);
    EXPECT_EQ(scene.vectors[0].points, (QJsonArray{QJsonArray{5.0, 5.0}}));
    // 49,999 vertices remain: the next line still goes in whole, its points no longer.
    EXPECT_EQ(scene.vectors[1].colour, QStringLiteral("#102030"));
    // The budget is checked before a line is added, not against its length. With 200000 in total,
    // 150000 line vertices and one point leave 49999, which is above zero, so all 100000 go in and
    // the budget is then spent.
    EXPECT_EQ(scene.vectors[1].lines.at(0).toArray().size(), 100000);
    EXPECT_TRUE(scene.vectors[1].points.isEmpty());
}

namespace {

// Sample i sits at x = i, so a list of one value becomes a single sample at 0. The null value is
// written to the metadata only when given, and is separate from the null a style row can carry.
core::StationSeries auxSeries(const QString& name, QList<double> values, std::optional<double> nullValue = {})
{
    core::StationSeries series;
    series.kind = core::kDerivedSeriesKind;
    series.name = name;
    for (int i = 0; i < values.size(); ++i)
        series.samples.append(QPointF(i, values[i]));
    if (nullValue)
        series.metadata.insert(QStringLiteral("null_value"), *nullValue);
    return series;
}

// The curve height is ground + scale * value + offset, so the default scale of -1 turns a depth
// into an elevation below ground: ground 100 and value 40 give 60.
AuxiliaryRecord demRow(const QString& field, double scale = -1.0, double offset = 0.0)
{
    AuxiliaryRecord row;
    row.field = field;
    row.styleMode = AuxiliaryStyleMode::Dem;
    row.scale = scale;
    row.offset = offset;
    return row;
}

}  // namespace

TEST(SectionFadeCurve3D, TheFirstQualifyingRowWins)
{
    core::Line line = makeLine(QStringLiteral("A"), 4, 2, 0.0, 0.0, 100.0);  // ground 100 at stations 0..60
    for (int i = 0; i < line.stations.size(); ++i) {
        line.stations[i].series.append(auxSeries(QStringLiteral("DOI"), {40.0 + i}));
        // Only the first station has a finite value, so this series can yield one point, too few
        // for a curve.
        line.stations[i].series.append(auxSeries(QStringLiteral("Sparse"), {i == 0 ? 5.0 : std::nan("")}));
        line.stations[i].series.append(auxSeries(QStringLiteral("Depth2"), {10.0}));
    }
    AuxiliaryRecord hidden = demRow(QStringLiteral("Depth2"));
    hidden.visible = false;
    AuxiliaryRecord plain = demRow(QStringLiteral("Depth2"));
    plain.styleMode = AuxiliaryStyleMode::ScaleOffset;
    // The first five rows are each passed over for a different reason: hidden, wrong style mode,
    // positive scale, blank field, too few points. DOI then comes before the last Depth2 row,
    // which would qualify too and give 90 at every station.
    const QList<AuxiliaryRecord> rows{hidden,
                                      plain,
                                      demRow(QStringLiteral("Depth2"), 1.0),
                                      demRow(QStringLiteral("  ")),
                                      demRow(QStringLiteral("Sparse")),  // one point only
                                      demRow(QStringLiteral("DOI"), -1.0, 2.0),
                                      demRow(QStringLiteral("Depth2"))};
    const QList<QPointF> curve = sectionFadeCurve(line, rows);
    // At the first station 100 - 40 + 2 = 62. The value grows by one per station, so the curve
    // falls by one every 20 units.
    EXPECT_EQ(curve, (QList<QPointF>{{0, 62}, {20, 61}, {40, 60}, {60, 59}}));
    EXPECT_TRUE(sectionFadeCurve(line, {hidden, plain}).isEmpty());
}

TEST(SectionFadeCurve3D, NullsAndStationsWithoutCdiAreLeftOut)
{
    core::Line line = makeLine(QStringLiteral("A"), 6, 2, 0.0, 0.0, 100.0);
    const double own = -9999.0;
    // Station 1 is close to the series' own null and station 3 close to the row's null, but
    // neither is exact, so nulls have to be matched with a tolerance. Both sources apply at once.
    const QList<double> values{30.0, own + 0.001, 31.0, -99.0 + 5e-5, 32.0, 33.0};
    for (int i = 0; i < line.stations.size(); ++i)
        line.stations[i].series.append(auxSeries(QStringLiteral("DOI"), {values[i]}, own));
    // Station 4 has no finite CDI value; station 5 none at all and no elevation either.
    for (core::CdiLayer& layer : line.stations[4].layers)
        layer.value = std::nan("");
    line.stations[5].layers.clear();
    line.stations[5].rl = std::nan("");
    AuxiliaryRecord row = demRow(QStringLiteral("DOI"));
    row.nullEnabled = true;
    row.nullValue = -99.0;
    // Stations 1 and 3 fall out as nulls, 4 and 5 for lack of CDI. What remains is 100 - 30 at 0
    // and 100 - 31 at 40.
    EXPECT_EQ(sectionFadeCurve(line, {row}), (QList<QPointF>{{0, 70}, {40, 69}}));

    // Without any CDI on the line every station counts; ground falls back to the elevation.
    core::Line bare = line;
    for (core::Station& st : bare.stations)
        st.layers.clear();
    // The copy still carries the NaN elevation set above, and with no layers left the ground can
    // come only from this value: 80 - 33 = 47 at station 100.
    bare.stations[5].rl = 80.0;
    EXPECT_EQ(sectionFadeCurve(bare, {row}), (QList<QPointF>{{0, 70}, {40, 69}, {80, 68}, {100, 47}}));
}
