// The flight path map of a page: one scale both ways, the page's line on top, label sides.

#include "PageTestSupport.h"
#include "maps/MapTiles.h"
#include "report/widgets/LayoutOutputBatchWriter.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

using namespace pagetest;

// Lines of plain stations: (easting, northing) per station.
core::ProjectDataset datasetOf(const QList<QList<QPointF>>& lines)
{
    // Station values are 10 times the index (0, 10, 20, ...) whatever the coordinates are, and
    // lines are named L1001, L1002 and so on. The first line therefore carries the name that the
    // page tests pass to render.
    core::ProjectDataset dataset;
    for (int l = 0; l < lines.size(); ++l) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(1001 + l);
        for (int i = 0; i < lines.at(l).size(); ++i)
            line.stations.append(station(i * 10.0, lines.at(l).at(i).x(), lines.at(l).at(i).y()));
        dataset.lines.append(line);
    }
    return dataset;
}

// The defaults give a map with easting labels below, northing labels on the left and the other
// lines shown. Tests that measure the plot area depend on these sides, because the labels take
// their room out of the item's rectangle.
QJsonObject mapPage(const QString& easting = QStringLiteral("Bottom"), const QString& northing = QStringLiteral("Left"),
                    bool allLines = true, double width = 200, double height = 80)
{
    QJsonObject map = item(QStringLiteral("flightpath"), QStringLiteral("map"), 10, 10, width, height, 2);
    map = withOption(map, QStringLiteral("eastingLabels"), easting);
    map = withOption(map, QStringLiteral("northingLabels"), northing);
    map = withOption(map, QStringLiteral("showAllLines"), allLines);
    return layouttest::layout({map});
}

// The item's pixel rectangle comes from the parsed layout and is filled even when the page is
// refused. The image stays null in that case and the error holds the reason.
struct Rendered {
    QImage image;
    QRect item;
    QString error;
};

// The page name is L1001 for every call, so lineIndex alone decides which line counts as the
// page's own. The dataset is passed on as a pointer and may be null, which is how the missing
// geometry case is reached.
Rendered renderMap(const QJsonObject& document, const core::ProjectDataset* dataset, int lineIndex = 0)
{
    Rendered out;
    const ui::SectionMapLayout layout = parse(document);
    out.item = layout.items.constFirst().rect;
    const ui::SectionMapReport report = render(layout, QStringLiteral("L1001"), columnCells({0.0, 10.0, 20.0}, 10.0, 100.0, 0.0),
                                               dataset, lineIndex, {}, &out.error);
    // A null picture means that the page was refused. Returning here leaves the image null, and
    // callers test for that before they measure pixels.
    if (report.picture.isNull())
        return out;
    out.image = pageImage(report);
    return out;
}

// The box of the pixels near the colour.
QRect pixelsOf(const QImage& image, QColor colour, int tolerance = 40)
{
    // The box starts as a null rectangle, and uniting a null rectangle with another gives the
    // other one. With no matching pixel the result is therefore still empty, which the tests use
    // to say that a colour is absent.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences and must stay below the
            // tolerance. For #004477, that is 0, 68, 119, a pixel of 10, 78, 129 differs by 30 and
            // counts at the default 40, while 20, 88, 139 differs by 60 and does not.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue())
                < tolerance)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The two line colours differ by 170 + 102 + 51 = 323 in the measure of pixelsOf. Neither
// tolerance used for them here, 40 or 80, can take one line for the other.
const QColor kCurrent(QStringLiteral("#004477"));
const QColor kOther(QStringLiteral("#AAAAAA"));

