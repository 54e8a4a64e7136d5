/*
 * Checks pages whose width follows a horizontal scale, from the layout's arithmetic to a rendered
 * page. scaledPage builds a document, which is parsed and given to applyHorizontalScale with a
 * line length in metres; find then picks items by id so that their pixel rectangles can be
 * compared. Other tests work on a QCustomPlot directly, where setupReportPlot has to come before
 * applyReportXAxisLabels and the ticks are read last. Conversion of station values to metres is
 * tested alone first, and the last test renders a page that needs conversion and scaling together.
 */
#include "PageTestSupport.h"

#include "core/LineDistance.h"
#include "report/widgets/ReportPlots.h"

#include <qcustomplot.h>

using namespace pagetest;

namespace {

// On success the error text is ignored, so a table of cases can hold "ok" or the expected refusal
// in a single column.
QString message(bool ok, const QString& error)
{
    return ok ? QStringLiteral("ok") : error;
}

// The pointer leads into the layout's own item list and holds only while that list is neither
// changed nor destroyed. An unknown id gives null, and the tests use the result directly, so their
// ids must match those in scaledPage.
ui::SectionMapLayoutItem* find(ui::SectionMapLayout& layout, const QString& id)
{
    for (ui::SectionMapLayoutItem& i : layout.items)
        if (i.item.value(QLatin1String("id")).toString() == id)
            return &i;
    return nullptr;
}

// Section and auxiliary panels sharing x and width, a stretch title and a fixed logo, scaled.
QJsonObject scaledPage(double scale, bool auxRight = false, bool tauProfile = false, bool stretchTitle = true)
{
    // Section and auxiliary panel start at the same x with the same width, so equal growth keeps
    // their x axes aligned. The title is stretched too but is much narrower, which separates
    // growth by an equal amount from growth by an equal factor.
    QJsonObject section = with(item(QStringLiteral("section"), QStringLiteral("cdi"), 10, 60, 277, 100, 2),
                               QStringLiteral("stretch"), true);
    QJsonObject aux = with(item(QStringLiteral("auxiliary"), QStringLiteral("aux"), 10, 20, 277, 35, 2),
                           QStringLiteral("stretch"), true);
    aux = withOption(aux, QStringLiteral("channels"),
                     QJsonArray{QJsonObject{{QStringLiteral("field"), QStringLiteral("TxHeight")},
                                            {QStringLiteral("colour"), QStringLiteral("#112233")},
                                            {QStringLiteral("rightAxis"), auxRight},
                                            {QStringLiteral("nullEnabled"), false},
                                            {QStringLiteral("nullValue"), 0}}});
    QJsonObject title = with(item(QStringLiteral("text"), QStringLiteral("title"), 10, 5, 100, 10),
                             QStringLiteral("stretch"), stretchTitle);
    // The logo has no stretch option and must keep its rectangle, even though the page around it
    // changes width.
    QJsonObject logo = item(QStringLiteral("rectangle"), QStringLiteral("logo"), 250, 5, 30, 10);
    QList<QJsonObject> items{section, aux, title, logo};
    // The Tau profile is optional because it brings a right-hand axis and a larger minimum width,
    // both of which the refusal cases need to switch on separately.
    if (tauProfile) {
        QJsonObject profile = with(item(QStringLiteral("profile"), QStringLiteral("p"), 10, 165, 277, 30, 2),
                                   QStringLiteral("stretch"), true);
        items.append(withOption(profile, QStringLiteral("showTau"), true));
    }
    QJsonObject document = layouttest::layout({});
    QJsonArray array;
    for (const QJsonObject& i : items)
        array.append(i);
    document.insert(QStringLiteral("items"), array);
    return withPage(document, QStringLiteral("horizontalScale"), scale);
}

TEST(SectionMapPageScale, WidensEveryStretchItemAlike)
{
    const ui::SectionMapLayout layout = parse(scaledPage(20000));
    ui::SectionMapLayout out;
    QString error;
    ASSERT_TRUE(layout.applyHorizontalScale(10000.0, &out, &error)) << error.toStdString();
    // round(150 x 10,000,000 / 508,000) = 2953 pixels of plot area, plus the margins 70 and 8.
    ui::SectionMapLayout scaled = out;
    ui::SectionMapLayout original = layout;
    const int growth = 2953 + 78 - find(original, QStringLiteral("cdi"))->rect.width();
    EXPECT_EQ(find(scaled, QStringLiteral("cdi"))->rect.width(), 2953 + 78);
    // All three gain the same number of pixels and keep their top left corner. The title starts
    // out narrower, so a common factor would fail here.
    for (const char* id : {"cdi", "aux", "title"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(find(scaled, id)->rect.width(), find(original, id)->rect.width() + growth);
        EXPECT_EQ(find(scaled, id)->rect.topLeft(), find(original, id)->rect.topLeft());
    }
    EXPECT_EQ(find(scaled, QStringLiteral("logo"))->rect, find(original, QStringLiteral("logo"))->rect);
    EXPECT_EQ(out.pixelSize.width(), layout.pixelSize.width() + growth);

    // A right-hand axis on any panel makes the right margin 70 on all of them.
    const ui::SectionMapLayout right = parse(scaledPage(20000, true));
    ASSERT_TRUE(right.applyHorizontalScale(10000.0, &out, &error));
    // Only the auxiliary panel has the right-hand axis, yet the section's width is checked: 70 on
    // each side makes 140. With different margins, the same station would lie at different x
    // positions in the two panels.
    EXPECT_EQ(find(out, QStringLiteral("cdi"))->rect.width(), 2953 + 140);

    // Scale 0 only fits a contents page; this one passes unchanged.
    const ui::SectionMapLayout unscaled = parse(scaledPage(0));
    ASSERT_TRUE(unscaled.applyHorizontalScale(10000.0, &out, &error));
    EXPECT_EQ(out.pixelSize, unscaled.pixelSize);
    for (int i = 0; i < out.items.size(); ++i)
        EXPECT_EQ(out.items.at(i).rect, unscaled.items.at(i).rect);
}

TEST(SectionMapPageScale, RefusalsLeaveTheOutputAlone)
{
    const QString tooWide = QStringLiteral("Scaled output is too wide. Increase the scale denominator.");
    const QString narrow = QStringLiteral("Scaled panel is too narrow or exceeds rendering limits. Reduce the scale "
                                          "denominator or adjust the layout.");
    struct Case {
        const char* name;
        QJsonObject document;
        double metres;
        QString expected;
    };
    // Short lines shrink the panels: 400 m at 1:20,000 and 150 dpi is 118 pixels of plot area
    // (196 with the margins 70 and 8), 500 m is 148 (226 pixels, 288 with the right margin 70).
    const QList<Case> cases = {
        {"above 16,000 pixels", scaledPage(1000), 10000.0, tooWide},
        {"no line length", scaledPage(20000), 0.0, QStringLiteral("Invalid horizontal scale or line distance extent.")},
        {"under 200 pixels", scaledPage(20000, false, false, false), 400.0, narrow},
        {"200 pixels without Tau", scaledPage(20000, false, false, false), 500.0, QStringLiteral("ok")},
        {"under 300 pixels with Tau", scaledPage(20000, false, true, false), 500.0, narrow},
        {"300 pixels with Tau", scaledPage(20000, false, true, false), 600.0, QStringLiteral("ok")},
        {"a stretch text shrunk away", scaledPage(20000), 500.0, narrow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ui::SectionMapLayout layout = parse(c.document);
        ui::SectionMapLayout out;
        // The value -7 marks the output before the call. It must survive a refusal, so a caller
        // can keep using its earlier layout after a failed attempt.
        out.dpi = -7;
        QString error;
        const bool ok = layout.applyHorizontalScale(c.metres, &out, &error);
        EXPECT_EQ(message(ok, error).toStdString(), c.expected.toStdString());
        if (!ok) {
            EXPECT_EQ(out.dpi, -7);
        }
    }
}

TEST(SectionMapPageScale, StationsBecomeMetresAlongTheLine)
{
    // Station values 0, 10, 20 at 0, 100 and 300 m along the line.
    const core::Line line = lineAlong({0, 10, 20}, {0, 100, 300});
    QList<heatmap::HeatmapCell> cells = columnCells({5.0, -2.0, 25.0}, 2.0, 10, 0, 1);
    cells.append(heatmap::HeatmapCell{NAN, 5.0, 1.0, 1.0, 1.0});
    QList<QList<QPointF>> points{{QPointF(5, 1), QPointF(NAN, 2), QPointF(15, 3)}};
    // Success must also clear an old error text, as the check after the call shows.
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(core::convertToLineDistance(line, &cells, &points, &error));
    EXPECT_TRUE(error.isEmpty());
    // The edges of the cell are converted, not only its centre: station values 4 and 6 lie at 40
    // and 60 m, which gives centre 50 and width 20.
    EXPECT_DOUBLE_EQ(cells.at(0).x, 50.0);
    EXPECT_DOUBLE_EQ(cells.at(0).width, 20.0);
    // Before the first station and past the last: extrapolated along the end segments.
    EXPECT_DOUBLE_EQ(cells.at(1).x, -20.0);
    EXPECT_DOUBLE_EQ(cells.at(1).width, 20.0);
    EXPECT_DOUBLE_EQ(cells.at(2).x, 400.0);
    EXPECT_DOUBLE_EQ(cells.at(2).width, 40.0);
    // A cell or point without a position stays NaN and does not make the conversion fail. For the
    // last point, 15 lies halfway between 100 and 300 m, hence 200.
    EXPECT_TRUE(std::isnan(cells.at(3).x));
    EXPECT_EQ(points.at(0).at(0), QPointF(50, 1));
    EXPECT_TRUE(std::isnan(points.at(0).at(1).x()));
    EXPECT_EQ(points.at(0).at(2), QPointF(200, 3));

    const QString distinct =
        QStringLiteral("Scaled export requires distinct station values and distinct successive map positions.");
    core::Line samePlace = line;
    // Each variant breaks one condition of the same valid line. Moving the second station onto the
    // first leaves a segment of length 0, and repeating a station value leaves one without a value
    // range; either way positions can no longer be assigned uniquely.
    samePlace.stations[1].easting = samePlace.stations[0].easting;
    core::Line sameValue = line;
    sameValue.stations[1].station = 0;
    core::Line single = line;
    single.stations.resize(1);
    core::Line unplaced = line;
    unplaced.stations[2].northing = NAN;
    struct Case {
        const char* name;
        core::Line line;
        QList<heatmap::HeatmapCell> cells;
        QString expected;
    };
    const QList<Case> cases = {
        {"two stations at one place", samePlace, cells, distinct},
        {"two equal station values", sameValue, cells, distinct},
        {"one station", single, cells, QStringLiteral("Scaled export requires at least two georeferenced stations.")},
        {"no position", unplaced, cells, QStringLiteral("Scaled export requires finite station/map coordinates.")},
        {"edges beyond the numbers", line, {heatmap::HeatmapCell{1e308, 0.0, 1e308, 1.0, 1.0}},
         QStringLiteral("Cannot convert section cell bounds to line distance.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function works in place, so each case gets new copies. The cells were already
        // converted above and serve only as input here; what matters is that neither cells nor
        // points change when the call fails.
        QList<heatmap::HeatmapCell> kept = c.cells;
        QList<QList<QPointF>> keptPoints{{QPointF(5, 1)}};
        EXPECT_FALSE(core::convertToLineDistance(c.line, &kept, &keptPoints, &error));
        EXPECT_EQ(error.toStdString(), c.expected.toStdString());
        EXPECT_EQ(kept.constFirst().x, c.cells.constFirst().x);
        EXPECT_EQ(keptPoints.at(0).at(0), QPointF(5, 1));
    }
}

// Plot area height of a section item laid out at the given height.
int plotAreaHeight(const ui::SectionMapLayoutItem& item, int height, double x0, double x1, double y0, double y1)
{
    // The plot is built as a page would build it, at the height under test. The x labels take room
    // at the bottom, so they must be set before the replot, and the plot area has its final
    // rectangle only after it.
    QCustomPlot plot;
    ui::setupReportPlot(plot, QSize(item.rect.width(), height), x0, x1, y0, y1, QStringLiteral("Elevation (m)"), 8);
    ui::applyReportXAxisLabels(plot, item.options, nullptr, true);
    plot.replot();
    return plot.axisRect()->rect().height();
}

TEST(SectionMapPageScale, SectionHeightFollowsTheExaggeration)
{
    ui::SectionMapLayoutItem item;
    item.type = QStringLiteral("section");
    item.rect = QRect(0, 0, 2078, 300);  // a plot area 2000 pixels wide with the margins 70 and 8
    item.options = QJsonObject{{QStringLiteral("showDistance"), true}, {QStringLiteral("verticalExaggeration"), 1}};
    int height = 0;
    QString error;
    ASSERT_TRUE(ui::computeScaledSectionHeight(item, 0, 4000, 0, 400, 8, nullptr, &height, &error))
        << error.toStdString();
    // 2000 pixels for 4000 m is half a pixel per metre, so 400 m of elevation takes 200 pixels.
    // The exaggeration of 2 below doubles that to 400, while the width stays the same.
    EXPECT_EQ(plotAreaHeight(item, height, 0, 4000, 0, 400), 200);

    item.options.insert(QStringLiteral("verticalExaggeration"), 2);
    ASSERT_TRUE(ui::computeScaledSectionHeight(item, 0, 4000, 0, 400, 8, nullptr, &height, &error));
    EXPECT_EQ(plotAreaHeight(item, height, 0, 4000, 0, 400), 400);

    // A shallow section stops at the minimum, higher with three-line coordinate labels.
    item.options.insert(QStringLiteral("verticalExaggeration"), 1);
    // A range of 4 m would need 2 pixels only, so the minimum of 120 decides. Coordinates add two
    // lines to each tick label and need the line to look them up, and the minimum rises to 170.
    ASSERT_TRUE(ui::computeScaledSectionHeight(item, 0, 4000, 0, 4, 8, nullptr, &height, &error));
    EXPECT_EQ(height, 120);
    item.options.insert(QStringLiteral("showCoordinates"), true);
    const core::Line line = lineAlong({0, 4000}, {0, 4000});
    ASSERT_TRUE(ui::computeScaledSectionHeight(item, 0, 4000, 0, 4, 8, &line, &height, &error));
    EXPECT_EQ(height, 170);

    item.options.insert(QStringLiteral("verticalExaggeration"), 0);
    EXPECT_FALSE(ui::computeScaledSectionHeight(item, 0, 4000, 0, 400, 8, nullptr, &height, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid vertical exaggeration for a scaled section."));
    // The exaggeration is still 0 here, yet the message is about the empty x range, so the data
    // range is checked first.
    EXPECT_FALSE(ui::computeScaledSectionHeight(item, 10, 10, 0, 400, 8, nullptr, &height, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid data range for a scaled section."));
}

// The result is null when the axis has another kind of ticker. The axis shares ownership of the
// ticker, so the pointer has to be fetched again after new labels are applied.
QCPAxisTickerText* textTicker(QCustomPlot& plot)
{
    return dynamic_cast<QCPAxisTickerText*>(plot.xAxis->ticker().data());
}

TEST(SectionMapPageScale, TickCountFollowsThePlotWidth)
{
    const core::Line line = lineAlong({0, 100, 200}, {0, 5000, 10000});
    const QJsonObject options{{QStringLiteral("showDistance"), true}};
    // The expected positions come from niceTickValues itself, so the test fixes the count asked
    // for at each width and not the rounding of the values: 2 at 300 pixels, 5 at 1000 and 8 at
    // 5000.
    for (const auto& [width, count] : {std::pair{1000, 5}, std::pair{300, 2}, std::pair{5000, 8}}) {
        SCOPED_TRACE(width);
        QCustomPlot plot;
        ui::setupReportPlot(plot, QSize(width, 200), 0, 10000, 0, 1, QStringLiteral("Elevation (m)"), 8);
        ASSERT_TRUE(ui::applyReportXAxisLabels(plot, options, &line, true));
        ASSERT_NE(textTicker(plot), nullptr);
        const QList<double> expected = ui::niceTickValues(0, 10000, count);
        EXPECT_EQ(textTicker(plot)->ticks().keys(), QList<double>(expected.cbegin(), expected.cend()));
    }
}

TEST(SectionMapPageScale, TickLabelsAlongTheLine)
{
    // Station values 0..3 at uneven distances 0, 100, 150 and 400 m, heading north-east.
    core::Line line;
    // The factors 0.6 and 0.8 form a right triangle with side 1, so the straight length equals the
    // listed distance. At 400 m the station lies 240 m east and 320 m north of the first.
    const QList<double> distances{0, 100, 150, 400};
    for (int i = 0; i < 4; ++i)
        line.stations.append(station(i, 500000 + 0.6 * distances.at(i), 7000000 + 0.8 * distances.at(i)));
    QCustomPlot plot;
    ui::setupReportPlot(plot, QSize(1000, 200), 0, 3, 0, 1, QStringLiteral("Elevation (m)"), 8);
    // The last flag tells whether the axis already runs in metres. It is false here because the
    // axis runs over station values 0 to 3, so each round distance has to be turned back into a
    // station value.
    ASSERT_TRUE(ui::applyReportXAxisLabels(plot, {{QStringLiteral("showDistance"), true}}, &line, false));
    EXPECT_EQ(plot.xAxis->label(), QStringLiteral("Distance (m)"));
    // Round distances, at the station values that lie there.
    const QMap<double, QString> ticks = textTicker(plot)->ticks();
    ASSERT_EQ(ticks.size(), 5);
    // 200 m lies 50 m into the last segment, which covers 250 m from station 2 to 3, hence 2.2;
    // 300 m gives 2 + 150 / 250 = 2.6. Evenly spaced labels thus sit at uneven axis positions.
    const QList<double> stations{0, 1, 2.2, 2.6, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(ticks.keys().at(i), stations.at(i), 1e-9);
        EXPECT_EQ(ticks.values().at(i), QString::number(100 * i));
    }

    // At 125 m the easting grows by 0.6 x 125 = 75 and the northing by 0.8 x 125 = 100.
    EXPECT_EQ(ui::reportXAxisTickLabel(line, 125.0, true, true, true),
              QStringLiteral("500075 E\n7000100 N\n125"));
    // Station value 1.5 lies halfway between 100 and 150 m, which is the same 125 m, so the
    // coordinates match the label above and only the distance line is left out.
    EXPECT_EQ(ui::reportXAxisTickLabel(line, 1.5, false, false, true), QStringLiteral("500075 E\n7000100 N"));
    // One station gives no segment to measure along, so the label is empty.
    EXPECT_TRUE(ui::reportXAxisTickLabel(lineAlong({0}, {0}), 0.0, true, true, false).isEmpty());

    // Neither distance nor coordinates: no label and no tick labels.
    ASSERT_TRUE(ui::applyReportXAxisLabels(plot, {{QStringLiteral("showDistance"), false}}, &line, false));
    EXPECT_TRUE(plot.xAxis->label().isEmpty());
    EXPECT_FALSE(plot.xAxis->tickLabels());
    QString error;
    EXPECT_FALSE(ui::applyReportXAxisLabels(plot, {{QStringLiteral("showCoordinates"), true}}, nullptr, true, &error));
    EXPECT_EQ(error, QStringLiteral("Distance/coordinate labels require georeferenced station data."));
}

// Station values twice the distance along the line: the page's X range is the cells' extent in
// metres, converted once, and the page widens for that length.
TEST(SectionMapPageScale, PageSpansTheLineInMetresConvertedOnce)
{
    // 51 stations run from 0 to 2000 in value but only from 0 to 1000 m along the line. With the
    // factor of one half, a missing or repeated conversion changes the page width.
    QList<double> values, distances, centres;
    for (int i = 0; i <= 50; ++i) {
        values.append(40.0 * i);
        distances.append(20.0 * i);
        centres.append(40.0 * i);
    }
    core::ProjectDataset dataset;
    dataset.lines.append(lineAlong(values, distances, 100.0));
    dataset.lines[0].cells = columnCells(centres, 40.0, 100.0, -100.0);
    QJsonObject section = with(item(QStringLiteral("section"), QStringLiteral("cdi"), 10, 20, 200, 80, 2),
                               QStringLiteral("stretch"), true);
    section = withOption(section, QStringLiteral("histogramGlobal"), false);
    const QJsonObject document = withPage(layouttest::layout({section}), QStringLiteral("horizontalScale"), 10000);
    const ui::SectionMapLayout layout = parse(document);
    QString error;
    // The cells go in with station values, and the conversion happens inside the render. A second
    // conversion would halve the range again to 510 m and make the page too narrow.
    const ui::SectionMapReport report = render(layout, QStringLiteral("L1001"), dataset.lines[0].cells, &dataset, 0,
                                               {}, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Cells cover stations -20..2020, that is -10..1010 m: 1020 m at 1:10,000 and 150 dpi.
    const int plotWidth = int(std::round(150.0 * 1020.0 * 1000.0 / (10000.0 * 25.4)));
    EXPECT_EQ(report.pixelSize.width(), layout.pixelSize.width() + plotWidth + 78 - layout.items.at(0).rect.width());
}

}  // namespace
