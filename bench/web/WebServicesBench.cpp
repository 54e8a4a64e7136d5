// The local web services: the linked cursor's event filter and moves, bridge publishes and state
// requests, and the 3D viewer's scene and colour messages.
#include "common/BenchRun.h"
#include "web/CursorBridgeHttpServer.h"
#include "web/HttpConnections.h"
#include "web/JsonWriter.h"
#include "web/viewer3d/SectionViewer3DServer.h"
#include "web/widgets/WorkspaceCursorController.h"

#include <QApplication>
#include <QJsonArray>
#include <QMouseEvent>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebSocket>

#include <memory>
#include <vector>

namespace {

// Describes a view made of the single widget plot. The callbacks capture the bare pointer, so the
// widget has to exist whenever one of them is called.
ui::WorkspaceCursorView plotView(QWidget* plot, CursorSource kind)
{
    ui::WorkspaceCursorView view;
    view.view = plot;
    view.kind = kind;
    view.widgets = [plot] { return QList<QWidget*>{plot}; };
    // The plot area leaves a margin of 10 inside a widget of 400 by 100, the size given to the
    // plots in BM_MoveOverEightViews.
    view.plotRect = [](QWidget*) { return QRectF(10, 10, 380, 80); };
    // The station is simply the x of the point, x = 50 giving station 50, so the lookup itself
    // adds next to nothing to the measured time.
    view.payloadAt = [](QWidget*, const QPointF& p) {
        CursorPayload payload;
        payload.station = p.x();
        return payload;
    };
    return view;
}

// An event of an object no view registered: the filter's cost on every event of the program.
void BM_EventFilterUnregistered(benchmark::State& state)
{
    QWidget frame;
    ui::WorkspaceCursorController controller;
    // The frame owns the plots and is declared before the controller, so the controller is
    // destroyed while the plots it was given still exist.
    for (int i = 0; i < 8; ++i)
        controller.registerView(plotView(new QWidget(&frame), CursorSource::Profile));
    QObject other;
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QEvent paint(QEvent::UpdateRequest);
    for (auto _ : state) {
        // The filter is called directly rather than through Qt's event delivery, which leaves only
        // its own cost in the measurement.
        benchmark::DoNotOptimize(controller.eventFilter(&other, &paint));
        benchmark::DoNotOptimize(controller.eventFilter(&other, &move));
    }
    // Each pass filters two events, so the rate comes out per event.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_EventFilterUnregistered);

// A mouse move over one of eight stacked plots: the overlays of all eight move.
void BM_MoveOverEightViews(benchmark::State& state)
{
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    ui::WorkspaceCursorController controller;
    QList<QWidget*> plots;
    for (int i = 0; i < 8; ++i) {
        auto* plot = new QWidget(&frame);
        plot->setFixedSize(400, 100);
        layout->addWidget(plot);
        plots.append(plot);
        controller.registerView(plotView(plot, i == 0 ? CursorSource::Profile : CursorSource::LinePlot));
    }
    // The plots get their places only when the layout runs, and mapToGlobal below depends on them,
    // so the frame is shown and its events handled before the loop.
    frame.show();
    QApplication::processEvents();
    int x = 20;
    for (auto _ : state) {
        // x runs from 20 to 380 and starts over, so each move differs from the one before and
        // stays inside the plot area, which spans 10 to 390.
        x = x >= 380 ? 20 : x + 1;
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 50), plots[0]->mapToGlobal(QPointF(x, 50)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // sendEvent returns after the event was handled, so that work is timed. The loop never
        // runs the event queue, so repaints posted by a move are not.
        QCoreApplication::sendEvent(plots[0], &move);
    }
}
BENCHMARK(BM_MoveOverEightViews)->Unit(benchmark::kMicrosecond);

// The argument chooses whether a log file is configured, 0 for none and 1 for one in the temporary
// folder. The server is not started, so publishing is measured without any listening socket.
void BM_BridgePublish(benchmark::State& state)
{
    QTemporaryDir dir;
    ui::CursorBridgeServer::Config config;
    if (state.range(0))
        config.logFilePath = dir.filePath(QStringLiteral("bridge.log"));
    web::CursorBridgeHttpServer server(config);
    const QString session = QStringLiteral("bench"), source = QStringLiteral("tessaron-profile"), crs = QStringLiteral("EPSG:28350");
    double x = 500000.0;
    for (auto _ : state) {
        // The position changes on every pass, so no publish repeats the one before it.
        x += 1.0;
        server.publish(session, source, crs, x, 7000000.0);
    }
    state.SetLabel(state.range(0) ? "with log" : "no log");
}
BENCHMARK(BM_BridgePublish)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A cursor bridge on this thread with a published state, and a request for it.
struct StateServer {
    StateServer()
    {
        ui::CursorBridgeServer::Config config;
        // Port 0 lets the system pick a free port, so the real number is known only after start.
        // That is why the request is put together last.
        config.port = 0;
        config.rateLimit = 0;
        server = std::make_unique<web::CursorBridgeHttpServer>(config);
        server->start(nullptr);
        server->publish(QStringLiteral("bench"), QStringLiteral("tessaron"), QStringLiteral("EPSG:28350"), 1, 2);
        request = "GET /cursor/state?session_id=bench HTTP/1.1\r\nHost: 127.0.0.1:"
            + QByteArray::number(server->listeningPort()) + "\r\n\r\n";
    }
    // One request on a fresh connection, until the server closes it.
    void ask() const
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->listeningPort());
        socket.write(request);
        // The answer is not read here; the wait is only for the connection to close. Client and
        // server share this thread, so neither gets on unless events are processed.
        while (socket.state() != QAbstractSocket::UnconnectedState)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::unique_ptr<web::CursorBridgeHttpServer> server;
    QByteArray request;
};

// State requests on fresh connections, answered by the server on this thread.
void BM_BridgeStateRequests(benchmark::State& state)
{
    const StateServer bench;
    for (auto _ : state)
        bench.ask();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeStateRequests)->Unit(benchmark::kMicrosecond);

// The same with the pool of connections that have shown no head kept full by idle callers, so
// that every request's connection first pushes out the idlest.
void BM_BridgeStateRequestsThroughAFullPendingPool(benchmark::State& state)
{
    const StateServer bench;
    // Declared after the server, so the idle sockets are closed before it is destroyed.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    const auto topUp = [&] {
        // Twice as many callers as the pool admits are kept open, so it is full even after some
        // were pushed out.
        while (idle.size() < 2 * web::HttpConnections::kMaxPending) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, bench.server->listeningPort());
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    topUp();
    for (auto _ : state) {
        bench.ask();
        state.PauseTiming();
        // Callers pushed out are replaced, so the pool stays full.
        std::erase_if(idle, [](const std::unique_ptr<QTcpSocket>& s) { return s->state() == QAbstractSocket::UnconnectedState; });
        topUp();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeStateRequestsThroughAFullPendingPool)->Unit(benchmark::kMicrosecond);

// Builds the same scene for the same arguments. With 100 sections of 2000 stations it holds 200000
// stations, and neighbouring sections lie 200 apart in north.
ui::SectionViewer3DService::Scene bigScene(int sections, int stations)
{
    ui::SectionViewer3DService::Scene scene;
    for (int i = 0; i < sections; ++i) {
        ui::SectionViewer3DService::SceneSection section;
        section.lineId = QStringLiteral("L%1").arg(i);
        section.linePath = QStringLiteral("/survey/L%1.csv").arg(i);
        QJsonArray track;
        for (int s = 0; s < stations; ++s)
            track.append(QJsonObject{{"s", s * 10.0}, {"east", 500000.0 + s}, {"north", 7000000.0 + i * 200}, {"rl", 300.0}});
        // The stations are turned into JSON text here, while the scene is built, so the benchmarks
        // do not time that step.
        section.stations = web::compactJson(track);
        section.stationCount = stations;
        section.colours = QJsonObject{{"minimum", 1}, {"maximum", 100}, {"lutRgba", QString(2048, u'A')}};
        scene.sections.append(section);
    }
    return scene;
}

void BM_SceneMessage(benchmark::State& state)
{
    web::SectionViewer3DServer server;
    // The scene is set once and never changes in the loop, so this measures repeated messages of
    // one scene, unlike BM_SceneMessageOfANewScene.
    server.setScene(bigScene(100, 2000));
    for (auto _ : state)
        benchmark::DoNotOptimize(server.sceneMessage());
}
BENCHMARK(BM_SceneMessage)->Unit(benchmark::kMillisecond);

// The first message of a new scene, when every section is written.
void BM_SceneMessageOfANewScene(benchmark::State& state)
{
    web::SectionViewer3DServer server;
    const auto scene = bigScene(100, 2000);
    for (auto _ : state) {
        // Setting the scene again makes the next message the first one of a new scene; the pause
        // keeps the cost of setting it out of the result.
        state.PauseTiming();
        server.setScene(scene);
        state.ResumeTiming();
        benchmark::DoNotOptimize(server.sceneMessage());
    }
}
BENCHMARK(BM_SceneMessageOfANewScene)->Unit(benchmark::kMillisecond);

// New colours for 100 sections to four pages.
void BM_ColoursToFourClients(benchmark::State& state)
{
    web::SectionViewer3DServer server;
    server.start(nullptr);
    server.setScene(bigScene(100, 2));
    std::vector<std::unique_ptr<QWebSocket>> pages;
    const QUrl page = server.pageUrl();
    // The data socket has its own port but uses the first part of the page's path:
    // "/abc/index.html" splits at the slashes into an empty part, "abc" and "index.html", and part
    // 1 is "abc".
    const QString ws = QStringLiteral("ws://127.0.0.1:%1/%2").arg(server.dataPort()).arg(page.path().section(u'/', 1, 1));
    for (int i = 0; i < 4; ++i) {
        pages.push_back(std::make_unique<QWebSocket>());
        pages.back()->open(QUrl(ws));
    }
    // Opening is asynchronous, so timing starts only once the server counts all four pages.
    while (server.clientCount() < 4)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    double minimum = 0;
    for (auto _ : state) {
        // A new minimum on every pass makes the colours of all 100 sections differ from those set
        // before.
        minimum += 1;
        QList<QJsonObject> colours;
        for (int i = 0; i < 100; ++i)
            colours.append(QJsonObject{{"minimum", minimum}, {"maximum", 100}, {"lutRgba", i % 2 ? "B" : "C"}});
        server.setColours(colours);
    }
}
BENCHMARK(BM_ColoursToFourClients)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin when the application object is constructed, so this has to
    // come before runBenchmarks.
    benchsupport::useOffscreenPlatform();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
