/*
 * Draws three parts of the 3D section view into screenshots: the progress dialog of a running
 * build, a section texture with its colours applied, and sampled terrain beside a composed
 * basemap. The first and third tests drive a real controller against FakeHost, while the second
 * calls the scene builder directly and decodes the result in colourLikeThePage. The two picture
 * tests lay out their images with pictureLabel, which needs the parent's layout to exist first.
 * Assertions cover sizes, progress and successful building, not the colours, so a colour change
 * shows only in the saved images.
 */
#include "ViewerFakes.h"

#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "common/UrlRecorder.h"
#include "heatmap/ColourTable.h"
#include "mainwindow/viewer3d/SectionScene3D.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gdal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace viewer3dtest;
using mainwindow::SectionViewer3DController;

namespace {

// The texture coloured as the page colours it: the code gives the value, the value a colour of
// the table (row 0), or of the faded table (row 1) under the fade curve; no data stays clear.
QImage colourLikeThePage(const ui::SectionViewer3DService::SceneSection& section)
{
    QImage codes;
    codes.loadFromData(section.texturePng, "PNG");
    codes = codes.convertToFormat(QImage::Format_ARGB32);
    const QByteArray lut =
        QByteArray::fromBase64(section.colours.value(QStringLiteral("lutRgba")).toString().toLatin1());
    // The table is two rows of n entries at 4 bytes each, hence the division by 8. A table of 2048
    // bytes gives n = 256: entries 0 to 255 are the plain row, 256 to 511 the faded one.
    const int n = int(lut.size() / 8);
    const double minimum = section.colours.value(QStringLiteral("minimum")).toDouble();
    const double maximum = section.colours.value(QStringLiteral("maximum")).toDouble();
    QImage out(codes.size(), QImage::Format_ARGB32);
    for (int y = 0; y < codes.height(); ++y) {
        for (int x = 0; x < codes.width(); ++x) {
            const QRgb p = codes.pixel(x, y);
            // Alpha is a flag here, not an opacity: 0 means no data and 0x80 means faded. Testing
            // for 0 first keeps the colour bits of a clear pixel from being read as a value.
            if (qAlpha(p) == 0) {
                out.setPixel(x, y, qRgba(0, 0, 0, 0));
                continue;
            }
            // The three colour bytes form one 24-bit number, linear from dataMin at 0 to dataMax
            // at 0xffffff. With data from 10 to 20, code 0x800000 gives about 15.
            const double value = section.dataMin + (p & 0xffffff) / 16777215.0 * (section.dataMax - section.dataMin);
            // Values outside the colour range take the end colours, and the floor on the divisor
            // avoids a division by zero when minimum equals maximum.
            const double t = std::clamp((value - minimum) / std::max(1e-12, maximum - minimum), 0.0, 1.0);
            // With n = 256 and t = 0.5, 127.5 rounds to 128; a faded pixel then reads entry 128 +
            // 256 = 384, at byte 1536. Scaling by n - 1 keeps t = 1 inside its row.
            const int index = int(std::lround(t * (n - 1))) + (qAlpha(p) == 0x80 ? n : 0);
            const auto* c = reinterpret_cast<const uchar*>(lut.constData()) + 4 * index;
            out.setPixel(x, y, qRgb(c[0], c[1], c[2]));
        }
    }
    return out;
}

// Puts the picture above its caption in a box owned by the parent, so the returned label lives
// only as long as the parent does. If the parent has no layout, the box is still its child but is
// not placed.
QLabel* pictureLabel(const QImage& image, const QString& caption, QWidget* parent, int width)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    auto* picture = new QLabel(box);
    QImage shown(image.size(), QImage::Format_ARGB32);
    shown.fill(Qt::white);
    // Painting over white makes the clear no-data pixels show as white. The painter is a temporary
    // that ends with this statement, so the image can be read on the next line.
    QPainter(&shown).drawImage(0, 0, image);
    picture->setPixmap(QPixmap::fromImage(shown.scaledToWidth(width, Qt::SmoothTransformation)));
    layout->addWidget(picture);
    layout->addWidget(new QLabel(caption, box));
    if (auto* outer = parent->layout())
        outer->addWidget(box);
    return picture;
}

}  // namespace

