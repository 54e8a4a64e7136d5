/*
 * Checks how a survey line and drill holes become a section drawing with station along x and
 * elevation along y. The helpers build a line, a hole and a configuration; buildSectionFrame turns
 * the line into a mapping from world position to station and cross offset, and buildSectionOverlay
 * yields collars, traces, crossings and labels from all three. Expected figures follow from plane
 * geometry with the collar at elevation 300, so a changed helper default shifts numbers in several
 * tests. Offsets are positive in front of the line, which is south for an eastward one.
 */
#include "DrillingFixtures.h"
#include "core/Line.h"
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/SectionOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace core::drilling;


// A line from (east0, north0) along (dirEast, dirNorth), a station every 10 m with the given
// first station and step.
core::Line sectionLine(double east0 = 1000.0, double north0 = 5000.0, double dirEast = 1.0, double dirNorth = 0.0,
                       double firstStation = 0.0, double step = 10.0, int count = 51)
{
    core::Line line;
    line.hasStationFrame = true;
    line.stationOriginEast = east0;
    line.stationOriginNorth = north0;
    line.stationDirectionEast = dirEast;
    line.stationDirectionNorth = dirNorth;
    // The frame keeps the direction as given; only the positions are divided by its length. For
    // (1, -1) that is about 1.414, so the second station lies at (1007.07, 4992.93), still 10 m
    // from the origin.
    const double length = std::hypot(dirEast, dirNorth);
    for (int i = 0; i < count; ++i) {
        core::Station s;
        // The step changes the station's value and never the 10 m spacing, so a negative step
        // gives stations that fall as the line goes on.
        s.station = firstStation + step * i;
        s.easting = east0 + 10.0 * i * dirEast / length;
        s.northing = north0 + 10.0 * i * dirNorth / length;
        line.stations.append(s);
    }
    return line;
}

Hole sectionHole(const QString& id, double east, double north, double depth, double azimuth = 0.0, double dip = 90.0)
{
    Hole h;
    h.id = id;
    h.east = east;
    h.north = north;
    h.rl = 300.0;
    h.depth = depth;
    h.azimuth = azimuth;
    h.dip = dip;
    return h;
}

Configuration sectionOn()
{
    Configuration c;
    c.showSection = true;
    return c;
}

// Entries with pixel offsets are left out because those are the depth ticks, not parts of a trace.
// Unfilled lines pass through drawnRuns first, so tests count what that returns and not the raw
// entries.
QList<OverlayLine> linesOf(const DrillingOverlay& overlay, bool filled)
{
    QList<OverlayLine> out;
    for (const OverlayLine& l : overlay.lines)
        if (l.filled == filled && l.pixelOffsets.isEmpty())
            out.append(l);
    return filled ? out : drilltest::drawnRuns(out);
}

}  // namespace

TEST(SectionFrame, RefusesLinesItCannotMap)
{
    core::Line noFrame = sectionLine();
    noFrame.hasStationFrame = false;
    core::Line degenerate = sectionLine();
    degenerate.stationDirectionEast = 0.0;
    core::Line oneStation = sectionLine(1000, 5000, 1, 0, 0, 10, 1);
    core::Line duplicated = sectionLine();
    // Stations 2 and 3 now share the place 20 m along but keep the values 20 and 30, so that place
    // has two stations.
    duplicated.stations[3].easting = duplicated.stations[2].easting;
    core::Line doublesBack = sectionLine();
    // The values now run 0, 10, 20, 30, 40, 20, 10, -7, -8 while the positions still advance, so
    // the value 20 stands for two places.
    doublesBack.stations[5].station = 20.0;
    doublesBack.stations[6].station = 10.0;  // the stations run back while the line goes on
    for (int i = 7; i < doublesBack.stations.size(); ++i)
        doublesBack.stations[i].station = 0.0 - i;

    const std::pair<const core::Line*, const char*> cases[] = {
        {&noFrame, "Drilling section requires a valid local-grid frame."},
        {&degenerate, "Drilling section has a degenerate local-grid direction."},
        {&oneStation, "Drilling section needs two finite stations to map world distance to station values."},
        {&duplicated, "Drilling section station projections are duplicated; station-axis mapping is ambiguous."},
        {&doublesBack, "Drilling section requires a monotonic, unambiguous station axis."},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(message);
        SectionFrame frame;
        QString error;
        EXPECT_FALSE(buildSectionFrame(*line, &frame, &error));
        EXPECT_EQ(error, QString::fromLatin1(message));

        Configuration configuration = sectionOn();
        configuration.colour = QColor(1, 2, 3);
        // The hole stands on the line, 100 m along, so an empty overlay is due to the line and not
        // to a hole out of range.
        const DrillingOverlay overlay = buildSectionOverlay({sectionHole("DH1", 1100, 5000, 50)}, configuration, *line, &error);
        EXPECT_EQ(error, QString::fromLatin1(message));
        EXPECT_TRUE(overlay.collars.isEmpty() && overlay.lines.isEmpty() && overlay.labels.isEmpty());
        EXPECT_EQ(overlay.colour, QColor(1, 2, 3));
    }
}

