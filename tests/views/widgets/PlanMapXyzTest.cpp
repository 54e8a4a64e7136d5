// The plan map's tile basemap against a tile server on 127.0.0.1.
#include "PlanMapTestData.h"
#include "TileTestSupport.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"

#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "maps/tiles/XyzTileService.h"
#include "settings/AppSettings.h"
#include "ui/dock/AutoHidePanels.h"
#include "views/widgets/PlanMapWindow.h"
#include "views/widgets/TerrariumDisplayPanel.h"

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include <gdal.h>
#include <ogr_spatialref.h>

using namespace tiletest;
using planmaptest::sample;

namespace {

// Projected reference, in metres, used by most of the tests. The eastings and northings passed to
// sample() and mapFromData() are coordinates in it.
const QString kMga56 = QStringLiteral("EPSG:28356");

// Settings store of the application-wide singleton. The tests write keys here to stage a stored
// project and read them back to see what the window saved.
settings::SettingsIO& io()
{
    return settings::AppSettings::instance().io();
}

// Reads the stored value rather than the widget's state, so an expectation on it proves that a
// change was saved and not just displayed.
QVariant projectKey(const QString& key)
{
    return io().value(settings::Scope::Project, key);
}

// Encodes one flat colour as a 256 x 256 PNG. With a flat colour, a sampled pixel does not depend
// on tile position or scaling, and RGB32 carries no alpha, so transparency seen in a grab comes
// from the map's own opacity.
QByteArray solidTile(QColor colour)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Rejects the next modal dialog and remembers its title.
void rejectNextDialog(QString* title)
{
    // The zero-delay timer runs at the next turn of the event loop, which is the dialog's own
    // nested loop when a modal dialog opens in between. Call this before the action that opens the
    // dialog, and keep the string alive until the timer has fired. If no dialog is up by then, the
    // title stays empty and nothing is rejected.
    QTimer::singleShot(0, [title] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            *title = dialog->windowTitle();
            dialog->reject();
        }
    });
}

// Fixture with a loopback tile server, a temporary project folder and the window under test. SetUp
// registers the servers but builds no window, so a test can still change handlers, servers and
// stored keys before it calls open() or constructs the window itself.
class PlanMapXyz : public TileTest {
protected:
    void SetUp() override
    {
        TileTest::SetUp();
        ASSERT_TRUE(projectDir.isValid());
        // Gives the test a project of its own, so the project-scope keys written below belong to
        // this temporary folder.
        io().setProjectFolder(projectDir.path());
        // The path prefix picks the colour, so a pixel or a request count tells which server was
        // used. The status is left at its default for a known prefix; an unknown path answers 404
        // with no image.
        server.handler = [](const Request& request) {
            Response r;
            if (request.path().startsWith(QStringLiteral("/green/")))
                r.body = solidTile(QColor(0, 160, 0));
            else if (request.path().startsWith(QStringLiteral("/blue/")))
                r.body = solidTile(QColor(0, 0, 200));
            else
                r.status = 404;
            if (r.status == 200)
                r.addHeader("Content-Type", "image/png");
            return r;
        };
        ui::XyzTileServer green = serverFor(server, QStringLiteral("green"), QStringLiteral("/green/{z}/{x}/{y}.png"));
        green.attribution = QStringLiteral("Green tiles");
        ui::XyzTileServer blue = serverFor(server, QStringLiteral("blue"), QStringLiteral("/blue/{z}/{x}/{y}.png"));
        // The order matters: green becomes combo index 0 and blue index 1, and green is the
        // fallback for an unknown stored id.
        ui::saveXyzTileServers({green, blue});
    }

    void TearDown() override
    {
        // Destroys the window, and the tile service inside it, while the server it talks to still
        // exists and before the base class cleans up.
        window.reset();
        TileTest::TearDown();
    }

    // A window over a 2 x 1.2 km block near Brisbane, in the given project reference.
    void open(const QString& crs)
    {
        // Set ahead of the constructor so that the window finds the reference already in place
        // when it starts.
        settings::AppSettings::instance().setCoordinateReference(crs);
        // A test may call open() again. The new window is then constructed first, and the
        // assignment destroys the old one afterwards, so pointers to children of the earlier
        // window become invalid.
        window = std::make_unique<PlanMapWindow>();
        window->resize(900, 600);
        window->findChild<ui::AutoHidePanels*>(QStringLiteral("PlanMapToolPanels"))->setAutoHideEnabled(false);
        window->show();
        QList<PlanMapWindow::PlanMapSample> samples;
        // Gives 21 samples on one west-east line, 100 m apart: eastings 500000 to 502000 at
        // northing 6960600, with the third argument rising from 10 to 30.
        for (int i = 0; i <= 20; ++i)
            samples.append(sample(500000.0 + 100.0 * i, 6960600.0, 10.0 + i));
        window->setSamples(samples);
        window->resetView();
        // Delivers the show, resize and paint events already queued, so that a test starts with a
        // laid-out window.
        QApplication::processEvents();
    }