class SectionViewer3DPicturesTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        qputenv("TESSARON_USE_DEFAULT_BROWSER", "1");
    }
    testsupport::UrlRecorder urls{{QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file")}};
};

TEST_F(SectionViewer3DPicturesTest, ProgressDialogWhileSectionsRender)
{
    // The host and the gate are declared before the controller and so outlive it; the controller
    // is given the host by reference and the builder holds a pointer to the gate.
    FakeHost host;
    BuildGate gate;
    // Closed before the build starts; the default is open, and the build would then run through
    // without waiting for the checks on the dialog.
    gate.release = false;
    gate.percent = 35;
    gate.text = QStringLiteral("Preparing 3D view: rendering section 3 of 10");
    SectionViewer3DController::setSceneBuilderForTesting(gate.builder());
    SectionViewer3DController controller(host);
    controller.openSectionViewer3D();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.started.load(); }, 5000));
    QProgressDialog* dialog = controller.progressDialog();
    // The builder's flag can be seen before the dialog has its text, so the test waits for the
    // label before it checks the value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->labelText() == gate.text; }, 2000));
    EXPECT_EQ(dialog->value(), 35);
    EXPECT_GE(dialog->width(), 460);
    testsupport::saveScreenshot(dialog, QStringLiteral("viewer3d-progress"));
    gate.release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.preparing(); }, 5000));
    // The hook is static and outlasts this controller. Clearing it keeps later tests from calling
    // into a gate that has gone out of scope.
    SectionViewer3DController::setSceneBuilderForTesting({});
}

TEST_F(SectionViewer3DPicturesTest, GeneratedLineTextureColouredThroughItsColours)
{
    QTemporaryDir dir;
    testsupport::SurveyProjectOptions options;
    options.lines = 2;
    options.stations = 160;
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(dir.path(), options);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();

    mainwindow::SectionViewer3DSceneRequest request;
    request.dataset = survey.dataset;
    request.colourTable = heatmap::buildDefaultColourTable();
    request.section.invertLut = false;
    // A fade curve about 120 m under the first layer's top along the middle half of the line.
    core::Line& line = request.dataset.lines[0];
    for (int i = 0; i < line.stations.size(); ++i) {
        // With 160 stations this keeps 40 to 120, both ends included.
        if (i < line.stations.size() / 4 || i > 3 * line.stations.size() / 4)
            continue;
        core::StationSeries doi;
        doi.kind = core::kDerivedSeriesKind;
        doi.name = QStringLiteral("FadeDepth");
        // One sample per station, its y between 90 and 150. Station 40 gets 120 + 30 * sin(3.33),
        // about 114.3.
        doi.samples = {QPointF(0, 120.0 + 30.0 * std::sin(i / 12.0))};
        line.stations[i].series.append(doi);
    }
    mainwindow::AuxiliaryRecord row;
    row.field = QStringLiteral("FadeDepth");
    row.styleMode = mainwindow::AuxiliaryStyleMode::Dem;
    row.scale = -1.0;
    request.auxiliary = {row};
    const auto scene = mainwindow::buildSectionViewer3DScene(request, {});
    ASSERT_FALSE(scene.sections.isEmpty());
    const auto& section = scene.sections.first();
    const QImage coloured = colourLikeThePage(section);
    // A PNG that fails to decode yields a null image of size 0 x 0, so this check catches that
    // too.
    ASSERT_EQ(coloured.size(), QSize(section.width, section.height));

    QWidget picture;
    // Must come before pictureLabel, which adds its box only to a layout that already exists.
    new QVBoxLayout(&picture);
    pictureLabel(coloured, QStringLiteral("%1: %2 x %3 texture, values %4 to %5; faded below a depth curve over the middle half of the line")
                               .arg(section.lineId)
                               .arg(section.width)
                               .arg(section.height)
                               .arg(section.dataMin, 0, 'f', 2)
                               .arg(section.dataMax, 0, 'f', 2),
                 &picture, 1400);
    picture.resize(1440, picture.sizeHint().height());
    testsupport::saveScreenshot(&picture, QStringLiteral("viewer3d-texture"));
}

