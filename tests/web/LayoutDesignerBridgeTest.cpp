#include "RawHttp.h"

#include "report/LayoutFile.h"
#include "report/SectionMapLayout.h"
#include "web/HttpConnections.h"
#include "web/LayoutDesignerBridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <numeric>

using ui::LayoutDesignerBridge;
using webtest::body;
using webtest::exchange;
using webtest::statusLine;

namespace {

QJsonObject defaultLayout()
{
    QByteArray bytes;
    EXPECT_TRUE(ui::readLayoutFileBytes(QStringLiteral(":/layout-designer/default-layout.json"), &bytes, nullptr));
    return QJsonDocument::fromJson(bytes).object();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString errorOf(const QByteArray& answer)
{
    return QJsonDocument::fromJson(body(answer)).object().value(QStringLiteral("error")).toString();
}

class LayoutDesignerBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        layoutPath = dir.filePath(QStringLiteral("layout.json"));
        QString error;
        ASSERT_TRUE(bridge.start(defaultLayout(), QJsonObject{{QStringLiteral("theme"), QJsonObject{}}}, layoutPath, &error))
            << error.toStdString();
    }

    quint16 port() const { return quint16(bridge.url().port()); }
    QByteArray prefix() const { return bridge.url().path().section(u'/', 1, 1).toLatin1(); }
    QByteArray host() const { return "Host: 127.0.0.1:" + QByteArray::number(port()) + "\r\n"; }

    QByteArray get(const QByteArray& path, const QByteArray& extra = {})
    {
        return exchange(port(), "GET /" + prefix() + '/' + path + " HTTP/1.1\r\n" + host() + extra + "\r\n");
    }

    QByteArray post(const QByteArray& path, const QByteArray& content, const QByteArray& type = "application/json",
                    const QByteArray& extra = {})
    {
        return exchange(port(), "POST /" + prefix() + '/' + path + " HTTP/1.1\r\n" + host() + "Content-Type: " + type
                                    + "\r\nContent-Length: " + QByteArray::number(content.size()) + "\r\n" + extra
                                    + "\r\n" + content);
    }

    QTemporaryDir dir;
    QString layoutPath;
    QString answerPath;
    std::function<void()> whileDialogOpen;
    LayoutDesignerBridge bridge{nullptr, [this](bool, const QString&) {
                                    if (whileDialogOpen)
                                        whileDialogOpen();
                                    return answerPath;
                                }};
};

TEST_F(LayoutDesignerBridgeTest, ServesPageScriptsAndHeartbeatUnderTheToken)
{
    const QByteArray heartbeat = get("heartbeat");
    EXPECT_EQ(statusLine(heartbeat), "HTTP/1.1 200 OK");
    EXPECT_EQ(body(heartbeat), "{\"connected\":true}");
    EXPECT_TRUE(heartbeat.contains("Content-Security-Policy: default-src 'self'; script-src 'self';"));

    const QByteArray page = get("index.html");
    EXPECT_TRUE(page.contains("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(body(page).contains("<script src=\"app.js\""));
    EXPECT_TRUE(get("layout.schema.json").contains("Content-Type: application/json"));
    EXPECT_TRUE(body(get("schema.js")).startsWith("window.QIR_LAYOUT_SCHEMA = {"));

    const QByteArray context = body(get("context.js"));
    EXPECT_FALSE(context.contains('\n'));
    EXPECT_TRUE(context.contains(";window.QIR_LAYOUT_DESIGNER_INFO = {"));
    EXPECT_TRUE(context.contains("\"nativeBridge\":true"));
    EXPECT_TRUE(context.contains("\"layoutName\":\"layout.json\""));
}

