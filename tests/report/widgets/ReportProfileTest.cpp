// The profile panel and the profile legend of a page.

#include "PageTestSupport.h"
#include "core/SymmetricLogScale.h"
#include "report/widgets/LayoutOutputBatchWriter.h"
#include "report/widgets/ReportPlots.h"
#include "report/widgets/ReportProfile.h"
#include "views/ProfileRowSettings.h"
#include "views/profile/DecayAnalysis.h"
#include "views/profile/TauProfile.h"
#include "views/widgets/ProfileTickers.h"

#include <QJsonArray>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cmath>

#include <gtest/gtest.h>

#include <qcustomplot.h>

namespace {

using namespace pagetest;

// A TEM channel: amplitudes decaying along the line, gate time in ms (NaN: none).
ui::ProfileSeries channel(const QString& component, int gate, double gateMs, const QList<double>& stations)
{
    // The component is stored in upper case while the label keeps the caller's spelling: "z" gives
    // component Z with label z. Gates count from 0 and the channel number in the name from 1, so
    // gate 4 is CH5.
    ui::ProfileSeries s;
    s.kind = 1;
    s.component = component.toUpper();
    s.componentLabel = component;
    s.gateIndex = gate;
    s.gateTimeMs = gateMs;
    // A NaN gate time clears this flag, which lets a test build a channel without gate times.
    s.hasGateTimes = std::isfinite(gateMs);
    s.units = QStringLiteral("nT/s");
    s.name = QStringLiteral("%1 CH%2").arg(component).arg(gate + 1);
    // The sine term keeps the factor between 0.2 and 2.2, so every amplitude is positive. Gate 0
    // at x = 0 gives 1000 x 1 x 1.2 = 1200, and each later gate is smaller by the factor
    // exp(-0.3), about 0.74.
    for (double x : stations)
        s.points.append(QPointF(x, 1000.0 * std::exp(-0.3 * gate) * (1.2 + std::sin(x / 300.0))));
    return s;
}

// The options start from those of a newly made profile item, and the given values replace or
// extend them. A test therefore names only what it changes and follows the defaults for everything
// else.
QJsonObject profileOptions(const QList<std::pair<const char*, QJsonValue>>& values)
{
    QJsonObject options = ui::makeLayoutItem(QStringLiteral("profile"), QStringLiteral("p"), 0, 0, 10, 10, 1, false)
                              .value(QStringLiteral("options"))
                              .toObject();
    for (const auto& [key, value] : values)
        options.insert(QLatin1String(key), value);
    return options;
}

TEST(ReportProfileValues, ChannelsColoursAndEmphasis)
{
    // The function takes indices from 0 while the options count channels from 1, so channel 5 is
    // index 4. Index 24 is channel 25, beyond endChannel 20, and is still emphasised: the channel
    // range plays no part in this answer. Index -1 must not count.
    const QJsonObject every5 = profileOptions({{"startChannel", 5}, {"endChannel", 20}, {"emphasiseEveryNthChannel", 5}});
    QList<int> emphasised;
    for (int channel = -1; channel < 25; ++channel) {
        if (ui::isEmphasisedChannel(channel, every5))
            emphasised.append(channel);
    }
    EXPECT_EQ(emphasised, (QList<int>{4, 9, 14, 19, 24}));

    const QList<double> xs{0, 100, 200};
    // The series come in the order gate 2, gate 0, so the expected {0, 2} shows that the indices
    // are sorted. Below, series.at(1) is gate 0.
    const QList<ui::ProfileSeries> series{channel(QStringLiteral("Z"), 2, 0.1, xs), channel(QStringLiteral("Z"), 0, 0.05, xs)};
    EXPECT_EQ(ui::profileChannelIndices(series), (QList<int>{0, 2}));
    const LutColourTable table{qRgb(0, 0, 255), qRgb(255, 0, 0)};
    const QJsonObject lut = profileOptions({});
    // The colour follows the channel's place in the index list and not its number. Index 0 is
    // first and takes the first table entry, index 2 is last and takes the last one.
    EXPECT_EQ(ui::profileChannelColour(series.at(1), lut, {0, 2}, table), QColor(0, 0, 255));
    EXPECT_EQ(ui::profileChannelColour(series.at(0), lut, {0, 2}, table), QColor(255, 0, 0));
    EXPECT_EQ(ui::profileChannelColour(series.at(0), profileOptions({{"colourMode", QStringLiteral("Monochrome")}}),
                                       {0, 2}, table),
              QColor(Qt::black));

    // Fixed Log limits go through the same symmetric log as the curves.
    const core::SymmetricLogScale scale(1.0);
    // Mode 2 leaves the amplitude as it is, mode 1 uses the smooth form of the scale and mode 0
    // the plain one. Limits and curves must use the same mode, or a fixed limit would sit at the
    // wrong height.
    EXPECT_EQ(ui::transformAmplitude(2, scale, 250.0), 250.0);
    EXPECT_EQ(ui::transformAmplitude(1, scale, 250.0), scale.smoothForward(250.0));
    EXPECT_EQ(ui::transformAmplitude(0, scale, 250.0), scale.forward(250.0));
}

TEST(ReportProfileValues, LegendGroupsComponents)
{
    const QList<double> xs{0, 100, 200};
    // Z and z share one component and make one entry. Its text names only the ends, gates 0 and 4
    // as Ch 1-5, although the channels between are absent. One X channel without a gate time is
    // enough to make the times of the whole X entry unavailable.
    const QList<ui::ProfileSeries> series{channel(QStringLiteral("Z"), 0, 0.05, xs),
                                          channel(QStringLiteral("z"), 4, 0.25, xs),
                                          channel(QStringLiteral("X"), 1, NAN, xs), channel(QStringLiteral("X"), 3, 0.2, xs)};
    const LutColourTable table{qRgb(0, 0, 255), qRgb(255, 0, 0)};
    const QList<ui::ReportLegendEntry> entries = ui::buildProfileLegendEntries(
        series, profileOptions({{"showAnalysis", true}}), true, ui::ProfileAnalysisSettings{}, table);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0).text, QStringLiteral("Z: Ch 1-5 (0.05-0.25 ms)"));
    EXPECT_EQ(entries.at(1).text, QStringLiteral("X: Ch 2-4 (gate times unavailable)"));
    EXPECT_FALSE(entries.at(0).filledBox);
    EXPECT_TRUE(entries.at(2).filledBox);

    // A hidden component leaves the legend.
    const QList<ui::ReportLegendEntry> hidden = ui::buildProfileLegendEntries(
        series, profileOptions({{"hiddenComponents", QJsonArray{QStringLiteral("X")}}}), true, {}, table);
    ASSERT_EQ(hidden.size(), 1);
    EXPECT_TRUE(hidden.first().text.startsWith(QStringLiteral("Z: ")));
}