TEST(SectionFrame, DescendingStationsMapAlongTheLine)
{
    SectionFrame frame;
    // Stations fall from 5000 to 4500 over 500 m. A place 15 m along lies between two of them and
    // interpolates to 4985; -20 and 520 lie beyond the ends and continue the same slope.
    ASSERT_TRUE(buildSectionFrame(sectionLine(1000, 5000, 1, 0, 5000.0, -10.0), &frame));
    const std::pair<double, double> cases[] = {{0.0, 5000.0}, {15.0, 4985.0}, {500.0, 4500.0}, {-20.0, 5020.0},
                                               {520.0, 4480.0}};
    for (const auto& [along, station] : cases)
        EXPECT_NEAR(frame.stationAt(along), station, 1e-9) << along;
    EXPECT_NEAR(frame.crossOffset({1100.0, 4990.0}), 10.0, 1e-9);  // south of an eastward line is in front
    EXPECT_NEAR(frame.crossOffset({1100.0, 5020.0}), -20.0, 1e-9);
}

TEST(SectionOverlay, VerticalHoleOnTheLine)
{
    Configuration configuration = sectionOn();
    configuration.showDepths = false;
    QString error;
    const DrillingOverlay overlay =
        buildSectionOverlay({sectionHole("DH1", 1100, 5000, 100)}, configuration, sectionLine(), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(overlay.collars, QList<QPointF>{QPointF(100.0, 300.0)});
    ASSERT_EQ(overlay.labels.size(), 1);
    EXPECT_EQ(overlay.labels[0].text, QStringLiteral("DH1"));
    EXPECT_TRUE(overlay.crossings.isEmpty());
    const QList<OverlayLine> trace = linesOf(overlay, false);
    ASSERT_FALSE(trace.isEmpty());
    // Follows the chain from piece to piece, so the check holds however many pieces the trace is
    // cut into. It must end at 300 - 100 = 200.
    QPointF expected(100.0, 300.0);
    for (const OverlayLine& line : trace) {
        EXPECT_EQ(line.penStyle, int(Qt::SolidLine));
        EXPECT_EQ(line.points.first(), expected);  // one unbroken trace down the hole
        expected = line.points.last();
    }
    EXPECT_EQ(expected, QPointF(100.0, 200.0));
}

TEST(SectionOverlay, InclinedHoleThroughTheSlice)
{
    // Collared 150 m south of an eastward line (in front), drilling north at 45 degrees: it
    // enters the slice at 100 m in front, crosses the line and leaves 100 m behind it.
    Configuration configuration = sectionOn();
    configuration.showDepths = false;
    // At 45 degrees each metre north costs a metre of elevation: the slice begins after 50 m at
    // 250, the line comes after 150 m at 150, and the slice ends after 250 m at 50. The 400 m of
    // hole reach about 283 m north, enough to come out behind.
    const Hole inclined = sectionHole("DH1", 1200, 4850, 400, 0.0, 45.0);
    const DrillingOverlay overlay = buildSectionOverlay({inclined}, configuration, sectionLine());
    ASSERT_EQ(overlay.crossings.size(), 1);
    EXPECT_NEAR(overlay.crossings[0].position.x(), 200.0, 1e-6);
    EXPECT_NEAR(overlay.crossings[0].position.y(), 150.0, 1e-6);
    EXPECT_EQ(overlay.crossings[0].holeId, QStringLiteral("DH1"));
    EXPECT_TRUE(overlay.labels[0].text.endsWith(QStringLiteral(" (150 m S)"))) << overlay.labels[0].text.toStdString();

    // Dashed pieces continue one another: one long-dashed line in front, one short-dashed behind.
    int front = 0;
    int behind = 0;
    int solid = 0;
    for (const OverlayLine& line : linesOf(overlay, false)) {
        if (line.penStyle == Qt::SolidLine) {
            ++solid;
            EXPECT_TRUE(line.dashPattern.isEmpty());
            for (const QPointF& p : line.points) {  // inside: elevations 250 down to 50
                EXPECT_LE(p.y(), 250.0 + 1e-6);
                EXPECT_GE(p.y(), 50.0 - 1e-6);
            }
        } else if (line.dashPattern == QList<double>{8.0, 4.0}) {
            ++front;
            EXPECT_NEAR(line.points.first().y(), 300.0, 1e-9);
            EXPECT_NEAR(line.points.last().y(), 300.0 - 50.0, 1e-6);
        } else if (line.dashPattern == QList<double>{2.0, 2.0}) {
            ++behind;
            EXPECT_NEAR(line.points.first().y(), 300.0 - 250.0, 1e-6);
        }
    }
    EXPECT_EQ(front, 1);
    EXPECT_EQ(behind, 1);
    EXPECT_GT(solid, 1);

    // The collar outside the slice: left out when the collar decides, drawn when the trace does.
    configuration.searchMode = SectionSearchMode::CollarInWindow;
    EXPECT_TRUE(buildSectionOverlay({inclined}, configuration, sectionLine()).collars.isEmpty());
    configuration.searchMode = SectionSearchMode::TraceIntersectsWindow;
    // Heading south from 150 m in front, the trace only moves further off and never comes within
    // 100 m, so this mode drops the collar too.
    Hole away = inclined;
    away.azimuth = 180.0;  // drilling away from the line
    EXPECT_TRUE(buildSectionOverlay({away}, configuration, sectionLine()).collars.isEmpty());
}

TEST(SectionOverlay, LabelSuffixTicksAndEndDepth)
{
    // A north-west to south-east line through (1000, 5000); the collar 25 m north-east of it.
    const double k = 25.0 / std::sqrt(2.0);
    Configuration configuration = sectionOn();
    // (1100, 4900) is on the line, and adding k = 17.68 to both coordinates moves 25 m at right
    // angles to it.
    const DrillingOverlay overlay = buildSectionOverlay({sectionHole("DH7", 1100 + k, 4900 + k, 100)}, configuration,
                                                        sectionLine(1000, 5000, 1, -1));
    ASSERT_EQ(overlay.labels.size(), 3);
    EXPECT_EQ(overlay.labels[0].text, QStringLiteral("DH7 (25 m NE)"));
    EXPECT_EQ(overlay.labels[0].anchor, 0);
    EXPECT_EQ(overlay.labels[1].text, QStringLiteral("50"));
    EXPECT_EQ(overlay.labels[1].anchor, 1);
    EXPECT_NEAR(overlay.labels[1].y, 250.0, 1e-9);
    EXPECT_EQ(overlay.labels[2].text, QStringLiteral("100.0 m"));  // same suffix as the collar
    EXPECT_EQ(overlay.labels[2].anchor, 2);
    int ticks = 0;
    for (const OverlayLine& line : overlay.lines) {
        // Both ends of a tick are the same world point; its extent comes from the pixel offsets
        // alone, 3 to each side.
        if (line.pixelOffsets == QList<double>{-3.0, 3.0}) {
            ++ticks;
            EXPECT_EQ(line.width, 1.0);
            EXPECT_EQ(line.points[0], line.points[1]);
        }
    }
    EXPECT_EQ(ticks, 1);

    // An end that lies on the other side of the line names its own distance.
    const DrillingOverlay crossing = buildSectionOverlay({sectionHole("DH8", 1000 + 30, 5000 + 30, 80, 225.0, 45.0)},
                                                         configuration, sectionLine(1000, 5000, 1, -1));
    // The collar is 42.4 m north-east of the line and the hole reaches 56.6 m south-west, so its
    // end lies about 14 m past the line.
    ASSERT_FALSE(crossing.labels.isEmpty());
    EXPECT_TRUE(crossing.labels.last().text.startsWith(QStringLiteral("80.0 m (")))
        << crossing.labels.last().text.toStdString();
    EXPECT_TRUE(crossing.labels.last().text.endsWith(QStringLiteral(" SW)")));
}

TEST(SectionOverlay, EndDepthLabelNamesItsOffsetWhereItReadsOtherwiseThanTheCollars)
{
    // Straight holes from north of an eastward line, each leaning north or south so that its end
    // lies shift metres further north; the end label repeats no suffix the collar's label shows.
    struct Case {
        const char* name;
        double north;  // the collar's metres north of the line
        double shift;
        const char* endText;
    };
    // The end's offset is north + shift, and the rounded metres and the side decide. 10.6 and 10.9
    // both read 11 m N, so nothing is added; 10.0 and -10.0 agree in metres but not in side, so
    // the suffix appears. Within a metre there is no suffix to show: 3.0 - 2.5 = 0.5 leaves the
    // bare depth.
    const Case cases[] = {
        {"both within a metre", 0.5, 0.3, "40.0 m"},
        {"one side, one rounding", 10.2, 0.2, "40.0 m"},
        {"one side, rounding alike from apart", 10.6, 0.3, "40.0 m"},
        {"one side, another rounding", 10.2, 5.0, "40.0 m (15 m N)"},
        {"the other side, the same metres", 10.0, -20.0, "40.0 m (10 m S)"},
        {"the collar within a metre", 0.5, 2.5, "40.0 m (3 m N)"},
        {"the end within a metre", 3.0, -2.5, "40.0 m"},
    };
    Configuration configuration = sectionOn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 40 m hole reaches 40 * cos(dip) sideways, so the dip is the angle whose cosine is
        // |shift| / 40. A shift of -20 gives 60 degrees, and its sign turns the azimuth south.
        const double dip = std::acos(std::abs(c.shift) / 40.0) * 180.0 / M_PI;
        const Hole hole = sectionHole("DH", 1200.0, 5000.0 + c.north, 40.0, c.shift < 0.0 ? 180.0 : 0.0, dip);
        const DrillingOverlay overlay = buildSectionOverlay({hole}, configuration, sectionLine());
        ASSERT_FALSE(overlay.labels.isEmpty());
        EXPECT_EQ(overlay.labels.last().anchor, 2);
        EXPECT_EQ(overlay.labels.last().text, QString::fromLatin1(c.endText));
    }
}

