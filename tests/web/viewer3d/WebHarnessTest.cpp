/*
 * Runs the harness program as a child process and checks it from outside, through its standard
 * streams, HTTP and a web socket. The first test is one session whose steps feed each other: the
 * printed page URL gives the port and token, the config script fetched with them gives the socket
 * address, and a command typed on standard input comes back as a socket message. The second test
 * ends the process from outside and looks at the temporary folder it was given. Neither test is
 * compiled unless WEB_HARNESS_PATH is defined.
 */
#include "web/RawHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>

#include <gtest/gtest.h>

#ifdef WEB_HARNESS_PATH

// The harness serves a generated survey's scene: its page URL, a texture, the scene over the
// data channel and an update typed on its input.
TEST(WebHarness, ServesASurveySceneAndTakesUpdates)
{
    QProcess harness;
    harness.start(QStringLiteral(WEB_HARNESS_PATH), {QStringLiteral("viewer3d"), QStringLiteral("--lines"), QStringLiteral("2")});
    ASSERT_TRUE(harness.waitForStarted(20000));
    QByteArray line;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Waiting for a whole line keeps a URL that arrives in pieces from being parsed half read.
        if (harness.canReadLine())
            line = harness.readLine().trimmed();
        return !line.isEmpty();
    }, 30000)) << harness.readAllStandardError().constData();
    ASSERT_TRUE(line.startsWith("pageUrl ")) << line.constData();
    // "pageUrl " is 8 characters long, so the rest of the line is the URL.
    const QUrl page(QString::fromUtf8(line.mid(8)));
    // A path such as /abc/index.html splits into an empty part, "abc" and "index.html", so section
    // 1 is the token.
    const QByteArray token = page.path().section(u'/', 1, 1).toUtf8();
    const QByteArray host = "127.0.0.1:" + QByteArray::number(page.port());

    const QByteArray texture = webtest::exchange(quint16(page.port()), "GET /" + token + "/texture/1.png?v=1 HTTP/1.1\r\nHost: "
                                                                           + host + "\r\n\r\n");
    EXPECT_EQ(webtest::statusLine(texture), "HTTP/1.1 200 OK");
    EXPECT_TRUE(webtest::body(texture).startsWith("\x89PNG"));
    const QByteArray config = webtest::body(
        webtest::exchange(quint16(page.port()), "GET /" + token + "/config.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
    // The reply is a script, not plain JSON, so the object is cut out from the first to the last
    // brace; the + 1 keeps the closing one.
    const qsizetype start = config.indexOf('{');
    const QString wsUrl =
        QJsonDocument::fromJson(config.mid(start, config.lastIndexOf('}') - start + 1)).object().value("wsUrl").toString();

    QWebSocket socket;
    QList<QJsonObject> messages;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                     [&](const QString& text) { messages.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
    socket.open(QUrl(wsUrl));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 20000));
    EXPECT_EQ(messages.first().value("type").toString(), "scene");
    EXPECT_EQ(messages.first().value("sections").toArray().size(), 2);

    harness.write("exaggeration 3\n");
    // The scene was message one, so the update is awaited as the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() >= 2; }, 20000));
    EXPECT_EQ(messages.last(), (QJsonObject{{"type", "view"}, {"verticalExaggeration", 3}}));

    harness.write("quit\n");
    EXPECT_TRUE(harness.waitForFinished(20000));
}

// The page tests stop the harness with SIGTERM: it must still remove its generated survey.
TEST(WebHarness, TerminatedItRemovesItsSurveyFolder)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    QProcess harness;
    harness.setProcessEnvironment(environment);
    harness.start(QStringLiteral(WEB_HARNESS_PATH), {QStringLiteral("viewer3d"), QStringLiteral("--lines"), QStringLiteral("2")});
    ASSERT_TRUE(harness.waitForStarted(20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.canReadLine(); }, 30000)) << harness.readAllStandardError().constData();
    // Checked while the harness still runs; otherwise an empty folder at the end could mean that
    // nothing was ever created.
    EXPECT_FALSE(QDir(scratch.path()).isEmpty());
    harness.terminate();
    ASSERT_TRUE(harness.waitForFinished(20000));
    // A process killed by an unhandled signal counts as CrashExit, so the harness has to catch it
    // and exit by itself.
    EXPECT_EQ(harness.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(QDir(scratch.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

#endif
