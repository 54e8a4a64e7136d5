// The shared cursor and the cursor bridge in the program's own window on a generated survey.
#include "SurveyWindowFixture.h"
#include "core/DataModel.h"
#include "core/GuiStallMonitor.h"
#include "core/PerfLog.h"
#include "common/Screenshot.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/widgets/CursorServices.h"
#include "mainwindow/widgets/LinePlotWindowView.h"
#include "mainwindow/widgets/ProfileWindowView.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "views/lineplot/widgets/LinePlotWindow.h"
#include "views/widgets/ProfileWindow.h"
#include "web/CursorBridgeHttpServer.h"
#include "web/RawHttp.h"
#include "web/widgets/CursorStateBus.h"
#include "web/widgets/LinkedCursorOverlay.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QThread>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <iostream>
#include <thread>

namespace shelltest {

namespace {

QWidget* overlayOf(QWidget* plot)
{
    return plot->findChild<ui::LinkedCursorOverlay*>(QStringLiteral("LinkedCursorOverlay"), Qt::FindDirectChildrenOnly);
}

void moveOver(QWidget* plot, QPoint at)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(plot->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(plot, &event);
}

}  // namespace

class LinkedCursorWindowTest : public SurveyWindowTest {
protected:
    MainWindow* openWithViews()
    {
        MainWindow* window = openSurveyFolder(makeSurvey(3, 150), QSize(1400, 900));
        window->viewFeeds().ensureProfileWindow();
        window->viewFeeds().ensureLinePlotWindow();
        if (auto* lineView = qobject_cast<mainwindow::LinePlotWindowView*>(window->viewFeeds().linePlotWindow()))
            plotNorthing(lineView->linePlotWindow());
        pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
        services = dynamic_cast<mainwindow::CursorServices*>(window->neighbours().cursor.get());
        EXPECT_TRUE(pipeline && services);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !pipeline->plots().isEmpty() && pipeline->plots().first().renderedLine >= 0; },
                                    20000));
        // Zoomed to the shown line's stations; the other views follow.
        const core::ProjectDataset& dataset = window->dataModel()->dataset();
        const int active = int(dataset.linePaths().indexOf(window->viewFeeds().profileLinePath()));
        if (ProfileWindow* w = profile(window); w && active >= 0) {
            const QList<core::Station>& stations = dataset.lines.at(active).stations;
            w->setStationRange(stations.first().station, stations.last().station);
            emit w->stationRangeChanged(stations.first().station, stations.last().station);
        }
        EXPECT_TRUE(waitForIdle(window));
        return window;
    }

    static ProfileWindow* profile(MainWindow* window)
    {
        auto* view = qobject_cast<mainwindow::ProfileWindowView*>(window->viewFeeds().profileWindow());
        return view ? view->profileWindow() : nullptr;
    }

    struct Bridge {
        MainWindow* window = nullptr;
        web::CursorBridgeHttpServer* server = nullptr;
        QStringList texts;  // of the message Tools > Cursor Bridge showed
        QByteArray token;   // the session's, from that message
    };
    // The window with its views, and Tools > Cursor Bridge turned on as a user does it, on a port
    // of the system's choice and publishing while not active (offscreen windows never are).
    Bridge openWithTheBridge()
    {
        Bridge bridge;
        qputenv("TESSARON_CURSOR_BRIDGE_PORT", "0");
        qputenv("TESSARON_CURSOR_BRIDGE_PUBLISH_ACTIVE_ONLY", "0");
        bridge.window = openWithViews();
        qunsetenv("TESSARON_CURSOR_BRIDGE_PUBLISH_ACTIVE_ONLY");
        testsupport::actOnModals({[&bridge](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                bridge.texts = {box->text(), box->informativeText()};
                QMetaObject::invokeMethod(box, [box] { box->done(0); }, Qt::QueuedConnection);
            }
        }});
        QAction* action = bridge.window->cursorBridge().cursorBridgeAction();
        EXPECT_TRUE(action && action->isEnabled());
        if (action)
            action->trigger();
        qunsetenv("TESSARON_CURSOR_BRIDGE_PORT");
        bridge.server = dynamic_cast<web::CursorBridgeHttpServer*>(bridge.window->cursorBridge().cursorBridgeServer());
        const QString marker = QStringLiteral("Access token for this session: ");
        const QString informative = bridge.texts.value(1);
        bridge.token = informative.mid(informative.indexOf(marker) + marker.size()).trimmed().toUtf8();
        return bridge;
    }

    // A position with map coordinates from the window, as a map hover sends it to the bridge.
    void publishAStation(MainWindow* window) const
    {
        const auto& line = window->dataModel()->dataset().lines.at(0);
        CursorPayload payload;
        payload.kind = int(CursorSource::PlanMap);
        payload.station = line.stations.at(10).station;
        payload.east = line.stations.at(10).easting;
        payload.north = line.stations.at(10).northing;
        services->publishCursor(*window, payload);
    }

    mainwindow::SectionPipeline* pipeline = nullptr;
    mainwindow::CursorServices* services = nullptr;
};