TEST(SectionOverlay, OffsetSuffixRoundsTheDistanceAsTheNumberFormatterDoes)
{
    // An eastward line along north 0: a point at north -d lies d metres in front of it, to the south.
    SectionFrame frame;
    // On north 0 the point's north is the offset itself. On north 5000 the distance
    // 2.4999999999999996 would be lost, because 5000 minus it is stored as 4997.5.
    ASSERT_TRUE(buildSectionFrame(sectionLine(0.0, 0.0), &frame));
    // Halves, close neighbours of a half, and values so large that a double holds no fraction.
    // 1e20 does not fit a 64-bit integer, so rounding by way of one would fail; 1.0000001 is just
    // far enough out to get a suffix.
    const double distances[] = {1.5,
                                2.5,
                                3.5,
                                2.4999999999999996,
                                std::nextafter(2.5, 3.0),
                                99.49999999999999,
                                12345.5,
                                1e6 + 0.5,
                                4503599627370495.5,  // the last half below 2^52
                                9007199254740991.0,
                                9007199254740994.0,  // past 2^53
                                1e20,
                                1.0000001};
    for (const double d : distances) {
        SCOPED_TRACE(d);
        // The formatter supplies the expected text, so what is fixed here is agreement with it,
        // not one particular way to round halves.
        EXPECT_EQ(offsetSuffix(frame, {100.0, -d}), QStringLiteral(" (%1 m S)").arg(QString::number(d, 'f', 0)));
        EXPECT_EQ(offsetSuffix(frame, {100.0, d}), QStringLiteral(" (%1 m N)").arg(QString::number(d, 'f', 0)));
    }
    // The limit is inclusive: exactly one metre still has no suffix.
    EXPECT_TRUE(offsetSuffix(frame, {100.0, -1.0}).isEmpty());
}
