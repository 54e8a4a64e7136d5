#include "web/RawHttp.h"

#include "web/viewer3d/SectionViewer3DServer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

using web::SectionViewer3DServer;
using Scene = ui::SectionViewer3DService::Scene;

namespace {

Scene threeSections()
{
    Scene scene;
    scene.crs = QStringLiteral("EPSG:28350");
    scene.projectName = QStringLiteral("Survey");
    for (int i = 0; i < 3; ++i) {
        ui::SectionViewer3DService::SceneSection section;
        section.lineId = QStringLiteral("L%1").arg(i);
        section.linePath = QStringLiteral("/survey/L%1.csv").arg(i);
        section.minS = 0, section.maxS = 100, section.minRl = -50, section.maxRl = 10;
        section.width = 4, section.height = 2;
        section.texturePng = QByteArray("png-of-section-") + QByteArray::number(i);
        section.colours = QJsonObject{{"minimum", 1}, {"maximum", 2}, {"lutRgba", "AAAA"}};
        scene.sections.append(section);
    }
    return scene;
}

// A page's WebSocket: every text message it receives, and how it was closed.
struct Page {
    explicit Page(const QString& url, const QString& origin = QString())
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString& text) { messages.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closeCode = socket.closeCode(); });
        QNetworkRequest request{QUrl(url)};
        if (!origin.isEmpty())
            request.setRawHeader("Origin", origin.toUtf8());
        socket.open(request);
    }
    bool waitForMessages(qsizetype count) { return QTest::qWaitFor([&] { return messages.size() >= count; }, 20000); }
    bool waitForClose() { return QTest::qWaitFor([&] { return closeCode >= 0; }, 20000); }
    void send(const QJsonObject& object)
    {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    QWebSocket socket;
    QList<QJsonObject> messages;
    int closeCode = -1;
};

class Viewer3DServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        token = server.pageUrl().path().section(u'/', 1, 1).toUtf8();
        host = "127.0.0.1:" + QByteArray::number(server.pagePort());
    }
    QString wsUrl() const { return QStringLiteral("ws://127.0.0.1:%1/%2").arg(server.dataPort()).arg(QString::fromLatin1(token)); }
    QByteArray get(const QByteArray& path, const QByteArray& extra = {}, const QByteArray& method = "GET")
    {
        return webtest::exchange(server.pagePort(), method + " /" + token + "/" + path + " HTTP/1.1\r\nHost: " + host
                                                        + "\r\n" + extra + "\r\n");
    }
    // A page connected and past its first scene message.
    std::unique_ptr<Page> connectedPage()
    {
        auto page = std::make_unique<Page>(wsUrl(), QStringLiteral("http://") + QString::fromLatin1(host));
        EXPECT_TRUE(page->waitForMessages(1));
        return page;
    }
    SectionViewer3DServer server;
    QByteArray token;
    QByteArray host;
};