TEST(ReportFlightPath, OneScaleBothWays)
{
    // A north-south line in a wide item: the line spans the plot's height only.
    const core::ProjectDataset northSouth = datasetOf({{{1000, 5000}, {1000, 5500}, {1000, 6000}}});
    const Rendered ns = renderMap(mapPage(QStringLiteral("None"), QStringLiteral("None")), &northSouth);
    ASSERT_FALSE(ns.image.isNull()) << ns.error.toStdString();
    saveShot(ns.image, QStringLiteral("report-flightpath-north-south"));
    const QRect plot = ns.item.adjusted(12, 12, -12, -12);  // no labels: 12 pixels on every side
    const QRect line = pixelsOf(ns.image, kCurrent);
    EXPECT_NEAR(line.height(), plot.height(), 6);
    // The eastings span 0 m against 1000 m of northing. If the eastings had a scale of their own,
    // this zero span would have to be stretched or divided by; with one scale the drawn width
    // stays a few pixels.
    EXPECT_LT(line.width(), 10);
    EXPECT_NEAR(line.center().x(), plot.center().x(), 3);

    // All stations on one point: a dot in the middle of the plot.
    const core::ProjectDataset point = datasetOf({{{1000, 5000}, {1000, 5000}}});
    // Both spans are 0 here, so no scale can be derived from the data. The page must still render,
    // and with the default label sides.
    const Rendered dot = renderMap(mapPage(), &point);
    ASSERT_FALSE(dot.image.isNull()) << dot.error.toStdString();
    const QRect marked = pixelsOf(dot.image, kCurrent);
    EXPECT_FALSE(marked.isEmpty());
    EXPECT_LT(marked.width(), 20);
}

TEST(ReportFlightPath, OtherLinesAndLabelSides)
{
    // L1001 runs flat at northing 5000 and L1002 rises from 5200 to 6000 over the same eastings.
    // Alone, the first line covers 1000 by 0 m; together they cover 1000 by 1000 m, so the scale
    // shows which lines were counted.
    const core::ProjectDataset survey =
        datasetOf({{{1000, 5000}, {1500, 5000}, {2000, 5000}}, {{1000, 5200}, {1500, 5600}, {2000, 6000}}});
    // Off: the other line neither shows nor widens the map; the page's line spans the width.
    const Rendered alone = renderMap(mapPage(QStringLiteral("Bottom"), QStringLiteral("Left"), false), &survey);
    ASSERT_FALSE(alone.image.isNull()) << alone.error.toStdString();
    // Rotated northing labels (the default) take 48 pixels on the left.
    const QRect plot = alone.item.adjusted(48, 12, -12, -45);
    // The search area lies 2 pixels inside the plot, so pixels on the plot's edge cannot be taken
    // for the other line.
    EXPECT_TRUE(pixelsOf(alone.image.copy(plot.adjusted(2, 2, -2, -2)), kOther, 80).isEmpty());
    // Had the hidden line been counted, the extent would be square. In a plot wider than it is
    // high, the height would then set the single scale and the page's line would end well short of
    // the full width.
    EXPECT_NEAR(pixelsOf(alone.image, kCurrent).width(), plot.width(), 6);

    const Rendered all = renderMap(mapPage(), &survey);
    ASSERT_FALSE(all.image.isNull());
    saveShot(all.image, QStringLiteral("report-flightpath-all-lines"));
    EXPECT_FALSE(pixelsOf(all.image.copy(plot.adjusted(2, 2, -2, -2)), kOther, 80).isEmpty());
    // The page's line is the emphasised one: the flat first line, or the rising second one.
    EXPECT_LT(pixelsOf(all.image, kCurrent).height(), 12);
    // Index 1 makes the rising line the page's own. It climbs 800 of the 1000 m of northing in
    // view, about four fifths of the plot's height, while the flat line stayed under 12 pixels
    // above.
    const Rendered second = renderMap(mapPage(), &survey, 1);
    EXPECT_GT(pixelsOf(second.image, kCurrent).height(), plot.height() / 2);

    // Label sides: tick labels end in " E" and " N" only where asked.
    QTemporaryDir out;
    struct Case {
        QString easting;
        QString northing;
        bool eastLabels;
        bool northLabels;
    };
    for (const Case& c : {Case{QStringLiteral("Bottom"), QStringLiteral("Left"), true, true},
                          Case{QStringLiteral("None"), QStringLiteral("None"), false, false},
                          Case{QStringLiteral("Both"), QStringLiteral("None"), true, false}}) {
        QString error;
        const ui::SectionMapReport report =
            render(parse(mapPage(c.easting, c.northing)), QStringLiteral("L1001"),
                   columnCells({0.0, 10.0, 20.0}, 10.0, 100.0, 0.0), &survey, 0, {}, &error);
        const QString pdf = out.filePath(QStringLiteral("map.pdf"));
        ui::LayoutOutputBatchWriter writer(1, 64ll << 20);
        ASSERT_TRUE(writer.writePdf(pdf, report, QStringLiteral("L1001"))) << error.toStdString();
        // The dash makes pdftotext write to standard output, where runTool picks the text up.
        const QString text = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        // Empty output counts as a missing tool only where labels are expected, since a page
        // without labels may have no text at all. The first case expects labels, so a missing tool
        // skips the test there; the skip leaves the whole test body and not just this case.
        if (text.isEmpty() && (c.eastLabels || c.northLabels))
            GTEST_SKIP() << "pdftotext is not available";
        // The pattern needs a digit and a space before the letter, so a capital E or N elsewhere
        // in the page's text does not count as a tick label.
        EXPECT_EQ(text.contains(QRegularExpression(QStringLiteral("\\d E"))), c.eastLabels) << text.toStdString();
        EXPECT_EQ(text.contains(QRegularExpression(QStringLiteral("\\d N"))), c.northLabels) << text.toStdString();
    }
}