TEST_F(LayoutDesignerBridgeTest, RefusesRequestsOutsideItsRules)
{
    const QByteArray token = prefix();
    const QByteArray okHost = host();
    struct Case {
        const char* what;
        QByteArray request;
        QByteArray status;
        QString error;
    };
    const QList<Case> cases{
        {"query string", "GET /" + token + "/index.html?x=1 HTTP/1.1\r\n" + okHost + "\r\n", "404",
         "Unknown designer resource."},
        {"letter case", "GET /" + token + "/Index.html HTTP/1.1\r\n" + okHost + "\r\n", "404",
         "Unknown designer resource."},
        {"wrong token", "GET /" + QByteArray(64, 'a') + "/heartbeat HTTP/1.1\r\n" + okHost + "\r\n", "403",
         "Designer connection is not authorized."},
        {"wrong host", "GET /" + token + "/heartbeat HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port()) + "\r\n\r\n",
         "403", "Designer connection is not authorized."},
        {"no host", "GET /" + token + "/heartbeat HTTP/1.1\r\n\r\n", "403", "Designer connection is not authorized."},
        {"foreign origin", "GET /" + token + "/heartbeat HTTP/1.1\r\n" + okHost + "Origin: http://evil.example\r\n\r\n",
         "403", "Requests from other origins are not allowed."},
        {"two content types",
         "POST /" + token + "/open HTTP/1.1\r\n" + okHost + "Content-Type: application/json\r\ncontent-TYPE: x\r\n\r\n",
         "400", "Duplicate headers."},
        {"chunked", "GET /" + token + "/heartbeat HTTP/1.1\r\n" + okHost + "Transfer-Encoding: chunked\r\n\r\n", "400",
         "Chunked requests are not supported."},
        {"text body", "POST /" + token + "/save HTTP/1.1\r\n" + okHost + "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}",
         "400", "Invalid designer operation."},
        {"unknown post", "POST /" + token + "/delete HTTP/1.1\r\n" + okHost + "Content-Type: application/json\r\n\r\n",
         "400", "Invalid designer operation."},
        {"other method", "PUT /" + token + "/save HTTP/1.1\r\n" + okHost + "Content-Type: application/json\r\n\r\n", "400",
         "Invalid designer operation."},
        {"get with body", "GET /" + token + "/heartbeat HTTP/1.1\r\n" + okHost + "Content-Length: 1\r\n\r\nx", "400",
         "Unexpected request body."},
        {"too long", "POST /" + token + "/save HTTP/1.1\r\n" + okHost + "Content-Type: application/json\r\nContent-Length: 33554433\r\n\r\n",
         "413", "Layout exceeds the 32 MB limit."},
        {"not http/1.1", "GET /" + token + "/heartbeat HTTP/1.0\r\n" + okHost + "\r\n", "400", "Invalid request."},
        {"header without name", "GET /" + token + "/heartbeat HTTP/1.1\r\n" + okHost + ": x\r\n\r\n", "400",
         "Invalid headers."},
        {"huge head", "GET /" + token + "/heartbeat HTTP/1.1\r\n" + okHost + "X: " + QByteArray(9000, 'a') + "\r\n\r\n",
         "413", "Request headers are too large."},
    };
    for (const Case& c : cases) {
        const QByteArray answer = exchange(port(), c.request);
        EXPECT_EQ(statusLine(answer).mid(9, 3), c.status) << c.what;
        EXPECT_EQ(errorOf(answer), c.error) << c.what;
        EXPECT_TRUE(body(answer).contains("\n    \"error\"")) << c.what << ": errors are indented";
    }
    EXPECT_FALSE(QFileInfo::exists(layoutPath));
}

TEST_F(LayoutDesignerBridgeTest, LargestBodyIsAwaitedAndAnIncompleteOneTimesOut)
{
    bridge.setRequestTimeoutMs(300);
    const QByteArray head = "POST /" + prefix() + "/save HTTP/1.1\r\n" + host() + "Content-Type: application/json\r\n";
    // Accepted: the bridge waits for the body, then drops the silent connection without an answer.
    EXPECT_EQ(exchange(port(), head + "Content-Length: 33554432\r\n\r\n{", 2000), QByteArray());
    EXPECT_EQ(exchange(port(), head + "Content-Length: 3\r\n\r\n{}", 2000), QByteArray());
}