TEST_F(Viewer3DServerTest, PageRequestsGetTheirAnswers)
{
    server.setScene(threeSections());
    ASSERT_EQ(token.size(), 64);
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray status;
        QByteArray body;  // empty: not compared
    };
    const QByteArray json404 = "{\n    \"error\": \"Unknown viewer resource.\"\n}\n";
    const QList<Case> cases{
        {"config", "GET /" + token + "/config.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 200 OK",
         "window.QIR_VIEWER_CONFIG = {\"wsUrl\":\"ws://127.0.0.1:" + QByteArray::number(server.dataPort()) + "/" + token
             + "\"};"},
        {"texture 2", "GET /" + token + "/texture/2.png?v=9 HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 200 OK",
         "png-of-section-2"},
        {"texture x", "GET /" + token + "/texture/x.png HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 404 Error",
         "{\n    \"error\": \"Unknown section texture.\"\n}\n"},
        {"texture count", "GET /" + token + "/texture/3.png HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 404 Error",
         "{\n    \"error\": \"Unknown section texture.\"\n}\n"},
        {"texture no png", "GET /" + token + "/texture/1 HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 404 Error", json404},
        {"no basemap", "GET /" + token + "/basemap.png HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 404 Error",
         "{\n    \"error\": \"No basemap available.\"\n}\n"},
        {"capital I", "GET /" + token + "/Index.html HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 404 Error", json404},
        {"head", "HEAD /" + token + "/config.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 405 Error",
         "{\n    \"error\": \"Only GET requests are supported.\"\n}\n"},
        {"post", "POST /" + token + "/config.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 405 Error", {}},
        {"localhost host", "GET /" + token + "/config.js HTTP/1.1\r\nHost: localhost:" + QByteArray::number(server.pagePort())
                               + "\r\n\r\n",
         "HTTP/1.1 403 Error", "{\n    \"error\": \"Viewer connection is not authorized.\"\n}\n"},
        {"no host", "GET /" + token + "/config.js HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Error", {}},
        {"wrong token", "GET /" + QByteArray(64, 'a') + "/config.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
         "HTTP/1.1 403 Error", {}},
        {"own origin", "GET /" + token + "/config.js HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host + "\r\n\r\n",
         "HTTP/1.1 200 OK", {}},
        {"localhost origin", "GET /" + token + "/config.js HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://localhost:"
                                 + QByteArray::number(server.pagePort()) + "\r\n\r\n",
         "HTTP/1.1 403 Error", "{\n    \"error\": \"Requests from other origins are not allowed.\"\n}\n"},
        {"http 1.0", "GET /" + token + "/config.js HTTP/1.0\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 400 Error",
         "{\n    \"error\": \"Invalid request.\"\n}\n"},
        {"two spaces", "GET  /" + token + "/config.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 400 Error", {}},
        {"header without colon", "GET /" + token + "/config.js HTTP/1.1\r\nHost: " + host + "\r\nbroken\r\n\r\n",
         "HTTP/1.1 400 Error", "{\n    \"error\": \"Invalid headers.\"\n}\n"},
        {"8193 bytes", "GET /" + token + "/config.js HTTP/1.1\r\nX: " + QByteArray(8193 - 93, 'a'), "HTTP/1.1 413 Error",
         "{\n    \"error\": \"Request headers are too large.\"\n}\n"},
    };
    for (const Case& c : cases) {
        const QByteArray answer = webtest::exchange(server.pagePort(), c.request);
        EXPECT_EQ(webtest::statusLine(answer), c.status) << c.name;
        if (!c.body.isEmpty()) {
            EXPECT_EQ(webtest::body(answer), c.body) << c.name;
        }
        EXPECT_TRUE(answer.contains("\r\nCache-Control: no-store\r\n")) << c.name;
        EXPECT_TRUE(answer.contains("\r\nContent-Security-Policy: default-src 'self'; script-src 'self'")) << c.name;
        EXPECT_TRUE(answer.contains("connect-src 'self' ws://127.0.0.1:" + QByteArray::number(server.dataPort())
                                    + "; img-src 'self' data: blob:"))
            << c.name;
    }
}

TEST_F(Viewer3DServerTest, HeadersSplitOverPacketsAndAStartTwice)
{
    // Exactly 8192 bytes without the end keep waiting; the answer comes once the head is complete.
    const QByteArray head = "GET /" + token + "/config.js HTTP/1.1\r\nHost: " + host + "\r\nX: ";
    const QByteArray filler(8192 - head.size(), 'a');
    const QByteArray answer = webtest::exchange(server.pagePort(), {head, filler, "\r\n\r\n"});
    EXPECT_EQ(webtest::statusLine(answer), "HTTP/1.1 200 OK") << "the end marker may start at 8192";
    EXPECT_EQ(webtest::statusLine(webtest::exchange(server.pagePort(), {head, filler + 'a', "\r\n\r\n"})),
              "HTTP/1.1 413 Error");
    EXPECT_EQ(webtest::statusLine(webtest::exchange(server.pagePort(), {head.left(20), head.mid(20) + "b\r\n\r\n"})),
              "HTTP/1.1 200 OK");

    const quint16 page = server.pagePort();
    const quint16 data = server.dataPort();
    const QUrl url = server.pageUrl();
    QString error;
    EXPECT_TRUE(server.start(&error));
    EXPECT_EQ(server.pagePort(), page);
    EXPECT_EQ(server.dataPort(), data);
    EXPECT_EQ(server.pageUrl(), url);

    SectionViewer3DServer other;
    ASSERT_TRUE(other.start(&error));
    EXPECT_NE(other.pageUrl().path(), url.path()) << "each service has its own token";
}