    // Looks a widget up by object name. A missing one is reported with EXPECT, since ASSERT cannot
    // be used in a function that returns a value; the caller then gets null, with the missing name
    // in the test output.
    template <typename T>
    T* child(const char* name) const
    {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QCheckBox* tilesCheck() const { return child<QCheckBox>("PlanMapXyzTilesCheck"); }
    QLabel* status() const { return child<QLabel>("PlanMapXyzStatusLabel"); }
    ui::XyzTileService* service() const { return window->findChild<ui::XyzTileService*>(QStringLiteral("Plan Map XYZ")); }
    heatmap::PlanMapRasterWidget* raster() const { return window->rasterWidget(); }

    // The emptiness check is needed because none_of is true for an empty list. With six tiles of
    // which one still has a null image the result is false, so as a waitFor condition it holds
    // once the whole current set has its pictures.
    bool tilesLoaded() const
    {
        const QList<ui::MapTile>& tiles = raster()->mapTiles();
        return !tiles.isEmpty()
               && std::none_of(tiles.cbegin(), tiles.cend(), [](const ui::MapTile& t) { return t.image.isNull(); });
    }

    // Members are destroyed in reverse order, so the window, declared last, goes before the
    // project folder and the server it uses.
    TileTestServer server;
    QTemporaryDir projectDir;
    std::unique_ptr<PlanMapWindow> window;
};

TEST_F(PlanMapXyz, WithoutAProjectedReferenceThePromptDecidesAndCancelTurnsTilesOff)
{
    // No reference at all, and a geographic one, both need the prompt.
    for (const QString& crs : {QString(), QStringLiteral("EPSG:4326")}) {
        open(crs);
        // Written as true once the window is up, so the false read back below must come from the
        // cancelled switch-on and not from a key that was never set.
        io().setValue(settings::Scope::Project, QStringLiteral("planMap/xyzTilesEnabled"), true);
        QSignalSpy selection(window.get(), &PlanMapWindow::xyzSelectionChanged);
        QString title;
        // Has to be armed before setChecked(), which does not return until the prompt it opens has
        // been closed.
        rejectNextDialog(&title);
        tilesCheck()->setChecked(true);
        EXPECT_EQ(title, QStringLiteral("Set Project Coordinate Reference System")) << qPrintable(crs);
        // Cancelling must undo the whole switch-on: the box, the stored key, the white background
        // and the tile list all go back to off, with the reason left in the status label.
        EXPECT_FALSE(tilesCheck()->isChecked());
        EXPECT_FALSE(projectKey(QStringLiteral("planMap/xyzTilesEnabled")).toBool());
        EXPECT_EQ(status()->text(), QStringLiteral("Project CRS is not set. XYZ tiles require a valid projected CRS."));
        EXPECT_FALSE(raster()->whiteBackground());
        EXPECT_TRUE(raster()->mapTiles().isEmpty());
        // A cancelled switch-on counts as no change of selection, and the request list is still
        // empty after both passes, so nothing was fetched before the reference was known.
        EXPECT_EQ(selection.count(), 0);
        EXPECT_EQ(server.requests.size(), 0);
    }

    // A project reference that arrives later makes the next switch-on prompt-free.
    window->setProjectCoordinateReference(kMga56);
    // No dialog rejecter is armed this time, so an unexpected prompt would hold the test here
    // instead of passing unnoticed.
    tilesCheck()->setChecked(true);
    EXPECT_TRUE(tilesCheck()->isChecked());
    EXPECT_TRUE(projectKey(QStringLiteral("planMap/xyzTilesEnabled")).toBool());
}

TEST_F(PlanMapXyz, TilesArriveAsynchronouslyAndAreDrawnUnderTheSamples)
{
    open(kMga56);
    auto* slider = child<QSlider>("PlanMapXyzOpacitySlider");
    // Set before the tiles are switched on; the blended colours checked below depend on this 50 %.
    slider->setValue(50);
    tilesCheck()->setChecked(true);
    // waitFor() keeps the event loop running while it polls, which the tile replies need in order
    // to be handled.
    ASSERT_TRUE(waitFor([&] { return tilesLoaded(); }));
    EXPECT_TRUE(raster()->whiteBackground());
    EXPECT_EQ(raster()->tileAttribution().text, QStringLiteral("Green tiles"));
    EXPECT_TRUE(status()->text().isEmpty()) << qPrintable(status()->text());
    EXPECT_GT(server.requests.size(), 0);

    // Half-opaque green over white away from the samples; the sample's own colour on the line.
    const QImage picture = raster()->grab().toImage();
    // The first point lies 400 m south of the sample line and the second on it, at the same
    // easting. mapFromData() turns ground coordinates into widget pixels for the current view.
    const QPoint offLine = raster()->mapFromData(QPointF(501000.0, 6960200.0), raster()->viewportMetrics()).toPoint();
    const QPoint onLine = raster()->mapFromData(QPointF(501000.0, 6960600.0), raster()->viewportMetrics()).toPoint();
    const QColor off = picture.pixelColor(offLine);
    // The tile colour is (0, 160, 0) at opacity 0.5 over white: red and blue give 0.5 * 0 + 0.5 *
    // 255 = 127.5, and green gives 0.5 * 160 + 0.5 * 255 = 207.5. The margin of 6 allows for
    // rounding and the painting path.
    EXPECT_NEAR(off.red(), 128, 6);
    EXPECT_NEAR(off.green(), 208, 6);
    EXPECT_NEAR(off.blue(), 128, 6);
    EXPECT_NE(picture.pixelColor(onLine), off);

    // Switching off clears the map and the status at once.
    tilesCheck()->setChecked(false);
    EXPECT_TRUE(raster()->mapTiles().isEmpty());
    EXPECT_TRUE(status()->text().isEmpty());
    EXPECT_FALSE(raster()->whiteBackground());
    EXPECT_FALSE(projectKey(QStringLiteral("planMap/xyzTilesEnabled")).toBool());
}

TEST_F(PlanMapXyz, OpacityIsClampedStoredAndShown)
{
    open(kMga56);
    auto* slider = child<QSlider>("PlanMapXyzOpacitySlider");
    auto* label = child<QLabel>("PlanMapXyzOpacityValueLabel");
    slider->setValue(37);
    // The slider works in whole percent while the key and the raster hold a fraction, so 37 is
    // stored as 0.37.
    EXPECT_DOUBLE_EQ(projectKey(QStringLiteral("planMap/xyzOpacity")).toDouble(), 0.37);
    EXPECT_EQ(label->text(), QStringLiteral("37%"));
    EXPECT_DOUBLE_EQ(raster()->mapTileOpacity(), 0.37);

    // Stored values that the slider could not produce. 1.5 and -0.2 are clamped to the ends of the
    // range, text that is not a number counts as 0, and 0.125 is 12.5 %, shown rounded up as 13%.
    const std::pair<QVariant, QString> stored[] = {{1.5, QStringLiteral("100%")},
                                                   {-0.2, QStringLiteral("0%")},
                                                   {QStringLiteral("half"), QStringLiteral("0%")},
                                                   {0.125, QStringLiteral("13%")}};
    for (const auto& [value, text] : stored) {
        io().setValue(settings::Scope::Project, QStringLiteral("planMap/xyzOpacity"), value);
        // The key was changed behind the window's back, so the window has to be told to read the
        // settings again.
        window->applyXyzSettings();
        EXPECT_EQ(label->text(), text) << qPrintable(value.toString());
        EXPECT_GE(raster()->mapTileOpacity(), 0.0);
        EXPECT_LE(raster()->mapTileOpacity(), 1.0);
    }
}

TEST_F(PlanMapXyz, AServerChosenWhileOffIsStoredButNotApplied)
{
    // Stored before open(), so the window meets the unknown id while it sets itself up.
    io().setValue(settings::Scope::Project, QStringLiteral("planMap/xyzServerId"), QStringLiteral("no-such-server"));
    open(kMga56);
    auto* combo = child<QComboBox>("PlanMapXyzServerCombo");
    ASSERT_EQ(combo->count(), 2);
    // An unknown stored id selects the first server.
    EXPECT_EQ(combo->currentData().toString(), QStringLiteral("green"));
    QSignalSpy selection(window.get(), &PlanMapWindow::xyzSelectionChanged);
    // Index 1 is blue, from the order in which SetUp saved the servers.
    combo->setCurrentIndex(1);
    EXPECT_EQ(projectKey(QStringLiteral("planMap/xyzServerId")).toString(), QStringLiteral("blue"));
    // While tiles are off the choice goes to the settings and is announced by one signal, but the
    // tile service keeps its old server until the switch-on below.
    EXPECT_NE(service()->server().id, QStringLiteral("blue"));
    EXPECT_FALSE(child<QWidget>("PlanMapXyzThemesContainer")->isVisibleTo(window.get()));
    EXPECT_EQ(selection.count(), 1);

    tilesCheck()->setChecked(true);
    EXPECT_EQ(service()->server().id, QStringLiteral("blue"));
    ASSERT_TRUE(waitFor([&] { return tilesLoaded(); }));
    EXPECT_GT(server.countPath(QStringLiteral("/blue/")), 0);
    // Zero green requests shows that the switch-on applied the stored server before asking for
    // tiles, rather than starting with the first one and changing over.
    EXPECT_EQ(server.countPath(QStringLiteral("/green/")), 0);
}

TEST_F(PlanMapXyz, ThemesOfALocalServerAreOfferedStoredAndSentWithTiles)
{
    // A copy of the handler from SetUp, captured by value. The replacement passes image paths on
    // to it; calling server.handler from inside the new handler would call itself without end.
    const auto images = server.handler;
    server.handler = [images](const Request& r) {
        Response response;
        if (r.path() == QLatin1String("/capabilities"))
            response.body = R"({"theme": {"supported": true}, "endpoints": {"themes": "/themes"}})";
        else if (r.path() == QLatin1String("/themes"))
            response.body = R"({"themes": [{"id": "dark", "name": "Dark"}, {"id": "light", "name": "Light"}]})";
        else
            return images(r);
        return response;
    };
    // The stored theme is no longer offered.
    io().setValue(settings::Scope::Project, QStringLiteral("planMap/xyzThemes"),
                  QVariantMap{{QStringLiteral("green"), QStringLiteral("retired")}, {QStringLiteral("blue"), QStringLiteral("x")}});
    open(kMga56);
    tilesCheck()->setChecked(true);
    auto* container = child<QWidget>("PlanMapXyzThemesContainer");
    // The themes come from two further requests, so the container appears some time after the
    // switch-on. The second condition also accepts a container that has been shown itself while a
    // parent is still hidden.
    ASSERT_TRUE(waitFor([&] { return container->isVisibleTo(window.get()) || !container->isHidden(); }));
    // Lists the theme buttons by their text and marks the checked one with " *", so that one
    // comparison covers the offer, its order and the selection.
    auto texts = [&] {
        QStringList out;
        for (QRadioButton* b : child<QWidget>("PlanMapXyzThemeChoices")->findChildren<QRadioButton*>())
            out << b->text() + (b->isChecked() ? QStringLiteral(" *") : QString());
        return out;
    };
    // The stored id "retired" matches neither offered theme, so the selection falls back to the
    // entry without a theme.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("No theme (current project) *"), QStringLiteral("Dark"),
                                    QStringLiteral("Light")}));

    // Created after the themes have loaded, so the count below covers just the click on "Dark".
    // Checking one button also unchecks another, yet a single signal is expected.
    QSignalSpy selection(window.get(), &PlanMapWindow::xyzSelectionChanged);
    for (QRadioButton* b : child<QWidget>("PlanMapXyzThemeChoices")->findChildren<QRadioButton*>()) {
        if (b->text() == QStringLiteral("Dark")) {
            b->setChecked(true);
            break;
        }
    }
    // The button shows the name "Dark"; the service and the settings work with the id "dark".
    EXPECT_EQ(service()->theme(), QStringLiteral("dark"));
    EXPECT_EQ(selection.count(), 1);
    const QVariantMap stored = projectKey(QStringLiteral("planMap/xyzThemes")).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("green")).toString(), QStringLiteral("dark"));
    // Themes are stored per server id in one map. Saving the choice for green must leave the entry
    // of the other server as it was.
    EXPECT_EQ(stored.value(QStringLiteral("blue")).toString(), QStringLiteral("x"));
    // Tiles without a theme were requested earlier, so the whole request list is searched for one
    // green tile with the parameter. The query is looked for in the target, the tile prefix in the
    // path.
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(server.requests.cbegin(), server.requests.cend(), [](const Request& r) {
            return r.path().startsWith(QStringLiteral("/green/")) && r.target.contains(QStringLiteral("theme=dark"));
        });
    }));
}