TEST_F(LayoutDesignerBridgeTest, SecondStartRefusesTheOldTokenAndKeepsThePort)
{
    const QByteArray oldToken = prefix();
    const quint16 oldPort = port();
    ASSERT_TRUE(bridge.start(defaultLayout(), {}, layoutPath));
    EXPECT_EQ(port(), oldPort);
    EXPECT_NE(prefix(), oldToken);
    EXPECT_EQ(prefix().size(), 64);
    const QByteArray old = exchange(port(), "GET /" + oldToken + "/heartbeat HTTP/1.1\r\n" + host() + "\r\n");
    EXPECT_EQ(statusLine(old), "HTTP/1.1 403 Error");
    EXPECT_EQ(errorOf(old), "Designer connection is not authorized.");
    EXPECT_EQ(statusLine(get("heartbeat")), "HTTP/1.1 200 OK");
}

TEST_F(LayoutDesignerBridgeTest, StartNeedsAPathAndNoOpenDialog)
{
    const QString refused = QStringLiteral(
        "Select a layout path and finish any open file dialog before launching Designer.");
    QString error;
    EXPECT_FALSE(bridge.start(defaultLayout(), {}, QStringLiteral("   "), &error));
    EXPECT_EQ(error, refused);

    whileDialogOpen = [&] { EXPECT_FALSE(bridge.start(defaultLayout(), {}, layoutPath, &error)); };
    post("open", "{}");
    EXPECT_EQ(error, refused);
}

TEST_F(LayoutDesignerBridgeTest, WhileADialogIsOpenHeartbeatsAreServedAndOperationsRefused)
{
    QByteArray second, heartbeat;
    whileDialogOpen = [&] {
        second = post("save-as", QJsonDocument(defaultLayout()).toJson());
        heartbeat = get("heartbeat");
    };
    QSignalSpy changed(&bridge, &LayoutDesignerBridge::layoutPathChanged);
    const QByteArray cancelled = post("open", "{}");
    EXPECT_EQ(body(cancelled), "{\"cancelled\":true}");
    EXPECT_EQ(statusLine(second), "HTTP/1.1 409 Error");
    EXPECT_EQ(errorOf(second), "Another designer operation is in progress.");
    EXPECT_EQ(body(heartbeat), "{\"connected\":true}");
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(bridge.layoutPath(), layoutPath);
    EXPECT_FALSE(bridge.operationPending());
}

TEST_F(LayoutDesignerBridgeTest, SaveWritesIndentedAndServesTheSavedLayout)
{
    QJsonObject layout = defaultLayout();
    QJsonObject report = layout.value(QStringLiteral("reportData")).toObject();
    report.insert(QStringLiteral("project"), QStringLiteral("Saved project"));
    layout.insert(QStringLiteral("reportData"), report);
    QSignalSpy changed(&bridge, &LayoutDesignerBridge::layoutPathChanged);

    const QByteArray answer = post("save", QJsonDocument(layout).toJson(QJsonDocument::Compact),
                                   "application/json; charset=utf-8");
    ASSERT_EQ(statusLine(answer), "HTTP/1.1 200 OK") << body(answer).constData();
    const QJsonObject reply = QJsonDocument::fromJson(body(answer)).object();
    EXPECT_EQ(reply.value(QStringLiteral("path")).toString(), layoutPath);
    EXPECT_EQ(reply.value(QStringLiteral("name")).toString(), QStringLiteral("layout.json"));
    EXPECT_EQ(reply.value(QStringLiteral("layout")).toObject(), layout);
    EXPECT_TRUE(body(answer).contains("\n    \"layout\""));

    EXPECT_EQ(readFile(layoutPath), QJsonDocument(layout).toJson(QJsonDocument::Indented));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().toString(), layoutPath);
    EXPECT_TRUE(body(get("context.js")).contains("\"project\":\"Saved project\""));

    // Save As to another file, then open it back through the dialog.
    answerPath = dir.filePath(QStringLiteral("copy.json"));
    EXPECT_EQ(statusLine(post("save-as", QJsonDocument(layout).toJson())), "HTTP/1.1 200 OK");
    EXPECT_EQ(bridge.layoutPath(), answerPath);
    const QJsonObject opened = QJsonDocument::fromJson(body(post("open", "{}"))).object();
    EXPECT_EQ(opened.value(QStringLiteral("layout")).toObject(), layout);
    EXPECT_EQ(opened.value(QStringLiteral("name")).toString(), QStringLiteral("copy.json"));
}

