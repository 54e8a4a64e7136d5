/*
 * Checks buildPlanOverlay() and holePassesFilter(), which turn a list of holes and a configuration
 * into the collars, ids, labels and projected traces of a plan view. The early tests compare the
 * result with numbers worked out by hand for a few small holes. The long test at the end rebuilds
 * the overlay with a simple loop, planOverlayHoleByHole(), and demands the same bits. That loop
 * calls the same breakDepths(), writePlanPositions() and holePassesFilter() as declared by the
 * drilling headers, so it checks how records are chosen, ordered and stored, while the hand-worked
 * tests hold the positions and the filter rules themselves.
 */
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/PlanOverlay.h"

#include "DrillingFixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using namespace core::drilling;

// Depth, direction and surveys stay at their defaults. A hole from here has a collar and a label
// but no trace until a test gives it a depth, as NODEPTH in ProjectedTraces shows.
Hole planHole(const QString& id, double east = 1000.0, double north = 5000.0)
{
    Hole h;
    h.id = id;
    h.east = east;
    h.north = north;
    h.rl = 300.0;
    return h;
}

// Traces are off in a default Configuration, so a test that wants lines has to start from this
// one.
Configuration tracesOn()
{
    Configuration c;
    c.showPlanTraces = true;
    return c;
}

}  // namespace

TEST(PlanOverlay, CollarsLabelsAndPlannedHoles)
{
    Configuration configuration;
    configuration.colour = QColor(10, 20, 30);
    configuration.markerSize = 9.0;
    configuration.planLabelAzimuth = 45.0;
    Hole planned = planHole("PLAN1", 1100.0, 5100.0);
    planned.designed = true;
    // The hole with the NaN east sits in the middle on purpose: it must vanish from collars, ids
    // and labels alike, so PLAN1 moves up to index 1 in each list. A builder that skipped it in
    // only one list would put them out of step.
    const QList<Hole> holes = {planHole("DH1"), planHole("DH2", std::numeric_limits<double>::quiet_NaN()), planned};

    const DrillingOverlay overlay = buildPlanOverlay(holes, configuration);
    EXPECT_EQ(overlay.colour, QColor(10, 20, 30));
    EXPECT_EQ(overlay.markerSize, 9.0);
    EXPECT_EQ(overlay.collars, (QList<QPointF>{{1000.0, 5000.0}, {1100.0, 5100.0}}));
    EXPECT_EQ(overlay.holeIds, (QStringList{"DH1", "PLAN1"}));
    // A designed hole is listed twice, once among all ids and once here.
    EXPECT_EQ(overlay.designedHoleIds, QStringList{"PLAN1"});
    ASSERT_EQ(overlay.labels.size(), 2);
    EXPECT_EQ(overlay.labels[1].text, QStringLiteral("PLAN1"));
    EXPECT_EQ(overlay.labels[1].angle, 45.0);
    EXPECT_TRUE(overlay.labels[1].compassAngle);
    EXPECT_EQ(overlay.labels[1].anchor, 0);
    EXPECT_TRUE(overlay.lines.isEmpty());  // traces are off

    configuration.showLabels = false;
    EXPECT_TRUE(buildPlanOverlay(holes, configuration).labels.isEmpty());
}

