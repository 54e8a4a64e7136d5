#include "ColumnFixture.h"
#include "mainwindow/widgets/WindowViewer3D.h"

#include "common/UrlRecorder.h"
#include "mainwindow/widgets/SectionViewer3DController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTcpSocket>
#include <QTest>

using columntest::ColumnTest;

namespace {

// The server runs on this thread: the request is answered while the event loop turns.
QByteArray httpGet(const QUrl& url)
{
    QTcpSocket socket;
    QByteArray response;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write("GET " + url.path(QUrl::FullyEncoded).toUtf8() + " HTTP/1.1\r\nHost: " + url.host().toUtf8()
                     + ':' + QByteArray::number(url.port()) + "\r\n\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { response += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    socket.connectToHost(url.host(), quint16(url.port()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 10000));
    return response;
}

}  // namespace

// View > "Open 3D Section Viewer" serves the viewer page on 127.0.0.1 and hands its address to
// the browser (recorded here, through the private redirect page).
TEST_F(ColumnTest, TheViewerCommandServesThePageAndOpensItInTheBrowser)
{
    qputenv("TESSARON_USE_DEFAULT_BROWSER", "1");
    testsupport::UrlRecorder browser({QStringLiteral("file"), QStringLiteral("http")});
    MainWindow* window = makeWindow(false);
    QAction* command = shelltest::viewMenuEntry(window, QStringLiteral("Open 3D Section Viewer"));
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.urls.isEmpty(); }, 20000));
    qunsetenv("TESSARON_USE_DEFAULT_BROWSER");

    ASSERT_NE(window->viewer3D().controller(), nullptr);
    ASSERT_NE(window->viewer3D().controller()->service(), nullptr);
    EXPECT_STREQ(window->viewer3D().controller()->service()->metaObject()->className(), "web::SectionViewer3DServer");
    const QUrl page = browser.urls.first();
    EXPECT_EQ(page.scheme(), QStringLiteral("http"));
    EXPECT_EQ(page.host(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(page.path().endsWith(QStringLiteral("/index.html"))) << page.toString().toStdString();
    const QByteArray response = httpGet(page);
    EXPECT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.left(200).constData();
    EXPECT_TRUE(response.contains("Content-Security-Policy: default-src 'self'"));
    EXPECT_TRUE(response.contains("<title>Tessaron 3D Section Viewer</title>"));
}
