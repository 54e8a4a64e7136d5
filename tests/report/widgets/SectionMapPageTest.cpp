/*
 * Renders report pages from JSON layouts and checks both the finished files and the pixels. The
 * layout helpers build a document, parse turns it into a layout, and render draws that with a
 * line's cells into a report holding a picture, a pixel size and a dpi value. From there a test
 * writes a PDF or PNG and reads it back with the Poppler command-line tools and QImage, or
 * compares the error text when rendering must fail. The survey line is one shared object, so a
 * test that needs other data changes a copy.
 */
#include "PageTestSupport.h"

#include "report/widgets/LayoutOutputBatchWriter.h"
#include "report/widgets/ReportOutput.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

using namespace pagetest;

namespace {

// Builds one channel entry for the auxiliary panel. The null value is always present, but
// nullEnabled is false.
QJsonObject channel(const QString& field, const QString& colour, bool right)
{
    return QJsonObject{{QStringLiteral("field"), field},
                       {QStringLiteral("colour"), colour},
                       {QStringLiteral("rightAxis"), right},
                       {QStringLiteral("nullEnabled"), false},
                       {QStringLiteral("nullValue"), -99999}};
}

// Title, logo, auxiliary panel and CDI section on an A4 landscape page at 150 dpi.
QJsonObject surveyPage(const QString& doiMode = QStringLiteral("Fade"))
{
    QJsonObject title = item(QStringLiteral("text"), QStringLiteral("title"), 10, 4, 90, 10);
    title.insert(QStringLiteral("text"), QStringLiteral("Line: ${lineNumber}"));
    title.insert(QStringLiteral("fontSize"), 16);
    title.insert(QStringLiteral("bold"), true);
    QJsonObject azimuth = item(QStringLiteral("text"), QStringLiteral("azimuth"), 110, 6, 80, 8);
    // The format pads to five characters with zeros and keeps one decimal, so an azimuth of 87.3
    // comes out as "087.3", which the PDF test expects.
    azimuth.insert(QStringLiteral("text"), QStringLiteral("Az: ${lineAz:05.1f}"));
    QJsonObject logo = item(QStringLiteral("image"), QStringLiteral("logo"), 240, 3, 48, 16);
    logo.insert(QStringLiteral("src"), logoDataUrl());
    QJsonObject aux = item(QStringLiteral("auxiliary"), QStringLiteral("aux"), 8, 20, 281, 50, 2);
    // Type-specific settings go in through withOption, whose result has to be assigned back, while
    // keys such as text and src are inserted on the item itself.
    aux = withOption(aux, QStringLiteral("channels"),
                     QJsonArray{channel(QStringLiteral("TxHeight"), QStringLiteral("#1f77b4"), false),
                                channel(QStringLiteral("MagTMI"), QStringLiteral("#d62728"), true),
                                channel(QStringLiteral("PLNI"), QStringLiteral("#2ca02c"), true)});
    QJsonObject section = item(QStringLiteral("section"), QStringLiteral("CDI section"), 8, 72, 281, 130, 2);
    section = withOption(section, QStringLiteral("doiMode"), doiMode);
    section = withOption(section, QStringLiteral("txHeightField"), QStringLiteral("TxHeight"));
    section = withOption(section, QStringLiteral("displayDataType"), QStringLiteral("LogConductivity"));
    // With a global range the renderer asks for the project's minimum and maximum and fails
    // without them, so the page turns it off.
    section = withOption(section, QStringLiteral("histogramGlobal"), false);
    // Positions and sizes are millimetres: the frame ends at 2 + 293 = 295 and 2 + 206 = 208,
    // inside the 297 x 210 sheet.
    QJsonObject frame = item(QStringLiteral("rectangle"), QStringLiteral("frame"), 2, 2, 293, 206, 1);
    QJsonObject document = layouttest::layout({frame, title, azimuth, logo, aux, section});
    return withPage(document, QStringLiteral("drawBounds"), true);
}

// Makes two invented drill holes that start on the line's own ground level. The line needs at
// least 111 stations, because index 110 is read with at().
ui::LayoutRenderContext withDrillTraces(const core::Line& line)
{
    ui::LayoutRenderContext context;
    const double s0 = line.stations.at(40).station, s1 = line.stations.at(110).station;
    const double rl0 = line.stations.at(40).rl, rl1 = line.stations.at(110).rl;
    for (const auto& [station, rl, id] : {std::tuple{s0, rl0, QStringLiteral("DH01")}, std::tuple{s1, rl1, QStringLiteral("DH02")}}) {
        core::drilling::OverlayLine trace;
        // Each trace runs forward and down in two legs. A hole at station 1000 with ground at 300
        // goes through (1000, 300), (1015, 180) and (1025, 80).
        trace.points = {QPointF(station, rl), QPointF(station + 15, rl - 120), QPointF(station + 25, rl - 220)};
        trace.holeId = id;
        // Traces, collars and hole ids are parallel lists filled in the same pass, so one index
        // means the same hole in each of them.
        context.sectionDrillingOverlay.lines.append(trace);
        context.sectionDrillingOverlay.collars.append(QPointF(station, rl));
        context.sectionDrillingOverlay.holeIds.append(id);
    }
    return context;
}

class SectionMapPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(SurveyLine::shared().dataset.lines.isEmpty()) << SurveyLine::shared().error.toStdString(); }
    // A reference to the object that all tests use; changes made through it would carry over into
    // later tests.
    SurveyLine& survey = SurveyLine::shared();
    // GoogleTest builds a new fixture for each test, so each one gets its own folder, which is
    // removed when the test ends.
    QTemporaryDir out;

    // Draws line index 0 with its cells, its DOI path and the two invented drill holes. Failure is
    // reported through error and an empty report.
    ui::SectionMapReport renderSurveyPage(const QJsonObject& document, QString* error)
    {
        return render(parse(document), QStringLiteral("1001"), survey.cells(), &survey.dataset, 0, survey.doiPath(),
                      error, {}, withDrillTraces(survey.line()));
    }

    // The section item's plot area on the page, found from its pre-pass-free geometry: the item
    // rectangle less the fixed left margin and the right margin.
    static QRect sectionRect(const ui::SectionMapLayout& layout)
    {
        // Returns the full rectangle of the first section item. The caller takes off the margins
        // for axes and labels itself.
        for (const ui::SectionMapLayoutItem& i : layout.items)
            if (i.type == QLatin1String("section"))
                return i.rect;
        // A layout without a section gives a null rectangle.
        return {};
    }
};

