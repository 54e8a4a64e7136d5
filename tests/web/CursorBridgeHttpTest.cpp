/*
 * Drives a real bridge server over loopback connections and checks what comes back, as whole
 * answers byte for byte, as status lines or as JSON. The servers come from two helpers that let
 * the system choose the port, so requests must be written after the listening port has been read.
 * Expected answers are put together from one shared header block, which makes header order part of
 * the contract. Server and test share one event loop, so a test that waits for its callers has to
 * keep that loop turning. The load tests surround a token holder with idle, flooding or trickling
 * callers and demand that it is still answered.
 */
#include "RawHttp.h"

#include "web/CursorBridgeHttpServer.h"
#include "web/HttpConnections.h"
#include "web/HttpRequest.h"
#include "web/LogValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

using web::CursorBridgeHttpServer;
using webtest::body;
using webtest::exchange;
using webtest::statusLine;

namespace {

// The config is taken by value, so changing its port here leaves the caller's copy as it was.
std::unique_ptr<CursorBridgeHttpServer> startedServer(ui::CursorBridgeServer::Config config = {})
{
    // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
    // real number is known only through listeningPort().
    config.port = 0;
    auto server = std::make_unique<CursorBridgeHttpServer>(config);
    QString error;
    // ASSERT_TRUE would not compile here, since it needs a function returning void. A failed start
    // is therefore reported, but the caller still receives the server and runs on.
    EXPECT_TRUE(server->start(&error)) << error.toStdString();
    return server;
}

// A started server that takes the bearer token "k1", with session "s1" published.
std::unique_ptr<CursorBridgeHttpServer> publishedTokenServer(ui::CursorBridgeServer::Config config = {})
{
    // This replaces any tokens the caller put into the config; its other fields, such as
    // rateLimit, are kept.
    config.authTokens = {QStringLiteral("k1")};
    auto server = startedServer(config);
    server->publish(QStringLiteral("s1"), QStringLiteral("tessaron-profile"), QStringLiteral("EPSG:28350"), 1.5, 2.5);
    return server;
}

// These headers are compared as bytes, so their order counts as well as their values. The closing
// blank line is included, which lets a body be appended directly. Content-Type stays outside
// because the 204 answer has none.
QByteArray fixedHeaders(int length)
{
    return "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " + QByteArray::number(length)
        + "\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n\r\n";
}

// The reason phrase depends only on the status being below 400: 200 gives "200 OK", while 404
// gives "404 Error" and not the usual "Not Found". The length is taken from the JSON bytes, so
// callers never state it.
QByteArray jsonAnswer(int status, const QByteArray& json)
{
    return "HTTP/1.1 " + QByteArray::number(status) + (status < 400 ? " OK" : " Error")
        + "\r\nContent-Type: application/json\r\n" + fixedHeaders(int(json.size())) + json;
}

// The message goes into the JSON text unescaped, so it must hold no quote or backslash.
QByteArray errorAnswer(int status, const char* message)
{
    return jsonAnswer(status, QByteArray(R"({"error":")") + message + "\"}");
}

// The keys stand in alphabetical order because QJsonObject keeps them sorted and writes them out
// that way. Any other order here would fail the byte comparison.
const QByteArray kHealth = R"({"service":"tessaron-cursor","status":"ok","version":1})";

}  // namespace