TEST_F(PlanMapXyz, ABurstOfViewChangesGivesOneRefresh)
{
    open(kMga56);
    tilesCheck()->setChecked(true);
    ASSERT_TRUE(waitFor([&] { return tilesLoaded(); }));
    auto* timer = window->findChild<QTimer*>(QStringLiteral("PlanMapXyzDebounceTimer"));
    ASSERT_NE(timer, nullptr);
    // Lets a refresh still pending from the tile loading run out first. The spy is created
    // afterwards, so that refresh is not counted.
    waitFor([&] { return !timer->isActive(); }, 500);
    QSignalSpy refreshes(timer, &QTimer::timeout);
    // Pans of a few centimetres: the same tiles, so no arrival adds a refresh of its own.
    const QRectF view = raster()->viewRect();
    // Ten pans, from 0.01 m to 0.10 m, made without returning to the event loop, so the timer
    // cannot fire between them.
    for (int i = 1; i <= 10; ++i)
        raster()->setViewRect(view.translated(0.01 * i, 0.0), true, 0);
    QApplication::processEvents();
    // No refresh may have run yet, but one must be pending. More than 20 ms left shows that the
    // burst has pushed the refresh back instead of letting it run at once.
    EXPECT_EQ(refreshes.count(), 0);
    EXPECT_TRUE(timer->isActive());
    EXPECT_GT(timer->remainingTime(), 20);
    // A condition that is never true turns waitFor() into a plain 300 ms run of the event loop,
    // long enough for the pending refresh and for a wrong second one to show up.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(refreshes.count(), 1);
}

