// The line context map beside the sections: its seam in the window (signals, cursor view) and
// its feed (the line or a message, spatial overlay files, tile servers and tiles, the refresh
// timer).
#include "SurveyWindowFixture.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"

#include <QSignalSpy>
#include "mainwindow/commands/StationRangeCommands.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "mainwindow/widgets/CursorServices.h"

#include "core/ProjectDataset.h"
#include "digitising/AnnotationStore.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/widgets/LineContextMapServices.h"
#include "maps/overlays/widgets/OverlayFileReads.h"
#include "core/ReadWatch.h"
#include "mainwindow/widgets/WindowDrilling.h"
#include "mainwindow/widgets/LineContextMapView.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/widgets/WindowViewWindows.h"
#include "maps/tiles/XyzTileServer.h"
#include "maps/tiles/XyzTileService.h"
#include "views/widgets/PlanMapSpatialOverlays.h"
#include "views/widgets/TerrariumDisplayPanel.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QToolButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace shelltest {
namespace {

// Records what the window and its feed give the map.
class RecordingLineContextMap : public mainwindow::LineContextMapView {
public:
    using LineContextMapView::LineContextMapView;

    // Keeps the arguments for the tests and empties the message, so an empty message together with
    // a label means that a line is being shown.
    void setLine(const QString& label, const QList<LineSample>& samples, double oe, double on, double de,
                 double dn) override
    {
        calls.append(QStringLiteral("setLine"));
        lineLabel = label;
        line = samples;
        origin = {oe, on};
        direction = {de, dn};
        message.clear();
    }
    // Drops the line and its neighbours but leaves the label and the overlays alone. A test that
    // reads the label afterwards must reset it first, and the feed has to clear the overlays with
    // a call of its own.
    void clearLine(const QString& text) override
    {
        calls.append(QStringLiteral("clearLine"));
        message = text;
        line.clear();
        others.clear();
    }
    void setOtherLines(const QList<OtherLine>& lines) override
    {
        calls.append(QStringLiteral("setOtherLines"));
        others = lines;
    }
    // Stored without an entry in the call list, like the other setters that have no append;
    // looking for their names in that list finds nothing.
    void setViewedRanges(const QList<QList<QPointF>>& ranges) override { viewedRanges = ranges; }
    void setSpatialOverlays(const QList<OverlayLayer>& layers) override
    {
        calls.append(QStringLiteral("setSpatialOverlays"));
        overlays = layers;
    }
    void clearSpatialOverlays() override
    {
        calls.append(QStringLiteral("clearSpatialOverlays"));
        overlays.clear();
    }
    void setTiles(const QList<ui::MapTile>& list, double opacity) override
    {
        calls.append(QStringLiteral("setTiles"));
        tiles = list;
        tileOpacity = opacity;
    }
    void clearTiles() override
    {
        calls.append(QStringLiteral("clearTiles"));
        // Milliseconds since the test started the clock, or -1 when it did not. The timing test
        // reads from this list both how many updates ran and when.
        clearedAt.append(clock.isValid() ? clock.elapsed() : -1);
        tiles.clear();
    }
    void setTileAttribution(const QString& text, const QString& link) override { attribution = {text, link}; }
    void setTileOpacity(double opacity) override { tileOpacity = opacity; }
    // The flag is formatted as a number, so the entries read "white 1" or "white 0". The switches
    // below follow the same pattern, and the tests compare with these strings.
    void setWhiteBackground(bool on) override { calls.append(QStringLiteral("white %1").arg(on)); }
    void setShowFlightPath(bool on) override { calls.append(QStringLiteral("flightPath %1").arg(on)); }
    void setShowGrid(bool on) override { calls.append(QStringLiteral("grid %1").arg(on)); }
    void setShowViewedRanges(bool on) override { calls.append(QStringLiteral("viewedRanges %1").arg(on)); }
    void setShowAnnotations(bool on) override { calls.append(QStringLiteral("annotations %1").arg(on)); }
    void setShowAnnotationLabels(bool on) override { calls.append(QStringLiteral("labels %1").arg(on)); }
    void setShowMultipleLines(bool on) override { calls.append(QStringLiteral("multipleLines %1").arg(on)); }
    // Empty until a test sets it, which the feed has to treat as a map without a view yet.
    std::optional<QRectF> mapBounds() const override { return bounds; }
    void setStationRange(double, double) override {}
    void setCursorStation(double) override {}
    void setCursorMapPoint(double, double) override {}
    void setAnnotationPoints(const QList<QPointF>& points, const QList<QString>& labels, double size,
                             const QColor& colour) override
    {
        annotationPoints = points;
        annotationLabels = labels;
        annotationSize = size;
        annotationColour = colour;
    }
    void setAnnotationPaths(const QList<QList<QPointF>>& paths) override { annotationPaths = paths; }
    void setDrillingOverlay(const core::drilling::DrillingOverlay&) override {}
    // A fixed size makes the choice of tiles independent of how large the widget happens to be. A
    // test can pass the same size to the tile service and get the tiles the feed will ask for.
    QSize tileRequestSize() const override { return {512, 256}; }
    QRect globalMapRect() const override { return {}; }
    // Puts its own address into the view, by which a test recognises this map among the registered
    // views.
    ui::WorkspaceCursorView cursorView() override
    {
        ui::WorkspaceCursorView view;
        view.view = this;
        view.kind = CursorSource::LineContextMap;
        return view;
    }

