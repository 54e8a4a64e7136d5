// A CDI section with drill holes beside a generated line, built by the section overlay and drawn
// by the raster widget through the shared painter.

#include "common/Screenshot.h"
#include "common/SectionDisplay.h"
#include "common/SurveyProject.h"
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingFixtures.h"
#include "drilling/DrillingLoad.h"
#include "drilling/SectionOverlay.h"
#include "heatmap/widgets/CdiRasterWidget.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace core::drilling;


// Sets the fields that vary between the logs here and leaves the others at their defaults.
Channel channel(const QString& field, ChannelStyle style, bool numeric, double width)
{
    Channel c;
    c.field = field;
    c.style = style;
    c.numeric = numeric;
    c.width = width;
    return c;
}

}  // namespace

TEST(DrillingOverlayPictures, SectionWithHolesLogsAndCrossing)
{
    QTemporaryDir dir;
    testsupport::SurveyProjectOptions options;
    options.lines = 1;
    options.stations = 300;
    options.components = 1;
    options.gates = 20;
    options.stationFromEasting = true;
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(dir.path(), options);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    const core::Line& line = survey.dataset.lines.first();
    // The offsets below are built from the line's direction, so they mean nothing without a
    // station frame.
    ASSERT_TRUE(line.hasStationFrame);
    // (ux, uy) points along the line; (uy, -ux) is square to it on the front side and (-uy, ux) on
    // the far side.
    const double ux = line.stationDirectionEast;
    const double uy = line.stationDirectionNorth;

    Configuration configuration;
    configuration.showSection = true;
    configuration.depthTickSpacing = 50.0;
    configuration.colour = QColor(20, 20, 20);
    Channel grade = channel("Au", ChannelStyle::Colour, true, 14.0);
    grade.showBorder = false;
    Channel lithology = channel("Lith", ChannelStyle::RightColour, false, 18.0);
    Channel conductivity = channel("Cond", ChannelStyle::LeftCurve, true, 30.0);
    // The order counts: the logs further down refer to source 1 and to its channels 0, 1 and 2 as
    // listed here.
    configuration.sources = {drilltest::collarSource("collars.csv"),
                             drilltest::intervalLogSource("logs.csv", {grade, lithology, conductivity})};

    // An inclined hole collared 150 m in front of the line, drilling obliquely through it; a
    // vertical hole on the line with logs; one 40 m behind the line.
    const core::Station& a = line.stations.at(110);
    const core::Station& b = line.stations.at(150);
    const core::Station& c = line.stations.at(180);
    Hole inclined;
    inclined.id = "DH-INC";
    inclined.east = a.easting + 150.0 * uy;
    inclined.north = a.northing - 150.0 * ux;
    inclined.rl = a.rl;
    inclined.depth = 560.0;
    // Half way between towards the line and along it.
    const double towardsEast = -uy + ux;
    const double towardsNorth = ux + uy;
    // atan2 with east first gives the angle clockwise from north, and the fmod brings -180 to 180
    // into 0 to 360. For a line heading due east the sum is (1, 1), an azimuth of 45 degrees.
    inclined.azimuth = std::fmod(std::atan2(towardsEast, towardsNorth) * 180.0 / M_PI + 360.0, 360.0);
    // At 45 degrees down and 45 degrees to the line, each metre drilled gains half a metre towards
    // it. The 150 m offset is used up after about 300 m, well within the depth of 560 m.
    inclined.dip = 45.0;
    Hole vertical;
    vertical.id = "DH-VERT";
    vertical.east = b.easting;
    vertical.north = b.northing;
    vertical.rl = b.rl;
    vertical.depth = 200.0;
    const QStringList codes = {"SAP", "SAP", "BIF", "BIF", "BIF", "SHL", "SHL", "BIF", "DOL", "DOL"};
    QList<LogSample> gradeSamples;
    QList<LogSample> lithSamples;
    QList<LogSample> condSamples;
    for (int i = 0; i < 20; ++i) {
        gradeSamples.append(drilltest::logSample(i * 10.0, i * 10.0 + 10.0, 0.2 + 3.0 * std::abs(std::sin(i * 0.5))));
        // Each code covers two samples of 10 m, so ten codes fill the 200 m of the hole. The
        // number is NAN because this channel holds text.
        lithSamples.append(drilltest::logSample(i * 10.0, i * 10.0 + 10.0, NAN, codes.at(i / 2)));
        // Start and end are equal: a reading at the middle of each interval, joined into a curve.
        condSamples.append(drilltest::logSample(i * 10.0 + 5.0, i * 10.0 + 5.0, 10.0 + 40.0 * (1.0 + std::cos(i * 0.6))));
    }
    vertical.logs = {{1, 0, gradeSamples}, {1, 1, lithSamples}, {1, 2, condSamples}};
    Hole behind;
    behind.id = "DH-BEH";
    // The signs are the reverse of the inclined hole's, which puts this collar on the other side
    // of the line.
    behind.east = c.easting - 40.0 * uy;
    behind.north = c.northing + 40.0 * ux;
    behind.rl = c.rl;
    behind.depth = 150.0;

    QString error;
    const DrillingOverlay overlay = buildSectionOverlay({inclined, vertical, behind}, configuration, line, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Only the inclined hole passes through the line from one side to the other, yet all three
    // have a collar on the section.
    ASSERT_EQ(overlay.crossings.size(), 1);
    ASSERT_EQ(overlay.collars.size(), 3);
    EXPECT_TRUE(overlay.labels.first().text.startsWith(QStringLiteral("DH-INC (150 m ")));
    // The last label is checked for the hole behind only when there are no more than three labels;
    // with more, the last one need not be that hole's.
    EXPECT_TRUE(overlay.labels.last().text.contains(QStringLiteral(" (40 m ")) || overlay.labels.size() > 3);

    heatmap::CdiRasterWidget w;
    const heatmap::SectionCells cells = testsupport::logConductivitySection(line);
    w.resize(1200, 520);
    QResizeEvent event(QSize(1200, 520), QSize(1200, 520));
    QCoreApplication::sendEvent(&w, &event);
    w.setBackgroundColours(Qt::white, QColor(230, 235, 240));
    w.setVerticalExaggeration(2.0);
    w.setGridOverlayVisible(true);
    w.setGridTargetLineCounts(8, 5);
    w.setGridLabelEdges(false, true, true, false);
    w.setCells(cells.cells, cells.valueMin, cells.valueMax, 0.0);
    w.setValueLabel(QStringLiteral("line %1 | log10 conductivity").arg(line.name.isEmpty() ? line.id : line.name));
    w.setDrillingOverlay(overlay);
    const QRectF bounds = w.dataBounds();
    // The smaller station is taken because stations may rise or fall along the line. The view
    // begins 150 before it and ends 350 past the other.
    const double left = std::min(a.station, c.station) - 150.0;
    // top() is the smallest y, so the extra 90 in height opens above the data and gives the
    // collars and their labels room.
    w.setViewRect(QRectF(left, bounds.top(), std::abs(c.station - a.station) + 500.0, bounds.height() + 90.0), false, 0);

    const QImage image = w.grab().toImage();
    // The collar marker of the vertical hole is drawn in the overlay colour.
    const QPoint collar = w.mapFromData(overlay.collars.at(1), w.viewportMetrics()).toPoint();
    // The marker is looked up through the same mapping as the painting, after the view was set, so
    // an error in the overlay's position shows up as a wrong colour.
    EXPECT_EQ(QColor(image.pixel(collar)), configuration.colour);
    testsupport::saveScreenshot(&w, "drilling-section-overlay");
}