TEST(CursorBridgeHttp, RawRequestsGetExactAnswers)
{
    auto server = startedServer();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server->listeningPort()) + "\r\n";
    // The upper-case spelling shows that the host name is matched without regard to case. The port
    // must still be the server's own.
    const QByteArray localhost = "Host: LOCALHOST:" + QByteArray::number(server->listeningPort()) + "\r\n";
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray answer;
    };
    // A length of -1 or "ten" is refused like 1025, with 413, while 2 passes that check and is
    // refused by the endpoint with 400. "body never sent" announces 5 bytes and sends none, yet is
    // answered, so the refusal rests on the announced length. The two oversized rows never send a
    // blank line: 8232 bytes in all meet the head limit, 9332 bytes the limit for the whole
    // request, which therefore takes precedence. In "debug bad session" the id decodes to a space,
    // x and a dollar sign.
    const QList<Case> cases{
        {"bare health", "GET /cursor/health HTTP/1.1\r\n\r\n", jsonAnswer(200, kHealth)},
        {"zero body", "GET /cursor/health HTTP/1.1\r\nContent-Length: 0\r\n\r\n", jsonAnswer(200, kHealth)},
        {"own host", "GET /cursor/health HTTP/1.1\r\n" + host + "\r\n", jsonAnswer(200, kHealth)},
        {"localhost", "GET /cursor/health HTTP/1.1\r\n" + localhost + "\r\n", jsonAnswer(200, kHealth)},
        {"query ignored", "GET /cursor/health?x=1 HTTP/1.1\r\n\r\n", jsonAnswer(200, kHealth)},
        {"post", "POST /cursor/health HTTP/1.1\r\n\r\n", errorAnswer(404, "Unknown cursor bridge endpoint.")},
        {"path case", "GET /Cursor/health HTTP/1.1\r\n\r\n", errorAnswer(404, "Unknown cursor bridge endpoint.")},
        {"http 1.0", "GET /cursor/health HTTP/1.0\r\n\r\n", errorAnswer(400, "Invalid request.")},
        {"two parts", "GET /cursor/health\r\n\r\n", errorAnswer(400, "Invalid request.")},
        {"duplicate host", "GET /cursor/health HTTP/1.1\r\nHost: a\r\nhOST: b\r\n\r\n",
         errorAnswer(400, "Duplicate request headers.")},
        {"leading colon", "GET /cursor/health HTTP/1.1\r\n: x\r\n\r\n", errorAnswer(400, "Invalid request headers.")},
        {"length 1025", "GET /cursor/health HTTP/1.1\r\nContent-Length: 1025\r\n\r\n",
         errorAnswer(413, "Request body too large.")},
        {"length -1", "GET /cursor/health HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
         errorAnswer(413, "Request body too large.")},
        {"length text", "GET /cursor/health HTTP/1.1\r\nContent-Length: ten\r\n\r\n",
         errorAnswer(413, "Request body too large.")},
        {"health body", "GET /cursor/health HTTP/1.1\r\nContent-Length: 2\r\n\r\nab",
         errorAnswer(400, "Health endpoint does not accept a request body.")},
        {"state body", "GET /cursor/state?session_id=a HTTP/1.1\r\nContent-Length: 2\r\n\r\nab",
         errorAnswer(400, "request body is not supported")},
        {"body never sent", "GET /cursor/health HTTP/1.1\r\nContent-Length: 5\r\n\r\n",
         errorAnswer(400, "Health endpoint does not accept a request body.")},
        {"two requests", "GET /cursor/health HTTP/1.1\r\n\r\nGET /cursor/health HTTP/1.1\r\n\r\n",
         jsonAnswer(200, kHealth)},
        {"head too large", "GET /cursor/health HTTP/1.1\r\nX: " + QByteArray(8200, 'a'),
         errorAnswer(413, "Request headers are too large.")},
        {"request too large", "GET /cursor/health HTTP/1.1\r\nX: " + QByteArray(9300, 'a'),
         errorAnswer(413, "Request too large.")},
        {"foreign host", "GET /cursor/health HTTP/1.1\r\nHost: evil.example:" + QByteArray::number(server->listeningPort())
                             + "\r\n\r\n",
         errorAnswer(403, "Request host is not allowed.")},
        {"other port", "GET /cursor/health HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n",
         errorAnswer(403, "Request host is not allowed.")},
        {"any origin", "GET /cursor/health HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1\r\n\r\n",
         errorAnswer(403, "Requests from other origins are not allowed.")},
        {"empty session", "GET /cursor/state?session_id= HTTP/1.1\r\n\r\n", errorAnswer(400, "session_id is required")},
        {"no session", "GET /cursor/state HTTP/1.1\r\n\r\n", errorAnswer(400, "session_id is required")},
        {"long session", "GET /cursor/state?session_id=" + QByteArray(129, 'a') + " HTTP/1.1\r\n\r\n",
         errorAnswer(400, "session_id is required")},
        {"debug bad session", "GET /cursor/debug?session_id=%20x%24 HTTP/1.1\r\n\r\n",
         errorAnswer(400, "session_id is required")},
        {"nothing stored",
         "GET /cursor/state?session_id=none HTTP/1.1\r\n\r\n", "HTTP/1.1 204 No Content\r\n" + fixedHeaders(0)},
    };
    // One server answers all rows in turn. Nothing is published to it, which the last row needs: a
    // valid session id without a stored cursor gives 204.
    for (const Case& c : cases)
        EXPECT_EQ(exchange(server->listeningPort(), c.request), c.answer) << c.name;
}