TEST_F(SectionMapPage, PdfAndPngOfASurveyLine)
{
    QString error;
    const ui::SectionMapReport report = renderSurveyPage(surveyPage(), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // A4 landscape at 150 dpi: 297 / 25.4 * 150 = 1753.9 and 210 / 25.4 * 150 = 1240.2, rounded to
    // whole pixels.
    EXPECT_EQ(report.pixelSize, QSize(1754, 1240));
    EXPECT_EQ(report.dpi, 150);

    // With a screenshot folder configured the two files stay there for viewing; otherwise they go
    // into the temporary folder and vanish with it.
    const QString dir = testsupport::screenshotDir().isEmpty() ? out.path() : testsupport::screenshotDir();
    QDir().mkpath(dir);
    const QString pdf = QDir(dir).filePath(QStringLiteral("section-map-page.pdf"));
    const QString png = QDir(dir).filePath(QStringLiteral("section-map-page.png"));
    ui::LayoutOutputBatchWriter writer(2, 512ll << 20);
    ASSERT_TRUE(writer.writePdf(pdf, report, QStringLiteral("1001")));
    ASSERT_TRUE(writer.writeLayoutPng(png, report, QStringLiteral("1001")));
    // The counts, the error list and the files are looked at only after finish(), since the writer
    // takes pages as a batch.
    writer.finish();
    EXPECT_EQ(writer.writtenCount(), 2);
    EXPECT_TRUE(writer.errors().isEmpty()) << writer.errors().join(u'\n').toStdString();

    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
    // The newline in the pattern matters: without it a count of 10 or 12 pages would match as
    // well.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    // The same sheet in points of 1/72 inch is 841.9 x 595.3. The tolerance of one point admits a
    // page box in whole points, 842 x 595.
    EXPECT_NEAR(size.captured(1).toDouble(), 841.9, 1.0);
    EXPECT_NEAR(size.captured(2).toDouble(), 595.3, 1.0);

    // The first two lines of pdffonts are the column heads and a rule. An empty list must fail
    // here, or the loop below would pass without looking at a font.
    const QStringList fonts = runTool(QStringLiteral("pdffonts"), {pdf}).split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(fonts.isEmpty());
    for (const QString& row : fonts) {
        // name type encoding emb sub uni object ID: the "emb" column reads "yes".
        const QStringList columns = row.split(u' ', Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 7) << row.toStdString();
        // Counted from the right, because a font type may itself contain a space. In "Name CID
        // TrueType Identity-H yes yes yes 12 0" there are nine columns, and index 9 - 5 = 4 is the
        // "emb" entry.
        EXPECT_EQ(columns.at(columns.size() - 5), QStringLiteral("yes")) << row.toStdString();
    }

    // The dash sends the text to standard output. Finding these strings shows that titles and axis
    // labels are stored as text and not just as shapes.
    const QString text = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    for (const char* expected : {"Line: 1001", "Az: 087.3", "Elevation (m)", "Distance (m)", "TxHeight"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;

    const QString prefix = out.filePath(QStringLiteral("page"));
    // With -singlefile the tool adds only ".png" to the prefix and no page number, so the name
    // read back below is fixed.
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), pdf, prefix});
    const QImage fromPdf(prefix + QStringLiteral(".png"));
    // Qt writes the page box in whole points (842 x 595), which poppler may round up by a pixel.
    EXPECT_NEAR(fromPdf.width(), 1754, 1);
    EXPECT_NEAR(fromPdf.height(), 1240, 1);
    saveShot(fromPdf, QStringLiteral("section-map-page-pdf"));

    QImageReader reader(png);
    const QImage image = reader.read();
    EXPECT_EQ(image.size(), QSize(1754, 1240));
    // PNG stores its resolution per metre: 150 / 0.0254 = 5905.5, rounded to 5906.
    EXPECT_EQ(image.dotsPerMeterX(), 5906);
    EXPECT_EQ(image.dotsPerMeterY(), 5906);
    // The PDF shows what the PNG shows.
    const QRect section = sectionRect(parse(surveyPage())).adjusted(80, 20, -80, -60);
    // Compares the share of ink and not single pixels, because the two images may differ by a
    // pixel in size and smooth their edges differently. The trimmed rectangle keeps most of the
    // axis labels out of the measurement.
    EXPECT_NEAR(inkShare(image, section), inkShare(fromPdf, section), 0.02);
}