    // Call names in the order they arrived. Tests empty the list before an action and then look at
    // its first entries, or at the last one.
    QStringList calls;
    QString lineLabel;
    QString message;
    QList<LineSample> line;
    QPointF origin;
    QPointF direction;
    QList<OtherLine> others;
    QList<OverlayLayer> overlays;
    QList<QList<QPointF>> viewedRanges;
    QList<ui::MapTile> tiles;
    // Starts at a value that is no opacity, so a feed that never sets one can be told from a feed
    // that sets 0.
    double tileOpacity = -1.0;
    QPair<QString, QString> attribution;
    std::optional<QRectF> bounds;
    QElapsedTimer clock;
    QList<qint64> clearedAt;
    QList<QPointF> annotationPoints;
    QList<QString> annotationLabels;
    double annotationSize = 0.0;
    QColor annotationColour;
    QList<QList<QPointF>> annotationPaths;
};

// Stands in for the factory that makes the window's views, so the line context panel gets the
// recording map. It counts the maps made and remembers the latest.
class MapFactory : public mainwindow::ViewWindowFactory {
public:
    mainwindow::LineContextMapView* createLineContextMap(QWidget* parent) override
    {
        ++made;
        return map = new RecordingLineContextMap(parent);
    }
    // Not owned here: the map is created as a child of the panel passed in and goes away with it.
    RecordingLineContextMap* map = nullptr;
    int made = 0;
};

// Keeps the registered views and their completion callbacks in two lists that grow together, so
// the same index in both belongs to one view.
class RecordingCursor : public mainwindow::CursorServices {
public:
    void registerCursorView(const ui::WorkspaceCursorView& view, std::function<void(CursorPayload&)> complete) override
    {
        registered.append(view);
        completers.append(std::move(complete));
    }
    void clearCursor() override { ++cleared; }
    QList<std::function<void(CursorPayload&)>> completers;
    int cleared = 0;
    QList<ui::WorkspaceCursorView> registered;
};

class RecordingDrilling : public mainwindow::WindowDrilling {
public:
    void activateDrillingHole(const QString& id) override { holes.append(id); }
    QStringList holes;
};

// A project's spatial overlay list over real files; each file holds "x y" points, one a line.
bool readPointText(const QString& path, const QString&, maps::OverlayShapes* shapes, QString* error, core::ReadWatch&)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QPolygonF points;
    for (const QByteArray& row : file.readAll().split('\n')) {
        // Runs of spaces are reduced to one before the split, so columns may be padded.
        const QList<QByteArray> xy = row.simplified().split(' ');
        // The text ends with a newline, which leaves an empty last piece after the split; blank
        // rows are passed over so that it does not count as an error.
        if (row.trimmed().isEmpty())
            continue;
        bool okX = false;
        bool okY = false;
        // A missing column gives an empty value, whose conversion fails just like that of a word.
        // A row with one number is therefore refused too.
        const double x = xy.value(0).toDouble(&okX);
        const double y = xy.value(1).toDouble(&okY);
        if (!okX || !okY) {
            *error = QStringLiteral("not a point: %1").arg(QString::fromLatin1(row));
            return false;
        }
        points.append({x, y});
    }
    // The whole file becomes one polyline, and its first point serves as the point shape. Nothing
    // is stored in the shapes unless all rows could be read.
    shapes->lines = {points};
    shapes->points = {points.first()};
    return true;
}

// An overlay source whose entries a test fills in directly, with the point reader above in place
// of a real file format. The reading, the caching and the count of started reads come from the
// base class.
class FileOverlays : public planmap::SpatialOverlaySource {
public:
    FileOverlays() : SpatialOverlaySource(nullptr, readPointText) {}
    QList<planmap::SpatialOverlayEntry> entries() const override { return list; }
    bool markEntryUnavailable(int index, const QString& reason) override
    {
        // Noted before the check for repeats, so the list holds the attempts and not just the
        // changes.
        availability.append({index, false});
        // The same reason reported again changes nothing and sends no signal, so listeners that
        // refresh on the signal are not started anew. The enabled flag stays as it is, since that
        // is the user's choice.
        if (!list[index].available && list[index].unreadable == reason)
            return false;
        list[index].available = false;
        list[index].unreadable = reason;
        emit entryChanged(index);
        return true;
    }
    QString targetReference() const override { return {}; }
    // Adds up the reads started for the listed files. A refresh served from the cache does not
    // raise the number, and the tests use that to tell the two apart.
    int readCount() const
    {
        int count = 0;
        for (const planmap::SpatialOverlayEntry& entry : list)
            count += reads()->readsStarted(entry.path);
        return count;
    }
    // Every read asked for has ended and been taken in.
    bool settle() const
    {
        // False after 20 seconds without an end. The events are processed once more afterwards,
        // because a result handed over from the worker may still be queued when the reading flag
        // is already down.
        const bool done = QTest::qWaitFor([this] { return !reads()->isReading(); }, 20000);
        QCoreApplication::processEvents();
        return done;
    }
    QList<planmap::SpatialOverlayEntry> list;
    QList<QPair<int, bool>> availability;
};