TEST_F(Viewer3DServerTest, HandshakesAndClientLimits)
{
    struct Case {
        const char* name;
        QString url;
        QString origin;
        bool accepted;
    };
    const QList<Case> cases{
        {"no origin", wsUrl(), QString(), true},
        {"page origin", wsUrl(), QStringLiteral("http://") + QString::fromLatin1(host), true},
        {"wrong token", QStringLiteral("ws://127.0.0.1:%1/%2").arg(server.dataPort()).arg(QString(64, u'b')), QString(), false},
        {"localhost origin", wsUrl(), QStringLiteral("http://localhost:%1").arg(server.pagePort()), false},
        {"localhost host", QStringLiteral("ws://localhost:%1/%2").arg(server.dataPort()).arg(QString::fromLatin1(token)),
         QString(), false},
    };
    for (const Case& c : cases) {
        Page page(c.url, c.origin);
        if (c.accepted) {
            ASSERT_TRUE(page.waitForMessages(1)) << c.name;
            EXPECT_EQ(page.messages.first().value("type").toString(), "scene") << c.name;
        } else {
            ASSERT_TRUE(page.waitForClose()) << c.name;
            EXPECT_EQ(page.closeCode, int(QWebSocketProtocol::CloseCodePolicyViolated)) << c.name;
            EXPECT_TRUE(page.messages.isEmpty()) << c.name;
        }
    }
    (void)QTest::qWaitFor([&] { return server.clientCount() == 0; }, 20000);
    ASSERT_EQ(server.clientCount(), 0);

    std::vector<std::unique_ptr<Page>> pages;
    for (int i = 0; i < SectionViewer3DServer::kMaxClients; ++i)
        pages.push_back(connectedPage());
    Page ninth(wsUrl());
    ASSERT_TRUE(ninth.waitForClose());
    EXPECT_EQ(ninth.closeCode, int(QWebSocketProtocol::CloseCodePolicyViolated));
    EXPECT_EQ(server.clientCount(), SectionViewer3DServer::kMaxClients);

    // A message over 64 KiB closes its client; the others stay.
    pages.front()->socket.sendTextMessage(QString(65 * 1024, u'x'));
    ASSERT_TRUE(pages.front()->waitForClose());
    (void)QTest::qWaitFor([&] { return server.clientCount() == SectionViewer3DServer::kMaxClients - 1; }, 20000);
    ASSERT_EQ(server.clientCount(), SectionViewer3DServer::kMaxClients - 1);
}

TEST_F(Viewer3DServerTest, CursorsFromThePage)
{
    server.setScene(threeSections());
    auto page = connectedPage();
    QSignalSpy moved(&server, &ui::SectionViewer3DService::cursorMoved);
    const double revision = double(server.revision());
    auto cursor = [&](const QJsonValue& value, double rev) {
        page->send({{"type", "cursor"}, {"revision", rev}, {"cursor", value}});
        QTest::qWait(30);
    };
    cursor(QJsonObject{{"east", 1}, {"north", 2}, {"rl", 3}}, revision - 1);
    EXPECT_EQ(moved.size(), 0);
    EXPECT_EQ(page->messages.size(), 1) << "a stale cursor gets no answer";

    struct Case {
        const char* name;
        QJsonValue cursor;
        bool accepted;
    };
    const QList<Case> cases{
        {"fractional index", QJsonObject{{"east", 1}, {"north", 2}, {"rl", 3}, {"sectionIndex", 1.5}, {"station", 4}}, false},
        {"no station", QJsonObject{{"east", 1}, {"north", 2}, {"rl", 3}, {"sectionIndex", 1}}, false},
        {"null index", QJsonObject{{"east", 1}, {"north", 2}, {"rl", 3}, {"sectionIndex", QJsonValue()}, {"station", 4}}, false},
        {"no cursor member", QJsonValue(QJsonValue::Undefined), false},
        {"free point", QJsonObject{{"east", 1}, {"north", 2}, {"rl", 3}}, true},
        {"on a section", QJsonObject{{"east", 1}, {"north", 2}, {"rl", 3}, {"sectionIndex", 1}, {"station", 4}}, true},
    };
    for (const Case& c : cases) {
        const qsizetype before = page->messages.size();
        moved.clear();
        if (c.cursor.isUndefined())
            page->send({{"type", "cursor"}, {"revision", revision}});
        else
            cursor(c.cursor, revision);
        // The server's answer: a move, or an error back to the page.
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.accepted ? !moved.isEmpty() : page->messages.size() > before; }, 20000))
            << c.name;
        if (c.accepted) {
            ASSERT_EQ(moved.size(), 1) << c.name;
            EXPECT_EQ(page->messages.size(), before) << c.name;
        } else {
            EXPECT_EQ(moved.size(), 0) << c.name;
            ASSERT_TRUE(page->waitForMessages(before + 1)) << c.name;
            EXPECT_EQ(page->messages.last(), (QJsonObject{{"type", "error"}, {"message", "Invalid 3D cursor position."}}))
                << c.name;
        }
    }
    const auto payload = moved.first().first().value<CursorPayload>();
    EXPECT_EQ(payload.kind, int(CursorSource::SectionViewer3D));
    EXPECT_EQ(payload.sourcePath, "/survey/L1.csv");
    EXPECT_EQ(payload.station, 4);

    // Another page's null cursor does nothing; closing the owner clears the 3D cursor once.
    auto other = connectedPage();
    moved.clear();
    other->send({{"type", "cursor"}, {"revision", revision}, {"cursor", QJsonValue()}});
    QTest::qWait(30);
    EXPECT_EQ(moved.size(), 0);
    page->socket.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return moved.size() == 1; }, 20000));
    const auto cleared = moved.first().first().value<CursorPayload>();
    EXPECT_TRUE(std::isnan(cleared.east) && std::isnan(cleared.station) && cleared.sourcePath.isEmpty());
}

