#include "ColumnFixture.h"
#include "mainwindow/widgets/WindowViewer3D.h"

#include "FakeChromium.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/UrlRecorder.h"
#include "mainwindow/widgets/SectionViewer3DController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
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

// No step armed for a box outlives the test that armed it.
struct ModalsDisarmed {
    ~ModalsDisarmed() { testsupport::disarmModalSteps(); }
};

}  // namespace

// View > "Open 3D Section Viewer" serves the viewer page on 127.0.0.1 and hands its address to
// the browser (recorded here, through the private redirect page).
TEST_F(ColumnTest, TheViewerCommandServesThePageAndOpensItInTheBrowser)
{
    qputenv("TESSARON_USE_DEFAULT_BROWSER", "1");
    testsupport::UrlRecorder browser({QStringLiteral("file"), QStringLiteral("http")});
    const ModalsDisarmed disarmed;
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

// Chromium that ends as soon as it starts (as it does for root): the viewer's page goes to the
// default browser, and the window says what happened and where the page is.
TEST_F(ColumnTest, AChromiumThatEndsAtOnceLeavesTheViewerToTheDefaultBrowserWithANote)
{
    qunsetenv("TESSARON_USE_DEFAULT_BROWSER");
    qunsetenv("TESSARON_LAYOUT_DESIGNER_USE_DEFAULT_BROWSER");
    testsupport::FakeChromium chromium(1);
    testsupport::UrlRecorder browser({QStringLiteral("file"), QStringLiteral("http")});
    const ModalsDisarmed disarmed;
    MainWindow* window = makeWindow(false);
    QAction* command = shelltest::viewMenuEntry(window, QStringLiteral("Open 3D Section Viewer"));
    ASSERT_NE(command, nullptr);
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    testsupport::onModals([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        testsupport::saveScreenshot(box, QStringLiteral("viewer-3d-chromium-ended"));
        box->done(0);
        return true;
    });
    command->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, 30000));

    ASSERT_TRUE(chromium.waitForStart());
    const QStringList arguments = chromium.arguments();
    ASSERT_EQ(arguments.size(), 1);
    EXPECT_TRUE(arguments.first().startsWith(QStringLiteral("--app=file://"))) << arguments.first().toStdString();
    ASSERT_EQ(browser.urls.size(), 1);
    const QUrl page = browser.urls.first();
    EXPECT_EQ(page.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(title, QStringLiteral("3D Section Viewer"));
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Chromium closed as soon as it started (exit code 1); the page was "
                                               "handed to the default browser instead.")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("If no page appears, open this address in a browser: ") + page.toString()))
        << text.toStdString();
    EXPECT_TRUE(httpGet(page).startsWith("HTTP/1.1 200 OK\r\n"));
}

// Chromium that stays up has the page: nothing else opens and nothing is said, and the window
// did not wait for the browser to end.
TEST_F(ColumnTest, AChromiumThatStaysUpShowsTheViewerWithoutANote)
{
    qunsetenv("TESSARON_USE_DEFAULT_BROWSER");
    qunsetenv("TESSARON_LAYOUT_DESIGNER_USE_DEFAULT_BROWSER");
    testsupport::FakeChromium chromium(std::nullopt);
    testsupport::UrlRecorder browser({QStringLiteral("file"), QStringLiteral("http")});
    const ModalsDisarmed disarmed;
    MainWindow* window = makeWindow(false);
    QAction* command = shelltest::viewMenuEntry(window, QStringLiteral("Open 3D Section Viewer"));
    ASSERT_NE(command, nullptr);
    QStringList boxes;
    testsupport::onModals([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << box->text();
            box->done(0);
        }
        return false;
    });
    command->trigger();
    ASSERT_TRUE(chromium.waitForStart(30000));
    const QStringList arguments = chromium.arguments();
    ASSERT_EQ(arguments.size(), 1);
    ASSERT_TRUE(arguments.first().startsWith(QStringLiteral("--app=file://"))) << arguments.first().toStdString();
    // The page Chromium was given leads to the viewer.
    testsupport::UrlRecorder redirect({QStringLiteral("file")});
    redirect.open(QUrl(arguments.first().mid(6)));
    ASSERT_EQ(redirect.urls.size(), 1);
    EXPECT_TRUE(httpGet(redirect.urls.first()).startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(chromium.running());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(browser.urls.isEmpty());

    // Closed by its user later: still nothing.
    chromium.release();
    ASSERT_TRUE(chromium.waitUntilGone());
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(browser.urls.isEmpty());
}