// The pointer over the profile: a cross there, and the line at the same screen x over the line
// plot and the section; the window handles the position once.
TEST_F(LinkedCursorWindowTest, APointerOverTheProfileShowsTheLineInTheOtherViews)
{
    MainWindow* window = openWithViews();
    ASSERT_TRUE(services);
    const ui::WorkspaceCursorView profileView = profile(window)->cursorView();
    QWidget* plot = profileView.widgets().value(0);
    ASSERT_NE(plot, nullptr);
    QSignalSpy changed(services->bus(), &CursorStateBus::cursorChanged);
    const QRectF area = profileView.plotRect(plot);
    const QPoint at(int(area.left() + area.width() * 0.4), int(area.center().y()));
    moveOver(plot, at);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().value<CursorPayload>().kind, int(CursorSource::Profile));
    EXPECT_FALSE(changed.first().first().value<CursorPayload>().sourcePath.isEmpty());

    const int globalX = plot->mapToGlobal(at).x();
    auto* own = static_cast<ui::LinkedCursorOverlay*>(overlayOf(plot));
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->isVisible() && own->sourceMode);
    QList<QWidget*> others;
    auto* lineView = qobject_cast<mainwindow::LinePlotWindowView*>(window->viewFeeds().linePlotWindow());
    ASSERT_NE(lineView, nullptr);
    others += lineView->linePlotWindow()->cursorView().widgets();
    others.append(pipeline->plots().first().raster);
    int shown = 0;
    for (QWidget* other : others) {
        auto* overlay = static_cast<ui::LinkedCursorOverlay*>(overlayOf(other));
        if (!overlay || !overlay->isVisible())
            continue;
        ++shown;
        EXPECT_FALSE(overlay->sourceMode);
        EXPECT_EQ(overlay->width(), 17);
        EXPECT_EQ(overlay->mapToGlobal(overlay->point).x(), globalX) << other->objectName().toStdString();
    }
    EXPECT_GE(shown, 2) << "the line plot and the section";
    EXPECT_TRUE(overlayOf(pipeline->plots().first().raster) && overlayOf(pipeline->plots().first().raster)->isVisible());
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-linked-cursor-over-profile"));
}

// A hover over a section reaches the window once, after the section pacing, as a section cursor.
TEST_F(LinkedCursorWindowTest, ASectionHoverReachesTheWindowOnce)
{
    openWithViews();
    ASSERT_TRUE(services);
    heatmap::CdiRasterWidget* raster = pipeline->plots().first().raster;
    ASSERT_TRUE(services->hasViewOfKind(int(CursorSource::Section)));
    QSignalSpy changed(services->bus(), &CursorStateBus::cursorChanged);
    const QRectF area = raster->viewportMetrics().plotRect;
    moveOver(raster, area.center().toPoint());
    moveOver(raster, area.center().toPoint() + QPoint(3, 0));
    EXPECT_TRUE(changed.isEmpty()) << "held for the pacing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 20000));
    QTest::qWait(50);
    ASSERT_EQ(changed.size(), 1);
    const auto payload = changed.first().first().value<CursorPayload>();
    EXPECT_EQ(payload.kind, int(CursorSource::Section));
    EXPECT_DOUBLE_EQ(payload.station, raster->mapToData(area.center().toPoint() + QPoint(3, 0)).x()) << "the latest";
    EXPECT_FALSE(payload.lineName.isEmpty());
}