TEST_F(Viewer3DServerTest, SectionActivations)
{
    server.setScene(threeSections());
    auto page = connectedPage();
    QSignalSpy activated(&server, &ui::SectionViewer3DService::sectionActivated);
    const double revision = double(server.revision());
    const QString stale = "The selected 3D section is out of date or invalid. Try again after the scene refreshes.";
    const QString outside = "The selected point is outside the 3D section.";
    struct Case {
        double revision, index, station, rl;
        QString error;  // empty: accepted
    };
    const QList<Case> cases{
        {revision, 2, 100, 10, {}},      {revision, 2, 0, -50, {}},       {revision, 2, 100.01, 10, outside},
        {revision, 2, 50, 10.5, outside}, {revision - 1, 2, 50, 0, stale}, {revision, 3, 50, 0, stale},
        {revision, 0.5, 50, 0, stale},
    };
    for (const Case& c : cases) {
        const qsizetype before = page->messages.size();
        activated.clear();
        page->send({{"type", "activateSection"}, {"revision", c.revision}, {"sectionIndex", c.index}, {"station", c.station},
                    {"rl", c.rl}});
        if (c.error.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return activated.size() == 1; }, 20000)) << c.index << " " << c.station;
            EXPECT_EQ(activated.first().at(0).toString(), "/survey/L2.csv");
        } else {
            ASSERT_TRUE(page->waitForMessages(before + 1)) << c.station;
            EXPECT_EQ(page->messages.last().value("message").toString(), c.error) << c.station << " " << c.rl;
        }
    }
}