void writeText(const QString& path, const QByteArray& text)
{
    // An existing file is cut to nothing first, so a shorter text leaves no rest of the old one
    // behind.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

ui::XyzTileServer server(const QString& id, ui::XyzTileServer::Encoding encoding)
{
    ui::XyzTileServer s;
    s.id = id;
    // The display name is the id in capitals, so "osm" is listed as "OSM". That lets the selector
    // tests tell the shown text from the stored id.
    s.name = id.toUpper();
    // Nothing listens there: tiles not in the cache fail at once and stay without an image.
    s.url = QStringLiteral("http://127.0.0.1:9/%1/{z}/{x}/{y}.png").arg(id);
    s.encoding = encoding;
    s.attribution = QStringLiteral("© %1").arg(id);
    s.maxZoom = 18;
    return s;
}

QByteArray pngTile()
{
    QImage image(256, 256, QImage::Format_RGB32);
    // Terrarium heights are red x 256 + green + blue / 256 - 32768, and 128 x 256 is exactly
    // 32768. PNG keeps the colour without loss.
    image.fill(QColor(128, 0, 0));  // Terrarium: 0 m
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The feed alone, over a map in a shown panel and the panel's controls.
class LineContextFeedServicesTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The controls are children of this panel, so the plain pointers in the fixture are valid
        // as long as it lives.
        panel = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(panel.get());
        map = new RecordingLineContextMap(panel.get());
        xyz = new QCheckBox(panel.get());
        serverCombo = new QComboBox(panel.get());
        themeCombo = new QComboBox(panel.get());
        opacity = new QSlider(panel.get());
        status = new QLabel(panel.get());
        for (QWidget* w : std::initializer_list<QWidget*>{map, xyz, serverCombo, themeCombo, opacity, status})
            layout->addWidget(w);
        panel->resize(400, 600);
        // Shown on purpose: requests for a refresh are ignored while the panel is hidden, which
        // the timer test checks.
        panel->show();

        mainwindow::LineContextHost host;
        host.panel = panel.get();
        host.xyzEnabled = xyz;
        host.server = serverCombo;
        host.theme = themeCombo;
        host.opacity = opacity;
        host.status = status;
        host.owner = panel.get();
        // The host gets functions instead of values. They read the fixture's members at each call,
        // so a test can change the server, the theme or the coordinate system and just run the
        // next update.
        host.serverId = [this] { return serverId; };
        host.themeId = [this] { return themeId; };
        host.storeThemeId = [this](const QString& id) { themeId = id; };
        host.tileOpacity = [] { return 0.6; };
        host.projectCrs = [this] { return crs; };
        host.planMapServerId = [this] { return planMapServerId; };
        // A null source stands for a window without an overlay model, a case the feed has to
        // accept.
        host.overlays = [this]() -> planmap::SpatialOverlaySource* { return hasOverlayModel ? &overlays : nullptr; };
        host.showStatusMessage = [this](const QString& text, int timeout) {
            // Text and display time are joined into one string, so a test compares both at once,
            // as in "... | 8000".
            statusMessages.append(QStringLiteral("%1 | %2").arg(text).arg(timeout));
        };
        services.attachLineContextMap(map, host);
        mainwindow::LineContextMapServices::setServerListForTesting([this] { return servers; });
    }
    void TearDown() override
    {
        // The server list is set on the class and not on one object, and its function uses this
        // fixture, so it has to be taken out before the fixture goes away.
        mainwindow::LineContextMapServices::setServerListForTesting({});
        WindowTest::TearDown();
    }

    // Selects the server as the window's handler does.
    void choose(const QString& id)
    {
        serverId = id;
        // The theme is reset together with the server so that one chosen for the earlier server is
        // not carried over.
        themeId.clear();
        services.populateServers();
    }

    std::unique_ptr<QWidget> panel;
    RecordingLineContextMap* map = nullptr;
    QCheckBox* xyz = nullptr;
    QComboBox* serverCombo = nullptr;
    QComboBox* themeCombo = nullptr;
    QSlider* opacity = nullptr;
    QLabel* status = nullptr;
    QString serverId;
    QString themeId;
    QString planMapServerId;
    QString crs = QStringLiteral("EPSG:28350");
    QList<ui::XyzTileServer> servers;
    FileOverlays overlays;
    bool hasOverlayModel = true;
    QStringList statusMessages;
    // Declared last and therefore destroyed first, while the panel, the overlays and the strings
    // its host functions refer to still exist.
    mainwindow::LineContextMapServices services;
};

// The diagnostics dialog reads every live tile service of the program, not only the map's own.
TEST_F(LineContextFeedServicesTest, TileDiagnosticsListEveryLiveTileService)
{
    // Other services may be alive already, so the test compares with this number and not with a
    // fixed one.
    const int before = services.tileDiagnostics().activeServices;
    {
        // Lives until the end of this block; the count after the block shows that a destroyed
        // service leaves the list.
        ui::XyzTileService planTiles;
        planTiles.setObjectName(QStringLiteral("PlanMapTiles"));
        const mainwindow::TileDiagnosticsSnapshot snapshot = services.tileDiagnostics();
        EXPECT_EQ(snapshot.activeServices, before + 1);
        EXPECT_EQ(snapshot.rows.size(), snapshot.activeServices);
        const auto row = std::find_if(snapshot.rows.cbegin(), snapshot.rows.cend(),
                                      [](const mainwindow::TileServiceRow& r) { return r.name == "PlanMapTiles"; });
        ASSERT_NE(row, snapshot.rows.cend());
        // The three counters are compared as a sum: a service that was just made has nothing
        // waiting, queued or failed.
        EXPECT_EQ(row->pending + row->queued + row->failed, 0);
    }
    EXPECT_EQ(services.tileDiagnostics().activeServices, before);
}