// Failures give the empty report and their message; nothing of the page survives.
TEST_F(SectionMapPage, FailuresGiveTheEmptyReport)
{
    const QList<heatmap::HeatmapCell> cells = survey.cells();
    QList<heatmap::HeatmapCell> unusable = cells;
    // Spoils each cell in one of two ways: even indexes get a NaN value, odd indexes a zero width.
    // No cell is left to draw, and both reasons for rejecting one are exercised.
    for (qsizetype i = 0; i < unusable.size(); ++i)
        (i % 2 ? unusable[i].width : unusable[i].value) = i % 2 ? 0.0 : NAN;
    // DOI shading is off in the base page, so a case meets the DOI checks only if it switches the
    // mode on itself.
    QJsonObject page = surveyPage(QStringLiteral("Off"));
    // Returns a copy of the document with one section option changed. An empty base stands for the
    // common page; passing another result as base nests changes, innermost first, so the global
    // range case sets dataMax, then dataMin, then histogramGlobal.
    const auto sectionWith = [&](const QString& key, const QJsonValue& value, const QJsonObject& base = {}) {
        const QJsonObject& document = base.isEmpty() ? page : base;
        QJsonArray items = document.value(QLatin1String("items")).toArray();
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items.at(i).toObject().value(QLatin1String("type")) == QLatin1String("section"))
                items[i] = withOption(items.at(i).toObject(), key, value);
        return with(document, QStringLiteral("items"), items);
    };
    // Same idea for the logo, except that src lies on the item itself and not among its options.
    const auto logoWith = [&](const QString& src) {
        QJsonArray items = page.value(QLatin1String("items")).toArray();
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items.at(i).toObject().value(QLatin1String("type")) == QLatin1String("image"))
                items[i] = with(items.at(i).toObject(), QStringLiteral("src"), src);
        return with(page, QStringLiteral("items"), items);
    };
    const QList<QPointF> doi = survey.doiPath();
    const QString image = QStringLiteral("Image must contain valid embedded base64 image data.");
    const QString logo = logoDataUrl();
    // The payload starts at the comma, so a prefix without a comma can be put in front of it to
    // form a complete data URL.
    const QString payload = logo.mid(logo.indexOf(u','));

    struct Case {
        const char* name;
        QJsonObject document;
        QList<heatmap::HeatmapCell> cells;
        QList<QPointF> doi;
        QString message;
        // Points at the shared dataset unless a case names another. It does not own the dataset,
        // which therefore has to outlive the list of cases.
        const core::ProjectDataset* dataset = &SurveyLine::shared().dataset;
    };
    // Ground far above the cells: any depth limit leaves nothing.
    core::ProjectDataset raised = survey.dataset;
    // Works on a copy, so the shared survey keeps its ground level. With the ground 1000 higher,
    // cells that lay just below it are now about 1000 deep, far beyond the limit of 10.
    for (core::Station& s : raised.lines[0].stations)
        s.rl += 1000.0;
    // Each case breaks one thing and keeps the other inputs usable, so the expected message can be
    // tied to its cause. The two capital-letter cases carry the good logo payload, which shows
    // that the prefix is matched with regard to case.
    const QList<Case> cases = {
        {"cells without width or value", page, unusable, doi, QStringLiteral("No valid section cells for L1001.")},
        {"depth limit removes every cell", sectionWith(QStringLiteral("maxSectionDepth"), 10), cells, doi,
         QStringLiteral("No section cells within the depth limit for L1001."), &raised},
        {"one DOI point", sectionWith(QStringLiteral("doiMode"), QStringLiteral("NoData")), cells, doi.mid(0, 1),
         QStringLiteral("DOI shading requested but this line has no usable DOI path.")},
        {"two equal DOI stations", sectionWith(QStringLiteral("doiMode"), QStringLiteral("Fade")), cells,
         {QPointF(100, 10), QPointF(100, 20)},
         QStringLiteral("DOI path must have finite, distinct, increasing station positions.")},
        {"global range without a project range",
         sectionWith(QStringLiteral("histogramGlobal"), true,
                     sectionWith(QStringLiteral("dataMin"), 10, sectionWith(QStringLiteral("dataMax"), 5))),
         cells, doi, QStringLiteral("Project CDI minimum and maximum are required in global range mode.")},
        {"file name", logoWith(QStringLiteral("logo.png")), cells, doi, image},
        {"web address", logoWith(QStringLiteral("https://example.com/logo.png")), cells, doi, image},
        {"capital prefix", logoWith(QStringLiteral("DATA:image/png;base64") + payload), cells, doi, image},
        {"capital marker", logoWith(QStringLiteral("data:image/png;BASE64") + payload), cells, doi, image},
        {"bad base64", logoWith(QStringLiteral("data:image/png;base64,@@@@")), cells, doi, image},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a leftover text, so a render that failed without writing its message would
        // be noticed.
        QString error = QStringLiteral("stale");
        const ui::SectionMapReport report =
            render(parse(c.document), QStringLiteral("L1001"), c.cells, c.dataset, 0, c.doi, &error);
        EXPECT_EQ(error.toStdString(), c.message.toStdString());
        EXPECT_TRUE(report.picture.isNull());
        // A default QSize is (-1, -1), so the report was never given a size, whereas its dpi still
        // reads 150.
        EXPECT_EQ(report.pixelSize, QSize(-1, -1));
        EXPECT_EQ(report.dpi, 150);
    }
}

}  // namespace

