// Pictures of the plan-map widgets and the station CDI panel with a generated survey imported
// through the real import: survey lines, samples coloured by conductivity, tiles and overlays.

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "core/StationSeries.h"
#include "heatmap/ColourTable.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "heatmap/widgets/StationCdiWidget.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using heatmap::PlanMapRasterWidget;
using Path = PlanMapRasterWidget::Path;

namespace {

constexpr int kDepthLayer = 12;  // about 60 m below ground

// What the pictures need from one imported survey. The value range starts inverted, so the first
// sample sets both ends.
struct PictureSurvey {
    QList<Path> lines;
    QList<heatmap::HeatmapCell> samples;
    QRectF bounds;
    double valueMin = INFINITY, valueMax = -INFINITY;
    core::Station station;  // one station in the middle of the survey
};

// Built on the first call and then shared by the tests, as importing 40 lines is slow. A failed
// import returns an empty survey instead of stopping, and the fixture's SetUp turns that into a
// test failure.
const PictureSurvey& plan()
{
    static const PictureSurvey p = [] {
        static QTemporaryDir dir;
        testsupport::SurveyProjectOptions options;
        options.lines = 40;
        options.stations = 300;
        options.components = 1;
        options.gates = 20;
        const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(dir.path(), options);
        PictureSurvey out;
        if (!survey.ok)
            return out;
        double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        for (const core::Line& line : survey.dataset.lines) {
            Path path;
            for (const core::Station& s : line.stations) {
                // Path and bounds take in each station before the value is checked, so a station
                // without a usable value leaves a gap in the samples but none in the line.
                path.append({s.easting, s.northing});
                x0 = std::min(x0, s.easting);
                x1 = std::max(x1, s.easting);
                y0 = std::min(y0, s.northing);
                y1 = std::max(y1, s.northing);
                // Written as a negated comparison so that NaN is turned away together with zero
                // and negative values, none of which has a usable logarithm.
                if (s.layers.size() <= kDepthLayer || !(s.layers[kDepthLayer].value > 0.0))
                    continue;
                const double v = std::log10(s.layers[kDepthLayer].value);
                // A cell of 40 × 40 centred on the station.
                out.samples.append({s.easting, s.northing, 40.0, 40.0, v, false});
                out.valueMin = std::min(out.valueMin, v);
                out.valueMax = std::max(out.valueMax, v);
            }
            out.lines.append(path);
        }
        // The smallest northing goes into top() and the largest into bottom(), the reverse of how
        // the map looks on screen; the code below relies on this.
        out.bounds = QRectF(QPointF(x0, y0), QPointF(x1, y1));
        const core::Line& middle = survey.dataset.lines.at(survey.dataset.lines.size() / 2);
        out.station = middle.stations.at(middle.stations.size() / 2);
        return out;
    }();
    return p;
}

// Sets the size and delivers the resize event at once, which Qt would otherwise hold back until
// the widget is shown. A template, so it also takes a plain panel.
template <typename W>
void sized(W& w, int width, int height)
{
    w.resize(width, height);
    QResizeEvent event(QSize(width, height), QSize(width, height));
    QCoreApplication::sendEvent(&w, &event);
}

// A shaded-relief style tile: smooth terrain colours, a creek and a track.
QPixmap terrainTile(int column, int row)
{
    QImage image(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            // Coordinates run on from tile to tile, so the terrain meets without a seam: the last
            // pixel of column 0 is at 255/512 and the first of column 1 at 256/512.
            const double u = (column * 256 + x) / 512.0, v = (row * 256 + y) / 512.0;
            const double h = 0.5 + 0.25 * std::sin(6.1 * u + 2.0 * std::cos(4.3 * v)) + 0.15 * std::cos(9.7 * v - 3.1 * u)
                + 0.05 * std::sin(31.0 * u * v);
            const double shade = 0.85 + 0.15 * std::cos(6.1 * u + 1.3);
            const int r = std::clamp(int((150 + 70 * h) * shade), 0, 255);
            const int g = std::clamp(int((165 + 40 * h) * shade), 0, 255);
            const int b = std::clamp(int((120 + 30 * h) * shade), 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath creek;
    // The creek starts at -10 and ends at 270, both outside the 256 pixels, so it crosses the tile
    // from edge to edge. Its course depends on row and column, which makes the four tiles easy to
    // tell apart.
    creek.moveTo(-10, 40 + 60 * row);
    creek.cubicTo(80, 120 - 30 * column, 160, 60 + 40 * row, 270, 190 - 20 * column);
    p.setPen(QPen(QColor(70, 120, 190), 3.0));
    p.drawPath(creek);
    p.setPen(QPen(QColor(240, 230, 200), 2.0, Qt::DashLine));
    p.drawLine(QPointF(30 + 50 * column, -5), QPointF(200 - 30 * row, 265));
    return QPixmap::fromImage(image);
}

// Four square tiles, two by two, covering the area around its centre.
QList<ui::MapTile> tilesOver(const QRectF& area)
{
    QList<ui::MapTile> tiles;
    // Half of the longer side, so the two by two square covers the area in both directions. An
    // area of 1000 × 600 gets tiles of 500, with 200 spare above and below.
    const double size = std::max(area.width(), area.height()) / 2.0;
    const QPointF origin = area.center() - QPointF(size, size);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) {
            // Row 0 is the upper row on the map, and y grows upwards, so it gets the larger y.
            const QRectF b(origin.x() + column * size, origin.y() + (1 - row) * size, size, size);
            ui::MapTile t;
            t.zoom = 14;
            t.column = column;
            t.row = row;
            t.bounds = b;
            // bottom() is the largest y, so the upper corners of the image are tied to it; taking
            // top() here would turn the tile upside down.
            t.topLeft = {b.left(), b.bottom()};
            t.topRight = {b.right(), b.bottom()};
            t.bottomRight = {b.right(), b.top()};
            t.bottomLeft = {b.left(), b.top()};
            t.image = terrainTile(column, row);
            tiles.append(t);
        }
    return tiles;
}

// A point at fractions of the rectangle, with fy counted from the smallest y, so 0.9 lies near the
// upper edge of the map.
QPointF at(const QRectF& b, double fx, double fy)
{
    return {b.left() + fx * b.width(), b.top() + fy * b.height()};
}

class PlanPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops each test here when the shared survey failed to import or lost too many samples:
        // 40 lines of 300 stations offer 12000, and more than 10000 must be usable.
        ASSERT_EQ(plan().lines.size(), 40);
        ASSERT_GT(plan().samples.size(), 40 * 250);
    }
};