TEST_F(LineContextFeedServicesTest, OverlayFilesAreReadOnceAndAMissingOrBadFileOnlyLosesItsAvailability)
{
    const QString a = temp.filePath(QStringLiteral("a.txt"));
    const QString b = temp.filePath(QStringLiteral("b.txt"));
    const QString c = temp.filePath(QStringLiteral("c.txt"));
    writeText(a, "0 0\n10 10\n");
    writeText(b, "5 5\n6 6\n");
    writeText(c, "1 2\n3 4\n");
    // Behind path and colour stand the enabled flag and the availability. The middle file is
    // disabled, so it must be neither drawn nor read.
    overlays.list = {{a, QColor(Qt::red), true, true}, {b, QColor(Qt::green), false, true}, {c, QColor(Qt::blue), true, true}};

    services.refreshLineContextOverlays();
    // Read on a worker; their arrival draws them.
    ASSERT_TRUE(overlays.settle());
    ASSERT_EQ(map->overlays.size(), 2);  // the disabled entry is left out
    EXPECT_EQ(map->overlays[0].name, QStringLiteral("a.txt"));
    EXPECT_EQ(map->overlays[0].colour, QColor(Qt::red));
    // The file's two rows arrive as one polyline with two points, in the order of the file.
    EXPECT_EQ(map->overlays[0].polylines, (QList<QList<QPointF>>{{QPointF(0, 0), QPointF(10, 10)}}));
    EXPECT_EQ(map->overlays[1].name, QStringLiteral("c.txt"));
    // One read each for a.txt and c.txt; the disabled b.txt adds none.
    EXPECT_EQ(overlays.readCount(), 2);
    services.refreshLineContextOverlays();
    ASSERT_TRUE(overlays.settle());
    EXPECT_EQ(overlays.readCount(), 2);  // unchanged files come from the cache

    // A deleted file: its entry becomes unavailable, its enabled flag stays, the map goes on
    // without it.
    ASSERT_TRUE(QFile::remove(c));
    services.refreshLineContextOverlays();
    // Checked without waiting for the reads, so the missing file has to be noticed within the
    // refresh call itself. Index 2 is c.txt.
    EXPECT_EQ(overlays.availability, (QList<QPair<int, bool>>{{2, false}}));
    EXPECT_TRUE(overlays.list[2].enabled);
    ASSERT_EQ(map->overlays.size(), 1);
    EXPECT_EQ(map->overlays[0].name, QStringLiteral("a.txt"));
    // A file that is gone is dropped silently; a message is kept for files that exist but cannot
    // be read.
    EXPECT_TRUE(statusMessages.isEmpty());

    // A file that changed and no longer reads: the reason for 8 s, and the same treatment.
    writeText(a, "0 0\nnot a point\n");
    {
        QFile file(a);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Moves the modification time five seconds ahead. A rewrite right after the first one
        // could fall on the same time stamp, and the change might go unnoticed.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    services.refreshLineContextOverlays();
    ASSERT_TRUE(overlays.settle());
    ASSERT_EQ(statusMessages.size(), 1);
    // The reader refuses the row "not a point" with "not a point: " followed by the row, and the
    // feed puts the file name before it. That is why the words appear twice.
    EXPECT_EQ(statusMessages[0], QStringLiteral("Could not load a.txt: not a point: not a point | 8000"));
    EXPECT_EQ(overlays.availability.last(), qMakePair(0, false));
    EXPECT_TRUE(overlays.list[0].enabled);
    // Nothing is left to draw: a.txt no longer reads, b.txt is disabled and c.txt was removed.
    EXPECT_TRUE(map->overlays.isEmpty());

    // Without an overlay model the map has none.
    hasOverlayModel = false;
    // Planted directly in the map, so that the refresh has something to remove.
    map->overlays = {{QStringLiteral("stale"), {}, {}, QColor()}};
    services.refreshLineContextOverlays();
    EXPECT_TRUE(map->overlays.isEmpty());
}

TEST_F(LineContextFeedServicesTest, RequestsOf100Then30Then200MsRunOneUpdate30MsAfterTheSecond)
{
    map->clock.start();
    services.scheduleLineContextRefresh(100);
    services.scheduleLineContextRefresh(30);
    // Taken after the second request, so the 30 ms run from slightly before this moment. The check
    // further down asks for 25 ms and leaves room for that and for the timer's own tolerance.
    const qint64 second = map->clock.elapsed();
    services.scheduleLineContextRefresh(200);
    // The later, longer request does not postpone it: the deadline pending is the second's.
    QTimer* pending = nullptr;
    // The feed's timer is found as an active direct child of the panel, because its owner was
    // given as the panel.
    for (QTimer* timer : panel->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (timer->isActive())
            pending = timer;
    ASSERT_NE(pending, nullptr);
    // Well below the first request's 100 ms: a coarse timer may round its 30 ms up a little.
    EXPECT_LT(pending->remainingTime(), 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->clearedAt.isEmpty(); }, 20000));
    // Longer than the 200 ms of the third request, so a second update would have had time to
    // appear in the list.
    QTest::qWait(250);
    QCoreApplication::processEvents();  // an update for the third request, due by now, has run
    ASSERT_EQ(map->clearedAt.size(), 1);  // tiles are off: the update clears them
    EXPECT_GE(map->clearedAt[0], second + 25);

    // A negative delay counts as 0; a hidden panel schedules nothing.
    services.scheduleLineContextRefresh(-5);
    // Waits for the number to reach two; together with the count of one above this shows that the
    // new request brought one update.
    EXPECT_TRUE(QTest::qWaitFor([&] { return map->clearedAt.size() == 2; }, 2000));
    panel->hide();
    services.scheduleLineContextRefresh(0);
    QTest::qWait(20);
    EXPECT_EQ(map->clearedAt.size(), 2);
}

TEST_F(LineContextFeedServicesTest, ServerAndThemeSelectorsAndTheirFallbacks)
{
    servers = {server(QStringLiteral("osm"), ui::XyzTileServer::image),
               server(QStringLiteral("terrain"), ui::XyzTileServer::terrarium)};
    // Stored id and plan map id go in; shown text, selected id and number of items come out.
    // "Terrain" does not equal "terrain", so it is kept as a third item marked unavailable instead
    // of being replaced by a server that looks alike.
    const struct {
        const char* stored;
        const char* planMap;
        const char* selectedText;
        const char* selectedId;
        int items;
    } cases[] = {
        {"", "", "OSM", "osm", 2},                                          // none stored: the first
        {"", "terrain", "TERRAIN", "terrain", 2},                           // the plan map's choice
        {"terrain", "osm", "TERRAIN", "terrain", 2},                        // the stored one wins
        {"Terrain", "", "Unavailable server: Terrain", "Terrain", 3},       // exact, case-sensitive
    };
    for (const auto& c : cases) {
        serverId = QString::fromLatin1(c.stored);
        planMapServerId = QString::fromLatin1(c.planMap);
        services.populateServers();
        EXPECT_EQ(serverCombo->currentText(), QString::fromLatin1(c.selectedText)) << c.stored;
        EXPECT_EQ(serverCombo->currentData().toString(), QString::fromLatin1(c.selectedId)) << c.stored;
        EXPECT_EQ(serverCombo->count(), c.items) << c.stored;
    }
    // Tiles off: the selectors stay disabled.
    EXPECT_FALSE(serverCombo->isEnabled());
    EXPECT_FALSE(themeCombo->isEnabled());
    EXPECT_FALSE(opacity->isEnabled());
    // An unavailable server stays selected; tile updates ask for a configured one.
    xyz->setChecked(true);
    // The stored id is still "Terrain" from the last case, so the selector can be used now but no
    // configured server stands behind the choice.
    services.populateServers();
    EXPECT_TRUE(serverCombo->isEnabled());
    services.updateTiles();
    EXPECT_EQ(status->text(), QStringLiteral("Select a tile server configured in Plan Map."));
    EXPECT_EQ(map->calls.last(), QStringLiteral("clearTiles"));

    // The theme selector: "No theme" first, a stored theme the server does not list is kept.
    themeId = QStringLiteral("night");
    services.populateThemes();
    // The stored server is not configured and offers no themes, so the two items are the fixed
    // first one and the stored "night".
    ASSERT_EQ(themeCombo->count(), 2);
    EXPECT_EQ(themeCombo->itemText(0), QStringLiteral("No theme (current project)"));
    EXPECT_EQ(themeCombo->currentData().toString(), QStringLiteral("night"));

    // Tiles switched off: nothing shown and no status.
    xyz->setChecked(false);
    services.updateTiles();
    // The last call is checked and not merely some call, so the map must end up without tiles
    // whatever the update did before.
    EXPECT_EQ(map->calls.last(), QStringLiteral("clearTiles"));
    EXPECT_TRUE(status->text().isEmpty());
}