TEST_F(LayoutDesignerBridgeTest, RefusedLayoutsLeaveFileAndStateAlone)
{
    ASSERT_EQ(statusLine(post("save", QJsonDocument(defaultLayout()).toJson())), "HTTP/1.1 200 OK");
    const QByteArray before = readFile(layoutPath);

    QJsonObject layout = defaultLayout();
    QJsonArray items = layout.value(QStringLiteral("items")).toArray();
    QJsonObject second = items.at(1).toObject();
    second.insert(QStringLiteral("id"), items.at(0).toObject().value(QStringLiteral("id")));
    items.replace(1, second);
    layout.insert(QStringLiteral("items"), items);
    ui::SectionMapLayout parsed;
    QString parserMessage;
    ASSERT_FALSE(ui::parseSectionMapLayout(layout, &parsed, &parserMessage));

    const QByteArray duplicate = post("save", QJsonDocument(layout).toJson());
    EXPECT_EQ(statusLine(duplicate), "HTTP/1.1 400 Error");
    EXPECT_EQ(errorOf(duplicate), parserMessage);
    EXPECT_EQ(errorOf(post("save", "[1]")), QStringLiteral("Invalid layout JSON."));
    EXPECT_EQ(readFile(layoutPath), before);

    // A folder where the file must go: the save fails, nothing changes.
    answerPath = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QByteArray failed = post("save-as", QJsonDocument(defaultLayout()).toJson());
    EXPECT_EQ(statusLine(failed), "HTTP/1.1 500 Error");
    EXPECT_TRUE(errorOf(failed).startsWith(QStringLiteral("Cannot save layout: ")));
    EXPECT_EQ(bridge.layoutPath(), layoutPath);

    // Opening a file that is not a layout.
    answerPath = dir.filePath(QStringLiteral("bad.json"));
    QFile bad(answerPath);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QJsonDocument(layout).toJson());
    bad.close();
    const QByteArray open = post("open", "{}");
    EXPECT_EQ(statusLine(open), "HTTP/1.1 500 Error");
    EXPECT_EQ(errorOf(open), parserMessage);
    EXPECT_EQ(bridge.layoutPath(), layoutPath);

    // Opening a file over 32 MB (sparse, so the test writes nothing) is refused before it is read.
    answerPath = dir.filePath(QStringLiteral("huge.json"));
    QFile huge(answerPath);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(32 * 1024 * 1024 + 1));
    huge.close();
    const QByteArray oversized = post("open", "{}");
    EXPECT_EQ(statusLine(oversized), "HTTP/1.1 500 Error");
    EXPECT_EQ(errorOf(oversized), QStringLiteral("Layout exceeds the 32 MB limit."));
    EXPECT_EQ(bridge.layoutPath(), layoutPath);
}

TEST_F(LayoutDesignerBridgeTest, CallersWithoutTheTokenSendNoBodyIntoMemory)
{
    constexpr qint64 kUpload = 31 * 1024 * 1024;
    const QByteArray rest = "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(kUpload) + "\r\n\r\n";
    struct Case {
        const char* what;
        QByteArray head;
    };
    const QList<Case> cases{
        {"wrong token", "POST /" + QByteArray(64, 'a') + "/save HTTP/1.1\r\n" + host() + rest},
        {"foreign host", "POST /" + prefix() + "/save HTTP/1.1\r\nHost: evil.example:" + QByteArray::number(port()) + "\r\n" + rest},
        {"foreign origin", "POST /" + prefix() + "/save HTTP/1.1\r\n" + host() + "Origin: http://evil.example\r\n" + rest},
    };
    for (const Case& c : cases) {
        const qint64 before = webtest::residentBytes();
        qint64 peak = before;
        int asked = 0;
        int answered = 0;
        webtest::Uploads uploads(port(), c.head, 32, kUpload);
        QElapsedTimer clock;
        clock.start();
        while (!uploads.done() && clock.elapsed() < 20000) {
            peak = std::max(peak, webtest::residentBytes());
            answered += statusLine(get("heartbeat")) == "HTTP/1.1 200 OK" ? 1 : 0;
            ++asked;
        }
        uploads.join();
        peak = std::max(peak, webtest::residentBytes());
        EXPECT_EQ(uploads.connected(), 32) << c.what;
        // Each refused at its head: a body never gets past the kernel's and the socket's buffers.
        EXPECT_LT(peak - before, 64 * 1024 * 1024) << c.what << ": grew " << (peak - before) / 1048576 << " MB";
        EXPECT_LT(uploads.sent(), 32 * 8 * 1048576LL) << c.what;
        EXPECT_GT(asked, 0) << c.what;
        EXPECT_EQ(answered, asked) << c.what << ": the page's heartbeats are answered meanwhile";
        std::cout << c.what << ": memory grew " << (peak - before) / 1024 << " KiB, " << uploads.sent() / 1024
                  << " KiB taken by the kernel" << std::endl;
    }
    EXPECT_FALSE(QFileInfo::exists(layoutPath));
}