// A row lists the Tau curves its plot draws: the ranges within its channels, fitted over them.
TEST(ReportProfileValues, LegendListsTheRowsTauRanges)
{
    const QList<double> xs{0, 100, 200};
    QList<ui::ProfileSeries> series;
    // Gate times grow by a factor of 1.2 from 0.01 ms, so every channel has a different time and
    // the text shows which channel a limit was taken from.
    for (int gate = 0; gate < 30; ++gate)
        series.append(channel(QStringLiteral("Z"), gate, 0.01 * std::pow(1.2, gate), xs));
    ui::ProfileAnalysisSettings analysis;
    analysis.tauRanges = {{5, 15}, {18, 28}};
    const LutColourTable table{qRgb(0, 0, 255), qRgb(255, 0, 0)};
    // Only entries that begin with Tau are collected, so the component entry that each legend also
    // holds does not disturb the comparison.
    const auto tauTexts = [&](const QJsonObject& options) {
        QStringList texts;
        for (const ui::ReportLegendEntry& entry : ui::buildProfileLegendEntries(series, options, true, analysis, table)) {
            if (entry.text.startsWith(QStringLiteral("Tau")))
                texts.append(entry.text);
        }
        return texts;
    };
    // This takes a channel number from 1, hence the minus one. Channel 5 gives 0.01 x 1.2^4 =
    // 0.020736, which five significant digits show in full.
    const auto gate = [](int channel) { return QString::number(0.01 * std::pow(1.2, channel - 1), 'g', 5); };
    struct Case {
        const char* name;
        int first, last;
        QStringList expected;
    };
    // The third case shows the two parts of the text coming apart: the name stays CH05-CH15 as
    // configured, but the times end at channel 10, about 0.051598 ms, the last one the row holds.
    // A range wholly outside the row, such as 18 to 28 in a row of 1 to 15, is not listed.
    for (const Case& c : {Case{"first row", 1, 15, {QStringLiteral("Tau CH05-CH15 (%1-%2 ms)").arg(gate(5), gate(15))}},
                          Case{"second row", 16, 30, {QStringLiteral("Tau CH18-CH28 (%1-%2 ms)").arg(gate(18), gate(28))}},
                          Case{"cut short", 1, 10, {QStringLiteral("Tau CH05-CH15 (%1-%2 ms)").arg(gate(5), gate(10))}},
                          Case{"every channel", 1, 30,
                               {QStringLiteral("Tau CH05-CH15 (%1-%2 ms)").arg(gate(5), gate(15)),
                                QStringLiteral("Tau CH18-CH28 (%1-%2 ms)").arg(gate(18), gate(28))}}}) {
        const QStringList texts =
            tauTexts(profileOptions({{"showTau", true}, {"startChannel", c.first}, {"endChannel", c.last}}));
        // Joining the texts compares their number, order and wording at once, and a failure prints
        // both lists in readable form.
        EXPECT_EQ(texts.join(u'|').toStdString(), c.expected.join(u'|').toStdString()) << c.name;
    }
}