TEST_F(LineContextFeedServicesTest, TileStatusWithoutAViewOrAProjectedCrs)
{
    servers = {server(QStringLiteral("osm"), ui::XyzTileServer::image)};
    xyz->setChecked(true);
    choose(QStringLiteral("osm"));
    services.updateTiles();
    // The map has no bounds at this point. The feed reports that, although server and coordinate
    // system are in order, and has created its tile service by then.
    EXPECT_EQ(status->text(), QStringLiteral("Waiting for line geometry and station range."));
    ASSERT_NE(services.tileService(), nullptr);
    EXPECT_EQ(services.tileService()->objectName(), QStringLiteral("LineContext XYZ"));

    // A view of 2000 by 1000 metres in projected coordinates. From here on the coordinate system
    // alone decides between the message and the tiles.
    map->bounds = QRectF(390000, 6450000, 2000, 1000);
    // This code is geographic, in degrees, so the projected view cannot be matched to tiles and no
    // request may go out.
    crs = QStringLiteral("EPSG:4326");
    services.updateTiles();
    EXPECT_EQ(status->text(), QStringLiteral("Requires a projected project EPSG coordinate system."));
    EXPECT_TRUE(map->tiles.isEmpty());

    crs = QStringLiteral("EPSG:28350");
    services.updateTiles();
    ASSERT_FALSE(map->tiles.isEmpty());
    EXPECT_EQ(map->tileOpacity, 0.6);
    EXPECT_EQ(map->attribution.first, QStringLiteral("© osm"));
    // The tiles are handed to the map before their images exist. Nothing can be fetched from the
    // test address, so the ready count stays at 0 of however many the view needs.
    EXPECT_EQ(status->text(), QStringLiteral("XYZ tiles: 0/%1 ready").arg(map->tiles.size()));
}

TEST_F(LineContextFeedServicesTest, PreviousElevationTilesCoverAPanUntilAnImageServerDropsThem)
{
    servers = {server(QStringLiteral("terrain"), ui::XyzTileServer::terrarium),
               server(QStringLiteral("osm"), ui::XyzTileServer::image)};
    xyz->setChecked(true);
    choose(QStringLiteral("terrain"));
    const QRectF wide(390000, 6450000, 4000, 2000);
    map->bounds = wide;
    // The first update creates the tile service, which has to exist before its cache folder can be
    // set and its tile list asked for.
    services.updateTiles();
    ui::XyzTileService* service = services.tileService();
    ASSERT_NE(service, nullptr);
    service->setDiskCacheRoot(temp.filePath(QStringLiteral("tiles")));
    // Every tile of the wide view is in the cache: a complete elevation set.
    const QByteArray png = pngTile();
    // Uses the same bounds and request size as the feed, so the files written here are those that
    // the next update looks for.
    for (const ui::XyzTile& tile : service->tilesForView(wide, map->tileRequestSize())) {
        const QString path = service->diskCachePath(service->tileKey(tile.zoom, tile.column, tile.row));
        QDir().mkpath(QFileInfo(path).path());
        writeText(path, png);
    }
    services.updateTiles();
    ASSERT_FALSE(map->tiles.isEmpty());
    const int zoom = map->tiles.first().zoom;
    EXPECT_EQ(status->text(), QStringLiteral("Elevation source zoom: %1").arg(zoom));

    // Zoomed in within that area: the new tiles are not there yet, the complete set stays.
    const QRectF inside(391000, 6450500, 500, 250);
    map->bounds = inside;
    services.updateTiles();
    EXPECT_EQ(status->text(), QStringLiteral("Showing previous elevation tiles (zoom %1).").arg(zoom));
    // Still the zoom of the wide view, with images: the map keeps showing complete older tiles
    // instead of empty new ones.
    EXPECT_EQ(map->tiles.first().zoom, zoom);
    EXPECT_FALSE(map->tiles.first().image.isNull());

    // An image server drops them; back on the elevation server they are not shown again.
    choose(QStringLiteral("osm"));
    services.updateTiles();
    ASSERT_FALSE(map->tiles.isEmpty());
    // Image tiles get no such cover. The map receives the tiles of the new zoom at once, even
    // though none has an image yet.
    EXPECT_GT(map->tiles.first().zoom, zoom);
    choose(QStringLiteral("terrain"));
    services.updateTiles();
    EXPECT_FALSE(status->text().startsWith(QStringLiteral("Showing previous"))) << status->text().toStdString();
    ASSERT_FALSE(map->tiles.isEmpty());
    EXPECT_GT(map->tiles.first().zoom, zoom);
    // The bounds have not changed since the cover was shown, so an empty tile here means that the
    // earlier elevation set was really given up and not just hidden.
    EXPECT_TRUE(map->tiles.first().image.isNull());
}