TEST_F(SectionViewer3DPicturesTest, DemTerrainBesideTheComposedBasemap)
{
    QTemporaryDir dir;
    // A hill and a valley over 3000 x 1500 units.
    GDALAllRegister();
    const QString path = dir.filePath(QStringLiteral("dem.tif"));
    const int w = 600, h = 300;
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), w, h, 1, GDT_Float32, nullptr);
    // The origin is the north-west corner and the negative step makes rows run southwards. Pixel
    // (200, 120), the hill top, lies near east 1000, north 1500 - 600 = 900.
    double gt[6] = {0.0, 5.0, 0.0, 1500.0, 0.0, -5.0};
    GDALSetGeoTransform(ds, gt);
    std::vector<float> values(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            values[size_t(y) * w + x] = float(300.0 + 80.0 * std::exp(-((x - 200) * (x - 200) + (y - 120) * (y - 120)) / 4000.0)
                                              - 50.0 * std::exp(-((x - 430) * (x - 430) + (y - 200) * (y - 200)) / 6000.0)
                                              + 10.0 * std::sin(x / 25.0));
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, w, h, values.data(), w, h, GDT_Float32, 0, 0), CE_None);
    // Closing writes out what GDAL still holds in memory, so the file is complete before it is
    // sampled.
    GDALClose(ds);

    int columns = 48, rows = 48;
    QJsonArray heights;
    ASSERT_TRUE(mainwindow::sampleDemTerrain(path, 100.0, 2900.0, 100.0, 1400.0, columns, rows, heights));
    double lo = 1e9, hi = -1e9;
    for (const QJsonValue& v : heights) {
        lo = std::min(lo, v.toDouble());
        hi = std::max(hi, v.toDouble());
    }
    QImage terrain(columns, rows, QImage::Format_ARGB32);
    for (int j = 0; j < rows; ++j)
        for (int k = 0; k < columns; ++k) {
            const QJsonValue v = heights.at(j * columns + k);
            // Stretches the sampled range over the full grey scale: the lowest height is 0, the
            // highest 255, and a null height is drawn black.
            const int grey = v.isNull() ? 0 : int(std::lround(255.0 * (v.toDouble() - lo) / (hi - lo)));
            terrain.setPixel(k, j, qRgb(grey, grey, grey));
        }

    // Tiles drawn in memory: a street-map look, four across.
    FakeHost host;
    host.hasServer = true;
    SectionViewer3DController controller(host);
    ui::SectionViewer3DService::Scene scene;
    scene.topoWidth = columns;
    scene.topoMinEast = 100.0;
    scene.topoMaxEast = 2900.0;
    scene.topoMinNorth = 100.0;
    scene.topoMaxNorth = 1400.0;
    QPixmap tile(256, 256);
    tile.fill(QColor(0xf2, 0xef, 0xe9));
    {
        QPainter p(&tile);
        p.setPen(QPen(QColor(0xaa, 0xd3, 0xdf), 18));
        p.drawLine(0, 200, 256, 120);
        p.setPen(QPen(Qt::white, 6));
        for (int i = 0; i < 256; i += 64)
            p.drawLine(i, 0, i + 30, 256);
        p.setPen(QPen(QColor(0xc8, 0xfa, 0xcc), 1));
        p.setBrush(QColor(0xc8, 0xfa, 0xcc));
        p.drawEllipse(QPointF(90, 70), 40, 28);
    }
    (void)controller.composeSectionViewer3DBasemap(scene);  // makes the tile source
    // The fake exists only once the controller has asked for it, hence the first compose call; the
    // second one then sees the settings made below.
    ASSERT_NE(host.tiles, nullptr);
    host.tiles->tileCount = 4;
    host.tiles->image = tile;
    const QImage basemap = controller.composeSectionViewer3DBasemap(scene);
    // The height follows the shape of the terrain: 1600 * 1300 / 2800 = 742.9, rounded to 743.
    ASSERT_EQ(basemap.size(), QSize(1600, 743));

    QWidget picture;
    new QHBoxLayout(&picture);
    pictureLabel(terrain,
                 QStringLiteral("DEM terrain, %1 x %2 vertices, %3 to %4 m").arg(columns).arg(rows).arg(lo, 0, 'f', 0).arg(hi, 0, 'f', 0),
                 &picture, 640);
    pictureLabel(basemap, QStringLiteral("Basemap 1600 x 743 from four tiles"), &picture, 640);
    picture.resize(1340, picture.sizeHint().height());
    testsupport::saveScreenshot(&picture, QStringLiteral("viewer3d-terrain-basemap"));
}
