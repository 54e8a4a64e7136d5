/*
 * Stands in for what surrounds the 3D viewer controller, so that tests can steer its inputs and
 * read back its calls. FakeHost is the centre: it answers from public fields and creates the
 * service and tile fakes on request, keeping plain pointers to them for the test. The recording
 * classes append to lists in call order, so a test can check both the content and the sequence.
 * BuildGate replaces the scene build and shares atomic flags with the test, which decides when the
 * build goes on, stops or throws.
 */
#pragma once

#include "core/DataModel.h"
#include "digitising/DigitisingService.h"
#include "maps/MapTiles.h"
#include "maps/tiles/XyzTileServer.h"
#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/widgets/SectionViewer3DController.h"

#include <QHash>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <stdexcept>

namespace viewer3dtest {

using Scene = ui::SectionViewer3DService::Scene;

// Serves nothing; records what the window hands over.
class RecordingService : public ui::SectionViewer3DService {
public:
    // Succeeds without looking at the error pointer and counts repeated calls, so a test can tell
    // a reused service from a restarted one.
    bool start(QString*) override
    {
        ++starts;
        running = true;
        return true;
    }
    bool isRunning() const override { return running; }
    QUrl pageUrl() const override { return QUrl(QStringLiteral("http://127.0.0.1:48123/viewer/token")); }
    void setScene(const Scene& scene) override
    {
        // The inherited m_scene keeps the latest scene for the base class, while the list keeps
        // every scene handed over.
        m_scene = scene;
        scenes.append(scene);
    }
    void setColours(const QList<QJsonObject>& colours) override { colourPushes.append(colours); }
    void setDrilling(const QList<DrillTrace>& traces, const QString& colour) override
    {
        drillingPushes.append({traces, colour});
    }
    void setDigitising(const QList<DigitisedSurface>& surfaces) override { digitisingPushes.append(surfaces); }
    void updateDigitisingLine(int surfaceIndex, const DigitisedLine& line) override
    {
        lineUpdates.append({surfaceIndex, line});
    }
    void setVerticalExaggeration(double exaggeration) override { exaggerations.append(exaggeration); }
    void setCursor(const CursorPayload& payload, bool onSurface) override { cursors.append({payload, onSurface}); }