// The pool of connections that have not passed the gate is full when one more caller connects
// while the server has not yet read a heartbeat that arrived before it (held unread through the
// seam, as a busy loop would leave it): the newcomer goes beyond the pool instead of pushing out
// the heartbeat or a caller sending its head, and every heartbeat is answered.
TEST_F(LayoutDesignerBridgeTest, AHeartbeatNotYetReadIsNeverPushedOutByANewcomer)
{
    constexpr int kSlow = web::HttpConnections::kMaxPending - 1;
    struct Case {
        const char* what;
        bool heartbeatFirst;
        bool slowHeadsUnread;  // held too
    };
    const QList<Case> cases{
        {"after slow heads, each read", false, false},
        {"before slow heads, none read", true, true},
    };
    auto* connections = bridge.findChild<web::HttpConnections*>();
    ASSERT_NE(connections, nullptr);
    const QByteArray heartbeat = "GET /" + prefix() + "/heartbeat HTTP/1.1\r\n" + host() + "\r\n";
    for (const Case& c : cases) {
        // Asked on the connections' thread.
        QMutex asked;
        QSet<qintptr> heldSet;
        QSet<qintptr> readSet;
        std::atomic<bool> holding{true};
        connections->setReadHold([&](qintptr descriptor, const QByteArray& arrived) {
            const bool isHeartbeat = arrived.startsWith(heartbeat);
            const bool hold = holding && (isHeartbeat || c.slowHeadsUnread);
            const QMutexLocker lock(&asked);
            (hold ? heldSet : readSet).insert(descriptor);
            return hold;
        });
        struct Count {
            QMutex& mutex;
            QSet<qintptr>& set;
            qsizetype size() const
            {
                const QMutexLocker lock(&mutex);
                return set.size();
            }
        };
        const Count held{asked, heldSet};
        const Count read{asked, readSet};
        struct Page {
            QTcpSocket socket;
            QByteArray answer;
        };
        std::vector<std::unique_ptr<Page>> pages;
        const auto ask = [&] {
            pages.push_back(std::make_unique<Page>());
            Page* page = pages.back().get();
            QObject::connect(&page->socket, &QTcpSocket::readyRead, &page->socket,
                             [page] { page->answer += page->socket.readAll(); });
            // Sent at once, as the page does: the bytes wait in the system for the server.
            page->socket.connectToHost(QHostAddress::LocalHost, port());
            if (page->socket.waitForConnected(webtest::kLoadedWaitMs)) {
                page->socket.write(heartbeat);
                page->socket.flush();
            }
        };
        if (c.heartbeatFirst) {
            ask();
            ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 1; }, webtest::kLoadedWaitMs)) << c.what;
        }
        auto slow = webtest::idleConnections(port(), kSlow);
        for (const auto& socket : slow) {
            socket->write("GET /");
            socket->flush();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() + read.size() == kSlow + (c.heartbeatFirst ? 1 : 0); },
                                    webtest::kLoadedWaitMs))
            << c.what;
        if (!c.heartbeatFirst) {
            ask();
            ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 1; }, webtest::kLoadedWaitMs)) << c.what;
        }
        ASSERT_EQ(connections->open(), kSlow + 1) << c.what << ": the pool is full";
        // The newcomer, a heartbeat of its own: the held ones are read once it has arrived.
        holding = false;
        ask();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return std::all_of(pages.cbegin(), pages.cend(), [](const auto& p) {
                return p->socket.state() == QAbstractSocket::UnconnectedState;
            });
        }, webtest::kLoadedWaitMs)) << c.what;
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(statusLine(pages[i]->answer), "HTTP/1.1 200 OK") << c.what << ", heartbeat " << i;
        // No slow head is pushed out for them: the pool holds one more until the heartbeat is read.
        EXPECT_EQ(webtest::stillConnected(slow), kSlow) << c.what;
        connections->setReadHold({});
        slow.clear();
        EXPECT_TRUE(QTest::qWaitFor([&] { return connections->open() == 0; }, webtest::kLoadedWaitMs)) << c.what;
    }
}