TEST(CursorBridgeHttp, HeadSplitOverPacketsIsAnsweredWhenComplete)
{
    auto server = startedServer();
    // The cuts fall inside the path, inside a header name and between the last carriage return and
    // its line feed. The end of the head is thus split over two pieces, and the server finds it
    // only by searching the collected bytes, not each piece alone.
    const QByteArray answer =
        exchange(server->listeningPort(), {"GET /cursor/he", "alth HTTP/1.1\r\nContent-", "Length: 0\r\n\r", "\n"});
    EXPECT_EQ(answer, jsonAnswer(200, kHealth));
}

TEST(CursorBridgeHttp, UnfinishedRequestIsAbortedWithoutAnswer)
{
    auto server = startedServer();
    // The request below lacks its closing blank line, so only this deadline can end the wait on
    // the server's side.
    server->setHeadDeadlineMs(100);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(exchange(server->listeningPort(), "GET /cursor/health HTTP/1.1\r\n", 3000), QByteArray());
    // An empty result alone could also come from exchange giving up after 3000 ms. Finishing in
    // under 2500 ms shows that the server cut the connection.
    EXPECT_LT(clock.elapsed(), 2500);
}

TEST(CursorBridgeHttp, DataAfterTheAnswerIsIgnored)
{
    auto server = startedServer();
    const QByteArray request = "GET /cursor/health HTTP/1.1\r\n\r\n";
    // Here the second request is a write of its own, unlike the "two requests" row above, where
    // both arrive together. Either way one answer is sent, in line with its "Connection: close".
    EXPECT_EQ(exchange(server->listeningPort(), {request, request}), jsonAnswer(200, kHealth));
}

TEST(CursorBridgeHttp, StateDebugAndBearerTokens)
{
    ui::CursorBridgeServer::Config config;
    config.authTokens = {QStringLiteral("k1"), QStringLiteral("k2")};
    // Eight requests follow, so a limit of 20 cannot interfere with the statuses checked here.
    config.rateLimit = 20;
    auto server = startedServer(config);
    const quint16 port = server->listeningPort();
    server->publish(QStringLiteral("s1"), QStringLiteral("tessaron-profile"), QStringLiteral("EPSG:28350"), 1.5, 2.5);

    // An empty auth leaves the header line out altogether, which is a different case from sending
    // the header without a token.
    auto get = [&](const QByteArray& target, const QByteArray& auth) {
        return exchange(port, "GET " + target + " HTTP/1.1\r\n" + (auth.isEmpty() ? QByteArray() : auth + "\r\n") + "\r\n");
    };
    struct Case {
        QByteArray auth;
        const char* status;
    };
    // The scheme matches in any case and extra spaces around the token are dropped, so "bEaReR  k1
    // " passes. The token itself is compared exactly: K1 is not k1. Both configured tokens are
    // accepted.
    const QList<Case> cases{{"", "HTTP/1.1 401 Error"},
                            {"Authorization: BEARER k2", "HTTP/1.1 200 OK"},
                            {"Authorization: bEaReR  k1 ", "HTTP/1.1 200 OK"},
                            {"Authorization: Basic k1", "HTTP/1.1 401 Error"},
                            {"Authorization: Bearer K1", "HTTP/1.1 401 Error"},
                            {"Authorization: Bearer", "HTTP/1.1 401 Error"}};
    for (const Case& c : cases)
        EXPECT_EQ(statusLine(get("/cursor/state?session_id=s1", c.auth)), c.status) << c.auth.constData();

    const QJsonObject envelope = QJsonDocument::fromJson(body(get("/cursor/state?session_id=s1", "Authorization: Bearer k1"))).object();
    EXPECT_EQ(envelope.value("seq").toInteger(), 1);
    EXPECT_EQ(envelope.value("type").toString(), "cursor_update");
    // 1.5 has an exact binary form, so it survives the trip through JSON text and can be compared
    // without a tolerance.
    EXPECT_EQ(envelope.value("payload").toObject().value("x").toDouble(), 1.5);

    // Without a session_id the debug endpoint does not refuse, as the state endpoint does, but
    // lists the stored sessions.
    const QJsonObject debug = QJsonDocument::fromJson(body(get("/cursor/debug", "Authorization: Bearer k1"))).object();
    EXPECT_EQ(debug.value("stored_sessions").toInt(), 1);
    EXPECT_EQ(debug.value("sessions").toArray().size(), 1);
    EXPECT_EQ(debug.value("publish_metrics").toObject().value("publish_success").toInt(), 1);

}