TEST_F(Viewer3DServerTest, UpdatesCarryOnlyWhatChanged)
{
    Scene scene = threeSections();
    ui::SectionViewer3DService::DigitisedSurface surface;
    surface.surfaceIndex = 4;
    surface.name = QStringLiteral("Base");
    scene.digitising = {surface};
    scene.drillColour = QStringLiteral("#ff0000");
    scene.drillTraces = {{QStringLiteral("DH1"), QJsonArray{QJsonArray{1, 2, 3}}}};
    server.setScene(scene);
    auto page = connectedPage();
    const double revision = double(server.revision());
    auto next = [&](qsizetype count) {
        (void)page->waitForMessages(count);
        QTest::qWait(40);  // room for a message too many
        QCoreApplication::processEvents();
        return page->messages.size() == count ? page->messages.last() : QJsonObject{{"unexpected", page->messages.size()}};
    };

    QList<QJsonObject> colours;
    for (const auto& s : scene.sections)
        colours.append(s.colours);
    colours[1].insert("minimum", 1.5);
    server.setColours(colours);
    EXPECT_EQ(next(2), (QJsonObject{{"type", "colours"}, {"revision", revision},
                                    {"sections", QJsonArray{QJsonObject{{"sectionIndex", 1},
                                                                        {"colours", QJsonObject{{"minimum", 1.5}, {"maximum", 2}}}}}}}));
    server.setColours(colours);
    EXPECT_EQ(next(2).value("type").toString(), "colours") << "unchanged colours send nothing";

    server.setDrilling(scene.drillTraces, QStringLiteral("#00ff00"));
    EXPECT_EQ(next(3), (QJsonObject{{"type", "drilling"}, {"revision", revision}, {"drilling", QJsonObject{{"colour", "#00ff00"}}}}));

    ui::SectionViewer3DService::DigitisedLine line;
    line.linePath = QStringLiteral("/survey/L2.csv");
    line.lineName = QStringLiteral("L2");
    line.lineIndex = 2;
    line.colour = QStringLiteral("#123456");
    server.updateDigitisingLine(4, line);
    next(3);  // an empty line that is not stored sends nothing
    line.paths = QJsonArray{QJsonArray{QJsonArray{1, 2, 3, 4}}};
    server.updateDigitisingLine(4, line);
    EXPECT_EQ(next(4).value("line").toObject(),
              (QJsonObject{{"lineId", "L2"}, {"lineIndex", 2}, {"sectionIndex", 2}, {"colour", "#123456"}, {"paths", line.paths}}));
    line.paths = QJsonArray();
    server.updateDigitisingLine(4, line);
    EXPECT_EQ(next(5).value("line").toObject().value("paths").toArray(), QJsonArray()) << "a stored line is removed";
    server.updateDigitisingLine(9, line);
    next(5);

    server.setVerticalExaggeration(0);
    server.setVerticalExaggeration(-2);
    next(5);
    server.setVerticalExaggeration(1.0);
    EXPECT_EQ(next(6), (QJsonObject{{"type", "view"}, {"verticalExaggeration", 1.0}})) << "unchanged still broadcast";

    // The window's cursor reaches the page as a cursor message, once per change.
    CursorPayload cursor;
    cursor.east = 10, cursor.north = 20;
    server.setCursor(cursor, true);
    EXPECT_EQ(next(7), (QJsonObject{{"type", "cursor"}, {"revision", revision},
                                    {"cursor", QJsonObject{{"east", 10}, {"north", 20}, {"onSurface", true}, {"rl", QJsonValue()}}}}));
    server.setCursor(cursor, true);
    next(7);
    server.setCursor(cursor, false);  // no elevation, not on the surface: no cursor
    EXPECT_EQ(next(8).value("cursor"), QJsonValue());
    page->send({{"type", "requestScene"}});
    ASSERT_TRUE(page->waitForMessages(9));
    const QJsonObject again = page->messages.last();
    EXPECT_EQ(again.value("drilling").toObject().value("colour").toString(), "#00ff00") << "updates change the stored scene";
    EXPECT_EQ(again.value("sections").toArray().at(1).toObject().value("colours").toObject().value("minimum").toDouble(), 1.5);
}

TEST(Viewer3DSceneMessage, ScenesAsDocuments)
{
    SectionViewer3DServer server;
    const QJsonObject empty = QJsonDocument::fromJson(server.sceneMessage()).object();
    EXPECT_EQ(empty, (QJsonObject{{"type", "scene"},
                                  {"revision", 0},
                                  {"crs", ""},
                                  {"projectName", ""},
                                  {"origin", QJsonObject{{"east", 0}, {"north", 0}, {"rl", 0}}},
                                  {"verticalExaggeration", 1},
                                  {"sections", QJsonArray()},
                                  {"drilling", QJsonObject{{"colour", ""}, {"holes", QJsonArray()}}},
                                  {"basemap", QJsonValue()},
                                  {"vectors", QJsonArray()},
                                  {"digitising", QJsonArray()},
                                  {"cursor", QJsonValue()}}));

    Scene scene = threeSections();
    scene.basemapPng = "png";
    scene.topoWidth = 1;
    scene.topoHeight = 2;
    server.setScene(scene);
    QJsonObject message = QJsonDocument::fromJson(server.sceneMessage()).object();
    EXPECT_EQ(message.value("basemap"), QJsonValue()) << "one terrain column";
    EXPECT_EQ(message.value("sections").toArray().at(2).toObject(),
              (QJsonObject{{"lineId", "L2"},
                           {"sectionIndex", 2},
                           {"colours", scene.sections.at(2).colours},
                           {"textureUrl", "texture/2.png?v=1"},
                           {"texture", QJsonObject{{"minS", 0}, {"maxS", 100}, {"minRl", -50}, {"maxRl", 10}, {"width", 4}, {"height", 2}}},
                           {"dataRange", QJsonObject{{"min", 0}, {"max", 0}}},
                           {"stations", QJsonArray()}}));

    scene.topoWidth = 2;
    scene.topoMinEast = std::nan("");
    scene.topoRls = QJsonArray{1, QJsonValue(), 3, 4};
    server.setScene(scene);
    message = QJsonDocument::fromJson(server.sceneMessage()).object();
    EXPECT_EQ(message.value("basemap").toObject(),
              (QJsonObject{{"url", "basemap.png?v=2"},
                           {"minEast", QJsonValue()},
                           {"maxEast", 0},
                           {"minNorth", 0},
                           {"maxNorth", 0},
                           {"opacity", 1},
                           {"demName", ""},
                           {"topo", QJsonObject{{"width", 2}, {"height", 2}, {"rls", scene.topoRls}}}}));
}