// The window with the program's own neighbours and a recording map in the line context panel.
class LineContextMapWindowTest : public SurveyWindowTest {
protected:
    MainWindow* openWithMap(int lines, int stations, const QList<QPair<QString, QVariant>>& projectValues = {})
    {
        const QString folder = makeSurvey(lines, stations);
        store().io().setValue(settings::Scope::Project, QStringLiteral("fixedShell/lineContextVisible"), true);
        for (const auto& [key, value] : projectValues)
            store().io().setValue(settings::Scope::Project, key, value);
        store().save();
        mainwindow::ShellNeighbours::setFactory([this] {
            // Starts from the program's own set and replaces three parts, so the rest of the
            // window works as it does in use.
            mainwindow::ShellNeighbours n = mainwindow::ShellNeighbours::programNeighbours();
            auto factory = std::make_unique<MapFactory>();
            auto cursor = std::make_unique<RecordingCursor>();
            auto drilling = std::make_unique<RecordingDrilling>();
            // Plain pointers are kept before the ownership moves into the returned set. They are
            // valid for as long as the window keeps its neighbours.
            windowsMade = factory.get();
            cursorMade = cursor.get();
            drillingMade = drilling.get();
            n.windows = std::move(factory);
            n.cursor = std::move(cursor);
            n.drilling = std::move(drilling);
            return n;
        });
        store().setWindowMaximized(false);
        store().setWindowWidth(1280);
        store().setWindowHeight(800);
        windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
        MainWindow* window = windows.back().get();
        window->resize(1280, 800);
        window->show();
        const auto* controller = window->projectController();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return controller->firstLoadCompleted() && !controller->hydrationRunning(); }, 20000));
        return window;
    }

    // Null until the factory has run, so a test may use these three after openWithMap() and not
    // before.
    MapFactory* windowsMade = nullptr;
    RecordingCursor* cursorMade = nullptr;
    RecordingDrilling* drillingMade = nullptr;
};

TEST_F(LineContextMapWindowTest, TheMapsSignalsReachTheirHandlersAndItsCursorViewIsRegisteredOnce)
{
    MainWindow* window = openWithMap(4, 80);
    ASSERT_EQ(windowsMade->made, 1);
    RecordingLineContextMap* map = windowsMade->map;
    // The window must use the map that the factory made, not a second one of its own.
    ASSERT_EQ(window->controlColumns().left().lineContextMap(), map);
    EXPECT_EQ(map->parentWidget()->objectName(), QStringLiteral("LineContextPanel"));
    // Profile and line plot register theirs too; the map's is there once.
    int mapViews = 0;
    // The position of the map's view in the list, needed again below to call the completion
    // callback that was registered with it.
    int at = -1;
    for (int i = 0; i < cursorMade->registered.size(); ++i) {
        if (cursorMade->registered[i].view == map) {
            ++mapViews;
            at = i;
        }
    }
    ASSERT_EQ(mapViews, 1);
    EXPECT_EQ(cursorMade->registered[at].kind, CursorSource::LineContextMap);

    // A dragged station range, in either order, becomes the linked range.
    emit map->stationRangeChanged(220.0, 140.0);
    ASSERT_TRUE(window->commandModules().stationRanges().lastLineContextRange().has_value());
    // The signal carried 220 before 140; the stored range has the smaller station first.
    EXPECT_EQ(*window->commandModules().stationRanges().lastLineContextRange(), qMakePair(140.0, 220.0));

    // A picked map point selects the nearest line.
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const QList<int> order = window->lineOrder().order();
    // The selector lists lines in its own order, so row 2 is first translated to an index into the
    // dataset. Using 2 directly would pick another line wherever the two orders differ.
    const int target = order.at(2);
    // A station from the middle of the 80, so the picked point lies on the line itself.
    const core::Station& s = dataset.lines.at(target).stations.at(40);
    emit map->mapPointActivated(QPointF(s.easting, s.northing));
    EXPECT_EQ(window->menuBarLineSelector().lineCombo()->currentIndex(), 2);
    EXPECT_EQ(map->lineLabel, dataset.lines.at(target).name);
    // A cursor made over the map belongs to the active line.
    CursorPayload payload;
    // Starts with an empty payload: the path found in it afterwards was written by the window's
    // callback.
    cursorMade->completers[at](payload);
    EXPECT_EQ(payload.sourcePath, dataset.linePathAt(target));

    emit map->drillingHoleActivated(QStringLiteral("DH-007"));
    EXPECT_EQ(drillingMade->holes, QStringList{QStringLiteral("DH-007")});

    // "Show multiple lines" clears the shared cursor before the map changes its cursor kind.
    auto* multiple = window->findChild<QCheckBox*>(QStringLiteral("LineContextShowMultipleLines"));
    ASSERT_TRUE(multiple);
    // Opening the project has already sent calls to the map. With the list emptied, its first
    // entry is what the switch itself causes.
    map->calls.clear();
    const int clearedBefore = cursorMade->cleared;  // opening the project cleared it too
    multiple->setChecked(!multiple->isChecked());
    EXPECT_EQ(cursorMade->cleared, clearedBefore + 1);
    EXPECT_EQ(map->calls.first(), QStringLiteral("multipleLines %1").arg(multiple->isChecked()));
}