// Tools > Cursor Bridge starts the real server: health answers, a foreign host is refused, and the
// window's cursor reaches the state endpoint with the session token.
TEST_F(LinkedCursorWindowTest, TheToolsEntryStartsTheBridge)
{
    const Bridge bridge = openWithTheBridge();
    MainWindow* window = bridge.window;
    web::CursorBridgeHttpServer* server = bridge.server;
    ASSERT_EQ(bridge.texts.value(0), "Cursor Bridge enabled.");
    ASSERT_NE(server, nullptr);
    const quint16 port = server->listeningPort();
    ASSERT_NE(port, 0);

    const QByteArray health = webtest::exchange(port, "GET /cursor/health HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n");
    EXPECT_EQ(webtest::statusLine(health), "HTTP/1.1 200 OK");
    EXPECT_TRUE(health.contains("\r\nCache-Control: no-store\r\n"));
    EXPECT_EQ(webtest::body(health), R"({"service":"tessaron-cursor","status":"ok","version":1})");
    EXPECT_EQ(webtest::statusLine(webtest::exchange(
                  port, "GET /cursor/health HTTP/1.1\r\nHost: evil.example:" + QByteArray::number(port) + "\r\n\r\n")),
              "HTTP/1.1 403 Error");

    const QByteArray token = bridge.token;
    ASSERT_EQ(token.size(), 64);
    const QByteArray session = window->cursorBridge().cursorBridgeSessionId().toUtf8();
    auto state = [&] {
        return webtest::exchange(port, "GET /cursor/state?session_id=" + session + " HTTP/1.1\r\nAuthorization: Bearer "
                                           + token + "\r\n\r\n");
    };
    EXPECT_EQ(webtest::statusLine(state()), "HTTP/1.1 204 No Content");
    EXPECT_EQ(webtest::statusLine(webtest::exchange(port, "GET /cursor/state?session_id=" + session + " HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 401 Error");

    // A position with map coordinates from the window reaches the bridge.
    publishAStation(window);
    const QByteArray stored = state();
    if (server->counters().publishSuccess > 0) {
        EXPECT_EQ(webtest::statusLine(stored), "HTTP/1.1 200 OK");
        EXPECT_TRUE(webtest::body(stored).contains("\"type\":\"cursor_update\""));
    } else {
        ADD_FAILURE() << "nothing published: skips " << server->counters().skipNoCrs << " "
                      << server->counters().skipInvalidCrs << " attempts " << server->counters().publishAttempts;
    }
    window->cursorBridge().setCursorBridgeEnabled(false);
    EXPECT_EQ(window->cursorBridge().cursorBridgeServer(), nullptr);
}

// Another account's callers without the token, each trickling a byte of its head every 2 ms and
// reconnecting at once when cut, meet the bridge the window turned on: while the window's thread
// is held (a long paint), their connections are still taken, read and cut, and the token
// holder's request sent meanwhile waits only for the window; afterwards the Tools menu opens and
// every token request is answered.
TEST_F(LinkedCursorWindowTest, AReconnectingTrickleOfAnotherAccountNeverWaitsOnTheWindow)
{
    const Bridge bridge = openWithTheBridge();
    MainWindow* window = bridge.window;
    web::CursorBridgeHttpServer* server = bridge.server;
    ASSERT_EQ(bridge.texts.value(0), "Cursor Bridge enabled.");
    ASSERT_NE(server, nullptr);
    publishAStation(window);
    ASSERT_GT(server->counters().publishSuccess, 0);
    const quint16 port = server->listeningPort();
    const QByteArray token = bridge.token;
    ASSERT_EQ(token.size(), 64);
    const QByteArray session = window->cursorBridge().cursorBridgeSessionId().toUtf8();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const QByteArray state = "GET /cursor/state?session_id=" + session + " HTTP/1.1\r\n" + host
        + "Authorization: Bearer " + token + "\r\n\r\n";

    webtest::TrickleFlood flood(port, "GET /cursor/state?session_id=" + session + " HTTP/1.1\r\n" + host + "\r\n", 130);
    ASSERT_TRUE(webtest::turnLoopUntil([&] { return flood.started() && flood.cut() > 0; }));

    // The window's thread does nothing else until the flood has been cut many more times.
    const int cutBefore = flood.cut();
    webtest::PageRequests meanwhile(port, state, state, 1, {}, 0);
    QElapsedTimer held;
    held.start();
    while (flood.cut() < cutBefore + 1000 && held.elapsed() < webtest::kLoadedWaitMs)
        QThread::msleep(1);
    const int cutWhileHeld = flood.cut() - cutBefore;
    EXPECT_GE(cutWhileHeld, 1000) << "the flood was cut " << cutWhileHeld << " times while the window was held";
    EXPECT_TRUE(webtest::turnLoopUntil([&] { return meanwhile.done(); }));
    meanwhile.join();
    EXPECT_EQ(meanwhile.answered(), int(meanwhile.asked().size())) << meanwhile.summary().constData();

    QMenu* tools = nullptr;
    for (QAction* entry : window->menuBar()->actions()) {
        if (entry->menu() && entry->menu()->actions().contains(window->cursorBridge().cursorBridgeAction()))
            tools = entry->menu();
    }
    ASSERT_NE(tools, nullptr);
    QElapsedTimer opening;
    opening.start();
    tools->popup(window->mapToGlobal(QPoint(40, 40)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tools->isVisible(); }, webtest::kLoadedWaitMs));
    std::cout << "Tools menu shown after " << opening.elapsed() << " ms beside the flood" << std::endl;
    testsupport::saveScreenshot(tools, QStringLiteral("mainwindow-tools-menu-beside-a-bridge-flood"));
    tools->hide();

    webtest::PageRequests page(port, state, "GET /cursor/debug HTTP/1.1\r\n" + host + "Authorization: Bearer " + token
                                             + "\r\n\r\n", 10, "Bearer " + token + "\r\n");
    EXPECT_TRUE(webtest::turnLoopUntil([&] { return page.done(); }, 4 * webtest::kLoadedWaitMs));
    page.join();
    EXPECT_EQ(page.answered(), int(page.asked().size())) << page.summary().constData();
    EXPECT_GT(flood.cut(), cutBefore);
    EXPECT_TRUE(flood.asOtherAccount() || ::geteuid() != 0);
    flood.stop();
    window->cursorBridge().setCursorBridgeEnabled(false);
}

namespace {

// The "app.gui.stall" rows of a perf log longer than `ms`, and the longest one's length.
QByteArrayList stallsOver(const QString& csv, double ms, double* longest)
{
    QByteArrayList over;
    QFile log(csv);
    if (!log.open(QIODevice::ReadOnly))
        return {"no perf log " + csv.toUtf8()};
    while (!log.atEnd()) {
        const QByteArray line = log.readLine().trimmed();
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() > 5 && fields[2] == "app.gui.stall") {
            *longest = std::max(*longest, fields[4].toDouble());
            if (fields[4].toDouble() > ms)
                over.append(line);
        }
    }
    return over;
}

}  // namespace

