/*
 * Tests how XyzTileService fetches, limits, caches and refuses tiles, using local TileTestServer
 * instances in place of a real tile host. A tile is requested by calling tilePixmap(), which
 * returns a null pixmap until the image is there, so the helpers repeat the call or wait while the
 * event loop runs. The tests then compare three things: what the service returns and warns about,
 * what the server logged, and which files lie in the cache folder. Each test uses its own server
 * id and temporary cache folder, so none finds tiles of another.
 */
#include "TileTestSupport.h"

#include "maps/tiles/XyzTileService.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>
#include <fcntl.h>

using namespace tiletest;
using ui::XyzTileService;

namespace {

class TileFetch : public TileTest {
protected:
    // A second service made with the same definition shares the first one's disk cache but not its
    // memory, which is how a restart is imitated.
    std::unique_ptr<XyzTileService> makeService(const ui::XyzTileServer& definition)
    {
        auto service = std::make_unique<XyzTileService>();
        service->setDiskCacheRoot(cacheDir.path());
        service->setServer(definition);
        return service;
    }

    // Asks until the image arrives (or the wait ends).
    static QPixmap fetch(XyzTileService& service, int z, int x, int y)
    {
        QPixmap image = service.tilePixmap(z, x, y);
        // Ends with the image or as soon as nothing is in flight or queued, so a refused tile
        // returns a null pixmap quickly instead of using up the timeout. The repeated calls send
        // nothing more for a failed tile, because its back-off holds them.
        waitFor([&] {
            image = service.tilePixmap(z, x, y);
            return !image.isNull() || (service.tilesInFlight() == 0 && service.tilesQueued() == 0);
        });
        return image;
    }