TEST_F(LayoutDesignerBridgeTest, IdleAndFloodingCallersNeitherLockThePageOutNorStay)
{
    bridge.setHeadDeadlineMs(400);
    webtest::Flood flood(port(), "GET /" + QByteArray(64, 'a') + "/heartbeat HTTP/1.1\r\n" + host() + "\r\n", 100, 10);
    const webtest::AskedMeanwhile asked =
        webtest::askWhile(flood, port(), "GET /" + prefix() + "/heartbeat HTTP/1.1\r\n" + host() + "\r\n");
    EXPECT_EQ(asked.statuses.count("HTTP/1.1 200 OK"), asked.statuses.size()) << asked.statuses.join(", ").constData();
    EXPECT_EQ(flood.statuses().count("HTTP/1.1 403 Error"), 100);
    std::cout << "heartbeats under the flood: " << asked.latenciesUs.size() << ", median "
              << asked.latenciesUs.at(asked.latenciesUs.size() / 2) << " us, worst " << asked.latenciesUs.constLast()
              << " us" << std::endl;

    auto idle = webtest::idleConnections(port(), 2 * LayoutDesignerBridge::kMaxConnections);
    QTest::qWait(20);
    EXPECT_EQ(statusLine(get("heartbeat")), "HTTP/1.1 200 OK");
    // A head that is never finished counts as idle too.
    auto partial = webtest::idleConnections(port(), 1);
    partial.front()->write("GET /" + prefix() + "/heartbeat HTTP/1.1\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return webtest::stillConnected(idle) + webtest::stillConnected(partial) == 0; },
                                webtest::kLoadedWaitMs));
    EXPECT_EQ(statusLine(get("heartbeat")), "HTTP/1.1 200 OK");
}

// Whom a newcomer cuts once the room for callers that have not shown the token is full: the
// page's request, begun before the others or shown to carry the token, is kept and answered.
TEST_F(LayoutDesignerBridgeTest, ANewcomerPastTheRoomCutsACallerBeforeThePage)
{
    constexpr int kRoom = 2 * web::HttpConnections::kMaxPending;
    const QByteArray line = "GET /" + prefix() + "/heartbeat HTTP/1.1\r\n";
    const QList<webtest::PastTheRoom> cases{
        {"callers shown to lack the token go before a head begun earlier", "GET /",
         "GET /" + QByteArray(64, 'a') + "/heartbeat HTTP/1.1\r\n", kRoom - 1, false, line.mid(5) + host() + "\r\n"},
        {"callers that sent nothing past the grace go before a head begun earlier", "GET /", {}, kRoom - 1, true,
         line.mid(5) + host() + "\r\n"},
        {"a head that shows the token is kept however old its last byte", line, "GET /", kRoom, false,
         host() + "\r\n"},
    };
    auto* connections = bridge.findChild<web::HttpConnections*>();
    ASSERT_NE(connections, nullptr);
    for (const webtest::PastTheRoom& c : cases)
        EXPECT_EQ(webtest::playPastTheRoom(*connections, port(), c), "HTTP/1.1 200 OK") << c.what;
}

