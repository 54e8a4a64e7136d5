/*
 * Runs the 3D section scene build from survey lines to the data the page receives, and checks each
 * stage. The SectionScene3D tests build whole scenes and look at which lines become sections, the
 * shared origin, the station track, progress and stopping. The SectionTexture3D tests go one level
 * lower and decode the PNG, in which the colour channels carry a 24-bit value code and alpha
 * carries coverage and fading. The SectionColours3D tests cover the colour table and display
 * settings that go with those codes.
 */
#include "SceneFixtures.h"

#include "common/MessageCapture.h"
#include "heatmap/HeatmapBuffers.h"
#include "ui/common/LutColourMath.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace mainwindow;
using scene3dtest::makeLine;
using scene3dtest::makeRequest;

namespace {

QImage decodePng(const QByteArray& png)
{
    QImage image;
    image.loadFromData(png, "PNG");
    // ARGB32 keeps the colour channels unmultiplied, so a code under alpha 0x80 can be read back
    // whole. A premultiplied format would lose its low bits.
    return image.convertToFormat(QImage::Format_ARGB32);
}

quint32 codeAt(const QImage& image, int x, int y)
{
    // Red holds the highest byte of the code and blue the lowest. Masking off alpha leaves 0 to
    // 16777215.
    return image.pixel(x, y) & 0x00ffffffu;
}

int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

}  // namespace

TEST(SectionScene3D, SectionsAndOriginComeFromUsableLines)
{
    core::Line a = makeLine(QStringLiteral("L100"), 30, 8, 5000.0, 7000.0, 120.0);
    core::Line b = makeLine(QString(), 25, 8, 4800.0, 7300.0, 90.0);
    // This line lies far to the south-west of the others. If it counted towards the origin, both
    // originEast and originNorth would drop to 100.
    core::Line lone = makeLine(QStringLiteral("L300"), 1, 8, 100.0, 100.0, 10.0);  // one station only
    core::Line empty;
    empty.name = QStringLiteral("L400");
    const SectionViewer3DSceneRequest request = makeRequest({a, lone, b, empty});

    QList<int> percents;
    const auto scene = buildSectionViewer3DScene(request, [&](int percent, const QString&) {
        percents.append(percent);
        return true;
    });

    ASSERT_EQ(scene.sections.size(), 2);
    EXPECT_EQ(scene.sections[0].lineId, QStringLiteral("L100"));
    EXPECT_EQ(scene.sections[0].linePath, QStringLiteral("/survey/line0.qirline"));
    // Without a name the line is known by its file.
    EXPECT_EQ(scene.sections[1].lineId, QStringLiteral("line2.qirline"));
    EXPECT_EQ(scene.sections[0].stationCount, 30);
    // Each axis takes its own minimum: east comes from the unnamed line and north from L100, so
    // the origin need not be a point on any line.
    EXPECT_DOUBLE_EQ(scene.originEast, 4800.0);
    EXPECT_DOUBLE_EQ(scene.originNorth, 7000.0);
    EXPECT_DOUBLE_EQ(scene.originRl, std::min(scene.sections[0].minRl, scene.sections[1].minRl));
    EXPECT_LT(scene.originRl, 90.0 - 70.0);
    for (const auto& section : scene.sections) {
        EXPECT_FALSE(section.texturePng.isEmpty());
        EXPECT_GT(section.width, 1);
        EXPECT_EQ(decodePng(section.texturePng).size(), QSize(section.width, section.height));
        EXPECT_LT(section.dataMin, section.dataMax);
        EXPECT_TRUE(section.colours.contains(QStringLiteral("lutRgba")));
    }
    // Sections 25 + i * 50 / n, then drilling, terrain, overlays.
    EXPECT_EQ(percents, (QList<int>{25, 25, 37, 50, 62, 75, 80, 90}));
}