TEST(ReportFlightPath, MissingGeometryStopsThePage)
{
    // Each station has one finite coordinate and one NaN. The line has finite eastings and finite
    // northings, yet no station with both, so checking the two columns separately would not find
    // the gap.
    const core::ProjectDataset nowhere = datasetOf({{{NAN, 5000}, {1000, NAN}}});
    const core::ProjectDataset one = datasetOf({{{1000, 5000}, {1010, 5000}}});
    struct Case {
        const core::ProjectDataset* dataset;
        int line;
        QString error;
    };
    // A null dataset and an index past the last line (3 with one line present) give the same
    // message. A line that exists but has no usable position gets its own.
    for (const Case& c : {Case{nullptr, 0, QStringLiteral("Flight path rendering requires project geometry.")},
                          Case{&one, 3, QStringLiteral("Flight path rendering requires project geometry.")},
                          Case{&nowhere, 0, QStringLiteral("No flight path geometry.")}}) {
        const Rendered r = renderMap(mapPage(), c.dataset, c.line);
        EXPECT_TRUE(r.image.isNull());
        EXPECT_EQ(r.error, c.error);
    }
}

QJsonObject contextPage(const QString& background)
{
    QJsonObject map = item(QStringLiteral("linecontextmap"), QStringLiteral("lcm"), 10, 10, 200, 60, 2);
    map = withOption(map, QStringLiteral("background"), background);
    return layouttest::layout({map});
}

// The whole report is kept, and not only an image, because the tests also read its warnings.
struct ContextRender {
    ui::SectionMapReport report;
    QString error;
};

// The default context holds no tile provider, which is enough for the background "None". The error
// is written during the render call, so it is complete when the struct is returned.
ContextRender renderContext(const QString& background, const core::ProjectDataset& dataset,
                            const ui::LayoutRenderContext& context = {})
{
    ContextRender out;
    out.report = render(parse(contextPage(background)), QStringLiteral("L1001"),
                        columnCells({0.0, 10.0, 20.0}, 10.0, 100.0, 0.0), &dataset, 0, {}, &out.error, {}, context);
    return out;
}

TEST(ReportLineContext, StationChecksStopThePage)
{
    const QString none = QStringLiteral("None");
    struct Case {
        const char* name;
        // The point's x serves twice: a station value of 20 also puts the station at easting 1020.
        // Equal station values thus share an easting, and only the northing can tell them apart.
        QList<QPointF> stations;  // (station, northing) along easting 1000 + station
        QString error;
    };
    // In the case of equal stations the last two lie 1 m apart on the map, so it is the repeated
    // value 10 that is refused and not the position. An empty error means that the page must
    // render, so stations in the order 20, 0, 10 are accepted.
    const QList<Case> cases = {
        {"a non-finite northing", {{0, 5000}, {10, NAN}, {20, 5000}},
         QStringLiteral("Line context requires finite station/map coordinates.")},
        {"one station", {{0, 5000}}, QStringLiteral("Line context requires at least two georeferenced stations.")},
        {"equal stations", {{0, 5000}, {10, 5000}, {10, 5001}},
         QStringLiteral("Line context requires distinct station values.")},
        {"stations out of order", {{20, 5000}, {0, 5000}, {10, 5000}}, QString()},
    };
    for (const Case& c : cases) {
        core::ProjectDataset dataset;
        core::Line line;
        line.name = QStringLiteral("L1001");
        for (const QPointF& p : c.stations)
            line.stations.append(station(p.x(), 1000.0 + p.x(), p.y()));
        dataset.lines.append(line);
        const ContextRender r = renderContext(none, dataset);
        EXPECT_EQ(r.error, c.error) << c.name;
        // The picture is null exactly when an error is expected, so a refused page never comes
        // with a partial picture.
        EXPECT_EQ(r.report.picture.isNull(), !c.error.isEmpty()) << c.name;
    }
}

