/*
 * Holds the proxy trap, the wait loop and the fixture that compares the trap's request count
 * before and after each test.
 */
#include "TileTestSupport.h"

#include "maps/tiles/XyzTileService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QThread>

namespace tiletest {

TileTestServer& trap()
{
    // Not deleted, so the application proxy keeps pointing at a live port until the process ends.
    static TileTestServer* server = [] {
        auto* s = new TileTestServer;
        s->handler = [](const Request&) {
            Response r;
            r.status = 502;
            return r;
        };
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), s->port()));
        return s;
    }();
    return *server;
}

bool waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so it is checked at least once even with a
    // timeout of 0.
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

ui::XyzTileServer serverFor(const TileTestServer& server, const QString& id, const QString& path)
{
    ui::XyzTileServer s;
    s.id = id;
    s.name = id;
    s.url = server.base() + path;
    return s;
}

void TileTest::SetUp()
{
    // The trap is shared by all tests, so only the difference counts. This call also installs it
    // before the test's first request.
    trapBefore = int(trap().requests.size());
    ui::XyzTileService::setClockForTesting({});
}

void TileTest::TearDown()
{
    ui::XyzTileService::setClockForTesting({});
    // Lets connections already waiting reach the trap before its requests are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(int(trap().requests.size()), trapBefore) << "a request left 127.0.0.1";
}

}  // namespace tiletest