// The page's connection was taken while it had sent nothing; its whole head then waits in the
// system while the server's loop is busy (a long paint) past the grace, and newcomers come first
// once it turns: what arrived is read before anyone is cut, so the heartbeat is answered.
TEST_F(LayoutDesignerBridgeTest, AHeadWaitingInTheSystemIsReadBeforeANewcomerCutsAnyone)
{
    constexpr int kSenders = 2 * web::HttpConnections::kMaxPending - 1;
    auto* connections = bridge.findChild<web::HttpConnections*>();
    ASSERT_NE(connections, nullptr);
    bridge.setHeadDeadlineMs(3 * webtest::kLoadedWaitMs);
    std::atomic<int> reads{0};
    connections->setReadHold([&](qintptr, const QByteArray&) {
        ++reads;
        return false;
    });
    auto senders = webtest::idleConnections(port(), kSenders);
    for (const auto& sender : senders) {
        sender->write("GET /");
        sender->flush();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads >= kSenders; }, webtest::kLoadedWaitMs));
    const int page = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = webtest::loopback(port());
    ASSERT_EQ(::connect(page, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connections->open() == kSenders + 1; }, webtest::kLoadedWaitMs));
    connections->setReadHold({});

    // The connections' loop stands still from here; once it goes on, it meets the newcomer first.
    QSemaphore release;
    connections->standStillUntil(release);
    const QByteArray heartbeat = "GET /" + prefix() + "/heartbeat HTTP/1.1\r\n" + host() + "\r\n";
    ASSERT_EQ(::send(page, heartbeat.constData(), size_t(heartbeat.size()), MSG_NOSIGNAL), heartbeat.size());
    const int newcomer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(newcomer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QThread::msleep(2 * web::HttpConnections::kIdleGraceMs);
    release.release();

    webtest::AnswerReader reader(page);
    EXPECT_TRUE(webtest::turnLoopUntil([&] { return reader.closed(); }));
    EXPECT_EQ(statusLine(reader.answer()), "HTTP/1.1 200 OK");
    ::close(page);
    ::close(newcomer);
    senders.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return connections->open() == 0; }, webtest::kLoadedWaitMs));
}