TEST_F(PlanPictures, PlanMapWithTilesSamplesAndOverlays)
{
    const PictureSurvey& p = plan();
    PlanMapRasterWidget w;
    sized(w, 1200, 800);
    w.setCells(p.samples, p.valueMin, p.valueMax, 0.0);
    const QRectF b = w.dataBounds();
    w.setViewRect(b.adjusted(-b.width() * 0.05, -b.height() * 0.05, b.width() * 0.05, b.height() * 0.05), false, 0);
    w.setLinePaths(p.lines);
    // The tiles are laid out over the view, so this has to come after setViewRect.
    w.setMapTiles(tilesOver(w.viewRect()), 0.7);
    w.setTileAttribution(QStringLiteral("Tiles © Example Mapping contributors, imagery © Survey Office"),
                         QStringLiteral("https://example.org/copyright"));
    w.setGridOverlayVisible(true);
    w.setMarkerStyle(9.0, QColor(255, 235, 59), true);
    const QList<PlanMapRasterWidget::Marker> markers = {{at(b, 0.22, 0.30), QStringLiteral("DH-01")},
                                                        {at(b, 0.48, 0.55), QStringLiteral("DH-02")},
                                                        {at(b, 0.74, 0.72), QStringLiteral("DH-03")}};
    w.setMarkers(markers);
    // Joins the three markers in order, as one path through their positions.
    w.setMarkerPaths({{markers[0].position, markers[1].position, markers[2].position}});
    PlanMapRasterWidget::VectorOverlay tenement;
    tenement.colour = QColor(255, 140, 0);
    // The first corner is repeated at the end to close the outline, as in the overlay shape below.
    tenement.paths = {{at(b, 0.1, 0.1), at(b, 0.6, 0.05), at(b, 0.9, 0.4), at(b, 0.7, 0.9), at(b, 0.15, 0.8),
                       at(b, 0.1, 0.1)}};
    for (int i = 0; i < 12; ++i)
        tenement.points.append(at(b, 0.3 + 0.04 * i, 0.35 + 0.25 * std::sin(i * 0.9) * 0.5));
    w.setVectorOverlays({tenement});
    w.setOverlayShapes({{at(b, 0.55, 0.2), at(b, 0.8, 0.25), at(b, 0.85, 0.45), at(b, 0.6, 0.4), at(b, 0.55, 0.2)}});
    EXPECT_EQ(w.linePaths().size(), 40);
    EXPECT_TRUE(w.hasContent());
    EXPECT_EQ(w.markers().size(), 3);
    EXPECT_FALSE(w.mapTiles().isEmpty());
    EXPECT_EQ(w.vectorOverlays().size(), 1);
    testsupport::saveScreenshot(&w, "plan-map-survey");
}

