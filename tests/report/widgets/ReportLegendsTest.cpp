// The colour bar, histogram and legend items of a page.

#include "PageTestSupport.h"
#include "report/widgets/LayoutOutputBatchWriter.h"
#include "report/widgets/ReportLegends.h"
#include "report/widgets/SectionPanel.h"

#include <QJsonArray>
#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

namespace {

using namespace pagetest;

// In the histogram check below, four bins over 0..1 are 0.25 wide. 0.0 and -4 land in the first,
// 0.5 in the third, 1.0 and 9 in the last, while NaN and infinity are dropped: 2, 0, 1, 2.
TEST(ReportLegendValues, TicksBinsAndUnits)
{
    // The count includes both ends, so five values over 1..3 are (3 - 1) / 4 = 0.5 apart, and two
    // values are just the ends.
    EXPECT_EQ(ui::evenlySpacedValues(1.0, 3.0, 5), (QList<double>{1.0, 1.5, 2.0, 2.5, 3.0}));
    EXPECT_EQ(ui::evenlySpacedValues(1.0, 3.0, 2), (QList<double>{1.0, 3.0}));

    // The maximum belongs to the last bin, values outside to the end bins, non-finite ones to none.
    EXPECT_EQ(ui::histogramBinCounts({0.0, 0.5, 1.0, -4.0, 9.0, NAN, INFINITY}, 0.0, 1.0, 4),
              (QList<double>{2.0, 0.0, 1.0, 2.0}));
    // No values still give one zero per bin, not an empty list.
    EXPECT_EQ(ui::histogramBinCounts({}, 0.0, 1.0, 4), (QList<double>{0.0, 0.0, 0.0, 0.0}));

    struct Case {
        const char* type;
        const char* units;
    };
    // The unit text follows from displayDataType alone; no other option is set on the item.
    for (const Case& c : {Case{"LogConductivity", "log10(S/m)"}, Case{"Conductivity", "S/m"},
                          Case{"Resistivity", "ohm m"}, Case{"LogResistivity", "log10(ohm m)"}}) {
        ui::SectionMapLayoutItem section;
        section.options.insert(QStringLiteral("displayDataType"), QString::fromLatin1(c.type));
        EXPECT_EQ(ui::sectionUnitsLabel(section), QString::fromLatin1(c.units)) << c.type;
    }
}

TEST(ReportLegendValues, LegendRowsMustEndThreePixelsAboveTheBottom)
{
    ui::ReportPage page;
    page.dpi = 150;
    QFont font(QStringLiteral("Arial"));
    // 9 / 72 * 150 = 18.75, rounded to 19. The font here has to match the one used for drawing, or
    // the computed height is off and the one-pixel test below means nothing.
    font.setPixelSize(19);  // 9 points at 150 dpi
    const QFontMetrics metrics(font);
    const QList<ui::ReportLegendEntry> entries = {{QStringLiteral("MagTMI"), Qt::red, false},
                                                  {QStringLiteral("Fade"), Qt::blue, true}};
    // A row is as high as its text wrapped to 258 pixels, but never lower than one line of the
    // font. The item is 300 wide, so 42 pixels are not available to the text.
    const auto rowHeight = [&metrics](const QString& text) {
        return std::max(metrics.height(), metrics.boundingRect(QRect(0, 0, 258, 100000), Qt::TextWordWrap, text).height());
    };
    const QString tooSmall = QStringLiteral("Auxiliary legend %1 is too small.");
    // Two rows: 4 above, a 5 pixel gap, and 3 below the last.
    const int fits = 4 + rowHeight(QStringLiteral("MagTMI")) + 5 + rowHeight(QStringLiteral("Fade")) + 3;
    // Tries the exact height and one pixel less, so that a change to any margin, in either
    // direction, fails one of the two.
    for (const auto& [height, ok] : {std::pair{fits, true}, std::pair{fits - 1, false}}) {
        ui::SectionMapLayoutItem item;
        item.type = QStringLiteral("auxiliarylegend");
        item.item.insert(QStringLiteral("id"), QStringLiteral("legend-1"));
        item.options.insert(QStringLiteral("fontSize"), 9);
        item.rect = QRect(10, 20, 300, height);
        // Only the return value and the message matter here, so the drawing is recorded in a
        // picture and thrown away.
        QPicture picture;
        QPainter painter(&picture);
        QString error;
        // The %1 of the message is filled with the item's id. On success the error string has to
        // stay empty.
        EXPECT_EQ(ui::drawLegendEntries(painter, page, item, entries, tooSmall, &error), ok) << height;
        EXPECT_EQ(error, ok ? QString() : QStringLiteral("Auxiliary legend legend-1 is too small.")) << height;
    }
}

// Both channels go on the left axis, and with nullEnabled false the nullValue is not applied.
QJsonObject channelSpec(const QString& field, const QString& colour)
{
    return QJsonObject{{QStringLiteral("field"), field},
                       {QStringLiteral("colour"), colour},
                       {QStringLiteral("rightAxis"), false},
                       {QStringLiteral("nullEnabled"), false},
                       {QStringLiteral("nullValue"), -99999}};
}

// A page of a survey line with a section shown over 1..3, its colour bars, histogram and the
// legend of an auxiliary panel.
QJsonObject legendPage(int tickCount, bool allItems = true)
{
    QJsonObject section = item(QStringLiteral("section"), QStringLiteral("CDI section"), 8, 60, 200, 90, 2);
    section = withOption(section, QStringLiteral("displayDataType"), QStringLiteral("LogResistivity"));
    // The local range makes the section use the 1..3 set below. In global mode the page would need
    // a project range, and render() is called here without one.
    section = withOption(section, QStringLiteral("histogramGlobal"), false);
    section = withOption(section, QStringLiteral("dataMin"), 1.0);
    section = withOption(section, QStringLiteral("dataMax"), 3.0);
    QJsonObject aux = item(QStringLiteral("auxiliary"), QStringLiteral("aux"), 8, 8, 200, 45, 2);
    aux = withOption(aux, QStringLiteral("channels"),
                     QJsonArray{channelSpec(QStringLiteral("TxHeight"), QStringLiteral("#1f77b4")),
                                channelSpec(QStringLiteral("MagTMI"), QStringLiteral("#d62728"))});
    QJsonObject horizontal = item(QStringLiteral("colourbar"), QStringLiteral("bar-h"), 215, 8, 75, 22, 3);
    // The tick count is what differs between the two runs: 5 gives labels at 1, 1.5, 2, 2.5 and 3,
    // while 2 gives only 1 and 3.
    horizontal = withOption(horizontal, QStringLiteral("tickCount"), tickCount);
    QJsonObject vertical = item(QStringLiteral("colourbar"), QStringLiteral("bar-v"), 215, 35, 35, 70, 3);
    vertical = withOption(vertical, QStringLiteral("orientation"), QStringLiteral("Vertical"));
    // Replaces the unit text of this bar only. The horizontal bar keeps the one derived from the
    // data type, log10(ohm m).
    vertical = withOption(vertical, QStringLiteral("units"), QStringLiteral("Custom units"));
    QJsonObject histogram = item(QStringLiteral("cdihistogram"), QStringLiteral("hist"), 215, 110, 75, 45, 3);
    QJsonObject legend = item(QStringLiteral("auxiliarylegend"), QStringLiteral("aux-legend"), 255, 35, 40, 30, 3);
    // The legend finds its channels through the id of the auxiliary panel, so this must match the
    // id given above.
    legend = withOption(legend, QStringLiteral("auxiliaryId"), QStringLiteral("aux"));
    if (!allItems)
        return layouttest::layout({aux, section, horizontal});
    // The legend has to stay last: LegendTooSmallStopsThePage changes the last item of this list.
    return layouttest::layout({aux, section, horizontal, vertical, histogram, legend});
}

TEST(ReportLegendPage, ColourBarsHistogramAndLegendOnASurveyLine)
{
    SurveyLine& survey = SurveyLine::shared();
    // Must come before survey.cells(), which reads the first line without checking that there is
    // one.
    ASSERT_FALSE(survey.dataset.lines.isEmpty()) << survey.error.toStdString();
    QTemporaryDir out;
    // The run with 5 ticks has all the items, the run with 2 only the panels and the horizontal
    // bar. Texts expected in the first and absent from the second therefore come from the items
    // left out or from the extra ticks.
    for (int tickCount : {5, 2}) {
        QString error;
        const ui::SectionMapReport report = render(parse(legendPage(tickCount, tickCount == 5)), QStringLiteral("L1001"),
                                                   survey.cells(), &survey.dataset, 0, {}, &error);
        // A null picture is how a failed render shows; the reason is then in error.
        ASSERT_FALSE(report.picture.isNull()) << error.toStdString();
        const QString pdf = out.filePath(QStringLiteral("legends-%1.pdf").arg(tickCount));
        ui::LayoutOutputBatchWriter writer(1, 64ll << 20);
        ASSERT_TRUE(writer.writePdf(pdf, report, QStringLiteral("L1001")));
        // The final "-" makes pdftotext write to standard output, which is what runTool returns.
        const QString text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        // The skip leaves the whole test, so the image checks and the second run are not reached
        // either.
        if (text.isEmpty())
            GTEST_SKIP() << "pdftotext is not available";
        // Tick labels are compared as whole words, so that 1.5 is not found inside a longer number
        // such as 11.5.
        const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        EXPECT_TRUE(text.contains(QStringLiteral("log10(ohm m)"))) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("Custom units")), tickCount == 5);
        // The auxiliary panel is on both pages, yet MagTMI is expected only with the legend: the
        // panel itself does not print channel names.
        EXPECT_EQ(text.contains(QStringLiteral("MagTMI")), tickCount == 5);
        EXPECT_EQ(words.contains(QStringLiteral("1.5")), tickCount == 5) << text.toStdString();
        EXPECT_EQ(words.contains(QStringLiteral("2.5")), tickCount == 5);
        EXPECT_TRUE(words.contains(QStringLiteral("3")));