    int starts = 0;
    bool running = false;
    QList<Scene> scenes;
    // The outer list has one entry per call and the inner list is what that call carried; the
    // other push lists work the same way.
    QList<QList<QJsonObject>> colourPushes;
    QList<QPair<QList<DrillTrace>, QString>> drillingPushes;
    QList<QList<DigitisedSurface>> digitisingPushes;
    QList<QPair<int, DigitisedLine>> lineUpdates;
    QList<double> exaggerations;
    QList<QPair<CursorPayload, bool>> cursors;
};

// A service whose servers cannot start (the port taken, no network).
class RefusingService : public RecordingService {
public:
    // Counts the refused attempt but leaves running false. The message is written without a null
    // check, so the caller must pass a string.
    bool start(QString* error) override
    {
        ++starts;
        *error = QStringLiteral("Cannot start the 3D viewer page server: The address is protected");
        return false;
    }
};

// Tiles from memory: each covers the whole view unless `missing` leaves its image out.
class FakeTiles : public mainwindow::SectionViewer3DTiles {
public:
    bool configure(const QString& crs, const ui::XyzTileServer& server, const QString& theme) override
    {
        // Joins the three arguments with bars, such as "EPSG:28350|osm|dark", so spaces left
        // around the reference system would show in the record. The call is recorded even when
        // ready is false.
        configured.append(crs + QLatin1Char('|') + server.id + QLatin1Char('|') + theme);
        return ready;
    }
    // Cuts the requested rectangle into tileCount equal strips from left to right. A view 2800
    // wide with four tiles gives strips of 700, and a count of zero gives an empty list.
    QList<ui::MapTile> tilesForView(const QRectF& rect, const QSize& size) override
    {
        requests.append({rect, size});
        QList<ui::MapTile> tiles;
        for (int i = 0; i < tileCount; ++i) {
            ui::MapTile tile;
            const double w = rect.width() / tileCount;
            tile.bounds = QRectF(rect.left() + i * w, rect.top(), w, rect.height());
            // Map y grows northwards, so the larger y, which QRectF calls bottom, is the upper
            // edge of the tile. Swapping the two would turn the picture upside down.
            tile.topLeft = QPointF(tile.bounds.left(), rect.bottom());
            tile.topRight = QPointF(tile.bounds.right(), rect.bottom());
            tile.bottomRight = QPointF(tile.bounds.right(), rect.top());
            tile.bottomLeft = QPointF(tile.bounds.left(), rect.top());
            // Only the last tile loses its image; it stays in the list with its bounds and
            // corners, as a tile without a picture.
            if (!(missing && i == tileCount - 1)) {
                tile.image = QPixmap(256, 256);
                // Without a test image each strip gets its own red value, 80 and 120 for the
                // default two, so neighbours can be told apart. With one, this fill is replaced at
                // once.
                tile.image.fill(image.isNull() ? QColor(80 + 40 * i, 140, 90) : QColor());
                if (!image.isNull())
                    tile.image = image;
            }
            tiles.append(tile);
        }
        return tiles;
    }
    bool ready = true;
    int tileCount = 2;
    bool missing = false;
    QPixmap image;
    QStringList configured;
    QList<QPair<QRectF, QSize>> requests;
};

// Answers from two independent fields, so a test can list a surface descriptor that has no line
// behind it. A lookup needs both the line key and the surface number to match and otherwise
// returns nothing.
class FakeDigitising : public core::digitising::DigitisingService {
public:
    QList<core::digitising::SurfaceDescriptor> surfaceDescriptors() const override { return descriptors; }
    std::optional<core::digitising::DigitisedLine> surface(const QString& lineKey, int surfaceNumber) const override
    {
        const auto it = lines.find({lineKey, surfaceNumber});
        if (it == lines.end())
            return std::nullopt;
        return it.value();
    }
    QList<core::digitising::SurfaceDescriptor> descriptors;
    QHash<QPair<QString, int>, core::digitising::DigitisedLine> lines;
};

// Most answers come from fields the test sets before or between calls. The widget member means
// that a QApplication must exist before a host is made.
class FakeHost : public mainwindow::SectionViewer3DHost {
public:
    QWidget* window() override { return &widget; }
    core::DataModel* dataModel() override { return &model; }
    QString projectPath() const override { return project; }
    // The spaces around the code are part of the test data: they show whether a caller trims the
    // value before it uses it.
    QString coordinateReference() const override { return QStringLiteral(" EPSG:28350 "); }
    double verticalExaggeration() const override { return exaggeration; }
    // Records the request and reports success without touching the model; a load still under way
    // is simulated through loadsPending.
    bool ensureLineLoaded(int lineIndex) override
    {
        loadRequests.append(lineIndex);
        return true;
    }
    bool lineLoadsPending() const override { return loadsPending; }
    bool lineLoadFailed(int) const override { return false; }
    LutColourTable sectionColourTable() const override { return {qRgb(0, 0, 255), qRgb(255, 0, 0)}; }
    QList<mainwindow::AuxiliaryRecord> auxiliaryRecords() const override { return {}; }
    // Returns one outcome per requested index, in the same order, holding either an error or a
    // valid scale.
    QList<mainwindow::SectionColourOutcome> sectionColourMappings(const QList<int>& lineIndices) const override
    {
        QList<mainwindow::SectionColourOutcome> out;
        for (const int lineIndex : lineIndices) {
            mainwindow::SectionColourOutcome& outcome = out.emplaceBack();
            if (mappingError) {
                outcome.error = QStringLiteral("No colour range for line %1").arg(lineIndex);
                continue;
            }
            SectionColourScale scale;
            scale.colours = sectionColourTable();
            // The range depends on the line so that mixed-up lines are noticed: index 3 gets 13 to
            // 23.
            scale.minimum = 10.0 + lineIndex;
            scale.maximum = 20.0 + lineIndex;
            scale.valid = true;
            outcome.scale = scale;
        }
        return out;
    }
    void showStatus(const QString& text, int timeoutMs) override { statuses.append({text, timeoutMs}); }
    void publishCursor(const CursorPayload& payload) override { cursors.append(payload); }
    void activateSection(const QString& linePath, double station, double) override
    {
        activated.append(QStringLiteral("%1@%2").arg(linePath).arg(station));
    }
    std::optional<QPointF> linePositionAt(const QString&, double station) const override
    {
        // Places stations along a straight west to east line whatever the line key: station 250 is
        // at (1250, 5000).
        return QPointF(1000.0 + station, 5000.0);
    }
    QList<mainwindow::VectorOverlayEntry> overlayEntries() const override { return overlays; }
    mainwindow::VectorOverlayReader overlayReader() const override { return readOverlay; }
    ui::SectionViewer3DService* createService() override
    {
        // A refusing service is not stored in the service field, which stays null or keeps
        // pointing to an earlier one.
        if (refusingService)
            return new RefusingService;
        service = new RecordingService;
        return service;
    }
    std::unique_ptr<mainwindow::SectionViewer3DTiles> createTiles() override
    {
        ++tileSources;
        auto made = std::make_unique<FakeTiles>();
        // Copied when the source is made, so changing tilesMissing later affects only the next
        // source. To change an existing one, set the flag through the tiles pointer.
        made->missing = tilesMissing;
        // A plain pointer to an object the caller now owns; it is valid only while the caller
        // keeps that source.
        tiles = made.get();
        return made;
    }
    std::optional<ui::XyzTileServer> selectedTileServer() const override
    {
        if (!hasServer)
            return std::nullopt;
        ui::XyzTileServer server;
        server.id = QStringLiteral("osm");
        server.name = QStringLiteral("OSM");
        server.url = QStringLiteral("https://tiles.example.com/{z}/{x}/{y}.png");
        return server;
    }
    QString selectedTileTheme() const override { return QStringLiteral("dark"); }
    std::optional<std::pair<double, double>> cachedGlobalSectionRange() const override { return globalRange; }
    std::shared_ptr<const mainwindow::DrillingRules> drillingRules() const override { return nullptr; }
    QList<mainwindow::DrillHoleRecord> drillHoles() const override { return {}; }
    const core::digitising::DigitisingService* digitisingService() const override
    {
        return withDigitising ? &digitising : nullptr;
    }