// A section's text is what the compact writer makes of the whole object, the scene build's
// station text spliced in unchanged; the page reads both alike.
TEST(Viewer3DSceneMessage, SectionTextKeepsTheStationTextWhole)
{
    Scene scene = threeSections();
    const QJsonArray track{QJsonObject{{"east", 500000.25}, {"north", 7000000.5}, {"rl", 12.5}, {"s", 0}},
                           QJsonObject{{"east", 500010.75}, {"north", 7000001}, {"s", 10.125}}};
    ui::SectionViewer3DService::SceneSection& section = scene.sections[1];
    section.stations = QJsonDocument(track).toJson(QJsonDocument::Compact);
    section.stationCount = 2;
    section.lineId = QStringLiteral("L\"1\" é");
    section.dataMin = 0.001, section.dataMax = std::nan("");

    const QJsonObject whole{{"lineId", section.lineId},
                            {"sectionIndex", 1},
                            {"colours", section.colours},
                            {"textureUrl", "texture/1.png?v=7"},
                            {"texture", QJsonObject{{"minS", 0}, {"maxS", 100}, {"minRl", -50}, {"maxRl", 10}, {"width", 4}, {"height", 2}}},
                            {"dataRange", QJsonObject{{"min", 0.001}, {"max", QJsonValue()}}},
                            {"stations", track}};
    EXPECT_EQ(SectionViewer3DServer::sectionJson(section, 1, 7), QJsonDocument(whole).toJson(QJsonDocument::Compact));

    SectionViewer3DServer server;
    server.setScene(scene);
    const QJsonArray sections = QJsonDocument::fromJson(server.sceneMessage()).object().value("sections").toArray();
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections.at(1).toObject().value("stations").toArray(), track);
    EXPECT_EQ(sections.at(0).toObject().value("stations").toArray(), QJsonArray());
}