namespace {

// Without a line (an index out of range) the section shows the given cells in station values;
// labels that need the line's stations fail with their own message.
TEST(SectionMapPageNoLine, GivenCellsInStationValues)
{
    SurveyLine& survey = SurveyLine::shared();
    const QList<heatmap::HeatmapCell> cells = survey.cells();
    // Index -1 and index 1 both lie outside the survey's lines. An empty expected text means that
    // rendering must succeed.
    for (const auto& [lineIndex, showDistance, expected] :
         {std::tuple{-1, false, ""}, std::tuple{1, false, ""},
          std::tuple{-1, true, "Distance/coordinate labels require georeferenced station data."}}) {
        SCOPED_TRACE(lineIndex);
        QJsonObject section = item(QStringLiteral("section"), QStringLiteral("cdi"), 10, 10, 277, 190, 2);
        section = withOption(section, QStringLiteral("histogramGlobal"), false);
        section = withOption(section, QStringLiteral("showDistance"), showDistance);
        QString error;
        const ui::SectionMapReport report = render(parse(layouttest::layout({section})), QStringLiteral("L1001"),
                                                   cells, &survey.dataset, lineIndex, {}, &error);
        EXPECT_EQ(error.toStdString(), std::string(expected));
        // The picture must be missing exactly when a message is expected; the first character of
        // the text tells the two apart.
        EXPECT_EQ(report.picture.isNull(), *expected != 0);
        if (*expected)
            continue;
        // The plot area is coloured: the cells were placed by their station values.
        const QImage image = ui::renderReportImage(report);
        // Pixels per millimetre, about 5.91.
        const double px = 150 / 25.4;
        // The item's corner at 10 mm is pixel 59, so the probe starts at (139, 99) and is 1635 -
        // 170 = 1465 wide and 300 high. Cells placed away from their stations would leave much of
        // it white; the remaining tenth allows for other details.
        EXPECT_GE(inkShare(image, QRect(int(10 * px) + 80, int(10 * px) + 40, int(277 * px) - 170, 300)), 0.9);
    }
}

}  // namespace