    QWidget widget;
    core::DataModel model;
    QString project = QStringLiteral("/projects/alpha");
    double exaggeration = 2.0;
    bool loadsPending = false;
    QList<mainwindow::VectorOverlayEntry> overlays;
    mainwindow::VectorOverlayReader readOverlay;
    bool mappingError = false;
    bool refusingService = false;
    bool hasServer = false;
    bool tilesMissing = false;
    bool withDigitising = false;
    std::optional<std::pair<double, double>> globalRange;
    int tileSources = 0;
    RecordingService* service = nullptr;
    FakeTiles* tiles = nullptr;
    FakeDigitising digitising;
    QList<int> loadRequests;
    QList<QPair<QString, int>> statuses;
    QList<CursorPayload> cursors;
    QStringList activated;
};

// A scene build the test steers: it reports progress, then waits for release (or stops when
// cancelled), then returns the template with the test's sections and terrain, or throws.
struct BuildGate {
    std::atomic_int calls{0};
    std::atomic_bool started{false};
    // Open by default, so a test that doesn't touch the gate gets a build that finishes without
    // waiting.
    std::atomic_bool release{true};
    std::atomic_bool throwIt{false};
    // This and the text are plain fields read again on each turn of the wait loop, so set them
    // before the build starts and leave them alone while it runs.
    int percent = 25;
    QString text = QStringLiteral("Preparing 3D view: rendering section 1 of 1");
    QList<ui::SectionViewer3DService::SceneSection> sections;
    int topoWidth = 0;

    // The returned function holds a pointer to this gate, so the gate must stay alive until the
    // last build has ended.
    mainwindow::SectionViewer3DController::SceneBuilder builder()
    {
        return [this](const mainwindow::SectionViewer3DSceneRequest& request, const mainwindow::SceneProgress& progress) {
            ++calls;
            Scene scene = request.sceneTemplate;
            progress(percent, text);
            // Set after the first progress report, so a test that sees it knows the report has
            // already been made.
            started = true;
            while (!release.load()) {
                // A false result means cancelled: the bare template is returned, without the
                // sections or terrain, and throwIt is not looked at. Reporting on each turn is
                // what lets a closed gate notice the cancel.
                if (!progress(percent, text))
                    return scene;
                QThread::msleep(2);
            }
            if (throwIt.load())
                throw std::runtime_error("texture pool exhausted");
            scene.sections = sections;
            // One number sets both sides of the grid, so 3 means 3 x 3 vertices over 2000 x 1000
            // units, and the default 0 means no vertices.
            scene.topoWidth = topoWidth;
            scene.topoHeight = topoWidth;
            scene.topoMinEast = 0.0;
            scene.topoMaxEast = 2000.0;
            scene.topoMinNorth = 0.0;
            scene.topoMaxNorth = 1000.0;
            return scene;
        };
    }
};

}  // namespace viewer3dtest
