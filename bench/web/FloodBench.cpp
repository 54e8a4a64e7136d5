// The local servers beside a reconnecting trickle of callers without the token (another account,
// one byte of a head every 2 ms, reconnecting at once when cut; arguments: callers, then clients
// asking one request after another): the page's request rate, the slowest answer, every request
// answered, and the longest the server's own thread (the one that would draw the window) went
// without turning its loop.
#include "web/CursorBridgeHttpServer.h"
#include "web/LayoutDesignerBridge.h"

#include "web/RawHttp.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

struct Asked {
    int answered = 0;
    int dropped = 0;
    qint64 worstUs = 0;
};

// `count` requests one after another, each on a fresh blocking connection until the server closes.
Asked askInTurn(quint16 port, const QByteArray& request, int count)
{
    Asked asked;
    const sockaddr_in address = webtest::loopback(port);
    for (int i = 0; i < count; ++i) {
        QElapsedTimer one;
        one.start();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval limit{webtest::kLoadedWaitMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        QByteArray answer;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
            && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
            char buffer[16384];
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, got);
        }
        ::close(fd);
        asked.worstUs = std::max(asked.worstUs, one.nsecsElapsed() / 1000);
        ++(webtest::statusLine(answer) == "HTTP/1.1 200 OK" ? asked.answered : asked.dropped);
    }
    return asked;
}

// Runs the requests from a thread while this one turns its loop, and notes the longest gap
// between two turns. With `sleeps` the loop waits for its events between turns, as an idle
// window's does, so each answer also costs the server's thread its wake-up.
void measure(benchmark::State& state, quint16 port, const QByteArray& floodHead, const QByteArray& request,
             bool sleeps = false)
{
    const int callers = int(state.range(0));
    std::unique_ptr<webtest::TrickleFlood> flood;
    if (callers > 0) {
        flood = std::make_unique<webtest::TrickleFlood>(port, floodHead, callers, 2000, 600000);
        if (!webtest::turnLoopUntil([&] { return flood->started() && flood->cut() > 0; })) {
            state.SkipWithError("the flood did not fill the room");
            return;
        }
    }
    constexpr int kRequests = 2000;
    Asked total;
    qint64 worstGapUs = 0;
    qint64 elapsedUs = 0;
    const int connectsBefore = flood ? flood->connects() : 0;
    QElapsedTimer all;
    all.start();
    const int clients = int(state.range(1));
    for (auto _ : state) {
        std::vector<Asked> asked(static_cast<size_t>(clients));
        std::atomic<int> done{0};
        QElapsedTimer clock;
        clock.start();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                asked[size_t(c)] = askInTurn(port, request, kRequests / clients);
                ++done;
                // Wakes a sleeping loop to see it.
                QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
            });
        }
        QElapsedTimer gap;
        gap.start();
        while (done < clients) {
            if (sleeps) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                continue;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            worstGapUs = std::max(worstGapUs, gap.nsecsElapsed() / 1000);
            gap.restart();
        }
        for (std::thread& thread : threads)
            thread.join();
        elapsedUs += clock.nsecsElapsed() / 1000;
        for (const Asked& a : asked) {
            total.answered += a.answered;
            total.dropped += a.dropped;
            total.worstUs = std::max(total.worstUs, a.worstUs);
        }
    }
    const double floodSeconds = double(all.nsecsElapsed()) / 1e9;
    state.counters["requests_per_s"] = double(total.answered + total.dropped) * 1e6 / double(std::max<qint64>(1, elapsedUs));
    state.counters["dropped"] = total.dropped;
    state.counters["worst_answer_ms"] = double(total.worstUs) / 1000.0;
    if (!sleeps)
        state.counters["longest_loop_gap_ms"] = double(worstGapUs) / 1000.0;
    if (flood) {
        state.counters["flood_connects_per_s"] = double(flood->connects() - connectsBefore) / floodSeconds;
        state.counters["other_account"] = flood->asOtherAccount() ? 1 : 0;
    }
}

// Heartbeats of the layout designer page.
void designerHeartbeats(benchmark::State& state, bool sleeps)
{
    QTemporaryDir dir;
    ui::LayoutDesignerBridge bridge(nullptr, [](bool, const QString&) { return QString(); });
    bridge.start(QJsonObject(), {}, dir.filePath(QStringLiteral("layout.json")));
    const QUrl url = bridge.url();
    const quint16 port = quint16(url.port());
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    measure(state, port, "GET /" + QByteArray(64, 'a') + "/heartbeat HTTP/1.1\r\n" + host + "\r\n",
            "GET " + url.path().toLatin1().replace("index.html", "heartbeat") + " HTTP/1.1\r\n" + host + "\r\n",
            sleeps);
}

void BM_DesignerHeartbeatsBesideATrickle(benchmark::State& state)
{
    designerHeartbeats(state, false);
}
BENCHMARK(BM_DesignerHeartbeatsBesideATrickle)->ArgsProduct({{0, 130}, {1, 4}})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One plain client, no flood, while the server's thread sleeps between events as an idle window's.
void BM_DesignerHeartbeatsToAnIdleWindow(benchmark::State& state)
{
    designerHeartbeats(state, true);
}
BENCHMARK(BM_DesignerHeartbeatsToAnIdleWindow)->Args({0, 1})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// State requests of the cursor bridge's token holder.
void cursorBridgeStates(benchmark::State& state, bool sleeps)
{
    ui::CursorBridgeServer::Config config;
    config.port = 0;
    config.rateLimit = 0;
    config.authTokens = {QStringLiteral("k1")};
    web::CursorBridgeHttpServer server(config);
    server.start(nullptr);
    server.publish(QStringLiteral("bench"), QStringLiteral("tessaron"), QStringLiteral("EPSG:28350"), 1, 2);
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.listeningPort()) + "\r\n";
    measure(state, server.listeningPort(), "GET /cursor/state?session_id=bench HTTP/1.1\r\n" + host + "\r\n",
            "GET /cursor/state?session_id=bench HTTP/1.1\r\n" + host + "Authorization: Bearer k1\r\n\r\n", sleeps);
}

void BM_CursorBridgeStateBesideATrickle(benchmark::State& state)
{
    cursorBridgeStates(state, false);
}
BENCHMARK(BM_CursorBridgeStateBesideATrickle)->ArgsProduct({{0, 130}, {1, 4}})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CursorBridgeStateToAnIdleWindow(benchmark::State& state)
{
    cursorBridgeStates(state, true);
}
BENCHMARK(BM_CursorBridgeStateToAnIdleWindow)->Args({0, 1})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