TEST_F(PlanMapXyz, ElevationTilesKeepThePreviousSetWhileZoomingIn)
{
    // Zoom of the first tile asked for, noted by the handler below. Tiles of that zoom are
    // answered at once and those of other zooms after 600 ms, which leaves time to observe the
    // states in between.
    int firstZoom = -1;
    server.handler = [&firstZoom](const Request& request) {
        Response r;
        const QStringList parts = request.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // A valid path splits into four parts: the prefix, the zoom, x, and y with its extension.
        if (parts.size() != 4 || parts[0] != QStringLiteral("terrarium")) {
            r.status = 404;
            return r;
        }
        const int zoom = parts[1].toInt();
        if (firstZoom < 0)
            firstZoom = zoom;
        // Elevation rises across the tile from 100 at pixel (0, 0) to 100 + 0.3 * 255 = 176.5 at
        // (255, 255). The range check on the decoded samples uses these limits.
        r.body = terrariumTile([](int px, int py) { return 100.0 + px * 0.1 + py * 0.2; });
        r.addHeader("Content-Type", "image/png");
        // Other zooms take their time, so the first set is what there is meanwhile.
        if (zoom != firstZoom)
            r.delayMs = 600;
        return r;
    };
    ui::XyzTileServer terrarium = serverFor(server, QStringLiteral("terrarium"), QStringLiteral("/terrarium/{z}/{x}/{y}.png"));
    terrarium.encoding = ui::XyzTileServer::terrarium;
    // Replaces the two image servers from SetUp, and must come before open() so that the window
    // selects the elevation server.
    ui::saveXyzTileServers({terrarium});
    open(kMga56);
    tilesCheck()->setChecked(true);
    ASSERT_TRUE(waitFor([&] { return tilesLoaded(); }));
    QApplication::processEvents();
    const int zoom = raster()->mapTiles().first().zoom;
    EXPECT_EQ(status()->text(), QStringLiteral("Elevation source zoom: %1").arg(zoom));

    const QRectF view = raster()->viewRect();
    // A quarter of the view's width and height around the same centre: it starts an eighth of the
    // size left and above the centre. It lies inside the loaded tiles but asks for a finer zoom.
    const QRectF inside(view.center() - QPointF(view.width() / 8, view.height() / 8), view.size() / 4);
    raster()->setViewRect(inside, true, 0);
    // The message has to be caught before the finer tiles, held back by 600 ms, complete their
    // set.
    ASSERT_TRUE(waitFor([&] { return status()->text().startsWith(QStringLiteral("Showing previous")); }, 1000));
    EXPECT_EQ(status()->text(), QStringLiteral("Showing previous elevation tiles (zoom %1).").arg(zoom));
    EXPECT_EQ(raster()->mapTiles().first().zoom, zoom);

    // The shown set is rendered relief, decoded again from the raw cached tiles: true elevations.
    ui::TerrariumDisplayPanel* panel = window->terrariumPanel();
    ASSERT_TRUE(panel->isDisplayEnabled());
    // The iterators are not dereferenced until the assertion below has ruled out an empty list.
    auto [low, high] = std::minmax_element(panel->sampleValues().cbegin(), panel->sampleValues().cend());
    ASSERT_FALSE(panel->sampleValues().isEmpty());
    EXPECT_GE(*low, 100.0 - 1e-6);
    // Upper limit 176.5 plus rounding. It shows that the samples hold elevations from the tiles
    // and not the colours of the relief drawn from them.
    EXPECT_LE(*high, 100.0 + 0.3 * 255 + 1e-6);

    ASSERT_TRUE(waitFor([&] { return status()->text().startsWith(QStringLiteral("Elevation source zoom")); }, 60000));
    EXPECT_GT(raster()->mapTiles().first().zoom, zoom);

    // Beyond the complete set: nothing until the coarser tiles are in.
    raster()->setViewRect(view.adjusted(-view.width() * 2, -view.height() * 2, view.width() * 2, view.height() * 2), true, 0);
    // The view is now five times the first one in width and height (1 + 2 + 2), so the loaded
    // tiles cover just its middle. In this case the old set is dropped instead of being shown as
    // the previous one.
    ASSERT_TRUE(waitFor([&] { return status()->text() == QStringLiteral("Loading elevation tiles..."); }, 1000))
        << qPrintable(status()->text());
    EXPECT_TRUE(raster()->mapTiles().isEmpty());
    EXPECT_TRUE(panel->sampleValues().isEmpty());
    ASSERT_TRUE(waitFor([&] { return status()->text().startsWith(QStringLiteral("Elevation source zoom")); }, 60000));
    // Compared with the zoom of the first set: the wider view must end up on coarser tiles than
    // the window started with.
    EXPECT_LT(raster()->mapTiles().first().zoom, zoom);
}