// A thousand callers of another account that the bridge cuts before their first byte (they
// never send one, and connect again at once when cut) meet the bridge the window turned on for
// two minutes while the token holder asks as a page does:
// every request is answered, and the stall watch of the window's thread never sees it go 100 ms
// without a turn (it does see a thread held on purpose).
TEST_F(LinkedCursorWindowTest, ATrickleCutBeforeItsFirstByteNeverHoldsTheWindow)
{
    const Bridge bridge = openWithTheBridge();
    MainWindow* window = bridge.window;
    web::CursorBridgeHttpServer* server = bridge.server;
    ASSERT_NE(server, nullptr);
    publishAStation(window);
    const quint16 port = server->listeningPort();
    const QByteArray token = bridge.token;
    ASSERT_EQ(token.size(), 64);
    const QByteArray session = window->cursorBridge().cursorBridgeSessionId().toUtf8();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const QByteArray bearer = "Authorization: Bearer " + token + "\r\n";
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("flood.csv"));
    const QString held = dir.filePath(QStringLiteral("held.csv"));
    const perf::GuiStallMonitor monitor;
    perf::setPerfCsvPath(csv);
    {
        webtest::TrickleFlood flood(port, {}, 1000, 2000, 150000);
        ASSERT_TRUE(webtest::turnLoopUntil([&] { return flood.started() && flood.cut() > 0; }));
        const int cutBefore = flood.cut();
        // 400 state requests 0.3 s apart and a debug request every 2 s: two minutes.
        webtest::PageRequests page(port, "GET /cursor/state?session_id=" + session + " HTTP/1.1\r\n" + host + bearer + "\r\n",
                                   "GET /cursor/debug HTTP/1.1\r\n" + host + bearer + "\r\n", 400, "Bearer " + token + "\r\n");
        EXPECT_TRUE(webtest::turnLoopUntil([&] { return page.done(); }, 200000));
        page.join();
        EXPECT_EQ(page.answered(), int(page.asked().size())) << page.summary().constData();
        EXPECT_GT(flood.cut() - cutBefore, 10000) << "the flood was cut throughout";
        EXPECT_TRUE(flood.asOtherAccount() || ::geteuid() != 0);
        std::cout << "flood connections cut meanwhile: " << flood.cut() - cutBefore << std::endl;
        flood.stop();
    }
    perf::setPerfCsvPath(held);
    QTimer::singleShot(0, [] { QThread::msleep(250); });
    webtest::turnLoopUntil([] { return false; }, 500);
    perf::setPerfCsvPath(QString());
    double longest = 0;
    const QByteArrayList overLimit = stallsOver(csv, 100, &longest);
    std::cout << "longest stall of the window's thread beside the flood: " << longest << " ms" << std::endl;
    EXPECT_TRUE(overLimit.isEmpty()) << overLimit.join('\n').constData();
    double heldFor = 0;
    EXPECT_EQ(stallsOver(held, 200, &heldFor).size(), 1) << "the watch sees a thread held 250 ms";
    window->cursorBridge().setCursorBridgeEnabled(false);
}

}  // namespace shelltest