TEST(CursorBridgeHttp, RateLimitRefusesThe21stStateRequestButNeverHealth)
{
    ui::CursorBridgeServer::Config config;
    config.rateLimit = 20;
    auto server = startedServer(config);
    auto get = [&](const QByteArray& target) {
        return statusLine(exchange(server->listeningPort(), "GET " + target + " HTTP/1.1\r\n\r\n"));
    };
    QByteArrayList statuses;
    // No cursor is published, so an allowed request gives 204, and it uses up the budget just as a
    // 200 would.
    for (int i = 0; i < 21; ++i)
        statuses.append(get("/cursor/state?session_id=s1"));
    // Twenty 204 answers together with a 429 in last place prove that the limit neither starts
    // early nor lets one request too many through.
    EXPECT_EQ(statuses.count("HTTP/1.1 204 No Content"), 20);
    EXPECT_EQ(statuses.constLast(), "HTTP/1.1 429 Error");
    // Health is asked after the budget is spent, which shows that it is not held to the same
    // limit.
    EXPECT_EQ(get("/cursor/health"), "HTTP/1.1 200 OK");
}

TEST(CursorBridgeHttp, TokenHolderKeepsGettingAnswersThroughIdleAndFloodingCallers)
{
    ui::CursorBridgeServer::Config config;
    config.rateLimit = 20;
    auto server = publishedTokenServer(config);
    const quint16 port = server->listeningPort();
    // The deadline is longer than the one-second flood, so idle connections can still occupy
    // places while it runs. It is also short enough for the last check of this test to see them
    // cut.
    server->setHeadDeadlineMs(1500);

    // More idle connections than the server keeps for callers that have not shown a head.
    auto idle = webtest::idleConnections(port, 2 * CursorBridgeHttpServer::kMaxConnections);

    // 100 token-less requests a second, each on its own connection, for one second.
    webtest::Flood flood(port, "GET /cursor/state?session_id=s1 HTTP/1.1\r\n\r\n", 100, 10);
    const webtest::AskedMeanwhile asked =
        webtest::askWhile(flood, port, "GET /cursor/state?session_id=s1 HTTP/1.1\r\nAuthorization: Bearer k1\r\n\r\n");
    // The next check compares a count with the list's size and would hold for an empty list too,
    // so a minimum number of answers is demanded first.
    ASSERT_GE(asked.statuses.size(), 5);
    EXPECT_EQ(asked.statuses.count("HTTP/1.1 200 OK"), asked.statuses.size()) << asked.statuses.join(", ").constData();
    const QByteArrayList refused = flood.statuses();
    // The two refusals must add up to all 100 requests. A connection dropped without an answer
    // would leave the sum short.
    EXPECT_EQ(refused.count("HTTP/1.1 401 Error") + refused.count("HTTP/1.1 429 Error"), 100)
        << "every token-less caller gets its cheap refusal";
    // This is a lower bound because a flood that runs past one second can draw on a fresh budget
    // and so earn more 401 answers before the 429s begin.
    EXPECT_GE(refused.count("HTTP/1.1 401 Error"), CursorBridgeHttpServer::kUnauthorisedPerSecond);
    // The middle element is read as the median and the last as the worst, which relies on the
    // latencies being sorted in rising order.
    std::cout << "authorised requests under the flood: " << asked.latenciesUs.size() << ", median "
              << asked.latenciesUs.at(asked.latenciesUs.size() / 2) << " us, worst " << asked.latenciesUs.constLast()
              << " us" << std::endl;
    // Their own budget runs out: twice the budget and one, in waves of connections at once (a
    // loaded machine may spread the paced flood over more than a second).
    constexpr int kBurst = 2 * CursorBridgeHttpServer::kUnauthorisedPerSecond + 1;
    // A burst lasting up to a second can draw on two budgets at most. With a budget of 10, for
    // example, 21 requests could get 20 answers of 401, and the last would still have to be a 429.
    webtest::Waves burst(port, "GET /cursor/state?session_id=s1 HTTP/1.1\r\n\r\n", kBurst, 24);
    // Waiting this way turns the event loop, without which the server could not answer. Calling
    // join() first would block this thread while the burst still waits for its answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return burst.done(); }, 4 * webtest::kLoadedWaitMs));
    burst.join();
    const QByteArrayList burstRefused = burst.statuses();
    EXPECT_EQ(burstRefused.count("HTTP/1.1 401 Error") + burstRefused.count("HTTP/1.1 429 Error"), kBurst)
        << burstRefused.join(", ").constData();
    EXPECT_GT(burstRefused.count("HTTP/1.1 429 Error"), 0);
    // The idle ones are cut at their deadline.
    EXPECT_TRUE(QTest::qWaitFor([&] { return webtest::stillConnected(idle) == 0; }, webtest::kLoadedWaitMs));
}