TEST_F(PlanMapXyz, PictureOfASurveyOverImageTiles)
{
    QTemporaryDir surveyDir;
    testsupport::SurveyProjectOptions options;
    options.lines = 16;
    options.stations = 300;
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(surveyDir.path(), options);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    // Swaps the flat colours for the test server's own default reply.
    server.handler = &TileTestServer::defaultResponse;
    ui::XyzTileServer pictures = serverFor(server, QStringLiteral("pictures"));
    pictures.name = QStringLiteral("Loopback pictures");
    pictures.attribution = QStringLiteral("© Loopback tiles");
    pictures.attributionLink = QStringLiteral("https://example.invalid/about");
    ui::saveXyzTileServers({pictures});
    // Opacity and the enabled flag are stored before the window exists, so here the tiles come on
    // from the settings and not from a click on the checkbox.
    io().setValue(settings::Scope::Project, QStringLiteral("planMap/xyzOpacity"), 0.5);
    io().setValue(settings::Scope::Project, QStringLiteral("planMap/xyzTilesEnabled"), true);
    settings::AppSettings::instance().setCoordinateReference(kMga56);

    // Built by hand instead of through open(), because the picture needs a larger window, the left
    // panel and a whole survey instead of one line of samples.
    window = std::make_unique<PlanMapWindow>();
    window->resize(1280, 800);
    window->findChild<ui::AutoHidePanels*>(QStringLiteral("PlanMapToolPanels"))->setAutoHideEnabled(false);
    window->show();
    window->setLeftPanelVisible(true);
    // One path per survey line, with the stations kept in their order, in the project's easting
    // and northing.
    QList<QList<QPointF>> paths;
    for (const core::Line& line : survey.dataset.lines) {
        QList<QPointF> path;
        for (const core::Station& st : line.stations)
            path.append(QPointF(st.easting, st.northing));
        paths.append(path);
    }
    window->setFlightPaths(paths);
    window->setSamples(planmaptest::surveySamples(survey.dataset));
    window->resetView();
    window->applyXyzSettings();
    ASSERT_TRUE(waitFor([&] { return tilesLoaded(); }, 60000)) << qPrintable(status()->text());
    // Runs the event loop for another 100 ms after the last tile, so that pending repaints are
    // done before the picture is taken.
    waitFor([] { return false; }, 100);
    EXPECT_DOUBLE_EQ(raster()->mapTileOpacity(), 0.5);
    auto* scroll = child<QScrollArea>("PlanMapLeftPanelScroll");
    // Scrolls the panel so that the tile controls down to the status label are in the picture.
    scroll->ensureWidgetVisible(child<QWidget>("PlanMapXyzStatusLabel"));
    testsupport::saveScreenshot(window.get(), QStringLiteral("planmap-xyz-tiles"));
}

