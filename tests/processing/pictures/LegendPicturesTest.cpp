/*
 * Writes legends, histograms and an RGB key as SVG files and renders them to PNG pictures for a
 * person to look at. The first test checks that each writer succeeds and that Qt can load its
 * file; how the result looks is left to the pictures. The second test reads the SVG text back and
 * measures the axis labels, so overlaps are caught without looking. Both pass their files to the
 * same renderer, which saves pictures only when a screenshot folder is set.
 */
#include "processing/LegendFiles.h"
#include "processing/RgbCompositeLegend.h"

#include "common/Screenshot.h"
#include "export/ColourBarTicks.h"
#include "heatmap/ColourTable.h"

#include <QDir>
#include <QRegularExpression>
#include <QFontMetricsF>
#include <QFont>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace processing;

// Renders the SVG file at its own size (scaled up for reading) into the screenshot folder.
void renderPicture(const QString& svgPath, const QString& name)
{
    // An ASSERT here leaves just this helper: the test is marked as failed, but the calling code
    // goes on to its next picture.
    QSvgRenderer renderer(svgPath);
    ASSERT_TRUE(renderer.isValid()) << svgPath.toStdString();
    const QSize size = renderer.defaultSize() * 2;
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has undefined contents, and the SVG may leave parts of its area unpainted, so
    // the background is filled first.
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    // The check comes after rendering, so runs without a screenshot folder still load and draw the
    // file.
    const QString folder = testsupport::screenshotDir();
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    ASSERT_TRUE(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

// Log-normal apparent conductivities: most values low, a long tail of conductors.
QList<double> skewedValues()
{
    // The fixed seed makes runs repeatable with one standard library. The standard doesn't fix the
    // algorithm of lognormal_distribution, so another library may give other values; don't compare
    // exact numbers.
    std::mt19937_64 random(46);
    std::lognormal_distribution<double> distribution(1.5, 0.8);
    QList<double> values;
    for (int i = 0; i < 200000; ++i)
        values.append(distribution(random));
    return values;
}

TEST(LegendPictures, LegendsHistogramsAndRgbKey)
{
    QTemporaryDir dir;
    const LutColourTable colours = heatmap::buildDefaultColourTable();
    ASSERT_EQ(colours.size(), 256);
    const QList<double> values = skewedValues();
    const double lo = 0.0;
    // The median of the values is about 4.5 and a little under 1% of them lie above 30, so the
    // range cuts off the far end of the tail.
    const double hi = 30.0;
    QString error;

    const QString horizontal = dir.filePath("h.svg");
    // The 1 after the label gives the horizontal legend and the 0 further down the vertical one.
    // The flag passed for the ticks is false here and true for the equalised colours, so the ticks
    // are computed to suit the colours they stand beside.
    ASSERT_TRUE(writeLegendSvg(horizontal, colours, lo, hi, QStringLiteral("Conductivity"), 1,
                               exporting::computeColourBarTickValues(values, lo, hi, false, 5), &error,
                               QStringLiteral("L1020 conductivity"), QStringLiteral("mS/m")));
    renderPicture(horizontal, QStringLiteral("legend-horizontal"));
    const QString vertical = dir.filePath("v.svg");
    ASSERT_TRUE(writeLegendSvg(vertical, colours, lo, hi, QStringLiteral("Conductivity"), 0,
                               exporting::computeColourBarTickValues(values, lo, hi, true, 5), &error,
                               QStringLiteral("Equalised"), QStringLiteral("mS/m")));
    renderPicture(vertical, QStringLiteral("legend-vertical-quantile"));

    const QString linear = dir.filePath("hl.svg");
    ASSERT_TRUE(writeHistogramSvg(linear, values, colours, lo, hi, {}, false, &error, QStringLiteral("L1020 linear"), {}));
    renderPicture(linear, QStringLiteral("histogram-linear"));
    const QString equalised = dir.filePath("he.svg");
    ASSERT_TRUE(writeHistogramSvg(equalised, values, colours, lo, hi, {}, true, &error, QStringLiteral("L1020 equalised"), {}));
    renderPicture(equalised, QStringLiteral("histogram-equalised"));

    const QString rgb = dir.filePath("rgb.svg");
    // The three value lists may differ in length: five for the first channel, three for the other
    // two.
    ASSERT_TRUE(writeRgbCompositeLegendSvg(rgb, {0, 25, 50, 75, 100}, {0.1, 1.2, 2.4}, {-3, 0, 3}, QStringLiteral("Ch 05"),
                                           QStringLiteral("Ch 12"), QStringLiteral("Ch 20"), false, &error, {}));
    renderPicture(rgb, QStringLiteral("rgb-composite-key"));
}


// The axis labels of a narrow range, measured in the font a viewer draws them with: neighbours
// never touch.
TEST(LegendPictures, HistogramAxisLabelsNeverTouch)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("narrow.svg");
    QString error;
    ASSERT_TRUE(writeHistogramSvg(path, {195.936, 200.0, 213.848}, {qRgb(0, 0, 0)}, 195.936, 213.848, {}, false,
                                  &error, QStringLiteral("narrow"), {}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Picks the axis labels out by their height, y=246, and captures position, anchor and text. It
    // depends on the order of the attributes in the written SVG, so a change there has to be made
    // here too.
    const QRegularExpression label(QStringLiteral("<text x=\"([0-9.]+)\" y=\"246\" text-anchor=\"(\\w+)\"[^>]*>([^<]*)<"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    // DejaVu Sans is clearly wider than Arial, so labels that just fit in one may collide in the
    // other.
    for (const char* family : {"Arial", "DejaVu Sans"}) {
        font.setFamily(QString::fromLatin1(family));
        const QFontMetricsF metrics(font);
        // Far to the left of the picture, so that the first label passes.
        double previousRight = -1e9;
        int count = 0;
        for (auto it = label.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const double x = m.captured(1).toDouble();
            const double width = metrics.horizontalAdvance(m.captured(3));
            const QString anchor = m.captured(2);
            // Turns the anchor into a left edge. With x = 100 and a width of 40, "start" gives
            // 100, "end" gives 60 and "middle" gives 80.
            const double left = anchor == "start" ? x : anchor == "end" ? x - width : x - width / 2;
            // Needs a gap of more than 2 units: after a right edge at 140, the next label must
            // start beyond 142. This relies on the labels standing in the file from left to right.
            EXPECT_GT(left, previousRight + 2.0) << family << " " << m.captured(3).toStdString();
            previousRight = left + width;
            ++count;
        }
        // Without this count the loop would pass when the pattern matches nothing.
        EXPECT_EQ(count, 5);
    }
    renderPicture(path, QStringLiteral("histogram-narrow-range"));
}

}  // namespace