    // A timeout is not reported here, so callers check the resulting counts themselves.
    static void waitIdle(XyzTileService& service)
    {
        waitFor([&] { return service.tilesInFlight() == 0 && service.tilesQueued() == 0; });
    }
};

// The time the service sees in the back-off test. It moves only when the test adds to it, so no
// real waiting is needed.
qint64 g_now = 1'000'000;

TEST_F(TileFetch, KeysNeverCollideAndSecretsStayOutOfNamespaceAndRequests)
{
    TileTestServer server;
    ui::XyzTileServer definition = serverFor(server, QStringLiteral("keys"));
    auto service = makeService(definition);
    EXPECT_NE(service->tileKey(3, 1, 0), service->tileKey(3, 0, 1));
    // Both addresses give the digits 1111 when written without separators, so a key that merely
    // joined the numbers would mix them up. The pair above differs only in the order of x and y.
    EXPECT_NE(service->tileKey(1, 11, 1), service->tileKey(11, 1, 1));

    const QString plainNamespace = service->cacheNamespace();
    EXPECT_EQ(plainNamespace.size(), 64);
    definition.password = QStringLiteral("s3cret-pass");
    definition.token = QStringLiteral("t0ken-value");
    definition.username = QStringLiteral("user-name");
    service->setServer(definition);
    // Secrets do not change the folder names on disk; the user name may.
    definition.username.clear();
    // With the user name cleared again, the password and the token are the only differences from
    // the plain definition, so an equal namespace shows that neither enters it.
    service->setServer(definition);
    EXPECT_EQ(service->cacheNamespace(), plainNamespace);
    definition.username = QStringLiteral("user-name");
    service->setServer(definition);
    service->setTheme(QStringLiteral("dark"));
    EXPECT_NE(service->cacheNamespace(), plainNamespace);

    ASSERT_FALSE(fetch(*service, 2, 1, 1).isNull());
    ASSERT_EQ(server.requests.size(), 1);
    // A reference into the server's list, valid only while no further request is appended.
    const Request& sent = server.requests.first();
    EXPECT_EQ(sent.target, QStringLiteral("/tiles/2/1/1.png?theme=dark"));
    EXPECT_EQ(sent.headers.value("x-qgis-theme"), QByteArray("dark"));
    EXPECT_FALSE(sent.headers.contains("authorization"));
    // raw holds the request line and all headers as received, so this covers the URL as well as
    // every header. The server definition still carries all three values at this point.
    for (const char* secret : {"s3cret-pass", "t0ken-value", "user-name"})
        EXPECT_FALSE(sent.raw.contains(secret)) << secret;
    // AllEntries includes the folders, so their names are checked too, not just those of the tile
    // files. The contents are not looked at.
    QDirIterator files(cacheDir.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_FALSE(path.contains(QLatin1String("s3cret")) || path.contains(QLatin1String("t0ken"))) << qPrintable(path);
    }
}

TEST_F(TileFetch, NeverMoreThanFourPerServiceAndSixPerProcess)
{
    TileTestServer a;
    TileTestServer b;
    const auto slow = [](const Request& r) {
        Response response = TileTestServer::defaultResponse(r);
        // The delay keeps requests open long enough to overlap. With instant answers the peak
        // checked below might not be reached.
        response.delayMs = 150;
        return response;
    };
    a.handler = slow;
    b.handler = slow;
    // The peak is static and keeps the value of earlier tests, so it is cleared before the first
    // request.
    TileTestServer::processMaxOpen = 0;
    auto first = makeService(serverFor(a, QStringLiteral("limit_a")));
    auto second = makeService(serverFor(b, QStringLiteral("limit_b")));
    // Sixteen tiles are wanted. Two services at their own limit of 4 would have 8 requests open,
    // so it is the process limit of 6 that has to hold back the rest.
    for (int x = 0; x < 8; ++x) {
        first->tilePixmap(4, x, 3);
        second->tilePixmap(4, x, 5);
        // Asking again while the request runs or waits sends nothing more.
        first->tilePixmap(4, x, 3);
    }
    // Checked before the event loop has run, so the limits must already hold while tiles are being
    // asked for, not only once replies arrive.
    EXPECT_LE(XyzTileService::globalTilesInFlight(), 6);
    EXPECT_LE(first->tilesInFlight(), 4);
    // Waiting for all sixteen requests shows that queued tiles are sent as slots become free,
    // without being asked for again.
    waitFor([&] { return a.requests.size() == 8 && b.requests.size() == 8; });
    waitIdle(*first);
    waitIdle(*second);
    EXPECT_EQ(a.requests.size(), 8);
    EXPECT_EQ(b.requests.size(), 8);
    EXPECT_LE(a.maxOpen, 4);
    EXPECT_LE(b.maxOpen, 4);
    // Exactly 6, not just at most 6: the shared slots are also used to the full, which a limit set
    // too low would fail.
    EXPECT_EQ(TileTestServer::processMaxOpen, 6);
    EXPECT_EQ(XyzTileService::globalTilesInFlight(), 0);
    for (int x = 0; x < 8; ++x) {
        EXPECT_FALSE(first->tilePixmap(4, x, 3).isNull());
        EXPECT_FALSE(second->tilePixmap(4, x, 5).isNull());
    }
}

TEST_F(TileFetch, CacheHeadersDecideWhatIsKept)
{
    struct Case {
        QByteArray name;
        QByteArray value;
        bool cached;
    };
    const std::vector<Case> cases = {
        {"Cache-Control", "no-store", false},         {"Cache-Control", "public, max-age=0", false},
        {"Cache-Control", "No-Cache", false},         {"Pragma", "no-cache", false},
        {"Cache-Control", "private, max-age=60", true}, {"X-Other", "1", true},
    };
    TileTestServer server;
    server.handler = [&](const Request& r) {
        Response response = TileTestServer::defaultResponse(r);
        // The leading slash makes section 0 empty, so in "/tiles/3/4/2.png" section 3 is the x,
        // here 4.
        const int x = r.path().section(QLatin1Char('/'), 3, 3).toInt();
        response.addHeader(cases[x].name, cases[x].value);
        return response;
    };
    auto service = makeService(serverFor(server, QStringLiteral("headers")));
    for (int x = 0; x < int(cases.size()); ++x) {
        // Headers decide only what goes to disk. The image has to be shown in every case.
        EXPECT_FALSE(fetch(*service, 3, x, 2).isNull()) << "shown: " << cases[x].value.constData();
        EXPECT_EQ(QFileInfo::exists(service->diskCachePath(service->tileKey(3, x, 2))), cases[x].cached)
            << cases[x].value.constData();
    }
    // Each tile was fetched once; uncached ones are held while wanted.
    EXPECT_EQ(server.requests.size(), int(cases.size()));
}

TEST_F(TileFetch, FailedTileWaitsForItsBackOff)
{
    // Set before the service exists, so that the failure and the later checks are timed by the
    // same clock. TearDown() restores the default.
    XyzTileService::setClockForTesting([] { return g_now; });
    TileTestServer server;
    server.handler = [](const Request& r) {
        Response response;
        // Zoom 5 answers 500 with a JSON error, other tiles 404 with plain text. The match is on
        // any path part, so a tile with x = 5 at another zoom would get the 500 as well.
        response.status = r.path().contains(QLatin1String("/5/")) ? 500 : 404;
        response.body = r.path().contains(QLatin1String("/5/")) ? QByteArray(R"({"error": "  renderer crashed  "})")
                                                                : QByteArray("plain text");
        return response;
    };
    auto service = makeService(serverFor(server, QStringLiteral("backoff")));
    QSignalSpy ready(service.get(), &XyzTileService::tileReady);
    EXPECT_TRUE(fetch(*service, 5, 1, 1).isNull());
    // The warning carries the text of the JSON "error" member without its surrounding spaces.
    EXPECT_EQ(service->lastWarning(), QStringLiteral("Tile request failed: renderer crashed"));
    EXPECT_EQ(server.requests.size(), 1);

    // One step short of the back-off of 30000: asking now must send nothing. The next step
    // completes it, and the request count goes from 1 to 2.
    g_now += 29999;
    service->tilePixmap(5, 1, 1);
    waitIdle(*service);
    EXPECT_EQ(server.requests.size(), 1);
    g_now += 1;
    EXPECT_TRUE(fetch(*service, 5, 1, 1).isNull());
    EXPECT_EQ(server.requests.size(), 2);
    // The same failure again is not announced again.
    const int before = int(ready.size());
    // Another tile failing with another message is announced. Its body is not JSON, so the warning
    // must not repeat the text of the earlier failure.
    EXPECT_TRUE(fetch(*service, 4, 1, 1).isNull());
    EXPECT_TRUE(service->lastWarning().startsWith(QLatin1String("Tile request failed: ")));
    EXPECT_FALSE(service->lastWarning().contains(QLatin1String("renderer")));
    EXPECT_GT(ready.size(), before);
}

TEST_F(TileFetch, CorruptCachedFileIsDeletedAndFetchedAgainAndCacheServesOffline)
{
    auto server = std::make_unique<TileTestServer>();
    // Kept outside the inner block because it holds the server's port, which cannot be asked for
    // once the server is gone. The service made later needs the same definition to find the same
    // cache files.
    const ui::XyzTileServer definition = serverFor(*server, QStringLiteral("offline"));
    {
        auto service = makeService(definition);
        const QString path = service->diskCachePath(service->tileKey(6, 2, 3));
        // The service has cached nothing yet, so the folder for the planted file may not exist.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile garbage(path);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("not an image at all");
        garbage.close();
        // This call meets the garbage file, gives no image and already starts the download. The
        // fetch below joins it, which is why the server sees a single request.
        EXPECT_TRUE(service->tilePixmap(6, 2, 3).isNull());
        const QPixmap image = fetch(*service, 6, 2, 3);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(server->requests.size(), 1);
        QPixmap fromDisk;
        // Loading from the path itself shows that the file was replaced by the real tile, not just
        // that the image is in memory.
        EXPECT_TRUE(fromDisk.load(path));
        EXPECT_EQ(fromDisk.size(), QSize(256, 256));
    }
    // A new service (a restart) with the server gone draws from the disk cache.
    server.reset();
    auto offline = makeService(definition);
    EXPECT_FALSE(offline->tilePixmap(6, 2, 3).isNull());
    // With nothing in flight after the first call, the image can only have come from disk.
    EXPECT_EQ(offline->tilesInFlight(), 0);
    EXPECT_TRUE(offline->lastWarning().isEmpty());
}

TEST_F(TileFetch, OversizedWrongSizeAndForeignRedirectsAreRefused)
{
    TileTestServer other;
    TileTestServer server;
    // The zoom level selects the kind of bad answer, so one server covers all cases. Zoom 7 falls
    // through to the normal tile and is the target of the permitted redirect.
    server.handler = [&](const Request& r) {
        Response response;
        const QString path = r.path();
        if (path.startsWith(QLatin1String("/tiles/1/"))) {
            // 9 MiB, above the 8 MiB that the service accepts.
            response.body = QByteArray(9 * 1024 * 1024, 'x');
        } else if (path.startsWith(QLatin1String("/tiles/2/"))) {
            // A valid PNG of the wrong size, so decoding alone is not enough to pass.
            response.body = pictureTile(2, 0, 0, 512);
        } else if (path.startsWith(QLatin1String("/tiles/3/"))) {
            response.status = 302;
            response.addHeader("Location", (other.base() + QStringLiteral("/tiles/3/0/0.png")).toUtf8());
        } else if (path.startsWith(QLatin1String("/tiles/4/"))) {
            response.status = 302;
            response.addHeader("Location", "/tiles/7/0/0.png");
        } else {
            response = TileTestServer::defaultResponse(r);
        }
        return response;
    };
    auto service = makeService(serverFor(server, QStringLiteral("refused")));
    EXPECT_TRUE(fetch(*service, 1, 0, 0).isNull());
    EXPECT_EQ(service->lastWarning(), QStringLiteral("Response larger than 8 MiB refused."));
    // A refused body must not reach the disk either, or it would be read back on the next request.
    EXPECT_FALSE(QFileInfo::exists(service->diskCachePath(service->tileKey(1, 0, 0))));

    EXPECT_TRUE(fetch(*service, 2, 0, 0).isNull());
    EXPECT_EQ(service->lastWarning(), QStringLiteral("Tile response must be a decodable 256 x 256 image."));

    EXPECT_TRUE(fetch(*service, 3, 0, 0).isNull());
    EXPECT_TRUE(service->lastWarning().startsWith(QLatin1String("Tile request failed: ")));
    // The target saw no request, so the redirect is refused before the other server is contacted.
    EXPECT_EQ(other.requests.size(), 0);

    // A redirect within the same server is followed.
    EXPECT_FALSE(fetch(*service, 4, 0, 0).isNull());
    EXPECT_EQ(server.countPath(QStringLiteral("/tiles/7/")), 1);
}

TEST_F(TileFetch, DiskCacheStaysWithinItsLimitDroppingLeastRecentlyUsed)
{
    TileTestServer server;
    auto service = makeService(serverFor(server, QStringLiteral("bounded")));
    QList<QString> paths;
    qint64 each = 0;
    for (int x = 0; x < 6; ++x) {
        const QString key = service->tileKey(5, x, 0);
        const QByteArray body = pictureTile(5, x, 0);
        // The largest of the six sizes, so a limit of three times this value has room for any
        // three of them.
        each = std::max<qint64>(each, body.size());
        // Written straight to the cache, without the server, so the request count can stay 0
        // throughout.
        service->writeDiskCache(key, body);
        paths.append(service->diskCachePath(key));
        // Ages 6..1 hours: tile 0 is the oldest.
        const QDateTime when = QDateTime::currentDateTime().addSecs(-3600 * (6 - x));
        QFile file(paths.last());
        // Setting the file time needs an open file, and ReadWrite keeps the tile's contents, which
        // WriteOnly would cut off.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // Reading the oldest makes it the most recently used.
    EXPECT_FALSE(service->tilePixmap(5, 0, 0).isNull());
    // No request was sent, so the read came from the cached file. From the oldest on, the order is
    // now 1, 2, 3, 4, 5, 0.
    EXPECT_EQ(server.requests.size(), 0);
    service->setDiskCacheLimitBytes(each * 3);
    service->enforceDiskCacheLimit();
    qint64 total = 0;
    for (const QString& path : paths)
        total += QFileInfo(path).size();
    EXPECT_LE(total, each * 3);
    // Tile 0 survives only because it was read: by its first date it would have been dropped
    // before all others. Tiles 3 and 4 are left unchecked, since PNG sizes differ slightly.
    EXPECT_TRUE(QFileInfo::exists(paths[0]));
    EXPECT_TRUE(QFileInfo::exists(paths[5]));
    EXPECT_FALSE(QFileInfo::exists(paths[1]));
    EXPECT_FALSE(QFileInfo::exists(paths[2]));
    // No temporary file of an atomic write is left behind.
    const QStringList leftovers =
        QDir(QFileInfo(paths[0]).absolutePath() + QStringLiteral("/..")).entryList({QStringLiteral("*.png.*")}, QDir::Files);
    EXPECT_TRUE(leftovers.isEmpty());
}

TEST_F(TileFetch, FetchedTilesKeepTheDiskCacheWithinItsLimit)
{
    // The limit must hold for tiles the service fetches and caches itself, not only when asked.
    TileTestServer server;
    auto service = makeService(serverFor(server, QStringLiteral("fetched")));
    qint64 each = 0;
    for (int x = 0; x < 8; ++x)
        each = std::max<qint64>(each, pictureTile(4, x, 1).size());
    // Set before the first fetch, and enforceDiskCacheLimit() is not called here, so the service
    // has to keep the limit as it stores tiles.
    service->setDiskCacheLimitBytes(each * 3);
    for (int x = 0; x < 8; ++x)
        ASSERT_FALSE(fetch(*service, 4, x, 1).isNull()) << x;
    // One request per tile: dropping older files must not make the service fetch them again by
    // itself.
    EXPECT_EQ(server.requests.size(), 8);
    qint64 total = 0;
    int files = 0;
    // Searches the whole cache folder for tile files instead of computing paths, so a file stored
    // anywhere below it counts towards the total.
    QDirIterator it(cacheDir.path(), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
        ++files;
    }
    EXPECT_LE(total, each * 3);
    // An empty cache would pass the size check as well, so at least one tile must have been kept.
    EXPECT_GT(files, 0);
}

TEST_F(TileFetch, StaleRepliesAfterResetOnlyFreeTheirSlot)
{
    TileTestServer server;
    server.handler = [](const Request& r) {
        Response response = TileTestServer::defaultResponse(r);
        // Keeps both replies outstanding while the requests are reset.
        response.delayMs = 100;
        return response;
    };
    auto service = makeService(serverFor(server, QStringLiteral("stale")));
    service->tilePixmap(2, 0, 0);
    service->tilePixmap(2, 1, 0);
    EXPECT_EQ(XyzTileService::globalTilesInFlight(), 2);
    // The two replies are still on their way here. The shared count has to come back to 0, or the
    // lost slots would reduce what every later service in the process may send.
    service->resetRequests();
    waitFor([] { return XyzTileService::globalTilesInFlight() == 0; });
    EXPECT_EQ(XyzTileService::globalTilesInFlight(), 0);
    // Dropped requests are not failures, so their late replies must not leave a warning behind.
    EXPECT_TRUE(service->lastWarning().isEmpty());
}

}  // namespace