// The page's files are all served, and the page's only inline script, its import map, is allowed
// by the hash in the policy; the markup has no inline handlers or styles.
TEST_F(Viewer3DServerTest, ThePageAndItsLibrariesAreServedUnderThePolicy)
{
    const QByteArray page = get("index.html");
    ASSERT_EQ(webtest::statusLine(page), "HTTP/1.1 200 OK");
    const QByteArray html = webtest::body(page);
    const QRegularExpression importMap(QStringLiteral(R"(<script type="importmap">(.*?)</script>)"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = importMap.match(QString::fromUtf8(html));
    ASSERT_TRUE(match.hasMatch());
    const QByteArray hash = QCryptographicHash::hash(match.captured(1).toUtf8(), QCryptographicHash::Sha256).toBase64();
    const QByteArray policy = page.mid(page.indexOf("Content-Security-Policy: "));
    EXPECT_TRUE(policy.left(policy.indexOf("\r\n")).contains("script-src 'self' 'sha256-" + hash + "'"))
        << policy.left(policy.indexOf("\r\n")).constData();

    const QString markup = QString::fromUtf8(html);
    EXPECT_EQ(markup.count(QStringLiteral("<script")), 3);  // the import map, config.js, viewer.js
    EXPECT_EQ(markup.count(QRegularExpression(QStringLiteral(R"(<script(?![^>]*\bsrc=)(?![^>]*type="importmap"))"))), 0);
    EXPECT_FALSE(markup.contains(QRegularExpression(QStringLiteral(R"(\s(on[a-z]+|style)\s*=)"))));

    const QList<QPair<QByteArray, QByteArray>> files{
        {"viewer.js", "text/javascript"},         {"viewer-math.js", "text/javascript"},
        {"coverage-worker.js", "text/javascript"},
        {"styles.css", "text/css"},               {"app-icon.svg", "image/svg+xml"},
        {"three.module.min.js", "text/javascript"}, {"three.core.min.js", "text/javascript"},
        {"OrbitControls.js", "text/javascript"},  {"three.license.txt", "text/plain"},
    };
    for (const auto& [name, type] : files) {
        const QByteArray answer = get(name);
        EXPECT_EQ(webtest::statusLine(answer), "HTTP/1.1 200 OK") << name.constData();
        EXPECT_TRUE(answer.contains("Content-Type: " + type)) << name.constData();
        EXPECT_FALSE(webtest::body(answer).isEmpty()) << name.constData();
    }
    EXPECT_TRUE(webtest::body(get("three.license.txt")).contains("The MIT License"));
}

// A paused data channel closes the pages' connections and answers none until resumed; then the
// same address serves the scene again.
TEST_F(Viewer3DServerTest, APausedDataChannelTakesPagesBackOnResume)
{
    server.setScene(threeSections());
    auto first = connectedPage();
    server.pauseDataChannel();
    ASSERT_TRUE(first->waitForClose());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.clientCount() == 0; }, 20000));

    Page waiting(wsUrl(), QStringLiteral("http://") + QString::fromLatin1(host));
    QTest::qWait(200);
    EXPECT_TRUE(waiting.messages.isEmpty());
    server.resumeDataChannel();
    ASSERT_TRUE(waiting.waitForMessages(1));
    EXPECT_EQ(waiting.messages.first().value("type").toString(), "scene");
    EXPECT_EQ(waiting.messages.first().value("sections").toArray().size(), 3);
}


TEST_F(Viewer3DServerTest, AClientFrameWithoutAMaskClosesWithAProtocolError)
{
    server.setScene(threeSections());
    const QByteArray text = R"({"type":"cursor","revision":1,"cursor":null})";
    QByteArray mask("\x11\x22\x33\x44", 4);
    QByteArray masked = text;
    for (qsizetype i = 0; i < masked.size(); ++i)
        masked[i] = char(masked[i] ^ mask[i % 4]);
    const QByteArray maskedFrame = QByteArray("\x81") + char(0x80 | text.size()) + mask + masked;
    const QByteArray bareFrame = QByteArray("\x81") + char(text.size()) + text;
    struct Case {
        const char* name;
        QList<QByteArray> pieces;  // after the handshake
        bool closed;
    };
    const QList<Case> cases{
        {"masked", {maskedFrame}, false},
        {"unmasked", {bareFrame}, true},
        {"unmasked after a masked one", {maskedFrame + bareFrame}, true},
        {"header split", {maskedFrame, bareFrame.left(1), bareFrame.mid(1)}, true},
        {"unmasked ping", {QByteArray("\x89\x00", 2)}, true},
    };
    for (const Case& c : cases) {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, server.dataPort());
        ASSERT_TRUE(raw.waitForConnected(20000)) << c.name;
        raw.write("GET /" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.dataPort())
                  + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n");
        QByteArray got;
        ASSERT_TRUE(QTest::qWaitFor([&] { got += raw.readAll(); return got.contains("\"type\":\"scene\""); }, 20000)) << c.name;
        got.clear();
        for (const QByteArray& piece : c.pieces) {
            raw.write(piece);
            raw.flush();
            QTest::qWait(10);
        }
        const bool closed = QTest::qWaitFor([&] {
            got += raw.readAll();
            return raw.state() == QAbstractSocket::UnconnectedState;
        }, c.closed ? 20000 : 300);
        got += raw.readAll();
        EXPECT_EQ(closed, c.closed) << c.name;
        if (c.closed)
            EXPECT_TRUE(got.endsWith(QByteArray("\x88\x02\x03\xea", 4))) << c.name << ": " << got.toHex().constData();
        else
            EXPECT_FALSE(got.contains(QByteArray("\x88\x02", 2))) << c.name;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.clientCount() == 0; }, 20000));
}