// Whom a newcomer cuts once the room for callers that have not shown a bearer token is full: the
// token holder's head, begun before the others or whole up to its token, is kept and answered.
TEST(CursorBridgeHttp, ANewcomerPastTheRoomCutsACallerBeforeTheTokenHolder)
{
    auto server = publishedTokenServer();
    const quint16 port = server->listeningPort();
    // The connection keeper is reached as a QObject child of the server. The assertion has to stop
    // the test on null, because the pointer is dereferenced below.
    auto* connections = server->findChild<web::HttpConnections*>();
    ASSERT_NE(connections, nullptr);
    constexpr int kRoom = 2 * web::HttpConnections::kMaxPending;
    const QByteArray line = "GET /cursor/state?session_id=s1 HTTP/1.1\r\n";
    // In each row the holder's first piece and its last piece together make one whole request. In
    // the first row the holder has sent only its request line and takes up a place itself, so
    // kRoom - 1 others fill the room. In the other two it has already shown its token, and kRoom
    // others are needed. These rows lack just the blank line, and the last one spells header name
    // and scheme in lower case.
    const QList<webtest::PastTheRoom> cases{
        {"callers with a wrong token go before a head begun earlier", line,
         line + "Authorization: Bearer k2\r\n", kRoom - 1, false, "Authorization: Bearer k1\r\n\r\n"},
        {"a head whole up to its token is kept however old its last byte", line + "Authorization: Bearer k1\r\n",
         line, kRoom, false, "\r\n"},
        {"a head whole up to its token is kept in any case of its name", line + "authorization: bearer k1\r\n",
         line, kRoom, false, "\r\n"},
    };
    for (const webtest::PastTheRoom& c : cases)
        EXPECT_EQ(webtest::playPastTheRoom(*connections, port, c), "HTTP/1.1 200 OK") << c.what;
}