// Many callers wait in the system while the connections' loop stands still, the page's heartbeat
// behind them: however many wait, one turn takes no more than a batch of them, so the loop turns
// (and serves every server on it) between batches, and the heartbeat is answered.
TEST_F(LayoutDesignerBridgeTest, NoTurnTakesMoreThanABatchOfTheCallersWaiting)
{
    constexpr int kWaiting = 5 * web::HttpConnections::kNewcomersPerTurn;
    auto* connections = bridge.findChild<web::HttpConnections*>();
    ASSERT_NE(connections, nullptr);
    bridge.setHeadDeadlineMs(3 * webtest::kLoadedWaitMs);
    std::mutex turnsMutex;
    std::vector<int> turns;
    connections->setTurnWatch([&](int taken) {
        const std::lock_guard lock(turnsMutex);
        turns.push_back(taken);
    });
    const auto takenSoFar = [&] {
        const std::lock_guard lock(turnsMutex);
        return std::accumulate(turns.cbegin(), turns.cend(), 0);
    };
    QSemaphore release;
    connections->standStillUntil(release);
    const sockaddr_in address = webtest::loopback(port());
    std::vector<int> waiting;
    for (int i = 0; i < kWaiting; ++i) {
        waiting.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::connect(waiting.back(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    const int page = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(page, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const QByteArray heartbeat = "GET /" + prefix() + "/heartbeat HTTP/1.1\r\n" + host() + "\r\n";
    ASSERT_EQ(::send(page, heartbeat.constData(), size_t(heartbeat.size()), MSG_NOSIGNAL), heartbeat.size());
    release.release();

    webtest::AnswerReader reader(page);
    EXPECT_TRUE(webtest::turnLoopUntil([&] { return reader.closed() && takenSoFar() == kWaiting + 1; }));
    EXPECT_EQ(statusLine(reader.answer()), "HTTP/1.1 200 OK");
    {
        const std::lock_guard lock(turnsMutex);
        EXPECT_LE(*std::max_element(turns.cbegin(), turns.cend()), web::HttpConnections::kNewcomersPerTurn)
            << "newcomers a turn took: " << ::testing::PrintToString(turns);
    }
    connections->setTurnWatch({});
    ::close(page);
    for (const int fd : waiting)
        ::close(fd);
    EXPECT_TRUE(QTest::qWaitFor([&] { return connections->open() == 0; }, webtest::kLoadedWaitMs));
}

// Callers without the token, each sending a byte of its head every 2 ms from another account and
// connecting again at once whenever it is cut, keep more connections open than the server holds
// for them: every heartbeat and every save the page asks meanwhile is answered, also one whose
// first write ends with the token, or inside it once most of it has come.
TEST_F(LayoutDesignerBridgeTest, EveryPageRequestIsAnsweredThroughAReconnectingTrickleOfCallers)
{
    const QByteArray layout = QJsonDocument(defaultLayout()).toJson(QJsonDocument::Compact);
    for (const QByteArray& shownUpTo : {"/" + prefix() + "/", "/" + prefix().left(48)}) {
        const webtest::ThroughATrickle through = webtest::askThroughATrickle(
            port(), "GET /" + QByteArray(64, 'a') + "/heartbeat HTTP/1.1\r\n" + host() + "\r\n",
            "GET /" + prefix() + "/heartbeat HTTP/1.1\r\n" + host() + "\r\n",
            "POST /" + prefix() + "/save HTTP/1.1\r\n" + host() + "Content-Type: application/json\r\nContent-Length: "
                + QByteArray::number(layout.size()) + "\r\n\r\n" + layout,
            shownUpTo);
        ASSERT_NO_FATAL_FAILURE(webtest::expectEveryPageRequestAnswered(through, shownUpTo));
    }
    EXPECT_EQ(readFile(layoutPath), QJsonDocument(defaultLayout()).toJson(QJsonDocument::Indented));
}

// Two whole requests in one write: the first is answered, the connection closes after it. A
// save is written and answered with a heartbeat's head right behind its body.
TEST_F(LayoutDesignerBridgeTest, APipelinedPairIsAnsweredForItsFirstRequest)
{
    const QByteArray heartbeat = "GET /" + prefix() + "/heartbeat HTTP/1.1\r\n" + host() + "\r\n";
    const QByteArray pair = exchange(port(), heartbeat + heartbeat);
    EXPECT_EQ(statusLine(pair), "HTTP/1.1 200 OK");
    EXPECT_EQ(body(pair), R"({"connected":true})");
    EXPECT_EQ(pair.count("HTTP/1.1 "), 1) << pair.constData();

    const QByteArray layout = QJsonDocument(defaultLayout()).toJson(QJsonDocument::Compact);
    const QByteArray saved = exchange(port(), "POST /" + prefix() + "/save HTTP/1.1\r\n" + host()
                                                  + "Content-Type: application/json\r\nContent-Length: "
                                                  + QByteArray::number(layout.size()) + "\r\n\r\n" + layout + heartbeat);
    EXPECT_EQ(statusLine(saved), "HTTP/1.1 200 OK") << saved.constData();
    EXPECT_EQ(readFile(layoutPath), QJsonDocument(defaultLayout()).toJson(QJsonDocument::Indented));
}

// Callers of another account that never send a byte, each connecting again at once when cut,
// keep the pending pool full beside a busy loop on every core: every heartbeat the page sends
// whole in one write is answered, alone or as the first of a pipelined pair.
TEST_F(LayoutDesignerBridgeTest, EveryWholeRequestIsAnsweredThroughAnIdleFloodThatFillsThePool)
{
    const QByteArray heartbeat = "GET /" + prefix() + "/heartbeat HTTP/1.1\r\n" + host() + "\r\n";
    const webtest::ThroughAnIdleFlood through = webtest::askThroughAnIdleFlood(port(), {heartbeat, heartbeat + heartbeat}, 2000);
    webtest::expectEveryRightRequestAnswered(through, 4000);
}

}  // namespace