TEST_F(PlanMapXyz, PictureOfShadedReliefWithASnowCap)
{
    QTemporaryDir surveyDir;
    testsupport::SurveyProjectOptions options;
    options.lines = 16;
    options.stations = 300;
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(surveyDir.path(), options);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    const QList<PlanMapWindow::PlanMapSample> samples = planmaptest::surveySamples(survey.dataset);
    // Mean position of the samples, built up by adding each coordinate already divided by the
    // count. An empty list would leave both at 0, as the loop body would not run.
    double east = 0.0;
    double north = 0.0;
    for (const auto& s : samples) {
        east += s.easting / samples.size();
        north += s.northing / samples.size();
    }
    // The hill stands on the survey's centre, in Web Mercator metres.
    OGRSpatialReference mga;
    OGRSpatialReference mercator;
    mga.importFromEPSG(28356);
    mercator.importFromEPSG(3857);
    // Fixes the coordinate order as x then y on both sides, so easting goes in first and comes out
    // as Mercator x whatever axis order the definitions state.
    mga.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    mercator.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // The factory hands over ownership of the object and returns null when it cannot build the
    // transformation, hence the assertion below.
    std::unique_ptr<OGRCoordinateTransformation> toMercator(OGRCreateCoordinateTransformation(&mga, &mercator));
    ASSERT_TRUE(toMercator);
    // Transform() overwrites its arguments, so it works on copies: projected metres go in and Web
    // Mercator metres come out.
    double cx = east;
    double cy = north;
    ASSERT_TRUE(toMercator->Transform(1, &cx, &cy));

    // The centre is captured by value, so the handler carries its own copy for as long as the
    // server keeps it.
    server.handler = [cx, cy](const Request& request) {
        Response r;
        const QStringList parts = request.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() != 4) {
            r.status = 404;
            return r;
        }
        const int z = parts[1].toInt();
        const int x = parts[2].toInt();
        // The last part is y with its extension, and section() keeps what stands before the first
        // dot: "9512.png" gives 9512.
        const int y = parts[3].section(QLatin1Char('.'), 0, 0).toInt();
        // Side of the square Web Mercator world in metres, 2 * pi * 6378137. The origin is in the
        // middle, so the edges lie at plus and minus half of it.
        const double world = 40075016.68557849;
        // Ground size of one tile pixel, in Mercator metres. At zoom 0 the whole world is 256
        // pixels, about 156543 m each; each further zoom level halves that.
        const double pixel = world / (256.0 * double(1 << z));
        r.body = terrariumTile([&](int px, int py) {
            // Position of the pixel's centre, hence the 0.5. x counts eastwards from the left
            // edge, while y counts down from the top and is therefore subtracted. At zoom 0, tile
            // 0, pixel 0 this gives mx = 78271.5 - 20037508.3 = -19959236.8.
            const double mx = (x * 256 + px + 0.5) * pixel - world / 2;
            const double my = world / 2 - (y * 256 + py + 0.5) * pixel;
            const double d2 = (mx - cx) * (mx - cx) + (my - cy) * (my - cy);
            // A bell-shaped hill on a base of 120 m: 1020 m at the centre and about 666 m at a
            // distance of 2500 m, with ripples of up to 50 m added. The height depends on ground
            // position alone, so neighbouring tiles meet without steps and different zooms show
            // the same hill.
            return 120.0 + 900.0 * std::exp(-d2 / (2.0 * 2500.0 * 2500.0)) + 35.0 * std::sin(mx / 420.0) * std::cos(my / 610.0)
                   + 15.0 * std::sin((mx + my) / 190.0);
        });
        r.addHeader("Content-Type", "image/png");
        return r;
    };
    ui::XyzTileServer terrarium = serverFor(server, QStringLiteral("hill"), QStringLiteral("/hill/{z}/{x}/{y}.png"));
    terrarium.name = QStringLiteral("Loopback elevation");
    terrarium.encoding = ui::XyzTileServer::terrarium;
    terrarium.attribution = QStringLiteral("Elevation: loopback hill");
    ui::saveXyzTileServers({terrarium});
    const QVariantMap state = {{QStringLiteral("shade"), true},
                               {QStringLiteral("azimuth"), 315.0},
                               {QStringLiteral("elevation"), 40.0},
                               {QStringLiteral("snowCap"), 20.0}};
    // Display settings are kept per server id, so the key "hill" must match the id given to
    // serverFor() above.
    io().setValue(settings::Scope::Project, QStringLiteral("planMap/xyzTerrariumDisplay"),
                  QVariantMap{{QStringLiteral("hill"), state}});
    io().setValue(settings::Scope::Project, QStringLiteral("planMap/xyzTilesEnabled"), true);
    settings::AppSettings::instance().setCoordinateReference(kMga56);

    window = std::make_unique<PlanMapWindow>();
    window->resize(1280, 1000);
    window->findChild<ui::AutoHidePanels*>(QStringLiteral("PlanMapToolPanels"))->setAutoHideEnabled(false);
    window->show();
    window->setLeftPanelVisible(true);
    window->setSamples(samples);
    child<QCheckBox>("PlanMapShowDataDisplayCheck")->setChecked(false);
    QList<QList<QPointF>> paths;
    for (const core::Line& line : survey.dataset.lines) {
        QList<QPointF> path;
        for (const core::Station& st : line.stations)
            path.append(QPointF(st.easting, st.northing));
        paths.append(path);
    }
    window->setFlightPaths(paths);
    window->resetView();
    window->applyXyzSettings();
    ASSERT_TRUE(waitFor([&] { return status()->text().startsWith(QStringLiteral("Elevation source zoom")); }, 60000))
        << qPrintable(status()->text());
    ui::TerrariumDisplayPanel* panel = window->terrariumPanel();
    // Shows that the stored display state has reached the panel, so the pictures are taken with
    // shading and snow cap in effect.
    EXPECT_TRUE(panel->shadingSettings().enabled);
    EXPECT_EQ(panel->shadingSettings().snowCap, 20.0);
    auto* scroll = child<QScrollArea>("PlanMapLeftPanelScroll");
    // The last two arguments are margins: none sideways, and 20 pixels above and below the pad.
    scroll->ensureWidgetVisible(child<QWidget>("PlanMapTerrariumSunDirectionPad"), 0, 20);
    testsupport::saveScreenshot(window.get(), QStringLiteral("planmap-terrarium-shaded"));
    testsupport::saveScreenshot(panel, QStringLiteral("planmap-terrarium-panel"));
}

// Answers the modal dialogs as they open, one step per dialog, in order; records their titles.
class DialogScript {
public:
    explicit DialogScript(QList<std::function<void(QWidget*)>> steps)
        : m_steps(std::move(steps))
    {
        // Polls for the active modal widget, which works because the timer also runs in a modal
        // dialog's nested event loop. A tick does nothing while no dialog is up, the dialog is not
        // yet visible, it was already answered or the script has run out. Progress dialogs are
        // passed over, so they use up no step.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w == m_last || m_steps.isEmpty() || !w->isVisible() || qobject_cast<QProgressDialog*>(w))
                return;
            // Noted before the step runs, because a step may process events itself and let the
            // timer fire again on the same dialog.
            m_last = w;
            titles.append(w->windowTitle());
            // The step is taken off the list before it is called, so it cannot run twice.
            m_steps.takeFirst()(w);
        });
        m_timer.start(5);
    }
    // True once the last step has been taken. If fewer dialogs opened than were scripted, steps
    // remain and this is false.
    bool done() const { return m_steps.isEmpty(); }
    // Titles of the answered dialogs in the order they appeared. The tests compare them, and print
    // them when the script did not finish.
    QStringList titles;

private:
    QList<std::function<void(QWidget*)>> m_steps;
    // Becomes null when the dialog is destroyed, so a later dialog created at the same address is
    // not mistaken for one already answered.
    QPointer<QWidget> m_last;
    // The callback captures this. The timer is a member, so it stops with the script, which must
    // stay alive while the dialogs run.
    QTimer m_timer;
};

// Being a void function, it may use ASSERT, which leaves just this function. The title of a dialog
// that is not a message box appears in the failure text.
void press(QWidget* w, QMessageBox::StandardButton button)
{
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr) << qPrintable(w->windowTitle());
    box->button(button)->click();
}