TEST_F(LineContextMapWindowTest, TheStoredShowSwitchesReachTheMapWhenTheProjectOpens)
{
    openWithMap(2, 40,
                {{QStringLiteral("lineContext/showFlightPath"), false},
                 {QStringLiteral("lineContext/showGrid"), false},
                 {QStringLiteral("lineContext/showViewedRanges"), true},
                 {QStringLiteral("lineContext/showAnnotations"), false},
                 {QStringLiteral("lineContext/showAnnotationLabels"), true},
                 {QStringLiteral("lineContext/showMultipleLines"), true}});
    const QStringList& calls = windowsMade->map->calls;
    // Searches from the end, because a switch may be sent several times while the project opens
    // and the last value counts. The space after the name keeps a longer name with the same
    // beginning from matching. An empty string means that the switch was never sent and fails the
    // comparison.
    const auto last = [&calls](const QString& name) {
        for (qsizetype i = calls.size() - 1; i >= 0; --i) {
            if (calls.at(i).startsWith(name + u' '))
                return calls.at(i);
        }
        return QString();
    };
    EXPECT_EQ(last(QStringLiteral("flightPath")), QStringLiteral("flightPath 0"));
    EXPECT_EQ(last(QStringLiteral("grid")), QStringLiteral("grid 0"));
    EXPECT_EQ(last(QStringLiteral("viewedRanges")), QStringLiteral("viewedRanges 1"));
    EXPECT_EQ(last(QStringLiteral("annotations")), QStringLiteral("annotations 0"));
    EXPECT_EQ(last(QStringLiteral("labels")), QStringLiteral("labels 1"));
    EXPECT_EQ(last(QStringLiteral("multipleLines")), QStringLiteral("multipleLines 1"));
}

TEST_F(LineContextMapWindowTest, TheMapShowsTheActiveLineOrWhyNot)
{
    MainWindow* window = openWithMap(4, 80);
    RecordingLineContextMap* map = windowsMade->map;
    // Checked first because a hidden map is not kept up to date, and the expectations below would
    // then fail for another reason.
    ASSERT_TRUE(map->isVisible());
    // A copy, not a reference: the model's dataset is replaced further down, while the original is
    // still needed for names and for the changed version.
    const core::ProjectDataset dataset = window->dataModel()->dataset();
    const QList<int> order = window->lineOrder().order();

    window->menuBarLineSelector().lineCombo()->setCurrentIndex(1);
    const core::Line& line = dataset.lines.at(order.at(1));
    EXPECT_EQ(map->lineLabel, line.name);
    EXPECT_EQ(map->line.size(), line.stations.size());
    EXPECT_TRUE(map->message.isEmpty());
    // Once the sections show their stations, the map gets the viewed range too.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Refreshed again in each round, as the viewed range can be handed over only after the
            // sections have their stations.
            window->refreshLineContextMap();
            return !map->viewedRanges.isEmpty();
        },
        20000));
    // Four lines less the active one. The loop checks that the active line is not drawn a second
    // time as a neighbour, and that each path has at least two points to connect.
    ASSERT_EQ(map->others.size(), 3);
    for (const auto& other : map->others) {
        EXPECT_NE(other.name, dataset.linePathAt(order.at(1)));
        EXPECT_FALSE(other.label.isEmpty());
        EXPECT_GT(other.path.size(), 1);
    }

    // An active line outside the dataset: the selector's line stands in.
    store().setActiveLine(QStringLiteral("no-such-line"));
    // Emptied so that the label from the earlier refresh cannot pass for a new one.
    map->lineLabel.clear();
    window->refreshLineContextMap();
    EXPECT_EQ(map->lineLabel, line.name);

    // The messages replace the map and drop its overlays.
    core::ProjectDataset stacked = dataset;
    // With all stations on one point the line has no length, and so no direction can be worked out
    // from it.
    for (core::Station& st : stacked.lines[order.at(1)].stations) {
        st.easting = 400000.0;
        st.northing = 6450000.0;
    }
    // Cleared along with the coordinates, since a frame from the original stations would no longer
    // describe the line.
    stacked.lines[order.at(1)].hasStationFrame = false;
    // The stored name is still "no-such-line" from the step before and has to point to the altered
    // line again.
    store().setActiveLine(dataset.linePathAt(order.at(1)));
    window->dataModel()->replaceDataset(stacked);
    map->calls.clear();
    window->refreshLineContextMap();
    EXPECT_EQ(map->message, QStringLiteral("Current line has invalid map direction."));
    // Checks the order as well: the message comes first, then the overlays are removed, and
    // nothing else happens in between.
    EXPECT_EQ(map->calls.mid(0, 2), (QStringList{QStringLiteral("clearLine"), QStringLiteral("clearSpatialOverlays")}));

    window->dataModel()->replaceDataset(core::ProjectDataset());
    window->refreshLineContextMap();
    EXPECT_EQ(map->message, QStringLiteral("No loaded line data."));
}

TEST_F(LineContextMapWindowTest, TheTileServersDialogRefillsTheSelectorOnlyWhenSaved)
{
    MainWindow* window = openWithMap(2, 40, {{QStringLiteral("lineContext/xyzEnabled"), true}});
    auto* server = window->findChild<QComboBox*>(QStringLiteral("LineContextXyzServer"));
    auto* edit = window->findChild<QToolButton*>(QStringLiteral("LineContextXyzEditServersButton"));
    ASSERT_TRUE(server && edit);
    const int listed = server->count();
    ASSERT_GT(listed, 0);
    QString seen;
    // Prepares the answer to the next dialog and so has to be called before the click, which does
    // not return while the dialog is open. The class name is noted to show that the expected
    // dialog appeared.
    const auto answer = [&seen](bool save) {
        testsupport::actOnModals({[&seen, save](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            ASSERT_TRUE(dialog);
            seen = dialog->metaObject()->className();
            save ? dialog->accept() : dialog->reject();
        }});
    };
    // A dataset change (the profile's TEM attachment, a late line load) refills the selector
    // too: let that settle first so only the dialog can refill it below.
    waitForProfileSeries(window);
    QSignalSpy datasetChanges(window->dataModel(), &core::DataModel::projectDatasetChanged);
    QTest::qWait(50);
    // An empty selector serves as the marker: entries can return only if something fills it again.
    server->clear();
    datasetChanges.clear();
    answer(false);
    edit->click();
    EXPECT_EQ(seen, QStringLiteral("ui::XyzTileServersDialog"));
    // If the dataset changed in the meantime, the entries may have come from that and not from the
    // cancelled dialog, so nothing can be concluded and the check is left out.
    if (datasetChanges.isEmpty()) {
        EXPECT_EQ(server->count(), 0);
    }
    answer(true);
    edit->click();
    // As many entries as at the start: the selector was filled once and not added to twice.
    EXPECT_EQ(server->count(), listed);
}