// A row of 30 channels from +2e4 down through zero to -2e4, drawn as a default-page row (160 by
// 65 mm at 150 dpi): the amplitude labels as drawn keep clear of each other in both log scales.
TEST(ReportProfileValues, AmplitudeLabelsNeverOverlap)
{
    // 160 mm at 150 dpi is 160 x 150 / 25.4 = 944.9 pixels, and 65 mm is 383.9, rounded to 945 by
    // 384.
    const QSize size(945, 384);
    const core::SymmetricLogScale scale(1.0);
    for (const int mode : {int(ProfileScaleLogLinear), int(ProfileScaleLog)}) {
        SCOPED_TRACE(mode);
        QCustomPlot plot;
        ui::setupReportPlot(plot, size, 0.0, 500.0, 0.0, 1.0, QStringLiteral("Amplitude"), 70);
        for (int gate = 0; gate < 30; ++gate) {
            // Eight decades on each side: 2e4 .. 2e-4, then -2e-4 .. -2e4.
            const double amplitude = gate < 15 ? 2e4 * std::pow(10.0, -gate * 8.0 / 14.0)
                                               : -2e4 * std::pow(10.0, -(29 - gate) * 8.0 / 14.0);
            const double y = ui::transformAmplitude(mode, scale, amplitude);
            ui::setGraphPoints(*plot.addGraph(), {QPointF(0.0, y), QPointF(500.0, y * 1.01)});
        }
        plot.rescaleAxes();
        // The ticker is set after the axes are fitted to the curves and before the plot is drawn,
        // so the ticks read below belong to the final range.
        plot.yAxis->setTicker(makeAmplitudeAxisTicker(plot.yAxis, mode, 1.0));
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        ui::drawPlotIntoItem(plot, painter, QRect(QPoint(0, 0), size), false);
        painter.end();

        // QCustomPlot fills the tick vectors while it lays the plot out, so they may be read only
        // after the drawing above.
        const QVector<double> ticks = plot.yAxis->tickVector();
        const QVector<QString> labels = plot.yAxis->tickVectorLabels();
        ASSERT_EQ(ticks.size(), labels.size());
        ASSERT_GE(ticks.size(), 5);
        const QFontMetrics metrics(plot.yAxis->tickLabelFont());
        QList<QRectF> rects;
        for (qsizetype i = 0; i < ticks.size(); ++i) {
            const double centre = plot.yAxis->coordToPixel(ticks.at(i));
            // Each rectangle is as high as one text line and centred on its tick. All of them
            // start at x = 0, and only top and bottom are compared below, so the width has no
            // effect on the result.
            rects.append(QRectF(0.0, centre - metrics.height() / 2.0, metrics.horizontalAdvance(labels.at(i)),
                                metrics.height()));
        }
        // Pixel y grows downwards while the amplitudes grow upwards, so rising tick values come
        // from bottom to top. Sorting by the top edge makes neighbours in the list neighbours on
        // the page, and comparing each with the next is then enough. Touching labels pass.
        std::sort(rects.begin(), rects.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
        for (qsizetype i = 1; i < rects.size(); ++i)
            EXPECT_LE(rects.at(i - 1).bottom(), rects.at(i).top()) << "labels " << i - 1 << " and " << i;
    }
}

// The legend finds its profile through the id "Profile", so the two strings must stay equal. Cells
// and dataset both come from the shared survey line, and the series should use its stations to
// match the section below the profile.
ui::SectionMapReport renderProfiles(const QList<ui::ProfileSeries>& series, const QJsonObject& options, QString* error)
{
    SurveyLine& survey = SurveyLine::shared();
    QJsonObject profile = item(QStringLiteral("profile"), QStringLiteral("Profile"), 8, 8, 200, 70, 2);
    profile.insert(QStringLiteral("options"), options);
    QJsonObject legend = item(QStringLiteral("profilelegend"), QStringLiteral("legend"), 215, 8, 75, 40, 3);
    legend = withOption(legend, QStringLiteral("profileId"), QStringLiteral("Profile"));
    QJsonObject section = item(QStringLiteral("section"), QStringLiteral("CDI section"), 8, 80, 200, 80, 2);
    section = withOption(section, QStringLiteral("histogramGlobal"), false);
    const ui::SectionMapLayout layout = parse(layouttest::layout({profile, legend, section}));
    return ui::renderSectionMapReport(layout, QStringLiteral("L1001"), QStringLiteral("Survey"), survey.cells(), series,
                                      error, &survey.dataset, 0, {}, {}, ui::initLayoutRenderContext());
}

TEST(ReportProfileValues, TauAxisAndIsolatedDots)
{
    // The points lie 10 apart in x, so an expected x of 30 means the value at index 3.
    const auto tau = [](const QList<double>& values) {
        ui::TauSeries s;
        for (qsizetype i = 0; i < values.size(); ++i)
            s.points.append(QPointF(10.0 * i, values.at(i)));
        return s;
    };
    struct RangeCase {
        const char* name;
        QList<ui::TauSeries> series;
        double lower, upper;
    };
    // Equal values: value +- 0.5, padded by the 0.1 minimum; a span pads by a tenth of itself.
    for (const RangeCase& c : {RangeCase{"equal", {tau({2.0, 2.0, NAN, 2.0})}, 1.4, 2.6},
                               RangeCase{"span over two series", {tau({1.0, NAN}), tau({NAN, 11.0})}, 0.0, 12.0},
                               RangeCase{"narrow span", {tau({1.0, 1.5})}, 0.9, 1.6}}) {
        const auto range = ui::tauAxisRange(c.series);
        ASSERT_TRUE(range.has_value()) << c.name;
        EXPECT_NEAR(range->first, c.lower, 1e-12) << c.name;
        EXPECT_NEAR(range->second, c.upper, 1e-12) << c.name;
    }
    // Infinity counts as missing just like NaN. Without one finite value there is no range, and
    // the result is empty instead of an invented one.
    EXPECT_FALSE(ui::tauAxisRange({tau({NAN, INFINITY})}).has_value());

    struct DotCase {
        const char* name;
        QList<double> values;
        QList<double> dotsAt;  // x of the dots
    };
    // A curve needs two finite neighbours to draw a stroke, so a value with a gap or an end on
    // both sides would not be visible without a dot. In the first case 3.0 stands alone at index
    // 3, while 1.0 and 2.0 are joined, as are 5.0 and 6.0.
    for (const DotCase& c : {DotCase{"between gaps", {1.0, 2.0, NAN, 3.0, NAN, 5.0, 6.0}, {30.0}},
                             DotCase{"at the ends", {1.0, NAN, 3.0, 4.0, NAN, 6.0}, {0.0, 50.0}},
                             DotCase{"single point", {7.0}, {0.0}},
                             DotCase{"a connected line", {1.0, 2.0, 3.0}, {}}}) {
        QList<double> xs;
        for (const QPointF& p : ui::isolatedTauPoints(tau(c.values).points))
            xs.append(p.x());
        EXPECT_EQ(xs, c.dotsAt) << c.name;
    }
}

TEST(ReportProfilePage, ChannelsOrElevationOnASurveyLine)
{
    SurveyLine& survey = SurveyLine::shared();
    ASSERT_FALSE(survey.dataset.lines.isEmpty()) << survey.error.toStdString();
    QList<double> stations;
    // The channels use the survey's own station values, so the profile and the section below it
    // run over the same x range.
    for (const core::Station& s : survey.line().stations)
        stations.append(s.station);
    QList<ui::ProfileSeries> tem;
    for (int gate = 0; gate < 12; ++gate)
        tem.append(channel(QStringLiteral("Z"), gate, 0.05 * (gate + 1), stations));
    ui::ProfileSeries elevation;
    elevation.kind = 0;
    elevation.name = QStringLiteral("Elevation");
    for (const core::Station& s : survey.line().stations)
        elevation.points.append(QPointF(s.station, s.rl));

    QTemporaryDir out;
    struct Case {
        const char* name;
        QList<ui::ProfileSeries> series;
        const char* label;  // in the page's text
    };
    // The first case mixes both kinds, and its expected label shows that the channels decide the
    // amplitude axis. Only when no channel is given does the axis show the elevation.
    for (const Case& c : {Case{"channels", tem + QList<ui::ProfileSeries>{elevation}, "nT/s (log/linear)"},
                          Case{"elevation only", {elevation}, "Elevation (m)"}}) {
        QString error;
        const ui::SectionMapReport report =
            renderProfiles(c.series, profileOptions({{"showAnalysis", true}, {"emphasiseEveryNthChannel", 5}}), &error);
        ASSERT_FALSE(report.picture.isNull()) << c.name << ": " << error.toStdString();
        const QString pdf = out.filePath(QStringLiteral("profile.pdf"));
        ui::LayoutOutputBatchWriter writer(1, 64ll << 20);
        ASSERT_TRUE(writer.writePdf(pdf, report, QStringLiteral("L1001")));
        const QString text = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        // Empty text is taken as a missing tool and leaves out only the text checks. The picture
        // and the PDF are still tested.
        if (!text.isEmpty()) {
            EXPECT_TRUE(text.contains(QLatin1String(c.label))) << c.name << text.toStdString();
        }
        // The names are plain character pointers, and comparing those directly would compare
        // addresses. The wrappers compare the text.
        if (QLatin1String(c.name) == QLatin1String("channels")) {
            saveShot(pageImage(report), QStringLiteral("report-profile-page"));
            if (!text.isEmpty()) {
                EXPECT_TRUE(text.contains(QStringLiteral("Z: Ch 1-12 (0.05-0.6 ms)"))) << text.toStdString();
            }
        }
    }

    // Nothing to draw: the page stops with the line's name.
    QString error;
    ui::ProfileSeries empty = elevation;
    // The only point has a finite y but a NaN x, so the series is not empty and yet holds nothing
    // that can be drawn.
    empty.points = {QPointF(NAN, 1.0)};
    EXPECT_TRUE(renderProfiles({empty}, profileOptions({}), &error).picture.isNull());
    EXPECT_EQ(error, QStringLiteral("No profile samples for L1001."));
}

}  // namespace
