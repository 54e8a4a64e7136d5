#include "PageTestSupport.h"

#include "report/widgets/ReportOutput.h"
#include "report/widgets/ReportPlots.h"

#include <qcustomplot.h>

using namespace pagetest;

namespace {

// A page of the given items over the shared survey line's cells, rasterised.
QImage renderItems(const QList<QJsonObject>& items, int dpi = 150, bool drawBounds = false, QString* error = nullptr)
{
    QJsonObject document = layouttest::layout({}, 100, 80, dpi);
    QJsonArray array;
    for (const QJsonObject& i : items)
        array.append(i);
    document.insert(QStringLiteral("items"), array);
    document = withPage(document, QStringLiteral("drawBounds"), drawBounds);
    QString message;
    const ui::SectionMapReport report = render(parse(document), QStringLiteral("1001"), SurveyLine::shared().cells(),
                                               nullptr, -1, {}, error ? error : &message);
    return ui::renderReportImage(report);
}

QJsonObject textItem(const QString& text, double fontSize, const QString& align = QStringLiteral("left"))
{
    QJsonObject t = item(QStringLiteral("text"), QStringLiteral("t"), 10, 10, 80, 40);
    t.insert(QStringLiteral("text"), text);
    t.insert(QStringLiteral("fontSize"), fontSize);
    t.insert(QStringLiteral("align"), align);
    return t;
}

// Rows (or columns) of the image that hold any dark pixel.
QRect inkBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST(SectionMapPageItems, TextSizeFollowsTheDpi)
{
    // "H" at 12 pt: 50 pixels of font at 300 dpi, 25 at 150 dpi; a cap height is ~0.72 of it.
    const QRect at300 = inkBounds(renderItems({textItem(QStringLiteral("H"), 12)}, 300));
    const QRect at150 = inkBounds(renderItems({textItem(QStringLiteral("H"), 12)}, 150));
    EXPECT_NEAR(at300.height(), 0.72 * 50, 3);
    EXPECT_NEAR(at150.height(), 0.72 * 25, 2);

    // "Center" is not "center": drawn from the left edge. The exact word centres.
    const int left = QRect(QPoint(0, 0), QSize(1, 1)).left() + int(std::round(10 * 150 / 25.4));
    const QRect centred = inkBounds(renderItems({textItem(QStringLiteral("Title"), 12, QStringLiteral("center"))}));
    const QRect capital = inkBounds(renderItems({textItem(QStringLiteral("Title"), 12, QStringLiteral("Center"))}));
    EXPECT_LE(capital.left() - left, 4);
    EXPECT_NEAR(centred.center().x(), left + int(std::round(80 * 150 / 25.4)) / 2, 4);
}

TEST(SectionMapPageItems, ImagesKeepTheirAspect)
{
    // A 4:1 red image in a tall item: centred with white bands above and below.
    QJsonObject logo = item(QStringLiteral("image"), QStringLiteral("logo"), 20, 10, 40, 60);
    logo.insert(QStringLiteral("src"), logoDataUrl(200, 50, Qt::red, Qt::red));
    QImage page = renderItems({logo});
    saveShot(page, QStringLiteral("section-map-page-image"));
    const QRect rect(int(std::round(20 * 150 / 25.4)), int(std::round(10 * 150 / 25.4)), int(std::round(40 * 150 / 25.4)),
                     int(std::round(60 * 150 / 25.4)));
    const int bandHeight = rect.width() / 4;
    EXPECT_EQ(page.pixelColor(rect.center()), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(rect.center().x(), rect.center().y() - bandHeight / 2 - 3), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(rect.center().x(), rect.center().y() + bandHeight / 2 + 3), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(rect.left() + 1, rect.center().y()), QColor(Qt::red));

    logo.insert(QStringLiteral("preserveAspect"), false);
    page = renderItems({logo});
    EXPECT_EQ(page.pixelColor(rect.center().x(), rect.top() + 2), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(rect.center().x(), rect.bottom() - 2), QColor(Qt::red));
}

// The report's disc markers cover what QCustomPlot's own discs cover: the same circles at the
// same points, a count that is not a multiple of a path's share, a gap at a missing value.
TEST(SectionMapPageItems, DiscGraphsMatchQCustomPlotDiscs)
{
    const auto draw = [](bool own, double size) {
        QCustomPlot plot;
        plot.xAxis->setRange(0, 40);
        plot.yAxis->setRange(0, 10);
        const QColor colour(QStringLiteral("#1f77b4"));
        QCPGraph* graph = own ? ui::addDiscGraph(plot.xAxis, plot.yAxis, colour, size) : plot.addGraph();
        if (!own)
            graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour, size));
        graph->setLineStyle(QCPGraph::lsNone);
        for (int i = 0; i < 37; ++i)
            graph->addData(i + 1, i == 20 ? qQNaN() : 5 + 3 * std::sin(i * 0.7));
        const QPicture picture = ui::renderPlotToPicture(plot, QSize(400, 200));
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.drawPicture(0, 0, picture);
        painter.end();
        return image;
    };
    for (const double size : {3.0, 5.0}) {
        SCOPED_TRACE(size);
        const QImage theirs = draw(false, size), ours = draw(true, size);
        qint64 both = 0, onlyTheirs = 0, onlyOurs = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 400; ++x) {
                // Marker pixels: well coloured, not an axis or its labels (grey and black).
                const auto marker = [x, y](const QImage& image) {
                    const QRgb c = image.pixel(x, y);
                    return qBlue(c) - qRed(c) > 60;
                };
                const bool a = marker(theirs), b = marker(ours);
                both += a && b;
                onlyTheirs += a && !b;
                onlyOurs += b && !a;
            }
        }
        // Every disc of theirs is covered; ours are no more than a rim larger (antialiased round
        // caps are a little fuller than a stroked ellipse).
        ASSERT_GT(both, 36 * size * size);
        EXPECT_LT(double(onlyTheirs) / double(both), 0.05) << onlyTheirs << " of " << both;
        EXPECT_LT(double(onlyOurs) / double(both), 0.25) << onlyOurs << " of " << both;
    }
}