// A stream of about 1,000 idle connections a second fills the pool of callers that have shown no
// head many times over; a token holder whose head arrives in two pieces 50 ms apart is still
// served each time, as the newcomers push out connections that have sent nothing.
TEST(CursorBridgeHttp, ASlowlySentHeadIsServedThroughAStreamOfIdleConnections)
{
    auto server = publishedTokenServer();
    const quint16 port = server->listeningPort();

    // The flood must outlast the slow client. Ten requests with 50 ms between their pieces take at
    // least half a second, on top of the 100 ms head start below.
    webtest::IdleFlood flood(port, 1500, 1000);
    QTest::qWait(100);
    QByteArrayList statuses;
    // The loop stops when the flood ends, since a request served after that would prove nothing.
    // The size check further down then catches a run cut short.
    for (int i = 0; i < 10 && !flood.done(); ++i)
        statuses.append(webtest::statusLine(webtest::exchange(
            port, QList<QByteArray>{"GET /cursor/state?session_id=s1 HTTP/1.1\r\n",
                                    "Authorization: Bearer k1\r\n\r\n"},
            webtest::kLoadedWaitMs, 50)));
    // This has to be read before the wait below, which runs until the flood is done and would make
    // the answer false every time.
    const bool floodRanThroughout = !flood.done();
    // The server accepts only while the loop turns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return flood.done(); }, 30000));
    flood.join();
    ASSERT_TRUE(floodRanThroughout) << "the flood ended before the slow client's turns";
    EXPECT_GT(flood.connected(), 10 * int(web::HttpConnections::kMaxPending)) << "the pool filled many times over";
    // Without this check, an empty or shortened list could satisfy the comparison that follows.
    ASSERT_EQ(statuses.size(), 10);
    EXPECT_EQ(statuses.count("HTTP/1.1 200 OK"), statuses.size()) << statuses.join(", ").constData();
}

// Callers without the token, each sending a byte of its head every 2 ms from another account and
// connecting again at once whenever it is cut or answered, keep more connections open than the
// server holds for them: every state and debug request of the token holder is answered, also one
// whose first write ends with its token line, or with the token itself before the line's end.
TEST(CursorBridgeHttp, EveryTokenHolderRequestIsAnsweredThroughAReconnectingTrickleOfCallers)
{
    auto server = publishedTokenServer();
    const quint16 port = server->listeningPort();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // The value marks where the holder's first write ends, while the request as a whole stays the
    // same. In the second round the line end is still to come, so the server has to recognise the
    // token at the end of the bytes it has so far.
    for (const QByteArray& shownUpTo : {QByteArray("Bearer k1\r\n"), QByteArray("Bearer k1")}) {
        const webtest::ThroughATrickle through = webtest::askThroughATrickle(
            port, "GET /cursor/state?session_id=s1 HTTP/1.1\r\n" + host + "\r\n",
            "GET /cursor/state?session_id=s1 HTTP/1.1\r\n" + host + "Authorization: Bearer k1\r\n\r\n",
            "GET /cursor/debug HTTP/1.1\r\n" + host + "Authorization: Bearer k1\r\n\r\n", shownUpTo);
        // A fatal failure inside the helper returns only from the helper. This wrapper passes it
        // on, so the second round does not run after a failed first one.
        ASSERT_NO_FATAL_FAILURE(webtest::expectEveryPageRequestAnswered(through, shownUpTo));
    }
}

// Callers of another account that never send a byte, each connecting again at once when cut,
// keep the pending pool full beside a busy loop on every core: every state request of the token
// holder sent whole in one write is answered, alone or as the first of a pipelined pair.
TEST(CursorBridgeHttp, EveryWholeRequestIsAnsweredThroughAnIdleFloodThatFillsThePool)
{
    ui::CursorBridgeServer::Config config;
    // A limit of 0 does not refuse everything: the exchange below expects a 200. It keeps 429
    // answers from being mistaken for requests lost in the flood.
    config.rateLimit = 0;
    auto server = publishedTokenServer(config);
    const quint16 port = server->listeningPort();
    const QByteArray state = "GET /cursor/state?session_id=s1 HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nAuthorization: Bearer k1\r\n\r\n";
    // The pair is tried once without the flood, to settle what a right answer looks like: a 200
    // for the first request and nothing for the second.
    const QByteArray pair = exchange(port, state + state);
    EXPECT_EQ(webtest::statusLine(pair), "HTTP/1.1 200 OK");
    EXPECT_EQ(pair.count("HTTP/1.1 "), 1) << pair.constData();
    const webtest::ThroughAnIdleFlood through = webtest::askThroughAnIdleFlood(port, {state, state + state}, 2000);
    webtest::expectEveryRightRequestAnswered(through, 4000);
}