std::function<void(QWidget*)> saveAs(const QString& filter, const QString& path)
{
    // The step runs later, inside the export, so the filter and the path are captured by value.
    return [filter, path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr) << qPrintable(w->windowTitle());
        dialog->selectNameFilter(filter);
        testsupport::chooseFile(dialog, path);
        // accept() is protected in QFileDialog. As a slot it can still be called by name through
        // the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

// Makes a step that presses a button and, if a pointer is given, first copies the message text,
// while the box is certain to be open. The string must outlive the script's run.
std::function<void(QWidget*)> pressing(QMessageBox::StandardButton button, QString* text = nullptr)
{
    return [button, text](QWidget* w) {
        if (text)
            *text = qobject_cast<QMessageBox*>(w) ? qobject_cast<QMessageBox*>(w)->text() : QString();
        press(w, button);
    };
}

// Starts every export test from the same state: an elevation server selected, its tiles completely
// loaded and shaded relief on screen.
class PlanMapTerrariumExport : public PlanMapXyz {
protected:
    void SetUp() override
    {
        // The base sets up the project folder and the image servers first; the handler and the
        // server list are then replaced, before open() builds the window.
        PlanMapXyz::SetUp();
        server.handler = [](const Request& request) {
            Response r;
            if (!request.path().startsWith(QStringLiteral("/terrarium/"))) {
                r.status = 404;
                return r;
            }
            r.body = terrariumTile([](int px, int py) { return 100.0 + px * 0.1 + py * 0.2; });
            r.addHeader("Content-Type", "image/png");
            return r;
        };
        // The URL template ends in a query string. The tile requests carry it, while the sidecar
        // is expected to give the URL without it.
        terrarium = serverFor(server, QStringLiteral("terrarium"), QStringLiteral("/terrarium/{z}/{x}/{y}.png?key=SECRET"));
        terrarium.name = QStringLiteral("Loopback elevation");
        terrarium.encoding = ui::XyzTileServer::terrarium;
        terrarium.attribution = QStringLiteral("Loopback hills");
        ui::saveXyzTileServers({terrarium});
        // Shaded relief on screen; the export must still decode true elevations.
        io().setValue(settings::Scope::Project, QStringLiteral("planMap/xyzTerrariumDisplay"),
                      QVariantMap{{QStringLiteral("terrarium"), QVariantMap{{QStringLiteral("shade"), true}}}});
        open(kMga56);
        tilesCheck()->setChecked(true);
        // This status text stands for a complete elevation set. Without the wait an export would
        // be refused because the view is still loading.
        ASSERT_TRUE(waitFor([&] { return status()->text().startsWith(QStringLiteral("Elevation source zoom")); }));
        ASSERT_TRUE(window->terrariumPanel()->shadingSettings().enabled);
    }

    // Runs the export with the script; false when a dialog was left unanswered.
    bool exportWith(DialogScript& script)
    {
        // Returns after its dialogs have closed, since they are modal and answered by the script's
        // timer in the meantime. After that, done() tells whether all steps were used.
        window->exportTerrariumGrid();
        return script.done();
    }

    // Target folder for the exports. Tests that expect a refusal or a cancel check that it is
    // still empty.
    QTemporaryDir outDir;
    // Kept as a member so that a test can copy it and save it again with another encoding.
    ui::XyzTileServer terrarium;
};

TEST_F(PlanMapTerrariumExport, WritesDecodedElevationsAsTypedWithTheSidecar)
{
    // The upper-case extension is deliberate: it must be accepted as the netCDF one and kept as
    // typed, with no second extension added.
    const QString typed = outDir.filePath(QStringLiteral("grid.NC"));
    double proposed = 0.0;
    QString intro;
    QString suffix;
    QString saved;
    // Three dialogs in order: the cell size, the file name and the closing message. The first step
    // reads the proposed size before replacing it with 25.
    DialogScript script({[&](QWidget* w) {
                             auto* cell = w->findChild<QDoubleSpinBox*>(QStringLiteral("PlanMapTerrariumCellSize"));
                             ASSERT_NE(cell, nullptr);
                             proposed = cell->value();
                             suffix = cell->suffix();
                             intro = w->findChild<QLabel*>()->text();
                             cell->setValue(25.0);
                             testsupport::saveScreenshot(w, QStringLiteral("planmap-terrarium-export-dialog"));
                             qobject_cast<QDialog*>(w)->accept();
                         },
                         saveAs(QStringLiteral("NetCDF grid (*.nc)"), typed),
                         pressing(QMessageBox::Ok, &saved)});
    ASSERT_TRUE(exportWith(script)) << qPrintable(script.titles.join(QStringLiteral(" | ")));
    EXPECT_EQ(script.titles.first(), QStringLiteral("Export Terrarium elevation grid"));
    // One screen pixel per cell by default.
    EXPECT_NEAR(proposed, raster()->viewRect().width() / raster()->width(), 1e-4);
    EXPECT_EQ(suffix, QStringLiteral(" metres"));
    EXPECT_TRUE(intro.startsWith(QStringLiteral("Export the elevation tiles already loaded from Loopback elevation for "
                                                "this view (source zoom %1).")
                                     .arg(raster()->mapTiles().first().zoom)))
        << qPrintable(intro);
    EXPECT_EQ(saved, QStringLiteral("Saved grid.NC and its attribution sidecar."));

    // The name as typed, in netCDF, holding the tiles' true elevations.
    ASSERT_TRUE(QFileInfo::exists(typed));
    EXPECT_FALSE(QFileInfo::exists(typed + QStringLiteral(".nc")));
    // GDAL takes a byte string for the path, and encodeName() gives the file name in the encoding
    // Qt uses for the file system.
    GDALDatasetH grid = GDALOpen(QFile::encodeName(typed).constData(), GA_ReadOnly);
    ASSERT_NE(grid, nullptr);
    EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(grid)), "netCDF");
    GDALRasterBandH band = GDALGetRasterBand(grid, 1);
    const int columns = GDALGetRasterXSize(grid);
    const int rows = GDALGetRasterYSize(grid);
    // The cast comes before the multiplication, so the product is formed in size_t and not in int.
    std::vector<float> values(size_t(columns) * rows);
    ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, columns, rows, values.data(), columns, rows, GDT_Float32, 0, 0), CE_None);
    GDALClose(grid);
    int counted = 0;
    for (float v : values) {
        // Cells with this value mark places without an elevation. They are left out of the range
        // check and out of the count.
        if (v == -99999.0f)
            continue;
        ++counted;
        // The tiles hold 100 to 176.5, and the margins allow for float rounding. Values taken from
        // the shaded picture instead of the raw tiles would not be expected to fit this range.
        EXPECT_GE(v, 100.0f - 1e-3f);
        EXPECT_LE(v, 176.6f);
    }
    // More than half of the cells must hold an elevation; otherwise a grid of nothing but skipped
    // cells would pass the loop above.
    EXPECT_GT(counted, columns * rows / 2);

    QFile sidecar(typed + QStringLiteral(".attribution.txt"));
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(sidecar.readAll());
    // The sidecar's name is the full grid name plus a suffix. An attribution link that was not set
    // still gets its line, with nothing after the colon, and the placeholders of the tile URL are
    // kept as they are.
    EXPECT_EQ(text, QStringLiteral("Source: Loopback elevation\nAttribution: Loopback hills\nAttribution link: \n"
                                   "Tile URL: %1/terrarium/{z}/{x}/{y}.png\n")
                        .arg(server.base()));
}