TEST_F(PlanPictures, UniformGridWithLinePaths)
{
    // Samples binned onto a regular grid and gaps filled from neighbours, as a gridded product.
    const PictureSurvey& p = plan();
    // The row count follows the shape of the survey so that grid cells come out nearly square: an
    // area twice as wide as high gets 120 rows for 240 columns.
    const int cols = 240, rows = int(std::ceil(cols * p.bounds.height() / p.bounds.width()));
    QList<double> sum(cols * rows, 0.0);
    QList<int> count(cols * rows, 0);
    for (const heatmap::HeatmapCell& c : p.samples) {
        // A sample on the right-hand bound works out at exactly 240, one past the end, and is put
        // back into column 239.
        const int i = std::clamp(int((c.x - p.bounds.left()) / p.bounds.width() * cols), 0, cols - 1);
        // Counted down from the largest y, because row 0 of the image is the upper edge.
        const int j = std::clamp(int((p.bounds.bottom() - c.y) / p.bounds.height() * rows), 0, rows - 1);
        sum[j * cols + i] += c.value;
        ++count[j * cols + i];
    }
    // Each pass fills the empty cells that touch a filled one, so the filled area grows by one
    // cell and gaps more than 12 cells from any sample stay open.
    for (int pass = 0; pass < 12; ++pass) {
        // New values go into copies. Written in place, a cell filled in this pass would feed the
        // next one, and the fill would smear along the loop's direction.
        QList<double> s2 = sum;
        QList<int> c2 = count;
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i) {
                if (count[j * cols + i])
                    continue;
                double acc = 0.0;
                int n = 0;
                for (int dj = -1; dj <= 1; ++dj)
                    for (int di = -1; di <= 1; ++di) {
                        const int ii = i + di, jj = j + dj;
                        if (ii >= 0 && jj >= 0 && ii < cols && jj < rows && count[jj * cols + ii]) {
                            // Averages the neighbours' means, not their sums, so a cell holding
                            // many samples weighs no more than one holding a single sample.
                            acc += sum[jj * cols + ii] / count[jj * cols + ii];
                            ++n;
                        }
                    }
                if (n) {
                    s2[j * cols + i] = acc / n;
                    // A count of one keeps sum divided by count equal to the filled value in later
                    // passes and when colouring.
                    c2[j * cols + i] = 1;
                }
            }
        sum = s2;
        count = c2;
    }
    const QList<QRgb> table = heatmap::buildDefaultColourTable();
    QImage grid(cols, rows, QImage::Format_ARGB32);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            if (!count[j * cols + i]) {
                // Cells still empty are left transparent instead of taking the lowest colour,
                // which would read as a measured value.
                grid.setPixel(i, j, qRgba(0, 0, 0, 0));
                continue;
            }
            const double t = (sum[j * cols + i] / count[j * cols + i] - p.valueMin) / (p.valueMax - p.valueMin);
            // Adding 0.5 rounds to the nearest entry, and the clamp keeps rounding errors at the
            // ends inside the table. With 256 entries, t = 0.5 gives 127.5 + 0.5, entry 128.
            grid.setPixel(i, j, table.at(std::clamp(int(t * (table.size() - 1) + 0.5), 0, int(table.size()) - 1)));
        }

    heatmap::UniformGridPlanMapRasterWidget w;
    sized(w, 1000, 700);
    w.setBackgroundColours(QColor(58, 62, 70), QColor(36, 38, 44));
    // The largest y is passed before the smallest, to match a grid whose row 0 holds the largest
    // y.
    w.setRasterImage(grid, p.bounds.left(), p.bounds.right(), p.bounds.bottom(), p.bounds.top(), 0.0);
    w.setLinePaths(p.lines);
    w.setLineColour(QColor(20, 20, 20, 150));
    w.setGridOverlayVisible(true);
    w.setMapTiles(tilesOver(p.bounds), 1.0);  // never drawn by this widget
    w.setWhiteBackground(true);
    EXPECT_TRUE(w.hasContent());
    testsupport::saveScreenshot(&w, "plan-map-uniform-grid");
}