        if (tickCount == 5) {
            const QImage image = pageImage(report);
            saveShot(image, QStringLiteral("report-legends-page"));
            // The vertical bar leaves 90 pixels on the right of its item for labels.
            const ui::SectionMapLayout layout = parse(legendPage(tickCount));
            // The item is looked up by id, so the check does not depend on its place in the list.
            // An unknown id gives a null rectangle.
            const QRect itemRect = [&layout] {
                for (const ui::SectionMapLayoutItem& i : layout.items)
                    if (i.item.value(QStringLiteral("id")) == QLatin1String("bar-v"))
                        return i.rect;
                return QRect();
            }();
            // The bar lies 8 pixels in from the left and top of its item, and 55 pixels are kept
            // free beneath it.
            const QRect bar = itemRect.adjusted(8, 8, -90, -55);
            // Two pixels are trimmed from each side to leave out the bar's edge; what remains must
            // be almost fully coloured.
            EXPECT_GT(inkShare(image, bar.adjusted(2, 2, -2, -2)), 0.95);
            // This strip covers the item's top 6 rows to the right of the bar. The bar starts 8
            // rows down, so the strip has to be nearly blank.
            EXPECT_LT(inkShare(image, QRect(bar.right() + 6, itemRect.top(), 80, 6)), 0.05);
        }
    }
}

TEST(ReportLegendPage, LegendTooSmallStopsThePage)
{
    SurveyLine& survey = SurveyLine::shared();
    QJsonObject document = legendPage(5);
    QJsonArray items = document.value(QStringLiteral("items")).toArray();
    QJsonObject legend = items.last().toObject();
    // The height belongs to the item itself, while fontSize is one of its options, hence the two
    // ways of setting them. Two rows of 24 point text cannot fit into this height.
    legend.insert(QStringLiteral("height"), 8);
    legend = withOption(legend, QStringLiteral("fontSize"), 24);
    // JSON values are copies, so the changed legend goes back into the array and the array back
    // into the document.
    items.replace(items.size() - 1, legend);
    document.insert(QStringLiteral("items"), items);
    QString error;
    const ui::SectionMapReport report =
        render(parse(document), QStringLiteral("L1001"), survey.cells(), &survey.dataset, 0, {}, &error);
    // One item that cannot be drawn fails the whole page: no partial picture is returned, and the
    // message names the item by its id.
    EXPECT_TRUE(report.picture.isNull());
    EXPECT_EQ(error, QStringLiteral("Auxiliary legend aux-legend is too small. Increase its height/width or reduce its "
                                    "font size."));
}

}  // namespace
