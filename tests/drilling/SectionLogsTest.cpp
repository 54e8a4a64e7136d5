#include "DrillingFixtures.h"
#include "core/Line.h"
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/SectionOverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using namespace core::drilling;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An eastward line through (1000, 5000), station = metres along.
core::Line eastward()
{
    core::Line line;
    line.hasStationFrame = true;
    line.stationOriginEast = 1000.0;
    line.stationOriginNorth = 5000.0;
    line.stationDirectionEast = 1.0;
    line.stationDirectionNorth = 0.0;
    for (int i = 0; i <= 50; ++i) {
        core::Station s;
        s.station = 10.0 * i;
        s.easting = 1000.0 + 10.0 * i;
        s.northing = 5000.0;
        line.stations.append(s);
    }
    return line;
}

Channel logChannel(const QString& field, ChannelStyle style, bool numeric = true)
{
    Channel c;
    c.field = field;
    c.style = style;
    c.numeric = numeric;
    c.width = 4.0;
    c.showBorder = false;
    return c;
}


// A vertical hole on the line at station 100, RL 300, with the logs on the channels given.
struct LogFixture {
    Configuration configuration;
    Hole hole;

    explicit LogFixture(QList<Channel> channels)
    {
        configuration.showSection = true;
        configuration.showDepths = false;
        configuration.showSectionLabels = false;
        configuration.sources = {drilltest::collarSource("collars.csv"), drilltest::intervalLogSource("a.csv", channels),
                                 drilltest::intervalLogSource("b.csv", channels)};
        hole.id = "DH1";
        hole.east = 1100.0;
        hole.north = 5000.0;
        hole.rl = 300.0;
        hole.depth = 20.0;
    }
    void log(int channelIndex, QList<LogSample> samples, int sourceIndex = 1)
    {
        hole.logs.append({sourceIndex, channelIndex, std::move(samples)});
    }
    DrillingOverlay build() const { return buildSectionOverlay({hole}, configuration, eastward()); }
};

QList<OverlayLine> bars(const DrillingOverlay& overlay)
{
    QList<OverlayLine> out;
    for (const OverlayLine& l : drilltest::withLogsAsLines(overlay).lines)
        if (l.filled)
            out.append(l);
    return out;
}

// Lines drawn in the configuration's colour at pen width 1.5.
QList<OverlayLine> curves(const DrillingOverlay& overlay)
{
    QList<OverlayLine> out;
    for (const OverlayLine& l : overlay.lines)
        if (!l.filled && l.width == 1.5)
            out.append(l);
    return drilltest::drawnRuns(out);
}

// Lateral extent (metres) of a bar from its vertex frames.
std::pair<double, double> across(const OverlayLine& bar)
{
    double low = 1e300;
    double high = -1e300;
    for (const OverlayVertexFrame& f : bar.frames) {
        low = std::min(low, f.offset);
        high = std::max(high, f.offset);
    }
    return {low, high};
}

}  // namespace