// The track goes to the page as written here: stations without a position are left out, a
// station without an elevation has no "rl", and numbers keep their fractions.
TEST(SectionScene3D, StationTrackIsThePagesJson)
{
    // The fixture sets stations 20 apart going east. Large coordinates with a fraction would show
    // any shortening to a few significant digits.
    core::Line line = makeLine(QStringLiteral("A"), 4, 4, 500000.25, 7000000.5, 120.0);
    line.stations[1].northing = std::nan("");
    line.stations[2].rl = std::nan("");
    line.stations[3].station = 60.125;
    const auto scene = buildSectionViewer3DScene(makeRequest({line}), {});
    ASSERT_EQ(scene.sections.size(), 1);
    const QByteArray& text = scene.sections[0].stations;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    // Comparing parsed values ignores spacing and key order. The text comparison at the end fixes
    // both, since QJsonObject writes its keys sorted.
    EXPECT_EQ(document.array(),
              (QJsonArray{QJsonObject{{"s", 0}, {"east", 500000.25}, {"north", 7000000.5}, {"rl", 120}},
                          QJsonObject{{"s", 40}, {"east", 500040.25}, {"north", 7000000.5}},
                          QJsonObject{{"s", 60.125}, {"east", 500060.25}, {"north", 7000000.5}, {"rl", 120}}}));
    EXPECT_EQ(scene.sections[0].stationCount, 3);
    // Compact, as the page's messages are.
    EXPECT_EQ(text, document.toJson(QJsonDocument::Compact));
}

TEST(SectionScene3D, LinesWithoutTwoPositionsGiveNoSectionAndZeroOrigin)
{
    core::Line a = makeLine(QStringLiteral("A"), 5, 4, 100.0, 200.0);
    // One station keeps its easting, so this line has five stations but a single position, and the
    // other line has a single station.
    for (int i = 1; i < a.stations.size(); ++i)
        a.stations[i].easting = std::nan("");
    core::Line b = makeLine(QStringLiteral("B"), 1, 4, 300.0, 400.0);
    SectionViewer3DSceneRequest request = makeRequest({a, b});
    request.sceneTemplate.projectName = QStringLiteral("Survey");
    const auto scene = buildSectionViewer3DScene(request, {});
    EXPECT_TRUE(scene.sections.isEmpty());
    // With no section there is no minimum to take, and the origin must be plain zero, not a
    // leftover start value of the search.
    EXPECT_EQ(scene.originEast, 0.0);
    EXPECT_EQ(scene.originNorth, 0.0);
    EXPECT_EQ(scene.originRl, 0.0);
    EXPECT_EQ(scene.projectName, QStringLiteral("Survey"));
}

TEST(SectionScene3D, ProgressSayingStopReturnsThePartialScene)
{
    QList<core::Line> lines;
    for (int i = 0; i < 10; ++i)
        lines.append(makeLine(QStringLiteral("L%1").arg(i), 12, 4, 1000.0 * i, 0.0));
    const SectionViewer3DSceneRequest request = makeRequest(lines);
    QStringList texts;
    const auto scene = buildSectionViewer3DScene(request, [&](int, const QString& text) {
        texts.append(text);
        // Returning false as the third section is announced ends the build before that section is
        // made. The two finished ones stay, and no further progress call follows.
        return text != QStringLiteral("Preparing 3D view: rendering section 3 of 10");
    });
    EXPECT_EQ(scene.sections.size(), 2);
    EXPECT_EQ(texts.first(), QStringLiteral("Preparing 3D view: resolving section colours"));
    EXPECT_EQ(texts.last(), QStringLiteral("Preparing 3D view: rendering section 3 of 10"));
    // Terrain comes after the sections, so a stopped build leaves it unset.
    EXPECT_EQ(scene.topoWidth, 0);
}

TEST(SectionScene3D, AnInvalidColourMappingIsLoggedAndSkipped)
{
    // Six stations with positions make the line usable, so the missing section below comes from
    // the colour mapping alone.
    SectionViewer3DSceneRequest request = makeRequest({makeLine(QStringLiteral("A"), 6, 4, 0.0, 0.0)});
    request.section.histogramGlobal = true;  // global mode without a manual range or data range
    request.globalRange = std::make_pair(0.0, 0.0);
    // Has to exist before the build starts, or the message would be gone by the time it is looked
    // for.
    testsupport::MessageCapture log;
    const auto scene = buildSectionViewer3DScene(request, {});
    EXPECT_TRUE(scene.sections.isEmpty());
    EXPECT_FALSE(log.messages().isEmpty());
}