TEST(CursorBridgeHttp, OutsideValuesInLogLinesAreEscaped)
{
    QTemporaryDir dir;
    ui::CursorBridgeServer::Config config;
    config.logFilePath = dir.filePath(QStringLiteral("bridge.log"));
    auto server = startedServer(config);
    // The message handler is a plain function pointer, so its lambda can capture nothing and needs
    // a static list. Being static, the list keeps its entries when the test is repeated in one
    // process, hence the clear().
    static QStringList console;
    console.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { console.append(text); });
    struct Case {
        QByteArray target;
        QString logged;  // what the console line holds
    };
    // The server decodes the target before logging it, so %0A becomes a real line feed. Written
    // raw, the first target would add a second line that looks like a logged state request with
    // status 200. Its value is also quoted, because it holds spaces and equals signs.
    const QList<Case> cases{
        {"/cursor/x%0Acursor_bridge%20endpoint=/cursor/state%20status=200", R"("/cursor/x\ncursor_bridge endpoint=/cursor/state status=200")"},
        {"/cursor/x%0D%0A%1B%5B2J", R"(/cursor/x\r\n\x1b[2J)"},
        {"/cursor/debug?session_id=a%0Astatus=200", R"(session_id="a\nstatus=200")"},
    };
    for (const Case& c : cases)
        exchange(server->listeningPort(), "GET " + c.target + " HTTP/1.1\r\n\r\n");
    // The old handler goes back before the first ASSERT. An early return would otherwise leave
    // this one in place for the tests that follow.
    qInstallMessageHandler(previous);
    // The loop below uses the same index for both lists, so the sizes must agree before it runs.
    ASSERT_EQ(console.size(), cases.size()) << console.join(u'|').toStdString();
    for (qsizetype i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(console.at(i).contains(cases.at(i).logged)) << console.at(i).toStdString();
        EXPECT_FALSE(console.at(i).contains(u'\n') || console.at(i).contains(u'\r')) << console.at(i).toStdString();
    }
    // Destroying the server ends its use of the log, so the file is read in its final state.
    server.reset();
    QFile log(config.logFilePath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArrayList lines = log.readAll().split('\n');
    // Splitting text that ends in a line feed gives an empty last part, so three lines make four
    // parts. A raw line feed inside a value would raise the number.
    EXPECT_EQ(lines.size(), cases.size() + 1) << "one line each and the final line end";

    // The helper itself: what needs no escape stays as it is.
    const QList<QPair<QString, QString>> values{
        {"s1", "s1"}, {"", R"("")"}, {"a\\b", R"(a\\b)"}, {"say \"hi\"", R"("say \"hi\"")"},
        {QString(QChar(0x2028)), R"(\u{2028})"}, {"k=v", R"("k=v")"}, {"tab\there", R"(tab\there)"}};
    // Quotes are added for an empty value, a space, a quote mark or an equals sign, which would
    // otherwise blur where a field ends. A backslash or a tab is escaped but does not cause
    // quoting. The separator U+2028 is escaped too, though it is not an ASCII control character.
    for (const auto& [value, escaped] : values)
        EXPECT_EQ(web::logValue(value), escaped) << value.toStdString();
}

TEST(CursorBridgeHttp, StartListensOnLoopbackOnlyAndTwiceIsHarmless)
{
    ui::CursorBridgeServer::Config config;
    config.address = QHostAddress(QHostAddress::AnyIPv4);
    config.port = 0;
    // This server is built directly because startedServer reports a failed start as a test
    // failure, and here the failure is wanted.
    CursorBridgeHttpServer open(config);
    QString error;
    EXPECT_FALSE(open.start(&error));
    EXPECT_EQ(error, "The cursor bridge listens on 127.0.0.1 only.");

    auto server = startedServer();
    const quint16 port = server->listeningPort();
    // error still holds the text of the refused start above, so finding it empty shows that a
    // successful start clears it. The second call keeps the port already in use.
    EXPECT_TRUE(server->start(&error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(server->listeningPort(), port);
    EXPECT_EQ(server->healthUrl(), QStringLiteral("http://127.0.0.1:%1/cursor/health").arg(port));

    // The port is held by the server above, which must stay alive until this start has failed. The
    // failure has to come with a text.
    ui::CursorBridgeServer::Config taken;
    taken.port = port;
    CursorBridgeHttpServer second(taken);
    EXPECT_FALSE(second.start(&error));
    EXPECT_FALSE(error.isEmpty());
}