// With an elevation server chosen, the tools show its relief controls and the server list.
TEST_F(LineContextMapWindowTest, AnElevationServerBringsItsReliefControls)
{
    MainWindow* window = openWithMap(3, 60, {{QStringLiteral("lineContext/xyzEnabled"), true},
                                             {QStringLiteral("lineContext/xyzServerId"), QStringLiteral("aws_terrarium")}});
    auto* server = window->findChild<QComboBox*>(QStringLiteral("LineContextXyzServer"));
    auto* theme = window->findChild<QComboBox*>(QStringLiteral("LineContextXyzTheme"));
    // Found by its type, without an object name.
    auto* relief = window->findChild<ui::TerrariumDisplayPanel*>();
    ASSERT_TRUE(server && theme && relief);
    EXPECT_EQ(server->currentData().toString(), QStringLiteral("aws_terrarium"));
    EXPECT_GE(server->count(), 4);
    EXPECT_TRUE(server->isEnabled());
    EXPECT_EQ(theme->itemText(0), QStringLiteral("No theme (current project)"));
    QTest::qWait(50);
    // The map has not placed its line yet: no area to fetch tiles for.
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("LineContextXyzStatus"))->text(),
              QStringLiteral("Waiting for line geometry and station range."));

    // Choosing an image server hides the relief controls again.
    server->setCurrentIndex(server->findData(QStringLiteral("osm_standard")));
    // Asks for isHidden() because that reports whether the panel itself was hidden. Its visibility
    // would also depend on whether the tool page around it is on screen.
    EXPECT_TRUE(relief->isHidden());
    server->setCurrentIndex(server->findData(QStringLiteral("aws_terrarium")));
    EXPECT_FALSE(relief->isHidden());

    // The checks end here; what follows only takes a picture and needs a folder for it.
    if (testsupport::screenshotDir().isEmpty())
        return;
    QWidget* page = window->findChild<QWidget*>(QStringLiteral("LineContextTools"));
    ASSERT_TRUE(page);
    // The scroll area becomes the page's parent and would delete it on leaving the function, so
    // the page is taken out again below and returned to this widget and its layout.
    QWidget* home = page->parentWidget();
    QScrollArea frame;
    frame.setWidgetResizable(true);
    frame.setWidget(page);
    page->show();
    // At least 340 pixels wide, or more when the page needs it, with 20 to spare for the frame.
    // The height ends at 1100.
    frame.resize(std::max(340, page->minimumSizeHint().width() + 20), std::min(page->sizeHint().height() + 4, 1100));
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QTest::qWait(30);
    testsupport::saveScreenshot(&frame, QStringLiteral("line-context-tools-elevation-server"));
    frame.takeWidget();
    page->setParent(home);
    if (home && home->layout())
        home->layout()->addWidget(page);
}

TEST_F(LineContextMapWindowTest, TheProjectsAnnotationPointsAndLinksReachTheShownMap)
{
    // Two linked points and one alone, written by an earlier session.
    const QString folder = makeSurvey(2, 40);
    core::AnnotationRuntime runtime;
    QString error;
    ASSERT_TRUE(runtime.open(QDir(folder).filePath(QStringLiteral("annotations.gpkg")), QStringLiteral("EPSG:28354"), &error));
    for (int i = 0; i < 3; ++i) {
        core::NewAnnotationPoint p;
        p.lineKey = QStringLiteral("L1");
        p.label = QStringLiteral("P%1").arg(i);
        p.station = 10.0 * i;
        p.rl = 100.0;
        p.x = 644000.0 + 50 * i;
        p.y = 7230000.0;
        // P0 and P1 share the group "g" with the orders 1 and 2. P2 has an empty group and order
        // 0, which leaves it unlinked.
        p.linkGroup = i < 2 ? QStringLiteral("g") : QString();
        p.linkOrder = i < 2 ? i + 1 : 0;
        qint64 fid = -1;
        ASSERT_TRUE(runtime.createPoint(p, &error, &fid)) << error.toStdString();
    }
    // Closed before the window opens the same file, so the points are stored and the two do not
    // hold it at once.
    runtime.close();

    MainWindow* window = openWithMap(2, 40);
    RecordingLineContextMap* map = windowsMade->map;
    ASSERT_TRUE(map->isVisible());
    window->neighbours().digitising->refreshAnnotationOverlays(true);
    EXPECT_EQ(map->annotationLabels, (QList<QString>{"P0", "P1", "P2"}));
    // One path, from P0 at 644000 to P1 at 644050. P2 has a label but appears in no path, as it
    // belongs to no group.
    ASSERT_EQ(map->annotationPaths.size(), 1);
    EXPECT_EQ(map->annotationPaths.at(0), (QList<QPointF>{{644000.0, 7230000.0}, {644050.0, 7230000.0}}));
    EXPECT_EQ(map->annotationSize, window->controlColumns().right().annotationStyle().nodeDiameter);
    EXPECT_TRUE(map->annotationColour.isValid());

    // A hidden map gets nothing new.
    map->annotationLabels.clear();
    // Only the map is hidden, not its panel; the labels emptied just before would come back if the
    // refresh still reached it.
    map->hide();
    window->neighbours().digitising->refreshAnnotationOverlays(true);
    EXPECT_TRUE(map->annotationLabels.isEmpty());
}

}  // namespace
}  // namespace shelltest