TEST(SectionTexture3D, ValuesAreCodedAcrossTheBuffersRange)
{
    // Three columns of cells: below the range, at its bottom and at its top.
    QList<heatmap::HeatmapCell> cells;
    // With the range 1 to 3, the value -5 would scale to (-5 - 1) / 2 = -3 and is held at code 0,
    // the same code as the bottom value 1. The top value 3 gets the highest code.
    const double values[] = {-5.0, 1.0, 3.0};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k)
            cells.append({i * 10.0, -5.0 - 10.0 * k, 10.0, 10.0, values[i], false});
    }
    const heatmap::HeatmapBuffers buffers = heatmap::buildHeatmapBuffers(cells, 1.0, 3.0, 0.0);
    ASSERT_FALSE(buffers.valueImage.isNull());
    const QImage image = decodePng(encodeSectionTexture(buffers, {}));
    ASSERT_EQ(image.size(), buffers.valueImage.size());
    const int w = image.width();
    const int y = image.height() / 2;
    EXPECT_EQ(codeAt(image, 1, y), 0u);
    EXPECT_EQ(codeAt(image, w / 2, y), 0u);
    // Pixels one in from either edge are read, which keeps the samples inside the outer columns.
    EXPECT_EQ(codeAt(image, w - 2, y), 16777215u);
    EXPECT_EQ(alphaAt(image, w - 2, y), 255);

    // Midway codes round half away from zero.
    const heatmap::HeatmapBuffers mid =
        heatmap::buildHeatmapBuffers({{0.0, 0.0, 10.0, 10.0, 2.0, false}, {10.0, 0.0, 10.0, 10.0, 4.0, false}}, 0.0,
                                     4.0, 0.0);
    const QImage half = decodePng(encodeSectionTexture(mid, {}));
    EXPECT_EQ(codeAt(half, 1, half.height() / 2), 8388608u);  // 0.5 * 16777215 = 8388607.5
}

TEST(SectionTexture3D, FadeAndMaskSetTheAlpha)
{
    // A full block of cells 0..200 by -100..0, with a hole where no cell lies.
    QList<heatmap::HeatmapCell> cells;
    // Cells are given by their centres: 5 + 10 * i with width 10 covers 0 to 200. The hole takes
    // stations 160 to 200 at elevations -100 to -80.
    for (int i = 0; i < 20; ++i) {
        for (int k = 0; k < 10; ++k) {
            if (i >= 16 && k >= 8)
                continue;  // no data in the bottom-right corner
            cells.append({5.0 + 10.0 * i, -5.0 - 10.0 * k, 10.0, 10.0, double(i + k), false});
        }
    }
    const heatmap::HeatmapBuffers buffers = heatmap::buildHeatmapBuffers(cells, 0.0, 28.0, 0.0);
    ASSERT_FALSE(buffers.coverageMask.isNull());
    const double minS = buffers.x0, maxS = buffers.x1, minRl = buffers.y0, maxRl = buffers.y1;
    // The curve covers stations 0..100 at elevation -50.
    const QList<QPointF> curve{{0.0, -50.0}, {100.0, -50.0}};
    const QImage image = decodePng(encodeSectionTexture(buffers, curve));
    const int w = image.width(), h = image.height();
    // Maps stations and elevations to pixels. Rows run downwards while elevation runs upwards,
    // hence the 1.0 minus: with bounds -100 and 0, elevation -20 falls at 0.2 of the height.
    const auto col = [&](double s) { return int(std::lround((s - minS) / (maxS - minS) * (w - 1))); };
    const auto row = [&](double rl) { return int(std::lround((1.0 - (rl - minRl) / (maxRl - minRl)) * (h - 1))); };

    EXPECT_EQ(alphaAt(image, col(50), row(-20)), 0xff);  // above the curve
    EXPECT_EQ(alphaAt(image, col(50), row(-80)), 0x80);  // below it, within its stations
    EXPECT_EQ(alphaAt(image, col(140), row(-60)), 0xff); // below it, beyond its stations
    // The whole pixel is zero, code as well as alpha, so nothing of the value grid shows where no
    // cell lies.
    EXPECT_EQ(image.pixel(col(190), row(-95)), 0u);     // no data: fully transparent
    // The code survives the fade.
    EXPECT_NE(codeAt(image, col(50), row(-80)), 0u);

    // Without a mask every pixel is opaque or faded.
    heatmap::HeatmapBuffers unmasked = buffers;
    // Coverage is now unknown, so the hole is drawn like data. Station 190 lies beyond the curve's
    // end at 100, which is why the last check on this image expects it opaque, not faded.
    unmasked.coverageMask = QImage();
    const QImage plain = decodePng(encodeSectionTexture(unmasked, curve));
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const int a = alphaAt(plain, x, y);
            ASSERT_TRUE(a == 0xff || a == 0x80) << x << "," << y;
        }
    }
    EXPECT_EQ(alphaAt(plain, col(190), row(-95)), 0xff);
    EXPECT_TRUE(encodeSectionTexture(heatmap::HeatmapBuffers{}, curve).isEmpty());
}