// Seven holes go in and seven collars come out, but only two traces: a hole whose trace can't be
// drawn still keeps its collar.
TEST(PlanOverlay, ProjectedTraces)
{
    Hole noDepth = planHole("NODEPTH");
    noDepth.dip = 60.0;
    Hole zeroDepth = noDepth;
    zeroDepth.id = "ZERO";
    zeroDepth.depth = 0.0;
    Hole straight = planHole("STRAIGHT");
    straight.azimuth = 90.0;
    straight.dip = 60.0;
    straight.depth = 100.0;
    Hole surveyed = planHole("SURVEYED");
    surveyed.depth = 200.0;
    // Each station is depth, azimuth, dip. The last one lies at 50 m and the hole ends at 200 m,
    // so the trace has a second stretch that runs on past the surveys.
    surveyed.surveys = {{0.0, 90.0, 60.0}, {50.0, 100.0, 55.0}};
    // Straight down, the trace projects onto its own collar. The cosine of 90 degrees is about
    // 6e-17 in doubles, so 150 m drifts only some 1e-14 m sideways, which must not count as a
    // line.
    Hole vertical = planHole("VERTICAL");
    vertical.depth = 150.0;
    vertical.surveys = {{0.0, 0.0, 90.0}, {75.0, 0.0, 90.0}};

    // A station that turns the trace into NaN (or off to infinity) past some depth: no trace.
    Hole turnsNaN = surveyed;
    turnsNaN.id = "NAN";
    turnsNaN.surveys[1].azimuth = std::numeric_limits<double>::quiet_NaN();
    Hole runsOff = surveyed;
    runsOff.id = "INF";
    // The depth is huge but still finite, so a check on the depth alone lets this hole through; it
    // is the computed points that have to rule the trace out.
    runsOff.depth = 1e308;
    runsOff.surveys = {{0.0, 90.0, 0.0}, {1e307, 90.0, 0.0}};

    const DrillingOverlay overlay =
        buildPlanOverlay({noDepth, zeroDepth, straight, surveyed, vertical, turnsNaN, runsOff}, tracesOn());
    EXPECT_EQ(overlay.collars.size(), 7);
    ASSERT_EQ(overlay.lines.size(), 2);

    const OverlayLine& two = overlay.lines[0];
    EXPECT_EQ(two.holeId, QStringLiteral("STRAIGHT"));
    // Without surveys the hole is one straight stretch, so the collar and the end are enough.
    ASSERT_EQ(two.points.size(), 2);
    EXPECT_EQ(two.points[0], QPointF(1000.0, 5000.0));
    EXPECT_NEAR(two.points[1].x(), 1050.0, 1e-9);  // 100 m at 60 degrees: 50 m east
    EXPECT_NEAR(two.points[1].y(), 5000.0, 1e-9);
    EXPECT_EQ(two.width, 2.0);
    EXPECT_EQ(two.penStyle, int(Qt::SolidLine));
    EXPECT_EQ(two.capStyle, int(Qt::RoundCap));
    EXPECT_EQ(two.colour, tracesOn().colour);

    const OverlayLine& curved = overlay.lines[1];
    EXPECT_EQ(curved.holeId, QStringLiteral("SURVEYED"));
    EXPECT_EQ(curved.points.size(), 33);  // 0-50 and 50-200, 16 steps each, plus the collar
    for (const QPointF& p : curved.points)
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
}

// The order of builds and releases is the test: one overlay is held while another is built and
// dropped, a third is built into whatever room that freed, then the first is released and built
// again while the third is still held.
TEST(PlanOverlay, TracesKeptByAViewSurviveLaterBuilds)
{
    // Traces share storage blocks that later builds reuse once no overlay holds them.
    auto surveyedAt = [](double east) {
        Hole h = planHole("H", east);
        h.depth = 200.0;
        h.surveys = {{0.0, 90.0, 60.0}, {50.0, 100.0, 55.0}};
        return h;
    };
    // Appending point by point gives the snapshot a buffer of its own. Were it to share the
    // traces' storage, an overwritten trace would change the expected values with it and go
    // unnoticed.
    auto pointsOf = [](const DrillingOverlay& overlay) {
        QList<QPointF> all;
        for (const OverlayLine& line : overlay.lines)
            for (const QPointF& p : line.points)
                all.append(p);
        return all;
    };
    // A hundred holes of 33 points each, 3300 in all, and the second list differs only by its
    // collars lying 1000 m further east, so points from the wrong build are easy to tell.
    const QList<Hole> first(100, surveyedAt(1000.0));
    const QList<Hole> second(100, surveyedAt(2000.0));
    DrillingOverlay held = buildPlanOverlay(first, tracesOn());
    const QList<QPointF> expected = pointsOf(held);
    {
        const DrillingOverlay dropped = buildPlanOverlay(second, tracesOn());
        // Guards the test itself: if both lists gave equal points, reused storage would look the
        // same as kept storage.
        EXPECT_NE(pointsOf(dropped), expected);
    }
    // The overlay above went out of scope at the brace, so its storage is free for this build,
    // while that of the held overlay is not.
    const DrillingOverlay next = buildPlanOverlay(second, tracesOn());
    EXPECT_EQ(pointsOf(held), expected);
    // The copy still shares its points with the held overlay. Growing it must move it to storage
    // of its own rather than write past its end, where another trace may lie.
    OverlayLine edited = held.lines.first();
    edited.points.append(QPointF(0.0, 0.0));  // a copy that grows leaves the others alone
    EXPECT_EQ(pointsOf(held), expected);
    // Now the roles swap: the first overlay's storage becomes free, and the next build must not
    // touch the points that the third overlay still holds.
    held = {};
    EXPECT_EQ(pointsOf(buildPlanOverlay(first, tracesOn())), expected);
    EXPECT_NE(pointsOf(next), expected);
    EXPECT_EQ(pointsOf(next), pointsOf(buildPlanOverlay(second, tracesOn())));
}