TEST_F(Viewer3DServerTest, CallersWithoutTheTokenNeitherFillMemoryNorLockThePageOut)
{
    server.setHeadDeadlineMs(400);
    const QByteArray page = "GET /" + token + "/config.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    // Large uploads: refused at their heads, their bodies never read.
    const QByteArray upload = "POST /" + QByteArray(64, 'a') + "/config.js HTTP/1.1\r\nHost: " + host
        + "\r\nContent-Length: " + QByteArray::number(31 << 20) + "\r\n\r\n";
    for (const QByteArray& head : {upload, "GET /" + token + "/config.js HTTP/1.1\r\nHost: " + host
                                               + "\r\nContent-Length: " + QByteArray::number(31 << 20) + "\r\n\r\n"}) {
        const qint64 before = webtest::residentBytes();
        qint64 peak = before;
        webtest::Uploads uploads(server.pagePort(), head, 32, 31 << 20);
        int asked = 0, answered = 0;
        QElapsedTimer clock;
        clock.start();
        while (!uploads.done() && clock.elapsed() < 20000) {
            peak = std::max(peak, webtest::residentBytes());
            answered += webtest::statusLine(webtest::exchange(server.pagePort(), page)) == "HTTP/1.1 200 OK" ? 1 : 0;
            ++asked;
        }
        uploads.join();
        EXPECT_EQ(uploads.connected(), 32);
        EXPECT_LT(std::max(peak, webtest::residentBytes()) - before, 64 << 20);
        EXPECT_LT(uploads.sent(), 32 * (8LL << 20));
        EXPECT_EQ(answered, asked);
    }
    // A flood of token-less requests and more idle connections than the server keeps for them.
    auto idle = webtest::idleConnections(server.pagePort(), 2 * SectionViewer3DServer::kMaxConnections);
    webtest::Flood flood(server.pagePort(), "GET /" + QByteArray(64, 'a') + "/config.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
                         100, 10);
    const webtest::AskedMeanwhile asked = webtest::askWhile(flood, server.pagePort(), page);
    ASSERT_GE(asked.statuses.size(), 5);
    EXPECT_EQ(asked.statuses.count("HTTP/1.1 200 OK"), asked.statuses.size()) << asked.statuses.join(", ").constData();
    EXPECT_EQ(flood.statuses().count("HTTP/1.1 403 Error"), 100);
    EXPECT_TRUE(QTest::qWaitFor([&] { return webtest::stillConnected(idle) == 0; }, 20000));
}

// Callers without the token, each sending a byte of its head every 2 ms from another account and
// connecting again at once whenever it is cut, keep more connections open than the server holds
// for them: every request of the page (its configuration, a section texture) is answered.
TEST_F(Viewer3DServerTest, EveryPageRequestIsAnsweredThroughAReconnectingTrickleOfCallers)
{
    server.setScene(threeSections());
    const webtest::ThroughATrickle through = webtest::askThroughATrickle(
        server.pagePort(), "GET /" + QByteArray(64, 'a') + "/config.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
        "GET /" + token + "/config.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
        "GET /" + token + "/texture/0.png HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "/" + token + "/");
    ASSERT_TRUE(through.floodFull) << "the flood fills the room for callers without the token";
    EXPECT_EQ(through.asked, 12);
    EXPECT_EQ(through.answered, through.asked) << through.summary.constData();
    EXPECT_GT(through.cutMeanwhile, 0);
    std::cout << through.figures.constData() << std::endl;
}

// Callers of another account that never send a byte, each connecting again at once when cut,
// keep the pending pool full beside a busy loop on every core: every request of the page sent
// whole in one write is answered, alone or as the first of a pipelined pair.
TEST_F(Viewer3DServerTest, EveryWholeRequestIsAnsweredThroughAnIdleFloodThatFillsThePool)
{
    const QByteArray config = "GET /" + token + "/config.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    const QByteArray pair = webtest::exchange(server.pagePort(), config + config);
    EXPECT_EQ(webtest::statusLine(pair), "HTTP/1.1 200 OK");
    EXPECT_TRUE(webtest::body(pair).startsWith("window.QIR_VIEWER_CONFIG = ")) << pair.constData();
    EXPECT_EQ(pair.count("HTTP/1.1 "), 1) << pair.constData();
    const webtest::ThroughAnIdleFlood through =
        webtest::askThroughAnIdleFlood(server.pagePort(), {config, config + config}, 2000);
    webtest::expectEveryRightRequestAnswered(through, 4000);
}

}  // namespace