TEST(SectionColours3D, PlainThenFadedColours)
{
    SectionColourScale scale;
    scale.colours = {qRgb(255, 0, 0), qRgb(128, 128, 128), qRgb(0, 0, 255), qRgb(10, 20, 30)};
    scale.minimum = -1.5;
    scale.maximum = 2.25;
    scale.valid = true;
    const QJsonObject json = sectionColoursJson(scale);
    EXPECT_DOUBLE_EQ(json.value(QStringLiteral("minimum")).toDouble(), -1.5);
    EXPECT_DOUBLE_EQ(json.value(QStringLiteral("maximum")).toDouble(), 2.25);
    const QByteArray bytes = QByteArray::fromBase64(json.value(QStringLiteral("lutRgba")).toString().toLatin1());
    // Four colours, each stored plain and faded, at four bytes apiece: 4 * 2 * 4 = 32.
    ASSERT_EQ(bytes.size(), 32);
    const auto rgba = [&](int i) {
        // Entries 0 to 3 are the plain colours, and entry 4 + i is the faded form of colour i.
        // Both halves are opaque; fading changes the colour itself.
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + 4 * i;
        return QList<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(rgba(0), (QList<int>{255, 0, 0, 255}));
    EXPECT_EQ(rgba(3), (QList<int>{10, 20, 30, 255}));
    // Red: hue 0, saturation 255 -> 102, lightness 128 -> 204.
    EXPECT_EQ(rgba(4), (QList<int>{224, 184, 184, 255}));
    // Grey keeps no hue: lightness 128 -> 204.
    EXPECT_EQ(rgba(5), (QList<int>{204, 204, 204, 255}));
    // Blue fades as red does with the channels swapped. Lightness 204 / 255 = 0.8 and saturation
    // 0.4 put the channels at 0.8 ± 0.08, which is 224 and 184 of 255.
    EXPECT_EQ(rgba(6), (QList<int>{184, 184, 224, 255}));
}

TEST(SectionColours3D, DisplayJsonFollowsTheSettings)
{
    settings::SectionSettings section;
    section.displayDataType = settings::section::LogConductivity;
    section.stationWidthAdjust = 0.5;
    settings::CdiDataSettings cdi;
    cdi.dataType = settings::section::Resistivity;
    cdi.dataScalar = 2.5;
    const QJsonObject json = sectionViewer3DDisplayJson(section, cdi, 750.0);
    // Comparing the whole object also fails on an extra key. The two types differ on purpose, so a
    // swap of displayType and sourceType would show.
    EXPECT_EQ(json, (QJsonObject{{QStringLiteral("displayType"), 3},
                                 {QStringLiteral("sourceType"), 0},
                                 {QStringLiteral("scalar"), 2.5},
                                 {QStringLiteral("stationWidth"), 0.5},
                                 {QStringLiteral("maxDepth"), 750.0}}));
    // A negative depth is raised to 0 before it reaches the page.
    EXPECT_EQ(sectionViewer3DDisplayJson(section, cdi, -3.0).value(QStringLiteral("maxDepth")).toDouble(), 0.0);
}