TEST(SectionMapPageItems, OrderAndBounds)
{
    // Two overlapping images of equal z: the later one in the file is on top. A higher z wins.
    QJsonObject first = item(QStringLiteral("image"), QStringLiteral("a"), 10, 10, 40, 40, 2);
    first.insert(QStringLiteral("src"), logoDataUrl(40, 40, Qt::red, Qt::red));
    first.insert(QStringLiteral("preserveAspect"), false);
    QJsonObject second = with(first, QStringLiteral("id"), QStringLiteral("b"));
    second.insert(QStringLiteral("src"), logoDataUrl(40, 40, Qt::blue, Qt::blue));
    second.insert(QStringLiteral("x"), 30);
    const QPoint overlap(int(std::round(40 * 150 / 25.4)), int(std::round(30 * 150 / 25.4)));
    EXPECT_EQ(renderItems({first, second}).pixelColor(overlap), QColor(Qt::blue));
    EXPECT_EQ(renderItems({with(first, QStringLiteral("z"), 3), second}).pixelColor(overlap), QColor(Qt::red));

    // The bounds outline lies on the item's last column and row, over the item itself.
    const QImage bounded = renderItems({first}, 150, true);
    saveShot(bounded, QStringLiteral("section-map-page-bounds"));
    const QRect rect(int(std::round(10 * 150 / 25.4)), int(std::round(10 * 150 / 25.4)), int(std::round(40 * 150 / 25.4)),
                     int(std::round(40 * 150 / 25.4)));
    int redOnEdge = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const QColor c = bounded.pixelColor(rect.right(), y);
        redOnEdge += c == QColor(0xd0, 0, 0);
        EXPECT_EQ(bounded.pixelColor(rect.right() + 1, y), QColor(Qt::white)) << y;
    }
    EXPECT_GT(redOnEdge, rect.height() / 3);
    EXPECT_EQ(bounded.pixelColor(rect.right() - 1, rect.center().y()), QColor(Qt::red));
}

// DOI shading of the survey line's section, from the page written as a PDF read back at 50 dpi.
class SectionMapPageDoi : public ::testing::Test {
protected:
    QTemporaryDir out;

    QImage pageFor(const QString& mode, const QList<QPointF>& doi, QString* error)
    {
        SurveyLine& survey = SurveyLine::shared();
        QJsonObject section = item(QStringLiteral("section"), QStringLiteral("cdi"), 10, 10, 277, 190, 2);
        section = withOption(section, QStringLiteral("histogramGlobal"), false);
        section = withOption(section, QStringLiteral("doiMode"), mode);
        const ui::SectionMapReport report = render(parse(layouttest::layout({section})), QStringLiteral("L1001"),
                                                   survey.cells(), &survey.dataset, 0, doi, error);
        if (report.picture.isNull())
            return {};
        const QString pdf = out.filePath(mode + QStringLiteral(".pdf"));
        QFile file(pdf);
        file.open(QIODevice::WriteOnly);
        ui::writeLayoutPdf(&file, report);
        file.close();
        const QString prefix = out.filePath(mode);
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), pdf, prefix});
        return QImage(prefix + QStringLiteral(".png"));
    }
};

TEST_F(SectionMapPageDoi, BelowTheDoiIsBlankOrFaded)
{
    SurveyLine& survey = SurveyLine::shared();
    // The DOI at mid-depth: 150 m below the ground of each station.
    QList<QPointF> doi;
    for (const core::Station& s : survey.line().stations)
        doi.append(QPointF(s.station, s.rl - 150.0));
    QString error;
    const QImage off = pageFor(QStringLiteral("Off"), {}, &error);
    ASSERT_FALSE(off.isNull()) << error.toStdString();
    const QImage noData = pageFor(QStringLiteral("NoData"), doi, &error);
    const QImage fade = pageFor(QStringLiteral("Fade"), doi, &error);
    saveShot(fade, QStringLiteral("section-map-page-doi-fade"));
    saveShot(noData, QStringLiteral("section-map-page-doi-nodata"));

    // The plot area at 50 dpi: the item 10..287 x 10..200 mm less the axis margins.
    const double px = 50 / 25.4;
    const QRect area(int(10 * px) + 70 / 3 + 2, int(10 * px) + 4, int(277 * px) - 78 / 3 - 4, int(190 * px) - 30);
    EXPECT_GE(inkShare(off, area), 0.9);
    // Deep in the section, well below the DOI: blank with NoData, lighter than the cells with Fade.
    const QRect deep(area.left() + 5, area.bottom() - 25, area.width() - 10, 10);
    EXPECT_GE(inkShare(off, deep), 0.95);
    EXPECT_LE(inkShare(noData, deep), 0.02);
    EXPECT_GE(inkShare(fade, deep), 0.95);
    double offLight = 0, fadeLight = 0;
    for (int x = deep.left(); x <= deep.right(); x += 3) {
        offLight += off.pixelColor(x, deep.center().y()).lightness();
        fadeLight += fade.pixelColor(x, deep.center().y()).lightness();
    }
    EXPECT_GT(fadeLight, offLight);
    // Above the DOI the three agree.
    const QPoint high(area.center().x(), area.top() + 40);
    EXPECT_EQ(noData.pixelColor(high), off.pixelColor(high));
    EXPECT_EQ(fade.pixelColor(high), off.pixelColor(high));
}

}  // namespace