TEST_F(PlanPictures, DialogPreview)
{
    const PictureSurvey& p = plan();
    ui::PlanMapPreviewWidget w;
    sized(w, 520, 340);
    w.setObjectName(QStringLiteral("ImportLineSummaryMapView"));
    w.setBackgroundColours(QColor(44, 48, 56), QColor(30, 32, 38));
    w.setCells(p.samples, p.valueMin, p.valueMax, 0.0);
    // Hides the raster only: the cells still give the bounds and still count as content, as the
    // check below expects.
    w.setRasterOverlayHidden(true);
    w.setLinePaths(p.lines);
    w.show();
    EXPECT_TRUE(w.hasContent());
    EXPECT_EQ(w.linePaths().size(), p.lines.size());
    testsupport::saveScreenshot(&w, "plan-map-preview");
    const QRectF view = w.viewRect(), data = w.dataBounds();
    // The tolerance takes up rounding where the fitted view touches the edge of the data exactly.
    EXPECT_TRUE(view.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(data))
        << view.left() << " " << view.top() << " " << view.width() << " " << view.height() << " / " << data.left()
        << " " << data.top() << " " << data.width() << " " << data.height();
}

TEST_F(PlanPictures, StationCdiPanelWithDiagnostics)
{
    const core::Station& s = plan().station;
    ASSERT_EQ(s.layers.size(), 30);
    // Depths below the station's ground level, values as log10 conductivity.
    const double ground = s.layers.first().top;
    QList<ui::DepthLayer> layers;
    // A value without a logarithm becomes NAN instead of being left out, so the layers keep their
    // numbering and the table its 30 rows.
    for (const core::CdiLayer& l : s.layers)
        layers.append({ground - l.top, ground - l.bottom, l.value > 0.0 ? std::log10(l.value) : NAN});

    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    // The panel owns both children through Qt's parent link and deletes them when it goes out of
    // scope.
    auto* column = new ui::StationCdiWidget(&panel);
    auto* table = new ui::CdiDiagnosticsTable(&panel);
    // The stretch factors share the spare height 3 to 2 between the column and the table.
    layout->addWidget(column, 3);
    layout->addWidget(table, 2);
    // On the log scale, -3 to -1 spans 0.001 to 0.1 S/m.
    column->setColourMapping(heatmap::buildDefaultColourTable(), -3.0, -1.0, true,
                             QStringLiteral("log10 S/m"));
    column->setLayers(layers, ground);

    core::StationSeries index, spread, slope;
    index.name = QStringLiteral("DOI_index");
    spread.name = QStringLiteral("DOI_range");
    slope.name = QStringLiteral("DOI_slope");
    for (int i = 0; i < layers.size(); ++i) {
        const double depth = (layers[i].top + layers[i].bottom) / 2.0;
        // The first number of each sample is the layer's index and not its depth, so a value can
        // be matched to its layer.
        index.samples.append({double(i), 0.02 * std::exp(depth / 55.0)});
        spread.samples.append({double(i), 0.05 + 0.9 * (1.0 - std::exp(-depth / 120.0))});
        // The slope stops after layer 25 and has no samples for the last four, so the table is
        // also filled from a series shorter than the layers and must still show 30 rows.
        if (i < 26)
            slope.samples.append({double(i), 1.8 * std::exp(-depth / 80.0)});
    }
    ui::fillCdiDiagnosticsTable(table, {index, spread, slope}, layers);
    sized(panel, 460, 900);
    panel.show();
    // isHidden() tells whether the table itself was hidden, so this checks that filling it with
    // data left it on display.
    EXPECT_FALSE(table->isHidden());
    EXPECT_EQ(table->rowCount(), 30);
    testsupport::saveScreenshot(&panel, "station-cdi-panel");
}

}  // namespace