TEST_F(PlanMapTerrariumExport, AnAppendedExtensionAsksBeforeReplacing)
{
    const QString existing = outDir.filePath(QStringLiteral("grid.nc"));
    {
        // The inner scope closes the file, so its content is on disk before the export looks for
        // it.
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    QString question;
    // The name is typed without an extension, and no file called "grid" exists, so the clash shows
    // up after ".nc" has been appended. The export then has to ask for itself.
    DialogScript script({[](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); },
                         saveAs(QStringLiteral("NetCDF grid (*.nc)"), outDir.filePath(QStringLiteral("grid"))),
                         pressing(QMessageBox::No, &question)});
    ASSERT_TRUE(exportWith(script)) << qPrintable(script.titles.join(QStringLiteral(" | ")));
    EXPECT_EQ(script.titles.last(), QStringLiteral("Replace grid"));
    EXPECT_EQ(question, QStringLiteral("%1 already exists. Replace it?").arg(existing));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Answering No must leave the old file byte for byte as it was and write no sidecar next to
    // it.
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(existing + QStringLiteral(".attribution.txt")));
}

TEST_F(PlanMapTerrariumExport, RefusalsBeforeAnyDialog)
{
    const QString notLoaded =
        QStringLiteral("Enable XYZ tiles and wait for the current map view to finish loading before exporting.");
    // One refusal: a label for failure messages, the change that brings it about and the message
    // expected.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString message;
    };
    // Taken once, before the cases move the view, as the base for the shifted rectangle.
    const QRectF view = raster()->viewRect();
    const std::vector<Case> cases = {
        {"a view beyond the loaded tiles",
         [&] { raster()->setViewRect(view.adjusted(-view.width() * 3, 0, 0, 0), false, 0); }, notLoaded},
        {"tiles switched off", [&] { tilesCheck()->setChecked(false); }, notLoaded},
        {"a geographic project CRS", [&] { window->setProjectCoordinateReference(QStringLiteral("EPSG:4326")); },
         QStringLiteral("A valid projected project CRS and map view are required.")},
        {"an image server",
         [&] {
             ui::XyzTileServer image = terrarium;
             image.encoding = ui::XyzTileServer::image;
             ui::saveXyzTileServers({image});
             window->reloadXyzServers();
         },
         QStringLiteral("Configure and select an unthemed Web Mercator Terrarium tile server.")},
    };
    // The cases run on one window and their changes add up, so the order matters. The geographic
    // CRS is reported although tiles are already off, and the server although the CRS is still
    // geographic. The export thus checks the server first, then the CRS, then the loaded tiles.
    for (const Case& c : cases) {
        c.arrange();
        QString message;
        // The single step answers the refusal. Comparing the complete title list shows that no
        // cell size or file dialog came before it.
        DialogScript script({pressing(QMessageBox::Ok, &message)});
        ASSERT_TRUE(exportWith(script)) << c.what;
        EXPECT_EQ(script.titles, QStringList{QStringLiteral("Elevation export")}) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }
    EXPECT_TRUE(QDir(outDir.path()).isEmpty());
}

TEST_F(PlanMapTerrariumExport, CellSizeUnitFollowsTheProjectCrs)
{
    // EPSG:2227 is a projected system in US survey feet, so the suffix cannot be a fixed text and
    // must come from the reference in use.
    const std::pair<QString, QString> cases[] = {{kMga56, QStringLiteral(" metres")},
                                                 {QStringLiteral("EPSG:2227"), QStringLiteral(" US survey foot")}};
    for (const auto& [crs, unit] : cases) {
        // The reference is changed on the open window. Tiles have to be in place for the new view
        // before the export offers its dialog, hence the wait.
        window->setProjectCoordinateReference(crs);
        ASSERT_TRUE(waitFor([&] { return status()->text().startsWith(QStringLiteral("Elevation source zoom")); }))
            << qPrintable(crs) << " " << qPrintable(status()->text());
        QString suffix;
        // Reads the unit and cancels. No step for a file dialog follows, so cancelling here must
        // end the export without asking for a name.
        DialogScript script({[&](QWidget* w) {
            suffix = w->findChild<QDoubleSpinBox*>(QStringLiteral("PlanMapTerrariumCellSize"))->suffix();
            qobject_cast<QDialog*>(w)->reject();
        }});
        ASSERT_TRUE(exportWith(script)) << qPrintable(crs);
        EXPECT_EQ(suffix, unit) << qPrintable(crs);
    }
    EXPECT_TRUE(QDir(outDir.path()).isEmpty());
}

}  // namespace