TEST(PlanOverlay, HoleIdFilter)
{
    struct Case {
        const char* filter;
        bool regex;
        const char* id;
        bool passes;
    };
    // Plain filters are trimmed, ignore case and match anywhere, so "  dh0 " takes both DH012 and
    // xdh01. Expressions ignore case too, but keep their anchors: ^DH0 refuses XDH0. One that does
    // not compile, such as "[", lets every hole pass, whereas as plain text it is looked for
    // literally. An empty filter passes everything.
    const Case cases[] = {
        {"  dh0 ", false, "DH012", true}, {"  dh0 ", false, "xdh01", true}, {"dh0", false, "DH1", false},
        {"^DH0", true, "dh012", true},    {"^DH0", true, "XDH0", false},    {"[", true, "anything", true},
        {"[", false, "a[b", true},        {"[", false, "ab", false},        {"", true, "DH7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.filter << (c.regex ? " regex " : " plain ") << c.id);
        Configuration configuration;
        configuration.holeIdFilter = QString::fromLatin1(c.filter);
        configuration.holeIdFilterRegex = c.regex;
        EXPECT_EQ(holePassesFilter(planHole(QString::fromLatin1(c.id)), configuration), c.passes);
        // The same case goes through the builder as well, so that it can't come to disagree with
        // holePassesFilter().
        EXPECT_EQ(buildPlanOverlay({planHole(QString::fromLatin1(c.id))}, configuration).collars.size(), c.passes ? 1 : 0);
    }
}

TEST(PlanOverlay, DataFilterOverNumericAndTextChannels)
{
    Configuration configuration;
    Source log;
    log.role = SourceRole::Log;
    Channel grade;
    grade.field = "Au";
    grade.units = "ppm";
    Channel lithology;
    lithology.field = "Lith";
    lithology.numeric = false;
    Channel disabled = grade;
    disabled.field = "Cu";
    disabled.enabled = false;
    log.channels = {grade, lithology, disabled};
    // The empty source in front puts the log source at index 1, the source index that withLog()
    // writes into each series. Changing the order here breaks that link.
    configuration.sources = {Source(), log};

    auto withLog = [](const QString& id, int channelIndex, LogSample sample) {
        Hole h = planHole(id);
        h.logs = {{1, channelIndex, {sample}}};
        return h;
    };
    // Left as constructed: a default sample counts as having no value, which the A2 case relies
    // on.
    LogSample nanValue;
    LogSample value;
    value.value = 1.5;
    LogSample blank;
    blank.text = "   ";
    LogSample text;
    text.text = "BIF";
    const Hole finiteGrade = withLog("A1", 0, value);
    const Hole nanGrade = withLog("A2", 0, nanValue);
    const Hole blankLith = withLog("B1", 1, blank);
    const Hole lith = withLog("B2", 1, text);
    // Its value is a good 1.5, so only the disabled channel can make this hole fail.
    const Hole disabledCu = withLog("C1", 2, value);
    // The source has channels 0 to 2. A series that points at channel 7 must count as no data.
    Hole badIndex = withLog("D1", 7, value);

    struct Case {
        QStringList channels;
        QString idFilter;
        const Hole* hole;
        bool passes;
    };
    const QStringList gradeKey{channelKey(grade)};
    const QStringList lithKey{channelKey(lithology)};
    // With both filters set, passing either is enough: A2 has no grade but its id matches "a2",
    // and A1 fails "zz" but has a grade of 1.5. With no channels chosen the id decides alone, so
    // A1 then fails "zz". A text channel needs more than spaces to count as data.
    const Case cases[] = {
        {gradeKey, "", &finiteGrade, true},   {gradeKey, "", &nanGrade, false},
        {gradeKey, "", &lith, false},         {lithKey, "", &lith, true},
        {lithKey, "", &blankLith, false},     {{channelKey(disabled)}, "", &disabledCu, false},
        {gradeKey, "", &badIndex, false},     {gradeKey, "a2", &nanGrade, true},  // the id matches
        {gradeKey, "zz", &finiteGrade, true},  // the id does not match: the data decides
        {{}, "zz", &finiteGrade, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hole->id.toStdString() << " " << c.channels.join('|').toStdString());
        configuration.dataFilterChannels = c.channels;
        configuration.holeIdFilter = c.idFilter;
        EXPECT_EQ(holePassesFilter(*c.hole, configuration), c.passes);
    }

    // Without sources no channel can filter.
    Configuration noSources;
    noSources.dataFilterChannels = gradeKey;
    EXPECT_TRUE(holeHasFilterChannelData(nanGrade, noSources));
}

namespace {

// The plan overlay read straight from its rules, hole by hole: the collar, id and label of each
// hole with a finite collar that passes the filter, and its trace when it has a depth: the collar,
// then each stretch between neighbouring breaks walked on its own, kept when every point is
// finite and one leaves the collar.
DrillingOverlay planOverlayHoleByHole(const QList<Hole>& holes, const Configuration& configuration)
{
    DrillingOverlay overlay;
    overlay.colour = configuration.colour;
    overlay.markerSize = configuration.markerSize;
    for (const Hole& h : holes) {
        if (!std::isfinite(h.east) || !std::isfinite(h.north) || !holePassesFilter(h, configuration))
            continue;
        overlay.collars.append({h.east, h.north});
        overlay.holeIds.append(h.id);
        if (h.designed)
            overlay.designedHoleIds.append(h.id);
        if (configuration.showLabels) {
            OverlayLabel label;
            label.x = h.east;
            label.y = h.north;
            label.text = h.id;
            label.angle = configuration.planLabelAzimuth;
            label.compassAngle = true;
            overlay.labels.append(label);
        }
        // Only the trace is skipped here. The collar, id and label were added above and stay.
        if (!configuration.showPlanTraces || !std::isfinite(h.depth) || !(h.depth > 0.0))
            continue;
        const QList<double> breaks = breakDepths(h);
        const int steps = h.surveys.isEmpty() ? 1 : 16;
        // One slot for the collar, then a fixed number for each stretch. Breaks at 0, 50 and 200 m
        // with 16 steps give 1 + 2 * 16 = 33 points.
        QList<QPointF> points(1 + (breaks.size() - 1) * steps);
        points[0] = {h.east, h.north};
        // Stretch k fills slots 1 + k * steps to (k + 1) * steps, so with 16 steps the second one
        // fills 17 to 32. A stretch does not write its own start, as the slot before it already
        // holds that point.
        for (qsizetype k = 0; k + 1 < breaks.size(); ++k)
            writePlanPositions(h, breaks.at(k), breaks.at(k + 1), steps, points.data() + 1 + k * steps);
        bool finite = true;
        bool leaves = false;
        // Starts after the collar, which is known to be finite and would never count as leaving
        // itself.
        for (qsizetype i = 1; i < points.size(); ++i) {
            const QPointF& p = points.at(i);
            finite = finite && std::isfinite(p.x()) && std::isfinite(p.y());
            // The tolerance absorbs the rounding of a vertical hole. A NaN distance compares
            // false, and such a trace is dropped by the finite check anyway.
            leaves = leaves || std::hypot(p.x() - h.east, p.y() - h.north) > 1e-8;
        }
        if (!finite || !leaves)
            continue;
        // The width, fill and dashes keep their defaults, so the comparison also shows that the
        // builder leaves them alone.
        OverlayLine line;
        line.colour = configuration.colour;
        line.penStyle = Qt::SolidLine;
        line.capStyle = Qt::RoundCap;
        line.holeId = h.id;
        line.points = points;
        overlay.lines.append(line);
    }
    return overlay;
}

// Stricter than ==, which takes 0.0 and -0.0 as equal, and it also lets a NaN match a NaN of the
// same bits.
bool sameBits(double a, double b)
{
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

}  // namespace

// The builder writes many stretches side by side, checks points as it writes them and keeps
// them in shared blocks; none of that may show. Holes with none to two dozen stations (every way
// of grouping their stretches), stations that turn a trace NaN at different depths, a trace
// that runs off to infinity, holes without depth or with a NaN collar, a vertical trace that
// never leaves its collar, designed holes, and the filters.
TEST(PlanOverlay, RecordsAreThoseOfItsHolesTakenOneByOne)
{
    QList<Hole> holes;
    // Sets the id and the designed flag last, so a copy of an earlier hole does not bring its flag
    // along. The size is read before appending, which marks the holes at index 3, 8, 13 and so on.
    const auto add = [&](const QString& id, Hole h) {
        h.id = id;
        h.designed = holes.size() % 5 == 3;
        holes.append(h);
    };
    // Each hole has its own collar and direction, so a point written into the wrong trace shows
    // up. The depth ends 22.5 m past the last station: with three stations at 0, 15 and 30 m it is
    // 52.5 m.
    for (int count = 0; count <= 26; ++count) {
        Hole h = planHole({}, 1000.0 + count * 37.5, 5000.0 - count * 12.25);
        h.azimuth = count * 13.0;
        h.dip = 55.0;
        h.depth = 15.0 * count + 7.5;
        for (int s = 0; s < count; ++s)
            h.surveys.append({s * 15.0, std::fmod(count * 13.0 + s * 4.5, 360.0), 55.0 + s * 0.75});
        add(QStringLiteral("S%1").arg(count), h);
        if (count == 20) {
            // Stations 1, 6, 12 and 19 of 20 lie at 15, 90, 180 and 285 m, so the trace breaks
            // near its start, along its middle and in its last stretch.
            for (const int at : {1, 6, 12, 19}) {
                Hole broken = h;
                broken.surveys[at].azimuth = std::numeric_limits<double>::quiet_NaN();
                add(QStringLiteral("NAN%1").arg(at), broken);
            }
            Hole runsOff = h;
            runsOff.depth = 1e308;
            add("INF", runsOff);
            Hole vertical = h;
            vertical.azimuth = 0.0;
            vertical.dip = 90.0;
            // The station depths are kept, so the vertical hole has as many stretches as the hole
            // it came from.
            for (SurveyStation& station : vertical.surveys)
                station = {station.depth, 0.0, 90.0};
            add("VERTICAL", vertical);
        }
    }
    // Due east past the largest double: east turns infinite within a turning interval, north
    // stays finite.
    Hole east = planHole({}, std::numeric_limits<double>::max());
    east.azimuth = 90.0;
    east.dip = 0.0;
    east.depth = 1e300;
    east.surveys = {{0, 90, 0}, {1, 90, 0.5}, {2, 90, 1}, {3, 90, 0.5}, {4, 90, 0}, {1e300, 90.5, 0}};
    add("EASTINF", east);
    for (const drilltest::TraceCase& c : drilltest::variedTraceHoles())
        add(QString::fromLatin1(c.name), c.hole);
    // Index 5 is S5, which has a trace of its own, so the one field changed in each of these
    // copies is what takes the trace away. NOEAST loses its collar and label as well.
    Hole zero = holes.at(5);
    zero.depth = 0.0;
    add("ZERO", zero);
    Hole noDepth = holes.at(5);
    noDepth.depth = std::numeric_limits<double>::quiet_NaN();
    add("NODEPTH", noDepth);
    Hole noEast = holes.at(5);
    noEast.east = std::numeric_limits<double>::quiet_NaN();
    add("NOEAST", noEast);

    struct Case {
        const char* name;
        bool traces, labels;
        const char* filter;
        bool regex;
    };
    // The filter " s1 " takes S1 and S10 to S19, and the expression takes S2, S20 to S26 and the
    // NAN holes, so kept and skipped holes lie side by side in the list.
    const Case cases[] = {
        {"traces and labels", true, true, "", false}, {"traces alone", true, false, "", false},
        {"labels alone", false, true, "", false},    {"id filter", true, true, " s1 ", false},
        {"expression", true, true, "^(S2|NAN)", true}, {"expression that does not compile", true, true, "(", true},
    };
    // Two empty overlays would agree as well, so the traces are counted over the cases. The S
    // holes give 27 in each of the three unfiltered cases with traces, 11 under " s1 " and 8 under
    // the expression, 100 in all; the bound checked at the end therefore also needs a trace from
    // variedTraceHoles().
    int lines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configuration configuration;
        configuration.showPlanTraces = c.traces;
        configuration.showLabels = c.labels;
        configuration.holeIdFilter = QString::fromLatin1(c.filter);
        configuration.holeIdFilterRegex = c.regex;
        configuration.planLabelAzimuth = 30.0;
        configuration.colour = QColor(200, 40, 10);
        const DrillingOverlay built = buildPlanOverlay(holes, configuration);
        const DrillingOverlay expected = planOverlayHoleByHole(holes, configuration);
        EXPECT_EQ(built.colour, expected.colour);
        EXPECT_EQ(built.markerSize, expected.markerSize);
        EXPECT_EQ(built.holeIds, expected.holeIds);
        EXPECT_EQ(built.designedHoleIds, expected.designedHoleIds);
        // Sizes are asserted, not just expected, because the loops below index both lists by the
        // built one's size.
        ASSERT_EQ(built.collars.size(), expected.collars.size());
        for (qsizetype i = 0; i < built.collars.size(); ++i)
            EXPECT_TRUE(sameBits(built.collars.at(i).x(), expected.collars.at(i).x())
                        && sameBits(built.collars.at(i).y(), expected.collars.at(i).y()))
                << i;
        ASSERT_EQ(built.labels.size(), expected.labels.size());
        for (qsizetype i = 0; i < built.labels.size(); ++i) {
            const OverlayLabel& a = built.labels.at(i);
            const OverlayLabel& b = expected.labels.at(i);
            EXPECT_TRUE(a.text == b.text && sameBits(a.x, b.x) && sameBits(a.y, b.y) && a.angle == b.angle
                        && a.compassAngle == b.compassAngle && a.anchor == b.anchor)
                << b.text.toStdString();
        }
        ASSERT_EQ(built.lines.size(), expected.lines.size());
        for (qsizetype i = 0; i < built.lines.size(); ++i) {
            const OverlayLine& a = built.lines.at(i);
            const OverlayLine& b = expected.lines.at(i);
            SCOPED_TRACE(b.holeId.toStdString());
            EXPECT_EQ(a.holeId, b.holeId);
            EXPECT_EQ(a.colour, b.colour);
            EXPECT_EQ(a.width, b.width);
            EXPECT_EQ(a.penStyle, b.penStyle);
            EXPECT_EQ(a.capStyle, b.capStyle);
            EXPECT_EQ(a.filled, b.filled);
            EXPECT_TRUE(a.dashPattern.isEmpty() && a.frames.isEmpty() && a.pixelOffsets.isEmpty());
            ASSERT_EQ(a.points.size(), b.points.size());
            for (qsizetype k = 0; k < a.points.size(); ++k)
                ASSERT_TRUE(sameBits(a.points.at(k).x(), b.points.at(k).x())
                            && sameBits(a.points.at(k).y(), b.points.at(k).y()))
                    << k << ": " << a.points.at(k).x() << " " << a.points.at(k).y() << " against "
                    << b.points.at(k).x() << " " << b.points.at(k).y();
        }
        lines += int(built.lines.size());
    }
    // Traces were shown, and the broken, endless and vertical ones hidden.
    EXPECT_GT(lines, 100);
    // Agreement with the reference would not show a trace that both wrongly kept, so the ones that
    // must be hidden are checked by name. The ending INF covers both INF and EASTINF.
    const DrillingOverlay all = buildPlanOverlay(holes, tracesOn());
    for (const OverlayLine& line : all.lines)
        EXPECT_FALSE(line.holeId.startsWith("NAN") || line.holeId.endsWith("INF") || line.holeId == "VERTICAL")
            << line.holeId.toStdString();
}