TEST(SectionLogs, SlotsKeepChannelsApart)
{
    struct Case {
        QList<Channel> channels;
        QList<std::pair<int, int>> series;  // (source, channel)
        QList<std::pair<double, double>> extents;  // per series, metres across the trace
    };
    Channel hidden = logChannel("Hidden", ChannelStyle::RightColour);
    hidden.visible = false;
    const Case cases[] = {
        // Two different right-hand channels: the second 2 m beyond the first one's outer edge.
        {{logChannel("A", ChannelStyle::RightColour), logChannel("B", ChannelStyle::RightColour)},
         {{1, 0}, {1, 1}},
         {{3.0, 7.0}, {9.0, 13.0}}},
        // The same channel from two sources shares one slot.
        {{logChannel("A", ChannelStyle::LeftColour)}, {{1, 0}, {2, 0}}, {{-7.0, -3.0}, {-7.0, -3.0}}},
        // On the trace: the first centred, the second width + 2 m to its right.
        {{logChannel("A", ChannelStyle::Colour), logChannel("B", ChannelStyle::Colour)},
         {{1, 0}, {1, 1}},
         {{-2.0, 2.0}, {4.0, 8.0}}},
        // A channel that is not visible takes no slot.
        {{hidden, logChannel("B", ChannelStyle::RightColour)}, {{1, 0}, {1, 1}}, {{3.0, 7.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels.first().field.toStdString() + " " + std::to_string(int(c.channels.first().style)));
        LogFixture f(c.channels);
        for (const auto& [source, index] : c.series)
            f.log(index, {drilltest::logSample(2.0, 4.0, 1.0)}, source);
        const QList<OverlayLine> drawn = bars(f.build());
        ASSERT_EQ(drawn.size(), c.extents.size());
        for (qsizetype i = 0; i < drawn.size(); ++i) {
            EXPECT_NEAR(across(drawn[i]).first, c.extents[i].first, 1e-9) << i;
            EXPECT_NEAR(across(drawn[i]).second, c.extents[i].second, 1e-9) << i;
        }
    }
}

TEST(SectionLogs, ColoursOfValuesAndTextCodes)
{
    Channel numeric = logChannel("Au", ChannelStyle::Colour);
    numeric.manualRange = true;
    numeric.minimum = 0.0;
    numeric.maximum = 10.0;
    const std::pair<double, double> range{0.0, 10.0};
    EXPECT_NEAR(logSampleColour(numeric, range, 10.0, {}).hueF(), 0.0, 1e-3);
    EXPECT_NEAR(logSampleColour(numeric, range, 0.0, {}).hueF(), 0.67, 1e-3);
    EXPECT_NEAR(logSampleColour(numeric, range, 50.0, {}).hueF(), 0.0, 1e-3);  // clamped
    EXPECT_NEAR(logSampleColour(numeric, {5.0, 5.0}, 1.0, {}).hueF(), 0.335, 1e-3);
    Channel logarithmic = numeric;
    logarithmic.logarithmic = true;
    EXPECT_NEAR(logSampleColour(logarithmic, {0.0, 2.0}, 10.0, {}).hueF(), 0.335, 1e-3);

    Channel text = logChannel("Lith", ChannelStyle::Colour, false);
    const QColor bif = logSampleColour(text, {}, kNaN, QStringLiteral("BIF"));
    EXPECT_EQ(logSampleColour(text, {}, kNaN, QStringLiteral("BIF")), bif);
    EXPECT_NE(logSampleColour(text, {}, kNaN, QStringLiteral("SHALE")), bif);
    // FNV-1a of "BIF" is 0xd781e046, which is 158 modulo 360.
    EXPECT_NEAR(bif.hueF(), 158.0 / 360.0, 1e-3);
    text.invert = true;
    EXPECT_NEAR(logSampleColour(text, {}, kNaN, QStringLiteral("BIF")).hueF(), 1.0 - 158.0 / 360.0, 1e-3);

    // The automatic range spans every hole's values; the bars take their colours from it.
    LogFixture f({logChannel("Au", ChannelStyle::Colour)});
    f.log(0, {drilltest::logSample(0, 2, 1.0), drilltest::logSample(2, 4, 3.0)});
    const DisplayRanges ranges = computeDisplayRanges({f.hole}, f.configuration);
    ASSERT_TRUE(ranges.contains(displayRangeKey(f.configuration.sources[1].channels[0])));
    const QList<OverlayLine> drawn = bars(f.build());
    ASSERT_EQ(drawn.size(), 2);
    EXPECT_NEAR(drawn[0].colour.hueF(), 0.67, 1e-3);
    EXPECT_NEAR(drawn[1].colour.hueF(), 0.0, 1e-3);
}

TEST(SectionLogs, DisplayRangesSpanEveryHolesFiniteValues)
{
    // Channel A in both holes, channel B logarithmic; a series with nothing finite adds nothing.
    LogFixture f({logChannel("A", ChannelStyle::Colour), logChannel("B", ChannelStyle::Colour)});
    f.configuration.sources[1].channels[1].logarithmic = true;
    f.log(0, {drilltest::logSample(0, 1, 4.0), drilltest::logSample(1, 2, kNaN), drilltest::logSample(2, 3, -2.0)});
    f.log(1, {drilltest::logSample(0, 1, -5.0), drilltest::logSample(1, 2, 0.0)});
    Hole second = f.hole;
    second.id = "DH2";
    second.logs = {{1, 0, {drilltest::logSample(0, 1, 9.0), drilltest::logSample(1, 2, 1.0)}},
                   {1, 1, {drilltest::logSample(0, 1, 100.0), drilltest::logSample(1, 2, 1.0)}}};
    Hole third = f.hole;
    third.id = "DH3";
    third.logs = {{1, 0, {drilltest::logSample(0, 1, kNaN), drilltest::logSample(1, 2, INFINITY)}}};
    const QList<Channel>& channels = f.configuration.sources[1].channels;
    const DisplayRanges ranges = computeDisplayRanges({f.hole, second, third}, f.configuration);
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_EQ(ranges.value(displayRangeKey(channels[0])), std::make_pair(-2.0, 9.0));
    EXPECT_EQ(ranges.value(displayRangeKey(channels[1])), std::make_pair(0.0, 2.0));
    // A channel whose every value is left out has no range at all.
    EXPECT_TRUE(computeDisplayRanges({third}, f.configuration).isEmpty());
}

TEST(SectionLogs, DisplayRangeStartsAtASeriesFirstShownValue)
{
    // Values left out before, between and after the shown ones, on either scale.
    struct Case {
        const char* name;
        bool logarithmic;
        QList<double> values;
        std::pair<double, double> range;
    };
    const Case cases[] = {
        {"linear, left out first", false, {kNaN, -INFINITY, 7.0, kNaN, -3.0, INFINITY}, {-3.0, 7.0}},
        {"linear, one shown last", false, {kNaN, INFINITY, 5.0}, {5.0, 5.0}},
        {"linear, shown first", false, {2.0, kNaN, 8.0}, {2.0, 8.0}},
        {"logarithmic, unshown first", true, {0.0, -4.0, kNaN, 1000.0, -1.0, 10.0}, {1.0, 3.0}},
        {"logarithmic, one shown last", true, {-1.0, INFINITY, 100.0}, {2.0, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f({logChannel("A", ChannelStyle::Colour)});
        f.configuration.sources[1].channels[0].logarithmic = c.logarithmic;
        QList<LogSample> samples;
        for (qsizetype i = 0; i < c.values.size(); ++i)
            samples.append(drilltest::logSample(double(i), double(i + 1), c.values.at(i)));
        f.log(0, samples);
        const DisplayRanges ranges = computeDisplayRanges({f.hole}, f.configuration);
        ASSERT_EQ(ranges.size(), 1);
        EXPECT_EQ(ranges.value(displayRangeKey(f.configuration.sources[1].channels[0])), c.range);
    }
}

TEST(SectionLogs, CurvesJoinTouchingSamplesOnly)
{
    struct Case {
        const char* name;
        QList<LogSample> samples;
        int runs;
        QList<double> depthsJoined;  // first and last elevation below the collar of the whole curve
    };
    const Case cases[] = {
        {"depth points", {drilltest::logSample(0, 0, 1), drilltest::logSample(2, 2, 2), drilltest::logSample(4, 4, 3)}, 1, {0.0, 4.0}},
        {"gap", {drilltest::logSample(0, 2, 1), drilltest::logSample(5, 7, 2)}, 0, {}},
        {"touching", {drilltest::logSample(0, 2, 1), drilltest::logSample(2, 4, 2)}, 1, {1.0, 3.0}},
        {"broken by NaN", {drilltest::logSample(0, 0, 1), drilltest::logSample(2, 2, kNaN), drilltest::logSample(4, 4, 2), drilltest::logSample(6, 6, 3)}, 1,
         {4.0, 6.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f({logChannel("Au", ChannelStyle::RightCurve)});
        f.log(0, c.samples);
        const QList<OverlayLine> drawn = curves(f.build());
        if (c.runs == 0) {
            EXPECT_TRUE(drawn.isEmpty());
            continue;
        }
        ASSERT_FALSE(drawn.isEmpty());
        // The pieces of a run follow one another without a gap.
        for (qsizetype i = 1; i < drawn.size(); ++i)
            EXPECT_EQ(drawn[i].points.first(), drawn[i - 1].points.last());
        EXPECT_NEAR(300.0 - drawn.first().points.first().y(), c.depthsJoined[0], 1e-9);
        EXPECT_NEAR(300.0 - drawn.last().points.last().y(), c.depthsJoined[1], 1e-9);
        for (const OverlayLine& line : drawn)
            for (const QPointF& p : line.points)
                EXPECT_GE(p.x(), 100.0 + 3.0 - 1e-9);  // right of the trace by at least 3 m
    }
}

TEST(SectionLogs, NothingBelowTheEndDepth)
{
    LogFixture f({logChannel("Au", ChannelStyle::Colour)});
    f.hole.depth = 10.0;
    f.log(0, {drilltest::logSample(6, 14, 1.0), drilltest::logSample(12, 16, 2.0)});
    const QList<OverlayLine> drawn = bars(f.build());
    ASSERT_FALSE(drawn.isEmpty());
    for (const OverlayLine& bar : drawn)
        for (const QPointF& p : bar.points)
            EXPECT_GE(p.y(), 290.0 - 1e-9);
}

// A sample with nothing to show (a NaN or infinite value, a value a log scale cannot show, an
// empty code, a start below the hole's end) is left out: the bars either side of it do not meet
// across it, and a sample past the end is cut there.
TEST(SectionLogs, BarsLeaveOutSamplesWithNothingToShow)
{
    struct Case {
        const char* name;
        bool numeric;
        bool logarithmic;
        double depth;
        QList<LogSample> samples;
        QList<QList<double>> ribbons;  // each ribbon's vertex depths
    };
    const auto value = [](double from, double to, double v) { return drilltest::logSample(from, to, v); };
    const auto code = [](double from, double to, const char* text) {
        return drilltest::logSample(from, to, kNaN, QString::fromLatin1(text));
    };
    const QList<QList<double>> gapAt2 = {{0, 1, 2}, {3, 4, 5}};
    const Case cases[] = {
        {"a NaN value", true, false, 20.0,
         {value(0, 1, 1), value(1, 2, 2), value(2, 3, kNaN), value(3, 4, 3), value(4, 5, 4)}, gapAt2},
        {"an infinite value", true, false, 20.0,
         {value(0, 1, 1), value(1, 2, 2), value(2, 3, INFINITY), value(3, 4, 3), value(4, 5, 4)}, gapAt2},
        {"zero on a log scale", true, true, 20.0,
         {value(0, 1, 1), value(1, 2, 2), value(2, 3, 0.0), value(3, 4, 3), value(4, 5, 4)}, gapAt2},
        {"an empty code", false, false, 20.0,
         {code(0, 1, "BIF"), code(1, 2, "BIF"), code(2, 3, ""), code(3, 4, "SHL"), code(4, 5, "SHL")}, gapAt2},
        {"a value past the end", true, false, 2.5,
         {value(0, 1, 1), value(1, 2, 2), value(2, 3, 3), value(3, 4, 4)}, {{0, 1, 2, 2.5}}},
        {"a code past the end", false, false, 2.5,
         {code(0, 1, "BIF"), code(1, 2, "SHL"), code(2, 3, "BIF"), code(3, 4, "SHL")}, {{0, 1, 2, 2.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel = logChannel("A", ChannelStyle::RightColour, c.numeric);
        channel.logarithmic = c.logarithmic;
        LogFixture f({channel});
        f.hole.depth = c.depth;
        f.log(0, c.samples);
        const DrillingOverlay overlay = f.build();
        QList<QList<double>> ribbons;
        for (const LogRibbon& ribbon : overlay.logRibbons) {
            QList<double> depths;
            for (qsizetype i = 0; i < ribbon.count; ++i)
                depths.append(300.0 - overlay.logTrace.at(overlay.logVertices.at(ribbon.first + i)).elevation);
            ribbons.append(depths);
        }
        EXPECT_EQ(ribbons.size(), c.ribbons.size());
        for (qsizetype r = 0; r < std::min(ribbons.size(), c.ribbons.size()); ++r) {
            EXPECT_EQ(ribbons[r].size(), c.ribbons[r].size()) << r;
            for (qsizetype i = 0; i < std::min(ribbons[r].size(), c.ribbons[r].size()); ++i)
                EXPECT_NEAR(ribbons[r][i], c.ribbons[r][i], 1e-9) << r << " " << i;
        }
    }
}

TEST(SectionLogs, OneOutlineAroundAdjacentBarsOfOneColour)
{
    Channel bordered = logChannel("Lith", ChannelStyle::RightColour, false);
    bordered.showBorder = true;
    bordered.borderColour = QColor(Qt::black);
    bordered.borderWidth = 1.0;
    LogFixture f({bordered});
    // Each sample is emitted as several 2 m pieces; three pieces of one code, then another code.
    f.log(0, {drilltest::logSample(0, 6, kNaN, "BIF"), drilltest::logSample(6, 8, kNaN, "SHALE")});
    const DrillingOverlay overlay = drilltest::withLogsAsLines(f.build());
    QList<OverlayLine> outlines;
    for (const OverlayLine& l : overlay.lines)
        if (!l.filled && l.colour == QColor(Qt::black) && !l.frames.isEmpty())
            outlines.append(l);
    outlines = drilltest::drawnRuns(outlines);
    ASSERT_EQ(outlines.size(), 2);
    // Left edge of 0, 2, 4, 6 m, the right edge back up, and the first point again.
    EXPECT_EQ(outlines[0].points.size(), 4 + 4 + 1);
    EXPECT_EQ(outlines[0].points.first(), outlines[0].points.last());
    EXPECT_EQ(outlines[0].frames.size(), outlines[0].points.size());
    EXPECT_EQ(outlines[0].capStyle, int(Qt::FlatCap));
    EXPECT_EQ(outlines[1].points.size(), 2 + 2 + 1);
}

TEST(SectionLogs, TouchingBarsOfOneColourFillOnePolygon)
{
    LogFixture f({logChannel("Lith", ChannelStyle::RightColour, false)});
    f.log(0, {drilltest::logSample(0, 6, kNaN, "BIF"), drilltest::logSample(6, 8, kNaN, "SHALE")});
    const QList<OverlayLine> drawn = bars(f.build());
    ASSERT_EQ(drawn.size(), 2);
    // Down the left edge at 0, 2, 4 and 6 m, then back up the right edge: one simple polygon.
    const OverlayLine& bif = drawn[0];
    ASSERT_EQ(bif.points.size(), 8);
    ASSERT_EQ(bif.frames.size(), 8);
    const auto [low, high] = across(bif);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(300.0 - bif.points[i].y(), 2.0 * i, 1e-9);
        EXPECT_NEAR(300.0 - bif.points[7 - i].y(), 2.0 * i, 1e-9);
        EXPECT_EQ(bif.frames[i].offset, low);
        EXPECT_EQ(bif.frames[7 - i].offset, high);
    }
    EXPECT_NE(bif.colour, drawn[1].colour);
    EXPECT_EQ(drawn[1].points.size(), 4);
}

// Touching bars share one ribbon and one outline whatever their colours; the overlay keeps the
// colours of their stretches only where they differ, whatever bytes of padding the colours
// carry.
TEST(SectionLogs, TouchingBarsShareARibbonKeepingColoursOnlyWhereTheyDiffer)
{
    Channel grade = logChannel("Au", ChannelStyle::RightColour);
    grade.showBorder = true;
    grade.borderColour = QColor(Qt::black);
    struct Case {
        const char* name;
        double (*value)(int);
        bool mixed;
    };
    const Case cases[] = {
        {"one value", [](int) { return 2.0; }, false},
        {"values apart", [](int k) { return 1.0 + k; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f({grade});
        QList<LogSample> samples;
        for (int k = 0; k < 10; ++k)
            samples.append(drilltest::logSample(2.0 * k, 2.0 * k + 2.0, c.value(k)));
        f.log(0, samples);
        const DrillingOverlay overlay = f.build();
        ASSERT_EQ(overlay.logRibbons.size(), 2);
        for (const LogRibbon& ribbon : overlay.logRibbons) {
            SCOPED_TRACE(ribbon.outline ? "outline" : "fill");
            EXPECT_EQ(ribbon.count, 11);
            EXPECT_EQ(ribbon.firstColour >= 0, c.mixed);
            qsizetype runs = 0;
            forEachLogRibbonRun(overlay, ribbon, [&](const LogRibbon&) { ++runs; });
            EXPECT_EQ(runs, c.mixed ? 10 : 1);
        }
        EXPECT_EQ(overlay.logColours.size(), c.mixed ? 20 : 0);
        // Drawn apart, the bars are one polygon per colour.
        EXPECT_EQ(bars(overlay).size(), c.mixed ? 10 : 1);
    }
}

namespace {

// Everything the overlay holds for one hole, with coordinates compared bit for bit.
QByteArray holeRecord(const DrillingOverlay& built, const QString& id)
{
    const DrillingOverlay overlay = drilltest::withLogsAsLines(built);
    QByteArray out;
    const auto add = [&out](const auto& value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    for (const OverlayLine& line : overlay.lines) {
        if (line.holeId != id)
            continue;
        add(line.points.size());
        for (const QPointF& p : line.points) {
            add(p.x());
            add(p.y());
        }
        for (const OverlayVertexFrame& f : line.frames)
            add(f);
        add(line.colour.rgba());
        add(line.filled);
        add(line.penStyle);
        add(line.capStyle);
        add(line.width);
        add(line.pixelOffset);
        for (const double d : line.pixelOffsets)
            add(d);
        for (const double d : line.dashPattern)
            add(d);
    }
    for (const OverlayCrossing& c : overlay.crossings) {
        if (c.holeId == id) {
            add(c.position.x());
            add(c.position.y());
        }
    }
    return out;
}

}  // namespace

// Unevenly spaced stations, and inclined holes with bordered bars, a curve and a break in their
// logs spread along the line.
struct SpreadHoles {
    core::Line line;
    Configuration configuration;
    QList<Hole> holes;

    SpreadHoles()
    {
        line = eastward();
        for (qsizetype i = 0; i < line.stations.size(); ++i) {
            line.stations[i].easting = 1000.0 + 10.0 * double(i) + 4.0 * std::sin(double(i) * 1.7);
            line.stations[i].northing = 5000.0 + 2.0 * std::cos(double(i) * 0.9);
        }
        Channel grade = logChannel("Au", ChannelStyle::RightColour);
        grade.showBorder = true;
        Channel lith = logChannel("Lith", ChannelStyle::Colour, false);
        lith.showBorder = true;
        configuration.showSection = true;
        configuration.foreground = 25.0;
        configuration.background = 20.0;
        const Channel conductivity = logChannel("Cond", ChannelStyle::LeftCurve);
        configuration.sources = {drilltest::collarSource("collars.csv"),
                                 drilltest::intervalLogSource("a.csv", {grade, lith, conductivity})};
        for (int h = 0; h < 6; ++h) {
            Hole hole;
            hole.id = QStringLiteral("DH%1").arg(h);
            hole.east = 1040.0 + 75.0 * h;
            hole.north = 4995.0 + 4.0 * h;
            hole.rl = 300.0;
            hole.depth = 60.0;
            hole.azimuth = 60.0 * h;
            hole.dip = 55.0;
            hole.surveys = {{0.0, 60.0 * h, 55.0}, {30.0, 60.0 * h + 20.0, 65.0}};
            QList<LogSample> values;
            QList<LogSample> codes;
            for (int k = 0; k < 50; ++k) {
                if (k == 20)
                    continue;  // a gap
                values.append(drilltest::logSample(k, k + 1.0, 1.0 + (k / 4) % 3));
                codes.append(drilltest::logSample(k, k + 1.0, kNaN, k < 25 ? "BIF" : "SHL"));
            }
            codes.append(drilltest::logSample(55.0, 55.0, kNaN, "BIF"));  // a mark
            hole.logs = {{1, 0, values}, {1, 1, codes}, {1, 2, values}};
            holes.append(hole);
        }
    }
};

TEST(SectionLogs, EachHoleIsTheSameWhicheverOrderTheHolesComeIn)
{
    // A hole's lines may not depend on the holes before it.
    const SpreadHoles spread;
    const core::Line& line = spread.line;
    const Configuration& configuration = spread.configuration;
    const QList<Hole>& holes = spread.holes;
    QList<Hole> reversed(holes.crbegin(), holes.crend());

    const DrillingOverlay forward = buildSectionOverlay(holes, configuration, line);
    const DrillingOverlay backward = buildSectionOverlay(reversed, configuration, line);
    ASSERT_EQ(forward.collars.size(), 6);
    ASSERT_EQ(forward.lines.size(), backward.lines.size());
    for (const Hole& hole : holes) {
        SCOPED_TRACE(hole.id.toStdString());
        const QByteArray record = holeRecord(forward, hole.id);
        EXPECT_GT(record.size(), 1000);
        EXPECT_TRUE(record == holeRecord(backward, hole.id));
    }
}

TEST(SectionLogs, BarsOutsideTheSliceAreDashedAndThoseWithinAreNot)
{
    // Dipping 45 degrees north away from the line: 5 m down the hole lies within the 100 m slice,
    // 190 m down (about 134 m off the line) beyond it.
    LogFixture f({logChannel("Au", ChannelStyle::RightColour)});
    f.hole.depth = 200.0;
    f.hole.azimuth = 0.0;
    f.hole.dip = 45.0;
    f.log(0, {drilltest::logSample(5, 6, 1.0), drilltest::logSample(190, 191, 2.0)});
    const DrillingOverlay overlay = f.build();
    int within = 0;
    int beyond = 0;
    for (const LogRibbon& ribbon : overlay.logRibbons) {
        ASSERT_GT(ribbon.count, 0);
        const double elevation = overlay.logTrace.at(overlay.logVertices.at(ribbon.first)).elevation;
        if (elevation > 250.0) {
            ++within;
            EXPECT_FALSE(ribbon.dashed) << "a bar within the slice drawn dashed";
        } else {
            ++beyond;
            EXPECT_TRUE(ribbon.dashed) << "a bar beyond the slice drawn solid";
        }
    }
    EXPECT_GT(within, 0);
    EXPECT_GT(beyond, 0);
}

TEST(SectionLogs, ACurveStartsOnItsOwnHoleAfterAHoleWhoseCurveEndedAlike)
{
    // The first hole's curve ends on its second log node at some offset; the second hole's curve
    // starts on its second log node (its bar made the first two) at the same offset. It must
    // start on its own trace, not where the first hole's curve ended.
    LogFixture f({logChannel("Au", ChannelStyle::RightColour), logChannel("Cond", ChannelStyle::RightCurve)});
    Channel& cond = f.configuration.sources[1].channels[1];
    cond.manualRange = true;
    cond.minimum = 0.0;
    cond.maximum = 10.0;
    Hole first = f.hole;
    first.id = "DH1";
    first.logs = {{1, 1, {drilltest::logSample(0, 1, 5.0), drilltest::logSample(1, 2, 5.0)}}};
    Hole second = f.hole;
    second.id = "DH2";
    second.east = 1200.0;
    second.logs = {{1, 0, {drilltest::logSample(0, 1, 5.0)}},
                   {1, 1, {drilltest::logSample(0.5, 1.5, 5.0), drilltest::logSample(1.5, 2.5, 5.0)}}};

    const DrillingOverlay both = buildSectionOverlay({first, second}, f.configuration, eastward());
    const DrillingOverlay alone = buildSectionOverlay({second}, f.configuration, eastward());
    ASSERT_EQ(both.collars.size(), 2);
    const QByteArray record = holeRecord(alone, "DH2");
    EXPECT_GT(record.size(), 100);
    EXPECT_TRUE(record == holeRecord(both, "DH2"));
    for (const OverlayLine& curve : curves(both)) {
        if (curve.holeId != "DH2")
            continue;
        for (const QPointF& p : curve.points) {
            if (std::isfinite(p.x())) {
                EXPECT_GT(p.x(), 150.0) << "a point of DH2's curve near DH1's trace";
            }
        }
    }
}

namespace {

// The whole overlay in order, coordinates bit for bit.
QByteArray overlayRecord(const DrillingOverlay& built)
{
    const DrillingOverlay overlay = drilltest::withLogsAsLines(built);
    QByteArray out;
    QStringList ids = overlay.holeIds;
    ids.removeDuplicates();
    for (const QString& id : ids)
        out += id.toUtf8() + holeRecord(overlay, id);
    for (const OverlayLine& line : overlay.lines)
        out += line.holeId.toUtf8() + QByteArray::number(line.points.size());
    for (const OverlayLabel& label : overlay.labels)
        out += label.text.toUtf8() + QByteArray::number(label.x, 'g', 17) + QByteArray::number(label.y, 'g', 17);
    for (const QPointF& collar : overlay.collars)
        out += QByteArray::number(collar.x(), 'g', 17) + QByteArray::number(collar.y(), 'g', 17);
    out += overlay.designedHoleIds.join(',').toUtf8();
    return out;
}

// The reach kept with the overlay holds for its lists and is what measuring them afresh gives.
bool reachIsFresh(const DrillingOverlay& overlay)
{
    const OverlayReach fresh = measureOverlayReach(overlay);
    const auto same = [](const QList<OverlayLineReach>& a, const QList<OverlayLineReach>& b) {
        return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const auto& x, const auto& y) {
            return x.x0 == y.x0 && x.y0 == y.y0 && x.x1 == y.x1 && x.y1 == y.y1 && x.pixels == y.pixels
                && x.stations == y.stations && x.any == y.any;
        });
    };
    return reachHolds(overlay.reach, overlay) && same(overlay.reach.lineReach, fresh.lineReach)
        && same(overlay.reach.lineRuns, fresh.lineRuns) && same(overlay.reach.labelRuns, fresh.labelRuns)
        && same(overlay.reach.columnReach, fresh.columnReach);
}

}  // namespace

TEST(SectionLogs, ReuseRebuildsOnlyChangedHolesAndMatchesAFullBuild)
{
    SpreadHoles spread;
    spread.holes[4].designed = true;
    SectionOverlayReuse reuse;
    const auto check = [&](const QList<Hole>& holes, const Configuration& configuration, int reused) {
        const DrillingOverlay kept = buildSectionOverlay(holes, configuration, spread.line, nullptr, &reuse);
        EXPECT_EQ(reuse.reusedHoleCount(), reused);
        const DrillingOverlay full = buildSectionOverlay(holes, configuration, spread.line);
        EXPECT_TRUE(overlayRecord(kept) == overlayRecord(full));
        // Views rule lines out by the reach measured as the records were written or taken over.
        EXPECT_TRUE(reachIsFresh(kept));
        EXPECT_TRUE(reachIsFresh(full));
        return kept;
    };
    {
        SCOPED_TRACE("first build, then the same again");
        EXPECT_EQ(check(spread.holes, spread.configuration, 0).collars.size(), 6);
        check(spread.holes, spread.configuration, 6);
    }
    QList<Hole> moved = spread.holes;
    moved[2].east += 5.0;
    {
        SCOPED_TRACE("one hole moved, and its logs copied to a buffer of their own");
        moved[3].logs = QList<LogSeries>(moved[3].logs.cbegin(), moved[3].logs.cend());
        moved[3].logs[0].samples.detach();
        check(moved, spread.configuration, 5);
        moved[3].logs[0].samples[7].value += 1.0;
        check(moved, spread.configuration, 5);
    }
    {
        SCOPED_TRACE("another slice, another line");
        Configuration narrower = spread.configuration;
        narrower.foreground = 10.0;
        check(moved, narrower, 0);
        core::Line line = spread.line;
        line.stations[3].northing += 0.5;
        const DrillingOverlay other = buildSectionOverlay(moved, narrower, line, nullptr, &reuse);
        EXPECT_EQ(reuse.reusedHoleCount(), 0);
        EXPECT_TRUE(overlayRecord(other) == overlayRecord(buildSectionOverlay(moved, narrower, line)));
    }
    {
        SCOPED_TRACE("a repeated id joins its records to the hole before it");
        check(spread.holes, spread.configuration, 0);
        QList<Hole> twice = spread.holes;
        twice[3].id = twice[2].id;
        check(twice, spread.configuration, 0);
        // With bare traces the second hole's trace joins the line the first one's ends with.
        Configuration bare = spread.configuration;
        bare.showLogs = false;
        bare.showDepths = false;
        const DrillingOverlay joined = check(twice, bare, 0);
        EXPECT_LT(joined.lines.size(), buildSectionOverlay(spread.holes, bare, spread.line).lines.size());
    }
}

// Channels that share depths, read in different orders, along a curving hole: each bar starts
// and ends where its sample's depths lie on the trace, with the trace's normal there. Catches
// a position or normal taken for the wrong depth.
TEST(SectionLogs, BarsLieAtTheirSamplesDepths)
{
    LogFixture f({logChannel("A", ChannelStyle::RightColour), logChannel("B", ChannelStyle::LeftColour),
                  logChannel("C", ChannelStyle::Colour)});
    f.hole.depth = 60.0;
    f.hole.azimuth = 80.0;
    f.hole.dip = 60.0;
    f.hole.surveys = {{0.0, 80.0, 60.0}, {20.0, 95.0, 50.0}, {40.0, 70.0, 70.0}, {55.0, 100.0, 45.0}};
    QList<LogSample> a, b, c;
    for (int k = 0; k < 60; ++k) {
        a.append(drilltest::logSample(k, k + 1, 1.0 + k));
        b.prepend(drilltest::logSample(k, k + 1, 500.0 - 3.0 * k));
        c.append(drilltest::logSample(k, k + 1, std::sin(k * 0.7)));
    }
    f.log(0, a);
    f.log(1, b);
    f.log(2, c);
    const DrillingOverlay overlay = f.build();
    SectionFrame frame;
    ASSERT_TRUE(buildSectionFrame(eastward(), &frame));
    const DisplayRanges ranges = computeDisplayRanges({f.hole}, f.configuration);
    const QList<Channel>& channels = f.configuration.sources[1].channels;
    const QList<LogSample>* samples[] = {&a, &b, &c};
    int found[3] = {0, 0, 0};
    for (const OverlayLine& bar : bars(overlay)) {
        const qsizetype m = bar.frames.size() / 2;
        ASSERT_GE(m, 2);
        // Its left edge starts 3 m right of the trace (A), 7 m left (B), or 2 m left (C).
        const OverlayVertexFrame& top = bar.frames.at(0);
        const OverlayVertexFrame& bottom = bar.frames.at(m - 1);
        const int channel = top.offset > 0.0 ? 0 : top.offset < -5.0 ? 1 : 2;
        const Channel& ch = channels.at(channel);
        const auto range = ranges.value(displayRangeKey(ch));
        const auto sample = std::find_if(samples[channel]->cbegin(), samples[channel]->cend(), [&](const LogSample& s) {
            return logSampleColour(ch, range, s.value, s.text) == bar.colour;
        });
        ASSERT_NE(sample, samples[channel]->cend()) << channel;
        ++found[channel];
        SCOPED_TRACE(testing::Message() << "channel " << channel << " from " << sample->from);
        for (const auto& [vertex, depth] : {std::pair{&top, sample->from}, std::pair{&bottom, sample->to}}) {
            const TracePoint p = positionAtDepth(f.hole, depth);
            const QPointF normal = sectionNormalAtDepth(f.hole, depth, frame);
            EXPECT_NEAR(vertex->elevation, p.elevation, 1e-9);
            EXPECT_NEAR(vertex->station, frame.stationAt(frame.along(p.east, p.north)), 1e-9);
            EXPECT_NEAR(vertex->normalAlong, normal.x(), 1e-9);
            EXPECT_NEAR(vertex->normalElevation, normal.y(), 1e-9);
        }
    }
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_EQ(found[channel], 60) << channel;
}

// The reach kept with the overlay holds however pieces are cut: stations inside pieces, slice
// limits crossed, traces leaving the line's ends, long and zero-length samples, gaps and NaN
// values.
TEST(SectionLogs, ReachHoldsForCutPieces)
{
    struct Case {
        const char* name;
        std::function<void(SpreadHoles&)> change;
    };
    const auto everyStation = [](core::Line& line, double spacing, int count) {
        line.stations.clear();
        for (int i = 0; i <= count; ++i) {
            core::Station s;
            s.station = 500.0 - spacing * i;  // descending
            s.easting = 1000.0 + spacing * i + 0.3 * std::sin(i * 0.9);
            s.northing = 5000.0 + 0.5 * std::cos(i * 0.4);
            line.stations.append(s);
        }
    };
    const Case cases[] = {
        {"spread holes", [](SpreadHoles&) {}},
        {"a station every metre", [&](SpreadHoles& s) { everyStation(s.line, 1.0, 500); }},
        {"a station every 0.3 m", [&](SpreadHoles& s) { everyStation(s.line, 0.3, 1700); }},
        {"a narrow slice", [](SpreadHoles& s) {
             s.configuration.foreground = 2.0;
             s.configuration.background = 1.5;
         }},
        {"no borders, a log scale, inverted", [](SpreadHoles& s) {
             for (Channel& c : s.configuration.sources[1].channels) {
                 c.showBorder = false;
                 c.logarithmic = c.numeric;
                 c.invert = true;
             }
         }},
        {"long, zero-length and NaN samples, wide bars", [](SpreadHoles& s) {
             for (Channel& c : s.configuration.sources[1].channels)
                 c.width = 30.0;
             for (Hole& h : s.holes) {
                 QList<LogSample> values;
                 for (int k = 0; k < 12; ++k)
                     values.append(drilltest::logSample(5.0 * k, k % 4 == 3 ? 5.0 * k : 5.0 * k + 4.5,
                                                        k % 5 == 2 ? kNaN : -1.0 + k));
                 h.logs[0].samples = values;
                 h.logs[2].samples = values;
             }
         }},
        {"holes past the line's ends and flat holes", [](SpreadHoles& s) {
             for (qsizetype i = 0; i < s.holes.size(); ++i) {
                 s.holes[i].east = i % 2 ? 1490.0 : 970.0;
                 s.holes[i].dip = i % 3 == 0 ? 0.0 : 85.0;
                 s.holes[i].surveys.clear();
             }
         }},
        // The second one's trace may go on with the line of the first.
        {"a hole listed twice", [](SpreadHoles& s) { s.holes.insert(1, s.holes.at(0)); }},
        {"vertical holes on stations", [](SpreadHoles& s) {
             for (qsizetype i = 0; i < s.holes.size(); ++i) {
                 s.holes[i].east = s.line.stations[10 + 5 * i].easting;
                 s.holes[i].north = s.line.stations[10 + 5 * i].northing;
                 s.holes[i].dip = 90.0;
                 s.holes[i].surveys.clear();
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpreadHoles spread;
        c.change(spread);
        const DrillingOverlay built = buildSectionOverlay(spread.holes, spread.configuration, spread.line);
        EXPECT_GT(drilltest::withLogsAsLines(built).lines.size(), 50);
        EXPECT_TRUE(reachIsFresh(built));
    }
}

// Lines that grow piece by piece take room ahead, sized on the lines before them, and so do the
// log lists, sized on the holes before: a short line after long ones, one cut short by a mark, or
// holes with few samples after many, must keep no more room than growing by appends leaves, as
// views keep the records.
TEST(SectionLogs, LinesKeepNoRoomBeyondWhatGrowingLeaves)
{
    struct Case {
        const char* name;
        QList<int> samples;  // each hole's, in order
    };
    const Case cases[] = {
        {"long holes, then short ones", {400, 400, 12, 3}},
        {"short and long in turn", {5, 300, 8, 500, 2}},
        {"alike", {60, 60, 60}},
        {"long holes, then many without samples", {300, 300, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpreadHoles spread;
        QList<Hole> holes;
        for (qsizetype i = 0; i < c.samples.size(); ++i) {
            Hole hole = spread.holes.at(i % spread.holes.size());
            hole.id = QStringLiteral("H%1").arg(i);
            hole.depth = c.samples.at(i) + 1.0;
            QList<LogSample> values;
            for (int k = 0; k < c.samples.at(i); ++k)
                values.append(drilltest::logSample(k, k + 1.0, 1.0 + std::sin(0.3 * k)));
            hole.logs = {{1, 0, values}, {1, 2, values}};
            holes.append(hole);
        }
        const DrillingOverlay overlay = buildSectionOverlay(holes, spread.configuration, spread.line);
        qsizetype longest = 0;
        for (const OverlayLine& l : overlay.lines) {
            longest = std::max(longest, l.points.size());
            EXPECT_LE(l.points.capacity(), std::max<qsizetype>(2 * l.points.size(), 8)) << l.points.size();
        }
        EXPECT_GT(longest, 2 * c.samples.front());
        EXPECT_GT(overlay.logColours.size(), c.samples.front());
        EXPECT_LE(overlay.logTrace.capacity(), std::max<qsizetype>(2 * overlay.logTrace.size(), 8));
        EXPECT_LE(overlay.logVertices.capacity(), std::max<qsizetype>(2 * overlay.logVertices.size(), 8));
        EXPECT_LE(overlay.logColours.capacity(), std::max<qsizetype>(2 * overlay.logColours.size(), 8));
    }
}

// Log nodes are found by depth, whole and half metres directly and other depths by hash, and
// samples of different channels share them: every bar's ends must lie at its own sample's
// depths whether these fall on the half metres, between them or past the hole's end.
TEST(SectionLogs, BarEndsLieAtTheirDepthsOnAndOffTheHalfMetres)
{
    struct Case {
        const char* name;
        double start;
        double length;
    };
    const Case cases[] = {
        {"whole metres", 0.0, 1.0},
        {"half metres", 0.5, 0.5},
        {"quarter metres", 0.25, 0.25},
        {"off the half metres", 0.1, 0.3},
        {"long samples", 0.0, 3.5},
    };
    SectionFrame frame;
    ASSERT_TRUE(buildSectionFrame(eastward(), &frame));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f({logChannel("A", ChannelStyle::RightColour), logChannel("B", ChannelStyle::Colour)});
        f.hole.depth = 30.0;
        f.hole.azimuth = 80.0;
        f.hole.dip = 60.0;
        f.hole.surveys = {{0.0, 80.0, 60.0}, {12.0, 95.0, 50.0}, {24.0, 70.0, 70.0}};
        QList<LogSample> a, b;
        for (double from = c.start; from < f.hole.depth; from += c.length) {
            // The last sample runs past the end and is cut there.
            a.append(drilltest::logSample(from, from + c.length, 1.0 + a.size()));
            // The second channel starts each sample at the first one's middle.
            b.append(drilltest::logSample(from + c.length / 2.0, from + 1.5 * c.length, 1.0 + b.size()));
        }
        f.log(0, a);
        f.log(1, b);
        const DrillingOverlay overlay = f.build();
        const auto lies = [&](const OverlayVertexFrame& vertex, double depth) {
            const TracePoint p = positionAtDepth(f.hole, depth);
            return std::abs(vertex.elevation - p.elevation) < 1e-9
                && std::abs(vertex.station - frame.stationAt(frame.along(p.east, p.north))) < 1e-9;
        };
        qsizetype matched[2] = {0, 0};
        for (const OverlayLine& bar : bars(overlay)) {
            const qsizetype m = bar.frames.size() / 2;
            ASSERT_GE(m, 2);
            const OverlayVertexFrame& top = bar.frames.at(0);
            const int channel = top.offset > 0.0 ? 0 : 1;
            const QList<LogSample>& samples = channel == 0 ? a : b;
            const bool found = std::any_of(samples.cbegin(), samples.cend(), [&](const LogSample& s) {
                return s.from <= f.hole.depth && lies(top, s.from)
                    && lies(bar.frames.at(m - 1), std::min(s.to, f.hole.depth));
            });
            EXPECT_TRUE(found) << "channel " << channel << " top elevation " << top.elevation;
            matched[channel] += found;
        }
        EXPECT_GT(matched[0], 0);
        EXPECT_GT(matched[1], 0);
    }
}

namespace {

// Each outline as drawn: its sides' offsets, pen, and per vertex the trace point's bits and the
// fill of the stretch below it.
QByteArray outlineRecord(const DrillingOverlay& overlay)
{
    QByteArray out;
    const auto add = [&out](const auto& value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    for (const LogRibbon& ribbon : overlay.logRibbons) {
        if (!ribbon.outline)
            continue;
        add(ribbon.count);
        add(ribbon.inner);
        add(ribbon.outer);
        add(ribbon.colour.rgba());
        add(ribbon.width);
        for (qsizetype i = 0; i < ribbon.count; ++i) {
            add(overlay.logTrace.at(overlay.logVertices.at(ribbon.first + i)));
            if (i + 1 < ribbon.count)
                add((ribbon.firstColour < 0 ? ribbon.colour : overlay.logColours.at(ribbon.firstColour + i)).rgba());
        }
    }
    return out;
}

}  // namespace

// A channel's samples may come in several series, the deeper ones first: its pieces are then
// outlined in depth order, each group's outlines as if its samples came in one series, and the
// outlines of a group written before are kept. An inclined hole on a line with a station every
// metre splits its bars into pieces of more than two centres.
TEST(SectionLogs, OutlinesOfSamplesListedOutOfDepthOrder)
{
    struct Case {
        const char* name;
        double dip;
        double stationSpacing;
        qsizetype longest;  // the fewest vertices of the longest outline
    };
    const Case cases[] = {
        {"vertical, a station every 10 m", 90.0, 10.0, 14},
        {"inclined across stations every metre", 40.0, 1.0, 40},
    };
    Channel grade = logChannel("Au", ChannelStyle::RightColour);
    grade.showBorder = true;
    Channel lith = logChannel("Lith", ChannelStyle::LeftColour, false);
    lith.showBorder = true;
    lith.borderColour = QColor(Qt::red);
    QList<LogSample> values;
    QList<LogSample> codes;
    for (int k = 0; k < 18; ++k) {
        if (k == 14)
            continue;  // a gap ends a run, before the pieces above come
        values.append(drilltest::logSample(k, k + 1.0, 1.0 + k / 4));
        codes.append(drilltest::logSample(k, k + 1.0, kNaN, k < 11 ? "BIF" : "SHL"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::Line line = eastward();
        line.stations.clear();
        for (int i = 0; i * c.stationSpacing <= 500.0; ++i) {
            core::Station s;
            s.station = c.stationSpacing * i;
            s.easting = 1000.0 + c.stationSpacing * i;
            s.northing = 5000.0;
            line.stations.append(s);
        }
        LogFixture inOrder({grade, lith});
        inOrder.hole.depth = 20.0;
        inOrder.hole.dip = c.dip;
        inOrder.hole.azimuth = 90.0;
        inOrder.log(0, values);
        inOrder.log(1, codes);
        LogFixture deepFirst = inOrder;
        deepFirst.hole.logs = {{1, 0, values.sliced(9)}, {1, 1, codes.sliced(12)}, {1, 0, values.first(9)},
                               {1, 1, codes.first(12)}};
        const DrillingOverlay expected = buildSectionOverlay({inOrder.hole}, inOrder.configuration, line);
        const DrillingOverlay built = buildSectionOverlay({deepFirst.hole}, deepFirst.configuration, line);
        qsizetype outlines = 0;
        qsizetype longest = 0;
        for (const LogRibbon& ribbon : expected.logRibbons) {
            outlines += ribbon.outline;
            longest = std::max(longest, ribbon.outline ? ribbon.count : 0);
        }
        EXPECT_EQ(outlines, 4);
        // Stations every metre add vertices inside the bars.
        EXPECT_GE(longest, c.longest);
        EXPECT_TRUE(outlineRecord(built) == outlineRecord(expected));
        // Nothing of the pieces first outlined out of order is left in the lists.
        qsizetype vertices = 0;
        qsizetype colours = 0;
        for (const LogRibbon& ribbon : built.logRibbons) {
            vertices += ribbon.count;
            colours += ribbon.firstColour < 0 ? 0 : ribbon.count - 1;
        }
        EXPECT_EQ(built.logVertices.size(), vertices);
        EXPECT_EQ(built.logColours.size(), colours);
        EXPECT_TRUE(reachIsFresh(built));
    }
}

// The reach the builder keeps for each log column is, bit for bit, what views measure from the
// column's ribbons, whichever way the holes run.
TEST(SectionLogs, ColumnReachIsWhatViewsMeasure)
{
    struct Case {
        const char* name;
        std::function<void(SpreadHoles&)> change;
    };
    const Case cases[] = {
        {"curving holes past their last survey station", [](SpreadHoles&) {}},
        {"straight inclined holes", [](SpreadHoles& s) {
             for (Hole& h : s.holes)
                 h.surveys.clear();
         }},
        {"vertical holes on stations, down to elevation zero", [](SpreadHoles& s) {
             for (qsizetype i = 0; i < s.holes.size(); ++i) {
                 s.holes[i].east = s.line.stations[10 + 5 * i].easting;
                 s.holes[i].north = s.line.stations[10 + 5 * i].northing;
                 s.holes[i].rl = 30.0;
                 s.holes[i].dip = 90.0;
                 s.holes[i].surveys.clear();
             }
         }},
        {"flat holes and holes past the line's ends", [](SpreadHoles& s) {
             for (qsizetype i = 0; i < s.holes.size(); ++i) {
                 s.holes[i].east = i % 2 ? 1490.0 : 970.0;
                 s.holes[i].dip = i % 3 == 0 ? 0.0 : 85.0;
                 s.holes[i].surveys.clear();
             }
         }},
        {"a wide border, a repeated id", [](SpreadHoles& s) {
             s.configuration.sources[1].channels[1].borderWidth = 7.0;
             s.holes[3].id = s.holes[2].id;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpreadHoles spread;
        c.change(spread);
        QString error;
        const DrillingOverlay overlay = buildSectionOverlay(spread.holes, spread.configuration, spread.line, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(reachHolds(overlay.reach, overlay));
        ASSERT_GT(overlay.logColumns.size(), 0);
        for (qsizetype i = 0; i < overlay.logColumns.size(); ++i) {
            SCOPED_TRACE(i);
            const OverlayLineReach& kept = overlay.reach.columnReach.at(i);
            const OverlayLineReach measured = measureLogColumn(overlay, overlay.logColumns.at(i));
            EXPECT_TRUE(kept.any);
            const double a[] = {kept.x0, kept.y0, kept.x1, kept.y1, kept.pixels, kept.stations};
            const double b[] = {measured.x0, measured.y0, measured.x1, measured.y1, measured.pixels, measured.stations};
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
            EXPECT_EQ(kept.any, measured.any);
        }
    }
}