namespace {

// Distance of a colour from the blends of two others.
double offBlend(QRgb c, QRgb a, QRgb b)
{
    // Treats colours as points in RGB space, with d running from a to b and p from a to c. The
    // result is the distance from c to the nearest point of the segment between a and b.
    const double d[3] = {double(qRed(b) - qRed(a)), double(qGreen(b) - qGreen(a)), double(qBlue(b) - qBlue(a))};
    const double p[3] = {double(qRed(c) - qRed(a)), double(qGreen(c) - qGreen(a)), double(qBlue(c) - qBlue(a))};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // The clamp keeps the nearest point between the two colours, and equal colours fall back to
    // the distance from a. For a = (0, 0, 0), b = (200, 0, 0), c = (100, 30, 0), t is 20000 /
    // 40000 = 0.5 and the distance is 30.
    const double t = dd > 0 ? std::clamp((p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / dd, 0.0, 1.0) : 0.0;
    return std::hypot(p[0] - t * d[0], p[1] - t * d[1], p[2] - t * d[2]);
}

// Cells narrower than a pixel, columns alternating between two colours, two layers of one colour
// each: the PDF shows only blends of the two colours, no white between columns.
TEST(SectionMapPageCells, SubPixelColumnsTileWithoutSeamsInThePdf)
{
    QList<heatmap::HeatmapCell> cells;
    for (int i = 0; i < 3000; ++i) {
        for (const double y : {50.0, 150.0}) {
            heatmap::HeatmapCell cell;
            // x and y are cell centres: column i covers i to i + 1, and the rows cover 0 to 100
            // and 100 to 200, so neighbours share edges without a gap. 3000 columns on a section
            // some 1636 pixels wide give nearly two per pixel.
            cell.x = i + 0.5;
            cell.width = 1.0;
            cell.y = y;
            cell.height = 100.0;
            // The value depends on the column alone, so both rows of a column have the same
            // colour.
            cell.value = i % 2;
            cell.productValue = true;
            cells.append(cell);
        }
    }
    QJsonObject section = item(QStringLiteral("section"), QStringLiteral("cdi"), 10, 10, 277, 190, 2);
    section = withOption(section, QStringLiteral("histogramGlobal"), false);
    // Distance labels need georeferenced stations, and this render is given no dataset at all.
    section = withOption(section, QStringLiteral("showDistance"), false);
    QString error;
    const ui::SectionMapReport report =
        render(parse(layouttest::layout({section})), QStringLiteral("L1001"), cells, nullptr, -1, {}, &error);
    ASSERT_FALSE(report.picture.isNull()) << error.toStdString();

    // The image route fills cells without antialiasing: its two commonest colours are the cells'.
    const QImage exact = ui::renderReportImage(report).convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, qint64> counts;
    for (int y = 0; y < exact.height(); ++y) {
        for (int x = 0; x < exact.width(); ++x)
            ++counts[exact.pixel(x, y)];
    }
    QList<QPair<qint64, QRgb>> ranked;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // White is left out, since the empty page around the section would otherwise rank among
        // the commonest colours.
        if (!isWhite(it.key()))
            ranked.append({it.value(), it.key()});
    }
    // Sorting through reverse iterators puts the largest count first; the count is the first half
    // of the pair and so decides the order.
    std::sort(ranked.rbegin(), ranked.rend());
    ASSERT_GE(ranked.size(), 2);
    const QRgb a = ranked.at(0).second, b = ranked.at(1).second;

    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("cells.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(ui::writeLayoutPdf(&file, report, &error)) << error.toStdString();
    // Closing flushes the file before another process reads it.
    file.close();
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), pdf, out.filePath(QStringLiteral("cells"))});
    const QImage drawn = QImage(out.filePath(QStringLiteral("cells.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(drawn.isNull()) << "pdftoppm";

    // Pixels two or more away from anything but cells in the image route (grid, axes, edges).
    const auto isCell = [&](int x, int y) {
        const QRgb c = exact.pixel(x, y);
        return c == a || c == b;
    };
    qint64 inside = 0, off = 0;
    // The border of two keeps the 5 x 5 neighbourhood inside the image, and the smaller of both
    // sizes covers a PDF picture that is a pixel larger or smaller.
    for (int y = 2; y < std::min(exact.height(), drawn.height()) - 2; ++y) {
        for (int x = 2; x < std::min(exact.width(), drawn.width()) - 2; ++x) {
            bool clear = true;
            for (int dy = -2; dy <= 2 && clear; ++dy) {
                for (int dx = -2; dx <= 2 && clear; ++dx)
                    clear = isCell(x + dx, y + dy);
            }
            if (!clear)
                continue;
            ++inside;
            // A distance up to 24 is put down to rounding and smoothing. A white seam lies much
            // further from the blends unless the cell colours are themselves near white.
            if (offBlend(drawn.pixel(x, y), a, b) > 24.0)
                ++off;
        }
    }
    // Ensures that the share below rests on a large area and never divides by zero, for instance
    // if grid lines had ruled out nearly every pixel.
    ASSERT_GT(inside, 100000);
    EXPECT_LT(double(off) / double(inside), 0.01) << off << " of " << inside << " pixels are not a blend of the cells";
}

}  // namespace