TEST(ReportLineContext, BackgroundComesFromTheProvider)
{
    core::ProjectDataset dataset = datasetOf({{{1000, 5000}, {1010, 5001}, {1020, 5003}}});
    // A stored direction of length 0 gives way to the first and last stations.
    core::Line& line = dataset.lines[0];
    line.hasStationFrame = true;
    line.stationOriginEast = 1000;
    line.stationOriginNorth = 5000;
    line.stationDirectionEast = 0;
    line.stationDirectionNorth = 0;

    // "None" needs no provider; any other background does.
    EXPECT_TRUE(renderContext(QStringLiteral("None"), dataset).error.isEmpty());
    EXPECT_EQ(renderContext(QStringLiteral("Current XYZ source"), dataset).error,
              QStringLiteral("Line context requires an enabled XYZ source captured by the exporter."));

    int calls = 0;
    QSize asked;
    ui::LayoutRenderContext context;
    // This provider succeeds without adding a tile. Success with no tiles is a valid answer: the
    // page renders, and the notes turn up as warnings. The counter and the size are captured by
    // reference and read after the render.
    context.tileProvider = [&](const QRectF& map, const QSize& size, bool, QList<ui::MapTile>* tiles,
                               QList<QString>* notes, QString*) {
        ++calls;
        asked = size;
        EXPECT_TRUE(map.isValid());
        Q_UNUSED(tiles);
        *notes << QStringLiteral("Zoom 15 used.") << QStringLiteral("2 tiles missing.");
        return true;
    };
    const ContextRender noted = renderContext(QStringLiteral("Current XYZ source"), dataset, context);
    ASSERT_TRUE(noted.error.isEmpty()) << noted.error.toStdString();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(asked.isEmpty());
    // Each note becomes one warning, in the provider's order and with the line name in front.
    EXPECT_EQ(noted.report.warnings,
              (QStringList{QStringLiteral("L1001: Zoom 15 used."), QStringLiteral("L1001: 2 tiles missing.")}));

    // A tile over the whole map is drawn behind the line.
    context.tileProvider = [](const QRectF& map, const QSize& size, bool, QList<ui::MapTile>* tiles, QList<QString>*,
                              QString*) {
        ui::MapTile tile;
        // The tile reaches 50 map units past the requested area on each side, so it covers the map
        // whatever part of it is drawn. In a QRectF the bottom is the larger y, which is why the
        // image's top corners are taken from the bottom of the bounds.
        tile.bounds = map.adjusted(-50, -50, 50, 50);
        tile.topLeft = tile.bounds.bottomLeft();  // north up: the image's top is the larger northing
        tile.topRight = tile.bounds.bottomRight();
        tile.bottomRight = tile.bounds.topRight();
        tile.bottomLeft = tile.bounds.topLeft();
        QPixmap image(size);
        image.fill(QColor(120, 200, 120));
        tile.image = image;
        tiles->append(tile);
        return true;
    };
    const ContextRender tiled = renderContext(QStringLiteral("Current XYZ source"), dataset, context);
    ASSERT_FALSE(tiled.report.picture.isNull()) << tiled.error.toStdString();
    const QImage page = pageImage(tiled.report);
    saveShot(page, QStringLiteral("report-line-context"));
    EXPECT_FALSE(pixelsOf(page, QColor(120, 200, 120), 30).isEmpty());

    // A failing provider stops the page with its own text; a tile without an image too.
    context.tileProvider = [](const QRectF&, const QSize&, bool, QList<ui::MapTile>*, QList<QString>*, QString* error) {
        *error = QStringLiteral("Export cancelled.");
        return false;
    };
    EXPECT_EQ(renderContext(QStringLiteral("Current XYZ source"), dataset, context).error,
              QStringLiteral("Export cancelled."));
    context.tileProvider = [](const QRectF&, const QSize&, bool, QList<ui::MapTile>* tiles, QList<QString>*, QString*) {
        // The provider reports success here, so the refusal has to come from the check of the
        // returned tiles and not from the return value.
        tiles->append(ui::MapTile{});
        return true;
    };
    EXPECT_EQ(renderContext(QStringLiteral("Current XYZ source"), dataset, context).error,
              QStringLiteral("LCM tile preparation returned an incomplete background."));
}

}  // namespace
