/*
 * Checks the numbers behind the auxiliary and section panels without drawing them. The auxiliary
 * tests pass hand-made lines to the builders and compare points, axis ranges and full error texts.
 * The section tests use SectionFixture, which parses a layout and lends it, with its line and
 * context, to a ReportPage. There sectionPrePass must run first: it fills page.geometry and may
 * change item rectangles in the fixture's layout. buildSectionPanelState then adds the colour
 * range and cells to page.states, and both maps are keyed by the item's id.
 */
#include "PageTestSupport.h"

#include "report/widgets/AuxiliaryPlotData.h"
#include "report/widgets/SectionPanel.h"

using namespace pagetest;

namespace {

// One entry of the auxiliary channel list. While nullEnabled is false the nullValue has no effect:
// channel O, constant 0, is still plotted with the defaults used here.
QJsonObject spec(const QString& field, bool right = false, bool nullEnabled = false, double nullValue = 0.0,
                 const QString& colour = QStringLiteral("#336699"))
{
    return QJsonObject{{QStringLiteral("field"), field},
                       {QStringLiteral("colour"), colour},
                       {QStringLiteral("rightAxis"), right},
                       {QStringLiteral("nullEnabled"), nullEnabled},
                       {QStringLiteral("nullValue"), nullValue}};
}

// Stations 0..4 with channels A (varying, metres), N (all at its own null), Z (0 and tiny),
// C (constant 50), O (constant 0); station 2 lacks A.
core::Line auxLine()
{
    core::Line line;
    line.name = QStringLiteral("L1001");
    // The units and null value travel as series metadata. A's label takes its "(m)" from here, and
    // N's values count as missing because they equal the null stored with them.
    const QVariantMap metres{{QStringLiteral("units"), QStringLiteral("m")}};
    const QVariantMap nulls{{QStringLiteral("null_value"), -9999}};
    for (int i = 0; i < 5; ++i) {
        core::Station s = station(10.0 * i, 1000 + 10.0 * i, 5000, 120.0);
        // Here station() serves only to build series; its position arguments are dropped. Leaving
        // A out at station 20 makes a station without the channel, which differs from one holding
        // a null value.
        if (i != 2)
            s.series.append(station(0, 0, 0, 0, {{QStringLiteral("A"), 30.0 + i}}, metres).series);
        s.series.append(station(0, 0, 0, 0, {{QStringLiteral("N"), -9999}}, nulls).series);
        // Z runs 4, 5e-7, 6, 5e-7, 8, so the odd stations are close to zero without being equal to
        // it.
        s.series.append(station(0, 0, 0, 0, {{QStringLiteral("Z"), i % 2 ? 5e-7 : 4.0 + i}}).series);
        s.series.append(station(0, 0, 0, 0, {{QStringLiteral("C"), 50.0}, {QStringLiteral("O"), 0.0}}).series);
        line.stations.append(s);
    }
    return line;
}

TEST(SectionMapPageAuxiliary, ChannelsAlongTheLine)
{
    const core::Line line = auxLine();
    ui::AuxiliaryPlotData data;
    QString error;
    ASSERT_TRUE(ui::buildAuxiliaryPlotData(
        line, {spec(QStringLiteral("A")), spec(QStringLiteral("C"), true), spec(QStringLiteral("O"), true)}, false,
        &data, &error))
        << error.toStdString();
    // Series keep the order of the specs, which the indexes below rely on: 0 is A, 1 is C, 2 is O.
    ASSERT_EQ(data.series.size(), 3);
    // The station without the channel adds no point; the curve joins its neighbours.
    EXPECT_EQ(data.series.at(0).points,
              (QList<QPointF>{QPointF(0, 30), QPointF(10, 31), QPointF(30, 33), QPointF(40, 34)}));
    // A is on the left axis and gets no suffix even when side marks are asked for; C is on the
    // right and gets [RHS] only when the flag is true.
    EXPECT_EQ(ui::auxiliarySeriesLabel(data.series.at(0), true), QStringLiteral("A (m)"));
    EXPECT_EQ(ui::auxiliarySeriesLabel(data.series.at(1), true), QStringLiteral("C [RHS]"));
    EXPECT_EQ(ui::auxiliarySeriesLabel(data.series.at(1), false), QStringLiteral("C"));
    EXPECT_TRUE(data.hasLeft);
    EXPECT_TRUE(data.hasRight);
    // A spans 30 to 34, and 5 % of that span is 0.2 on either side.
    EXPECT_DOUBLE_EQ(data.leftMin, 30 - 0.2);
    EXPECT_DOUBLE_EQ(data.leftMax, 34 + 0.2);
    // 0 and 50 share the right side: 5 % of the span.
    EXPECT_DOUBLE_EQ(data.rightMin, -2.5);
    EXPECT_DOUBLE_EQ(data.rightMax, 52.5);

    // Constant channels alone: 50 pads by 5 % of itself, 0 by at least 1.
    for (const auto& [field, low, high] : {std::tuple{"C", 47.5, 52.5}, std::tuple{"O", -1.0, 1.0}}) {
        ASSERT_TRUE(ui::buildAuxiliaryPlotData(line, {spec(QString::fromLatin1(field))}, false, &data, &error));
        EXPECT_DOUBLE_EQ(data.leftMin, low) << field;
        EXPECT_DOUBLE_EQ(data.leftMax, high) << field;
        // With no channel on the right, that axis falls back to 0..1. Since data is reused, this
        // also shows that the -2.5 and 52.5 of the first call do not linger.
        EXPECT_DOUBLE_EQ(data.rightMin, 0.0);
        EXPECT_DOUBLE_EQ(data.rightMax, 1.0);
    }

    // A user null of 0 hides zeros and values within 1e-6 of it: gaps, not points.
    ASSERT_TRUE(ui::buildAuxiliaryPlotData(line, {spec(QStringLiteral("Z"), false, true, 0.0)}, false, &data, &error));
    const QList<QPointF> z = data.series.at(0).points;
    // All five stations stay in the list. A null becomes a NaN point that breaks the curve,
    // whereas the station lacking A was left out and the curve ran across it.
    ASSERT_EQ(z.size(), 5);
    EXPECT_TRUE(std::isnan(z.at(1).y()));
    EXPECT_TRUE(std::isnan(z.at(3).y()));
    // The value between the two gaps is kept: station 20 holds 4 + 2 = 6.
    EXPECT_EQ(z.at(2), QPointF(20, 6));
}

TEST(SectionMapPageAuxiliary, RefusedChannels)
{
    const core::Line line = auxLine();
    core::Line repeated = line;
    // Station 1 now has the same value as station 0. The copy leaves the original line intact for
    // the other cases.
    repeated.stations[1].station = 0.0;
    struct Case {
        const char* name;
        core::Line line;
        QJsonArray specs;
        QString expected;
    };
    // Each case breaks one rule and keeps the rest valid, so its message can come from one check
    // only. A field of blanks counts as no field, and an unknown channel gets the same message as
    // one holding nothing but nulls.
    const QList<Case> cases = {
        {"no channels", line, {}, QStringLiteral("Select at least one auxiliary channel.")},
        {"all at their null", line, {spec(QStringLiteral("N"))},
         QStringLiteral("Auxiliary channel 'N' has no usable values on line 'L1001'.")},
        {"unknown channel", line, {spec(QStringLiteral("Missing"))},
         QStringLiteral("Auxiliary channel 'Missing' has no usable values on line 'L1001'.")},
        {"no field", line, {spec(QStringLiteral("  "))},
         QStringLiteral("Auxiliary channels need a field name and valid colour.")},
        {"bad colour", line, {spec(QStringLiteral("A"), false, false, 0, QStringLiteral("#12"))},
         QStringLiteral("Auxiliary channels need a field name and valid colour.")},
        {"repeated station", repeated, {spec(QStringLiteral("C"))},
         QStringLiteral("Auxiliary plot requires distinct station values.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::AuxiliaryPlotData data;
        // A marker value: a refused call has to leave the caller's data as it was, which the last
        // check of the loop confirms.
        data.leftMin = -42;
        QString error;
        EXPECT_FALSE(ui::buildAuxiliaryPlotData(c.line, c.specs, false, &data, &error));
        EXPECT_EQ(error.toStdString(), c.expected.toStdString());
        EXPECT_EQ(data.leftMin, -42);
    }
}

TEST(SectionMapPageAuxiliary, TxHeightIsAnElevation)
{
    core::Line line;
    line.name = QStringLiteral("L1001");
    for (int i = 0; i < 3; ++i)
        line.stations.append(station(10.0 * i, 1000 + 10.0 * i, 5000, 120.0, {{QStringLiteral("TxHeight"), 35.0}}));
    // Only this station has a DEM elevation, and it is preferred to the ground level: 130 + 35 =
    // 165, while the other two give 120 + 35 = 155.
    line.stations[2].demElevation = 130.0;
    // The blanks around the field name are deliberate input: the channel must still be found, and
    // the error below quotes the trimmed name.
    const QJsonObject options{{QStringLiteral("txHeightField"), QStringLiteral(" TxHeight ")},
                              {QStringLiteral("txHeightColour"), QStringLiteral("#004477")}};
    QList<QPointF> points;
    QString error;
    ASSERT_TRUE(ui::buildTxHeightSeries(line, options, false, &points, &error)) << error.toStdString();
    EXPECT_EQ(points, (QList<QPointF>{QPointF(0, 155), QPointF(10, 155), QPointF(20, 165)}));

    // Having no Tx field is not an error. The three points of the call before must be cleared, or
    // a stale line would be drawn.
    EXPECT_TRUE(ui::buildTxHeightSeries(line, {}, false, &points, &error));
    EXPECT_TRUE(points.isEmpty());

    // One negative height refuses the entire series, although the other stations are still valid.
    line.stations[1].series[0].samples = {QPointF(0, -1.0)};
    EXPECT_FALSE(ui::buildTxHeightSeries(line, options, false, &points, &error));
    EXPECT_EQ(error, QStringLiteral("Tx height requires finite DEM/ground elevation and non-negative height in "
                                    "metres for 'TxHeight'."));
}

// Section panels of a small line: 11 stations 10 m apart, cells 100 m down from ground 100.
struct SectionFixture {
    core::ProjectDataset dataset;
    ui::SectionMapLayout layout;
    ui::LayoutRenderContext context;

    // A scale above 0 makes a page of fixed horizontal scale with a stretched section; the default
    // of 0 leaves the section at its layout size.
    explicit SectionFixture(const QJsonObject& sectionOptions, double scale = 0)
    {
        QList<double> values, centres;
        for (int i = 0; i <= 10; ++i) {
            values.append(10.0 * i);
            centres.append(10.0 * i);
        }
        core::Line line = lineAlong(values, values, 100.0);
        // 50 m above ground at 100 puts the Tx line at elevation 150, above the top of the cells.
        for (core::Station& s : line.stations)
            s.series.append(station(0, 0, 0, 0, {{QStringLiteral("TxHeight"), 50.0}}).series);
        // Columns 10 wide centred on 0 to 100 cover -5 to 105, the same limits page() sets as xMin
        // and xMax.
        line.cells = columnCells(centres, 10.0, 100.0, 0.0);
        dataset.lines.append(line);
        QJsonObject section = with(item(QStringLiteral("section"), QStringLiteral("cdi"), 10, 50, 200, 60, 2),
                                   QStringLiteral("stretch"), scale > 0);
        // Set before the loop so that a test's own options can replace it. With the local range as
        // default, tests need no project range.
        section = withOption(section, QStringLiteral("histogramGlobal"), false);
        for (auto it = sectionOptions.begin(); it != sectionOptions.end(); ++it)
            section = withOption(section, it.key(), it.value());
        QJsonObject below = item(QStringLiteral("rectangle"), QStringLiteral("below"), 10, 110, 50, 10, 3);
        QJsonObject above = item(QStringLiteral("rectangle"), QStringLiteral("above"), 70, 110, 50, 10, 3);
        QJsonObject document = layouttest::layout({section, below, above});
        layout = parse(withPage(document, QStringLiteral("horizontalScale"), scale));
        // The second rectangle starts one pixel above the section's bottom edge.
        const QRect s = layout.items.at(0).rect;
        // The tops are set in pixels after parsing, as millimetres could not place them exactly.
        // This rectangle starts on the first row beneath the section, the other on the section's
        // last row.
        layout.items[1].rect.moveTop(s.top() + s.height());
        layout.items[2].rect.moveTop(s.top() + s.height() - 1);
    }

    ui::ReportPage page(const ui::SectionMapDisplayRangeCallback& range = {})
    {
        ui::ReportPage p;
        // The page borrows pointers into the fixture, which has to outlive it; dataset.lines must
        // not be changed while a page is in use.
        p.layout = &layout;
        p.context = &context;
        p.line = &dataset.lines.at(0);
        p.lineName = QStringLiteral("L1001");
        p.dpi = layout.dpi;
        p.scaled = layout.horizontalScale > 0;
        p.xMin = -5;
        p.xMax = 105;
        p.displayRange = range;
        return p;
    }
};

TEST(SectionMapPageSection, TxHeightLineRaisesTheRange)
{
    SectionFixture fixture({{QStringLiteral("txHeightField"), QStringLiteral("TxHeight")}});
    ui::ReportPage page = fixture.page();
    QString error;
    ASSERT_TRUE(ui::sectionPrePass(page, fixture.layout, 0, &error)) << error.toStdString();
    const ui::SectionGeometry g = page.geometry.value(QStringLiteral("cdi"));
    // Cells span 0..100; the Tx line at 150 is 50 m above them, then 3 % of 0..150.
    EXPECT_DOUBLE_EQ(g.elevationMin, 0.0);
    // The upper limit is 150 + 4.5 = 154.5. The padding is added at the top only, and the lower
    // limit stays at the cells' bottom.
    EXPECT_DOUBLE_EQ(g.elevationMax, 150.0 + 0.03 * 150.0);
    EXPECT_EQ(g.txHeightPoints.size(), 11);

    // Cells given without a line are enough for a section, but not for the Tx overlay, which needs
    // the heights stored at the stations.
    page.line = nullptr;
    page.givenCells = fixture.dataset.lines.at(0).cells;
    EXPECT_FALSE(ui::sectionPrePass(page, fixture.layout, 0, &error));
    EXPECT_EQ(error, QStringLiteral("Tx height overlay requires station data."));
}

TEST(SectionMapPageSection, ColourRangeAndWidths)
{
    const auto project = [](settings::section::DisplayDataType) { return ui::SectionMapDisplayRange{1.0, 3.0}; };
    // In global mode the project's 1..3 wins, and the reversed dataMin and dataMax are not used.
    // The width adjustment is far larger than the 10 m cells and would leave nothing of them.
    SectionFixture fixture({{QStringLiteral("histogramGlobal"), true},
                            {QStringLiteral("dataMin"), 10},
                            {QStringLiteral("dataMax"), 5},
                            {QStringLiteral("stationWidthAdjust"), -1000}});
    ui::ReportPage page = fixture.page(project);
    QString error;
    ASSERT_TRUE(ui::sectionPrePass(page, fixture.layout, 0, &error)) << error.toStdString();
    ASSERT_TRUE(ui::buildSectionPanelState(page, fixture.layout.items.at(0), &error)) << error.toStdString();
    const ui::SectionPanelState state = page.states.value(QStringLiteral("cdi"));
    EXPECT_DOUBLE_EQ(state.displayMin, 1.0);
    EXPECT_DOUBLE_EQ(state.displayMax, 3.0);
    ASSERT_FALSE(state.cells.isEmpty());
    // Widths stop at 0.001 instead of reaching zero or turning negative.
    for (const heatmap::HeatmapCell& cell : state.cells)
        EXPECT_DOUBLE_EQ(cell.width, 0.001);

    // Without a project range the global mode has nothing to show.
    ui::ReportPage bare = fixture.page();
    // The pre-pass succeeds without a project range, since it deals with geometry; the refusal
    // comes only when the colour range is worked out.
    ASSERT_TRUE(ui::sectionPrePass(bare, fixture.layout, 0, &error));
    EXPECT_FALSE(ui::buildSectionPanelState(bare, fixture.layout.items.at(0), &error));
    EXPECT_EQ(error, QStringLiteral("Project CDI minimum and maximum are required in global range mode."));
}

TEST(SectionMapPageSection, ScaledSectionMovesWhatStartsAtItsBottom)
{
    SectionFixture fixture({{QStringLiteral("verticalExaggeration"), 5}}, 1000);
    ui::ReportPage page = fixture.page();
    page.xMin = -5;
    page.xMax = 105;
    // The rectangles are copied first because the pre-pass changes them in the fixture's layout.
    const QRect before = fixture.layout.items.at(0).rect;
    const QRect below = fixture.layout.items.at(1).rect;
    const QRect above = fixture.layout.items.at(2).rect;
    QString error;
    ASSERT_TRUE(ui::sectionPrePass(page, fixture.layout, 0, &error)) << error.toStdString();
    const int grown = fixture.layout.items.at(0).rect.height() - before.height();
    // If the height stayed the same, the checks below would hold even if nothing were ever moved.
    ASSERT_NE(grown, 0);
    // An item starting at or beyond the section's bottom edge moves by the change in height. One
    // that starts a pixel higher overlaps the section and stays where it is.
    EXPECT_EQ(fixture.layout.items.at(1).rect, below.translated(0, grown));
    EXPECT_EQ(fixture.layout.items.at(2).rect, above);
}

}  // namespace
